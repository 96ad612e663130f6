#include "channel_sdk/ui/brv_message.h"

#include <algorithm>

#include "port/ui/base/font.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/text/characters.h"
#include "port/ui/views/label.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

bool isFullScreenShown(const ui::Window& w) {
    return w.bounds() == ui::Screen::mainScreen().bounds() && !w.isHidden() && w.isOpaque();
}

// A toast is a line or a few, and a screen's worth at most: a text past this many bytes (some 680
// CJK characters, a full screen of lines at the toast's size) shows cut, ending between composed
// characters with an ellipsis. A server's message of one endless word would otherwise hold the
// main thread in line breaking for minutes.
constexpr size_t kToastTextBytes = 2048;

std::string toastText(std::string_view text) {
    if (text.empty()) return "无";
    if (text.size() <= kToastTextBytes) return std::string(text);
    return std::string(text.substr(0, port::text::Utf8Pieces(text, kToastTextBytes).endOf(0))) + "…";
}

}  // namespace

ui::Window* BRVWindowManager::topWindow() {
    ui::Application& app = ui::Application::shared();
    ui::Window* key = app.keyWindow();
    if (key && isFullScreenShown(*key)) {
        const std::string tree = ui::dumpViewTree(*key);
        nativeLog(LogInfo, "keyWindow = %s", tree.substr(0, tree.find('\n')).c_str());
        return key;
    }
    const auto& windows = app.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (*it && isFullScreenShown(**it)) return *it;
    return key;
}

double BRVMessage::getWidthWithText(std::optional<std::string_view> text, double height, double fontSize) {
    const std::string measured = text && !text->empty() ? std::string(*text) : std::string("无");
    const ui::FontRef font = ui::Font::systemFont(fontSize > 0 ? fontSize : 13);
    (void)height;  // one line: the height limit does not change the width of the line
    // The width of the one unbroken line (breaks at '\n' still start new lines: the widest).
    return ui::Label::measure(measured, *font, 0).width;
}

void BRVMessage::showMessage(std::optional<std::string_view> text) { showMessage(text, BRVWindowManager::topWindow()); }

void BRVMessage::showMessage(std::optional<std::string_view> text, ui::View* view) {
    if (!text || !view) return;
    const double W = view->bounds().size.width, H = view->bounds().size.height;
    auto box = std::make_shared<ui::View>(ui::Rect{1, 1, 1, 1});
    box->setBackgroundColor(ui::Color{0, 0, 0, 1});
    box->setAlpha(1);
    box->layer().cornerRadius = 5;
    box->setClipsToBounds(true);
    view->addSubview(box);

    const ui::FontRef bold = ui::Font::boldSystemFont(16);
    // Measured in the face the label draws: bold runs wider than the regular face, and a line
    // measured regular would be cut at both ends by the centred label.
    const std::string shown = toastText(*text);
    const double measured = ui::Label::measure(shown, *bold, 0).width;
    auto label = std::make_shared<ui::Label>();
    double labelWidth = measured;
    if (measured > W - 40) {
        labelWidth = W - 40;
        label->setNumberOfLines(0);
    }
    label->setFrame({10, 10, labelWidth, 0});
    label->setText(text->empty() ? std::string() : shown);
    label->setTextColor(ui::Color{1, 1, 1, 1});
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(bold);
    // Sized to fit within the width set above, and within the view: a text of more lines than
    // the view holds shows the lines that fit.
    ui::Size fitted = label->sizeThatFits({labelWidth, 0});
    if (fitted.height > H - 20) {
        label->setNumberOfLines(std::max(1, int((H - 20) / bold->lineHeight())));
        fitted = label->sizeThatFits({labelWidth, 0});
    }
    label->setFrame({10, 10, std::min(fitted.width, labelWidth), fitted.height});
    box->addSubview(label);

    const double w = label->frame().size.width, h = label->frame().size.height;
    box->setFrame({(W - w - 20) * 0.5, (H - h - 20) / 3 * 2, w + 20, h + 20});

    std::weak_ptr<ui::View> weak = box;
    ui::animateWithDuration(
        2.0, 0.3, ui::AnimationOption::allowUserInteraction, [&] { box->setAlpha(0); },
        [weak](bool) {
            if (auto b = weak.lock()) b->removeFromSuperview();
        });
}

}  // namespace velto::channel_sdk
