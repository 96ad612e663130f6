// The channel SDK's coded bodies against the plain pipeline they wrap, on the same JSON in the
// same run: encoding a 300-byte request (our JSON writer, Base64 with line breaks, the key step
// and framing, gzip) against RapidJSON's writer, OpenSSL's Base64 and zlib's gzip; decoding a
// 2 KiB reply (inflate, numbers, strict Base64, our JSON reader into values) against zlib's
// inflate, OpenSSL's Base64 and RapidJSON's DOM parser. The coded text is three to four times
// the Base64 it carries, which the gzip step pays for.
// The ratios to report: BM_CodeRequest / BM_BaselineEncode (target at most 2) and
// BM_DecodeReply / BM_BaselineDecode (target at most 4).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel_sdk/api/codec.h"
#include "tests/channel_sdk/api/coded_body.h"
#include "port/base/json.h"

namespace {

using velto::channel_sdk::CodecKeys;
using velto::channel_sdk::DecodeGzipBase64;

const CodecKeys& keys() {
    static const CodecKeys k = CodecKeys::fromText(velto::test::kTestCodecKeys).value();
    return k;
}

// A login-sized request: some 300 bytes of JSON.
const std::string& requestJson() {
    static const std::string s =
        R"({"a":"player_20240101","b":"e10adc3949ba59abbe56e057f20f883e","c":"1001","d":"ios","e":"iPhone14,2",)"
        R"("f":"17.1.2","g":"5F3A9C2E-1B7D-4E8F-A0B1-C2D3E4F5A6B7","h":"1704067200","i":"V2.71","j":"QN",)"
        R"("k":"https:\/\/example.com\/cb?x=1","l":"张三","m":1,"n":0})";
    return s;
}

// A list reply: some 2 KiB of JSON with texts, numbers and nesting.
const std::string& replyJson() {
    static const std::string s = [] {
        std::string j = R"({"z":1,"x":"获取成功","now_page":1,"total_page":9,"data":[)";
        for (int i = 0; j.size() < 2000; ++i) {
            if (i) j += ",";
            j += R"({"id":)" + std::to_string(1000 + i) + R"(,"name":"礼包)" + std::to_string(i) +
                 R"(","desc":"登录即可领取","url":"https:\/\/e.com\/g\/)" + std::to_string(i) +
                 R"(","num":)" + std::to_string(i * 7) + "}";
        }
        return j + "]}";
    }();
    return s;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// One stream a thread, reset for each body, as the codec keeps its own: neither side pays for
// making zlib's tables per call.
std::string gzip(const std::string& bytes) {
    struct Deflater {
        z_stream s{};
        Deflater() { deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY); }
        ~Deflater() { deflateEnd(&s); }
    };
    thread_local Deflater deflater;
    z_stream& s = deflater.s;
    deflateReset(&s);
    std::string out(deflateBound(&s, uLong(bytes.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(s.total_out);
    return out;
}

std::string gunzip(const std::string& bytes, size_t expected) {
    std::string out(expected + expected / 2, '\0');
    z_stream s{};
    inflateInit2(&s, 47);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// The server's coded reply of the JSON (no line breaks), made with the baseline's pieces.
std::string codedReply(const std::string& json) {
    const std::string b64 = base64(json);
    std::string text = "x";
    for (size_t i = 0; i < b64.size(); ++i) {
        if (i) text += '_';
        text += std::to_string(int(uint8_t(b64[i])) + keys().entries[i % 64]);
    }
    return gzip(text + "y");
}

void BM_CodeRequest(benchmark::State& state) {
    const velto::port::Value request = velto::port::parseJson(requestJson()).value();
    for (auto _ : state) {
        std::optional<std::string> body = DecodeGzipBase64::codingJSON(request, keys());
        if (!body) return state.SkipWithError("coding failed");
        benchmark::DoNotOptimize(body);
    }
}

void BM_BaselineEncode(benchmark::State& state) {
    rapidjson::Document doc;
    doc.Parse(requestJson().c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        std::string body = gzip(base64(std::string(buffer.GetString(), buffer.GetSize())));
        benchmark::DoNotOptimize(body);
    }
}

void BM_DecodeReply(benchmark::State& state) {
    const std::string body = codedReply(replyJson());
    if (!DecodeGzipBase64::decodingJSON(body, keys())) return state.SkipWithError("the reply does not decode");
    for (auto _ : state) {
        std::optional<velto::port::Value> reply = DecodeGzipBase64::decodingJSON(body, keys());
        benchmark::DoNotOptimize(reply);
    }
    state.counters["body_bytes"] = double(body.size());
}

void BM_BaselineDecode(benchmark::State& state) {
    const std::string b64 = base64(replyJson());
    const std::string body = gzip(b64);
    for (auto _ : state) {
        const std::string text = gunzip(body, b64.size());
        std::string json(text.size() / 4 * 3 + 3, '\0');
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(json.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        if (n < 0) return state.SkipWithError("base64");
        json.resize(size_t(n) - (text.size() >= 1 && text.back() == '=') - (text.size() >= 2 && text[text.size() - 2] == '='));
        rapidjson::Document doc;
        doc.Parse(json.data(), json.size());
        if (doc.HasParseError()) return state.SkipWithError("json");
        benchmark::DoNotOptimize(doc);
    }
    state.counters["body_bytes"] = double(body.size());
}

// On a busy machine the fastest of several repetitions is the steadiest figure: run with
// --benchmark_repetitions=10 and compare the "_min" rows.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_CodeRequest)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BaselineEncode)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DecodeReply)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BaselineDecode)->ComputeStatistics("min", fastest);

}  // namespace
