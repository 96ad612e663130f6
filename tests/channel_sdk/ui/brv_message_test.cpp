// The toast on the virtual clock (there at 2.29 s, gone at 2.3 s; two toasts fade each on its
// own schedule), its box and label sized from port/text's measures of the bold face it draws
// (one line up to W - 40 exactly, wrapped past it; a Latin line not cut at its ends), the width measure's fallbacks, and the top-window rule over a
// table of window setups.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/brv_message.h"
#include "port/ui/core/animation.h"
#include "port/ui/views/label.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using sdk::BRVMessage;
using ui::Rect;
using namespace std::chrono_literals;

class ToastTest : public UiTest {
protected:
    std::shared_ptr<ui::Window> fullWindow() {
        // Opaque as every window is unless set otherwise.
        auto w = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
        EXPECT_TRUE(w->isOpaque());
        return w;
    }
    // The toasts in view: its subviews that hold one label.
    static std::vector<ui::View*> toasts(const ui::View& view) {
        std::vector<ui::View*> out;
        for (const auto& v : view.subviews())
            if (v->subviews().size() == 1 && dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(v.get());
        return out;
    }
    static ui::Label& labelOf(ui::View* box) { return dynamic_cast<ui::Label&>(*box->subviews()[0]); }
};

TEST_F(ToastTest, ThereAt229GoneAt230) {
    auto window = fullWindow();
    window->makeKeyAndVisible();
    BRVMessage::showMessage("复制成功");
    ASSERT_EQ(toasts(*window).size(), 1u);
    ui::View* box = toasts(*window)[0];
    EXPECT_EQ(box->backgroundColor(), (ui::Color{0, 0, 0, 1}));
    EXPECT_EQ(box->layer().cornerRadius, 5);
    EXPECT_TRUE(box->clipsToBounds());
    EXPECT_EQ(box->alpha(), 0);  // the model is set at once; the presentation fades
    driver.advance(290ms);
    EXPECT_DOUBLE_EQ(ui::presentation(*box).alpha, 1);
    driver.advance(1000ms);  // 1.29 s: halfway through the fade
    EXPECT_GT(ui::presentation(*box).alpha, 0.3);
    EXPECT_LT(ui::presentation(*box).alpha, 0.7);
    driver.advance(1000ms);  // 2.29 s
    ASSERT_EQ(toasts(*window).size(), 1u);
    EXPECT_LT(ui::presentation(*box).alpha, 0.05);
    driver.advance(10ms);  // 2.3 s
    pump();
    EXPECT_TRUE(toasts(*window).empty());
}

TEST_F(ToastTest, BoxAndLabelFromTheMeasures) {
    // The label draws bold: its one line is as wide as the text in bold, which runs wider than
    // the regular face the width measure uses.
    const ui::FontRef bold = ui::Font::boldSystemFont(16);
    const double oneLine = bold->width("服务器错误");
    struct Case {
        std::string what, text;
        double viewWidth;
        bool wraps;
    };
    // The Latin line is where the faces differ: measured regular, it was cut at both ends.
    EXPECT_GT(bold->width("Wrong password for account"),
              BRVMessage::getWidthWithText("Wrong password for account", bold->lineHeight(), 16));
    const std::string longText = "这是一条很长很长的提示文字，它比视图的宽度减去四十点还要宽得多，所以要换行显示在多行之中";
    const Case cases[] = {
        {"short", "服务器错误", 375, false},
        {"latin one line", "Wrong password for account", 375, false},
        {"latin sized to its bold width", "Wrong password for account", bold->width("Wrong password for account") + 40,
         false},
        {"exactly W - 40", "服务器错误", oneLine + 40, false},
        {"just past W - 40", "服务器错误", oneLine + 39.5, true},
        {"long", longText, 375, true},
        {"empty", "", 375, false},
    };
    for (const Case& c : cases) {
        auto view = std::make_shared<ui::View>(Rect(0, 0, c.viewWidth, 600));
        BRVMessage::showMessage(c.text, view.get());
        ASSERT_EQ(toasts(*view).size(), 1u) << c.what;
        ui::View* box = toasts(*view)[0];
        ui::Label& label = labelOf(box);
        EXPECT_EQ(label.text(), c.text) << c.what;
        EXPECT_EQ(label.textColor(), (ui::Color{1, 1, 1, 1})) << c.what;
        EXPECT_EQ(label.font()->pointSize(), 16) << c.what;
        EXPECT_EQ(label.textAlignment(), ui::TextAlignment::Center) << c.what;
        EXPECT_TRUE(label.font()->isBold()) << c.what;
        const Rect lf = label.frame();
        EXPECT_EQ(lf.origin.x, 10) << c.what;
        EXPECT_EQ(lf.origin.y, 10) << c.what;
        if (c.wraps) {
            EXPECT_EQ(label.numberOfLines(), 0) << c.what;
            EXPECT_LE(lf.size.width, c.viewWidth - 40) << c.what;
            EXPECT_GE(lf.size.height, 2 * bold->lineHeight() - 0.01) << c.what;
        } else if (!c.text.empty()) {
            EXPECT_EQ(label.numberOfLines(), 1) << c.what;
            EXPECT_DOUBLE_EQ(lf.size.height, bold->lineHeight()) << c.what;
            // Nothing of the line is cut: the label holds its whole bold width.
            EXPECT_GE(lf.size.width, bold->width(c.text)) << c.what;
        }
        // The box: 20 wider and higher than the label, centred, two thirds down the free height.
        const Rect bf = box->frame();
        EXPECT_DOUBLE_EQ(bf.size.width, lf.size.width + 20) << c.what;
        EXPECT_DOUBLE_EQ(bf.size.height, lf.size.height + 20) << c.what;
        EXPECT_DOUBLE_EQ(bf.origin.x, (c.viewWidth - lf.size.width - 20) * 0.5) << c.what;
        EXPECT_DOUBLE_EQ(bf.origin.y, (600 - lf.size.height - 20) / 3 * 2) << c.what;
    }
}

// A server's message of one endless word: the toast shows what a screen can hold, cut between
// composed characters with an ellipsis, in a box inside the view, and lays it out at the cost of
// that cut text (the whole 4 MiB word took minutes of line breaking on the main thread).
TEST_F(ToastTest, AnEndlessWordShowsCutToWhatTheToastHolds) {
    struct Case {
        const char* what;
        std::string unit;  // the word is this, repeated
    } cases[] = {{"latin", "a"}, {"cjk", "错"}, {"combining marks", "e\u0301"}};
    for (const Case& c : cases) {
        std::string word = c.unit;
        while (word.size() < (4u << 20)) word += word;
        auto view = std::make_shared<ui::View>(Rect(0, 0, 375, 667));
        BRVMessage::showMessage(word, view.get());
        ASSERT_EQ(toasts(*view).size(), 1u) << c.what;
        ui::View* box = toasts(*view)[0];
        const std::string shown = labelOf(box).text();
        const std::string ellipsis = "…";
        ASSERT_GT(shown.size(), ellipsis.size()) << c.what;
        EXPECT_LE(shown.size(), 2048 + ellipsis.size()) << c.what;
        EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << c.what;
        const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(kept.size() % c.unit.size(), 0u) << c.what;  // whole characters, marks with their letters
        EXPECT_EQ(word.compare(0, kept.size(), kept), 0) << c.what;
        EXPECT_LE(box->frame().size.height, 667) << c.what;
        EXPECT_GE(box->frame().origin.y, 0) << c.what;
    }
}

TEST_F(ToastTest, TwoToastsFadeEachOnItsOwnAndNothingForNoTextOrView) {
    auto view = std::make_shared<ui::View>(Rect(0, 0, 375, 600));
    BRVMessage::showMessage(std::nullopt, view.get());
    BRVMessage::showMessage("x", nullptr);
    EXPECT_TRUE(view->subviews().empty());

    BRVMessage::showMessage("第一", view.get());
    driver.advance(1000ms);
    BRVMessage::showMessage("第二", view.get());
    auto shown = toasts(*view);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->frame().origin.y, shown[1]->frame().origin.y);  // same place
    EXPECT_EQ(labelOf(shown[1]).text(), "第二");                        // the later on top
    driver.advance(1300ms);                                              // 2.3 s after the first
    pump();
    shown = toasts(*view);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(labelOf(shown[0]).text(), "第二");
    driver.advance(1000ms);
    pump();
    EXPECT_TRUE(toasts(*view).empty());

