#pragma once
// The bookings: the games on offer to book (`QNSuOrderVC`, pushed by the home, made in code) and
// the player's own bookings (`QNSuMyOrderVC`, pushed anew by the first one's bar button "我的预约").
// The two are built alike on `QNSuOrderListVC`: the same request keys and reply, paging through
// the list base (the first page once when the view loads, further pages only by the load-more
// footer; no pull-down), rows from the interface file "QNSuOrderCell". A row shows the game's
// icon, name, a summary line, up to three welfare tags and a discount badge. Touching a row hands
// the box's web page (the address the login reply gave) to the system opener, and only an http
// or https one; the screens send no booking themselves. Main thread only; replies reach a screen
// only while it lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// A game to book, each field the reply entry's key of its own name as it came (a text or a
// number), except `gid`, read from "id"; missing, null or wrong-typed keys read as absent.
struct QNSuOrderModel {
    ReplyField gid;
    ReplyField pic1;
    ReplyField welfare;
    ReplyField booking;
    ReplyField box_discount;
    ReplyField downloadnum;
    ReplyField gamesize;
    ReplyField gamename;
    // The welfare tags' texts, in order, each in the text form of the reply readers; a "fuli"
    // that is no list reads as none, and entries that have no text form are skipped.
    std::vector<std::string> fuli;

    static QNSuOrderModel fromDictionary(const port::Value& entry);
};

class QNSuOrderCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSuOrderCell";
    // The welfare tags are the row's labels of these tags, in order.
    static constexpr int kFirstWelfareTag = 10;
    static constexpr int kWelfareTags = 3;
    static constexpr double kBadgeCornerRadius = 7;

    QNSuOrderCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSuOrderCell"; }
    void connections(ui::Connections& table) override;

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, showL, tagL;

    // The welfare tag i (0 to 2), or null when the row's file lacks it.
    ui::Label* welfareTag(int i);

    const std::shared_ptr<QNSuOrderModel>& model() const { return model_; }
    void setModel(std::shared_ptr<QNSuOrderModel> model);

private:
    std::shared_ptr<QNSuOrderModel> model_;
};

// What the two booking lists share: everything but the title, the path and the bar button.
class QNSuOrderListVC : public QNRefreshViewController {
public:
    static constexpr double kRowHeight = 90;

    ~QNSuOrderListVC() override;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }
    ApiServices& api() const { return requests_.api(); }

    const std::string& listPath() const { return path_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The first page (once, when the view loads).
    void tableViewDidTriggerHeaderRefresh() override;
    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);

    // The game of a row (null outside the list).
    std::shared_ptr<QNSuOrderModel> modelAt(int row);

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;

    // Hands the box's web page to the system opener (http and https only; otherwise a WARN line).
    void openBox();

protected:
    QNSuOrderListVC(std::string title, std::string path);
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value parameters(int32_t pageNumber) const;
    // The table below the top bars (64 points, 88 with a home indicator), filling the rest.
    void layoutTable();

    std::string title_, path_;
    // Last: its callbacks end before the rest of the screen goes.
    ListRequests requests_;
};

class QNSuOrderVC : public QNSuOrderListVC {
public:
    static constexpr const char* kListPath = "Sdkhome/bookinglist";
    static constexpr const char* kTitle = "游戏预约";
    static constexpr const char* kMyOrderTitle = "我的预约";

    QNSuOrderVC();
    ~QNSuOrderVC() override;

    // The bar button "我的预约", made on first use.
    const std::shared_ptr<ui::Button>& navBtn();

    void viewDidLoad() override;
    // Pushes a new list of the player's bookings on this screen's navigation controller.
    void goToMyOrderVc();

private:
    std::shared_ptr<ui::Button> navBtn_;
    std::shared_ptr<QNSuOrderVC*> self_ = std::make_shared<QNSuOrderVC*>(this);
};

class QNSuMyOrderVC : public QNSuOrderListVC {
public:
    static constexpr const char* kListPath = "Sdkhome/mybookinglist";
    static constexpr const char* kTitle = "我的预约";

    QNSuMyOrderVC();
};

// Registers the bookings' interface classes with the SDK's interface files (once).
void addSuOrderInterfaceClasses();

}  // namespace velto::channel_sdk
