// The resource cache over real folders: the lookup order (preload folder, opened package, app
// bundle, cache folder), the memo, the freshness decision from the stored side file, the side
// file's merge and the result record.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/resource_cache.h"
#include "tests/runtime/web/http/web_test_support.h"
#include "tests/support/tool_runner.h"

namespace velto {
namespace {

using test::readFile;
using test::writeFile;

std::string httpDate(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm g;
    gmtime_r(&tt, &g);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
    return buf;
}

HttpResponseHeader list(const std::string& text) {
    HttpResponseHeader h;
    h.parse(text);
    return h;
}

class ResourceCacheTest : public web_test::WebFixture {
protected:
    void SetUp() override {
        WebFixture::SetUp();
        preload = root + "/preload/";
        bundle = port::AppPaths::bundle();
    }
    // A zip holding the given names, made by python3's zipfile.
    std::string makeZip(const std::vector<std::string>& names) {
        std::string path = root + "/pkg.zip";
        std::string cmd = "python3 -c \"import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                          "for n in sys.argv[2:]: z.writestr(n, 'zip:'+n)\nz.close()\" " +
                          test::shellQuote(path);
        for (const auto& n : names) cmd += " " + test::shellQuote(n);
        int code = -1;
        const std::string output = test::runTool(cmd + " 2>&1", &code);
        EXPECT_EQ(code, 0) << output;
        return path;
    }
    std::string preload, bundle;
    const std::string url = "http://h/g/img/a.png?v=1";
};

TEST_F(ResourceCacheTest, LookupOrderPreloadPackageBundleCacheFolder) {
    const std::string k0 = "http/h/g/img/a.png";
    writeFile(preload + k0, "preload key");
    writeFile(preload + "img/a.png", "preload relative");
    ASSERT_TRUE(FileUtils::openPackage(makeZip({"img/a.png"})));
    writeFile(bundle + "/game/img/a.png", "bundle");

    auto lookupNew = [&]() {
        ResourceCache cache(0);
        cache.setPreloadPath(preload.substr(0, preload.size() - 1));  // '/' is added
        cache.setBaseUrl("http://h/g/index.html");
        EXPECT_EQ(cache.baseUrl(), "http://h/g/");
        EXPECT_EQ(cache.baseCacheDir(), "http/h/g/");
        CacheLookupResult r;
        EXPECT_TRUE(cache.lookup(url, &r));
        EXPECT_EQ(r.url, url);
        return std::make_pair(r.code, r.path);
    };
    using P = std::pair<int32_t, std::string>;
    EXPECT_EQ(lookupNew(), P(3, preload + k0));
    std::filesystem::remove(preload + k0);
    EXPECT_EQ(lookupNew(), P(3, preload + "img/a.png"));
    std::filesystem::remove(preload + "img/a.png");
    EXPECT_EQ(lookupNew(), P(4, "img/a.png"));
    FileUtils::closePackages();
    EXPECT_EQ(lookupNew(), P(5, "game/img/a.png"));
    std::filesystem::remove(bundle + "/game/img/a.png");
    const std::string cached = work + "http/h/g/img/a.png#/v=1";
    EXPECT_EQ(lookupNew(), P(0, cached));

    // Mode 1 skips the preload folder and the bundle.
    writeFile(preload + k0, "preload key");
    writeFile(bundle + "/game/img/a.png", "bundle");
    ResourceCache mode1(1);
    mode1.setPreloadPath(preload);
    mode1.setBaseUrl("http://h/g/index.html");
    CacheLookupResult r;
    mode1.lookup(url, &r);
    EXPECT_EQ(P(r.code, r.path), P(0, cached));
}

// A preload folder answers with its own files, also through links that stay inside it; a link
// that leads out of it (to a file, or to a folder) is not the folder's, and the lookup goes on.
TEST_F(ResourceCacheTest, PreloadFilesReachedThroughLinksOutOfTheFolderAreNotTheFolders) {
    namespace fs = std::filesystem;
    const std::string real = root + "/real-preload/";
    writeFile(real + "in.png", "in");
    writeFile(real + "sub/deep.png", "deep");
    writeFile(root + "/outside/secret.png", "secret");
    writeFile(root + "/outside/dir/s.png", "secret");
    fs::create_symlink("in.png", real + "link-in.png");
    fs::create_symlink("sub", real + "sub-link");
    fs::create_symlink(root + "/outside/secret.png", real + "link-out.png");
    fs::create_symlink("../outside/secret.png", real + "sub/up-out.png");
    fs::create_symlink(root + "/outside/dir", real + "dir-out");
    // The folder itself may be named through a link.
    fs::create_symlink(root + "/real-preload", root + "/preload-link");

    struct Case {
        const char* path;
        int32_t code;
    } cases[] = {
        {"in.png", ResourceCache::kPreload},        {"link-in.png", ResourceCache::kPreload},
        {"sub-link/deep.png", ResourceCache::kPreload}, {"link-out.png", ResourceCache::kNoCopy},
        {"sub/up-out.png", ResourceCache::kNoCopy}, {"dir-out/s.png", ResourceCache::kNoCopy},
    };
    for (const std::string& folder : {real, root + "/preload-link/"}) {
        ResourceCache cache(0);
        cache.setPreloadPath(folder);
        cache.setBaseUrl("http://h/g/index.html");
        for (const Case& c : cases) {
            SCOPED_TRACE(folder + " " + c.path);
            CacheLookupResult r;
            ASSERT_TRUE(cache.getCachePath(c.path, &r));
            EXPECT_EQ(r.code, c.code);
            if (c.code == ResourceCache::kPreload) EXPECT_EQ(r.path, folder + c.path);
            else EXPECT_EQ(r.path.rfind(work, 0), 0u) << r.path;
        }
    }
}

// Every URL's copy has a name of its own, and no copy's name (nor its side file's or its
// temporary's) is a folder that a longer URL's copy needs: "a/b" beside "a/b/" and "a/b/c".
TEST_F(ResourceCacheTest, CopiesOfAPathAndOfItsChildrenNeverShareAName) {
    const char* urls[] = {
        "http://h/a/b",      "http://h/a/b/",       "http://h/a/b/c",        "http://h/a/b?q",
        "http://h/a/b/?q",   "http://h/a/b/c?q=1",  "http://h/a/b.",         "http://h/a/b:",
        "http://h/a//b",     "http://h/a//",        "http://h/a/b?",         "http://h/",
        "http://h/a/b%23body", "http://h/a/b/c/d/e",
        "http://h/a/b?0123456789012345678901234567890123456789",
    };
    std::set<std::string> files, folders;
    for (const char* url : urls) {
        const std::string name = ResourceCache::cacheFileName(urlToCachePath(UrlPath(url)));
        EXPECT_TRUE(files.insert(name).second) << url << " shares " << name;
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash));
    }
    for (const std::string& file : files)
        for (const char* beside : {"", "#header", "#temp-abcdef", "#header#temp"})
            EXPECT_EQ(folders.count(file + beside), 0u) << file + beside << " is also a folder";

