// The saved-photos album: with the permission a picture becomes a PNG file under the home that
// reads back as the same pixels, numbered in the order saved; without it (refused, restricted or
// never asked, and no user's answer to ask) nothing is written and the completion says why;
// completions come on a later main-loop pass, once the picture and the folder entries naming it
// are synced; what a save killed midway left goes before the next process's first save.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using ui::PhotoAuthorizationStatus;
using ui::PhotoLibrary;

class UiPhotoAlbum : public UiTest {
protected:
    void SetUp() override { ASSERT_TRUE(port::AppPaths::init(home.path())); }
    void TearDown() override { port::AppPaths::reset(); }

    // A 3 x 2 picture at scale 2 with a half-transparent pixel.
    static std::shared_ptr<ui::Image> picture(uint8_t red) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 6; ++i) rgba.insert(rgba.end(), {red, uint8_t(40 * i), 200, uint8_t(i == 4 ? 128 : 255)});
        return ui::Image::fromPixels(3, 2, rgba, 2);
    }
    struct Result {
        int calls = 0;
        std::shared_ptr<ui::Image> image;
        std::string error;
    };
    void save(std::shared_ptr<ui::Image> image, Result& r) {
        ui::writeImageToSavedPhotosAlbum(std::move(image), [&r](const std::shared_ptr<ui::Image>& i, const std::string& e) {
            ++r.calls;
            r.image = i;
            r.error = e;
        });
    }

    TempDir home;
};

TEST_F(UiPhotoAlbum, AllowedSavesAPngOfThePictureLaterInOrder) {
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), PhotoAuthorizationStatus::NotDetermined);
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    const std::string dir = PhotoLibrary::albumDirectory();
    EXPECT_EQ(dir.rfind(port::AppPaths::home() + "/", 0), 0u) << dir;
    auto first = picture(255), second = picture(10);
    Result a, b;
    save(first, a);
    save(second, b);
    EXPECT_EQ(a.calls, 0) << "not during the call";
    EXPECT_TRUE(PhotoLibrary::savedImagePaths().empty());
    pump();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.image, first);
    EXPECT_EQ(b.error, "");
    const std::vector<std::string> paths = PhotoLibrary::savedImagePaths();
    ASSERT_EQ(paths.size(), 2u);
    for (const std::string& p : paths) EXPECT_EQ(std::filesystem::path(p).parent_path().string(), dir);
    // The files are PNG pictures with the very pixels saved, oldest first.
    const std::vector<std::shared_ptr<ui::Image>> saved{first, second};
    for (size_t i = 0; i < 2; ++i) {
        auto back = ui::Image::fromFile(paths[i]);
        ASSERT_NE(back, nullptr) << paths[i];
        const ui::Picture got = ui::pictureOf(*back), want = ui::pictureOf(*saved[i]);
        EXPECT_EQ(got.width, 3);
        EXPECT_EQ(got.height, 2);
        EXPECT_EQ(got.rgba, want.rgba) << paths[i];
    }
    // A third one follows the others, also after a file of another name appeared.
    { std::ofstream(dir + "/notes.txt") << "x"; }
    Result c;
    save(picture(1), c);
    pump();
    EXPECT_EQ(c.error, "");
    ASSERT_EQ(PhotoLibrary::savedImagePaths().size(), 3u);
    EXPECT_EQ(PhotoLibrary::savedImagePaths()[2], dir + "/IMG_0003.png");
}

