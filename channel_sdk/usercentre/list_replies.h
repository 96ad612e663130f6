#pragma once
// Reading the user centre's list replies. The lists' replies come from the server as JSON; a
// page counts only when it carries a numeric page number, and every defect (a missing page
// number or list, an entry that is not an object) logs one WARN line naming the path and the
// key, so a broken server shows in the log without breaking the screen.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// The requests of one kind that are out, by the id of the record each is for: one at a time for
// an id, whatever record object or screen asks (a list loaded again, or a screen opened anew,
// makes new records of the same message or comment). A claim frees its id when released, or
// when its last copy goes (the request's callbacks with it), so an answer that never comes frees
// it too. Claims are taken and released on the main thread.
class RecordRequests {
public:
    class Claim {
    public:
        Claim(std::weak_ptr<std::set<std::string>> out, std::string id);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        // Frees the id (once; later calls do nothing).
        void release();

    private:
        std::weak_ptr<std::set<std::string>> out_;
        std::string id_;
        std::atomic<bool> released_{false};
    };

    // A claim on id for a request about to go out; null while a request for id is out.
    std::shared_ptr<Claim> claim(const std::string& id);

private:
    std::shared_ptr<std::set<std::string>> out_ = std::make_shared<std::set<std::string>>();
};

// The form requests of one list screen, kept by the screen as a member. Each first page asks for
// a new list (another tab, filter or sort, or the same list again); the list whose first page the
// screen took is the list shown, and every next page asks the list shown for its page, with the
// parameters its first page was asked with. So a first page that fails or is still on its way
// changes nothing a next page asks; answers to an earlier first page reach nothing; a next page
// answered when another list is shown fails its PageReply. A first page that ends without being
// taken leaves the list shown, and the screen puts its tab, filter or sort back to that list's
// (setListKept). Nothing reaches the screen once it, and this with it, went.
class ListRequests {
public:
    // Whether the screen took the reply as its list's first page (its rows now shown).
    using FirstReply = std::function<bool(const port::Value& reply)>;
    using PageReader = std::function<void(const port::Value& reply, const PageReply& page)>;

    // The calls' services; null: the process's.
    void setApi(ApiServices* api) { api_ = api; }
    ApiServices& api() const;
    // Run after the latest first page ended without being taken (its transport failed, or the
    // screen did not take its reply), once the screen heard of it: the rows are still the list
    // shown's, and so must the screen's choice of list be.
    void setListKept(std::function<void()> kept) { state_->kept = std::move(kept); }

    // Posts a list's first page: path and its parameters (page 1 among them). The decoded reply of
    // the latest first page goes to reply, which says whether the screen took it (then this list
    // is the one shown); its transport failure goes to failed.
    void firstPage(const std::string& path, port::Value parameters, FirstReply reply, std::function<void()> failed);
    // Posts page pageNumber (as "pagecode") of the list shown: a decoded reply goes to read with
    // page while that list is still shown; a failure, no list shown, or an answer after another
    // list came fails page.
    void nextPage(int32_t pageNumber, PageReply page, PageReader read);

    // The list shown: the path and the parameters its first page was asked with ("" and nothing
    // before a first page was taken).
    const std::string& shownPath() const { return state_->shownPath; }
    const port::Value& shownParameters() const { return state_->shownParameters; }

private:
    struct State {
        uint64_t asked = 0;  // the latest first page's number
        uint64_t shown = 0;  // the number of the list shown (0: none)
        std::string shownPath;
        port::Value shownParameters;
        std::function<void()> kept;
    };
    ApiServices* api_ = nullptr;
    // Shared with the requests' callbacks (weakly).
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velto::channel_sdk
