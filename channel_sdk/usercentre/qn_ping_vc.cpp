/*
 * Runs the two comment screens of a game, the list of comments and the replies to one comment,
 * with posting and liking. Replies become shared QNPingModel records; the screens page them
 * through requests_, and the rows and the head draw them through one fill, fillPingViews. A record
 * is shared between the list and the reply page opened from it, so a like changes the same object
 * for both. Live screens are kept in a register, through which an accepted like finds other
 * records of the same comment. viewDidLoad must prepare the request's fields before
 * setUpListAndBar, which sends the first request at once. All of this runs on the main thread.
 */
#include "channel_sdk/usercentre/qn_ping_vc.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

// Measuring uses this size for the head and the rows alike, so it has to match the font of the
// text labels in the interface files or the heights come out wrong.
constexpr double kCommentFontSize = 13;
// Height of the head beside its text.
constexpr double kHeadExtra = 147.5;

const ModelReader<QNPingModel>& pingReader() {
    // Built once and reused for every entry. The member Id is filled from the reply's key "id",
    // hence the rename at the end; the integer fields and "paypic" are read separately in
    // fromDictionary.
    static const ModelReader<QNPingModel> reader = [] {
        ModelReader<QNPingModel> r;
        r.field("full_name", &QNPingModel::full_name)
            .field("content", &QNPingModel::content)
            .field("createtime", &QNPingModel::createtime)
            .field("avatar", &QNPingModel::avatar)
            .field("goldcoin", &QNPingModel::goldcoin)
            .field("Id", &QNPingModel::Id)
            .field("vippic", &QNPingModel::vippic)
            .rename("Id", "id");
        return r;
    }();
    return reader;
}

// A picture of the bundle named from a reply's integer.
std::shared_ptr<ui::Image> numberedImage(const char* stem, int64_t n) {
    // The stem "qn_tab_ping_gold" with 2 names "qn_tab_ping_gold2.png".
    return sdkImageNamed(std::string(stem) + std::to_string(n) + ".png");
}

// A badge shown from an address: loaded with no placeholder; a text that is no address leaves
// the badge empty.
void loadBadge(const std::shared_ptr<ui::ImageView>& badge, const std::string& address) {
    if (url_encode::isURL(address))
        setGameIconWithUrlStr(badge, address, "");
    else
        clearGameIcon(badge);
}

// A tap anywhere on view runs action (pictures take no touches of their own).
void addTapAction(ui::View& view, std::function<void()> action) {
    // The control takes the view's bounds as they are now, and nothing here resizes it later.
    // Every call adds another control, so a view should be given its action once.
    auto tap = std::make_shared<ui::Control>(view.bounds());
    tap->setName("tap");
    tap->addAction(ui::ControlEvent::TouchUpInside, [action = std::move(action)](ui::Control&, ui::ControlEvent) { action(); });
    view.setUserInteractionEnabled(true);
    view.addSubview(tap);
}

// Pushes the SDK web page titled name at the server's base address + path.
void pushWebPage(ui::ViewController& from, ApiServices& api, const std::string& name, const std::string& path) {
    auto board = suTabBarStoryboard();
    auto web = board ? std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))
                     : nullptr;
    // Without the storyboard or the scene the tap does nothing.
    if (!web) return;
    web->setName(name);
    web->setUrl(api.vale().sdkSettings().baseUrl() + path);
    web->setIsShowSuperVc(true);
    web->setApi(&api);
    // The title, address and services are set before the push, so the page has them when its view
    // loads. Without a navigation controller the new page is simply dropped.
    if (auto* nav = from.navigationController()) nav->pushViewController(web, true);
}

}  // namespace

void addPingInterfaceClasses() {
    // Runs once, however many screens are made; the list screens' constructor calls it, so the
    // classes are known before a cell is loaded from its file.
    static const bool added = [] {
        addInterfaceClasses("usercentre-comments", [](ui::InterfaceRegistry& r) {
            r.registerView<QNPingCell>("QNPingCell", "TableViewCell");
            r.registerView<QNPingTwoCell>("QNPingTwoCell", "TableViewCell");
            r.registerView<QNPingTwoHead>("QNPingTwoHead", "View");
        });
        return true;
    }();
    (void)added;
}

// --- record ------------------------------------------------------------------------------------

QNPingModel QNPingModel::fromDictionary(const port::Value& entry) {
    QNPingModel m = pingReader().read(entry);
    // An entry that is no object has no keys to look up and keeps the defaults.
    if (!entry.isDictionary()) return m;
    // A missing or unreadable number becomes 0: no likes, not yet liked by this player, and no
    // ribbon.
    m.good = readInteger(entry["good"]).value_or(0);
    m.isgood = readInteger(entry["isgood"]).value_or(0);
    m.level = readInteger(entry["level"]).value_or(0);
    // Anything but an object is left out, so payPicAddress and the badge can treat paypic as an
    // object or as nothing.
    if (entry["paypic"].isDictionary()) m.paypic = entry["paypic"];
    return m;
}

