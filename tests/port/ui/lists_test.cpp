// Scroll and table views driven by injected touches on the virtual clock: paging releases,
// deceleration and animated offsets with their end calls, cell reuse over a long list,
// self-sizing rows measured once, a table's dump, and a list screen drawn to PNG; the
// pull-to-refresh header and loading footer, the page control and the drop-down menu.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/views/page_control.h"
#include "port/ui/views/refresh_control.h"
#include "port/ui/views/table_view.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Point;
using ui::Rect;

// Counts the delegate's calls.
struct ScrollLog : ui::ScrollViewDelegate {
    int scrolls = 0, beginDrag = 0, endDrag = 0, beginDecel = 0, endDecel = 0, endAnimation = 0;
    bool lastWillDecelerate = false;
    void scrollViewDidScroll(ui::ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { ++beginDrag; }
    void scrollViewDidEndDragging(ui::ScrollView&, bool d) override {
        ++endDrag;
        lastWillDecelerate = d;
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { ++beginDecel; }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { ++endDecel; }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { ++endAnimation; }
};

class UiLists : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // A scroll view of the given content in the window, reporting to log.
    std::shared_ptr<ui::ScrollView> addScroll(const Rect& frame, ui::Size content, ScrollLog* log) {
        auto scroll = std::make_shared<ui::ScrollView>(frame);
        scroll->setContentSize(content);
        scroll->setDelegate(log);
        window->addSubview(scroll);
        return scroll;
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(UiLists, PagingReleaseSettlesOnAPageWithOneEndOfDeceleration) {
    struct Case {
        const char* name;
        double moved;  // leftwards, points
        std::chrono::milliseconds every;
        double page;
    };
    const Case cases[] = {
        {"slow, past half a page", 170, 100ms, 300},
        {"slow, short of half a page", 150, 100ms, 0},
        {"quick flick, short of half", 60, 8ms, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollLog log;
        auto scroll = addScroll(Rect(0, 100, 300, 200), {900, 200}, &log);
        scroll->setPagingEnabled(true);
        drag({250, 200}, {250 - c.moved, 200}, 8, c.every);
        EXPECT_EQ(log.beginDrag, 1);
        EXPECT_EQ(log.endDrag, 1);
        EXPECT_TRUE(scroll->isDecelerating());
        driver.advance(2s);
        EXPECT_EQ(scroll->contentOffset(), (Point{c.page, 0}));
        EXPECT_EQ(log.endDecel, 1);
        EXPECT_FALSE(scroll->isDecelerating());
        scroll->removeFromSuperview();
    }
}

TEST_F(UiLists, ReleasedDragsDecelerateWithinRangeAndBounceBack) {
    ScrollLog log;
    auto scroll = addScroll(Rect(0, 0, 300, 400), {300, 2000}, &log);
    // A quick upward flick carries on after the finger lifts.
    drag({150, 350}, {150, 150}, 5, 10ms);
    const double atRelease = scroll->contentOffset().y;
    EXPECT_EQ(atRelease, 190);  // 200 moved, less the slop
    EXPECT_TRUE(log.lastWillDecelerate);
    driver.advance(3s);
    EXPECT_GT(scroll->contentOffset().y, atRelease + 500);
    EXPECT_LE(scroll->contentOffset().y, 1600);
    EXPECT_EQ(log.endDecel, 1);
    // Pulled down past the top it follows at half the distance and springs back to 0.
    scroll->setContentOffset({0, 0});
    drag({150, 100}, {150, 300}, 10, 100ms);
    driver.advance(2s);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(log.endDecel, 2);
    // Without bouncing, a drag stops at the end.
    scroll->setBounces(false);
    drag({150, 100}, {150, 300}, 4, 100ms);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    // Content that fits does not scroll unless it always bounces.
    auto small = addScroll(Rect(0, 0, 300, 400), {300, 100}, nullptr);
    drag({150, 300}, {150, 100}, 4, 100ms);
    EXPECT_EQ(small->contentOffset(), (Point{0, 0}));
}

TEST_F(UiLists, NestedScrollViewsEachTakeTheirOwnDirection) {
    // Horizontal pages, the first holding a vertical list.
    ScrollLog outerLog, innerLog;
    auto pages = addScroll(Rect(0, 100, 300, 400), {900, 400}, &outerLog);
    pages->setPagingEnabled(true);
    auto list = std::make_shared<ui::ScrollView>(Rect(0, 0, 300, 400));
    list->setContentSize({300, 2000});
    list->setDelegate(&innerLog);
    pages->addSubview(list);
    // Sideways: the pages take it; the list hears it cancelled and stays put.
    drag({250, 300}, {50, 300}, 10, 50ms);
    driver.advance(1s);
    EXPECT_EQ(pages->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(innerLog.beginDrag, 0);
    EXPECT_FALSE(list->isTracking());
    // Back, then down: the list scrolls and the pages do not.
    pages->setContentOffset({0, 0});
    drag({150, 450}, {150, 250}, 10, 50ms);
    EXPECT_EQ(list->contentOffset(), (Point{0, 190}));
    EXPECT_EQ(pages->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(outerLog.beginDrag, 1);
    EXPECT_FALSE(pages->isTracking());
}

TEST_F(UiLists, InsetsBoundTheOffsetsADragReaches) {
    // Three pages of 300 with the offsets a queue of pages uses: a negative inset closes a side.
    struct Case {
        const char* name;
        ui::EdgeInsets inset;
        double moved;  // rightwards (towards the previous page) when positive
        double settles;
    };
    const Case cases[] = {
        {"no neighbours: nothing moves", {0, -300, 0, -300}, -200, 300},
        {"no neighbours, other way", {0, -300, 0, -300}, 200, 300},
        {"next only: on to it", {0, -300, 0, 3000}, -200, 600},
        {"next only: the closed side springs back", {0, -300, 0, 3000}, 200, 300},
        {"both: back to the previous", {0, 3000, 0, 3000}, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollLog log;
        auto queue = addScroll(Rect(0, 100, 300, 200), {900, 200}, &log);
        queue->setPagingEnabled(true);
        queue->setContentInset(c.inset);
        queue->setContentOffset({300, 0});
        drag({150, 200}, {150 + c.moved, 200}, 10, 50ms);
        driver.advance(2s);
        EXPECT_EQ(queue->contentOffset(), (Point{c.settles, 0}));
        queue->removeFromSuperview();
    }
}

TEST_F(UiLists, TextCellsSizeThemselvesByTheirLines) {
    struct TextRows : ui::TableViewDataSource {
        std::vector<std::string> texts{"one line", "a longer text that takes more than one line in a narrow list"};
        int numberOfRows(ui::TableView&, int) override { return int(texts.size()); }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, const ui::IndexPath& p) override {
            auto cell = t.dequeueReusableCell("text");
            if (!cell) cell = std::make_shared<ui::TableViewCell>("text");
            cell->textLabel().setNumberOfLines(0);
            cell->textLabel().setText(texts[size_t(p.row)]);
            return cell;
        }
    } rows;
    auto table = std::make_shared<ui::TableView>(Rect(0, 100, 200, 400));
    table->setRowHeight(ui::TableView::kAutomaticDimension);
    table->setDataSource(&rows);
    window->addSubview(table);
    app->layoutIfNeeded();
    const ui::FontRef font = ui::Font::systemFont(17);
    for (int r = 0; r < 2; ++r) {
        const ui::Size text = ui::Label::measure(rows.texts[size_t(r)], *font, 200 - 30);
        EXPECT_EQ(table->rectForRow({0, r}).height(), std::ceil(text.height + 22)) << r;
    }
    EXPECT_GT(table->rectForRow({0, 1}).height(), table->rectForRow({0, 0}).height());
    ui::TableViewCell* cell = table->cellForRow({0, 1});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel().frame(), Rect(15, 0, 170, table->rectForRow({0, 1}).height()));
}

TEST_F(UiLists, AnimatedOffsetsEndWithOneCall) {
    ScrollLog log;
    auto scroll = addScroll(Rect(0, 0, 300, 400), {300, 2000}, &log);
    scroll->setContentOffset({0, 600}, true);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));  // moves on the clock
    driver.advance(100ms);
    const double mid = scroll->contentOffset().y;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 600);
    // A second animated offset takes over: only it ends.
    scroll->setContentOffset({0, 300}, true);
    driver.advance(1s);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
    EXPECT_EQ(log.endAnimation, 1);
    EXPECT_GT(log.scrolls, 5);
    // A finger on a moving view stops it where it is, without the end call.
    scroll->setContentOffset({0, 900}, true);
    driver.advance(50ms);
    ui::TouchInjector touch;
    touch.down(0, {10, 10});
    pump();
    const double caught = scroll->contentOffset().y;
    driver.advance(1s);
    EXPECT_EQ(scroll->contentOffset().y, caught);
    EXPECT_EQ(log.endAnimation, 1);
    touch.up(0);
    pump();
    // Dump: content, offset (bounds) and flags.
    scroll->setPagingEnabled(true);
    scroll->setContentInset({10, 0, 20, 0});
    scroll->setContentOffset({0, 500});
    const std::string dump = ui::dumpViewTree(*scroll);
    EXPECT_EQ(dump, "ScrollView frame=(0 0; 300 400) bounds=(0 500; 300 400) safe=(20 0 0 0) content=(300 2000) "
                    "inset=(10 0 20 0) paging\n");
}

// A data source of plain cells, counting the cells it makes and the rows it measures.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<int> counts{1000};
    int made = 0;
    std::map<ui::IndexPath, int> measured;
    double heightOf(const ui::IndexPath& p) const { return 30 + (p.row % 3) * 10; }
    int numberOfSections(ui::TableView&) override { return int(counts.size()); }
    int numberOfRows(ui::TableView&, int s) override { return counts[size_t(s)]; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, const ui::IndexPath& p) override {
        auto cell = t.dequeueReusableCell("row", p);
        static_cast<Cell&>(*cell).path = p;
        return cell;
    }
    // A cell whose fitting height depends on its row and counts its measurements.
    struct Cell : ui::TableViewCell {
        Cell(Rows* r) : TableViewCell("row"), rows(r) {}
        ui::Size sizeThatFits(ui::Size s) const override {
            ++rows->measured[path];
            return {s.width, rows->heightOf(path)};
        }
        Rows* rows;
        ui::IndexPath path;
    };
    void attach(ui::TableView& t) {
        t.registerCell("row", [this](const std::string&) {
            ++made;
            return std::make_shared<Cell>(this);
        });
        t.setDataSource(this);
        t.setTableDelegate(this);
    }
    std::vector<ui::IndexPath> selected;
    void didSelectRow(ui::TableView&, const ui::IndexPath& p) override { selected.push_back(p); }
};

TEST_F(UiLists, DraggingThroughAThousandRowsMakesAtMostTheVisibleRowsAndTwo) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 0, 375, 600));
    table->setRowHeight(44);
    Rows rows;
    rows.attach(*table);
    window->addSubview(table);
    app->layoutIfNeeded();
    const int visible = int(std::ceil(600.0 / 44)) + 1;  // rows a view of 600 can meet
    EXPECT_LE(int(table->visibleCells().size()), visible);
    EXPECT_EQ(table->contentSize(), (ui::Size{375, 44000}));
    // Drag up, over and over, through the whole list.
    int drags = 0;
    while (table->contentOffset().y < table->maxContentOffset().y && drags < 200) {
        drag({180, 560}, {180, 40}, 13, 16ms);
        for (int i = 0; i < 300 && table->isDecelerating(); ++i) driver.step();
        ++drags;
        EXPECT_LE(rows.made, visible + 2);
        EXPECT_LE(int(table->visibleCells().size()), visible);
    }
    EXPECT_EQ(table->contentOffset().y, 44000 - 600);
    const auto shown = table->indexPathsForVisibleRows();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), (ui::IndexPath{0, 999}));
    EXPECT_LE(rows.made, visible + 2);
    // Every visible cell is where its row is.
    for (ui::TableViewCell* c : table->visibleCells()) EXPECT_EQ(c->frame(), table->rectForRow(*c->indexPath()));
    // A tap (no drag) selects the row under it.
    ui::TouchInjector touch;
    touch.tap({100, 590});
    pump();
    ASSERT_EQ(rows.selected.size(), 1u);
    EXPECT_EQ(rows.selected[0], (ui::IndexPath{0, 999}));
}

