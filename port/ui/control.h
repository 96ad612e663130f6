#pragma once
// Controls: views that turn touches into named events and call the actions registered for
// them, and the button (title, colours, the touch-up-inside event). The keyboard bar's confirm
// button is one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/font.h"
#include "port/ui/view.h"

namespace velto::port::ui {

// Bit flags, as the platform numbers them.
enum class ControlEvent : uint32_t {
    TouchDown = 1u << 0,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return ControlEvent(uint32_t(a) | uint32_t(b));
}
constexpr bool any(ControlEvent set, ControlEvent e) { return (uint32_t(set) & uint32_t(e)) != 0; }

enum class ControlState : int { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

class Control : public View {
public:
    using View::View;
    std::string className() const override { return "Control"; }

    using Action = std::function<void(Control& sender, ControlEvent event)>;
    // Actions run in the order they were added; returns an id for removeAction.
    uint64_t addAction(ControlEvent events, Action action);
    void removeAction(uint64_t id);
    // Runs the actions registered for the event (each once, even when registered for several
    // of the events in the set).
    void sendActions(ControlEvent event);
    bool hasActions(ControlEvent event) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    ControlState state() const;

    // A control is hit only while enabled.
    View* hitTest(Point p, const Event* event) override;

    // Touch tracking: a touch that began on the control highlights it while it stays inside
    // the bounds grown by kTouchSlop, and ending there sends TouchUpInside (else TouchUpOutside).
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    static constexpr double kTouchSlop = 70;

private:
    bool insideWithSlop(const Touch& touch) const;
    struct Entry {
        uint64_t id;
        ControlEvent events;
        Action action;
    };
    std::vector<Entry> actions_;
    uint64_t nextId_ = 0;
    bool enabled_ = true;
    bool highlighted_ = false;
    const Touch* tracking_ = nullptr;
};

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = Rect());
    std::string className() const override { return "Button"; }

    ButtonType buttonType() const { return type_; }
    // Per state; a state without its own title or colour uses the normal state's.
    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    const std::string& title(ControlState state = ControlState::Normal) const;
    const std::string& currentTitle() const { return title(state()); }
    void setTitleColor(const Color& color, ControlState state = ControlState::Normal);
    Color titleColor(ControlState state = ControlState::Normal) const;
    // The title's font (system font of 15 points unless set).
    const FontRef& titleFont() const { return font_; }
    void setTitleFont(FontRef font);

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;

private:
    struct PerState {
        std::string title;
        std::optional<Color> color;
    };
    const PerState* lookup(ControlState state) const;
    ButtonType type_;
    PerState states_[8];
    FontRef font_;
};

}  // namespace velto::port::ui
