#pragma once
// Table views: a vertical scroll view of rows in sections, with section header and footer views
// and a header and footer view for the whole table. Rows have the table's fixed height, the
// delegate's, or (with kAutomaticDimension) the height their cell fits, measured once when the
// row first gets a cell and kept until the next reload; rows not measured yet count with the
// estimated height. Only rows that meet the visible part have cells: cells that leave it go
// into a pool by reuse identifier and come back through dequeueReusableCell. Reloading happens
// at once, without animation. Rows inserted into a section keep the other rows' measured heights
// and cells; row origins are running sums recomputed only from the first row that changed, so
// appending a page to a long list costs about what the page itself costs. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/views/label.h"
#include "port/ui/views/scroll_view.h"

namespace velto::port::ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};
std::string toString(const IndexPath& p);  // "section.row"

class TableViewCell : public View {
public:
    explicit TableViewCell(std::string reuseIdentifier = {});
    std::string className() const override { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Where cells put their subviews: fills the cell.
    const std::shared_ptr<View>& contentView() const { return content_; }
    // A label in the content view, made on first use, inset 15 points at the sides.
    Label& textLabel();
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    // Before the cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse() { selected_ = false; }
    // The row the cell shows, while it is in the table.
    std::optional<IndexPath> indexPath() const { return indexPath_; }

    void layoutSubviews() override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return separator_.has_value(); }
    uint64_t contentDigest() const override;
    // Self-sizing: the default fits the content view's subviews (their lowest edge, plus the
    // text label's lines).
    Size sizeThatFits(Size size) const override;
    std::string dumpDetails() const override;

private:
    friend class TableView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> textLabel_;
    bool selected_ = false;
    std::optional<IndexPath> indexPath_;
    // The table's separator line along the lower edge, from this x.
    std::optional<Color> separator_;
    double separatorLeft_ = 0;
};

// Not owned by the table: it must outlive it or be unset.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) = 0;
};

// Heights: a negative answer (the default) means the table's own value.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRow(TableView&, const IndexPath&) { return -1; }
    virtual double heightForHeader(TableView&, int /*section*/) { return -1; }
    virtual double heightForFooter(TableView&, int /*section*/) { return -1; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didSelectRow(TableView&, const IndexPath&) {}
};

class TableView : public ScrollView {
public:
    // The row height that asks the cell.
    static constexpr double kAutomaticDimension = -1;

    explicit TableView(const Rect& frame = Rect());
    std::string className() const override { return "TableView"; }

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* source);
    TableViewDelegate* tableDelegate() const { return tableDelegate_; }
    // Also the scroll view's delegate.
    void setTableDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height);
    // Used where the delegate gives no height; headers and footers without a view take none.
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h) { headerHeight_ = h; }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h) { footerHeight_ = h; }

    // A hairline under each row, from the left inset to the right edge (on by default).
    enum class SeparatorStyle { None, SingleLine };
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle s);
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);
    double separatorLeftInset() const { return separatorLeft_; }
    void setSeparatorLeftInset(double inset);

    // Above the first section and below the last, at their own heights, the table's width.
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> view);

    // Cells made by a factory for an identifier: dequeueReusableCell(id, path) then always
    // answers.
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& identifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    // A pooled cell (prepared for reuse), else nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // A pooled cell, else one from the registered factory (nullptr without one).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath&);

    // Asks the data source again, drops the measured heights and lays out the rows now.
    void reloadData();
    // The data source has new rows at these places (final positions; the sections are as they
    // were): only they are asked for their heights, the others keep theirs and their cells (moved
    // down past the new rows), and the rows are laid out now. When the data source's row or
    // section counts do not add up to that, the table reloads instead.
    void insertRows(std::vector<IndexPath> paths);
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRows(int section) const;

    // Rows in content points (estimated heights where not measured).
    Rect rectForRow(const IndexPath& path) const;
    Rect rectForHeader(int section) const;
    Rect rectForFooter(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    TableViewCell* cellForRow(const IndexPath& path) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const IndexPath& path);
    void deselectRow(const IndexPath& path);

    enum class ScrollPosition { None, Top, Middle, Bottom };
    void scrollToRow(const IndexPath& path, ScrollPosition position, bool animated);

    // Cells in the pools (for tests and the dump).
    size_t pooledCellCount() const;

    void layoutSubviews() override;
    std::string dumpDetails() const override;

protected:
    void didTap(Point p, const Touch& touch) override;

private:
    struct Section {
        int rows = 0;
        double header = 0, footer = 0;
        std::vector<double> heights;       // per row
        std::vector<bool> measured;        // self-sized rows already asked
        std::vector<double> tops;          // row origins inside the section, plus the end
        double top = 0;                    // section origin (its header)
    };
    bool automaticRows() const { return rowHeight_ == kAutomaticDimension; }
    void reloadStructure();
    // The height a row starts with (the delegate's, the fixed one or the estimate) and whether
    // that is final.
    std::pair<double, bool> initialRowHeight(int section, int row);
    void recomputeOffsets();
    // Row origins from this row on need computing again.
    void invalidateOffsetsFrom(IndexPath from);
    void tile();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void placeSupplementary(bool header, int section, const Rect& visible);

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    double rowHeight_ = 44, estimatedRowHeight_ = 44, headerHeight_ = 0, footerHeight_ = 0;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    Color separatorColor_{0.78, 0.78, 0.8, 1};
    double separatorLeft_ = 15;
    std::shared_ptr<View> tableHeader_, tableFooter_;
    std::vector<Section> sections_;
    bool loaded_ = false;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<std::string, CellFactory> factories_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;  // shown section views
    std::optional<IndexPath> selected_;
    double lastWidth_ = -1;
    // Row origins (and section tops) before this row are current; offsetsValid_ false: none are.
    bool offsetsValid_ = false;
    IndexPath offsetsDirtyFrom_;
    double offsetsHeaderHeight_ = 0;
    double contentEnd_ = 0;  // the last section's end
};

}  // namespace velto::port::ui
