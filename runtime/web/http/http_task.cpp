#include "runtime/web/http/http_task.h"

#include <prtime.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <rapidjson/document.h>

#include "port/device/files.h"
#include "port/dispatch/clock.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/http_session.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

namespace {

std::atomic<uint64_t> gNextSerial{1};

// A download to a file the caller named: its data on the device, then the name, then the name on
// the device, before the caller hears it is saved.
bool placeSaved(const std::string& temp, const std::string& path) {
    return port::syncFile(temp) && port::renameEntry(temp, path) && port::syncFolderOf(path);
}

// Followed by the network manager: 307 and 308 keep the method and the body, which the restarted
// request does anyway.
bool isRedirect(int32_t status) { return (status >= 301 && status <= 303) || status == 307 || status == 308; }

// A decimal 64-bit number as strtoll reads it; 0 for text without digits.
int64_t readDecimal(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);
}

// The cache's own times in a side file, which a damaged file may make any number: kept within
// what a clock reaches (some 35,000 years either side of 1970), so that the freshness decision's
// sums and differences with dates and lifetimes cannot overflow.
int64_t readSeconds(const std::string& text) {
    constexpr int64_t kLimit = int64_t(1) << 40;
    return std::clamp(readDecimal(text), -kLimit, kLimit);
}

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

