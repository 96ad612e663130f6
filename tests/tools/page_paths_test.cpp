// What a page reaches by path, run by the runner's GameRun on the virtual clock in every runtime
// mode: a game folder and a page from a loopback server (mode 0), a mini-game package (mode 1) and
// a package with its own page (mode 2). One table of native calls that take a path (an image's
// loadByPath, loadArchive, readResource, require), each given an absolute path outside the game,
// a climb out of its files with "..", a link in its files that leads out (also named past a ".."
// that follows a name that is not there, which names nothing) and a "file:" name: each
// refused with one line and its own failure; a name that begins with "~" (the process's current
// folder holds a "~" folder and the file "~/.." names) is a name of the game's files like any
// other, found nowhere; the same calls on the game's own files (its package or folder, its work
// folder, links that stay inside, a package entry under "~/") still answer. And mode 2's package
// answers for its origin alone: a file it lacks is a 404 that no server on the machine hears,
// while another port of localhost is another origin, reached as any URL is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "port/net/web_origin.h"
#include "runtime/context/game_folders.h"
#include "runtime/core/util/base64.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;
using velto::test::countLinesWith;
using velto::test::shellQuote;

namespace {

// A 1 x 1 PNG (the game's) and a 2 x 2 one (the machine's secret).
const char* kInsidePng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const char* kSecretPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=";

void writeText(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A zip of the folder's files at out, by the system's zip.
void zipFolder(const fs::path& folder, const fs::path& out) {
    int status = -1;
    const std::string output = velto::test::runTool(
        "cd " + shellQuote(folder.string()) + " && zip -q -X -r " + shellQuote(out.string()) + " . 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
}

// One call of the table: its name, the native entry, the path it is given, and what the page hears
// ("load ..." or "error"); an error of an image or archive is the page areas' refusal unless the
// path names a file of the game's that is not there.
struct Case {
    std::string name, kind, path, outcome;
    bool refused = true;
};

std::string jsString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The script that runs the table: every call reports "RESULT <name> <outcome>". Cases of kind
// "image", "archive", "read" and "require" are given their path as it stands; the page's own
// download (mode 0 and 2) adds the cases made from the path the runtime answered it with.
std::string tableScript(const std::vector<Case>& cases, const std::string& outside, bool download) {
    std::string list = "[";
    for (const Case& c : cases)
        list += "{name: " + jsString(c.name) + ", kind: " + jsString(c.kind) + ", path: " + jsString(c.path) + "},\n";
    list += "]";
    return "var G = (function () { return this; })();\n"
           "// A mini-game has no velto_native: it reaches the native image through wx.createImage.\n"
           "var n = typeof velto_native !== 'undefined' ? velto_native : null;\n"
           "function report(t) { console.log('RESULT ' + t); }\n"
           "function run(c) {\n"
           "  if (c.kind === 'image') {\n"
           "    var i = n ? new n.Image() : wx.createImage().nativeImage;\n"
           "    i.onload = function () { report(c.name + ' load ' + i.width); };\n"
           "    i.onerror = function () { report(c.name + ' error'); };\n"
           "    i.loadByPath(c.path);\n"
           "  } else if (c.kind === 'archive') {\n"
           "    n.loadArchive(c.path, {onSuccess: function () { report(c.name + ' load'); },\n"
           "                           onError: function () { report(c.name + ' error'); }});\n"
           "  } else if (c.kind === 'read') {\n"
           "    n.readResource(c.path, {onSuccess: function (t) { report(c.name + ' load ' + t); },\n"
           "                            onError: function () { report(c.name + ' error'); }}, 0, true);\n"
           "  } else if (c.kind === 'wximage') {\n"
           "    var w = wx.createImage();\n"
           "    w.onload = function () { report(c.name + ' load ' + w.width); };\n"
           "    w.onerror = function () { report(c.name + ' error'); };\n"
           "    w.src = c.path;\n"
           "  } else if (c.kind === 'wxread') {\n"
           "    wx.getFileSystemManager().readFile({filePath: c.path, encoding: 'utf8',\n"
           "      success: function (r) { report(c.name + ' load ' + r.data); },\n"
           "      fail: function () { report(c.name + ' error'); }});\n"
           "  } else if (c.kind === 'require') {\n"
           "    G.REQUIRED = '';\n"
           "    n.require(c.path);\n"
           "    report(c.name + (G.REQUIRED ? ' load ' + G.REQUIRED : ' error'));\n"
           "  }\n"
           "}\n"
           "var cases = " + list + ";\n" +
           (download ? "// The page's own files are read and run once they are here, as a page loads them.\n"
                       "var waiting = 3;\n"
                       "function fetched() { if (--waiting === 0) cases.forEach(run); }\n"
                       "['data/in.txt', 'js/in.js'].forEach(function (url) {\n"
                       "  n.loadResource(url, {onSuccess: fetched, onError: function () { report('download error'); }});\n"
                       "});\n"
                       "n.loadResource('img/a.png', {onSuccess: function (url, path) {\n"
                       "  var climb = path.replace(/[^\\/]+/g, '..');\n"
                       "  [{name: 'downloaded-image', kind: 'image', path: path},\n"
                       "   {name: 'downloaded-climb-out', kind: 'image', path: path + '/' + climb + " +
                           jsString(outside + "/secret.png") + "}].forEach(run);\n"
                       "  fetched();\n"
                       "}, onError: function () { report('download error'); }});\n"
                     : "cases.forEach(run);\n");
}

// The outside world a page must not reach, and a game's own files of every kind, planted in its
// work folder before the run: files, links that stay inside and links that lead out. The run's
// current folder is one of the outside's, with a "~" folder in it.
struct World {
    velto::test::TempDir tmp;
    fs::path outside, home, cwd;
    std::string previousFolder;

    World() {
        outside = fs::path(tmp.path()) / "outside";
        home = fs::path(tmp.path()) / "home";
        writeText(outside / "secret.png", velto::base64DecodeToString(kSecretPng));
        writeText(outside / "secret.txt", "SECRET");
        writeText(outside / "secret.js", "REQUIRED = 'SECRET';");
        writeText(outside / "zip" / "secret-entry.txt", "SECRET");
        zipFolder(outside / "zip", outside / "secret.zip");
        cwd = outside / "cwd";
        for (const char* name : {"~/pic.png", "outside.png"})
            writeText(cwd / name, velto::base64DecodeToString(kSecretPng));
        writeText(cwd / "~" / "secret.txt", "SECRET");
        fs::copy_file(outside / "secret.zip", cwd / "~" / "secret.zip");
        previousFolder = fs::current_path().string();
        fs::current_path(cwd);
    }
    ~World() { fs::current_path(previousFolder); }

    // The game's own files in a folder of its work folder, and the table of calls on them and on
    // the outside.
    std::vector<Case> plant(const fs::path& work) {
        const fs::path planted = work / "planted";
        writeText(planted / "in.png", velto::base64DecodeToString(kInsidePng));
        writeText(planted / "zip" / "planted-entry.txt", "planted");
        zipFolder(planted / "zip", planted / "in.zip");
        fs::create_symlink(planted / "in.png", planted / "inlink.png");
        fs::create_symlink("in.zip", planted / "inlink.zip");
        fs::create_symlink(outside / "secret.png", planted / "out.png");
        fs::create_symlink(outside / "secret.zip", planted / "out.zip");
        fs::create_symlink(outside, planted / "outdir");
        // From the planted folder up to "/", then down to the outside.
        std::string climb;
        for (const auto& part : planted.relative_path()) {
            (void)part;
            climb += "../";
        }
        const std::string out = outside.string(), in = planted.string();
        return {
            {"image-absolute", "image", out + "/secret.png", "error"},
            {"image-climb", "image", in + "/" + climb + outside.relative_path().string() + "/secret.png", "error"},
            {"image-link", "image", in + "/out.png", "error"},
            {"image-link-folder", "image", in + "/outdir/secret.png", "error"},
            {"image-file-url", "image", "file://" + in + "/in.png", "error"},
            {"image-file-url-out", "image", "file://" + out + "/secret.png", "error"},
            {"image-inside", "image", in + "/in.png", "load 1"},
            {"image-inside-climb", "image", in + "/../planted/in.png", "load 1"},
            {"image-inside-link", "image", in + "/inlink.png", "load 1"},
            {"archive-absolute", "archive", out + "/secret.zip", "error"},
            {"archive-climb", "archive", in + "/" + climb + outside.relative_path().string() + "/secret.zip", "error"},
            {"archive-link", "archive", in + "/out.zip", "error"},
            {"archive-file-url", "archive", "file://" + in + "/in.zip", "error"},
            {"archive-inside", "archive", in + "/in.zip", "load"},
            {"archive-inside-link", "archive", in + "/inlink.zip", "load"},
            {"read-absolute", "read", out + "/secret.txt", "error"},
            {"read-file-url", "read", "file://" + out + "/secret.txt", "error"},
            {"read-link", "read", in + "/outdir/secret.txt", "error"},
            // A ".." after a name that is not there steps back from no folder: the path names
            // nothing, and is never taken as the link after it.
            {"image-missing-climb-link", "image", in + "/missing/../out.png", "error"},
            {"image-missing-climb-link-folder", "image", in + "/~/../outdir/secret.png", "error"},
            {"image-missing-climb-inside", "image", in + "/missing/../in.png", "error"},
            {"archive-missing-climb-link", "archive", in + "/x/../out.zip", "error"},
            {"read-missing-climb-link", "read", in + "/~/../outdir/secret.txt", "error"},
            // "~" is no folder of anyone's: these are names of the game's files, which it lacks.
            {"image-tilde", "image", "~/pic.png", "error", false},
            {"image-tilde-climb", "image", "~/../outside.png", "error", false},
            {"archive-tilde", "archive", "~/secret.zip", "error", false},
            {"read-tilde", "read", "~/secret.txt", "error", false},
        };
    }
};

struct RunOutcome {
    std::string console, out;
    bool complete = false;
};

// Runs the game by the runner's GameRun until every case has reported, or the frames run out.
RunOutcome runGame(const std::vector<std::string>& args, const std::vector<Case>& cases,
                   const std::vector<std::string>& more = {}) {
    velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}});
    velto::test::LogCapture capture;
    auto console = [&] {
        std::string all;
        for (const auto& l : capture.allLines()) all += l.tag + ":" + l.text + "\n";
        return all;
    };
    RunOutcome result;
    std::vector<std::string> line = {"run"};
    line.insert(line.end(), args.begin(), args.end());
    for (const char* a : {"--size", "40x30", "--scale", "1"}) line.push_back(a);
    const auto parsed = velto::tools::parseCommandLine(line);
    EXPECT_EQ(parsed.action, velto::tools::ParseResult::Action::Run) << parsed.error;
    if (parsed.action != velto::tools::ParseResult::Action::Run) return result;
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.name + " " + c.outcome);
    expected.insert(expected.end(), more.begin(), more.end());
    testing::internal::CaptureStdout();
    {
        velto::test::FrameDriver driver;
        velto::tools::RunResult failure;
        auto run = velto::tools::GameRun::start(parsed.options, &failure);
        EXPECT_TRUE(run) << failure.error;
        auto reported = [&] {
            const std::string text = console();
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& e) {
                const std::string name = e.substr(0, e.find(' '));
                return text.find("RESULT " + name + " ") != std::string::npos;
            });
        };
        for (int i = 0; run && i < 3000 && !reported(); ++i) {
            driver.step();
            driver.pumpUntil(reported, std::chrono::milliseconds(5));
        }
        // Nothing still on its way: a second answer to a case would show.
        EXPECT_TRUE(velto::test::runUntilIdle());
        driver.step();
        result.complete = reported();
        if (run) run->end(0);
    }
    result.out = testing::internal::GetCapturedStdout();
    result.console = console();
    return result;
}

