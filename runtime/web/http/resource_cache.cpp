#include "runtime/web/http/resource_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "port/device/app_paths.h"
#include "port/device/files.h"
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

// url with its scheme's own port, written out, taken away ("http://localhost:80/x" and
// "http://localhost:/x" are "http://localhost/x"); any other URL as it is.
std::string withoutDefaultPort(const std::string& url) {
    const UrlPath u(url);
    if (!u.scheme() || !u.host()) return url;
    const std::string_view scheme(u.scheme()), host(u.host());
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) return url;
    // A colon of the user information or of an IPv6 address is no port's.
    const size_t at = host.rfind('@'), closing = host.rfind(']');
    if ((at != std::string_view::npos && colon < at) || (closing != std::string_view::npos && colon < closing))
        return url;
    const std::string_view port = host.substr(colon + 1);
    if (!port.empty() && !(scheme == "http" && port == "80") && !(scheme == "https" && port == "443")) return url;
    std::string out = std::string(scheme) + "://" + std::string(host.substr(0, colon)) + "/";
    if (u.path()) out += u.path();
    if (u.query()) out.append("?").append(u.query());
    return out;
}

constexpr char kSideSuffix[] = "#header";
// After a path's last segment: no folder's name ends so (a segment holds '#' only in the "#0"
// escapes, a query's folder ends in a bare '#').
constexpr char kBodySuffix[] = "#body";
constexpr char kIndexName[] = "#index";
// Under the work directory: bodies the cache folder could not take, for one run.
constexpr char kUncachedFolder[] = "#uncached/";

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

// The access time of a copy that answers a load becomes now (the kernel's clock, as for a copy
// just written): its recency for the cache folder's bound, kept across runs. The modification
// time, which can stand for the save time, stays.
void markUsed(const std::string& path) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_OMIT;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The path with every link resolved; "" when it cannot be resolved (missing, a loop, a NUL).
std::string realPathOf(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// A regular file that is the folder's own: reached through links, it must still lie inside the
// folder's real path, since a link in the folder can point anywhere on the disk.
bool isRegularFileWithin(const std::string& path, const std::string& folder) {
    if (!IOSPlatform::isRegularFile(path)) return false;
    const std::string real = realPathOf(path);
    std::string root = realPathOf(folder);
    if (real.empty() || root.empty()) return false;
    if (root.back() != '/') root += '/';
    return real.compare(0, root.size(), root) == 0;
}

}  // namespace

ResourceCache::ResourceCache(int32_t mode)
    : assetsRoot_(RuntimeOptions::get(option_keys::kAssetsRoot, option_keys::kAssetsRootDefault)),
      mode_(mode) {
    memo_.max_load_factor(1.0f);
}

ResourceCache::~ResourceCache() {
    for (const std::string& path : uncached_) removeCopy(path);
    for (const std::string& path : runOnly_) {
        // Only while it is still no copy: a later answer may have made it one.
        if (IOSPlatform::isRegularFile(sideFileOf(path))) continue;
        FileUtils::removeFile(path);
        removeEmptyFoldersAbove(path);
    }
}

void ResourceCache::noteDelivered(std::string_view url, const std::string& path,
                                  const HttpResponseHeader& headers, int32_t status) {
    if (status == 304 || isStorableAnswer(headers, status)) {
        runOnly_.erase(path);
        // A 304 confirmed the copy whose headers it was merged into; a whole body is described by
        // its own. Such a copy answers the rest of the run, unless its server wants to be asked.
        const HttpResponseHeader stored = status == 304 ? readSideFile(path) : headers;
        if ((status != 304 || !stored.empty()) && mayAnswerUnasked(stored)) markCached(url);
        return;
    }
    // An error's body or one the server forbade keeping: the loader reads it from this file, which
    // goes with the run. Only a file of the cache folder's own: a body that came from anywhere
    // else (a game folder answered by its own host, the package) is the game's, never ours to remove.
    if (path.empty()) return;
    for (const std::string& folder : copyFolders()) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
            runOnly_.insert(path);
            return;
        }
    }
}

