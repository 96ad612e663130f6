// A game folder's origin answered as a server answers its site: the answers for paths that hold a
// file, lack one, climb out of the folder or leave it through a link; and a folder game started by
// the runner's GameRun on the virtual clock whose page loads what its folder lacks by every kind
// of load (XHR, image, audio, script, font), each failing as against a server, with one line
// naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/base64.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tools/velto/folder_origin.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;
using velto::test::countLinesWith;

namespace {

TEST(FolderOrigin, FilesInsideAreAnsweredAndEverythingElseIsNotFound) {
    velto::test::TempDir tmp;
    const fs::path base = tmp.path();
    fs::create_directories(base / "game" / "img");
    std::ofstream(base / "game" / "index.html") << "<html></html>";
    std::ofstream(base / "game" / "img" / "a b.png") << "png";
    std::ofstream(base / "game" / "img" / "index.html") << "img index";
    std::ofstream(base / "secret.txt") << "outside";
    fs::create_symlink(base / "secret.txt", base / "game" / "out.txt");
    fs::create_symlink("img", base / "game" / "pictures");
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "index.html") << "outside";
    fs::create_symlink(base / "outside", base / "game" / "outdir");
    fs::create_directories(base / "game" / "leak");
    fs::create_symlink(base / "secret.txt", base / "game" / "leak" / "index.html");
    const std::string root = (base / "game").string();

    struct Case {
        std::string method, path;
        int status;
        std::string file;  // the file answered (200) or the path named as missing (404)
        std::string type = {};
    } cases[] = {
        {"GET", "/index.html", 200, "index.html", "text/html"},
        {"GET", "/", 200, "index.html", "text/html"},
        {"HEAD", "/img/a%20b.png?v=2#top", 200, "img/a b.png", "image/png"},
        {"GET", "/img", 200, "img/index.html"},
        {"GET", "/pictures/a%20b.png", 200, "img/a b.png"},
        {"GET", "/img/../index.html", 200, "index.html"},
        {"GET", "/missing.png", 404, "missing.png"},
        {"GET", "/img/", 200, "img/index.html"},
        {"GET", "/sfx/missing.mp3?x=1", 404, "sfx/missing.mp3"},
        {"GET", "/../secret.txt", 404, "../secret.txt"},
        {"GET", "/%2e%2e/secret.txt", 404, "../secret.txt"},
        {"GET", "/out.txt", 404, "out.txt"},
        {"GET", "/pictures/../out.txt", 404, "pictures/../out.txt"},
        {"GET", "/a%00b", 404, "a%00b"},
        // A folder whose index.html is a link out, a link to a folder outside, encoded climbs.
        {"GET", "/leak", 404, "leak"},
        {"GET", "/leak/", 404, "leak/index.html"},
        {"GET", "/outdir/index.html", 404, "outdir/index.html"},
        {"GET", "/outdir", 404, "outdir"},
        {"GET", "/img/..%2F..%2Fsecret.txt", 404, "img/../../secret.txt"},
        {"GET", "/%2F..%2Fsecret.txt", 404, "../secret.txt"},
        {"GET", "//" + base.string() + "/secret.txt", 404, base.relative_path().string() + "/secret.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        velto::port::UrlRequest request("http://game-0123456789ab.localhost" + c.path);
        request.method = c.method;
        std::string missing;
        const velto::port::LocalAnswer answer = velto::tools::answerFromFolder(root, request, &missing);
        EXPECT_EQ(answer.statusCode, c.status);
        if (c.status == 200) {
            EXPECT_EQ(fs::canonical(answer.bodyFile), fs::canonical(base / "game" / c.file));
            EXPECT_TRUE(missing.empty());
            if (!c.type.empty()) EXPECT_EQ(answer.headerFields.at(0).second, c.type);
        } else {
            EXPECT_TRUE(answer.bodyFile.empty());
            EXPECT_EQ(missing, c.file);
        }
    }
    // Only GET and HEAD, as a static server answers.
    velto::port::UrlRequest post("http://game-0123456789ab.localhost/index.html");
    post.method = "POST";
    const velto::port::LocalAnswer refused = velto::tools::answerFromFolder(root, post, nullptr);
    EXPECT_EQ(refused.statusCode, 405);
    EXPECT_TRUE(refused.bodyFile.empty());
}

// The page reports each load's outcome as "RESULT <kind> <outcome>".
const char* kLoadsPage = R"(<!DOCTYPE html>
<html><body><canvas id="c" width="40" height="30"></canvas><script>
function report(text) { console.log('RESULT ' + text); }
function xhr(tag, method, url) {
  var x = new XMLHttpRequest();
  x.open(method, url);
  x.onload = function () { report(tag + ' load ' + x.status); };
  x.onerror = function () { report(tag + ' error ' + x.status); };
  x.send(method === 'POST' ? 'x' : undefined);
}
xhr('xhr', 'GET', 'data/missing.json');
xhr('present', 'GET', 'data/present.json');
xhr('post', 'POST', 'data/present.json');
var image = new Image();
image.onload = function () { report('image load'); };
image.onerror = function () { report('image error'); };
image.src = 'img/missing.png';
var audio = new Audio();
audio.oncanplaythrough = function () { report('audio load'); };
audio.onerror = function () { report('audio error'); };
audio.src = 'sfx/missing.mp3';
var script = document.createElement('script');
script.onload = function () { report('script load'); };
script.onerror = function () { report('script error'); };
script.src = 'js/missing.js';
document.body.appendChild(script);
velto.registerFontMapping('Title', 'fonts/missing.ttf');
var g = document.getElementById('c').getContext('2d');
g.font = '12px Title';
g.fillText('Aa', 2, 20);
report('font drawn');
</script></body></html>)";

