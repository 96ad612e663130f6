// The video decoder and player on clips of coloured segments made by ffmpeg: pictures and their
// times, the size limit checked before decoding, items reporting their status, and the player's
// frames, seeks and end on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "port/audio/audio_output.h"
#include "port/dispatch/notification_center.h"
#include "port/media/player.h"
#include "port/media/video_decoder.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/frame_driver.h"
#include "tests/support/file_io.h"
#include "tests/support/required_tool.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/video_clips.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace media = port::media;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// The colour at the middle of a frame (its bytes are B G R X).
uint32_t middle(const media::VideoFrame& f) {
    const size_t i = (size_t(f.height / 2) * size_t(f.width) + size_t(f.width / 2)) * 4;
    return uint32_t(f.pixels[i + 2]) << 16 | uint32_t(f.pixels[i + 1]) << 8 | f.pixels[i];
}

class VideoDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "clips are made at test time");
        std::string error;
        clip = dir / "rgb.mp4";
        ASSERT_TRUE(makeColourClip(clip, {{kRed, 0.4}, {kGreen, 0.4}, {kBlue, 0.4}}, 32, 24, 440, &error)) << error;
    }
    TempDir dir;
    std::string clip;
};

TEST_F(VideoDecoderTest, FramesComeInOrderWithTheirColoursAndTimes) {
    std::string error;
    auto decoder = media::VideoDecoder::open(clip, &error, 64);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->width(), 32);
    EXPECT_EQ(decoder->height(), 24);
    EXPECT_NEAR(decoder->duration(), 1.2, 0.05);
    media::VideoFrame frame;
    std::vector<std::pair<double, uint32_t>> seen;
    while (decoder->next(frame)) {
        ASSERT_EQ(frame.pixels.size(), 32u * 24u * 4u);
        seen.emplace_back(frame.time, middle(frame));
    }
    EXPECT_EQ(decoder->error(), "");
    ASSERT_EQ(seen.size(), 30u);  // 25 a second
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i].first, i * 0.04, 1e-6);
        const uint32_t want = seen[i].first < 0.4 - 1e-6 ? kRed : seen[i].first < 0.8 - 1e-6 ? kGreen : kBlue;
        EXPECT_LE(colourDistance(seen[i].second, want), 8) << "frame " << i << " " << std::hex << seen[i].second;
    }
    // Back to a later segment: the key frame before it comes first, then the frames up to it.
    ASSERT_TRUE(decoder->seek(0.9));
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_LE(frame.time, 0.9);
    while (frame.time < 0.88 && decoder->next(frame)) {}
    EXPECT_LE(colourDistance(middle(frame), kBlue), 8);
}

TEST_F(VideoDecoderTest, SizesBeyondTheLimitAndBrokenBytesAreRefusedBeforeDecoding) {
    std::string error;
    EXPECT_FALSE(media::VideoDecoder::open(clip, &error, 31));
    EXPECT_EQ(error, clip + ": its pictures are 32 x 24, larger than a video may be (31 pixels a side, 9437184 "
                            "pixels in all)");
    EXPECT_TRUE(media::VideoDecoder::open(clip, &error, 32));

    // The same bytes from memory decode alike.
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fromMemory = media::VideoDecoder::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                      &error, 64);
    ASSERT_TRUE(fromMemory) << error;
    media::VideoFrame frame;
    ASSERT_TRUE(fromMemory->next(frame));
    EXPECT_LE(colourDistance(middle(frame), kRed), 8);

    for (const std::string& broken : {std::string(), std::string("not a video at all"), bytes.substr(0, 200)}) {
        auto d = media::VideoDecoder::openMemory(reinterpret_cast<const uint8_t*>(broken.data()), broken.size(),
                                                 &error, 64);
        if (d) {
            // A header that parses still yields no picture.
            EXPECT_FALSE(d->next(frame));
        }
    }
    EXPECT_FALSE(media::VideoDecoder::open(dir / "missing.mp4", &error));
}

