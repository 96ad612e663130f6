/*
 * Lists the account's sub-accounts in rows that fold open, and lets the player add one, rename one
 * or log out. The list reply replaces all models at once, and a successful add or rename fetches
 * the list again instead of patching it. Whether a row is open is kept in its model: the cell
 * writes it, and the table's height callback reads it on the next reload. Requests, dialogs and
 * row callbacks reach the screen through a weak pointer that the destructor cuts first, so a late
 * answer finds nothing to call.
 */
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"

#include <cairo.h>

#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/views/progress_hud.h"
#include "port/ui/views/text_field.h"
#include "runtime/core/util/text_encoding.h"

namespace velto::channel_sdk {

namespace {

// The three calls do not report success alike: the list and edit replies are judged by
// replySucceeded, the add reply by a "code" of 1.
constexpr const char* kSubAccountListPath = "Sdkhome/myxiaohao";
constexpr const char* kAddPath = "login/addxiaohao";
constexpr const char* kEditPath = "Sdkhome/editxiaohao";
constexpr const char* kNamePlaceholder = "名称不能超过8个字符";
constexpr const char* kBadName = "请输入有效字符";

// Built once and shared by all entries. Only the six reply fields are mapped; isShow is not among
// them, so it keeps its default in a freshly read model.
const ModelReader<QNSuSubNameModel>& subNameReader() {
    static const ModelReader<QNSuSubNameModel> reader = [] {
        ModelReader<QNSuSubNameModel> r;
        r.field("username", &QNSuSubNameModel::username)
            .field("nickname", &QNSuSubNameModel::nickname)
            .field("rolename", &QNSuSubNameModel::rolename)
            .field("rolelevel", &QNSuSubNameModel::rolelevel)
            .field("zonename", &QNSuSubNameModel::zonename)
            .field("lasttime", &QNSuSubNameModel::lasttime);
        return r;
    }();
    return reader;
}

// The picture turned a quarter to the right (clockwise), at the same scale.
std::shared_ptr<ui::Image> turnedRight(const std::shared_ptr<ui::Image>& image) {
    if (!image) return nullptr;
    const int w = image->width(), h = image->height();
    // Width and height change places: a 20 x 10 picture needs a 10 x 20 surface.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h, w);
    cairo_t* cr = cairo_create(out);
    // The quarter turn takes a point (x, y) to (-y, x), which lies left of the surface; the shift
    // by h brings it back to (h - y, x). In a 20 x 10 picture the bottom left corner (0, 10) lands
    // on (0, 0) and the top left corner on (10, 0). Cairo applies the call made last to the
    // coordinates first, so the translation has to stand before the rotation.
    cairo_translate(cr, h, 0);
    cairo_rotate(cr, M_PI / 2);
    cairo_set_source_surface(cr, image->surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return ui::Image::withSurface(out, image->scale(), image->source());
}

}  // namespace

void addSubNameInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-subname", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuSubNameVC>("QNSuSubNameVC");
            r.registerView<QNSuSuNameCell>("QNSuSuNameCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

QNSuSubNameModel QNSuSubNameModel::fromDictionary(const port::Value& entry) { return subNameReader().read(entry); }

// --- row ---------------------------------------------------------------------------------------

void QNSuSuNameCell::connections(ui::Connections& table) {
    table.outlet("nameL", nameL);
    table.outlet("lastL", lastL);
    table.outlet("titlesView", titlesView);
    table.outlet("roleL", roleL);
    table.outlet("levelL", levelL);
    table.outlet("serverL", serverL);
    table.outlet("bgView", bgView);
    table.outlet("btn", btn);
    table.outlet("btnBottom", btnBottom);
    table.action("doBtnClick:", [this](ui::Control& sender) {
        // The action hands over a general control; a sender that is not a button is ignored.
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doBtnClick(*b);
    });
}

void QNSuSuNameCell::awakeFromNib() {
    if (auto card = bgView.lock()) {
        card->layer().borderWidth = 1;
        card->layer().borderColor = colorWithHexString("#6137E7");
    }
    // The turned arrow belongs to the selected state, so setBtnIsShow swaps the picture just by
    // selecting the button.
    if (auto b = btn.lock()) b->setImage(turnedRight(sdkImageNamed("qn_login_subArrow.png")), ui::ControlState::Selected);
}

void QNSuSuNameCell::setModel(std::shared_ptr<QNSuSubNameModel> model) {
    model_ = std::move(model);
    // Without a model, a default one is shown, so a reused cell loses all the texts of its former
    // row.
    const QNSuSubNameModel m = model_ ? *model_ : QNSuSubNameModel{};
    if (auto l = nameL.lock()) l->setText(m.nickname.textOr());
    if (auto l = lastL.lock()) l->setHidden(!m.lasttime.flag());
    if (auto l = roleL.lock()) l->setText("角色名：" + m.rolename.textOr());
    if (auto l = levelL.lock()) l->setText("等级：" + m.rolelevel.textOr());
    if (auto l = serverL.lock()) l->setText("区服：" + m.zonename.textOr());
    // The fold state comes from the model and not from the cell, since a reused cell may still be
    // open from another row.
    setBtnIsShow(m.isShow);
}

// Changes the look only: the arrow, the bottom distance and the role details go together. The
// model is left alone, so whoever changes the state must also store it, as doBtnClick does.
void QNSuSuNameCell::setBtnIsShow(bool show) {
    if (auto b = btn.lock()) b->setSelected(show);
    if (auto c = btnBottom.lock()) c->setConstant(show ? kUnfoldedBottom : kFoldedBottom);
    if (auto v = titlesView.lock()) v->setHidden(!show);
}

void QNSuSuNameCell::doBtnClick(ui::Button& sender) {
    const bool show = !sender.isSelected();
    sender.setSelected(show);
    setBtnIsShow(show);
    // Must be stored before the block runs. The block reloads the table, and heightForRow and
    // setModel then read isShow: for a folded row it goes from false to true here, and the reload
    // gives the row kUnfoldedHeight.
    if (model_) model_->isShow = show;
    if (doRefreshBlock_) {
        // The block may reload the table, which can reuse this cell: run a copy.
        auto block = doRefreshBlock_;
        block(indexPath_);
    }
}

// --- screen ------------------------------------------------------------------------------------

std::shared_ptr<QNSuSubNameVC> QNSuSubNameVC::fromStoryboard() {
    // Gives null when there is no storyboard or when the object made under this identifier is of
    // another class, so callers have to check.
    auto board = suTabBarStoryboard();
    return board ? std::dynamic_pointer_cast<QNSuSubNameVC>(board->instantiateViewControllerWithIdentifier("QNSuSubNameVC"))
                 : nullptr;
}

QNSuSubNameVC::QNSuSubNameVC() = default;

QNSuSubNameVC::~QNSuSubNameVC() {
    // First of all, so that each weak pointer taken from self_ fails to lock from here on.
    self_.reset();
    // The table holds plain pointers to this screen and can outlive it if something else keeps it,
    // so both are taken back.
    if (auto t = tableView.lock()) {
        t->setDataSource(nullptr);
        t->setTableDelegate(nullptr);
    }
}

ApiServices& QNSuSubNameVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSuSubNameVC::connections(ui::Connections& table) {
    table.outlet("iconView", iconView);
    table.outlet("nameL", nameL);
    table.outlet("tableView", tableView);
    table.action("addSubName", [this](ui::Control&) { addSubName(); });
    table.action("doLogout", [this](ui::Control&) { doLogout(); });
}

void QNSuSubNameVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle("小号管理");
    navigationItem().title = "小号管理";
    // iconUrl is read here and not again in this class, so it has to be set before the view loads.
    if (auto icon = iconView.lock()) setGameIconWithUrlStr(icon, iconUrl, kNoPicture);
    if (auto l = nameL.lock()) l->setText(api().vale().userName().value_or(""));
    if (auto t = tableView.lock()) {
        t->registerCell(QNSuSuNameCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
            return ViewFromXib<QNSuSuNameCell>("QNSuSuNameCell");
        });
        // What the scene wires: the table asks this screen for its rows and reports taps.
        t->setDataSource(this);
        t->setTableDelegate(this);
    }
    // Comes last, when the table is ready to take the rows; until the reply arrives it has none.
    loadData();
}

void QNSuSubNameVC::serverError() { BRVMessage::showMessage(kServerErrorText, view().get()); }

void QNSuSubNameVC::loadData() {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    putText(p, "username", vale.userName());
    putText(p, "gid", vale.gameID());
    putText(p, "cpsId", vale.chanelid());
    putText(p, "appid", vale.appID());
    // Points to a small shared holder of the screen's address. Locking it tells whether the screen
    // still exists but does not keep it alive.
    std::weak_ptr<QNSuSubNameVC*> weak = self_;
    api().coded().PostCouponURL(
        kSubAccountListPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didLoadList(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) (*s)->serverError();
        });
}

