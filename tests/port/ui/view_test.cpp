#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::Point;
using ui::Rect;
using ui::View;

std::shared_ptr<View> makeView(Rect frame, int tag) {
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

class UiView : public UiTest {};

TEST_F(UiView, TreeEditsKeepOrderAndRefuseCycles) {
    auto root = makeView({0, 0, 100, 100}, 1);
    auto a = makeView({}, 2), b = makeView({}, 3), c = makeView({}, 4);
    ASSERT_TRUE(root->addSubview(a));
    ASSERT_TRUE(root->addSubview(b));
    ASSERT_TRUE(root->insertSubview(c, 99));  // clamped to the end
    auto tags = [&] {
        std::string s;
        for (auto& v : root->subviews()) s += std::to_string(v->tag());
        return s;
    };
    EXPECT_EQ(tags(), "234");
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(tags(), "342");
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(tags(), "432");
    ASSERT_TRUE(root->insertSubviewBelow(a, b.get()));
    EXPECT_EQ(tags(), "423");
    ASSERT_TRUE(root->insertSubviewAbove(c, b.get()));
    EXPECT_EQ(tags(), "234");

    // Moving a view to another parent takes it out of the old one.
    ASSERT_TRUE(a->addSubview(b));
    EXPECT_EQ(tags(), "24");
    EXPECT_EQ(b->superview(), a.get());
    EXPECT_TRUE(b->isDescendantOf(root.get()));
    EXPECT_EQ(root->viewWithTag(3), b.get());

    // No cycles, no self, no null, no windows inside views.
    EXPECT_FALSE(b->addSubview(root));
    EXPECT_FALSE(b->addSubview(a));
    EXPECT_FALSE(b->addSubview(b));
    EXPECT_FALSE(b->addSubview(nullptr));
    EXPECT_FALSE(root->addSubview(std::make_shared<ui::Window>()));

    // The superview's reference was the only one: removal destroys the view.
    std::weak_ptr<View> weak = c;
    c.reset();
    root->subviews().back()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(tags(), "2");
}

TEST_F(UiView, FrameBoundsCenterAndTransform) {
    auto v = makeView({10, 20, 100, 50}, 1);
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setBounds({5, 5, 200, 50});  // scrolls and widens about the centre
    EXPECT_EQ(v->frame(), Rect(-40, 20, 200, 50));
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), Rect(0, 75, 200, 50));
    v->setTransform(ui::AffineTransform::scale(0.5, 2));
    EXPECT_EQ(v->frame(), Rect(50, 50, 100, 100));
    EXPECT_EQ(v->bounds(), Rect(5, 5, 200, 50));  // bounds are not transformed
    // With a transform, a frame places the view and keeps its size.
    v->setFrame({0, 0, 100, 100});
    EXPECT_EQ(v->frame(), Rect(0, 0, 100, 100));
    EXPECT_EQ(v->bounds().size, (ui::Size{200, 50}));
}

