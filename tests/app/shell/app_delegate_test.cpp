// The launch in one process on the virtual clock: the update scene as the presenter paints it
// into the game's frame sink mid-download (background picture, yellow over grey at the fraction,
// white status text) with the console's percent lines; the version check's 151 attempts; the
// cellular prompt at 2 MiB against nginx; the aggregation SDK's one retry after 0.5 s; a package
// that comes slowly but steadily over several progress windows installs.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/shell/app_delegate.h"
#include "app/shell/package_text.h"
#include "app/shell/scene_presenter.h"
#include "app/shell/view_controller.h"
#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "port/net/reachability.h"
#include "port/net/url_session.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/views/progress_view.h"
#include "port/ui/views/text_view.h"
#include "port/ui/core/window.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/facade.h"
#include "runtime/web/http/reachability.h"
#include "runtime/platform/player.h"
#include "runtime/platform/root_view.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/shell/streaming_server.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct GlueCalls {
    std::vector<std::string> calls;
    std::vector<int> aggregatorResults;  // consumed in order; 0 once empty
};

class RecordingGlue final : public app::ShellGlue {
public:
    explicit RecordingGlue(GlueCalls& calls) : c_(calls) {}
    void initBridge(VeltoNativeIOS&) override { c_.calls.push_back("initBridge"); }
    int initAggregator(const std::string& key, const std::string& code, const port::Value&) override {
        c_.calls.push_back("initAggregator " + key + " " + code);
        if (c_.aggregatorResults.empty()) return 0;
        int r = c_.aggregatorResults.front();
        c_.aggregatorResults.erase(c_.aggregatorResults.begin());
        return r;
    }
    std::optional<std::string> aggregatorConfigValue(const std::string& key) override {
        c_.calls.push_back("config " + key);
        return std::nullopt;
    }
    void statisticsInit(const std::string& product, const std::string& channel) override {
        c_.calls.push_back("statistics " + product + " " + channel);
    }
    void showAppSplash(const std::string& image) override { c_.calls.push_back("splash " + image); }

private:
    GlueCalls& c_;
};

void writeSolidPng(const std::string& path, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

std::string lastLines(const LogCapture& log) {
    std::string out;
    for (const auto& l : log.lines()) out += l.tag + ": " + l.text + "\n";
    return out;
}

class AppLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port::AppPaths::init(home.path()));
        port::ReachabilityProvider::install(&reachability);
        port::ui::Application::shared().reset();
    }
    void TearDown() override {
        delegate.reset();
        port::ui::Application::shared().reset();
        if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
        ExternalInterface::reset();
        RuntimeOptions::clear();
        // The runtime's monitor watches the test's provider: it goes before the provider.
        NetworkReachability::destroy();
        port::ReachabilityProvider::install(nullptr);
        port::AppPaths::reset();
    }
    void launch(app::AppSettings settings) {
        app::AppDelegate::Options options;
        options.glue = std::make_unique<RecordingGlue>(glue);
        options.settings = std::move(settings);
        options.exit = [this](int status) { exits.push_back(status); };
        options.alertShown = [this](port::ui::AlertController& alert) {
            alerts.push_back(alert.message());
            lastAlert = alert.shared_from_this();
        };
        delegate = std::make_shared<app::AppDelegate>(std::move(options));
        port::ui::Application::shared().launch(delegate);
    }
    app::AppSettings loopback(const std::string& contentUrl) {
        app::AppSettings s;
        s.entryUrl = "http://127.0.0.1:9/game/index.html";
        s.contentUrl = contentUrl;
        s.allowPlainHttp = true;
        return s;
    }
    // Runs the loop with virtual time moving on until pred holds (real time bounded). Virtual time
    // moves 20 ms a round, and only while no transfer runs: the updater's progress watch measures
    // each request by the virtual clock, so however long this machine takes over a transfer, no
    // window of the watch passes meanwhile.
    // With progress, bound is on a stretch in which the count it gives does not grow, not on the
    // whole: for runs of many requests, whose whole takes what time the machine needs.
    bool run(const std::function<bool()>& pred, std::chrono::milliseconds bound = 20s,
             const std::function<size_t()>& progress = {}) {
        auto until = std::chrono::steady_clock::now() + bound;
        size_t done = progress ? progress() : 0;
        while (!pred()) {
            if (progress && progress() != done) {
                done = progress();
                until = std::chrono::steady_clock::now() + bound;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            if (port::UrlSession::liveTaskCount() > 0) {
                driver.pumpUntil([] { return false; }, 1ms);
            } else {
                driver.advance(20ms);
                std::this_thread::sleep_for(200us);
            }
        }
        return true;
    }
    std::vector<std::string> percentLines() const {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.text.rfind("下载资源中", 0) == 0) out.push_back(l.text);
        return out;
    }

    FrameDriver driver;
    LogCapture log;
    TempDir home;
    port::ScopedDeviceProfile profile{[] {
        port::DeviceProfile p;
        p.screenWidth = 375;
        p.screenHeight = 667;
        p.screenScale = 1;
        return p;
    }()};
    port::SimulatedReachabilityProvider reachability{port::kReachabilityReachable};
    GlueCalls glue;
    std::shared_ptr<app::AppDelegate> delegate;
    std::vector<int> exits;
    std::vector<std::string> alerts;
    std::shared_ptr<port::ui::AlertController> lastAlert;
};

