// The cache folder's bound: the pass over files as the cache leaves them (oldest use first, a
// body with its side file, files in use or held kept with the folders above them, temporaries of
// a killed run gone at start, folders emptied or found empty removed), holds taken while a pass
// runs on its own thread, and the network manager holding the bound while real transfers to the
// loopback server fill the folder: twenty thousand URLs, a copy read while the pass runs, a copy
// gone before its load held it, a restart's temporaries; and the bound of bodies by where they go.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/files/file_holds.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/http/cache_bound.h"
#include "runtime/web/http/network.h"
#include "tests/runtime/web/http/web_test_support.h"
#include "tests/support/folder_use.h"
#include "tests/support/http_server.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpServer;
using web_test::ListenerLog;
using web_test::makeRequest;
using web_test::RecordingListener;

using test::FolderUse;

FolderUse useOf(const std::string& root) { return test::folderUse(root); }

// A copy as the cache leaves one: the body, its side file, last used at second `used`.
void writeCopy(const std::string& body, size_t size, int64_t used) {
    test::writeFile(body, std::string(size, 'b'));
    test::writeFile(body + "#header", "Content-Type: text/plain\r\n");
    struct timespec times[2] = {{time_t(used), 0}, {time_t(used), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, body.c_str(), times, 0), 0);
}

class CacheBoundPassTest : public web_test::WebFixture {
protected:
    void SetUp() override {
        WebFixture::SetUp();
        folder = work + "http/";
        fs::create_directories(folder);
    }
    std::string folder;
};

