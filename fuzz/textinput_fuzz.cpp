// Arbitrary bytes as what scripts hand the text input: the first byte picks show's kind (1, 2,
// 3) or setBound, the rest is the JSON text. The readers are checked for what the editors rely
// on (finite geometry, font sizes within 1 to 512, a length limit that only ever shortens the
// text), then the same text goes through the input box and the keyboard bar on real views in a
// window: the editor opens, takes keys past its limit, gets new bounds and text, and closes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/keyboard_bar.h"
#include "runtime/platform/text_input.h"
#include "runtime/platform/text_input_options.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkLimit(const std::string& text, int32_t limit) {
    const velto::LimitedText r = velto::applyMaxLength(text, limit);
    if (limit < 0) {
        check(!r.cut && r.text == text);
        return;
    }
    if (r.cut) check(velto::utf16Length(r.text) <= size_t(limit));
}

// A text input without a script object: its reports go nowhere; it routes the editors' calls
// back to the box and the bar as InputBoxImp does.
class FuzzTextInput final : public velto::TextInput {
public:
    FuzzTextInput() : TextInput(nullptr) {}
    bool create() override { return true; }
    void enterEditing(int32_t, int32_t, std::string_view) override {}
    void exitEditing() override {
        if (box) box->exitEditing();
        if (bar) bar->removeFromSuperview();
    }
    void updateBound(std::string_view) override {}
    void setText(std::string_view, uint32_t) override {}
    velto::VeltoInputBoxIOS* box = nullptr;
    velto::VeltoWXKeyboard* bar = nullptr;
};

struct Views {
    Views() {
        window = std::make_shared<velto::port::ui::Window>(velto::port::ui::Rect(0, 0, 320, 480));
        root = std::make_shared<velto::port::ui::View>(velto::port::ui::Rect(0, 0, 320, 480));
        window->addSubview(root);
        window->makeKeyAndVisible();
        input = new FuzzTextInput();
        box = std::make_unique<velto::VeltoInputBoxIOS>(root, input, std::weak_ptr<velto::VeltoNativePlayer_ios>());
        bar = std::make_shared<velto::VeltoWXKeyboard>(velto::port::ui::Rect());
        bar->beginUpdateUI(input);
        input->box = box.get();
        input->bar = bar.get();
    }
    velto::port::ui::ScopedApplication app;
    std::shared_ptr<velto::port::ui::Window> window;
    std::shared_ptr<velto::port::ui::View> root;
    FuzzTextInput* input;
    std::unique_ptr<velto::VeltoInputBoxIOS> box;
    std::shared_ptr<velto::VeltoWXKeyboard> bar;
};

Views& views() {
    static Views* v = new Views();
    return *v;
}

void typeSome() {
    auto& keyboard = velto::port::ui::Keyboard::shared();
    keyboard.typeText("ab\xF0\x9F\x98\x80" "cd");
    keyboard.setMarkedText("xyz", {1, 0});
    keyboard.commitMarkedText();
    keyboard.pressDelete();
    keyboard.pressReturn();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts that are not JSON objects are logged: not to the console, thousands a second.
    static bool quiet = [] {
        velto::setConsoleSink([](int, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
    Views& v = views();
    switch (data[0] % 4) {
    case 0:
    case 1: {  // a page editor
        const velto::EditorDescription d = velto::parseEditorDescription(json);
        check(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.w) && std::isfinite(d.h));
        check(d.w >= 0 && d.h >= 0);
        check(d.fontSize >= 1 && d.fontSize <= 512);
        check(d.fontColor <= 0xFFFFFF);
        checkLimit(d.text, d.maxLength);
        checkLimit(d.text, int32_t(d.text.size() / 2));
        v.box->enterEditing(json, 1, data[0] % 4 == 1);
        typeSome();
        v.box->updateBound(json);
        v.box->setText(d.text, d.fontColor);
        v.box->exitEditing();
        break;
    }
    case 2: {  // the keyboard bar
        const auto o = velto::parseKeyboardOptions(json);
        check(o.has_value() == !json.empty());
        if (!o) break;
        check(o->confirmType >= 0 && o->confirmType <= 4);
        checkLimit(o->defaultValue, o->maxLength);
        v.bar->endEditing();
        v.root->addSubview(v.bar);
        v.bar->show(*o);
        typeSome();
        v.bar->setText(o->defaultValue);
        v.bar->endEditing();
        v.bar->removeFromSuperview();
        break;
    }
    default: {  // setBound
        const velto::EditorBound b = velto::parseEditorBound(json);
        check(std::isfinite(b.y) && std::isfinite(b.height) && b.height >= 0);
        v.box->enterEditing("{}", 2, true);
        v.box->updateBound(json);
        v.box->exitEditing();
        break;
    }
    }
    velto::port::ui::Keyboard::shared().reset();
    return 0;
}
