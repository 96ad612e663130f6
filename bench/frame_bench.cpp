// What a whole frame costs: each scene folder runs through the embedding facade as `velto run`
// runs it (the runner's GameRun), but back to back on the virtual clock, each frame moving it by
// one display refresh so that the game sees 60 frames a second. After the page runs and a
// warm-up, it times N frames in real time and prints their median, p90 and max, the process's
// CPU time over them and its peak RSS. A frame's time ends when the screen's present returns,
// which finishes the frame (glFinish, or the read-back when the pixels are wanted); llvmpipe
// rasterises every context's frames in the order they were handed over, so that finish also
// covers the offscreen contexts and targets flushed before it. The rasteriser threads' CPU time
// between the frames shows what was left for after them: more than a twentieth of the median
// frame's (and more than 0.2 ms) is a measuring fault, and the scene gets a warning and no ratio.
//
// Beside each scene it times the raster floor: as many textured, blended 32 x 32 quads as the
// scene declares sprites (bench.json {"sprites": N}), from a prebuilt vertex buffer in one draw
// call, on a drawable of the same size, finished each frame: what no runtime can go below on this
// machine. It runs in a
// process of its own (see floorServer). Its frames are interleaved with the scene's, one each,
// which of the two first taking turns, so that a machine busy with other work weighs on both
// alike. Scenes report their ratio to it, the median over the turns of the scene's frame to the
// floor's frame beside it; one that comes out below it gets a warning instead, since that can
// only be the measurement's fault.
//
// A scene may fix its screen (bench.json {"size": "WxH"}), which --size overrides. A scene with
// {"mode": 1} is a mini-game (game.json and game.js): its folder is zipped into a package first,
// which runs in mode 1. A scene with {"windows": true} shows port/ui windows over the game (and so
// reads every frame back, as the compositor paints the views over the game into the pixels a
// display gets; a scene with a clip, whose player's view is such a view, reads every frame back
// too). A scene with {"login": true} opens the channel SDK's login window over the game (the
// card on its page, the window shaded to half black once its opening animations have run) and
// reads every frame back likewise; the app's bundle carries the SDK bundle and a "QN.plist" whose
// server is never called, since no login starts (automatic login is off). A scene with
// {"pay": true} opens the SDK's payment centre over the game the same way (its pay-way request
// fails against that server, so it shows every pay way with Alipay H5 selected, once its
// presentation has run). A scene with {"game": "FOLDER"} keeps only its bench.json and runs the
// game of that sibling scene (the SDK windows' scenes run the 1000-sprite game this way).
//
// usage: velto_bench_frames [--frames N] [--warmup N] [--size WxH] [--readback-every-frame]
//                           [SCENE_FOLDER...]
// Without folders it runs the shipped scenes (bench/scenes/* and examples/hello).
#include <GLES2/gl2.h>
#include <rapidjson/document.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/payment/pay_order.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/usercentre/qn_su_tab_bar_vc.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "port/ui/core/application.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/window.h"
#include "port/audio/audio_output.h"
#include "port/device/app_paths.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/context.h"
#include "port/gl/drawable.h"
#include "runtime/core/logger.h"
#include "port/ui/core/screen.h"
#include "tests/support/frame_driver.h"
#include "tests/support/kit_screen.h"
#include "tests/support/tool_runner.h"
#include "tools/velto/runner.h"

namespace {

using namespace velto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int frames = 300;
    int warmup = 60;
    int width = 750;
    int height = 1334;
    int mode = 0;  // the runtime mode a scene runs in: 0 a page, 1 a mini-game package
    bool readbackEveryFrame = false;
    bool sizeGiven = false;
    std::vector<std::string> scenes;
};

struct Stats {
    double median = 0, p90 = 0, max = 0;  // microseconds
};

