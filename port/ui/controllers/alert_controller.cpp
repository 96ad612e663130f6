/*
 * Builds and lays out an alert: a dimming backdrop with a centred box of title, message, text
 * fields and stacked buttons. loadView creates the views from the texts, fields and actions held
 * at that moment, so later additions get no place in the box. layoutBox then recomputes every
 * frame whenever the backdrop is resized or laid out, or the keyboard announces a new frame. A
 * tapped button reaches performAction with the index of its action. The backdrop points back to
 * the controller without owning it, and the controller detaches it on destruction.
 */
#include "port/ui/controllers/alert_controller.h"

#include <algorithm>
#include <cmath>

#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

const Color kBoxColor = Color::white(0.97, 1);
const Color kBackdropColor = Color::white(0, 0.4);
const Color kSeparatorColor = Color::white(0.8, 1);
const Color kTextColor = Color::black();
const Color kActionColor{0, 122.0 / 255, 1, 1};
const Color kDestructiveColor{1, 59.0 / 255, 48.0 / 255, 1};

// Centred lines of text, broken to the view's width.
class AlertText final : public View {
public:
    AlertText(std::string text, FontRef font) : text_(std::move(text)), font_(std::move(font)) {}
    std::string className() const override { return "AlertText"; }

    double heightForWidth(double width) const {
        // Uses the same line breaking as draw, so the height fits what is drawn. Empty text needs
        // its own case, since lines() would return one blank line for it.
        return text_.empty() ? 0 : std::ceil(lines(width).size() * font_->lineHeight());
    }
    void draw(DrawContext& context) const override {
        const double width = bounds().width();
        // Starting one ascender down puts the top of the first line at the view's top edge.
        double baseline = font_->ascender();
        for (const Font::Line& line : lines(width)) {
            const std::string_view part = std::string_view(text_).substr(line.start, line.end - line.start);
            context.drawText(*font_, part, (width - line.width) / 2, baseline, kTextColor);
            baseline += font_->lineHeight();
        }
    }
    bool paintsContent() const override { return !text_.empty(); }
    uint64_t contentDigest() const override {
        // The bounds take part because the width decides where lines break and how they are
        // centred.
        return Digest().add(text_).add(font_->familyName()).add(font_->pointSize()).add(bounds()).value();
    }

private:
    // Each paragraph of the text broken on its own; an empty paragraph is an empty line.
    std::vector<Font::Line> lines(double width) const {
        std::vector<Font::Line> out;
        size_t start = 0;
        // The <= lets a trailing newline yield a last blank line: for "a\n" the second round
        // starts at 2, the text's size, and finds an empty paragraph.
        while (start <= text_.size()) {
            size_t end = text_.find('\n', start);
            // Without this the last paragraph would set start to npos + 1, which wraps to 0, and
            // the loop would never end.
            if (end == std::string::npos) end = text_.size();
            const std::string_view paragraph = std::string_view(text_).substr(start, end - start);
            // layoutBox can hand down a width of 0; breaking never sees less than 1.
            std::vector<Font::Line> broken = font_->breakLines(paragraph, std::max(width, 1.0));
            if (broken.empty()) broken.push_back({0, 0, 0});
            for (Font::Line& l : broken) {
                // Breaks are relative to the paragraph, while draw cuts from the whole text: in
                // "a\nb" the second line moves from 0..1 to 2..3.
                l.start += start;
                l.end += start;
                out.push_back(l);
            }
            start = end + 1;
        }
        return out;
    }

    std::string text_;
    FontRef font_;
};

// The alert's text field: a thin grey frame with the text inset from it.
class AlertTextField final : public TextField {
public:
    AlertTextField() {
        setBackgroundColor(Color::white(1, 1));
        layer().borderWidth = 0.5;
        layer().borderColor = Color::white(0.6, 1);
        setFont(Font::systemFont(13));
    }
    // Display and editing share one rectangle, so the text does not shift when editing begins.
    Rect textRectForBounds(const Rect& b) const override { return inset(b); }
    Rect editingRectForBounds(const Rect& b) const override { return inset(b); }

private:
    static Rect inset(const Rect& b) {
        // 5 points on each side; a field narrower than 10 gets a zero width, not a negative one.
        return Rect(b.minX() + 5, b.minY(), std::max(0.0, b.width() - 10), b.height());
    }
};

}  // namespace

