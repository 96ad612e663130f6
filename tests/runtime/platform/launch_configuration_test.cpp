// The launch configuration of the mini-game modes: the game package opened from "Entry", the
// status-bar orientation that "game.json" asks for, the sub-package host template filled in, and
// the plug-in package whose "plugin.js" runs once and is closed again; then the same through the
// player in modes 1 and 2. Packages are written by python3's zipfile.
#include "runtime/platform/launch_configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/ui/core/application.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/scripts/builtin_scripts.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/player_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto {
namespace {

using port::ui::Application;
using port::ui::InterfaceOrientation;

class LaunchConfigurationTest : public testing::Test {
protected:
    void SetUp() override {
        RuntimeOptions::clear();
        FileUtils::closePackages();
    }
    void TearDown() override {
        RuntimeOptions::clear();
        FileUtils::closePackages();
    }
    // A game package with this game.json (none when empty); its path.
    std::string package(const std::string& name, const std::string& gameJson) {
        fs_test::Entries entries{{"game.js", "// the game"}};
        if (!gameJson.empty()) entries.push_back({"game.json", gameJson});
        const std::string path = dir.file(name);
        fs_test::pythonZip(path, entries);
        return path;
    }
    // Runs the launch configuration on a package with this game.json.
    void launch(const std::string& gameJson) {
        FileUtils::closePackages();
        RuntimeOptions::set(option_keys::kEntry, package("game" + std::to_string(++count) + ".zip", gameJson));
        launchConfiguration(nullptr);
    }

    test::TempDir dir{"launch"};
    port::ui::ScopedApplication app;
    test::LogCapture log;
    int count = 0;
};

TEST_F(LaunchConfigurationTest, TheGameChoosesTheOrientationUnlessTheHostKeepsIt) {
    struct Case {
        const char* gameJson;
        const char* defaultOrientation;  // nullptr: not set
        InterfaceOrientation before;
        InterfaceOrientation after;
    } cases[] = {
        {R"({"deviceOrientation":"landscape"})", nullptr, InterfaceOrientation::Portrait,
         InterfaceOrientation::LandscapeRight},
        {R"({"deviceOrientation":"landscapeRight"})", nullptr, InterfaceOrientation::Portrait,
         InterfaceOrientation::LandscapeRight},
        {R"({"deviceOrientation":"landscapeLeft"})", "0", InterfaceOrientation::Portrait,
         InterfaceOrientation::LandscapeLeft},
        {R"({"deviceOrientation":"portrait"})", "2", InterfaceOrientation::LandscapeLeft,
         InterfaceOrientation::Portrait},
        // The host keeps its orientation.
        {R"({"deviceOrientation":"landscape"})", "1", InterfaceOrientation::Portrait, InterfaceOrientation::Portrait},
        // Names are exact, and only texts count.
        {R"({"deviceOrientation":"Landscape"})", nullptr, InterfaceOrientation::Portrait,
         InterfaceOrientation::Portrait},
        {R"({"deviceOrientation":3})", nullptr, InterfaceOrientation::Portrait, InterfaceOrientation::Portrait},
        {R"({"deviceOrientation":["landscape"]})", nullptr, InterfaceOrientation::Portrait,
         InterfaceOrientation::Portrait},
        // No configuration, or none that parses.
        {"", nullptr, InterfaceOrientation::Portrait, InterfaceOrientation::Portrait},
        {R"({"deviceOrientation":"landscape")", nullptr, InterfaceOrientation::Portrait,
         InterfaceOrientation::Portrait},
        {R"(["landscape"])", nullptr, InterfaceOrientation::Portrait, InterfaceOrientation::Portrait},
    };
    for (const Case& c : cases) {
        RuntimeOptions::clear();
        if (c.defaultOrientation) RuntimeOptions::set(option_keys::kDefaultOrientation, c.defaultOrientation);
        Application::shared().setStatusBarOrientation(c.before);
        ASSERT_EQ(Application::shared().statusBarOrientation(), c.before);
        launch(c.gameJson);
        EXPECT_EQ(int(Application::shared().statusBarOrientation()), int(c.after)) << c.gameJson;
    }
    // The value the table names: "landscape" is 3.
    EXPECT_EQ(int(*gameOrientation("landscape")), 3);
    // Only the game.json that does not parse is an error (said once).
    const auto errors = log.texts("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(") is not JSON (Missing a comma or '}' after an object member. at byte 32): "
                             "it is ignored"),
              std::string::npos)
        << errors[0];
}

