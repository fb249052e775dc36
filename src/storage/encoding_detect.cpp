// The encoding detector: byte-order marks, zero-byte patterns, JIS escapes and weighted
// scoring of a sample as EUC-JP, Shift_JIS and UTF-8.
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

#include <algorithm>
#include <cstdint>

namespace velmora {

using namespace encoding_detail;
using encoding_tables::WeightEntry;

namespace {

// One error outweighs any single character: the ideographic space is the heaviest one.
constexpr std::int64_t kErrorPenalty = 395578;
// The sample holds at most 256 bytes, starting at the rounded-down position of the first special
// byte.
constexpr std::size_t kSampleSize = 256;

// Binary search, so the table must be sorted by ascending code; a code absent from it weighs 0.
std::uint32_t weightOf(const WeightEntry (&table)[encoding_tables::kWeightCount], std::uint32_t code)
{
    const WeightEntry* end = table + encoding_tables::kWeightCount;
    const WeightEntry* found = std::lower_bound(
        table, end, code, [](const WeightEntry& entry, std::uint32_t c) { return entry.code < c; });
    return found != end && found->code == code ? found->weight : 0;
}

struct Score {
    std::int64_t weight = 0;
    std::int64_t errors = 0;
    // One error outweighs the weight: 1000 with one error totals 1000 - 395578, below any
    // error-free score.
    std::int64_t total() const { return weight - kErrorPenalty * errors; }
};

class SjisScorer {
public:
    void feed(unsigned char b)
    {
        // 0 and 0xFD-0xFF never occur in Shift_JIS. An error also drops any pending lead byte.
        if (b == 0 || b >= 0xFD) {
            fail();
        } else if (lead_) {
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
                // The code joins lead and trail: 0x82 then 0xA0 looks up 0x82A0.
                score_.weight += weightOf(encoding_tables::kWeightsBySjis, lead_ << 8 | b);
                lead_ = 0;
            } else {
                // A bad trail byte counts one error and is not read again as a lead.
                fail();
            }
        } else if (isSjisLeadByte(b)) {
            lead_ = b;
        } else {
            // Single bytes, including those above 0x7F that are not lead bytes, are looked up by
            // their own value.
            score_.weight += weightOf(encoding_tables::kWeightsBySjis, b);
        }
    }
    const Score& score() const { return score_; }

private:
    void fail()
    {
        ++score_.errors;
        lead_ = 0;
    }
    Score score_;
    std::uint32_t lead_ = 0;
};

class EucjpScorer {
public:
    void feed(unsigned char b)
    {
        // A zero byte is an error and abandons any partial character.
        if (b == 0) {
            ++score_.errors;
            lead_ = 0;
            skip_ = 0;
        } else if (lead_) {
            // After a lead, a trail below 0x80 is an error; either way the pair is finished.
            if (b < 0x80) {
                ++score_.errors;
            } else {
                score_.weight += weightOf(encoding_tables::kWeightsByEucjp, lead_ << 8 | b);
            }
            lead_ = 0;
        } else if (skip_) {
            --skip_; // JIS X 0212 characters carry no weight
        } else if (b == 0x8F) {
            skip_ = 2;
        } else if (b == 0x8E || (b >= 0x90 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFE)) {
            lead_ = b;
        }
    }
    const Score& score() const { return score_; }

private:
    Score score_;
    std::uint32_t lead_ = 0;
    int skip_ = 0;
};

class Utf8Scorer {
public:
    void feed(unsigned char b)
    {
        if (b == 0) {
            fail();
        } else if (left_) {
            continueSequence(b);
        } else {
            int length = utf8SequenceLength(b);
            // A sequence length of 0 counts as an error. A length of 1 adds nothing, so single
            // bytes carry no weight.
            if (length == 0) {
                fail();
            } else if (length > 1) {
                point_ = b & utf8LeadMask(length);
                left_ = length - 1;
            }
        }
    }
    const Score& score() const { return score_; }

private:
    void continueSequence(unsigned char b)
    {
        // A non-continuation byte ends the sequence with an error and is not read again as a lead.
        if ((b & 0xC0) != 0x80) {
            fail();
            return;
        }
        // Each continuation adds six bits: a payload of 0x03 followed by 0x81 and 0x82 gives 0xC1
        // and then 0x3042.
        point_ = (point_ << 6) | (b & 0x3F);
        // Only completed points up to 0xFFFF are weighed, so four-byte sequences score nothing.
        if (--left_ == 0 && point_ <= 0xFFFF) {
            score_.weight += weightOf(encoding_tables::kWeightsByUnicode, point_);
        }
    }
    void fail()
    {
        ++score_.errors;
        left_ = 0;
    }
    Score score_;
    std::uint32_t point_ = 0;
    int left_ = 0;
};

int byteOrderMark(std::string_view t)
{
    // The UTF-32LE mark starts with the UTF-16LE one, so the four-byte marks are tested first.
    if (t.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return ENCODING_UTF32BE;
    if (t.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return ENCODING_UTF32LE;
    if (t.starts_with("\xEF\xBB\xBF"))
        return ENCODING_UTF8;
    if (t.starts_with("\xFE\xFF"))
        return ENCODING_UTF16BE;
    if (t.starts_with("\xFF\xFE"))
        return ENCODING_UTF16LE;
    // ENCODING_NONE is 0, which lets detectEncoding test the result as a condition.
    return ENCODING_NONE;
}

// Two zero bytes in a row mean UTF-32 when they sit on a code-unit boundary; a pair at an
// odd position says nothing and the search goes on.
int utf32ZeroPair(std::string_view t)
{
    // Bytes 41 00 00 00 have a zero pair at 1, which is skipped, and one at 2, giving UTF-32LE.
    // Bytes 00 00 00 41 give UTF-32BE at 0.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != 0 || t[i + 1] != 0)
            continue;
        if (i % 4 == 0)
            return ENCODING_UTF32BE;
        if (i % 4 == 2)
            return ENCODING_UTF32LE;
    }
    return ENCODING_NONE;
}

bool hasJisEscape(std::string_view t)
{
    // Any of the three escapes anywhere in the limited text decides JIS before any scoring.
    return t.find("\x1B$B") != t.npos || t.find("\x1B(I") != t.npos || t.find("\x1B$(D") != t.npos;
}

std::size_t firstSpecialByte(std::string_view t)
{
    for (std::size_t i = 0; i < t.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(t[i]);
        // NUL, SI, ESC or any byte from 0x80 up stops the scan; a text with none of them is taken
        // as ASCII.
        if (b == 0x00 || b == 0x0F || b == 0x1B || b >= 0x80)
            return i;
    }
    return t.npos;
}

std::size_t earliest(std::string_view t, std::initializer_list<std::string_view> names)
{
    std::size_t first = t.npos;
    for (std::string_view name : names)
        first = std::min(first, t.find(name));
    return first;
}

// Scores that cannot tell the encodings apart: line ends and charset names decide.
int decideByLineEndsAndNames(std::string_view t)
{
    // With any LF, a CRLF or LFCR pair means Shift_JIS and bare LFs mean EUC-JP. A CR with no LF
    // also means Shift_JIS.
    if (t.find('\n') != t.npos) {
        return t.find("\r\n") != t.npos || t.find("\n\r") != t.npos ? ENCODING_SJIS : ENCODING_EUCJP;
    }
    if (t.find('\r') != t.npos)
        return ENCODING_SJIS;
    std::size_t utf8 = t.find("UTF-8");
    std::size_t sjis = earliest(t, { "Shift_JIS", "shift_jis", "sjis", "Shift-JIS", "shift-jis", "SJIS" });
    std::size_t euc = earliest(t, { "EUC", "euc" });
    // UTF-8 wins only when named before both others. earliest gives npos for absent names, so an
    // absent name never comes first.
    if (utf8 != t.npos && utf8 < sjis && utf8 < euc)
        return ENCODING_UTF8;
    // Shift_JIS also wins when neither is named. EUC-JP wins only when named alone or before every
    // Shift_JIS name, as in "EUC ... sjis".
    if (sjis != t.npos && !(euc < sjis))
        return ENCODING_SJIS;
    if (euc == t.npos)
        return ENCODING_SJIS;
    return ENCODING_EUCJP;
}

int decideByScores(std::int64_t e, std::int64_t s, std::int64_t u)
{
    // EUC-JP wins ties with both others, and Shift_JIS wins ties with UTF-8: e=9, s=9, u=5 gives
    // EUC-JP, and e=5, s=9, u=9 gives Shift_JIS.
    if (e < s)
        return s < u ? ENCODING_UTF8 : ENCODING_SJIS;
    return e < u ? ENCODING_UTF8 : ENCODING_EUCJP;
}

int detectFromSample(std::string_view t, std::size_t special)
{
    // Rounding down to a multiple of 4 keeps even and odd indexes aligned with code units: a first
    // special byte at 13 starts the sample at 12 and runs through 267.
    std::size_t start = special & ~std::size_t(3);
    std::size_t end = std::min(t.size(), start + kSampleSize);
    std::size_t highBytes = 0, evenZeros = 0, oddZeros = 0;
    SjisScorer sjis;
    EucjpScorer eucjp;
    Utf8Scorer utf8;
    for (std::size_t i = start; i < end; ++i) {
        unsigned char b = static_cast<unsigned char>(t[i]);
        highBytes += b >= 0x80;
        if (b == 0)
            ++(i % 2 ? oddZeros : evenZeros);
        eucjp.feed(b);
        sjis.feed(b);
        utf8.feed(b);
    }
    if (evenZeros + oddZeros)
        return oddZeros > evenZeros ? ENCODING_UTF16LE : ENCODING_UTF16BE;
    // With no high byte in the sample, the special byte was SI or ESC, since zeros already
    // returned. An SI anywhere in the text then gives JIS; high bytes past the sample are not
    // seen.
    if (highBytes == 0)
        return t.find('\x0F') != t.npos ? ENCODING_JIS : ENCODING_ASCII;
    std::int64_t e = eucjp.score().total(), s = sjis.score().total(), u = utf8.score().total();
    // Three equal totals, for example all 0 when no byte is weighed or counted as an error, fall
    // back to line ends and charset names.
    if (e == s && s == u)
        return decideByLineEndsAndNames(t);
    return decideByScores(e, s, u);
}

} // namespace

int detectEncoding(std::string_view text, std::size_t limit)
{
    // Every step below, the name search included, sees only the first limit bytes.
    std::string_view t = text.substr(0, std::min(text.size(), limit));
    if (t.empty())
        return ENCODING_NONE;
    if (int bom = byteOrderMark(t))
        return bom;
    if (int utf32 = utf32ZeroPair(t))
        return utf32;
    if (hasJisEscape(t))
        return ENCODING_JIS;
    std::size_t special = firstSpecialByte(t);
    if (special == t.npos)
        return ENCODING_ASCII;
    return detectFromSample(t, special);
}

} // namespace velmora
