/*
 * Turns a fixed table of code points into emoji objects and lays them out as pages of buttons that
 * the paging queue pulls on demand. The queue asks the keyboard for the page before or after a
 * given one; the keyboard takes a page from the pool or makes one, sets its index, then hands it
 * the whole list, from which the page cuts its own slice. Touches travel the other way, from
 * button to page to keyboard to the keyboard's delegate, over raw pointers that are checked for
 * null only. The index must therefore be set before the list, and the list before the first page
 * is shown.
 */
#include "channel_sdk/ui/qn_sticker_keyboard.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "channel_sdk/api/emoji.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/device/device_profile.h"
#include "port/ui/base/font.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

// --- data --------------------------------------------------------------------------------------

QNStickerDataManager& QNStickerDataManager::sharedInstance() {
    // Never deleted, so the references handed out by dataSource() and allEmojis() stay valid until
    // the process ends.
    static QNStickerDataManager* instance = new QNStickerDataManager();  // static init is once-only
    return *instance;
}

QNStickerDataManager::QNStickerDataManager() { initEmojis(); }

const std::vector<std::string>& QNStickerDataManager::dataSource() const {
    static const std::vector<std::string> source = [] {
        static const char32_t points[] = {
            0x1F620, 0x1F629, 0x1F632, 0x1F61E, 0x1F635, 0x1F630, 0x1F60B, 0x1F61D, 0x1F61C, 0x1F624,
            0x1F60D, 0x1F612, 0x1F618, 0x1F61A, 0x1F637, 0x1F633, 0x1F603, 0x1F605, 0x1F622, 0x1F604,
            0x1F60A, 0x1F601, 0x1F606, 0x1F62D, 0x1F628, 0x1F623, 0x1F621, 0x1F60C, 0x1F616, 0x1F625,
            0x1F613, 0x1F60F, 0x1F62A, 0x1F631, 0x1F614, 0x1F62B, 0x1F609};
        std::vector<std::string> out;
        for (char32_t c : points) {
            // UTF-16 surrogate pair: the offset past 0x10000 is split into its upper bits and its
            // lower ten. For 0x1F620 the offset is 0xF620, giving 0xD800 + 0x3D = D83D and 0xDC00
            // + 0x220 = DE20. The subtraction needs a code point of 0x10000 or more, as all in the
            // table are.
            const unsigned v = unsigned(c) - 0x10000;
            char buf[16];
            // The doubled backslashes write a literal backslash, so the result is twelve ASCII
            // characters plus the terminator, not the emoji itself.
            std::snprintf(buf, sizeof buf, "\\u%04X\\u%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            out.emplace_back(buf);
        }
        return out;
    }();
    return source;
}

void QNStickerDataManager::initEmojis() {
    std::vector<QNEmojiRef> all;
    for (const std::string& escaped : dataSource()) {
        auto e = std::make_shared<QNEmoji>();
        e->setText(escaped);
        // A form that yields no image keeps its place with an empty one, so the positions in
        // allEmojis_ match those in dataSource().
        e->setImage(emoji::emojiImage(escaped).value_or(std::string()));
        all.push_back(std::move(e));
    }
    allEmojis_ = std::move(all);
}

// --- page --------------------------------------------------------------------------------------

QNStickerPageView::QNStickerPageView(const ui::Rect& frame, std::string reuseIdentifier) : EKReusablePage(frame) {
    // The tag is the button's position within the page; both the layout and the tap lookup are
    // computed from it.
    for (int tag = 0; tag < kStickerPageSize; ++tag) {
        auto button = std::make_shared<EKButton>();
        button->setTag(tag);
        button->setTitleFont(ui::Font::systemFont(16));
        button->addAction(ui::ControlEvent::TouchUpInside,
                          [this](ui::Control& sender, ui::ControlEvent) { didClickEmojiButton(static_cast<ui::Button&>(sender)); });
        // Added to the view before the move below, which leaves this pointer empty.
        addSubview(button);
        emojiButtons_.push_back(std::move(button));
    }
    addSubview(deleteButton());
    setReuseIdentifier(std::move(reuseIdentifier));
}

// The repeating timer's callback holds a raw this, so it must be cancelled before the page is
// gone.
QNStickerPageView::~QNStickerPageView() { stopTimer(); }

const std::shared_ptr<ui::Button>& QNStickerPageView::deleteButton() {
    if (!deleteButton_) {
        deleteButton_ = std::make_shared<ui::Button>();
        deleteButton_->setName("qn_su_emojiDel.png");
        deleteButton_->setImage(sdkImageNamed("qn_su_emojiDel.png"));
        deleteButton_->addAction(ui::ControlEvent::TouchDown, [this](ui::Control&, ui::ControlEvent) { didTouchDownDeleteButton(); });
        deleteButton_->addAction(ui::ControlEvent::TouchUpInside,
                                 [this](ui::Control&, ui::ControlEvent) { didTouchUpInsideDeleteButton(); });
        deleteButton_->addAction(ui::ControlEvent::TouchUpOutside,
                                 [this](ui::Control&, ui::ControlEvent) { didTouchUpOutsideDeleteButton(); });
        // A touch taken over by the paging drag ends in neither up event; without this the
        // repeats would go on deleting after the finger left.
        deleteButton_->addAction(ui::ControlEvent::TouchCancel,
                                 [this](ui::Control&, ui::ControlEvent) { didTouchUpOutsideDeleteButton(); });
    }
    return deleteButton_;
}

// Cuts one page out of the list. With 37 entries full is 1: page 0 gives entries 0 to 19, page 1
// gives 20 to 36, and page 2 gives nullopt. With exactly 40, page 2 gives an empty list instead,
// which the callers' size checks treat the same way.
std::optional<std::vector<QNEmojiRef>> QNStickerPageView::emojisForEmoji(const std::vector<QNEmojiRef>& emojis,
                                                                        uint64_t page) {
    if (emojis.empty()) return std::nullopt;
    const uint64_t n = emojis.size(), full = n / kStickerPageSize;
    // Tested before the multiplication below, so a huge page number returns here and cannot
    // overflow it.
    if (full < page) return std::nullopt;
    const uint64_t from = page * kStickerPageSize;
    const uint64_t to = full == page ? n : from + kStickerPageSize;
    return std::vector<QNEmojiRef>(emojis.begin() + long(from), emojis.begin() + long(to));
}

// Reads pageIndex_, so setPageIndex comes first. Without a list the page stays as it was. Buttons
// beyond a short slice are not touched here; prepareForReuse is what blanks their old titles.
void QNStickerPageView::configureWithEmojis(const std::optional<std::vector<QNEmojiRef>>& emojis) {
    if (!emojis) return;
    emojis_ = *emojis;
    const auto slice = emojisForEmoji(emojis_, pageIndex_);
    if (slice)
        for (size_t j = 0; j < slice->size() && j < emojiButtons_.size(); ++j)
            emojiButtons_[j]->setTitle((*slice)[j]->image());
    // prepareForReuse shrinks the buttons to empty frames, so a reused page needs a new layout
    // even when its own size has not changed.
    setNeedsLayout();
}

// The delegate is kept, which is why the keyboard sets it only on a page it creates. The page
// index also stays until the next setPageIndex.
void QNStickerPageView::prepareForReuse() {
    emojis_.clear();
    for (auto& b : emojiButtons_) {
        b->setTitle("");
        b->setFrame(ui::Rect());
    }
}

// Works out the slice again and uses the tag as an index into it. On page 1 of 37 entries, tag 16
// is entry 36, the last; tags 17 to 19 have no emoji and do nothing.
void QNStickerPageView::didClickEmojiButton(const ui::Button& button) {
    const auto slice = emojisForEmoji(emojis_, pageIndex_);
    if (!slice || button.tag() < 0 || size_t(button.tag()) >= slice->size()) return;
    if (delegate_) delegate_->stickerPageViewDidClickEmoji(*this, (*slice)[size_t(button.tag())]);
}

// Id 0 means no timer, so calling this again is harmless.
void QNStickerPageView::stopTimer() {
    if (deleteEmojiTimer_) port::MainLoop::main().invalidate(deleteEmojiTimer_);
    deleteEmojiTimer_ = 0;
}

void QNStickerPageView::didTouchDownDeleteButton() {
    // A second touch down without an up between them would otherwise overwrite the id and leave
    // the first timer running with nothing to cancel it.
    stopTimer();
    // The timer dies with the page (destructor), so the raw this never outlives it.
    deleteEmojiTimer_ = port::MainLoop::main().addTimer(std::chrono::milliseconds(100), true,
                                                        [this] { delegateDeleteEmoji(); });
}

void QNStickerPageView::didTouchUpInsideDeleteButton() {
    // Deletes once on release, so a tap too short for the timer to fire still removes something.
    delegateDeleteEmoji();
    stopTimer();
}

void QNStickerPageView::didTouchUpOutsideDeleteButton() { stopTimer(); }

void QNStickerPageView::delegateDeleteEmoji() {
    if (delegate_) delegate_->stickerPageViewDidClickDeleteButton(*this);
}

// Seven columns of 32 (224 in all) leave eight equal gaps. At width 320 the gap g is 12, so the
// columns start at 12, 56, 100 and so on up to 276. Rows are 48 apart.
void QNStickerPageView::layoutSubviews() {
    const double w = bounds().size.width;
    const double g = (w - 224) / 8;
    for (const auto& b : emojiButtons_) {
        const int r = b->tag() / 7, c = b->tag() % 7;
        b->setFrame(ui::Rect(32 * c + (c + 1) * g, 48 * r, 32, 32));
        // Half of the 16 between rows and half of g between columns, negative to grow outwards, so
        // neighbouring touch areas meet without overlapping.
        b->setTouchInsets(ui::EdgeInsets{-8, -g / 2, -8, -g / 2});
    }
    // Takes the 21st cell, row 2 and column 6, which the twenty emoji buttons leave free: at width
    // 320 that is x = 276, y = 96.
    deleteButton()->setFrame(ui::Rect(w - g - 32, 96, 32, 32));
}

std::string QNStickerPageView::dumpDetails() const {
    return EKReusablePage::dumpDetails() + " page=" + std::to_string(pageIndex_) +
           (deleteEmojiTimer_ ? " deleting" : "");
}

// --- keyboard ----------------------------------------------------------------------------------

QNStickerKeyboard::QNStickerKeyboard(const ui::Rect& frame) : View(frame) {
    // Must come before the first page is requested below, since pageCount() reads this list and an
    // empty one has no page 0.
    emojis_ = QNStickerDataManager::sharedInstance().allEmojis();
    setBackgroundColor(colorOrBlack("#F4F4F4"));
    addSubview(queuingScrollView());
    addSubview(pageControl());
    // Added before the send button, which lies over its right end and has to stay on top.
    addSubview(bottomBGView());
    addSubview(sendButton());
    queuingScrollView_->displayView(queuingScrollViewPageViewForStickerAtIndex(*queuingScrollView_, 0));
}

QNStickerKeyboard::~QNStickerKeyboard() {
    // The queue is shared and may outlive the keyboard, so its pointer back is cleared.
    if (queuingScrollView_) queuingScrollView_->setDelegate(nullptr);
}

const std::shared_ptr<EKQueuingScrollView>& QNStickerKeyboard::queuingScrollView() {
    if (!queuingScrollView_) {
        queuingScrollView_ = std::make_shared<EKQueuingScrollView>();
        queuingScrollView_->setDelegate(this);
        queuingScrollView_->setPagePadding(0);
        queuingScrollView_->setAlwaysBounceHorizontal(false);
    }
    return queuingScrollView_;
}

const std::shared_ptr<ui::PageControl>& QNStickerKeyboard::pageControl() {
    if (!pageControl_) {
        pageControl_ = std::make_shared<ui::PageControl>();
        pageControl_->setHidesForSinglePage(true);
        pageControl_->setCurrentPageIndicatorTintColor(colorOrBlack("#F5A623"));
        pageControl_->setPageIndicatorTintColor(colorOrBlack("#BCBCBC"));
    }
    return pageControl_;
}

const std::shared_ptr<EKSlideLineButton>& QNStickerKeyboard::sendButton() {
    if (!sendButton_) {
        sendButton_ = std::make_shared<EKSlideLineButton>();
        sendButton_->setTitle("发送");
        sendButton_->setTitleColor(colorOrBlack("#2196F3"));
        sendButton_->setLinePosition(EKSlideLineButton::Left);
        sendButton_->setLineColor(colorOrBlack("#D1D1D1"));
        sendButton_->addAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&, ui::ControlEvent) { sendAction(); });
    }
    return sendButton_;
}

