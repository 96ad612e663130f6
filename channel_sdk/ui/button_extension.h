#pragma once
// Button helpers of the kit: the image/title arrangement styles applied to a button, a colour
// as a per-state background, and BRVImageTitleBtn, which puts its image above its title when
// it comes from an interface file. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// Sets the title and image insets of style (see imageTitleInsets) from the button's current
// image rectangle and title size: set the image and title, and lay the button out, first.
void layoutButtonWithEdgeInsetsStyle(ui::Button& button, int64_t style, double imageTitleSpace);

// The state's background: a 1 x 1 image of the colour, stretched over the button.
void setBackgroundColorForState(ui::Button& button, const ui::Color& color, ui::ControlState state);

class BRVImageTitleBtn : public ui::Button, public ui::InterfaceObject {
public:
    using ui::Button::Button;
    std::string className() const override { return "BRVImageTitleBtn"; }
    // The image above the title with a 5-point gap.
    void awakeFromNib() override;
};

}  // namespace velto::channel_sdk

namespace velto::port::ui {
struct BarButtonItem;
}

namespace velto::channel_sdk {

// A bar item whose custom view is a button with the named background images for the normal
// and highlighted states, calling action on touch-up-inside; size.width 0 sizes the button to
// its normal background image, else to size.
std::shared_ptr<ui::BarButtonItem> itemWithTarget(std::function<void()> action, std::string_view image,
                                                  std::string_view highImage, ui::Size size);

// The SMS code buttons of the SDK's forms. After a code was sent: disabled, titled "剩余%d秒"
// with seconds, counting down once a second when it is a countdown button, then enabled again
// as "重新获取". After a failed request: enabled, "获取验证码", at once.
void startSmsCodeCountDown(ui::Button& button, int seconds);
void resetSmsCodeButton(ui::Button& button);

// Asks the server to send an SMS code to number ("Sdkhome/yzm" with name and type): the answer's
// text goes to toast, then a sent code starts the button's countdown of seconds and a refused or
// failed request gives the button back at once. Nothing is shown once alive has expired (the
// form went); the button is held weakly.
void requestSmsCode(ApiServices& api, const std::string& number, const std::string& name, const std::string& type,
                    ui::Button& button, int seconds, std::weak_ptr<char> alive,
                    std::function<void(std::optional<std::string_view>)> toast);

}  // namespace velto::channel_sdk