// The view of the controller: it covers the window, dims it, takes every touch that misses the
// box, and keeps the box in its middle whatever its size.
class AlertBackdrop final : public View {
public:
    explicit AlertBackdrop(AlertController* controller) : controller_(controller) {}
    std::string className() const override { return "AlertBackdrop"; }
    void setFrame(const Rect& frame) override {
        // The base call comes first because layoutBox reads the backdrop's new bounds.
        View::setFrame(frame);
        if (controller_) controller_->layoutBox();
    }
    void layoutSubviews() override {
        if (controller_) controller_->layoutBox();
    }
    // The view may outlive its controller in someone else's hands.
    void detach() { controller_ = nullptr; }
    // Shown: the first text field takes the keyboard.
    void didMoveToWindow() override {
        // Checks the fields placed in the box, not all that were added: a field added after
        // loading has no superview here to take the keyboard in.
        if (!controller_ || !window() || controller_->shownFields_ == 0) return;
        controller_->textFields_.front()->becomeFirstResponder();
    }
    // Touches on the backdrop end here: nothing under an alert is reachable.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    // Not owned; null once detach() has run, so each use tests it first.
    AlertController* controller_;
};

std::shared_ptr<AlertController> AlertController::make(std::string title, std::string message,
                                                       AlertControllerStyle style) {
    // The controller has to live in a shared_ptr, because performAction calls shared_from_this().
    return std::shared_ptr<AlertController>(new AlertController(std::move(title), std::move(message), style));
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

AlertController::~AlertController() {
    // The observer's closure holds a bare this, so it must be gone before the controller is.
    if (keyboardObserver_) port::NotificationCenter::defaultCenter().removeObserver(keyboardObserver_);
    if (auto* backdrop = dynamic_cast<AlertBackdrop*>(viewIfLoaded())) backdrop->detach();
}

void AlertController::addAction(AlertAction action) { actions_.push_back(std::move(action)); }

void AlertController::addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure) {
    // For other styles the request is dropped and configure is not called.
    if (style_ != AlertControllerStyle::Alert) return;
    auto field = std::make_shared<AlertTextField>();
    field->setName("alertTextField");
    textFields_.push_back(field);
    if (configure) configure(*field);
}

Button* AlertController::actionButton(size_t index) const {
    // Buttons exist only once loadView has run; until then every index gives nullptr, even with
    // actions added.
    return index < buttons_.size() ? buttons_[index].get() : nullptr;
}

void AlertController::loadView() {
    auto backdrop = std::make_shared<AlertBackdrop>(this);
    backdrop->setName("alert");
    backdrop->setBackgroundColor(kBackdropColor);
    box_ = std::make_shared<View>();
    box_->setName("alertBox");
    box_->setBackgroundColor(kBoxColor);
    box_->layer().cornerRadius = 13;
    box_->setClipsToBounds(true);
    backdrop->addSubview(box_);
    titleText_ = std::make_shared<AlertText>(title_, Font::boldSystemFont(17));
    messageText_ = std::make_shared<AlertText>(message_, Font::systemFont(13));
    box_->addSubview(titleText_);
    box_->addSubview(messageText_);
    // Fixed here so that layoutBox and didMoveToWindow deal only with fields that are in the box.
    shownFields_ = textFields_.size();
    for (size_t i = 0; i < shownFields_; ++i) box_->addSubview(textFields_[i]);
    for (size_t i = 0; i < actions_.size(); ++i) {
        const AlertAction& action = actions_[i];
        auto separator = std::make_shared<View>();
        separator->setBackgroundColor(kSeparatorColor);
        box_->addSubview(separator);
        // separators_, buttons_ and actions_ share their indices; layoutBox and performAction
        // depend on that.
        separators_.push_back(separator);
        auto button = std::make_shared<Button>(ButtonType::System);
        button->setTitle(action.title());
        button->setTitleColor(action.style() == AlertActionStyle::Destructive ? kDestructiveColor : kActionColor);
        button->setTitleFont(action.style() == AlertActionStyle::Cancel ? Font::boldSystemFont(17)
                                                                       : Font::systemFont(17));
        // A bare this avoids a cycle: the controller holds the button, which holds this closure.
        button->addAction(ControlEvent::TouchUpInside, [this, i](Control&, ControlEvent) { performAction(i); });
        box_->addSubview(button);
        buttons_.push_back(button);
    }
    setView(backdrop);
    // The box keeps clear of a docked keyboard (its text fields' keyboard above all).
    keyboardObserver_ = port::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification, [this](const port::Notification&) { layoutBox(); });
    // Has to follow setView, as layoutBox finds the backdrop through viewIfLoaded() and returns
    // without one.
    layoutBox();
}

