/*
 * Turns property-list descriptions of view trees and scenes into live views and view controllers.
 * A registry supplies factories, property setters and subview containers by class name; the parser
 * uses it to turn the property list into flat lists of specs linked by index, and ids are resolved
 * once the whole file has been read. A builder then creates the objects, checks outlets and
 * actions while queuing their effects, and runs the queue last. A problem found on the way is
 * thrown as a Failure, caught at the loading entry points, logged, and returned as an empty or
 * null result. A nib is parsed and built in one call, while a storyboard keeps its parsed document
 * and builds a fresh scene from it on each request.
 */
#include "port/ui/interface/interface_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <unistd.h>
#include <utility>

#include "port/device/plist.h"
#include "port/ui/views/activity_indicator.h"
#include "port/ui/views/countdown_button.h"
#include "port/ui/views/label.h"
#include "port/ui/views/page_control.h"
#include "port/ui/views/progress_view.h"
#include "port/ui/views/scroll_view.h"
#include "port/ui/views/table_view.h"
#include "port/ui/views/text_field.h"
#include "port/ui/views/text_view.h"

namespace velto::port::ui {

// --- property values ---------------------------------------------------------------------------

namespace {

// Coordinates and sizes beyond this are refused: no screen needs them, and they would only
// carry overflow into layout arithmetic.
constexpr double kMaxCoordinate = 1e6;

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit, which interfaceColor uses
// to refuse the whole colour.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Items come from outside: a quoted item keeps the log line one line of bounded length, cut
// between characters.
std::string quote(std::string_view s) {
    // The cut starts at 80 bytes and moves back while the first dropped byte is a UTF-8
    // continuation byte. A three-byte character at bytes 79 to 81 makes s[80] a continuation, so n
    // becomes 79 and the character is left out whole.
    size_t n = std::min<size_t>(s.size(), 80);
    while (n < s.size() && n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    std::string out = "\"";
    // Line breaks would split the log entry and an inner quotation mark would look like the end of
    // the item, so they become question marks.
    for (char c : s.substr(0, n)) out += (c == '\n' || c == '\r' || c == '"') ? '?' : c;
    if (n < s.size()) out += "...";
    return out + "\"";
}

// Both signs are allowed and the limit itself is accepted: -1000000 passes, 1000000.5 does not.
// Frames, insets, sizes and the numbers of constraints go through here.
std::optional<double> coordinate(const Value& v) {
    auto n = interfaceNumber(v);
    if (!n || std::fabs(*n) > kMaxCoordinate) return std::nullopt;
    return n;
}

std::optional<TextAlignment> alignmentNamed(const Value& v) {
    const std::string& s = v.asString();
    if (s == "left") return TextAlignment::Left;
    if (s == "center") return TextAlignment::Center;
    if (s == "right") return TextAlignment::Right;
    return std::nullopt;
}

}  // namespace

// NaN has to be stopped here. It compares false with both ends of a range, so the "below lo or
// above hi" tests of the callers would let it through.
std::optional<double> interfaceNumber(const Value& v) {
    if (!v.isNumber()) return std::nullopt;
    double d = v.asReal();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Reads "#RRGGBB" or "#RRGGBBAA" into components from 0 to 1. "#FF8000" gives 255/255 = 1, 128/255
// = about 0.502 and 0, and alpha keeps its preset 1 because the loop ends after three pairs.
std::optional<Color> interfaceColor(const Value& v) {
    if (!v.isString()) return std::nullopt;
    const std::string& s = v.asString();
    // An odd length of 7 or 9 means that the digits after '#' come in whole pairs, so s[i + 1]
    // below stays inside the string. It also bounds k to the four slots of parts.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
    double parts[4] = {0, 0, 0, 1};
    for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
        int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[k] = (hi * 16 + lo) / 255.0;
    }
    return Color{parts[0], parts[1], parts[2], parts[3]};
}

// The three keys are optional: an empty dictionary asks for size 17, not bold, with an empty
// family name. An unknown key or a value of the wrong kind refuses the whole font, so a misspelt
// key is reported and not silently dropped.
std::optional<FontRef> interfaceFont(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    std::string family;
    double size = 17;
    bool bold = false;
    for (const auto& [key, value] : v.asDictionary()) {
        if (key == "family" && value.isString() && value.asString().size() <= 256) {
            family = value.asString();
        } else if (key == "size") {
            auto n = interfaceNumber(value);
            // The size must be above 0 and at most 1000.
            if (!n || *n <= 0 || *n > 1000) return std::nullopt;
            size = *n;
        } else if (key == "weight" && value.isString() &&
                   (value.asString() == "regular" || value.asString() == "bold")) {
            bold = value.asString() == "bold";
        } else {
            return std::nullopt;
        }
    }
    return Font::withFamily(family, size, bold);
}

// Takes exactly four numbers in the order top, left, bottom, right, as the setters' error messages
// spell out. Negative insets are accepted.
std::optional<EdgeInsets> interfaceInsets(const Value& v) {
    if (!v.isArray() || v.asArray().size() != 4) return std::nullopt;
    double n[4];
    for (size_t i = 0; i < 4; ++i) {
        auto c = coordinate(v.asArray()[i]);
        if (!c) return std::nullopt;
        n[i] = *c;
    }
    return EdgeInsets{n[0], n[1], n[2], n[3]};
}

// Unlike insets, a size may not be negative; zero is accepted in either dimension.
std::optional<Size> interfaceSize(const Value& v) {
    if (!v.isArray() || v.asArray().size() != 2) return std::nullopt;
    auto w = coordinate(v.asArray()[0]), h = coordinate(v.asArray()[1]);
    if (!w || !h || *w < 0 || *h < 0) return std::nullopt;
    return Size{*w, *h};
}

std::optional<ControlState> controlStateNamed(std::string_view name) {
    if (name == "normal") return ControlState::Normal;
    if (name == "highlighted") return ControlState::Highlighted;
    if (name == "disabled") return ControlState::Disabled;
    if (name == "selected") return ControlState::Selected;
    return std::nullopt;
}

// Names must match exactly, including case. An event added to ControlEvent stays unusable in
// interface files until it has a row in this table.
std::optional<ControlEvent> controlEventNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, ControlEvent> kEvents[] = {
        {"touchDown", ControlEvent::TouchDown},
        {"touchDragInside", ControlEvent::TouchDragInside},
        {"touchDragOutside", ControlEvent::TouchDragOutside},
        {"touchUpInside", ControlEvent::TouchUpInside},
        {"touchUpOutside", ControlEvent::TouchUpOutside},
        {"touchCancel", ControlEvent::TouchCancel},
        {"valueChanged", ControlEvent::ValueChanged},
        {"editingDidBegin", ControlEvent::EditingDidBegin},
        {"editingChanged", ControlEvent::EditingChanged},
        {"editingDidEnd", ControlEvent::EditingDidEnd},
        {"editingDidEndOnExit", ControlEvent::EditingDidEndOnExit},
    };
    for (const auto& [n, e] : kEvents)
        if (n == name) return e;
    return std::nullopt;
}

// Lets a property be written plainly or per state. The plain value "Go" means one call for Normal,
// while {normal: "Go", disabled: "Wait"} means one call for each entry. The first error ends the
// loop and is returned, with states handled earlier already set; an empty dictionary sets nothing
// and counts as success.
std::string forEachControlState(const Value& v,
                                const std::function<std::string(ControlState, const Value&)>& set) {
    if (!v.isDictionary()) return set(ControlState::Normal, v);
    for (const auto& [key, value] : v.asDictionary()) {
        auto state = controlStateNamed(key);
        if (!state) return "unknown state " + quote(key);
        if (std::string e = set(*state, value); !e.empty()) return e;
    }
    return {};
}

// --- registry ----------------------------------------------------------------------------------

bool InterfaceRegistry::registerView(std::string name, std::string base, ViewFactory make) {
    // An empty base marks the top of a class chain. A name that is already taken is refused and
    // its existing entry stays as it was, along with the setters and container added to it.
    if (name.empty() || !make || views_.count(name) || (!base.empty() && !views_.count(base))) return false;
    views_.emplace(std::move(name), ViewClass{std::move(base), std::move(make), {}, {}});
    return true;
}

bool InterfaceRegistry::registerController(std::string name, ControllerFactory make) {
    // Controllers have their own table without bases, so a controller and a view class may share a
    // name.
    if (name.empty() || !make || controllers_.count(name)) return false;
    controllers_.emplace(std::move(name), std::move(make));
    return true;
}

// Adding a setter under a name the same class already has replaces the earlier one. A setter on a
// derived class hides the one its base has under that name, since findProperty looks at the
// derived class first.
bool InterfaceRegistry::addSetter(std::string_view kind, std::string name, PropertySetter set) {
    auto it = views_.find(kind);
    if (it == views_.end() || name.empty()) return false;
    it->second.properties[std::move(name)] = std::move(set);
    return true;
}

// The container decides which view receives the subviews written under a view of this class.
// Classes based on it inherit the choice unless they set their own.
bool InterfaceRegistry::setSubviewContainer(std::string_view kind, Container container) {
    auto it = views_.find(kind);
    if (it == views_.end()) return false;
    it->second.container = std::move(container);
    return true;
}

// Null stands for an unknown name, and a factory may also return null. The builder treats both as
// a failure of the whole load.
std::shared_ptr<View> InterfaceRegistry::makeView(std::string_view name) const {
    auto it = views_.find(name);
    return it == views_.end() ? nullptr : it->second.make();
}

std::shared_ptr<ViewController> InterfaceRegistry::makeController(std::string_view name) const {
    auto it = controllers_.find(name);
    return it == controllers_.end() ? nullptr : it->second();
}

// Walks from the class towards its top base and returns the first setter found. For "hidden" on a
// "CountDownButton" the walk passes CountDownButton, Button and Control and finds it on View. The
// pointer refers to the registry's own entry, so it must not be used after the registry is gone.
const InterfaceRegistry::PropertySetter* InterfaceRegistry::findProperty(std::string_view kind,
                                                                         std::string_view property) const {
    // Bases are registered before the classes based on them, so the chain cannot loop.
    for (auto it = views_.find(kind); it != views_.end(); it = views_.find(it->second.base)) {
        auto p = it->second.properties.find(property);
        if (p != it->second.properties.end()) return &p->second;
        // An empty base ends the walk; it must not be looked up as if it were a class name.
        if (it->second.base.empty()) break;
    }
    return nullptr;
}

// The nearest class with a container function decides, even when that function returns null. A
// null result tells the caller to put subviews into the view itself.
std::shared_ptr<View> InterfaceRegistry::subviewContainer(std::string_view kind, View& view) const {
    for (auto it = views_.find(kind); it != views_.end(); it = views_.find(it->second.base)) {
        if (it->second.container) return it->second.container(view);
        if (it->second.base.empty()) break;
    }
    return nullptr;
}

namespace {

using Ctx = InterfaceContext;

// A setter that reads its value with read and refuses what read does not take.
template <class T, class V>
void typedProperty(InterfaceRegistry& r, std::string_view kind, std::string name,
                   std::optional<V> (*read)(const Value&), const char* needs, std::function<void(T&, V)> set) {
    // An empty string means success and any other text is the error the builder reports. The value
    // is read completely before set runs, so a refused value leaves the view as it was.
    r.registerProperty<T>(kind, std::move(name), [read, needs, set](T& v, const Value& value, const Ctx&) {
        std::optional<V> x = read(value);
        if (!x) return std::string(needs);
        set(v, std::move(*x));
        return std::string();
    });
}

// Numbers and texts such as "true" are not converted: the value itself has to be a boolean.
std::optional<bool> readBool(const Value& v) { return v.isBool() ? std::optional<bool>(v.asBool()) : std::nullopt; }
std::optional<std::string> readText(const Value& v) {
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}
// Shared by the plain colour properties and the per-state "titleColor", so both report the same
// text.
constexpr const char* kNeedsColour = "needs a colour \"#RRGGBB\" or \"#RRGGBBAA\"";

// The bounds are inclusive and default to the coordinate range. A number outside them is refused,
// not clamped, with the same message as a value that is no number: alpha 1.5 fails the load and
// does not become 1.
template <class T>
void numberProperty(InterfaceRegistry& r, std::string_view kind, std::string name,
                    std::function<void(T&, double)> set, double lo = -kMaxCoordinate,
                    double hi = kMaxCoordinate) {
    r.registerProperty<T>(kind, std::move(name), [set, lo, hi](T& v, const Value& value, const Ctx&) {
        auto n = interfaceNumber(value);
        if (!n || *n < lo || *n > hi) return std::string("needs a number");
        set(v, *n);
        return std::string();
    });
}

template <class T>
void boolProperty(InterfaceRegistry& r, std::string_view kind, std::string name, std::function<void(T&, bool)> set) {
    typedProperty<T, bool>(r, kind, std::move(name), readBool, "needs a boolean", std::move(set));
}

template <class T>
void colorProperty(InterfaceRegistry& r, std::string_view kind, std::string name, std::function<void(T&, Color)> set) {
    typedProperty<T, Color>(r, kind, std::move(name), interfaceColor, kNeedsColour, std::move(set));
}

template <class T>
void textProperty(InterfaceRegistry& r, std::string_view kind, std::string name,
                  std::function<void(T&, std::string)> set) {
    typedProperty<T, std::string>(r, kind, std::move(name), readText, "needs a text", std::move(set));
}

template <class T>
void fontProperty(InterfaceRegistry& r, std::string_view kind, std::string name, std::function<void(T&, FontRef)> set) {
    typedProperty<T, FontRef>(r, kind, std::move(name), interfaceFont, "needs a font {family, size, weight}",
                              std::move(set));
}

template <class T>
void alignmentProperty(InterfaceRegistry& r, std::string_view kind, std::function<void(T&, TextAlignment)> set) {
    typedProperty<T, TextAlignment>(r, kind, "textAlignment", alignmentNamed,
                                    "needs \"left\", \"center\" or \"right\"", std::move(set));
}

// Fills a registry with the built-in classes. The order is binding: registerView takes a class
// only when its base is already registered, and a setter needs its class to exist. A new class
// therefore goes below its base, with its properties after its own registration.
void registerStandard(InterfaceRegistry& r) {
    r.registerView<View>("View", "");
    colorProperty<View>(r, "View", "backgroundColor", [](View& v, const Color& c) { v.setBackgroundColor(c); });
    numberProperty<View>(r, "View", "alpha", [](View& v, double a) { v.setAlpha(a); }, 0, 1);
    boolProperty<View>(r, "View", "hidden", [](View& v, bool b) { v.setHidden(b); });
    boolProperty<View>(r, "View", "userInteractionEnabled", [](View& v, bool b) { v.setUserInteractionEnabled(b); });
    boolProperty<View>(r, "View", "multipleTouchEnabled", [](View& v, bool b) { v.setMultipleTouchEnabled(b); });
    boolProperty<View>(r, "View", "clipsToBounds", [](View& v, bool b) { v.setClipsToBounds(b); });
    // Giving just a lower bound of 0 leaves the upper one at the default coordinate limit.
    numberProperty<View>(r, "View", "cornerRadius", [](View& v, double x) { v.layer().cornerRadius = x; }, 0);
    numberProperty<View>(r, "View", "borderWidth", [](View& v, double x) { v.layer().borderWidth = x; }, 0);
    colorProperty<View>(r, "View", "borderColor", [](View& v, const Color& c) { v.layer().borderColor = c; });

    r.registerView<Label>("Label", "View");
    textProperty<Label>(r, "Label", "text", [](Label& l, const std::string& s) { l.setText(s); });
    fontProperty<Label>(r, "Label", "font", [](Label& l, FontRef f) { l.setFont(std::move(f)); });
    colorProperty<Label>(r, "Label", "textColor", [](Label& l, const Color& c) { l.setTextColor(c); });
    // Fractions are cut off by the conversion, so 2.7 becomes 2. The upper bound keeps the value
    // well inside the range of int, outside which converting a double is undefined.
    numberProperty<Label>(r, "Label", "numberOfLines", [](Label& l, double n) { l.setNumberOfLines(int(n)); }, 0, 10000);
    alignmentProperty<Label>(r, "Label", [](Label& l, TextAlignment al) { l.setTextAlignment(al); });

    r.registerView<Control>("Control", "View");
    boolProperty<Control>(r, "Control", "enabled", [](Control& c, bool b) { c.setEnabled(b); });

    r.registerView<Button>("Button", "Control");
    // A text sets the title for the normal state, and a dictionary sets one title per named state.
    r.registerProperty<Button>("Button", "title", [](Button& b, const Value& value, const Ctx&) {
        return forEachControlState(value, [&](ControlState s, const Value& v) {
            if (!v.isString()) return std::string("needs a text");
            b.setTitle(v.asString(), s);
            return std::string();
        });
    });
    r.registerProperty<Button>("Button", "titleColor", [](Button& b, const Value& value, const Ctx&) {
        return forEachControlState(value, [&](ControlState s, const Value& v) {
            auto c = interfaceColor(v);
            if (!c) return std::string(kNeedsColour);
            b.setTitleColor(*c, s);
            return std::string();
        });
    });
    fontProperty<Button>(r, "Button", "font", [](Button& b, FontRef f) { b.setTitleFont(std::move(f)); });
    // This helper may capture the registry by reference because it is called just below, within
    // this function. The setter it registers lives on in the registry, so that one captures the
    // member pointer by value and nothing local.
    auto stateImage = [&r](const char* name, void (Button::*set)(std::shared_ptr<Image>, ControlState)) {
        r.registerProperty<Button>("Button", name, [set](Button& b, const Value& value, const Ctx& ctx) {
            return forEachControlState(value, [&](ControlState s, const Value& v) {
                if (!v.isString()) return std::string("needs an image name");
                // The lookup comes from the context at build time and may be absent. Interface
                // files without images still load then, and one that names an image fails with
                // this message.
                if (!ctx.imageNamed) return std::string("no image lookup was given");
                auto image = ctx.imageNamed(v.asString());
                // A name that yields no image fails the load; it does not leave the button without
                // a picture.
                if (!image) return "no image named " + quote(v.asString());
                (b.*set)(std::move(image), s);
                return std::string();
            });
        });
    };
    stateImage("image", &Button::setImage);
    stateImage("backgroundImage", &Button::setBackgroundImage);
    boolProperty<Button>(r, "Button", "selected", [](Button& b, bool on) { b.setSelected(on); });
    // As with stateImage, the reference to the registry is used during this call only, and the
    // stored setter holds a copy of the member pointer.
    auto insets = [&r](const char* name, void (Button::*set)(const EdgeInsets&)) {
        r.registerProperty<Button>("Button", name, [set](Button& b, const Value& value, const Ctx&) {
            auto e = interfaceInsets(value);
            if (!e) return std::string("needs insets [top, left, bottom, right]");
            (b.*set)(*e);
            return std::string();
        });
    };
    insets("contentEdgeInsets", &Button::setContentEdgeInsets);
    insets("titleEdgeInsets", &Button::setTitleEdgeInsets);
    insets("imageEdgeInsets", &Button::setImageEdgeInsets);

    // No setters of its own: title, insets, enabled, alpha and the rest are found through Button,
    // Control and View.
    r.registerView<CountDownButton>("CountDownButton", "Button");

    r.registerView<ActivityIndicatorView>("ActivityIndicatorView", "View");
    colorProperty<ActivityIndicatorView>(r, "ActivityIndicatorView", "color",
                                         [](ActivityIndicatorView& a, const Color& c) { a.setColor(c); });
    boolProperty<ActivityIndicatorView>(r, "ActivityIndicatorView", "hidesWhenStopped",
                                        [](ActivityIndicatorView& a, bool on) { a.setHidesWhenStopped(on); });

    r.registerView<ImageView>("ImageView", "View");
    // An image view takes one image name, without the per-state dictionary that a button accepts.
    r.registerProperty<ImageView>("ImageView", "image", [](ImageView& iv, const Value& value, const Ctx& ctx) {
        if (!value.isString()) return std::string("needs an image name");
        if (!ctx.imageNamed) return std::string("no image lookup was given");
        auto image = ctx.imageNamed(value.asString());
        if (!image) return "no image named " + quote(value.asString());
        iv.setImage(std::move(image));
        return std::string();
    });

    r.registerView<TextField>("TextField", "Control");
    textProperty<TextField>(r, "TextField", "text", [](TextField& f, const std::string& s) { f.setText(s); });
    textProperty<TextField>(r, "TextField", "placeholder", [](TextField& f, const std::string& s) { f.setPlaceholder(s); });
    fontProperty<TextField>(r, "TextField", "font", [](TextField& f, FontRef font) { f.setFont(std::move(font)); });
    colorProperty<TextField>(r, "TextField", "textColor", [](TextField& f, const Color& c) { f.setTextColor(c); });
    alignmentProperty<TextField>(r, "TextField", [](TextField& f, TextAlignment a) { f.setTextAlignment(a); });
    boolProperty<TextField>(r, "TextField", "secureTextEntry", [](TextField& f, bool b) { f.setSecureTextEntry(b); });

    r.registerView<TextView>("TextView", "View");
    textProperty<TextView>(r, "TextView", "text", [](TextView& t, const std::string& s) { t.setText(s); });
    fontProperty<TextView>(r, "TextView", "font", [](TextView& t, FontRef font) { t.setFont(std::move(font)); });
    colorProperty<TextView>(r, "TextView", "textColor", [](TextView& t, const Color& c) { t.setTextColor(c); });
    alignmentProperty<TextView>(r, "TextView", [](TextView& t, TextAlignment a) { t.setTextAlignment(a); });
    boolProperty<TextView>(r, "TextView", "editable", [](TextView& t, bool b) { t.setEditable(b); });

    r.registerView<ScrollView>("ScrollView", "View");
    r.registerProperty<ScrollView>("ScrollView", "contentSize", [](ScrollView& s, const Value& value, const Ctx&) {
        auto size = interfaceSize(value);
        if (!size) return std::string("needs a size [w, h]");
        s.setContentSize(*size);
        return std::string();
    });
    r.registerProperty<ScrollView>("ScrollView", "contentInset", [](ScrollView& s, const Value& value, const Ctx&) {
        auto e = interfaceInsets(value);
        if (!e) return std::string("needs insets [top, left, bottom, right]");
        s.setContentInset(*e);
        return std::string();
    });
    boolProperty<ScrollView>(r, "ScrollView", "pagingEnabled", [](ScrollView& s, bool b) { s.setPagingEnabled(b); });
    boolProperty<ScrollView>(r, "ScrollView", "bounces", [](ScrollView& s, bool b) { s.setBounces(b); });
    boolProperty<ScrollView>(r, "ScrollView", "scrollEnabled", [](ScrollView& s, bool b) { s.setScrollEnabled(b); });
    boolProperty<ScrollView>(r, "ScrollView", "showsVerticalScrollIndicator",
                             [](ScrollView& s, bool b) { s.setShowsVerticalScrollIndicator(b); });
    boolProperty<ScrollView>(r, "ScrollView", "showsHorizontalScrollIndicator",
                             [](ScrollView& s, bool b) { s.setShowsHorizontalScrollIndicator(b); });

    // Because its base is ScrollView, a table also takes contentInset, bounces and the other
    // scrolling properties without repeating them here.
    r.registerView<TableView>("TableView", "ScrollView");
    numberProperty<TableView>(r, "TableView", "rowHeight", [](TableView& t, double h) { t.setRowHeight(h); }, 0);
    numberProperty<TableView>(r, "TableView", "estimatedRowHeight", [](TableView& t, double h) { t.setEstimatedRowHeight(h); }, 0);
    numberProperty<TableView>(r, "TableView", "sectionHeaderHeight", [](TableView& t, double h) { t.setSectionHeaderHeight(h); }, 0);
    numberProperty<TableView>(r, "TableView", "sectionFooterHeight", [](TableView& t, double h) { t.setSectionFooterHeight(h); }, 0);
    colorProperty<TableView>(r, "TableView", "separatorColor", [](TableView& t, const Color& c) { t.setSeparatorColor(c); });
    r.registerProperty<TableView>("TableView", "separatorStyle", [](TableView& t, const Value& value, const Ctx&) {
        if (value.asString() == "none") t.setSeparatorStyle(TableView::SeparatorStyle::None);
        else if (value.asString() == "singleLine") t.setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
        else return std::string("needs \"none\" or \"singleLine\"");
        return std::string();
    });

    r.registerView<TableViewCell>("TableViewCell", "View");
    // Subviews written under a cell go into its content view, and "superview" in their constraints
    // means that content view too. If the cast fails, the null result makes the builder use the
    // view itself.
    r.setSubviewContainer("TableViewCell", [](View& v) -> std::shared_ptr<View> {
        auto* cell = dynamic_cast<TableViewCell*>(&v);
        return cell ? cell->contentView() : nullptr;
    });

    r.registerView<PageControl>("PageControl", "Control");
    // Like numberOfLines, the page numbers lose any fraction in the conversion, and the bound of
    // 10000 keeps them inside the range of int.
    numberProperty<PageControl>(r, "PageControl", "numberOfPages", [](PageControl& p, double n) { p.setNumberOfPages(int(n)); }, 0, 10000);
    numberProperty<PageControl>(r, "PageControl", "currentPage", [](PageControl& p, double n) { p.setCurrentPage(int(n)); }, 0, 10000);
    boolProperty<PageControl>(r, "PageControl", "hidesForSinglePage", [](PageControl& p, bool b) { p.setHidesForSinglePage(b); });
    colorProperty<PageControl>(r, "PageControl", "pageIndicatorTintColor",
                               [](PageControl& p, const Color& c) { p.setPageIndicatorTintColor(c); });
    colorProperty<PageControl>(r, "PageControl", "currentPageIndicatorTintColor",
                               [](PageControl& p, const Color& c) { p.setCurrentPageIndicatorTintColor(c); });

    r.registerView<ProgressView>("ProgressView", "View");
    numberProperty<ProgressView>(r, "ProgressView", "progress", [](ProgressView& p, double x) { p.setProgress(float(x)); }, 0, 1);
    colorProperty<ProgressView>(r, "ProgressView", "progressTintColor", [](ProgressView& p, const Color& c) { p.setProgressTintColor(c); });
    colorProperty<ProgressView>(r, "ProgressView", "trackTintColor", [](ProgressView& p, const Color& c) { p.setTrackTintColor(c); });

    // The plain controller lets a scene be written without a class of the program's own. Other
    // controller classes have to be registered before a storyboard that names them is loaded.
    r.registerController<ViewController>("ViewController");
}

}  // namespace

// Returns a separate registry by value, so a program can add its own classes to the result without
// changing what later calls return.
InterfaceRegistry InterfaceRegistry::standard() {
    InterfaceRegistry r;
    registerStandard(r);
    return r;
}

// --- connections -------------------------------------------------------------------------------

void Connections::addOutlet(std::string name, OutletBinder bind) { outlets_[std::move(name)] = std::move(bind); }

// As with outlets, a second handler under the same name replaces the first.
void Connections::action(std::string name, std::function<void(Control&)> handler) {
    actions_[std::move(name)] = std::move(handler);
}

// Null means that the object declares no such outlet. The pointer refers into this table and is
// valid as long as the entry stays there.
const Connections::OutletBinder* Connections::findOutlet(std::string_view name) const {
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : &it->second;
}

const std::function<void(Control&)>* Connections::findAction(std::string_view name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : &it->second;
}

// --- the document ------------------------------------------------------------------------------

namespace {

// Carries one log message from the place a problem is found to the entry point that logs it. It is
// not derived from std::exception and the handlers catch just this type, so other exceptions, such
// as a failed allocation, pass on to the caller of the load.
struct Failure {
    std::string message;
};

// Being marked noreturn, it lets code such as need go on to use its iterator after the check
// without another branch.
[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// One constraint as read, before any view exists. An empty "to" means a fixed size given by the
// constant. The default toAttribute does not survive parsing: it is replaced by the attribute
// itself when the file gives none.
struct ConstraintSpec {
    LayoutAttribute attribute = LayoutAttribute::Left;
    std::string to;  // id, "superview", or empty
    LayoutAttribute toAttribute = LayoutAttribute::Left;
    double multiplier = 1, constant = 0;
    std::string id;
    int item = -1;  // view index
    std::string where;
};

// The default event is never relied on, since the parser refuses an action that does not name one.
struct ActionSpec {
    ControlEvent event = ControlEvent::TouchUpInside;
    std::string action, target;  // target empty: the owner
};

// One view as read. A top-level view has parent -1 and its own index as root; its descendants
// carry that same root, so "same tree" is a comparison of two numbers.
struct ViewSpec {
    std::string cls, id, where;
    int index = -1, parent = -1, root = -1;
    std::optional<Rect> frame;
    std::optional<int> tag;
    // Kept by value, because a storyboard's document outlives the property list it was read from.
    std::vector<std::pair<std::string, Value>> properties;
    std::vector<std::pair<std::string, std::string>> outlets;
    std::vector<ActionSpec> actions;
    std::vector<int> constraints;  // indices into the document's list
    std::vector<int> subviews;
};

// A controller and the index of its top view. Views of all scenes stand in the same list of the
// document.
struct SceneSpec {
    std::string identifier, cls;
    int view = -1;
    std::vector<std::pair<std::string, std::string>> outlets;
};

}  // namespace

// The parsed form of a nib or a storyboard. Specs refer to each other by index and not by pointer
// because the vectors still grow while the file is read. Views and constraints share one set of
// ids, kept in two maps, so an outlet target such as "title" cannot be ambiguous.
struct InterfaceDocument {
    std::vector<ViewSpec> views;               // in file order (pre-order)
    std::vector<ConstraintSpec> constraints;   // in file order
    std::vector<int> roots;                    // top-level views (interface file)
    std::vector<std::pair<std::string, std::string>> outlets;  // the file's owner's
    std::vector<SceneSpec> scenes;
    std::string initial;
    std::map<std::string, int, std::less<>> viewIds;
    std::map<std::string, int, std::less<>> constraintIds;
};

namespace {

// The result refers into the dictionary, so the property list must stay alive while it is used.
const Value& need(const Dictionary& d, std::string_view key, const std::string& where) {
    auto it = d.find(key);
    if (it == d.end()) fail(where + ": missing " + quote(key));
    return it->second;
}

const std::string& needText(const Value& v, const std::string& what) {
    if (!v.isString() || v.asString().empty()) fail(what + " needs a non-empty text");
    return v.asString();
}

// Reads just the names and target ids. Whether a target exists is checked in checkReferences, as
// an id may be given to a view further down in the file.
std::vector<std::pair<std::string, std::string>> readOutlets(const Value& v, const std::string& where) {
    if (!v.isDictionary()) fail(where + ": \"outlets\" needs a dictionary");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, target] : v.asDictionary())
        out.emplace_back(name, needText(target, where + ": outlet " + quote(name)));
    return out;
}

// One parser fills one document, so the limits on views and constraints and the uniqueness of ids
// hold across all its trees and scenes, not per tree.
class Parser {
public:
    Parser(const InterfaceRegistry& registry, InterfaceDocument& doc) : registry_(registry), doc_(doc) {}

