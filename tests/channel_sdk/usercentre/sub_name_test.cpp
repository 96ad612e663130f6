// Sub-account management: the list with its last-used marks, rows folding between 66 and 96
// points, adding and renaming through the dialogs (typed by keys, confirmed by taps) with the
// requests the server got and the screen after success, refusal and a cut connection, answers
// the server should not send and answers after the screen went (the logout handed to the
// floating button's block is in sub_name_logout_test.cpp).
#include "tests/channel_sdk/usercentre/sub_name_fixture.h"

namespace velto::test {
namespace {

// The expected strings show the form of screenLines(): each row's height, then its name, then the
// last-used mark and, for an unfolded row, its details, joined by " | ".
TEST_F(SubNameTest, ListsTheSubAccountsUnderTheAccountWithTheLastUsedMark) {
    // Must come before open(), because the list request checked below is the one that opening the
    // screen sends.
    vale().setGameID("1001");
    open();
    ASSERT_EQ(requestCount(kList), 1u);
    const ChannelRequest r = lastRequest(kList);
    EXPECT_EQ(r.transport, ChannelTransport::Coded);
    // The expected text is built from the state's own ids, with its keys in alphabetical order. An
    // unset id would put "?" into it instead of throwing.
    EXPECT_EQ(fieldsJson(r), R"({"appid":")" + vale().appID().value_or("?") + R"(","cpsId":")" +
                                 vale().chanelid().value_or("?") + R"(","gid":"1001","username":"u1"})");
    EXPECT_EQ(screen->title(), "小号管理");
    EXPECT_EQ(screen->navigationItem().title, "小号管理");
    EXPECT_EQ(screen->nameL.lock()->text(), "u1");
    // No avatar address: the bundle's placeholder.
    EXPECT_TRUE(samePixels(screen->iconView.lock()->image().get(), sdk::sdkImageNamed("qn_noPic.png").get()));
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"66: 大号 | 上次登录", "66: 二号", "66: 三号"}));
    // The card's purple border, the folded details.
    auto* c = cell(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bgView.lock()->layer().borderWidth, 1);
    EXPECT_TRUE(c->titlesView.lock()->isHidden());
    // 10 is the folded value of this constraint and 40 the unfolded one; the difference of 30
    // points is what takes a row from 66 to 96.
    EXPECT_EQ(c->btnBottom.lock()->constant(), 10);
    // The selected arrow is the bundle's arrow turned a quarter.
    auto arrow = sdk::sdkImageNamed("qn_login_subArrow.png");
    auto turned = c->btn.lock()->image(ui::ControlState::Selected);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width(), arrow->height());
    EXPECT_EQ(turned->height(), arrow->width());
}

TEST_F(SubNameTest, OnlyATrueLastTimeShowsTheMarker) {
    open();
    struct Case {
        const char* lasttime;  // JSON
        bool shown;
    };
    // Both the text "1" and the number 1 count as true. The text "0", a null and a text that is no
    // number leave the mark off without disturbing the row.
    const Case cases[] = {{R"("1")", true}, {"1", true}, {R"("0")", false}, {"null", false}, {R"("x")", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lasttime);
        // Each round's row has its own name, so the wait below sees this round's answer shown
        // and not the row the previous round left.
        const std::string name = "n" + std::to_string(++round);
        // The lasttime is spliced in as raw JSON, so the first case arrives as a text and the
        // second as a number. The answer has to be set before loadData() sends the request.
        server.answer(kList, ChannelAnswer::dictionary(json((R"({"a":1,"c":[{"username":"s","nickname":")" + name +
                                                             R"(","lasttime":)" + c.lasttime + "}]}")
                                                                .c_str())));
        // Counted before the reload, so that before + 1 can only be reached by this round's own
        // request.
        const size_t before = requestCount(kList);
        screen->loadData();
        waitForRequests(kList, before + 1);
        // Waits for the name only, not for the whole line: a wrong mark then fails in the
        // comparison below, with both texts printed, rather than as a timeout here.
        ASSERT_TRUE(pumpUntil([&] {
            const std::vector<std::string> lines = screenLines();
            return lines.size() == 1 && lines[0].starts_with("66: " + name);
        }));
        idle();
        EXPECT_EQ(screenLines(), std::vector<std::string>{"66: " + name + (c.shown ? " | 上次登录" : "")});
    }
}

