// The ExternalInterface registry: names to host handlers, run on the main queue after the
// current pass, never inside the caller; the messages the runtime sends through it.
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

// Sends named messages to host handlers and checks what arrives, in what order and with which log
// lines. A message enters through callFromScript, callNative or one of the runtime's send
// functions, is matched to a registered handler, and reaches it only when pumpMainQueue runs.
// Handlers made by record() append "name(value)" to calls_, while an observer of the registry's
// notifications appends "op:name:value" to mirror_. The observer captures the fixture, so it is
// added in SetUp and removed in TearDown.
class ExternalInterfaceTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mirrorToken_ = port::NotificationCenter::defaultCenter().addObserver(
            "VeltoExCall2017N2", [this](const port::Notification& n) {
                // Operations without a name or value leave those parts empty, as in "add:TQLogin:"
                // and "reset::".
                mirror_.push_back(n.userInfo["op"].asString() + ":" + n.userInfo["name"].asString() + ":" +
                                  n.userInfo["value"].asString());
            });
    }
    void TearDown() override {
        port::NotificationCenter::defaultCenter().removeObserver(mirrorToken_);
        ScriptTest::TearDown();
    }
    void record(const std::string& name) {
        // The name is captured by copy because the handler runs later, when the caller's string
        // may be gone.
        ExternalInterface::registerHandler(name, [this, name](const std::string& v) { calls_.push_back(name + "(" + v + ")"); });
    }
    std::vector<std::string> calls_;
    std::vector<std::string> mirror_;
    port::NotificationCenter::Token mirrorToken_ = 0;
};

TEST_F(ExternalInterfaceTest, HandlersRunOnTheMainQueueAfterTheCaller) {
    LogCapture log;
    record("TQLogin");
    // The value is a string that itself holds JSON. One level of escaping is removed on the way,
    // so the handler gets {"a":1} as text.
    ExternalInterface::callFromScript("{\"functionName\":\"TQLogin\",\"value\":\"{\\\"a\\\":1}\"}");
    EXPECT_TRUE(calls_.empty());  // not inside the caller
    pumpMainQueue();
    EXPECT_EQ(calls_, (std::vector<std::string>{"TQLogin({\"a\":1})"}));
    EXPECT_EQ(mirror_, (std::vector<std::string>{"add:TQLogin:", "callnative:TQLogin:{\"a\":1}"}));
}

TEST_F(ExternalInterfaceTest, RegistrationRules) {
    LogCapture log;
    std::vector<std::string> got;
    ExternalInterface::registerHandler("pay", [&](const std::string& v) { got.push_back("first " + v); });
    // Registering a taken name warns but still replaces the handler, which is why only "second 1"
    // arrives below.
    ExternalInterface::registerHandler("pay", [&](const std::string& v) { got.push_back("second " + v); });
    ExternalInterface::registerHandler("a|b", [&](const std::string& v) { got.push_back("bad " + v); });
    EXPECT_EQ(log.texts("WARNING"), (std::vector<std::string>{"Warning: pay already exists.",
                                                              "Warning: function name (a|b) have illegal character"}));
    EXPECT_FALSE(ExternalInterface::isRegistered("a|b"));
    ExternalInterface::callNative("pay", "1");
    // The refused name was never stored, so this call ends in the "not found" warning and runs
    // nothing.
    ExternalInterface::callFromScript("{\"functionName\":\"a|b\",\"value\":\"x\"}");
    pumpMainQueue();
    EXPECT_EQ(got, (std::vector<std::string>{"second 1"}));
    EXPECT_EQ(log.texts("WARNING").back(), "a|b is not found.");

    // A reset empties the registry, but a call already posted still runs.
    ExternalInterface::callNative("pay", "2");
    // The handler is settled when the call is made, not when the queue runs, so emptying the
    // registry in between does not cancel it.
    ExternalInterface::reset();
    EXPECT_EQ(ExternalInterface::handlerCount(), 0u);
    pumpMainQueue();
    EXPECT_EQ(got.back(), "second 2");
    // Still the last entry after the pump: running a posted handler adds nothing to the mirror.
    EXPECT_EQ(mirror_.back(), "reset::");
}

