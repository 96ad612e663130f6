/*
 * Runs the message centre: it fetches the message list page by page, shows it, and marks messages
 * read. The list base asks for pages, requests_ sends the calls, and the didLoad methods check
 * each reply before handing its rows back to the base. A row is a shared model that the list, its
 * cell and a pending mark-read call all hold, so one change of status is seen by each of them.
 * Mark-read calls live outside requests_ and reach the screen through alive_.
 */
#include "channel_sdk/usercentre/qn_user_msg_vc.h"

#include <any>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/window.h"

namespace velto::channel_sdk {

namespace {

// Built on the first call and then shared by all reads. The rename makes the msgId field read the
// entry's "id" key.
const ModelReader<QNUserMsgModel>& messageReader() {
    static const ModelReader<QNUserMsgModel> reader = [] {
        ModelReader<QNUserMsgModel> r;
        r.field("msgId", &QNUserMsgModel::msgId)
            .field("status", &QNUserMsgModel::status)
            .field("title", &QNUserMsgModel::title)
            .field("content", &QNUserMsgModel::content)
            .field("addtime", &QNUserMsgModel::addtime)
            .field("url", &QNUserMsgModel::url)
            .rename("msgId", "id");
        return r;
    }();
    return reader;
}

// Each row goes into the std::any as a shared_ptr to QNUserMsgModel. modelAt must ask for exactly
// that type; a change on one side alone would make every row read as null.
std::vector<std::any> messageRows(const port::Value& reply) {
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply, "c", QNUserMsgVC::kListPath);
    rows.reserve(entries.size());
    for (const port::Value* e : entries)
        rows.emplace_back(std::make_shared<QNUserMsgModel>(QNUserMsgModel::fromDictionary(*e)));
    return rows;
}

}  // namespace

void addUserMsgInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-messages", [](ui::InterfaceRegistry& r) {
            r.registerView<QNUserMsgCell>("QNUserMsgCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

void lowerUnreadBadge(ui::Label& msgNumL) {
    // Text that is not an integer counts as 0, so the label becomes "-1" and hides. "3" becomes
    // "2" and stays visible; "1" becomes "0" and hides.
    const int32_t n = readInteger(port::Value(msgNumL.text())).value_or(0);
    // Widened to 64 bits before subtracting, so the lowest 32-bit value does not overflow.
    msgNumL.setText(std::to_string(int64_t(n) - 1));
    if (n <= 1) msgNumL.setHidden(true);
}

// --- message and row ---------------------------------------------------------------------------

QNUserMsgModel QNUserMsgModel::fromDictionary(const port::Value& entry) { return messageReader().read(entry); }

void QNUserMsgCell::connections(ui::Connections& table) {
    table.outlet("iconView", iconView);
    table.outlet("nameL", nameL);
    table.outlet("timeL", timeL);
    table.outlet("showL", showL);
    table.outlet("pointView", pointView);
}

void QNUserMsgCell::setModel(std::shared_ptr<QNUserMsgModel> model) {
    model_ = std::move(model);
    // A null model is shown through this empty one. Every label is written either way, so a reused
    // cell keeps nothing of its former message.
    const QNUserMsgModel empty;
    const QNUserMsgModel& m = model_ ? *model_ : empty;
    if (auto l = nameL.lock()) l->setText(m.title.textOr());
    if (auto l = timeL.lock()) l->setText(m.addtime.textOr());
    if (auto l = showL.lock()) l->setText(m.content.textOr());
    if (auto dot = pointView.lock()) dot->setHidden(m.isRead());
}

// --- screen ------------------------------------------------------------------------------------

QNUserMsgVC::QNUserMsgVC() { addUserMsgInterfaceClasses(); }

void QNUserMsgVC::viewDidLoad() {
    // The base goes first, because _initUI works on the title label and table inherited from it.
    QNRefreshViewController::viewDidLoad();
    _initUI();
}

double QNUserMsgVC::topOffset() const {
    return tallTopBars() ? 88 : 64;
}

void QNUserMsgVC::_initUI() {
    navTitleL()->setText("消息中心");
    navTitleL()->sizeToFit();
    const ui::Rect bounds = view()->bounds();
    const double top = screenTopInView(*view(), topOffset());
    tableView()->setFrame(ui::Rect{0, top, bounds.size.width, bounds.size.height - top});
    tableView()->registerCell(QNUserMsgCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNUserMsgCell>("QNUserMsgCell");
    });
    tableView()->setRowHeight(kRowHeight);
    // Loads the first page, after the cell class and row height are in place for the rows it
    // brings.
    tableViewDidTriggerHeaderRefresh();
}

void QNUserMsgVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    // The view takes its final size once shown: the table keeps below the bars and fills the rest.
    const ui::Rect bounds = view()->bounds();
    // The same sum as in _initUI, with the current bounds: a top of 88 in a view 800 high leaves
    // the table 712.
    const double top = screenTopInView(*view(), topOffset());
    tableView()->setFrame(ui::Rect{0, top, bounds.size.width, bounds.size.height - top});
}

port::Value QNUserMsgVC::listParameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.chanelid()) p["channel"] = *v;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNUserMsgVC::tableViewDidTriggerHeaderRefresh() {
    // The callbacks may capture this directly because requests_ is the last member: it is
    // destroyed first and its callbacks end with it.
    requests_.firstPage(
        kListPath, listParameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

// A rejected reply ends the header refresh here and returns false, leaving the rows already shown.
// The server's own message is displayed only when it refused the request; a missing page number
// ends quietly.
bool QNUserMsgVC::didLoadFirstPage(const port::Value& reply) {
    if (!replySucceeded(reply, kListPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    const std::optional<int32_t> now = listPageNumber(reply, "nowpage", kListPath);
    if (!now) {
        // Without its page number the reply cannot say where the list stands: as no reply.
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    showFirstPage(messageRows(reply), *now, listTotalPage(reply, "allnum", kListPath));
    return true;
}

void QNUserMsgVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

// Every path answers pageReply exactly once, with failed() or accepted(), so the base learns how
// its request ended.
void QNUserMsgVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    if (!replySucceeded(reply, kListPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        pageReply.failed();
        return;
    }
    const std::optional<int32_t> now = listPageNumber(reply, "nowpage", kListPath);
    if (!now) {
        pageReply.failed();
        return;
    }
    // A next page moves the page only; the total stays what the first page said.
    pageReply.accepted(messageRows(reply), *now, totalPage);
}

std::shared_ptr<QNUserMsgModel> QNUserMsgVC::modelAt(int row) {
    auto& rows = dataSource();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* m = std::any_cast<std::shared_ptr<QNUserMsgModel>>(&rows[size_t(row)]);
    return m ? *m : nullptr;
}

int QNUserMsgVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNUserMsgVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNUserMsgCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNUserMsgCell>(cell);
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    // A row outside the list gives a null model, which setModel shows as a blank message.
    row->setModel(modelAt(path.row));
    return row;
}

void QNUserMsgVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    auto model = modelAt(path.row);
    if (!model) return;
    if (auto board = suTabBarStoryboard())
        if (auto web = std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))) {
            // Name, address and services are set before the push, so the web page has them by the
            // time it comes on screen.
            web->setName(model->title.textOr());
            web->setUrl(model->url.textOr());
            web->setIsShowSuperVc(true);
            web->setApi(&requests_.api());
            if (auto* nav = navigationController()) nav->pushViewController(web, true);
        }
    // Stands outside the branches above: an unread message is reported as read even when no web
    // page could be pushed.
    if (!model->isRead()) readNewsWithModel(model, path);
}

// One set for the whole process, created on first use, so two message screens cannot both send the
// same id.
RecordRequests& QNUserMsgVC::markReadsOut() {
    static RecordRequests out;
    return out;
}

void QNUserMsgVC::readNewsWithModel(const std::shared_ptr<QNUserMsgModel>& model, const ui::IndexPath& path) {
    // One mark-read out per message: opening it again before the answer sends nothing more.
    std::shared_ptr<RecordRequests::Claim> claim = markReadsOut().claim(model->msgId.textOr());
    if (!claim) return;
    port::Dictionary p;
    if (auto id = model->msgId.text()) p["id"] = *id;
    if (auto v = requests_.api().vale().userName()) p["username"] = *v;
    std::weak_ptr<QNUserMsgVC*> weak = alive_;
    requests_.api().form().PostWithURLString(
        kReadPath, port::Value(std::move(p)),
        [weak, model, path, claim](const port::Value& reply) {
            // Released before the screen is looked up, so the id is free again even if the screen
            // has gone. The failure callback releases it too; otherwise the message could not be
            // marked again.
            claim->release();
            if (auto s = weak.lock()) (*s)->didReadNews(model, path, reply);
        },
        [claim](const port::UrlError&) { claim->release(); });
}

void QNUserMsgVC::didReadNews(const std::shared_ptr<QNUserMsgModel>& model, const ui::IndexPath& path,
                              const port::Value& reply) {
    if (!model || !replySucceeded(reply, kReadPath)) return;
    // Changes the shared model, so the row stays without its dot when it is scrolled away and
    // drawn again.
    model->status = ReplyField("1");
    // The row shows its message again, without its dot (the list only grows, so the row still
    // holds it).
    if (auto* cell = dynamic_cast<QNUserMsgCell*>(tableView()->cellForRow(path)); cell && cell->model() == model)
        cell->setModel(model);
    // Runs even when the row is off screen and there was no cell to update.
    if (refreshBlock) refreshBlock();
}

}  // namespace velto::channel_sdk