TEST_F(SubNameTest, FoldingGrowsARowFrom66To96AndAReloadFoldsEveryRow) {
    open();
    tap(*cell(0)->btn.lock());
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"96: 大号 | 上次登录 | 角色名：剑客 | 等级：52 | 区服：一区",
                                                       "66: 二号", "66: 三号"}));
    EXPECT_TRUE(screen->dataSource[0]->isShow);
    EXPECT_TRUE(cell(0)->btn.lock()->isSelected());
    EXPECT_EQ(cell(0)->btnBottom.lock()->constant(), 40);
    // The rows below moved down by the 30 points.
    EXPECT_EQ(table().rectForRow({0, 1}).origin.y, 96);
    // Rows fold independently: opening the second leaves the first open, so both stand at 96.
    tap(*cell(1)->btn.lock());
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"96: 大号 | 上次登录 | 角色名：剑客 | 等级：52 | 区服：一区",
                                                       "96: 二号 | 角色名：法师 | 等级：10 | 区服：二区", "66: 三号"}));
    // Folding back.
    tap(*cell(0)->btn.lock());
    EXPECT_EQ(screenLines()[0], "66: 大号 | 上次登录");
    EXPECT_FALSE(cell(0)->btn.lock()->isSelected());
    EXPECT_EQ(cell(0)->btnBottom.lock()->constant(), 10);
    // The space under the fold button in the tree follows the constraint.
    const std::string dump = ui::dumpViewTree(*cell(1));
    EXPECT_NE(dump.find("btnSpace"), std::string::npos) << dump;
    // A reload (here after a successful rename) brings new models: all folded.
    tapRow(table(), 2);
    answerDialog("新三号");
    // The second list request is counted when the server gets it, before its answer is shown, so
    // the new nickname is awaited as well.
    ASSERT_TRUE(pumpUntil([&] { return requestCount(kList) == 2 && screen->dataSource[2]->nickname.textOr() == "新三号"; }));
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"66: 大号 | 上次登录", "66: 二号", "66: 新三号"}));
}

TEST_F(SubNameTest, NamesOutsideOneToEightUnitsNeverReachTheServer) {
    open();
    struct Case {
        std::string name;
        bool sent;
    };
    // Length is counted in UTF-16 units, not in bytes or characters. The emoji is one character of
    // four bytes but two units: seven digits and it make 9 and are refused, six and it make 8 and
    // pass. The eight Chinese characters take 24 bytes and still pass as 8 units.
    const Case cases[] = {
        {"", false},
        {"123456789", false},
        {"1234567\xF0\x9F\x98\x80", false},  // seven digits and an emoji of two units
        {"一二三四五六七八", true},
        {"a", true},
        {"123456\xF0\x9F\x98\x80", true},  // eight units
    };
    // Running total of add and rename requests over all cases. The screen is opened once for the
    // whole test, so the server's counts are never reset and each check compares against this sum.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool rename : {false, true}) {
            SCOPED_TRACE(rename ? "rename" : "add");
            driver.advance(5s);
            // A successful add or rename reloads the list, so one more list request than this
            // marks the end of the round.
            const size_t lists = requestCount(kList);
            if (rename)
                tapRow(table(), 1);
            else
                tapAdd();
            driver.advance(600ms);
            ASSERT_NE(shownAlert(), nullptr);
            EXPECT_EQ(shownAlert()->title(), rename ? "修改小号昵称" : "添加新小号");
            EXPECT_EQ(shownAlert()->message(), "");
            answerDialog(c.name);
            EXPECT_EQ(shownAlert(), nullptr);
            if (!c.sent) {
                // Gives a request sent by mistake the time to arrive before the count below is
                // compared.
                idle();
                EXPECT_EQ(screenLines().back(), "toast: 请输入有效字符");
                EXPECT_EQ(requestCount(kAdd) + requestCount(kEdit), sent);
                continue;
            }
            ++sent;
            ASSERT_TRUE(pumpUntil([&] { return requestCount(kList) > lists; }));
            const ChannelRequest r = lastRequest(rename ? kEdit : kAdd);
            // The two requests carry the typed name under different keys: "nickname" when
            // renaming, "x" when adding.
            EXPECT_EQ(r.fields.at(rename ? "nickname" : "x"), port::Value(c.name));
            EXPECT_EQ(requestCount(kAdd) + requestCount(kEdit), sent);
        }
    }
    // Cancel sends nothing.
    tapAdd();
    // "abc" would be accepted as a name, so only the choice of button 0, the cancel, keeps it from
    // being sent.
    answerDialog("abc", 0);
    idle();
    EXPECT_EQ(requestCount(kAdd) + requestCount(kEdit), sent);
}