TEST(FolderOrigin, WhatTheFolderLacksFailsAsAgainstAServerWithOneLineNamingIt) {
    velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}});
    velto::test::TempDir tmp;
    const fs::path game = fs::path(tmp.path()) / "game";
    fs::create_directories(game / "data");
    std::ofstream(game / "index.html") << kLoadsPage;
    std::ofstream(game / "data" / "present.json") << R"({"here": true})";

    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    velto::setConsoleSink([lines, mutex](int, std::string_view tag, std::string_view text) {
        std::lock_guard lock(*mutex);
        lines->push_back(std::string(tag) + ":" + std::string(text));
    });
    struct SinkBack {
        ~SinkBack() { velto::setConsoleSink({}); }
    } sinkBack;
    auto console = [&] {
        std::lock_guard lock(*mutex);
        std::string all;
        for (const auto& l : *lines) all += l + "\n";
        return all;
    };

    const auto parsed = velto::tools::parseCommandLine(
        {"run", game.string(), "--size", "40x30", "--scale", "1", "--home", tmp.path() + "/home"});
    ASSERT_EQ(parsed.action, velto::tools::ParseResult::Action::Run) << parsed.error;
    testing::internal::CaptureStdout();
    std::string out;
    {
        velto::test::FrameDriver driver;
        velto::tools::RunResult failure;
        auto run = velto::tools::GameRun::start(parsed.options, &failure);
        ASSERT_TRUE(run) << failure.error;
        // Every load answers in real time on the network's threads; the frames move on between.
        const char* outcomes[] = {"xhr load 404",      "present load 200", "post load 405", "image error",
                                  "audio error",       "script error",     "font drawn"};
        auto all = [&] {
            const std::string text = console();
            return std::all_of(std::begin(outcomes), std::end(outcomes), [&](const char* o) {
                return text.find(std::string("RESULT ") + o) != std::string::npos;
            });
        };
        for (int i = 0; i < 3000 && !all(); ++i) {
            driver.step();
            driver.pumpUntil(all, std::chrono::milliseconds(5));
        }
        run->end(0);
        out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(all()) << console() << out;
    }
    const std::string text = console();
    for (const char* kind : {"xhr", "image", "audio", "script"})
        EXPECT_EQ(countLinesWith(text, std::string("RESULT ") + kind), 1u) << kind << "\n" << text;
    // One line a missing file, the runner's, and nothing about a server that did not answer.
    for (const char* file : {"data/missing.json", "img/missing.png", "sfx/missing.mp3", "js/missing.js"}) {
        EXPECT_EQ(countLinesWith(out, std::string("velto: the game folder has no ") + file + " (answered 404)"), 1u)
            << file << "\n" << out;
        EXPECT_EQ(countLinesWith(out, file), 1u) << file << "\n" << out;
    }
    EXPECT_EQ(out.find("no answer from the server"), std::string::npos) << out;
    EXPECT_EQ(out.find("velto: cannot load"), std::string::npos) << out;
    EXPECT_EQ(out.find("present.json"), std::string::npos) << out;
    // A font the game maps to a file it lacks is never requested: the runtime says so once.
    EXPECT_EQ(countLinesWith(text, "font file fonts/missing.ttf not found"), 1u) << text;
}

