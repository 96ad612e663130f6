#pragma once
// The base of every list screen: a table without separators, pull-down refresh and a footer
// that loads more at the end, and the page counting every list shares.
//
// The next page is one step for all lists: a footer pull asks the subclass for page `page` + 1
// (requestPage) and changes nothing yet. Only an accepted reply for exactly that page appends
// its rows, sets `page` and `totalPage` and shows them (inserted below the rows already laid
// out, whose heights stay measured); a failed reply, a reply for another page, a
// second reply or one that comes after the controller went changes neither rows nor `page`, and
// the footer is ready for the next pull. A first page the subclass takes starts a new list
// (showFirstPage): its rows replace the others, and a next page still out reaches nothing. Main
// thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <vector>

#include "port/ui/core/view_controller.h"
#include "port/ui/views/label.h"
#include "port/ui/views/refresh_control.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNRefreshViewController;

// The answer to one page request: call accepted or failed once; later calls are ignored, and
// so is any call after the controller went. Copies share that one answer.
class PageReply {
public:
    void accepted(std::vector<std::any> rows, int32_t pageNumber, int32_t totalPage) const;
    void failed() const;
    int32_t pageNumber() const { return asked_; }

private:
    friend class QNRefreshViewController;
    PageReply(std::weak_ptr<QNRefreshViewController*> owner, uint64_t serial, int32_t asked);
    std::weak_ptr<QNRefreshViewController*> owner_;
    uint64_t serial_ = 0;
    int32_t asked_ = 0;
    std::shared_ptr<bool> answered_;
};

class QNRefreshViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    static constexpr const char* kNoMoreDataTitle = "已全部加载完毕";
    static constexpr const char* kCellIdentifier = "UITableViewCell";

    QNRefreshViewController();
    ~QNRefreshViewController() override;

    void viewDidLoad() override;

    ui::Label* navTitleL() const { return navTitleL_.get(); }
    // Made on first use.
    const std::shared_ptr<ui::TableView>& tableView();
    std::vector<std::any>& dataSource() { return dataSource_; }
    const std::shared_ptr<ui::View>& defaultFooterView();

    int32_t page = 0;
    int32_t totalPage = 0;

    bool showRefreshHeader() const { return showHeader_; }
    void setShowRefreshHeader(bool show);
    bool showRefreshFooter() const { return showFooter_; }
    void setShowRefreshFooter(bool show);
    bool isHeaderRefreshing() const;
    bool isFooterRefreshing() const;

    // Table data source: one section, no rows, plain reusable cells. Subclasses replace them.
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

    // The pull-down header: load the first page (nothing here).
    virtual void tableViewDidTriggerHeaderRefresh() {}
    // The footer: the next-page step (loadNextPage) unless a subclass loads otherwise.
    virtual void tableViewDidTriggerFooterRefresh() { loadNextPage(); }
    void autoTriggerHeaderRefresh();
    // Ends a refresh on a later main-loop turn: reloads the table when reload is set, then ends
    // the header's (header set) or the footer's refresh, the footer showing "no more" unless
    // totalPage > page.
    void tableViewDidFinishTriggerHeader(bool header, bool reload);

    // A first page taken: a new list. Its rows replace those shown, `page` and `totalPage` are its
    // own, the footer is switched on and the table reloaded (as tableViewDidFinishTriggerHeader
    // with reload), and the answer to a next page still out reaches nothing.
    void showFirstPage(std::vector<std::any> rows, int32_t pageNumber, int32_t totalPage);

    // Asks the subclass for page `page` + 1; nothing while a page request is out.
    void loadNextPage();
    bool isPageRequestPending() const { return pending_; }

protected:
    // Start the request for pageNumber and answer through reply. The default fails at once.
    virtual void requestPage(int32_t pageNumber, PageReply reply);

private:
    friend class PageReply;
    void pageAccepted(uint64_t serial, std::vector<std::any> rows, int32_t pageNumber, int32_t total);
    void pageFailed(uint64_t serial);
    void finishFooterWithoutChange();
    // tableViewDidFinishTriggerHeader; appendedFrom >= 0: the table shows `appended` new rows
    // from that row on, the others kept as laid out.
    void finishTrigger(bool header, bool reload, int appendedFrom, int appended);
    void showAppendedRows(int from, int count);

    std::shared_ptr<ui::Label> navTitleL_;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::any> dataSource_;
    std::shared_ptr<ui::View> defaultFooterView_;
    std::shared_ptr<ui::RefreshHeader> header_;
    std::shared_ptr<ui::AutoRefreshFooter> footer_;
    bool showHeader_ = false, showFooter_ = false;
    bool pending_ = false;
    uint64_t serial_ = 0;
    // Queued work and hooks hold this weakly: they find nullptr once the controller went.
    std::shared_ptr<QNRefreshViewController*> self_ = std::make_shared<QNRefreshViewController*>(this);
};

}  // namespace velto::channel_sdk
