// The format door in front of the decoders: only a magic we decode reaches a loader, refusals are
// named in the log, and cut-off files of every format we decode are read only within their bytes.
// Inputs sit at the very end of a mapping followed by an inaccessible page, so a read past the
// end faults here with or without AddressSanitizer.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/files/platform_files.h"
#include "runtime/core/util/image_format.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_codec.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_peak.h"

namespace velto::image_test {
namespace {

// Bytes that end exactly where a PROT_NONE page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(const Bytes& bytes) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        size_t body = (bytes.size() + page_ - 1) / page_ * page_;
        if (body == 0) body = page_;
        size_ = body + page_;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(map);
        if (mprotect(base_ + body, page_, PROT_NONE) != 0) return;
        data_ = base_ + body - bytes.size();
        if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
        length_ = bytes.size();
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, size_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return length_; }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    uint64_t length_ = 0;
};

// The harness itself: the byte after the input is not readable.
TEST(ImageFormatDeathTest, TheByteAfterTheInputFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBytes guarded(Bytes{1, 2, 3});
    ASSERT_TRUE(guarded.ok());
    EXPECT_EQ(guarded.data()[guarded.size() - 1], 3);
    EXPECT_DEATH(
        {
            volatile const uint8_t* p = guarded.data() + guarded.size();
            (void)*p;
        },
        "");
}

Bytes bytesOf(const char* text) { return Bytes(text, text + strlen(text)); }

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 6 x 266 binary PNM that ends three bytes into its pixels: the system's prebuilt stb_image
// took it and read the rest of the pixels from whatever memory followed.
const Bytes kShortPnm = {'P', '6', '6', '\n', '2', '6', '6', '\n', '2', '9', '9', 'P', '$', 'A'};

// Probe, decode (both channel layouts) and the Image: all refuse, nothing crashes.
void expectRefused(const Bytes& bytes, const char* reason) {
    GuardedBytes guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    test::LogCapture log;
    ImageInfo info;
    std::string why;
    EXPECT_FALSE(probeImageMemory(guarded.data(), guarded.size(), &info, &why));
    if (reason) {
        EXPECT_EQ(why, reason);
    }
    for (int components : {0, 4}) {
        int w = 0, h = 0;
        EXPECT_EQ(decodeImageMemory(guarded.data(), guarded.size(), &w, &h, GL_UNSIGNED_BYTE,
                                    components, false, false),
                  nullptr);
    }
    Image image;
    EXPECT_FALSE(image.initFromMemory(guarded.data(), guarded.size()));
    if (reason) {
        EXPECT_TRUE(log.hasLine(std::string("Could not load image ") + reason));
    }
}

TEST(ImageFormat, TheShortPnmThatCrashedTheSystemLibraryIsRefusedByName) {
    ASSERT_EQ(sniffImageFormat(kShortPnm.data(), kShortPnm.size()), ImageFormat::None);
    expectRefused(kShortPnm, "unsupported format");

    // Through a file too, and into the photo album.
    test::TempDir dir("image-format");
    std::string path = dir.path() + "/short.ppm";
    writeBytes(path, kShortPnm);
    test::LogCapture log;
    Image image;
    EXPECT_FALSE(image.initFromFile(path));
    EXPECT_TRUE(log.hasLine("Could not load image unsupported format"));
    int w = 0, h = 0;
    EXPECT_EQ(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, false, false), nullptr);
    EXPECT_FALSE(IOSPlatform::saveImageToPhotosAlbum(kShortPnm.data(), kShortPnm.size()));
}

// ---- Dispatch on magic bytes ----

struct MagicCase {
    const char* name;
    Bytes magic;
    ImageFormat format;
};