TEST_F(SubNameTest, AddingASubAccountAfterSuccessRefusalAndTransportFailure) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // nothing: the platform's
        std::vector<std::string> after;
        size_t lists;  // list requests in all
    };
    const std::vector<std::string> three = {"66: 大号 | 上次登录", "66: 二号", "66: 三号"};
    // Takes the lines by value, so each case gets its own copy and the shared three rows stay as
    // they are.
    auto with = [&](std::vector<std::string> lines, std::string more) {
        lines.push_back(std::move(more));
        return lines;
    };
    // Adding reads "code" and "msg", unlike the list and the rename, which read "a" and "b". The
    // toast is "小号" followed by the message: with "名称已存在" it reads "小号名称已存在", and with no "msg"
    // only "小号" is left. In the "status as text" case the scripted answer replaces the platform's,
    // so nothing is really added: the list is asked for again (2 requests) but still has three
    // rows.
    const Case cases[] = {
        {"success", std::nullopt, with(three, "66: 四号"), 2},
        {"taken", ChannelAnswer::dictionary(json(R"({"code":0,"msg":"名称已存在"})")), with(three, "toast: 小号名称已存在"), 1},
        {"status as text", ChannelAnswer::dictionary(json(R"({"code":"1","msg":"ok"})")), three, 2},
        {"a and b are not its keys", ChannelAnswer::dictionary(json(R"({"a":1,"b":"ok"})")), with(three, "toast: 小号"), 1},
        {"cut", ChannelAnswer::cut(), with(three, "toast: 服务器错误"), 1},
        {"not decodable", ChannelAnswer::raw("%%%"), with(three, "toast: 服务器错误"), 1},
        {"refused by HTTP", ChannelAnswer::bare(500), with(three, "toast: 服务器错误"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        // Without a scripted answer the platform handles the request itself and really adds the
        // sub-account, which is why only the success case shows a fourth row.
        if (c.answer) server.answer(kAdd, *c.answer);
        open();
        tapAdd();
        answerDialog("四号");
        ASSERT_TRUE(pumpUntil([&] { return requestCount(kAdd) == 1; }));
        const ChannelRequest r = lastRequest(kAdd);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        // The game id travels as "c", the channel id as "e", the app id as "f", the new name as
        // "x" and the account's user name as "z".
        EXPECT_EQ(fieldsJson(r), R"({"c":")" + vale().gameID().value_or("?") + R"(","e":")" +
                                     vale().chanelid().value_or("?") + R"(","f":")" + vale().appID().value_or("?") +
                                     R"(","x":"四号","z":"u1"})");
        ASSERT_TRUE(pumpUntil([&] { return ui::ProgressHUD::HUDForView(*screen->view()) == nullptr; }));
        ASSERT_TRUE(pumpUntil([&] { return requestCount(kList) == c.lists; }));
        // The request count alone does not mean that the rows are shown. When three rows are
        // expected this holds at once, and the idle() below is what lets the reload finish.
        if (c.lists == 2) ASSERT_TRUE(pumpUntil([&] { return screen->dataSource.size() == c.after.size(); }));
        idle();
        driver.advance(300ms);  // the overlay's fade
        EXPECT_EQ(screenLines(), c.after);
    }
}

TEST_F(SubNameTest, RenamingARowAfterSuccessRefusalAndTransportFailure) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;
        std::string lastLine;
        size_t lists;
    };
    // Only a true "a" is a success; a missing one is treated as a refusal, and "b" is then the
    // toast. A refusal without "b" shows no toast, so the last line is simply the third row. The
    // undecodable body is plain JSON that would mean success if it were read uncoded; it has to
    // end as a server error.
    const Case cases[] = {
        {"success", std::nullopt, "66: 三号", 2},
        {"refused", ChannelAnswer::dictionary(json(R"({"a":0,"b":"昵称含敏感词"})")), "toast: 昵称含敏感词", 1},
        {"refused without a text", ChannelAnswer::dictionary(json(R"({"a":2})")), "66: 三号", 1},
        {"no status", ChannelAnswer::dictionary(json(R"({"b":"稍后再试"})")), "toast: 稍后再试", 1},
        {"cut", ChannelAnswer::cut(), "toast: 服务器错误", 1},
        {"not decodable", ChannelAnswer::raw("{\"a\":1}"), "toast: 服务器错误", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        if (c.answer) server.answer(kEdit, *c.answer);
        open();
        tapRow(table(), 1);
        answerDialog("法王");
        ASSERT_TRUE(pumpUntil([&] { return requestCount(kEdit) == 1; }));
        const ChannelRequest r = lastRequest(kEdit);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        // "username" stays the account, while "xiaohao" names the sub-account being renamed: u1_b,
        // the one behind the tapped row 1.
        EXPECT_EQ(fieldsJson(r), R"({"appid":")" + vale().appID().value_or("?") + R"(","gid":")" +
                                     vale().gameID().value_or("?") +
                                     R"(","nickname":"法王","username":"u1","xiaohao":"u1_b"})");
        // A rename leaves the number of rows at three, so the wait has to look at the nickname to
        // tell the new list from the old.
        if (c.lists == 2)
            ASSERT_TRUE(pumpUntil([&] { return screen->dataSource.size() == 3 && screen->dataSource[1]->nickname.textOr() == "法王"; }));
        else
            idle();
        EXPECT_EQ(requestCount(kList), c.lists);
        const std::vector<std::string> lines = screenLines();
        EXPECT_EQ(lines[1], c.lists == 2 ? "66: 法王" : "66: 二号");
        EXPECT_EQ(lines.back(), c.lastLine);
    }
}

