#pragma once
// Where a run keeps what it stores for its game (the resource cache's copies, the IndexedDB
// databases, the fs areas): a storage root of the game's own under the app's Library, and the
// work folder in it. A page from a URL keeps them under a root of its origin, so that no other
// origin's page opens them; a host that names the root itself (the runner for a game folder or
// package, whose origin it makes) passes it as the option "cachePath".
#include <string>
#include <string_view>

namespace velto {

// A folder name for the origin of url (its scheme, host and port in port/net's canonical spelling,
// webOrigin, so that every spelling of one origin has the one folder): scheme, host and port
// joined by "-", then "-" and the first 12 hex digits of the MD5 of "scheme://host:port" (the
// port its scheme implies when the URL names none). The host part is cut to 40 characters, every character but a
// letter, a digit, "." and "-" made a "-"; the digest tells apart hosts that read alike. Empty
// when url has no scheme or no host.
std::string originFolderName(std::string_view url);

// The storage root that the runtime options describe, under library (the app's Library folder):
// the option "cachePath" when it is set; for a page from a URL (runtime mode 0, an "Entry" with a
// scheme and a host) library + "/origins/" + its origin's folder name; otherwise library.
std::string gameStorageRoot(const std::string& library);
// The work folder in that root, ending with "/": root + "/games/" in runtime mode 0, the root
// itself in the mini-game modes.
std::string gameWorkFolder(const std::string& library);
// The same for the page at pageUrl in place of the option "Entry": an entry that redirects runs
// the page it was sent to, whose origin is known only once that page has arrived.
std::string gameStorageRoot(const std::string& library, std::string_view pageUrl);
std::string gameWorkFolder(const std::string& library, std::string_view pageUrl);

// Earlier builds named an origin's root by the URL's own spelling of its host (a numeric form
// of an address, an IPv6 address in a long form): the roots named for other spellings of url's
// origin (read back from their names) are the origin's. While the origin has no root under its
// one name, the first of them is renamed to it, and the folder of roots synced; once it has one,
// the others keep the player's data but lose their resource-cache copies, which no run would
// keep to a bound. Answers whether one moved (error says why when a move failed).
bool adoptEarlierSpellingFolder(const std::string& library, std::string_view url, std::string* error = nullptr);

// Until pages from a URL had roots of their own, every one of them kept its data in
// library + "/games". An app that only ever runs its one game, at entryUrl, knows that folder to
// be that game's (and the runner gives it to the first page from a URL it runs on the home): this
// moves it to the work folder of entryUrl's origin, unless that origin has a work folder already;
// then the shared folder keeps the player's data but its resource-cache copies ("http" and
// "https") are removed, since no run keeps them to a bound. The folder is renamed whole and the folders above
// synced, so that a power cut leaves it under one name or the other, never lost. Answers the
// folder the game's data now lives in when it moved, and empty when nothing moved (error says
// why when a move failed).
std::string adoptSharedGameFolder(const std::string& library, std::string_view entryUrl, std::string* error = nullptr);

// An entry that redirects to another origin runs the page it was sent to in the work folder of
// that page's origin (to); earlier builds kept that page's data in the entry's work folder (from),
// where an app's shared folder moved too. While the page's origin has no work folder yet, the
// entry's is taken whole, renamed to it as adoptSharedGameFolder renames, unless it holds
// resource-cache copies from the entry's own origin (a page of that origin ran there: the folder
// is that origin's). Answers whether it moved (error says why when a move failed).
bool takeEntryWorkFolder(const std::string& from, const std::string& to, std::string_view entryUrl,
                         std::string* error = nullptr);

}  // namespace velto
