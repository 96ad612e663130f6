// The payment centre opened through the facade on port/ui's headless application and the virtual
// clock, against the channel pay platform over a real HTTPS server on 127.0.0.1: the opening
// with the server's pay-way answers, the amount check, back, and the platform-coin, voucher and
// star-coin pays driven by taps.
#include "channel_sdk/payment/qn_coupons_vc.h"
#include "tests/channel_sdk/payment/pay_centre_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/real_time_bound.h"

namespace velto::test {
namespace {

using Style = sdk::QNNewPayVC::PayStyle;

class PayCentreTest : public PayCentreFixture {
public:
    // Whether the whole text of label is struck through once.
    static bool struckThrough(const std::weak_ptr<ui::Label>& label) {
        auto l = label.lock();
        if (!l || l->attributedText().length() == 0) return false;
        const ui::AttributedString& text = l->attributedText();
        ui::TextRange run;
        const ui::AttributeValue* v = text.attribute(ui::kStrikethroughStyleAttributeName, 0, &run);
        const double* style = v ? std::get_if<double>(v) : nullptr;
        return style && *style == ui::kUnderlineStyleSingle && run.location == 0 && run.length == text.length();
    }

    // The coupon picker over the centre, its rows listed.
    std::shared_ptr<sdk::QNCouponsVC> openPicker(sdk::QNNewPayVC& c) {
        tap(c.couponsBtn);
        driver.advance(1s);
        // A child presents from its outermost parent, the centre's navigation controller.
        ui::ViewController* over = c.navigationController() ? c.navigationController()->presentedViewController()
                                                            : c.presentedViewController();
        auto* presented = dynamic_cast<sdk::QNCouponsVC*>(over);
        if (!presented) return nullptr;
        std::shared_ptr<sdk::QNCouponsVC> picker = presented->shared_from_this();
        if (!waitFor([&] { return !picker->dataSource.empty(); })) return nullptr;
        app->layoutIfNeeded();
        return picker;
    }
    // Picks the picker's row of the coupon cid with its use button.
    void pickCoupon(sdk::QNNewPayVC& c, const std::string& cid) {
        auto picker = openPicker(c);
        ASSERT_NE(picker, nullptr);
        for (ui::TableViewCell* cell : picker->tableView->visibleCells())
            if (auto* row = dynamic_cast<sdk::QNCouponsCell*>(cell); row && row->model().cid == cid) {
                tap(row->btn);
                driver.advance(1s);
                pump();
                app->layoutIfNeeded();
                return;
            }
        FAIL() << "no row for coupon " << cid;
    }
};

// --- opening ---------------------------------------------------------------------------------

// One answer of the pay-way list (or its absence) and what the centre shows after it.
struct OpeningCase {
    const char* name;
    std::string amount = "6.00";
    std::vector<int> ways = {2};
    std::optional<port::Value> discount;  // absent: the key is left out
    // Server answers beyond the platform's, set before the opening.
    std::function<void(PayCentreTest&)> server;
    // What the player does once the answer is in.
    std::function<void(PayCentreTest&, sdk::QNNewPayVC&)> then;
    std::string rows;  // the rows left visible, in layout order
    unsigned style;
    std::string realMoney;
    std::string discountLine;
    bool alipayTwo = false;
    bool wxpayTwo = false;
    std::vector<std::string> toasts;
};

TEST_F(PayCentreTest, OpeningFollowsThePayWayAnswer) {
    const std::string all = "alipay,GFAlipay,wx,GFWx,ptb,djq,xin";
    const std::vector<OpeningCase> cases = {
        {.name = "one way, no discount", .rows = "alipay", .style = Style::kStyleAlipayH5, .realMoney = "6元",
         .discountLine = "（10.0折）"},
        {.name = "platform coins first", .ways = {1, 2}, .rows = "alipay,ptb", .style = Style::kStylePtb,
         .realMoney = "60平台币", .discountLine = "（10.0折）"},
        {.name = "WeChat H5 only", .ways = {3}, .rows = "wx", .style = Style::kStyleWxH5, .realMoney = "6元",
         .discountLine = "（10.0折）"},
        {.name = "official WeChat, second path", .ways = {32}, .rows = "GFWx", .style = Style::kStyleGFWx,
         .realMoney = "6元", .discountLine = "（10.0折）", .wxpayTwo = true},
        {.name = "Alipay app 5 then 31", .ways = {5, 31}, .rows = "GFAlipay", .style = Style::kStyleAlipayApp,
         .realMoney = "6元", .discountLine = "（10.0折）", .alipayTwo = true},
        {.name = "Alipay app 31 then 5", .ways = {31, 5}, .rows = "GFAlipay", .style = Style::kStyleAlipayApp,
         .realMoney = "6元", .discountLine = "（10.0折）", .alipayTwo = false},
        {.name = "discount 0", .discount = port::Value(0), .rows = "alipay", .style = Style::kStyleAlipayH5,
         .realMoney = "6元", .discountLine = "（10.0折）"},
        {.name = "discount 0.85 on 10.00", .amount = "10.00", .discount = port::Value(0.85), .rows = "alipay",
         .style = Style::kStyleAlipayH5, .realMoney = "8.5元", .discountLine = "（8.5折）"},
        {.name = "discount as text", .amount = "10.00", .discount = port::Value("0.9"), .rows = "alipay",
         .style = Style::kStyleAlipayH5, .realMoney = "9元", .discountLine = "（9.0折）"},
        {.name = "star coins with a 2-yuan coupon, then Alipay H5",
         .amount = "10.00",
         .ways = {10, 2},
         .discount = port::Value(0.9),
         .then =
             [](PayCentreTest& t, sdk::QNNewPayVC& c) {
                 EXPECT_EQ(text(c.realMoneyL), "10.00元");  // no discount for star coins
                 EXPECT_EQ(text(c.discountL), "");
                 t.pickCoupon(c, "c2");
                 EXPECT_EQ(text(c.realMoneyL), "8元");
                 EXPECT_EQ(c.couponsBtn.lock()->title(ui::ControlState::Normal), "满10减2");
                 EXPECT_EQ(sdk::pendingPayOrder().couponId, "c2");
                 t.tap(c.alipayIconBtn);
             },
         .rows = "alipay,xin",
         .style = Style::kStyleAlipayH5,
         .realMoney = "7.2元",
         .discountLine = "（9.0折）"},
        {.name = "a coupon worth more than the amount",
         .amount = "10.00",
         .ways = {4, 2},
         .discount = port::Value(0.9),
         .then =
             [](PayCentreTest& t, sdk::QNNewPayVC& c) {
                 t.pickCoupon(c, "c20");
                 EXPECT_EQ(text(c.realMoneyL), "0元");
                 EXPECT_EQ(sdk::pendingPayOrder().couponAmount, "0");
                 EXPECT_EQ(sdk::pendingPayOrder().realAmount, "0");
                 t.tap(c.alipayIconBtn);
             },
         .rows = "alipay,djq",
         .style = Style::kStyleAlipayH5,
         .realMoney = "0元",
         .discountLine = "（9.0折）"},
        {.name = "a coupon whose value is no number is not used",
         .amount = "10.00",
         .ways = {2},
         .discount = port::Value(0.9),
         .then =
             [](PayCentreTest& t, sdk::QNNewPayVC& c) {
                 t.pickCoupon(c, "cbad");
                 EXPECT_EQ(c.couponsBtn.lock()->title(ui::ControlState::Normal), "选择优惠券");
                 EXPECT_FALSE(sdk::pendingPayOrder().couponId.has_value());
                 EXPECT_EQ(sdk::pendingPayOrder().couponAmount, "10.00");
             },
         .rows = "alipay",
         .style = Style::kStyleAlipayH5,
         .realMoney = "9元",
         .discountLine = "（9.0折）"},
        {.name = "a coupon worth less than nothing is not used",
         .amount = "10.00",
         .ways = {4, 2},
         .discount = port::Value(0.9),
         .then =
             [](PayCentreTest& t, sdk::QNNewPayVC& c) {
                 t.pickCoupon(c, "cneg");
                 EXPECT_EQ(c.couponsBtn.lock()->title(ui::ControlState::Normal), "选择优惠券");
                 EXPECT_FALSE(sdk::pendingPayOrder().couponId.has_value());
                 EXPECT_EQ(sdk::pendingPayOrder().couponAmount, "10.00");
                 EXPECT_EQ(sdk::pendingPayOrder().realAmount, "9");
                 t.tap(c.djqIconBtn);
                 EXPECT_EQ(text(c.realMoneyL), "10.00元");
                 t.tap(c.alipayIconBtn);
             },
         .rows = "alipay,djq",
         .style = Style::kStyleAlipayH5,
         .realMoney = "9元",
         .discountLine = "（9.0折）"},
        {.name = "coin price rounds up", .amount = "9.99", .ways = {1}, .rows = "ptb", .style = Style::kStylePtb,
         .realMoney = "100平台币", .discountLine = "（10.0折）"},
        {.name = "the selected way again changes nothing",
         .ways = {1, 2},
         .then =
             [](PayCentreTest& t, sdk::QNNewPayVC& c) {
                 c.realMoneyL.lock()->setText("mark");
                 t.tap(c.ptbIconBtn);
                 EXPECT_EQ(text(c.realMoneyL), "mark");
                 t.tap(c.alipayIconBtn);
                 t.tap(c.ptbIconBtn);
             },
         .rows = "alipay,ptb",
         .style = Style::kStylePtb,
         .realMoney = "60平台币",
         .discountLine = "（10.0折）"},
        {.name = "empty data", .ways = {}, .rows = "", .style = Style::kStyleNone, .realMoney = "6元",
         .discountLine = "（10.0折）"},
        {.name = "a code outside the table first", .ways = {7, 2}, .rows = "alipay", .style = 7, .realMoney = "6元",
         .discountLine = "（10.0折）"},
        {.name = "code 0",
         .server =
             [](PayCentreTest& t) {
                 t.server.answer("pay/getPayWayios", ChannelAnswer::dictionary(port::Value(port::Dictionary{
                                                         {"code", 0}, {"msg", "暂无可用的支付方式"}})));
             },
         .rows = all,
         .style = Style::kStyleNone,
         .realMoney = "6元",
         .discountLine = "（10.0折）",
         .toasts = {"暂无可用的支付方式"}},
        {.name = "closed port",
         .server = [](PayCentreTest& t) { t.server.stop(); },
         .rows = all,
         .style = Style::kStyleAlipayH5,
         .realMoney = "6元",
         .discountLine = "（10.0折）"},
    };
    pay->setCoupons({{.cid = "c2", .couponName = "满减券", .payMoney = "10", .couponMoney = "2"},
                     {.cid = "c20", .couponName = "大额券", .payMoney = "5", .couponMoney = "20"},
                     {.cid = "cbad", .couponName = "坏券", .payMoney = "5", .couponMoney = "abc"},
                     {.cid = "cneg", .couponName = "负券", .payMoney = "5", .couponMoney = "-5"}});
    pay->setBalances({.coins = 1234, .djqFen = 5050, .starFen = 70});

    for (const OpeningCase& k : cases) {
        SCOPED_TRACE(k.name);
        pay->setPayWays(k.ways);
        pay->setDiscount(k.discount);
        if (k.server) k.server(*this);
        // The layout before the answer: every row, nothing selected. The answer is held for
        // this look, since a quick one could land while the centre opens.
        const bool lookBefore = k.name == std::string("one way, no discount");
        if (lookBefore) server.holdEvery("pay/getPayWayios", "ways");
        open(k.amount);
        auto c = centre();
        ASSERT_NE(c, nullptr);
        if (lookBefore) {
            ASSERT_TRUE(server.waitForHeld("ways", 1, kRealTimeBound));
            EXPECT_EQ(visibleRows(*c), all);
            EXPECT_EQ(c->payStyle, Style::kStyleNone);
            EXPECT_NE(ui::ProgressHUD::HUDForView(*c->view()), nullptr);
            server.release("ways");
        }
        ASSERT_TRUE(waitFor([&] { return ui::ProgressHUD::HUDForView(*c->view()) == nullptr; }));
        driver.advance(1s);
        app->layoutIfNeeded();
        if (k.then) k.then(*this, *c);

        EXPECT_EQ(text(c->moneyL), k.amount + "元");
        EXPECT_TRUE(struckThrough(c->moneyL));
        EXPECT_EQ(text(c->productNameL), kProductName);
        EXPECT_EQ(visibleRows(*c), k.rows);
        EXPECT_EQ(c->payStyle, k.style);
        EXPECT_EQ(text(c->realMoneyL), k.realMoney);
        EXPECT_EQ(text(c->discountL), k.discountLine);
        EXPECT_EQ(c->isAlipayTwo, k.alipayTwo);
        EXPECT_EQ(c->isWxpayTwo, k.wxpayTwo);
        EXPECT_EQ(toastTexts(*c->view()), k.toasts);
        // One button at most shows as selected: the selected style's.
        int selected = 0;
        for (const auto* b : {&c->alipayIconBtn, &c->GFAlipayIconBtn, &c->wxIconBtn, &c->GFWxIconBtn, &c->ptbIconBtn,
                              &c->djqIconBtn, &c->xinIconBtn})
            selected += b->lock()->isSelected() ? 1 : 0;
        const bool known = k.style == 1 || k.style == 2 || k.style == 3 || k.style == 4 || k.style == 5 ||
                           k.style == 6 || k.style == 10;
        EXPECT_EQ(selected, known ? 1 : 0);
        // A hidden row takes no room: the visible ones sit one under the other.
        double y = 0;
        for (const char* row : {"alipayRow", "GFAlipayRow", "wxRow", "GFWxRow", "ptbRow", "djqRow", "xinRow"}) {
            ui::View* v = findNamed(*c->view(), row);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->frame().minY(), y) << row;
            y += v->frame().height();
        }
        if (k.rows == all) {
            EXPECT_EQ(text(c->remainPtbL), "（余额:--）");  // the layout's, no answer read
        } else {
            EXPECT_EQ(text(c->remainPtbL), "（余额:1234平台币）");
            EXPECT_EQ(text(c->remainDjqL), "（余额:50.50元）");
            EXPECT_EQ(text(c->remainXinL), "（余额:0.70元）");
        }
        closeCentre();
        ASSERT_EQ(centre(), nullptr);
    }
    // Opening and going back report nothing.
    EXPECT_TRUE(results.empty());
}

TEST_F(PayCentreTest, OpeningSendsTheCentresOwnKeys) {
    ASSERT_NE(openLoaded(), nullptr);
    const std::vector<ChannelRequest> asked = server.requests("pay/getPayWayios");
    ASSERT_EQ(asked.size(), 1u);
    const port::Dictionary& f = asked[0].fields;
    EXPECT_EQ(asked[0].text("zz"), kUser);
    EXPECT_EQ(asked[0].text("z"), vale->appID().value_or("?"));
    EXPECT_EQ(asked[0].text("b"), vale->gameID().value_or("?"));
    EXPECT_EQ(asked[0].text("bb"), vale->chanelid().value_or("?"));
    EXPECT_EQ(asked[0].text("os"), "ios");
    EXPECT_EQ(f.size(), 5u) << asked[0].describe();
    closeCentre();

    // No stored user: its key is left out.
    vale->setUserName(std::nullopt);
    ASSERT_NE(openLoaded(), nullptr);
    const std::vector<ChannelRequest> again = server.requests("pay/getPayWayios");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].fields.count("zz"), 0u) << again[1].describe();
}

