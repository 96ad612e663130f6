// The channel server stand-in against a client of Python's own (gzip, base64, json, urllib,
// ssl): what it logs of coded, form and query requests, each kind of answer as that client
// reads it, and its own codec's strictness.
#include "tests/support/channel_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/channel_codec.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using namespace std::chrono;
using port::Array;
using port::Dictionary;
using port::Value;

// Text that does not parse fails the test but still yields an empty Value, so the remaining checks
// run.
Value json(std::string_view text) {
    auto v = parseJsonText(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(Value());
}

// What the Python client saw.
struct Exchange {
    // These defaults are also what exchange() returns when the client's output is not JSON, so a
    // status of 0 means that no result was read.
    int status = 0;
    std::string contentType;
    Value reply;
    std::string bodyHex;
    std::string error;
    double seconds = 0;
};

class ChannelServerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body. The fixture is built anew
    // for each test, so rules, logs and gates do not carry over.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        // The client is a separate process, so it gets the codec keys through a file.
        keysFile = dir.write("keys.txt", server.keys());
    }

    // Runs the Python client: send is how the payload goes, read how the reply is read.
    Exchange exchange(const std::string& url, std::string_view send, std::string_view read,
                      std::string_view payload = "", std::string ca = {}) {
        // Empty means the fixture server's own authority; a test passes another path, or "-", to
        // see verification fail.
        if (ca.empty()) ca = server.anchorsPath();
        int code = -1;
        // URL, paths and payload are quoted for the shell, but send and read go in bare, so they
        // must be plain words. Merging stderr into the output puts a Python traceback into the
        // failure message.
        const std::string out = runTool(pythonCommand() + " " + shellQuote(VELTO_CHANNEL_CLIENT) + " " +
                                            shellQuote(url) + " " + shellQuote(keysFile) + " " + shellQuote(ca) +
                                            " " + std::string(send) + " " + std::string(read) + " " +
                                            shellQuote(payload) + " 2>&1",
                                        &code);
        // The client must exit with 0 even when the exchange fails, because it reports such
        // failures in the "error" field.
        EXPECT_EQ(code, 0) << out;
        Exchange e;
        auto v = parseJsonText(out);
        if (!v) {
            ADD_FAILURE() << "client printed: " << out;
            return e;
        }
        e.status = int((*v)["status"].asInt());
        e.contentType = (*v)["content_type"].asString();
        e.reply = (*v)["reply"];
        e.bodyHex = (*v)["body_hex"].asString();
        e.error = (*v)["error"].asString();
        e.seconds = (*v)["seconds"].asReal();
        return e;
    }

    ChannelServer server;
    TempDir dir;
    std::string keysFile;
};

TEST_F(ChannelServerTest, CodedRequestIsLoggedDecodedAndTheCodedReplyReadsInPython) {
    // Mixes non-ASCII text, a URL with & and =, a fraction and a null. The comparison below is
    // between parsed values, so spacing and escapes in the JSON do not matter.
    const Value reply = json(R"({"z":1,"b":"玩家一","tk":"T","url":"https://box.example/a?b=c&d=e","n":[1,2.5,null]})");
    server.answer("login/dologin", ChannelAnswer::coded(reply));

    // Longer than 48 bytes of JSON, so its Base64 breaks into lines of 64 with CR LF.
    const std::string request = R"({"z":"玩家&一","b":"p+w d","c":"3","d":1001,"x":"app","f":"ch","e":"00000000-0000-0000-0000-000000000000"})";
    const Exchange e = exchange(server.url("login/dologin"), "coded", "coded", request);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.contentType, "text/html");
    EXPECT_EQ(e.reply, reply);

    auto log = server.requests("login/dologin");
    // Exactly one entry: the exchange must neither go unlogged nor be logged twice.
    ASSERT_EQ(log.size(), 1u);
    const ChannelRequest& r = log[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/sdkapicoupon2/login/dologin");
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.transport, ChannelTransport::Coded);
    EXPECT_EQ(r.header("content-type"), "text/html");
    EXPECT_EQ(r.decodeError, "");
    // Comparing the whole object also catches extra or lost fields. The & in "z" and the + in "b"
    // would come out changed if form decoding were applied to a coded body.
    EXPECT_EQ(Value(r.fields), json(request)) << r.describe();
    EXPECT_EQ(r.text("z"), "玩家&一");

    // A JSON of 48 bytes or fewer is one Base64 line.
    exchange(server.url("login/dologin"), "coded", "coded", R"({"z":"a"})");
    // 9 bytes of JSON give 12 Base64 characters, far below the 64 of a full line. The log is
    // fetched again because the earlier list was taken before this exchange.
    log = server.requests("login/dologin");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Value(log[1].fields), json(R"({"z":"a"})")) << log[1].describe();
}

