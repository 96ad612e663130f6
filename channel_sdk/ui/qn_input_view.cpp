/*
 * Implements a comment bar for the bottom of its superview: a growing text field with a
 * placeholder, a button that swaps the system keyboard for stickers, and a send button. Cutting
 * and the sticker keyboard report their edits to textViewDidChange as typing does, so restyling,
 * resizing and the delegate call happen in one place. keepsPreMode_ marks the bar at rest and
 * fixes its height, so it must be set before heightThatFits is asked. Keyboard notifications move
 * the bar along with the keyboard. Accessors build the subviews on first use, while the destructor
 * reads the members directly so as not to create them.
 */
#include "channel_sdk/ui/qn_input_view.h"

#include <algorithm>
#include <limits>

#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_backed_string.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/device/device_profile.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"

namespace velto::channel_sdk {

namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at i and its length in units (a lone surrogate is one unit of its own).
char32_t codePointAt(std::u16string_view t, size_t i, size_t* units) {
    // The bound is tested before the second unit is read, so a high surrogate at the end of the
    // text counts as one unit.
    if (isHigh(t[i]) && i + 1 < t.size() && isLow(t[i + 1])) {
        *units = 2;
        // Each half carries ten bits above the 0x10000 offset: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t(t[i]) - 0xD800) << 10) + (char32_t(t[i + 1]) - 0xDC00);
    }
    *units = 1;
    return t[i];
}

// These lie outside the ranges of isEmojiBase, so one counts as an emoji only when another follows
// it; the two together form a flag.
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
// The skin tones of isSkinTone fall inside the second range, so a tone with no base before it
// still counts as an emoji of its own.
bool isEmojiBase(char32_t c) {
    return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F300 && c <= 0x1F77F) || (c >= 0x1F900 && c <= 0x1F9FF);
}
bool isSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

}  // namespace

// --- text view -------------------------------------------------------------------------------

QNStickerTextView::QNStickerTextView(const ui::Rect& frame) : TextView(frame) {
    observer_ = port::NotificationCenter::defaultCenter().addObserver(
        ui::kTextViewTextDidChangeNotification, [this](const port::Notification& n) {
            if (uint64_t(n.userInfo[ui::kTextEditorSerialUserInfoKey].asInt(-1)) == serial()) qn_textDidChange();
        });
}

QNStickerTextView::~QNStickerTextView() { port::NotificationCenter::defaultCenter().removeObserver(observer_); }

// Built hidden on first use; showPlaceholderIfNeeded decides when it is seen. The const getters
// read the member instead, so asking for the text or colour creates nothing.
const std::shared_ptr<ui::Label>& QNStickerTextView::placeholderLabel() {
    if (!placeholderLabel_) {
        placeholderLabel_ = std::make_shared<ui::Label>();
        placeholderLabel_->setBackgroundColor(ui::Color::clear());
        placeholderLabel_->setFont(font());
        placeholderLabel_->setHidden(true);
        addSubview(placeholderLabel_);
    }
    return placeholderLabel_;
}

std::string QNStickerTextView::placeholder() const { return placeholderLabel_ ? placeholderLabel_->text() : std::string(); }

void QNStickerTextView::setPlaceholder(const std::string& text) {
    placeholderLabel()->setText(text);
    setNeedsLayout();
}

ui::Color QNStickerTextView::placeholderColor() const {
    return placeholderLabel_ ? placeholderLabel_->textColor() : ui::Color::black();
}

void QNStickerTextView::setPlaceholderColor(const ui::Color& color) { placeholderLabel()->setTextColor(color); }

// Text set from code checks the placeholder here, since qn_textDidChange is reached only through
// the notification.
void QNStickerTextView::setText(std::string_view utf8) {
    TextView::setText(utf8);
    showPlaceholderIfNeeded();
}

void QNStickerTextView::setAttributedText(ui::AttributedString text) {
    TextView::setAttributedText(std::move(text));
    showPlaceholderIfNeeded();
}

void QNStickerTextView::setFont(ui::FontRef font) {
    TextView::setFont(std::move(font));
    // The parameter has been moved from by now, so the font is read back from the view.
    placeholderLabel()->setFont(this->font());
}