// The blocks keep further from the sides only on a landscape screen with a home indicator (a
// game that plays in landscape turns the interface itself).
TEST_F(PayCentreTest, MarginsWidenOnALandscapeScreenWithAHomeIndicator) {
    struct Case {
        const char* name;
        bool cutout;
        ui::InterfaceOrientation orientation;
        const char* systemVersion;
        double margin;
    };
    const Case cases[] = {
        {"portrait with a home indicator", true, ui::InterfaceOrientation::Portrait, "14.0", 15},
        {"landscape with a home indicator", true, ui::InterfaceOrientation::LandscapeRight, "14.0", 30},
        {"landscape without one", false, ui::InterfaceOrientation::LandscapeRight, "14.0", 15},
        {"landscape with one, system 10", true, ui::InterfaceOrientation::LandscapeRight, "10.3", 15},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        port::DeviceProfile profile = port::DeviceProfile::current();
        profile.systemVersion = k.systemVersion;
        port::ScopedDeviceProfile scoped(profile);
        ui::Screen& screen = ui::Screen::mainScreen();
        if (k.cutout)
            screen.simulateCutout();
        else
            screen.clearSafeAreaInsets();
        app->setStatusBarOrientation(k.orientation);
        auto c = openLoaded();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->infoLeft.lock()->constant(), k.margin);
        EXPECT_EQ(c->typeLeft.lock()->constant(), k.margin);
        EXPECT_EQ(findNamed(*c->view(), "info")->frame().minX(), k.margin);
        EXPECT_EQ(findNamed(*c->view(), "types")->frame().minX(), k.margin);
        closeCentre();
        app->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    }
    ui::Screen::mainScreen().clearSafeAreaInsets();
}

