/*
 * Builds zip archives and compressed bodies in memory for tests, many of them standing for far
 * more zeros than the bytes they take. A run of zeros is put together from cached deflate pieces
 * and an end that finishes the stream, and its checksum from the checksum of one piece. The zip
 * builder writes each entry's local header and data while gathering the central records beside
 * them, then appends those records and the end records; the gzip builder wraps the same pieces.
 * The one-shot zlib, brotli and zstd encoders stand apart. Failures are reported through gtest, so
 * calls belong inside a running test.
 */
#include "tests/support/zeros_zip.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <map>

#include "tests/support/file_io.h"

namespace velto::test {
namespace {

constexpr uint64_t kPiece = uint64_t(1) << 20;
// Also the mark zip puts in a 32-bit field to send the reader to the zip64 one, so a real value
// equal to it has to move to zip64 too.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// The date (years since 1980, month, day) is in the high half and the time in the low half, so one
// put32 writes the header's time field and then its date field. Being fixed, it lets the same
// entries give the same archive.
constexpr uint32_t kDosDate = (uint32_t(2024 - 1980) << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5);

// Little-endian, low byte first: 0x1234 appends 0x34, then 0x12. Higher bits are dropped silently,
// so a caller puts in the zip64 mark before a value grows too large.
void put16(std::string& out, uint64_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint64_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The raw deflate stream of size zero bytes: the first piece, the repeated piece and the end.
struct ZeroStream {
    // Both end at a full flush, hence on a byte boundary, which is what lets them be joined as
    // plain strings.
    std::string first, repeated;
    std::map<uint64_t, std::string> ends;  // by the size of the last, partial piece
};

// Feeds the first n bytes of zeros to z and returns what comes out; n must not exceed the string's
// size. A full output buffer may mean more is pending, so deflate is called again with the same
// flush until room is left over. That extra call may find nothing to do and return Z_BUF_ERROR,
// which is harmless; hence only Z_STREAM_ERROR counts as a failure.
std::string deflateStep(z_stream& z, const std::string& zeros, uint64_t n, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(n);
    char buffer[1 << 16];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = deflate(&z, flush);
        EXPECT_NE(rc, Z_STREAM_ERROR);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    return out;
}

// What the stream of a size holds: the first piece once (when there is a whole piece), the
// repeated piece for every further whole piece, then the end that finishes the stream.
std::string compressedZeros(uint64_t size, ZeroStream& cache) {
    static const std::string zeros(kPiece, '\0');
    // For 3 MiB and 5 bytes, whole is 3 and rest is 5: the result is first, repeated, repeated and
    // the end made for 5.
    const uint64_t whole = size / kPiece, rest = size % kPiece;
    if (cache.first.empty()) {
        z_stream z{};
        // Negative window bits give raw deflate with no header or trailer, as a zip entry needs
        // and as gzipOfZeros can wrap itself.
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        cache.first = deflateStep(z, zeros, kPiece, Z_FULL_FLUSH);
        cache.repeated = deflateStep(z, zeros, kPiece, Z_FULL_FLUSH);
        deflateEnd(&z);
    }
    auto end = cache.ends.find(rest);
    if (end == cache.ends.end()) {
        // After a full flush the compressor starts afresh: the end is the same after any number of
        // pieces, so it is made after two.
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        deflateStep(z, zeros, kPiece, Z_FULL_FLUSH);
        deflateStep(z, zeros, kPiece, Z_FULL_FLUSH);
        // Made for a rest of 0 as well, since the stream still needs its final block. Entries
        // whose sizes leave the same rest share one end.
        end = cache.ends.emplace(rest, deflateStep(z, zeros, rest, Z_FINISH)).first;
        deflateEnd(&z);
    }
    std::string out;
    out.reserve(size_t(whole * cache.repeated.size() + 64 + end->second.size()));
    for (uint64_t i = 0; i < whole; ++i) out += i == 0 ? cache.first : cache.repeated;
    out += end->second;
    return out;
}

// The CRC-32 of size zero bytes without reading them all: 2.5 MiB takes two combines with the CRC
// of a whole piece and one with that of the last 524,288 bytes. Starting from 0, the CRC of no
// bytes, makes the first combine yield the piece's own CRC.
uint32_t crcOfZeros(uint64_t size) {
    static const std::string zeros(kPiece, '\0');
    static const uLong piece = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(kPiece));
    uLong crc = 0;
    for (uint64_t i = 0; i < size / kPiece; ++i) crc = crc32_combine(crc, piece, z_off_t(kPiece));
    const uint64_t rest = size % kPiece;
    if (rest) {
        const uLong tail = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(rest));
        crc = crc32_combine(crc, tail, z_off_t(rest));
    }
    return uint32_t(crc);
}

}  // namespace