// Oldest use first, down to three quarters of the bound, a body with its side file; what is in
// use stays however old; the folders the removals empty go; and what a killed run left mid-transfer
// goes at start, before anything is counted.
TEST_F(CacheBoundPassTest, RemovesTheLeastRecentlyUsedCopiesThatNothingUses) {
    constexpr size_t kSize = 64 * 1024;
    // Ten copies, each in a folder of its own, used at seconds 1000 (c0) to 10000 (c9).
    for (int i = 0; i < 10; ++i) writeCopy(folder + "h/d" + std::to_string(i) + "/c", kSize, 1000 * (i + 1));
    test::writeFile(folder + "h/d9/c#temp-Ab12Cd", std::string(kSize, 't'));
    test::writeFile(folder + "h/d9/c#header#temp", "half");

    const int64_t perCopy = CacheBound::bytesOnDisk(folder + "h/d0/c") + CacheBound::bytesOnDisk(folder + "h/d0/c#header");
    // Room for about six copies: a pass keeps about four and a half.
    CacheBound bound(6 * perCopy + perCopy / 2);
    bound.setFolders({folder});

    // c0, the oldest, is open; c1 is named in use.
    const int fd = ::open((folder + "h/d0/c").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FilesInUse inUse = filesOpenInProcess();
    inUse.paths.insert(folder + "h/d1/c");
    const CacheBound::Pass pass = bound.start(inUse);
    ::close(fd);

    EXPECT_EQ(pass.removedTemporaries, 2);
    EXPECT_EQ(test::filesNamedWith(folder, "#temp"), std::vector<std::string>{});
    std::vector<std::string> left;
    for (int i = 0; i < 10; ++i) {
        const std::string body = folder + "h/d" + std::to_string(i) + "/c";
        EXPECT_EQ(test::fileExists(body), test::fileExists(body + "#header")) << body;
        if (test::fileExists(body)) left.push_back("c" + std::to_string(i));
        // A copy that went took its folder with it.
        if (!test::fileExists(body)) EXPECT_FALSE(fs::exists(folder + "h/d" + std::to_string(i))) << body;
    }
    // The two in use, and the copies used last: as many as fit in three quarters of the bound,
    // and no fewer.
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(left[0], "c0");
    EXPECT_EQ(left[1], "c1");
    for (size_t i = 2; i < left.size(); ++i) EXPECT_EQ(left[i], "c" + std::to_string(10 - left.size() + i));
    EXPECT_EQ(pass.removedCopies, int64_t(10 - left.size()));
    EXPECT_EQ(pass.removed.size(), 10 - left.size());
    EXPECT_GT(pass.bytes + perCopy, bound.bound() - bound.bound() / 4);
    const FolderUse use = useOf(folder);
    EXPECT_EQ(pass.files, use.files);
    EXPECT_EQ(pass.bytes, use.bytes);
    EXPECT_LE(pass.bytes, bound.bound() - bound.bound() / 4);
    EXPECT_EQ(bound.total(), pass.bytes);

    // Recency is the files' own, so a new count (a restart) finds the same order: with nothing in
    // use and a bound of two copies, the two used last stay.
    CacheBound after(2 * perCopy + perCopy / 2);
    after.setFolders({folder});
    after.reduce(FilesInUse{});
    left.clear();
    for (int i = 0; i < 10; ++i)
        if (test::fileExists(folder + "h/d" + std::to_string(i) + "/c")) left.push_back("c" + std::to_string(i));
    EXPECT_EQ(left, (std::vector<std::string>{"c9"}));
}

// A held path stays however old, and so does the folder above a held path that is not there yet
// (a transfer about to write it); a temporary whose copy a transfer holds is that transfer's, not
// a killed run's; folders that hold nothing go, emptied by the pass or found empty.
TEST_F(CacheBoundPassTest, HeldPathsStayWithTheirFoldersAndEmptyFoldersGo) {
    constexpr size_t kSize = 256 * 1024;
    for (int i = 0; i < 4; ++i) writeCopy(folder + "h/d" + std::to_string(i) + "/c", kSize, 1000 * (i + 1));
    test::writeFile(folder + "h/d1/c#temp-Dead01", "killed");
    test::writeFile(folder + "h/d0/c#temp-Live01", "live");
    test::writeFile(folder + "h/d0/c#header#temp", "live");
    fs::create_directories(folder + "h/new");
    fs::create_directories(folder + "h/gone/deeper");
    const FileHold reader(folder + "h/d0/c");
    const FileHold transfer(folder + "h/new/x#body");

    const int64_t perCopy = CacheBound::bytesOnDisk(folder + "h/d0/c") + CacheBound::bytesOnDisk(folder + "h/d0/c#header");
    // Three and a half copies: the start's pass is due, and ends once two of the four went.
    CacheBound bound(3 * perCopy + perCopy / 2);
    bound.setFolders({folder});
    const CacheBound::Pass pass = bound.start(FilesInUse{});

    EXPECT_EQ(pass.removedTemporaries, 1);
    EXPECT_EQ(test::filesNamedWith(folder, "#temp").size(), 2u);
    EXPECT_TRUE(test::fileExists(folder + "h/d0/c#temp-Live01"));
    // The oldest is held; the next two went with their folders; the newest stays.
    EXPECT_TRUE(test::fileExists(folder + "h/d0/c"));
    EXPECT_TRUE(test::fileExists(folder + "h/d0/c#header"));
    EXPECT_FALSE(fs::exists(folder + "h/d1"));
    EXPECT_FALSE(fs::exists(folder + "h/d2"));
    EXPECT_TRUE(test::fileExists(folder + "h/d3/c"));
    EXPECT_EQ(pass.removed, (std::vector<std::string>{folder + "h/d1/c", folder + "h/d2/c"}));
    EXPECT_TRUE(fs::is_directory(folder + "h/new"));
    EXPECT_FALSE(fs::exists(folder + "h/gone"));
    EXPECT_EQ(pass.removedFolders, 4);
    EXPECT_EQ(pass.bytes, useOf(folder).bytes);
    EXPECT_EQ(pass.files, useOf(folder).files);
}

// Holds taken while a pass runs on the bound's thread: a copy that is there once it is held
// stays whole (body and side file), however old; the pass takes the others.
TEST_F(CacheBoundPassTest, ACopyThereOnceHeldStaysWhileABackgroundPassRuns) {
    constexpr int kCopies = 2000;
    std::vector<std::string> bodies;
    for (int i = 0; i < kCopies; ++i) {
        bodies.push_back(folder + "h/c" + std::to_string(i));
        writeCopy(bodies.back(), 100, 1000 + i);
    }
    CacheBound bound(64 * 1024);
    bound.setFolders({folder});

    // The pass waits at its start for the holder to begin, so that both run at once.
    std::mutex mutex;
    std::condition_variable wake;
    bool begun = false, go = false, ended = false;
    CacheBound::setPassObserverForTesting([&] {
        std::unique_lock lock(mutex);
        begun = true;
        wake.notify_all();
        wake.wait(lock, [&] { return go; });
    });
    CacheBound::Pass pass;
    bound.reduceInBackground({}, [&](const CacheBound::Pass& p) {
        std::lock_guard lock(mutex);
        pass = p;
        ended = true;
        wake.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return begun; });
        go = true;
        wake.notify_all();
    }
    // Newest first, against the pass's oldest first: the two meet in the middle.
    std::vector<FileHold> holds;
    std::vector<std::string> there;
    for (int i = kCopies - 1; i >= 0; --i) {
        FileHold hold(bodies[size_t(i)]);
        if (!test::fileExists(bodies[size_t(i)])) continue;
        there.push_back(bodies[size_t(i)]);
        holds.push_back(std::move(hold));
    }
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return ended; });
    }
    CacheBound::setPassObserverForTesting({});
    EXPECT_FALSE(bound.busy());
    for (const std::string& body : there) {
        EXPECT_TRUE(test::fileExists(body)) << body;
        EXPECT_TRUE(test::fileExists(body + "#header")) << body;
    }
    EXPECT_EQ(pass.removedCopies + int64_t(there.size()), kCopies);
    EXPECT_EQ(pass.bytes, useOf(folder).bytes);
}

