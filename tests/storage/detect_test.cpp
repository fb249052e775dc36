// The encoding detector: marks, zero bytes, escapes, scoring and the tie-breaking rules.
#include "storage/encoding.h"
#include "storage/hex_bytes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::hexBytes;

// Passing npos as the limit makes detectEncoding examine the whole text.
constexpr std::size_t kWhole = std::string::npos;

struct DetectCase {
    std::string text;
    int expected;
    const char* why;
};

void expectDetected(const std::vector<DetectCase>& cases)
{
    for (const DetectCase& c : cases) {
        // The why text names the rule each case exercises when the check fails.
        EXPECT_EQ(detectEncoding(c.text, kWhole), c.expected) << c.why;
    }
}

TEST(DetectEncoding, MarksZerosAndEscapes)
{
    // A byte-order mark decides before anything else, even over valid Shift_JIS. FF FE 00 00 is
    // taken as UTF-32LE, not UTF-16LE. Without a mark, zero bytes decide. After them, ESC $ B, ESC
    // ( I, ESC $ ( D and SO/SI give JIS. ESC ( J alone stays ASCII. A zero only at even offsets,
    // as in "ab\0c" with its zero at 2, gives UTF-16BE.
    expectDetected({
        { "", ENCODING_NONE, "nothing to examine" },
        { "abc", ENCODING_ASCII, "7-bit text" },
        { hexBytes("EF BB BF 82 A0 82 A2"), ENCODING_UTF8, "UTF-8 mark wins over the rest" },
        { hexBytes("00 00 FE FF 00 00 00 41"), ENCODING_UTF32BE, "UTF-32BE mark" },
        { hexBytes("FF FE 00 00 41 00 00 00"), ENCODING_UTF32LE, "UTF-32LE mark before UTF-16LE" },
        { hexBytes("FE FF 30 42"), ENCODING_UTF16BE, "UTF-16BE mark" },
        { hexBytes("FF FE 42 30"), ENCODING_UTF16LE, "UTF-16LE mark" },
        { hexBytes("00 00 00 41 00 00 00 42"), ENCODING_UTF32BE, "zero pair at 4k" },
        { hexBytes("41 00 00 00 42 00 00 00"), ENCODING_UTF32LE, "first pair odd, next at 4k+2" },
        { hexBytes("61 1B 24 42 24 22 1B 28 42"), ENCODING_JIS, "ESC $ B" },
        { hexBytes("61 1B 28 49 31"), ENCODING_JIS, "ESC ( I" },
        { hexBytes("1B 24 28 44 30 21"), ENCODING_JIS, "ESC $ ( D" },
        { hexBytes("61 0E 31 0F"), ENCODING_JIS, "SI without any high byte" },
        { hexBytes("61 1B 28 4A 62"), ENCODING_ASCII, "other escapes are plain ASCII" },
        { std::string("a\0b\0c\0", 6), ENCODING_UTF16LE, "UTF-16LE ASCII without a mark" },
        { std::string("\0a\0b\0c", 6), ENCODING_UTF16BE, "UTF-16BE ASCII without a mark" },
        { std::string("ab\0c", 4), ENCODING_UTF16BE, "zeros only at even positions" },
    });
}