    // Appends the view and then its subviews, and returns the view's index. The entry is added
    // before the subviews are read, so a parent has a smaller index than its children: a top view
    // whose first of two subviews has one of its own gives 0, 1, 2 and 3, the second subview being
    // 3.
    int view(const Value& v, std::string path, int parent, int root, int depth) {
        // Checked before going deeper. Top views have depth 0, so depth kMaxDepth itself is still
        // accepted. The limit also bounds the recursion of the builder, which follows the same
        // tree.
        if (depth > InterfaceBundle::kMaxDepth) fail("views nested too deep at " + path);
        if (doc_.views.size() >= InterfaceBundle::kMaxViews) fail("too many views");
        if (!v.isDictionary()) fail(path + ": a view needs a dictionary");
        const Dictionary& d = v.asDictionary();
        int index = int(doc_.views.size());
        doc_.views.emplace_back();
        {
            // The reference is good inside this block, where nothing adds a view. After it,
            // reading subviews can move the list's storage.
            ViewSpec& s = doc_.views.back();
            s.index = index;
            s.parent = parent;
            s.root = root < 0 ? index : root;
            s.cls = needText(need(d, "class", path), path + ": \"class\"");
            if (auto it = d.find("id"); it != d.end()) s.id = needText(it->second, path + ": \"id\"");
            // The label used in later messages: the class with its quoted id, or with the path
            // when there is no id, for instance Label at objects[0].subviews[2].
            s.where = s.cls + " " + (s.id.empty() ? "at " + path : quote(s.id));
            if (!registry_.hasView(s.cls)) fail("unknown class " + quote(s.cls) + " at " + path);
            if (!s.id.empty()) {
                // "superview" is reserved because constraints use it for the parent. It is tested
                // first, so that it never gets into the map; emplace then both detects a duplicate
                // and records the new id.
                if (s.id == "superview" || !doc_.viewIds.emplace(s.id, index).second ||
                    doc_.constraintIds.count(s.id))
                    fail("duplicate id " + quote(s.id));
            }
        }
        // Re-fetched after every call that can grow the list.
        auto self = [&]() -> ViewSpec& { return doc_.views[size_t(index)]; };
        // A copy, since a reference to the text inside the spec would dangle once a subview makes
        // the list grow.
        const std::string where = self().where;
        // Keys are handled in the order the dictionary yields them. This also fixes where the
        // view's own constraints stand in the document's list relative to those of its subviews,
        // and the order rule in checkReferences depends on that.
        for (const auto& [key, value] : d) {
            if (key == "class" || key == "id") continue;
            if (key == "frame") {
                if (!value.isArray() || value.asArray().size() != 4) fail(where + ": \"frame\" needs [x, y, w, h]");
                double n[4];
                for (size_t i = 0; i < 4; ++i) {
                    auto c = coordinate(value.asArray()[i]);
                    if (!c) fail(where + ": \"frame\" needs [x, y, w, h]");
                    n[i] = *c;
                }
                self().frame = Rect(n[0], n[1], n[2], n[3]);
            } else if (key == "tag") {
                // The range is tested on the wide value before it is narrowed to int, so a large
                // tag is refused and not wrapped.
                if (!value.isInt() || value.asInt() < INT_MIN || value.asInt() > INT_MAX)
                    fail(where + ": \"tag\" needs an integer");
                self().tag = int(value.asInt());
            } else if (key == "properties") {
                if (!value.isDictionary()) fail(where + ": \"properties\" needs a dictionary");
                for (const auto& [name, pv] : value.asDictionary()) {
                    // The name can be checked now, but the value has to wait for a live view and
                    // the image lookup. The builder relies on this test and uses the setter it
                    // finds without a null check.
                    if (!registry_.findProperty(self().cls, name))
                        fail("unknown property " + quote(name) + " of " + where);
                    self().properties.emplace_back(name, pv);
                }
            } else if (key == "outlets") {
                self().outlets = readOutlets(value, where);
            } else if (key == "actions") {
                if (!value.isArray()) fail(where + ": \"actions\" needs an array");
                for (const Value& a : value.asArray()) self().actions.push_back(action(a, where));
            } else if (key == "constraints") {
                if (!value.isArray()) fail(where + ": \"constraints\" needs an array");
                for (const Value& c : value.asArray()) constraint(c, index, where);
            } else if (key == "subviews") {
                if (!value.isArray()) fail(where + ": \"subviews\" needs an array");
                const Array& subs = value.asArray();
                for (size_t i = 0; i < subs.size(); ++i) {
                    // The child's index is stored first and self() is called again afterwards. A
                    // reference taken before the recursive call could point into storage that the
                    // call has replaced.
                    int child = this->view(subs[i], path + ".subviews[" + std::to_string(i) + "]", index,
                                           self().root, depth + 1);
                    self().subviews.push_back(child);
                }
            } else {
                fail("unknown key " + quote(key) + " of " + where);
            }
        }
        return index;
    }