double QNPingModel::headH() {
    // 0 stands for "not measured yet". The first result is kept, so a later change of the text or
    // of the screen's width does not alter it.
    if (headHValue != 0) return headHValue;
    // On a screen 375 wide the text is measured at 343; a text 40 high then gives a head of 187.5.
    const double width = ui::Screen::mainScreen().bounds().size.width - 32;
    headHValue = getHeightWithText(content.text(), width, kCommentFontSize) + kHeadExtra;
    return headHValue;
}

std::string QNPingModel::payPicAddress() const { return ReplyField(paypic["pic"]).textOr(); }

// --- the one fill --------------------------------------------------------------------------------

ui::Color pingRibbonColor(int32_t level) { return colorWithHexString(level == 1 ? "#6137E7" : "#e6a04d"); }

// Split from the full fill so that a like can update the count, icon and button without loading
// the pictures again. The button is enabled for isgood 0 alone, which keeps a liked comment from
// being liked twice.
void fillPingLike(const QNPingViews& v, const QNPingModel& r) {
    if (auto l = v.countL.lock()) l->setText(std::to_string(r.good));
    if (auto icon = v.likeIcon.lock()) icon->setImage(numberedImage("qn_tab_ping_good", r.isgood));
    if (auto b = v.goodBtn.lock()) b->setEnabled(r.isgood == 0);
}

// Serves the list row, the reply row and the head. A view that a member lacks arrives as an empty
// weak pointer and its step is skipped, which is how reply rows do without like and ribbon. Views
// are reused, so a part with no data is hidden or emptied here rather than left alone.
void fillPingViews(const QNPingViews& v, const QNPingModel& r) {
    setGameIconWithUrlStr(v.iconView.lock(), r.avatar.textOr(), "qn_noPic.png");
    if (auto l = v.nameL.lock()) {
        l->setText(r.full_name.textOr());
        // The badges follow the name: it is as wide as its text (within its row).
        const ui::Rect f = l->frame();
        // A name measuring 87.2 gets a width of 88, and one measuring 200 is held at 150.
        l->setFrame(ui::Rect{f.origin.x, f.origin.y, std::min(150.0, std::ceil(l->sizeThatFits({0, 0}).width)),
                             f.size.height});
    }
    if (auto l = v.timeL.lock()) l->setText(r.createtime.textOr());
    if (auto l = v.showL.lock()) l->setText(r.content.textOr());
    fillPingLike(v, r);

    if (auto ribbon = v.goldView.lock()) {
        ribbon->setHidden(r.level < 1);
        // A hidden ribbon keeps its old picture and text; both are written again before it is
        // shown.
        if (r.level >= 1) {
            if (auto pic = v.goldPic.lock()) pic->setImage(numberedImage("qn_tab_ping_gold", r.level));
            if (auto l = v.goldL.lock()) {
                l->setText("奖励" + r.goldcoin.textOr() + "金币");
                l->setTextColor(pingRibbonColor(r.level));
            }
        }
    }

    const std::string vip = r.vippic.textOr();
    const bool vipShown = !vip.empty();
    if (auto badge = v.vipPic.lock()) {
        badge->setHidden(!vipShown);
        if (vipShown) loadBadge(badge, vip);
    }
    // An empty object counts as no badge, the same as a missing one.
    const bool payShown = r.paypic.isDictionary() && !r.paypic.asDictionary().empty();
    if (auto badge = v.payPic.lock()) {
        badge->setHidden(!payShown);
        if (payShown) {
            loadBadge(badge, r.payPicAddress());
            // The badge moves right to 60 when the vip badge stands before it, and sits at 5 when
            // it is alone.
            if (auto c = v.payPicLeft.lock()) c->setConstant(vipShown ? 60 : 5);
        }
    }
}

// --- the screens -------------------------------------------------------------------------------

namespace {

// Every comment screen made, by its handle (expired once it went). Main thread only.
std::vector<std::weak_ptr<QNPingScreen*>>& pingScreens() {
    static std::vector<std::weak_ptr<QNPingScreen*>> screens;
    return screens;
}

}  // namespace

QNPingScreen::QNPingScreen() {
    auto& screens = pingScreens();
    // Handles of screens that have gone are swept out whenever a screen is made, so the register
    // does not grow with every visit.
    std::erase_if(screens, [](const std::weak_ptr<QNPingScreen*>& s) { return s.expired(); });
    screens.push_back(handle_);
}

// The result holds bare pointers, good for use at once on the main thread; keep none of them
// across an asynchronous call.
std::vector<QNPingScreen*> QNPingScreen::liveScreens() {
    std::vector<QNPingScreen*> out;
    for (const auto& s : pingScreens())
        if (auto handle = s.lock()) out.push_back(*handle);
    return out;
}

// --- the views' shared part -------------------------------------------------------------------

void QNPingViewsOwner::setModel(QNPingModelRef model) {
    model_ = std::move(model);
    // A null model is drawn as an empty record, which clears what a reused view showed before.
    const QNPingModel empty;
    fillPingViews(pingViews(), model_ ? *model_ : empty);
}

