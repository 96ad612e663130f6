// Sound elements as a page's scripts use them, in the running player with the product's audio
// engine on the loopback device: the callback sequences of NativeAudio reach the page's Audio as
// events, each dispatched in a later frame than the call or engine update that caused it; what
// plays is found by frequency in the rendered samples. Sound files are made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/web/audio/native_audio.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/player_fixture.h"
#include "tests/support/required_tool.h"
#include "tests/support/resident_peak.h"
#include "tests/support/tone_finder.h"

namespace velto::test {
namespace {

// Records every event of an element under its name; time updates only when asked, since a
// listener for them is what turns them on. Frames are counted by animation frames; an event
// dispatched in the frame of the test's last call is marked.
constexpr const char* kWatcher = R"((function () {
  globalThis.seen = [];
  globalThis.frame = 0;
  globalThis.callFrame = -1;
  (function count() { frame++; requestAnimationFrame(count); })();
  globalThis.watch = function (element, name, withTime) {
    ['canplaythrough', 'play', 'pause', 'stop', 'ended', 'error', 'waiting', 'seeking', 'seeked']
      .concat(withTime ? ['timeupdate'] : []).forEach(function (type) {
        element.addEventListener(type, function () {
          seen.push(name + ':' + type + (frame === callFrame ? '(same frame)' : ''));
        });
      });
    return element;
  };
  return typeof Audio;
})())";

class NativeAudioPageTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        if (!haveFfmpeg()) return;
        loopback.emplace(driver);
        ASSERT_TRUE(loopback->ok());
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.builtinScripts = product.builtinScripts;
        table.mediaSystem = product.mediaSystem;
        services = table;
        startPlayer("<html><body></body></html>");
        frames(4);
        ASSERT_EQ(js(kWatcher), "function");
        frames(2);
        ASSERT_EQ(js("frame > 1"), "true");
    }
    void TearDown() override {
        PlatformTest::TearDown();
        loopback.reset();
    }

    // A sound file in the page's folder (so "name" is its URL relative to the page).
    void place(const std::string& made, const std::string& name) {
        ASSERT_FALSE(made.empty());
        std::filesystem::copy_file(made, home + "/page/" + name, std::filesystem::copy_options::overwrite_existing);
    }
    void tone(const std::string& name, double frequency, double seconds, int rate = 44100) {
        ToneSpec spec;
        spec.frequencies = {frequency};
        spec.seconds = seconds;
        spec.sampleRate = rate;
        place(makeTone(files, name, spec), name);
    }

    void frames(int n) { loopback ? loopback->step(n) : tick(n); }
    // Runs statements in the page; the events they cause are not dispatched yet.
    void run(const std::string& body) {
        EXPECT_EQ(js("(function () { callFrame = frame;" + body + "\n; return seen.length; })()"), "0") << body;
    }
    // Frames until the page has recorded count events (at most limit frames); the events since
    // the last call, joined by spaces.
    std::string events(size_t count, int limit = 240) {
        for (int i = 0; i < limit && js("seen.length") != std::to_string(count); ++i) frames(1);
        return js("seen.splice(0).join(' ')");
    }
    // Frames for a while; the events they brought.
    std::string eventsAfter(int n) {
        frames(n);
        return js("seen.splice(0).join(' ')");
    }
    // The level of a tone in the last tenth of a second rendered.
    double levelNow(double frequency) {
        const PcmView pcm = loopback->pcm();
        return toneLevelAt(pcm, frequency, loopback->renderedSeconds() - 0.06, 0.1);
    }

    TempDir files{"native-audio-files"};
    std::optional<LoopbackAudio> loopback;
};

#define REQUIRE_FFMPEG() VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "the sound files are made at test time")

// One step of a case: statements run in the page, then the events they lead to (in order,
// across as many frames as they take).
struct Step {
    const char* body;
    const char* events;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    // A page expression and its value after the last step.
    const char* check;
    const char* expected;
    // Whether whole.wav's tone (550 Hz) sounds then.
    bool sounding = false;
};

