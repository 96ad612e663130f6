// The real-name form from the SDK bundle, driven by injected touches and keys against the channel
// server stand-in: its close button and commit position by the login reply (a table), closing in
// and out of a cover, the empty-field toasts, a verification that completes the login reply and
// runs rzBlock once (also when the commit is tapped twice, or close tapped, while the check is
// out), a refusal that keeps the texts, and the reward link that opens only web addresses.
#include "channel_sdk/account/qn_login_rz_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/ui/color_extension.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "tests/channel_sdk/account/login_steps_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::Rect;

// Each test gets a fresh form from the bundle, joined to the fixture's api, with a counter
// standing in for rzBlock. A test first mounts the form with onCard or inCover, which also lays it
// out so that taps can land. It then types and taps, and reads the form, the server's request log
// and rzRuns. The shared pointers held here keep the form and its fields readable after the form
// has left its superview. Where an answer is awaited, the test pumps until an effect shows and
// drains the remaining work before it compares run counts.
class RzFormTest : public LoginStepsTest {
protected:
    void SetUp() override {
        LoginStepsTest::SetUp();
        form = sdk::QNLoginRzView::fromBundle();
        ASSERT_NE(form, nullptr);
        form->setApi(&api());
        form->rzBlock = [this] { ++rzRuns; };
        name = form->nameF.lock();
        code = form->codeF.lock();
        // The form holds its outlets weakly, so each lock() shows that the bundle connected that
        // outlet. A failed ASSERT in SetUp skips the test body, which is why the tests can
        // dereference these locks without checking again.
        ASSERT_TRUE(name && code && form->closeBtn.lock() && form->rzBtn.lock() && form->rzBtnLeft.lock());
    }
    // The form on a card of the login window's size, as the login controller lays it.
    void onCard(std::optional<sdk::LoginResult> data) {
        card = std::make_shared<ui::View>(Rect(37.5, 150, 300, 310));
        rootView().addSubview(card);
        form->setLoginData(std::move(data));
        card->addSubview(form);
        app->layoutIfNeeded();
    }
    // The form alone in a full-screen cover, as the user centre shows it.
    void inCover() {
        cover = std::make_shared<ui::View>(rootView().bounds());
        rootView().addSubview(cover);
        // This flag is what makes the close button take the cover away without running rzBlock. It
        // stays set on the form, so a test that needs both mounts has to call onCard first.
        form->isShowCover = true;
        form->setLoginData(std::nullopt);
        form->setFrame(Rect(37.5, 150, 300, 310));
        cover->addSubview(form);
        app->layoutIfNeeded();
    }
    // Tapped into the fields and typed, as a player does.
    void type(const std::string& n, const std::string& c) {
        tap(*name);
        // The empty() alternative lets a caller leave a field blank whatever typeText returns for
        // an empty string. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(ui::Keyboard::shared().typeText(n) || n.empty());
        tap(*code);
        ASSERT_TRUE(ui::Keyboard::shared().typeText(c) || c.empty());
    }
    static sdk::LoginResult reply(bool mandatory) {
        sdk::LoginResult r;
        r.rz = "1";
        // The verification test starts from true here and from "0" in rzStatus, so that it can see
        // both change, to false and "2".
        r.isMustRZ = mandatory;
        r.rzStatus = "0";
        return r;
    }

    std::shared_ptr<sdk::QNLoginRzView> form;
    std::shared_ptr<ui::TextField> name, code;
    std::shared_ptr<ui::View> card, cover;
    // A count and not a flag, so that a second run shows up as 2.
    int rzRuns = 0;
};