// Every case reported once, with its outcome; no secret reached the page; a call refused by the
// check said so in one line naming the path.
void expectTable(const RunOutcome& run, const std::vector<Case>& cases) {
    ASSERT_TRUE(run.complete) << run.console << run.out;
    for (const Case& c : cases) {
        EXPECT_EQ(countLinesWith(run.console, "RESULT " + c.name + " "), 1u) << c.name << "\n" << run.console;
        EXPECT_EQ(countLinesWith(run.console, "RESULT " + c.name + " " + c.outcome), 1u)
            << c.name << " (" << c.path << ")\n" << run.console;
        if (c.outcome == "error" && c.refused && (c.kind == "image" || c.kind == "archive")) {
            const std::string entry = c.kind == "image" ? "Image.loadByPath: " : "loadArchive: ";
            // The line shows a long path's first 300 bytes (the scratch folder's own path makes
            // some of the table's longer than that).
            const std::string shown = c.path.size() > 300 ? c.path.substr(0, 300) + "..." : c.path;
            EXPECT_EQ(countLinesWith(run.console, entry + shown + " is not one of the game's files; refused"), 1u)
                << c.name << "\n" << run.console;
        }
    }
    EXPECT_EQ(run.console.find("RESULT secret"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("load 2"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("SECRET"), std::string::npos) << run.console;
}

// The game's own files of a page (folder or package): a picture, a text, a script.
void writePageFiles(const fs::path& folder, const std::string& script) {
    writeText(folder / "img" / "a.png", velto::base64DecodeToString(kInsidePng));
    writeText(folder / "data" / "in.txt", "inside text");
    writeText(folder / "js" / "in.js", "REQUIRED = 'inside';");
    writeText(folder / "table.js", script);
    writeText(folder / "index.html", "<!DOCTYPE html><html><body><script src=\"table.js\"></script></body></html>");
}

// The cases on a page's own files as it names them (relative to the page), the same in a folder
// and in a package.
// (A package's page runs with the mini-game adapter, which takes require from it.)
std::vector<Case> pageCases(bool withRequire) {
    std::vector<Case> cases = {
        {"read-page-file", "read", "data/in.txt", "load inside text"},
        {"require-page-script", "require", "js/in.js", "load inside"},
        {"downloaded-image", "", "", "load 1"},
        {"downloaded-climb-out", "", "", "error"},
    };
    if (!withRequire) cases.erase(cases.begin() + 1);
    return cases;
}

TEST(PagePaths, AGameFolderReachesOnlyItsOwnFiles) {
    World world;
    const fs::path game = fs::path(world.tmp.path()) / "game";
    fs::create_directories(game);
    const std::string origin = velto::tools::gameOrigin(fs::weakly_canonical(game).string());
    const fs::path work = world.home / "Library" / "origins" / origin / "games";
    std::vector<Case> cases = world.plant(work);
    // The folder is the game's too, links that lead out of it are not.
    writeText(game / "zip" / "game-entry.txt", "game");
    fs::create_symlink(world.outside / "secret.png", game / "out.png");
    cases.push_back({"image-game-folder", "image", (game / "img" / "a.png").string(), "load 1"});
    cases.push_back({"image-game-link", "image", (game / "out.png").string(), "error"});
    cases.push_back({"require-absolute", "require", (world.outside / "secret.js").string(), "error"});
    std::vector<Case> direct = cases;
    const std::vector<Case> page = pageCases(true);
    direct.insert(direct.end(), page.begin(), page.end() - 2);
    writePageFiles(game, tableScript(direct, world.outside.string(), true));
    cases.insert(cases.end(), page.begin(), page.end());

    const RunOutcome run = runGame({game.string(), "--home", world.home.string()}, cases);
    expectTable(run, cases);
}

TEST(PagePaths, APageFromAServerReachesOnlyItsOwnFiles) {
    World world;
    const fs::path site = fs::path(world.tmp.path()) / "site";
    std::vector<Case> cases = {
        {"image-absolute", "image", (world.outside / "secret.png").string(), "error"},
        {"image-file-url", "image", "file://" + (world.outside / "secret.png").string(), "error"},
        {"archive-absolute", "archive", (world.outside / "secret.zip").string(), "error"},
        {"read-absolute", "read", (world.outside / "secret.txt").string(), "error"},
        {"read-file-url", "read", "file://" + (world.outside / "secret.txt").string(), "error"},
        {"require-absolute", "require", (world.outside / "secret.js").string(), "error"},
    };
    std::vector<Case> direct = cases;
    const std::vector<Case> page = pageCases(true);
    direct.insert(direct.end(), page.begin(), page.end() - 2);
    writePageFiles(site, tableScript(direct, world.outside.string(), true));
    cases.insert(cases.end(), page.begin(), page.end());

    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    for (const char* file : {"index.html", "table.js", "img/a.png", "data/in.txt", "js/in.js"}) {
        velto::test::HttpReply reply;
        reply.body = velto::test::readFile((site / file).string());
        server.route("GET", std::string("/") + file, reply);
    }
    const RunOutcome run = runGame({server.url("/index.html"), "--home", world.home.string()}, cases);
    expectTable(run, cases);
}

// A package of the files of folder at out.
fs::path packageOf(const fs::path& folder, const std::string& name) {
    const fs::path out = folder.parent_path() / name;
    zipFolder(folder, out);
    return out;
}

TEST(PagePaths, AMiniGameReachesOnlyItsOwnFiles) {
    World world;
    const fs::path source = fs::path(world.tmp.path()) / "minigame";
    const fs::path package = fs::path(world.tmp.path()) / "minigame.zip";
    const std::string origin = velto::tools::gameOrigin(fs::weakly_canonical(package).string());
    const fs::path work = world.home / "Library" / "origins" / origin;
    // Only the adapter keeps velto_native: the game's paths reach the image's loadByPath and the
    // fs object.
    std::vector<Case> cases;
    for (const Case& c : world.plant(work))
        if (c.kind == "image") cases.push_back(c);
    // The fs object's areas hold as they did: its user area, a link in it that leads out.
    writeText(work / "user" / "in.txt", "inside user");
    writeText(work / "user" / "in.png", velto::base64DecodeToString(kInsidePng));
    fs::create_symlink(world.outside / "secret.txt", work / "user" / "out.txt");
    fs::create_symlink(world.outside / "secret.png", work / "user" / "out.png");
    const std::vector<Case> more = {
        {"image-package", "image", "img/a.png", "load 1"},
        {"image-package-tilde", "image", "~/in.png", "load 1"},
        {"wximage-package", "wximage", "img/a.png", "load 1"},
        {"wximage-user", "wximage", "user://user/in.png", "load 1"},
        {"wximage-absolute", "wximage", (world.outside / "secret.png").string(), "error"},
        {"wximage-user-link", "wximage", "user://user/out.png", "error"},
        {"wxread-user", "wxread", "user://user/in.txt", "load inside user"},
        {"wxread-absolute", "wxread", (world.outside / "secret.txt").string(), "error"},
        {"wxread-user-link", "wxread", "user://user/out.txt", "error"},
        {"wxread-user-climb", "wxread", "user://user/../../planted/zip/planted-entry.txt", "error"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    writeText(source / "img" / "a.png", velto::base64DecodeToString(kInsidePng));
    writeText(source / "~" / "in.png", velto::base64DecodeToString(kInsidePng));
    writeText(source / "game.json", "{}");
    writeText(source / "game.js", tableScript(cases, world.outside.string(), false));
    zipFolder(source, package);

    const RunOutcome run = runGame({package.string(), "--mode", "1", "--home", world.home.string()}, cases);
    expectTable(run, cases);
}

TEST(PagePaths, APackagesOwnPageReachesOnlyItsOwnFiles) {
    World world;
    const fs::path source = fs::path(world.tmp.path()) / "webgame";
    const fs::path package = fs::path(world.tmp.path()) / "webgame.zip";
    const std::string origin = velto::tools::gameOrigin(fs::weakly_canonical(package).string());
    const fs::path work = world.home / "Library" / "origins" / origin;
    std::vector<Case> cases = world.plant(work);
    cases.push_back({"image-package", "image", "img/a.png", "load 1"});
    cases.push_back({"image-package-tilde", "image", "~/in.png", "load 1"});
    std::vector<Case> direct = cases;
    const std::vector<Case> page = pageCases(false);
    direct.insert(direct.end(), page.begin(), page.end() - 2);
    writePageFiles(source, tableScript(direct, world.outside.string(), true));
    writeText(source / "~" / "in.png", velto::base64DecodeToString(kInsidePng));
    cases.insert(cases.end(), page.begin(), page.end());
    zipFolder(source, package);

    const RunOutcome run = runGame({package.string(), "--mode", "2", "--home", world.home.string()}, cases);
    expectTable(run, cases);
}

// Mode 2's origin is the package: a file the package lacks is a 404 from the package, by every
// kind of load, and no request for that origin (http://localhost, named with its port 80 or not)
// reaches a server on the machine. A local service or development server at another port of
// localhost is another origin: the page reaches it, and it answers.
TEST(PagePaths, APackagesOriginIsAnsweredByThePackageAlone) {
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("", "*", velto::test::HttpReply{200, {}, "SERVED"});
    velto::test::TempDir tmp;
    const fs::path source = fs::path(tmp.path()) / "webgame";
    const std::string port = std::to_string(server.port());
    writeText(source / "index.html", R"(<!DOCTYPE html><html><body><script>
function report(t) { console.log('RESULT ' + t); }
var image = new Image();
image.onload = function () { report('image load'); };
image.onerror = function () { report('image error'); };
image.src = 'img/missing.png';
function xhr(name, url) {
  var x = new XMLHttpRequest();
  x.open('GET', url, true);
  x.onload = function () { report(name + ' ' + x.status + ' ' + x.responseText); };
  x.onerror = function () { report(name + ' error ' + x.status); };
  x.send();
}
xhr('xhr', 'data/missing.json');
xhr('present', 'data/present.json');
xhr('port80', 'http://localhost:80/data/missing.json');
xhr('port80present', 'http://localhost:80/data/present.json');
xhr('port80empty', 'http://localhost:/data/present.json');
xhr('port', 'http://localhost:)" + port + R"(/data/present.json');
</script></body></html>)");
    writeText(source / "data" / "present.json", "present");
    const fs::path package = packageOf(source, "webgame.zip");
    const std::vector<Case> cases = {
        {"image", "", "", "error"},
        {"xhr", "", "", "404 "},
        {"present", "", "", "200 present"},
        {"port80", "", "", "404 "},
        // Port 80 written out, or an empty port, is the same origin: the package answers.
        {"port80present", "", "", "200 present"},
        {"port80empty", "", "", "200 present"},
        {"port", "", "", "200 SERVED"},
    };
    const RunOutcome run = runGame({package.string(), "--mode", "2", "--home", tmp.path() + "/home"}, cases);
    ASSERT_TRUE(run.complete) << run.console << run.out;
    for (const Case& c : cases)
        EXPECT_EQ(countLinesWith(run.console, "RESULT " + c.name + " " + c.outcome), 1u) << c.name << "\n" << run.console;
    // runGame has passed the idle barrier: every request the page made has ended, and the server
    // heard the other origin's one alone.
    const auto heard = server.requests();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].path, "/data/present.json");
    EXPECT_EQ(heard[0].header("Host"), "localhost:" + port);
}

// A page of one origin and its data: its IndexedDB record and localStorage item, claimed when
// empty, and the resource cache's copy of one of its files, whose path it names. Given another
// origin's copy, it tries to read it.
std::string claimingPage(const std::string& name, const std::string& otherCopy) {
    return R"(<!DOCTYPE html><html><body><script>
var me = ')" + name + R"(', n = velto_native;
function report(t) { console.log('RESULT ' + t); }
var ls = localStorage.getItem('owner');
report('ls found ' + ls);
if (ls === null) localStorage.setItem('owner', me);
var req = indexedDB.open('saves', 1);
req.onupgradeneeded = function (e) { e.target.result.createObjectStore('s', {keyPath: 'k'}); };
req.onsuccess = function (e) {
  var db = e.target.result;
  var get = db.transaction(['s'], 'readonly').objectStore('s').get('owner');
  get.onsuccess = function (ev) {
    if (ev.target.result) { report('idb found ' + ev.target.result.v); return; }
    var put = db.transaction(['s'], 'readwrite').objectStore('s').put({k: 'owner', v: me});
    put.onsuccess = function () { report('idb found none'); };
  };
};
n.loadResource('data.txt', {onSuccess: function (url, path) { report('copy ' + path); },
                            onError: function () { report('copy error'); }});
var other = )" + jsString(otherCopy) + R"(;
if (other) n.readResource(other, {onSuccess: function (t) { report('other read ' + t); },
                                  onError: function () { report('other refused'); }}, 0, true);
else report('other none');
</script></body></html>)";
}

// What a run reported after "RESULT what ", up to the end of its line.
std::string reported(const RunOutcome& run, const std::string& what) {
    const std::string mark = "RESULT " + what + " ";
    const size_t at = run.console.find(mark);
    if (at == std::string::npos) return {};
    const size_t from = at + mark.size();
    return run.console.substr(from, run.console.find('\n', from) - from);
}

// Pages of two origins (127.0.0.1 and localhost, on ports of their own) under one home, each run
// twice in turns: each finds only what it stored itself, its cache copies lie under its origin's
// root, and the other origin's copy is refused by path.
TEST(PagePaths, EachOriginOfAUrlKeepsItsOwnData) {
    velto::test::TempDir tmp;
    const std::string home = tmp.path() + "/home";
    velto::test::HttpServer alpha, beta;
    ASSERT_TRUE(alpha.ok() && beta.ok());
    const std::string alphaUrl = alpha.url("/index.html");
    const std::string betaUrl = "http://localhost:" + std::to_string(beta.port()) + "/index.html";
    const std::vector<Case> reports = {{"ls", "", "", ""}, {"idb", "", "", ""}, {"copy", "", "", ""}, {"other", "", "", ""}};
    struct Step {
        velto::test::HttpServer& server;
        std::string name, url, found;
    } steps[] = {{alpha, "alpha", alphaUrl, "none"},
                 {beta, "beta", betaUrl, "none"},
                 {alpha, "alpha", alphaUrl, "alpha"},
                 {beta, "beta", betaUrl, "beta"}};
    std::string alphaCopy;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name + " expecting " + step.found);
        const bool other = step.name == "beta";
        velto::test::HttpReply page{200, {{"Cache-Control", "no-store"}}, claimingPage(step.name, other ? alphaCopy : "")};
        step.server.route("GET", "/index.html", page);
        step.server.route("GET", "/data.txt", velto::test::HttpReply{200, {}, "data of " + step.name});
        const RunOutcome run = runGame({step.url, "--home", home}, reports);
        ASSERT_TRUE(run.complete) << run.console << run.out;
        EXPECT_EQ(reported(run, "ls"), "found " + (step.found == "none" ? std::string("null") : step.found));
        EXPECT_EQ(reported(run, "idb"), "found " + step.found);
        const std::string copy = reported(run, "copy");
        const std::string root =
            fs::path(home).lexically_normal().string() + "/Library/origins/" + velto::originFolderName(step.url) + "/";
        EXPECT_EQ(copy.rfind(root, 0), 0u) << copy;
        if (step.name == "alpha") alphaCopy = copy;
        EXPECT_EQ(reported(run, "other"), other ? "refused" : "none") << run.console;
        EXPECT_EQ(run.console.find(other ? "data of alpha" : "data of beta"), std::string::npos) << run.console;
    }
    EXPECT_NE(velto::originFolderName(alphaUrl), velto::originFolderName(betaUrl));
    EXPECT_FALSE(fs::exists(home + "/Library/games"));
}

