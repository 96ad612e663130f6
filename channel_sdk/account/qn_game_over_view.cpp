/*
 * Builds a dimmed layer with a centred white notice box and swallows the touches that reach it.
 * The constructor lays everything out once from the given frame, and the box holds both labels.
 */
#include "channel_sdk/account/qn_game_over_view.h"

#include <memory>

#include "port/ui/base/font.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

QNGameOverView::QNGameOverView(const ui::Rect& frame) : ui::View(frame) { build(); }

void QNGameOverView::build() {
    setBackgroundColor(ui::Color{0, 0, 0, 0.2});

    auto box = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 300));
    box->setCenter({bounds().midX(), bounds().midY()});
    box->setBackgroundColor(ui::Color{1, 1, 1, 1});
    box->layer().cornerRadius = 8;
    box->setClipsToBounds(true);
    addSubview(box);

    // Centred on the box whatever the title's width.
    auto title = std::make_shared<ui::Label>();
    title->setText(kTitle);
    title->setFont(ui::Font::systemFont(18));
    title->setTextColor(ui::Color::black());
    // Needs the text and font set first, as the measured width decides the position: a 90-point
    // title in the 300-point box starts at 150 - 45 = 105.
    title->sizeToFit();
    ui::Rect frame = title->frame();
    frame.origin.x = 150 - frame.width() / 2;
    frame.origin.y = 15;
    title->setFrame(frame);
    box->addSubview(title);

    auto body = std::make_shared<ui::Label>(ui::Rect(25, 100, 250, 100));
    // Zero means no line limit, so the message wraps within its 250 points.
    body->setNumberOfLines(0);
    body->setTextAlignment(ui::TextAlignment::Center);
    body->setText(kMessage);
    body->setFont(ui::Font::systemFont(16));
    body->setTextColor(ui::Color{1, 0, 0, 1});
    box->addSubview(body);
}

// These four stay empty on purpose: calling the base class would pass the touch on.
void QNGameOverView::touchesBegan(const ui::TouchSet&, const ui::Event&) {}
void QNGameOverView::touchesMoved(const ui::TouchSet&, const ui::Event&) {}
void QNGameOverView::touchesEnded(const ui::TouchSet&, const ui::Event&) {}
void QNGameOverView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {}

}  // namespace velto::channel_sdk
