// The coupon picker from the SDK storyboard against the channel platform's coupons, driven by
// injected touches: the request with the order amount ("mm"), the rows in reply order with their
// texts, the use buttons' colours in a PNG of the screen (blue for a usable coupon, grey and
// untouchable for another), a pick handing the coupon back once and closing, leaving with nothing,
// the box page opened only for web addresses, replies that list nothing (refused, empty, odd
// shapes, no reply, a reply after the picker has gone) and the reading of odd entries.
#include "channel_sdk/payment/qn_coupons_vc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "port/ui/core/drawing.h"
#include "tests/channel_sdk/payment/payment_screens_fixture.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;

class CouponsTest : public PaymentScreensTest {
protected:
    void SetUp() override {
        PaymentScreensTest::SetUp();
        // The payment centre's storyboard, which holds the picker's scene.
        storyboard = sdk::newPayStoryboard();
        ASSERT_NE(storyboard, nullptr);
    }

    // A picker for the amount, presented over the root screen; waits for its request and the
    // answer (unless the server holds it).
    std::shared_ptr<sdk::QNCouponsVC> open(const std::string& money = "100", bool withBlock = true,
                                           bool answerHeld = false) {
        auto vc = std::dynamic_pointer_cast<sdk::QNCouponsVC>(
            storyboard->instantiateViewControllerWithIdentifier(sdk::QNCouponsVC::kStoryboardIdentifier));
        EXPECT_NE(vc, nullptr);
        if (!vc) return nullptr;
        vc->setApi(&api());
        vc->money = money;
        if (withBlock) vc->couponsBlock = [this](const sdk::QNCouponsModel& m) { picked.push_back(m); };
        vc->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        vc->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
        const size_t before = server.requests(sdk::QNCouponsVC::kPath).size();
        root->presentViewController(vc, true);
        EXPECT_TRUE(waitForPath(sdk::QNCouponsVC::kPath, before + 1));
        EXPECT_TRUE(runUntilIdle({.heldTasks = answerHeld ? 1u : 0u}));
        app->layoutIfNeeded();
        return vc;
    }

    sdk::QNCouponsCell* row(sdk::QNCouponsVC& vc, int r) {
        return dynamic_cast<sdk::QNCouponsCell*>(vc.tableView->cellForRow({0, r}));
    }
    // Each shown row as "name|value|threshold|validity|kind|on" (on: the use button is enabled).
    std::vector<std::string> rows(sdk::QNCouponsVC& vc) {
        std::vector<std::string> out;
        for (int r = 0; r < vc.tableView->numberOfRows(0); ++r) {
            auto* c = row(vc, r);
            if (!c) {
                out.push_back("(no cell)");
                continue;
            }
            out.push_back(c->nameL.lock()->text() + "|" + c->couponsL.lock()->text() + "|" + c->moneyL.lock()->text() +
                          "|" + c->timeL.lock()->text() + "|" + c->showL.lock()->text() + "|" +
                          (c->btn.lock()->isEnabled() ? "on" : "off"));
        }
        return out;
    }
    bool shown(const std::shared_ptr<sdk::QNCouponsVC>& vc) const { return root->presentedViewController() == vc.get(); }

    std::shared_ptr<ui::Storyboard> storyboard;
    std::vector<sdk::QNCouponsModel> picked;
};

const std::vector<PayCoupon> kThree = {
    {"c1", "满100减10", "100", "10", "2026-12-31", "1", "0"},
    {"c2", "本游戏专用", "50", "5", "2026-06-30", "0", "7"},
    {"c3", "大额券", "500", "60", "长期有效", "1", "0"},
};

TEST_F(CouponsTest, SendsTheAmountAndListsEveryCouponInReplyOrder) {
    pay->setCoupons(kThree);
    auto vc = open("100");
    ASSERT_NE(vc, nullptr);
    const auto sent = server.requests(sdk::QNCouponsVC::kPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].transport, ChannelTransport::Coded);
    EXPECT_EQ(sent[0].fields,
              (port::Dictionary{{"z", "u1"}, {"b", "77"}, {"e", "1001"}, {"f", "agent-9"}, {"mm", "100"}}));
    EXPECT_EQ(rows(*vc), (std::vector<std::string>{
                             "满100减10|10元|满100元可用|有效期:2026-12-31|通用券|on",
                             "本游戏专用|5元|满50元可用|有效期:2026-06-30|专用券|off",
                             "大额券|60元|满500元可用|有效期:长期有效|通用券|on",
                         }));
    EXPECT_EQ(vc->tableView->rowHeight(), 100);
    EXPECT_EQ(vc->tableView->contentInset().bottom, 50);
    EXPECT_EQ(vc->tableView->superview(), vc->couponsView.lock().get());
    // A portrait phone: the narrow margin.
    EXPECT_EQ(vc->left.lock()->constant(), 10);
    EXPECT_FALSE(vc->shouldAutorotate());
    EXPECT_TRUE(picked.empty());
}