TEST(ImageFormat, EachMagicNamesItsFormatAndNoShorterPrefixDoes) {
    const MagicCase cases[] = {
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ImageFormat::Png},
        {"jpeg", {0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
        {"gif87", bytesOf("GIF87a"), ImageFormat::Gif},
        {"gif89", bytesOf("GIF89a"), ImageFormat::Gif},
        {"bmp", bytesOf("BM"), ImageFormat::Bmp},
        // Formats we do not decode.
        {"psd", bytesOf("8BPS"), ImageFormat::None},
        {"radiance", bytesOf("#?RADIANCE\n"), ImageFormat::None},
        {"rgbe", bytesOf("#?RGBE\n"), ImageFormat::None},
        {"pnm", bytesOf("P6\n"), ImageFormat::None},
        {"pgm", bytesOf("P5\n"), ImageFormat::None},
        {"gif without version", bytesOf("GIF8xa"), ImageFormat::None},
        {"pic", {0x53, 0x80, 0xF6, 0x34}, ImageFormat::None},
        {"webp", bytesOf("RIFF\0\0\0\0WEBP"), ImageFormat::None},
    };
    for (const MagicCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBytes whole(c.magic);
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(sniffImageFormat(whole.data(), whole.size()), c.format);
        // A magic followed by anything still names its format.
        Bytes longer = joined(c.magic, Bytes(32, 0));
        EXPECT_EQ(sniffImageFormat(longer.data(), longer.size()), c.format);
        for (size_t cut = 0; cut < c.magic.size(); ++cut) {
            GuardedBytes prefix(Bytes(c.magic.begin(), c.magic.begin() + long(cut)));
            ASSERT_TRUE(prefix.ok());
            EXPECT_EQ(sniffImageFormat(prefix.data(), prefix.size()), ImageFormat::None) << cut;
            // Shorter than any header: refused without a loader reading on.
            ImageHeader header;
            EXPECT_FALSE(readImageHeader(prefix.data(), prefix.size(), &header, nullptr)) << cut;
        }
    }
    EXPECT_EQ(sniffImageFormat(nullptr, 8), ImageFormat::None);
}

// The body of one format behind another's magic: the magic's loader refuses it.
TEST(ImageFormat, AMagicWithAnotherFormatsBodyIsRefused) {
    test::TempDir dir("image-format");
    Picture picture = blocksPicture();
    Bytes png = readBytes(makeWithConvert(picture, dir.path(), "p.png", "", "PNG32:"));
    Bytes jpeg = readBytes(makeWithConvert(picture, dir.path(), "p.jpg", "", "JPEG:"));
    Bytes bmp = readBytes(makeWithConvert(picture, dir.path(), "p.bmp", "", "BMP3:"));
    Bytes gif = readBytes(makeWithConvert(picture, dir.path(), "p.gif", "", "GIF:"));
    ASSERT_GT(png.size(), 8u);
    ASSERT_GT(jpeg.size(), 3u);
    ASSERT_GT(bmp.size(), 2u);
    ASSERT_GT(gif.size(), 6u);
    auto body = [](const Bytes& b, size_t magic) { return Bytes(b.begin() + long(magic), b.end()); };

    struct Row {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"png magic, jpeg body", joined({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, body(jpeg, 3))},
        {"png magic, jpeg file", joined({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, jpeg)},
        {"jpeg magic, png body", joined({0xFF, 0xD8, 0xFF}, body(png, 8))},
        {"gif magic, bmp body", joined(bytesOf("GIF89a"), body(bmp, 2))},
        {"bmp magic, gif body", joined(bytesOf("BM"), body(gif, 6))},
        {"psd magic, png body", joined(bytesOf("8BPS"), body(png, 8))},
        {"radiance magic, gif file", joined(bytesOf("#?RADIANCE\n"), gif)},
        {"png behind a pnm magic", joined(bytesOf("P6\n"), png)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefused(row.bytes, nullptr);
    }

    // The files themselves go to their own loaders.
    struct Good {
        const Bytes* bytes;
        ImageFormat format;
    } goods[] = {{&png, ImageFormat::Png}, {&jpeg, ImageFormat::Jpeg}, {&bmp, ImageFormat::Bmp},
                 {&gif, ImageFormat::Gif}};
    for (const Good& good : goods) {
        GuardedBytes guarded(*good.bytes);
        ImageHeader header;
        ASSERT_TRUE(readImageHeader(guarded.data(), guarded.size(), &header, nullptr));
        EXPECT_EQ(header.format, good.format);
        EXPECT_EQ(header.width, picture.width);
        EXPECT_EQ(header.height, picture.height);
    }
}

// ---- Declared sizes ----

// Files of a few bytes that declare 16000 x 16000 pixels (the decoders' buffers would take
// gigabytes) and one pixel row past the bound are refused by the door with the size in the
// reason, from bytes and from a stream, header reads and decodes alike, before any decoder
// allocates; a file declaring exactly the bound passes the header.
TEST(ImageFormat, DeclaredSizesPastTheBoundAreRefusedBeforeAnyDecoderAllocates) {
    test::TempDir dir("image-declared");
    struct Row {
        const char* format;
        ImageFormat sniffed;
    } rows[] = {{"gif", ImageFormat::Gif}, {"bmp", ImageFormat::Bmp}, {"png", ImageFormat::Png},
                {"jpeg", ImageFormat::Jpeg}};
    struct Size {
        int width, height;
        const char* reason;  // empty: allowed
    } sizes[] = {{16000, 16000, "image too large (16000 x 16000 pixels, more than 16777216)"},
                 {4096, 4097, "image too large (4096 x 4097 pixels, more than 16777216)"},
                 {4096, 4096, ""}};
    for (const Row& row : rows) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(row.format) + " of " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            const Bytes file = declaringImage(row.format, size.width, size.height, dir.path());
            ASSERT_FALSE(file.empty());
            ASSERT_EQ(sniffImageFormat(file.data(), file.size()), row.sniffed);
            const std::string path = dir.path() + "/declared";
            writeBytes(path, file);
            const bool allowed = size.reason[0] == 0;
            const test::ResidentPeak peak;
            ImageHeader header;
            std::string reason;
            EXPECT_EQ(readImageHeader(file.data(), file.size(), &header, &reason), allowed) << reason;
            if (allowed) {
                EXPECT_EQ(header.width, size.width);
                EXPECT_EQ(header.height, size.height);
                continue;
            }
            EXPECT_EQ(reason, size.reason);
            FILE* stream = fopen(path.c_str(), "rb");
            ASSERT_NE(stream, nullptr);
            reason.clear();
            EXPECT_FALSE(readImageHeader(stream, &header, &reason));
            EXPECT_EQ(reason, size.reason);
            EXPECT_EQ(ftell(stream), 0) << "the header read puts the stream back";
            int w = 0, h = 0, n = 0;
            reason.clear();
            EXPECT_EQ(decodeImageStream(stream, 4, &w, &h, &n, &reason), nullptr);
            EXPECT_EQ(reason, size.reason);
            fclose(stream);
            reason.clear();
            EXPECT_EQ(decodeImageBytes(file.data(), file.size(), 0, &w, &h, &n, &reason), nullptr);
            EXPECT_EQ(reason, size.reason);
            // The codec above the door: a probe says why, a decode logs it once.
            test::LogCapture log;
            ImageInfo info;
            reason.clear();
            EXPECT_FALSE(probeImageFile(path, &info, &reason));
            EXPECT_EQ(reason, size.reason);
            EXPECT_EQ(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, true, true), nullptr);
            EXPECT_EQ(decodeImageMemory(file.data(), file.size(), &w, &h, GL_UNSIGNED_BYTE, 4, true, true), nullptr);
            EXPECT_EQ(log.texts("ERROR"), (std::vector<std::string>{std::string("Could not decode image ") + size.reason,
                                                                     std::string("Could not decode image ") + size.reason}));
            EXPECT_LT(peak.growthKb(), 8 * 1024) << "kB taken by the refusals";
        }
    }
}

