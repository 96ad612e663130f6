#pragma once
// View animations on the process Clock. Inside an animations block the view setters (frame,
// bounds, centre, alpha, transform, background colour) change the model at once, as always;
// what the block changed is then shown moving from where it was on screen to the new value
// over the duration: the presentation, which drawing.h paints and presentation() answers,
// computed from the Clock when asked (nothing steps it). Each completion runs exactly once, on
// the main loop: finished when every animation of its block ran to its end, unfinished when
// one was interrupted (a later animation of the same property of the view, removeAnimations,
// the view's end). Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "port/ui/base/geometry.h"

namespace velto::port::ui {

class View;

// Options of animateWithDuration (the platform's bits).
namespace AnimationOption {
constexpr unsigned allowUserInteraction = 1u << 1;
constexpr unsigned beginFromCurrentState = 1u << 2;  // always so here: animations start where the view is shown
constexpr unsigned curveEaseInOut = 0u << 16;
constexpr unsigned curveEaseIn = 1u << 16;
constexpr unsigned curveEaseOut = 2u << 16;
constexpr unsigned curveLinear = 3u << 16;
}  // namespace AnimationOption

// Runs animations at once and animates what it changed after delay seconds, for duration
// seconds. A duration not above 0 animates nothing (the changes show at once, ending any
// animation of those properties) and, like a block that changes nothing, completes finished on
// the next main-loop pass. Views that animate without allowUserInteraction take no touches
// until their animation ends.
void animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
                         std::function<void(bool finished)> completion = {});
void animateWithDuration(double duration, const std::function<void()>& animations,
                         std::function<void(bool finished)> completion = {});

// As animateWithDuration, but the presentation moves on a damped spring instead of a curve:
// below a damping ratio of 1 it overshoots the new value and swings back, at 1 and above it
// comes to it without passing it; initialVelocity is the speed at the start in whole distances
// a second. Whatever the spring, the presentation is at rest on the model value exactly at the
// duration's end. Opacity and colours stay within their range on an overshoot.
void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity, unsigned options,
                       const std::function<void()>& animations,
                       std::function<void(bool finished)> completion = {});

// Animates the view's alpha from what it shows now to toAlpha over seconds (linear).
void animateAlpha(const std::shared_ptr<View>& view, double toAlpha, double seconds,
                  std::function<void(bool finished)> completion = {});

// What the view shows now: its model values where nothing animates them. Basic animations on
// the view's layer ("opacity", "transform.*") apply on top.
struct ViewPresentation {
    Point center;
    Rect bounds;
    AffineTransform transform;
    double alpha = 1;
    std::optional<Color> backgroundColor;
    Rect frame() const;
};
ViewPresentation presentation(const View& view);
// Whether a view animation of the view runs (or waits for its delay) now.
bool isAnimating(const View& view);
// Ends the view's animations (their completions see finished = false); the view shows its model.
void removeAnimations(View& view);

// --- for view.cpp ------------------------------------------------------------------------------
enum class AnimatedProperty { center, bounds, transform, alpha, backgroundColor };
// Called by the setters before they change property: inside an animations block it notes the
// value shown now as the animation's start.
void viewWillChange(View& view, AnimatedProperty property);
// The view is going away: its animations end unfinished.
void viewWillDestroy(View& view);
// True while the view animates without allowUserInteraction.
bool refusesTouchesWhileAnimating(const View& view);
// While one lives, no view refuses touches for an animation: hit tests answer what a touch
// would have reached without them (the touch observer's account of a finger).
class TouchesPastAnimations {
public:
    TouchesPastAnimations();
    ~TouchesPastAnimations();
    TouchesPastAnimations(const TouchesPastAnimations&) = delete;
    TouchesPastAnimations& operator=(const TouchesPastAnimations&) = delete;
};

}  // namespace velto::port::ui
