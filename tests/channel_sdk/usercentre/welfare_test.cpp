// The welfare page inside the "福利" container: the "Sdkdetail/fuli" request (form, exact keys),
// the panels after success (rebate text, level rows, table heights and the fold button by the
// number of levels, the welfare text shown whole or folded by our font's line count), after a
// refusal, a transport failure and a yes without its content; the fold buttons; the rebate
// button switching the tab bar to customer service; bad and huge answers; answers that come
// after the page went.
#include <chrono>
#include <cmath>

#include "channel_sdk/ui/color_extension.h"
#include "tests/channel_sdk/usercentre/paged_tabs_fixture.h"

namespace velto::test {
namespace {

// Drives the welfare page through a real tab bar against the scripted server. Each test first sets
// what the server will answer, then open() shows a new container, waits for its request and hands
// back the page inside. The checks then read the page's labels, its table and the constants of its
// layout constraints. A test that goes through several cases drops window, nav and tabs after
// each, so that the next open() starts from a newly shown page. Taps go through tapOnPage() where
// the button may lie outside the visible part of the scroll view.
class WelfareTest : public PagedTabsTest {
protected:
    // The container shown in the tab bar; its welfare page once the first answer has arrived (or
    // the request is out, when wait is false).
    sdk::QNWelfareVC& open(bool waitForAnswer = true) {
        // The member owns the container whose child open() returns by reference. The next open()
        // replaces it, so a reference from an earlier call must not be used after that.
        container = std::make_shared<sdk::QNSuWelfareVC>();
        // Counted before the container is shown, because showing it sends the request. Waiting for
        // one more than this count also works when earlier cases have already sent theirs.
        const size_t before = requestCount(kFuli);
        showInTabs(container);
        waitForRequests(kFuli, before + 1);
        auto* page = dynamic_cast<sdk::QNWelfareVC*>(container->childViewControllers()[0].get());
        // ASSERT_NE can't be used here: it returns without a value, and this method has to return
        // a reference.
        EXPECT_NE(page, nullptr);
        // Without the wait the request is out but its answer may not be handled yet, so the caller
        // has to wait for a sign of its own, such as a toast or a filled data source.
        if (waitForAnswer) settleAnswer(*page);
        return *page;
    }
    void settleAnswer(sdk::QNWelfareVC&) {
        // The answer is handled first and the layout is run after it, so that frames agree with
        // the constraint constants the answer changed.
        idle();
        app->layoutIfNeeded();
        pump();
    }
    static std::vector<std::string> levelRows(sdk::QNWelfareVC& page) { return rowTexts(*page.tableView.lock()); }
    static std::vector<WelfareLevel> levels(int n) {
        std::vector<WelfareLevel> out;
        // levels(2) gives {"VIP1", "100元"} and {"VIP2", "200元"}; levels(0) gives an empty list.
        for (int i = 1; i <= n; ++i) out.push_back({"VIP" + std::to_string(i), std::to_string(i * 100) + "元"});
        return out;
    }
    // The shortest text of "福" that takes exactly lines lines in the label's font at width w.
    static std::string textOfLines(const ui::Font& font, double w, int lines) {
        std::string t;
        for (int i = 0; i < 2000; ++i) {
            t += "福";
            // The height is divided by the line height and rounded to the nearest whole number, so
            // a small rounding in the measured height does not change the count.
            const int n = int(std::llround(ui::Label::measure(t, font, w).height / font.lineHeight()));
            // The text grows by one character a step, so the first match for two lines or more has
            // just wrapped onto its last line. That tests the line limits at their edge.
            if (n == lines) return t;
        }
        ADD_FAILURE() << "no text of " << lines << " lines";
        return t;
    }
    // A tap on a view of the page, its scroll moved first so that the view shows (as the player
    // scrolls to it).
    void tapOnPage(ui::View& v) {
        ui::ScrollView* scroll = nullptr;
        // Climbs from the view's parent and stops at the nearest scroll view.
        for (ui::View* p = v.superview(); p && !scroll; p = p->superview()) scroll = dynamic_cast<ui::ScrollView*>(p);
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_NE(scroll, nullptr);
        const ui::Rect r = v.convertRect(v.bounds(), scroll);
        // Aims to leave 40 points above the view, but stays within the scroll range. With a view
        // at 500 and a range of 0 to 300 the offset becomes 300, not 460.
        const double y = std::clamp(r.minY() - 40, scroll->minContentOffset().y, scroll->maxContentOffset().y);
        scroll->setContentOffset({0, y});
        app->layoutIfNeeded();
        pump();
        tap(v);
        app->layoutIfNeeded();
        pump();
    }
    // Reads the constraint without a null check, so the page that owns it must still be alive.
    double constant(const std::weak_ptr<ui::LayoutConstraint>& c) { return c.lock()->constant(); }

