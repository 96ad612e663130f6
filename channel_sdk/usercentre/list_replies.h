#pragma once
// Reading the user centre's list replies. The lists' replies come from the server as JSON; a
// page counts only when it carries a numeric page number, and every defect (a missing page
// number or list, an entry that is not an object) logs one WARN line naming the path and the
// key, so a broken server shows in the log without breaking the screen.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/ui/qn_refresh_view_controller.h"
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

// A next page of a list whose reply has no status: accepted with rowsOf(reply) when the reply
// says which page it is ("now_page"), failed otherwise (the page is asked for again); the total
// stays what the first page said.
void answerStatuslessNextPage(const port::Value& reply, std::string_view path, const PageReply& pageReply,
                              int32_t totalPage, const std::function<std::vector<std::any>(const port::Value&)>& rowsOf);
// Whether the reply's status "a" is 1 (success); a missing or non-numeric status reads as a
// refusal, with a WARN line.
bool replySucceeded(const port::Value& reply, std::string_view path);
// The WARN line of a reply defect: "<path>: reply key \"<key>\" <what>".
void warnReplyDefect(std::string_view path, std::string_view key, std::string_view what);

class ApiServices;

// The form requests of one list screen, kept by the screen as a member. Each first page starts a
// new list (another tab or filter): the answers to requests of an earlier list reach nothing (a
// next page's PageReply fails), and nothing at all once the screen, and this with it, went.
class ListRequests {
public:
    using Reply = std::function<void(const port::Value& reply)>;
    using PageReader = std::function<void(const port::Value& reply, const PageReply& page)>;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }
    ApiServices& api() const;

    // Posts the first page's parameters to path: a decoded reply goes to reply, a transport
    // failure to failed.
    void firstPage(const std::string& path, port::Value parameters, Reply reply, std::function<void()> failed);
    // Posts a next page's parameters: a decoded reply goes to read with page; a failure, or an
    // answer for an earlier list, fails page.
    void nextPage(const std::string& path, port::Value parameters, PageReply page, PageReader read);

private:
    ApiServices* api_ = nullptr;
    // The current list's number, shared with the requests' callbacks (weakly).
    std::shared_ptr<uint64_t> list_ = std::make_shared<uint64_t>(0);
};

}  // namespace velto::channel_sdk
