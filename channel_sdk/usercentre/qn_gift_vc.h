#pragma once
// The gift packs of the game (`QNGiftVC`, the scene "QNGiftVC" of the storyboard "QNSuTabBarVC",
// the welfare container's "礼包" page): a row of type buttons (tags 10, 11, ...; the server's
// type is the tag - 10) over the packs of the selected type, one row each from the interface
// file "QNGiftCell". An unclaimed pack is claimed with its row's button (a coded request; a yes
// reloads the list so the row shows the server's state); a claimed one copies its code to the
// general pasteboard. The list is a form request whose answer is a bare JSON array of packs;
// anything else fails the list and keeps the rows, and the type whose packs they are is selected
// again. Main thread only; answers reach the page and
// its rows only while they live, and an answer for a type no longer selected reaches nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/scroll_view.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// Registers the gift page's interface classes (once).
void addGiftInterfaceClasses();

// One pack. `dic` is the reply's entry as it came; missing, null or wrong-typed keys read as
// absent ("" and false).
class QNGiftCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNGiftCell";
    static constexpr const char* kClaimPath = "Card/receive";
    static constexpr const char* kCopied = "复制成功";
    // The copy's toast waits this long after the code went to the pasteboard.
    static constexpr double kCopiedToastDelay = 0.1;

    QNGiftCell() : ui::TableViewCell(kReuseIdentifier) {}
    ~QNGiftCell() override;
    std::string className() const override { return "QNGiftCell"; }
    void connections(ui::Connections& table) override;

    std::weak_ptr<ui::Label> nameL, showL, timeL;
    std::weak_ptr<ui::Button> btn;
    // Set by the page: reloads the list (after a claim the server took).
    std::function<void()> doRefrsh;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }
    const port::Value& dic() const { return dic_; }
    void setDic(port::Value pack);
    // Whether the pack's "status" reads as true (this player holds it).
    bool isClaimed() const;

    // The button: copies a claimed pack's code, claims an unclaimed one.
    void doBtnClick(ui::Button& sender);
    // The claim's answer, decoded; null: the transport failed.
    void claimAnswered(const port::Value* reply);

private:
    ApiServices& api() const;

    port::Value dic_;
    ApiServices* api_ = nullptr;
    std::shared_ptr<QNGiftCell*> self_ = std::make_shared<QNGiftCell*>(this);
};

class QNGiftVC : public ui::ViewController,
                 public ui::InterfaceObject,
                 public ui::TableViewDataSource,
                 public ui::TableViewDelegate {
public:
    static constexpr const char* kListPath = "Sdkdetail/card";
    static constexpr double kRowHeight = 120;
    // At most this many rows are laid out at full height inside the page's scroll; a longer list
    // keeps that height and scrolls inside its panel (a table as tall as every row builds a cell
    // for each, which a list of many thousands of packs would not survive).
    static constexpr int kMaxLaidOutRows = 100;

    // A new page from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNGiftVC> fromStoryboard();

    QNGiftVC();
    ~QNGiftVC() override;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) {
        api_ = api;
        requests_.setApi(api);
    }

    std::weak_ptr<ui::ScrollView> scrollView;
    std::weak_ptr<ui::View> giftView, btnsView;
    std::weak_ptr<ui::Button> oneBtn, nowBtn;
    std::weak_ptr<ui::TableView> tableView;
    std::weak_ptr<ui::LayoutConstraint> tableViewH;
    // The packs, each the reply's object entry as it came.
    std::vector<port::Value> dataSource;

    // The type sent as "lx": the selected button's tag - 10.
    int64_t selectedType() const;

    void connections(ui::Connections& table) override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    // A type button: selects it and asks for its packs; the selected one does nothing.
    void doBtnClick(ui::Button& sender);
    // Asks for the selected type's packs.
    void loadData();

    // The list's answer, decoded (a bare array of packs; anything else fails the list).
    bool didLoadList(const port::Value& reply);
    // A failed list: the toast, the rows as they were.
    void listFailed();

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

private:
    // Shows button as the selected type (its colour and state; the one selected before cleared).
    void selectType(const std::shared_ptr<ui::Button>& button);

    ApiServices* api_ = nullptr;
    ListRequests requests_;
    std::shared_ptr<QNGiftVC*> self_ = std::make_shared<QNGiftVC*>(this);
    // The type of the packs shown (before any: the first).
    std::weak_ptr<ui::Button> shownType_;
};

}  // namespace velto::channel_sdk
