#pragma once
// The entry page's document: DomParser drives gumbo's tokenizer and tree builder one token at a
// time, keeps the stack of inputs (the page and text written by scripts) and stops at every script
// element; it is also the script object "DomParser" and makes the script natives of the tree's
// nodes (dom_node.h) on demand. The player context owns it through its DOM parser slot; scripts
// go through the host.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/service_slots.h"

struct GumboInternalNode;
typedef struct VeltoGumbo VeltoGumbo;

namespace velto {

class CanvasHost;
class Node;

// The parse's continuation after an external script request; the host owns it from loadUrl on
// and calls exactly one of its operations.
class ScriptLoadContinuation {
public:
    virtual ~ScriptLoadContinuation() = default;
    virtual void onScriptLoaded(const std::string& url) = 0;
    virtual void onScriptFailed(const std::string& record) = 0;
    virtual void onScriptTimeout(const std::string& record) = 0;
};

// What the parser needs of the runtime: network, script engine and the page adapter. The
// runtime core's EntryPageLoader implements it; tests use a recording host.
class DomParserHost {
public:
    virtual ~DomParserHost() = default;
    // Fetch the script; call one of the continuation's operations later (never from inside).
    virtual int64_t loadUrl(const std::string& url, std::unique_ptr<ScriptLoadContinuation> next) = 0;
    // Evaluate the fetched script named by url, synchronously.
    virtual void runCachedScript(const std::string& url) = 0;
    virtual void evaluateScript(const std::string& source, const std::string& url, int line) = 0;
    // The document is complete.
    virtual void onPageLoaded() = 0;
    virtual void logError(const char* format, const char* arg) {}
    // The charset the resource cache recorded for url (empty: UTF-8); the page is converted.
    virtual std::string charsetOf(const std::string& url) { return {}; }
    // The runtime context's side of the page's canvases (none: they make no contexts and never
    // become main).
    virtual CanvasHost* canvasHost() { return nullptr; }
};

class DomParserState;

class DomParser : public DomParserService {
public:
    explicit DomParser(std::unique_ptr<DomParserHost> host);
    ~DomParser() override;

    // DomParserService: parse = load.
    void parse(const std::string& url, const std::string& path) override { load(url, path); }
    void resume() override;
    void clear() override;
    // Elements made or taken out of the document live while something outside the document holds
    // a native of their tree (a script object, the context's main canvas, ...); once nothing
    // does, the tree and its natives go here (a canvas with its context). Run at every frame.
    size_t collectUnreachedNodes() override;
    // Trees out of the document (made, or taken out, and not yet collected), and the natives the
    // document holds.
    size_t detachedTreeCount() const;
    size_t nativeCount() const;

    // Reads the page at path (charset from the resource cache) and parses it.
    void load(const std::string& documentUrl, const std::string& path);
    // Parses page bytes already in memory (UTF-8).
    void loadHtml(const std::string& documentUrl, const std::string& html);
    // Text written by a running script; parsed at the next continuation or flush.
    void write(const std::string& text);
    void flushWrites();

    bool begun() const;
    bool finished() const;
    // The parse tree (gumbo's document node), null before a document began.
    GumboInternalNode* document() const;
    GumboInternalNode* rootElement() const;

    // Queries over the root element's descendants, in document order (the root never matches).
    std::vector<GumboInternalNode*> elementsByTagName(const std::string& name);
    std::vector<GumboInternalNode*> elementsByAttribute(const char* attribute, const std::string& value);
    GumboInternalNode* elementById(const std::string& id);

    DomParserHost* host() const { return host_.get(); }

    // ---- Script objects (dom_node.h) ----
    // The script class "DomParser".
    void createJsObject(JSContextRef ctx) override;
    // The node's native, made (reference count 1, the document's) when it has none; null for
    // nodes that get none (whitespace, comments, templates, the document) and without a document.
    Node* createNode(GumboInternalNode* node);
    // The node is the root element or one of its descendants.
    bool contains(GumboInternalNode* node);
    // A new element of the tag, out of the tree (detached) until it is appended; null before a
    // document began.
    Node* createElement(const std::string& tagName);
    // Tree changes made by the natives: the node leaves its parent and joins the detached nodes;
    // or it is inserted at index among parent's children (out of range: last) and leaves them.
    // False when the insert would make a node its own ancestor or parent cannot hold children.
    void detachNode(GumboInternalNode* node);
    bool insertNode(GumboInternalNode* parent, GumboInternalNode* node, int index);
    // The library's parse state, for attribute changes; null before a document began.
    VeltoGumbo* gumbo() const;

    // ---- Script objects kept with their tree ----
    // A script reaches every node of a tree from any node of it (parentNode, childNodes), so a
    // node's script object, with what the script stored on it, must live while scripts can
    // reach its tree: the document's for as long as the document lives (the parser's own script
    // object holds them), those of a tree out of the document while a script holds any of them
    // (they hold each other, so that they go together once none is held). A node alone in its
    // tree needs nothing. Kept up to date by the natives (their script object made or gone) and
    // by the tree changes above.
    void scriptObjectMade(Node* native);
    // collected: see BoundObject::onScriptObjectGone.
    void scriptObjectGone(Node* native, bool collected);
    // Leaves its group without engine calls (the native goes, or loses its node).
    void forgetScriptObject(Node* native);
    // Trees whose script objects are kept together (the document's included).
    size_t scriptGroupCount() const;

private:
    std::unique_ptr<DomParserState> state_;
    std::unique_ptr<DomParserHost> host_;
};

// Writes the tree as html5lib's test serialisation ("| <html>" lines); tests compare with it.
std::string serializeDomTree(GumboInternalNode* document);

}  // namespace velto