TEST_F(UiLists, SelfSizingRowsAreMeasuredOnceEachUntilReloaded) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 0, 320, 300));
    table->setRowHeight(ui::TableView::kAutomaticDimension);
    Rows rows;
    rows.counts = {40};
    rows.attach(*table);
    window->addSubview(table);
    app->layoutIfNeeded();
    // The rows in view got their own heights; the rest count with the estimate.
    EXPECT_EQ(table->rectForRow({0, 1}), Rect(0, 30, 320, 40));
    EXPECT_EQ(table->rectForRow({0, 2}).height(), 50);
    EXPECT_EQ(table->rectForRow({0, 39}).height(), 44);
    for (int pass = 0; pass < 2; ++pass) {
        table->setContentOffset({0, 0});
        app->layoutIfNeeded();
        for (int i = 0; i < 40; ++i) {
            table->scrollToRow({0, i}, ui::TableView::ScrollPosition::Middle, false);
            app->layoutIfNeeded();
        }
    }
    ASSERT_EQ(rows.measured.size(), 40u);
    for (const auto& [path, n] : rows.measured) EXPECT_EQ(n, 1) << ui::toString(path);
    double total = 0;
    for (int i = 0; i < 40; ++i) total += rows.heightOf({0, i});
    EXPECT_EQ(table->contentSize().height, total);
    // Reloading forgets the heights: the rows in view are measured again, once.
    table->reloadData();
    for (const ui::IndexPath& p : table->indexPathsForVisibleRows()) EXPECT_EQ(rows.measured[p], 2);
}

