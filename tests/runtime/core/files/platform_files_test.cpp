// The platform file utilities on real files: mkdir -p, the read and write rules, the photo
// album folder, the version code and the provisioning-profile test on fixture files.
#include "runtime/core/files/platform_files.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <rapidjson/document.h>

#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "port/device/identifiers.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/core/view.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"
#include "tests/runtime/core/files/files_test_support.h"

namespace velto {
namespace {

using files_test::Bytes;

bool isDir(const std::string& p) { return std::filesystem::is_directory(p); }

// Runs the body with the process in folder, and puts the old folder back.
template <typename Body>
void inFolder(const std::string& folder, Body body) {
    char old[4096];
    // A failed ASSERT returns from this helper only: the body is skipped, and the calling test
    // carries on with the failure recorded. The working folder belongs to the whole process, so it
    // must be put back before other relative paths are used.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    body();
    ASSERT_EQ(chdir(old), 0);
}

// Each test gets a new temporary folder. The app folders are process-wide state that only some
// tests set up, so TearDown resets them after every test, even one that stopped at a failed
// ASSERT.
class PlatformFilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = tmp_.path(); }
    void TearDown() override { port::AppPaths::reset(); }
    test::TempDir tmp_;
    std::string dir_;
};

// Only a leading slash makes a path absolute. "~" is not expanded to a home folder, and a leading
// space counts as part of a relative name.
TEST_F(PlatformFilesTest, AbsolutePaths) {
    struct {
        const char* path;
        bool absolute;
    } cases[] = {{"/", true}, {"/a/b", true}, {"~/x", false}, {"~", false}, {"~/../x", false},
                 {"a/b", false}, {"./a", false}, {"", false}, {" /a", false}};
    // The string and C string forms have to agree on every row.
    for (auto& c : cases) {
        EXPECT_EQ(IOSPlatform::isAbsolutePath(c.path), c.absolute) << c.path;
        EXPECT_EQ(IOSPlatform::isAbsolutePathCStr(c.path), c.absolute) << c.path;
    }
    EXPECT_FALSE(IOSPlatform::isAbsolutePathCStr(nullptr));
    // The explicit length of 7 keeps the bytes after the NUL in the view. The path starts with a
    // slash and is still refused, because a C call would see just "/etc".
    EXPECT_FALSE(IOSPlatform::isAbsolutePath(std::string_view("/etc\0/x", 7))) << "embedded NUL";
}

TEST_F(PlatformFilesTest, CreateDirectoriesLikeMkdirP) {
    test::writeFile(dir_ + "/plain-file", "x");
    // The rows run in order and build on each other: the second repeats the first to show that an
    // existing folder is a success. An empty madeDir means there is no folder to look for.
    struct Case {
        std::string path;
        bool ok;
        std::string madeDir;
    } cases[] = {
        {dir_ + "/a/b/c", true, dir_ + "/a/b/c"},
        {dir_ + "/a/b/c", true, dir_ + "/a/b/c"},  // exists
        {dir_ + "/t/u/", true, dir_ + "/t/u"},       // trailing slash
        {dir_ + "/d//e", true, dir_ + "/d/e"},       // an empty segment
        {dir_ + "/plain-file/sub", false, ""},       // through a file
        {dir_ + "/plain-file", false, ""},
        {"", false, ""},
        {"/", true, "/"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IOSPlatform::createDirectories(c.path), c.ok) << c.path;
        if (!c.madeDir.empty()) {
            EXPECT_TRUE(isDir(c.madeDir)) << c.madeDir;
        }
    }
    // Relative paths walk back to an existing ancestor; with none there is nothing to start from.
    inFolder(dir_, [] {
        // The folder "a" is there because the first table row made "/a/b/c", so this check depends
        // on running after the table. "none/of/these" has no existing part to start from.
        EXPECT_TRUE(IOSPlatform::createDirectories("a/rel/deep"));
        EXPECT_TRUE(isDir("a/rel/deep"));
        EXPECT_FALSE(IOSPlatform::createDirectories("none/of/these"));
        EXPECT_FALSE(isDir("none"));
        EXPECT_FALSE(IOSPlatform::createDirectories("single"));
    });

    // The last component is dropped and the rest is created. A trailing slash does not count as an
    // empty last component: "/r/s/" loses "s" and gives "/r", which the check after the loop
    // confirms.
    struct Parent {
        std::string path;
        bool ok;
        std::string madeDir;
    } parents[] = {
        {dir_ + "/p/q/file.txt", true, dir_ + "/p/q"},
        {dir_ + "/r/s/", true, dir_ + "/r"},  // the folder above a folder path
        {"file.txt", true, ""},               // nothing to make
        {"/file.txt", true, ""},
        {"", false, ""},
    };
    for (auto& p : parents) {
        EXPECT_EQ(IOSPlatform::createParentDirectories(p.path), p.ok) << p.path;
        if (!p.madeDir.empty()) {
            EXPECT_TRUE(isDir(p.madeDir)) << p.madeDir;
        }
    }
    EXPECT_FALSE(isDir(dir_ + "/r/s"));
}

