// The guides list inside the "攻略" container: the first page as the page is first shown (form,
// exact keys), next pages through the load-more footer with failures on the way (the retry asks
// for the same page), the end, the empty list's notice centred (dump and picture), touching a
// guide pushing the SDK web page on its exact address and back returning to the list, covers
// emptied for texts that are no address, bad answers, and answers after the list went.
#include <filesystem>

#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "port/gl/png.h"
#include "port/ui/core/drawing.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/paged_tabs_fixture.h"

namespace velto::test {
namespace {

class GuidesTest : public PagedTabsTest {
protected:
    // Returns once the first request has reached the server, which is before its answer has
    // landed; callers go on with waitForRows or idle before reading the list. The reference points
    // into the container, so it must not be used after a second open() has replaced that.
    sdk::QNStrategyVC& open() {
        container = std::make_shared<sdk::QNSuStrategyVC>();
        // Counted before showing, so that the wait is for one request more than there were. A test
        // that opens several lists in a loop would otherwise be satisfied by a request of an
        // earlier round.
        const size_t before = requestCount(kGuides);
        showInTabs(container);
        waitForRequests(kGuides, before + 1);
        auto* list = dynamic_cast<sdk::QNStrategyVC*>(container->childViewControllers()[0].get());
        EXPECT_NE(list, nullptr);
        return *list;
    }
    // Pages at 127.0.0.1:1, where nothing listens: a page opened fails at once, with no name for
    // the machine's resolver to look up.
    static std::vector<GameGuide> guides(int n) {
        std::vector<GameGuide> out;
        // The index goes into title, day and address alike, so a row can be traced to its record:
        // guide 8 is "攻略8", on day 10 + 8 = 18, with id=8.
        for (int i = 1; i <= n; ++i)
            out.push_back({"攻略" + std::to_string(i), "2026-12-" + std::to_string(10 + i), "",
                           "https://127.0.0.1:1/guide/a?id=" + std::to_string(i) + "&from=sdk"});
        return out;
    }
    // The notice counts as shown while it hangs directly in the list's own view. Its hidden flag
    // plays no part, so a notice that is hidden but still attached would read as shown.
    static bool tempShown(sdk::QNStrategyVC& s) {
        auto& t = s.tempView();
        return t->superview() == s.view().get();
    }

