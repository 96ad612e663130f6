#include "channel_sdk/ui/qn_tab.h"

#include "channel_sdk/ui/dump_text.h"
#include "port/ui/base/font.h"

namespace velto::channel_sdk {

QNTab::QNTab(const ui::Rect& frame, double lineWidth, const ui::Color& lineColor)
    : View(frame), lineWidth_(lineWidth), lineColor_(lineColor) {
    setClipsToBounds(true);
    layer().borderWidth = lineWidth;
    layer().borderColor = lineColor;
}

void QNTab::setItemsWithTitle(const std::vector<std::string>& titles, const ui::Color& normalItemColor,
                              const ui::Color& selectItemColor, const ui::Color& normalTitleColor,
                              const ui::Color& selectTitleColor, double titleTextSize, int64_t selectItemNumber) {
    normalItemColor_ = normalItemColor;
    selectItemColor_ = selectItemColor;
    normalTitleColor_ = normalTitleColor;
    selectTitleColor_ = selectTitleColor;
    // Callers always give at least one title; without any there is nothing to divide the
    // width by and nothing to show.
    if (titles.empty()) return;

    const ui::Rect f = frame();
    const double itemWidth = f.width() / double(titles.size());
    const ui::FontRef font = ui::Font::systemFont(titleTextSize);
    for (size_t i = 0; i < titles.size(); ++i) {
        const bool selected = selectItemNumber >= 0 && uint64_t(selectItemNumber) == i;
        auto item = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                                 ui::Rect(itemWidth * double(i), 0, itemWidth, f.height()));
        item->setTitle(titles[i]);
        item->setTitleFont(font);
        item->setTag(kItemTagBase + int(i));
        item->setTitleColor(selected ? selectTitleColor_ : normalTitleColor_);
        item->setBackgroundColor(selected ? selectItemColor_ : normalItemColor_);
        // The item finds its strip as its superview, so that a button never holds the strip.
        item->addAction(ui::ControlEvent::TouchUpInside, [](ui::Control& sender, ui::ControlEvent) {
            if (auto* strip = dynamic_cast<QNTab*>(sender.superview()))
                if (auto* button = dynamic_cast<ui::Button*>(&sender)) strip->clickedButton(*button);
        });
        addSubview(item);
    }
    for (size_t k = 1; k < titles.size(); ++k) {
        auto line = std::make_shared<ui::View>(
            ui::Rect(itemWidth * double(k) - lineWidth_ / 2, 0, lineWidth_, f.height()));
        line->setBackgroundColor(lineColor_);
        addSubview(line);
    }
}

void QNTab::paintItems(int64_t selectedTag) {
    for (const auto& v : subviews()) {
        if (v->tag() < kItemTagBase) continue;
        auto* item = dynamic_cast<ui::Button*>(v.get());
        if (!item) continue;
        const bool selected = v->tag() == selectedTag;
        item->setTitleColor(selected ? selectTitleColor_ : normalTitleColor_);
        item->setBackgroundColor(selected ? selectItemColor_ : normalItemColor_);
    }
}

void QNTab::clickedButton(ui::Button& button) {
    const int tag = button.tag();
    paintItems(tag);
    // Locked for the call only: a delegate released before the touch is not called.
    if (std::shared_ptr<QNTabDelegate> d = delegate_.lock()) d->tab(*this, int64_t(tag) - kItemTagBase);
}

void QNTab::setTabStateIndex(uint64_t index) {
    // An index past any tag matches no item: every item shows normal.
    paintItems(index <= uint64_t(INT32_MAX) ? int64_t(index) + kItemTagBase : -1);
}

std::string QNTab::dumpDetails() const {
    return " line=" + dumpNumber(lineWidth_) + " " + ui::toString(lineColor_);
}

}  // namespace velto::channel_sdk
