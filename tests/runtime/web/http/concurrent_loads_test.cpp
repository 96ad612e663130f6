// Loads of one URL at the same time by every kind of loader a page has (asynchronous and
// synchronous XMLHttpRequest, Image, Audio, script elements and the fs object's download), in the
// running player with the product's audio engine on the loopback device, against a real server on
// 127.0.0.1 that answers only once every expected request has arrived, in slow pieces, so that the
// transfers overlap. Every loader gets the whole body and its success event, the cache holds one
// whole file, no temporary file is left, and a transfer that breaks off leaves the others whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/network.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/player_fixture.h"
#include "tests/support/required_tool.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// start[kind](tag, url, options) begins one load; its outcome lands in results[tag] as "ok ..."
// (what the loader got: bytes as length:hash, an image's size, a sound's duration, the length a
// script saw) or "error". A second outcome for one tag is appended, so it shows.
constexpr const char* kLoaders = R"JS(
var results = {};
var keep = [];
var scriptRuns = [];
function note(tag, text) { results[tag] = results[tag] ? results[tag] + ' then ' + text : text; }
function digest(buffer) {
  var b = new Uint8Array(buffer), h = 0;
  for (var i = 0; i < b.length; i++) h = (h * 31 + b[i]) >>> 0;
  return b.length + ':' + h;
}
var start = {
  xhr: function (tag, url, o) {
    var x = new XMLHttpRequest();
    x.open('GET', url, true);
    x.responseType = 'arraybuffer';
    if (o.cut) x.setRequestHeader('X-Cut', '1');
    x.addEventListener('load', function () { note(tag, x.status === 200 ? 'ok ' + digest(x.response) : 'status ' + x.status); });
    x.addEventListener('error', function () { note(tag, 'error'); });
    x.send();
  },
  sync: function (tag, url) {
    var x = new XMLHttpRequest();
    x.open('GET', url, false);
    x.responseType = 'arraybuffer';
    x.addEventListener('load', function () { note(tag, x.status === 200 ? 'ok ' + digest(x.response) : 'status ' + x.status); });
    x.addEventListener('error', function () { note(tag, 'error'); });
    x.send();
  },
  image: function (tag, url) {
    var i = new Image();
    i.onload = function () { note(tag, 'ok ' + i.width + 'x' + i.height); };
    i.onerror = function () { note(tag, 'error'); };
    i.src = url;
    keep.push(i);
  },
  audio: function (tag, url) {
    var a = new Audio(url);
    a.addEventListener('canplaythrough', function () { note(tag, 'ok ' + a.duration.toFixed(2)); });
    a.addEventListener('error', function () { note(tag, 'error'); });
    keep.push(a);
  },
  script: function (tag, url) {
    var s = document.createElement('script');
    s.onload = function () { note(tag, 'ok ' + scriptRuns[scriptRuns.length - 1]); };
    s.onerror = function () { note(tag, 'error'); };
    s.src = url;
    document.body.appendChild(s);
  },
  fs: function (tag, url, o) {
    velto_native.fs.downloadFile(url, o.target, '{}', {
      onSuccess: function (path, virtualPath) {
        velto_native.fs.readFile(virtualPath, {
          onSuccess: function (bytes) { note(tag, 'ok ' + digest(bytes)); },
          onError: function (code) { note(tag, 'read error ' + code); }
        }, 1, false);
      },
      onError: function () { note(tag, 'error'); }
    });
  }
};
)JS";