TEST_F(PayCentreTest, ABadAmountOpensNothingAndCallsNothing) {
    auto button = sdk::BRVHelperBtn::shared();
    ASSERT_FALSE(button->isHidden());
    for (const char* amount : {"", "6.0a", "abc", "1.2.3", "..", ".", "1e3", " 6", "-6", "6,00"}) {
        SCOPED_TRACE(amount);
        open(amount);
        EXPECT_EQ(centre(), nullptr);
        EXPECT_EQ(toastTexts(*game), std::vector<std::string>{"金额格式异常"});
        EXPECT_FALSE(button->isHidden());
        driver.advance(5s);  // the toast goes
        pump();
        EXPECT_TRUE(toastTexts(*game).empty());
    }
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requestCount(), 0u) << describeRequests();
    EXPECT_TRUE(results.empty());
    // Plain decimals do open.
    for (const char* amount : {"6", "6.", ".5", "0006.00"}) {
        SCOPED_TRACE(amount);
        ASSERT_NE(openLoaded(amount), nullptr);
        closeCentre();
    }
    // A refused order leaves the order of an open centre alone.
    auto c = openLoaded("6.00");
    ASSERT_NE(c, nullptr);
    facade->loadToPayVC(
        "other-role", "abc", "other-zone", "x", "y", "z", [](const std::string&, const std::string&) {},
        [](const std::string&, int, const std::string&) {});
    pump();
    EXPECT_EQ(sdk::pendingPayOrder().amount, "6.00");
    EXPECT_EQ(sdk::pendingPayOrder().roleId, kRoleId);
    EXPECT_EQ(centre(), c);
}

