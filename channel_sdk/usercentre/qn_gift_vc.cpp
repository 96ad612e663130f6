/*
 * Shows a game's gift packs by type and lets the player claim one or copy a claimed one's code. A
 * type tap goes through selectType to loadData, whose reply replaces dataSource, sizes the table
 * and reloads it; cellForRow then hands each row its pack and a refresh callback. A claim the
 * server accepts calls that callback, so the row's new state comes from a fresh list and is not
 * set locally. nowBtn is the type being asked for and shownType_ the type whose packs are on
 * screen; they differ while a request is out. Asynchronous answers reach the page and rows through
 * weak handles.
 */
#include "channel_sdk/usercentre/qn_gift_vc.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/base/pasteboard.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

constexpr const char* kSelectedColor = "#6137E7";
// The platform's light grey: a claimed pack's button.
const ui::Color kClaimedButtonColor = ui::Color::white(2.0 / 3.0, 1);
// The room under the list inside its panel, and under the panel.
constexpr double kPanelPadding = 12;

std::string text(const port::Value& pack, const char* key) { return ReplyField(pack[key]).textOr(); }

}  // namespace

void addGiftInterfaceClasses() {
    // The static's initialiser runs on the first call, so later calls register nothing again.
    static const bool added = [] {
        addInterfaceClasses("usercentre-gifts", [](ui::InterfaceRegistry& r) {
            r.registerController<QNGiftVC>("QNGiftVC");
            r.registerView<QNGiftCell>("QNGiftCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- row ---------------------------------------------------------------------------------------

QNGiftCell::~QNGiftCell() { self_.reset(); }

ApiServices& QNGiftCell::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNGiftCell::connections(ui::Connections& table) {
    table.outlet("nameL", nameL);
    table.outlet("showL", showL);
    table.outlet("timeL", timeL);
    table.outlet("btn", btn);
    // The cast guards the handler: a sender that is no button is ignored.
    table.action("doBtnClick:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doBtnClick(*b);
    });
}

bool QNGiftCell::isClaimed() const { return ReplyField(dic_["status"]).flag(); }

// Rows are reused, so both branches write the same button and labels and nothing of the previous
// pack stays. The two labels swap roles: showL holds the code once claimed and the excerpt before,
// timeL the card_context once claimed and the end time before.
void QNGiftCell::setDic(port::Value pack) {
    dic_ = std::move(pack);
    if (auto l = nameL.lock()) l->setText(text(dic_, "name"));
    auto b = btn.lock();
    if (isClaimed()) {
        if (b) {
            b->setTitle("复制", ui::ControlState::Normal);
            b->setBackgroundColor(kClaimedButtonColor);
        }
        if (auto l = showL.lock()) l->setText("礼包码：" + text(dic_, "code"));
        if (auto l = timeL.lock()) l->setText(text(dic_, "card_context"));
    } else {
        if (b) {
            b->setTitle("领取", ui::ControlState::Normal);
            b->setBackgroundColor(colorWithHexString(kSelectedColor));
        }
        if (auto l = timeL.lock()) l->setText("有效期至：" + text(dic_, "end_time"));
        if (auto l = showL.lock()) l->setText(text(dic_, "excerpt"));
    }
}

void QNGiftCell::doBtnClick(ui::Button&) {
    // A weak handle to this row's own pointer: the destructor resets self_, so a late answer finds
    // nothing to lock and is dropped.
    std::weak_ptr<QNGiftCell*> weak = self_;
    if (isClaimed()) {
        ui::Pasteboard::general().setString(text(dic_, "code"));
        // The lock is a test that the row still exists; the toast itself needs nothing from the
        // row.
        port::MainLoop::main().postAfter(std::chrono::milliseconds(100), [weak] {
            if (weak.lock()) BRVMessage::showMessage(kCopied);
        });
        return;
    }
    port::Dictionary p;
    // The id goes back as the server gave it (a number or a text); without one the key is left out.
    const port::Value& id = dic_["id"];
    if (id.isInt() || id.isReal() || id.isString()) p["cardid"] = id;
    putText(p, "username", api().vale().userName());
    // Both outcomes meet in claimAnswered: a decoded reply by address, a transport failure as
    // null.
    api().coded().PostCouponURL(
        kClaimPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->claimAnswered(&reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) (*s)->claimAnswered(nullptr);
        });
}

void QNGiftCell::claimAnswered(const port::Value* reply) {
    if (!reply) {
        BRVMessage::showMessage(kServerErrorText);
        return;
    }
    const port::Value& r = *reply;
    if (!ReplyField(r["b"]).present()) warnReplyDefect(kClaimPath, "b", "is missing; nothing to show");
    // The server's "b" is toasted whether the claim was taken or refused; a missing one is logged
    // first.
    BRVMessage::showMessage(ReplyField(r["b"]).text());
    const std::optional<int32_t> status = readInteger(r["a"]);
    if (!status) warnReplyDefect(kClaimPath, "a", "is not a status; read as not claimed");
    // A status of 1 reloads the list; 0, or an "a" that is no integer, leaves the row unclaimed as
    // it stands.
    if (status.value_or(0) != 0 && doRefrsh) {
        // The page's reload may hand this row another pack: run a copy.
        auto refresh = doRefrsh;
        refresh();
    }
}

// --- page --------------------------------------------------------------------------------------

std::shared_ptr<QNGiftVC> QNGiftVC::fromStoryboard() {
    // The result is also null when the scene holds a controller of another class, since the cast
    // fails.
    auto board = suTabBarStoryboard();
    return board ? std::dynamic_pointer_cast<QNGiftVC>(board->instantiateViewControllerWithIdentifier("QNGiftVC"))
                 : nullptr;
}

QNGiftVC::QNGiftVC() {
    // When the old rows are kept, the selection goes back to their type. With tag 10 shown and 11
    // tapped, a failed list selects 10 again, so the next request sends type 0. Selecting does not
    // load, so a failure cannot start another request.
    requests_.setListKept([weak = std::weak_ptr(self_)] {
        auto s = weak.lock();
        if (!s) return;
        QNGiftVC& page = **s;
        if (auto shown = page.shownType_.lock(); shown && shown != page.nowBtn.lock()) page.selectType(shown);
    });
}

QNGiftVC::~QNGiftVC() {
    self_.reset();
    // The table holds this page as a bare pointer in both roles and may outlive it, so both are
    // cleared here.
    if (auto t = tableView.lock()) {
        t->setDataSource(nullptr);
        t->setTableDelegate(nullptr);
    }
}

void QNGiftVC::connections(ui::Connections& table) {
    table.outlet("scrollView", scrollView);
    table.outlet("giftView", giftView);
    table.outlet("btnsView", btnsView);
    table.outlet("oneBtn", oneBtn);
    table.outlet("tableView", tableView);
    table.outlet("tableViewH", tableViewH);
    table.action("doBtnClick:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doBtnClick(*b);
    });
}

// Tag 12 gives type 2. With no button the result is 0, the same as tag 10.
int64_t QNGiftVC::selectedType() const {
    auto b = nowBtn.lock();
    return b ? int64_t(b->tag()) - 10 : 0;
}

void QNGiftVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    // Both start at the first button, before the first request reads the type. selectType is not
    // called, so the button's look at the start is the interface file's.
    nowBtn = oneBtn;
    shownType_ = oneBtn;
    if (auto t = tableView.lock()) {
        t->registerCell(QNGiftCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
            return ViewFromXib<QNGiftCell>("QNGiftCell");
        });
        t->setRowHeight(kRowHeight);
        t->setDataSource(this);
        t->setTableDelegate(this);
    }
    loadData();
}

void QNGiftVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    if (auto panel = giftView.lock()) setShadowWithRadius(*panel, 10);
}

// The panel is resized first because the content size reads its new frame. A table ending at 600
// makes the panel 612 high; a panel starting at 100 then ends at 712 and the page scrolls over
// 724.
void QNGiftVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The panel ends under the list, and the page, which scrolls as a whole, under the panel.
    auto scroll = scrollView.lock();
    auto panel = giftView.lock();
    auto table = tableView.lock();
    if (panel && table) {
        ui::Rect f = panel->frame();
        f.size.height = table->frame().maxY() + kPanelPadding;
        panel->setFrame(f);
    }
    if (scroll && panel) scroll->setContentSize({scroll->bounds().width(), panel->frame().maxY() + kPanelPadding});
}

void QNGiftVC::doBtnClick(ui::Button& sender) {
    // Tapping the selected type again sends nothing.
    auto previous = nowBtn.lock();
    if (previous.get() == &sender) return;
    // selectType keeps a weak pointer, which needs the owning one, so the sender is looked up
    // among the direct subviews of btnsView. A button found nowhere there is ignored.
    std::shared_ptr<ui::Button> tapped;
    if (auto bar = btnsView.lock())
        for (const auto& v : bar->subviews())
            if (v.get() == &sender) tapped = std::dynamic_pointer_cast<ui::Button>(v);
    if (!tapped) return;
    selectType(tapped);
    loadData();
}

