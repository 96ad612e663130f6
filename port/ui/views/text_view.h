#pragma once
// The multi-line text editor: text broken into lines by its font (port/text) within the width
// left by its insets, a caret, a selection and marked text, its delegate's questions and calls,
// content size and offset (it scrolls its text), paragraph spacing, keyboard traits and the
// platform's text-did-change notifications. The return key inserts a line break.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/base/attributed_string.h"
#include "port/ui/core/view.h"
#include "port/ui/views/editable_text.h"

namespace velto::port::ui {

inline constexpr const char* kTextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // Before typed or deleted text changes the view (not before setText).
    virtual bool textViewShouldChangeText(TextView&, TextRange, std::string_view) { return true; }
    // After typed or deleted text changed it (not after setText).
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public View, public EditableText {
public:
    explicit TextView(const Rect& frame = Rect());
    ~TextView() override;
    std::string className() const override { return "TextView"; }

    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    TextViewDelegate* delegate() const { return delegate_; }

    // Text, font (default: the system font of 12 points), colour, traits, selection and the
    // editing flag are EditableText's; setText keeps line breaks.
    //
    // The attributed text behind it: set text takes the typing attributes (none unless set),
    // typed text the attributes of the text it replaces or follows, as the platform's text
    // storage does, so the runs always cover the text whole. Lines are laid out in the font
    // and paragraph style of the first character when it has them (else the view's), and
    // drawn in each run's colour.
    const AttributedString& attributedText() const { return attributed_; }
    // Caret at the end, marked text dropped, no delegate call (as setText).
    void setAttributedText(AttributedString text);
    const Attributes& typingAttributes() const { return typing_; }
    void setTypingAttributes(Attributes attributes) { typing_ = std::move(attributes); }
    TextAlignment textAlignment() const { return paragraph_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    const ParagraphStyle& paragraphStyle() const { return paragraph_; }
    void setParagraphStyle(const ParagraphStyle& style);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    // --- layout and scrolling (points) ---------------------------------------------------
    // Around the text inside the content (default top and bottom 8).
    const EdgeInsets& textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    // Left and right of every line inside the container (default 5).
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);
    // Around the content, for scrolling (may be negative).
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset) { contentInset_ = inset; }
    // The laid-out text plus the container insets: width of the bounds, height of the lines.
    Size contentSize() const;
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    // Scrolls the least so that the range's first line is inside the bounds.
    void scrollRangeToVisible(TextRange range);
    // Flags the platform keeps and this text view honours trivially (it always lays out all
    // of its text, never adjusts its insets, has no status bar to scroll to).
    bool allowsNonContiguousLayout = false;
    bool adjustsContentInsetAutomatically = true;
    bool scrollsToTop = true;

    // The lines as laid out (UTF-16 ranges, the '\n' excluded) and their rectangles in content
    // points; what draw() paints.
    struct Line {
        TextRange range;
        Rect rect;
        double baseline = 0;
    };
    const std::vector<Line>& lines() const;
    // The caret in the view's points (in content coordinates minus the offset).
    Rect caretRect() const;
    // The caret's rectangle at a position (UTF-16 units, clamped to the text) in the view's
    // bounds coordinates, which are content coordinates (as the platform answers it).
    Rect caretRectForPosition(size_t position) const;
    // The layout manager's used rectangle: what the laid-out lines cover, in the text
    // container's coordinates (the container inset left out); an empty text has one empty line.
    Rect usedRect() const;

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;

    // KeyInput: the return key inserts a line break; "\r" typed is one.
    void pressReturn() override;

    void setBounds(const Rect& bounds) override;
    void setFrame(const Rect& frame) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    // The text, the selection while editing, and the input view's class when one is set.
    std::string dumpDetails() const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool shouldChangeText(TextRange range, std::u16string_view with) override;
    void textDidChange() override;
    void normalizeText(std::u16string& text, bool typed) const override;
    void textStorageDidChange() override;
    void textReplaced(TextRange range, std::u16string_view with) override;
    const FontRef& layoutFont() const;
    ParagraphStyle layoutParagraph() const;
    size_t caretOneLine(size_t at, bool up) const override;
    void caretDidMove() override;
    void selectionDidChange() override;
    void invalidateLayout() { layoutValid_ = false; }
    void layoutText() const;
    size_t lineOf(size_t index) const;
    double xOf(const Line& line, size_t index) const;
    size_t indexAtX(const Line& line, double x) const;

    TextViewDelegate* delegate_ = nullptr;
    ParagraphStyle paragraph_;
    AttributedString attributed_;
    Attributes typing_;
    bool editable_ = true;
    bool scrollEnabled_ = true;
    EdgeInsets containerInset_{8, 0, 8, 0};
    double padding_ = 5;
    EdgeInsets contentInset_;
    mutable bool layoutValid_ = false;
    mutable std::vector<Line> lines_;
    mutable double layoutWidth_ = -1;
};

}  // namespace velto::port::ui