    // Reads one entry of "actions". Without "target" the action goes to the file's owner or the
    // scene's controller, which the builder resolves.
    ActionSpec action(const Value& v, const std::string& where) {
        if (!v.isDictionary()) fail(where + ": an action needs a dictionary");
        ActionSpec a;
        for (const auto& [key, value] : v.asDictionary()) {
            if (key == "event") {
                auto e = controlEventNamed(value.asString());
                if (!e) fail(where + ": unknown control event " + quote(value.asString()));
                a.event = *e;
            } else if (key == "action") {
                a.action = needText(value, where + ": \"action\"");
            } else if (key == "target") {
                a.target = needText(value, where + ": \"target\"");
            } else {
                fail("unknown key " + quote(key) + " in an action of " + where);
            }
        }
        if (a.action.empty()) fail(where + ": an action without \"action\"");
        // The spec's default event would hide a missing key, so its presence is checked on the
        // dictionary itself.
        if (!v.find("event")) fail(where + ": action " + quote(a.action) + " without \"event\"");
        return a;
    }

    // Reads one constraint of the view at index item and appends it to the document's list. Its
    // place there is the order in which constraints are applied and checked.
    void constraint(const Value& v, int item, const std::string& where) {
        if (doc_.constraints.size() >= InterfaceBundle::kMaxConstraints) fail("too many constraints");
        // The number in the label counts within the view, from 0, and not within the document. It
        // is taken before the constraint is added to the view's list.
        std::string cw = "constraint " + std::to_string(doc_.views[size_t(item)].constraints.size()) + " of " + where;
        if (!v.isDictionary()) fail(cw + " needs a dictionary");
        ConstraintSpec c;
        c.item = item;
        c.where = cw;
        bool hasToAttribute = false;
        for (const auto& [key, value] : v.asDictionary()) {
            if (key == "attribute" || key == "toAttribute") {
                auto a = layoutAttributeNamed(value.asString());
                if (!a) fail(cw + ": unknown attribute " + quote(value.asString()));
                (key == "attribute" ? c.attribute : c.toAttribute) = *a;
                hasToAttribute |= key == "toAttribute";
            } else if (key == "to") {
                c.to = needText(value, cw + ": \"to\"");
            } else if (key == "multiplier" || key == "constant") {
                // The multiplier has the same limit as a coordinate, which keeps it from being
                // infinite or huge.
                auto n = coordinate(value);
                if (!n) fail(cw + ": " + quote(key) + " needs a number");
                (key == "multiplier" ? c.multiplier : c.constant) = *n;
            } else if (key == "id") {
                c.id = needText(value, cw + ": \"id\"");
            } else {
                fail("unknown key " + quote(key) + " in " + cw);
            }
        }
        if (!v.find("attribute")) fail(cw + ": missing \"attribute\"");
        // A constraint that gives one attribute relates it to the same attribute of the other
        // view.
        if (!hasToAttribute) c.toAttribute = c.attribute;
        int index = int(doc_.constraints.size());
        // The id is recorded with the index that the push_back below will use, so no other
        // constraint may be appended between the two. The id is also checked against the view ids,
        // as the two kinds share one set of names.
        if (!c.id.empty()) {
            if (c.id == "superview" || doc_.viewIds.count(c.id) || !doc_.constraintIds.emplace(c.id, index).second)
                fail("duplicate id " + quote(c.id));
        }
        doc_.constraints.push_back(std::move(c));
        doc_.views[size_t(item)].constraints.push_back(index);
    }

private:
    const InterfaceRegistry& registry_;
    InterfaceDocument& doc_;
};

// Checks what needs the whole file: references, and the order rule of the constraints.
void checkReferences(const InterfaceDocument& doc) {
    // Resolves a view id or fails with the given description. The actions below call it just for
    // the failure and drop the index.
    auto viewRef = [&](const std::string& id, const std::string& what) {
        auto it = doc.viewIds.find(id);
        if (it == doc.viewIds.end()) fail(what + ": no view " + quote(id));
        return it->second;
    };
    // An outlet may name a view or a constraint, but an action target has to be a view.
    for (const ViewSpec& v : doc.views) {
        for (const auto& [name, target] : v.outlets)
            if (!doc.viewIds.count(target) && !doc.constraintIds.count(target))
                fail("outlet " + quote(name) + " of " + v.where + ": nothing with id " + quote(target));
        for (const ActionSpec& a : v.actions)
            if (!a.target.empty()) viewRef(a.target, "action " + quote(a.action) + " of " + v.where);
    }
    auto ownerOutlets = [&](const std::vector<std::pair<std::string, std::string>>& outlets, const std::string& of) {
        for (const auto& [name, target] : outlets)
            if (!doc.viewIds.count(target) && !doc.constraintIds.count(target))
                fail("outlet " + quote(name) + " of " + of + ": nothing with id " + quote(target));
    };
    ownerOutlets(doc.outlets, "the file's owner");
    for (const SceneSpec& s : doc.scenes) ownerOutlets(s.outlets, "scene " + quote(s.identifier));

    // The last constraint that sets each (view, axis).
    std::map<std::pair<int, bool>, size_t> lastWriter;
    // Later constraints overwrite earlier entries, so the map ends with the highest index per view
    // and axis. If constraints 0 and 3 both act on view 5 horizontally, {5, true} maps to 3. The
    // map must be complete before the next loop, which looks for writers that come later.
    for (size_t k = 0; k < doc.constraints.size(); ++k) {
        const ConstraintSpec& c = doc.constraints[k];
        lastWriter[{c.item, isHorizontalAttribute(c.attribute)}] = k;
    }
    // The chain starts with the view itself and ends with its top view. For -1 it is empty.
    auto ancestors = [&](int v) {
        std::vector<int> chain;
        for (int i = v; i >= 0; i = doc.views[size_t(i)].parent) chain.push_back(i);
        return chain;
    };
    for (size_t k = 0; k < doc.constraints.size(); ++k) {
        const ConstraintSpec& c = doc.constraints[k];
        const ViewSpec& item = doc.views[size_t(c.item)];
        bool size = isSizeAttribute(c.attribute);
        // Without "to" there is just a constant. That is enough for a width or a height, while a
        // position has to be measured from something.
        if (c.to.empty()) {
            if (!size) fail(c.where + ": a position needs a view to follow (\"to\")");
            continue;
        }
        // Sizes follow sizes and positions follow positions. Positions must also share an axis,
        // but a width may follow a height, for instance to keep a view square.
        if (size != isSizeAttribute(c.toAttribute) ||
            (!size && isHorizontalAttribute(c.attribute) != isHorizontalAttribute(c.toAttribute)))
            fail(c.where + ": " + quote(toString(c.attribute)) + " cannot follow " + quote(toString(c.toAttribute)));
        if (item.parent < 0 && !size) fail(c.where + ": a top-level view has no superview in the file");
        int to;
        if (c.to == "superview") {
            // Only sizes get this far with a top-level item, since positions were refused above.
            if (item.parent < 0) fail(c.where + ": a top-level view has no superview in the file");
            to = item.parent;
        } else {
            to = viewRef(c.to, c.where);
        }
        // The builder hands each tree's constraints to its own top view, and a storyboard build
        // creates one scene's tree, so a view of another tree could not be related.
        if (doc.views[size_t(to)].root != item.root) fail(c.where + ": " + quote(c.to) + " is in another tree");
        // The axis that is read, which is that of toAttribute. It differs from the axis being set
        // when a width follows a height.
        bool axis = isHorizontalAttribute(c.toAttribute);
        std::set<int> reads{to};
        if (!size) {
            // The related view's place in the item's superview's points: every view between
            // the two and their common ancestor.
            std::vector<int> a = ancestors(to), b = ancestors(item.parent);
            std::set<int> inB(b.begin(), b.end());
            // A common ancestor is always found, because both views have been shown to have the
            // same root.
            int common = -1;
            for (int x : a)
                if (inB.count(x)) {
                    common = x;
                    break;
                }
            for (int x : a) {
                if (x == common) break;
                reads.insert(x);
            }
            for (int x : b) {
                if (x == common) break;
                reads.insert(x);
            }
        }
        // What is read must have its final value before constraint k runs, so its last writer has
        // to come earlier. If constraint 2 reads a view that constraint 4 still moves, the file is
        // refused. The test includes k itself, so a view cannot follow itself along the axis being
        // set. A view without a writer on this axis poses no order problem.
        for (int r : reads) {
            auto it = lastWriter.find({r, axis});
            if (it != lastWriter.end() && it->second >= k) {
                const ViewSpec& rv = doc.views[size_t(r)];
                fail(c.where + ": reads " + rv.where + " before " + doc.constraints[it->second].where +
                     " sets it (constraints apply in file order)");
            }
        }
    }
}

// Reads a nib: a non-empty "objects" array of top views and optional outlets of the owner. The two
// keys may come in either order, since outlets are stored as ids and resolved after the loop.
std::unique_ptr<InterfaceDocument> parseNib(const Value& root, const InterfaceRegistry& registry) {
    auto doc = std::make_unique<InterfaceDocument>();
    if (!root.isDictionary()) fail("the file needs a dictionary");
    Parser p(registry, *doc);
    for (const auto& [key, value] : root.asDictionary()) {
        if (key == "objects") {
            if (!value.isArray() || value.asArray().empty()) fail("\"objects\" needs a non-empty array");
            const Array& objs = value.asArray();
            for (size_t i = 0; i < objs.size(); ++i)
                doc->roots.push_back(p.view(objs[i], "objects[" + std::to_string(i) + "]", -1, -1, 0));
        } else if (key == "outlets") {
            doc->outlets = readOutlets(value, "the file");
        } else {
            fail("unknown key " + quote(key));
        }
    }
    if (doc->roots.empty()) fail("missing \"objects\"");
    checkReferences(*doc);
    return doc;
}

// Reads a storyboard: a non-empty "scenes" array and an optional "initial" identifier. The scenes
// fill one document, so an id used in one scene cannot be used again in another.
std::unique_ptr<InterfaceDocument> parseStoryboard(const Value& root, const InterfaceRegistry& registry) {
    auto doc = std::make_unique<InterfaceDocument>();
    if (!root.isDictionary()) fail("the file needs a dictionary");
    Parser p(registry, *doc);
    std::set<std::string, std::less<>> identifiers;
    bool hasScenes = false;
    for (const auto& [key, value] : root.asDictionary()) {
        if (key == "scenes") {
            if (!value.isArray() || value.asArray().empty()) fail("\"scenes\" needs a non-empty array");
            hasScenes = true;
            const Array& scenes = value.asArray();
            for (size_t i = 0; i < scenes.size(); ++i) {
                std::string path = "scenes[" + std::to_string(i) + "]";
                if (!scenes[i].isDictionary()) fail(path + ": a scene needs a dictionary");
                SceneSpec s;
                for (const auto& [sk, sv] : scenes[i].asDictionary()) {
                    if (sk == "identifier") s.identifier = needText(sv, path + ": \"identifier\"");
                    else if (sk == "class") s.cls = needText(sv, path + ": \"class\"");
                    else if (sk == "outlets") s.outlets = readOutlets(sv, path);
                    else if (sk != "view") fail("unknown key " + quote(sk) + " of " + path);
                }
                if (s.identifier.empty()) fail(path + ": missing \"identifier\"");
                if (s.cls.empty()) fail(path + ": missing \"class\"");
                if (!registry.hasController(s.cls)) fail("unknown class " + quote(s.cls) + " at " + path);
                if (!identifiers.insert(s.identifier).second) fail("duplicate scene " + quote(s.identifier));
                // The view is read after the other keys, so a scene without an identifier or with
                // an unknown controller class is reported before its tree is parsed.
                const Value* v = scenes[i].find("view");
                if (!v) fail(path + ": missing \"view\"");
                s.view = p.view(*v, path + ".view", -1, -1, 0);
                doc->scenes.push_back(std::move(s));
            }
        } else if (key == "initial") {
            doc->initial = needText(value, "\"initial\"");
        } else {
            fail("unknown key " + quote(key));
        }
    }
    if (!hasScenes) fail("missing \"scenes\"");
    // Checked after the loop, because "initial" may be reached before the scenes that it has to
    // match.
    if (!doc->initial.empty() && !identifiers.count(doc->initial))
        fail("the initial scene " + quote(doc->initial) + " is not in the file");
    checkReferences(*doc);
    return doc;
}

// --- building ------------------------------------------------------------------------------------

// One build: the views of some trees of a document, then the outlets and actions checked, then
// committed. Nothing outside the new objects changes before the commit.
class Builder {
public:
    // The slots cover the whole document although a build may create a single tree; a null slot
    // means "not part of this build". The document, registry and context are held by reference and
    // must outlive the builder.
    Builder(const InterfaceDocument& doc, const InterfaceRegistry& registry, const InterfaceContext& ctx)
        : doc_(doc), registry_(registry), ctx_(ctx), views_(doc.views.size()), constraints_(doc.constraints.size()) {}

