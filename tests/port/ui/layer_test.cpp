// Layers painted with Cairo: the loading ring (a replicator of one dot with a late-running scale
// animation per copy) at known times of the virtual clock, a gradient with rounded corners read
// back by ImageMagick, shadows outside the bounds, masks, the progress line's stroke end, basic
// animations' presentation against their model, and the layers in the view dump.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "port/dispatch/timer.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/layer.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::BasicAnimation;
using ui::BezierPath;
using ui::Color;
using ui::Point;
using ui::Rect;

uint8_t alphaOf(uint32_t px) { return uint8_t(px & 0xFF); }

class UiLayers : public UiTest {};

// The loading indicator's ring: nine 13-point grey dots around a 100 x 100 view, each running
// the shrinking animation 0.7 / 9 s after the one before.
struct Ring {
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    std::weak_ptr<ui::Layer> dot;
    std::weak_ptr<ui::ReplicatorLayer> ring;

    Ring() {
        auto d = std::make_shared<ui::Layer>();
        d->setBackgroundColor(Color{0.5, 0.5, 0.5, 1});
        d->setBounds(Rect(0, 0, 13, 13));
        d->cornerRadius = 6.5;
        d->masksToBounds = true;
        d->setPosition({50, 10});
        d->setTransform(ui::AffineTransform::scale(0, 0));
        auto r = std::make_shared<ui::ReplicatorLayer>();
        r->setFrame(view->bounds());
        r->instanceCount = 9;
        r->instanceTransform = ui::AffineTransform::rotation(0.6981317007977318);
        r->instanceDelay = double(0.7f) / 9;
        r->addSublayer(d);
        view->layer().addSublayer(r);
        dot = d;
        ring = r;
    }
    void show() {
        BasicAnimation a;
        a.keyPath = "transform.scale";
        a.fromValue = 1;
        a.toValue = 0;
        a.duration = double(0.7f);
        a.repeatCount = std::numeric_limits<float>::max();
        a.timingFunction = ui::TimingFunction::easeInEaseOut;
        ASSERT_TRUE(dot.lock()->addAnimation(a));
    }
    // Centre of copy k, in points: the dot turned k × 40° about the view's centre.
    static Point centre(int k) {
        const double t = k * 0.6981317007977318;
        return {50 + 40 * std::sin(t), 50 - 40 * std::cos(t)};
    }
};

TEST_F(UiLayers, TheRingShrinksItsDotsOneAfterAnotherOnTheClock) {
    Ring ring;
    auto shownAt = [&](int k) {
        const Point c = Ring::centre(k);
        return alphaOf(ui::renderView(*ring.view, 2).at(int(c.x * 2), int(c.y * 2)));
    };
    // Built: every copy scaled to nothing.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shownAt(k), 0) << k;
    ring.show();
    // 0.35 s in: copies 0-4 have started (copy 4 at 0.311 s), 5-8 still wait at scale 0.
    driver.advance(350ms);
    const ui::Picture p = ui::renderView(*ring.view, 2);
    for (int k = 0; k < 9; ++k) {
        const Point c = Ring::centre(k);
        const uint32_t px = p.at(int(c.x * 2), int(c.y * 2));
        if (k <= 4)
            EXPECT_EQ(px, 0x808080FFu) << "copy " << k;
        else
            EXPECT_EQ(px, 0u) << "copy " << k;
    }
    // Copy 0 is half way through its pass: eased to half size, radius 3.25 points. A point 4.5
    // points above its centre is bare; copy 4, just started, still covers that far.
    EXPECT_EQ(alphaOf(p.at(int(Ring::centre(0).x * 2), int((Ring::centre(0).y - 4.5) * 2))), 0);
    const Point c4 = Ring::centre(4);
    EXPECT_GT(alphaOf(p.at(int(c4.x * 2), int((c4.y - 4.5) * 2))), 0);
    // Copy 0 at the end of its first pass (0.69 s) is nearly gone; it starts again at 0.7 s.
    driver.advance(340ms);
    EXPECT_EQ(shownAt(0), 0);
    driver.advance(20ms);
    EXPECT_GT(shownAt(0), 0);
    // Dismissed: the ring leaves the layer tree and, held by nothing else, is gone.
    ring.dot.lock()->removeAllAnimations();
    ring.ring.lock()->removeFromSuperlayer();
    EXPECT_TRUE(ring.ring.expired());
    EXPECT_TRUE(ring.dot.expired());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shownAt(k), 0) << k;
}