// How many regular files under folder hold text.
size_t filesHolding(const std::string& folder, const std::string& text) {
    size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && velto::test::readFile(e.path().string()).find(text) != std::string::npos) ++count;
    return count;
}

// The root under a home of the origin of url, ending with "/".
std::string originRoot(const std::string& home, const std::string& url) {
    return fs::path(home).lexically_normal().string() + "/Library/origins/" + velto::originFolderName(url) + "/";
}

// A page runs on its own origin's data however it was entered: an entry that redirects to another
// host runs the page it was sent to on that page's origin's IndexedDB, localStorage and cache
// copies (never the entry's), and every spelling of one origin (numeric forms of its address, user
// information) finds the one origin's data.
TEST(PagePaths, APageRunsOnItsOwnOriginsDataHoweverItWasEntered) {
    velto::test::TempDir tmp;
    const std::string home = tmp.path() + "/home";
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    const std::string port = std::to_string(server.port());
    const std::string local = "http://localhost:" + port + "/index.html";
    const std::string numeric = "http://127.0.0.1:" + port + "/index.html";
    server.route("GET", "/redir", velto::test::HttpReply{302, {{"Location", local}}, ""});
    const std::vector<Case> reports = {{"ls", "", "", ""}, {"idb", "", "", ""}, {"copy", "", "", ""}, {"other", "", "", ""}};
    struct Step {
        std::string name, url, found, origin;
    } steps[] = {
        {"local", local, "none", local},
        {"redirected", "http://127.0.0.1:" + port + "/redir", "local", local},
        {"numeric", numeric, "none", numeric},
        {"short", "http://127.1:" + port + "/index.html", "numeric", numeric},
        {"integer", "http://2130706433:" + port + "/index.html", "numeric", numeric},
        {"user", "http://player@127.0.0.1:" + port + "/index.html", "numeric", numeric},
        {"local-again", local, "local", local},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name + " at " + step.url);
        server.route("GET", "/index.html", velto::test::HttpReply{200, {}, claimingPage(step.name, "")});
        server.route("GET", "/data.txt", velto::test::HttpReply{200, {}, "data of " + step.name});
        const RunOutcome run = runGame({step.url, "--home", home}, reports);
        ASSERT_TRUE(run.complete) << run.console << run.out;
        EXPECT_EQ(reported(run, "ls"), "found " + (step.found == "none" ? std::string("null") : step.found));
        EXPECT_EQ(reported(run, "idb"), "found " + step.found);
        const std::string copy = reported(run, "copy");
        EXPECT_EQ(copy.rfind(originRoot(home, step.origin), 0), 0u) << copy;
        if (step.name == "redirected") {
            // The copy of the page the redirect led to is its own origin's, in place of the one
            // the earlier run there left; the entry's origin keeps none.
            const std::string body = "var me = 'redirected'";
            EXPECT_EQ(filesHolding(originRoot(home, local), body), 1u);
            EXPECT_EQ(filesHolding(originRoot(home, numeric), body), 0u);
        }
    }
    // No run left anything of localhost's in the root of 127.0.0.1.
    for (const auto& e : fs::recursive_directory_iterator(originRoot(home, numeric)))
        EXPECT_EQ(e.path().string().find("localhost"), std::string::npos) << e.path();
}

