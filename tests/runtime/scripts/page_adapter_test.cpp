// The page adapter in the runtime: animation frames driven by "onTick", promise reactions in the
// timer update, unhandled rejections, location, window events, DOMParser over the published
// xmldom, and ExternalInterface both ways.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

using Texts = std::vector<std::string>;

// Runs page scripts in a runtime context and checks what they observe and in which order. Scripts
// push words into the global __log, which logged() empties as it reads, while console lines gather
// in the C++ log, searched by logHas and log.texts. A test queues work with evaluate, lets it run
// through frames(n) or a direct callOnTick, then compares the words, so a comparison covers only
// what happened since the previous read.
class PageAdapterTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        start(0);
        // note(x) returns a function that ignores its arguments and pushes x, so it can stand in
        // for a frame callback, a promise reaction or an event listener.
        evaluate("var __log = []; function note(x) { return function () { __log.push(x); }; }");
        // Lines logged during start-up are dropped here, so a search finds only what the test
        // itself caused.
        log.clear();
    }
    // splice(0) removes all the words it returns, so a second call with nothing in between gives
    // an empty string.
    std::string logged() { return js("__log.splice(0).join(' ')"); }
    bool logHas(const std::string& part) {
        // One local holds the lines, so that begin and end belong to the same container.
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const ConsoleLine& l) { return l.text.find(part) != std::string::npos; });
    }
};

TEST_F(PageAdapterTest, AnimationFramesRunOncePerTickInOrder) {
    EXPECT_FALSE(ctx->callOnTick());  // nothing requested
    evaluate(R"JS(
      requestAnimationFrame(function (t) {
        __log.push('a:' + (typeof t));
        requestAnimationFrame(note('again'));  // the next tick's
      });
      var dropped = requestAnimationFrame(note('dropped'));
      requestAnimationFrame(note('b'));
      cancelAnimationFrame(dropped);
    )JS");
    // The tick runs the callbacks requested before it began; "again", requested from inside one,
    // waits for the second tick. The result is true when there was a callback to run.
    EXPECT_TRUE(ctx->callOnTick());
    EXPECT_EQ(logged(), "a:number b");
    EXPECT_TRUE(ctx->callOnTick());
    EXPECT_EQ(logged(), "again");
    EXPECT_FALSE(ctx->callOnTick());
    // Four requests came before: a, dropped and b in the script, then "again" during the first
    // tick. Getting 5 and 6 shows that ids keep counting up and that the cancelled one is not
    // handed out again.
    EXPECT_EQ(js("[requestAnimationFrame(note('x')), requestAnimationFrame(note('y'))]"), "5,6");
}

TEST_F(PageAdapterTest, AThrowingFrameCallbackCostsTheOthersNothing) {
    evaluate(R"JS(
      requestAnimationFrame(note('before'));
      requestAnimationFrame(function () { throw new Error('frame boom'); });
      requestAnimationFrame(note('after'));
      requestAnimationFrame(function () { requestAnimationFrame(note('next')); });
    )JS");
    frames(1);
    // The fourth callback adds no word in this frame; it only requests "next", which the following
    // frame must still deliver although another callback threw.
    EXPECT_EQ(logged(), "before after");
    // The error is still reported, in the same frame.
    EXPECT_TRUE(logHas("frame boom")) << testing::PrintToString(log.lines());
    frames(1);
    EXPECT_EQ(logged(), "next");
}

TEST_F(PageAdapterTest, PromiseReactionsRunInTheTimerUpdate) {
    // Attached in a frame callback: after every frame callback of the tick, in the same frame;
    // never before the script that attached it returns.
    evaluate(R"JS(
      var done = Promise.resolve('v');
      requestAnimationFrame(function () {
        done.then(function (v) { __log.push('raf-then:' + v); });
        __log.push('raf1');
      });
      requestAnimationFrame(note('raf2'));
      done.then(note('script-then'));
      __log.push('script-end');
    )JS");
    // The promise was already resolved when its reaction was attached, yet the reaction has not
    // run: evaluate alone does not drain reactions.
    EXPECT_EQ(logged(), "script-end");
    frames(1);
    // The drain that script-then scheduled is still pending when the frame starts, so raf-then
    // joins the same queue behind it and needs no further frame.
    EXPECT_EQ(logged(), "raf1 raf2 script-then raf-then:v");
    // Attached in a timer callback with nothing queued: the drain it schedules waits for the
    // next frame's timer update.
    evaluate("setTimeout(function () { __log.push('timer'); done.then(note('timer-then')); }, 0);");
    frames(1);
    EXPECT_EQ(logged(), "timer");
    frames(1);
    EXPECT_EQ(logged(), "timer-then");
    EXPECT_EQ(js("done instanceof Promise && done instanceof velto_native.global.Promise"), "true");
    // Chains settle through thenables and report errors of the implementation's own.
    evaluate(R"JS(
      var self = new Promise(function (r) { setTimeout(function () { r(self); }, 0); });
      self.catch(function (e) { __log.push(e.constructor.name + ':' + e.message); });
      Promise.all('no').catch(function (e) { __log.push(e.constructor.name + ':' + e.message); });
      Promise.all([1, Promise.resolve(2), { then: function (f) { f(3); } }]).then(function (v) { __log.push(v.join('+')); });
    )JS");
    frames(3);
    // The order is that of settling, not of attaching: Promise.all('no') fails at once, while self
    // is resolved with itself only when its timer fires. The sum 1+2+3 shows the plain value, the
    // promise and the thenable each unwrapped, in input order.
    EXPECT_EQ(logged(), "Error:Array Methods must be provided an Array TypeError:You cannot resolve a promise with itself 1+2+3");
}