bool QNStickerTextView::shouldShowPlaceholder() const { return text16().empty() && !placeholder().empty(); }

void QNStickerTextView::showPlaceholderIfNeeded() {
    if (shouldShowPlaceholder())
        showPlaceholder();
    else
        hidePlaceholder();
}

void QNStickerTextView::showPlaceholder() { placeholderLabel()->setHidden(false); }
void QNStickerTextView::hidePlaceholder() { placeholderLabel()->setHidden(true); }

// Lines the placeholder up with the first character by taking x, and normally y, from the caret at
// position 0. With verticalCenter_ it is centred instead: a 19-point text in 44 points starts at
// 12.5, and one taller than the view is held at 0.
ui::Rect QNStickerTextView::placeholderFrame() {
    const ui::Rect r = EKRectInsetEdges(bounds(), retainedContentInsets());
    const auto& label = placeholderLabel();
    const ui::Size s = ek_sizeWithFont(label->text(), label->font(), ui::Size{r.size.width, std::numeric_limits<double>::max()});
    const ui::Rect c = caretRectForPosition(0);
    const double y = verticalCenter_ ? std::max((bounds().size.height - s.height) / 2, 0.0) : c.origin.y;
    return ui::Rect(c.origin.x, y, s.width, s.height);
}

void QNStickerTextView::verticalCenterContent() {
    const double used = usedRect().size.height;
    ui::EdgeInsets inset = textContainerInset();
    // Half of the free height goes above the text: 40 points used out of 100 give a top inset of
    // 30.
    if (bounds().size.height >= used) inset.top = (bounds().size.height - used) / 2;
    setTextContainerInset(inset);
}

void QNStickerTextView::layoutSubviews() {
    // The base class lays out first because placeholderFrame reads the caret position from that
    // layout.
    TextView::layoutSubviews();
    showPlaceholderIfNeeded();
    placeholderLabel()->setFrame(placeholderFrame());
    // At the back the label cannot cover the text or the caret.
    sendSubviewToBack(placeholderLabel().get());
    if (verticalCenter_) verticalCenterContent();
}

// After an edit, scrolls to the end of the content if the caret's lower edge has dropped below the
// visible part. Otherwise the offset is left alone, so typing in view does not make the text jump.
void QNStickerTextView::qn_textDidChange() {
    showPlaceholderIfNeeded();
    const ui::Rect c = caretRectForPosition(selectedRange().location);
    const ui::EdgeInsets in = contentInset();
    if (c.maxY() > bounds().size.height + contentOffset().y - in.bottom - in.top) {
        // The bottom of the text: the largest offset the content allows.
        const ui::Size content = contentSize();
        const double x = std::max(content.width + in.right - bounds().size.width, -in.left);
        // Content 200 high in a view of 91 scrolls to 109 with no insets. Content of 50 would give
        // -41, so the offset stops at the negated top inset, the start of the text.
        const double y = std::max(content.height + in.bottom - bounds().size.height, -in.top);
        setContentOffset(ui::Point{x, y});
    }
}

// Puts plain text on the pasteboard in place of attributed text. With no plain text for the
// selection the pasteboard keeps what it had.
void QNStickerTextView::copy() {
    const auto plain = ek_plainTextForRange(attributedText(), selectedRange());
    if (plain && !plain->empty()) ui::Pasteboard::general().setString(ui::toUtf8(*plain));
}

void QNStickerTextView::cut() {
    const ui::TextRange range = selectedRange();
    const auto plain = ek_plainTextForRange(attributedText(), range);
    if (!plain || plain->empty()) return;
    ui::Pasteboard::general().setString(ui::toUtf8(*plain));
    // Works on a copy and sets it back whole, so the caret has to be placed afterwards: cutting 4
    // units at 3 leaves it at 3.
    ui::AttributedString text = attributedText();
    text.deleteCharacters(range);
    setAttributedText(std::move(text));
    setSelectedRange({range.location, 0});
    // Reported by hand so that the bar refits its height after a cut, as it does after typing.
    if (delegate()) delegate()->textViewDidChange(*this);
}

