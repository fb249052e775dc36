// CVelmoraHttp: the interpreter's HTTP module: the `httpget` / `httppost` request that
// runs while the status is Http, and the save synchronisation.
#pragma once

#include "net/http_client_socket.h"
#include "net/save_sync.h"
#include "script/script_block.h"
#include "script/velmora_modules.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class CVelmora;

class CVelmoraHttp : public IHttpModule {
public:
    // Answers the local IPv4 address ("" when there is none); the default asks the system.
    using Ipv4Probe = std::function<std::string()>;

    explicit CVelmoraHttp(CVelmora& velmora, Ipv4Probe probe = {});
    ~CVelmoraHttp() override;

    // Time-outs, trusted certificates: applied to every later request.
    void setOptions(CHttpSocket::COptions options);
    const CHttpSocket::COptions& getOptions() const { return options_; }

    // True when a request is already running (the new one is ignored).
    bool startRequest(const CScriptBlock& block);
    // Advances the running request; once per frame while the status is Http.
    void update();
    void cancel() override;
    bool isRunning() const { return request_ != nullptr; }
    // The interpreter polls this once per frame in the Http status: it advances the request.
    bool isFinished() override;

    // Error text in the game's encoding; "" on success. Blocks the frame while it runs.
    std::string synchronizeSaveFile(const std::string& file, const std::string& server,
        const std::string& appname, const std::string& id, const std::string& pass) override;

    bool isIpv4Unavailable() const { return ipv4Unavailable_; }
    // A dotted IPv4 literal as its NAT64 form when IPv4 is unavailable; loopback
    // addresses and names pass unchanged.
    std::string mapHost(const std::string& host) const;

private:
    void finish(int32_t code, const std::string& text);
    void finishFailure(int32_t code, const char* message);
    void buildPost(const CScriptBlock& block, std::string& body);

    CVelmora& velmora_;
    bool ipv4Unavailable_ = false;
    CHttpSocket::COptions options_;
    std::unique_ptr<CHttpSocket> request_;
    CScriptBlock block_;
};

// Installs the HTTP module into the interpreter and registers `httpget` and `httppost`.
CVelmoraHttp& installHttpModule(CVelmora& velmora);

} // namespace velmora
