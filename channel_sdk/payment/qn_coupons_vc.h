#pragma once
// The coupon picker of the payment centre: the scene "QNCouponsVC" of the SDK storyboard
// "QNNewPayVC". The centre sets `money` (the order amount) and `couponsBlock`, and presents it;
// the picker asks the server once ("pay/getcoupons", coded body) for the player's coupons for that
// amount, lists every coupon the server returns in its order (usable ones with a blue use
// button, the others with a grey disabled one), and hands the picked coupon to `couponsBlock`
// before it closes. It can also close with nothing picked, or open the box page (only an http or
// https address) and close. The reply holds the picker weakly: a reply after it has gone is
// dropped. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/base/value.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// Registers the picker's interface classes (the scene's controller and the row) with the SDK's
// interface files; once. Whoever loads the storyboard "QNNewPayVC" calls it first, as the
// storyboard names these classes.
void addCouponsInterfaceClasses();

// One coupon of the reply. Every field is text: a number becomes its decimal text, a boolean 1 or
// 0; a missing key, a null, a list or a dictionary leaves the field empty.
struct QNCouponsModel {
    std::string gamename;
    std::string cid;           // sent with the payment by the centre
    std::string coupon_name;
    std::string pay_money;     // the least order amount, yuan
    std::string coupon_money;  // the coupon's value, yuan
    std::string av_time;       // validity, shown as it came
    std::string av;            // "1": usable for this order
    std::string gid;           // a game's id, or 0 for a coupon of every game

    // One reply entry; an entry that is not a dictionary gives an empty model.
    static QNCouponsModel initWithDictionary(const port::Value& entry);
    bool isUsable() const { return av == "1"; }
    // A coupon bound to one game ("专用券") rather than valid in all ("通用券").
    bool isGameBound() const;
    bool operator==(const QNCouponsModel&) const = default;
};

// A row of the picker, from the interface file "QNCouponsCell".
class QNCouponsCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNCouponsCell";
    QNCouponsCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNCouponsCell"; }

    std::weak_ptr<ui::Label> nameL, couponsL, moneyL, timeL, showL;
    std::weak_ptr<ui::Button> btn;  // the use button; disabled for a coupon that cannot be used
    std::weak_ptr<ui::View> bgView; // the row's card

    const QNCouponsModel& model() const { return model_; }
    // Fills the row from the coupon.
    void setModel(const QNCouponsModel& model);
    // Run by the use button with the row's coupon.
    std::function<void(const QNCouponsModel&)> couponsBlock;
    void btnClick();

    void connections(ui::Connections& table) override;
    // The row's look, set once: clear background, rounded card and button, the button's colours
    // per state.
    void awakeFromNib() override;

private:
    QNCouponsModel model_;
};

class QNCouponsVC : public ui::ViewController,
                    public ui::InterfaceObject,
                    public ui::TableViewDataSource,
                    public std::enable_shared_from_this<QNCouponsVC> {
public:
    static constexpr const char* kStoryboardIdentifier = "QNCouponsVC";
    static constexpr const char* kPath = "pay/getcoupons";
    static constexpr double kRowHeight = 100;
    static constexpr double kBottomInset = 50;

    ~QNCouponsVC() override;

    // The order amount in yuan, as the centre has it; sent as "mm".
    std::string money;
    // The centre's step for the picked coupon.
    std::function<void(const QNCouponsModel&)> couponsBlock;

    // Outlets.
    std::weak_ptr<ui::View> couponsView;
    std::shared_ptr<ui::TableView> tableView;
    std::weak_ptr<ui::LayoutConstraint> left;

    // The rows, in reply order.
    std::vector<QNCouponsModel> dataSource;

    // The calls' services; null: the process's (ApiServices::shared()).
    void setApi(ApiServices* api) { api_ = api; }

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return false; }

    // Asks the server for the coupons of `money`.
    void loadData();
    // The decoded reply: with "code" 1 each entry of "data" becomes a row; anything else changes
    // nothing.
    void didLoadCoupons(const port::Value& reply);
    // The selection step: the picked coupon to couponsBlock, then the picker closes; without a
    // block nothing happens.
    void didPick(const QNCouponsModel& model);
    // Closes with nothing handed back.
    void doCancel();
    // Opens the box page (an http or https address only) and closes.
    void goToGameBox();

    // Table.
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

    void connections(ui::Connections& table) override;

private:
    ApiServices& api() const;
    ApiServices* api_ = nullptr;
};

}  // namespace velto::channel_sdk