TEST_F(PayCentreTest, BackClosesWithoutACallAndTheButtonReturns) {
    pay->setPayWays({1, 2, 4});
    auto button = sdk::BRVHelperBtn::shared();
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(sdk::pendingPayOrder().realAmount, "6");

    // The bar's back button, where the player's finger lands.
    auto* nav = c->navigationController();
    ASSERT_NE(nav, nullptr);
    auto left = c->navigationItem().leftBarButtonItem;
    ASSERT_NE(left, nullptr);
    ASSERT_FALSE(left->customView->subviews().empty());
    tap(*left->customView->subviews()[0]);
    driver.advance(1s);
    pump();
    EXPECT_EQ(centre(), nullptr);
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(results.empty());
    // The choices go, the order stays.
    const sdk::PendingPayOrder& order = sdk::pendingPayOrder();
    EXPECT_FALSE(order.realAmount.has_value());
    EXPECT_FALSE(order.couponAmount.has_value());
    EXPECT_FALSE(order.couponId.has_value());
    EXPECT_EQ(order.amount, "6.00");
    EXPECT_EQ(order.roleId, kRoleId);
    std::weak_ptr<sdk::QNNewPayVC> gone = c;
    c.reset();
    pump();
    EXPECT_TRUE(gone.expired());

    // With the button switched off it stays hidden.
    vale->setIsHideSuspend(true);
    ASSERT_NE(openLoaded(), nullptr);
    closeCentre();
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(results.empty());
}

