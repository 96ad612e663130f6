/*
 * Reads list replies defensively and tracks the requests behind them. The readers turn a malformed
 * value into a fallback plus a log line, so callers branch on the result and need no checks of
 * their own. RecordRequests keeps a set of busy ids that claims free again, while ListRequests
 * numbers each first page and uses that number to tell a current answer from an outdated one.
 * Callbacks hold the shared state weakly and end quietly, or fail their page, once the owner is
 * gone.
 */
#include "channel_sdk/usercentre/list_replies.h"

#include <string>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/transports.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

int32_t clampListPage(int32_t page) { return page < 0 ? 0 : page > kMaxListPage ? kMaxListPage : page; }

void warnReplyDefect(std::string_view path, std::string_view key, std::string_view what) {
    // The views need not end in a zero byte, so each is printed with its length.
    nativeLog(LogWarning, "%.*s: reply key \"%.*s\" %.*s", int(path.size()), path.data(), int(key.size()), key.data(),
              int(what.size()), what.data());
}

bool replySucceeded(const port::Value& reply, std::string_view path) {
    const std::optional<int32_t> status = readInteger(reply["a"]);
    if (!status) warnReplyDefect(path, "a", "is not a status; read as a refusal");
    // An empty optional compares unequal to 1, so a missing status ends as false just like a
    // status of 0.
    return status == 1;
}

std::optional<int32_t> listPageNumber(const port::Value& holder, std::string_view key, std::string_view path) {
    const port::Value& v = holder[key];
    std::optional<int32_t> n = readInteger(v);
    if (!n) {
        warnReplyDefect(path, key, "is not a page number; the page is not taken");
        return std::nullopt;
    }
    return clampListPage(*n);
}

int32_t listTotalPage(const port::Value& holder, std::string_view key, std::string_view path) {
    const port::Value& v = holder[key];
    std::optional<int32_t> n = readInteger(v);
    if (!n) {
        warnReplyDefect(path, key, "is not a number; read as 0");
        return 0;
    }
    return clampListPage(*n);
}

// The pointers lead into holder's own array and are valid only while that value lives unchanged;
// copy the entries to keep them longer.
std::vector<const port::Value*> listEntries(const port::Value& holder, std::string_view key, std::string_view path) {
    std::vector<const port::Value*> out;
    const port::Value& v = holder[key];
    if (!v.isArray()) {
        warnReplyDefect(path, key, "is not a list; read as empty");
        return out;
    }
    size_t skipped = 0;
    out.reserve(v.asArray().size());
    for (const port::Value& e : v.asArray()) {
        if (e.isDictionary())
            out.push_back(&e);
        else
            ++skipped;
    }
    // One line for the whole list: with 3 bad entries among 10, the caller gets 7 pointers and the
    // log a single warning.
    if (skipped) warnReplyDefect(path, key, "holds entries that are not objects; they are skipped");
    return out;
}

RecordRequests::Claim::Claim(std::weak_ptr<std::set<std::string>> out, std::string id)
    : out_(std::move(out)), id_(std::move(id)) {}

RecordRequests::Claim::~Claim() {
    // Only the first of release() and the destructor frees the id. Without the flag, a claim
    // released early could, when destroyed, erase the id while a newer request holds it.
    if (released_.exchange(true)) return;
    // A request's callbacks may go on another thread (a session torn down): the id is freed on
    // the main thread all the same.
    if (port::MainLoop::isMainThread()) {
        if (auto out = out_.lock()) out->erase(id_);
        return;
    }
    // The claim is gone by the time this runs, so the task carries its own copies of the weak
    // pointer and the id.
    port::MainLoop::main().post([out = out_, id = id_] {
        if (auto set = out.lock()) set->erase(id);
    });
}

void RecordRequests::Claim::release() {
    if (released_.exchange(true)) return;
    // Erases directly with no thread check, unlike the destructor, so it has to run on the main
    // thread.
    if (auto out = out_.lock()) out->erase(id_);
}

std::shared_ptr<RecordRequests::Claim> RecordRequests::claim(const std::string& id) {
    // The insert reports false when the id is already in the set, which is how a second request is
    // turned away.
    if (!out_->insert(id).second) return nullptr;
    return std::make_shared<Claim>(out_, id);
}

ApiServices& ListRequests::api() const { return api_ ? *api_ : ApiServices::shared(); }

void ListRequests::firstPage(const std::string& path, port::Value parameters, FirstReply reply,
                             std::function<void()> failed) {
    const uint64_t serial = ++state_->asked;
    std::weak_ptr<State> weak = state_;
    api().form().PostWithURLString(
        path, parameters,
        [weak, serial, path, parameters, reply = std::move(reply)](const port::Value& r) {
            auto state = weak.lock();
            // If list 1 and then list 2 are asked for, asked is 2 and the answer to 1 is dropped
            // here, without calling reply, failed or kept.
            if (!state || state->asked != serial) return;
            if (!reply(r)) {
                if (state->kept) state->kept();
                return;
            }
            // Recorded only after the screen took the reply, so until then next pages keep using
            // the previous list's path and parameters.
            state->shown = serial;
            state->shownPath = path;
            state->shownParameters = parameters;
        },
        [weak, serial, failed = std::move(failed)](const port::UrlError&) {
            auto state = weak.lock();
            if (!state || state->asked != serial) return;
            failed();
            if (state->kept) state->kept();
        });
}

void ListRequests::nextPage(int32_t pageNumber, PageReply page, PageReader read) {
    const uint64_t shown = state_->shown;
    if (shown == 0 || !state_->shownParameters.isDictionary()) {
        page.failed();
        return;
    }
    // Works on a copy: "pagecode" changes for this request, while the stored parameters stay as
    // the first page sent them.
    port::Dictionary parameters = state_->shownParameters.asDictionary();
    parameters["pagecode"] = int64_t(pageNumber);
    std::weak_ptr<State> weak = state_;
    api().form().PostWithURLString(
        state_->shownPath, port::Value(std::move(parameters)),
        [weak, shown, page, read = std::move(read)](const port::Value& r) {
            auto state = weak.lock();
            // Compares with shown, not asked: while list 3 is shown and first page 4 is on its
            // way, a next page of list 3 is still read. Once 4 is taken, it fails.
            if (state && state->shown == shown)
                read(r, page);
            else
                page.failed();
        },
        [page](const port::UrlError&) { page.failed(); });
}

void answerStatuslessNextPage(const port::Value& reply, std::string_view path, const PageReply& pageReply,
                              int32_t totalPage, const std::function<std::vector<std::any>(const port::Value&)>& rowsOf) {
    const std::optional<int32_t> now = listPageNumber(reply, "now_page", path);
    if (!now) {
        pageReply.failed();
        return;
    }
    pageReply.accepted(rowsOf(reply), *now, totalPage);
}

}  // namespace velto::channel_sdk