Stats statsOf(std::vector<double> us) {
    Stats s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size() - 1) + 0.5))]; };
    s.median = at(0.5);
    s.p90 = at(0.9);
    s.max = us.back();
    return s;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool parseSize(const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

// What bench.json declares: {"sprites": N} (0 when it declares none) and {"size": "WxH"} (the
// screen the scene is made for; width and height stay as they are when it declares none).
struct SceneDeclaration {
    int sprites = 0;
    int width = 0, height = 0;
    // {"clip": {"file": name, "seconds": s, "size": "WxH"}}: a video the page plays, made by the
    // ffmpeg command into a copy of the scene before it runs (no media files are kept in the tree).
    std::string clipFile;
    int clipSeconds = 0, clipWidth = 0, clipHeight = 0;
    // {"ready": text}: the scene is in its steady state once its page has written a console line
    // holding this text (a video that has started, say); until then frames run, with real time
    // for the work other threads do, before the warm-up begins.
    std::string ready;
    // {"mode": 1}: a mini-game, run from a package of the folder.
    int mode = 0;
    // {"windows": true}: the kit screen's windows (tests/support/kit_screen.h) are shown over
    // the game once it runs. The compositor paints windows only into frames whose pixels are
    // read back (as a display's are), so such a scene reads back every frame.
    bool windows = false;
    // {"login": true}: the channel SDK's login window is open over the game once it runs (see
    // SdkLoginWindow); frames are read back as for windows.
    bool login = false;
    // {"pay": true}: the channel SDK's payment centre is open over the game once it runs (see
    // SdkPayCentre); frames are read back likewise.
    bool pay = false;
    // {"usercentre": true}: the channel SDK's user centre is open over the game once it runs (see
    // SdkUserCentre); frames are read back likewise.
    bool usercentre = false;
    // {"game": name}: the game is that of the sibling scene folder of this name (a plain name).
    std::string game;
};

// A plain file or folder name: no separators, not "." or "..".
bool plainName(const std::string& name) {
    return !name.empty() && name[0] != '.' &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") == std::string::npos;
}

SceneDeclaration declarationOf(const fs::path& scene) {
    SceneDeclaration d;
    std::ifstream in(scene / "bench.json");
    if (!in) return d;
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    if (!doc.IsObject()) return d;
    if (doc.HasMember("sprites") && doc["sprites"].IsInt())
        d.sprites = std::clamp(doc["sprites"].GetInt(), 0, 16000);  // 4 vertices a sprite in 16-bit indices
    int w = 0, h = 0;
    if (doc.HasMember("size") && doc["size"].IsString() && parseSize(doc["size"].GetString(), w, h)) {
        d.width = w;
        d.height = h;
    }
    if (doc.HasMember("ready") && doc["ready"].IsString()) d.ready = doc["ready"].GetString();
    if (doc.HasMember("mode") && doc["mode"].IsInt() && doc["mode"].GetInt() == 1) d.mode = 1;
    if (doc.HasMember("windows") && doc["windows"].IsBool()) d.windows = doc["windows"].GetBool();
    if (doc.HasMember("login") && doc["login"].IsBool()) d.login = doc["login"].GetBool();
    if (doc.HasMember("pay") && doc["pay"].IsBool()) d.pay = doc["pay"].GetBool();
    if (doc.HasMember("usercentre") && doc["usercentre"].IsBool()) d.usercentre = doc["usercentre"].GetBool();
    if (doc.HasMember("game") && doc["game"].IsString() && plainName(doc["game"].GetString()))
        d.game = doc["game"].GetString();
    if (doc.HasMember("clip") && doc["clip"].IsObject()) {
        const auto& clip = doc["clip"];
        if (clip.HasMember("file") && clip["file"].IsString()) {
            const std::string file = clip["file"].GetString();
            // A plain name inside the scene only.
            if (plainName(file)) d.clipFile = file;
        }
        if (clip.HasMember("seconds") && clip["seconds"].IsInt()) d.clipSeconds = std::clamp(clip["seconds"].GetInt(), 1, 600);
        if (clip.HasMember("size") && clip["size"].IsString() && parseSize(clip["size"].GetString(), w, h)) {
            d.clipWidth = std::clamp(w, 16, 4096);
            d.clipHeight = std::clamp(h, 16, 4096);
        }
    }
    return d;
}

// A copy of the scene under home with its clip made by ffmpeg (a moving test picture and a tone);
// "" with *error when that fails.
std::string sceneWithClip(const fs::path& scene, const SceneDeclaration& d, const fs::path& home, std::string* error) {
    const fs::path copy = home / "clips" / scene.lexically_normal().filename();
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::create_directories(copy.parent_path(), ec);
    fs::copy(scene, copy, fs::copy_options::recursive, ec);
    if (ec) {
        *error = "cannot copy the scene: " + ec.message();
        return {};
    }
    const int w = d.clipWidth ? d.clipWidth : 640, h = d.clipHeight ? d.clipHeight : 360;
    const int seconds = d.clipSeconds ? d.clipSeconds : 10;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(w) + "x" +
                                std::to_string(h) + ":r=30:d=" + std::to_string(seconds) +
                                " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                                " -c:v libx264 -pix_fmt yuv420p -c:a aac " + velto::test::shellQuote((copy / d.clipFile).string());
    if (std::system(command.c_str()) != 0) {
        *error = "ffmpeg could not make " + d.clipFile;
        return {};
    }
    return copy.string();
}

// The scene folder zipped by python3's zipfile into a package under home, its files at the
// package's root; "" with *error when that fails.
std::string scenePackage(const fs::path& scene, const fs::path& home, std::string* error) {
    const fs::path package = home / "packages" / (scene.lexically_normal().filename().string() + ".zip");
    std::error_code ec;
    fs::create_directories(package.parent_path(), ec);
    const std::string script =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for folder, _, files in os.walk(sys.argv[2]):\n"
        "        for f in sorted(files):\n"
        "            path = os.path.join(folder, f)\n"
        "            z.write(path, os.path.relpath(path, sys.argv[2]))\n";
    int status = -1;
    const std::string output =
        velto::test::runTool(velto::test::pythonCommand() + " -c " + velto::test::shellQuote(script) + " " +
                                 velto::test::shellQuote(package.string()) + " " +
                                 velto::test::shellQuote(scene.string()) + " 2>&1",
                             &status);
    if (status != 0) {
        *error = "cannot zip the scene: " + output;
        return {};
    }
    return package.string();
}

// ---- the raster floor ------------------------------------------------------------------------

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// What the floor draws: `sprites` quads of spriteWidth x spriteHeight pixels on a width x height
// drawable.
struct FloorShape {
    int sprites = 0;
    int width = 0, height = 0;
    int spriteWidth = 32, spriteHeight = 32;
};

// Frames of the shape's quads drawn as the sprite scene draws them (same shader, blending, sprite
// size, and a texture of four sprite-sized cells sampled one texel a pixel) but from a buffer
// filled once, in one draw, finished each frame; on a GL context and drawable of its own.
class RasterFloor {
public:
    RasterFloor(const FloorShape& shape, std::string* error);
    ~RasterFloor();
    RasterFloor(const RasterFloor&) = delete;
    RasterFloor& operator=(const RasterFloor&) = delete;
    bool ok() const { return ok_; }
    // One frame: its time in microseconds.
    double frame();

private:
    std::shared_ptr<port::EglContext> context_;
    std::unique_ptr<port::LayerDrawable> drawable_;
    GLuint framebuffer_ = 0, program_ = 0, texture_ = 0, buffers_[2] = {};
    GLsizei indexCount_ = 0;
    bool ok_ = false;
};

RasterFloor::RasterFloor(const FloorShape& shape, std::string* error) {
    const int width = shape.width, height = shape.height, sw = shape.spriteWidth, sh = shape.spriteHeight;
    context_ = port::EglContext::create(nullptr, error);
    if (!context_ || !port::EglContext::makeCurrent(context_, error)) return;
    drawable_ = port::LayerDrawable::create(width, height, error);
    if (!drawable_) return;
    glGenFramebuffers(1, &framebuffer_);
    if (!drawable_->attach(framebuffer_, error)) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

    program_ = glCreateProgram();
    glAttachShader(program_, compile(GL_VERTEX_SHADER,
        "attribute vec2 a_pos; attribute vec2 a_uv; attribute vec4 a_tint;"
        "uniform vec2 u_half; varying vec2 v_uv; varying vec4 v_tint;"
        "void main() { v_uv = a_uv; v_tint = a_tint;"
        "  gl_Position = vec4(a_pos.x / u_half.x - 1.0, 1.0 - a_pos.y / u_half.y, 0.0, 1.0); }"));
    // At high precision, as the runtime hands every WebGL and display-list shader to the driver:
    // llvmpipe computes medium precision through half floats, which costs it some 5% more.
    glAttachShader(program_, compile(GL_FRAGMENT_SHADER,
        "precision highp float; uniform sampler2D u_atlas; varying vec2 v_uv; varying vec4 v_tint;"
        "void main() { gl_FragColor = texture2D(u_atlas, v_uv) * v_tint; }"));
    glBindAttribLocation(program_, 0, "a_pos");
    glBindAttribLocation(program_, 1, "a_uv");
    glBindAttribLocation(program_, 2, "a_tint");
    glLinkProgram(program_);
    glUseProgram(program_);
    glUniform2f(glGetUniformLocation(program_, "u_half"), float(width) / 2, float(height) / 2);

    // An atlas of four sprite-sized cells, each a soft-edged disc (an ellipse for a sprite that is
    // not square), premultiplied.
    const int aw = sw * 2, ah = sh * 2;
    std::vector<uint8_t> atlas(size_t(aw) * size_t(ah) * 4);
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) {
            const float dx = (float(x % sw) + 0.5f) / float(sw) - 0.5f, dy = (float(y % sh) + 0.5f) / float(sh) - 0.5f;
            const float edge = (0.5f - std::sqrt(dx * dx + dy * dy)) * float(std::min(sw, sh));
            const float a = std::clamp(edge / 2, 0.0f, 1.0f);
            uint8_t* p = &atlas[(size_t(y) * size_t(aw) + size_t(x)) * 4];
            p[0] = uint8_t(255 * a), p[1] = uint8_t(160 * a), p[2] = uint8_t(120 * a), p[3] = uint8_t(255 * a);
        }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, aw, ah, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Quads spread over the screen as the scene spreads its sprites.
    struct Vertex {
        float x, y, u, v;
        uint8_t tint[4];
    };
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t seed = 12345;
    auto random = [&] {
        seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
        return float(seed) / float(0x7fffffff);
    };
    for (int s = 0; s < shape.sprites; ++s) {
        const float x = random() * float(std::max(0, width - sw)), y = random() * float(std::max(0, height - sh));
        const float u = (s & 1) * 0.5f, v = ((s >> 1) & 1) * 0.5f;
        const uint16_t v0 = uint16_t(vertices.size());
        for (int corner = 0; corner < 4; ++corner)
            vertices.push_back({x + float(sw * (corner & 1)), y + float(sh * (corner >> 1)),
                                u + 0.5f * float(corner & 1), v + 0.5f * float(corner >> 1), {230, 255, 230, 255}});
        for (int i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(v0 + i));
    }
    indexCount_ = GLsizei(indices.size());
    glGenBuffers(2, buffers_);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
    glClearColor(0.08f, 0.1f, 0.16f, 1);
    // The first frames compile the shaders for llvmpipe; none of that is a frame's cost.
    for (int f = 0; f < 3; ++f) frame();
    ok_ = glGetError() == GL_NO_ERROR;
    if (!ok_ && error) *error = "the floor's GL setup failed";
}

