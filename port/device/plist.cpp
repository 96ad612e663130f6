#include "port/device/plist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <vector>

#include "port/device/files.h"

namespace velto::port {

namespace {

struct PlistFree {
    void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// ---- Shape checks that run before libplist sees the bytes ----------------------------------

uint64_t readBigEndian(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// libplist parses a binary plist recursively and copies shared objects once per reference, so
// a few hundred bytes can describe a tree of 2^60 nodes or a chain deep enough to overflow the
// stack. This walks the object graph (without recursion) and measures what parsing would build.
std::string checkBinaryShape(const uint8_t* p, size_t size) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer) return "binary property list is truncated";
    const uint8_t* t = p + size - kTrailer;
    const unsigned offsetSize = t[6], refSize = t[7];
    const uint64_t count = readBigEndian(t + 8, 8);
    const uint64_t top = readBigEndian(t + 16, 8);
    const uint64_t tableAt = readBigEndian(t + 24, 8);
    const uint64_t end = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return "binary property list has a bad trailer";
    if (count == 0 || top >= count || tableAt < kHeader || tableAt > end)
        return "binary property list has a bad trailer";
    if (count > (end - tableAt) / offsetSize)
        return "binary property list's offset table runs past the end";
    // Every object of a sound file is reachable, so more objects than nodes allowed can only
    // mean a file we refuse anyway; checking now keeps the bookkeeping below small.
    if (count > PropertyList::kMaxExpandedNodes)
        return "binary property list expands to more than the allowed size";

    struct Shape {
        unsigned kind = 0;      // high nibble of the marker
        uint64_t refsAt = 0;    // where the child references start
        uint64_t children = 0;  // how many references
        uint64_t payloadAt = 0; // where string or data bytes start
        uint64_t bytes = 0;     // string or data payload
    };
    // Reads the header of object i; children and payload must lie before the offset table.
    auto shapeOf = [&](uint64_t i, Shape& s, std::string& error) -> bool {
        uint64_t at = readBigEndian(p + tableAt + i * offsetSize, offsetSize);
        if (at < kHeader || at >= tableAt) {
            error = "binary property list has an object offset out of bounds";
            return false;
        }
        const uint8_t marker = p[at];
        const unsigned kind = marker >> 4, info = marker & 0x0f;
        s = Shape{};
        s.kind = kind;
        // Only sized kinds need a look: data, strings, arrays, sets and dictionaries.
        const bool sized = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0x7 ||
                           kind == 0xa || kind == 0xb || kind == 0xc || kind == 0xd;
        if (!sized) return true;
        uint64_t n = info, pos = at + 1;
        if (info == 0x0f) {
            if (pos >= tableAt || (p[pos] >> 4) != 0x1 || (p[pos] & 0x0f) > 3) {
                error = "binary property list has a bad object length";
                return false;
            }
            unsigned width = 1u << (p[pos] & 0x0f);
            if (width > tableAt - pos - 1) {
                error = "binary property list has an object running past its end";
                return false;
            }
            n = readBigEndian(p + pos + 1, width);
            pos += 1 + width;
        }
        const uint64_t room = tableAt - pos;
        if (kind >= 0xa) {
            uint64_t refs = kind == 0xd ? n * 2 : n;
            if ((kind == 0xd && n > std::numeric_limits<uint64_t>::max() / 2) ||
                refs > room / refSize) {
                error = "binary property list has a container running past its end";
                return false;
            }
            s.refsAt = pos;
            s.children = refs;
        } else {
            uint64_t bytes = kind == 0x6 ? n * 2 : n;
            if ((kind == 0x6 && n > std::numeric_limits<uint64_t>::max() / 2) || bytes > room) {
                error = "binary property list has a string or data running past its end";
                return false;
            }
            s.payloadAt = pos;
            s.bytes = bytes;
        }
        return true;
    };
    // libplist asserts (aborting the process) when a dictionary key holds a NUL character, so
    // such keys are refused here. Checked once per object, however often it is shared.
    std::vector<uint8_t> keyChecked(count, 0);
    auto keyHasNul = [&](uint64_t i, std::string& error) -> bool {
        if (keyChecked[i]) return false;
        Shape s;
        if (!shapeOf(i, s, error)) return true;
        const uint8_t* b = p + s.payloadAt;
        bool nul = false;
        if (s.kind == 0x5 || s.kind == 0x7) {
            nul = std::memchr(b, 0, size_t(s.bytes)) != nullptr;
        } else if (s.kind == 0x6) {
            for (uint64_t k = 0; k + 1 < s.bytes && !nul; k += 2) nul = b[k] == 0 && b[k + 1] == 0;
        }
        if (nul) error = "binary property list has a dictionary key holding a NUL character";
        keyChecked[i] = 1;
        return nul;
    };

    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(count, kNew);
    std::vector<uint64_t> nodes(count, 0), bytes(count, 0);
    std::vector<uint32_t> depth(count, 0);
    struct Frame {
        uint64_t object;
        Shape shape;
        uint64_t next = 0;
    };
    std::vector<Frame> stack;
    std::string error;

