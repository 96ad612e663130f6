/*
 * Builds the welfare tab: a container with four pages, and the welfare page itself. The welfare
 * page posts one request when its view loads; didLoad then rebuilds dataSource_, sets the texts
 * and writes the table and text heights into layout constraints. viewDidLayoutSubviews reads where
 * those constraints put the foot marks and stacks the panels from them. The fold buttons change
 * the same height constraints, and a button's selected state is the only record of whether its
 * section is open. Reply callbacks hold alive_ weakly, so an answer that comes after the page has
 * gone is dropped.
 */
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"

#include <cmath>
#include <string>
#include <utility>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_activity_vc.h"
#include "channel_sdk/usercentre/qn_gift_vc.h"
#include "channel_sdk/usercentre/qn_server_vc.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/tab_bar_controller.h"

namespace velto::channel_sdk {

namespace {

// The header row of the level table.
port::Value headerRow() { return port::Value(port::Dictionary{{"item1", "等级"}, {"item2", "充值"}}); }

// Length of the white space or line break (ASCII, or one of Unicode's spaces and separators) at
// the start of text, 0 when it starts otherwise.
size_t spaceAt(std::string_view t) {
    if (t.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(t[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // Multi-byte entries are the UTF-8 forms of the Unicode spaces, two or three bytes long, which
    // is why spaceBefore looks at no more than three bytes.
    static constexpr std::string_view kSpaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view s : kSpaces)
        if (t.substr(0, s.size()) == s) return s.size();
    return 0;
}

// Length of the space that ends the text, or 0. It tries tails of one, two and three bytes and
// accepts one only when a space fills it exactly. For a text ending in E3 80 80, the tails 80 and
// 80 80 match nothing and the third gives 3.
size_t spaceBefore(std::string_view t) {
    for (size_t n = 1; n <= 3 && n <= t.size(); ++n) {
        const std::string_view tail = t.substr(t.size() - n);
        if (spaceAt(tail) == n) return n;
    }
    return 0;
}

}  // namespace

// Each pass strips one space, so mixed runs of ASCII and Unicode spaces go too. A text of nothing
// but spaces is emptied by the first loop, and the second then stops at once. The result is a copy
// and does not depend on the caller's buffer.
std::string trimWelfareText(std::string_view text) {
    while (size_t n = spaceAt(text)) text.remove_prefix(n);
    while (size_t n = spaceBefore(text)) text.remove_suffix(n);
    return std::string(text);
}

void addWelfareInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-welfare", [](ui::InterfaceRegistry& r) {
            // The label class may already be registered under this name; the check leaves that
            // entry in place.
            if (!r.hasView("QNShowLabel")) r.registerView<QNShowLabel>("QNShowLabel", "Label");
            r.registerView<QNWelfareVipCell>("QNWelfareVipCell", "TableViewCell");
            r.registerController<QNWelfareVC>("QNWelfareVC");
        });
        return true;
    }();
    (void)added;
}

// --- container ---------------------------------------------------------------------------------

QNSuWelfareVC::QNSuWelfareVC()
    : QNSegmentPagesVC("福利", {"福利", "活动", "礼包", "开服"}, [](double viewWidth) { return viewWidth - 64; }) {}

// The pages must be added in the order of the titles given to the constructor. A scene may come
// back as a plain empty page, so the cast decides whether there is a page to hand the services to.
// They are set before the page is added, because the welfare page sends its request as soon as its
// view loads.
void QNSuWelfareVC::addVcs() {
    auto welfare = sceneOrEmptyPage("QNWelfareVC");
    if (auto* page = dynamic_cast<QNWelfareVC*>(welfare.get())) page->setApi(api());
    addChildViewController(std::move(welfare));
    auto activities = std::make_shared<QNActivityVC>();
    activities->setApi(api());
    addChildViewController(std::move(activities));
    auto gifts = sceneOrEmptyPage("QNGiftVC");
    if (auto* page = dynamic_cast<QNGiftVC*>(gifts.get())) page->setApi(api());
    addChildViewController(std::move(gifts));
    auto servers = sceneOrEmptyPage("QNServerVC");
    if (auto* page = dynamic_cast<QNServerVC*>(servers.get())) page->setApi(api());
    addChildViewController(std::move(servers));
}

// --- level row ---------------------------------------------------------------------------------

void QNWelfareVipCell::setIsFirst(bool isFirst) {
    isFirst_ = isFirst;
    // Cells are reused, so both styles set every property: a cell that last served as the header
    // must lose its colours and bold font when it becomes a level row.
    for (int tag : {10, 11}) {
        auto* l = dynamic_cast<ui::Label*>(contentView()->viewWithTag(tag));
        if (!l) continue;
        // port/ui's fonts have regular and bold: bold stands for the semibold header.
        l->setBackgroundColor(colorWithHexString(isFirst ? "#E2EAFD" : "#F2F3F1"));
        l->setTextColor(colorWithHexString(isFirst ? "#4816CA" : "#666666"));
        l->setFont(isFirst ? ui::Font::boldSystemFont(16) : ui::Font::systemFont(16));
    }
}