// Inserted rows: the rows already there keep their measured heights, their cells (following
// their rows down) and the selection; origins stay running sums across sections; a data source
// whose counts do not match what was inserted gets a full reload instead.
TEST_F(UiLists, InsertedRowsKeepMeasuredHeightsAndCellsOrReloadWhenCountsDisagree) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 0, 320, 300));
    table->setRowHeight(ui::TableView::kAutomaticDimension);
    Rows rows;
    rows.counts = {40, 3};
    rows.attach(*table);
    window->addSubview(table);
    app->layoutIfNeeded();
    auto contiguous = [&] {
        double y = 0;
        for (int s = 0; s < 2; ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                const Rect rect = table->rectForRow({s, r});
                if (rect.minY() != y) return ::testing::AssertionFailure() << s << "." << r << " at " << rect.minY();
                y = rect.maxY();
            }
        if (table->contentSize().height != y) return ::testing::AssertionFailure() << "content " << table->contentSize().height;
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(contiguous());
    const std::map<ui::IndexPath, int> measuredBefore = rows.measured;
    ui::TableViewCell* second = table->cellForRow({0, 2});
    ASSERT_NE(second, nullptr);
    table->selectRow({0, 2});

    // A page at the end of the first section: nothing in view changes or is measured again.
    rows.counts[0] = 50;
    std::vector<ui::IndexPath> page;
    for (int r = 40; r < 50; ++r) page.push_back({0, r});
    table->insertRows(page);
    EXPECT_EQ(rows.measured, measuredBefore);
    EXPECT_EQ(table->cellForRow({0, 2}), second);
    EXPECT_EQ(table->rectForRow({0, 45}).height(), 44);  // estimated until shown
    EXPECT_EQ(table->numberOfRows(0), 50);
    EXPECT_TRUE(contiguous());

    // Two rows at the top: the shown rows move down with their heights, cells and selection.
    rows.counts[0] = 52;
    table->insertRows({{0, 1}, {0, 0}});
    EXPECT_EQ(table->cellForRow({0, 4}), second);
    EXPECT_EQ(second->indexPath(), (ui::IndexPath{0, 4}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{0, 4}));
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(table->rectForRow({0, 4}).height(), rows.heightOf({0, 2}));
    EXPECT_EQ(rows.measured.at({0, 2}), 1);
    EXPECT_TRUE(contiguous());
    for (ui::TableViewCell* c : table->visibleCells()) EXPECT_EQ(c->frame(), table->rectForRow(*c->indexPath()));

    // The data source grew by more than was inserted: everything is read again.
    rows.counts[0] = 60;
    table->insertRows({{0, 52}});
    EXPECT_EQ(table->numberOfRows(0), 60);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(rows.measured.at({0, 2}), 2);
    EXPECT_TRUE(contiguous());
}

