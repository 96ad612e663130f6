/*
 * Runs two coupon screens: one lists a game's coupons for the player to claim, singly or all at
 * once, and the other lists the player's own under two status tabs. Reply entries become shared
 * QNSuCouponModel records in the base class's dataSource(), and the cells only copy text out of
 * them. A claim therefore marks the very record the table reads, and a reload shows the change.
 * List requests go through requests_, whose callbacks say whether a first page was taken. Claims
 * and button actions instead hold a weak self_ token, which each destructor resets so that late
 * callbacks do nothing.
 */
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"

#include <any>

#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

// Each path is used twice, once to send the request and again by the helpers that check or read
// its reply, so both uses have to name the same constant.
constexpr const char* kCouponListPath = "Sdkdetail/couponlists";
constexpr const char* kClaimPath = "Sdkdetail/getcoupon";
constexpr const char* kClaimAllPath = "Sdkdetail/getcouponall";
constexpr const char* kMinePath = "Sdkhome/mycoupon";
constexpr const char* kClaimed = "领取成功";
const ui::Color kListBackground{245 / 255.0, 245 / 255.0, 245 / 255.0, 1};

// Built once on first use and then shared by all reads. Each line ties a reply key to the member
// it fills, so a new field of the record needs its line here or it keeps its default value.
const ModelReader<QNSuCouponModel>& couponReader() {
    static const ModelReader<QNSuCouponModel> reader = [] {
        ModelReader<QNSuCouponModel> r;
        r.field("gamename", &QNSuCouponModel::gamename)
            .field("time", &QNSuCouponModel::time)
            .field("cid", &QNSuCouponModel::cid)
            .field("coupon_money", &QNSuCouponModel::coupon_money)
            .field("pay_money", &QNSuCouponModel::pay_money)
            .field("is_get", &QNSuCouponModel::is_get)
            .field("end_time", &QNSuCouponModel::end_time);
        return r;
    }();
    return reader;
}

// Each entry gets its own shared record, because the table, a claim in flight and the cells all
// have to see the same object. didGetCoupon relies on this when it compares pointers.
std::vector<std::any> couponRows(const port::Value& holder, const char* key, const char* path) {
    std::vector<std::any> rows;
    for (const port::Value* e : listEntries(holder, key, path))
        rows.emplace_back(std::make_shared<QNSuCouponModel>(QNSuCouponModel::fromDictionary(*e)));
    return rows;
}

// Null for a row outside the list, so with three rows both -1 and 3 give null. The sign is tested
// before the cast to size_t.
std::shared_ptr<QNSuCouponModel> couponIn(std::vector<std::any>& rows, int row) {
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    // The pointer form of any_cast gives null instead of throwing when the element holds another
    // type.
    const auto* m = std::any_cast<std::shared_ptr<QNSuCouponModel>>(&rows[size_t(row)]);
    return m ? *m : nullptr;
}

// The bundle's card, its left and right edges kept when stretched.
std::shared_ptr<ui::Image> card(const char* name, const ui::EdgeInsets& caps) {
    auto image = sdkImageNamed(name);
    return image ? image->resizableImage(caps, ui::Image::ResizingMode::Stretch) : nullptr;
}

}  // namespace

