// The file front: where reads are resolved (packages, bundle, disk), the text conversions of
// text mode, enciphered packages, and the package list's order.
#include "runtime/core/files/file_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "tests/runtime/core/files/files_test_support.h"
#include "tests/support/log_capture.h"

namespace velto {
namespace {

using files_test::Bytes;

std::string text(const ByteBuffer& b) {
    return b.data() ? std::string(reinterpret_cast<const char*>(b.data()), b.size()) : std::string();
}
Bytes bytes(const ByteBuffer& b) {
    return b.data() ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

// Console lines as "tag:text".
std::vector<std::string> tagged(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) out.push_back(l.tag + ":" + l.text);
    return out;
}

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        ASSERT_TRUE(port::AppPaths::init(dir_ + "/home"));
        bundle_ = port::AppPaths::bundle();
        FileUtils::closePackages();
        FileUtils::reset();
    }
    void TearDown() override {
        FileUtils::closePackages();
        FileUtils::reset();
        port::AppPaths::reset();
    }

    // A zip made by python's zipfile from (name, bytes) pairs, enciphered with key when given.
    std::string makePackage(const std::string& path,
                            const std::vector<std::pair<std::string, Bytes>>& entries,
                            const std::string& key = {}) {
        std::vector<std::string> args{path, key};
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string source = dir_ + "/entry-src-" + std::to_string(i);
            files_test::writeBytes(source, entries[i].second);
            args.push_back(entries[i].first);
            args.push_back(source);
        }
        files_test::runPython(R"PY(
out, key, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
import io
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as z:
    for name, source in zip(rest[0::2], rest[1::2]):
        z.writestr(info(name, zipfile.ZIP_DEFLATED), open(source, "rb").read())
data = buffer.getvalue()
if key:
    data = rc4(key.encode(), data)
os.makedirs(os.path.dirname(out), exist_ok=True)
open(out, "wb").write(data)
)PY",
                              args);
        return path;
    }

    test::TempDir tmp_;
    std::string dir_;
    std::string bundle_;
};

TEST_F(FileUtilsTest, WorkDirectoryAlwaysEndsWithSlash) {
    test::LogCapture log;
    struct {
        const char* given;
        const char* stored;
    } cases[] = {{"/data/games", "/data/games/"}, {"/data/games/", "/data/games/"}, {"", "/"}};
    for (auto& c : cases) {
        FileUtils::setWorkDirectory(c.given);
        EXPECT_EQ(FileUtils::getWorkDirectory(), c.stored) << c.given;
    }
    auto lines = tagged(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "WARNING:work directory: /data/games");
    EXPECT_EQ(lines.back(), "WARNING:work directory: ");

    // A folder that is there is named as the file system resolves it: the paths made from it are
    // those the readers' checks resolve to.
    std::filesystem::create_directories(dir_ + "/real/games");
    std::filesystem::create_directory_symlink(dir_ + "/real", dir_ + "/link");
    FileUtils::setWorkDirectory(dir_ + "/link/games");
    EXPECT_EQ(FileUtils::getWorkDirectory(), std::filesystem::canonical(dir_ + "/real/games").string() + "/");

    FileUtils::setPackageKey("k");
    FileUtils::reset();
    EXPECT_EQ(FileUtils::getWorkDirectory(), "");
    EXPECT_EQ(FileUtils::getPackageKey(), "");
}