// Between passes the count only grows by what is added; a pass is due once it passes the bound,
// and the next only after another quarter of the bound.
TEST_F(CacheBoundPassTest, APassIsDueOnlyWhenTheCountPassesTheBound) {
    CacheBound bound(1 << 20);
    bound.setFolders({folder});
    bound.start(FilesInUse{});
    EXPECT_EQ(bound.total(), 0);
    EXPECT_FALSE(bound.add(1 << 19));
    EXPECT_FALSE(bound.add(1 << 19));
    EXPECT_TRUE(bound.add(1));
    EXPECT_EQ(bound.passes(), 1);
    // Copies in use that hold more than the bound: the next pass waits for a quarter more.
    writeCopy(folder + "big", 3 << 19, 5);
    const int fd = ::open((folder + "big").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    bound.reduce(filesOpenInProcess());
    ::close(fd);
    EXPECT_TRUE(test::fileExists(folder + "big"));
    EXPECT_FALSE(bound.add(1 << 17));
    EXPECT_TRUE(bound.add((1 << 17) + 1));
}

// Descriptors open in the process now.
int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (struct dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        --n;  // the listing's own
    }
    return n;
}

// The soft descriptor limit lowered for a scope, as a user's shell may set it.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    bool ok_ = false;
};

// Every folder of path, one level at a time: std::filesystem::create_directories gives up with
// "File name too long" past a thousand missing levels, however short the path.
void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string upTo = path.substr(0, slash);
        if (::mkdir(upTo.c_str(), 0755) != 0) ASSERT_EQ(errno, EEXIST) << upTo;
    }
}

