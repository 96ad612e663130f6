// velto-app as a user runs it, against nginx (its access log read) and the loopback server:
// first install, update and unchanged starts; https with the test's anchors and an unknown
// issuer; refused packages, cut downloads and a full disk keeping the old game byte for byte;
// the game's saves in the folder every page once shared kept as its own;
// and the app killed at random points of the install leaving the old or the new game whole; the
// channel SDK's login window over the game when the bundle carries the SDK.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "port/device/plist.h"
#include "port/gl/png.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/channel_server.h"
#include "tests/support/http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::map<std::string, std::string> gameV1() {
    // The page also asks the host to echo a message ("sendToNative", answered with "sendToJS").
    return {{"index.html",
             "<html><body><script>velto_native.receivedPluginInfo = function (m) { console.log('echo ' + m); };"
             "console.log('game v1 running'); ExternalInterface.call('sendToNative', 'abc');</script></body></html>"},
            {"a.txt", "a1"},
            {"keep/c.txt", "kept"}};
}

std::map<std::string, std::string> gameV2() {
    return {{"index.html", "<html><body><script>console.log('game v2 running')</script></body></html>"},
            {"a.txt", "a2"},
            {"new/b.txt", "added"}};
}

// What the game folder holds after installing files with a version.
std::map<std::string, std::string> installed(std::map<std::string, std::string> files, const std::string& version) {
    files["version.txt"] = version;
    return files;
}

// Where two trees differ, for failure messages.
std::string difference(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k)) out += " -" + k;
        else if (b.at(k) != v) out += " ~" + k;
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += " +" + k;
    return out;
}

// A game folder's files by their paths under the preload folder, for an entry URL on port.
std::map<std::string, std::string> prefixed(const std::map<std::string, std::string>& files, int port) {
    std::map<std::string, std::string> out;
    for (const auto& [name, content] : files)
        out["http/127.0.0.1#0A" + std::to_string(port) + "/game/" + name] = content;
    return out;
}

bool killAfterMarker(const std::string& home, const std::string& bundle, const std::string& marker,
                     std::chrono::microseconds delay);

class VeltoApp : public ::testing::Test {
protected:
    // A game's files as the bytes of its package.
    static std::string packageOf(const std::map<std::string, std::string>& files) {
        TempDir scratch;
        EXPECT_TRUE(makeZip(scratch / "package.zip", itemsOf(files)));
        return slurp(scratch / "package.zip");
    }
    std::string bundle(const std::string& name = "App.app") const { return home.path() + "/" + name; }
    ProgramRun run(const std::string& bundleName = "App.app", const std::string& extra = "") {
        return runProgram(VELTO_APP, "--home " + shellQuote(home.path()) + " --bundle " +
                                         shellQuote(bundle(bundleName)) + " --frames 3 --timeout 30 " + extra + " 2>&1");
    }
    std::string game(int port) const { return gameFolderUnder(home.path(), port); }
    std::string staging(int port) const {
        std::string g = game(port);
        g.pop_back();
        return g + ".staging";
    }
    // The home without the runtime's own folders.
    std::map<std::string, std::string> homeFiles() const {
        auto files = readTree(home.path());
        std::erase_if(files, [](const auto& kv) { return kv.first.rfind("Library/", 0) == 0 || kv.first.rfind("tmp/", 0) == 0; });
        return files;
    }
    std::map<std::string, std::string> gameTree(int port) const { return readTree(game(port)); }
    // The preload folder (every game's files) and where the package downloads, beside it.
    std::string preload() const { return home.path() + "/Documents/sdcard/veltoGame"; }
    std::string packageFile() const { return preload() + ".temp.zip"; }
    void publish(const TempDir& root, const std::string& folder, const std::map<std::string, std::string>& files,
                 const std::string& version, bool digest) {
        fs::create_directories(root.path() + folder);
        ASSERT_TRUE(makeZip(root.path() + folder + "game.zip", itemsOf(files)));
        root.write(folder.substr(1) + "version.txt", version);
        fs::remove(root.path() + folder + "game.zip.sha256");
        if (digest) {
            int status = -1;
            runTool("cd " + shellQuote(root.path() + folder) + " && sha256sum game.zip > game.zip.sha256", &status);
            ASSERT_EQ(status, 0);
        }
    }

    TempDir home;
};

