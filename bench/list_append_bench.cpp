// The SDK list base's next page: a 100-row page accepted and laid out (rows appended to the
// list, the table shown again, the footer ended) on a list of 100,000 rows scrolled to its end,
// as the footer pull leaves it, against the same page on an empty list, in one run. Rows are
// self-sized text cells, as the user centre's lists have. Both sides are timed alternately, each
// from a state restored outside the timing; counters are median microseconds of each and the
// ratio long_over_empty (the cost the list's length adds: 1 means none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"

namespace {

using namespace velto;
namespace ui = port::ui;
namespace sdk = channel_sdk;
using Clock = std::chrono::steady_clock;

constexpr int kPageRows = 100;
constexpr int kLongRows = 100000;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A list whose pages answer at once with numbered text rows.
class BenchList : public sdk::QNRefreshViewController {
public:
    int numberOfRows(ui::TableView&, int) override { return int(dataSource().size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>("row");
        const int n = std::any_cast<int>(dataSource()[size_t(path.row)]);
        cell->textLabel().setNumberOfLines(0);
        cell->textLabel().setText("第" + std::to_string(n) + "条 " + std::string(size_t(n % 3) * 12, 'x'));
        return cell;
    }
    // The list holds `rows` rows on page rows / 100, the table laid out afresh at its end.
    void reset(int rows) {
        dataSource().clear();
        for (int i = 0; i < rows; ++i) dataSource().emplace_back(i);
        page = rows / kPageRows;
        totalPage = page + 2;
        tableView()->reloadData();
        tableView()->setContentOffset({0, std::max(0.0, tableView()->maxContentOffset().y)});
        tableView()->layoutIfNeeded();
    }

protected:
    void requestPage(int32_t pageNumber, sdk::PageReply reply) override {
        std::vector<std::any> rows;
        const int first = int(dataSource().size());
        for (int i = 0; i < kPageRows; ++i) rows.emplace_back(first + i);
        reply.accepted(std::move(rows), pageNumber, pageNumber + 1);
    }
};

struct Side {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<BenchList> list;
    int rows;

    explicit Side(int rowCount) : rows(rowCount) {
        list = std::make_shared<BenchList>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(list);
        window->makeKeyAndVisible();
        list->tableView()->setRowHeight(ui::TableView::kAutomaticDimension);
        list->tableView()->setEstimatedRowHeight(60);
        list->setShowRefreshFooter(true);
        window->layoutIfNeeded();
        list->reset(rows);
    }
    // One next page, until the table shows it.
    double appendPage() {
        const auto t0 = Clock::now();
        list->loadNextPage();
        port::MainLoop::main().runOnce();
        window->layoutIfNeeded();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
};

void BM_ListAppendPageLongAgainstEmpty(benchmark::State& state) {
    ui::ScopedApplication app;
    Side empty(0), longList(kLongRows);
    std::vector<double> t[2];
    for (auto _ : state) {
        for (int side : {0, 1}) {
            Side& s = side ? longList : empty;
            t[side].push_back(s.appendPage());
            if (s.list->tableView()->numberOfRows(0) != s.rows + kPageRows) state.SkipWithError("page not shown");
            s.list->reset(s.rows);
        }
    }
    const double e = median(t[0]), l = median(t[1]);
    state.counters["empty_us"] = e;
    state.counters["long_us"] = l;
    state.counters["long_over_empty"] = l / e;
}
BENCHMARK(BM_ListAppendPageLongAgainstEmpty)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
