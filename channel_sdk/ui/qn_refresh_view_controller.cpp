/*
 * Runs a table screen that shows a first page of rows and appends further pages on request.
 * loadNextPage hands requestPage a PageReply stamped with a serial; the answer comes back through
 * pageAccepted or pageFailed, which drop it unless that request is still the current one. Rows and
 * page numbers change at once, while the table, header and footer are brought up to date in a
 * block posted to the main loop. Replies, posted blocks and refresh callbacks reach the controller
 * through a weak self_, so they do nothing once it is gone.
 */
#include "channel_sdk/ui/qn_refresh_view_controller.h"

#include <utility>

#include "port/dispatch/run_loop.h"
#include "port/ui/base/font.h"
#include "port/ui/core/screen.h"

namespace velto::channel_sdk {

// Copies of a reply share answered_, so the first accepted or failed on any of them counts and
// later calls do nothing.
PageReply::PageReply(std::weak_ptr<QNRefreshViewController*> owner, uint64_t serial, int32_t asked)
    : owner_(std::move(owner)), serial_(serial), asked_(asked), answered_(std::make_shared<bool>(false)) {}

void PageReply::accepted(std::vector<std::any> rows, int32_t pageNumber, int32_t totalPage) const {
    if (*answered_) return;
    *answered_ = true;
    if (auto owner = owner_.lock()) (*owner)->pageAccepted(serial_, std::move(rows), pageNumber, totalPage);
}

void PageReply::failed() const {
    if (*answered_) return;
    *answered_ = true;
    if (auto owner = owner_.lock()) (*owner)->pageFailed(serial_);
}

QNRefreshViewController::QNRefreshViewController() = default;

// self_ goes first, so late replies and posted blocks find no controller. The table can outlive
// this object in other hands, so its plain pointers back here are cleared; testing tableView_
// directly avoids building a table just to tear it down.
QNRefreshViewController::~QNRefreshViewController() {
    self_.reset();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setTableDelegate(nullptr);
    }
}

void QNRefreshViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    navTitleL_ = std::make_shared<ui::Label>();
    // port/ui's fonts have regular and bold only; the regular face stands for the medium one.
    navTitleL_->setFont(ui::Font::systemFont(18));
    navTitleL_->setTextColor(ui::Color::black());
    navTitleL_->sizeToFit();
    navigationItem().titleView = navTitleL_;
    // Page 0 means nothing is loaded yet: loadNextPage would then ask for page 1.
    page = 0;
    showHeader_ = false;
    showFooter_ = false;
    view()->setBackgroundColor(ui::Color::white(1, 1));
    tableView()->setFrame(view()->bounds());
    view()->addSubview(tableView());
}

// Built on first use, which may come before the view loads; the screen's bounds serve as its size
// until viewDidLoad sets the view's.
const std::shared_ptr<ui::TableView>& QNRefreshViewController::tableView() {
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>(ui::Screen::mainScreen().bounds());
        tableView_->setTableDelegate(this);
        tableView_->setDataSource(this);
        tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
        tableView_->setTableFooterView(defaultFooterView());
        tableView_->setShowsVerticalScrollIndicator(false);
    }
    return tableView_;
}

const std::shared_ptr<ui::View>& QNRefreshViewController::defaultFooterView() {
    if (!defaultFooterView_) defaultFooterView_ = std::make_shared<ui::View>();
    return defaultFooterView_;
}

std::shared_ptr<ui::TableViewCell> QNRefreshViewController::cellForRow(ui::TableView& table, const ui::IndexPath&) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    // A new cell carries the same identifier, so the table can hand it out again later.
    return cell ? cell : std::make_shared<ui::TableViewCell>(kCellIdentifier);
}

void QNRefreshViewController::setShowRefreshHeader(bool show) {
    if (show == showHeader_) return;
    showHeader_ = show;
    if (show) {
        header_ = std::make_shared<ui::RefreshHeader>([self = std::weak_ptr(self_)] {
            if (auto s = self.lock()) (*s)->tableViewDidTriggerHeaderRefresh();
        });
        header_->setStateLabelHidden(true);
        header_->setAccessibilityIdentifier("refresh_header");
        tableView()->setRefreshHeader(header_);
    } else {
        tableView()->setRefreshHeader(nullptr);
        header_.reset();
    }
}

void QNRefreshViewController::setShowRefreshFooter(bool show) {
    // showFirstPage turns the footer on each time; this return keeps the existing footer instead
    // of replacing it.
    if (show == showFooter_) return;
    showFooter_ = show;
    if (show) {
        footer_ = std::make_shared<ui::AutoRefreshFooter>([self = std::weak_ptr(self_)] {
            if (auto s = self.lock()) (*s)->tableViewDidTriggerFooterRefresh();
        });
        footer_->setTitle(kNoMoreDataTitle, ui::RefreshState::NoMoreData);
        footer_->setAccessibilityIdentifier("refresh_footer");
        tableView()->setRefreshFooter(footer_);
    } else {
        tableView()->setRefreshFooter(nullptr);
        footer_.reset();
    }
}

bool QNRefreshViewController::isHeaderRefreshing() const { return showHeader_ && header_ && header_->isRefreshing(); }
bool QNRefreshViewController::isFooterRefreshing() const { return showFooter_ && footer_ && footer_->isRefreshing(); }