// A save reads the album's next number and tries the one name it gives: it never lists the album,
// so the 3,001st picture costs what the 11th did. Only an album whose number is missing or taken
// (pictures put there by another hand) is listed, once, and numbering goes on after the highest.
TEST_F(UiPhotoAlbum, ASaveCostsTheSameWithThousandsOfPicturesAsWithTen) {
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    const std::string dir = PhotoLibrary::albumDirectory();
    auto saveMany = [&](int count) {
        std::vector<Result> results(static_cast<size_t>(count), Result{});
        for (Result& r : results) save(picture(7), r);
        pump();
        for (const Result& r : results) EXPECT_EQ(r.error, "");
    };
    auto since = [](const ui::PhotoAlbumWork& before) {
        const ui::PhotoAlbumWork now = PhotoLibrary::work();
        return std::make_pair(now.folderListings - before.folderListings, now.namesTried - before.namesTried);
    };
    saveMany(1);
    ui::PhotoAlbumWork before = PhotoLibrary::work();
    saveMany(9);
    const auto atTen = since(before);
    EXPECT_EQ(atTen, std::make_pair(uint64_t(0), uint64_t(9)));
    ASSERT_EQ(PhotoLibrary::savedImagePaths().size(), 10u);
    // 2,990 more pictures, put there as another program (or an earlier album) leaves them.
    for (int n = 11; n <= 3000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.png", n);
        std::filesystem::copy_file(dir + "/IMG_0001.png", dir + name);
    }
    before = PhotoLibrary::work();
    saveMany(1);
    EXPECT_EQ(since(before), std::make_pair(uint64_t(1), uint64_t(2))) << "the taken number is found out once";
    before = PhotoLibrary::work();
    saveMany(9);
    EXPECT_EQ(since(before), atTen);
    const std::vector<std::string> paths = PhotoLibrary::savedImagePaths();
    ASSERT_EQ(paths.size(), 3010u);
    EXPECT_EQ(paths.back(), dir + "/IMG_3010.png");
    // Nothing was written over: the copies are still the first picture's bytes.
    EXPECT_EQ(std::filesystem::file_size(dir + "/IMG_3000.png"), std::filesystem::file_size(dir + "/IMG_0001.png"));
}

TEST_F(UiPhotoAlbum, WithoutPermissionOrPictureNothingIsWrittenAndTheErrorSaysSo) {
    struct Case {
        PhotoAuthorizationStatus status;
        bool withImage;
    };
    for (const Case c : {Case{PhotoAuthorizationStatus::Denied, true}, Case{PhotoAuthorizationStatus::Restricted, true},
                         Case{PhotoAuthorizationStatus::NotDetermined, true},
                         Case{PhotoAuthorizationStatus::Authorized, false}}) {
        SCOPED_TRACE(int(c.status));
        PhotoLibrary::setAuthorizationStatus(c.status);
        Result r;
        auto image = c.withImage ? picture(3) : nullptr;
        save(image, r);
        EXPECT_EQ(r.calls, 0);
        pump();
        EXPECT_EQ(r.calls, 1);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.image, image);
        EXPECT_TRUE(PhotoLibrary::savedImagePaths().empty());
    }
    // The permission asked for counts, not a later one.
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Denied);
    Result r;
    save(picture(3), r);
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    pump();
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(PhotoLibrary::savedImagePaths().empty());
    // The application's reset forgets the permission.
    app->reset();
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), PhotoAuthorizationStatus::NotDetermined);
}

// The permission not determined: a save asks the user's answer, once, and the answer stays; with
// no one to answer, the save is refused and the permission stays not determined.
TEST_F(UiPhotoAlbum, ASaveAsksTheUsersAnswerOnceWhenThePermissionIsNotDetermined) {
    struct Case {
        const char* name;
        bool answers;
        PhotoAuthorizationStatus answer, after;
        bool saved;
    };
    for (const Case& c : {Case{"yes", true, PhotoAuthorizationStatus::Authorized, PhotoAuthorizationStatus::Authorized, true},
                          Case{"no", true, PhotoAuthorizationStatus::Denied, PhotoAuthorizationStatus::Denied, false},
                          Case{"nobody", false, {}, PhotoAuthorizationStatus::NotDetermined, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(PhotoLibrary::albumDirectory());
        PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::NotDetermined);
        int asked = 0;
        if (c.answers)
            PhotoLibrary::setAuthorizationAnswer([&asked, &c] {
                ++asked;
                return c.answer;
            });
        else
            PhotoLibrary::setAuthorizationAnswer(nullptr);
        Result a, b;
        save(picture(1), a);
        save(picture(2), b);
        EXPECT_EQ(PhotoLibrary::authorizationStatus(), c.after);
        pump();
        EXPECT_EQ(asked, c.answers ? 1 : 0);
        EXPECT_EQ(a.error.empty(), c.saved) << a.error;
        EXPECT_EQ(b.error.empty(), c.saved) << b.error;
        EXPECT_EQ(PhotoLibrary::savedImagePaths().size(), c.saved ? 2u : 0u);
    }
    // The application's reset forgets the answer with the permission.
    app->reset();
    Result r;
    save(picture(3), r);
    pump();
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), PhotoAuthorizationStatus::NotDetermined);
}

