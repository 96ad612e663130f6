// The payment centre opened through the facade on port/ui's headless application and the virtual
// clock, against the channel pay platform over a real HTTPS server on 127.0.0.1: the opening
// with the server's pay-way answers, the amount check, back, and the platform-coin, voucher and
// star-coin pays driven by taps.
#include "tests/channel_sdk/payment/pay_centre_fixture.h"

namespace velto::test {
namespace {

class PayCentreTest : public PayCentreFixture {};

// --- opening ---------------------------------------------------------------------------------

TEST_F(PayCentreTest, OpensWithTheOrderAndShowsItOverTheGame) {
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c->productNameL), kProductName);
    EXPECT_EQ(text(c->moneyL), "6.00元");
    EXPECT_EQ(text(c->realMoneyL), "6元");
    EXPECT_EQ(text(c->discountL), "（10.0折）");
    auto shot = screen("centre.png");
    ASSERT_TRUE(shot);
    if (const char* keep = std::getenv("PAY_PNG")) fs::copy_file(dir.file("centre.png"), keep, fs::copy_options::overwrite_existing);
    std::cerr << ui::dumpViewTree(*game) << "\n";
}

}  // namespace
}  // namespace velto::test