std::string zerosZip(const std::vector<ZerosEntry>& entries) {
    std::string out, central;
    ZeroStream cache;
    uint64_t count = 0;
    for (const ZerosEntry& e : entries) {
        const std::string data = e.stored ? std::string(size_t(e.size), '\0') : compressedZeros(e.size, cache);
        // Only the stated size can differ from the data; the compressed size and the CRC come from
        // the real run of zeros.
        const uint64_t stated = e.statedSize == ~uint64_t(0) ? e.size : e.statedSize;
        const uint64_t compressed = data.size();
        // Flipping one bit makes the CRC certain to differ from the true one.
        const uint32_t crc = crcOfZeros(e.size) ^ (e.wrongCrc ? 1u : 0u);
        // Taken before the local header is written, because the central record must point at that
        // header.
        const uint64_t offset = out.size();
        const bool zip64Sizes = e.zip64 || stated >= kMax32 || compressed >= kMax32;
        const bool zip64Offset = offset >= kMax32;
        const uint16_t method = e.stored ? 0 : 8;
        const uint16_t needed = (zip64Sizes || zip64Offset) ? 45 : 20;

        // Local header.
        std::string localExtra;
        // The local extra field carries both sizes whichever of them is large. The offset has no
        // place in a local header, so a large offset alone adds nothing here.
        if (zip64Sizes) {
            put16(localExtra, 1);
            put16(localExtra, 16);
            put64(localExtra, stated);
            put64(localExtra, compressed);
        }
        put32(out, 0x04034b50);
        put16(out, needed);
        put16(out, 0);  // flags
        put16(out, method);
        put32(out, kDosDate);
        put32(out, crc);
        put32(out, zip64Sizes ? kMax32 : compressed);
        put32(out, zip64Sizes ? kMax32 : stated);
        put16(out, e.name.size());
        put16(out, localExtra.size());
        out += e.name;
        out += localExtra;
        out += data;

        // Central record.
        std::string centralExtra;
        // Holds just the values whose 32-bit fields carry the mark, in the order sizes, then
        // offset: 16 bytes for the sizes, 8 for the offset alone, 24 for both. A reader matches
        // them to the marked fields by that order.
        if (zip64Sizes || zip64Offset) {
            std::string fields;
            if (zip64Sizes) {
                put64(fields, stated);
                put64(fields, compressed);
            }
            if (zip64Offset) put64(fields, offset);
            put16(centralExtra, 1);
            put16(centralExtra, fields.size());
            centralExtra += fields;
        }
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | needed);  // made on Unix
        put16(central, needed);
        put16(central, 0);
        put16(central, method);
        put32(central, kDosDate);
        put32(central, crc);
        put32(central, zip64Sizes ? kMax32 : compressed);
        put32(central, zip64Sizes ? kMax32 : stated);
        put16(central, e.name.size());
        put16(central, centralExtra.size());
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // The mode sits in the upper 16 bits: 0100644 becomes 0x81A40000. Readers take it as a
        // Unix mode because of the Unix host byte above.
        put32(central, uint64_t(e.unixMode) << 16);
        put32(central, zip64Offset ? kMax32 : offset);
        central += e.name;
        central += centralExtra;
        ++count;
    }
    const uint64_t centralOffset = out.size();
    const uint64_t centralSize = central.size();
    out += central;
    // A count of 65,535 is itself the mark, so 65,534 is the most entries the plain end record can
    // state.
    const bool zip64End = count >= 0xFFFF || centralOffset >= kMax32 || centralSize >= kMax32;
    if (zip64End) {
        const uint64_t recordOffset = out.size();
        put32(out, 0x06064b50);
        // The length of what follows in this record, without the signature and this field: 2 + 2 +
        // 4 + 4 and four values of 8 bytes. It must change if a field is added.
        put64(out, 44);
        put16(out, (3 << 8) | 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, centralSize);
        put64(out, centralOffset);
        // The locator has a fixed length and stands right before the end record, so a reader that
        // has found the end record can step back to it and learn where the zip64 record starts.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Once one value needs zip64, the count, size and offset are all marked and read from the
    // zip64 record.
    put16(out, zip64End ? 0xFFFF : count);
    put16(out, zip64End ? 0xFFFF : count);
    put32(out, zip64End ? kMax32 : centralSize);
    put32(out, zip64End ? kMax32 : centralOffset);
    put16(out, 0);
    return out;
}

void writeZerosZip(const std::string& path, const std::vector<ZerosEntry>& entries) {
    writeFile(path, zerosZip(entries));
}