// A run of a folder game by the runner's GameRun on the virtual clock until the console holds a
// "RESULT <outcome>" line for each outcome; gives the console (the page's lines) and the
// runner's standard output.
struct FolderRun {
    std::string console, out;
    bool complete = false;
};

FolderRun runFolderGame(const fs::path& game, const std::string& home, const std::vector<std::string>& outcomes) {
    velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}});
    velto::test::LogCapture capture;
    auto console = [&] {
        std::string all;
        for (const auto& l : capture.allLines()) all += l.tag + ":" + l.text + "\n";
        return all;
    };
    FolderRun result;
    const auto parsed = velto::tools::parseCommandLine(
        {"run", game.string(), "--size", "40x30", "--scale", "1", "--home", home});
    EXPECT_EQ(parsed.action, velto::tools::ParseResult::Action::Run) << parsed.error;
    if (parsed.action != velto::tools::ParseResult::Action::Run) return result;
    testing::internal::CaptureStdout();
    {
        velto::test::FrameDriver driver;
        velto::tools::RunResult failure;
        auto run = velto::tools::GameRun::start(parsed.options, &failure);
        EXPECT_TRUE(run) << failure.error;
        auto all = [&] {
            const std::string text = console();
            return std::all_of(outcomes.begin(), outcomes.end(), [&](const std::string& o) {
                return text.find("RESULT " + o + "\n") != std::string::npos;
            });
        };
        // Every load answers in real time on the network's threads; the frames move on between.
        for (int i = 0; run && i < 3000 && !all(); ++i) {
            driver.step();
            driver.pumpUntil(all, std::chrono::milliseconds(5));
        }
        result.complete = all();
        if (run) run->end(0);
    }
    result.out = testing::internal::GetCapturedStdout();
    result.console = console();
    return result;
}

