// The DOM as a game's scripts see it: a real runtime context with the page adapter, the real DOM
// parser (entry page loader as its host) and the product's DOM classes and velto_native rows,
// driven on the virtual clock. Pages are inline-only, so no network is involved.
#include <gtest/gtest.h>

#include <string.h>

#include <cstdint>
#include <functional>
#include <string>

#include "port/gl/png.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/dom/dom_parser.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/recording_services.h"

// The engine's full collection at once (exported by the library, declared in a header it does
// not install); JSGarbageCollect only asks for one.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace velto::test {
namespace {

class DomScriptTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // The DOM's script classes, rows and canvas hooks, installed as the product installs them.
        useProductPageServices();
    }

    // Starts the runtime and parses html as the entry page.
    void page(const std::string& html) {
        start();
        parser()->loadHtml("http://game.test/index.html", html);
    }
    DomParser* parser() { return static_cast<DomParser*>(ctx->domParserService()); }

    JSValueRef value(const std::string& expression) {
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.c_str());
        JSValueRef result = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        return result;
    }
    HTMLCanvasElement* canvas(const std::string& expression) {
        return canvasOf(ctx->scriptEngine()->context(), value(expression));
    }
    // The collector takes every word of the live stack for a possible reference: what script
    // calls left below this frame is zeroed, so that the frames of the collection do not find
    // old values in their own unwritten slots.
    [[gnu::noinline]] static void scrubStack() {
        uint8_t area[256 * 1024];
        explicit_bzero(area, sizeof area);
    }
    // Lets go of what scripts dropped, as frames do: script objects handed out are no longer
    // kept for the frames after, a full collection runs, the natives it freed are released, and
    // the next frame frees what nothing holds. Repeated (a few times at most) until done() holds:
    // the collector may still find an old value on the stack.
    void collect(const std::function<bool()>& done) {
        for (int round = 0; round < 8 && !done(); ++round) {
            for (int i = 0; i < 6; ++i) BoundObject::advanceFrame();
            // New script values take the places where the engine may still keep old ones.
            evaluate("(function () { var a = []; for (var i = 0; i < 2000; ++i) a.push({i: i}); })()");
            scrubStack();
            JSSynchronousGarbageCollectForDebugging(ctx->scriptEngine()->context());
            BoundObject::advanceFrame();
            frame();
        }
    }
    // Runs each expression and compares its string form.
    void expectAll(std::initializer_list<std::pair<const char*, const char*>> cases) {
        for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;
    }
};

