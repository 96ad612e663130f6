/*
 * Draws a tappable title with an arrow and, while open, puts two views straight into the window: a
 * full-window catcher for outside taps and, over it, a list of option controls. Opening asks the
 * data source for the count, titles and heights and builds both views; a tap on an option goes
 * through choose, which records the choice, closes the list and then tells the delegate. The two
 * views and the options point back to the menu with raw pointers, so close clears those before it
 * lets the views go, and the destructor closes too.
 */
#include "port/ui/controllers/drop_down_menu.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/dispatch/run_loop.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

double textX(MenuTextAlignment a, const Rect& b, double inset, double width) {
    return a == MenuTextAlignment::Left ? b.minX() + inset : b.midX() - width / 2;
}

// The baseline that centres the span from ascender to descender in the rect. In a 30-point row
// with ascender 11 and descender 3 it is 15 + 4 = 19, so the text reaches from 8 to 22.
double baselineIn(const Rect& b, const Font& f) { return b.midY() + (f.ascender() - f.descender()) / 2; }

// Covers the window under the open list: a touch on it closes the menu.
class Backdrop : public View {
public:
    Backdrop(const Rect& frame, DropDownMenu* menu) : View(frame), menu_(menu) {}
    std::string className() const override { return "DropDownBackdrop"; }
    void touchesEnded(const TouchSet&, const Event&) override {
        if (menu_) menu_->close();
    }
    DropDownMenu* menu_;
};

}  // namespace

// One option of the open list.
class DropDownOption : public Control {
public:
    DropDownOption(DropDownMenu* menu, int index, const Rect& frame) : Control(frame), menu_(menu), index_(index) {
        addAction(ControlEvent::TouchUpInside, [this](Control&, ControlEvent) {
            if (menu_) menu_->choose(index_);
        });
    }
    std::string className() const override { return "DropDownOption"; }
    void draw(DrawContext& context) const override {
        const Rect b = bounds();
        if (!menu_) return;
        const std::string& t = menu_->titles_[size_t(index_)];
        const Font& f = *menu_->optionFont_;
        context.drawText(f, t, textX(menu_->optionAlignment_, b, 0, f.width(t)), baselineIn(b, f), menu_->optionColor_);
        // A line one device pixel thick above each option but the first, 0.5 points at scale 2;
        // the max keeps it at one point when the scale is below 1.
        if (index_ > 0) context.fillRect(Rect(0, 0, b.width(), 1 / std::max(1.0, context.scale())), menu_->separator_);
    }
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override {
        if (!menu_) return 0;
        return Digest().add(menu_->titles_[size_t(index_)]).add(menu_->optionColor_).add(menu_->separator_).value();
    }
    std::string dumpDetails() const override {
        return menu_ ? " title=\"" + menu_->titles_[size_t(index_)] + "\"" : std::string();
    }
    DropDownMenu* menu_;
    int index_;
};

DropDownMenu::DropDownMenu(const Rect& frame) : Control(frame) {
    addAction(ControlEvent::TouchUpInside, [this](Control&, ControlEvent) {
        if (isOpen()) close();
        else open();
    });
}

DropDownMenu::~DropDownMenu() { close(); }

void DropDownMenu::open() {
    Window* w = window();
    if (isOpen() || !w || !dataSource_) return;
    titles_.clear();
    std::vector<double> heights;
    // A negative count is taken as zero; the list then opens with no rows and no height, and the
    // backdrop still closes it.
    const int n = std::max(0, dataSource_->numberOfOptions(*this));
    for (int i = 0; i < n; ++i) {
        titles_.push_back(dataSource_->titleForOption(*this, i));
        heights.push_back(std::max(0.0, dataSource_->heightForOption(*this, i)));
    }
    const Rect anchor = convertRect(bounds(), nullptr);
    auto backdrop = std::make_shared<Backdrop>(w->bounds(), this);
    double total = 0;
    for (double h : heights) total += h;
    auto list = std::make_shared<View>(Rect(anchor.minX(), anchor.maxY(), anchor.width(), total));
    list->setName("dropDownList");
    list->setBackgroundColor(optionBackground_);
    list->setClipsToBounds(true);
    double y = 0;
    for (int i = 0; i < n; ++i) {
        list->addSubview(std::make_shared<DropDownOption>(this, i, Rect(0, y, anchor.width(), heights[size_t(i)])));
        y += heights[size_t(i)];
    }
    backdrop_ = backdrop;
    list_ = list;
    // The backdrop goes in first so that the list lies over it and gets the touches on its
    // options.
    w->addSubview(backdrop);
    w->addSubview(list);
}

void DropDownMenu::close() {
    if (!list_ && !backdrop_) return;
    if (list_) {
        list_->removeFromSuperview();
        // The cast holds because open puts nothing but options in the list. With its pointer
        // cleared, an option kept alive by the posted task draws nothing and ignores taps.
        for (const auto& v : list_->subviews()) static_cast<DropDownOption&>(*v).menu_ = nullptr;
    }
    if (backdrop_) {
        static_cast<Backdrop&>(*backdrop_).menu_ = nullptr;
        backdrop_->removeFromSuperview();
    }
    // An option closes the list from its own touch handling: the views go on the next pass.
    port::MainLoop::main().post([list = std::move(list_), backdrop = std::move(backdrop_)] {});
    list_.reset();
    backdrop_.reset();
}

void DropDownMenu::choose(int index) {
    if (index < 0 || index >= int(titles_.size())) return;
    // A copy, because the delegate may call open again, which clears titles_ while its title
    // argument is still in use. By the time the delegate is told, the menu is closed and shows the
    // new title.
    const std::string chosen = titles_[size_t(index)];
    selected_ = index;
    title_ = chosen;
    close();
    if (delegate_) delegate_->didSelectOption(*this, index, chosen);
}

void DropDownMenu::draw(DrawContext& context) const {
    const Rect b = bounds();
    const double arrowW = arrow_.empty() ? 0 : arrowSize_.width;
    if (!title_.empty()) {
        const Font& f = *titleFont_;
        const double w = f.width(title_);
        const Rect textArea(b.minX(), b.minY(), std::max(0.0, b.width() - arrowW), b.height());
        context.drawText(f, title_, textX(titleAlignment_, textArea, titleInset_, w), baselineIn(b, f), titleColor_);
    }
    if (!arrow_.empty()) {
        const Rect r(b.maxX() - arrowSize_.width, b.midY() - arrowSize_.height / 2, arrowSize_.width, arrowSize_.height);
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        if (isOpen()) {
            cairo_translate(cr, r.midX(), r.midY());
            cairo_rotate(cr, M_PI);
            cairo_translate(cr, -r.midX(), -r.midY());
        }
        drawBarImage(context, arrow_, r);
        cairo_restore(cr);
    }
}

uint64_t DropDownMenu::contentDigest() const {
    Digest d;
    d.add(title_).add(titleColor_).add(uint64_t(isOpen())).add(titleInset_).add(uint64_t(titleAlignment_));
    // The font counts by its address, so another font object changes the digest even if the title
    // stays the same.
    d.add(uint64_t(uintptr_t(titleFont_.get()))).add(arrow_.rgba.data(), arrow_.rgba.size());
    return d.value();
}

std::string DropDownMenu::dumpDetails() const {
    std::string out = " title=\"" + title_ + "\"";
    if (isOpen()) out += " open";
    return out;
}

}  // namespace velto::port::ui
