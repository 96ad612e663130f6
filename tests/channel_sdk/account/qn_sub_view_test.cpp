// The sub-account picker from the SDK bundle against the channel server stand-in, driven by
// injected touches and keys: the list request and its rows (the last-used mark, the head image
// fetched), empty and malformed lists (toast, placeholder, list kept), the add alert's name rule
// in UTF-16 units as a table, refused and failed creations, the login record's answers as a
// table (recorded, the logout alert, no reply), one record for a double tap, the reply model's
// reading of odd entries; the picker's tree dump and a PNG of it.
#include "channel_sdk/account/qn_sub_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/device/identifiers.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/progress_hud.h"
#include "tests/channel_sdk/account/login_steps_fixture.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::Rect;

// Every test works on a picker mounted on a card, with the root controller presenting its alerts
// and loginBlock collecting the usernames it hands on. Most tests begin with load(), which answers
// the list request and waits until the rows are in, then tap rows, the add button or alert
// actions. An answer set for a path serves each later request to it until it is replaced, while
// the request log keeps growing, so checks inside loops work from an earlier count. The list here
// is the usual starting point: three sub-accounts, the second marked as last used, with numbers
// given both as integers and as text.
constexpr const char* kThree = R"({"data":[
    {"nickname":"小号一","username":"u1_1","sign":"s1","login_time":"1700000001","lasttime":0},
    {"nickname":"小号二","username":"u1_2","sign":"s2","login_time":1700000002,"lasttime":1},
    {"nickname":"小号三","username":"u1_3","sign":"s3","login_time":"1700000003","lasttime":"0"}]})";

// The shared pointers keep the picker and its table readable after the logout alert has taken the
// picker off the card. The other outlets are weak and are locked again at each use.
class PickerTest : public LoginStepsTest {
protected:
    void SetUp() override {
        LoginStepsTest::SetUp();
        picker = sdk::QNSubView::fromBundle();
        ASSERT_NE(picker, nullptr);
        picker->setApi(&api());
        picker->myVC = root;
        // Each call adds an entry, so a sub-account handed on twice shows up as two.
        picker->loginBlock = [this](const sdk::QNSubViewModel& m) { picked.push_back(m.username.textOr()); };
        // On a card of the login window's size.
        card = std::make_shared<ui::View>(Rect(37.5, 150, 300, 310));
        card->setBackgroundColor(ui::Color::white(1, 1));
        rootView().addSubview(card);
        card->addSubview(picker);
        app->layoutIfNeeded();
        table = picker->tableView.lock();
        ASSERT_NE(table, nullptr);
    }