    std::shared_ptr<sdk::QNSuWelfareVC> container;
};

TEST_F(WelfareTest, RequestAndPanelsByTheNumberOfLevels) {
    struct Case {
        const char* what;
        int levels;
        double tableH;
        bool foldButton;
        double spaceUnder;  // tableViewBottom
    };
    // A row is 44 high and the header counts as one: five levels make 6 * 44 = 264, none makes 44.
    // The fold button and the 44 under the table come with the third level, although three levels
    // fill just the four rows that a folded table shows.
    const Case cases[] = {
        {"five levels", 5, 264, true, 44},
        {"three levels: four rows", 3, 176, true, 44},
        {"two levels", 2, 132, false, 0},
        {"no levels: the header alone", 0, 44, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves only this case's request on the server, which the count of one and the index 0
        // below rely on.
        server.clearRequests();
        welfare->setWelfare("充值返利10%", levels(c.levels), "每日登录领取福利");
        sdk::QNWelfareVC& page = open();
        ASSERT_EQ(server.requests().size(), 1u);
        const ChannelRequest r = server.requests()[0];
        EXPECT_EQ(r.relativePath, kFuli);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r), R"({"appid":"a5","cpsId":"c9","gid":"g7","username":"u1"})");
        EXPECT_EQ(page.fanliL.lock()->text(), "充值返利10%");
        EXPECT_EQ(page.dataSource().size(), size_t(c.levels + 1));
        EXPECT_EQ(constant(page.tableViewH), c.tableH);
        EXPECT_EQ(page.tableView.lock()->frame().size.height, c.tableH);
        EXPECT_EQ(constant(page.tableViewBottom), c.spaceUnder);
        EXPECT_EQ(page.vipBtn.lock()->isHidden(), !c.foldButton);
        // Selected means unfolded: the table opens at full height, and the first tap folds it.
        if (c.foldButton) EXPECT_TRUE(page.vipBtn.lock()->isSelected());
        std::vector<std::string> expected{"等级 | 充值"};
        for (int i = 1; i <= c.levels; ++i) expected.push_back("VIP" + std::to_string(i) + " | " + std::to_string(i * 100) + "元");
        EXPECT_EQ(levelRows(page), expected);
        // The header row's style and a level's.
        auto* header = dynamic_cast<sdk::QNWelfareVipCell*>(page.tableView.lock()->cellForRow({0, 0}));
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(header->isFirst());
        auto* label = dynamic_cast<ui::Label*>(header->contentView()->viewWithTag(10));
        EXPECT_EQ(label->textColor(), sdk::colorWithHexString("#4816CA"));
        EXPECT_EQ(label->backgroundColor(), sdk::colorWithHexString("#E2EAFD"));
        // Row 0 is the header, so row 1 exists only when there is at least one level.
        if (c.levels > 0) {
            auto* level = dynamic_cast<sdk::QNWelfareVipCell*>(page.tableView.lock()->cellForRow({0, 1}));
            auto* l11 = dynamic_cast<ui::Label*>(level->contentView()->viewWithTag(11));
            EXPECT_FALSE(level->isFirst());
            EXPECT_EQ(l11->textColor(), sdk::colorWithHexString("#666666"));
            EXPECT_EQ(l11->backgroundColor(), sdk::colorWithHexString("#F2F3F1"));
        }
        // The level panel ends where the space under the table ends.
        auto vip = page.vipView.lock();
        // For five levels the panel ends 44 below the table, for two levels right at the table's
        // lower edge.
        EXPECT_EQ(vip->frame().size.height, page.tableView.lock()->frame().maxY() + c.spaceUnder);
        EXPECT_EQ(vip->layer().borderColor, sdk::colorWithHexString("#F08726"));
        EXPECT_EQ(page.fanliBtn.lock()->layer().borderColor, sdk::colorWithHexString("#4816CA"));
        window.reset();
        nav.reset();
        tabs.reset();
    }
}

TEST_F(WelfareTest, TheLevelTableFoldsToFourRowsAndBack) {
    welfare->setWelfare("", levels(5), "");
    sdk::QNWelfareVC& page = open();
    auto btn = page.vipBtn.lock();
    // The table starts unfolded at 264, so the taps fold, unfold and fold again. Folded, 176 / 44
    // leaves the header and three levels.
    const double heights[] = {176, 264, 176};
    for (double h : heights) {
        tapOnPage(*btn);
        app->layoutIfNeeded();
        pump();
        EXPECT_EQ(constant(page.tableViewH), h);
        EXPECT_EQ(page.tableView.lock()->frame().size.height, h);
        EXPECT_EQ(btn->isSelected(), h == 264);
        EXPECT_EQ(levelRows(page).size(), h == 264 ? 6u : 4u);
    }
}

TEST_F(WelfareTest, WelfareTextOfThreeLinesShowsWholeOfFourStartsFolded) {
    // The label's font and wrap width, as the page has them.
    welfare->setWelfare("", {}, "x");
    // This page is opened only to read the font and the width that the texts for the cases are
    // built from.
    sdk::QNWelfareVC& probe = open();
    auto label = probe.fuliL.lock();
    const ui::FontRef font = label->font();
    // The wrap width is the page's width less 64; each case checks it against the label's own
    // width.
    const double w = probe.view()->bounds().size.width - 64;
    const double lineH = font->lineHeight();
    window.reset();
    nav.reset();
    tabs.reset();

    struct Case {
        int lines;
        bool folds;
    };
    // Three and four lines are the two sides of the limit; one and nine lie well away from it.
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{4, true}, Case{9, true}}) {
        SCOPED_TRACE(c.lines);
        const std::string text = textOfLines(*font, w, c.lines);
        // White space and line breaks around the text are not shown (nor counted).
        welfare->setWelfare("", {}, " \n\t" + text + "\u3000\r\n ");
        sdk::QNWelfareVC& page = open();
        auto l = page.fuliL.lock();
        auto btn = page.fuliBtn.lock();
        EXPECT_EQ(l->text(), text);
        EXPECT_EQ(l->w(), w);
        EXPECT_EQ(l->rows(), c.lines);
        const double whole = l->maxHeight();
        // Three lines rounded up to a whole point: a line height of 16.7 would give 50.1 and so
        // 51.
        const double folded = std::ceil(lineH * 3);
        EXPECT_EQ(constant(page.fuliH), c.folds ? folded : whole);
        EXPECT_EQ(l->frame().size.height, c.folds ? folded : whole);
        EXPECT_EQ(btn->isHidden(), !c.folds);
        if (!c.folds) EXPECT_EQ(constant(page.fuliBottom), 16);
        if (c.folds) {
            EXPECT_FALSE(btn->isSelected());
            // The text starts folded, the reverse of the level table, so the first tap shows it
            // whole.
            for (double h : {whole, folded, whole}) {
                tapOnPage(*btn);
                app->layoutIfNeeded();
                pump();
                EXPECT_EQ(constant(page.fuliH), h);
                EXPECT_EQ(l->frame().size.height, h);
            }
        }
        window.reset();
        nav.reset();
        tabs.reset();
    }
}

