#pragma once
// QNShowLabel: a label that measures its whole text at a wrap width set by its owner and
// publishes how many whole lines it needs (rows) and how tall it is in full (maxHeight), while
// its own frame stays one line high. The owner folds the text to a few lines or unfolds it by
// sizing the label itself. The welfare screen owns it; it calls port/ui's label and fonts.
// Main thread only.
#include <cstdint>
#include <string>

#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNShowLabel : public ui::Label {
public:
    QNShowLabel();
    explicit QNShowLabel(const ui::Rect& frame);
    std::string className() const override { return "QNShowLabel"; }

    // Passes the frame on, remembers its origin and width for the next text, and lets the
    // text run over as many lines as it has.
    void setFrame(const ui::Rect& frame) override;
    // Shows the text one line high at the last frame's origin and width, then measures it at
    // width w: maxHeight is the height rounded up to a whole point, rows the whole lines.
    // Set w first: a text set before is measured at width 0.
    void setText(std::string text) override;

    double w() const { return w_; }
    void setW(double w) { w_ = w; }
    int32_t rows() const { return rows_; }
    void setRows(int32_t rows) { rows_ = rows; }
    int32_t maxHeight() const { return maxHeight_; }
    void setMaxHeight(int32_t maxHeight) { maxHeight_ = maxHeight; }

    std::string dumpDetails() const override;

private:
    double w_ = 0;
    int32_t rows_ = 0;
    int32_t maxHeight_ = 0;
    double x_ = 0, y_ = 0, width_ = 0;
};

}  // namespace velto::channel_sdk
