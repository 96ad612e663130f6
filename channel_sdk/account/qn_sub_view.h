#pragma once
// The sub-account picker, the login window's last step: it lists the account's sub-accounts for
// this game ("login/xiaohao"), lets the player add one ("login/addxiaohao"), records the chosen
// one's login ("Index/adddllog") and hands it to the login controller through `loginBlock`; its
// logout takes it off the card and uncovers the login pages. The login controller builds it from
// the interface file "QNSubView" and sets `myVC` (which presents its alerts). It calls the coded
// and the form transport of ApiServices and reads ShareVale; each reply goes to a handler that
// takes the decoded dictionary, so any reply the server sends is read the same way. Main thread
// only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// One sub-account, each field the reply entry of its name as it came (a text or a number); a
// missing, null or wrong-typed entry reads as absent.
struct QNSubViewModel {
    ReplyField nickname;    // shown in the list
    ReplyField username;    // handed to the game
    ReplyField sign;        // handed to the game
    ReplyField login_time;  // handed to the game
    ReplyField lasttime;    // true: the sub-account used last

    // An entry that is not a dictionary gives a record with every field absent.
    static QNSubViewModel fromDictionary(const port::Value& entry);
    // One record per element of a list (anything else: none).
    static std::vector<QNSubViewModel> listFrom(const port::Value& list);
    bool operator==(const QNSubViewModel&) const = default;
};

// A row of the picker, from the interface file "QNSubViewCell".
class QNSubViewCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSubViewCell";
    QNSubViewCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSubViewCell"; }

    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::Label> lastL;  // marks the sub-account used last

    void connections(ui::Connections& table) override;
};

class QNSubView : public ui::View,
                  public ui::InterfaceObject,
                  public ui::TableViewDataSource,
                  public ui::TableViewDelegate,
                  public std::enable_shared_from_this<QNSubView> {
public:
    static constexpr double kRowHeight = 55;
    static constexpr int kMaxNameUnits = 8;  // UTF-16 units of a new sub-account's name

    // A new picker from the SDK bundle's interface file (its classes registered); null when the
    // file is missing or refused.
    static std::shared_ptr<QNSubView> fromBundle();

    std::string className() const override { return "QNSubView"; }
    ~QNSubView() override;

    // Outlets.
    std::weak_ptr<ui::TableView> tableView;
    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::ImageView> iconView;

    // The rows; empty until the first load.
    std::vector<QNSubViewModel> dataSource;
    // Presents the picker's alerts.
    std::weak_ptr<ui::ViewController> myVC;
    // Run with the chosen sub-account once its login is recorded.
    std::function<void(const QNSubViewModel& model)> loginBlock;

    // The calls' services; null: the process's (ApiServices::shared()).
    void setApi(ApiServices* api) { api_ = api; }

    // Shows the account's name and asks for the list.
    void loadData();
    // The add button: an alert asking for the new name.
    void addSub();
    // Creates the sub-account (a name of 1 to 8 UTF-16 units).
    void addSubNameWithName(const std::string& name);
    // A row was chosen: records its login, then loginBlock.
    void checkLoginDataWithModel(const QNSubViewModel& model);
    // An alert whose only button logs out.
    void showAlterWithTitle(const std::string& message);
    // Empties the list and takes the picker off its superview.
    void doLogout();

    // The replies, decoded.
    void didLoadList(const port::Value& reply);
    void didAddSub(const port::Value& reply);
    void didRecordLogin(const QNSubViewModel& model, const port::Value& reply);
    void didFailRecordLogin();

    // Table.
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;

    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

private:
    ApiServices& api() const;
    void present(std::shared_ptr<ui::ViewController> alert);
    void hideHUD();

    ApiServices* api_ = nullptr;
};

}  // namespace velto::channel_sdk