TEST_F(DomScriptTest, DocumentQueriesFindElementsInDocumentOrder) {
    page("<html><head><meta id=m name=viewport content='width=device-width'></head><body>"
         "<div id=a class=x name=n><canvas id=c1></canvas><p class='x y'>text</p></div>"
         "<canvas id=c2></canvas><span id='#h'></span><x-one id=b1></x-one><x-two id=b2></x-two>"
         "</body></html>");
    ASSERT_TRUE(parser()->finished());
    expectAll({
        {"document.getElementsByTagName('canvas').length", "2"},
        {"document.getElementsByTagName('CANVAS')[1].getAttribute('id')", "c2"},
        // The same natives, and the same script objects, on every ask.
        {"document.getElementsByTagName('canvas')[0] === document.getElementById('c1')", "true"},
        {"document.getElementById('c1') instanceof HTMLCanvasElement", "true"},
        {"document.getElementById('a') instanceof HTMLElement", "true"},
        {"document.getElementById('a') instanceof HTMLCanvasElement", "false"},
        {"document.getElementById('nope')", "null"},
        // Ids are compared whole: a number sign is part of the id.
        {"document.querySelector('#h').getAttribute('id')", "#h"},
        {"document.querySelector('#a')", "null"},
        {"document.querySelector('a').getAttribute('class')", "x"},
        // Whole class values only.
        {"document.querySelectorAll('.x').length", "1"},
        {"document.getElementsByClassName('x y').length", "1"},
        {"document.querySelectorAll('div').length", "0"},
        {"document.getElementsByName('n')[0].getAttribute('id')", "a"},
        // Tags the parser does not know all share one tag number.
        {"document.getElementsByTagName('whatever').length", "2"},
        {"document.getElementById('m').content", "width=device-width"},
        {"document.getElementById('a').content", "null"},
        {"document.body.getAttribute === HTMLElement.prototype.getAttribute", "true"},
        {"document.head.childNodes[0].getAttribute('id')", "m"},
    });
    bool logged = false;
    for (const ConsoleLine& l : log.lines()) logged |= l.text.find("DomParser::querySelectorAll: selectors [div] not support") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(DomScriptTest, ReadOnlyValuesOfElementsAndTexts) {
    page("<body><div id=d>first<b>bold</b>  <!-- c --></div><div id=e></div></body>");
    expectAll({
        {"document.getElementById('d').innerText", "first"},
        {"document.getElementById('e').innerText", "null"},
        // Whitespace-only text and comments have no native.
        {"document.getElementById('d').childNodes.length", "2"},
        {"document.getElementById('d').childNodes[0] instanceof Text", "true"},
        {"document.getElementById('d').childNodes[0].nodeValue", "first"},
        {"document.getElementById('d').childNodes[0].childNodes.length", "0"},
        {"document.getElementById('d').nodeValue", "null"},
        {"document.getElementById('d').childNodes[1].parentNode === document.getElementById('d')", "true"},
        // The root element's parent is the document, which has no native; the root itself is
        // never a query's match.
        {"document.body.parentNode.parentNode", "undefined"},
        {"document.getElementsByTagName('html').length", "0"},
        {"document.getElementById('d').childNodes[0].attributes", "undefined"},
    });
}

TEST_F(DomScriptTest, CreatedElementsJoinTheDocumentOnlyWhenAppended) {
    page("<body><div id=host><p id=one></p><p id=two></p></div></body>");
    evaluate("var made = document.createElement('DIV'); made.setAttribute('id', 'made');"
             "var host = document.getElementById('host');");
    expectAll({
        {"made instanceof HTMLElement", "true"},
        {"made.parentNode", "undefined"},
        {"document.getElementById('made')", "null"},
        {"(host.appendChild(made), document.getElementById('made') === made)", "true"},
        {"made.parentNode === host", "true"},
        {"host.childNodes.map(function (n) { return n.getAttribute('id'); }).join()", "one,two,made"},
        // Before a child of this node; a reference that is not a child appends.
        {"(host.insertBefore(made, document.getElementById('one')), host.childNodes[0] === made)", "true"},
        {"(host.insertBefore(document.getElementById('one'), document.getElementById('two')),"
         " host.childNodes.map(function (n) { return n.getAttribute('id'); }).join())", "made,one,two"},
        {"(host.insertBefore(made, document.body), host.childNodes[2] === made)", "true"},
        {"(host.insertBefore(made), host.childNodes[2] === made)", "true"},
        // contains: direct children only, not itself, not grandchildren.
        {"document.body.contains(host)", "true"},
        {"document.body.contains(made)", "false"},
        {"host.contains(host)", "false"},
        {"host.contains({})", "false"},
        // A node never becomes its own ancestor.
        {"(made.appendChild(document.body), document.body.parentNode === document.head.parentNode)", "true"},
        {"(made.appendChild(made), made.parentNode === host)", "true"},
        {"(host.removeChild(made), document.getElementById('made'))", "null"},
        {"made.parentNode", "undefined"},
        {"host.childNodes.length", "2"},
        // Garbage in is ignored.
        {"(host.appendChild(42), host.appendChild(), host.removeChild('x'), host.childNodes.length)", "2"},
    });
}

TEST_F(DomScriptTest, AttributesAreStoredLowerCaseAndFoundInAnyCase) {
    page("<body><div id=d Data-Old=1></div></body>");
    evaluate("var d = document.getElementById('d');"
             "d.setAttribute('DATA-New', 'v'); d.setAttribute('data-old', '2'); d.setAttribute('lonely');");
    expectAll({
        {"d.getAttribute('data-NEW')", "v"},
        {"d.getAttribute('DATA-OLD')", "2"},
        {"d.getAttribute('lonely')", "undefined"},
        {"d.getAttribute('missing')", "null"},
        {"d.attributes.map(function (a) { return a.nodeName + '=' + a.nodeValue; }).join()",
         "id=d,data-old=2,data-new=v,lonely=undefined"},
        {"(d.removeAttribute('Data-New'), d.getAttribute('data-new'))", "null"},
        {"d.attributes.length", "3"},
        {"d.hasAttribute('id') + ',' + d.hasAttribute('data-new')", "true,false"},
        // Nodes are event targets, and an element's on-attribute handles its event.
        {"(d.setAttribute('onping', 'window.pinged = event.type'), d.dispatchEvent(new Event('ping')), window.pinged)",
         "ping"},
        {"(function () { var n = 0; d.addEventListener('tap', function () { n++; }); d.dispatchEvent(new Event('tap'));"
         " return n; })()", "1"},
        // A created element carries attributes too, and is found by them once appended.
        {"(function () { var e = document.createElement('span'); e.setAttribute('NAME', 'k');"
         " document.body.appendChild(e); return document.getElementsByName('k')[0] === e; })()", "true"},
    });
}

TEST_F(DomScriptTest, ClassesAreNotConstructibleAndIgnoreForeignThis) {
    page("<body></body>");
    expectAll({
        {"(function () { try { new HTMLElement(); } catch (e) { return e; } })()",
         "TypeError: function is not a constructor"},
        {"(function () { try { new Text(); } catch (e) { return e; } })()", "TypeError: function is not a constructor"},
        {"HTMLElement.prototype.getAttribute.call({}, 'x')", "undefined"},
        {"Node.prototype.appendChild.call(7, document.body)", "undefined"},
        {"velto_native.DomParser.getElementById.call({}, 'x')", "undefined"},
        {"[Node, Text, HTMLElement, HTMLAnchorElement, HTMLCanvasElement, HTMLVideoElement, HTMLInputElement,"
         " HTMLTextAreaElement, HTMLScriptElement].map(function (c) { return c.name; }).length", "9"},
        {"document.createElement('video') instanceof HTMLVideoElement", "true"},
        {"document.createElement('textarea') instanceof HTMLTextAreaElement", "true"},
        {"document.createElement('input') instanceof HTMLInputElement", "true"},
        {"document.createElement('a') instanceof HTMLAnchorElement", "true"},
        {"document.createElement('script') instanceof HTMLScriptElement", "true"},
    });
}

TEST_F(DomScriptTest, AddedElementsRunTheirDocumentHooks) {
    page("<body><div id=host></div></body>");
    evaluate("var hits = []; var s = document.createElement('script');"
             "s.onAddToDocument = function () { hits.push('script'); };"
             "var c = document.createElement('canvas');"
             "c.onAddToDocument = function () { hits.push('canvas'); };"
             "var host = document.getElementById('host');"
             "host.appendChild(s); host.insertBefore(c, s);");
    EXPECT_EQ(js("hits.join()"), "script,canvas");
    // The first canvas added became the main canvas.
    HTMLCanvasElement* c = canvas("c");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isMain());
    EXPECT_TRUE(c->added());
    EXPECT_EQ(ctx->mainCanvas(), static_cast<MainCanvasElement*>(c));
}

