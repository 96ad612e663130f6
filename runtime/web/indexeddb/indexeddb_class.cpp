/*
 * Turns script calls into database operations and brings each outcome back to the script's
 * callbacks object. A function finds its database through the script's this, reads its arguments
 * through Args and runs the operation before it returns. The outcome goes through report and post
 * into a Completion, which holds the objects it needs until a main-thread task calls onSuccess or
 * onError. Functions without a callbacks object answer in their return value or give undefined.
 * Opening a database uses the same Completion, but posts a second task when the version was
 * upgraded.
 */
#include "runtime/web/indexeddb/indexeddb_class.h"

#include <memory>
#include <string>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/exact_text.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/async_task.h"
#include "runtime/web/indexeddb/indexeddb.h"

namespace velto {

// ---------------------------------------------------------------------------------------------
// One-argument event calls

namespace {

// A null target makes the call a no-op, so the callers below pass theirs on unchecked. The
// argument is held by value, so its address can serve as an argument array of length one for the
// whole call.
void callWith(BoundObject* target, int internedIndex, ScriptValue argument) {
    if (!target) return;
    BoundObject::callEvent(target, ScriptValueType::Any, internedIndex, 1, &argument).release();
}

}  // namespace

void callMethodWithString(BoundObject* target, int internedIndex, const char* bytes, size_t length) {
    callWith(target, internedIndex, ScriptValue::fromBytes(bytes, length));
}

void callMethodWithCString(BoundObject* target, int internedIndex, const char* text) {
    callWith(target, internedIndex, text ? ScriptValue::fromString(text) : ScriptValue::fromObject(nullptr));
}

// Differs from callMethodWithCString only for a null text: the script gets an empty string here,
// and a null object there.
void callMethodWithText(BoundObject* target, int internedIndex, const char* text) {
    callWith(target, internedIndex, ScriptValue::fromString(text ? text : ""));
}

void callMethodWithBool(BoundObject* target, int internedIndex, bool value) {
    callWith(target, internedIndex, ScriptValue::boolean(value));
}

// Script numbers are doubles, so values are exact only up to 2^53: 9007199254740993 arrives as
// 9007199254740992.
void callMethodWithNumber(BoundObject* target, int internedIndex, int64_t value) {
    callWith(target, internedIndex, ScriptValue::number(double(value)));
}

void callMethodWithObject(BoundObject* target, int internedIndex, BoundObject* object) {
    callWith(target, internedIndex, ScriptValue::fromObject(object));
}

// Wraps with the same BoundClass that self() looks objects up in; that is how the functions of the
// script object find this database again.
void IndexedDBDatabase::createJsObject(JSContextRef ctx) { BoundObject::wrapNew(ctx, indexedDBClass().get(), this); }

namespace {

// ---------------------------------------------------------------------------------------------
// Completions

enum class Delivery { Open, Done, Count, Text, Rows };

// The callbacks object and the database, held until the completion (and, after an upgrade,
// the success that follows it) has run or was dropped unrun.
struct Completion {
    // Chooses the argument that onSuccess gets; a failed outcome ignores it.
    Delivery delivery = Delivery::Done;
    // Both pointers are owned references and either may be null: a failed open leaves no database
    // to hold.
    BoundObject* callbacks = nullptr;
    IndexedDBDatabase* database = nullptr;
    IdbOutcome outcome;

    Completion() = default;
    // A copy would drop the same two references a second time in its destructor.
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() {
        if (callbacks) callbacks->dropRef();
        if (database) database->dropRef();
    }

