/*
 * Lets page scripts walk and change the Gumbo tree of a parsed page through script objects, and
 * gives canvas elements their size, their rendering context and their tie to the screen. A script
 * call lands in a callback that finds the native object behind its receiver and passes the work
 * on; tree changes then go to the owning DomParser. Text from write() may still be waiting there,
 * so the tree operations on Node flush it first, and because that can run scripts, they look at
 * their owner and nodes again afterwards. Canvases share two pieces of state: the one flagged as
 * main and the set of those holding a context. A wrapper can outlive its document; unlink() clears
 * its pointers, and methods then return empty results or do nothing.
 */
#include "runtime/web/dom/dom_node.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/dom/dom_parser.h"
#include "runtime/web/dom/gumbo_driver.h"
#include "runtime/web/image/image_codec.h"

namespace velto {

namespace {

// ---- shared state of the canvas element ----

// The canvas that last got the main flag here; it loses the flag when another replaces it.
HTMLCanvasElement* gFlaggedMain = nullptr;
// Canvases that hold a context (main thread only).
std::unordered_set<HTMLCanvasElement*>& canvasesWithContext() {
    // Built on first use, so it does not depend on the order in which globals of different source
    // files are initialised.
    static std::unordered_set<HTMLCanvasElement*> set;
    return set;
}

// A transparent canvas snapshot bigger than this is refused rather than allocated.
constexpr uint64_t kMaxSnapshotBytes = 256ull << 20;

// What a rendering context holds outside the script heap, as the engine is told of it: its
// pixels (the texture, and the driver's copy of it) and, for every context, the renderer with
// its compiled programs (about 1 MiB on Mesa). A page that makes and drops canvases every frame
// then has them collected within a few frames' worth of that memory.
constexpr uint64_t kContextBytes = 1ull << 20;
// Eight bytes a pixel: four for the texture and four for the driver's copy. The initial 300 x 150
// canvas counts as 360000 bytes. A zero side counts as 1, and widening to 64 bits before
// multiplying keeps large sizes from overflowing.
uint64_t canvasPixelBytes(int32_t width, int32_t height) {
    return uint64_t(uint32_t(std::max(width, 1))) * uint64_t(uint32_t(std::max(height, 1))) * 8u;
}

// Changes A to Z only and ignores the locale, so the bytes of non-ASCII UTF-8 characters pass
// through untouched.
std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Gumbo keeps the children in a different union member for a document than for an element or
// template, so the type has to be checked before v is read. Text, comments and a null node have no
// child vector and give null.
const GumboVector* elementChildren(const GumboNode* n) {
    if (!n) return nullptr;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    return nullptr;
}

// Templates are not counted as elements here: elementChildren() can list their children, but the
// attribute functions and innerText() treat them as having nothing.
bool isElementNode(const GumboNode* n) { return n && n->type == GUMBO_NODE_ELEMENT; }

// A size attribute as browsers read it: leading white space, an optional '+', then digits up to
// the first other character ("640px" is 640). Nothing for no digits, a sign '-', or a value
// beyond int32.
std::optional<int32_t> sizeAttribute(const GumboNode* n, const char* name) {
    if (!isElementNode(n)) return std::nullopt;
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    if (!a || !a->value) return std::nullopt;
    const char* p = a->value;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\f' || *p == '\r') ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return std::nullopt;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so the 64-bit value stays far from overflow however long the
        // number is. 2147483647 is accepted; 2147483648 gives nothing, and the canvas then keeps
        // its default for that side.
        if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- Node ----

Node::Node(DomParser* owner, GumboNode* node, DomNodeKind kind) : owner_(owner), node_(node), kind_(kind) {}

// The Gumbo node keeps a pointer back to its wrapper as user data. It is cleared here so that the
// tree, which lives on, does not lead to a deleted object. After unlink() both pointers are null
// and neither step runs.
Node::~Node() {
    if (owner_) owner_->forgetScriptObject(this);
    if (node_) velto_gumbo_set_node_user_data(node_, nullptr);
}

// Cuts the wrapper off from its document while a script may still hold it. With node_ null the
// destructor no longer writes into the tree, and the other methods see an element without a place.
// The parser is told first, while owner_ is still known.
void Node::unlink() {
    if (owner_) owner_->forgetScriptObject(this);
    owner_ = nullptr;
    node_ = nullptr;
}

// The parser that owns the tree decides what becomes of the wrapper. One without a parser, such as
// a canvas made by createCanvasRow(), has nobody to tell.
void Node::onScriptObjectGone(bool collected) {
    if (owner_) owner_->scriptObjectGone(this, collected);
}

void Node::appendChild(Node* child) { insertBefore(child, nullptr); }

// A null reference, or one that is not a child of this node, leaves index at -1, the same request
// that appendChild() makes. Null nodes, unlinked nodes and nodes of another parser are ignored
// without an error.
void Node::insertBefore(Node* child, Node* reference) {
    if (!child || !owner_ || !node_ || !child->node_ || child->owner_ != owner_) return;
    // Pending text goes into the tree before any index is read, since it can add nodes and shift
    // the places of existing ones.
    owner_->flushWrites();
    // Written text may have held scripts that changed the tree (or lost its nodes).
    if (!owner_ || !node_ || !child->node_) return;
    int index = -1;
    GumboNode* ref = reference ? reference->node_ : nullptr;
    if (ref && ref->parent == node_) {
        // With children A, B, C, inserting A before C starts from index 2. A stands earlier in the
        // same parent, so the index becomes 1; once A has left, B and C remain and A lands between
        // them. Moving C before A needs no correction and uses index 0.
        index = static_cast<int>(ref->index_within_parent);
        // The child leaves its place first; a place before the reference shifts it.
        if (child->node_->parent == node_ && child->node_->index_within_parent < ref->index_within_parent) --index;
    }
    // The hook of the child runs only after a successful insertion, when the tree already shows
    // the new place. It can call into script, so nothing of this node is touched after it.
    if (!owner_->insertNode(node_, child->node_, index)) return;
    child->onAddToDocument();
}

// Applies the same checks as insertBefore(), but no hook of the child runs on removal.
void Node::removeChild(Node* child) {
    if (!child || !owner_ || !node_ || !child->node_ || child->owner_ != owner_) return;
    owner_->flushWrites();
    if (!owner_ || !child->node_) return;
    owner_->detachNode(child->node_);
}

bool Node::contains(const Node* other) const {
    return other && node_ && other->node_ && other->node_->parent == node_;
}

std::vector<Node*> Node::childNodes() {
    std::vector<Node*> out;
    if (!owner_ || !node_) return out;
    owner_->flushWrites();
    // Fetched after the flush, because written text may change the vector or unlink this node. In
    // the latter case node_ is null, elementChildren() returns null and the list stays empty.
    const GumboVector* children = elementChildren(node_);
    if (!owner_ || !children) return out;
    for (unsigned i = 0; i < children->length; ++i) {
        // Children for which the parser makes no wrapper are left out, so a position in this list
        // can differ from the index in the Gumbo vector.
        if (Node* n = owner_->createNode(static_cast<GumboNode*>(children->data[i]))) out.push_back(n);
    }
    return out;
}

// The parent is read after the flush, which may have moved this node or unlinked it.
Node* Node::parentNode() {
    if (!owner_ || !node_) return nullptr;
    owner_->flushWrites();
    return owner_ && node_ ? owner_->createNode(node_->parent) : nullptr;
}

// Returns the first direct text child and does not collect text from deeper elements: for the text
// "a", a nested element holding "b", then the text "c", the result is "a". Gumbo gives text made
// only of white space its own node type, so such runs are passed over.
std::optional<std::string> Node::innerText() const {
    if (!isElementNode(node_)) return std::nullopt;
    const GumboVector& children = node_->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        auto* child = static_cast<GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT) return std::string(child->v.text.text);
    }
    return std::nullopt;
}

// Reads the attribute named "content", as meta elements carry it; it has nothing to do with child
// nodes. A missing attribute gives no value, while an empty one gives an empty string.
std::optional<std::string> Node::content() const {
    if (!isElementNode(node_)) return std::nullopt;
    GumboAttribute* a = gumbo_get_attribute(&node_->v.element.attributes, "content");
    if (!a) return std::nullopt;
    return std::string(a->value);
}

std::optional<std::string> Node::nodeValue() const {
    if (!node_ || node_->type != GUMBO_NODE_TEXT) return std::nullopt;
    return std::string(node_->v.text.text);
}

// ---- HTMLElement ----

std::optional<std::string> HTMLElement::getAttribute(const std::string& name) const {
    GumboNode* n = node();
    if (!isElementNode(n)) return std::nullopt;
    GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name.c_str());
    if (!a) return std::nullopt;
    return std::string(a->value);
}

