/*
 * Checks that property lists come back unchanged from XML and binary, that malformed bytes and
 * unwritable values are refused with a reason, and that bundles take their identifier and keys
 * from Info.plist. Round trips go from a Value through write to bytes and back through read, while
 * refused input is built by hand, in binary through binaryPlist or as plain XML text. File tests
 * work in a temporary folder. The last bundle test switches the process-wide app home, so it
 * resets it at its end.
 */
#include "port/device/plist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "tests/port/device/device_test_util.h"
#include "tests/support/work_cost.h"

namespace velto::port {
namespace {

using test::TempDir;
using ::testing::HasSubstr;

// Assembles a binary plist from raw objects (each a marker and its body, references one byte
// wide) so that tests can describe shapes no writer would produce.
Data binaryPlist(const std::vector<Data>& objects, uint64_t top) {
    // Offsets count from the start of the file, so the first object sits at offset 8, right behind
    // these eight bytes.
    Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    for (const Data& o : objects) {
        offsets.push_back(uint32_t(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    // The table starts where the last object ends. Its entries are four bytes, highest byte first,
    // which has to agree with the offset size put into the trailer below.
    uint64_t table = out.size();
    for (uint32_t off : offsets)
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(off >> s));
    // The trailer is the fixed last 32 bytes that a reader starts from: two size bytes at 6 and 7,
    // then three eight-byte numbers at 8, 16 and 24. The bytes before the sizes stay zero.
    Data trailer(32, 0);
    trailer[6] = 4;  // offset size
    // One byte can number objects 0 to 255 at most, so longer lists declare four-byte references.
    // The bodies are copied as given, not converted: a caller with more than 255 objects has to
    // write its references with ref4, a caller with fewer as single bytes.
    trailer[7] = objects.size() > 255 ? 4 : 1;  // reference size
    // Writes eight bytes, highest first: put(8, 3) leaves bytes 8 to 14 at zero and sets byte 15
    // to 3.
    auto put = [&](int at, uint64_t v) {
        for (int i = 0; i < 8; ++i) trailer[size_t(at + i)] = uint8_t(v >> (56 - 8 * i));
    };
    put(8, objects.size());
    put(16, top);
    put(24, table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// A reference in the four-byte form, highest byte first: 256 becomes 0, 0, 1, 0.
Data ref4(uint32_t r) { return {uint8_t(r >> 24), uint8_t(r >> 16), uint8_t(r >> 8), uint8_t(r)}; }

// One value that mixes nesting, empty containers, several scalar types and a key outside ASCII,
// which the binary format has to store as UTF-16. The round trip, bad input and file tests share
// it.
Value sampleDictionary() {
    Dictionary inner{{"level", Value(7)}, {"name", Value("knight")}};
    return Value(Dictionary{
        {"", Value("empty key")},
        {"array", Value(Array{Value(1), Value("two"), Value(3.5), Value(false), Value(Array{}),
                              Value(Dictionary{})})},
        {"inner", Value(inner)},
        {"ключ", Value(Data{0, 1, 2})},
    });
}

// Equality has to hold for type as well as content, so an integer that came back as a real, or
// data that came back as text, is meant to show up here.
TEST(PropertyList, ValuesSurviveBothFormats) {
    // 256 bytes cover each byte value once. They also make the length too big for a binary
    // object's marker and for a single length byte, and in XML they have to pass through base64.
    Data allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(uint8_t(i));
    // Dates count seconds from the start of 2001, so minus 365 days is 2000-01-02 (2000 was a leap
    // year). The dates here are whole seconds because XML keeps no fraction; fractions have a test
    // of their own below. The reals include 0.1 and the smallest denormal, which come back equal
    // only if the XML text carries enough digits.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"negative", Value(-1)},
        {"int64 min", Value(int64_t(INT64_MIN))},
        {"int64 max", Value(int64_t(INT64_MAX))},
        {"beyond 32 bits", Value(int64_t(1) << 40)},
        {"real", Value(0.1)},
        {"negative real", Value(-2.5)},
        {"huge real", Value(1e300)},
        {"denormal real", Value(5e-324)},
        {"empty text", Value("")},
        {"unicode text", Value("h\xc3\xa9llo \xe2\x9c\x93 \xe6\xbc\xa2 \xf0\x9f\x98\x80")},
        {"markup text", Value("a<b>&amp;\"'</string>")},
        {"empty data", Value(Data{})},
        {"every byte", Value(allBytes)},
        {"epoch date", Value(Date{0})},
        {"date before 2001", Value(Date{-86400.0 * 365})},
        {"recent date", Value(Date{7.3e8})},
        {"empty array", Value(Array{})},
        {"empty dictionary", Value(Dictionary{})},
        {"nested", sampleDictionary()},
    };
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        for (const auto& [name, value] : cases) {
            SCOPED_TRACE(std::string(name) + (format == PlistFormat::Xml ? " (xml)" : " (binary)"));
            // Inside a dictionary too, since that is how stores hold them.
            for (const Value& v : {value, Value(Dictionary{{"k", value}})}) {
                PlistWrite w = PropertyList::write(v, format);
                ASSERT_TRUE(w.ok()) << w.error;
                // The reader gets the bytes alone, so the format it reports two checks further on
                // is what it detected, not what it was told.
                PlistRead r = PropertyList::read(w.bytes);
                ASSERT_TRUE(r.ok()) << r.error;
                EXPECT_EQ(r.format, format);
                EXPECT_EQ(r.value, v);
            }
        }
    }
}

// Pins how much of a date each format keeps, and that the loss happens once, not again at each
// save.
TEST(PropertyList, DatePrecisionDependsOnFormatAndEra) {
    // XML rounds down to the whole second: 12.75 gives 12 and -0.5 gives -1, not 0. Binary keeps
    // microseconds from 2001 on but also rounds down to whole seconds before it, so -100.25 gives
    // -101 in both. For 1.9999999 the formats part: binary rounds to the nearest microsecond and
    // reaches 2, XML drops the fraction and stays at 1.
    const std::vector<std::tuple<double, double, double>> cases = {
        // written, read back from binary, read back from XML
        {12.25, 12.25, 12},
        {12.75, 12.75, 12},
        {0.000001, 0.000001, 0},
        {-0.5, -1, -1},
        {-100.25, -101, -101},
        {2147483646.5, 2147483646.5, 2147483646},
        {730000000.007231, 730000000.007231, 730000000},  // libplist alone reads ...230
        {730000000.000001, 730000000, 730000000},          // libplist cannot hold this one
        {1.9999999, 2, 1},  // microseconds, rounded
    };
    for (const auto& [written, fromBinary, fromXml] : cases) {
        SCOPED_TRACE(written);
        PlistRead b = PropertyList::read(PropertyList::write(Value(Date{written}), PlistFormat::Binary).bytes);
        PlistRead x = PropertyList::read(PropertyList::write(Value(Date{written}), PlistFormat::Xml).bytes);
        // This covers the writes too: a refused write returns no bytes, and reading no bytes is an
        // error.
        ASSERT_TRUE(b.ok() && x.ok());
        // The comparison allows four units in the last place. Near 730000000 one unit is about
        // 0.00000012 s, so the slack is about half a microsecond and still tells ...231 from
        // ...230.
        EXPECT_DOUBLE_EQ(b.value.asDate().seconds, fromBinary);
        EXPECT_DOUBLE_EQ(x.value.asDate().seconds, fromXml);
        // Saving what was read changes nothing, however often it is done.
        EXPECT_EQ(PropertyList::write(b.value, PlistFormat::Binary).bytes,
                  PropertyList::write(Value(Date{written}), PlistFormat::Binary).bytes);
        // Three more rounds from the value already read: an error of one microsecond per save
        // would add up here, though a single round might hide it.
        Value again = b.value;
        for (int i = 0; i < 3; ++i)
            again = PropertyList::read(PropertyList::write(again, PlistFormat::Binary).bytes).value;
        EXPECT_EQ(again, b.value);
    }
}

// NaN is unequal to itself, so comparing whole values as the tests above do would fail even after
// a correct round trip. The elements are checked one by one instead.
TEST(PropertyList, NonFiniteRealsRoundTrip) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        Value v(Array{Value(std::nan("")), Value(INFINITY), Value(-INFINITY)});
        PlistRead r = PropertyList::read(PropertyList::write(v, format).bytes);
        ASSERT_TRUE(r.ok()) << r.error;
        const Array& a = r.value.asArray();
        ASSERT_EQ(a.size(), 3u);
        EXPECT_TRUE(std::isnan(a[0].asReal()));
        EXPECT_EQ(a[1].asReal(), INFINITY);
        EXPECT_EQ(a[2].asReal(), -INFINITY);
    }
}

// Input laid out as a person would write it, with a doctype, indentation and a comment that
// contains an array tag, which must not open an array.
TEST(PropertyList, ReadsAHandWrittenXmlFile) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment with <array> in it -->
<dict>
  <key>CFBundleIdentifier</key><string>com.example.game</string>
  <key>Orientations</key><array><string>portrait</string><string>landscape</string></array>
  <key>Fullscreen</key><true/>
  <key>Build</key><integer>-12</integer>
  <key>Blob</key><data>AAEC/w==</data>
  <key>Released</key><date>2001-01-02T00:00:00Z</date>
</dict>
</plist>)";
    // The length leaves out the terminating NUL, so the reader sees the document and nothing
    // behind it.
    PlistRead r = PropertyList::read(xml, std::strlen(xml));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value["CFBundleIdentifier"], Value("com.example.game"));
    EXPECT_EQ(r.value["Orientations"], Value(Array{Value("portrait"), Value("landscape")}));
    EXPECT_EQ(r.value["Fullscreen"], Value(true));
    EXPECT_EQ(r.value["Build"], Value(-12));
    // In base64 AAEC stands for 0, 1, 2, and /w== for the single byte 255.
    EXPECT_EQ(r.value["Blob"], Value(Data{0, 1, 2, 255}));
    // One day after the start of 2001 is 86400 seconds.
    EXPECT_EQ(r.value["Released"], Value(Date{86400}));
}

