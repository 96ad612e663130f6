#include "runtime/web/dom/dom_parser.h"

#include <strings.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/dom/gumbo_driver.h"

// JavaScriptCore's hidden properties of objects of a native class: seen by the collector, never
// by scripts (exported by the library; declared in a header the package does not install).
extern "C" {
JS_EXPORT bool JSObjectSetPrivateProperty(JSContextRef ctx, JSObjectRef object, JSStringRef propertyName,
                                          JSValueRef value);
JS_EXPORT bool JSObjectDeletePrivateProperty(JSContextRef ctx, JSObjectRef object, JSStringRef propertyName);
}

namespace velto {

// The script objects of one tree, kept together: each member's script object holds the hub (a
// hidden property) and the hub holds every member's (an indexed slot of its own), so
// that the engine sees them as one cycle that lives while anything reaches any of them. The
// document's hub is held by the parser's script object instead, which lives as long as the page:
// its members need no way back to it. Owned by its members: it goes with the last one.
struct WrapperGroup {
    GumboNode* root = nullptr;
    JSGlobalContextRef context = nullptr;
    JSObjectRef hub = nullptr;
    // The hub is held from outside the group (the document's): members don't hold it. The
    // engine gives each object its own table for hidden properties on the first one set, which
    // costs an insert into the document more than the rest of the insert together.
    bool anchored = false;
    size_t members = 0;
    // Slots of the hub: kept few and dense (the engine sizes an object's indexed storage by its
    // highest index); a slot is taken again once its member left with the hub told.
    uint32_t slotCount = 0;
    std::vector<uint32_t> freeSlots;
    // The member in each slot (null: free, or its member left without the hub told).
    std::vector<Node*> slotMembers;
    // A member's script object was collected: then so were the hub and every other member's,
    // in the same collection; nothing may touch them (the others settle one by one).
    bool collected = false;
};

namespace {

// One input on the stack: the page at the bottom, written texts above it. The text is owned
// here; the tokenizer's pointers into it stay valid while the entry exists.
struct ParseInput {
    std::string text;
    VeltoGumboInput position{};
    bool saved = false;
};

}  // namespace

class DomParserState {
public:
    ~DomParserState();

    void begin(const std::string& documentUrl, std::string page, DomParserHost* host);
    bool continueParse(bool resumeAllowed);
    bool parseLoop(bool resumeAllowed);
    void finish();

    DomParserHost* host = nullptr;
    VeltoGumbo* parser = nullptr;
    bool started = false;
    bool finished = false;
    // Between loadUrl and the continuation: nothing may parse.
    bool pausedAtScript = false;
    std::string heldScriptUrl;
    std::string documentUrl;
    std::unique_ptr<std::string> pendingText;
    std::vector<std::unique_ptr<ParseInput>> inputs;
    std::vector<std::unique_ptr<ParseInput>> retiredInputs;
    bool restorePending = false;
    std::unordered_set<GumboNode*> detachedNodes;
    // Nodes whose user-data slot holds a native (the document's reference).
    std::unordered_set<GumboNode*> linkedNodes;
    // Natives whose node the library freed during the parse; their reference goes with the state.
    std::vector<Node*> orphans;
    // Continuations outlive the state when the player stops during a request.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Frees the detached trees that nothing outside the document reaches: no node of the tree
    // has a native that anyone but the document holds. Their natives lose the document's
    // reference at once. Answers how many trees went.
    size_t collectUnreachedTrees();

    // ---- Script objects kept with their tree (DomParser::scriptObjectMade) ----
    DomParser* owner = nullptr;
    // The live group of each tree root that has one; a collected group leaves the map when its
    // root gets a new one, and is then found only through its members.
    std::unordered_map<GumboNode*, WrapperGroup*> groups;
    std::unordered_set<WrapperGroup*> allGroups;