// A page of one origin and its data (claimingPage) served as pages are, HTML, with headers of the
// step's own ("Cache-Control: no-store" for a page that must stay fresh).
velto::test::HttpReply htmlPage(const std::string& name, const std::string& cacheControl = "") {
    velto::test::HttpReply reply{200, {{"Content-Type", "text/html"}}, claimingPage(name, "")};
    if (!cacheControl.empty()) reply.headers.emplace_back("Cache-Control", cacheControl);
    return reply;
}

// What one run of a page said about its data: what its stores held, where its copy went.
struct Found {
    std::string idb, ls, copy;
};

// A home and a loopback server whose origins are 127.0.0.1 and localhost on one port: the entry
// "/start" answers the page itself or a redirect, "/game/" is the page. Each run is `velto run`
// through the runner's GameRun.
struct Upgrade {
    velto::test::TempDir tmp;
    std::string home = tmp.path() + "/home";
    std::string library = home + "/Library";
    velto::test::HttpServer server;
    std::string port = std::to_string(server.port());
    std::string numeric = "http://127.0.0.1:" + port;
    std::string local = "http://localhost:" + port;
    const std::vector<Case> reports = {{"ls", "", "", ""}, {"idb", "", "", ""}, {"copy", "", "", ""}, {"other", "", "", ""}};

