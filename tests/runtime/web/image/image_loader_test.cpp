// Images loaded by scripts through the page adapter's Image: data URLs, local paths and
// downloads from a loopback server, with "load" / "error" arriving in a later frame, the sizes
// and ids scripts read, dispose, and the velto_native rows toDataUrl and saveToFile.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/context/native_table.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/photo_album.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/user_gesture.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/base64.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_class.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

// A w x h RGBA PNG of one colour.
std::string pngBytes(int w, int h, uint8_t r = 10, uint8_t g = 20, uint8_t b = 30, uint8_t a = 255) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    uint64_t length = 0;
    uint8_t* png = encodePng(false, rgba.data(), w, h, &length);
    std::string out(reinterpret_cast<char*>(png), length);
    free(png);
    return out;
}

// A valid PNG whose header claims w x h (the CRC fixed, so only the size is wrong).
std::string pngClaiming(uint32_t w, uint32_t h) {
    std::string png = pngBytes(1, 1);
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(w >> (24 - 8 * i));
        png[20 + i] = char(h >> (24 - 8 * i));
    }
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

std::string dataUrl(const std::string& bytes) {
    return "data:image/png;base64," + base64EncodeToString(bytes);
}

// watch(tag, image): every event of the image goes to `events` as "tag load WxH" or
// "tag error W"; `frame` counts ticks, so an event can be told which frame it came in.
constexpr const char* kWatch = R"JS(
var events = [];
var frame = 0;
(function count() { frame++; requestAnimationFrame(count); })();
function watch(tag, image) {
  image.onload = function () { events.push(tag + ' load ' + image.width + 'x' + image.height); };
  image.onerror = function () { events.push(tag + ' error ' + image.width); };
  return image;
}
)JS";

class ImageLoaderTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // What the product's services table installs.
        RuntimeServices table = ctx->services();
        table.script.set(ScriptService::ImageClasses, registerImageClasses);
        makeContext(std::move(table));
        start();
        evaluate(kWatch);
    }
    // Frames until n events arrived (or the bound); the events joined by '|'.
    std::string eventsAfter(int n) {
        framesUntil([&] { return std::stoi(js("events.length")) >= n; });
        return js("events.join('|')");
    }
    bool logged(const std::string& text) {
        for (const auto& line : log.lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }
};

TEST_F(ImageLoaderTest, DataUrlsLoadOrFailInALaterFrame) {
    struct Case {
        const char* tag;
        std::string src;
        const char* event;  // null: no event at all
    } cases[] = {
        {"png", dataUrl(pngBytes(3, 2)), "png load 3x2"},
        {"text", dataUrl("these are not pixels"), "text error 0"},
        {"huge", dataUrl(pngClaiming(100000, 100000)), "huge error 0"},
        {"wide", dataUrl(pngClaiming(40000, 1)), "wide error 0"},
        {"empty", "data:image/png;base64,", "empty error 0"},
        {"https", "https://127.0.0.1:1/a.png;base64,AAAA", nullptr},
    };
    for (const Case& c : cases)
        evaluate(std::string("watch('") + c.tag + "', new Image()).src = " + quoted(c.src) + ";");
    EXPECT_EQ(js("events.length"), "0") << "never inside the src setter";

    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.event) expected.push_back(c.event);
    std::string got = eventsAfter(int(expected.size()));
    frames(3);  // the https image stays silent
    got = js("events.sort().join('|')");
    std::sort(expected.begin(), expected.end());
    std::string want;
    for (const auto& e : expected) want += (want.empty() ? "" : "|") + e;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(logged("Could not load image ")) << "refusals are logged";
    EXPECT_TRUE(logged("40000 x 1")) << "a size above the texture limit is named";
}

TEST_F(ImageLoaderTest, ScriptsSeeSizeIdAndCompleteOfTheNativeImage) {
    evaluate("var img = watch('a', new Image()); img.src = " + quoted(dataUrl(pngBytes(4, 5))) + ";");
    EXPECT_EQ(js("img.complete"), "false");
    EXPECT_EQ(js("img.width + 'x' + img.height"), "0x0");
    ASSERT_EQ(eventsAfter(1), "a load 4x5");
    EXPECT_EQ(js("img.complete"), "true");
    EXPECT_EQ(js("img.nativeId === img.nativeImage.imageId && img.$nrImageId === img.nativeId"), "true");
    EXPECT_EQ(js("img.nativeImage.isCompressed"), "false");
    EXPECT_EQ(js("img.src.indexOf('data:image/png')"), "0");
    EXPECT_EQ(js("window.HTMLImageElement === window.Image"), "true");
    // Listeners hear the event after the handler property.
    evaluate("var heard = ''; var b = new Image(); b.onload = function () { heard += 'h'; };"
             "b.addEventListener('load', function () { heard += 'l'; }); b.src = img.src;");
    framesUntil([&] { return js("heard") == "hl"; });
    EXPECT_EQ(js("heard"), "hl");
}