// ---- Cut-off files ----

struct CutCase {
    const char* name;
    const char* arguments;
    const char* prefix;
    ImageFormat format;
};

// Decodes guarded bytes twice, scribbling over the heap in between: pixels that were never
// written would differ between the two (or carry the scribble).
void expectDefinedOrRefused(const Bytes& bytes, int components, int width, int height) {
    GuardedBytes guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    int w = 0, h = 0, n = 0;
    void* first = decodeImageMemory(guarded.data(), guarded.size(), &w, &h, GL_UNSIGNED_BYTE,
                                    components, false, false, &n);
    if (!first) return;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    size_t count = size_t(w) * size_t(h) * size_t(n);
    Bytes kept(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + count);
    freeImagePixels(first);
    for (uint8_t fill : {0x5A, 0xA5}) {
        void* scribble = malloc(count);
        ASSERT_NE(scribble, nullptr);
        memset(scribble, fill, count);
        free(scribble);
        void* again = decodeImageMemory(guarded.data(), guarded.size(), &w, &h, GL_UNSIGNED_BYTE,
                                        components, false, false, &n);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(memcmp(again, kept.data(), count), 0) << "pixels that no byte of the file defined";
        freeImagePixels(again);
    }
}

TEST(ImageFormat, CutOffFilesOfEveryFormatAreReadOnlyWithinTheirBytes) {
    const CutCase cases[] = {
        {"png", "", "PNG32:", ImageFormat::Png},
        {"png_interlaced", "-interlace PNG", "PNG32:", ImageFormat::Png},
        {"png_palette", "-colors 16", "PNG8:", ImageFormat::Png},
        {"jpeg", "-quality 90", "JPEG:", ImageFormat::Jpeg},
        {"jpeg_progressive", "-quality 90 -interlace JPEG", "JPEG:", ImageFormat::Jpeg},
        {"gif", "", "GIF:", ImageFormat::Gif},
        {"bmp", "", "BMP3:", ImageFormat::Bmp},
        {"bmp_rle", "-colors 16 -compress RLE", "BMP3:", ImageFormat::Bmp},
    };
    test::TempDir dir("image-cut");
    Picture picture = noisePicture(24, 20, 7);
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = makeWithConvert(picture, dir.path(), c.name, c.arguments, c.prefix);
        ASSERT_FALSE(path.empty());
        Bytes file = readBytes(path);
        ASSERT_EQ(sniffImageFormat(file.data(), file.size()), c.format);
        {
            GuardedBytes whole(file);
            int w = 0, h = 0;
            void* pixels = decodeImageMemory(whole.data(), whole.size(), &w, &h, GL_UNSIGNED_BYTE,
                                             4, false, false);
            ASSERT_NE(pixels, nullptr) << "the whole file must decode";
            freeImagePixels(pixels);
        }
        std::vector<size_t> cuts = {file.size() / 8, file.size() / 4,     file.size() / 2,
                                    file.size() * 3 / 4, file.size() - 16, file.size() - 1};
        // Within the header too: just past the magic and a few bytes on.
        for (size_t n : {12, 20, 40, 60}) cuts.push_back(n);
        test::LogCapture quiet;
        for (size_t cut : cuts) {
            if (cut == 0 || cut >= file.size()) continue;
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.size()));
            Bytes head(file.begin(), file.begin() + long(cut));
            GuardedBytes guarded(head);
            ImageInfo info;
            probeImageMemory(guarded.data(), guarded.size(), &info, nullptr);
            for (int components : {0, 4}) expectDefinedOrRefused(head, components, 24, 20);
        }
    }
}

}  // namespace
}  // namespace velto::image_test
