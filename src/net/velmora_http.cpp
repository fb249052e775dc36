// CVelmoraHttp: the interpreter's HTTP module: the `httpget` / `httppost` request that
// runs while the status is Http, and the save synchronisation.
#include "net/velmora_http.h"

#include "net/http_messages.h"
#include "net/mime_multipart.h"
#include "script/velmora.h"
#include "storage/file.h"
#include "storage/file_name.h"

#include <cstdio>
#include <vector>

namespace velmora {

namespace {

// Four decimal bytes a.b.c.d, or false.
bool parseIpv4(const std::string& host, unsigned char bytes[4])
{
    int part = 0;
    int value = -1;
    for (char c : host) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255)
                return false;
        } else if (c == '.' && value >= 0 && part < 3) {
            bytes[part++] = static_cast<unsigned char>(value);
            value = -1;
        } else {
            return false;
        }
    }
    // Exactly three dots and a final number are needed, so "1.2.3" and "1.2.3.4." fail.
    if (part != 3 || value < 0)
        return false;
    bytes[3] = static_cast<unsigned char>(value);
    return true;
}

// "key" with 0 gives "key0", the numbered parameter names read from script blocks.
std::string numbered(const char* key, int n)
{
    return key + std::to_string(n);
}

std::string fileNameOnly(const std::string& path)
{
    std::string name = path;
    for (char& c : name)
        if (c == '/')
            c = '\\';
    std::vector<std::string> parts = splitPath(name, getFileNameEncoding());
    return parts.empty() ? name : parts.back();
}

} // namespace

CVelmoraHttp::CVelmoraHttp(CVelmora& velmora, Ipv4Probe probe)
    : velmora_(velmora)
{
    // An injected probe replaces the system query. A missing address or a link-local 169.254.x.x
    // one counts as no usable IPv4, which switches on the mapping in mapHost.
    std::string address = probe ? probe() : probeLocalIpv4Address();
    ipv4Unavailable_ = address.empty() || address.compare(0, 8, "169.254.") == 0;
    // The mapper is installed in options_, which every request copies.
    options_.mapHost = [this](const std::string& host) { return mapHost(host); };
}

CVelmoraHttp::~CVelmoraHttp() = default;

void CVelmoraHttp::setOptions(CHttpSocket::COptions options)
{
    options_ = std::move(options);
    // Reinstalled after the replacement, so options supplied by the caller never drop the mapping.
    options_.mapHost = [this](const std::string& host) { return mapHost(host); };
}

