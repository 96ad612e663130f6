// The DOM parser driver against a recording host: the parse stops at every script, written text
// is parsed in place, external scripts pause the parse until their continuation, and trees of
// pages without scripts equal html5lib's.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/web/dom/dom_node.h"
#include "runtime/web/dom/dom_parser.h"
#include "runtime/web/dom/gumbo_driver.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto {
namespace {

// Records the host calls in order; inline scripts run the test's handler for their text.
struct Recorder {
    std::vector<std::string> events;
    std::map<std::string, std::function<void()>> inlineScripts;  // by script text
    std::map<std::string, std::function<void()>> cachedScripts;  // by URL
    std::vector<std::pair<std::string, std::unique_ptr<ScriptLoadContinuation>>> requests;
};

class RecordingHost : public DomParserHost {
public:
    explicit RecordingHost(Recorder* r) : r_(r) {}
    int64_t loadUrl(const std::string& url, std::unique_ptr<ScriptLoadContinuation> next) override {
        r_->events.push_back("load " + url);
        r_->requests.emplace_back(url, std::move(next));
        return static_cast<int64_t>(r_->requests.size());
    }
    void runCachedScript(const std::string& url) override {
        r_->events.push_back("run " + url);
        if (auto it = r_->cachedScripts.find(url); it != r_->cachedScripts.end()) it->second();
    }
    void evaluateScript(const std::string& source, const std::string& url, int line) override {
        r_->events.push_back("eval " + source + " @" + url + ":" + std::to_string(line));
        if (auto it = r_->inlineScripts.find(source); it != r_->inlineScripts.end()) it->second();
    }
    void onPageLoaded() override { r_->events.push_back("loaded"); }

private:
    Recorder* r_;
};

class DomParserTest : public ::testing::Test {
protected:
    DomParserTest() : parser(std::make_unique<RecordingHost>(&rec)) {}
    ~DomParserTest() override { parser.clear(); }

    // Ids of the elements in document order (only those with an id).
    std::vector<std::string> idsInOrder() {
        std::vector<std::string> ids;
        for (GumboNode* n : parser.elementsByTagName("p")) {
            if (GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "id")) ids.push_back(a->value);
        }
        return ids;
    }
    // Answers the continuation of request i once.
    std::unique_ptr<ScriptLoadContinuation> take(size_t i) { return std::move(rec.requests.at(i).second); }

    Recorder rec;
    DomParser parser;
};

TEST_F(DomParserTest, PageWithoutScriptsIsParsedAtOnce) {
    EXPECT_EQ(parser.elementById("a"), nullptr);  // before a document: nothing, no crash
    parser.loadHtml("http://h/index.html", "<title>t</title><p id=a>x<p id=b class='c d'>y");
    EXPECT_TRUE(parser.finished());
    EXPECT_EQ(rec.events, std::vector<std::string>{"loaded"});
    EXPECT_EQ(idsInOrder(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parser.elementsByAttribute("class", "c d").size(), 1u);
    EXPECT_TRUE(parser.elementsByAttribute("class", "c").empty());
    // The root is never a match; unknown tag names share the catch-all tag.
    EXPECT_TRUE(parser.elementsByTagName("html").empty());
    EXPECT_EQ(parser.elementsByTagName("TITLE").size(), 1u);
}

TEST_F(DomParserTest, InlineScriptsRunInOrderAndSeeTheDocumentUpToThemselves) {
    bool sawB = true;
    rec.inlineScripts["one()"] = [&] { sawB = parser.elementById("b") != nullptr; };
    parser.loadHtml("http://h/i.html",
                    "<p id=a></p>\n<script>one()</script><p id=b></p><script></script>"
                    "<script>two()</script><p id=c>");
    EXPECT_FALSE(sawB);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"eval one() @http://h/i.html:2",
                                                     "eval two() @http://h/i.html:2", "loaded"}));
    EXPECT_EQ(idsInOrder(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DomParserTest, WrittenTextIsParsedInPlaceInHeadAndBody) {
    rec.inlineScripts["w1()"] = [&] { parser.write("<meta name=m1>"); };
    rec.inlineScripts["w2()"] = [&] {
        parser.write("<p id=w>");
        parser.write("written</p><script>w3()</script>");
        // A query flushes: the written paragraph is found from inside the script.
        EXPECT_NE(parser.elementById("w"), nullptr);
    };
    rec.inlineScripts["w3()"] = [&] { parser.write("<p id=nested></p>"); };
    parser.loadHtml("u", "<html><head><script>w1()</script></head><body><p id=a></p>"
                         "<script>w2()</script><p id=z></p></body>");
    ASSERT_TRUE(parser.finished());
    EXPECT_EQ(parser.elementsByAttribute("name", "m1").size(), 1u);
    EXPECT_EQ(parser.elementsByTagName("meta")[0]->parent->v.element.tag, GUMBO_TAG_HEAD);
    EXPECT_EQ(idsInOrder(), (std::vector<std::string>{"a", "w", "nested", "z"}));
    EXPECT_EQ(rec.events.back(), "loaded");
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "loaded"), 1);
}

