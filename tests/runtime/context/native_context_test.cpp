// The runtime context on its own: the frame's steps and its present rule, the main-thread drain
// within its budget, the move from starting to running, a reload asked for inside a frame, the
// entry page's two outcomes, with recording services in every slot; and the folder each game
// keeps its data in.
#include <GLES2/gl2.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "port/device/app_paths.h"
#include "port/net/web_origin.h"
#include "runtime/context/game_folders.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/async_task.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "tests/support/context_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;
using namespace std::chrono_literals;

// Frame work, as it lands in the trace.
const std::initializer_list<std::string_view> kFrameSteps = {
    "touch.flush", "fps.update", "scriptEngine.tickPendingReject", "asyncTasks.update", "core.onTick",
    "media.update", "timers.update", "canvas.", "splash.draw", "splash.finish", "ei.", "host."};

class FrameTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // The page comes from a local folder and does not end: the state stays as tests set it.
        hooks.pageEndsOnParse = false;
        std::filesystem::create_directories(home + "/page");
        std::ofstream(home + "/page/index.html") << "<html></html>";
        RuntimeOptions::set(option_keys::kPreloadPath, home + "/page");
        RuntimeOptions::set(option_keys::kEntry, "http://localhost/index.html");
        startContext();
        ASSERT_TRUE(framesUntil([&] { return trace.has("domParser.parse:http://localhost/index.html"); }));
        trace.clear();
    }
    // Something drawn to the screen in this frame's timers step.
    void drawIn(bool yes) {
        hooks.onTimersUpdate = [yes](NativeContext* c) {
            if (yes) c->glContext()->setPresentPending(true);
        };
    }
};

TEST_F(FrameTest, RunsItsStepsInTheFixedOrder) {
    GLuint texture = GLState::genTexture();
    auto* canvas = new StubMainCanvas(trace, ctx.get(), texture);
    ASSERT_TRUE(ctx->setMainCanvas(canvas));
    canvas->dropRef();  // the context keeps its own reference
    const uint32_t before = ctx->frameCount();

    frame();
    EXPECT_EQ(ctx->frameCount(), before + 1);
    EXPECT_EQ(trace.only(kFrameSteps),
              (Steps{"touch.flush", "fps.update", "scriptEngine.tickPendingReject", "asyncTasks.update",
                     "core.onTick", "media.update", "timers.update", "canvas.addToDocument", "canvas.flush2d",
                     "splash.draw"}));
    // The 2D canvas became the screen's source, and its flush the frame's drawing.
    EXPECT_EQ(ctx->glContext()->source(), canvas->renderingContext());
    EXPECT_TRUE(ctx->glContext()->presentPending());

    // Added once; a canvas without a context yet skips its blit (and the draw-call roll-over).
    trace.clear();
    canvas->dropContext();
    GLState::countDrawCall();
    const uint32_t calls = GLState::drawCalls();
    frame();
    EXPECT_EQ(trace.only({"canvas."}), Steps{});
    EXPECT_EQ(GLState::drawCalls(), calls);
    GLState::deleteTexture(texture);
}

TEST_F(FrameTest, PresentRule) {
    struct Case {
        bool source;
        int32_t state;
        bool drawn;
        bool rafRan;
        bool present;
    } cases[] = {
        {false, NativeContext::kStateRunning, false, true, true},   // no source: always
        {true, NativeContext::kStateNew, false, true, true},        // not running yet: always
        {true, NativeContext::kStateStarting, false, true, true},
        {true, NativeContext::kStateRunning, false, true, false},   // rAF ran, nothing drawn: skipped
        {true, NativeContext::kStateRunning, true, true, true},
        {true, NativeContext::kStateRunning, false, false, true},   // no rAF: presented anyway
        {true, NativeContext::kStateRunning, true, false, true},
    };
    auto* source = new StubRenderingContext(RenderingContext::kWebGL, ctx.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " state " << c.state << " drawn "
                                        << c.drawn << " rafRan " << c.rafRan);
        ctx->glContext()->setSource(c.source ? source : nullptr);
        ctx->setState(c.state);
        drawIn(c.drawn);
        evaluate(std::string("velto_native.rafRan = ") + (c.rafRan ? "true" : "false") + ";");
        EXPECT_EQ(frame(), c.present);
    }
    ctx->glContext()->setSource(nullptr);
    source->dropRef();
}