// Coloured header views for the dump and the picture.
struct Sections : Rows {
    std::shared_ptr<ui::View> header(int s, ui::Color c) {
        auto v = std::make_shared<ui::View>();
        v->setName("section" + std::to_string(s));
        v->setBackgroundColor(c);
        return v;
    }
    double heightForHeader(ui::TableView&, int) override { return 20; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int s) override {
        return header(s, s == 0 ? ui::Color{0, 0, 1, 1} : ui::Color{0, 1, 0, 1});
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, const ui::IndexPath& p) override {
        auto cell = Rows::cellForRow(t, p);
        cell->setBackgroundColor(p.row % 2 ? ui::Color{1, 1, 0, 1} : ui::Color{1, 0, 1, 1});
        return cell;
    }
};

TEST_F(UiLists, TableDumpShowsSectionsVisibleRowsAndHeaders) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 300, 200, 150));
    table->setRowHeight(50);
    auto top = std::make_shared<ui::View>(Rect(0, 0, 0, 30));
    top->setName("top");
    table->setTableHeaderView(top);
    auto bottom = std::make_shared<ui::View>(Rect(0, 0, 0, 10));
    bottom->setName("bottom");
    table->setTableFooterView(bottom);
    Sections rows;
    rows.counts = {2, 3};
    rows.attach(*table);
    window->addSubview(table);
    app->layoutIfNeeded();
    EXPECT_EQ(ui::dumpViewTree(*table),
              "TableView frame=(0 300; 200 150) content=(200 330) sections=2 rows=5\n"
              "  TableViewCell frame=(0 50; 200 50) bg=(1 0 1 1) reuse=\"row\" row=0.0\n"
              "    View frame=(0 0; 200 50)\n"
              "  TableViewCell frame=(0 100; 200 50) bg=(1 1 0 1) reuse=\"row\" row=0.1\n"
              "    View frame=(0 0; 200 50)\n"
              "  View \"top\" frame=(0 0; 200 30)\n"
              "  View \"bottom\" frame=(0 320; 200 10)\n"
              "  View \"section0\" frame=(0 30; 200 20) bg=(0 0 1 1)\n");
    table->setContentOffset({0, 180});
    app->layoutIfNeeded();
    table->selectRow({1, 1});
    EXPECT_EQ(ui::dumpViewTree(*table),
              "TableView frame=(0 300; 200 150) bounds=(0 180; 200 150) content=(200 330) sections=2 rows=5 "
              "selected=1.1\n"
              "  TableViewCell frame=(0 170; 200 50) bg=(1 0 1 1) reuse=\"row\" row=1.0\n"
              "    View frame=(0 0; 200 50)\n"
              "  TableViewCell frame=(0 220; 200 50) bg=(1 1 0 1) reuse=\"row\" row=1.1 selected\n"
              "    View frame=(0 0; 200 50)\n"
              "  TableViewCell frame=(0 270; 200 50) bg=(1 0 1 1) reuse=\"row\" row=1.2\n"
              "    View frame=(0 0; 200 50)\n"
              "  View \"top\" frame=(0 0; 200 30)\n"
              "  View \"bottom\" frame=(0 320; 200 10)\n");
}

