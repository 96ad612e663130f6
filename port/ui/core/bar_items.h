#pragma once
// What a controller shows in the bars of the containers that hold it: its navigation item (title,
// title view, bar button items) and its tab bar item (title and images). Plain values the
// navigation and tab bar controllers read when they lay out their bars.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/base/geometry.h"

namespace velto::port::ui {

class View;

// Pixels and a scale: premultiplied RGBA, top row first; its size in points is the pixel size
// over the scale.
struct BarImage {
    int width = 0, height = 0;
    double scale = 1;
    std::vector<uint8_t> rgba;
    bool operator==(const BarImage&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
    Size size() const { return empty() ? Size{} : Size{width / scale, height / scale}; }
    // An image of one colour (tests and simple bars).
    static BarImage filled(Size points, double scale, const Color& color);
};

// A button in a navigation bar: a custom view, or a title that calls the action when tapped.
struct BarButtonItem {
    std::string title;
    std::shared_ptr<View> customView;
    std::function<void()> action;
};

struct NavigationItem {
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
};

// Images are drawn as they are (not tinted); the title takes the bar's tint when selected.
struct TabBarItem {
    std::string title;
    BarImage image;
    BarImage selectedImage;
    bool operator==(const TabBarItem&) const = default;
};

}  // namespace velto::port::ui