double RasterFloor::frame() {
    const auto start = Clock::now();
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
    glFinish();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

RasterFloor::~RasterFloor() {
    if (!context_ || !port::EglContext::makeCurrent(context_)) return;
    glDeleteBuffers(2, buffers_);
    glDeleteTextures(1, &texture_);
    glDeleteProgram(program_);
    glDeleteFramebuffers(1, &framebuffer_);
    drawable_.reset();
    port::EglContext::makeCurrent(nullptr);
}

// The CPU time of this process's rasteriser threads (llvmpipe's, one set for every context on the
// display): read where a frame ends and where the next begins, it tells whether the frames left
// rasterising for after their time. The screen's present finishes its frame, and llvmpipe
// rasterises in the order frames were handed to it from any context, so that finish also waits
// for offscreen contexts, targets drawn in frames that present nothing and all else flushed
// before it; what is flushed later (or on another thread) is what this meter catches.
class RasterMeter {
public:
    RasterMeter() {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("llvmpipe", 0) == 0)
                stats_.push_back((task.path() / "schedstat").string());
        }
    }
    bool available() const { return !stats_.empty(); }
    // Milliseconds the threads have run so far.
    double ms() const {
        double total = 0;
        for (const std::string& path : stats_) {
            // The first field of schedstat: nanoseconds on a CPU.
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(f, "%llu", &ns) == 1) total += double(ns) / 1e6;
                std::fclose(f);
            }
        }
        return total;
    }

