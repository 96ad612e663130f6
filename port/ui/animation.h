#pragma once
// View animations on the process Clock: a view's alpha moves linearly to a target over a
// duration, stepped by a main-loop timer (about 60 steps a second), with a completion once it
// arrives. Main thread only.
#include <functional>
#include <memory>

namespace velto::port::ui {

class View;

// Starts at the view's current alpha. completion(true) runs once the target is reached;
// completion(false) when the view went away first. A duration not above 0 sets the alpha at
// once and completes on the next main-loop pass.
void animateAlpha(const std::shared_ptr<View>& view, double toAlpha, double seconds,
                  std::function<void(bool finished)> completion = {});

}  // namespace velto::port::ui
