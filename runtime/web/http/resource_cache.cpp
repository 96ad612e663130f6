#include "runtime/web/http/resource_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>


#include "port/dispatch/clock.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/core/util/text_encoding.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/http_task.h"

namespace velto {

namespace {

constexpr char kSideSuffix[] = "#header";

std::string sideFileOf(const std::string& path) { return path + kSideSuffix; }

// Sets both times of path to the process clock's wall time.
void touchNow(const std::string& path) {
    auto since = port::Clock::current().wallNow().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = static_cast<long>(ns % 1000000000);
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        nativeLog(LogWarning, "cannot touch cached file %s", path.c_str());
    }
}

}  // namespace

ResourceCache::ResourceCache(int32_t mode)
    : assetsRoot_(RuntimeOptions::get(option_keys::kAssetsRoot, option_keys::kAssetsRootDefault)),
      mode_(mode) {
    memo_.max_load_factor(1.0f);
}

void ResourceCache::setPreloadPath(std::string_view path) {
    if (path.empty() || !IOSPlatform::isAbsolutePath(path)) return;
    preloadPath_.assign(path);
    if (preloadPath_.back() != '/') preloadPath_ += '/';
}

void ResourceCache::setBaseUrl(std::string_view url) {
    UrlPath u(url);
    u.removeLastComponent();
    baseUrl_ = u.toString();
    UrlPath shortened(baseUrl_);
    baseCacheDir_ = cachePathDirectory(urlToCachePath(shortened));
}

void ResourceCache::reset() {
    baseUrl_.clear();
    preloadPath_.clear();
    FileUtils::closePackages();
}

std::string ResourceCache::resolveUrl(std::string_view url) const {
    UrlPath resolved = UrlPath::resolve(baseUrl_, url);
    if (!resolved.scheme()) return {};
    return resolved.toString();
}

bool ResourceCache::lookup(std::string_view url, CacheLookupResult* result) {
    if (!result || url.empty()) return false;
    std::string key(url);
    auto it = memo_.find(key);
    if (it != memo_.end()) {
        *result = it->second;
        return true;
    }
    CacheLookupResult found{key, {}, kNoCopy};
    fill(found);
    memo_.emplace(key, found);
    *result = std::move(found);
    return true;
}

bool ResourceCache::getCachePath(std::string_view url, CacheLookupResult* result) {
    return lookup(resolveUrl(url), result);
}

void ResourceCache::markCached(std::string_view url) {
    auto it = memo_.find(std::string(url));
    if (it != memo_.end() && it->second.code == kNoCopy) it->second.code = kFreshCopy;
}

std::string ResourceCache::relativePath(const std::string& k0) const {
    if (baseCacheDir_.empty()) {
        size_t slash = k0.rfind('/');
        return slash == std::string::npos ? std::string() : k0.substr(slash + 1);
    }
    if (startsWith(k0, baseCacheDir_)) return k0.substr(baseCacheDir_.size());
    return k0;
}

void ResourceCache::fill(CacheLookupResult& result) const {
    CachePath keys = urlToCachePath(UrlPath(result.url));
    const std::string r = relativePath(keys.base);
    const bool rAbsolute = IOSPlatform::isAbsolutePath(r);

    if (mode_ == 0 && !preloadPath_.empty()) {
        std::string candidate = preloadPath_ + keys.base;
        if (IOSPlatform::isRegularFile(candidate)) {
            result.path = std::move(candidate);
            result.code = kPreload;
            return;
        }
        if (!rAbsolute && !r.empty()) {
            candidate = preloadPath_ + r;
            if (IOSPlatform::isRegularFile(candidate)) {
                result.path = std::move(candidate);
                result.code = kPreload;
                return;
            }
        }
    }
    if (!rAbsolute && !r.empty() && FileUtils::packages().contains(r)) {
        result.path = r;
        result.code = kPackage;
        return;
    }
    if (mode_ == 0 && !r.empty()) {
        std::string candidate = assetsRoot_ + r;
        if (IOSPlatform::isBundleFileExist(candidate)) {
            result.path = std::move(candidate);
            result.code = kBundle;
            return;
        }
    }
    std::string work = FileUtils::getWorkDirectory();
    if (!IOSPlatform::isAbsolutePath(work) || keys.full.empty()) {
        // No cache folder yet: nothing to answer with and nowhere to save.
        result.code = kNoCopy;
        return;
    }
    result.path = work + keys.full;
    result.code = (IOSPlatform::isRegularFile(result.path) && isFresh(result.path)) ? kFreshCopy
                                                                                    : kNoCopy;
}

