// CDebugActor and CDebugActorFactory: the routes of the debug HTTP server.
#pragma once

#include "net/http_actor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CSurfaceManager;
class CVelmora;

// Lua as the server needs it; the Lua bridge supplies both steps. Each answers true on
// failure with the Lua error in text; callFunction otherwise leaves in text what the
// function handed to setHttpResponse.
struct CDebugLua {
    std::function<bool(const std::string& code, std::string& text)> doString;
    std::function<bool(const std::string& function, std::string& text)> callFunction;
};

// What the routes read, shared by every actor of one server.
struct CDebugServerContext {
    CVelmora* velmora = nullptr;
    std::string root; // the document folder, relative to the game folder ("" = the game folder)
    uint16_t port = 0; // the port requests must name in their Host
    // Addresses besides the loopback ones that a Host may name (a server bound elsewhere).
    std::vector<std::string> extraHosts;
    CSurfaceManager* surfaces = nullptr;
    std::function<uint64_t()> rendererMemory; // empty: the bytes of the surfaces listed
    std::function<void()> dumpFontCache; // empty: the glyph cache into "_font_cache/"
    CDebugLua lua;
    // Refuses a loose file whose real path leaves the document folder (symbolic links);
    // empty: no check (archives and tests without a file system).
    std::function<bool(const std::string& root, const std::string& name)> isInsideRoot;
};

class CDebugActor : public CHttpActor {
public:
    explicit CDebugActor(std::shared_ptr<const CDebugServerContext> context, CLimits limits = {});

    // The file route's name under the root for a request path, or false when the path
    // is refused (encoded or plain "..", absolute parts, aliases, control bytes).
    static bool documentName(const std::string& root, const std::string& path, std::string& name);
    static std::string percentDecode(const std::string& text, bool& ok);
    static std::string contentTypeOf(const std::string& name);
    // The body of GET /var: every name and value escaped as JSON strings.
    static std::string variablesJson(CVelmora& velmora);
    static std::string jsonEscape(const std::string& utf8);

protected:
    bool admitRequest() override;
    void getHandler(const std::string& path) override;
    void postHandler(const std::string& path, const std::string& body) override;

private:
    bool isLocalHost(const std::string& host) const;
    bool isLocalOrigin(const std::string& origin) const;
    void answerVariable(const std::string& rest);
    void answerTrace();
    void answerMemory();
    void answerFile(const std::string& path);
    void answerLua(const std::string& function, const std::string& body);
    void answerText(const std::string& body, const char* type);

    std::shared_ptr<const CDebugServerContext> context_;
};

class CDebugActorFactory : public CActorFactory {
public:
    explicit CDebugActorFactory(
        std::shared_ptr<const CDebugServerContext> context, CHttpActor::CLimits limits = {})
        : context_(std::move(context))
        , limits_(limits)
    {
    }
    std::unique_ptr<CActor> createActor() override;

private:
    std::shared_ptr<const CDebugServerContext> context_;
    CHttpActor::CLimits limits_;
};

} // namespace velmora
