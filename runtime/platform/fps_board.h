#pragma once
// The FPS board: an overlay at the top left of the game's container view with the frame rates
// and the last frame's draw calls (two lines), the runtime version (one line) and a log panel
// where script errors, failed requests and the game's own lines stay for five counted seconds,
// in white, yellow or red. The player's frame updates it every frame, which also tells the host
// once per process that the game draws ("@veltoGameStarted"), board or not. Its labels are
// port/ui labels in the container, which the game view's compositor draws over each presented
// frame. One process-wide instance fills the runtime's fpsBoard slot. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/views/label.h"
#include "runtime/core/service_slots.h"

namespace velto {

// One line of the log panel.
class FPSLogItem {
public:
    // type 1 colours the text yellow, 2 red; others leave the panel's colour.
    FPSLogItem(std::string_view text, int type, int64_t timeStamp, double textSize);
    port::ui::AttributedString logText;
    int64_t timeStamp = 0;
    double width = 0, height = 0;
};

// The log panel: lines in arrival order, the front ones shown while they fit under the
// container's height; a line goes once five counted seconds have passed since it came.
class FPSLog {
public:
    static constexpr int64_t kDuration = 5;
    // time: the log time handed on by the board (not used: lines stay kDuration seconds).
    FPSLog(port::ui::View* superView, double textSize, int offset, int time);
    void sendLog(std::string_view text, int type);
    void addLog(FPSLogItem item);
    // Counts at most one second a call (seconds above 1 count as 1).
    void update(double seconds);
    void removeAllViews();

    const std::shared_ptr<port::ui::Label>& label() const { return label_; }
    size_t lineCount() const { return logArray_.size(); }
    int displayCount() const { return displayCount_; }
    int64_t timeStamp() const { return timeStamp_; }

private:
    void showLabel();

    std::vector<FPSLogItem> logArray_;
    int displayCount_ = 0;
    int64_t timeStamp_ = 0;
    double dt_ = 0;
    int64_t duration_ = kDuration;
    std::shared_ptr<port::ui::Label> label_;
    port::ui::AttributedString labelText_;
    int x_ = 0, y_ = 0;
    double width_ = 0, height_ = 0;
    double maxHeight_ = 0;
    double textSize_ = 0;
};

class FPSBoardIos {
public:
    explicit FPSBoardIos(port::ui::View* superView);
    void updateFPS(int fps, int jsFps, int draw);
    void setBackgroundColor(const port::ui::Color& color);
    void removeAllViews();

    const std::shared_ptr<port::ui::Label>& fpsLabel() const { return fpsLabel_; }
    const std::shared_ptr<port::ui::Label>& versionLabel() const { return versionLabel_; }
    FPSLog& log() { return *fpsLog_; }
    double textSize() const { return textSize_; }

    // The colours of the rate line.
    static port::ui::Color orange() { return {1, 0.5, 0, 1}; }
    static port::ui::Color yellow() { return {1, 1, 0, 1}; }

private:
    std::unique_ptr<FPSLog> fpsLog_;
    std::shared_ptr<port::ui::Label> versionLabel_;
    std::shared_ptr<port::ui::Label> fpsLabel_;
    int nativeFPS_ = 0, jsFPS_ = 0, draw_ = 0;
    double textSize_ = 0;
};

// The process-wide board and its class operations, as the runtime's slot.
class FpsBoard final : public FpsBoardService {
public:
    static std::shared_ptr<FpsBoard> shared();

    void update(NativeContext* context) override;
    // Enabled: a new board in container (replacing any earlier one); not enabled: nothing.
    void setEnabled(bool enabled, port::ui::View* container) override;
    bool enabled() const override { return board_ != nullptr; }
    void log(std::string_view text, int type) override;
    void destroy() override;
    void onNativeRenderInitialized() override;

    // Null while hidden.
    FPSBoardIos* board() const { return board_.get(); }
    // Whether "@veltoGameStarted" went out in this process.
    static bool gameStartedSent();
    // Back to a fresh process's state (tests run many games in one process).
    static void forgetGameStarted();

private:
    std::unique_ptr<FPSBoardIos> board_;
};

}  // namespace velto
