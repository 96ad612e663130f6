// What every paged list with a tab, a filter or a sort owes the player when it changes list,
// against the channel server stand-in on the virtual clock: one table over the ledger's tabs and
// source filter, my coupons' tabs and the comments' sort, each through four races (the new
// list's first page fails in transport, or is refused, and the footer is pulled; the first page
// is slow and the footer is pulled meanwhile; a page of the old list arrives after the new list
// is shown). Whatever the race, the rows shown are one list's, in its order, without duplicates,
// each drawn as a row of that list, the tab, filter or sort shows that list as chosen once no
// first page is out, and the next request names the list shown; after a failed change, choosing
// the new list again asks for it again. And next pages whose reply leaves out the page count keep
// the first page's.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/usercentre/qn_ping_vc.h"
#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_comments_platform.h"

namespace velto::test {
namespace {

constexpr const char* kIncome = "Sdkhome/getdjqlog";
constexpr const char* kExpense = "Sdkhome/paydjqlog";
constexpr const char* kMine = "Sdkhome/mycoupon";
constexpr const char* kComments = "Sdkcomments/get";
constexpr int kPageSize = 3;

using List = sdk::QNRefreshViewController;

// One way a screen changes list: which screen, how it is opened and switched, how its requests
// and rows name their list, and both lists whole, in their order.
struct Switch {
    const char* name;
    std::function<std::shared_ptr<List>()> open;
    std::function<void(List&)> change;
    // The list a request asks for: 'S' the list first shown, 'N' the one switched to, '?' other.
    std::function<char(const ChannelRequest&)> listOf;
    std::vector<std::string> paths;  // the requests of both lists go to these
    // The rows of the data source as keys, and whether the rows drawn show them as rows of the
    // list named ('S' or 'N').
    std::function<std::string(const std::any&)> key;
    std::function<bool(List&, char)> drawnAs;
    // The list the tab, filter or sort control shows as chosen, everything of it agreeing (the
    // selected tab, its underline, the menu's title, the value the next first page sends): 'S',
    // 'N', or '?' when its parts disagree.
    std::function<char(List&)> chosen;
    std::vector<std::string> first, second;
};

class PagedListsTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", kPageSize);
    }

