// CMovieModule: one movie at a time, paced by the stage clock, letterboxed over the stage.
#include "video/movie_module.h"

#include "base/log.h"
#include "script/variable_store.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Two seconds of stereo 16-bit sound ahead of the player, as the sound players keep.
constexpr std::uint32_t kRingSeconds = 2;
// Drawn over every layer and widget of the stage; the vertical tab keeps scripts off it.
constexpr const char* kScreenName = "\vmovie";

// The picture and the black bars around it.
class CMovieScreen : public CDisplayObject {
public:
    CMovieScreen(std::shared_ptr<ILayer> bars, std::shared_ptr<ILayer> picture)
        : bars_(std::move(bars))
        , picture_(std::move(picture))
    {
    }
    DisplayObjectPtr clone(bool) const override { return std::make_shared<CMovieScreen>(bars_, picture_); }
    void onProcess(const CMatrix2D&, float, std::uint32_t, const LayerPointer&) override { }
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t) override
    {
        bars_->render(worldMatrix, alpha);
        picture_->render(worldMatrix, alpha);
        // Every frame is a new picture in the same surface.
        picture_->addChangeFlags(CHANGE_APPEARANCE);
    }
    std::uint32_t getChangeFlags() const override { return CHANGE_APPEARANCE; }
    // The bars cover the whole stage: the movie's area is all of it.
    void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) override
    {
        bars_->extendBounds(rect, matrix, matrixIsFinal);
    }
    void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) override
    {
        bars_->appendOutline(polygons, matrix, matrixIsFinal);
    }

private:
    std::shared_ptr<ILayer> bars_;
    std::shared_ptr<ILayer> picture_;
};

} // namespace

std::int32_t videoVolumeToAttenuation(std::int32_t volume)
{
    if (volume >= 1000)
        return 0;
    if (volume <= 0)
        return -10000;
    return std::int32_t(std::floor(2000.0 * std::log10(double(volume) / 1000.0) + 0.5));
}

MoviePlacement placeMovie(int width, int height, int areaWidth, int areaHeight)
{
    MoviePlacement place { 0, 0, areaWidth, areaHeight };
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return place;
    const double aspect = double(width) / double(height);
    if (aspect > double(areaWidth) / double(areaHeight)) {
        place.height = int(std::lround(areaWidth / aspect));
        place.top = (areaHeight - place.height) / 2;
    } else {
        place.width = int(std::lround(areaHeight * aspect));
        place.left = (areaWidth - place.width) / 2;
    }
    return place;
}

CMovieModule::CMovieModule(
    CStage& stage, CVelmoraVariables& variables, MovieDecoderFactory factory, std::shared_ptr<CMixer> mixer)
    : stage_(stage)
    , variables_(variables)
    , factory_(std::move(factory))
    , mixer_(std::move(mixer))
{
}

CMovieModule::~CMovieModule()
{
    stop();
}

bool CMovieModule::play(const std::string& path, int skipMode)
{
    stop();
    if (!factory_) {
        logMessage(LOG_ERROR, "video: %s: this build plays no movies", path.c_str());
        return true;
    }
    std::unique_ptr<IMovieDecoder> decoder = factory_();
    if (!decoder || decoder->open(path))
        return true;
    const RendererPtr& renderer = stage_.getRenderer();
    SurfacePtr frame = renderer ? renderer->createSurface() : nullptr;
    if (!frame || frame->create(decoder->getWidth(), decoder->getHeight(), ISurface::PIXEL_A8R8G8B8, 0))
        return true;
    decoder_ = std::move(decoder);
    frame_ = std::move(frame);
    skipMode_ = skipMode;
    started_ = false;
    shown_ = 0;
    placeScreen();
    const std::uint32_t rate = decoder_->getSampleRate();
    if (mixer_ && rate > 0) {
        SoundFormat format { rate, 16, 2 };
        voice_ = mixer_->createVoice(format, rate * format.blockSize() * kRingSeconds);
        voiceWritten_ = 0;
        audioBytesWritten_ = 0;
        voice_->setAttenuation(videoVolumeToAttenuation(variables_.getInt("s.videovol")));
        voice_->play(true);
    }
    return false;
}

