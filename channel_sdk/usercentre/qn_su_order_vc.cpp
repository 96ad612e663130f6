/*
 * Fetches paged lists of games, shows each game as a row, and opens a web page when a row is
 * touched. One shared list controller asks for page one as its view loads, decodes the reply into
 * records, stores them type-erased in the list base's data source and gives them to cells by row
 * index. Later pages pass through the same decoder. The two screens at the end choose title and
 * path, and the first adds a bar button that pushes the second.
 */
#include "channel_sdk/usercentre/qn_su_order_vc.h"

#include <any>
#include <optional>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/base/font.h"
#include "port/ui/core/layer.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

constexpr const char* kPlaceIcon = "qn_tab_gamePlace.png";
// The welfare tags sit side by side under the summary line, this far apart.
constexpr double kWelfareTagGap = 6;

// Built on the first call and shared by later decodes. After the rename an entry such as {"id": 7}
// fills gid. The tag list is an array, so fromDictionary reads it separately.
const ModelReader<QNSuOrderModel>& orderReader() {
    static const ModelReader<QNSuOrderModel> reader = [] {
        ModelReader<QNSuOrderModel> r;
        r.field("gid", &QNSuOrderModel::gid)
            .field("pic1", &QNSuOrderModel::pic1)
            .field("welfare", &QNSuOrderModel::welfare)
            .field("booking", &QNSuOrderModel::booking)
            .field("box_discount", &QNSuOrderModel::box_discount)
            .field("downloadnum", &QNSuOrderModel::downloadnum)
            .field("gamesize", &QNSuOrderModel::gamesize)
            .field("gamename", &QNSuOrderModel::gamename)
            .rename("gid", "id");
        return r;
    }();
    return reader;
}

// Each row is a std::any holding exactly a shared_ptr to QNSuOrderModel. modelAt casts back to
// that same type, so changing it on one side only would turn every row into null.
std::vector<std::any> orderRows(const port::Value& reply, const std::string& path) {
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply, "lists", path);
    rows.reserve(entries.size());
    for (const port::Value* e : entries)
        rows.emplace_back(std::make_shared<QNSuOrderModel>(QNSuOrderModel::fromDictionary(*e)));
    return rows;
}

}  // namespace

void addSuOrderInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-bookings", [](ui::InterfaceRegistry& r) {
            r.registerView<QNSuOrderCell>("QNSuOrderCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- game and row ------------------------------------------------------------------------------

QNSuOrderModel QNSuOrderModel::fromDictionary(const port::Value& entry) {
    QNSuOrderModel m = orderReader().read(entry);
    // Skipped entries leave no gap: a text A, an entry with no text form and a text B give A at
    // index 0 and B at index 1, so B lands in the second label.
    if (entry.isDictionary() && entry["fuli"].isArray())
        for (const port::Value& tag : entry["fuli"].asArray())
            if (auto text = readText(tag)) m.fuli.push_back(std::move(*text));
    return m;
}

void QNSuOrderCell::connections(ui::Connections& table) {
    table.outlet("iconView", iconView);
    table.outlet("nameL", nameL);
    table.outlet("showL", showL);
    table.outlet("tagL", tagL);
}

// Index 0 to 2 maps to view tags 10 to 12. The cast also gives null when the view with that tag is
// not a label, so callers must test the result.
ui::Label* QNSuOrderCell::welfareTag(int i) {
    if (i < 0 || i >= kWelfareTags) return nullptr;
    return dynamic_cast<ui::Label*>(contentView()->viewWithTag(kFirstWelfareTag + i));
}

// Cells are reused, so every part is written or hidden on each call. A null model is drawn as an
// empty one, which hides the previous game's tags.
void QNSuOrderCell::setModel(std::shared_ptr<QNSuOrderModel> model) {
    model_ = std::move(model);
    const QNSuOrderModel empty;
    const QNSuOrderModel& m = model_ ? *model_ : empty;
    if (auto icon = iconView.lock()) setGameIconWithUrlStr(icon, m.pic1.textOr(), kPlaceIcon);
    if (auto l = nameL.lock()) l->setText(m.gamename.textOr());
    if (auto l = showL.lock())
        l->setText(m.welfare.textOr() + " " + m.gamesize.textOr() + " " + m.downloadnum.textOr() + "人在玩");

    // The tags shown keep their order from the left, each as wide as its text.
    double x = -1;
    for (int i = 0; i < kWelfareTags; ++i) {
        ui::Label* tag = welfareTag(i);
        if (!tag) continue;
        // -1 means no label has been found yet. The first one found sets the left edge and is put
        // back at its own x, so repeated calls do not drift. With x 80 and a fitted width of 40
        // the next tag starts at 126.
        if (x < 0) x = tag->frame().origin.x;
        if (size_t(i) < m.fuli.size()) {
            tag->setHidden(false);
            tag->setText(" " + m.fuli[size_t(i)] + " ");
            // sizeToFit may change the height too, so the current one is saved and put back, and
            // only the width follows the text.
            const double height = tag->frame().size.height;
            tag->sizeToFit();
            tag->setFrame(ui::Rect{x, tag->frame().origin.y, tag->frame().size.width, height});
            x = tag->frame().maxX() + kWelfareTagGap;
        } else {
            // Texts fill the labels from the front, so once one is hidden the later ones are too
            // and x need not move.
            tag->setText("");
            tag->setHidden(true);
        }
    }

    if (auto badge = tagL.lock()) {
        const std::string discount = m.box_discount.textOr();
        if (!discount.empty()) {
            badge->setHidden(false);
            badge->setText("  " + discount + "  ");
            // The badge keeps its origin and height from before the fit. The corners are set last,
            // when the new width is final.
            const ui::Rect before = badge->frame();
            badge->sizeToFit();
            badge->setFrame(ui::Rect{before.origin.x, before.origin.y, badge->frame().size.width, before.size.height});
            badge->layoutIfNeeded();
            setCornerRadius(*badge, kBadgeCornerRadius,
                            unsigned(ui::BezierPath::Corner::topRight) | unsigned(ui::BezierPath::Corner::bottomLeft));
        } else {
            badge->setHidden(true);
            badge->setText("");
        }
    }
}

// --- the lists ---------------------------------------------------------------------------------

QNSuOrderListVC::QNSuOrderListVC(std::string title, std::string path)
    : title_(std::move(title)), path_(std::move(path)) {
    addSuOrderInterfaceClasses();
}

QNSuOrderListVC::~QNSuOrderListVC() = default;

void QNSuOrderListVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    navTitleL()->setText(title_);
    navTitleL()->sizeToFit();
    tableView()->registerCell(QNSuOrderCell::kReuseIdentifier,
                              [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
                                  return ViewFromXib<QNSuOrderCell>("QNSuOrderCell");
                              });
    tableView()->setRowHeight(kRowHeight);
    layoutTable();
    tableViewDidTriggerHeaderRefresh();
}

void QNSuOrderListVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    // The view takes its final size once shown.
    layoutTable();
}

// The frame is worked out from the view's bounds each time, so it can run on every layout pass.
// With bounds of 375 by 812 and a top of 88 the table is 724 high.
void QNSuOrderListVC::layoutTable() {
    const ui::Rect bounds = view()->bounds();
    const double top = screenTopInView(*view(), tallTopBars() ? 88 : 64);
    tableView()->setFrame(ui::Rect{0, top, bounds.size.width, bounds.size.height - top});
}

