// The save synchronisation exchange against a loopback server that keeps one file.
#include "net/save_sync.h"
#include "net/velmora_http.h"
#include "script/interpreter_fixture.h"
#include "support/game_runner.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>
#include <mutex>

namespace velmora {
namespace {

using test::CHttpTestServer;
using test::CTestHttpRequest;
using test::CTestHttpResponse;
using test::httpResponse;

// What a synchronisation server keeps for one application, id and file.
struct SyncServer {
    // Guards every field. The test changes answerOverride while the test server may be answering
    // requests.
    std::mutex mutex;
    std::string contents = "server copy";
    // The server's time for the file. It is far newer than the 1000 that tests give local files.
    int64_t time = 2000000000;
    std::string answerOverride;

    // Requests are routed by method and the mode query parameter. A non-empty override answers
    // every request with that body instead.
    CTestHttpResponse answer(const CTestHttpRequest& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!answerOverride.empty())
            return { httpResponse(answerOverride) };
        if (request.method == "GET" && request.target.find("mode=info") != std::string::npos)
            return { httpResponse("OK," + std::to_string(time)) };
        if (request.method == "GET" && request.target.find("mode=down") != std::string::npos)
            return { httpResponse(contents) };
        if (request.method == "POST") {
            // An upload replaces the stored contents and time with the posted file and filetime
            // fields. stoll throws if filetime is not a number.
            contents = field(request.body, "file");
            time = std::stoll(field(request.body, "filetime"));
            return { httpResponse("OK") };
        }
        return { httpResponse("NG,unknown request") };
    }

    // The content of the multipart field `name` (good enough for the bodies the client writes).
    static std::string field(const std::string& body, const std::string& name)
    {
        // The content starts after the blank line that follows the field's name and ends at the
        // next CR LF followed by "--".
        size_t header = body.find("name=\"" + name + "\"");
        size_t start = body.find("\r\n\r\n", header) + 4;
        size_t end = body.find("\r\n--", start);
        return body.substr(start, end - start);
    }
};

class SaveSyncTest : public ::testing::Test {
protected:
    // The callback forwards to sync. sync is declared before server, so server is destroyed first
    // and no request reaches a destroyed sync.
    SaveSyncTest()
        : server([this](const CTestHttpRequest& request) { return sync.answer(request); })
    {
    }

    void SetUp() override
    {
        dir = test::makeTempDir();
        request.file = (dir / "save01.dat").string();
        request.server = server.url("/sync.php");
        request.appname = "demo";
        request.id = "player";
        request.pass = "hunter2";
        // Both timeouts are set so that no exchange can hang a test for long.
        options.connectTimeoutMs = 2000;
        options.receiveTimeoutMs = 2000;
    }

