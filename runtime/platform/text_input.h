#pragma once
// velto_native.textInput: the script object of the class "TextInput" through which a page's
// input and text-area elements (kinds 1 and 2) and the mini-game adapter's keyboard bar (kind 3)
// ask for native text entry over the game view, and through which the native side answers with
// "notify" (page editors) and "wxnotify" (the bar). InputBoxImp, made by the product table,
// hosts the page editors in the input box and owns the keyboard bar. Called by the script
// binding, the game view (taps end page editing) and the runtime context (create); calls the
// editors, the keyboard bar and the player's root view. Main thread only.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/service_slots.h"

namespace velto {

class NativeContext;
class VeltoInputBoxIOS;
class VeltoWXKeyboard;

class TextInput : public TextInputService {
public:
    explicit TextInput(NativeContext* context) : context_(context) {}

    void createJsObject(JSContextRef ctx) override;
    int editingKind() const override { return editKind_; }

    // Kinds 1 (one line), 2 (several lines), 3 (the keyboard bar); json describes the editor
    // or the bar's options.
    virtual void enterEditing(int32_t kind, int32_t inputId, std::string_view json) = 0;
    virtual void updateBound(std::string_view json) = 0;
    virtual void setText(std::string_view text, uint32_t color) = 0;

    // Calls into the script object ("notify"/"wxnotify"); nothing without one.
    void notify(int32_t type, std::string_view text);
    void notify(int32_t type, int32_t value);
    void wxnotify(int32_t type, std::string_view text);
    void wxnotify(int32_t type, int32_t value);

    NativeContext* context() const { return context_; }

protected:
    // The latest request's kind: 0 none yet, then 1-3 (never back to 0).
    int32_t editKind_ = 0;
    NativeContext* context_;
};

class InputBoxImp final : public TextInput {
public:
    explicit InputBoxImp(NativeContext* context);
    // Leaves editing and takes the bar off the screen.
    ~InputBoxImp() override;

    // Makes the input box over the player's root view and the keyboard bar; a second call is
    // refused with a warning.
    bool create() override;
    void enterEditing(int32_t kind, int32_t inputId, std::string_view json) override;
    void exitEditing() override;
    void updateBound(std::string_view json) override;
    void setText(std::string_view text, uint32_t color) override;

    VeltoInputBoxIOS* inputBox() const { return inputBox_.get(); }
    VeltoWXKeyboard* keyboardBar() const { return keyboardBar_.get(); }

private:
    std::unique_ptr<VeltoInputBoxIOS> inputBox_;
    std::shared_ptr<VeltoWXKeyboard> keyboardBar_;
};

// The registrar of ScriptService::TextInputClass: the class "TextInput" on target.
void registerTextInputClass(JSContextRef ctx, JSObjectRef target);

}  // namespace velto