TEST_F(AppLaunch, UpdateSceneIsPresentedMidDownloadWithTheConsolesPercent) {
    writeSolidPng(port::AppPaths::bundle() + "/login_background.png", 0, 1, 0);
    HttpServer server;
    server.route("GET", "/version.txt", HttpReply{.body = "2"});
    server.route("", "/game.zip",
                 HttpReply{.body = std::string(1000, 'z'), .pieceSize = 250, .pieceDelay = 30000ms});
    launch(loopback(server.url("/")));
    auto sink = std::make_shared<port::HeadlessFrameSink>();
    auto root = std::static_pointer_cast<VeltoRTRootView>(delegate->viewController()->view());
    app::ScenePresenter presenter(*root, sink);
    ASSERT_TRUE(run([&] { return delegate->progressView()->progress() == 0.25f; })) << lastLines(log);
    presenter.refresh();
    port::Frame frame = sink->lastFrame();
    ASSERT_EQ(frame.width, 375);
    ASSERT_EQ(frame.height, 667);
    auto px = [&](int x, int y) {
        const uint8_t* p = frame.rgba.data() + (size_t(y) * 375 + size_t(x)) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(px(10, 10), 0x00FF00FFu);    // the bundle's picture over the whole screen
    // The bar: x from 7.5 over 360 points, 10 points high from y 513.6 (2 points scaled 1 x 5).
    EXPECT_EQ(px(10, 515), 0xFFFF00FFu);   // yellow up to 7.5 + 90
    EXPECT_EQ(px(95, 522), 0xFFFF00FFu);
    EXPECT_EQ(px(100, 518), 0x808080FFu);  // grey after
    EXPECT_EQ(px(360, 518), 0x808080FFu);
    EXPECT_EQ(px(100, 511), 0x00FF00FFu);  // above the bar
    EXPECT_EQ(px(100, 526), 0x00FF00FFu);  // below
    // The status text: white ink in its band from y 470.2, above the bar.
    int white = 0;
    for (int y = 471; y < 512; ++y)
        for (int x = 0; x < 375; ++x)
            if ((px(x, y) >> 8) == 0xFFFFFFu) ++white;
    EXPECT_GT(white, 20);
    EXPECT_EQ(delegate->textView()->text(), "下载资源中...25%");
    EXPECT_EQ(percentLines(), std::vector<std::string>{"下载资源中...25%"});
    EXPECT_FALSE(presenter.gameDrew());
    // A window shown over the shell's (an SDK's alert window) is in the scene, where it is.
    auto over = std::make_shared<port::ui::Window>(port::ui::Rect(300, 20, 40, 30));
    over->setWindowLevel(2000);
    over->setBackgroundColor(port::ui::Color{0, 0, 1, 1});
    over->setHidden(false);
    presenter.refresh();
    frame = sink->lastFrame();
    EXPECT_EQ(px(310, 30), 0x0000FFFFu);
    EXPECT_EQ(px(295, 30), 0x00FF00FFu);  // left of it, the shell's picture
    server.stop();
}

// The server holds the package's last byte until the 999 before it have shown as 99%: the two
// reach the app as two arrivals however late the machine lets the transfer's thread read them (a
// pause between the server's writes would let a thread that was kept off its core for that long
// read both at once).
TEST_F(AppLaunch, PercentReaches100OnlyWithTheLastByteAndAPackageThatIsNoZipEndsWithTheAlert) {
    std::atomic<bool> lastByte{false};
    StreamingServer server([&](const StreamingServer::Request& r, StreamingServer::Stream& s) {
        if (r.path == "/version.txt") {
            if (s.head(200, {{"Content-Length", "1"}})) s.write("2");
        } else if (r.path == "/game.zip") {
            if (!s.head(200, {{"Content-Length", "1000"}}) || r.method == "HEAD") return;
            if (!s.write(std::string(999, 'z'))) return;
            while (!lastByte.load())
                if (s.stopping()) return;
                else std::this_thread::sleep_for(1ms);
            s.write("z");
        } else {
            s.head(404, {{"Content-Length", "0"}});
        }
    });
    ASSERT_TRUE(server.ok());
    launch(loopback(server.url("/")));
    ASSERT_TRUE(run([&] {
        const auto lines = percentLines();
        return (!lines.empty() && lines.back() == "下载资源中...99%") || !alerts.empty();
    })) << lastLines(log);
    lastByte.store(true);
    ASSERT_TRUE(run([&] { return !alerts.empty(); })) << lastLines(log);
    const auto lines = percentLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "下载资源中...100%");
    EXPECT_EQ(lines[lines.size() - 2], "下载资源中...99%");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "下载资源中...100%"), 1);
    // No old game: the refused package ends on the alert, whose button exits with 1.
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"package refused: not a zip archive"});
    EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
    lastAlert->performAction(0);
    EXPECT_EQ(exits, std::vector<int>{app::kExitNoNetwork});
    EXPECT_FALSE(fs::exists(delegate->updater()->packagePath()));
    EXPECT_FALSE(delegate->gameStarted());
}