    auto open = [&](uint64_t object) -> bool {
        if (stack.size() >= size_t(PropertyList::kMaxDepth)) {
            error = "binary property list is nested too deeply";
            return false;
        }
        Frame f{object, {}, 0};
        if (!shapeOf(object, f.shape, error)) return false;
        state[object] = kOpen;
        nodes[object] = 1;
        bytes[object] = f.shape.bytes;
        stack.push_back(f);
        return true;
    };
    if (!open(top)) return error;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.shape.children) {
            uint64_t child = readBigEndian(p + f.shape.refsAt + f.next * refSize, refSize);
            ++f.next;
            if (child >= count) return "binary property list refers to a missing object";
            if (f.shape.kind == 0xd && f.next <= f.shape.children / 2 && keyHasNul(child, error))
                return error;
            if (state[child] == kOpen) return "binary property list contains itself";
            if (state[child] == kNew) {
                if (!open(child)) return error;
                continue;
            }
            // Already measured: fold it in below by treating it as finished again.
            uint64_t parent = f.object;
            nodes[parent] = saturatingAdd(nodes[parent], nodes[child]);
            bytes[parent] = saturatingAdd(bytes[parent], bytes[child]);
            depth[parent] = std::max(depth[parent], depth[child] + 1);
        } else {
            uint64_t done = f.object;
            state[done] = kDone;
            stack.pop_back();
            if (nodes[done] > PropertyList::kMaxExpandedNodes ||
                bytes[done] > PropertyList::kMaxExpandedBytes)
                return "binary property list expands to more than the allowed size";
            if (depth[done] >= uint32_t(PropertyList::kMaxDepth))
                return "binary property list is nested too deeply";
            if (!stack.empty()) {
                uint64_t parent = stack.back().object;
                nodes[parent] = saturatingAdd(nodes[parent], nodes[done]);
                bytes[parent] = saturatingAdd(bytes[parent], bytes[done]);
                depth[parent] = std::max(depth[parent], depth[done] + 1);
            }
        }
    }
    return {};
}

