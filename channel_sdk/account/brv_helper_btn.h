#pragma once
// The floating button: one per app, made on first use on the SDK's top window, half hidden at the
// right edge. The player drags it anywhere; released within 60 points of an edge it docks there
// (half hidden at the left or right, against the top or bottom), elsewhere it stays free. A tap
// (a touch that never leaves a 30-point circle around the button's centre) opens the user centre.
//
// It also keeps the online-time timer: from a login, every 120 s a report of the player's
// presence goes to the server (none at the start); when the server answers that the player's
// time for the day is spent, the timer stops and the stop screen (QNGameOverView) is laid over
// the game for good. The timer ticks on the global queue and does its work on the main queue;
// everything else runs on the main thread.
//
// BRVHelperButtonPart is the facade's hold on it (QirnSDK's HelperButton).
#include <functional>
#include <memory>
#include <string>

#include "channel_sdk/api/qirn_sdk.h"
#include "port/dispatch/timer_source.h"
#include "port/ui/views/control.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class ReplyField;

class BRVHelperBtn : public ui::Button {
public:
    static constexpr const char* kRightImage = "qn_suIcon_right.png";
    static constexpr const char* kLeftImage = "qn_suIcon_left.png";
    static constexpr const char* kCenterImage = "qn_suIcon_center.png";
    // Alpha of the docked look and of the dragged look.
    static constexpr double kDockedAlpha = 0.5;
    static constexpr double kDraggedAlpha = 0.51;
    static constexpr double kReportInterval = 120;  // seconds
    // Dragged points a second.
    static constexpr double kMoveSpeed = 600;
    static constexpr double kDockDuration = 0.1;

    // Directions of checkingDirection and startAnimation (4: stays where it is).
    enum Direction : int { Left = 0, Top = 1, Right = 2, Bottom = 3, None = 4 };

    // The one instance, made on first use on the top window. Main thread.
    static std::shared_ptr<BRVHelperBtn> shared();
    // Drops the instance (taken off its window, its timer cancelled) so that the next use makes
    // a fresh one on the top window of that time: tests, which open a new application each.
    static void destroyShared();
    // The shared instance shown or hidden; hiding keeps the timer running.
    static void show();
    static void hide();

    std::string className() const override { return "BRVHelperBtn"; }

    // --- online time ---------------------------------------------------------------------------
    // Logs "开启定时器", cancels a running timer and starts a new one.
    void startTimer();
    void requestTimer();
    // The running (or, after a forced stop, the stopped) timer source; null when none.
    const std::shared_ptr<port::TimerSource>& timer() const { return timer_; }
    // Cancels the timer source, if any, and forgets it.
    void cancelTimer();
    // What hears the server's answer to a report sent on source's tick (the block given to
    // QNLoginAPI::doUploadUserOlineTimeBlock): the day's allowance is spent, so source stops for
    // good and the stop screen is laid over the game, on the top window of that moment.
    static std::function<void(const ReplyField& message)> reportAnswerBlock(std::shared_ptr<port::TimerSource> source);
    // The game's login failure block (message, code), handed over by the login window; the user
    // centre's logout reports ("注销", "-9") through it.
    std::function<void(const std::string& message, const std::string& code)> FailedBlock;
    // The account calls' services for the reports (the process's when not set); must outlive the
    // button's use of it.
    void setApiServices(ApiServices* api) { api_ = api; }

    // --- dragging and docking ------------------------------------------------------------------
    // Tap or end of a drag (the touch-up-inside action).
    void endDo();
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    int checkingDirection() const;
    void startAnimation(int direction);
    void starMoveToCenter(ui::Point point);
    // Pulls a free button (status 1) sitting on an edge 60 points onto the screen.
    void moveWhenTouchToChangesStatus();
    void recordScreenStatus();
    int status() const { return status_; }
    void setStatus(int status);
    // Hides the button and presents the user centre from the top window's root controller.
    void doShowHelperVC();

    double keyWindowWidth() const { return keyWindowWidth_; }
    double keyWindowHeight() const { return keyWindowHeight_; }
    int btnAnimations() const { return btnAnimations_; }
    int screenFlag() const { return screenFlag_; }
    bool isMoving() const { return isMoving_; }
    int touchCount() const { return touchCount_; }

private:
    BRVHelperBtn(double width, double height);
    void setUp();
    void dockedRightLook();
    ApiServices& api() const;

    double keyWindowWidth_ = 0, keyWindowHeight_ = 0;
    int status_ = 0;
    int btnAnimations_ = None;
    int screenFlag_ = 0;
    bool isMoving_ = false;
    int touchCount_ = 0;
    std::shared_ptr<port::TimerSource> timer_;
    ApiServices* api_ = nullptr;
};

// The floating button as the facade's logout reaches it.
class BRVHelperButtonPart final : public HelperButton {
public:
    void hide() override;
    void cancelTimer() override;
};

}  // namespace velto::channel_sdk