    // Copies of a folder's index and of queries keep the names they had; a path's last segment
    // is the one that changed.
    using P = std::pair<std::string, std::string>;
    for (const P& p : {P("http://h/a/b", "http/h/a/b#body"), P("http://h/a/b/", "http/h/a/b/#index"),
                       P("http://h/a/b?q", "http/h/a/b#/q"), P("http://h/", "http/h/#index")})
        EXPECT_EQ(ResourceCache::cacheFileName(urlToCachePath(UrlPath(p.first))), p.second) << p.first;
}

TEST_F(ResourceCacheTest, BeforeTheBaseUrlOnlyTheLastComponentIsRelative) {
    writeFile(preload + "a.png", "x");
    ResourceCache cache(0);
    cache.setPreloadPath(preload);
    cache.setPreloadPath("relative/ignored");
    EXPECT_EQ(cache.preloadPath(), preload);
    CacheLookupResult r;
    cache.lookup(url, &r);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.path, preload + "a.png");
    EXPECT_FALSE(cache.lookup("", &r));
    EXPECT_FALSE(cache.lookup(url, nullptr));
}

TEST_F(ResourceCacheTest, TheMemoAnswersForTheRestOfTheRun) {
    ResourceCache cache(0);
    cache.setBaseUrl("http://h/g/index.html");
    CacheLookupResult r;
    cache.lookup(url, &r);
    ASSERT_EQ(r.code, 0);
    // A copy appearing on disk is not looked at again in this run...
    writeFile(r.path, "body");
    writeFile(r.path + "#header", "Cache-Control: max-age=600\r\nVelto-Save-Time: " +
                                      std::to_string(wallSecondsNow()) + "\r\n");
    cache.lookup(url, &r);
    EXPECT_EQ(r.code, 0);
    // ...until a download marks it.
    cache.markCached(url);
    cache.lookup(url, &r);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(cache.memoSize(), 1u);
    // A new run finds it fresh on disk.
    ResourceCache next(0);
    next.setBaseUrl("http://h/g/index.html");
    next.lookup(url, &r);
    EXPECT_EQ(r.code, 2);
}

