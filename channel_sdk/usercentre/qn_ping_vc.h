#pragma once
// The players' comments on the game (`QNPingVC`, the second page of the "攻略" tab) and one
// comment with its replies (`QNPingTwoVC`, pushed by touching a comment). Both page through the
// list base and post through the comment input bar at their bottom ("Sdkcomments/commit"; the
// server's "b" is toasted, the list is not fetched again).
//
// A comment is one shared record (`QNPingModel`): the list's row and the reply page's head show
// the very same object, so a like made on either is the record's. Three views show records —
// the list row `QNPingCell`, the reply page's head `QNPingTwoHead` and the reply row
// `QNPingTwoCell` — each keeping its own view names but filled by one routine (fillPingViews)
// and liking through one (the like mixin QNPingViewsOwner). An accepted like changes its record
// and every record of the same comment that a live screen holds (a pull-down while it was out
// made new ones), each once; a view follows only while it still shows such a record, and a
// comment (by its id) has one like out at a time. Pictures named from replies use the integer
// value of "isgood" and "level", so server text never names a file. Main thread only; answers
// reach a screen or view only while it lives.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/ui/qn_input_view.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/value.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// One comment (or reply), each field the reply entry's key of the same name ("id" for `Id`);
// missing, null or wrong-typed keys read as absent ("", 0, no badge).
struct QNPingModel {
    ReplyField full_name;
    ReplyField content;
    ReplyField createtime;
    ReplyField avatar;
    int64_t good = 0;
    int32_t isgood = 0;
    int32_t level = 0;
    ReplyField goldcoin;
    ReplyField Id;
    ReplyField vippic;
    port::Value paypic;  // a dictionary whose "pic" is the title badge's address
    double headHValue = 0;

    static QNPingModel fromDictionary(const port::Value& entry);

    // The head's height on the reply page: the text measured at (screen width - 32) in 13
    // points, plus 147.5; worked out on the first read and kept.
    double headH();
    // The title badge's address ("" when none).
    std::string payPicAddress() const;
};

using QNPingModelRef = std::shared_ptr<QNPingModel>;

// What a comment screen gives the comment views it shows.
class QNPingScreen {
public:
    QNPingScreen();
    virtual ~QNPingScreen() = default;
    QNPingScreen(const QNPingScreen&) = delete;
    QNPingScreen& operator=(const QNPingScreen&) = delete;

    virtual ApiServices& pingApi() = 0;
    virtual ui::ViewController& pingController() = 0;
    std::weak_ptr<QNPingScreen*> pingHandle() const { return handle_; }

    // The comment records the screen holds (the list's rows, the reply page's head; never the
    // replies, whose ids are of another kind), for a like the server accepted.
    virtual std::vector<QNPingModelRef> commentRecords() { return {}; }
    // Shows record's like part again wherever the screen shows that record.
    virtual void showLikeOf(const QNPingModelRef&) {}
    // The comment screens alive now, in the order they were made.
    static std::vector<QNPingScreen*> liveScreens();

private:
    std::shared_ptr<QNPingScreen*> handle_ = std::make_shared<QNPingScreen*>(this);
};

// The views one member shows a record in; a member without a part leaves its views empty.
struct QNPingViews {
    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::weak_ptr<ui::Button> goodBtn;
    std::weak_ptr<ui::Label> countL;       // like count
    std::weak_ptr<ui::ImageView> likeIcon;  // like icon
    std::weak_ptr<ui::View> goldView;
    std::weak_ptr<ui::Label> goldL;
    std::weak_ptr<ui::ImageView> goldPic;  // ribbon image
    std::weak_ptr<ui::ImageView> vipPic, payPic;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;
};

// Fills the views from the record: the one routine of all three comment views.
void fillPingViews(const QNPingViews& views, const QNPingModel& record);
// The like parts only: count, icon and the button (enabled only while not liked).
void fillPingLike(const QNPingViews& views, const QNPingModel& record);
// The ribbon's colours: "#6137E7" for level 1, "#e6a04d" above.
ui::Color pingRibbonColor(int32_t level);

// The part every comment view shares: its record, its screen, the like and the title page.
class QNPingViewsOwner {
public:
    static constexpr const char* kGoodPath = "Sdkcomments/good";

    virtual ~QNPingViewsOwner() = default;
    virtual QNPingViews pingViews() = 0;

    const QNPingModelRef& model() const { return model_; }
    void setModel(QNPingModelRef model);
    QNPingScreen* myVC() const;
    void setMyVC(QNPingScreen* screen);