void QNSuSubNameVC::didLoadList(const port::Value& reply) {
    // A refused list leaves the table as it was, without a word.
    if (!replySucceeded(reply, kSubAccountListPath)) return;
    // Filled aside and then moved in whole, so the table's callbacks see either the old list or
    // the new one. Rows the player had opened are folded again after each reload.
    std::vector<std::shared_ptr<QNSuSubNameModel>> rows;
    for (const port::Value* e : listEntries(reply, "c", kSubAccountListPath))
        rows.push_back(std::make_shared<QNSuSubNameModel>(QNSuSubNameModel::fromDictionary(*e)));
    // New models: every row starts folded.
    dataSource = std::move(rows);
    if (auto t = tableView.lock()) t->reloadData();
}

// The common dialog for adding and renaming. It runs use only after the confirm button, with a
// name that passed the length check and a screen that still exists; cancelling does nothing more.
void QNSuSubNameVC::presentNameDialog(const char* title, std::function<void(QNSuSubNameVC&, const std::string&)> use) {
    auto alert = ui::AlertController::make(title, "", ui::AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](ui::TextField& field) { field.setPlaceholder(kNamePlaceholder); });
    alert->addAction(ui::AlertAction("取消", ui::AlertActionStyle::Destructive));
    std::weak_ptr<QNSuSubNameVC*> weak = self_;
    // The alert owns its actions, so an action holding the alert strongly would keep both alive
    // for good.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction("确认", ui::AlertActionStyle::Default,
                                     [weak, weakAlert, use = std::move(use)](const ui::AlertAction&) {
                                         auto s = weak.lock();
                                         if (!s) return;
                                         QNSuSubNameVC& self = **s;
                                         // Asks first whether the view is loaded, because view()
                                         // would otherwise create it just to end the editing.
                                         if (self.isViewLoaded()) endEditingIn(*self.view());
                                         auto shown = weakAlert.lock();
                                         // Stays empty when the alert or its field is gone, and
                                         // then fails the length check below like an empty input.
                                         std::string name;
                                         if (shown && !shown->textFields().empty())
                                             name = shown->textFields().front()->text();
                                         // Counts UTF-16 units, not bytes: a common Chinese
                                         // character is 3 bytes in UTF-8 but 1 unit here, while an
                                         // emoji outside the basic plane counts as 2.
                                         const size_t units = utf8ToUtf16(name).size();
                                         if (units >= 1 && units <= size_t(kMaxNameUnits))
                                             use(self, name);
                                         else
                                             BRVMessage::showMessage(kBadName, self.view().get());
                                     }));
    presentViewController(std::move(alert), true);
}