TEST_F(SubNameTest, ARefusedListKeepsTheTableSilentlyAndALostOneSaysServerError) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        std::vector<std::string> after;
    };
    const std::vector<std::string> three = {"66: 大号 | 上次登录", "66: 二号", "66: 三号"};
    // A refusal keeps the rows and shows no toast even though it carries a text, whereas an answer
    // that is cut or cannot be decoded adds the server error toast. An empty list is a valid
    // answer and clears the table.
    const Case cases[] = {
        {"refused", ChannelAnswer::dictionary(json(R"({"a":0,"b":"用户不存在"})")), three},
        {"cut", ChannelAnswer::cut(), {"66: 大号 | 上次登录", "66: 二号", "66: 三号", "toast: 服务器错误"}},
        {"not decodable", ChannelAnswer::raw("not coded"), {"66: 大号 | 上次登录", "66: 二号", "66: 三号", "toast: 服务器错误"}},
        {"empty list", ChannelAnswer::dictionary(json(R"({"a":1,"c":[]})")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        open();
        tap(*cell(0)->btn.lock());  // an unfolded row stays unfolded when the list is refused
        // Set after open(), so the first load brings the usual three rows and only the reload gets
        // this answer.
        server.answer(kList, c.answer);
        screen->loadData();
        waitForRequests(kList, 2);
        idle();
        // Whatever went wrong, the first row is still unfolded.
        std::vector<std::string> want = c.after;
        // The cases list the rows folded; the first is swapped for its unfolded form here, except
        // for the empty list, which has no row to swap.
        if (!want.empty()) want[0] = "96: 大号 | 上次登录 | 角色名：剑客 | 等级：52 | 区服：一区";
        EXPECT_EQ(screenLines(), want);
    }
}

TEST_F(SubNameTest, BadListAnswersFillWhatTheyCanAndWarn) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> rows;
        const char* warnedKey;  // nullptr: no warning expected
    };
    const std::string big(1 << 20, 'x');
    // A missing status counts as a refusal and keeps the old rows, with a warning for "a". A
    // missing or wrongly typed list empties the table, and entries that are not objects are
    // skipped, both with a warning for "c". Inside an entry a wrongly typed field is read as empty
    // and a number as its text, without a warning.
    const Case cases[] = {
        {"no status", R"({"c":[{"nickname":"n"}]})", {"66: 大号 | 上次登录", "66: 二号", "66: 三号"}, "a"},
        {"status as text", R"({"a":"1","c":[{"nickname":"n"}]})", {"66: n"}, nullptr},
        {"no list", R"({"a":1})", {}, "c"},
        {"list not an array", R"({"a":1,"c":{"nickname":"n"}})", {}, "c"},
        {"entries not objects", R"({"a":1,"c":[1,"s",null,{"nickname":"ok"}]})", {"66: ok"}, "c"},
        {"wrong-typed fields", R"({"a":1,"c":[{"nickname":{"x":1},"rolename":[1],"lasttime":{}}]})", {"66: "}, nullptr},
        {"number fields", R"({"a":1,"c":[{"nickname":7,"lasttime":1}]})", {"66: 7 | 上次登录"}, nullptr},
        {"a 1 MB name", R"({"a":1,"c":[{"nickname":")" + big + R"("}]})", {"66: " + big.substr(0, 16) + "..."}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        open();
        // Starts after open(), so that only warnings caused by the bad answer are captured.
        LogCapture log;
        server.answer(kList, ChannelAnswer::dictionary(port::parseJson(c.reply).value()));
        screen->loadData();
        waitForRequests(kList, 2);
        // The answer has been read once the rows changed or its warning came (the open left three
        // rows; every answer here either empties them, leaves one, or warns).
        EXPECT_TRUE(pumpUntil(
            [&] {
                // With "no status" the three old rows already match the expected number, so there
                // the warning is what the wait depends on.
                return screen->dataSource.size() == c.rows.size() && (!c.warnedKey || warned(log, kList, c.warnedKey));
            },
            20000ms));
        idle();
        std::vector<std::string> lines = screenLines();
        // Shortens only the 1 MB name, to keep a failure readable: "66: " is 4 characters, so a
        // cut at 20 leaves 16 of the name, as in the expected row.
        for (std::string& l : lines)
            if (l.size() > 100) l = l.substr(0, 20) + "...";  // "66: " and 16 characters
        EXPECT_EQ(lines, c.rows);
        if (c.warnedKey) EXPECT_TRUE(warned(log, kList, c.warnedKey));
    }
}

