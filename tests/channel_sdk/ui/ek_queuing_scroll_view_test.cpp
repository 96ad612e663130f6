// The paging queue: the first pass, shifts by one page when a neighbour fills the view (from
// drags released on the virtual clock, from drags longer than a page, and from the page calls),
// the insets and locations of the four neighbour cases, the focus and its calls, pooling and
// reuse, a fresh start, the view's dump and its pages drawn in their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/ek_queuing_scroll_view.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using channel_sdk::EKQueuingScrollView;
using channel_sdk::EKReusablePage;
using channel_sdk::PageRef;
using ui::EdgeInsets;
using ui::Point;
using ui::Rect;

// A page that writes what happens to it into the shared trace.
class Page : public EKReusablePage {
public:
    explicit Page(std::vector<std::string>* trace) : trace_(trace) {}
    void prepareForReuse() override { trace_->push_back("prepare " + std::to_string(index)); }
    void didBecomeFocusPage() override { trace_->push_back("become " + std::to_string(index)); }
    void didResignFocusPage() override { trace_->push_back("resign " + std::to_string(index)); }
    std::string className() const override { return "Page"; }
    int index = 0;

private:
    std::vector<std::string>* trace_;
};

// What a slot shows: a page number, or kNone for an empty slot.
constexpr int kNone = -99;
int indexOf(const PageRef& p) { return p ? static_cast<Page&>(*p).index : kNone; }
std::string nameOf(const EKReusablePage* p) { return p ? std::to_string(static_cast<const Page*>(p)->index) : "none"; }

ui::Color colourOf(int index) {
    static const ui::Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
    return colours[((index % 5) + 5) % 5];
}

// Pages first..last (pooled under "Page" as the emoji keyboard does), and a trace of the
// delegate's calls.
struct Pages : channel_sdk::EKQueuingScrollViewDelegate {
    Pages(int first, int last, std::vector<std::string>* trace) : first(first), last(last), trace(trace) {}
    PageRef make(EKQueuingScrollView& queue, int index) {
        if (index < first || index > last) return nullptr;
        std::shared_ptr<Page> page = std::static_pointer_cast<Page>(queue.reusableViewWithIdentifer("Page"));
        if (!page) {
            page = std::make_shared<Page>(trace);
            page->setReuseIdentifier("Page");
            ++made;
        }
        page->index = index;
        page->setBackgroundColor(colourOf(index));
        return page;
    }
    PageRef queuingScrollViewViewBeforeView(EKQueuingScrollView& queue, EKReusablePage& view) override {
        const int i = static_cast<Page&>(view).index;
        trace->push_back("before " + std::to_string(i));
        return make(queue, i - 1);
    }
    PageRef queuingScrollViewViewAfterView(EKQueuingScrollView& queue, EKReusablePage& view) override {
        const int i = static_cast<Page&>(view).index;
        trace->push_back("after " + std::to_string(i));
        return make(queue, i + 1);
    }
    void queuingScrollViewChangedFocusView(EKQueuingScrollView& queue, EKReusablePage* previous) override {
        trace->push_back("changed " + nameOf(previous) + ">" + nameOf(queue.focusView().get()));
    }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { ++endDecelerating; }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { ++endAnimation; }
    int first, last;
    std::vector<std::string>* trace;
    int made = 0, endDecelerating = 0, endAnimation = 0;
};

class EkQueue : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (queue) queue->setDelegate(nullptr);
    }
    // A queue 300 x 200 at (0, 100) over pages first..last, showing page `start`.
    void show(int first, int last, int start, double padding = 15) {
        pages = std::make_unique<Pages>(first, last, &trace);
        queue = std::make_shared<EKQueuingScrollView>(Rect(0, 100, 300, 200));
        queue->setPagePadding(padding);
        queue->setDelegate(pages.get());
        window->addSubview(queue);
        queue->displayView(pages->make(*queue, start));
        pump();
    }
    using UiTest::drag;
    void drag(Point a, Point b, int steps = 8, std::chrono::milliseconds every = 100ms) {
        ui::TouchInjector touch;
        drag(a, b, steps, every, touch);
    }
    // The slots as page numbers (-1 empty), and every page view in the queue in order.
    std::vector<int> slots() const {
        return {indexOf(queue->leftView()), indexOf(queue->centerView()), indexOf(queue->rightView())};
    }
    std::vector<int> subviewPages() const {
        std::vector<int> out;
        for (const auto& v : queue->subviews())
            if (auto* p = dynamic_cast<Page*>(v.get())) out.push_back(p->index);
        return out;
    }
    std::vector<std::string> takeTrace() { return std::exchange(trace, {}); }

    std::shared_ptr<ui::Window> window;
    std::vector<std::string> trace;
    std::unique_ptr<Pages> pages;
    std::shared_ptr<EKQueuingScrollView> queue;
};