    void scriptObjectMade(Node* native);
    // A subtree goes into a tree (insert) or becomes a tree of its own (detach): before the
    // change, the root of the tree it was in; after it, the regroup. Every script object of a
    // tree of more than one node is a member of the tree's group, so that the members are found
    // without walking the tree.
    void regroupInserted(GumboNode* node, GumboNode* oldRoot);
    void regroupDetached(GumboNode* node, GumboNode* oldRoot);
    // engine: the hub and the member's script object may be changed (they are alive).
    void leave(Node* native, bool engine);

private:
    void pushPendingText();
    WrapperGroup* liveGroup(GumboNode* root) const;
    // The members of group under top (top included).
    static std::vector<Node*> membersUnder(GumboNode* top, const WrapperGroup* group);
    WrapperGroup* makeGroup(GumboNode* root, JSContextRef ctx);
    void join(WrapperGroup* group, Node* native);
    void drop(WrapperGroup* group);
};

namespace {

class Continuation final : public ScriptLoadContinuation {
public:
    Continuation(DomParserState* state, std::shared_ptr<bool> alive)
        : state_(state), alive_(std::move(alive)) {}
    void onScriptLoaded(const std::string& url) override {
        if (!claim()) return;
        if (!state_->started) {
            state_->heldScriptUrl = url;
            return;
        }
        state_->host->runCachedScript(url);
        state_->continueParse(true);
    }
    void onScriptFailed(const std::string&) override { skip(); }
    void onScriptTimeout(const std::string&) override { skip(); }

private:
    // Only the first answer counts, and none after the document was torn down.
    bool claim() {
        if (!*alive_ || done_) return false;
        done_ = true;
        state_->pausedAtScript = false;
        return true;
    }
    void skip() {
        if (claim()) state_->continueParse(true);
    }
    DomParserState* state_;
    std::shared_ptr<bool> alive_;
    bool done_ = false;
};

}  // namespace

namespace {

// The library frees nodes of its own during a parse (a body that a frameset replaces, text that
// has no place): their natives are unlinked before the memory goes.
void onBlockFreed(void* context, void* p) {
    auto* state = static_cast<DomParserState*>(context);
    auto* node = static_cast<GumboNode*>(p);
    state->detachedNodes.erase(node);
    auto it = state->linkedNodes.find(node);
    if (it == state->linkedNodes.end()) return;
    state->linkedNodes.erase(it);
    if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(node))) {
        velto_gumbo_set_node_user_data(node, nullptr);
        // Out of every tree: its script object is the scripts' alone from now on.
        state->leave(native, true);
        native->unlink();
        state->orphans.push_back(native);
    }
}

}  // namespace

DomParserState::~DomParserState() {
    *alive = false;
    if (!parser) return;
    velto_gumbo_set_free_observer(parser, nullptr, nullptr);
    // The groups go without engine calls (the engine may be gone already): members forget them
    // first.
    for (GumboNode* node : linkedNodes) {
        if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(node))) native->group_ = nullptr;
    }
    for (WrapperGroup* group : allGroups) delete group;
    allGroups.clear();
    groups.clear();
    std::vector<Node*> natives = std::move(orphans);
    for (GumboNode* node : linkedNodes) {
        if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(node))) {
            velto_gumbo_set_node_user_data(node, nullptr);
            native->unlink();
            natives.push_back(native);
        }
    }
    linkedNodes.clear();
    // A detached node that went back into some tree is destroyed with that tree (the parser
    // may have put it under another detached node): the roots are found before any goes.
    std::vector<GumboNode*> roots;
    for (GumboNode* node : detachedNodes) {
        if (!node->parent) roots.push_back(node);
    }
    for (GumboNode* node : roots) velto_gumbo_destroy_node(parser, node);
    velto_gumbo_destroy(parser);
    // The document's references go last: a native's destructor must not find its node.
    for (Node* native : natives) native->dropRef();
}

