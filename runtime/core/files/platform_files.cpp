/*
 * Wraps POSIX and C stdio calls for whole-file reads and writes, path tests, directory creation
 * and names inside the app bundle, and takes device, signing and window facts from the port layer.
 * Paths arrive as string views and go through toPath on their way to the C library, which needs a
 * terminated string. Bundle names first become absolute paths in bundleFilePath, after which the
 * ordinary tests and reads handle them. File operations report failure through their return value:
 * false, 0 or an empty buffer. The only state held here between calls is the cached system version
 * code.
 */
#include "runtime/core/files/platform_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <rapidjson/document.h>

#include "port/base/value.h"
#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/device_profile.h"
#include "port/device/identifiers.h"
#include "port/device/plist.h"
#include "port/ui/core/application.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/core/view.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/image_format.h"

namespace velto {
namespace {

// A std::string for the C library, or false when the text holds a NUL and so would silently name
// a shorter path than the caller asked for.
bool toPath(std::string_view text, std::string& out) {
    if (text.find('\0') != std::string_view::npos) return false;
    out.assign(text);
    return true;
}

// Uses stat, not lstat, so a symbolic link is judged by what it points to; a dangling link, an
// empty path and a failed call all give false.
bool statPath(std::string_view path, struct stat& st) {
    std::string p;
    return toPath(path, p) && !p.empty() && ::stat(p.c_str(), &st) == 0;
}

// A size of 0 succeeds without looking at bytes, which the callers allow to be null in that case.
bool writeAll(FILE* f, const void* bytes, uint64_t size) {
    return size == 0 || fwrite(bytes, 1, size_t(size), f) == size_t(size);
}

bool makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // Another thread (or an empty segment from "//") made it first: the goal is reached.
    struct stat st {};
    // errno is tested before stat runs, since stat may overwrite it. A plain file already holding
    // the name still counts as failure.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 means not computed yet.
std::atomic<uint32_t> cachedVersionCode{0};

}  // namespace

bool IOSPlatform::isAbsolutePath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    return path[0] == '/';
}

bool IOSPlatform::isAbsolutePathCStr(const char* path) {
    return path != nullptr && isAbsolutePath(path);
}

bool IOSPlatform::isRegularFile(std::string_view path) {
    struct stat st {};
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool IOSPlatform::isDirectory(std::string_view path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

std::string IOSPlatform::getBundleResourcePath() { return port::AppPaths::bundle(); }

std::optional<std::string> IOSPlatform::bundleFilePath(std::string_view relative) {
    // Scripts and packages name these paths: a name climbs above the folder by its ".." alone.
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    // Counts how many folders below the bundle the name has reached so far. "a/../b" goes 1, 0, 1
    // and passes; "a/../../b" goes 1, 0, -1 and is refused at once, even though a later segment
    // would climb back to 0.
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view segment = relative.substr(start, end - start);
        if (segment == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!segment.empty() && segment != ".") {
            // Empty and "." segments must not add depth: if "." counted, "./../x" would go 1, 0, 1
            // and pass although it leaves the folder.
            ++depth;
        }
        start = end + 1;
    }
    // Without a bundle a relative name is no file: it would otherwise be read from the root.
    std::string out = getBundleResourcePath();
    if (out.empty() || out.front() != '/') return std::nullopt;
    out += '/';
    out.append(relative);
    return out;
}

bool IOSPlatform::isBundleFileExist(std::string_view relative) {
    const std::optional<std::string> path = bundleFilePath(relative);
    return path && isRegularFile(*path);
}

bool IOSPlatform::isBundleDirectoryExist(std::string_view relative) {
    const std::optional<std::string> path = bundleFilePath(relative);
    return path && isDirectory(*path);
}

std::string IOSPlatform::getDocumentsDirectory() { return port::AppPaths::documents(); }

// A file stamped exactly at the epoch also gives 0, so 0 alone does not prove that the file is
// missing.
int64_t IOSPlatform::getFileModifiedTime(std::string_view path) {
    struct stat st {};
    return statPath(path, st) ? int64_t(st.st_mtime) : 0;
}

ByteBuffer IOSPlatform::readFile(std::string_view path) {
    ByteBuffer out;
    std::string p;
    if (!toPath(path, p) || p.empty()) return out;
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) return out;
    struct stat st {};
    // The upper limit keeps size + 1 below from wrapping round to 0.
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) >= SIZE_MAX) {
        fclose(f);
        return out;
    }
    const size_t size = size_t(st.st_size);
    // The extra byte holds the closing NUL and also keeps the request above zero bytes, so an
    // empty file still gets a real block.
    auto* data = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!data) {
        fclose(f);
        return out;
    }
    size_t got = size ? fread(data, 1, size, f) : 0;
    fclose(f);
    // The NUL goes after the bytes actually read, and the buffer's size is that count too: a file
    // that shrank after fstat, or a read that stopped early, yields a shorter buffer and no error.
    data[got] = 0;
    out.adopt(data, got);
    return out;
}

ByteBuffer IOSPlatform::readBundleFile(std::string_view relative) {
    const std::optional<std::string> path = bundleFilePath(relative);
    return path ? readFile(*path) : ByteBuffer();
}