    // loadData with the server answering reply; waits until the picker read it (whatever the
    // answer, reading it sets the head image, the placeholder at least).
    void load(const port::Value& reply) {
        server.answer("login/xiaohao", ChannelAnswer::dictionary(reply));
        const size_t before = server.requests("login/xiaohao").size();
        // An image left from an earlier load would end the second wait below before the new reply
        // was read, so it is cleared first.
        picker->iconView.lock()->setImage(nullptr);
        picker->loadData();
        // The count is compared with the one taken before loadData, since a test may load many
        // times.
        ASSERT_TRUE(pumpUntil([&] { return server.requests("login/xiaohao").size() > before; }));
        ASSERT_TRUE(pumpUntil([&] { return picker->iconView.lock()->image() != nullptr; }));
        ASSERT_TRUE(runUntilIdle());
        app->layoutIfNeeded();
    }
    // Each shown row as "name" or "name*" when marked as last used.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            auto* cell = dynamic_cast<sdk::QNSubViewCell*>(table->cellForRow({0, r}));
            if (!cell) {
                // A row without a cell still gets an entry, so the result keeps one string per
                // table row and its indices match the table's.
                out.push_back("(no cell)");
                continue;
            }
            // For kThree this gives three entries, and only the second ends in a star.
            out.push_back(cell->nameL.lock()->text() + (cell->lastL.lock()->isHidden() ? "" : "*"));
        }
        return out;
    }
    // The alert the picker presented on the root controller, once its animation ran.
    std::shared_ptr<ui::AlertController> shownAlert() {
        settleUi();
        // With nothing presented the cast yields null and so does the method; the record test
        // relies on that to show that no alert came up.
        auto* alert = dynamic_cast<ui::AlertController*>(root->presentedViewController());
        // Shared ownership lets a test go on reading the alert and its text field after the
        // dismissal.
        return alert ? std::dynamic_pointer_cast<ui::AlertController>(alert->shared_from_this()) : nullptr;
    }
    // Taps the alert's action and lets the dismissal run (its handler runs at its end).
    void choose(ui::AlertController& alert, size_t action) {
        tap(*alert.actionButton(action));
        settleUi();
    }
    void tapRow(int row) {
        auto* cell = table->cellForRow({0, row});
        // Rows count from 0, so tapRow(1) on kThree hits u1_2. A row the table has no cell for
        // cannot be tapped, and a failure here leaves only this helper.
        ASSERT_NE(cell, nullptr);
        tap(*cell);
    }

    std::shared_ptr<sdk::QNSubView> picker;
    std::shared_ptr<ui::View> card;
    std::shared_ptr<ui::TableView> table;
    std::vector<std::string> picked;
};