std::string CVelmoraHttp::mapHost(const std::string& host) const
{
    unsigned char bytes[4];
    // Loopback never leaves the machine, so it needs no translator.
    if (!ipv4Unavailable_ || !parseIpv4(host, bytes) || bytes[0] == 127)
        return host;
    char text[48];
    std::snprintf(text, sizeof text, "64:ff9b::%02x%02x:%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool CVelmoraHttp::startRequest(const CScriptBlock& block)
{
    // While a request runs, the new block is not stored, so its event block never runs.
    if (request_)
        return true;
    block_ = block;
    request_ = std::make_unique<CHttpSocket>();
    request_->setOptions(options_);
    // Headers are read as header_key0/header_value0, header_key1/header_value1 and so on, stopping
    // at the first index that lacks either half.
    for (int n = 0; block.hasParam(numbered("header_key", n)) && block.hasParam(numbered("header_value", n));
         ++n) {
        // A rejected header ends the request at once with code -1, and the event block runs from
        // inside this call.
        if (request_->setHeader(
                block.getParam(numbered("header_key", n)), block.getParam(numbered("header_value", n)))) {
            velmora_.logTag(LOG_ERROR, block, "%s", velmora_.engineText(kMsgHttpLineBreak).c_str());
            finishFailure(-1, kMsgHttpBadUrl);
            return false;
        }
    }
    if (block.hasParam("filename"))
        request_->setResponseFile(block.getParam("filename"));
    CUrl url(block.getParam("url"));
    // The line break is only logged here; whether the URL is refused is up to requestGet or
    // requestPost, whose failure finishes with -1 below.
    if (hasLineBreak(url.getText()))
        velmora_.logTag(LOG_ERROR, block, "%s", velmora_.engineText(kMsgHttpLineBreak).c_str());
    bool failed;
    if (block.getName() == "httppost") {
        std::string body;
        buildPost(block, body);
        failed = request_->requestPost(url, std::move(body));
    } else {
        failed = request_->requestGet(url);
    }
    if (failed)
        finishFailure(-1, kMsgHttpBadUrl);
    // Also false when the request failed to start; in that case the event block has already run.
    return false;
}

// The form body, url-encoded or multipart when a file is sent; sets the Content-Type.
void CVelmoraHttp::buildPost(const CScriptBlock& block, std::string& body)
{
    std::string form;
    CMimeMultiPart multipart;
    // Both bodies are built in one pass, and a single file among the pairs switches the whole post
    // to multipart.
    bool hasFile = false;
    // Pairs end at the first missing keyN. A key with neither valueN nor fileN is logged and
    // skipped, as is a file that cannot be opened.
    for (int n = 0; block.hasParam(numbered("key", n)); ++n) {
        const std::string& key = block.getParam(numbered("key", n));
        std::string valueKey = numbered("value", n);
        std::string fileKey = numbered("file", n);
        if (block.hasParam(valueKey)) {
            // Taken as given: scripts percent-encode with url_encode where they need it.
            const std::string& value = block.getParam(valueKey);
            form += (form.empty() ? "" : "&") + key + "=" + value;
            multipart.addField(key, value);
        } else if (block.hasParam(fileKey)) {
            CFile file;
            CMemoryPtr bytes;
            if (file.open(block.getParam(fileKey))) {
                velmora_.logTag(
                    LOG_ERROR, block, velmora_.engineText(kMsgHttpFileMissing).c_str(), fileKey.c_str());
                continue;
            }
            bytes = file.readRemaining();
            std::string content;
            if (bytes)
                content.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            multipart.addFile(key, fileNameOnly(block.getParam(fileKey)), std::move(content));
            hasFile = true;
        } else {
            std::string keyName = numbered("key", n);
            velmora_.logTag(LOG_ERROR, block, velmora_.engineText(kMsgHttpPairMissing).c_str(),
                keyName.c_str(), valueKey.c_str(), fileKey.c_str());
        }
    }
    if (hasFile) {
        body = multipart.build();
        request_->setHeader("Content-Type", multipart.getContentType());
    } else {
        body = form;
        request_->setHeader("Content-Type", "application/x-www-form-urlencoded");
    }
}

void CVelmoraHttp::update()
{
    if (!request_)
        return;
    CHttpSocket::RESULT result = request_->update();
    if (result == CHttpSocket::RUNNING)
        return;
    if (result == CHttpSocket::COMPLETE) {
        int32_t status = request_->getStatusCode();
        // The body is copied before finish, because finish destroys request_, and a reference into
        // it would then dangle.
        std::string body = request_->getBody();
        finish(status, body);
        return;
    }
    if (request_->isCertificateFailure()) {
        velmora_.logTag(LOG_ERROR, block_, "%s: %s", velmora_.engineText(kMsgHttpCertificate).c_str(),
            request_->getFailureDetail().c_str());
        finishFailure(-2, kMsgHttpCertificate);
        return;
    }
    // Codes the script sees: the HTTP status on completion, -1 for a bad URL or header, -2 for
    // certificate or send failures, and -3 for receive failures.
    finishFailure(result == CHttpSocket::SEND_FAILED ? -2 : -3,
        result == CHttpSocket::SEND_FAILED ? kMsgHttpSendFailed : kMsgHttpReceiveFailed);
}

bool CVelmoraHttp::isFinished()
{
    update();
    // True once finish or cancel has dropped the request.
    return !request_;
}

void CVelmoraHttp::cancel()
{
    if (request_)
        request_->cancel();
    // Unlike finish, cancelling sets no variables and runs no event block.
    request_.reset();
}

void CVelmoraHttp::finishFailure(int32_t code, const char* message)
{
    // The step code and system error are read before finish drops the request and are appended as
    // " (step,error)"; with no request the suffix is " (0,0)".
    char codes[64];
    std::snprintf(codes, sizeof codes, " (%d,%d)", request_ ? request_->getStepCode() : 0,
        request_ ? request_->getSystemError() : 0);
    finish(code, velmora_.engineText(message) + codes);
}

void CVelmoraHttp::finish(int32_t code, const std::string& text)
{
    // The request goes before the script runs, so the event block may start the next one.
    if (request_)
        request_->cancel();
    request_.reset();
    CVelmoraVariables& variables = velmora_.getVariables();
    variables.setInt(block_.getParam("varname_code"), code);
    variables.setString(block_.getParam("varname_data"), text);
    // The block is copied because the event block may start a new request, whose startRequest
    // overwrites block_.
    CScriptBlock block = block_;
    velmora_.runEventBlock(block);
}

std::string CVelmoraHttp::synchronizeSaveFile(const std::string& file, const std::string& server,
    const std::string& appname, const std::string& id, const std::string& pass)
{
    CSaveSyncRequest request { file, server, appname, id, pass };
    // A save named without a folder is one of the game's saves.
    const std::string& saveFolder = velmora_.getStartup().saveDataPath;
    // "save1.dat" becomes "<saveDataPath>\save1.dat"; a name containing any slash or backslash is
    // used as given.
    if (!saveFolder.empty() && file.find_first_of("\\/") == std::string::npos)
        request.file = saveFolder + "\\" + file;
    return velmora::synchronizeSaveFile(
        request, options_, [this](const char* utf8) { return velmora_.engineText(utf8); });
}

CVelmoraHttp& installHttpModule(CVelmora& velmora)
{
    // The interpreter's module list takes ownership; the handler below holds a reference that
    // stays valid while the module stays installed there.
    auto module = std::make_unique<CVelmoraHttp>(velmora);
    CVelmoraHttp& http = *module;
    velmora.getModules().http = std::move(module);
    auto handler = [&http](CVelmora& velmora, CScriptBlock& block, bool) {
        // During debug skipping the tag does nothing: the status is unchanged and no event block
        // runs.
        if (velmora.isDebugSkipping())
            return;
        // A second Http status over a running request would make Http its own previous
        // status, and the wait would never end.
        if (http.isRunning())
            return;
        // The status and s.http.cancel are set before startRequest, because a request that fails
        // to start runs its event block from within startRequest.
        velmora.setStatus(CVelmora::Http);
        velmora.getVariables().setInt("s.http.cancel", 0);
        http.startRequest(block);
    };
    velmora.registerTag("httpget", handler);
    velmora.registerTag("httppost", handler);
    return http;
}

} // namespace velmora
