#pragma once
// The sub-account screen's fixture: the platform's sub-accounts anew for each case, the screen
// opened from the bundle's scene in a navigation controller, and its rows, texts and dialogs as
// the player sees them.
#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/progress_hud.h"
#include "port/ui/views/text_field.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_subaccount_platform.h"

namespace velto::test {

constexpr const char* kList = "Sdkhome/myxiaohao";
constexpr const char* kAdd = "login/addxiaohao";
constexpr const char* kEdit = "Sdkhome/editxiaohao";

const std::vector<SubAccount> kThree = {{"u1_a", "大号", "剑客", "52", "一区", true},
                                        {"u1_b", "二号", "法师", "10", "二区", false},
                                        {"u1_c", "三号", "", "", "", false}};

class SubNameTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        freshCase();
    }
    void TearDown() override {
        sdk::BRVHelperBtn::destroyShared();
        screen.reset();
        UserCentreListsTest::TearDown();
    }
    // The platform's sub-accounts anew, the server's log and overrides cleared, no screen.
    void freshCase(const std::vector<SubAccount>& subs = kThree) {
        screen.reset();
        window.reset();
        nav.reset();
        pump();
        driver.advance(5s);  // toasts of an earlier case go
        server.clearAnswers();
        server.clearRequests();
        subPlatform = std::make_unique<ChannelSubAccountPlatform>(server, "u1");
        subPlatform->setSubAccounts(subs);
    }
    // Opens the screen and waits for its list (rows rows).
    void open(size_t rows = 3) {
        screen = sdk::QNSuSubNameVC::fromStoryboard();
        ASSERT_NE(screen, nullptr);
        show(screen);
        ASSERT_TRUE(pumpUntil([&] { return screen->dataSource.size() == rows && requestCount(kList) >= 1; }));
        relayout();
    }
    void relayout() {
        app->layoutIfNeeded();
        pump();
    }
    ui::TableView& table() { return *screen->tableView.lock(); }
    static ui::View* named(ui::View& root, const std::string& name) {
        if (root.name() == name) return &root;
        for (const auto& v : root.subviews())
            if (ui::View* found = named(*v, name)) return found;
        return nullptr;
    }
    sdk::QNSuSuNameCell* cell(int row) { return dynamic_cast<sdk::QNSuSuNameCell*>(table().cellForRow({0, row})); }

    // The texts of the labels the player can see (a hidden view hides its subviews).
    static void shownTexts(const ui::View& v, std::vector<std::string>& out) {
        if (v.isHidden()) return;
        if (auto* l = dynamic_cast<const ui::Label*>(&v)) out.push_back(l->text());
        for (const auto& s : v.subviews()) shownTexts(*s, out);
    }
    // The screen from its view tree: each row as "<height>: <visible labels joined by |>", then
    // "toast: <text>", "hud" while the overlay shows, "alert: <title>" while a dialog is up.
    std::vector<std::string> screenLines() {
        relayout();
        std::vector<std::string> out;
        for (int r = 0; r < table().numberOfRows(0); ++r) {
            std::string line = std::to_string(int(table().rectForRow({0, r}).size.height)) + ":";
            if (auto* c = cell(r)) {
                std::vector<std::string> texts;
                shownTexts(*c, texts);
                for (size_t i = 0; i < texts.size(); ++i) line += (i ? " | " : " ") + texts[i];
            }
            out.push_back(line);
        }
        for (const std::string& t : toasts(*screen->view())) out.push_back("toast: " + t);
        if (ui::ProgressHUD::HUDForView(*screen->view())) out.push_back("hud");
        if (auto a = shownAlert()) out.push_back("alert: " + a->title());
        return out;
    }
    std::shared_ptr<ui::AlertController> shownAlert() {
        for (ui::ViewController* vc : {static_cast<ui::ViewController*>(screen.get()), static_cast<ui::ViewController*>(nav.get())})
            if (auto* a = vc ? dynamic_cast<ui::AlertController*>(vc->presentedViewController()) : nullptr)
                return std::dynamic_pointer_cast<ui::AlertController>(a->shared_from_this());
        return nullptr;
    }
    // Types name into the shown dialog by keys and taps one of its actions (1: "确认").
    void answerDialog(const std::string& name, size_t action = 1) {
        driver.advance(600ms);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_EQ(alert->textFields()[0]->placeholder(), "名称不能超过8个字符");
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0].title(), "取消");
        EXPECT_EQ(alert->actions()[0].style(), ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[1].title(), "确认");
        EXPECT_EQ(alert->actions()[1].style(), ui::AlertActionStyle::Default);
        tap(*alert->textFields()[0]);
        if (!name.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(name));
        tap(*alert->actionButton(action));
        driver.advance(600ms);
        pump();
    }
    void tapAdd() { tap(*named(*screen->view(), "subAdd")); }
    // Waits until the toast count or the list request count moves, then the screen settles.
    void waitForAnswer(size_t listsBefore) {
        ASSERT_TRUE(pumpUntil([&] {
            return !toasts(*screen->view()).empty() || requestCount(kList) > listsBefore;
        }));
        idle();
    }

    std::unique_ptr<ChannelSubAccountPlatform> subPlatform;
    std::shared_ptr<sdk::QNSuSubNameVC> screen;
};

}  // namespace velto::test
