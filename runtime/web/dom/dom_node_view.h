#pragma once
// Read-only views over the entry page's parse tree (NodeView, TextView, ElementView with its kinds)
// for native code and tests that walk a page without script objects; the script-visible natives
// are dom_node.h. They read the tree that DomParser (dom_parser.h) builds and never own it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct GumboInternalNode;

namespace velto {

enum class DomNodeType { Element = 1, Text = 3, Comment = 8, Document = 9, Other = 0 };

// The element kinds that behave apart; everything else is Generic.
enum class ElementKind { Generic, Canvas, Video, Input, TextArea, Script, Anchor };

class NodeView {
public:
    NodeView() = default;
    explicit NodeView(GumboInternalNode* n) : node_(n) {}

    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    GumboInternalNode* raw() const { return node_; }
    bool operator==(const NodeView& o) const { return node_ == o.node_; }

    DomNodeType nodeType() const;
    // "#text", "#comment", "#document" or the lower-case tag name of an element.
    std::string nodeName() const;
    NodeView parentNode() const;
    std::vector<NodeView> childNodes() const;
    NodeView firstChild() const;
    NodeView nextSibling() const;
    // The text of all descendant text nodes (whitespace and CDATA included), in document order.
    std::string textContent() const;

protected:
    GumboInternalNode* node_ = nullptr;
};

class TextView : public NodeView {
public:
    // Null unless n is a text-like node (text, whitespace, CDATA).
    static TextView from(const NodeView& n);
    std::string data() const;

private:
    using NodeView::NodeView;
};

class ElementView : public NodeView {
public:
    // Null unless n is an element.
    static ElementView from(const NodeView& n);

    std::string tagName() const;  // lower case, as the tree holds it
    ElementKind kind() const;
    std::optional<std::string> getAttribute(const std::string& name) const;
    bool hasAttribute(const std::string& name) const { return getAttribute(name).has_value(); }
    std::string id() const { return getAttribute("id").value_or(""); }
    std::vector<ElementView> children() const;
    // Descendants in document order whose tag matches name (case-insensitive; "*" is any).
    std::vector<ElementView> getElementsByTagName(const std::string& name) const;

    // Kind-specific reads; each answers the neutral value for elements of other kinds.
    // canvas: width/height attributes, defaulting to 300x150 when missing or not a number.
    int canvasWidth() const;
    int canvasHeight() const;
    // script: the src attribute (empty for inline scripts) and the inline text.
    std::string scriptSrc() const;
    std::string scriptText() const;
    // anchor: href; input/text area: the initial value (value attribute / the text).
    std::string href() const;
    std::string value() const;

private:
    using NodeView::NodeView;
};

}  // namespace velto