TEST_F(UiLayers, ReplicatorAlphaStepFadesTheCopies) {
    auto view = std::make_shared<ui::View>(Rect(0, 0, 30, 10));
    auto box = std::make_shared<ui::Layer>();
    box->setFrame(Rect(0, 0, 10, 10));
    box->setBackgroundColor(Color{0, 0, 1, 1});
    auto rep = std::make_shared<ui::ReplicatorLayer>();
    rep->setFrame(view->bounds());
    rep->instanceCount = 3;
    rep->instanceTransform = ui::AffineTransform::translation(10, 0);
    rep->instanceAlphaOffset = -0.5;
    rep->addSublayer(box);
    view->layer().addSublayer(rep);
    const ui::Picture p = ui::renderView(*view, 1);
    EXPECT_EQ(p.at(5, 5), 0x0000FFFFu);
    EXPECT_NEAR(alphaOf(p.at(15, 5)), 128, 1);
    EXPECT_EQ(p.at(25, 5), 0u);  // alpha 0: not drawn
}

// The picture as a PNG file, read back pixel by pixel by ImageMagick: R G B A bytes.
std::vector<uint8_t> throughImageMagick(const ui::Picture& pic, const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.width, pic.height);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t* p = pic.rgba.data() + (size_t(y) * size_t(pic.width) + size_t(x)) * 4;
            const uint32_t w = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &w, 4);
        }
    cairo_surface_mark_dirty(s);
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    int code = -1;
    const std::string out = runTool("convert " + shellQuote(path) + " -depth 8 rgba:- 2>/dev/null", &code);
    EXPECT_EQ(code, 0);
    return {out.begin(), out.end()};
}

TEST_F(UiLayers, GradientCardKeepsItsRoundedCornersInThePng) {
    // A card 100 x 60 with corner radius 12 that clips, filled by a red-to-blue gradient.
    auto card = std::make_shared<ui::View>(Rect(0, 0, 100, 60));
    card->layer().cornerRadius = 12;
    card->setClipsToBounds(true);
    auto g = std::make_shared<ui::GradientLayer>();
    g->setFrame(card->bounds());
    g->colors = {Color{1, 0, 0, 1}, Color{0, 0, 1, 1}};
    card->layer().addSublayer(g);
    TempDir dir;
    const std::vector<uint8_t> px = throughImageMagick(ui::renderView(*card, 2), dir / "card.png");
    ASSERT_EQ(px.size(), size_t(200 * 120 * 4));
    auto at = [&](int x, int y) { return px.data() + (size_t(y) * 200 + size_t(x)) * 4; };
    // The four corners are outside the rounding: clear.
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 119}, {199, 119}, {3, 3}, {196, 116}})
        EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
    // Along the middle column: red at the top, blue at the bottom, even in between.
    EXPECT_GT(at(100, 1)[0], 240);
    EXPECT_LT(at(100, 1)[2], 15);
    EXPECT_GT(at(100, 118)[2], 240);
    EXPECT_LT(at(100, 118)[0], 15);
    EXPECT_NEAR(at(100, 60)[0], 127, 4);
    EXPECT_NEAR(at(100, 60)[2], 127, 4);
    // Just inside the rounding at the top left, the gradient shows.
    EXPECT_EQ(at(12, 12)[3], 255);
}