TEST_F(AppLaunch, UnknownLengthKeepsTheBarAndPercentAtZero) {
    HttpServer server;
    server.route("GET", "/version.txt", HttpReply{.body = "2"});
    server.route("", "/game.zip",
                 HttpReply{.body = std::string(3000, 'z'), .chunked = true, .pieceSize = 1000, .pieceDelay = 20ms});
    launch(loopback(server.url("/")));
    ASSERT_TRUE(run([&] { return !alerts.empty(); })) << lastLines(log);
    EXPECT_EQ(percentLines(), std::vector<std::string>{"下载资源中...0%"});
    EXPECT_EQ(delegate->progressView()->progress(), 0.f);
}

TEST_F(AppLaunch, VersionCheckMakesAtMost151AttemptsOverTheVirtualClock) {
    for (const bool lastSucceeds : {true, false}) {
        SCOPED_TRACE(lastSucceeds ? "151st succeeds" : "151st fails");
        HttpServer server;
        std::atomic<int> versions{0};
        server.route("GET", "/version.txt", [&](const RecordedRequest&) {
            return ++versions == 151 && lastSucceeds ? HttpReply{.body = "2"} : HttpReply{.status = 503};
        });
        server.route("HEAD", "/game.zip", HttpReply{.status = 404});
        alerts.clear();
        const auto start = driver.now();
        launch(loopback(server.url("/")));
        // 151 requests take what time the machine gives them: the wait fails on a stretch of the
        // real-time bound without a request, or on a request past the 151st.
        ASSERT_TRUE(run([&] { return !alerts.empty() || versions.load() > 151; }, kRealTimeBound,
                        [&] { return size_t(versions.load()); }));
        EXPECT_EQ(versions.load(), 151);
        // 150 pauses of 0.5 s between the attempts.
        EXPECT_GE(driver.now() - start, 75s);
        bool head = false;
        for (const auto& r : server.requests()) head = head || r.method == "HEAD";
        EXPECT_EQ(head, lastSucceeds);
        EXPECT_EQ(delegate->updater()->retriesLeft(), 0);
        delegate.reset();
        port::ui::Application::shared().reset();
        if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    }
}

