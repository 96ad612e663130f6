#pragma once
// The comment input bar and its text field. QNStickerTextView is a multi-line text view with a
// placeholder label, optional vertical centring, scrolling that keeps the caret in sight, and
// copy and cut that put plain text (emoji as their characters) on the pasteboard.
// QNInputView holds the field, an emoji button and a send button: it rides on the keyboard
// (keyboard notifications), swaps the system keys for the emoji keyboard and back, inserts and
// deletes emoji (a whole emoji per delete press), grows from one to four lines keeping its
// bottom edge, and tells its delegate when the user sends (send button, return key, the emoji
// keyboard's send). Its moves are view animations on the Clock: over the keyboard's duration
// when it follows the keyboard, over 0.25 s when it grows or shrinks (like any view animation,
// the bar takes no touches while it moves). The comment screens own it. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "channel_sdk/ui/ek_button.h"
#include "channel_sdk/ui/qn_sticker_keyboard.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/views/label.h"
#include "port/ui/views/text_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNStickerTextView : public ui::TextView {
public:
    explicit QNStickerTextView(const ui::Rect& frame = ui::Rect());
    ~QNStickerTextView() override;
    std::string className() const override { return "QNStickerTextView"; }

    const std::shared_ptr<ui::Label>& placeholderLabel();
    std::string placeholder() const;
    void setPlaceholder(const std::string& text);
    ui::Color placeholderColor() const;
    void setPlaceholderColor(const ui::Color& color);
    bool verticalCenter() const { return verticalCenter_; }
    void setVerticalCenter(bool on) { verticalCenter_ = on; }
    static constexpr ui::EdgeInsets retainedContentInsets() { return {8, 4, 8, 4}; }

    // The text view's own, each followed by showPlaceholderIfNeeded (the font also goes to the
    // placeholder label).
    void setText(std::string_view utf8);
    void setAttributedText(ui::AttributedString text);
    void setFont(ui::FontRef font);

    bool shouldShowPlaceholder() const;
    void showPlaceholderIfNeeded();
    void showPlaceholder();
    void hidePlaceholder();
    ui::Rect placeholderFrame();
    void verticalCenterContent();

    // Plain text of the selection (emoji as their characters) on the general pasteboard.
    void copy() override;
    // The same, then the selection removed and the delegate told, when there was text.
    void cut() override;

    void layoutSubviews() override;

private:
    void qn_textDidChange();
    std::shared_ptr<ui::Label> placeholderLabel_;
    bool verticalCenter_ = false;
    port::NotificationCenter::Token observer_ = 0;
};

class QNInputView;

class QNInputViewDelegate {
public:
    virtual ~QNInputViewDelegate() = default;
    virtual bool inputViewShouldBeginEditing(QNInputView&) { return true; }
    virtual void inputViewDidEndEditing(QNInputView&) {}
    virtual void inputViewDidChange(QNInputView&) {}
    virtual void inputViewDidClickSendButton(QNInputView&) {}
};

class QNInputView : public ui::View, public ui::TextViewDelegate, public QNStickerKeyboardDelegate {
public:
    enum KeyboardType : uint64_t { None = 0, System = 1, Emoji = 2 };
    // How long an animated frame change (the bar growing or shrinking with its text) is shown
    // moving; following the keyboard takes the keyboard's own duration.
    static constexpr double kFrameChangeSeconds = 0.25;

    explicit QNInputView(const ui::Rect& frame = ui::Rect());
    ~QNInputView() override;
    std::string className() const override { return "QNInputView"; }

    const std::shared_ptr<QNStickerTextView>& textView();
    const std::shared_ptr<EKButton>& emojiBtn();
    const std::shared_ptr<ui::Button>& sendBtn();
    const std::shared_ptr<ui::View>& bgView();
    const std::shared_ptr<QNStickerKeyboard>& stickerKeyboard();
    bool hasStickerKeyboard() const { return stickerKeyboard_ != nullptr; }
    const std::shared_ptr<ui::View>& bottomBGView();
    uint64_t keyboardType() const { return keyboardType_; }
    bool keepsPreModeTextViewWillEdited() const { return keepsPreMode_; }
    // Not owned; must outlive the bar or be unset.
    QNInputViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QNInputViewDelegate* delegate) { delegate_ = delegate; }
    // The name of the image the emoji button shows ("qn_tab_emoji0.png" or "qn_tab_emoji1.png").
    const std::string& emojiImageName() const { return emojiImageName_; }

    // The field's text with every emoji as its characters.
    std::string plainText() const;
    void clearText();
    double heightThatFits();
    double heightWithLine(int lines);
    void changeKeyboardTo(uint64_t type);
    bool isFirstResponder();
    bool resignFirstResponder();

    void setFrame(const ui::Rect& frame) override;
    // The frame, shown moving there over kFrameChangeSeconds when animated (from where the bar is
    // shown now); the field first scrolls its selection into view. Nothing when unchanged.
    void setFrame(const ui::Rect& frame, bool animated);

    void toggleKeyboardDidClick();
    void doSendBtnClick();

    bool textViewShouldBeginEditing(ui::TextView&) override;
    bool textViewShouldChangeText(ui::TextView&, ui::TextRange, std::string_view) override;
    void textViewDidEndEditing(ui::TextView&) override;
    void textViewDidChange(ui::TextView&) override;

    void stickerKeyboardDidClickEmoji(QNStickerKeyboard&, const QNEmojiRef& emoji) override;
    void stickerKeyboardDidClickDeleteButton(QNStickerKeyboard&) override;
    void stickerKeyboardDidClickSendButton(QNStickerKeyboard&) override;

    bool pointInside(ui::Point p, const ui::Event* event) const override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void draw(ui::DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    void layoutSubviews() override;
    void refreshTextUI();
    // The keyboard in use and whether the bar is at rest.
    std::string dumpDetails() const override;

    // How many UTF-16 units before position form the last emoji (a flag; a base with a skin
    // tone or U+FE0F; a base alone), else the code point before it (never half a surrogate
    // pair); 0 at the start.
    static size_t emojiLengthBefore(std::u16string_view text, size_t position);

private:
    void keyboardWillShow(const port::Notification& n);
    void keyboardWillHide(const port::Notification& n);
    // The frame, shown moving there over the duration the keyboard notification n gives.
    void followKeyboard(const port::Notification& n, const ui::Rect& frame);
    ui::Rect fieldFrame() const;
    void setEmojiImage(const char* name);
    double bottomSafeInset(const ui::View& view) const;

    std::shared_ptr<QNStickerTextView> textView_;
    std::shared_ptr<EKButton> emojiBtn_;
    std::shared_ptr<ui::Button> sendBtn_;
    std::shared_ptr<ui::View> bgView_;
    std::shared_ptr<QNStickerKeyboard> stickerKeyboard_;
    std::shared_ptr<ui::View> bottomBGView_;
    uint64_t keyboardType_ = System;
    bool keepsPreMode_ = true;
    QNInputViewDelegate* delegate_ = nullptr;
    std::string emojiImageName_ = "qn_tab_emoji0.png";
    port::NotificationCenter::Token showObserver_ = 0, hideObserver_ = 0;
};

}  // namespace velto::channel_sdk