void HTMLElement::setAttribute(const std::string& name, const std::string& value) {
    GumboNode* n = node();
    VeltoGumbo* g = owner() ? owner()->gumbo() : nullptr;
    if (!isElementNode(n) || !g) return;
    // Library strings end at the first NUL; so do the names and values stored here.
    const std::string lowered = lowerAscii(std::string(name.c_str()));
    // Gumbo's lookup ignores case, so an attribute is found however the caller spells it. An
    // existing one gets its value replaced in place, which keeps names unique and their order
    // unchanged.
    if (GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, lowered.c_str())) {
        velto_gumbo_set_attribute_value(g, a, value.c_str());
    } else {
        velto_gumbo_add_attribute(g, n, lowered.c_str(), value.c_str());
    }
}

void HTMLElement::removeAttribute(const std::string& name) {
    GumboNode* n = node();
    VeltoGumbo* g = owner() ? owner()->gumbo() : nullptr;
    if (!isElementNode(n) || !g) return;
    const std::string lowered = lowerAscii(std::string(name.c_str()));
    if (GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, lowered.c_str())) {
        velto_gumbo_remove_attribute(g, n, a);
    }
}

// Copies names and values in the order of the Gumbo vector, so the result stays valid when
// attributes are changed or removed later.
std::vector<std::pair<std::string, std::string>> HTMLElement::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    GumboNode* n = node();
    if (!isElementNode(n)) return out;
    const GumboVector& attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<GumboAttribute*>(attrs.data[i]);
        out.emplace_back(a->name, a->value);
    }
    return out;
}

