// Where a page from a URL keeps its data, on homes laid out as earlier builds left them: the shared
// Library/games of the build before roots (its stored redirects among the copies), an entry's root
// that held the page a redirect led to, roots named by another spelling of an origin, and roots of
// this build, marked. Each row lays out a home, starts a page at an entry, lets the page arrive from
// the URL it was delivered by (or never), and finds the player's saves in exactly one place: the
// folder of the origin the home's records name, or where they were when no record names one. Then
// the order of the durable steps of each kind of move, and a process killed at each of them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "runtime/context/game_folders.h"
#include "runtime/context/page_folders.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/resource_cache.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

const std::string N = "http://127.0.0.1:8000";
const std::string L = "http://localhost:8000";

std::string copyPath(const std::string& work, const std::string& url) {
    return work + ResourceCache::cacheFileName(urlToCachePath(UrlPath(url), CacheNaming::kEveryByte));
}

// A copy an earlier build kept: its body, and its headers in the side file beside it.
void keepCopy(const std::string& work, const std::string& url, const std::string& type, const std::string& body = "body") {
    const std::string path = copyPath(work, url);
    writeFile(path, body);
    writeFile(path + "#header", "Content-Type: " + type + "\r\nVelto-Save-Time: 1797587142\r\n");
}
void page(const std::string& work, const std::string& url) { keepCopy(work, url, "text/html"); }
// A redirect the oldest build kept: headers alone, with the Location it answered.
void storedRedirect(const std::string& work, const std::string& url, const std::string& location) {
    writeFile(copyPath(work, url) + "#header", "Location: " + location + "\r\nContent-Length: 0\r\n");
}

struct Home {
    TempDir tmp;
    std::string library = tmp.path() + "/Library";
    std::string shared = library + "/games/";
    std::vector<std::string> lines;

    std::string root(const std::string& url) const { return library + "/origins/" + originFolderName(url); }
    std::string work(const std::string& url) const { return root(url) + "/games/"; }
    std::string rootNamed(const std::string& name) const { return library + "/origins/" + name; }
    void saves(const std::string& work, const std::string& text) const { writeFile(work + "databases/saves", text); }

    PageFolders folders() {
        return PageFolders(library, [this](bool failure, const std::string& line) {
            lines.push_back((failure ? "failed: " : "") + line);
        });
    }
    // Starts a page at entry; the page arrives from page unless that is empty.
    PageFolders::Arrival run(const std::string& entry, const std::string& page, bool sharedIsEntrys = false) {
        PageFolders f = folders();
        f.start(entry, sharedIsEntrys);
        return page.empty() ? PageFolders::Arrival{} : f.arrive(page);
    }
    // The folders (relative to Library) holding a "saves" file with text.
    std::set<std::string> holding(const std::string& text) const {
        std::set<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(library))
            if (e.path().filename() == "saves" && readFile(e.path().string()) == text)
                found.insert(fs::relative(e.path().parent_path().parent_path(), library).string());
        return found;
    }
    std::string said() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
};

std::string under(const std::string& url) { return "origins/" + originFolderName(url) + "/games"; }

std::string withoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

TEST(PageRecords, APageIsAnHtmlBodyBesideItsHeadersAndTheStoredRedirectsAreFollowedFromTheEntry) {
    TempDir tmp;
    const std::string work = tmp.path() + "/games/";
    page(work, N + "/game/");
    keepCopy(work, L + "/upper.html", "TEXT/HTML; charset=utf-8");
    keepCopy(work, "https://cdn.example/doc.xhtml", "application/xhtml+xml");
    keepCopy(work, N + "/art.png", "image/png");
    keepCopy(work, "http://data.example/page.html", "text/plain");
    // Headers whose body is gone, and a body whose headers are gone, are no page.
    page(work, "http://gone.example/a.html");
    fs::remove(copyPath(work, "http://gone.example/a.html"));
    page(work, "http://bare.example/b.html");
    fs::remove(copyPath(work, "http://bare.example/b.html") + "#header");
    // A side file too large for any headers of ours, and one that is a link to a page's, say nothing.
    page(work, "http://big.example/c.html");
    writeFile(copyPath(work, "http://big.example/c.html") + "#header",
              "Content-Type: text/html\r\nX: " + std::string(70 * 1024, 'x') + "\r\n");
    writeFile(copyPath(work, "http://link.example/d.html"), "body");
    fs::create_symlink(copyPath(work, N + "/game/") + "#header", copyPath(work, "http://link.example/d.html") + "#header");
    // An entry that redirected twice, once by a relative Location; a chain that loops ends.
    storedRedirect(work, N + "/start", "/mid?x=1");
    storedRedirect(work, N + "/mid?x=1", L + "/game/");
    storedRedirect(work, "http://loop.example/a", "/b");
    storedRedirect(work, "http://loop.example/b", "/a");

    const PageRecords r = readPageRecords(work, N + "/start");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.origins(), (std::set<std::string>{N, L, "https://cdn.example:443"}));
    EXPECT_EQ(r.pages.size(), 3u);
    EXPECT_EQ(r.redirectEnd, L + "/game/");
    EXPECT_TRUE(r.ran(L + "/game/"));
    EXPECT_TRUE(r.ran(N + "/game/"));
    EXPECT_FALSE(r.ran(N + "/art.png"));
    EXPECT_FALSE(r.ran(N + "/start"));
    EXPECT_EQ(readPageRecords(work, "http://loop.example/a").redirectEnd.rfind("http://loop.example/", 0), 0u);
    EXPECT_EQ(readPageRecords(work, N + "/game/").redirectEnd, "");
    EXPECT_TRUE(readPageRecords(tmp.path() + "/none/", N).origins().empty());
}