TEST_F(NativeAudioPageTest, CallbackSequencesReachThePageAsDeferredEvents) {
    REQUIRE_FFMPEG();
    tone("short.wav", 440, 0.25);
    tone("whole.wav", 550, 3.0);
    place(makeCorrupt(files, "corrupt", AudioFormat::Ogg), "corrupt.ogg");
    const std::vector<SequenceCase> cases = {
        {"play while loading waits, and starts at canplay without a play event",
         {{"x = watch(new Audio('whole.wav'), 'x'); x.play()", "x:waiting x:canplaythrough"}},
         "x.paused", "false", true},
        {"autoplay starts with a play event",
         {{"x = watch(new Audio(), 'x'); x.autoplay = true; x.src = 'whole.wav'", "x:canplaythrough x:play"}},
         "x.paused + ' ' + x.autoplay", "false true", true},
        {"stop on a playing element: stop, seeking, seeked, canplay; a paused one stops silently",
         {{"x = watch(new Audio('whole.wav'), 'x')", "x:canplaythrough"},
          {"x.play()", "x:play"},
          {"x._native.stop()", "x:stop x:seeking x:seeked x:canplaythrough"},
          {"x.play()", "x:play"},
          {"x.pause()", "x:pause"},
          {"x._native.stop()", ""}},
         "x.paused", "true"},
        {"a stopped autoplay element stays stopped",
         {{"x = watch(new Audio(), 'x'); x.autoplay = true; x.src = 'whole.wav'", "x:canplaythrough x:play"},
          {"x._native.stop()", "x:stop x:seeking x:seeked x:canplaythrough"}},
         "x.paused", "true"},
        {"seek while playing a whole file",
         {{"x = watch(new Audio('whole.wav'), 'x')", "x:canplaythrough"},
          {"x.play()", "x:play"},
          {"x.currentTime = 2", "x:seeking x:waiting x:seeked x:canplaythrough"}},
         "x.currentTime >= 2 && x.currentTime < 2.5", "true", true},
        {"seek while paused: no waiting, no canplay",
         {{"x = watch(new Audio('whole.wav'), 'x')", "x:canplaythrough"},
          {"x.currentTime = 1", "x:seeking x:seeked"}},
         "x.paused", "true"},
        {"a loop element ends and starts again without a play event",
         {{"x = watch(new Audio('short.wav'), 'x'); x.loop = true", "x:canplaythrough"},
          {"x.play()", "x:play"},
          {"", "x:ended x:ended"}},
         "x.paused + ' ' + x.loop", "false true"},
        {"an element without loop ends once",
         {{"x = watch(new Audio('short.wav'), 'x')", "x:canplaythrough"},
          {"x.play()", "x:play"},
          {"", "x:ended"}},
         "x.paused", "true"},
        {"pause and play again",
         {{"x = watch(new Audio('whole.wav'), 'x'); x.play()", "x:waiting x:canplaythrough"},
          {"x.pause()", "x:pause"},
          {"x.play()", "x:play"}},
         "x.paused", "false", true},
        {"a corrupt file gives error, and play after it does nothing",
         {{"x = watch(new Audio('corrupt.ogg'), 'x')", "x:error"},
          {"x.play()", ""}},
         "x.paused + ' ' + x.duration", "true 0"},
        {"a failed download gives error, and play after it does nothing",
         {{"x = watch(new Audio('missing.wav'), 'x')", "x:error"},
          {"x.play()", ""}},
         "x.paused", "true"},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.body);
            const std::string expected = step.events;
            const size_t count = expected.empty() ? 0 : size_t(std::count(expected.begin(), expected.end(), ' ') + 1);
            if (*step.body) run(step.body);
            // Nothing more than expected arrives in the frames after.
            std::string got = events(count);
            got += (got.empty() ? "" : " ") + eventsAfter(count == 0 ? 30 : 3);
            if (!got.empty() && got.back() == ' ') got.pop_back();
            EXPECT_EQ(got, expected);
        }
        EXPECT_EQ(js(c.check), c.expected);
        frames(6);
        if (c.sounding)
            EXPECT_GT(levelNow(550), 0.1);
        else
            EXPECT_LT(levelNow(550), 0.01);
        // The element's player goes, and with it its sound and its events.
        js("x._native.destroy(), x = null");
        EXPECT_EQ(eventsAfter(30), "");
    }
}

TEST_F(NativeAudioPageTest, PropertiesBeforeAndAfterTheFileIsDecoded) {
    REQUIRE_FFMPEG();
    tone("whole.wav", 550, 3.0);
    EXPECT_EQ(js("(a = new Audio(), [a.buffered, a.paused, a.volume, a.duration, a.currentTime, a.loop, a.autoplay,"
                 " a.src === ''].join(' '))"),
              "0 true 1 0 0 false false true");
    // A position set before there is a player: no event, and the first play starts there.
    run("a = watch(a, 'a'); a.currentTime = 2; a.src = 'whole.wav'");
    EXPECT_EQ(events(1), "a:canplaythrough");
    EXPECT_EQ(js("[Math.round(a.duration * 10) / 10, a.buffered, a.paused].join(' ')"), "3 0 true");
    run("a.play()");
    EXPECT_EQ(events(1), "a:play");
    EXPECT_EQ(js("a.currentTime >= 2"), "true");
    // NaN counts as 0 for the volume and the position.
    run("a.volume = NaN; a.currentTime = NaN");
    EXPECT_EQ(events(4), "a:seeking a:waiting a:seeked a:canplaythrough");
    EXPECT_EQ(js("a.volume + ' ' + (a.currentTime < 0.5)"), "0 true");
    // The class's functions on an object that is not one do nothing.
    EXPECT_EQ(js("(n = new velto_native.NativeAudio(), [n.play.call({}), n.load.call({}, 'whole.wav'),"
                 " n.stop.call(null), typeof n.onSetTimeCallback].join(' '))"),
              "   function");
}

