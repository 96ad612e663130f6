#pragma once
// Zip archives of zeros, made small and fast by the test that needs them: each entry's data is
// a run of zero bytes deflated once a mebibyte and repeated (a full flush between pieces makes
// every piece's deflate output the same bytes), its CRC-32 combined arithmetically, so a 10 GiB
// entry costs some 10 MB and a fraction of a second. Records past 4 GiB or 65,535 entries get
// zip64 fields as the archive tools write them. Entries may state sizes their data does not
// have, and names may hold any byte (a NUL too), so hostile archives come from here as well.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

struct ZerosEntry {
    std::string name;
    uint64_t size = 0;  // zero bytes of data
    // The uncompressed size the records state (local and central); ~0 states the true size.
    uint64_t statedSize = ~uint64_t(0);
    // Stored rather than deflated (the data is then written out in full: keep it small).
    bool stored = false;
    // Unix mode in the external attributes (0 leaves them empty).
    uint32_t unixMode = 0100644;
    // The records state a CRC-32 the data does not have (a damaged entry).
    bool wrongCrc = false;
    // Both records carry the sizes in a zip64 extra field, with the 32-bit marks in their own
    // fields, as some tools write every entry (sizes past 4 GiB always get them).
    bool zip64 = false;
};

// The archive's bytes.
std::string zerosZip(const std::vector<ZerosEntry>& entries);
// Writes it to path (a test failure when it cannot).
void writeZerosZip(const std::string& path, const std::vector<ZerosEntry>& entries);
// count entries "f0000000", "f0000001", ... of size bytes each.
std::vector<ZerosEntry> manyZeroEntries(uint64_t count, uint64_t size = 0);

// A gzip stream (as a "Content-Encoding: gzip" body carries it) of before and then size zero
// bytes, made the same way: 4 GiB of zeros in some 4 MB.
std::string gzipOfZeros(uint64_t size, std::string_view before = {});

// bytes compressed as a "Content-Encoding" body carries them: windowBits 31 a gzip member, 15 a
// zlib stream (what "deflate" names), -15 raw deflate (what many servers send under that name).
std::string compressed(std::string_view bytes, int windowBits = 31);
// A brotli stream ("br") of bytes with a window of 2^windowLog bytes (10 to 24; with largeWindow,
// up to 30, the large-window variant that is not HTTP's "br").
std::string brotliCompressed(std::string_view bytes, int windowLog = 22, bool largeWindow = false);
// A zstd frame ("zstd") of bytes. windowLog 0 is the encoder's choice for the size, with the size
// in the frame's header; otherwise the frame states a window of 2^windowLog bytes and no size,
// as a stream compressed on the fly does.
std::string zstdCompressed(std::string_view bytes, int windowLog = 0);

// A body of one coding that decodes to nothing however long it runs: head once, then block over
// and over (at least 16 KiB of blocks that each decode to nothing). One for each coding: empty
// zstd frames, empty deflate blocks, empty gzip members, brotli metadata blocks.
struct EmptyBlocks {
    const char* coding;
    std::string head, block;
};
std::vector<EmptyBlocks> emptyBlockBodies();

}  // namespace velto::test