TEST_F(AppLaunch, CellularPromptFrom2MiB) {
    TempDir root;
    NginxServer nginx({.root = root.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    root.write("version.txt", "2");
    const struct {
        int64_t size;
        uint32_t flags;
        bool prompt;
        size_t tap = 0;  // the prompt's button: 0 "退出游戏", 1 "确定"
    } cases[] = {
        {app::kCellularPromptBytes, port::kReachabilityReachable | port::kReachabilityIsWWAN, true},
        {app::kCellularPromptBytes, port::kReachabilityReachable | port::kReachabilityIsWWAN, true, 1},
        {app::kCellularPromptBytes - 1, port::kReachabilityReachable | port::kReachabilityIsWWAN, false},
        {app::kCellularPromptBytes, port::kReachabilityReachable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.flags & port::kReachabilityIsWWAN ? " cellular" : " wifi"));
        root.write("game.zip", std::string(size_t(c.size), 'p'));
        reachability.setFlags(c.flags);
        alerts.clear();
        exits.clear();
        const size_t logBefore = nginx.log().size();
        launch(loopback(nginx.url("/")));
        ASSERT_TRUE(run([&] { return !alerts.empty(); }, 30s));
        EXPECT_EQ(delegate->curNetStatus(), c.flags & port::kReachabilityIsWWAN ? 1 : 2);
        auto downloaded = [&] {
            const auto lines = nginx.log();
            bool got = false;
            for (size_t i = logBefore; i < lines.size(); ++i) got = got || lines[i].rfind("GET /game.zip?", 0) == 0;
            return got;
        };
        if (c.prompt) {
            EXPECT_EQ(alerts, std::vector<std::string>{app::kWifiPromptMessage});
            EXPECT_FALSE(downloaded());
            ASSERT_EQ(lastAlert->actions().size(), 2u);
            EXPECT_EQ(lastAlert->actions()[1].title(), app::kConfirmButton);
            lastAlert->performAction(c.tap);
            if (c.tap == 0) {
                EXPECT_EQ(exits, std::vector<int>{app::kExitDeclined});
            } else {
                ASSERT_TRUE(run([&] { return alerts.size() == 2; }, 30s));
                EXPECT_TRUE(exits.empty());
                EXPECT_TRUE(downloaded());
            }
        } else {
            const bool got = downloaded();
            // Downloaded at once (the bytes are no zip: the alert that follows is the no-network one).
            EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
            EXPECT_TRUE(got);
        }
        delegate.reset();
        port::ui::Application::shared().reset();
        if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    }
}

TEST_F(AppLaunch, AggregatorRetriedOnceAfterHalfASecond) {
    HttpServer server;
    server.route("GET", "/version.txt", HttpReply{.delay = 60000ms});
    glue.aggregatorResults = {-3};
    launch(loopback(server.url("/")));
    EXPECT_EQ(glue.calls, (std::vector<std::string>{"initBridge",
                                                    "initAggregator 82936627 31842290468815720394467180925518"}));
    driver.advance(499ms);
    EXPECT_EQ(glue.calls.size(), 2u);
    driver.advance(1ms);
    EXPECT_EQ(glue.calls, (std::vector<std::string>{"initBridge",
                                                    "initAggregator 82936627 31842290468815720394467180925518",
                                                    "initAggregator 82936627 31842290468815720394467180925518",
                                                    "config com.fenmora.channel",
                                                    "statistics 31842290468815720394467180925518 1200",
                                                    "splash splash.png"}));
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"不能启动初始:-3"});
    EXPECT_TRUE(alerts.empty());
    // Failing twice ends on the alert.
    delegate.reset();
    port::ui::Application::shared().reset();
    if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    glue = {};
    glue.aggregatorResults = {-3, -4};
    launch(loopback(server.url("/")));
    driver.advance(600ms);
    EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
    server.stop();
}