// The user name and channel id are left out when absent, not sent empty. Only the first page
// builds these; requestPage hands on just the page number.
port::Value QNSuOrderListVC::parameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    if (auto v = vale.userName()) p["username"] = *v;
    p["type"] = "ios";
    if (auto v = vale.chanelid()) p["cpsId"] = *v;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNSuOrderListVC::tableViewDidTriggerHeaderRefresh() {
    // The first callback's bool tells requests_ whether the page was taken.
    requests_.firstPage(
        path_, parameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

bool QNSuOrderListVC::didLoadFirstPage(const port::Value& reply) {
    // These lists carry no status: the page number is what makes a reply a page. Without it the
    // reply cannot say where the list stands, so it counts as no reply.
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", path_);
    if (!now) {
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    // The page shown is the one the reply names, not the 1 that was asked for.
    showFirstPage(orderRows(reply, path_), *now, listTotalPage(reply, "total_page", path_));
    return true;
}

void QNSuOrderListVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNSuOrderListVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    answerStatuslessNextPage(reply, path_, pageReply, totalPage,
                             [&](const port::Value& r) { return orderRows(r, path_); });
}

std::shared_ptr<QNSuOrderModel> QNSuOrderListVC::modelAt(int row) {
    auto& rows = dataSource();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    const auto* m = std::any_cast<std::shared_ptr<QNSuOrderModel>>(&rows[size_t(row)]);
    return m ? *m : nullptr;
}

int QNSuOrderListVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNSuOrderListVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSuOrderCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNSuOrderCell>(cell);
    // A cell of another class is passed on as it is and a missing one becomes a plain cell, so the
    // table never gets null.
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    row->setModel(modelAt(path.row));
    return row;
}

void QNSuOrderListVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    // Only the row's existence matters; every game opens the same page.
    if (modelAt(path.row)) openBox();
}

void QNSuOrderListVC::openBox() {
    // The address comes from the login reply; an address of another scheme would start whatever
    // app claims it.
    const std::optional<std::string> url = api().vale().iosWapBoxUrl();
    if (!url || !isWebAddress(*url)) {
        // The log tells a missing or empty address from one with another scheme, without writing
        // the address itself.
        nativeLog(LogWarning, "%s: the box address is %s; not opened", path_.c_str(),
                  url && !url->empty() ? "not an http or https address" : "missing");
        return;
    }
    ui::Application::shared().openURL(*url);
}

// --- the games on offer ------------------------------------------------------------------------

QNSuOrderVC::QNSuOrderVC() : QNSuOrderListVC(kTitle, kListPath) {}
// The button can outlive the screen in other hands. Its action holds self_ weakly, so dropping
// self_ first turns a late touch into nothing.
QNSuOrderVC::~QNSuOrderVC() { self_.reset(); }

const std::shared_ptr<ui::Button>& QNSuOrderVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect{0, 0, 80, 25});
        navBtn_->setTitle(kMyOrderTitle);
        // port/ui's fonts have regular and bold only; the regular face stands for the medium one.
        navBtn_->setTitleFont(ui::Font::systemFont(14));
        navBtn_->setTitleColor(colorWithHexString("#333333"));
        std::weak_ptr<QNSuOrderVC*> weak = self_;
        navBtn_->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&, ui::ControlEvent) {
            if (auto s = weak.lock()) (*s)->goToMyOrderVc();
        });
    }
    return navBtn_;
}

void QNSuOrderVC::viewDidLoad() {
    QNSuOrderListVC::viewDidLoad();
    auto holder = std::make_shared<ui::View>(navBtn()->bounds());
    holder->addSubview(navBtn());
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = holder;
    navigationItem().rightBarButtonItem = item;
}

void QNSuOrderVC::goToMyOrderVc() {
    auto mine = std::make_shared<QNSuMyOrderVC>();
    // Passes the services this screen resolves to, even when its own were null. It must come
    // before the push, because loading the new view sends its first request.
    mine->setApi(&api());
    if (auto* nav = navigationController()) nav->pushViewController(mine, true);
}

// --- the player's bookings ---------------------------------------------------------------------

QNSuMyOrderVC::QNSuMyOrderVC() : QNSuOrderListVC(kTitle, kListPath) {}

}  // namespace velto::channel_sdk