// Concurrent mkdir -p of overlapping trees from several threads all succeed.
TEST_F(PlatformFilesTest, CreateDirectoriesRacesWithItself) {
    // The 120 calls aim at just eight leaf folders, four values of i % 4 by two of t % 2, so
    // threads 0, 2 and 4 make the same ones. A folder that another thread creates between a check
    // and the mkdir has to count as a success.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                if (!IOSPlatform::createDirectories(dir_ + "/race/" + std::to_string(i % 4) + "/x/" +
                                                    std::to_string(t % 2)))
                    ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(PlatformFilesTest, ReadWriteAndAppendRules) {
    // A zero-byte file reads as a buffer of size 0 whose data is a NUL; a missing one as nothing.
    files_test::writeBytes(dir_ + "/zero", {});
    ByteBuffer zero = IOSPlatform::readFile(dir_ + "/zero");
    // An ASSERT, because the byte behind the pointer is read two lines below. A null pointer is
    // what tells a missing file from an empty one, as the size is 0 for the empty file too.
    ASSERT_NE(zero.data(), nullptr);
    EXPECT_EQ(zero.size(), 0u);
    EXPECT_EQ(zero.data()[0], 0);
    EXPECT_EQ(IOSPlatform::readFile(dir_ + "/missing").data(), nullptr);

    Bytes data = files_test::randomBytes(70001, 5);
    ASSERT_TRUE(IOSPlatform::writeFile(dir_ + "/data", data.data(), data.size()));
    ByteBuffer read = IOSPlatform::readFile(dir_ + "/data");
    EXPECT_EQ(Bytes(read.data(), read.data() + read.size()), data);
    // The buffer holds one NUL past its size, so text can be used as a C string; size() does not
    // count it.
    EXPECT_EQ(read.data()[read.size()], 0);

    // Null data with a nonzero size is refused before the file is opened, or an empty "/null"
    // would be left behind.
    EXPECT_FALSE(IOSPlatform::writeFile(dir_ + "/null", nullptr, 3));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/null"));
    // Null data is accepted when the size is 0. The file shrinks from 70,001 bytes to none.
    EXPECT_TRUE(IOSPlatform::writeFile(dir_ + "/data", nullptr, 0)) << "truncates";
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/data"), 0u);
    // Writing does not create missing parent folders; createParentDirectories is there for that.
    EXPECT_FALSE(IOSPlatform::writeFile(dir_ + "/no/folder/file", "x", 1));

    // The first append creates the file. The empty append succeeds and adds nothing, so the log
    // ends as "abcd".
    EXPECT_TRUE(IOSPlatform::appendFile(dir_ + "/log", "ab", 2));
    EXPECT_TRUE(IOSPlatform::appendFile(dir_ + "/log", "cd", 2));
    EXPECT_TRUE(IOSPlatform::appendFile(dir_ + "/log", nullptr, 0));
    EXPECT_EQ(files_test::readBytes(dir_ + "/log"), files_test::toBytes("abcd"));
    EXPECT_FALSE(IOSPlatform::appendFile(dir_ + "/log", nullptr, 1));
    EXPECT_FALSE(IOSPlatform::appendFile("", "x", 1));

    // Relative: append refuses without touching the disk; write goes to the process's folder.
    inFolder(dir_, [] {
        EXPECT_FALSE(IOSPlatform::appendFile("relative.log", "x", 1));
        EXPECT_FALSE(std::filesystem::exists("relative.log"));
        EXPECT_TRUE(IOSPlatform::writeFile("relative.bin", "y", 1));
        EXPECT_TRUE(std::filesystem::exists("relative.bin"));
    });

    // A path with a NUL in it does not name its prefix.
    std::string withNul = dir_ + "/log";
    // The NUL is added as a single char, since appending it inside a C string literal would stop
    // at it and add nothing.
    withNul += '\0';
    withNul += "tail";
    EXPECT_FALSE(IOSPlatform::isRegularFile(withNul));
    EXPECT_TRUE(IOSPlatform::readFile(withNul).isEmpty());
    EXPECT_FALSE(IOSPlatform::writeFile(withNul, "z", 1));
    EXPECT_FALSE(IOSPlatform::removeFile(withNul));
    // The log still holds its four bytes, so neither the write nor the removal reached the file
    // named by the part before the NUL.
    EXPECT_EQ(files_test::readBytes(dir_ + "/log"), files_test::toBytes("abcd"));

    EXPECT_TRUE(IOSPlatform::isRegularFile(dir_ + "/log"));
    EXPECT_FALSE(IOSPlatform::isRegularFile(dir_));
    EXPECT_TRUE(IOSPlatform::isDirectory(dir_));
    EXPECT_FALSE(IOSPlatform::isDirectory(dir_ + "/log"));

    // utimes takes the access time first and the modification time second. The two differ so that
    // returning the wrong one would show.
    struct timeval times[2] = {{1600000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes((dir_ + "/log").c_str(), times), 0);
    EXPECT_EQ(IOSPlatform::getFileModifiedTime(dir_ + "/log"), 1700000000);
    EXPECT_EQ(IOSPlatform::getFileModificationTime(dir_ + "/missing"), 0);

    EXPECT_TRUE(IOSPlatform::renameFile(dir_ + "/log", dir_ + "/log2"));
    // The source was moved away by the line before, so a second rename has nothing to move.
    EXPECT_FALSE(IOSPlatform::renameFile(dir_ + "/log", dir_ + "/log3"));
    EXPECT_TRUE(IOSPlatform::removeFile(dir_ + "/log2"));
}

TEST_F(PlatformFilesTest, BundleAndAppFolders) {
    // Without a bundle a relative name is no file, not one of the root folder.
    port::AppPaths::reset();
    // Joining an empty bundle folder with "/" and this name would give "/etc/hostname", a file
    // that many Linux systems have.
    EXPECT_EQ(IOSPlatform::bundleFilePath("etc/hostname"), std::nullopt);
    EXPECT_TRUE(IOSPlatform::readBundleFile("etc/hostname").isEmpty());

    ASSERT_TRUE(port::AppPaths::init(dir_ + "/home"));
    EXPECT_EQ(IOSPlatform::getBundleResourcePath(), port::AppPaths::bundle());
    EXPECT_EQ(IOSPlatform::getDocumentsDirectory(), port::AppPaths::documents());
    test::writeFile(port::AppPaths::bundle() + "/res/a.txt", "bundled");
    // This file lies outside the bundle but really exists, so the refusals below come from the
    // path check and not from a missing file.
    test::writeFile(dir_ + "/home/outside.txt", "outside");
    EXPECT_TRUE(IOSPlatform::isBundleFileExist("res/a.txt"));
    // Dot segments are allowed as long as the path stays inside the bundle; "res/../res/./a.txt"
    // comes down to "res/a.txt".
    EXPECT_TRUE(IOSPlatform::isBundleFileExist("res/../res/./a.txt"));
    EXPECT_FALSE(IOSPlatform::isBundleFileExist("res"));
    EXPECT_TRUE(IOSPlatform::isBundleDirectoryExist("res"));
    EXPECT_FALSE(IOSPlatform::isBundleFileExist("../outside.txt"));
    EXPECT_FALSE(IOSPlatform::isBundleFileExist("res/../../outside.txt"));
    EXPECT_TRUE(IOSPlatform::readBundleFile("../outside.txt").isEmpty());
    ByteBuffer read = IOSPlatform::readBundleFile("res/a.txt");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.data()), read.size()), "bundled");
    // "~" is a name in the bundle like any other; a file of the process's folder never answers.
    test::writeFile(port::AppPaths::bundle() + "/~/b.txt", "tilde");
    inFolder(dir_ + "/home", [] {
        EXPECT_EQ(IOSPlatform::bundleFilePath("~/b.txt"), port::AppPaths::bundle() + "/~/b.txt");
        EXPECT_TRUE(IOSPlatform::isBundleFileExist("~/b.txt"));
        // This resolves to "outside.txt" inside the bundle, which does not exist. The working
        // folder does hold a file of that name, so a fallback to it would wrongly answer true.
        EXPECT_FALSE(IOSPlatform::isBundleFileExist("~/../outside.txt"));
        // One more ".." climbs above the bundle: the first cancels "~" and the second leaves the
        // root, so there is no path at all.
        EXPECT_EQ(IOSPlatform::bundleFilePath("~/../../outside.txt"), std::nullopt);
    });
}