// Damaged or hostile shapes have to end in Malformed with a reason, without deep recursion,
// endless loops or huge expansion on the way.
TEST(PropertyList, BadInputIsAnErrorNotACrash) {
    const Data xml = PropertyList::write(sampleDictionary(), PlistFormat::Xml).bytes;
    const Data bin = PropertyList::write(sampleDictionary(), PlistFormat::Binary).bytes;
    auto text = [](const std::string& s) { return Data(s.begin(), s.end()); };
    // Keeps the first n bytes; n must not exceed the size.
    auto cut = [](const Data& d, size_t n) { return Data(d.begin(), d.begin() + long(n)); };
    auto deepXml = [&](int depth) {
        std::string s = "<plist>";
        for (int i = 0; i < depth; ++i) s += "<array>";
        for (int i = 0; i < depth; ++i) s += "</array>";
        return text(s + "</plist>");
    };
    // A chain of arrays each holding the next: deep, yet only a few bytes per level.
    auto deepBinary = [](uint32_t depth) {
        // Object i is an array of one element that refers to object i + 1, and the last object is
        // a plain true. A level costs five bytes plus four in the offset table, so 100000 levels
        // take about 900 KB. The four-byte references fit the trailer only when there are more
        // than 255 objects.
        std::vector<Data> objects;
        for (uint32_t i = 0; i < depth; ++i) {
            Data a = {0xa1};
            Data r = ref4(i + 1);
            a.insert(a.end(), r.begin(), r.end());
            objects.push_back(a);
        }
        objects.push_back({0x09});
        return binaryPlist(objects, 0);
    };
    // Object i is [i-1, i-1]: 64 levels of sharing would expand to 2^64 nodes.
    auto doubling = [] {
        // Object 0 is the integer 1 and the top is object 64. With 65 objects the references stay
        // one byte wide, and the whole file is just 494 bytes long.
        std::vector<Data> objects = {{0x10, 0x01}};
        for (uint8_t i = 1; i <= 64; ++i) objects.push_back({0xa2, uint8_t(i - 1), uint8_t(i - 1)});
        return binaryPlist(objects, 64);
    };
    Data badOffsetTable = bin;
    badOffsetTable[badOffsetTable.size() - 1] = 0xff;  // table offset points past the end

    // The third column is a part of the message, so that a case fails for its own reason and not
    // by some earlier check. The self-holding array is object 0 referring to 0. The string claims
    // 255 characters and has one. The key cases are a dictionary whose key is object 1 and value
    // object 2. The raw NUL text needs its explicit length of 49, since a plain C string would end
    // at the NUL.
    const std::vector<std::tuple<const char*, Data, const char*>> cases = {
        {"empty", {}, "empty"},
        {"plain text", text("hello, world"), "XML"},
        {"xml cut in half", cut(xml, xml.size() / 2), "XML"},
        {"xml with crossed tags", text("<plist><array><dict></array></dict></plist>"), "XML"},
        {"binary header only", cut(bin, 8), "truncated"},
        {"binary cut before trailer", cut(bin, bin.size() - 1), ""},
        {"binary cut in half", cut(bin, bin.size() / 2), ""},
        {"binary offset table out of bounds", badOffsetTable, "binary"},
        {"binary array holding itself", binaryPlist({{0xa1, 0x00}}, 0), "itself"},
        {"binary reference to nothing", binaryPlist({{0xa1, 0x07}}, 0), "missing"},
        {"binary top object out of range", binaryPlist({{0x09}}, 3), "trailer"},
        {"binary string past the end", binaryPlist({{0x5f, 0x10, 0xff, 'a'}}, 0), "past"},
        {"binary shared objects blow up", doubling(), "expands"},
        {"binary key with a NUL", binaryPlist({{0xd1, 1, 2}, {0x52, 'a', 0}, {0x09}}, 0), "NUL"},
        {"binary UTF-16 key with a NUL", binaryPlist({{0xd1, 1, 2}, {0x61, 0, 0}, {0x09}}, 0), "NUL"},
        {"xml key with a NUL reference", text("<plist><dict><key>a&#x00;</key><true/></dict></plist>"), "NUL"},
        {"xml with a raw NUL", text(std::string("<plist><dict><key>a\0b</key><true/></dict></plist>", 49)), "NUL"},
        {"binary nested too deeply", deepBinary(100000), "deeply"},
        {"xml nested too deeply", deepXml(100000), "deeply"},
    };
    for (const auto& [name, bytes, message] : cases) {
        SCOPED_TRACE(name);
        PlistRead r = PropertyList::read(bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.status, PlistStatus::Malformed);
        // A failed read hands out no partly built value, so a caller that looks at the value finds
        // null.
        EXPECT_TRUE(r.value.isNull());
        EXPECT_THAT(r.error, HasSubstr(message));
    }
    // The refusal of deep nesting costs what it costs at a tenth of the depth, ten times over at
    // most (work that grew with the depth's square would cost a hundred times).
    const std::tuple<const char*, Data, Data> deep[] = {
        {"binary", deepBinary(10000), deepBinary(100000)},
        {"xml", deepXml(10000), deepXml(100000)},
    };
    for (const auto& c : deep) {
        SCOPED_TRACE(std::get<0>(c));
        const Data& tenth = std::get<1>(c);
        const Data& whole = std::get<2>(c);
        const double tenthSeconds = test::cpuSecondsOf([&] { EXPECT_FALSE(PropertyList::read(tenth).ok()); });
        const double seconds = test::cpuSecondsOf([&] { EXPECT_FALSE(PropertyList::read(whole).ok()); });
        EXPECT_TRUE(test::costWithin(seconds, tenthSeconds));
    }
    // Sharing and depth within the limits still parse.
    EXPECT_TRUE(PropertyList::read(deepXml(PropertyList::kMaxDepth - 1)).ok());
    // This list has kMaxDepth objects, the arrays and the final true. A limit of 255 or less would
    // make binaryPlist declare one-byte references, which deepBinary does not write.
    EXPECT_TRUE(PropertyList::read(deepBinary(PropertyList::kMaxDepth - 1)).ok());
}

