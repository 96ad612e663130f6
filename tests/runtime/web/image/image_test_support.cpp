/*
 * Makes pixel data and image files for tests, and reads or compares the results. The generated
 * pictures are tightly packed RGBA bytes, from which the later steps derive channel subsets, raw
 * files for ImageMagick or PNG bytes. The two PNG writers share the same chunk helpers, while the
 * ImageMagick route leaves its files in a directory the caller supplies. Failures of the outside
 * tools are recorded as gtest failures and also returned as an empty or false result, so a caller
 * has to check the result before using it.
 */
#include "tests/runtime/web/image/image_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace velto::image_test {

namespace {

// The pixels start as transparent black. Widening to size_t before multiplying keeps the byte
// count from overflowing int.
Picture picture(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(size_t(width) * height * 4, 0);
    return p;
}

// Most significant byte first, as PNG wants its integers: 16000 (0x3E80) goes out as 00 00 3E 80.
void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, but the CRC covers the type and the data, so both are joined
// in one buffer first. The type must have at least four characters.
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

}  // namespace

Picture translucentPicture() {
    Picture p = picture(5, 3);
    const uint8_t alphas[15] = {255, 128, 0, 1, 254, 200, 64, 255, 32, 100, 16, 240, 180, 90, 255};
    for (int i = 0; i < 15; ++i) {
        uint8_t* px = &p.rgba[size_t(i) * 4];
        // The factors keep red and green within a byte without wrapping: at i = 14 red is 241 and
        // green is 73. Blue does wrap, from 994 to 226.
        px[0] = uint8_t(17 * i + 3);
        px[1] = uint8_t(255 - 13 * i);
        px[2] = uint8_t((i * 71) % 256);
        px[3] = alphas[i];
    }
    return p;
}

Picture opaquePicture() {
    Picture p = translucentPicture();
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
}

Picture greyPicture() {
    Picture p = translucentPicture();
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        // i / 4 is the pixel number, so the levels run from 2 to 254 in steps of 18 and no two
        // pixels share one.
        uint8_t g = uint8_t(18 * (i / 4) + 2);
        p.rgba[i] = p.rgba[i + 1] = p.rgba[i + 2] = g;
    }
    return p;
}

Picture blocksPicture() {
    Picture p = picture(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* px = &p.rgba[(size_t(y) * 16 + x) * 4];
            bool left = x < 8;
            px[0] = left ? 200 : 30;
            px[1] = left ? 60 : 140;
            px[2] = left ? 40 : 220;
            px[3] = 255;
        }
    return p;
}

Picture noisePicture(int width, int height, uint32_t seed) {
    Picture p = picture(width, height);
    // The added 1 lets seed 0 start at state 1; from state 0 the xorshift below would yield zeros
    // forever.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : p.rgba) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return p;
}

Bytes channels(const Picture& picture, int components) {
    Bytes out;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t* p = &picture.rgba[i];
        if (components >= 3) {
            out.insert(out.end(), p, p + 3);
            if (components == 4) out.push_back(p[3]);
        } else {
            // The weights add up to 256, so the shift brings white back to exactly 255. The colour
            // (200, 60, 40) gives 25560 >> 8 = 99.
            out.push_back(uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8));
            if (components == 2) out.push_back(p[3]);
        }
    }
    return out;
}

Bytes flipped(const Bytes& pixels, int rowBytes) {
    Bytes out;
    // Copies whole rows starting from the end. Testing end against rowBytes before subtracting
    // keeps the unsigned value from wrapping; rowBytes must be positive for the loop to advance.
    for (size_t end = pixels.size(); end >= size_t(rowBytes); end -= size_t(rowBytes))
        out.insert(out.end(), pixels.begin() + long(end - rowBytes), pixels.begin() + long(end));
    return out;
}

std::string convertTool() {
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

std::string makeWithConvert(const Picture& picture, const std::string& dir, const std::string& name,
                            const std::string& arguments, const std::string& outputPrefix) {
    std::string raw = dir + "/" + name + ".rgba";
    std::string out = dir + "/" + name;
    writeBytes(raw, picture.rgba);
    // Raw RGBA has no header, so the size and depth must come before the input. The arguments are
    // left unquoted so that they can hold several options, while the paths are quoted.
    std::string command = convertTool() + " -size " + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + " -depth 8 rgba:" +
                          test::shellQuote(raw) + " " + arguments + " " +
                          test::shellQuote(outputPrefix + out) + " 2>&1";
    int code = -1;
    std::string output = test::runTool(command, &code);
    if (code != 0) {
        ADD_FAILURE() << command << " failed (" << code << "): " << output;
        return "";
    }
    return out;
}

bool readWithConvert(const std::string& path, Picture* out) {
    int code = -1;
    std::string size = test::runTool("identify -format '%w %h' " + test::shellQuote(path) + " 2>&1", &code);
    int w = 0, h = 0;
    if (code != 0 || sscanf(size.c_str(), "%d %d", &w, &h) != 2) {
        ADD_FAILURE() << "identify cannot read " << path << ": " << size;
        return false;
    }
    // Here stderr is dropped instead of merged: the pixels arrive on stdout, and a warning among
    // them would spoil the byte count checked next. The output picture is filled only after that
    // check.
    std::string pixels =
        test::runTool(convertTool() + " " + test::shellQuote(path) + " -depth 8 rgba:- 2>/dev/null", &code);
    if (code != 0 || pixels.size() != size_t(w) * h * 4) {
        ADD_FAILURE() << "convert cannot read " << path << " (" << pixels.size() << " bytes)";
        return false;
    }
    out->width = w;
    out->height = h;
    out->rgba.assign(pixels.begin(), pixels.end());
    return true;
}

Bytes buildPng(int width, int height, int bitDepth, int colorType, const Bytes& rows,
               const Bytes& plte, const Bytes& trns) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {uint8_t(bitDepth), uint8_t(colorType), 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (!plte.empty()) chunk(png, "PLTE", plte);
    if (!trns.empty()) chunk(png, "tRNS", trns);
    // Each scanline gets filter type 0.
    size_t rowBytes = rows.size() / size_t(height);
    Bytes filtered;
    for (int y = 0; y < height; ++y) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + long(y * rowBytes),
                        rows.begin() + long((y + 1) * rowBytes));
    }
    // compressBound gives the largest size the output can need. compress then overwrites it with
    // the real length, to which the buffer is cut.
    uLongf size = compressBound(uLong(filtered.size()));
    Bytes idat(size);
    compress(idat.data(), &size, filtered.data(), uLong(filtered.size()));
    idat.resize(size);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

