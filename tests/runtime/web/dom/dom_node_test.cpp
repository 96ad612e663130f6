// Node views over trees the DOM parser builds from real pages (no scripts, so no host calls).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/web/dom/dom_node_view.h"
#include "runtime/web/dom/dom_parser.h"

namespace velto {
namespace {

// Stands in for the page's host and does nothing with what the parser hands it. loadUrl drops the
// continuation it is given, so no external script ever answers and a parse that stops at one stays
// stopped there.
class NullHost : public DomParserHost {
public:
    int64_t loadUrl(const std::string&, std::unique_ptr<ScriptLoadContinuation>) override { return 0; }
    void runCachedScript(const std::string&) override {}
    void evaluateScript(const std::string&, const std::string&, int) override {}
    void onPageLoaded() override {}
};

class DomNodeTest : public ::testing::Test {
protected:
    DomNodeTest() : parser(std::make_unique<NullHost>()) {}
    ~DomNodeTest() override { parser.clear(); }
    // Parses html as the entry page and gives a view of its document node. Call it before byId,
    // which searches the tree it builds.
    NodeView document(const std::string& html) {
        parser.loadHtml("http://h/index.html", html);
        return NodeView(parser.document());
    }
    // An id that is not in the page gives a null view, which tests as false, so check the result
    // before relying on neutral answers.
    ElementView byId(const std::string& id) { return ElementView::from(NodeView(parser.elementById(id))); }
    DomParser parser;
};

TEST_F(DomNodeTest, TypesNamesAndTreeWalk) {
    NodeView doc = document("<!-- c --><p id=a>one<b>two</b>three</p><Custom-Tag id=u>x</Custom-Tag>");
    EXPECT_EQ(doc.nodeType(), DomNodeType::Document);
    EXPECT_EQ(doc.nodeName(), "#document");
    // A comment ahead of the markup is a child of the document itself, before the root element.
    EXPECT_EQ(doc.firstChild().nodeType(), DomNodeType::Comment);
    EXPECT_EQ(doc.firstChild().textContent(), " c ");

    ElementView p = byId("a");
    ASSERT_TRUE(p);
    EXPECT_EQ(p.nodeName(), "p");
    // The page writes no body tag: the parser adds the body that holds the paragraph.
    EXPECT_EQ(p.parentNode().nodeName(), "body");
    auto kids = p.childNodes();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(TextView::from(kids[0]).data(), "one");
    EXPECT_FALSE(TextView::from(kids[1]));  // an element is not text
    EXPECT_EQ(kids[0].nextSibling(), kids[1]);
    EXPECT_TRUE(kids[2].nextSibling().isNull());
    // Text is gathered from all descendants, so the "two" inside the bold element counts, while
    // children() leaves out the two text nodes and keeps one of the three child nodes.
    EXPECT_EQ(p.textContent(), "onetwothree");
    EXPECT_EQ(p.children().size(), 1u);
    // Unknown tags keep their name, in lower case.
    EXPECT_EQ(byId("u").tagName(), "custom-tag");
    // Null views answer neutral values instead of crashing.
    NodeView none;
    EXPECT_TRUE(none.parentNode().isNull());
    EXPECT_TRUE(none.childNodes().empty());
    EXPECT_EQ(ElementView::from(none).getAttribute("id"), std::nullopt);
}

TEST_F(DomNodeTest, AttributesAndTagQueries) {
    document("<div id=d DATA-X='1' empty><span>a</span><p><span>b</span></p></div><span>c</span>");
    ElementView d = byId("d");
    EXPECT_EQ(d.getAttribute("data-x"), "1");
    EXPECT_EQ(d.getAttribute("Data-X"), "1");  // attribute names ignore case
    // An attribute written without a value reads as an empty string, unlike a missing one, which
    // gives nullopt.
    EXPECT_EQ(d.getAttribute("empty"), "");
    EXPECT_FALSE(d.hasAttribute("missing"));
    // Descendants only, in document order; "*" matches every element.
    auto spans = d.getElementsByTagName("SPAN");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].textContent(), "a");
    EXPECT_EQ(spans[1].textContent(), "b");
    // The two spans and the paragraph between them; the div itself and the span after it are not
    // counted.
    EXPECT_EQ(d.getElementsByTagName("*").size(), 3u);
}

TEST_F(DomNodeTest, ElementKindsAndTheirReads) {
    // The script with a src must stay last: the parse pauses there for good, and elements after it
    // would not be found.
    document("<canvas id=c1></canvas><canvas id=c2 width=640 height=x></canvas>"
             "<canvas id=c3 width=-4 height=99999999999></canvas><video id=v></video>"
             "<input id=i value=hi><textarea id=t>typed</textarea><a id=l href='/next'>go</a>"
             "<div id=g></div><script id=s src=app.js></script>");
    struct Case {
        const char* id;
        ElementKind kind;
    } cases[] = {{"c1", ElementKind::Canvas}, {"v", ElementKind::Video},     {"i", ElementKind::Input},
                 {"t", ElementKind::TextArea}, {"l", ElementKind::Anchor},   {"s", ElementKind::Script},
                 {"g", ElementKind::Generic}};
    for (const Case& c : cases) {
        ASSERT_TRUE(byId(c.id)) << c.id;
        EXPECT_EQ(byId(c.id).kind(), c.kind) << c.id;
    }

    // Without size attributes a canvas has HTML's default size, 300 by 150.
    EXPECT_EQ(byId("c1").canvasWidth(), 300);
    EXPECT_EQ(byId("c1").canvasHeight(), 150);
    EXPECT_EQ(byId("c2").canvasWidth(), 640);
    EXPECT_EQ(byId("c2").canvasHeight(), 150);  // not a number: the default
    EXPECT_EQ(byId("c3").canvasWidth(), 300);   // negative and out-of-range sizes: the default
    EXPECT_EQ(byId("c3").canvasHeight(), 150);
    EXPECT_EQ(byId("g").canvasWidth(), 0);      // not a canvas
    EXPECT_EQ(byId("i").value(), "hi");
    // A textarea's value is its text content, while the input's comes from its value attribute.
    EXPECT_EQ(byId("t").value(), "typed");
    // The link is given as written, not resolved against the page's URL.
    EXPECT_EQ(byId("l").href(), "/next");
    EXPECT_EQ(byId("g").href(), "");
    EXPECT_EQ(byId("s").scriptSrc(), "app.js");
}

}  // namespace
}  // namespace velto
