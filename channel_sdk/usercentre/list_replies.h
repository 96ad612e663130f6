#pragma once
// Reading the user centre's list replies. The lists' replies come from the server as JSON; a
// page counts only when it carries a numeric page number, and every defect (a missing page
// number or list, an entry that is not an object) logs one WARN line naming the path and the
// key, so a broken server shows in the log without breaking the screen.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::channel_sdk {

// Page numbers from replies are held to 0 ... 2^31 - 2, so `page` + 1 never overflows.
inline constexpr int32_t kMaxListPage = 2147483646;
int32_t clampListPage(int32_t page);

// The page number under key of holder (a number or a decimal text, as the reply readers take it), clamped; nothing (and a
// WARN line) when it is missing or not a number.
std::optional<int32_t> listPageNumber(const port::Value& holder, std::string_view key, std::string_view path);
// The total page count under key, clamped; 0 (and a WARN line) when it does not read.
int32_t listTotalPage(const port::Value& holder, std::string_view key, std::string_view path);
// The object entries of the list under key of holder, in order. A missing list reads as empty
// and non-object entries are skipped; each defect logs a WARN line.
std::vector<const port::Value*> listEntries(const port::Value& holder, std::string_view key, std::string_view path);
// The WARN line of a reply defect: "<path>: reply key \"<key>\" <what>".
void warnReplyDefect(std::string_view path, std::string_view key, std::string_view what);

}  // namespace velto::channel_sdk
