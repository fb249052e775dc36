// The exchange that keeps one save file in step with a synchronisation server.
#include "net/save_sync.h"

#include "net/http_messages.h"
#include "net/mime_multipart.h"
#include "storage/file.h"
#include "storage/file_name.h"
#include "storage/wall_clock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

// Counts the calendar fields as if they were UTC, with no time zone applied. For example,
// 1970-01-02 03:00:00 gives 1 * 86400 + 3 * 3600 = 97200. Local calendars therefore come out as
// "local seconds", the scale both localFileTime and localOffsetAt work in.
int64_t calendarSeconds(const std::tm& calendar)
{
    using namespace std::chrono;
    year_month_day date { year(calendar.tm_year + 1900), month(static_cast<unsigned>(calendar.tm_mon + 1)),
        day(static_cast<unsigned>(calendar.tm_mday)) };
    int64_t days = sys_days(date).time_since_epoch().count();
    return days * 86400 + calendar.tm_hour * 3600 + calendar.tm_min * 60 + calendar.tm_sec;
}

// Local calendar seconds minus UTC seconds at the moment `utc`.
int64_t localOffsetAt(int64_t utc)
{
    std::tm calendar {};
    // A true result from toLocalCalendar is taken as failure, and the offset then falls back to 0,
    // so times pass through unshifted.
    if (toLocalCalendar(utc, calendar))
        return 0;
    // At UTC+9 the local calendar reads nine hours ahead, so the offset is 32400.
    return calendarSeconds(calendar) - utc;
}