TEST_F(EkQueue, MadeAsAPagingViewThreePagesWide) {
    EKQueuingScrollView q(Rect(0, 0, 320, 132));
    EXPECT_TRUE(q.isPagingEnabled());
    EXPECT_FALSE(q.showsHorizontalScrollIndicator());
    EXPECT_FALSE(q.showsVerticalScrollIndicator());
    EXPECT_EQ(q.contentSize(), (ui::Size{960, 132}));
    EXPECT_EQ(q.pagePadding(), 15);
    EXPECT_EQ(q.location(), -1);
    EXPECT_EQ(q.contentBounds(), Rect(0, 0, 290, 132));
    const Rect center = q.centerViewFrameForBounds(Rect(0, 0, 320, 132));
    EXPECT_EQ(center, Rect(335, 0, 290, 132));
    EXPECT_EQ(q.leftViewFrameForBounds(Rect(0, 0, 320, 132), center), Rect(15, 0, 290, 132));
    EXPECT_EQ(q.rightViewFrameForBounds(Rect(0, 0, 320, 132), center), Rect(655, 0, 290, 132));
    EXPECT_TRUE(q.allViews().empty());
    // Nothing to show: a layout pass does nothing.
    q.layoutIfNeeded();
    EXPECT_EQ(q.location(), -1);
}

TEST_F(EkQueue, TheFirstPassFetchesBothNeighboursAndSetsInsetsAndLocation) {
    struct Case {
        const char* name;
        int first, last;
        std::vector<int> slots;
        EdgeInsets insets;
        int64_t location;
    };
    constexpr double w = 300;
    const Case cases[] = {
        {"no neighbours", 0, 0, {kNone, 0, kNone}, {0, -w, 0, -w}, 0},
        {"first page", 0, 3, {kNone, 0, 1}, {0, -w, 0, 10 * w}, 1},
        {"both", -3, 3, {-1, 0, 1}, {0, 10 * w, 0, 10 * w}, 2},
        {"last page", -3, 0, {-1, 0, kNone}, {0, 10 * w, 0, -w}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        show(c.first, c.last, 0);
        EXPECT_EQ(slots(), c.slots);
        EXPECT_EQ(queue->contentInset(), c.insets);
        EXPECT_EQ(queue->location(), c.location);
        EXPECT_EQ(queue->contentOffset(), (Point{w, 0}));
        // The focus first, from the fresh start; then before, then after, in one pass.
        EXPECT_EQ(trace, (std::vector<std::string>{"become 0", "changed none>0", "before 0", "after 0"}));
        // Slots at their frames, padding 15 on each side.
        EXPECT_EQ(queue->centerView()->frame(), Rect(315, 0, 270, 200));
        if (queue->leftView()) {
            EXPECT_EQ(queue->leftView()->frame(), Rect(15, 0, 270, 200));
        }
        if (queue->rightView()) {
            EXPECT_EQ(queue->rightView()->frame(), Rect(615, 0, 270, 200));
        }
        EXPECT_TRUE(queue->centerView()->focused());
        EXPECT_EQ(queue->focusView(), queue->centerView());
        std::vector<int> filled;
        for (const PageRef& p : queue->allViews()) filled.push_back(indexOf(p));
        std::vector<int> expected;
        for (int i : c.slots)
            if (i != kNone) expected.push_back(i);
        EXPECT_EQ(filled, expected);
        EXPECT_EQ(subviewPages().size(), expected.size());
        queue->setDelegate(nullptr);
        queue->removeFromSuperview();
    }
}

TEST_F(EkQueue, WithoutNeighboursTheViewCannotBeDraggedSideways) {
    show(0, 0, 0);
    drag({250, 200}, {50, 200});
    driver.advance(1s);
    pump();
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(queue->location(), 0);
    EXPECT_EQ(slots(), (std::vector<int>{kNone, 0, kNone}));
}

TEST_F(EkQueue, TwoPagesReleasedPastHalfShiftOnceSettled) {
    show(0, 1, 0);  // A = 0, B = 1
    ASSERT_EQ(queue->location(), 1);
    takeTrace();
    // 170 points left, less the slop: 460, past half a page; the focus follows mid-drag.
    drag({250, 200}, {80, 200});
    EXPECT_EQ(queue->contentOffset(), (Point{460, 0}));
    EXPECT_EQ(trace, (std::vector<std::string>{"resign 0", "become 1", "changed 0>1"}));
    EXPECT_EQ(queue->location(), 1);  // no shift yet
    driver.advance(1s);
    pump();
    // Settled on x = 2w: B is the middle page, A the left, nothing after B.
    EXPECT_EQ(pages->endDecelerating, 1);
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, kNone}));
    EXPECT_EQ(queue->location(), 3);
    EXPECT_EQ(queue->contentInset(), (EdgeInsets{0, 3000, 0, -300}));
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"resign 0", "become 1", "changed 0>1", "after 1"}));
    EXPECT_EQ(queue->centerView()->frame(), Rect(315, 0, 270, 200));
    EXPECT_EQ(queue->leftView()->frame(), Rect(15, 0, 270, 200));

    // Further left there is nothing: the drag springs back to B.
    drag({250, 200}, {100, 200});
    driver.advance(1s);
    pump();
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, kNone}));
    EXPECT_TRUE(trace.empty());

    // Back right past half a page: A again, B on its right, nothing before A.
    drag({50, 200}, {220, 200});
    driver.advance(1s);
    pump();
    EXPECT_EQ(slots(), (std::vector<int>{kNone, 0, 1}));
    EXPECT_EQ(queue->location(), 1);
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"resign 1", "become 0", "changed 1>0", "before 0"}));
    EXPECT_EQ(pages->endDecelerating, 3);
}

