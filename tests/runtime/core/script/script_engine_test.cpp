// The engine: globals it sets, the console bridge, uncaught errors and rejections, evaluation
// and require, and the calls into the page adapter's core object.
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "tests/runtime/core/script/script_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using T = ScriptValueType;

class ScriptEngineTest : public ScriptTest {
protected:
    // Host messages by name, as the host's handlers receive them.
    void listen(const std::string& name) {
        ExternalInterface::registerHandler(name, [this, name](const std::string& v) { messages_[name].push_back(v); });
    }
    std::map<std::string, std::vector<std::string>> messages_;
};

std::vector<std::string> gRegistered;

template <int N>
void recordRegistrar(JSContextRef, JSObjectRef target) {
    gRegistered.push_back(std::to_string(N));
}

JSValueRef echoFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    return argumentAt(ctx, 0, argc, argv);
}

TEST_F(ScriptEngineTest, GlobalsAndRegistrationOrder) {
    gRegistered.clear();
    setup_.set(ScriptService::DomParserClass, recordRegistrar<0>);
    setup_.set(ScriptService::DomClasses, recordRegistrar<1>);
    setup_.set(ScriptService::WebGLClasses, recordRegistrar<7>);
    setup_.set(ScriptService::NativeRenderClasses, recordRegistrar<8>);
    setup_.coreRows = {{"echo", echoFunction}};
    host_.debug = true;
    host_.mode = 2;
    start();
    EXPECT_EQ(gRegistered, (std::vector<std::string>{"0", "1", "7", "8"}));
    EXPECT_TRUE(evalBool("nativeRender === false && velto_native.nativeGLBatch === false"));
    EXPECT_TRUE(evalBool("velto_native.global === this && velto_native.nativeConsole === true"));
    EXPECT_TRUE(evalBool("velto_native.jsengine === 'jsc' && velto_native.jsinspector === false"));
    EXPECT_TRUE(evalBool("velto_native.internal === true && velto_native.mode === 2"));
    EXPECT_TRUE(evalBool("velto_native.echo('x') === 'x' && 'Counted' in velto_native"));
    EXPECT_TRUE(evalBool("Object.getOwnPropertyDescriptor(this, 'velto_native').writable"));
    // The core object is the velto_native object, held by the runtime context.
    ASSERT_NE(host_.coreObject(), nullptr);
    EXPECT_EQ(host_.coreObject()->jsObject(), toObjectRef(eval("velto_native")));
    EXPECT_EQ(host_.coreObject()->protectCount(), 2u);  // its own protection + the context's handle

    // Mode 1 skips the DOM parser class; the option switches reach the globals.
    stop();
    gRegistered.clear();
    host_.mode = 1;
    host_.development = true;
    RuntimeOptions::set("nativeRender", "yes");
    RuntimeOptions::set("nativeGLBatch", "1");
    start();
    EXPECT_EQ(gRegistered, (std::vector<std::string>{"1", "7", "8"}));
    EXPECT_TRUE(host_.nativeRender);
    EXPECT_TRUE(evalBool("nativeRender === true && velto_native.nativeGLBatch === true && velto_native.mode === 1"));
    // A development build also calls the engine's own console methods.
    EXPECT_TRUE(evalBool("velto_native.jsinspector === true"));
    EXPECT_TRUE(engine_->inspectorEnabled());
    LogCapture log;
    eval("console.warn('both');");
    EXPECT_EQ(log.texts("JS:WARNING"), (std::vector<std::string>{"both"}));
}