TEST_F(FrameTest, StartingBecomesRunningOnTheFirstFrameThatDraws) {
    ctx->setState(NativeContext::kStateStarting);
    drawIn(false);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame());  // a game that draws nothing stays starting
    EXPECT_EQ(ctx->state(), NativeContext::kStateStarting);
    drawIn(true);
    frame();
    EXPECT_EQ(ctx->state(), NativeContext::kStateRunning);
    frame();
    driver.runDue();  // the host's handlers run on the main queue
    EXPECT_EQ(trace.only({"ei.callnative:@onState", "host.@onState", "splash.finish"}),
              (Steps{"ei.callnative:@onState:{\"state\":\"starting\"}", "ei.callnative:@onState:{\"state\":\"running\"}",
                     "splash.finish", "host.@onState:{\"state\":\"starting\"}",
                     "host.@onState:{\"state\":\"running\"}"}));
}

TEST_F(FrameTest, TheDrainStopsOnceItsBudgetIsSpent) {
    // A chain: every closure takes 5 ms and posts the next, so each is a batch of its own.
    int chained = 0;
    std::function<void()> link = [&] {
        ++chained;
        driver.clock().advance(5ms);
        AsyncTaskPool::postToMainThread(link);
    };
    AsyncTaskPool::postToMainThread(link);
    frame();
    EXPECT_EQ(chained, 4);  // 0, 5, 10, 15 ms: the fourth ends past 16 ms
    frame();
    EXPECT_EQ(chained, 8);

    // The budget holds between the closures of one batch too: what is left waits for the next
    // frame.
    link = [&] { driver.clock().advance(5ms); };
    frame();  // the last link of the chain, now harmless
    int batch = 0;
    for (int i = 0; i < 10; ++i) AsyncTaskPool::postToMainThread([&] {
        ++batch;
        driver.clock().advance(5ms);
    });
    frame();
    EXPECT_EQ(batch, 4);
    frame();
    EXPECT_EQ(batch, 8);
    frame();
    EXPECT_EQ(batch, 10);
}

TEST_F(FrameTest, StopsEarlyForAReloadAndForAPauseInTheDrain) {
    // A closure that pauses the player: the frame ends after the drain.
    AsyncTaskPool::postToMainThread([this] { ctx->pause(); });
    trace.clear();
    EXPECT_TRUE(frame());
    EXPECT_EQ(trace.only(kFrameSteps), (Steps{"touch.flush", "fps.update", "scriptEngine.tickPendingReject",
                                              "asyncTasks.update"}));
    EXPECT_FALSE(ctx->running());
    ctx->resume();

    // A reload asked for in the frame lets the frame finish...
    hooks.onTimersUpdate = [](NativeContext* c) { c->requestReload("http://next/index.html"); };
    frame();
    EXPECT_TRUE(trace.has("splash.draw"));
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://next/index.html");
    // ... and the next one stops before the drain.
    hooks.onTimersUpdate = nullptr;
    trace.clear();
    EXPECT_TRUE(frame());
    EXPECT_EQ(trace.only(kFrameSteps), (Steps{"touch.flush", "fps.update", "scriptEngine.tickPendingReject"}));
}

TEST_F(FrameTest, TheShared2dTargetIsAChildOfTheScreenMadeOnce) {
    Shared2dContext* target = ctx->getShared2dContext();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ctx->getShared2dContext(), target);
    EXPECT_EQ(target->renderContext()->parent(), ctx->glContext());
    EXPECT_EQ(target->renderContext()->kind(), RenderContext::kShared2dKind);
    EXPECT_EQ(ctx->glContext()->childCount(), 1u);
    ctx->stop(false);
    EXPECT_EQ(ctx->shared2dContext(), nullptr);
    EXPECT_EQ(ctx->glContext()->childCount(), 0u);
}