TEST_F(PayCentreTest, TheCentreAsThePlayerSeesIt) {
    pay->setPayWays({1, 2, 3});
    pay->setDiscount(port::Value(0.9));
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    auto shot = screen("centre.png");
    ASSERT_TRUE(shot);
    auto at = [&](const std::weak_ptr<ui::View>& v, double dx, double dy) {
        const auto view = v.lock();
        const ui::Point p = view->convertPoint({dx, dy}, nullptr);
        return shot->at(p.x, p.y);
    };
    // The title bar white, the page grey, the pay button orange.
    EXPECT_TRUE(nearRgb(shot->at(200, 10), 0xFFFFFF));
    EXPECT_TRUE(nearRgb(shot->at(5, 300), 0xF2F2F2));
    auto payButton = std::weak_ptr<ui::View>(c->payBtn.lock());
    EXPECT_TRUE(nearRgb(at(payButton, 10, 5), 0xFF7E00));
    // Three rows, white; below them the grey page.
    ui::View* types = findNamed(*c->view(), "types");
    ASSERT_NE(types, nullptr);
    const ui::Point rows = types->convertPoint({5, 145}, nullptr), below = types->convertPoint({5, 155}, nullptr);
    EXPECT_TRUE(nearRgb(shot->at(rows.x, rows.y), 0xFFFFFF));
    EXPECT_TRUE(nearRgb(shot->at(below.x, below.y), 0xF2F2F2));
    // The amount to pay in the theme's orange somewhere on its line.
    bool orange = false;
    auto real = std::weak_ptr<ui::View>(c->realMoneyL.lock());
    for (double x = 0; x < 60 && !orange; x += 1)
        for (double y = 5; y < 25 && !orange; y += 1) orange = nearRgb(at(real, x, y), 0xFF7E00);
    EXPECT_TRUE(orange);
    // The game does not show through.
    EXPECT_FALSE(nearRgb(shot->at(200, 600), kGameRgb));
    EXPECT_EQ(text(c->realMoneyL), "54平台币");
}

// --- coin, voucher and star-coin pays -------------------------------------------------------