// --- input bar -------------------------------------------------------------------------------

QNInputView::QNInputView(const ui::Rect& frame) : View(frame) {
    setBackgroundColor(ui::Color{1, 1, 1, 1});
    // Added before the field so that the grey background lies beneath the text.
    addSubview(bgView());
    addSubview(textView());
    addSubview(emojiBtn());
    addSubview(sendBtn());
    auto& center = port::NotificationCenter::defaultCenter();
    showObserver_ = center.addObserver(ui::kKeyboardWillShowNotification,
                                       [this](const port::Notification& n) { keyboardWillShow(n); });
    hideObserver_ = center.addObserver(ui::kKeyboardWillHideNotification,
                                       [this](const port::Notification& n) { keyboardWillHide(n); });
}

// The observers hold a raw this and must go with the bar. The text view and the sticker keyboard
// are shared, so another owner may keep them longer; clearing their delegates stops calls into a
// destroyed bar.
QNInputView::~QNInputView() {
    auto& center = port::NotificationCenter::defaultCenter();
    center.removeObserver(showObserver_);
    center.removeObserver(hideObserver_);
    if (textView_) textView_->setDelegate(nullptr);
    if (stickerKeyboard_) stickerKeyboard_->setDelegate(nullptr);
}

const std::shared_ptr<QNStickerTextView>& QNInputView::textView() {
    if (!textView_) {
        textView_ = std::make_shared<QNStickerTextView>(bounds());
        textView_->setDelegate(this);
        textView_->setBackgroundColor(ui::Color::clear());
        textView_->setFont(ui::Font::systemFont(16));
        textView_->scrollsToTop = false;
        textView_->setReturnKeyType(ui::ReturnKeyType::Send);
        textView_->setEnablesReturnKeyAutomatically(true);
        textView_->setPlaceholder("请输入评论内容");
        textView_->setPlaceholderColor(colorOrBlack("#B4B4B4"));
        textView_->setTextContainerInset(ui::EdgeInsets{});
    }
    return textView_;
}

const std::shared_ptr<EKButton>& QNInputView::emojiBtn() {
    if (!emojiBtn_) {
        emojiBtn_ = std::make_shared<EKButton>();
        emojiBtn_->setTouchInsets(ui::EdgeInsets{-12, -20, -12, -20});
        emojiBtn_->addAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&, ui::ControlEvent) { toggleKeyboardDidClick(); });
        // Must come after the button is stored, since setEmojiImage uses emojiBtn_ directly and
        // not through this accessor.
        setEmojiImage("qn_tab_emoji0.png");
    }
    return emojiBtn_;
}

const std::shared_ptr<ui::Button>& QNInputView::sendBtn() {
    if (!sendBtn_) {
        sendBtn_ = std::make_shared<ui::Button>();
        sendBtn_->setTitle("发送");
        sendBtn_->setTitleColor(colorWithHexString("#6137E7"));
        sendBtn_->setTitleFont(ui::Font::systemFont(17));
        sendBtn_->addAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&, ui::ControlEvent) { doSendBtnClick(); });
    }
    return sendBtn_;
}

const std::shared_ptr<ui::View>& QNInputView::bgView() {
    if (!bgView_) {
        bgView_ = std::make_shared<ui::View>();
        bgView_->setBackgroundColor(colorWithHexString("#f0f0f0"));
        bgView_->layer().cornerRadius = 3;
        bgView_->setClipsToBounds(true);
    }
    return bgView_;
}

// Built only when the user first switches to stickers, with the width the bar has at that moment.
const std::shared_ptr<QNStickerKeyboard>& QNInputView::stickerKeyboard() {
    if (!stickerKeyboard_) {
        stickerKeyboard_ = std::make_shared<QNStickerKeyboard>();
        stickerKeyboard_->setFrame(ui::Rect(0, 0, frame().size.width, stickerKeyboard_->heightThatFits()));
        stickerKeyboard_->setDelegate(this);
    }
    return stickerKeyboard_;
}

const std::shared_ptr<ui::View>& QNInputView::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = std::make_shared<ui::View>();
        bottomBGView_->setBackgroundColor(ui::Color{1, 1, 1, 1});
    }
    return bottomBGView_;
}