// ---- HTMLScriptElement ----

void HTMLScriptElement::onAddToDocument() {
    ScriptValue ignored = BoundObject::callMethod(this, ScriptValueType::Any, "onAddToDocument", 0, nullptr);
}

// ---- HTMLCanvasElement ----

HTMLCanvasElement::HTMLCanvasElement(DomParser* owner, GumboInternalNode* node, CanvasHost* host)
    : HTMLElement(owner, node, DomNodeKind::Canvas), host_(host) {
    // The page sized it in markup: that is the size it asked for, as if its script had set it.
    if (const auto width = sizeAttribute(this->node(), "width")) width_ = *width, widthSet_ = true;
    if (const auto height = sizeAttribute(this->node(), "height")) height_ = *height, heightSet_ = true;
}

// gFlaggedMain is a plain pointer that keeps nothing alive, so a dying main canvas must clear it;
// otherwise the next offerAsMainCanvas() would write isMain_ into freed memory.
HTMLCanvasElement::~HTMLCanvasElement() {
    if (gFlaggedMain == this) gFlaggedMain = nullptr;
    // The canvas owns its context: it goes with the canvas unless a script still holds it.
    releaseContext();
}

// The host decides and this function carries out the result. It returns whether the runtime
// context had no main canvas before, which is not the same as whether this canvas became main. A
// canvas without a host is never offered.
bool HTMLCanvasElement::offerAsMainCanvas(HTMLCanvasElement* canvas, bool replace) {
    if (!canvas || !canvas->host_) return false;
    const MainCanvasOffer offer = canvas->host_->offerMainCanvas(canvas, replace);
    if (offer.becameMain) {
        // At most one canvas carries the flag. The previous one loses it first, so its later size
        // changes no longer reach the screen.
        if (gFlaggedMain && gFlaggedMain != canvas) gFlaggedMain->isMain_ = false;
        gFlaggedMain = canvas;
        canvas->isMain_ = true;
        // The screen maps the main canvas's pixels onto the view: a size the script set before
        // the canvas became main must reach it too, or the screen never learns it. (The
        // initial 300 x 150 is not sent: the screen takes its style size from the first size
        // it is told, which should be the game's.)
        if (canvas->widthSet_) ScreenAdapter::setCanvasWidth(canvas->width_);
        if (canvas->heightSet_) ScreenAdapter::setCanvasHeight(canvas->height_);
        // Covers a canvas that got its context before it became main. In the other order,
        // getContext() makes this call itself.
        if (canvas->context_) canvas->showAtOwnSize();
    }
    return offer.hadNone;
}

// The script hook runs before the offer, so whatever it sets on the element is in place when the
// host decides. added_ then keeps getContext() from running all this a second time.
void HTMLCanvasElement::onAddToDocument() {
    ScriptValue ignored = BoundObject::callMethod(this, ScriptValueType::Any, "onAddToDocument", 0, nullptr);
    offerAsMainCanvas(this);
    added_ = true;
}

// The base part runs first, so owner and node are already gone when the context is let go. The
// destructor calls releaseContext() again later, which then finds nothing to do.
void HTMLCanvasElement::unlink() {
    Node::unlink();
    // The context holds this canvas; the document going is where that pair is let go.
    releaseContext();
}

// May be called any number of times: without a context the erase and the exchange change nothing.
void HTMLCanvasElement::releaseContext() {
    canvasesWithContext().erase(this);
    // context_ is emptied before the context is called, so anything that comes back to this canvas
    // meanwhile finds no context and cannot drop the same reference twice.
    if (RenderingContext* c = std::exchange(context_, nullptr)) {
        // A context that a script still holds lives on without its canvas.
        c->forgetCanvas();
        c->dropRef();
    }
}

// Works on a copy because releaseContext() erases from the set, which would invalidate an iterator
// running over it.
void HTMLCanvasElement::releaseAllContexts() {
    const std::vector<HTMLCanvasElement*> canvases(canvasesWithContext().begin(), canvasesWithContext().end());
    for (HTMLCanvasElement* canvas : canvases) canvas->releaseContext();
}