// Text mode on files from disk and from the bundle: byte-order marks, UTF-16 and the degenerate
// sizes around the marks. Binary mode returns the bytes as they are.
TEST_F(FileUtilsTest, TextModeDropsMarksAndDecodesUtf16) {
    struct Case {
        const char* what;
        Bytes file;
        std::string text;
    } cases[] = {
        {"utf-8 with mark", {0xEF, 0xBB, 0xBF, 'h', 'i'}, "hi"},
        {"utf-8 mark alone", {0xEF, 0xBB, 0xBF}, ""},
        {"little-endian mark alone", {0xFF, 0xFE}, ""},
        {"big-endian mark alone", {0xFE, 0xFF}, ""},
        {"little-endian, odd byte dropped, nothing left", {0xFF, 0xFE, 0x41}, ""},
        {"big-endian AB", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, "AB"},
        {"little-endian AB", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, "AB"},
        {"little-endian, odd tail", {0xFF, 0xFE, 0x41, 0x00, 0x42}, "A"},
        // U+4E2D and U+1F600 (a surrogate pair) in big-endian
        {"big-endian beyond ASCII", {0xFE, 0xFF, 0x4E, 0x2D, 0xD8, 0x3D, 0xDE, 0x00}, "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"plain utf-8", files_test::toBytes("caf\xC3\xA9"), "caf\xC3\xA9"},
        {"empty file", {}, ""},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "t" + std::to_string(n++) + ".txt";
        files_test::writeBytes(dir_ + "/" + name, c.file);
        files_test::writeBytes(bundle_ + "/texts/" + name, c.file);
        for (const std::string& path : {dir_ + "/" + name, "texts/" + name}) {
            ByteBuffer read = FileUtils::getFileData(path, false);
            EXPECT_EQ(text(read), c.text) << path;
            if (!read.isEmpty()) {
                EXPECT_EQ(read.data()[read.size()], 0) << "text is NUL-terminated";
            } else {
                EXPECT_EQ(read.data(), nullptr);
            }
            EXPECT_EQ(bytes(FileUtils::getFileData(path, true)), c.file) << path;
        }
    }
}

// Another charset becomes UTF-8 through the text encodings; one that cannot be converted is
// logged and the raw bytes come back.
TEST_F(FileUtilsTest, CharsetsConvertOrFallBackToRawBytes) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 text";  // two Han characters
    test::writeFile(dir_ + "/utf8.txt", utf8);
    int code = -1;
    const std::string out = test::runTool("iconv -f UTF-8 -t GBK " + test::shellQuote(dir_ + "/utf8.txt") +
                                          " > " + test::shellQuote(dir_ + "/gbk.txt") + " 2>&1",
                                          &code);
    ASSERT_EQ(code, 0) << out;
    Bytes gbk = files_test::readBytes(dir_ + "/gbk.txt");
    ASSERT_NE(gbk, files_test::toBytes(utf8));

    EXPECT_EQ(text(FileUtils::getFileData(dir_ + "/gbk.txt", false, "GBK")), utf8);
    for (const char* name : {"utf-8", "UTF-8", "Utf8", ""})
        EXPECT_EQ(bytes(FileUtils::getFileData(dir_ + "/gbk.txt", false, name)), gbk) << name;

    test::LogCapture log;
    EXPECT_EQ(bytes(FileUtils::getFileData(dir_ + "/gbk.txt", false, "no-such-charset")), gbk);
    auto lines = tagged(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR:File " + dir_ + "/gbk.txt Covert to charset \"no-such-charset\" failed");

    // A mark decides over the charset the caller named.
    files_test::writeBytes(dir_ + "/marked.txt", {0xEF, 0xBB, 0xBF, 'o', 'k'});
    EXPECT_EQ(text(FileUtils::getFileData(dir_ + "/marked.txt", false, "GBK")), "ok");
}