TEST_F(PayCentreTest, PlatformCoinPaySendsCoinsAndClosesWithTheServersMessage) {
    pay->setPayWays({1, 2});
    pay->setDiscount(port::Value(0.9));
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->payStyle, Style::kStylePtb);
    tap(c->payBtn);
    EXPECT_FALSE(c->payBtn.lock()->isEnabled());
    ASSERT_TRUE(waitForResults(1));
    driver.advance(1s);
    pump();

    const std::vector<ChannelRequest> sent = server.requests("Ttbpaynew/ttbnew");
    ASSERT_EQ(sent.size(), 1u);
    const ChannelRequest& r = sent[0];
    EXPECT_EQ(r.text("z"), "ptb");
    EXPECT_EQ(r.text("p"), "60");
    EXPECT_EQ(r.text("b"), "54");
    EXPECT_EQ(r.text("xx"), "0.90");
    EXPECT_EQ(r.fields.count("cid"), 0u);
    EXPECT_EQ(r.text("f"), kUser);
    EXPECT_EQ(r.text("x"), kRoleId);
    EXPECT_EQ(r.text("h"), kServerId);
    EXPECT_EQ(r.text("k"), kProductName);
    EXPECT_EQ(r.text("l"), kProductDesc);
    EXPECT_EQ(r.text("y"), kAttach);

    EXPECT_EQ(results, std::vector<HostPay>{paySuccess("支付成功", "6.00")});
    EXPECT_EQ(pay->balances().coins, 500 - 54);
    EXPECT_EQ(centre(), nullptr);
    EXPECT_FALSE(sdk::BRVHelperBtn::shared()->isHidden());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(PayCentreTest, VoucherAndStarCoinPaysSendTheCouponAmountWithoutDiscount) {
    pay->setPayWays({4, 10});
    pay->setDiscount(port::Value(0.9));
    pay->setCoupons({{.cid = "c2", .couponName = "满减券", .payMoney = "10", .couponMoney = "2"}});
    pay->setBalances({.coins = 0, .djqFen = 5000, .starFen = 5000});
    struct Case {
        const char* name;
        const char* path;
        const std::weak_ptr<ui::Button> sdk::QNNewPayVC::*button;
        const char* payType;
        int64_t PayBalances::*balance;
    };
    const Case cases[] = {
        {"vouchers", "Ttbpaynew/djqpay", &sdk::QNNewPayVC::djqIconBtn, "djq", &PayBalances::djqFen},
        {"star coins", "Ttbpaynew/starcoinpay", &sdk::QNNewPayVC::xinIconBtn, "xb", &PayBalances::starFen},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        results.clear();
        auto c = openLoaded("10.00");
        ASSERT_NE(c, nullptr);
        pickCoupon(*c, "c2");
        tap((*c).*(k.button));
        EXPECT_EQ(text(c->realMoneyL), "8元");
        tap(c->payBtn);
        ASSERT_TRUE(waitForResults(1));
        driver.advance(1s);
        pump();
        const std::vector<ChannelRequest> sent = server.requests(k.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text("z"), k.payType);
        EXPECT_EQ(sent[0].text("p"), "10.00");
        EXPECT_EQ(sent[0].text("b"), "8");
        EXPECT_EQ(sent[0].text("cid"), "c2");
        EXPECT_EQ(sent[0].fields.count("xx"), 0u) << sent[0].describe();
        EXPECT_EQ(pay->balances().*(k.balance), 5000 - 800);
        EXPECT_EQ(results, std::vector<HostPay>{paySuccess("支付成功", "10.00")});
        EXPECT_EQ(centre(), nullptr);
    }
}

TEST_F(PayCentreTest, TheSuccessMessageIsTheServers) {
    pay->setPayWays({10});
    server.answer("Ttbpaynew/starcoinpay", ChannelAnswer::dictionary(port::Value(port::Dictionary{
                                               {"z", 1}, {"c", "星币已扣除"}, {"b", "T77"}})));
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    tap(c->payBtn);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results, std::vector<HostPay>{paySuccess("星币已扣除", "6.00")});
}

TEST_F(PayCentreTest, RefusedOrUnreachableCoinPaysKeepTheCentreOpen) {
    pay->setPayWays({1, 4, 10});
    pay->setBalances({.coins = 10, .djqFen = 100, .starFen = 0});
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    // Each refusal: the server's text as a toast and to the game with its "z"; the centre open,
    // the pay button on again.
    struct Case {
        const char* name;
        const std::weak_ptr<ui::Button> sdk::QNNewPayVC::*button;
        HostPay expected;
    };
    const Case refusals[] = {
        {"platform coins", &sdk::QNNewPayVC::ptbIconBtn, payFailure("余额不足", 2, "6.00")},
        {"vouchers", &sdk::QNNewPayVC::djqIconBtn, payFailure("余额不足", 2, "6.00")},
        {"star coins", &sdk::QNNewPayVC::xinIconBtn, payFailure("余额不足", 2, "6.00")},
    };
    for (const Case& k : refusals) {
        SCOPED_TRACE(k.name);
        results.clear();
        tap((*c).*(k.button));
        tap(c->payBtn);
        ASSERT_TRUE(waitForResults(1));
        EXPECT_EQ(results, std::vector<HostPay>{k.expected});
        EXPECT_EQ(centre(), c);
        EXPECT_TRUE(c->payBtn.lock()->isEnabled());
        EXPECT_EQ(toastTexts(*c->view()), std::vector<std::string>{"余额不足"});
        driver.advance(5s);
        pump();
    }
    // A refusal with its own code.
    results.clear();
    server.answer("Ttbpaynew/ttbnew", ChannelAnswer::dictionary(port::Value(port::Dictionary{
                                          {"z", "-4"}, {"c", "订单已关闭"}})));
    tap(c->ptbIconBtn);
    tap(c->payBtn);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results, std::vector<HostPay>{payFailure("订单已关闭", -4, "6.00")});
    driver.advance(5s);
    pump();

    // The server gone: "服务器错误" with 501, still open.
    results.clear();
    server.stop();
    tap(c->payBtn);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results, std::vector<HostPay>{payFailure("服务器错误", 501, "6.00")});
    EXPECT_EQ(centre(), c);
    EXPECT_TRUE(c->payBtn.lock()->isEnabled());
    EXPECT_EQ(toastTexts(*c->view()), std::vector<std::string>{"服务器错误"});
    EXPECT_EQ(pay->balances(), (PayBalances{.coins = 10, .djqFen = 100, .starFen = 0}));
}

