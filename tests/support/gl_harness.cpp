/*
 * Gives a test an EGL context with a drawable attached to a framebuffer of its own, and the
 * helpers to draw into it and read it back. The constructor stops at the first step that fails and
 * keeps the error, which GlTest turns into a failed set-up. Operations bind the harness's context
 * and framebuffer first, so harnesses can be used in turn on one thread. Pixel coordinates count
 * from the top-left corner.
 */
#include "tests/support/gl_harness.h"

#include <cstdlib>
#include <cstring>

#include "tests/support/gl_readback.h"

namespace velto::test {

// The casts print channels as numbers, since a stream writes an 8-bit value as a character.
void PrintTo(const Rgba& c, std::ostream* out) {
    *out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    PrintTo(c, &out);
    return out;
}

// The tolerance applies to each channel separately and is inclusive: with 2, values of 100 and 102
// match and 100 and 103 do not.
bool near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// The order matters: the context must be current before the drawable and the framebuffer are made,
// because GL calls act on the current context. After an early return the remaining members stay
// empty, which bind() and the destructor check for.
GlHarness::GlHarness(int width, int height, const port::EglContext* shareWith) {
    context_ = port::EglContext::create(shareWith, &error_);
    if (!context_) return;
    if (!port::EglContext::makeCurrent(context_, &error_)) return;
    drawable_ = port::LayerDrawable::create(width, height, &error_);
    if (!drawable_) return;
    glGenFramebuffers(1, &framebuffer_);
    if (!drawable_->attach(framebuffer_, &error_)) return;
    bind();
}

GlHarness::~GlHarness() {
    if (!context_) return;
    // The framebuffer belongs to this context alone; delete it there.
    if (port::EglContext::makeCurrent(context_)) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        // The drawable is released while its context is still current, and only then is the
        // context let go from the thread.
        drawable_.reset();
        port::EglContext::makeCurrent(nullptr);
    }
}

void GlHarness::bind() {
    if (!context_ || !drawable_) return;
    port::EglContext::makeCurrent(context_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, drawable_->width(), drawable_->height());
}

// Needs a harness that was set up successfully. The second bind() sets the viewport to the new
// size; without it, drawing would still be scaled to the old one.
bool GlHarness::resize(int width, int height, std::string* error) {
    bind();
    if (!drawable_->resize(width, height, error)) return false;
    bind();
    return true;
}

bool GlHarness::present(std::string* error) {
    bind();
    return port::gl::present(*drawable_, error);
}

// The return type is a reference, so without a headless sink the test is marked as failed and gets
// a placeholder, which lets it run on instead of following a null pointer.
port::HeadlessFrameSink& GlHarness::sink() {
    if (auto* headless = drawable_ ? drawable_->headlessSink() : nullptr) return *headless;
    ADD_FAILURE() << "the harness drawable has no headless frame sink";
    return noSink_;
}

// The whole rectangle must lie inside the drawable, or the test fails and the result is empty. The
// sums are taken in 64 bits so that a huge x or w cannot overflow and pass the check. For the
// flip, in a drawable 8 high, y = 2 with h = 3 covers top-down rows 2 to 4, which are GL rows 3 to
// 5, so the read starts at 8 - 2 - 3 = 3.
std::vector<uint8_t> GlHarness::readPixels(int x, int y, int w, int h) {
    if (!drawable_ || x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > width() ||
        int64_t(y) + h > height()) {
        ADD_FAILURE() << "readPixels(" << x << "," << y << "," << w << "," << h
                      << ") is outside the " << width() << "x" << height() << " drawable";
        return {};
    }
    bind();
    // GL's origin is the bottom-left corner: the top row y sits at GL row height-1-y.
    return readFramebuffer(framebuffer_, x, height() - y - h, w, h);
}

Rgba GlHarness::pixelAt(int x, int y) {
    auto p = readPixels(x, y, 1, 1);
    // A failed read gives a default Rgba; the failure is already recorded.
    if (p.size() != 4) return {};
    return {p[0], p[1], p[2], p[3]};
}

void GlTest::SetUp() {
    gl_ = std::make_unique<GlHarness>(width_, height_);
    ASSERT_TRUE(gl_->ok()) << gl_->error();
}

namespace {

// Returns 0 after recording the compile log and the source, with the shader already deleted.
GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << "shader does not compile: " << log << "\n" << source;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Both shaders are compiled before either is checked, so one run reports the errors of both. The
// caller owns the program returned, and 0 means failure.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (!vs || !fs) {
        // GL ignores the name 0, so only the shader that did compile is deleted.
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect at link time, so this must come before glLinkProgram.
    // drawTexture() relies on "position" being 0.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    // Attached shaders are only marked here and go away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        ADD_FAILURE() << "program does not link: " << log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Fills the current viewport of whichever framebuffer is bound. The vertex shader flips v: the top
// edge, y = 1, gives 0.5 - 0.5 = 0, so the first row of the texture's data lands at the top. The
// texture stays bound to unit 0 afterwards.
void drawTexture(GLuint texture) {
    static const char* kVertex =
        "attribute vec2 position;\n"
        "varying vec2 uv;\n"
        "void main() {\n"
        "  uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);\n"
        "  gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    static const char* kFragment =
        "precision mediump float;\n"
        "varying vec2 uv;\n"
        "uniform sampler2D image;\n"
        "void main() { gl_FragColor = texture2D(image, uv); }\n";
    GLuint program = buildProgram(kVertex, kFragment);
    if (!program) return;
    static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glUseProgram(program);
    // glUniform1i acts on the program in use, so glUseProgram comes first. The value 0 names
    // texture unit 0, made active below.
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnableVertexAttribArray(0);
    // With a buffer bound, the last argument is an offset into it rather than a pointer.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
}

GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba) {
    // GL reads width * height * 4 bytes without knowing the vector's size, so 2x3 needs exactly
    // 24.
    if (rgba.size() != size_t(width) * size_t(height) * 4) {
        ADD_FAILURE() << "makeTexture: " << rgba.size() << " bytes for " << width << "x" << height;
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are packed without padding. At an alignment of 8, GL would expect the 12-byte rows
    // of a 3-pixel-wide image to take 16 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest sampling also keeps exact texel colours for comparison.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace velto::test