// What libplist's XML parser cannot be trusted with: NUL characters (see below) and deep
// nesting. The parser keeps its own stack, but freeing and our conversion recurse, so the
// element depth is bounded first. Counting every element errs on the safe side: only nesting
// far beyond any real property list is refused.
std::string checkXmlShape(const char* p, size_t size) {
    // A NUL (raw or as a character reference) is not XML, and inside a key it makes libplist
    // assert and abort the process.
    if (std::memchr(p, 0, size)) return "XML property list holds a NUL character";
    for (const char* amp = p; (amp = static_cast<const char*>(std::memchr(amp, '&', size_t(p + size - amp))));
         ++amp) {
        const char* q = amp + 1;
        const char* end = p + size;
        if (q >= end || *q != '#') continue;
        ++q;
        bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex) ++q;
        uint32_t value = 0;
        bool digits = false;
        for (; q < end && value <= 0x10ffff; ++q) {
            int d = *q >= '0' && *q <= '9'             ? *q - '0'
                    : hex && *q >= 'a' && *q <= 'f' ? *q - 'a' + 10
                    : hex && *q >= 'A' && *q <= 'F' ? *q - 'A' + 10
                                                    : -1;
            if (d < 0) break;
            value = value * (hex ? 16 : 10) + uint32_t(d);
            digits = true;
        }
        if (digits && value == 0) return "XML property list holds a NUL character";
    }

    const int limit = PropertyList::kMaxDepth + 2;  // <plist> and a <key> or scalar leaf
    int depth = 0;
    auto skipPast = [&](size_t from, const char* token) -> size_t {
        size_t len = std::strlen(token);
        for (size_t i = from; i + len <= size; ++i)
            if (std::memcmp(p + i, token, len) == 0) return i + len;
        return size;
    };
    size_t i = 0;
    while (i < size) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        auto startsWith = [&](const char* token) {
            size_t len = std::strlen(token);
            return i + len <= size && std::memcmp(p + i, token, len) == 0;
        };
        if (startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (startsWith("<!")) {
            i = skipPast(i + 2, ">");
        } else if (startsWith("</")) {
            if (depth > 0) --depth;
            i = skipPast(i + 2, ">");
        } else {
            // An opening tag: find its end, stepping over quoted attribute values.
            size_t j = i + 1;
            char quote = 0;
            for (; j < size; ++j) {
                if (quote) {
                    if (p[j] == quote) quote = 0;
                } else if (p[j] == '"' || p[j] == '\'') {
                    quote = p[j];
                } else if (p[j] == '>') {
                    break;
                }
            }
            bool selfClosing = j < size && j > i + 1 && p[j - 1] == '/';
            if (!selfClosing && ++depth > limit) return "XML property list is nested too deeply";
            i = j + 1;
        }
    }
    return {};
}

// ---- libplist nodes to values --------------------------------------------------------------

bool toValue(plist_t node, int depth, Value& out, std::string& error) {
    if (depth > PropertyList::kMaxDepth) {
        error = "property list is nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out = Value(int64_t(v));
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out = Value(int64_t(v));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        out = Value(std::string(s ? s : "", s ? size_t(len) : 0));
        return true;
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        const auto* b = reinterpret_cast<const uint8_t*>(d);
        out = Value(Data(b, b + (d ? size_t(len) : 0)));
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        out = Value(Date{double(sec) + double(usec) / 1e6});
        return true;
    }
    case PLIST_ARRAY: {
        Array a;
        uint32_t n = plist_array_get_size(node);
        a.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item) {
                error = "property list array has a missing item";
                return false;
            }
            if (!toValue(item, depth + 1, a.emplace_back(), error)) return false;
        }
        out = Value(std::move(a));
        return true;
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            Value v;
            ok = toValue(item, depth + 1, v, error);
            if (ok) d.insert_or_assign(std::string(key ? key : ""), std::move(v));
            std::free(key);
        }
        std::free(it);
        if (!ok) return false;
        out = Value(std::move(d));
        return true;
    }
    default:
        error = "property list holds an unknown kind of node";
        return false;
    }
}

// ---- values to libplist nodes --------------------------------------------------------------