TEST_F(UiLists, AListScreenDrawsToAPngWithItsColoursWhereTheyBelong) {
    Sections rows;
    rows.counts = {3, 20};
    struct ListScreen : ui::ViewController {
        explicit ListScreen(Sections* r) : rows(r) {}
        void viewDidLoad() override {
            view()->setBackgroundColor(ui::Color{1, 1, 1, 1});
            table = std::make_shared<ui::TableView>(view()->bounds());
            table->setRowHeight(40);
            table->setSeparatorColor(ui::Color{0, 0, 0, 1});
            rows->attach(*table);
            view()->addSubview(table);
        }
        void viewDidLayoutSubviews() override { table->setFrame(view()->bounds()); }
        Sections* rows;
        std::shared_ptr<ui::TableView> table;
    };
    auto screen = std::make_shared<ListScreen>(&rows);
    screen->setTitle("List");
    auto nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    nav->navigationBar().setShadowImage(ui::BarImage::filled({1, 1}, 2, ui::Color{1, 0, 0, 1}));
    app->layoutIfNeeded();
    // Scrolled by a drag of 100 points (10 of slop), then at rest.
    drag({200, 400}, {200, 300}, 10, 100ms);
    driver.advance(2s);
    EXPECT_EQ(screen->table->contentOffset().y, 90);

    const ui::Picture pic = ui::renderView(*window, 2);
    TempDir dir;
    const std::string path = dir / "list.png";
    ASSERT_TRUE(port::png::write(path, pic.rgba.data(), pic.rgba.size(), pic.width, pic.height));
    const auto png = port::png::read(path);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 750);
    ASSERT_EQ(png->height, 1334);
    auto at = [&](double x, double y) {
        const uint8_t* p = png->rgba.data() + (size_t(y * 2) * size_t(png->width) + size_t(x * 2)) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    // The table starts under the bar (64): content y = screen y - 64 + 90.
    EXPECT_EQ(at(300, 30), 0xFFFFFFFFu);   // bar
    EXPECT_EQ(at(300, 64.2), 0xFF0000FFu);  // its shadow image
    // Content: section 0 header 0-20, rows 20-140, section 1 header 140-160, rows from 160.
    EXPECT_EQ(at(300, 64 + (30 - 90)), 0xFFFFFFFFu);   // scrolled away: it is the bar
    EXPECT_EQ(at(300, 64 + (100 - 90) + 1), 0xFF00FFFFu);  // row 0.2 (100-140)
    EXPECT_EQ(at(300, 64 + (150 - 90)), 0x00FF00FFu);      // section 1's header
    EXPECT_EQ(at(300, 64 + (180 - 90)), 0xFF00FFFFu);      // row 1.0 (160-200)
    EXPECT_EQ(at(300, 64 + (210 - 90)), 0xFFFF00FFu);      // row 1.1
    // The separators: the last half point of each row, from 15 points in.
    EXPECT_EQ(at(300, 64 + (200 - 90) - 0.25), 0x000000FFu);
    EXPECT_EQ(at(10, 64 + (200 - 90) - 0.25), 0xFF00FFFFu);
    screen->table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    app->layoutIfNeeded();
    EXPECT_EQ(ui::renderView(*window, 2).at(600, 2 * (64 + 110) - 1), 0xFF00FFFFu);
    // The bar's title is inked around the centre.
    int ink = 0;
    for (int y = 20 * 2; y < 64 * 2; ++y)
        for (int x = 160 * 2; x < 215 * 2; ++x) ink += (pic.at(x, y) >> 24) < 128;
    EXPECT_GT(ink, 20);
}