void CMovieModule::placeScreen()
{
    const RendererPtr& renderer = stage_.getRenderer();
    std::shared_ptr<ILayer> bars = renderer->createLayer();
    std::shared_ptr<ILayer> picture = renderer->createLayer();
    SurfacePtr black = renderer->createSurface();
    if (!bars || !picture || !black || black->create(1, 1, ISurface::PIXEL_X8R8G8B8, 0))
        return;
    const int areaWidth = std::max(1, renderer->getWidth());
    const int areaHeight = std::max(1, renderer->getHeight());
    bars->setSurface(black);
    bars->setXScale(float(areaWidth));
    bars->setYScale(float(areaHeight));
    picture->setSurface(frame_);
    const MoviePlacement place = placeMovie(frame_->getWidth(), frame_->getHeight(), areaWidth, areaHeight);
    picture->setLeft(float(place.left));
    picture->setTop(float(place.top));
    picture->setXScale(float(place.width) / float(frame_->getWidth()));
    picture->setYScale(float(place.height) / float(frame_->getHeight()));
    screen_ = std::make_shared<CMovieScreen>(std::move(bars), std::move(picture));
    stage_.setWidget(kScreenName, screen_);
}

bool CMovieModule::isPlaying()
{
    if (decoder_)
        advance();
    return decoder_ != nullptr;
}

void CMovieModule::advance()
{
    const std::uint32_t now = stage_.getAnimationClock()->now();
    if (started_ && now == lastAdvance_)
        return;
    if (!started_) {
        started_ = true;
        startTime_ = now;
    }
    lastAdvance_ = now;
    // Frame n is shown from n x duration on: the first frame at once.
    const double duration = std::max(1.0, decoder_->getFrameDuration());
    const auto due = std::int64_t(std::floor(double(now - startTime_) / duration)) + 1;
    while (shown_ < due) {
        if (!decoder_->nextFrame(*frame_)) {
            stop();
            return;
        }
        ++shown_;
        // The window composes again only when something says the picture changed.
        notePictureChange();
    }
    feedAudio();
}

void CMovieModule::feedAudio()
{
    std::vector<std::int16_t> samples;
    decoder_->takeAudio(samples);
    if (!voice_)
        return;
    voice_->setAttenuation(videoVolumeToAttenuation(variables_.getInt("s.videovol")));
    pendingAudio_.insert(pendingAudio_.end(), samples.begin(), samples.end());
    const std::uint32_t ring = voice_->getSize();
    // The player's position in the ring; what lies between it and the write position is
    // still to be heard, the rest may be overwritten.
    const std::uint32_t playing = voice_->getPosition();
    std::uint32_t ahead = (voiceWritten_ + ring - playing) % ring;
    std::uint32_t room = ring - ahead - 4;
    if (ahead == 0 && audioBytesWritten_ == 0)
        voiceWritten_ = playing;
    std::vector<std::int16_t> chunk;
    while (room >= 4 && !pendingAudio_.empty()) {
        const std::uint32_t count
            = std::min<std::uint32_t>(room, std::uint32_t(pendingAudio_.size()) * 2) & ~3u;
        if (count == 0)
            break;
        chunk.assign(pendingAudio_.begin(), pendingAudio_.begin() + count / 2);
        pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + count / 2);
        const std::uint32_t first = std::min(count, ring - voiceWritten_);
        voice_->write(voiceWritten_, chunk.data(), first);
        if (count > first)
            voice_->write(0, reinterpret_cast<const std::uint8_t*>(chunk.data()) + first, count - first);
        voiceWritten_ = (voiceWritten_ + count) % ring;
        audioBytesWritten_ += count;
        room -= count;
    }
}

void CMovieModule::stop()
{
    if (voice_)
        voice_->stop();
    voice_.reset();
    pendingAudio_.clear();
    if (screen_)
        stage_.removeWidget(kScreenName);
    screen_.reset();
    decoder_.reset();
    frame_.reset();
}

} // namespace velmora
