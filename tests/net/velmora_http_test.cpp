// CVelmoraHttp: the IPv4-unavailable rewrite, and `httpget` / `httppost` run through the
// headless engine against a loopback server.
#include "net/velmora_http.h"
#include "script/interpreter_fixture.h"
#include "support/game_runner.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::CHttpTestServer;
using test::CTestHttpRequest;
using test::CTestHttpResponse;
using test::httpResponse;

// An empty local address and a 169.254 link-local address both count as IPv4 being unavailable. A
// private 192.168 address does not.
TEST(VelmoraHttpTest, RewritesIpv4LiteralsOnlyWhenIpv4IsUnavailable)
{
    test::FakeDevice device;
    CVelmora velmora(device);
    struct {
        const char* localAddress;
        bool unavailable;
    } probes[] = { { "", true }, { "169.254.7.1", true }, { "192.168.1.20", false } };
    for (const auto& probe : probes) {
        // The lambda is the source of the local address that CVelmoraHttp probes. It captures
        // probe by reference, which is valid for this loop body only.
        CVelmoraHttp http(velmora, [&] { return std::string(probe.localAddress); });
        EXPECT_EQ(http.isIpv4Unavailable(), probe.unavailable) << probe.localAddress;
        // When IPv4 is unavailable, the four octets follow the 64:ff9b:: prefix in hex: 10, 0, 0,
        // 1 become 0a00:0001.
        EXPECT_EQ(http.mapHost("10.0.0.1"), probe.unavailable ? "64:ff9b::0a00:0001" : "10.0.0.1");
        // Loopback, host names and a three-part dotted string are never rewritten, whatever the
        // probe reports.
        EXPECT_EQ(http.mapHost("127.0.0.1"), "127.0.0.1");
        EXPECT_EQ(http.mapHost("example.com"), "example.com");
        EXPECT_EQ(http.mapHost("1.2.3"), "1.2.3");
    }
}

struct GameRun {
    test::RunResult result;
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;
};

// This writes a one-script game into dir/game and runs the engine headless, dumping variables and
// the log into dir. Variables and log lines are read only if their files exist, so a run that died
// early leaves them empty and the exit-code assertion reports it.
GameRun runScript(const std::filesystem::path& dir, const std::string& script)
{
    std::filesystem::path game = dir / "game";
    std::filesystem::create_directories(game);
    test::writeFile(game / "system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    test::writeFile(game / "main.iet", script);
    GameRun run;
    run.result = test::runEngine({ "-game", game.string(), "-headless", "-dumpvars",
        (dir / "vars.json").string(), "-log", (dir / "log.txt").string() });
    if (std::filesystem::exists(dir / "vars.json"))
        run.vars = test::readDumpVars(dir / "vars.json");
    if (std::filesystem::exists(dir / "log.txt"))
        run.log = test::readLines(dir / "log.txt");
    return run;
}

TEST(HttpTagsTest, HttpgetWaitsInTheHttpStatusAndFillsItsVariables)
{
    CHttpTestServer server([](const CTestHttpRequest& request) {
        if (request.target == "/file")
            return CTestHttpResponse { httpResponse("file body") };
        return CTestHttpResponse { httpResponse("hello", "200 OK"), 100 };
    });
    std::filesystem::path dir = test::makeTempDir();
    std::string file = (dir / "got.txt").string();
    // The first httpget stores the status and body in variables. The second has a filename, so its
    // body goes to that file. Its label=done jumps past the line that would set f.skipped.
    GameRun run = runScript(dir,
        "[httpget url=\"" + server.url("/data")
            + "\" header_key0=X-Game header_value0=demo varname_code=f.code varname_data=f.data]\n"
              "[var name=f.seen data=$f.data]\n"
              "[httpget url=\""
            + server.url("/file") + "\" filename=\"" + file
            + "\" varname_code=f.fcode varname_data=f.fdata label=done]\n"
              "[var name=f.skipped data=1]\n"
              "*done\n"
              "[var name=f.after data=$f.fcode]\n"
              "[exit]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.code"], "200");
    EXPECT_EQ(run.vars["f.data"], "hello");
    EXPECT_EQ(run.vars["f.seen"], "hello"); // the script waited for the answer
    EXPECT_EQ(run.vars["f.fcode"], "200");
    // The body was written to the file, so the data variable is left empty.
    EXPECT_EQ(run.vars["f.fdata"], "");
    EXPECT_EQ(run.vars["f.after"], "200");
    EXPECT_EQ(run.vars.count("f.skipped"), 0u); // the label of the tag ran
    EXPECT_EQ(test::readFile(file), "file body");
    ASSERT_EQ(server.requests().size(), 2u);
    // The lowercase lookup of a header sent as X-Game shows that the test server keeps header
    // names in lowercase.
    EXPECT_EQ(server.requests()[0].headers["x-game"], "demo");
}

TEST(HttpTagsTest, HttppostSendsTheFormAsGiven)
{
    CHttpTestServer server(
        [](const CTestHttpRequest& request) { return CTestHttpResponse { httpResponse(request.body) }; });
    std::filesystem::path dir = test::makeTempDir();
    test::writeFile(dir / "up.bin", "UPLOAD");
    // The second post names a file, which makes it multipart. key2 has no value2, so no part is
    // sent for it and a log line names it.
    GameRun run = runScript(dir,
        "[httppost url=\"" + server.url("/f")
            + "\" key0=a value0=1 key1=b value1=2 varname_code=f.code varname_data=f.echo]\n"
              "[httppost url=\""
            + server.url("/m") + "\" key0=a value0=1 key1=f file1=\"" + (dir / "up.bin").string()
            + "\" key2=lonely varname_code=f.code2]\n"
              "[exit]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.echo"], "a=1&b=2");
    EXPECT_EQ(run.vars["f.code2"], "200");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
    std::string type = requests[1].headers["content-type"];
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    std::string boundary = type.substr(type.find('=') + 1);
    // One part is expected for a and one for f, with the file's base name as filename. No part is
    // expected for key2, and the body ends with the closing boundary and "--".
    EXPECT_EQ(requests[1].body,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"up.bin\"\r\n\r\n"
              "UPLOAD\r\n--"
            + boundary + "--\r\n");
    bool loggedMissing = false;
    for (const std::string& line : run.log)
        loggedMissing = loggedMissing || line.find("key2") != std::string::npos;
    EXPECT_TRUE(loggedMissing);
}

TEST(HttpTagsTest, AFailedRequestReportsItsCodeAndStep)
{
    uint16_t port;
    {
        // The server lives only inside this block, so the request goes to a port that nothing
        // listens on any more.
        CHttpTestServer closed([](const CTestHttpRequest&) { return CTestHttpResponse {}; });
        port = closed.port();
    }
    std::filesystem::path dir = test::makeTempDir();
    GameRun run = runScript(dir,
        "[httpget url=\"http://127.0.0.1:" + std::to_string(port)
            + "/\" varname_code=f.code varname_data=f.data]\n"
              "[exit]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    int code = std::stoi(run.vars["f.code"]);
    // Either code is accepted, and each code must come with its own message text. Both messages
    // end in "(3,111)".
    EXPECT_TRUE(code == -1 || code == -2) << code;
    const char* text = code == -1 ? "ドメインが見つからないか、不正なURLです (3,111)"
                                  : "サーバとの通信に失敗しました (3,111)";
    EXPECT_EQ(run.vars["f.data"], text);
}

} // namespace
} // namespace velmora