QNPingScreen* QNPingViewsOwner::myVC() const {
    auto s = myVC_.lock();
    return s ? *s : nullptr;
}

// The screen's handle is kept instead of its pointer, so myVC gives null once the screen has gone.
void QNPingViewsOwner::setMyVC(QNPingScreen* screen) { myVC_ = screen ? screen->pingHandle() : std::weak_ptr<QNPingScreen*>(); }

// Called by each member's awakeFromNib, since it needs the outlets. It is meant to run once per
// view: a second call would lay another tap control over the badge.
void QNPingViewsOwner::setUpPingViews() {
    const QNPingViews v = pingViews();
    // Minus a quarter of pi is 45 degrees, which lays the ribbon's picture and its text along the
    // same slant.
    const ui::AffineTransform turn = ui::AffineTransform::rotation(-std::numbers::pi / 4);
    if (auto pic = v.goldPic.lock()) pic->setTransform(turn);
    if (auto l = v.goldL.lock()) l->setTransform(turn);
    if (auto badge = v.payPic.lock()) {
        std::weak_ptr<QNPingViewsOwner*> alive = alive_;
        addTapAction(*badge, [alive] {
            if (auto a = alive.lock()) (*a)->goToWebVc();
        });
    }
}

RecordRequests& QNPingViewsOwner::likesOut() {
    // Shared by every view of both screens, so a like sent from a row also blocks one for the same
    // comment from the head until it is answered.
    static RecordRequests out;
    return out;
}

void QNPingViewsOwner::doGoodBtnClick() {
    QNPingScreen* screen = myVC();
    // A like needs a record to change and a screen to supply the services.
    if (!model_ || !screen) return;
    // One like out per comment, by its id: the same comment in a reloaded list or on the reply
    // page is the same comment.
    std::shared_ptr<RecordRequests::Claim> claim = likesOut().claim(model_->Id.textOr());
    // No claim means a like for this comment is still out; the tap is dropped.
    if (!claim) return;
    QNPingModelRef record = model_;
    ApiServices& api = screen->pingApi();
    port::Dictionary p;
    if (auto v = api.vale().userName()) p["username"] = *v;
    if (auto v = api.vale().appID()) p["appid"] = *v;
    if (auto id = record->Id.text()) p["comments_id"] = *id;
    // The answer holds the record weakly and carries the id as text: a record dropped by a reload
    // is not kept alive, yet its replacement can still be found by id.
    std::weak_ptr<QNPingModel> weakRecord = record;
    std::weak_ptr<QNPingViewsOwner*> alive = alive_;
    const std::string id = record->Id.textOr();
    api.form().PostWithURLString(
        kGoodPath, port::Value(std::move(p)),
        [weakRecord, claim, alive, id](const port::Value& reply) {
            // Released before the reply is judged, so a refused like can be tried again. The
            // transport failure below releases it too.
            claim->release();
            if (!replySucceeded(reply, kGoodPath)) return;
            // The view may have gone: the records still take the like, and the screens show it.
            auto a = alive.lock();
            likeAccepted(id, weakRecord.lock(), a ? *a : nullptr);
        },
        [claim](const port::UrlError&) { claim->release(); });
}

namespace {

// Liked once: a record that says so already (a list fetched after the like) keeps its count.
bool markLiked(QNPingModel& record) {
    // The return value tells the caller whether anything changed and the views need drawing.
    if (record.isgood != 0) return false;
    record.isgood = 1;
    // The limit is applied before the addition, so 7 becomes 8 while the largest value stays as it
    // is instead of overflowing.
    record.good = std::min<int64_t>(record.good, std::numeric_limits<int64_t>::max() - 1) + 1;
    return true;
}

}  // namespace

bool QNPingViewsOwner::likeAnswered(QNPingModel& record, const port::Value& reply) {
    if (!replySucceeded(reply, kGoodPath)) return false;
    return markLiked(record);
}

// Say a like goes out for comment 5 and the list is reloaded meanwhile: the old record and the new
// one with id 5 both become liked, each by one step. If the new list already reports the like, its
// record is left alone and not counted twice.
void QNPingViewsOwner::likeAccepted(const std::string& id, const QNPingModelRef& record, QNPingViewsOwner* view) {
    // The record the like was sent for, then every record of the same comment the screens hold:
    // a pull-down while the like was out replaced the list's records with new ones.
    std::vector<QNPingModelRef> records;
    // The sent record goes in first, and the search below skips pointers already present, because
    // the list and the reply page can hold the very same record.
    if (record) records.push_back(record);
    const std::vector<QNPingScreen*> screens = QNPingScreen::liveScreens();
    // A record without an id names no comment but its own.
    if (!id.empty())
        for (QNPingScreen* screen : screens)
            for (const QNPingModelRef& r : screen->commentRecords())
                if (r && r->Id.textOr() == id && std::find(records.begin(), records.end(), r) == records.end())
                    records.push_back(r);
    for (const QNPingModelRef& r : records) {
        if (!markLiked(*r)) continue;
        // The tapped view is told directly, as it may not be among the rows a screen goes through;
        // drawing it a second time changes nothing.
        if (view) view->didLike(r);
        for (QNPingScreen* screen : screens) screen->showLikeOf(r);
    }
}