    std::shared_ptr<sdk::QNSuStrategyVC> container;
};

// With two guides everything fits on page 1 of 1, so the footer must already say that all is
// loaded.
TEST_F(GuidesTest, FirstPageRowsAndTheRequest) {
    welfare->setGuides(guides(2));
    sdk::QNStrategyVC& s = open();
    waitForRows(s, 2);
    // Counts the requests on every path, not just the guides path: showing the tab may ask for
    // nothing else.
    ASSERT_EQ(server.requests().size(), 1u);
    const ChannelRequest r = server.requests()[0];
    EXPECT_EQ(r.relativePath, kGuides);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    // The whole set of fields is compared, so an extra or missing key fails as well as a wrong
    // value. The page number travels as the text "1".
    EXPECT_EQ(fieldsJson(r), R"({"appid":"a5","cpsId":"c9","gid":"g7","pagecode":"1","type":"ios","username":"u1"})");
    EXPECT_EQ(rowTexts(*s.tableView()), (std::vector<std::string>{"攻略1 | 发布时间：2026-12-11", "攻略2 | 发布时间：2026-12-12"}));
    EXPECT_EQ(s.tableView()->rowHeight(), 243);
    EXPECT_EQ(s.tableView()->frame(), s.view()->bounds());
    EXPECT_FALSE(s.showRefreshHeader());
    EXPECT_TRUE(s.showRefreshFooter());
    EXPECT_EQ(footerState(s), "已全部加载完毕");
    EXPECT_EQ(s.page, 1);
    EXPECT_EQ(s.totalPage, 1);
    EXPECT_FALSE(tempShown(s));
}

// Eight guides come as pages of 3, 3 and 2, so the row count goes 3, 6, 8. Failures are put in
// between the second and third page.
TEST_F(GuidesTest, PagesToTheEndAndAFailedPageIsAskedForAgain) {
    welfare->setGuides(guides(8));
    sdk::QNStrategyVC& s = open();
    waitForRows(s, 3);
    EXPECT_EQ(s.page, 1);
    EXPECT_EQ(s.totalPage, 3);
    EXPECT_EQ(footerState(s), "idle");

    // Dragging past the last row is what sets off the load-more footer; the request for page 2
    // below proves that the number went up by exactly one.
    dragToEnd(s, kGuides);
    waitForRows(s, 6);
    EXPECT_EQ(fieldsJson(lastRequest(kGuides)),
              R"({"appid":"a5","cpsId":"c9","gid":"g7","pagecode":"2","type":"ios","username":"u1"})");
    EXPECT_EQ(s.page, 2);

    // The guides list says nothing of failures.
    failedNextPagesAreAskedForAgain(
        s, kGuides,
        {{"cut", ChannelAnswer::cut()},
         {"not JSON", ChannelAnswer::raw("<html>502</html>")},
         {"no now_page", ChannelAnswer::json(json(R"({"lists":[{"post_title":"x"}]})"))},
         {"now_page a word", ChannelAnswer::json(json(R"({"lists":[{"post_title":"x"}],"now_page":"two"})"))}});
    // Eight is 6 + 2: none of the failed answers, two of which did carry a list entry, left a row
    // behind or moved the page number on.
    waitForRows(s, 8);
    EXPECT_EQ(s.page, 3);
    ASSERT_TRUE(pumpUntil([&] { return footerState(s) == "已全部加载完毕"; }));
    idle();
    // Rows count from zero, so the eighth guide is row 7. The jump is not animated, and the layout
    // pass after it lets the table bring in the cells there before their texts are read.
    s.tableView()->scrollToRow({0, 7}, ui::TableView::ScrollPosition::Bottom, false);
    app->layoutIfNeeded();
    const auto shown = rowTexts(*s.tableView());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "攻略8 | 发布时间：2026-12-18");
    // After the last page a further drag must not ask again, so the count is taken before the drag
    // and compared once everything has settled.
    const size_t atEnd = requestCount(kGuides);
    dragToEnd(s, kGuides);
    idle();
    EXPECT_EQ(requestCount(kGuides), atEnd);
}

TEST_F(GuidesTest, EmptyListShowsTheNoticeCentredAndFailuresLeaveTheListAsItWas) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;
        bool notice;
        const char* footer;
    };
    // The notice depends on a page having been taken without rows, the footer on the page numbers:
    // page 1 of 2 with an empty list shows the notice and still offers more. A failure touches
    // neither, so the footer stays at "none".
    const Case cases[] = {
        {"no guides", std::nullopt, true, "已全部加载完毕"},
        {"no lists", ChannelAnswer::json(json(R"({"now_page":1,"total_page":0})")), true, "已全部加载完毕"},
        {"empty lists, more pages", ChannelAnswer::json(json(R"({"lists":[],"now_page":1,"total_page":2})")), true, "idle"},
        {"cut", ChannelAnswer::cut(), false, "none"},
        {"not JSON", ChannelAnswer::raw("{"), false, "none"},
        {"no now_page", ChannelAnswer::json(json(R"({"lists":[]})")), false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer) server.answer(kGuides, *c.answer);
        sdk::QNStrategyVC& s = open();
        idle();
        EXPECT_TRUE(s.dataSource().empty());
        EXPECT_EQ(tempShown(s), c.notice);
        EXPECT_EQ(footerState(s), c.footer);
        EXPECT_TRUE(toastsOn(*s.view()).empty());
        if (c.notice) {
            auto& t = *s.tempView();
            // The two centres can be compared directly because a shown notice is a child of the
            // list's view, where the table fills the bounds.
            EXPECT_EQ(t.center(), s.tableView()->center());
            EXPECT_EQ(t.frame().size, (ui::Size{200, 120}));
            std::vector<std::string> texts;
            labelTexts(t, texts);
            EXPECT_EQ(texts, std::vector<std::string>{"此游戏暂无攻略，敬请期待哦~"});
        }
        // Takes down the shown tabs before the next case opens new ones; the container itself is
        // replaced in open().
        window.reset();
        nav.reset();
        tabs.reset();
    }
}

