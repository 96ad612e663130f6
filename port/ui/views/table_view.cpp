/*
 * Shows a data source's rows while holding cells only for those that meet the visible part.
 * reloadStructure reads the counts and first heights, recomputeOffsets sums them into positions,
 * and tile swaps cells between the pool and the view, measures self-sizing rows and places section
 * headers and footers. Scrolling asks for layout, and each layout runs tile, so the cells follow
 * the offset. A cleared loaded_ makes the next layout read the structure again, while
 * offsetsDirtyFrom_ marks the row from which the sums must be redone. insertRows edits this state
 * in place and falls back to reloadData when the counts disagree.
 */
#include "port/ui/views/table_view.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"
#include "port/ui/views/control.h"

namespace velto::port::ui {

namespace {

// Self-sizing rows that change the rows in view are measured again in the same layout, at
// most this many rounds.
constexpr int kMaxMeasureRounds = 8;

}  // namespace

std::string toString(const IndexPath& p) { return std::to_string(p.section) + "." + std::to_string(p.row); }

// --- TableViewCell ------------------------------------------------------------------------------

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), reuseIdentifier_(std::move(reuseIdentifier)),
      content_(std::make_shared<View>(Rect(0, 0, 320, 44))) {
    setBackgroundColor(Color{1, 1, 1, 1});
    addSubview(content_);
}

// The label is made on first use, so a cell that builds its own content never carries one.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        content_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

void TableViewCell::layoutSubviews() {
    content_->setFrame(bounds());
    // 15 points are left free on each side. sizeThatFits takes off the same 30, so the two must
    // change together or the text is measured at a width it does not get.
    if (textLabel_) textLabel_->setFrame(Rect(15, 0, std::max(0.0, bounds().width() - 30), bounds().height()));
}

// The lowest edge of the content decides. The text label is measured for the given width with 22
// points added, and other views that are not hidden count with their frames as they stand, since
// no layout is run here. A label 20 high and a view ending at 50.5 give 51.
Size TableViewCell::sizeThatFits(Size size) const {
    double h = 0;
    for (const auto& s : content_->subviews()) {
        if (s == textLabel_) {
            h = std::max(h, textLabel_->sizeThatFits({std::max(0.0, size.width - 30), 0}).height + 22);
            continue;
        }
        if (!s->isHidden()) h = std::max(h, s->frame().maxY());
    }
    return {size.width, std::ceil(h)};
}

void TableViewCell::draw(DrawContext& context) const {
    if (!separator_) return;
    const Rect b = bounds();
    // One device pixel: at scale 2 the line is half a point high. Scales below 1 count as 1.
    const double line = 1 / std::max(1.0, context.scale());
    context.fillRect(Rect(separatorLeft_, b.maxY() - line, std::max(0.0, b.width() - separatorLeft_), line), *separator_);
}

// Covers the cell's own values that draw uses. Without a separator nothing is drawn, so the inset
// does not count either.
uint64_t TableViewCell::contentDigest() const {
    Digest d;
    if (separator_) d.add(*separator_).add(separatorLeft_);
    return d.value();
}

std::string TableViewCell::dumpDetails() const {
    std::string out;
    if (!reuseIdentifier_.empty()) out += " reuse=\"" + reuseIdentifier_ + "\"";
    if (indexPath_) out += " row=" + toString(*indexPath_);
    if (selected_) out += " selected";
    return out;
}

// --- TableView: setup ---------------------------------------------------------------------------

TableView::TableView(const Rect& frame) : ScrollView(frame) { setAlwaysBounceVertical(true); }

// The new source is not asked for anything here; its counts and heights are read at the next
// layout.
void TableView::setDataSource(TableViewDataSource* source) {
    dataSource_ = source;
    loaded_ = false;
    setNeedsLayout();
}