TEST_F(ScriptEngineTest, ConsoleWritesTheScriptLog) {
    LogCapture log;
    start();
    eval("console.log(); console.info(); console.error();");
    EXPECT_TRUE(log.lines().empty());
    eval("console.log('a', 1, undefined); console.debug('d'); console.info('i'); console.warn('w', null);"
         "console.error('e', {toString: function () { return 'obj'; }});");
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& l : log.lines()) got.emplace_back(l.tag, l.text);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"JS:INFO", "a 1 undefined"}, {"JS:DEBUG", "d"}, {"JS:INFO", "i"},
                       {"JS:WARNING", "w null"}, {"JS:ERROR", "e obj"}}));
    EXPECT_TRUE(host_.consoleLines.empty());  // the host console is off by default

    // "jsConsole.noLogcat" keeps console text out of the log.
    stop();
    log.clear();
    RuntimeOptions::set("jsConsole.noLogcat", "TRUE");
    start();
    eval("console.log('quiet');");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ScriptEngineTest, ConsoleRecordsForTheHostConsole) {
    LogCapture log;
    RuntimeOptions::set("jsConsole", "YES");
    listen("@enableConsole");
    start();
    // The page adapter's encodeArgs turns the arguments into the record's "args".
    eval("velto_native.encodeArgs = function () { return Array.prototype.map.call(arguments, String); };"
         "function report() { console.error('bad', 3); }\nfunction outer() { report(); }\nouter();\n"
         "console.log('fine');");
    ASSERT_EQ(host_.consoleLines.size(), 2u);
    rapidjson::Document error;
    error.Parse(host_.consoleLines[0].c_str());
    ASSERT_TRUE(error.IsObject()) << host_.consoleLines[0];
    EXPECT_STREQ(error["type"].GetString(), "error");
    EXPECT_STREQ(error["args"][0].GetString(), "bad");
    EXPECT_STREQ(error["args"][1].GetString(), "3");
    // The caller's stack, without the first line (the console function itself).
    std::string stack = error["stack"].GetString();
    EXPECT_EQ(stack.rfind("    at report (test.js:1:", 0), 0u) << stack;
    EXPECT_NE(stack.find("    at outer (test.js:2:"), std::string::npos) << stack;
    EXPECT_EQ(host_.consoleLines[1], "{\"type\":\"log\",\"args\":[\"fine\"]}");

    // Switched off by the script service: no more records, and the host hears of it.
    engine_->enableConsole(false);
    eval("console.log('unseen');");
    EXPECT_EQ(host_.consoleLines.size(), 2u);
    pumpMainQueue();
    EXPECT_EQ(messages_["@enableConsole"], (std::vector<std::string>{"false"}));
}

TEST_F(ScriptEngineTest, UncaughtErrorIsFormattedLoggedAndSentOnce) {
    LogCapture log;
    listen("@onJSError");
    RuntimeOptions::set("jsConsole", "1");
    start();
    eval("var seen = []; velto_native.onError = function (e) { seen.push(e.message); };");
    engine_->evaluate("function fail() {\n  throw new Error('boom');\n}\nfail();", "game.js", 0);

    // The core object's onError got the exception object.
    EXPECT_EQ(evalString("seen.join()"), "boom");
    // The log: "load %s error", then "JS Error: %s" with the stack.
    auto errors = log.texts("ERROR");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "load game.js error");
    EXPECT_EQ(errors[1].rfind("JS Error: Error: boom\n    at fail (game.js:2:", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find("    at global code (game.js:4:"), std::string::npos) << errors[1];
    // The FPS board: the load line and the error text.
    EXPECT_EQ(host_.fpsLogs, (std::vector<std::pair<std::string, int>>{{"load game.js error", 2}, {"Error: boom", 2}}));
    // The host console: one "Uncaught" record.
    ASSERT_EQ(host_.consoleLines.size(), 1u);
    EXPECT_NE(host_.consoleLines[0].find("\"args\":[\"Uncaught Error: boom\"]"), std::string::npos);
    // The host: exactly once, after the current frame (on the main queue), never inside.
    EXPECT_TRUE(messages_["@onJSError"].empty());
    pumpMainQueue();
    ASSERT_EQ(messages_["@onJSError"].size(), 1u);
    EXPECT_EQ("JS Error: " + messages_["@onJSError"][0], errors[1]);

    // The engine is still usable.
    ScriptValue r = engine_->evaluateWithResult("6 * 7", "next.js");
    EXPECT_EQ(JsUtil::toDouble(ctx(), r.engineValue()), 42);
}