// The digest() of bytes, as the page computes it.
std::string digestOf(const std::string& bytes) {
    uint32_t h = 0;
    for (unsigned char c : bytes) h = h * 31 + c;
    return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

std::string pngOf(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    uint32_t x = 12345;
    for (auto& b : rgba) {
        x = x * 1103515245 + 12345;
        b = uint8_t(x >> 16);  // noise: the file stays about as large as its pixels
    }
    uint64_t length = 0;
    uint8_t* png = encodePng(false, rgba.data(), w, h, &length);
    std::string out(reinterpret_cast<char*>(png), length);
    std::free(png);
    return out;
}

// Answers every request of one path only once `expected` of them have arrived (so their
// transfers overlap), in slow pieces; a request carrying "X-Cut" breaks off half-way.
class GatedResource {
public:
    GatedResource(HttpServer& server, const std::string& path, std::string body, size_t expected)
        : body_(std::move(body)), expected_(expected) {
        server.route("GET", path, [this](const RecordedRequest& r) {
            {
                std::unique_lock lock(mutex_);
                ++arrived_;
                wake_.notify_all();
                // Waiting for the other loaders' requests, never for an absence: reaching the
                // bound shows up as allArrived() false.
                wake_.wait_for(lock, 10s, [this] { return arrived_ >= expected_; });
            }
            HttpReply reply{.headers = {{"Content-Type", "application/octet-stream"}},
                            .body = body_,
                            .pieceSize = 8192,
                            .pieceDelay = 2ms};
            if (!r.header("X-Cut").empty()) reply.cutAfter = body_.size() / 2;
            return reply;
        });
    }
    bool allArrived() {
        std::lock_guard lock(mutex_);
        return arrived_ == expected_;
    }

private:
    std::string body_;
    size_t expected_;
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t arrived_ = 0;
};

class ConcurrentLoadsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        if (!haveFfmpeg()) return;
        ASSERT_TRUE(server.ok());
        loopback.emplace(driver);
        ASSERT_TRUE(loopback->ok());
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.builtinScripts = product.builtinScripts;
        table.mediaSystem = product.mediaSystem;
        services = table;
        startPlayer("<html><body></body></html>");
        frames(4);
        // The fs object's areas, which a page game has too once they are set.
        FileSystem::initRoots();
        run(kLoaders);
        ASSERT_EQ(js("typeof start.fs"), "function");
    }
    void TearDown() override {
        PlatformTest::TearDown();
        loopback.reset();
        FileSystem::clearRoots();
    }
    void frames(int n) { loopback->step(n); }
    // Statements at the page's top level (its var declarations become globals).
    void run(const std::string& statements) {
        EXPECT_EQ(js("((0, eval)(" + jsonQuote(statements) + "), 'ran')"), "ran") << statements.substr(0, 200);
    }
    // Frames until every tag has an outcome, pumping the loop for the replies from the server's
    // and the transfer engine's threads in between.
    bool settle(const std::vector<std::string>& tags) {
        auto done = [&] {
            for (const auto& t : tags)
                if (js("results['" + t + "'] !== undefined") != "true") return false;
            return true;
        };
        for (int i = 0; i < 3000; ++i) {
            if (done()) {
                // A second outcome of a tag would come within a few frames of the first.
                frames(10);
                return true;
            }
            frames(1);
            driver.pumpUntil(done, 5ms);
        }
        return false;
    }
    Network& network() { return context()->network()->network(); }

    HttpServer server;
    TempDir files{"concurrent-loads"};
    std::optional<LoopbackAudio> loopback;
};

#define REQUIRE_FFMPEG() VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "the sound file is made at test time")