void QNRefreshViewController::autoTriggerHeaderRefresh() {
    // Calls the refresh hook directly, without going through the header's own pull.
    if (showHeader_) tableViewDidTriggerHeaderRefresh();
}

void QNRefreshViewController::tableViewDidFinishTriggerHeader(bool header, bool reload) {
    // -1 says that no rows were appended, so reload alone decides whether the table is reloaded.
    finishTrigger(header, reload, -1, 0);
}

// Appended rows take precedence over reload. The block reads page and totalPage when it runs, not
// when it was posted, so the footer reflects the newest state.
void QNRefreshViewController::finishTrigger(bool header, bool reload, int appendedFrom, int appended) {
    port::MainLoop::main().post([self = std::weak_ptr(self_), header, reload, appendedFrom, appended] {
        auto s = self.lock();
        if (!s) return;
        QNRefreshViewController& c = **s;
        if (appendedFrom >= 0) {
            c.showAppendedRows(appendedFrom, appended);
        } else if (reload) {
            c.tableView()->reloadData();
        }
        // With 5 pages in all, page 3 leaves more to load and page 5 does not.
        const bool more = c.totalPage > c.page;
        if (header) {
            if (c.header_) c.header_->endRefreshing();
            if (!c.showFooter_ || !c.footer_) return;
            // A footer left loading by a page the new list dropped stops; one whose page is still
            // out keeps loading until its answer.
            if (!c.pending_) c.footer_->endRefreshing();
            if (more)
                c.footer_->resetNoMoreData();
            else
                c.footer_->endRefreshingWithNoMoreData();
        } else if (c.footer_) {
            if (more)
                c.footer_->endRefreshing();
            else
                c.footer_->endRefreshingWithNoMoreData();
        }
    });
}

void QNRefreshViewController::showFirstPage(std::vector<std::any> rows, int32_t pageNumber, int32_t total) {
    // Another serial: the next page still out, of the list shown before, reaches nothing.
    pending_ = false;
    ++serial_;
    dataSource_ = std::move(rows);
    page = pageNumber;
    totalPage = total;
    // The footer must exist before finishTrigger's block runs, since that block settles its state
    // for the new list.
    setShowRefreshFooter(true);
    finishTrigger(true, true, -1, 0);
}

void QNRefreshViewController::loadNextPage() {
    // One page is out at a time; a second call while it is out changes nothing.
    if (pending_) return;
    pending_ = true;
    // The serial and pending_ are set before the request because the reply may come inside
    // requestPage itself, as it does in the version below.
    const uint64_t serial = ++serial_;
    requestPage(page + 1, PageReply(self_, serial, page + 1));
}

// Fails at once, which clears pending_ and leads to the footer being stopped on a later turn.
void QNRefreshViewController::requestPage(int32_t, PageReply reply) { reply.failed(); }

void QNRefreshViewController::pageAccepted(uint64_t serial, std::vector<std::any> rows, int32_t pageNumber,
                                           int32_t total) {
    // Both tests are needed. Say request 4 is out when showFirstPage moves the serial to 5 and a
    // new request takes 6: a late answer to 4 finds pending_ set, and only the serial tells it
    // apart.
    if (!pending_ || serial != serial_) return;
    pending_ = false;
    // Only the page that was asked for counts: a reply for another one would skip or repeat rows.
    if (pageNumber != page + 1) {
        finishFooterWithoutChange();
        return;
    }
    // Taken before the rows are added: with 20 rows held and 10 arriving, from is 20 and added is
    // 10.
    const int from = int(dataSource_.size());
    const int added = int(rows.size());
    for (auto& row : rows) dataSource_.push_back(std::move(row));
    page = pageNumber;
    totalPage = total;
    finishTrigger(false, true, from, added);
}

void QNRefreshViewController::showAppendedRows(int from, int count) {
    ui::TableView& table = *tableView();
    // The page's rows join the one section the table knew with `from` rows; any other shape (a
    // subclass's own sections, rows changed meanwhile) reloads the whole table.
    if (count < 0 || table.numberOfSections() != 1 || table.numberOfRows(0) != from) {
        table.reloadData();
        return;
    }
    // An empty page leaves the table as it is; finishTrigger still settles the footer from the new
    // page numbers.
    if (count == 0) return;
    std::vector<ui::IndexPath> paths;
    paths.reserve(size_t(count));
    // From 20 with a count of 10, these are rows 20 to 29 of section 0.
    for (int r = 0; r < count; ++r) paths.push_back({0, from + r});
    table.insertRows(std::move(paths));
}

// The rows and page stay as they were, so the next loadNextPage asks for the same page again under
// a new serial.
void QNRefreshViewController::pageFailed(uint64_t serial) {
    if (!pending_ || serial != serial_) return;
    pending_ = false;
    finishFooterWithoutChange();
}

void QNRefreshViewController::finishFooterWithoutChange() {
    // Like every other end of a refresh, on a later main-loop turn; the footer waits for the
    // next pull.
    port::MainLoop::main().post([self = std::weak_ptr(self_)] {
        auto s = self.lock();
        // By now the footer may have been removed or settled by another block; only one still
        // refreshing is stopped, so a no-more-data state is left alone.
        if (s && (*s)->footer_ && (*s)->footer_->isRefreshing()) (*s)->footer_->endRefreshing();
    });
}

}  // namespace velto::channel_sdk
