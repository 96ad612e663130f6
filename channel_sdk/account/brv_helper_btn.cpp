/*
 * Runs a draggable button that docks at the window's edges, opens the user centre on a tap and
 * reports online time from a timer. touchesMoved records a drag in touchCount_ and isMoving_; on
 * release endDo reads isMoving_ and either opens the user centre or docks through
 * checkingDirection and startAnimation. status_ is 0 while docked and 1 while free, and only a
 * free button is pulled off an edge. The single instance lives in a slot guarded by a
 * non-recursive mutex, so shared() must not be called with that mutex held.
 */
#include "channel_sdk/account/brv_helper_btn.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "channel_sdk/account/qn_game_over_view.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
// The slot itself is allocated once and not deleted, so no static destructor tears the button down
// at exit. Read or change it only under sharedMutex().
std::shared_ptr<BRVHelperBtn>& sharedSlot() {
    static auto* slot = new std::shared_ptr<BRVHelperBtn>;
    return *slot;
}

// The distance between two points as the button measures it: in single precision.
float distance(ui::Point a, ui::Point b) {
    const float dx = float(a.x) - float(b.x);
    const float dy = float(a.y) - float(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::shared_ptr<BRVHelperBtn> BRVHelperBtn::shared() {
    std::lock_guard lock(sharedMutex());
    std::shared_ptr<BRVHelperBtn>& slot = sharedSlot();
    if (!slot) {
        ui::Window* window = BRVWindowManager::topWindow();
        const ui::Rect area = window ? window->bounds() : ui::Screen::mainScreen().bounds();
        slot.reset(new BRVHelperBtn(area.width(), area.height()));
        // setUp runs after construction because its work belongs to a button already owned by the
        // slot; status_ is still 0 when recordScreenStatus follows, so that call sets screenFlag_
        // without moving anything.
        slot->setUp();
        if (window) window->addSubview(slot);
        slot->recordScreenStatus();
    }
    return slot;
}

void BRVHelperBtn::destroyShared() {
    // The instance is moved out under the lock but taken apart after it is released, so nothing
    // called during the teardown can block on the mutex.
    std::shared_ptr<BRVHelperBtn> gone;
    {
        std::lock_guard lock(sharedMutex());
        gone = std::move(sharedSlot());
        sharedSlot().reset();
    }
    if (!gone) return;
    gone->cancelTimer();
    gone->removeFromSuperview();
}

void BRVHelperBtn::show() { shared()->setHidden(false); }

void BRVHelperBtn::hide() { shared()->setHidden(true); }

// The frame is 60 wide and starts 30 points before the right edge, so the centre lies exactly on
// it: at width 375 the button spans 345 to 405, with its centre at (375, 75).
BRVHelperBtn::BRVHelperBtn(double width, double height)
    : ui::Button(ui::ButtonType::Custom, ui::Rect(width - 30, 30, 60, 90)),
      keyWindowWidth_(width),
      keyWindowHeight_(height) {}

void BRVHelperBtn::setUp() {
    setAlpha(kDockedAlpha);
    setImageContentMode(ui::ContentMode::ScaleAspectFit);
    setImage(sdkImageNamed(kRightImage));
    // The image fills the half that shows on the screen.
    setImageEdgeInsets(ui::EdgeInsets{0, 0, 0, 30});
    status_ = 0;
    // The action captures a bare this, which holds because the button keeps its own actions.
    addAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&, ui::ControlEvent) { endDo(); });
}

ApiServices& BRVHelperBtn::api() const { return api_ ? *api_ : ApiServices::shared(); }

// --- dragging and docking ---------------------------------------------------------------------

void BRVHelperBtn::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    if (touches.empty()) return;
    ui::Touch* touch = touches.front();
    // Measured in the superview, the same coordinates as center(), so the point can be compared
    // with it and passed to setCenter.
    const ui::Point p = touch->locationInView(superview());
    // The first move is ignored, and a finger that stays near the centre still taps.
    if (touchCount_ == 0) {
        touchCount_ = 1;
        return;
    }
    if (touchCount_ == 1) {
        if (distance(p, center()) < 30.0f) return;
        touchCount_ = 2;
    }
    if (touch->view() != this) return;
    // The alpha doubles as the marker of the docked look: 0.51 is hardly different to the eye but
    // unequal to 0.5, so later moves of the same drag skip the image change.
    if (alpha() == kDockedAlpha) {
        setAlpha(kDraggedAlpha);
        setImage(sdkImageNamed(kCenterImage));
        setImageEdgeInsets(ui::EdgeInsets{});
    }
    isMoving_ = true;
    btnAnimations_ = None;
    starMoveToCenter(p);
}

