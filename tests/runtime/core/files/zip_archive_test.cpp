// The zip reader against archives made at test time by python3's zipfile and Info-ZIP zip, read
// from the file and from memory, and against damaged copies of them.
#include "runtime/core/files/zip_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "tests/runtime/core/files/files_test_support.h"

namespace velto {
namespace {

using files_test::Bytes;

struct Freer {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, Freer>;

// What a read gives, as bytes, with the NUL after the data checked; nullopt for null.
std::optional<Bytes> readAll(ZipReader& reader, const std::string& name) {
    uint64_t size = 12345;
    Block block(reader.readEntry(name, &size));
    if (!block) {
        EXPECT_EQ(size, 0u) << name;
        return std::nullopt;
    }
    EXPECT_EQ(block.get()[size], 0) << "no NUL after " << name;
    return Bytes(block.get(), block.get() + size);
}

uint32_t crcOf(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

constexpr uint32_t kFixtureDosDate = (uint32_t(2021 - 1980) << 25) | (3u << 21) | (4u << 16) |
                                     (5u << 11) | (6u << 5) | (8u / 2);

enum class Source { File, Memory };

class ZipReaderTest : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override { dir_ = tmp_.path(); }

    // Opens path from its file or from a copy of its bytes, as the parameter says.
    bool open(ZipReader& reader, const std::string& path) {
        if (GetParam() == Source::File) return reader.open(path);
        bytes_ = files_test::readBytes(path);
        return reader.openFromMemory(bytes_.data(), bytes_.size());
    }

    test::TempDir tmp_;
    std::string dir_;
    Bytes bytes_;
};

// Stored and deflated entries, an empty entry of each kind, directory records, a duplicated name
// a 3,000-byte name and a zip64 entry, all written by python's zipfile from files the test wrote.
TEST_P(ZipReaderTest, ReadsEveryKindOfEntryThatZipfileWrites) {
    std::map<std::string, Bytes> contents = {
        {"stored.txt", files_test::toBytes("stored text\n")},
        {"deflated/random.bin", files_test::randomBytes(200000, 7)},
        {"deflated/text.txt", files_test::toBytes(std::string(50000, 'x') + "end")},
        {"empty-stored", {}},
        {"empty-deflated", {}},
        {std::string(3000, 'n') + ".txt", files_test::toBytes("long name")},
    };
    int n = 0;
    for (auto& [name, bytes] : contents) files_test::writeBytes(dir_ + "/src/" + std::to_string(n++), bytes);
    // Written with zip64 extra fields although it is small.
    contents["zip64/entry.bin"] = files_test::randomBytes(5000, 64);
    files_test::writeBytes(dir_ + "/src/zip64", contents["zip64/entry.bin"]);
    files_test::runPython(R"PY(
out, src = sys.argv[1], sys.argv[2]
names = sys.argv[3:]
with zipfile.ZipFile(out, "w") as z:
    z.writestr(info("deflated/", zipfile.ZIP_STORED), b"")
    for i, name in enumerate(names):
        method = zipfile.ZIP_DEFLATED if "deflated" in name or name.endswith(".txt") and len(name) > 100 else zipfile.ZIP_STORED
        z.writestr(info(name, method), open(os.path.join(src, str(i)), "rb").read())
    z.writestr(info("stored.txt", zipfile.ZIP_STORED), b"the second copy loses")
    with z.open(info("zip64/entry.bin", zipfile.ZIP_DEFLATED), "w", force_zip64=True) as f:
        f.write(open(os.path.join(src, "zip64"), "rb").read())
    z.writestr(info("only/dirs/", zipfile.ZIP_STORED), b"")
)PY",
                          [&] {
                              std::vector<std::string> args{dir_ + "/a.zip", dir_ + "/src"};
                              for (auto& [name, bytes] : contents)
                                  if (name != "zip64/entry.bin") args.push_back(name);
                              return args;
                          }());

