// The movie fixture writer: encodes pictures and a tone with libavcodec, muxes with
// libavformat, interleaving the two streams by time as a real movie has them.
#include "movie_fixture.h"

#include "video_fixtures.h"

#include <cmath>
#include <vector>

#ifdef VELMORA_TEST_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}
#endif

namespace velmora::test {

#ifndef VELMORA_TEST_FFMPEG

// Without FFmpeg every call returns an empty name and sets why, so callers can skip.
std::string writeMovieWithTone(
    const std::filesystem::path&, const std::string&, const MovieFixture&, std::string& why)
{
    why = "this build has no FFmpeg";
    return {};
}

#else

namespace {

// format is the muxer's short name passed to avformat_alloc_output_context2; extension is appended
// to the stem; video and audio are the encoder ids both needed for this container.
struct Container {
    const char* format;
    const char* extension;
    AVCodecID video;
    AVCodecID audio;
};

// In order of preference; the first whose two encoders this FFmpeg has is used.
const Container kContainers[] = {
    { "mpeg", ".mpg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2 },
    { "ogg", ".ogv", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS },
};

// Writes one file, then is discarded. Every method returns true on failure after fail has stored
// the reason in why_. The destructor frees whatever was allocated, so any step can just return.
// write drives the order: encoders and streams, then the output file and header, interleaved
// encoding, flushing, and the trailer. movie_ and why_ are references that must outlive the
// writer.
class CMovieWriter {
public:
    CMovieWriter(const MovieFixture& movie, std::string& why)
        : movie_(movie)
        , why_(why)
    {
    }
    ~CMovieWriter()
    {
        av_frame_free(&picture_);
        av_frame_free(&sound_);
        av_packet_free(&packet_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        sws_freeContext(scaler_);
        // The output file is closed with avio_closep only if avio_open got as far as setting pb,
        // and always before the context is freed.
        if (format_) {
            if (format_->pb)
                avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
    }

    bool write(const Container& container, const std::string& path)
    {
        // The muxer is named outright, so nothing is guessed from the path.
        if (avformat_alloc_output_context2(&format_, nullptr, container.format, path.c_str()) < 0 || !format_)
            return fail("no muxer");
        // Both streams must exist with their parameters before avformat_write_header runs, so the
        // file is opened only after both encoders.
        if (openVideo(container.video) || openAudio(container.audio))
            return true;
        if (avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            return fail("cannot open the output file");
        if (avformat_write_header(format_, nullptr) < 0)
            return fail("cannot write the header");
        // Sound as long as the pictures: 25 frames at 25 per second and 48000 Hz gives 48000
        // samples. Integer division drops any fraction of a sample.
        const std::int64_t totalSamples
            = std::int64_t(movie_.frames) * movie_.sampleRate / movie_.framesPerSecond;
        int frame = 0;
        std::int64_t sample = 0;
        // Whichever stream is behind in time goes next.
        while (frame < movie_.frames || sample < totalSamples) {
            // A picture goes when its time is no later than the next sample's. With 1152-sample
            // sound frames: 1152 samples is 0.024 s, before picture 1 at 0.04 s, so sound goes
            // first. At 2304 samples (0.048 s) picture 1 goes. Once the sound is done, only
            // pictures remain.
            const bool pictureNext = sample >= totalSamples
                || (frame < movie_.frames
                    && double(frame) / movie_.framesPerSecond <= double(sample) / movie_.sampleRate);
            if (pictureNext ? encodePicture(frame++) : encodeSound(sample, totalSamples))
                return true;
        }
        // A null frame flushes each encoder, so packets it still holds are written before the
        // trailer.
        if (drain(video_, videoStream_, nullptr) || drain(audio_, audioStream_, nullptr))
            return true;
        return av_write_trailer(format_) < 0 ? fail("cannot finish the file") : false;
    }

private:
    // Returns true so callers can write return fail(...).
    bool fail(const std::string& what)
    {
        why_ = what;
        return true;
    }

    bool openVideo(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec || !(video_ = avcodec_alloc_context3(codec)))
            return fail(std::string("no encoder for ") + avcodec_get_name(id));
        video_->width = movie_.width;
        video_->height = movie_.height;
        // A time base of one frame lets each picture's pts be its index.
        video_->time_base = AVRational { 1, movie_.framesPerSecond };
        video_->framerate = AVRational { movie_.framesPerSecond, 1 };
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->gop_size = 12;
        // With no B-frames, packets come out in display order.
        video_->max_b_frames = 0;
        // A fixed fine quantiser: solid colours come out within a few steps.
        video_->flags |= AV_CODEC_FLAG_QSCALE;
        // The fixed quantiser 2, converted to lambda units.
        video_->global_quality = FF_QP2LAMBDA * 2;
        video_->bit_rate = 4000000;
        // Must be set before avcodec_open2, which is when the encoder decides where its headers
        // go.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video_, codec, nullptr) < 0)
            return fail(std::string("cannot open the encoder ") + codec->name);
        videoStream_ = avformat_new_stream(format_, nullptr);
        if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0)
            return fail("cannot add the video stream");
        // A request only: avformat_write_header may change the stream's time base, which is why
        // drain rescales every packet.
        videoStream_->time_base = video_->time_base;
        picture_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!picture_ || !packet_)
            return fail("out of memory");
        // One picture buffer in the encoder's format, reused for every frame.
        picture_->format = video_->pix_fmt;
        picture_->width = movie_.width;
        picture_->height = movie_.height;
        if (av_frame_get_buffer(picture_, 0) < 0)
            return fail("out of memory");
        // Converts packed RGB24 to YUV420P at the same size; point sampling is enough for solid
        // colours.
        scaler_ = sws_getContext(movie_.width, movie_.height, AV_PIX_FMT_RGB24, movie_.width, movie_.height,
            video_->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
        return scaler_ ? false : fail("no colour conversion");
    }

    bool openAudio(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec || !(audio_ = avcodec_alloc_context3(codec)))
            return fail(std::string("no encoder for ") + avcodec_get_name(id));
        audio_->sample_rate = movie_.sampleRate;
        // Takes the first format the encoder lists, or S16 when it lists none; anything other than
        // the four formats putSample writes is refused below.
        audio_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // The default layout for two channels, so every sample is written to both.
        av_channel_layout_default(&audio_->ch_layout, 2);
        audio_->bit_rate = 256000;
        audio_->time_base = AVRational { 1, movie_.sampleRate };
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio_, codec, nullptr) < 0)
            return fail(std::string("cannot open the encoder ") + codec->name);
        const AVSampleFormat format = audio_->sample_fmt;
        if (format != AV_SAMPLE_FMT_S16 && format != AV_SAMPLE_FMT_FLT && format != AV_SAMPLE_FMT_FLTP
            && format != AV_SAMPLE_FMT_S16P)
            return fail(std::string("the encoder wants samples as ") + av_get_sample_fmt_name(format));
        audioStream_ = avformat_new_stream(format_, nullptr);
        if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0)
            return fail("cannot add the audio stream");
        audioStream_->time_base = audio_->time_base;
        // Only the frame shell is made here; encodeSound allocates its buffers for each chunk.
        sound_ = av_frame_alloc();
        return sound_ ? false : fail("out of memory");
    }