// Copies hundreds and thousands of folders deep, with a dozen descriptors to spare: every one
// is counted and the oldest removed with the folders above them, as near the top; the held one,
// deepest of all, stays with its folders. A walk that kept a folder open a level found none of
// them, and a start left them all.
TEST_F(CacheBoundPassTest, CopiesAtAnyDepthAreReachedWithFewDescriptors) {
    struct Case {
        int depth;
        const char* segment;
    } cases[] = {{300, "d"}, {1500, "e"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        std::string deep = folder;
        for (int i = 0; i < c.depth; ++i) deep += std::string(c.segment) + "/";
        ASSERT_NO_FATAL_FAILURE(makeFolders(deep));
        constexpr int kCopies = 8;
        constexpr size_t kSize = 128 * 1024;
        for (int i = 0; i < kCopies; ++i) writeCopy(deep + "c" + std::to_string(i), kSize, 1000 + i);
        const std::string held = deep + "c0";
        const int64_t perCopy = CacheBound::bytesOnDisk(held) + CacheBound::bytesOnDisk(held + "#header");
        const FolderUse before = useOf(folder);
        ASSERT_EQ(before.files, 2 * kCopies);

        CacheBound bound(3 * perCopy + before.bytes - kCopies * perCopy);
        bound.setFolders({folder});
        CacheBound::Pass pass;
        {
            const FileHold hold(held);
            const DescriptorLimit limit(rlim_t(openDescriptors() + 12));
            ASSERT_TRUE(limit.ok());
            pass = bound.start(FilesInUse{});
        }
        // Counted whole: the removals that brought it down started from every copy.
        EXPECT_GE(pass.removedCopies, kCopies - 3);
        EXPECT_EQ(std::count(pass.removed.begin(), pass.removed.end(), held), 0);
        EXPECT_TRUE(test::fileExists(held));
        for (int i = 1; i <= int(pass.removedCopies); ++i)
            EXPECT_FALSE(test::fileExists(deep + "c" + std::to_string(i))) << i;
        const FolderUse after = useOf(folder);
        EXPECT_EQ(pass.files, after.files);
        EXPECT_EQ(pass.bytes, after.bytes);
        EXPECT_LE(pass.bytes, bound.bound());

        // Let go, and with nothing left to keep, everything goes, the deep folders too.
        CacheBound none(1);
        none.setFolders({folder});
        const DescriptorLimit limit(rlim_t(openDescriptors() + 12));
        const CacheBound::Pass all = none.reduce(FilesInUse{});
        EXPECT_EQ(all.files, 0);
        EXPECT_EQ(all.removedFolders, c.depth);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// A pass that ends over its target names the copies that holds or the caller's names kept (not
// a file only open in the process, which no release announces); a watch on them fires once, when
// the last hold on one of them goes, or at once when one is no longer held, and never once it
// is cancelled; of the paths it watches only if held, it leaves out those free when it is made.
TEST_F(CacheBoundPassTest, APassOverItsTargetNamesTheCopiesHoldsKept) {
    constexpr size_t kSize = 256 * 1024;
    for (int i = 0; i < 4; ++i) writeCopy(folder + "c" + std::to_string(i), kSize, 1000 + i);
    const int64_t perCopy = CacheBound::bytesOnDisk(folder + "c0") + CacheBound::bytesOnDisk(folder + "c0#header");
    CacheBound bound(perCopy);
    bound.setFolders({folder});
    auto hold0 = std::make_unique<FileHold>(folder + "c0");
    FileHold hold0Again(folder + "c0");
    const int fd = ::open((folder + "c2").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FilesInUse inUse = filesOpenInProcess();
    inUse.paths.insert(folder + "c1");
    const CacheBound::Pass pass = bound.reduce(inUse);
    ::close(fd);
    EXPECT_EQ(pass.removed, std::vector<std::string>{folder + "c3"});
    std::vector<std::string> kept = pass.keptHeld;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{folder + "c0", folder + "c1"}));

    // c1 was only named: not held now, so a watch on the two fires at once.
    int fired = 0;
    FileHoldWatch atOnce(kept, [&] { ++fired; });
    EXPECT_EQ(fired, 1);
    // On c0 alone: not at its first release, at its last, and only once.
    FileHoldWatch onRelease({folder + "c0"}, [&] { ++fired; });
    hold0.reset();
    EXPECT_EQ(fired, 1);
    hold0Again.release();
    EXPECT_EQ(fired, 2);
    FileHold again(folder + "c0");
    again.release();
    EXPECT_EQ(fired, 2);
    // Cancelled before the release.
    FileHold third(folder + "c0");
    {
        FileHoldWatch cancelled({folder + "c0"}, [&] { ++fired; });
    }
    third.release();
    EXPECT_EQ(fired, 2);
    // Of the paths watched only if held, the free ones are left out: with none held, nothing
    // fires, now or later; a held one fires at its last release.
    {
        FileHoldWatch noneHeld({}, {folder + "c0", folder + "c1"}, [&] { ++fired; });
        FileHold later(folder + "c0");
        later.release();
        EXPECT_EQ(fired, 2);
    }
    FileHold fourth(folder + "c0");
    FileHoldWatch oneHeld({}, {folder + "c0", folder + "c1"}, [&] { ++fired; });
    EXPECT_EQ(fired, 2);
    fourth.release();
    EXPECT_EQ(fired, 3);

    // Within the target, nothing is named, however much is held.
    const FileHold still(folder + "c1");
    CacheBound roomy(64 * perCopy);
    roomy.setFolders({folder});
    EXPECT_EQ(roomy.reduce(FilesInUse{}).keptHeld, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// The network manager against the loopback server.

class CacheBoundNetworkTest : public web_test::WebFixture {
protected:
    void SetUp() override {
        WebFixture::SetUp();
        ASSERT_TRUE(server.ok());
    }
    void TearDown() override {
        net.reset();
        server.stop();
        WebFixture::TearDown();
    }
    std::shared_ptr<ListenerLog> submit(std::unique_ptr<RequestInfo> r) {
        auto log = std::make_shared<ListenerLog>();
        net->submitAsync(std::move(r), std::make_unique<RecordingListener>(log));
        return log;
    }
    bool waitAll(const std::vector<std::shared_ptr<ListenerLog>>& logs) {
        return pump([&] {
            for (const auto& l : logs)
                if (!l->deleted) return false;
            return true;
        });
    }
    // Once the passes of the bound that the loads made due have ended.
    bool settle() {
        return pump([&] { return net->cacheBoundSettled(); });
    }
    std::string load(const std::string& url, int32_t type = RequestInfo::kGetCached) {
        auto log = submit(makeRequest(url, type));
        EXPECT_TRUE(waitAll({log}));
        EXPECT_TRUE(settle());
        return log->final();
    }
    std::string cacheRoot() const { return work + "http/"; }

    HttpServer server;
    std::unique_ptr<Network> net;
};

// Twenty thousand distinct URLs through the network manager with a 4 MiB bound: once its passes
// have ended the folder is never above it, the copies used last are still answered without the
// server, and a copy the bound removed is fetched again when asked for.
TEST_F(CacheBoundNetworkTest, TwentyThousandDistinctUrlsStayWithinTheBound) {
    RuntimeOptions::set(option_keys::kCacheLimitMB, "4");
    server.route("GET", "/u", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = std::string(200, 'u')});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    constexpr int kUrls = 20000;
    constexpr int kBatch = 64;
    int64_t highest = 0;
    for (int first = 0; first < kUrls; first += kBatch) {
        std::vector<std::shared_ptr<ListenerLog>> logs;
        for (int i = first; i < first + kBatch && i < kUrls; ++i)
            logs.push_back(submit(makeRequest(server.url("/u?n=" + std::to_string(i)), RequestInfo::kGetCached)));
        ASSERT_TRUE(waitAll(logs)) << first;
        for (const auto& l : logs) ASSERT_EQ(l->final().rfind("success ", 0), 0u) << l->final();
        ASSERT_TRUE(settle());
        highest = std::max(highest, useOf(cacheRoot()).bytes);
    }
    const FolderUse use = useOf(cacheRoot());
    highest = std::max(highest, use.bytes);
    std::printf("20000 URLs with a 4 MiB bound: %lld files, %lld bytes at the end, %lld at most, %lld passes\n",
                (long long)use.files, (long long)use.bytes, (long long)highest, (long long)net->cacheBound().passes());
    EXPECT_LE(highest, int64_t(4) << 20);
    EXPECT_LE(use.bytes, int64_t(4) << 20);
    EXPECT_GT(net->cacheBound().passes(), 10);
    EXPECT_EQ(server.requestCount(), size_t(kUrls));

    // The last one is answered from its copy; the first, removed, from the server again.
    EXPECT_EQ(load(server.url("/u?n=" + std::to_string(kUrls - 1))).rfind("success ", 0), 0u);
    EXPECT_EQ(server.requestCount(), size_t(kUrls));
    const std::string first = load(server.url("/u?n=0"));
    EXPECT_EQ(first.rfind("success ", 0), 0u) << first;
    EXPECT_EQ(server.requestCount(), size_t(kUrls) + 1);
}

// A copy being read while a pass runs stays whole, although it is the least recently used; the
// first pass after it is closed removes it.
TEST_F(CacheBoundNetworkTest, ACopyBeingReadIsNeverRemoved) {
    RuntimeOptions::set(option_keys::kCacheLimitMB, "1");
    const std::string big(600 * 1024, 'r');
    server.route("GET", "/read", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = big});
    server.route("GET", "/other", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = std::string(300 * 1024, 'o')});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    const std::string done = load(server.url("/read"));
    ASSERT_EQ(done.rfind("success ", 0), 0u) << done;
    const std::string path = done.substr(done.rfind(' ') + 1);
    // Read half, as a streaming sound does, and made the oldest.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got(big.size(), '\0');
    ASSERT_EQ(::read(fd, got.data(), big.size() / 2), ssize_t(big.size() / 2));
    struct timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

    const int64_t passes = net->cacheBound().passes();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(load(server.url("/other?i=" + std::to_string(i))).rfind("success ", 0), 0u);
    EXPECT_GT(net->cacheBound().passes(), passes);
    EXPECT_TRUE(test::fileExists(path));
    ASSERT_EQ(::read(fd, got.data() + big.size() / 2, big.size()), ssize_t(big.size() - big.size() / 2));
    EXPECT_TRUE(got == big);
    ::close(fd);

    // The next pass, due after more loads, removes it first.
    const int64_t closed = net->cacheBound().passes();
    for (int i = 4; i < 16 && net->cacheBound().passes() == closed; ++i)
        ASSERT_EQ(load(server.url("/other?i=" + std::to_string(i))).rfind("success ", 0), 0u);
    EXPECT_GT(net->cacheBound().passes(), closed);
    EXPECT_FALSE(test::fileExists(path));
    EXPECT_FALSE(test::fileExists(path + "#header"));
    // The memo lets go of it too: the next load asks the server.
    const size_t before = server.requestCount();
    EXPECT_EQ(load(server.url("/read")).rfind("success ", 0), 0u);
    EXPECT_EQ(server.requestCount(), before + 1);
}

// A copy answered while a pass runs, and then made the oldest, stays through that pass and the
// next: a loader handed its path opens it later without a hold of its own (a deferred script
// load, a video, a font). Without the hold the pass, whose view began before the answer, removed
// it first.
TEST_F(CacheBoundNetworkTest, ACopyAnsweredWhileAPassRunsOutlivesIt) {
    RuntimeOptions::set(option_keys::kCacheLimitMB, "1");
    const std::string big(600 * 1024, 'b');
    server.route("GET", "/big", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = big});
    server.route("GET", "/late", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = "late"});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    ASSERT_EQ(load(server.url("/big?1")).rfind("success ", 0), 0u);

    // The next pass waits at its beginning until the late copy is in.
    std::mutex mutex;
    std::condition_variable wake;
    bool begun = false, go = false;
    CacheBound::setPassObserverForTesting([&] {
        std::unique_lock lock(mutex);
        begun = true;
        wake.notify_all();
        wake.wait(lock, [&] { return go; });
    });
    auto second = submit(makeRequest(server.url("/big?2"), RequestInfo::kGetCached));
    ASSERT_TRUE(waitAll({second}));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::minutes(5), [&] { return begun; }));
    }
    auto late = submit(makeRequest(server.url("/late"), RequestInfo::kGetCached));
    ASSERT_TRUE(waitAll({late}));
    ASSERT_EQ(late->final().rfind("success ", 0), 0u) << late->final();
    const std::string path = late->final().substr(late->final().rfind(' ') + 1);
    struct timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    {
        std::lock_guard lock(mutex);
        go = true;
        wake.notify_all();
    }
    ASSERT_TRUE(settle());
    CacheBound::setPassObserverForTesting({});
    EXPECT_GT(net->cacheBound().passes(), 1);
    EXPECT_TRUE(test::fileExists(path));
    EXPECT_EQ(test::readFile(path), "late");
}

