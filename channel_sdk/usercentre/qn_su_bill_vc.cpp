/*
 * Shows the income and expense entries of one currency, with a drop-down filter where the currency
 * has options. The flags isPtb and isStars pick a ledgerKind, which supplies titles, request paths
 * and options. A tab tap or a filter choice changes nowBtn, url_ or flag_ and asks for page one
 * again. Those members describe the list being asked for, while shownTab_ and shownFlag_ describe
 * the one on screen, so showShownChoice can put the controls back when the old list is kept. The
 * two currency flags must be set before the view loads.
 */
#include "channel_sdk/usercentre/qn_su_bill_vc.h"

#include <algorithm>
#include <any>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/base/font.h"

namespace velto::channel_sdk {

namespace {

struct LedgerKind {
    const char* currency;
    const char* title;
    const char* incomePath;
    const char* expensePath;
    // An option's position gives the filter number sent for it: position 0 is sent as 1, position
    // 1 as 2. Reordering a list changes what each entry asks for.
    std::vector<std::string> incomeOptions;
    std::vector<std::string> expenseOptions;  // empty: the menu is hidden on the expense tab
};

const LedgerKind& ledgerKind(bool isPtb, bool isStars) {
    // Each table is built on the first call and lives as long as the process, so callers may keep
    // the returned reference.
    static const LedgerKind ptb{"平台币", "平台币明细", "Userexpand/getptblog", "Userexpand/payptblog", {}, {}};
    static const LedgerKind stars{
        "星币", "星币明细", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog", {"后台发放", "金币兑换"}, {}};
    static const LedgerKind vouchers{"代金券",
                                     "代金券明细",
                                     "Sdkhome/getdjqlog",
                                     "Sdkhome/paydjqlog",
                                     {"后台代充", "金币兑换", "渠道代充"},
                                     {"游戏充值", "代理撤回"}};
    // isPtb wins when both flags are set; with neither set the ledger is that of vouchers.
    return isPtb ? ptb : isStars ? stars : vouchers;
}

}  // namespace

// --- row ---------------------------------------------------------------------------------------

void QNSuBillCell::connections(ui::Connections& table) {
    table.outlet("timeL", timeL);
    table.outlet("numL", numL);
    table.outlet("extL", extL);
}

void QNSuBillCell::setDic(port::Value dic) {
    dic_ = std::move(dic);
    // Entry and sign arrive through separate setters, so each redraws the row, and the texts are
    // right whichever is called last.
    fill();
}

void QNSuBillCell::setIsGet(bool isGet) {
    isGet_ = isGet;
    fill();
}

void QNSuBillCell::fill() {
    if (auto l = timeL.lock()) l->setText(ReplyField(dic_["time"]).textOr());
    if (auto l = extL.lock()) l->setText(ReplyField(dic_["remark"]).textOr());
    // The sign is put in front of the text as it came: a money of "20" shows as "+20" or "-20".
    if (auto l = numL.lock()) l->setText(std::string(isGet_ ? "+" : "-") + ReplyField(dic_["money"]).textOr());
}

// --- screen ------------------------------------------------------------------------------------

std::shared_ptr<QNSuBillVC> QNSuBillVC::fromStoryboard() {
    auto board = suTabBarStoryboard();
    return board ? std::dynamic_pointer_cast<QNSuBillVC>(board->instantiateViewControllerWithIdentifier("QNSuBillVC"))
                 : nullptr;
}

QNSuBillVC::QNSuBillVC() {
    // Runs when a request ends with the old list still in place. The tab and filter were moved
    // before the request, so they must be moved back.
    requests_.setListKept([this] { showShownChoice(); });
}

QNSuBillVC::~QNSuBillVC() {
    // The menu may outlive this screen, as the view it was added to shares it, so its pointers
    // back here are cleared. menu_ is tested directly because menu() would create one.
    if (menu_) {
        menu_->setDataSource(nullptr);
        menu_->setDelegate(nullptr);
    }
}

void QNSuBillVC::connections(ui::Connections& table) {
    table.outlet("bgView", bgView);
    table.outlet("oneBtn", oneBtn);
    table.outlet("indicator", indicator);
    table.outlet("showL", showL);
    table.action("doTypeBtnClick:", [this](ui::Control& sender) {
        // The action gives a plain Control; a sender that is not a button is ignored.
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doTypeBtnClick(*b);
    });
}

const std::shared_ptr<ui::DropDownMenu>& QNSuBillVC::menu() {
    if (!menu_) {
        menu_ = std::make_shared<ui::DropDownMenu>(ui::Rect{0, 0, 100, 30});
        menu_->setDataSource(this);
        menu_->setDelegate(this);
        menu_->setBackgroundColor(ui::Color::clear());
        // A starting title; viewDidLoad and selectTab replace it with the first option of the
        // current list.
        menu_->setTitle("后台代充");
        menu_->setTitleFont(ui::Font::boldSystemFont(12));
        menu_->setTitleColor(kDarkGrey);
        menu_->setTitleAlignment(ui::MenuTextAlignment::Left);
        menu_->setTitleLeftInset(15);
        menu_->setArrowImage(barImageFromImage(sdkImageNamed("qn_tab_autoArrow.png")), ui::Size{15, 15});
        menu_->setOptionFont(ui::Font::systemFont(12));
        menu_->setOptionTextColor(kDarkGrey);
        menu_->setOptionBackgroundColor(ui::Color::white(1, 1));
        menu_->setSeparatorColor(ui::Color{240 / 255.0, 240 / 255.0, 240 / 255.0, 1});
        menu_->setOptionTextAlignment(ui::MenuTextAlignment::Center);
    }
    return menu_;
}

void QNSuBillVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color{250 / 255.0, 250 / 255.0, 250 / 255.0, 1});
    const LedgerKind& kind = ledgerKind(isPtb, isStars);
    if (auto l = showL.lock()) l->setText(kind.currency);
    navTitleL()->setText(kind.title);
    navTitleL()->sizeToFit();
    url_ = kind.incomePath;
    menuArr_ = kind.incomeOptions;
    // The shown state starts equal to the selected state, so a first request that fails has a
    // valid tab and filter to go back to.
    nowBtn = oneBtn;
    shownTab_ = oneBtn;
    shownFlag_ = flag_;
    // Platform coins have no options, so no menu is created or added for them here.
    if (!menuArr_.empty()) {
        menu()->setTitle(menuArr_.front());
        if (auto bg = bgView.lock()) bg->addSubview(menu());
    }
    tableView()->setBackgroundColor(ui::Color::clear());
    tableView()->registerCell(QNSuBillCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNSuBillCell>("QNSuBillCell");
    });
    tableView()->setRowHeight(kRowHeight);
    // Comes last because the request reads url_ and flag_, and its reply needs the cell class
    // registered.
    tableViewDidTriggerHeaderRefresh();
}

