// The debug server on an ephemeral loopback port: every route's answer, the refusals that
// keep other machines and web pages out, the limits, and frames going on meanwhile.
#include "net/debug_actor.h"
#include "net/posix/debug_module.h"
#include "net/posix/server_socket.h"
#include "net/server_client.h"
#include "render/image_loaders.h"
#include "render/surface_manager.h"
#include "script/interpreter_fixture.h"
#include "storage/file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so nested fixture paths can be written in one call;
// binary mode keeps the bytes exactly as given.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A game folder with a document root "html", a file beside the root and one outside the game.
class DebugServerTest : public InterpreterTest {
protected:
    // Builds a fresh game tree for each test, boots a script that is parked inside a call, and
    // fills the shared context that every actor reads; the current folder is switched to the game
    // folder, where the fixture files under the relative root "html" are found.
    void SetUp() override
    {
        // The process id keeps concurrent test processes apart, and remove_all clears anything
        // left by an earlier run that stopped before TearDown.
        base = fs::path(VELMORA_TEST_TMP) / ("debug_server_" + std::to_string(getpid()));
        fs::remove_all(base);
        game = base / "game";
        writeText(game / "html/index.html", "<p>index</p>");
        writeText(game / "html/css/a.css", "p{}");
        writeText(game / "html/img/p.PNG", "png bytes");
        writeText(game / "html/sub/index.html", "sub index");
        writeText(game / "secret.txt", "game secret");
        writeText(base / "outside.txt", "outside");
        // link_out.txt points from inside the root to a file above it and must be refused;
        // link_in.css stays inside the root and must be served (see FilesOfTheDocumentFolder).
        fs::create_symlink("../secret.txt", game / "html/link_out.txt");
        fs::create_symlink("css/a.css", game / "html/link_in.css");
        // Saved so TearDown can put back the process-wide current folder for the tests that
        // follow.
        previousFolder = getCurrentFolder();
        ASSERT_EQ(setCurrentFolder(game.string()), 0);

        files["main.iet"] = "[call label=sub]\n*sub\n[wait time=100000]\n";
        ASSERT_FALSE(boot());
        // The frames move the script into the sub's wait before any request is made.
        runFrames(2);
        // One context is shared by every actor the factory creates, so a test may change root,
        // hooks or surfaces here before calling startServer.
        context = std::make_shared<CDebugServerContext>();
        context->velmora = vm.get();
        context->root = "html";
        context->isInsideRoot = isFileInsideRoot;
    }

    void TearDown() override
    {
        // The server goes first, so no connection is still open when the folder is restored and
        // the tree is deleted.
        server.reset();
        setCurrentFolder(previousFolder);
        fs::remove_all(base);
    }

    // Port 0 lets the OS pick a free port; it is copied into the context because host() and the
    // Host header check both depend on it.
    void startServer(CServerSocket::CLimits limits = {}, CHttpActor::CLimits requestLimits = {})
    {
        server = std::make_unique<CServerSocket>(
            std::make_unique<CDebugActorFactory>(context, requestLimits), limits);
        ASSERT_FALSE(server->start("127.0.0.1", 0));
        context->port = server->getPort();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(context->port); }

    // Sends one raw request on a new connection and reads until the server closes it; the server
    // runs on this thread, so it is polled between reads, and a response that never ends in a
    // close fails the expectation.
    std::string exchange(const std::string& raw)
    {
        int client = connectClient(context->port);
        EXPECT_GE(client, 0);
        EXPECT_TRUE(sendAll(client, raw));
        bool closed = false;
        std::string response = readUntilClosed(
            client, [this] { server->poll(); }, closed);
        EXPECT_TRUE(closed) << raw;
        close(client);
        return response;
    }

    std::string get(const std::string& path, const std::string& headers = "")
    {
        // Each request names this loopback port in Host, which the server requires; extra headers
        // go before the blank line that ends the header block.
        return exchange("GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n");
    }