TEST_F(ChannelServerTest, FormBodiesAndQueriesDecodeWhole) {
    server.answer("Sdkhome/yzm", ChannelAnswer::dictionary(json(R"({"a":1})")));
    server.answer("Sdkdetail/fuli", ChannelAnswer::dictionary(json(R"({"a":2})")));
    // A list of pairs rather than an object, so that order is kept. "a+b%20c" must come back
    // literally: decoding it once too often would give "a b c". The emoji take four bytes each in
    // UTF-8, and "empty" checks that a pair without a value survives.
    const std::string pairs =
        R"([["sj","138 0013"],["username","张三&李四=王五"],["type","a+b%20c"],["emoji","😀👍🏽"],["empty",""],["sj2","x"]])";
    struct Case {
        const char* send;
        const char* path;
        ChannelTransport transport;
        const char* method;
        // Differs between the two paths, so an answer taken from the other path's rule would show.
        int64_t a;
    };
    for (const Case& c : {Case{"form", "Sdkhome/yzm", ChannelTransport::Form, "POST", 1},
                          Case{"query", "Sdkdetail/fuli", ChannelTransport::Query, "GET", 2}}) {
        SCOPED_TRACE(c.send);
        const Exchange e = exchange(server.url(c.path), c.send, "json", pairs);
        EXPECT_EQ(e.status, 200);
        EXPECT_EQ(e.contentType, "application/json");  // a dictionary answers a form request as JSON
        EXPECT_EQ(e.reply["a"].asInt(), c.a);
        auto log = server.requests(c.path);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].transport, c.transport);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].decodeError, "");
        std::vector<std::pair<std::string, std::string>> expected = {
            {"sj", "138 0013"}, {"username", "张三&李四=王五"}, {"type", "a+b%20c"},
            {"emoji", "😀👍🏽"},  {"empty", ""},                {"sj2", "x"}};
        // Compares vectors, so the pairs must arrive in the order they were sent, including the
        // empty one.
        EXPECT_EQ(log[0].pairs, expected);
        EXPECT_EQ(log[0].text("username"), "张三&李四=王五");
    }
}