// A loader that takes a hold on its copy as its answer comes, as a picture's does.
class HoldingListener final : public NetworkListener {
public:
    HoldingListener(std::shared_ptr<ListenerLog> log, std::vector<FileHold>* holds)
        : inner_(std::move(log)), holds_(holds) {}
    void onSuccess(const std::string& url, const std::string& path) override {
        holds_->emplace_back(path);
        inner_.onSuccess(url, path);
    }
    void onSuccessData(const std::string& url, const uint8_t* data, uint64_t length, bool raw) override {
        inner_.onSuccessData(url, data, length, raw);
    }
    void onError(const std::string& record) override { inner_.onError(record); }
    void onTimeout(const std::string& record) override { inner_.onTimeout(record); }
    void onHeader(const std::string& json, int32_t status) override { inner_.onHeader(json, status); }
    void onAbort() override { inner_.onAbort(); }

private:
    RecordingListener inner_;
    std::vector<FileHold>* holds_;
};

// Copies a loader holds after their loads (a picture that has its file) keep the folder over
// its bound through the passes their loads made due; once they are let go, a pass follows that
// brings the folder within the bound, with no other load to make one due.
TEST_F(CacheBoundNetworkTest, HeldCopiesLetGoAreFollowedByAPass) {
    RuntimeOptions::set(option_keys::kCacheLimitMB, "1");
    server.route("GET", "/held", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = std::string(512 * 1024, 'h')});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    std::vector<FileHold> holds;
    for (int i = 0; i < 8; ++i) {
        auto log = std::make_shared<ListenerLog>();
        net->submitAsync(makeRequest(server.url("/held?i=" + std::to_string(i)), RequestInfo::kGetCached),
                         std::make_unique<HoldingListener>(log, &holds));
        ASSERT_TRUE(waitAll({log}));
        ASSERT_EQ(log->final().rfind("success ", 0), 0u) << log->final();
        ASSERT_TRUE(settle());
    }
    ASSERT_EQ(holds.size(), 8u);
    const int64_t passes = net->cacheBound().passes();
    EXPECT_GT(passes, 0);
    EXPECT_GT(useOf(cacheRoot()).bytes, int64_t(4) << 20);

    holds.clear();
    ASSERT_TRUE(settle());
    EXPECT_GT(net->cacheBound().passes(), passes);
    EXPECT_LE(useOf(cacheRoot()).bytes, int64_t(1) << 20);
    // Nothing is held any more: no pass follows another by itself.
    const int64_t after = net->cacheBound().passes();
    ASSERT_TRUE(settle());
    EXPECT_EQ(net->cacheBound().passes(), after);
}

