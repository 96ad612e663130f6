#include "port/gl/drawable.h"

#include <GLES2/gl2ext.h>

#include <vector>

#include "port/gl/context.h"
#include "port/gl/display.h"

namespace velto::port {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

bool checkSize(int width, int height, std::string* error) {
    const int limit = gl::maxRenderbufferSize();
    if (width < 1 || height < 1 || width > limit || height > limit) {
        setError(error, "drawable size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is outside 1.." + std::to_string(limit));
        return false;
    }
    return true;
}

// The drawable's objects live in one share group; GL calls on them need a context of it.
bool checkCurrent(const std::shared_ptr<ShareGroup>& group, const char* what,
                  std::string* error) {
    EglContext* current = EglContext::current();
    if (!current) {
        setError(error, std::string(what) + " needs a current GL context");
        return false;
    }
    if (group && current->shareGroup() != group) {
        setError(error, std::string(what) + " needs a current context of the drawable's share group");
        return false;
    }
    return true;
}

// Gives the bound renderbuffer storage and confirms it took: a failed allocation leaves the old
// size, and asking is kinder to the caller than draining glGetError.
bool storage(GLuint renderbuffer, GLenum format, int width, int height) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    GLint gotWidth = 0, gotHeight = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &gotWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &gotHeight);
    return gotWidth == width && gotHeight == height;
}

// Restores the caller's renderbuffer binding on scope exit.
class RenderbufferBindingGuard {
public:
    RenderbufferBindingGuard() { glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous_); }
    ~RenderbufferBindingGuard() { glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous_)); }

private:
    GLint previous_ = 0;
};

class FramebufferBindingGuard {
public:
    FramebufferBindingGuard() { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_); }
    ~FramebufferBindingGuard() { glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_)); }

private:
    GLint previous_ = 0;
};

std::string framebufferStatusText(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "attachments differ in size";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported formats";
    default: return "status " + std::to_string(status);
    }
}

}  // namespace

std::unique_ptr<LayerDrawable> LayerDrawable::create(int width, int height, std::string* error) {
    if (!checkCurrent(nullptr, "creating a drawable", error)) return nullptr;
    if (!checkSize(width, height, error)) return nullptr;
    std::unique_ptr<LayerDrawable> drawable(new LayerDrawable);
    drawable->group_ = EglContext::current()->shareGroup();
    drawable->sink_ = std::make_shared<HeadlessFrameSink>();
    RenderbufferBindingGuard keep;
    GLuint names[2] = {0, 0};
    glGenRenderbuffers(2, names);
    drawable->color_ = names[0];
    drawable->depthStencil_ = names[1];
    if (!storage(drawable->color_, GL_RGBA8_OES, width, height) ||
        !storage(drawable->depthStencil_, GL_DEPTH24_STENCIL8_OES, width, height)) {
        setError(error, "the driver could not allocate a " + std::to_string(width) + "x" +
                            std::to_string(height) + " drawable");
        return nullptr;  // the destructor deletes the names
    }
    drawable->width_ = width;
    drawable->height_ = height;
    return drawable;
}

LayerDrawable::~LayerDrawable() {
    if (!group_ || (color_ == 0 && depthStencil_ == 0)) return;
    GLuint names[2] = {color_, depthStencil_};
    group_->withContext([&] { glDeleteRenderbuffers(2, names); });
}

bool LayerDrawable::attach(GLuint framebuffer, std::string* error) {
    if (!checkCurrent(group_, "attaching a drawable", error)) return false;
    if (framebuffer == 0) {
        setError(error, "a drawable attaches to a framebuffer object, not the default framebuffer");
        return false;
    }
    FramebufferBindingGuard keep;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    // ES 2 has no combined depth-stencil attachment point: the packed buffer goes on both.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil_);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        setError(error, "framebuffer with the drawable is incomplete: " +
                            framebufferStatusText(status));
        return false;
    }
    return true;
}

bool LayerDrawable::resize(int width, int height, std::string* error) {
    if (!checkCurrent(group_, "resizing a drawable", error)) return false;
    if (!checkSize(width, height, error)) return false;
    if (width == width_ && height == height_) return true;
    RenderbufferBindingGuard keep;
    if (!storage(color_, GL_RGBA8_OES, width, height)) {
        setError(error, "the driver could not resize the drawable to " + std::to_string(width) +
                            "x" + std::to_string(height));
        return false;
    }
    if (!storage(depthStencil_, GL_DEPTH24_STENCIL8_OES, width, height)) {
        storage(color_, GL_RGBA8_OES, width_, height_);
        setError(error, "the driver could not resize the drawable to " + std::to_string(width) +
                            "x" + std::to_string(height));
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void LayerDrawable::setFrameSink(std::shared_ptr<FrameSink> sink) {
    sink_ = sink ? std::move(sink) : std::make_shared<HeadlessFrameSink>();
}

HeadlessFrameSink* LayerDrawable::headlessSink() const {
    return dynamic_cast<HeadlessFrameSink*>(sink_.get());
}

namespace gl {

bool present(LayerDrawable& drawable, std::string* error) {
    if (!checkCurrent(drawable.shareGroup(), "presenting a drawable", error)) return false;
    const int width = drawable.width();
    const int height = drawable.height();
    const size_t rowBytes = size_t(width) * 4;

    Frame frame;
    frame.width = width;
    frame.height = height;
    if (!drawable.frameSink()->wantsPixels()) {
        // Nobody looks at this frame's pixels: it is still presented (and counted), finished as
        // a read-back would have finished it, so that a frame's cost stays the same apart from
        // the copy.
        glFinish();
        drawable.frameSink()->present(std::move(frame));
        return true;
    }
    // Read into a buffer the thread keeps; the frame's own buffer is then written once, rows in
    // reverse (GL rows run bottom-up, frames top row first), rather than cleared, read into and
    // swapped row by row: of a phone-sized frame, that is 6 MB of memory traffic less.
    thread_local std::vector<uint8_t> readBack;
    readBack.resize(rowBytes * size_t(height));
    {
        // A framebuffer of our own: framebuffers are not shared between contexts, and the
        // caller's may hold other attachments or be mid-use.
        FramebufferBindingGuard keepFramebuffer;
        GLint previousAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  drawable.colorRenderbuffer());
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status == GL_FRAMEBUFFER_COMPLETE) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
            glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
        }
        glDeleteFramebuffers(1, &framebuffer);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            setError(error, "cannot read the drawable back: " + framebufferStatusText(status));
            return false;
        }
    }
    frame.rgba.reserve(rowBytes * size_t(height));
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = readBack.data() + size_t(y) * rowBytes;
        frame.rgba.insert(frame.rgba.end(), row, row + rowBytes);
    }
    drawable.frameSink()->present(std::move(frame));
    return true;
}

}  // namespace gl

}  // namespace velto::port
