// The exchange that keeps one save file in step with a synchronisation server.
#pragma once

#include "net/http_client_socket.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

struct CSaveSyncRequest {
    // The local file (engine name, relative to the current folder or absolute).
    std::string file;
    std::string server;
    std::string appname;
    std::string id;
    // Sent to the server only; never written to a log.
    std::string pass;
};

// Turns one of the engine's UTF-8 messages into the game's encoding.
using MessageText = std::function<std::string(const char* utf8)>;

// Blocks until done. Returns "" on success or the reason: the server's own text as it
// came, or an engine message passed through `text` (unchanged UTF-8 without one).
// The newer side wins: a newer server copy replaces the file (its time becomes the
// server's), a newer local file is uploaded, equal times exchange nothing.
std::string synchronizeSaveFile(
    const CSaveSyncRequest& request, const CHttpSocket::COptions& options, const MessageText& text = {});

// A file's last-write time as local calendar seconds (what the server keeps); 0 when the
// file does not exist. setLocalFileTime sets it from such a value; error flag.
int64_t localFileTime(const std::string& file);
bool setLocalFileTime(const std::string& file, int64_t localSeconds);

} // namespace velmora
