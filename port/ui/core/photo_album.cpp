#include "port/ui/core/photo_album.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/image_view.h"

namespace velto::port::ui {

namespace {

namespace fs = std::filesystem;

PhotoAuthorizationStatus& status() {
    static PhotoAuthorizationStatus s = PhotoAuthorizationStatus::NotDetermined;
    return s;
}

PhotoLibrary::AuthorizationAnswer& userAnswer() {
    static PhotoLibrary::AuthorizationAnswer a;
    return a;
}

constexpr const char* kPrefix = "IMG_";
constexpr const char* kSuffix = ".png";

// The number of a saved picture's file name ("IMG_0007.png" -> 7), or -1 for any other name.
long pictureNumber(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(kPrefix), suffix = std::char_traits<char>::length(kSuffix);
    if (name.size() <= prefix + suffix || name.rfind(kPrefix, 0) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
        return -1;
    long n = 0;
    for (size_t i = prefix; i < name.size() - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 100000000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

PhotoAlbumWork& albumWork() {
    static PhotoAlbumWork w;
    return w;
}

std::vector<std::pair<long, std::string>> numberedPictures(const std::string& dir) {
    std::vector<std::pair<long, std::string>> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const long n = pictureNumber(entry.path().filename().string());
        if (n >= 0 && entry.is_regular_file(ec)) out.emplace_back(n, entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The album's next number is kept beside its pictures, so that a save never lists the folder:
// read at each save, checked against the name it gives, written after the picture. Only an album
// without it (or whose number is taken, the file lost or written by another hand) is listed once
// to find the number after the highest.
constexpr const char* kCounterName = ".next";

long readCounter(const std::string& dir) {
    std::FILE* f = std::fopen((dir + "/" + kCounterName).c_str(), "rb");
    if (!f) return 0;
    char text[24] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    long value = 0;
    for (size_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > 100000000) return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void writeCounter(const std::string& dir, long next) {
    // A torn or lost number costs the next save one listing, never a picture.
    if (std::FILE* f = std::fopen((dir + "/" + kCounterName).c_str(), "wb")) {
        std::fprintf(f, "%ld\n", next);
        std::fclose(f);
    }
}

std::string pictureName(long n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04ld%s", kPrefix, n, kSuffix);
    return name;
}

// A save's temporary: a picture's name followed by the durable write's temporary tag, or by
// ".tmp-" and the process id, as earlier builds named theirs.
bool isUnfinishedSave(const std::string& name) {
    constexpr std::string_view kTag = ".tmp-";
    const size_t tag = name.rfind(kTag);
    if (tag == std::string::npos || pictureNumber(name.substr(0, tag)) < 0) return false;
    if (isAtomicTemporaryName(name)) return true;
    const std::string_view pid = std::string_view(name).substr(tag + kTag.size());
    return !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t removeUnfinishedSavesIn(const std::string& dir) {
    size_t removed = 0;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return 0;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!isUnfinishedSave(entry.path().filename().string())) continue;
        // A link or a folder of that name is no temporary of ours.
        if (entry.symlink_status(ec).type() != fs::file_type::regular) continue;
        if (fs::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

// The album folder swept in this process; saves into it need no second sweep.
std::string& sweptFolder() {
    static std::string folder;
    return folder;
}

// Makes the album's folder with the levels above it that are missing, and syncs the folder that
// holds each level it made: a picture whose folder's own entry never reached the device is lost
// with it.
std::string makeAlbumFolder(const std::string& dir) {
    std::vector<std::string> missing;
    std::error_code ec;
    for (fs::path level = dir; !level.empty() && level != level.root_path(); level = level.parent_path()) {
        if (fs::symlink_status(level, ec).type() != fs::file_type::not_found) break;
        missing.push_back(level.string());
    }
    fs::create_directories(dir, ec);
    if (ec) return "The photo album cannot be made: " + ec.message();
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (!syncFolderOf(*level))
            return "The photo album cannot be made: cannot sync the folder of " + *level + ": " +
                   std::strerror(errno);
    return {};
}

// Writes the picture under the next number; the error, or empty.
std::string save(const Image& image) {
    const std::string dir = PhotoLibrary::albumDirectory();
    if (dir.empty()) return "The photo album is unavailable: the app has no home folder";
    if (std::string error = makeAlbumFolder(dir); !error.empty()) return error;
    if (sweptFolder() != dir) PhotoLibrary::removeUnfinishedSaves();
    std::error_code ec;
    long next = readCounter(dir);
    if (next > 0) {
        ++albumWork().namesTried;
        if (fs::symlink_status(dir + "/" + pictureName(next), ec).type() != fs::file_type::not_found) next = 0;
    }
    if (next <= 0) {
        ++albumWork().folderListings;
        const auto pictures = numberedPictures(dir);
        next = pictures.empty() ? 1 : pictures.back().first + 1;
        ++albumWork().namesTried;
    }
    std::string error;
    if (!writePng(image, dir + "/" + pictureName(next), &error))
        return "The picture could not be saved" + (error.empty() ? std::string() : ": " + error);
    writeCounter(dir, next + 1);
    return {};
}

}  // namespace

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() { return status(); }

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus s) { status() = s; }

void PhotoLibrary::setAuthorizationAnswer(AuthorizationAnswer answer) { userAnswer() = std::move(answer); }

size_t PhotoLibrary::removeUnfinishedSaves() {
    const std::string dir = albumDirectory();
    sweptFolder() = dir;
    return removeUnfinishedSavesIn(dir);
}

PhotoAlbumWork PhotoLibrary::work() { return albumWork(); }

std::string PhotoLibrary::albumDirectory() {
    const std::string home = AppPaths::home();
    return home.empty() ? std::string() : home + "/Media/DCIM";
}

std::vector<std::string> PhotoLibrary::savedImagePaths() {
    std::vector<std::string> out;
    for (auto& [n, path] : numberedPictures(albumDirectory())) out.push_back(std::move(path));
    return out;
}

void writeImageToSavedPhotosAlbum(
    std::shared_ptr<Image> image,
    std::function<void(const std::shared_ptr<Image>& image, const std::string& error)> completion) {
    // The permission is the one in force when the save was asked for; the first save asks the
    // user, as the platform does, and the answer stays.
    if (status() == PhotoAuthorizationStatus::NotDetermined && userAnswer()) status() = userAnswer()();
    const bool allowed = status() == PhotoAuthorizationStatus::Authorized;
    MainLoop::main().post([image = std::move(image), completion = std::move(completion), allowed] {
        std::string error;
        if (!allowed)
            error = "The app is not allowed to save to the photo album";
        else if (!image)
            error = "There is no picture to save";
        else
            error = save(*image);
        if (completion) completion(image, error);
    });
}

}  // namespace velto::port::ui