TEST_F(DomParserTest, ExternalScriptPausesTheParseUntilItsContinuation) {
    parser.resume();  // the runtime's start scripts already ran
    rec.cachedScripts["a.js"] = [&] { parser.write("<p id=fromA></p>"); };
    parser.loadHtml("u", "<p id=first></p><script src=a.js></script><div id=x></div>"
                         "<script src=b.js></script><p id=last></p>");
    EXPECT_EQ(rec.events, std::vector<std::string>{"load a.js"});
    EXPECT_EQ(parser.elementById("x"), nullptr);
    EXPECT_FALSE(parser.finished());

    take(0)->onScriptLoaded("a.js");
    EXPECT_NE(parser.elementById("x"), nullptr);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"load a.js", "run a.js", "load b.js"}));

    // A failed script is skipped and the page goes on.
    take(1)->onScriptFailed(R"({"url":"b.js","code":404})");
    EXPECT_TRUE(parser.finished());
    EXPECT_EQ(idsInOrder(), (std::vector<std::string>{"first", "fromA", "last"}));
    EXPECT_EQ(rec.events.back(), "loaded");
}

TEST_F(DomParserTest, ScriptLoadedBeforeResumeWaitsForIt) {
    parser.loadHtml("u", "<script src=early.js></script><p id=after>");
    auto next = take(0);
    next->onScriptLoaded("early.js");
    EXPECT_EQ(rec.events, std::vector<std::string>{"load early.js"});
    EXPECT_EQ(parser.elementById("after"), nullptr);
    parser.resume();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"load early.js", "run early.js", "loaded"}));
    EXPECT_NE(parser.elementById("after"), nullptr);
    // A second answer on the same continuation changes nothing.
    next->onScriptTimeout("{}");
    EXPECT_EQ(rec.events.size(), 3u);
}

TEST_F(DomParserTest, StrayScriptEndTagDoesNotStopThePage) {
    rec.inlineScripts["s()"] = [] {};
    parser.loadHtml("u", "<script>s()</script><br></script><p id=a></script></p>");
    EXPECT_TRUE(parser.finished());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"eval s() @u:1", "loaded"}));
    EXPECT_NE(parser.elementById("a"), nullptr);
}

TEST_F(DomParserTest, StrayScriptEndTagRightAfterAScriptDoesNotRunItAgain) {
    parser.resume();
    rec.inlineScripts["s()"] = [] {};
    parser.loadHtml("u", "<script>s()</script></script><script src=a.js></script></script><p id=a>");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"eval s() @u:1", "load a.js"}));
    take(0)->onScriptLoaded("a.js");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"eval s() @u:1", "load a.js", "run a.js", "loaded"}));
}