TEST_F(SubNameTest, AHundredThousandSubAccountsLoadAndScroll) {
    port::Array many;
    for (int i = 0; i < 100000; ++i) many.push_back(port::Value(port::Dictionary{{"nickname", "n" + std::to_string(i)}}));
    // In place before the screen is made, so that its very first load already brings the long
    // list.
    server.answer(kList, ChannelAnswer::dictionary(port::Value(port::Dictionary{{"a", 1}, {"c", port::Value(std::move(many))}})));
    screen = sdk::QNSuSubNameVC::fromStoryboard();
    show(screen);
    ASSERT_TRUE(pumpUntil([&] { return screen->dataSource.size() == 100000; }, 120000ms));
    relayout();
    EXPECT_EQ(table().numberOfRows(0), 100000);
    table().scrollToRow({0, 99999}, ui::TableView::ScrollPosition::Bottom, false);
    relayout();
    // Row 99999 is the last of the 100000; it is looked up only after the scroll and a new layout
    // have brought it into view.
    ASSERT_NE(cell(99999), nullptr);
    EXPECT_EQ(cell(99999)->nameL.lock()->text(), "n99999");
    tap(*cell(99999)->btn.lock());
    EXPECT_EQ(table().rectForRow({0, 99999}).size.height, 96);
}

TEST_F(SubNameTest, AnswersAfterTheScreenClosedChangeNothing) {
    for (const char* path : {kList, kAdd, kEdit}) {
        SCOPED_TRACE(path);
        freshCase();
        open();
        std::weak_ptr<sdk::QNSuSubNameVC> gone = screen;
        // Each answer is a success in the form its request expects, "code" for adding and "a" for
        // the others, so a living screen would act on it: after an add or a rename it would reload
        // the list.
        const ChannelAnswer ok = std::string(path) == kAdd
                                     ? ChannelAnswer::dictionary(json(R"({"code":1,"msg":"ok"})"))
                                     : ChannelAnswer::dictionary(json(R"({"a":1,"b":"ok","c":[]})"));
        const std::string gate = std::string("late ") + path;
        server.answer(path, ok.heldBy(gate));
        if (std::string(path) == kList)
            screen->loadData();
        else if (std::string(path) == kAdd)
            screen->addSubNameWithName("新号");
        else
            screen->doEditSubNameWithModel(screen->dataSource[0], "新号");
        // The request must have reached the server before the screen is let go; otherwise the test
        // would not cover an answer that arrives late.
        ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
        // Taken once the held request has been counted, so for the list path its own request is
        // already included.
        const size_t lists = requestCount(kList);
        screen.reset();
        window.reset();
        nav.reset();
        pump();
        // The screen has to be gone while its request is still open, which shows that the pending
        // call does not keep it alive.
        EXPECT_TRUE(gone.expired());
        server.release(gate);
        idle();
        driver.advance(3s);
        // No reload was asked for by a screen that is no more.
        EXPECT_EQ(requestCount(kList), lists);
    }
    // And a connection cut after the screen went toasts nowhere.
    freshCase();
    open();
    server.answer(kEdit, ChannelAnswer::cut().heldBy("cut"));
    screen->doEditSubNameWithModel(screen->dataSource[0], "x");
    ASSERT_TRUE(server.waitForHeld("cut", 1, kRealTimeBound));
    // The view is kept alive without its controller, so that a toast put on it after the cut could
    // still be found.
    auto keptView = screen->view();
    screen.reset();
    window.reset();
    nav.reset();
    pump();
    server.release("cut");
    idle();
    EXPECT_TRUE(toasts(*keptView).empty());
}

}  // namespace
}  // namespace velto::test