TEST_F(PageAdapterTest, UnhandledRejectionsAreReportedOnTheNextCheck) {
    evaluate(R"JS(
      window.addEventListener('unhandledrejection', function (e) { __log.push('unhandled:' + e.reason.message); });
      Promise.reject(new Error('lost'));
      var later = Promise.reject(new Error('caught later'));
      later.catch(note('caught'));
    )JS");
    EXPECT_EQ(logged(), "");
    frames(1);
    // "caught later" gained its handler in the same script, before the check, so only "lost" is
    // reported as unhandled.
    EXPECT_EQ(logged(), "unhandled:lost caught");
    // Further frames must not report the same rejection again.
    frames(2);
    EXPECT_EQ(logged(), "");
}

TEST_F(PageAdapterTest, LocationComesWithLaunchAndAssigningReloads) {
    ctx->onEntryPageArrived("http://games.example:8080/g/index.html?x=1#top", "/nowhere");
    // The explicit port tells the similar fields apart: host and origin keep 8080, hostname does
    // not.
    EXPECT_EQ(js("[location.protocol, location.host, location.hostname, location.port, location.pathname,"
                 " location.search, location.hash, location.origin, document.URL === location.href,"
                 " document.location === location].join('|')"),
              "http:|games.example:8080|games.example|8080|/g/index.html|?x=1|#top|http://games.example:8080|true|true");
    // Checked first so that the true below can only come from the assignment.
    EXPECT_FALSE(ctx->reloadRequested());
    evaluate("location.pathname = 'other.html';");
    EXPECT_TRUE(ctx->reloadRequested());
    // The new value replaces the whole path rather than resolving against /g/: "other.html" gains
    // a leading slash, the query ?x=1 stays and the hash #top is dropped.
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://games.example:8080/other.html?x=1");
    EXPECT_TRUE(logHas("game reload http://games.example:8080/other.html?x=1")) << testing::PrintToString(log.lines());
    // The object itself does not change; the player reloads on its next tick.
    EXPECT_EQ(js("location.pathname"), "/g/index.html");
}

TEST_F(PageAdapterTest, WindowEventsFromTheCoreCallbacks) {
    evaluate(R"JS(
      ['blur', 'focus', 'resize', 'load', 'DOMContentLoaded'].forEach(function (t) {
        window.addEventListener(t, function () { __log.push(t + (t === 'resize' ? ':' + innerWidth + 'x' + innerHeight : '')); });
      });
      window.onload = note('onload');
      window.onDOMContentLoaded = note('not-a-handler');  // DOMContentLoaded goes to listeners only
      document.addEventListener('readystatechange', function () { __log.push('state:' + document.readyState); });
      document.addEventListener('DOMContentLoaded', note('doc-ready'));
    )JS");
    ctx->pause();
    ctx->resume();
    evaluate("velto_native.onResize(320, 480); velto_native.onHtmlLoaded();");
    // The size is already updated when resize is dispatched. DOMContentLoaded reaches the document
    // before the window, between the two ready states, and onload runs ahead of the load listener
    // although that listener was added first.
    EXPECT_EQ(logged(), "blur focus resize:320x480 state:interactive doc-ready DOMContentLoaded state:complete onload load");
    EXPECT_TRUE(logHas("onHtmlLoaded"));
    // The expected text is e.message alone, so the "TypeError: " prefix is part of the message
    // itself.
    EXPECT_EQ(js("(function () { try { addEventListener('x', 5); } catch (e) { return e.message; } })()"),
              "TypeError: Type error");
}

