/*
 * Connects the script object "TextInput" to native text entry and routes each request to the page
 * editor or to the keyboard bar. The script functions find the native object behind the script's
 * this and call its virtual methods. enterEditing records the kind in editKind_, and later hide,
 * setBound and setText calls are routed by that value. create must succeed first, because until
 * then neither editor exists and requests have no visible effect. Answers travel the other way,
 * through notify and wxnotify, as method calls on the same script object.
 */
#include "runtime/platform/text_input.h"

#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/keyboard_bar.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/player.h"
#include "runtime/platform/root_view.h"

namespace velto {

namespace {

// Declared ahead because of a cycle: the callbacks need the class, the class needs the function
// table, and the table needs the callbacks.
BoundClass& textInputClass();

// May give null, so every callback tests the result and otherwise just returns undefined to the
// script.
TextInput* textInputOf(JSContextRef ctx, JSObjectRef thisObject) {
    return textInputClass().thisNative<TextInput>(ctx, thisObject);
}

JSValueRef showFn(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                  JSValueRef*) {
    if (TextInput* input = textInputOf(ctx, thisObject)) {
        const ScriptArgs args(ctx, argc, argv);
        const int32_t kind = args.int32(0), id = args.int32(1);
        // Held in a local string because enterEditing takes only a view, which must stay valid for
        // the whole call.
        const std::string json = args.string(2);
        input->enterEditing(kind, id, json);
    }
    return JsUtil::makeUndefined(ctx);
}

JSValueRef hideFn(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (TextInput* input = textInputOf(ctx, thisObject)) input->exitEditing();
    return JsUtil::makeUndefined(ctx);
}

JSValueRef setBoundFn(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                      JSValueRef*) {
    if (TextInput* input = textInputOf(ctx, thisObject)) input->updateBound(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

JSValueRef setTextFn(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                     JSValueRef*) {
    if (TextInput* input = textInputOf(ctx, thisObject)) {
        const ScriptArgs args(ctx, argc, argv);
        const std::string text = args.string(0);
        // Keeps the low 24 bits, so 0xFF112233 arrives as 0x112233.
        input->setText(text, args.uint32(1) & 0xFFFFFFu);
    }
    return JsUtil::makeUndefined(ctx);
}

// The row of nulls ends the table; JavaScriptCore reads entries until it meets a null name, so new
// functions go above it.
const JSStaticFunction kTextInputFunctions[] = {
    {"show", showFn, kJSPropertyAttributeDontDelete},
    {"hide", hideFn, kJSPropertyAttributeDontDelete},
    {"setBound", setBoundFn, kJSPropertyAttributeDontDelete},
    {"setText", setTextFn, kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, 0},
};
const JSStaticValue kNoValues[] = {{nullptr, nullptr, nullptr, 0}};

BoundClass gTextInputClass{{"TextInput", nullptr, kNoValues, kTextInputFunctions, nullptr}};
BoundClass& textInputClass() { return gTextInputClass; }

// The shared path of all four notify overloads: the type is always the first argument and the
// payload the second, and no result is passed on.
void call(TextInput* input, const char* method, int32_t type, ScriptValue value) {
    ScriptValue args[2] = {ScriptValue::number(type), std::move(value)};
    BoundObject::callMethod(input, ScriptValueType::Undefined, method, 2, args).release();
}

}  // namespace

void TextInput::createJsObject(JSContextRef ctx) { BoundObject::wrapNew(ctx, gTextInputClass.get(), this); }

void TextInput::notify(int32_t type, std::string_view text) { call(this, "notify", type, ScriptValue::fromString(text)); }
void TextInput::notify(int32_t type, int32_t value) { call(this, "notify", type, ScriptValue::number(value)); }
void TextInput::wxnotify(int32_t type, std::string_view text) {
    call(this, "wxnotify", type, ScriptValue::fromString(text));
}
void TextInput::wxnotify(int32_t type, int32_t value) { call(this, "wxnotify", type, ScriptValue::number(value)); }

void registerTextInputClass(JSContextRef ctx, JSObjectRef target) {
    gTextInputClass.declare(ctx, target);
}

// ---- InputBoxImp ----

InputBoxImp::InputBoxImp(NativeContext* context) : TextInput(context) {}

InputBoxImp::~InputBoxImp() {
    // The box leaves editing as it goes, telling no script: the context is going too.
    inputBox_.reset();
    if (keyboardBar_) {
        // The bar is shared and may outlive this object, so its link back is cut before it leaves
        // the view.
        keyboardBar_->setTextInput(nullptr);
        keyboardBar_->removeFromSuperview();
    }
    keyboardBar_.reset();
}

bool InputBoxImp::create() {
    if (inputBox_) {
        nativeLog(LogWarning, "repeated creation of InputBoxImp");
        return false;
    }
    // The cast is unchecked, so the context must be the platform's own. Without a context or
    // player nothing has been made yet, and create can be called again later.
    auto* platform = static_cast<iOSNativeContext*>(context_);
    std::shared_ptr<VeltoNativePlayer_ios> player = platform ? platform->player : nullptr;
    if (!player) return false;
    inputBox_ = std::make_unique<VeltoInputBoxIOS>(player->rtRootView(), this, player);
    keyboardBar_ = std::make_shared<VeltoWXKeyboard>(port::ui::Rect());
    keyboardBar_->setBackgroundColor(port::ui::Color{1, 1, 1, 1});
    keyboardBar_->setMaxLine(5);
    keyboardBar_->setFont(port::ui::Font::systemFont(18));
    keyboardBar_->setTopOrBottomEdge(10);
    keyboardBar_->beginUpdateUI(this);
    return true;
}

void InputBoxImp::enterEditing(int32_t kind, int32_t inputId, std::string_view json) {
    // Tests the old kind, so it has to run before the next line overwrites it. Going from kind 1
    // to kind 3, for example, closes the page editor before the bar opens.
    if ((editKind_ == 1 || editKind_ == 2) && inputBox_) inputBox_->exitEditing();
    editKind_ = kind;
    if (kind != kKeyboardBarKind) {
        // The last argument is true for kind 2, the editor with several lines. Every kind other
        // than the bar's ends up here.
        if (inputBox_) inputBox_->enterEditing(json, inputId, kind == 2);
        return;
    }
    if (!keyboardBar_) return;
    if (std::optional<KeyboardOptions> options = parseKeyboardOptions(json)) {
        // An opening over an open bar first ends the old one (the field reports completion).
        keyboardBar_->endEditing();
        // In the window first: only a view in a window can take the keyboard.
        if (port::ui::View* root = inputBox_ ? inputBox_->rootView() : nullptr) {
            root->insertSubview(keyboardBar_, VeltoInputBoxIOS::kEditorIndex);
        }
        keyboardBar_->show(*options);
    } else {
        // Reached only for an empty json text, since parseKeyboardOptions gives options in every
        // other case. Malformed text therefore still shows the bar, with default options.
        keyboardBar_->removeFromSuperview();
    }
}

// editKind_ keeps its value, so a second hide takes the same branch again; only the time before
// the first request is told apart by 0.
void InputBoxImp::exitEditing() {
    if (editKind_ == 0) return;
    if (editKind_ == kKeyboardBarKind) {
        if (keyboardBar_) keyboardBar_->removeFromSuperview();
        return;
    }
    if (inputBox_) inputBox_->exitEditing();
}

void InputBoxImp::updateBound(std::string_view json) {
    // Bounds apply only to page editors; while the bar is the latest kind they are dropped.
    if (editKind_ == kKeyboardBarKind || !inputBox_) return;
    inputBox_->updateBound(json);
}

void InputBoxImp::setText(std::string_view text, uint32_t color) {
    if (editKind_ == kKeyboardBarKind) {
        // The bar takes the text alone; the colour is used only by the page editor.
        if (keyboardBar_) keyboardBar_->setText(text);
        return;
    }
    if (inputBox_) inputBox_->setText(text, color);
}

}  // namespace velto