void QNWelfareVipCell::setDic(port::Value dic) {
    dic_ = std::move(dic);
    if (auto* l = dynamic_cast<ui::Label*>(contentView()->viewWithTag(10))) l->setText(ReplyField(dic_["item1"]).textOr());
    if (auto* l = dynamic_cast<ui::Label*>(contentView()->viewWithTag(11))) l->setText(ReplyField(dic_["item2"]).textOr());
}

// --- welfare page ------------------------------------------------------------------------------

QNWelfareVC::~QNWelfareVC() {
    // Dropped first, so that from here on no reply callback can reach the page that is being
    // destroyed.
    alive_.reset();
    if (auto t = tableView.lock()) {
        // The table may outlive the page, so its pointers back to it are cleared, but only where
        // they still point here and not to a successor.
        if (t->dataSource() == this) t->setDataSource(nullptr);
        if (t->tableDelegate() == this) t->setTableDelegate(nullptr);
    }
}

ApiServices& QNWelfareVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNWelfareVC::connections(ui::Connections& table) {
    table.outlet("fanliView", fanliView);
    table.outlet("fanliL", fanliL);
    table.outlet("fanliBtn", fanliBtn);
    table.outlet("vipView", vipView);
    table.outlet("tableView", tableView);
    table.outlet("tableViewH", tableViewH);
    table.outlet("tableViewBottom", tableViewBottom);
    table.outlet("vipBtn", vipBtn);
    table.outlet("fuliView", fuliView);
    table.outlet("fuliL", fuliL);
    table.outlet("fuliH", fuliH);
    table.outlet("fuliBottom", fuliBottom);
    table.outlet("fuliBtn", fuliBtn);
    table.action("doFanliBtnClick:", [this](ui::Control&) { doFanliBtnClick(); });
    table.action("doVipBtnClick:", [this](ui::Control&) { doVipBtnClick(); });
    table.action("showFuliOrClose:", [this](ui::Control&) { showFuliOrClose(); });
}

void QNWelfareVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    if (auto b = fanliBtn.lock()) b->layer().borderColor = colorWithHexString("#4816CA");
    if (auto v = vipView.lock()) setLayerBorderWidth(*v, 1, colorWithHexString("#F08726"));
    if (auto t = tableView.lock()) {
        t->registerCell(QNWelfareVipCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
            return ViewFromXib<QNWelfareVipCell>("QNWelfareVipCell");
        });
        // The same constant gives the height constraint in didLoad, so the table is exactly as
        // tall as its rows.
        t->setRowHeight(kRowHeight);
        t->setDataSource(this);
        t->setTableDelegate(this);
    }
    // Last, once the table has its cell class and data source, since the reply ends in a reload.
    loadData();
}

void QNWelfareVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    if (auto v = fanliView.lock()) setShadowWithRadius(*v, 10);
    if (auto v = fuliView.lock()) setShadowWithRadius(*v, 10);
}

void QNWelfareVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The panels stack under each other: each ends where the space under its table or text ends
    // (the "foot" marks of the scene follow those constraints), and the page scrolls over all.
    auto vip = vipView.lock();
    auto fuli = fuliView.lock();
    if (!vip || !fuli) return;
    auto footOf = [](ui::View& panel, const char* name) -> double {
        for (const auto& s : panel.subviews())
            if (s->name() == name) return s->frame().origin.y;
        // Without its mark a panel keeps the height it has.
        return panel.frame().size.height;
    };
    ui::Rect vf = vip->frame();
    vf.size.height = footOf(*vip, "vipFoot");
    if (vip->frame() != vf) vip->setFrame(vf);
    ui::Rect ff = fuli->frame();
    // With the first panel at y 200 and its foot mark at 230, that panel ends at 430 and this one
    // starts at 442. A foot mark at 120 here ends it at 562, and the scroll content becomes 578
    // high.
    ff.origin.y = vf.maxY() + 12;
    ff.size.height = footOf(*fuli, "fuliFoot");
    // Frames and content size are written only when they differ, so a settled layout changes
    // nothing more.
    if (fuli->frame() != ff) fuli->setFrame(ff);
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(fuli->superview())) {
        const ui::Size content{scroll->bounds().size.width, ff.maxY() + 16};
        if (scroll->contentSize() != content) scroll->setContentSize(content);
    }
}

void QNWelfareVC::loadData() {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    // A value that is not stored leaves its key out of the request.
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.gameID()) p["gid"] = *v;
    if (auto v = vale.chanelid()) p["cpsId"] = *v;
    if (auto v = vale.appID()) p["appid"] = *v;
    std::weak_ptr<QNWelfareVC*> weak = alive_;
    api().form().PostWithURLString(
        kPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didLoad(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) (*s)->didFail();
        });
}

void QNWelfareVC::didFail() { BRVMessage::showMessage(std::string_view(kTransportFailure), view().get()); }

double QNWelfareVC::foldedFuliHeight() const {
    auto l = fuliL.lock();
    return l ? std::ceil(l->font()->lineHeight() * 3) : 0;
}