// One object serves both as the scroll view's delegate and as the table's. It can supply row,
// header and footer heights, so the structure has to be read again.
void TableView::setTableDelegate(TableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height) {
    // The automatic marker is let through by name; negative heights and NaN are refused.
    if (height != kAutomaticDimension && !(height >= 0)) return;
    rowHeight_ = height;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setEstimatedRowHeight(double height) {
    if (!(height > 0)) return;
    // Applies to rows that get their first height from now on. Those already in the structure keep
    // theirs until it is read again.
    estimatedRowHeight_ = height;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(SeparatorStyle s) {
    separatorStyle_ = s;
    setNeedsLayout();
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    setNeedsLayout();
}

void TableView::setSeparatorLeftInset(double inset) {
    if (!(inset >= 0)) return;
    separatorLeft_ = inset;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // A view that has since moved to another parent is left where it is.
    if (tableHeader_ && tableHeader_->superview() == this) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(view);
    if (tableHeader_) addSubview(tableHeader_);
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooter_ && tableFooter_->superview() == this) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(view);
    if (tableFooter_) addSubview(tableFooter_);
    setNeedsLayout();
}

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

// Looks only in the pool and returns null when it has no cell of this kind, leaving the caller to
// make one. The cell put back last is taken first and is reset before it is handed out.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    std::shared_ptr<TableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Falls back to the registered factory when the pool is empty, and returns null only if there is
// no factory or the factory makes nothing. The path plays no part in the choice.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    if (auto cell = dequeueReusableCell(identifier)) return cell;
    auto f = factories_.find(identifier);
    if (f == factories_.end() || !f->second) return nullptr;
    std::shared_ptr<TableViewCell> cell = f->second(identifier);
    // Without an identifier the cell could not go back to the pool when its row leaves the view.
    if (cell && cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = identifier;
    return cell;
}

size_t TableView::pooledCellCount() const {
    size_t n = 0;
    for (const auto& [id, cells] : pool_) n += cells.size();
    return n;
}

// --- structure and geometry ---------------------------------------------------------------------

void TableView::reloadData() {
    // Cells reach the pool before the layout below, so the data source can take them again for the
    // new rows. The walk is over a copy of the map, which stays intact whatever happens to
    // visible_ meanwhile.
    for (auto& [path, cell] : std::map(visible_)) enqueue(cell);
    visible_.clear();
    // Section views are not pooled: they are dropped here and the delegate is asked for them
    // again.
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    loaded_ = false;
    if (selected_) selected_.reset();
    setNeedsLayout();
    layoutIfNeeded();
}

// The paths are positions in the table as it is after the insertion, and the data source must
// already hold the new rows. Duplicates count once. If anything does not add up, the whole table
// is reloaded, which also drops the selection.
void TableView::insertRows(std::vector<IndexPath> paths) {
    if (!loaded_) {
        // The whole structure is read at the next layout anyway.
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // The counts must add up, or the table would show rows the data source does not have.
    bool fits = dataSource_ && std::max(0, dataSource_->numberOfSections(*this)) == int(sections_.size());
    std::vector<int> added(sections_.size(), 0);
    for (const IndexPath& p : paths) {
        if (!fits || p.section < 0 || p.section >= int(sections_.size()) || p.row < 0) {
            fits = false;
            break;
        }
        ++added[size_t(p.section)];
    }
    // A section of 5 rows that gets 2 must now report 7. Sections that get no rows are not asked.
    for (size_t s = 0; fits && s < sections_.size(); ++s)
        if (added[s] && dataSource_->numberOfRows(*this, int(s)) != sections_[s].rows + added[s]) fits = false;
    // Final positions: each must lie inside its section's new rows.
    for (const IndexPath& p : paths)
        if (fits && p.row >= sections_[size_t(p.section)].rows + added[size_t(p.section)]) fits = false;
    if (!fits) {
        reloadData();
        return;
    }
    if (paths.empty()) return;
    // The rows already there keep their heights; each new one gets its first height, in order of
    // final position (so the ones before it are in place).
    for (const IndexPath& p : paths) {
        // The paths are in ascending order, so each insertion point already exists. Adding 1 and 3
        // to rows A, B, C gives A, new, B, C and then A, new, B, new, C.
        Section& sec = sections_[size_t(p.section)];
        const auto [h, final] = initialRowHeight(p.section, p.row);
        sec.heights.insert(sec.heights.begin() + p.row, h);
        sec.measured.insert(sec.measured.begin() + p.row, final);
        ++sec.rows;
    }
    // Shown cells and the selection follow their rows down.
    auto moved = [&](IndexPath p) {
        // Each insertion at or above the row's place so far pushes it down by one, which may bring
        // it level with the next insertion. With new rows at 1 and 3, old row 1 moves to 2 and old
        // row 2 moves to 4. This needs the paths sorted.
        int shift = 0;
        for (const IndexPath& n : paths)
            if (n.section == p.section && n.row <= p.row + shift) ++shift;
        return IndexPath{p.section, p.row + shift};
    };
    if (std::any_of(visible_.begin(), visible_.end(), [&](const auto& e) { return moved(e.first) != e.first; })) {
        // Built as a second map because keys cannot be changed in place, and a moved row could
        // land on the key of one that has not moved yet.
        std::map<IndexPath, std::shared_ptr<TableViewCell>> shifted;
        for (auto& [p, cell] : visible_) {
            const IndexPath to = moved(p);
            cell->indexPath_ = to;
            shifted.emplace(to, std::move(cell));
        }
        visible_ = std::move(shifted);
    }
    if (selected_) selected_ = moved(*selected_);
    // The paths are sorted, so the first is the earliest change and the positions before it stay
    // valid.
    invalidateOffsetsFrom(paths.front());
    setNeedsLayout();
    layoutIfNeeded();
}

// Answers from the structure last read, not from the data source, and gives 0 for a section that
// does not exist.
int TableView::numberOfRows(int section) const {
    return section >= 0 && section < int(sections_.size()) ? sections_[size_t(section)].rows : 0;
}

// The second value tells whether the height is final. A height of zero or more from the delegate
// wins, and a negative one leaves the choice to the table. An estimate is not final, so tile
// measures the row when its cell first comes into view.
std::pair<double, bool> TableView::initialRowHeight(int section, int row) {
    if (tableDelegate_) {
        const double h = tableDelegate_->heightForRow(*this, {section, row});
        if (h >= 0) return {h, true};
    }
    return automaticRows() ? std::pair{estimatedRowHeight_, false} : std::pair{rowHeight_, true};
}

// Negative counts are taken as zero. Without a data source there are no sections, but the table's
// own header and footer still get their places from recomputeOffsets.
void TableView::reloadStructure() {
    loaded_ = true;
    offsetsValid_ = false;
    sections_.clear();
    if (!dataSource_) return;
    const int count = std::max(0, dataSource_->numberOfSections(*this));
    sections_.resize(size_t(count));
    for (int s = 0; s < count; ++s) {
        Section& sec = sections_[size_t(s)];
        sec.rows = std::max(0, dataSource_->numberOfRows(*this, s));
        sec.heights.resize(size_t(sec.rows));
        sec.measured.resize(size_t(sec.rows));
        for (int r = 0; r < sec.rows; ++r) {
            const auto [h, final] = initialRowHeight(s, r);
            sec.heights[size_t(r)] = h;
            sec.measured[size_t(r)] = final;
        }
        auto supplementary = [&](bool header) {
            // As with rows, a negative height from the delegate means the table's own setting
            // applies.
            double h = tableDelegate_ ? (header ? tableDelegate_->heightForHeader(*this, s)
                                                : tableDelegate_->heightForFooter(*this, s))
                                      : -1;
            return h >= 0 ? h : (header ? headerHeight_ : footerHeight_);
        };
        sec.header = supplementary(true);
        sec.footer = supplementary(false);
    }
}

// Keeps the earliest changed row, so several changes are covered by one new pass. While the
// offsets are not valid at all there is nothing to note, since the next pass starts at the top
// anyway.
void TableView::invalidateOffsetsFrom(IndexPath from) {
    if (offsetsValid_ && from < offsetsDirtyFrom_) offsetsDirtyFrom_ = from;
}

// Fills each section's tops with one entry more than it has rows, so that row r reaches from
// tops[r] to tops[r + 1]. With a table header of 50, a section header of 20, two rows of 44 and a
// section footer of 10, the tops are 70, 114 and 158 and the content ends at 168.
void TableView::recomputeOffsets() {
    const double headerHeight = tableHeader_ ? tableHeader_->frame().height() : 0;
    // A table header of another height moves everything below it, so the sums start again from the
    // first section.
    if (!offsetsValid_ || headerHeight != offsetsHeaderHeight_) {
        offsetsValid_ = true;
        offsetsHeaderHeight_ = headerHeight;
        offsetsDirtyFrom_ = {0, 0};
    }
    // Everything before the first changed row stands: the sums go on from there.
    const size_t first = size_t(std::max(0, offsetsDirtyFrom_.section));
    // When nothing has changed, the marked section is past the end and the last sum stands; only
    // the table's header, footer and content size are refreshed below.
    double y = contentEnd_;
    if (first < sections_.size()) {
        const Section& at = sections_[first];
        const int row = std::clamp(offsetsDirtyFrom_.row, 0, at.rows);
        // The top of the first changed row depends only on the rows before it, so it is still
        // right. For a row appended to a section of 5, tops[5] is the old end of the rows, which
        // is where the new row begins.
        if (row > 0 && at.tops.size() > size_t(row)) {
            y = at.tops[size_t(row)];
        } else if (first == 0) {
            y = headerHeight;
        } else {
            // The section before was not changed, so the end of its rows plus its footer is where
            // this one starts.
            const Section& before = sections_[first - 1];
            y = before.tops.back() + before.footer;
        }
        for (size_t s = first; s < sections_.size(); ++s) {
            Section& sec = sections_[s];
            int r = 0;
            if (s == first && row > 0 && at.tops.size() > size_t(row)) {
                r = row;
            } else {
                sec.top = y;
                y += sec.header;
            }
            sec.tops.resize(size_t(sec.rows) + 1);
            for (; r < sec.rows; ++r) {
                sec.tops[size_t(r)] = y;
                y += sec.heights[size_t(r)];
            }
            sec.tops[size_t(sec.rows)] = y;
            y += sec.footer;
        }
        contentEnd_ = y;
    } else if (sections_.empty()) {
        y = contentEnd_ = headerHeight;
    }
    // A section number past any real one marks the sums as up to date, and any real row compares
    // as earlier than it.
    offsetsDirtyFrom_ = {INT_MAX, 0};
    // The table footer comes after contentEnd_ and is not part of it, so a later pass can go on
    // from that value without counting the footer twice.
    if (tableFooter_) {
        const Rect f = tableFooter_->frame();
        tableFooter_->setFrame(Rect(0, y, bounds().width(), f.height()));
        y += f.height();
    }
    if (tableHeader_) tableHeader_->setFrame(Rect(0, 0, bounds().width(), tableHeader_->frame().height()));
    storeContentSize({bounds().width(), y});
}

Rect TableView::rectForRow(const IndexPath& p) const {
    if (p.section < 0 || p.section >= int(sections_.size())) return Rect::null();
    const Section& sec = sections_[size_t(p.section)];
    // Between a change of the row count and the next pass over the offsets, tops does not match
    // the rows; the answer is then null, not a stale place.
    if (p.row < 0 || p.row >= sec.rows || sec.tops.size() != size_t(sec.rows) + 1) return Rect::null();
    return Rect(0, sec.tops[size_t(p.row)], bounds().width(), sec.heights[size_t(p.row)]);
}

Rect TableView::rectForHeader(int s) const {
    if (s < 0 || s >= int(sections_.size())) return Rect::null();
    const Section& sec = sections_[size_t(s)];
    return Rect(0, sec.top, bounds().width(), sec.header);
}

Rect TableView::rectForFooter(int s) const {
    if (s < 0 || s >= int(sections_.size())) return Rect::null();
    const Section& sec = sections_[size_t(s)];
    if (sec.tops.empty()) return Rect::null();
    return Rect(0, sec.tops.back(), bounds().width(), sec.footer);
}

// Points on section headers and footers, or beside the table's width, belong to no row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        if (sec.tops.size() != size_t(sec.rows) + 1 || sec.rows == 0) continue;
        if (p.y < sec.tops.front() || p.y >= sec.tops.back()) continue;
        // Finds the first top beyond the point and takes the row before it. With tops 70, 114 and
        // 158, y = 114 is row 1. Rows of no height share their top with the next row and are
        // passed over.
        auto it = std::upper_bound(sec.tops.begin(), sec.tops.end(), p.y);
        return IndexPath{int(s), int(it - sec.tops.begin()) - 1};
    }
    return std::nullopt;
}

