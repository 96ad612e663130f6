// `velto run --window` and `velto-app --window` on a real X server (an Xvfb the test starts on a
// display number of its own): every frame presented, and the window's pixels as the X server
// holds them (read back with ImageMagick's `import`) equal to the headless PNG of the same
// frame, at 1 and 2 pixels per point. Then a player at the desk (pointer and keys synthesized by
// xdotool) logs in through the channel SDK's login window over a game in velto-app, against the
// channel platform's stand-in, and pays in its payment centre. Each step waits for what the
// window shows, the stand-in's request log or the app's own lines (in its debug mode one for
// every finger, saying where it landed); that something happened only once is read after a
// later touch on the game has been logged.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "port/device/plist.h"
#include "port/gl/png.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/channel_pay_platform.h"
#include "tests/support/channel_platform.h"
#include "tests/support/channel_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An Xvfb of the test's own, on the display number it picks (-displayfd). Killed with the test.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            if (dup2(fds[1], 3) < 0) _exit(127);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x1400x24",
                   "-nocursor", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (pid_ > 0 && (number.empty() || number.back() != '\n')) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;  // Xvfb could not start (not installed: exec failed)
            number.append(buf, size_t(n));
        }
        ::close(fds[0]);
        if (!number.empty() && number.back() == '\n') display_ = ":" + number.substr(0, number.size() - 1);
    }
    ~XServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program started with DISPLAY set, its standard output and error read as they come.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& args, const std::string& display) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            setenv("DISPLAY", display.c_str(), 1);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                output_.append(buf, size_t(n));
                changed_.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(mutex_);
            eof_ = true;
            changed_.notify_all();
        });
    }
    ~Started() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (reader_.joinable()) reader_.join();
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    // Waits (at most limit) for a line holding needle; false when the program ended or the
    // limit passed first.
    bool waitFor(const std::string& needle, std::chrono::seconds limit = 60s) {
        return waitUntil([&](const std::string& output) { return output.find(needle) != std::string::npos; }, limit);
    }
    // Waits (at most limit) until the output so far passes test; false when the program ended
    // or the limit passed first.
    bool waitUntil(const std::function<bool(const std::string&)>& test, std::chrono::seconds limit = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return test(output_) || eof_; }) && test(output_);
    }
    size_t count(const std::string& needle) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (size_t at = output_.find(needle); at != std::string::npos; at = output_.find(needle, at + 1)) ++n;
        return n;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // The window is closed as a desktop closes it (SDL turns SIGTERM into its quit event); the
    // exit status.
    int close() {
        kill(pid_, SIGTERM);
        return finish();
    }
    int finish() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        if (reader_.joinable()) reader_.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool eof_ = false;
};

// The X window of the program's screen (SDL names it "Velto"), once it is mapped.
std::string windowId(const std::string& display) {
    int status = -1;
    std::string id = runTool("DISPLAY=" + display + " timeout 30 xdotool search --sync --onlyvisible --name '^Velto$' 2>&1",
                             &status);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (status != 0 || id.empty() || id.find('\n') != std::string::npos) return {};
    return id;
}

// The window's pixels as the X server holds them.
std::optional<port::png::Image> readWindow(const std::string& display, const std::string& id, const std::string& png) {
    int status = -1;
    const std::string out = runTool("DISPLAY=" + display + " import -window " + id + " " + shellQuote("png:" + png) + " 2>&1",
                                    &status);
    EXPECT_EQ(status, 0) << out;
    std::string error;
    auto image = port::png::read(png, &error);
    EXPECT_TRUE(image) << error;
    return image;
}

// Pixels that differ in any of red, green or blue (the window has no alpha), and the first.
std::string compareRgb(const port::png::Image& window, const port::png::Image& headless) {
    if (window.width != headless.width || window.height != headless.height)
        return "size " + std::to_string(window.width) + "x" + std::to_string(window.height) + " against " +
               std::to_string(headless.width) + "x" + std::to_string(headless.height);
    size_t differ = 0;
    std::string first;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const uint8_t* a = &window.rgba[(size_t(y) * window.width + x) * 4];
            const uint8_t* b = &headless.rgba[(size_t(y) * headless.width + x) * 4];
            if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
            if (differ++ == 0)
                first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a[0]) + " " +
                        std::to_string(a[1]) + " " + std::to_string(a[2]) + " against " + std::to_string(b[0]) + " " +
                        std::to_string(b[1]) + " " + std::to_string(b[2]);
        }
    return differ ? std::to_string(differ) + " pixels differ;" + first : std::string();
}

