#include "runtime/render/splash/velto_splash.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/image_format.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/gl/screen_presenter.h"

namespace velto {

// The logo's PNG bytes, compiled in from velto_logo.png.
extern const unsigned char kVeltoLogoPng[];
extern const unsigned long kVeltoLogoPng_size;

const char* const VeltoSplash::kVertexSource =
    "attribute vec4 a_position; attribute vec2 a_coord; varying vec2 v_coord; "
    "void main() { gl_Position = a_position; v_coord = a_coord; }";
// The logo is premultiplied, so scaling all four channels fades it evenly.
const char* const VeltoSplash::kFragmentSource =
    "precision mediump float; varying vec2 v_coord; uniform sampler2D texture; uniform float u_alpha; "
    "void main() { gl_FragColor = texture2D(texture, v_coord) * u_alpha; }";

namespace {

constexpr float kFadeInEnd = 1.0f;
constexpr float kHoldEnd = 2.0f;
// The resume splash starts past the hold, so that the logo fades from full strength at once.
constexpr float kResumeTime = 5.0f;

// One attribute's array as GL holds it, with the buffer the array reads from: the record keeps
// no buffer per attribute, and re-pointing an array under another buffer would move it.
struct SavedAttrib {
    GLint index = -1;
    GLVertexAttribRecord record;
    GLint buffer = 0;
};

SavedAttrib saveAttrib(const GLStateRecord& state, GLint index) {
    SavedAttrib saved;
    if (index < 0 || size_t(index) >= state.vertexAttribs.size()) return saved;
    saved.index = index;
    saved.record = state.vertexAttribs[size_t(index)];
    glGetVertexAttribiv(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &saved.buffer);
    return saved;
}

void restoreAttrib(const SavedAttrib& saved) {
    if (saved.index < 0) return;
    const GLVertexAttribRecord& r = saved.record;
    // Buffer 0 included: an array never pointed anywhere goes back to GL's initial pointer.
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(saved.buffer));
    glVertexAttribPointer(GLuint(saved.index), r.size, r.type, r.normalized ? GL_TRUE : GL_FALSE, r.stride,
                          reinterpret_cast<const void*>(r.offset));
    if (!r.enabled) glDisableVertexAttribArray(GLuint(saved.index));
}

// A capability the draw needs in the given state: changed when the record has it otherwise,
// and changed back at the end.
class CapabilityScope {
public:
    CapabilityScope(const GLStateRecord& state, GLStateRecord::Capability index, GLenum cap, bool wanted)
        : cap_(cap), wanted_(wanted), changed_((state.enabled[index] != 0) != wanted) {
        if (changed_) wanted ? glEnable(cap) : glDisable(cap);
    }
    ~CapabilityScope() {
        if (changed_) wanted_ ? glDisable(cap_) : glEnable(cap_);
    }
    CapabilityScope(const CapabilityScope&) = delete;
    CapabilityScope& operator=(const CapabilityScope&) = delete;

private:
    GLenum cap_;
    bool wanted_;
    bool changed_;
};

}  // namespace

VeltoSplash::VeltoSplash() {
    const int32_t option = RuntimeOptions::getInt(option_keys::kLogo, 0);
    option_ = option > 0 ? uint32_t(option) : 0;
    if (option_ & kStartupBit) time_ = 0.0f;
}

VeltoSplash::~VeltoSplash() { freeGL(); }

void VeltoSplash::finish() {
    finished_ = true;
    alpha_ = 1.0f;
}

void VeltoSplash::onPause() { paused_ = true; }

void VeltoSplash::onResume() {
    if (!(option_ & kResumeBit)) {
        freeGL();
        return;
    }
    if (!paused_) return;
    alpha_ = 1.0f;
    time_ = kResumeTime;
    startup_ = false;
    paused_ = false;
    quadX_ = -1.0f;
    quadY_ = -1.0f;
}