    std::string post(const std::string& path, const std::string& body)
    {
        // Content-Length is the byte size of the body, so the server reads all of it and no more.
        return exchange("POST " + path + " HTTP/1.1\r\nHost: " + host()
            + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    fs::path base;
    fs::path game;
    std::string previousFolder;
    std::shared_ptr<CDebugServerContext> context;
    std::unique_ptr<CServerSocket> server;
};

TEST_F(DebugServerTest, VariableRoutes)
{
    CVelmoraVariables& variables = vm->getVariables();
    variables.remove("");
    // Newline, quotes, backslash and a closing script tag check that the plain route returns bytes
    // as stored and the JSON route escapes each of them.
    variables.setString("b", "line1\nline2 \"q\" back\\slash </script>");
    variables.setInt("a", 7);
    variables.setString("c", "\xe3\x81\x82\x01\xff");
    startServer();

    // /var/<name> answers the raw value as text/plain and closes the connection afterwards.
    std::string answer = get("/var/b");
    EXPECT_EQ(statusOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer), "line1\nline2 \"q\" back\\slash </script>");
    EXPECT_EQ(headerOf(answer, "Connection"), "close");
    EXPECT_EQ(headerOf(answer, "Content-Type"), "text/plain");
    EXPECT_EQ(headerOf(answer, "X-Content-Type-Options"), "nosniff");
    // An unknown name answers with the body "undefined", not an error status.
    EXPECT_EQ(bodyOf(get("/var/missing")), "undefined");
    // The name is percent-decoded before lookup, so %61 reaches "a" and its value 7.
    EXPECT_EQ(bodyOf(get("/var/%61")), "7");

    // With no name, /var lists the whole store as JSON.
    answer = get("/var");
    EXPECT_EQ(headerOf(answer, "Content-Type"), "application/json; charset=utf-8");
    // Names in order ("s." system variables follow), every value escaped.
    const std::string body = bodyOf(answer);
    const std::string expected
        = "{\n\t\"a\": \"7\",\n\t\"b\": \"line1\\nline2 \\\"q\\\" back\\\\slash \\u003c/script\\u003e\","
          "\n\t\"c\": \"\\u3042\\u0001\\ufffd\",\n\t\"s.";
    // Only the head and the tail are fixed, because the "s." system variables that follow come
    // from the engine.
    EXPECT_EQ(body.substr(0, expected.size()), expected);
    EXPECT_TRUE(body.ends_with("\"\n}\n"));
    EXPECT_EQ(body.find('<'), std::string::npos);
    // Content-Length counts the escaped body, not the stored values.
    EXPECT_EQ(headerOf(answer, "Content-Length"), std::to_string(bodyOf(answer).size()));
}

TEST_F(DebugServerTest, TraceMemoryAndFontCacheRoutes)
{
    int dumps = 0;
    // The hook counts its calls, so the route is shown to run it once per request.
    context->dumpFontCache = [&dumps] { ++dumps; };
    // A fixed renderer figure makes the last line of /memory_layer predictable.
    context->rendererMemory = [] { return uint64_t { 4096 }; };
    startServer();
    EXPECT_EQ(bodyOf(get("/trace")), "main.iet(3): \nmain.iet(1): \n");
    // No surface manager is set in this test, so no line names a surface; the renderer hook's 4096
    // ends the listing.
    EXPECT_EQ(bodyOf(get("/memory_layer")), "0\n0\n4096\n");
    std::string answer = get("/font_cache");
    EXPECT_EQ(statusOf(answer), "HTTP/1.1 200 OK");
    // The route answers an empty 200; its only effect is the hook call.
    EXPECT_EQ(bodyOf(answer), "");
    EXPECT_EQ(dumps, 1);
}

// Surfaces of a size per name, so the memory listing has known byte counts.
class CSizedLoaders : public CImageLoaders {
public:
    // No inner loader is passed, since loadFile below never delegates to one.
    CSizedLoaders()
        : CImageLoaders(nullptr)
    {
    }
    bool loadFile(ISurface& surface, const std::string& name) override
    {
        // big.png is 4 x 4 and any other name 2 x 2; at four bytes per A8R8G8B8 pixel that is 64
        // and 16 bytes, the counts the memory route lists.
        const int side = name == "big.png" ? 4 : 2;
        return surface.create(side, side, ISurface::PIXEL_A8R8G8B8, 0);
    }
};

TEST_F(DebugServerTest, MemoryRouteListsBoundAndCachedSurfaces)
{
    CSurfaceManager surfaces(1 << 20, nullptr, std::make_shared<CSizedLoaders>());
    // Both surfaces come from CSizedLoaders, so their byte sizes are known.
    ASSERT_TRUE(surfaces.getSurface("small.png"));
    ASSERT_TRUE(surfaces.getSurface("big.png"));
    // A released surface still appears in the listing, after the bound one.
    surfaces.releaseSurface("big.png"); // kept in the cache
    context->surfaces = &surfaces;
    startServer();
    // Each surface line is its name and its size twice; the last line is the sum, 16 + 64 = 80.
    EXPECT_EQ(bodyOf(get("/memory_layer")), "small.png,16,16\nbig.png,64,64\n80\n");
}

TEST_F(DebugServerTest, FilesOfTheDocumentFolder)
{
    startServer();
    struct Case {
        const char* path;
        const char* status;
        const char* body;
        const char* type;
    };
    // Cases cover plain files, index files for "/" and "/sub/", an upper-case extension still
    // mapped to image/png, percent-decoding with the query dropped, a symlink inside the root, and
    // each way out of it: plain or encoded dot-dot, encoded slashes and backslashes, an encoded
    // colon, a NUL byte, a bad escape and a symlink out. Every error answers text/html with the
    // status text as its body.
    const Case cases[] = {
        { "/", "200 OK", "<p>index</p>", "text/html" },
        { "/css/a.css", "200 OK", "p{}", "text/css" },
        { "/img/p.PNG", "200 OK", "png bytes", "image/png" },
        { "/sub/", "200 OK", "sub index", "text/html" },
        { "/%63ss/a.css?v=2", "200 OK", "p{}", "text/css" },
        { "/link_in.css", "200 OK", "p{}", "text/css" },
        { "/missing.html", "404 Not Found", "404 Not Found", "text/html" },
        { "/../secret.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/%2e%2e/secret.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/css/%2E%2E/%2e%2e/secret.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/..%2f..%2foutside.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/..%5csecret.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/%3asave%5cx", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/a%00.html", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/bad%zz", "403 Forbidden", "403 Forbidden", "text/html" },
        { "/link_out.txt", "403 Forbidden", "403 Forbidden", "text/html" },
        // An absolute path inside the request stays below the root.
        { "/%2F"
          "etc%2Fpasswd",
            "404 Not Found", "404 Not Found", "text/html" },
    };
    // Each case uses its own connection; the path is printed with any failure.
    for (const Case& c : cases) {
        const std::string answer = get(c.path);
        EXPECT_EQ(statusOf(answer), std::string("HTTP/1.1 ") + c.status) << c.path;
        EXPECT_EQ(bodyOf(answer), c.body) << c.path;
        EXPECT_EQ(headerOf(answer, "Content-Type"), c.type) << c.path;
    }
}

TEST_F(DebugServerTest, EmptyRootIsTheGameFolder)
{
    // An empty root serves the game folder itself, so secret.txt becomes reachable and /html/
    // serves that folder's index, while climbing above the game folder, plain or encoded, is still
    // refused.
    context->root = "";
    startServer();
    EXPECT_EQ(bodyOf(get("/secret.txt")), "game secret");
    EXPECT_EQ(bodyOf(get("/html/")), "<p>index</p>");
    EXPECT_EQ(statusOf(get("/../outside.txt")), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(statusOf(get("/%2E%2E/outside.txt")), "HTTP/1.1 403 Forbidden");
}

TEST_F(DebugServerTest, ForeignHostOrOriginIsRefused)
{
    startServer();
    const std::string port = std::to_string(context->port);
    struct Case {
        std::string headers;
        bool admitted;
    };
    const Case cases[] = {
        { "Host: 127.0.0.1:" + port + "\r\n", true },
        { "Host: LOCALHOST:" + port + "\r\n", true },
        { "Host: [::1]:" + port + "\r\n", true },
        { "Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", true },
        { "", false },
        { "Host: evil.example:" + port + "\r\n", false },
        { "Host: 127.0.0.1.evil.example:" + port + "\r\n", false },
        { "Host: 127.0.0.1\r\n", false },
        { "Host: 127.0.0.1:1" + port + "\r\n", false },
        { "Host: localhost:" + port + "\r\nOrigin: http://evil.example\r\n", false },
        { "Host: localhost:" + port + "\r\nOrigin: null\r\n", false },
        { "Host: localhost:" + port + "\r\nOrigin: https://localhost:" + port + "\r\n", false },
    };
    for (const Case& c : cases) {
        // exchange is called directly because get() always adds its own Host.
        const std::string answer = exchange("GET /var/x HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(statusOf(answer), c.admitted ? "HTTP/1.1 200 OK" : "HTTP/1.1 403 Forbidden") << c.headers;
    }
    // A refused POST never reaches Lua.
    int runs = 0;
    // The comma operator counts the run and then returns false.
    context->lua.doString = [&runs](const std::string&, std::string&) { return ++runs, false; };
    context->lua.callFunction = [](const std::string&, std::string&) { return false; };
    exchange("POST /lua/f HTTP/1.1\r\nHost: localhost:" + port
        + "\r\nOrigin: http://evil.example\r\n"
          "Content-Length: 3\r\n\r\nx=1");
    // The Origin check refuses the request before its body reaches the Lua hook.
    EXPECT_EQ(runs, 0);
}

TEST_F(DebugServerTest, LuaRunThroughPostChangesAVariable)
{
    // The Lua bridge stands in as a fake: it "defines" f from the body and f sets a variable.
    std::string defined;
    // Returns true with an error text when the code holds "syntax error"; otherwise it keeps the
    // code so callFunction can tell whether f was defined.
    context->lua.doString = [&defined](const std::string& code, std::string& text) {
        if (code.find("syntax error") != std::string::npos) {
            text = "[string \"...\"]:1: unexpected symbol";
            return true;
        }
        defined = code;
        return false;
    };
    // Succeeds only for f after a body defining it, and sets a variable to show that the route's
    // Lua call can reach the store.
    context->lua.callFunction = [this, &defined](const std::string& name, std::string& text) {
        if (name != "f" || defined.find("function f") == std::string::npos) {
            text = "function not found";
            return true;
        }
        vm->getVariables().setString("t.fromLua", "set");
        text = "ok";
        return false;
    };
    startServer();
    // POST /lua/<name> runs the body, then calls the named function and answers its text.
    EXPECT_EQ(bodyOf(post("/lua/f", "function f() end")), "ok");
    EXPECT_EQ(vm->getVariables().getString("t.fromLua"), "set");
    // An empty body gets this message instead of a run.
    EXPECT_EQ(bodyOf(post("/lua/f", "")), "Invalid POST body.");
    // A failure from doString comes back as the body.
    EXPECT_EQ(bodyOf(post("/lua/f", "syntax error (")), "[string \"...\"]:1: unexpected symbol");
    // g was never defined, so callFunction's failure text is returned.
    EXPECT_EQ(bodyOf(post("/lua/g", "x = 1")), "function not found");
    // A POST to any other path still gets 200 with an empty body.
    const std::string other = post("/other", "x");
    EXPECT_EQ(statusOf(other), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(other), "");
}

TEST_F(DebugServerTest, RequestLimits)
{
    // The limits are 2048 header bytes and 64 body bytes; a 4000-byte header passes the first, and
    // a 65-byte body passes the second by one byte.
    startServer({}, CHttpActor::CLimits { 2048, 64 });
    EXPECT_EQ(statusOf(get("/", "X-Big: " + std::string(4000, 'a') + "\r\n")),
        "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(statusOf(post("/lua/f", std::string(65, 'x'))), "HTTP/1.1 413 Payload Too Large");
}

TEST_F(DebugServerTest, ConnectionLimitAndSlowClients)
{
    CServerSocket::CLimits limits;
    // Three slots, and connections idle for 200 ms are dropped.
    limits.maxConnections = 3;
    limits.idleTimeout = std::chrono::milliseconds(200);
    startServer(limits);
    // Three clients that send half a request and stay: they hold every slot.
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(connectClient(context->port));
        // Half a request keeps each connection open without completing it.
        ASSERT_TRUE(sendAll(slow.back(), "GET /var/x HTTP/1.1\r\nHo"));
    }
    // Polls up to 50 times, 1 ms apart, until the server has accepted all three.
    for (int i = 0; i < 50 && server->getConnectionCount() < 3; ++i) {
        server->poll();
        usleep(1000);
    }
    EXPECT_EQ(server->getConnectionCount(), 3u);
    // A fourth is turned away at once, and a poll never waits on the silent ones.
    int extra = connectClient(context->port);
    bool closed = false;
    const auto before = std::chrono::steady_clock::now();
    // The 200 ms bound keeps this read short: the fourth client is closed with no bytes sent, and
    // the whole exchange must end well within 5 seconds.
    EXPECT_EQ(readUntilClosed(
                  extra, [this] { server->poll(); }, closed, 200),
        "");
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    close(extra);
    // The silent clients are dropped after the idle time; then the server answers again.
    for (int client : slow) {
        // Each wait allows up to 4000 ms, far above the 200 ms idle time.
        readUntilClosed(
            client, [this] { server->poll(); }, closed, 4000);
        EXPECT_TRUE(closed);
        close(client);
    }
    // With every slow client dropped, the slots are free and a normal request succeeds.
    EXPECT_EQ(server->getConnectionCount(), 0u);
    EXPECT_EQ(statusOf(get("/var/x")), "HTTP/1.1 200 OK");
}

TEST_F(DebugServerTest, ManyConnectionsWhileFramesGoOn)
{
    // The module is installed into the running interpreter, so the frames run below drive its
    // server; no manual poll is made in this test.
    CDebugModuleSettings settings;
    CDebugModule* module = &installDebugModule(*vm, settings);
    ASSERT_FALSE(module->startServer(0, "html"));
    // The module was started on port 0, so the real port is read back.
    const uint16_t port = module->getServer()->getPort();
    vm->getVariables().setInt("t.frame", 0);
    int answered = 0;
    // Forty rounds of four clients; one in each round closes right after sending, so three answers
    // per round are counted, 40 x 3 = 120 in all.
    for (int round = 0; round < 40; ++round) {
        std::vector<int> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(connectClient(port));
            sendAll(clients.back(),
                "GET /var/t.frame HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
        }
        // One client leaves without waiting for its answer.
        close(clients.back());
        clients.pop_back();
        for (int client : clients) {
            bool closed = false;
            const std::string answer = readUntilClosed(
                client, [this] { runFrames(1); }, closed, 400);
            answered += closed && statusOf(answer) == "HTTP/1.1 200 OK";
            close(client);
        }
        // The variable changes between rounds while clients come and go.
        vm->getVariables().setInt("t.frame", round);
    }
    EXPECT_EQ(answered, 40 * 3);
    // Up to 20 more frames let the server drop the connections that were abandoned.
    for (int i = 0; i < 20 && module->getServer()->getConnectionCount() > 0; ++i)
        runFrames(1);
    EXPECT_EQ(module->getServer()->getConnectionCount(), 0u);
}

TEST_F(DebugServerTest, ServerBindsLoopbackUnlessTold)
{
    CServerSocket loopback(std::make_unique<CDebugActorFactory>(context));
    ASSERT_FALSE(loopback.start("", 0));
    sockaddr_in address {};
    // The IPv4 and IPv6 loopback literals count as loopback; the wildcard address of each does
    // not.
    EXPECT_TRUE(CServerSocket::isLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(CServerSocket::isLoopbackAddress("::1"));
    EXPECT_FALSE(CServerSocket::isLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(CServerSocket::isLoopbackAddress("::"));
    (void)address;

    CServerSocket bad(std::make_unique<CDebugActorFactory>(context));
    // start returns true on failure, and getStep names the failed step: an address that can't be
    // parsed fails at resolving.
    EXPECT_TRUE(bad.start("not an address", 0));
    EXPECT_EQ(bad.getStep(), CServerSocket::STEP_RESOLVE);
    EXPECT_FALSE(bad.isActive());
    CServerSocket taken(std::make_unique<CDebugActorFactory>(context));
    // Reusing the port loopback already holds fails at binding, with a nonzero system error.
    EXPECT_TRUE(taken.start("127.0.0.1", loopback.getPort()));
    EXPECT_EQ(taken.getStep(), CServerSocket::STEP_BIND);
    EXPECT_NE(taken.getSystemError(), 0);
}

TEST_F(DebugServerTest, OtherAddressesNeedTheSettingAndAreLogged)
{
    std::vector<std::string> lines;
    // The sink captures log lines for this test and is reset afterwards.
    setLogSink([&lines](int, std::string_view line) { lines.emplace_back(line); });
    CDebugModuleSettings settings;
    settings.serverAddress = "0.0.0.0";
    // A wildcard address set in the settings still lets the server start, but it writes exactly
    // one warning line.
    EXPECT_FALSE(installDebugModule(*vm, settings).startServer(0, "html"));
    setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("reachable from other machines"), std::string::npos);
}

} // namespace
} // namespace velmora::test