TEST_F(NativeAudioPageTest, TheFailedDownloadIsLogged) {
    REQUIRE_FFMPEG();
    run("x = watch(new Audio('nothing-here.wav'), 'x')");
    EXPECT_EQ(events(1), "x:error");
    bool logged = false;
    for (const ConsoleLine& line : log.lines())
        logged = logged || line.text.find("Downloading nothing-here.wav FAILED. errorCode: ") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A file of 1.2 MB whose header states 2,147,483,647 Hz: every block a player makes is sized
// by the rate, so it is refused before any is made. The element gets "error", the log one ERROR
// line with the decoder's reason, and the process takes no memory for it.
TEST_F(NativeAudioPageTest, ASampleRateBeyondAnySoundIsRefusedBeforeAllocating) {
    REQUIRE_FFMPEG();
    const uint32_t rate = 2147483647, bytes = 1200000;
    std::string wav = "RIFF";
    auto put = [&wav](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(char((v >> (8 * i)) & 0xff));
    };
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(bytes, 4);
    wav.append(bytes, '\0');
    place(files.write("hostile.wav", wav), "hostile.wav");
    log.clear();
    const ResidentPeak peak;
    run("x = watch(new Audio('hostile.wav'), 'x'); x.play()");
    EXPECT_EQ(events(2), "x:waiting x:error");
    EXPECT_EQ(eventsAfter(10), "");
    EXPECT_LT(peak.growthKb(), 64L * 1024) << "kB taken while loading it (from " << peak.startKb() << " kB)";
    std::vector<std::string> errors;
    for (const std::string& line : log.texts("ERROR"))
        if (line.find("Audio:") == 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Audio:AC Open FAILED, Error = -1 (", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("hostile.wav: its sample rate, 2147483647 Hz, is above the 384000 Hz a sound may have)"),
              std::string::npos)
        << errors[0];
}

TEST_F(NativeAudioPageTest, TimeUpdatesComeOnlyForStreamedSoundsWhilePlayingAndListenedTo) {
    REQUIRE_FFMPEG();
    // 6 s of 48 kHz stereo is over a megabyte of samples: streamed.
    tone("long.wav", 330, 6.0, 48000);
    tone("whole.wav", 550, 1.5);
    run("s = watch(new Audio('long.wav'), 's', true); w = watch(new Audio('whole.wav'), 'w', true);"
        "q = watch(new Audio('long.wav'), 'q')");
    // Both elements of long.wav share its one decode, so their canplay may come before w's.
    EXPECT_EQ(events(3), "s:canplaythrough q:canplaythrough w:canplaythrough");
    run("s.play(); w.play(); q.play()");
    const std::string played = eventsAfter(60);
    EXPECT_EQ(played.substr(0, 20), "s:play w:play q:play");
    EXPECT_NE(played.find("s:timeupdate"), std::string::npos) << played;
    EXPECT_EQ(played.find("w:timeupdate"), std::string::npos) << played;
    EXPECT_EQ(played.find("q:timeupdate"), std::string::npos) << played;
    // Not while paused.
    run("s.pause()");
    EXPECT_EQ(eventsAfter(30), "s:pause");
}

TEST_F(NativeAudioPageTest, AVolumeSetBeforeTheFirstLoadAppliesAtPlay) {
    REQUIRE_FFMPEG();
    tone("a.wav", 660, 3.0);
    tone("b.wav", 880, 3.0);
    EXPECT_EQ(js("(v = watch(new Audio(), 'v'), v.volume = 0.25, v.volume)"), "1");
    run("v.src = 'a.wav'; r = watch(new Audio('b.wav'), 'r')");
    EXPECT_EQ(events(2), "v:canplaythrough r:canplaythrough");
    EXPECT_EQ(js("v.volume"), "1");
    run("v.play(); r.play()");
    EXPECT_EQ(events(2), "v:play r:play");
    EXPECT_EQ(js("v.volume"), "0.25");
    frames(20);
    const double quiet = levelNow(660), full = levelNow(880);
    ASSERT_GT(full, 0.05);
    EXPECT_NEAR(quiet / full, 0.25, 0.05);
    // Set while it has a player, the volume applies at once.
    run("r.volume = 0.5");
    frames(20);
    EXPECT_NEAR(levelNow(880) / full, 0.5, 0.08);
}

TEST_F(NativeAudioPageTest, ANewSourcePlaysTheNewSound) {
    REQUIRE_FFMPEG();
    tone("a.wav", 660, 3.0);
    tone("b.wav", 880, 3.0);
    run("n = watch(new Audio('a.wav'), 'n'); n.play()");
    EXPECT_EQ(events(2), "n:waiting n:canplaythrough");
    frames(20);
    EXPECT_GT(levelNow(660), 0.05);
    EXPECT_LT(levelNow(880), 0.01);
    run("n.src = 'b.wav'; n.play()");
    events(2);
    frames(20);
    EXPECT_LT(levelNow(660), 0.01);
    EXPECT_GT(levelNow(880), 0.05);
    EXPECT_EQ(js("n.src + ' ' + n.paused"), "b.wav false");
    // A clone of a downloaded element loads the same copy without downloading again.
    run("c = watch(n.cloneNode(), 'c')");
    EXPECT_EQ(events(1), "c:canplaythrough");
    EXPECT_EQ(js("c.src + ' ' + (c._localPath === n._localPath)"), "b.wav true");
}

#undef REQUIRE_FFMPEG

}  // namespace
}  // namespace velto::test
