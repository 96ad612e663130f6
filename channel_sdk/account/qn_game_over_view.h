#pragma once
// The anti-addiction stop screen: laid over the game when the server ends a minor's playing time
// for the day. A dim full-screen layer with a white box, its title and the reason in red; it has
// no control and takes every touch over its frame, so the game beneath cannot be played. Once
// laid it stays. Main thread only.
#include <string>

#include "port/ui/core/view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNGameOverView : public ui::View {
public:
    static constexpr const char* kTitle = "防沉迷提示";
    static constexpr const char* kMessage = "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。";

    // Builds the whole screen over frame (the floating button's timer passes the main screen's
    // bounds).
    explicit QNGameOverView(const ui::Rect& frame);
    std::string className() const override { return "QNGameOverView"; }

    // Touches end here: neither the views behind nor the window hear them.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    void build();
};

}  // namespace velto::channel_sdk
