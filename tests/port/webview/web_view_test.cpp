// The web view on the real engine against real servers on 127.0.0.1: nginx over TLS (the test
// certificate as the only trust anchor) and the loopback server for a reply that never comes.
// Each test starts the engine's processes once (seconds) and runs its cases on them.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/gl/context.h"
#include "port/gl/png.h"
#include "port/ui/core/drawing.h"
#include "port/webview/web_view.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

// The engine's own threads (its work queues, GLib's workers) live in prebuilt libraries without
// ThreadSanitizer's instrumentation: TSan cannot see how they synchronise. Only this program
// links the engine, so its reports are silenced here, not for the suite.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libwebkit2gtk-4.1.so\n"
           "race:libjavascriptcoregtk-4.1.so\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgtk-3.so\n"
           "race:libgdk-3.so\n";
}

namespace velto {
namespace {

using namespace std::chrono_literals;
using port::webview::NavigationAction;
using port::webview::NavigationType;
using port::webview::Request;
using port::webview::WebView;
using port::webview::WebViewError;
using port::webview::WebViewSettings;

// Keeps everything the view tells, in order.
struct Recorder : port::webview::WebViewDelegate {
    std::vector<NavigationAction> decisions;
    std::vector<std::string> events;  // "start", "finish", "fail"
    std::vector<WebViewError> failures;
    // Navigations whose address contains this are refused.
    std::string refuse = "refused";

    bool shouldStartLoad(WebView&, const NavigationAction& a) override {
        decisions.push_back(a);
        return refuse.empty() || a.url.find(refuse) == std::string::npos;
    }
    void didStartLoad(WebView&) override { events.push_back("start"); }
    void didFinishLoad(WebView&) override { events.push_back("finish"); }
    void didFailLoad(WebView&, const WebViewError& e) override {
        events.push_back("fail");
        failures.push_back(e);
    }
    size_t ended() const {
        return size_t(std::count_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e != "start"; }));
    }
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!port::webview::webEngineAvailable(&reason)) GTEST_SKIP() << reason;
    }

    // Pumps (real time, bounded) until the view reported one more finish or failure than before.
    bool waitEnded(const Recorder& r, size_t before, std::chrono::milliseconds bound = 30s) {
        return driver.pumpUntil([&] { return r.ended() > before; }, bound);
    }

    std::optional<std::string> eval(WebView& view, const std::string& script) {
        bool done = false;
        std::optional<std::string> out;
        view.evaluateScript(script, [&](std::optional<std::string> json, std::string error) {
            done = true;
            out = json ? json : std::optional<std::string>("error: " + error);
        });
        if (!driver.pumpUntil([&] { return done; }, 30s)) return std::nullopt;
        return out;
    }

    // The engine has caught up with the view: no load of its own in progress, and it answered a
    // script sent after that, so the signals of what it ended (its own cancellation of a load the
    // view gave up) have been heard.
    bool engineCaughtUp(WebView& view) {
        return driver.pumpUntil([&] { return !view.isLoading(); }, 30s) && eval(view, "1").has_value();
    }

    // Runs script that navigates, then waits for the load it makes to end.
    bool navigateBy(WebView& view, Recorder& r, const std::string& script) {
        const size_t before = r.ended();
        if (!eval(view, script)) return false;
        return waitEnded(r, before);
    }

    test::FrameDriver driver;
};

std::string pageWith(const std::string& body, const std::string& colour = "#ffffff") {
    return "<!doctype html><html><head><meta charset=utf-8></head><body style='margin:0;background:" +
           colour + "'>" + body + "</body></html>";
}

// The server's log lines that asked for path.
size_t hits(const test::NginxServer& nginx, const std::string& path) {
    const auto log = nginx.log();
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind("GET " + path + " ", 0) == 0;
    }));
}