TEST_F(VeltoApp, FirstInstallThenUpdateThenUnchanged) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    writeInfoPlist(bundle(), loopbackSettings(nginx.url("/"), nginx.port()));
    publish(root, "/", gameV1(), "v1", false);

    ProgramRun first = run();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(gameTree(nginx.port()), installed(gameV1(), "v1"));
    EXPECT_NE(first.output.find("JS:INFO:game v1 running"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("已更新到最新版本"), std::string::npos);
    EXPECT_NE(first.output.find("JS:INFO:echo {\"functionName\":\"sendToJS\",\"value\":\"Native get message: abc\"}"),
              std::string::npos)
        << first.output;
    EXPECT_FALSE(fs::exists(game(nginx.port()) + "temp.zip"));
    std::vector<std::string> log = nginx.log();
    const std::regex expected[] = {std::regex("GET /version\\.txt\\?t=\\d+ 200 .*"),
                                   std::regex("HEAD /game\\.zip\\?t=\\d+ 200 .*"),
                                   std::regex("GET /game\\.zip\\?t=\\d+ 200 .*"),
                                   std::regex("GET /game\\.zip\\.sha256\\?t=\\d+ 404 .*")};
    ASSERT_EQ(log.size(), std::size(expected)) << ::testing::PrintToString(log);
    for (size_t i = 0; i < log.size(); ++i) EXPECT_TRUE(std::regex_match(log[i], expected[i])) << log[i];

    // The update changes a.txt and the page, adds new/b.txt and keeps keep/c.txt; its digest is
    // published.
    publish(root, "/", gameV2(), "v2", true);
    ProgramRun second = run();
    ASSERT_EQ(second.status, 0) << second.output;
    auto both = gameV2();
    both["keep/c.txt"] = "kept";
    EXPECT_EQ(gameTree(nginx.port()), installed(both, "v2"));
    EXPECT_NE(second.output.find("JS:INFO:game v2 running"), std::string::npos) << second.output;
    log = nginx.log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_TRUE(std::regex_match(log[7], std::regex("GET /game\\.zip\\.sha256\\?t=\\d+ 200 .*"))) << log[7];

    // Unchanged: the version request only.
    ProgramRun third = run();
    ASSERT_EQ(third.status, 0) << third.output;
    log = nginx.log();
    ASSERT_EQ(log.size(), 9u) << ::testing::PrintToString(log);
    EXPECT_TRUE(std::regex_match(log[8], std::regex("GET /version\\.txt\\?t=\\d+ 200 .*"))) << log[8];
    EXPECT_NE(third.output.find("JS:INFO:game v2 running"), std::string::npos);
    // The entry page was never asked for: it ran from the preload folder each time.
    for (const auto& line : log) EXPECT_EQ(line.find("index.html"), std::string::npos) << line;
}

TEST_F(VeltoApp, HostOptionsFromTheCommandLineReachTheGame) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    writeInfoPlist(bundle(), loopbackSettings(nginx.url("/"), nginx.port()));
    publish(root, "/",
            {{"index.html", "<html><body><script>console.log('options ' + velto_native.nativeGLBatch + ' ' + "
                            "typeof velto_native.flushGLBatch + ' ' + velto_native.getOption('velto.logo'));"
                            "</script></body></html>"}},
            "v1", false);
    ProgramRun plain = run();
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(plain.output.find("JS:INFO:options false undefined null"), std::string::npos) << plain.output;
    ProgramRun set = run("App.app", "--option nativeGLBatch=YES --option velto.logo=1");
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_NE(set.output.find("JS:INFO:options true function 1"), std::string::npos) << set.output;

    // What the app's launch sets itself is refused by name; the help lists the option.
    ProgramRun refused = run("App.app", "--option nativeRender=NO");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("--option nativeRender: the app's launch sets it"), std::string::npos)
        << refused.output;
    ProgramRun help = runProgram(VELTO_APP, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--option KEY=VALUE", "GLBatch", "velto.logo"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word << "\n" << help.output;
}

