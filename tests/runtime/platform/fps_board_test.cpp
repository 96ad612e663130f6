// The FPS board as the display shows it: the product's board in the player's container view,
// read back from presented frames (its translucent boxes, the colours of its texts and of the
// log panel's lines) and through the view tree (its texts and frames), on the virtual clock.
// The game fills every frame black.
#include <GLES2/gl2.h>

#include <functional>
#include <string>

#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/fps_board.h"
#include "runtime/platform/screen_gl_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

class FpsBoardTest : public PlatformTest {
protected:
    // A phone 180 x 320 points (the container as high), at 2 pixels a point.
    FpsBoardTest() : FpsBoardTest(180, 320) {}
    FpsBoardTest(double width, double height) : PlatformTest(width, height, 2), width_(width), height_(height) {}

    void SetUp() override {
        PlatformTest::SetUp();
        FpsBoard::forgetGameStarted();
        RuntimeServices table = productPageServices();
        table.fpsBoard = FpsBoard::shared();
        services = table;
        startPlayer();
        const int w = int(width_ * 2), h = int(height_ * 2);
        hooks.onTimersUpdate = [w, h](NativeContext* c) {
            GLState::bindFramebuffer(GL_FRAMEBUFFER, c->glContext()->framebuffer());
            GLState::viewport(0, 0, w, h);
            GLState::clearColor(0, 0, 0, 1);
            GLState::clear(GL_COLOR_BUFFER_BIT);
            c->glContext()->setPresentPending(true);
        };
        tick(2);
    }

    FpsBoard& board() { return *FpsBoard::shared(); }
    void show() { player->setFPSBoardEnable(true); }
    port::ui::View& container() { return *player->rtRootView()->containerView(); }
    // The container's subviews of that name.
    std::vector<port::ui::Label*> labels(const std::string& name) {
        std::vector<port::ui::Label*> found;
        for (const auto& v : container().subviews())
            if (v->name() == name) found.push_back(dynamic_cast<port::ui::Label*>(v.get()));
        return found;
    }
    port::ui::Label& label(const std::string& name) {
        auto found = labels(name);
        EXPECT_EQ(found.size(), 1u) << name;
        return *found.at(0);
    }
    // Counted seconds: 60 display refreshes each.
    void seconds(int n) { tick(60 * n); }

