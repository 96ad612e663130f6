/*
 * Checks that device identifiers are random, kept in a property list and repaired when that file
 * is bad. A restart is imitated by building a second Identifiers on the same path, so whatever it
 * returns must have come from disk. Limiting ad tracking changes what is read, not what is kept.
 */
#include "port/device/identifiers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/device/app_paths.h"
#include "port/device/plist.h"
#include "tests/port/device/device_test_util.h"

namespace velto::port {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The form of a random (version 4) UUID in upper case: the third group starts with 4 and the
// fourth with 8, 9, A or B. MatchesRegex needs the whole string to match.
const char* kUuid = "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}";

class IdentifiersTest : public ::testing::Test {
protected:
    void TearDown() override { AppPaths::reset(); }
    TempDir dir;
    // Built from dir, so it has to be declared after it.
    std::string path = dir / "Identifiers.plist";
};

TEST_F(IdentifiersTest, MadeOnceAndStableAcrossRestarts) {
    std::string vendor, advertising;
    {
        Identifiers ids(path);
        vendor = ids.identifierForVendor();
        advertising = ids.advertisingIdentifier();
    }
    EXPECT_THAT(vendor, MatchesRegex(kUuid));
    EXPECT_THAT(advertising, MatchesRegex(kUuid));
    EXPECT_NE(vendor, advertising);
    // Readable and writable by the owner only.
    EXPECT_EQ(test::modeOf(path), 0600);

    Identifiers again(path);
    EXPECT_EQ(again.identifierForVendor(), vendor);
    EXPECT_EQ(again.advertisingIdentifier(), advertising);

    // A different file gets a different identifier, so the value belongs to the store and is not
    // computed from the machine.
    Identifiers elsewhere(dir / "other.plist");
    EXPECT_NE(elsewhere.identifierForVendor(), vendor);
}

TEST_F(IdentifiersTest, LimitedTrackingReadsAsZeros) {
    Identifiers ids(path);
    const std::string advertising = ids.advertisingIdentifier();
    EXPECT_TRUE(ids.isAdvertisingTrackingEnabled());

    // The zeros stand in for the advertising identifier only while the limit is on; the real one
    // returns unchanged when it is lifted.
    ids.setLimitAdTracking(true);
    EXPECT_FALSE(ids.isAdvertisingTrackingEnabled());
    EXPECT_EQ(ids.advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
    EXPECT_THAT(ids.identifierForVendor(), MatchesRegex(kUuid));  // unaffected

    ids.setLimitAdTracking(false);
    EXPECT_EQ(ids.advertisingIdentifier(), advertising);
    // The kept identifier never turned into zeros on disk.
    EXPECT_EQ(Identifiers(path).advertisingIdentifier(), advertising);
}

TEST_F(IdentifiersTest, BadKeptValuesAreReplacedGoodOnesKept) {
    // A valid version 4 UUID in lower case (groups 4978 and 8695), so it is kept but read back in
    // upper case. The all-zero advertising identifier stored beside it does not count as valid and
    // is replaced.
    const std::string kept = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    ASSERT_TRUE(PropertyList::writeFile(
        path,
        Value(Dictionary{{"identifierForVendor", Value(kept)},
                         {"advertisingIdentifier", Value("00000000-0000-0000-0000-000000000000")}}),
        PlistFormat::Xml));
    std::string advertising;
    {
        Identifiers ids(path);
        EXPECT_EQ(ids.identifierForVendor(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
        advertising = ids.advertisingIdentifier();
        EXPECT_THAT(advertising, MatchesRegex(kUuid));
    }
    // A new object sees the same replacement, so it was saved and not just held in memory.
    EXPECT_EQ(Identifiers(path).advertisingIdentifier(), advertising);

    test::writeFile(path, "garbage");
    // Capture starts before construction because the complaint about the unreadable file is
    // printed while the object is being built.
    testing::internal::CaptureStderr();
    Identifiers fresh(path);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("identifiers"));
    EXPECT_THAT(fresh.identifierForVendor(), MatchesRegex(kUuid));
    // The bad file's bytes survive under a .corrupt name, while the original path receives the new
    // identifiers.
    EXPECT_EQ(test::readBytes(path + ".corrupt"), Data({'g', 'a', 'r', 'b', 'a', 'g', 'e'}));
    EXPECT_EQ(Identifiers(path).identifierForVendor(), fresh.identifierForVendor());
}

TEST_F(IdentifiersTest, StandardIsKeptInLibrary) {
    // The standard store lives in the app's library folder, so AppPaths has to be set before its
    // first use.
    ASSERT_TRUE(AppPaths::init(dir / "home"));
    const std::string vendor = Identifiers::standard().identifierForVendor();
    // Each call returns the same object, and its file can be opened as an ordinary store.
    EXPECT_EQ(&Identifiers::standard(), &Identifiers::standard());
    EXPECT_EQ(Identifiers(AppPaths::library() + "/Identifiers.plist").identifierForVendor(), vendor);
}

}  // namespace
}  // namespace velto::port