TEST_F(ResourceCacheTest, FreshnessFromStoredHeaders) {
    const int64_t now = 1700000000;
    const int64_t day = 86400;
    auto stamp = [](const char* name, int64_t t) {
        return std::string(name) + ": " + std::to_string(t) + "\r\n";
    };
    struct Case {
        const char* what;
        std::string side;
        bool fresh;
    } cases[] = {
        {"max-age, saved 100 s ago", "Cache-Control: max-age=60\r\n" + stamp("Velto-Save-Time", now - 100), false},
        {"max-age, saved 30 s ago", "Cache-Control: max-age=60\r\n" + stamp("Velto-Save-Time", now - 30), true},
        {"max-age, file time as save time", "Cache-Control: max-age=60\r\n", true},
        {"max-age=0, saved this second", "Cache-Control: max-age=0\r\n" + stamp("Velto-Save-Time", now), false},
        {"max-age, saved exactly max-age ago", "Cache-Control: max-age=60\r\n" + stamp("Velto-Save-Time", now - 60), false},
        {"max-age, saved a second less ago", "Cache-Control: max-age=60\r\n" + stamp("Velto-Save-Time", now - 59), true},
        {"no-cache wins over max-age", "Cache-Control: max-age=60, no-cache\r\nETag: x\r\n", false},
        {"no-store", "Cache-Control: no-store\r\nETag: x\r\n", false},
        {"pragma no-cache", "Pragma: no-cache\r\nETag: x\r\n", false},
        // An earlier build merged a redirect's headers over the copy it found: they describe no
        // body, whatever lifetime they carry.
        {"redirect merged over a copy", "Velto-Response-Code: 301\r\nCache-Control: max-age=600\r\nETag: x\r\n", false},
        {"expires within the lifetime",
         "Date: " + httpDate(now - 1000) + "\r\nExpires: " + httpDate(now + 2600) + "\r\n" +
             stamp("Velto-Response-Time", now - 1000), true},
        // Expires after Date, but the copy is older than that lifetime: stale by our clock.
        {"expires, lifetime passed",
         "Date: " + httpDate(now - 4000) + "\r\nExpires: " + httpDate(now - 400) + "\r\n" +
             stamp("Velto-Response-Time", now - 4000), false},
        // A server clock an hour behind: the lifetime still counts from when we received it.
        {"expires, server clock behind",
         "Date: " + httpDate(now - 3600 - 10) + "\r\nExpires: " + httpDate(now - 3600 + 590) +
             "\r\n" + stamp("Velto-Response-Time", now - 10), true},
        {"last-modified heuristic with etag",
         "Date: " + httpDate(now - day / 2) + "\r\nLast-Modified: " + httpDate(now - day / 2 - 10 * day) +
             "\r\nETag: \"e\"\r\n" + stamp("Velto-Save-Time", now - day / 2), true},
        {"last-modified heuristic without etag",
         "Date: " + httpDate(now - day / 2) + "\r\nLast-Modified: " + httpDate(now - day / 2 - 10 * day) +
             "\r\n" + stamp("Velto-Save-Time", now - day / 2), false},
        {"last-modified heuristic passed",
         "Date: " + httpDate(now - 2 * day) + "\r\nLast-Modified: " + httpDate(now - 12 * day) +
             "\r\nETag: \"e\"\r\n" + stamp("Velto-Save-Time", now - 2 * day), false},
        {"no validators, no cache headers", "ETag: \"e\"\r\n", false},
        {"must-revalidate skips the heuristic", "Cache-Control: must-revalidate\r\nETag: x\r\n", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceCache::judgeFreshness(list(c.side), now, now - 5), c.fresh) << c.what;
    }
}

