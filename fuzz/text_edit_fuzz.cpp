// Arbitrary bytes as a sequence of edits on a text view that is first responder: typing (text
// from the input, emoji, flags, joined and modified sequences), delete backward, selections,
// replacing the selection, paste, cut and copy, composition, the comment bar's restyle (the
// whole text rebuilt in one style) and its emoji insertion (a run carrying its own object). After
// every edit the text must be valid UTF-16, the attributed text must hold the same text, and its
// runs must cover it whole: in order, without gaps or overlaps, none empty, no two neighbours
// alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "port/ui/base/attributed_string.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/window.h"
#include "port/ui/views/text_view.h"

namespace ui = velto::port::ui;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Backing : ui::AttributeObject {
    explicit Backing(std::string s) : text(std::move(s)) {}
    std::string text;
};

constexpr const char* kSamples[] = {
    "a", "\n", "\xE4\xB8\xAD",                              // ASCII, line break, a CJK character
    "\xF0\x9F\x98\x80",                                     // an emoji (two units)
    "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",                     // a flag: two regional indicators
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                     // thumbs up with a skin tone
    "\xE2\x9D\xA4\xEF\xB8\x8F",                             // heart with the emoji selector
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // a joined family
    "e\xCC\x81",                                            // e with a combining accent
};

struct Fixture {
    Fixture() {
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        text = std::make_shared<ui::TextView>(ui::Rect(10, 10, 200, 60));
        window->addSubview(text);
    }
    ui::ScopedApplication app;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TextView> text;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

void dumpUnits(const char* what, std::u16string_view t) {
    std::fprintf(stderr, "%s:", what);
    for (char16_t c : t) std::fprintf(stderr, " %04X", unsigned(c));
    std::fprintf(stderr, "\n");
}

void checkWhole(const ui::TextView& view) {
    const std::u16string& t = view.text16();
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            check(i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF);
            ++i;
        } else {
            check(!(c >= 0xDC00 && c <= 0xDFFF));
        }
    }
    const ui::AttributedString& a = view.attributedText();
    if (a.string16() != t) {
        dumpUnits("text", t);
        dumpUnits("attributed", a.string16());
        std::abort();
    }
    size_t at = 0;
    const auto& runs = a.attributeRuns();
    for (size_t i = 0; i < runs.size(); ++i) {
        check(runs[i].range.location == at && runs[i].range.length > 0);
        if (i) check(!(runs[i].attributes == runs[i - 1].attributes));
        at = runs[i].range.end();
    }
    check(at == t.size());
    const ui::TextRange s = view.selectedRange();
    if (s.end() > t.size()) {
        dumpUnits("text", t);
        std::fprintf(stderr, "selection %zu+%zu\n", s.location, s.length);
        std::abort();
    }
    // Layout and carets hold for every state the edits leave.
    (void)view.usedRect();
    (void)view.caretRectForPosition(s.location);
}

// The comment bar's restyle: the plain text again in one font, colour and paragraph style.
void restyle(ui::TextView& view) {
    static const ui::FontRef font = ui::Font::systemFont(16);
    static const auto style = [] {
        auto p = std::make_shared<ui::ParagraphStyle>();
        p->lineSpacing = 5;
        return ui::ParagraphStyleRef(p);
    }();
    const size_t start = view.selectedRange().location, before = view.text16().size();
    ui::AttributedString s(view.text16());
    s.addAttributes({{ui::kFontAttributeName, font},
                     {ui::kForegroundColorAttributeName, ui::Color{0.23, 0.23, 0.23, 1}},
                     {ui::kParagraphStyleAttributeName, style}},
                    s.rangeOfAll());
    view.setAttributedText(s);
    const size_t after = view.text16().size();
    view.setSelectedRange({start + after >= before ? start + after - before : 0, 0});
}

// The emoji keyboard's insertion: a copy of the text with the selection replaced by the emoji
// carrying its own backing object.
void insertBacked(ui::TextView& view, const char* emoji) {
    const ui::TextRange sel = view.selectedRange();
    ui::AttributedString e{std::string_view(emoji)};
    e.addAttribute("EKTextBackedString", ui::AttributeObjectRef(std::make_shared<Backing>(emoji)), e.rangeOfAll());
    ui::AttributedString copy = view.attributedText();
    copy.replaceCharacters(sel, e);
    view.setAttributedText(copy);
    view.setSelectedRange({sel.location + e.length(), 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    ui::TextView& view = *f.text;
    view.setText("");
    if (!view.isFirstResponder()) view.becomeFirstResponder();
    auto& keyboard = ui::Keyboard::shared();
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    int steps = 0;
    while (i < size && steps++ < 200) {
        const uint8_t op = next();
        const size_t n = view.text16().size() + 2;
        switch (op % 10) {
        case 0: {  // raw bytes typed (bad UTF-8 becomes U+FFFD)
            const size_t len = std::min<size_t>(next() % 12, size - i);
            view.insertText(std::string_view(reinterpret_cast<const char*>(data + i), len));
            i += len;
            break;
        }
        case 1:
            keyboard.typeText(kSamples[next() % std::size(kSamples)]);
            break;
        case 2:
            keyboard.pressDelete();
            break;
        case 3: {
            const size_t at = next() % n, len = next() % n;
            view.setSelectedRange({at, len});
            break;
        }
        case 4: {  // replace: select, then type over it
            const size_t at = next() % n, len = next() % n;
            view.setSelectedRange({at, len});
            view.insertText(kSamples[next() % std::size(kSamples)]);
            break;
        }
        case 5: {  // paste what was copied or cut, or bytes from the input
            if (next() & 1) {
                const size_t len = std::min<size_t>(next() % 12, size - i);
                ui::Pasteboard::general().setString(std::string(reinterpret_cast<const char*>(data + i), len));
                i += len;
            }
            view.paste();
            break;
        }
        case 6:
            (next() & 1) ? view.cut() : view.copy();
            break;
        case 7:
            if (next() & 1) {
                keyboard.setMarkedText(kSamples[next() % std::size(kSamples)], {next() % 4u, 0});
            } else {
                keyboard.commitMarkedText();
            }
            break;
        case 8:
            if (!view.markedTextRange()) restyle(view);
            break;
        case 9:
            insertBacked(view, kSamples[3 + next() % (std::size(kSamples) - 3)]);
            break;
        }
        if (std::getenv("TEXT_EDIT_FUZZ_TRACE")) {
            std::fprintf(stderr, "op %u: ", op % 10);
            dumpUnits("text", view.text16());
        }
        checkWhole(view);
    }
    return 0;
}
