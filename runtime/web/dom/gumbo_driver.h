#pragma once
// A C seam over gumbo's internal tokenizer and tree builder, so that DomParser can run them one
// token at a time. gumbo_driver.c compiles the library's parser, tokenizer and UTF-8 reader
// inside itself to reach their static functions; nothing else includes gumbo's private headers.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gumbo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Elements open at once, at most: no real page nests this deep (browsers stop their trees at
// the same depth).
enum { VELTO_GUMBO_MAX_DEPTH = 512 };

typedef struct VeltoGumbo VeltoGumbo;
typedef struct VeltoGumboToken VeltoGumboToken;

// The tokenizer's input position, read and replaced as one unit.
typedef struct VeltoGumboInput {
    const char* start;
    const char* tokenStart;
    const char* end;
    const char* mark;
    int32_t current;
    uint32_t line;
    uint32_t column;
    uint32_t offset;
} VeltoGumboInput;

// Output, tokenizer (over [data, data + length)) and tree-builder state made ready.
VeltoGumbo* velto_gumbo_begin(const char* data, size_t length);
// Lexes (unless the tree builder asked to reprocess) and hands one token to the tree builder.
// Answers 1 for an end tag SCRIPT, 2 for the end of input, 0 otherwise.
int velto_gumbo_step(VeltoGumbo* g);
// The element most recently created from a start-tag token, or null; answered once, so that a
// stray end tag later does not find the same element again.
GumboNode* velto_gumbo_take_last_created(VeltoGumbo* g);
void velto_gumbo_get_input(VeltoGumbo* g, VeltoGumboInput* out);
// Points the tokenizer at in and decodes the character there.
void velto_gumbo_set_input(VeltoGumbo* g, const VeltoGumboInput* in);
// The end of a written text is not the end of the document: the EOF token becomes whitespace.
void velto_gumbo_mark_token_whitespace(VeltoGumbo* g);
// Closes the tree, fills null doctype strings, drops tokenizer and tree-builder state.
void velto_gumbo_finish(VeltoGumbo* g);
bool velto_gumbo_finished(const VeltoGumbo* g);
// The page nested elements past VELTO_GUMBO_MAX_DEPTH: deeper start tags were made siblings at
// that depth (the open element closed first, as its end tag closes it), or left out where it
// would not close.
bool velto_gumbo_depth_bounded(const VeltoGumbo* g);
GumboNode* velto_gumbo_document(VeltoGumbo* g);
// Frees everything, the tree included (nodes still in the tree are destroyed with it).
void velto_gumbo_destroy(VeltoGumbo* g);

// Nodes and memory of the library.
GumboNode* velto_gumbo_create_element(VeltoGumbo* g, GumboTag tag);
void velto_gumbo_destroy_node(VeltoGumbo* g, GumboNode* node);
char* velto_gumbo_copy_string(VeltoGumbo* g, const char* text);
void velto_gumbo_free(VeltoGumbo* g, void* p);
// Called with every block the library frees from now on (null: no one is told).
void velto_gumbo_set_free_observer(VeltoGumbo* g, void (*freed)(void* context, void* p), void* context);
// Tree changes from scripts. detach takes a node out of its parent (nothing without one); insert
// puts it at index among parent's children (out of range: last), after detaching it, and refuses
// (false) a parent that cannot hold children or a node that is parent itself or its ancestor.
void velto_gumbo_detach(VeltoGumbo* g, GumboNode* node);
bool velto_gumbo_insert(VeltoGumbo* g, GumboNode* parent, GumboNode* node, int index);
// Attributes of an element, in library memory (names are stored as given).
GumboAttribute* velto_gumbo_add_attribute(VeltoGumbo* g, GumboNode* element, const char* name,
                                          const char* value);
void velto_gumbo_set_attribute_value(VeltoGumbo* g, GumboAttribute* a, const char* value);
void velto_gumbo_remove_attribute(VeltoGumbo* g, GumboNode* element, GumboAttribute* a);
// Every node carries one pointer-sized user-data slot, null when the node is made.
void* velto_gumbo_node_user_data(const GumboNode* node);
void velto_gumbo_set_node_user_data(GumboNode* node, void* data);

#ifdef __cplusplus
}
#endif