void BRVHelperBtn::starMoveToCenter(ui::Point point) {
    // Constant speed rather than constant time: a 300-point move takes 300 / 600 = 0.5 s.
    const double duration = double(distance(point, center())) / kMoveSpeed;
    ui::animateWithDuration(duration, [this, point] { setCenter(point); });
}

void BRVHelperBtn::endDo() {
    // The next touch starts again from the ignored first move.
    touchCount_ = 0;
    recordScreenStatus();
    if (!isMoving_) {
        doShowHelperVC();
        return;
    }
    isMoving_ = false;
    btnAnimations_ = checkingDirection();
    startAnimation(btnAnimations_);
}

// Picks the nearest edge within 60 points, settling corners by the smaller distance. In a 375 x
// 667 window, centre (340, 20) gives r = 35 and y = 20, hence Top, while (340, 300) gives Right.
// The side bands include 60 itself, the top and bottom bands do not: (200, 60) is None.
int BRVHelperBtn::checkingDirection() const {
    const float x = float(center().x), y = float(center().y);
    const float r = float(keyWindowWidth_) - x;
    const float b = float(keyWindowHeight_) - y;
    if (r <= 60 && b < r) return Bottom;
    if (r <= 60 && y >= r) return Right;
    if (r <= 60) return Top;
    if (x <= 60 && y < x) return Top;
    if (x <= 60 && x > b) return Bottom;
    if (x <= 60) return Left;
    if (b < 60) return Bottom;
    if (y >= 60) return None;
    return Top;
}

void BRVHelperBtn::dockedRightLook() {
    setAlpha(kDockedAlpha);
    setImage(sdkImageNamed(kRightImage));
    setImageEdgeInsets(ui::EdgeInsets{0, 0, 0, 30});
}

void BRVHelperBtn::startAnimation(int direction) {
    if (direction == None) {
        setStatus(1);
        return;
    }
    // Must come before the move: with status 1 the centre placed on an edge would count as a free
    // button and be pulled 60 points back in.
    setStatus(0);
    ui::animateWithDuration(kDockDuration, [this, direction] {
        const ui::Point c = center();
        switch (direction) {
            case Left: {
                // A landscape screen with a home indicator: the left edge is where the system's
                // gesture starts, so the button stays wholly on the screen.
                ui::Window* key = ui::Application::shared().keyWindow();
                const bool homeIndicator = port::DeviceProfile::current().systemMajorVersion() >= 11 && key &&
                                           key->safeAreaInsets().bottom > 0;
                if (homeIndicator && screenFlag_ == 0) {
                    // Centred at 60 with a width of 60, the button begins 30 points in; it counts
                    // as free, not docked.
                    setCenter({60, c.y});
                    setStatus(1);
                } else {
                    setCenter({0, c.y});
                    setImageEdgeInsets(ui::EdgeInsets{0, 30, 0, 0});
                    setImage(sdkImageNamed(kLeftImage));
                    setAlpha(kDockedAlpha);
                }
                break;
            }
            case Top:
                // In portrait the button stops below the top edge, its 90-point height starting at
                // 15, and is left free; in landscape its upper half goes off the screen.
                if (screenFlag_ == 1) {
                    setCenter({c.x, 60});
                    btnAnimations_ = None;
                    setStatus(1);
                } else {
                    setCenter({c.x, 0});
                }
                break;
            case Right:
                setCenter({keyWindowWidth_, c.y});
                dockedRightLook();
                break;
            case Bottom:
                setCenter({c.x, keyWindowHeight_});
                break;
            default:
                break;
        }
    });
}

// Exact comparison works because docking assigns these very values to the centre. One edge is
// handled per call, sides first: a free button at (0, 200) glides to (60, 200) in 0.1 s.
void BRVHelperBtn::moveWhenTouchToChangesStatus() {
    if (status_ != 1) return;
    const ui::Point c = center();
    if (c.x == 0) {
        starMoveToCenter({60, c.y});
    } else if (c.x == keyWindowWidth_) {
        starMoveToCenter({keyWindowWidth_ - 60, c.y});
    } else if (c.y == keyWindowHeight_) {
        starMoveToCenter({c.x, keyWindowHeight_ - 60});
    } else if (c.y == 0) {
        starMoveToCenter({c.x, 60});
    }
}

