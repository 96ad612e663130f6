// Share groups and current contexts: what is visible where, and which thread holds what.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <thread>

#include "port/gl/context.h"
#include "port/gl/display.h"
#include "port/gl/drawable.h"
#include "tests/support/gl_harness.h"

namespace velto::port {
namespace {

using test::GlHarness;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::Rgba;

constexpr Rgba kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// Top row red, green; bottom row blue, white: any flip or mix-up shows.
std::vector<uint8_t> quadrants() {
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
}

TEST(GlDisplay, IsAvailableHeadless) {
    std::string error;
    ASSERT_TRUE(gl::available(&error)) << error;
    EXPECT_FALSE(gl::rendererName().empty());
    EXPECT_NE(gl::versionString().find("OpenGL ES"), std::string::npos) << gl::versionString();
}

TEST(GlShareGroup, TextureFilledInOneContextIsSampledInAnotherOfTheGroup) {
    GlHarness maker(8, 8);
    ASSERT_TRUE(maker.ok()) << maker.error();
    GLuint texture = test::makeTexture(2, 2, quadrants());
    glFlush();  // uploads must reach the driver before another context samples them

    GlHarness sharer(8, 8, maker.context().get());
    ASSERT_TRUE(sharer.ok()) << sharer.error();
    EXPECT_TRUE(sharer.context()->sharesWith(*maker.context()));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    test::drawTexture(texture);
    EXPECT_EQ(sharer.pixelAt(1, 1), kRed);
    EXPECT_EQ(sharer.pixelAt(6, 1), kGreen);
    EXPECT_EQ(sharer.pixelAt(1, 6), kBlue);
    EXPECT_EQ(sharer.pixelAt(6, 6), kWhite);

    // Another group has its own namespace: the name is unknown there, and binding it makes an
    // empty texture that samples as opaque black.
    GlHarness stranger(8, 8);
    ASSERT_TRUE(stranger.ok()) << stranger.error();
    EXPECT_FALSE(stranger.context()->sharesWith(*maker.context()));
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    test::drawTexture(texture);
    EXPECT_EQ(stranger.pixelAt(1, 1), kBlack);
    EXPECT_EQ(stranger.pixelAt(6, 6), kBlack);
}

TEST(GlShareGroup, SharedObjectKindsAreVisibleOnlyInsideTheGroup) {
    GlHarness maker(4, 4);
    ASSERT_TRUE(maker.ok()) << maker.error();
    GLuint texture = test::makeTexture(1, 1, {1, 2, 3, 4});
    GLuint buffer = 0, renderbuffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);  // names become objects on first bind
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GLuint program = glCreateProgram();
    glFlush();

    struct Kind {
        const char* name;
        GLboolean (*is)(GLuint);
        GLuint object;
    };
    const Kind kinds[] = {{"texture", glIsTexture, texture},
                          {"buffer", glIsBuffer, buffer},
                          {"renderbuffer", glIsRenderbuffer, renderbuffer},
                          {"program", glIsProgram, program}};

    auto sharer = EglContext::create(maker.context().get());
    auto stranger = EglContext::create();
    ASSERT_TRUE(sharer && stranger);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(EglContext::makeCurrent(sharer));
        EXPECT_EQ(kind.is(kind.object), GL_TRUE);
        ASSERT_TRUE(EglContext::makeCurrent(stranger));
        EXPECT_EQ(kind.is(kind.object), GL_FALSE);
    }
}

