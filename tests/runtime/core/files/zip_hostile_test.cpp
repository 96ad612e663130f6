// Archives that state what they cannot be: sizes of gigabytes in a few megabytes, zip64 records,
// more records than a caller takes, names cut at a NUL or laid out as a file and a folder at once,
// and entries whose CRC-32 or size does not hold. Each is refused from what its records state,
// before anything is inflated or allocated for it, with the reason said; the archives are made
// small by the test (runs of zeros deflated once and repeated).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/zip_archive.h"
#include "tests/runtime/core/files/files_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/zeros_zip.h"

namespace velto {
namespace {

using test::ZerosEntry;

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMiB = uint64_t(1) << 20;

struct Read {
    bool ok = false;
    std::string bytes;
    std::string why;
};

Read readWhole(ZipReader& reader, const std::string& name, uint64_t maxSize = ZipReader::kMaxWholeRead) {
    Read r;
    uint64_t size = 0;
    uint8_t* block = reader.readEntry(name, &size, maxSize, &r.why);
    r.ok = block != nullptr;
    if (block) r.bytes.assign(reinterpret_cast<const char*>(block), size_t(size));
    std::free(block);
    return r;
}

// Streams into nothing, counting; stops the stream after limit bytes.
Read stream(ZipReader& reader, const std::string& name, uint64_t limit = UINT64_MAX) {
    Read r;
    uint64_t got = 0;
    r.ok = reader.streamEntry(
        name,
        [&](const uint8_t*, size_t n) {
            got += n;
            return got <= limit;
        },
        &r.why);
    r.bytes = std::to_string(got);
    return r;
}

class ZipHostileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<ZerosEntry>& entries) {
        const std::string path = tmp_.file(name);
        test::writeZerosZip(path, entries);
        return path;
    }
    test::TempDir tmp_{"zip-hostile"};
};

// Central records with zip64 sizes (which minizip 1.1 reads as 4,294,967,295 bytes on a 64-bit
// system, and then reads short or past the archive's end) are known at their true size and
// refused by every read with the reason, from the file and from memory; the other entries read.
// Zip64 fields in local headers only (streamed writers) are no fault.
TEST_F(ZipHostileTest, Zip64RecordsAreKnownAtTheirSizeAndRefusedWithTheReason) {
    const std::string path = write("z64.zip", {{"small.bin", 5000, ~0ull, false, 0100644, false, true},
                                               {"big.bin", 5 * kGiB},
                                               {"plain.txt", 7}});
    const files_test::Bytes bytes = files_test::readBytes(path);
    const std::string bigWhy = "has zip64 sizes (5368709120 bytes), which the reader does not take";
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "memory" : "file");
        ZipReader reader;
        ASSERT_TRUE(fromMemory ? reader.openFromMemory(bytes.data(), bytes.size()) : reader.open(path));
        EXPECT_EQ(reader.entryInfo("small.bin").uncompressedSize, 5000u);
        EXPECT_EQ(reader.entryInfo("big.bin").uncompressedSize, 5 * kGiB);
        EXPECT_TRUE(readWhole(reader, "plain.txt").ok);
        const test::ResidentPeak peak;
        for (const char* name : {"small.bin", "big.bin"}) {
            const std::string why = std::string(name) == "big.bin"
                                        ? bigWhy
                                        : "has zip64 sizes (5000 bytes), which the reader does not take";
            const Read whole = readWhole(reader, name, UINT64_MAX);
            EXPECT_FALSE(whole.ok) << name;
            EXPECT_EQ(whole.why, why);
            const Read streamed = stream(reader, name);
            EXPECT_FALSE(streamed.ok) << name;
            EXPECT_EQ(streamed.why, why);
            EXPECT_EQ(streamed.bytes, "0") << name << ": nothing was inflated";
        }
        EXPECT_LT(peak.growthKb(), 16 * 1024);
        ZipReader::Fault fault;
        EXPECT_FALSE(reader.checkEntries(&fault));
        EXPECT_EQ(fault.entry, "small.bin");
    }
    // python's zipfile writes zip64 fields into the local header of an entry it streams.
    files_test::runPython(R"PY(
with zipfile.ZipFile(sys.argv[1], "w") as z:
    with z.open(info("local64.bin", zipfile.ZIP_DEFLATED), "w", force_zip64=True) as f:
        f.write(b"z" * 3000)
)PY",
                          {tmp_.file("local64.zip")});
    ZipReader reader;
    ASSERT_TRUE(reader.open(tmp_.file("local64.zip")));
    ZipReader::Fault fault;
    EXPECT_TRUE(reader.checkEntries(&fault)) << fault.entry << " " << fault.reason;
    EXPECT_EQ(readWhole(reader, "local64.bin").bytes, std::string(3000, 'z'));
}