int64_t wallSecondsNow() {
    auto since = port::Clock::current().wallNow().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

IdTable& HttpTask::requestIds() {
    static IdTable table;
    return table;
}

HttpTask::HttpTask(std::unique_ptr<RequestInfo> request, std::unique_ptr<IUrlTaskCallback> callback)
    : request_(request ? std::move(request) : std::make_unique<RequestInfo>()),
      callback_(std::move(callback)),
      serial_(gNextSerial.fetch_add(1)) {
    id_ = requestIds().add(this);
    if (!request_->savePath.empty()) filePath_ = request_->savePath;
}

HttpTask::~HttpTask() {
    requestIds().remove(id_);
    if (file_) {
        // Freed in the middle of a transfer (cancelAll): the partial body is not worth keeping.
        closeFile();
        removeTemp();
    }
}

void HttpTask::closeFile() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void HttpTask::removeTemp() {
    if (ownsTemp_) FileUtils::removeFile(tempPath_);
    ownsTemp_ = false;
}

bool HttpTask::openTemp() {
    // Only ever the temporary this task made: empties it for a transfer that starts again.
    closeFile();
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (file_) {
        // Bodies arrive in pieces of several KiB: written through, so that what the temporary
        // holds on disk is what was received (a resume continues from there).
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    return file_ != nullptr;
}

bool HttpTask::prepare(HttpRequestHolder* holder) {
    failureCause_.clear();
    holder_ = holder;
    status_ = 0;
    received_ = 0;
    // A launch starts from nothing: a temporary still open from an earlier one goes.
    if (file_) {
        closeFile();
        removeTemp();
    }
    ownsTemp_ = false;
    inMemory_ = false;
    if (!request_->isFileBound()) return true;
    // A name of this transfer's own ("#temp-" and random characters after the file's name):
    // other loads of the same URL, or downloads to the same file, run at the same time and each
    // must finish with its own whole body.
    tempPath_ = filePath_ + "#temp";
    // A name longer than a file system holds: a temporary would be made under a shortened name,
    // but it could never be moved into place.
    const size_t nameStart = filePath_.rfind('/') + 1;  // 0 without a '/'
    const bool nameFits = filePath_.size() - nameStart <= NAME_MAX;
    bool folderMade = !filePath_.empty() && nameFits && FileUtils::createParentDirectory(filePath_);
    // A copy kept under the cache's older naming may stand where a folder goes now.
    if (!folderMade && nameFits && request_->savePath.empty() && ResourceCache::removeOldCopyAbove(filePath_))
        folderMade = FileUtils::createParentDirectory(filePath_);
    int fd = -1;
    if (folderMade) fd = port::createTemporaryBeside(filePath_, "#temp-", 0666, &tempPath_);
    if (fd >= 0) {
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            FileUtils::removeFile(tempPath_);
        }
    }
    if (!file_) {
        nativeLog(LogError, "Could not create file: %s", tempPath_.c_str());
        // A file the caller named cannot be written: the download fails. A copy for the cache
        // is only a copy: the body comes in memory, and the load goes on.
        if (!request_->savePath.empty()) return false;
        inMemory_ = true;
        return true;
    }
    ownsTemp_ = true;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

void HttpTask::setValidators(const std::string& cachePath, bool withHeaders) {
    if (!request_->savePath.empty()) return;
    filePath_ = cachePath;
    if (!withHeaders) return;
    auto [lastModified, etag] = ResourceCache::readValidators(filePath_);
    // Values read back from our own side file; a line break in them would forge a header.
    std::string_view lm = trimHeaderSpace(lastModified);
    std::string_view tag = trimHeaderSpace(etag);
    if (!lm.empty() && !hasLineBreakOrNul(lm)) {
        request_->headers.push_back("If-Modified-Since: " + std::string(lm));
    }
    if (!tag.empty() && !hasLineBreakOrNul(tag)) {
        request_->headers.push_back("If-None-Match: " + std::string(tag));
    }
}

void HttpTask::onResponse(int32_t httpStatus) {
    if (httpStatus == 206) {
        // A resumed transfer continues the body it already has.
        if (status_ == 0) status_ = 206;
        return;
    }
    status_ = httpStatus;
    headers_.clear();
    if (!file_) {
        body_.clear();
    } else if (received_ > 0) {
        openTemp();
        received_ = 0;
    }
}

static int64_t driverTotalLength(HttpRequestHolder* holder) {
    return (holder && holder->impl) ? holder->impl->getTotalLength() : 0;
}

size_t HttpTask::onData(const void* bytes, size_t size, size_t count) {
    if (!headersDelivered_ && callback_ && !isRedirect(status_)) {
        headersDelivered_ = true;
        callback_->onHeader(headersToJson(headers_), status_);
        expected_ = driverTotalLength(holder_);
    }
    size_t total;
    if (__builtin_mul_overflow(size, count, &total)) return 0;
    if (file_) {
        size_t written = total ? std::fwrite(bytes, 1, total, file_) : 0;
        received_ += static_cast<int64_t>(written);
        if (callback_ && expected_ >= 1) callback_->onProgress(received_, expected_);
        return written;
    }
    if (total) {
        auto* p = static_cast<const uint8_t*>(bytes);
        body_.insert(body_.end(), p, p + total);
    }
    return total;
}

// Why a 304 has nothing to answer with: it says "the copy you named is current", and the request
// named none, or the copy is not there. "" when it answers with that copy.
std::string HttpTask::bodiless304Cause() const {
    if (requestHeaderValue(request_->headers, "If-None-Match").empty() &&
        requestHeaderValue(request_->headers, "If-Modified-Since").empty())
        return "a 304 answer to a request that named no copy: it has no body to give";
    if (request_->isFileBound() && (filePath_.empty() || !FileUtils::isFileExist(filePath_)))
        return "a 304 answer, and no copy to give";
    return {};
}

void HttpTask::onComplete(int32_t errorStatus) {
    // A 304 without a copy to answer with is told as it came; one with its copy is that copy's 200.
    const std::string bodiless =
        status_ == 304 && errorStatus == kCompletionFinished ? bodiless304Cause() : std::string();
    // A request that keeps no copy (every method but a cached GET and a download) and sent a
    // validator of its own asked the server about a copy the page keeps: the 304 is its answer,
    // heard as it came (status 304, no body), never as a 200 whose body is empty.
    const bool pages304 = status_ == 304 && bodiless.empty() && !request_->isFileBound();
    if (!headersDelivered_ && callback_ && !isRedirect(status_) && status_ != 0) {
        headersDelivered_ = true;
        callback_->onHeader(headersToJson(headers_), status_ == 304 && bodiless.empty() && !pages304 ? 200 : status_);
        expected_ = driverTotalLength(holder_);
    }
    bool hadFile = file_ != nullptr;
    if (file_ && std::fflush(file_) != 0) errorStatus = kCompletionFailed;
    closeFile();
    const bool fileBound = request_->isFileBound();
    int32_t completion;

    if (errorStatus != kCompletionFinished) {
        if (fileBound) removeTemp();
        completion = errorStatus;
    } else {
        if (status_ == 304) {
            if (fileBound) removeTemp();
            if (bodiless.empty()) {
                completion = kCompletionFinished;
            } else {
                // A failure with the status it got: the copy, if any, stays as it was.
                failureCause_ = bodiless;
                completion = kCompletionFailed;
            }
        } else if (isRedirect(status_)) {
            // A relative "Location" is relative to the URL that answered.
            std::string location = getLocation(headers_);
            std::string target;
            if (!location.empty()) {
                UrlPath resolved = UrlPath::resolve(request_->url, location);
                if (resolved.scheme()) target = resolved.toString();
            }
            request_->url = target;
            if (status_ == 301) headers_.set("Velto-Response-Code", std::string_view("301"));
            if (fileBound) removeTemp();
            completion = kCompletionRedirected;
        } else if (fileBound && hadFile) {
            // rename() replaces the old copy in one step: no moment without a file. A copy for the
            // cache loses its old headers first, and one that is kept is synced (placeBody).
            const bool placed = request_->savePath.empty()
                                    ? ResourceCache::placeBody(tempPath_, filePath_,
                                                               ResourceCache::isStorableAnswer(headers_, status_))
                                    : placeSaved(tempPath_, filePath_);
            if (placed) {
                ownsTemp_ = false;
                completion = kCompletionFinished;
            } else {
                nativeLog(LogError, "Could not move %s into place: %s", tempPath_.c_str(),
                          std::strerror(errno));
                removeTemp();
                completion = kCompletionFailed;
            }
        } else {
            // A body in memory: the copy the cache held is not this answer's any more.
            if (fileBound && inMemory_) ResourceCache::removeCopy(filePath_);
            completion = kCompletionFinished;
        }
        if (completion != kCompletionFailed) {
            std::string now = std::to_string(static_cast<long long>(wallSecondsNow()));
            headers_.set("Velto-Response-Time", std::string_view(now));
            headers_.set("Velto-Save-Time", std::string_view(now));
            // Headers beside a copy that is not there would describe nothing.
            if (request_->savePath.empty() && callback_ && !(fileBound && inMemory_) && !pages304) {
                callback_->saveHeaders(filePath_, headers_, status_);
            }
        }
    }
    if (callback_) {
        completionStatus_ = completion;
        callback_->onComplete(completion, this);
    }
}

int32_t getResponseCode(const HttpResponseHeader& list) {
    std::string v = list.get("Velto-Response-Code");
    if (v.empty()) return 200;
    int64_t code = readDecimal(v);
    if (code < INT32_MIN || code > INT32_MAX) return 200;
    return static_cast<int32_t>(code);
}

std::string getLocation(const HttpResponseHeader& list) { return list.get("Location"); }

bool getHeaderTime(const HttpResponseHeader& list, std::string_view name, int64_t& seconds) {
    std::string value = list.get(name);
    if (value.empty()) return false;
    PRTime t = 0;
    if (PR_ParseTimeString(value.c_str(), PR_FALSE, &t) != PR_SUCCESS) {
        seconds = 0;
        return false;
    }
    seconds = static_cast<int64_t>(t / PR_USEC_PER_SEC);
    return true;
}

bool getDate(const HttpResponseHeader& list, int64_t& s) { return getHeaderTime(list, "Date", s); }
bool getExpires(const HttpResponseHeader& list, int64_t& s) {
    return getHeaderTime(list, "Expires", s);
}
bool getLastModified(const HttpResponseHeader& list, int64_t& s) {
    return getHeaderTime(list, "Last-Modified", s);
}

bool getResponseTime(const HttpResponseHeader& list, int64_t& seconds) {
    std::string v = list.get("Velto-Response-Time");
    if (v.empty()) return false;
    seconds = readSeconds(v);
    return true;
}

bool getSaveTime(const HttpResponseHeader& list, int64_t& seconds) {
    std::string v = list.get("Velto-Save-Time");
    if (v.empty()) return false;
    seconds = readSeconds(v);
    return true;
}

std::string getContentTypeCharset(const HttpResponseHeader& list) {
    std::string v = list.get("content-type");
    return v.empty() ? std::string() : parseCharset(v);
}

std::string parseCharset(std::string_view contentType) {
    size_t semi = contentType.find(';');
    if (semi == std::string_view::npos) return {};
    std::string_view rest = contentType.substr(semi + 1);
    while (true) {
        size_t next = rest.find(';');
        std::string_view param = rest.substr(0, next);
        size_t eq = param.find('=');
        if (eq != std::string_view::npos &&
            headerNameEquals(trimHeaderSpace(param.substr(0, eq)), "charset")) {
            return std::string(trimHeaderSpace(param.substr(eq + 1)));
        }
        if (next == std::string_view::npos) return {};
        rest.remove_prefix(next + 1);
    }
}

void parseHeaderText(RequestInfo& request, std::string_view text) {
    if (text.empty()) return;
    rapidjson::Document doc;
    const JsonRead read = readJsonObject(text, doc);
    if (!read.ok()) {
        nativeLog(LogWarning, "request headers ignored: %s (%zu bytes)", read.error.c_str(), text.size());
        return;
    }
    // Counted rather than compared with MemberEnd(): RapidJSON's iterator comparison is
    // ambiguous under C++20's reversed operators.
    auto it = doc.MemberBegin();
    for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i, ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        std::string value;
        const auto& v = it->value;
        if (v.IsString()) {
            value.assign(v.GetString(), v.GetStringLength());
        } else if (v.IsNumber() || v.IsBool()) {
            value = jsonToString(v);
        } else {
            continue;
        }
        if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
            name.find(':') != std::string_view::npos) {
            nativeLog(LogWarning, "request header skipped: %.*s", int(name.size()), name.data());
            continue;
        }
        request.headers.push_back(std::string(name) + ": " + value);
    }
}

}  // namespace velto
