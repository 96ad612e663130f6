// The waiting notice as the SDK bundle builds it: rounded and clipped, its status line, and its
// two buttons, tapped, each running its block with the notice's error and status at that moment
// (the first taking the notice out of its cover, the second leaving it there); without a block
// a button does nothing.
#include "channel_sdk/payment/qn_pay_notice_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/core/capture.h"
#include "tests/channel_sdk/payment/payment_page_fixture.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/support/png_compare.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;

class PayNoticeTest : public PaymentPageTest {};

TEST_F(PayNoticeTest, LoadsRoundedAndClippedWithItsStatusLine) {
    auto notice = sdk::QNPayNoticeView::fromBundle();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->layer().cornerRadius, 5);
    EXPECT_TRUE(notice->clipsToBounds());
    ASSERT_NE(notice->statusL.lock(), nullptr);
    notice->setStatusText("支付中...");
    EXPECT_EQ(notice->statusL.lock()->text(), "支付中...");
    EXPECT_EQ(notice->statusText(), "支付中...");
    EXPECT_FALSE(notice->payError.has_value());
}

// On a blue ground: the corner outside the 5-point radius shows the ground, the box is white, the
// first button orange.
TEST_F(PayNoticeTest, PictureIsAWhiteBoxWithRoundedCorners) {
    auto ground = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 200));
    ground->setBackgroundColor(ui::Color{0, 0, 1, 1});
    auto notice = sdk::QNPayNoticeView::fromBundle();
    ASSERT_NE(notice, nullptr);
    notice->setFrame({15, 15, notice->frame().width(), notice->frame().height()});
    notice->setStatusText("支付中...");
    ground->addSubview(notice);
    auto image = ui::captureView(*ground, 2);
    ASSERT_NE(image, nullptr);
    auto png = throughPng(ui::pictureOf(*image), 2, imageOutputDir() + "/pay_notice.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->at(15.5, 15.5), 0x0000FFFFu);              // clipped corner
    EXPECT_EQ(png->at(15 + 269.5, 15 + 169.5), 0x0000FFFFu);  // the opposite one
    EXPECT_EQ(png->at(15 + 5, 15 + 5), 0xFFFFFFFFu);          // inside the radius
    EXPECT_EQ(png->at(15 + 2, 15 + 105), 0xFFFFFFFFu);
    EXPECT_EQ(png->at(15 + 20, 15 + 135), 0xFF7E00FFu);       // the first button's ground
}

TEST_F(PayNoticeTest, ButtonsRunTheirBlocksWithTheErrorAndStatusOfTheMoment) {
    auto cover = std::make_shared<ui::View>(window->bounds());
    cover->setBackgroundColor(ui::Color{0, 0, 0, 0.2});
    window->addSubview(cover);
    auto notice = sdk::QNPayNoticeView::fromBundle();
    ASSERT_NE(notice, nullptr);
    notice->setCenter({cover->bounds().midX(), cover->bounds().midY()});
    cover->addSubview(notice);
    app->layoutIfNeeded();
    ui::View* gameBtn = named(*notice, "gameBtn");
    ui::View* applyBtn = named(*notice, "applyBtn");
    ASSERT_NE(gameBtn, nullptr);
    ASSERT_NE(applyBtn, nullptr);

    const sdk::PayError waiting{"支付失败", 1, {}};
    notice->payError = waiting;
    notice->payStatus = "支付失败";
    notice->setStatusText("支付中...");

    // No blocks yet: nothing happens, the notice stays.
    tap(*applyBtn);
    tap(*gameBtn);
    EXPECT_EQ(notice->superview(), cover.get());

    struct Left {
        std::string button;
        std::optional<sdk::PayError> error;
        std::string status;
        bool inCover;
    };
    std::vector<Left> left;
    notice->goToGameBlock = [&](const std::optional<sdk::PayError>& e, const std::string& s) {
        left.push_back({"game", e, s, notice->superview() == cover.get()});
    };
    notice->goToApplyBlock = [&](const std::optional<sdk::PayError>& e, const std::string& s) {
        left.push_back({"apply", e, s, notice->superview() == cover.get()});
    };

    tap(*applyBtn);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].button, "apply");
    EXPECT_EQ(left[0].error, std::optional<sdk::PayError>(waiting));
    EXPECT_EQ(left[0].status, "支付失败");
    EXPECT_TRUE(left[0].inCover);
    EXPECT_EQ(notice->superview(), cover.get());

    // Confirmed meanwhile: the first button reports no error and the new status, out of the
    // cover by the time its block runs.
    notice->payError.reset();
    notice->payStatus = "支付成功";
    notice->setStatusText("支付成功");
    tap(*gameBtn);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].button, "game");
    EXPECT_EQ(left[1].error, std::nullopt);
    EXPECT_EQ(left[1].status, "支付成功");
    EXPECT_FALSE(left[1].inCover);
    EXPECT_EQ(notice->superview(), nullptr);
}

}  // namespace
}  // namespace velto::test