TEST_F(CouponsTest, LandscapeScreenWithAHomeIndicatorKeepsTheListClearOfTheCorners) {
    struct Case {
        ui::InterfaceOrientation orientation;
        bool cutout;
        double left;
    };
    const std::vector<Case> cases = {
        {ui::InterfaceOrientation::Portrait, false, 10},
        {ui::InterfaceOrientation::Portrait, true, 10},
        {ui::InterfaceOrientation::LandscapeLeft, false, 10},
        {ui::InterfaceOrientation::LandscapeLeft, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ui::orientationName(c.orientation)) + (c.cutout ? " with a cut-out" : ""));
        if (c.cutout) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        app->setStatusBarOrientation(c.orientation);
        app->layoutIfNeeded();
        auto vc = open();
        ASSERT_NE(vc, nullptr);
        EXPECT_EQ(vc->left.lock()->constant(), c.left);
        EXPECT_EQ(vc->couponsView.lock()->frame().minX(), c.left);
        vc->doCancel();
        settleUi();
        app->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
        ui::Screen::mainScreen().clearSafeAreaInsets();
    }
}

TEST_F(CouponsTest, UsableButtonIsBlueAndAnUnusableOneGreyInThePicture) {
    pay->setCoupons(kThree);
    auto vc = open();
    ASSERT_NE(vc, nullptr);
    const auto pixels = throughPng(ui::renderWindowAndAbove(*window, 2), 2, serverApp->app.home() + "/coupons.png");
    ASSERT_TRUE(pixels);
    struct Case {
        int row;
        uint32_t rgba;
    };
    for (const Case& c : {Case{0, 0x3092F6FFu}, Case{1, 0xAAAAAAFFu}, Case{2, 0x3092F6FFu}}) {
        SCOPED_TRACE(c.row);
        auto* cell = row(*vc, c.row);
        ASSERT_NE(cell, nullptr);
        auto btn = cell->btn.lock();
        const ui::Rect r = btn->convertRect(btn->bounds(), nullptr);
        // Inside the rounded corners, clear of the centred caption.
        EXPECT_EQ(pixels->at(r.minX() + 6, r.minY() + 6), c.rgba);
        EXPECT_EQ(pixels->at(r.maxX() - 6, r.maxY() - 6), c.rgba);
        // Rounded: the white card shows at the very corner.
        EXPECT_EQ(btn->layer().cornerRadius, 5);
        EXPECT_EQ(pixels->at(r.minX() + 0.2, r.minY() + 0.2), 0xFFFFFFFFu);
    }
    const std::string dump = ui::dumpViewTree(*vc->view());
    EXPECT_NE(dump.find("QNCouponsCell"), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"满500元可用\""), std::string::npos) << dump;
}

TEST_F(CouponsTest, PickingHandsTheCouponBackOnceAndCloses) {
    pay->setCoupons(kThree);
    auto vc = open();
    ASSERT_NE(vc, nullptr);
    // The grey button takes no touch: nothing is picked, the picker stays.
    tap(*row(*vc, 1)->btn.lock());
    settleUi();
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(shown(vc));

    tap(*row(*vc, 2)->btn.lock());
    settleUi();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].cid, "c3");
    EXPECT_EQ(picked[0].pay_money, "500");
    EXPECT_EQ(picked[0].coupon_money, "60");
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Closed and released: nothing of it is left on the window.
    std::weak_ptr<sdk::QNCouponsVC> weak = vc;
    vc.reset();
    pump();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(server.requests(sdk::QNCouponsVC::kPath).size(), 1u);
}

TEST_F(CouponsTest, WithoutABlockAPickLeavesThePickerOpen) {
    pay->setCoupons(kThree);
    auto vc = open("100", false);
    ASSERT_NE(vc, nullptr);
    tap(*row(*vc, 0)->btn.lock());
    settleUi();
    EXPECT_TRUE(shown(vc));
}

