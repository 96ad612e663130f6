/*
 * Connects script calls to the static WebStorage functions and turns their results back into
 * script values. A row first converts its arguments to strings, then makes one WebStorage call,
 * and keeps no state between calls. The exception parameter stays unnamed, so a failed write shows
 * up in the return value and not as a script exception. The list built at the end pairs each
 * script name with its row.
 */
#include "runtime/web/storage/web_storage_rows.h"

#include <string>

#include "runtime/core/script/exact_text.h"
#include "runtime/web/storage/web_storage.h"

namespace velto {

namespace {

// Argument i as exact text; past the count it is undefined's text, and a conversion that throws
// gives "" (no row throws into the script).
std::string textArg(JSContextRef ctx, size_t i, size_t argc, const JSValueRef argv[]) {
    std::string out;
    scriptValueToExactText(ctx, i < argc ? argv[i] : JSValueMakeUndefined(ctx), out);
    return out;
}

// The flag decides, not the text: a stored empty string comes back as "" and stays distinct from a
// missing item.
JSValueRef textOrNull(JSContextRef ctx, const std::string& text, bool missing) {
    return missing ? JSValueMakeNull(ctx) : exactTextToScriptValue(ctx, text);
}

#define VELTO_STORAGE_ROW(name) \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)

VELTO_STORAGE_ROW(localGetItemKeyList) {
    (void)argc, (void)argv;
    return exactTextToScriptValue(ctx, WebStorage::getItemKeyList());
}

VELTO_STORAGE_ROW(localSetItem) {
    // Converting an object can run its own toString, so key and value are converted in separate
    // statements; as two arguments of one call their order would be unspecified.
    const std::string key = textArg(ctx, 0, argc, argv);
    const std::string value = textArg(ctx, 1, argc, argv);
    return WebStorage::setItem(key, value) ? JSValueMakeUndefined(ctx) : JSValueMakeBoolean(ctx, false);
}

VELTO_STORAGE_ROW(localGetItem) {
    bool missing = true;
    const std::string value = WebStorage::getItem(textArg(ctx, 0, argc, argv), missing);
    return textOrNull(ctx, value, missing);
}

VELTO_STORAGE_ROW(localRemoveItem) {
    // With no store open, WebStorage counts a removal as done, so the row answers undefined;
    // localSetItem answers false in that state.
    const bool removed = WebStorage::removeItem(textArg(ctx, 0, argc, argv));
    return removed ? JSValueMakeUndefined(ctx) : JSValueMakeBoolean(ctx, false);
}

VELTO_STORAGE_ROW(localClear) {
    (void)argc, (void)argv;
    return WebStorage::clear() ? JSValueMakeUndefined(ctx) : JSValueMakeBoolean(ctx, false);
}

VELTO_STORAGE_ROW(sessionSetItem) {
    const std::string key = textArg(ctx, 0, argc, argv);
    WebStorage::sessionSetItem(key, textArg(ctx, 1, argc, argv));
    return JSValueMakeUndefined(ctx);
}

VELTO_STORAGE_ROW(sessionGetItem) {
    bool missing = true;
    const std::string value = WebStorage::sessionGetItem(textArg(ctx, 0, argc, argv), missing);
    return textOrNull(ctx, value, missing);
}

VELTO_STORAGE_ROW(sessionRemoveItem) {
    WebStorage::sessionRemoveItem(textArg(ctx, 0, argc, argv));
    return JSValueMakeUndefined(ctx);
}

VELTO_STORAGE_ROW(sessionClear) {
    (void)argc, (void)argv;
    WebStorage::sessionClear();
    return JSValueMakeUndefined(ctx);
}

#undef VELTO_STORAGE_ROW

}  // namespace

std::vector<JsFunctionEntry> webStorageRows() {
    return {
        {"localStorageGetItemKeyList", localGetItemKeyList},
        {"localStorageSetItem", localSetItem},
        {"localStorageGetItem", localGetItem},
        {"localStorageRemoveItem", localRemoveItem},
        {"localStorageClear", localClear},
        {"sessionStorageSetItem", sessionSetItem},
        {"sessionStorageGetItem", sessionGetItem},
        {"sessionStorageRemoveItem", sessionRemoveItem},
        {"sessionStorageClear", sessionClear},
    };
}

}  // namespace velto
