/*
 * Lets the C++ tests check the codec against a Python script. Each request to Python is a single
 * run of the script through the shell: the inputs are written to files in a temporary directory,
 * and their paths are passed as arguments. Decoded requests and form pairs come back as JSON on
 * standard output, encoded and packed bodies as files numbered by position. A failed run is
 * recorded as a test failure but does not throw by itself.
 */
#include "tests/channel_sdk/api/coded_body.h"

#include <gtest/gtest.h>

#include "port/base/json.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

std::string script() { return VELTO_CODED_BODY_PY; }

// Runs the script with args in dir; its standard output, a test failure when it fails.
std::string run(const std::string& args) {
    // Starts as a failure, so a status that is never set does not pass for success.
    int status = -1;
    // Standard error is merged in so that the failure message shows it. The callers that parse the
    // output therefore need a run that prints nothing but its JSON. args goes in unquoted, so each
    // path in it must already be quoted.
    const std::string out = runTool(pythonCommand() + " " + shellQuote(script()) + " " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::string keysFile(const TempDir& dir) { return dir.write("keys", kTestCodecKeys); }

port::Value parsed(const std::string& text) {
    std::optional<port::Value> v = port::parseJson(text);
    EXPECT_TRUE(v.has_value()) << text;
    // A null value stands in after the failure is recorded.
    return v.value_or(port::Value());
}

}  // namespace

channel_sdk::CodecKeys testCodecKeys() { return channel_sdk::CodecKeys::fromText(kTestCodecKeys).value(); }

std::vector<DecodedRequest> pythonDecode(const std::vector<std::string>& bodies) {
    TempDir dir("decode");
    std::string args = "decode " + shellQuote(keysFile(dir));
    // Files are named by position, so equal bodies do not overwrite each other, and the order of
    // the arguments is the order of the results.
    for (size_t i = 0; i < bodies.size(); ++i) args += " " + shellQuote(dir.write(std::to_string(i) + ".bin", bodies[i]));
    std::vector<DecodedRequest> out;
    const port::Value list = parsed(run(args));
    for (const port::Value& item : list.asArray()) {
        DecodedRequest d;
        d.error = item["error"].asString();
        d.json = item["json"].asString();
        for (const port::Value& n : item["lines"].asArray()) d.lineSizes.push_back(int(n.asInt()));
        out.push_back(std::move(d));
    }
    EXPECT_EQ(out.size(), bodies.size());
    return out;
}

std::vector<std::string> pythonEncode(const std::vector<ReplySpec>& specs) {
    TempDir dir("encode");
    port::Array list;
    for (const ReplySpec& s : specs)
        list.push_back(port::Dictionary{{"json", s.json}, {"wrap", s.wrap}, {"lines", s.lines}});
    const std::string jobs = dir.write("jobs.json", port::writeJson(port::Value(list)).value());
    run("encode " + shellQuote(keysFile(dir)) + " " + shellQuote(jobs) + " " + shellQuote(dir.path()));
    std::vector<std::string> out;
    // Job i leaves its body in i.bin.
    for (size_t i = 0; i < specs.size(); ++i) out.push_back(readFile(dir / (std::to_string(i) + ".bin")));
    return out;
}

std::string pythonReply(const std::string& json) { return pythonEncode({{json}}).at(0); }

std::string pythonPack(const std::string& bytes, const std::string& wrap) {
    TempDir dir("pack");
    const std::string data = dir.write("data", bytes);
    // Only the path goes into the job, because a JSON string cannot carry arbitrary bytes such as
    // the noise of the gzip tests.
    port::Array list{port::Dictionary{{"file", data}, {"wrap", wrap}}};
    const std::string jobs = dir.write("jobs.json", port::writeJson(port::Value(list)).value());
    run("pack " + shellQuote(jobs) + " " + shellQuote(dir.path()));
    return readFile(dir / "0.bin");
}

std::vector<std::pair<std::string, std::string>> pythonForm(const std::string& body) {
    TempDir dir("form");
    std::vector<std::pair<std::string, std::string>> out;
    const port::Value pairs = parsed(run("form " + shellQuote(dir.write("body", body))));
    // A list of pairs keeps the order and any repeated names, which a map would lose.
    for (const port::Value& pair : pairs.asArray())
        out.emplace_back(pair.asArray().at(0).asString(), pair.asArray().at(1).asString());
    return out;
}

}  // namespace velto::test