void QNSuSubNameVC::addSubName() {
    presentNameDialog("添加新小号", [](QNSuSubNameVC& self, const std::string& name) { self.addSubNameWithName(name); });
}

void QNSuSubNameVC::addSubNameWithName(const std::string& name) {
    // Covers the view until the answer comes. Both callbacks have to take it down again, or the
    // screen would stay covered.
    ui::ProgressHUD::showHUDAddedTo(*view(), true);
    ShareVale& vale = api().vale();
    port::Dictionary p;
    // This call takes the values loadData sends, but under other keys: "z" is the user name, "c"
    // the game id, "e" the chanelid and "f" the app id. "x" carries the new name.
    putText(p, "z", vale.userName());
    putText(p, "c", vale.gameID());
    putText(p, "e", vale.chanelid());
    putText(p, "f", vale.appID());
    p["x"] = name;
    std::weak_ptr<QNSuSubNameVC*> weak = self_;
    api().coded().PostCouponURL(
        kAddPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didAddSubName(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) {
                ui::ProgressHUD::hideHUDForView(*(*s)->view(), true);
                // Without a word the player could not tell a lost add from one still under way.
                (*s)->serverError();
            }
        });
}

void QNSuSubNameVC::didAddSubName(const port::Value& reply) {
    // Before the reply is looked at, so success and refusal both clear the progress display.
    ui::ProgressHUD::hideHUDForView(*view(), true);
    if (ReplyField(reply["code"]).integer() == 1) {
        loadData();
        return;
    }
    // Reached only when the code did not read as 1. A missing or non-numeric code is reported as a
    // defect of the reply, and the player still gets the message below.
    if (!reply["code"].isInt() && !reply["code"].isReal()) warnReplyDefect(kAddPath, "code", "is not a number");
    BRVMessage::showMessage("小号" + ReplyField(reply["msg"]).textOr(), view().get());
}

