// CDebugActor: variables, script position, surface memory, glyph-cache dump, document
// files and Lua, for requests from this machine only.
#include "net/debug_actor.h"

#include "render/font_cache_file.h"
#include "render/surface_manager.h"
#include "script/velmora.h"
#include "storage/pack_file.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace velmora {
namespace {

// Serves the debug HTTP routes on top of CHttpActor. admitRequest first checks that Host, and any
// Origin, name a loopback or listed address with the server's port; then getHandler and
// postHandler split the path and pick a route. GET /var, /trace and /memory_layer report script
// variables, the script position with its call stack, and surface memory as text or JSON through
// answerText. GET /font_cache writes the glyph cache, any other GET serves a document file under
// the root, and POST /lua runs Lua. Every answer here is sent without keep-alive, so each
// connection carries one request. All actors of one server read the same const CDebugServerContext
// through a shared pointer.
const char* const kForbidden = "403 Forbidden";
const char* const kNotFound = "404 Not Found";
const char* const kPlainText = "text/plain; charset=utf-8";

// Splits on '/' after dropping one leading slash and keeps empty parts, so it yields at least one
// part: "/var/a" gives {"var", "a"}, "/" gives {""}, and "/a//b/" gives {"a", "", "b", ""};
// parts[0] can always be read.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = path.starts_with("/") ? 1 : 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        // When slash is npos, slash - start wraps to a huge count and substr takes the rest of the
        // path.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Lower-cases only A to Z and leaves every other byte, including UTF-8, unchanged, so host names
// compare the same in any locale.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The value of one hex digit in either case, or -1; for example 'B' becomes 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f'; only those letters and 'a' to 'f'
    // themselves end up in that range.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One UTF-8 sequence at text[at]: the code point and its length, or -1 when malformed.
int32_t decodeUtf8(const std::string& text, std::size_t at, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte gives the number of continuation bytes: C2-DF one, E0-EF two, F0-F4 three.
    // Anything below C2 (ASCII, stray continuation bytes, the overlong C0 and C1) or above F4
    // counts as malformed.
    int count = lead < 0xC2 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 0;
    // The last continuation byte sits at at + count, which must be a valid index, so a sequence
    // cut short by the end of the text is malformed.
    if (count == 0 || at + count >= text.size())
        return -1;
    // Keeps the payload bits of the lead byte: 5 for a two-byte lead, 4 for three, 3 for four.
    int32_t code = lead & (0x3F >> count);
    for (int i = 1; i <= count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return -1;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static const int32_t kSmallest[] = { 0, 0x80, 0x800, 0x10000 };
    // Rejects overlong forms (E0 80 80 would decode to 0, below 0x800), values past U+10FFFF and
    // UTF-16 surrogate halves.
    if (code < kSmallest[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    // length is written only on success; callers keep their own default for the malformed case.
    length = static_cast<std::size_t>(count) + 1;
    return code;
}

void appendUnicodeEscape(std::string& out, int32_t unit)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
    out += text;
}

// Rejoins parts from index first with '/', so {"var", "a", "b"} from 1 gives "a/b"; a first index
// at or past the end gives "".
std::string joinFrom(const std::vector<std::string>& parts, std::size_t first)
{
    std::string joined;
    for (std::size_t i = first; i < parts.size(); ++i)
        joined += (i > first ? "/" : "") + parts[i];
    return joined;
}

} // namespace

CDebugActor::CDebugActor(std::shared_ptr<const CDebugServerContext> context, CLimits limits)
    : CHttpActor(limits)
    , context_(std::move(context))
{
}

std::unique_ptr<CActor> CDebugActorFactory::createActor()
{
    // Each connection gets its own actor, and all of them share one context and the same limits.
    return std::make_unique<CDebugActor>(context_, limits_);
}

// ---- who may ask ----

// A web page the player opens can make the browser send requests here, and a DNS name
// rebound to 127.0.0.1 reaches the port as well; both show in Host or Origin.
bool CDebugActor::admitRequest()
{
    const std::string* host = findHeader("host");
    const std::string* origin = findHeader("origin");
    // Host must be present and local. A request without Origin passes on Host alone, but an Origin
    // that is present must be local too.
    if (host && isLocalHost(*host) && (!origin || isLocalOrigin(*origin)))
        return true;
    // The refusal is sent without keep-alive, which closes the connection, and the false return
    // stops parse before any body is read or any route runs.
    sendResponse(kForbidden, kForbidden, false);
    return false;
}

bool CDebugActor::isLocalHost(const std::string& host) const
{
    // Host must end in exactly this port: with port 8080, "LocalHost:8080" passes, but "localhost"
    // alone and "localhost:80" do not.
    const std::string port = ":" + std::to_string(context_->port);
    std::string lower = lowerAscii(host);
    if (!lower.ends_with(port))
        return false;
    // What remains is the bare host, compared with the loopback names and then with extraHosts
    // exactly as stored, so an entry with upper-case letters never matches.
    lower.resize(lower.size() - port.size());
    if (lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]")
        return true;
    return std::find(context_->extraHosts.begin(), context_->extraHosts.end(), lower)
        != context_->extraHosts.end();
}

bool CDebugActor::isLocalOrigin(const std::string& origin) const
{
    const std::string lower = lowerAscii(origin);
    return lower.starts_with("http://") && isLocalHost(lower.substr(7));
}

// ---- routes ----

void CDebugActor::getHandler(const std::string& path)
{
    // "/var/a/b" gives {"var", "a", "b"}, and the variable route rejoins everything after "var" as
    // "a/b".
    const std::vector<std::string> parts = splitPath(path);
    const std::string& first = parts[0];
    // The variable and trace routes need an interpreter; without one these paths fall through to
    // the file route.
    if (first == "var" && context_->velmora)
        answerVariable(joinFrom(parts, 1));
    else if (first == "trace" && parts.size() == 1 && context_->velmora)
        answerTrace();
    else if (first == "memory_layer" && parts.size() == 1)
        answerMemory();
    else if (first == "font_cache" && parts.size() == 1) {
        // A configured dumper replaces the default, which writes the glyph cache into
        // "_font_cache/"; either way the answer is an empty 200.
        if (context_->dumpFontCache)
            context_->dumpFontCache();
        else
            velmora::dumpFontCache("_font_cache/");
        sendOk("", false);
    } else
        answerFile(path);
}

void CDebugActor::postHandler(const std::string& path, const std::string& body)
{
    const std::vector<std::string> parts = splitPath(path);
    // Only the part right after "lua" names the function, so "/lua/f/g" still calls f. Any other
    // POST gets an empty 200 without running anything.
    if (parts[0] == "lua")
        answerLua(parts.size() > 1 ? parts[1] : std::string(), body);
    else
        sendOk("", false);
}

void CDebugActor::answerText(const std::string& body, const char* type)
{
    // Values come from scripts, players and HTTP replies: never let a browser take them
    // for a page of this origin, which may run Lua.
    sendResponse("200 OK", body.data(), body.size(), false,
        { { "Content-Type", type }, { "X-Content-Type-Options", "nosniff" } });
}

void CDebugActor::answerVariable(const std::string& rest)
{
    CVelmora& velmora = *context_->velmora;
    // An empty rest ("/var" or "/var/") answers with every variable as JSON.
    if (rest.empty()) {
        answerText(variablesJson(velmora), "application/json; charset=utf-8");
        return;
    }
    bool ok = true;
    // The name is percent-decoded, so "/var/a%20b" reads variable "a b". A bad escape such as
    // "%zz" is answered "undefined", like a missing name.
    const std::string name = percentDecode(rest, ok);
    const CVariant* value = ok ? velmora.getVariables().find(name) : nullptr;
    answerText(value ? value->toString() : std::string("undefined"), "text/plain");
}

void CDebugActor::answerTrace()
{
    CVelmora& velmora = *context_->velmora;
    // The index already points past the block that runs (or that a call left from).
    const auto line = [&velmora](const CVelmora::CCaret& caret) {
        const CScriptBlockList* blocks = velmora.getScriptCache().getBlocks(caret.file);
        int32_t number = caret.current.getLine();
        // With index 3 the line of block 2 is reported. An index of 0 or one past the block list,
        // or a file without cached blocks, falls back to the caret's own current line.
        if (blocks && caret.index >= 1 && static_cast<std::size_t>(caret.index) <= blocks->size())
            number = (*blocks)[static_cast<std::size_t>(caret.index) - 1].getLine();
        return caret.file + "(" + std::to_string(number) + "): \n";
    };
    // The current position comes first, then the call stack from its last entry back to its first.
    std::string body = line(velmora.getCaret());
    const std::vector<CVelmora::CCaret>& stack = velmora.getCallStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        body += line(*it);
    // The text is converted with toUtf8 before sending, to match the declared charset.
    answerText(velmora.toUtf8(body), kPlainText);
}

void CDebugActor::answerMemory()
{
    std::string body;
    // counted keeps a surface that sits in both maps from adding its bytes to listed twice.
    std::set<const ISurface*> counted;
    uint64_t listed = 0;
    // Writes one line per map: name,bytes pairs, then the map's total, with a null surface listed
    // as 0. A 100-byte surface that is both bound and cached adds 100 to each line's total but
    // only 100 to listed.
    const auto list = [&](const CSurfaceManager::SurfaceMap& surfaces) {
        uint64_t total = 0;
        for (const auto& [name, surface] : surfaces) {
            const uint64_t bytes = surface ? surface->getByteSize() : 0;
            body += name + "," + std::to_string(bytes) + ",";
            total += bytes;
            if (surface && counted.insert(surface.get()).second)
                listed += bytes;
        }
        body += std::to_string(total) + "\n";
    };
    CSurfaceManager* surfaces = context_->surfaces;
    // Without a surface manager, both lines hold only a total of 0.
    list(surfaces ? surfaces->getBoundMap() : CSurfaceManager::SurfaceMap {});
    list(surfaces ? surfaces->getCacheMap() : CSurfaceManager::SurfaceMap {});
    // The last line is the renderer's own figure when that callback is set; otherwise it is the
    // deduplicated sum of the listed surfaces.
    body += std::to_string(context_->rendererMemory ? context_->rendererMemory() : listed) + "\n";
    answerText(context_->velmora ? context_->velmora->toUtf8(body) : body, kPlainText);
}

void CDebugActor::answerFile(const std::string& path)
{
    std::string name;
    // documentName refuses traversal and odd characters before anything touches the file system.
    if (!documentName(context_->root, path, name)) {
        sendResponse(kForbidden, kForbidden, false);
        return;
    }
    CVelmoraPackFile file;
    // A true return from open is treated as failure and answered with 404.
    if (file.open(name)) {
        sendResponse(kNotFound, kNotFound, false);
        return;
    }
    // Only loose files, which have no archive name, get the real-path check, and only when a
    // checker is configured.
    if (file.getArchiveName().empty() && context_->isInsideRoot
        && !context_->isInsideRoot(context_->root, name)) {
        sendResponse(kForbidden, kForbidden, false);
        return;
    }
    // An empty file skips reading and is sent as an empty 200; a non-empty file whose read yields
    // nothing is answered with 404.
    CMemoryPtr bytes = file.size() > 0 ? file.readRemaining() : nullptr;
    if (file.size() > 0 && !bytes) {
        sendResponse(kNotFound, kNotFound, false);
        return;
    }
    const char* data = bytes ? reinterpret_cast<const char*>(bytes->data()) : "";
    sendResponse(
        "200 OK", data, bytes ? bytes->size() : 0, false, { { "Content-Type", contentTypeOf(name) } });
}

void CDebugActor::answerLua(const std::string& function, const std::string& body)
{
    // An empty body is answered with a 200 message rather than an error status.
    if (body.empty()) {
        sendOk("Invalid POST body.", false);
        return;
    }
    const CDebugLua& lua = context_->lua;
    std::string text;
    if (!lua.doString || !lua.callFunction)
        text = "Lua is not available.";
    else if (!lua.doString(body, text)) {
        text.clear();
        lua.callFunction(function, text);
    }
    // Whatever text holds, error or result, goes back as a 200 with buildResponse's default
    // text/html type.
    sendOk(text, false);
}

// ---- helpers ----

std::string CDebugActor::percentDecode(const std::string& text, bool& ok)
{
    // Only %XX escapes are decoded, and '+' stays '+'. Any '%' without two hex digits after it
    // fails the whole text: "a%2Fb" gives "a/b", while "a%2" and "%g1" set ok to false and return
    // "".
    std::string out;
    ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // i + 2 < size ensures both digit positions exist; for "%41" (size 3), i = 0 passes and
        // gives 'A'.
        int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            ok = false;
            return {};
        }
        // Decoded bytes can be anything, including '/', NUL or ".." pieces, so callers check the
        // result after decoding.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool CDebugActor::documentName(const std::string& root, const std::string& path, std::string& name)
{
    bool ok = true;
    // The query is cut off before decoding, so an encoded "%3F" stays part of the name.
    std::string decoded = percentDecode(path.substr(0, path.find('?')), ok);
    if (!ok)
        return false;
    // An empty path, or one ending in '/', serves that folder's index.html: "/docs/" becomes
    // "/docs/index.html".
    if (decoded.empty() || decoded.back() == '/')
        decoded += "index.html";
    std::string relative;
    for (const std::string& part : splitPath(decoded)) {
        // '\' separates folders in engine names, and ':' at the front names an alias.
        if (part == ".." || part.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
            return false;
        // Control bytes that came from escapes are refused here, because the request-line check
        // only saw the encoded form.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f)
                return false;
        // Empty parts from doubled slashes and "." parts are dropped, so "/a//./b" becomes "a/b".
        if (part.empty() || part == ".")
            continue;
        relative += (relative.empty() ? "" : "/") + part;
    }
    // A path made only of dropped parts, such as "/./.", names nothing and is refused.
    if (relative.empty())
        return false;
    std::string base = root;
    // Trailing separators of the root are dropped: root "html/" with path "/a.css" gives
    // "html/a.css", and an empty root leaves the relative name as it is.
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    name = base.empty() ? relative : base + "/" + relative;
    return true;
}

std::string CDebugActor::contentTypeOf(const std::string& name)
{
    // A dot counts only in the last path part, so "v1.2/readme" has no extension and is served as
    // text/html, like any unknown extension.
    std::size_t slash = name.find_last_of("/\\");
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "text/html";
    // Case is ignored, so "LOGO.PNG" is image/png.
    const std::string extension = lowerAscii(name.substr(dot + 1));
    if (extension == "css")
        return "text/css";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "png")
        return "image/png";
    return "text/html";
}

std::string CDebugActor::jsonEscape(const std::string& utf8)
{
    std::string out;
    // Advances by one byte for ASCII, by the decoded length for a valid sequence, and by one byte
    // for a malformed one.
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\')
                out += { '\\', static_cast<char>(c) };
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&')
                appendUnicodeEscape(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Everything beyond ASCII goes out as \u escapes: the answer stays valid whatever
        // bytes a variable holds, and a malformed sequence becomes U+FFFD.
        std::size_t length = 1;
        int32_t code = decodeUtf8(utf8, i, length);
        if (code < 0)
            code = 0xFFFD;
        if (code >= 0x10000) {
            appendUnicodeEscape(out, 0xD800 + ((code - 0x10000) >> 10));
            appendUnicodeEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else
            appendUnicodeEscape(out, code);
        i += length;
    }
    return out;
}

std::string CDebugActor::variablesJson(CVelmora& velmora)
{
    // Names are sorted so the listing has a stable order whatever order the table keeps them in.
    const CVariables::Table& table = velmora.getVariables().table();
    std::vector<const std::string*> names;
    names.reserve(table.size());
    for (const auto& entry : table)
        names.push_back(&entry.first);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string body = "{";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each value is looked up again by name and turned into text with toString; names and
        // values both go through toUtf8 and then jsonEscape.
        const std::string& value = table.find(*names[i])->second.toString();
        body += i ? "," : "";
        body += "\n\t\"" + jsonEscape(velmora.toUtf8(*names[i])) + "\": \""
            + jsonEscape(velmora.toUtf8(value)) + "\"";
    }
    // Two variables give "{\n\t\"a\": \"1\",\n\t\"b\": \"x\"\n}\n", and an empty table gives
    // "{\n}\n".
    return body + "\n}\n";
}

} // namespace velmora
