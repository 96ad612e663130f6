#pragma once
// Where a run keeps what it stores for its game (the resource cache's copies, the IndexedDB
// databases, the fs areas): a storage root of the game's own under the app's Library, and the
// work folder in it. A page from a URL keeps them under a root of its origin, so that no other
// origin's page opens them; a host that names the root itself (the runner for a game folder or
// package, whose origin it makes) passes it as the option "cachePath". What earlier builds left
// under other names is moved by PageFolders (page_folders.h).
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

// The origin ("scheme://host:port") an http or https root of Library/origins was named for, read
// back from its name as the URL spelled it then (earlier builds took the host as written: "127.1",
// "2130706433", "[0:0:0:0:0:0:0:1]"), or empty. Only a text whose digest is the name's own is
// answered, so that no name is ever taken for an origin it was not made for.
std::string originOfFolderName(std::string_view name);

// Removes the resource-cache copies of a work folder (ending with "/"), named by URL under "http"
// and "https": of a folder no run works in, which no run keeps to a bound.
void removeCacheCopies(const std::string& work);

}  // namespace velto