namespace {

// Whether a native of the tree under root is held by anyone but the document (a script object,
// another native): only then can the tree be reached again. Walked without recursion.
bool treeReached(GumboNode* root) {
    std::vector<GumboNode*> stack{root};
    while (!stack.empty()) {
        GumboNode* n = stack.back();
        stack.pop_back();
        if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(n)); native && native->refCount() > 1)
            return true;
        if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector& children = n->v.element.children;
            for (unsigned i = 0; i < children.length; ++i) stack.push_back(static_cast<GumboNode*>(children.data[i]));
        }
    }
    return false;
}

}  // namespace

size_t DomParserState::collectUnreachedTrees() {
    if (!parser) return 0;
    std::vector<GumboNode*> unreached;
    for (GumboNode* node : detachedNodes) {
        if (!node->parent && !treeReached(node)) unreached.push_back(node);
    }
    for (GumboNode* root : unreached) {
        // The library tells onBlockFreed of every node it frees: the tree's natives are unlinked
        // and become orphans, whose document reference goes now rather than with the document.
        const size_t before = orphans.size();
        velto_gumbo_destroy_node(parser, root);
        detachedNodes.erase(root);
        std::vector<Node*> freed(orphans.begin() + std::ptrdiff_t(before), orphans.end());
        orphans.resize(before);
        for (Node* native : freed) native->dropRef();
    }
    return unreached.size();
}

// ---- Script objects kept with their tree ----

namespace {

JSStringRef hubName() {
    static JSStringRef name = JSStringCreateWithUTF8CString("veltoTreeGroup");
    return name;
}

GumboNode* rootOf(GumboNode* node) {
    while (node->parent) node = node->parent;
    return node;
}

std::vector<Node*> membersOf(const WrapperGroup* group) {
    std::vector<Node*> out;
    for (Node* n : group->slotMembers)
        if (n) out.push_back(n);
    return out;
}

bool hasChildren(const GumboNode* n) {
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return n->v.element.children.length > 0;
    return n->type == GUMBO_NODE_DOCUMENT;
}

}  // namespace

// The members of group under top (top included), walked without recursion.
std::vector<Node*> DomParserState::membersUnder(GumboNode* top, const WrapperGroup* group) {
    std::vector<Node*> out;
    std::vector<GumboNode*> stack{top};
    while (!stack.empty()) {
        GumboNode* n = stack.back();
        stack.pop_back();
        if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(n)); native && native->group_ == group)
            out.push_back(native);
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboVector& children = n->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) stack.push_back(static_cast<GumboNode*>(children.data[i]));
    }
    return out;
}

WrapperGroup* DomParserState::liveGroup(GumboNode* root) const {
    auto it = groups.find(root);
    return it != groups.end() && !it->second->collected ? it->second : nullptr;
}

WrapperGroup* DomParserState::makeGroup(GumboNode* root, JSContextRef ctx) {
    if (!ctx) return nullptr;
    JSObjectRef hub = JSObjectMake(ctx, nullptr, nullptr);
    if (!hub) return nullptr;
    if (root->type == GUMBO_NODE_DOCUMENT) {
        // The document's script objects live as long as the parser's, which the runtime's own
        // object holds for the page.
        JSValueRef anchor = owner ? BoundObject::getJsObject(ctx, owner) : nullptr;
        if (!anchor || !JSValueIsObject(ctx, anchor) ||
            !JSObjectSetPrivateProperty(ctx, toObjectRef(anchor), hubName(), hub))
            return nullptr;
    }
    auto* group = new WrapperGroup;
    group->root = root;
    group->context = JSContextGetGlobalContext(ctx);
    group->hub = hub;
    group->anchored = root->type == GUMBO_NODE_DOCUMENT;
    allGroups.insert(group);
    groups[root] = group;
    return group;
}