// The photo album is the platform's (under "<home>/Media/DCIM"), under its permission: without
// it nothing is written and the refusal is one line; with it an image becomes a PNG of its pixels,
// written on the main loop's next pass. Only images are taken.
TEST_F(PlatformFilesTest, SavesImagesThroughThePlatformsAlbum) {
    ASSERT_TRUE(port::AppPaths::init(dir_ + "/home"));
    // A 1x1 RGBA PNG.
    const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                       0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                       0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                       0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                       0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const std::string album = dir_ + "/home/Media/DCIM";
    EXPECT_EQ(IOSPlatform::getPhotosAlbumDirectory(), album);
    std::vector<std::string> lines;
    // Only lines that begin with the function's name are kept, so other logging cannot change the
    // counts checked below.
    setConsoleSink([&lines](int, std::string_view, std::string_view text) {
        if (text.rfind("saveImageToPhotosAlbum", 0) == 0) lines.emplace_back(text);
    });
    // The sink holds a reference to the local lines. This guard is declared after them and so is
    // destroyed first, which removes the sink while they still exist, also when an ASSERT leaves
    // the test early.
    struct SinkBack {
        ~SinkBack() { setConsoleSink({}); }
    } sinkBack;

    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::NotDetermined);
    // True means only that the image was accepted. The outcome is known after the main loop has
    // run, so the refusal shows in the log and not in the return value.
    EXPECT_TRUE(IOSPlatform::saveImageToPhotosAlbum(png.data(), png.size()));
    port::MainLoop::main().runOnce();
    EXPECT_TRUE(port::ui::PhotoLibrary::savedImagePaths().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "saveImageToPhotosAlbum: The app is not allowed to save to the photo album");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/Pictures"));

    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::Authorized);
    ASSERT_TRUE(IOSPlatform::saveImageToPhotosAlbum(png.data(), png.size()));
    // The overload with a name ignores it: the album numbers the files itself. Both images are
    // queued before the loop runs, and one pass writes them in the order of the calls.
    ASSERT_TRUE(IOSPlatform::saveImageToPhotosAlbum("ignored name", png.data(), png.size()));
    port::MainLoop::main().runOnce();
    // Numbering starts at 0001, so the refused attempt above used up no number.
    EXPECT_EQ(port::ui::PhotoLibrary::savedImagePaths(),
              (std::vector<std::string>{album + "/IMG_0001.png", album + "/IMG_0002.png"}));
    const auto back = port::ui::Image::fromFile(album + "/IMG_0002.png");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width(), 1);

    Bytes junk = files_test::toBytes("this is no image");
    EXPECT_FALSE(IOSPlatform::saveImageToPhotosAlbum(junk.data(), junk.size()));
    // The first 12 bytes begin like the real PNG but cannot be decoded, so matching the start of
    // an image is not enough.
    Bytes cut(png.begin(), png.begin() + 12);
    EXPECT_FALSE(IOSPlatform::saveImageToPhotosAlbum(cut.data(), cut.size()));
    EXPECT_FALSE(IOSPlatform::saveImageToPhotosAlbum(nullptr, 10));
    // Running the loop again proves that the refused calls queued nothing: there are still two
    // saved images and one log line.
    port::MainLoop::main().runOnce();
    EXPECT_EQ(port::ui::PhotoLibrary::savedImagePaths().size(), 2u);
    EXPECT_EQ(lines.size(), 1u);
    // The status is set through a static call and outlives the test, so it goes back to the value
    // the test started with.
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::NotDetermined);
}