TEST_F(PageAdapterTest, DomParserParsesSkinsAndReportsErrors) {
    // The markup has no whitespace between elements, which would add text nodes and change the
    // child count of 2.
    EXPECT_EQ(js(R"JS((function () {
      var doc = new DOMParser().parseFromString(
        '<e:Skin class="ui.Main" xmlns:e="http://ns.example/e"><e:Image id="bg" source="bg_png"/>' +
        '<e:Label text="a &amp; b"/></e:Skin>', 'text/xml');
      var root = doc.documentElement;
      return [root.localName, root.namespaceURI, root.getAttribute('class'), root.childNodes.length,
              root.firstChild.getAttribute('source'), root.lastChild.getAttribute('text')].join('|');
    })())JS"),
              "Skin|http://ns.example/e|ui.Main|2|bg_png|a & b");
    log.clear();
    // An unknown entity is not fatal: its text stays in the content as written and parsing goes on
    // to the end.
    EXPECT_EQ(js("new DOMParser().parseFromString('<a>x &nope; y</a>', 'text/xml').documentElement.textContent"),
              "x &nope; y");
    const Texts errors = log.texts("JS:ERROR");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log.lines());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("[xmldom error]\tentity not found:&nope;", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("#[line:1,col:"), std::string::npos) << errors[0];
    // A fatal error is thrown to the caller.
    EXPECT_EQ(js("(function () { try { new DOMParser().parseFromString('<a b=\"1\" b=\"2\"/>', 'text/xml');"
                 " return 'parsed'; } catch (e) { return 'thrown:' + e.message; } })()"),
              "thrown:Attribute b redefined");
}

// What a game gets back for sources with no document in them or a broken one: an empty
// source is an error in the log and an empty document, a fatal error is in the log and thrown.
TEST_F(PageAdapterTest, DomParserAnswersEmptyAndBrokenSources) {
    struct Case {
        const char* name;
        // A script expression pasted into the call, not the XML itself, which is why strings carry
        // their own quotes and undefined can be passed.
        const char* source;
        // Either kind, serialized document and root tag joined by bars, or "thrown:" with the
        // error's name and message. An empty document serializes to nothing and has no root,
        // giving "document||null".
        const char* result;
        const char* logged;  // the one error line's start, or "" for none
    } cases[] = {
        {"empty", "''", "document||null", "[xmldom error]\tinvalid doc source"},
        {"no source", "undefined", "document||null", "[xmldom error]\tinvalid doc source"},
        {"whitespace only", "' \\n\\t '", "document||null", ""},
        {"valid", "'<a><b c=\"1\"/></a>'", "document|<a><b c=\"1\"/></a>|a", ""},
        {"fatal", "'<a b=\"1\" b=\"2\"/>'", "thrown:ParseError:Attribute b redefined",
         "[xmldom fatalError]\tAttribute b redefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(js(std::string("(function () { try { var doc = new DOMParser().parseFromString(") + c.source +
                     ", 'text/xml'); return [doc.nodeType === 9 ? 'document' : String(doc), String(doc),"
                     " String(doc.documentElement && doc.documentElement.tagName)].join('|');"
                     " } catch (e) { return 'thrown:' + e.name + ':' + e.message; } })()"),
                  c.result);
        const Texts errors = log.texts("JS:ERROR");
        // Cases without an error line must leave here, since the checks below read errors[0].
        if (std::string(c.logged).empty()) {
            EXPECT_EQ(errors, Texts{});
            continue;
        }
        // An assertion rather than an expectation, because indexing an empty list would be
        // undefined; a failure ends the test, leaving later cases unrun.
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log.lines());
        EXPECT_EQ(errors[0].rfind(c.logged, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("#[line:"), std::string::npos) << errors[0];
    }
}

TEST_F(PageAdapterTest, ScriptAndHostTalkThroughExternalInterface) {
    std::vector<std::string> received;
    // The lambda refers to the local vector, so the handler must not be called once the test has
    // returned.
    ExternalInterface::registerHandler("score", [&](const std::string& value) { received.push_back(value); });
    evaluate(R"JS(
      velto_native.receivedPluginInfo = function (text) {
        var m = JSON.parse(text);
        __log.push('host:' + m.functionName + '=' + m.value);
        setTimeout(function () { ExternalInterface.call('score', 'ack ' + m.value); }, 0);
      };
      setTimeout(function () {
        requestAnimationFrame(function () { ExternalInterface.call('score', '42'); });
      }, 10);
    )JS");
    // Host handlers hear script messages through the main-thread list, in a later frame's drain.
    frames(1);
    // The script's message waits for a 10 ms timer, then an animation frame, then the main-thread
    // list, so nothing has arrived after one frame.
    EXPECT_EQ(received, Texts{});
    frames(2);
    EXPECT_EQ(received, Texts{"42"});
    // The host's name and value reach the script as one JSON text with functionName and value,
    // delivered within the next frame.
    ExternalInterface::callJs("level", "3", ctx.get());
    frames(1);
    EXPECT_EQ(logged(), "host:level=3");
    // The script answers from a zero-delay timer, and that answer then crosses the main-thread
    // list, hence the extra frames.
    frames(2);
    // The parentheses keep the preprocessor from splitting the macro argument at the comma inside
    // the braces.
    EXPECT_EQ(received, (Texts{"42", "ack 3"}));
    // Handlers are registered by a static call rather than on ctx, so the fixture's context is not
    // what holds them.
    ExternalInterface::reset();
}

}  // namespace
}  // namespace velto::test