TEST_F(ResourceCacheTest, IsFreshReadsTheSideFile) {
    const std::string file = work + "http/h/g/a.js";
    writeFile(file, "x");
    ResourceCache cache(0);
    EXPECT_FALSE(cache.isFresh(file));  // no side file
    writeFile(file + "#header", "Cache-Control: max-age=60\r\n" + std::string("Velto-Save-Time: ") +
                                    std::to_string(wallSecondsNow() - 30) + "\r\n");
    EXPECT_FALSE(cache.isFresh(file));  // no base URL yet
    cache.setBaseUrl("http://h/g/");
    EXPECT_TRUE(cache.isFresh(file));
    driver.advance(std::chrono::seconds(31));
    EXPECT_FALSE(cache.isFresh(file));
    ResourceCache mode1(1);
    mode1.setBaseUrl("http://h/g/");
    EXPECT_FALSE(mode1.isFresh(file));
}

TEST_F(ResourceCacheTest, WriteHeadersKeepsCopiesOnlyAndA304TouchesTheCopy) {
    const std::string file = work + "http/h/g/a.js";
    writeFile(file, "x");
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::hours(24 * 400));
    writeFile(file + "#header", "A: 1\r\nETag: \"old\"\r\n");

    // A 304 adds to what is stored; a redirect's headers describe no body and leave it.
    ResourceCache::writeHeaders(file, list("etag: \"new\"\r\nB: 2\r\n"), 304);
    EXPECT_EQ(readFile(file + "#header"), "A: 1\r\nETag: \"new\"\r\nB: 2\r\n");
    EXPECT_EQ(web_test::mtimeOf(file), wallSecondsNow());
    EXPECT_FALSE(test::fileExists(file + "#header#temp"));
    for (int32_t status : {301, 302, 303, 307, 308}) {
        ResourceCache::writeHeaders(file, list("Location: /x\r\nCache-Control: max-age=600\r\n"), status);
        EXPECT_EQ(readFile(file + "#header"), "A: 1\r\nETag: \"new\"\r\nB: 2\r\n") << status;
    }
    // A 304 with no copy to confirm (no side file, or no body beside it) describes nothing.
    const std::string bare = work + "http/h/g/bare.js";
    writeFile(bare, "x");
    const std::string orphan = work + "http/h/g/orphan.js";
    writeFile(orphan + "#header", "ETag: \"o\"\r\n");
    ResourceCache::writeHeaders(bare, list("ETag: \"e\"\r\n"), 304);
    ResourceCache::writeHeaders(orphan, list("ETag: \"e\"\r\n"), 304);
    EXPECT_FALSE(test::fileExists(bare + "#header"));
    EXPECT_EQ(readFile(orphan + "#header"), "ETag: \"o\"\r\n");

    // A new body is described by its own headers: the old copy's validators go.
    ResourceCache::writeHeaders(file, list("C: 3\r\n"), 200);
    EXPECT_EQ(readFile(file + "#header"), "C: 3\r\n");

    // An error's body, or one that may not be kept, now fills the file: it is no copy.
    for (const auto& [status, headers] : {std::pair<int32_t, std::string>(500, "C: 3\r\n"),
                                          std::pair<int32_t, std::string>(404, "ETag: \"e\"\r\n"),
                                          std::pair<int32_t, std::string>(200, "Cache-Control: no-store\r\nETag: \"e\"\r\n")}) {
        writeFile(file + "#header", "ETag: \"old\"\r\n");
        ResourceCache::writeHeaders(file, list(headers), status);
        EXPECT_FALSE(test::fileExists(file + "#header")) << status << " " << headers;
        EXPECT_EQ(ResourceCache::readValidators(file), (std::pair<std::string, std::string>()));
    }

    const std::string other = work + "http/h/new/b.js";
    ResourceCache::writeHeaders(other, list("C: 3\r\n"), 200);  // folders made as needed
    EXPECT_EQ(readFile(other + "#header"), "C: 3\r\n");
    ResourceCache::writeHeaders("", list("C: 3\r\n"), 200);
}