void QNSuBillVC::centreIndicator() {
    auto line = indicator.lock();
    auto button = nowBtn.lock();
    // Without a superview there is no coordinate space to convert the button's centre into.
    if (!line || !button || !line->superview()) return;
    const ui::Rect b = button->bounds();
    const ui::Point centre = button->convertPoint({b.midX(), b.midY()}, line->superview());
    ui::Rect f = line->frame();
    f.origin.x = centre.x - f.size.width / 2;
    line->setFrame(f);
}

void QNSuBillVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    // The button may have moved with the new layout, so the line is centred again after it.
    centreIndicator();
    const ui::Rect bounds = view()->bounds();
    // The list starts 5 points under bgView, or at 5 when that is not connected. With bgView
    // ending at 140 in a view 375 wide, the table starts at y 145 and is 343 wide.
    double top = 5;
    if (auto bg = bgView.lock()) top += bg->frame().maxY();
    tableView()->setFrame(ui::Rect{16, top, bounds.size.width - 32, bounds.size.height - top});
}

void QNSuBillVC::doTypeBtnClick(ui::Button& button) {
    auto current = nowBtn.lock();
    if (current.get() == &button) return;
    // nowBtn needs a shared handle but the action gives a reference, so the owner is found by
    // address: first oneBtn, then the button's siblings. A button found in neither place changes
    // nothing.
    std::shared_ptr<ui::Button> tapped;
    if (auto one = oneBtn.lock(); one.get() == &button)
        tapped = one;
    else if (ui::View* parent = button.superview())
        for (const auto& v : parent->subviews())
            if (v.get() == &button) tapped = std::dynamic_pointer_cast<ui::Button>(v);
    if (!tapped) return;
    selectTab(tapped);
    // The new tab has its own options, so an earlier filter number would not fit it. This must
    // precede the refresh, which reads flag_ into the request.
    flag_ = 1;
    tableViewDidTriggerHeaderRefresh();
}

// Moves the controls only and sends no request, so showShownChoice can use it to go back without
// loading anything.
void QNSuBillVC::selectTab(const std::shared_ptr<ui::Button>& tab) {
    nowBtn = tab;
    centreIndicator();
    const LedgerKind& kind = ledgerKind(isPtb, isStars);
    // Any tab other than oneBtn counts as expense.
    const bool income = tab == oneBtn.lock();
    url_ = income ? kind.incomePath : kind.expensePath;
    // Platform coins never filter; star coins filter their income only; vouchers both tabs.
    const bool menuShown = !isPtb && (income || !isStars);
    // On the star coins' expense tab the income options stay in menuArr_ behind the hidden menu.
    // Vouchers swap between their two lists.
    if (!isPtb) menuArr_ = income ? kind.incomeOptions : (isStars ? menuArr_ : kind.expenseOptions);
    // Hiding is skipped when no menu exists yet, as menu() would make one just to hide it.
    if (menu_ || menuShown) menu()->setHidden(!menuShown);
    // Shows the first option even if another was active; showShownChoice corrects the title
    // afterwards.
    if (!menuArr_.empty()) menu()->setTitle(menuArr_.front());
}

