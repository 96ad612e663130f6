/*
 * Gives a DOM-like, read-only view over a Gumbo parse tree. Node, Text and HTMLElement wrap a raw
 * node pointer; a null pointer stands for "no such node" and yields empty results instead of an
 * error. Gumbo keeps its payload in a union, so each read of it has to follow a check of the
 * node's type: the from functions make that check once, and the element methods then rely on it.
 * The free helpers do the tree walks and name handling that the methods share.
 */
#include "runtime/web/dom_node.h"

#include <gumbo.h>

#include <cctype>
#include <cstdlib>

namespace velto {
namespace {

bool textLike(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

bool isElement(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

// Null means the node's type has no child list, so callers must test the result; an element
// without children gives a vector of length 0 instead.
const GumboVector* childVector(const GumboNode* n) {
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    if (isElement(n)) return &n->v.element.children;
    return nullptr;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so bytes above 0x7f go through
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string elementTag(const GumboNode* n) {
    const GumboElement& e = n->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    // Unknown tags keep their original text: strip "<", attributes and ">".
    GumboStringPiece piece = e.original_tag;
    // Narrows the local copy of the piece in place, leaving the tree untouched: "<My-Tag a=1>"
    // becomes "My-Tag", returned as "my-tag".
    gumbo_tag_from_original_text(&piece);
    return lower(std::string(piece.data ? piece.data : "", piece.length));
}

// Appends in document order. Comments are neither text-like nor parents, so "a<!--x-->b" gives
// "ab".
void collectText(const GumboNode* n, std::string& out) {
    if (textLike(n)) {
        out += n->v.text.text;
        return;
    }
    if (const GumboVector* kids = childVector(n)) {
        for (unsigned i = 0; i < kids->length; ++i) collectText(static_cast<GumboNode*>(kids->data[i]), out);
    }
}

// Pre-order walk: a match is listed before its own descendants, and the starting node is never
// listed. name must already be lower case, because elementTag answers in lower case.
void collectByTag(const GumboNode* n, const std::string& name, std::vector<HTMLElement>& out) {
    const GumboVector* kids = childVector(n);
    if (!kids) return;
    for (unsigned i = 0; i < kids->length; ++i) {
        auto* c = static_cast<GumboNode*>(kids->data[i]);
        if (!isElement(c)) continue;
        if (name == "*" || elementTag(c) == name) out.push_back(HTMLElement::from(Node(c)));
        collectByTag(c, name, out);
    }
}

// A dimension attribute as the canvas reads it: a non-negative integer, else the default.
int dimension(const std::optional<std::string>& v, int fallback) {
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    long long x = std::strtoll(v->c_str(), &end, 10);
    // end still at the start means no digits were read. Trailing text is tolerated, so "120px"
    // gives 120, while "-5" and "abc" give the fallback. A number too big for long long saturates
    // and fails the upper bound too.
    if (end == v->c_str() || x < 0 || x > 0x7fffffff) return fallback;
    return static_cast<int>(x);
}

}  // namespace

DomNodeType Node::nodeType() const {
    if (!node_) return DomNodeType::Other;
    if (node_->type == GUMBO_NODE_DOCUMENT) return DomNodeType::Document;
    if (isElement(node_)) return DomNodeType::Element;
    if (node_->type == GUMBO_NODE_COMMENT) return DomNodeType::Comment;
    if (textLike(node_)) return DomNodeType::Text;
    return DomNodeType::Other;
}

// Element names come out in lower case, unlike the upper-case names browsers report for HTML
// elements.
std::string Node::nodeName() const {
    switch (nodeType()) {
        case DomNodeType::Element: return elementTag(node_);
        case DomNodeType::Text: return "#text";
        case DomNodeType::Comment: return "#comment";
        case DomNodeType::Document: return "#document";
        default: return {};
    }
}

Node Node::parentNode() const { return Node(node_ ? node_->parent : nullptr); }

std::vector<Node> Node::childNodes() const {
    std::vector<Node> out;
    if (!node_) return out;
    if (const GumboVector* kids = childVector(node_)) {
        for (unsigned i = 0; i < kids->length; ++i) out.emplace_back(static_cast<GumboNode*>(kids->data[i]));
    }
    return out;
}

Node Node::firstChild() const {
    const GumboVector* kids = node_ ? childVector(node_) : nullptr;
    return Node(kids && kids->length ? static_cast<GumboNode*>(kids->data[0]) : nullptr);
}

Node Node::nextSibling() const {
    if (!node_ || !node_->parent) return Node();
    const GumboVector* kids = childVector(node_->parent);
    // The parent's child vector is indexed by position, so the sibling is found without a search;
    // the last child fails the length test below and gives an empty Node.
    size_t next = node_->index_within_parent + 1;
    return Node(kids && next < kids->length ? static_cast<GumboNode*>(kids->data[next]) : nullptr);
}

std::string Node::textContent() const {
    std::string out;
    // A comment asked directly returns its own text; collectText would skip it.
    if (node_ && node_->type == GUMBO_NODE_COMMENT) return node_->v.text.text;
    if (node_) collectText(node_, out);
    return out;
}

// A node of another kind becomes an empty Text, which lets data() read the text member of the
// union after only a null check.
Text Text::from(const Node& n) { return Text(n.raw() && textLike(n.raw()) ? n.raw() : nullptr); }

std::string Text::data() const { return node_ ? node_->v.text.text : ""; }

HTMLElement HTMLElement::from(const Node& n) { return HTMLElement(n.raw() && isElement(n.raw()) ? n.raw() : nullptr); }

std::string HTMLElement::tagName() const { return node_ ? elementTag(node_) : ""; }

// Reads the element member without a type check, so node_ must be null or an element, as from
// ensures.
ElementKind HTMLElement::kind() const {
    if (!node_) return ElementKind::Generic;
    switch (node_->v.element.tag) {
        case GUMBO_TAG_CANVAS: return ElementKind::Canvas;
        case GUMBO_TAG_VIDEO: return ElementKind::Video;
        case GUMBO_TAG_INPUT: return ElementKind::Input;
        case GUMBO_TAG_TEXTAREA: return ElementKind::TextArea;
        case GUMBO_TAG_SCRIPT: return ElementKind::Script;
        case GUMBO_TAG_A: return ElementKind::Anchor;
        default: return ElementKind::Generic;
    }
}

// nullopt means the attribute is absent; one present without a value gives an empty string.
std::optional<std::string> HTMLElement::getAttribute(const std::string& name) const {
    if (!node_) return std::nullopt;
    // The tree stores attribute names in lower case; HTML attribute lookups ignore case.
    GumboAttribute* a = gumbo_get_attribute(&node_->v.element.attributes, lower(name).c_str());
    if (!a) return std::nullopt;
    return std::string(a->value);
}

std::vector<HTMLElement> HTMLElement::children() const {
    std::vector<HTMLElement> out;
    for (const Node& n : childNodes()) {
        // Text and comment children turn into empty wrappers in from and are dropped here.
        if (HTMLElement e = from(n)) out.push_back(e);
    }
    return out;
}

std::vector<HTMLElement> HTMLElement::getElementsByTagName(const std::string& name) const {
    std::vector<HTMLElement> out;
    if (node_) collectByTag(node_, lower(name), out);
    return out;
}

// A canvas with a missing or unusable width gets 300, an explicit "0" stays 0, and any other
// element gives 0.
int HTMLElement::canvasWidth() const {
    return kind() == ElementKind::Canvas ? dimension(getAttribute("width"), 300) : 0;
}

int HTMLElement::canvasHeight() const {
    return kind() == ElementKind::Canvas ? dimension(getAttribute("height"), 150) : 0;
}

std::string HTMLElement::scriptSrc() const {
    return kind() == ElementKind::Script ? getAttribute("src").value_or("") : "";
}

std::string HTMLElement::scriptText() const { return kind() == ElementKind::Script ? textContent() : ""; }

std::string HTMLElement::href() const {
    return kind() == ElementKind::Anchor ? getAttribute("href").value_or("") : "";
}

// An input's value comes from its attribute, a textarea's from the text between its tags; both are
// as parsed.
std::string HTMLElement::value() const {
    if (kind() == ElementKind::Input) return getAttribute("value").value_or("");
    if (kind() == ElementKind::TextArea) return textContent();
    return {};
}

}  // namespace velto
