#pragma once
// The ledgers of the player's stored values: platform coins, vouchers and star coins, each with
// an income and an expense tab (their own server paths) and, for vouchers and star-coin income, a
// drop-down filter by source sent as "screen". One screen serves the three kinds; the opener
// sets `isPtb` or `isStars` (platform coins win when both are set) before it is shown. The list
// pages through the list base: the first page replaces the rows, the footer asks the list shown
// (whatever tab or filter is selected) for `page` + 1 and only a reply with that page's number
// appends. A tab or filter change whose first page is not taken puts the tab, the menu and the
// filter back to the list whose rows are shown. The scene "QNSuBillVC" of the storyboard
// "QNSuTabBarVC" carries the header (tabs, underline, currency label); rows come from the
// interface file "QNSuBillCell". Main thread only; replies reach the screen only while it lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// A row: the reply's entry as it came ("money", "time", "remark").
class QNSuBillCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSuBillCell";
    QNSuBillCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSuBillCell"; }
    void connections(ui::Connections& table) override;

    std::weak_ptr<ui::Label> timeL, numL, extL;

    const port::Value& dic() const { return dic_; }
    void setDic(port::Value dic);
    // Income: the amount shows "+", expense "-"; the sign never comes from the amount.
    void setIsGet(bool isGet);

private:
    void fill();
    port::Value dic_;
    bool isGet_ = false;
};

class QNSuBillVC : public QNRefreshViewController,
                   public ui::InterfaceObject,
                   public ui::DropDownMenuDataSource,
                   public ui::DropDownMenuDelegate {
public:
    static constexpr double kRowHeight = 45;

    // A new ledger from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNSuBillVC> fromStoryboard();

    QNSuBillVC();
    ~QNSuBillVC() override;

    // Set by the opener before the screen loads.
    bool isPtb = false;
    bool isStars = false;

    // Outlets of the scene.
    std::weak_ptr<ui::View> bgView;
    std::weak_ptr<ui::Button> oneBtn;  // income; the scene's other tab button is the expense tab
    std::weak_ptr<ui::View> indicator;
    std::weak_ptr<ui::Label> showL;
    std::weak_ptr<ui::Button> nowBtn;

    // The filter, made on first use.
    const std::shared_ptr<ui::DropDownMenu>& menu();
    const std::vector<std::string>& menuArr() const { return menuArr_; }
    const std::string& url() const { return url_; }
    int64_t flag() const { return flag_; }

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void connections(ui::Connections& table) override;

    // A tab button.
    void doTypeBtnClick(ui::Button& button);
    void tableViewDidTriggerHeaderRefresh() override;

    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);
    // Whether the rows shown are an income list's (their amounts show "+").
    bool showsIncome() const;

    // Table.
    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

    // Menu.
    int numberOfOptions(ui::DropDownMenu&) override { return int(menuArr_.size()); }
    double heightForOption(ui::DropDownMenu&, int) override { return 30; }
    std::string titleForOption(ui::DropDownMenu&, int index) override;
    void didSelectOption(ui::DropDownMenu&, int index, const std::string& title) override;

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value parameters(int32_t pageNumber) const;
    void centreIndicator();
    // Shows tab as selected: underline, path, menu options and the menu shown or hidden, its
    // title the first option.
    void selectTab(const std::shared_ptr<ui::Button>& tab);
    // The tab and filter back to those of the list shown.
    void showShownChoice();

    std::shared_ptr<ui::DropDownMenu> menu_;
    std::vector<std::string> menuArr_;
    std::string url_;
    int64_t flag_ = 0;
    // The tab and filter of the list whose rows are shown (before any: those the screen opened
    // with).
    std::weak_ptr<ui::Button> shownTab_;
    int64_t shownFlag_ = 0;
    // Last: its callbacks end before the rest of the screen goes.
    ListRequests requests_;
};

}  // namespace velto::channel_sdk