void DomParserState::join(WrapperGroup* group, Node* native) {
    if (native->group_ == group) return;
    leave(native, true);
    JSObjectRef object = native->jsObject();
    if (!object) return;
    if (group->freeSlots.empty()) {
        native->groupKey_ = group->slotCount++;
    } else {
        native->groupKey_ = group->freeSlots.back();
        group->freeSlots.pop_back();
    }
    if (group->slotMembers.size() <= native->groupKey_) group->slotMembers.resize(native->groupKey_ + 1, nullptr);
    group->slotMembers[native->groupKey_] = native;
    JSContextRef ctx = group->context;
    JSObjectSetPropertyAtIndex(ctx, group->hub, native->groupKey_, object, nullptr);
    if (!group->anchored) JSObjectSetPrivateProperty(ctx, object, hubName(), group->hub);
    native->group_ = group;
    ++group->members;
}

void DomParserState::leave(Node* native, bool engine) {
    // A script object collected meanwhile settles first; it leaves by itself then.
    if (engine) native->isBound();
    WrapperGroup* group = std::exchange(native->group_, nullptr);
    if (!group) return;
    if (native->groupKey_ < group->slotMembers.size()) group->slotMembers[native->groupKey_] = nullptr;
    if (engine && !group->collected) {
        JSContextRef ctx = group->context;
        JSObjectSetPropertyAtIndex(ctx, group->hub, native->groupKey_, JSValueMakeUndefined(ctx), nullptr);
        group->freeSlots.push_back(native->groupKey_);
        if (JSObjectRef object = native->jsObject(); object && !group->anchored)
            JSObjectDeletePrivateProperty(ctx, object, hubName());
    }
    if (--group->members == 0) drop(group);
}

void DomParserState::drop(WrapperGroup* group) {
    auto it = groups.find(group->root);
    if (it != groups.end() && it->second == group) groups.erase(it);
    allGroups.erase(group);
    delete group;
}

void DomParserState::scriptObjectMade(Node* native) {
    GumboNode* node = native->node();
    if (!parser || !node) return;
    GumboNode* root = rootOf(node);
    if (WrapperGroup* group = liveGroup(root)) {
        join(group, native);
        return;
    }
    // A node alone in its tree (what createElement makes) is held by the scripts alone. In any
    // other tree without a group no other node has a script object.
    if (root == node && !hasChildren(node)) return;
    if (WrapperGroup* group = makeGroup(root, native->context())) join(group, native);
}

void DomParserState::regroupInserted(GumboNode* node, GumboNode* oldRoot) {
    if (!parser) return;
    GumboNode* root = rootOf(node);
    if (root == oldRoot) return;
    WrapperGroup* from = liveGroup(oldRoot);
    std::vector<Node*> moved;
    if (from) {
        moved = node == oldRoot ? membersOf(from) : membersUnder(node, from);
    } else if (node == oldRoot) {
        // A node that was alone in its tree.
        if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(node)); native && native->isBound())
            moved.push_back(native);
    }
    WrapperGroup* to = liveGroup(root);
    auto* rootNative = static_cast<Node*>(velto_gumbo_node_user_data(root));
    if (!to && root->type != GUMBO_NODE_DOCUMENT) {
        // The tree had no group, so at most its root (alone until now) has a script object.
        if (from && node == oldRoot) {
            // The whole group comes along: it becomes the tree's.
            groups.erase(oldRoot);
            from->root = root;
            groups[root] = from;
            if (rootNative && rootNative->isBound()) join(from, rootNative);
            return;
        }
        if (rootNative && rootNative->isBound()) moved.push_back(rootNative);
    }
    if (moved.empty()) return;
    if (!to) to = makeGroup(root, moved.front()->context());
    if (!to) return;
    for (Node* n : moved) join(to, n);
}