// Relative paths: the packages first (their bytes as stored, in every mode), then the bundle.
// Absolute paths: the disk only.
TEST_F(FileUtilsTest, ResolutionOrderPackagesThenBundleThenDisk) {
    Bytes marked = {0xEF, 0xBB, 0xBF, 'p', 'k', 'g'};
    makePackage(dir_ + "/game.zip", {{"both.txt", marked}, {"pkg/only.txt", files_test::toBytes("in package")}});
    test::writeFile(bundle_ + "/both.txt", "from bundle");
    test::writeFile(bundle_ + "/bundle-only.txt", "bundle");
    ASSERT_TRUE(FileUtils::createDirectory(bundle_ + "/folder/inner"));

    EXPECT_EQ(text(FileUtils::getFileData("both.txt", false)), "from bundle");
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/game.zip"));
    EXPECT_EQ(bytes(FileUtils::getFileData("both.txt", false)), marked) << "package data is unchanged";
    EXPECT_EQ(bytes(FileUtils::getFileData("both.txt", true)), marked);
    EXPECT_EQ(text(FileUtils::getFileData("bundle-only.txt", false)), "bundle");
    EXPECT_TRUE(FileUtils::getFileData("nowhere.txt", false).isEmpty());
    EXPECT_TRUE(FileUtils::getFileData("", true).isEmpty());
    // The package is not a folder of the disk: absolute paths never look into it.
    EXPECT_TRUE(FileUtils::getFileData("/pkg/only.txt", true).isEmpty());

    ByteBuffer fromPackage = FileUtils::readFromPackage("pkg/only.txt");
    EXPECT_EQ(text(fromPackage), "in package");
    EXPECT_EQ(fromPackage.data()[fromPackage.size()], 0);
    EXPECT_TRUE(FileUtils::readFromPackage("bundle-only.txt").isEmpty());
    ZipEntrySummary info = FileUtils::getPackageEntryInfo("pkg/only.txt");
    EXPECT_EQ(info.uncompressedSize, 10u);
    EXPECT_NE(info.crc32, 0u);
    EXPECT_EQ(FileUtils::getPackageEntryInfo("bundle-only.txt"), ZipEntrySummary{});

    struct {
        std::string path;
        bool file, directory, inPackage;
    } cases[] = {
        {"pkg/only.txt", true, false, true},
        {"pkg", false, false, false},  // packages hold no folders
        {"bundle-only.txt", true, false, false},
        {"folder", false, true, false},
        {"folder/inner/", false, true, false},
        {"nowhere.txt", false, false, false},
        {"", false, false, false},
        {dir_ + "/game.zip", true, false, false},
        {dir_, false, true, false},
        {"../" + std::string(strrchr(dir_.c_str(), '/') + 1) + "/game.zip", false, false, false},
        {"../../etc/passwd", false, false, false},  // out of the bundle
    };
    for (auto& c : cases) {
        EXPECT_EQ(FileUtils::isFileExist(c.path), c.file) << c.path;
        EXPECT_EQ(FileUtils::isDirectoryExist(c.path), c.directory) << c.path;
        EXPECT_EQ(FileUtils::isInPackage(c.path), c.inPackage) << c.path;
    }
    EXPECT_TRUE(FileUtils::getFileData("../../etc/passwd", true).isEmpty());

    // Where each name is read from (what the page's areas check too): "~" is a name like any
    // other, whatever the process's current folder holds.
    test::writeFile(dir_ + "/cwd/~/x.txt", "the process's folder");
    test::writeFile(dir_ + "/cwd/outside.txt", "the process's folder");
    test::writeFile(bundle_ + "/~/y.txt", "tilde in the bundle");
    test::writeFile(dir_ + "/absolute.txt", "absolute");
    using Where = FileLocation::Where;
    struct {
        std::string path;
        Where where;
        std::string located, read;
    } places[] = {
        {"pkg/only.txt", Where::Package, "pkg/only.txt", "in package"},
        {"bundle-only.txt", Where::Disk, bundle_ + "/bundle-only.txt", "bundle"},
        {"nowhere.txt", Where::Disk, bundle_ + "/nowhere.txt", ""},
        {dir_ + "/absolute.txt", Where::Disk, dir_ + "/absolute.txt", "absolute"},
        {"~/x.txt", Where::Disk, bundle_ + "/~/x.txt", ""},
        {"~/y.txt", Where::Disk, bundle_ + "/~/y.txt", "tilde in the bundle"},
        {"~/../outside.txt", Where::Disk, bundle_ + "/~/../outside.txt", ""},
        {"~/../../outside.txt", Where::Nowhere, "", ""},
        {"../../etc/passwd", Where::Nowhere, "", ""},
        {"", Where::Nowhere, "", ""},
        {std::string("pkg/only.txt\0x", 14), Where::Nowhere, "", ""},
    };
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_ + "/cwd");
    for (const auto& c : places) {
        const FileLocation at = FileUtils::locate(c.path);
        EXPECT_EQ(at.where, c.where) << c.path;
        EXPECT_EQ(at.path, c.located) << c.path;
        EXPECT_EQ(text(FileUtils::getFileData(c.path, true)), c.read) << c.path;
    }
    std::filesystem::current_path(previous);

    FileUtils::closePackages();
    EXPECT_FALSE(FileUtils::isInPackage("pkg/only.txt"));
    EXPECT_EQ(text(FileUtils::getFileData("both.txt", false)), "from bundle");
}