    // Likes the record: "Sdkcomments/good" with its id, unless a like of that comment (by id,
    // from whichever record or view) is out already. An accepted like reaches the record it was
    // sent for and every record of the same comment that a live screen holds by then (a
    // pull-down makes new ones), and every view that shows one of them.
    void doGoodBtnClick();
    // The likes out, by comment id.
    static RecordRequests& likesOut();
    // A like answer, decoded, to its record: only "a" 1 counts (liked, count up by one, unless
    // the record is liked already: a list fetched after the like carries it). True when it
    // changed the record.
    static bool likeAnswered(QNPingModel& record, const port::Value& reply);
    // The server accepted a like of comment id sent for record (null when it went) from view
    // (null when it went): each record of that comment is liked once, and the views showing one
    // show it again.
    static void likeAccepted(const std::string& id, const QNPingModelRef& record, QNPingViewsOwner* view);
    // After a like changed record: the views show it again while they still show that record.
    void didLike(const QNPingModelRef& record);
    // Opens "用户头衔等级说明" (the title levels page) on myVC's navigation controller.
    void goToWebVc();

protected:
    // Turns the ribbon -45 degrees and lets the title badge open the levels page.
    void setUpPingViews();

private:
    QNPingModelRef model_;
    std::weak_ptr<QNPingScreen*> myVC_;
    std::shared_ptr<QNPingViewsOwner*> alive_ = std::make_shared<QNPingViewsOwner*>(this);
};

// The list row: a card with avatar, name, badges, time, the text, the like and the ribbon; as
// high as its text needs.
class QNPingCell : public ui::TableViewCell, public ui::InterfaceObject, public QNPingViewsOwner {
public:
    static constexpr const char* kReuseIdentifier = "QNPingCell";
    // Above and below the text inside the row.
    static constexpr double kAboveText = 65, kBelowText = 53;

    QNPingCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNPingCell"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;
    QNPingViews pingViews() override;

    std::weak_ptr<ui::View> bgView;
    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::weak_ptr<ui::Button> goodBtn;
    std::weak_ptr<ui::Label> numberL;
    std::weak_ptr<ui::ImageView> goodIcon;
    std::weak_ptr<ui::View> goldView;
    std::weak_ptr<ui::Label> goldL;
    std::weak_ptr<ui::ImageView> goldPicView;
    std::weak_ptr<ui::ImageView> vipPic, payPic;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;

    // The text's width in a row width wide.
    static double textWidth(double rowWidth) { return rowWidth - 56; }
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
};

// The comment at the top of the reply page.
class QNPingTwoHead : public ui::View, public ui::InterfaceObject, public QNPingViewsOwner {
public:
    std::string className() const override { return "QNPingTwoHead"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;
    QNPingViews pingViews() override;

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::weak_ptr<ui::Button> goodBtn;
    std::weak_ptr<ui::Label> goodL;
    std::weak_ptr<ui::ImageView> goodPic;
    std::weak_ptr<ui::View> goldView;
    std::weak_ptr<ui::Label> goldL;
    std::weak_ptr<ui::ImageView> goldPic;
    std::weak_ptr<ui::ImageView> vipPic, payPic;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;
};

// A reply row: avatar, name, badges, time and the text; as high as its text needs.
class QNPingTwoCell : public ui::TableViewCell, public ui::InterfaceObject, public QNPingViewsOwner {
public:
    static constexpr const char* kReuseIdentifier = "QNPingTwoCell";
    static constexpr double kAboveText = 56, kBelowText = 12;

    QNPingTwoCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNPingTwoCell"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;
    QNPingViews pingViews() override;

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::weak_ptr<ui::ImageView> vipPic, payPic;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;

    static double textWidth(double rowWidth) { return rowWidth - 32; }
    ui::Size sizeThatFits(ui::Size size) const override;
};

// The records of the reply's "c"."lists", in order (non-object entries skipped, each defect
// logged by path and key).
std::vector<std::any> pingRows(const port::Value& reply, std::string_view path);

// What both comment screens share: the list of records on the list base (first page, next
// pages, rows from their interface file filled by the one routine), the requests, and posting
// from the input bar (the server's "b" toasted, nothing fetched again).
class QNPingListVC : public QNRefreshViewController, public QNPingScreen, public QNInputViewDelegate {
public:
    static constexpr const char* kCommitPath = "Sdkcomments/commit";

    ~QNPingListVC() override;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { requests_.setApi(api); }
    ApiServices& pingApi() override { return requests_.api(); }
    ui::ViewController& pingController() override { return *this; }
    const std::shared_ptr<QNInputView>& inputView() const { return inputView_; }