// Null for a row that exists but is not shown, so callers have to check.
TableViewCell* TableView::cellForRow(const IndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (const auto& [p, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [p, c] : visible_) out.push_back(p);
    return out;
}

// At most one row is selected, so the earlier one is let go first. The path is kept even when its
// row is out of view, and tile marks the cell once it comes in. The delegate is not told; didTap
// does that for taps.
void TableView::selectRow(const IndexPath& path) {
    if (selected_) deselectRow(*selected_);
    selected_ = path;
    if (TableViewCell* c = cellForRow(path)) c->setSelected(true);
}

void TableView::deselectRow(const IndexPath& path) {
    if (selected_ == path) selected_.reset();
    if (TableViewCell* c = cellForRow(path)) c->setSelected(false);
}

void TableView::scrollToRow(const IndexPath& path, ScrollPosition position, bool animated) {
    // Brings the row positions up to date first. Self-sizing rows that have not been shown yet
    // still count with their estimated height.
    layoutIfNeeded();
    const Rect r = rectForRow(path);
    if (r.isNull()) return;
    const double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case ScrollPosition::Top: y = r.minY(); break;
        // A row from 400 to 444 in a view 600 high gives 422 - 300 = 122.
        case ScrollPosition::Middle: y = r.midY() - h / 2; break;
        case ScrollPosition::Bottom: y = r.maxY() - h; break;
        case ScrollPosition::None:
            // Moves the shortest way that brings the row in; a row already fully visible leaves
            // the offset alone.
            if (r.minY() < y) y = r.minY();
            else if (r.maxY() > y + h) y = r.maxY() - h;
            break;
    }
    const Point lo = minContentOffset(), hi = maxContentOffset();
    setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
}

