#pragma once
// What the fuzz targets of the SDK's list screens share beyond fuzz/sdk_screen_fuzz.h: the
// number of rows a reply's list can give, a check that a list's table and its rows agree, a
// screen whose next-page request is kept instead of sent, and the first and next pages of such a
// screen answered by a fuzzed reply, with what they must leave.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/base/value.h"

namespace velto::fuzz {

// The entries of list that are objects: the rows a reply's list can give.
inline size_t objectEntries(const port::Value& list) {
    size_t n = 0;
    if (list.isArray())
        for (const port::Value& e : list.asArray()) n += e.isDictionary() ? 1 : 0;
    return n;
}

// The table shows one row per record of the list, and its first rows make their cells.
inline void checkListRows(channel_sdk::QNRefreshViewController& list) {
    auto& table = *list.tableView();
    table.reloadData();
    check(table.numberOfRows(0) == int(list.dataSource().size()));
    for (int r = 0; r < table.numberOfRows(0) && r < 8; ++r) check(list.cellForRow(table, {0, r}) != nullptr);
}

// The screen with its next-page request kept instead of sent, so that the fuzzer's reply is the
// one that answers it.
template <class Screen>
struct KeptPages : Screen {
    std::optional<channel_sdk::PageReply> asked;
    void requestPage(int32_t, channel_sdk::PageReply reply) override { asked = reply; }
};

// Keeps a list small over a long run.
inline void trimRows(channel_sdk::QNRefreshViewController& list) {
    if (list.dataSource().size() > 2000) list.dataSource().clear();
}

// A first page answered by reply through the screen's reader (from page 7). Taken: the rows are
// the object entries of lists and the page is within bounds. Not taken: rows and page stay.
template <class List>
void checkFirstPage(List& list, const port::Value& reply, bool taken, const port::Value& lists) {
    list.page = 7;
    const size_t rows = list.dataSource().size();
    list.didLoadFirstPage(reply);
    if (taken) {
        check(list.page >= 0 && list.page <= channel_sdk::kMaxListPage);
        check(list.dataSource().size() == objectEntries(lists));
    } else {
        check(list.page == 7);
        check(list.dataSource().size() == rows);
    }
}

// What a next page was asked with: the page and page count the screen held when it asked.
struct AskedPage {
    int32_t page;
    int32_t total;
};

// A next page asked for (from a page below the count, the request kept) and answered by reply
// through the screen's reader: taken exactly when the status is good and now, the reply's page,
// is the page asked for (clamped as the reader clamps it); then the entries of lists are
// appended and the page moves by one; else rows and page stay. No request is pending after it.
template <class List>
AskedPage checkNextPage(List& list, const port::Value& reply, bool statusOk, const channel_sdk::ReplyField& now,
                        const port::Value& lists) {
    list.page = int32_t(list.dataSource().size() % 5);
    list.totalPage = list.page + 3;
    list.asked.reset();
    list.loadNextPage();
    check(list.asked.has_value());
    const AskedPage asked{list.page, list.totalPage};
    const size_t rows = list.dataSource().size();
    list.didLoadNextPage(reply, *list.asked);
    check(!list.isPageRequestPending());
    if (statusOk && now.integer() && channel_sdk::clampListPage(*now.integer()) == asked.page + 1) {
        check(list.page == asked.page + 1);
        check(list.dataSource().size() == rows + objectEntries(lists));
    } else {
        check(list.page == asked.page);
        check(list.dataSource().size() == rows);
    }
    return asked;
}

}  // namespace velto::fuzz