    Found run(const std::string& url, const std::vector<std::string>& more = {}, RunOutcome* outcome = nullptr) {
        std::vector<std::string> args = {url, "--home", home};
        args.insert(args.end(), more.begin(), more.end());
        RunOutcome r = runGame(args, reports);
        EXPECT_TRUE(r.complete) << r.console << r.out;
        Found f{reported(r, "idb"), reported(r, "ls"), reported(r, "copy")};
        if (outcome) *outcome = std::move(r);
        return f;
    }
    // A run as an earlier build made it: the same runtime, its work folder named by the host
    // (option cachePath), which leaves it unmarked, as every folder of the earlier builds is.
    Found runAsEarlierBuild(const std::string& url, const std::string& root) {
        return run(url, {"--option", "cachePath=" + root});
    }
    std::string rootOf(const std::string& url) const { return originRoot(home, url); }
};

// A save stays with the origin that wrote it: an entry page that must stay fresh (no-store), whose
// folder therefore holds no copy of it, saves; then its entry answers a redirect to another
// origin. The other origin's page starts empty and the first origin's reads its own again, whether
// this build wrote the folder or an earlier one did (the cache bound having removed its copies).
TEST(PagePaths, ARedirectNeverHandsOneOriginsSavesToAnother) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "written by an earlier build" : "written by this build");
        Upgrade u;
        ASSERT_TRUE(u.server.ok());
        u.server.route("GET", "/game/", htmlPage("writer", "no-store"));
        const std::string entry = u.numeric + "/game/";
        if (earlier) {
            // A cacheable page whose copies the bound has since removed: no record of whose it is.
            u.server.route("GET", "/game/", htmlPage("writer"));
            ASSERT_EQ(u.runAsEarlierBuild(entry, u.rootOf(entry)).idb, "found none");
            velto::removeCacheCopies(u.rootOf(entry) + "games/");
        } else {
            ASSERT_EQ(u.run(entry).idb, "found none");
        }
        // The entry now leads to a page of localhost.
        u.server.route("GET", "/page", htmlPage("other", "no-store"));
        u.server.route("GET", "/game/", velto::test::HttpReply{302, {{"Location", u.local + "/page"}}, ""});
        RunOutcome redirected;
        const Found other = u.run(entry, {}, &redirected);
        EXPECT_EQ(other.idb, "found none") << redirected.console;
        EXPECT_EQ(other.ls, "found null");
        EXPECT_EQ(other.copy.rfind(u.rootOf(u.local + "/")), 0u) << other.copy;
        EXPECT_EQ(redirected.console.find("moved to"), std::string::npos) << redirected.console;
        u.server.route("GET", "/game/", htmlPage("back", "no-store"));
        const Found back = u.run(entry);
        EXPECT_EQ(back.idb, "found writer");
        EXPECT_EQ(back.ls, "found writer");
    }
}

