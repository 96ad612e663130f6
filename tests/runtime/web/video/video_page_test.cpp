// Video through a page's video element in the running player: the element downloads its clip
// (coloured segments with a tone, made by ffmpeg) and hands it to its NativeVideo; play presents
// the player full screen, and the presented frames show each segment's colour at its time on the
// virtual clock over the game's grey. Seeks, the end, dismissal, replays, a second load, broken
// and missing files, the listener rules, duration and the media volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "port/media/player_view_controller.h"
#include "tests/support/player_fixture.h"
#include "tests/support/required_tool.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/video_clips.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace media = port::media;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kGrey = 0x404040;

class VideoPageTest : public PlatformTest {
protected:
    // 64 x 48 points at scale 1: the clips' own size, so a frame fills the screen.
    VideoPageTest() : PlatformTest(64, 48, 1) {}

    void SetUp() override {
        PlatformTest::SetUp();
        VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "clips are made at test time");
        std::string error;
        ASSERT_TRUE(makeColourClip(writePage() + "/clip.mp4", {{kRed, 1}, {kGreen, 1}, {kBlue, 1}}, 64, 48, 440,
                                   &error))
            << error;
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        services = table;
        startPlayer(R"(<html><body><script>
var log = [];
var canvas = document.createElement('canvas');
document.body.appendChild(canvas);
var gl = canvas.getContext('webgl');
function frame() {
  gl.clearColor(0x40 / 255, 0x40 / 255, 0x40 / 255, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
function watch(video, name) {
  ['canplay', 'ended', 'error', 'waiting'].forEach(function (type) {
    video.addEventListener(type, function () { log.push(name + ':' + type); });
  });
  return video;
}
var video = watch(document.createElement('video'), 'v');
</script></body></html>)");
        tick(4);
    }

    void TearDown() override {
        PlatformTest::TearDown();
        port::setMediaVolume(1.0f);
        port::AudioOutput::shared().close();
    }

    std::string takeLog() { return js("log.splice(0).join(' ')"); }
    // Ticks until the page's log is not empty (real decoding threads answer).
    std::string waitForLog() {
        driver.pumpUntil([&] {
            tick();
            return js("log.length") != "0";
        });
        return takeLog();
    }
    // The colour at the middle of the last presented frame.
    uint32_t shown() const {
        const port::Frame& f = sink->last;
        if (f.rgba.empty()) return 0xDEAD;
        const uint8_t* p = &f.rgba[(size_t(f.height / 2) * f.width + size_t(f.width / 2)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Moves to `at` after `start` and presents a frame there.
    uint32_t shownAt(port::Clock::TimePoint start, std::chrono::milliseconds at) {
        driver.advanceTo(start + at);
        tick();
        return shown();
    }
    bool presented() const { return controller->presentedViewController() != nullptr; }
    // The player the element's video waits with at the back of the root view.
    media::Player* mediaPlayer() const {
        for (const auto& view : player->rootView()->subviews())
            if (auto* c = dynamic_cast<media::PlayerViewController*>(view->viewController())) return c->player().get();
        if (auto* c = dynamic_cast<media::PlayerViewController*>(controller->presentedViewController()))
            return c->player().get();
        return nullptr;
    }
    // Statements run in the page (its globals assigned without var); what they return.
    std::string run(const std::string& statements) {
        const std::string out = js("(function () { " + statements + " })()");
        EXPECT_EQ(out.find("<exception"), std::string::npos) << out;
        return out;
    }
    void load(const std::string& url) { run("video.src = '" + url + "'; video.load()"); }
};

#define EXPECT_COLOUR(actual, expected) \
    EXPECT_LE(colourDistance(actual, expected), 10) << std::hex << (actual) << " for " << (expected)

TEST_F(VideoPageTest, PlayPresentsTheClipFullScreenWithEachSegmentAtItsTime) {
    EXPECT_EQ(js("video.duration"), "0");
    load("http://localhost/clip.mp4");
    // Not ready yet: play does nothing.
    js("video.play()");
    EXPECT_FALSE(presented());
    EXPECT_EQ(waitForLog(), "v:canplay");
    EXPECT_EQ(js("video.duration"), "3");
    EXPECT_EQ(js("video.style.position + ' ' + video.style.zIndex"), "absolute -88888");
    tick();
    EXPECT_COLOUR(shown(), kGrey);

    js("video.play()");
    ASSERT_TRUE(presented());
    const auto start = driver.now();
    EXPECT_COLOUR(shownAt(start, 500ms), kRed);
    EXPECT_COLOUR(shownAt(start, 1500ms), kGreen);
    EXPECT_COLOUR(shownAt(start, 2500ms), kBlue);
    EXPECT_NEAR(std::stod(js("video.currentTime")), 2.5, 0.02);
    EXPECT_EQ(takeLog(), "");
    driver.advanceTo(start + 3010ms);
    tick();
    EXPECT_EQ(takeLog(), "v:ended");
    EXPECT_EQ(js("video.currentTime"), "3");
    // The last frame stays until the user closes the player; closing after the end says nothing.
    EXPECT_COLOUR(shown(), kBlue);
    controller->dismissViewController(false);
    EXPECT_FALSE(presented());
    tick(3);
    EXPECT_EQ(takeLog(), "");
    EXPECT_COLOUR(shown(), kGrey);

    // Played again after the end, it starts at 0.
    js("video.play()");
    ASSERT_TRUE(presented());
    const auto again = driver.now();
    EXPECT_COLOUR(shownAt(again, 400ms), kRed);
    EXPECT_NEAR(std::stod(js("video.currentTime")), 0.4, 0.02);
}

TEST_F(VideoPageTest, SeeksByCurrentTimeAndADismissalBeforeTheEndEndsItOnce) {
    load("http://localhost/clip.mp4");
    ASSERT_EQ(waitForLog(), "v:canplay");
    js("video.play()");
    const auto start = driver.now();
    EXPECT_COLOUR(shownAt(start, 200ms), kRed);
    js("video.currentTime = 2.25");
    EXPECT_NEAR(std::stod(js("video.currentTime")), 2.25, 1e-6);
    EXPECT_COLOUR(shownAt(start, 300ms), kBlue);
    js("video.currentTime = 1.5");
    EXPECT_COLOUR(shownAt(start, 400ms), kGreen);
    // Not a number: to the start.
    js("video.currentTime = 'soon'");
    EXPECT_EQ(js("video.currentTime"), "0");
    EXPECT_COLOUR(shownAt(start, 500ms), kRed);
    // Paused, the picture holds.
    js("video.pause()");
    EXPECT_COLOUR(shownAt(start, 1800ms), kRed);
    js("video.play()");

    // The user closes the player before the end: "ended", once.
    controller->dismissViewController(false);
    EXPECT_EQ(takeLog(), "v:ended");
    EXPECT_FALSE(presented());
    controller->dismissViewController(false);
    tick(2);
    EXPECT_EQ(takeLog(), "");
    // Played again, it starts over.
    js("video.play()");
    ASSERT_TRUE(presented());
    EXPECT_NEAR(std::stod(js("video.currentTime")), 0, 1e-6);
    const auto again = driver.now();
    EXPECT_COLOUR(shownAt(again, 300ms), kRed);
    driver.advanceTo(again + 3100ms);
    tick();
    EXPECT_EQ(takeLog(), "v:ended");
    // Times far outside the clip land on its ends.
    for (const char* far : {"1e40", "Infinity", "3e9"}) {
        js(std::string("video.currentTime = ") + far);
        EXPECT_EQ(js("video.currentTime"), "3") << far;
    }
    js("video.currentTime = -Infinity");
    EXPECT_EQ(js("video.currentTime"), "0");
}

TEST_F(VideoPageTest, ASecondLoadReplacesTheItemAndTheFirstOnesNewsIsIgnored) {
    std::string error;
    ASSERT_TRUE(makeColourClip(home + "/page/yellow.mp4", {{kYellow, 1}}, 64, 48, 440, &error)) << error;
    load("http://localhost/clip.mp4");
    ASSERT_EQ(waitForLog(), "v:canplay");
    media::Player* mp = mediaPlayer();
    ASSERT_NE(mp, nullptr);
    const uint64_t first = mp->currentItem()->serial();

    load("http://localhost/yellow.mp4");
    EXPECT_EQ(waitForLog(), "v:canplay");
    ASSERT_EQ(mediaPlayer(), mp);
    const uint64_t second = mp->currentItem()->serial();
    EXPECT_NE(first, second);
    EXPECT_EQ(js("video.duration"), "1");

    // A late end of the first item fires nothing; the current item's does.
    auto post = [](const char* name, uint64_t sender) {
        port::Dictionary info;
        info["object"] = port::Value(sender);
        port::NotificationCenter::defaultCenter().post(name, port::Value(std::move(info)));
    };
    post(media::kPlayerItemDidPlayToEndTimeNotification, first);
    post(media::kPlayerItemFailedToPlayToEndTimeNotification, first);
    EXPECT_EQ(takeLog(), "");

    js("video.play()");
    const auto start = driver.now();
    EXPECT_COLOUR(shownAt(start, 500ms), kYellow);
    driver.advanceTo(start + 1010ms);
    tick();
    EXPECT_EQ(takeLog(), "v:ended");
    post(media::kPlayerItemFailedToPlayToEndTimeNotification, second);
    EXPECT_EQ(takeLog(), "v:error");
}

// The native video plays only the page's own files: a clip elsewhere on the machine, named by
// path, fails at load with "error" and is never opened.
TEST_F(VideoPageTest, AClipThatIsNotThePagesIsNotPlayed) {
    TempDir outside("video-outside");
    const std::string clip = outside.file("clip.mp4");
    std::filesystem::copy_file(home + "/page/clip.mp4", clip);
    run("nv = new velto_native.NativeVideo(); nv.addEventListener('error', function () { log.push('n:error'); });"
        "nv.addEventListener('canplay', function () { log.push('n:canplay'); });"
        "nv.src = '" + clip + "'; nv.load()");
    EXPECT_EQ(takeLog(), "n:error");
    EXPECT_EQ(mediaPlayer(), nullptr);
    bool said = false;
    for (const ConsoleLine& line : log.lines())
        said = said || line.text == "NativeVideo.load: " + clip + " is not one of the game's files; refused";
    EXPECT_TRUE(said);
}

TEST_F(VideoPageTest, BrokenAndMissingFilesGiveErrorAndListenerRulesHold) {
    std::string error;
    ASSERT_TRUE(makeCorruptClip(home + "/page/corrupt.mp4", &error)) << error;
    load("http://localhost/corrupt.mp4");
    EXPECT_EQ(waitForLog(), "v:error");
    js("video.play()");
    EXPECT_FALSE(presented());

    // A download that fails runs the element's "error" listeners (and its handler).
    run("other = watch(document.createElement('video'), 'o'); other.onerror = function () { log.push('o:onerror'); }");
    run("other.src = 'http://localhost/nothing-here.mp4'; other.load()");
    EXPECT_EQ(waitForLog(), "o:onerror o:error");
    bool logged = false;
    for (const ConsoleLine& line : log.lines())
        logged = logged || line.text.find("Downloading http://localhost/nothing-here.mp4 FAILED. errorCode: ") == 0;
    EXPECT_TRUE(logged);

    // Unknown types and non-functions change nothing; a listener added twice is called once.
    run("third = document.createElement('video'); heard = 0;"
       "once = function () { heard++; };"
       "third.addEventListener('canplay', once); third.addEventListener('canplay', once);"
       "third.addEventListener('loaded', once); third.addEventListener('canplay', 7);"
       "third.src = 'http://localhost/clip.mp4'; third.load()");
    driver.pumpUntil([&] {
        tick();
        return js("heard") != "0";
    });
    tick(3);
    EXPECT_EQ(js("heard"), "1");
    // Removed, it hears nothing of the next canplay, which a listener added after it does hear.
    run("third.removeEventListener('canplay', once); came = 0;"
        "third.addEventListener('canplay', function () { came++; });"
        "third.src = 'http://localhost/clip.mp4'; third.load()");
    ASSERT_TRUE(driver.pumpUntil([&] {
        tick();
        return js("came") != "0";
    }));
    tick(3);
    EXPECT_EQ(js("came"), "1");
    EXPECT_EQ(js("heard"), "1");

    // The element's other members.
    EXPECT_EQ(js("third.canPlayType('video/mp4')"), "false");
    EXPECT_EQ(run("third.width = 320; third.height = 200.7; return third.videoWidth + 'x' + third.videoHeight"), "320x200");
    EXPECT_EQ(run("third.setAttribute('width', 10); return third.width"), "10");
    EXPECT_EQ(run("third.removeAttribute('width'); return third.width"), "0");
    EXPECT_EQ(run("var copy = third.cloneNode(); return (copy !== third) + ' ' + (copy instanceof HTMLVideoElement) + ' ' + copy.width + ' ' + copy.src"),
              "true true 0 undefined");
    EXPECT_EQ(js("third.controls + ' ' + third.loop"), "false false");
}

// Clips a video may not be (pictures of 8192 x 8192, a playlist naming a local clip): the
// element hears "error", the log has one ERROR line with the reason, and no memory is taken
// for them.
TEST_F(VideoPageTest, ClipsAVideoMayNotBeGiveErrorWithTheReasonInTheLog) {
    std::filesystem::copy_file(hugeClipPath(), home + "/page/huge.mp4");
    writePlaylist(home + "/page", home + "/page/clip.mp4");
    struct Case {
        const char* url;
        const char* reason;
    };
    for (const Case& c : {Case{"http://localhost/huge.mp4", "its pictures are 8192 x 8192, larger than a video may be"},
                          Case{"http://localhost/list.m3u8", "its format (hls) is not played"}}) {
        SCOPED_TRACE(c.url);
        log.clear();
        const ResidentPeak peak;
        load(c.url);
        EXPECT_EQ(waitForLog(), "v:error");
        tick(3);
        EXPECT_EQ(takeLog(), "");
        EXPECT_LT(peak.growthKb(), 64L * 1024) << "kB taken (from " << peak.startKb() << " kB)";
        const std::vector<std::string> errors = log.texts("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Video:Item FAILED: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        js("video.play()");
        EXPECT_FALSE(presented());
    }
}

TEST_F(VideoPageTest, VolumeIsTheMediaVolume) {
    EXPECT_EQ(js("video.volume"), "1");
    js("video.volume = 0.25");
    EXPECT_EQ(js("video.volume"), "0.25");
    EXPECT_EQ(port::mediaVolume(), 0.25f);
    port::setMediaVolume(0.5f);
    EXPECT_EQ(js("video.volume"), "0.5");
    js("video.volume = 0.25");
    EXPECT_EQ(js("document.createElement('video').volume"), "0.25");
    js("video.volume = 'loud'");
    EXPECT_EQ(js("video.volume"), "0");
    js("video.volume = 7");
    EXPECT_EQ(js("video.volume"), "1");
}

}  // namespace
}  // namespace velto::test