void QNPingViewsOwner::didLike(const QNPingModelRef& record) {
    // A reused view shows another record by now: it keeps showing that one.
    if (record && record == model_) fillPingLike(pingViews(), *record);
}

void QNPingViewsOwner::goToWebVc() {
    if (QNPingScreen* screen = myVC()) pushWebPage(screen->pingController(), screen->pingApi(), "用户头衔等级说明", "Agreement/tx");
}

// --- the three members -----------------------------------------------------------------------------

namespace {

// The views every member has, by the names they share.
template <class Member>
void connectShared(ui::Connections& table, Member& m) {
    // The outlet names must match those in the three interface files, which share them for these
    // views.
    table.outlet("iconView", m.iconView);
    table.outlet("nameL", m.nameL);
    table.outlet("timeL", m.timeL);
    table.outlet("showL", m.showL);
    table.outlet("vipPic", m.vipPic);
    table.outlet("payPic", m.payPic);
    table.outlet("payPicLeft", m.payPicLeft);
}
// The like and ribbon handles stay empty here; withLikeAndRibbon adds them for the members that
// have these parts.
template <class Member>
QNPingViews sharedViews(const Member& m) {
    QNPingViews v;
    v.iconView = m.iconView;
    v.nameL = m.nameL;
    v.timeL = m.timeL;
    v.showL = m.showL;
    v.vipPic = m.vipPic;
    v.payPic = m.payPic;
    v.payPicLeft = m.payPicLeft;
    return v;
}
// The like and the ribbon of the members that have them, each under its own names.
template <class Member>
void connectLikeAndRibbon(ui::Connections& table, Member& m, const char* count, const char* icon, const char* ribbon,
                          std::weak_ptr<ui::Label>& countL, std::weak_ptr<ui::ImageView>& iconView,
                          std::weak_ptr<ui::ImageView>& ribbonPic) {
    // The count, the icon and the ribbon's picture are named differently in the row and the head,
    // so their names come in as arguments; the remaining names are common to both.
    table.outlet("goodBtn", m.goodBtn);
    table.outlet(count, countL);
    table.outlet(icon, iconView);
    table.outlet("goldView", m.goldView);
    table.outlet("goldL", m.goldL);
    table.outlet(ribbon, ribbonPic);
    // The action refers to the member itself, so the connection must not outlive it.
    table.action("doGoodBtnClick", [&m](ui::Control&) { m.doGoodBtnClick(); });
}
template <class Member>
QNPingViews withLikeAndRibbon(QNPingViews v, const Member& m, const std::weak_ptr<ui::Label>& countL,
                              const std::weak_ptr<ui::ImageView>& icon, const std::weak_ptr<ui::ImageView>& ribbonPic) {
    v.goodBtn = m.goodBtn;
    v.countL = countL;
    v.likeIcon = icon;
    v.goldView = m.goldView;
    v.goldL = m.goldL;
    v.goldPic = ribbonPic;
    return v;
}

// The height a row needs: its text measured at the row's text width, and the fixed parts.
double rowHeight(const QNPingModel* r, double textWidth, double above, double below) {
    // A row without a record is measured as having no text, which leaves the fixed parts plus
    // whatever an empty text measures.
    return above + getHeightWithText(r ? r->content.text() : std::nullopt, textWidth, kCommentFontSize) + below;
}

}  // namespace

void QNPingCell::connections(ui::Connections& table) {
    connectShared(table, *this);
    table.outlet("bgView", bgView);
    // The count here is "numberL" and the ribbon's picture "goldPicView"; the head calls them
    // "goodL" and "goldPic".
    connectLikeAndRibbon(table, *this, "numberL", "goodIcon", "goldPicView", numberL, goodIcon, goldPicView);
}

void QNPingCell::awakeFromNib() {
    setBackgroundColor(ui::Color::clear());
    setUpPingViews();
}

QNPingViews QNPingCell::pingViews() { return withLikeAndRibbon(sharedViews(*this), *this, numberL, goodIcon, goldPicView); }

// Gives the row's height for the table's automatic dimension. The width is passed through
// unchanged, and the text is measured at the width textWidth derives from it.
ui::Size QNPingCell::sizeThatFits(ui::Size size) const {
    return {size.width, rowHeight(model().get(), textWidth(size.width), kAboveText, kBelowText)};
}

void QNPingCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // The card's shadow follows its size.
    if (auto card = bgView.lock()) setShadowWithCornerRadius(*card, 8, 10, ui::Size{0, 0});
}

void QNPingTwoHead::connections(ui::Connections& table) {
    connectShared(table, *this);
    connectLikeAndRibbon(table, *this, "goodL", "goodPic", "goldPic", goodL, goodPic, goldPic);
}