    // The requests of both lists, in order.
    std::vector<ChannelRequest> listRequests(const Switch& w) const {
        std::vector<ChannelRequest> out;
        for (const ChannelRequest& r : server.requests())
            for (const std::string& p : w.paths)
                if (r.relativePath == p) out.push_back(r);
        return out;
    }
    // Asks for more as a player at the end of the list does: the list scrolled to its end, where
    // it rests, and its footer ("点击或上拉加载更多") tapped; the request that went to either list.
    // Nothing moves while the page comes, so its rows start no second load (a drag would still be
    // bouncing when they come, as fast as the stand-in answers, and load the page after).
    ChannelRequest pullFooter(List& list, const Switch& w) {
        const size_t before = listRequests(w).size();
        ui::TableView& table = *list.tableView();
        // Self-sizing rows are measured as they come into view: scroll until the end stays put.
        for (int i = 0; i < 8; ++i) {
            const double end = table.maxContentOffset().y;
            table.setContentOffset({table.contentOffset().x, end}, false);
            app->layoutIfNeeded();
            if (table.maxContentOffset().y == end) break;
        }
        auto footer = table.refreshFooter();
        EXPECT_TRUE(footer) << "no footer";
        if (footer) tap(*footer);
        EXPECT_TRUE(pumpUntil([&] { return listRequests(w).size() > before; })) << "the footer asked for nothing";
        auto all = listRequests(w);
        return all.size() > before ? all[before] : ChannelRequest{};
    }
    // The rows as keys; the table shows as many.
    std::vector<std::string> keys(List& list, const Switch& w) {
        std::vector<std::string> out;
        for (const std::any& row : list.dataSource()) out.push_back(w.key(row));
        EXPECT_EQ(list.tableView()->numberOfRows(0), int(out.size()));
        return out;
    }
    static std::vector<std::string> firstRows(const std::vector<std::string>& all, size_t n) {
        return {all.begin(), all.begin() + std::min(n, all.size())};
    }
    // The list shows exactly the first n rows of the list named, drawn as its rows.
    void expectShows(List& list, const Switch& w, char which, size_t n) {
        app->layoutIfNeeded();
        pump();
        EXPECT_EQ(keys(list, w), firstRows(which == 'S' ? w.first : w.second, n)) << "expected list " << which;
        EXPECT_TRUE(w.drawnAs(list, which)) << "rows drawn as another list's";
    }
    // Waits until the list holds n rows.
    void waitForRows(List& list, size_t n) {
        ASSERT_TRUE(pumpUntil([&] { return list.dataSource().size() == n && list.tableView()->numberOfRows(0) == int(n); }))
            << list.dataSource().size();
    }
    // The ledger of vouchers: its income tab (every source, "screen" 0) switched to the expense
    // tab, or to the income of source 2 by the menu.
    Switch ledger(bool byTab) {
        std::vector<LedgerEntry> income, expense;
        Switch w;
        // Sources alternate in the filtered case: source 2 is every other entry.
        const int count = byTab ? 3 * kPageSize : 4 * kPageSize;
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            if (byTab) {
                income.push_back({n, "t" + n, "收入" + n, 1});
                expense.push_back({n, "t" + n, "支出" + n, 1});
                w.first.push_back("收入" + n);
                w.second.push_back("支出" + n);
            } else {
                const int source = 1 + i % 2;
                income.push_back({n, "t" + n, "来源" + std::to_string(source) + "-" + n, source});
                w.first.push_back(income.back().remark);
                if (source == 2) w.second.push_back(income.back().remark);
            }
        }
        platform->setLedger(kIncome, income);
        platform->setLedger(kExpense, expense);
        w.name = byTab ? "ledger: income tab to expense tab" : "ledger: every source to source 2";
        w.paths = byTab ? std::vector<std::string>{kIncome, kExpense} : std::vector<std::string>{kIncome};
        w.open = [this]() -> std::shared_ptr<List> {
            auto s = sdk::QNSuBillVC::fromStoryboard();
            show(s);
            return s;
        };
        w.change = [this, byTab](List& l) {
            auto& s = dynamic_cast<sdk::QNSuBillVC&>(l);
            if (byTab) {
                for (const auto& v : s.bgView.lock()->subviews())
                    if (v->tag() == 11) tap(*v);
            } else {
                tap(*s.menu());
                ASSERT_TRUE(s.menu()->isOpen());
                tap(*s.menu()->listView()->subviews().at(1));  // "金币兑换": screen 2
            }
        };
        w.listOf = [byTab](const ChannelRequest& r) {
            if (byTab) return r.relativePath == kIncome && r.text("screen") == "0"   ? 'S'
                              : r.relativePath == kExpense && r.text("screen") == "1" ? 'N'
                                                                                     : '?';
            return r.text("screen") == "0" ? 'S' : r.text("screen") == "2" ? 'N' : '?';
        };
        w.key = [](const std::any& row) {
            const port::Value entry = std::any_cast<port::Value>(row);
            return sdk::ReplyField(entry["remark"]).textOr();
        };
        // Income rows carry "+", expense rows "-", whichever tab is selected.
        w.drawnAs = [this, byTab](List& l, char which) {
            const char* sign = !byTab || which == 'S' ? " | +" : " | -";
            for (const std::string& row : rowTexts(*l.tableView()))
                if (row.find(sign) == std::string::npos) return false;
            return true;
        };
        // The tab selected and underlined, the menu's title and the filter sent: income of every
        // source ("后台代充" is the title of a tab's first list), expense, or income of source 2.
        w.chosen = [byTab](List& l) {
            auto& s = dynamic_cast<sdk::QNSuBillVC&>(l);
            auto tab = s.nowBtn.lock();
            auto line = s.indicator.lock();
            if (!tab || !line || !line->superview()) return '?';
            const ui::Point centre = tab->convertPoint({tab->bounds().midX(), 0}, line->superview());
            if (std::abs(line->center().x - centre.x) > 0.5) return '?';
            const bool income = tab == s.oneBtn.lock();
            const std::string title = s.menu()->title();
            if (income && title == "后台代充" && s.flag() == 0) return 'S';
            if (byTab && !income && title == "游戏充值" && s.flag() == 1) return 'N';
            if (!byTab && income && title == "金币兑换" && s.flag() == 2) return 'N';
            return '?';
        };
        return w;
    }

    // My coupons: the usable tab switched to the unusable one.
    Switch myCoupons() {
        Switch w;
        std::vector<ClaimCoupon> held;
        for (int i = 1; i <= 3 * kPageSize; ++i) {
            ClaimCoupon usable{100 + i, std::to_string(i), "10"};
            usable.gamename = "可用" + std::to_string(i);
            ClaimCoupon spent{200 + i, std::to_string(i), "10"};
            spent.gamename = "过期" + std::to_string(i);
            spent.usable = false;
            held.push_back(usable);
            held.push_back(spent);
            w.first.push_back(usable.gamename);
            w.second.push_back(spent.gamename);
        }
        platform->setMyCoupons(held);
        w.name = "my coupons: usable tab to unusable tab";
        w.paths = {kMine};
        w.open = [this]() -> std::shared_ptr<List> {
            auto s = std::make_shared<sdk::QNSuMyCouponVC>();
            show(s);
            return s;
        };
        w.change = [this](List& l) {
            for (const auto& v : dynamic_cast<sdk::QNSuMyCouponVC&>(l).topView()->subviews())
                if (v->tag() == 11) tap(*v);
        };
        w.listOf = [](const ChannelRequest& r) {
            return r.text("status") == "1" ? 'S' : r.text("status") == "0" ? 'N' : '?';
        };
        w.key = [](const std::any& row) {
            return std::any_cast<std::shared_ptr<sdk::QNSuCouponModel>>(row)->gamename.textOr();
        };
        // A usable coupon shows the usable card, whichever tab is selected.
        w.drawnAs = [](List& l, char which) {
            for (ui::TableViewCell* c : l.tableView()->visibleCells())
                if (auto* cell = dynamic_cast<sdk::QNSuMyCouponCell*>(c); cell && cell->status() != (which == 'S' ? "1" : "0"))
                    return false;
            return true;
        };
        // The selected tab is the disabled one (in the selected colour), the other one can be
        // tapped, the underline is under it and its status is the one sent.
        w.chosen = [](List& l) {
            auto& s = dynamic_cast<sdk::QNSuMyCouponVC&>(l);
            auto tab = s.nowBtn.lock();
            auto line = s.indicator.lock();
            if (!tab || !line || std::abs(line->center().x - tab->center().x) > 0.5) return '?';
            for (const auto& v : s.topView()->subviews())
                if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->isEnabled() == (b == tab.get())) return '?';
            if (tab->tag() == 10 && s.status() == "1") return 'S';
            if (tab->tag() == 11 && s.status() == "0") return 'N';
            return '?';
        };
        return w;
    }

    // The comments: by popularity (the first list) switched to by time.
    Switch commentsBySort() {
        Switch w;
        std::vector<GameComment> all;
        for (int id = 1; id <= 3 * kPageSize; ++id) {
            GameComment c;
            c.id = id;
            c.full_name = "玩家" + std::to_string(id);
            c.content = "评论" + std::to_string(id);
            c.good = (id * 4) % 9;  // a popularity order unlike the time order
            all.push_back(c);
        }
        comments->setComments(all);
        std::vector<GameComment> byLikes = all;
        std::stable_sort(byLikes.begin(), byLikes.end(), [](auto& a, auto& b) {
            return a.good != b.good ? a.good > b.good : a.id > b.id;
        });
        for (const GameComment& c : byLikes) w.first.push_back(std::to_string(c.id));
        for (int id = 3 * kPageSize; id >= 1; --id) w.second.push_back(std::to_string(id));
        w.name = "comments: by popularity to by time";
        w.paths = {kComments};
        w.open = [this]() -> std::shared_ptr<List> {
            auto s = std::make_shared<sdk::QNPingVC>();
            show(s);
            return s;
        };
        w.change = [this](List& l) {
            auto& s = dynamic_cast<sdk::QNPingVC&>(l);
            tap(*s.menu());
            ASSERT_TRUE(s.menu()->isOpen());
            tap(*s.menu()->listView()->subviews().at(0));  // "按时间": px 0
        };
        w.listOf = [](const ChannelRequest& r) { return r.text("px") == "1" ? 'S' : r.text("px") == "0" ? 'N' : '?'; };
        w.key = [](const std::any& row) { return std::any_cast<sdk::QNPingModelRef>(row)->Id.textOr(); };
        w.drawnAs = [](List&, char) { return true; };  // a comment is drawn alike in both orders
        w.chosen = [](List& l) {
            auto& s = dynamic_cast<sdk::QNPingVC&>(l);
            const std::string title = s.menu()->title();
            return title == "按热度" && s.flag == 1 ? 'S' : title == "按时间" && s.flag == 0 ? 'N' : '?';
        };
        return w;
    }

    std::unique_ptr<ChannelCommentsPlatform> comments;
};

