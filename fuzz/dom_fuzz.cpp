// Arbitrary bytes as a page. Every inline script writes its own text back into the document
// (wrapped in markup picked by its length, up to a budget), external scripts are answered in
// turn as loaded, failed or timed out, and the tree is queried and dumped at the end. Scripts
// and the end of the page also change the tree as the DOM's script classes do (create, append,
// insert, remove, set attributes), steered by the input's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/web/dom/dom_node.h"
#include "runtime/web/dom/dom_parser.h"
#include "runtime/web/dom/gumbo_driver.h"

namespace {

using velto::DomParser;
using velto::ScriptLoadContinuation;

struct Fuzz {
    DomParser* parser = nullptr;
    std::vector<std::unique_ptr<ScriptLoadContinuation>> requests;
    int writes = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t cursor = 0;
    uint8_t next() { return size ? data[cursor++ % size] : 0; }
};

// Up to 48 natives of the tree, in document order from the root element.
void collect(velto::Node* node, std::vector<velto::Node*>& out) {
    if (!node || out.size() >= 48) return;
    out.push_back(node);
    for (velto::Node* child : node->childNodes()) collect(child, out);
}

// One tree change as a script would make it.
void mutate(Fuzz& f) {
    DomParser& parser = *f.parser;
    if (!parser.begun()) return;
    std::vector<velto::Node*> nodes;
    collect(parser.createNode(parser.rootElement()), nodes);
    static const char* const kTags[] = {"div", "canvas", "script", "table", "p", "template"};
    if (nodes.empty()) return;
    velto::Node* a = nodes[f.next() % nodes.size()];
    velto::Node* b = nodes[f.next() % nodes.size()];
    velto::Node* c = nodes[f.next() % nodes.size()];
    switch (f.next() % 5) {
    case 0: a->appendChild(b); break;
    case 1: a->insertBefore(b, c); break;
    case 2: a->removeChild(b); break;
    case 3:
        if (velto::Node* made = parser.createElement(kTags[f.next() % 6])) {
            if (f.next() % 2) a->appendChild(made);
            else a->insertBefore(made, b);
        }
        break;
    default:
        if (a->isElement()) static_cast<velto::HTMLElement*>(a)->setAttribute("ID", "x");
        break;
    }
}

class FuzzHost : public velto::DomParserHost {
public:
    explicit FuzzHost(Fuzz* f) : f_(f) {}
    int64_t loadUrl(const std::string&, std::unique_ptr<ScriptLoadContinuation> next) override {
        f_->requests.push_back(std::move(next));
        return static_cast<int64_t>(f_->requests.size());
    }
    void runCachedScript(const std::string& url) override { write(url); }
    void evaluateScript(const std::string& source, const std::string&, int) override {
        write(source);
        mutate(*f_);
    }
    void onPageLoaded() override {}

private:
    void write(const std::string& text) {
        if (++f_->writes > 64) return;
        static const char* const kWraps[][2] = {
            {"", ""}, {"<p>", "</p>"}, {"<script>", "</script>"}, {"<table><td>", ""}, {"<svg>", ""}};
        const auto& wrap = kWraps[text.size() % 5];
        f_->parser->write(std::string(wrap[0]) + text.substr(0, 256) + wrap[1]);
        if (text.size() % 3 == 0) f_->parser->elementById("x");  // flushes mid-script
    }
    Fuzz* f_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz f;
    f.data = data;
    f.size = size;
    DomParser parser(std::make_unique<FuzzHost>(&f));
    f.parser = &parser;
    parser.loadHtml("http://fuzz/", std::string(reinterpret_cast<const char*>(data), size));
    parser.resume();
    for (size_t i = 0; i < f.requests.size() && i < 256; ++i) {
        auto next = std::move(f.requests[i]);
        switch (i % 3) {
        case 0: next->onScriptLoaded("<p id=x>loaded</p>"); break;
        case 1: next->onScriptFailed("{}"); break;
        default: next->onScriptTimeout("{}"); break;
        }
    }
    parser.flushWrites();
    for (int i = 0; i < 8; ++i) mutate(f);
    parser.elementsByTagName("p");
    parser.elementsByAttribute("class", "a");
    (void)velto::serializeDomTree(parser.document());
    parser.clear();
    return 0;
}