TEST_F(UiLists, PullingPastTheHeaderRefreshesUntilEnded) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 100, 320, 400));
    Rows rows;
    rows.counts = {30};
    rows.attach(*table);
    window->addSubview(table);
    int refreshes = 0;
    auto header = std::make_shared<ui::RefreshHeader>([&] { ++refreshes; });
    header->setAccessibilityIdentifier("refresh_header");
    header->setStateLabelHidden(true);
    table->setRefreshHeader(header);
    app->layoutIfNeeded();
    EXPECT_EQ(header->frame(), Rect(0, -54, 320, 54));
    // Pulled 40 points (half the finger's 90, less the slop): short of the header's height.
    drag({100, 200}, {100, 290}, 10, 50ms);
    driver.advance(1s);
    EXPECT_EQ(header->state(), ui::RefreshState::Idle);
    EXPECT_EQ(table->contentOffset().y, 0);
    // Pulled 65 and released: it opens and calls its action once.
    drag({100, 200}, {100, 340}, 10, 50ms);
    EXPECT_EQ(header->state(), ui::RefreshState::Refreshing);
    EXPECT_EQ(table->contentInset().top, 54);
    driver.advance(1s);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(table->contentOffset().y, -54);  // settled with the header in view
    EXPECT_NE(ui::dumpViewTree(*table).find("RefreshHeader frame=(0 -54; 320 54) refreshing id=\"refresh_header\""),
              std::string::npos);
    header->endRefreshing();
    driver.advance(1s);
    EXPECT_EQ(header->state(), ui::RefreshState::Idle);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(refreshes, 1);
    // Started by code it scrolls the header into view; removed, it takes its inset along.
    header->beginRefreshing();
    driver.advance(1s);
    EXPECT_EQ(table->contentOffset().y, -54);
    EXPECT_EQ(refreshes, 2);
    table->setRefreshHeader(nullptr);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(header->superview(), nullptr);
}