TEST_F(LaunchConfigurationTest, TheHostTemplateIsFilledInPlace) {
    struct Case {
        const char* packHost;  // nullptr: not set
        const char* gameId;    // nullptr: not set
        const char* gameJson;
        const char* expected;  // nullptr: still not set
    } cases[] = {
        {"https://cdn.example/{{GAME_ID}}/{{JSON_SUBPACK_URL}}/{{GAME_ID}}/", "g42",
         R"({"subpackagesurl":"v2/sub"})", "https://cdn.example/g42/v2/sub/g42/"},
        // Without a game id the placeholder stays; without the member its placeholder stays.
        {"https://cdn.example/{{GAME_ID}}/x/{{GAME_ID}}/", nullptr, R"({"subpackagesurl":"v2"})",
         "https://cdn.example/{{GAME_ID}}/x/{{GAME_ID}}/"},
        {"https://cdn.example/{{JSON_SUBPACK_URL}}/", "g1", R"({"subpackagesurl":7})",
         "https://cdn.example/{{JSON_SUBPACK_URL}}/"},
        // A replacement that holds the placeholder is not replaced again.
        {"{{GAME_ID}}-{{GAME_ID}}", "<{{GAME_ID}}>", "{}", "<{{GAME_ID}}>-<{{GAME_ID}}>"},
        // An empty game id is a game id.
        {"a{{GAME_ID}}b", "", "{}", "ab"},
        // No template: none is made.
        {nullptr, "g1", R"({"subpackagesurl":"v2"})", nullptr},
    };
    for (const Case& c : cases) {
        RuntimeOptions::clear();
        if (c.packHost) RuntimeOptions::set(option_keys::kWxPackHost, c.packHost);
        if (c.gameId) RuntimeOptions::set(option_keys::kWxGameId, c.gameId);
        launch(c.gameJson);
        EXPECT_EQ(RuntimeOptions::contains(option_keys::kWxPackHost), c.expected != nullptr) << c.packHost;
        if (c.expected) EXPECT_EQ(RuntimeOptions::get(option_keys::kWxPackHost, ""), c.expected) << c.packHost;
    }
    std::string text = "xx";
    EXPECT_EQ(replaceAll(text, "", "y"), 0u);
    EXPECT_EQ(replaceAll(text, "x", "xx"), 2u);
    EXPECT_EQ(text, "xxxx");
}

// A game.json that is there but is not JSON is ignored with an ERROR line that says why; one
// that is missing is no error. Nesting past the JSON reader's bound is refused, not followed
// down the stack.
TEST_F(LaunchConfigurationTest, AGameJsonThatIsNotJsonIsLogged) {
    auto repeat = [](const std::string& piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string gameJson;  // "": none
        const char* reason;    // nullptr: nothing logged
    } cases[] = {
        {"{\"deviceOrientation\": portrait}", "Invalid value. at byte 22"},
        {"not json", "Invalid value. at byte 1"},
        {repeat("{\"a\":", 200000) + "1" + repeat("}", 200000), "nested deeper than 512 levels"},
        {std::string(1000000, '[') + std::string(1000000, ']'), "nested deeper than 512 levels"},
        {"", nullptr},
        {"{}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameJson.substr(0, 40));
        log.clear();
        launch(c.gameJson);
        const std::string entry = RuntimeOptions::get(option_keys::kEntry, "");
        EXPECT_EQ(log.texts("ERROR"),
                  c.reason ? std::vector<std::string>{"game.json of package(" + entry + ") is not JSON (" +
                                                      c.reason + "): it is ignored"}
                           : std::vector<std::string>{});
    }
}

TEST_F(LaunchConfigurationTest, WithoutItsPackageNothingIsApplied) {
    RuntimeOptions::set(option_keys::kWxPackHost, "h/{{GAME_ID}}");
    RuntimeOptions::set(option_keys::kWxGameId, "g");
    launchConfiguration(nullptr);
    const std::string missing = dir.file("none.zip");
    RuntimeOptions::set(option_keys::kEntry, missing);
    launchConfiguration(nullptr);
    EXPECT_EQ(log.texts("ERROR"),
              (std::vector<std::string>{"load package() failed", "load package(" + missing + ") failed"}));
    EXPECT_EQ(RuntimeOptions::get(option_keys::kWxPackHost, ""), "h/{{GAME_ID}}");
    EXPECT_EQ(FileUtils::packages().size(), 0u);
    // With its package, the package stays open for the game's reads.
    launch(R"({"deviceOrientation":"portrait"})");
    EXPECT_TRUE(FileUtils::isFileExist("game.js"));
    EXPECT_EQ(RuntimeOptions::get(option_keys::kWxPackHost, ""), "h/g");
}

// Whether the process holds a descriptor open on path.
bool fileIsOpen(const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == path) return true;
    }
    return false;
}