// A refused reply or one without content returns before anything is changed, so the page keeps
// what it showed. Otherwise the rows and texts come first, then the heights that depend on them,
// and the table reload last.
void QNWelfareVC::didLoad(const port::Value& reply) {
    if (!replySucceeded(reply, kPath)) {
        BRVMessage::showMessage(ReplyField(reply["b"]).text(), view().get());
        return;
    }
    const port::Value& c = reply["c"];
    if (!c.isDictionary()) {
        // A yes without its content says nothing the page can show: as no answer.
        warnReplyDefect(kPath, "c", "is not an object; read as a transport failure");
        didFail();
        return;
    }
    if (auto l = fanliL.lock()) l->setText(ReplyField(c["fanli"]).textOr());

    // Cleared first, so a further reply replaces the rows instead of adding to them. The header
    // row is put back even when there are no levels.
    dataSource_.clear();
    dataSource_.push_back(headerRow());
    std::vector<const port::Value*> levels = listEntries(c, "vipList", kPath);
    if (levels.size() > kMaxLevels) {
        // The table stands at its full height in the page, so every level makes its row at once:
        // a list far past any real one would hold the page for minutes.
        warnReplyDefect(kPath, "vipList",
                        "holds " + std::to_string(levels.size()) + " levels; the first " + std::to_string(kMaxLevels) +
                            " are shown");
        levels.resize(kMaxLevels);
    }
    // Copies each entry, because the pointers lead into the reply, which is only borrowed for this
    // call.
    for (const port::Value* row : levels) dataSource_.push_back(*row);

    if (auto l = fuliL.lock()) {
        // The width has to be set before the text: the label measures when the text is set, and
        // rows() and maxHeight() below depend on that.
        l->setW(view()->bounds().size.width - 64);
        std::string text = trimWelfareText(ReplyField(c["box_content"]).textOr());
        if (text.size() > kMaxTextBytes) {
            // The label measures the whole text when it is set; a long run without a break
            // opportunity costs time that grows with the square of its length (minutes for 1 MB).
            size_t cut = kMaxTextBytes;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            // The loop steps back while the first dropped byte is a UTF-8 continuation byte, so no
            // character is split. A three-byte character starting at 16383 has such a byte at
            // 16384; cut moves to 16383 and the whole character goes.
            text.resize(cut);
            warnReplyDefect(kPath, "box_content", "is longer than " + std::to_string(kMaxTextBytes) + " bytes; cut there");
        }
        l->setText(std::move(text));
        auto btn = fuliBtn.lock();
        // Up to three lines fit the folded height, so such a text stands in full and needs no
        // button.
        if (l->rows() < 4) {
            if (auto h = fuliH.lock()) h->setConstant(l->maxHeight());
            if (btn) btn->setHidden(true);
            if (auto b = fuliBottom.lock()) b->setConstant(16);
        } else {
            if (auto h = fuliH.lock()) h->setConstant(foldedFuliHeight());
            if (btn) {
                btn->setHidden(false);
                // Unselected means folded, matching the height just set.
                btn->setSelected(false);
            }
        }
    }

    // Counts the header: two levels make 3 rows, 132 points and no button, while six make 7 rows
    // and 308 points.
    const double n = double(dataSource_.size());
    if (auto h = tableViewH.lock()) h->setConstant(n * kRowHeight);
    if (auto btn = vipBtn.lock()) {
        if (n < 4) {
            if (auto b = tableViewBottom.lock()) b->setConstant(0);
            btn->setHidden(true);
        } else {
            btn->setHidden(false);
            // Selected means unfolded: unlike the text, the table starts open.
            btn->setSelected(true);
        }
    }
    if (auto t = tableView.lock()) t->reloadData();
}

void QNWelfareVC::doFanliBtnClick() {
    if (ui::TabBarController* tabs = tabBarController()) tabs->setSelectedIndex(kCustomerServiceTab);
}

void QNWelfareVC::doVipBtnClick() {
    auto btn = vipBtn.lock();
    if (!btn) return;
    // The state is flipped first and the height follows it: with 7 rows, selected gives 308 and
    // unselected 176.
    btn->setSelected(!btn->isSelected());
    if (auto h = tableViewH.lock())
        h->setConstant(btn->isSelected() ? double(dataSource_.size()) * kRowHeight : kFoldedTableHeight);
}

void QNWelfareVC::showFuliOrClose() {
    auto btn = fuliBtn.lock();
    if (!btn) return;
    btn->setSelected(!btn->isSelected());
    auto l = fuliL.lock();
    // The open height is asked of the label again at each tap, not remembered from the reply.
    if (auto h = fuliH.lock(); h && l) h->setConstant(btn->isSelected() ? double(l->maxHeight()) : foldedFuliHeight());
}

std::shared_ptr<ui::TableViewCell> QNWelfareVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNWelfareVipCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNWelfareVipCell>(cell);
    // A null result is replaced by a blank cell, so the table is always given one.
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    if (path.row < 0 || size_t(path.row) >= dataSource_.size()) return row;
    row->setIsFirst(path.row == 0);
    row->setDic(dataSource_[size_t(path.row)]);
    return row;
}

}  // namespace velto::channel_sdk