void QNInputView::setEmojiImage(const char* name) {
    emojiImageName_ = name;
    emojiBtn_->setName(name);
    emojiBtn_->setImage(sdkImageNamed(name));
}

// Does not create the field: a bar that has none yet gives an empty string, as does text with no
// plain form.
std::string QNInputView::plainText() const {
    if (!textView_) return {};
    const auto& text = textView_->attributedText();
    return ui::toUtf8(ek_plainTextForRange(text, text.rangeOfAll()).value_or(std::u16string()));
}

void QNInputView::clearText() {
    textView()->setText("");
    textView()->setFont(ui::Font::systemFont(16));
    // Goes through the bar's own resignFirstResponder, which also restores the resting height and
    // the keyboard icon.
    if (textView()->isFirstResponder()) resignFirstResponder();
}

double QNInputView::heightWithLine(int lines) {
    // One line: what port/text measures for an empty text in the field's font (its line
    // height), within the field's width.
    const auto font = ui::Font::systemFont(16);
    double line = ui::Label::measure("", *font, textView()->frame().size.width).height;
    if (line <= 0) line = font->lineHeight();
    // The gap of 5 between lines has to match the lineSpacing in refreshTextUI. With a 19-point
    // line, four lines take 4 * 19 + 3 * 5 = 91.
    return lines * line + (lines - 1) * 5;
}

// While editing, the bar grows with its text from one line to four, after which the field scrolls.
// The two 12.5 margins are those of fieldFrame: with a 19-point line the height runs from 44 to
// 116, so a single line is as tall as the bar at rest.
double QNInputView::heightThatFits() {
    if (keepsPreMode_) return 44;
    const double used = textView()->usedRect().size.height;
    return std::min(heightWithLine(4), std::max(heightWithLine(1), used)) + 12.5 + 12.5;
}

// Keeps the icon, the field's input view and keyboardType_ in step. A request for the current type
// returns at once, which avoids reloading the keyboard for nothing.
void QNInputView::changeKeyboardTo(uint64_t type) {
    if (type == keyboardType_) return;
    switch (type) {
    case Emoji:
        setEmojiImage("qn_tab_emoji1.png");
        textView()->setInputView(stickerKeyboard());
        textView()->reloadInputViews();
        break;
    case System:
        setEmojiImage("qn_tab_emoji0.png");
        textView()->setInputView(nullptr);
        textView()->reloadInputViews();
        break;
    case None:
        setEmojiImage("qn_tab_emoji0.png");
        textView()->setInputView(nullptr);
        // No reload here: this case is used while focus is being given up, so there is no keyboard
        // left to swap.
        break;
    default:
        break;
    }
    keyboardType_ = type;
}

bool QNInputView::isFirstResponder() { return textView()->isFirstResponder(); }

bool QNInputView::resignFirstResponder() {
    View::resignFirstResponder();
    // The resting state is set before the field gives up focus, so code that runs as editing ends
    // already measures the height of 44.
    keepsPreMode_ = true;
    changeKeyboardTo(None);
    setNeedsLayout();
    return textView()->resignFirstResponder();
}

// Keeps the white filler directly under the bar: a bar ending at y 500 on a screen 812 high gets a
// filler 312 high. Both frames use the superview's coordinates, because the filler is the bar's
// sibling.
void QNInputView::setFrame(const ui::Rect& frame) {
    View::setFrame(frame);
    const double bottom = this->frame().maxY();
    bottomBGView()->setFrame(
        ui::Rect(0, bottom, bounds().size.width, ui::Screen::mainScreen().bounds().size.height - bottom));
}

void QNInputView::setFrame(const ui::Rect& frame, bool animated) {
    // An unchanged frame stops here, so typing within a line starts no animation.
    if (frame == this->frame()) return;
    textView()->scrollRangeToVisible(textView()->selectedRange());
    // The model takes the frame at once; an animated change is shown moving there over
    // kFrameChangeSeconds from where the bar is shown now.
    const auto change = [this, &frame] {
        setFrame(frame);
        setNeedsLayout();
    };
    if (animated)
        ui::animateWithDuration(kFrameChangeSeconds, 0, ui::AnimationOption::beginFromCurrentState, change);
    else
        change();
}

