// CScriptBlock: the tag record that the parser produces and every tag handler receives.
#pragma once

#include "script/script_params.h"
#include "storage/serializer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// Parameters are saved exactly as the ordered map they once were: count, then key and value.
namespace serializer_detail {
template <> struct IsMap<CScriptParams> : std::true_type {
};
} // namespace serializer_detail

// A read-only string shared by reference count: the source name a block carries, empty for
// the blocks of script files, so a copy costs one pointer.
class CSharedName {
public:
    CSharedName() = default;
    explicit CSharedName(std::string text)
        : name_(text.empty() ? nullptr : new Name { { 1 }, std::move(text) })
    {
    }
    CSharedName(const CSharedName& other) noexcept
        : name_(other.name_)
    {
        if (name_)
            name_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CSharedName(CSharedName&& other) noexcept
        : name_(std::exchange(other.name_, nullptr))
    {
    }
    CSharedName& operator=(CSharedName other) noexcept
    {
        std::swap(name_, other.name_);
        return *this;
    }
    ~CSharedName()
    {
        if (name_ && name_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete name_;
    }
    const std::string& get() const
    {
        static const std::string empty;
        return name_ ? name_->text : empty;
    }

private:
    struct Name {
        std::atomic<uint32_t> refs;
        std::string text;
    };
    Name* name_ = nullptr;
};

class CScriptBlock : public ISerializable {
public:
    // Ordered by byte value of the key; positional arguments live under "0", "1", ...
    using Params = CScriptParams;

    CScriptBlock() = default;
    CScriptBlock(std::string name, Params params, int32_t line, std::string file = {})
        : name_(std::move(name))
        , params_(std::move(params))
        , line_(line)
        , file_(std::move(file))
    {
    }

    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool hasParam(std::string_view key) const { return params_.find(key) != params_.end(); }
    // "" when absent.
    const std::string& getParam(std::string_view key) const;
    // A flag parameter is on unless it is exactly "0"; the name says what an absent one means.
    bool getFlagOrOff(std::string_view key) const { return hasParam(key) && getParam(key) != "0"; }
    bool getFlagOrOn(std::string_view key) const { return getParam(key) != "0"; }
    void setParam(std::string_view key, std::string value);
    void removeParam(std::string_view key);
    const Params& getParams() const { return params_; }
    Params& params() { return params_; }

    // 1-based source line; 0 for blocks the preprocessor makes; negative from Lua.
    int32_t getLine() const { return line_; }
    void setLine(int32_t line) { line_ = line; }
    // Empty for script files; the Lua chunk's source name for blocks issued from Lua.
    const std::string& getFile() const { return file_.get(); }
    void setFile(std::string file) { file_ = CSharedName(std::move(file)); }

    // [name key="value" ...] for log lines; values are not escaped.
    std::string toString() const;
    // name,key,value,... with every ',' inside a value preceded by the escape character.
    // Multibyte characters of the encoding are copied whole, as explode reads them back.
    std::string toListString(char escape = '\\', int32_t encoding = 0) const;

    // Save form: key 2 line, key 3 name, key 4 parameter count then keys and values.
    // Reading an old record whose kind (key 1) is 0 turns it into a print block.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    bool operator==(const CScriptBlock& other) const
    {
        return name_ == other.name_ && params_ == other.params_ && getFile() == other.getFile()
            && line_ == other.line_;
    }

private:
    std::string name_;
    Params params_;
    int32_t line_ = 0;
    CSharedName file_;
};

// The blocks of one script file, in order, and its labels (name -> index of the next block).
using CScriptBlockList = std::vector<CScriptBlock>;
using CLabelTable = std::unordered_map<std::string, int32_t>;

// Internal names begin with a vertical tab so that no script can write them.
inline constexpr std::string_view kGotoTag = "\vgoto";
inline constexpr std::string_view kIndexParam = "\vindex";

} // namespace velmora