// Stacks the content from top to bottom with y as the running offset, which ends up as the box's
// height. The box itself is placed last, once that height is known.
void AlertController::layoutBox() {
    View* backdrop = viewIfLoaded();
    if (!backdrop || !box_) return;
    const Rect area = backdrop->bounds();
    // Narrow areas shrink the box below kBoxWidth, and the outer max stops the width from going
    // negative.
    const double width = std::max(0.0, std::min(kBoxWidth, area.width() - 2 * kPadding));
    const double textWidth = std::max(0.0, width - 2 * kPadding);
    auto* title = static_cast<AlertText*>(titleText_.get());
    auto* message = static_cast<AlertText*>(messageText_.get());
    double y = 20;
    const double titleHeight = title->heightForWidth(textWidth);
    title->setFrame(Rect(kPadding, y, textWidth, titleHeight));
    // The gap of 4 is added only below a real title. With a title 21 high and a message 32 high,
    // the message starts at 45 and y ends at 97.
    if (titleHeight > 0) y += titleHeight + 4;
    const double messageHeight = message->heightForWidth(textWidth);
    message->setFrame(Rect(kPadding, y, textWidth, messageHeight));
    y += messageHeight + 20;
    for (size_t i = 0; i < shownFields_; ++i) {
        // Fields sit 4 above the running offset and touch one another; the 12 added after the last
        // one therefore leaves 16 before the first separator.
        textFields_[i]->setFrame(Rect(kPadding, y - 4, textWidth, kTextFieldHeight));
        y += kTextFieldHeight + (i + 1 < shownFields_ ? 0 : 12);
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        separators_[i]->setFrame(Rect(0, y, width, 1));
        buttons_[i]->setFrame(Rect(0, y + 1, width, kButtonHeight));
        y += 1 + kButtonHeight;
    }
    double areaHeight = area.height();
    const Keyboard& keyboard = Keyboard::shared();
    // A floating keyboard does not move the box.
    if (Window* window = backdrop->window(); window && keyboard.isVisible() && !keyboard.isFloating()) {
        // The keyboard's top edge, brought into the backdrop's coordinates by taking off the
        // window's and the backdrop's own offsets.
        const double top = keyboard.frame().minY() - window->frame().minY() - backdrop->convertPoint({0, 0}, nullptr).y;
        // Only an edge within the backdrop shortens the area. With a height of 800, a keyboard top
        // at 500 and a box 200 high, the box goes to 150 instead of 300.
        if (top > 0 && top < areaHeight) areaHeight = top;
    }
    // A box taller than the free area starts at 0, so its title stays in view and the overflow
    // falls at the bottom.
    box_->setFrame(Rect(std::round((area.width() - width) / 2), std::max(0.0, std::round((areaHeight - y) / 2)), width, y));
}

void AlertController::performAction(size_t index) {
    if (index >= actions_.size()) return;
    // Kept alive past this call: the tap that got here is still being delivered to our button.
    std::shared_ptr<AlertController> self = shared_from_this();
    // The empty closure only carries a reference: self ends with this call, while the copy lasts
    // until the main loop has run the closure.
    MainLoop::main().post([self] {});
    const AlertAction action = actions_[index];
    auto run = [&action] {
        if (action.handler()) action.handler()(action);
    };
    if (presentingViewController())
        dismissViewController(true, run);
    else
        run();
}

}  // namespace velto::port::ui