private:
    std::vector<std::string> stats_;
};

// The floor runs in a process of its own (this program, started with --floor), which draws
// nothing else. Its frames share nothing with the scene's: not the software rasteriser's queue
// (one per process, first in first out, so that a frame finished on one context waits for every
// frame queued before it on any other), and not the heap. The heap matters: llvmpipe bins a
// frame into blocks it frees once the frame is rasterised, and a process whose heap top is then
// free hands it back to the kernel and faults it in again the next frame, which cost a 10,000
// sprite floor a third of its time here, and a scene only when its other allocations happened
// not to sit above those blocks. The floor's process keeps its heap, as the fastest process would.
//
// Protocol on its standard input and output: it prints "ready" (or "error: why") once set up,
// then answers each line "frame" with the frame's time in microseconds.
int floorServer(int argc, char** argv) {
    FloorShape shape;
    if (argc != 5 || std::sscanf(argv[2], "%d", &shape.sprites) != 1 ||
        !parseSize(argv[3], shape.width, shape.height) || !parseSize(argv[4], shape.spriteWidth, shape.spriteHeight))
        return std::puts("error: usage: --floor SPRITES WxH SPRITE_WxH"), 2;
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::string error;
    RasterFloor floor(shape, &error);
    if (!floor.ok()) return std::printf("error: %s\n", error.c_str()), std::fflush(stdout), 1;
    std::puts("ready");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::printf("%.3f\n", floor.frame());
        std::fflush(stdout);
    }
    return 0;
}