TEST_F(DomScriptTest, CanvasSizeRules) {
    page("<body><canvas id=c width=64></canvas></body>");
    evaluate("var c = document.getElementById('c');");
    expectAll({
        {"c.width + 'x' + c.height", "64x150"},
        {"(c.width = -5, c.width)", "64"},
        {"(c.width = 640.9, c.width)", "640"},
        {"(c.height = '77', c.height)", "77"},
        {"(c.height = 'tall', c.height)", "0"},
    });
    // A canvas that is not the main canvas leaves the screen adapter alone; the main one tells it.
    ScreenAdapter::setCanvasWidth(1);
    evaluate("c.width = 500;");
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 1);
    evaluate("var m = velto_native.createCanvas(true); m.width = 320; m.height = 200;");
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 320);
    EXPECT_EQ(ScreenAdapter::getCanvasHeight(), 200);
}

TEST_F(DomScriptTest, ACanvasTakesItsSizeFromMarkupAsBrowsersReadIt) {
    page("<body><canvas id=a width=200 height=100></canvas><canvas id=b width=' +12px' height='7.9'>"
         "</canvas><canvas id=c width=-3 height=abc></canvas><canvas id=d width=99999999999 height=''>"
         "</canvas><canvas id=e></canvas><canvas id=f width=0 height=2147483647></canvas></body>");
    expectAll({
        {"document.getElementById('a').width + 'x' + document.getElementById('a').height", "200x100"},
        {"document.getElementById('b').width + 'x' + document.getElementById('b').height", "12x7"},
        {"document.getElementById('c').width + 'x' + document.getElementById('c').height", "300x150"},
        {"document.getElementById('d').width + 'x' + document.getElementById('d').height", "300x150"},
        {"document.getElementById('e').width + 'x' + document.getElementById('e').height", "300x150"},
        {"document.getElementById('f').width + 'x' + document.getElementById('f').height", "0x2147483647"},
    });
    // The size from markup is the page's: the screen learns it when the canvas becomes main.
    ScreenAdapter::setCanvasWidth(1);
    ScreenAdapter::setCanvasHeight(1);
    evaluate("var a = document.getElementById('a'); velto_native.getContext(a, 1, 7);");
    ASSERT_TRUE(canvas("a")->isMain());
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 200);
    EXPECT_EQ(ScreenAdapter::getCanvasHeight(), 100);
}