class EntryPageTest : public ContextTest {
protected:
    HttpServer server;
};

TEST_F(EntryPageTest, AnArrivedPageGoesToTheAdapterAndTheParser) {
    server.route("GET", "/game/index.html", HttpReply{.status = 200, .body = "<html></html>"});
    const std::string url = server.url("/game/index.html");
    RuntimeOptions::set(option_keys::kEntry, url);
    startContext();
    ASSERT_TRUE(framesUntil([&] { return trace.has("domParser.parse:" + url); }));
    driver.runDue();
    EXPECT_EQ(trace.only({"network.submit", "core.launch", "webStorage.init", "domParser.parse", "domParser.resume",
                          "core.onHtmlLoaded", "host."}),
              (Steps{"network.submit:" + url, "domParser.resume", "core.launch:" + url, "webStorage.init:" + url,
                     "domParser.parse:" + url, "core.onHtmlLoaded", "host.@onState:{\"state\":\"starting\"}"}));
    EXPECT_EQ(ctx->state(), NativeContext::kStateStarting);
}

TEST_F(EntryPageTest, AFailedPageIsALoadError) {
    server.route("GET", "/gone/index.html", HttpReply{.status = 500, .body = "broken"});
    const std::string url = server.url("/gone/index.html");
    RuntimeOptions::set(option_keys::kEntry, url);
    startContext();
    ASSERT_TRUE(framesUntil([&] { return ctx->state() == NativeContext::kStateLoadFailed; }));
    driver.runDue();
    EXPECT_EQ(trace.only({"host.", "domParser.parse", "core.launch"}),
              (Steps{"host.@onError:{\"error\":\"load\",\"url\":\"" + url + "\",\"code\":\"500\"}"}));
    EXPECT_EQ(log.texts("ERROR"), (Steps{"Downloading " + url + " FAILED. errorCode: 500"}));
    // The FPS board is not shown, so the network's own line reaches the logger, not its log.
    EXPECT_THAT(log.texts("WARNING"), testing::Contains("Network Error: " + url + " Response Code: 500"));
    EXPECT_FALSE(trace.has("fps.log"));
    // The runtime keeps running its frames.
    EXPECT_TRUE(ctx->running());
}

TEST_F(ContextTest, ModeTwoStartsStartingBeforeAnyScript) {
    RuntimeOptions::set(option_keys::kRuntimeMode, "2");
    startContext();
    const Steps steps = trace.only({"ei.callnative:@onState", "fsRoots", "launchConfiguration", "script:",
                                    "builtin.loadPlugin", "core.launch", "domParser.resume", "network.submit"});
    EXPECT_EQ(steps, (Steps{"launchConfiguration", "ei.callnative:@onState:{\"state\":\"starting\"}", "fsRoots.init",
                            "network.submit:http://localhost/index.html", "script:ZXMLParser", "script:WebGame",
                            "script:WAGame", "builtin.loadPlugin", "domParser.resume"}));
    EXPECT_EQ(ctx->state(), NativeContext::kStateStarting);
}