    // Makes one call at most: onError for a failed outcome, otherwise onSuccess with the argument
    // that delivery picks. A Count outcome of 3 arrives as onSuccess(3), and a failure that is not
    // a full disk as onError(false).
    void run() {
        if (!callbacks) return;
        if (!outcome.ok) {
            // A full disk is named, so that the page can tell it from a fault of its own.
            if (outcome.diskFull)
                callMethodWithText(callbacks, InternedNames::kOnError, "QuotaExceededError");
            else
                callMethodWithBool(callbacks, InternedNames::kOnError, false);
            return;
        }
        switch (delivery) {
            // The open function sets ok only when there is a database, so the object passed here
            // is not null.
            case Delivery::Open: callMethodWithObject(callbacks, InternedNames::kOnSuccess, database); break;
            case Delivery::Done: callMethodWithText(callbacks, InternedNames::kOnSuccess, ""); break;
            case Delivery::Count: callMethodWithNumber(callbacks, InternedNames::kOnSuccess, outcome.count); break;
            case Delivery::Text:
                // Sent with its size, so a NUL inside the stored text is not taken for its end
                // here.
                callMethodWithString(callbacks, InternedNames::kOnSuccess, outcome.text.data(), outcome.text.size());
                break;
            case Delivery::Rows: callMethodWithCString(callbacks, InternedNames::kOnSuccess, outcome.text.c_str()); break;
        }
    }
};

// Takes over one reference of callbacks; takes one of database.
void post(Delivery delivery, BoundObject* callbacks, IndexedDBDatabase* database, IdbOutcome outcome) {
    // Completion cannot be copied, so the task captures it through a shared_ptr. Destroying the
    // task then frees it, whether it ran or not.
    auto completion = std::make_shared<Completion>();
    completion->delivery = delivery;
    completion->callbacks = callbacks;
    completion->database = database;
    // The script may let go of the database before the task runs, so the completion needs a
    // reference of its own.
    if (database) database->addRef();
    completion->outcome = std::move(outcome);
    AsyncTaskPool::postToMainThread([completion] { completion->run(); });
}

// ---------------------------------------------------------------------------------------------
// Arguments

struct Args {
    // The values are borrowed from the running script call, so an Args must not outlive it; what a
    // completion needs is converted or referenced first.
    JSContextRef ctx;
    size_t argc;
    const JSValueRef* argv;

    // An index past the end gives nullptr, which the readers below take as a missing argument:
    // text gives "undefined", callbacks null, value an empty IdbValue and record no fields.
    JSValueRef at(size_t i) const { return i < argc ? argv[i] : nullptr; }
    // The string form of a value as exact text; "" when the conversion throws.
    std::string textOf(JSValueRef v) const {
        std::string out;
        // No exception slot is passed, so an error thrown by a toString stays here and the
        // operation goes on with the empty text.
        scriptValueToExactText(ctx, v, out);
        return out;
    }
    // A missing argument reads as "undefined".
    std::string text(size_t i) const {
        JSValueRef v = at(i);
        return v ? textOf(v) : "undefined";
    }
    // The callbacks object with one reference for the caller, or null for a non-object.
    BoundObject* callbacks(size_t i) const {
        // The reference has to reach report or post, which hand it to a Completion; returning
        // early with a non-null result would leak it.
        JSValueRef v = at(i);
        return v && JSValueIsObject(ctx, v) ? BoundObject::fromJsValue(ctx, v) : nullptr;
    }
    // Null, undefined, objects and symbols become an empty IdbValue, so an array or a Date given
    // as a key or a field carries no content.
    IdbValue value(JSValueRef v) const {
        if (!v) return {};
        switch (JSValueGetType(ctx, v)) {
            // The type is known by now, so this conversion can neither run script nor throw and
            // needs no exception slot.
            case kJSTypeNumber: return IdbValue::ofNumber(JSValueToNumber(ctx, v, nullptr));
            case kJSTypeBoolean: return IdbValue::ofBoolean(JSValueToBoolean(ctx, v));
            case kJSTypeString: return IdbValue::ofText(textOf(v));
            default: return {};
        }
    }
    IdbValue key(size_t i) const { return value(at(i)); }
    // The record's enumerable properties as (name, value) pairs, in enumeration order.
    IdbFields record(size_t i) const {
        IdbFields fields;
        JSValueRef v = at(i);
        if (!v || !JSValueIsObject(ctx, v)) return fields;
        JSObjectRef object = toObjectRef(v);
        // The copied array is owned here until the release below; the names read from it by index
        // are borrowed and must not be released.
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
        const size_t count = JSPropertyNameArrayGetCount(names);
        fields.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, k);
            // A getter may throw. Its field then stays in the list with an empty value and the
            // loop goes on: {a: 1, get b() { throw 0; }} gives a with 1 and b with nothing.
            JSValueRef thrown = nullptr;
            JSValueRef field = JSObjectGetProperty(ctx, object, name, &thrown);
            fields.emplace_back(scriptStringToExactText(name), thrown ? IdbValue() : value(field));
        }
        JSPropertyNameArrayRelease(names);
        return fields;
    }
};

// A null result makes VELTO_IDB_SELF return undefined, so the functions below can use db
// unchecked.
IndexedDBDatabase* self(JSContextRef ctx, JSObjectRef thisObject) {
    return indexedDBClass().thisNative<IndexedDBDatabase>(ctx, thisObject);
}