// What has no form in a property list is refused before any bytes come out, with the same verdict
// from check and from both formats.
TEST(PropertyList, WritingRefusesValuesWithNoPlistForm) {
    Value deep(Array{});
    // Wraps the value kMaxDepth + 5 times, so the nesting is clearly over the limit and not just
    // at its edge.
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) deep = Value(Array{deep});
    // The text cases break UTF-8 in different ways: C0 AF spells a slash in two bytes, E2 9C lacks
    // its third byte, and ED A0 80 encodes the surrogate D800. The refused dates lie about 31,700
    // years after 2001 and about 95 years before it.
    const std::vector<std::tuple<const char*, Value, const char*>> cases = {
        {"null", Value(), "null"},
        {"null in an array", Value(Array{Value(1), Value()}), "null"},
        {"invalid UTF-8", Value(std::string("\xff\xfe")), "UTF-8"},
        {"overlong UTF-8", Value(std::string("\xc0\xaf")), "UTF-8"},
        {"truncated UTF-8", Value(std::string("ab\xe2\x9c")), "UTF-8"},
        {"encoded surrogate", Value(std::string("\xed\xa0\x80")), "UTF-8"},
        {"NUL in text", Value(std::string("a\0b", 3)), "NUL"},
        {"bad key", Value(Dictionary{{std::string("k\xff"), Value(1)}}), "key"},
        {"date NaN", Value(Date{std::nan("")}), "date"},
        {"date too late", Value(Date{1e12}), "date"},
        {"date too early", Value(Date{-3e9}), "date"},
        {"nested too deeply", deep, "deeply"},
    };
    for (const auto& [name, value, message] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THAT(PropertyList::check(value), HasSubstr(message));
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            // XML and binary refuse the same values, so the choice of format does not decide
            // whether something can be saved.
            PlistWrite w = PropertyList::write(value, format);
            EXPECT_FALSE(w.ok());
            EXPECT_TRUE(w.bytes.empty());
        }
    }
    EXPECT_EQ(PropertyList::check(sampleDictionary()), "");
}