TEST_F(PickerTest, ListsTheSubAccountsWithTheLastUsedMarkAndTheHeadImage) {
    const std::string png = serverApp->app.home() + "/head.png";
    // A picture of one known colour, so that a single colour reading tells the fetched image from
    // the placeholder.
    writePng(png, 8, 8, 0x2080C0);
    std::ifstream in(png, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    server.answer("/head.png", ChannelAnswer::raw(bytes.str(), "image/png"));
    port::Value reply = json(kThree);
    // The address depends on where the test server listens, so it is added at run time instead of
    // standing in kThree.
    reply.dictionary()["headimage"] = server.origin() + "/head.png";

    load(reply);
    ASSERT_EQ(server.requests("login/xiaohao").size(), 1u);
    const ChannelRequest sent = server.requests("login/xiaohao")[0];
    EXPECT_EQ(sent.transport, ChannelTransport::Coded);
    // The whole dictionary is compared, so an extra field fails the test as much as a missing one.
    EXPECT_EQ(sent.fields, (port::Dictionary{{"z", "u1"}, {"c", "1001"}, {"e", "agent-9"}, {"f", "77"}, {"t", "ios"}}));
    EXPECT_EQ(picker->nameL.lock()->text(), "u1");
    EXPECT_EQ(rows(), (std::vector<std::string>{"小号一", "小号二*", "小号三"}));
    EXPECT_EQ(table->rowHeight(), 55);
    EXPECT_EQ(table->backgroundColor(), ui::Color::clear());
    // load() is already content with the placeholder, so the image fetch has to finish before the
    // colour is read.
    ASSERT_TRUE(pumpUntil([] { return sdk::gameIconFetchesPending() == 0; }));
    auto icon = picker->iconView.lock()->image();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(colorOf(*icon), 0x2080C0u);
    EXPECT_EQ(server.requests("/head.png").size(), 1u);
}

TEST_F(PickerTest, EmptyOrMalformedListToastsShowsThePlaceholderAndKeepsTheRows) {
    // Gives the picker rows to keep; on an empty table the cases below could not show that the old
    // list survives.
    load(json(kThree));
    struct Case {
        const char* reply;
        std::vector<std::string> toasts;
    };
    // Whenever data is missing, null, empty or not an array, msg is toasted if there is one. A
    // number counts as text, so 7 becomes "7", and a reply that is itself an array has no msg and
    // stays silent.
    const std::vector<Case> cases = {
        {R"({"data":[],"msg":"暂无小号，请先添加"})", {"暂无小号，请先添加"}},
        {R"({"msg":"暂无小号"})", {"暂无小号"}},
        {R"({"data":null,"msg":"暂无小号"})", {"暂无小号"}},
        {R"({"data":{"a":1},"msg":7})", {"7"}},
        {R"({"data":"x"})", {}},
        {R"([1,2])", {}},
    };
    const auto placeholder = sdk::sdkImageNamed("qn_noPic.png");
    ASSERT_NE(placeholder, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        picker->iconView.lock()->setImage(nullptr);
        load(json(c.reply));
        EXPECT_EQ(toasts(*picker), c.toasts);
        EXPECT_EQ(rows(), (std::vector<std::string>{"小号一", "小号二*", "小号三"}));
        auto icon = picker->iconView.lock()->image();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->size(), placeholder->size());
        // Lets the toast go before the next row compares the whole list.
        settleUi(2500ms);
    }
    // No reply at all: nothing changes, no toast.
    server.answer("login/xiaohao", ChannelAnswer::cut());
    // load() is no use here, because it waits for the head image that is set on reading a reply.
    picker->loadData();
    // One request from the first load, six from the cases and this one make 8.
    ASSERT_TRUE(pumpUntil([&] { return server.requests("login/xiaohao").size() == cases.size() + 2; }));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(toasts(*picker).empty());
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(PickerTest, AddAlertSendsOneToEightUtf16UnitsAndRefusesTheRest) {
    load(json(kThree));
    server.answer("login/addxiaohao", [](const ChannelRequest& r) {
        port::Value reply = json(R"({"code":1,"data":[{"nickname":"小号一","username":"u1_1"}]})");
        // The name just sent comes back as the second entry and marked as last used, so the wait
        // below can recognise the answer to this very request.
        reply.dictionary()["data"].array().push_back(
            port::Value(port::Dictionary{{"nickname", r.text("x")}, {"username", "u1_9"}, {"lasttime", true}}));
        return ChannelAnswer::dictionary(reply);
    });
    struct Case {
        std::string name;
        bool sent;
    };
    // An emoji outside the basic plane takes two UTF-16 units: four of them make 8 and pass, and
    // one more letter makes 9 and is refused, although that is only 5 characters.
    const std::vector<Case> cases = {
        {"abcdefgh", true},          // 8 units
        {"一二三四五六七八", true},  // 8 units, 24 bytes
        {"😀😀😀😀", true},              // 4 characters, 8 units
        {"a", true},
        {"abcdefghi", false},  // 9
        {"😀😀😀😀a", false},      // 9 units, 5 characters
        {"", false},
    };
    // The number of creation requests expected so far. It rises only for accepted names, to 4 by
    // the end of the table.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap(*named(*picker, "addBtn"));
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "添加新小号");
        EXPECT_EQ(alert->message(), "");
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0].title(), "取消");
        EXPECT_EQ(alert->actions()[0].style(), ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[1].title(), "确认");
        ASSERT_EQ(alert->textFields().size(), 1u);
        auto field = alert->textFields()[0];
        EXPECT_EQ(field->placeholder(), "名称不能超过8个字符");
        tap(*field);
        // The empty name is left untyped, so the confirm button is pressed on an untouched field.
        if (!c.name.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(c.name));
        choose(*alert, 1);
        EXPECT_FALSE(field->isFirstResponder());
        if (c.sent) {
            ++sent;
            // The returned list replaces the rows, so three become two. Comparing the name matters
            // from the second accepted case on, because the list left by the case before also has
            // two rows.
            ASSERT_TRUE(pumpUntil([&] { return rows().size() == 2 && rows()[1] == c.name + "*"; }));
            const ChannelRequest r = server.requests("login/addxiaohao").back();
            EXPECT_EQ(r.fields,
                      (port::Dictionary{
                          {"z", "u1"}, {"c", "1001"}, {"e", "agent-9"}, {"f", "77"}, {"x", c.name}, {"t", "ios"}}));
            EXPECT_EQ(ui::ProgressHUD::HUDForView(*picker), nullptr);
        } else {
            EXPECT_EQ(toasts(*picker), std::vector<std::string>{"请输入有效字符"});
        }
        ASSERT_TRUE(runUntilIdle());
        // Checked after the work has drained, so a request sent late for a refused name would
        // still be counted.
        EXPECT_EQ(server.requests("login/addxiaohao").size(), sent);
        settleUi(2500ms);
    }
    // Cancel sends nothing.
    tap(*named(*picker, "addBtn"));
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    tap(*alert->textFields()[0]);
    // A name that would be accepted, so only the choice of cancel can explain why nothing is sent.
    ui::Keyboard::shared().typeText("abc");
    choose(*alert, 0);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requests("login/addxiaohao").size(), sent);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PickerTest, RefusedCreationToastsOnTheTopWindowAndAFailedOneOnlyHidesTheOverlay) {
    load(json(kThree));
    server.answer("login/addxiaohao", ChannelAnswer::dictionary(json(R"({"code":0,"msg":"小号数量已达上限"})")));
    picker->addSubNameWithName("新号");
    // Calling the method directly skips the alert, and the overlay must be up as soon as it
    // returns.
    EXPECT_NE(ui::ProgressHUD::HUDForView(*picker), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !toasts(*window).empty(); }));
    // The refusal goes to whatever the top window is, so this confirms that the window searched
    // for the toast is that one.
    EXPECT_EQ(sdk::BRVWindowManager::topWindow(), window.get());
    EXPECT_EQ(toasts(*window), std::vector<std::string>{"小号数量已达上限"});
    EXPECT_TRUE(toasts(*picker).empty());
    settleUi();
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*picker), nullptr);
    EXPECT_EQ(rows().size(), 3u);

    server.answer("login/addxiaohao", ChannelAnswer::cut());
    picker->addSubNameWithName("新号");
    // The refused creation was the first request and stays in the log, so this one is the second.
    ASSERT_TRUE(pumpUntil([&] { return server.requests("login/addxiaohao").size() == 2; }));
    // A failed creation shows no message that could be waited for; the overlay going away is the
    // sign that it was dealt with.
    ASSERT_TRUE(pumpUntil([&] { return ui::ProgressHUD::HUDForView(*picker) == nullptr; }));
    settleUi();
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*picker), nullptr);
    EXPECT_TRUE(toasts(*picker).empty());
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(PickerTest, LoginRecordAnswersDecideBetweenTheGameAndTheLogoutAlert) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        bool picked;
        const char* alertMessage;  // nullptr: no alert
        const char* toast;         // on the picker, nullptr: none
    };
    // An a of 2, "1" or true hands the row on. With 0, -1 or no a at all, the alert shows the
    // reply's b. A status of 500 counts as a failed request even though its body says 1, and like
    // the cut connection it brings a toast and no alert.
    const std::vector<Case> cases = {
        {"a 2", ChannelAnswer::json(json(R"({"a":2})")), true, nullptr, nullptr},
        {"a 1 as text", ChannelAnswer::json(json(R"({"a":"1"})")), true, nullptr, nullptr},
        {"a 0", ChannelAnswer::json(json(R"({"a":0,"b":"该小号已被冻结"})")), false, "该小号已被冻结", nullptr},
        {"a -1", ChannelAnswer::json(json(R"({"a":-1,"b":"登录已失效"})")), false, "登录已失效", nullptr},
        {"no a", ChannelAnswer::json(json(R"({"b":"异常"})")), false, "异常", nullptr},
        {"a true", ChannelAnswer::json(json(R"({"a":true})")), true, nullptr, nullptr},
        {"status 500", ChannelAnswer::json(json(R"({"a":1})")).withStatus(500), false, nullptr, "服务器错误"},
        {"cut", ChannelAnswer::cut(), false, nullptr, "服务器错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that ended in the logout alert has taken the picker off the card.
        if (picker->superview() == nullptr) card->addSubview(picker);
        // The logout also empties the list, so it has to be loaded again before there is a row 1
        // to tap.
        load(json(kThree));
        picked.clear();
        server.answer("Index/adddllog", c.answer);
        const size_t before = server.requests("Index/adddllog").size();
        tapRow(1);
        // Waiting for the request comes first: the overlay is absent before the record goes out as
        // well, so the next wait alone could end too early.
        ASSERT_TRUE(pumpUntil([&] { return server.requests("Index/adddllog").size() > before; }));
        ASSERT_TRUE(pumpUntil([&] { return ui::ProgressHUD::HUDForView(*picker) == nullptr; }));
        ASSERT_TRUE(runUntilIdle());
        settleUi();
        EXPECT_EQ(picked, c.picked ? std::vector<std::string>{"u1_2"} : std::vector<std::string>{});
        EXPECT_EQ(toasts(*picker), c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        auto alert = shownAlert();
        if (!c.alertMessage) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(picker->superview(), card.get());
            settleUi(2500ms);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "提示");
        EXPECT_EQ(alert->message(), c.alertMessage);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0].title(), "确定");
        EXPECT_EQ(picker->superview(), card.get());  // until the button
        choose(*alert, 0);
        EXPECT_EQ(picker->superview(), nullptr);
        // Confirming the alert clears the rows as well as removing the view, so a picker shown
        // again does not start with the old account's list.
        EXPECT_TRUE(picker->dataSource.empty());
        EXPECT_EQ(table->numberOfRows(0), 0);
    }
    // Each case tapped row 1, so the first request stands for all of them with xh as u1_2. Unlike
    // the list request this one goes out as a form, and its last field is compared with the
    // identifier the device gives at run time.
    const ChannelRequest r = server.requests("Index/adddllog").front();
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    EXPECT_EQ(r.fields, (port::Dictionary{{"username", "u1"},
                                          {"cpsId", "agent-9"},
                                          {"gid", "1001"},
                                          {"xh", "u1_2"},
                                          {"login_device", "3"},
                                          {"imeil", port::Identifiers::standard().advertisingIdentifier()}}));
}