TEST_F(ChannelServerTest, EachKindOfAnswerReachesTheClient) {
    const Value reply = json(R"({"code":1,"msg":"好","data":[{"z":"a"}]})");
    struct Case {
        const char* name;
        ChannelAnswer answer;
        const char* send;
        const char* read;
        int status;
        const char* contentType;
        std::string bodyHex;  // for raw reads
    };
    // Each row scripts one answer, sends one request and names how the client should read the
    // reply. The raw row gives its length, 5, explicitly because its first byte is zero and would
    // otherwise end the string; its hex is 00 ff 3c 78 3e.
    const std::vector<Case> cases = {
        {"dictionary over a coded request is coded", ChannelAnswer::dictionary(reply), "coded", "coded", 200, "text/html", ""},
        {"dictionary over a form request is JSON", ChannelAnswer::dictionary(reply), "form", "json", 200, "application/json", ""},
        {"JSON over a coded request", ChannelAnswer::json(reply), "coded", "json", 200, "application/json", ""},
        {"light: gzip of the JSON", ChannelAnswer::light(reply), "coded", "light", 200, "text/html", ""},
        {"coded with status 500", ChannelAnswer::coded(reply).withStatus(500), "coded", "coded", 500, "text/html", ""},
        {"JSON with another type", ChannelAnswer::json(reply).withContentType("text/plain"), "form", "json", 200, "text/plain", ""},
        {"raw bytes", ChannelAnswer::raw(std::string("\x00\xff<x>", 5), "application/octet-stream"), "form", "raw", 200,
         "application/octet-stream", "00ff3c783e"},
        {"a bare status", ChannelAnswer::bare(503), "coded", "raw", 503, "text/html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is scripted again in each round, and the newest rule is the one that
        // answers.
        server.answer("pay/getPayWayios", c.answer);
        // The client takes form fields as a list of pairs and a coded payload as a JSON object.
        const std::string payload = std::string(c.send) == "form" ? R"([["a","1"]])" : R"({"a":"1"})";
        const Exchange e = exchange(server.url("pay/getPayWayios"), c.send, c.read, payload);
        // A status of 500 or 503 is still a complete answer, so the client reports no error for
        // it.
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.contentType, c.contentType);
        // Raw bodies may not be text and are compared as hex. The other readings must give the
        // same reply, whichever form it took on the wire.
        if (std::string(c.read) == "raw") {
            EXPECT_EQ(e.bodyHex, c.bodyHex);
        } else {
            EXPECT_EQ(e.reply, reply);
        }
    }
    // Requests are logged whatever the kind of answer, error statuses included.
    EXPECT_EQ(server.requests("pay/getPayWayios").size(), cases.size());
}

TEST_F(ChannelServerTest, RulesChooseByPathAndRequest) {
    // The fallback for this path. "bob" matches neither condition below and gets 0, "alice" gets
    // 1, and "alice" with "locked" matches both conditions and gets -3 from the later one.
    server.answer("login/dologin", ChannelAnswer::coded(json(R"({"z":0})")));
    server.answerWhen("login/dologin", [](const ChannelRequest& r) { return r.text("z") == "alice"; },
                      ChannelAnswer::coded(json(R"({"z":1})")));
    server.answerWhen("login/dologin", [](const ChannelRequest& r) { return r.text("b") == "locked"; },
                      ChannelAnswer::coded(json(R"({"z":-3})")));
    // Added after the login rules, yet those still answer their own path in the cases below: a
    // rule for the exact path goes before the wildcard. login/register has no rule and gets the
    // 418.
    server.answer("*", ChannelAnswer::bare(418, "teapot"));
    // A responder computes the answer from the request.
    server.answer("/cdcloud/welcome/box", [](const ChannelRequest& r) {
        // This rule's path starts with a slash and is requested from the server's origin, not
        // below the base URL; "who" comes from the query.
        return ChannelAnswer::raw("box for " + r.text("who"), "text/plain");
    });

    struct Case {
        std::string url;
        const char* send;
        const char* read;
        const char* payload;
        int status;
        std::string expect;  // the reply's "z", or the body's hex
    };
    // Two lower-case digits a byte, high half first, as the client prints bodies: "b" (0x62)
    // becomes "62".
    auto hex = [](std::string_view s) {
        std::string h;
        for (unsigned char c : s) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
        return h;
    };
    const std::vector<Case> cases = {
        {server.url("login/dologin"), "coded", "coded", R"({"z":"bob"})", 200, "0"},
        {server.url("login/dologin"), "coded", "coded", R"({"z":"alice"})", 200, "1"},
        {server.url("login/dologin"), "coded", "coded", R"({"z":"alice","b":"locked"})", 200, "-3"},  // newest rule first
        {server.url("login/register"), "coded", "raw", R"({})", 418, hex("teapot")},
        {server.origin() + "/cdcloud/welcome/box", "query", "raw", R"([["who","me"]])", 200, hex("box for me")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const Exchange e = exchange(c.url, c.send, c.read, c.payload);
        EXPECT_EQ(e.status, c.status);
        // One column serves both readings: the body's hex for raw, otherwise the number in "z" as
        // text, such as "-3".
        EXPECT_EQ(std::string(c.read) == "raw" ? e.bodyHex : std::to_string(e.reply["z"].asInt()), c.expect);
    }

    // Without a rule: 404 "unscripted", logged all the same; unknown paths are marked.
    server.clearAnswers();
    // Differs from the known login/dologin by one capital letter.
    const Exchange e = exchange(server.url("login/doLogin"), "coded", "raw", "{}");
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.bodyHex, hex("unscripted"));
    const auto log = server.requests();
    // clearAnswers() drops the rules but not the log, so the earlier requests still count along
    // with this last one.
    ASSERT_EQ(log.size(), cases.size() + 1);
    EXPECT_TRUE(log[0].known);
    EXPECT_FALSE(log.back().known);  // the paths' case counts
    EXPECT_EQ(log.back().relativePath, "login/doLogin");
    // Entry 4 is the box request, the last of the cases. Its path lies outside the base URL, so it
    // has no relative path.
    EXPECT_FALSE(log[4].known);
    EXPECT_EQ(log[4].relativePath, "");
}