TEST(PropertyList, FilesAreWrittenWholeAndReportedByStatus) {
    TempDir dir;
    const std::string path = dir / "settings.plist";
    std::string error;
    ASSERT_TRUE(PropertyList::writeFile(path, sampleDictionary(), PlistFormat::Binary, 0644, &error))
        << error;
    // Writes over the binary file in the other format. The checks below then see the new format,
    // the new value and a folder with one name in it, so nothing of the old content or of a
    // temporary is left.
    ASSERT_TRUE(PropertyList::writeFile(path, Value(Dictionary{{"v", Value(2)}}), PlistFormat::Xml,
                                        0644, &error));
    PlistRead r = PropertyList::readFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.format, PlistFormat::Xml);
    EXPECT_EQ(r.value, Value(Dictionary{{"v", Value(2)}}));
    EXPECT_EQ(test::listFolder(dir.path()), std::vector<std::string>{"settings.plist"});

    EXPECT_EQ(PropertyList::readFile(dir / "missing.plist").status, PlistStatus::NotFound);
    // The second argument caps the size in bytes, and the file is longer than 10.
    EXPECT_EQ(PropertyList::readFile(path, 10).status, PlistStatus::TooLarge);
    EXPECT_EQ(PropertyList::readFile(dir.path()).status, PlistStatus::IoError);
    // An ordinary open of a FIFO for reading waits for a writer, and none comes here. The read has
    // to notice that this is no regular file instead of waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(PropertyList::readFile(dir / "fifo").status, PlistStatus::IoError);  // no hang
    test::writeFile(path, "<plist><dict><key>a</key>");
    PlistRead bad = PropertyList::readFile(path);
    EXPECT_EQ(bad.status, PlistStatus::Malformed);
    // Reading from a file adds its path to the reason, which the bytes alone could not supply.
    EXPECT_THAT(bad.error, HasSubstr(path));

    // A refused value leaves the file alone.
    Data before = test::readBytes(path);
    EXPECT_FALSE(PropertyList::writeFile(path, Value(), PlistFormat::Binary, 0644, &error));
    EXPECT_THAT(error, HasSubstr("null"));
    EXPECT_EQ(test::readBytes(path), before);
}

