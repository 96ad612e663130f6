#pragma once
// The "福利" tab's list pages (servers, activities) against the stand-in's game lists: what their
// tests share beyond lists_fixture.h. Both lists read no status, so a next page fails only in
// transport or without its page number, and a first page counts only with its page number.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_game_lists_platform.h"

namespace velto::test {

class WelfareListsTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        resetPlatform();
    }

    // The platform's rows again, over any answers set on the server for path.
    void resetPlatform(const std::string& path = {}) {
        if (!path.empty()) server.clearAnswers(path);
        games = std::make_unique<ChannelGameListsPlatform>(server, vale().gameID().value_or("?"), 3);
    }

    // The list s stands at page 2 of 3 with 6 rows. Each failure answers one footer pull for
    // page 3: none changes the rows, `page` or the footer, nor says anything; then the retry
    // asks for page 3 again, which the platform now gives.
    template <class Page>
    void failedNextPagesAreAskedForAgain(Page& s, const char* path,
                                         const std::vector<std::pair<const char*, ChannelAnswer>>& failures) {
        auto failNext = std::make_shared<std::atomic<int>>(0);
        server.answerWhen(
            path, [failNext](const ChannelRequest&) { return failNext->load() > 0; },
            [failNext, failures](const ChannelRequest&) {
                const int i = failNext->exchange(0) - 1;
                return failures[size_t(i)].second.heldBy("fail" + std::to_string(i + 1));
            });
        for (int failure = 1; failure <= int(failures.size()); ++failure) {
            SCOPED_TRACE(failures[size_t(failure - 1)].first);
            *failNext = failure;
            const size_t before = requestCount(path);
            dragToEnd(s, path);
            ASSERT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
            const std::string gate = "fail" + std::to_string(failure);
            ASSERT_TRUE(server.waitForHeld(gate, 1, 5000ms));
            driver.advance(3s);  // the list comes to rest, so no scroll pulls again on its own
            server.release(gate);
            ASSERT_TRUE(pumpUntil([&] { return !s.isPageRequestPending(); }));
            idle();
            EXPECT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(s.page, 2);
            EXPECT_EQ(s.dataSource().size(), 6u);
            EXPECT_EQ(footerState(s), "idle");
            EXPECT_TRUE(toasts(*s.view()).empty());  // the page says nothing
        }
        dragToEnd(s, path);
        EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
    }

    // A first page's answer the server should not send, and what the page then shows.
    struct BadAnswer {
        const char* what;
        std::string body;
        size_t rows;  // taken false: the earlier row stays
        bool taken;
        int32_t page;
        const char* warnKey;   // the key the WARN line names, if one is due
        const char* firstRow;  // as rowsOf shows it, if checked
    };
    // Each answer to a first page of s, which holds one row of known (shown as knownRow) at page 7
    // before it; check runs after each.
    template <class Page>
    void badFirstPages(Page& s, const char* path, const std::vector<BadAnswer>& cases, const char* known,
                       const std::string& knownRow, const std::function<std::vector<std::string>()>& rowsOf,
                       const std::function<void(const BadAnswer&)>& check = {}) {
        for (const BadAnswer& c : cases) {
            SCOPED_TRACE(c.what);
            s.dataSource() = {std::any(json(known))};
            s.page = 7;
            s.tableView()->reloadData();
            server.answer(path, ChannelAnswer::raw(c.body, "application/json"));
            LogCapture log;
            const size_t before = requestCount(path);
            s.tableViewDidTriggerHeaderRefresh();
            waitForRequests(path, before + 1);
            if (c.taken) {
                ASSERT_TRUE(pumpUntil([&] { return s.page != 7; }, 120s));
            } else {
                idle();
            }
            idle();
            if (c.taken) {
                EXPECT_EQ(s.dataSource().size(), c.rows);
                EXPECT_EQ(s.page, c.page);
                if (c.firstRow) {
                    EXPECT_EQ(rowsOf().at(0), c.firstRow);
                }
            } else {
                EXPECT_EQ(s.dataSource().size(), 1u);
                EXPECT_EQ(s.page, 7);
                EXPECT_EQ(rowsOf().at(0), knownRow);
            }
            if (c.warnKey) {
                EXPECT_TRUE(warned(log, path, c.warnKey)) << "no WARN line naming " << c.warnKey;
            }
            if (check) check(c);
        }
    }

    // A reply of 100,000 list entries, each made by entry from its index.
    static std::string manyEntries(const std::string& head, const std::function<std::string(int)>& entry) {
        std::string many = head + R"("lists":[)";
        for (int i = 0; i < 100000; ++i) many += (i ? "," : "") + entry(i);
        return many + "]}";
    }

    std::unique_ptr<ChannelGameListsPlatform> games;
};

}  // namespace velto::test