TEST_F(EkQueue, ShiftsIncludeTheEdgesAndTheFocusKeepsTheMiddleAtHalfPages) {
    show(-100, 100, 0);
    takeTrace();
    struct Case {
        const char* name;
        double x;
        std::vector<int> slots;  // after the pass
        double offset;           // after the pass
    };
    const Case cases[] = {
        {"just short of 2w", 599.5, {-1, 0, 1}, 599.5},
        {"exactly 2w", 600, {0, 1, 2}, 300},
        {"just above 0", 0.5, {0, 1, 2}, 0.5},
        {"exactly 0", 0, {-1, 0, 1}, 300},
        // Each shift asks for another pass; they go on a page a pass until back in range.
        {"far past 2w at once", 1200, {2, 3, 4}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue->setContentOffset({c.x, 0});
        queue->layoutIfNeeded();
        EXPECT_EQ(slots(), c.slots);
        EXPECT_EQ(queue->contentOffset(), (Point{c.offset, 0}));
        queue->setContentOffset({300, 0});
        queue->layoutIfNeeded();
    }
    // Only the page views of the slots are in the view.
    EXPECT_EQ(subviewPages().size(), 3u);

    struct Focus {
        double x;
        int page;
    };
    const std::vector<int> s = slots();
    const Focus focus[] = {{149.99, s[0]}, {150, s[1]}, {300, s[1]}, {450, s[1]}, {450.01, s[2]}};
    for (const Focus& f : focus) {
        queue->setContentOffset({f.x, 0});
        EXPECT_EQ(indexOf(queue->calculateFocusView()), f.page) << f.x;
    }
}

TEST_F(EkQueue, EndlessPagingHoldsThreePagesAndReusesTheRest) {
    show(-1000, 1000, 0, 0);
    takeTrace();
    // Five pages on, each by a drag released past half a page.
    for (int i = 1; i <= 5; ++i) {
        drag({250, 200}, {60, 200});
        driver.advance(1s);
        pump();
        SCOPED_TRACE(i);
        EXPECT_EQ(slots(), (std::vector<int>{i - 1, i, i + 1}));
        EXPECT_EQ(queue->location(), 2);
        EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
        std::vector<int> shown = subviewPages();
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<int>{i - 1, i, i + 1}));
        // Only the middle page is focused.
        for (const PageRef& p : queue->allViews()) EXPECT_EQ(p->focused(), p == queue->centerView());
        EXPECT_EQ(queue->centerView()->frame(), Rect(300, 0, 300, 200));
    }
    EXPECT_EQ(pages->endDecelerating, 5);
    // Each step asked for one page after; pages that left were handed out again.
    const std::vector<std::string> t = takeTrace();
    int afters = 0, befores = 0, prepares = 0;
    for (const std::string& line : t) {
        afters += line.rfind("after ", 0) == 0;
        befores += line.rfind("before ", 0) == 0;
        prepares += line.rfind("prepare ", 0) == 0;
    }
    EXPECT_EQ(afters, 5);
    EXPECT_EQ(befores, 0);
    // Every shift pools the page that left and hands it out as the new neighbour.
    EXPECT_EQ(prepares, 5);
    EXPECT_EQ(pages->made, 3);

    // The page calls: one page on from rest, animated, with one end call.
    queue->scrollToNextPageAnimated(true);
    EXPECT_EQ(queue->targetContentOffset(), (Point{600, 0}));
    driver.advance(1s);
    pump();
    EXPECT_EQ(pages->endAnimation, 1);
    EXPECT_EQ(slots(), (std::vector<int>{5, 6, 7}));
    queue->scrollToPreviousPageAnimated(false);
    pump();
    EXPECT_EQ(slots(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(queue->targetContentOffset(), (Point{0, 0}));
    // Off a page boundary (as in a drag) they do nothing.
    queue->setContentOffset({310, 0});
    EXPECT_FALSE(queue->contentOffsetIsValid());
    queue->scrollToNextPageAnimated(false);
    queue->scrollToPreviousPageAnimated(true);
    EXPECT_EQ(queue->contentOffset(), (Point{310, 0}));
    EXPECT_EQ(queue->targetContentOffset(), (Point{0, 0}));
    // The last target can be put back without animation.
    queue->locateTargetContentOffset();
    EXPECT_EQ(queue->contentOffset(), (Point{0, 0}));
    pump();
    EXPECT_EQ(slots(), (std::vector<int>{3, 4, 5}));
    struct Valid {
        double x;
        bool valid;
    };
    for (const Valid v : {Valid{0, true}, Valid{300, true}, Valid{600, true}, Valid{299.9, false}, Valid{900, false}}) {
        queue->setContentOffset({v.x, 0});
        EXPECT_EQ(queue->contentOffsetIsValid(), v.valid) << v.x;
        queue->setContentOffset({300, 0});
        pump();
    }
}

TEST_F(EkQueue, ADragLongerThanAPageShiftsOnceAndFollowsTheFinger) {
    show(-1000, 1000, 0, 0);
    takeTrace();
    ui::TouchInjector touch;
    // 315 points left less the slop: x = 605 >= 2w, so the slots shift under the finger.
    drag({295, 200}, {-20, 200}, 9, 50ms, touch, /*hold=*/true);
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue->contentOffset(), (Point{305, 0}));
    // The finger goes on from where the content now is: 35 points back right.
    touch.move(0, {15, 200});
    pump();
    EXPECT_EQ(queue->contentOffset(), (Point{270, 0}));
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, 2}));
    driver.advance(300ms);
    touch.up(0);
    pump();
    driver.advance(1s);
    pump();
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, 2}));
    int afters = 0;
    for (const std::string& line : trace) afters += line.rfind("after ", 0) == 0;
    EXPECT_EQ(afters, 1);
}