TEST_F(CouponsTest, LeavingHandsNothingBackAndTheBoxPageOpensOnlyForWebAddresses) {
    // A stand-in app that would take its scheme if the picker handed it over.
    app->registerApp("qirnelbox", "com.example.box");
    struct Case {
        std::optional<std::string> boxUrl;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://box.example.com/wap", true},
        {"HTTP://box.example.com/wap", true},
        {"qirnelbox://open", false},
        {"javascript:alert(1)", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxUrl.value_or("(none)"));
        vale().setIosWapBoxUrl(c.boxUrl);
        const size_t before = app->openedURLs().size();
        auto vc = open();
        ASSERT_NE(vc, nullptr);
        tap(*named(*vc->view(), "couponsBox"));
        settleUi();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        if (c.opened) {
            ASSERT_EQ(app->openedURLs().size(), before + 1);
            EXPECT_EQ(app->openedURLs().back(), *c.boxUrl);
        } else {
            EXPECT_EQ(app->openedURLs().size(), before);
        }
    }
    EXPECT_TRUE(app->receivedURLs("qirnelbox").empty());

    // The close button: nothing handed back, nothing opened.
    vale().setIosWapBoxUrl("https://box.example.com/wap");
    const size_t before = app->openedURLs().size();
    auto vc = open();
    tap(*named(*vc->view(), "couponsClose"));
    settleUi();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(app->openedURLs().size(), before);
    EXPECT_TRUE(picked.empty());
}

TEST_F(CouponsTest, RepliesThatListNothingLeaveItEmptyAndSilent) {
    const std::vector<const char*> replies = {
        R"({"code":1,"data":[]})",
        R"({"code":0,"data":[{"cid":"c1","av":"1"}],"msg":"失败"})",
        R"({"code":"2","data":[{"cid":"c1","av":"1"}]})",
        R"({"data":[{"cid":"c1","av":"1"}]})",
        R"({"code":1})",
        R"({"code":1,"data":null})",
        R"({"code":1,"data":{"cid":"c1"}})",
        R"({"code":1,"data":"c1"})",
        R"([1,2,3])",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        server.answer(sdk::QNCouponsVC::kPath, ChannelAnswer::dictionary(json(reply)));
        auto vc = open();
        ASSERT_NE(vc, nullptr);
        EXPECT_TRUE(vc->dataSource.empty());
        EXPECT_EQ(vc->tableView->numberOfRows(0), 0);
        EXPECT_TRUE(toasts(*vc->view()).empty());
        vc->doCancel();
        settleUi();
    }
    // No reply at all.
    server.answer(sdk::QNCouponsVC::kPath, ChannelAnswer::cut());
    auto vc = open();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(vc->dataSource.empty());
    EXPECT_TRUE(toasts(*vc->view()).empty());
    EXPECT_TRUE(picked.empty());
}

TEST_F(CouponsTest, AReplyAfterThePickerHasGoneIsDropped) {
    pay->setCoupons(kThree);
    server.answer(sdk::QNCouponsVC::kPath, ChannelAnswer::dictionary(json(R"({"code":1,"data":[{"cid":"c1","av":"1"}]})"))
                                               .heldBy("late"));
    auto vc = open("100", true, true);
    ASSERT_NE(vc, nullptr);
    std::weak_ptr<sdk::QNCouponsVC> weak = vc;
    vc->doCancel();
    vc.reset();
    pump();
    EXPECT_TRUE(weak.expired());
    server.release("late");
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(CouponsTest, ModelReadsEveryFieldAsTextAndTheKindFromTheGameId) {
    struct Case {
        const char* entry;
        sdk::QNCouponsModel model;
        bool usable;
        bool gameBound;
    };
    const std::vector<Case> cases = {
        {R"({"gamename":"g","cid":12,"coupon_name":"n","pay_money":100,"coupon_money":9.5,"av_time":"t","av":"1","gid":"7"})",
         {"g", "12", "n", "100", "9.5", "t", "1", "7"}, true, true},
        {R"({"cid":"c","av":1,"gid":0})", {"", "c", "", "", "", "", "1", "0"}, true, false},
        {R"({"cid":"c","av":"0","gid":"0"})", {"", "c", "", "", "", "", "0", "0"}, false, false},
        {R"({"cid":null,"av":"yes","gid":"x","pay_money":[1],"coupon_money":{"a":1}})",
         {"", "", "", "", "", "", "yes", "x"}, false, false},
        {R"({})", {}, false, false},
        {R"([1])", {}, false, false},
        {R"("c1")", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const sdk::QNCouponsModel m = sdk::QNCouponsModel::initWithDictionary(json(c.entry));
        EXPECT_EQ(m, c.model);
        EXPECT_EQ(m.isUsable(), c.usable);
        EXPECT_EQ(m.isGameBound(), c.gameBound);
    }
}

}  // namespace
}  // namespace velto::test
