/*
 * Turns touches into control events, and draws a button whose title, colour and pictures depend on
 * its state. Control follows one touch at a time, keeps the highlight in step with it and sends
 * the matching event to the registered actions. Button keeps one entry per combination of state
 * bits and falls back to the normal entry for whatever a state leaves unset. layoutContent places
 * image and title for drawing, for the rectangle getters and for the digest alike, so these agree.
 */
#include "port/ui/views/control.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/touch.h"
#include "port/ui/views/text_layout.h"

namespace velto::port::ui {

// --- Control ------------------------------------------------------------------------------------

uint64_t Control::addAction(ControlEvent events, Action action) {
    // An empty action is not stored and gets 0. The others get an increasing id, which
    // removeAction takes.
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
    for (const Entry& e : entries)
        if (any(e.events, event)) e.action(*this, event);
}

ControlState Control::state() const {
    int s = selected_ ? int(ControlState::Selected) : 0;
    // A disabled control does not report the highlight even if the flag is set, so those two bits
    // do not appear together. Selected combines with either: selected and highlighted give 4 + 1 =
    // 5.
    if (!enabled_) return ControlState(s | int(ControlState::Disabled));
    return ControlState(s | (highlighted_ ? int(ControlState::Highlighted) : 0));
}

std::string stateName(ControlState state) {
    const int s = int(state);
    if (s == 0) return "normal";
    std::string out;
    // Selected first, as the platform writes combined states.
    for (auto [bit, name] : {std::pair{4, "selected"}, std::pair{2, "disabled"}, std::pair{1, "highlighted"}})
        if (s & bit) out += (out.empty() ? "" : "|") + std::string(name);
    return out;
}

View* Control::hitTest(Point p, const Event* event) {
    // Checked before the view's own test, so a disabled control takes its subviews out of
    // hit-testing as well.
    if (!enabled_) return nullptr;
    return View::hitTest(p, event);
}

// Widens the bounds by the slop on each side, so a finger that drifts slightly off the control
// still counts as inside. It is used while dragging and at release, not for the first touch.
bool Control::insideWithSlop(const Touch& touch) const {
    Point p = touch.locationInView(this);
    Rect b = bounds();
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
        // The highlight goes off when the finger leaves the widened bounds and comes back when it
        // returns.
        highlighted_ = inside;
        sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
    }
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t != tracking_) continue;
        // Tracking and highlight are cleared before the actions run, so an action sees the control
        // at rest. The loop then returns at once without using the control again.
        tracking_ = nullptr;
        highlighted_ = false;
        sendActions(insideWithSlop(*t) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
        return;
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t != tracking_) continue;
        tracking_ = nullptr;
        highlighted_ = false;
        // A cancelled touch sends neither of the touch-up events, so a button's tap action does
        // not run.
        sendActions(ControlEvent::TouchCancel);
        return;
    }
}

// --- Button -------------------------------------------------------------------------------------

namespace {

// The three state bits give the values 0 to 7, one for each entry of states_.
int stateIndex(ControlState s) { return std::clamp(int(s), 0, 7); }

Size pointSize(const Image& image) { return image.size(); }

// The picture's place in box by mode.
Rect fitImage(const Image& image, const Rect& box, ContentMode mode) {
    const Size s = pointSize(image);
    if (mode == ContentMode::ScaleToFill || !(s.width > 0 && s.height > 0)) return box;
    // Fitting a 40 by 20 picture into a 100 by 100 box gives a scale of 2.5, so 100 by 50 with 25
    // free above and below. Filling gives 5, so 200 by 100 with 50 over on each side, which draw
    // clips off. The remaining modes keep the natural size, centred.
    double k = 1;
    if (mode == ContentMode::ScaleAspectFit) k = std::min(box.width() / s.width, box.height() / s.height);
    if (mode == ContentMode::ScaleAspectFill) k = std::max(box.width() / s.width, box.height() / s.height);
    const double w = s.width * k, h = s.height * k;
    return Rect(box.midX() - w / 2, box.midY() - h / 2, w, h);
}

}  // namespace

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type), font_(Font::systemFont(15)) {
    // The platform's system button draws its title in the tint colour; a custom one in white.
    states_[0].color = type == ButtonType::System ? Color{0, 0.478, 1, 1} : Color{1, 1, 1, 1};
}

void Button::setTitle(const std::string& title, ControlState state) { states_[stateIndex(state)].title = title; }