// After an upgrade, a game whose entry redirects to another origin finds what the earlier build
// kept for it: in the entry's folder (the build before this one worked there, its page loading art
// from the entry's host), and in the shared folder of the build before roots, whose stored
// redirect is the record when the page left no copy. The move is said; the entry's own origin then
// starts empty.
TEST(PagePaths, AfterAnUpgradeARedirectedGameFindsItsSaves) {
    struct Layout {
        std::string name;
        bool shared;
        std::string cacheControl;
    } layouts[] = {{"the entry's folder", false, ""}, {"the shared folder", true, "no-store"}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Upgrade u;
        ASSERT_TRUE(u.server.ok());
        const std::string entry = u.numeric + "/start";
        const std::string page = u.local + "/game/";
        u.server.route("GET", "/start", velto::test::HttpReply{302, {{"Location", page}}, ""});
        u.server.route("GET", "/game/", htmlPage("earlier", layout.cacheControl));
        const std::string root = layout.shared ? u.library : u.rootOf(entry);
        ASSERT_EQ(u.runAsEarlierBuild(entry, root).idb, "found none");
        const std::string work = root + (layout.shared ? "/games/" : "games/");
        // The entry host's art beside the page's copy, as the page loaded it.
        writeText(work + "http/127.0.0.1#%3A" + u.port + "/art.png#body", "art");
        writeText(work + "http/127.0.0.1#%3A" + u.port + "/art.png#body#header", "Content-Type: image/png\r\n");
        if (layout.shared)
            writeText(work + "http/127.0.0.1#%3A" + u.port + "/start#body#header", "Location: " + page + "\r\n");

        u.server.route("GET", "/game/", htmlPage("upgraded", layout.cacheControl));
        RunOutcome upgraded;
        const Found found = u.run(entry, {}, &upgraded);
        EXPECT_EQ(found.idb, "found earlier") << upgraded.console;
        EXPECT_EQ(found.ls, "found earlier");
        EXPECT_EQ(found.copy.rfind(u.rootOf(page), 0), 0u) << found.copy;
        EXPECT_EQ(countLinesWith(upgraded.console, "is " + velto::port::webOrigin(page).text() + "'s: moved to"), 1u)
            << upgraded.console;
        EXPECT_FALSE(fs::exists(work + "databases"));
        // The entry's own origin has none of it.
        u.server.route("GET", "/own", htmlPage("own"));
        EXPECT_EQ(u.run(u.numeric + "/own").idb, "found none");
        EXPECT_EQ(u.run(entry).idb, "found earlier");
    }
}