// After a body arrived: a stored copy answers the rest of the run from the memo, whatever its
// freshness for a later run, unless its server wants to be asked each time; an error's body and
// one marked "no-store" are asked for again, and go with the cache, with the folders made for
// them. The same in mode 1, where no copy is ever fresh for a later run.
TEST_F(ResourceCacheTest, StoredCopiesAnswerTheRestOfTheRunAndAnswersThatAreNoCopyGoWithTheRun) {
    const int64_t now = wallSecondsNow();
    const std::string date = "Date: " + httpDate(now) + "\r\n";
    struct Case {
        const char* what;
        int32_t status;
        std::string headers;
        bool memo;  // answers from the memo afterwards
        bool kept;  // the body file outlives the cache
        std::string stored = "";  // the side file before the answer (a 304 confirms it)
    } cases[] = {
        {"fresh", 200, "Cache-Control: max-age=600\r\n", true, true},
        {"no freshness headers", 200, "", true, true},
        {"last-modified long ago", 200, date + "Last-Modified: " + httpDate(now - 400 * 86400) + "\r\n", true, true},
        {"last-modified just now", 200, date + "Last-Modified: " + httpDate(now) + "\r\n", true, true},
        {"etag only", 200, "ETag: \"e\"\r\n", true, true},
        {"a short max-age", 200, "Cache-Control: max-age=1\r\n", true, true},
        {"expires after date", 200, date + "Expires: " + httpDate(now + 60) + "\r\n", true, true},
        {"max-age over a past expires", 200, date + "Expires: " + httpDate(now - 60) + "\r\nCache-Control: max-age=600\r\n", true, true},
        {"no-cache", 200, "Cache-Control: no-cache\r\nETag: \"e\"\r\n", false, true},
        {"max-age=0", 200, "Cache-Control: max-age=0\r\nETag: \"e\"\r\n", false, true},
        {"pragma no-cache", 200, "Pragma: no-cache\r\nETag: \"e\"\r\n", false, true},
        {"expires at date", 200, date + "Expires: " + httpDate(now) + "\r\n", false, true},
        {"expires 0", 200, date + "Expires: 0\r\n", false, true},
        {"304 confirming a copy", 304, "", true, true, "ETag: \"e\"\r\n"},
        {"304 saying no-cache", 304, "Cache-Control: no-cache\r\n", false, true, "ETag: \"e\"\r\n"},
        {"304 with no copy to confirm", 304, "ETag: \"e\"\r\n", false, true},
        {"no-store", 200, "Cache-Control: no-store\r\n", false, false},
        {"error", 503, "Cache-Control: max-age=600\r\n", false, false},
        {"not found", 404, "", false, false},
    };
    int n = 0;
    for (int32_t mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
            const std::string folder = "case" + std::to_string(++n);
            const std::string u = "http://h/g/" + folder + "/deep/poll?v=1";
            std::string path;
            {
                ResourceCache cache(mode);
                cache.setBaseUrl("http://h/g/index.html");
                CacheLookupResult r;
                cache.lookup(u, &r);
                ASSERT_EQ(r.code, ResourceCache::kNoCopy);
                path = r.path;
                // As a transfer leaves it: the body moved into place, then the headers written.
                writeFile(path, "body");
                if (!c.stored.empty()) writeFile(path + "#header", c.stored);
                HttpResponseHeader headers = list(c.headers + "Velto-Save-Time: " + std::to_string(now) + "\r\n" +
                                                  "Velto-Response-Time: " + std::to_string(now) + "\r\n");
                ResourceCache::writeHeaders(path, headers, c.status);
                cache.noteDelivered(u, path, headers, c.status);
                cache.lookup(u, &r);
                EXPECT_EQ(r.code, c.memo ? ResourceCache::kFreshCopy : ResourceCache::kNoCopy);
                EXPECT_EQ(r.path, path);
                EXPECT_TRUE(test::fileExists(path));  // the loader still reads it
            }
            EXPECT_EQ(test::fileExists(path), c.kept);
            // Nothing is left for an answer that is no copy, not even its folders.
            EXPECT_EQ(std::filesystem::exists(work + "http/h/g/" + folder), c.kept);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(work + "http/h/g/"));
    // An answer that is no copy, then one that is: the copy stays.
    const std::string u = "http://h/g/later.js";
    std::string path;
    {
        ResourceCache cache(0);
        cache.setBaseUrl("http://h/g/index.html");
        CacheLookupResult r;
        cache.lookup(u, &r);
        path = r.path;
        writeFile(path, "busy");
        ResourceCache::writeHeaders(path, list(""), 503);
        cache.noteDelivered(u, path, list(""), 503);
        writeFile(path, "body");
        const HttpResponseHeader good = list("Cache-Control: max-age=600\r\nVelto-Save-Time: " + std::to_string(now) + "\r\n");
        ResourceCache::writeHeaders(path, good, 200);
        cache.noteDelivered(u, path, good, 200);
    }
    EXPECT_EQ(readFile(path), "body");

    // A body delivered from outside the cache folder (a game folder's own host answers from the
    // folder) is the game's file, whatever its answer: it stays.
    const std::string game = preload + "index.html";
    writeFile(game, "<html>");
    {
        ResourceCache cache(0);
        cache.setBaseUrl("http://h/g/index.html");
        cache.noteDelivered("http://h/g/index.html", game, list("Cache-Control: no-store\r\n"), 200);
        cache.noteDelivered("http://h/g/index.html", game, list(""), 404);
    }
    EXPECT_EQ(readFile(game), "<html>");
}

