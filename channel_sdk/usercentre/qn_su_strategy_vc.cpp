/*
 * Puts the guides list and the comments page side by side under one segment container, and builds
 * the guides list itself. The list asks its request object for pages, turns each reply into rows
 * with one shared converter, and decides after the first page whether the empty notice is shown.
 * Each row is kept as a shared, read-only copy of the dictionary received. Filling a cell and
 * opening a guide's web page both find that copy through the same bounds-checked lookup.
 */
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"

#include <any>
#include <utility>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/qn_ping_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/navigation_controller.h"

namespace velto::channel_sdk {

namespace {

// The guides of a reply, kept as the dictionaries received.
std::vector<std::any> guideRows(const port::Value& reply) {
    // Copies each entry, so the rows stay valid after the reply is gone. The stored type must stay
    // exactly std::shared_ptr<const port::Value>, because recordAt casts the std::any back to that
    // type and finds no record for another.
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply, "lists", QNStrategyVC::kPath);
    rows.reserve(entries.size());
    for (const port::Value* e : entries) rows.emplace_back(std::make_shared<const port::Value>(*e));
    return rows;
}

}  // namespace

void addStrategyInterfaceClasses() {
    // A static local is initialised on the first call only, so each QNStrategyVC constructor can
    // call this without registering twice.
    static const bool added = [] {
        addInterfaceClasses("usercentre-guides", [](ui::InterfaceRegistry& r) {
            r.registerView<QNStrategyCell>("QNStrategyCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- container ---------------------------------------------------------------------------------

QNSuStrategyVC::QNSuStrategyVC() : QNSegmentPagesVC("攻略", {"攻略", "评论"}, [](double) { return 240.0; }) {}

// Each child gets its services before it is added, because the guides list sends its first request
// from viewDidLoad and must not start it with other services. The order of the children matches
// the titles given to the constructor.
void QNSuStrategyVC::addVcs() {
    auto guides = std::make_shared<QNStrategyVC>();
    guides->setApi(api());
    addChildViewController(std::move(guides));
    auto comments = std::make_shared<QNPingVC>();
    comments->setApi(api());
    addChildViewController(std::move(comments));
}

// --- row ---------------------------------------------------------------------------------------

void QNStrategyCell::connections(ui::Connections& table) {
    table.outlet("bgView", bgView);
    table.outlet("nameL", nameL);
    table.outlet("timeL", timeL);
    table.outlet("picView", picView);
}

void QNStrategyCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // Applied after the base class's layout pass and repeated on each pass.
    if (auto bg = bgView.lock()) setShadowWithRadius(*bg, 10);
}

// Title and date are written on each call, so a reused row does not keep the texts of the guide it
// showed before.
void QNStrategyCell::setDic(port::Value dic) {
    dic_ = std::move(dic);
    if (auto l = nameL.lock()) l->setText(ReplyField(dic_["post_title"]).textOr());
    if (auto l = timeL.lock()) l->setText("发布时间：" + ReplyField(dic_["post_date"]).textOr());
    if (auto pic = picView.lock()) setCoverWithUrlStr(pic, ReplyField(dic_["pic1"]).textOr());
}

// --- list --------------------------------------------------------------------------------------

QNStrategyVC::QNStrategyVC() { addStrategyInterfaceClasses(); }

// Made on the first call and returned from then on. Code that only moves or removes the notice
// tests tempView_ instead of calling this, so a list with guides does not build it.
const std::shared_ptr<ui::View>& QNStrategyVC::tempView() {
    if (tempView_) return tempView_;
    tempView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 120));
    tempView_->setName("tempView");
    tempView_->setBackgroundColor(ui::Color::clear());
    // Centred in the 200 wide box: 40 + 120 + 40. The picture ends at 95 and the label runs from
    // 100 to 120, the bottom of the box.
    auto pic = std::make_shared<ui::ImageView>(ui::Rect(40, 0, 120, 95));
    pic->setImage(sdkImageNamed("qn_tab_noPic.png"));
    tempView_->addSubview(pic);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 100, 200, 20));
    label->setText(kEmptyText);
    label->setTextColor(ui::Color::white(1.0 / 3.0, 1));  // the platform's dark grey
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(14));
    tempView_->addSubview(label);
    return tempView_;
}

void QNStrategyVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    tableView()->setBackgroundColor(ui::Color::clear());
    // The cell must be registered before the first reply can fill the table, so this comes ahead
    // of the refresh that ends the method.
    tableView()->registerCell(QNStrategyCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNStrategyCell>("QNStrategyCell");
    });
    tableView()->setRowHeight(kRowHeight);
    tableViewDidTriggerHeaderRefresh();
}

void QNStrategyVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    tableView()->setFrame(ui::Rect(0, 0, bounds.size.width, bounds.size.height));
    // The notice is a sibling of the table in the view, so it has to be centred again whenever the
    // table's frame changes.
    if (tempView_) tempView_->setCenter(tableView()->center());
}

// A value the store does not have leaves its key out of the request, rather than sending it empty.
port::Value QNStrategyVC::parameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.gameID()) p["gid"] = *v;
    if (auto v = vale.chanelid()) p["cpsId"] = *v;
    p["type"] = "ios";
    if (auto v = vale.appID()) p["appid"] = *v;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNStrategyVC::tableViewDidTriggerHeaderRefresh() {
    // When there is no page to take, the header is finished with the same arguments as for a reply
    // without a page number.
    requests_.firstPage(
        kPath, parameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

bool QNStrategyVC::didLoadFirstPage(const port::Value& reply) {
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", kPath);
    if (!now) {
        // Without its page number the reply cannot say where the list stands: as no reply.
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    // The rows go in first, because the choice between list and notice below reads dataSource().
    showFirstPage(guideRows(reply), *now, listTotalPage(reply, "total_page", kPath));
    if (!dataSource().empty()) {
        if (tempView_) tempView_->removeFromSuperview();
    } else {
        view()->addSubview(tempView());
        tempView()->setCenter(tableView()->center());
    }
    return true;
}

void QNStrategyVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNStrategyVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    // Uses the same converter as the first page, so recordAt can read the rows of all pages alike.
    answerStatuslessNextPage(reply, kPath, pageReply, totalPage,
                             [&](const port::Value& r) { return guideRows(r); });
}

// With 3 rows, 0 to 2 give a record while -1 and 3 give null. The pointer is borrowed from the
// row's shared copy, so use it before the list changes and do not keep it.
const port::Value* QNStrategyVC::recordAt(int row) {
    auto& rows = dataSource();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    // The pointer form of any_cast gives null on another type instead of throwing.
    const auto* r = std::any_cast<std::shared_ptr<const port::Value>>(&rows[size_t(row)]);
    return r && *r ? r->get() : nullptr;
}

std::shared_ptr<ui::TableViewCell> QNStrategyVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNStrategyCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNStrategyCell>(cell);
    // The table always gets a cell: one of another class is passed on as it is, and a missing one
    // is replaced by a plain empty cell.
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    const port::Value* record = recordAt(path.row);
    row->setDic(record ? *record : port::Value());
    return row;
}

void QNStrategyVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    const port::Value* record = recordAt(path.row);
    if (!record) return;
    ui::NavigationController* nav = navigationController();
    if (!nav) return;
    if (auto board = suTabBarStoryboard())
        if (auto web = std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))) {
            // The page is set up completely before the push, so its address and services are in
            // place when it comes on screen.
            web->setName("");
            web->setUrl(ReplyField((*record)["openurl"]).textOr());
            web->setIsShowSuperVc(true);
            web->setApi(&requests_.api());
            nav->pushViewController(web, true);
        }
}

}  // namespace velto::channel_sdk