TEST_F(PickerTest, TheOverlayTakesASecondTapWhileTheRecordIsOut) {
    load(json(kThree));
    server.answer("Index/adddllog", ChannelAnswer::json(json(R"({"a":1})")).heldBy("record"));
    tapRow(0);
    ASSERT_TRUE(server.waitForHeld("record", 1, kRealTimeBound));
    EXPECT_NE(ui::ProgressHUD::HUDForView(*picker), nullptr);
    tapRow(0);
    // A different row is tried too, since a guard against repeating the same row alone would let
    // this tap through.
    tapRow(2);
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1}));  // the answer held at the gate
    server.release("record");
    ASSERT_TRUE(pumpUntil([&] { return !picked.empty(); }));
    // The pump above stops at the first entry, so the rest of the work is drained before requests
    // and entries are counted.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requests("Index/adddllog").size(), 1u);
    EXPECT_EQ(picked, std::vector<std::string>{"u1_1"});
}

TEST_F(PickerTest, ModelReadsOddEntriesAsAbsent) {
    // Numbers read as text, so 12 gives "12" and 1.5 gives "1.5", while null and an array count as
    // absent. For lasttime the text "true" sets the flag; "0" and a dictionary do not. An entry
    // that is no dictionary becomes an empty model instead of being dropped, so four entries in
    // give four out and the positions still match the reply.
    const auto list = sdk::QNSubViewModel::listFrom(json(R"([
        {"nickname":12,"username":null,"sign":[1],"login_time":1.5,"lasttime":"true"},
        "text",
        {"lasttime":"0","username":"u"},
        {"lasttime":{"x":1}}])"));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].nickname.textOr(), "12");
    EXPECT_FALSE(list[0].username.present());
    EXPECT_FALSE(list[0].sign.present());
    EXPECT_EQ(list[0].login_time.textOr(), "1.5");
    EXPECT_TRUE(list[0].lasttime.flag());
    EXPECT_EQ(list[1], sdk::QNSubViewModel{});
    EXPECT_FALSE(list[2].lasttime.flag());
    EXPECT_EQ(list[2].username.textOr(), "u");
    EXPECT_FALSE(list[3].lasttime.flag());
    // A reply that is not an array gives an empty list, not a list with one odd entry.
    EXPECT_TRUE(sdk::QNSubViewModel::listFrom(json(R"({"a":1})")).empty());
}