    SyncServer sync;
    CHttpTestServer server;
    std::filesystem::path dir;
    CSaveSyncRequest request;
    CHttpSocket::COptions options;
};

TEST_F(SaveSyncTest, ANewerServerCopyIsDownloadedWithTheServersTime)
{
    test::writeFile(request.file, "old local");
    ASSERT_FALSE(setLocalFileTime(request.file, 1000));
    // An empty string means success. A local time of 1000 is older than the server's, so the
    // exchange asks for info and then downloads, and the file takes the server's time.
    EXPECT_EQ(synchronizeSaveFile(request, options), "");
    EXPECT_EQ(test::readFile(request.file), "server copy");
    EXPECT_EQ(localFileTime(request.file), 2000000000);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        requests[0].target, "/sync.php?mode=info&appname=demo&id=player&pass=hunter2&filename=save01.dat");
    EXPECT_EQ(
        requests[1].target, "/sync.php?mode=down&appname=demo&id=player&pass=hunter2&filename=save01.dat");
    // The times now agree: a second exchange sends nothing more.
    EXPECT_EQ(synchronizeSaveFile(request, options), "");
    // The second exchange adds only its info request.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(SaveSyncTest, AMissingLocalFileIsDownloaded)
{
    EXPECT_EQ(synchronizeSaveFile(request, options), "");
    EXPECT_EQ(test::readFile(request.file), "server copy");
}

TEST_F(SaveSyncTest, ANewerLocalFileIsUploadedAndRoundTrips)
{
    test::writeFile(request.file, std::string("local\0bytes", 11));
    // The server's time is older than the file just written, so the client uploads and the server
    // records the local time.
    sync.time = 1000;
    ASSERT_EQ(synchronizeSaveFile(request, options), "");
    int64_t local = localFileTime(request.file);
    EXPECT_EQ(sync.contents, std::string("local\0bytes", 11));
    EXPECT_EQ(sync.time, local);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& body = requests[1].body;
    for (const char* name : { "mode", "appname", "id", "pass", "filename", "filetime" })
        EXPECT_NE(body.find("name=\"" + std::string(name) + "\"\r\n\r\n"), std::string::npos) << name;
    EXPECT_EQ(SyncServer::field(body, "mode"), "up");
    EXPECT_EQ(SyncServer::field(body, "pass"), "hunter2");
    EXPECT_NE(
        body.find("name=\"file\"; filename=\"save01.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n"),
        std::string::npos);

    // Elsewhere the server copy is now the newer one: the round trip brings it back.
    std::filesystem::remove(request.file);
    // With the local file gone, the newer server copy is downloaded with the same bytes, NUL
    // included, and the same time.
    ASSERT_EQ(synchronizeSaveFile(request, options), "");
    EXPECT_EQ(test::readFile(request.file), std::string("local\0bytes", 11));
    EXPECT_EQ(localFileTime(request.file), local);
}

TEST_F(SaveSyncTest, RefusalsAndBadAnswersAreReported)
{
    struct {
        const char* answer;
        const char* error;
    } cases[] = {
        { "NG,wrong password", "wrong password" },
        { "NG,", "情報取得中にサーバが不正な応答を返しました" },
        { "OK", "情報取得中にサーバが不正な応答を返しました" },
        { "OK,soon", "情報取得中にサーバが不正な応答を返しました" },
        { "<html>", "情報取得中にサーバが不正な応答を返しました" },
    };
    test::writeFile(request.file, "keep me");
    // Every request gets the override body. A refusal reports the text after "NG,", and any
    // malformed info answer gives one fixed message. The local file is never touched.
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(sync.mutex);
            sync.answerOverride = c.answer;
        }
        EXPECT_EQ(synchronizeSaveFile(request, options), c.error) << c.answer;
        EXPECT_EQ(test::readFile(request.file), "keep me");
    }
}

TEST_F(SaveSyncTest, AnErrorPageNeverReplacesTheSave)
{
    // Info claims a newer server copy, but the download answers 500 with an HTML body. The
    // communication-problem message is returned and the local file is kept.
    CHttpTestServer failing([](const CTestHttpRequest& request) {
        if (request.target.find("mode=info") != std::string::npos)
            return CTestHttpResponse { httpResponse("OK,2000000000") };
        return CTestHttpResponse { httpResponse("<h1>Server Error</h1>", "500 Internal Server Error") };
    });
    request.server = failing.url("/sync.php");
    test::writeFile(request.file, "keep me");
    ASSERT_FALSE(setLocalFileTime(request.file, 1000));
    EXPECT_EQ(synchronizeSaveFile(request, options), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(test::readFile(request.file), "keep me");
}

TEST_F(SaveSyncTest, AnUnreachableServerIsACommunicationProblem)
{
    uint16_t port;
    {
        // The server is destroyed as soon as its port is known, so nothing should be listening
        // there when the client connects.
        CHttpTestServer closed([](const CTestHttpRequest&) { return CTestHttpResponse {}; });
        port = closed.port();
    }
    request.server = "http://127.0.0.1:" + std::to_string(port) + "/sync.php";
    EXPECT_EQ(synchronizeSaveFile(request, options), "サーバとの通信中に問題が発生しました");
}

TEST_F(SaveSyncTest, TheModuleKeepsBareNamesInTheSaveFolder)
{
    test::FakeDevice device;
    CVelmora velmora(device);
    CVelmora::CStartup startup;
    startup.saveDataPath = dir.string();
    velmora.setStartup(startup);
    // A bare file name is placed in the startup's save folder, and only that bare name is sent as
    // filename.
    CVelmoraHttp http(velmora, [] { return std::string("192.168.1.2"); });
    EXPECT_EQ(http.synchronizeSaveFile("slot.dat", request.server, "demo", "player", "hunter2"), "");
    EXPECT_EQ(test::readFile(dir / "slot.dat"), "server copy");
    EXPECT_EQ(server.requests()[0].target,
        "/sync.php?mode=info&appname=demo&id=player&pass=hunter2&filename=slot.dat");
}

} // namespace
} // namespace velmora