HttpResponseHeader ResourceCache::readSideFile(const std::string& path) {
    HttpResponseHeader list;
    if (path.empty()) return list;
    ByteBuffer text = FileUtils::getFileData(sideFileOf(path), true);
    if (!text.isEmpty()) {
        list.parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
    return list;
}

bool ResourceCache::isFresh(const std::string& path) const {
    if (mode_ == 1 || baseUrl_.empty() || path.empty()) return false;
    HttpResponseHeader list = readSideFile(path);
    if (list.empty()) return false;
    return judgeFreshness(list, wallSecondsNow(), IOSPlatform::getFileModificationTime(path));
}

bool ResourceCache::judgeFreshness(const HttpResponseHeader& list, int64_t now, int64_t fileTime) {
    if (list.empty()) return false;
    if (getResponseCode(list) == 301) return true;  // a stored permanent redirect

    CacheControl cc;
    const bool controlPresent = getCacheControl(list, cc);
    if (cc.flags & (CacheControl::kNoCache | CacheControl::kNoStore | CacheControl::kPragmaNoCache)) {
        return false;
    }
    int64_t saveTime = 0;
    if (!getSaveTime(list, saveTime) || saveTime < 1) saveTime = fileTime;
    if (cc.flags & CacheControl::kMaxAge) {
        return saveTime + int64_t(cc.maxAge) >= now;
    }

    int64_t date = 0;
    bool haveDate = getDate(list, date);
    if (!haveDate) haveDate = getResponseTime(list, date);
    if (!haveDate) date = saveTime;

    int64_t expires = 0;
    if (getExpires(list, expires)) {
        // The lifetime the server gave (Expires - Date) against the copy's age on our clock:
        // a server clock that is off does not matter, and an old copy does not stay fresh for
        // ever.
        int64_t received = 0;
        if (!getResponseTime(list, received)) received = date;
        int64_t age = now > received ? now - received : 0;
        return expires - date > age;
    }

    if (getResponseCode(list) == 200 && !(cc.flags & CacheControl::kMustRevalidate)) {
        int64_t lastModified = 0;
        if (getLastModified(list, lastModified)) {
            // A tenth of the time the resource had not changed when it was sent.
            if (lastModified <= date && saveTime + (date - lastModified) / 10 < now) return false;
        } else if (!controlPresent) {
            return false;
        }
    }
    return list.contains("etag");
}

std::pair<std::string, std::string> ResourceCache::readValidators(const std::string& path) {
    std::pair<std::string, std::string> out;
    if (path.empty() || path[0] != '/' || !FileUtils::isFileExist(path)) return out;
    // Looked up by exact header name, so that a value mentioning "etag" is never taken for one.
    HttpResponseHeader list = readSideFile(path);
    out.first = list.get("Last-Modified");
    out.second = list.get("ETag");
    return out;
}

void ResourceCache::writeHeaders(const std::string& path, const HttpResponseHeader& headers,
                                 int32_t status) {
    if (path.empty()) return;
    HttpResponseHeader merged = readSideFile(path);
    merged.merge(headers);
    if (status != 200 && (status < 301 || status > 304)) return;
    std::string text = serializeHeaders(merged);
    // Written beside and moved over the old file, so that a failed write leaves it intact.
    std::string side = sideFileOf(path);
    std::string temp = side + "#temp";
    if (!FileUtils::createParentDirectory(side) ||
        !FileUtils::writeFile(temp, text.data(), text.size()) ||
        !FileUtils::renameFile(temp, side)) {
        FileUtils::removeFile(temp);
        nativeLog(LogWarning, "cannot write %s", side.c_str());
        return;
    }
    if (status == 304) touchNow(path);
}

std::string ResourceCache::getCharset(std::string_view url) {
    CacheLookupResult r;
    if (!getCachePath(url, &r)) return {};
    if (r.path.empty() || r.path[0] != '/' || !FileUtils::isFileExist(r.path)) return {};
    return getContentTypeCharset(readSideFile(r.path));
}

std::string ResourceCache::getHeadersJson(std::string_view url) {
    CacheLookupResult r;
    if (!getCachePath(url, &r)) return "{}";
    if (r.path.empty() || r.path[0] != '/' || !FileUtils::isFileExist(r.path)) return "{}";
    HttpResponseHeader list = readSideFile(r.path);
    if (list.empty()) return "{}";
    return headersToJson(list);
}

std::string makeDownloadResultJson(std::string_view url, std::string_view path, long code, std::string_view cause) {
    JsonObject record;
    record.add("url", toValidUtf8(url)).add("path", toValidUtf8(path)).add("code", int64_t(code));
    if (!cause.empty()) record.add("error", toValidUtf8(cause));
    return record.text();
}

}  // namespace velto