TEST_F(PayCentreTest, NothingSelectedMeansThePayButtonDoesNothing) {
    pay->setPayWays({});
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->payStyle, Style::kStyleNone);
    const size_t before = server.requestCount();
    tap(c->payBtn);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requestCount(), before) << describeRequests();
    EXPECT_TRUE(c->payBtn.lock()->isEnabled());
    EXPECT_EQ(centre(), c);
    EXPECT_TRUE(results.empty());
}

// Every label text under view.
void labelTexts(const ui::View& view, std::vector<std::string>& out) {
    if (auto* l = dynamic_cast<const ui::Label*>(&view)) out.push_back(l->text());
    for (const auto& v : view.subviews()) labelTexts(*v, out);
}

// The pay-way answer's discount and balances, and a coupon's amounts, given values that are no
// finite number (named in a text, or beyond the float range the centre reads them in): each reads
// as its field's default, as any unreadable value does, and no NaN or infinity is shown or sent.
// A discount outside (0, 1] (negative, above 1, absurdly large) reads as no discount too: no
// negative, raised or absurd amount is shown or sent.
TEST_F(PayCentreTest, NumbersThatAreNotFiniteOrDiscountsOutOfRangeReadAsTheFieldsDefault) {
    struct Case {
        const char* name;
        port::Value value;
        bool names = false;         // a text naming NaN or an infinity, which no amount is
        bool discountOnly = false;  // only the discount carries the value (the balances are absent)
    };
    const Case cases[] = {
        {"NaN", port::Value("NaN"), true},
        {"nan", port::Value("nan"), true},
        {"inf", port::Value("inf"), true},
        {"-inf", port::Value("-inf"), true},
        {"Infinity", port::Value("Infinity"), true},
        {"text beyond a double", port::Value("1e400")},
        {"text beyond a float", port::Value("3.5e38")},
        {"number beyond a float", port::Value(1e300)},
        {"negative number beyond a float", port::Value(-1e300)},
        {"negative discount", port::Value(-0.5), false, true},
        {"negative discount as text", port::Value("-0.5"), false, true},
        {"discount -1", port::Value(-1), false, true},
        {"discount above 1", port::Value(1.5), false, true},
        {"discount 2 as text", port::Value("2"), false, true},
        {"absurd discount", port::Value(1e30), false, true},
        {"absurd discount as text", port::Value("1e30"), false, true},
    };
    pay->setOrderAnswer(OrderAnswer::Refuse);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every field the centre reads as a number carries the value at once; a coupon carries a
        // named one as its amounts.
        port::Dictionary answer{{"code", 1},
                                {"msg", "获取成功"},
                                {"data", port::Value(port::Array{port::Value(port::Dictionary{{"z", 2}}),
                                                                 port::Value(port::Dictionary{{"z", 1}})})},
                                {"discount", k.value}};
        if (!k.discountOnly) answer.insert({{"ttb", k.value}, {"djq", k.value}, {"xingbi", k.value}});
        server.answer("pay/getPayWayios", ChannelAnswer::dictionary(port::Value(std::move(answer))));
        if (k.names)
            pay->setCoupons({{.cid = "cx", .couponName = "券", .payMoney = k.value.asString(),
                              .couponMoney = k.value.asString()}});
        const size_t orders = server.requests("H5pay/pay").size();
        auto c = openLoaded("10.00");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(text(c->remainPtbL), "（余额:0平台币）");
        EXPECT_EQ(text(c->remainDjqL), "（余额:0.00元）");
        EXPECT_EQ(text(c->remainXinL), "（余额:0.00元）");
        EXPECT_EQ(c->discount, 1.0f);
        EXPECT_EQ(text(c->discountL), "（10.0折）");
        EXPECT_EQ(text(c->realMoneyL), "10元");
        if (k.names) {
            // A coupon whose amount is no number is not used.
            pickCoupon(*c, "cx");
            EXPECT_FALSE(sdk::pendingPayOrder().couponId.has_value());
            EXPECT_EQ(text(c->realMoneyL), "10元");
        }
        tap(c->ptbIconBtn);
        EXPECT_EQ(text(c->realMoneyL), "100平台币");
        tap(c->alipayIconBtn);
        std::vector<std::string> shown;
        labelTexts(*c->view(), shown);
        for (std::string t : shown) {
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
            EXPECT_EQ(t.find("nan"), std::string::npos) << t;
            EXPECT_EQ(t.find("inf"), std::string::npos) << t;
        }

        // The order goes out with the default discount.
        tap(c->payBtn);
        ASSERT_TRUE(waitFor([&] { return server.requests("H5pay/pay").size() == orders + 1; }));
        const ChannelRequest order = server.requests("H5pay/pay").back();
        EXPECT_EQ(order.text("xx"), "1.00");
        EXPECT_EQ(order.text("p"), "10.00");
        EXPECT_EQ(order.text("b"), "10");
        ASSERT_TRUE(waitForResults(1));
        EXPECT_EQ(results, std::vector<HostPay>{payFailure("无法通知服务器", 3, "10.00")});
        results.clear();
        closeCentre();
        ASSERT_EQ(centre(), nullptr);
    }
}

