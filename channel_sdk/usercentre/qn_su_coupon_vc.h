#pragma once
// The coupon centre: the claim list of the game's discount coupons (`QNSuCouponVC`, the scene
// "QNSuCouponVC" of the storyboard "QNSuTabBarVC") and the player's own coupons in a usable and an
// unusable tab (`QNSuMyCouponVC`, made in code, pushed from the claim list's bar button). The
// claim list is one page; claiming one marks its record and hides its row, claiming all empties
// the list. My coupons pages through the list base; a tab change whose first page is not taken
// selects the tab of the rows shown again. Rows come from the interface files
// "QNSuCouponCell" and "QNSuMyCouponCell". Main thread only; replies reach a screen only while it
// lives, and a claim's answer finds its coupon by record, wherever the list has moved it.
#include <cstdint>
#include <memory>
#include <optional>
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

// Registers the ledger's and the coupon centre's interface classes (once).
void addUserCentreListClasses();

// A coupon, each field the reply entry's key of the same name as it came (a text or a number);
// missing, null or wrong-typed keys read as absent.
struct QNSuCouponModel {
    ReplyField gamename;
    ReplyField time;
    ReplyField cid;
    ReplyField coupon_money;
    ReplyField pay_money;
    ReplyField is_get;
    ReplyField end_time;

    static QNSuCouponModel fromDictionary(const port::Value& entry);
    // The coupon id as the claim sends it: a number (a decimal text is read as one); nothing when
    // it is neither.
    std::optional<port::Value> cidNumber() const;
};

class QNSuCouponCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSuCouponCell";
    QNSuCouponCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSuCouponCell"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

    std::weak_ptr<ui::Label> moneyL, manL, showL, timeL;
    std::weak_ptr<ui::ImageView> bgPic;

    const std::shared_ptr<QNSuCouponModel>& model() const { return model_; }
    void setModel(std::shared_ptr<QNSuCouponModel> model);

private:
    std::shared_ptr<QNSuCouponModel> model_;
};

class QNSuMyCouponCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSuMyCouponCell";
    QNSuMyCouponCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSuMyCouponCell"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

    std::weak_ptr<ui::ImageView> bgPic;
    std::weak_ptr<ui::Label> moneyL, manL, showL, nameL, timeL;

    const std::shared_ptr<QNSuCouponModel>& model() const { return model_; }
    void setModel(std::shared_ptr<QNSuCouponModel> model);
    const std::string& status() const { return status_; }
    // "1": usable (the first card image), else unusable.
    void setStatus(std::string status);

private:
    std::shared_ptr<QNSuCouponModel> model_;
    std::string status_;
    std::shared_ptr<ui::Image> image0_, image1_;
};

class QNSuCouponVC : public QNRefreshViewController, public ui::InterfaceObject {
public:
    static constexpr double kRowHeight = 110;

    // A new claim list from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNSuCouponVC> fromStoryboard();

    QNSuCouponVC();
    ~QNSuCouponVC() override;

    void setApi(ApiServices* api) {
        api_ = api;
        requests_.setApi(api);
    }

    // The bar button "我的抵扣券", made on first use.
    const std::shared_ptr<ui::Button>& navBtn();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void connections(ui::Connections& table) override;

    void goToMyCouponVC();
    void getAllCoupons();
    // Hands the box's web page to the system opener (http and https only).
    void goToBox();
    // Claims the coupon of this record.
    void getCoupon(const std::shared_ptr<QNSuCouponModel>& model);
    void tableViewDidTriggerHeaderRefresh() override;

    // The replies, decoded.
    // The list's reply, decoded: true when taken.
    bool didLoadList(const port::Value& reply);
    void didGetCoupon(const std::shared_ptr<QNSuCouponModel>& model, const port::Value& reply);
    void didGetAllCoupons(const port::Value& reply);

    // The records in list order.
    std::vector<std::shared_ptr<QNSuCouponModel>> coupons();

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    double heightForRow(ui::TableView&, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& path) override;

private:
    ApiServices& api() const;
    std::shared_ptr<QNSuCouponModel> couponAt(int row);

    ApiServices* api_ = nullptr;
    std::shared_ptr<ui::Button> navBtn_;
    std::shared_ptr<QNSuCouponVC*> self_ = std::make_shared<QNSuCouponVC*>(this);
    ListRequests requests_;
};

class QNSuMyCouponVC : public QNRefreshViewController {
public:
    static constexpr double kRowHeight = 100;
    static constexpr double kTabBarHeight = 45;

    QNSuMyCouponVC();
    ~QNSuMyCouponVC() override;

    void setApi(ApiServices* api) { requests_.setApi(api); }

    // The tab bar, made on first use.
    const std::shared_ptr<ui::View>& topView();
    std::weak_ptr<ui::View> indicator;
    std::weak_ptr<ui::Button> nowBtn;
    const std::string& status() const { return status_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void btnClick(ui::Button& button);
    void tableViewDidTriggerHeaderRefresh() override;

    // The first page's reply, decoded (true when taken), and a next page's into its PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);
    // The status of the list whose rows are shown ("1" usable), whichever tab is selected.
    std::string shownStatus() const;

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value parameters(int32_t pageNumber) const;
    // Shows tab as the selected one (its title, the underline) and takes its status.
    void selectTab(const std::shared_ptr<ui::Button>& tab);

    std::shared_ptr<ui::View> topView_;
    std::string status_ = "1";
    // The tab of the list whose rows are shown (before any: the usable one).
    std::weak_ptr<ui::Button> shownTab_;
    std::shared_ptr<QNSuMyCouponVC*> self_ = std::make_shared<QNSuMyCouponVC*>(this);
    ListRequests requests_;
};

}  // namespace velto::channel_sdk