std::string gzipOfZeros(uint64_t size, std::string_view before) {
    ZeroStream cache;
    // The length is given because the header holds NUL bytes, which would cut a plain C string
    // short.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);  // deflate, no name, Unix
    uLong crc = 0;
    if (!before.empty()) {
        // Blocks of their own ended by a full flush: the zeros' blocks, made by a compressor of
        // their own, refer to nothing before them.
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        out += deflateStep(z, std::string(before), before.size(), Z_FULL_FLUSH);
        deflateEnd(&z);
        crc = crc32(0, reinterpret_cast<const Bytef*>(before.data()), uInt(before.size()));
    }
    // Brings the final block, even for size 0, which is why the bytes before were only flushed and
    // not finished.
    out += compressedZeros(size, cache);
    put32(out, crc32_combine(crc, crcOfZeros(size), z_off_t(size)));
    // The trailer states the length modulo 2^32: exactly 4 GiB of zeros with nothing before them
    // gives 0.
    put32(out, (before.size() + size) & kMax32);
    return out;
}

std::string compressed(std::string_view bytes, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ADD_FAILURE() << "deflateInit2";
        return {};
    }
    // The bound depends on the wrapper and settings, so it is asked for after deflateInit2. With
    // that much room a single Z_FINISH call completes the stream, and the string is then cut to
    // the real length.
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    EXPECT_EQ(r, Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string brotliCompressed(std::string_view bytes, int windowLog, bool largeWindow) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) {
        ADD_FAILURE() << "BrotliEncoderCreateInstance";
        return {};
    }
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 9);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LARGE_WINDOW, largeWindow ? 1 : 0);
    EXPECT_TRUE(BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, uint32_t(windowLog)));
    std::string out;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t available = bytes.size();
    char buffer[1 << 16];
    // The encoder advances in and available itself; only the output buffer starts anew each round.
    // Rounds go on after the input is used up, until the last output is out.
    do {
        uint8_t* next = reinterpret_cast<uint8_t*>(buffer);
        size_t room = sizeof buffer;
        if (!BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available, &in, &room, &next, nullptr)) {
            ADD_FAILURE() << "BrotliEncoderCompressStream";
            break;
        }
        out.append(buffer, sizeof buffer - room);
    } while (!BrotliEncoderIsFinished(state));
    BrotliEncoderDestroyInstance(state);
    return out;
}

std::string zstdCompressed(std::string_view bytes, int windowLog) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (!cctx) {
        ADD_FAILURE() << "ZSTD_createCCtx";
        return {};
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 9);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    if (windowLog > 0) EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, windowLog)));
    std::string out;
    char buffer[1 << 16];
    // Given all at once with the end, the encoder would know the size and fit the window to it:
    // with a window asked for, the bytes go in first and the end comes after them.
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // Both steps share in, so after the first has taken every byte the second only closes the
    // frame. For the end step, left is what remains to be flushed, and 0 means the frame is
    // complete.
    for (ZSTD_EndDirective step : {windowLog > 0 ? ZSTD_e_continue : ZSTD_e_end, ZSTD_e_end}) {
        size_t left = 0;
        do {
            ZSTD_outBuffer o{buffer, sizeof buffer, 0};
            left = ZSTD_compressStream2(cctx, &o, &in, step);
            if (ZSTD_isError(left)) {
                ADD_FAILURE() << ZSTD_getErrorName(left);
                ZSTD_freeCCtx(cctx);
                return out;
            }
            out.append(buffer, o.pos);
        } while (step == ZSTD_e_end ? left != 0 : in.pos < in.size);
        // Without a window both steps are the end; a second pass would append an empty frame.
        if (windowLog == 0) break;
    }
    ZSTD_freeCCtx(cctx);
    return out;
}

std::vector<ZerosEntry> manyZeroEntries(uint64_t count, uint64_t size) {
    std::vector<ZerosEntry> entries;
    entries.reserve(size_t(count));
    char name[32];
    for (uint64_t i = 0; i < count; ++i) {
        // Seven padded digits keep the names equally long for up to ten million entries.
        std::snprintf(name, sizeof name, "f%07llu", static_cast<unsigned long long>(i));
        entries.push_back({name, size});
    }
    return entries;
}

std::vector<EmptyBlocks> emptyBlockBodies() {
    // Whole zstd frames and gzip members may follow one another, so those bodies need no head.
    std::vector<EmptyBlocks> bodies = {
        {"zstd", "", zstdCompressed("")},
        {"deflate", "", std::string("\0\0\0\xff\xff", 5)},
        {"gzip", "", compressed("")},
        // A stream's window bits and its first metadata block of no bytes in one byte, then more
        // such blocks, one a byte.
        {"br", "\x0c", std::string(1, '\x06')},
    };
    for (EmptyBlocks& b : bodies) {
        // A copy, since appending the growing block to itself would double it. Only whole units
        // are added, so a 5-byte one stops at 16,385 bytes, after 3,277 copies.
        const std::string one = b.block;
        while (b.block.size() < 16384) b.block += one;
    }
    return bodies;
}

}  // namespace velto::test
