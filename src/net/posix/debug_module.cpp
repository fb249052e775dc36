// CDebugModule: opens the link and starts the server on demand, polls both each frame.
#include "net/posix/debug_module.h"

#include "base/log.h"
#include "script/velmora.h"
#include "storage/file.h"

#include <climits>
#include <cstdlib>

namespace velmora {
namespace {

// How long shutdown waits for the debugger to take the last messages.
constexpr int kExitFlushMs = 1000;

// Links the interpreter to an external debugger and a debug HTTP server, both created on demand
// and driven by poll each frame. openLink opens the engine side of the shared-memory link and
// passes each non-empty reply through velmora_.defer to runDebuggerCommand, which runs it with the
// configured Lua runner and logs failures. send splits text to the link's capacity, and the
// destructor flushes and then sends EXIT. startServer copies the settings into a shared context
// for the actor factory, with isFileInsideRoot as that context's root check.
bool realPath(const std::string& osPath, std::string& real)
{
    char buffer[PATH_MAX];
    if (!::realpath(osPath.c_str(), buffer))
        return false;
    real = buffer;
    return true;
}

} // namespace

// Both paths must exist, because realpath fails otherwise, and links are followed before
// comparing. The root itself does not count as inside, and a sibling that shares a prefix is
// rejected: with root /data/game, /data/gamesave/x fails because index 10 of the file path holds
// 's', not '/'.
bool isFileInsideRoot(const std::string& root, const std::string& name)
{
    const int encoding = getFileNameEncoding();
    std::string realRoot;
    std::string realFile;
    if (!realPath(toOsPath(root, encoding), realRoot) || !realPath(toOsPath(name, encoding), realFile))
        return false;
    // With a root of "/", the check below would need a second slash after the prefix, so every
    // file is admitted outright.
    if (realRoot == "/")
        return true;
    return realFile.size() > realRoot.size() && realFile.starts_with(realRoot)
        && realFile[realRoot.size()] == '/';
}

CDebugModule::CDebugModule(CVelmora& velmora, CDebugModuleSettings settings)
    : velmora_(velmora)
    , settings_(std::move(settings))
{
}

CDebugModule::~CDebugModule()
{
    if (!link_ || !link_->isConnected())
        return;
    // The interpreter is being torn down: replies now are read, never acted on.
    link_->setReplyHandler(nullptr);
    link_->flush(kExitFlushMs);
    static const char kExit[] = "EXIT";
    link_->send(kExit, sizeof kExit);
}

void CDebugModule::openLink()
{
    // The link is made only once. A link that failed to connect stays in place, so later calls do
    // not retry and hasLink stays true.
    if (link_)
        return;
    link_ = std::make_unique<CProcessCommunication>(CProcessCommunication::ROLE_ENGINE, settings_.linkName);
    if (!link_->isConnected())
        logMessage(LOG_NOTE, "debugger link: %s", link_->getError().c_str());
    // The reply is a reference that is valid only during the callback, so the deferred lambda
    // captures a copy.
    link_->setReplyHandler([this](const std::string& reply) {
        if (!reply.empty())
            velmora_.defer([this, reply] { runDebuggerCommand(reply); });
    });
}

void CDebugModule::send(const std::string& text)
{
    if (!link_)
        return;
    // One byte of each message is kept for the zero appended below. With a capacity of 1,048,576,
    // a 2,000,000-byte text goes as pieces of 1,048,575 and 951,425 bytes, each plus its zero.
    const std::size_t piece = link_->getCapacity() > 1 ? link_->getCapacity() - 1 : 0;
    if (piece == 0)
        return;
    // A burst larger than the mapping goes as several messages rather than being lost.
    for (std::size_t at = 0; at < text.size() || at == 0; at += piece) {
        std::string message = text.substr(at, piece);
        message.push_back('\0');
        // A refused piece ends the burst and the remainder is dropped. An empty text still sends
        // one zero byte, because the at == 0 condition lets the loop run once.
        if (link_->send(message.data(), message.size()))
            return;
        if (text.empty())
            break;
    }
}

void CDebugModule::poll()
{
    if (link_)
        link_->poll();
    if (server_)
        server_->poll();
}

bool CDebugModule::startServer(uint16_t port, const std::string& root)
{
    if (server_ && server_->isActive())
        return false;
    auto context = std::make_shared<CDebugServerContext>();
    context->velmora = &velmora_;
    context->root = root;
    context->surfaces = settings_.surfaces;
    context->rendererMemory = settings_.rendererMemory;
    context->dumpFontCache = settings_.dumpFontCache;
    context->lua = settings_.lua;
    context->isInsideRoot = isFileInsideRoot;
    const std::string& address = settings_.serverAddress;
    if (!address.empty() && !CServerSocket::isLoopbackAddress(address)) {
        logMessage(
            LOG_ERROR, "debug server: listening on %s, reachable from other machines", address.c_str());
        // An IPv6 literal, recognized by its colon, is bracketed as a URL host needs.
        context->extraHosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    auto server = std::make_unique<CServerSocket>(
        std::make_unique<CDebugActorFactory>(context, settings_.requestLimits), settings_.serverLimits);
    context->port = port;
    // start returns true on failure. The failed server is still kept so that getServer exposes its
    // step and error.
    if (server->start(address, port)) {
        logMessage(LOG_ERROR, "debug server: cannot listen on port %u (step %d, error %d)", port,
            static_cast<int>(server->getStep()), server->getSystemError());
        server_ = std::move(server);
        return true;
    }
    context->port = server->getPort();
    server_ = std::move(server);
    return false;
}

void CDebugModule::runDebuggerCommand(const std::string& code)
{
    std::string error;
    // doString reports an error with true, so a false result means the command ran and nothing is
    // logged.
    if (!settings_.lua.doString)
        error = "Lua is not available.";
    else if (!settings_.lua.doString(code, error))
        return;
    velmora_.log(LOG_ERROR, "[Lua] %s", error.c_str());
}

CDebugModule& installDebugModule(CVelmora& velmora, CDebugModuleSettings settings)
{
    auto module = std::make_unique<CDebugModule>(velmora, std::move(settings));
    // The reference is taken before ownership moves into the interpreter's modules.
    CDebugModule& installed = *module;
    velmora.getModules().debug = std::move(module);
    return installed;
}

CDebugModule& installDebugModule(CVelmora& velmora, const std::string& serverAddress)
{
    CDebugModuleSettings settings;
    if (!serverAddress.empty())
        settings.serverAddress = serverAddress;
    return installDebugModule(velmora, std::move(settings));
}

} // namespace velmora