TEST_F(ImageLoaderTest, PathsLoadFromDiskAndDisposeStartsOver) {
    // The page's own files: its work folder.
    const std::string work = FileUtils::getWorkDirectory() + "/image-loader-paths";
    const std::string small = work + "/small.png", large = work + "/large.png", missing = work + "/nowhere.png";
    writeFile(small, pngBytes(2, 3));
    writeFile(large, pngBytes(7, 1));
    setLogLevel(LogDebug);
    evaluate("var n = watch('n', new velto_native.Image()); n.loadByPath(" + quoted(small) + ");"
             "var m = watch('m', new velto_native.Image()); m.loadByPath(" + quoted(missing) + ");");
    EXPECT_EQ(js("events.length"), "0");
    std::string got = eventsAfter(2);
    setLogLevel(LogWarning);
    EXPECT_NE(got.find("n load 2x3"), std::string::npos) << got;
    EXPECT_NE(got.find("m error 0"), std::string::npos) << got;
    EXPECT_TRUE(logged("------>>>>>>>>> " + missing));

    // A file load replaces the size of the last one; after dispose the image starts empty.
    evaluate("events = []; n.loadByPath(" + quoted(large) + ");");
    EXPECT_EQ(eventsAfter(1), "n load 7x1");
    evaluate("events = []; n.dispose(); var sizeAfterDispose = n.width + 'x' + n.height;"
             "n.loadByPath(" + quoted(small) + ");");
    EXPECT_EQ(js("sizeAfterDispose"), "0x0");
    EXPECT_EQ(eventsAfter(1), "n load 2x3");

    // Bytes still held are not replaced: a second data URL without dispose keeps the first.
    evaluate("events = []; var d = watch('d', new velto_native.Image());"
             "d.loadByBase64(" + quoted(dataUrl(pngBytes(2, 2))) + ");");
    EXPECT_EQ(eventsAfter(1), "d load 2x2");
    evaluate("events = []; d.loadByBase64(" + quoted(dataUrl(pngBytes(5, 5))) + ");");
    EXPECT_EQ(eventsAfter(1), "d load 2x2");
}

TEST_F(ImageLoaderTest, DownloadsGoThroughTheNetworkOncePerUrl) {
    HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/a.png", HttpReply{.headers = {{"Content-Type", "image/png"}}, .body = pngBytes(6, 2)});
    server.route("GET", "/gone.png", HttpReply{.status = 404, .body = "gone"});
    server.route("GET", "/text.png", HttpReply{.body = "not an image"});
    evaluate("watch('a1', new Image()).src = " + quoted(server.url("/a.png")) + ";"
             "watch('a2', new Image()).src = " + quoted(server.url("/a.png")) + ";"
             "watch('gone', new Image()).src = " + quoted(server.url("/gone.png")) + ";"
             "watch('text', new Image()).src = " + quoted(server.url("/text.png")) + ";");
    EXPECT_EQ(js("events.length"), "0");
    eventsAfter(4);
    EXPECT_EQ(js("events.sort().join('|')"), "a1 load 6x2|a2 load 6x2|gone error 0|text error 0");
    size_t aRequests = 0;
    for (const auto& r : server.requests()) aRequests += r.path == "/a.png";
    EXPECT_EQ(aRequests, 1u) << "two images asking for one URL share its download";
}