    bool encodePicture(int index)
    {
        // movie_.colour when set, otherwise frameColour, as 0xRRGGBB.
        const std::uint32_t rgb = movie_.colour ? movie_.colour(index) : frameColour(index);
        std::vector<std::uint8_t> pixels(std::size_t(movie_.width) * std::size_t(movie_.height) * 3);
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = std::uint8_t(rgb >> 16);
            pixels[i + 1] = std::uint8_t(rgb >> 8);
            pixels[i + 2] = std::uint8_t(rgb);
        }
        // The encoder may still hold the previous buffer, so the frame must be writable before it
        // is overwritten.
        if (av_frame_make_writable(picture_) < 0)
            return fail("out of memory");
        const std::uint8_t* rows[1] = { pixels.data() };
        const int pitches[1] = { movie_.width * 3 };
        // One packed plane whose rows are width × 3 bytes.
        sws_scale(scaler_, rows, pitches, 0, movie_.height, picture_->data, picture_->linesize);
        picture_->pts = index;
        return drain(video_, videoStream_, picture_);
    }

    bool encodeSound(std::int64_t& sample, std::int64_t total)
    {
        // An encoder without a fixed frame size gets chunks of up to 1024 samples.
        const int wanted = audio_->frame_size > 0 ? audio_->frame_size : 1024;
        // The last chunk holds only the samples left before total.
        const int count = int(std::min<std::int64_t>(wanted, total - sample));
        // Drops the previous buffers, which the encoder may still hold, so av_frame_get_buffer
        // below allocates fresh ones.
        av_frame_unref(sound_);
        sound_->format = audio_->sample_fmt;
        sound_->sample_rate = audio_->sample_rate;
        // Fixed-size encoders always get a full frame; the others get exactly count samples.
        sound_->nb_samples = audio_->frame_size > 0 ? wanted : count;
        if (av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout) < 0
            || av_frame_get_buffer(sound_, 0) < 0)
            return fail("out of memory");
        // Phase advance per sample: 2π × 1000 / 48000 with the defaults.
        const double step = 2.0 * M_PI * movie_.toneHertz / movie_.sampleRate;
        for (int i = 0; i < sound_->nb_samples; ++i) {
            // A fixed-size frame past the end is padded with silence.
            const double at = double(sample + i);
            // Silent beyond count and wherever toneOn says no at this sample's time in seconds.
            const bool on = i < count && (!movie_.toneOn || movie_.toneOn(at / movie_.sampleRate));
            const double value = on ? movie_.toneAmplitude * std::sin(step * at) : 0.0;
            putSample(i, value);
        }
        // pts is the first sample's index, in the 1 / sampleRate time base.
        sound_->pts = sample;
        // Advances by count, not nb_samples, so padding takes no movie time and the loop in write
        // ends exactly at total.
        sample += count;
        return drain(audio_, audioStream_, sound_);
    }

    void putSample(int index, double value)
    {
        // Full scale is 32767, so an amplitude of 0.5 peaks at lround(16383.5) = 16384.
        const auto whole = std::int16_t(std::lround(value * 32767.0));
        switch (sound_->format) {
        // Packed formats interleave left and right; planar ones put left in data[0] and right in
        // data[1].
        case AV_SAMPLE_FMT_S16:
            reinterpret_cast<std::int16_t*>(sound_->data[0])[2 * index] = whole;
            reinterpret_cast<std::int16_t*>(sound_->data[0])[2 * index + 1] = whole;
            break;
        case AV_SAMPLE_FMT_S16P:
            reinterpret_cast<std::int16_t*>(sound_->data[0])[index] = whole;
            reinterpret_cast<std::int16_t*>(sound_->data[1])[index] = whole;
            break;
        case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(sound_->data[0])[2 * index] = float(value);
            reinterpret_cast<float*>(sound_->data[0])[2 * index + 1] = float(value);
            break;
        // Only FLTP reaches here, since openAudio refused every other format.
        default: // planar float
            reinterpret_cast<float*>(sound_->data[0])[index] = float(value);
            reinterpret_cast<float*>(sound_->data[1])[index] = float(value);
            break;
        }
    }

    // Sends frame (null: the end) and writes every packet the encoder gives back.
    bool drain(AVCodecContext* encoder, AVStream* stream, AVFrame* frame)
    {
        // One send, then every ready packet is received. EAGAIN means the encoder needs more
        // input; EOF follows the null flush.
        if (avcodec_send_frame(encoder, frame) < 0)
            return fail("the encoder refused a frame");
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return false;
            if (got < 0)
                return fail("the encoder failed");
            // From the encoder's time base to the stream's, which the muxer may have changed.
            av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            // Interleaves the streams by timestamp and takes the packet's data, leaving packet_
            // empty for the next receive.
            if (av_interleaved_write_frame(format_, packet_) < 0)
                return fail("cannot write a packet");
        }
    }

    const MovieFixture& movie_;
    std::string& why_;
    // All owned by the writer and freed in the destructor.
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

} // namespace

