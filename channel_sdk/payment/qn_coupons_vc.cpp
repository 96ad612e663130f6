/*
 * Fills and runs the coupon picker. When the view loads, the table is set up first and the request
 * goes out after it; the reply adds one model per entry to dataSource, and the table then asks for
 * its rows through numberOfRows and cellForRow. A touch travels the other way: the row's button
 * calls the row's block, which reaches the picker through a weak reference, and didPick hands the
 * coupon on and closes. The amount and the services have to be set before the view loads, because
 * loading sends the request at once.
 */
#include "channel_sdk/payment/qn_coupons_vc.h"

#include <optional>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"

namespace velto::channel_sdk {

namespace {

// Components run from 0 to 255: 48 becomes 48 / 255.0, about 0.188. The colour is opaque.
ui::Color rgb(int r, int g, int b) { return ui::Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// Puts value under key when there is one: an absent value leaves its key out of the request.
void put(port::Dictionary& request, const char* key, const std::optional<std::string>& value) {
    if (value) request[key] = *value;
}

std::string textOf(const port::Value& entry, const char* key) { return readText(entry[key]).value_or(""); }

// A landscape screen with a home indicator: the list keeps clear of the rounded corners.
bool wantsWideMargin() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    if (screen.size.width <= screen.size.height) return false;
    // Safe area insets exist from iOS 11 on, so an older system keeps the narrow margin.
    if (port::DeviceProfile::current().systemMajorVersion() < 11) return false;
    ui::Window* key = ui::Application::shared().keyWindow();
    return key && key->safeAreaInsets().bottom > 0;
}

}  // namespace

void addCouponsInterfaceClasses() {
    // The initialiser of a function's static runs once, so later calls do not register the classes
    // a second time.
    static const bool added = [] {
        addInterfaceClasses("coupons", [](ui::InterfaceRegistry& r) {
            r.registerController<QNCouponsVC>("QNCouponsVC");
            r.registerView<QNCouponsCell>("QNCouponsCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- model ---------------------------------------------------------------------------------------

QNCouponsModel QNCouponsModel::initWithDictionary(const port::Value& entry) {
    QNCouponsModel m;
    if (!entry.isDictionary()) return m;
    m.gamename = textOf(entry, "gamename");
    m.cid = textOf(entry, "cid");
    m.coupon_name = textOf(entry, "coupon_name");
    m.pay_money = textOf(entry, "pay_money");
    m.coupon_money = textOf(entry, "coupon_money");
    m.av_time = textOf(entry, "av_time");
    m.av = textOf(entry, "av");
    m.gid = textOf(entry, "gid");
    return m;
}

// The id is text, so it is wrapped in a Value to be read as an integer: "57" is bound to a game,
// while "0" or a text that gives no integer counts as a coupon for every game.
bool QNCouponsModel::isGameBound() const { return readInteger(port::Value(gid)).value_or(0) != 0; }

// --- row -----------------------------------------------------------------------------------------

void QNCouponsCell::connections(ui::Connections& table) {
    table.outlet("nameL", nameL);
    table.outlet("couponsL", couponsL);
    table.outlet("moneyL", moneyL);
    table.outlet("timeL", timeL);
    table.outlet("showL", showL);
    table.outlet("btn", btn);
    table.outlet("bgView", bgView);
    table.action("btnClick", [this](ui::Control&) { btnClick(); });
}

void QNCouponsCell::awakeFromNib() {
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    if (auto card = bgView.lock()) {
        card->layer().cornerRadius = 5;
        // A corner radius alone rounds the layer's own background; masking also clips the subviews
        // to the rounded shape.
        card->layer().masksToBounds = true;
    }
    if (auto b = btn.lock()) {
        b->layer().cornerRadius = 5;
        b->layer().masksToBounds = true;
        // Zero lifts the limit on lines, so a long title wraps.
        b->setTitleNumberOfLines(0);
        // An unusable coupon shows as a grey button that takes no touch.
        setBackgroundColorForState(*b, rgb(48, 146, 246), ui::ControlState::Normal);
        setBackgroundColorForState(*b, rgb(170, 170, 170), ui::ControlState::Disabled);
    }
}

void QNCouponsCell::setModel(const QNCouponsModel& model) {
    // btnClick hands over this copy, so it has to change together with the labels: a reused row
    // would otherwise show one coupon and pick another.
    model_ = model;
    if (auto b = btn.lock()) {
        // Set in both directions, as a reused row may still be disabled from the coupon it showed
        // before.
        b->setEnabled(model.isUsable());
        b->layer().setBackgroundColor(rgb(40, 144, 249));
    }
    if (auto l = nameL.lock()) l->setText(model.coupon_name);
    if (auto l = couponsL.lock()) l->setText(model.coupon_money + "元");
    if (auto l = moneyL.lock()) l->setText("满" + model.pay_money + "元可用");
    if (auto l = timeL.lock()) l->setText("有效期:" + model.av_time);
    if (auto l = showL.lock()) l->setText(model.isGameBound() ? "专用券" : "通用券");
}

void QNCouponsCell::btnClick() {
    // A copy: the block may close the picker and with it this row.
    if (auto block = couponsBlock) block(model_);
}

// --- picker --------------------------------------------------------------------------------------

QNCouponsVC::~QNCouponsVC() {
    // The table is shared and may outlive the picker, and its data source is this object, so the
    // link is cut here.
    if (tableView) tableView->setDataSource(nullptr);
}

ApiServices& QNCouponsVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNCouponsVC::connections(ui::Connections& table) {
    table.outlet("couponsView", couponsView);
    table.outlet("tableView", tableView);
    table.outlet("left", left);
    table.action("doCancel:", [this](ui::Control&) { doCancel(); });
    table.action("goToGameBox", [this](ui::Control&) { goToGameBox(); });
}

void QNCouponsVC::viewDidLoad() {
    auto container = couponsView.lock();
    // A table that already sits in the container is left where it is; it is added only when its
    // parent is another view or none.
    if (tableView && container && tableView->superview() != container.get()) container->addSubview(tableView);
    if (auto margin = left.lock()) margin->setConstant(wantsWideMargin() ? 40 : 10);
    if (tableView) {
        tableView->setRowHeight(kRowHeight);
        // New rows are loaded from the interface file. A cell that is merely constructed has empty
        // outlets, and setModel would show nothing in it.
        tableView->registerCell(QNCouponsCell::kReuseIdentifier,
                                [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
                                    return ViewFromXib<QNCouponsCell>("QNCouponsCell");
                                });
        // Only the bottom inset changes, the other sides keep their values. The extra space lets
        // the last row scroll up from the lower edge.
        ui::EdgeInsets inset = tableView->contentInset();
        inset.bottom = kBottomInset;
        tableView->setContentInset(inset);
        tableView->setDataSource(this);
    }
    loadData();
}

void QNCouponsVC::loadData() {
    ShareVale& vale = api().vale();
    port::Dictionary request;
    put(request, "z", vale.userName());
    put(request, "b", vale.appID());
    put(request, "e", vale.gameID());
    put(request, "f", vale.chanelid());
    request["mm"] = money;
    std::weak_ptr<QNCouponsVC> weak = weak_from_this();
    api().coded().PostCouponURL(
        kPath, port::Value(std::move(request)),
        [weak](const port::Value& reply) {
            if (auto self = weak.lock()) self->didLoadCoupons(reply);
        },
        // No list: the picker stays empty and says nothing.
        [](const port::UrlError&) {});
}

void QNCouponsVC::didLoadCoupons(const port::Value& reply) {
    // A missing or unreadable code compares unequal to 1 as well, so the list then stays as it is.
    if (readInteger(reply["code"]) != 1) return;
    const port::Value& data = reply["data"];
    // A "data" that is not a list holds no coupons.
    if (!data.isArray()) return;
    // Entries are appended and nothing here empties the list first; this relies on viewDidLoad
    // asking once.
    for (const port::Value& entry : data.asArray()) dataSource.push_back(QNCouponsModel::initWithDictionary(entry));
    if (tableView) tableView->reloadData();
}

void QNCouponsVC::didPick(const QNCouponsModel& model) {
    if (!couponsBlock) return;
    // The picker may be released while it closes; the pick and the close finish first.
    auto keep = weak_from_this().lock();
    couponsBlock(model);
    dismissViewController(true);
}

void QNCouponsVC::doCancel() { dismissViewController(true); }

void QNCouponsVC::goToGameBox() {
    // As in didPick, the picker is held until the dismissal has returned.
    auto keep = weak_from_this().lock();
    const std::optional<std::string> url = api().vale().iosWapBoxUrl();
    // The address comes from the login reply: only a web address goes to the system opener.
    if (url && isWebAddress(*url)) ui::Application::shared().openURL(*url);
    // Reached with or without a usable address, so the button closes the picker in both cases.
    dismissViewController(true);
}

int QNCouponsVC::numberOfRows(ui::TableView&, int) { return int(dataSource.size()); }

std::shared_ptr<ui::TableViewCell> QNCouponsVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNCouponsCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNCouponsCell>(cell);
    // The table gets a cell in every case: a row of another class, or a path outside the list,
    // yields an unfilled cell rather than null or a read past the end.
    if (!row || path.row < 0 || size_t(path.row) >= dataSource.size())
        return cell ? cell : std::make_shared<ui::TableViewCell>();
    row->setModel(dataSource[size_t(path.row)]);
    // The picker owns the table and the block ends up in one of its rows, so a strong reference
    // here would form a cycle that keeps the picker alive.
    std::weak_ptr<QNCouponsVC> weak = weak_from_this();
    row->couponsBlock = [weak](const QNCouponsModel& model) {
        if (auto self = weak.lock()) self->didPick(model);
    };
    return row;
}

}  // namespace velto::channel_sdk
