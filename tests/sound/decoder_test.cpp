// The WAVE and Vorbis decoders, the intro/loop companion and the loaders' lookup order.
#include "sound/sound_loaders.h"
#include "sound/vorbis.h"
#include "sound/wave.h"
#include "sound_fixtures.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace velmora::test;

// In these tests open, like the decoders' open, returns false on success and true on failure, so a
// file that cannot be opened fails the test here rather than later.
CFilePtr openFile(const std::filesystem::path& path)
{
    auto file = std::make_shared<CFile>();
    EXPECT_FALSE(file->open(path.string()));
    return file;
}

std::shared_ptr<CSoundLoaders> defaultLoaders()
{
    // Registers the Vorbis loader before the WAVE loader; the lookup-order expectations below
    // assume exactly these two loaders.
    auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
    return loaders;
}

std::string readAll(ISound& sound)
{
    // Collects every byte a sound yields; the loop stops on 0 at the end and also on a negative
    // result, so a read error ends it instead of looping.
    std::string out;
    char buffer[4096];
    for (int32_t got; (got = sound.read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    return out;
}

// The fails column is the expected result of open: true means refused.
TEST(SoundWave, OpensTheFormatsItShould)
{
    struct Case {
        const char* name;
        std::string file;
        bool fails;
    } cases[] = {
        { "mono 8-bit", makeWav(8000, 8, 1, std::string(100, '\x80')), false },
        { "stereo 24-bit", makeWav(48000, 24, 2, std::string(60, '\0')), false },
        { "four channels", makeWav(8000, 16, 4, std::string(64, '\0')), true },
        { "LIST chunks around fmt",
            riff(chunk("LIST", "abcd") + chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("LIST", "xy")
                + chunk("data", std::string(10, '\0'))),
            false },
        { "not PCM", riff(chunk("fmt ", fmtBody(3, 1, 8000, 16)) + chunk("data", "ab")), true },
    };
    // Every case overwrites the same t.wav, so each open sees only its own bytes.
    auto dir = makeTempDir();
    for (const Case& c : cases) {
        writeFile(dir / "t.wav", c.file);
        CWave wave;
        EXPECT_EQ(wave.open(openFile(dir / "t.wav")), c.fails) << c.name;
    }
}

// Each of these once hung, misread or read garbage; now each is refused or ends cleanly.
TEST(SoundWave, MalformedFilesAreRefusedOrEndCleanly)
{
    std::string fmt = chunk("fmt ", fmtBody(1, 1, 8000, 16));
    // Cut to 14 bytes, under the 16-byte minimum named by its case.
    std::string shortFmt = fmtBody(1, 1, 8000, 16).substr(0, 14);
    std::string zeroBits = fmtBody(1, 1, 8000, 0);
    struct Case {
        const char* name;
        std::string file;
        bool fails;
        // Both the reported length and the bytes actually read must equal this; for example, "odd
        // data size" declares 5 bytes of 16-bit mono, and whole 2-byte blocks leave 4.
        uint32_t length; // when it opens
    } cases[] = {
        { "chunk size 0xFFFFFFF8 loops back onto its header",
            riff(chunk("junk", "", 0xFFFFFFF8) + fmt + chunk("data", "ab")), true, 0 },
        { "fmt under 16 bytes", riff(chunk("fmt ", shortFmt) + chunk("data", "abcd")), true, 0 },
        { "0 bits per sample", riff(chunk("fmt ", zeroBits) + chunk("data", "abcd")), true, 0 },
        { "data size beyond the file", riff(fmt + chunk("data", "abcdef", 1000000)), false, 6 },
        { "odd data size is cut to whole blocks", riff(fmt + chunk("data", "abcde")), false, 4 },
        { "skipped chunk beyond the file", riff(chunk("junk", "", 5000) + fmt), true, 0 },
        { "no data chunk", riff(fmt), true, 0 },
        { "truncated header", std::string("RIFF\x10\0\0\0WA", 10), true, 0 },
    };
    auto dir = makeTempDir();
    for (const Case& c : cases) {
        writeFile(dir / "t.wav", c.file);
        CWave wave;
        ASSERT_EQ(wave.open(openFile(dir / "t.wav")), c.fails) << c.name;
        // A refused WAVE reads 0 bytes, where a refused Vorbis stream below reads -1.
        if (c.fails) {
            char buffer[16];
            EXPECT_EQ(wave.read(buffer, sizeof buffer), 0) << c.name;
            continue;
        }
        EXPECT_EQ(wave.getLength(), c.length) << c.name;
        EXPECT_EQ(readAll(wave).size(), c.length) << c.name;
    }
}

TEST(SoundWave, IntroThenLoopCompanionAndRewindRestartsTheLoop)
{
    auto dir = makeTempDir();
    // Opening bgm_a.wav also picks up bgm_b.wav from the same directory as its loop part.
    writeFile(dir / "bgm_a.wav", makeWav(8000, 8, 1, "AAAA"));
    writeFile(dir / "bgm_b.wav", makeWav(8000, 8, 1, "BBBBBB"));
    writeFile(dir / "solo.wav", makeWav(8000, 8, 1, "SS"));
    CWave wave;
    ASSERT_FALSE(wave.open(openFile(dir / "bgm_a.wav")));
    // The length covers the intro only, 4 bytes, while the loop part reports 6 on its own.
    EXPECT_EQ(wave.getLength(), 4u);
    EXPECT_EQ(wave.getLoopLength(), 6u);
    // At 8 bits mono one byte is one sample, so 7 bytes cross the join: 4 of the intro then 3 of
    // the loop.
    char buffer[7] = {};
    ASSERT_EQ(wave.read(buffer, 7), 7);
    EXPECT_EQ(std::string(buffer, 7), "AAAABBB");
    // Rewinding goes back to the start of the loop part, not the intro, so a full read gives the 6
    // loop bytes.
    wave.rewind();
    EXPECT_EQ(readAll(wave), "BBBBBB");
    CWave solo;
    ASSERT_FALSE(solo.open(openFile(dir / "solo.wav")));
    // Without a companion file the loop length is 0.
    EXPECT_EQ(solo.getLoopLength(), 0u);
}

TEST(SoundWave, CompanionInAnotherFormatIsRefused)
{
    auto dir = makeTempDir();
    writeFile(dir / "bgm_a.wav", makeWav(8000, 8, 1, "AAAA"));
    // The companion is at 22050 Hz against the intro's 8000 Hz, so it is not used; the intro alone
    // still opens and plays.
    writeFile(dir / "bgm_b.wav", makeWav(22050, 8, 1, "BBBBBB"));
    CWave wave;
    ASSERT_FALSE(wave.open(openFile(dir / "bgm_a.wav")));
    EXPECT_EQ(wave.getLoopLength(), 0u);
    EXPECT_EQ(readAll(wave), "AAAA");
}

TEST(SoundVorbis, DecodesLengthAndFormatAndPreloads)
{
    auto dir = makeTempDir();
    writeFile(dir / "s.ogg", makeVorbis(22050, 2, sine(22050, 2, 11025, 440)));
    // Both paths, streamed from the file and preloaded, must give the same format and length.
    for (bool preload : { false, true }) {
        CVorbis vorbis;
        ASSERT_FALSE(vorbis.open(openFile(dir / "s.ogg")));
        if (preload)
            vorbis.preload();
        EXPECT_EQ(vorbis.getSampleRate(), 22050u);
        EXPECT_EQ(vorbis.getChannels(), 2);
        EXPECT_EQ(vorbis.getBitsPerSample(), 16);
        // The decoded form is 16-bit, so 11025 stereo frames take 11025 × 2 channels × 2 bytes =
        // 44100 bytes.
        EXPECT_EQ(vorbis.getLength(), 11025u * 4);
        EXPECT_EQ(readAll(vorbis).size(), 11025u * 4);
        vorbis.rewind();
        EXPECT_EQ(readAll(vorbis).size(), 11025u * 4) << "after rewind, preload " << preload;
    }
}

TEST(SoundVorbis, MemorySeeksOutsideTheCopyAreRefused)
{
    auto dir = makeTempDir();
    std::string bytes = makeVorbis(8000, 1, sine(8000, 1, 800, 300));
    writeFile(dir / "s.ogg", bytes);
    CVorbis vorbis;
    ASSERT_FALSE(vorbis.open(openFile(dir / "s.ogg")));
    // After preload the source functions below work on the in-memory copy of the file.
    vorbis.preload();
    int64_t size = static_cast<int64_t>(bytes.size());
    // The cases run in order on one position, and each refused seek must leave the previous
    // position unchanged, so the start must be known.
    ASSERT_EQ(vorbis.sourceSeek(0, 0), 0);
    struct Case {
        int64_t offset;
        int origin;
        int result;
        // The origins 0, 1 and 2 count from the start, the current position and the end; 0 means
        // accepted and -1 refused. Seeking to exactly the size is allowed, one past it is not;
        // from position 5, -6 would go below 0, and INT64_MAX or INT64_MIN must be refused without
        // the sum overflowing; origin 7 is unknown.
        long position;
    } cases[] = {
        { -1, 0, -1, 0 },
        { size + 1, 0, -1, 0 },
        { size, 0, 0, size },
        { 0, 2, 0, size },
        { 1, 2, -1, size },
        { -size, 2, 0, 0 },
        { -size - 1, 2, -1, 0 },
        { 5, 1, 0, 5 },
        { -6, 1, -1, 5 },
        { INT64_MAX, 1, -1, 5 },
        { INT64_MIN, 1, -1, 5 },
        { 3, 7, -1, 5 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorbis.sourceSeek(c.offset, c.origin), c.result) << c.offset << " " << c.origin;
        EXPECT_EQ(vorbis.sourceTell(), c.position) << c.offset << " " << c.origin;
    }
    char buffer[8];
    // Three bytes before the end: the first read returns just those 3, the next returns 0.
    ASSERT_EQ(vorbis.sourceSeek(-3, 2), 0);
    EXPECT_EQ(vorbis.sourceRead(buffer, sizeof buffer), 3u);
    EXPECT_EQ(vorbis.sourceRead(buffer, sizeof buffer), 0u);
}

TEST(SoundVorbis, MalformedStreamsAreRefusedOrEndCleanly)
{
    std::string good = makeVorbis(8000, 1, sine(8000, 1, 80000, 300));
    std::string corrupt = good;
    // Flips bits in every seventh byte from the middle up to 200 bytes before the end, so the
    // headers stay valid and only audio pages are damaged.
    for (size_t i = good.size() / 2; i < good.size() - 200; i += 7)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    struct Case {
        const char* name;
        std::string file;
        bool fails;
    } cases[] = {
        { "empty", "", true },
        { "garbage", std::string(4096, 'x'), true },
        { "headers only", good.substr(0, 200), true },
        { "truncated in the audio", good.substr(0, good.size() * 7 / 10), false },
        { "corrupt audio pages", corrupt, false },
    };
    auto dir = makeTempDir();
    for (const Case& c : cases) {
        writeFile(dir / "t.ogg", c.file);
        CVorbis vorbis;
        ASSERT_EQ(vorbis.open(openFile(dir / "t.ogg")), c.fails) << c.name;
        char buffer[4096];
        if (c.fails) {
            // A stream that failed to open reads -1.
            EXPECT_EQ(vorbis.read(buffer, sizeof buffer), -1) << c.name;
            continue;
        }
        // Ends within the stated length, and keeps ending.
        size_t total = 0;
        int32_t got = 0;
        // Capped at 1000 reads so a decoder that never ends fails the test instead of hanging it.
        for (int i = 0; i < 1000 && (got = vorbis.read(buffer, sizeof buffer)) > 0; ++i)
            total += static_cast<size_t>(got);
        EXPECT_LE(got, 0) << c.name;
        // 80000 mono frames at 16 bits state 160000 bytes; damaged data may yield less, never
        // more.
        EXPECT_LE(total, 80000u * 2) << c.name;
        EXPECT_LE(vorbis.read(buffer, sizeof buffer), 0) << c.name;
    }
}

TEST(SoundLoaders, LookupOrderExtensionThenContentThenProbedNames)
{
    auto dir = makeTempDir();
    std::string wav = makeWav(8000, 8, 1, "WWWW");
    std::string ogg = makeVorbis(8000, 1, sine(8000, 1, 400, 300));
    writeFile(dir / "onlywav.wav", wav);
    writeFile(dir / "fake.ogg", wav); // WAVE data behind an Ogg name
    writeFile(dir / "both.ogg", ogg);
    writeFile(dir / "both.wav", wav);
    writeFile(dir / "upper.OGG", ogg);
    struct Case {
        const char* name;
        bool fails;
        uint32_t rate;
        // Rate and bits tell which decoder answered: 8 bits come from the WAVE file, 16 from the
        // Vorbis decoder.
        uint16_t bits;
    } cases[] = {
        { "onlywav", false, 8000, 8 }, // two Vorbis candidates fail to open first
        { "fake.ogg", false, 8000, 8 }, // the Vorbis loader fails, then every loader
        { "both", false, 8000, 16 }, // "ogg" is probed before "wav"
        { "both.wav", false, 8000, 8 },
        { "upper", false, 8000, 16 },
        { "missing", true, 0, 0 },
        { "onlywav.ogg", true, 0, 0 },
    };
    auto loaders = defaultLoaders();
    for (const Case& c : cases) {
        SoundPtr sound;
        ASSERT_EQ(loaders->loadByName(sound, (dir / c.name).string()), c.fails) << c.name;
        EXPECT_EQ(sound == nullptr, c.fails) << c.name;
        if (sound) {
            EXPECT_EQ(sound->getSampleRate(), c.rate) << c.name;
            EXPECT_EQ(sound->getBitsPerSample(), c.bits) << c.name;
        }
    }
    // A null loader is refused, which reads as true.
    EXPECT_TRUE(loaders->addLoader(nullptr));
    std::vector<std::string> extensions { "keep" };
    loaders->getExtensions(extensions);
    EXPECT_EQ(extensions, std::vector<std::string> { "keep" });
}

} // namespace
} // namespace velmora