TEST_F(LaunchConfigurationTest, ThePluginRunsOnceAndItsPackageIsClosed) {
    std::vector<std::pair<std::string, std::string>> evaluated;
    BuiltinScripts scripts({}, [&](std::string_view source, std::string_view url) {
        evaluated.emplace_back(std::string(source), std::string(url));
        // While it runs, the plug-in's package is open, but not among the game's.
        EXPECT_TRUE(fileIsOpen(dir.file("plugin.zip")));
        EXPECT_FALSE(FileUtils::isFileExist("plugin.js"));
    });
    // No plug-in: nothing happens and nothing is logged.
    scripts.loadPlugin(nullptr);
    EXPECT_TRUE(evaluated.empty());
    EXPECT_TRUE(log.lines().empty());

    fs_test::pythonZip(dir.file("plugin.zip"), {{"plugin.js", "var pluginRan = 1;"}, {"data.txt", "x"}});
    fs_test::pythonZip(dir.file("empty-plugin.zip"), {{"other.js", "1"}});
    ASSERT_TRUE(FileUtils::openPackage(package("game.zip", "{}")));
    RuntimeOptions::set(option_keys::kWxPluginPath, dir.file("plugin.zip"));
    scripts.loadPlugin(nullptr);
    ASSERT_EQ(evaluated.size(), 1u);
    EXPECT_EQ(evaluated[0].first, "var pluginRan = 1;");
    EXPECT_EQ(evaluated[0].second, "velto://native/plugin.js");
    EXPECT_FALSE(fileIsOpen(dir.file("plugin.zip")));
    EXPECT_EQ(FileUtils::packages().size(), 1u);
    EXPECT_FALSE(FileUtils::isFileExist("data.txt"));
    const std::vector<std::string> warnings = log.texts("WARNING");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("load plugin cost ", 0), 0u);
    EXPECT_EQ(warnings[0].substr(warnings[0].size() - 2), "ms");

    // A package without the script, and no package at all.
    log.clear();
    RuntimeOptions::set(option_keys::kWxPluginPath, dir.file("empty-plugin.zip"));
    scripts.loadPlugin(nullptr);
    RuntimeOptions::set(option_keys::kWxPluginPath, dir.file("gone.zip"));
    scripts.loadPlugin(nullptr);
    EXPECT_EQ(evaluated.size(), 1u);
    EXPECT_EQ(log.texts("ERROR"),
              (std::vector<std::string>{"load plugin(" + dir.file("empty-plugin.zip") + ") failed",
                                        "load plugin package(" + dir.file("gone.zip") + ") failed"}));
    EXPECT_FALSE(fileIsOpen(dir.file("empty-plugin.zip")));
}

// The player in the mini-game modes, on the product's launch configuration and built-in scripts.
class MiniGameLaunchTest : public test::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        services = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        services.launchConfiguration = product.launchConfiguration;
        services.initFileSystemRoots = product.initFileSystemRoots;
    }
    void startMode(int mode, const std::string& packagePath) {
        RuntimeOptions::set(option_keys::kRuntimeMode, std::to_string(mode));
        RuntimeOptions::set(option_keys::kEntry, packagePath);
        makePlayer();
        player->start();
        player->startMainLoop();
        layout();
    }
};

TEST_F(MiniGameLaunchTest, ModeOneOpensThePackageTurnsTheScreenAndRunsThePlugin) {
    const std::string game = home + "/game.zip";
    fs_test::pythonZip(game, {{"game.json", R"({"deviceOrientation":"landscape"})"}, {"game.js", "// game"}});
    fs_test::pythonZip(home + "/plugin.zip", {{"plugin.js", "var pluginRan = typeof velto_native;"}});
    RuntimeOptions::set(option_keys::kWxPluginPath, home + "/plugin.zip");
    RuntimeOptions::set(option_keys::kWxPackHost, "https://cdn.example/{{GAME_ID}}/{{GAME_ID}}/");
    startMode(1, game);
    tick(3);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(RuntimeOptions::get(option_keys::kWxPackHost, ""), "https://cdn.example/{{GAME_ID}}/{{GAME_ID}}/");
    EXPECT_EQ(js("pluginRan"), "object");
    EXPECT_TRUE(FileUtils::isFileExist("game.js"));
    EXPECT_FALSE(FileUtils::isFileExist("plugin.js"));
    // Mode 1 has no page: the entry stays the package.
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), game);
}

TEST_F(MiniGameLaunchTest, ModeTwoStartsThePackagesOwnIndexPage) {
    const std::string game = home + "/game.zip";
    fs_test::pythonZip(game, {{"game.json", "{}"},
                              {"index.html", "<html><body><script src=\"main.js\"></script></body></html>"},
                              {"main.js", "var pageRan = 'from ' + location.href;"}});
    startMode(2, game);
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://localhost/index.html");
    for (int i = 0; i < 200 && js("typeof pageRan") != "string"; ++i) tick();
    EXPECT_EQ(js("pageRan"), "from http://localhost/index.html");
    // Beside the page, the mini-game adapter's API (once the built-in adapter provides one).
    std::string block;
    BuiltinScriptTexts texts;
    ASSERT_TRUE(BuiltinScripts::inflateScriptPrelude(block) && BuiltinScripts::splitBlock(block, texts, nullptr));
    if (texts.miniGameAdapter.find("wx") != std::string::npos) EXPECT_EQ(js("typeof wx"), "object");
}

}  // namespace
}  // namespace velto