TEST_F(WelfareTest, RefusalTransportFailureAndAYesWithoutContentToastAndChangeNothing) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        const char* toast;
        const char* warnKey;
    };
    // A null toast marks an answer without a status: the test then only lets the loop go idle
    // before it checks the panels and the WARN line.
    const Case cases[] = {
        {"refused", ChannelAnswer::json(json(R"({"a":0,"b":"活动未开启"})")), "活动未开启", nullptr},
        {"cut", ChannelAnswer::cut(), "服务器错误", nullptr},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), "服务器错误", nullptr},
        {"HTTP 500", ChannelAnswer::bare(500, "{}"), "服务器错误", nullptr},
        {"yes without c", ChannelAnswer::json(json(R"({"a":1,"b":"ok"})")), "服务器错误", "c"},
        {"yes with c a list", ChannelAnswer::json(json(R"({"a":1,"c":[1,2]})")), "服务器错误", "c"},
        {"no status", ChannelAnswer::json(json(R"({"c":{"fanli":"x"}})")), nullptr, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before open(), since the page sends its request as soon as it is shown.
        server.answer(kFuli, c.answer);
        // Started before the page opens, so that it catches the WARN line, and anew for each case,
        // so that an earlier case's line can't satisfy the check.
        LogCapture log;
        sdk::QNWelfareVC& page = open(false);
        if (c.toast)
            ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*page.view()).empty(); }));
        else
            idle();
        if (c.toast) EXPECT_EQ(toastsOn(*page.view()), std::vector<std::string>{c.toast});
        // The storyboard's state: no rebate text, an empty level table.
        EXPECT_EQ(page.fanliL.lock()->text(), "");
        // Not even the header row is there. A successful answer without levels differs: it leaves
        // one row and a height of 44.
        EXPECT_TRUE(page.dataSource().empty());
        EXPECT_EQ(constant(page.tableViewH), 0);
        EXPECT_TRUE(page.vipBtn.lock()->isHidden());
        EXPECT_TRUE(page.fuliBtn.lock()->isHidden());
        if (c.warnKey) EXPECT_TRUE(warned(log, kFuli, c.warnKey));
        driver.advance(3s);
        window.reset();
        nav.reset();
        tabs.reset();
    }
}