void QNPingTwoHead::awakeFromNib() { setUpPingViews(); }

QNPingViews QNPingTwoHead::pingViews() { return withLikeAndRibbon(sharedViews(*this), *this, goodL, goodPic, goldPic); }

// Reply rows have neither like nor ribbon, so the shared outlets are the whole set.
void QNPingTwoCell::connections(ui::Connections& table) { connectShared(table, *this); }

void QNPingTwoCell::awakeFromNib() { setUpPingViews(); }

QNPingViews QNPingTwoCell::pingViews() { return sharedViews(*this); }

// Same sum as the comment row, with this class's own text width and margins.
ui::Size QNPingTwoCell::sizeThatFits(ui::Size size) const {
    return {size.width, rowHeight(model().get(), textWidth(size.width), kAboveText, kBelowText)};
}

// --- replies read --------------------------------------------------------------------------------

std::vector<std::any> pingRows(const port::Value& reply, std::string_view path) {
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply["c"], "lists", path);
    rows.reserve(entries.size());
    // Each row is stored as a shared pointer inside std::any. modelAt casts back to exactly that
    // type, so changing it here without changing it there would turn every row into a null record.
    for (const port::Value* e : entries) rows.emplace_back(std::make_shared<QNPingModel>(QNPingModel::fromDictionary(*e)));
    return rows;
}

// --- both lists ----------------------------------------------------------------------------------

QNPingListVC::QNPingListVC(const char* listPath, const char* rowIdentifier)
    : listPath_(listPath), rowIdentifier_(rowIdentifier) {
    addPingInterfaceClasses();
    // Runs when a first page is not taken and the old rows stay; the comments list uses it to put
    // its sort order back.
    requests_.setListKept([this] { firstPageKept(); });
}

QNPingListVC::~QNPingListVC() {
    // The bar points back at this screen as its delegate and can be held elsewhere, for instance
    // by the view.
    if (inputView_) inputView_->setDelegate(nullptr);
}

// Called from a subclass's viewDidLoad once the fields its listParameters reads are set, because
// the first request leaves from here. The bar is made last, and both layout methods return early
// until it exists.
void QNPingListVC::setUpListAndBar(double estimatedRowHeight) {
    auto& table = tableView();
    table->registerCell(rowIdentifier_, [](const std::string& identifier) -> std::shared_ptr<ui::TableViewCell> {
        // The identifier doubles as the interface file's name, so one factory serves either list.
        return ViewFromXib<ui::TableViewCell>(identifier);
    });
    table->setRowHeight(ui::TableView::kAutomaticDimension);
    table->setEstimatedRowHeight(estimatedRowHeight);
    tableViewDidTriggerHeaderRefresh();
    inputView_ = std::make_shared<QNInputView>();
    inputView_->setDelegate(this);
    view()->addSubview(inputView_);
}

port::Dictionary QNPingListVC::commonFields() const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    // A value the session lacks leaves its key out of the request instead of sending an empty
    // text.
    if (auto v = vale.appID()) p["appid"] = *v;
    if (auto v = vale.gameID()) p["gid"] = *v;
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.chanelid()) p["cpsId"] = *v;
    return p;
}

// Serves the pull-down, the first load and a change of sort order; each asks for page 1.
void QNPingListVC::tableViewDidTriggerHeaderRefresh() {
    std::weak_ptr<QNPingListVC*> alive = alive_;
    requests_.firstPage(
        listPath_, listParameters(1),
        [alive](const port::Value& reply) {
            auto a = alive.lock();
            // False tells the request that the page was not taken, also when the screen has gone.
            return a && (*a)->didLoadFirstPage(reply);
        },
        [alive] {
            if (auto a = alive.lock()) (*a)->tableViewDidFinishTriggerHeader(true, false);
        });
}

// An accepted first page replaces the rows, sets `page` and `totalPage` and switches the footer
// on; a refusal toasts "b". Without its numeric page number the reply cannot say where the list
// stands: as no reply.
bool QNPingListVC::didLoadFirstPage(const port::Value& reply) {
    if (!replySucceeded(reply, listPath_)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        // Each way out that refuses the page must end the header's refresh here, or its spinner
        // would stay on.
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    const port::Value& c = reply["c"];
    if (!c.isDictionary()) warnReplyDefect(listPath_, "c", "is not an object; read as no reply");
    // A "c" that is no object is not searched for a page number; it takes the same way out as a
    // missing number.
    const std::optional<int32_t> now = c.isDictionary() ? listPageNumber(c, "now_page", listPath_) : std::nullopt;
    if (!now) {
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    showFirstPage(pingRows(reply, listPath_), *now, listTotalPage(c, "total_page", listPath_));
    // Called after the rows are in place, so a subclass can note what they were loaded with.
    firstPageShown();
    return true;
}

// The reply handler answers pageReply on every path, by accepted or failed, even when the screen
// has gone; otherwise the footer would wait for a page that never ends.
void QNPingListVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    std::weak_ptr<QNPingListVC*> alive = alive_;
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [alive](const port::Value& reply, const PageReply& page) {
                           if (auto a = alive.lock())
                               (*a)->didLoadNextPage(reply, page);
                           else
                               page.failed();
                       });
}