void QNGiftVC::selectType(const std::shared_ptr<ui::Button>& button) {
    auto previous = nowBtn.lock();
    button->setBackgroundColor(colorWithHexString(kSelectedColor));
    button->setSelected(true);
    // Choosing the button already selected must not clear the colour and state just set.
    if (previous && previous != button) {
        previous->setBackgroundColor(ui::Color::clear());
        previous->setSelected(false);
    }
    nowBtn = button;
}

void QNGiftVC::loadData() {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    putText(p, "appid", vale.appID());
    putText(p, "gid", vale.gameID());
    putText(p, "username", vale.userName());
    p["lx"] = selectedType();
    std::weak_ptr<QNGiftVC*> weak = self_;
    requests_.firstPage(
        kListPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            auto s = weak.lock();
            // The returned bool tells the request whether the list was taken; a page that has gone
            // counts as not taken.
            return s && (*s)->didLoadList(reply);
        },
        [weak] {
            if (auto s = weak.lock()) (*s)->listFailed();
        });
}

void QNGiftVC::listFailed() { BRVMessage::showMessage(kServerErrorText, view().get()); }

// The old rows stay until the whole reply has been sorted through. Entries that are not objects
// are dropped one by one: three packs and a stray text give three rows, and an empty array is a
// valid, empty list.
bool QNGiftVC::didLoadList(const port::Value& reply) {
    if (!reply.isArray()) {
        warnReplyDefect(kListPath, "(body)", "is not a list of packs; the list is not taken");
        listFailed();
        return false;
    }
    std::vector<port::Value> packs;
    size_t skipped = 0;
    packs.reserve(reply.asArray().size());
    for (const port::Value& e : reply.asArray()) {
        if (e.isDictionary())
            packs.push_back(e);
        else
            ++skipped;
    }
    if (skipped) warnReplyDefect(kListPath, "(body)", "holds entries that are not objects; they are skipped");
    dataSource = std::move(packs);
    // Recorded here, after the reply is accepted, so that a later failure can return to this type.
    shownType_ = nowBtn;
    const int laidOut = int(std::min<size_t>(dataSource.size(), size_t(kMaxLaidOutRows)));
    // Three packs make the table 360 high and none makes it 0. With 250 packs it stops at 100
    // rows, 12000, and the table scrolls by itself.
    if (auto h = tableViewH.lock()) h->setConstant(laidOut * kRowHeight);
    if (auto t = tableView.lock()) {
        const bool scrolls = dataSource.size() > size_t(kMaxLaidOutRows);
        t->setScrollEnabled(scrolls);
        // A list that no longer scrolls shows from its first row, wherever a longer one was left.
        if (!scrolls) t->setContentOffset({0, 0});
        t->reloadData();
    }
    // The new table height has to reach the panel and the page's content size, which
    // viewDidLayoutSubviews works out.
    view()->setNeedsLayout();
    return true;
}

// The count is clamped before the cast so that it cannot turn negative.
int QNGiftVC::numberOfRows(ui::TableView&, int) { return int(std::min<size_t>(dataSource.size(), INT32_MAX)); }

std::shared_ptr<ui::TableViewCell> QNGiftVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNGiftCell::kReuseIdentifier, path);
    auto gift = std::dynamic_pointer_cast<QNGiftCell>(cell);
    if (!gift) return cell ? cell : std::make_shared<ui::TableViewCell>();
    // The services are set before the pack can be claimed, so the row's calls go where the page's
    // do.
    gift->setApi(api_);
    if (path.row >= 0 && size_t(path.row) < dataSource.size()) gift->setDic(dataSource[size_t(path.row)]);
    std::weak_ptr<QNGiftVC*> weak = self_;
    // Set at every dequeue, as a reused row may carry an older callback. It holds the page weakly:
    // a row outliving the page reloads nothing.
    gift->doRefrsh = [weak] {
        if (auto s = weak.lock()) (*s)->loadData();
    };
    return gift;
}

}  // namespace velto::channel_sdk