    // Creates the views of one tree and then its constraints. The views come first because a
    // constraint may relate to a view further down in the file.
    std::shared_ptr<View> tree(int root) {
        std::shared_ptr<View> view = build(root);
        // Every constraint of the tree, in file order, belongs to its top view.
        for (size_t k = 0; k < doc_.constraints.size(); ++k) {
            const ConstraintSpec& c = doc_.constraints[k];
            if (doc_.views[size_t(c.item)].root != root) continue;
            std::shared_ptr<View> to;
            // "superview" means the view that really holds the item, which for a subview of a cell
            // is the content view. Naming the cell by its id gives the cell itself. Without "to"
            // the related view stays null and the constraint is a fixed size.
            if (c.to == "superview") to = superviewOf(c.item);
            else if (!c.to.empty()) to = views_[size_t(doc_.viewIds.find(c.to)->second)];
            auto lc = std::make_shared<LayoutConstraint>(views_[size_t(c.item)], c.attribute, to, c.toAttribute,
                                                         c.multiplier, c.constant);
            constraints_[k] = lc;
            view->addConstraint(lc);
        }
        return view;
    }

    // Outlets of source (described by what) from a list; the source is kept weakly by actions.
    void outlets(InterfaceObject& source, const std::string& what,
                 const std::vector<std::pair<std::string, std::string>>& list) {
        // With nothing to connect, the source is not asked for its connections.
        if (list.empty()) return;
        const Connections& table = connectionsOf(source);
        for (const auto& [name, target] : list) {
            const Connections::OutletBinder* bind = table.findOutlet(name);
            if (!bind) fail("unknown outlet " + quote(name) + " of " + what);
            std::shared_ptr<View> view;
            std::shared_ptr<LayoutConstraint> constraint;
            // The id is known to exist in the file. Its slot is still null when it belongs to a
            // scene that is not being built, and the test below reports that.
            if (auto it = doc_.viewIds.find(target); it != doc_.viewIds.end()) view = views_[size_t(it->second)];
            else if (auto ct = doc_.constraintIds.find(target); ct != doc_.constraintIds.end())
                constraint = constraints_[size_t(ct->second)];
            if (!view && !constraint) fail("outlet " + quote(name) + " of " + what + ": " + quote(target) + " is in another scene");
            // The binder receives either the view or the constraint, with the other one null. It
            // returns a function that makes the assignment, or an empty one when it cannot take
            // the target. Nothing is assigned yet: the function waits for commit.
            std::function<void()> commit = (*bind)(view, constraint);
            if (!commit)
                fail("outlet " + quote(name) + " of " + what + " cannot take " +
                     (view ? doc_.views[size_t(doc_.viewIds.find(target)->second)].where : "constraint " + quote(target)));
            commits_.push_back(std::move(commit));
        }
    }