TEST_F(VeltoApp, HttpsWithTheTestAnchorsAndAnUnknownIssuerRefused) {
    TempDir root, certs;
    ASSERT_TRUE(makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    NginxServer nginx({.root = root.path(), .tls = true, .certFile = certs / "cert.pem", .keyFile = certs / "key.pem"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    publish(root, "/", gameV1(), "v1", true);
    const std::string entry = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/game/index.html";
    // The system's anchors do not know the test's issuer: no retries, the alert, exit 1.
    writeInfoPlist(bundle(), {{"VeltoGameEntryURL", entry},
                              {"VeltoGameContentURL", nginx.url("/")},
                              {"VeltoVersionRetries", "0", PlistEntry::Kind::Integer}});
    ProgramRun refused = run();
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("请检查网络连接"), std::string::npos) << refused.output;
    EXPECT_TRUE(readTree(game(nginx.port())).empty());
    EXPECT_TRUE(nginx.log().empty());

    writeInfoPlist(bundle(), {{"VeltoGameEntryURL", entry},
                              {"VeltoGameContentURL", nginx.url("/")},
                              {"VeltoTrustAnchors", certs / "cert.pem"}});
    ProgramRun trusted = run();
    ASSERT_EQ(trusted.status, 0) << trusted.output;
    EXPECT_EQ(gameTree(nginx.port()), installed(gameV1(), "v1"));
    EXPECT_NE(trusted.output.find("JS:INFO:game v1 running"), std::string::npos);
}

// The content server (https, the build's anchors) redirects the package to plain http: the
// request is refused with one ERROR line naming the location, the plain server is never asked,
// the app ends on the no-network alert and the old game stays byte for byte.
TEST_F(VeltoApp, APackageRedirectedToPlainHttpIsRefused) {
    TempDir root, certs;
    ASSERT_TRUE(makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    HttpServer plain;
    const std::string v2zip = packageOf(gameV2());
    plain.route("", "/game.zip", HttpReply{.body = v2zip});
    NginxServer nginx({.root = root.path(),
                       .tls = true,
                       .certFile = certs / "cert.pem",
                       .keyFile = certs / "key.pem",
                       .serverConfig = "location = /game.zip { return 302 " + plain.url("/game.zip") + "$is_args$args; }"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    root.write("version.txt", "v2");
    writeInfoPlist(bundle(), {{"VeltoGameEntryURL", "http://127.0.0.1:" + std::to_string(nginx.port()) + "/game/index.html"},
                              {"VeltoGameContentURL", nginx.url("/")},
                              {"VeltoTrustAnchors", certs / "cert.pem"}});
    const auto oldGame = installed(gameV1(), "v1");
    for (const auto& [name, content] : oldGame) {
        fs::create_directories(fs::path(game(nginx.port()) + name).parent_path());
        std::ofstream(game(nginx.port()) + name, std::ios::binary) << content;
    }
    ProgramRun r = run();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("alert: 提示 / 请检查网络连接"), std::string::npos) << r.output;
    EXPECT_EQ(countLinesWith(r.output, "ERROR"), 1u) << r.output;
    EXPECT_EQ(r.output.find(plain.url("/game.zip") + "?"), std::string::npos) << r.output;  // no query logged
    EXPECT_EQ(countLinesWith(r.output, "redirect refused, it leaves https: " + plain.url("/game.zip")), 1u) << r.output;
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(readTree(preload()), prefixed(oldGame, nginx.port()));
    EXPECT_FALSE(fs::exists(packageFile()));
}

TEST_F(VeltoApp, RefusedPackagesKeepTheOldGameAndStartIt) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    writeInfoPlist(bundle(), loopbackSettings(nginx.url("/"), nginx.port()));
    publish(root, "/", gameV1(), "v1", false);
    ASSERT_EQ(run().status, 0);
    const auto oldGame = installed(gameV1(), "v1");
    ASSERT_EQ(gameTree(nginx.port()), oldGame);
    const std::string absTarget = home.path() + "/abs-target";

    const std::string v2zip = packageOf(gameV2());
    const struct {
        const char* label;
        std::vector<ZipItem> items;  // empty: raw below
        std::string raw;
        std::string digestOf;  // publish a digest of these bytes when set
        const char* reason;
    } cases[] = {
        {"wrong digest", itemsOf(gameV2()), "", "other bytes", "does not match the published"},
        {"truncated", {}, v2zip.substr(0, v2zip.size() - 40), "", "not a zip archive"},
        {"not a zip", {}, "<html>502 Bad Gateway</html>", "", "not a zip archive"},
        {"dot-dot", {{"index.html", "x"}, {"../x", "escape"}}, "", "", "climbs out of the archive"},
        {"backslash dot-dot", {{"index.html", "x"}, {"..\\x", "escape"}}, "", "", "climbs out of the archive"},
        {"absolute", {{"index.html", "x"}, {absTarget, "abs"}}, "", "", "has an absolute name"},
        {"link", {{"index.html", "x"}, {"evil", "/etc", true}}, "", "", "is a link"},
        // The installer would have dropped the file "data" to make the folder.
        {"a file and a folder of one name", {}, zerosZip({{"index.html", 1}, {"data", 3}, {"data/inner.txt", 2}}), "",
         "entry \"data\" is both a file and a folder"},
        // Cut at the NUL, the second name would pass for a repeat of the first.
        {"a name holding a NUL", {}, zerosZip({{"index.html", 1}, {std::string("index.html\0.evil", 16), 2}}), "",
         "entry \"index.html?.evil\" has a NUL in its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.items.empty())
            root.write("game.zip", c.raw);
        else
            ASSERT_TRUE(makeZip(root / "game.zip", c.items));
        root.write("version.txt", "v2");
        fs::remove(root / "game.zip.sha256");
        if (!c.digestOf.empty()) {
            int status = -1;
            runTool("printf %s " + shellQuote(c.digestOf) + " | sha256sum | sed 's/-$/game.zip/' > " +
                        shellQuote(root / "game.zip.sha256"),
                    &status);
        }
        const auto before = homeFiles();
        ProgramRun r = run();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(countLinesWith(r.output, "ERROR"), 1u) << r.output;
        EXPECT_NE(r.output.find(std::string("package refused: ") ), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        // The scene says the update failed, never that the game is up to date.
        EXPECT_NE(r.output.find("更新失败，继续使用当前版本"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("已更新到最新版本"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("JS:INFO:game v1 running"), std::string::npos) << r.output;
        EXPECT_EQ(readTree(game(nginx.port())), oldGame);
        EXPECT_FALSE(fs::exists(staging(nginx.port())));
        EXPECT_FALSE(fs::exists(absTarget));
        EXPECT_FALSE(fs::exists(game(nginx.port()) + "../x"));
        EXPECT_FALSE(fs::exists(game(nginx.port()) + "..\\x"));
        // Nothing written anywhere else in the home either.
        EXPECT_EQ(homeFiles(), before);
    }
}

TEST_F(VeltoApp, CutDownloadsShowTheAlertAndKeepTheOldGameUntilTheNextStartInstalls) {
    HttpServer server;
    writeInfoPlist(bundle(), loopbackSettings(server.url("/"), server.port()));
    const std::string v1zip = packageOf(gameV1()), v2zip = packageOf(gameV2());
    server.route("GET", "/version.txt", HttpReply{.body = "v1"});
    server.route("", "/game.zip", HttpReply{.body = v1zip});
    ASSERT_EQ(run().status, 0);
    const auto oldGame = installed(gameV1(), "v1");
    ASSERT_EQ(gameTree(server.port()), oldGame);

    server.route("GET", "/version.txt", HttpReply{.body = "v2"});
    for (const size_t cut : {size_t(0), v2zip.size() / 2, v2zip.size() - 1}) {
        SCOPED_TRACE("cut after " + std::to_string(cut));
        server.route("", "/game.zip", HttpReply{.body = v2zip, .cutAfter = cut});
        ProgramRun r = run();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("alert: 提示 / 请检查网络连接"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("game v1 running"), std::string::npos);
        // Nothing of the package stays, in the preload folder or beside it.
        EXPECT_EQ(readTree(preload()), prefixed(oldGame, server.port()));
        EXPECT_FALSE(fs::exists(packageFile()));
    }
    server.route("", "/game.zip", HttpReply{.body = v2zip});
    ProgramRun whole = run();
    ASSERT_EQ(whole.status, 0) << whole.output;
    auto both = gameV2();
    both["keep/c.txt"] = "kept";
    EXPECT_EQ(readTree(game(server.port())), installed(both, "v2"));
    EXPECT_NE(whole.output.find("game v2 running"), std::string::npos);
}

// Offline with its default options (no time limit): the version check's retries (three here,
// through the bundle's setting; all 151 run on the virtual clock in tools/app_run_test.cpp) end
// in the no-network alert, whose button ends the app with status 1.
TEST_F(VeltoApp, OfflineWithTheDefaultOptionsEndsWithTheNoNetworkAlert) {
    std::string content;
    int port = 0;
    {
        HttpServer gone;
        content = gone.url("/");
        port = gone.port();
    }
    auto settings = loopbackSettings(content, port);
    settings.push_back({"VeltoVersionRetries", "3", PlistEntry::Kind::Integer});
    writeInfoPlist(bundle(), settings);
    const ProgramRun r = runProgram(VELTO_APP, "--home " + shellQuote(home.path()) + " --bundle " +
                                                   shellQuote(bundle()) + " --size 20x20 --scale 1 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(countLinesWith(r.output, "version check failed"), 4u) << r.output;
    EXPECT_EQ(countLinesWith(r.output, "alert: 提示 / 请检查网络连接"), 1u) << r.output;
    EXPECT_EQ(countLinesWith(r.output, "velto-app: alert button: 退出游戏"), 1u) << r.output;
    EXPECT_EQ(r.output.find("did not start"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Info.plist"), std::string::npos) << r.output;
}

// A bundle whose Info.plist is missing, cannot be read or names no content server says so in one
// line when the app starts, naming the built-in placeholder it asks instead.
TEST_F(VeltoApp, ABundleWithoutAContentServerSaysSoInOneLineAtStart) {
    struct Case {
        const char* name;
        std::function<void(const std::string& bundle)> make;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, " has no Info.plist"},
        {"truncated",
         [](const std::string& b) { std::ofstream(b + "/Info.plist") << "<?xml version=\"1.0\"?><plist><dict><key>A"; },
         "the bundle's Info.plist cannot be read ("},
        {"a folder", [](const std::string& b) { fs::create_directories(b + "/Info.plist"); },
         "the bundle's Info.plist cannot be read ("},
        {"without the key", [](const std::string& b) { writeInfoPlist(b, {{"CFBundleName", "Game"}}); },
         "/Info.plist names no VeltoGameContentURL"},
        {"the key not a text",
         [](const std::string& b) { writeInfoPlist(b, {{"VeltoGameContentURL", "7", PlistEntry::Kind::Integer}}); },
         "/Info.plist names no VeltoGameContentURL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string b = bundle(std::string("B-") + c.name + ".app");
        fs::create_directories(b);
        c.make(b);
        const ProgramRun r = runProgram(VELTO_APP, "--home " + shellQuote(home.path()) + " --bundle " + shellQuote(b) +
                                                       " --size 20x20 --scale 1 --timeout 0.5 2>&1");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(countLinesWith(r.output, "Info.plist"), 1u) << r.output;
        const size_t line = r.output.find("velto-app: ");
        ASSERT_NE(line, std::string::npos) << r.output;
        const std::string first = r.output.substr(line, r.output.find('\n', line) - line);
        EXPECT_NE(first.find(c.says), std::string::npos) << first;
        EXPECT_NE(first.find("; the content server is the built-in placeholder https://content.velto.invalid/game/"),
                  std::string::npos)
            << first;
    }
}

// A home of the layout from before pages from a URL had roots of their own, where the game kept
// its saves in the shared folder Library/games (made here as that layout made it: the storage
// root Library itself). The app moves the folder to its game's origin once, and the game finds
// its saves on every start after.
TEST_F(VeltoApp, TheGamesSavesInTheSharedFolderStayItsOwn) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    writeInfoPlist(bundle(), loopbackSettings(nginx.url("/"), nginx.port()));
    publish(root, "/", {{"index.html", R"(<html><body><script>
var req = indexedDB.open('saves', 1);
req.onupgradeneeded = function (e) { e.target.result.createObjectStore('s', {keyPath: 'k'}); };
req.onsuccess = function (e) {
  var db = e.target.result;
  var get = db.transaction(['s'], 'readonly').objectStore('s').get('player');
  get.onsuccess = function (ev) {
    if (ev.target.result) { console.log('saves found ' + ev.target.result.v); return; }
    var put = db.transaction(['s'], 'readwrite').objectStore('s').put({k: 'player', v: 'level 7'});
    put.onsuccess = function () { console.log('saves found none'); };
  };
};</script></body></html>)"}}, "v1", false);
    const std::string shared = home.path() + "/Library/games";
    const ProgramRun before = run("App.app", "--frames 60 --option " + shellQuote("cachePath=" + home.path() + "/Library"));
    ASSERT_EQ(before.status, 0) << before.output;
    EXPECT_EQ(countLinesWith(before.output, "saves found none"), 1u) << before.output;
    ASSERT_TRUE(fs::exists(shared + "/databases/saves"));

    const std::string moved = "velto-app: the saved data an earlier build kept in " + shared + " is http://127.0.0.1:" +
                              std::to_string(nginx.port()) + "'s: moved to " + home.path() +
                              "/Library/origins/http-127.0.0.1-" + std::to_string(nginx.port()) + "-";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ProgramRun after = run("App.app", "--frames 60");
        ASSERT_EQ(after.status, 0) << after.output;
        EXPECT_EQ(countLinesWith(after.output, "saves found level 7"), 1u) << after.output;
        EXPECT_EQ(countLinesWith(after.output, moved), start == 0 ? 1u : 0u) << after.output;
        EXPECT_FALSE(fs::exists(shared));
    }
}

TEST_F(VeltoApp, FullDiskRefusesThePackageAndStartsTheOldGame) {
    int status = -1;
    runTool("unshare -rm true 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "unshare -rm is not available here: no private tmpfs for the full-disk case";
    TempDir root, out;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    publish(root, "/v1/", gameV1(), "v1", false);
    // 8 MiB of zeros pack into a few KiB and do not fit the 2 MiB disk once unpacked.
    auto big = gameV2();
    big["big.bin"] = std::string(8 << 20, '\0');
    publish(root, "/v2/", big, "v2", false);
    auto settings = loopbackSettings(nginx.url("/v1/"), nginx.port());
    writeInfoPlist(bundle("V1.app"), settings);
    settings[1].text = nginx.url("/v2/");
    writeInfoPlist(bundle("V2.app"), settings);

    const std::string disk = home.path() + "/disk";
    fs::create_directories(disk);
    const std::string app = std::string(VELTO_APP) + " --home " + shellQuote(disk) + " --frames 3 --timeout 30 --bundle ";
    const std::string gameRel = gameFolderUnder(disk, nginx.port());
    const std::string script = "set -e; mount -t tmpfs -o size=2m tmpfs " + shellQuote(disk) + "; " + app +
                               shellQuote(bundle("V1.app")) + " >/dev/null 2>&1; " + app + shellQuote(bundle("V2.app")) +
                               " 2>&1; echo status=$?; cp -a " + shellQuote(gameRel) + " " + shellQuote(out / "game");
    const std::string output = runTool("unshare -rm sh -c " + shellQuote(script) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("status=0"), std::string::npos) << output;
    EXPECT_EQ(countLinesWith(output, "ERROR"), 1u) << output;
    EXPECT_NE(output.find("package refused: cannot write big.bin: No space left on device"), std::string::npos)
        << output;
    EXPECT_NE(output.find("game v1 running"), std::string::npos) << output;
    EXPECT_NE(output.find("更新失败，继续使用当前版本"), std::string::npos) << output;
    EXPECT_EQ(output.find("已更新到最新版本"), std::string::npos) << output;
    EXPECT_EQ(readTree(out / "game"), installed(gameV1(), "v1"));
}

// The app started twice on one home while an update is pending (a user who taps twice): the
// second ends at start with status 2 and one line naming the home, touching nothing; the first
// installs the package whole.
TEST_F(VeltoApp, ASecondStartOnAHomeInUseEndsAtOnceAndTheFirstInstallsWhole) {
    HttpServer server;
    writeInfoPlist(bundle(), loopbackSettings(server.url("/"), server.port()));
    auto v1 = gameV1(), v2 = gameV2();
    for (int i = 0; i < 600; ++i) v2["files/f" + std::to_string(i)] = std::string(100, char('a' + i % 26));
    server.route("GET", "/version.txt", HttpReply{.body = "v1"});
    server.route("", "/game.zip", HttpReply{.body = packageOf(v1)});
    ASSERT_EQ(run().status, 0);
    const auto oldGame = installed(v1, "v1");
    ASSERT_EQ(gameTree(server.port()), oldGame);

    // The first is held at its package's request, by a gate the test opens once the second has
    // ended: however slow the machine, the first holds the home while the second starts.
    const std::string v2zip = packageOf(v2);
    server.route("GET", "/version.txt", HttpReply{.body = "v2"});
    std::promise<void> asked, open;
    std::shared_future<void> gate = open.get_future().share();
    std::once_flag askedOnce;
    server.route("", "/game.zip", [&, gate](const RecordedRequest&) {
        std::call_once(askedOnce, [&] { asked.set_value(); });
        gate.wait();
        return HttpReply{.body = v2zip};
    });
    StartedProgram first(VELTO_APP, "--home " + shellQuote(home.path()) + " --bundle " + shellQuote(bundle()) +
                                        " --frames 3 --timeout 60");
    // Opened at the latest when the test leaves, so that no server thread is left waiting.
    struct Opener {
        std::promise<void>& open;
        bool opened = false;
        void operator()() {
            if (!opened) open.set_value();
            opened = true;
        }
        ~Opener() { (*this)(); }
    } opener{open};
    ASSERT_EQ(asked.get_future().wait_for(kRealTimeBound), std::future_status::ready) << first.output();
    const ProgramRun second = run();
    opener();
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_EQ(countLinesWith(second.output, "velto-app: "), 1u) << second.output;
    EXPECT_NE(second.output.find(home.path() + " is in use by another process"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("正在检测更新"), std::string::npos) << second.output;

    ASSERT_TRUE(first.waitFor("game v2 running")) << first.output();
    EXPECT_EQ(countLinesWith(first.output(), "已更新到最新版本"), 1u) << first.output();
    first.waitFor("\nran ");
    first.kill();
    auto whole = v2;
    whole["keep/c.txt"] = "kept";
    EXPECT_EQ(gameTree(server.port()), installed(whole, "v2"));
    // And the next start finds it up to date.
    const ProgramRun again = run();
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("game v2 running"), std::string::npos) << again.output;
}

// The app killed while the package downloads: nothing of it is in the preload folder, which
// holds the old game as it was; the next start clears what the kill left beside the folder and
// installs the package whole.
TEST_F(VeltoApp, KilledDuringTheDownloadLeavesNoPartOfThePackageInThePreloadFolder) {
    HttpServer server;
    writeInfoPlist(bundle(), loopbackSettings(server.url("/"), server.port()));
    const std::string v1zip = packageOf(gameV1()), v2zip = packageOf(gameV2());
    server.route("GET", "/version.txt", HttpReply{.body = "v1"});
    server.route("", "/game.zip", HttpReply{.body = v1zip});
    ASSERT_EQ(run().status, 0);
    const auto oldTree = readTree(preload());
    ASSERT_EQ(oldTree, prefixed(installed(gameV1(), "v1"), server.port()));

    // The second piece comes only when the server stops: the kill lands mid-download.
    server.route("GET", "/version.txt", HttpReply{.body = "v2"});
    server.route("", "/game.zip", HttpReply{.body = v2zip, .pieceSize = v2zip.size() / 2, .pieceDelay = 60000ms});
    ASSERT_TRUE(killAfterMarker(home.path(), bundle(), "下载资源中", 0us));
    EXPECT_EQ(readTree(preload()), oldTree);
    // Beside the folder: the part that reached the file before the kill (the next start clears it).
    ASSERT_TRUE(fs::exists(packageFile()));
    EXPECT_EQ(v2zip.rfind(slurp(packageFile()), 0), 0u);

    server.route("", "/game.zip", HttpReply{.body = v2zip});
    ProgramRun next = run();
    ASSERT_EQ(next.status, 0) << next.output;
    auto both = gameV2();
    both["keep/c.txt"] = "kept";
    EXPECT_EQ(gameTree(server.port()), installed(both, "v2"));
    EXPECT_FALSE(fs::exists(packageFile()));
    EXPECT_NE(next.output.find("game v2 running"), std::string::npos) << next.output;
}

// Starts velto-app with its output on a pipe, waits for a line holding marker, then kills it
// with SIGKILL after delay. Returns whether the marker came.
bool killAfterMarker(const std::string& home, const std::string& bundle, const std::string& marker,
                     std::chrono::microseconds delay) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(VELTO_APP, VELTO_APP, "--home", home.c_str(), "--bundle", bundle.c_str(), "--frames", "3",
                "--timeout", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string seen;
    char buf[4096];
    bool found = false;
    while (!found) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, size_t(n));
        found = seen.find(marker) != std::string::npos;
    }
    if (found) std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return found;
}

TEST_F(VeltoApp, KilledDuringInstallLeavesTheOldOrTheNewGameWhole) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Enough files that unpacking and swapping take a few milliseconds.
    auto v1 = gameV1(), v2 = gameV2();
    for (int i = 0; i < 300; ++i) {
        v1["many/f" + std::to_string(i)] = std::string(1000, char('a' + i % 26));
        v2["many/f" + std::to_string(i)] = std::string(1000, char('A' + i % 26));
    }
    publish(root, "/v1/", v1, "v1", false);
    publish(root, "/v2/", v2, "v2", false);
    auto settings = loopbackSettings(nginx.url("/v1/"), nginx.port());
    writeInfoPlist(bundle("V1.app"), settings);
    settings[1].text = nginx.url("/v2/");
    writeInfoPlist(bundle("V2.app"), settings);
    auto v2kept = v2;
    v2kept["keep/c.txt"] = "kept";
    const auto oldGame = installed(v1, "v1"), newGame = installed(v2kept, "v2");

    std::mt19937 random(std::random_device{}());
    int sawOld = 0, sawNew = 0;
    ProgramRun first = run("V1.app");
    ASSERT_EQ(first.status, 0) << first.output;
    TempDir saved;
    fs::copy(game(nginx.port()), saved / "game", fs::copy_options::recursive);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Back to the old game where the last kill came after the swap. What a kill leaves
        // beside the game stays for the next start to clear.
        if (gameTree(nginx.port()) != oldGame) {
            fs::remove_all(game(nginx.port()));
            fs::copy(saved / "game", game(nginx.port()), fs::copy_options::recursive);
        }
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random));
        ASSERT_TRUE(killAfterMarker(home.path(), bundle("V2.app"), "下载完成，正在解压...", delay));
        const auto tree = gameTree(nginx.port());
        const bool isOld = tree == oldGame, isNew = tree == newGame;
        EXPECT_TRUE(isOld || isNew) << "killed after " << delay.count() << " us:" << difference(oldGame, tree);
        sawOld += isOld;
        sawNew += isNew;
    }
    // The next start after the last kill leaves nothing beside the game.
    ProgramRun last = run("V2.app");
    ASSERT_EQ(last.status, 0) << last.output;
    EXPECT_EQ(gameTree(nginx.port()), newGame);
    EXPECT_FALSE(fs::exists(staging(nginx.port())));
    RecordProperty("killed_before_swap", sawOld);
    RecordProperty("killed_after_swap", sawNew);
    std::printf("killed before the swap %d times, after it %d times\n", sawOld, sawNew);
}

// A bundle with the channel SDK's settings and its own bundle: the game's login at start opens the
// SDK's login window over the game, as the player sees it in the last frame (the game dimmed to
// half around the card); with no stored login nothing goes to the channel's server.
TEST_F(VeltoApp, ChannelSdkLoginWindowOverTheGame) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ChannelServer channel;
    ASSERT_TRUE(channel.ok());
    writeInfoPlist(bundle(), loopbackSettings(nginx.url("/"), nginx.port()));
    fs::copy(VELTO_SDK_BUNDLE_DIR, bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
    ASSERT_TRUE(port::PropertyList::writeFile(bundle() + "/QN.plist", port::Value(qnPlistFor(channel)),
                                              port::PlistFormat::Xml));
    const std::map<std::string, std::string> game = {
        {"index.html", R"(<!DOCTYPE html>
<html><body><canvas id="game" width="375" height="667"></canvas><script>
var ctx = document.getElementById('game').getContext('2d');
function frame() { ctx.fillStyle = '#00ff00'; ctx.fillRect(0, 0, 375, 667); requestAnimationFrame(frame); }
frame();
ExternalInterface.call('TQLogin', '');
console.log('asked for the login');
</script></body></html>)"}};
    publish(root, "/", game, "v1", false);

    const std::string shot = home.path() + "/shot.png";
    ProgramRun started = run("App.app", "--size 375x667 --scale 1 --frames 90 --screenshot " + shellQuote(shot));
    ASSERT_EQ(started.status, 0) << started.output;
    EXPECT_NE(started.output.find("channel SDK: the bundle's QN.plist"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find("JS:INFO:asked for the login"), std::string::npos) << started.output;

    // Kept beside the test run's scratch folders for a look.
    if (const char* keep = std::getenv("VELTO_TEST_TMP")) {
        std::error_code ignored;
        fs::copy_file(shot, std::string(keep) + "/velto-app-login-window.png", fs::copy_options::overwrite_existing,
                      ignored);
    }
    std::string error;
    const auto image = port::png::read(shot, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 375);
    ASSERT_EQ(image->height, 667);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[(size_t(y) * 375 + size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The game at half brightness around the card.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{370, 660}}) {
        const auto c = at(x, y);
        EXPECT_LE(c[0], 4) << x << "," << y;
        EXPECT_NEAR(c[1], 128, 4) << x << "," << y;
        EXPECT_LE(c[2], 4) << x << "," << y;
    }
    // The card in the middle: not the game's green.
    const auto card = at(187, 333);
    EXPECT_FALSE(card[0] < 40 && card[1] > 60 && card[2] < 40) << card[0] << " " << card[1] << " " << card[2];
    // Nothing was stored, so no login went out.
    EXPECT_EQ(channel.requests("login/dologin").size(), 0u);
}

}  // namespace
}  // namespace velto::test
