// The entry page road from the loopback server: the page arrives, the DOM parser walks it through
// the entry page loader, scripts are fetched and run in document order, a failed script is
// reported and skipped, and the end of the page reaches the page adapter.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "runtime/context/entry_page_loader.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/http_server.h"

namespace velto::test {
namespace {

class EntryPageLoaderTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(server.ok());
        RuntimeServices table = ctx->services();
        table.domParser = EntryPageLoader::makeDomParser;
        makeContext(std::move(table));
    }
    void startWith(const std::string& entry) {
        RuntimeOptions::set(option_keys::kRuntimeMode, "0");
        RuntimeOptions::set(option_keys::kEntry, entry);
        startContext();
    }
    std::string hostLines() {
        std::string out;
        for (const std::string& s : trace.only({"host.", "ei."})) out += s + "\n";
        return out;
    }
    bool traceHas(const std::string& part) { return hostLines().find(part) != std::string::npos; }

    HttpServer server;
};

TEST_F(EntryPageLoaderTest, ScriptsRunInDocumentOrderAndAFailedOneIsSkipped) {
    server.route("GET", "/game/index.html", HttpReply{.body = R"(<!DOCTYPE html>
<html><head><script>var order = ['inline1'];</script>
<script src="a.js"></script>
<script src="missing.js"></script>
</head><body><script>order.push('inline2');</script>
<script src="js/b.js"></script><p id="x">text</p></body></html>)"});
    server.route("GET", "/game/a.js", HttpReply{.body = "order.push('a');"});
    server.route("GET", "/game/missing.js", HttpReply{.status = 404, .body = "nope"});
    server.route("GET", "/game/js/b.js", HttpReply{.body = "order.push('b:' + document.readyState);"});

    startWith(server.url("/game/index.html"));
    ASSERT_TRUE(framesUntil([&] { return ctx->state() == NativeContext::kStateStarting; })) << hostLines();
    EXPECT_EQ(js("order.join(',')"), "inline1,a,inline2,b:loading");
    EXPECT_EQ(js("document.readyState"), "complete");
    // The failed script reaches the host; the state is not touched by it.
    EXPECT_TRUE(traceHas("@onError:{\"error\":\"load\",\"url\":\"" + server.url("/game/missing.js") +
                         "\",\"code\":\"404\"}"))
        << hostLines();
    EXPECT_TRUE(traceHas("@onState:{\"state\":\"starting\"}")) << hostLines();
    EXPECT_FALSE(traceHas("@onError:{\"error\":\"load\",\"url\":\"" + server.url("/game/index.html")))
        << hostLines();
}

// A failed script's record is JSON whatever its src holds: the host hears "@onError" with the
// script's url for each, and the page goes on.
TEST_F(EntryPageLoaderTest, AFailedScriptWithQuotesInItsSrcIsReportedAsJson) {
    const struct {
        const char* tag;
        const char* inUrl;  // what the reported url holds
    } cases[] = {
        {R"(<script src='q"uote.js'></script>)", R"(q"uote.js)"},
        {R"(<script src='b\"s.js'></script>)", R"(b\"s.js)"},
    };
    std::string page = "<!DOCTYPE html><html><head>";
    for (const auto& c : cases) page += c.tag;
    page += "<script>var done = true;</script></head><body></body></html>";
    server.route("GET", "/game/index.html", HttpReply{.body = page});

    startWith(server.url("/game/index.html"));
    ASSERT_TRUE(framesUntil([&] { return ctx->state() == NativeContext::kStateStarting; })) << hostLines();
    EXPECT_EQ(js("done"), "true");
    // The host hears each record from the main queue, after the frame that failed the script.
    framesUntil([&] { return trace.only({"host.@onError:"}).size() >= std::size(cases); });
    std::vector<std::string> urls;
    for (const std::string& line : trace.only({"host.@onError:"})) {
        const std::string record = line.substr(std::string("host.@onError:").size());
        rapidjson::Document doc;
        doc.Parse(record.data(), record.size());
        ASSERT_FALSE(doc.HasParseError()) << record;
        ASSERT_TRUE(doc.IsObject() && doc.HasMember("url") && doc["url"].IsString()) << record;
        EXPECT_STREQ(doc["error"].GetString(), "load");
        EXPECT_STREQ(doc["code"].GetString(), "404");
        urls.emplace_back(doc["url"].GetString(), doc["url"].GetStringLength());
    }
    ASSERT_EQ(urls.size(), std::size(cases)) << hostLines();
    for (size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(urls[i].rfind(server.url("/game/"), 0), 0u) << urls[i];
        EXPECT_NE(urls[i].find(cases[i].inUrl), std::string::npos) << urls[i] << " lacks " << cases[i].inUrl;
    }
}

TEST_F(EntryPageLoaderTest, WrittenScriptsRunInPlaceAndThePageEndsWithOnHtmlLoaded) {
    // Text written in head and in body is parsed where the writing script stands; a written
    // external script is fetched and run before the rest of the page.
    server.route("GET", "/w/index.html", HttpReply{.body = R"(<html><head>
<script>var order = [];
var loaded = velto_native.onHtmlLoaded;
velto_native.onHtmlLoaded = function () {
  order.push('htmlLoaded:' + document.getElementsByTagName('p').length);
  return loaded.apply(this, arguments);
};
document.write('<script src="w1.js"><\/script>');</script>
<script>order.push('after-w1');</script>
</head><body><p>one</p>
<script>document.write('<p id="two">two</p><script>order.push("inline-written")<\/script>');</script>
<script>order.push('sees:' + (document.getElementById('two') ? 'two' : 'none'));</script>
</body></html>)"});
    server.route("GET", "/w/w1.js", HttpReply{.body = "order.push('w1');"});

    startWith(server.url("/w/index.html"));
    ASSERT_TRUE(framesUntil([&] { return ctx->state() == NativeContext::kStateStarting; })) << hostLines();
    EXPECT_EQ(js("order.join(',')"), "w1,after-w1,inline-written,sees:two,htmlLoaded:2");
    EXPECT_EQ(js("document.readyState"), "complete");
}

TEST_F(EntryPageLoaderTest, AFailedEntryPageIsALoadError) {
    server.route("GET", "/game/index.html", HttpReply{.status = 500, .body = "broken"});
    startWith(server.url("/game/index.html"));
    ASSERT_TRUE(framesUntil([&] { return ctx->state() == NativeContext::kStateLoadFailed; })) << hostLines();
    EXPECT_TRUE(traceHas("@onError:{\"error\":\"load\",\"url\":\"" + server.url("/game/index.html") +
                         "\",\"code\":\"500\"}"))
        << hostLines();
    frames(3);
    EXPECT_FALSE(traceHas("starting")) << hostLines();
    EXPECT_EQ(js("document.readyState"), "loading");
}

}  // namespace
}  // namespace velto::test
