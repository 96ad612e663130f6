#pragma once
// The user centre's list screens against the channel server stand-in and the platform's list
// rows: port/ui's headless application on the virtual clock, a scratch app whose bundle carries
// the SDK bundle and a "QN.plist" that points at the server, the state and transports over it,
// and a key window whose navigation controller shows the screen under test. Replies are waited
// for by pumping the main queue in real time; animations and toasts move on the virtual clock.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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

    size_t requestCount(std::string_view path) const { return server.requests(path).size(); }
    ChannelRequest lastRequest(std::string_view path) const {
        auto all = server.requests(path);
        return all.empty() ? ChannelRequest{} : all.back();
    }
    // Waits (real time) until path has had count requests in all.
    void waitForRequests(std::string_view path, size_t count) {
        ASSERT_TRUE(driver.pumpUntil([&] { return requestCount(path) >= count; }, 5000ms)) << path;
    }
    // The bound is real time: long enough for the largest answers under the sanitizers.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = 5000ms) {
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
    void dragToEnd(sdk::QNRefreshViewController& list, std::string_view path) {
        const size_t before = requestCount(path);
        const ui::Rect f = list.tableView()->frame();
        const ui::Point low = list.view()->convertPoint({f.midX(), f.maxY() - 20}, nullptr);
        const ui::Point high = list.view()->convertPoint({f.midX(), f.minY() + 20}, nullptr);
        for (int i = 0; i < 12; ++i) {
            drag(low, high, 10, 20ms);
            driver.advance(1s);
            if (driver.pumpUntil([&] { return requestCount(path) > before; }, 50ms)) return;
        }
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
};

// Whether log holds a line naming both the reply's path and the key (in quotes).
inline bool warned(const LogCapture& log, std::string_view path, std::string_view key) {
    for (const auto& l : log.allLines())
        if (l.text.find(path) != std::string::npos && l.text.find("\"" + std::string(key) + "\"") != std::string::npos)
            return true;
    return false;
}

// The request's fields as the server decoded them (form texts, coded values as typed), as JSON.
inline std::string fieldsJson(const ChannelRequest& r) { return port::writeJson(port::Value(r.fields)).value_or("?"); }

}  // namespace velto::test