// Returns the exact entry with no fallback, which lets draw tell a state's own picture or colour
// from a borrowed one.
const Button::PerState* Button::lookup(ControlState state) const { return &states_[stateIndex(state)]; }

const std::string& Button::title(ControlState state) const {
    const PerState* s = lookup(state);
    // An empty title counts as unset. The fallback goes straight to normal: selected with
    // highlighted does not try the selected entry first.
    return s->title.empty() ? states_[0].title : s->title;
}

void Button::setTitleColor(const Color& color, ControlState state) { states_[stateIndex(state)].color = color; }

Color Button::titleColor(ControlState state) const {
    const PerState* s = lookup(state);
    return s->color ? *s->color : states_[0].color.value_or(Color::black());
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
    states_[stateIndex(state)].image = std::move(image);
}

const std::shared_ptr<Image>& Button::image(ControlState state) const {
    const PerState* s = lookup(state);
    return s->image ? s->image : states_[0].image;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state) {
    states_[stateIndex(state)].background = std::move(image);
}

const std::shared_ptr<Image>& Button::backgroundImage(ControlState state) const {
    const PerState* s = lookup(state);
    return s->background ? s->background : states_[0].background;
}

// A null font brings back the default, so measuring needs no test for it.
void Button::setTitleFont(FontRef font) { font_ = font ? std::move(font) : Font::systemFont(15); }

Rect Button::contentRect() const { return contentInsets_.inset(bounds()); }

Size Button::titleSize() const {
    const std::string& t = currentTitle();
    if (t.empty()) return {};
    return {font_->width(t), font_->lineHeight()};
}

// Works out both places at once; either pointer may be null when the caller wants only the other.
void Button::layoutContent(Rect* imageOut, Rect* titleOut) const {
    const Rect content = contentRect();
    const Rect imageBox = imageInsets_.inset(content);
    const Rect titleBox = titleInsets_.inset(content);
    Size image;
    if (const auto& img = currentImage()) {
        image = pointSize(*img);
        // Width and height are cut separately, so this is only the space set aside. The picture's
        // proportions are dealt with in fitImage.
        image.width = std::min(image.width, imageBox.width());
        image.height = std::min(image.height, imageBox.height());
    }
    Size title;
    if (!currentTitle().empty()) {
        // The image takes its width first and the title gets what is left, which may be nothing.
        const double room = std::max(0.0, titleBox.width() - image.width);
        // A single line is measured straight from the font, while more lines need a real layout at
        // the room's width. The colour passed has no bearing on the size.
        title = titleLines_ == 1 ? titleSize()
                                 : layoutStyledText(AttributedString(std::string_view(currentTitle())), font_,
                                                    Color::black(), room, titleLines_)
                                       .size;
        title.width = std::min(title.width, room);
    }
    // Image and title side by side, the pair centred; each placed within its own inset box.
    const double total = image.width + title.width;
    if (imageOut)
        *imageOut = Rect(imageBox.midX() - total / 2, imageBox.midY() - image.height / 2, image.width, image.height);
    if (titleOut)
        *titleOut = Rect(titleBox.midX() - total / 2 + image.width, titleBox.midY() - title.height / 2, title.width,
                         title.height);
}

Rect Button::imageRect() const {
    Rect r;
    layoutContent(&r, nullptr);
    return r;
}

Rect Button::titleRect() const {
    Rect r;
    layoutContent(nullptr, &r);
    return r;
}

Size Button::sizeThatFits(Size) const {
    const std::string& t = currentTitle();
    Size image;
    if (const auto& img = currentImage()) image = pointSize(*img);
    // The title is measured on one line whatever the line limit. A button with neither title nor
    // image still gets a width of 30. Only the content insets are added; those of the image and
    // title do not enlarge the button.
    const double w = std::ceil(font_->width(t)) + image.width + (t.empty() && !currentImage() ? 30 : 0);
    const double h = std::max(std::ceil(font_->lineHeight()), image.height);
    return {w + contentInsets_.left + contentInsets_.right, h + contentInsets_.top + contentInsets_.bottom};
}

uint64_t Button::contentDigest() const {
    Digest d;
    d.add(currentTitle()).add(titleColor(state())).add(uint64_t(state()));
    d.add(uint64_t(uintptr_t(font_.get()))).add(font_->pointSize()).add(font_->familyName());
    d.add(uint64_t(uintptr_t(currentImage().get()))).add(uint64_t(uintptr_t(currentBackgroundImage().get())));
    // The two rectangles bring the bounds, the insets and the measured sizes into the digest.
    d.add(imageRect()).add(titleRect()).add(uint64_t(imageMode_)).add(uint64_t(titleLines_));
    d.add(uint64_t(adjustsImageWhenHighlighted)).add(uint64_t(adjustsImageWhenDisabled));
    return d.value();
}

