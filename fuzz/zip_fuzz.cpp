// Archive bytes in, every entry read whole and streamed: the zip reader must refuse or read
// whatever it is given, without a crash, a leak or an allocation the archive's own size cannot
// justify (run with -malloc_limit_mb to see the last), and a streamed entry must succeed exactly
// when the whole read does, with the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/files/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader keeps pointing into the bytes, as a package does into its deciphered copy.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    velto::ZipReader reader;
    if (reader.openFromMemory(copy, size)) {
        for (const std::string& name : reader.entryNames()) {
            velto::ZipEntrySummary info = reader.entryInfo(name);
            uint64_t got = 0;
            uint8_t* bytes = reader.readEntry(name, &got);
            if (bytes) {
                if (got != info.uncompressedSize || bytes[got] != 0) std::abort();
            }
            std::string streamed;
            const bool whole = reader.streamEntry(name, [&](const uint8_t* piece, size_t n) {
                if (n == 0 || n > velto::ZipReader::kStreamPiece) std::abort();
                streamed.append(reinterpret_cast<const char*>(piece), n);
                return true;
            });
            // A whole read is bounded where a stream is not: past the bound only the stream may go.
            if (info.uncompressedSize <= velto::ZipReader::kMaxWholeRead && whole != (bytes != nullptr)) std::abort();
            if (bytes && streamed != std::string(reinterpret_cast<const char*>(bytes), size_t(got))) std::abort();
            std::free(bytes);
        }
        reader.readEntry("", nullptr);
    }
    reader.close();
    std::free(copy);
    return 0;
}