TEST_F(ChannelServerTest, DelaysRunOnARealTimer) {
    // The delay must show in the time the client measured. There is a lower bound alone, since a
    // busy machine can take any amount longer.
    server.answer("login/setTime", ChannelAnswer::coded(json(R"({"z":1})")).withDelay(milliseconds(400)));
    const Exchange e = exchange(server.url("login/setTime"), "coded", "coded", R"({"n":"u"})");
    EXPECT_EQ(e.reply["z"].asInt(), 1);
    EXPECT_GE(e.seconds, 0.4);
}

TEST_F(ChannelServerTest, HeldAnswersWaitForTheirRelease) {
    server.answer("login/logout", ChannelAnswer::coded(json(R"({"z":1})")).heldBy("logout"));
    // exchange() blocks until the answer comes, so it needs its own thread. The async policy is
    // essential: a deferred call would not start before get(), and waitForHeld() would wait for a
    // request nobody sent.
    auto first = std::async(std::launch::async, [&] {
        return exchange(server.url("login/logout"), "coded", "coded", R"({"z":"u"})");
    });
    // Waits until the request has reached the gate, so the checks below do not race with the
    // client's start; the 20 seconds are a bound for failure.
    ASSERT_TRUE(server.waitForHeld("logout", 1, seconds(20)));
    EXPECT_EQ(server.requestCount(), 1u);  // logged before it is held
    // Still pending after another 300 ms, so the answer really is held back.
    EXPECT_EQ(first.wait_for(milliseconds(300)), std::future_status::timeout);
    // Must come before get(), which would otherwise wait for an answer still behind the gate.
    server.release("logout");
    const Exchange e = first.get();
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.reply["z"].asInt(), 1);
    // Once open, the gate holds nothing more.
    EXPECT_EQ(exchange(server.url("login/logout"), "coded", "coded", "{}").reply["z"].asInt(), 1);

    // stop() lets a held answer go as a cut connection, and returns.
    server.answer("login/logout", ChannelAnswer::coded(json(R"({"z":1})")).heldBy("never"));
    // Nothing releases the gate "never", so stop() alone can end this exchange.
    auto second = std::async(std::launch::async, [&] {
        return exchange(server.url("login/logout"), "coded", "coded", "{}");
    });
    // Makes sure stop() meets an answer that is already held, not a request still on its way.
    ASSERT_TRUE(server.waitForHeld("never", 1, seconds(20)));
    // A gate that never opens does not hold stop() (the bound catches only a hang).
    const auto before = steady_clock::now();
    server.stop();
    EXPECT_LT(steady_clock::now() - before, kRealTimeBound);
    // The client must see a failure, not a late or empty success.
    EXPECT_NE(second.get().error, "");
}