void Button::draw(DrawContext& context) const {
    const ControlState st = state();
    const Rect b = bounds();
    if (const auto& bg = currentBackgroundImage()) bg->drawInRect(context, b);

    Rect imageBox, titleBox;
    layoutContent(&imageBox, &titleBox);
    if (const auto& img = currentImage(); img && !imageBox.isEmpty()) {
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        // Clipped because a picture that fills by aspect is larger than its box.
        cairo_rectangle(cr, imageBox.minX(), imageBox.minY(), imageBox.width(), imageBox.height());
        cairo_clip(cr);
        const Rect r = fitImage(*img, imageBox, imageMode_);
        // A picture set for this very state is shown as it is; only one borrowed from normal is
        // darkened or faded.
        const bool own = lookup(st)->image != nullptr;
        const bool darker = !own && adjustsImageWhenHighlighted && (int(st) & int(ControlState::Highlighted));
        const bool fainter = !own && adjustsImageWhenDisabled && (int(st) & int(ControlState::Disabled));
        // The picture is collected in a group so that it can be painted at reduced alpha as a
        // whole. The group must be popped below under the same condition, or cairo's stack would
        // be left unbalanced.
        if (fainter) cairo_push_group(cr);
        img->drawInRect(context, r);
        if (darker) {
            // A third darker where the picture has ink, as the platform dims a touched image.
            cairo_push_group(cr);
            img->drawInRect(context, r);
            // Only the alpha of this second copy matters: black goes on through it, so clear parts
            // of the picture stay clear. The popped pattern belongs to this code and has to be
            // destroyed.
            cairo_pattern_t* mask = cairo_pop_group(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.33);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
        }
        if (fainter) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 0.4);
        }
        cairo_restore(cr);
    }

    const std::string& t = currentTitle();
    if (t.empty() || titleBox.isEmpty()) return;
    // The title in its state's colour (dimmed while highlighted when that state has no colour
    // of its own).
    Color c = titleColor(st);
    // This holds for the highlighted state alone; selected with highlighted keeps its full alpha.
    if (st == ControlState::Highlighted && !lookup(ControlState::Highlighted)->color) c.alpha *= 0.5;
    // A single line is laid out with 0 instead of the box's width, so it can come out wider than
    // titleBox.
    const StyledLayout layout = layoutStyledText(AttributedString(std::string_view(t)), font_, c,
                                                 titleLines_ == 1 ? 0 : titleBox.width(), titleLines_);
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // A title wider than its room is cut at the content's edges rather than spilling out.
    const Rect clip = contentRect();
    cairo_rectangle(cr, clip.minX(), clip.minY(), clip.width(), clip.height());
    cairo_clip(cr);
    // Centres by the laid-out size: a title 70 wide in a box of 50 starts 10 to the left of it,
    // and the clip trims what passes the content's edges.
    const double x = titleBox.minX() + (titleBox.width() - layout.size.width) / 2;
    drawStyledText(context, layout, x, titleBox.minY() + (titleBox.height() - layout.size.height) / 2);
    cairo_restore(cr);
}

std::string Button::dumpDetails() const {
    std::string out;
    // Lists what was set for each state itself, without the fallback to normal, so the dump shows
    // which entries are really filled.
    for (int i = 0; i < 8; ++i) {
        const PerState& s = states_[i];
        const std::string name = stateName(ControlState(i));
        if (!s.title.empty()) out += " title[" + name + "]=\"" + s.title + "\"";
        if (s.color) out += " color[" + name + "]=" + toString(*s.color);
        if (s.image) out += " image[" + name + "]=\"" + s.image->source() + "\"";
        if (s.background) {
            out += " background[" + name + "]=\"" + s.background->source() + "\"";
            if (s.background->isResizable()) out += " caps=" + toString(s.background->capInsets());
        }
    }
    if (isSelected()) out += " selected";
    if (isHighlighted()) out += " highlighted";
    if (!isEnabled()) out += " disabled";
    if (!contentInsets_.isZero()) out += " contentInsets=" + toString(contentInsets_);
    if (!titleInsets_.isZero()) out += " titleInsets=" + toString(titleInsets_);
    if (!imageInsets_.isZero()) out += " imageInsets=" + toString(imageInsets_);
    return out;
}

}  // namespace velto::port::ui