Bytes palettePng(const Picture& picture) {
    Bytes plte, trns, rows;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        plte.insert(plte.end(), picture.rgba.begin() + long(i), picture.rgba.begin() + long(i + 3));
        trns.push_back(picture.rgba[i + 3]);
        // The index is a single byte, so the picture may have at most 256 pixels.
        rows.push_back(uint8_t(i / 4));
    }
    bool opaque = std::all_of(trns.begin(), trns.end(), [](uint8_t a) { return a == 255; });
    return buildPng(picture.width, picture.height, 8, 3, rows, plte, opaque ? Bytes() : trns);
}

::testing::AssertionResult pixelsNear(const uint8_t* actual, const Bytes& expected, int components,
                                      int width, int tolerance) {
    if (!actual) return ::testing::AssertionFailure() << "no pixels";
    std::ostringstream diff;
    int bad = 0;
    // The length comes from the expected bytes, so the actual buffer must hold at least as many.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::abs(int(actual[i]) - int(expected[i])) <= tolerance) continue;
        size_t pixel = i / size_t(components);
        // Only the first six differences are spelled out, but all are counted. With 4 components
        // and width 5, byte 46 is channel 2 of pixel 11, shown as (1,2)[2].
        if (bad++ < 6)
            diff << " (" << pixel % size_t(width) << "," << pixel / size_t(width) << ")["
                 << i % size_t(components) << "] " << int(actual[i]) << " != " << int(expected[i]);
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " channel(s) off by more than " << tolerance
                                         << ":" << diff.str();
}

Bytes declaringImage(const char* format, int width, int height, const std::string& dir) {
    auto le16 = [](Bytes& b, int v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto le32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const std::string kind = format;
    if (kind == "gif") {
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
        le16(gif, width);
        le16(gif, height);
        gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});  // 2 colours
        le16(gif, 0);
        le16(gif, 0);
        le16(gif, width);
        le16(gif, height);
        gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
        return gif;
    }
    if (kind == "bmp") {
        Bytes bmp = {'B', 'M'};
        // File size and pixel offset are both 54, the 14-byte file header plus the 40-byte info
        // header, since no pixels follow.
        le32(bmp, 54);
        le32(bmp, 0);
        le32(bmp, 54);
        le32(bmp, 40);
        le32(bmp, uint32_t(width));
        le32(bmp, uint32_t(height));
        le16(bmp, 1);
        le16(bmp, 24);
        for (int i = 0; i < 6; ++i) le32(bmp, i == 2 || i == 3 ? 2835 : 0);
        return bmp;
    }
    if (kind == "png") {
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr;
        put32(ihdr, uint32_t(width));
        put32(ihdr, uint32_t(height));
        ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});
        chunk(png, "IHDR", ihdr);
        // One zero row deflated height times: the file stays small, and so does the making.
        const Bytes row(1 + (size_t(width) + 7) / 8, 0);
        z_stream z{};
        deflateInit(&z, 9);
        Bytes idat;
        uint8_t out[16384];
        // One pass more than there are rows: the last brings no input and only finishes the
        // stream. A row is its filter byte plus the bits rounded up to bytes, so width 10 takes 3.
        for (int y = 0; y <= height; ++y) {
            z.next_in = const_cast<uint8_t*>(row.data());
            z.avail_in = y < height ? uInt(row.size()) : 0;
            const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
            // A completely filled buffer may mean that deflate holds more output, so it is called
            // again until some room is left.
            do {
                z.next_out = out;
                z.avail_out = sizeof out;
                deflate(&z, flush);
                idat.insert(idat.end(), out, out + (sizeof out - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        chunk(png, "IDAT", idat);
        chunk(png, "IEND", {});
        return png;
    }
    if (kind == "jpeg") {
        const std::string path = makeWithConvert(blocksPicture(), dir, "declaring.jpg", "-interlace JPEG", "JPEG:");
        if (path.empty()) return {};
        Bytes jpeg = readBytes(path);
        // Walk the markers to the frame header (SOF0 to SOF2) and give it the size.
        size_t at = 2;
        // The bound keeps the last byte touched below, at + 8, inside the file.
        while (at + 9 < jpeg.size() && jpeg[at] == 0xFF) {
            const uint8_t marker = jpeg[at + 1];
            if (marker >= 0xC0 && marker <= 0xC2) {
                // Height comes before width, after the marker, the segment length and the
                // precision byte. Both are big-endian, so a height of 16000 is stored as 3E 80.
                jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
                jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
                return jpeg;
            }
            // A segment's length includes its own two bytes but not the marker's two: a length of
            // 16 moves on by 18.
            at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        }
        ADD_FAILURE() << "no frame header in ImageMagick's JPEG";
        return {};
    }
    ADD_FAILURE() << "no such format: " << kind;
    return {};
}

}  // namespace velto::image_test