TEST_F(UiLayers, GradientFollowsLocationsAndUnitPoints) {
    auto view = std::make_shared<ui::View>(Rect(0, 0, 100, 10));
    auto g = std::make_shared<ui::GradientLayer>();
    g->setFrame(view->bounds());
    g->colors = {Color{0, 1, 0, 1}, Color{0, 1, 0, 1}, Color{1, 1, 1, 1}};
    g->locations = {0, 0.5, 1};
    g->startPoint = {0, 0.5};
    g->endPoint = {1, 0.5};  // left to right
    view->layer().addSublayer(g);
    const ui::Picture p = ui::renderView(*view, 1);
    EXPECT_EQ(p.at(10, 5), 0x00FF00FFu);
    EXPECT_EQ(p.at(45, 5), 0x00FF00FFu);  // green up to the middle stop
    EXPECT_GT(p.at(95, 5) >> 24, 0xE0u);   // then towards white
}

// A white card inside a transparent container, its shadow black.
struct ShadowScene {
    std::shared_ptr<ui::View> container = std::make_shared<ui::View>(Rect(0, 0, 200, 200));
    std::shared_ptr<ui::View> card = std::make_shared<ui::View>(Rect(50, 50, 100, 100));
    ShadowScene() {
        card->setBackgroundColor(Color{1, 1, 1, 1});
        card->layer().cornerRadius = 10;
        card->layer().shadowColor = Color{0, 0, 0, 1};
        card->layer().shadowOpacity = 0.9;
        card->layer().shadowRadius = 3;
        card->layer().shadowOffset = {0, 10};
        container->addSubview(card);
    }
};

TEST_F(UiLayers, ShadowFallsOutsideTheBoundsByItsOffsetAndBlur) {
    ShadowScene s;
    const ui::Picture p = ui::renderView(*s.container, 1);
    EXPECT_EQ(p.at(100, 100), 0xFFFFFFFFu);       // the card itself
    EXPECT_GT(alphaOf(p.at(100, 155)), 200);       // under it, shifted 10 points down
    EXPECT_EQ(p.at(100, 155) >> 8, 0u);           // black
    EXPECT_EQ(alphaOf(p.at(100, 40)), 0);         // nothing above
    const uint8_t edge = alphaOf(p.at(100, 162)), far = alphaOf(p.at(100, 172));
    EXPECT_GT(edge, 0);                           // blurred past the offset edge (160)
    EXPECT_LT(edge, 200);
    EXPECT_EQ(far, 0);
    // A card that clips casts none.
    s.card->setClipsToBounds(true);
    EXPECT_EQ(alphaOf(ui::renderView(*s.container, 1).at(100, 155)), 0);
    // A shadow path replaces the card's outline: only a strip 20 points wide casts here.
    s.card->setClipsToBounds(false);
    s.card->layer().shadowPath = BezierPath::rect(Rect(40, 0, 20, 100));
    const ui::Picture q = ui::renderView(*s.container, 1);
    EXPECT_GT(alphaOf(q.at(100, 155)), 200);
    EXPECT_EQ(alphaOf(q.at(60, 155)), 0);
}

TEST_F(UiLayers, ShadowOverAGameFrameReachesPastTheCard) {
    // The compositor's pass paints the shadow too, not just the card's frame.
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto base = std::make_shared<ui::View>(window->bounds());
    window->addSubview(base);
    ShadowScene s;
    base->addSubview(s.card);
    const int w = int(window->bounds().width()), h = int(window->bounds().height());
    std::vector<uint8_t> frame(size_t(w) * size_t(h) * 4, 0xFF);  // opaque white
    ASSERT_TRUE(ui::drawViewsAbove(*base, 1, frame.data(), w, h));
    const uint8_t* below = frame.data() + (size_t(155) * size_t(w) + 100) * 4;
    EXPECT_LT(below[0], 80);  // darkened by the shadow
}