// The content server (https) redirects one of the updater's requests to a plain server that
// would serve a new game: the request fails as a transport failure with one ERROR line naming the
// refused location, the plain server is never asked, and the old game stays as it was. A redirect
// that stays on https is followed.
TEST_F(AppLaunch, RedirectsThatLeaveHttpsAreRefusedAndTheOldGameStays) {
    HttpServer secure{{.tls = true}};
    ASSERT_TRUE(secure.ok());
    HttpServer plain;
    TempDir scratch;
    ASSERT_TRUE(makeZip(scratch / "v2.zip", itemsOf({{"index.html", "new"}, {"a.txt", "a2"}})));
    const std::string v2zip = slurp(scratch / "v2.zip");
    plain.route("GET", "/version.txt", HttpReply{.body = "v2"});
    plain.route("", "/game.zip", HttpReply{.body = v2zip});
    plain.route("GET", "/game.zip.sha256", HttpReply{.status = 404});
    const std::map<std::string, std::string> oldGame = {{"index.html", "old"}, {"a.txt", "a1"}, {"version.txt", "v1"}};

    const struct {
        const char* step;  // the request that is redirected
        const char* method;
        const char* file;
    } steps[] = {{"version", "GET", "/version.txt"},
                 {"probe", "HEAD", "/game.zip"},
                 {"package", "GET", "/game.zip"},
                 {"digest", "GET", "/game.zip.sha256"}};
    for (const auto& step : steps) {
        for (const int status : {301, 302, 307, 308}) {
            for (const bool allowPlainHttp : {false, true}) {
                SCOPED_TRACE(std::string(step.step) + " " + std::to_string(status) +
                             (allowPlainHttp ? " plain http allowed" : ""));
                secure.route("", "*", [&](const RecordedRequest& r) {
                    if (r.method == step.method && r.path == step.file)
                        return HttpReply{.status = status, .headers = {{"Location", plain.url(r.target)}}};
                    if (r.path == "/version.txt") return HttpReply{.body = "v2"};
                    if (r.path == "/game.zip") return HttpReply{.body = v2zip};
                    return HttpReply{.status = 404};
                });
                app::AppSettings settings = loopback(secure.url("/"));
                settings.trustAnchors = secure.anchorsPath();
                settings.allowPlainHttp = allowPlainHttp;
                settings.versionRetries = 0;
                const std::string game = port::AppPaths::documents() + "/sdcard/veltoGame/" +
                                         app::getFileDirByUrl(settings.entryUrl);
                fs::remove_all(game);
                fs::create_directories(game);
                for (const auto& [name, content] : oldGame) std::ofstream(game + name) << content;
                alerts.clear();
                log.clear();
                launch(settings);
                ASSERT_TRUE(run([&] { return !alerts.empty(); })) << lastLines(log);
                EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
                EXPECT_EQ(plain.requestCount(), 0u);
                EXPECT_EQ(log.texts("ERROR"),
                          std::vector<std::string>{"redirect refused, it leaves https: " + plain.url(step.file)});
                EXPECT_EQ(readTree(game), oldGame);
                EXPECT_FALSE(delegate->gameStarted());
                delegate.reset();
                port::ui::Application::shared().reset();
                if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
            }
        }
    }

    // A package moved to another https path is fetched from there and installed.
    secure.route("", "*", [&](const RecordedRequest& r) {
        if (r.path == "/version.txt") return HttpReply{.body = "v2"};
        if (r.path == "/game.zip") return HttpReply{.status = 302, .headers = {{"Location", "/moved/game.zip"}}};
        if (r.path == "/moved/game.zip") return HttpReply{.body = v2zip};
        return HttpReply{.status = 404};
    });
    app::AppSettings settings = loopback(secure.url("/"));
    settings.trustAnchors = secure.anchorsPath();
    settings.allowPlainHttp = false;
    log.clear();
    launch(settings);
    ASSERT_TRUE(run([&] { return delegate->gameStarted(); })) << lastLines(log);
    EXPECT_EQ(readTree(delegate->updater()->gameFolder()),
              (std::map<std::string, std::string>{{"index.html", "new"}, {"a.txt", "a2"}, {"version.txt", "v2"}}));
    EXPECT_TRUE(log.texts("ERROR").empty());
    EXPECT_EQ(plain.requestCount(), 0u);
}

// Version texts that are not UTF-8 are compared byte for byte: each new one installs its
// package and is stored as it came, and the same one again is up to date.
TEST_F(AppLaunch, VersionTextsThatAreNotUtf8StillUpdate) {
    HttpServer server;
    TempDir scratch;
    server.route("GET", "/game.zip.sha256", HttpReply{.status = 404});
    const struct {
        std::string version;
        const char* content;
        bool download;
    } starts[] = {
        {"\xff\xfe" "1", "first", true},
        {"\xff\xfe" "2", "second", true},  // decoded as UTF-8, both would read as nothing
        {"\xff\xfe" "2", "second", false},
        {"\xc3" "(", "third", true},
    };
    size_t packages = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.content);
        ASSERT_TRUE(makeZip(scratch / "pkg.zip", itemsOf({{"index.html", start.content}})));
        server.route("GET", "/version.txt", HttpReply{.body = start.version});
        server.route("", "/game.zip", HttpReply{.body = slurp(scratch / "pkg.zip")});
        launch(loopback(server.url("/")));
        ASSERT_TRUE(run([&] { return delegate->gameStarted() || !alerts.empty(); })) << lastLines(log);
        ASSERT_TRUE(delegate->gameStarted()) << lastLines(log);
        const std::string game = delegate->updater()->gameFolder();
        EXPECT_EQ(readTree(game), (std::map<std::string, std::string>{{"index.html", start.content},
                                                                      {"version.txt", start.version}}));
        size_t gets = 0;
        for (const auto& r : server.requests()) gets += r.method == "GET" && r.path == "/game.zip";
        EXPECT_EQ(gets, packages + (start.download ? 1 : 0));
        packages = gets;
        delegate.reset();
        port::ui::Application::shared().reset();
        if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    }
}

