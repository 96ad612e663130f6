#pragma once
// The IndexedDB engine's script side: the class "indexedDB" whose objects are databases (their
// db_, trans_ and store_ functions), the constructor object velto_native.indexedDB with
// "open", "deleteDatabase" and "cmp", and the completions that deliver each outcome to the
// script's callbacks object ("onUpgradeNeeded", "onSuccess", "onError") when the main-thread
// queue is next drained. Also the small calls of one interned-name method with one argument.
// Called by the script engine's registration; calls the engine (indexeddb.h), BoundObject and
// the async task pool. Main thread only.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>

namespace velto {

class BoundClass;
class BoundObject;

BoundClass& indexedDBClass();
// Makes velto_native.indexedDB on target.
void registerIndexedDBClass(JSContextRef ctx, JSObjectRef target);

// target[name](argument) for the interned name at internedIndex; the result is dropped.
void callMethodWithString(BoundObject* target, int internedIndex, const char* bytes, size_t length);
// A null text gives null.
void callMethodWithCString(BoundObject* target, int internedIndex, const char* text);
void callMethodWithText(BoundObject* target, int internedIndex, const char* text);
void callMethodWithBool(BoundObject* target, int internedIndex, bool value);
void callMethodWithNumber(BoundObject* target, int internedIndex, int64_t value);
void callMethodWithObject(BoundObject* target, int internedIndex, BoundObject* object);

}  // namespace velto