void DomParserState::regroupDetached(GumboNode* node, GumboNode* oldRoot) {
    if (!parser || node == oldRoot) return;
    WrapperGroup* from = liveGroup(oldRoot);
    if (!from) return;
    const std::vector<Node*> moved = membersUnder(node, from);
    if (moved.empty()) return;
    if (moved.size() == 1 && moved.front()->node() == node && !hasChildren(node)) {
        leave(moved.front(), true);
        return;
    }
    WrapperGroup* group = makeGroup(node, moved.front()->context());
    if (!group) return;
    for (Node* n : moved) join(group, n);
}

void DomParserState::begin(const std::string& url, std::string page, DomParserHost* h) {
    auto input = std::make_unique<ParseInput>();
    input->text = std::move(page);
    host = h;
    documentUrl = url;
    inputs.push_back(std::move(input));
    const std::string& text = inputs.back()->text;
    parser = velto_gumbo_begin(text.data(), text.size());
    velto_gumbo_set_free_observer(parser, onBlockFreed, this);
    parseLoop(true);
}

void DomParserState::pushPendingText() {
    if (!pendingText) return;
    auto input = std::make_unique<ParseInput>();
    input->text = std::move(*pendingText);
    pendingText.reset();
    VeltoGumboInput below{};
    velto_gumbo_get_input(parser, &below);
    // A restore still owed means the tokenizer is not at the top input yet: its saved
    // position stands.
    if (!restorePending) inputs.back()->position = below;
    VeltoGumboInput& pos = input->position;
    pos.start = pos.tokenStart = pos.mark = input->text.data();
    pos.end = input->text.data() + input->text.size();
    pos.current = below.current;
    inputs.push_back(std::move(input));
    restorePending = true;
}

bool DomParserState::continueParse(bool resumeAllowed) {
    if (!parser || finished) return false;
    pushPendingText();
    return parseLoop(resumeAllowed);
}

// Iterative where the design recurses (after an inline script, at the end of a written text),
// so that a page of many scripts or writes cannot exhaust the stack.
bool DomParserState::parseLoop(bool resumeAllowed) {
    if (!parser || finished || pausedAtScript) return false;
    for (;;) {
        if (restorePending) {
            velto_gumbo_set_input(parser, &inputs.back()->position);
            restorePending = false;
        }
        const int result = velto_gumbo_step(parser);
        if (result == 1) {
            GumboNode* e = velto_gumbo_take_last_created(parser);
            // A stray end tag (the last element made is no script) is only a parse error.
            if (!e || e->type != GUMBO_NODE_ELEMENT || e->v.element.tag != GUMBO_TAG_SCRIPT) continue;
            if (GumboAttribute* src = gumbo_get_attribute(&e->v.element.attributes, "src")) {
                pausedAtScript = true;
                host->loadUrl(src->value, std::make_unique<Continuation>(this, alive));
                return true;
            }
            std::vector<std::pair<std::string, int>> texts;
            const GumboVector& children = e->v.element.children;
            for (unsigned i = 0; i < children.length; ++i) {
                auto* child = static_cast<GumboNode*>(children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
                    texts.emplace_back(child->v.text.text, static_cast<int>(child->v.text.start_pos.line));
                }
            }
            std::shared_ptr<bool> stillAlive = alive;
            for (const auto& [text, line] : texts) {
                host->evaluateScript(text, documentUrl, line);
                if (!*stillAlive) return true;
            }
            if (finished || pausedAtScript) return true;
            pushPendingText();
            continue;
        }
        if (result != 2) continue;
        // Nodes keep pointers into their source text (original tags): it lives with the state.
        retiredInputs.push_back(std::move(inputs.back()));
        inputs.pop_back();
        if (inputs.empty()) {
            finish();
            return false;
        }
        restorePending = true;
        velto_gumbo_mark_token_whitespace(parser);
        if (!resumeAllowed) return false;
    }
}

void DomParserState::finish() {
    velto_gumbo_finish(parser);
    finished = true;
    if (velto_gumbo_depth_bounded(parser)) {
        nativeLog(LogWarning, "DomParser: %s nests elements deeper than %d levels; the deeper ones were placed at that depth",
                  documentUrl.c_str(), int(VELTO_GUMBO_MAX_DEPTH));
    }
    host->onPageLoaded();
}

