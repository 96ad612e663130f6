#pragma once
// What the fuzz targets of the SDK's list screens share beyond fuzz/sdk_screen_fuzz.h: the
// number of rows a reply's list can give, a check that a list's table and its rows agree, and a
// screen whose next-page request is kept instead of sent.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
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

}  // namespace velto::fuzz
