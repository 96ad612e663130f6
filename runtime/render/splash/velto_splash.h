#pragma once
// The start-up splash: our logo over the screen while a game starts (it fades in, holds, and
// fades out once the game's first frame is shown) and, when asked, for a moment at the lower
// left after a resume. The runtime context makes it as its SplashService; the frame draws it
// after the main canvas is presented and tells it when the game runs. It draws with plain GL on
// the screen's render context (not counted as a draw call) and puts every piece of state it
// touched back as the screen's GL state record has it, which it never changes.
#include <GLES2/gl2.h>

#include <cstdint>

#include "runtime/core/service_slots.h"

namespace velto {

class RenderContext;

class VeltoSplash final : public SplashService {
public:
    // Bits of the option "velto.logo".
    static constexpr uint32_t kStartupBit = 1;  // the start-up splash
    static constexpr uint32_t kResumeBit = 2;   // the resume splash; GL objects kept between

    static const char* const kVertexSource;
    static const char* const kFragmentSource;

    // Reads "velto.logo" (0, absent or unreadable: no splash).
    VeltoSplash();
    ~VeltoSplash() override;
    VeltoSplash(const VeltoSplash&) = delete;
    VeltoSplash& operator=(const VeltoSplash&) = delete;

    // One frame of dt seconds (negative or not finite: none) on the screen's render context.
    void draw(RenderContext* screen, float dt) override;
    void finish() override;
    void onPause() override;
    void onResume() override;

    // What the frames have made of it, for the runtime's tests.
    uint32_t option() const { return option_; }
    float time() const { return time_; }
    float alpha() const { return alpha_; }
    // The alpha the last drawn frame multiplied the logo by.
    float lastAlpha() const { return lastAlpha_; }
    // The logo quad in clip space: lower-left corner and size.
    float quadX() const { return quadX_; }
    float quadY() const { return quadY_; }
    float quadWidth() const { return quadWidth_; }
    float quadHeight() const { return quadHeight_; }
    int logoWidth() const { return logoWidth_; }
    int logoHeight() const { return logoHeight_; }
    // GL objects it holds (0 each when it holds none).
    GLuint texture() const { return texture_; }
    GLuint program() const { return program_; }
    GLuint vertexBuffer() const { return vertexBuffer_; }
    bool holdsGLObjects() const {
        return texture_ || program_ || vertexShader_ || fragmentShader_ || vertexBuffer_;
    }

private:
    void initGL();
    void freeGL();
    void sizeQuad();

    uint32_t option_ = 0;
    bool finished_ = false;
    bool startup_ = true;
    bool paused_ = false;
    float alpha_ = 0.0f;
    float time_ = -1.0f;
    float lastAlpha_ = 0.0f;
    GLuint texture_ = 0;
    int logoWidth_ = 0;
    int logoHeight_ = 0;
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint vertexBuffer_ = 0;
    GLint aPosition_ = -1;
    GLint aCoord_ = -1;
    GLint uAlpha_ = -1;
    float quadWidth_ = 0.0f;
    float quadHeight_ = 0.0f;
    float quadX_ = 0.0f;
    float quadY_ = 0.0f;
};

}  // namespace velto
