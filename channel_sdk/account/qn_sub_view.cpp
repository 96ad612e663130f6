/*
 * Lets the player pick or add a sub-account and records the choice with the server before the
 * login goes on. loadData and didAddSub fill dataSource, the table reads its rows from there, and
 * a tapped row goes through checkLoginDataWithModel to didRecordLogin, which calls loginBlock.
 * Server replies hold the view weakly, so one that arrives after the view is gone does nothing.
 * Adding and recording each put up a progress HUD, and both the reply and the failure path take it
 * down first.
 */
#include "channel_sdk/account/qn_sub_view.h"

#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/views/progress_hud.h"
#include "runtime/core/util/text_encoding.h"

namespace velto::channel_sdk {

namespace {

// Built on first use and then shared by the single and the list reading, so both map the same keys
// to the same members; a new field needs one line here.
const ModelReader<QNSubViewModel>& subViewReader() {
    static const ModelReader<QNSubViewModel> reader = [] {
        ModelReader<QNSubViewModel> r;
        r.field("nickname", &QNSubViewModel::nickname)
            .field("username", &QNSubViewModel::username)
            .field("sign", &QNSubViewModel::sign)
            .field("login_time", &QNSubViewModel::login_time)
            .field("lasttime", &QNSubViewModel::lasttime);
        return r;
    }();
    return reader;
}

// The keys "login/xiaohao" and "login/addxiaohao" share.
port::Dictionary accountRequest(ShareVale& vale) {
    // Built afresh for each call from the stored values, so a caller may add its own keys, as
    // addSubNameWithName does with "x".
    port::Dictionary request;
    putText(request, "z", vale.userName());
    putText(request, "c", vale.gameID());
    putText(request, "e", vale.chanelid());
    putText(request, "f", vale.appID());
    request["t"] = "ios";
    return request;
}

}  // namespace

QNSubViewModel QNSubViewModel::fromDictionary(const port::Value& entry) { return subViewReader().read(entry); }

std::vector<QNSubViewModel> QNSubViewModel::listFrom(const port::Value& list) { return subViewReader().readList(list); }

void QNSubViewCell::connections(ui::Connections& table) {
    table.outlet("nameL", nameL);
    table.outlet("lastL", lastL);
}

// The classes are registered before the build, because the interface file refers to them by name.
std::shared_ptr<QNSubView> QNSubView::fromBundle() {
    addLoginStepInterfaceClasses();
    return ViewFromXib<QNSubView>("QNSubView");
}

// awakeFromNib gave the table this view as data source and delegate. The table is held weakly here
// and may live on with another owner, so both are cleared before the view goes.
QNSubView::~QNSubView() {
    if (auto t = tableView.lock()) {
        t->setDataSource(nullptr);
        t->setTableDelegate(nullptr);
    }
}

// Falls back to the process's services while none are set. The choice is made anew on each call,
// so services set later serve the next request.
ApiServices& QNSubView::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSubView::connections(ui::Connections& table) {
    table.outlet("tableView", tableView);
    table.outlet("nameL", nameL);
    table.outlet("iconView", iconView);
    table.action("addSub", [this](ui::Control&) { addSub(); });
    table.action("doLogout", [this](ui::Control&) { doLogout(); });
}

void QNSubView::awakeFromNib() {
    auto table = tableView.lock();
    if (!table) return;
    table->setBackgroundColor(ui::Color::clear());
    // The table calls this when it needs a fresh cell, and each one is built from its own
    // interface file. The identifier must be the one cellForRow asks for.
    table->registerCell(QNSubViewCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNSubViewCell>("QNSubViewCell");
    });
    table->setRowHeight(kRowHeight);
    table->setDataSource(this);
    table->setTableDelegate(this);
}

