#include "runtime/core/util/printf_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace {

TEST(PrintfBufferTest, FormatsInOwnStorageUntil511Characters) {
    PrintfBuffer b;
    EXPECT_EQ(b.capacity(), 512u);
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_EQ(b.formatf("%s-%d", "x", 42), 4);
    EXPECT_STREQ(b.c_str(), "x-42");
    EXPECT_EQ(b.appendf("%.*s", 507, std::string(600, 'y').c_str()), 507);
    EXPECT_EQ(b.length(), 511u);
    EXPECT_TRUE(b.usesOwnStorage());
    EXPECT_EQ(b.appendf("z"), 1);
    EXPECT_FALSE(b.usesOwnStorage());
    EXPECT_EQ(b.view(), "x-42" + std::string(507, 'y') + "z");
}

TEST(PrintfBufferTest, GrowthSizes) {
    struct Case {
        size_t chars;
        size_t capacity;
    } cases[] = {
        {511, 512},
        {600, 1024},    // doubling wins
        {3000, 3008},   // what the text needs, rounded up to 32, wins
    };
    for (const auto& c : cases) {
        PrintfBuffer b;
        std::string text(c.chars, 'a');
        EXPECT_EQ(b.formatf("%s", text.c_str()), int(c.chars));
        EXPECT_EQ(b.length(), c.chars);
        EXPECT_EQ(b.capacity(), c.capacity) << c.chars;
        EXPECT_EQ(b.view(), text);
    }

    // append: the larger of the doubled capacity and capacity + count + 1 rounded up to 32;
    // from 1 MiB on the step is 1 MiB.
    PrintfBuffer big;
    std::string mib(1 << 20, 'm');
    ASSERT_TRUE(big.append(mib));
    EXPECT_EQ(big.capacity(), 1049120u);  // 512 + 1048577 rounded up to 32
    ASSERT_TRUE(big.append(std::string(600, 'n')));
    EXPECT_EQ(big.capacity(), 1049120u + (1u << 20));
    EXPECT_EQ(big.length(), (1u << 20) + 600);
    EXPECT_EQ(big.view().substr(big.length() - 601), "m" + std::string(600, 'n'));
}

TEST(PrintfBufferTest, FormatfReusesTheGrownStorage) {
    PrintfBuffer b;
    b.formatf("%s", std::string(3000, 'a').c_str());
    const char* grown = b.data();
    EXPECT_EQ(b.formatf("%d", 7), 1);
    EXPECT_EQ(b.data(), grown);
    EXPECT_EQ(b.capacity(), 3008u);
    EXPECT_STREQ(b.c_str(), "7");
    PrintfBuffer fresh;
    EXPECT_TRUE(fresh.usesOwnStorage());
}

TEST(PrintfBufferTest, AppendsBytesAndCText) {
    PrintfBuffer b;
    EXPECT_TRUE(b.append("abc"));
    EXPECT_TRUE(b.append("de\0fg", 5));  // with a count the NUL is text
    EXPECT_TRUE(b.append(nullptr, 0));
    EXPECT_EQ(b.view(), std::string_view("abcde\0fg", 8));
    EXPECT_EQ(b.c_str()[8], '\0');
}

TEST(PrintfBufferTest, AnUnformattableArgumentAppendsNothing) {
    // In the C locale a wide character beyond ASCII has no multibyte form: an illegal sequence.
    PrintfBuffer b;
    b.formatf("keep");
    EXPECT_EQ(b.appendf("%ls", L"\u4E2D"), 0);
    EXPECT_STREQ(b.c_str(), "keep");
    EXPECT_EQ(b.length(), 4u);
}

}  // namespace
}  // namespace velto
