#pragma once
// The server-opening page ("开服" in the "福利" tab): the game's servers with their opening day and
// hour and whether each has opened, page by page through the list base's load-more footer (the
// first page once, when the page loads; no pull-down). When the game opens servers dynamically
// the reply says so ("auto") and an explanation heads the list; each first page shows or hides
// it again. The page is the scene "QNServerVC" of the storyboard "QNSuTabBarVC"; rows come from
// the interface file "QNServerCell". Main thread only; replies reach the page only while it
// lives.
#include <memory>
#include <string>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// One server: "servername", "day", "hour" and "status" (a flag: true = opened), as the reply's
// entry holds them; missing, null or wrong-typed keys read as absent.
class QNServerCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNServerCell";
    static constexpr const char* kOpened = "已开服";
    static constexpr const char* kNotOpened = "未开服";

    QNServerCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNServerCell"; }
    void connections(ui::Connections& table) override;
    // The point shows its picture as a silhouette in the SDK's purple.
    void awakeFromNib() override;

    std::weak_ptr<ui::Label> serverL, timeL, statusL;
    std::weak_ptr<ui::ImageView> pointIcon;

    const port::Value& dic() const { return dic_; }
    void setDic(port::Value dic);

private:
    port::Value dic_;
};

class QNServerVC : public QNRefreshViewController, public ui::InterfaceObject {
public:
    static constexpr const char* kListPath = "Server/lists2";
    static constexpr const char* kStoryboardIdentifier = "QNServerVC";
    static constexpr double kRowHeight = 44;
    static constexpr double kHeadHeight = 80;
    static constexpr const char* kHeadTitle = "开服说明：动态开服";
    static constexpr const char* kHeadBody =
        "动态开服即上一区服玩家人数达到要求后自动开启下一区服，请以游戏内具体区服为准";

    // A new page from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNServerVC> fromStoryboard();

    QNServerVC();

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The explanation of dynamic opening, made on first use.
    const std::shared_ptr<ui::View>& headView();

    // The first page (once, when the page loads).
    void tableViewDidTriggerHeaderRefresh() override;
    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);

    // The server of a row (null outside the list).
    const port::Value* serverAt(int row);

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value listParameters(int32_t pageNumber) const;

    std::shared_ptr<ui::View> headView_;
    // Last: its callbacks end before the rest of the page goes.
    ListRequests requests_;
};

// Registers the server page's interface classes (once).
void addServerInterfaceClasses();

}  // namespace velto::channel_sdk
