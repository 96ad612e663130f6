// Response bodies as a page meets them in the running player: every loader a page has
// (XMLHttpRequest for bytes and for text, asynchronous and synchronous, Image, the resource
// request itself and the fs object's download) against a real server on 127.0.0.1. Against their
// bound (smaller than the product's, which only takes longer to reach): gzip inflating to 4 GiB
// or a chunked body without end fails each load with its error, the process stays within a few
// hundred megabytes, one line names the URL and the bound, and the home folder keeps no temporary
// file. A body under the bound still arrives whole, NUL bytes and all. A body that is not whole (a
// compressed stream cut short however the transfer ended, a 304 with no copy to give) fails every
// loader with the status it came with, and nothing of it is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/net/url_session.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/http_session.h"
#include "runtime/web/http/network.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/player_fixture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/words_text.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// start[kind](tag, url) begins one load; its outcome lands in results[tag]: "ok" and what the
// loader got, or "error" and what the error said. A second outcome for one tag is appended.
constexpr const char* kLoaders = R"JS(
var results = {};
var keep = [];
function note(tag, text) { results[tag] = results[tag] ? results[tag] + ' then ' + text : text; }
function codes(t) { return t.length ? t.charCodeAt(0) + ',' + t.charCodeAt(t.length - 1) : '-'; }
function xhr(tag, url, type, async, method) {
  var x = new XMLHttpRequest();
  x.open(method || 'GET', url, async);
  x.responseType = type;
  x.addEventListener('load', function () {
    note(tag, type === 'arraybuffer' ? 'ok ' + x.response.byteLength
                                     : 'ok ' + x.responseText.length + ' ' + codes(x.responseText));
  });
  x.addEventListener('error', function (e) { note(tag, 'error ' + x.status + ' ' + e.message); });
  x.send(method === 'POST' ? 'sent' : null);
}
var start = {
  bytes: function (tag, url) { xhr(tag, url, 'arraybuffer', true); },
  text: function (tag, url) { xhr(tag, url, '', true); },
  sync: function (tag, url) { xhr(tag, url, 'arraybuffer', false); },
  synctext: function (tag, url) { xhr(tag, url, '', false); },
  post: function (tag, url) { xhr(tag, url, '', true, 'POST'); },
  syncpost: function (tag, url) { xhr(tag, url, '', false, 'POST'); },
  image: function (tag, url) {
    var i = new Image();
    i.onload = function () { note(tag, 'ok ' + i.width + 'x' + i.height); };
    i.onerror = function () { note(tag, 'error'); };
    i.src = url;
    keep.push(i);
  },
  resource: function (tag, url) {
    velto_native.loadResource(url, {
      onSuccess: function () { note(tag, 'ok'); },
      onError: function (record) { note(tag, 'error ' + record); }
    });
  },
  fs: function (tag, url) {
    velto_native.fs.downloadFile(url, '', '{}', {
      onSuccess: function (path) { note(tag, 'ok ' + path); },
      onError: function (record) { note(tag, 'error ' + record); }
    });
  }
};
)JS";

uint64_t sizeOfFolder(const std::string& folder) {
    uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    }
    return total;
}

// The bounds of this test: what a page takes into memory, and what is read from its file.
constexpr int64_t kMemoryBound = int64_t(8) << 20;
constexpr int64_t kFileBound = int64_t(24) << 20;
static_assert(kMemoryBound < HttpRequest_oc_impl::kMemoryBodyBound && kFileBound > kMemoryBound);

class BodyBoundTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.ok());
        RuntimeServices table = productPageServices();
        table.builtinScripts = VeltoNativePlayer_ios::productServices().builtinScripts;
        services = table;
        RuntimeOptions::set(option_keys::kBodyInMemoryLimitMB, std::to_string(kMemoryBound >> 20));
        startPlayer("<html><body></body></html>");
        network().setFileBodyBoundForTesting(kFileBound);
        ASSERT_EQ(network().memoryBodyBound(), kMemoryBound);
        tick(4);
        // The fs object's areas, which a page game has too once they are set.
        FileSystem::initRoots();
        run(kLoaders);
        ASSERT_EQ(js("typeof start.fs"), "function");

        // 4 GiB of zeros in some 4 MB of gzip, and 1 MiB pieces for ever.
        server.route("GET", "/bomb", HttpReply{.headers = {{"Content-Encoding", "gzip"},
                                                           {"Content-Type", "application/octet-stream"}},
                                               .body = gzipOfZeros(uint64_t(4) << 30)});
        server.route("", "/endless", HttpReply{.body = std::string(1 << 20, 'e'), .endless = true});
    }
    void TearDown() override {
        PlatformTest::TearDown();
        FileSystem::clearRoots();
    }
    void run(const std::string& statements) {
        EXPECT_EQ(js("((0, eval)(" + jsonQuote(statements) + "), 'ran')"), "ran") << statements.substr(0, 200);
    }
    Network& network() { return context()->network()->network(); }
    // Frames until the tag has an outcome, pumping the loop for the replies from the server's and
    // the transfer engine's threads in between; then a few more, in which a second outcome would
    // show. A transfer takes what time a busy machine needs: the wait ends on the load's outcome,
    // and a load that has none when no transfer has been alive for the real-time bound is a
    // failure.
    std::string outcome(const std::string& tag) {
        const std::string has = "results['" + tag + "'] !== undefined";
        const auto hasOutcome = [&] { return js(has) == "true"; };
        auto lastAlive = std::chrono::steady_clock::now();
        while (!hasOutcome()) {
            if (port::UrlSession::liveTaskCount() > 0) lastAlive = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - lastAlive > kRealTimeBound) {
                ADD_FAILURE() << tag << " has no outcome, and no transfer is alive";
                break;
            }
            tick();
            driver.pumpUntil(hasOutcome, 5ms);
        }
        tick(10);
        return js("String(results['" + tag + "'])");
    }
    // The runtime's lines that name the URL and the bound (the page's own console line about a
    // failed load aside).
    size_t boundLines(const std::string& url, int64_t bound) {
        const std::string text = "bound of " + std::to_string(bound) + " bytes";
        size_t n = 0;
        for (const ConsoleLine& line : log.lines())
            if (line.tag.rfind("JS", 0) != 0 && line.text.find(url) != std::string::npos &&
                line.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    HttpServer server;
};

TEST_F(BodyBoundTest, HostileBodiesFailAtTheBoundWithinMemoryAndLeaveNothingOnDisk) {
    // What a page takes into memory stops at the in-memory bound; the resource request, whose
    // callers read the file where it lies, at the download bound.
    struct Row {
        const char* loader;
        const char* path;
    } rows[] = {
        {"bytes", "/bomb"},      {"text", "/bomb"},     {"sync", "/bomb"},      {"image", "/bomb"},
        {"resource", "/bomb"},   {"bytes", "/endless"}, {"text", "/endless"},   {"image", "/endless"},
        {"resource", "/endless"}, {"sync", "/endless"}, {"synctext", "/endless"}, {"syncpost", "/endless"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string tag = std::string(row.loader) + std::to_string(++n);
        SCOPED_TRACE(tag + " " + row.path);
        const std::string url = server.url(std::string(row.path) + "?row=" + std::to_string(n));
        const int64_t kBound = std::string(row.loader) == "resource" ? kFileBound : kMemoryBound;
        ResidentPeak peak;
        log.clear();
        run("start." + std::string(row.loader) + "('" + tag + "', '" + url + "')");
        const std::string got = outcome(tag);
        EXPECT_EQ(got.rfind("error", 0), 0u) << got;
        // A synchronous request fails as the asynchronous one does, with the status it got.
        if (std::string(row.loader).rfind("sync", 0) == 0)
            EXPECT_EQ(got, "error 200 the body is longer than its bound of " + std::to_string(kBound) + " bytes");
        if (std::string(row.loader) == "resource") {
            // The record a resource request fails with: the response's status and the cause.
            EXPECT_NE(got.find("\"code\":200"), std::string::npos) << got;
            EXPECT_NE(got.find("bound of " + std::to_string(kBound)), std::string::npos) << got;
        }
        EXPECT_EQ(boundLines(url, kBound), 1u) << ::testing::PrintToString(log.lines());
        // Well within the 600 MB the process may take; the page's own copies included.
        EXPECT_LT(peak.peakKb(), 600 * 1024 + kQuarantineKb) << "from " << peak.startKb() << " kB";
        EXPECT_LT(peak.growthKb(), 400 * 1024 + kQuarantineKb) << "from " << peak.startKb() << " kB";
        EXPECT_LT(sizeOfFolder(home), uint64_t(16) << 20);
        CacheLookupResult where;
        ASSERT_TRUE(context()->network()->network().cache().lookup(url, &where));
        EXPECT_FALSE(fileExists(where.path));
        EXPECT_EQ(temporariesIn(fs::path(where.path).parent_path().string()), std::vector<std::string>{});
    }
}

// A download may be larger than what a page takes into memory, but a body without end still
// ends at its bound, and the partial file goes.
TEST_F(BodyBoundTest, ADownloadStopsAtItsOwnBoundAndRemovesItsPartialFile) {
    constexpr int64_t kBound = kFileBound;
    const std::string url = server.url("/bomb?download");
    ResidentPeak peak;
    run("start.fs('download', '" + url + "')");
    const std::string got = outcome("download");
    EXPECT_EQ(got.rfind("error", 0), 0u) << got;
    EXPECT_NE(got.find("\"code\":200"), std::string::npos) << got;
    EXPECT_NE(got.find("bound of " + std::to_string(kBound)), std::string::npos) << got;
    EXPECT_EQ(boundLines(url, kBound), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_LT(peak.growthKb(), 400 * 1024 + kQuarantineKb);
    EXPECT_LT(sizeOfFolder(home), uint64_t(16) << 20);
    for (const std::string& root : {FileSystem::tmpRoot(), FileSystem::userRoot()}) {
        EXPECT_EQ(temporariesIn(root), std::vector<std::string>{}) << root;
        EXPECT_EQ(sizeOfFolder(root), 0u) << root;
    }
}

// A body under the bound arrives whole, decoded: the text of one holding NUL bytes is as long as
// the body, whatever loader reads it.
TEST_F(BodyBoundTest, BodiesUnderTheBoundArriveWholeNulBytesIncluded) {
    constexpr uint64_t kSize = kMemoryBound;
    server.route("GET", "/zeros", HttpReply{.headers = {{"Content-Encoding", "gzip"}}, .body = gzipOfZeros(kSize)});
    std::string mixed;
    for (int i = 0; i < 5000; ++i) mixed += std::string("ab\0", 3) + char('a' + i % 26);
    mixed += "z";
    server.route("GET", "/mixed", HttpReply{.headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = mixed});
    struct Row {
        const char* loader;
        const char* path;
        std::string expected;
    } rows[] = {
        {"bytes", "/zeros", "ok " + std::to_string(kSize)},
        {"text", "/zeros", "ok " + std::to_string(kSize) + " 0,0"},
        {"sync", "/zeros", "ok " + std::to_string(kSize)},
        {"text", "/mixed", "ok " + std::to_string(mixed.size()) + " 97,122"},
        {"resource", "/zeros", "ok"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string tag = std::string(row.loader) + std::to_string(++n);
        SCOPED_TRACE(tag + " " + row.path);
        run("start." + std::string(row.loader) + "('" + tag + "', '" + server.url(std::string(row.path) + "?row=" + std::to_string(n)) +
            "')");
        EXPECT_EQ(outcome(tag), row.expected);
    }
    // The text holds every byte where it stood.
    run("var x = new XMLHttpRequest(); x.open('GET', '" + server.url("/mixed?again") +
        "', false); x.send(); var got = x.responseText;");
    std::string codesOfMixed;
    for (unsigned char c : mixed) codesOfMixed += std::to_string(c) + ",";
    EXPECT_EQ(js("(function () { var s = ''; for (var i = 0; i < got.length; i++) s += got.charCodeAt(i) + ','; return s; })()"),
              codesOfMixed);
}

// A body is what the server sent, whole: a compressed stream that did not reach its end (the
// connection closed where no length was given, a length that ends inside it, a gzip member
// without its trailer) fails every loader as a cut transfer does, with the status it came with,
// although the server said the answer may be kept; and a 304 to a request that named no copy has
// no body to give. Nothing of either is kept: no copy, no side file, no temporary, and a second
// load asks the server again.
TEST_F(BodyBoundTest, ABodyThatIsNotWholeFailsEveryLoaderAndIsNeverKept) {
    const std::string gzip = compressed(wordsText(45000));
    const std::string cut = gzip.substr(0, gzip.size() / 3);
    const std::vector<std::pair<std::string, std::string>> kept = {{"Content-Encoding", "gzip"},
                                                                   {"Cache-Control", "max-age=600"}};
    server.route("GET", "/cut-close", HttpReply{.headers = kept, .body = gzip, .cutAfter = cut.size(), .closeDelimited = true});
    server.route("GET", "/cut-length", HttpReply{.headers = kept, .body = cut});
    server.route("GET", "/no-trailer", HttpReply{.headers = kept, .body = gzip.substr(0, gzip.size() - 8)});
    server.route("", "/not-modified", HttpReply{.status = 304, .headers = {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=600"}}});
    const std::string cutCause = "before the end of its compressed stream";
    const std::string noCopy = "a 304 answer to a request that named no copy: it has no body to give";
    struct Row {
        const char* loader;
        const char* path;
        std::string expected;  // the outcome's beginning
    } rows[] = {
        {"bytes", "/cut-close", "error 200 the body ended after "},
        {"text", "/cut-length", "error 200 the body ended after "},
        {"sync", "/no-trailer", "error 200 the body ended after "},
        {"image", "/cut-length", "error"},
        {"resource", "/no-trailer", "error {"},
        {"text", "/not-modified", "error 304 " + noCopy},
        {"post", "/not-modified", "error 304 " + noCopy},
        {"syncpost", "/not-modified", "error 304 " + noCopy},
        {"resource", "/not-modified", "error {"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string tag = std::string(row.loader) + std::to_string(++n);
        SCOPED_TRACE(tag + " " + row.path);
        const std::string url = server.url(std::string(row.path) + "?row=" + std::to_string(n));
        const size_t asked = server.requestCount();
        run("start." + std::string(row.loader) + "('" + tag + "', '" + url + "')");
        const std::string got = outcome(tag);
        EXPECT_EQ(got.rfind(row.expected, 0), 0u) << got;
        const bool notModified = std::string(row.path) == "/not-modified";
        if (std::string(row.loader) == "resource") {
            EXPECT_NE(got.find(notModified ? "\"code\":304" : "\"code\":200"), std::string::npos) << got;
            EXPECT_NE(got.find(notModified ? noCopy : cutCause), std::string::npos) << got;
        } else if (std::string(row.loader) != "image" && !notModified) {
            EXPECT_NE(got.find(cutCause), std::string::npos) << got;
        }
        CacheLookupResult where;
        ASSERT_TRUE(network().cache().lookup(url, &where));
        EXPECT_EQ(where.code, ResourceCache::kNoCopy);
        EXPECT_FALSE(fileExists(where.path));
        EXPECT_FALSE(fileExists(where.path + "#header"));
        EXPECT_EQ(temporariesIn(fs::path(where.path).parent_path().string()), std::vector<std::string>{});
        // Asked for again, the answer comes from the server once more.
        run("start.resource('" + tag + "again', '" + url + "')");
        EXPECT_EQ(outcome(tag + "again").rfind("error", 0), 0u);
        EXPECT_EQ(server.requestCount(), asked + 2);
    }
}

}  // namespace
}  // namespace velto::test
