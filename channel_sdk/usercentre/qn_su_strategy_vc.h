#pragma once
// The user centre's "攻略" tab: QNSuStrategyVC pages between the game's guides and the players'
// comments (the shared segment container). The guides list, QNStrategyVC, pages through the list
// base: "Sdkdetail/gonglue" once when the page is first shown, then only the load-more footer;
// rows from the interface file "QNStrategyCell" (title, date, cover); a notice in the middle when
// there are none. Touching a guide pushes the SDK web page on its address. The reply has no
// status; a page counts only with its numeric "now_page". Replies reach the list only while it
// lives. Main thread only.
#include <memory>
#include <string>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_segment_pages_vc.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

class QNSuStrategyVC : public QNSegmentPagesVC {
public:
    QNSuStrategyVC();

protected:
    // The guides, then the comments.
    void addVcs() override;
};

// One guide: "post_title", "发布时间：" + "post_date", the cover from "pic1" (emptied when that is
// no address, so a reused row never keeps another guide's).
class QNStrategyCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNStrategyCell";
    QNStrategyCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNStrategyCell"; }
    void connections(ui::Connections& table) override;
    void layoutSubviews() override;

    std::weak_ptr<ui::View> bgView;
    std::weak_ptr<ui::Label> nameL, timeL;
    std::weak_ptr<ui::ImageView> picView;

    const port::Value& dic() const { return dic_; }
    void setDic(port::Value dic);

private:
    port::Value dic_;
};

class QNStrategyVC : public QNRefreshViewController {
public:
    static constexpr const char* kPath = "Sdkdetail/gonglue";
    static constexpr double kRowHeight = 243;
    static constexpr const char* kEmptyText = "此游戏暂无攻略，敬请期待哦~";

    QNStrategyVC();

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }

    // The notice shown when there are no guides (made on first use).
    const std::shared_ptr<ui::View>& tempView();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The first page (once, when the page is first shown).
    void tableViewDidTriggerHeaderRefresh() override;
    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);

    // The guide of a row (null outside the list).
    const port::Value* recordAt(int row);

    int numberOfRows(ui::TableView&, int) override { return int(dataSource().size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value parameters(int32_t pageNumber) const;

    std::shared_ptr<ui::View> tempView_;
    // Last: its callbacks end before the rest of the screen goes.
    ListRequests requests_;
};

// Registers the guides' interface classes (once).
void addStrategyInterfaceClasses();

}  // namespace velto::channel_sdk