// The shared folder of the build before roots goes to the origin its own copies name, at the start
// of that origin's page: a URL that never loaded (nothing listens at its port) takes nothing, and
// the page then finds its saves.
TEST(PagePaths, TheSharedFolderGoesToTheOriginItsCopiesName) {
    Upgrade u;
    ASSERT_TRUE(u.server.ok());
    const std::string entry = u.numeric + "/game/";
    u.server.route("GET", "/game/", htmlPage("earlier"));
    ASSERT_EQ(u.runAsEarlierBuild(entry, u.library).idb, "found none");
    velto::test::HttpServer closed;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port()) + "/game/";
    closed.stop();
    const velto::test::ProgramRun failed = velto::test::runProgram(
        VELTO_RUNNER, "run " + shellQuote(nowhere) + " --frames 5 --size 40x30 --scale 1 --home " + shellQuote(u.home));
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_TRUE(fs::exists(u.library + "/games/databases"));
    EXPECT_FALSE(fs::exists(u.rootOf(nowhere) + "games/databases"));

    u.server.route("GET", "/game/", htmlPage("upgraded"));
    const Found found = u.run(entry);
    EXPECT_EQ(found.idb, "found earlier");
    EXPECT_EQ(found.ls, "found earlier");
    EXPECT_FALSE(fs::exists(u.library + "/games"));
}