TEST_F(ExternalInterfaceTest, MessagesFromScriptThatAreNotWellFormed) {
    LogCapture log;
    record("named");
    // The enclosing message object counts as a level too: 510 arrays + 1 = 511 fits the bound of
    // 512, while the row with 512 arrays makes 513 and is refused. That row's size is 32 bytes
    // before the value, 1024 brackets and the closing brace, 1057 in all.
    const std::string deepValue = std::string(510, '[') + std::string(510, ']');
    // Each row expects either a host call or an error line, not both. A missing value arrives as
    // empty text, and a value that is not a string arrives as its JSON text.
    struct Case {
        std::string text;
        std::string call;   // expected host call, or "" for none
        const char* error;  // expected ERROR line, or ""
    } cases[] = {
        {"{\"functionName\":\"\",\"value\":\"v\"}", "", "ExternalInterface: length of functionName is 0."},
        {"{\"value\":\"v\"}", "", "ExternalInterface: length of functionName is 0."},
        {"{\"functionName\":\"named\"}", "named()", ""},
        {"{\"functionName\":\"named\",\"value\":{\"k\":[1,2]}}", "named({\"k\":[1,2]})", ""},
        {"not json", "", "ExternalInterface: message is not a JSON object (8 bytes)"},
        {"[1,2]", "", "ExternalInterface: message is not a JSON object (5 bytes)"},
        {"", "", "ExternalInterface: message is not a JSON object (0 bytes)"},
        // Nesting: a value within the JSON reader's bound is passed on; past it, and a page's
        // 400 KB of "[", the message is refused rather than followed down the stack.
        {"{\"functionName\":\"named\",\"value\":" + deepValue + "}", "named(" + deepValue + ")", ""},
        {"{\"functionName\":\"named\",\"value\":" + std::string(512, '[') + std::string(512, ']') + "}", "",
         "ExternalInterface: message refused: nested deeper than 512 levels (1057 bytes)"},
        {std::string(400 * 1024, '['), "",
         "ExternalInterface: message refused: nested deeper than 512 levels (409600 bytes)"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters because one of the messages is 400 KB long.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Both records are emptied for each row, so the exact comparisons below see only what this
        // message caused.
        calls_.clear();
        log.clear();
        ExternalInterface::callFromScript(c.text);
        pumpMainQueue();
        EXPECT_EQ(calls_, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        // error is a C string, so it is wrapped before the empty test; "" means that no ERROR line
        // at all may appear.
        EXPECT_EQ(log.texts("ERROR"), std::string(c.error).empty() ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{c.error});
    }
}

TEST_F(ExternalInterfaceTest, RuntimeMessages) {
    LogCapture log;
    record("@onState");
    record("@onError");
    ExternalInterface::sendState("running");
    // Only the url and code are passed on: path is dropped, and the number 404 becomes the string
    // "404".
    ExternalInterface::sendLoadError("{\"url\":\"u\",\"path\":\"p\",\"code\":404}");
    ExternalInterface::sendLoadError("{\"url\":\"http://x/\\\"q\\\"\",\"code\":\"503\"}");
    // Too large for a 32-bit int, so the code is held at the maximum, 2147483647.
    ExternalInterface::sendLoadError("{\"url\":\"u\",\"code\":1e300}");
    // The loader's cause, when it has one, goes with the code; an empty one or one not text does not.
    ExternalInterface::sendLoadError("{\"url\":\"u\",\"code\":200,\"error\":\"cut \\\"short\\\"\"}");
    ExternalInterface::sendLoadError("{\"url\":\"u\",\"code\":0,\"error\":\"\"}");
    ExternalInterface::sendLoadError("{\"url\":\"u\",\"code\":0,\"error\":7}");
    // An empty report produces no host call: the seven load reports give six @onError entries
    // below.
    ExternalInterface::sendLoadError("");
    ExternalInterface::sendJsError("unheard");  // no handler: a warning only
    pumpMainQueue();
    // The handlers run in the order of sending, and quotes inside the url and cause are escaped
    // again in the outgoing JSON.
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "@onState({\"state\":\"running\"})",
                          "@onError({\"error\":\"load\",\"url\":\"u\",\"code\":\"404\"})",
                          "@onError({\"error\":\"load\",\"url\":\"http://x/\\\"q\\\"\",\"code\":\"503\"})",
                          "@onError({\"error\":\"load\",\"url\":\"u\",\"code\":\"2147483647\"})",
                          "@onError({\"error\":\"load\",\"url\":\"u\",\"code\":\"200\",\"cause\":\"cut \\\"short\\\"\"})",
                          "@onError({\"error\":\"load\",\"url\":\"u\",\"code\":\"0\"})",
                          "@onError({\"error\":\"load\",\"url\":\"u\",\"code\":\"0\"})",
                      }));
    EXPECT_EQ(log.texts("WARNING"), (std::vector<std::string>{"@onJSError is not found."}));
}

}  // namespace
}  // namespace velto::test