TEST_F(PickerTest, TreeDumpAndPicture) {
    load(json(kThree));
    const std::string dump = ui::dumpViewTree(*picker);
    EXPECT_NE(dump.find("QNSubView \"sub\" frame=(0 0; 300 310)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"u1\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"小号二\""), std::string::npos) << dump;
    // One mark shown, two hidden.
    size_t shown = 0, hidden = 0;
    for (size_t at = dump.find("\"lastL\""); at != std::string::npos; at = dump.find("\"lastL\"", at + 1)) {
        // Cut at the line's end, so that a "hidden" belonging to the next view is not counted for
        // this label. On a last line without a newline, substr simply stops at the end of the
        // text.
        const std::string line = dump.substr(at, dump.find('\n', at) - at);
        (line.find(" hidden") != std::string::npos ? hidden : shown) += 1;
    }
    EXPECT_EQ(shown, 1u) << dump;
    EXPECT_EQ(hidden, 2u) << dump;

    const std::string path = serverApp->app.home() + "/picker.png";
    // Rendered at scale 2, written as a PNG and read back, so the checks below see what the saved
    // picture holds.
    const auto pixels = throughPng(ui::renderWindowAndAbove(*window, 2), 2, path);
    ASSERT_TRUE(pixels);
    // The probe points are given within the card; with its origin at 37.5, 150, the first one
    // falls at 207.5, 415 in the window.
    const ui::Point origin = card->frame().origin;
    // The logout button's orange, the add button's white face inside its orange border, the
    // white card around the list.
    EXPECT_EQ(pixels->at(origin.x + 170, origin.y + 265), 0xFF7E00FFu);
    EXPECT_EQ(pixels->at(origin.x + 25, origin.y + 265), 0xFFFFFFFFu);
    EXPECT_EQ(pixels->at(origin.x + 5, origin.y + 5), 0xFFFFFFFFu);
    // The marked row's label paints orange somewhere in its box.
    auto* cell = table->cellForRow({0, 1});
    ASSERT_NE(cell, nullptr);
    // Converting to nullptr gives window coordinates, which is what the rendered picture uses.
    const ui::Rect mark = dynamic_cast<sdk::QNSubViewCell*>(cell)->lastL.lock()->convertRect(
        dynamic_cast<sdk::QNSubViewCell*>(cell)->lastL.lock()->bounds(), nullptr);
    bool orange = false;
    // Half a point is one pixel at scale 2, so the search passes over no pixel between its steps,
    // and it stops at the first match.
    for (double y = mark.minY(); y < mark.maxY() && !orange; y += 0.5)
        for (double x = mark.minX(); x < mark.maxX() && !orange; x += 0.5) {
            const uint32_t p = pixels->at(x, y);
            // The bytes run red, green, blue, alpha from the top. The test wants red above E0,
            // blue below 40 and green above 50, a range because the edges of letters blend with
            // what lies behind them. FF7E00 passes, white fails on blue and pure red fails on
            // green.
            orange = (p >> 24) > 0xE0 && ((p >> 8) & 0xFF) < 0x40 && ((p >> 16) & 0xFF) > 0x50;
        }
    EXPECT_TRUE(orange);
}

}  // namespace
}  // namespace velto::test