// The folder is the game's site and nothing else: a link in it that leads out of it (to a file,
// to a folder, or a sub-folder's index.html) answers 404 with the runner's one line, by every
// kind of load, as a file the folder lacks does; links that stay inside it answer as their files.
TEST(FolderOrigin, LinksOutOfTheFolderAreNotServedByAnyLoad) {
    velto::test::TempDir tmp;
    const fs::path base = tmp.path();
    const fs::path game = base / "game";
    const fs::path outside = base / "outside";
    fs::create_directories(game / "data");
    fs::create_directories(game / "sub");
    fs::create_directories(outside);
    const std::string png = velto::base64DecodeToString(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    std::ofstream(outside / "secret.txt") << "SECRET";
    std::ofstream(outside / "index.html") << "SECRET";
    std::ofstream(outside / "secret.png", std::ios::binary) << png;
    std::ofstream(outside / "secret.js") << "console.log('RESULT SECRET ran');";
    std::ofstream(game / "data" / "real.txt") << "real";
    std::ofstream(game / "data" / "real.png", std::ios::binary) << png;
    std::ofstream(game / "data" / "real.js") << "var insideRan = true;";
    fs::create_symlink(outside / "secret.txt", game / "link.txt");
    fs::create_symlink(outside, game / "dirlink");
    fs::create_symlink(outside / "index.html", game / "sub" / "index.html");
    fs::create_symlink(outside / "secret.png", game / "out.png");
    fs::create_symlink("../outside/secret.js", game / "out.js");  // relative, and still out
    fs::create_symlink("data/real.txt", game / "inlink.txt");
    fs::create_symlink("data", game / "insub");
    fs::create_symlink(game / "data" / "real.png", game / "in.png");
    fs::create_symlink("insub/real.js", game / "in.js");
    std::ofstream(game / "index.html") << R"(<!DOCTYPE html>
<html><body><canvas id="c" width="40" height="30"></canvas><script>
function report(text) { console.log('RESULT ' + text); }
function xhr(url) {
  var x = new XMLHttpRequest();
  x.open('GET', url, true);
  x.onload = function () { report('xhr ' + url + ' ' + x.status + ' ' + x.responseText.replace(/\s+$/, '')); };
  x.onerror = function () { report('xhr ' + url + ' error'); };
  x.send();
}
['link.txt', 'dirlink', 'dirlink/', 'dirlink/index.html', 'dirlink/secret.txt', 'sub', 'sub/',
 'sub/index.html', 'inlink.txt', 'insub/real.txt'].forEach(xhr);
['out.png', 'in.png'].forEach(function (src) {
  var image = new Image();
  image.onload = function () { report('image ' + src + ' load ' + image.width); };
  image.onerror = function () { report('image ' + src + ' error'); };
  image.src = src;
});
['out.js', 'in.js'].forEach(function (src) {
  var script = document.createElement('script');
  script.onload = function () { report('script ' + src + ' load ' + (typeof insideRan)); };
  script.onerror = function () { report('script ' + src + ' error'); };
  script.src = src;
  document.body.appendChild(script);
});
</script></body></html>)";

    const std::vector<std::string> outcomes = {
        "xhr link.txt 404 Not Found",           "xhr dirlink 404 Not Found",
        "xhr dirlink/ 404 Not Found",           "xhr dirlink/index.html 404 Not Found",
        "xhr dirlink/secret.txt 404 Not Found", "xhr sub 404 Not Found",
        "xhr sub/ 404 Not Found",               "xhr sub/index.html 404 Not Found",
        "xhr inlink.txt 200 real",              "xhr insub/real.txt 200 real",
        "image out.png error",                  "image in.png load 1",
        "script out.js error",                  "script in.js load boolean",
    };
    const FolderRun run = runFolderGame(game, tmp.path() + "/home", outcomes);
    ASSERT_TRUE(run.complete) << run.console << run.out;
    EXPECT_EQ(run.console.find("SECRET"), std::string::npos) << run.console;
    for (const std::string& o : outcomes) EXPECT_EQ(countLinesWith(run.console, "RESULT " + o), 1u) << o;
    // One line each, the runner's, naming the path as the page asked for it.
    for (const char* path : {"link.txt", "dirlink", "dirlink/index.html", "dirlink/secret.txt", "sub",
                             "sub/index.html", "out.png", "out.js"}) {
        const std::string line = std::string("velto: the game folder has no ") + path + " (answered 404)";
        // "dirlink/" and "dirlink/index.html", "sub/" and "sub/index.html" are one path each.
        const bool twice = std::string(path) == "dirlink/index.html" || std::string(path) == "sub/index.html";
        EXPECT_EQ(countLinesWith(run.out, line), twice ? 2u : 1u) << path << "\n" << run.out;
    }
    EXPECT_EQ(countLinesWith(run.out, "answered 404"), 10u) << run.out;
    EXPECT_EQ(run.out.find("velto: cannot load"), std::string::npos) << run.out;
}

}  // namespace
