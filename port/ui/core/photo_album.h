#pragma once
// The saved-photos album: images written as PNG files into a folder under the app's home
// (port::AppPaths), one file an image, numbered in the order saved. Saving needs the album
// permission. It starts not determined; the first save then asks the device's user, whose
// answer the host that owns the home gives (setAuthorizationAnswer), and keeps it. With no one
// to ask, or a refusal, nothing is saved. A saved picture is on the device (its data and the
// folder's entry synced) before its completion says so. Main thread only.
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
    // What the device's user answers when a save finds the permission not determined: asked at
    // that save, its answer becomes the permission (an answer of NotDetermined is asked again at
    // the next save). Empty: nobody is asked, and such a save is refused.
    using AuthorizationAnswer = std::function<PhotoAuthorizationStatus()>;
    static void setAuthorizationAnswer(AuthorizationAnswer answer);
    // <home>/Media/DCIM; empty while the app has no home.
    static std::string albumDirectory();
    // The saved pictures' paths, oldest first.
    static std::vector<std::string> savedImagePaths();
    static PhotoAlbumWork work();
    // Removes what saves cut short by the process's end left in the album (a picture's
    // temporary, never renamed to its name): the album does it once a process before its first
    // save, and a host that takes the home calls it at its start. Only the process that holds the
    // home may call it. The number of files removed.
    static size_t removeUnfinishedSaves();
};

// Saves image into the album when the permission is Authorized (asking the user's answer first
// when it is not determined). The completion runs on a later main-loop pass (the file is written
// and synced in that pass) with the image and an empty error, or with a non-empty error and no
// picture saved: no permission, no image, no home, or the write or a sync failed.
void writeImageToSavedPhotosAlbum(
    std::shared_ptr<Image> image,
    std::function<void(const std::shared_ptr<Image>& image, const std::string& error)> completion);

}  // namespace velto::port::ui