TEST_F(ScriptEngineTest, SyntaxErrorHasItsPosition) {
    LogCapture log;
    listen("@onJSError");
    start();
    ScriptValue r = engine_->evaluateWithResult("var ok = 1;\nvar broken = ;\n", "page.js");
    EXPECT_TRUE(r.isUndefined());
    pumpMainQueue();
    ASSERT_EQ(messages_["@onJSError"].size(), 1u);
    const std::string& text = messages_["@onJSError"][0];
    size_t firstLineEnd = text.find('\n');
    EXPECT_EQ(text.rfind("SyntaxError: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(firstLineEnd + 1, 9), "page.js:2") << text;
}

TEST_F(ScriptEngineTest, ThrowingOnErrorHandlerIsNotReportedAgain) {
    LogCapture log;
    listen("@onJSError");
    start();
    eval("var calls = 0; velto_native.onError = function () { ++calls; throw new Error('handler broke'); };");
    engine_->evaluate("throw new Error('first');", "a.js", 0);
    EXPECT_EQ(evalNumber("calls"), 1);
    pumpMainQueue();
    ASSERT_EQ(messages_["@onJSError"].size(), 1u);
    EXPECT_EQ(messages_["@onJSError"][0].rfind("Error: first\n", 0), 0u);
    EXPECT_EQ(log.texts("ERROR").size(), 2u);  // "load a.js error" and the one report
}

TEST_F(ScriptEngineTest, UnhandledRejections) {
    LogCapture log;
    listen("@onJSError");
    start();
    eval("Promise.reject(new Error('nobody listens'));"
         "Promise.reject(new Error('handled')).catch(function () {});"
         "(async function () { throw new TypeError('async failure'); })();");
    auto errors = log.texts("ERROR");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Uncaught (in promise): Error: nobody listens\n    at global code (test.js:", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("Uncaught (in promise): TypeError: async failure\n", 0), 0u) << errors[1];
    EXPECT_EQ(host_.fpsLogs.front(), std::make_pair(std::string("Uncaught (in promise): Error: nobody listens"), 2));
    pumpMainQueue();
    EXPECT_TRUE(messages_["@onJSError"].empty());  // rejections are not sent to the host

    // The page adapter's own promises report through velto_native.uncaughtPromise, which the
    // function table turns into this call.
    log.clear();
    engine_->reportUnhandledRejection(eval("({})"), eval("'plain reason'"));
    EXPECT_EQ(log.texts("ERROR"), (std::vector<std::string>{"Uncaught (in promise): plain reason\n"}));
}

// require reads the cached file where the file front finds it: an absolute path on the disk, a
// relative one in the opened packages and then in the bundle; as text, so a byte-order mark goes
// and UTF-16 becomes UTF-8.
TEST_F(ScriptEngineTest, RequireEvaluatesTheCachedFileWhereverTheFileFrontFindsIt) {
    LogCapture log;
    test::TempDir tmp;
    const std::string dir = tmp.path();
    std::filesystem::create_directories(dir + "/src/game/js");
    struct CleanUp {
        ~CleanUp() {
            FileUtils::closePackages();
            port::AppPaths::reset();
        }
    } cleanUp;
    ASSERT_TRUE(port::AppPaths::init(dir + "/home"));
    const std::string bundle = port::AppPaths::bundle();
    std::filesystem::create_directories(bundle + "/game/js");
    FileUtils::closePackages();
    FileUtils::reset();
    // The cache's copies lie in the work folder; a script anywhere else is not run.
    FileUtils::setWorkDirectory(dir + "/work");
    std::filesystem::create_directories(dir + "/work");
    std::ofstream(dir + "/outside.js") << "got.push('outside');";
    std::filesystem::create_symlink(dir + "/outside.js", dir + "/work/link.js");

    std::ofstream(dir + "/work/lib.js") << "\xEF\xBB\xBFgot.push('disk');";
    std::ofstream(dir + "/work/empty.js") << "";
    std::ofstream(dir + "/src/game/js/packed.js") << "got.push('package');";
    int zipped = -1;
    test::runTool("cd " + test::shellQuote(dir + "/src") + " && zip -q -X ../game.zip game/js/packed.js", &zipped);
    ASSERT_EQ(zipped, 0);
    ASSERT_TRUE(FileUtils::openPackage(dir + "/game.zip"));
    {
        // UTF-16LE with its mark: "got.push('bundle \u00e9');"
        std::ofstream boot(bundle + "/game/js/boot.js", std::ios::binary);
        boot << std::string("\xFF\xFE", 2);
        for (char16_t c : std::u16string(u"got.push('bundle \u00e9');")) boot << char(c & 0xFF) << char(c >> 8);
    }

    struct Case {
        const char* url;
        std::string path;
        const char* error;  // what follows the path in the error line; "" for none
        bool refused = false;  // not one of the game's files: never read
    } cases[] = {
        {"http://game/lib.js", dir + "/work/lib.js", ""},
        {"http://game/outside.js", dir + "/outside.js", "", true},
        {"http://game/link.js", dir + "/work/link.js", "", true},
        {"http://game/packed.js", "game/js/packed.js", ""},
        {"http://game/boot.js", "game/js/boot.js", ""},
        {"http://game/missing.js", dir + "/work/missing.js", " does not exist."},
        {"http://game/absent.js", "game/js/absent.js", " does not exist."},
        {"http://game/uncached.js", "", " does not exist."},
        {"http://game/empty.js", dir + "/work/empty.js", " is empty."},
    };
    start();
    eval("var got = [];");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (!c.path.empty()) host_.cachePaths[c.url] = c.path;
        log.clear();
        engine_->require(c.url);
        std::vector<std::string> expected =
            *c.error ? std::vector<std::string>{c.path + c.error} : std::vector<std::string>{};
        if (c.refused) expected = {"require: " + c.path + " is not one of the game's files; refused"};
        EXPECT_EQ(log.texts("ERROR"), expected);
    }
    EXPECT_EQ(evalString("got.join()"), "disk,package,bundle \xC3\xA9");
}

TEST_F(ScriptEngineTest, CallsIntoTheCoreObject) {
    LogCapture log;
    start();
    eval("var touches = []; var ticks = 0;"
         "velto_native.onTouch = function (type, ids, xs, ys) { touches.push(JSON.stringify([type, ids, xs, ys])); };"
         "velto_native.tickPendingReject = function () { ++ticks; };");
    int64_t ids[2] = {5, 1099511627776};
    float xs[2] = {1.5f, 2.0f};
    float ys[2] = {3.0f, -4.25f};
    engine_->dispatchTouch(1, 2, ids, xs, ys);
    EXPECT_EQ(evalString("touches[0]"), "[1,[5,1099511627776],[1.5,2],[3,-4.25]]");
    // More touches than the arrays hold on the stack.
    std::vector<int64_t> manyIds(20);
    std::vector<float> manyXs(20, 1.0f), manyYs(20, 2.0f);
    engine_->dispatchTouch(2, 20, manyIds.data(), manyXs.data(), manyYs.data());
    EXPECT_EQ(evalNumber("JSON.parse(touches[1])[1].length"), 20);

    engine_->tickPendingReject(0);
    engine_->tickPendingReject(1);
    EXPECT_EQ(evalNumber("ticks"), 1);

    engine_->printStack();
    auto errors = log.texts("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("JS: PrintStack: Error\n", 0), 0u) << errors[0];
    engine_->collectGarbage();
}

TEST_F(ScriptEngineTest, NothingHappensOutsideInitAndShutdown) {
    ScriptEngine engine(&host_);
    engine.evaluate("1", "x.js", 0);
    EXPECT_TRUE(engine.evaluateWithResult("1", "x.js").isUndefined());
    engine.enableConsole(true);
    engine.collectGarbage();
    engine.printStack();
    engine.shutdown();
    EXPECT_EQ(engine.context(), nullptr);
    EXPECT_EQ(ScriptEngine::fromContext(nullptr), nullptr);
}

}  // namespace
}  // namespace velto::test
