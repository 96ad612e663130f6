// gumbo's tree builder, tokenizer and UTF-8 reader, compiled here so that their static functions
// are reachable; the rest of the library is built as it ships (runtime/web/dom.cmake).
#include "char_ref.h"

// The library adds up the digits of a numeric character reference in an int and only then checks
// the range, so a long reference ("&#x888888888888;") wraps into a negative or arbitrary value
// that it writes out as a broken UTF-8 sequence. Its tokenizer calls the reader through this
// wrapper, which turns any value outside Unicode into U+FFFD as the page's parser must.
static bool velto_consume_char_ref(struct GumboInternalParser* parser,
                                   struct GumboInternalUtf8Iterator* input,
                                   int additional_allowed_char, bool is_in_attribute,
                                   OneOrTwoCodepoints* output);
#define consume_char_ref velto_consume_char_ref
#include "parser.c"
#include "tokenizer.c"
#include "utf8.c"
#undef consume_char_ref

static int velto_valid_codepoint(int c) {
    return c == kGumboNoChar || (c >= 0 && c <= 0x10FFFF) ? c : 0xFFFD;
}

static bool velto_consume_char_ref(struct GumboInternalParser* parser,
                                   struct GumboInternalUtf8Iterator* input,
                                   int additional_allowed_char, bool is_in_attribute,
                                   OneOrTwoCodepoints* output) {
    const bool ok = consume_char_ref(parser, input, additional_allowed_char, is_in_attribute, output);
    output->first = velto_valid_codepoint(output->first);
    output->second = velto_valid_codepoint(output->second);
    return ok;
}

#include "runtime/web/dom/gumbo_driver.h"

#include <stdlib.h>
#include <string.h>

// Every node allocation carries a user-data slot behind the node; nodes made while a token is
// handled are noted so that the one made from the start tag can be found.
typedef struct VeltoNodeBlock {
    GumboNode node;
    void* userData;
} VeltoNodeBlock;

enum { kRecentNodes = 16 };

// The deepest the stack of open elements grows before a start tag (VELTO_GUMBO_MAX_DEPTH): past
// it the library scans its whole stack for nearly every tag (a page of 100,000 nested <div> took
// 22 s), copies it into every parse error and frees the tree one recursion per level.
enum { kMaxOpenElements = VELTO_GUMBO_MAX_DEPTH };
// Parse errors kept: nobody reads them, and each holds a copy of the stack of open elements.
enum { kMaxKeptErrors = 100 };
// Active formatting elements since the last marker, at most. The library clones every one that
// is no longer open before the next text or inline tag, so a page of misnested formatting tags
// with distinct attributes ("<p><b id=1></p><p><b id=2></p>...") made clones quadratic in its
// length (20,000 such paragraphs ran out of memory). The oldest go first, as identical ones go
// past three; no real page keeps this many open at once.
enum { kMaxFormattingElements = 16 };

struct VeltoGumbo {
    GumboParser parser;        // first: the library's record
    GumboNode* lastCreated;    // the record's extra field
    GumboOptions options;
    GumboToken token;
    bool finished;
    bool tracking;
    GumboNode* recent[kRecentNodes];
    int recentCount;
    // Told of every block the library frees, so that links to freed nodes can be dropped.
    void (*freed)(void* context, void* p);
    void* freedContext;
    // A moved body taken out of its parent while a frameset token is handled; null once freed.
    GumboNode* movedBody;
    // The page reached kMaxOpenElements: elements were closed early or start tags dropped.
    bool depthBounded;
};

static void* velto_allocate(void* userdata, size_t size) {
    VeltoGumbo* g = (VeltoGumbo*) userdata;
    if (size == sizeof(GumboNode)) {
        VeltoNodeBlock* block = (VeltoNodeBlock*) malloc(sizeof(VeltoNodeBlock));
        if (!block) abort();
        block->userData = NULL;
        if (g && g->tracking && g->recentCount < kRecentNodes) g->recent[g->recentCount++] = &block->node;
        return block;
    }
    void* p = malloc(size ? size : 1);
    if (!p) abort();
    return p;
}

static void velto_deallocate(void* userdata, void* p) {
    VeltoGumbo* g = (VeltoGumbo*) userdata;
    if (g && p) {
        for (int i = 0; i < g->recentCount; ++i) {
            if (g->recent[i] == p) g->recent[i] = NULL;
        }
        if (g->lastCreated == p) g->lastCreated = NULL;
        if (g->movedBody == p) g->movedBody = NULL;
        if (g->freed) g->freed(g->freedContext, p);
    }
    free(p);
}