TEST_F(DomScriptTest, ASizeSetBeforeTheCanvasBecomesMainReachesTheScreen) {
    // The usual game order: size the canvas, then ask for its context (which makes it main).
    page("<body><canvas id=c></canvas></body>");
    ScreenAdapter::setCanvasWidth(1);
    ScreenAdapter::setCanvasHeight(1);
    evaluate("var c = document.getElementById('c'); c.width = 640; c.height = 360;");
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 1);
    evaluate("velto_native.getContext(c, 1, 7);");
    EXPECT_TRUE(canvas("c")->isMain());
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 640);
    EXPECT_EQ(ScreenAdapter::getCanvasHeight(), 360);
}

TEST_F(DomScriptTest, ToDataUrlOfAFreshCanvasIsATransparentPng) {
    page("<body><canvas id=c></canvas></body>");
    const std::string url = js("document.getElementById('c').toDataURL('image/jpeg', 0.5)");
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url.substr(0, 40);
    const std::string bytes = base64DecodeToString(std::string_view(url).substr(prefix.size()));
    auto image = port::png::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300);
    EXPECT_EQ(image->height, 150);
    for (uint8_t b : image->rgba) ASSERT_EQ(b, 0);
    // An absurd size is refused rather than allocated.
    EXPECT_EQ(js("(function () { var c = velto_native.createCanvas(false); c.width = 2000000000;"
                 " c.height = 2000000000; return c.toDataURL(); })()"),
              "data:,");
}

