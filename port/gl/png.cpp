/*
 * Turns RGBA8 pixels into PNG bytes and back through libpng's simplified API, in memory, with the
 * file handling kept apart from it. write() encodes first and touches the disk only when that
 * worked, then goes through a temporary file. read() loads a bounded regular file and leaves the
 * rest to decode(). Failures come back as false or nullopt, with the reason in error when the
 * caller passed one.
 */
#include "port/gl/png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace velto::port::png {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// A PNG file bigger than this is not an image we would ever have written or shipped.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

// The buffer must match the size exactly: 2x3 pixels need 24 bytes, and 23 or 25 are refused. With
// both sides positive and at most 2^31 - 1, the 64-bit product cannot overflow.
bool checkPixels(size_t size, int width, int height, std::string* error) {
    if (width <= 0 || height <= 0 || uint64_t(width) > PNG_UINT_31_MAX ||
        uint64_t(height) > PNG_UINT_31_MAX) {
        setError(error, "png: bad image size " + std::to_string(width) + "x" +
                            std::to_string(height));
        return false;
    }
    uint64_t want = uint64_t(width) * uint64_t(height) * 4;
    if (uint64_t(size) != want) {
        setError(error, "png: " + std::to_string(width) + "x" + std::to_string(height) +
                            " RGBA needs " + std::to_string(want) + " bytes, got " +
                            std::to_string(size));
        return false;
    }
    return true;
}

// write() may take only part of the data, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(const uint8_t* rgba, size_t size, int width, int height,
                                           std::string* error) {
    if (!rgba) {
        setError(error, "png: no pixels");
        return std::nullopt;
    }
    if (!checkPixels(size, width, height, error)) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    const png_int_32 stride = png_int_32(width) * 4;
    png_alloc_size_t needed = 0;
    // With no memory given, libpng only works out the encoded size and puts it in needed; the
    // second call then writes into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &needed, 0, rgba, stride, nullptr)) {
        setError(error, std::string("png: cannot encode: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    std::vector<uint8_t> out(needed);
    if (!png_image_write_to_memory(&image, out.data(), &needed, 0, rgba, stride, nullptr)) {
        setError(error, std::string("png: cannot encode: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    // The second call sets needed to the bytes it really wrote, so the vector ends where the PNG
    // does.
    out.resize(needed);
    return out;
}

bool write(const std::string& path, const uint8_t* rgba, size_t size, int width, int height,
           std::string* error) {
    auto bytes = encode(rgba, size, width, height, error);
    if (!bytes) return false;

    static std::atomic<uint64_t> counter{0};
    // The temporary file sits beside the target, so the rename stays within one filesystem and
    // replaces the target in one step. Process id and counter keep concurrent writers apart: the
    // first write of shot.png in process 42 uses shot.png.tmp-42-0.
    const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, "png: cannot create " + temp + ": " + std::strerror(errno));
        return false;
    }
    // Synced before the rename, so that a crash cannot leave the final name on data that never
    // reached the disk.
    bool ok = writeAll(fd, bytes->data(), bytes->size()) && ::fsync(fd) == 0;
    // Saved at once because close() and unlink() may change errno; a failing close() counts only
    // when nothing failed before it.
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, "png: cannot write " + temp + ": " + std::strerror(savedErrno));
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        savedErrno = errno;
        ::unlink(temp.c_str());
        setError(error, "png: cannot rename to " + path + ": " + std::strerror(savedErrno));
        return false;
    }
    return true;
}

std::optional<Image> decode(const uint8_t* bytes, size_t size, std::string* error,
                            uint64_t maxPixels) {
    if (!bytes || size == 0) {
        setError(error, "png: no data");
        return std::nullopt;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        setError(error, std::string("png: not a readable PNG: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    // Only the header has been read here, so a huge claimed size is refused before its pixels are
    // allocated. The default limit of 2^26 pixels admits 8192x8192, which takes 256 MB as RGBA.
    // The width limit keeps width * 4 within the signed 32-bit stride passed below.
    if (image.width == 0 || image.height == 0 || image.width > PNG_UINT_31_MAX / 4 ||
        pixels > maxPixels) {
        setError(error, "png: image size " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " is out of range");
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.resize(size_t(pixels * 4));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), png_int_32(image.width * 4),
                               nullptr)) {
        setError(error, std::string("png: cannot decode: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::optional<Image> read(const std::string& path, std::string* error, uint64_t maxPixels) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "png: cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the file examined is the one that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        uint64_t(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        setError(error, "png: " + path + " is not a regular file of a sensible size");
        return std::nullopt;
    }
    std::vector<uint8_t> data(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error stops the loop, and data is cut to what arrived, so decode()
        // is not given zero padding as file content.
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    data.resize(done);
    std::string why;
    auto image = decode(data.data(), data.size(), &why, maxPixels);
    if (!image) setError(error, why + " (" + path + ")");
    return image;
}

}  // namespace velto::port::png
