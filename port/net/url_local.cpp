// Hosts the process answers itself: the handlers by host name, and a task's answer delivered on
// its session's delegate queue through the same delivery as the engine's (url_session.cpp).
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "port/net/url_internal.h"

namespace velto::port {

namespace {

// Guards both maps below. It is held only for lookups and edits; handlers are copied out and run
// after it is released, so a handler may itself register or remove handlers without deadlock.
std::mutex gMutex;
// By host name (any port), and by origin text (urlOrigin's).
std::map<std::string, LocalHostHandler>& handlers() {
    // Allocated once and never freed, so a delegate queue still running while the process exits
    // can't find the map already destroyed.
    static auto* map = new std::map<std::string, LocalHostHandler>();
    return *map;
}
std::map<std::string, LocalHostHandler>& originHandlers() {
    static auto* map = new std::map<std::string, LocalHostHandler>();
    return *map;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Takes the task's lock itself, so it must not be called with t.mutex held.
bool stillLive(UrlSessionTask::Impl& t) {
    std::lock_guard lock(t.mutex);
    return t.state != UrlSessionTask::State::Canceling && t.state != UrlSessionTask::State::Completed;
}

// Largest piece of a local body, 65536 bytes: a 150000-byte body goes out as 65536, 65536 and
// 18928, with a check for cancellation before each.
constexpr size_t kPiece = 64 * 1024;

}  // namespace

// An empty handler removes the entry. The key is lowercased, so "Game.Local" and "game.local" name
// the same one.
void setLocalHostHandler(const std::string& host, LocalHostHandler handler) {
    std::lock_guard lock(gMutex);
    if (handler) {
        handlers()[lower(host)] = std::move(handler);
    } else {
        handlers().erase(lower(host));
    }
}

bool setLocalOriginHandler(const std::string& origin, LocalHostHandler handler) {
    const std::string key = net_detail::urlOrigin(origin).text();
    // False means the text names no http(s) origin, and the map is untouched. Removing an origin
    // that was never set still returns true.
    if (key.empty()) return false;
    std::lock_guard lock(gMutex);
    if (handler) {
        originHandlers()[key] = std::move(handler);
    } else {
        originHandlers().erase(key);
    }
    return true;
}

namespace net_detail {

LocalHostHandler localHostHandlerFor(std::string_view url) {
    {
        // With nothing registered the URL isn't even parsed. The lock is dropped during parsing,
        // so the lookup below locks again and reads the maps afresh.
        std::lock_guard lock(gMutex);
        if (handlers().empty() && originHandlers().empty()) return {};
    }
    const UrlOrigin origin = urlOrigin(url);
    if (!origin.valid()) return {};
    std::lock_guard lock(gMutex);
    if (auto it = originHandlers().find(origin.text()); it != originHandlers().end()) return it->second;
    auto it = handlers().find(origin.host);
    return it == handlers().end() ? LocalHostHandler() : it->second;
}

void answerLocally(const TaskPtr& task, LocalHostHandler handler) {
    // The whole answer is one block on the delegate queue and calls the deliver functions
    // directly, so its events keep their order and nothing else on that queue runs between them.
    post(task, [task, handler = std::move(handler)] {
        auto& t = task->impl();
        UrlRequest request;
        {
            std::lock_guard lock(t.mutex);
            // Cancelled before it was answered: the cancel delivers the end.
            if (t.state == UrlSessionTask::State::Canceling || t.state == UrlSessionTask::State::Completed) return;
            request = t.current;
        }
        // Runs with no lock held, on a copy of the request, so the handler may call the task's own
        // methods.
        const LocalAnswer answer = handler(request);
        std::FILE* in = nullptr;
        int64_t length = int64_t(answer.body.size());
        if (!answer.bodyFile.empty()) {
            in = std::fopen(answer.bodyFile.c_str(), "rb");
            struct stat st {};
            // fopen can succeed on a directory, hence the regular-file check. fstat asks the open
            // handle, so the size belongs to the file that will be read.
            if (!in || ::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
                if (in) std::fclose(in);
                deliverComplete(task, makeError(kUrlErrorResourceUnavailable, "cannot read " + answer.bodyFile), {},
                                std::nullopt);
                return;
            }
            length = int64_t(st.st_size);
        }
        const bool head = headerNameEquals(request.method, "HEAD");
        // The same bound as a server's body meets, so that a game behaves alike from its folder
        // and from the web.
        const int64_t limit = bodyLimitFor(request, t.session->configuration());
        // A body exactly at the limit passes. The check comes before any response is delivered, so
        // a refused body ends the task with only its error.
        if (!head && limit > 0 && length > limit) {
            if (in) std::fclose(in);
            deliverComplete(task, bodyTooLong(limit), {}, std::nullopt);
            return;
        }
        UrlResponse response;
        response.url = request.url;
        response.statusCode = answer.statusCode;
        // The handler's own Content-Length is dropped in favour of the measured one added below,
        // so the header and the body can't disagree.
        for (const auto& field : answer.headerFields)
            if (!headerNameEquals(field.first, "Content-Length")) response.headerFields.push_back(field);
        response.headerFields.emplace_back("Content-Length", std::to_string(length));
        response.expectedContentLength = length;

        std::string location;
        std::FILE* out = nullptr;
        if (t.kind == UrlSessionTask::Kind::Download) {
            location = t.resumeFrom ? t.resumeFrom->partialFile
                                    : downloadFolder(t.session->configuration()) + "/velto-download-" +
                                          std::to_string(::getpid()) + "-" + std::to_string(t.id) + ".tmp";
            // Opened before the response goes out, so a folder that can't be written fails the
            // task first. In the loop below, a non-null out is what marks a download.
            out = std::fopen(location.c_str(), "wb");
            if (!out) {
                if (in) std::fclose(in);
                deliverComplete(task, makeError(kUrlErrorCannotCreateFile, "cannot create " + location), {},
                                std::nullopt);
                return;
            }
        }
        // The delegate may cancel the task from inside this call; the loop's condition then sees
        // it and sends no body.
        deliverResponse(task, response, length);

        // The body in pieces, as a transfer would hand it over; a cancel in between stops it.
        std::optional<UrlError> error;
        int64_t sent = 0;
        std::string piece;
        while (!head && sent < length && stillLive(t)) {
            const size_t want = size_t(std::min<int64_t>(int64_t(kPiece), length - sent));
            if (in) {
                piece.resize(want);
                const size_t got = std::fread(piece.data(), 1, want, in);
                // A short read is fine and the loop goes on from there, but zero bytes before
                // length means the file shrank or couldn't be read.
                if (got == 0) {
                    error = makeError(kUrlErrorNetworkConnectionLost,
                                      answer.bodyFile + " ended after " + std::to_string(sent) + " of " +
                                          std::to_string(length) + " bytes");
                    break;
                }
                piece.resize(got);
            } else {
                piece.assign(answer.body, size_t(sent), want);
            }
            sent += int64_t(piece.size());
            if (out) {
                if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) {
                    error = makeError(kUrlErrorCannotWriteToFile, "cannot write " + location);
                    break;
                }
                deliverWritten(task, int64_t(piece.size()), sent, length);
            } else {
                // Balanced as the engine balances what it hands over.
                t.pendingBytes.fetch_add(int64_t(piece.size()));
                // The piece is moved away here, which is why sent was advanced earlier; each turn
                // refills the string before using it.
                deliverData(task, std::move(piece));
            }
        }
        if (in) std::fclose(in);
        // fclose flushes the last buffered bytes, so a full disk may show only here. An earlier
        // error is kept.
        if (out && std::fclose(out) != 0 && !error) error = makeError(kUrlErrorCannotWriteToFile, "cannot write " + location);
        // After a cancel in mid-body error is still empty; deliverComplete turns that into the
        // cancelled error and removes the file.
        deliverComplete(task, error, location, std::nullopt);
    });
}

}  // namespace net_detail
}  // namespace velto::port
