#pragma once
// Sub-account management (`QNSuSubNameVC`, the scene "QNSuSubNameVC" of the storyboard
// "QNSuTabBarVC"): the account's sub-accounts ("小号") in this game with their role, level and
// server, each row folding its details in and out (`QNSuSuNameCell`, from its interface file);
// adding a sub-account and renaming one through dialogs whose names must be 1 to 8 UTF-16 units;
// and a logout button that hands over to the user centre's logout. The list, the add and the
// rename go as coded requests. Main thread only; a reply reaches the screen only while it lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// Registers the sub-account screen's interface classes (once).
void addSubNameInterfaceClasses();

// One sub-account, each field the reply entry's key of the same name; missing, null or
// wrong-typed keys read as absent ("").
struct QNSuSubNameModel {
    ReplyField username;
    ReplyField nickname;
    ReplyField rolename;
    ReplyField rolelevel;
    ReplyField zonename;
    ReplyField lasttime;
    bool isShow = false;  // the row is unfolded (client only)

    static QNSuSubNameModel fromDictionary(const port::Value& entry);
};

class QNSuSuNameCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    static constexpr const char* kReuseIdentifier = "QNSuSuNameCell";
    static constexpr double kFoldedBottom = 10;
    static constexpr double kUnfoldedBottom = 40;

    QNSuSuNameCell() : ui::TableViewCell(kReuseIdentifier) {}
    std::string className() const override { return "QNSuSuNameCell"; }
    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

    std::weak_ptr<ui::Label> nameL, lastL, roleL, levelL, serverL;
    std::weak_ptr<ui::View> titlesView, bgView;
    std::weak_ptr<ui::Button> btn;
    std::weak_ptr<ui::LayoutConstraint> btnBottom;

    const std::shared_ptr<QNSuSubNameModel>& model() const { return model_; }
    void setModel(std::shared_ptr<QNSuSubNameModel> model);
    const ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(const ui::IndexPath& path) { indexPath_ = path; }
    void setDoRefreshBlock(std::function<void(const ui::IndexPath&)> block) { doRefreshBlock_ = std::move(block); }

    void setBtnIsShow(bool show);
    // The fold button's action: flips the row's fold and asks the table to measure it again.
    void doBtnClick(ui::Button& sender);

private:
    std::shared_ptr<QNSuSubNameModel> model_;
    ui::IndexPath indexPath_{0, 0};
    std::function<void(const ui::IndexPath&)> doRefreshBlock_;
};

class QNSuSubNameVC : public ui::ViewController,
                      public ui::InterfaceObject,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
public:
    static constexpr double kFoldedHeight = 66;
    static constexpr double kUnfoldedHeight = 96;
    static constexpr int kMaxNameUnits = 8;

    // A new screen from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNSuSubNameVC> fromStoryboard();

    QNSuSubNameVC();
    ~QNSuSubNameVC() override;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::TableView> tableView;
    std::string iconUrl;
    std::function<void()> logoutBlock;
    std::vector<std::shared_ptr<QNSuSubNameModel>> dataSource;

    void connections(ui::Connections& table) override;
    void viewDidLoad() override;

    void loadData();
    void addSubName();
    void addSubNameWithName(const std::string& name);
    void showEditSubnameAlterWithModel(const std::shared_ptr<QNSuSubNameModel>& model);
    void doEditSubNameWithModel(const std::shared_ptr<QNSuSubNameModel>& model, const std::string& nickname);
    void doLogout();

    // The replies, decoded.
    void didLoadList(const port::Value& reply);
    void didAddSubName(const port::Value& reply);
    void didEditSubName(const port::Value& reply);

    int numberOfRows(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    double heightForRow(ui::TableView&, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& path) override;

private:
    ApiServices& api() const;
    // A dialog with one name field; "确认" hands a name of 1 to 8 units to use, else toasts.
    void presentNameDialog(const char* title, std::function<void(QNSuSubNameVC&, const std::string&)> use);
    void serverError();

    ApiServices* api_ = nullptr;
    std::shared_ptr<QNSuSubNameVC*> self_ = std::make_shared<QNSuSubNameVC*>(this);
};

}  // namespace velto::channel_sdk