TEST_F(GuidesTest, TheEmptyNoticeIsInTheMiddleOfThePicture) {
    sdk::QNStrategyVC& s = open();
    idle();
    ASSERT_TRUE(tempShown(s));
    const auto dir = std::filesystem::path(serverApp->app.home());
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "guides-empty.png").string());
    ASSERT_TRUE(png);
    // The notice's picture and text sit around the paging area's middle: ink there, and the
    // area's plain background at its far left and right.
    const ui::Rect area = container->scrollView()->frame();
    // The picture is of the whole window, so the middle is converted to window coordinates. The
    // left and right edges below are used unconverted, which holds while the container starts at
    // the window's left edge.
    const ui::Point mid = container->view()->convertPoint({area.midX(), area.midY()}, nullptr);
    // Counts sample points, one per point of the half-open rectangle, that differ from the
    // background. The background is read 2 points inside the area's left edge at middle height, so
    // no colour has to be written into the test.
    auto inked = [&](double x0, double x1, double y0, double y1) {
        const uint32_t bg = png->at(area.minX() + 2, mid.y);
        int n = 0;
        for (double x = x0; x < x1; x += 1)
            for (double y = y0; y < y1; y += 1) n += png->at(x, y) != bg ? 1 : 0;
        return n;
    };
    // The rectangle is 120 by 95, or 11,400 samples, of which more than 200 must differ: enough to
    // prove that something is drawn without fixing its exact shape.
    EXPECT_GT(inked(mid.x - 60, mid.x + 60, mid.y - 60, mid.y + 35), 200);   // the picture
    EXPECT_GT(inked(mid.x - 100, mid.x + 100, mid.y + 40, mid.y + 60), 50);  // the text
    EXPECT_EQ(inked(area.minX() + 2, area.minX() + 30, mid.y - 60, mid.y + 60), 0);
    // Compared with the colour sampled at the left, so this also proves that both sides have the
    // same background.
    EXPECT_EQ(inked(area.maxX() - 30, area.maxX() - 2, mid.y - 60, mid.y + 60), 0);
    // Left and right of the middle alike (the notice is centred).
    const int left = inked(mid.x - 100, mid.x, mid.y - 60, mid.y + 60);
    const int right = inked(mid.x, mid.x + 100, mid.y - 60, mid.y + 60);
    // Allows a difference below a fifth of the total: 450 against 550 passes with 100 < 200, while
    // 390 against 610 fails with 220. A blank picture fails too, since 0 < 0 is false.
    EXPECT_LT(std::abs(left - right), (left + right) / 5);
}

TEST_F(GuidesTest, TouchingAGuidePushesItsPageAndBackReturnsToTheList) {
    std::vector<GameGuide> g = guides(2);
    // Escaped bytes, a second parameter and a fragment: the address must reach the web page
    // character for character, neither decoded nor encoded again.
    g[1].url = "https://127.0.0.1:1/guide/p?a=1&b=%E4%B8%AD#top";
    welfare->setGuides(g);
    sdk::QNStrategyVC& s = open();
    waitForRows(s, 2);
    tapRow(*s.tableView(), 1);
    ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
    auto web = std::dynamic_pointer_cast<sdk::QNSuWebVC>(nav->viewControllers().back());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->url(), g[1].url);
    EXPECT_EQ(web->name(), "");
    EXPECT_TRUE(web->isShowSuperVc());
    // Gives the push its time to finish before back is asked for.
    driver.advance(1s);
    pump();
    // Back on the web page's first page pops it: the container with its list again.
    web->goBack();
    driver.advance(1s);
    app->layoutIfNeeded();
    pump();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), container.get());
    EXPECT_EQ(rowTexts(*s.tableView()).size(), 2u);
    // Returning keeps the rows as they were and sends no new request.
    EXPECT_EQ(requestCount(kGuides), 1u);
}

TEST_F(GuidesTest, ARowGivenNoAddressShowsNoCoverEvenWhenReused) {
    sdk::addStrategyInterfaceClasses();
    auto cell = sdk::ViewFromXib<sdk::QNStrategyCell>("QNStrategyCell");
    ASSERT_NE(cell, nullptr);
    auto pic = cell->picView.lock();
    ASSERT_NE(pic, nullptr);
    for (const char* text : {"", "not an address", "ftp://x/y.png", "javascript:alert(1)"}) {
        SCOPED_TRACE(text);
        // Set anew for each text, so an empty picture afterwards can only come from setDic
        // clearing it.
        pic->setImage(sdk::sdkImageNamed("qn_tab_noPic.png"));  // the picture of the record shown before
        ASSERT_NE(pic->image(), nullptr);
        // The text is pasted into the JSON unescaped, so entries added to the list above must not
        // contain quotes or backslashes.
        cell->setDic(json((std::string(R"({"post_title":"t","pic1":")") + text + "\"}").c_str()));
        EXPECT_EQ(pic->image(), nullptr);
    }
    // Missing and wrong-typed keys read as empty.
    cell->setDic(json(R"({"post_title":null,"post_date":7,"pic1":[1]})"));
    EXPECT_EQ(cell->nameL.lock()->text(), "");
    // A number is taken as its text, so 7 follows the prefix, whereas the null title and the array
    // for the cover read as empty.
    EXPECT_EQ(cell->timeL.lock()->text(), "发布时间：7");
    EXPECT_EQ(pic->image(), nullptr);
}