// A whole read takes what the record states only up to a bound (kMaxWholeRead, or the caller's
// own): a 3.5 GB entry in 3.4 MB is refused at once, with its size in the reason; streaming the
// same entry holds one small buffer however far it goes; and an archive read whole later (the
// check of archives from outside) refuses such an entry without inflating it.
TEST_F(ZipHostileTest, StatedSizesAreBoundedBeforeAnythingIsInflated) {
    const std::string path = write("big.zip", {{"huge.bin", 3500000000ull}, {"two.bin", 2 * kMiB}});
    ZipReader reader;
    ASSERT_TRUE(reader.open(path));
    const test::ResidentPeak peak;
    const Read huge = readWhole(reader, "huge.bin");
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.why, "is 3500000000 bytes, more than the 1 GiB a file is read whole");
    const Read two = readWhole(reader, "two.bin", kMiB);
    EXPECT_FALSE(two.ok);
    EXPECT_EQ(two.why, "is 2097152 bytes, more than the 1 MiB a file is read whole");
    EXPECT_TRUE(readWhole(reader, "two.bin", 2 * kMiB).ok);
    // 256 MiB streamed through the one buffer, then the sink stops it.
    const Read streamed = stream(reader, "huge.bin", 256 * kMiB);
    EXPECT_FALSE(streamed.ok);
    EXPECT_EQ(streamed.why, "");
    ZipReader::Fault fault;
    EXPECT_FALSE(reader.checkEntries(&fault));
    EXPECT_EQ(fault.entry, "huge.bin");
    EXPECT_EQ(fault.reason, "is larger than 1 GiB, the most a file is read whole");
    EXPECT_LT(peak.growthKb(), 32 * 1024) << "peak " << peak.peakKb() << " kB";
}

