// Reader of compiled scripts: "ASB", a version byte, a zero, then block and label records.
#include "script/compiled_script.h"

#include <cstring>

namespace velmora {
namespace {

enum RECORD_KIND : int32_t { RECORD_BLOCK = 0, RECORD_LABEL = 1 };
constexpr std::size_t kHeaderSize = 5;

// Little-endian reads bounded by the data: a read that would pass the end fails and
// leaves everything as it was, so a damaged count or length can never reach memory
// outside the file or size an allocation.
class CRecordReader {
public:
    explicit CRecordReader(std::string_view data)
        : data_(data)
        , pos_(kHeaderSize)
    {
    }

    bool readInt(int32_t& value)
    {
        if (data_.size() - pos_ < 4)
            return false;
        uint32_t raw = 0;
        for (int i = 3; i >= 0; --i)
            raw = (raw << 8) | static_cast<unsigned char>(data_[pos_ + i]);
        value = static_cast<int32_t>(raw);
        pos_ += 4;
        return true;
    }

    // int32 length L, then L + 1 bytes ending in NUL; the text is taken up to its first NUL.
    bool readText(std::string& text)
    {
        int32_t length = 0;
        if (!readInt(length) || length < 0)
            return false;
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        if (data_.size() - pos_ < size)
            return false;
        const char* begin = data_.data() + pos_;
        text.assign(begin, strnlen(begin, size));
        pos_ += size;
        return true;
    }

    std::size_t position() const { return pos_; }

private:
    std::string_view data_;
    std::size_t pos_;
};

bool readBlock(CRecordReader& reader, std::string name, CScriptBlockList& blocks)
{
    int32_t line = 0, paramCount = 0;
    if (!reader.readInt(line) || !reader.readInt(paramCount) || paramCount < 0)
        return false;
    CScriptBlock::Params params;
    for (int32_t i = 0; i < paramCount; ++i) {
        std::string key, value;
        if (!reader.readText(key) || !reader.readText(value))
            return false;
        params.insert_or_assign(std::move(key), std::move(value));
    }
    blocks.emplace_back(std::move(name), std::move(params), line);
    return true;
}

bool readRecord(CRecordReader& reader, CParsedScript& out)
{
    int32_t kind = 0;
    std::string text;
    if (!reader.readInt(kind) || !reader.readText(text))
        return false;
    if (kind == RECORD_BLOCK)
        return readBlock(reader, std::move(text), out.blocks);
    if (kind == RECORD_LABEL)
        out.labels[std::move(text)] = static_cast<int32_t>(out.blocks.size());
    return true; // unknown kinds are skipped after their text
}

} // namespace

bool isCompiledScript(std::string_view data)
{
    return data.size() >= kHeaderSize && data.substr(0, 3) == "ASB" && data[4] == '\0';
}

bool readCompiledScript(std::string_view data, CParsedScript& out)
{
    if (!isCompiledScript(data)) {
        out.messages.push_back(": not a compiled script");
        return true;
    }
    CRecordReader reader(data);
    int32_t count = 0;
    if (!reader.readInt(count)) {
        out.messages.push_back(": compiled script without a record count");
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t start = reader.position();
        if (!readRecord(reader, out)) {
            out.messages.push_back(": compiled script damaged: record " + std::to_string(i + 1) + " of "
                + std::to_string(count) + " at byte " + std::to_string(start) + " runs past the end; "
                + std::to_string(out.blocks.size()) + " blocks kept");
            return true;
        }
    }
    return false;
}

} // namespace velmora
