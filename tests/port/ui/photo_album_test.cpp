// The saved-photos album: with the permission a picture becomes a PNG file under the home that
// reads back as the same pixels, numbered in the order saved; without it (refused, restricted or
// never asked) nothing is written and the completion says why; completions come on a later
// main-loop pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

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