// A still picture drawn on every frame, in 2D at the screen's pixels: unequal colours in the
// corners (a channel swap or a mirror shows), hard edges one pixel wide (any scaling shows),
// a gradient and text. The third frame says so; the picture never changes.
const char* kStillScene = R"(<!DOCTYPE html>
<html><body style="margin:0"><canvas id="c"></canvas><script>
var c = document.getElementById('c');
var r = window.devicePixelRatio || 1;
c.width = Math.round(window.innerWidth * r);
c.height = Math.round(window.innerHeight * r);
var g = c.getContext('2d');
var frames = 0;
function draw() {
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#204060'; g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#ff0000'; g.fillRect(0, 0, 20, 10);
  g.fillStyle = '#00ff00'; g.fillRect(c.width - 20, 0, 20, 10);
  g.fillStyle = '#0000ff'; g.fillRect(0, c.height - 10, 20, 10);
  g.fillStyle = '#ffff00'; g.fillRect(c.width - 20, c.height - 10, 20, 10);
  for (var x = 30; x < 90; x += 2) { g.fillStyle = x % 4 ? '#ffffff' : '#000000'; g.fillRect(x, 20, 1, 30); }
  var grad = g.createLinearGradient(0, 60, c.width, 60);
  grad.addColorStop(0, '#ff8000'); grad.addColorStop(1, '#8000ff');
  g.fillStyle = grad; g.fillRect(0, 60, c.width, 30);
  g.fillStyle = '#ffffff'; g.font = (14 * r) + 'px sans-serif'; g.fillText('Velto 窗口 Ag', 10 * r, 120 * r);
  g.strokeStyle = '#e0c000'; g.lineWidth = 3 * r; g.beginPath(); g.arc(c.width / 2, c.height * 0.7, 30 * r, 0, 6); g.stroke();
  if (++frames === 3) console.log('still scene drawn');
  requestAnimationFrame(draw);
}
draw();
</script></body></html>)";

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = [](const char* tool) {
            int status = -1;
            runTool(std::string("command -v ") + tool + " >/dev/null", &status);
            return status == 0;
        };
        VELTO_REQUIRE_TOOL(found("Xvfb"), "Xvfb", "no Xvfb in PATH");
        ASSERT_TRUE(found("xdotool") && found("import"))
            << "xdotool and ImageMagick's import come with Xvfb from tools/setup.sh";
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }
    const std::string& display() const { return x_->display(); }

    TempDir scratch;
    std::unique_ptr<XServer> x_;
};

// A display number nothing serves: no socket and no lock file of an X server on it.
std::string deadDisplay() {
    for (int n = 917; n < 1017; ++n) {
        const std::string number = std::to_string(n);
        std::error_code ec;
        if (!fs::exists("/tmp/.X11-unix/X" + number, ec) && !fs::exists("/tmp/.X" + number + "-lock", ec))
            return ":" + number;
    }
    return {};
}