void QNSuBillVC::showShownChoice() {
    auto tab = shownTab_.lock();
    if (!tab) return;
    // selectTab is needed only if the user had changed tabs; after a mere filter change the tab is
    // right already.
    if (tab != nowBtn.lock()) {
        // An open option list is the other tab's.
        if (menu_ && menu_->isOpen()) menu_->close();
        selectTab(tab);
    }
    // Set back as well, so the next first-page request matches the list on screen.
    flag_ = shownFlag_;
    // The filter's title: option flag - 1; a tab's first list (flag 0 or 1) shows the first.
    if (!menuArr_.empty()) {
        // With the voucher income options, a flag of 3 gives position 2, the third one. The min
        // keeps a flag beyond the list on its last option; the list is not empty here, so size() -
        // 1 cannot wrap.
        const size_t option = flag_ > 1 ? size_t(flag_ - 1) : 0;
        menu()->setTitle(menuArr_[std::min(option, menuArr_.size() - 1)]);
    }
}

std::string QNSuBillVC::titleForOption(ui::DropDownMenu&, int index) {
    return index >= 0 && size_t(index) < menuArr_.size() ? menuArr_[size_t(index)] : std::string();
}

void QNSuBillVC::didSelectOption(ui::DropDownMenu&, int index, const std::string&) {
    // Filter numbers start at 1, so the top option sends 1. The path is unchanged; only "screen"
    // differs in the new request.
    flag_ = int64_t(index) + 1;
    tableViewDidTriggerHeaderRefresh();
}

port::Value QNSuBillVC::parameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    // User name and app ID are left out when unknown. The filter number goes out for every
    // currency, including platform coins, which have no menu.
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.appID()) p["appid"] = *v;
    p["type"] = "ios";
    p["screen"] = flag_;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNSuBillVC::tableViewDidTriggerHeaderRefresh() {
    requests_.firstPage(
        url_, parameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

bool QNSuBillVC::didLoadFirstPage(const port::Value& reply) {
    // Only the latest first page is answered, and it asked for url_.
    const std::string& path = url_;
    // The outcome and the message under "b" sit at the top of the reply; the list and its page
    // numbers are inside "c".
    if (!replySucceeded(reply, path)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    const port::Value& c = reply["c"];
    const std::optional<int32_t> now = listPageNumber(c, "now_page", path);
    if (!now) {
        // Without its page number the reply cannot say where the list stands: as no reply.
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    std::vector<std::any> rows;
    for (const port::Value* e : listEntries(c, "lists", path)) rows.emplace_back(*e);
    showFirstPage(std::move(rows), *now, listTotalPage(c, "total_page", path));
    // Updated only once the rows are accepted. The early returns above leave both at the earlier
    // list, which is what showShownChoice goes back to.
    shownTab_ = nowBtn;
    shownFlag_ = flag_;
    return true;
}

void QNSuBillVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    // Only the page number is given, not url_ or flag_, because a tab tapped meanwhile may already
    // have changed them while the old list is still on screen.
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNSuBillVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    // The path of the list on screen, not url_, for the same reason.
    const std::string& path = requests_.shownPath();
    if (!replySucceeded(reply, path)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        // Each way out of this method answers pageReply once, with failed or accepted. A new early
        // return must do so too.
        pageReply.failed();
        return;
    }
    const port::Value& c = reply["c"];
    const std::optional<int32_t> now = listPageNumber(c, "now_page", path);
    if (!now) {
        pageReply.failed();
        return;
    }
    std::vector<std::any> rows;
    for (const port::Value* e : listEntries(c, "lists", path)) rows.emplace_back(*e);
    // A next page moves the page only; the total stays what the first page said.
    pageReply.accepted(std::move(rows), *now, totalPage);
}

bool QNSuBillVC::showsIncome() const {
    // Compares paths rather than asking nowBtn, which changes on a tap before the new rows arrive.
    return requests_.shownPath() == ledgerKind(isPtb, isStars).incomePath;
}

int QNSuBillVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNSuBillVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSuBillCell::kReuseIdentifier, path);
    auto bill = std::dynamic_pointer_cast<QNSuBillCell>(cell);
    // Covers a cell of another class and a row outside the data; a plain cell stands in if none
    // was dequeued.
    if (!bill || path.row < 0 || size_t(path.row) >= dataSource().size())
        return cell ? cell : std::make_shared<ui::TableViewCell>();
    // Rows are stored as port::Value by both loading methods. Any other type gives null here, and
    // the cell is then filled from an empty value.
    const auto* entry = std::any_cast<port::Value>(&dataSource()[size_t(path.row)]);
    bill->setDic(entry ? *entry : port::Value());
    // The sign is the list's whose rows these are, whichever tab is selected now.
    bill->setIsGet(showsIncome());
    return bill;
}

}  // namespace velto::channel_sdk
