#pragma once
// The script-visible DOM: one native per parse-tree node that a script has reached (Node, Text,
// HTMLElement and its anchor, video, input, text-area, script and canvas kinds), made on demand by
// DomParser::createNode, with the tree operations, attributes and read-only values, and their
// script classes (registerDomClasses). The page adapter and the velto_native rows call them; they
// change the tree through DomParser and gumbo_driver.h, and the canvas makes rendering contexts
// through the factory that the player installs.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/service_slots.h"
#include "runtime/render/gl/rendering_context.h"
#include "runtime/web/dom/canvas_host.h"

struct GumboInternalNode;

namespace velto {

class DomParser;
class DomParserState;
struct WrapperGroup;

// Told apart without run-time type information.
enum class DomNodeKind : uint8_t { Text, Element, Anchor, Video, Input, TextArea, Script, Canvas };

class Node : public BoundObject {
public:
    ~Node() override;

    void createJsObject(JSContextRef ctx) override;
    // A node of a document keeps its script object while scripts can reach its tree: the
    // document's for as long as the document lives, another tree's while scripts hold any script
    // object of that tree (DomParser keeps the script objects of one tree together).
    bool keepsScriptObject() const override { return owner_ && node_; }
    // The node went into the document (appendChild, insertBefore).
    virtual void onAddToDocument() {}
    // The document is going, or the library freed the node: node and owner are forgotten (the
    // node's user-data link is the caller's to clear).
    virtual void unlink();

    DomParser* owner() const { return owner_; }
    GumboInternalNode* node() const { return node_; }
    DomNodeKind kind() const { return kind_; }
    bool isElement() const { return kind_ != DomNodeKind::Text; }

    // Tree operations; each does nothing when a native or its node is missing.
    void appendChild(Node* child);
    // A reference that is not a child of this node (or is missing) appends.
    void insertBefore(Node* child, Node* reference);
    void removeChild(Node* child);
    // Direct children only; a node does not contain itself.
    bool contains(const Node* other) const;

    // The natives of the element and text children, in order (one reference each, the
    // document's; callers do not release them).
    std::vector<Node*> childNodes();
    Node* parentNode();
    // The first text child's text; nullopt when there is none (or this is a text node).
    std::optional<std::string> innerText() const;
    // The attribute "content" of an element.
    std::optional<std::string> content() const;
    // The text of a text node; nullopt for elements.
    std::optional<std::string> nodeValue() const;

protected:
    Node(DomParser* owner, GumboInternalNode* node, DomNodeKind kind);
    void onScriptObjectGone(bool collected) override;

private:
    friend class DomParser;
    friend class DomParserState;

    DomParser* owner_ = nullptr;
    GumboInternalNode* node_ = nullptr;
    // The script objects of its tree that this node's is kept with (null: none, or the only one
    // of its tree), and its key there.
    WrapperGroup* group_ = nullptr;
    uint32_t groupKey_ = 0;
    DomNodeKind kind_;
};

class Text final : public Node {
public:
    Text(DomParser* owner, GumboInternalNode* node) : Node(owner, node, DomNodeKind::Text) {}
};

class HTMLElement : public Node {
public:
    HTMLElement(DomParser* owner, GumboInternalNode* node) : HTMLElement(owner, node, DomNodeKind::Element) {}

    // Names are found without regard to case.
    std::optional<std::string> getAttribute(const std::string& name) const;
    // The name is lower-cased (A to Z only); an existing attribute takes the new value.
    void setAttribute(const std::string& name, const std::string& value);
    void removeAttribute(const std::string& name);
    // (name, value) in attribute order.
    std::vector<std::pair<std::string, std::string>> attributes() const;

protected:
    HTMLElement(DomParser* owner, GumboInternalNode* node, DomNodeKind kind) : Node(owner, node, kind) {}
};

class HTMLAnchorElement final : public HTMLElement {
public:
    HTMLAnchorElement(DomParser* owner, GumboInternalNode* node) : HTMLElement(owner, node, DomNodeKind::Anchor) {}
};

class HTMLVideoElement final : public HTMLElement {
public:
    HTMLVideoElement(DomParser* owner, GumboInternalNode* node) : HTMLElement(owner, node, DomNodeKind::Video) {}
};

class HTMLInputElement final : public HTMLElement {
public:
    HTMLInputElement(DomParser* owner, GumboInternalNode* node) : HTMLElement(owner, node, DomNodeKind::Input) {}
};

class HTMLTextAreaElement final : public HTMLElement {
public:
    HTMLTextAreaElement(DomParser* owner, GumboInternalNode* node)
        : HTMLElement(owner, node, DomNodeKind::TextArea) {}
};

class HTMLScriptElement final : public HTMLElement {
public:
    HTMLScriptElement(DomParser* owner, GumboInternalNode* node) : HTMLElement(owner, node, DomNodeKind::Script) {}
    // Its script object's "onAddToDocument" (the page adapter loads or runs the script).
    void onAddToDocument() override;
};

class HTMLCanvasElement final : public HTMLElement, public RenderingContextOwner, public MainCanvasElement {
public:
    // owner and node null: a canvas of velto_native.createCanvas. host (may be null: no
    // rendering contexts, never main) makes its contexts and takes it as the main canvas.
    // A canvas from markup takes its width and height attributes (where they hold a
    // non-negative integer) as its size; the others start at 300 x 150.
    HTMLCanvasElement(DomParser* owner, GumboInternalNode* node, CanvasHost* host);
    ~HTMLCanvasElement() override;