VeltoGumbo* velto_gumbo_begin(const char* data, size_t length) {
    VeltoGumbo* g = (VeltoGumbo*) calloc(1, sizeof(VeltoGumbo));
    if (!g) abort();
    g->options = kGumboDefaultOptions;
    g->options.allocator = velto_allocate;
    g->options.deallocator = velto_deallocate;
    g->options.userdata = g;
    g->options.tab_stop = 8;
    g->options.stop_on_first_error = false;
    g->options.max_errors = kMaxKeptErrors;
    g->options.fragment_context = GUMBO_TAG_LAST;
    g->parser._options = &g->options;
    output_init(&g->parser);
    gumbo_tokenizer_state_init(&g->parser, data, length);
    parser_state_init(&g->parser);
    return g;
}

// Elements that never stay open.
static bool velto_void_tag(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMAGE: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK: case GUMBO_TAG_MENUITEM: case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Before a start tag at the depth bound, the current node is closed as its own end tag would
// close it (formatting lists, templates and insertion modes follow as the library handles that
// tag), so the new element becomes its sibling and the tree never grows deeper. False when the
// current node would not close: the caller leaves the start tag out.
static bool velto_make_room(VeltoGumbo* g) {
    GumboParser* parser = &g->parser;
    GumboParserState* state = parser->_parser_state;
    GumboToken* pending = state->_current_token;
    bool room = true;
    while (state->_open_elements.length >= kMaxOpenElements) {
        g->depthBounded = true;
        const unsigned before = state->_open_elements.length;
        const GumboNode* current = get_current_node(parser);
        GumboToken end;
        memset(&end, 0, sizeof end);
        end.type = GUMBO_TOKEN_END_TAG;
        end.position = g->token.position;
        // Foreign content matches end tags by the text of the start tag: the node's own.
        end.original_text = current->v.element.original_tag;
        end.v.end_tag = current->v.element.tag;
        do {
            state->_reprocess_current_token = false;
            state->_current_token = &end;
            state->_self_closing_flag_acknowledged = true;
            handle_token(parser, &end);
        } while (state->_reprocess_current_token);
        if (state->_open_elements.length >= before) {
            room = false;
            break;
        }
    }
    state->_current_token = pending;
    return room;
}

// Keeps the active formatting elements after the last marker within kMaxFormattingElements.
static void velto_trim_formatting(VeltoGumbo* g) {
    GumboVector* list = &g->parser._parser_state->_active_formatting_elements;
    unsigned start = list->length;
    while (start > 0 && list->data[start - 1] != &kActiveFormattingScopeMarker) --start;
    while (list->length - start > kMaxFormattingElements) gumbo_vector_remove_at(&g->parser, start, list);
}

int velto_gumbo_step(VeltoGumbo* g) {
    GumboParser* parser = &g->parser;
    GumboParserState* state = parser->_parser_state;
    GumboToken* token = &g->token;
    const bool fresh = !state->_reprocess_current_token;
    if (state->_reprocess_current_token) {
        state->_reprocess_current_token = false;
    } else {
        GumboNode* current = get_current_node(parser);
        gumbo_tokenizer_set_is_current_node_foreign(
            parser, current && current->v.element.tag_namespace != GUMBO_NAMESPACE_HTML);
        gumbo_lex(parser, token);
    }
    if (fresh) velto_trim_formatting(g);
    if (fresh && token->type == GUMBO_TOKEN_START_TAG && !velto_void_tag(token->v.start_tag.tag) &&
        !velto_make_room(g)) {
        // The current node would not close: the element is left out and its content goes
        // into the current node.
        gumbo_token_destroy(parser, token);
        return 0;
    }
    state->_current_token = token;
    state->_self_closing_flag_acknowledged =
        !(token->type == GUMBO_TOKEN_START_TAG && token->v.start_tag.is_self_closing);

    const bool startTag = token->type == GUMBO_TOKEN_START_TAG;
    const char* tagText = token->original_text.data;
    // A frameset that replaces the body makes the library take the body out of the root's
    // children only and free it: a body that a script moved elsewhere would stay listed by its
    // new parent. It leaves that parent for the token and goes back if it was not freed.
    GumboNode* bodyParent = NULL;
    int bodyIndex = -1;
    g->movedBody = NULL;
    if (startTag && token->v.start_tag.tag == GUMBO_TAG_FRAMESET && state->_open_elements.length > 1) {
        GumboNode* body = (GumboNode*) state->_open_elements.data[1];
        if (node_html_tag_is(body, GUMBO_TAG_BODY) && body->parent && body->parent != parser->_output->root) {
            bodyParent = body->parent;
            bodyIndex = (int) body->index_within_parent;
            velto_gumbo_detach(g, body);
            g->movedBody = body;
        }
    }
    g->recentCount = 0;
    g->tracking = startTag;
    handle_token(parser, token);
    g->tracking = false;
    if (g->movedBody) velto_gumbo_insert(g, bodyParent, g->movedBody, bodyIndex);
    g->movedBody = NULL;
    if (startTag) {
        for (int i = 0; i < g->recentCount; ++i) {
            GumboNode* n = g->recent[i];
            if (n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) &&
                n->v.element.original_tag.data == tagText) {
                g->lastCreated = n;
            }
        }
    }
    g->recentCount = 0;

    if (!state->_self_closing_flag_acknowledged) {
        GumboError* error = parser_add_parse_error(parser, token);
        if (error) error->type = GUMBO_ERR_UNACKNOWLEDGED_SELF_CLOSING_TAG;
    }
    if (token->type == GUMBO_TOKEN_END_TAG && token->v.end_tag == GUMBO_TAG_SCRIPT) return 1;
    if (token->type == GUMBO_TOKEN_EOF && !state->_reprocess_current_token) return 2;
    return 0;
}