void QNSubView::loadData() {
    ShareVale& vale = api().vale();
    if (auto l = nameL.lock()) l->setText(vale.userName().value_or(""));
    // The view has to be owned by a shared_ptr by now; otherwise the weak reference is empty and
    // the reply is dropped.
    std::weak_ptr<QNSubView> weak = weak_from_this();
    api().coded().PostCouponURL(
        "login/xiaohao", port::Value(accountRequest(vale)),
        [weak](const port::Value& reply) {
            if (auto self = weak.lock()) self->didLoadList(reply);
        },
        // A list that does not come leaves the picker as it is.
        [](const port::UrlError&) {});
}

// Success is judged by "data" alone: a non-empty array replaces the list. Anything else, an empty
// array included, shows the placeholder icon and the server's "msg" and leaves the rows already
// there untouched.
void QNSubView::didLoadList(const port::Value& reply) {
    const port::Value& data = reply["data"];
    auto icon = iconView.lock();
    if (data.isArray() && !data.asArray().empty()) {
        if (icon) setGameIconWithUrlStr(icon, ReplyField(reply["headimage"]).textOr(), kNoPicture);
        dataSource = QNSubViewModel::listFrom(data);
        if (auto t = tableView.lock()) t->reloadData();
        return;
    }
    if (icon) icon->setImage(sdkImageNamed(kNoPicture));
    BRVMessage::showMessage(ReplyField(reply["msg"]).text(), this);
}

int QNSubView::numberOfRows(ui::TableView&, int) { return int(dataSource.size()); }

std::shared_ptr<ui::TableViewCell> QNSubView::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSubViewCell::kReuseIdentifier, path);
    auto sub = std::dynamic_pointer_cast<QNSubViewCell>(cell);
    // A cell of another type or a row outside the list still yields a cell, the dequeued one or a
    // blank one, so the table never gets null.
    if (!sub || path.row < 0 || size_t(path.row) >= dataSource.size())
        return cell ? cell : std::make_shared<ui::TableViewCell>();
    const QNSubViewModel& model = dataSource[size_t(path.row)];
    if (auto l = sub->nameL.lock()) l->setText(model.nickname.textOr());
    // Set in both directions because cells are reused: a label hidden for one row would otherwise
    // stay hidden when its cell serves the flagged one.
    if (auto l = sub->lastL.lock()) l->setHidden(!model.lasttime.flag());
    return sub;
}

void QNSubView::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    // The list can shrink or be emptied between drawing and tap; a row it no longer has is
    // ignored.
    if (path.row < 0 || size_t(path.row) >= dataSource.size()) return;
    // A copy: the list may be replaced before the record's answer comes.
    checkLoginDataWithModel(QNSubViewModel(dataSource[size_t(path.row)]));
}

// A view cannot present an alert itself, so this goes through the controller in myVC; once that is
// gone, nothing is shown.
void QNSubView::present(std::shared_ptr<ui::ViewController> alert) {
    if (auto vc = myVC.lock()) vc->presentViewController(std::move(alert), true);
}

void QNSubView::addSub() {
    auto alert = ui::AlertController::make("添加新小号", "", ui::AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler(
        [](ui::TextField& field) { field.setPlaceholder("名称不能超过8个字符"); });
    alert->addAction(ui::AlertAction("取消", ui::AlertActionStyle::Destructive));
    std::weak_ptr<QNSubView> weak = weak_from_this();
    // The alert owns its actions, so a strong reference to the alert inside one would keep both
    // alive for good.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction("确认", ui::AlertActionStyle::Default, [weak, weakAlert](const ui::AlertAction&) {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (!self) return;
        endEditingIn(*self);
        std::string name;
        if (shown && !shown->textFields().empty()) name = shown->textFields().front()->text();
        // The limit counts UTF-16 units: eight common Chinese characters are 8 units though 24
        // bytes in UTF-8, while most emoji take 2. An untouched field, or an alert already gone,
        // leaves the name empty and is refused with the same toast.
        const size_t units = utf8ToUtf16(name).size();
        if (units >= 1 && units <= size_t(kMaxNameUnits))
            self->addSubNameWithName(name);
        else
            BRVMessage::showMessage("请输入有效字符", self.get());
    }));
    present(std::move(alert));
}

void QNSubView::hideHUD() { ui::ProgressHUD::hideHUDForView(*this, true); }

