#pragma once
// Property lists: XML and binary plists (bytes or files) to and from port::Value, on libplist.
// Called by the bundle's Info.plist reader, user defaults, the secure store and identifiers, and
// by the runtime for any plist a game package ships. Input is never trusted: every failure is an
// error result, and shapes that would make libplist recurse or expand without bound are refused
// before libplist sees them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "port/base/value.h"

namespace velto::port {

enum class PlistFormat { Xml, Binary };

enum class PlistStatus {
    Ok,
    NotFound,   // readFile: no such file
    TooLarge,   // over the size limit; nothing was parsed
    IoError,    // readFile: the file exists but could not be read
    Malformed,  // not a property list we accept (the error says why)
};

struct PlistRead {
    PlistStatus status = PlistStatus::Malformed;
    Value value;                              // null unless ok()
    PlistFormat format = PlistFormat::Xml;    // what the input was, when ok()
    std::string error;                        // empty when ok()
    bool ok() const { return status == PlistStatus::Ok; }
};

struct PlistWrite {
    Data bytes;
    std::string error;  // empty when ok()
    bool ok() const { return error.empty(); }
};

// Mapping: booleans, integers (64-bit signed; an unsigned integer above INT64_MAX reads as its
// two's-complement bit pattern), reals, strings, data, dates (port::Date, seconds since 2001),
// arrays and dictionaries map one to one; a keyed-archiver UID reads as an integer. Null has no
// property-list form and is refused on write. Binary dates keep microseconds from 2001 on;
// earlier dates, and every XML date, keep whole seconds (floored).
class PropertyList {
public:
    // Nesting deeper than this is refused in both directions.
    static constexpr int kMaxDepth = 512;
    // A binary plist may share objects; expanding it may not make more nodes than this, or
    // more string and data bytes than kMaxExpandedBytes.
    static constexpr uint64_t kMaxExpandedNodes = 1u << 20;
    static constexpr uint64_t kMaxExpandedBytes = 64ull << 20;
    // readFile's default limit.
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    // Parses XML or binary, told apart by the "bplist00" header.
    static PlistRead read(const void* bytes, size_t size);
    static PlistRead read(const Data& bytes) { return read(bytes.data(), bytes.size()); }
    static PlistRead readFile(const std::string& path, uint64_t maxSize = kMaxFileSize);

    static PlistWrite write(const Value& value, PlistFormat format);
    // Writes atomically (see files.h): readers and crashes see the old or the new file.
    static bool writeFile(const std::string& path, const Value& value, PlistFormat format,
                          mode_t mode = 0644, std::string* error = nullptr);

    // Empty when value can be written as a property list; otherwise why not (a null, text that
    // is not UTF-8 or holds a NUL, a date outside the format's range, nesting too deep).
    static std::string check(const Value& value);
};

}  // namespace velto::port
