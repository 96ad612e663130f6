#pragma once
// Two small buttons of the kit. EKButton answers touches in its bounds moved in (or, with
// negative values, out) by its touch insets: the screens widen small close buttons with it.
// EKSlideLineButton draws thin separator lines at its left and/or right edge, 22 points high
// and one device pixel wide, centred vertically, made again at a layout after any change. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "port/ui/views/control.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class EKButton : public ui::Button {
public:
    using ui::Button::Button;
    std::string className() const override { return "EKButton"; }

    // Each edge of the touchable area moves inwards by its inset (outwards when negative).
    const ui::EdgeInsets& touchInsets() const { return touchInsets_; }
    void setTouchInsets(const ui::EdgeInsets& insets) { touchInsets_ = insets; }

    bool pointInside(ui::Point p, const ui::Event* event) const override;
    std::string dumpDetails() const override;

private:
    ui::EdgeInsets touchInsets_;
};

class EKSlideLineButton : public ui::Button {
public:
    enum LinePosition : uint64_t { None = 0, Left = 1, Right = 2, Both = 3 };

    using ui::Button::Button;
    std::string className() const override { return "EKSlideLineButton"; }

    uint64_t linePosition() const { return linePosition_; }
    const ui::Color& lineColor() const { return lineColor_; }
    // Each stores the value and asks for a layout, only when it changes.
    void setLinePosition(uint64_t position);
    void setLineColor(const ui::Color& color);
    // The separators shown since the last layout (left first).
    const std::vector<std::shared_ptr<ui::View>>& lineViews() const { return lineViews_; }

    void layoutSubviews() override;

private:
    uint64_t linePosition_ = None;
    ui::Color lineColor_ = ui::Color::black();
    std::vector<std::shared_ptr<ui::View>> lineViews_;
    // What the current lines were made for.
    struct Built {
        double width, height;
        uint64_t position;
        ui::Color color;
        bool operator==(const Built&) const = default;
    };
    std::optional<Built> built_;
};

}  // namespace velto::channel_sdk