// Tries each container in kContainers order and returns the first name written. Each failure
// reason is collected so why can list them all.
std::string writeMovieWithTone(
    const std::filesystem::path& folder, const std::string& stem, const MovieFixture& movie, std::string& why)
{
    // Quiets FFmpeg's log below errors.
    av_log_set_level(AV_LOG_ERROR);
    std::string reasons;
    for (const Container& container : kContainers) {
        // Skips a container whose pair of encoders this FFmpeg lacks, noting the reason.
        if (!avcodec_find_encoder(container.video) || !avcodec_find_encoder(container.audio)) {
            reasons += std::string(reasons.empty() ? "" : "; ") + "no " + avcodec_get_name(container.video)
                + " and " + avcodec_get_name(container.audio) + " encoders";
            continue;
        }
        const std::string name = stem + container.extension;
        std::string failure;
        // A fresh writer per attempt, so a failed attempt's libav objects are freed before the
        // next one starts.
        if (!CMovieWriter(movie, failure).write(container, (folder / name).string()))
            return name;
        reasons += std::string(reasons.empty() ? "" : "; ") + container.format + ": " + failure;
    }
    // For example "mpeg: no muxer; no theora and vorbis encoders".
    why = "no movie with sound can be written here (" + reasons + ")";
    return {};
}

#endif

} // namespace velmora::test
