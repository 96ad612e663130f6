#pragma once
// ResourceCache: decides which local file answers a URL the game loads (a preloaded copy, an
// entry of an opened game package, an asset in the app bundle, or a copy saved by an earlier
// download in the work directory) and whether a saved copy is still fresh, from the "#header"
// side file kept beside it. The network manager owns it and asks it before every GET; the
// resource, script, font, audio and DOM loaders ask it for local paths. It calls FileUtils,
// IOSPlatform, the URL helpers, RuntimeOptions and the header list.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/core/util/url_path.h"
#include "runtime/web/http/http_header.h"

namespace velto {

struct CacheLookupResult {
    std::string url;
    std::string path;
    int32_t code = 0;
};

class ResourceCache {
public:
    enum Code : int32_t {
        kNoCopy = 0,    // path: where the cache folder keeps (or will keep) the copy
        kFreshCopy = 2, // a fresh copy in the cache folder
        kPreload = 3,   // a file in the preload folder
        kPackage = 4,   // an entry of an opened game package (path relative to the package)
        kBundle = 5,    // a file of the bundle's assets folder (path relative to the bundle)
    };

    // Reads "assetsRoot" (default "game/"). mode is "runtime.mode": 0 for a web page game.
    explicit ResourceCache(int32_t mode);
    // Removes the files keepUncached made.
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Ignored unless absolute; stored with a trailing '/'.
    void setPreloadPath(std::string_view path);
    // The entry URL: its directory becomes the base of relative URLs and of package paths.
    void setBaseUrl(std::string_view url);
    // Player shutdown: base URL and preload folder forgotten, opened packages closed. The memo
    // stays.
    void reset();

    // url resolved against the base URL; "" when the result has no scheme.
    std::string resolveUrl(std::string_view url) const;
    // The local answer for url (already resolved), memoised for the rest of the run. False, and
    // nothing written, for a null result or an empty URL. A copy of the cache folder that answers
    // (code 2) has its access time set to now (at its first answer in the run, then at most once a
    // minute): the least recently used copies are the ones the folder's bound removes.
    bool lookup(std::string_view url, CacheLookupResult* result);
    // lookup() of resolveUrl(url).
    bool getCachePath(std::string_view url, CacheLookupResult* result);
    // A memo entry of code 0 becomes 2: the copy just downloaded answers later requests.
    void markCached(std::string_view url);
    // A body of url has just been delivered from path (in the cache folder) with these response
    // headers and status: a stored copy (a whole body, or the copy a 304 confirmed) answers url
    // from the memo for the rest of the run, unless the server forbade using it without asking
    // (mayAnswerUnasked); such a copy is asked for again at every load. An answer that is no copy
    // at all (an error, a body marked "no-store") is never given again, and its file, with the
    // folders made for it, is removed with the cache unless a later answer makes it a copy. Main
    // thread.
    void noteDelivered(std::string_view url, const std::string& path, const HttpResponseHeader& headers,
                       int32_t status);
    // Whether an answer may be kept as its URL's copy: a whole body (2xx) not marked "no-store".
    static bool isStorableAnswer(const HttpResponseHeader& headers, int32_t status);
    // Whether a stored copy with these headers may answer later loads of this run without asking
    // the server: not when they say "no-store", "no-cache", "Pragma: no-cache" or "max-age=0",
    // nor, without a max-age, when their Expires is not after their Date (or cannot be read, as
    // "0"): the copy was stale when it came.
    static bool mayAnswerUnasked(const HttpResponseHeader& stored);

    // Copies the cache folder's bound removed: the memo answers no URL with them any more.
    void forget(const std::vector<std::string>& paths);
    // Moves the copy at path, in the folder that was the work directory (from), to the same
    // name in the work directory now, with its side file; the memo forgets what it found in from.
    // Answers the copy's path now: path itself when it is no copy in from or cannot move.
    std::string moveCopy(const std::string& path, const std::string& from);
    // The folder that was the work directory (from) is the work directory now, renamed whole:
    // the memo forgets what it found in from, and the files the run removes with the cache are
    // named in the work directory. Answers path's name there (path itself when outside from).
    std::string workFolderRenamed(const std::string& path, const std::string& from);
    // The folders under the work directory (absolute, each ending in '/') that hold the cache's
    // copies and nothing else; empty without a work directory.
    static std::vector<std::string> copyFolders();
    // A body that arrived in memory because its file in the cache folder could not be made (a
    // name too long for the file system, a folder that cannot be written): written, with its
    // headers beside it, to a file of this cache's own (under "#uncached/" in the work
    // directory), which answers url for the rest of the run when it is a fresh copy (else it is
    // where the next load's body goes) and is removed with the cache. False,
    // with *error saying why, when even that file cannot be written. Main thread.
    bool keepUncached(std::string_view url, const std::vector<uint8_t>& body,
                      const HttpResponseHeader& headers, int32_t status, std::string* path,
                      std::string* error);