// Loads far over the bound all at once, then none: the passes they made due keep what had just
// been answered, and a pass follows them with no other load to make one due, so that the folder
// is within its bound for the rest of the run. Before, it stayed at several times the bound.
TEST_F(CacheBoundNetworkTest, LoadsAllAtOnceLeaveTheFolderWithinItsBound) {
    RuntimeOptions::set(option_keys::kCacheLimitMB, "1");
    server.route("GET", "/many", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = std::string(512 * 1024, 'm')});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::shared_ptr<ListenerLog>> logs;
        for (int i = 0; i < 16; ++i)
            logs.push_back(submit(makeRequest(server.url("/many?r=" + std::to_string(round) + "&i=" + std::to_string(i)),
                                              RequestInfo::kGetCached)));
        ASSERT_TRUE(waitAll(logs));
        for (const auto& log : logs) ASSERT_EQ(log->final().rfind("success ", 0), 0u) << log->final();
        ASSERT_TRUE(settle());
        EXPECT_GT(net->cacheBound().passes(), 0);
        EXPECT_LE(useOf(cacheRoot()).bytes, int64_t(1) << 20) << "round " << round;
    }
    // Within the bound, no pass follows another by itself.
    const int64_t after = net->cacheBound().passes();
    ASSERT_TRUE(settle());
    EXPECT_EQ(net->cacheBound().passes(), after);
}