void QNInputView::followKeyboard(const port::Notification& n, const ui::Rect& frame) {
    // Over the keyboard's own duration, so that the bar moves with it.
    const double duration = n.userInfo[ui::kKeyboardAnimationDurationUserInfoKey].asReal(0);
    ui::animateWithDuration(duration, [this, &frame] {
        setFrame(frame);
        setNeedsLayout();
    });
}

void QNInputView::toggleKeyboardDidClick() {
    // Focus comes first: when editing begins, textViewShouldBeginEditing selects System, and the
    // next step then turns that into Emoji. A tap on a resting bar therefore opens the stickers
    // directly.
    if (!textView()->isFirstResponder()) textView()->becomeFirstResponder();
    changeKeyboardTo(keyboardType_ == System ? Emoji : System);
}

void QNInputView::doSendBtnClick() {
    if (delegate_) delegate_->inputViewDidClickSendButton(*this);
}

bool QNInputView::textViewShouldBeginEditing(ui::TextView&) {
    keepsPreMode_ = false;
    changeKeyboardTo(System);
    return delegate_ ? delegate_->inputViewShouldBeginEditing(*this) : true;
}

bool QNInputView::textViewShouldChangeText(ui::TextView&, ui::TextRange, std::string_view with) {
    // The return key sends and adds no line break. Only a lone "\n" is taken as that key, so
    // pasted text with line breaks among other characters goes in.
    if (with == "\n") {
        doSendBtnClick();
        return false;
    }
    return true;
}

// Counts the inset only where reportsSafeArea says so; otherwise the bar goes down to the very
// bottom of the view.
double QNInputView::bottomSafeInset(const ui::View& view) const {
    return reportsSafeArea() ? view.safeAreaInsets().bottom : 0;
}

void QNInputView::textViewDidEndEditing(ui::TextView&) {
    keepsPreMode_ = true;
    if (View* super = superview()) {
        const double h = heightThatFits();
        const ui::Rect f = frame();
        // In a superview 812 high with an inset of 34, the resting bar of 44 is placed at y 734.
        setFrame(ui::Rect(f.minX(), super->bounds().size.height - h - bottomSafeInset(*super), f.size.width, h), false);
    }
    if (delegate_) delegate_->inputViewDidEndEditing(*this);
}

void QNInputView::textViewDidChange(ui::TextView&) {
    // Restyling comes before measuring, since the font and line spacing decide the height that the
    // text uses.
    refreshTextUI();
    const double h = heightThatFits();
    const ui::Rect f = frame();
    // The lower edge stays put and the bar grows upwards: one that ends at 444 and now needs 70
    // moves its top to 374.
    setFrame(ui::Rect(f.minX(), f.maxY() - h, f.size.width, h), true);
    // Sets the field to its new size right away instead of leaving it to the next layout pass.
    if (!keepsPreMode_) textView()->setFrame(fieldFrame());
    if (delegate_) delegate_->inputViewDidChange(*this);
}

void QNInputView::stickerKeyboardDidClickEmoji(QNStickerKeyboard&, const QNEmojiRef& emoji) {
    if (!emoji) return;
    auto& field = *textView();
    const ui::TextRange selected = field.selectedRange();
    ui::AttributedString inserted(emoji->image());
    // The emoji's own characters are attached as its backing string, for ek_plainTextForRange to
    // give back when the text is sent, copied or restyled.
    ek_setTextBackedString(inserted, EKTextBackedString::stringWithString(inserted.string16()), inserted.rangeOfAll());
    ui::AttributedString text = field.attributedText();
    text.replaceCharacters(selected, inserted);
    field.setAttributedText(std::move(text));
    // The caret goes behind the new emoji: two units put in at 3 leave it at 5. It is set after
    // the text, because the position may not exist in the old one.
    field.setSelectedRange({selected.location + inserted.length(), 0});
    textViewDidChange(field);
}