    // The name, under the work directory, of the copy of a URL with these keys: the key, except
    // that a path's last segment without a query ("a/b", which "a/b/" and "a/b/c" need as a
    // folder) is followed by "#body", which no folder's name can be.
    static std::string cacheFileName(const CachePath& keys);
    // Copies saved before that naming were named by the key alone, so one may be a file where a
    // folder of path (a copy in the work directory's cache folder) now has to be: that file and
    // its side file are removed (a miss, fetched again). True when one was.
    static bool removeOldCopyAbove(const std::string& path);
    // Moves a transfer's finished body (temp, beside it) to path. The side file of the copy it
    // replaces goes first, so that from then until writeHeaders describes the new body the file
    // is no copy, whatever a kill leaves; a body that will be kept (kept: a storable answer) is
    // synced before it takes the name, so that a power cut cannot leave headers beside a body
    // that did not reach the device. False (errno set, temp left for the caller) when a step
    // fails: the old copy is then no copy, or untouched. Session queue; touches only the files of
    // that one URL.
    static bool placeBody(const std::string& temp, const std::string& path, bool kept);
    // Removes the copy at path: its side file first, then the body.
    static void removeCopy(const std::string& path);
    // Removes the folders above path that are empty, up to a folder of copyFolders(): what was
    // made for a copy that is not there. Main thread, where transfers make their folders.
    static void removeEmptyFoldersAbove(const std::string& path);

    // Whether the cache-folder copy at path may be used without asking the server.
    bool isFresh(const std::string& path) const;
    // The decision over stored headers: now and the copy's modification time (the save time
    // when the headers carry none) in seconds since 1970. Headers that describe no body (a
    // stored redirect) are never fresh.
    static bool judgeFreshness(const HttpResponseHeader& stored, int64_t now, int64_t fileTime);

    // The stored Last-Modified and ETag texts of a cached copy (values as stored, "" when
    // missing). Any thread.
    static std::pair<std::string, std::string> readValidators(const std::string& path);
    // Writes the side file of path: a storable whole body's headers replace it; a 304's are
    // merged over the copy it confirmed (nothing when there is no such copy; after a 304 the
    // copy's times become now); for an error or a body that may not be kept it is removed, so
    // that the file is no copy. A redirect leaves the copy as it was: its headers describe no
    // body. Runs on the session queue; touches only the files of that one URL.
    static void writeHeaders(const std::string& path, const HttpResponseHeader& headers,
                             int32_t status);
    // The side file of a cached copy, parsed; empty when missing.
    static HttpResponseHeader readSideFile(const std::string& path);

    // The charset its server declared for a cached copy of url, or "".
    std::string getCharset(std::string_view url);
    std::string getCachedCharset(std::string_view url) { return getCharset(url); }
    // The stored headers of url's copy as a JSON object text; "{}" when none.
    std::string getHeadersJson(std::string_view url);

    const std::string& baseUrl() const { return baseUrl_; }
    const std::string& preloadPath() const { return preloadPath_; }
    const std::string& baseCacheDir() const { return baseCacheDir_; }
    const std::string& assetsRoot() const { return assetsRoot_; }
    int32_t mode() const { return mode_; }
    size_t memoSize() const { return memo_.size(); }

private:
    // Whether stored headers are a body's: not those an earlier build merged a redirect into
    // ("Velto-Response-Code"), which stand beside whatever body was there before.
    static bool describesBody(const HttpResponseHeader& stored);
    void fill(CacheLookupResult& result) const;
    void noteUse(const std::string& path);
    // The memo forgets what it found in from, the work directory before this one; false when
    // from or the work directory is no absolute folder, or they are one.
    bool leaveWorkFolder(const std::string& from);
    std::string relativePath(const std::string& keyWithoutQuery) const;

    std::string baseUrl_;
    std::unordered_map<std::string, CacheLookupResult> memo_;
    std::string assetsRoot_;
    std::string preloadPath_;
    std::string baseCacheDir_;
    int32_t mode_;
    std::vector<std::string> uncached_;  // files of keepUncached, removed with the cache
    std::unordered_set<std::string> runOnly_;  // bodies that are no copy, removed with the cache

    // When this run last set a copy's access time (seconds of the steady clock), by path.
    std::unordered_map<std::string, int64_t> usedAt_;
};

// The result record {"url":..,"path":..,"code":N} that errors, time-outs and failed downloads
// hand to listeners; url and path are escaped as JSON strings. A failed transfer's cause, when
// known, follows as "error": the code is the response's status, which alone would read like
// success for a body cut short.
std::string makeDownloadResultJson(std::string_view url, std::string_view path, long code,
                                   std::string_view cause = {});

}  // namespace velto
