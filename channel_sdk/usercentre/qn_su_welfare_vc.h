#pragma once
// The user centre's "福利" tab: QNSuWelfareVC pages through the welfare page, the activities,
// the gift packs and the server openings (the shared segment container). The welfare page,
// QNWelfareVC (scene "QNWelfareVC" of the storyboard "QNSuTabBarVC"), asks "Sdkdetail/fuli"
// once when its view loads and shows the rebate text, the table of membership levels (rows
// from the interface file "QNWelfareVipCell"; folded to four rows and back) and the welfare text
// (folded to three lines and back); its rebate button switches the tab bar to customer service.
// Replies reach the page only while it lives. Main thread only.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_show_label.h"
#include "channel_sdk/usercentre/qn_segment_pages_vc.h"
#include "port/base/value.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

class QNSuWelfareVC : public QNSegmentPagesVC {
public:
    QNSuWelfareVC();

protected:
    // The welfare page, the activities, the gifts and the server list.
    void addVcs() override;
};

// One level: the labels tagged 10 ("item1", the level) and 11 ("item2", the recharge it needs).
class QNWelfareVipCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNWelfareVipCell";
    QNWelfareVipCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNWelfareVipCell"; }

    bool isFirst() const { return isFirst_; }
    // The header row's style, or a level's.
    void setIsFirst(bool isFirst);
    const port::Value& dic() const { return dic_; }
    void setDic(port::Value dic);

private:
    bool isFirst_ = false;
    port::Value dic_;
};

class QNWelfareVC : public ui::ViewController,
                    public ui::InterfaceObject,
                    public ui::TableViewDataSource,
                    public ui::TableViewDelegate {
public:
    static constexpr const char* kPath = "Sdkdetail/fuli";
    static constexpr double kRowHeight = 44;
    static constexpr double kFoldedTableHeight = 176;  // four rows
    static constexpr int kCustomerServiceTab = 4;
    // Levels shown at most (the rest of a longer list is dropped with a WARN line).
    static constexpr size_t kMaxLevels = 200;
    // Bytes of welfare text shown at most (a longer text is cut at a character, with a WARN line).
    static constexpr size_t kMaxTextBytes = 16384;
    static constexpr const char* kTransportFailure = "服务器错误";

    ~QNWelfareVC() override;

    std::weak_ptr<ui::View> fanliView;
    std::weak_ptr<ui::Label> fanliL;
    std::weak_ptr<ui::Button> fanliBtn;
    std::weak_ptr<ui::View> vipView;
    std::weak_ptr<ui::TableView> tableView;
    std::weak_ptr<ui::LayoutConstraint> tableViewH, tableViewBottom;
    std::weak_ptr<ui::Button> vipBtn;
    std::weak_ptr<ui::View> fuliView;
    std::weak_ptr<QNShowLabel> fuliL;
    std::weak_ptr<ui::LayoutConstraint> fuliH, fuliBottom;
    std::weak_ptr<ui::Button> fuliBtn;

    // The header row, then the server's levels ("item1", "item2").
    const std::vector<port::Value>& dataSource() const { return dataSource_; }

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }

    void connections(ui::Connections& table) override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    // Sends "Sdkdetail/fuli".
    void loadData();
    // A decoded reply, and a transport failure.
    void didLoad(const port::Value& reply);
    void didFail();

    void doFanliBtnClick();
    void doVipBtnClick();
    void showFuliOrClose();

    int numberOfRows(ui::TableView&, int) override { return int(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

private:
    ApiServices& api() const;
    // The welfare text folded: three of the label font's lines, rounded up to a whole point.
    double foldedFuliHeight() const;

    std::vector<port::Value> dataSource_;
    ApiServices* api_ = nullptr;
    std::shared_ptr<QNWelfareVC*> alive_ = std::make_shared<QNWelfareVC*>(this);
};

// The welfare text as shown: white space and line breaks removed at both ends.
std::string trimWelfareText(std::string_view text);

// Registers the welfare screens' interface classes (once).
void addWelfareInterfaceClasses();

}  // namespace velto::channel_sdk