TEST_F(DomScriptTest, GetContextKindRulesAndTheMainCanvas) {
    page("<body><canvas id=c></canvas><canvas id=d></canvas></body>");
    expectAll({
        // Kind 0 answers a 2D context; unknown kinds null; so do non-canvases.
        {"velto_native.getContext(document.getElementById('c'), 0, 0)", "[object CanvasRenderingContext2D]"},
        {"velto_native.getContext(document.getElementById('c'), 9, 7)", "null"},
        {"velto_native.getContext(document.getElementById('c'), -1, 7)", "null"},
        {"velto_native.getContext(document.body, 1, 7)", "null"},
        {"velto_native.getContext()", "null"},
    });
    // Asking a canvas of the document (not added yet) for a context offers it as main canvas.
    EXPECT_EQ(ctx->mainCanvas(), static_cast<MainCanvasElement*>(canvas("document.getElementById('c')")));
    EXPECT_TRUE(canvas("document.getElementById('c')")->isMain());

    // WebGL: the first context is kept; the same kind answers it again, the other kind null.
    evaluate("var d = document.getElementById('d'); var gl = velto_native.getContext(d, 1, 7);");
    expectAll({
        {"gl instanceof WebGLRenderingContext", "true"},
        {"velto_native.getContext(d, 1, 0) === gl", "true"},
        {"velto_native.getContext(d, 0, 0)", "null"},
    });
    EXPECT_FALSE(canvas("d")->isMain());
    EXPECT_EQ(canvas("d")->context()->kind(), RenderingContext::kWebGL);
}

TEST_F(DomScriptTest, CreateCanvasTrueReplacesTheMainCanvas) {
    page("<body></body>");
    evaluate("var a = velto_native.createCanvas(true); var b = velto_native.createCanvas(true);"
             "var c = velto_native.createCanvas(false);");
    EXPECT_FALSE(canvas("a")->isMain());
    EXPECT_TRUE(canvas("b")->isMain());
    EXPECT_TRUE(canvas("b")->added());
    EXPECT_FALSE(canvas("c")->isMain());
    EXPECT_EQ(ctx->mainCanvas(), static_cast<MainCanvasElement*>(canvas("b")));
    // A canvas without a document has no parent and takes no part in tree operations.
    EXPECT_EQ(js("(document.body.appendChild(c), c.parentNode)"), "undefined");
}

TEST_F(DomScriptTest, ScriptsWriteIntoThePageAndQueryIt) {
    page("<body><div id=first></div>"
         "<script>document.write('<p id=w>written</p>'); var seen = document.getElementById('w').innerText;"
         " var later = document.getElementById('last');</script>"
         "<div id=last></div></body>");
    EXPECT_EQ(js("seen"), "written");
    EXPECT_EQ(js("later"), "null");
    EXPECT_EQ(js("document.body.childNodes.map(function (n) { return n.getAttribute ? n.getAttribute('id') : '#'; })"
                 ".filter(function (x) { return x; }).join()"),
              "first,w,last");
}

TEST_F(DomScriptTest, NativesOutliveTheirDocumentAsEmptyShells) {
    page("<body><div id=d a=1><canvas id=c></canvas>text</div></body>");
    evaluate("var d = document.getElementById('d'); var kids = d.childNodes; var made = document.createElement('i');"
             "var c = document.getElementById('c'); velto_native.getContext(c, 1, 7);"
             "var free = velto_native.createCanvas(false); velto_native.getContext(free, 1, 7);");
    ASSERT_TRUE(canvas("c")->context());
    ASSERT_TRUE(canvas("free")->context());
    parser()->clear();
    // The document going takes every canvas's context away, also from canvases scripts hold.
    EXPECT_EQ(canvas("c")->context(), nullptr);
    EXPECT_EQ(canvas("free")->context(), nullptr);
    expectAll({
        {"d.getAttribute('a')", "null"},
        {"d.childNodes.length", "0"},
        {"d.parentNode", "undefined"},
        {"kids[1].nodeValue", "null"},
        {"(d.appendChild(made), made.parentNode)", "undefined"},
        {"d.getBoundingClientRect().width", "0"},
        {"c.width", "300"},
        {"document.getElementById('d')", "null"},
        {"velto_native.DomParser.createElement('p')", "null"},
        {"velto_native.DomParser.getElementsByTagName('div').length", "0"},
    });
}