TEST_F(UiLayers, MaskRoundsOnlyTheCornersItNamesAndClipsSubviews) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    v->setBackgroundColor(Color{1, 0, 0, 1});
    auto child = std::make_shared<ui::View>(Rect(50, 0, 50, 50));
    child->setBackgroundColor(Color{0, 1, 0, 1});
    v->addSubview(child);
    auto mask = std::make_shared<ui::ShapeLayer>();
    mask->setFrame(v->bounds());
    using C = BezierPath::Corner;
    mask->path = BezierPath::roundedRect(v->bounds(), unsigned(C::topRight) | unsigned(C::bottomLeft), {20, 20});
    v->layer().mask = mask;
    const ui::Picture p = ui::renderView(*v, 1);
    EXPECT_EQ(p.at(1, 1), 0xFF0000FFu);    // top left: square
    EXPECT_EQ(p.at(98, 98), 0xFF0000FFu);  // bottom right: square
    EXPECT_EQ(p.at(98, 1), 0u);            // top right rounded: the green subview is cut too
    EXPECT_EQ(p.at(1, 98), 0u);            // bottom left rounded
    EXPECT_EQ(p.at(90, 25), 0x00FF00FFu);
    EXPECT_EQ(p.at(50, 50), 0xFF0000FFu);
}

TEST_F(UiLayers, ProgressLineStrokesUpToItsStrokeEnd) {
    // The web page's progress line: a 2-point orange line across the top, drawn up to strokeEnd.
    auto page = std::make_shared<ui::View>(Rect(0, 0, 375, 10));
    auto line = std::make_shared<ui::ShapeLayer>();
    line->setAnchorPoint({0, 0.5});
    line->setFrame(Rect(0, 0, 375, 4));
    BezierPath path;
    path.moveTo({0, 2});
    path.lineTo({375, 2});
    line->path = path;
    line->lineWidth = 2;
    line->strokeColor = Color{1, 0.4980392156862745, 0, 1};
    line->fillColor.reset();
    line->strokeEnd = 0.5;
    page->layer().addSublayer(line);
    ui::Picture p = ui::renderView(*page, 1);
    EXPECT_EQ(p.at(100, 2), 0xFF7F00FFu);
    EXPECT_EQ(p.at(180, 2), 0xFF7F00FFu);
    EXPECT_EQ(p.at(195, 2), 0u);
    EXPECT_EQ(p.at(100, 6), 0u);
    // Animated from 0 to 1 over a second (linear): a quarter in, a quarter drawn.
    BasicAnimation a;
    a.keyPath = "strokeEnd";
    a.fromValue = 0;
    a.toValue = 1;
    a.duration = 1;
    ASSERT_TRUE(line->addAnimation(a, "grow"));
    driver.advance(250ms);
    p = ui::renderView(*page, 1);
    EXPECT_EQ(p.at(80, 2), 0xFF7F00FFu);
    EXPECT_EQ(p.at(100, 2), 0u);
    // Done and removed: the model's half again.
    driver.advance(1s);
    EXPECT_EQ(line->animation("grow"), nullptr);
    EXPECT_EQ(ui::renderView(*page, 1).at(180, 2), 0xFF7F00FFu);
}

