// Archives from outside open only when they read whole: every record of the central directory is
// checked (names that climb or start at the root, data that does not inflate to its stated size
// or fails its CRC) before the package joins the list, and a refused archive is named in one
// ERROR line with its first bad entry. Fixtures are made by python3's zipfile and then damaged
// byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/zip_archive.h"
#include "tests/runtime/core/files/files_test_support.h"
#include "tests/support/log_capture.h"

namespace velto {
namespace {

// Writes the fixtures into the folder given as the first argument.
constexpr const char* kFixtures = R"PY(
out = sys.argv[1]
def make(name, entries):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w") as z:
        for n, data, method in entries:
            z.writestr(info(n, method), data)
    return path

def patch(path, offset, new):
    b = bytearray(open(path, "rb").read())
    b[offset:offset + len(new)] = new
    open(path, "wb").write(bytes(b))

D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
text = b"the quick brown fox jumps over the lazy dog " * 40
good = [("a.txt", text, D), ("dir/", b"", S), ("dir/b.bin", bytes(range(256)) * 8, S),
        ("c..d/e..txt", b"dots inside names", D), ("empty.txt", b"", D)]
make("good.zip", good)
make("climb.zip", [("ok.txt", b"fine", D), ("../x", b"outside", D)])
make("climb_mid.zip", [("a/../../x", b"outside", D)])
make("climb_dir.zip", [("ok.txt", b"fine", D), ("../", b"", S)])
make("absolute.zip", [("/etc/x", b"root", D)])
make("backslash.zip", [("a\\..\\x", b"outside", D)])

# A stored entry with one data byte changed: its CRC no longer matches.
p = make("crc.zip", [("first.txt", b"fine", S), ("bad.bin", b"A" * 1000, S)])
z = zipfile.ZipFile(p)
i = z.getinfo("bad.bin")
z.close()
patch(p, i.header_offset + 30 + len("bad.bin") + 500, b"B")

# A deflated entry whose stated size is one more than its data inflates to (local and central
# records both say so).
p = make("short.zip", [("short.txt", text, D)])
z = zipfile.ZipFile(p)
i = z.getinfo("short.txt")
z.close()
b = open(p, "rb").read()
central = b.index(b"PK\x01\x02")
size = struct.pack("<I", len(text) + 1)
patch(p, i.header_offset + 22, size)
patch(p, central + 24, size)

# The same name twice: the second copy is damaged (readers use the first, the check sees both).
p = make("dup.zip", [("same.txt", b"good copy", S), ("same.txt", b"C" * 100, S)])
z = zipfile.ZipFile(p)
second = z.infolist()[1]
z.close()
patch(p, second.header_offset + 30 + len("same.txt") + 10, b"D")

# Cut short: the central directory is gone.
b = open(os.path.join(out, "good.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(b[: len(b) // 2])
open(os.path.join(out, "not_a_zip.zip"), "wb").write(b"just text, no archive")
)PY";

class ArchiveCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("archive-check");
        files_test::runPython(kFixtures, {dir_->path()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { FileUtils::closePackages(); }
    void TearDown() override { FileUtils::closePackages(); }

    static std::string path(const std::string& name) { return dir_->file(name); }
    static inline test::TempDir* dir_ = nullptr;
};

TEST_F(ArchiveCheckTest, EveryRecordIsCheckedAndTheFirstFaultIsNamed) {
    struct Case {
        const char* archive;
        bool accepted;
        const char* entry;   // the first bad entry ("" for the archive itself)
        const char* reason;
    } cases[] = {
        {"good.zip", true, "", ""},
        {"climb.zip", false, "../x", "climbs out of the archive"},
        {"climb_mid.zip", false, "a/../../x", "climbs out of the archive"},
        {"climb_dir.zip", false, "../", "climbs out of the archive"},
        {"absolute.zip", false, "/etc/x", "has an absolute name"},
        {"backslash.zip", false, "a\\..\\x", "climbs out of the archive"},
        {"crc.zip", false, "bad.bin", "fails its CRC-32"},
        {"short.zip", false, "short.txt", "does not inflate to its size"},
        {"dup.zip", false, "same.txt", "fails its CRC-32"},
    };
    for (const Case& c : cases) {
        for (bool fromMemory : {false, true}) {
            ZipReader reader;
            const files_test::Bytes bytes = files_test::readBytes(path(c.archive));
            ASSERT_TRUE(fromMemory ? reader.openFromMemory(bytes.data(), bytes.size()) : reader.open(path(c.archive)))
                << c.archive;
            ZipReader::Fault fault;
            EXPECT_EQ(reader.checkEntries(&fault), c.accepted) << c.archive;
            EXPECT_EQ(fault.entry, c.entry) << c.archive;
            EXPECT_EQ(fault.reason, c.reason) << c.archive;
        }
    }
    // The check leaves the reader as it was: a good archive still reads.
    ZipReader reader;
    ASSERT_TRUE(reader.open(path("good.zip")));
    ASSERT_TRUE(reader.checkEntries(nullptr));
    uint64_t size = 0;
    uint8_t* data = reader.readEntry("dir/b.bin", &size);
    EXPECT_EQ(size, 2048u);
    std::free(data);
}

TEST_F(ArchiveCheckTest, ARefusedArchiveIsLoggedAndNothingOfItJoinsThePackages) {
    struct Case {
        const char* archive;
        const char* line;  // after "archive <path> refused: "
        const char* probe;  // an entry that would be found if the archive had been opened
    } cases[] = {
        {"climb.zip", "entry \"../x\" climbs out of the archive", "ok.txt"},
        {"crc.zip", "entry \"bad.bin\" fails its CRC-32", "first.txt"},
        {"short.zip", "entry \"short.txt\" does not inflate to its size", "short.txt"},
        {"truncated.zip", "it cannot be read as an archive", "a.txt"},
        {"not_a_zip.zip", "it cannot be read as an archive", "a.txt"},
        {"missing.zip", "it cannot be read as an archive", "a.txt"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_FALSE(FileUtils::openCheckedPackage(path(c.archive))) << c.archive;
        EXPECT_EQ(log.texts("ERROR"),
                  std::vector<std::string>{"archive " + path(c.archive) + " refused: " + c.line});
        EXPECT_EQ(FileUtils::packages().size(), 0u) << c.archive;
        EXPECT_FALSE(FileUtils::isFileExist(c.probe)) << c.archive;
    }
    // A whole one opens under the package key like any package (here a plain one), silently.
    test::LogCapture log;
    ASSERT_TRUE(FileUtils::openCheckedPackage(path("good.zip")));
    EXPECT_TRUE(log.texts("ERROR").empty());
    EXPECT_EQ(FileUtils::packages().size(), 1u);
    EXPECT_EQ(FileUtils::readFromPackage("c..d/e..txt").size(), 17u);
}

}  // namespace
}  // namespace velto