const std::shared_ptr<ui::View>& QNStickerKeyboard::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = std::make_shared<ui::View>();
        bottomBGView_->setBackgroundColor(ui::Color{1, 1, 1, 1});
    }
    return bottomBGView_;
}

double QNStickerKeyboard::heightThatFits() const {
    // layoutSubviews fills 161 from the top down to the end of the page control and 44 for the
    // bottom bar, which leaves 6 between them. A bottom inset of 34 makes the total 245.
    double h = 211;
    if (reportsSafeArea())
        if (ui::Window* w = ui::Application::shared().keyWindow()) h += w->safeAreaInsets().bottom;
    return h;
}

uint64_t QNStickerKeyboard::pageCount() const {
    // Rounds up: 37 entries give (37 + 19) / 20 = 2 pages, 40 also give 2, and an empty list gives
    // 0.
    return (emojis_.size() + kStickerPageSize - 1) / kStickerPageSize;
}

PageRef QNStickerKeyboard::queuingScrollViewPageViewForStickerAtIndex(EKQueuingScrollView& queue, uint64_t index) {
    const uint64_t count = pageCount();
    pageControl()->setNumberOfPages(int(count));
    // Also catches the index that wrapped around below page 0. The page control's count has been
    // refreshed by then, even when no page is returned.
    if (index >= count) return nullptr;
    // The cast is unchecked: only QNStickerPageView objects may be pooled under this identifier.
    auto page = std::static_pointer_cast<QNStickerPageView>(queue.reusableViewWithIdentifer(kStickerPageReuseIdentifier));
    if (!page) {
        page = std::make_shared<QNStickerPageView>(std::string(kStickerPageReuseIdentifier));
        page->setDelegate(this);
    }
    // The index goes first, because configureWithEmojis uses it to choose the slice.
    page->setPageIndex(index);
    page->configureWithEmojis(emojis_);
    return page;
}