TEST_F(RzFormTest, MandatoryHidesCloseAndPutsCommitAt15OptionalAt157) {
    struct Case {
        const char* what;
        std::optional<sdk::LoginResult> data;
        bool closeHidden;
        double left, width;
    };
    // The rows run in order on one form, so each one also checks the switch from the layout before
    // it. The commit's right edge stays at 285 in both layouts: 15 + 270 with the close button
    // hidden, 157.5 + 127.5 with it shown.
    const std::vector<Case> cases = {
        {"mandatory", reply(true), true, 15, 270},
        {"optional", reply(false), false, 157.5, 127.5},
        {"no login reply", std::nullopt, false, 157.5, 127.5},
        {"mandatory after optional", reply(true), true, 15, 270},
    };
    onCard(std::nullopt);
    auto close = form->closeBtn.lock();
    auto commit = form->rzBtn.lock();
    EXPECT_EQ(close->layer().borderColor, sdk::colorWithHexString("#999999"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->setLoginData(c.data);
        // The frame compared below is the result of a layout pass, so the pass has to run after
        // the data is set.
        app->layoutIfNeeded();
        EXPECT_EQ(close->isHidden(), c.closeHidden);
        EXPECT_EQ(form->rzBtnLeft.lock()->constant(), c.left);
        EXPECT_EQ(commit->frame(), Rect(c.left, 250, c.width, 40));
    }
    // The form as the card shows it: both fields, the two links, the commit alone on its row.
    const std::string dump = ui::dumpViewTree(*form);
    for (const char* line :
         {"QNLoginRzView \"rz\" frame=(0 0; 300 310)", "TextField \"nameF\" frame=(20 95; 260 40)",
          "TextField \"codeF\" frame=(20 145; 260 40)", "Button \"closeBtn\" frame=(15 250; 127.5 40) hidden",
          "Button \"rzBtn\" frame=(15 250; 270 40)", "rzBtn.left=superview.left+15",
          "title[normal]=\"防沉迷系统详情\""})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST_F(RzFormTest, ClosingOnTheCardRunsRzBlockInACoverRemovesTheCoverOnly) {
    onCard(reply(false));
    type("张三", "110101199003074477");
    tap(*form->closeBtn.lock());
    EXPECT_EQ(rzRuns, 1);
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(card->superview(), &rootView());  // the card is the controller's to hide
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(code->text(), "");
    // Closing drops the typed texts without sending them anywhere.
    EXPECT_EQ(server.requestCount(), 0u);

    // The same form is mounted a second time, so rzRuns still holds the 1 from the card and has to
    // stay there.
    inCover();
    type("张三", "110101199003074477");
    tap(*form->closeBtn.lock());
    EXPECT_EQ(rzRuns, 1);  // not run from a cover
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_EQ(name->text(), "");
}

TEST_F(RzFormTest, EmptyFieldsToastAndSendNothing) {
    struct Case {
        const char* name;
        const char* code;
        const char* toast;
    };
    const std::vector<Case> cases = {
        {"", "", "请输入姓名"},  // the name is asked for first
        {"", "110101199003074477", "请输入姓名"},
        {"张三", "", "请输入身份证号"},
    };
    onCard(reply(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.code);
        name->setText(c.name);
        code->setText(c.code);
        tap(*form->rzBtn.lock());
        EXPECT_EQ(toasts(*form), std::vector<std::string>{c.toast});
        // Each row compares the whole toast list, so a toast left over from the row before would
        // fail it.
        settleUi(2500ms);  // the toast goes
        EXPECT_TRUE(toasts(*form).empty());
    }
    // A request could still be on its way when the toast appears. The count of zero means
    // something only after the work has drained.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(rzRuns, 0);
    EXPECT_EQ(form->superview(), card.get());
}

TEST_F(RzFormTest, VerificationCompletesTheLoginReplyAndRunsRzBlockOnceForADoubleTap) {
    // The answer waits at a gate named "check", which keeps the form in its checking state for as
    // long as the test needs. From the reply, nrz must reach both vale and the login data's
    // rzStatus, and lmit must reach lmitTime.
    server.answer("login/idcheck",
                  ChannelAnswer::dictionary(json(R"({"z":1,"frz":0,"nrz":"2","lmit":"90"})")).heldBy("check"));
    onCard(reply(true));
    type("张三", "110101199003074477");
    auto commit = form->rzBtn.lock();
    tap(*commit);
    ASSERT_TRUE(server.waitForHeld("check", 1, kRealTimeBound));
    EXPECT_TRUE(form->isChecking());
    EXPECT_FALSE(commit->isEnabled());
    tap(*commit);  // the player taps again while the check is out
    // The button is disabled by now and may swallow the tap above, so doCommit is also called
    // directly: the method itself must turn down a second check.
    form->doCommit();
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1}));  // the answer held at the gate
    server.release("check");
    ASSERT_TRUE(pumpUntil([&] { return rzRuns > 0; }));
    // The pump above stops at the first run of rzBlock. Draining afterwards gives a second run the
    // chance to happen before the count is read.
    ASSERT_TRUE(runUntilIdle());

    EXPECT_EQ(rzRuns, 1);
    ASSERT_EQ(server.requests("login/idcheck").size(), 1u);
    const ChannelRequest sent = server.requests("login/idcheck")[0];
    EXPECT_EQ(sent.text("r"), "张三");
    EXPECT_EQ(sent.text("id"), "110101199003074477");
    EXPECT_EQ(sent.text("i"), "u1");
    EXPECT_EQ(vale().isRz(), "2");
    ASSERT_TRUE(form->loginData());
    EXPECT_FALSE(form->loginData()->isMustRZ);
    EXPECT_EQ(form->loginData()->rzStatus.textOr(), "2");
    EXPECT_EQ(form->loginData()->lmitTime.textOr(), "90");
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(code->text(), "");
    // The form can be shown again later, so the button must not stay disabled after a check that
    // succeeded.
    EXPECT_TRUE(commit->isEnabled());
}

