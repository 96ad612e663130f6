// The limited label: rows and full height measured by port/text at the owner's wrap width, the
// label one line high after every text, the rounding of both numbers (a small fixture fixes the
// measured height), the frame it keeps from layout, its dump, and the text inked when unfolded.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_show_label.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using channel_sdk::QNShowLabel;
using ui::Rect;

// Lines the text takes at width w in font, as port/text breaks them.
int linesOf(const std::string& text, const ui::Font& font, double w) {
    return int(std::llround(ui::Label::measure(text, font, w).height / font.lineHeight()));
}

class QnShowLabel : public UiTest {};

const std::string kLong =
    "每日登录即可领取福利礼包，连续登录七天可额外获得稀有道具。活动期间充值任意金额，"
    "均可参与抽奖，奖品包括限定皮肤、金币和经验加成卡。 Rewards reset at midnight.";

TEST_F(QnShowLabel, RowsAndFullHeightAreMeasuredAtTheWrapWidth) {
    struct Case {
        const char* name;
        double fontSize, w;
        std::string text;
    };
    const Case cases[] = {
        {"short: one row", 14, 300, "福利"},
        {"long, narrow", 14, 120, kLong},
        {"long, wide", 14, 330, kLong},
        {"paragraphs", 16, 200, "第一段\n第二段很长很长很长很长很长很长很长很长很长很长很长\n\n第四段"},
        {"big font", 30, 250, kLong},
        {"empty text", 14, 300, ""},
        {"set before w: measured at width 0", 14, 0, kLong + "\n" + kLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = std::make_shared<QNShowLabel>(Rect(12, 40, 351, 100));
        label->setFont(ui::Font::systemFont(c.fontSize));
        label->setW(c.w);
        label->setText(c.text);
        const ui::Font& font = *label->font();
        const double h = ui::Label::measure(c.text, font, c.w).height;
        EXPECT_EQ(label->rows(), linesOf(c.text, font, c.w));
        EXPECT_EQ(label->maxHeight(), int32_t(std::ceil(h)));
        // Whatever the text, the label itself is one line high, at the frame it was given, with
        // no limit on its lines.
        EXPECT_EQ(label->frame(), Rect(12, 40, 351, font.lineHeight()));
        EXPECT_EQ(label->numberOfLines(), 0);
        EXPECT_EQ(label->text(), c.text);
    }
    // Width 0 breaks only at line breaks: a text set before w looks like two rows.
    QNShowLabel early(Rect(0, 0, 100, 20));
    early.setText(kLong + "\n" + kLong);
    EXPECT_EQ(early.rows(), 2);
    early.setW(100);
    EXPECT_EQ(early.rows(), 2);  // a new w waits for the next text
    early.setText(early.text());
    EXPECT_GT(early.rows(), 6);
}

// Reports a fixed measured height, to pin down how the label turns heights into numbers.
class FixedHeightLabel : public QNShowLabel {
public:
    ui::Size sizeThatFits(ui::Size size) const override {
        asked = size;
        return {size.width, height};
    }
    double height = 0;
    mutable ui::Size asked;
};

TEST_F(QnShowLabel, WholeRowsAreTruncatedAndTheHeightRoundedUp) {
    FixedHeightLabel label;
    label.setFont(ui::Font::systemFont(15));
    label.setW(280);
    const double line = label.font()->lineHeight();
    struct Case {
        const char* name;
        double height;
        int32_t rows, maxHeight;
    };
    std::vector<Case> cases = {
        {"nothing", 0, 0, 0},
        {"40.2 points", 40.2, int32_t(40.2 / line), 41},
        {"a whole number stays", 60, int32_t(60 / line), 60},
        {"under one line", line * 0.99, 0, int32_t(std::ceil(line * 0.99))},
        {"two lines and a fraction", line * 2.7, 2, int32_t(std::ceil(line * 2.7))},
    };
    // n line heights exactly give n rows, for every n (the measured height is n times the
    // line height, and a quotient a hair under n would lose a row).
    for (int n = 1; n <= 400; ++n) cases.push_back({"n lines", line * n, n, int32_t(std::ceil(line * n))});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.height));
        label.height = c.height;
        label.setText("x");
        EXPECT_EQ(label.rows(), c.rows);
        EXPECT_EQ(label.maxHeight(), c.maxHeight);
    }
    // Asked at the wrap width with no bound on the height but the largest float.
    EXPECT_EQ(label.asked.width, 280);
    EXPECT_EQ(label.asked.height, double(FLT_MAX));
    // Heights past 32 bits stay defined.
    label.height = 1e12;
    label.setText("x");
    EXPECT_EQ(label.maxHeight(), INT32_MAX);
    EXPECT_EQ(label.rows(), INT32_MAX);
}

