#pragma once
// The user centre's three phone panels, each a view from its own interface file: binding a phone
// (`QNSuBangView`), unbinding the bound one (`QNSuJieView`) and setting a new password with the
// bound phone (`QNSuForgetView`). Each asks for an SMS code (its send-code button then counts 30
// s down), checks its input, sends its confirm call coded and shows every message as a toast
// inside itself. The panels are made once by their owner and reused: closing clears the fields
// and takes the panel (and, where it lies on one, the dimming cover) off the screen.
//
// The new password only ever leaves over an https server address; the password and the SMS code
// appear in no log line. Main thread only; replies that come after a panel went reach nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"
#include "port/ui/core/view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"

namespace velto::channel_sdk {

namespace ui = port::ui;
class ApiServices;

// Registers the three panels' interface classes with the SDK's interface files (once).
void addPhonePanelInterfaceClasses();

// What the three panels share: the services their calls use, the toast inside the panel, the
// code request with its countdown, the return key moving the focus along the fields and a
// touch on the panel ending its editing.
class QNSuPhonePanel : public ui::View, public ui::InterfaceObject, public ui::TextFieldDelegate {
public:
    static constexpr int kCountDownSeconds = 30;

    QNSuPhonePanel();
    ~QNSuPhonePanel() override;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }
    ApiServices& api() const;

    // The field gives up the focus; the field after it (nextField) takes it.
    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void awakeFromNib() override;

    // The confirm call's answer: the decoded reply, or null when the transport failed (no
    // answer, or one that did not decode). The panel's calls end here; so can a test's.
    virtual void commitAnswered(const port::Value* reply) = 0;

protected:
    void toast(std::optional<std::string_view> text);
    // A failing check toasts message and gives true.
    bool fails(bool failed, const char* message);
    // Asks for an SMS code; button counts down on success and is given back on failure.
    void sendCode(ui::Button& button, const std::string& number, const std::string& name, const char* type);
    // Posts the confirm call (coded) at path; the answer goes to commitAnswered while the panel
    // lives.
    void postCommit(std::string_view path, const port::Value& parameters);
    // Takes the panel off the screen; with the cover under it too when withCover.
    void removeFromScreen(bool withCover);

    // The fields in return-key order; the field that follows field, or null.
    virtual ui::TextField* nextField(const ui::TextField& field) const = 0;
    virtual void adoptFields() = 0;
    static std::string textOf(const std::weak_ptr<ui::TextField>& field);
    static size_t lengthOf(const std::weak_ptr<ui::TextField>& field);
    static void clear(const std::weak_ptr<ui::TextField>& field);
    void adopt(const std::weak_ptr<ui::TextField>& field);
    std::weak_ptr<char> aliveToken() const { return alive_; }

private:
    ApiServices* api_ = nullptr;
    // Tells late answers that the panel is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Binds a phone to the account.
class QNSuBangView final : public QNSuPhonePanel {
public:
    static constexpr const char* kClassName = "QNSuBangView";
    std::string className() const override { return kClassName; }

    // Run after a successful bind with the masked phone ("138****5678").
    std::function<void(const std::string& maskedPhone)> backBlock;

    ui::TextField* numF() const { return numF_.lock().get(); }
    ui::TextField* codeF() const { return codeF_.lock().get(); }

    // The 11-character phone as the home shows it: its first 3 characters, "****", then the
    // characters from the 8th on.
    static std::string maskedPhone(const std::string& phone);

    bool isOK();
    void doSendCode(ui::Button& sender);
    void doCommit();
    void doClose();
    void commitAnswered(const port::Value* reply) override;

    void connections(ui::Connections& table) override;

private:
    ui::TextField* nextField(const ui::TextField& field) const override;
    void adoptFields() override;

    std::weak_ptr<ui::TextField> numF_, codeF_;
    // The number of the bind in flight (the one the mask is made from).
    std::string sentNumber_;
};

// Unbinds the bound phone; the code goes to the bound phone.
class QNSuJieView final : public QNSuPhonePanel {
public:
    static constexpr const char* kClassName = "QNSuJieView";
    std::string className() const override { return kClassName; }

    // Run after a successful unbind.
    std::function<void()> backBlock;

    ui::TextField* codeF() const { return codeF_.lock().get(); }

    void doGetCode(ui::Button& sender);
    void doCommit();
    void doClose();
    void commitAnswered(const port::Value* reply) override;

    void connections(ui::Connections& table) override;

private:
    ui::TextField* nextField(const ui::TextField&) const override { return nullptr; }
    void adoptFields() override;

    std::weak_ptr<ui::TextField> codeF_;
};

// Sets a new password with the bound phone and an SMS code (from the home's password row and
// from the password login page).
class QNSuForgetView final : public QNSuPhonePanel {
public:
    static constexpr const char* kClassName = "QNSuForgetView";
    std::string className() const override { return kClassName; }

    // The panel lies on a cover view that must go with it.
    bool isShowCover = false;
    // The pause between a successful reset's toast and the panel closing.
    static constexpr double kCloseDelay = 0.5;

    ui::TextField* numF() const { return numF_.lock().get(); }
    ui::TextField* pwdF() const { return pwdF_.lock().get(); }
    ui::TextField* codeF() const { return codeF_.lock().get(); }

    bool isOK();
    void doSendCode(ui::Button& sender);
    void doCommit();
    void doClose();
    void showPwdOrHide(ui::Button& sender);
    void commitAnswered(const port::Value* reply) override;

    void connections(ui::Connections& table) override;

private:
    ui::TextField* nextField(const ui::TextField& field) const override;
    void adoptFields() override;

    std::weak_ptr<ui::TextField> numF_, pwdF_, codeF_;
};

}  // namespace velto::channel_sdk
