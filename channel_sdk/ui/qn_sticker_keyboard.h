#pragma once
// The emoji keyboard: a fixed list of 37 face emoji (QNStickerDataManager, QNEmoji) on pages
// of 20 (QNStickerPageView) paged sideways through the paging queue, with a page control, a
// delete button on every page that repeats every 0.1 s while held (a timer on the main loop,
// so on the Clock), and a send button. It edits nothing itself: taps go to its delegate (the
// comment input bar). The input click the platform would play is silent here. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/ui/ek_button.h"
#include "channel_sdk/ui/ek_queuing_scroll_view.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/views/page_control.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// One emoji: its characters (image, what is shown and inserted) and its escaped form (text).
class QNEmoji {
public:
    const std::string& image() const { return image_; }
    void setImage(std::string image) { image_ = std::move(image); }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

private:
    std::string image_, text_;
};
using QNEmojiRef = std::shared_ptr<const QNEmoji>;

class QNStickerDataManager {
public:
    // Created once, thread-safely, on first call.
    static QNStickerDataManager& sharedInstance();
    // The 37 escaped forms ("\uD83D\uDE20" ...), in keyboard order.
    const std::vector<std::string>& dataSource() const;
    const std::vector<QNEmojiRef>& allEmojis() const { return allEmojis_; }

private:
    QNStickerDataManager();
    void initEmojis();
    std::vector<QNEmojiRef> allEmojis_;
};

class QNStickerPageView;
class QNStickerKeyboard;

class QNStickerPageViewDelegate {
public:
    virtual ~QNStickerPageViewDelegate() = default;
    virtual void stickerPageViewDidClickEmoji(QNStickerPageView& page, const QNEmojiRef& emoji) = 0;
    virtual void stickerPageViewDidClickDeleteButton(QNStickerPageView& page) = 0;
};

class QNStickerKeyboardDelegate {
public:
    virtual ~QNStickerKeyboardDelegate() = default;
    virtual void stickerKeyboardDidClickEmoji(QNStickerKeyboard& keyboard, const QNEmojiRef& emoji) = 0;
    virtual void stickerKeyboardDidClickDeleteButton(QNStickerKeyboard& keyboard) = 0;
    virtual void stickerKeyboardDidClickSendButton(QNStickerKeyboard& keyboard) = 0;
};

inline constexpr int kStickerPageSize = 20;
inline constexpr const char* kStickerPageReuseIdentifier = "QNStickerPageView";

class QNStickerPageView : public EKReusablePage {
public:
    explicit QNStickerPageView(const ui::Rect& frame = ui::Rect(), std::string reuseIdentifier = {});
    explicit QNStickerPageView(std::string reuseIdentifier) : QNStickerPageView(ui::Rect(), std::move(reuseIdentifier)) {}
    ~QNStickerPageView() override;
    std::string className() const override { return "QNStickerPageView"; }

    const std::vector<std::shared_ptr<EKButton>>& emojiButtons() const { return emojiButtons_; }
    const std::shared_ptr<ui::Button>& deleteButton();
    const std::vector<QNEmojiRef>& emojis() const { return emojis_; }
    uint64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(uint64_t index) { pageIndex_ = index; }
    // Not owned; must outlive the page or be unset.
    QNStickerPageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QNStickerPageViewDelegate* delegate) { delegate_ = delegate; }
    bool deleteTimerRunning() const { return deleteEmojiTimer_ != 0; }

    // Stores the whole list and titles the buttons with this page's slice.
    void configureWithEmojis(const std::optional<std::vector<QNEmojiRef>>& emojis);
    // Entries 20k..20k+19 (fewer on the last page); none past the last page or for no entries.
    static std::optional<std::vector<QNEmojiRef>> emojisForEmoji(const std::vector<QNEmojiRef>& emojis, uint64_t page);

    void prepareForReuse() override;
    void didClickEmojiButton(const ui::Button& button);
    void didTouchDownDeleteButton();
    void didTouchUpInsideDeleteButton();
    void didTouchUpOutsideDeleteButton();
    void delegateDeleteEmoji();

    void layoutSubviews() override;
    // The reuse flags, the page index and a running delete timer.
    std::string dumpDetails() const override;

private:
    void stopTimer();
    std::vector<std::shared_ptr<EKButton>> emojiButtons_;
    std::shared_ptr<ui::Button> deleteButton_;
    std::vector<QNEmojiRef> emojis_;
    uint64_t pageIndex_ = 0;
    QNStickerPageViewDelegate* delegate_ = nullptr;
    port::MainLoop::Id deleteEmojiTimer_ = 0;
};

class QNStickerKeyboard : public ui::View, public QNStickerPageViewDelegate, public EKQueuingScrollViewDelegate {
public:
    explicit QNStickerKeyboard(const ui::Rect& frame = ui::Rect());
    ~QNStickerKeyboard() override;
    std::string className() const override { return "QNStickerKeyboard"; }

    const std::vector<QNEmojiRef>& emojis() const { return emojis_; }
    const std::shared_ptr<EKQueuingScrollView>& queuingScrollView();
    const std::shared_ptr<ui::PageControl>& pageControl();
    const std::shared_ptr<EKSlideLineButton>& sendButton();
    const std::shared_ptr<ui::View>& bottomBGView();
    // Not owned; must outlive the keyboard or be unset.
    QNStickerKeyboardDelegate* delegate() const { return delegate_; }
    void setDelegate(QNStickerKeyboardDelegate* delegate) { delegate_ = delegate; }

    // 211, plus the bottom safe-area inset of the key window on system version 11 and later.
    double heightThatFits() const;
    // The page for index, from the pool or new; none past the last page.
    PageRef queuingScrollViewPageViewForStickerAtIndex(EKQueuingScrollView& queue, uint64_t index);

    PageRef queuingScrollViewViewBeforeView(EKQueuingScrollView& queue, EKReusablePage& view) override;
    PageRef queuingScrollViewViewAfterView(EKQueuingScrollView& queue, EKReusablePage& view) override;
    void queuingScrollViewChangedFocusView(EKQueuingScrollView& queue, EKReusablePage* previous) override;
    void stickerPageViewDidClickEmoji(QNStickerPageView& page, const QNEmojiRef& emoji) override;
    void stickerPageViewDidClickDeleteButton(QNStickerPageView& page) override;
    void sendAction();

    void layoutSubviews() override;

private:
    uint64_t pageCount() const;
    std::vector<QNEmojiRef> emojis_;
    std::shared_ptr<EKQueuingScrollView> queuingScrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<EKSlideLineButton> sendButton_;
    std::shared_ptr<ui::View> bottomBGView_;
    QNStickerKeyboardDelegate* delegate_ = nullptr;
};

}  // namespace velto::channel_sdk