PageRef QNStickerKeyboard::queuingScrollViewViewBeforeView(EKQueuingScrollView& queue, EKReusablePage& view) {
    // Unsigned, as the page index is: before page 0 is the largest index, which has no page.
    return queuingScrollViewPageViewForStickerAtIndex(queue, static_cast<QNStickerPageView&>(view).pageIndex() - 1);
}

PageRef QNStickerKeyboard::queuingScrollViewViewAfterView(EKQueuingScrollView& queue, EKReusablePage& view) {
    return queuingScrollViewPageViewForStickerAtIndex(queue, static_cast<QNStickerPageView&>(view).pageIndex() + 1);
}

void QNStickerKeyboard::queuingScrollViewChangedFocusView(EKQueuingScrollView& queue, EKReusablePage*) {
    // Asks the queue for the page now in focus, as the unnamed argument is the previous one.
    // Without a focused page the control keeps its dot.
    if (auto* focus = static_cast<QNStickerPageView*>(queue.focusView().get()))
        pageControl()->setCurrentPage(int(focus->pageIndex()));
}

// The platform would play the keyboard's input click first; ours is silent.
void QNStickerKeyboard::stickerPageViewDidClickEmoji(QNStickerPageView&, const QNEmojiRef& emoji) {
    if (delegate_) delegate_->stickerKeyboardDidClickEmoji(*this, emoji);
}

// Reached on release and also on each timer tick while the button is held, so the delegate should
// expect a run of calls.
void QNStickerKeyboard::stickerPageViewDidClickDeleteButton(QNStickerPageView&) {
    if (delegate_) delegate_->stickerKeyboardDidClickDeleteButton(*this);
}

void QNStickerKeyboard::sendAction() {
    nativeLog(LogDebug, "发送点击");
    if (delegate_) delegate_->stickerKeyboardDidClickSendButton(*this);
}

void QNStickerKeyboard::layoutSubviews() {
    const double w = bounds().size.width, h = bounds().size.height;
    queuingScrollView()->setFrame(ui::Rect(0, 12, w, 132));
    pageControl()->setFrame(ui::Rect(0, 12 + 132 + 10, w, 7));
    // The inset lifts the button while the background reaches down through it. With height 245 and
    // inset 34, both start at 167; the button ends at 211, the background at 245.
    const double s = reportsSafeArea() ? safeAreaInsets().bottom : 0;
    sendButton()->setFrame(ui::Rect(w - 50, h - 44 - s, 50, 44));
    bottomBGView()->setFrame(ui::Rect(0, h - 44 - s, w, 44 + s));
}

}  // namespace velto::channel_sdk