// With two packages holding an entry, the one opened first answers reads and entry info.
TEST_F(FileUtilsTest, FirstOpenedPackageWins) {
    makePackage(dir_ + "/one.zip", {{"same.txt", files_test::toBytes("one")}, {"a.txt", files_test::toBytes("a")}});
    makePackage(dir_ + "/two.zip", {{"same.txt", files_test::toBytes("second package")}, {"b.txt", files_test::toBytes("b")}});
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/one.zip"));
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/two.zip"));
    EXPECT_EQ(FileUtils::packages().size(), 2u);
    EXPECT_EQ(text(FileUtils::getFileData("same.txt", true)), "one");
    EXPECT_EQ(FileUtils::getPackageEntryInfo("same.txt").uncompressedSize, 3u);
    EXPECT_EQ(text(FileUtils::getFileData("a.txt", true)), "a");
    EXPECT_EQ(text(FileUtils::getFileData("b.txt", true)), "b");

    // Opened the other way round, the other copy wins.
    FileUtils::closePackages();
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/two.zip"));
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/one.zip"));
    EXPECT_EQ(text(FileUtils::getFileData("same.txt", true)), "second package");

    // What is not an archive is not added.
    test::writeFile(dir_ + "/junk.zip", "junk");
    EXPECT_FALSE(FileUtils::openPackage(dir_ + "/junk.zip"));
    EXPECT_FALSE(FileUtils::openPackage(dir_ + "/missing.zip"));
    EXPECT_FALSE(FileUtils::openPackage("missing.zip"));
    EXPECT_EQ(FileUtils::packages().size(), 2u);
}

// Packages enciphered whole with RC4 under the key of "encKey" open from memory, from the disk
// and from the bundle; without the key, or with another, they are not archives.
TEST_F(FileUtilsTest, EncipheredPackagesOpenFromMemory) {
    const std::string key = "encKey-of-the-game \xE2\x9C\x93";  // every byte of the key counts
    Bytes big = files_test::randomBytes(100000, 11);
    makePackage(dir_ + "/secret.pkg", {{"main.js", files_test::toBytes("var a = 1;")}, {"res/big.bin", big}}, key);
    makePackage(bundle_ + "/bundled.pkg", {{"bundled.js", files_test::toBytes("bundled")}}, key);
    Bytes enciphered = files_test::readBytes(dir_ + "/secret.pkg");
    ASSERT_NE(std::memcmp(enciphered.data(), "PK", 2), 0);

    EXPECT_FALSE(FileUtils::openPackage(dir_ + "/secret.pkg")) << "no key";
    FileUtils::setPackageKey("encKey-of-the-game");
    EXPECT_FALSE(FileUtils::openPackage(dir_ + "/secret.pkg")) << "a key that is a prefix";
    FileUtils::setPackageKey(key);
    ASSERT_TRUE(FileUtils::openPackage(dir_ + "/secret.pkg"));
    ASSERT_TRUE(FileUtils::openPackage("bundled.pkg"));
    EXPECT_EQ(text(FileUtils::getFileData("main.js", false)), "var a = 1;");
    EXPECT_EQ(bytes(FileUtils::getFileData("res/big.bin", true)), big);
    EXPECT_EQ(text(FileUtils::getFileData("bundled.js", true)), "bundled");

    // Opened from memory: the file can go away.
    ASSERT_TRUE(FileUtils::writeFile(dir_ + "/secret.pkg", "", 0));
    EXPECT_EQ(bytes(FileUtils::getFileData("res/big.bin", true)), big);
    // A package without key opened from a relative path is read into memory too.
    FileUtils::setPackageKey("");
    makePackage(bundle_ + "/plain.zip", {{"plain.txt", files_test::toBytes("plain")}});
    ASSERT_TRUE(FileUtils::packages().openWithoutKey("plain.zip"));
    ASSERT_TRUE(FileUtils::removeFile(bundle_ + "/plain.zip"));
    EXPECT_EQ(text(FileUtils::getFileData("plain.txt", true)), "plain");
}