    ZipReader reader;
    ASSERT_TRUE(open(reader, dir_ + "/a.zip"));
    EXPECT_EQ(reader.entryCount(), contents.size());
    for (auto& [name, bytes] : contents) {
        SCOPED_TRACE(name.substr(0, 40));
        ASSERT_TRUE(reader.contains(name));
        auto read = readAll(reader, name);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, bytes);
        EXPECT_EQ(reader.entryInfo(name), (ZipEntrySummary{bytes.size(), kFixtureDosDate, crcOf(bytes)}));
    }
    // Directory records are not entries; names match exactly.
    for (const char* name : {"deflated/", "deflated", "only/dirs/", "only", "STORED.TXT", "/stored.txt", ""}) {
        EXPECT_FALSE(reader.contains(name)) << name;
        EXPECT_FALSE(readAll(reader, name).has_value()) << name;
        EXPECT_EQ(reader.entryInfo(name), ZipEntrySummary{}) << name;
    }
    // An empty entry is a one-byte block holding the NUL.
    uint64_t size = 99;
    Block empty(reader.readEntry("empty-deflated", &size));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);

    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.contains("stored.txt"));
    EXPECT_EQ(reader.entryInfo("stored.txt"), ZipEntrySummary{});
}

// Info-ZIP's own archives: deflated, stored (-0), streamed to a pipe (so every entry carries a
// data descriptor), and one that holds nothing but folders.
TEST_P(ZipReaderTest, ReadsInfoZipArchives) {
    std::map<std::string, Bytes> tree = {
        {"game/main.js", files_test::toBytes("console.log('hi');\n")},
        {"game/res/atlas.bin", files_test::randomBytes(70000, 3)},
        {"game/res/zeros.bin", Bytes(300000, 0)},
        {"game/empty.txt", {}},
    };
    for (auto& [name, bytes] : tree) files_test::writeBytes(dir_ + "/" + name, bytes);
    std::filesystem::create_directories(dir_ + "/dirs/a/b");
    std::filesystem::create_directories(dir_ + "/dirs/c");
    std::string cd = "cd " + test::shellQuote(dir_) + " && ";
    std::string out;
    int code = -1;
    out = test::runTool(cd + "zip -q -r deflated.zip game" + " 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    out = test::runTool(cd + "zip -q -0 -r stored.zip game" + " 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    out = test::runTool(cd + "zip -q -r - game | cat > streamed.zip" + " 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    out = test::runTool(cd + "zip -q -r dirs.zip dirs" + " 2>&1", &code);
    ASSERT_EQ(code, 0) << out;

    for (const char* archive : {"deflated.zip", "stored.zip", "streamed.zip"}) {
        SCOPED_TRACE(archive);
        ZipReader reader;
        ASSERT_TRUE(open(reader, dir_ + "/" + archive));
        EXPECT_EQ(reader.entryCount(), tree.size());
        for (auto& [name, bytes] : tree) {
            auto read = readAll(reader, name);
            ASSERT_TRUE(read.has_value()) << name;
            EXPECT_EQ(*read, bytes) << name;
            EXPECT_EQ(reader.entryInfo(name).crc32, crcOf(bytes)) << name;
        }
    }
    ZipReader dirs;
    ASSERT_TRUE(open(dirs, dir_ + "/dirs.zip"));
    EXPECT_EQ(dirs.entryCount(), 0u);
    EXPECT_FALSE(dirs.contains("dirs/a/b/"));
}

INSTANTIATE_TEST_SUITE_P(Sources, ZipReaderTest, ::testing::Values(Source::File, Source::Memory),
                         [](const auto& info) {
                             return info.param == Source::File ? "File" : "Memory";
                         });

// ---- Damaged archives ----

class DamagedZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        // Two deflated entries around a stored one; the script also reports where each entry's
        // local header and data start, so the test can damage exactly one of them.
        files_test::runPython(R"PY(
out = sys.argv[1]
with zipfile.ZipFile(out, "w") as z:
    z.writestr(info("first.txt", zipfile.ZIP_DEFLATED), b"first " * 2000)
    z.writestr(info("stored.bin", zipfile.ZIP_STORED), bytes(range(256)) * 4)
    z.writestr(info("last.txt", zipfile.ZIP_DEFLATED), b"last " * 2000)
with open(out + ".offsets", "w") as f, zipfile.ZipFile(out) as z:
    data = open(out, "rb").read()
    for i in z.infolist():
        n, e = struct.unpack("<HH", data[i.header_offset + 26:i.header_offset + 30])
        f.write("%s %d %d %d\n" % (i.filename, i.header_offset, i.header_offset + 30 + n + e, i.compress_size))
)PY",
                              {dir_ + "/a.zip"});
        good_ = files_test::readBytes(dir_ + "/a.zip");
        ASSERT_FALSE(good_.empty());
        FILE* f = fopen((dir_ + "/a.zip.offsets").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char name[64];
        long header, data, compressed;
        while (fscanf(f, "%63s %ld %ld %ld", name, &header, &data, &compressed) == 4)
            entries_[name] = {uint64_t(header), uint64_t(data), uint64_t(compressed)};
        fclose(f);
        ASSERT_EQ(entries_.size(), 3u);
        expected_ = {{"first.txt", repeat("first ", 2000)},
                     {"stored.bin", stored()},
                     {"last.txt", repeat("last ", 2000)}};
    }

    static Bytes repeat(const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return files_test::toBytes(out);
    }
    static Bytes stored() {
        Bytes out;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 256; ++i) out.push_back(uint8_t(i));
        return out;
    }
    // The central-directory record of name.
    size_t centralRecord(const Bytes& bytes, const std::string& name) {
        for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "PK\x01\x02", 4) != 0) continue;
            uint16_t length = uint16_t(bytes[i + 28] | bytes[i + 29] << 8);
            if (i + 46 + length <= bytes.size() &&
                std::string(reinterpret_cast<const char*>(&bytes[i + 46]), length) == name)
                return i;
        }
        ADD_FAILURE() << "no central record for " << name;
        return 0;
    }
    static void put16(Bytes& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void put32(Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }

    // Every entry other than `damaged` must still read correctly.
    void expectOthersIntact(ZipReader& reader, const std::string& damaged) {
        for (auto& [name, bytes] : expected_) {
            if (name == damaged) continue;
            auto read = readAll(reader, name);
            ASSERT_TRUE(read.has_value()) << name << " after damage to " << damaged;
            EXPECT_EQ(*read, bytes) << name;
        }
    }

    struct Entry {
        uint64_t header, data, compressed;
    };
    test::TempDir tmp_;
    std::string dir_;
    Bytes good_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, Bytes> expected_;
};