// A finished body takes its copy's name only after the old copy's side file is gone, so that a
// kill at any moment leaves the old copy, or a file that is no copy until its own headers are
// written. A body that is kept reaches the device first; an answer that is no copy costs no sync.
TEST_F(ResourceCacheTest, ABodyTakesItsNameOnlyOnceTheOldHeadersAreGoneAndItIsSynced) {
    const std::string file = work + "http/h/g/a.js#body";
    using port::DiskStep;
    struct Step {
        DiskStep step;
        std::string path;
        bool sideOnDisk;
        bool operator==(const Step&) const = default;
    };
    struct Case {
        const char* what;
        bool oldCopy;
        bool kept;
        std::vector<Step> steps;
    } cases[] = {
        {"replacing a copy", true, true, {{DiskStep::SyncFile, "temp", false}, {DiskStep::Rename, "temp", false}}},
        {"a first copy", false, true, {{DiskStep::SyncFile, "temp", false}, {DiskStep::Rename, "temp", false}}},
        {"an error over a copy", true, false, {{DiskStep::Rename, "temp", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(work + "http");
        if (c.oldCopy) {
            writeFile(file, "old");
            writeFile(file + "#header", "ETag: \"old\"\r\n");
        }
        const std::string temp = file + "#temp-abcdef";
        writeFile(temp, "new");
        std::vector<Step> seen;
        port::setDiskStepObserverForTesting([&](DiskStep step, const std::string& path, const std::string&) {
            seen.push_back({step, path == temp ? "temp" : path, test::fileExists(file + "#header")});
        });
        EXPECT_TRUE(ResourceCache::placeBody(temp, file, c.kept));
        port::setDiskStepObserverForTesting(nullptr);
        EXPECT_EQ(seen, c.steps);
        EXPECT_EQ(readFile(file), "new");
        EXPECT_FALSE(test::fileExists(temp));
        EXPECT_EQ(ResourceCache::readValidators(file), (std::pair<std::string, std::string>()));
    }
    // A side file that cannot be removed (here a folder in its place): the body does not take the
    // name, and the old copy stays as it was.
    std::filesystem::remove_all(work + "http");
    writeFile(file, "old");
    std::filesystem::create_directories(file + "#header/x");
    writeFile(file + "#temp-abcdef", "new");
    EXPECT_FALSE(ResourceCache::placeBody(file + "#temp-abcdef", file, true));
    EXPECT_EQ(readFile(file), "old");
}

// A page a redirect brought from another origin moves, with its side file, to the same name in
// the work folder of its own origin: over a copy already there, whose headers go before the body
// takes the name, so that none describe a body they were not sent with. A body that is no copy
// still goes with the run; the folders made for it in the old work folder go; a file from
// outside the old work folder stays where it is.
TEST_F(ResourceCacheTest, APageMovesToTheWorkFolderOfItsOriginWithItsOwnHeaders) {
    namespace fs = std::filesystem;
    const int64_t now = wallSecondsNow();
    const std::string u = "http://h/g/index.html";
    const std::string other = root + "/other/games/";
    struct Case {
        const char* what;
        int32_t status;
        std::string headers;
        bool copyThere;  // the new work folder has a copy of the page already
        std::pair<std::string, std::string> validators;  // of the moved page (Last-Modified, ETag)
        bool kept;  // the moved body outlives the cache
    } cases[] = {
        {"a copy over a copy", 200, "ETag: \"new\"\r\n", true, {"", "\"new\""}, true},
        {"a first copy", 200, "ETag: \"new\"\r\n", false, {"", "\"new\""}, true},
        {"no copy over a copy", 200, "Cache-Control: no-store\r\nETag: \"new\"\r\n", true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work + "http");
        fs::remove_all(other);
        FileUtils::setWorkDirectory(work);
        std::string moved;
        {
            ResourceCache cache(0);
            cache.setBaseUrl(u);
            CacheLookupResult r;
            cache.lookup(u, &r);
            ASSERT_EQ(r.code, ResourceCache::kNoCopy);
            const std::string path = r.path;
            const std::string target = other + path.substr(work.size());
            if (c.copyThere) {
                writeFile(target, "the copy there");
                writeFile(target + "#header", "ETag: \"there\"\r\n");
            }
            writeFile(path, "the page");
            const HttpResponseHeader headers = list(c.headers + "Velto-Save-Time: " + std::to_string(now) + "\r\n");
            ResourceCache::writeHeaders(path, headers, c.status);
            cache.noteDelivered(u, path, headers, c.status);

            fs::create_directories(other);
            FileUtils::setWorkDirectory(other);
            moved = cache.moveCopy(path, work);
            EXPECT_EQ(moved, target);
            EXPECT_EQ(readFile(moved), "the page");
            EXPECT_EQ(ResourceCache::readValidators(moved), c.validators);
            EXPECT_FALSE(fs::exists(path));
            EXPECT_FALSE(fs::exists(path + "#header"));
            EXPECT_FALSE(fs::exists(work + "http/h"));
            // The memo answers from the new folder alone.
            cache.lookup(u, &r);
            EXPECT_EQ(r.path, moved);
            // A file outside the old work folder is no copy of it.
            const std::string game = preload + "index.html";
            writeFile(game, "<html>");
            EXPECT_EQ(cache.moveCopy(game, work), game);
            EXPECT_EQ(readFile(game), "<html>");
        }
        EXPECT_EQ(test::fileExists(moved), c.kept);
    }
    FileUtils::setWorkDirectory(work);
}

// Folders made for a copy that is not there go, up to the cache folder's own; a folder that holds
// anything stays, and so do those above it.
TEST_F(ResourceCacheTest, EmptyFoldersAboveAPathGoUpToTheCacheFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(work + "http/h/a/b/c#/");
    writeFile(work + "http/h/keep.js#body", "x");
    ResourceCache::removeEmptyFoldersAbove(work + "http/h/a/b/c#/q=1");
    EXPECT_FALSE(fs::exists(work + "http/h/a"));
    EXPECT_TRUE(fs::exists(work + "http/h/keep.js#body"));
    fs::create_directories(work + "http/h/a/b/");
    writeFile(work + "http/h/a/other#body", "x");
    ResourceCache::removeEmptyFoldersAbove(work + "http/h/a/b/gone#body");
    EXPECT_FALSE(fs::exists(work + "http/h/a/b"));
    EXPECT_TRUE(fs::exists(work + "http/h/a/other#body"));
    // The cache folder itself stays, and paths outside it are not touched.
    fs::remove_all(work + "http/h");
    ResourceCache::removeEmptyFoldersAbove(work + "http/h/gone#body");
    EXPECT_TRUE(fs::is_directory(work + "http"));
    fs::create_directories(root + "/elsewhere/deep");
    ResourceCache::removeEmptyFoldersAbove(root + "/elsewhere/deep/x");
    EXPECT_TRUE(fs::is_directory(root + "/elsewhere/deep"));
}

// The cache folder's copies are named by every byte of the URL, so URLs that differ in one
// escaped byte have copies of their own; a file put in the preload folder is still found under
// the name the build tools give it, and a copy left under that naming in the cache folder is not.
TEST_F(ResourceCacheTest, OwnCopiesAreNamedByEveryByteAndPreloadedFilesByTheToolsNames) {
    writeFile(preload + "http/h/g/data/a#0Ab.json", "preloaded");
    ResourceCache cache(0);
    cache.setPreloadPath(preload);
    cache.setBaseUrl("http://h/g/index.html");
    CacheLookupResult r;
    cache.lookup("http://h/g/data/a:b.json", &r);
    EXPECT_EQ(r.code, ResourceCache::kPreload);
    EXPECT_EQ(r.path, preload + "http/h/g/data/a#0Ab.json");

    const std::string fresh = "Cache-Control: max-age=600\r\nVelto-Save-Time: " + std::to_string(wallSecondsNow()) + "\r\n";
    // A fresh copy under the older name that a:b and a*b both had.
    writeFile(work + "http/h/g/q#/x=a#0Ab", "old");
    writeFile(work + "http/h/g/q#/x=a#0Ab#header", fresh);
    std::set<std::string> paths;
    for (const char* u : {"http://h/g/q?x=a:b", "http://h/g/q?x=a*b", "http://h/g/q?d=1/2", "http://h/g/q?d=1?2",
                          "http://h/g/q?f=a|b", "http://h/g/q?f=a<b"}) {
        cache.lookup(u, &r);
        EXPECT_EQ(r.code, ResourceCache::kNoCopy) << u;
        EXPECT_EQ(r.path.rfind(work + "http/h/g/q#/", 0), 0u) << r.path;
        EXPECT_TRUE(paths.insert(r.path).second) << u << " shares " << r.path;
    }
}

TEST_F(ResourceCacheTest, ValidatorsCharsetAndHeadersJson) {
    ResourceCache cache(0);
    cache.setBaseUrl("http://h/g/index.html");
    EXPECT_EQ(cache.getHeadersJson("never.js"), "{}");
    EXPECT_EQ(cache.getCharset("never.js"), "");

    CacheLookupResult r;
    cache.getCachePath("t.txt", &r);
    ASSERT_EQ(r.path, work + "http/h/g/t.txt#body");
    writeFile(r.path, "text");
    writeFile(r.path + "#header", "Content-Type: text/plain; charset=GBK\r\nETag: \"e1\"\r\n"
                                  "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n");
    EXPECT_EQ(cache.getCharset("t.txt"), "GBK");
    EXPECT_EQ(cache.getCachedCharset("http://h/g/t.txt"), "GBK");
    EXPECT_EQ(cache.getHeadersJson("t.txt"),
              R"({"Content-Type":"text/plain; charset=GBK","ETag":"\"e1\"",)"
              R"("Last-Modified":"Mon, 01 Jan 2024 00:00:00 GMT"})");
    EXPECT_EQ(ResourceCache::readValidators(r.path),
              std::make_pair(std::string("Mon, 01 Jan 2024 00:00:00 GMT"), std::string("\"e1\"")));
    EXPECT_EQ(ResourceCache::readValidators("relative/path"), std::make_pair(std::string(), std::string()));
}

TEST_F(ResourceCacheTest, ResolveAndReset) {
    ResourceCache cache(0);
    EXPECT_EQ(cache.resolveUrl("a.js"), "");  // no base: unresolved
    EXPECT_EQ(cache.resolveUrl("http://x/y.js"), "http://x/y.js");
    cache.setBaseUrl("http://h/g/index.html?x=1");
    cache.setPreloadPath(preload);
    EXPECT_EQ(cache.resolveUrl("js/../a.js?v=2#frag"), "http://h/g/a.js?v=2");
    EXPECT_EQ(cache.resolveUrl("/top.js"), "http://h/top.js");
    EXPECT_EQ(cache.resolveUrl("//cdn/c.js"), "http://cdn/c.js");
    ASSERT_TRUE(FileUtils::openPackage(makeZip({"x.js"})));
    cache.reset();
    EXPECT_EQ(cache.baseUrl(), "");
    EXPECT_EQ(cache.preloadPath(), "");
    EXPECT_EQ(FileUtils::packages().size(), 0u);
    EXPECT_EQ(cache.baseCacheDir(), "http/h/g/");  // kept
}

TEST(ResultRecordTest, UrlAndPathCannotAddFields) {
    std::string rec = makeDownloadResultJson("http://h/a\",\"code\":1,\"x\":\"", "/p\\q\n", 404);
    rapidjson::Document doc;
    doc.Parse(rec.c_str());
    ASSERT_FALSE(doc.HasParseError()) << rec;
    EXPECT_EQ(doc.MemberCount(), 3u);
    EXPECT_STREQ(doc["url"].GetString(), "http://h/a\",\"code\":1,\"x\":\"");
    EXPECT_STREQ(doc["path"].GetString(), "/p\\q\n");
    EXPECT_EQ(doc["code"].GetInt(), 404);
    EXPECT_EQ(makeDownloadResultJson("u", "p", 0), R"({"url":"u","path":"p","code":0})");
}

}  // namespace
}  // namespace velto