TEST_F(PlatformFilesTest, SystemVersionCode) {
    // The major number is shifted by 24 bits, the minor by 16, and the third is added as it is:
    // "16.4.1" gives 0x10040001. Missing parts count as zero and a fourth is ignored. Codes
    // compare as integers in version order, so 9.3 (0x09030000) is below 10 (0x0A000000), where
    // comparing the text would put "10" first.
    struct {
        const char* text;
        uint32_t code;
    } cases[] = {
        {"9.3", (9u << 24) + (3u << 16)},
        {"14.0", 14u << 24},
        {"16.4.1", (16u << 24) + (4u << 16) + 1},
        {"10", 10u << 24},
        {"", 0},
        {"12.", 12u << 24},
        {"1.2.3.4", (1u << 24) + (2u << 16) + 3},
    };
    for (auto& c : cases) EXPECT_EQ(parseSystemVersionCode(c.text), c.code) << c.text;

    port::DeviceProfile profile;
    profile.systemVersion = "15.2.7";
    profile.systemName = "PhoneOS";
    profile.machine = "Phone13,4";
    // The profile is in force while this object lives, so it must stay in scope for the checks
    // below, which read the version, system name and machine from it.
    port::ScopedDeviceProfile scoped(profile);
    EXPECT_EQ(systemVersionCode(), (15u << 24) + (2u << 16) + 7);
    EXPECT_EQ(IOSPlatform::getOSVersionString(), "PhoneOS 15.2.7");
    EXPECT_EQ(IOSPlatform::getDeviceModel(), "Phone13,4");
    EXPECT_EQ(IOSPlatform::getDeviceBrand(), "Apple");
    EXPECT_EQ(IOSPlatform::getPlatformName(), "ios");
    EXPECT_STREQ(cpuArchitectureName(), "arm64");
}

