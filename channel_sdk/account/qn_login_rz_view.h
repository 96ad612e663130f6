#pragma once
// The real-name form: the player's legal name and identity-card number, sent to the server's
// identity check. The login window lays it on its card when the login reply asks for a check
// (mandatory: no close button; optional: the form can be closed and the login goes on); the user
// centre shows it alone in a cover view that goes away with it. It calls the account API's
// `postRealNameToServerWithRealName` and writes the answer into ShareVale and the login reply it
// completes; its owner hears of it through `rzBlock`. Built from the interface file
// "QNLoginRzView" of the SDK bundle. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/models.h"
#include "channel_sdk/api/reply_reader.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

class QNLoginRzView : public ui::View,
                      public ui::InterfaceObject,
                      public ui::TextFieldDelegate,
                      public std::enable_shared_from_this<QNLoginRzView> {
public:
    // The commit button's leading distance with the close button hidden and shown.
    static constexpr double kCommitLeftAlone = 15;
    static constexpr double kCommitLeftBeside = 157.5;

    // A new form from the SDK bundle's interface file (its classes registered); null when the
    // file is missing or refused.
    static std::shared_ptr<QNLoginRzView> fromBundle();

    std::string className() const override { return "QNLoginRzView"; }
    ~QNLoginRzView() override;

    // Outlets.
    std::weak_ptr<ui::TextField> nameF;
    std::weak_ptr<ui::TextField> codeF;
    std::weak_ptr<ui::Button> closeBtn;
    std::weak_ptr<ui::Button> rzBtn;  // the commit button
    std::weak_ptr<ui::LayoutConstraint> rzBtnLeft;

    // The form stands alone in a cover view (its superview) that goes when the form goes.
    bool isShowCover = false;
    // Run when the form is done: after a verification, or after closing outside a cover.
    std::function<void()> rzBlock;
    // The details link.
    std::function<void()> goToDetail;
    // A reward page's hook; the form's reward action opens the box page itself instead.
    std::function<void(const std::string& url)> goToReceive;

    // The calls' services; null: the process's (ApiServices::shared()).
    void setApi(ApiServices* api) { api_ = api; }

    // Stores the login reply being completed (none outside the login flow) and arranges the
    // close button: hidden, commit at 15, when the check is mandatory; shown, commit at 157.5,
    // otherwise.
    void setLoginData(std::optional<LoginResult> data);
    const std::optional<LoginResult>& loginData() const { return loginData_; }

    // Actions.
    void doCommit();
    void doClose();
    void showDetail();
    void doReceive();

    // Both fields filled, else a toast on the form naming the first empty one.
    bool isOK();
    // Whether a verification is on its way (commit and close are disabled meanwhile, so that
    // rzBlock runs once).
    bool isChecking() const { return checking_; }

    // The verification's answers, as the account call hands them over.
    void didVerify(const rzResult& result);
    void didFailVerify(const ReplyField& message);

    void connections(ui::Connections& table) override;
    void awakeFromNib() override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    ApiServices& api() const;
    void setChecking(bool on);
    void emptyFields();

    ApiServices* api_ = nullptr;
    std::optional<LoginResult> loginData_;
    bool checking_ = false;
};

}  // namespace velto::channel_sdk