void VeltoSplash::freeGL() {
    // Nothing was made without GL; the objects live in the screen's share group, which is
    // current whenever the frame or the context's teardown reaches here.
    if (texture_) glDeleteTextures(1, &texture_);
    if (program_) glDeleteProgram(program_);
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
    texture_ = program_ = vertexShader_ = fragmentShader_ = vertexBuffer_ = 0;
}

void VeltoSplash::sizeQuad() {
    const float lw = float(logoWidth_), lh = float(logoHeight_);
    const float vw = float(ScreenAdapter::getViewPixelWidth()), vh = float(ScreenAdapter::getViewPixelHeight());
    // Centred, 30 % of the shorter side wide, at the logo's own aspect ratio; no logo or no
    // view: an empty quad rather than a division by zero.
    if (lw <= 0 || lh <= 0 || vw <= 0 || vh <= 0) {
        quadWidth_ = quadHeight_ = 0.0f;
    } else if (vw < vh) {
        quadWidth_ = 0.6f;
        quadHeight_ = 0.6f * lh * vw / (lw * vh);
    } else {
        quadWidth_ = 0.6f * vh / vw;
        quadHeight_ = quadWidth_ * lh * vw / (lw * vh);
    }
    quadX_ = -quadWidth_ / 2;
    quadY_ = -quadHeight_ / 2;
}

void VeltoSplash::initGL() {
    // The texture, bound to unit 0's TEXTURE_2D (the draw puts the record's binding back).
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // RGBA rows are 4-byte aligned, not always 8: a larger unpack alignment would shear them.
    const int32_t unpack = GLStateRecord::current() ? GLStateRecord::current()->unpackAlignment : 4;
    if (unpack > 4) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    int width = 0, height = 0, components = 0;
    std::string reason;
    uint8_t* pixels =
        decodeImageBytes(kVeltoLogoPng, kVeltoLogoPng_size, 4, &width, &height, &components, &reason);
    if (pixels) {
        // Premultiplied, as every texture the screen blends.
        const size_t count = size_t(width) * size_t(height);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = pixels + i * 4;
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
        }
        logoWidth_ = width;
        logoHeight_ = height;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        freeDecodedImage(pixels);
    } else {
        nativeLog(LogError, "VeltoSplash logo: %s", reason.c_str());
    }
    if (unpack > 4) glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The quad is sized even when the program fails: what exists keeps being drawn with.
    sizeQuad();
    glGenBuffers(1, &vertexBuffer_);

    vertexShader_ = DrawingBuffer::createShader(GL_VERTEX_SHADER, kVertexSource);
    if (!vertexShader_) {
        nativeLog(LogError, "VeltoSplash create GL_VERTEX_SHADER failed");
        return;
    }
    fragmentShader_ = DrawingBuffer::createShader(GL_FRAGMENT_SHADER, kFragmentSource);
    if (!fragmentShader_) {
        nativeLog(LogError, "VeltoSplash create GL_FRAGMENT_SHADER failed");
        return;
    }
    program_ = glCreateProgram();
    if (!program_) {
        nativeLog(LogError, "VeltoSplash create program failed");
        return;
    }
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        nativeLog(LogError, "VeltoSplash linkProgram failed");
        // A program that did not link draws nothing.
        glDeleteProgram(program_);
        program_ = 0;
        return;
    }
    aPosition_ = glGetAttribLocation(program_, "a_position");
    aCoord_ = glGetAttribLocation(program_, "a_coord");
    uAlpha_ = glGetUniformLocation(program_, "u_alpha");
}