enum class Race { FailedFirstPageThenFooter, RefusedFirstPageThenFooter, SlowFirstPageThenFooter, OldPageArrivesLate };

const char* raceName(Race r) {
    switch (r) {
    case Race::FailedFirstPageThenFooter: return "the new list's first page fails, then the footer is pulled";
    case Race::RefusedFirstPageThenFooter: return "the new list's first page is refused, then the footer is pulled";
    case Race::SlowFirstPageThenFooter: return "the footer is pulled while the new list's first page is out";
    case Race::OldPageArrivesLate: return "the old list's next page arrives after the new list is shown";
    }
    return "?";
}

TEST_F(PagedListsTest, RowsStayOneListsAndTheNextRequestNamesTheListShown) {
    const std::function<Switch()> lists[] = {
        [this] { return ledger(true); },
        [this] { return ledger(false); },
        [this] { return myCoupons(); },
        [this] { return commentsBySort(); },
    };
    int round = 0;
    for (const auto& make : lists) {
        for (Race race : {Race::FailedFirstPageThenFooter, Race::RefusedFirstPageThenFooter,
                          Race::SlowFirstPageThenFooter, Race::OldPageArrivesLate}) {
            window.reset();
            nav.reset();
            pump();
            // The platforms anew, and only this race's rule over them.
            server.clearAnswers();
            server.clearRequests();
            platform = std::make_unique<ChannelUserCentrePlatform>(server, "u1", kPageSize);
            comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", kPageSize);
            const Switch w = make();
            SCOPED_TRACE(std::string(w.name) + "; " + raceName(race));
            const std::string gate = "race" + std::to_string(++round);

            auto s = w.open();
            ASSERT_TRUE(s);
            waitForRows(*s, kPageSize);
            expectShows(*s, w, 'S', kPageSize);
            EXPECT_EQ(w.chosen(*s), 'S');
            const auto asks = [listOf = w.listOf](char which, int page) {
                return [listOf, which, page](const ChannelRequest& r) {
                    return listOf(r) == which && r.integer("pagecode", 0) == page;
                };
            };
            const auto countAsked = [&](char which, int page) {
                const auto ask = asks(which, page);
                const auto all = listRequests(w);
                return std::count_if(all.begin(), all.end(), ask);
            };
            // The rows are the first page of list `which` and the control shows `chosen`; a pull
            // at the footer asks for page 2 of `which`, whose rows then follow.
            const auto footerAsksPage2 = [&](char which, char chosen, const char* why = "") {
                expectShows(*s, w, which, kPageSize);
                EXPECT_EQ(w.chosen(*s), chosen) << why;
                const ChannelRequest next = pullFooter(*s, w);
                EXPECT_EQ(w.listOf(next), which) << next.describe();
                EXPECT_EQ(next.text("pagecode"), "2");
                idle();
                expectShows(*s, w, which, 2 * kPageSize);
            };

            switch (race) {
            case Race::FailedFirstPageThenFooter:
            case Race::RefusedFirstPageThenFooter: {
                // The new list's first page fails until it is asked for again.
                auto failing = std::make_shared<std::atomic<bool>>(true);
                const auto whileFailing = [failing, ask = asks('N', 1)](const ChannelRequest& r) {
                    return failing->load() && ask(r);
                };
                // A refusal as the lists with a status send it; my coupons, whose replies have
                // none, read it as no page.
                const ChannelAnswer no = race == Race::FailedFirstPageThenFooter
                                             ? ChannelAnswer::cut()
                                             : ChannelAnswer::raw(R"({"a":0,"b":"暂时无法查看"})", "application/json");
                for (const std::string& p : w.paths) server.answerWhen(p, whileFailing, no);
                w.change(*s);
                idle();
                ASSERT_EQ(w.listOf(listRequests(w).back()), 'N');
                footerAsksPage2('S', 'S', "the control shows a list whose rows are not shown");
                EXPECT_EQ(w.chosen(*s), 'S');

                // Choosing the new list again asks for it again, and now it comes.
                failing->store(false);
                const auto askedBefore = countAsked('N', 1);
                w.change(*s);
                idle();
                ASSERT_EQ(countAsked('N', 1), askedBefore + 1) << "choosing the list again asked for nothing";
                footerAsksPage2('N', 'N');
                break;
            }
            case Race::SlowFirstPageThenFooter: {
                for (const std::string& p : w.paths) server.holdWhen(p, asks('N', 1), gate);
                w.change(*s);
                ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
                // While the new list is on its way the control shows it as chosen.
                EXPECT_EQ(w.chosen(*s), 'N');
                const ChannelRequest next = pullFooter(*s, w);
                EXPECT_EQ(w.listOf(next), 'S') << next.describe();
                EXPECT_EQ(next.text("pagecode"), "2");
                idle(1);
                expectShows(*s, w, 'S', 2 * kPageSize);
                EXPECT_EQ(w.chosen(*s), 'N');
                server.release(gate);
                waitForRows(*s, kPageSize);
                idle();
                footerAsksPage2('N', 'N');
                break;
            }
            case Race::OldPageArrivesLate: {
                for (const std::string& p : w.paths) server.holdWhen(p, asks('S', 2), gate);
                const ChannelRequest held = pullFooter(*s, w);
                EXPECT_EQ(w.listOf(held), 'S');
                ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
                w.change(*s);
                idle(1);
                expectShows(*s, w, 'N', kPageSize);
                EXPECT_EQ(w.chosen(*s), 'N');
                server.release(gate);
                idle();
                footerAsksPage2('N', 'N');
                break;
            }
            }
            for (const ChannelRequest& r : listRequests(w)) EXPECT_NE(w.listOf(r), '?') << r.describe();
        }
    }
}