// Elements made by scripts, or taken out of the document, live while something outside the
// document holds a native of their tree (a script object, the context's main canvas); once
// nothing does, the tree goes at the next frame with its natives, a canvas with its context. What
// the document holds stays, and a context a script still holds outlives its canvas.
TEST_F(DomScriptTest, ElementsOutOfTheDocumentGoOnceNothingHoldsThem) {
    page("<body><div id=host><p id=old><i>x</i></p></div></body>");
    evaluate("var host = document.getElementById('host');"
             "for (var i = 0; i < 20; ++i) {"
             "  var c = document.createElement('canvas'); c.getContext('2d').fillRect(0, 0, 4, 4);"
             "  var d = document.createElement('div'); d.appendChild(document.createElement('span'));"
             "}"
             "var kept = document.createElement('canvas'); var keptContext = kept.getContext('2d');"
             "var shown = document.createElement('canvas'); shown.getContext('2d'); host.appendChild(shown);"
             "var tree = document.createElement('div'); var leaf = document.createElement('b'); tree.appendChild(leaf);"
             "host.removeChild(document.getElementById('old'));"
             // A context held without its canvas (no page adapter in between to tie the two).
             "var lone = velto_native.getContext(document.createElement('canvas'), 0, 0);"
             "var loneFree = velto_native.getContext(velto_native.createCanvas(false), 0, 0);"
             "c = d = shown = tree = null;");
    // 20 canvases, 20 divs, kept, tree, the old paragraph and lone's canvas.
    EXPECT_EQ(parser()->detachedTreeCount(), 44u);
    const size_t held = parser()->nativeCount();
    collect([&] { return parser()->detachedTreeCount() == 2; });
    EXPECT_EQ(parser()->detachedTreeCount(), 2u) << "kept, and the tree whose leaf a script holds";
    // 20 canvases, 40 divs and spans, the paragraph and lone's canvas went.
    EXPECT_EQ(parser()->nativeCount(), held - 62);
    expectAll({
        {"leaf.parentNode.childNodes[0] === leaf", "true"},
        {"keptContext.canvas === kept", "true"},
        {"(keptContext.fillRect(0, 0, 1, 1), kept.getContext('2d') === keptContext)", "true"},
        {"document.getElementById('host').childNodes.length", "1"},
        // A context whose canvas went draws on by itself.
        {"(lone.fillRect(0, 0, 2, 2), loneFree.fillRect(0, 0, 2, 2), typeof lone.save)", "function"},
    });
    HTMLCanvasElement* inDocument = canvas("document.getElementById('host').childNodes[0]");
    ASSERT_NE(inDocument, nullptr);
    EXPECT_NE(inDocument->context(), nullptr) << "a canvas of the document keeps its context";
    evaluate("leaf = kept = keptContext = null;");
    collect([&] { return parser()->detachedTreeCount() == 0; });
    EXPECT_EQ(parser()->detachedTreeCount(), 0u);
}