TEST_F(PlatformFilesTest, VendorIdentifierJoinsJsonObjects) {
    ASSERT_TRUE(port::AppPaths::init(dir_ + "/home"));
    rapidjson::Document doc;
    doc.SetObject();
    // The member is allocated from the document's own allocator, so it lives as long as the
    // document that holds it.
    IOSPlatform::addVendorIdentifier(doc, doc.GetAllocator());
    ASSERT_TRUE(doc.HasMember("idfv"));
    EXPECT_EQ(std::string(doc["idfv"].GetString()), port::Identifiers::standard().identifierForVendor());
    rapidjson::Document array;
    array.SetArray();
    // RapidJSON asserts when a member is added to a value that is not an object, so the call has
    // to check the type first and leave an array as it is.
    IOSPlatform::addVendorIdentifier(array, array.GetAllocator());
    EXPECT_TRUE(array.IsArray());
}

// Provisioning profiles are signed containers with the property list inside as text; the
// fixtures wrap one in binary bytes as the real ones are.
TEST_F(PlatformFilesTest, DevelopmentBuildFromProvisioningProfile) {
    auto plist = [](const std::string& entitlements) {
        return std::string(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
                   "<key>Name</key><string>Dev</string>") +
               entitlements + "</dict></plist>";
    };
    auto wrap = [](const std::string& inner) {
        // The length is given because the bytes contain a NUL, at which a plain C string would
        // end.
        std::string out("\x30\x82\x1f\x00\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0", 16);
        out += inner;
        // A second plist element follows the real one. A search that ran to the last closing tag
        // would take in both, with the binary bytes between them, and fail to parse.
        out += std::string("\xa0\x82\x0b\x00\x30\x82\x05\xff<plist>not this one</plist>", 36);
        return out;
    };
    // Only a true boolean or the number 1 counts as development; the string "YES" does not.
    // Whatever cannot be found or parsed gives false. The first two rows are used again below as
    // bundle files, so their order matters.
    struct {
        const char* what;
        std::string bytes;
        bool development;
    } cases[] = {
        {"get-task-allow true", wrap(plist("<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>")), true},
        {"get-task-allow false", wrap(plist("<key>Entitlements</key><dict><key>get-task-allow</key><false/></dict>")), false},
        {"as the number 1", wrap(plist("<key>Entitlements</key><dict><key>get-task-allow</key><integer>1</integer></dict>")), true},
        {"as a string", wrap(plist("<key>Entitlements</key><dict><key>get-task-allow</key><string>YES</string></dict>")), false},
        {"missing key", wrap(plist("<key>Entitlements</key><dict><key>other</key><true/></dict>")), false},
        {"entitlements not a dictionary", wrap(plist("<key>Entitlements</key><array><true/></array>")), false},
        {"no entitlements", wrap(plist("")), false},
        {"no closing tag", "junk<plist version=\"1.0\"><dict></dict>", false},
        {"no plist", "\x30\x82 nothing here", false},
        {"malformed plist", wrap("<plist><dict><key>Entitlements</key><dict><key>get-task-allow</plist>"), false},
        {"empty", "", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(isDevelopmentProvision(c.bytes.data(), c.bytes.size()), c.development) << c.what;

    // From the bundle: the file "embedded.mobileprovision", absent on a desktop build.
    ASSERT_TRUE(port::AppPaths::init(dir_ + "/home"));
    EXPECT_FALSE(isDevelopmentBuild());
    test::writeFile(port::AppPaths::bundle() + "/embedded.mobileprovision", cases[0].bytes);
    EXPECT_TRUE(isDevelopmentBuild());
    // Replacing the file changes the next answer, so the profile is read on each call and the
    // result is not kept from the first one.
    test::writeFile(port::AppPaths::bundle() + "/embedded.mobileprovision", cases[1].bytes);
    EXPECT_FALSE(isDevelopmentBuild());
}

TEST_F(PlatformFilesTest, ThreadNames) {
    // The renaming happens on a thread of its own, so the thread that runs the tests keeps its
    // name.
    std::thread([] {
        char name[32] = {};
        setCurrentThreadName("VeltoAsyncTask");
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "VeltoAsyncTask");
        // Linux allows 16 bytes for a thread name with its NUL, and pthread_setname_np rejects a
        // longer one without setting it. The name therefore has to be cut to 15 bytes first, which
        // leaves "a-name-longer-t".
        setCurrentThreadName("a-name-longer-than-fifteen-bytes");
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "a-name-longer-t");
        // A null name only has to be survived; nothing is checked after it.
        setCurrentThreadName(nullptr);
    }).join();
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

TEST(PlatformWindowsTest, OrientationFirstWindowAndFrameMembers) {
    using port::ui::InterfaceOrientation;
    // The application object must exist before the rotations and windows below, and its scope ends
    // with the test. No window has been made yet, so firstWindow gives null.
    port::ui::ScopedApplication app;
    EXPECT_EQ(firstWindow(), nullptr);

    struct Case {
        InterfaceOrientation orientation;
        int code;
    } cases[] = {
        {InterfaceOrientation::LandscapeLeft, 3},
        {InterfaceOrientation::LandscapeRight, 1},
        {InterfaceOrientation::PortraitUpsideDown, 0},
        {InterfaceOrientation::Portrait, 0},
    };
    for (const Case& c : cases) {
        // An ASSERT, because after a refused rotation the code read next would belong to the
        // previous orientation. The two portrait directions share code 0, while the two landscape
        // ones are told apart as 3 and 1.
        ASSERT_TRUE(port::ui::Application::shared().rotate(c.orientation)) << int(c.orientation);
        EXPECT_EQ(IOSPlatform::getScreenOrientation(), c.code) << int(c.orientation);
    }

    auto first = std::make_shared<port::ui::Window>(port::ui::Rect(0, 0, 320, 480));
    auto second = std::make_shared<port::ui::Window>(port::ui::Rect(0, 0, 100, 100));
    // Creating a window is enough for it to be found, and the one created first stays the answer
    // after a second is added.
    EXPECT_EQ(firstWindow(), first.get());

    auto view = std::make_shared<port::ui::View>(port::ui::Rect(10, 20, 30, 40));
    // Each setter replaces one member of the frame and keeps the other three: y goes from 20 to 5,
    // then the height from 40 to 7, with x and width still 10 and 30.
    setViewY(*view, 5);
    EXPECT_EQ(view->frame(), port::ui::Rect(10, 5, 30, 40));
    setViewHeight(*view, 7);
    EXPECT_EQ(view->frame(), port::ui::Rect(10, 5, 30, 7));
}

}  // namespace
}  // namespace velto
