// CFfmpegMovie: demuxes with libavformat, decodes with libavcodec, converts the picture with
// libswscale and the sound with libswresample to 16-bit stereo.
#include "video/ffmpeg/ffmpeg_movie.h"

#include "base/log.h"

#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velmora {
namespace {

// Pictures read ahead for their sound: a few seconds of any movie, a bound for a movie whose
// sound ends before its pictures.
constexpr std::size_t kMostQueuedPictures = 256;

// Plays a movie file through FFmpeg behind IMovieDecoder. open picks the best video stream and an
// optional audio stream, and readPacket is the only reader of the container: it queues picture
// packets and decodes sound packets at once into interleaved 16-bit stereo. nextFrame feeds queued
// packets to the video decoder until a picture comes out, then scales it to BGRA in the caller's
// surface. bufferAudio reads ahead so that sound stored after its picture is ready in time. open
// must succeed before the getters are used, since they dereference the codec contexts.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class CFfmpegMovie : public IMovieDecoder {
public:
    // Picture packets still queued are owned here and are freed one by one before the contexts
    // that produced them.
    ~CFfmpegMovie() override
    {
        for (AVPacket* packet : queuedVideo_)
            av_packet_free(&packet);
        sws_freeContext(scaler_);
        swr_free(&resampler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        avformat_close_input(&format_);
    }

    bool open(const std::string& path) override
    {
        // Only the file protocol: a name must never reach the network or run a pipe.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The file: prefix makes a path that holds a colon read as a file name, not as the name of
        // another protocol.
        const std::string url = "file:" + path;
        int failed = avformat_open_input(&format_, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (failed < 0)
            return refuse(path, "cannot be opened", failed);
        if ((failed = avformat_find_stream_info(format_, nullptr)) < 0)
            return refuse(path, "has no readable streams", failed);
        videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // The code passed on is the stream search's negative error, or a non-negative index when
        // the codec would not open, which logs no error text.
        if (videoIndex_ < 0 || openCodec(videoIndex_, video_))
            return refuse(path, "has no video this build decodes", videoIndex_);
        if (video_->width <= 0 || video_->height <= 0 || video_->width > ISurface::MAX_SIDE
            || video_->height > ISurface::MAX_SIDE)
            return refuse(path, "has a picture size that cannot be shown", 0);
        // Passing videoIndex_ as the related stream prefers the sound that belongs to the picture.
        // A sound decoder or resampler that fails leaves the movie silent: audioIndex_ of -1 makes
        // getSampleRate return 0 and readPacket drop sound packets.
        audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
        if (audioIndex_ >= 0 && (openCodec(audioIndex_, audio_) || openResampler()))
            audioIndex_ = -1;
        AVRational rate = format_->streams[videoIndex_]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = format_->streams[videoIndex_]->r_frame_rate;
        // For example, 30000/1001 gives 1000 * 1001 / 30000 = 33.37 ms. If both rates are
        // unusable, 40 ms (25 per second) is used.
        frameDuration_ = rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : 40.0;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // Error flag: true if either allocation failed.
        return !frame_ || !packet_;
    }

    int getWidth() const override { return video_->width; }
    int getHeight() const override { return video_->height; }
    double getFrameDuration() const override { return frameDuration_; }
    std::uint32_t getSampleRate() const override
    {
        return audioIndex_ >= 0 ? std::uint32_t(audio_->sample_rate) : 0;
    }

    void takeAudio(std::vector<std::int16_t>& out) override
    {
        out.insert(out.end(), audioSamples_.begin(), audioSamples_.end());
        audioSamples_.clear();
    }

    bool nextFrame(ISurface& surface) override
    {
        for (;;) {
            // The decoder may still hold pictures from packets sent earlier, so it is asked for
            // output before more input is fed.
            const int got = avcodec_receive_frame(video_, frame_);
            if (got == 0) {
                convertPicture(surface);
                av_frame_unref(frame_);
                return true;
            }
            // After the flush the decoder answers AVERROR_EOF rather than EAGAIN, and the movie
            // ends here.
            if (got != AVERROR(EAGAIN))
                return false; // the end, or a decoder that cannot go on
            if (!queuedVideo_.empty()) {
                AVPacket* packet = queuedVideo_.front();
                queuedVideo_.pop_front();
                avcodec_send_packet(video_, packet);
                av_packet_free(&packet);
                continue;
            }
            if (ended_) {
                // Every picture was sent: the decoder gives out what it still holds.
                if (flushed_)
                    return false;
                avcodec_send_packet(video_, nullptr);
                flushed_ = true;
                continue;
            }
            // One read can queue a picture, decode only sound or set ended_, and the next pass
            // takes the matching branch.
            readPacket();
        }
    }

    void bufferAudio(std::size_t frames) override
    {
        // Two samples make one stereo frame: 4410 samples are 2205 frames.
        while (audioIndex_ >= 0 && !ended_ && audioSamples_.size() / 2 < frames
            && queuedVideo_.size() < kMostQueuedPictures)
            readPacket();
    }

private:
    // Always returns true, so open can hand its result straight back as the error flag. Only a
    // negative code adds ": " and its text.
    bool refuse(const std::string& path, const char* why, int code)
    {
        logMessage(LOG_ERROR, "video: %s %s%s%s", path.c_str(), why, code < 0 ? ": " : "",
            code < 0 ? errorText(code).c_str() : "");
        return true;
    }

    // Error flag. On failure the context may stay allocated, and the destructor frees it.
    bool openCodec(int index, AVCodecContext*& context)
    {
        const AVStream* stream = format_->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec || !(context = avcodec_alloc_context3(codec)))
            return true;
        if (avcodec_parameters_to_context(context, stream->codecpar) < 0)
            return true;
        // One thread: the machine's other cores belong to the game and the mixer.
        context->thread_count = 1;
        return avcodec_open2(context, codec, nullptr) < 0;
    }

    bool openResampler()
    {
        AVChannelLayout stereo {};
        av_channel_layout_default(&stereo, 2);
        // Only the sample format and layout change; the rate stays the same, so getSampleRate
        // matches the output.
        if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, audio_->sample_rate,
                &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, 0, nullptr)
            < 0)
            return true;
        return swr_init(resampler_) < 0;
    }

    // Reads one packet: a picture's waits for nextFrame, sound is decoded at once. The end of
    // the file drains the sound decoder.
    void readPacket()
    {
        // An end of file and a read error both count as the end.
        if (av_read_frame(format_, packet_) < 0) {
            ended_ = true;
            if (audioIndex_ >= 0) {
                avcodec_send_packet(audio_, nullptr);
                drainAudio();
            }
            return;
        }
        const int index = packet_->stream_index;
        if (index == videoIndex_) {
            // The reference moves into a fresh packet so that packet_ can be reused. If the
            // allocation fails, that picture is dropped.
            AVPacket* copy = av_packet_alloc();
            if (copy) {
                av_packet_move_ref(copy, packet_);
                queuedVideo_.push_back(copy);
            }
        } else if (index == audioIndex_ && avcodec_send_packet(audio_, packet_) == 0) {
            drainAudio();
        }
        av_packet_unref(packet_);
    }

    void drainAudio()
    {
        AVFrame* sound = av_frame_alloc();
        if (!sound)
            return;
        while (avcodec_receive_frame(audio_, sound) == 0) {
            // An upper bound per channel, which includes samples the resampler still holds. Two
            // int16 values are reserved per frame, then the buffer shrinks to what swr_convert
            // made, or back to at on error.
            const int room = swr_get_out_samples(resampler_, sound->nb_samples);
            if (room > 0) {
                const std::size_t at = audioSamples_.size();
                audioSamples_.resize(at + std::size_t(room) * 2);
                auto* out = reinterpret_cast<std::uint8_t*>(audioSamples_.data() + at);
                const int made = swr_convert(resampler_, &out, room,
                    const_cast<const std::uint8_t**>(sound->extended_data), sound->nb_samples);
                audioSamples_.resize(at + std::size_t(made > 0 ? made : 0) * 2);
            }
            av_frame_unref(sound);
        }
        av_frame_free(&sound);
    }

    void convertPicture(ISurface& surface)
    {
        // The cached context is reused while the source size and format and the surface size stay
        // the same. It scales to the surface's size.
        scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, AVPixelFormat(frame_->format),
            surface.getWidth(), surface.getHeight(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
            nullptr);
        if (!scaler_)
            return;
        surface.lock();
        // BGRA is a single plane, written straight into the surface rows at its pitch.
        std::uint8_t* rows[4] = { surface.getLine(0), nullptr, nullptr, nullptr };
        int pitches[4] = { surface.getPitch(), 0, 0, 0 };
        if (!rows[0])
            return;
        sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, rows, pitches);
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    double frameDuration_ = 40.0;
    // Set once av_read_frame fails; from then on queued packets and a single flush are all the
    // video decoder gets.
    bool ended_ = false;
    bool flushed_ = false;
    // Owned picture packets in file order, waiting for nextFrame.
    std::deque<AVPacket*> queuedVideo_;
    // Interleaved left and right samples that are not yet taken.
    std::vector<std::int16_t> audioSamples_;
};

} // namespace

// The decoder comes back unopened; open must be called first.
std::unique_ptr<IMovieDecoder> makeFfmpegMovieDecoder()
{
    return std::make_unique<CFfmpegMovie>();
}

} // namespace velmora