// A copy the bound removed after the memo answered with it, before its load held it, is a miss:
// fetched again, never a load handed a file that is not there.
TEST_F(CacheBoundNetworkTest, ACopyGoneBeforeItsLoadHeldItIsFetchedAgain) {
    server.route("GET", "/a", HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = "whole"});
    net = makeNetwork();
    net->cache().setBaseUrl(server.url("/index.html"));
    const std::string first = load(server.url("/a"));
    ASSERT_EQ(first.rfind("success ", 0), 0u) << first;
    const std::string path = first.substr(first.rfind(' ') + 1);
    ASSERT_EQ(load(server.url("/a")), first);
    EXPECT_EQ(server.requestCount(), 1u);
    // As a pass on the bound's thread removes it, before the main thread forgets it.
    fs::remove(path);
    fs::remove(path + "#header");
    EXPECT_EQ(load(server.url("/a")), first);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(test::readFile(path), "whole");
}

// Temporaries of transfers a killed run left behind go when the next network manager starts;
// copies stay, and so do files of the work directory that are not the cache's.
TEST_F(CacheBoundNetworkTest, TemporariesOfAKilledRunGoAtTheNextStart) {
    writeCopy(cacheRoot() + "127.0.0.1%3A1/a.png#body", 100, 100);
    test::writeFile(cacheRoot() + "127.0.0.1%3A1/a.png#body#temp-x1Y2z3", "part");
    test::writeFile(cacheRoot() + "127.0.0.1%3A1/b/c.js#body#header#temp", "half");
    test::writeFile(work + "https/h/d#temp-Q9w8E7", "part");
    test::writeFile(work + "user/keep#temp-notours", "user");
    net = makeNetwork();
    EXPECT_EQ(test::filesNamedWith(work + "http/", "#temp"), std::vector<std::string>{});
    EXPECT_EQ(test::filesNamedWith(work + "https/", "#temp"), std::vector<std::string>{});
    EXPECT_TRUE(test::fileExists(cacheRoot() + "127.0.0.1%3A1/a.png#body"));
    EXPECT_TRUE(test::fileExists(cacheRoot() + "127.0.0.1%3A1/a.png#body#header"));
    EXPECT_TRUE(test::fileExists(work + "user/keep#temp-notours"));
}

