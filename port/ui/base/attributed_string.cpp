/*
 * Keeps UTF-16 text together with a sorted list of attribute runs that tile it. Attribute edits
 * share one path: clamp the range, split runs at both its ends so that only whole runs lie inside,
 * change those, then merge equal neighbours again. Text edits all end in the attributed
 * replaceCharacters, which also rebuilds the UTF-8 copy. Reads find their run by binary search,
 * which relies on the runs staying sorted and gapless.
 */
#include "port/ui/base/attributed_string.h"

#include <algorithm>

namespace velto::port::ui {

namespace {

const Attributes& emptyAttributes() {
    // Static because attributesAt returns a reference, which must outlive the call.
    static const Attributes none;
    return none;
}

const AttributeValue* find(const Attributes& a, std::string_view name) {
    auto it = a.find(name);
    return it == a.end() ? nullptr : &it->second;
}

bool sameValue(const AttributeValue* a, const AttributeValue* b) {
    // With a null on either side the pointers are compared: absent equals absent, and absent never
    // equals a present value.
    if (!a || !b) return a == b;
    return *a == *b;
}

}  // namespace

AttributedString::AttributedString(std::u16string text, Attributes attributes) : text_(std::move(text)) {
    // An empty text has no runs, so attributes given with it are dropped.
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
    textChanged();
}

AttributedString::AttributedString(std::string_view utf8, Attributes attributes)
    : AttributedString(toUtf16(utf8), std::move(attributes)) {}

AttributedString::AttributedString(std::string text, std::optional<Color> color)
    : AttributedString(std::string_view(text)) {
    if (color) setColor(0, length(), *color);
}

void AttributedString::textChanged() { utf8_ = toUtf8(text_); }

TextRange AttributedString::clamp(TextRange r) const {
    // The length is cut to what is left after start, which avoids adding location and length and
    // overflowing. In a text of 10 units {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    const size_t start = std::min(r.location, text_.size());
    return {start, std::min(r.length, text_.size() - start)};
}

size_t AttributedString::runIndexAt(size_t index) const {
    // The run whose range holds index (runs are sorted and contiguous).
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](size_t i, const AttributeRun& r) { return i < r.range.location; });
    // upper_bound finds the first run that starts after index, so the one before it holds index.
    // With runs starting at 0, 5 and 9, index 5 finds run 2 and returns 1. There must be at least
    // one run, or the subtraction wraps; callers check for that first.
    return size_t(it - runs_.begin()) - 1;
}

const Attributes& AttributedString::attributesAt(size_t index, TextRange* effective) const {
    if (index >= text_.size() || runs_.empty()) {
        if (effective) *effective = {text_.size(), 0};
        return emptyAttributes();
    }
    const AttributeRun& run = runs_[runIndexAt(index)];
    if (effective) *effective = run.range;
    return run.attributes;
}

const AttributeValue* AttributedString::attribute(std::string_view name, size_t index, TextRange* effective) const {
    if (index >= text_.size() || runs_.empty()) {
        if (effective) *effective = {text_.size(), 0};
        return nullptr;
    }
    const size_t at = runIndexAt(index);
    const AttributeValue* value = find(runs_[at].attributes, name);
    if (effective) {
        // Runs also break where other attributes change, so neighbours with the same value of this
        // one are joined. If {0, 3} and {3, 2} share a colour but differ in font, asking for the
        // colour at 1 gives {0, 5}.
        size_t first = at, last = at;
        while (first > 0 && sameValue(find(runs_[first - 1].attributes, name), value)) --first;
        while (last + 1 < runs_.size() && sameValue(find(runs_[last + 1].attributes, name), value)) ++last;
        *effective = {runs_[first].range.location, runs_[last].range.end() - runs_[first].range.location};
    }
    return value;
}

void AttributedString::enumerateAttribute(std::string_view name, TextRange range,
                                          const std::function<void(const AttributeValue*, TextRange)>& fn) const {
    range = clamp(range);
    size_t at = range.location;
    while (at < range.end()) {
        TextRange effective;
        const AttributeValue* v = attribute(name, at, &effective);
        // The effective range can begin before at and end past the requested range, so the
        // reported piece is cut at both sides. It contains at, so end lies beyond at and the loop
        // moves on.
        const size_t end = std::min(effective.end(), range.end());
        // The value points into the runs, so fn must not change this string.
        fn(v, {at, end - at});
        at = end;
    }
}

size_t AttributedString::splitAt(size_t index) {
    // The end of the text has no run to split; the run count returned serves callers as an
    // exclusive upper bound.
    if (index >= text_.size()) return runs_.size();
    const size_t i = runIndexAt(index);
    AttributeRun& run = runs_[i];
    if (run.range.location == index) return i;
    // The tail is built before the run is shortened, since it needs the old end. Splitting {0, 10}
    // at 4 leaves {0, 4} and {4, 6} and returns 1. The insert may move the runs, so the reference
    // run is not used after it.
    AttributeRun tail{{index, run.range.end() - index}, run.attributes};
    run.range.length = index - run.range.location;
    runs_.insert(runs_.begin() + long(i) + 1, std::move(tail));
    return i + 1;
}

void AttributedString::coalesce() {
    std::vector<AttributeRun> out;
    for (AttributeRun& r : runs_) {
        if (!r.range.length) continue;
        // Lengthening the previous run is enough because the runs are contiguous. Merging also
        // keeps the run list in one form for a given content, which operator== depends on.
        if (!out.empty() && out.back().attributes == r.attributes) {
            out.back().range.length += r.range.length;
        } else {
            out.push_back(std::move(r));
        }
    }
    runs_ = std::move(out);
}