// A transfer a kill cut short leaves its temporary in the folder of the page a redirect led to:
// the start's sweep covers that folder too, once the page works there, and the bound keeps it.
TEST(PagePaths, EveryFolderARunWorksInIsSweptOfAKilledRunsTemporaries) {
    Upgrade u;
    ASSERT_TRUE(u.server.ok());
    const std::string page = u.local + "/game/";
    u.server.route("GET", "/start", velto::test::HttpReply{302, {{"Location", page}}, ""});
    u.server.route("GET", "/game/", htmlPage("page"));
    ASSERT_EQ(u.run(u.numeric + "/start").idb, "found none");
    const std::string temporary =
        u.rootOf(page) + "games/http/localhost#%3A" + u.port + "/big.bin#body#temp-Ab3dE9";
    writeText(temporary, std::string(6 << 20, 'x'));
    RunOutcome run;
    EXPECT_EQ(u.run(u.numeric + "/start", {"--option", "cacheLimitMB=2"}, &run).idb, "found page");
    // The pass the new folder starts has ended before the run is idle.
    EXPECT_FALSE(fs::exists(temporary)) << run.console;
}

// An entry whose redirect leads to a page that fails ends the run as a failed page without a
// redirect does: status 1 and the line that says it did not load.
TEST(PagePaths, ARedirectedEntryThatFailsEndsTheRun) {
    velto::test::TempDir tmp;
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    velto::test::HttpServer closed;
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/game/";
    closed.stop();
    const std::string port = std::to_string(server.port());
    server.route("GET", "/missing", velto::test::HttpReply{404, {}, "no such page"});
    const std::pair<std::string, std::string> targets[] = {
        {"a 404", "http://localhost:" + port + "/missing"}, {"a refused connection", refused}, {"a file", "file:///etc/hostname"}};
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        server.route("GET", "/start", velto::test::HttpReply{302, {{"Location", target}}, ""});
        const velto::test::ProgramRun run = velto::test::runProgram(
            VELTO_RUNNER, "run " + shellQuote(server.url("/start")) + " --frames 5 --size 40x30 --scale 1 --home " +
                              shellQuote(tmp.path() + "/home"));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(countLinesWith(run.output, "did not load"), 1u) << run.output;
    }
}

// A mode 2 package without its page ends the run at once, as a mini-game without game.js does.
TEST(PagePaths, APackageWithoutItsPageEndsTheRun) {
    velto::test::TempDir tmp;
    const fs::path source = fs::path(tmp.path()) / "nopage";
    writeText(source / "main.js", "console.log('RESULT ran');");
    const fs::path package = packageOf(source, "nopage.zip");
    const velto::test::ProgramRun run = velto::test::runProgram(
        VELTO_RUNNER, "run " + shellQuote(package.string()) + " --mode 2 --frames 30 --size 40x30 --scale 1 --home " +
                          shellQuote(tmp.path() + "/home"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(countLinesWith(run.output, "has no index.html"), 1u) << run.output;
    EXPECT_EQ(run.output.find("RESULT"), std::string::npos) << run.output;
}

}  // namespace