// Only forgets the pointer and drops no reference, unlike releaseContext(). A context that is not
// the current one is ignored, so a late call from an old context cannot take away its successor.
void HTMLCanvasElement::clearRenderingContext(RenderingContext* context) {
    if (context_ != context) return;
    context_ = nullptr;
    canvasesWithContext().erase(this);
}

// Returns the context with a reference that the caller must release, or null. The first successful
// call fixes the kind for as long as the canvas holds that context: asking for the same kind again
// returns the same object and leaves attributes unused, while another kind gives null.
RenderingContext* HTMLCanvasElement::getContext(uint32_t kind, uint32_t attributes) {
    // A canvas of the page's markup was in the document before any script reached it: it is
    // added now, as an appended one is (its script hook ties its style to the screen), before
    // the context is made.
    if (!added_ && owner() && node() && owner()->contains(node())) onAddToDocument();
    if (context_) {
        if (context_->kind() != kind) return nullptr;
        BoundObject::retain(context_);
        return context_;
    }
    // Only kinds 0 and 1 are passed on to the host. A canvas without a host can have no context at
    // all.
    if (kind >= 2 || !host_) return nullptr;
    // Before the context is made: a WebGL context on the screen maps its viewport at once.
    if (isMain_) showAtOwnSize();
    RenderingContext* made = host_->makeRenderingContext(kind, this, attributes);
    if (!made) return nullptr;
    // The creation reference is the canvas's own; the caller gets another.
    context_ = made;
    canvasesWithContext().insert(this);
    // Reported against the canvas, whose collection lets the context go. At 300 x 150 this is
    // 1048576 + 360000 = 1408576 bytes.
    BoundObject::reportNativeMemory(this, size_t(kContextBytes + canvasPixelBytes(width_, height_)));
    BoundObject::retain(made);
    return made;
}

void HTMLCanvasElement::showAtOwnSize() {
    // A main canvas that the page never sized is shown at its own size, as a browser shows an
    // unstyled canvas; without it the screen's style size stays 0 and so does the scale of
    // everything drawn. (A size the page gives later still takes over.)
    ScreenAdapter::adoptCanvasSize(width_, height_);
}

