#pragma once
// The page's own files: where a native call that a script hands a path to may read. A page names
// files by path in many places (an image's loadByPath, loadArchive, readResource, require, audio
// and video sources, custom fonts); every such path is let through only when what the file front
// would read for it (FileUtils::locate: a package entry, or a file on disk) lies in one of the
// page's areas, with every symbolic link on the way followed, so that no script reaches a file of
// the machine that is not the game's. The fs object's resolver keeps its own areas by the same
// link walk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/files/file_utils.h"

namespace velto {

// path (absolute) with every symbolic link on it replaced by what it points to, "." and ".."
// taken as the links make them, the way the kernel would walk it; components that do not exist
// (yet) are kept as written, so the answer is the real path of the deepest existing ancestor with
// the rest appended. Nothing when a link cannot be read, the chain is too long, or a ".." follows
// a name that does not exist (the kernel finds no folder to step back from: the path names
// nothing).
std::optional<std::string> followLinks(const std::string& path);

// Whether path (absolute), every link on it followed, is root or lies under it, compared on a
// path-component boundary. The root is followed too, so that a storage folder reached through a
// link of the system (a home on another disk) compares like with like. An empty root holds
// nothing.
bool followsInto(const std::string& path, const std::string& root);

class PageAreas {
public:
    // The folders whose files belong to the running page, each absolute: the work directory (the
    // resource cache and its "#uncached/" copies, the fs areas user, cache, tmp, the package's
    // copied-out files and the sub-package root), the preload folder (a game folder, or the app's
    // updated package), and the app bundle's resources. Read from the settings at each call.
    static std::vector<std::string> roots();
    // What a native entry reads for the page when it is handed path: where the file front finds
    // it (FileUtils::locate), when that is an entry of an open package or a file on disk inside
    // one of roots(), links followed. A file on disk comes back as its real path (every link on
    // it followed), which is what a reader that opens files by path itself opens. A URL ("file:"
    // or any other scheme), an empty path, one with a NUL and one the file front cannot place are
    // never a path here. A refusal logs one line naming entry and path.
    static std::optional<FileLocation> find(std::string_view path, std::string_view entry);
    // Whether find(path, entry) lets the path through, for entries that read it through the file
    // front (FileUtils), which places it the same way.
    static bool allows(std::string_view path, std::string_view entry) { return find(path, entry).has_value(); }
};

}  // namespace velto