    Rgb at(int x, int y) const {
        const port::Frame& f = sink->last;
        if (x < 0 || y < 0 || x >= f.width || y >= f.height) return {-1, -1, -1};
        const uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels of the last frame inside a rectangle of points that pass.
    int count(const port::ui::Rect& points, const std::function<bool(Rgb)>& pass) const {
        int n = 0;
        for (int y = int(points.minY() * 2); y < int(points.maxY() * 2); ++y)
            for (int x = int(points.minX() * 2); x < int(points.maxX() * 2); ++x)
                if (pass(at(x, y))) ++n;
        return n;
    }

    double width_, height_;
};

bool isBoxRed(Rgb c) { return c.r == 64 && c.g == 0 && c.b == 0; }
bool isBlack(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool isWhite(Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }
bool isOrange(Rgb c) { return c.r > 230 && c.g > 110 && c.g < 145 && c.b < 20; }
bool isYellow(Rgb c) { return c.r > 230 && c.g > 230 && c.b < 20; }
bool isRed(Rgb c) { return c.r > 230 && c.g < 20 && c.b < 20; }

class FpsBoardSizeTest : public FpsBoardTest, public testing::WithParamInterface<int> {
protected:
    FpsBoardSizeTest() : FpsBoardTest(GetParam() == 320 ? 180 : 320, GetParam()) {}
};

TEST_P(FpsBoardSizeTest, TranslucentRedBoxesAtTheSizesOfTheContainersHeight) {
    // 320 points: lines of 10, labels 100 wide, 7.5 point text; 568: 15, 150, 12.
    const bool small = GetParam() == 320;
    const int line = small ? 10 : 15, width = small ? 100 : 150;
    ASSERT_EQ(container().bounds().height(), GetParam());
    show();
    tick();
    EXPECT_EQ(port::ui::toString(label("fpsLabel").frame()), "(0 0; " + std::to_string(width) + " " + std::to_string(2 * line) + ")");
    EXPECT_EQ(port::ui::toString(label("versionLabel").frame()),
              "(0 " + std::to_string(2 * line) + "; " + std::to_string(width) + " " + std::to_string(line) + ")");
    EXPECT_EQ(label("fpsLabel").font()->pointSize(), small ? 7.5 : 12);

    // Both boxes in pixels: red at a quarter over the black game, up to their edges and no further.
    const int w = width * 2, h = 3 * line * 2;
    for (auto [x, y] : {std::pair{w - 1, 0}, {w - 1, h / 2}, {w - 1, h - 1}, {w / 2, 2 * line * 2 - 1}, {w / 2, h - 1}})
        EXPECT_TRUE(isBoxRed(at(x, y))) << x << "," << y;
    for (auto [x, y] : {std::pair{w, 0}, {w, h - 1}, {0, h}, {w - 1, h}})
        EXPECT_TRUE(isBlack(at(x, y))) << x << "," << y;
    EXPECT_GT(count({0, 0, double(width), double(3 * line)}, isBoxRed), w * h * 3 / 4);
    // The native renderer's start turns both green.
    js("velto_native.nrInit()");
    tick();
    EXPECT_EQ(at(w - 1, 0).g, 64);
    EXPECT_EQ(at(w - 1, h - 1).g, 64);
    EXPECT_EQ(count({0, 0, double(width), double(3 * line)}, isBoxRed), 0);
}

INSTANTIATE_TEST_SUITE_P(Heights, FpsBoardSizeTest, testing::Values(320, 568));

TEST_F(FpsBoardTest, RatesAndVersionReadThroughTheViewTreeInTheirColours) {
    show();
    seconds(2);
    // Outside debug mode: no native rate, orange.
    const std::string draw = std::to_string(GLState::previousFrameDrawCalls());
    EXPECT_EQ(label("fpsLabel").text(), "FPS: 60\nDraw: " + draw);
    EXPECT_EQ(label("versionLabel").text(), "[1.1.2.24082931]");
    const port::ui::Rect box(0, 0, 100, 20);
    EXPECT_GT(count(box, isOrange), 10);
    EXPECT_EQ(count(box, isWhite), 0);

    // Debug mode: the native rate leads; at 58 or more the text is white.
    context()->setDebugMode(true);
    seconds(1);
    EXPECT_EQ(label("fpsLabel").text(), "FPS: 60 / 60\nDraw: " + draw);
    EXPECT_GT(count(box, isWhite), 10);
    EXPECT_EQ(count(box, isOrange), 0);
    context()->setDebugMode(false);

    // A framework version given by the host replaces the build number.
    RuntimeOptions::set(option_keys::kFrameworkVersion, "3.2");
    show();
    EXPECT_EQ(label("versionLabel").text(), "[1.1.2][3.2]");
}

TEST_F(FpsBoardTest, TheRateLineFollowsItsNumbers) {
    show();
    FPSBoardIos& b = *board().board();
    const port::ui::Color white{1, 1, 1, 1};
    struct Case {
        int fps, js, draw;
        const char* text;
        port::ui::Color color;
    } cases[] = {
        {60, 59, 12, "FPS: 60 / 59\nDraw: 12", white},
        {58, 20, 3, "FPS: 58 / 20\nDraw: 3", white},
        {57, 30, 3, "FPS: 57 / 30\nDraw: 3", FPSBoardIos::yellow()},
        {30, 30, 3, "FPS: 30 / 30\nDraw: 3", FPSBoardIos::orange()},
        {-1, 59, 12, "FPS: 59\nDraw: 12", FPSBoardIos::orange()},
    };
    for (const Case& c : cases) {
        b.updateFPS(c.fps, c.js, c.draw);
        EXPECT_EQ(b.fpsLabel()->text(), c.text);
        EXPECT_EQ(b.fpsLabel()->textColor(), c.color) << c.text;
    }
}

TEST_F(FpsBoardTest, LogLinesShowInTheirColoursAndGoAfterFiveCountedSeconds) {
    show();
    tick();
    RuntimeOptions::set(option_keys::kFpsLogTime, "1");  // handed on, sets nothing
    show();
    // A script error, then a warning the game sends.
    js("setTimeout(function () { throw new TypeError('boom'); }, 0)");
    tick(2);
    js("velto_native.sendFpsLog('slow frame', 1)");
    js("velto_native.sendFpsLog('hello', 0)");
    tick();
    port::ui::Label& panel = label("fpsLog");
    EXPECT_EQ(panel.text(), "TypeError: boom\nslow frame\nhello\n");
    const port::ui::Rect area = panel.frame();
    EXPECT_EQ(area.minY(), 30);
    const double line = panel.font()->lineHeight();
    EXPECT_DOUBLE_EQ(area.height(), 3 * line);
    EXPECT_GT(count({0, 30, area.width(), line}, isRed), 10);
    EXPECT_EQ(count({0, 30, area.width(), line}, isYellow), 0);
    EXPECT_GT(count({0, 30 + line, area.width(), line}, isYellow), 10);
    EXPECT_GT(count({0, 30 + 2 * line, area.width(), line}, isWhite), 10);

    seconds(4);
    EXPECT_EQ(panel.text(), "TypeError: boom\nslow frame\nhello\n");
    seconds(1);
    EXPECT_EQ(panel.text(), "");
    EXPECT_EQ(port::ui::toString(panel.frame()), "(0 30; 0 0)");
    EXPECT_EQ(count({0, 30, 100, 40}, [](Rgb c) { return !isBlack(c); }), 0);
}

TEST_F(FpsBoardTest, ALineThatDoesNotFitWaitsUntilEarlierOnesHaveGone) {
    show();
    FPSLog& log = board().board()->log();
    // Frames until the panel has counted to t.
    auto countTo = [&](int64_t t) {
        for (int i = 0; i < 600 && log.timeStamp() < t; ++i) tick();
        ASSERT_EQ(log.timeStamp(), t);
    };
    js("velto_native.sendFpsLog('first', 0)");
    countTo(2);
    // The panel may grow to the container's height less the labels (320 - 30 points).
    const double line = label("fpsLog").font()->lineHeight();
    const int fits = int(290 / line);
    std::string tall;
    for (int i = 0; i < fits; ++i) tall += (i ? "\\n" : "") + std::string("line ") + std::to_string(i);
    js("velto_native.sendFpsLog('" + tall + "', 2)");
    tick();
    EXPECT_EQ(log.lineCount(), 2u);
    EXPECT_EQ(log.displayCount(), 1);
    EXPECT_EQ(label("fpsLog").text(), "first\n");
    countTo(4);
    EXPECT_EQ(label("fpsLog").text(), "first\n");
    // The first goes at 5 counted seconds, the tall one shows in its place for its own five.
    countTo(5);
    tick();
    EXPECT_EQ(log.displayCount(), 1);
    EXPECT_EQ(label("fpsLog").text().substr(0, 7), "line 0\n");
    EXPECT_DOUBLE_EQ(label("fpsLog").frame().height(), fits * line);
    EXPECT_GT(count({0, 30 + (fits - 1) * line, 20, line}, isRed), 5);
    countTo(6);
    EXPECT_EQ(log.displayCount(), 1);
    countTo(7);
    EXPECT_EQ(log.lineCount(), 0u);
    EXPECT_EQ(label("fpsLog").text(), "");
}

TEST_F(FpsBoardTest, EnablingTwiceReplacesTheBoardAndHiddenItTakesNoLines) {
    js("velto_native.sendFpsLog('unseen', 2)");
    show();
    js("velto_native.sendFpsLog('old', 2)");
    FPSBoardIos* first = board().board();
    show();
    tick();
    EXPECT_NE(board().board(), first);
    EXPECT_EQ(labels("fpsLabel").size(), 1u);
    EXPECT_EQ(labels("versionLabel").size(), 1u);
    EXPECT_EQ(labels("fpsLog").size(), 1u);
    EXPECT_EQ(label("fpsLog").text(), "");
    EXPECT_EQ(count({0, 30, 100, 20}, isRed), 0);
    // Not enabled: the board stays as it is; destroyed: nothing of it is left.
    player->setFPSBoardEnable(false);
    EXPECT_TRUE(board().enabled());
    board().destroy();
    tick();
    EXPECT_TRUE(labels("fpsLabel").empty());
    EXPECT_EQ(count({0, 0, 100, 30}, [](Rgb c) { return !isBlack(c); }), 0);
}

TEST_F(FpsBoardTest, TheGameStartedMessageGoesOncePerProcessAlsoWithTheBoardHidden) {
    ASSERT_FALSE(board().enabled());
    std::vector<std::string> heard;
    ExternalInterface::registerHandler("@veltoGameStarted", [&](const std::string& v) { heard.push_back(v); });
    tick(30);
    EXPECT_TRUE(heard.empty());  // no present rate yet
    seconds(3);
    // Outside debug mode its value is -1.
    EXPECT_EQ(heard, (std::vector<std::string>{"-1"}));
    EXPECT_TRUE(FpsBoard::gameStartedSent());
    // A new game in the same process does not send it again.
    player->stop(false);
    player->start();
    player->startMainLoop();
    show();
    seconds(3);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(FpsBoardTest, InDebugModeTheGameStartedMessageCarriesTheNativeRate) {
    context()->setDebugMode(true);
    std::vector<std::string> heard;
    ExternalInterface::registerHandler("@veltoGameStarted", [&](const std::string& v) { heard.push_back(v); });
    seconds(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"60"}));
}

}  // namespace
}  // namespace velto::test