// Expects a name whose length addSub has already checked. The HUD goes up before the request is
// sent, so neither outcome can try to hide it too early.
void QNSubView::addSubNameWithName(const std::string& name) {
    ui::ProgressHUD::showHUDAddedTo(*this, true);
    port::Dictionary request = accountRequest(api().vale());
    request["x"] = name;
    std::weak_ptr<QNSubView> weak = weak_from_this();
    api().coded().PostCouponURL(
        "login/addxiaohao", port::Value(std::move(request)),
        [weak](const port::Value& reply) {
            if (auto self = weak.lock()) self->didAddSub(reply);
        },
        [weak](const port::UrlError&) {
            if (auto self = weak.lock()) self->hideHUD();
        });
}

void QNSubView::didAddSub(const port::Value& reply) {
    hideHUD();
    if (ReplyField(reply["code"]).integer() == 1) {
        // The reply carries the list to show, so it replaces dataSource instead of being appended;
        // the reload must follow at once to keep the table's row count in step.
        dataSource = QNSubViewModel::listFrom(reply["data"]);
        if (auto t = tableView.lock()) t->reloadData();
        return;
    }
    BRVMessage::showMessage(ReplyField(reply["msg"]).text());
}

void QNSubView::checkLoginDataWithModel(const QNSubViewModel& model) {
    ui::ProgressHUD::showHUDAddedTo(*this, true);
    ShareVale& vale = api().vale();
    port::Dictionary request;
    putText(request, "username", vale.userName());
    putText(request, "cpsId", vale.chanelid());
    putText(request, "gid", vale.gameID());
    // "username" is the main account from the store, "xh" the sub-account that was picked.
    putText(request, "xh", model.username.text());
    request["login_device"] = vale.phoneType();
    request["imeil"] = api().advertisingIdentifier();
    std::weak_ptr<QNSubView> weak = weak_from_this();
    api().form().PostWithURLString(
        "Index/adddllog", port::Value(std::move(request)),
        [weak, model](const port::Value& reply) {
            if (auto self = weak.lock()) self->didRecordLogin(model, reply);
        },
        [weak](const port::UrlError&) {
            if (auto self = weak.lock()) self->didFailRecordLogin();
        });
}

void QNSubView::didRecordLogin(const QNSubViewModel& model, const port::Value& reply) {
    // Keeps the view alive to the end of the method, since loginBlock may drop the last other
    // reference to it.
    auto keep = weak_from_this().lock();
    hideHUD();
    const std::optional<int32_t> status = ReplyField(reply["a"]).integer();
    // A status of 1 or more goes on to the login. A 0, and equally a missing or unreadable "a",
    // counts as a refusal and shows the text in "b".
    if (status && *status >= 1) {
        if (loginBlock) loginBlock(model);
        return;
    }
    showAlterWithTitle(ReplyField(reply["b"]).textOr());
}

// Unlike a refusal, a failed request leaves the picker and its list in place, so the player can
// tap the row again.
void QNSubView::didFailRecordLogin() {
    hideHUD();
    BRVMessage::showMessage(kServerErrorText, this);
}

// The alert's single button runs doLogout, so a refusal ends with the picker closed.
void QNSubView::showAlterWithTitle(const std::string& message) {
    auto alert = ui::AlertController::make("提示", message, ui::AlertControllerStyle::Alert);
    std::weak_ptr<QNSubView> weak = weak_from_this();
    alert->addAction(ui::AlertAction("确定", ui::AlertActionStyle::Default, [weak](const ui::AlertAction&) {
        if (auto self = weak.lock()) self->doLogout();
    }));
    present(std::move(alert));
}

// Clears the list and reloads before leaving, so the table has no rows of the old account to ask
// for. The local reference is needed because removeFromSuperview may release the last owner. The
// stored user name is not touched here.
void QNSubView::doLogout() {
    auto keep = weak_from_this().lock();
    dataSource.clear();
    if (auto t = tableView.lock()) t->reloadData();
    removeFromSuperview();
}

}  // namespace velto::channel_sdk