// Scripts move and detach nodes that the parser still works on; the parser's own later moves and
// frees must neither leave freed nodes in the tree nor free a node twice when the document goes.
TEST(DomTreeChangeTest, BodyMovedByAScriptThenAFrameset) {
    struct Case {
        const char* page;
        const char* movedInto;  // what the div the body was moved into holds at the end
    } cases[] = {
        // The frameset replaces the body: it is freed and leaves the div.
        {"<p></p><script>s()</script><frameset><frame></frameset>", ""},
        // Text made the frameset too late: it is ignored and the body stays where it was put.
        {"<p>t</p><script>s()</script><frameset><frame></frameset>", "body"},
    };
    for (const Case& c : cases) {
        Recorder rec;
        DomParser parser(std::make_unique<RecordingHost>(&rec));
        GumboNode* div = nullptr;
        rec.inlineScripts["s()"] = [&] {
            GumboNode* body = parser.elementsByTagName("body").at(0);
            div = parser.createElement("div")->node();
            ASSERT_TRUE(parser.insertNode(parser.rootElement(), div, -1));
            ASSERT_TRUE(parser.insertNode(div, body, -1));
        };
        parser.loadHtml("u", c.page);
        ASSERT_TRUE(parser.finished()) << c.page;
        ASSERT_NE(div, nullptr);
        std::string kids;
        for (unsigned i = 0; i < div->v.element.children.length; ++i) {
            kids += gumbo_normalized_tagname(static_cast<GumboNode*>(div->v.element.children.data[i])->v.element.tag);
        }
        EXPECT_EQ(kids, c.movedInto) << c.page;
        EXPECT_NE(serializeDomTree(parser.document()).find("<div>"), std::string::npos) << c.page;
        parser.clear();
    }
}

TEST(DomTreeChangeTest, DetachedNodesThatTheParserPutsTogetherGoOnce) {
    // At each </b> the parser moves the paragraph (detached by the script) into the div (also
    // detached): both stay detached, one inside the other. Several, so that the teardown meets
    // the inner node after and before the outer one.
    Recorder rec;
    DomParser parser(std::make_unique<RecordingHost>(&rec));
    std::vector<std::pair<GumboNode*, GumboNode*>> moved;
    rec.inlineScripts["s()"] = [&] {
        GumboNode* p = parser.elementsByTagName("p").back();
        GumboNode* div = p->parent->parent;
        parser.detachNode(p);
        parser.detachNode(div);
        moved.emplace_back(p, div);
    };
    std::string page;
    for (int i = 0; i < 16; ++i) page += "<div><b><p><script>s()</script></b></div>";
    parser.loadHtml("u", page);
    ASSERT_TRUE(parser.finished());
    ASSERT_EQ(moved.size(), 16u);
    for (const auto& [p, div] : moved) EXPECT_EQ(p->parent, div);
    parser.clear();
}

TEST_F(DomParserTest, ContinuationAfterClearIsIgnored) {
    parser.loadHtml("u", "<script src=a.js></script><p>");
    auto next = take(0);
    parser.clear();
    next->onScriptLoaded("a.js");
    EXPECT_EQ(rec.events, std::vector<std::string>{"load a.js"});
}

// ---- depth ----