// Each row: a home as earlier builds left it (answering the work folder the player's saves are in),
// an entry, the URL the page arrived from ("" when it never did), where the saves are then, and a
// line that said so.
struct Row {
    std::string name;
    std::function<std::string(Home&)> layout;
    std::string entry, page;
    std::function<std::string(const Home&)> expected;  // the folder of the saves, under Library
    std::string said;
    bool sharedIsEntrys = false;
};

TEST(PageFolders, AnEarlierBuildsDataMovesOnlyToTheOriginItsRecordsName) {
    const auto at = [](const std::string& folder) { return [folder](const Home&) { return folder; }; };
    const std::string spelled = "http-127.1-8000-de39c9df3d65";  // http://127.1:8000, as an earlier build named it
    const Row rows[] = {
        {"shared folder, a page of the entry's origin ran there",
         [](Home& h) {
             page(h.shared, N + "/game/");
             keepCopy(h.shared, L + "/art.png", "image/png");
             return h.shared;
         },
         N + "/game/", N + "/game/", at(under(N)), "is " + N + "'s: moved to"},
        {"shared folder, its records name the origin but the page that starts never loads",
         [](Home& h) {
             page(h.shared, N + "/game/");
             return h.shared;
         },
         "http://127.0.0.1:9/game/", "", at("games"), ""},
        {"shared folder, no record of whose it is", [](Home& h) { return h.shared; }, N + "/game/", N + "/game/",
         at("games"), "with no record of whose it is; it stays where it is"},
        {"shared folder, pages of two origins ran there",
         [](Home& h) {
             page(h.shared, N + "/game/");
             page(h.shared, L + "/game/");
             return h.shared;
         },
         N + "/game/", N + "/game/", at("games"), "for pages of " + N + ", " + L + "; it stays where it is"},
        {"shared folder, the entry's stored redirect to another origin's page",
         [](Home& h) {
             storedRedirect(h.shared, N + "/start", L + "/game/");
             keepCopy(h.shared, N + "/art.png", "image/png");
             return h.shared;
         },
         N + "/start", L + "/game/", at(under(L)), "is " + L + "'s: moved to"},
        {"shared folder, another origin's page, but this page is not the one that ran",
         [](Home& h) {
             page(h.shared, L + "/game/");
             return h.shared;
         },
         N + "/start", L + "/other.html", at("games"), ""},
        {"the app's shared folder is its game's, records or none", [](Home& h) { return h.shared; }, N + "/game/",
         N + "/game/", at(under(N)), "is " + N + "'s: moved to", true},
        {"entry's root with the redirected page and the entry host's picture",
         [](Home& h) {
             page(h.work(N), L + "/game/");
             keepCopy(h.work(N), N + "/art.png", "image/png");
             return h.work(N);
         },
         N + "/start", L + "/game/", at(under(L)), "is " + L + "'s: moved to LIBRARY/origins/" + originFolderName(L)},
        {"entry's root with another origin's page, the entry's own page runs there now",
         [](Home& h) {
             page(h.work(N), L + "/game/");
             return h.work(N);
         },
         N + "/game/", N + "/game/", at(under(N)), "kept for pages of " + L + "; it stays where it is, its origin's page"},
        {"entry's root with another origin's page, which has a folder of its own",
         [](Home& h) {
             page(h.work(N), L + "/game/");
             h.saves(h.work(L), "its own");
             markWorkFolder(h.work(L), L);
             return h.work(N);
         },
         N + "/start", L + "/game/", at(under(N)), L + " has a folder of its own"},
        {"entry's root with no record, the entry redirects now", [](Home& h) { return h.work(N); }, N + "/start",
         L + "/game/", at(under(N)), "no record of whose it is; it stays where it is, with " + N + ", for which"},
        {"a marked entry root that holds a copy of the page the entry now leads to",
         [](Home& h) {
             page(h.work(N), L + "/game/");
             markWorkFolder(h.work(N), N);
             return h.work(N);
         },
         N + "/start", L + "/game/", at(under(N)), ""},
        {"a root of another spelling with no record", [&](Home& h) { return h.rootNamed(spelled) + "/games/"; },
         N + "/game/", N + "/game/", at(under(N)), "kept in LIBRARY/origins/" + spelled + " is " + N + "'s: moved to"},
        {"a root of another spelling whose records name another origin's page, which now arrives",
         [&](Home& h) {
             page(h.rootNamed(spelled) + "/games/", L + "/game/");
             return h.rootNamed(spelled) + "/games/";
         },
         N + "/start", L + "/game/", at(under(L)), "is " + L + "'s: moved to"},
        {"an empty root an earlier build left beside the shared folder",
         [](Home& h) {
             page(h.shared, N + "/game/");
             fs::create_directories(h.root(N));
             return h.shared;
         },
         N + "/game/", N + "/game/", at(under(N)), "moved to"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Home h;
        h.saves(row.layout(h), "the player's");
        const PageFolders::Arrival arrival = h.run(row.entry, row.page, row.sharedIsEntrys);
        EXPECT_EQ(h.holding("the player's"), std::set<std::string>{row.expected(h)}) << h.said();
        std::string said = row.said;
        for (size_t at = said.find("LIBRARY"); at != std::string::npos; at = said.find("LIBRARY"))
            said.replace(at, 7, h.library);
        EXPECT_NE(h.said().find(said), std::string::npos) << said << "\n" << h.said();
        // The page's own folder is marked, and is where it works.
        const std::string pageUrl = row.page.empty() ? row.entry : row.page;
        EXPECT_TRUE(isMarkedWorkFolder(h.work(pageUrl))) << h.said();
        if (!row.page.empty()) EXPECT_EQ(arrival.work, h.work(row.page));
        EXPECT_EQ(arrival.entryMoved, row.name.rfind("entry's root with the redirected page", 0) == 0);
        EXPECT_EQ(h.said().find("failed"), std::string::npos) << h.said();
    }
}

// A page that never loads takes nothing; the page its records name takes the folder at its start.
// A folder this build marked never moves, whatever a later entry's answer is; a root of another
// spelling beside the origin's own keeps its saves and loses its copies; localStorage of the
// spelling moves with its root.
TEST(PageFolders, WhatThisBuildWorkedInStaysItsOriginsForGood) {
    Home h;
    page(h.shared, N + "/game/");
    h.saves(h.shared, "the player's");
    h.run("http://127.0.0.1:9/game/", "");
    EXPECT_EQ(h.holding("the player's"), std::set<std::string>{"games"});
    h.run(N + "/game/", N + "/game/");
    EXPECT_EQ(h.holding("the player's"), std::set<std::string>{under(N)});
    // The entry now answers a redirect to another origin, whose page arrives: nothing moves.
    h.run(N + "/game/", L + "/game/");
    h.run(N + "/start", L + "/game/");
    EXPECT_EQ(h.holding("the player's"), std::set<std::string>{under(N)});
    EXPECT_FALSE(fs::exists(h.work(L) + "databases"));

    // A root of another spelling made since keeps its saves beside the origin's own; its copies go.
    const std::string spelled = h.rootNamed("http-127.1-8000-de39c9df3d65") + "/games/";
    h.saves(spelled, "made since");
    keepCopy(spelled, N + "/art.png", "image/png");
    h.run(N + "/game/", N + "/game/");
    EXPECT_EQ(h.holding("made since"), std::set<std::string>{fs::relative(spelled, h.library).string()});
    EXPECT_FALSE(fs::exists(spelled + "http"));
    EXPECT_EQ(h.holding("the player's"), std::set<std::string>{under(N)});

    // An earlier root that holds a file of its own beside an empty work folder is its origin's,
    // marked, its work folder made again.
    const std::string M = "http://localhost:9000";
    writeFile(h.root(M) + "/kept.txt", "kept");
    fs::create_directories(h.work(M));
    h.lines.clear();
    h.run(M + "/game/", M + "/game/");
    EXPECT_TRUE(isMarkedWorkFolder(h.work(M))) << h.said();
    EXPECT_EQ(readFile(h.root(M) + "/kept.txt"), "kept");
    EXPECT_EQ(h.said().find("failed"), std::string::npos) << h.said();
}

TEST(PageFolders, ASpellingsLocalStorageMovesWithItsRoot) {
    Home h;
    ASSERT_TRUE(port::AppPaths::init(h.tmp.path(), {}));
    const std::string prefs = port::AppPaths::preferences();
    // The suites an earlier build named by the host as the URL wrote it: with and without the port.
    writeFile(prefs + "/127.1_8000.plist", "suite of 127.1:8000");
    writeFile(h.library + "/origins/http-127.1-8000-de39c9df3d65/games/databases/saves", "the player's");
    h.run(N + "/game/", N + "/game/");
    EXPECT_EQ(h.holding("the player's"), std::set<std::string>{under(N)});
    EXPECT_EQ(readFile(prefs + "/127.0.0.1_8000.plist"), "suite of 127.1:8000");
    EXPECT_FALSE(fs::exists(prefs + "/127.1_8000.plist"));
}

// The durable steps of each kind of move: a root renamed within Library/origins, then that folder
// synced, then the mark; the shared folder renamed into a root that is on the disk first, then
// both folders synced, then the mark.
TEST(PageFolders, EveryMoveIsOnTheDiskBeforeItsFolderIsMarked) {
    {
        Home h;
        page(h.shared, N + "/game/");
        h.saves(h.shared, "the player's");
        DiskStepRecorder disk;
        h.run(N + "/game/", N + "/game/");
        const long rename = disk.find(port::DiskStep::Rename, withoutTrailingSlash(h.shared));
        ASSERT_GE(rename, 0) << h.said();
        EXPECT_EQ(disk.steps()[size_t(rename)].to, h.root(N) + "/games");
        const long rootOnDisk = disk.find(port::DiskStep::SyncFolder, h.library + "/origins");
        EXPECT_TRUE(rootOnDisk >= 0 && rootOnDisk < rename);
        EXPECT_GT(disk.find(port::DiskStep::SyncFolder, h.root(N), size_t(rename)), rename);
        const long above = disk.find(port::DiskStep::SyncFolder, h.library, size_t(rename));
        const long mark = disk.find(port::DiskStep::Rename, h.work(N) + kLayoutMarkName, size_t(rename));
        EXPECT_GT(above, rename);
        EXPECT_GT(mark, above);
        EXPECT_TRUE(disk.folderSynced(h.work(N).substr(0, h.work(N).size() - 1), size_t(mark)));
    }
    {
        Home h;
        page(h.work(N), L + "/game/");
        h.saves(h.work(N), "the player's");
        DiskStepRecorder disk;
        h.run(N + "/start", L + "/game/");
        const long rename = disk.find(port::DiskStep::Rename, h.root(N));
        ASSERT_GE(rename, 0) << h.said();
        const long synced = disk.find(port::DiskStep::SyncFolder, h.library + "/origins", size_t(rename));
        EXPECT_GT(synced, rename);
        EXPECT_GT(disk.find(port::DiskStep::Rename, h.work(L) + kLayoutMarkName, size_t(rename)), synced);
    }
}

// A process killed at any durable step of a move leaves the saves whole in one place, and the next
// start finishes the move: the folder the records name holds them, marked.
TEST(PageFolders, AKillAtAnyStepOfAMoveLeavesTheSavesInOnePlaceAndTheNextStartEndsIt) {
    struct Case {
        std::string name;
        std::function<void(Home&)> layout;
        std::string entry, page, folder;
    } cases[] = {
        {"shared folder", [](Home& h) { page(h.shared, N + "/game/"); h.saves(h.shared, "the player's"); },
         N + "/game/", N + "/game/", under(N)},
        {"entry's root to the redirected page's",
         [](Home& h) { page(h.work(N), L + "/game/"); h.saves(h.work(N), "the player's"); }, N + "/start",
         L + "/game/", under(L)},
        {"root of another spelling",
         [](Home& h) { h.saves(h.library + "/origins/http-127.1-8000-de39c9df3d65/games/", "the player's"); },
         N + "/game/", N + "/game/", under(N)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps of the whole move, counted on a home of its own.
        size_t steps = 0;
        {
            Home h;
            c.layout(h);
            DiskStepRecorder disk;
            h.run(c.entry, c.page);
            steps = disk.size();
            ASSERT_GT(steps, 2u);
        }
        for (size_t k = 0; k < steps; ++k) {
            SCOPED_TRACE("killed at step " + std::to_string(k));
            Home h;
            c.layout(h);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                size_t made = 0;
                port::setDiskStepFaultForTesting([&](port::DiskStep, const std::string&) {
                    if (made++ == k) ::_exit(0);
                    return 0;
                });
                h.run(c.entry, c.page);
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ran past the step";
            EXPECT_EQ(h.holding("the player's").size(), 1u);
            h.lines.clear();
            h.run(c.entry, c.page);
            EXPECT_EQ(h.holding("the player's"), std::set<std::string>{c.folder}) << h.said();
            EXPECT_TRUE(isMarkedWorkFolder(h.library + "/" + c.folder + "/")) << h.said();
        }
    }
}

}  // namespace
}  // namespace velto::test