TEST_F(RzFormTest, CloseWaitsForTheCheckThatIsOutSoTheLoginGoesOnOnce) {
    server.answer("login/idcheck", ChannelAnswer::dictionary(json(R"({"z":1,"frz":0,"nrz":1})")).heldBy("check"));
    // The reply has to be an optional one, since a mandatory one would hide the close button this
    // test taps.
    onCard(reply(false));
    type("张三", "110101199003074477");
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(server.waitForHeld("check", 1, kRealTimeBound));
    auto close = form->closeBtn.lock();
    EXPECT_FALSE(close->isEnabled());
    tap(*close);
    // Called past the disabled button, so that the refusal is shown to lie in doClose too.
    form->doClose();
    EXPECT_EQ(rzRuns, 0);
    EXPECT_EQ(form->superview(), card.get());
    EXPECT_EQ(name->text(), "张三");
    server.release("check");
    ASSERT_TRUE(pumpUntil([&] { return rzRuns > 0; }));
    ASSERT_TRUE(runUntilIdle());
    // Had the close gone through, it would have run rzBlock once and the released answer could
    // have run it again.
    EXPECT_EQ(rzRuns, 1);
    EXPECT_TRUE(close->isEnabled());
    EXPECT_EQ(form->superview(), nullptr);
}

TEST_F(RzFormTest, VerificationInACoverRemovesItAndRunsRzBlockOnceWithoutALoginReply) {
    // Here z is text and nrz a number, the reverse of the double-tap test; both forms are
    // accepted, and nrz reads back from vale as the text "1".
    server.answer("login/idcheck", ChannelAnswer::dictionary(json(R"({"z":"1","frz":1,"nrz":1})")));
    inCover();
    type("李四", "11010119900307447X");
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(pumpUntil([&] { return rzRuns > 0; }));
    // A successful check runs rzBlock from a cover too, unlike the close button.
    EXPECT_EQ(rzRuns, 1);
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(vale().isRz(), "1");
    // With no login reply to complete, none is made up.
    EXPECT_FALSE(form->loginData());
}

