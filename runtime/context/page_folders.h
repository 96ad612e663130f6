#pragma once
// Which folder a page from a URL keeps its data in, and the moves that bring what an earlier build
// kept for a page to that page's origin. The runtime context asks at the start of a page from a
// URL (the entry's origin) and once the page has arrived (the origin of the URL that delivered it);
// calls port/device's durable steps, port/net's origins, the resource cache's naming of copies and
// localStorage's suites.
//
// Every work folder this build works in carries a mark, the file "layout" naming its origin: a
// marked folder is its origin's for good and never moves. An unmarked root of Library/origins, and
// the shared Library/games of the builds before roots, were written by an earlier build. Such a
// folder moves at most once, whole, and only on a record it holds of whose it is: the copies of the
// pages that ran there (a page's copy is an HTML body), and the redirects the oldest build stored
// for the entry. A root named for an origin whose records name no other is that origin's; where the
// records name no one origin the data stays where it is, and a line says so.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// The mark's name in a work folder.
inline constexpr char kLayoutMarkName[] = "layout";
// Whether the work folder work (ending with "/") carries this build's mark.
bool isMarkedWorkFolder(const std::string& work);
// Writes the mark naming origin into work, durably (the file and its folder synced).
bool markWorkFolder(const std::string& work, std::string_view origin, std::string* error = nullptr);

// What an earlier build's work folder records of the pages that ran in it.
struct PageRecords {
    // The copies that are pages (a 200 body of an HTML type beside its headers), by their path under
    // the work folder, with the origin each was fetched from.
    std::map<std::string, std::string> pages;
    // Where the redirects the oldest build stored for the entry lead (the last URL of the chain
    // that starts at the entry), or empty when it stored none.
    std::string redirectEnd;
    // False when the walk could not read the whole folder (too many names, a folder it could not
    // open): such records decide nothing.
    bool complete = true;
    // The origins the records name: those of the pages and of the redirects' end.
    std::set<std::string> origins() const;
    // Whether they record the page at url as one that ran there: its own copy, or the end of the
    // stored redirects.
    bool ran(std::string_view url) const;
};
// Reads the records of the work folder work (ending with "/"), the stored redirects followed from
// entryUrl. Names are never followed through a link.
PageRecords readPageRecords(const std::string& work, std::string_view entryUrl);

class PageFolders {
public:
    // One line for the log: a step that failed, or what moved or stays.
    using Say = std::function<void(bool failure, const std::string& line)>;

    // library: the app's Library folder.
    PageFolders(std::string library, Say say);

    // A page from a URL starts at entryUrl: decides, from their records, which earlier folders are
    // its origin's and moves the first of them into its root when it has none, marks the root (made
    // when there is none) unless its records name another origin's pages alone, and answers its work
    // folder, where the entry loads. Empty when entryUrl names no origin. sharedIsEntrys: the
    // caller knows the shared folder to be the entry origin's (an app, which only ever ran its one
    // game), whatever its records say.
    std::string start(std::string_view entryUrl, bool sharedIsEntrys = false);

    struct Arrival {
        std::string work;         // the work folder from here on, ending with "/"
        bool entryMoved = false;  // the entry's work folder, renamed to it whole
    };
    // The page has arrived from pageUrl (after any redirect): the work folder of its origin, marked.
    // When that origin has no root, the first earlier folder whose records show this page ran there
    // becomes it. work is empty when pageUrl names no origin or start was not called.
    Arrival arrive(std::string_view pageUrl);

private:
    struct Candidate {
        std::string work;  // the earlier folder's work folder, ending with "/"
        std::string root;  // its root when it has one of its own (a root of Library/origins)
        std::string spelling;  // the origin its root's name was made for, as it was spelled
        PageRecords records;
    };
    std::string rootOf(std::string_view url) const;
    // Roots of Library/origins named for another spelling of origin, in name order, unmarked.
    std::vector<Candidate> spellingRoots(const std::string& origin, std::string_view entryUrl) const;
    // The shared folder as a candidate, when it is there and unmarked.
    bool sharedFolder(std::string_view entryUrl, Candidate* out) const;
    // Moves candidate's data into root (which is not there), marks it, takes the suites of its
    // spelling; false with a line when a step failed.
    bool move(const Candidate& from, const std::string& root, const std::string& origin);
    // Makes root with its work folder and marks it.
    bool makeMarked(const std::string& root, const std::string& origin);
    // The cache copies of an earlier folder that stays beside its origin's own for good: no run
    // keeps them to a bound.
    void dropCopies(const Candidate& c, const std::string& why);
    // Says that c stays where it is: what its records name, and why when there is more to say.
    void stays(const Candidate& c, const std::set<std::string>& names, const std::string& why);

    std::string library_;
    Say say_;
    bool sharedIsEntrys_ = false;
    std::string entryUrl_;
    std::string entryOrigin_;
    std::string entryRoot_;
    // The entry's root as an earlier build left it, when its records name other origins' pages
    // alone: read before this run wrote into it, decided once the page is here.
    bool entryForeign_ = false;
    PageRecords entryRecords_;
};

}  // namespace velto
