/*
 * Shows a game's activities as cards in a paged, refreshable table. Loading the page starts a
 * first-page request; its reply is copied row by row into the base class's data source, and the
 * table then asks for cells that fill themselves from those rows. Later pages go through the same
 * ListRequests and are judged by their page number alone. Each card computes its height from its
 * title, and one shared calculation serves both the row's size and the placing of its views.
 * Touching a row hands its address to a web page that is pushed on the navigation stack.
 */
#include "channel_sdk/usercentre/qn_activity_vc.h"

#include <algorithm>
#include <cmath>
#include <any>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/navigation_controller.h"

namespace velto::channel_sdk {

namespace {

// The row's geometry: the card inset at the sides and between rows, the cover across its top,
// the title (up to the nib's lines) under it, then the tag and the date on one line.
constexpr double kSideMargin = 15, kRowGap = 7.5, kCoverHeight = 150, kInset = 10, kTitleTop = 158;
constexpr double kLineGap = 6, kTagHeight = 18, kTagPadding = 10, kTagGap = 8;

// Texts are measured from their first 4 KB at most: far more than the title's two lines or the
// tag's width can show, and the line breaking of a whole megabyte would hold the screen for
// minutes.
constexpr size_t kMeasuredBytes = 4096;

// A short text is measured by the label itself. A longer one is cut and measured in a scratch
// label with the same font and line limit, so the real label keeps its full text.
ui::Size fittingSize(const ui::Label& label, ui::Size bound) {
    const std::string& text = label.text();
    if (text.size() <= kMeasuredBytes) return label.sizeThatFits(bound);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the byte
    // that starts one. With a three-byte character at 4095 to 4097, the cut goes from 4096 to 4095
    // and the whole character is left out.
    size_t cut = kMeasuredBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    ui::Label scratch;
    scratch.setFont(label.font());
    scratch.setNumberOfLines(label.numberOfLines());
    scratch.setText(text.substr(0, cut));
    return scratch.sizeThatFits(bound);
}

std::vector<std::any> activityRows(const port::Value& reply) {
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply, "lists", QNActivityVC::kListPath);
    rows.reserve(entries.size());
    // Each row stores its own copy, because the entries point into a reply that does not outlast
    // the callback. The stored type has to stay port::Value, which activityAt casts back to.
    for (const port::Value* e : entries) rows.emplace_back(*e);
    return rows;
}

}  // namespace