// Always returns at least one part, which lets readAnswer read parts[0] without a size check: ""
// gives [""], "OK,5" gives ["OK","5"] and "a," gives ["a",""]. On the last pass comma is npos and
// substr takes the rest.
std::vector<std::string> splitAtComma(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// The file name the server files the save under: the name without its folders.
std::string bareName(const std::string& file)
{
    // Slashes become backslashes first so splitPath sees one kind of separator; when it yields no
    // parts, the whole name is used.
    std::string name = file;
    for (char& c : name)
        if (c == '/')
            c = '\\';
    std::vector<std::string> parts = splitPath(name, getFileNameEncoding());
    return parts.empty() ? name : parts.back();
}

std::string query(const CSaveSyncRequest& request, const char* mode)
{
    // The request values are appended as they stand, with no percent-encoding applied here.
    return request.server + "?mode=" + mode + "&appname=" + request.appname + "&id=" + request.id
        + "&pass=" + request.pass + "&filename=" + bareName(request.file);
}

bool isSuccess(const CHttpSocket& socket)
{
    return socket.getStatusCode() >= 200 && socket.getStatusCode() < 300;
}

// An "OK" or "NG,<reason>" answer. Returns true when it is OK (parts filled); otherwise
// `error` holds the server's reason or `invalid`.
bool readAnswer(const std::string& body, std::vector<std::string>& parts, std::string& error,
    const char* invalid, const MessageText& say)
{
    std::string text = body;
    // Trailing CR and LF are removed so that "OK\r\n" compares equal to "OK".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    parts = splitAtComma(text);
    // "NG" alone has one part and falls through to the invalid case below; "NG,disk full" yields
    // "disk full", since substr(3) skips "NG,".
    if (parts[0] == "NG" && parts.size() >= 2) {
        error = text.substr(3);
        // A refusal without a reason is still a refusal, never a success.
        if (error.empty())
            error = say(invalid);
        return false;
    }
    // Any other first part, including the single empty part of an empty body, is an invalid
    // answer.
    if (parts[0] != "OK") {
        error = say(invalid);
        return false;
    }
    return true;
}

bool parseTime(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // The whole text must be consumed for success: "1700" passes, while "17x" stops at 'x' and
    // fails.
    value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

std::string download(const CSaveSyncRequest& request, const CHttpSocket::COptions& options,
    int64_t serverTime, const MessageText& say)
{
    CHttpSocket socket;
    socket.setOptions(options);
    // A refused request or a failed send is reported as a connect error; an incomplete or non-2xx
    // response is reported as a communication error.
    if (socket.requestGet(CUrl(query(request, "down"))))
        return say(kMsgSyncConnect);
    // Into memory first: an error page must never take the place of the save.
    CHttpSocket::RESULT result = socket.runBlocking();
    if (result == CHttpSocket::SEND_FAILED)
        return say(kMsgSyncConnect);
    if (result != CHttpSocket::COMPLETE || !isSuccess(socket))
        return say(kMsgSyncCommunication);
    std::string temporary = request.file + ".download";
    FileHandle handle;
    if (createFileForWriting(temporary, &handle))
        return say(kMsgSyncCannotOpen);
    const std::string& body = socket.getBody();
    bool failed = std::fwrite(body.data(), 1, body.size(), handle.get()) != body.size();
    // fclose runs even when fwrite fell short, so the handle is released either way.
    failed = std::fclose(handle.release()) != 0 || failed;
    int encoding = getFileNameEncoding();
    if (failed
        || std::rename(toOsPath(temporary, encoding).c_str(), toOsPath(request.file, encoding).c_str())
            != 0) {
        removeFile(temporary);
        return say(kMsgSyncCannotOpen);
    }
    // The copies now match: the server's time makes the next exchange see them as equal.
    setLocalFileTime(request.file, serverTime);
    return {};
}

std::string upload(const CSaveSyncRequest& request, const CHttpSocket::COptions& options, int64_t localTime,
    const MessageText& say)
{
    CFile file;
    if (file.open(request.file))
        return say(kMsgSyncCannotOpen);
    // A null read result leaves the content empty, so the file is still uploaded with no bytes.
    CMemoryPtr bytes = file.readRemaining();
    std::string content;
    if (bytes)
        content.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    CMimeMultiPart body;
    body.addField("mode", "up");
    body.addField("appname", request.appname);
    body.addField("id", request.id);
    body.addField("pass", request.pass);
    body.addField("filename", bareName(request.file));
    // filetime carries the same local calendar seconds that were compared with the server's time.
    body.addField("filetime", std::to_string(localTime));
    body.addFile(
        "file", bareName(request.file), std::move(content), "Content-Type: application/octet-stream");
    std::string text = body.build();
    CHttpSocket socket;
    socket.setOptions(options);
    socket.setHeader("Content-Type", body.getContentType());
    if (socket.requestPost(CUrl(request.server), std::move(text))
        || socket.runBlocking() != CHttpSocket::COMPLETE || !isSuccess(socket))
        return say(kMsgSyncCommunication);
    std::vector<std::string> parts;
    std::string error;
    // A 2xx response whose body is not OK still fails, with the server's reason or the bad-upload
    // message.
    if (!readAnswer(socket.getBody(), parts, error, kMsgSyncBadUpload, say))
        return error;
    return {};
}

} // namespace

int64_t localFileTime(const std::string& file)
{
    std::tm calendar {};
    // A zero result from getFileModifiedTime gives 0, so any positive server time then leads to a
    // download.
    if (getFileModifiedTime(file, &calendar) == 0)
        return 0;
    return calendarSeconds(calendar);
}

bool setLocalFileTime(const std::string& file, int64_t localSeconds)
{
    // Two passes find the UTC moment whose local reading is localSeconds. The offset is read first
    // at localSeconds taken as UTC, then again at that guess, which corrects it when the two lie
    // on opposite sides of an offset change. At a steady UTC+9, 100000 gives 67600 both times.
    int64_t utc = localSeconds - localOffsetAt(localSeconds);
    utc = localSeconds - localOffsetAt(utc);
    auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(utc)));
    std::error_code error;
    std::filesystem::last_write_time(toOsPath(file, getFileNameEncoding()), when, error);
    // Returns true on failure, the error flag the header describes.
    return static_cast<bool>(error);
}

std::string synchronizeSaveFile(
    const CSaveSyncRequest& request, const CHttpSocket::COptions& options, const MessageText& text)
{
    // Without a converter, engine messages come back as their UTF-8 text unchanged.
    MessageText say = text ? text : MessageText([](const char* utf8) { return std::string(utf8); });
    CHttpSocket info;
    info.setOptions(options);
    if (info.requestGet(CUrl(query(request, "info"))) || info.runBlocking() != CHttpSocket::COMPLETE
        || !isSuccess(info))
        return say(kMsgSyncCommunication);
    std::vector<std::string> parts;
    std::string error;
    if (!readAnswer(info.getBody(), parts, error, kMsgSyncBadInfo, say))
        return error;
    int64_t serverTime = 0;
    // The info answer must be "OK,<time>"; a missing or non-numeric time is a bad-info error.
    if (parts.size() < 2 || !parseTime(parts[1], serverTime))
        return say(kMsgSyncBadInfo);
    int64_t localTime = localFileTime(request.file);
    // Equal times, including both 0, fall through and exchange nothing.
    if (serverTime > localTime)
        return download(request, options, serverTime, say);
    if (localTime > serverTime)
        return upload(request, options, localTime, say);
    return {};
}

} // namespace velmora