// A node's script object carries what scripts stored on it (expandos, the style object, the
// listeners the page adapter keys by it): while a script can still reach the node, through the
// document or through a tree link from a node it holds, it must answer the same object after
// the engine collected everything else. Once nothing reaches a tree, it goes with its natives.
TEST_F(DomScriptTest, NodesKeepTheirScriptObjectsWhileScriptsCanReachThem) {
    page("<body><div id=host></div><div id=top><p><b id=leaf></b></p></div></body>");
    evaluate("var host = document.getElementById('host'); var heard = [];"
             // In the document, held by nothing else.
             "var d = document.createElement('div'); d.tag = 'in document'; d.style.left = 7;"
             "d.addEventListener('ping', function () { heard.push('in document'); }); host.appendChild(d);"
             // Taken out and put back, with a child of its own.
             "var r = document.createElement('div'); r.tag = 'back'; r.appendChild(document.createElement('em'));"
             "host.appendChild(r); host.removeChild(r); host.appendChild(r);"
             // Out of the document: a child reached from its held parent, a parent from its held child.
             "var parent = document.createElement('div'); var c = document.createElement('span');"
             "c.tag = 'child'; parent.appendChild(c);"
             "var orphan = document.createElement('div'); orphan.tag = 'parent';"
             "var child = document.createElement('i'); orphan.appendChild(child);"
             // A tree taken out of the document whose middle node scripts never reached.
             "var top = document.getElementById('top'); top.tag = 'top'; var leaf = document.getElementById('leaf');"
             "top.parentNode.removeChild(top);"
             // A tree with a group of its own put into another; a node moved from one tree to another.
             "var outer = document.createElement('div'); var inner = document.createElement('p');"
             "var deep = document.createElement('b'); deep.tag = 'deep'; inner.appendChild(deep); outer.appendChild(inner);"
             "var moveTo = document.createElement('div'); var from = document.createElement('div');"
             "var m = document.createElement('i'); m.tag = 'moved'; from.appendChild(m); moveTo.appendChild(m);"
             "d = r = c = orphan = top = inner = deep = m = null;");
    const size_t natives = parser()->nativeCount();
    // Made and dropped: goes, whatever its kind.
    evaluate("for (var i = 0; i < 50; ++i) { document.createElement(['div', 'canvas', 'a', 'input', 'script'][i % 5]);"
             " document.createElement('p').appendChild(document.createElement('b')); }");
    collect([&] { return parser()->nativeCount() == natives; });
    EXPECT_EQ(parser()->nativeCount(), natives);
    expectAll({
        {"host.childNodes[0].tag + ',' + host.childNodes[0].style.left", "in document,7"},
        {"(host.childNodes[0].dispatchEvent(new Event('ping')), heard.join())", "in document"},
        {"host.childNodes[1].tag + ',' + host.childNodes[1].childNodes.length", "back,1"},
        {"parent.childNodes[0].tag + ',' + (parent.childNodes[0].parentNode === parent)", "child,true"},
        {"child.parentNode.tag + ',' + (child.parentNode.childNodes[0] === child)", "parent,true"},
        {"leaf.parentNode.parentNode.tag", "top"},
        {"outer.childNodes[0].childNodes[0].tag", "deep"},
        {"moveTo.childNodes[0].tag + ',' + (moveTo.childNodes[0].parentNode === moveTo)", "moved,true"},
        {"host.childNodes[0] === host.childNodes[0]", "true"},
    });
    // Nothing reaches the six trees out of the document any more: they go, natives and all.
    ASSERT_EQ(parser()->detachedTreeCount(), 6u);
    evaluate("parent = child = leaf = outer = moveTo = from = null;");
    collect([&] { return parser()->detachedTreeCount() == 0; });
    EXPECT_EQ(parser()->detachedTreeCount(), 0u);
    EXPECT_EQ(parser()->scriptGroupCount(), 1u) << "the document's";
    EXPECT_EQ(js("host.childNodes[0].tag"), "in document");
}

TEST_F(DomScriptTest, NodesThatTheParserDropsBecomeEmptyShells) {
    // A frameset after an implied body replaces it: the parser frees the body and its children
    // while scripts still hold their natives.
    page("<html><div id=p><span id=s></span></div><script>var b = document.getElementsByTagName('body')[0];"
         " var p = document.getElementById('p'); var t = p.childNodes[0];</script>"
         "<frameset><frame></frameset></html>");
    ASSERT_TRUE(parser()->finished());
    expectAll({
        {"document.getElementsByTagName('frameset').length", "1"},
        {"document.getElementsByTagName('body').length", "0"},
        {"b.childNodes.length + ',' + p.getAttribute('id') + ',' + t.getAttribute('id')", "0,null,null"},
        {"(b.appendChild(p), b.contains(p))", "false"},
    });
}

TEST_F(DomScriptTest, BoundingRectIsTheWindow) {
    page("<body><div id=d></div></body>");
    const std::string w = std::to_string(ScreenAdapter::getWindowInnerWidth());
    const std::string h = std::to_string(ScreenAdapter::getWindowInnerHeight());
    EXPECT_EQ(js("(function (r) { return [r.x, r.y, r.width, r.height, r.left, r.top, r.right, r.bottom].join(); })"
                 "(document.getElementById('d').getBoundingClientRect())"),
              "0,0," + w + "," + h + ",0,0," + w + "," + h);
}

}  // namespace
}  // namespace velto::test
