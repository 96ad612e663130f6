#pragma once
// IOSPlatform: the thin layer between the runtime's file and device code and the operating
// system: whole-file reads and writes, existence tests, directory creation, the bundle's
// resource folder, the Documents folder and the device facts of the system information service.
// FileUtils, the logger, the script engine and the device services call it; it calls POSIX and
// port/device (app folders, bundle, device profile, property lists).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/fwd.h>

#include "runtime/core/files/byte_buffer.h"

namespace velto::port::ui {
class View;
class Window;
}  // namespace velto::port::ui

namespace velto {

class IOSPlatform {
public:
    // True for a path beginning with "/". A "~" is a name like any other here (no folder of a
    // user stands behind it), so "~/x" is relative; a path holding a NUL byte is not a path at
    // all and is never absolute.
    static bool isAbsolutePath(std::string_view path);
    static bool isAbsolutePathCStr(const char* path);
    static bool isRegularFile(std::string_view path);
    static bool isDirectory(std::string_view path);

    // The bundle's resource folder (the bundle folder of port/device), without a trailing "/".
    static std::string getBundleResourcePath();
    // The path on disk of a relative name in the bundle: resource folder + "/" + relative. Nothing
    // when the name climbs out of the bundle ("../x"), holds a NUL, or there is no bundle (a
    // resource folder that is not absolute).
    static std::optional<std::string> bundleFilePath(std::string_view relative);
    // Tests on bundleFilePath(relative).
    static bool isBundleFileExist(std::string_view relative);
    static bool isBundleDirectoryExist(std::string_view relative);
    static std::string getDocumentsDirectory();
    // Seconds since 1970 of the last modification; 0 when stat fails.
    static int64_t getFileModifiedTime(std::string_view path);
    static int64_t getFileModificationTime(std::string_view path) {
        return getFileModifiedTime(path);
    }

    // The whole file with a NUL after its bytes (outside the size): a zero-byte file gives a
    // buffer of size 0 whose data is not null. Empty when it cannot be opened or stat'ed.
    static ByteBuffer readFile(std::string_view path);
    static ByteBuffer readBundleFile(std::string_view relative);
    // Creates or truncates path ("wb"); a relative path is relative to the process's folder.
    // False for null bytes with a non-zero size, or when not every byte reached the file.
    static bool writeFile(std::string_view path, const void* bytes, uint64_t size);
    // Appends ("a+"), creating the file; only absolute paths, so a relative one fails without
    // touching the disk.
    static bool appendFile(std::string_view path, const void* bytes, uint64_t size);
    static bool removeFile(std::string_view path);
    static bool renameFile(std::string_view from, std::string_view to);
    // mkdir -p with mode 0777: the deepest existing ancestor is found by walking back over the
    // "/"s (a relative path none of whose ancestors exist fails), then every missing level is
    // made in order.
    static bool createDirectories(std::string_view path);
    // Creates the folders above a file path; a name without a folder (or directly under the
    // root) needs nothing and succeeds.
    static bool createParentDirectories(std::string_view path);

    // Bytes that decode as an image go to the platform's photo album (port/ui's PhotoLibrary,
    // under "<home>/Media/DCIM" and its permission), written on a later pass of the main loop;
    // a refusal of the album (no permission) or a failed write is logged in one line there.
    // False when the bytes are not an image the album can take.
    static bool saveImageToPhotosAlbum(const void* bytes, uint64_t size);
    static bool saveImageToPhotosAlbum(std::string_view /*name, unused*/, const void* bytes,
                                       uint64_t size) {
        return saveImageToPhotosAlbum(bytes, size);
    }
    static std::string getPhotosAlbumDirectory();

    // Device facts for the system information service.
    static std::string getDeviceBrand();    // "Apple"
    static std::string getPlatformName();   // "ios"
    static std::string getDeviceModel();    // the machine identifier of the device profile
    static std::string getOSVersionString();  // system name, " ", system version
    // Adds the member "idfv" (the vendor identifier) to a JSON object; anything else is left as
    // it is.
    static void addVendorIdentifier(
        rapidjson::Value& object,
        rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);

    // From the status-bar orientation: landscape left 3, landscape right 1, anything else 0.
    static int getScreenOrientation();
};

// The application's first window, or nullptr when it has none.
port::ui::Window* firstWindow();
// Change only that member of the view's frame.
void setViewY(port::ui::View& view, double y);
void setViewHeight(port::ui::View& view, double height);

// The system version "major.minor.patch" as (major << 24) + (minor << 16) + patch; computed on
// the first call and kept (a result of 0 is computed again).
uint32_t systemVersionCode();
// The same reading of any version text: each part by strtol from the character after the
// previous part's end, a missing part counting 0.
uint32_t parseSystemVersionCode(std::string_view version);

// Whether the app was signed for development: the boolean "get-task-allow" of "Entitlements" in
// the property list inside the bundle's "embedded.mobileprovision". False when anything is
// missing or malformed (and always on a desktop, which ships no provisioning profile).
bool isDevelopmentBuild();
// The same test over the bytes of a provisioning profile.
bool isDevelopmentProvision(const void* bytes, uint64_t size);

// Names the calling thread (the first 15 bytes; the kernel's limit).
void setCurrentThreadName(const char* name);

const char* cpuArchitectureName();  // "arm64", as the device reports itself

}  // namespace velto
