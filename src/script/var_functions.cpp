// The `var` function library: the dispatch on `system` and the string, encoding and hash
// functions.
#include "script/var_functions.h"

#include "base/number.h"
#include "script/var_function_args.h"
#include "storage/encoding.h"

#include <map>

namespace velmora {
namespace {

constexpr const char* kMsgSubstrNegative
    = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
constexpr const char* kMsgSubstrTooLong
    = "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
constexpr const char* kMsgNoTarget = "変換先文字コード(to)の指定がありません。";
constexpr const char* kMsgNoSource = "変換元(source)の指定がありません。";
constexpr const char* kMsgBadTarget = "変換先文字コード(to)の指定が不正です。";

// The detector looks at no more than this many bytes of a text to convert.
constexpr size_t kDetectLimit = 8192;
// `implode` trusts A.size only this far: a script-set size of two billion would otherwise
// build gigabytes of delimiters.
constexpr int32_t kImplodeLimit = 1 << 20;

// The message goes through engineText before it is logged against the block. The result variable
// is not written, so a failed function leaves `name` as it was.
void logError(CVelmora& velmora, const CScriptBlock& block, const char* message)
{
    velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(message).c_str());
}

const std::string& source(const CScriptBlock& block)
{
    return block.getParam("source");
}

void setText(CVelmora& velmora, const CScriptBlock& block, std::string_view text)
{
    velmora.getVariables().setString(resultName(block), text);
}

void setNumber(CVelmora& velmora, const CScriptBlock& block, int32_t value)
{
    velmora.getVariables().setInt(resultName(block), value);
}

void randomFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // One random draw is taken per call even when the range is empty. Without bounds the raw value
    // is cast to int32, so draws above INT32_MAX come out negative. With bounds, min 1, max 6 and
    // u 10 give 1 + (10 mod 6) = 5.
    uint32_t u = velmora.getModules().varLibrary->nextRandom();
    // With only one bound the other reads as 0, as an absent parameter does everywhere.
    if (!block.hasParam("min") && !block.hasParam("max"))
        setNumber(velmora, block, static_cast<int32_t>(u));
    else
        setNumber(
            velmora, block, randomInRange(u, atoi32(block.getParam("min")), atoi32(block.getParam("max"))));
}

void lengthFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // The count is in bytes, not characters. The clamp keeps a source longer than INT32_MAX from
    // wrapping to a negative number.
    size_t length = source(block).size();
    setNumber(velmora, block, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
}

void findFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // This is a byte offset, so with multibyte text it is not a character index; -1 means the
    // string was not found.
    setNumber(velmora, block, findBytes(source(block), block.getParam("string")));
}

void substrFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // Only SUBSTR_OK writes the result. On either error the message is logged and `name` is left
    // as it was.
    std::string out;
    switch (substrBytes(
        source(block), atoi32(block.getParam("position")), atoi32(block.getParam("length")), out)) {
    case SUBSTR_OK:
        setText(velmora, block, out);
        break;
    case SUBSTR_NEGATIVE:
        logError(velmora, block, kMsgSubstrNegative);
        break;
    case SUBSTR_TOO_LONG:
        logError(velmora, block, kMsgSubstrTooLong);
        break;
    }
}

void implodeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    if (!block.hasParam("source"))
        return;
    CVelmoraVariables& variables = velmora.getVariables();
    const std::string& array = source(block);
    // The "," default applies only when the parameter is absent; a delimiter given as "" joins the
    // elements with nothing between them.
    const std::string delimiter = block.hasParam("delimiter") ? block.getParam("delimiter") : ",";
    // A negative size runs the loop zero times and stores "". For example, A.size 3 with A.0 "a",
    // A.1 "b" and A.2 "c" gives "a,b,c".
    int32_t count = variables.getInt(array + ".size");
    if (count > kImplodeLimit) {
        velmora.logTag(
            LOG_ERROR, block, "%s.size %d is beyond %d elements", array.c_str(), count, kImplodeLimit);
        return;
    }
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += delimiter;
        text += variables.getString(array + "." + std::to_string(i));
    }
    setText(velmora, block, text);
}

void explodeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    if (!block.hasParam("source"))
        return;
    const std::string delimiter = block.hasParam("delimiter") ? block.getParam("delimiter") : ",";
    // A backslash escapes by default; an escape given as "" lets no character escape the
    // delimiter.
    const std::string escape = block.hasParam("escape") ? block.getParam("escape") : "\\";
    storeArray(velmora.getVariables(), resultName(block),
        explodeText(source(block), delimiter, escape, velmora.getEncoding()));
}

void convertEncodingFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // These return statements work because logError and this function both return void; each
    // missing parameter is reported and nothing is stored.
    if (!block.hasParam("to"))
        return logError(velmora, block, kMsgNoTarget);
    if (!block.hasParam("source"))
        return logError(velmora, block, kMsgNoSource);
    // A missing or unknown `from` reads as -1 and switches to detection over at most kDetectLimit
    // bytes. A bad `to` cannot be guessed, so it is an error.
    int from = varEncodingFromName(block.getParam("from"));
    if (from < 0)
        from = detectEncoding(source(block), kDetectLimit);
    int to = varEncodingFromName(block.getParam("to"));
    if (to < 0)
        return logError(velmora, block, kMsgBadTarget);
    setText(velmora, block, convertText(source(block), from, to));
}

void toUtf8Function(CVelmora& velmora, const CScriptBlock& block)
{
    // The source is taken as Shift_JIS whatever the game's encoding is; toSjisFunction takes its
    // source as UTF-8 in the same way.
    setText(velmora, block, sjisToUtf8(source(block)));
}

void toSjisFunction(CVelmora& velmora, const CScriptBlock& block)
{
    setText(velmora, block, utf8ToSjis(source(block)));
}

void characterReferenceFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // Unlike to_utf8, this uses the game's own encoding to step over the characters around each
    // reference.
    setText(velmora, block, characterReferencesToUtf8(source(block), velmora.getEncoding()));
}

void urlEncodeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    setText(velmora, block, urlEncode(source(block)));
}

void urlDecodeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    setText(velmora, block, urlDecode(source(block)));
}

void base64Function(CVelmora& velmora, const CScriptBlock& block)
{
    setText(velmora, block, base64Encode(source(block)));
}

void hmacFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // The result is "" when the key is shorter than 20 bytes, and no error is logged.
    setText(velmora, block, hmacSha1Base64(block.getParam("message"), block.getParam("key")));
}

const std::map<std::string_view, VarFunction>& textFunctions()
{
    // This is built once, on first use. The string_view keys point at literals, so they stay
    // valid, and a lookup by string_view needs no allocation.
    static const std::map<std::string_view, VarFunction> table = {
        { "random", randomFunction },
        { "length", lengthFunction },
        { "find", findFunction },
        { "substr", substrFunction },
        { "implode", implodeFunction },
        { "explode", explodeFunction },
        { "convert_encoding", convertEncodingFunction },
        { "to_utf8", toUtf8Function },
        { "to_sjis", toSjisFunction },
        { "character_reference_to_utf8", characterReferenceFunction },
        { "url_encode", urlEncodeFunction },
        { "url_decode", urlDecodeFunction },
        { "base64_encode", base64Function },
        { "hmac_sha1_base64", hmacFunction },
    };
    return table;
}

} // namespace

void storeArray(CVariables& variables, const std::string& name, const std::vector<std::string>& elements)
{
    // The size goes in first and is cast to int32. Keys past the new size that were set earlier
    // under the same name are not touched.
    variables.setInt(name + ".size", static_cast<int32_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        variables.setString(name + "." + std::to_string(i), elements[i]);
}

int varEncodingFromName(std::string_view name)
{
    return encodingFromName(name);
}

bool runVarFunction(CVelmora& velmora, const CScriptBlock& block, std::string_view system)
{
    // A subsystem's own answer comes first: that is how the queries of later subsystems
    // (sound, backlog, messages, the window) reach the script.
    if (const CVarLibrary::Query* query = velmora.getModules().varLibrary->findQuery(system)) {
        (*query)(velmora, block);
        return true;
    }
    // Text functions come before the engine table, so a name present in both would be handled
    // here.
    auto it = textFunctions().find(system);
    if (it != textFunctions().end()) {
        it->second(velmora, block);
        return true;
    }
    if (VarFunction function = findEngineVarFunction(system)) {
        function(velmora, block);
        return true;
    }
    // False means no table knows `system`, and nothing was run or written.
    return false;
}

} // namespace velmora