TEST_F(ConcurrentLoadsTest, EveryLoaderPairOfOneUrlGetsTheWholeBodyAndTheCacheOneWholeFile) {
    REQUIRE_FFMPEG();
    ToneSpec tone;
    tone.seconds = 0.5;
    const std::string wavPath = makeTone(files, "tone", tone);
    ASSERT_FALSE(wavPath.empty());
    const std::string wav = readFile(wavPath);
    const std::string png = pngOf(64, 48);
    // A script that tells the page how long the string in it was: a cut body does not run.
    const std::string script = "scriptRuns.push('" + std::string(60000, 's') + "'.length);";
    std::string bytes(120000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);

    // What each loader answers for each resource.
    enum Resource { kBytes, kPng, kWav, kScript };
    auto expected = [&](const std::string& kind, Resource r) -> std::string {
        const std::string& body = r == kPng ? png : r == kWav ? wav : r == kScript ? script : bytes;
        if (kind == "image") return "ok 64x48";
        if (kind == "audio") return "ok 0.50";
        if (kind == "script") return "ok 60000";
        return "ok " + digestOf(body);
    };

    struct Row {
        std::vector<std::string> loaders;  // started in this order, in one frame
        // Requests that reach the server: asynchronous XMLHttpRequests of one URL share one
        // download, and so do images.
        size_t requests;
    };
    // Every pair of the six loaders, each pair once (the synchronous request last: it blocks the
    // page until it has its answer, so a load started after it would not overlap it). Image and
    // Audio, or either with a script, cannot take one body, so those pairs are not rows. Three
    // sounds of one URL, as a game starts its sound effects, are a row of their own.
    const std::vector<Row> rows = {
        {{"xhr", "xhr"}, 1},       {{"xhr", "sync"}, 2},    {{"xhr", "image"}, 2},
        {{"xhr", "audio"}, 2},     {{"xhr", "script"}, 2},  {{"xhr", "fs"}, 2},
        {{"image", "sync"}, 2},    {{"audio", "sync"}, 2},  {{"script", "sync"}, 2},
        {{"fs", "sync"}, 2},       {{"image", "image"}, 1}, {{"image", "fs"}, 2},
        {{"audio", "audio"}, 2},   {{"audio", "fs"}, 2},    {{"script", "script"}, 2},
        {{"script", "fs"}, 2},     {{"fs", "fs"}, 2},       {{"audio", "audio", "audio"}, 3},
    };

    int n = 0;
    for (const Row& row : rows) {
        ++n;
        std::string name;
        for (const auto& l : row.loaders) name += (name.empty() ? "" : "+") + l;
        SCOPED_TRACE(name);
        Resource resource = kBytes;
        for (const auto& l : row.loaders) {
            if (l == "image") resource = kPng;
            if (l == "audio") resource = kWav;
            if (l == "script") resource = kScript;
        }
        const std::string ext = resource == kPng ? ".png" : resource == kWav ? ".wav" : resource == kScript ? ".js" : ".bin";
        const std::string path = "/row" + std::to_string(n) + "/res" + ext;
        const std::string& body = resource == kPng ? png : resource == kWav ? wav : resource == kScript ? script : bytes;
        GatedResource gate(server, path, body, row.requests);
        // Both fs downloads of a row write the one file of the user area.
        const std::string target = "user://user/row" + std::to_string(n) + ext;

        std::string statements;
        std::vector<std::string> tags;
        for (size_t i = 0; i < row.loaders.size(); ++i) {
            const std::string tag = row.loaders[i] + std::to_string(i);
            tags.push_back(tag);
            statements += "start." + row.loaders[i] + "('" + tag + "', '" + server.url(path) + "', {target: '" +
                          target + "'});";
        }
        run(statements);
        ASSERT_TRUE(settle(tags)) << js("JSON.stringify(results)");
        EXPECT_TRUE(gate.allArrived()) << "the loads did not overlap";
        for (size_t i = 0; i < row.loaders.size(); ++i)
            EXPECT_EQ(js("results['" + tags[i] + "']"), expected(row.loaders[i], resource)) << tags[i];

        // The cache holds the one whole file, and nothing beside it but its headers.
        const bool cached = std::any_of(row.loaders.begin(), row.loaders.end(), [](const std::string& l) { return l != "fs"; });
        if (cached) {
            CacheLookupResult where;
            ASSERT_TRUE(network().cache().lookup(server.url(path), &where));
            EXPECT_EQ(digestOf(readFile(where.path)), digestOf(body));
            EXPECT_EQ(temporariesIn(fs::path(where.path).parent_path().string()), std::vector<std::string>{});
        }
        if (std::count(row.loaders.begin(), row.loaders.end(), "fs")) {
            EXPECT_EQ(digestOf(readFile(FileSystem::userRoot() + "row" + std::to_string(n) + ext)), digestOf(body));
        }
        EXPECT_EQ(temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});
        run("results = {}; keep.forEach(function (k) { if (k._native) k._native.destroy(); }); keep = []");
    }
}

TEST_F(ConcurrentLoadsTest, ATransferThatBreaksOffLeavesTheOthersWhole) {
    REQUIRE_FFMPEG();
    ToneSpec tone;
    tone.seconds = 0.5;
    const std::string wav = readFile(makeTone(files, "tone", tone));
    const std::string png = pngOf(64, 48);
    const std::string script = "scriptRuns.push('" + std::string(60000, 's') + "'.length);";
    struct Row {
        const char* other;
        const std::string* body;
        const char* ext;
        std::string outcome;
    };
    const std::vector<Row> rows = {
        {"image", &png, ".png", "ok 64x48"},
        {"audio", &wav, ".wav", "ok 0.50"},
        {"script", &script, ".js", "ok 60000"},
        {"sync", &png, ".png", "ok " + digestOf(png)},
        {"fs", &png, ".png", "ok " + digestOf(png)},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.other);
        const std::string path = "/cut" + std::to_string(++n) + "/res" + row.ext;
        GatedResource gate(server, path, *row.body, 2);
        const std::string target = "user://user/cut" + std::to_string(n) + row.ext;
        // The first loader's request breaks off half-way; the second's arrives whole.
        run("start.xhr('cut', '" + server.url(path) + "', {cut: true});"
           "start." + std::string(row.other) + "('whole', '" + server.url(path) + "', {target: '" + target + "'});");
        ASSERT_TRUE(settle({"cut", "whole"})) << js("JSON.stringify(results)");
        EXPECT_TRUE(gate.allArrived());
        EXPECT_EQ(js("results.cut"), "error");
        EXPECT_EQ(js("results.whole"), row.outcome);
        CacheLookupResult where;
        ASSERT_TRUE(network().cache().lookup(server.url(path), &where));
        if (std::string(row.other) != "fs") {
            EXPECT_EQ(digestOf(readFile(where.path)), digestOf(*row.body));
        }
        EXPECT_EQ(temporariesIn(fs::path(where.path).parent_path().string()), std::vector<std::string>{});
        EXPECT_EQ(temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});
        run("results = {}; keep.forEach(function (k) { if (k._native) k._native.destroy(); }); keep = []");
    }
}

}  // namespace
}  // namespace velto::test