bool IOSPlatform::writeFile(std::string_view path, const void* bytes, uint64_t size) {
    if (bytes == nullptr && size != 0) return false;
    std::string p;
    if (!toPath(path, p) || p.empty()) return false;
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) return false;
    bool written = writeAll(f, bytes, size);
    // fclose stands first so that the file is closed even after a failed write. Its result matters
    // as well, because stdio may hold bytes back until then and a full disk can show up only here.
    return fclose(f) == 0 && written;
}

bool IOSPlatform::appendFile(std::string_view path, const void* bytes, uint64_t size) {
    if (path.empty() || (bytes == nullptr && size != 0)) return false;
    if (!isAbsolutePath(path)) return false;
    std::string p;
    if (!toPath(path, p)) return false;
    FILE* f = fopen(p.c_str(), "a+");
    if (!f) return false;
    bool written = writeAll(f, bytes, size);
    return fclose(f) == 0 && written;
}

// On POSIX, std::remove also deletes a directory when it is empty, so this is not limited to
// regular files.
bool IOSPlatform::removeFile(std::string_view path) {
    std::string p;
    return toPath(path, p) && std::remove(p.c_str()) == 0;
}

// On POSIX an existing file at the target is replaced. Source and target must be on the same file
// system, or the rename fails.
bool IOSPlatform::renameFile(std::string_view from, std::string_view to) {
    std::string a, b;
    return toPath(from, a) && toPath(to, b) && std::rename(a.c_str(), b.c_str()) == 0;
}

bool IOSPlatform::createDirectories(std::string_view path) {
    if (isDirectory(path)) return true;
    std::string p;
    if (!toPath(path, p)) return false;
    if (!p.empty() && p.back() == '/') p.pop_back();
    // The deepest existing ancestor ends just before the "/" at `start`.
    size_t start = 0;
    // Walks back one "/" at a time until the text before it is a directory. For "/a/b/c" with only
    // "/a" present, slash is 4 ("/a/b", missing), then 2 ("/a", found), so start becomes 2. A
    // slash at 0 is the root and needs no test.
    size_t pos = p.size();
    for (;;) {
        size_t slash = pos == 0 ? std::string::npos : p.rfind('/', pos - 1);
        if (slash == std::string::npos) return false;
        if (slash == 0 || isDirectory(std::string_view(p).substr(0, slash))) {
            start = slash;
            break;
        }
        pos = slash;
    }
    // Goes forward again from the ancestor, parents before children, because mkdir makes a single
    // level: in the example this makes "/a/b", and the call after the loop makes "/a/b/c".
    for (size_t slash = p.find('/', start + 1); slash != std::string::npos;
         slash = p.find('/', slash + 1)) {
        if (!makeDirectory(p.substr(0, slash))) return false;
    }
    return makeDirectory(p);
}

bool IOSPlatform::createParentDirectories(std::string_view path) {
    if (path.empty()) return false;
    size_t pos = path.rfind('/');
    // A trailing "/" belongs to the last name, so the search moves to the separator before it:
    // "/a/b/" has its last "/" at 4, then finds 2, and the parent is "/a".
    if (pos != std::string_view::npos && pos == path.size() - 1)
        pos = pos == 0 ? std::string_view::npos : path.rfind('/', pos - 1);
    if (pos == std::string_view::npos || pos == 0) return true;
    return createDirectories(path.substr(0, pos));
}

std::string IOSPlatform::getPhotosAlbumDirectory() { return port::ui::PhotoLibrary::albumDirectory(); }

bool IOSPlatform::saveImageToPhotosAlbum(const void* bytes, uint64_t size) {
    if (bytes == nullptr || size == 0 || size > uint64_t(INT_MAX)) return false;
    ImageHeader header;
    std::string why;
    // The header is read first, so bytes that are not a recognised image are turned away before
    // any pixels are decoded.
    if (!readImageHeader(bytes, size, &header, &why)) return false;
    int width = 0, height = 0;
    int components = 0;
    uint8_t* pixels = decodeImageBytes(bytes, size, 4, &width, &height, &components, &why);
    if (!pixels) return false;
    // Four components were asked for, hence four bytes a pixel. The copy lets the decoder's buffer
    // be released right away, before the image is built.
    std::vector<uint8_t> rgba(pixels, pixels + size_t(width) * size_t(height) * 4u);
    freeDecodedImage(pixels);
    std::shared_ptr<port::ui::Image> image = port::ui::Image::fromPixels(width, height, rgba);
    if (!image) return false;
    // The platform's album, under its permission: the picture is written on a later pass of the
    // main loop, or refused there with the album's reason.
    port::ui::writeImageToSavedPhotosAlbum(std::move(image), [](const std::shared_ptr<port::ui::Image>&,
                                                                 const std::string& error) {
        if (!error.empty()) nativeLog(LogError, "saveImageToPhotosAlbum: %s", error.c_str());
    });
    // True means the picture was handed over, not that it was stored: a later refusal reaches only
    // the log.
    return true;
}

