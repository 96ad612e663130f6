#include "runtime/context/page_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "port/device/files.h"
#include "port/net/web_origin.h"
#include "runtime/context/game_folders.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/http_header.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/resource_cache.h"
#include "runtime/web/storage/local_storage.h"

namespace velto {

namespace {

namespace fs = std::filesystem;

// A walk of an earlier folder reads at most this many names: past it the records decide nothing.
constexpr size_t kMaxNames = 200000;
// Headers a build of ours wrote are a few hundred bytes; anything much larger is no side file.
constexpr uint64_t kMaxSideFile = 64 * 1024;
// Stored redirects followed from the entry, as the network manager follows them.
constexpr int kMaxRedirects = 10;
constexpr char kMarkHeading[] = "velto work folder\norigin: ";

bool folderAt(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileAt(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The text of a cache folder's name: its "#%XX" escapes made the bytes they stand for.
std::string unescapedName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#' && i + 3 < name.size() && name[i + 1] == '%' && std::isxdigit((unsigned char)name[i + 2]) &&
            std::isxdigit((unsigned char)name[i + 3])) {
            out += char(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The name under a work folder of the copy of url, as every build of ours named it.
std::string copyName(std::string_view url) {
    const UrlPath parsed(url);
    if (!parsed.scheme() || !parsed.host()) return {};
    return ResourceCache::cacheFileName(urlToCachePath(parsed, CacheNaming::kEveryByte));
}

// Whether a Content-Type names an HTML document.
bool isPageType(std::string_view contentType) {
    std::string type(contentType.substr(0, contentType.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "text/html" || type == "application/xhtml+xml";
}

std::string list(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The hosts (with any port) by which an earlier build named the localStorage suite of a page
// entered by spelling ("scheme://host:port", the port always written): as the URL wrote it, with
// its port and, when that is the scheme's own, without it.
std::vector<std::string> suiteNamesOf(const std::string& spelling) {
    const size_t start = spelling.find("://");
    const size_t colon = spelling.rfind(':');
    if (start == std::string::npos || colon == std::string::npos || colon <= start + 3) return {};
    const std::string scheme = spelling.substr(0, start);
    const std::string host = spelling.substr(start + 3, colon - start - 3), port = spelling.substr(colon + 1);
    std::vector<std::string> names{host + ":" + port};
    if (port == port::WebOrigin::defaultPort(scheme)) names.push_back(host);
    return names;
}

}  // namespace

bool isMarkedWorkFolder(const std::string& work) { return fileAt(work + kLayoutMarkName); }

bool markWorkFolder(const std::string& work, std::string_view origin, std::string* error) {
    // A root an earlier build left with its work folder gone (leftEmpty removes an empty one) gets
    // it again.
    if (!port::makeFolders(withoutSlash(work), 0755, error)) return false;
    const std::string text = std::string(kMarkHeading) + std::string(origin) + "\n";
    return port::writeFileAtomically(work + kLayoutMarkName, text.data(), text.size(), 0644, error);
}

std::set<std::string> PageRecords::origins() const {
    std::set<std::string> out;
    for (const auto& [path, origin] : pages) out.insert(origin);
    if (!redirectEnd.empty()) {
        const std::string end = port::webOrigin(redirectEnd).text();
        if (!end.empty()) out.insert(end);
    }
    return out;
}

bool PageRecords::ran(std::string_view url) const {
    const std::string name = copyName(url);
    if (name.empty()) return false;
    return pages.count(name) != 0 || (!redirectEnd.empty() && copyName(redirectEnd) == name);
}

PageRecords readPageRecords(const std::string& work, std::string_view entryUrl) {
    PageRecords records;
    // Copy name -> the Location its stored redirect gave.
    std::map<std::string, std::string> redirects;
    constexpr std::string_view kSide = "#header";
    size_t names = 0;
    for (const char* scheme : {"http", "https"}) {
        const std::string top = work + scheme;
        if (!folderAt(top)) continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(top, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (++names > kMaxNames) {
                records.complete = false;
                break;
            }
            std::error_code statError;
            if (!fs::is_regular_file(it->symlink_status(statError))) continue;
            const std::string path = it->path().string();
            if (path.size() <= work.size() + kSide.size() ||
                path.compare(path.size() - kSide.size(), kSide.size(), kSide) != 0)
                continue;
            const port::FileRead side = port::readWholeFile(path, kMaxSideFile);
            if (!side.ok()) continue;
            HttpResponseHeader headers;
            headers.parse(std::string_view(reinterpret_cast<const char*>(side.bytes.data()), side.bytes.size()));
            const std::string copy = path.substr(work.size(), path.size() - work.size() - kSide.size());
            if (headers.contains("Location")) {
                redirects[copy] = headers.get("Location");
                continue;
            }
            if (getResponseCode(headers) != 200 || !isPageType(headers.get("Content-Type")) ||
                !fileAt(work + copy))
                continue;
            // "SCHEME/HOST/...": the host folder's name is the host and port, escaped.
            const size_t hostStart = copy.find('/') + 1, hostEnd = copy.find('/', hostStart);
            if (hostStart == 0 || hostEnd == std::string::npos) continue;
            const std::string origin =
                port::webOrigin(std::string(scheme) + "://" + unescapedName(copy.substr(hostStart, hostEnd - hostStart)) + "/")
                    .text();
            if (!origin.empty()) records.pages[copy] = origin;
        }
        if (ec) records.complete = false;
    }
    std::string url(entryUrl);
    for (int hops = 0; hops < kMaxRedirects; ++hops) {
        const auto found = redirects.find(copyName(url));
        if (found == redirects.end()) break;
        const UrlPath next = UrlPath::resolve(url, found->second);
        if (!next.scheme()) break;
        url = next.toString();
        records.redirectEnd = url;
    }
    return records;
}

PageFolders::PageFolders(std::string library, Say say) : library_(std::move(library)), say_(std::move(say)) {}

std::string PageFolders::rootOf(std::string_view url) const {
    const std::string name = originFolderName(url);
    return name.empty() || library_.empty() ? std::string() : library_ + "/origins/" + name;
}

std::vector<PageFolders::Candidate> PageFolders::spellingRoots(const std::string& origin,
                                                                std::string_view entryUrl) const {
    std::vector<Candidate> found;
    const std::string origins = library_ + "/origins";
    const std::string own = originFolderName(origin + "/");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(origins, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == own) continue;
        const std::string spelling = originOfFolderName(name);
        if (spelling.empty() || port::webOrigin(spelling).text() != origin) continue;
        Candidate c;
        c.root = origins + "/" + name;
        c.work = c.root + "/games/";
        c.spelling = spelling;
        if (!folderAt(c.root) || isMarkedWorkFolder(c.work)) continue;
        c.records = readPageRecords(c.work, entryUrl);
        found.push_back(std::move(c));
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.root < b.root; });
    return found;
}

bool PageFolders::sharedFolder(std::string_view entryUrl, Candidate* out) const {
    const std::string shared = library_ + "/games";
    if (!folderAt(shared) || isMarkedWorkFolder(shared + "/")) return false;
    out->work = shared + "/";
    out->records = readPageRecords(out->work, entryUrl);
    return true;
}

namespace {

// Whether a work folder holds anything of a page's besides cache copies (databases, files).
bool holdsData(const std::string& work) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(work, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "http" && name != "https" && name != kLayoutMarkName) return true;
    }
    return false;
}

// Whether an unmarked root holds nothing (an earlier build made it for an entry whose page went
// elsewhere): it is removed, and counts as no root.
bool leftEmpty(const std::string& root) {
    ::rmdir((root + "/games").c_str());
    return ::rmdir(root.c_str()) == 0;
}

// A root's records name its origin as the owner unless they name other origins' pages alone; the
// shared folder has an owner only where they name one origin. Records read in part name none.
std::string ownerOf(const PageRecords& records, const std::string& namedFor) {
    const std::set<std::string> names = records.origins();
    if (!records.complete) return namedFor;
    if (!namedFor.empty()) return names.empty() || names.count(namedFor) ? namedFor : std::string();
    return names.size() == 1 ? *names.begin() : std::string();
}

std::string namedOrigin(const std::string& spelling) {
    return spelling.empty() ? std::string() : port::webOrigin(spelling).text();
}

}  // namespace

bool PageFolders::makeMarked(const std::string& root, const std::string& origin) {
    const std::string work = root + "/games/";
    std::string error;
    if (!port::makeFolders(withoutSlash(work), 0755, &error) || !markWorkFolder(work, origin, &error)) {
        say_(true, "the folder " + root + " cannot be made: " + error);
        return false;
    }
    // The root's names are on the disk with the mark, so that a power cut never keeps the data
    // written there without them.
    port::syncFolder(root);
    port::syncFolder(library_ + "/origins");
    port::syncFolder(library_);
    return true;
}

bool PageFolders::move(const Candidate& from, const std::string& root, const std::string& origin) {
    const std::string origins = library_ + "/origins";
    const std::string source = from.root.empty() ? withoutSlash(from.work) : from.root;
    const std::string target = from.root.empty() ? root + "/games" : root;
    std::string why;
    bool moved = false;
    if (from.root.empty()) {
        // The root is on the disk before the folder is renamed into it: after a power cut the data
        // is under its old name or its new one.
        if (port::makeFolders(root, 0755, &why)) {
            port::syncFolder(origins);
            port::syncFolder(library_);
            moved = port::renameEntry(source, target);
            if (!moved) why = std::strerror(errno);
            port::syncFolder(root);
            port::syncFolderOf(source);
        }
    } else {
        moved = port::renameEntry(source, target);
        if (!moved) why = std::strerror(errno);
        port::syncFolder(origins);
    }
    if (!moved) {
        say_(true, source + " cannot be moved to " + target + ": " + why);
        return false;
    }
    if (!markWorkFolder(root + "/games/", origin, &why)) say_(true, "the folder " + root + " cannot be marked: " + why);
    // localStorage went by the page's host as the URL wrote it: the suite of a spelling of this
    // origin moves with the folder of that spelling.
    if (namedOrigin(from.spelling) == origin) {
        const std::string identity = port::webOrigin(origin).hostAndPort();
        for (const std::string& earlier : suiteNamesOf(from.spelling)) LocalStorage::adoptEarlierSuite(earlier, identity);
    }
    say_(false, "the saved data an earlier build kept in " + source + " is " + origin + "'s: moved to " + target);
    return true;
}

void PageFolders::dropCopies(const Candidate& c, const std::string& why) {
    if (!folderAt(c.work + "http") && !folderAt(c.work + "https")) return;
    removeCacheCopies(c.work);
    say_(false, withoutSlash(c.work) + " stays where it is (" + why + "); its cache copies are removed");
}

void PageFolders::stays(const Candidate& c, const std::set<std::string>& names, const std::string& why) {
    const std::string folder = c.root.empty() ? withoutSlash(c.work) : c.root;
    say_(false, folder + " holds data an earlier build kept " +
                    (names.empty() ? std::string("with no record of whose it is") : "for pages of " + list(names)) +
                    "; it stays where it is" + (why.empty() ? "" : ", " + why));
}

std::string PageFolders::start(std::string_view entryUrl, bool sharedIsEntrys) {
    sharedIsEntrys_ = sharedIsEntrys;
    entryUrl_ = std::string(entryUrl);
    entryOrigin_ = port::webOrigin(entryUrl).text();
    entryRoot_ = rootOf(entryUrl);
    entryForeign_ = false;
    entryRecords_ = {};
    if (entryRoot_.empty() || entryOrigin_.empty()) {
        entryRoot_.clear();
        return {};
    }
    const std::string work = entryRoot_ + "/games/";
    std::vector<Candidate> earlier = spellingRoots(entryOrigin_, entryUrl);
    Candidate shared;
    if (sharedFolder(entryUrl, &shared)) earlier.push_back(std::move(shared));
    const auto ours = [&](const Candidate& c) {
        if (c.root.empty() && sharedIsEntrys_) return true;
        return ownerOf(c.records, namedOrigin(c.spelling)) == entryOrigin_;
    };

    bool haveRoot = folderAt(entryRoot_);
    if (haveRoot && !isMarkedWorkFolder(work) && leftEmpty(entryRoot_)) haveRoot = false;
    if (haveRoot && !isMarkedWorkFolder(work)) {
        // The origin's root as an earlier build left it. Earlier builds kept a redirected page's
        // data in the entry's folder: a root whose records name other origins' pages alone is
        // decided once this run's page is here; any other is its origin's.
        entryRecords_ = readPageRecords(work, entryUrl);
        if (ownerOf(entryRecords_, entryOrigin_).empty()) {
            entryForeign_ = true;
        } else {
            // Data no record names stays with the origin the folder is named for; said once, as
            // the folder becomes this build's.
            if (entryRecords_.origins().empty() && holdsData(work))
                stays(Candidate{work, entryRoot_, "", entryRecords_}, {}, "with " + entryOrigin_ + ", for which the folder is named");
            std::string error;
            if (!markWorkFolder(work, entryOrigin_, &error)) say_(true, "the folder " + entryRoot_ + " cannot be marked: " + error);
            entryRecords_ = {};
        }
    }
    for (const Candidate& c : earlier) {
        if (!ours(c)) {
            // Another origin's, or no one's: a later page may be the one its records name.
            if (c.root.empty() && ownerOf(c.records, "").empty()) stays(c, c.records.origins(), "");
            continue;
        }
        // A root whose records name other pages alone is decided once the page is here.
        if (entryForeign_) continue;
        if (!haveRoot && move(c, entryRoot_, entryOrigin_)) {
            haveRoot = true;
            continue;
        }
        // The origin's own folder is what its page has stored since; this one can never be merged
        // into it.
        dropCopies(c, "its origin " + entryOrigin_ + " has a folder of its own");
    }
    if (!haveRoot) makeMarked(entryRoot_, entryOrigin_);
    return work;
}

PageFolders::Arrival PageFolders::arrive(std::string_view pageUrl) {
    Arrival a;
    const std::string origin = port::webOrigin(pageUrl).text();
    const std::string root = rootOf(pageUrl);
    if (entryRoot_.empty() || root.empty() || origin.empty()) return a;
    a.work = root + "/games/";
    if (origin == entryOrigin_) {
        if (entryForeign_) {
            // The records named other pages; the page that ran there now is its origin's own,
            // which keeps reading it, as earlier builds had it.
            stays(Candidate{a.work, entryRoot_, "", entryRecords_}, entryRecords_.origins(),
                  "its origin's page " + std::string(pageUrl) + " ran in it now and keeps it");
            markWorkFolder(a.work, origin);
            entryForeign_ = false;
        }
        return a;
    }
    if (folderAt(root) && !(!isMarkedWorkFolder(a.work) && leftEmpty(root))) {
        if (!isMarkedWorkFolder(a.work)) {
            // An earlier build's root of this origin: the page keeps it, as earlier builds had it.
            const PageRecords records = readPageRecords(a.work, pageUrl);
            if (ownerOf(records, origin).empty())
                stays(Candidate{a.work, root, "", records}, records.origins(), "its origin's page ran in it now and keeps it");
            markWorkFolder(a.work, origin);
        }
        // What earlier builds kept of this page elsewhere can never be merged into its folder.
        if (entryForeign_ && entryRecords_.origins() == std::set<std::string>{origin} && entryRecords_.ran(pageUrl))
            stays(Candidate{entryRoot_ + "/games/", entryRoot_, "", entryRecords_}, entryRecords_.origins(),
                  origin + " has a folder of its own");
        for (const Candidate& c : spellingRoots(origin, pageUrl))
            if (ownerOf(c.records, namedOrigin(c.spelling)) == origin)
                dropCopies(c, "its origin " + origin + " has a folder of its own");
        Candidate shared;
        if (sharedFolder(entryUrl_, &shared) && shared.records.complete &&
            shared.records.origins() == std::set<std::string>{origin} && shared.records.ran(pageUrl))
            dropCopies(shared, "its origin " + origin + " has a folder of its own");
        return a;
    }
    // The page's origin has no folder: the first earlier folder that is its own, by its name and
    // records, or whose records show that this page ran there, becomes it.
    std::vector<Candidate> earlier;
    for (Candidate& c : spellingRoots(origin, pageUrl))
        if (ownerOf(c.records, namedOrigin(c.spelling)) == origin) earlier.push_back(std::move(c));
    const auto ranHere = [&](const PageRecords& r) {
        return r.complete && r.origins() == std::set<std::string>{origin} && r.ran(pageUrl);
    };
    if (entryForeign_ && ranHere(entryRecords_)) earlier.push_back(Candidate{entryRoot_ + "/games/", entryRoot_, "", entryRecords_});
    for (Candidate& c : spellingRoots(entryOrigin_, entryUrl_))
        if (ranHere(c.records)) earlier.push_back(std::move(c));
    Candidate shared;
    if (sharedFolder(entryUrl_, &shared) && ranHere(shared.records)) earlier.push_back(std::move(shared));
    for (const Candidate& c : earlier) {
        if (!move(c, root, origin)) continue;
        if (c.root == entryRoot_) {
            a.entryMoved = true;
            entryForeign_ = false;
        }
        return a;
    }
    makeMarked(root, origin);
    return a;
}

}  // namespace velto
