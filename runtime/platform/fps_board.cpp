/*
 * Draws frame rates, the version and a timed log as labels in a container view. Each frame the
 * process-wide board reads the context's counters, reports the first drawn game frame to the host,
 * then refreshes the rate label and advances the log's clock. The log keeps a queue whose front
 * part is on show; the joined text, the shown count and the summed height describe that same part
 * and must change together. Without a board the start report still goes out, but log lines are
 * dropped.
 */
#include "runtime/platform/fps_board.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdlib>

#include "port/ui/core/screen.h"
#include "runtime/context/native_context.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/player.h"
#include "runtime/render/gl/gl_state.h"

namespace velto {

namespace {

using port::ui::Color;
using port::ui::Rect;

// The build of this runtime version, shown beside it.
constexpr char kRuntimeBuild[] = "24082931";

// Kept outside the board so that hiding or replacing the board doesn't cause a second report.
bool gGameStartedSent = false;

Color red() { return {1, 0, 0, 1}; }

}  // namespace

// ---- one line ---------------------------------------------------------------------------------

FPSLogItem::FPSLogItem(std::string_view text, int type, int64_t stamp, double textSize)
    : logText(std::string(text)), timeStamp(stamp) {
    if (type == 1) logText.setColor(0, logText.length(), FPSBoardIos::yellow());
    if (type == 2) logText.setColor(0, logText.length(), red());
    const port::ui::Rect screen = port::ui::Screen::mainScreen().bounds();
    // Measured once with the panel's font size and the screen's width as limit; the panel later
    // adds and subtracts this stored height, so it must not change while the line is queued.
    const port::ui::Size size =
        port::ui::Label::measure(logText.string(), *port::ui::Font::systemFont(textSize), screen.width());
    width = std::min(size.width, screen.width());
    height = std::min(size.height, screen.height());
}

// ---- the log panel ----------------------------------------------------------------------------

FPSLog::FPSLog(port::ui::View* superView, double textSize, int offset, int /*time*/)
    : y_(offset), textSize_(textSize) {
    logArray_.reserve(20);
    // Without a superview the room is 0, so lines with any height queue up and expire unseen.
    maxHeight_ = superView ? superView->frame().height() - offset : 0;
    label_ = std::make_shared<port::ui::Label>(Rect(x_, y_, 0, 0));
    label_->setName("fpsLog");
    label_->setBackgroundColor(Color{0, 0, 0, 0.5});
    label_->setNumberOfLines(0);
    label_->setFont(port::ui::Font::systemFont(textSize));
    // Lines of no type of their own read white on the dark panel.
    label_->setTextColor(Color{1, 1, 1, 1});
    if (superView) superView->addSubview(label_);
}

void FPSLog::sendLog(std::string_view text, int type) { addLog(FPSLogItem(text, type, timeStamp_, textSize_)); }

void FPSLog::addLog(FPSLogItem item) {
    logArray_.push_back(std::move(item));
    const FPSLogItem& added = logArray_.back();
    // A new line shows at once only if all earlier ones already show; otherwise it would overtake
    // them. With 2 of 3 lines shown, a fourth makes the size 4, and 2 + 1 differs from 4, so it
    // waits for update.
    if (size_t(displayCount_) + 1 != logArray_.size() || height_ + added.height > maxHeight_) return;
    ++displayCount_;
    labelText_.append(added.logText);
    height_ += added.height;
    width_ = std::max(width_, added.width);
    showLabel();
}

void FPSLog::update(double seconds) {
    // The cap keeps dt_ below 2, so one subtraction is enough and a call advances the clock by at
    // most one tick: 0.9 plus a 3-second stall gives 1.9, one tick, and 0.9 carried over.
    dt_ += std::min(seconds, 1.0);
    if (dt_ < 1.0) return;
    dt_ -= 1.0;
    ++timeStamp_;
    if (logArray_.empty()) return;
    bool changed = false;
    // Expire.
    size_t gone = 0;
    // Stamps never decrease along the queue, so the first line still young enough ends the search.
    // A line stamped 3 goes at tick 8.
    while (gone < logArray_.size() && timeStamp_ - logArray_[gone].timeStamp >= duration_) {
        const FPSLogItem& item = logArray_[gone];
        // Shown lines are always the front ones, so the expiring line is on show exactly when the
        // count is at least 1. Lines that were still waiting have no text or height to take back.
        if (displayCount_ >= 1) {
            labelText_.deleteFront(item.logText.length());
            --displayCount_;
            height_ -= item.height;
        }
        ++gone;
        changed = true;
    }
    logArray_.erase(logArray_.begin(), logArray_.begin() + ptrdiff_t(gone));
    // Fill.
    while (size_t(displayCount_) < logArray_.size() && height_ + logArray_[size_t(displayCount_)].height <= maxHeight_) {
        // After the erase, displayCount_ is the index of the first waiting line. Filling stops at
        // the first that doesn't fit, even if a shorter one follows, which keeps arrival order.
        const FPSLogItem& item = logArray_[size_t(displayCount_)];
        labelText_.append(item.logText);
        height_ += item.height;
        ++displayCount_;
        changed = true;
    }
    if (!changed) return;
    width_ = 0;
    // Width is a maximum, not a sum, so it can't be reduced when the widest line leaves and is
    // found anew.
    for (int i = 0; i < displayCount_; ++i) width_ = std::max(width_, logArray_[size_t(i)].width);
    if (displayCount_ == 0) height_ = 0;  // no rounding left over once nothing shows
    showLabel();
}

void FPSLog::showLabel() {
    label_->setAttributedText(labelText_);
    label_->setFrame(Rect(x_, y_, width_, height_));
}

void FPSLog::removeAllViews() { label_->removeFromSuperview(); }

// ---- the board --------------------------------------------------------------------------------

FPSBoardIos::FPSBoardIos(port::ui::View* superView) {
    const int h = superView ? int(superView->bounds().height()) : 0;
    int labelWidth = 150, lineHeight = 15;
    textSize_ = 12;
    if (h <= 449) {
        // Low containers scale the layout to a thirtieth of their height: 300 points give lines of
        // 10, labels 100 wide and text of 7.5. From 450 up the fixed sizes hold.
        lineHeight = h / 30;
        labelWidth = 10 * lineHeight;
        textSize_ = 0.75 * lineHeight;
    }
    const Color white{1, 1, 1, 1}, background{1, 0, 0, 0.25};
    auto makeLabel = [&](const char* name, const Rect& frame, int lines) {
        auto label = std::make_shared<port::ui::Label>(frame);
        label->setName(name);
        label->setTextColor(white);
        label->setBackgroundColor(background);
        label->setFont(port::ui::Font::systemFont(textSize_));
        label->setNumberOfLines(lines);
        if (superView) superView->addSubview(label);
        return label;
    };
    fpsLabel_ = makeLabel("fpsLabel", Rect(0, 0, labelWidth, 2 * lineHeight), 2);
    fpsLabel_->setText("FPS: 0\nDraw: 0");
    versionLabel_ = makeLabel("versionLabel", Rect(0, 2 * lineHeight, labelWidth, lineHeight), 1);
    char version[256];
    if (RuntimeOptions::contains(option_keys::kFrameworkVersion)) {
        std::snprintf(version, sizeof version, "[%s][%s]", VeltoNativePlayer_ios::kRuntimeVersion,
                      RuntimeOptions::get(option_keys::kFrameworkVersion, "").c_str());
    } else {
        std::snprintf(version, sizeof version, "[%s.%s%s]", VeltoNativePlayer_ios::kRuntimeVersion, kRuntimeBuild, "");
    }
    versionLabel_->setText(version);
    const std::string logTime = RuntimeOptions::get(option_keys::kFpsLogTime, "30");
    fpsLog_ = std::make_unique<FPSLog>(superView, textSize_, 3 * lineHeight, int(std::strtol(logTime.c_str(), nullptr, 10)));
}

void FPSBoardIos::updateFPS(int fps, int jsFps, int draw) {
    // Setting the text only on a change spares the label needless work on most frames.
    if (fps == nativeFPS_ && jsFps == jsFPS_ && draw == draw_) return;
    char text[96];
    int n = std::snprintf(text, sizeof text, "FPS: ");
    if (fps >= 0) n += std::snprintf(text + n, sizeof text - size_t(n), "%d / ", fps);
    std::snprintf(text + n, sizeof text - size_t(n), "%d\nDraw: %d", jsFps, draw);
    fpsLabel_->setText(text);
    // With a script rate of 30, a native rate of 60 shows white, 50 yellow and 30 orange.
    fpsLabel_->setTextColor(fps >= 58 ? Color{1, 1, 1, 1} : fps > jsFps ? yellow() : orange());
    nativeFPS_ = fps;
    jsFPS_ = jsFps;
    draw_ = draw;
}

void FPSBoardIos::setBackgroundColor(const Color& color) {
    fpsLabel_->setBackgroundColor(color);
    versionLabel_->setBackgroundColor(color);
}

void FPSBoardIos::removeAllViews() {
    fpsLabel_->removeFromSuperview();
    versionLabel_->removeFromSuperview();
    fpsLog_->removeAllViews();
}

// ---- the process-wide board --------------------------------------------------------------------

std::shared_ptr<FpsBoard> FpsBoard::shared() {
    static const std::shared_ptr<FpsBoard> board = std::make_shared<FpsBoard>();
    return board;
}

void FpsBoard::update(NativeContext* context) {
    if (!context) return;
    // Outside debug mode the native rate is -1, which makes updateFPS leave out the "native / "
    // part.
    const int native = context->debugMode() ? context->updateCounter().getRoundedFps() : -1;
    const int js = context->presentCounter().getRoundedFps();
    if (js >= 1 && !gGameStartedSent) {
        // Set before the call, so an update entered again from the host's handler can't report
        // twice.
        gGameStartedSent = true;
        char value[16];
        std::snprintf(value, sizeof value, "%d", native);
        ExternalInterface::callNative("@veltoGameStarted", value);
    }
    if (!board_) return;
    board_->updateFPS(native, js, int(GLState::previousFrameDrawCalls()));
    board_->log().update(context->frameDelta());
}

void FpsBoard::setEnabled(bool enabled, port::ui::View* container) {
    if (!enabled) return;
    // The old labels leave their container first; otherwise they could stay on screen beneath the
    // new ones.
    if (board_) board_->removeAllViews();
    board_ = std::make_unique<FPSBoardIos>(container);
}

void FpsBoard::log(std::string_view text, int type) {
    if (!board_) return;
    std::string line(text);
    // The panel joins its lines into one text, so each carries its own line break, which is also
    // counted when the line is measured and later cut from the front.
    line += '\n';
    board_->log().sendLog(line, type);
}

void FpsBoard::destroy() {
    if (!board_) return;
    board_->removeAllViews();
    board_.reset();
}

void FpsBoard::onNativeRenderInitialized() {
    // Turns the translucent red background green; a board made later starts red again.
    if (board_) board_->setBackgroundColor(Color{0, 1, 0, 0.25});
}

bool FpsBoard::gameStartedSent() { return gGameStartedSent; }
void FpsBoard::forgetGameStarted() { gGameStartedSent = false; }

}  // namespace velto