// The floor's process as the scene's side sees it.
class FloorProcess {
public:
    static std::unique_ptr<FloorProcess> start(const FloorShape& shape, std::string* error) {
        std::unique_ptr<FloorProcess> p(new FloorProcess);
        // Requests go over a socket, so that a process that died answers a write with an error
        // rather than a SIGPIPE.
        int in[2], out[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return *error = "no socket for the floor", nullptr;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]), close(in[1]);
            return *error = "no pipe for the floor", nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string sprites = std::to_string(shape.sprites);
        const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
        const std::string sprite = std::to_string(shape.spriteWidth) + "x" + std::to_string(shape.spriteHeight);
        char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--floor"), const_cast<char*>(sprites.c_str()),
                        const_cast<char*>(size.c_str()), const_cast<char*>(sprite.c_str()), nullptr};
        const int spawned = posix_spawn(&p->pid_, self.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        p->to_ = in[1];
        p->from_ = fdopen(out[0], "r");
        if (spawned != 0) {
            p->pid_ = -1;
            return *error = "cannot start the floor's process", nullptr;
        }
        const std::string answer = p->readLine();
        if (answer != "ready") return *error = answer.empty() ? "the floor's process ended" : answer, nullptr;
        return p;
    }
    ~FloorProcess() {
        if (to_ >= 0) close(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    FloorProcess(const FloorProcess&) = delete;
    FloorProcess& operator=(const FloorProcess&) = delete;
    // One frame: its time in microseconds (0 when the process is gone).
    double frame() {
        static constexpr char kFrame[] = "frame\n";
        if (send(to_, kFrame, sizeof kFrame - 1, MSG_NOSIGNAL) != ssize_t(sizeof kFrame - 1)) return 0;
        return std::atof(readLine().c_str());
    }

private:
    FloorProcess() = default;
    std::string readLine() {
        char line[512];
        if (!std::fgets(line, sizeof line, from_)) return {};
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

// ---- a scene through the facade ----------------------------------------------------------------

// What an SDK window over the running game needs, made as the host app makes it: the SDK bundle
// and a "QN.plist" in the app's bundle (under the run's home), the SDK's stores under its home,
// and the services over them. The configuration is complete but its server is a port nothing
// answers (127.0.0.1:9), so that a request a window makes fails at once and the window shows
// what it shows without a server.
class SdkServices {
public:
    bool make(std::string* error) {
        namespace sdk = velto::channel_sdk;
        const fs::path bundle = port::AppPaths::bundle();
        std::error_code ec;
        fs::remove_all(bundle / "VEVAR.bundle", ec);
        fs::copy(VELTO_SDK_BUNDLE_DIR, bundle / "VEVAR.bundle", fs::copy_options::recursive, ec);
        if (ec) return *error = "cannot copy the SDK bundle: " + ec.message(), false;
        const port::Dictionary plist{
            {"QIRNEL_APPKEY", "appkey-1"},     {"QIRNEL_GAMEID", "1001"},
            {"QIRNEL_APPID", "77"},            {"QIRNEL_AGENT", "agent-9"},
            {"QIRNEL_API_HOST", "127.0.0.1:9"}, {"QIRNEL_BOX_SCHEME", "qirnelbox://"},
            {"QIRNEL_BOX_APP", "com.example.box"},
            {"QIRNEL_CODEC_KEYS", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
            {"QIRNEL_WEB_KEY", "w3bk3y!#9"},   {"QIRNEL_TASK_KEY", "task-key-012"},
        };
        if (!port::PropertyList::writeFile((bundle / "QN.plist").string(), port::Value(plist), port::PlistFormat::Xml))
            return *error = "cannot write QN.plist", false;
        defaults_ = std::make_unique<port::UserDefaults>(port::AppPaths::preferences() + "/sdk-bench.plist");
        secure_ = std::make_unique<port::SecureStore>(port::AppPaths::library() + "/SecureStore/sdk-bench.plist");
        vale_ = std::make_unique<sdk::ShareVale>(bundle.string(), *defaults_, *secure_);
        // No login starts by itself over the scene.
        vale_->setIsNotAutoLogin(true);
        api_ = std::make_unique<sdk::ApiServices>(*vale_);
        return true;
    }
    velto::channel_sdk::ShareVale& vale() { return *vale_; }
    velto::channel_sdk::ApiServices& api() { return *api_; }
    // The floating button the windows hide or show goes with the services.
    ~SdkServices() { velto::channel_sdk::BRVHelperBtn::destroyShared(); }

private:
    std::unique_ptr<port::UserDefaults> defaults_;
    std::unique_ptr<port::SecureStore> secure_;
    std::unique_ptr<velto::channel_sdk::ShareVale> vale_;
    std::unique_ptr<velto::channel_sdk::ApiServices> api_;
};

// The channel SDK's login window over the running game, as the facade's login entry opens it
// (automatic login off, so that no call leaves). Closing fades the window out and releases it,
// as after a login.
class SdkLoginWindow {
public:
    bool open(std::string* error) {
        namespace sdk = velto::channel_sdk;
        if (!services_.make(error)) return false;
        controller_ = sdk::QNLoginVC::loadAlterLoginVCResultSuccess(
            [](const std::string&, const std::string&, const std::string&, const std::string&) {},
            [](const std::string&, const std::string&) {}, services_.api());
        if (controller_.expired()) return *error = "the login window did not open", false;
        return true;
    }
    // The card's drop and the shade's fade (half a second each): the frames of a second.
    static constexpr int kOpeningFrames = 60;
    // Starts the fade-out; the frames that follow finish it.
    void close() {
        if (auto c = controller_.lock()) c->goBackToPreviousWindow();
    }

private:
    SdkServices services_;
    std::weak_ptr<velto::channel_sdk::QNLoginVC> controller_;
};

// The channel SDK's payment centre over the running game, as the facade's pay entry opens it
// (presented full screen by the game window's root controller) for a 6.00 order of a player
// who is not logged in. Its pay-way request fails at once against the silent server, after
// which the centre shows every row with Alipay H5 selected. Closing is the centre's back
// button: the dismissal the frames that follow finish, and the order forgotten.
class SdkPayCentre {
public:
    bool open(std::string* error) {
        namespace sdk = velto::channel_sdk;
        if (!services_.make(error)) return false;
        controller_ = sdk::QNNewPayVC::loadToPayVCWithroleid(
            "role-7", "zone-3", "6.00", "cp-ext-42", "元宝礼包", "60元宝",
            [](const std::string&, const std::string&) {}, [](const std::string&, const std::string&, const std::string&) {},
            services_.api());
        if (controller_.expired()) return *error = "the payment centre did not open", false;
        return true;
    }
    // The pay-way answer is in once the centre has a style selected (the failure selects Alipay
    // H5; an answer from some server would select its first way).
    bool loaded() const {
        auto c = controller_.lock();
        return c && c->payStyle != velto::channel_sdk::QNNewPayVC::kStyleNone;
    }
    // The push from below and the indicator's fade: the frames of a second.
    static constexpr int kOpeningFrames = 60;
    void close() {
        if (auto c = controller_.lock()) c->popAction();
    }
    ~SdkPayCentre() { velto::channel_sdk::pendingPayOrder() = {}; }

private:
    SdkServices services_;
    std::weak_ptr<velto::channel_sdk::QNNewPayVC> controller_;
};

// The channel SDK's user centre over the running game, as a tap on the floating button opens it
// (the tab bar presented full screen by the game window's root controller, on its home tab). The
// home's account request fails at once against the silent server; its toast has faded before
// any frame counts. Closing is the home's close button.
class SdkUserCentre {
public:
    bool open(std::string* error) {
        namespace sdk = velto::channel_sdk;
        if (!services_.make(error)) return false;
        velto::port::ui::Window* key = velto::port::ui::Application::shared().keyWindow();
        if (!key || !key->rootViewController()) return *error = "no window to open the user centre on", false;
        auto tabs = std::make_shared<sdk::QNSuTabBarVC>();
        tabs->setApi(&services_.api());
        key->rootViewController()->presentViewController(tabs, true);
        tabs_ = tabs;
        return true;
    }
    bool loaded() const {
        auto t = tabs_.lock();
        return t && t->isViewLoaded() && !t->childViewControllers().empty();
    }
    // The presentation, then the home's failed load and its toast (shown two seconds, faded in
    // 0.3): the frames of three seconds.
    static constexpr int kOpeningFrames = 180;
    void close() {
        auto t = tabs_.lock();
        if (!t || t->childViewControllers().empty()) return;
        auto* nav = dynamic_cast<velto::port::ui::NavigationController*>(t->childViewControllers()[0].get());
        auto* home = nav && !nav->viewControllers().empty()
                         ? dynamic_cast<velto::channel_sdk::QNSuUserVC*>(nav->viewControllers()[0].get())
                         : nullptr;
        if (home) home->goBack();
    }

private:
    SdkServices services_;
    std::weak_ptr<velto::channel_sdk::QNSuTabBarVC> tabs_;
};

// The channel SDK window a scene opens over the game: {"login": true}, {"pay": true} or
// {"usercentre": true}.
enum class SdkWindow { None, Login, Pay, UserCentre };

struct SceneResult {
    bool ok = false;
    std::string error;
    Stats frame;
    Stats floor;  // the interleaved floor's frames, when there was one
    // The median over the turns of the scene's frame to the floor's frame of the same turn (0
    // without a floor): frames next to each other share whatever else the machine was doing.
    double ratio = 0;
    double cpuPerFrameUs = 0;
    int presented = 0;
    // The rasteriser threads' CPU time in milliseconds a frame: inside the timed frames, and
    // between them (from where one ends to where the next begins).
    Stats rasterIn, rasterBetween;
};

SceneResult runScene(const std::string& folder, const Options& o, const std::string& home, bool readbackEveryFrame,
                     FloorProcess* floor = nullptr, const std::string& ready = {}, bool windows = false,
                     SdkWindow sdk = SdkWindow::None) {
    SceneResult r;
    // The console lines still reach standard error; the one the scene declares marks it ready.
    auto readySeen = std::make_shared<std::atomic<bool>>(ready.empty());
    if (!ready.empty())
        velto::setConsoleSink([readySeen, ready](int thread, std::string_view tag, std::string_view text) {
            if (text.find(ready) != std::string_view::npos) readySeen->store(true);
            std::string line = ":" + std::to_string(thread) + ":" + std::string(tag) + ":" + std::string(text) + "\n";
            (void)!write(2, line.data(), line.size());
        });
    struct SinkBack {
        bool installed;
        ~SinkBack() {
            if (installed) velto::setConsoleSink({});
        }
    } sinkBack{!ready.empty()};
    velto::test::FrameDriver driver;
    velto::tools::RunOptions run;
    run.game = folder;
    run.mode = o.mode;
    run.width = o.width;
    run.height = o.height;
    run.scale = 1;
    run.home = home;
    velto::tools::RunResult failure;
    auto game = velto::tools::GameRun::start(run, &failure);
    if (!game) {
        r.error = failure.error;
        return r;
    }
    game->frames().setWantsPixels(readbackEveryFrame);

    // Until the page runs: frames on the virtual clock, with real time for its loading.
    const auto loadLimit = Clock::now() + std::chrono::seconds(30);
    while (game->lastState() != "running" && game->result().exitCode == 0 && Clock::now() < loadLimit) {
        driver.step();
        driver.pumpUntil([&] { return game->lastState() == "running"; }, std::chrono::milliseconds(2));
    }
    if (game->lastState() != "running") {
        r.error = game->result().exitCode ? game->result().error : "the page did not reach the running state";
        game->end(0);
        return r;
    }
    const auto readyLimit = Clock::now() + std::chrono::seconds(30);
    while (!readySeen->load() && game->result().exitCode == 0 && Clock::now() < readyLimit) {
        driver.step();
        driver.pumpUntil([&] { return readySeen->load(); }, std::chrono::milliseconds(2));
    }
    if (!readySeen->load()) {
        r.error = "the page never wrote \"" + ready + "\"";
        game->end(0);
        return r;
    }
    // A card over most of the screen at the game's level and an alert window above it.
    std::optional<velto::test::KitScreen> kit;
    if (windows) {
        const port::ui::Rect s = port::ui::Screen::mainScreen().bounds();
        kit = velto::test::KitScreen::show(
            port::ui::Rect(s.width() * 0.05, s.height() * 0.09, s.width() * 0.9, s.height() * 0.78),
            port::ui::Rect(s.width() * 0.27, s.height() * 0.84, s.width() * 0.46, s.height() * 0.066));
    }
    // The SDK window the scene declares; its opening runs its course before any frame counts,
    // whatever the warm-up.
    std::optional<SdkLoginWindow> sdkLogin;
    std::optional<SdkPayCentre> sdkPay;
    std::optional<SdkUserCentre> sdkCentre;
    auto openSdkWindow = [&](auto& window, auto&& loaded) {
        window.emplace();
        std::string error;
        if (!window->open(&error)) {
            r.error = error;
            return false;
        }
        // A request the window makes fails on the network thread; its answer comes in real time.
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!loaded() && Clock::now() < limit) {
            driver.step();
            driver.pumpUntil(loaded, std::chrono::milliseconds(2));
        }
        if (!loaded()) {
            r.error = "the SDK window's request never came back";
            return false;
        }
        for (int f = 0; f < std::decay_t<decltype(*window)>::kOpeningFrames; ++f) driver.step();
        return true;
    };
    const bool sdkOpen = sdk == SdkWindow::Login ? openSdkWindow(sdkLogin, [] { return true; })
                         : sdk == SdkWindow::Pay  ? openSdkWindow(sdkPay, [&] { return sdkPay->loaded(); })
                         : sdk == SdkWindow::UserCentre ? openSdkWindow(sdkCentre, [&] { return sdkCentre->loaded(); })
                                                        : true;
    if (!sdkOpen) {
        sdkLogin.reset();
        sdkPay.reset();
        sdkCentre.reset();
        for (int f = 0; f < 30; ++f) driver.step();
        game->end(0);
        return r;
    }
    for (int f = 0; f < o.warmup; ++f) {
        driver.step();
        if (floor) floor->frame();
    }
    // The game's contexts exist by now, and with them the rasteriser's threads.
    const RasterMeter raster;
    std::vector<double> times, floorTimes;
    times.reserve(size_t(o.frames));
    const uint64_t presentsBefore = game->frames().presentCount();
    // The process's CPU time counts the scene's frames only (the floor's are another process's).
    double cpu = 0;
    double rasterAfter = 0;
    std::vector<double> rasterInFrames, rasterBetweenFrames;
    for (int f = 0; f < o.frames; ++f) {
        // The two take turns at going first, so that whatever the one before leaves the machine
        // (caches, cores just woken or just worked) weighs on both alike.
        const bool floorFirst = floor && (f & 1);
        if (floorFirst) floorTimes.push_back(floor->frame());
        const double rasterBefore = raster.ms();
        if (f > 0) rasterBetweenFrames.push_back(rasterBefore - rasterAfter);
        const double cpuBefore = cpuSeconds();
        const auto start = Clock::now();
        driver.step();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        cpu += cpuSeconds() - cpuBefore;
        rasterAfter = raster.ms();
        rasterInFrames.push_back(rasterAfter - rasterBefore);
        if (floor && !floorFirst) floorTimes.push_back(floor->frame());
    }

    r.cpuPerFrameUs = cpu * 1e6 / std::max(1, o.frames);
    r.presented = int(game->frames().presentCount() - presentsBefore);
    std::vector<double> ratios;
    for (size_t i = 0; i < floorTimes.size() && i < times.size(); ++i)
        if (floorTimes[i] > 0) ratios.push_back(times[i] / floorTimes[i]);
    r.ratio = statsOf(std::move(ratios)).median;
    r.frame = statsOf(std::move(times));
    if (raster.available()) {
        r.rasterIn = statsOf(std::move(rasterInFrames));
        r.rasterBetween = statsOf(std::move(rasterBetweenFrames));
    }
    r.floor = statsOf(std::move(floorTimes));
    kit.reset();
    // Closed as a player closes it, its closing animation run, then released.
    if (sdkLogin || sdkPay || sdkCentre) {
        if (sdkLogin) sdkLogin->close();
        if (sdkPay) sdkPay->close();
        if (sdkCentre) sdkCentre->close();
        for (int f = 0; f < 60; ++f) driver.step();
        sdkLogin.reset();
        sdkPay.reset();
        sdkCentre.reset();
    }
    game->end(o.warmup + o.frames);
    r.ok = true;
    return r;
}

constexpr char kUsage[] =
    "usage: velto_bench_frames [--frames N] [--warmup N] [--size WxH] [--readback-every-frame]\n"
    "                          [SCENE_FOLDER...]\n"
    "\n"
    "Times whole frames of game folders as `velto run` runs them, back to back on a virtual\n"
    "60 Hz clock: without folders, the shipped scenes (bench/scenes/* and examples/hello). Each\n"
    "scene says when it starts; it loads its page, runs the warm-up frames, times the measured\n"
    "ones, and for most scenes runs once more reading every frame back: seconds for a small\n"
    "scene, a minute or more for a large one on a busy machine. Then one line of figures.\n"
    "\n"
    "options:\n"
    "  --frames N               frames timed per scene (default 300)\n"
    "  --warmup N               frames run before the timed ones (default 60)\n"
    "  --size WxH               the screen in pixels (default 750x1334, or the scene's\n"
    "                           bench.json \"size\")\n"
    "  --readback-every-frame   read every frame's pixels back, as a screenshot does\n"
    "  -h, --help               show this text\n"
    "\n"
    "A scene is a game folder with a bench.json: {\"sprites\": N} declares how many sprites it\n"
    "draws (see bench/ and ARCHITECTURE.md for the other keys).\n"
    "\n"
    "The figures, all in microseconds of real time unless named otherwise:\n"
    "  frame us median, p90, max   a whole frame: the game's scripts, the runtime's drawing and\n"
    "                              the rasterising, until the screen's present has returned\n"
    "  cpu us/frame                the process's CPU time a frame, rasteriser threads included\n"
    "  read back every frame       the median again with every frame's pixels read back, and\n"
    "                              what that adds\n"
    "  floor median                the raster floor: as many textured, blended 32x32 quads as the\n"
    "                              scene declares sprites, from a prebuilt vertex buffer in one\n"
    "                              draw call on a drawable of the same size, finished each frame,\n"
    "                              in a process of its own; what no runtime can go below on this\n"
    "                              machine. Its frames take turns with the scene's, so that a busy\n"
    "                              machine weighs on both alike\n"
    "  ratio to floor              the median, over the turns, of the scene's frame over the\n"
    "                              floor's frame beside it: 1.00 is the floor itself, 1.30 a\n"
    "                              frame that costs 30% more than drawing its quads bare\n"
    "  peak rss MB                 the process's peak resident size\n"
    "\n"
    "A good figure: the developers' goal for a sprite scene is a ratio to the floor of at most\n"
    "about 1.3. A scene below its floor, or whose rasterising partly ran after its frames' time,\n"
    "is a measuring fault: it gets a WARNING and no ratio. A scene that declares no sprites has\n"
    "no floor and no ratio.\n";

std::vector<std::string> shippedScenes() {
    std::vector<std::string> scenes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(VELTO_BENCH_SCENES, ec))
        if (entry.is_directory() &&
            (fs::is_regular_file(entry.path() / "index.html") || fs::is_regular_file(entry.path() / "game.json") ||
             !declarationOf(entry.path()).game.empty()))
            scenes.push_back(entry.path().string());
    std::sort(scenes.begin(), scenes.end());
    scenes.push_back(VELTO_HELLO_EXAMPLE);
    return scenes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--floor") return floorServer(argc, argv);
    Options o;
    // Nobody listens to a benchmark: sound goes to the null output unless VELTO_AUDIO_OUTPUT says
    // otherwise, so that a machine without a sound card times the same work.
    if (!std::getenv("VELTO_AUDIO_OUTPUT")) velto::port::setAudioOutput({velto::port::AudioOutputKind::Null});
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int& out, int least) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < least || v > 1000000) return false;
            out = int(v);
            return true;
        };
        if (a == "--frames") {
            if (!number(o.frames, 1)) return std::fprintf(stderr, "--frames needs a count of 1 or more\n"), 2;
        } else if (a == "--warmup") {
            if (!number(o.warmup, 0)) return std::fprintf(stderr, "--warmup needs a count of 0 or more\n"), 2;
        } else if (a == "--size") {
            if (i + 1 >= argc || !parseSize(argv[++i], o.width, o.height))
                return std::fprintf(stderr, "--size needs WxH in pixels\n"), 2;
            o.sizeGiven = true;
        } else if (a == "--readback-every-frame") {
            o.readbackEveryFrame = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 2;
        } else {
            o.scenes.push_back(a);
        }
    }
    if (o.scenes.empty()) o.scenes = shippedScenes();

    const fs::path home = fs::temp_directory_path() / ("velto-bench-frames-" + std::to_string(getpid()));
    std::printf("frames: %d measured after %d warm-up, %dx%d pixels, 60 Hz virtual clock\n", o.frames, o.warmup,
                o.width, o.height);
    int status = 0;
    size_t ordinal = 0;
    for (const std::string& scene : o.scenes) {
        ++ordinal;
        const SceneDeclaration declared = declarationOf(scene);
        const int sprites = declared.sprites;
        Options so = o;
        if (!o.sizeGiven && declared.width > 0) {
            so.width = declared.width;
            so.height = declared.height;
        }
        fs::path self = fs::path(scene).lexically_normal();
        if (self.filename().empty()) self = self.parent_path();  // "scenes/x/" is scene x
        const std::string name = self.filename().string();
        // A scene may take minutes: each says when it starts.
        std::printf("starting scene %s (%zu of %zu): %d sprites at %dx%d, %d warm-up and %d timed frames%s\n",
                    name.c_str(), ordinal, o.scenes.size(), sprites, so.width, so.height, o.warmup, o.frames,
                    sprites > 0 ? " beside its raster floor" : "");
        std::fflush(stdout);
        std::string folder = declared.game.empty() ? scene : (self.parent_path() / declared.game).string();
        if (!declared.clipFile.empty()) {
            std::string error;
            folder = sceneWithClip(folder, declared, home, &error);
            if (folder.empty()) {
                std::printf("scene %s: failed: %s\n", name.c_str(), error.c_str());
                status = 1;
                continue;
            }
        }
        if (declared.mode == 1) {
            std::string error;
            folder = scenePackage(folder, home, &error);
            if (folder.empty()) {
                std::printf("scene %s: failed: %s\n", name.c_str(), error.c_str());
                status = 1;
                continue;
            }
            so.mode = 1;
        }
        std::unique_ptr<FloorProcess> floor;
        if (sprites > 0) {
            std::string error;
            floor = FloorProcess::start({sprites, so.width, so.height}, &error);
            if (!floor) std::fprintf(stderr, "raster floor: %s\n", error.c_str());
        }
        const SdkWindow sdk = declared.login        ? SdkWindow::Login
                              : declared.pay        ? SdkWindow::Pay
                              : declared.usercentre ? SdkWindow::UserCentre
                                                    : SdkWindow::None;
        // Views over the game (windows, the SDK's, a video's player) are painted by the compositor
        // into the pixels a display gets, so such a scene's frames are all read back.
        const bool readback = o.readbackEveryFrame || declared.windows || sdk != SdkWindow::None ||
                              !declared.clipFile.empty();
        SceneResult r = runScene(folder, so, home.string(), readback, floor.get(), declared.ready, declared.windows,
                                 sdk);
        if (!r.ok) {
            std::printf("scene %s: failed: %s\n", name.c_str(), r.error.c_str());
            status = 1;
            continue;
        }
        char line[512];
        std::string text;
        std::snprintf(line, sizeof line,
                      "scene %s: sprites %d, %dx%d, presented %d/%d, frame us median %.0f p90 %.0f max %.0f, "
                      "cpu us/frame %.0f",
                      name.c_str(), sprites, so.width, so.height, r.presented, o.frames, r.frame.median, r.frame.p90, r.frame.max,
                      r.cpuPerFrameUs);
        text += line;
        if (!readback) {
            // The same scene with every frame read back, as every headless run did before.
            SceneResult every = runScene(folder, so, home.string(), true, nullptr, declared.ready);
            if (every.ok) {
                std::snprintf(line, sizeof line, ", read back every frame: median %.0f (%+.0f)", every.frame.median,
                              every.frame.median - r.frame.median);
                text += line;
            }
        }
        // Rasterising done between the frames was left out of their time. Frames that leave some
        // do so frame after frame, so the median gap tells; a gap now and then where the threads
        // were kept from going back to sleep on a busy machine does not, nor do the few tens of
        // microseconds llvmpipe's threads may spend on a frame after its finish has returned
        // (a share of a tiny scene's rasterising, but nothing a frame's time would show).
        const bool leftOver = r.rasterBetween.median > std::max(0.05 * r.rasterIn.median, 0.2);
        // No frame costs less than its raster floor: such figures are wrong, not fast.
        const bool belowFloor = r.floor.median > 0 && r.ratio < 1;
        if (r.floor.median > 0) {
            std::snprintf(line, sizeof line, ", floor median %.0f", r.floor.median);
            text += line;
        }
        if (belowFloor)
            text += ", WARNING: below its floor, a measuring fault (work left out of the frame's time, a scene "
                    "that draws less than its bench.json declares, or a machine too busy to time either)";
        if (leftOver) {
            std::snprintf(line, sizeof line,
                          ", WARNING: %.0f%% of its rasterising ran after its frames' time, a measuring fault",
                          100 * r.rasterBetween.median / (r.rasterIn.median + r.rasterBetween.median));
            text += line;
        }
        if (r.floor.median > 0 && !belowFloor && !leftOver) {
            std::snprintf(line, sizeof line, ", ratio to floor %.2f", r.ratio);
            text += line;
        } else if (r.floor.median > 0) {
            text += ": no ratio";
        }
        std::printf("%s, peak rss MB %.1f\n", text.c_str(), double(peakRssKb()) / 1024);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