bool isUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c == 0) return false;  // libplist takes C strings
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xe0) == 0xc0) extra = 1, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) extra = 2, cp = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) extra = 3, cp = c & 0x07;
        else return false;
        if (size_t(extra) >= n - i) return false;  // truncated sequence
        for (int k = 1; k <= extra; ++k) {
            unsigned cc = p[i + size_t(k)];
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// The microseconds libplist reports after writing (sec, usec) to a binary plist and reading it
// back. Asked of libplist itself, since the loss comes from its own arithmetic.
int32_t binaryDateReadsBack(int32_t sec, int32_t usec) {
    PlistPtr date(plist_new_date(sec, usec));
    char* buffer = nullptr;
    uint32_t length = 0;
    plist_to_bin(date.get(), &buffer, &length);
    if (!buffer) return -1;
    plist_t back = nullptr;
    plist_from_bin(buffer, length, &back);
    plist_to_bin_free(buffer);
    PlistPtr owned(back);
    int32_t s = 0, u = -1;
    if (back && plist_get_node_type(back) == PLIST_DATE) plist_get_date_val(back, &s, &u);
    return s == sec ? u : -1;
}

// libplist stores a binary date as a double and truncates the fraction when reading it back,
// so some microsecond values come back one lower and some cannot be stored at all. Left alone,
// a date could creep down a microsecond with every load and save. This picks the microseconds
// to store: ones that read back as usec when possible; otherwise ones that read back as
// usec - 1, which saving again then keeps, so a date settles after its first save.
int32_t stableBinaryMicroseconds(int32_t sec, int32_t usec) {
    if (usec <= 0 || binaryDateReadsBack(sec, usec) == usec) return usec;
    if (usec < 999999 && binaryDateReadsBack(sec, usec + 1) == usec) return usec + 1;
    if (binaryDateReadsBack(sec, usec - 1) == usec - 1) return usec - 1;
    return usec;
}

constexpr double kMinDateSeconds = -2147483648.0;  // libplist keeps dates in 32-bit seconds
constexpr double kMaxDateSeconds = 2147483647.0;

// The whole serialised form must stay within libplist's 32-bit lengths.
constexpr uint64_t kMaxWriteBytes = 1ull << 30;

struct Writer {
    explicit Writer(PlistFormat f) : format(f) {}
    PlistFormat format;
    uint64_t bytes = 0;
    std::string error;

    bool fail(std::string e) {
        error = std::move(e);
        return false;
    }

    bool count(uint64_t n) {
        bytes = saturatingAdd(bytes, n);
        return bytes <= kMaxWriteBytes || fail("property list is too large to write");
    }

    // Checks value; with build set, also makes the libplist node into *node.
    bool visit(const Value& v, int depth, bool build, plist_t* node) {
        if (depth > PropertyList::kMaxDepth) return fail("property list is nested too deeply");
        if (!count(16)) return false;
        switch (v.type()) {
        case Value::Type::Null:
            return fail("a null value has no property-list form");
        case Value::Type::Bool:
            if (build) *node = plist_new_bool(v.asBool() ? 1 : 0);
            return true;
        case Value::Type::Int:
            if (build) *node = plist_new_uint(uint64_t(v.asInt()));
            return true;
        case Value::Type::Real:
            if (build) *node = plist_new_real(v.asReal());
            return true;
        case Value::Type::String: {
            const std::string& s = v.asString();
            if (!isUtf8(s)) return fail("text is not valid UTF-8 or holds a NUL character");
            if (!count(s.size())) return false;
            if (build) *node = plist_new_string(s.c_str());
            return true;
        }
        case Value::Type::Data: {
            const Data& d = v.asData();
            if (!count(uint64_t(d.size()) * 2)) return false;  // base64 in XML
            if (build) *node = plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
            return true;
        }
        case Value::Type::Date: {
            double s = v.asDate().seconds;
            if (!std::isfinite(s) || s < kMinDateSeconds || s >= kMaxDateSeconds + 1)
                return fail("date is outside the range a property list can hold");
            if (build) {
                double whole = std::floor(s);
                // libplist reads a binary date's fraction without its sign (-0.5 comes back as
                // 0.5), so dates before 2001 keep whole seconds, as XML dates always do.
                int32_t usec = format == PlistFormat::Xml || whole < 0
                                   ? 0
                                   : int32_t(std::lround((s - whole) * 1e6));
                int64_t sec = int64_t(whole);
                if (usec >= 1000000) {
                    usec -= 1000000;
                    ++sec;
                }
                if (sec > int64_t(kMaxDateSeconds)) sec = int64_t(kMaxDateSeconds), usec = 0;
                if (format == PlistFormat::Binary) usec = stableBinaryMicroseconds(int32_t(sec), usec);
                *node = plist_new_date(int32_t(sec), usec);
            }
            return true;
        }
        case Value::Type::Array: {
            PlistPtr array(build ? plist_new_array() : nullptr);
            for (const Value& item : v.asArray()) {
                plist_t child = nullptr;
                if (!visit(item, depth + 1, build, &child)) return false;
                if (build) plist_array_append_item(array.get(), child);
            }
            if (build) *node = array.release();
            return true;
        }
        case Value::Type::Dictionary: {
            PlistPtr dict(build ? plist_new_dict() : nullptr);
            for (const auto& [key, item] : v.asDictionary()) {
                if (!isUtf8(key))
                    return fail("dictionary key is not valid UTF-8 or holds a NUL character");
                if (!count(key.size())) return false;
                plist_t child = nullptr;
                if (!visit(item, depth + 1, build, &child)) return false;
                if (build) plist_dict_set_item(dict.get(), key.c_str(), child);
            }
            if (build) *node = dict.release();
            return true;
        }
        }
        return fail("unknown value kind");
    }
};

}  // namespace