// "E0 80 80" scores nothing and breaks nothing as EUC-JP, Shift_JIS and UTF-8 alike, so
// line ends and charset names decide.
TEST(DetectEncoding, TiesAreBrokenByLineEndsThenNames)
{
    // CR LF, LF CR, a bare CR and no line end at all give Shift_JIS, and only a bare LF gives
    // EUC-JP. A charset name overrides the line end, and the earliest name in the text wins.
    // "UTF-8" counts only in upper case, while "euc", "EUC", "sjis", "Shift-JIS" and "shift_jis"
    // are all recognised.
    const std::string tie = hexBytes("E0 80 80");
    expectDetected({
        { tie + "\r\n", ENCODING_SJIS, "CR LF" },
        { tie + "\n\r", ENCODING_SJIS, "LF CR" },
        { tie + "\n", ENCODING_EUCJP, "bare LF" },
        { tie + "\r", ENCODING_SJIS, "bare CR" },
        { tie, ENCODING_SJIS, "no name at all" },
        { "UTF-8 " + tie, ENCODING_UTF8, "UTF-8 named" },
        { "UTF-8 SJIS " + tie, ENCODING_UTF8, "UTF-8 named first" },
        { "Shift-JIS UTF-8 " + tie, ENCODING_SJIS, "Shift_JIS named first" },
        { "euc UTF-8 " + tie, ENCODING_EUCJP, "EUC named first" },
        { "EUC " + tie, ENCODING_EUCJP, "EUC alone" },
        { "shift_jis EUC " + tie, ENCODING_SJIS, "Shift_JIS before EUC" },
        { "euc sjis " + tie, ENCODING_EUCJP, "EUC before Shift_JIS" },
        { "utf-8 " + tie, ENCODING_SJIS, "names are case-sensitive" },
    });
}

const char kProse[] = "今日はとてもいい天気ですね。明日も晴れるといいな。"
                      "私は公園に行って、友達と少し話しました。";

TEST(DetectEncoding, ShortJapaneseTextsInEachEncoding)
{
    // Each case builds its input with the library's own encoders. The expected result is simply
    // the encoding that produced the bytes, for long prose and for short ini-style lines alike.
    const std::u16string prose = utf8ToUtf16(kProse);
    expectDetected({
        { utf16ToSjis(prose), ENCODING_SJIS, "Shift_JIS prose" },
        { utf16ToEucjp(prose), ENCODING_EUCJP, "EUC-JP prose" },
        { utf16ToUtf8(prose), ENCODING_UTF8, "UTF-8 prose" },
        { utf16ToJis(prose), ENCODING_JIS, "JIS prose" },
        { "name=" + utf16ToSjis(u"\u30C6\u30B9\u30C8") + "\r\n", ENCODING_SJIS, "short ini line" },
        { "name=" + utf16ToEucjp(u"\u30C6\u30B9\u30C8") + "\n", ENCODING_EUCJP, "short EUC line" },
        { "title=" + utf16ToUtf8(u"\u3042\u3044") + "\n", ENCODING_UTF8, "short UTF-8 line" },
        { utf16ToSjis(u"\uFF83\uFF7D\uFF84"), ENCODING_SJIS, "half-width katakana" },
    });
}

TEST(DetectEncoding, ExaminesOnlyTheLimit)
{
    // The Shift_JIS "no" sits at bytes 100-101: a limit of 101 cuts it in half.
    const std::string text = std::string(100, 'a') + hexBytes("82 CC") + "bbb";
    EXPECT_EQ(detectEncoding(text, kWhole), ENCODING_SJIS);
    // A limit of 102 takes both bytes of the pair. At 101 only the lead 0x82 is seen, which scores
    // as EUC-JP. At 100 only 'a' bytes remain, giving ASCII, and at 0 nothing is examined.
    EXPECT_EQ(detectEncoding(text, 102), ENCODING_SJIS);
    EXPECT_EQ(detectEncoding(text, 101), ENCODING_EUCJP) << "only the lead byte is sampled";
    EXPECT_EQ(detectEncoding(text, 100), ENCODING_ASCII);
    EXPECT_EQ(detectEncoding(text, 0), ENCODING_NONE);
}

// Only 256 bytes from the first special byte (rounded down to 4) are scored: an invalid
// byte further on must not change the answer.
TEST(DetectEncoding, ScoresOnlyTheSample)
{
    const std::string sjis = utf16ToSjis(utf8ToUtf16(kProse));
    std::string text = "ab" + sjis;
    while (text.size() < 300)
        text += sjis;
    // The first special byte is at offset 2, which rounds down to 0, so bytes 0-255 are scored.
    // Cutting at 258 and appending 0xFF bytes puts every invalid byte past the scored sample.
    std::string broken = text.substr(0, 258) + std::string(40, '\xFF');
    EXPECT_EQ(detectEncoding(broken, kWhole), ENCODING_SJIS);
}

} // namespace
} // namespace velmora