TEST_F(UiView, ConvertsPointsThroughOffsetsScrollsTransformsAndWindows) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
    auto outer = makeView({10, 20, 300, 300}, 1);
    auto inner = makeView({30, 40, 100, 100}, 2);
    window->addSubview(outer);
    outer->addSubview(inner);
    EXPECT_EQ(inner->convertPoint({0, 0}, nullptr), (Point{40, 60}));
    EXPECT_EQ(inner->convertPoint({5, 5}, outer.get()), (Point{35, 45}));
    EXPECT_EQ(outer->convertPoint({35, 45}, inner.get()), (Point{5, 5}));
    EXPECT_EQ(inner->convertPointFrom({40, 60}, nullptr), (Point{0, 0}));

    // A scrolled superview (bounds origin) shifts what its subviews show.
    outer->setBounds({0, 10, 300, 300});
    EXPECT_EQ(inner->convertPoint({0, 0}, nullptr), (Point{40, 50}));

    // A rotated view: its local x axis points down in the window.
    inner->setTransform(ui::AffineTransform::rotation(std::numbers::pi / 2));
    Point p = inner->convertPoint({100, 50}, nullptr);  // right edge, middle
    Point c = inner->convertPoint({50, 50}, nullptr);   // centre
    EXPECT_NEAR(p.x - c.x, 0, 1e-9);
    EXPECT_NEAR(p.y - c.y, 50, 1e-9);
    Point round = inner->convertPointFrom(p, nullptr);
    EXPECT_NEAR(round.x, 100, 1e-9);
    EXPECT_NEAR(round.y, 50, 1e-9);
    Rect r = inner->convertRect(inner->bounds(), nullptr);
    EXPECT_NEAR(r.width(), 100, 1e-9);

    // Two windows meet on the screen.
    auto other = std::make_shared<ui::Window>(Rect(100, 200, 100, 100));
    auto leaf = makeView({10, 10, 10, 10}, 3);
    other->addSubview(leaf);
    EXPECT_EQ(leaf->convertPoint({0, 0}, outer.get()), (Point{100, 200}));  // 110,210 - 10,20 + scroll 10
    EXPECT_EQ(outer->convertPoint({100, 200}, leaf.get()), (Point{0, 0}));
}

// A window with overlapping, hidden, disabled, faint, transformed and overflowing views.
struct HitTree {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
    HitTree() {
        window->makeKeyAndVisible();
        auto back = makeView({0, 0, 200, 200}, 1);
        back->addSubview(makeView({50, 50, 50, 50}, 2));
        window->addSubview(back);
        window->addSubview(makeView({100, 100, 200, 200}, 3));  // above back
        auto hidden = makeView({300, 0, 75, 75}, 4);
        hidden->setHidden(true);
        window->addSubview(hidden);
        auto disabled = makeView({300, 100, 75, 75}, 5);
        disabled->setUserInteractionEnabled(false);
        disabled->addSubview(makeView({0, 0, 75, 75}, 6));
        window->addSubview(disabled);
        auto faint = makeView({300, 200, 75, 75}, 7);
        faint->setAlpha(0.005);
        window->addSubview(faint);
        auto scaled = makeView({0, 400, 100, 100}, 8);
        scaled->setTransform(ui::AffineTransform::scale(2, 2));  // covers (-50 350; 200 200)
        window->addSubview(scaled);
        auto clipped = makeView({200, 400, 50, 50}, 9);
        clipped->addSubview(makeView({60, 0, 50, 50}, 10));  // outside its parent
        window->addSubview(clipped);
    }
};

TEST_F(UiView, HitTestingTable) {
    HitTree t;
    struct Case {
        Point p;
        int tag;  // -1: the window itself, -2: nothing
    } cases[] = {
        {{10, 10}, 1},     {{60, 60}, 2},    {{150, 150}, 3},  // front wins where they overlap
        {{99.9, 99.9}, 2}, {{100, 100}, 3},                     // edges are half-open
        {{320, 20}, -1},                                        // hidden: the window below
        {{320, 120}, -1},                                       // disabled parent hides its child
        {{320, 220}, -1},                                       // nearly transparent
        {{140, 540}, 8},   {{-10, 360}, -2},                    // transformed; outside the window
        {{270, 410}, -1},                                       // outside its parent: not hit
        {{225, 425}, 9},
    };
    for (const Case& c : cases) {
        View* hit = t.window->hitTest(c.p, nullptr);
        int got = !hit ? -2 : hit == t.window.get() ? -1 : hit->tag();
        EXPECT_EQ(got, c.tag) << "at " << ui::toString(c.p);
    }
    t.window->setHidden(true);
    EXPECT_EQ(t.window->hitTest({10, 10}, nullptr), nullptr);
}

