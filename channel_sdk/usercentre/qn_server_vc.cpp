/*
 * Shows a paged list of servers and draws each row from the reply entry behind it. Loading the
 * view requests the first page; didLoadFirstPage checks the reply, sets the table's header and
 * hands the rows to the list base, while later pages pass through requestPage and didLoadNextPage.
 * Rows wait in the base's data source as type-erased port::Value copies, and serverAt unwraps one
 * when its cell is filled. The cell's texts, status colour and tinted icon are set in the cell
 * class itself.
 */
#include "channel_sdk/usercentre/qn_server_vc.h"

#include <cairo.h>

#include <any>
#include <cstring>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/base/font.h"

namespace velto::channel_sdk {

namespace {

const ui::Color kPurple = colorWithHexString("#6137E7");
// The platform's light grey.
const ui::Color kLightGrey{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};

// The picture's shape (its alpha) filled with one colour, at the picture's scale: how a template
// image shows under a tint. Null when the picture has no readable pixels.
std::shared_ptr<ui::Image> tinted(const std::shared_ptr<ui::Image>& image, const ui::Color& tint) {
    cairo_surface_t* surface = image ? image->surface() : nullptr;
    // The loop below reads four bytes a pixel with alpha in the top byte, which holds for ARGB32
    // and not for cairo's other formats.
    if (!surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return nullptr;
    // Cairo requires a flush before a surface's memory is read directly, so that pending drawing
    // has reached it.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Cairo may pad its rows, so the source advances by the stride while the output is packed at w
    // * 4 bytes a row.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0) return nullptr;
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 becomes 127.5 + 0.5, so 128.
    auto channel = [](double c) { return uint8_t(c <= 0 ? 0 : c >= 1 ? 255 : c * 255 + 0.5); };
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            // Copying avoids reading the bytes through a pointer of another type. Cairo stores the
            // pixel as a native-endian 32-bit number, so the shift by 24 yields alpha on either
            // byte order.
            std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            uint8_t* o = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = channel(tint.red);
            o[1] = channel(tint.green);
            o[2] = channel(tint.blue);
            // Only the source's alpha is used; its colours are dropped. The tint's colour bytes
            // above are not multiplied by alpha. With an opaque tint, a source alpha of 128 stays
            // 128.
            o[3] = uint8_t((px >> 24) * tint.alpha + 0.5);
        }
    return ui::Image::fromPixels(w, h, rgba, image->scale());
}

}  // namespace

void addServerInterfaceClasses() {
    // The static's initialiser runs once in the process, so the call made by each new page costs
    // nothing after the first and adds no duplicate registration.
    static const bool added = [] {
        addInterfaceClasses("usercentre-servers", [](ui::InterfaceRegistry& r) {
            r.registerController<QNServerVC>("QNServerVC");
            r.registerView<QNServerCell>("QNServerCell", "TableViewCell");
        });
        return true;
    }();
    (void)added;
}

// --- row ---------------------------------------------------------------------------------------

void QNServerCell::connections(ui::Connections& table) {
    // The names must match those in the interface file. The members are weak, and the code below
    // locks each before use, so an unconnected one is skipped.
    table.outlet("serverL", serverL);
    table.outlet("timeL", timeL);
    table.outlet("statusL", statusL);
    table.outlet("pointIcon", pointIcon);
}

void QNServerCell::awakeFromNib() {
    // When tinting gives null, the icon keeps the picture it came with.
    if (auto icon = pointIcon.lock())
        if (auto image = tinted(icon->image(), kPurple)) icon->setImage(std::move(image));
}

void QNServerCell::setDic(port::Value dic) {
    dic_ = std::move(dic);
    // Each connected label is written on every call, whatever the entry holds, so a reused cell
    // shows nothing from the row it had before.
    if (auto l = serverL.lock()) l->setText(ReplyField(dic_["servername"]).textOr());
    if (auto l = timeL.lock())
        l->setText(ReplyField(dic_["day"]).textOr() + " " + ReplyField(dic_["hour"]).textOr());
    if (auto l = statusL.lock()) {
        // Text and background are set in both cases for the same reason: a cell that was grey for
        // an opened server must turn purple again for one that is not.
        const bool opened = ReplyField(dic_["status"]).flag();
        l->setText(opened ? kOpened : kNotOpened);
        l->setBackgroundColor(opened ? kLightGrey : kPurple);
    }
}

// --- page --------------------------------------------------------------------------------------

std::shared_ptr<QNServerVC> QNServerVC::fromStoryboard() {
    auto board = suTabBarStoryboard();
    // The cast also gives null when the scene's controller is of another class.
    return board ? std::dynamic_pointer_cast<QNServerVC>(board->instantiateViewControllerWithIdentifier(kStoryboardIdentifier))
                 : nullptr;
}

// Registration is in place before viewDidLoad sets up cells of the registered class.
QNServerVC::QNServerVC() { addServerInterfaceClasses(); }

void QNServerVC::viewDidLoad() {
    QNRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    tableView()->registerCell(QNServerCell::kReuseIdentifier, [](const std::string&) -> std::shared_ptr<ui::TableViewCell> {
        return ViewFromXib<QNServerCell>("QNServerCell");
    });
    tableView()->setBackgroundColor(ui::Color::clear());
    tableView()->setRowHeight(kRowHeight);
    // The request goes out last, so the cell factory and row height are ready however soon the
    // reply arrives.
    tableViewDidTriggerHeaderRefresh();
}

void QNServerVC::viewDidLayoutSubviews() {
    QNRefreshViewController::viewDidLayoutSubviews();
    // The page is sized by its container once shown: the list fills it.
    tableView()->setFrame(view()->bounds());
}

const std::shared_ptr<ui::View>& QNServerVC::headView() {
    if (!headView_) {
        // The width is read once, when the header is first needed; later calls return the same
        // view with the labels laid out for that width.
        const double width = view()->bounds().size.width;
        headView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeadHeight});
        auto title = std::make_shared<ui::Label>(ui::Rect{0, 10, width, 16});
        title->setText(kHeadTitle);
        title->setTextColor(ui::Color::black());
        // port/ui's fonts have regular and bold only; the regular face stands for the medium one.
        title->setFont(ui::Font::systemFont(15));
        title->setTextAlignment(ui::TextAlignment::Center);
        headView_->addSubview(title);
        // The title takes 10 to 26 and the body 36 to 76, which leaves 4 points to the header's
        // bottom at 80.
        auto body = std::make_shared<ui::Label>(ui::Rect{0, 36, width, 40});
        body->setText(kHeadBody);
        body->setTextColor(kDarkGrey);
        body->setFont(ui::Font::systemFont(14));
        body->setTextAlignment(ui::TextAlignment::Center);
        // Zero lifts the line limit, so the long text can wrap.
        body->setNumberOfLines(0);
        headView_->addSubview(body);
    }
    return headView_;
}