    // The first page (page 1, replacing the rows) and the replies, decoded (a first page: true
    // when taken).
    void tableViewDidTriggerHeaderRefresh() override;
    bool didLoadFirstPage(const port::Value& reply);
    void didLoadNextPage(const port::Value& reply, const PageReply& page);
    // Posts text (a reply to pid when it is present).
    void postText(const std::string& text, const ReplyField& pid);

    QNPingModelRef modelAt(int row);
    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;

protected:
    QNPingListVC(const char* listPath, const char* rowIdentifier);
    // The list request's fields for a page.
    virtual port::Value listParameters(int32_t pageNumber) const = 0;
    // The fields every comment call carries, from the state (absent values leave their key out).
    port::Dictionary commonFields() const;
    void requestPage(int32_t pageNumber, PageReply reply) override;
    // Self-sizing rows from their interface file; the bar at the bottom with this as delegate.
    void setUpListAndBar(double estimatedRowHeight);
    // A first page was taken: its rows are shown. And one ended without being taken: the rows
    // are still the list shown's, and the choice of list goes back to it.
    virtual void firstPageShown() {}
    virtual void firstPageKept() {}

    std::shared_ptr<QNInputView> inputView_;

private:
    const char* listPath_;
    const char* rowIdentifier_;
    std::shared_ptr<QNPingListVC*> alive_ = std::make_shared<QNPingListVC*>(this);
    // Last: its callbacks end before the rest of the screen goes.
    ListRequests requests_;
};

// The comments list.
class QNPingVC : public QNPingListVC, public ui::DropDownMenuDataSource, public ui::DropDownMenuDelegate {
public:
    static constexpr const char* kListPath = "Sdkcomments/get";

    QNPingVC();
    ~QNPingVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    const std::shared_ptr<ui::ImageView>& picView() const { return picView_; }
    const std::shared_ptr<ui::View>& topView() const { return topView_; }
    const std::shared_ptr<ui::DropDownMenu>& menu() const { return menu_; }
    const std::vector<std::string>& menuArr() const { return menuArr_; }
    // The sort order sent as "px": 0 by time, 1 by popularity.
    int64_t flag = 1;

    void doCommitWithText(const std::string& text);
    void goToRoleVC();

    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;
    void inputViewDidClickSendButton(QNInputView& bar) override;

    // The list's records; a like shown again on the rows in view that show its record.
    std::vector<QNPingModelRef> commentRecords() override;
    void showLikeOf(const QNPingModelRef& record) override;

    int numberOfOptions(ui::DropDownMenu&) override { return int(menuArr_.size()); }
    double heightForOption(ui::DropDownMenu&, int) override { return 30; }
    std::string titleForOption(ui::DropDownMenu&, int index) override;
    void didSelectOption(ui::DropDownMenu&, int index, const std::string& title) override;

protected:
    port::Value listParameters(int32_t pageNumber) const override;
    void firstPageShown() override { shownFlag_ = flag; }
    // The sort and the menu's title back to those of the comments shown.
    void firstPageKept() override;

private:
    // The sort of the comments shown (before any: the one the screen opened with).
    int64_t shownFlag_ = 1;
    std::shared_ptr<ui::ImageView> picView_;
    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<ui::DropDownMenu> menu_;
    std::vector<std::string> menuArr_;
    std::shared_ptr<QNPingVC*> alive_ = std::make_shared<QNPingVC*>(this);
};

// One comment and its replies.
class QNPingTwoVC : public QNPingListVC {
public:
    static constexpr const char* kListPath = "Sdkcomments/listscomments";

    QNPingTwoVC();

    const QNPingModelRef& headModel() const { return headModel_; }
    void setHeadModel(QNPingModelRef model) { headModel_ = std::move(model); }
    const std::shared_ptr<QNPingTwoHead>& headView() const { return headView_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void doCommitWithText(const std::string& text);
    void inputViewDidClickSendButton(QNInputView& bar) override;

    // The head's record; a like shown again on the head while it shows its record.
    std::vector<QNPingModelRef> commentRecords() override;
    void showLikeOf(const QNPingModelRef& record) override;

protected:
    port::Value listParameters(int32_t pageNumber) const override;

private:
    void layoutPage();

    QNPingModelRef headModel_;
    std::shared_ptr<QNPingTwoHead> headView_;
};

// Registers the comment screens' interface classes (once).
void addPingInterfaceClasses();

}  // namespace velto::channel_sdk