    // Every built view's own outlets and every action; owner takes the actions without target.
    void connect(InterfaceObject* owner, const std::string& ownerName, std::weak_ptr<void> ownerAlive, bool ownerWeak) {
        // Runs after the trees are built, since outlets and targets need their objects to exist.
        // Slots of other scenes are skipped, so their actions are neither checked nor connected.
        for (size_t i = 0; i < views_.size(); ++i) {
            if (!views_[i]) continue;
            const ViewSpec& s = doc_.views[i];
            if (!s.outlets.empty()) {
                auto* obj = dynamic_cast<InterfaceObject*>(views_[i].get());
                if (!obj) fail(s.where + " takes no outlets");
                outlets(*obj, s.where, s.outlets);
            }
            if (s.actions.empty()) continue;
            auto control = std::dynamic_pointer_cast<Control>(views_[i]);
            if (!control) fail(s.where + " is not a control and sends no actions");
            for (const ActionSpec& a : s.actions) {
                InterfaceObject* target = owner;
                std::string targetName = ownerName;
                std::weak_ptr<void> alive = ownerAlive;
                // With ownerWeak false there is no shared pointer to watch, as for the owner of a
                // nib. Its handlers then run unconditionally, so a caller must keep such an owner
                // for as long as the controls can fire. A scene's controller is watched instead.
                bool weak = ownerWeak;
                if (!a.target.empty()) {
                    int t = doc_.viewIds.find(a.target)->second;
                    if (!views_[size_t(t)]) fail("action " + quote(a.action) + " of " + s.where + ": " + quote(a.target) + " is in another scene");
                    target = dynamic_cast<InterfaceObject*>(views_[size_t(t)].get());
                    targetName = doc_.views[size_t(t)].where;
                    // A target view is watched through a weak pointer, so the control does not
                    // keep it alive. This matters when the target holds the control, where a
                    // strong pointer would form a cycle.
                    alive = views_[size_t(t)];
                    weak = true;
                    if (!target) fail("unknown action " + quote(a.action) + " of " + targetName);
                }
                if (!target) fail("action " + quote(a.action) + " of " + s.where + " has no owner to go to");
                const auto* handler = connectionsOf(*target).findAction(a.action);
                if (!handler) fail("unknown action " + quote(a.action) + " of " + targetName);
                // Copied, because the table it stands in belongs to the builder and is gone after
                // the load.
                auto run = *handler;
                commits_.push_back([control, event = a.event, run, alive, weak] {
                    control->addAction(event, [run, alive, weak](Control& c, ControlEvent) {
                        // An owner that is gone no longer hears its controls.
                        if (weak && alive.expired()) return;
                        run(c);
                    });
                });
            }
        }
    }