    using MainCanvasOffer = CanvasHost::MainCanvasOffer;
    // Offers canvas to its host; when it became main it gets the flag and a previous main canvas
    // loses it. True when the context had no main canvas before.
    static bool offerAsMainCanvas(HTMLCanvasElement* canvas, bool replace = false);
    // When the document goes (player stop) every canvas, also those of createCanvas, gives its
    // context back, so that no context outlives the player because a script object held it.
    static void releaseAllContexts();

    // Its script object's "onAddToDocument", then the main-canvas offer, then added.
    void onAddToDocument() override;
    void unlink() override;

    // Kinds 0 (2D) and 1 (WebGL): a new counted reference for the caller, or null. The first
    // context made is kept; another kind than the kept one gives null.
    RenderingContext* getContext(uint32_t kind, uint32_t attributes);
    RenderingContext* context() const { return context_; }
    // Negative or unchanged values change nothing; the main canvas tells the screen adapter, a
    // context is resized.
    void setWidth(int32_t value);
    void setHeight(int32_t value);
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The context's snapshot, or a transparent PNG of the canvas size.
    std::string toDataUrl();

    bool isMain() const { return isMain_; }
    void setMain(bool main) { isMain_ = main; }
    bool added() const { return added_; }
    void setAdded(bool added) { added_ = added; }
    void releaseContext();

    // RenderingContextOwner
    void clearRenderingContext(RenderingContext* context) override;
    int32_t canvasWidth() const override { return width_; }
    int32_t canvasHeight() const override { return height_; }
    bool isMainCanvas() const override { return isMain_; }
    void setCanvasWidth(int32_t width) override { setWidth(width); }
    void setCanvasHeight(int32_t height) override { setHeight(height); }

    // MainCanvasElement
    BoundObject* canvasObject() override { return this; }
    bool isAddedToDocument() const override { return added_; }
    void addToDocument() override { onAddToDocument(); }
    RenderingContext* renderingContext() override { return context_; }
    GLuint flush2dForScreen() override;

private:
    // The screen adapter takes this canvas's size where the page told it none.
    void showAtOwnSize();

    bool isMain_ = false;
    bool added_ = false;
    int32_t width_ = 300;
    int32_t height_ = 150;
    // The page set the width or height, in markup or by script (before the canvas became main,
    // the screen had not been told).
    bool widthSet_ = false;
    bool heightSet_ = false;
    RenderingContext* context_ = nullptr;
    CanvasHost* host_ = nullptr;
};

// The DOM classes on target, in their fixed order (each class made once per process).
void registerDomClasses(JSContextRef ctx, JSObjectRef target);
// The class "DomParser" on target.
void registerDomParserClass(JSContextRef ctx, JSObjectRef target);
// The script class's native of a value, or null (no reference taken).
Node* domNodeOf(JSContextRef ctx, JSValueRef value);
HTMLCanvasElement* canvasOf(JSContextRef ctx, JSValueRef value);

// A script array of the natives' script objects; when the engine cannot make it, "Failed to make
// array." and the pending exception are printed and the answer is undefined.
JSValueRef makeNativeArray(JSContextRef ctx, size_t count, BoundObject* const* natives);

// velto_native rows 37 and 38: createCanvas(isMain) for a canvas of host, and getContext(canvas,
// kind, attributes).
JSValueRef createCanvasRow(JSContextRef ctx, size_t argc, const JSValueRef argv[], CanvasHost* host);
JSValueRef getContextRow(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                         const JSValueRef argv[], JSValueRef* exception);

}  // namespace velto