// Data that does not hold what its record states: a CRC-32 that differs, data longer or shorter
// than the size stated (the record and its CRC agreeing with a prefix would be the archive's own
// say), in every read.
TEST_F(ZipHostileTest, DataThatDisagreesWithItsRecordNeverReads) {
    struct Case {
        ZerosEntry entry;
        const char* reason;
    } cases[] = {
        {{"crc.bin", 1000, ~0ull, false, 0100644, true}, "fails its CRC-32"},
        {{"crc-stored.bin", 1000, ~0ull, true, 0100644, true}, "fails its CRC-32"},
        {{"longer.bin", 2 * kMiB, kMiB}, "fails its CRC-32"},
        {{"shorter.bin", kMiB, kMiB + 1000}, "does not inflate to its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        ZipReader reader;
        ASSERT_TRUE(reader.open(write("bad.zip", {{"ok.txt", 3}, c.entry})));
        const Read whole = readWhole(reader, c.entry.name);
        EXPECT_FALSE(whole.ok);
        EXPECT_EQ(whole.why, c.reason);
        const Read streamed = stream(reader, c.entry.name);
        EXPECT_FALSE(streamed.ok);
        EXPECT_EQ(streamed.why, c.reason);
        ZipReader::Fault fault;
        EXPECT_FALSE(reader.checkEntries(&fault));
        EXPECT_EQ(fault.entry, c.entry.name);
        EXPECT_EQ(fault.reason, c.reason);
        EXPECT_TRUE(readWhole(reader, "ok.txt").ok);
    }
}

// A caller's bound on the records: an archive that states more (100,001 records, in a zip64 end
// record) is refused before one record is indexed; without the bound it opens.
TEST_F(ZipHostileTest, MoreRecordsThanACallerTakesAreRefusedBeforeIndexing) {
    const std::string path = write("many.zip", test::manyZeroEntries(100001));
    ZipReader reader;
    ZipReader::Fault fault;
    EXPECT_FALSE(reader.open(path, &fault, 100000));
    EXPECT_EQ(fault.reason, "holds more than 100000 entries");
    EXPECT_FALSE(reader.isOpen());
    ASSERT_TRUE(reader.open(path, &fault, 100001));
    EXPECT_EQ(reader.entryCount(), 100001u);
    EXPECT_TRUE(readWhole(reader, "f0100000").ok);
    EXPECT_FALSE(reader.open(tmp_.file("missing.zip"), &fault));
    EXPECT_EQ(fault.reason, "is not a file that can be read");
}

// Names are indexed with every byte they hold, so one cut at a NUL is no duplicate of another and
// the name rule sees it; and the records must lay out as one tree, no path both a file and a
// folder, whatever the order, the empty or "." segments, or a folder record saying so.
TEST_F(ZipHostileTest, NamesAreKeptWholeAndLaidOutAsOneTree) {
    const std::string nul("a\0evil", 6);
    ZipReader reader;
    ASSERT_TRUE(reader.open(write("nul.zip", {{"a", 1}, {nul, 2}})));
    EXPECT_EQ(reader.entryCount(), 2u);
    EXPECT_EQ(reader.entryInfo(nul).uncompressedSize, 2u);
    EXPECT_EQ(reader.entryInfo("a").uncompressedSize, 1u);
    ZipReader::Fault fault;
    EXPECT_TRUE(reader.checkLayout(&fault));
    EXPECT_FALSE(reader.checkNames(&fault));
    EXPECT_EQ(fault.entry, nul);
    EXPECT_EQ(fault.reason, "has a NUL in its name");

    const ZerosEntry folder{"data/", 0, ~0ull, true, 040755};
    struct Case {
        const char* label;
        std::vector<ZerosEntry> entries;
        const char* clash;  // the file named in the fault; null when the layout holds
    } cases[] = {
        {"file, then a file below it", {{"data", 3}, {"data/inner.txt", 2}}, "data"},
        {"file below, then the file", {{"data/inner.txt", 2}, {"data", 3}}, "data"},
        {"a folder record and a file", {folder, {"data", 3}}, "data"},
        {"deeper", {{"a/b/c/d.txt", 1}, {"a/b", 1}}, "a/b"},
        {"empty segment", {{"data//x", 1}, {"data", 1}}, "data"},
        {"dot segment", {{"./data", 1}, {"data/x", 1}}, "./data"},
        {"the folder itself", {{"ok", 1}, {"./.", 1}}, "./."},
        {"names that only share a start", {{"data.txt", 1}, {"data/x", 1}, {"data-1", 1}, {"data", 1}}, "data"},
        {"neighbours, no clash", {{"data.txt", 1}, {"data/x", 1}, {"data-1", 1}, folder}, nullptr},
        {"folders only", {folder, {"data/sub/", 0, ~0ull, true, 040755}}, nullptr},
        {"a repeated file", {{"same", 1}, {"same", 1}}, nullptr},
        {"a climbing name is the name rule's", {{"../x", 1}, {"x/y", 1}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipReader r;
        ASSERT_TRUE(r.open(write("layout.zip", c.entries)));
        ZipReader::Fault f;
        EXPECT_EQ(r.checkLayout(&f), c.clash == nullptr);
        EXPECT_EQ(f.entry, c.clash ? c.clash : "");
        if (c.clash) {
            EXPECT_EQ(f.reason, "is both a file and a folder");
            ZipReader::Fault named;
            EXPECT_FALSE(r.checkEntries(&named));
            EXPECT_EQ(named.entry, c.clash);
        }
    }
}

// A package entry that cannot be read is a failed read, never an empty file: the answer is empty
// with damaged set, the bundle is not read in its place, and one ERROR line names the package,
// the entry and the cause.
TEST_F(ZipHostileTest, ADamagedPackageEntryIsAFailedReadWithOneLine) {
    FileUtils::closePackages();
    const std::string path = write("game.zip", {{"ok.txt", 4},
                                                {"bad.bin", 1000, ~0ull, false, 0100644, true},
                                                {"empty.txt", 0},
                                                {"huge.bin", 3500000000ull}});
    ASSERT_TRUE(FileUtils::openPackage(path));
    struct Case {
        const char* name;
        bool damaged;
        const char* line;
    } cases[] = {
        {"ok.txt", false, nullptr},
        {"empty.txt", false, nullptr},
        {"bad.bin", true, "entry \"bad.bin\" fails its CRC-32"},
        {"huge.bin", true, "entry \"huge.bin\" is 3500000000 bytes, more than the 1 GiB a file is read whole"},
        {"missing.txt", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        bool damaged = !c.damaged;
        const ByteBuffer read = FileUtils::readFromPackage(c.name, &damaged);
        EXPECT_EQ(damaged, c.damaged);
        if (c.damaged) EXPECT_TRUE(read.isEmpty());
        bool textDamaged = !c.damaged;
        const ByteBuffer text = FileUtils::getFileData(c.name, false, {}, &textDamaged);
        EXPECT_EQ(textDamaged, c.damaged);
        const std::vector<std::string> expected =
            c.line ? std::vector<std::string>(2, "package " + path + ": " + c.line) : std::vector<std::string>{};
        EXPECT_EQ(log.texts("ERROR"), expected);
    }
    EXPECT_EQ(FileUtils::readFromPackage("ok.txt").size(), 4u);
    FileUtils::closePackages();
}

}  // namespace
}  // namespace velto