TEST_F(WebViewTest, EveryNavigationIsDecidedAndRefusedOnesAreNeverRequested) {
    test::TempDir certs("certs");
    ASSERT_TRUE(test::makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    test::TempDir root("root");
    root.write("a.html", pageWith("<a id=l href='/b.html'>b</a>"));
    root.write("b.html", pageWith("b"));
    root.write("c.html", pageWith("c"));
    root.write("d.html", pageWith("d"));
    root.write("refused.html", pageWith("never"));
    test::HttpServer plain;
    ASSERT_TRUE(plain.ok());
    test::NginxServer nginx({.root = root.path(),
                             .tls = true,
                             .certFile = certs.file("cert.pem"),
                             .keyFile = certs.file("key.pem"),
                             .logReferer = true,
                             .serverConfig = "    location /hop/ { return 302 /d.html; }\n"
                                             "    location /bad/ { return 302 /refused.html; }\n"
                                             "    location /tohttp/ { return 302 " + plain.url("/r.html") + "; }"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    Recorder r;
    std::vector<std::string> errors;
    WebView view({0, 0, 320, 240}, WebViewSettings{.trustAnchorsFile = certs.file("cert.pem"),
                                                   .errorLog = [&](std::string_view e) {
                                                       errors.emplace_back(e);
                                                   }});
    view.setDelegate(&r);

    // First load, with the request's own header.
    view.loadRequest({.url = nginx.url("/a.html"), .headers = {{"Referer", "channelhost://"}}});
    ASSERT_TRUE(waitEnded(r, 0));
    ASSERT_EQ(r.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(view.url(), nginx.url("/a.html"));
    ASSERT_TRUE(nginx.waitForLog(1));
    EXPECT_EQ(nginx.log().front(), "GET /a.html 200 range= inm= ims= ref=channelhost://");

    // A link, a script navigation, a redirect (two decisions: the hop is one).
    ASSERT_TRUE(navigateBy(view, r, "document.getElementById('l').click()"));
    ASSERT_TRUE(navigateBy(view, r, "location.href = '/c.html'"));
    ASSERT_TRUE(navigateBy(view, r, "location.href = '/hop/x'"));
    EXPECT_EQ(view.url(), nginx.url("/d.html"));

    struct Seen {
        std::string path;
        NavigationType type;
        bool redirect;
    };
    const std::vector<Seen> expected = {
        {"/a.html", NavigationType::Other, false},
        {"/b.html", NavigationType::LinkClicked, false},
        {"/c.html", NavigationType::Other, false},
        {"/hop/x", NavigationType::Other, false},
        {"/d.html", NavigationType::Other, true},
    };
    ASSERT_EQ(r.decisions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(r.decisions[i].url, nginx.url(expected[i].path));
        EXPECT_EQ(r.decisions[i].method, "GET");
        EXPECT_EQ(int(r.decisions[i].type), int(expected[i].type));
        EXPECT_EQ(r.decisions[i].isRedirect, expected[i].redirect);
    }
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "finish"), 4);

    // Refused: by script and as a redirect hop. The page stays; the server never sees the address.
    const size_t decided = r.decisions.size();
    ASSERT_TRUE(eval(view, "location.href = '/refused.html'"));
    ASSERT_TRUE(driver.pumpUntil([&] { return r.decisions.size() > decided; }, 30s));
    EXPECT_EQ(r.decisions.back().url, nginx.url("/refused.html"));
    ASSERT_TRUE(navigateBy(view, r, "location.href = '/bad/y'"));
    EXPECT_EQ(r.decisions.back().url, nginx.url("/refused.html"));
    EXPECT_TRUE(r.decisions.back().isRedirect);
    EXPECT_EQ(r.events.back(), "fail");
    EXPECT_EQ(hits(nginx, "/refused.html"), 0u);
    EXPECT_EQ(hits(nginx, "/bad/y"), 1u);

    // Back through the history: d is where the redirect ended, c before it.
    ASSERT_TRUE(view.canGoBack());
    const size_t before = r.ended();
    view.goBack();
    ASSERT_TRUE(waitEnded(r, before));
    EXPECT_EQ(view.url(), nginx.url("/c.html"));
    EXPECT_EQ(int(r.decisions.back().type), int(NavigationType::BackForward));

    // Plain http is refused, with an ERROR line, before anything is sent: as the request, as a
    // script navigation (not even asked) and as a redirect hop.
    const size_t asked = r.decisions.size();
    size_t before2 = r.ended();
    view.loadRequest({.url = plain.url("/p.html")});
    ASSERT_TRUE(waitEnded(r, before2));
    EXPECT_EQ(r.failures.back().code, port::webview::kWebViewErrorPlainHttpRefused);
    before2 = r.ended();
    ASSERT_TRUE(navigateBy(view, r, "location.href = '" + plain.url("/q.html") + "'"));
    EXPECT_EQ(r.failures.back().code, port::webview::kWebViewErrorPlainHttpRefused);
    EXPECT_EQ(r.decisions.size(), asked);
    ASSERT_TRUE(navigateBy(view, r, "location.href = '/tohttp/z'"));
    EXPECT_EQ(r.events.back(), "fail");
    EXPECT_EQ(r.decisions.size(), asked + 1);  // only the hop to /tohttp/
    EXPECT_EQ(hits(nginx, "/tohttp/z"), 1u);
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(view.url(), nginx.url("/c.html"));
    ASSERT_EQ(errors.size(), 3u);
    for (const char* path : {"/p.html", "/q.html", "/r.html"}) {
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "web view: plain http refused: " + plain.url(path)), 1)
            << path;
    }
}