// Only an accepted next page with its numeric page number appends; a refusal toasts "b". A
// failed page keeps `page`, and the footer waits for the next pull.
void QNPingListVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    if (!replySucceeded(reply, listPath_)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        pageReply.failed();
        return;
    }
    const port::Value& c = reply["c"];
    const std::optional<int32_t> now = c.isDictionary() ? listPageNumber(c, "now_page", listPath_) : std::nullopt;
    if (!now) {
        if (!c.isDictionary()) warnReplyDefect(listPath_, "c", "is not an object; the page is not taken");
        pageReply.failed();
        return;
    }
    // A next page moves the page only; the total stays what the first page said.
    pageReply.accepted(pingRows(reply, listPath_), *now, totalPage);
}

// Null for a row outside the list or an entry of another type; setModel draws null as an empty
// row.
QNPingModelRef QNPingListVC::modelAt(int row) {
    auto& rows = dataSource();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    const auto* m = std::any_cast<QNPingModelRef>(&rows[size_t(row)]);
    return m ? *m : nullptr;
}

// The count is read live, so the rows must be replaced and the table reloaded together.
int QNPingListVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNPingListVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(rowIdentifier_, path);
    auto* row = dynamic_cast<QNPingViewsOwner*>(cell.get());
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    // The screen is set along with the record at every dequeue, since a like or a badge tap in the
    // row looks it up through myVC.
    row->setMyVC(this);
    row->setModel(modelAt(path.row));
    return cell;
}

// The text as the bar gave it (no check of length or emptiness: the server's "b" says how it
// went, whatever its status); "服务器错误" when no answer came. Shown while the screen lives.
void QNPingListVC::postText(const std::string& text, const ReplyField& pid) {
    // Nothing is added to the list after a post, and no reload follows; a new comment appears with
    // the next first page that contains it.
    port::Dictionary p = commonFields();
    p["content"] = text;
    // The comments list passes an empty field and sends no "pid"; the reply page passes its head's
    // id.
    if (auto id = pid.text()) p["pid"] = *id;
    // The toast needs the view alone, so the view is held, and weakly: an answer after the screen
    // has gone shows nothing.
    std::weak_ptr<ui::View> page = view();
    requests_.api().form().PostWithURLString(
        kCommitPath, port::Value(std::move(p)),
        [page](const port::Value& reply) {
            if (auto v = page.lock()) BRVMessage::showMessage(ReplyField(reply["b"]).text(), v.get());
        },
        [page](const port::UrlError&) {
            if (auto v = page.lock()) BRVMessage::showMessage(std::string_view(kServerErrorText), v.get());
        });
}

// --- comments list -------------------------------------------------------------------------------

QNPingVC::QNPingVC() : QNPingListVC(kListPath, QNPingCell::kReuseIdentifier) {}

QNPingVC::~QNPingVC() {
    // The menu keeps bare pointers to this screen, so they are cleared before it goes. The menu
    // does not exist if the view never loaded.
    if (menu_) {
        menu_->setDataSource(nullptr);
        menu_->setDelegate(nullptr);
    }
}

void QNPingVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    const double width = view()->bounds().size.width;
    const double screenWidth = ui::Screen::mainScreen().bounds().size.width;

    picView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, 44});
    picView_->setName("picView");
    picView_->setImage(sdkImageNamed("qn_tab_ping_topPic.png"));
    // The tap may fire from a view that outlives the screen, so it goes through the weak handle.
    std::weak_ptr<QNPingVC*> alive = alive_;
    addTapAction(*picView_, [alive] {
        if (auto a = alive.lock()) (*a)->goToRoleVC();
    });
    view()->addSubview(picView_);

    // An index into menuArr_: 1 is "按热度". It has to be set before setUpListAndBar, whose request
    // sends it as "px", and it must agree with the title given to the menu below.
    flag = 1;
    shownFlag_ = flag;
    menuArr_ = {"按时间", "按热度"};

    topView_ = std::make_shared<ui::View>(ui::Rect{0, 54, width, 30});
    topView_->setName("topView");
    auto title = std::make_shared<ui::Label>(ui::Rect{16, 0, 100, 30});
    title->setText("游戏点评");
    title->setTextAlignment(ui::TextAlignment::Left);
    title->setTextColor(ui::Color::black());
    // port/ui's fonts have regular and bold only; the regular face stands for the medium one.
    title->setFont(ui::Font::systemFont(15));
    topView_->addSubview(title);

    // Placed 16 from the screen's right edge: on a screen 375 wide the menu starts at 279.
    menu_ = std::make_shared<ui::DropDownMenu>(ui::Rect{screenWidth - 80 - 16, 0, 80, 30});
    menu_->setName("menu");
    menu_->setDataSource(this);
    menu_->setDelegate(this);
    menu_->setBackgroundColor(ui::Color::clear());
    menu_->setTitle(menuArr_[1]);
    menu_->setTitleFont(ui::Font::boldSystemFont(12));
    menu_->setTitleColor(kDarkGrey);
    menu_->setTitleAlignment(ui::MenuTextAlignment::Left);
    menu_->setTitleLeftInset(15);
    menu_->setArrowImage(barImageFromImage(sdkImageNamed("qn_tab_autoArrow.png")), ui::Size{15, 15});
    menu_->setOptionFont(ui::Font::systemFont(12));
    menu_->setOptionTextColor(kDarkGrey);
    menu_->setOptionBackgroundColor(ui::Color{240 / 255.0, 240 / 255.0, 240 / 255.0, 1});
    menu_->setSeparatorColor(ui::Color::white(1, 1));
    menu_->setOptionTextAlignment(ui::MenuTextAlignment::Center);
    topView_->addSubview(menu_);
    view()->addSubview(topView_);

    tableView()->setBackgroundColor(ui::Color::clear());
    setShowRefreshHeader(true);
    // Comes after the picture and the top row are made, because the layout uses both without a
    // check as soon as the bar exists.
    setUpListAndBar(150);
    // Lays the page out at once with the bar's height, without waiting for the next layout pass.
    viewDidLayoutSubviews();
}