// Lets interface files create these controllers and cells by class name. Calling it again does
// nothing, since the static's initialiser runs only once.
void addUserCentreListClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-lists", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuBillVC>("QNSuBillVC");
            r.registerController<QNSuCouponVC>("QNSuCouponVC");
            r.registerView<QNSuBillCell>("QNSuBillCell", "TableViewCell");
            r.registerView<QNSuCouponCell>("QNSuCouponCell", "TableViewCell");
            r.registerView<QNSuMyCouponCell>("QNSuMyCouponCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- record ------------------------------------------------------------------------------------

QNSuCouponModel QNSuCouponModel::fromDictionary(const port::Value& entry) { return couponReader().read(entry); }

// The id in a form the claim request can send. A value that is already a number goes back
// unchanged, real numbers included; anything else must read as an integer, and the result is empty
// when it does not.
std::optional<port::Value> QNSuCouponModel::cidNumber() const {
    const port::Value& v = cid.value();
    if (v.isInt() || v.isReal()) return v;
    if (auto n = readInteger(v)) return port::Value(int64_t(*n));
    return std::nullopt;
}

// --- rows --------------------------------------------------------------------------------------

void QNSuCouponCell::connections(ui::Connections& table) {
    table.outlet("moneyL", moneyL);
    table.outlet("manL", manL);
    table.outlet("showL", showL);
    table.outlet("timeL", timeL);
    table.outlet("bgPic", bgPic);
}

void QNSuCouponCell::awakeFromNib() {
    // Keeps 36 at the left and 179 at the right unstretched, so only the strip between them grows
    // with the cell.
    if (auto pic = bgPic.lock()) pic->setImage(card("qn_su_couponCellBg.png", ui::EdgeInsets{0, 36, 0, 179}));
}

// Sets all four texts on every call, so a reused cell keeps nothing of its former row. A null
// model counts as an empty record: the fixed words stay and the values fall back to the default
// text. Outlets that are not connected are skipped.
void QNSuCouponCell::setModel(std::shared_ptr<QNSuCouponModel> model) {
    model_ = std::move(model);
    const QNSuCouponModel m = model_ ? *model_ : QNSuCouponModel{};
    if (auto l = moneyL.lock()) l->setText(m.coupon_money.textOr());
    if (auto l = manL.lock()) l->setText("满" + m.pay_money.textOr() + "元可用");
    if (auto l = showL.lock()) l->setText("适用于《" + m.gamename.textOr() + "》");
    if (auto l = timeL.lock()) l->setText(m.time.textOr());
}

void QNSuMyCouponCell::connections(ui::Connections& table) {
    table.outlet("bgPic", bgPic);
    table.outlet("moneyL", moneyL);
    table.outlet("manL", manL);
    table.outlet("showL", showL);
    table.outlet("nameL", nameL);
    table.outlet("timeL", timeL);
}

// Both cards are loaded once per cell and setStatus then picks between them, so this has to run
// before setStatus for a card to appear.
void QNSuMyCouponCell::awakeFromNib() {
    image0_ = card("qn_tab_myCouponBg0.png", ui::EdgeInsets{0, 226, 0, 18});
    image1_ = card("qn_tab_myCouponBg1.png", ui::EdgeInsets{0, 226, 0, 18});
}

// Fills the labels from one record, or from an empty one when model is null. With coupon_money 20
// and pay_money 100, manL reads "满100可用" and showL reads "满100减20".
void QNSuMyCouponCell::setModel(std::shared_ptr<QNSuCouponModel> model) {
    model_ = std::move(model);
    const QNSuCouponModel m = model_ ? *model_ : QNSuCouponModel{};
    const std::string money = m.coupon_money.textOr(), least = m.pay_money.textOr();
    if (auto l = moneyL.lock()) l->setAttributedText(getPriceAttribute("¥" + money, ui::Font::systemFont(20)));
    if (auto l = manL.lock()) l->setText("满" + least + "可用");
    if (auto l = showL.lock()) l->setText("满" + least + "减" + money);
    if (auto l = nameL.lock()) l->setText(m.gamename.textOr() + "可用");
    if (auto l = timeL.lock()) l->setText(m.end_time.textOr() + "到期");
}

void QNSuMyCouponCell::setStatus(std::string status) {
    status_ = std::move(status);
    // A status that cannot be read as a flag counts as false and gets image0_.
    if (auto pic = bgPic.lock()) pic->setImage(readFlag(port::Value(status_)).value_or(false) ? image1_ : image0_);
}

// --- claim list --------------------------------------------------------------------------------

std::shared_ptr<QNSuCouponVC> QNSuCouponVC::fromStoryboard() {
    // Null when the storyboard is missing or the scene is of another class, so callers have to
    // check the result.
    auto board = suTabBarStoryboard();
    return board ? std::dynamic_pointer_cast<QNSuCouponVC>(board->instantiateViewControllerWithIdentifier("QNSuCouponVC"))
                 : nullptr;
}

QNSuCouponVC::QNSuCouponVC() = default;
// The token goes first, while the members still exist. From here on, a claim reply or button tap
// that locks its weak copy gets null and leaves the screen alone.
QNSuCouponVC::~QNSuCouponVC() { self_.reset(); }

ApiServices& QNSuCouponVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSuCouponVC::connections(ui::Connections& table) {
    table.action("getAllCoupons", [this](ui::Control&) { getAllCoupons(); });
    table.action("goToBox", [this](ui::Control&) { goToBox(); });
}

// Made on first use and kept, so repeated calls return the same button with a single action
// attached.
const std::shared_ptr<ui::Button>& QNSuCouponVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect{0, 0, 80, 25});
        navBtn_->setTitle("我的抵扣券");
        navBtn_->setTitleColor(ui::Color{1.0 / 3, 1.0 / 3, 1.0 / 3, 1});
        navBtn_->setTitleFont(ui::Font::systemFont(14));
        // The action holds the weak token rather than this, because the button is shared and may
        // outlive the screen.
        std::weak_ptr<QNSuCouponVC*> weak = self_;
        navBtn_->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&, ui::ControlEvent) {
            if (auto s = weak.lock()) (*s)->goToMyCouponVC();
        });
    }
    return navBtn_;
}

void QNSuCouponVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    navTitleL()->setText("抵扣券领取");
    navTitleL()->sizeToFit();
    auto holder = std::make_shared<ui::View>(navBtn()->bounds());
    // The holder takes its size from the button's bounds, 80 by 25, so the button fills it
    // exactly.
    holder->addSubview(navBtn());
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = holder;
    navigationItem().rightBarButtonItem = item;
    tableView()->setBackgroundColor(kListBackground);
    // Registered before the first refresh below, so the cell type is known by the time rows
    // arrive.
    tableView()->registerCell(QNSuCouponCell::kReuseIdentifier,
                              [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
                                  return ViewFromXib<QNSuCouponCell>("QNSuCouponCell");
                              });
    tableViewDidTriggerHeaderRefresh();
}

// Places the table between a fixed space above and one below, after the base class has done its
// own layout so that this frame is the one that stands. With tall top bars and a view 812 high,
// the table starts at 155 and is 812 - 155 - 106 = 551 high; without them, a view 667 high gives
// 667 - 131 - 72 = 464.
void QNSuCouponVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    const bool tall = tallTopBars();
    const double top = tall ? 155 : 131, free = tall ? 106 : 72;
    const ui::Rect b = view()->bounds();
    tableView()->setFrame(ui::Rect{0, top, b.size.width, b.size.height - top - free});
}

void QNSuCouponVC::goToMyCouponVC() {
    auto mine = std::make_shared<QNSuMyCouponVC>();
    // Hands on api_ itself, null included, rather than the result of api(), so the new screen gets
    // the same setting as this one. Without a navigation controller the new screen is simply
    // dropped.
    mine->setApi(api_);
    if (auto* nav = navigationController()) nav->pushViewController(mine, true);
}

// Opens the address only when isWebAddress accepts it; otherwise it logs a warning that leaves the
// address out and stays on this screen.
void QNSuCouponVC::goToBox() {
    const std::string url = api().vale().iosWapBoxUrl().value_or("");
    if (!isWebAddress(url)) {
        nativeLog(LogWarning, "QNSuCouponVC: the box address is not an http or https address; not opened");
        return;
    }
    ui::Application::shared().openURL(url);
}

