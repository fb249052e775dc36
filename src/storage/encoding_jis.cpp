// The 7-bit JIS form (ISO-2022-JP with half-width katakana and JIS X 0212), through EUC-JP.
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

#include <cstring>

namespace velmora {

using namespace encoding_detail;

namespace {

enum class JisMode { Ascii, Jisx0208, Katakana, Jisx0212 };

constexpr char kEscapeAscii[] = "\x1B(B";
constexpr char kEscapeJisx0208[] = "\x1B$B";
constexpr char kEscapeKatakana[] = "\x1B(I";
constexpr char kEscapeJisx0212[] = "\x1B$(D";
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;

struct EscapeSequence {
    const char* bytes;
    JisMode mode;
};

// What the reader understands: the four sequences the writer emits, plus JIS Roman (read
// as ASCII) and the older JIS C 6226 designation that mail from old systems still carries.
constexpr EscapeSequence kReadEscapes[] = {
    { kEscapeAscii, JisMode::Ascii },
    { "\x1B(J", JisMode::Ascii },
    { kEscapeJisx0208, JisMode::Jisx0208 },
    { "\x1B$@", JisMode::Jisx0208 },
    { kEscapeKatakana, JisMode::Katakana },
    { kEscapeJisx0212, JisMode::Jisx0212 },
};

// Length of the escape sequence at text[i] (and the mode it selects), 0 when none.
std::size_t matchEscape(std::string_view text, std::size_t i, JisMode& mode)
{
    for (const EscapeSequence& escape : kReadEscapes) {
        std::size_t length = std::strlen(escape.bytes);
        if (text.compare(i, length, escape.bytes) == 0) {
            mode = escape.mode;
            return length;
        }
    }
    return 0;
}

constexpr bool isJisByte(unsigned char byte)
{
    return byte >= 0x21 && byte <= 0x7E;
}

// One character in a two-byte mode, or "?" for a byte that cannot start one.
std::size_t readJisPair(
    const unsigned char* data, std::size_t size, std::size_t i, bool supplementary, std::string& out)
{
    if (i + 1 >= size || !isJisByte(data[i + 1])) {
        out.push_back(kReplacement);
        return 1;
    }
    if (supplementary)
        out.push_back(static_cast<char>(0x8F));
    out.push_back(static_cast<char>(data[i] | 0x80));
    out.push_back(static_cast<char>(data[i + 1] | 0x80));
    return 2;
}

// Graphic bytes in the current mode; controls and space pass through in every mode.
std::size_t readJisGraphic(
    const unsigned char* data, std::size_t size, std::size_t i, JisMode mode, std::string& out)
{
    unsigned char byte = data[i];
    switch (mode) {
    case JisMode::Ascii:
        out.push_back(static_cast<char>(byte));
        return 1;
    case JisMode::Katakana:
        if (byte >= 0x21 && byte <= 0x5F) {
            out.push_back(static_cast<char>(0x8E));
            out.push_back(static_cast<char>(byte | 0x80));
        } else {
            out.push_back(kReplacement);
        }
        return 1;
    case JisMode::Jisx0208:
        return readJisPair(data, size, i, false, out);
    case JisMode::Jisx0212:
        return readJisPair(data, size, i, true, out);
    }
    return 1;
}

class JisWriter {
public:
    explicit JisWriter(std::string& out)
        : out_(out)
    {
    }

    // The text always ends in ASCII mode, so that it can be appended to.
    void finish() { switchTo(JisMode::Ascii); }

    void put(JisMode mode, unsigned char byte)
    {
        switchTo(mode);
        out_.push_back(static_cast<char>(byte & 0x7F));
    }

private:
    void switchTo(JisMode mode)
    {
        if (mode == mode_)
            return;
        static constexpr const char* escapes[]
            = { kEscapeAscii, kEscapeJisx0208, kEscapeKatakana, kEscapeJisx0212 };
        out_ += escapes[static_cast<int>(mode)];
        mode_ = mode;
    }

    std::string& out_;
    JisMode mode_ = JisMode::Ascii;
};

void writeEucjpCharacterAsJis(JisWriter& writer, std::string_view euc, std::size_t i, std::size_t& consumed)
{
    const unsigned char* data = bytes(euc);
    unsigned char byte = data[i];
    std::size_t left = euc.size() - i;
    consumed = 1;
    if (byte < 0x80) {
        writer.put(JisMode::Ascii, byte);
    } else if (byte == 0x8E && left >= 2 && isHalfwidthKatakanaByte(data[i + 1])) {
        writer.put(JisMode::Katakana, data[i + 1]);
        consumed = 2;
    } else if (byte == 0x8F && left >= 3 && isEucjpByte(data[i + 1]) && isEucjpByte(data[i + 2])) {
        writer.put(JisMode::Jisx0212, data[i + 1]);
        writer.put(JisMode::Jisx0212, data[i + 2]);
        consumed = 3;
    } else if (isEucjpByte(byte) && left >= 2 && isEucjpByte(data[i + 1])) {
        writer.put(JisMode::Jisx0208, byte);
        writer.put(JisMode::Jisx0208, data[i + 1]);
        consumed = 2;
    } else {
        writer.put(JisMode::Ascii, kReplacement);
    }
}

} // namespace

std::string jisToEucjp(std::string_view text)
{
    const unsigned char* data = bytes(text);
    std::string out;
    out.reserve(text.size());
    JisMode mode = JisMode::Ascii;
    bool shifted = false; // between SO and SI, whatever the designated mode
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = data[i];
        if (std::size_t length = byte == 0x1B ? matchEscape(text, i, mode) : 0) {
            i += length;
        } else if (byte == kShiftOut || byte == kShiftIn) {
            shifted = byte == kShiftOut;
            ++i;
        } else if (byte >= 0x80) {
            out.push_back(kReplacement); // not a 7-bit text
            ++i;
        } else if (!isJisByte(byte)) {
            out.push_back(static_cast<char>(byte));
            ++i;
        } else {
            i += readJisGraphic(data, text.size(), i, shifted ? JisMode::Katakana : mode, out);
        }
    }
    return out;
}

std::string eucjpToJis(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    JisWriter writer(out);
    for (std::size_t i = 0, consumed = 0; i < text.size(); i += consumed)
        writeEucjpCharacterAsJis(writer, text, i, consumed);
    writer.finish();
    return out;
}

std::string sjisToJis(std::string_view text)
{
    return eucjpToJis(sjisToEucjp(text));
}
std::string jisToSjis(std::string_view text)
{
    return eucjpToSjis(jisToEucjp(text));
}
std::u16string jisToUtf16(std::string_view text)
{
    return eucjpToUtf16(jisToEucjp(text));
}
std::string utf16ToJis(std::u16string_view text)
{
    return eucjpToJis(utf16ToEucjp(text));
}

} // namespace velmora