    // Runs the queued outlets and actions, then wakes the views. Waking is a separate pass so that
    // awakeFromNib can use its own outlets and those of other views, wherever they stand in the
    // file. Views wake in file order, parents before children; the cast gives null for an empty
    // slot, which skips it.
    void commit() {
        for (auto& c : commits_) c();
        for (size_t i = 0; i < views_.size(); ++i)
            if (auto* obj = dynamic_cast<InterfaceObject*>(views_[i].get())) obj->awakeFromNib();
    }

    const std::shared_ptr<View>& viewAt(int i) const { return views_[size_t(i)]; }

private:
    // The item must have a parent: checkReferences has refused "superview" on top-level views, so
    // the index is not -1 here.
    std::shared_ptr<View> superviewOf(int item) {
        int parent = doc_.views[size_t(item)].parent;
        return containerOf(parent);
    }

    // The view at index must be built already. Both addSubview and "superview" go through here, so
    // a constraint's superview is the view the item was added to.
    std::shared_ptr<View> containerOf(int index) {
        const auto& view = views_[size_t(index)];
        auto container = registry_.subviewContainer(doc_.views[size_t(index)].cls, *view);
        return container ? container : view;
    }

    // Asks each object for its connections once per build and keeps the answer, so a controller
    // with outlets and several actions fills one table. References into a std::map stay valid
    // while further tables are added.
    const Connections& connectionsOf(InterfaceObject& obj) {
        auto it = tables_.find(&obj);
        if (it == tables_.end()) {
            it = tables_.emplace(&obj, Connections()).first;
            obj.connections(it->second);
        }
        return it->second;
    }