    // No window at all: nothing shows and nothing breaks.
    BRVMessage::showMessage("nowhere");
}

TEST_F(ToastTest, WidthMeasureFallbacks) {
    const double h = 20;
    struct Case {
        const char* what;
        double got, want;
    };
    const Case cases[] = {
        {"size 0 is 13", BRVMessage::getWidthWithText("abc", h, 0), BRVMessage::getWidthWithText("abc", h, 13)},
        {"negative size is 13", BRVMessage::getWidthWithText("abc", h, -2), BRVMessage::getWidthWithText("abc", h, 13)},
        {"empty is 无", BRVMessage::getWidthWithText("", h, 16), BRVMessage::getWidthWithText("无", h, 16)},
        {"absent is 无", BRVMessage::getWidthWithText(std::nullopt, h, 16), BRVMessage::getWidthWithText("无", h, 16)},
        {"negative height", BRVMessage::getWidthWithText("abc", -5, 16), BRVMessage::getWidthWithText("abc", 0, 16)},
        {"port/text's width", BRVMessage::getWidthWithText("hello world", h, 16),
         ui::Font::systemFont(16)->width("hello world")},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
    EXPECT_NE(BRVMessage::getWidthWithText("abc", h, 0), BRVMessage::getWidthWithText("abc", h, 16));
}

TEST_F(ToastTest, TopWindowTable) {
    struct Setup {
        bool hidden, opaque;
        Rect frame;
    };
    const Rect full(0, 0, 375, 667), small(0, 0, 300, 400);
    struct Case {
        const char* what;
        Setup key;
        std::vector<Setup> others;  // in order of creation, the last front-most
        int want;                   // -1: the key window, else the index in others
    };
    const Case cases[] = {
        {"key qualifies", {false, true, full}, {{false, true, full}}, -1},
        {"key hidden", {true, true, full}, {{false, true, full}, {false, true, full}}, 1},
        {"key transparent", {false, false, full}, {{false, true, full}, {true, true, full}}, 0},
        {"key small", {false, true, small}, {{false, true, full}, {false, false, full}}, 0},
        {"none qualifies", {false, false, full}, {{false, true, small}, {true, true, full}}, -1},
    };
    for (const Case& c : cases) {
        auto key = std::make_shared<ui::Window>(c.key.frame);
        key->setOpaque(c.key.opaque);
        key->makeKeyAndVisible();
        key->setHidden(c.key.hidden);
        std::vector<std::shared_ptr<ui::Window>> others;
        for (const Setup& s : c.others) {
            auto w = std::make_shared<ui::Window>(s.frame);
            w->setOpaque(s.opaque);
            w->setHidden(s.hidden);
            others.push_back(w);
        }
        ui::Window* want = c.want < 0 ? key.get() : others[size_t(c.want)].get();
        EXPECT_EQ(sdk::BRVWindowManager::topWindow(), want) << c.what;
    }
}

}  // namespace
}  // namespace velto::test