// ---- Bundle ----

TEST(Bundle, ReadsInfoPlistAndFindsResourcesInside) {
    TempDir dir;
    const std::string bundle = dir / "Game.app";
    // The res folder exists so that res/../index.html would really lead to a file; its refusal
    // below is then due to the dots and not to a failed lookup.
    std::filesystem::create_directories(bundle + "/res");
    ASSERT_TRUE(PropertyList::writeFile(bundle + "/Info.plist",
                                        Value(Dictionary{{"CFBundleIdentifier", Value("com.example.game")},
                                                         {"CFBundleVersion", Value("1.2.3")}}),
                                        PlistFormat::Xml));
    test::writeFile(bundle + "/index.html", "<html>");
    test::writeFile(dir / "secret.txt", "outside");
    // The link's name lies inside the bundle and its target outside, which a check of the name
    // alone would not notice.
    std::filesystem::create_symlink(dir / "secret.txt", bundle + "/escape.txt");

    Bundle b(bundle);
    EXPECT_EQ(b.bundlePath(), bundle);
    EXPECT_EQ(b.bundleIdentifier(), "com.example.game");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleVersion"), Value("1.2.3"));
    EXPECT_TRUE(b.objectForInfoDictionaryKey("Missing").isNull());
    EXPECT_EQ(b.infoDictionary().size(), 2u);

    EXPECT_EQ(b.pathForResource("index", "html"), bundle + "/index.html");
    EXPECT_EQ(b.pathForResource("index.html"), bundle + "/index.html");
    // A lookup that finds nothing and one that is refused look the same to the caller. The name
    // ../secret leads to a real file outside, and res/../index to a real one inside, yet both are
    // refused for the dots. A slash in the type is refused as well, and so is the link, because of
    // where it ends.
    for (auto [name, type] : std::vector<std::pair<const char*, const char*>>{
             {"missing", "html"}, {"../secret", "txt"}, {"res/../index", "html"}, {"..", ""},
             {"", "html"}, {"index", "/html"}, {"escape", "txt"}}) {
        SCOPED_TRACE(std::string(name) + "." + type);
        EXPECT_EQ(b.pathForResource(name, type), "");
    }
}