std::string IOSPlatform::getDeviceBrand() { return "Apple"; }
std::string IOSPlatform::getPlatformName() { return "ios"; }
std::string IOSPlatform::getDeviceModel() { return port::DeviceProfile::current().machine; }

std::string IOSPlatform::getOSVersionString() {
    port::DeviceProfile profile = port::DeviceProfile::current();
    return profile.systemName + " " + profile.systemVersion;
}

void IOSPlatform::addVendorIdentifier(
    rapidjson::Value& object, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
    if (!object.IsObject()) return;
    std::string id = port::Identifiers::standard().identifierForVendor();
    // Passing the allocator makes rapidjson copy the characters, which is needed because id ends
    // with this function.
    object.AddMember("idfv", rapidjson::Value(id.c_str(), rapidjson::SizeType(id.size()), allocator),
                     allocator);
}

uint32_t parseSystemVersionCode(std::string_view version) {
    // strtol needs a terminated string, which a view does not promise. Cutting at the first NUL
    // makes that terminator the end of the text as well.
    std::string text(version.substr(0, std::min(version.find('\0'), version.size())));
    const char* cursor = text.c_str();
    const char* const end = cursor + text.size();
    long parts[3] = {0, 0, 0};
    for (int n = 0; n < 3 && cursor < end; ++n) {
        char* after = nullptr;
        parts[n] = strtol(cursor, &after, 10);
        // The next part starts one character after this one ended (past its dot); at the end of
        // the text there are no more parts.
        cursor = after + 1;
    }
    // "17.4.1" gives 17 << 24 plus 4 << 16 plus 1, which is 285474817. Codes order as versions do
    // while minor stays below 256 and patch below 65536.
    return (uint32_t(parts[0]) << 24) + (uint32_t(parts[1]) << 16) + uint32_t(parts[2]);
}

uint32_t systemVersionCode() {
    // Relaxed order is enough because the number stands alone and guards no other data. Threads
    // that race here each compute the code and store it.
    uint32_t code = cachedVersionCode.load(std::memory_order_relaxed);
    if (code != 0) return code;
    code = parseSystemVersionCode(port::DeviceProfile::current().systemVersion);
    cachedVersionCode.store(code, std::memory_order_relaxed);
    return code;
}

bool isDevelopmentProvision(const void* bytes, uint64_t size) {
    if (bytes == nullptr || size == 0) return false;
    std::string_view text(static_cast<const char*>(bytes), size_t(size));
    // The property list is looked for as plain text inside the surrounding bytes. The opening tag
    // is matched without its ">" because attributes may follow the name.
    size_t begin = text.find("<plist");
    if (begin == std::string_view::npos) return false;
    constexpr std::string_view kClose = "</plist>";
    size_t close = text.find(kClose, begin);
    if (close == std::string_view::npos) return false;
    // The slice runs from the opening tag through the end of the closing one, so the parser sees
    // none of the bytes around it.
    std::string_view plist = text.substr(begin, close + kClose.size() - begin);
    port::PlistRead read = port::PropertyList::read(plist.data(), plist.size());
    if (!read.ok() || !read.value.isDictionary()) return false;
    const port::Value* entitlements = read.value.find("Entitlements");
    if (!entitlements || !entitlements->isDictionary()) return false;
    const port::Value* allow = entitlements->find("get-task-allow");
    if (!allow || !(allow->isBool() || allow->isNumber())) return false;
    return allow->asBool();
}

bool isDevelopmentBuild() {
    std::string path = port::Bundle::main().pathForResource("embedded", "mobileprovision");
    if (path.empty()) return false;
    // A profile that cannot be read gives an empty buffer, which the test below answers with
    // false.
    ByteBuffer bytes = IOSPlatform::readFile(path);
    return isDevelopmentProvision(bytes.data(), bytes.size());
}

void setCurrentThreadName(const char* name) {
    if (name == nullptr) return;
    // Room for 15 bytes and the NUL. A longer name would make pthread_setname_np fail and set
    // nothing, so it is cut first.
    char truncated[16];
    snprintf(truncated, sizeof truncated, "%s", name);
    pthread_setname_np(pthread_self(), truncated);
}

const char* cpuArchitectureName() { return "arm64"; }

int IOSPlatform::getScreenOrientation() {
    using port::ui::InterfaceOrientation;
    switch (port::ui::Application::shared().statusBarOrientation()) {
    case InterfaceOrientation::LandscapeLeft: return 3;
    case InterfaceOrientation::LandscapeRight: return 1;
    default: return 0;
    }
}

port::ui::Window* firstWindow() {
    const auto& windows = port::ui::Application::shared().windows();
    return windows.empty() ? nullptr : windows.front();
}

void setViewY(port::ui::View& view, double y) {
    // frame is a local copy, so the change takes effect only through setFrame.
    port::ui::Rect frame = view.frame();
    frame.origin.y = y;
    view.setFrame(frame);
}

void setViewHeight(port::ui::View& view, double height) {
    port::ui::Rect frame = view.frame();
    frame.size.height = height;
    view.setFrame(frame);
}

}  // namespace velto