TEST_F(EkQueue, PagesWithoutIdentifierOrMarkedNonreusableAreNotPooled) {
    show(-10, 10, 0);
    // A never pooled identifier gives nothing.
    EXPECT_EQ(queue->reusableViewWithIdentifer("Other"), nullptr);
    EXPECT_EQ(queue->reusableViewWithIdentifer("Page"), nullptr);

    auto keep = std::make_shared<Page>(&trace);
    keep->setReuseIdentifier("Page");
    keep->setNonreusable(true);
    auto anonymous = std::make_shared<Page>(&trace);
    auto pooled = std::make_shared<Page>(&trace);
    pooled->setReuseIdentifier("Page");
    queue->recycleView(keep);
    queue->recycleView(anonymous);
    queue->recycleView(pooled);
    queue->recycleView(pooled);  // a pool holds a page once
    queue->recycleView(nullptr);
    takeTrace();
    EXPECT_EQ(queue->reusableViewWithIdentifer("Page"), pooled);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"prepare 0"}));  // only on the way out
    EXPECT_EQ(queue->reusableViewWithIdentifer("Page"), nullptr);

    // A fresh start pools the three pages it had and fetches new neighbours.
    auto start = std::make_shared<Page>(&trace);
    start->index = 5;
    start->setReuseIdentifier("Page");
    queue->displayView(start);
    EXPECT_EQ(queue->location(), -1);
    EXPECT_EQ(slots(), (std::vector<int>{kNone, 5, kNone}));
    EXPECT_EQ(subviewPages(), (std::vector<int>{5}));
    EXPECT_EQ(queue->contentOffset(), (Point{300, 0}));
    pump();
    EXPECT_EQ(slots(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(queue->location(), 2);
    // The old focus resigned; both neighbours came from the pool, last in first out.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"resign 0", "become 5", "changed 0>5", "before 5", "prepare 0",
                                                     "after 5", "prepare 1"}));
}