// The most elements open at once along any path from the root element, and the number of
// elements, counted without recursion.
struct TreeShape {
    size_t depth = 0;
    size_t elements = 0;
};
TreeShape shapeOf(GumboNode* root) {
    TreeShape shape;
    std::vector<std::pair<GumboNode*, size_t>> stack{{root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        ++shape.elements;
        shape.depth = std::max(shape.depth, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) stack.emplace_back(static_cast<GumboNode*>(children.data[i]), depth + 1);
    }
    return shape;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A page nested past the bound loads whole, every element kept, and no deeper than the bound:
// each start tag there closes the open element first, as its end tag would, so the work per
// tag, the parse errors and the teardown stay bounded. A page of 100,000 nested <div> took 22 s
// and one of 400,000 <object> ran out of memory in the library's parse errors. Misnested
// formatting tags, which the parser clones open again, are bounded too. The work is counted here
// (the depth, which bounds what a tag walks, and the elements made); its time is the DOM
// benchmark's deep parse, against the same page at a tenth of the depth.
TEST(DomDepthTest, PagesNestedPastTheBoundLoadWholeAndNoDeeper) {
    ASSERT_EQ(VELTO_GUMBO_MAX_DEPTH, 512);
    std::string misnested;
    for (int i = 0; i < 20000; ++i) misnested += "<p><b id=" + std::to_string(i) + "></p>";
    struct Case {
        const char* what;
        std::string page;
        size_t elements;  // in the page
        size_t atMost;    // in the tree, with what the parser adds (html, head, body, the p after)
    };
    const Case cases[] = {
        {"400,000 <object>", repeat("<object>", 400000), 400000, 400004},
        {"100,000 <div>", repeat("<div>", 100000), 100000, 100004},
        {"100,000 <b>", repeat("<b>", 100000) + "text", 100000, 100004},
        {"100,000 <template>", repeat("<template>", 100000), 100000, 100004},
        {"100,000 <g> in <svg>", "<svg>" + repeat("<g>", 100000), 100001, 100005},
        // Tables: the body and row they imply come on top of the bound, and again where a cell
        // closed at the bound takes its table with it.
        {"30,000 tables", repeat("<table><tr><td>", 30000) + "x", 90000, 30000 * 6 + 4},
        {"100,000 <span>, closed again", repeat("<span>", 100000) + repeat("</span>", 100000), 100000, 100004},
        // Each paragraph reopens at most 16 of the bold elements before it.
        {"20,000 misnested <b>", misnested + "t", 40000, 20000 * 18 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        DomParser parser(std::make_unique<RecordingHost>(&rec));
        parser.loadHtml("u", "<!DOCTYPE html><body>" + c.page + "<p id=after>after</p>");
        ASSERT_TRUE(parser.finished());
        const TreeShape shape = shapeOf(parser.rootElement());
        EXPECT_LE(shape.depth, size_t(VELTO_GUMBO_MAX_DEPTH) + 2);
        EXPECT_GE(shape.elements, c.elements);
        EXPECT_LE(shape.elements, c.atMost);
        EXPECT_NE(parser.elementById("after"), nullptr);
        parser.clear();
    }
}

// Below the bound nothing changes; at it, the next element becomes the last one's sibling.
TEST(DomDepthTest, TheBoundIsFiveHundredTwelveOpenElements) {
    for (const size_t divs : {510u, 511u}) {
        Recorder rec;
        DomParser parser(std::make_unique<RecordingHost>(&rec));
        parser.loadHtml("u", "<body>" + repeat("<div>", divs));
        ASSERT_TRUE(parser.finished());
        // html and body, then the divs: 512 at most.
        EXPECT_EQ(shapeOf(parser.rootElement()).depth, 512u) << divs;
        const std::vector<GumboNode*> all = parser.elementsByTagName("div");
        ASSERT_EQ(all.size(), divs);
        // The 510th div is the 509th's child; a 511th is its sibling.
        EXPECT_EQ(all[509]->parent, all[508]);
        EXPECT_EQ(all.back()->parent, all[508]) << divs;
        parser.clear();
    }
}

// Trees that scripts build may be deeper than any parse: they are freed without recursion, in
// the document and out of it.
TEST(DomDepthTest, DeepTreesBuiltByScriptsAreFreed) {
    Recorder rec;
    DomParser parser(std::make_unique<RecordingHost>(&rec));
    parser.loadHtml("u", "<body>");
    ASSERT_TRUE(parser.finished());
    GumboNode* body = parser.elementsByTagName("body").at(0);
    for (const bool attached : {true, false}) {
        // Built from the bottom up, so that no insertion walks a long line of ancestors.
        GumboNode* top = velto_gumbo_create_element(parser.gumbo(), GUMBO_TAG_DIV);
        for (int i = 0; i < 300000; ++i) {
            GumboNode* parent = velto_gumbo_create_element(parser.gumbo(), GUMBO_TAG_DIV);
            ASSERT_TRUE(parser.insertNode(parent, top, 0));
            top = parent;
        }
        if (attached) ASSERT_TRUE(parser.insertNode(body, top, 0));
        else parser.detachNode(top);
    }
    EXPECT_EQ(shapeOf(parser.rootElement()).depth, 300003u);
    parser.clear();
}

// ---- trees against html5lib ----

// html5lib's dumps of the pages, from one run of the reference script; empty, with what went
// wrong in *why, when it cannot run.
std::vector<std::string> html5libDumps(const std::vector<std::string>& pages, std::string* why) {
    test::TempDir dir("dom-html5lib");
    std::string command = std::string("/usr/bin/python3 ") + VELTO_HTML5LIB_DUMP;
    for (size_t i = 0; i < pages.size(); ++i)
        command += " " + test::shellQuote(dir.write("page" + std::to_string(i) + ".html", pages[i]));
    int code = -1;
    const std::string out = test::runTool(command + " 2>&1", &code);
    std::vector<std::string> dumps;
    size_t from = 0;
    for (size_t end; (end = out.find("#end\n", from)) != std::string::npos; from = end + 5) {
        dumps.push_back(out.substr(from, end - from));
    }
    if (code != 0 || dumps.size() != pages.size()) {
        *why = "html5lib_dump.py exited " + std::to_string(code) + ": " + out.substr(0, 400);
        return {};
    }
    return dumps;
}

TEST(DomTreeTest, TreesEqualHtml5libs) {
    const std::vector<std::string> pages = {
        "<!DOCTYPE html><html><head><title>T</title></head><body><p class=a id=x>hi</p></body></html>",
        "<p>one<p>two<div>three</p>four",
        "<b>bold<i>both</b>italic</i>",  // misnested formatting
        "<table><tr><td>a<td>b</tr>stray text<tr><td>c</table>",  // foster parenting
        "<ul><li>a<li>b</ul><select><option>1<option>2</select>",
        "<svg viewBox='0 0 1 1'><foreignObject><p>in</p></foreignObject><circle r=1/></svg>"
        "<math><mi>x</mi></math>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">x",
        "<p title='&amp;&lt;&copy' data-x=\"a\nb\">&notit; &#x41;&#0;</p><!-- note -->",
        "<html><body></body></html><p>after html<!-- end -->",
        "</p></div><br/><img src=a><input type=hidden>",
        "<textarea>\n<b>raw</b></textarea><pre>\nline</pre><noscript><p>n</p></noscript>",
        "<frameset><frame><noframes>x</noframes></frameset>",
        "<a href=1><div><a href=2>x</a></div></a>",
        "\xEF\xBB\xBF<p>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</p>",
        "<p id=a id=b CLASS=Up>dup</P",
        "<div><span>unclosed<em>tags",
        "<p title='&#x888888888888;'>&#8888888888; &#x888888888888; &#99999999999999;</p>",  // past int
        "",
    };
    std::string why;
    const std::vector<std::string> expected = html5libDumps(pages, &why);
    VELTO_REQUIRE_TOOL(!expected.empty(), "python3-html5lib", why);
    for (size_t i = 0; i < pages.size(); ++i) {
        Recorder rec;
        DomParser parser(std::make_unique<RecordingHost>(&rec));
        parser.loadHtml("u", pages[i]);
        ASSERT_TRUE(parser.finished()) << pages[i];
        EXPECT_EQ(serializeDomTree(parser.document()), expected[i]) << pages[i];
        parser.clear();
    }
}

}  // namespace
}  // namespace velto