TEST_F(ChannelServerTest, CutConnectionsFailTheExchange) {
    // One answer is cut outright, the other after 5 bytes of a longer body.
    for (const ChannelAnswer& a : {ChannelAnswer::cut(), ChannelAnswer::coded(json(R"({"z":1,"b":"long enough"})")).cutAfterBytes(5)}) {
        server.answer("Alipay/alipay", a);
        // Read raw, so the error comes from the connection and not from decoding a partial body.
        const Exchange e = exchange(server.url("Alipay/alipay"), "coded", "raw", "{}");
        // IncompleteRead is what Python's HTTP client raises when a body ends before its announced
        // length.
        EXPECT_NE(e.error.find("IncompleteRead"), std::string::npos) << e.error;
    }
}

TEST_F(ChannelServerTest, OnlyItsOwnAuthorityVerifiesIt) {
    server.answer("login/logout", ChannelAnswer::coded(json(R"({"z":1})")));
    // A second server with its own authority: its anchors are a valid file, but not one that
    // vouches for the fixture's server.
    ChannelServer other;
    ASSERT_TRUE(other.ok());
    EXPECT_NE(exchange(server.url("login/logout"), "coded", "coded", "{}", other.anchorsPath()).error.find("CERTIFICATE_VERIFY_FAILED"),
              std::string::npos);
    // With "-" in place of an anchors file, verification must fail as well.
    EXPECT_NE(exchange(server.url("login/logout"), "coded", "coded", "{}", "-").error.find("CERTIFICATE_VERIFY_FAILED"),
              std::string::npos);
    // Both attempts failed in the TLS handshake, before any HTTP request was sent, so there is
    // nothing to log.
    EXPECT_EQ(server.requestCount(), 0u);

    // Plain HTTP when asked for.
    ChannelServer plain(ChannelServer::Options{.tls = false});
    ASSERT_TRUE(plain.ok());
    // rfind with position 0 tests the start of the string; the port after the colon varies.
    EXPECT_EQ(plain.baseUrl().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(plain.anchorsPath(), "");
    plain.answer("login/logout", ChannelAnswer::coded(json(R"({"z":1})")));
    // exchange() still passes the fixture server's anchors here, but a plain HTTP URL involves no
    // certificate.
    EXPECT_EQ(exchange(plain.url("login/logout"), "coded", "coded", "{}").reply["z"].asInt(), 1);
}

TEST_F(ChannelServerTest, BodiesThatDoNotDecodeAreLoggedWithTheReason) {
    // Undecodable bodies get the same 200 as others: the fault is reported in the log, not to the
    // client.
    server.answer("*", ChannelAnswer::bare(200, "ok"));
    struct Case {
        const char* send;
        const char* payload;
        const char* error;  // the start of decodeError
    };
    // The rows fail at successive layers. In the first, 49 bytes of JSON make 68 Base64
    // characters, more than the 64 of one line; the second is not compressed; the third passes
    // every earlier layer and fails on its top-level type.
    for (const Case& c : {
             // 49 bytes of JSON on one Base64 line: the sender forgot the breaks.
             Case{"coded-one-line", R"({"z":"01234567890123456789012345678901234567890"})", "lines:"},
             Case{"raw", "not gzip", "gzip:"},
             Case{"coded", R"([1,2])", "json: the top level is not an object"},
         }) {
        SCOPED_TRACE(c.send);
        // Leaves this round's request as the sole entry, so log[0] below is the right one.
        server.clearRequests();
        EXPECT_EQ(exchange(server.url("User/setRole"), c.send, "raw", c.payload).status, 200);
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 1u);
        // The transport is still recognised as coded when the body does not decode.
        EXPECT_EQ(log[0].transport, ChannelTransport::Coded);
        // Matches the start alone, since the rest of the message may carry detail.
        EXPECT_EQ(log[0].decodeError.rfind(c.error, 0), 0u) << log[0].decodeError;
        EXPECT_TRUE(log[0].fields.empty());
    }
}