// A discount lowers the amount to pay but never below one fen, the smallest amount the pay ways
// take: where the product rounds down to nothing, 0.01元 (one platform coin) is shown and sent
// with the order, for the discount alone and after a coupon. A coupon that takes everything still
// leaves nothing to pay.
TEST_F(PayCentreTest, ADiscountNeverTakesTheAmountToPayBelowOneFen) {
    struct Case {
        const char* name;
        std::string amount;
        double discount;
        std::string coupon;  // "" for none
        std::string shown, coins, sent;
    };
    const Case cases[] = {
        {"0.001 of 5.00, half a fen", "5.00", 0.001, "", "0.01元", "1平台币", "0.01"},
        {"0.0009 of 10.00", "10.00", 0.0009, "", "0.01元", "1平台币", "0.01"},
        {"0.001 of 10.00, a fen exactly", "10.00", 0.001, "", "0.01元", "1平台币", "0.01"},
        // Below what six decimals show: still a discount, still the floor.
        {"1e-7 of 10.00", "10.00", 1e-7, "", "0.01元", "1平台币", "0.01"},
        {"1e-30 of 10.00", "10.00", 1e-30, "", "0.01元", "1平台币", "0.01"},
        {"0.5 of the fen a coupon leaves", "10.00", 0.5, "c999", "0.01元", "1平台币", "0.01"},
        {"a coupon worth the whole amount", "10.00", 0.5, "c10", "0元", "0平台币", "0"},
    };
    pay->setOrderAnswer(OrderAnswer::Refuse);
    pay->setPayWays({1, 2});
    pay->setCoupons({{.cid = "c999", .couponName = "券", .payMoney = "10", .couponMoney = "9.99"},
                     {.cid = "c10", .couponName = "券", .payMoney = "10", .couponMoney = "10"}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pay->setDiscount(port::Value(k.discount));
        const size_t orders = server.requests("H5pay/pay").size();
        auto c = openLoaded(k.amount);
        ASSERT_NE(c, nullptr);
        if (!k.coupon.empty()) pickCoupon(*c, k.coupon);
        tap(c->ptbIconBtn);
        EXPECT_EQ(text(c->realMoneyL), k.coins);
        tap(c->alipayIconBtn);
        EXPECT_EQ(text(c->realMoneyL), k.shown);
        EXPECT_EQ(sdk::pendingPayOrder().realAmount, k.sent);
        tap(c->payBtn);
        ASSERT_TRUE(waitFor([&] { return server.requests("H5pay/pay").size() == orders + 1; }));
        const ChannelRequest order = server.requests("H5pay/pay").back();
        EXPECT_EQ(order.text("p"), k.amount);
        EXPECT_EQ(order.text("b"), k.sent);
        ASSERT_TRUE(waitForResults(1));
        results.clear();
        closeCentre();
        ASSERT_EQ(centre(), nullptr);
    }
}

// A coin pay that the server takes is reported even when the player went back meanwhile: the
// coins are spent, so the game must hear of it.
TEST_F(PayCentreTest, ACoinPayAnsweredAfterBackIsStillReported) {
    pay->setPayWays({1});
    server.answer("Ttbpaynew/ttbnew", ChannelAnswer::dictionary(port::Value(port::Dictionary{
                                          {"z", 1}, {"c", "支付成功"}, {"b", "T1"}}))
                                          .heldBy("ptb"));
    auto c = openLoaded();
    ASSERT_NE(c, nullptr);
    tap(c->payBtn);
    ASSERT_TRUE(server.waitForHeld("ptb", 1, 5s));
    closeCentre();
    EXPECT_EQ(centre(), nullptr);
    server.release("ptb");
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results, std::vector<HostPay>{paySuccess("支付成功", "6.00")});
}

}  // namespace
}  // namespace velto::test