void QNPingVC::viewWillAppear(bool animated) {
    QNPingListVC::viewWillAppear(animated);
    // A like made on the reply page is in the record: the rows in view show their records again.
    if (!isViewLoaded()) return;
    // Setting a row's own model again runs the full fill. Rows out of view need nothing, as
    // cellForRow fills them when they appear.
    for (ui::TableViewCell* c : tableView()->visibleCells())
        if (auto* row = dynamic_cast<QNPingCell*>(c); row && row->model()) row->setModel(row->model());
}

void QNPingVC::viewDidLayoutSubviews() {
    QNPingListVC::viewDidLayoutSubviews();
    // Layout can run before viewDidLoad has built the parts; the bar is made last, so it stands
    // for all of them.
    if (!inputView_) return;
    const ui::Rect b = view()->bounds();
    // The bar rests at the bottom; while the keyboard is up the bar places itself.
    if (inputView_->keepsPreModeTextViewWillEdited()) {
        const double h = inputView_->heightThatFits();
        inputView_->setFrame(ui::Rect{0, b.size.height - h, b.size.width, h});
    }
    picView_->setFrame(ui::Rect{0, 0, b.size.width, 44});
    topView_->setFrame(ui::Rect{0, picView_->frame().maxY() + 10, b.size.width, 30});
    const double top = topView_->frame().maxY();
    const double barTop = b.size.height - inputView_->heightThatFits();
    // The top row ends at 44 + 10 + 30 = 84. In a view 700 high with a bar of 50 the list gets
    // 566. The maximum keeps the height from going negative in a very low view.
    tableView()->setFrame(ui::Rect{0, top, b.size.width, std::max(0.0, barTop - top)});
}

port::Value QNPingVC::listParameters(int32_t pageNumber) const {
    port::Dictionary p = commonFields();
    // The menu's index is the server's sort value: 0 for "按时间", 1 for "按热度".
    p["px"] = int64_t(flag);
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

// Covers rows out of view too, so a like reaches a record that no cell shows at the moment.
std::vector<QNPingModelRef> QNPingVC::commentRecords() {
    std::vector<QNPingModelRef> out;
    for (int row = 0, n = int(dataSource().size()); row < n; ++row)
        if (QNPingModelRef r = modelAt(row)) out.push_back(std::move(r));
    return out;
}

void QNPingVC::showLikeOf(const QNPingModelRef& record) {
    // tableView belongs to the loaded view; a screen not yet loaded draws the changed record when
    // it first appears.
    if (!isViewLoaded()) return;
    for (ui::TableViewCell* c : tableView()->visibleCells())
        if (auto* row = dynamic_cast<QNPingCell*>(c)) row->didLike(record);
}

void QNPingVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    QNPingModelRef record = modelAt(path.row);
    auto* nav = navigationController();
    if (!record || !nav) return;
    // The new page gets the row's own record and not a copy, so a like made there is already in
    // this list on return. Both setters come before the push because the page's first request
    // reads the head's id.
    auto page = std::make_shared<QNPingTwoVC>();
    page->setApi(&pingApi());
    page->setHeadModel(record);
    nav->pushViewController(page, true);
}

void QNPingVC::inputViewDidClickSendButton(QNInputView& bar) {
    // The text is taken before the bar is cleared. What was typed is not put back if the post
    // fails.
    const std::string text = bar.plainText();
    nativeLog(LogInfo, "输出 = %s", text.c_str());
    bar.clearText();
    doCommitWithText(text);
}

void QNPingVC::doCommitWithText(const std::string& text) { postText(text, ReplyField()); }