// --- tiling ---------------------------------------------------------------------------------------

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    // The old row's path and selection are cleared, or they would show up again on the next row
    // that uses the cell.
    cell->indexPath_.reset();
    cell->setSelected(false);
    if (cell->superview() == this) cell->removeFromSuperview();
    // Cells without an identifier are not kept; they go away with their last owner.
    if (!cell->reuseIdentifier_.empty()) pool_[cell->reuseIdentifier_].push_back(cell);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    tile();
}

// Repeats in rounds because a measured height moves the rows below it and so can change which rows
// are in view. Each round places the rows, lists those wanted, retires the others and fetches what
// is missing; the loop ends early once no height has changed.
void TableView::tile() {
    if (!loaded_) reloadStructure();
    const double width = bounds().width();
    if (width != lastWidth_) {
        // Self-sized rows fit a new width afresh.
        if (lastWidth_ >= 0 && automaticRows())
            for (Section& sec : sections_)
                for (int r = 0; r < sec.rows; ++r)
                    if (!tableDelegate_ || tableDelegate_->heightForRow(*this, {int(&sec - sections_.data()), r}) < 0)
                        sec.measured[size_t(r)] = false;
        lastWidth_ = width;
    }
    std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> added;
    for (int round = 0; round < kMaxMeasureRounds; ++round) {
        recomputeOffsets();
        const Rect view = bounds();
        // The rows that meet the visible part, in order.
        std::vector<IndexPath> want;
        // Sections and rows are walked in order, so the list comes out sorted, as the binary
        // search below requires.
        for (size_t s = 0; s < sections_.size(); ++s) {
            const Section& sec = sections_[s];
            if (sec.rows == 0 || sec.tops.back() <= view.minY() || sec.tops.front() >= view.maxY()) continue;
            // With tops 70, 114 and 158 and a view starting at 120, the first top beyond is 158,
            // so row 1 is the first to show.
            auto first = std::upper_bound(sec.tops.begin(), sec.tops.end(), view.minY());
            int r = std::max(0, int(first - sec.tops.begin()) - 1);
            // Rows of no height, and rows that only touch an edge of the view, get no cell.
            for (; r < sec.rows && sec.tops[size_t(r)] < view.maxY(); ++r)
                if (sec.heights[size_t(r)] > 0 && sec.tops[size_t(r) + 1] > view.minY()) want.push_back({int(s), r});
        }
        // Cells that left go to the pool first, so the rows coming in can reuse them.
        for (auto it = visible_.begin(); it != visible_.end();) {
            if (!std::binary_search(want.begin(), want.end(), it->first)) {
                // The pointer is taken out before the entry is erased, which keeps the cell alive
                // until it is in the pool.
                std::shared_ptr<TableViewCell> cell = std::move(it->second);
                it = visible_.erase(it);
                enqueue(cell);
            } else {
                ++it;
            }
        }
        bool changed = false;
        for (const IndexPath& p : want) {
            // A row already on show keeps its cell, so the data source is asked only for rows
            // coming in.
            if (visible_.count(p) || !dataSource_) continue;
            std::shared_ptr<TableViewCell> cell = dataSource_->cellForRow(*this, p);
            // The row's place stays blank, and the data source is asked for it again at the next
            // layout that wants it.
            if (!cell) continue;
            cell->indexPath_ = p;
            visible_[p] = cell;
            added.emplace_back(p, cell);
            Section& sec = sections_[size_t(p.section)];
            if (!sec.measured[size_t(p.row)]) {
                // Marked first, so the height found now is kept when the row leaves and comes
                // back.
                sec.measured[size_t(p.row)] = true;
                // The cell gets the table's width before it is measured.
                cell->setFrame(Rect(0, 0, width, sec.heights[size_t(p.row)]));
                const double h = std::max(0.0, cell->sizeThatFits({width, 0}).height);
                if (h != sec.heights[size_t(p.row)]) {
                    sec.heights[size_t(p.row)] = h;
                    // If the estimate was 44 and the cell needs 60, the rows below move down by
                    // 16, and the last of those wanted may drop out of view in the next round.
                    invalidateOffsetsFrom(p);
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
    // Cells lowest in the stack, in row order.
    size_t index = 0;
    for (auto& [p, cell] : visible_) {
        cell->setFrame(rectForRow(p));
        if (separatorStyle_ == SeparatorStyle::SingleLine) cell->separator_ = separatorColor_;
        else cell->separator_.reset();
        cell->separatorLeft_ = separatorLeft_;
        // The order of the tests matters: a cell that is already a subview here guarantees more
        // than index subviews, since the cells before it are in place, so the lookup stays in
        // range.
        if (cell->superview() != this || subviews()[index] != cell) insertSubview(cell, index);
        ++index;
        // The selected row may just have scrolled back in with a cell from the pool, which comes
        // without its selection.
        if (selected_ == p) cell->setSelected(true);
    }
    const Rect view = bounds();
    for (int s = 0; s < int(sections_.size()); ++s) {
        placeSupplementary(true, s, view);
        placeSupplementary(false, s, view);
    }
    // Told last, when frames and separators are set. A cell fetched in one round may have been
    // retired in a later one, so only those still on show for the same row are reported.
    if (tableDelegate_)
        for (auto& [p, cell] : added)
            if (auto it = visible_.find(p); it != visible_.end() && it->second == cell)
                tableDelegate_->willDisplayCell(*this, *cell, p);
}

// The delegate is asked for a view when the section's header or footer comes into sight, and that
// view is kept under the section's number until it leaves. If it returns none, the space stays
// empty and it is asked again at the next layout.
void TableView::placeSupplementary(bool header, int s, const Rect& view) {
    auto& shown = header ? headers_ : footers_;
    const Rect r = header ? rectForHeader(s) : rectForFooter(s);
    // A height of zero means there is no header or footer to show.
    const bool wanted = !r.isNull() && r.height() > 0 && r.minY() < view.maxY() && r.maxY() > view.minY();
    auto it = shown.find(s);
    if (!wanted) {
        if (it != shown.end()) {
            it->second->removeFromSuperview();
            shown.erase(it);
        }
        return;
    }
    if (it == shown.end()) {
        std::shared_ptr<View> v = tableDelegate_ ? (header ? tableDelegate_->viewForHeader(*this, s)
                                                           : tableDelegate_->viewForFooter(*this, s))
                                                 : nullptr;
        if (!v) return;
        it = shown.emplace(s, std::move(v)).first;
    }
    it->second->setFrame(r);
    if (it->second->superview() != this) addSubview(it->second);
}

void TableView::didTap(Point p, const Touch& touch) {
    // Taps on controls in a cell are the controls'.
    for (View* v = touch.view(); v && v != this; v = v->superview())
        if (dynamic_cast<Control*>(v)) return;
    std::optional<IndexPath> path = indexPathForRowAtPoint(p);
    if (!path) return;
    // The row is selected before the delegate hears of it, so a delegate that deselects it
    // straight away has the last word.
    selectRow(*path);
    if (tableDelegate_) tableDelegate_->didSelectRow(*this, *path);
}

std::string TableView::dumpDetails() const {
    std::string out = ScrollView::dumpDetails();
    int rows = 0;
    // Counts the rows of the structure last read, whether or not they have cells.
    for (const Section& s : sections_) rows += s.rows;
    out += " sections=" + std::to_string(sections_.size()) + " rows=" + std::to_string(rows);
    if (automaticRows()) out += " selfSizing";
    if (separatorStyle_ == SeparatorStyle::None) out += " noSeparators";
    if (size_t n = pooledCellCount()) out += " pooled=" + std::to_string(n);
    if (selected_) out += " selected=" + toString(*selected_);
    return out;
}

}  // namespace velto::port::ui