TEST_F(UiLayers, ProgressLineCreepsOnAPausedTimerResumedWhenLoadingStarts) {
    // As the web page drives it: a 0.03 s timer, paused at once, adds 0.01 to strokeEnd a tick
    // (0.001 past 0.8) and pauses itself at 0.97; the line on screen follows.
    auto page = std::make_shared<ui::View>(Rect(0, 0, 375, 10));
    auto line = std::make_shared<ui::ShapeLayer>();
    line->setFrame(Rect(0, 0, 375, 4));
    BezierPath path;
    path.moveTo({0, 2});
    path.lineTo({375, 2});
    line->path = path;
    line->lineWidth = 2;
    line->strokeColor = Color{1, 0.4980392156862745, 0, 1};
    line->fillColor.reset();
    line->strokeEnd = 0;
    page->layer().addSublayer(line);
    double plus = 0.01;
    std::weak_ptr<ui::ShapeLayer> weakLine = line;
    auto timer = port::Timer::scheduledTimer(0.03, true, [&, weakLine](port::Timer& t) {
        auto l = weakLine.lock();
        if (!l) return;
        if (l->strokeEnd >= 0.97) {
            t.setFireDate(port::Timer::distantFuture());
            return;
        }
        l->strokeEnd += plus;
        if (l->strokeEnd > 0.8) plus = 0.001;
    });
    timer->setFireDate(port::Timer::distantFuture());
    driver.advance(2s);
    EXPECT_EQ(line->strokeEnd, 0);
    timer->setFireDate(driver.now());  // loading starts
    driver.advance(2370ms);            // 80 ticks: the first now, then every 0.03 s
    EXPECT_NEAR(line->strokeEnd, 0.80, 1e-9);
    EXPECT_EQ(ui::renderView(*page, 1).at(295, 2), 0xFF7F00FFu);
    EXPECT_EQ(ui::renderView(*page, 1).at(305, 2), 0u);
    driver.advance(10s);
    EXPECT_NEAR(line->strokeEnd, 0.97, 1e-6);  // waiting there, the timer paused
    EXPECT_EQ(timer->fireDate(), port::Timer::distantFuture());
    timer->invalidate();
}

TEST_F(UiLayers, PartialStrokeRunsOnAcrossCornersAndSubpaths) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame(v->bounds());
    shape->path = BezierPath::rect(Rect(5, 5, 30, 30));  // 120 points round
    shape->fillColor.reset();
    shape->strokeColor = Color{0, 0, 1, 1};
    shape->lineWidth = 2;
    shape->strokeStart = 0.25;  // from the top right corner
    shape->strokeEnd = 0.75;    // to the bottom left one
    v->layer().addSublayer(shape);
    const ui::Picture p = ui::renderView(*v, 1);
    EXPECT_EQ(p.at(35, 20), 0x0000FFFFu);  // right side
    EXPECT_EQ(p.at(20, 35), 0x0000FFFFu);  // bottom
    EXPECT_EQ(p.at(20, 5), 0u);            // top: before the start
    EXPECT_EQ(p.at(5, 20), 0u);            // left: after the end
}

TEST_F(UiLayers, BasicAnimationPresentationAgainstTheModel) {
    struct Case {
        const char* name;
        double repeat;
        bool removed;
        ui::TimingFunction timing;
        double at;  // seconds after adding
        double shown;
        bool stillThere;
    };
    const Case cases[] = {
        {"start", 0, true, ui::TimingFunction::linear, 0, 10, true},
        {"middle", 0, true, ui::TimingFunction::linear, 1, 15, true},
        {"eased middle", 0, true, ui::TimingFunction::easeInEaseOut, 1, 15, true},
        {"eased quarter", 0, true, ui::TimingFunction::easeIn, 0.5, 10 + 10 * ui::applyTiming(ui::TimingFunction::easeIn, 0.25), true},
        {"end: removed, the model shows", 0, true, ui::TimingFunction::linear, 2, 0.5, false},
        {"end: kept, still the model", 0, false, ui::TimingFunction::linear, 2, 0.5, true},
        {"second pass of two", 2, true, ui::TimingFunction::linear, 3, 15, true},
        {"after two passes", 2, true, ui::TimingFunction::linear, 4, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Layer layer;
        layer.setOpacity(0.5);
        BasicAnimation a;
        a.keyPath = "cornerRadius";
        a.fromValue = 10;
        a.toValue = 20;
        a.duration = 2;
        a.repeatCount = c.repeat;
        a.removedOnCompletion = c.removed;
        a.timingFunction = c.timing;
        ASSERT_TRUE(layer.addAnimation(a, "k"));
        driver.advance(std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(c.at)));
        EXPECT_NEAR(layer.presentationValue("cornerRadius", 0.5), c.shown, 1e-6);
        EXPECT_EQ(layer.animation("k") != nullptr, c.stillThere);
        EXPECT_EQ(layer.cornerRadius, 0);  // the model never moves
    }
    ui::Layer layer;
    BasicAnimation bad;
    bad.keyPath = "bogus";
    EXPECT_FALSE(layer.addAnimation(bad));
    EXPECT_FALSE(layer.hasAnimations());
}