TEST(EglContext, CurrentIsPerThreadAndExclusive) {
    GlHarness main(4, 4);
    ASSERT_TRUE(main.ok()) << main.error();
    GLuint texture = test::makeTexture(1, 1, {9, 8, 7, 255});
    glFlush();
    auto worker = EglContext::create(main.context().get());
    ASSERT_TRUE(worker);

    std::string stolenError;
    bool stolen = true, ownWorks = false, seesTexture = false;
    EglContext* currentAtStart = main.context().get();
    std::thread thread([&] {
        currentAtStart = EglContext::current();
        // The main thread holds its context; it cannot be current here too.
        stolen = EglContext::makeCurrent(main.context(), &stolenError);
        if (EglContext::makeCurrent(worker)) {
            ownWorks = EglContext::current() == worker.get();
            seesTexture = glIsTexture(texture) == GL_TRUE;
            EglContext::makeCurrent(nullptr);
        }
    });
    thread.join();
    EXPECT_EQ(currentAtStart, nullptr);
    EXPECT_FALSE(stolen);
    EXPECT_NE(stolenError.find("EGL_BAD_ACCESS"), std::string::npos) << stolenError;
    EXPECT_TRUE(ownWorks);
    EXPECT_TRUE(seesTexture);
    EXPECT_EQ(EglContext::current(), main.context().get());  // untouched by the other thread

    // Once released here, the other thread may take it.
    ASSERT_TRUE(EglContext::makeCurrent(nullptr));
    EXPECT_EQ(EglContext::current(), nullptr);
    bool taken = false;
    std::thread([&] {
        taken = EglContext::makeCurrent(main.context()) && EglContext::current() == main.context().get();
        // Ending the thread releases the context.
    }).join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(EglContext::makeCurrent(main.context()));
}

TEST(EglContext, ACurrentContextLivesUntilReleased) {
    auto context = EglContext::create();
    ASSERT_TRUE(context);
    std::weak_ptr<EglContext> watch = context;
    ASSERT_TRUE(EglContext::makeCurrent(std::move(context)));
    EXPECT_FALSE(watch.expired());
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    ASSERT_TRUE(EglContext::makeCurrent(nullptr));
    EXPECT_TRUE(watch.expired());

    // A thread that ends with a context current gives it up.
    auto other = EglContext::create();
    ASSERT_TRUE(other);
    watch = other;
    std::thread([context = std::move(other)]() mutable {
        EglContext::makeCurrent(std::move(context));
    }).join();
    EXPECT_TRUE(watch.expired());
}

TEST(GlShareGroup, DrawableDestroyedAwayFromItsGroupStillFreesItsRenderbuffers) {
    GlHarness owner(4, 4);
    ASSERT_TRUE(owner.ok()) << owner.error();
    auto drawable = LayerDrawable::create(8, 8);
    ASSERT_TRUE(drawable);
    const GLuint color = drawable->colorRenderbuffer();
    const GLuint depth = drawable->depthStencilRenderbuffer();
    EXPECT_EQ(glIsRenderbuffer(color), GL_TRUE);

    // Destroyed while a context of another group is current: that context stays current.
    GlHarness other(4, 4);
    ASSERT_TRUE(other.ok()) << other.error();
    GLuint otherTexture = test::makeTexture(1, 1, {0, 0, 0, 255});
    drawable.reset();
    EXPECT_EQ(EglContext::current(), other.context().get());
    EXPECT_EQ(glIsTexture(otherTexture), GL_TRUE);

    // And destroyed on a thread with no context at all.
    ASSERT_TRUE(EglContext::makeCurrent(owner.context()));
    auto second = LayerDrawable::create(8, 8);
    ASSERT_TRUE(second);
    const GLuint secondColor = second->colorRenderbuffer();
    ASSERT_TRUE(EglContext::makeCurrent(nullptr));
    std::thread([&] { second.reset(); }).join();

    ASSERT_TRUE(EglContext::makeCurrent(owner.context()));
    glFinish();
    EXPECT_EQ(glIsRenderbuffer(color), GL_FALSE);
    EXPECT_EQ(glIsRenderbuffer(depth), GL_FALSE);
    EXPECT_EQ(glIsRenderbuffer(secondColor), GL_FALSE);
}

TEST(GlShareGroup, ADrawableOutlivesEveryContextOfItsGroup) {
    std::unique_ptr<LayerDrawable> drawable;
    {
        auto context = EglContext::create();
        ASSERT_TRUE(context);
        ASSERT_TRUE(EglContext::makeCurrent(context));
        drawable = LayerDrawable::create(4, 4);
        ASSERT_TRUE(drawable);
        ASSERT_TRUE(EglContext::makeCurrent(nullptr));
    }
    std::weak_ptr<ShareGroup> group = drawable->shareGroup();
    EXPECT_FALSE(group.expired());
    drawable.reset();  // deletes through the group's own context, then the group goes
    EXPECT_TRUE(group.expired());
}

}  // namespace
}  // namespace velto::port
