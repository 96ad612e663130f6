#pragma once
// The screen presenter: copies a source's texture to the screen's framebuffer with one textured
// quad, inside the screen adapter's margins, and the small program it draws with (DrawingBuffer).
// A render context makes its presenter on the first setPresentTexture and calls present at frame
// end; the presenter calls the GL state wrappers and reads the screen adapter.
#include <GLES2/gl2.h>

#include <cstdint>

namespace velto {

class RenderContext;

// The present program: position and texture coordinate in, the texel of unit 0 out.
struct DrawingBuffer {
    GLuint program = 0;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLint aPosition = -1;
    GLint aCoord = -1;

    static const char* const kVertexSource;
    static const char* const kFragmentSource;

    // Compiles and links into record (which starts all zero); false with an ERROR line naming
    // the step that failed. What was made stays in the record.
    static bool init(DrawingBuffer& record);
    // A compiled shader, or 0 (the compiler's log at WARNING).
    static GLuint createShader(GLenum type, const char* source);
    static void destroy(DrawingBuffer& record);
};

class ScreenPresenter {
public:
    // topDown: the texture's first row is shown at the top (the 2D main canvas); otherwise its
    // last row is (a WebGL drawing buffer). Fixed for the presenter's life.
    ScreenPresenter(RenderContext* context, bool topDown);
    // Deletes the vertex buffer; the render context is current while it goes.
    ~ScreenPresenter();
    ScreenPresenter(const ScreenPresenter&) = delete;
    ScreenPresenter& operator=(const ScreenPresenter&) = delete;

    bool init();
    void setTexture(GLuint name) { texture_ = name; }
    GLuint texture() const { return texture_; }
    GLuint vertexBuffer() const { return vertexBuffer_; }
    bool topDown() const { return flip_ != 0; }
    // Draws the texture into the context's framebuffer, centred with equal margins (cleared to
    // transparent black); counts one draw call.
    void present();

private:
    RenderContext* context_;
    GLuint texture_ = 0;
    GLuint vertexBuffer_ = 0;
    uint32_t flip_ = 0;
};

}  // namespace velto