// ---- DomParser ----

DomParser::DomParser(std::unique_ptr<DomParserHost> host)
    : state_(std::make_unique<DomParserState>()), host_(std::move(host)) {
    state_->owner = this;
}

DomParser::~DomParser() = default;

void DomParser::load(const std::string& documentUrl, const std::string& path) {
    const std::string charset = host_ ? host_->charsetOf(documentUrl) : std::string();
    ByteBuffer bytes = FileUtils::getFileData(path, false, charset);
    loadHtml(documentUrl, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void DomParser::loadHtml(const std::string& documentUrl, const std::string& html) {
    if (!state_ || !host_) return;
    if (state_->parser) {
        nativeLog(LogWarning, "DomParser: a document is already loaded; %s ignored", documentUrl.c_str());
        return;
    }
    // A UTF-8 byte-order mark is not text of the page (files lose it when they are read).
    const bool bom = html.size() >= 3 && html.compare(0, 3, "\xEF\xBB\xBF") == 0;
    state_->begin(documentUrl, bom ? html.substr(3) : html, host_.get());
}

void DomParser::write(const std::string& text) {
    nativeLog(LogInfo, "write:> (%s)", text.c_str());
    if (!state_) return;
    const size_t length = std::strlen(text.c_str());
    if (!state_->pendingText) state_->pendingText = std::make_unique<std::string>();
    state_->pendingText->append(text.data(), length);
}

void DomParser::flushWrites() {
    if (state_ && state_->pendingText) state_->continueParse(false);
}

void DomParser::resume() {
    if (!state_) return;
    state_->started = true;
    if (!state_->heldScriptUrl.empty()) {
        std::string url = std::move(state_->heldScriptUrl);
        state_->heldScriptUrl.clear();
        state_->host->runCachedScript(url);
        state_->continueParse(true);
    }
}

size_t DomParser::collectUnreachedNodes() { return state_ ? state_->collectUnreachedTrees() : 0; }

size_t DomParser::detachedTreeCount() const {
    if (!state_) return 0;
    size_t count = 0;
    for (GumboNode* node : state_->detachedNodes) count += node->parent ? 0 : 1;
    return count;
}

size_t DomParser::nativeCount() const { return state_ ? state_->linkedNodes.size() : 0; }

void DomParser::clear() {
    state_.reset();
    host_.reset();
    // The player stops: canvases made outside the document let their contexts go as well.
    HTMLCanvasElement::releaseAllContexts();
}

bool DomParser::begun() const { return state_ && state_->parser; }
bool DomParser::finished() const { return state_ && state_->finished; }

GumboNode* DomParser::document() const {
    return begun() ? velto_gumbo_document(state_->parser) : nullptr;
}

GumboNode* DomParser::rootElement() const {
    GumboNode* doc = document();
    if (!doc) return nullptr;
    const GumboVector& children = doc->v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
        auto* child = static_cast<GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT) return child;
    }
    return nullptr;
}

namespace {

template <typename Match>
void walk(GumboNode* node, std::vector<GumboNode*>& out, const Match& match, bool firstOnly) {
    // Explicit stack: hostile pages nest deeply.
    std::vector<std::pair<GumboNode*, unsigned>> stack{{node, 0}};
    while (!stack.empty()) {
        auto& [parent, index] = stack.back();
        const GumboVector& children = parent->v.element.children;
        if (index >= children.length) {
            stack.pop_back();
            continue;
        }
        auto* child = static_cast<GumboNode*>(children.data[index++]);
        if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
        if (match(child)) {
            out.push_back(child);
            if (firstOnly) return;
        }
        stack.emplace_back(child, 0);
    }
}

}  // namespace