// A page from a URL works in a folder of its origin's own under Library/origins: scheme, host and
// port tell origins apart and nothing else of the URL does, and each name is one plain folder name;
// a root the host names wins, and the mini-game modes work in their root itself.
TEST_F(ContextTest, APageFromAUrlWorksInAFolderOfItsOrigin) {
    struct {
        const char *a, *b;
        bool same;
    } pairs[] = {
        {"http://127.0.0.1:19100/index.html", "http://127.0.0.1:19100/other/page.html?x=1#y", true},
        {"http://127.0.0.1:19100/", "http://localhost:19104/", false},
        {"http://127.0.0.1:19100/", "http://127.0.0.1:19101/", false},
        {"http://127.0.0.1:19100/", "https://127.0.0.1:19100/", false},
        {"http://Game.Example/a", "http://game.example:80/b", true},
        {"https://game.example/", "https://game.example:0443/", true},
        {"http://player:secret@game.example/", "http://game.example/", true},
        {"http://[::1]:8080/", "http://[::1]/", false},
        {"http://a_b.example/", "http://a-b.example/", false},  // read alike
        {"http://../x", "http://%2e%2e/", true},  // the same host, escaped
        // One origin spelled as the URL parser allows is one folder.
        {"http://127.0.0.1:8000/", "http://127.1:8000/", true},
        {"http://127.0.0.1:8000/", "http://2130706433:8000/", true},
        {"http://127.0.0.1:8000/", "http://0x7f.0.0.1:8000/", true},
        {"http://[::1]:8000/", "http://[0:0:0:0:0:0:0:1]:8000/", true},
        {"http://[::ffff:127.0.0.1]/", "http://[::FFFF:7f00:1]/", true},
        {"http://127.0.0.1:8000/", "http://user@127.0.0.1:8000/x", true},
        {"HTTP://127.0.0.1:8000/", "http://127.0.0.1:8000/", true},
        {"http://127.0.0.1:8000/", "http://[::ffff:127.0.0.1]:8000/", false},
        // A host whose escape undone makes a numeric address is that address.
        {"http://79606%326/", "http://0.121.120.50/", true},
        {"http://127%2E1:8000/", "http://127.0.0.1:8000/", true},
    };
    for (const auto& p : pairs) {
        const std::string a = originFolderName(p.a), b = originFolderName(p.b);
        EXPECT_EQ(a == b, p.same) << p.a << " " << p.b << ": " << a << " " << b;
        for (const std::string& name : {a, b}) {
            ASSERT_FALSE(name.empty()) << p.a << " " << p.b;
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"), std::string::npos) << name;
            EXPECT_NE(name.front(), '.') << name;
        }
    }
    EXPECT_EQ(originFolderName("http://127.0.0.1:19100/index.html").rfind("http-127.0.0.1-19100-", 0), 0u);
    // A canonical spelling keeps the name earlier builds gave its folder, where its data is: the
    // digest is of "scheme://host:port", the scheme's port when the URL names none.
    struct {
        const char *url, *name;
    } kept[] = {
        {"http://127.0.0.1:8000/index.html", "http-127.0.0.1-8000-4411def9d576"},
        {"http://game.example/a", "http-game.example-80-f11776c1e761"},
        {"https://game.example/a", "https-game.example-443-2fa3fd2f6427"},
        {"http://[::1]:8080/", "http----1--8080-77b0e2a134f8"},
    };
    for (const auto& k : kept) EXPECT_EQ(originFolderName(k.url), k.name) << k.url;
    // A host that reads differently at each reading (an escape of an escape) names no one origin.
    for (const char* none : {"", "index.html", "/a/folder/index.html", "file:///a/index.html", "http://127%25252E1/"})
        EXPECT_EQ(originFolderName(none), "") << none;

    const std::string library = port::AppPaths::library();
    const std::string page = "http://127.0.0.1:19100/index.html";
    struct {
        const char *mode, *entry, *cachePath;
        std::string work;
    } rows[] = {
        {"0", page.c_str(), nullptr, library + "/origins/" + originFolderName(page) + "/games/"},
        {"0", page.c_str(), "/data/root", "/data/root/games/"},
        {"0", "index.html", nullptr, library + "/games/"},
        {"1", "/data/game.zip", "/data/root/", "/data/root/"},
        {"1", "/data/game.zip", nullptr, library + "/"},
    };
    for (const auto& r : rows) {
        RuntimeOptions::clear();
        RuntimeOptions::set(option_keys::kRuntimeMode, r.mode);
        RuntimeOptions::set(option_keys::kEntry, r.entry);
        if (r.cachePath) RuntimeOptions::set(option_keys::kCachePath, r.cachePath);
        EXPECT_EQ(gameWorkFolder(library), r.work) << r.mode << " " << r.entry;
    }

    // The context works there.
    RuntimeOptions::clear();
    RuntimeOptions::set(option_keys::kEntry, page);
    startContext();
    EXPECT_EQ(FileUtils::getWorkDirectory(), rows[0].work);
    EXPECT_TRUE(std::filesystem::is_directory(rows[0].work));
}

}  // namespace
}  // namespace velto::test