void addActivityInterfaceClasses() {
    // The initializer of a local static runs once, so opening the page again does not register the
    // group anew.
    static const bool added = [] {
        addInterfaceClasses("usercentre-activities", [](ui::InterfaceRegistry& r) {
            r.registerView<QNActivityCell>("QNActivityCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- row ---------------------------------------------------------------------------------------

void QNActivityCell::connections(ui::Connections& table) {
    // The views are held weakly, so each use locks its outlet first and skips one that is not
    // connected.
    table.outlet("bgView", bgView);
    table.outlet("nameL", nameL);
    table.outlet("tagL", tagL);
    table.outlet("timeL", timeL);
    table.outlet("picView", picView);
}

void QNActivityCell::setDic(port::Value dic) {
    dic_ = std::move(dic);
    // Text and colour are written on every call, even for absent keys, so a reused row does not
    // keep the previous activity's tag.
    if (auto l = tagL.lock()) {
        l->setText(ReplyField(dic_["flag"]).textOr());
        l->setBackgroundColor(colorWithHexString(ReplyField(dic_["flag_color"]).textOr()));
    }
    if (auto l = nameL.lock()) l->setText(ReplyField(dic_["post_title"]).textOr());
    if (auto l = timeL.lock()) l->setText("发布时间：" + ReplyField(dic_["post_date"]).textOr());
    if (auto pic = picView.lock()) {
        const std::string cover = ReplyField(dic_["pic1"]).textOr();
        if (url_encode::isURL(cover))
            setGameIconWithUrlStr(pic, cover, "");
        else
            clearGameIcon(pic);
    }
    // A new title can take a different number of lines, which moves the tag and date and changes
    // the card's height.
    setNeedsLayout();
}

// For a row 375 wide the card is 375 - 30 = 345 and the title may use 325. A title 40 high then
// gives a card of 158 + 40 + 6 + 18 + 10 = 232. The widths stop at 0, so a row narrower than its
// margins yields no negative size.
QNActivityCell::Layout QNActivityCell::layoutFor(double width) const {
    const double cardWidth = std::max(0.0, width - 2 * kSideMargin);
    double titleHeight = 0;
    if (auto l = nameL.lock()) titleHeight = fittingSize(*l, {std::max(0.0, cardWidth - 2 * kInset), 0}).height;
    return {kTitleTop + titleHeight + kLineGap + kTagHeight + kInset, titleHeight};
}

void QNActivityCell::layoutSubviews() {
    // The base lays out first, so the frames set below are the ones that stay.
    ui::TableViewCell::layoutSubviews();
    const double width = bounds().size.width;
    const Layout l = layoutFor(width);
    const double cardWidth = std::max(0.0, width - 2 * kSideMargin);
    auto card = bgView.lock();
    if (card) card->setFrame({kSideMargin, kRowGap, cardWidth, l.cardHeight});
    // From here on the frames are in the card's own coordinates, which is why x starts at 0 or
    // kInset and leaves out the side margin.
    if (auto pic = picView.lock()) pic->setFrame({0, 0, cardWidth, kCoverHeight});
    if (auto name = nameL.lock()) name->setFrame({kInset, kTitleTop, std::max(0.0, cardWidth - 2 * kInset), l.titleHeight});
    const double line = kTitleTop + l.titleHeight + kLineGap;
    double tagRight = kInset;
    if (auto tag = tagL.lock()) {
        const double room = std::max(0.0, cardWidth - 2 * kInset);
        // An empty tag gets no width and no gap, so the date moves to the left inset. With a card
        // of 345 and a tag text 30 wide, the tag is 40 wide, the date starts at 10 + 40 + 8 = 58
        // and has 277 left. A long tag is held to the room between the insets.
        const double w = tag->text().empty() ? 0 : std::min(room, fittingSize(*tag, {0, kTagHeight}).width + kTagPadding);
        tag->setFrame({kInset, line, w, kTagHeight});
        tagRight = kInset + w + (w > 0 ? kTagGap : 0);
    }
    if (auto time = timeL.lock()) time->setFrame({tagRight, line, std::max(0.0, cardWidth - kInset - tagRight), kTagHeight});
    // Also sets the card's corner radius to 10 and turns its clipping off; repeated layouts write
    // the same values.
    if (card) setShadowWithRadius(*card, kShadowRadius);
}

ui::Size QNActivityCell::sizeThatFits(ui::Size size) const {
    // Rounded up so that a fraction never cuts into the lower margin: a card of 232.3 needs 247.3
    // and the row gets 248.
    return {size.width, std::ceil(kRowGap + layoutFor(size.width).cardHeight + kRowGap)};
}

// --- page --------------------------------------------------------------------------------------

QNActivityVC::QNActivityVC() { addActivityInterfaceClasses(); }

void QNActivityVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    // The loader gives null when the file does not load or its last view is of another class;
    // cellForRow has a fallback for a cell that is not of this type.
    tableView()->registerCell(QNActivityCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNActivityCell>("QNActivityCell");
    });
    tableView()->setRowHeight(ui::TableView::kAutomaticDimension);
    tableView()->setBackgroundColor(ui::Color::clear());
    setShowRefreshHeader(true);
    // Comes last, so the cell class and row height are in place before the first reply can bring
    // rows.
    tableViewDidTriggerHeaderRefresh();
}

void QNActivityVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    tableView()->setFrame({0, 0, bounds.size.width, bounds.size.height});
    const ui::Rect table = tableView()->frame();
    // The first layout already creates the notice through tempView(), but only didLoadFirstPage
    // adds it to the page.
    tempView()->setCenter({table.midX(), table.midY()});
}

const std::shared_ptr<ui::View>& QNActivityVC::tempView() {
    if (!tempView_) {
        tempView_ = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 120});
        tempView_->setBackgroundColor(ui::Color::clear());
        auto picture = std::make_shared<ui::ImageView>(ui::Rect{40, 0, 120, 95});
        picture->setImage(sdkImageNamed("qn_tab_noPic.png"));
        tempView_->addSubview(picture);
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 100, 200, 20});
        label->setText(kEmptyText);
        label->setTextColor(kDarkGrey);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::systemFont(14));
        tempView_->addSubview(label);
    }
    return tempView_;
}