GumboNode* velto_gumbo_take_last_created(VeltoGumbo* g) {
    GumboNode* n = g->lastCreated;
    g->lastCreated = NULL;
    return n;
}

void velto_gumbo_get_input(VeltoGumbo* g, VeltoGumboInput* out) {
    GumboTokenizerState* t = g->parser._tokenizer_state;
    out->start = t->_input._start;
    out->tokenStart = t->_token_start;
    out->end = t->_input._end;
    out->mark = t->_input._mark;
    out->current = t->_input._current;
    out->line = t->_input._pos.line;
    out->column = t->_input._pos.column;
    out->offset = t->_input._pos.offset;
}

void velto_gumbo_set_input(VeltoGumbo* g, const VeltoGumboInput* in) {
    GumboTokenizerState* t = g->parser._tokenizer_state;
    t->_input._start = in->start;
    t->_input._mark = in->mark;
    t->_input._end = in->end;
    t->_input._current = in->current;
    t->_input._pos.line = in->line;
    t->_input._pos.column = in->column;
    t->_input._pos.offset = in->offset;
    t->_token_start = in->tokenStart;
    t->_token_start_pos = t->_input._pos;
    read_char(&t->_input);
}

void velto_gumbo_mark_token_whitespace(VeltoGumbo* g) {
    g->token.type = GUMBO_TOKEN_WHITESPACE;
    g->token.v.character = ' ';
}

void velto_gumbo_finish(VeltoGumbo* g) {
    if (g->finished) return;
    GumboParser* parser = &g->parser;
    finish_parsing(parser);
    GumboDocument* doc = &parser->_output->document->v.document;
    if (!doc->name) doc->name = gumbo_copy_stringz(parser, "");
    if (!doc->public_identifier) doc->public_identifier = gumbo_copy_stringz(parser, "");
    if (!doc->system_identifier) doc->system_identifier = gumbo_copy_stringz(parser, "");
    parser_state_destroy(parser);
    gumbo_tokenizer_state_destroy(parser);
    parser->_parser_state = NULL;
    parser->_tokenizer_state = NULL;
    g->finished = true;
}

bool velto_gumbo_finished(const VeltoGumbo* g) { return g->finished; }

GumboNode* velto_gumbo_document(VeltoGumbo* g) { return g->parser._output->document; }

static GumboVector* child_vector(GumboNode* n);

// Frees everything below top, deepest first, without recursion: the library's destroy_node
// recurses once per level, and a tree built by scripts may be deeper than the stack allows. A
// node is freed only once its children are gone (emptied lists: destroy_node frees just the node).
static void destroy_descendants(GumboParser* parser, GumboNode* top) {
    GumboVector* children = child_vector(top);
    if (!children || children->length == 0) return;
    size_t capacity = 64, count = 0;
    GumboNode** stack = (GumboNode**) malloc(capacity * sizeof *stack);
    if (!stack) abort();
    GumboNode* node = top;
    for (;;) {
        GumboVector* list = child_vector(node);
        if (list && list->length) {
            // The node stays where it is; its children go above it.
            if (count + list->length > capacity) {
                while (count + list->length > capacity) capacity *= 2;
                stack = (GumboNode**) realloc(stack, capacity * sizeof *stack);
                if (!stack) abort();
            }
            for (unsigned i = 0; i < list->length; ++i) stack[count++] = (GumboNode*) list->data[i];
            list->length = 0;
        } else if (node != top) {
            --count;
            destroy_node(parser, node);
        }
        if (count == 0) break;
        node = stack[count - 1];
    }
    free(stack);
}