// 1 is portrait, 0 landscape or square. The sizes are the constructor's, so the flag describes the
// window the button was made for.
void BRVHelperBtn::recordScreenStatus() {
    screenFlag_ = keyWindowHeight_ > keyWindowWidth_ ? 1 : 0;
    moveWhenTouchToChangesStatus();
}

void BRVHelperBtn::setStatus(int status) {
    status_ = status;
    moveWhenTouchToChangesStatus();
}

void BRVHelperBtn::doShowHelperVC() {
    // Goes through shared(), which takes the mutex, so it has to finish before the lock below.
    hide();
    auto tabs = std::make_shared<QNSuTabBarVC>();
    tabs->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    tabs->setApi(&api());
    std::weak_ptr<BRVHelperBtn> weak;
    {
        std::lock_guard lock(sharedMutex());
        // For a button that is not the shared one weak stays empty, and the logout block then does
        // nothing.
        if (sharedSlot().get() == this) weak = sharedSlot();
    }
    tabs->logoutBlock = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->FailedBlock) self->FailedBlock("注销", "-9");
        self->cancelTimer();
    };
    ui::Window* window = BRVWindowManager::topWindow();
    if (window && window->rootViewController()) {
        window->rootViewController()->presentViewController(tabs, true);
    } else {
        nativeLog(LogWarning, "floating button: no window to open the user centre on");
    }
}

// --- online time --------------------------------------------------------------------------------

void BRVHelperBtn::startTimer() {
    nativeLog(LogInfo, "开启定时器");
    // One timer per button: a second login must not start a second stream of reports.
    cancelTimer();
    requestTimer();
}

// Dropping the pointer alone would not stop the reports, since the event handler holds the source
// too; cancelling also marks it, which ticks already posted and late answers check.
void BRVHelperBtn::cancelTimer() {
    if (!timer_) return;
    timer_->cancel();
    timer_.reset();
}

// Captures only the source, so the answer works even after the button is gone. Cancelling first
// means a second answer for the same source returns early and lays no second screen. With a null
// source the checks are skipped and the screen is shown.
std::function<void(const ReplyField&)> BRVHelperBtn::reportAnswerBlock(std::shared_ptr<port::TimerSource> source) {
    return [source = std::move(source)](const ReplyField&) {
        // An answer to a report whose timer has stopped since (a logout, another stop) comes
        // too late to stop a game.
        if (source && source->isCancelled()) return;
        // The day's allowance is spent: no more reports, and the game stops for good.
        if (source) source->cancel();
        auto over = std::make_shared<QNGameOverView>(ui::Screen::mainScreen().bounds());
        if (ui::Window* window = BRVWindowManager::topWindow()) window->addSubview(over);
    };
}

// Call it through startTimer: by itself it overwrites timer_ without cancelling the previous
// source, which would keep ticking with nothing left to stop it by.
void BRVHelperBtn::requestTimer() {
    auto source = port::TimerSource::create(port::globalQueue());
    timer_ = source;
    source->setTimer(port::Clock::current().now(),
                     std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(kReportInterval)));
    std::weak_ptr<BRVHelperBtn> weak;
    {
        std::lock_guard lock(sharedMutex());
        // As in doShowHelperVC, only the shared instance can be reached from the handler; for
        // another button each tick ends at the failed lock.
        if (sharedSlot().get() == this) weak = sharedSlot();
    }
    // The tick count is the timer's own; it is only touched on the main queue. The handler holds
    // the source until it is cancelled (which drops the handler).
    auto ticks = std::make_shared<long>(0);
    source->setEventHandler([weak, source, ticks] {
        port::MainLoop::main().post([weak, source, ticks] {
            // A stop that came between the tick and this turn of the main queue ends the reports.
            if (source->isCancelled()) return;
            auto self = weak.lock();
            if (!self) return;
            // The first tick is due at once and is only counted; the reports go out on the later
            // ones, at about 120 s, 240 s and so on.
            if (*ticks >= 1) {
                QNLoginAPI::doUploadUserOlineTimeBlock(self->api(), reportAnswerBlock(source));
            }
            ++*ticks;
        });
    });
    // Resumed last, when timer_ and the handler are in place for the immediate first tick.
    source->resume();
}

// --- the facade's hold ------------------------------------------------------------------------

void BRVHelperButtonPart::hide() { BRVHelperBtn::hide(); }

// shared() makes the button if there is none yet, so this also works before its first use.
void BRVHelperButtonPart::cancelTimer() { BRVHelperBtn::shared()->cancelTimer(); }

}  // namespace velto::channel_sdk