TEST_F(WelfareTest, TheRebateButtonSelectsTheCustomerServiceTab) {
    welfare->setWelfare("返利", levels(1), "");
    sdk::QNWelfareVC& page = open();
    // Makes sure the welfare tab is the selected one, so that index 4 afterwards can only come
    // from the tap.
    ASSERT_EQ(tabs->selectedIndex(), 1);
    tap(*page.fanliBtn.lock());
    EXPECT_EQ(tabs->selectedIndex(), 4);
    EXPECT_EQ(tabs->selectedViewController(), tabs->viewControllers()[4].get());
}

TEST_F(WelfareTest, BadAndHugeAnswersFillWhatTheyCan) {
    const std::string big(1 << 20, 'x');
    std::string words;
    while (words.size() < (1u << 20)) words += "福利 abc ";
    // Entries look like {"item1":"L0","item2":0}. The second value is a number, which the row
    // shows as text: "L0 | 0".
    std::string many = R"({"a":1,"c":{"fanli":"f","box_content":"b","vipList":[)";
    for (int i = 0; i < 100000; ++i)
        many += std::string(i ? "," : "") + R"({"item1":"L)" + std::to_string(i) + R"(","item2":)" + std::to_string(i) + "}";
    many += "]}}";
    struct Case {
        const char* what;
        std::string body;
        size_t rows;
        const char* fanli;
        const char* firstLevel;
        const char* warnKey;
    };
    // The row counts include the header. In the first case "x" and 7 are dropped and the two
    // objects stay, which makes 3; the status "1" is taken as a yes, the number 12 becomes text
    // and the null is shown as empty.
    const Case cases[] = {
        {"wrong types", R"({"a":"1","c":{"fanli":12,"vipList":[{"item1":3,"item2":null},"x",7,{"item2":true}],"box_content":[1]}})",
         3, "12", "3 | ", "vipList"},
        {"vipList an object", R"({"a":1,"c":{"fanli":"f","vipList":{"item1":"a"}}})", 1, "f", nullptr, "vipList"},
        // A run without a break costs the measure minutes at 1 MB: the text is cut at 16 KiB.
        {"1 MB texts", R"({"a":1,"c":{"fanli":")" + big + R"(","box_content":")" + big + R"(","vipList":[{"item1":")" + big +
             R"(","item2":"y"}]}})",
         2, nullptr, nullptr, "box_content"},
        {"1 MB words", R"({"a":1,"c":{"fanli":"f","box_content":")" + words + R"(","vipList":[]}})", 1, "f", nullptr, nullptr},
        // Every level makes its row at once (the table stands at full height): 200 are shown.
        {"100,000 levels", many, 201, "f", "L0 | 0", "vipList"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(kFuli, ChannelAnswer::raw(c.body, "application/json"));
        LogCapture log;
        sdk::QNWelfareVC& page = open(false);
        // The header row is there even when the list can't be used, so a data source that is no
        // longer empty shows that the answer was handled. The long limit leaves time for the huge
        // bodies.
        ASSERT_TRUE(pumpUntil([&] { return !page.dataSource().empty(); }, 120s));
        app->layoutIfNeeded();
        pump();
        EXPECT_EQ(page.dataSource().size(), c.rows);
        // The table isn't folded here either: 201 rows give 8844.
        EXPECT_EQ(constant(page.tableViewH), double(c.rows) * 44);
        if (c.fanli) EXPECT_EQ(page.fanliL.lock()->text(), c.fanli);
        if (c.firstLevel) EXPECT_EQ(levelRows(page).at(1), c.firstLevel);
        if (c.warnKey) EXPECT_TRUE(warned(log, kFuli, c.warnKey));
        // The limit is in bytes, not characters; "福" takes three in UTF-8.
        EXPECT_LE(page.fuliL.lock()->text().size(), sdk::QNWelfareVC::kMaxTextBytes);
        window.reset();
        nav.reset();
        tabs.reset();
    }
}

TEST_F(WelfareTest, AnAnswerAfterThePageWentChangesNothing) {
    server.answerWhen(
        kFuli, [](const ChannelRequest&) { return true; },
        ChannelAnswer::json(json(R"({"a":1,"c":{"fanli":"late","vipList":[]}})")).heldBy("late"));
    // The answer is held back on the server, so there is nothing to settle yet.
    sdk::QNWelfareVC& page = open(false);
    // A weak pointer, so that the test itself doesn't keep the page alive after the tabs close.
    std::weak_ptr<ui::ViewController> weak = container->childViewControllers()[0];
    (void)page;
    // The server must already hold the answer when the tabs close; otherwise it would not be
    // certain that it arrives late.
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    closeTabsBeforeLateAnswers(container, weak);
}

}  // namespace
}  // namespace velto::test