TEST_F(EkQueue, TheDumpAndThePagesDrawnInTheirSlots) {
    show(0, 5, 1);
    queue->setName("emojiPages");
    const std::string dump = ui::dumpViewTree(*queue);
    EXPECT_EQ(dump,
              "EKQueuingScrollView \"emojiPages\" frame=(0 100; 300 200) bounds=(300 0; 300 200) "
              "content=(900 200) inset=(0 3000 0 3000) paging location=2 padding=15\n"
              "  Page frame=(315 0; 270 200) bg=(0 1 0 1) reuse=\"Page\" focused\n"
              "  Page frame=(15 0; 270 200) bg=(1 0 0 1) safe=(0 270 0 0) reuse=\"Page\"\n"
              "  Page frame=(615 0; 270 200) bg=(0 0 1 1) safe=(0 0 0 210) reuse=\"Page\"\n");

    // The middle page fills the view between two 15-point gaps; its neighbours are outside.
    window->setBackgroundColor(ui::Color{1, 1, 1, 1});
    TempDir dir;
    const auto png = throughPng(ui::renderView(*window, 2), 2, dir / "queue.png");
    ASSERT_TRUE(png);
    auto at = [&](double x, double y) { return png->at(x, y); };
    EXPECT_EQ(at(150, 200), 0x00FF00FFu);  // page 1
    EXPECT_EQ(at(16, 200), 0x00FF00FFu);
    EXPECT_EQ(at(284, 299), 0x00FF00FFu);
    EXPECT_EQ(at(7, 200), 0xFFFFFFFFu);    // the gaps
    EXPECT_EQ(at(292, 200), 0xFFFFFFFFu);
    EXPECT_EQ(at(150, 99), 0xFFFFFFFFu);   // above the view
    EXPECT_EQ(at(340, 200), 0xFFFFFFFFu);  // the right page is clipped away

    // Half a page dragged: the right page shows in the right half.
    ui::TouchInjector touch;
    drag({250, 200}, {100, 200}, 5, 50ms, touch, /*hold=*/true);
    EXPECT_EQ(queue->contentOffset(), (Point{440, 0}));
    const ui::Picture mid = ui::renderView(*window, 2);
    EXPECT_EQ(mid.at(2 * 100, 2 * 200), 0x00FF00FFu);  // page 1 spans 315..585, view at 440
    EXPECT_EQ(mid.at(2 * 150, 2 * 200), 0xFFFFFFFFu);  // gap 585..615 at 145..175
    EXPECT_EQ(mid.at(2 * 250, 2 * 200), 0x0000FFFFu);  // page 2
    touch.up(0);
    pump();
}

}  // namespace
}  // namespace velto::test