TEST(ChannelCodecTest, DecodingIsStrictAboutEveryLayer) {
    const std::string_view keys = kTestCodecKeys;
    // Compresses text that a row has damaged, so the gzip layer passes and the fault is met
    // further in.
    auto coded = [&](std::string text) { return gzipBytes(text); };
    const std::string good = base64Encode(R"({"a":"b"})");
    struct Case {
        const char* name;
        std::string body;
        const char* error;  // "" : decodes to {"a":"b"}
    };
    // An "x", the numbers joined by "_", and a closing "y". The rows below rely on this: substr(1)
    // drops the opening "x", and the text from the first "_" on is everything after the first
    // number.
    std::string wrapped = shiftedNumbers(good, keys);
    // Rows spoil one layer at a time, from the compression inwards. Ten bytes of gzip are no more
    // than its fixed header. The damaged numbers are the first in the text, hence index 0 in their
    // errors. Sixty bytes give 80 Base64 characters, so wrapping at 64 puts in a break that
    // LineBreaks::None refuses.
    const std::vector<Case> cases = {
        {"well formed", coded(wrapped), ""},
        {"zlib stream", [&] {
             // compressBound gives the worst-case size; compress then stores the real one in n,
             // and the buffer is cut to it. A zlib stream is accepted just as gzip is.
             std::string z(compressBound(uLong(wrapped.size())), '\0');
             uLongf n = uLongf(z.size());
             compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(wrapped.data()), uLong(wrapped.size()));
             z.resize(n);
             return z;
         }(), ""},
        {"gzip with trailing bytes", coded(wrapped) + "!", "gzip:"},
        {"truncated gzip", coded(wrapped).substr(0, 10), "gzip:"},
        {"no frame", coded(wrapped.substr(1)), "frame:"},
        {"only the frame", coded("xy"), "frame:"},
        {"a padded number", coded("x0" + wrapped.substr(1)), "number 0"},
        {"a signed number", coded("x-" + wrapped.substr(1)), "number 0"},
        {"an empty number", coded("x_" + wrapped.substr(1)), "number 0"},
        {"a number below its key", coded("x1" + wrapped.substr(wrapped.find('_'))), "number 0"},
        {"breaks in a reply", coded(shiftedNumbers(base64Encode(std::string(60, 'a'), 64), keys)), "lines:"},
        {"bad padding", coded(shiftedNumbers("eyJh=Ij0=", keys)), "base64:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto json = decodeCodedBody(c.body, keys, LineBreaks::None, &error);
        if (std::string_view(c.error).empty()) {
            // The fallback text makes a failed decode a readable mismatch instead of an exception.
            EXPECT_EQ(json.value_or("nothing"), R"({"a":"b"})") << error;
        } else {
            EXPECT_FALSE(json);
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }

    // Lines of 64: exactly as the SDK writes them, and nothing else.
    const std::string long64 = std::string(100, 'q');
    // 100 bytes give 136 Base64 characters, so lines of 64, 64 and 8: a round trip with two breaks
    // and a short last line.
    EXPECT_EQ(decodeCodedBody(encodeCodedBody(long64, keys, LineBreaks::Every64), keys, LineBreaks::Every64), long64);
    const std::string b64 = base64Encode(long64, 64);
    std::string shortLine = b64;
    shortLine.erase(10, 1);  // a first line of 63
    EXPECT_FALSE(decodeCodedBody(gzipBytes(shiftedNumbers(shortLine, keys)), keys, LineBreaks::Every64));
    // A break after the last line is refused too: breaks stand between lines, not at the end.
    EXPECT_FALSE(decodeCodedBody(gzipBytes(shiftedNumbers(b64 + "\r\n", keys)), keys, LineBreaks::Every64));
    std::string lfOnly = b64;
    // Removes the first CR and leaves its LF, so a bare LF must not pass for a line break.
    lfOnly.erase(lfOnly.find('\r'), 1);
    EXPECT_FALSE(decodeCodedBody(gzipBytes(shiftedNumbers(lfOnly, keys)), keys, LineBreaks::Every64));
}

}  // namespace
}  // namespace velto::test