void QNPingVC::goToRoleVC() { pushWebPage(*this, pingApi(), "评论规则", "Agreement/yz"); }

std::string QNPingVC::titleForOption(ui::DropDownMenu&, int index) {
    // An index outside the two options gives an empty title instead of reading past the array.
    return index >= 0 && size_t(index) < menuArr_.size() ? menuArr_[size_t(index)] : std::string();
}

void QNPingVC::didSelectOption(ui::DropDownMenu&, int index, const std::string&) {
    // The new order applies to the request straight away, while shownFlag_ still names the order
    // of the rows on screen until a page is taken.
    flag = index;
    tableViewDidTriggerHeaderRefresh();
}

// If "按时间" is chosen over rows sorted "按热度" and the page fails, flag goes from 0 back to 1 and the
// title follows. Without this, the next page would be fetched in one order and appended to rows in
// the other.
void QNPingVC::firstPageKept() {
    flag = shownFlag_;
    if (menu_ && flag >= 0 && size_t(flag) < menuArr_.size()) menu_->setTitle(menuArr_[size_t(flag)]);
}

// --- reply page ----------------------------------------------------------------------------------

QNPingTwoVC::QNPingTwoVC() : QNPingListVC(kListPath, QNPingTwoCell::kReuseIdentifier) {}

void QNPingTwoVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    navTitleL()->setText("评论");
    navTitleL()->sizeToFit();
    // The head model must be set before the view loads: this call sends the first request, and
    // listParameters takes the comment's id from it.
    setUpListAndBar(90);
    layoutPage();
}

void QNPingTwoVC::viewWillAppear(bool animated) {
    QNPingListVC::viewWillAppear(animated);
    if (isViewLoaded()) layoutPage();
}

void QNPingTwoVC::viewDidLayoutSubviews() {
    QNPingListVC::viewDidLayoutSubviews();
    layoutPage();
}

void QNPingTwoVC::layoutPage() {
    // Until setUpListAndBar has made the bar there is nothing to measure against.
    if (!inputView_) return;
    const ui::Rect b = view()->bounds();
    const bool tall = tallTopBars();
    const double bottom = tall ? 34 : 0;
    // The top bars are 88 or 64 high on the screen; the call turns that into a position in this
    // view, which need not start at the screen's top.
    const double top = screenTopInView(*view(), tall ? 88 : 64);
    const double h = inputView_->heightThatFits();
    // On a tall screen with a view 812 high and a bar of 50, the bar starts at 812 - 50 - 34 =
    // 728.
    const double barTop = b.size.height - h - bottom;
    // While the keyboard is up the bar places itself, so its frame is left alone; the list still
    // ends where the resting bar would begin.
    if (inputView_->keepsPreModeTextViewWillEdited()) inputView_->setFrame(ui::Rect{0, barTop, b.size.width, h});
    tableView()->setFrame(ui::Rect{0, top, b.size.width, std::max(0.0, barTop - top)});
    // The head is made once, on the first layout that has a model. If its file cannot be loaded
    // headView_ stays null, and the next layout tries again.
    if (!headView_ && headModel_) {
        headView_ = ViewFromXib<QNPingTwoHead>("QNPingTwoHead");
        if (headView_) {
            // The frame is set before the head goes to the table, so the table has its full height
            // from the start.
            headView_->setFrame(ui::Rect{0, 0, b.size.width, headModel_->headH()});
            headView_->setMyVC(this);
            headView_->setModel(headModel_);
            tableView()->setTableHeaderView(headView_);
        }
    } else if (headView_) {
        const ui::Rect f = headView_->frame();
        // A change of width keeps the height, since headH is measured once from the screen's
        // width. An unchanged width sets nothing, which spares the table another layout.
        if (f.size.width != b.size.width) headView_->setFrame(ui::Rect{0, 0, b.size.width, f.size.height});
    }
}

std::vector<QNPingModelRef> QNPingTwoVC::commentRecords() {
    // The head is the one comment here that can be liked; the reply rows carry no like, so their
    // records are not offered.
    if (!headModel_) return {};
    return {headModel_};
}

void QNPingTwoVC::showLikeOf(const QNPingModelRef& record) {
    // didLike compares records, so a like of another comment leaves the head untouched.
    if (headView_) headView_->didLike(record);
}

port::Value QNPingTwoVC::listParameters(int32_t pageNumber) const {
    port::Dictionary p = commonFields();
    if (headModel_)
        if (auto id = headModel_->Id.text()) p["comments_id"] = *id;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNPingTwoVC::inputViewDidClickSendButton(QNInputView& bar) {
    const std::string text = bar.plainText();
    bar.clearText();
    doCommitWithText(text);
}

// The head's id goes out as "pid", which marks the text as a reply to that comment; without a head
// the post carries no "pid".
void QNPingTwoVC::doCommitWithText(const std::string& text) { postText(text, headModel_ ? headModel_->Id : ReplyField()); }

}  // namespace velto::channel_sdk