void QNSuSubNameVC::showEditSubnameAlterWithModel(const std::shared_ptr<QNSuSubNameModel>& model) {
    // The lambda shares ownership of the model, so it stays valid even if a reload replaces the
    // list while the dialog is open.
    presentNameDialog("修改小号昵称", [model](QNSuSubNameVC& self, const std::string& nickname) {
        self.doEditSubNameWithModel(model, nickname);
    });
}

void QNSuSubNameVC::doEditSubNameWithModel(const std::shared_ptr<QNSuSubNameModel>& model,
                                           const std::string& nickname) {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    putText(p, "username", vale.userName());
    putText(p, "gid", vale.gameID());
    putText(p, "appid", vale.appID());
    // "username" above is the account itself; this is the sub-account to rename, taken from its
    // row. Without a model it is sent empty. The model's own nickname is not touched here: the new
    // one appears when the list is fetched again.
    p["xiaohao"] = model ? model->username.textOr() : std::string();
    p["nickname"] = nickname;
    std::weak_ptr<QNSuSubNameVC*> weak = self_;
    api().coded().PostCouponURL(
        kEditPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didEditSubName(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) (*s)->serverError();
        });
}

void QNSuSubNameVC::didEditSubName(const port::Value& reply) {
    if (replySucceeded(reply, kEditPath)) {
        loadData();
        return;
    }
    // This call's refusal text is read from "b", where the add reply has it in "msg".
    BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
}

void QNSuSubNameVC::doLogout() {
    if (logoutBlock) {
        // The block closes the user centre, which may let this screen go: run a copy.
        auto block = logoutBlock;
        block();
    }
}

int QNSuSubNameVC::numberOfRows(ui::TableView&, int) { return int(dataSource.size()); }

std::shared_ptr<ui::TableViewCell> QNSuSubNameVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNSuSuNameCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNSuSuNameCell>(cell);
    // The row is checked against the current list before it is used as an index. The table still
    // gets a cell when the check fails, a plain one if need be.
    if (!row || path.row < 0 || size_t(path.row) >= dataSource.size())
        return cell ? cell : std::make_shared<ui::TableViewCell>();
    row->setModel(dataSource[size_t(path.row)]);
    row->setIndexPath(path);
    std::weak_ptr<QNSuSubNameVC*> weak = self_;
    // The path is not needed, as the whole table is reloaded. The block holds the screen weakly
    // because a cell may be kept longer than the screen.
    row->setDoRefreshBlock([weak](const ui::IndexPath&) {
        // The table has no row-wise reload: reloading it all re-measures the row at once, and
        // nothing here animates.
        if (auto s = weak.lock())
            if (auto t = (*s)->tableView.lock()) t->reloadData();
    });
    return row;
}

double QNSuSubNameVC::heightForRow(ui::TableView&, const ui::IndexPath& path) {
    // A row outside the list counts as folded: with 5 models, row 5 gets kFoldedHeight.
    if (path.row < 0 || size_t(path.row) >= dataSource.size()) return kFoldedHeight;
    return dataSource[size_t(path.row)]->isShow ? kUnfoldedHeight : kFoldedHeight;
}

// A tap on the row opens the rename dialog; folding has its own button in the cell and does not
// pass through here.
void QNSuSubNameVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    if (path.row < 0 || size_t(path.row) >= dataSource.size()) return;
    showEditSubnameAlterWithModel(dataSource[size_t(path.row)]);
}

}  // namespace velto::channel_sdk