TEST_F(PagedListsTest, NextPagesWithoutAPageCountKeepTheFirstPagesCount) {
    struct Case {
        const char* what;
        std::function<Switch()> list;
        const char* path;
        // Page 2 as a server that leaves "total_page" out of next pages sends it.
        std::function<std::string(const std::vector<std::string>& keys)> secondPage;
    };
    const Case cases[] = {
        {"ledger", [this] { return ledger(true); }, kIncome,
         [](const std::vector<std::string>& k) {
             std::string lists;
             for (size_t i = 0; i < k.size(); ++i)
                 lists += std::string(i ? "," : "") + R"({"money":"1","time":"t","remark":")" + k[i] + R"("})";
             return R"({"a":1,"b":"ok","c":{"now_page":2,"lists":[)" + lists + "]}}";
         }},
        {"my coupons", [this] { return myCoupons(); }, kMine,
         [](const std::vector<std::string>& k) {
             std::string lists;
             for (size_t i = 0; i < k.size(); ++i)
                 lists += std::string(i ? "," : "") + R"({"cid":1,"coupon_money":"1","pay_money":"2","gamename":")" + k[i] +
                          R"("})";
             return R"({"now_page":2,"lists":[)" + lists + "]}";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        nav.reset();
        pump();
        server.clearAnswers();
        platform = std::make_unique<ChannelUserCentrePlatform>(server, "u1", kPageSize);
        const Switch w = c.list();
        const std::vector<std::string> second(w.first.begin() + kPageSize, w.first.begin() + 2 * kPageSize);
        server.answerWhen(
            c.path, [](const ChannelRequest& r) { return r.text("pagecode") == "2"; },
            ChannelAnswer::raw(c.secondPage(second), "application/json"));
        auto s = w.open();
        ASSERT_TRUE(s);
        waitForRows(*s, kPageSize);
        EXPECT_EQ(s->totalPage, 3);
        EXPECT_EQ(pullFooter(*s, w).text("pagecode"), "2");
        waitForRows(*s, 2 * kPageSize);
        idle();
        EXPECT_EQ(s->page, 2);
        EXPECT_EQ(s->totalPage, 3);
        EXPECT_EQ(footerState(*s), "idle");
        // The third page is still there to load, and then the list is whole.
        EXPECT_EQ(pullFooter(*s, w).text("pagecode"), "3");
        waitForRows(*s, 3 * kPageSize);
        idle();
        EXPECT_EQ(keys(*s, w), w.first);
        EXPECT_EQ(footerState(*s), "已全部加载完毕");
    }
}

}  // namespace
}  // namespace velto::test
