// The coded body format both ways against Python's gzip, zlib, base64 and json (coded_body.py):
// our request bodies decoded by it, its replies decoded by us; the line breaks of long requests,
// the replies that must not decode, gzip and zlib streams of every size, the inflation cap, and
// the key table setting.
#include "channel_sdk/api/codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "channel_sdk/api/gzip.h"
#include "port/base/json.h"
#include "tests/channel_sdk/api/coded_body.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

using channel_sdk::brvLFCGzipUtillity;
using channel_sdk::CodecKeys;
using channel_sdk::DecodeGzipBase64;
using port::Array;
using port::Dictionary;
using port::Value;

// A text that does not parse makes value() throw, so a typing slip in an expected JSON ends the
// test instead of comparing against null.
Value json(const std::string& text) { return port::parseJson(text).value(); }

// The numbers of a coded text, its framing dropped.
std::vector<int> codedNumbers(const std::string& body) {
    // A body that does not inflate makes value() throw, so the checks below run on real text.
    const std::string text = brvLFCGzipUtillity::uncompressZippedData(body).value();
    EXPECT_EQ(text.front(), 'x');
    EXPECT_EQ(text.back(), 'y');
    std::vector<int> out;
    size_t start = 1;
    // Each number ends at "_" or at the closing "y". In "x12_34y" the search from 1 stops at 3 and
    // gives 12, the one from 4 stops at 6 and gives 34, and start becomes 7, the size. There must
    // be at least one number: "xy" would hand stoi an empty string, which throws.
    while (start < text.size()) {
        const size_t end = text.find_first_of("_y", start);
        out.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// A coded reply written here by hand: inner text (numbers and framing) gzip-compressed by zlib.
std::string gzipped(const std::string& text) {
    z_stream s{};
    // 31 is a window of 15 bits plus 16, which asks zlib for a gzip header and trailer instead of
    // its own.
    deflateInit2(&s, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is taken after the initialisation. With
    // that much room a single Z_FINISH call ends the stream, as checked below.
    std::string out(deflateBound(&s, uLong(text.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = uInt(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // The bound is an upper limit; total_out is what was really written.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// "x" + the numbers of a Base64 text under the test keys + "y".
std::string codedText(const std::string& base64, char first = 'x', char last = 'y') {
    const CodecKeys keys = testCodecKeys();
    std::string text(1, first);
    for (size_t i = 0; i < base64.size(); ++i) {
        if (i) text += '_';
        // The cast through uint8_t keeps bytes above 0x7f positive. The key table repeats every 64
        // characters: 'e' (101) at position 0 with key character '9' (57) is written as 158. Line
        // breaks in the argument are coded like the rest, which the failure cases rely on.
        text += std::to_string(int(uint8_t(base64[i])) + keys.entries[i % 64]);
    }
    return text + last;
}

TEST(CodecTest, PythonReadsOurRequestBodiesExactly) {
    // The JSON as the platform's serialiser writes it: compact, "/" escaped, text as UTF-8.
    const std::string long2k(2000, 'a');
    struct Case {
        Value object;
        std::string json;
    };
    // The expected texts also fix the order of keys: i, f, b, z go in and b, f, i, z come out. The
    // integer is one beyond 2^53 in magnitude, so it would change if it ever passed through a
    // double.
    const std::vector<Case> cases = {
        {Dictionary{}, "{}"},
        {Array{}, "[]"},
        {Dictionary{{"a", "1"}, {"u", "http://x/y"}}, R"({"a":"1","u":"http:\/\/x\/y"})"},
        {Dictionary{{"n", "张三 😀"}, {"q", "a\"b\\c\n"}}, "{\"n\":\"张三 😀\",\"q\":\"a\\\"b\\\\c\\n\"}"},
        {Dictionary{{"i", int64_t(-9007199254740993)}, {"f", 1.5}, {"b", true}, {"z", nullptr}},
         R"({"b":true,"f":1.5,"i":-9007199254740993,"z":null})"},
        {Array{Value(Dictionary{{"k", Array{1, 2}}}), "s"}, R"([{"k":[1,2]},"s"])"},
        {Dictionary{{"long", long2k}}, "{\"long\":\"" + long2k + "\"}"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(DecodeGzipBase64::codingJSON(c.object, testCodecKeys()).value());
    // All bodies go through one Python run, and the results come back in the order of the cases.
    const std::vector<DecodedRequest> decoded = pythonDecode(bodies);
    // This must stop the test, since the loop indexes decoded by the case number.
    ASSERT_EQ(decoded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].json.substr(0, 60));
        ASSERT_EQ(decoded[i].error, "");
        // The texts are compared, not parsed values, so escaping, spacing and key order all count.
        EXPECT_EQ(decoded[i].json, cases[i].json);
        // Full lines of 64, the last one 1 to 64 long.
        const std::vector<int>& lines = decoded[i].lineSizes;
        ASSERT_FALSE(lines.empty());
        for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_EQ(lines[k], 64);
        EXPECT_GE(lines.back(), 1);
        EXPECT_LE(lines.back(), 64);
        // Base64 turns each started group of 3 bytes into 4 characters. The long case has 2011
        // bytes of JSON, so 671 groups, 2684 characters and 42 lines, the last one 60 long.
        const size_t base64Size = (cases[i].json.size() + 2) / 3 * 4;
        EXPECT_EQ(lines.size(), (base64Size + 63) / 64);
    }
}

TEST(CodecTest, LineBreaksOfLongRequestsAreCodedLikeEveryOtherCharacter) {
    const CodecKeys keys = testCodecKeys();
    // 48 bytes of JSON fill exactly one line of 64; 49 bytes spill into a second one.
    struct Case {
        size_t jsonSize;
        size_t numbers;
    };
    // 49 bytes give 17 groups, so 68 characters, and the line break adds 2 numbers to make 70. The
    // count of exactly 64 for 48 bytes shows that a full last line gets no break after it.
    for (const Case c : {Case{48, 64}, Case{49, 70}}) {
        SCOPED_TRACE(c.jsonSize);
        const std::string value(c.jsonSize - 8, 'v');  // {"k":"…"} is 8 bytes around it
        const std::vector<int> numbers =
            codedNumbers(DecodeGzipBase64::codingJSON(Dictionary{{"k", value}}, keys).value());
        ASSERT_EQ(numbers.size(), c.numbers);
        if (c.numbers == 64) continue;
        EXPECT_EQ(numbers[64], '\r' + keys.entries[0]);  // position 64 takes key entry 0 again
        EXPECT_EQ(numbers[65], '\n' + keys.entries[1]);
        // The Base64 text of the 49 byte JSON without its line break, 68 characters long.
        const std::string b64 = "eyJrIjoidnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnYifQ==";
        for (size_t i = 0; i < 64; ++i) EXPECT_EQ(numbers[i], uint8_t(b64[i]) + keys.entries[i]) << i;
        // Behind the line break a character stands two positions later, and its key moves with it:
        // character 64 is numbers[66] and takes key entry 2. A coder that skipped CR LF when
        // counting keys would fail here.
        for (size_t i = 64; i < 68; ++i) EXPECT_EQ(numbers[i + 2], uint8_t(b64[i]) + keys.entries[(i + 2) % 64]) << i;
    }
    // The empty dictionary: the four characters of "e30=" and nothing else.
    const std::vector<int> empty = codedNumbers(DecodeGzipBase64::codingJSON(Dictionary{}, keys).value());
    EXPECT_EQ(empty, (std::vector<int>{'e' + keys.entries[0], '3' + keys.entries[1], '0' + keys.entries[2],
                                       '=' + keys.entries[3]}));
}

TEST(CodecTest, RepliesCodedByPythonDecode) {
    std::string big = "{\"list\":[";
    // Every item carries text beyond ASCII and an escaped slash, and the comma goes before each
    // item but the first.
    for (int i = 0; i < 80; ++i) big += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"name":"礼包\/)" + std::to_string(i) + R"("})";
    big += "],\"z\":1,\"x\":\"成功\"}";
    // Keeps the list long if it is edited: over 2000 bytes are at least 2668 Base64 characters,
    // more than 41 rounds through the 64 keys.
    ASSERT_GT(big.size(), 2000u);
    // The lines field stays false in these specs, so the Base64 text has no CR LF even in the long
    // ones.
    const std::vector<ReplySpec> specs = {
        {R"({"z":1,"x":"ok"})"},
        {R"([1,"二",{"三":null}])"},
        {"{\"e\":\"\\ud83d\\ude00 😀\"}"},
        {big},
        {big, "zlib"},
    };
    const std::vector<std::string> bodies = pythonEncode(specs);
    for (size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(specs[i].json.substr(0, 40) + " " + specs[i].wrap);
        const std::optional<Value> v = DecodeGzipBase64::decodingJSON(bodies[i], testCodecKeys());
        ASSERT_TRUE(v.has_value());
        // Parsed values are compared here, so an escaped character and the same one written
        // plainly count as equal.
        EXPECT_EQ(*v, json(specs[i].json));
    }
    // Our own requests are not replies: their line breaks make the reply decoder refuse them,
    // and a short one (no line break) reads back whole.
    const Value shortOne = Dictionary{{"a", "b"}};
    // {"a":"b"} is 9 bytes, so 12 Base64 characters on one line.
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(DecodeGzipBase64::codingJSON(shortOne, testCodecKeys()).value(),
                                             testCodecKeys()),
              shortOne);
    const Value longOne = Dictionary{{"a", std::string(100, 'b')}};
    // The JSON is 108 bytes, so 144 Base64 characters on three lines, with two breaks between
    // them.
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(DecodeGzipBase64::codingJSON(longOne, testCodecKeys()).value(),
                                             testCodecKeys()),
              std::nullopt);
}

TEST(CodecTest, RepliesThatDoNotDecode) {
    const CodecKeys keys = testCodecKeys();
    const std::string ok = "eyJ6IjoxfQ==";  // {"z":1}
    const std::string wrapped = codedText(ok);
    // A number below its key's code wraps to a 16-bit character far outside Base64; the same
    // character 65536 higher keeps only its low 16 bits and reads as the character itself.
    const auto firstNumber = [&](const std::string& number) {
        // The copy leaves wrapped intact for the other cases. In "x158_…" the first "_" is at 4,
        // so the three digits from 1 on are replaced.
        std::string text = wrapped;
        return text.replace(1, text.find('_') - 1, number);
    };
    // 3 less the key code 57 is -54, which is 65482 as a 16-bit character.
    const std::string below = firstNumber("3");
    const std::string above = firstNumber(std::to_string('e' + keys.entries[0] + 65536));
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
        bool logsJson;
    };
    // logsJson tells the stages of a failure apart. Whatever fails before there is a JSON text
    // (inflating, the numbers, Base64) is silent, while the last four cases hold well-formed
    // Base64 and fail at the JSON, which logs one error. A bare string or number fails too: a
    // reply must be an array or a dictionary. The framing characters are dropped without a look at
    // what they are.
    const std::vector<Case> cases = {
        {"valid", gzipped(wrapped), true, false},
        {"other framing characters", gzipped(codedText(ok, 'a', 'b')), true, false},
        {"a wrapped number", gzipped(above), true, false},
        {"only the framing", gzipped("xy"), false, false},
        {"one character", gzipped("x"), false, false},
        {"a number below its key", gzipped(below), false, false},
        {"line breaks", gzipped(codedText("eyJ6Ijox\r\nfQ==")), false, false},
        {"no padding", gzipped(codedText("eyJ6IjoxfQ")), false, false},
        {"padding inside", gzipped(codedText("eyJ6=joxfQ==")), false, false},
        {"not gzip", wrapped, false, false},
        {"cut short", gzipped(wrapped).substr(0, 20), false, false},
        {"empty", "", false, false},
        {"text not UTF-8", gzipped("x\xff" + wrapped.substr(1)), false, false},
        {"a bare string", gzipped(codedText("ImFiYyI=")), false, true},
        {"a number", gzipped(codedText("NDI=")), false, true},
        {"JSON not UTF-8", gzipped(codedText("WyL/Il0=")), false, true},
        {"not JSON", gzipped(codedText("e3o6MX0=")), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count below belongs to this body alone.
        LogCapture log;
        const std::optional<Value> v = DecodeGzipBase64::decodingJSON(c.body, keys);
        EXPECT_EQ(v.has_value(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(*v, json(R"({"z":1})"));
        }
        const std::vector<std::string> errors = log.texts("ERROR");
        EXPECT_EQ(errors.size(), c.logsJson ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so errors[0] needs its own guard.
        if (c.logsJson && !errors.empty()) {
            EXPECT_TRUE(errors[0].starts_with("JSON序列化失败----")) << errors[0];
        }
    }
}

TEST(CodecTest, LightRepliesAndRequestsThatCannotBeCoded) {
    // A light reply is just compressed JSON: no keys, no Base64 and no framing.
    EXPECT_EQ(DecodeGzipBase64::brv_decodingJSON(pythonPack(R"({"a":[1,2]})", "gzip")), json(R"({"a":[1,2]})"));
    EXPECT_EQ(DecodeGzipBase64::brv_decodingJSON(pythonPack(R"(["zlib"])", "zlib")), json(R"(["zlib"])"));
    LogCapture log;
    EXPECT_EQ(DecodeGzipBase64::brv_decodingJSON(pythonPack("7", "gzip")), std::nullopt);
    // Empty input inflates to an empty text without failing, so it gets as far as the JSON and
    // logs there. decodingJSON gives up on an empty body before that and logs nothing.
    EXPECT_EQ(DecodeGzipBase64::brv_decodingJSON(""), std::nullopt);
    EXPECT_EQ(DecodeGzipBase64::brv_decodingJSON("{}"), std::nullopt);  // not compressed: no log line
    EXPECT_EQ(DecodeGzipBase64::codingJSON("text", testCodecKeys()), std::nullopt);
    // Raw bytes have no JSON form, even inside a dictionary.
    EXPECT_EQ(DecodeGzipBase64::codingJSON(Dictionary{{"d", port::Data{1, 2}}}, testCodecKeys()), std::nullopt);
    const std::vector<std::string> errors = log.texts("ERROR");
    // Five calls gave nothing but four lines are due, as "{}" already fails to inflate.
    ASSERT_EQ(errors.size(), 4u);
    for (const std::string& e : errors) EXPECT_TRUE(e.starts_with("JSON序列化失败----")) << e;
}

TEST(GzipTest, StreamsOfPythonsGzipAndZlibDecode) {
    std::string noise;
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so each run sees the same bytes; the
    // unsigned product wraps at 2^32 by rule. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245 + 12345;
        noise += char(x >> 24);
    }
    const std::string text(100000, 'a');
    // The noise hardly shrinks and the run of one letter shrinks to very little, so the output
    // buffer has to grow both in step with the input and far beyond it.
    for (const std::string& bytes : {std::string("a"), std::string("hello"), noise, text}) {
        for (const char* wrap : {"gzip", "zlib"}) {
            SCOPED_TRACE(std::to_string(bytes.size()) + " " + wrap);
            EXPECT_EQ(brvLFCGzipUtillity::uncompressZippedData(pythonPack(bytes, wrap)), bytes);
        }
    }
    // Empty input is a success with an empty result, unlike the broken streams below.
    EXPECT_EQ(brvLFCGzipUtillity::uncompressZippedData(""), std::string());
    EXPECT_EQ(brvLFCGzipUtillity::uncompressZippedData("\x1f"), std::nullopt);  // one byte cannot end a stream
    EXPECT_EQ(brvLFCGzipUtillity::uncompressZippedData(text), std::nullopt);
}

TEST(GzipTest, InflationStopsAtTheCap) {
    const size_t cap = brvLFCGzipUtillity::kMaxUncompressedSize;
    // The cap itself must pass and one byte more must fail, which fixes the limit exactly; the
    // last size goes far past it.
    for (const size_t size : {cap, cap + 1, 4 * cap}) {
        SCOPED_TRACE(size);
        // A gzip stream of zeros made a megabyte at a time (128 MiB of them are some 128 KB).
        z_stream s{};
        // Run-length matching at the lowest level is enough for zeros and keeps the building of
        // the stream quick.
        deflateInit2(&s, 1, Z_DEFLATED, 31, 9, Z_RLE);
        const std::string block(1 << 20, '\0');
        std::string bomb;
        char out[1 << 16];
        for (size_t done = 0; done < size;) {
            const size_t n = std::min(block.size(), size - done);
            // Counted before deflate runs, so that done == size already holds for the last block
            // and selects Z_FINISH. Otherwise the stream would never get its end.
            done += n;
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
            s.avail_in = uInt(n);
            // A full output buffer may mean that more is waiting, so deflate is called again until
            // it leaves room. Leaving earlier would lose output, and input when next_in moves on.
            do {
                s.next_out = reinterpret_cast<Bytef*>(out);
                s.avail_out = sizeof out;
                deflate(&s, done == size ? Z_FINISH : Z_NO_FLUSH);
                bomb.append(out, sizeof out - s.avail_out);
            } while (s.avail_out == 0);
        }
        deflateEnd(&s);
        LogCapture log;
        const std::optional<std::string> inflated = brvLFCGzipUtillity::uncompressZippedData(bomb);
        if (size == cap) {
            ASSERT_TRUE(inflated.has_value());
            EXPECT_EQ(inflated->size(), cap);
            EXPECT_TRUE(log.texts("ERROR").empty());
        } else {
            // Nothing is returned at all, not the part inflated up to the cap.
            EXPECT_EQ(inflated, std::nullopt);
            EXPECT_EQ(log.texts("ERROR").size(), 1u);
        }
    }
}

TEST(GzipTest, CompressionFailuresAreLoggedAndGiveNothing) {
    LogCapture log;
    EXPECT_EQ(brvLFCGzipUtillity::gzipData(""), std::nullopt);
    // A few bytes that do not compress overflow the fixed buffer of 1.01 x input + 21 (larger
    // ones fit: stored blocks cost 5 bytes in 16 KiB).
    std::string noise;
    uint32_t x = 7;
    // The limit for 100 bytes is 101 + 21 = 122. Stored as they are they take 10 of gzip header, 5
    // of block header, 100 of data and 8 of trailer, which is 123, one too many.
    for (int i = 0; i < 100; ++i) {
        x = x * 1103515245 + 12345;
        noise += char(x >> 24);
    }
    EXPECT_EQ(brvLFCGzipUtillity::gzipData(noise), std::nullopt);
    // The whole list is compared, so the two failures must log one line each, in the order of the
    // calls.
    EXPECT_EQ(log.texts("ERROR"),
              (std::vector<std::string>{
                  "gzipData: Error: Can't compress an empty or nil NSData object",
                  "gzipData:zlib error while attempting compression: \"Ran out of output buffer for writing "
                  "compressed bytes.\" Message: \"buffer error\""}));
    // Text of the codec's characters always fits, down to a single one.
    for (const std::string& t : {std::string("x"), std::string("x1_2y"), std::string("x190_255_101y")})
        EXPECT_EQ(brvLFCGzipUtillity::uncompressZippedData(brvLFCGzipUtillity::gzipData(t).value()), t);
}

TEST(CodecKeysTest, TheSettingMustBe64DistinctPrintableCharacters) {
    const std::string good(kTestCodecKeys);
    struct Case {
        std::string text;
        bool ok;
    };
    // The refused texts after the first three have 64 bytes each, so their length alone does not
    // give them away: a repeated character, a control character, and a character of two bytes. A
    // space counts as printable.
    const std::vector<Case> cases = {
        {good, true},
        {"", false},
        {good.substr(1), false},
        {good + "!", false},
        {good.substr(0, 63) + good[0], false},
        {good.substr(0, 63) + "\t", false},
        {good.substr(0, 62) + "\xc3\xa9", false},
        {good.substr(0, 63) + " ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        const std::optional<CodecKeys> keys = CodecKeys::fromText(c.text, &problem);
        EXPECT_EQ(keys.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(problem.empty());
            EXPECT_EQ(problem.find(good.substr(0, 8)), std::string::npos);  // the key is never quoted
        }
    }
    const std::vector<std::string> entries = DecodeGzipBase64::getArray(testCodecKeys());
    ASSERT_EQ(entries.size(), 64u);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(entries[i], std::string(1, good[i]));
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr(""), std::vector<std::string>{});
    // The text is split by characters and not by bytes: these 9 bytes of UTF-8 give 4 entries.
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr("a张😀="), (std::vector<std::string>{"a", "张", "😀", "="}));
}

}  // namespace
}  // namespace velto::test