// A damaged body gives null for that entry only: a deflate stream that no longer inflates, a
// stored body that fails its CRC, a local header that lost its signature.
TEST_F(DamagedZipTest, DamagedEntryFailsAloneAndNeverGivesPartialData) {
    struct Case {
        const char* what;
        const char* entry;
        std::function<void(Bytes&, const Entry&)> damage;
    } cases[] = {
        {"deflate stream garbled", "first.txt",
         [](Bytes& b, const Entry& e) {
             for (uint64_t i = e.data + 2; i < e.data + e.compressed - 2; ++i) b[i] ^= 0x5A;
         }},
        {"stored byte flipped (CRC)", "stored.bin",
         [](Bytes& b, const Entry& e) { b[e.data + 100] ^= 1; }},
        {"deflated byte flipped", "last.txt",
         [](Bytes& b, const Entry& e) { b[e.data + e.compressed / 2] ^= 0x10; }},
        {"local signature lost", "stored.bin",
         [](Bytes& b, const Entry& e) { b[e.header] = 'X'; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good_;
        c.damage(bytes, entries_[c.entry]);
        ZipReader reader;
        ASSERT_TRUE(reader.openFromMemory(bytes.data(), bytes.size()));
        EXPECT_TRUE(reader.contains(c.entry));
        EXPECT_FALSE(readAll(reader, c.entry).has_value());
        expectOthersIntact(reader, c.entry);
        EXPECT_FALSE(readAll(reader, c.entry).has_value()) << "second read";
    }
}

// Central records whose sizes or offsets the archive cannot hold are refused before anything is
// read or allocated for them; the other entries stay readable.
TEST_F(DamagedZipTest, ImpossibleSizesAndOffsetsAreRefused) {
    struct Case {
        const char* what;
        const char* entry;
        size_t field;  // offset inside the central record
        int width;
        uint32_t value;
    } cases[] = {
        {"4 GB claimed by a deflated entry", "first.txt", 24, 4, 0xFFFFFFF0u},
        {"ratio beyond deflate's limit", "last.txt", 24, 4, 50u << 20},
        {"compressed size beyond the archive", "first.txt", 20, 4, 0x7FFFFFF0u},
        {"stored sizes that disagree", "stored.bin", 24, 4, 2048},
        {"local header beyond the archive", "last.txt", 42, 4, 0x7FFFFFF0u},
        {"local header inside another entry", "last.txt", 42, 4, 10},
        {"unknown method", "first.txt", 10, 2, 12},
        {"enciphered entry", "stored.bin", 8, 2, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good_;
        size_t record = centralRecord(bytes, c.entry);
        if (c.width == 2)
            put16(bytes, record + c.field, uint16_t(c.value));
        else
            put32(bytes, record + c.field, c.value);
        ZipReader reader;
        ASSERT_TRUE(reader.openFromMemory(bytes.data(), bytes.size()));
        EXPECT_FALSE(readAll(reader, c.entry).has_value());
        expectOthersIntact(reader, c.entry);
    }
}

// Every prefix of the archive (a download cut short) either fails to open or gives, for each
// entry, null or the right bytes; the same for the file on disk.
TEST_F(DamagedZipTest, EveryTruncationFailsCleanly) {
    for (size_t length = 0; length < good_.size(); ++length) {
        Bytes cut(good_.begin(), good_.begin() + ptrdiff_t(length));
        ZipReader reader;
        if (!reader.openFromMemory(cut.data(), cut.size())) continue;
        for (auto& [name, bytes] : expected_) {
            auto read = readAll(reader, name);
            if (read) {
                EXPECT_EQ(*read, bytes) << name << " at length " << length;
            }
        }
    }
    // The end record (22 bytes) is the last thing in the file; without it there is no archive.
    for (size_t keep : {size_t(0), size_t(1), good_.size() / 2, good_.size() - 22}) {
        Bytes cut(good_.begin(), good_.begin() + ptrdiff_t(keep));
        files_test::writeBytes(dir_ + "/cut.zip", cut);
        ZipReader reader;
        EXPECT_FALSE(reader.open(dir_ + "/cut.zip")) << keep;
        EXPECT_FALSE(reader.openFromMemory(cut.data(), cut.size())) << keep;
    }
    ZipReader reader;
    EXPECT_FALSE(reader.open(dir_ + "/missing.zip"));
    EXPECT_FALSE(reader.open(dir_));  // a folder
    EXPECT_FALSE(reader.openFromMemory(nullptr, 10));
}

// A reader can be reopened on another archive and forgets the first one's entries; a failed
// open leaves it closed.
TEST_F(DamagedZipTest, ReopeningReplacesTheIndex) {
    ZipReader reader;
    ASSERT_TRUE(reader.openFromMemory(good_.data(), good_.size()));
    files_test::runPython(R"PY(
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(info("other.txt", zipfile.ZIP_DEFLATED), b"other")
)PY",
                          {dir_ + "/other.zip"});
    ASSERT_TRUE(reader.open(dir_ + "/other.zip"));
    EXPECT_FALSE(reader.contains("first.txt"));
    EXPECT_EQ(readAll(reader, "other.txt"), files_test::toBytes("other"));
    Bytes junk = files_test::toBytes("not a zip at all, not even close to one");
    EXPECT_FALSE(reader.openFromMemory(junk.data(), junk.size()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.contains("other.txt"));
}

}  // namespace
}  // namespace velto