std::vector<GumboNode*> DomParser::elementsByTagName(const std::string& name) {
    flushWrites();
    std::vector<GumboNode*> out;
    GumboNode* root = rootElement();
    if (!root) return out;
    const GumboTag tag = gumbo_tag_enum(name.c_str());
    walk(root, out, [tag](GumboNode* n) { return n->v.element.tag == tag; }, false);
    return out;
}

std::vector<GumboNode*> DomParser::elementsByAttribute(const char* attribute, const std::string& value) {
    flushWrites();
    std::vector<GumboNode*> out;
    GumboNode* root = rootElement();
    if (!root) return out;
    walk(root, out, [&](GumboNode* n) {
        GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, attribute);
        return a && value == a->value;
    }, false);
    return out;
}

GumboNode* DomParser::elementById(const std::string& id) {
    flushWrites();
    std::vector<GumboNode*> out;
    GumboNode* root = rootElement();
    if (!root) return nullptr;
    walk(root, out, [&](GumboNode* n) {
        GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "id");
        return a && id == a->value;
    }, true);
    return out.empty() ? nullptr : out.front();
}

// ---- Natives and tree changes ----

VeltoGumbo* DomParser::gumbo() const { return begun() ? state_->parser : nullptr; }

Node* DomParser::createNode(GumboNode* node) {
    if (!node || !begun()) return nullptr;
    if (auto* native = static_cast<Node*>(velto_gumbo_node_user_data(node))) return native;
    Node* native = nullptr;
    if (node->type == GUMBO_NODE_TEXT) {
        native = new Text(this, node);
    } else if (node->type == GUMBO_NODE_ELEMENT) {
        switch (node->v.element.tag) {
        case GUMBO_TAG_SCRIPT: native = new HTMLScriptElement(this, node); break;
        case GUMBO_TAG_A: native = new HTMLAnchorElement(this, node); break;
        case GUMBO_TAG_VIDEO: native = new HTMLVideoElement(this, node); break;
        case GUMBO_TAG_CANVAS: native = new HTMLCanvasElement(this, node, host_ ? host_->canvasHost() : nullptr); break;
        case GUMBO_TAG_INPUT: native = new HTMLInputElement(this, node); break;
        case GUMBO_TAG_TEXTAREA: native = new HTMLTextAreaElement(this, node); break;
        default: native = new HTMLElement(this, node); break;
        }
    } else {
        return nullptr;
    }
    velto_gumbo_set_node_user_data(node, native);
    state_->linkedNodes.insert(node);
    return native;
}

bool DomParser::contains(GumboNode* node) {
    GumboNode* root = rootElement();
    if (!root) return false;
    for (GumboNode* n = node; n; n = n->parent) {
        if (n == root) return true;
    }
    return false;
}

Node* DomParser::createElement(const std::string& tagName) {
    flushWrites();
    if (!begun()) return nullptr;
    GumboNode* node = velto_gumbo_create_element(state_->parser, gumbo_tag_enum(tagName.c_str()));
    state_->detachedNodes.insert(node);
    return createNode(node);
}

void DomParser::detachNode(GumboNode* node) {
    if (!node || !begun()) return;
    GumboNode* oldRoot = rootOf(node);
    velto_gumbo_detach(state_->parser, node);
    state_->detachedNodes.insert(node);
    state_->regroupDetached(node, oldRoot);
}

bool DomParser::insertNode(GumboNode* parent, GumboNode* node, int index) {
    if (!parent || !node || !begun()) return false;
    GumboNode* oldRoot = rootOf(node);
    if (!velto_gumbo_insert(state_->parser, parent, node, index)) return false;
    state_->detachedNodes.erase(node);
    state_->regroupInserted(node, oldRoot);
    return true;
}

void DomParser::scriptObjectMade(Node* native) {
    if (state_ && native) state_->scriptObjectMade(native);
}