PlistRead PropertyList::read(const void* bytes, size_t size) {
    PlistRead r;
    r.status = PlistStatus::Malformed;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (size == 0 || !p) {
        r.error = "property list is empty";
        return r;
    }
    if (uint64_t(size) > std::numeric_limits<uint32_t>::max()) {
        r.status = PlistStatus::TooLarge;
        r.error = "property list is too large";
        return r;
    }
    const char* c = static_cast<const char*>(bytes);
    const bool binary = plist_is_binary(c, uint32_t(size)) != 0;
    std::string shape = binary ? checkBinaryShape(p, size) : checkXmlShape(c, size);
    if (!shape.empty()) {
        r.error = std::move(shape);
        return r;
    }
    plist_t root = nullptr;
    if (binary) plist_from_bin(c, uint32_t(size), &root);
    else plist_from_xml(c, uint32_t(size), &root);
    PlistPtr owned(root);
    if (!root) {
        r.error = binary ? "not a valid binary property list" : "not a valid XML property list";
        return r;
    }
    if (!toValue(root, 0, r.value, r.error)) {
        r.value = Value();
        return r;
    }
    r.status = PlistStatus::Ok;
    r.format = binary ? PlistFormat::Binary : PlistFormat::Xml;
    return r;
}

PlistRead PropertyList::readFile(const std::string& path, uint64_t maxSize) {
    FileRead f = readWholeFile(path, maxSize);
    if (!f.ok()) {
        PlistRead r;
        r.status = f.status == FileStatus::NotFound   ? PlistStatus::NotFound
                   : f.status == FileStatus::TooLarge ? PlistStatus::TooLarge
                                                      : PlistStatus::IoError;
        r.error = std::move(f.error);
        return r;
    }
    PlistRead r = read(f.bytes);
    if (!r.ok()) r.error = path + ": " + r.error;
    return r;
}

std::string PropertyList::check(const Value& value) {
    Writer w(PlistFormat::Binary);
    w.visit(value, 0, false, nullptr);
    return w.error;
}

PlistWrite PropertyList::write(const Value& value, PlistFormat format) {
    PlistWrite out;
    Writer w(format);
    plist_t root = nullptr;
    if (!w.visit(value, 0, true, &root)) {
        out.error = std::move(w.error);
        return out;
    }
    PlistPtr owned(root);
    char* buffer = nullptr;  // libplist silently writes nothing into a non-null pointer
    uint32_t length = 0;
    if (format == PlistFormat::Xml) plist_to_xml(root, &buffer, &length);
    else plist_to_bin(root, &buffer, &length);
    if (!buffer || length == 0) {
        if (buffer) (format == PlistFormat::Xml ? plist_to_xml_free : plist_to_bin_free)(buffer);
        out.error = "libplist could not serialise the value";
        return out;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(buffer);
    out.bytes.assign(b, b + length);
    (format == PlistFormat::Xml ? plist_to_xml_free : plist_to_bin_free)(buffer);
    return out;
}

bool PropertyList::writeFile(const std::string& path, const Value& value, PlistFormat format,
                             mode_t mode, std::string* error) {
    PlistWrite w = write(value, format);
    if (!w.ok()) {
        if (error) *error = std::move(w.error);
        return false;
    }
    return writeFileAtomically(path, w.bytes.data(), w.bytes.size(), mode, error);
}

}  // namespace velto::port
