#pragma once
// The message centre: the platform's messages to the player, in the server's order, page by page
// through the list base (the first page once when the screen loads, then only the load-more
// footer; no pull-down). An unread message carries a red dot. Touching a message pushes its web
// page; an unread one is then marked read on the server (one call out per message at a time), and
// only the server's yes takes the dot away and runs `refreshBlock` (the home lowers its unread
// badge by one: lowerUnreadBadge). Rows
// come from the interface file "QNUserMsgCell". Main thread only; replies reach the screen only
// while it lives.
#include <functional>
#include <memory>
#include <string>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// One message, each field the entry's key of its own name ("id" for msgId) as it came; missing,
// null or wrong-typed keys read as absent.
struct QNUserMsgModel {
    ReplyField msgId;
    ReplyField status;  // read as a flag: true = read
    ReplyField title;
    ReplyField content;
    ReplyField addtime;
    ReplyField url;

    static QNUserMsgModel fromDictionary(const port::Value& entry);
    bool isRead() const { return status.flag(); }
};

class QNUserMsgCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNUserMsgCell";
    QNUserMsgCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNUserMsgCell"; }
    void connections(ui::Connections& table) override;

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::weak_ptr<ui::View> pointView;

    const std::shared_ptr<QNUserMsgModel>& model() const { return model_; }
    void setModel(std::shared_ptr<QNUserMsgModel> model);

private:
    std::shared_ptr<QNUserMsgModel> model_;
};

class QNUserMsgVC : public QNRefreshViewController {
public:
    static constexpr const char* kListPath = "Mynews/listnews";
    static constexpr const char* kReadPath = "Mynews/news";
    static constexpr double kRowHeight = 82;

    QNUserMsgVC();

    // Run after the server confirmed a message read (the home lowers its unread badge).
    std::function<void()> refreshBlock;
    void setRefreshBlock(std::function<void()> block) { refreshBlock = std::move(block); }

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }

    void viewDidLoad() override;
    void _initUI();
    void viewDidLayoutSubviews() override;

    // The first page (once, when the screen loads).
    void tableViewDidTriggerHeaderRefresh() override;
    // The replies, decoded: the first page's (true when taken), and a next page's into its
    // PageReply.
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& pageReply);

    // The message of a row (null outside the list).
    std::shared_ptr<QNUserMsgModel> modelAt(int row);

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;

    // Marks the message read on the server, unless a mark-read of that message (by its id, from
    // whichever screen) is out already.
    void readNewsWithModel(const std::shared_ptr<QNUserMsgModel>& model, const ui::IndexPath& path);
    // The mark-read calls out, by message id.
    static RecordRequests& markReadsOut();
    // The mark-read reply, decoded: only a yes marks the message read and runs refreshBlock.
    void didReadNews(const std::shared_ptr<QNUserMsgModel>& model, const ui::IndexPath& path, const port::Value& reply);

protected:
    void requestPage(int32_t pageNumber, PageReply reply) override;

private:
    port::Value listParameters(int32_t pageNumber) const;
    double topOffset() const;

    // Replies to the mark-read call find the screen through this, weakly.
    std::shared_ptr<QNUserMsgVC*> alive_ = std::make_shared<QNUserMsgVC*>(this);
    // Last: its callbacks end before the rest of the screen goes.
    ListRequests requests_;
};

// The home's unread badge lowered by one message read: n = the label's text as an integer, the
// text becomes n - 1, and the badge hides when n was 1 (or less).
void lowerUnreadBadge(ui::Label& msgNumL);

// Registers the message centre's interface classes (once).
void addUserMsgInterfaceClasses();

}  // namespace velto::channel_sdk