port::Value QNServerVC::listParameters(int32_t pageNumber) const {
    port::Dictionary p;
    // The key is left out altogether when no game ID is known, rather than sent empty.
    if (auto v = requests_.api().vale().gameID()) p["gid"] = *v;
    p["pagecode"] = int64_t(pageNumber);
    return port::Value(std::move(p));
}

namespace {

std::vector<std::any> serverRows(const port::Value& reply) {
    std::vector<std::any> rows;
    const std::vector<const port::Value*> entries = listEntries(reply, "lists", QNServerVC::kListPath);
    rows.reserve(entries.size());
    // The entries are pointers to values held elsewhere, so each is copied for the row to live on
    // its own. The stored type must be exactly port::Value, as serverAt's any_cast finds no other.
    for (const port::Value* e : entries) rows.emplace_back(*e);
    return rows;
}

}  // namespace

void QNServerVC::tableViewDidTriggerHeaderRefresh() {
    // Both callbacks capture this without owning it, which relies on requests_ ending them when
    // the page goes.
    requests_.firstPage(
        kListPath, listParameters(1), [this](const port::Value& reply) { return didLoadFirstPage(reply); },
        [this] { tableViewDidFinishTriggerHeader(true, false); });
}

bool QNServerVC::didLoadFirstPage(const port::Value& reply) {
    // The reply carries no status: without its page number it cannot say where the list stands,
    // and counts as no reply.
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", kListPath);
    if (!now) {
        // showFirstPage is not reached on this path, so the refresh is finished by hand.
        tableViewDidFinishTriggerHeader(true, false);
        return false;
    }
    tableView()->setTableHeaderView(ReplyField(reply["auto"]).flag() ? headView() : nullptr);
    showFirstPage(serverRows(reply), *now, listTotalPage(reply, "total_page", kListPath));
    return true;
}

void QNServerVC::requestPage(int32_t pageNumber, PageReply pageReply) {
    requests_.nextPage(pageNumber, std::move(pageReply),
                       [this](const port::Value& reply, const PageReply& page) { didLoadNextPage(reply, page); });
}

void QNServerVC::didLoadNextPage(const port::Value& reply, const PageReply& pageReply) {
    // The total known so far is passed along, and the rows go through the same conversion as the
    // first page's, so the data source holds one type.
    answerStatuslessNextPage(reply, kListPath, pageReply, totalPage,
                             [&](const port::Value& r) { return serverRows(r); });
}

const port::Value* QNServerVC::serverAt(int row) {
    auto& rows = dataSource();
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    // The pointer form of any_cast returns null on a type mismatch instead of throwing.
    return std::any_cast<port::Value>(&rows[size_t(row)]);
}

int QNServerVC::numberOfRows(ui::TableView&, int) { return int(dataSource().size()); }

std::shared_ptr<ui::TableViewCell> QNServerVC::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCell(QNServerCell::kReuseIdentifier, path);
    auto row = std::dynamic_pointer_cast<QNServerCell>(cell);
    // The table gets a cell in every case: the dequeued one if it is of another class, or a plain
    // one if there was none.
    if (!row) return cell ? cell : std::make_shared<ui::TableViewCell>();
    const port::Value* server = serverAt(path.row);
    // A row without an entry is filled from an empty value, which clears what a reused cell
    // showed.
    row->setDic(server ? *server : port::Value());
    return row;
}

}  // namespace velto::channel_sdk