TEST_F(UiLists, TheFooterLoadsAtTheEndUntilThereIsNoMoreData) {
    auto table = std::make_shared<ui::TableView>(Rect(0, 100, 320, 400));
    table->setRowHeight(44);
    Rows rows;
    rows.counts = {20};
    rows.attach(*table);
    window->addSubview(table);
    int loads = 0;
    std::shared_ptr<ui::AutoRefreshFooter> footer;
    footer = std::make_shared<ui::AutoRefreshFooter>([&] {
        ++loads;
        rows.counts[0] += 10;
        table->reloadData();
        footer->endRefreshing();
    });
    footer->setTitle("已全部加载完毕", ui::RefreshState::NoMoreData);
    table->setRefreshFooter(footer);
    app->layoutIfNeeded();
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->frame(), Rect(0, 880, 320, 44));
    // Scrolling in the middle loads nothing; reaching the end loads once.
    drag({100, 450}, {100, 250}, 10, 50ms);
    driver.advance(3s);
    EXPECT_EQ(loads, 0);
    for (int i = 0; i < 10 && loads == 0; ++i) {
        drag({100, 450}, {100, 150}, 10, 20ms);
        driver.advance(3s);
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(footer->frame(), Rect(0, 30 * 44, 320, 44));  // follows the longer content
    // With no more data it says so and stays put.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->stateLabel().text(), "已全部加载完毕");
    for (int i = 0; i < 6; ++i) {
        drag({100, 450}, {100, 150}, 10, 20ms);
        driver.advance(3s);
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(table->contentOffset().y, 30 * 44 + 44 - 400);
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), ui::RefreshState::Idle);
    // A tap on it loads too.
    ui::TouchInjector touch;
    touch.tap(footer->convertPoint({160, 22}, nullptr));
    pump();
    pump();
    EXPECT_EQ(loads, 2);
}

TEST_F(UiLists, PageControlStepsOnTapsAndDrawsItsDots) {
    auto dots = std::make_shared<ui::PageControl>(Rect(0, 100, 200, 37));
    dots->setBackgroundColor(ui::Color{0, 0, 0, 1});
    dots->setNumberOfPages(3);
    dots->setCurrentPageIndicatorTintColor(ui::Color{1, 0, 0, 1});
    dots->setPageIndicatorTintColor(ui::Color{0, 0, 1, 1});
    window->addSubview(dots);
    std::vector<int> changes;
    dots->addAction(ui::ControlEvent::ValueChanged,
                    [&](ui::Control&, ui::ControlEvent) { changes.push_back(dots->currentPage()); });
    ui::TouchInjector touch;
    for (double x : {150.0, 150.0, 150.0, 20.0}) {
        touch.tap({x, 118});
        pump();
        driver.advance(1s);
    }
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 1}));  // the last page stops the steps
    EXPECT_EQ(ui::PageControl::sizeForNumberOfPages(3), (ui::Size{7 * 3 + 9 * 2, 37}));
    const ui::Picture pic = ui::renderView(*dots, 2);
    auto at = [&](Point p) { return pic.at(int(p.x * 2), int(p.y * 2)); };
    EXPECT_EQ(at(dots->dotCenter(1)), 0xFF0000FFu);
    EXPECT_EQ(at(dots->dotCenter(0)), 0x0000FFFFu);
    EXPECT_EQ(at(dots->dotCenter(2)), 0x0000FFFFu);
    EXPECT_EQ(at({dots->dotCenter(0).x + 8, 18.5}), 0x000000FFu);  // between two dots
    EXPECT_EQ(ui::dumpViewTree(*dots), "PageControl frame=(0 100; 200 37) bg=(0 0 0 1) page=1/3\n");
}

struct Menu : ui::DropDownMenuDataSource, ui::DropDownMenuDelegate {
    std::vector<std::string> titles{"按热度", "按时间"};
    std::vector<std::pair<int, std::string>> chosen;
    int numberOfOptions(ui::DropDownMenu&) override { return int(titles.size()); }
    std::string titleForOption(ui::DropDownMenu&, int i) override { return titles[size_t(i)]; }
    void didSelectOption(ui::DropDownMenu&, int i, const std::string& t) override { chosen.emplace_back(i, t); }
};

