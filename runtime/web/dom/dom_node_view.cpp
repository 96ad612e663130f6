/*
 * Walks a Gumbo parse tree through small views that each hold one raw node pointer, and copies
 * what it finds into strings and vectors of further views. The helpers test a node's type before
 * touching the matching union member, and the typed views do that test once, in from(), so their
 * later reads only check for null. A null view answers with empty values, which lets calls be
 * chained without checks. Views stay usable only while the tree keeps the node.
 */
#include "runtime/web/dom/dom_node_view.h"

#include <gumbo.h>

#include <cctype>
#include <cstdlib>

namespace velto {
namespace {

// These three types all keep their characters in v.text. Comment nodes do too, but are left out
// here so that collectText passes over them.
bool textLike(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

bool isElement(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

// Documents and elements hold their children in different union members, so the type decides which
// one may be read. Null means a kind that cannot have children, unlike an empty vector.
const GumboVector* childVector(const GumboNode* n) {
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    if (isElement(n)) return &n->v.element.children;
    return nullptr;
}

std::string lower(std::string s) {
    // The unsigned char cast matters: tolower is undefined for negative values, which bytes of
    // non-ASCII UTF-8 text can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string elementTag(const GumboNode* n) {
    const GumboElement& e = n->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    // Unknown tags keep their original text: strip "<", attributes and ">".
    GumboStringPiece piece = e.original_tag;
    // Narrows the local copy of the piece in place, leaving the tree's own original_tag whole:
    // <My-Tag a="1"> becomes My-Tag, then my-tag.
    gumbo_tag_from_original_text(&piece);
    return lower(std::string(piece.data ? piece.data : "", piece.length));
}

void collectText(const GumboNode* n, std::string& out) {
    if (textLike(n)) {
        out += n->v.text.text;
        return;
    }
    if (const GumboVector* kids = childVector(n)) {
        for (unsigned i = 0; i < kids->length; ++i) collectText(static_cast<GumboNode*>(kids->data[i]), out);
    }
}

// Pre-order walk, which gives document order; n itself is not tested. The comparison is exact, so
// name must already be lower case. Elements that do not match are still descended into.
void collectByTag(const GumboNode* n, const std::string& name, std::vector<ElementView>& out) {
    const GumboVector* kids = childVector(n);
    if (!kids) return;
    for (unsigned i = 0; i < kids->length; ++i) {
        auto* c = static_cast<GumboNode*>(kids->data[i]);
        if (!isElement(c)) continue;
        if (name == "*" || elementTag(c) == name) out.push_back(ElementView::from(NodeView(c)));
        collectByTag(c, name, out);
    }
}

// A dimension attribute as the canvas reads it: a non-negative integer, else the default.
int dimension(const std::optional<std::string>& v, int fallback) {
    // Parsing stops at the first non-digit, so "640px" gives 640 and "12.5" gives 12, while "abc",
    // "-5" and "" give the fallback. An overflowing number is clamped by strtoll to a huge value
    // and then fails the int range check.
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    long long x = std::strtoll(v->c_str(), &end, 10);
    if (end == v->c_str() || x < 0 || x > 0x7fffffff) return fallback;
    return static_cast<int>(x);
}

}  // namespace

DomNodeType NodeView::nodeType() const {
    if (!node_) return DomNodeType::Other;
    if (node_->type == GUMBO_NODE_DOCUMENT) return DomNodeType::Document;
    if (isElement(node_)) return DomNodeType::Element;
    if (node_->type == GUMBO_NODE_COMMENT) return DomNodeType::Comment;
    if (textLike(node_)) return DomNodeType::Text;
    return DomNodeType::Other;
}

std::string NodeView::nodeName() const {
    switch (nodeType()) {
        case DomNodeType::Element: return elementTag(node_);
        case DomNodeType::Text: return "#text";
        case DomNodeType::Comment: return "#comment";
        case DomNodeType::Document: return "#document";
        default: return {};
    }
}

NodeView NodeView::parentNode() const { return NodeView(node_ ? node_->parent : nullptr); }

std::vector<NodeView> NodeView::childNodes() const {
    std::vector<NodeView> out;
    if (!node_) return out;
    if (const GumboVector* kids = childVector(node_)) {
        for (unsigned i = 0; i < kids->length; ++i) out.emplace_back(static_cast<GumboNode*>(kids->data[i]));
    }
    return out;
}

NodeView NodeView::firstChild() const {
    const GumboVector* kids = node_ ? childVector(node_) : nullptr;
    return NodeView(kids && kids->length ? static_cast<GumboNode*>(kids->data[0]) : nullptr);
}

NodeView NodeView::nextSibling() const {
    if (!node_ || !node_->parent) return NodeView();
    const GumboVector* kids = childVector(node_->parent);
    // Relies on index_within_parent matching the node's real position, so code that edits the tree
    // must keep it current. With three children, index 1 gives 2, the last child; index 2 gives 3,
    // which is out of range, and so a null view.
    size_t next = node_->index_within_parent + 1;
    return NodeView(kids && next < kids->length ? static_cast<GumboNode*>(kids->data[next]) : nullptr);
}

std::string NodeView::textContent() const {
    std::string out;
    // A comment asked directly gives its own text, though it adds nothing to the text of an
    // enclosing element.
    if (node_ && node_->type == GUMBO_NODE_COMMENT) return node_->v.text.text;
    if (node_) collectText(node_, out);
    return out;
}

TextView TextView::from(const NodeView& n) { return TextView(n.raw() && textLike(n.raw()) ? n.raw() : nullptr); }

std::string TextView::data() const { return node_ ? node_->v.text.text : ""; }

ElementView ElementView::from(const NodeView& n) { return ElementView(n.raw() && isElement(n.raw()) ? n.raw() : nullptr); }

std::string ElementView::tagName() const { return node_ ? elementTag(node_) : ""; }

ElementKind ElementView::kind() const {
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

std::optional<std::string> ElementView::getAttribute(const std::string& name) const {
    if (!node_) return std::nullopt;
    // The tree stores attribute names in lower case; HTML attribute lookups ignore case.
    GumboAttribute* a = gumbo_get_attribute(&node_->v.element.attributes, lower(name).c_str());
    if (!a) return std::nullopt;
    // An attribute present with an empty value gives an empty string, distinct from the nullopt of
    // a missing one.
    return std::string(a->value);
}

std::vector<ElementView> ElementView::children() const {
    std::vector<ElementView> out;
    for (const NodeView& n : childNodes()) {
        if (ElementView e = from(n)) out.push_back(e);
    }
    return out;
}

std::vector<ElementView> ElementView::getElementsByTagName(const std::string& name) const {
    std::vector<ElementView> out;
    // Lower-cased once here, as collectByTag requires, so "SCRIPT" finds script elements.
    if (node_) collectByTag(node_, lower(name), out);
    return out;
}

int ElementView::canvasWidth() const {
    return kind() == ElementKind::Canvas ? dimension(getAttribute("width"), 300) : 0;
}

int ElementView::canvasHeight() const {
    return kind() == ElementKind::Canvas ? dimension(getAttribute("height"), 150) : 0;
}

std::string ElementView::scriptSrc() const {
    return kind() == ElementKind::Script ? getAttribute("src").value_or("") : "";
}

std::string ElementView::scriptText() const { return kind() == ElementKind::Script ? textContent() : ""; }

std::string ElementView::href() const {
    return kind() == ElementKind::Anchor ? getAttribute("href").value_or("") : "";
}

std::string ElementView::value() const {
    if (kind() == ElementKind::Input) return getAttribute("value").value_or("");
    if (kind() == ElementKind::TextArea) return textContent();
    return {};
}

}  // namespace velto