// Negative and unchanged values are ignored, so assigning the current width does not resize the
// context. For the main canvas the screen learns the new width before the context is resized.
void HTMLCanvasElement::setWidth(int32_t value) {
    if (value < 0 || value == width_) return;
    // Has to come before width_ changes: the host hands over drawing that still belongs to the old
    // size.
    if (context_ && host_) host_->beforeCanvasResize(this);
    width_ = value;
    widthSet_ = true;
    if (isMain_) ScreenAdapter::setCanvasWidth(value);
    if (context_) {
        // Each setter resizes at once with both sides. Going from 300 x 150 to 640 x 480 by width
        // and then height passes through 640 x 150.
        context_->resize(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
        BoundObject::reportNativeMemory(this, size_t(canvasPixelBytes(width_, height_)));
    }
}

// Mirrors setWidth(), in the same order: pending drawing, stored size, screen, context, memory
// report.
void HTMLCanvasElement::setHeight(int32_t value) {
    if (value < 0 || value == height_) return;
    if (context_ && host_) host_->beforeCanvasResize(this);
    height_ = value;
    heightSet_ = true;
    if (isMain_) ScreenAdapter::setCanvasHeight(value);
    if (context_) {
        context_->resize(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
        BoundObject::reportNativeMemory(this, size_t(canvasPixelBytes(width_, height_)));
    }
}

// With a context the picture comes from its pixels. Without one nothing can have been drawn, so a
// fully transparent PNG of the canvas size is made.
std::string HTMLCanvasElement::toDataUrl() {
    if (context_) return context_->snapshotToImage();
    // Multiplied in 64 bits, since the product can exceed 32. The limit is 268435456 bytes: 8192 x
    // 8192 x 4 is exactly that and still allowed, while one more column is refused with the empty
    // data URL.
    const uint64_t bytes = uint64_t(uint32_t(width_)) * uint64_t(uint32_t(height_)) * 4u;
    if (bytes > kMaxSnapshotBytes) {
        nativeLog(LogWarning, "HTMLCanvasElement: toDataURL of %dx%d refused", width_, height_);
        return "data:,";
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes), 0);
    return encodePngDataUrl(pixels.data(), width_, height_, false, 0, 0);
}

// ---- script classes ----

namespace {


// These two give the callbacks the signatures JavaScriptCore expects. The exception parameter
// stays unnamed, so the callbacks cannot throw through it; they report trouble by returning
// undefined or null.
#define VELTO_DOM_FN(name) \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[], \
                    JSValueRef*)
#define VELTO_DOM_GET(name) JSValueRef name(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*)

// Declared ahead because the callbacks use the classes, while the class definitions further down
// need the tables of those callbacks.
extern BoundClass gNodeClass;
extern BoundClass gElementClass;
extern BoundClass gCanvasClass;
extern BoundClass gDomParserClass;

// Keeps three answers apart for scripts: null for a missing value, an empty string for a value
// that is present but empty, and undefined, returned by the callers, for a receiver without a
// native object.
JSValueRef optionalString(JSContextRef ctx, const std::optional<std::string>& s) {
    return s ? makeJsStringFromStd(ctx, *s) : JsUtil::makeNull(ctx);
}

// Each pointer is converted on its own, because an array of Node pointers cannot be passed as an
// array of BoundObject pointers. An empty list gives an empty array.
JSValueRef nodeArray(JSContextRef ctx, const std::vector<Node*>& nodes) {
    std::vector<BoundObject*> natives(nodes.begin(), nodes.end());
    return makeNativeArray(ctx, natives.size(), natives.data());
}

// ---- Node ----

VELTO_DOM_FN(nodeAppendChild) {
    Node* self = gNodeClass.thisNative<Node>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    self->appendChild(domNodeOf(ctx, ScriptArgs(ctx, argc, argv).object(0)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(nodeInsertBefore) {
    Node* self = gNodeClass.thisNative<Node>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    const ScriptArgs args(ctx, argc, argv);
    self->insertBefore(domNodeOf(ctx, args.object(0)), domNodeOf(ctx, args.object(1)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(nodeRemoveChild) {
    Node* self = gNodeClass.thisNative<Node>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    self->removeChild(domNodeOf(ctx, ScriptArgs(ctx, argc, argv).object(0)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(nodeContains) {
    Node* self = gNodeClass.thisNative<Node>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    return JsUtil::makeBool(ctx, self->contains(domNodeOf(ctx, ScriptArgs(ctx, argc, argv).object(0))));
}

VELTO_DOM_GET(nodeChildNodes) {
    Node* self = gNodeClass.thisNative<Node>(ctx, object);
    if (!self) return JsUtil::makeUndefined(ctx);
    return nodeArray(ctx, self->childNodes());
}

VELTO_DOM_GET(nodeInnerText) {
    Node* self = gNodeClass.thisNative<Node>(ctx, object);
    if (!self) return JsUtil::makeUndefined(ctx);
    // Flushed here because Node::innerText() is const and reads the tree as it stands. Text
    // written just before is then part of the answer.
    if (self->owner()) self->owner()->flushWrites();
    return optionalString(ctx, self->innerText());
}

VELTO_DOM_GET(nodeContent) {
    Node* self = gNodeClass.thisNative<Node>(ctx, object);
    return self ? optionalString(ctx, self->content()) : JsUtil::makeUndefined(ctx);
}

VELTO_DOM_GET(nodeNodeValue) {
    Node* self = gNodeClass.thisNative<Node>(ctx, object);
    return self ? optionalString(ctx, self->nodeValue()) : JsUtil::makeUndefined(ctx);
}

// A node without a parent wrapper gives undefined here, not null.
VELTO_DOM_GET(nodeParentNode) {
    Node* self = gNodeClass.thisNative<Node>(ctx, object);
    Node* parent = self ? self->parentNode() : nullptr;
    return parent ? BoundObject::getJsObject(ctx, parent) : JsUtil::makeUndefined(ctx);
}

// JavaScriptCore reads these tables up to the row with a null name, so that row must stay last.
const JSStaticFunction kNodeFunctions[] = {
    {"appendChild", nodeAppendChild, kJSPropertyAttributeDontDelete},
    {"insertBefore", nodeInsertBefore, kJSPropertyAttributeDontDelete},
    {"removeChild", nodeRemoveChild, kJSPropertyAttributeDontDelete},
    {"contains", nodeContains, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, 0},
};

constexpr unsigned kReadOnly = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

const JSStaticValue kNodeValues[] = {
    {"childNodes", nodeChildNodes, nullptr, kReadOnly},
    {"innerText", nodeInnerText, nullptr, kReadOnly},
    {"content", nodeContent, nullptr, kReadOnly},
    {"nodeValue", nodeNodeValue, nullptr, kReadOnly},
    {"parentNode", nodeParentNode, nullptr, kReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

// ---- HTMLElement ----

VELTO_DOM_FN(elementGetAttribute) {
    auto* self = gElementClass.thisNative<HTMLElement>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    return optionalString(ctx, self->getAttribute(ScriptArgs(ctx, argc, argv).string(0)));
}

VELTO_DOM_FN(elementSetAttribute) {
    auto* self = gElementClass.thisNative<HTMLElement>(ctx, thisObject);
    const ScriptArgs args(ctx, argc, argv);
    if (self) self->setAttribute(args.string(0), args.string(1));
    return JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(elementRemoveAttribute) {
    auto* self = gElementClass.thisNative<HTMLElement>(ctx, thisObject);
    if (self) self->removeAttribute(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

// No layout is computed: an element with a node is taken to fill the whole window, and one without
// a node gets a rectangle of zeros. In a window of 800 x 600, right and width are 800, bottom and
// height 600, and the other four members 0.
VELTO_DOM_FN(elementGetBoundingClientRect) {
    auto* self = gElementClass.thisNative<HTMLElement>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    const bool placed = self->node() != nullptr;
    const double right = placed ? ScreenAdapter::getWindowInnerWidth() : 0;
    const double bottom = placed ? ScreenAdapter::getWindowInnerHeight() : 0;
    const double left = 0, top = 0;
    JsHandle rect = JsHandle::makeObject(ctx);
    const std::pair<int, double> members[] = {
        {InternedNames::kX, left},           {InternedNames::kY, top},
        {InternedNames::kWidth, right - left}, {InternedNames::kHeight, bottom - top},
        {InternedNames::kLeft, left},        {InternedNames::kTop, top},
        {InternedNames::kRight, right},      {InternedNames::kBottom, bottom},
    };
    for (const auto& [name, value] : members) rect.setProperty(InternedNames::get(name), JsUtil::makeNumber(ctx, value));
    return rect.value;
}

// Builds new plain objects on each read, so changing them or the array does not change the
// element.
VELTO_DOM_GET(elementAttributes) {
    auto* self = gElementClass.thisNative<HTMLElement>(ctx, object);
    if (!self) return JsUtil::makeUndefined(ctx);
    const auto attrs = self->attributes();
    std::vector<JSValueRef> items;
    items.reserve(attrs.size());
    for (const auto& [name, value] : attrs) {
        JsHandle item = JsHandle::makeObject(ctx);
        item.setProperty("nodeName", makeJsStringFromStd(ctx, name));
        item.setProperty("nodeValue", makeJsStringFromStd(ctx, value));
        items.push_back(item.value);
    }
    return JsHandle::makeArray(ctx, items.size(), items.data()).value;
}

const JSStaticFunction kElementFunctions[] = {
    {"getAttribute", elementGetAttribute, kJSPropertyAttributeDontDelete},
    {"setAttribute", elementSetAttribute, kJSPropertyAttributeDontDelete},
    {"removeAttribute", elementRemoveAttribute, kJSPropertyAttributeDontDelete},
    {"getBoundingClientRect", elementGetBoundingClientRect, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, 0},
};

const JSStaticValue kElementValues[] = {
    {"attributes", elementAttributes, nullptr, kReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

// ---- HTMLCanvasElement ----

VELTO_DOM_FN(canvasToDataURL) {
    auto* self = gCanvasClass.thisNative<HTMLCanvasElement>(ctx, thisObject);
    (void) argc;
    (void) argv;
    if (!self) return JsUtil::makeUndefined(ctx);
    return makeJsStringFromStd(ctx, self->toDataUrl());
}

VELTO_DOM_GET(canvasWidth) {
    auto* self = gCanvasClass.thisNative<HTMLCanvasElement>(ctx, object);
    return self ? JsUtil::makeNumber(ctx, self->width()) : JsUtil::makeUndefined(ctx);
}

VELTO_DOM_GET(canvasHeight) {
    auto* self = gCanvasClass.thisNative<HTMLCanvasElement>(ctx, object);
    return self ? JsUtil::makeNumber(ctx, self->height()) : JsUtil::makeUndefined(ctx);
}

// Returning true tells JavaScriptCore that the assignment has been dealt with, even when the value
// was ignored, so it does not look further for a place to store it.
bool setCanvasWidth(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    auto* self = gCanvasClass.thisNative<HTMLCanvasElement>(ctx, object);
    if (self) self->setWidth(JsUtil::toInteger(ctx, value));
    return true;
}

bool setCanvasHeight(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    auto* self = gCanvasClass.thisNative<HTMLCanvasElement>(ctx, object);
    if (self) self->setHeight(JsUtil::toInteger(ctx, value));
    return true;
}

const JSStaticFunction kCanvasFunctions[] = {
    {"toDataURL", canvasToDataURL, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, 0},
};

const JSStaticValue kCanvasValues[] = {
    {"width", canvasWidth, setCanvasWidth, kJSPropertyAttributeDontDelete},
    {"height", canvasHeight, setCanvasHeight, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, nullptr, 0},
};

// ---- DomParser ----

DomParser* parserOf(JSContextRef ctx, JSObjectRef thisObject) {
    return gDomParserClass.thisNative<DomParser>(ctx, thisObject);
}

// Wraps what the parser found, keeping its order and leaving out nodes for which it makes no
// wrapper.
JSValueRef nodesOf(JSContextRef ctx, DomParser* parser, const std::vector<GumboNode*>& found) {
    std::vector<Node*> natives;
    natives.reserve(found.size());
    for (GumboNode* n : found) {
        if (Node* native = parser->createNode(n)) natives.push_back(native);
    }
    return nodeArray(ctx, natives);
}

// A search without a result ends as undefined, not null.
JSValueRef firstOf(JSContextRef ctx, DomParser* parser, GumboNode* found) {
    Node* native = parser->createNode(found);
    return native ? BoundObject::getJsObject(ctx, native) : JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(parserGetElementsByTagName) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    return nodesOf(ctx, p, p->elementsByTagName(ScriptArgs(ctx, argc, argv).string(0)));
}

VELTO_DOM_FN(parserGetElementsByName) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    return nodesOf(ctx, p, p->elementsByAttribute("name", ScriptArgs(ctx, argc, argv).string(0)));
}

VELTO_DOM_FN(parserGetElementsByClassName) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    return nodesOf(ctx, p, p->elementsByAttribute("class", ScriptArgs(ctx, argc, argv).string(0)));
}

// Only a selector starting with a dot is handled: ".big" becomes a search for "big" in the class
// attribute, and everything after the dot counts as the name. Anything else is logged and gives an
// empty array, so a script can still loop over the result.
VELTO_DOM_FN(parserQuerySelectorAll) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    const std::string selector = ScriptArgs(ctx, argc, argv).string(0);
    if (!selector.empty() && selector[0] == '.') return nodesOf(ctx, p, p->elementsByAttribute("class", selector.substr(1)));
    nativeLog(LogError, "DomParser::querySelectorAll: selectors [%s] not support", selector.c_str());
    return nodeArray(ctx, {});
}

VELTO_DOM_FN(parserGetElementById) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    return firstOf(ctx, p, p->elementById(ScriptArgs(ctx, argc, argv).string(0)));
}

VELTO_DOM_FN(parserWrite) {
    if (DomParser* p = parserOf(ctx, thisObject)) p->write(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

VELTO_DOM_FN(parserCreateElement) {
    DomParser* p = parserOf(ctx, thisObject);
    if (!p) return JsUtil::makeUndefined(ctx);
    Node* made = p->createElement(ScriptArgs(ctx, argc, argv).string(0));
    return made ? BoundObject::getJsObject(ctx, made) : JsUtil::makeNull(ctx);
}

const JSStaticFunction kDomParserFunctions[] = {
    {"getElementsByTagName", parserGetElementsByTagName, kJSPropertyAttributeDontDelete},
    {"getElementsByName", parserGetElementsByName, kJSPropertyAttributeDontDelete},
    {"getElementsByClassName", parserGetElementsByClassName, kJSPropertyAttributeDontDelete},
    {"querySelectorAll", parserQuerySelectorAll, kJSPropertyAttributeDontDelete},
    {"querySelector", parserGetElementById, kJSPropertyAttributeDontDelete},
    {"getElementById", parserGetElementById, kJSPropertyAttributeDontDelete},
    {"write", parserWrite, kJSPropertyAttributeDontDelete},
    {"createElement", parserCreateElement, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, 0},
};

const JSStaticFunction kNoFunctions[] = {{nullptr, nullptr, 0}};
const JSStaticValue kNoValues[] = {{nullptr, nullptr, nullptr, 0}};

// Each row names the script class, its parent, its values and its functions. Classes with the
// empty tables add nothing of their own and exist so that scripts see the right type with the
// members of the parent.
BoundClass gNodeClass{{"Node", nullptr, kNodeValues, kNodeFunctions, nullptr}};
BoundClass gTextClass{{"Text", &gNodeClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gElementClass{{"HTMLElement", &gNodeClass, kElementValues, kElementFunctions, nullptr}};
BoundClass gAnchorClass{{"HTMLAnchorElement", &gElementClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gCanvasClass{{"HTMLCanvasElement", &gElementClass, kCanvasValues, kCanvasFunctions, nullptr}};
BoundClass gVideoClass{{"HTMLVideoElement", &gElementClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gInputClass{{"HTMLInputElement", &gElementClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gTextAreaClass{{"HTMLTextAreaElement", &gElementClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gScriptClass{{"HTMLScriptElement", &gElementClass, kNoValues, kNoFunctions, nullptr}};
BoundClass gDomParserClass{{"DomParser", nullptr, kNoValues, kDomParserFunctions, nullptr}};

// There is no default label, so a compiler can warn when a new kind lacks a case. Plain elements
// leave the switch and get the general element class.
BoundClass& classOf(DomNodeKind kind) {
    switch (kind) {
    case DomNodeKind::Text: return gTextClass;
    case DomNodeKind::Anchor: return gAnchorClass;
    case DomNodeKind::Video: return gVideoClass;
    case DomNodeKind::Input: return gInputClass;
    case DomNodeKind::TextArea: return gTextAreaClass;
    case DomNodeKind::Script: return gScriptClass;
    case DomNodeKind::Canvas: return gCanvasClass;
    case DomNodeKind::Element: break;
    }
    return gElementClass;
}

#undef VELTO_DOM_FN
#undef VELTO_DOM_GET

}  // namespace

// The parser hears of the script object only when the wrapper has a place in its tree. A canvas
// from createCanvasRow() has neither owner nor node and is skipped.
void Node::createJsObject(JSContextRef ctx) {
    BoundObject::wrapNew(ctx, classOf(kind_).get(), this);
    if (owner_ && node_) owner_->scriptObjectMade(this);
}

void DomParser::createJsObject(JSContextRef ctx) { BoundObject::wrapNew(ctx, gDomParserClass.get(), this); }

// Parents stand before the classes derived from them; keep that order when adding one. DomParser
// is not in the list because it is registered separately below.
void registerDomClasses(JSContextRef ctx, JSObjectRef target) {
    BoundClass* const order[] = {&gNodeClass,   &gTextClass,  &gElementClass, &gAnchorClass,  &gCanvasClass,
                                 &gVideoClass, &gInputClass, &gTextAreaClass, &gScriptClass};
    for (BoundClass* cls : order) cls->declare(ctx, target);
}

void registerDomParserClass(JSContextRef ctx, JSObjectRef target) { gDomParserClass.declare(ctx, target); }

Node* domNodeOf(JSContextRef ctx, JSValueRef value) { return gNodeClass.thisNative<Node>(ctx, value); }

HTMLCanvasElement* canvasOf(JSContextRef ctx, JSValueRef value) {
    return gCanvasClass.thisNative<HTMLCanvasElement>(ctx, value);
}

// Gives undefined and reports the exception if the engine cannot make the array. For a count of 0
// it passes a null pointer and gets an empty array.
JSValueRef makeNativeArray(JSContextRef ctx, size_t count, BoundObject* const* natives) {
    std::vector<JSValueRef> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = BoundObject::getJsObject(ctx, natives[i]);
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, count, count ? values.data() : nullptr, &exception);
    if (!array) {
        std::printf("Failed to make array.\n");
        JsUtil::reportException(ctx, exception);
        return JsUtil::makeUndefined(ctx);
    }
    return array;
}

// Makes a canvas outside any document, with neither parser nor node. A true first argument makes
// it ask to replace the present main canvas; otherwise it is not offered at all.
JSValueRef createCanvasRow(JSContextRef ctx, size_t argc, const JSValueRef argv[], CanvasHost* host) {
    const bool isMain = ScriptArgs(ctx, argc, argv).boolean(0);
    auto* canvas = new HTMLCanvasElement(nullptr, nullptr, host);
    if (isMain) {
        HTMLCanvasElement::offerAsMainCanvas(canvas, true);
        // Counts as added although the script hook onAddToDocument has not run for it.
        canvas->setAdded(true);
    }
    JSValueRef object = BoundObject::getJsObject(ctx, canvas);
    // The creation reference goes only after the script object exists; dropped earlier, it could
    // take the canvas with it.
    canvas->dropRef();
    return object;
}

// Takes the canvas, the kind and the attribute bits as arguments and ignores the receiver.
// Whatever stands in the way, be it a wrong object, a kind that cannot be had or a different kind
// already in use, the script gets null.
JSValueRef getContextRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                         JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    HTMLCanvasElement* canvas = canvasOf(ctx, args.object(0));
    if (!canvas) return JsUtil::makeNull(ctx);
    const int32_t kind = args.int32(1);
    const uint32_t attributes = args.uint32(2);
    // Refused before the cast to unsigned, which would turn -1 into 4294967295.
    if (kind < 0) return JsUtil::makeNull(ctx);
    RenderingContext* made = canvas->getContext(static_cast<uint32_t>(kind), attributes);
    if (!made) return JsUtil::makeNull(ctx);
    JSValueRef object = BoundObject::getJsObject(ctx, made);
    // Gives back the reference that getContext() took for its caller. It must come after
    // getJsObject(), which still needs the context.
    BoundObject::release(made);
    return object;
}

}  // namespace velto

namespace velto {

// Gives the texture with the canvas's 2D drawing, or 0 when there is no context or it is of
// another kind. The kind check is what makes the cast valid, and the flush comes first so that
// drawing still queued is in the texture when it is used.
GLuint HTMLCanvasElement::flush2dForScreen() {
    if (!context_ || context_->kind() != RenderingContext::kCanvas2D) return 0;
    auto* context = static_cast<Canvas2DContext*>(context_);
    context->flush();
    return context->texture();
}

}  // namespace velto
