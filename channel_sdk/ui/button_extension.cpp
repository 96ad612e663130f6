/*
 * Arranges a button's image and title through edge insets, builds bar items around a custom
 * button, and runs the cycle of a button that asks for an SMS code. In that cycle requestSmsCode
 * sends the request, and its two handlers show the answer's text and pass the button to
 * startSmsCodeCountDown or resetSmsCodeButton. Nothing is kept here between calls: the state lives
 * in the button and in what the handlers captured.
 */
#include "channel_sdk/ui/button_extension.h"

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/core/image_view.h"
#include "port/ui/views/countdown_button.h"

namespace velto::channel_sdk {

namespace {

void apply(ui::Button& button, const ImageTitleInsets& insets) {
    button.setTitleEdgeInsets(insets.title);
    button.setImageEdgeInsets(insets.image);
}

}  // namespace

void layoutButtonWithEdgeInsetsStyle(ui::Button& button, int64_t style, double space) {
    apply(button, imageTitleInsets(style, button.imageRect().size, button.titleSize(), space));
}

void setBackgroundColorForState(ui::Button& button, const ui::Color& color, ui::ControlState state) {
    button.setBackgroundImage(imageWithColor(color), state);
}

// Works from the image and title present when the interface file has been loaded; a later change
// of either does not come back here, so the insets stay as they were.
void BRVImageTitleBtn::awakeFromNib() {
    apply(*this, imageAboveTitleInsets(imageRect().size, titleSize()));
}

std::shared_ptr<ui::BarButtonItem> itemWithTarget(std::function<void()> action, std::string_view image,
                                                  std::string_view highImage, ui::Size size) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    // An empty std::function throws when called, so without an action the button gets no handler
    // at all.
    if (action) button->addAction(ui::ControlEvent::TouchUpInside, [action](ui::Control&, ui::ControlEvent) { action(); });
    button->setBackgroundImage(ui::Image::named(image), ui::ControlState::Normal);
    button->setBackgroundImage(ui::Image::named(highImage), ui::ControlState::Highlighted);
    ui::Size s = size;
    // Only the width decides: {0, 30} takes the image's own size and drops the 30, and with no
    // normal image the button becomes 0 x 0.
    if (size.width == 0) {
        const auto& background = button->backgroundImage(ui::ControlState::Normal);
        s = background ? background->size() : ui::Size{};
    }
    button->setFrame({0, 0, s.width, s.height});
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = button;
    return item;
}

namespace {

// The code button's title while it counts: "剩余%d秒".
std::string remainingTitle(int seconds) { return "剩余" + std::to_string(seconds) + "秒"; }

}  // namespace

void startSmsCodeCountDown(ui::Button& button, int seconds) {
    button.setEnabled(false);
    // Set here as well as in the changing handler, so the full number of seconds shows at once,
    // even on a button that cannot count.
    button.setTitle(remainingTitle(seconds));
    auto* counter = dynamic_cast<ui::CountDownButton*>(&button);
    if (!counter) return;
    counter->countDownChanging([](ui::CountDownButton&, int second) { return remainingTitle(second); });
    // The string returned becomes the button's title once the count ends.
    counter->countDownFinished([](ui::CountDownButton& self, int) {
        self.setEnabled(true);
        return std::string("重新获取");
    });
    counter->startCountDownWithSecond(seconds);
}

void resetSmsCodeButton(ui::Button& button) {
    button.setEnabled(true);
    button.setTitle("获取验证码");
}

void requestSmsCode(ApiServices& api, const std::string& number, const std::string& name, const std::string& type,
                    ui::Button& button, int seconds, std::weak_ptr<char> alive,
                    std::function<void(std::optional<std::string_view>)> toast) {
    // The handlers hold the button weakly, so a pending request does not keep it alive; each locks
    // it again before use.
    std::weak_ptr<ui::View> weakButton = weakHandle(button);
    QNLoginAPI::getSdkCodeWithNumber(
        api, number, name, type,
        [alive, weakButton, seconds, toast](const QNBaseResponse& reply) {
            // Tested before the toast, since the form may be gone while something else still holds
            // the button.
            if (alive.expired()) return;
            toast(reply.mesage.text());
            if (auto b = std::dynamic_pointer_cast<ui::Button>(weakButton.lock())) startSmsCodeCountDown(*b, seconds);
        },
        [alive, weakButton, toast](const ReplyField& message) {
            if (alive.expired()) return;
            toast(message.text());
            if (auto b = std::dynamic_pointer_cast<ui::Button>(weakButton.lock())) resetSmsCodeButton(*b);
        });
}

}  // namespace velto::channel_sdk