// With no key and an absolute path the reader works on the file itself, so later damage to the
// file shows; with a key the bytes were copied and deciphered at open.
TEST_F(FileUtilsTest, PlainAbsolutePackageIsReadFromItsFile) {
    // Larger than any stdio buffer, so a read after the damage really goes to the file.
    Bytes big = files_test::randomBytes(300000, 9);
    makePackage(dir_ + "/plain.zip", {{"x.bin", big}});
    makePackage(dir_ + "/keyed.zip", {{"y.txt", files_test::toBytes("yyyy")}}, "k");
    PackageList list;
    ASSERT_TRUE(list.openWithoutKey(dir_ + "/plain.zip"));
    ASSERT_TRUE(list.open(dir_ + "/keyed.zip", "k"));
    for (const char* name : {"plain.zip", "keyed.zip"}) {
        Bytes zeros(files_test::readBytes(dir_ + "/" + name).size(), 0);
        files_test::writeBytes(dir_ + "/" + name, zeros);  // same size, content gone
    }
    EXPECT_TRUE(list.contains("x.bin"));
    EXPECT_TRUE(list.read("x.bin").isEmpty()) << "read from the damaged file";
    EXPECT_EQ(text(list.read("y.txt")), "yyyy") << "read from memory";
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_FALSE(list.contains("y.txt"));
}

TEST_F(FileUtilsTest, DiskOperationsAndParentDirectories) {
    std::string file = dir_ + "/a/b/c.txt";
    EXPECT_FALSE(FileUtils::writeFile(file, "x", 1)) << "no parent yet";
    EXPECT_TRUE(FileUtils::createParentDirectory(file));
    EXPECT_TRUE(FileUtils::isDirectoryExist(dir_ + "/a/b"));
    EXPECT_TRUE(FileUtils::createParentDirectory(file)) << "exists already";
    EXPECT_FALSE(FileUtils::createParentDirectory("c.txt")) << "no folder named";
    EXPECT_FALSE(FileUtils::createParentDirectory("/c.txt")) << "empty folder name";
    EXPECT_TRUE(FileUtils::writeFile(file, "12", 2));
    EXPECT_TRUE(FileUtils::appendFile(file, "345", 3));
    EXPECT_EQ(text(FileUtils::getFileData(file, true)), "12345");
    EXPECT_TRUE(FileUtils::renameFile(file, dir_ + "/a/moved.txt"));
    EXPECT_FALSE(FileUtils::isFileExist(file));
    EXPECT_TRUE(FileUtils::removeFile(dir_ + "/a/moved.txt"));
    EXPECT_FALSE(FileUtils::removeFile(dir_ + "/a/moved.txt"));
    EXPECT_TRUE(FileUtils::createDirectory(dir_ + "/x/y/z"));
    EXPECT_TRUE(FileUtils::isDirectoryExist(dir_ + "/x/y/z"));
}

}  // namespace
}  // namespace velto