// --window where no window can be seen: with DISPLAY unset, and with a display that names no
// server, both tools refuse with status 2 and one line naming the display, before anything runs
// (the home folder is never made). SDL would otherwise fall back to its off-screen driver.
TEST(WindowWithoutDisplay, BothToolsRefuseWithOneLineNamingTheDisplay) {
    TempDir scratch;
    scratch.write("game/index.html", "<html></html>");
    const std::string dead = deadDisplay();
    ASSERT_FALSE(dead.empty());
    const struct {
        const char* name;
        std::string environment;
        std::string says;
    } displays[] = {
        {"unset", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "DISPLAY is not set"},
        {"no server", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + dead,
         "no display server answers on DISPLAY '" + dead + "'"},
    };
    for (const auto& d : displays) {
        const std::string home = scratch.path() + "/home-" + std::string(d.name).substr(0, 2);
        const struct {
            const char* program;
            std::string args;
            const char* prefix;
        } tools[] = {
            {VELTO_RUNNER, "run " + shellQuote(scratch.path() + "/game") + " --window --frames 0 --home " + shellQuote(home),
             "velto: --window: "},
            {VELTO_APP, "--window --frames 0 --home " + shellQuote(home), "velto-app: --window: "},
        };
        for (const auto& t : tools) {
            SCOPED_TRACE(std::string(d.name) + " " + t.prefix);
            const ProgramRun run = runProgram(t.program, t.args + " 2>&1", d.environment);
            EXPECT_EQ(run.status, 2) << run.output;
            // One line: the tool, the option, and the display it could not use.
            EXPECT_EQ(run.output.rfind(t.prefix, 0), 0u) << run.output;
            EXPECT_NE(run.output.find(d.says), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
            EXPECT_FALSE(fs::exists(home)) << "nothing ran";
        }
    }
}

// Matches "ran N frames, M presented" (the runner) or "ran N game frames, M presented" (the app).
std::pair<int, int> ranAndPresented(const std::string& output) {
    std::smatch m;
    if (!std::regex_search(output, m, std::regex("ran (\\d+) (?:game )?frames, (\\d+) presented"))) return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
}

// The picture a started program shows in its window once its still scene is drawn, read back
// from the X server, against the headless run's PNG; every frame the run made presented. The
// program is closed; its output goes to output.
void expectWindowShowsHeadlessPicture(const std::string& display, Started& program, const std::string& headlessPng,
                                      const std::string& xPng, int scale, std::string* output) {
    ASSERT_TRUE(program.waitFor("still scene drawn")) << program.output();
    const std::string id = windowId(display);
    ASSERT_FALSE(id.empty()) << program.output();
    auto window = readWindow(display, id, xPng);
    ASSERT_TRUE(window);
    EXPECT_EQ(program.close(), 0) << program.output();
    *output = program.output();
    EXPECT_EQ(output->find("no current GL context"), std::string::npos) << *output;
    const auto [ran, presented] = ranAndPresented(*output);
    EXPECT_GE(ran, 3) << *output;
    EXPECT_GE(presented, ran) << *output;

    std::string error;
    auto expected = port::png::read(headlessPng, &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(expected->width, 200 * scale);
    EXPECT_EQ(compareRgb(*window, *expected), "") << "the window against the headless run";
}

TEST_F(WindowTest, RunnerWindowPresentsEveryFrameAndShowsTheHeadlessPicture) {
    const std::string game = scratch.path() + "/game";
    fs::create_directories(game);
    scratch.write("game/index.html", kStillScene);
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const std::string common = " --size 200x160 --scale " + std::string(scale) + " --home " +
                                   shellQuote(scratch.path() + "/home");
        // The same frame without a window.
        const std::string headlessPng = scratch.path() + "/headless-" + scale + ".png";
        ProgramRun headless = runProgram(VELTO_RUNNER, "run " + shellQuote(game) + common + " --frames 5 --screenshot " +
                                                           shellQuote(headlessPng) + " 2>&1");
        ASSERT_EQ(headless.status, 0) << headless.output;

        const std::string windowShot = scratch.path() + "/window-run-" + scale + ".png";
        Started run(VELTO_RUNNER,
                    {"run", game, "--window", "--frames", "0", "--size", "200x160", "--scale", scale, "--home",
                     scratch.path() + "/home", "--screenshot", windowShot},
                    display());
        std::string output;
        ASSERT_NO_FATAL_FAILURE(expectWindowShowsHeadlessPicture(display(), run, headlessPng, scratch.path() + "/x-" + scale + ".png",
                                                                 std::stoi(scale), &output));
        EXPECT_EQ(output.find("not linked"), std::string::npos) << output;
        std::string error;
        auto expected = port::png::read(headlessPng, &error);
        ASSERT_TRUE(expected) << error;
        auto last = port::png::read(windowShot, &error);
        ASSERT_TRUE(last) << error;
        EXPECT_EQ(compareRgb(*last, *expected), "") << "the windowed run's own screenshot";
    }
}

// A window destroyed outright, not asked to close (a window manager's kill, `xdotool
// windowclose`), ends the run as a close does: the run's last line, status 0 and no X error,
// though frames were still being drawn into it.
TEST_F(WindowTest, RunnerWindowDestroyedOutrightEndsTheRunAsACloseDoes) {
    const std::string game = scratch.path() + "/game";
    fs::create_directories(game);
    scratch.write("game/index.html", kStillScene);
    Started run(VELTO_RUNNER,
                {"run", game, "--window", "--frames", "0", "--size", "200x160", "--scale", "1", "--home",
                 scratch.path() + "/home"},
                display());
    ASSERT_TRUE(run.waitFor("still scene drawn")) << run.output();
    const std::string id = windowId(display());
    ASSERT_FALSE(id.empty()) << run.output();
    int status = -1;
    const std::string out = runTool("DISPLAY=" + display() + " xdotool windowclose " + id + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(run.waitUntil([](const std::string& o) { return ranAndPresented(o).first >= 3; })) << run.output();
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_EQ(run.output().find("X Error"), std::string::npos) << run.output();
}

TEST_F(WindowTest, AppWindowPresentsEveryFrameAndShowsTheHeadlessPicture) {
    fs::create_directories(scratch.path() + "/content");
    NginxServer nginx({.root = scratch.path() + "/content"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_TRUE(makeZip(scratch.path() + "/content/game.zip", itemsOf({{"index.html", kStillScene}})));
    scratch.write("content/version.txt", "v1");
    const std::string home = scratch.path() + "/home", bundle = home + "/App.app";
    writeInfoPlist(bundle, loopbackSettings(nginx.url("/"), nginx.port()));

    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const std::vector<std::string> common = {"--home", home, "--bundle", bundle, "--size", "200x160", "--scale",
                                                 scale, "--timeout", "30"};
        const std::string headlessPng = scratch.path() + "/app-headless-" + scale + ".png";
        std::string args;
        for (const auto& a : common) args += " " + shellQuote(a);
        ProgramRun headless = runProgram(VELTO_APP, args + " --frames 5 --screenshot " + shellQuote(headlessPng) + " 2>&1");
        ASSERT_EQ(headless.status, 0) << headless.output;

        std::vector<std::string> windowed = common;
        for (const char* a : {"--window", "--frames", "0"}) windowed.push_back(a);
        Started app(VELTO_APP, windowed, display());
        std::string output;
        ASSERT_NO_FATAL_FAILURE(expectWindowShowsHeadlessPicture(
            display(), app, headlessPng, scratch.path() + "/app-x-" + scale + ".png", std::stoi(scale), &output));
    }
}

std::array<int, 3> rgbAt(const port::png::Image& image, int x, int y) {
    const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

bool closeTo(std::array<int, 3> c, std::array<int, 3> want, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(c[i] - want[i]) > tolerance) return false;
    return true;
}

// --- input -----------------------------------------------------------------------------------

// The pointer and the keyboard of the X server, as a person at the desk moves and types.
class Desk {
public:
    Desk(std::string display, std::string window) : display_(std::move(display)), window_(std::move(window)) {}
    // A left click at the window's pixel (x, y).
    void click(int x, int y) {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void type(const std::string& text) { xdotool("type --delay 0 " + shellQuote(text)); }
    void focus() { xdotool("windowfocus --sync " + window_); }
    std::optional<port::png::Image> picture(const std::string& png) { return readWindow(display_, window_, png); }
    // Waits until the window's picture passes test (read back from the X server every pass);
    // the last one read is kept in shot.
    bool waitForPicture(const std::string& png, const std::function<bool(const port::png::Image&)>& test) {
        for (int i = 0; i < 300; ++i) {
            shot = picture(png);
            if (!shot) return false;
            if (test(*shot)) return true;
        }
        return false;
    }
    std::optional<port::png::Image> shot;

private:
    void xdotool(const std::string& args) {
        int status = -1;
        const std::string out = runTool("DISPLAY=" + display_ + " xdotool " + args + " 2>&1", &status);
        EXPECT_EQ(status, 0) << args << ": " << out;
    }
    std::string display_, window_;
};

// The lines the app writes in its debug mode for each finger that comes down, in order:
// "touch down at (X, Y) in WINDOW: VIEW", with "; VIEW animates and takes no touches" when an
// animation turned the finger away from what lies there.
std::vector<std::string> landings(const std::string& output) {
    static const std::string kMark = "touch down at (";
    std::vector<std::string> lines;
    for (size_t at = output.find(kMark); at != std::string::npos; at = output.find(kMark, at + 1))
        lines.push_back(output.substr(at, output.find('\n', at) - at));
    return lines;
}

// A player's press on a control of the screen the test has seen: a click at the window's pixel
// (x, y), then the app's own line for that finger. A screen that still animates takes no touches
// (as on the phone), and the loading indicator's cover takes them until it has gone: a press
// that the app says landed so is pressed again, as a player presses again. Every press waits
// for the app's word on it, so no step depends on how fast the machine is. True once the line
// names `on` as the view that took the finger; any other landing fails, with the line in *why.
bool press(Desk& desk, Started& app, int x, int y, const std::string& on, std::string* why) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (size_t seen = landings(app.output()).size(); std::chrono::steady_clock::now() < until; ++seen) {
        desk.click(x, y);
        if (!app.waitUntil([&](const std::string& output) { return landings(output).size() > seen; })) break;
        const std::string line = landings(app.output())[seen];
        const std::string view = line.substr(line.find(": ") + 2);
        if (view.rfind(on, 0) == 0) return true;
        if (line.find(" animates and takes no touches") == std::string::npos && view.rfind("ProgressHUD", 0) != 0) {
            *why = line;
            return false;
        }
    }
    *why = "no landing of the press";
    return false;
}

// The runner's window at two pixels a point: the pointer presses the button of the game's alert
// (its own place, in points), then the game under it.
TEST_F(WindowTest, RunnerPointerAtTwoPixelsAPointTapsTheAlertThenTheGame) {
    scratch.write("game/index.html", R"(<!DOCTYPE html>
<html><body style="margin:0"><canvas id="c" width="375" height="667"></canvas><script>
var g = document.getElementById('c').getContext('2d');
function frame() { g.fillStyle = '#00ff00'; g.fillRect(0, 0, 375, 667); requestAnimationFrame(frame); }
frame();
g.canvas.addEventListener('touchstart', function () { console.log('game touched'); });
alert('Welcome back');
</script></body></html>)");
    Started run(VELTO_RUNNER,
                {"run", scratch.path() + "/game", "--window", "--frames", "0", "--size", "375x667", "--scale", "2",
                 "--home", scratch.path() + "/home"},
                display());
    ASSERT_TRUE(run.waitFor("velto: alert: Welcome back")) << run.output();
    const std::string id = windowId(display());
    ASSERT_FALSE(id.empty()) << run.output();
    Desk desk(display(), id);
    // The alert's white box over the dimmed game.
    ASSERT_TRUE(desk.waitForPicture(scratch.path() + "/alert.png", [&](const port::png::Image& p) {
        const auto corner = rgbAt(p, 20, 20);
        return corner[1] > 60 && corner[1] < 200 && corner[0] < 10 && !closeTo(rgbAt(p, 375, 667), corner, 40);
    }));
    // Its button (two pixels a point) closes it; the game shows whole again and takes the next
    // press. Once that touch is logged, the first press is known not to have reached the game.
    desk.click(375, 724);
    ASSERT_TRUE(desk.waitForPicture(scratch.path() + "/closed.png", [&](const port::png::Image& p) {
        return closeTo(rgbAt(p, 375, 620), {0, 255, 0}) && closeTo(rgbAt(p, 20, 20), {0, 255, 0});
    }));
    desk.click(375, 300);
    ASSERT_TRUE(run.waitFor("game touched")) << run.output();
    EXPECT_EQ(run.close(), 0) << run.output();
    EXPECT_EQ(run.count("game touched"), 1u) << run.output();
}

// The game logs every message of its host, and asks for the login at start and for a payment
// once it is logged in.
const char* kPayingGame = R"(<!DOCTYPE html>
<html><body style="margin:0"><canvas id="c" width="375" height="667"></canvas><script>
var g = document.getElementById('c').getContext('2d');
function frame() { g.fillStyle = '#00ff00'; g.fillRect(0, 0, 375, 667); requestAnimationFrame(frame); }
frame();
g.canvas.addEventListener('touchstart', function () { console.log('game touched'); });
velto_native.receivedPluginInfo = function (m) {
  console.log('host says ' + m);
  if (JSON.parse(m).functionName === 'loginCallBack')
    ExternalInterface.call('pay', JSON.stringify({itemId: 'gem60', itemName: '60 gems', orderId: 'cp-0001',
      itemPrice: 6, goodsDesc: 'a bag of gems', roleId: 'r1', roleName: 'Hero', serverId: 's1',
      serverName: 'One', roleLevel: '3', vipLevel: '0', extrasParams: 'x'}));
};
ExternalInterface.call('TQLogin', '');
console.log('asked for the login');
</script></body></html>)";

TEST_F(WindowTest, PlayerLogsInAndPaysThroughTheChannelSdkWindowsWithPointerAndKeys) {
    ChannelServer channel;
    ASSERT_TRUE(channel.ok());
    ChannelPlatform platform(channel);
    ASSERT_TRUE(platform.makeAccount({.userName = "player01", .password = "Pw-Secret-93"}));
    ChannelPayPlatform pay(channel, "player01");
    pay.setPayWays({1, 2});
    pay.setBalances({.coins = 500});

    fs::create_directories(scratch.path() + "/content");
    NginxServer nginx({.root = scratch.path() + "/content"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_TRUE(makeZip(scratch.path() + "/content/game.zip", itemsOf({{"index.html", kPayingGame}})));
    scratch.write("content/version.txt", "v1");
    const std::string home = scratch.path() + "/home", bundle = home + "/App.app";
    writeInfoPlist(bundle, loopbackSettings(nginx.url("/"), nginx.port()));
    fs::copy(VELTO_SDK_BUNDLE_DIR, bundle + "/VEVAR.bundle", fs::copy_options::recursive);
    ASSERT_TRUE(port::PropertyList::writeFile(bundle + "/QN.plist", port::Value(qnPlistFor(channel)),
                                              port::PlistFormat::Xml));
    // The runtime's debug mode: the app's own log lines (the recharge result among them, and a
    // line for each finger) are printed.
    fs::create_directories(home + "/Documents/velto_internal");

    Started app(VELTO_APP, {"--home", home, "--bundle", bundle, "--size", "375x667", "--scale", "1", "--timeout", "30",
                            "--window", "--frames", "0"},
                display());
    ASSERT_TRUE(app.waitFor("asked for the login")) << app.output();
    const std::string id = windowId(display());
    ASSERT_FALSE(id.empty()) << app.output();
    Desk desk(display(), id);
    auto waitForPicture = [&](const std::string& name, const std::function<bool(const port::png::Image&)>& test) {
        return desk.waitForPicture(scratch.path() + "/" + name + ".png", test);
    };
    // The SDK's orange, exactly: nothing half-faded over it.
    auto orange = [](std::array<int, 3> c) { return closeTo(c, {255, 126, 0}, 0); };
    // The login card over the dimmed game, on its first page (the phone code's): the line
    // under the first page button. A pointer that reached only the game's window would leave
    // it there.
    ASSERT_TRUE(waitForPicture("login-open", [&](const port::png::Image& p) {
        return closeTo(rgbAt(p, 5, 5), {0, 128, 0}) && closeTo(rgbAt(p, 187, 480), {255, 255, 255}) &&
               orange(rgbAt(p, 88, 216));
    }));
    // The account page's button; then name and password typed into their fields, and the login
    // button.
    std::string why;
    ASSERT_TRUE(press(desk, app, 188, 198, "Button", &why)) << why << "\n" << app.output();
    ASSERT_TRUE(waitForPicture("login-tab", [&](const port::png::Image& p) { return orange(rgbAt(p, 188, 216)); }));
    desk.focus();
    ASSERT_TRUE(press(desk, app, 187, 268, "TextField", &why)) << why << "\n" << app.output();
    desk.type("player01");
    ASSERT_TRUE(press(desk, app, 187, 323, "TextField", &why)) << why << "\n" << app.output();
    desk.type("Pw-Secret-93");
    ASSERT_TRUE(press(desk, app, 187, 410, "Button", &why)) << why << "\n" << app.output();
    auto waitForRequest = [&](const std::string& path, size_t count) {
        for (int i = 0; i < 600 && channel.requests(path).size() < count; ++i) std::this_thread::sleep_for(50ms);
        return channel.requests(path).size() == count;
    };
    ASSERT_TRUE(waitForRequest("login/dologin", 1)) << app.output();
    ASSERT_TRUE(waitForRequest("login/xiaohao", 1)) << app.output();
    // The sub-account picker on the card; its one row is picked.
    ASSERT_TRUE(waitForPicture("picker", [&](const port::png::Image& p) {
        return orange(rgbAt(p, 300, 456)) && closeTo(rgbAt(p, 200, 380), {255, 255, 255}, 0);
    }));
    // The row's content view takes it (its labels take no touches).
    ASSERT_TRUE(press(desk, app, 150, 275, "View", &why)) << why << "\n" << app.output();
    ASSERT_TRUE(app.waitFor("host says {\"functionName\":\"loginCallBack\"")) << app.output();
    ASSERT_TRUE(waitForRequest("pay/getPayWayios", 1)) << app.output();
    // The centre over the game, its pay ways loaded: the platform coins are chosen, the pay
    // button pays.
    ASSERT_TRUE(waitForPicture("pay-centre", [&](const port::png::Image& p) {
        return closeTo(rgbAt(p, 60, 645), {255, 126, 0}, 0) && closeTo(rgbAt(p, 200, 500), {242, 242, 242}, 0);
    }));
    ASSERT_TRUE(press(desk, app, 187, 632, "Button", &why)) << why << "\n" << app.output();
    ASSERT_TRUE(waitForRequest("Ttbpaynew/ttbnew", 1)) << app.output();
    ASSERT_TRUE(app.waitFor("充值结果")) << app.output();
    // The centre gone, the game shows again and takes the pointer: once its touch is logged,
    // everything the pay's answer set going before it has run.
    ASSERT_TRUE(waitForPicture("after-pay", [&](const port::png::Image& p) {
        return closeTo(rgbAt(p, 187, 400), {0, 255, 0});
    }));
    ASSERT_TRUE(press(desk, app, 187, 400, "VeltoEAGLView", &why)) << why << "\n" << app.output();
    // Every press that reached the game (also one that a still-fading window let through) is
    // the game's touch, and no other.
    size_t onGame = 0;
    for (const std::string& line : landings(app.output())) onGame += line.find(": VeltoEAGLView") != std::string::npos;
    ASSERT_TRUE(app.waitUntil([&](const std::string& output) {
        size_t n = 0;
        for (size_t at = output.find("game touched"); at != std::string::npos; at = output.find("game touched", at + 1)) ++n;
        return n >= onGame;
    })) << app.output();
    EXPECT_EQ(app.close(), 0) << app.output();

    const std::string output = app.output();
    EXPECT_EQ(app.count("game touched"), onGame) << output;
    EXPECT_EQ(app.count("host says {\"functionName\":\"loginCallBack\""), 1u) << output;
    EXPECT_EQ(app.count("\\\"uin\\\": \\\"player01_1\\\""), 1u) << output;  // the sub-account picked
    EXPECT_EQ(app.count("充值结果"), 1u) << output;
    EXPECT_EQ(app.count("recharge succeeded"), 1u) << output;
    // What was typed is what went out; one login, one pay.
    const std::vector<ChannelRequest> logins = channel.requests("login/dologin");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].text("z"), "player01");
    EXPECT_EQ(logins[0].text("b"), "Pw-Secret-93");
    EXPECT_EQ(channel.requests("Ttbpaynew/ttbnew").size(), 1u);
    EXPECT_EQ(pay.balances().coins, 500 - 60);
}

}  // namespace
}  // namespace velto::test