    // Creates one view with its subviews. Properties are set before the children are added, and a
    // refused value throws, which releases the part of the tree made so far.
    std::shared_ptr<View> build(int index) {
        const ViewSpec& s = doc_.views[size_t(index)];
        std::shared_ptr<View> view = registry_.makeView(s.cls);
        if (!view) fail("class " + quote(s.cls) + " made nothing");
        if (!s.id.empty()) view->setName(s.id);
        if (s.frame) view->setFrame(*s.frame);
        if (s.tag) view->setTag(*s.tag);
        for (const auto& [name, value] : s.properties) {
            const auto* set = registry_.findProperty(s.cls, name);
            std::string error = (*set)(*view, value, ctx_);
            if (!error.empty()) fail("property " + quote(name) + " of " + s.where + ": " + error);
        }
        // The slot must be filled before containerOf, which reads the view from it.
        views_[size_t(index)] = view;
        std::shared_ptr<View> container = containerOf(index);
        for (int child : s.subviews) container->addSubview(build(child));
        return view;
    }

    const InterfaceDocument& doc_;
    const InterfaceRegistry& registry_;
    const InterfaceContext& ctx_;
    std::vector<std::shared_ptr<View>> views_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::map<InterfaceObject*, Connections> tables_;
    std::vector<std::function<void()>> commits_;
};

std::string fileName(std::string_view name, std::string_view type) {
    return std::string(name) + "." + std::string(type);
}

// Accepts a single path component. A separator or a dot name would lead out of the bundle's
// folder, and a zero byte would end the path early when it reaches the system as a C string.
bool safeName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

// --- bundle ---------------------------------------------------------------------------------------

InterfaceBundle::InterfaceBundle(std::string folder, InterfaceRegistry registry, Options options)
    : folder_(std::move(folder)), registry_(std::move(registry)), options_(std::move(options)) {}

// A log function from the options receives the bare line, without the prefix and line break that
// are added for standard error.
void InterfaceBundle::logError(std::string_view file, const std::string& message) const {
    std::string line = std::string(file) + ": " + message;
    if (options_.errorLog) {
        options_.errorLog(line);
        return;
    }
    line = "[velto.ui] " + line + "\n";
    // The line goes out in a single call and its result is dropped, as there is nowhere left to
    // report a failed log.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

namespace {

// Reads "<folder>/<name>.<type>": the bytes' property list, or null (logged).
std::optional<Value> readDocument(const InterfaceBundle& bundle, std::string_view name, std::string_view type) {
    std::string file = fileName(name, type);
    if (!safeName(name)) {
        bundle.logError(file, "not a file name");
        return std::nullopt;
    }
    // The size limit is passed to the reader, so a file has the same limit as bytes handed over in
    // memory.
    PlistRead r = PropertyList::readFile(bundle.folder() + "/" + file, InterfaceBundle::kMaxFileSize);
    if (!r.ok()) {
        bundle.logError(file, r.status == PlistStatus::NotFound ? "no such file in " + bundle.folder()
                                                                 : "not a property list we accept: " + r.error);
        return std::nullopt;
    }
    return std::move(r.value);
}

// The file argument is just a label for the log; nothing is opened under that name.
std::optional<Value> readBytes(const InterfaceBundle& bundle, const void* bytes, size_t size, std::string_view file) {
    if (size > InterfaceBundle::kMaxFileSize) {
        bundle.logError(file, "too large");
        return std::nullopt;
    }
    PlistRead r = PropertyList::read(bytes, size);
    if (!r.ok()) {
        bundle.logError(file, "not a property list we accept: " + r.error);
        return std::nullopt;
    }
    return std::move(r.value);
}

// Parses, builds, checks and commits a nib, and returns its top views in file order. The owner may
// be null as long as the file has no owner outlets and no action without a target. A failure
// unwinds before commit, so the owner is left as it was and the new views are released.
std::vector<std::shared_ptr<View>> buildNib(const InterfaceBundle& bundle, const Value& root, std::string_view file,
                                            InterfaceObject* owner, const InterfaceContext& ctx) {
    try {
        auto doc = parseNib(root, bundle.registry());
        Builder b(*doc, bundle.registry(), ctx);
        std::vector<std::shared_ptr<View>> out;
        for (int r : doc->roots) out.push_back(b.tree(r));
        if (!doc->outlets.empty()) {
            if (!owner) fail("outlet " + quote(doc->outlets.front().first) + " of the file's owner: there is no owner");
            b.outlets(*owner, "the file's owner", doc->outlets);
        }
        // The owner comes as a plain pointer, so there is nothing to watch: an empty weak pointer
        // together with false means its handlers run without a check.
        b.connect(owner, "the file's owner", {}, false);
        b.commit();
        return out;
    } catch (const Failure& f) {
        bundle.logError(file, f.message);
        return {};
    }
}

}  // namespace

// An empty result means failure, whether in reading or in building, and the reason is in the log.
// A nib that loads has at least one view, since an empty "objects" is refused.
std::vector<std::shared_ptr<View>> InterfaceBundle::loadNibNamed(std::string_view name, InterfaceObject* owner) const {
    auto root = readDocument(*this, name, "nib");
    if (!root) return {};
    return buildNib(*this, *root, fileName(name, "nib"), owner, options_.context);
}

std::vector<std::shared_ptr<View>> InterfaceBundle::loadNib(const void* bytes, size_t size, std::string_view file,
                                                            InterfaceObject* owner) const {
    auto root = readBytes(*this, bytes, size, file);
    if (!root) return {};
    return buildNib(*this, *root, file, owner, options_.context);
}

// Parses the file and checks its references, but creates no views. Bad property values, missing
// images and outlets that a class does not know show up when a scene is instantiated.
std::shared_ptr<Storyboard> InterfaceBundle::storyboardWithName(std::string_view name) const {
    auto root = readDocument(*this, name, "storyboard");
    if (!root) return nullptr;
    std::string file = fileName(name, "storyboard");
    try {
        auto doc = parseStoryboard(*root, registry_);
        return std::shared_ptr<Storyboard>(new Storyboard(*this, file, std::move(doc)));
    } catch (const Failure& f) {
        logError(file, f.message);
        return nullptr;
    }
}

// The counterpart for bytes in memory; file serves as the storyboard's name in later log lines as
// well.
std::shared_ptr<Storyboard> InterfaceBundle::loadStoryboard(const void* bytes, size_t size, std::string_view file) const {
    auto root = readBytes(*this, bytes, size, file);
    if (!root) return nullptr;
    try {
        auto doc = parseStoryboard(*root, registry_);
        return std::shared_ptr<Storyboard>(new Storyboard(*this, std::string(file), std::move(doc)));
    } catch (const Failure& f) {
        logError(file, f.message);
        return nullptr;
    }
}

// --- storyboard -----------------------------------------------------------------------------------

Storyboard::Storyboard(const InterfaceBundle& bundle, std::string file, std::unique_ptr<InterfaceDocument> doc)
    : bundle_(bundle), file_(std::move(file)), doc_(std::move(doc)) {}

// Defined here because destroying the unique_ptr needs the complete InterfaceDocument, which this
// file defines.
Storyboard::~Storyboard() = default;

std::vector<std::string> Storyboard::identifiers() const {
    std::vector<std::string> out;
    for (const auto& s : doc_->scenes) out.push_back(s.identifier);
    return out;
}

// Identifiers are unique within a storyboard, so the first match is the one meant. An unknown
// identifier is logged and gives null.
std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(std::string_view identifier) const {
    for (size_t i = 0; i < doc_->scenes.size(); ++i)
        if (doc_->scenes[i].identifier == identifier) return build(i);
    bundle_.logError(file_, "no scene " + quote(identifier));
    return nullptr;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    if (doc_->initial.empty()) {
        bundle_.logError(file_, "no initial scene");
        return nullptr;
    }
    return instantiateViewControllerWithIdentifier(doc_->initial);
}

// Each call makes a new controller with its own views; the document is just read, so a scene can
// be instantiated repeatedly. On failure the half-made controller is released and the result is
// null.
std::shared_ptr<ViewController> Storyboard::build(size_t scene) const {
    const SceneSpec& s = doc_->scenes[scene];
    try {
        std::shared_ptr<ViewController> controller = bundle_.registry_.makeController(s.cls);
        if (!controller) fail("class " + quote(s.cls) + " made nothing");
        std::string what = s.cls + " (scene " + quote(s.identifier) + ")";
        Builder b(*doc_, bundle_.registry_, bundle_.options_.context);
        std::shared_ptr<View> view = b.tree(s.view);
        // The controller has to be an InterfaceObject only if the scene gives it outlets or sends
        // it actions without a target. A plain controller works otherwise.
        auto* owner = dynamic_cast<InterfaceObject*>(controller.get());
        if (!s.outlets.empty()) {
            if (!owner) fail(what + " takes no outlets");
            b.outlets(*owner, what, s.outlets);
        }
        // The controller is passed as a weak pointer, so the controls in its view do not keep it
        // alive, and its handlers go quiet once it is gone.
        b.connect(owner, what, controller, true);
        b.commit();
        // The controller receives its view after commit, so views that wake in there run before
        // this is set. The controller itself wakes last, with its outlets, its actions and its
        // view in place.
        controller->setStoryboardView(std::move(view));
        if (owner) owner->awakeFromNib();
        return controller;
    } catch (const Failure& f) {
        bundle_.logError(file_, f.message);
        return nullptr;
    }
}

}  // namespace velto::port::ui