// A new source keeps the picture the image had, with its size, until a load has an outcome (a
// failure leaves none); every setting loads and fires its event, and of settings whose loads end
// out of order the last one set stays. The empty source drops the picture at once and fails in a
// later frame, never inside the setter; a download begun before it loads nothing into the image and
// fires nothing on it (a second image asking for that download's URL shares it, so once the second
// has heard, the first has heard all it will of it).
TEST_F(ImageLoaderTest, ANewSourceReplacesThePictureOnceItHasLoaded) {
    HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/a.png", HttpReply{.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}},
                                            .body = pngBytes(6, 2)});
    server.route("GET", "/b.png", HttpReply{.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}},
                                            .body = pngBytes(3, 3)});
    server.route("GET", "/gone.png", HttpReply{.status = 404, .body = "gone"});
    evaluate("var i = watch('i', new Image()); i.src = " + quoted(server.url("/a.png")) + ";");
    EXPECT_EQ(eventsAfter(1), "i load 6x2");

    evaluate("events = []; i.src = " + quoted(server.url("/b.png")) + "; var kept = i.width + 'x' + i.height;"
             "i.src = " + quoted(server.url("/b.png")) + ";");
    EXPECT_EQ(js("kept"), "6x2");
    EXPECT_EQ(eventsAfter(2), "i load 3x3|i load 3x3") << "each setting loads, and fires its event";
    // Set again once it has loaded, it loads again, and keeps its picture meanwhile.
    evaluate("events = []; i.src = " + quoted(server.url("/b.png")) + "; kept = i.width + 'x' + i.height;");
    EXPECT_EQ(js("kept"), "3x3");
    EXPECT_EQ(eventsAfter(1), "i load 3x3");
    // A source set before the one that last loaded leaves nothing in the image when it loads
    // after it: the last one set stays.
    evaluate("events = []; i.src = " + quoted(server.url("/a.png")) + "; i.src = " + quoted(dataUrl(pngBytes(4, 4))) + ";");
    eventsAfter(1);
    evaluate("var framesAfter = frame + 10;");
    framesUntil([&] { return js("frame >= framesAfter") == "true"; });
    EXPECT_EQ(js("i.width + 'x' + i.height"), "4x4") << js("events.join('|')");

    evaluate("events = []; i.src = " + quoted(server.url("/gone.png")) + "; kept = i.width + 'x' + i.height;");
    EXPECT_EQ(js("kept"), "4x4");
    EXPECT_EQ(eventsAfter(1), "i error 0");

    evaluate("events = []; i.src = " + quoted(dataUrl(pngBytes(2, 2))) + ";");
    EXPECT_EQ(eventsAfter(1), "i load 2x2");
    evaluate("events = []; i.src = ''; var after = i.width + 'x' + i.height + ' ' + i.complete;");
    EXPECT_EQ(js("after"), "0x0 false");
    EXPECT_EQ(js("events.length"), "0") << "never inside the src setter";
    EXPECT_EQ(eventsAfter(1), "i error 0");

    evaluate("events = []; i.src = " + quoted(server.url("/b.png")) + ";"
             "var w = watch('w', new Image()); w.src = " + quoted(server.url("/b.png")) + ";"
             "i.src = " + quoted(dataUrl(pngBytes(1, 1))) + ";");
    eventsAfter(2);
    EXPECT_EQ(js("events.sort().join('|')"), "i load 1x1|w load 3x3");
    EXPECT_EQ(js("i.width + 'x' + i.height"), "1x1");
}

TEST_F(ImageLoaderTest, ALoadStartedByAnEventHearsBackInALaterFrame) {
    // The first image's handler starts the second load while the frame's completions are being
    // delivered, and then stays busy long enough for the worker to post the second completion
    // into that same delivery; its event must still wait for the next frame.
    const std::string url = dataUrl(pngBytes(1, 1));
    evaluate("var frames = []; var url = " + quoted(url) + ";"
             "var second = new Image(); second.onload = function () { frames.push(frame); };"
             "var first = new Image(); first.onload = function () {"
             "  frames.push(frame); second.src = url;"
             "  var until = Date.now() + 20; while (Date.now() < until) {}"
             "};");
    for (int round = 0; round < 3; ++round) {
        evaluate("frames = []; second.nativeImage.dispose(); first.nativeImage.dispose(); first.src = url;");
        framesUntil([&] { return std::stoi(js("frames.length")) >= 2; });
        ASSERT_EQ(js("frames.length"), "2");
        EXPECT_EQ(js("frames[1] > frames[0]"), "true") << js("frames.join(',')");
    }
}

TEST_F(ImageLoaderTest, AnImageTheScriptDroppedStillHearsItsEvent) {
    evaluate("var heard = 0;"
             "(function () { var i = new Image(); i.onload = function () { heard++; }; i.src = " +
             quoted(dataUrl(pngBytes(2, 2))) + "; })();");
    ctx->scriptEngine()->collectGarbage();
    framesUntil([&] { return js("heard") == "1"; });
    EXPECT_EQ(js("heard"), "1");
}