TEST_F(UiLists, DropDownMenuOpensUnderItsButtonAndReportsTheChoice) {
    auto menu = std::make_shared<ui::DropDownMenu>(Rect(279, 100, 80, 30));
    Menu source;
    menu->setDataSource(&source);
    menu->setDelegate(&source);
    menu->setTitle("按热度");
    menu->setOptionBackgroundColor(ui::Color{240 / 255.0, 240 / 255.0, 240 / 255.0, 1});
    menu->setSeparatorColor(ui::Color{1, 1, 1, 1});
    menu->setArrowImage(ui::BarImage::filled({15, 15}, 2, ui::Color{0, 1, 0, 1}), {15, 15});
    window->addSubview(menu);
    ui::TouchInjector touch;
    touch.tap({300, 115});
    pump();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->listView()->frame(), Rect(279, 130, 80, 60));
    const std::string dump = ui::dumpViewTree(*menu->listView());
    EXPECT_EQ(dump, "View \"dropDownList\" frame=(279 130; 80 60) bg=(0.941 0.941 0.941 1)\n"
                    "  DropDownOption frame=(0 0; 80 30) title=\"按热度\"\n"
                    "  DropDownOption frame=(0 30; 80 30) title=\"按时间\"\n");
    // Drawn over the window: the options' grey, the separator between them, the arrow.
    const ui::Picture pic = ui::renderView(*window, 2);
    EXPECT_EQ(pic.at(282 * 2, 135 * 2), 0xF0F0F0FFu);
    EXPECT_EQ(pic.at(282 * 2, 160 * 2), 0xFFFFFFFFu);
    EXPECT_EQ(pic.at((359 - 7) * 2, 115 * 2), 0x00FF00FFu);
    // A tap outside closes it without a choice.
    driver.advance(1s);
    touch.tap({50, 400});
    pump();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_TRUE(source.chosen.empty());
    // A tap on an option closes it and reports the option.
    driver.advance(1s);
    touch.tap({300, 115});
    pump();
    driver.advance(1s);
    touch.tap({300, 175});
    pump();
    EXPECT_FALSE(menu->isOpen());
    ASSERT_EQ(source.chosen.size(), 1u);
    EXPECT_EQ(source.chosen[0], (std::pair<int, std::string>{1, "按时间"}));
    EXPECT_EQ(menu->title(), "按时间");
    EXPECT_EQ(window->subviews().size(), 1u);
}

// An endless pager's pattern: layout moves the content back a page whenever it reaches the far
// page. A drag goes on from the moved offset, and a release that settles there ends with its call.
TEST_F(UiLists, AnOffsetMovedUnderADragOrAtRestKeepsTheDragAndTheEndCall) {
    struct Recentring : ui::ScrollView {
        using ScrollView::ScrollView;
        void layoutSubviews() override {
            if (contentOffset().x >= 600) {
                ++shifts;
                setContentOffset({contentOffset().x - 300, 0});
            }
        }
        int shifts = 0;
    };
    ScrollLog log;
    auto pager = std::make_shared<Recentring>(Rect(0, 100, 300, 200));
    pager->setContentSize({900, 200});
    pager->setContentInset({0, 0, 0, 3000});
    pager->setPagingEnabled(true);
    pager->setDelegate(&log);
    window->addSubview(pager);
    pager->setContentOffset({300, 0});
    pump();
    // Released past half a page: it settles on 600, ends once, and layout brings it back to 300.
    drag({250, 200}, {80, 200}, 8, 100ms);
    driver.advance(2s);
    EXPECT_EQ(log.endDecel, 1);
    EXPECT_EQ(pager->shifts, 1);
    EXPECT_EQ(pager->contentOffset(), (Point{300, 0}));
    // Held past the far page: moved back under the finger, then it follows the finger from there.
    ui::TouchInjector touch;
    touch.down(0, {290, 200});
    pump();
    for (double x : {200.0, 100.0, -20.0}) {
        driver.advance(50ms);
        touch.move(0, {x, 200});
        pump();
    }
    EXPECT_EQ(pager->shifts, 2);
    EXPECT_EQ(pager->contentOffset(), (Point{300 + 310 - 10 - 300, 0}));
    driver.advance(50ms);
    touch.move(0, {20, 200});
    pump();
    EXPECT_EQ(pager->contentOffset(), (Point{260, 0}));
    EXPECT_EQ(pager->shifts, 2);
    touch.up(0);
    pump();
    driver.advance(2s);
    pager->setDelegate(nullptr);
}

}  // namespace
}  // namespace velto::test