TEST(Bundle, MissingOrBrokenInfoPlistGivesAnEmptyDictionary) {
    TempDir dir;
    Bundle none(dir.path());
    EXPECT_TRUE(none.infoDictionary().empty());
    EXPECT_EQ(none.bundleIdentifier(), Bundle::kDefaultIdentifier);

    // Three kinds of damage: no property list at all, a list whose root is an array, and a proper
    // dictionary whose identifier is a number. The identifier falls back to the default in each
    // case.
    for (const char* content : {"not a plist", "<plist><array/></plist>",
                                "<plist><dict><key>CFBundleIdentifier</key><integer>5</integer></dict></plist>"}) {
        SCOPED_TRACE(content);
        test::writeFile(dir / "Info.plist", content);
        // Output during construction is captured and dropped, so the test's log stays quiet and no
        // wording is pinned.
        testing::internal::CaptureStderr();
        Bundle b(dir.path());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(b.bundleIdentifier(), Bundle::kDefaultIdentifier);
    }
}

TEST(Bundle, MainFollowsTheAppHome) {
    TempDir first, second;
    ASSERT_TRUE(AppPaths::init(first.path()));
    ASSERT_TRUE(PropertyList::writeFile(AppPaths::bundle() + "/Info.plist",
                                        Value(Dictionary{{"CFBundleIdentifier", Value("one")}}),
                                        PlistFormat::Binary));
    // The home is set and the plist written before the first call, because main() answers for the
    // home of that moment. Repeated calls for the same home return the same object.
    const Bundle& one = Bundle::main();
    EXPECT_EQ(one.bundleIdentifier(), "one");
    EXPECT_EQ(&Bundle::main(), &one);

    ASSERT_TRUE(AppPaths::init(second.path()));
    EXPECT_EQ(Bundle::main().bundleIdentifier(), Bundle::kDefaultIdentifier);
    // The reference taken under the first home keeps its content, so a change of home must neither
    // destroy nor refill a bundle already handed out.
    EXPECT_EQ(one.bundleIdentifier(), "one");  // still valid
    // The home is process-wide and its folders go away with this test, so later tests must not
    // find it set.
    AppPaths::reset();
}

}  // namespace
}  // namespace velto::port