TEST_F(GuidesTest, ACoverStillLoadingIsDroppedWhenTheRowTakesARecordWithoutOne) {
    // The covers load with the process's settings (the stand-in's authority).
    sdk::ShareVale::distroyInstance();
    // 8 by 8 pixels of 4 bytes make 256 bytes, all 0xFF. The colour does not matter, only whether
    // a picture arrives.
    const std::vector<uint8_t> red(8 * 8 * 4, 0xFF);
    const auto png = port::png::encode(red.data(), red.size(), 8, 8);
    ASSERT_TRUE(png);
    const std::string bytes(png->begin(), png->end());
    sdk::addStrategyInterfaceClasses();
    auto cell = sdk::ViewFromXib<sdk::QNStrategyCell>("QNStrategyCell");
    ASSERT_NE(cell, nullptr);
    auto pic = cell->picView.lock();
    const std::string cover = R"({"pic1":")" + server.url("cover.png") + "\"}";
    // The round that keeps its record proves that the cover does arrive when nothing intervenes;
    // without it, the empty picture of the reused round would prove nothing.
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "reused before the picture came" : "kept");
        // Each round has its own gate, so the wait for one held answer cannot be met by the round
        // before.
        const std::string gate = reused ? "cover2" : "cover1";
        server.answer("cover.png", ChannelAnswer::raw(bytes, "image/png").heldBy(gate));
        pic->setImage(nullptr);
        cell->setDic(json(cover.c_str()));
        ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
        // The new record comes while the download is certainly under way, and "none" is no
        // address, so it starts no download that could cover up the late one.
        if (reused) cell->setDic(json(R"({"post_title":"no cover","pic1":"none"})"));
        server.release(gate);
        idle();
        EXPECT_EQ(pic->image() != nullptr, !reused);
    }
    // Drops the settings again, so that they do not reach the tests that follow.
    sdk::ShareVale::distroyInstance();
}

TEST_F(GuidesTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    const std::string big(1 << 20, 'x');
    std::string many = R"({"now_page":1,"total_page":1,"lists":[)";
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"post_title":"t)" + std::to_string(i) + "\"}";
    many += "]}";
    struct Case {
        const char* what;
        std::string body;
        size_t rows;
        // Whether the answer counts as a page at all; one that does not must leave the list as it
        // was.
        bool taken;
        int32_t page;
        const char* warnKey;
        const char* firstRow;
    };
    // The page numbers expected show a range from 0 to 2147483646: -1 becomes 0, and 2^31 becomes
    // the largest 32-bit value less one, so that adding one for the next page still fits. Entries
    // of the wrong type are skipped one by one, so five mixed entries leave the single row "t9".
    const Case cases[] = {
        {"texts as numbers", R"({"now_page":"1","total_page":"2","lists":[{"post_title":12,"post_date":null}]})", 1, true, 1,
         nullptr, "12 | 发布时间："},
        {"lists an object", R"({"now_page":1,"total_page":1,"lists":{"post_title":"t"}})", 0, true, 1, "lists", nullptr},
        {"mixed entries", R"({"now_page":1,"total_page":1,"lists":[3,"x",null,{"post_title":"t9"},[]]})", 1, true, 1,
         "lists", "t9 | 发布时间："},
        {"now_page -1", R"({"now_page":-1,"total_page":-5,"lists":[{"post_title":"t"}]})", 1, true, 0, nullptr, nullptr},
        {"now_page 2^31", R"({"now_page":2147483648,"total_page":2147483648,"lists":[]})", 0, true, 2147483646, nullptr,
         nullptr},
        {"no now_page", R"({"total_page":1,"lists":[{"post_title":"t"}]})", 0, false, 0, "now_page", nullptr},
        {"not an object", R"([1,2,3])", 0, false, 0, "now_page", nullptr},
        {"1 MB texts", R"({"now_page":1,"total_page":1,"lists":[{"post_title":")" + big + R"(","openurl":")" + big + R"("}]})",
         1, true, 1, nullptr, nullptr},
        {"100,000 entries", many, 100000, true, 1, nullptr, "t0 | 发布时间："},
    };
    sdk::QNStrategyVC& s = open();
    idle();
    badFirstPages(
        s, kGuides, cases, [] { return std::make_shared<const port::Value>(json(R"({"post_title":"known"})")); },
        nullptr, [&] { return rowTexts(*s.tableView()); },
        [&](const Case& c) {
            // The notice shows exactly when a page was taken without rows.
            if (c.taken) EXPECT_EQ(tempShown(s), c.rows == 0);
        });
}

TEST_F(GuidesTest, AnswersAfterTheListWentChangeNothing) {
    // Five guides leave two for a second page, so the drag below has something to ask for.
    welfare->setGuides(guides(5));
    sdk::QNStrategyVC& s = open();
    waitForRows(s, 3);
    // Put in place after the first page has landed, so it is the next page's answer that is held
    // back.
    server.answerWhen(
        kGuides, [](const ChannelRequest&) { return true; },
        ChannelAnswer::json(json(R"({"now_page":2,"total_page":2,"lists":[{"post_title":"late"}]})")).heldBy("late"));
    dragToEnd(s, kGuides);
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    // Held weakly, so the test itself does not keep the list alive when the tabs are closed.
    std::weak_ptr<ui::ViewController> weak = container->childViewControllers()[0];
    closeTabsBeforeLateAnswers(container, weak);
}

}  // namespace
}  // namespace velto::test