TEST_F(UiLayers, LayerTreeRefusesCyclesAndViewLayers) {
    auto a = std::make_shared<ui::Layer>();
    auto b = std::make_shared<ui::Layer>();
    auto view = std::make_shared<ui::View>();
    EXPECT_TRUE(a->addSublayer(b));
    EXPECT_FALSE(b->addSublayer(a));   // an ancestor
    EXPECT_FALSE(a->addSublayer(a));   // itself
    EXPECT_FALSE(a->addSublayer(nullptr));
    std::shared_ptr<ui::Layer> viewLayer(view, &view->layer());  // aliasing: not owned
    EXPECT_FALSE(a->addSublayer(viewLayer));
    // Moving re-parents; removal drops the reference.
    view->layer().addSublayer(b);
    EXPECT_EQ(b->superlayer(), &view->layer());
    EXPECT_TRUE(a->sublayers().empty());
    std::weak_ptr<ui::Layer> weak = b;
    b.reset();
    view->layer().sublayers().front()->removeFromSuperlayer();
    EXPECT_TRUE(weak.expired());
    // A view's layer answers with the view's geometry.
    view->setFrame(Rect(10, 20, 30, 40));
    EXPECT_EQ(view->layer().frame(), Rect(10, 20, 30, 40));
    view->layer().setOpacity(0.5);
    EXPECT_EQ(view->alpha(), 0.5);
}

TEST_F(UiLayers, DumpShowsTheLayerTree) {
    auto card = std::make_shared<ui::View>(Rect(0, 0, 100, 60));
    card->layer().cornerRadius = 5;
    card->layer().shadowOpacity = 0.9;
    card->layer().shadowColor = Color{0.902, 0.902, 0.902, 1};
    card->layer().shadowRadius = 3;
    card->layer().shadowOffset = {0, 2};
    auto g = std::make_shared<ui::GradientLayer>();
    g->setFrame(card->bounds());
    g->colors = {Color{1, 0, 0, 1}, Color{0, 0, 1, 1}};
    card->layer().addSublayer(g);
    auto mask = std::make_shared<ui::ShapeLayer>();
    mask->setFrame(card->bounds());
    mask->path = BezierPath::rect(card->bounds());
    card->layer().mask = mask;
    Ring ring;
    ring.show();
    EXPECT_EQ(ui::dumpViewTree(*card),
              "View frame=(0 0; 100 60) radius=5 shadow=(0.902 0.902 0.902 1)x0.9 offset=(0 2) blur=3\n"
              "  mask ShapeLayer frame=(0 0; 100 60) path=(0 0; 100 60) fill=(0 0 0 1)\n"
              "  GradientLayer frame=(0 0; 100 60) colors=(1 0 0 1),(0 0 1 1) start=(0.5 0) end=(0.5 1)\n");
    EXPECT_EQ(ui::dumpViewTree(*ring.view),
              "View frame=(0 0; 100 100)\n"
              "  ReplicatorLayer frame=(0 0; 100 100) instances=9 instanceTransformed instanceDelay=0.078\n"
              "    Layer frame=(50 10; 0 0) transformed bg=(0.5 0.5 0.5 1) radius=6.5 masks "
              "animations=transform.scale\n");
}

}  // namespace
}  // namespace velto::test
