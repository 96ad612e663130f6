// Feeds arbitrary bytes to the property-list reader and to the loaders of the user-defaults and
// secure-store files, and to the reader of a user-defaults journal. Nothing may crash, hang or
// grow without bound, and whatever parses must settle after one save: saving what was read back
// reads back the same again (a stored file must not drift from save to save). Bytes are not
// compared: libplist's writer shares equal data objects depending on where they sit in memory.
// What a journal's changes leave must still be a file the store can write.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"

using namespace velto::port;

namespace {

// Value equality, except that a NaN equals a NaN.
bool same(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Real:
        return (std::isnan(a.asReal()) && std::isnan(b.asReal())) || a.asReal() == b.asReal();
    case Value::Type::Array: {
        const Array &x = a.asArray(), &y = b.asArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case Value::Type::Dictionary: {
        const Dictionary &x = a.asDictionary(), &y = b.asDictionary();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    default:
        return a == b;
    }
}

Value saveAndLoad(const Value& value, PlistFormat format) {
    PlistWrite w = PropertyList::write(value, format);
    if (!w.ok()) std::abort();
    PlistRead r = PropertyList::read(w.bytes);
    if (!r.ok() || r.format != format) std::abort();
    return r.value;
}

void checkRoundTrip(const Value& value) {
    if (!PropertyList::check(value).empty()) return;  // e.g. text that is not UTF-8
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        Value once = saveAndLoad(value, format);
        if (!same(saveAndLoad(once, format), once)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlistRead r = PropertyList::read(data, size);
    if (r.ok()) checkRoundTrip(r.value);

    const Data bytes(data, data + size);
    Dictionary values;
    // Whatever the loader keeps must be writable, or every later save would fail.
    if (UserDefaults::decode(bytes, values) && !PropertyList::check(Value(values)).empty())
        std::abort();
    Dictionary services;
    SecureStore::decode(bytes, services);

    // The bytes as a journal of the file whose hash their header names (little-endian), over an
    // empty file and over what the loader kept.
    uint64_t claimed = 0;
    for (size_t i = 0; i < 8 && 8 + i < size; ++i) claimed |= uint64_t(data[8 + i]) << (8 * i);
    Dictionary empty;
    for (const Dictionary* base : {&empty, &values}) {
        size_t at = 0;
        const auto read = [&](void* out, size_t n) {
            n = std::min(n, size - at);
            std::memcpy(out, data + at, n);
            at += n;
            return n;
        };
        Dictionary journaled = *base;
        const UserDefaults::JournalRead r = UserDefaults::readJournal(read, claimed, journaled);
        if (r.wholeBytes > size || (!r.ours && r.changes)) std::abort();
        if (PropertyList::check(Value(*base)).empty() && !PropertyList::check(Value(journaled)).empty()) std::abort();
    }
    return 0;
}