// The in-memory bound is the host's option; a body read where it lies takes the download bound.
TEST_F(CacheBoundNetworkTest, BodiesAreBoundedByWhereTheyGo) {
    RuntimeOptions::set(option_keys::kBodyInMemoryLimitMB, "1");
    server.route("GET", "/two", HttpReply{.body = std::string(2 << 20, 't')});
    net = makeNetwork();
    EXPECT_EQ(net->memoryBodyBound(), 1 << 20);
    struct Case {
        int32_t type;
        bool inPlace;
        bool fits;
    } cases[] = {
        {RequestInfo::kGet, false, false},
        {RequestInfo::kGetCached, false, false},
        {RequestInfo::kGetCached, true, true},
        {RequestInfo::kDownload, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        auto request = makeRequest(server.url("/two?c=" + std::to_string(n++)), c.type);
        request->readInPlace = c.inPlace;
        auto log = submit(std::move(request));
        ASSERT_TRUE(waitAll({log}));
        if (c.fits) {
            EXPECT_EQ(log->final().rfind("success ", 0), 0u) << log->final();
        } else {
            EXPECT_EQ(log->final().rfind("error ", 0), 0u) << log->final();
            EXPECT_NE(log->final().find("bound of 1048576 bytes"), std::string::npos) << log->final();
        }
    }
    // Without the options, or with values that are no size: 48 MiB in memory, 256 MiB of cache.
    for (const char* value : {"", "0", "-5", "lots"}) {
        RuntimeOptions::clear();
        if (*value) {
            RuntimeOptions::set(option_keys::kBodyInMemoryLimitMB, value);
            RuntimeOptions::set(option_keys::kCacheLimitMB, value);
        }
        Network defaults(nullptr);
        EXPECT_EQ(defaults.memoryBodyBound(), HttpRequest_oc_impl::kMemoryBodyBound) << value;
        EXPECT_EQ(defaults.cacheBound().bound(), int64_t(256) << 20) << value;
    }
}

}  // namespace
}  // namespace velto