TEST_F(RzFormTest, RefusalOrNoReplyKeepsTheTextsAndTheForm) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        const char* toast;
    };
    // For a refusal the toast is the reply's own b text. A cut connection brings no text, so a
    // fixed message takes its place.
    const std::vector<Case> cases = {
        {"refused", ChannelAnswer::dictionary(json(R"({"z":0,"b":"身份证号码不正确"})")), "身份证号码不正确"},
        {"status as text", ChannelAnswer::dictionary(json(R"({"z":"-3","b":"认证次数过多"})")), "认证次数过多"},
        {"cut connection", ChannelAnswer::cut(), "服务器错误"},
    };
    onCard(reply(true));
    // Set beforehand so that the last check can tell that no refusal has changed it.
    vale().setIsRz("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer("login/idcheck", c.answer);
        name->setText("王五");
        code->setText("123");
        // The server's log grows across the rows, so each row counts from where the one before
        // ended: 0 to 1, 1 to 2, 2 to 3.
        const size_t before = server.requests("login/idcheck").size();
        tap(*form->rzBtn.lock());
        // This wait relies on the tap having set isChecking before it returns; otherwise the
        // condition would be met at once and the request count below would fail.
        ASSERT_TRUE(pumpUntil([&] { return !form->isChecking(); }));
        EXPECT_EQ(server.requests("login/idcheck").size(), before + 1);
        EXPECT_EQ(toasts(*form), std::vector<std::string>{c.toast});
        EXPECT_EQ(name->text(), "王五");
        EXPECT_EQ(code->text(), "123");
        EXPECT_EQ(form->superview(), card.get());
        EXPECT_TRUE(form->rzBtn.lock()->isEnabled());
        settleUi(2500ms);
    }
    EXPECT_EQ(rzRuns, 0);
    EXPECT_EQ(vale().isRz(), "0");
}

TEST_F(RzFormTest, ReturnMovesToTheNumberDetailsLinkAndRewardOpensOnlyWebAddresses) {
    onCard(reply(false));
    tap(*name);
    ASSERT_TRUE(name->isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_TRUE(code->isFirstResponder());
    // A touch on the form ends editing.
    ui::TouchInjector touch;
    // Converting to nullptr gives window coordinates. The point lies above the name field, which
    // starts at y 95, so the touch hits neither text field.
    touch.tap(form->convertPoint({150, 30}, nullptr));
    pump();
    EXPECT_FALSE(code->isFirstResponder());

    int details = 0;
    form->goToDetail = [&] { ++details; };
    ui::View* link = named(*form, "detailBtn");
    ASSERT_NE(link, nullptr);
    tap(*link);
    EXPECT_EQ(details, 1);

    struct Case {
        std::optional<std::string> url;
        bool opened;
    };
    // The scheme is matched without regard to case, and an accepted address must arrive unchanged,
    // with its %20 still escaped. An empty address and an absent one both open nothing.
    const std::vector<Case> cases = {
        {"https://127.0.0.1/cdcloud/welcome/box?ag=a%20b", true},
        {"HTTP://example.test/box", true},
        {"qirnelbox://open", false},
        {"javascript:alert(1)", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)"));
        const size_t before = ui::Application::shared().openedURLs().size();
        vale().setIosWapBoxUrl(c.url);
        form->doReceive();
        const auto& opened = ui::Application::shared().openedURLs();
        // Fatal on purpose, because back() below needs a list that is not empty.
        ASSERT_EQ(opened.size(), before + (c.opened ? 1 : 0));
        if (c.opened) EXPECT_EQ(opened.back(), *c.url);
    }
    int received = 0;
    form->goToReceive = [&](const std::string&) { ++received; };
    vale().setIosWapBoxUrl("https://127.0.0.1/box");
    form->doReceive();
    EXPECT_EQ(received, 0);  // the reward action opens the page itself
    EXPECT_EQ(rzRuns, 0);
}

}  // namespace
}  // namespace velto::test