// A download cut short leaves nothing of the package in the preload folder (the base folder
// the runtime serves the game from) or beside it, and the old game as it was.
TEST_F(AppLaunch, ACutDownloadLeavesNoPartOfThePackageBehind) {
    HttpServer server;
    TempDir scratch;
    ASSERT_TRUE(makeZip(scratch / "pkg.zip", itemsOf({{"index.html", "new"}, {"b.txt", std::string(20000, 'b')}})));
    const std::string zip = slurp(scratch / "pkg.zip");
    server.route("GET", "/version.txt", HttpReply{.body = "v2"});
    server.route("", "/game.zip", HttpReply{.body = zip, .cutAfter = zip.size() / 2});
    app::AppSettings settings = loopback(server.url("/"));
    const std::string sdcard = port::AppPaths::documents() + "/sdcard";
    const std::string game = sdcard + "/veltoGame/" + app::getFileDirByUrl(settings.entryUrl);
    const std::map<std::string, std::string> oldGame = {{"index.html", "old"}, {"version.txt", "v1"}};
    fs::create_directories(game);
    for (const auto& [name, content] : oldGame) std::ofstream(game + name) << content;
    const auto before = readTree(sdcard);
    launch(settings);
    ASSERT_TRUE(run([&] { return !alerts.empty(); })) << lastLines(log);
    EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
    EXPECT_GE(percentLines().size(), 1u);  // bytes had been written
    EXPECT_EQ(readTree(sdcard), before);
}