std::string ResourceCache::cacheFileName(const CachePath& keys) {
    const bool hasQuery = keys.full.size() != keys.base.size();
    const std::string_view base = keys.base;
    const bool index = base.size() >= sizeof(kIndexName) - 1 &&
                       base.substr(base.size() - (sizeof(kIndexName) - 1)) == kIndexName;
    if (hasQuery || index || keys.full.empty()) return keys.full;
    return keys.full + kBodySuffix;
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
        if (result->code == kFreshCopy) noteUse(result->path);
        return true;
    }
    CacheLookupResult found{key, {}, kNoCopy};
    fill(found);
    if (found.code == kFreshCopy) noteUse(found.path);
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

void ResourceCache::noteUse(const std::string& path) {
    // Setting the time writes the file's inode: a copy answering many loads a minute has it set
    // once, which is as fine as the bound needs its order.
    constexpr int64_t kInterval = 60;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    auto [it, first] = usedAt_.try_emplace(path, now);
    if (!first && now - it->second < kInterval) return;
    it->second = now;
    markUsed(path);
}

void ResourceCache::forget(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::set<std::string> gone(paths.begin(), paths.end());
    for (auto it = memo_.begin(); it != memo_.end();) {
        const CacheLookupResult& r = it->second;
        if ((r.code == kFreshCopy || r.code == kNoCopy) && gone.count(r.path)) {
            usedAt_.erase(r.path);
            it = memo_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ResourceCache::leaveWorkFolder(const std::string& from) {
    const std::string work = FileUtils::getWorkDirectory();
    if (from.size() < 2 || from.back() != '/' || work.size() < 2 || work[0] != '/' || work == from) return false;
    // Nothing the memo found in the old folder answers from there any more.
    for (auto it = memo_.begin(); it != memo_.end();) {
        const CacheLookupResult& r = it->second;
        const bool old = (r.code == kFreshCopy || r.code == kNoCopy) && r.path.compare(0, from.size(), from) == 0;
        if (old) usedAt_.erase(r.path);
        it = old ? memo_.erase(it) : std::next(it);
    }
    return true;
}

std::string ResourceCache::workFolderRenamed(const std::string& path, const std::string& from) {
    if (!leaveWorkFolder(from)) return path;
    const std::string work = FileUtils::getWorkDirectory();
    const auto renamed = [&](const std::string& p) {
        return p.size() > from.size() && p.compare(0, from.size(), from) == 0 ? work + p.substr(from.size()) : p;
    };
    // What goes with the run went with the folder.
    std::unordered_set<std::string> runOnly;
    for (const std::string& p : runOnly_) runOnly.insert(renamed(p));
    runOnly_.swap(runOnly);
    for (std::string& p : uncached_) p = renamed(p);
    return renamed(path);
}

std::string ResourceCache::moveCopy(const std::string& path, const std::string& from) {
    if (!leaveWorkFolder(from)) return path;
    const std::string work = FileUtils::getWorkDirectory();
    if (path.size() <= from.size() || path.compare(0, from.size(), from) != 0) return path;
    const std::string target = work + path.substr(from.size());
    // In the order placeBody keeps: the side file of a copy already there goes before the body
    // takes the name, so that no headers ever stand beside a body they do not describe; the
    // body's own side file, when it has one, follows it.
    std::string why;
    const std::string side = sideFileOf(path), targetSide = sideFileOf(target);
    if (!port::makeFolders(target.substr(0, target.rfind('/')), 0755, &why) ||
        (::unlink(targetSide.c_str()) != 0 && errno != ENOENT) || !port::renameEntry(path, target)) {
        if (why.empty()) why = std::strerror(errno);
        nativeLog(LogWarning, "cache: %s stays where it is: %s", path.c_str(), why.c_str());
        return path;
    }
    if (IOSPlatform::isRegularFile(side) && !port::renameEntry(side, targetSide)) FileUtils::removeFile(side);
    // A body that is no copy, or the run's own file, is still removed with the cache.
    if (runOnly_.erase(path)) runOnly_.insert(target);
    std::replace(uncached_.begin(), uncached_.end(), path, target);
    // The folders made for it in the old work folder go when it leaves them empty.
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > from.size();
         slash = path.rfind('/', slash - 1)) {
        if (::rmdir(path.substr(0, slash).c_str()) != 0) break;
    }
    return target;
}

std::vector<std::string> ResourceCache::copyFolders() {
    const std::string work = FileUtils::getWorkDirectory();
    if (work.size() < 2 || work[0] != '/') return {};
    // Copies are named by the key, which begins with the URL's scheme; only http and https
    // reach the network.
    return {work + "http/", work + "https/"};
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
    // The package's origin in mode 2 is http://localhost, port 80 written out or not.
    CachePath keys = urlToCachePath(UrlPath(mode_ == 2 ? withoutDefaultPort(result.url) : result.url));
    const std::string r = relativePath(keys.base);
    const bool rAbsolute = IOSPlatform::isAbsolutePath(r);

    if (mode_ == 0 && !preloadPath_.empty()) {
        std::string candidate = preloadPath_ + keys.base;
        if (isRegularFileWithin(candidate, preloadPath_)) {
            result.path = std::move(candidate);
            result.code = kPreload;
            return;
        }
        if (!rAbsolute && !r.empty()) {
            candidate = preloadPath_ + r;
            if (isRegularFileWithin(candidate, preloadPath_)) {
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
    // The cache folder's copies are the runtime's own, named by every byte of the URL; the
    // tools' names above only find files that others put there.
    result.path = work + cacheFileName(urlToCachePath(UrlPath(result.url), CacheNaming::kEveryByte));
    result.code = (IOSPlatform::isRegularFile(result.path) && isFresh(result.path)) ? kFreshCopy
                                                                                    : kNoCopy;
}

bool ResourceCache::removeOldCopyAbove(const std::string& path) {
    const std::string work = FileUtils::getWorkDirectory();
    if (work.size() < 2 || work[0] != '/' || path.compare(0, work.size(), work) != 0) return false;
    // Only folders of a URL's path ("<scheme>/<host>/" and below): those are the cache's own.
    size_t at = work.size();
    for (int i = 0; i < 2; ++i) {
        at = path.find('/', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    for (size_t slash = path.find('/', at); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) continue;
        if (!S_ISREG(st.st_mode)) return false;
        const bool removed = FileUtils::removeFile(folder);
        FileUtils::removeFile(sideFileOf(folder));
        if (removed) nativeLog(LogInfo, "cache: %s, saved under an older name, gives way to a folder", folder.c_str());
        return removed;
    }
    return false;
}

bool ResourceCache::keepUncached(std::string_view url, const std::vector<uint8_t>& body,
                                 const HttpResponseHeader& headers, int32_t status, std::string* path,
                                 std::string* error) {
    // The work directory, or without one (it is "/" when none was set) the app's tmp folder.
    std::string work = FileUtils::getWorkDirectory();
    if (work.size() < 2 || work[0] != '/') {
        work = port::AppPaths::tmp();
        if (work.empty()) {
            if (error) *error = "no folder to keep it in";
            return false;
        }
        work += '/';
    }
    const std::string folder = work + kUncachedFolder;
    std::string made;
    std::string why;
    int fd = -1;
    if (FileUtils::createDirectory(folder)) {
        fd = port::createTemporaryBeside(folder + "body", "-", 0600, &made, &why);
    } else {
        why = "cannot make the folder " + folder + ": " + std::strerror(errno);
    }
    bool written = fd >= 0;
    for (size_t at = 0; written && at < body.size();) {
        const ssize_t n = ::write(fd, body.data() + at, body.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::string("cannot write ") + made + ": " + std::strerror(errno);
            written = false;
            break;
        }
        at += size_t(n);
    }
    if (fd >= 0 && ::close(fd) != 0 && written) {
        why = std::string("cannot write ") + made + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) {
        if (fd >= 0) FileUtils::removeFile(made);
        if (error) *error = why;
        return false;
    }
    uncached_.push_back(made);
    writeHeaders(made, headers, status);
    // As a copy of the cache folder: it answers the rest of the run unless the server wants to
    // be asked (or it is no copy at all); else it is where the next load's body goes.
    const bool answers = isStorableAnswer(headers, status) && mayAnswerUnasked(headers);
    memo_[std::string(url)] = CacheLookupResult{std::string(url), made, answers ? kFreshCopy : kNoCopy};
    if (path) *path = made;
    return true;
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
    // Headers an earlier build merged a redirect into describe no body: the file beside them is
    // not the redirect's answer, and may be any older one's.
    if (list.empty() || !describesBody(list)) return false;

    CacheControl cc;
    const bool controlPresent = getCacheControl(list, cc);
    if (cc.flags & (CacheControl::kNoCache | CacheControl::kNoStore | CacheControl::kPragmaNoCache)) {
        return false;
    }
    int64_t saveTime = 0;
    if (!getSaveTime(list, saveTime) || saveTime < 1) saveTime = fileTime;
    if (cc.flags & CacheControl::kMaxAge) {
        // Fresh while its age is below max-age: "max-age=0" is never fresh, not even within the
        // second it was saved in.
        return saveTime + int64_t(cc.maxAge) > now;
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
    if (!describesBody(list)) return out;
    out.first = list.get("Last-Modified");
    out.second = list.get("ETag");
    return out;
}

bool ResourceCache::isStorableAnswer(const HttpResponseHeader& headers, int32_t status) {
    if (status < 200 || status > 299) return false;
    CacheControl cc;
    getCacheControl(headers, cc);
    return !(cc.flags & CacheControl::kNoStore);
}

bool ResourceCache::mayAnswerUnasked(const HttpResponseHeader& stored) {
    CacheControl cc;
    getCacheControl(stored, cc);
    if (cc.flags & (CacheControl::kNoCache | CacheControl::kNoStore | CacheControl::kPragmaNoCache)) return false;
    if (cc.flags & CacheControl::kMaxAge) return cc.maxAge > 0;
    if (stored.get("Expires").empty()) return true;
    int64_t expires = 0;
    int64_t date = 0;
    if (!getExpires(stored, expires)) return false;
    if (!getDate(stored, date) && !getResponseTime(stored, date)) return true;
    return expires > date;
}

bool ResourceCache::describesBody(const HttpResponseHeader& stored) { return getResponseCode(stored) == 200; }

bool ResourceCache::placeBody(const std::string& temp, const std::string& path, bool kept) {
    // The names change in the order made: a journaling file system (ext4, XFS, btrfs) commits a
    // folder's entries in order, so after a power cut the side file is gone wherever the new body
    // has the name, and the new side file comes later still. What a name may point to before its
    // data reached the device is the body: it is synced before it takes the name.
    const std::string side = sideFileOf(path);
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return false;
    if (kept && !port::syncFile(temp)) return false;
    return port::renameEntry(temp, path);
}

void ResourceCache::removeCopy(const std::string& path) {
    if (path.empty()) return;
    FileUtils::removeFile(sideFileOf(path));
    FileUtils::removeFile(path);
}

void ResourceCache::removeEmptyFoldersAbove(const std::string& path) {
    for (const std::string& top : copyFolders()) {
        if (path.size() <= top.size() || path.compare(0, top.size(), top) != 0) continue;
        // rmdir removes only an empty folder: one that holds a copy, or a transfer's temporary,
        // stays, and so do the folders above it.
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash >= top.size();
             slash = path.rfind('/', slash - 1)) {
            if (::rmdir(path.substr(0, slash).c_str()) != 0) break;
        }
        return;
    }
}

void ResourceCache::writeHeaders(const std::string& path, const HttpResponseHeader& headers,
                                 int32_t status) {
    if (path.empty()) return;
    // A redirect's headers describe no body: the copy stays as it was.
    if ((status >= 301 && status <= 303) || status == 307 || status == 308) return;
    const bool wholeBody = status != 304;
    if (wholeBody && !isStorableAnswer(headers, status)) {
        // The file holds an answer that is no copy of the URL (an error, a body the server
        // forbade keeping): without its side file it is never fresh and gives no validators.
        FileUtils::removeFile(sideFileOf(path));
        return;
    }
    // A new body is described by its own headers alone: the validators of the copy it
    // replaced must not stay beside it. A 304 adds to what is stored for the copy it confirmed,
    // and without one (no body, or a body that is no copy) there is nothing to describe.
    HttpResponseHeader merged;
    if (!wholeBody) {
        merged = readSideFile(path);
        if (merged.empty() || !describesBody(merged) || !IOSPlatform::isRegularFile(path)) return;
    }
    merged.merge(headers);
    std::string text = serializeHeaders(merged);
    // Written beside and moved over the old file, so that a failed write leaves it intact. Not
    // synced: a side file a power cut empties or loses makes the copy no copy, fetched again,
    // and the body it names reached the device before it (placeBody).
    std::string side = sideFileOf(path);
    std::string temp = side + "#temp";
    if (!FileUtils::createParentDirectory(side) ||
        !FileUtils::writeFile(temp, text.data(), text.size()) ||
        !port::renameEntry(temp, side)) {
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
