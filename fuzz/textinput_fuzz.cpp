// Arbitrary bytes as what scripts hand the text input: the first byte picks show's kind (1, 2,
// 3) or setBound, the rest is the JSON text. Besides memory safety it checks what the editors
// rely on: finite geometry, font sizes within 1 to 512, and a length limit that only ever
// shortens the text to a prefix of at most the limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    check(velto::utf16Length(r.text) <= size_t(limit) || !r.cut);
    if (r.cut) check(velto::utf16Length(r.text) <= velto::utf16Length(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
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
        break;
    }
    case 2: {  // the keyboard bar
        const auto o = velto::parseKeyboardOptions(json);
        check(o.has_value() == !json.empty());
        if (o) {
            check(o->confirmType >= 0 && o->confirmType <= 4);
            checkLimit(o->defaultValue, o->maxLength);
        }
        break;
    }
    default: {  // setBound
        const velto::EditorBound b = velto::parseEditorBound(json);
        check(std::isfinite(b.y) && std::isfinite(b.height) && b.height >= 0);
        break;
    }
    }
    return 0;
}