TEST_F(QnShowLabel, TheNextTextKeepsTheOriginAndWidthOfTheLastFrameOnly) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto label = std::make_shared<QNShowLabel>(Rect(15, 200, 345, 18));
    window->addSubview(label);
    label->setW(345);
    label->setText(kLong);
    const double line = label->font()->lineHeight();
    EXPECT_EQ(label->frame(), Rect(15, 200, 345, line));
    const int32_t rows = label->rows();
    // The owner unfolds it, then layout moves it; the next text keeps the new place and width.
    label->setFrame(Rect(15, 200, 345, label->maxHeight()));
    EXPECT_EQ(label->frame().height(), label->maxHeight());
    label->setFrame(Rect(8, 260, 300, 18));
    label->setText("新的福利说明");
    EXPECT_EQ(label->frame(), Rect(8, 260, 300, line));
    EXPECT_EQ(label->rows(), 1);
    // A font change waits for the next text too.
    label->setText(kLong);
    label->setFont(ui::Font::systemFont(24));
    EXPECT_EQ(label->rows(), rows);
    label->setText(kLong);
    EXPECT_GT(label->rows(), rows);
    EXPECT_EQ(label->frame().height(), label->font()->lineHeight());

    label->setName("fuliL");
    label->setW(280.5);
    label->setText("福利");
    const std::string dump = ui::dumpViewTree(*label);
    EXPECT_EQ(dump.rfind("QNShowLabel \"fuliL\" frame=(8 260; 300 ", 0), 0u) << dump;
    EXPECT_NE(dump.find(" w=280.5 rows=1 maxHeight=" + std::to_string(label->maxHeight()) + "\n"), std::string::npos)
        << dump;
}

TEST_F(QnShowLabel, UnfoldedTheTextIsInkedOverEveryRow) {
    auto label = std::make_shared<QNShowLabel>(Rect(0, 0, 200, 20));
    label->setBackgroundColor(ui::Color{1, 1, 1, 1});
    label->setTextColor(ui::Color{0, 0, 0, 1});
    label->setW(200);
    label->setText(kLong);
    ASSERT_GE(label->rows(), 3);
    label->setFrame(Rect(0, 0, 200, label->maxHeight()));
    const ui::Picture pic = ui::renderView(*label, 2);
    const double line = label->font()->lineHeight();
    auto inkInRow = [&](int row) {
        int n = 0;
        for (int y = int(row * line * 2) + 2; y < int((row + 1) * line * 2) - 2; ++y)
            for (int x = 0; x < pic.width; ++x) n += (pic.at(x, y) >> 24) < 100;
        return n;
    };
    for (int row = 0; row < label->rows(); ++row) EXPECT_GT(inkInRow(row), 20) << "row " << row;
    // Nothing below the last row.
    int below = 0;
    for (int y = int(label->rows() * line * 2) + 1; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) below += (pic.at(x, y) >> 24) < 100;
    EXPECT_EQ(below, 0);
}

}  // namespace
}  // namespace velto::test