TEST_F(ImageLoaderTest, ToDataUrlEncodesPixelsAndRefusesShortOrBadSizes) {
    evaluate("var px = new Uint8Array([255, 0, 0, 255, 0, 0, 255, 128]);");
    const std::string url = js("velto_native.toDataUrl(px, 2, 1)");
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u) << url;
    const std::string png = base64DecodeToString(extractDataUrlPayload(url));
    int w = 0, h = 0;
    void* back = decodeImageMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::memcmp(back, std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}.data(), 8), 0);
    freeImagePixels(back);

    for (const char* call : {"velto_native.toDataUrl(px, 2, 2)", "velto_native.toDataUrl(px, -2, 1)",
                             "velto_native.toDataUrl(px, 100000, 100000)", "velto_native.toDataUrl(null, 1, 1)",
                             "velto_native.toDataUrl()"}) {
        EXPECT_EQ(js(call), "") << call;
    }
}

// saveToFile hands the picture to the platform's album, a few a touch of the player and a few
// a process without one: each touch allows UserGesture::kSavesPerGesture saves, taken before the
// process's kSavesWithoutGesture, which no new run gives back. Past both a save is refused, said
// in one line until a save is allowed again.
TEST_F(ImageLoaderTest, SaveToFilePutsTheImageInTheAlbumAFewATouchAndAFewWithout) {
    const std::string save = "velto_native.saveToFile('x', " + quoted(dataUrl(pngBytes(2, 2))) + ")";
    auto saved = [] { return port::ui::PhotoLibrary::savedImagePaths().size(); };
    auto refusals = [&] {
        size_t n = 0;
        for (const auto& line : log.lines()) n += line.text.find("saveToFile: refused") != std::string::npos;
        return n;
    };
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::Authorized);
    // A process whose saves without a touch are spent.
    UserGesture::resetForTesting(0);
    EXPECT_EQ(js(save), "undefined");
    EXPECT_EQ(js(save), "undefined");
    port::MainLoop::main().runOnce();
    EXPECT_EQ(saved(), 0u);
    EXPECT_EQ(refusals(), 1u);

    UserGesture::touched();
    for (int i = 0; i < UserGesture::kSavesPerGesture + 3; ++i) EXPECT_EQ(js(save), "undefined");
    port::MainLoop::main().runOnce();
    EXPECT_EQ(saved(), size_t(UserGesture::kSavesPerGesture));
    EXPECT_EQ(refusals(), 2u);

    // Bytes that are not an image take an allowance and save nothing.
    UserGesture::touched();
    EXPECT_EQ(js("velto_native.saveToFile('x', 'data:image/png;base64,AAAA')"), "undefined");
    port::MainLoop::main().runOnce();
    EXPECT_EQ(saved(), size_t(UserGesture::kSavesPerGesture));

    // A process as it starts: a page that saves in a loop with no touch (a headless run) leaves
    // the process's few; a touch's saves come first, and a new run gives none back.
    struct Case {
        const char* name;
        bool touchFirst;
        int loops;  // runs (reset between them), each saving 1,000 times
        int pictures;
    };
    for (const Case& c : {Case{"no touch", false, 1, UserGesture::kSavesWithoutGesture},
                          Case{"a touch first", true, 1, UserGesture::kSavesPerGesture + UserGesture::kSavesWithoutGesture},
                          Case{"three runs", false, 3, UserGesture::kSavesWithoutGesture}}) {
        SCOPED_TRACE(c.name);
        UserGesture::resetForTesting();
        const size_t before = saved(), refusedBefore = refusals();
        for (int run = 0; run < c.loops; ++run) {
            UserGesture::reset();
            if (c.touchFirst) UserGesture::touched();
            EXPECT_EQ(js("(function () { for (var i = 0; i < 1000; i++) " + save + "; })()"), "undefined");
            port::MainLoop::main().runOnce();
        }
        EXPECT_EQ(saved() - before, size_t(c.pictures));
        EXPECT_LE(saved() - before, 10u);
        EXPECT_EQ(refusals() - refusedBefore, size_t(c.loops));
    }
    UserGesture::resetForTesting();
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::NotDetermined);
}

}  // namespace
}  // namespace velto::test
