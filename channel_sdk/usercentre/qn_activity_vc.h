#pragma once
// The game's activities ("活动" in the "福利" tab), in the server's order, through the list base:
// the first page when the page loads and on every pull-down, more through the load-more footer.
// A first page without rows shows a notice centred on the list; one with rows takes it away.
// Touching an activity pushes the SDK web page with its address; the web page's back returns to
// the list. Rows come from the interface file "QNActivityCell" and are as tall as their content.
// Main thread only; replies reach the page only while it lives.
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

// One activity: "post_title", "post_date", "flag" (the tag's text), "flag_color" (its colour as
// hexadecimal text), "pic1" (the cover's address) and "openurl" (the web page's), as the reply's
// entry holds them; missing, null or wrong-typed keys read as absent.
class QNActivityCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNActivityCell";
    static constexpr double kShadowRadius = 10;

    QNActivityCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNActivityCell"; }
    void connections(ui::Connections& table) override;

    std::weak_ptr<ui::View> bgView;
    std::weak_ptr<ui::Label> nameL, tagL, timeL;
    std::weak_ptr<ui::ImageView> picView;

    const port::Value& dic() const { return dic_; }
    // The texts, the tag's colour (clear when it does not read) and the cover: fetched when
    // "pic1" is an address, emptied when not (a reused row must not keep another's picture).
    void setDic(port::Value dic);

    // The card under the cover and texts follows the title's lines; the row is as tall as the card
    // and its margins.
    void layoutSubviews() override;
    ui::Size sizeThatFits(ui::Size size) const override;

private:
    // The card's frame and the title's height for a row of that width.
    struct Layout {
        double cardHeight, titleHeight;
    };
    Layout layoutFor(double width) const;

    port::Value dic_;
};

class QNActivityVC : public QNRefreshViewController {
public:
    static constexpr const char* kListPath = "Sdkdetail/gameActivity";
    static constexpr const char* kEmptyText = "此游戏暂无活动，敬请期待哦~";

    QNActivityVC();

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The empty-list notice, made on first use.
    const std::shared_ptr<ui::View>& tempView();

    // The first page (when the page loads, and on each pull-down).
    void tableViewDidTriggerHeaderRefresh() override;
    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);

    // The activity of a row (null outside the list).
    const port::Value* activityAt(int row);

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value listParameters(int32_t pageNumber) const;

    std::shared_ptr<ui::View> tempView_;
    // Last: its callbacks end before the rest of the page goes.
    ListRequests requests_;
};

// Registers the activity page's interface classes (once).
void addActivityInterfaceClasses();

}  // namespace velto::channel_sdk