class VideoPlayerTest : public VideoDecoderTest {
protected:
    void SetUp() override {
        VideoDecoderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ended = port::NotificationCenter::defaultCenter().addObserver(
            media::kPlayerItemDidPlayToEndTimeNotification,
            [this](const port::Notification& n) { endings.push_back(media::PlayerItem::senderOf(n)); });
    }
    void TearDown() override {
        port::NotificationCenter::defaultCenter().removeObserver(ended);
        // Players played on the process's default output; the next test may choose another.
        port::AudioOutput::shared().close();
    }
    std::shared_ptr<media::PlayerItem> readyItem(const std::string& path) {
        auto item = media::PlayerItem::withPath(path);
        driver.pumpUntil([&] { return item->status() != media::PlayerItem::Status::Unknown; });
        return item;
    }
    uint32_t shown(media::Player& player) {
        auto frame = player.currentFrame();
        return frame ? middle(*frame) : 0xDEAD;
    }
    FrameDriver driver;
    port::NotificationCenter::Token ended = 0;
    std::vector<uint64_t> endings;
};

// What a video may not be, refused when it opens with the reason and without taking memory for
// it: pictures beyond 4096 a side or 4096 x 2304 in all (whatever the texture limit), formats
// that name further files (playlists, concat lists) and anything but a local file.
TEST_F(VideoPlayerTest, InputsAVideoMayNotBeAreRefusedWithTheReasonBeforeAllocating) {
    struct Case {
        std::string name;
        std::string path;
        std::string reason;  // the error from its start
    };
    const std::string huge = hugeClipPath();
    const std::vector<Case> cases = {
        {"8192 x 8192", huge,
         "cannot open " + huge +
             ": its pictures are 8192 x 8192, larger than a video may be (4096 pixels a side, 9437184 pixels in all)"},
        {"a playlist of a local clip", writePlaylist(dir.path(), clip),
         "cannot open " + dir.path() + "/list.m3u8: its format (hls) is not played"},
        {"a concat list", dir.write("list.ffconcat", "ffconcat version 1.0\nfile '" + clip + "'\n"),
         "cannot open " + dir.path() + "/list.ffconcat: its format (concat) is not played"},
        {"an http URL", "http://127.0.0.1:1/clip.mp4", "cannot open http://127.0.0.1:1/clip.mp4: not a local file"},
        {"a concat protocol", "concat:" + clip + "|" + clip, "cannot open concat:"},
        {"missing", dir.path() + "/missing.mp4", "cannot open " + dir.path() + "/missing.mp4: No such file"},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResidentPeak peak;
        EXPECT_FALSE(media::VideoDecoder::open(c.path, &error, 16384));
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        auto item = media::PlayerItem::withPath(c.path);
        driver.pumpUntil([&] { return item->status() != media::PlayerItem::Status::Unknown; });
        EXPECT_EQ(item->status(), media::PlayerItem::Status::Failed);
        EXPECT_EQ(item->error().rfind(c.reason, 0), 0u) << item->error();
        EXPECT_LT(peak.growthKb(), 64L * 1024) << "kB taken (from " << peak.startKb() << " kB)";
    }
    // The same bytes from memory.
    const std::string bytes = readFile(huge);
    EXPECT_FALSE(media::VideoDecoder::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                 &error, 16384));
    EXPECT_NE(error.find("8192 x 8192"), std::string::npos) << error;
}

TEST_F(VideoPlayerTest, FramesAreShownWhenDueAndTheEndIsPostedOnceWithTheItem) {
    auto item = readyItem(clip);
    ASSERT_EQ(item->status(), media::PlayerItem::Status::ReadyToPlay) << item->error();
    EXPECT_NEAR(item->duration(), 1.2, 0.05);
    media::Player player(item);
    // Before playing, the first picture (the decoding thread may need a moment on a busy
    // machine: real time passes, the clock stands).
    driver.pumpUntil([&] { return colourDistance(shown(player), kRed) <= 8; });
    EXPECT_LE(colourDistance(shown(player), kRed), 8);
    player.play();
    const auto start = driver.now();
    struct Step { std::chrono::milliseconds at; uint32_t colour; };
    for (Step s : {Step{100ms, kRed}, Step{500ms, kGreen}, Step{700ms, kGreen}, Step{900ms, kBlue}}) {
        driver.advanceTo(start + s.at);
        EXPECT_NEAR(player.currentTime(), s.at.count() / 1000.0, 1e-3);
        driver.pumpUntil([&] { return colourDistance(shown(player), s.colour) <= 8; });
        EXPECT_LE(colourDistance(shown(player), s.colour), 8) << s.at.count() << " ms";
    }
    // Paused, time stands still.
    player.pause();
    driver.advance(2s);
    EXPECT_NEAR(player.currentTime(), 0.9, 1e-3);
    EXPECT_TRUE(endings.empty());
    // A seek back shows the earlier segment; played on, the end is posted once.
    player.seekTo(450, 1000);
    driver.pumpUntil([&] { return colourDistance(shown(player), kGreen) <= 8; });
    EXPECT_LE(colourDistance(shown(player), kGreen), 8);
    player.play();
    driver.advance(749ms);
    EXPECT_TRUE(endings.empty());
    driver.advance(2ms);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], item->serial());
    EXPECT_EQ(player.rate(), 0.0f);
    EXPECT_NEAR(player.currentTime(), item->duration(), 1e-6);
    EXPECT_LE(colourDistance(shown(player), kBlue), 8);
    driver.advance(2s);
    EXPECT_EQ(endings.size(), 1u);
}