void VeltoSplash::draw(RenderContext* screen, float dt) {
    if (option_ == 0 || !screen) {
        freeGL();
        return;
    }
    if (time_ < 0 || (alpha_ <= 0 && finished_)) {
        if (!(option_ & kResumeBit)) freeGL();
        return;
    }
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    if (time_ >= kHoldEnd) alpha_ -= dt;
    time_ += dt;

    screen->makeCurrent();
    const GLStateRecord& state = screen->state();
    const uint32_t activeUnit = state.activeUnit;
    const uint32_t arrayBuffer = state.arrayBuffer;
    const uint32_t framebuffer = state.framebuffer;
    const uint32_t program = state.program;
    const uint32_t unit0Texture = state.textureUnits.empty() ? 0 : state.textureUnits[0].names[0];

    if (activeUnit != 0) glActiveTexture(GL_TEXTURE0);
    if (texture_) {
        glBindTexture(GL_TEXTURE_2D, texture_);
    } else {
        initGL();
        if (!startup_) quadX_ = quadY_ = -1.0f;
    }
    const SavedAttrib position = saveAttrib(state, aPosition_);
    const SavedAttrib coord = saveAttrib(state, aCoord_);

    glBindFramebuffer(GL_FRAMEBUFFER, screen->framebuffer());
    glViewport(0, 0, ScreenAdapter::getViewPixelWidth(), ScreenAdapter::getViewPixelHeight());
    {
        // The whole screen, every channel: a scissor, colour mask or culling the game left on
        // must not cut into the logo.
        CapabilityScope scissor(state, GLStateRecord::kScissorTest, GL_SCISSOR_TEST, false);
        const bool maskAll = state.colorMask[0] && state.colorMask[1] && state.colorMask[2] && state.colorMask[3];
        if (!maskAll) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (startup_) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        CapabilityScope blend(state, GLStateRecord::kBlend, GL_BLEND, true);
        CapabilityScope stencil(state, GLStateRecord::kStencilTest, GL_STENCIL_TEST, false);
        CapabilityScope depth(state, GLStateRecord::kDepthTest, GL_DEPTH_TEST, false);
        CapabilityScope cull(state, GLStateRecord::kCullFace, GL_CULL_FACE, false);
        // The logo is premultiplied: over the game's frame (the resume splash) its clear parts
        // must leave the frame as it is, whatever blend function the game last set.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

        // A strip whose image has its first row at the top.
        const float qx = quadX_, qy = quadY_, qw = quadWidth_, qh = quadHeight_;
        const float strip[16] = {qx, qy, 0, 1, qx, qy + qh, 0, 0, qx + qw, qy, 1, 1, qx + qw, qy + qh, 1, 0};
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof strip, strip, GL_STATIC_DRAW);
        glBindTexture(GL_TEXTURE_2D, texture_);

        lastAlpha_ = time_ <= kFadeInEnd ? time_ : time_ <= kHoldEnd ? 1.0f : alpha_;
        if (program_ && aPosition_ >= 0 && aCoord_ >= 0) {
            glUseProgram(program_);
            glEnableVertexAttribArray(GLuint(aPosition_));
            glEnableVertexAttribArray(GLuint(aCoord_));
            glVertexAttribPointer(GLuint(aPosition_), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            glVertexAttribPointer(GLuint(aCoord_), 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
            glUniform1f(uAlpha_, lastAlpha_);
            // Raw GL: the splash is not the game's draw call.
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }

        glBlendFuncSeparate(state.blendSrcRGB, state.blendDstRGB, state.blendSrcAlpha, state.blendDstAlpha);
        if (!maskAll)
            glColorMask(state.colorMask[0], state.colorMask[1], state.colorMask[2], state.colorMask[3]);
        if (startup_)
            glClearColor(state.clearColor[0], state.clearColor[1], state.clearColor[2], state.clearColor[3]);
    }

    // Everything else back as the record has it.
    glUseProgram(program);
    restoreAttrib(position);
    restoreAttrib(coord);
    glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A viewport of no pixels is one the game set (the screen before it has a size); only one
    // never set is left as the splash had it.
    if (state.viewport[2] >= 0 && state.viewport[3] >= 0)
        glViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    glBindTexture(GL_TEXTURE_2D, unit0Texture);
    if (activeUnit != 0) glActiveTexture(GL_TEXTURE0 + activeUnit);
}

}  // namespace velto
