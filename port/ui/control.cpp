/*
 * Turns touches into control events, runs the actions registered for them, and draws a button's
 * title according to the resulting state. A control follows one touch from its beginning until it
 * ends or is cancelled. The tracking and highlight fields are updated before the event is sent, so
 * an action reads the new state. Button derives its title, colour and digest from that same state.
 */
#include "port/ui/control.h"

#include <algorithm>

#include "port/ui/drawing.h"
#include "port/ui/touch.h"

namespace velto::port::ui {

// --- Control ------------------------------------------------------------------------------------

uint64_t Control::addAction(ControlEvent events, Action action) {
    // Ids start at 1, so 0 tells the caller that nothing was registered.
    if (!action) return 0;
    actions_.push_back({++nextId_, events, std::move(action)});
    return nextId_;
}

void Control::removeAction(uint64_t id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [id](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

bool Control::hasActions(ControlEvent event) const {
    return std::any_of(actions_.begin(), actions_.end(), [event](const Entry& e) { return any(e.events, event); });
}

void Control::sendActions(ControlEvent event) {
    // A copy: an action may remove actions, or the control itself from its superview.
    std::vector<Entry> entries = actions_;
    // Because of the copy, an entry removed by an earlier action still runs this time, and one
    // added now waits for the next event.
    for (const Entry& e : entries)
        if (any(e.events, event)) e.action(*this, event);
}

ControlState Control::state() const {
    // Disabled wins over highlighted.
    if (!enabled_) return ControlState::Disabled;
    return highlighted_ ? ControlState::Highlighted : ControlState::Normal;
}

View* Control::hitTest(Point p, const Event* event) {
    // This also keeps touches from the control's subviews, since the base search is not reached.
    if (!enabled_) return nullptr;
    return View::hitTest(p, event);
}

bool Control::insideWithSlop(const Touch& touch) const {
    Point p = touch.locationInView(this);
    Rect b = bounds();
    // A control 100 wide accepts x from -70 to 170, both ends included, unlike Rect::contains.
    return p.x >= b.minX() - kTouchSlop && p.x <= b.maxX() + kTouchSlop && p.y >= b.minY() - kTouchSlop &&
           p.y <= b.maxY() + kTouchSlop;
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    // Further fingers are ignored until the tracked touch ends or is cancelled.
    if (tracking_ || touches.empty()) return;
    tracking_ = touches.front();
    highlighted_ = true;
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t != tracking_) continue;
        bool inside = insideWithSlop(*t);
        highlighted_ = inside;
        sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
    }
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t != tracking_) continue;
        tracking_ = nullptr;
        highlighted_ = false;
        // Judged afresh from the final position, not from the last move.
        sendActions(insideWithSlop(*t) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
        return;
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t != tracking_) continue;
        tracking_ = nullptr;
        highlighted_ = false;
        sendActions(ControlEvent::TouchCancel);
        return;
    }
}

// --- Button -------------------------------------------------------------------------------------

namespace {

// The state values are bits 1, 2 and 4, so their combinations run from 0 to 7, one for each slot
// of states_.
int stateIndex(ControlState s) { return std::clamp(int(s), 0, 7); }

}  // namespace

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type), font_(Font::systemFont(15)) {
    // The platform's system button draws its title in the tint colour; a custom one in white.
    states_[0].color = type == ButtonType::System ? Color{0, 0.478, 1, 1} : Color{1, 1, 1, 1};
}

void Button::setTitle(const std::string& title, ControlState state) { states_[stateIndex(state)].title = title; }

const Button::PerState* Button::lookup(ControlState state) const { return &states_[stateIndex(state)]; }

const std::string& Button::title(ControlState state) const {
    const PerState* s = lookup(state);
    // An empty title counts as unset, so a state cannot blank out the normal title.
    return s->title.empty() ? states_[0].title : s->title;
}

void Button::setTitleColor(const Color& color, ControlState state) { states_[stateIndex(state)].color = color; }

Color Button::titleColor(ControlState state) const {
    const PerState* s = lookup(state);
    // The constructor fills slot 0 and setTitleColor can only replace it, so black is just a
    // backstop.
    return s->color ? *s->color : states_[0].color.value_or(Color::black());
}

void Button::setTitleFont(FontRef font) { font_ = font ? std::move(font) : Font::systemFont(15); }

Size Button::sizeThatFits(Size) const {
    const std::string& t = currentTitle();
    // The offered size is ignored; an untitled button still gets a width of 30.
    return {std::ceil(font_->width(t)) + (t.empty() ? 30 : 0), std::ceil(font_->lineHeight())};
}

uint64_t Button::contentDigest() const {
    Digest d;
    // The state is added on its own because draw may dim the highlighted title while titleColor
    // stays the same.
    d.add(currentTitle()).add(titleColor(state())).add(uint64_t(state()));
    d.add(uint64_t(uintptr_t(font_.get()))).add(font_->pointSize()).add(font_->familyName());
    return d.value();
}

void Button::draw(DrawContext& context) const {
    const std::string& t = currentTitle();
    if (t.empty()) return;
    // The title centred in the bounds, in its state's colour (dimmed while highlighted when
    // that state has no colour of its own).
    Color c = titleColor(state());
    if (state() == ControlState::Highlighted && !lookup(ControlState::Highlighted)->color) c.alpha *= 0.5;
    const Rect b = bounds();
    const double w = font_->width(t);
    const double x = b.midX() - w / 2;
    // Centres the span from ascender to descender, the descender being a positive depth: with 12
    // and 4 the baseline lies 4 below the middle and the text reaches 8 either way.
    const double baseline = b.midY() + (font_->ascender() - font_->descender()) / 2;
    context.drawText(*font_, t, x, baseline, c);
}

}  // namespace velto::port::ui
