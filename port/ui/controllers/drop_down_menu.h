#pragma once
// The drop-down menu: a button-like view with a title and an arrow image; a tap opens a list of
// options under it in its window (the arrow turns), a tap on an option closes the list, shows
// that option's title and tells the delegate, and a tap anywhere else just closes it. The data
// source gives the options' count, heights and titles. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "port/ui/base/font.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/views/control.h"

namespace velto::port::ui {

class DropDownMenu;

// Not owned by the menu: they must outlive it or be unset.
class DropDownMenuDataSource {
public:
    virtual ~DropDownMenuDataSource() = default;
    virtual int numberOfOptions(DropDownMenu&) = 0;
    virtual double heightForOption(DropDownMenu&, int /*index*/) { return 30; }
    virtual std::string titleForOption(DropDownMenu&, int index) = 0;
};

class DropDownMenuDelegate {
public:
    virtual ~DropDownMenuDelegate() = default;
    virtual void didSelectOption(DropDownMenu&, int /*index*/, const std::string& /*title*/) {}
};

enum class MenuTextAlignment : int { Left, Center };

class DropDownMenu : public Control {
public:
    explicit DropDownMenu(const Rect& frame = Rect());
    ~DropDownMenu() override;
    std::string className() const override { return "DropDownMenu"; }

    DropDownMenuDataSource* dataSource() const { return dataSource_; }
    void setDataSource(DropDownMenuDataSource* s) { dataSource_ = s; }
    DropDownMenuDelegate* delegate() const { return delegate_; }
    void setDelegate(DropDownMenuDelegate* d) { delegate_ = d; }

    // The anchor's look.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    void setTitleFont(FontRef font) { titleFont_ = font ? std::move(font) : Font::systemFont(14); }
    const FontRef& titleFont() const { return titleFont_; }
    void setTitleColor(const Color& c) { titleColor_ = c; }
    const Color& titleColor() const { return titleColor_; }
    void setTitleAlignment(MenuTextAlignment a) { titleAlignment_ = a; }
    void setTitleLeftInset(double inset) { titleInset_ = inset; }
    // Drawn at the right edge, centred vertically; turned half a turn while the list is open.
    void setArrowImage(BarImage image, Size size) {
        arrow_ = std::move(image);
        arrowSize_ = size;
    }

    // The options' look.
    void setOptionFont(FontRef font) { optionFont_ = font ? std::move(font) : Font::systemFont(14); }
    void setOptionTextColor(const Color& c) { optionColor_ = c; }
    void setOptionBackgroundColor(const Color& c) { optionBackground_ = c; }
    void setSeparatorColor(const Color& c) { separator_ = c; }
    void setOptionTextAlignment(MenuTextAlignment a) { optionAlignment_ = a; }

    bool isOpen() const { return list_ != nullptr; }
    // Asks the data source afresh and shows the list under the menu, in its window.
    void open();
    void close();
    // The open list (nullptr while closed) and the chosen index (-1: none yet).
    View* listView() const { return list_.get(); }
    int selectedIndex() const { return selected_; }

    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    friend class DropDownOption;
    void choose(int index);

    DropDownMenuDataSource* dataSource_ = nullptr;
    DropDownMenuDelegate* delegate_ = nullptr;
    std::string title_;
    FontRef titleFont_ = Font::systemFont(14), optionFont_ = Font::systemFont(14);
    Color titleColor_{0, 0, 0, 1}, optionColor_{0, 0, 0, 1}, optionBackground_{1, 1, 1, 1};
    Color separator_{0.9, 0.9, 0.9, 1};
    MenuTextAlignment titleAlignment_ = MenuTextAlignment::Left, optionAlignment_ = MenuTextAlignment::Center;
    double titleInset_ = 0;
    BarImage arrow_;
    Size arrowSize_;
    std::vector<std::string> titles_;
    std::shared_ptr<View> list_, backdrop_;
    int selected_ = -1;
};

}  // namespace velto::port::ui
