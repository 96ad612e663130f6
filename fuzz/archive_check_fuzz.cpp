// Archive bytes in, the whole-archive check run: it must refuse or accept whatever it is given
// without a crash, a leak or an allocation the archive cannot justify, and what it accepts must
// keep its promise: every indexed entry reads whole, every name is relative, climbs nowhere and
// holds no NUL, and no path is both a file and a folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/files/zip_archive.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool climbs(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader keeps pointing into the bytes, as a package does into its deciphered copy.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    velto::ZipReader reader;
    if (reader.openFromMemory(copy, size)) {
        velto::ZipReader::Fault fault;
        const bool whole = reader.checkEntries(&fault);
        if (whole) {
            check(fault.entry.empty() && fault.reason.empty());
            // Whole means laid out as one tree too, every name free of NUL bytes.
            check(reader.checkNames(nullptr) && reader.checkLayout(nullptr));
            for (const std::string& name : reader.entryNames()) {
                check(!climbs(name));
                check(name.find('\0') == std::string::npos);
                uint64_t got = 0;
                uint8_t* bytes = reader.readEntry(name, &got);
                check(bytes != nullptr && got == reader.entryInfo(name).uncompressedSize);
                std::free(bytes);
            }
        } else {
            check(!fault.reason.empty());
        }
        // A second check answers the same.
        check(reader.checkEntries(nullptr) == whole);
    }
    reader.close();
    std::free(copy);
    return 0;
}
