// CDebugModule: the debugger link and the debug HTTP server as the interpreter's debug module.
#pragma once

#include "net/debug_actor.h"
#include "net/posix/process_communication.h"
#include "net/posix/server_socket.h"
#include "script/velmora_modules.h"

#include <memory>
#include <string>

namespace velmora {

class CVelmora;

struct CDebugModuleSettings {
    // The names of the link's shared objects (the debugger tool takes the same).
    std::string linkName = CProcessCommunication::kDefaultName;
    // ini.DebugServerAddress: where the server listens; anything but loopback is logged.
    std::string serverAddress = "127.0.0.1";
    CServerSocket::CLimits serverLimits;
    CHttpActor::CLimits requestLimits;
    // Read by the routes (root and port are set when the server starts).
    CSurfaceManager* surfaces = nullptr;
    std::function<uint64_t()> rendererMemory;
    std::function<void()> dumpFontCache;
    CDebugLua lua;
};

class CDebugModule : public IDebugModule {
public:
    CDebugModule(CVelmora& velmora, CDebugModuleSettings settings);
    // Sends what is still queued and then "EXIT" to the debugger.
    ~CDebugModule() override;

    bool hasLink() override { return link_ != nullptr; }
    // The text goes out with its terminating zero byte, split when the mapping is smaller.
    void send(const std::string& text) override;
    void poll() override;
    // The `debug` tag: mode 2 opens the link once; a server port starts the server serving
    // root (error flag: true when it did not start).
    void openLink() override;
    bool startServer(uint16_t port, const std::string& root) override;

    // Where the session wires Lua and the surface manager in after installing the module;
    // a server reads them when it starts.
    CDebugModuleSettings& getSettings() { return settings_; }
    CServerSocket* getServer() { return server_.get(); }

private:
    void runDebuggerCommand(const std::string& code);

    CVelmora& velmora_;
    CDebugModuleSettings settings_;
    std::unique_ptr<CProcessCommunication> link_;
    std::unique_ptr<CServerSocket> server_;
};

// Makes the interpreter's debug module the real one; the `debug` tag reaches it through
// the returned reference (or the interpreter's modules).
CDebugModule& installDebugModule(CVelmora& velmora, CDebugModuleSettings settings = {});
// The same with the defaults and the server address of ini.DebugServerAddress.
CDebugModule& installDebugModule(CVelmora& velmora, const std::string& serverAddress);

// A loose file's real path (symbolic links followed) lies inside the real root folder.
bool isFileInsideRoot(const std::string& root, const std::string& name);

} // namespace velmora
