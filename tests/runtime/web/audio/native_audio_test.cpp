// The NativeAudio native without a page: in runtime mode 2 an entry of the opened game package is
// played from its copy on disk; an element outlives the engine that made its player.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "runtime/core/files/file_utils.h"
#include "runtime/web/audio/media_system.h"
#include "runtime/web/audio/native_audio.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/resource_cache.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

class NativeAudioTest : public testing::Test {
protected:
    void SetUp() override {
        // The sounds the tests make are the game's own files.
        FileUtils::setWorkDirectory(dir.path());
        if (!haveFfmpeg()) return;
        loopback = std::make_unique<LoopbackAudio>(driver);
        ASSERT_TRUE(loopback->ok());
    }
    void TearDown() override {
        if (audio) audio->dropRef();
        if (media) media->reset();
        setNativeAudioCacheFinder({});
        loopback.reset();
        FileUtils::reset();
    }
    void startEngine(int mode) {
        media = std::make_unique<MediaSystem>([mode] {
            AudioEngineHost host;
            host.runtimeMode = mode;
            return host;
        });
        ASSERT_TRUE(media->bindAudioEngine());
    }
    // Engine updates, frame by frame, until the element can play or failed (at most 60).
    int32_t settle() {
        for (int i = 0; i < 60 && audio->state() == NativeAudioObject::kLoading; ++i) {
            media->update();
            loopback->step();
        }
        return audio->state();
    }

    FrameDriver driver;
    std::unique_ptr<LoopbackAudio> loopback;
    std::unique_ptr<MediaSystem> media;
    NativeAudioObject* audio = nullptr;
    TempDir dir{"native-audio"};
};

TEST_F(NativeAudioTest, ModeTwoPlaysAPackageEntryFromItsCopyOnDisk) {
    VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "the sound files are made at test time");
    ToneSpec spec;
    spec.seconds = 0.5;
    const std::string wav = makeTone(dir, "t", spec);
    const std::string storage = dir.path() + "/storage/";
    FileUtils::closePackages();
    FileUtils::setWorkDirectory(storage);
    FileSystem::initRoots();
    const std::string ownWav = storage + "user/t.wav";
    std::filesystem::copy_file(wav, ownWav);
    const std::string zip = dir.path() + "/game.zip";
    fs_test::pythonZip(zip, {{"snd/t.wav", readFile(wav)}});
    ASSERT_TRUE(FileUtils::openPackage(zip));
    ResourceCache cache(2);
    cache.setBaseUrl("http://game.example/index.html");
    setNativeAudioCacheFinder([&cache] { return &cache; });

    struct Row {
        int mode;
        const char* path;
        std::string played;
        int32_t state;
    };
    const Row rows[] = {
        {2, "snd/t.wav", storage + "package/snd/t.wav", NativeAudioObject::kCanPlay},
        // Other modes have no copy on disk of a package entry: the element fails at once, and
        // no name is handed to the decoder to open from the process's current folder.
        {0, "snd/t.wav", "", NativeAudioObject::kError},
        // A file of the game's that is not in the package stays as it is.
        {2, ownWav.c_str(), ownWav, NativeAudioObject::kCanPlay},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " " + row.path);
        startEngine(row.mode);
        audio = new NativeAudioObject();
        audio->load(row.path);
        if (row.played.empty()) {
            EXPECT_EQ(audio->player(), nullptr);
            EXPECT_EQ(audio->state(), row.state);
        } else {
            ASSERT_NE(audio->player(), nullptr);
            EXPECT_EQ(audio->player()->path(), row.played);
            EXPECT_EQ(settle(), row.state);
        }
        audio->dropRef();
        audio = nullptr;
        media->reset();
    }
    // A file that is not the game's (beside its work folder) is not played: the element fails at
    // once, with the refusal's one line, and no player is made.
    LogCapture log;
    startEngine(2);
    audio = new NativeAudioObject();
    audio->load(wav);
    EXPECT_EQ(audio->player(), nullptr);
    EXPECT_EQ(audio->state(), NativeAudioObject::kError);
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"NativeAudio.load: " + wav + " is not one of the game's files; refused"});
    FileUtils::closePackages();
    FileUtils::reset();
    FileSystem::clearRoots();
}

TEST_F(NativeAudioTest, AnElementOutlivesItsEngine) {
    VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "the sound files are made at test time");
    ToneSpec spec;
    spec.seconds = 1.0;
    const std::string wav = makeTone(dir, "t", spec);
    startEngine(0);
    audio = new NativeAudioObject();
    audio->setVolume(0.5f);
    audio->load(wav);
    ASSERT_EQ(settle(), NativeAudioObject::kCanPlay);
    audio->play();
    loopback->step(5);
    EXPECT_GT(audio->duration(), 0.9f);
    EXPECT_GT(audio->currentTime(), 0.0f);

    // The player stops: the element's player acts as none, and its calls stay harmless.
    media->reset();
    EXPECT_EQ(audio->duration(), 0.0f);
    EXPECT_EQ(audio->currentTime(), 0.0f);
    EXPECT_EQ(audio->volume(), 1.0f);
    audio->pause();
    audio->setCurrentTime(0.5f);
    audio->setVolume(0.25f);
    audio->play();
    audio->stop();
    // A new engine: the element loads again on it, its old player deleted.
    startEngine(0);
    audio->load(wav);
    EXPECT_EQ(audio->player()->engine(), MediaSystem::currentEngine());
    EXPECT_EQ(settle(), NativeAudioObject::kCanPlay);
    audio->destroy();
    EXPECT_EQ(audio->player(), nullptr);
}

TEST_F(NativeAudioTest, AMiniGameInTheBackgroundDropsPlayRequests) {
    VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "the sound files are made at test time");
    ToneSpec spec;
    spec.seconds = 0.5;
    const std::string wav = makeTone(dir, "t", spec);
    struct Row {
        int mode;
        bool loaded;  // canplay has arrived before the play
        bool playing;  // after the play, the engine's resume and the next updates
    };
    for (const Row row : {Row{1, true, false}, Row{1, false, false}, Row{0, true, true}, Row{0, false, true}}) {
        SCOPED_TRACE(std::to_string(row.mode) + (row.loaded ? " loaded" : " loading"));
        startEngine(row.mode);
        audio = new NativeAudioObject();
        audio->load(wav);
        if (row.loaded) ASSERT_EQ(settle(), NativeAudioObject::kCanPlay);
        media->pause();
        audio->play();
        media->resume();
        settle();
        media->update();
        EXPECT_EQ(audio->playing(), row.playing);
        audio->dropRef();
        audio = nullptr;
        media->reset();
    }
}

}  // namespace
}  // namespace velto::test