void velto_gumbo_destroy(VeltoGumbo* g) {
    if (!g) return;
    GumboParser* parser = &g->parser;
    if (!g->finished) {
        parser_state_destroy(parser);
        gumbo_tokenizer_state_destroy(parser);
    }
    destroy_descendants(parser, parser->_output->document);
    gumbo_destroy_output(&g->options, parser->_output);
    free(g);
}

GumboNode* velto_gumbo_create_element(VeltoGumbo* g, GumboTag tag) {
    // As the library's create_element, without its current token: after the parse finished the
    // tree-builder state is gone.
    GumboNode* node = create_node(&g->parser, GUMBO_NODE_ELEMENT);
    GumboElement* element = &node->v.element;
    gumbo_vector_init(&g->parser, 1, &element->children);
    gumbo_vector_init(&g->parser, 0, &element->attributes);
    element->tag = tag;
    element->tag_namespace = GUMBO_NAMESPACE_HTML;
    element->original_tag = kGumboEmptyString;
    element->original_end_tag = kGumboEmptyString;
    element->start_pos = kGumboEmptySourcePosition;
    element->end_pos = kGumboEmptySourcePosition;
    return node;
}

void velto_gumbo_set_free_observer(VeltoGumbo* g, void (*freed)(void*, void*), void* context) {
    g->freed = freed;
    g->freedContext = context;
}

static GumboVector* child_vector(GumboNode* n) {
    if (!n) return NULL;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    return NULL;
}

static void renumber(GumboVector* children, unsigned from) {
    for (unsigned i = from; i < children->length; ++i) ((GumboNode*) children->data[i])->index_within_parent = i;
}

void velto_gumbo_detach(VeltoGumbo* g, GumboNode* node) {
    GumboVector* children = child_vector(node->parent);
    if (children) {
        int index = gumbo_vector_index_of(children, node);
        if (index >= 0) {
            gumbo_vector_remove_at(&g->parser, (unsigned) index, children);
            renumber(children, (unsigned) index);
        }
    }
    node->parent = NULL;
    node->index_within_parent = -1;
}

bool velto_gumbo_insert(VeltoGumbo* g, GumboNode* parent, GumboNode* node, int index) {
    GumboVector* children = child_vector(parent);
    if (!children || !node) return false;
    for (GumboNode* up = parent; up; up = up->parent) {
        if (up == node) return false;
    }
    velto_gumbo_detach(g, node);
    if (index < 0 || (unsigned) index > children->length) index = (int) children->length;
    gumbo_vector_insert_at(&g->parser, node, (unsigned) index, children);
    node->parent = parent;
    renumber(children, (unsigned) index);
    return true;
}

GumboAttribute* velto_gumbo_add_attribute(VeltoGumbo* g, GumboNode* element, const char* name,
                                          const char* value) {
    GumboAttribute* a = (GumboAttribute*) gumbo_parser_allocate(&g->parser, sizeof(GumboAttribute));
    memset(a, 0, sizeof(*a));
    a->attr_namespace = GUMBO_ATTR_NAMESPACE_NONE;
    a->name = gumbo_copy_stringz(&g->parser, name);
    a->original_name = kGumboEmptyString;
    a->value = gumbo_copy_stringz(&g->parser, value);
    a->original_value = kGumboEmptyString;
    gumbo_vector_add(&g->parser, a, &element->v.element.attributes);
    return a;
}

void velto_gumbo_set_attribute_value(VeltoGumbo* g, GumboAttribute* a, const char* value) {
    char* copy = gumbo_copy_stringz(&g->parser, value);
    gumbo_parser_deallocate(&g->parser, (void*) a->value);
    a->value = copy;
}

void velto_gumbo_remove_attribute(VeltoGumbo* g, GumboNode* element, GumboAttribute* a) {
    GumboVector* attributes = &element->v.element.attributes;
    int index = gumbo_vector_index_of(attributes, a);
    if (index < 0) return;
    gumbo_vector_remove_at(&g->parser, (unsigned) index, attributes);
    gumbo_destroy_attribute(&g->parser, a);
}

void velto_gumbo_destroy_node(VeltoGumbo* g, GumboNode* node) {
    destroy_descendants(&g->parser, node);
    destroy_node(&g->parser, node);
}

bool velto_gumbo_depth_bounded(const VeltoGumbo* g) { return g->depthBounded; }

char* velto_gumbo_copy_string(VeltoGumbo* g, const char* text) {
    return gumbo_copy_stringz(&g->parser, text);
}

void velto_gumbo_free(VeltoGumbo* g, void* p) { gumbo_parser_deallocate(&g->parser, p); }

void* velto_gumbo_node_user_data(const GumboNode* node) {
    return ((const VeltoNodeBlock*) node)->userData;
}

void velto_gumbo_set_node_user_data(GumboNode* node, void* data) {
    ((VeltoNodeBlock*) node)->userData = data;
}