void AttributedString::addAttribute(std::string_view name, AttributeValue value, TextRange range) {
    Attributes one;
    one.emplace(std::string(name), std::move(value));
    addAttributes(one, range);
}

void AttributedString::addAttributes(const Attributes& attributes, TextRange range) {
    range = clamp(range);
    if (!range.length) return;
    // The start must be split first: splitting at the later end inserts behind first and leaves
    // that index valid, while the other order could make last stale.
    const size_t first = splitAt(range.location), last = splitAt(range.end());
    for (size_t i = first; i < last; ++i)
        for (const auto& [k, v] : attributes) runs_[i].attributes.insert_or_assign(k, v);
    coalesce();
}

void AttributedString::removeAttribute(std::string_view name, TextRange range) {
    range = clamp(range);
    if (!range.length) return;
    const size_t first = splitAt(range.location), last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) {
        auto it = runs_[i].attributes.find(name);
        if (it != runs_[i].attributes.end()) runs_[i].attributes.erase(it);
    }
    coalesce();
}

void AttributedString::setAttributes(const Attributes& attributes, TextRange range) {
    range = clamp(range);
    if (!range.length) return;
    const size_t first = splitAt(range.location), last = splitAt(range.end());
    // Replaces the whole attribute set, where addAttributes keeps names it was not given.
    for (size_t i = first; i < last; ++i) runs_[i].attributes = attributes;
    coalesce();
}

void AttributedString::replaceCharacters(TextRange range, std::u16string_view text) {
    range = clamp(range);
    // Stays empty when there is no text to inherit from. Otherwise it is a copy, as the runs it
    // comes from are about to be cut.
    Attributes attributes;
    if (!text_.empty()) {
        size_t from = range.location;
        if (!range.length && from > 0) --from;
        attributes = attributesAt(std::min(from, text_.size() - 1));
    }
    replaceCharacters(range, AttributedString(std::u16string(text), std::move(attributes)));
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& with) {
    range = clamp(range);
    // Cut the runs at both ends, drop those inside, shift those after, put the new ones in.
    const size_t first = splitAt(range.location);
    // Both splits come before text_ changes, because splitAt measures against the current text
    // length.
    const size_t last = splitAt(range.end());
    runs_.erase(runs_.begin() + long(first), runs_.begin() + long(last));
    // Signed, since a shorter replacement moves later runs left: 1 unit in place of 3 gives -2,
    // and a run at 7 moves to 5.
    const long delta = long(with.length()) - long(range.length);
    for (size_t i = first; i < runs_.size(); ++i) runs_[i].range.location = size_t(long(runs_[i].range.location) + delta);
    std::vector<AttributeRun> added = with.runs_;
    for (AttributeRun& r : added) r.range.location += range.location;
    runs_.insert(runs_.begin() + long(first), added.begin(), added.end());
    text_.replace(range.location, range.length, with.text_);
    // The new runs may match their neighbours at either seam, so they are merged here.
    coalesce();
    textChanged();
}

void AttributedString::insert(const AttributedString& text, size_t at) {
    replaceCharacters(TextRange{std::min(at, length()), 0}, text);
}

void AttributedString::append(const AttributedString& other) { insert(other, length()); }

void AttributedString::deleteCharacters(TextRange range) { replaceCharacters(range, AttributedString()); }

AttributedString AttributedString::substring(TextRange range) const {
    range = clamp(range);
    AttributedString out;
    out.text_ = text_.substr(range.location, range.length);
    for (const AttributeRun& r : runs_) {
        // Each run is intersected with the range and moved to start from 0. With runs {0, 4} and
        // {4, 6}, the substring {2, 5} gets {0, 2} and {2, 3}. Neighbours already differ, so no
        // merging is needed.
        const size_t s = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
        if (s < e) out.runs_.push_back({{s - range.location, e - s}, r.attributes});
    }
    out.textChanged();
    return out;
}

void AttributedString::setColor(size_t start, size_t end, const Color& color) {
    end = std::min(end, text_.size());
    // Unlike the range methods this takes an end, so a reversed pair must be stopped before the
    // subtraction wraps.
    if (start >= end) return;
    addAttribute(kForegroundColorAttributeName, color, {start, end - start});
}

void AttributedString::deleteFront(size_t count) { deleteCharacters({0, count}); }

std::optional<Color> AttributedString::colorAt(size_t index) const {
    const Color* c = attributeAs<Color>(kForegroundColorAttributeName, index);
    return c ? std::optional<Color>(*c) : std::nullopt;
}

std::vector<ColorRun> AttributedString::runs() const {
    std::vector<ColorRun> out;
    enumerateAttribute(kForegroundColorAttributeName, rangeOfAll(), [&](const AttributeValue* v, TextRange r) {
        // Stretches without a colour, or with another type of value under that name, are left out,
        // so the result can have gaps.
        const Color* c = v ? std::get_if<Color>(v) : nullptr;
        if (c) out.push_back({r.location, r.end(), *c});
    });
    return out;
}

bool AttributedString::operator==(const AttributedString& other) const {
    // utf8_ is derived from text_ and needs no comparison.
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].range != other.runs_[i].range || runs_[i].attributes != other.runs_[i].attributes) return false;
    return true;
}

}  // namespace velto::port::ui