// Tells how many UTF-16 units one press of the delete key removes. It scans from the start because
// flags pair up from the left: of four regional indicators, only counting from the first shows
// which two belong together. With the letter a and one flag, a caret at 5 gives 4, the whole flag.
size_t QNInputView::emojiLengthBefore(std::u16string_view text, size_t position) {
    position = std::min(position, text.size());
    if (position == 0) return 0;
    // Matches in text order, each search resuming where the last match ended, as a regular
    // expression's enumeration does.
    size_t i = 0;
    while (i < position) {
        size_t u1 = 0, u2 = 0;
        const char32_t c = codePointAt(text, i, &u1);
        size_t length = 0;
        const bool hasNext = i + u1 < text.size();
        const char32_t next = hasNext ? codePointAt(text, i + u1, &u2) : 0;
        if (isRegionalIndicator(c) && hasNext && isRegionalIndicator(next))
            length = u1 + u2;
        else if (isEmojiBase(c))
            length = hasNext && (isSkinTone(next) || next == 0xFE0F) ? u1 + u2 : u1;
        if (length == 0) {
            i += u1;
            continue;
        }
        // A match counts only if it ends right at the caret. One that reaches past it ends the
        // loop, and the fallback below removes a single code point.
        if (i + length == position) return length;
        i += length;
    }
    // No emoji ends at the caret: the code point before it, both halves of a pair together.
    return position >= 2 && isLow(text[position - 1]) && isHigh(text[position - 2]) ? 2 : 1;
}

void QNInputView::stickerKeyboardDidClickDeleteButton(QNStickerKeyboard&) {
    auto& field = *textView();
    const ui::TextRange selected = field.selectedRange();
    // With the caret at the start and nothing selected there is nothing to delete, and the
    // delegate is not told of a change.
    if (selected.location == 0 && selected.length == 0) return;
    ui::AttributedString text = field.attributedText();
    size_t caret = selected.location;
    if (selected.length > 0) {
        text.deleteCharacters(selected);
    } else {
        // The count is at least 1 here, because the caret is past 0, and it is taken off the caret
        // as well as the text.
        const size_t n = emojiLengthBefore(text.string16(), caret);
        text.deleteCharacters({caret - n, n});
        caret -= n;
    }
    field.setAttributedText(std::move(text));
    field.setSelectedRange({caret, 0});
    textViewDidChange(field);
}

void QNInputView::stickerKeyboardDidClickSendButton(QNStickerKeyboard&) { doSendBtnClick(); }

// While the field is being edited the bar claims every point, so touches beyond its edges can
// reach touchesBegan and dismiss the keyboard.
bool QNInputView::pointInside(ui::Point p, const ui::Event* event) const {
    if (textView_ && textView_->isFirstResponder()) return true;
    return View::pointInside(p, event);
}

void QNInputView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    bool inside = false;
    // One touch within the real bounds is enough to treat the event as the bar's own and keep the
    // keyboard open.
    for (const ui::Touch* t : touches) inside = inside || bounds().contains(t->locationInView(this));
    if (inside) {
        View::touchesBegan(touches, event);
        return;
    }
    if (textView()->isFirstResponder()) resignFirstResponder();
}

void QNInputView::draw(ui::DrawContext& context) const {
    // One device pixel and not one point, which keeps the line along the top edge as thin as the
    // screen allows.
    const double p = EKOnePixelWidth();
    context.fillRect(ui::Rect(0, 0, bounds().size.width, p), colorOrBlack("#D2D2D2"));
}

ui::Rect QNInputView::fieldFrame() const {
    const double r = frame().minX() + frame().size.width, h = bounds().size.height;
    const double emojiLeft = r - 55 - 29;
    // With a bar 375 wide at x 0 the emoji button starts at 291, and the field runs from 10 to
    // 281, ten points short of it. A bar lower than 25 uses its full height, so the field's height
    // does not turn negative.
    return ui::Rect(10, 12.5, emojiLeft - 20, h - 25 < 0 ? h : h - 25);
}