TEST_F(VideoPlayerTest, AReplacedItemPlaysFromItsStartAndBrokenFilesFail) {
    auto first = readyItem(clip);
    std::string error;
    const std::string other = dir / "blue.mp4";
    ASSERT_TRUE(makeColourClip(other, {{kBlue, 0.3}}, 16, 16, 0, &error)) << error;
    media::Player player(first);
    player.play();
    driver.advance(500ms);
    auto second = readyItem(other);
    player.replaceCurrentItem(second);
    EXPECT_NEAR(player.currentTime(), 0, 1e-6);
    // The new item's first picture comes from its decoding thread (real time passes, the clock
    // stands).
    driver.pumpUntil([&] { return colourDistance(shown(player), kBlue) <= 8; });
    EXPECT_NEAR(player.currentTime(), 0, 1e-6);
    EXPECT_LE(colourDistance(shown(player), kBlue), 8);
    ASSERT_GT(second->duration(), 0.25);
    driver.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(second->duration())) + 1ms);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], second->serial());

    const std::string corrupt = dir / "corrupt.mp4";
    ASSERT_TRUE(makeCorruptClip(corrupt, &error)) << error;
    for (const std::string& path : {corrupt, dir / "missing.mp4", dir.path()}) {
        auto item = readyItem(path);
        EXPECT_EQ(item->status(), media::PlayerItem::Status::Failed) << path;
        EXPECT_EQ(item->duration(), 0);
    }
}

TEST_F(VideoPlayerTest, TheSoundTrackPlaysWithThePictureAtTheMediaVolume) {
    LoopbackAudio audio(driver);
    ASSERT_TRUE(audio.ok());
    auto item = readyItem(clip);
    ASSERT_TRUE(item->sound());
    EXPECT_EQ(item->sound()->channels, 1);
    {
        media::Player player(item);
        audio.advance(100ms);
        const double start = audio.renderedSeconds();
        player.play();
        audio.advance(500ms);
        player.pause();
        audio.advance(300ms);
        port::setMediaVolume(0.5f);
        player.play();
        audio.advance(300ms);
        const PcmView pcm = audio.pcm();
        const double before = toneLevelAt(pcm, 440, start - 0.05);
        const double full = toneLevelAt(pcm, 440, start + 0.3);
        const double paused = toneLevelAt(pcm, 440, start + 0.65);
        const double half = toneLevelAt(pcm, 440, start + 0.95);
        EXPECT_LT(before, 0.005);
        EXPECT_GT(full, 0.05);
        EXPECT_LT(paused, 0.005);
        EXPECT_NEAR(half / full, 0.5, 0.08);
        // A seek moves the sound with the picture: the track goes on to its end, then silence.
        player.seekTo(1100, 1000);
        audio.advance(200ms);
        const PcmView after = audio.pcm();
        EXPECT_GT(toneLevelAt(after, 440, audio.renderedSeconds() - 0.15, 0.04), 0.02);
        EXPECT_LT(toneLevelAt(after, 440, audio.renderedSeconds() - 0.03, 0.04), 0.005);
    }
    port::setMediaVolume(1.0f);
}

}  // namespace
}  // namespace velto::test