// A picture reported saved is on the device: its data synced under its temporary name, the rename
// to its own, and the album folder synced after the rename, all before the completion. The first
// save into a new album also syncs the folders that hold the album's new folders.
TEST_F(UiPhotoAlbum, ASavedPictureIsSyncedWithItsFolderBeforeTheCompletion) {
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    const std::string dir = PhotoLibrary::albumDirectory(), home = port::AppPaths::home();
    ASSERT_FALSE(std::filesystem::exists(home + "/Media"));
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "a new album" : "the second picture");
        DiskStepRecorder disk;
        size_t stepsAtCompletion = 0;
        Result r;
        ui::writeImageToSavedPhotosAlbum(picture(9), [&](const std::shared_ptr<ui::Image>&, const std::string& e) {
            r.error = e;
            stepsAtCompletion = disk.size();
        });
        pump();
        ASSERT_EQ(r.error, "");
        const std::string picturePath = dir + (first ? "/IMG_0001.png" : "/IMG_0002.png");
        const std::vector<DiskStepRecord> steps = disk.steps();
        EXPECT_EQ(stepsAtCompletion, steps.size()) << "every step before the completion";
        std::vector<std::string> seen;
        for (const DiskStepRecord& step : steps) {
            const std::string name = std::filesystem::path(step.path).filename().string();
            switch (step.step) {
                case port::DiskStep::SyncFile:
                    EXPECT_EQ(step.path.rfind(picturePath + ".tmp-", 0), 0u) << step.path;
                    seen.push_back("sync picture");
                    break;
                case port::DiskStep::Rename:
                    EXPECT_EQ(step.path.rfind(picturePath + ".tmp-", 0), 0u) << step.path;
                    EXPECT_EQ(step.to, picturePath);
                    seen.push_back("rename");
                    break;
                case port::DiskStep::SyncFolder:
                    seen.push_back("sync " + (step.path == dir ? std::string("album") : step.path == home ? "home" : step.path));
                    break;
                default:
                    seen.push_back("other " + step.path);
            }
        }
        const std::vector<std::string> want =
            first ? std::vector<std::string>{"sync home", "sync " + home + "/Media", "sync picture", "rename", "sync album"}
                  : std::vector<std::string>{"sync picture", "rename", "sync album"};
        EXPECT_EQ(seen, want);
    }
}

// A save killed after its picture was written and before it took its name leaves a temporary:
// the next process's first save removes it (and one an earlier build left, named by process id)
// before it numbers the picture, and leaves every other file as it was.
TEST_F(UiPhotoAlbum, ASaveKilledMidwayLeavesNothingPastTheNextStart) {
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    const std::string dir = PhotoLibrary::albumDirectory();
    const int status = runInChild([&] {
        port::setAtomicWriteHookForTesting([](const std::string&) { ::raise(SIGKILL); });
        Result r;
        save(picture(5), r);
        pump();
    });
    ASSERT_TRUE(killedBy(status, SIGKILL));
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> leftByKill = names();
    ASSERT_EQ(leftByKill.size(), 1u);
    EXPECT_EQ(leftByKill[0].rfind("IMG_0001.png.tmp-", 0), 0u) << leftByKill[0];
    // What else the folder may hold: an earlier build's temporary goes; other files stay.
    struct Case {
        const char* name;
        bool removed;
    };
    const std::vector<Case> others = {{"IMG_0007.png.tmp-4242", true},  {"IMG_0001.png.tmp-", false},
                                      {"notes.png.tmp-4242", false},     {"IMG_0001.png.tmp-4242.keep", false},
                                      {"IMG_0008.png", false},           {"IMG_0009.png.tmp-4242", false}};
    for (const Case& c : others) {
        if (std::string(c.name) == "IMG_0009.png.tmp-4242")
            std::filesystem::create_directory(dir + "/" + c.name);  // a folder is no temporary
        else
            std::ofstream(dir + "/" + c.name) << "x";
    }
    Result r;
    save(picture(6), r);
    pump();
    ASSERT_EQ(r.error, "");
    std::vector<std::string> want = {"IMG_0009.png", ".next"};
    for (const Case& c : others)
        if (!c.removed) want.push_back(c.name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);
    auto back = ui::Image::fromFile(dir + "/IMG_0009.png");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ui::pictureOf(*back).rgba, ui::pictureOf(*picture(6)).rgba);
    // The tools sweep at their start the same way: nothing left to remove now.
    EXPECT_EQ(PhotoLibrary::removeUnfinishedSaves(), 0u);
}

TEST_F(UiPhotoAlbum, NoHomeMeansAnErrorNotACrash) {
    port::AppPaths::reset();
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    EXPECT_EQ(PhotoLibrary::albumDirectory(), "");
    Result r;
    save(picture(3), r);
    pump();
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(PhotoLibrary::savedImagePaths().empty());
}

}  // namespace
}  // namespace velto::test
