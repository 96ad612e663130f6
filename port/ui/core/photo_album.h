#pragma once
// The saved-photos album: images written as PNG files into a folder under the app's home
// (port::AppPaths), one file an image, numbered in the order saved. Saving needs the album
// permission, which has no user to ask here: tests (or the host) set it, and it starts not
// determined, which saves nothing, as a refusal does. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto::port::ui {

class Image;

enum class PhotoAuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// What the album's saves have done since the process started: a save reads the album's next
// number and tries the one name it gives; only an album without that number is listed.
struct PhotoAlbumWork {
    uint64_t folderListings = 0;
    uint64_t namesTried = 0;
};

class PhotoLibrary {
public:
    static PhotoAuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(PhotoAuthorizationStatus status);
    // <home>/Media/DCIM; empty while the app has no home.
    static std::string albumDirectory();
    // The saved pictures' paths, oldest first.
    static std::vector<std::string> savedImagePaths();
    static PhotoAlbumWork work();
};

// Saves image into the album when the permission is Authorized. The completion runs on a later
// main-loop pass (the file is written in that pass) with the image and an empty error, or with
// a non-empty error and no file written: no permission, no image, no home, or the write failed.
void writeImageToSavedPhotosAlbum(
    std::shared_ptr<Image> image,
    std::function<void(const std::shared_ptr<Image>& image, const std::string& error)> completion);

}  // namespace velto::port::ui
