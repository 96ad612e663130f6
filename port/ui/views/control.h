#pragma once
// Controls: views that turn touches into named events (touch down, drags, up inside or
// outside) and call the actions registered for them, and the button: per-state titles, title
// colours, images and background images (resizable ones drawn in nine parts), edge insets
// around content, title and image, drawn with Cairo and port/text. The keyboard bar's confirm
// button is one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/base/attributed_string.h"
#include "port/ui/base/font.h"
#include "port/ui/core/view.h"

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

// Bit flags, as the platform numbers them; a control's state is the union of its flags.
enum class ControlState : int { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
constexpr ControlState operator|(ControlState a, ControlState b) { return ControlState(int(a) | int(b)); }
// "normal", "highlighted", "selected|highlighted" ...
std::string stateName(ControlState state);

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
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    // Disabled, selected and highlighted as they are set (highlighted only while enabled).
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
    bool selected_ = false;
    const Touch* tracking_ = nullptr;
};

enum class ButtonType { Custom, System };

class Image;

// How a picture fills the rectangle it is given.
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = Rect());
    std::string className() const override { return "Button"; }

    ButtonType buttonType() const { return type_; }

    // --- per state -----------------------------------------------------------------------
    // Set for one state (a combination such as Selected | Highlighted is a state of its own).
    // Reading a state without its own value gives the normal state's, as the platform does; the
    // current values are those of state().
    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    const std::string& title(ControlState state = ControlState::Normal) const;
    const std::string& currentTitle() const { return title(state()); }
    void setTitleColor(const Color& color, ControlState state = ControlState::Normal);
    Color titleColor(ControlState state = ControlState::Normal) const;
    // Null clears the state's own image.
    void setImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    const std::shared_ptr<Image>& image(ControlState state = ControlState::Normal) const;
    const std::shared_ptr<Image>& currentImage() const { return image(state()); }
    // Drawn over the whole bounds (a resizable one in nine parts, a 1 x 1 one as a colour).
    void setBackgroundImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    const std::shared_ptr<Image>& backgroundImage(ControlState state = ControlState::Normal) const;
    const std::shared_ptr<Image>& currentBackgroundImage() const { return backgroundImage(state()); }

    // The title's font (system font of 15 points unless set).
    const FontRef& titleFont() const { return font_; }
    void setTitleFont(FontRef font);
    // 1 (the default): one line; 0: wrapped at words to the width the title has.
    int titleNumberOfLines() const { return titleLines_; }
    void setTitleNumberOfLines(int lines) { titleLines_ = lines < 0 ? 0 : lines; }

    // --- layout ----------------------------------------------------------------------------
    // The content (image then title, side by side) is centred in the bounds less the content
    // insets. Image and title insets move each from its place in that arrangement by half the
    // difference of opposite insets, as the platform's centred buttons do, and bound its size.
    const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets) { contentInsets_ = insets; }
    const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets) { titleInsets_ = insets; }
    const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets) { imageInsets_ = insets; }
    // How the image fills its rectangle (scaled to fill unless set).
    ContentMode imageContentMode() const { return imageMode_; }
    void setImageContentMode(ContentMode mode) { imageMode_ = mode; }
    // A state without an image of its own draws the normal one darker while highlighted and
    // fainter while disabled, unless switched off.
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;

    // Where the current image and title go, in the bounds' points.
    Rect contentRect() const;
    Rect imageRect() const;
    Rect titleRect() const;
    // The current title's size on one line (its intrinsic size).
    Size titleSize() const;

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    // Each state's own title, colour, image and background, then flags and insets.
    std::string dumpDetails() const override;

private:
    struct PerState {
        std::string title;
        std::optional<Color> color;
        std::shared_ptr<Image> image;
        std::shared_ptr<Image> background;
    };
    const PerState* lookup(ControlState state) const;
    void layoutContent(Rect* image, Rect* title) const;
    ButtonType type_;
    PerState states_[8];
    FontRef font_;
    int titleLines_ = 1;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    ContentMode imageMode_ = ContentMode::ScaleToFill;
};

}  // namespace velto::port::ui