void QNInputView::layoutSubviews() {
    const double r = frame().minX() + frame().size.width, h = bounds().size.height;
    // Both buttons end 12.5 above the lower edge (36.5 less their height of 24), so they stay
    // beside the last line as the bar grows.
    sendBtn()->setFrame(ui::Rect(r - 55, h - 36.5, 50, 24));
    emojiBtn()->setFrame(ui::Rect(r - 55 - 29, h - 36.5, 24, 24));
    const ui::Rect field = fieldFrame();
    textView()->setFrame(field);
    bgView()->setFrame(ui::Rect(10, 5, field.size.width, h - 10));
    refreshTextUI();
}

// Rebuilds the text from its plain form with one font, colour and line spacing, which also drops
// any styling that came with it.
void QNInputView::refreshTextUI() {
    auto& field = *textView();
    // Marked text belongs to an input method that is still composing, and replacing it would break
    // that off.
    if (field.text16().empty() || field.markedTextRange()) return;
    const size_t s = field.selectedRange().location, a = field.attributedText().length();
    auto style = std::make_shared<ui::ParagraphStyle>();
    style->lineSpacing = 5;
    ui::Attributes attributes{{ui::kFontAttributeName, ui::Font::systemFont(16)},
                              {ui::kForegroundColorAttributeName, colorOrBlack("#3B3B3B")},
                              {ui::kParagraphStyleAttributeName, ui::ParagraphStyleRef(style)}};
    const auto& text = field.attributedText();
    ui::AttributedString restyled(ek_plainTextForRange(text, text.rangeOfAll()).value_or(std::u16string()),
                                  std::move(attributes));
    const size_t b = restyled.length();
    field.setAttributedText(std::move(restyled));
    // The caret keeps its distance from the end of the text: at 4 of 10 it goes to 6 if the new
    // text has 12 units. A difference that would fall below zero becomes 0.
    field.setSelectedRange({s + b >= a ? s + b - a : 0, 0});
}

std::string QNInputView::dumpDetails() const {
    static const char* const names[] = {"none", "system", "emoji"};
    // The names are indexed by the type, so they must follow the order None, System, Emoji; a
    // greater value is printed as a number.
    return std::string(" keyboard=") + (keyboardType_ <= Emoji ? names[keyboardType_] : std::to_string(keyboardType_)) +
           (keepsPreMode_ ? " rest" : "");
}

void QNInputView::keyboardWillShow(const port::Notification& n) {
    View* super = superview();
    if (!super) return;
    // The filler goes in beneath the bar on the first show and stays until the keyboard hides, so
    // repeated notifications do not add it again.
    if (!bottomBGView()->superview()) super->insertSubviewBelow(bottomBGView(), this);
    const double k = ui::rectFromValue(n.userInfo[ui::kKeyboardFrameEndUserInfoKey]).size.height;
    const double v = super->bounds().size.height;
    double t = 0;
    if (v != ui::Screen::mainScreen().bounds().size.height) {
        // A tab bar covers the bottom of a superview shorter than the screen.
        t = 49;
        // If the key window has a bottom inset, the covered strip is taken as 83 instead of 49.
        if (reportsSafeArea())
            if (ui::Window* key = ui::Application::shared().keyWindow(); key && key->safeAreaInsets().bottom > 0) t = 83;
    }
    const double h = heightThatFits();
    const ui::Rect f = frame();
    // The bar's lower edge meets the top of the keyboard. With a keyboard of 300 and a bar of 44,
    // a full-screen superview of 812 gives y 468; one of 763 above a 49-point strip gives 763 -
    // 300 - 44 + 49, again 468.
    followKeyboard(n, ui::Rect(f.minX(), v - k - h + t, f.size.width, h));
}

// Takes the filler away and returns the bar to the bottom of its superview, above the safe area,
// at whatever height heightThatFits gives at that moment.
void QNInputView::keyboardWillHide(const port::Notification& n) {
    View* super = superview();
    if (!super) return;
    if (bottomBGView()->superview()) bottomBGView()->removeFromSuperview();
    const double h = heightThatFits();
    const ui::Rect f = frame();
    followKeyboard(n, ui::Rect(f.minX(), super->bounds().size.height - h - bottomSafeInset(*super), f.size.width, h));
}

}  // namespace velto::channel_sdk
