/*
 * Animates view properties by noting what they show before a block of changes and reading the
 * model after it. While animate runs the block, viewWillChange records the old values; each noted
 * property then gets a from and a to in the registry, and all of one block share a Group for
 * timing and completion. Nothing steps these values: shownValue works them out from the clock when
 * asked, while the view itself already holds the end value. A group ends through its timer in
 * finish, or through interrupt once its last animation is replaced or removed. Registry and
 * recordings hold raw view pointers without a lock, so viewWillDestroy has to run before a view is
 * gone.
 */
#include "port/ui/core/animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <variant>
#include <vector>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

namespace {

using Value = std::variant<Point, Rect, AffineTransform, double, std::optional<Color>>;
// AnimatedProperty values index an array of this size, so a further property means raising it and
// adding a case to modelValue.
constexpr size_t kProperties = 5;

// A damped spring from 0 to 1 over a duration: the displacement from 1 is a damped oscillator
// started at -1 with the given velocity (the whole distance a second, scaled to the duration's
// units), its stiffness chosen so that the slowest part has decayed to a thousandth by the
// end; what is left then is taken out linearly, so that the spring is at rest exactly at 1.
struct Spring {
    double zeta = 1, omega = 0, v0 = 0;  // omega and v0 in units of the duration
    double residual = 0;                 // displacement left at the end