TEST_F(WebViewTest, RefusedCertificatesCountOnlyWhenTheAnchorsVerifyChainAndHost) {
    test::TempDir good("good"), other("other"), wrongHost("wronghost");
    ASSERT_TRUE(test::makeSelfSignedCertificate(good.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(test::makeSelfSignedCertificate(other.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(test::makeSelfSignedCertificate(wrongHost.path(), "DNS:other.example"));
    test::TempDir root("root");
    root.write("p.html", pageWith("p"));

    // One view for all: the anchors are the good certificate and the one for another host.
    test::TempDir anchors("anchors");
    const std::string anchorFile = anchors.write(
        "anchors.pem", test::readFile(good.file("cert.pem")) + test::readFile(wrongHost.file("cert.pem")));
    Recorder r;
    WebView view({0, 0, 100, 100}, WebViewSettings{.trustAnchorsFile = anchorFile});
    view.setDelegate(&r);

    struct Case {
        const char* name;
        const test::TempDir& served;
        bool loads;
    };
    const Case cases[] = {
        {"served certificate is an anchor", good, true},
        {"unknown issuer", other, false},
        {"anchored but for another host", wrongHost, false},
    };
    // The servers live until the end: a server stopping under the engine is another test.
    std::vector<std::unique_ptr<test::NginxServer>> servers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers.push_back(std::make_unique<test::NginxServer>(
            test::NginxServer::Options{.root = root.path(),
                                       .tls = true,
                                       .certFile = c.served.file("cert.pem"),
                                       .keyFile = c.served.file("key.pem")}));
        const test::NginxServer& nginx = *servers.back();
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        r = Recorder{};
        view.loadRequest({.url = nginx.url("/p.html")});
        ASSERT_TRUE(waitEnded(r, 0));
        // One decision and one start, however the engine retries after an accepted certificate.
        EXPECT_EQ(r.decisions.size(), 1u);
        if (c.loads) {
            EXPECT_EQ(r.events, (std::vector<std::string>{"start", "finish"}));
            EXPECT_EQ(hits(nginx, "/p.html"), 1u);
        } else {
            EXPECT_EQ(r.events, (std::vector<std::string>{"start", "fail"}));
            ASSERT_EQ(r.failures.size(), 1u);
            EXPECT_EQ(r.failures[0].code, port::webview::kWebViewErrorUntrustedCertificate)
                << r.failures[0].domain << ": " << r.failures[0].message;
            EXPECT_EQ(r.failures[0].url, nginx.url("/p.html"));
            EXPECT_EQ(hits(nginx, "/p.html"), 0u);
        }
    }
}

TEST_F(WebViewTest, ARequestWithoutAnAnswerTimesOutOnTheClock) {
    test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/hold", test::HttpReply{.body = "late", .delay = 60s});
    Recorder r;
    WebView view({0, 0, 100, 100}, WebViewSettings{.allowPlainHttp = true});
    view.setDelegate(&r);
    view.loadRequest({.url = server.url("/hold"), .timeout = 60s});
    ASSERT_TRUE(driver.pumpUntil([&] { return server.requestCount() == 1 && !r.events.empty(); }, 30s));

    driver.advance(59s + 900ms);
    driver.runDue();
    EXPECT_EQ(r.events, (std::vector<std::string>{"start"}));
    driver.advance(200ms);
    ASSERT_EQ(r.events, (std::vector<std::string>{"start", "fail"}));
    EXPECT_EQ(r.failures[0].domain, port::webview::kWebViewErrorDomain);
    EXPECT_EQ(r.failures[0].code, port::webview::kWebViewErrorTimedOut);
    EXPECT_EQ(r.failures[0].url, server.url("/hold"));
    // The engine's own cancellation that follows is not a second report.
    ASSERT_TRUE(engineCaughtUp(view));
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_FALSE(view.isLoading());

    // Only GET loads a page.
    view.loadRequest({.url = server.url("/hold"), .method = "POST"});
    EXPECT_EQ(r.failures.back().code, port::webview::kWebViewErrorUnsupportedMethod);
    EXPECT_EQ(server.requestCount(), 1u);
    server.stop();
}

TEST_F(WebViewTest, ThePageIsDrawnInsideItsFrame) {
    auto screen = std::make_shared<port::ui::View>(port::ui::Rect{0, 0, 200, 150});
    screen->setBackgroundColor(port::ui::Color{1, 1, 1, 1});
    auto view = std::make_shared<WebView>(port::ui::Rect{20, 30, 120, 80});
    screen->addSubview(view);
    Recorder r;
    view->setDelegate(&r);
    view->loadHtml(pageWith("", "#3366cc"), "https://127.0.0.1/");
    ASSERT_TRUE(waitEnded(r, 0));
    ASSERT_TRUE(driver.pumpUntil([&] { return view->snapshotCount() > 0; }, 30s));

    const port::ui::Picture picture = port::ui::renderView(*screen, 1);
    test::TempDir out("png");
    const std::string path = out.file("frame.png");
    ASSERT_TRUE(port::png::write(path, picture.rgba.data(), picture.rgba.size(), picture.width,
                                 picture.height));
    const auto image = port::png::read(path);
    ASSERT_TRUE(image);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[size_t(y * image->width + x) * 4];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    for (auto [x, y] : {std::pair{21, 31}, {80, 70}, {138, 108}}) EXPECT_EQ(at(x, y), 0x3366ccu) << x << "," << y;
    for (auto [x, y] : {std::pair{19, 29}, {141, 70}, {80, 111}, {5, 5}}) EXPECT_EQ(at(x, y), 0xffffffu) << x << "," << y;
}

TEST_F(WebViewTest, AnAddressTheEngineWillNotContactFailsTheLoad) {
    test::TempDir certs("certs");
    ASSERT_TRUE(test::makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    test::TempDir root("root");
    root.write("a.html", pageWith("a"));
    test::NginxServer nginx({.root = root.path(),
                             .tls = true,
                             .certFile = certs.file("cert.pem"),
                             .keyFile = certs.file("key.pem")});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const int closed = test::freeLoopbackPort();
    ASSERT_NE(closed, 0);
    ASSERT_FALSE(test::canConnectLoopback(closed));

    const std::string policy = "WebKitPolicyError", io = "g-io-error-quark";
    struct Case {
        const char* name;
        std::string url;
        bool afterPage;  // a page loaded in the view first
        const std::string& domain;
        int code;
    };
    const Case cases[] = {
        // Restricted ports: the engine sends nothing and, on a view's first navigation, commits
        // an empty page instead of failing.
        {"restricted port, fresh view", "https://127.0.0.1:1/x", false, policy, 103},
        {"restricted port after a page", "https://127.0.0.1:9/x", true, policy, 103},
        {"closed ordinary port", "https://127.0.0.1:" + std::to_string(closed) + "/x", false, io, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        WebView view({0, 0, 100, 100}, WebViewSettings{.trustAnchorsFile = certs.file("cert.pem")});
        view.setDelegate(&r);
        if (c.afterPage) {
            view.loadRequest({.url = nginx.url("/a.html")});
            ASSERT_TRUE(waitEnded(r, 0));
            ASSERT_EQ(r.events, (std::vector<std::string>{"start", "finish"}));
            ASSERT_TRUE(driver.pumpUntil([&] { return view.snapshotCount() > 0; }, 30s));
            r = Recorder{};
        }
        const uint64_t snapshots = view.snapshotCount();
        view.loadRequest({.url = c.url});
        ASSERT_TRUE(waitEnded(r, 0));
        // Nothing more follows the failure (no finish of the empty page).
        ASSERT_TRUE(engineCaughtUp(view));
        EXPECT_EQ(r.events, (std::vector<std::string>{"start", "fail"}));
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(r.failures[0].domain, c.domain) << r.failures[0].message;
        EXPECT_EQ(r.failures[0].code, c.code) << r.failures[0].message;
        EXPECT_EQ(r.failures[0].url, c.url);
        EXPECT_FALSE(r.failures[0].message.empty());
        // The view still draws what it showed before.
        EXPECT_EQ(view.snapshotCount(), snapshots);

        // The view loads on afterwards.
        view.loadRequest({.url = nginx.url("/a.html")});
        ASSERT_TRUE(waitEnded(r, 1));
        EXPECT_EQ(r.events.back(), "finish");
        EXPECT_EQ(view.url(), nginx.url("/a.html"));
    }
    EXPECT_EQ(hits(nginx, "/x"), 0u);
}

// Clears a 4x4 texture through a framebuffer with the calling thread's current context and reads
// one pixel back: 0 when nothing could be drawn.
uint32_t clearAndRead(float r, float g, float b) {
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    uint8_t p[4] = {};
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// When the engine starts it sets up and tears down EGL displays of its own in this process; the
// contexts the game made before must keep working. The game's GL comes first here, so this
// holds only as the first test of its process (as ctest runs each test).
TEST(WebViewGlTest, TheGameKeepsDrawingOnceTheEngineStarts) {
    std::string error;
    auto context = port::EglContext::create(nullptr, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(port::EglContext::makeCurrent(context, &error)) << error;
    EXPECT_EQ(clearAndRead(1, 0, 0), 0xff0000ffu);
    ASSERT_TRUE(port::EglContext::makeCurrent(nullptr, &error)) << error;

    if (!port::webview::webEngineAvailable(&error)) GTEST_SKIP() << error;
    test::FrameDriver driver;
    WebView view({0, 0, 100, 100});
    Recorder r;
    view.setDelegate(&r);
    view.loadHtml(pageWith("", "#3366cc"), "https://127.0.0.1/");
    ASSERT_TRUE(driver.pumpUntil([&] { return r.ended() > 0; }, 30s));
    ASSERT_TRUE(driver.pumpUntil([&] { return view.snapshotCount() > 0; }, 30s));

    ASSERT_TRUE(port::EglContext::makeCurrent(context, &error)) << error;
    EXPECT_EQ(clearAndRead(0, 1, 0), 0x00ff00ffu);
    ASSERT_TRUE(port::EglContext::makeCurrent(nullptr, &error)) << error;
    // New contexts too.
    auto later = port::EglContext::create(context.get(), &error);
    ASSERT_TRUE(later) << error;
    ASSERT_TRUE(port::EglContext::makeCurrent(later, &error)) << error;
    EXPECT_EQ(clearAndRead(0, 0, 1), 0x0000ffffu);
    ASSERT_TRUE(port::EglContext::makeCurrent(nullptr, &error)) << error;
}

}  // namespace
}  // namespace velto
