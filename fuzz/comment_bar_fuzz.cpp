// Arbitrary bytes as a sequence of what a user does to the comment input bar: typing (bytes
// from the input and emoji samples), the keys' delete, the emoji keyboard's emoji and its
// delete (a whole emoji, else a code point), selections, paste of outside text, cut and copy,
// composition, return. After every step the field's text must be valid UTF-16, the bar's plain
// text the field's text, and the selection inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "channel_sdk/ui/qn_input_view.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
namespace sdk = velto::channel_sdk;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr const char* kSamples[] = {
    "a", "\n", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
    "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",                  // a flag
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                  // skin tone
    "\xE2\x9D\xA4\xEF\xB8\x8F",                          // base and U+FE0F
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",      // joined
    "1\xEF\xB8\x8F\xE2\x83\xA3",                         // keycap
    "\xF0\x9D\x84\x9E",                                  // outside the emoji blocks
};

struct Fixture {
    Fixture() {
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
        bar = std::make_shared<sdk::QNInputView>();
        window->addSubview(bar);
        bar->setFrame(ui::Rect(0, 623, 375, 44));
    }
    ui::ScopedApplication app;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<sdk::QNInputView> bar;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

void checkWhole(sdk::QNInputView& bar) {
    const std::u16string& t = bar.textView()->text16();
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            check(i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF);
            ++i;
        } else {
            check(!(c >= 0xDC00 && c <= 0xDFFF));
        }
    }
    check(ui::toUtf16(bar.plainText()) == t);
    check(bar.textView()->selectedRange().end() <= t.size());
    const double h = bar.frame().size.height;
    const bool fits = bar.keepsPreModeTextViewWillEdited() ? h == 44 : h >= bar.heightWithLine(1) + 25 && h <= bar.heightWithLine(4) + 25;
    if (!fits) {
        std::fprintf(stderr, "height %g, four lines %g\n", bar.frame().size.height, bar.heightWithLine(4) + 25);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    sdk::QNInputView& bar = *f.bar;
    auto& field = *bar.textView();
    bar.clearText();
    bar.toggleKeyboardDidClick();  // editing, emoji keyboard
    auto& keyboard = ui::Keyboard::shared();
    const auto& emojis = sdk::QNStickerDataManager::sharedInstance().allEmojis();
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    int steps = 0;
    while (i < size && steps++ < 200) {
        const uint8_t op = next();
        const size_t n = field.text16().size() + 2;
        switch (op % 11) {
        case 0: {
            const size_t len = std::min<size_t>(next() % 12, size - i);
            keyboard.typeText(std::string_view(reinterpret_cast<const char*>(data + i), len));
            i += len;
            break;
        }
        case 1:
            keyboard.typeText(kSamples[next() % std::size(kSamples)]);
            break;
        case 2:
            keyboard.pressDelete();
            break;
        case 3:
            bar.stickerKeyboardDidClickEmoji(*bar.stickerKeyboard(), emojis[next() % emojis.size()]);
            break;
        case 4:
            bar.stickerKeyboardDidClickDeleteButton(*bar.stickerKeyboard());
            break;
        case 5: {
            const size_t at = next() % n, len = next() % n;
            field.setSelectedRange({at, len});
            break;
        }
        case 6: {
            const size_t len = std::min<size_t>(next() % 16, size - i);
            ui::Pasteboard::general().setString(std::string(reinterpret_cast<const char*>(data + i), len));
            i += len;
            field.paste();
            break;
        }
        case 7:
            (next() & 1) ? field.cut() : field.copy();
            break;
        case 8:
            if (next() & 1)
                keyboard.setMarkedText(kSamples[next() % std::size(kSamples)], {next() % 4u, 0});
            else
                keyboard.commitMarkedText();
            break;
        case 9:
            keyboard.pressReturn();
            break;
        case 10:
            bar.toggleKeyboardDidClick();
            break;
        }
        checkWhole(bar);
    }
    keyboard.commitMarkedText();
    checkWhole(bar);
    return 0;
}
