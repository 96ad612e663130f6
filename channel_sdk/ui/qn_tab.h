#pragma once
// QNTab: a horizontal strip of equal-width text items inside a thin frame, with thin separators
// between them. One item shows as selected; a touch selects the touched item and tells the
// delegate. The strip keeps no list of its items: they are its button subviews, tagged
// 1000 + index (separators carry 0), and every pass walks the subviews. Screens of the user
// centre own it; it calls port/ui's views and buttons only. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/core/view.h"
#include "port/ui/views/control.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNTab;

// Told of every touch on an item, the already selected one included.
class QNTabDelegate {
public:
    virtual ~QNTabDelegate() = default;
    virtual void tab(QNTab& tab, int64_t didSelectedItemNumber) = 0;
};

class QNTab : public ui::View {
public:
    // Items are tagged from here on; everything below (the separators' 0) is not an item.
    static constexpr int kItemTagBase = 1000;

    // The only way to make a strip: a plain view would have no frame line to draw. Clips its
    // items to the bounds and draws the frame with the layer's border.
    QNTab(const ui::Rect& frame, double lineWidth, const ui::Color& lineColor);
    std::string className() const override { return "QNTab"; }

    double lineWidth() const { return lineWidth_; }
    const ui::Color& lineColor() const { return lineColor_; }
    const ui::Color& normalItemColor() const { return normalItemColor_; }
    const ui::Color& selectItemColor() const { return selectItemColor_; }
    const ui::Color& normalTitleColor() const { return normalTitleColor_; }
    const ui::Color& selectTitleColor() const { return selectTitleColor_; }

    // Held weakly: the strip neither keeps its delegate alive nor needs it cleared; a delegate
    // gone before a touch is simply not called. A screen passes itself (when it is shared) or a
    // small object of its own that lives as long as it does.
    std::shared_ptr<QNTabDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QNTabDelegate> delegate) { delegate_ = std::move(delegate); }

    // Builds one item a title, each frame.width / count wide (fractions kept) and the strip's
    // height, and the separators between them, centred on the item edges and added after
    // every item so that they lie above the items' edges. Call it once the strip has its final
    // frame. A second call adds a second set over the first; an empty list adds nothing.
    // A selected number outside the titles leaves every item in the normal colours.
    void setItemsWithTitle(const std::vector<std::string>& titles, const ui::Color& normalItemColor,
                           const ui::Color& selectItemColor, const ui::Color& normalTitleColor,
                           const ui::Color& selectTitleColor, double titleTextSize, int64_t selectItemNumber);

    // The items' touch-up-inside action: shows the touched item as selected, then tells the
    // delegate its index.
    void clickedButton(ui::Button& button);
    // Shows item index as selected without telling the delegate (for callers that change the
    // selection themselves, as when their pages are swiped).
    void setTabStateIndex(uint64_t index);

    std::string dumpDetails() const override;

private:
    // Paints every item: the one tagged selectedTag in the selected colours, the rest normal.
    void paintItems(int64_t selectedTag);

    double lineWidth_;
    ui::Color lineColor_;
    ui::Color normalItemColor_, selectItemColor_, normalTitleColor_, selectTitleColor_;
    std::weak_ptr<QNTabDelegate> delegate_;
};

}  // namespace velto::channel_sdk