    Spring(double dampingRatio, double initialVelocity, double duration) {
        // A value unequal to itself is NaN, which clamp would let through; it becomes critical
        // damping here and no velocity below.
        zeta = dampingRatio == dampingRatio ? std::clamp(dampingRatio, 0.01, 1000.0) : 1.0;
        // From distance a second to distance a duration: 2 a second over half a second is 1.
        v0 = (initialVelocity == initialVelocity ? std::clamp(initialVelocity, -1e6, 1e6) : 0.0) * duration;
        const double settle = std::log(1000.0);
        // The slowest part decays as exp(-settle * t), a thousandth at t = 1: a ratio of 0.5 gives
        // omega of about 13.8, whose product with zeta is 6.9. In the critical case the factor t
        // slows the decay, hence the 1.3: with no initial velocity about 0.00126 is left.
        if (critical())
            omega = settle * 1.3;
        else if (zeta < 1)
            omega = settle / zeta;
        else
            omega = settle / (zeta - std::sqrt(zeta * zeta - 1));
        // Comes last, because displacement reads zeta, omega and v0.
        residual = displacement(1);
    }
    // A band and not an exact test: near 1 the other two formulas divide by a value close to zero
    // (wd, or r1 - r2).
    bool critical() const { return std::abs(zeta - 1) < 1e-3; }
    double displacement(double t) const {
        if (critical()) return std::exp(-omega * t) * (-1 + (v0 - omega) * t);
        if (zeta < 1) {
            const double wd = omega * std::sqrt(1 - zeta * zeta);
            return std::exp(-zeta * omega * t) * (-std::cos(wd * t) + (v0 - zeta * omega) / wd * std::sin(wd * t));
        }
        const double root = std::sqrt(zeta * zeta - 1);
        // r1 is the slow root and r2 the fast one. The two weights add up to -1, the displacement
        // at the start, and c1 is picked so that the slope there is v0.
        const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
        const double c1 = (v0 + r2) / (r1 - r2);
        return c1 * std::exp(r1 * t) + (-1 - c1) * std::exp(r2 * t);
    }
    // Progress at t in [0, 1] of the duration: 0 at 0, exactly 1 at 1, above 1 on an overshoot.
    double at(double t) const { return 1 + displacement(t) - residual * t; }
};

// One block's animations share their timing and completion.
struct Group {
    std::function<void(bool)> completion;
    Clock::TimePoint start;  // after the delay
    Clock::Duration duration{};
    TimingFunction curve = TimingFunction::easeInEaseOut;
    std::optional<Spring> spring;  // in place of the curve
    bool allowsInteraction = false;
    // Passed to the completion; one animation stopped early makes it false for the whole group.
    bool finished = true;
    bool done = false;
    // Animations of this group still in the registry. Whoever takes one out early must call
    // interrupt once for it.
    int live = 0;
    MainLoop::Id timer = 0;
};

// from is what the view showed before the block's first change, to is the model's value after the
// block.
struct PropertyAnimation {
    Value from, to;
    std::shared_ptr<Group> group;
};

struct ViewAnimations {
    std::optional<PropertyAnimation> properties[kProperties];
    bool empty() const {
        return std::none_of(std::begin(properties), std::end(properties), [](const auto& p) { return p.has_value(); });
    }
};

std::unordered_map<const View*, ViewAnimations>& registry() {
    // Allocated and never deleted, so views destroyed while the program exits can still look
    // themselves up.
    static auto* r = new std::unordered_map<const View*, ViewAnimations>;
    return *r;
}

// The blocks being run (nested blocks record into the innermost).
struct Recording {
    struct Noted {
        View* view;
        AnimatedProperty property;
        Value from;
    };
    std::vector<Noted> noted;
};
std::vector<Recording>& recordings() {
    static auto* r = new std::vector<Recording>;
    return *r;
}

double secondsOf(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

Value modelValue(const View& v, AnimatedProperty p) {
    switch (p) {
    case AnimatedProperty::center: return v.center();
    case AnimatedProperty::bounds: return v.bounds();
    case AnimatedProperty::transform: return v.transform();
    case AnimatedProperty::alpha: return v.alpha();
    case AnimatedProperty::backgroundColor: return v.backgroundColor();
    }
    return 0.0;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

struct Parts {
    double tx, ty, sx, sy, angle;
};
Parts decompose(const AffineTransform& m) {
    const double sx = std::hypot(m.a, m.b);
    const double angle = sx > 0 ? std::atan2(m.b, m.a) : 0;
    // The determinant over sx, so a mirrored matrix gives a negative sy. A quarter turn at scale 2
    // (a 0, b 2, c -2, d 0) gives sx 2, an angle of pi / 2 and sy 2.
    const double sy = sx > 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
    return {m.tx, m.ty, sx, sy, angle};
}

Value interpolate(const Value& from, const Value& to, double t) {
    if (const auto* a = std::get_if<Point>(&from)) {
        const Point& b = std::get<Point>(to);
        return Point{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
    }
    if (const auto* a = std::get_if<Rect>(&from)) {
        const Rect& b = std::get<Rect>(to);
        return Rect(lerp(a->minX(), b.minX(), t), lerp(a->minY(), b.minY(), t), lerp(a->width(), b.width(), t),
                    lerp(a->height(), b.height(), t));
    }
    if (const auto* a = std::get_if<AffineTransform>(&from)) {
        const AffineTransform& b = std::get<AffineTransform>(to);
        if (*a == b) return b;
        const Parts p = decompose(*a), q = decompose(b);
        // Both angles come from atan2, so one correction by a full turn is enough: from 170 to
        // -170 degrees the difference of -340 becomes +20.
        double da = q.angle - p.angle;  // the short way round
        if (da > M_PI) da -= 2 * M_PI;
        if (da < -M_PI) da += 2 * M_PI;
        const double angle = p.angle + da * t, sx = lerp(p.sx, q.sx, t), sy = lerp(p.sy, q.sy, t);
        const double c = std::cos(angle), s = std::sin(angle);
        return AffineTransform{sx * c, sx * s, -sy * s, sy * c, lerp(p.tx, q.tx, t), lerp(p.ty, q.ty, t)};
    }
    if (const auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
    // Colours blend premultiplied, so that a clear end fades without darkening.
    const auto& ca = std::get<std::optional<Color>>(from);
    const auto& cb = std::get<std::optional<Color>>(to);
    // No colour counts as clear.
    const Color x = ca.value_or(Color::clear()), y = cb.value_or(Color::clear());
    const double alpha = lerp(x.alpha, y.alpha, t);
    // Guards the division below, also when a spring's overshoot takes alpha under zero.
    if (!(alpha > 0)) return std::optional<Color>(Color::clear());
    // Halfway from clear black to opaque red, alpha is 0.5 and red is 0.5 / 0.5 = 1, so the colour
    // stays full red while it fades in.
    auto channel = [&](double u, double v) { return lerp(u * x.alpha, v * y.alpha, t) / alpha; };
    return std::optional<Color>(Color{channel(x.red, y.red), channel(x.green, y.green), channel(x.blue, y.blue), alpha});
}

// A spring's overshoot keeps opacity and colour channels within their range.
Value clampOvershoot(Value v) {
    // Alpha is the one property held as a double; positions, sizes and transforms keep their
    // overshoot.
    if (auto* a = std::get_if<double>(&v)) *a = std::clamp(*a, 0.0, 1.0);
    if (auto* c = std::get_if<std::optional<Color>>(&v); c && *c) {
        Color& k = **c;
        for (double* x : {&k.red, &k.green, &k.blue, &k.alpha}) *x = std::clamp(*x, 0.0, 1.0);
    }
    return v;
}

// Linear progress of the group now: below 0 while it waits for its delay.
double progress(const Group& g, Clock::TimePoint now) {
    const double total = secondsOf(g.duration);
    // A tiny duration can be cut to zero clock ticks, even though animate itself turns zero away.
    if (!(total > 0)) return 1;
    return secondsOf(now - g.start) / total;
}

// Shown value of a property: the model, or its animation's value now.
Value shownValue(const View& v, AnimatedProperty p) {
    auto& reg = registry();
    if (!reg.empty()) {
        auto it = reg.find(&v);
        if (it != reg.end()) {
            const auto& pa = it->second.properties[size_t(p)];
            if (pa && !pa->group->done) {
                const double t = progress(*pa->group, Clock::current().now());
                // From the end time on the model is shown, even if the timer has not yet run
                // finish.
                if (t < 1) {
                    const Group& g = *pa->group;
                    // During the delay progress is negative and is held at 0, so the view goes on
                    // showing from.
                    if (!g.spring) return interpolate(pa->from, pa->to, applyTiming(g.curve, std::max(0.0, t)));
                    return clampOvershoot(interpolate(pa->from, pa->to, g.spring->at(std::max(0.0, t))));
                }
            }
        }
    }
    return modelValue(v, p);
}

void complete(const std::shared_ptr<Group>& g) {
    if (g->done) return;
    // Marked done, with the completion moved out, before the call: the completion may start or
    // remove animations, and it must not run a second time.
    g->done = true;
    if (g->timer) MainLoop::main().cancel(g->timer);
    g->timer = 0;
    auto completion = std::move(g->completion);
    if (completion) completion(g->finished);
}

// The group ran to its end: its animations leave the registry and its completion runs.
void finish(const std::shared_ptr<Group>& g) {
    auto& reg = registry();
    for (auto it = reg.begin(); it != reg.end();) {
        for (auto& p : it->second.properties)
            if (p && p->group == g) p.reset();
        it = it->second.empty() ? reg.erase(it) : std::next(it);
    }
    // This timer is the one now firing, so complete has nothing to cancel. Completing after the
    // sweep lets the completion start new animations on the same views without losing them.
    g->timer = 0;
    complete(g);
}

// One animation of g stopped early: g cannot finish any more; with nothing left it completes on
// the next pass.
void interrupt(const std::shared_ptr<Group>& g) {
    g->finished = false;
    // With three animations and one replaced, two stay live: the timer is kept and finish later
    // completes the group, with false.
    if (--g->live > 0 || g->done) return;
    if (g->timer) MainLoop::main().cancel(g->timer);
    g->timer = 0;
    // Posted and not called, because callers are in the middle of changing the registry or
    // destroying a view.
    MainLoop::main().post([g] { complete(g); });
}

void postCompletion(std::function<void(bool)> completion) {
    if (!completion) return;
    // The caller gets control back before its completion runs, even when there was nothing to
    // animate.
    MainLoop::main().post([completion = std::move(completion)] { completion(true); });
}

TimingFunction curveOf(unsigned options) {
    // The curve is a two-bit field of the options; the mask keeps the other flags from upsetting
    // the match.
    switch (options & (3u << 16)) {
    case AnimationOption::curveEaseIn: return TimingFunction::easeIn;
    case AnimationOption::curveEaseOut: return TimingFunction::easeOut;
    case AnimationOption::curveLinear: return TimingFunction::linear;
    default: return TimingFunction::easeInEaseOut;
    }
}

}  // namespace

Rect ViewPresentation::frame() const {
    const double w = bounds.width(), h = bounds.height();
    // Centred on the origin, so that the transform acts about the view's centre; the bounds' own
    // origin plays no part. Bounds of 100 by 50 at scale 2 with centre (100, 100) give a frame
    // from (0, 50), 200 by 100.
    Rect local(-w / 2, -h / 2, w, h);
    Rect r = transform.isIdentity() ? local : transform.apply(local);
    return r.offsetBy(center.x, center.y);
}

ViewPresentation presentation(const View& v) {
    ViewPresentation p;
    p.center = std::get<Point>(shownValue(v, AnimatedProperty::center));
    p.bounds = std::get<Rect>(shownValue(v, AnimatedProperty::bounds));
    p.transform = std::get<AffineTransform>(shownValue(v, AnimatedProperty::transform));
    p.alpha = std::get<double>(shownValue(v, AnimatedProperty::alpha));
    p.backgroundColor = std::get<std::optional<Color>>(shownValue(v, AnimatedProperty::backgroundColor));
    const Layer& layer = v.layer();
    if (layer.hasAnimations()) {
        // Layer animations are applied on top: they take the values found above as their base.
        p.alpha = std::clamp(layer.presentationValue("opacity", p.alpha), 0.0, 1.0);
        p.transform = layer.animatedTransform(p.transform);
    }
    return p;
}

bool isAnimating(const View& v) {
    auto& reg = registry();
    auto it = reg.find(&v);
    if (it == reg.end()) return false;
    const Clock::TimePoint now = Clock::current().now();
    for (const auto& p : it->second.properties)
        if (p && !p->group->done && progress(*p->group, now) < 1) return true;
    return false;
}

namespace {
// A count and not a flag, so that scopes can nest: the effect lasts until the last one ends.
int touchesPastAnimations = 0;
}  // namespace

TouchesPastAnimations::TouchesPastAnimations() { ++touchesPastAnimations; }
TouchesPastAnimations::~TouchesPastAnimations() { --touchesPastAnimations; }

bool refusesTouchesWhileAnimating(const View& v) {
    auto& reg = registry();
    if (reg.empty() || touchesPastAnimations) return false;
    auto it = reg.find(&v);
    if (it == reg.end()) return false;
    const Clock::TimePoint now = Clock::current().now();
    for (const auto& p : it->second.properties)
        if (p && !p->group->done && !p->group->allowsInteraction && progress(*p->group, now) < 1) return true;
    return false;
}

void removeAnimations(View& v) {
    auto& reg = registry();
    auto it = reg.find(&v);
    if (it == reg.end()) return;
    // Taken out of the registry before the groups are told. A group that animated two properties
    // of this view is interrupted twice, which matches its live count. The view then shows its
    // model values at once.
    ViewAnimations gone = std::move(it->second);
    reg.erase(it);
    for (auto& p : gone.properties)
        if (p) interrupt(p->group);
}

// Has to be called before the setter stores the new value. Outside a block nothing is recorded.
void viewWillChange(View& v, AnimatedProperty p) {
    auto& recs = recordings();
    if (recs.empty()) return;
    auto& noted = recs.back().noted;
    // The first note stands: alpha going from 1 to 0.2 and then 0.8 in one block animates from 1
    // to 0.8.
    for (const auto& n : noted)
        if (n.view == &v && n.property == p) return;
    // Notes the shown value, not the model's: a fade from 0 to 1 caught at 0.5 continues from 0.5
    // without a jump.
    noted.push_back({&v, p, shownValue(v, p)});
}

void viewWillDestroy(View& v) {
    // Goes through the outer blocks' recordings too, since animate later reads the model through
    // these pointers.
    for (auto& rec : recordings())
        std::erase_if(rec.noted, [&](const Recording::Noted& n) { return n.view == &v; });
    removeAnimations(v);
}

namespace {

void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
             std::function<void(bool)> completion, std::optional<std::pair<double, double>> spring) {
    recordings().emplace_back();
    if (animations) animations();
    // back() is looked up again after the block, because nested blocks may have moved the vector's
    // storage.
    Recording rec = std::move(recordings().back());
    recordings().pop_back();
    if (duration != duration) duration = 0;
    if (delay != delay || delay < 0) delay = 0;
    auto& reg = registry();
    if (!(duration > 0) || rec.noted.empty()) {
        // Shown at once: whatever animated these properties before stops here.
        for (const auto& n : rec.noted) {
            auto it = reg.find(n.view);
            if (it == reg.end()) continue;
            auto& slot = it->second.properties[size_t(n.property)];
            if (!slot) continue;
            // The copy keeps the group alive past the reset, which may drop the last other
            // reference to it.
            auto g = slot->group;
            slot.reset();
            if (it->second.empty()) reg.erase(it);
            interrupt(g);
        }
        postCompletion(std::move(completion));
        return;
    }
    auto g = std::make_shared<Group>();
    g->completion = std::move(completion);
    const auto toDuration = [](double s) {
        // The cap keeps the cast in range: 1e9 seconds is 1e18 even in nanoseconds, which fits a
        // 64-bit count.
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::min(s, 1e9)));
    };
    g->start = Clock::current().now() + toDuration(delay);
    g->duration = toDuration(duration);
    g->curve = curveOf(options);
    if (spring) g->spring.emplace(spring->first, spring->second, duration);
    g->allowsInteraction = (options & AnimationOption::allowUserInteraction) != 0;
    for (auto& n : rec.noted) {
        auto& slot = reg[n.view].properties[size_t(n.property)];
        // The new animation takes over the slot. interrupt merely posts the old completion, so the
        // registry does not change while slot refers into it.
        if (slot) {
            auto old = slot->group;
            slot.reset();
            interrupt(old);
        }
        slot = PropertyAnimation{std::move(n.from), modelValue(*n.view, n.property), g};
        ++g->live;
    }
    // One timer serves the whole group, and its closure holds the group until it fires or is
    // cancelled.
    g->timer = MainLoop::main().postAt(g->start + g->duration, [g] { finish(g); });
}

}  // namespace

void animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
                         std::function<void(bool)> completion) {
    animate(duration, delay, options, animations, std::move(completion), std::nullopt);
}

void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity, unsigned options,
                       const std::function<void()>& animations, std::function<void(bool)> completion) {
    // With the pair given, the group's spring is used and the curve in the options has no effect.
    animate(duration, delay, options, animations, std::move(completion), std::pair{dampingRatio, initialVelocity});
}

void animateWithDuration(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void animateAlpha(const std::shared_ptr<View>& view, double toAlpha, double seconds, std::function<void(bool)> completion) {
    // With no view the completion is not called either.
    if (!view) return;
    animateWithDuration(
        seconds, 0, AnimationOption::curveLinear | AnimationOption::allowUserInteraction,
        [&] { view->setAlpha(toAlpha); }, std::move(completion));
}

}  // namespace velto::port::ui
