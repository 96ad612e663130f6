#pragma once
// A kit screen as the channel SDK shows one over a game: a plain window at the game's level,
// shown after the game's, whose root is a navigation controller (orange bar, title) over a list
// screen: a table with a header (an image and a button) and rows of labels. Beside it an alert
// window (level 2000, shown first, half transparent, a line of text) and a red window at level
// 3000 that stays hidden. Every colour differs from its neighbours, so that tests can tell from
// a pixel which view (and which window) painted it. Used by the compositor's PNG test and the
// drawing bench.
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::test {

namespace kit {

namespace ui = port::ui;

inline constexpr ui::Color kBar{1, 0.5, 0, 1};           // the navigation bar
inline constexpr ui::Color kHeader{0.85, 0.85, 0.85, 1};  // the table header
inline constexpr ui::Color kButton{0, 0, 1, 1};
inline constexpr ui::Color kCell{1, 1, 1, 1};
inline constexpr ui::Color kSelected{1, 1, 0, 1};         // the second row's cell
inline constexpr ui::Color kAlert{0, 0, 0, 1};            // at the window's alpha 0.5
inline constexpr ui::Color kImageTop{1, 0, 1, 1}, kImageBottom{0, 1, 1, 1};

// 20 x 20 points at scale 2: magenta over cyan, drawn through an image context.
inline std::shared_ptr<ui::Image> twoToneImage() {
    ui::ImageContext context({20, 20}, false, 2);
    context.drawContext().fillRect(ui::Rect(0, 0, 20, 10), kImageTop);
    context.drawContext().fillRect(ui::Rect(0, 10, 20, 10), kImageBottom);
    return context.image();
}

class ListScreen final : public ui::ViewController, public ui::TableViewDataSource {
public:
    static constexpr int kRows = 20;
    static constexpr double kRowHeight = 32, kHeaderHeight = 56;

    void loadView() override {
        table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 160, 200));
        table_->setBackgroundColor(kCell);
        table_->setRowHeight(kRowHeight);
        auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 160, kHeaderHeight));
        header->setBackgroundColor(kHeader);
        image_ = std::make_shared<ui::ImageView>(ui::Rect(8, 8, 40, 40));
        image_->setImage(twoToneImage());
        header->addSubview(image_);
        button_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(60, 13, 88, 30));
        button_->setBackgroundColor(kButton);
        button_->layer().cornerRadius = 4;
        button_->setTitle("Enter");
        button_->setTitleColor(ui::Color{1, 1, 1, 1});
        header->addSubview(button_);
        table_->setTableHeaderView(header);
        table_->registerCell("row", [](const std::string& id) { return std::make_shared<ui::TableViewCell>(id); });
        table_->setDataSource(this);
        setView(table_);
    }
    int numberOfRows(ui::TableView&, int) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCell("row", path);
        cell->setBackgroundColor(path.row == 1 ? kSelected : kCell);
        cell->textLabel().setText("Server " + std::to_string(path.row + 1));
        cell->textLabel().setFont(ui::Font::systemFont(14));
        return cell;
    }
    ui::TableView* table() const { return table_.get(); }
    ui::Button* button() const { return button_.get(); }
    ui::ImageView* image() const { return image_.get(); }

private:
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::ImageView> image_;
};

}  // namespace kit

struct KitScreen {
    std::shared_ptr<port::ui::Window> card, alert, hidden;
    std::shared_ptr<kit::ListScreen> list;
    std::shared_ptr<port::ui::NavigationController> navigation;
    std::shared_ptr<port::ui::Label> alertText;

    // card and alert frames in screen points. The alert window is shown first: its level, not
    // the order, puts it in front of the card.
    static KitScreen show(const port::ui::Rect& cardFrame, const port::ui::Rect& alertFrame) {
        namespace ui = port::ui;
        KitScreen k;
        k.alert = std::make_shared<ui::Window>(alertFrame);
        k.alert->setWindowLevel(2000);
        k.alert->setBackgroundColor(kit::kAlert);
        k.alert->setAlpha(0.5);
        k.alertText = std::make_shared<ui::Label>(ui::Rect(6, 0, alertFrame.width() - 12, alertFrame.height()));
        k.alertText->setText("Saved");
        k.alertText->setTextColor(ui::Color{1, 1, 1, 1});
        k.alertText->setFont(ui::Font::boldSystemFont(16));
        k.alert->addSubview(k.alertText);
        k.alert->setHidden(false);

        k.hidden = std::make_shared<ui::Window>();
        k.hidden->setWindowLevel(3000);
        k.hidden->setBackgroundColor(ui::Color{1, 0, 0, 1});

        k.list = std::make_shared<kit::ListScreen>();
        k.list->setTitle("Servers");
        k.navigation = std::make_shared<ui::NavigationController>(k.list);
        k.navigation->navigationBar().setBarTintColor(kit::kBar);
        k.card = std::make_shared<ui::Window>(cardFrame);
        k.card->setRootViewController(k.navigation);
        k.card->setHidden(false);  // shown without becoming key, as the SDK shows its login window
        k.card->layoutIfNeeded();
        return k;
    }
};

}  // namespace velto::test