class LayoutProbe : public View {
public:
    using View::View;
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

TEST_F(UiView, LayoutRunsOnTheMainLoopOnlyWhereMarked) {
    app->setStatusBarHidden(true);  // no safe-area changes while views move
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto parent = std::make_shared<LayoutProbe>(Rect(0, 0, 200, 200));
    auto child = std::make_shared<LayoutProbe>(Rect(0, 0, 50, 50));
    window->addSubview(parent);
    parent->addSubview(child);
    EXPECT_EQ(parent->layouts, 0);  // not at once: the loop's next pass
    pump();
    EXPECT_EQ(parent->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    pump();
    EXPECT_EQ(parent->layouts, 1);  // nothing marked, nothing laid out

    child->setCenter({100, 100});  // moving does not relayout
    pump();
    EXPECT_EQ(child->layouts, 1);
    EXPECT_EQ(parent->layouts, 1);
    child->setFrame({0, 0, 60, 50});  // resizing lays out the view and its superview
    pump();
    EXPECT_EQ(child->layouts, 2);
    EXPECT_EQ(parent->layouts, 2);

    child->setNeedsLayout();
    child->layoutIfNeeded();  // at once
    EXPECT_EQ(child->layouts, 3);
    pump();
    EXPECT_EQ(child->layouts, 3);
}

class RelayoutForever : public View {
public:
    using View::View;
    void layoutSubviews() override {
        ++layouts;
        setNeedsLayout();
    }
    int layouts = 0;
};

TEST_F(UiView, LayoutThatKeepsMarkingItselfIsCutOff) {
    auto window = std::make_shared<ui::Window>();
    auto v = std::make_shared<RelayoutForever>(Rect(0, 0, 10, 10));
    window->addSubview(v);
    window->layoutIfNeeded();
    EXPECT_GT(v->layouts, 1);
    EXPECT_LE(v->layouts, 16);
}

// Records its controller's callbacks into a shared trace.
class TraceController : public ui::ViewController {
public:
    TraceController(std::string name, std::vector<std::string>* trace)
        : name_(std::move(name)), trace_(trace) {}
    void loadView() override {
        trace_->push_back(name_ + ".loadView");
        setView(std::make_shared<View>(Rect(0, 0, 10, 10)));
    }
    void viewDidLoad() override { trace_->push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { trace_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { trace_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { trace_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { trace_->push_back(name_ + ".didDisappear"); }
    void willMoveToParentViewController(ViewController* p) override {
        trace_->push_back(name_ + (p ? ".willMoveToParent" : ".willLeaveParent"));
    }
    void didMoveToParentViewController(ViewController* p) override {
        trace_->push_back(name_ + (p ? ".didMoveToParent" : ".didLeaveParent"));
    }

private:
    std::string name_;
    std::vector<std::string>* trace_;
};

TEST_F(UiView, ControllerViewsLoadLazilyAndAppearWithTheirWindow) {
    std::vector<std::string> trace;
    auto root = std::make_shared<TraceController>("root", &trace);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    EXPECT_TRUE(trace.empty());  // a hidden window installs nothing
    EXPECT_FALSE(root->isViewLoaded());
    window->makeKeyAndVisible();
    EXPECT_EQ(trace, (std::vector<std::string>{"root.loadView", "root.viewDidLoad",
                                               "root.willAppear", "root.didAppear"}));
    EXPECT_EQ(root->view()->frame(), window->bounds());  // fills the window
    EXPECT_EQ(root->view()->superview(), window.get());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(app->keyWindow(), window.get());

    // A child's view added into a shown parent appears with it.
    trace.clear();
    auto child = std::make_shared<TraceController>("child", &trace);
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    EXPECT_EQ(trace, (std::vector<std::string>{"child.willMoveToParent", "child.didMoveToParent",
                                               "child.loadView", "child.viewDidLoad",
                                               "child.willAppear", "child.didAppear"}));
    EXPECT_EQ(child->parentViewController(), root.get());

    // Replacing the root takes the old one (and its child) off the screen.
    trace.clear();
    auto next = std::make_shared<TraceController>("next", &trace);
    window->setRootViewController(next);
    EXPECT_EQ(trace, (std::vector<std::string>{"root.willDisappear", "child.willDisappear",
                                               "root.didDisappear", "child.didDisappear",
                                               "next.loadView", "next.viewDidLoad",
                                               "next.willAppear", "next.didAppear"}));

    // The responder chain: view -> controller -> superview ... -> window -> application.
    EXPECT_EQ(next->view()->nextResponder(), next.get());
    EXPECT_EQ(next->nextResponder(), window.get());
    EXPECT_EQ(window->nextResponder(), &ui::Application::shared());

    trace.clear();
    child->removeFromParentViewController();
    EXPECT_EQ(trace, (std::vector<std::string>{"child.willLeaveParent", "child.didLeaveParent"}));
    EXPECT_TRUE(root->childViewControllers().empty());
}

TEST_F(UiView, PresentAndDismissModalControllers) {
    std::vector<std::string> trace;
    auto root = std::make_shared<TraceController>("root", &trace);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    trace.clear();

    auto alert = std::make_shared<TraceController>("alert", &trace);
    bool done = false;
    root->presentViewController(alert, false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(root->presentedViewController(), alert.get());
    EXPECT_EQ(alert->presentingViewController(), root.get());
    EXPECT_EQ(window->subviews().back().get(), alert->view().get());  // on top
    EXPECT_EQ(alert->view()->frame(), window->bounds());
    EXPECT_EQ(alert->nextResponder(), root.get());

    // Presenting from the root again stacks on the topmost.
    auto sheet = std::make_shared<TraceController>("sheet", &trace);
    root->presentViewController(sheet, false);
    EXPECT_EQ(alert->presentedViewController(), sheet.get());
    // A presented controller cannot be presented twice.
    root->presentViewController(sheet, false);
    EXPECT_EQ(sheet->presentingViewController(), alert.get());

    // Dismissing from the root takes both away, topmost first.
    trace.clear();
    done = false;
    std::weak_ptr<ui::ViewController> weakSheet = sheet;
    sheet.reset();
    root->dismissViewController(false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(trace, (std::vector<std::string>{"sheet.willDisappear", "sheet.didDisappear",
                                               "alert.willDisappear", "alert.didDisappear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_EQ(window->subviews().size(), 1u);

    // A presented controller dismisses itself from its presenter.
    root->presentViewController(alert, false);
    alert->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(alert->view()->superview(), nullptr);

    // Without a window there is nothing to present over.
    auto loose = std::make_shared<TraceController>("loose", &trace);
    done = false;
    loose->presentViewController(std::make_shared<TraceController>("x", &trace), false,
                                 [&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_EQ(loose->presentedViewController(), nullptr);
}

TEST_F(UiView, DumpShowsTheTreeWithItsNonDefaultFlags) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 100, 200));
    window->setName("main");
    window->makeKeyAndVisible();
    auto a = makeView({0, 10, 100, 50}, 7);
    a->setHidden(true);
    a->setAlpha(0.5);
    a->setBackgroundColor(ui::Color{1, 0, 0, 1});
    auto b = makeView({5, 5, 10, 10}, 0);
    b->setUserInteractionEnabled(false);
    b->setMultipleTouchEnabled(true);
    a->addSubview(b);
    window->addSubview(a);
    // The status bar (20 points) is the window's unsafe top edge.
    EXPECT_EQ(ui::dumpViewTree(*window),
              "Window \"main\" frame=(0 0; 100 200) safe=(20 0 0 0) key\n"
              "  View tag=7 frame=(0 10; 100 50) hidden alpha=0.5 bg=(1 0 0 1) safe=(10 0 0 0)\n"
              "    View frame=(5 5; 10 10) noInteraction multiTouch safe=(5 0 0 0)\n");
    EXPECT_EQ(app->dumpWindows(), ui::dumpViewTree(*window));
}

}  // namespace
}  // namespace velto::test