// An identity value that is not set leaves its key out instead of sending an empty one. Next pages
// reuse what was sent for page 1 with another "pagecode", so one list keeps the same identity on
// all its pages even if the stored values change meanwhile.
port::Value QNActivityVC::listParameters(int32_t pageNumber) const {
    ShareVale& vale = requests_.api().vale();
    port::Dictionary p;
    if (auto v = vale.userName()) p["username"] = *v;
    if (auto v = vale.gameID()) p["gid"] = *v;
    if (auto v = vale.chanelid()) p["cpsId"] = *v;
    if (auto v = vale.appID()) p["appid"] = *v;
    p["type"] = "ios";
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

void QNActivityVC::tableViewDidTriggerHeaderRefresh() {
    // Capturing this is sound because ListRequests runs the callbacks only while its state lives,
    // and that state belongs to a member of this page.
    requests_.firstPage(
        kListPath, listParameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

bool QNActivityVC::didLoadFirstPage(const port::Value& reply) {
    // The reply carries no status: without its page number it cannot say where the list stands,
    // and counts as no reply (the old rows stay).
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", kListPath);
    // Returning false tells ListRequests that the list was not taken, so next pages still continue
    // the list whose rows are on screen.
    if (!now) {
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    // Has to come before the check below, which decides from the new rows whether the notice is
    // shown.
    showFirstPage(activityRows(reply), *now, listTotalPage(reply, "total_page", kListPath));
    if (dataSource().empty()) {
        view()->addSubview(tempView());
        const ui::Rect table = tableView()->frame();
        tempView()->setCenter({table.midX(), table.midY()});
    } else {
        tempView()->removeFromSuperview();
    }
    return true;
}

void QNActivityVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNActivityVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    // Capturing by reference works because the rows are read, if at all, before this call returns.
    answerStatuslessNextPage(reply, kListPath, pageReply, totalPage,
                             [&](const port::Value& r) { return activityRows(r); });
}

const port::Value* QNActivityVC::activityAt(int row) {
    auto& rows = dataSource();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    // The pointer form of any_cast gives null for another type instead of throwing. The result
    // points into the data source, so use it before the rows change and do not store it.
    return std::any_cast<port::Value>(&rows[size_t(row)]);
}

int QNActivityVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNActivityVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNActivityCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNActivityCell>(cell);
    // The table gets a cell in any case: the one it dequeued, or a plain empty one when there was
    // none.
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    const port::Value* activity = activityAt(path.row);
    // A row outside the data gets an empty value, which overwrites whatever a reused cell showed
    // before.
    row->setDic(activity ? *activity : port::Value());
    return row;
}

void QNActivityVC::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    const port::Value* activity = activityAt(path.row);
    if (!activity) return;
    auto board = suTabBarStoryboard();
    auto web = board ? std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))
                     : nullptr;
    // Without the storyboard, or with a controller of another class under that identifier, the
    // touch does nothing.
    if (!web) return;
    // Everything is set before the push, so the web page has its address and services by the time
    // it appears.
    web->setName("");
    web->setUrl(ReplyField((*activity)["openurl"]).textOr());
    // Its back button, once the web history is used up, returns here instead of closing the
    // user centre.
    web->setIsShowSuperVc(true);
    web->setApi(&requests_.api());
    if (auto* nav = navigationController()) nav->pushViewController(web, true);
}

}  // namespace velto::channel_sdk