void DomParser::scriptObjectGone(Node* native, bool collected) {
    if (!state_ || !native || !native->group_) return;
    if (collected) native->group_->collected = true;
    // Unbound (the engine is ending): the hub may already be dead without any member having
    // settled yet, so it is not touched; what it still holds goes with it.
    state_->leave(native, false);
}

void DomParser::forgetScriptObject(Node* native) {
    if (state_ && native && native->group_) state_->leave(native, false);
}

size_t DomParser::scriptGroupCount() const { return state_ ? state_->allGroups.size() : 0; }

// ---- html5lib's tree dump ----

namespace {

const char* namespacePrefix(GumboNamespaceEnum ns) {
    switch (ns) {
    case GUMBO_NAMESPACE_SVG: return "svg ";
    case GUMBO_NAMESPACE_MATHML: return "math ";
    default: return "";
    }
}

std::string elementName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        std::string name = gumbo_normalized_tagname(e.tag);
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            const char* fixed = gumbo_normalize_svg_tagname(&piece);
            if (fixed) name = fixed;
        }
        return name;
    }
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data ? piece.data : "", piece.length);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const char* fixed = gumbo_normalize_svg_tagname(&piece);
        if (fixed) name = fixed;
    }
    return name;
}

bool isText(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

void dump(GumboNode* node, int depth, std::string& out);

// Adjacent text nodes print as one, as a normalised DOM shows them.
void dumpChildren(const GumboVector& children, int depth, std::string& out) {
    std::string text;
    bool inText = false;
    for (unsigned i = 0; i <= children.length; ++i) {
        auto* child = i < children.length ? static_cast<GumboNode*>(children.data[i]) : nullptr;
        if (child && isText(child)) {
            text += child->v.text.text;
            inText = true;
            continue;
        }
        if (inText) {
            out += "|" + std::string(static_cast<size_t>(depth) * 2, ' ') + "\"" + text + "\"\n";
            text.clear();
            inText = false;
        }
        if (child) dump(child, depth, out);
    }
}

void dump(GumboNode* node, int depth, std::string& out) {
    const std::string indent = "|" + std::string(static_cast<size_t>(depth) * 2, ' ');
    if (node->type == GUMBO_NODE_DOCUMENT) {
        const GumboDocument& d = node->v.document;
        if (d.has_doctype) {
            out += "|  <!DOCTYPE " + std::string(d.name);
            if (d.name[0] && (d.public_identifier[0] || d.system_identifier[0])) {
                out += std::string(" \"") + d.public_identifier + "\" \"" + d.system_identifier + "\"";
            }
            out += ">\n";
        }
        dumpChildren(d.children, 1, out);
        return;
    }
    if (node->type == GUMBO_NODE_COMMENT) {
        out += indent + "<!-- " + node->v.text.text + " -->\n";
        return;
    }
    if (isText(node)) {
        out += indent + "\"" + node->v.text.text + "\"\n";
        return;
    }
    const GumboElement& e = node->v.element;
    out += indent + "<" + namespacePrefix(e.tag_namespace) + elementName(e) + ">\n";
    std::vector<std::pair<std::string, std::string>> attrs;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        auto* a = static_cast<GumboAttribute*>(e.attributes.data[i]);
        std::string name = a->name;
        const char* prefix = nullptr;
        if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK) prefix = "xlink";
        else if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XML) prefix = "xml";
        else if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS) prefix = "xmlns";
        if (prefix) {
            const size_t colon = name.find(':');
            name = std::string(prefix) + " " + (colon == std::string::npos ? name : name.substr(colon + 1));
        }
        attrs.emplace_back(name, a->value);
    }
    std::sort(attrs.begin(), attrs.end());
    for (const auto& [name, value] : attrs) out += indent + "  " + name + "=\"" + value + "\"\n";
    dumpChildren(e.children, depth + 1, out);
}

}  // namespace

std::string serializeDomTree(GumboNode* document) {
    std::string out = "#document\n";
    if (document) dump(document, 0, out);
    return out;
}

}  // namespace velto