TEST_F(AppLaunch, PlainHttpRefusedUnlessAllowed) {
    HttpServer server;
    server.route("GET", "/version.txt", HttpReply{.body = "2"});
    app::AppSettings s = loopback(server.url("/"));
    s.allowPlainHttp = false;
    launch(s);
    ASSERT_TRUE(run([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts, std::vector<std::string>{app::kNoNetMessage});
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_EQ(log.texts("ERROR").size(), 1u);
    // The line names the setting that would allow it.
    EXPECT_EQ(log.texts("ERROR")[0], "plain http refused: " + server.url("/version.txt") +
                                         " (VeltoAllowPlainHttp true in the bundle's Info.plist allows it)");
}

// A package at 2 KiB for each second of the app's clock (a slow phone link) takes some 100 s,
// more than three progress windows: the watch lets it run, and it installs. The server writes a
// piece only when the test lets it, and the clock moves a second once the piece is in the package.
TEST_F(AppLaunch, ASlowButSteadyPackageInstalls) {
    TempDir scratch;
    std::string noise(200 << 10, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = char(random());
    ASSERT_TRUE(makeZip(scratch / "pkg.zip", itemsOf({{"index.html", "slow"}, {"noise.bin", noise}})));
    const std::string zip = slurp(scratch / "pkg.zip");
    constexpr size_t kPiece = 2048;
    std::atomic<size_t> allowed{0};
    StreamingServer server([&](const StreamingServer::Request& r, StreamingServer::Stream& s) {
        if (r.path == "/version.txt") {
            if (s.head(200, {{"Content-Length", "2"}})) s.write("v2");
        } else if (r.path == "/game.zip") {
            if (!s.head(200, {{"Content-Length", std::to_string(zip.size())}}) || r.method == "HEAD") return;
            for (size_t at = 0, piece = 0; at < zip.size(); at += kPiece, ++piece) {
                while (allowed.load() <= piece)
                    if (s.stopping()) return;
                    else std::this_thread::sleep_for(1ms);
                if (!s.write(std::string_view(zip).substr(at, kPiece))) return;
            }
        } else {
            s.head(404, {{"Content-Length", "0"}});
        }
    });
    ASSERT_TRUE(server.ok());
    const auto start = driver.now();
    launch(loopback(server.url("/")));
    // The package's answer has begun (its head comes before any piece is let out).
    ASSERT_TRUE(run([&] {
        return (delegate->updater() && delegate->updater()->sumLength() == int64_t(zip.size())) || !alerts.empty();
    })) << lastLines(log);
    // A piece a second of the clock: each is let out and written to the package before the clock
    // moves on, so the package comes at 2 KiB a second of virtual time however slowly this
    // machine moves the bytes.
    const size_t pieces = (zip.size() + kPiece - 1) / kPiece;
    for (size_t piece = 1; piece < pieces && alerts.empty(); ++piece) {
        allowed.store(piece);
        const int64_t want = int64_t(piece * kPiece);
        ASSERT_TRUE(driver.pumpUntil([&] { return delegate->updater()->currentLength() >= want || !alerts.empty(); }))
            << lastLines(log);
        driver.advance(1s);
    }
    allowed.store(pieces);
    ASSERT_TRUE(run([&] { return delegate->gameStarted() || !alerts.empty(); })) << lastLines(log);
    ASSERT_TRUE(delegate->gameStarted()) << lastLines(log);
    EXPECT_GE(driver.now() - start, 3 * app::kProgressWindow);
    EXPECT_EQ(readTree(delegate->updater()->gameFolder()),
              (std::map<std::string, std::string>{
                  {"index.html", "slow"}, {"noise.bin", noise}, {"version.txt", "v2"}}));
    EXPECT_TRUE(log.texts("ERROR").empty()) << lastLines(log);
    for (const std::string& warning : log.texts("WARNING"))
        EXPECT_EQ(warning.find("failed"), std::string::npos) << warning;
}

// The package's own answer states its length, which governs its body over what the probe said a
// moment before (the server may have published a new package in between): it installs. Without a
// length of its own the probe's holds, and a body past it is refused with the old game kept.
TEST_F(AppLaunch, ThePackagesOwnLengthGovernsItsBodyAndTheProbesHoldsWithoutOne) {
    TempDir scratch;
    ASSERT_TRUE(makeZip(scratch / "pkg.zip", itemsOf({{"index.html", "new"}, {"a.txt", std::string(3000, 'a')}})));
    const std::string zip = slurp(scratch / "pkg.zip");
    for (const bool ownLength : {true, false}) {
        SCOPED_TRACE(ownLength ? "with its own length" : "without");
        StreamingServer server([&](const StreamingServer::Request& r, StreamingServer::Stream& s) {
            if (r.path == "/version.txt") {
                if (s.head(200, {{"Content-Length", "2"}})) s.write("v2");
            } else if (r.path == "/game.zip" && r.method == "HEAD") {
                s.head(200, {{"Content-Length", "100"}});
            } else if (r.path == "/game.zip") {
                if (ownLength ? s.head(200, {{"Content-Length", std::to_string(zip.size())}}) : s.head(200))
                    s.write(zip);
            } else {
                s.head(404, {{"Content-Length", "0"}});
            }
        });
        ASSERT_TRUE(server.ok());
        app::AppSettings settings = loopback(server.url("/"));
        const std::string game =
            port::AppPaths::documents() + "/sdcard/veltoGame/" + app::getFileDirByUrl(settings.entryUrl);
        const std::map<std::string, std::string> oldGame = {{"index.html", "old"}, {"version.txt", "v1"}};
        fs::remove_all(game);
        fs::create_directories(game);
        for (const auto& [name, content] : oldGame) std::ofstream(game + name) << content;
        log.clear();
        launch(settings);
        ASSERT_TRUE(run([&] { return delegate->gameStarted() || !alerts.empty(); })) << lastLines(log);
        EXPECT_TRUE(delegate->gameStarted());
        if (ownLength) {
            EXPECT_EQ(readTree(game),
                      (std::map<std::string, std::string>{
                          {"index.html", "new"}, {"a.txt", std::string(3000, 'a')}, {"version.txt", "v2"}}));
            EXPECT_TRUE(log.texts("ERROR").empty()) << lastLines(log);
        } else {
            EXPECT_EQ(readTree(game), oldGame);
            EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"package refused: " + server.url("/game.zip") +
                                                                   " sent more than the 100 bytes the server stated"});
        }
        EXPECT_FALSE(fs::exists(delegate->updater()->packagePath()));
        delegate.reset();
        port::ui::Application::shared().reset();
        if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    }
}

}  // namespace
}  // namespace velto::test