// An operation with a completion: without a callbacks object it still runs, unreported.
void report(Delivery delivery, BoundObject* callbacks, IndexedDBDatabase* db, IdbOutcome outcome) {
    // The operation has already run, as report's last argument. The flag is taken before ok and
    // callbacks are looked at, so once for each reported operation, and is copied only into a
    // failed outcome.
    const bool diskFull = IndexedDBBackend::takeDiskFull();
    if (!outcome.ok) outcome.diskFull = diskFull;
    if (callbacks) post(delivery, callbacks, db, std::move(outcome));
}

// The signature JavaScriptCore asks of a native function. Its exception slot is left unnamed, so a
// function cannot throw into the script; failures are told through the callbacks object.
#define VELTO_IDB_METHOD(name)                                                                      \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,             \
                    const JSValueRef argv[], JSValueRef*)
// Declares db and a in the function and may return from it, so it has to stand first.
#define VELTO_IDB_SELF                                                                              \
    IndexedDBDatabase* db = self(ctx, thisObject);                                                  \
    if (!db) return JsUtil::makeUndefined(ctx);                                                     \
    const Args a{ctx, argc, argv}

VELTO_IDB_METHOD(dbCreateObjectStore) {
    VELTO_IDB_SELF;
    // Options: only a string "keyPath" counts; "autoIncrement" generates nothing.
    std::string keyPath = "id";
    JSValueRef options = a.at(1);
    if (options && JSValueIsObject(ctx, options)) {
        JsHandle path = getObjectPropertyByName(JsHandle(ctx, options), "keyPath");
        // Any other type leaves the default: {keyPath: 7} keeps "id", while {keyPath: "k"} gives
        // "k".
        if (path.value && JSValueIsString(ctx, path.value)) keyPath = a.textOf(path.value);
    }
    // The script gets undefined whatever comes of this; no completion is posted.
    db->createObjectStore(a.text(0), keyPath);
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(dbDeleteObjectStore) {
    VELTO_IDB_SELF;
    db->deleteObjectStore(a.text(0));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(dbClose) {
    VELTO_IDB_SELF;
    (void)a;
    // Completions already posted keep their references, so the object itself outlives the close
    // until they are gone.
    db->close();
    return JsUtil::makeUndefined(ctx);
}

// Answers whether the store exists and makes no store object; the store functions take the store's
// name as their first argument on each call instead.
VELTO_IDB_METHOD(transObjectStore) {
    VELTO_IDB_SELF;
    return JsUtil::makeBool(ctx, db->hasObjectStore(a.text(0)));
}

VELTO_IDB_METHOD(storeAdd) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    report(Delivery::Done, callbacks, db, db->add(store, a.record(2)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeClear) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    report(Delivery::Done, a.callbacks(1), db, db->clear(store));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeCount) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    // A count is worth only its answer, so with nobody to tell it is not run, unlike the other
    // operations with a completion.
    if (!callbacks) return JsUtil::makeUndefined(ctx);
    report(Delivery::Count, callbacks, db, db->count(store, a.text(2)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeGet) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    // Read into a local before the key: C++ does not fix the order in which one call's arguments
    // are evaluated, and a conversion to text may run script code.
    const std::string keyPath = a.text(2);
    // The key keeps its script type: 1 goes in as a number and "1" as a text.
    report(Delivery::Text, callbacks, db, db->get(store, keyPath, a.key(3)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeGetKeyPath) {
    VELTO_IDB_SELF;
    // Answers in the return value, without a completion. The text is converted with its length, so
    // a NUL in a key path is kept.
    return exactTextToScriptValue(ctx, db->getKeyPath(a.text(0)));
}

VELTO_IDB_METHOD(storePut) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    const std::string keyPath = a.text(2);
    report(Delivery::Done, callbacks, db, db->put(store, keyPath, a.record(3)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeDelete) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    report(Delivery::Done, callbacks, db, db->remove(store, a.key(2)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeCreateIndex) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    const std::string index = a.text(1);
    const std::string column = a.text(2);
    db->createIndex(store, index, column, JsUtil::toBool(ctx, argumentAt(ctx, 3, argc, argv)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeDeleteIndex) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    db->deleteIndex(store, a.text(1));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeOpenKeyCursor) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    BoundObject* callbacks = a.callbacks(1);
    // The whole result arrives in one onSuccess as a single text, not row by row as with a cursor
    // of the web API.
    report(Delivery::Rows, callbacks, db, db->openKeyCursor(store, a.text(2)));
    return JsUtil::makeUndefined(ctx);
}

VELTO_IDB_METHOD(storeOpenCursor) {
    VELTO_IDB_SELF;
    const std::string store = a.text(0);
    report(Delivery::Rows, a.callbacks(1), db, db->openCursor(store));
    return JsUtil::makeUndefined(ctx);
}

#undef VELTO_IDB_SELF
#undef VELTO_IDB_METHOD

// JavaScriptCore reads the table up to the entry with a null name, so new functions go before that
// entry.
const JSStaticFunction kFunctions[] = {
    {"db_createObjectStore", dbCreateObjectStore, kJSPropertyAttributeNone},
    {"db_deleteObjectStore", dbDeleteObjectStore, kJSPropertyAttributeNone},
    {"db_close", dbClose, kJSPropertyAttributeNone},
    {"trans_objectStore", transObjectStore, kJSPropertyAttributeNone},
    {"store_add", storeAdd, kJSPropertyAttributeNone},
    {"store_clear", storeClear, kJSPropertyAttributeNone},
    {"store_count", storeCount, kJSPropertyAttributeNone},
    {"store_get", storeGet, kJSPropertyAttributeNone},
    {"store_getKeyPath", storeGetKeyPath, kJSPropertyAttributeNone},
    {"store_put", storePut, kJSPropertyAttributeNone},
    {"store_delete", storeDelete, kJSPropertyAttributeNone},
    {"store_createIndex", storeCreateIndex, kJSPropertyAttributeNone},
    {"store_deleteIndex", storeDeleteIndex, kJSPropertyAttributeNone},
    {"store_openKeyCursor", storeOpenKeyCursor, kJSPropertyAttributeNone},
    {"store_openCursor", storeOpenCursor, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------------------------
// The constructor object's functions

JSValueRef open(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    const Args a{ctx, argc, argv};
    const std::string name = a.text(0);
    const uint32_t version = JsUtil::toUnsigned(ctx, argumentAt(ctx, 1, argc, argv));
    BoundObject* callbacks = a.callbacks(2);
    // Without a callbacks object nobody could receive the database, so it is not opened at all.
    if (!callbacks) return JsUtil::makeUndefined(ctx);
    // A database comes with one reference that belongs to this function: the upgrade branch moves
    // it into held, the other path drops it once post has taken its own.
    const IndexedDBBackend::Opened opened = IndexedDBBackend::open(name, version);
    IdbOutcome outcome;
    outcome.ok = opened.database != nullptr;
    const bool diskFull = IndexedDBBackend::takeDiskFull();
    if (!outcome.ok) outcome.diskFull = diskFull;
    if (opened.upgraded) {
        // "onUpgradeNeeded", then "onSuccess" with the same object; the references go with the
        // second.
        auto held = std::make_shared<Completion>();
        held->delivery = Delivery::Open;
        held->callbacks = callbacks;
        held->database = opened.database;
        held->outcome = outcome;
        // Posted first, because the script has to finish its upgrade before it hears of success.
        // Both tasks share held, so the two objects stay alive until the second is done.
        AsyncTaskPool::postToMainThread([held] {
            ScriptValue database = ScriptValue::fromObject(held->database);
            BoundObject::callMethod(held->callbacks, ScriptValueType::Any, "onUpgradeNeeded", 1, &database).release();
        });
        AsyncTaskPool::postToMainThread([held] { held->run(); });
        return JsUtil::makeUndefined(ctx);
    }
    post(Delivery::Open, callbacks, opened.database, outcome);
    // Only after post has added its reference; dropped earlier, this one could be the last.
    if (opened.database) opened.database->dropRef();
    return JsUtil::makeUndefined(ctx);
}

JSValueRef deleteDatabase(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                          JSValueRef*) {
    return JsUtil::makeBool(ctx, IndexedDBBackend::deleteDatabase(Args{ctx, argc, argv}.text(0)));
}

// Both keys are compared by their string forms, so 10 and "10" go in as the same text.
JSValueRef cmp(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    const Args a{ctx, argc, argv};
    return JsUtil::makeNumber(ctx, IndexedDBBackend::compareKeys(a.text(0), a.text(1)));
}

const JsFunctionEntry kConstructorFunctions[] = {
    {"open", open},
    {"deleteDatabase", deleteDatabase},
    {"cmp", cmp},
};

}  // namespace

// Built on first use and the same object afterwards, so registration, wrapping and lookup agree on
// one class whichever comes first.
BoundClass& indexedDBClass() {
    static BoundClass cls({"indexedDB", nullptr, nullptr, kFunctions, nullptr});
    return cls;
}

void registerIndexedDBClass(JSContextRef ctx, JSObjectRef target) {
    // The constructor's table has no closing entry, so the 3 must follow its length; a fourth
    // entry would otherwise be left out.
    indexedDBClass().declare(ctx, target).addFunctions(kConstructorFunctions, 3);
}

}  // namespace velto