// Asks for the list afresh; viewDidLoad uses it for the first load too. The reply goes to
// didLoadList, whose result tells requests_ whether the list was taken, and a failed call only
// ends the header refresh.
void QNSuCouponVC::tableViewDidTriggerHeaderRefresh() {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    putText(p, "username", vale.userName());
    p["type"] = "ios";
    putText(p, "cpsId", vale.chanelid());
    putText(p, "gid", vale.gameID());
    requests_.firstPage(
        kCouponListPath, port::Value(std::move(p)), [this](const port::Value& reply) { return didLoadList(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

// Takes the rows from "data" inside "c". On a refusal it shows the server's text from "b", ends
// the refresh and returns false, leaving the rows already shown untouched.
bool QNSuCouponVC::didLoadList(const port::Value& reply) {
    if (!replySucceeded(reply, kCouponListPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    // One page only: the list is all there is.
    showFirstPage(couponRows(reply["c"], "data", kCouponListPath), 1, 1);
    return true;
}

// Keeps one element per row, null where a row holds no record, so an index here is also a row
// number.
std::vector<std::shared_ptr<QNSuCouponModel>> QNSuCouponVC::coupons() {
    std::vector<std::shared_ptr<QNSuCouponModel>> out;
    for (int i = 0; i < int(dataSource().size()); ++i) out.push_back(couponIn(dataSource(), i));
    return out;
}

std::shared_ptr<QNSuCouponModel> QNSuCouponVC::couponAt(int row) { return couponIn(dataSource(), row); }

int QNSuCouponVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNSuCouponVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSuCouponCell::kReuseIdentifier, path);
    auto coupon = std::dynamic_pointer_cast<QNSuCouponCell>(cell);
    // A cell of another class is returned unfilled, and a plain one stands in when there is none,
    // so the table never receives null.
    if (!coupon) return cell ? cell : std::make_shared<ui::TableViewCell>();
    coupon->setModel(couponAt(path.row));
    return coupon;
}

// Claimed records still count in numberOfRows, so row numbers and dataSource() indexes stay equal
// after a claim. A row without a record gets the normal height.
double QNSuCouponVC::heightForRow(ui::TableView&, const ui::IndexPath& path) {
    auto m = couponAt(path.row);
    // A claimed coupon keeps its place in the list as a row of no height.
    return m && m->is_get.flag() ? 0 : kRowHeight;
}

void QNSuCouponVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    if (auto m = couponAt(path.row)) getCoupon(m);
}

// Claims one coupon; model must not be null, which didSelectRow checks. The reply callback holds
// the record itself rather than its row number, because rows can change while the call is under
// way.
void QNSuCouponVC::getCoupon(const std::shared_ptr<QNSuCouponModel>& model) {
    port::Dictionary p;
    // Without a readable number the "cid" key is left out, and the request is still sent.
    if (auto cid = model->cidNumber()) p["cid"] = *cid;
    putText(p, "username", api().vale().userName());
    std::weak_ptr<QNSuCouponVC*> weak = self_;
    api().coded().PostCouponURL(
        kClaimPath, port::Value(std::move(p)),
        [weak, model](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didGetCoupon(model, reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) BRVMessage::showMessage(kServerErrorText, (*s)->view().get());
        });
}

// Marks the record only after the server confirms, so a refused claim leaves the row visible and
// open to another tap.
void QNSuCouponVC::didGetCoupon(const std::shared_ptr<QNSuCouponModel>& model, const port::Value& reply) {
    if (!replySucceeded(reply, kClaimPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        return;
    }
    BRVMessage::showMessage(kClaimed, view().get());
    // heightForRow reads this flag, so it must be set before the reload below for the row to
    // collapse.
    model->is_get = ReplyField("1");
    // The record is looked up now: the list may have been reloaded or emptied since the tap, and
    // then there is no row of it to collapse.
    for (int i = 0; i < int(dataSource().size()); ++i)
        if (couponAt(i) == model) {
            tableView()->reloadData();
            break;
        }
}

// Names only the game and the player, no coupon ids, so the request does not depend on the rows
// shown.
void QNSuCouponVC::getAllCoupons() {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    putText(p, "gid", vale.gameID());
    putText(p, "username", vale.userName());
    std::weak_ptr<QNSuCouponVC*> weak = self_;
    api().coded().PostCouponURL(
        kClaimAllPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didGetAllCoupons(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) BRVMessage::showMessage(kServerErrorText, (*s)->view().get());
        });
}

void QNSuCouponVC::didGetAllCoupons(const port::Value& reply) {
    if (!replySucceeded(reply, kClaimAllPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        return;
    }
    BRVMessage::showMessage(kClaimed, view().get());
    // Empties the whole list instead of marking each record. The reload follows at once so that
    // the table's row count matches the data again.
    dataSource().clear();
    tableView()->reloadData();
}

// --- my coupons --------------------------------------------------------------------------------

QNSuMyCouponVC::QNSuMyCouponVC() {
    // Puts the selection back to the tab whose rows are still on screen. selectTab sends no
    // request, so this cannot start another load. The test against nowBtn matters, because
    // selectTab must not be given the tab that is already selected.
    requests_.setListKept([this] {
        if (auto tab = shownTab_.lock(); tab && tab != nowBtn.lock()) selectTab(tab);
    });
}
QNSuMyCouponVC::~QNSuMyCouponVC() { self_.reset(); }

// Builds the tab bar on first use and also sets nowBtn, shownTab_ and indicator, so those are
// empty until it has run. The width is read once, at that moment.
const std::shared_ptr<ui::View>& QNSuMyCouponVC::topView() {
    if (!topView_) {
        const double width = view()->bounds().size.width;
        topView_ = std::make_shared<ui::View>(ui::Rect{0, tallTopBars() ? 88.0 : 64.0, width, kTabBarHeight});
        topView_->setBackgroundColor(ui::Color::white(1, 1));
        const char* titles[] = {"可用", "不可用"};
        std::weak_ptr<QNSuMyCouponVC*> weak = self_;
        for (int i = 0; i < 2; ++i) {
            auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                                  ui::Rect{width / 2 * i, 0, width / 2, kTabBarHeight});
            b->setTitle(titles[i]);
            // The tag is what selectTab turns into a status: 10 asks for "1" and 11 for "0".
            b->setTag(10 + i);
            b->setTitleColor(colorWithHexString("#959697"), ui::ControlState::Normal);
            b->setTitleColor(colorWithHexString("#4958A7"), ui::ControlState::Disabled);
            b->setTitleFont(ui::Font::systemFont(i == 0 ? 16 : 15));
            if (i == 0) {
                // The selected tab is the disabled one. That gives it the Disabled title colour
                // and keeps it from being tapped again.
                b->setEnabled(false);
                nowBtn = b;
                // The first tab counts as shown before any list has arrived, so a failed first
                // load on the other tab has a tab to go back to.
                shownTab_ = b;
            }
            // A plain pointer, since a shared one held by the button's own action would keep the
            // button alive for ever. The button exists whenever its action runs.
            ui::Button* raw = b.get();
            b->addAction(ui::ControlEvent::TouchUpInside, [weak, raw](ui::Control&, ui::ControlEvent) {
                if (auto s = weak.lock()) (*s)->btnClick(*raw);
            });
            topView_->addSubview(b);
        }
        // Centred under the first tab: at a width of 375 the line starts at 73.75 and is 40 wide,
        // so its middle is 93.75, which is also the middle of a tab 187.5 wide.
        auto line = std::make_shared<ui::View>(ui::Rect{width / 4 - 20, kTabBarHeight - 3, 40, 3});
        line->setBackgroundColor(colorWithHexString("#4958A7"));
        topView_->addSubview(line);
        indicator = line;
    }
    return topView_;
}

void QNSuMyCouponVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    navTitleL()->setText("我的抵扣券");
    navTitleL()->sizeToFit();
    // Matches the first tab, which topView() selects, and must be set before the refresh below
    // because parameters() reads it.
    status_ = "1";
    view()->addSubview(topView());
    tableView()->setBackgroundColor(kListBackground);
    tableView()->registerCell(QNSuMyCouponCell::kReuseIdentifier,
                              [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
                                  return ViewFromXib<QNSuMyCouponCell>("QNSuMyCouponCell");
                              });
    tableView()->setRowHeight(kRowHeight);
    tableViewDidTriggerHeaderRefresh();
}

void QNSuMyCouponVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    const ui::Rect b = view()->bounds();
    // The table begins at the lower edge of the tab bar, so the choice between 88 and 64 made in
    // topView() carries through to here.
    const double top = topView()->frame().maxY();
    tableView()->setFrame(ui::Rect{0, top, b.size.width, b.size.height - top});
}

// Changes tab and loads its list. The selection moves at once while the old rows stay until a
// reply is taken; if none is, the callback set in the constructor moves the selection back.
void QNSuMyCouponVC::btnClick(ui::Button& button) {
    auto previous = nowBtn.lock();
    if (previous.get() == &button) return;
    std::shared_ptr<ui::Button> tapped;
    // Finds the shared pointer that owns the tapped button, which selectTab needs to keep it alive
    // during the animation. A button that is not in the tab bar is ignored.
    for (const auto& v : topView()->subviews())
        if (v.get() == &button) tapped = std::dynamic_pointer_cast<ui::Button>(v);
    if (!tapped) return;
    selectTab(tapped);
    tableViewDidTriggerHeaderRefresh();
}

// Moves the selection only: enabled states, fonts, underline, nowBtn and status_. The tab must
// differ from the current one; otherwise the second setEnabled would undo the first and leave the
// selected tab enabled.
void QNSuMyCouponVC::selectTab(const std::shared_ptr<ui::Button>& tab) {
    auto previous = nowBtn.lock();
    tab->setEnabled(false);
    if (previous) previous->setEnabled(true);
    std::weak_ptr<ui::View> line = indicator;
    ui::animateWithDuration(0.25, [tab, previous, line] {
        tab->setTitleFont(ui::Font::systemFont(16));
        if (previous) previous->setTitleFont(ui::Font::systemFont(15));
        // Only the horizontal centre moves; the line keeps its height in the bar.
        if (auto l = line.lock()) l->setCenter({tab->center().x, l->center().y});
    });
    nowBtn = tab;
    status_ = tab->tag() == 10 ? "1" : "0";
}

// Describes the list of the tab selected now. The status is sent as text, "1" or "0", and the page
// as an integer.
port::Value QNSuMyCouponVC::parameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    putText(p, "username", vale.userName());
    putText(p, "gid", vale.gameID());
    putText(p, "cpsId", vale.chanelid());
    putText(p, "appid", vale.appID());
    p["status"] = status_;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNSuMyCouponVC::tableViewDidTriggerHeaderRefresh() {
    requests_.firstPage(
        kMinePath, parameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

// Takes the reply only if it carries a page number; otherwise the refresh ends and the old rows
// stay.
bool QNSuMyCouponVC::didLoadFirstPage(const port::Value& reply) {
    // This list has no status key: a page number is what makes a reply a page.
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", kMinePath);
    if (!now) {
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    showFirstPage(couponRows(reply, "lists", kMinePath), *now, listTotalPage(reply, "total_page", kMinePath));
    // Recorded only once the list is taken, because this is the tab a later failed change returns
    // to.
    shownTab_ = nowBtn;
    return true;
}

// Passes on the page number without parameters(), so a tab selected in the meantime does not
// decide which list is continued.
void QNSuMyCouponVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNSuMyCouponVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", kMinePath);
    if (!now) {
        // A reply without a page number is reported as failed, so no rows are added.
        pageReply.failed();
        return;
    }
    // A next page moves the page only; the total stays what the first page said.
    pageReply.accepted(couponRows(reply, "lists", kMinePath), *now, totalPage);
}

// The status the shown list was requested with, and status_ only when there is none. After a tap
// on the second tab status_ is already "0", while rows loaded with "1" still answer "1" here until
// the new list is taken.
std::string QNSuMyCouponVC::shownStatus() const {
    return ReplyField(requests_.shownParameters()["status"]).textOr(status_);
}

int QNSuMyCouponVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNSuMyCouponVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSuMyCouponCell::kReuseIdentifier, path);
    auto mine = std::dynamic_pointer_cast<QNSuMyCouponCell>(cell);
    if (!mine) return cell ? cell : std::make_shared<ui::TableViewCell>();
    // The row may have no record, in which case setModel fills the cell as for an empty one.
    mine->setModel(couponIn(dataSource(), path.row));
    // The card is the list's whose rows these are, whichever tab is selected now.
    mine->setStatus(shownStatus());
    return mine;
}

}  // namespace velto::channel_sdk
