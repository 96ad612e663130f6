// The native Image: probe and record from memory and from files (disk and opened packages),
// the fields and GL formats a probe sets, reset, ids and the ImageSystem registration, and the
// texture deleted with the image.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/context/native_context.h"
#include "runtime/core/current_context.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/image_system.h"
#include "runtime/web/image/image.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/gl_harness.h"
#include "tests/support/log_capture.h"

namespace velto::image_test {
namespace {

// Images are bound objects: made with new, gone when their last reference is dropped.
struct ImageDeleter {
    void operator()(Image* image) const { image->dropRef(); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;
ImagePtr makeImage() { return ImagePtr(new Image()); }

TEST(Image, ProbesMemoryAndFilesWithoutDecoding) {
    test::TempDir dir("image-object");
    Bytes grey = palettePng(greyPicture());
    std::string rgbPath = makeWithConvert(opaquePicture(), dir.path(), "rgb.png", "", "PNG24:");
    std::string greyPath = makeWithConvert(greyPicture(), dir.path(), "grey.png",
                                           "-define png:color-type=4", "PNG:");
    ASSERT_FALSE(rgbPath.empty());
    ASSERT_FALSE(greyPath.empty());

    ImagePtr memory = makeImage();
    EXPECT_EQ(memory->getGLFormat(), GLenum(GL_INVALID_VALUE));  // never loaded
    EXPECT_EQ(memory->getGLInternalFormat(), GL_INVALID_VALUE);
    EXPECT_EQ(memory->getGLType(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(memory->texture(), Image::kNoTexture);
    ASSERT_TRUE(memory->initFromMemory(grey.data(), grey.size()));
    EXPECT_EQ(memory->width(), 5);
    EXPECT_EQ(memory->height(), 3);
    EXPECT_EQ(memory->components(), 4u);
    EXPECT_EQ(memory->formatCode(), 1);
    EXPECT_EQ(memory->getGLFormat(), GLenum(GL_RGBA));
    EXPECT_EQ(memory->getGLType(), GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(memory->getSourceKind(), Image::kSourceMemory);
    EXPECT_EQ(Bytes(memory->getData(), memory->getData() + memory->getDataSize()), grey);
    EXPECT_EQ(memory->getFilePath(), nullptr);
    EXPECT_FALSE(memory->isCompressed());

    struct Row {
        std::string path;
        int components, formatCode;
        GLenum format;
    } rows[] = {{rgbPath, 3, 2, GL_RGB}, {greyPath, 2, 4, GL_LUMINANCE_ALPHA}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ImagePtr file = makeImage();
        ASSERT_TRUE(file->initFromFile(row.path));
        EXPECT_EQ(file->components(), uint32_t(row.components));
        EXPECT_EQ(file->formatCode(), row.formatCode);
        EXPECT_EQ(file->getGLFormat(), row.format);
        EXPECT_EQ(GLenum(file->getGLInternalFormat()), row.format);
        EXPECT_EQ(file->getSourceKind(), Image::kSourceFile);
        EXPECT_STREQ(file->getFilePath(), row.path.c_str());
        EXPECT_EQ(file->getDataSize(), 0u) << "a file image keeps no bytes";
    }
}

TEST(Image, FailedProbesLogTheReasonAndChangeNothing) {
    test::TempDir dir("image-fail");
    std::string text = dir.write("notes.png", "these are not pixels");
    struct Row {
        const char* name;
        std::string path;
        const char* line;
    } rows[] = {
        {"missing", dir.path() + "/missing.png", "Could not load image can't fopen"},
        {"not an image", text, "Could not load image "},
        {"a folder", dir.path(), "Could not load image "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        ImagePtr image = makeImage();
        EXPECT_FALSE(image->initFromFile(row.path));
        ASSERT_EQ(log.texts("ERROR").size(), 1u);
        EXPECT_EQ(log.texts("ERROR")[0].rfind(row.line, 0), 0u) << log.texts("ERROR")[0];
        EXPECT_EQ(image->getSourceKind(), Image::kSourceNone);
        EXPECT_EQ(image->getFilePath(), nullptr);
        EXPECT_EQ(image->width(), 0);
    }
    test::LogCapture log;
    ImagePtr image = makeImage();
    EXPECT_FALSE(image->initFromMemory("GIF89a", 6));
    EXPECT_FALSE(image->initFromMemory(nullptr, 10));
    EXPECT_EQ(image->getDataSize(), 0u);
    EXPECT_EQ(log.texts("ERROR").size(), 2u);
}

// A relative name is the file front's (the opened packages, then the bundle): a file of that name
// in the process's current folder is never read.
TEST(Image, RelativeNamesAreReadFromOpenedPackagesNeverTheCurrentFolder) {
    test::TempDir dir("image-package");
    Bytes png = palettePng(translucentPicture());
    writeBytes(dir.path() + "/sprite.png", png);
    std::string zip = dir.path() + "/game.zip";
    int code = -1;
    std::string out = test::runTool("cd " + test::shellQuote(dir.path()) +
                                        " && zip -q -X game.zip sprite.png && rm sprite.png 2>&1",
                                    &code);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(FileUtils::openPackage(zip));
    writeBytes(dir.path() + "/sprite.png", palettePng(blocksPicture()));
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());

    ImagePtr image = makeImage();
    EXPECT_TRUE(image->initFromFile("sprite.png"));
    EXPECT_EQ(image->width(), 5);
    EXPECT_STREQ(image->getFilePath(), "sprite.png");
    // The decoder finds it the same way.
    int w = 0, h = 0;
    void* pixels = decodeImageFile("sprite.png", &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    EXPECT_TRUE(pixelsNear(static_cast<uint8_t*>(pixels), translucentPicture().rgba, 4, 5, 0));
    EXPECT_EQ(w, 5);
    freeImagePixels(pixels);
    FileUtils::closePackages();
    // Without the package the name is nowhere: the current folder's file does not stand in.
    EXPECT_FALSE(makeImage()->initFromFile("sprite.png"));
    std::filesystem::current_path(previous);
}

TEST(Image, RecordsKeepOneSourceAndResetEmpties) {
    test::TempDir dir("image-record");
    Bytes first = palettePng(translucentPicture());
    Bytes second = palettePng(Picture{1, 1, {1, 2, 3, 4}});
    std::string path = dir.path() + "/one.png";
    writeBytes(path, second);

    ImagePtr image = makeImage();
    ASSERT_TRUE(image->initFromMemory(first.data(), first.size()));
    // A second memory load keeps the first bytes and still answers true.
    EXPECT_TRUE(image->initFromMemory(second.data(), second.size()));
    EXPECT_EQ(image->width(), 5);
    EXPECT_EQ(image->getDataSize(), first.size());
    // A file load while bytes are held is refused: the path would not match the size.
    EXPECT_FALSE(image->initFromFile(path));
    EXPECT_EQ(image->getSourceKind(), Image::kSourceMemory);
    EXPECT_EQ(image->getFilePath(), nullptr);

    uint32_t id = image->id();
    image->reset();
    EXPECT_EQ(image->width(), 0);
    EXPECT_EQ(image->components(), 0u);
    EXPECT_EQ(image->formatCode(), 0);
    EXPECT_EQ(image->getDataSize(), 0u);
    EXPECT_EQ(image->getGLFormat(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(image->getSourceKind(), Image::kSourceMemory) << "source stays";
    EXPECT_EQ(image->id(), id) << "id stays";

    ASSERT_TRUE(image->initFromFile(path));
    EXPECT_EQ(image->width(), 1);
    EXPECT_EQ(image->getSourceKind(), Image::kSourceFile);
    // A file load after a file load takes the new file.
    std::string other = makeWithConvert(opaquePicture(), dir.path(), "rgb.png", "", "PNG24:");
    ASSERT_TRUE(image->initFromFile(other));
    EXPECT_EQ(image->width(), 5);
    EXPECT_EQ(image->components(), 3u);
    EXPECT_STREQ(image->getFilePath(), other.c_str());
}

TEST(Image, IdsCountUpAndRegisterWithTheImageSystemUntilReset) {
    test::LogCapture log;
    NativeContext context{RuntimeServices{}};
    ImageSystem images(&context);
    CurrentContext::setImageSystem(&images);
    {
        ImagePtr a = makeImage();
        ImagePtr b = makeImage();
        EXPECT_EQ(b->id(), a->id() + 1);
        EXPECT_EQ(images.getImage(a->id()), a.get());
        EXPECT_EQ(images.getImage(b->id()), b.get());
        a->reset();
        EXPECT_EQ(images.getImage(a->id()), nullptr);
        // A later load does not register it again, and destroying it does not complain.
        Bytes png = palettePng(translucentPicture());
        ASSERT_TRUE(a->initFromMemory(png.data(), png.size()));
        EXPECT_EQ(images.getImage(a->id()), nullptr);
    }
    EXPECT_EQ(images.size(), 0u);
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.texts("ERROR")[0];
    CurrentContext::setImageSystem(nullptr);
}

class ImageTexture : public test::GlTest {};

TEST_F(ImageTexture, TheTextureGoesWithTheImage) {
    GLuint names[2] = {};
    glGenTextures(2, names);
    for (GLuint name : names) {
        glBindTexture(GL_TEXTURE_2D, name);  // a name becomes a texture once bound
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        ImagePtr image = makeImage();
        image->setTexture(names[0]);
    }
    EXPECT_FALSE(glIsTexture(names[0]));
    EXPECT_TRUE(glIsTexture(names[1])) << "only the image's own texture is deleted";
    {
        ImagePtr image = makeImage();  // no texture: nothing is deleted
    }
    EXPECT_TRUE(glIsTexture(names[1]));
    glDeleteTextures(1, &names[1]);
}

}  // namespace
}  // namespace velto::image_test
