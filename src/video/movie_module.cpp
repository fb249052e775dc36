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
// How far the written sound should reach ahead of the player: several frames, so that a
// slow frame or two is not heard.
constexpr std::uint32_t kLeadMilliseconds = 250;
constexpr std::uint32_t kStereoBlock = 4;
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
        // Made silent; it starts with the first sound written.
        voice_ = mixer_->createVoice(format, rate * format.blockSize() * kRingSeconds);
        writeAt_ = 0;
        written_ = heard_ = dropBytes_ = 0;
        lastPosition_ = 0;
        audioStarted_ = false;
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
    if (!voice_) {
        std::vector<std::int16_t> unheard;
        decoder_->takeAudio(unheard);
        return;
    }
    voice_->setAttenuation(videoVolumeToAttenuation(variables_.getInt("s.videovol")));
    const std::uint32_t ring = voice_->getSize();
    if (audioStarted_)
        noteHeard();
    takeAudio();
    const std::uint32_t ahead = std::uint32_t(written_ - heard_);
    // One block stays free so that a full ring never looks empty.
    std::uint32_t room = ring - ahead - kStereoBlock;
    std::vector<std::int16_t> chunk;
    while (room >= kStereoBlock && !pendingAudio_.empty()) {
        const std::uint32_t count
            = std::min<std::uint32_t>(room, std::uint32_t(pendingAudio_.size()) * 2) & ~(kStereoBlock - 1);
        if (count == 0)
            break;
        chunk.assign(pendingAudio_.begin(), pendingAudio_.begin() + count / 2);
        pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + count / 2);
        writeRing(writeAt_, reinterpret_cast<const std::uint8_t*>(chunk.data()), count);
        writeAt_ = (writeAt_ + count) % ring;
        written_ += count;
        room -= count;
    }
    if (!audioStarted_ && written_ > 0) {
        audioStarted_ = true;
        lastFeedTime_ = stage_.getAnimationClock()->now();
        voice_->play(true);
    }
}

void CMovieModule::noteHeard()
{
    const std::uint32_t ring = voice_->getSize();
    const std::uint32_t position = voice_->getPosition();
    std::uint64_t moved = (position + ring - lastPosition_) % ring;
    // The cursor only tells where in the ring the player is: after a long frame (a stalled
    // game) the clock says how many whole rounds it went besides.
    const std::uint32_t now = stage_.getAnimationClock()->now();
    const std::uint64_t expected
        = std::uint64_t(now - lastFeedTime_) * decoder_->getSampleRate() / 1000 * kStereoBlock;
    if (expected > moved)
        moved += (expected - moved + ring / 2) / ring * ring;
    lastFeedTime_ = now;
    // What was heard may be heard again only as silence when the ring runs dry.
    clearRing(lastPosition_, std::uint32_t(std::min<std::uint64_t>(moved, ring)));
    heard_ += moved;
    lastPosition_ = position;
    if (heard_ > written_) {
        // The player ran past the sound and heard silence; the sound of that span is dropped
        // so that what follows stays with the picture.
        dropBytes_ += heard_ - written_;
        written_ = heard_;
        writeAt_ = position;
    }
}

void CMovieModule::takeAudio()
{
    const std::uint64_t lead
        = std::uint64_t(decoder_->getSampleRate()) * kStereoBlock * kLeadMilliseconds / 1000;
    const std::uint64_t have = (written_ - heard_) + pendingAudio_.size() * 2;
    // The sound to drop is read too: what is left after it must still reach the lead.
    if (have < lead + dropBytes_)
        decoder_->bufferAudio(std::size_t((lead + dropBytes_ - have) / kStereoBlock));
    std::vector<std::int16_t> samples;
    decoder_->takeAudio(samples);
    pendingAudio_.insert(pendingAudio_.end(), samples.begin(), samples.end());
    const auto skip = std::size_t(std::min<std::uint64_t>(dropBytes_ / 2, pendingAudio_.size()));
    pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + std::ptrdiff_t(skip));
    dropBytes_ -= skip * 2;
}

void CMovieModule::writeRing(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count)
{
    const std::uint32_t ring = voice_->getSize();
    const std::uint32_t first = std::min(count, ring - offset);
    voice_->write(offset, bytes, first);
    if (count > first)
        voice_->write(0, bytes + first, count - first);
}

void CMovieModule::clearRing(std::uint32_t offset, std::uint32_t count)
{
    static const std::uint8_t silence[4096] = {};
    const std::uint32_t ring = voice_->getSize();
    while (count > 0) {
        const std::uint32_t step = std::min<std::uint32_t>(count, sizeof silence);
        writeRing(offset, silence, step);
        offset = (offset + step) % ring;
        count -= step;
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
