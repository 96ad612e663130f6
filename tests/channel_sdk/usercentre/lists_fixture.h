#pragma once
// The user centre's list screens against the channel server stand-in and the platform's list
// rows: port/ui's headless application on the virtual clock, a scratch app whose bundle carries
// the SDK bundle and a "QN.plist" that points at the server, the state and transports over it,
// and a key window whose navigation controller shows the screen under test. Replies are waited
// for by pumping the main queue in real time; animations and toasts move on the virtual clock.
// The fixture also drives what every paged list's tests do alike: waiting for rows, a list's last
// page, next pages that fail and are asked for again, first pages the server should not send,
// and answers that come after the screen went.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "port/base/json.h"
#include "port/device/app_paths.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "port/ui/views/label.h"
#include "port/ui/views/refresh_control.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/channel_usercentre_platform.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"

namespace velto::test {

using namespace std::chrono_literals;
namespace sdk = channel_sdk;

inline port::Value json(const char* text) { return port::parseJson(text).value(); }

// Whether log holds a line naming both the reply's path and the key (in quotes).
inline bool warned(const LogCapture& log, std::string_view path, std::string_view key) {
    for (const auto& l : log.allLines())
        if (l.text.find(path) != std::string::npos && l.text.find("\"" + std::string(key) + "\"") != std::string::npos)
            return true;
    return false;
}

class UserCentreListsTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        serverApp = std::make_unique<ServerApp>(server);
        std::filesystem::copy(VELTO_SDK_BUNDLE_DIR, serverApp->app.bundle() + "/VEVAR.bundle",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(serverApp->app.home() + "/home", serverApp->app.bundle()));
        vale().setUserName("u1");
        platform = std::make_unique<ChannelUserCentrePlatform>(server, "u1", 3);
    }
    void TearDown() override {
        server.stop();
        pump();
        window.reset();
        nav.reset();
        port::AppPaths::reset();
    }

    // No screen any more (its window and navigation gone), and the server's answers and request
    // log cleared: a case of a table starts afresh.
    void clearScreenAndServer() {
        window.reset();
        nav.reset();
        pump();
        server.clearAnswers();
        server.clearRequests();
    }

    sdk::ShareVale& vale() { return *serverApp->vale; }
    sdk::ApiServices& api() { return *serverApp->api; }

    // Shows screen as the root of a navigation controller in the key window.
    template <class VC>
    void show(const std::shared_ptr<VC>& screen) {
        screen->setApi(&api());
        nav = std::make_shared<sdk::QNNavigationController>(screen);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
        pump();
    }

    // Waits (real time) until the list holds n rows and its table shows n, then lays out.
    template <class List>
    void waitForRows(List& s, size_t n, std::chrono::milliseconds bound = kRealTimeBound) {
        ASSERT_TRUE(pumpUntil([&] { return s.dataSource().size() == n && s.tableView()->numberOfRows(0) == int(n); },
                              bound))
            << s.dataSource().size();
        app->layoutIfNeeded();
        pump();
    }

    size_t requestCount(std::string_view path) const { return server.requests(path).size(); }
    ChannelRequest lastRequest(std::string_view path) const {
        auto all = server.requests(path);
        return all.empty() ? ChannelRequest{} : all.back();
    }
    // Waits (real time) until path has had count requests in all.
    void waitForRequests(std::string_view path, size_t count) {
        ASSERT_TRUE(driver.pumpUntil([&] { return requestCount(path) >= count; }, kRealTimeBound)) << path;
    }
    // The bound is real time: long enough for the largest answers under the sanitizers.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = kRealTimeBound) {
        return driver.pumpUntil(pred, bound);
    }
    // Runs until nothing is on its way any more (tests/support/idle_barrier.h), then lays out what
    // that changed: after it, an answer that should change nothing has come and changed nothing.
    // heldTasks: answers the server holds at a gate on purpose.
    void idle(size_t heldTasks = 0) {
        ASSERT_TRUE(runUntilIdle({.heldTasks = heldTasks}));
        app->layoutIfNeeded();
        pump();
    }

    // A tap at the middle of a view, then what the main loop has due.
    void tap(const ui::View& view) {
        ui::TouchInjector touch;
        const ui::Rect b = view.bounds();
        touch.tap(view.convertPoint({b.midX(), b.midY()}, nullptr));
        pump();
    }
    // A tap on a row of the table (scrolled into view first).
    void tapRow(ui::TableView& table, int row) {
        table.scrollToRow({0, row}, ui::TableView::ScrollPosition::Middle, false);
        app->layoutIfNeeded();
        ui::Rect r = table.rectForRow({0, row});
        const ui::Point p = table.convertPoint({r.midX(), r.midY()}, nullptr);
        ui::TouchInjector touch;
        touch.tap(p);
        pump();
    }
    // Drags the list up until the footer asks path for more, or gives up after a dozen drags.
    // The answer to the pull is held until the list has come to rest: an answer that lands while
    // the list still moves lets that motion run on to the new end and ask for the page after it,
    // so what one pull asks for would depend on how fast the machine answers.
    void dragToEnd(sdk::QNRefreshViewController& list, std::string_view path) {
        const size_t before = requestCount(path);
        const std::string gate = "dragToEnd " + std::to_string(++dragGates_);
        server.holdEvery(std::string(path), gate);
        const ui::Rect f = list.tableView()->frame();
        const ui::Point low = list.view()->convertPoint({f.midX(), f.maxY() - 20}, nullptr);
        const ui::Point high = list.view()->convertPoint({f.midX(), f.minY() + 20}, nullptr);
        for (int i = 0; i < 12; ++i) {
            drag(low, high, 10, 20ms);
            driver.advance(1s);
            // A drag that asked waits for the server to see the request: dragging again while it
            // is on its way would ask for the page after it once the answer is in.
            if (list.isPageRequestPending() || requestCount(path) > before) {
                driver.pumpUntil([&] { return requestCount(path) > before; }, kRealTimeBound);
                break;
            }
        }
        const auto& table = *list.tableView();
        for (int i = 0; i < 100 && (table.isDragging() || table.isDecelerating()); ++i) driver.advance(100ms);
        server.release(gate);
    }

    // A drag down and one up on a list whose first page came ask nothing more of path: it was
    // asked `asked` times in all (the first page loads once, and there is no pull-down).
    void dragsAskNothingMore(std::string_view path, size_t asked) {
        drag({187, 300}, {187, 600}, 10, 20ms);
        drag({187, 600}, {187, 200}, 10, 20ms);
        idle();
        EXPECT_EQ(requestCount(path), asked);
    }

    // The list s has come to its last page (3, of 8 rows): the footer says all is loaded, the last
    // row (scrolled to in `passes` passes; rowsOf shows the rows) reads lastRow, and drags past
    // the end ask path for nothing more.
    template <class List, class RowsOf>
    void expectAllLoaded(List& s, std::string_view path, const std::string& lastRow, RowsOf rowsOf, int passes = 1) {
        waitForRows(s, 8);
        EXPECT_EQ(s.page, 3);
        ASSERT_TRUE(pumpUntil([&] { return footerState(s) == "已全部加载完毕"; }));
        idle();
        for (int i = 0; i < passes; ++i) {
            s.tableView()->scrollToRow({0, 7}, ui::TableView::ScrollPosition::Bottom, false);
            app->layoutIfNeeded();
        }
        const std::vector<std::string> shown = rowsOf(*s.tableView());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), lastRow);
        const size_t atEnd = requestCount(path);
        for (int i = 0; i < 3; ++i) drag({187, 600}, {187, 200}, 10, 20ms);
        idle();
        EXPECT_EQ(requestCount(path), atEnd);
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
            ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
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

    // Each answer of cases (what, body, taken, rows, page, firstRow and, where the case has one,
    // warnKey) to a first page of s (path), which holds one row (made anew by known) at page 7
    // before it.
    // Taken: the rows and page are the case's, and its firstRow, if any, is the first row rowsOf
    // shows. Not taken: the row and page 7 stay (knownRow, if any, still shown first). A warnKey
    // is named by a WARN line about path. check, if any, runs after each case.
    template <class Page, class Cases, class Known, class RowsOf, class Check = std::nullptr_t>
    void badFirstPages(Page& s, const char* path, const Cases& cases, Known known, const char* knownRow, RowsOf rowsOf,
                       Check check = nullptr) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            s.dataSource() = {std::any(known())};
            s.page = 7;
            s.tableView()->reloadData();
            server.answer(path, ChannelAnswer::raw(c.body, "application/json"));
            LogCapture log;
            const size_t before = requestCount(path);
            s.tableViewDidTriggerHeaderRefresh();
            waitForRequests(path, before + 1);
            const char* warnKey = nullptr;
            if constexpr (requires { c.warnKey; }) warnKey = c.warnKey;
            if (c.taken) {
                ASSERT_TRUE(pumpUntil([&] { return s.page != 7; }, 120s));
            } else if (warnKey) {
                // A reply that is not taken shows only in the log.
                ASSERT_TRUE(pumpUntil([&] { return warned(log, path, warnKey); }, 60s));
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
                if (knownRow) {
                    EXPECT_EQ(rowsOf().at(0), knownRow);
                }
            }
            if (warnKey) {
                EXPECT_TRUE(warned(log, path, warnKey)) << "no WARN line naming " << warnKey;
            }
            if constexpr (!std::is_same_v<Check, std::nullptr_t>) check(c);
        }
    }

    // Answers held at the server's "late" gate come after the screen went (held by weak, which
    // must have expired): they change nothing and break nothing, on the virtual clock too.
    void lateAnswersFindNothing(const std::weak_ptr<ui::ViewController>& weak) {
        EXPECT_TRUE(weak.expired());
        server.release("late");
        idle();
        driver.advance(3s);
    }
    // The window, the navigation controller and s (the last owners of the screen) go while
    // answers are held at "late"; then those answers come.
    template <class VC>
    void closeBeforeLateAnswers(std::shared_ptr<VC>& s) {
        std::weak_ptr<ui::ViewController> weak = s;
        window.reset();
        nav.reset();
        s.reset();
        lateAnswersFindNothing(weak);
    }

    // The screen as the player sees it, from its view tree: one line per row with a height
    // (the labels' texts joined by " | "), then "toast: <text>" lines, then the footer's state.
    static void labelTexts(const ui::View& v, std::vector<std::string>& out) {
        if (auto* l = dynamic_cast<const ui::Label*>(&v); l && !l->isHidden()) out.push_back(l->text());
        for (const auto& s : v.subviews()) labelTexts(*s, out);
    }
    static std::vector<std::string> rowTexts(ui::TableView& table) {
        std::vector<ui::TableViewCell*> cells = table.visibleCells();
        std::sort(cells.begin(), cells.end(),
                  [](auto* a, auto* b) { return a->frame().origin.y < b->frame().origin.y; });
        std::vector<std::string> rows;
        for (ui::TableViewCell* c : cells) {
            if (c->frame().size.height <= 0 || c->isHidden()) continue;
            std::vector<std::string> texts;
            labelTexts(*c, texts);
            std::string line;
            for (size_t i = 0; i < texts.size(); ++i) line += (i ? " | " : "") + texts[i];
            rows.push_back(line);
        }
        return rows;
    }
    static std::vector<std::string> toasts(const ui::View& view) {
        std::vector<std::string> out;
        for (const auto& v : view.subviews())
            if (v->subviews().size() == 1)
                if (auto* l = dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(l->text());
        return out;
    }
    static std::string footerState(sdk::QNRefreshViewController& list) {
        auto footer = list.tableView()->refreshFooter();
        if (!footer) return "none";
        if (footer->state() == ui::RefreshState::NoMoreData) return footer->title(ui::RefreshState::NoMoreData);
        return ui::refreshStateName(footer->state());
    }

    // Whether an image view shows the same pixels as image (a bundle picture, say).
    static bool samePixels(const ui::Image* a, const ui::Image* b) {
        if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
        cairo_surface_t* sa = a->surface();
        cairo_surface_t* sb = b->surface();
        cairo_surface_flush(sa);
        cairo_surface_flush(sb);
        const int stride = cairo_image_surface_get_stride(sa);
        if (stride != cairo_image_surface_get_stride(sb)) return false;
        return std::memcmp(cairo_image_surface_get_data(sa), cairo_image_surface_get_data(sb),
                           size_t(stride) * size_t(a->height())) == 0;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> serverApp;
    std::unique_ptr<ChannelUserCentrePlatform> platform;
    std::shared_ptr<sdk::QNNavigationController> nav;
    std::shared_ptr<ui::Window> window;
    // Gates of dragToEnd, one per pull.
    int dragGates_ = 0;
};

// The request's fields as the server decoded them (form texts, coded values as typed), as JSON.
inline std::string fieldsJson(const ChannelRequest& r) { return port::writeJson(port::Value(r.fields)).value_or("?"); }

}  // namespace velto::test
