/*
 * Records fill, stroke, clip, text, image and triangle calls into per-frame arrays of vertices,
 * indices, uniform blocks and calls, then replays them on OpenGL ES 2 when the frame is flushed.
 * Recording issues no drawing: neighbouring calls with the same paint state are merged, and a
 * call's index lists are built once nothing more can join it. The flush uploads the arrays in one
 * go, walks the calls in order and empties the frame. Clipped drawing goes through an offscreen
 * texture copied to the surface through the stencil. A table of captureless functions connects all
 * this to the renderer.
 */
#include "runtime/render/vector/vector_renderer_gl.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/text/text_draw_record.h"
#include "runtime/render/vector/vector_renderer.h"
#include "runtime/render/webgl/webgl_objects.h"

namespace velto {
namespace {

// What execute does for a BackendCall. Fills, strokes and images can absorb later records of the
// same kind; the other kinds stand for one request each.
enum CallType : int32_t {
    kCallFill = 1,
    kCallConvexFill = 2,
    kCallStroke = 3,
    kCallTriangles = 4,
    kCallClip = 5,
    kCallResetClip = 6,
    kCallText = 7,
    kCallImage = 8,
    // A fill that paints every pixel of the target one colour, whatever was there (see
    // clearColorOf): executed as a colour clear.
    kCallClear = 9,
};

// These values are stored as floats in FragUniforms::type and compared as integers in
// kFragmentShader, so the two lists must change together. kShaderCopy has no test of its own
// there: it is the final else branch.
enum ShaderType : int32_t {
    kShaderGradient = 0,
    kShaderImage = 1,
    kShaderStencil = 2,
    kShaderTriangles = 3,
    kShaderRamp = 4,
    kShaderText = 5,
    kShaderCopy = 6,
};

// The cache's "nothing known" value: the first call of a flush always sets the blend.
constexpr uint32_t kUnknownFactor = GL_INVALID_ENUM;
// Put into boundTexture_ when code outside this class may have bound something, so that the next
// bindTexture reaches GL whatever name it asks for.
constexpr uint32_t kUnknownTexture = 0xFFFFFFFFu;

// Bits of the stencil while the clips in force are intersected: the low seven count one
// polygon's winding, the top one marks "inside every polygon so far".
constexpr GLuint kClipInside = 0x80;
// Counting wraps inside these bits: a pixel wound once backwards goes from 0 to 0x7F, which is
// still non-zero and so still counts as covered, while the write mask keeps the top bit out of it.
constexpr GLuint kClipWinding = 0x7F;

// One slot of the texture table. The flags kept here are those left after createTexture has
// dropped what the size does not allow, and convertPaint reads them to pick the sampling rules.
struct BackendTexture {
    int32_t id = 0;  // 0 marks a free slot
    uint32_t glTexture = 0;
    int32_t width = 0, height = 0;
    int32_t type = 0;
    int32_t flags = 0;
};

// One entry of the replay list. It holds offsets into the per-frame arrays, not pointers, because
// those arrays may move while the frame is still being recorded.
struct BackendCall {
    int32_t type = 0;
    // The paint's texture id for geometry calls; the record's index for text and image calls.
    int32_t image = 0;
    // Merging only raises pathCount, which works because the merged paths are appended directly
    // behind the paths the call already has.
    int32_t pathOffset = 0, pathCount = 0;
    // A range of vertices for drawArrays: the cover quad of a fill, or the caller's own vertices
    // for a triangles call.
    int32_t triangleOffset = 0, triangleCount = 0;
    int32_t uniformOffset = 0;  // index of its first uniform block
    // GL factors in the order blendFuncSeparate takes them: source RGB, destination RGB, source
    // alpha, destination alpha.
    uint32_t blend[4] = {};
    // For fills and strokes these are set by completeCallIndices, so they stay 0 while the call
    // can still grow. For a stroke the fringe count is the length of its joined strip.
    int32_t fringeIndexCount = 0, fillIndexCount = 0;
    // Image calls: consecutive records drawn together (same source, composite, scissor, and paint
    // but for its alpha, which each record keeps as its opacity).
    int32_t recordCount = 1;
    // Fill and stroke calls: the box of their vertices, which holds every pixel they draw
    // (empty while min > max; infinite for a vertex that is not a finite number).
    float box[4] = {0, 0, -1, -1};
};

// Where one path's vertices and indices lie. For fills fillCount is a number of vertices; for
// clips applyClip stores a number of indices in it, so the two must not be read alike.
struct BackendPath {
    int32_t fillIndexOffset = 0, fillCount = 0;
    int32_t strokeIndexOffset = 0, strokeCount = 0;
    int32_t fillVertexOffset = 0, strokeVertexOffset = 0;
};

// Uploaded with one glUniform4fv to "frag" (11 vec4).
struct FragUniforms {
    // Three matrix columns, each padded to a vec4, because the shader rebuilds the mat3 from the
    // xyz of three array elements.
    float scissorMat[12];
    float paintMat[12];
    float innerColor[4];
    float outerColor[4];
    // From here the fields share vec4s: extent and scale of the scissor fill frag[8]; extent,
    // radius and feather fill frag[9]; the last four floats fill frag[10]. The order must match
    // the #defines in the shader.
    float scissorExt[2];
    float scissorScale[2];
    float extent[2];
    float radius;
    float feather;
    float strokeMult;
    // Fragments whose edge coverage is below this are discarded. With -1 nothing is, since
    // coverage does not go below 0 for u between 0 and 1 and v from 0 up.
    float strokeThr;
    // 0 for premultiplied RGBA, 1 for straight RGBA that the shader must multiply by its alpha, 2
    // for a single channel spread over all four.
    float texType;
    float type;
};
// setUniforms uploads the struct as 11 raw vec4s. A new field needs this count, UNIFORMARRAY_SIZE,
// the #defines and the upload count changed together.
static_assert(sizeof(FragUniforms) == 11 * 16);

// The offscreen target for clipped drawing. The framebuffer, texture and size outlive a frame and
// are rebuilt when the view size changes; the flags and the quad belong to one frame and dropFrame
// resets them.
struct ClipTarget {
    uint32_t framebuffer = 0;
    uint32_t texture = 0;
    int32_t width = 0, height = 0;
    bool active = false;  // a clip is in force
    bool dirty = false;   // drawn into since the last composite
    // First of the six vertices in verts_ of a quad over the whole view, shared by the frame's
    // clips; -1 until the first clip of the frame adds it.
    int32_t quadOffset = -1;
};

// A text or image record owned by the frame, with one of the two pointers set. destroyRecord frees
// it, either right after it is drawn or when the frame is dropped.
struct DrawRecord {
    TextDrawRecord* text = nullptr;
    ImageDrawRecord* image = nullptr;
    // An image's opacity (its paint's alpha): records of one run may each have their own.
    float opacity = 1.0f;
};

// compileShader puts this text first, since #version must come before the other lines of a GLSL
// source; the option defines and the shader body follow.
const char* kShaderHeader =
    "#version 100\n"
    "#define UNIFORMARRAY_SIZE 11\n";

// The image program (IMAGE_OPACITY, below) takes each vertex's opacity instead of its place
// for the fragment shader.
const char* kVertexShader = R"(
uniform vec2 viewSize;
uniform int flipY;
attribute vec2 vertex;
attribute vec2 tcoord;
varying vec2 ftcoord;
#ifdef IMAGE_OPACITY
attribute float opacity;
varying float fopacity;
#else
varying vec2 fpos;
#endif
void main(void) {
    ftcoord = tcoord;
#ifdef IMAGE_OPACITY
    fopacity = opacity;
#else
    fpos = vertex;
#endif
#ifdef Y_UP
    float y = 1.0 - 2.0 * vertex.y / viewSize.y;
#else
    float y = 2.0 * vertex.y / viewSize.y - 1.0;
#endif
    if (flipY > 0) y = -y;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, y, 0.0, 1.0);
}
)";

// The main program's fragment shader. frag[10].w picks the branch, and colours are premultiplied
// throughout. Under EDGE_AA, u runs across a strip and v fades its ends, giving the coverage in
// strokeAlpha. The two gradient branches measure the signed distance to a rounded rectangle and
// spread it over the feather: one mixes two colours with the result, the other looks it up in a
// ramp texture.
const char* kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec4 frag[UNIFORMARRAY_SIZE];
uniform sampler2D tex;
varying vec2 ftcoord;
varying vec2 fpos;
#define scissorMat mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz)
#define paintMat mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz)
#define innerCol frag[6]
#define outerCol frag[7]
#define scissorExt frag[8].xy
#define scissorScale frag[8].zw
#define extent frag[9].xy
#define radius frag[9].z
#define feather frag[9].w
#define strokeMult frag[10].x
#define strokeThr frag[10].y
#define texType int(frag[10].z)
#define shaderType int(frag[10].w)

float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 d = abs(pt) - (ext - vec2(rad, rad));
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

float scissorMask(vec2 p) {
    vec2 sc = abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt;
    sc = vec2(0.5, 0.5) - sc * scissorScale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

vec4 texel(vec2 uv) {
    vec4 c = texture2D(tex, uv);
    if (texType == 1) c = vec4(c.xyz * c.w, c.w);
    if (texType == 2) c = vec4(c.x);
    return c;
}

void main(void) {
#ifdef EDGE_AA
    float strokeAlpha = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
    if (strokeAlpha < strokeThr) discard;
#else
    float strokeAlpha = 1.0;
#endif
    vec4 result;
    if (shaderType == 0) {
        float scissor = scissorMask(fpos);
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        result = mix(innerCol, outerCol, d) * (strokeAlpha * scissor);
    } else if (shaderType == 1) {
        float scissor = scissorMask(fpos);
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
        result = texel(pt) * innerCol * (strokeAlpha * scissor);
    } else if (shaderType == 2) {
        result = vec4(1.0);
    } else if (shaderType == 3) {
        result = texel(ftcoord) * scissorMask(fpos) * innerCol;
    } else if (shaderType == 4) {
        float scissor = scissorMask(fpos);
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float t = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        result = texel(vec2(t, t)) * innerCol * (strokeAlpha * scissor);
    } else if (shaderType == 5) {
        result = texture2D(tex, ftcoord) * innerCol.a * scissorMask(fpos);
    } else {
        result = texture2D(tex, ftcoord) * innerCol.a;
    }
    gl_FragColor = result;
}
)";

// Image records draw with a program of their own: their picture is only the texel times the
// opacity, and the general program's paint, scissor and fringe work per fragment costs a
// software rasteriser more than the copy itself. The opacity comes with each vertex, so that
// sprites of one image at opacities of their own (globalAlpha set around each) still draw as
// one run: the same value at the four corners of a quad is the same value at every fragment.
const char* kImageFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D tex;
varying vec2 ftcoord;
varying float fopacity;
void main(void) {
    gl_FragColor = texture2D(tex, ftcoord) * fopacity;
}
)";

// The image program's attribute of the opacity (position and texture coordinate are 0 and 1,
// as in the main program).
constexpr GLuint kOpacityAttribute = 2;

// Subtracting one flips the lowest set bit and those below it, so just a single-bit number gives
// zero: 64 & 63 is 0, but 96 & 95 is 64. Zero and negative sizes are refused first.
bool isPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// A value outside the table comes back as GL_INVALID_ENUM, which blendFor takes as the sign to
// replace the whole set.
GLenum blendFactor(int32_t factor) {
    switch (factor) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColor: return GL_SRC_COLOR;
        case kBlendOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendDstColor: return GL_DST_COLOR;
        case kBlendOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDstAlpha: return GL_DST_ALPHA;
        case kBlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
        default: return GL_INVALID_ENUM;
    }
}

// Turns a composite state into four GL factors. The set is taken whole or not at all.
void blendFor(CompositeState op, uint32_t* out) {
    out[0] = blendFactor(op.srcRGB);
    out[1] = blendFactor(op.dstRGB);
    out[2] = blendFactor(op.srcAlpha);
    out[3] = blendFactor(op.dstAlpha);
    if (out[0] == GL_INVALID_ENUM || out[1] == GL_INVALID_ENUM || out[2] == GL_INVALID_ENUM ||
        out[3] == GL_INVALID_ENUM) {
        // One unknown factor replaces all four with source-over for premultiplied colours, so that
        // a half-valid mix never reaches GL.
        out[0] = GL_ONE;
        out[1] = GL_ONE_MINUS_SRC_ALPHA;
        out[2] = GL_ONE;
        out[3] = GL_ONE_MINUS_SRC_ALPHA;
    }
}

// The box of n vertices (min x, min y, max x, max y); infinite when one is not finite.
void boxOf(const VectorVertex* v, size_t n, float* box) {
    // Minimum above maximum means empty, which is what n == 0 returns; unionBox and boxesMeet both
    // test for it.
    box[0] = box[1] = 0;
    box[2] = box[3] = -1;
    for (size_t i = 0; i < n; ++i) {
        // An infinite box meets each box that is not empty, so joinEarlierRun will not move a
        // sprite past geometry whose reach is unknown.
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) {
            box[0] = box[1] = -INFINITY;
            box[2] = box[3] = INFINITY;
            return;
        }
        // The first vertex replaces the empty marker. Taking the minimum with the initial 0 would
        // stretch the box to the origin.
        const bool first = i == 0;
        box[0] = first ? v[i].x : std::fmin(box[0], v[i].x);
        box[1] = first ? v[i].y : std::fmin(box[1], v[i].y);
        box[2] = first ? v[i].x : std::fmax(box[2], v[i].x);
        box[3] = first ? v[i].y : std::fmax(box[3], v[i].y);
    }
}

// Grows box to hold with as well. Empty boxes must be handled apart, because their 0 and -1 are
// markers and not coordinates.
void unionBox(float* box, const float* with) {
    if (with[0] > with[2]) return;
    // Nothing is held yet, so the other box is taken as it is.
    if (box[0] > box[2]) {
        std::memcpy(box, with, 4 * sizeof(float));
        return;
    }
    box[0] = std::fmin(box[0], with[0]);
    box[1] = std::fmin(box[1], with[1]);
    box[2] = std::fmax(box[2], with[2]);
    box[3] = std::fmax(box[3], with[3]);
}

// Whether two boxes come within a pixel of each other: a rasteriser snaps vertices to its
// subpixel grid, so a triangle may reach a pixel centre a hair outside its vertices' box.
bool boxesMeet(const float* a, const float* b) {
    // An empty box draws no pixel and so meets nothing.
    if (a[0] > a[2] || b[0] > b[2]) return false;
    // Each side gets one pixel of margin. If b ends at x 10, an a starting at 10.8 still meets it
    // (11 is not below 10.8), while one starting at 11.5 is apart.
    return !(b[2] + 1 < a[0] || b[0] - 1 > a[2] || b[3] + 1 < a[1] || b[1] - 1 > a[3]);
}

// Straight to premultiplied alpha: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). The blend factors
// and the shader's texel handling expect this form.
void premultiplied(const float* c, float* out) {
    out[0] = c[0] * c[3];
    out[1] = c[1] * c[3];
    out[2] = c[2] * c[3];
    out[3] = c[3];
}

// Spreads a 2x3 affine matrix over three padded columns, so that the shader's product gives x' =
// t0·x + t2·y + t4 and y' = t1·x + t3·y + t5.
void matrixColumns(const float* t, float* m) {
    m[0] = t[0];
    m[1] = t[1];
    m[2] = 0;
    m[3] = 0;
    m[4] = t[2];
    m[5] = t[3];
    m[6] = 0;
    m[7] = 0;
    m[8] = t[4];
    m[9] = t[5];
    m[10] = 1;
    m[11] = 0;
}

// Appends to a per-frame array; false when memory fails (the array keeps what it had).
template <typename T>
bool grow(std::vector<T>& v, size_t more) {
    try {
        // Reserves at least half as much again, so a frame made of many small records does not
        // reallocate for each: with 100 of 100 used, a request for 10 reserves 150. Sizes do not
        // change here, which lets a caller give up before it has appended anything.
        if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, v.capacity() + v.capacity() / 2));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The state behind the backend table. init must succeed before textures or frames are used. Within
// a frame the draw methods append to the arrays, and flushFrame or cancelFrame empties them. init,
// the texture methods, flushFrame and the destructor issue GL commands, so they need the context
// current.
class VectorRendererGL {
public:
    // Makes no GL call. The framebuffer and stencil renderbuffer are borrowed: they are bound and
    // attached here but not deleted.
    VectorRendererGL(int32_t flags, int32_t yUp, uint32_t framebuffer, uint32_t stencil)
        : flags_(flags),
          yUp_(yUp),
          frontFace_(yUp < 1 ? GL_CW : GL_CCW),
          framebuffer_(framebuffer),
          stencilRenderbuffer_(stencil) {}

    // Also runs after a failed init, hence the test of each name against zero. Records go first,
    // because destroying one may unbind or delete a texture.
    ~VectorRendererGL() {
        dropFrame();
        if (program_) GLState::deleteProgram(program_);
        if (imageProgram_) GLState::deleteProgram(imageProgram_);
        if (fragmentShader_) GLState::deleteShader(fragmentShader_);
        if (imageFragmentShader_) GLState::deleteShader(imageFragmentShader_);
        if (imageVertexShader_) GLState::deleteShader(imageVertexShader_);
        if (vertexShader_) GLState::deleteShader(vertexShader_);
        if (vertexBuffer_) GLState::deleteBuffer(vertexBuffer_);
        if (indexBuffer_) GLState::deleteBuffer(indexBuffer_);
        for (const BackendTexture& t : textures_) {
            // kImageNoDelete marks a GL name that must outlive its table entry.
            if (t.id != 0 && t.glTexture != 0 && !(t.flags & kImageNoDelete)) deleteGLTexture(t.glTexture);
        }
        if (clip_.framebuffer) GLState::deleteFramebuffer(clip_.framebuffer);
        if (clip_.texture) deleteGLTexture(clip_.texture);
    }

    // Lets the creator learn whether init was reached. The pointer is borrowed and init forgets it
    // after the first use.
    void setInitWitness(bool* witness) { initWitness_ = witness; }

    // Returns 1 on success and 0 on failure. What a failed init has already created stays in the
    // fields for the destructor to delete.
    int32_t init() {
        // Set before anything can fail, so that a failing init still counts as reached.
        if (initWitness_) *initWitness_ = true;
        initWitness_ = nullptr;
        checkError("init");
        const char* extensions = reinterpret_cast<const char*>(GLState::getString(GL_EXTENSIONS));
        // Merged calls of a busy frame pass 65,535 vertices; 32-bit indices address them all.
        if (!extensions || !std::strstr(extensions, "GL_OES_element_index_uint")) {
            nativeLog(LogError, "Vector renderer: GL_OES_element_index_uint is missing");
            return 0;
        }
        if (!createShaderProgram()) return 0;
        checkError("uniform locations");
        locViewSize_ = GLState::getUniformLocation(program_, "viewSize");
        locTex_ = GLState::getUniformLocation(program_, "tex");
        locFrag_ = GLState::getUniformLocation(program_, "frag");
        locFlipY_ = GLState::getUniformLocation(program_, "flipY");
        imageLocViewSize_ = GLState::getUniformLocation(imageProgram_, "viewSize");
        imageLocTex_ = GLState::getUniformLocation(imageProgram_, "tex");
        imageLocFlipY_ = GLState::getUniformLocation(imageProgram_, "flipY");
        // Both buffers are only named here; execute fills them anew at each flush.
        vertexBuffer_ = GLState::genBuffer();
        indexBuffer_ = GLState::genBuffer();
        GLState::finish();
        checkError("create done");
        return 1;
    }

    // ---- Textures ----

    int32_t createTexture(int32_t type, int32_t w, int32_t h, int32_t imageFlags, const uint8_t* data) {
        // Creates a texture and returns its id, with 0 meaning failure. Null data is passed on to
        // GL, which then allocates the storage with undefined contents.
        if (w <= 0 || h <= 0) return 0;
        BackendTexture* tex = allocTexture();
        if (!tex) return 0;
        // OpenGL ES 2 treats a texture of other sizes as incomplete when it repeats or uses
        // mipmaps, and samples it as black. Those flags are therefore dropped, and the reduced set
        // is what the slot remembers.
        if (!isPowerOfTwo(w) || !isPowerOfTwo(h)) {
            if (imageFlags & (kImageRepeatX | kImageRepeatY)) {
                std::printf("Repeat X/Y is not supported for non power-of-two textures (%d x %d)\n", w, h);
                imageFlags &= ~(kImageRepeatX | kImageRepeatY);
            }
            if (imageFlags & kImageGenerateMipmaps) {
                std::printf("Mip-maps is not support for non power-of-two textures (%d x %d)\n", w, h);
                imageFlags &= ~kImageGenerateMipmaps;
            }
        }
        tex->glTexture = GLState::genTexture();
        tex->width = w;
        tex->height = h;
        tex->type = type;
        tex->flags = imageFlags;
        bindTexture(tex->glTexture);
        // Rows are tightly packed. With the default alignment of 4, a one-channel row 5 texels
        // wide would be read as 8 bytes and the picture would shear.
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Any type but kTextureRgba becomes luminance, where one byte is one texel; the shader
        // spreads it over four channels through texType 2.
        const GLenum format = type == kTextureRgba ? GL_RGBA : GL_LUMINANCE;
        GLState::texImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, data);
        const bool nearest = imageFlags & kImageNearest;
        // The minifying filter may name mipmaps just when they will exist. GL's default filter
        // needs them, so it has to be replaced in the other case as well.
        if (imageFlags & kImageGenerateMipmaps) {
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                   nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
        } else {
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        }
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                               (imageFlags & kImageRepeatX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                               (imageFlags & kImageRepeatY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        // Back to GL's default, so that uploads elsewhere find the alignment they expect.
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Must follow the upload, as the smaller levels are computed from level 0.
        if (imageFlags & kImageGenerateMipmaps) GLState::generateMipmap(GL_TEXTURE_2D);
        checkError("create tex");
        bindTexture(0);
        return tex->id;
    }

    // Returns 0 for an unknown id. A call already recorded with this id finds no texture at the
    // flush and samples texture 0, so delete after the frames that use it.
    int32_t deleteTexture(int32_t id) {
        BackendTexture* tex = findTexture(id);
        if (!tex) return 0;
        if (tex->glTexture != 0 && !(tex->flags & kImageNoDelete)) deleteGLTexture(tex->glTexture);
        *tex = BackendTexture{};
        return 1;
    }

    int32_t updateTexture(int32_t id, int32_t y, int32_t h, const uint8_t* data) {
        // Replaces rows y to y + h across the full width. An unknown id gives 0; an empty range or
        // null data gives 1, as there is nothing to do.
        BackendTexture* tex = findTexture(id);
        if (!tex) return 0;
        // Whole rows: the update starts at row y of data laid out like the texture.
        const int32_t y0 = std::clamp(y, 0, tex->height);
        // The sum is made in 64 bits so that a large h cannot overflow. In a texture 100 rows
        // high, y 90 with h 20 gives rows 90 to 100, and y -5 with h 20 gives rows 0 to 15.
        const int32_t y1 = std::clamp(int64_t(y) + h, int64_t(y0), int64_t(tex->height));
        if (!data || y1 <= y0) return 1;
        const size_t texelBytes = tex->type == kTextureRgba ? 4 : 1;
        const GLenum format = tex->type == kTextureRgba ? GL_RGBA : GL_LUMINANCE;
        bindTexture(tex->glTexture);
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // data points at row 0 of the whole picture, not at the first changed row. For an RGBA
        // texture 16 wide, starting at row 3 skips 3 · 16 · 4 = 192 bytes.
        GLState::texSubImage2D(GL_TEXTURE_2D, 0, 0, y0, tex->width, y1 - y0, format, GL_UNSIGNED_BYTE,
                               data + size_t(y0) * size_t(tex->width) * texelBytes);
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        bindTexture(0);
        return 1;
    }

    // Either output pointer may be null; an unknown id returns 0 and leaves both untouched.
    int32_t textureSize(int32_t id, int32_t* w, int32_t* h) {
        BackendTexture* tex = findTexture(id);
        if (!tex) return 0;
        if (w) *w = tex->width;
        if (h) *h = tex->height;
        return 1;
    }

    // Must be called before a frame is recorded: clearColorOf and the clip quad read the size
    // while recording, and the shaders read it at the flush.
    void setViewport(int32_t w, int32_t h) {
        view_[0] = float(w);
        view_[1] = float(h);
    }

    // ---- Recording ----

    void drawFill(const VectorPaint& paint, CompositeState composite, const VectorScissor& scissor,
                  float fringe, const float* bounds, const VectorPath* paths, int32_t n) {
        // A fill turns into a clear, joins the last call, or opens a new call, tried in that
        // order. All its memory is reserved before anything is copied.
        if (!paths || n <= 0) return;
        float clear[4];
        if (clearColorOf(paint, composite, scissor, paths, n, clear)) {
            recordClear(clear);
            return;
        }
        // A single convex polygon can be drawn directly. Several paths, or a concave one, need the
        // stencil to work out what is inside.
        const int32_t type = (n == 1 && paths[0].convex) ? kCallConvexFill : kCallFill;
        size_t vertexRoom = 0;
        // Negative counts are taken as zero, as copyVertices does.
        for (int32_t i = 0; i < n; ++i) vertexRoom += size_t(std::max(paths[i].fillCount, 0)) + std::max(paths[i].strokeCount, 0);
        if (!grow(paths_, size_t(n)) || !grow(verts_, vertexRoom)) return;
        // Decided before newCall, while the last call and the merge key still describe the
        // preceding drawing. Fills have no stroke width, so they use 0 in the key.
        const bool merge = canMerge(type, paint, composite, scissor, fringe, 0);
        const int32_t firstPath = int32_t(paths_.size());
        const size_t firstVertex = verts_.size();
        for (int32_t i = 0; i < n; ++i) {
            BackendPath p;
            // Taken before the copy, so it names the path's first vertex.
            p.fillVertexOffset = int32_t(verts_.size());
            p.fillCount = copyVertices(paths[i].fill, paths[i].fillCount);
            paths_.push_back(p);
        }
        // The fringe strips go in a second pass, behind all the polygons; each path records its
        // own offsets, so the two groups need not be interleaved.
        for (int32_t i = 0; i < n; ++i) {
            BackendPath& p = paths_[size_t(firstPath + i)];
            p.strokeVertexOffset = int32_t(verts_.size());
            p.strokeCount = copyVertices(paths[i].stroke, paths[i].strokeCount);
        }
        // A fill draws inside its polygons and fringes (its cover quad only where the stencil
        // pass marked them).
        float added[4];
        boxOf(verts_.data() + firstVertex, verts_.size() - firstVertex, added);
        // The new entries in paths_ already lie directly behind the last call's, so raising its
        // count is enough. Its uniform blocks serve the newcomer too, which is why the key must
        // match.
        if (merge) {
            unionBox(calls_.back().box, added);
            calls_.back().pathCount += n;
            // The cover quad has to reach over all merged paths; completeCallIndices builds it
            // from these bounds.
            lastBounds_[0] = std::min(lastBounds_[0], bounds[0]);
            lastBounds_[1] = std::min(lastBounds_[1], bounds[1]);
            lastBounds_[2] = std::max(lastBounds_[2], bounds[2]);
            lastBounds_[3] = std::max(lastBounds_[3], bounds[3]);
            return;
        }
        // A stencil fill needs one block for marking and one for painting, a convex fill just the
        // second.
        BackendCall* call = newCall(type, type == kCallFill ? 2 : 1);
        if (!call) {
            // Takes the path entries back so that a later call's paths stay contiguous. The copied
            // vertices remain until dropFrame, referred to by nothing.
            paths_.resize(size_t(firstPath));
            return;
        }
        call->pathOffset = firstPath;
        call->pathCount = n;
        call->image = paint.image;
        std::memcpy(call->box, added, sizeof added);
        blendFor(composite, call->blend);
        if (type == kCallFill) {
            stencilBlock(uniforms_[size_t(call->uniformOffset)]);
            // Passing the fringe as the width makes strokeMult (f/2 + f/2) / f = 1, so coverage
            // reaches full at u 0.5, the middle of the strip's range.
            convertPaint(uniforms_[size_t(call->uniformOffset) + 1], paint, scissor, fringe, fringe, -1.0f);
        } else {
            convertPaint(uniforms_[size_t(call->uniformOffset)], paint, scissor, fringe, fringe, -1.0f);
        }
        // The key and the bounds may change only after newCall, because newCall finishes the
        // previous fill with the bounds still stored here.
        setMergeKey(paint, composite, scissor, fringe, 0);
        std::memcpy(lastBounds_, bounds, sizeof lastBounds_);
    }

    void drawStroke(const VectorPaint& paint, CompositeState composite, const VectorScissor& scissor,
                    float fringe, float strokeWidth, const VectorPath* paths, int32_t n) {
        // Works like drawFill, but a path brings just its strip, and no bounds are kept since a
        // stroke has no cover quad.
        if (!paths || n <= 0) return;
        size_t vertexRoom = 0;
        for (int32_t i = 0; i < n; ++i) vertexRoom += size_t(std::max(paths[i].strokeCount, 0));
        if (!grow(paths_, size_t(n)) || !grow(verts_, vertexRoom)) return;
        // The width is part of the key: the merged call draws with the first stroke's blocks.
        const bool merge = canMerge(kCallStroke, paint, composite, scissor, fringe, strokeWidth);
        const int32_t firstPath = int32_t(paths_.size());
        const size_t firstVertex = verts_.size();
        for (int32_t i = 0; i < n; ++i) {
            BackendPath p;
            p.strokeVertexOffset = int32_t(verts_.size());
            p.strokeCount = copyVertices(paths[i].stroke, paths[i].strokeCount);
            paths_.push_back(p);
        }
        float added[4];
        boxOf(verts_.data() + firstVertex, verts_.size() - firstVertex, added);
        if (merge) {
            unionBox(calls_.back().box, added);
            calls_.back().pathCount += n;
            return;
        }
        // The stencil variant draws the strip with two different discard thresholds and so needs a
        // block for each.
        const bool stencilStrokes = flags_ & kVectorGLStencilStrokes;
        BackendCall* call = newCall(kCallStroke, stencilStrokes ? 2 : 1);
        if (!call) {
            paths_.resize(size_t(firstPath));
            return;
        }
        call->pathOffset = firstPath;
        call->pathCount = n;
        call->image = paint.image;
        std::memcpy(call->box, added, sizeof added);
        blendFor(composite, call->blend);
        FragUniforms* blocks = &uniforms_[size_t(call->uniformOffset)];
        convertPaint(blocks[0], paint, scissor, strokeWidth, fringe, -1.0f);
        // The threshold is about 0.998, half a step of an 8-bit channel below 1, so this block
        // lets through fragments of full coverage and discards the soft edges.
        if (stencilStrokes) convertPaint(blocks[1], paint, scissor, strokeWidth, fringe, 1.0f - 0.5f / 255.0f);
        setMergeKey(paint, composite, scissor, fringe, strokeWidth);
    }

    void applyClip(CompositeState composite, const VectorPath* paths, int32_t n) {
        // Records a clip from the paths' clip polygons. Unlike a fill it cannot merge, so its
        // triangles are indexed here and not later.
        if (!paths || n <= 0) return;
        // Six extra vertices leave room for the view quad, which the first clip of a frame adds.
        size_t vertexRoom = 6, indexRoom = 0;
        for (int32_t i = 0; i < n; ++i) {
            vertexRoom += size_t(std::max(paths[i].clipCount, 0));
            // A polygon of c vertices fans into c - 2 triangles of three indices, so 5 vertices
            // take 9. Fewer than three vertices take none.
            indexRoom += 3 * size_t(std::max(paths[i].clipCount - 2, 0));
        }
        if (!grow(paths_, size_t(n)) || !grow(verts_, vertexRoom) || !grow(indices_, indexRoom)) return;
        // Two blocks: the stencil pass over the polygon, and the copy of the clip texture.
        BackendCall* call = newCall(kCallClip, 2);
        if (!call) return;
        blendFor(composite, call->blend);
        // newCall has by now finished the previous call, so no indices of that call can land
        // between this clip's fans.
        call->pathOffset = int32_t(paths_.size());
        call->pathCount = n;
        for (int32_t i = 0; i < n; ++i) {
            BackendPath p;
            p.fillVertexOffset = int32_t(verts_.size());
            const int32_t count = copyVertices(paths[i].clip, paths[i].clipCount);
            p.fillIndexOffset = int32_t(indices_.size());
            // Fans out from the polygon's first vertex. The fans of all the paths lie back to
            // back, which lets drawClipPolygons draw them with one command.
            for (int32_t k = 1; k + 1 < count; ++k) {
                indices_.push_back(uint32_t(p.fillVertexOffset));
                indices_.push_back(uint32_t(p.fillVertexOffset + k));
                indices_.push_back(uint32_t(p.fillVertexOffset + k + 1));
            }
            p.fillCount = int32_t(indices_.size()) - p.fillIndexOffset;
            call->fillIndexCount += p.fillCount;
            paths_.push_back(p);
        }
        FragUniforms* blocks = &uniforms_[size_t(call->uniformOffset)];
        stencilBlock(blocks[0]);
        // The second block copies the clip texture unchanged: opacity 1 in innerColor's alpha, no
        // discard, and no paint or scissor.
        std::memset(&blocks[1], 0, sizeof(FragUniforms));
        blocks[1].strokeThr = -1.0f;
        blocks[1].type = kShaderCopy;
        blocks[1].innerColor[3] = 1.0f;
        // Later clips of the frame reuse the quad.
        if (clip_.quadOffset < 0) {
            float w = view_[0], h = view_[1];
            // With y up, the size comes from the screen adapter and not from the viewport;
            // prepareClipTarget makes the same choice, and the two must agree.
            if (yUp_) {
                w = float(ScreenAdapter::getViewPixelWidth());
                h = float(ScreenAdapter::getViewPixelHeight());
            }
            // With Y_UP the vertex shader puts y 0 at the top of clip space, where a rendered
            // texture has v 1. Otherwise y 0 lands at the bottom, at v 0.
            const float vTop = yUp_ ? 1.0f : 0.0f, vBottom = 1.0f - vTop;
            clip_.quadOffset = int32_t(verts_.size());
            verts_.push_back({0, h, 0, vBottom});
            verts_.push_back({w, h, 1, vBottom});
            verts_.push_back({w, 0, 1, vTop});
            verts_.push_back({0, h, 0, vBottom});
            verts_.push_back({w, 0, 1, vTop});
            verts_.push_back({0, 0, 0, vTop});
        }
        // Counts clips while recording. clipStack_ is its counterpart during the flush.
        ++recordedClips_;
    }

    void resetClip() {
        // Ends the most recent clip; with none recorded in this frame there is nothing to end.
        if (recordedClips_ == 0) return;
        // The clip stays counted when the call cannot be recorded.
        if (!newCall(kCallResetClip, 0)) return;
        --recordedClips_;
    }

    void drawText(TextDrawRecord* record, CompositeState composite, const VectorPaint& paint,
                  const VectorScissor& scissor) {
        // The record is owned by this object from here on, whether or not it gets drawn.
        drawRecord(kCallText, DrawRecord{record, nullptr}, composite, paint, scissor);
    }

    void drawImage(ImageDrawRecord* record, CompositeState composite, const VectorPaint& paint,
                   const VectorScissor& scissor) {
        drawRecord(kCallImage, DrawRecord{nullptr, record}, composite, paint, scissor);
    }

    void drawTriangles(const VectorPaint& paint, CompositeState composite, const VectorScissor& scissor,
                       const VectorVertex* verts, int32_t count) {
        // Records the caller's own triangles, whose u and v are texture coordinates. They are not
        // merged.
        if (!verts || count <= 0 || !grow(verts_, size_t(count))) return;
        BackendCall* call = newCall(kCallTriangles, 1);
        if (!call) return;
        call->image = paint.image;
        blendFor(composite, call->blend);
        // Read after newCall, since finishing an earlier fill may append that fill's cover quad to
        // the same array.
        call->triangleOffset = int32_t(verts_.size());
        call->triangleCount = copyVertices(verts, count);
        FragUniforms& block = uniforms_[size_t(call->uniformOffset)];
        convertPaint(block, paint, scissor, 1.0f, 1.0f, -1.0f);
        // Overrides the type convertPaint chose but keeps its texture rules; the triangles branch
        // samples at the vertices' coordinates and not through the paint matrix.
        block.type = kShaderTriangles;
    }

    // ---- Frames ----

    void cancelFrame() { dropFrame(); }

    void flushFrame(int32_t flipY) {
        // Index lists are otherwise built when the next call arrives, and the last call has no
        // next one.
        if (!calls_.empty()) completeCallIndices(calls_.back());
        if (!calls_.empty()) execute(flipY);
        dropFrame();
    }

private:
    // ---- Recording helpers ----

    BackendTexture* allocTexture() {
        // Reuses the first free slot or appends one. The pointer holds until the table grows, so
        // callers use it at once and keep the id instead.
        BackendTexture* slot = nullptr;
        for (BackendTexture& t : textures_) {
            if (t.id == 0) {
                slot = &t;
                break;
            }
        }
        if (!slot) {
            if (!grow(textures_, 1)) return nullptr;
            textures_.emplace_back();
            slot = &textures_.back();
        }
        *slot = BackendTexture{};
        // Ids count up from 1 and are not tied to the slot, so an old id does not match a new
        // texture placed in the same slot.
        slot->id = ++nextTextureId_;
        return slot;
    }

    BackendTexture* findTexture(int32_t id) {
        // Free slots carry id 0, so searching for 0 would find one of them.
        if (id == 0) return nullptr;
        for (BackendTexture& t : textures_) {
            if (t.id == id) return &t;
        }
        return nullptr;
    }

    // Returns how many vertices were appended, 0 for a null pointer or a count below one, so a
    // path's count matches what verts_ really holds. Callers reserve the room first.
    int32_t copyVertices(const VectorVertex* from, int32_t count) {
        if (!from || count <= 0) return 0;
        verts_.insert(verts_.end(), from, from + count);
        return count;
    }

    // Whether a new drawing may join the last call: same type, and the same state byte for byte.
    // Values that are equal but stored differently, such as 0 and -0, cost a merge and nothing
    // else.
    bool canMerge(int32_t type, const VectorPaint& paint, CompositeState composite,
                  const VectorScissor& scissor, float fringe, float strokeWidth) const {
        if (calls_.empty() || calls_.back().type != type) return false;
        return std::memcmp(&lastPaint_, &paint, sizeof paint) == 0 &&
               std::memcmp(&lastComposite_, &composite, sizeof composite) == 0 &&
               std::memcmp(&lastScissor_, &scissor, sizeof scissor) == 0 && lastFringe_ == fringe &&
               lastStrokeWidth_ == strokeWidth;
    }

    // Remembers what the newest mergeable call was drawn with, for canMerge to compare.
    void setMergeKey(const VectorPaint& paint, CompositeState composite, const VectorScissor& scissor,
                     float fringe, float strokeWidth) {
        lastPaint_ = paint;
        lastComposite_ = composite;
        lastScissor_ = scissor;
        lastFringe_ = fringe;
        lastStrokeWidth_ = strokeWidth;
    }

    // Whether a fill gives every pixel of the target the same colour whatever was there, and
    // which (premultiplied): one solid paint, opaque under source-over or any colour under
    // copy, no scissor, no clip in force, and a path that covers every pixel whole. Only an
    // upright rectangle's exact-coverage strip is such a path (a fill path without a fill
    // polygon, PathCache::buildRectangleGeometry): its vertices of full coverage (u 0.5, v 1)
    // span the box its every pixel centre is covered in whole. A software rasteriser clears
    // a tile for a fraction of what shading it costs (a game's full-canvas background fill was
    // a fifth of its frame).
    bool clearColorOf(const VectorPaint& paint, CompositeState composite, const VectorScissor& scissor,
                      const VectorPath* paths, int32_t n, float* out) const {
        // While a clip is open the target is the clip texture and the clip limits what shows, so
        // the fill must stay geometry. An image or ramp is not one colour.
        if (n != 1 || recordedClips_ > 0 || paint.image != 0) return false;
        // A negative extent is the mark for no scissor.
        if (!(scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f)) return false;
        // Inner and outer colour are equal just when the gradient formula gives one colour
        // everywhere.
        if (std::memcmp(paint.innerColor, paint.outerColor, sizeof paint.innerColor) != 0) return false;
        const bool copy = composite.srcRGB == kBlendOne && composite.dstRGB == kBlendZero &&
                          composite.srcAlpha == kBlendOne && composite.dstAlpha == kBlendZero;
        const bool over = composite.srcRGB == kBlendOne && composite.dstRGB == kBlendOneMinusSrcAlpha &&
                          composite.srcAlpha == kBlendOne && composite.dstAlpha == kBlendOneMinusSrcAlpha;
        // Source-over multiplies the target by one minus alpha, so nothing of it is left at alpha
        // 1. Copy drops the target at any alpha.
        if (!copy && !(over && paint.innerColor[3] == 1.0f)) return false;
        const VectorPath& path = paths[0];
        if (path.fillCount != 0 || !path.convex || path.strokeCount <= 0 || !path.stroke) return false;
        float box[4] = {0, 0, 0, 0};
        bool any = false;
        for (int32_t i = 0; i < path.strokeCount; ++i) {
            const VectorVertex& v = path.stroke[i];
            // Skips the vertices on the faded rim, whose coverage is partial.
            if (v.u != 0.5f || v.v != 1.0f) continue;
            box[0] = any ? std::fmin(box[0], v.x) : v.x;
            box[1] = any ? std::fmin(box[1], v.y) : v.y;
            box[2] = any ? std::fmax(box[2], v.x) : v.x;
            box[3] = any ? std::fmax(box[3], v.y) : v.y;
            any = true;
        }
        // Tests pixel centres: in a view 800 wide the box must reach from 0.5 or less to 799.5 or
        // more. Written as a negation so that a NaN fails it too.
        if (!any || !(box[0] <= 0.5f && box[1] <= 0.5f && box[2] >= view_[0] - 0.5f && box[3] >= view_[1] - 0.5f))
            return false;
        premultiplied(paint.innerColor, out);
        // Each channel must come out as the same byte however a rounding rule treats halves.
        for (int k = 0; k < 4; ++k) {
            // Also refuses NaN, which fails both comparisons.
            if (!(out[k] >= 0.0f && out[k] <= 1.0f)) return false;
            // Shading and clearing may round a half differently. A channel of 0.5 scales to 127.5
            // and is refused, while 0.2 scales to 51 and passes.
            const float scaled = out[k] * 255.0f;
            if (std::fabs(scaled - std::floor(scaled) - 0.5f) < 0.01f) return false;
        }
        return true;
    }

    // The colour travels in a uniform block, where clearCall picks it up; it is not uploaded to
    // the shader. The call matches no merge type, so a following fill starts afresh.
    void recordClear(const float* color) {
        BackendCall* call = newCall(kCallClear, 1);
        if (!call) return;
        std::memcpy(uniforms_[size_t(call->uniformOffset)].innerColor, color, 4 * sizeof(float));
    }

    // A new last call with `blocks` zeroed uniform blocks; the previous last call's index lists
    // are built first (only the last call can still grow by merging).
    BackendCall* newCall(int32_t type, int32_t blocks) {
        // Both arrays are reserved before either changes, so a failure leaves the frame as it was.
        // The returned pointer is good until the next call is added.
        if (!grow(calls_, 1) || !grow(uniforms_, size_t(blocks))) return nullptr;
        if (!calls_.empty()) completeCallIndices(calls_.back());
        BackendCall call;
        call.type = type;
        call.uniformOffset = int32_t(uniforms_.size());
        uniforms_.resize(uniforms_.size() + size_t(blocks), FragUniforms{});
        calls_.push_back(call);
        return &calls_.back();
    }

    void drawRecord(int32_t type, DrawRecord record, CompositeState composite, const VectorPaint& paint,
                    const VectorScissor& scissor) {
        // Takes a record into the frame, trying in turn the last run, an earlier run, and a call
        // of its own.
        if (!record.text && !record.image) return;
        // An image is drawn at its paint's alpha, which travels with its quad: records that
        // differ in nothing else join one run.
        VectorPaint key = paint;
        if (type == kCallImage) {
            // Alpha moves to the record and is zeroed in the key, so two sprites that differ just
            // in alpha, say 1 and 0.5, compare equal and become one call with a recordCount of 2.
            record.opacity = paint.innerColor[3];
            key.innerColor[3] = key.outerColor[3] = 0.0f;
        }
        // The key covers the drawing state and sameImageSource the picture. Room is reserved last,
        // when the merge is otherwise certain.
        if (type == kCallImage && canMerge(kCallImage, key, composite, scissor, 1.0f, 1.0f) &&
            sameImageSource(calls_.back(), *record.image) && grow(records_, 1)) {
            // Sprites of one image: one draw call for the run, drawn in order.
            records_.push_back(record);
            ++calls_.back().recordCount;
            return;
        }
        // Tried when the record cannot extend the last call, for instance because a stroke was
        // recorded since.
        if (type == kCallImage && joinEarlierRun(record, composite)) return;
        BackendCall* call = nullptr;
        if (grow(records_, 1)) call = newCall(type, 1);
        if (!call) {
            // The record is ours either way.
            destroyRecord(record);
            return;
        }
        // For records this field is an index into records_, not a texture id.
        call->image = int32_t(records_.size());
        records_.push_back(record);
        blendFor(composite, call->blend);
        FragUniforms& block = uniforms_[size_t(call->uniformOffset)];
        convertPaint(block, paint, scissor, 1.0f, 1.0f, -1.0f);
        block.type = type == kCallText ? kShaderText : kShaderCopy;
        // Uses the key without alpha, the same form the test above compares. Text sets no key
        // because text calls do not merge.
        if (type == kCallImage) setMergeKey(key, composite, scissor, 1.0f, 1.0f);
    }

    // A sprite recorded after fills and strokes that share no pixel with it joins the run of its
    // image before them: drawn earlier, it gives every pixel the same draws in the same order
    // (a game's bar or label drawn under each sprite's state would otherwise end every run,
    // and each run costs the software rasteriser a state of its own). The run must be the last
    // image or text call, only fills and strokes after it, within a few calls, and draw as the
    // record does: the same source under the same blend (an image's picture depends on
    // nothing else but its opacity, which each record carries).
    bool joinEarlierRun(const DrawRecord& record, CompositeState composite) {
        // Bounds the search, which would otherwise grow with the frame for each sprite.
        constexpr size_t kLookBack = 64;
        float quad[4];
        boxOf(record.image->quad, 4, quad);
        uint32_t blend[4];
        blendFor(composite, blend);
        const size_t last = calls_.size();
        // Walks back from the newest call; last - k is 1 for that one and 64 for the furthest
        // looked at.
        for (size_t k = last; k-- > 0 && last - k <= kLookBack;) {
            BackendCall& c = calls_[k];
            // The search ends at the first image call it meets, match or not, since passing
            // another image could change what overlaps.
            if (c.type == kCallImage) {
                if (!sameImageSource(c, *record.image) || std::memcmp(c.blend, blend, sizeof blend) != 0 ||
                    !grow(records_, 1))
                    return false;
                // The run's records are the last ones: only fills and strokes came after it.
                records_.push_back(record);
                ++c.recordCount;
                return true;
            }
            // Text, triangles, clips and clears carry no box to test against or change the target,
            // so nothing may be moved across them.
            if (c.type != kCallFill && c.type != kCallConvexFill && c.type != kCallStroke) return false;
            // The two may share a pixel, so the sprite has to stay on top.
            if (boxesMeet(c.box, quad)) return false;
        }
        return false;
    }

    // Whether record draws from the same image or canvas texture as the call's first record
    // (a texture a record owns is never shared).
    bool sameImageSource(const BackendCall& call, const ImageDrawRecord& record) {
        // A texture of -1 means the record owns none and draws from an image or a canvas texture,
        // which are compared by pointer.
        const DrawRecord* first = recordAt(call.image);
        if (!first || !first->image || record.texture != -1 || first->image->texture != -1)
            return false;
        if (record.image) return record.image == first->image->image;
        return record.canvasTexture && record.canvasTexture == first->image->canvasTexture;
    }

    // The block for passes that write stencil and no colour. The -1 threshold matters, since a
    // discarded fragment would not reach the stencil.
    static void stencilBlock(FragUniforms& block) {
        std::memset(&block, 0, sizeof block);
        block.strokeThr = -1.0f;
        block.type = kShaderStencil;
    }

    void convertPaint(FragUniforms& block, const VectorPaint& paint, const VectorScissor& scissor,
                      float width, float fringe, float strokeThr) {
        // Fills a uniform block from a paint and a scissor. Width and fringe shape the edge
        // coverage, and strokeThr sets which fragments are discarded.
        std::memset(&block, 0, sizeof block);
        premultiplied(paint.innerColor, block.innerColor);
        premultiplied(paint.outerColor, block.outerColor);
        float inverse[6];
        // No scissor: the matrix stays zero, so a point maps to 0 and the mask works out as 0.5 -
        // (0 - 1) · 1 = 1.5, clamped to 1, at every pixel.
        if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) {
            block.scissorExt[0] = block.scissorExt[1] = 1.0f;
            block.scissorScale[0] = block.scissorScale[1] = 1.0f;
        } else {
            // The inverse takes a canvas pixel into the scissor's own space, where the rectangle
            // is centred on the origin and extent holds its half sizes.
            VectorRenderer::invertTransform(inverse, scissor.transform);
            matrixColumns(inverse, block.scissorMat);
            const float* t = scissor.transform;
            block.scissorExt[0] = scissor.extent[0];
            block.scissorExt[1] = scissor.extent[1];
            // Pixels per scissor unit divided by the fringe, which keeps the soft edge one fringe
            // wide at any scale. At scale 2 and fringe 1, a point 0.25 units outside is half a
            // pixel out and gets 0.5 - 0.25 · 2 = 0.
            block.scissorScale[0] = std::sqrt(t[0] * t[0] + t[2] * t[2]) / fringe;
            block.scissorScale[1] = std::sqrt(t[1] * t[1] + t[3] * t[3]) / fringe;
        }
        block.extent[0] = paint.extent[0];
        block.extent[1] = paint.extent[1];
        // How fast coverage rises from the strip's rim. Width 4 with fringe 1 gives 2.5, so u 0.2
        // reaches (1 - 0.6) · 2.5 = 1 and the strip is opaque from u 0.2 to 0.8.
        block.strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
        block.strokeThr = strokeThr;
        float chosen[6];
        std::memcpy(chosen, paint.transform, sizeof chosen);
        if (paint.image != 0) {
            const BackendTexture* tex = findTexture(paint.image);
            if (!tex) return;
            // Mirrors the picture within its height before the paint's transform. As the left
            // operand applies first, y goes through -h/2, a sign change and +h/2: with h 100, y 10
            // becomes -40, 40 and then 90.
            if (tex->flags & kImageFlipY) {
                float m1[6], m2[6], s[6];
                VectorRenderer::makeTranslation(m1, 0.0f, paint.extent[1] * 0.5f);
                VectorRenderer::multiplyTransform(m1, paint.transform);
                VectorRenderer::makeScale(m2, 1.0f, -1.0f);
                VectorRenderer::multiplyTransform(m2, m1);
                VectorRenderer::makeTranslation(s, 0.0f, -paint.extent[1] * 0.5f);
                VectorRenderer::multiplyTransform(s, m2);
                std::memcpy(chosen, s, sizeof chosen);
            }
            // A ramp texture is looked up by distance, so it needs the radius and feather of a
            // gradient and the paint's own transform, without the mirroring.
            if (paint.gradientKind != 0) {
                block.type = kShaderRamp;
                block.radius = paint.radius;
                block.feather = paint.feather;
                std::memcpy(chosen, paint.transform, sizeof chosen);
            } else {
                block.type = kShaderImage;
            }
            // Picks how texel() brings a sample to premultiplied form.
            if (tex->type == kTextureRgba) {
                block.texType = (tex->flags & kImagePremultiplied) ? 0.0f : 1.0f;
            } else {
                block.texType = 2.0f;
            }
        } else {
            block.type = kShaderGradient;
            block.radius = paint.radius;
            block.feather = paint.feather;
        }
        // The shader starts from canvas pixels and needs paint coordinates, hence the inverse.
        VectorRenderer::invertTransform(inverse, chosen);
        matrixColumns(inverse, block.paintMat);
    }

    // Fan triangles of the fill polygons, the joined fringe strip and the cover quad of a fill;
    // the joined strip of a stroke.
    void completeCallIndices(BackendCall& call) {
        // Runs once per call, when nothing can join it any more: from newCall for the previous
        // call and from flushFrame for the last one.
        if (call.type == kCallFill || call.type == kCallConvexFill) {
            size_t room = 0;
            for (int32_t i = 0; i < call.pathCount; ++i) {
                const BackendPath& p = paths_[size_t(call.pathOffset + i)];
                // Room for the fans, the strip and the two indices that join it to the one before.
                room += 3 * size_t(std::max(p.fillCount - 2, 0)) + size_t(p.strokeCount) + 2;
            }
            if (!grow(indices_, room) || !grow(verts_, 6)) {
                // Without memory the call stays in the list but draws nothing, as its index and
                // triangle counts are still 0.
                call.pathCount = 0;
                return;
            }
            call.fillIndexCount = 0;
            for (int32_t i = 0; i < call.pathCount; ++i) {
                BackendPath& p = paths_[size_t(call.pathOffset + i)];
                p.fillIndexOffset = int32_t(indices_.size());
                // A polygon at vertices 10 to 13 gives (10, 11, 12) and (10, 12, 13). The fans of
                // the call's paths follow one another without a gap, so one command draws them
                // all.
                for (int32_t k = 1; k + 1 < p.fillCount; ++k) {
                    indices_.push_back(uint32_t(p.fillVertexOffset));
                    indices_.push_back(uint32_t(p.fillVertexOffset + k));
                    indices_.push_back(uint32_t(p.fillVertexOffset + k + 1));
                    call.fillIndexCount += 3;
                }
            }
            call.fringeIndexCount = joinStrips(call);
            // Two triangles over the merged bounds. lastBounds_ still belongs to this call here,
            // because drawFill replaces it only after newCall. Their u 0.5 and v 1 give full
            // coverage.
            const float* b = lastBounds_;
            call.triangleOffset = int32_t(verts_.size());
            call.triangleCount = 6;
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[1], 0.5f, 1.0f});
        } else if (call.type == kCallStroke) {
            size_t room = 0;
            for (int32_t i = 0; i < call.pathCount; ++i) room += size_t(paths_[size_t(call.pathOffset + i)].strokeCount) + 2;
            if (!grow(indices_, room)) {
                call.pathCount = 0;
                return;
            }
            call.fringeIndexCount = joinStrips(call);
        }
    }

    // The strips of a call's paths as one strip, joined by repeating the vertices at each seam.
    int32_t joinStrips(BackendCall& call) {
        // Strips 0 to 3 and 10 to 13 become 0 1 2 3 3 10 10 11 12 13. The triangles across the
        // seam repeat a vertex and have no area, and the second strip starts at an even place,
        // which keeps its winding.
        const size_t start = indices_.size();
        bool first = true;
        int32_t last = -1;
        for (int32_t i = 0; i < call.pathCount; ++i) {
            BackendPath& p = paths_[size_t(call.pathOffset + i)];
            // A path without a strip has no vertex to repeat and would break the seam.
            if (p.strokeCount < 1) continue;
            if (!first) {
                indices_.push_back(uint32_t(last));
                indices_.push_back(uint32_t(p.strokeVertexOffset));
            }
            p.strokeIndexOffset = int32_t(indices_.size());
            for (int32_t k = 0; k < p.strokeCount; ++k) indices_.push_back(uint32_t(p.strokeVertexOffset + k));
            last = p.strokeVertexOffset + p.strokeCount - 1;
            first = false;
        }
        return int32_t(indices_.size() - start);
    }

    // ---- Execution ----

    void checkError(const char* label) {
        // Asking GL for errors can stall the pipeline, so it is done under the debug flag alone.
        // An error is logged and drawing goes on.
        if (!(flags_ & kVectorGLDebug)) return;
        const GLenum error = GLState::getError();
        if (error != GL_NO_ERROR) nativeLog(LogError, "Error %08x after %s", error, label);
    }

    // Skips a bind that would change nothing. Code that binds past this method must set
    // boundTexture_ to what is bound, or to kUnknownTexture.
    void bindTexture(uint32_t name) {
        if (boundTexture_ == name) return;
        boundTexture_ = name;
        GLState::bindTexture(GL_TEXTURE_2D, name);
    }

    void deleteGLTexture(uint32_t name) {
        // GL unbinds a deleted texture; the shadow must say so too.
        if (GLStateRecord* r = GLStateRecord::current()) {
            // Just the active unit is looked at, since execute draws with unit 0 and binds nowhere
            // else.
            if (GLStateRecord::boundTexture(r->activeUnit, GL_TEXTURE_2D) == name) {
                GLState::bindTexture(GL_TEXTURE_2D, 0);
                boundTexture_ = 0;
            }
        }
        GLState::deleteTexture(name);
    }

    // Like the two setters below it, drops a change that repeats the current value. execute sets
    // GL and these shadows to the same start.
    void setStencilMask(GLuint mask) {
        if (stencilMask_ == mask) return;
        stencilMask_ = mask;
        GLState::stencilMask(mask);
    }

    // The defaults compare all eight bits with 0, so GL_EQUAL alone reads as untouched and
    // GL_NOTEQUAL as marked.
    void setStencilFunc(GLenum func, GLint ref = 0, GLuint mask = 0xFF) {
        if (stencilFunc_ == func && stencilRef_ == ref && stencilFuncMask_ == mask) return;
        stencilFunc_ = func;
        stencilRef_ = ref;
        stencilFuncMask_ = mask;
        GLState::stencilFunc(func, ref, mask);
    }

    void setBlend(const uint32_t* blend) {
        // After execute has filled blend_ with kUnknownFactor this cannot match a set from
        // blendFor, so the first call of a flush goes through.
        if (std::memcmp(blend_, blend, sizeof blend_) == 0) return;
        std::memcpy(blend_, blend, sizeof blend_);
        GLState::blendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
    }

    // Needs the main program in use, since the uniform location is that program's. It also rebinds
    // the texture, with 0 for no image or an id that is gone, so a caller with a texture of its
    // own binds it afterwards.
    void setUniforms(int32_t block, int32_t image) {
        GLState::uniform4fv(locFrag_, 11, reinterpret_cast<const GLfloat*>(&uniforms_[size_t(block)]));
        const BackendTexture* tex = image != 0 ? findTexture(image) : nullptr;
        bindTexture(tex ? tex->glTexture : 0);
    }

    void drawIndexed(GLenum mode, int32_t count, int32_t offset) {
        if (count <= 0) return;
        // With an index buffer bound GL reads the last argument as a byte offset: index 6 is byte
        // 24.
        GLState::drawElements(mode, count, GL_UNSIGNED_INT, uintptr_t(offset) * sizeof(uint32_t));
    }

    // Returns to the uploaded buffers after text or images. The attribute pointers must be set
    // again because those calls pointed them at other memory; the data itself is still in place.
    void bindGeometry() {
        GLState::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        GLState::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), 0);
        GLState::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), 2 * sizeof(float));
    }

    void execute(int32_t flipY) {
        // Replays the frame. Calls before the first clip draw into the framebuffer already bound,
        // so the caller must have framebuffer_ bound on entry.
        GLState::useProgram(program_);
        usingImageProgram_ = false;
        imageProgramSet_ = false;
        flushFlipY_ = flipY;
        GLState::enable(GL_CULL_FACE);
        GLState::cullFace(GL_BACK);
        GLenum front = GLenum(frontFace_);
        // Mirroring y reverses the winding of every triangle, so the front face swaps with it;
        // otherwise culling would remove the visible side.
        if (flipY) front = front == GL_CW ? GL_CCW : GL_CW;
        GLState::frontFace(front);
        GLState::enable(GL_BLEND);
        GLState::disable(GL_DEPTH_TEST);
        GLState::disable(GL_SCISSOR_TEST);
        // GL state and its shadows are set to the same known values from here on, because other
        // code may have drawn since the last flush.
        GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLState::stencilMask(0xFFFFFFFFu);
        GLState::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        GLState::stencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
        GLState::activeTexture(GL_TEXTURE0);
        GLState::bindTexture(GL_TEXTURE_2D, 0);
        boundTexture_ = 0;
        stencilMask_ = 0xFFFFFFFFu;
        stencilFunc_ = GL_ALWAYS;
        stencilRef_ = 0;
        stencilFuncMask_ = 0xFFFFFFFFu;
        std::fill(std::begin(blend_), std::end(blend_), kUnknownFactor);

        GLState::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        // Everything goes up in one piece before the first draw, so the calls need nothing but
        // offsets.
        GLState::bufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * sizeof(VectorVertex)), verts_.data(),
                            GL_STREAM_DRAW);
        GLState::enableVertexAttribArray(0);
        GLState::enableVertexAttribArray(1);
        GLState::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), 0);
        GLState::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), 2 * sizeof(float));
        GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        GLState::bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint32_t)),
                            indices_.data(), GL_STREAM_DRAW);
        GLState::uniform1i(locTex_, 0);
        GLState::uniform2fv(locViewSize_, 1, view_);
        GLState::uniform1i(locFlipY_, flipY);

        for (const BackendCall& call : calls_) {
            if (call.type == kCallClip) {
                // Done before any drawing, and only in frames that clip, because resizing the
                // target rebinds the framebuffer.
                prepareClipTarget();
                break;
            }
        }

        bool clientMemory = false;
        for (const BackendCall& call : calls_) {
            if (call.type == kCallClear) {
                // A clear uses neither blend, program nor geometry. It is recorded only while no
                // clip is open, so there is no clip texture to mark as drawn into either.
                clearCall(call);
                continue;
            }
            if (call.type != kCallImage) useMainProgram();
            // The end of a clip has no blend of its own; compositeClip sets the one the clip was
            // recorded with.
            if (call.type != kCallResetClip) setBlend(call.blend);
            const bool fromClient = call.type == kCallText || call.type == kCallImage;
            // Text and images run with no buffer bound, as a bound buffer would make GL read their
            // memory addresses as offsets. The switch is made just where the kind of call changes.
            if (fromClient && !clientMemory) {
                GLState::bindBuffer(GL_ARRAY_BUFFER, 0);
                GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
                clientMemory = true;
            } else if (!fromClient && clientMemory) {
                bindGeometry();
                clientMemory = false;
            }
            switch (call.type) {
                case kCallFill: fill(call); break;
                case kCallConvexFill: convexFill(call); break;
                case kCallStroke: stroke(call); break;
                case kCallTriangles: triangles(call); break;
                case kCallClip: clip(call); break;
                case kCallResetClip: resetClipCall(); break;
                case kCallText: text(call); break;
                case kCallImage: image(call); break;
                default: break;
            }
            // Tells compositeClip that the texture holds something worth copying.
            if (call.type != kCallClip && call.type != kCallResetClip && clip_.active) clip_.dirty = true;
        }
        if (clientMemory) bindGeometry();

        // compositeClip uploads to the main program and draws from the frame's buffers, so both
        // must be back before it runs.
        useMainProgram();
        compositeClip();
        // Still true when a clip was left open with nothing drawn under it, as compositeClip then
        // returns early.
        if (drawingIntoClip_) {
            GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
            drawingIntoClip_ = false;
        }
        GLState::disableVertexAttribArray(0);
        GLState::disableVertexAttribArray(1);
        GLState::disable(GL_CULL_FACE);
        GLState::bindBuffer(GL_ARRAY_BUFFER, 0);
        GLState::useProgram(0);
        if (boundTexture_ != 0) bindTexture(0);
        checkError("after draw");
    }

    void clearCall(const BackendCall& call) {
        const float* c = uniforms_[size_t(call.uniformOffset)].innerColor;
        float previous[4] = {0, 0, 0, 0};
        // The clear colour belongs to whoever set it last, so it is read from the current state
        // record and put back.
        if (const GLStateRecord* r = GLStateRecord::current()) std::memcpy(previous, r->clearColor, sizeof previous);
        GLState::clearColor(c[0], c[1], c[2], c[3]);
        // Reaches the whole target, since execute has turned the scissor test off and the colour
        // mask on.
        GLState::clear(GL_COLOR_BUFFER_BIT);
        GLState::clearColor(previous[0], previous[1], previous[2], previous[3]);
    }

    // Non-zero winding through the stencil, which must be zero on entry: count the polygons, draw
    // the fringe outside them, then cover the inside and zero the stencil for the next fill.
    void fill(const BackendCall& call) {
        const BackendPath& first = paths_[size_t(call.pathOffset)];
        GLState::enable(GL_STENCIL_TEST);
        setStencilMask(0xFF);
        setStencilFunc(GL_ALWAYS);
        GLState::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        setUniforms(call.uniformOffset, 0);
        checkError("fill simple");
        // Front triangles add one and back triangles take one away. Wrapping lets a count of -1
        // stand as 255, still non-zero.
        GLState::stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        GLState::stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        // Both orientations have to be counted, so culling is off for this pass.
        GLState::disable(GL_CULL_FACE);
        drawIndexed(GL_TRIANGLES, call.fillIndexCount, first.fillIndexOffset);
        GLState::enable(GL_CULL_FACE);
        GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        setUniforms(call.uniformOffset + 1, call.image);
        checkError("fill fill");
        if (flags_ & kVectorGLAntiAlias) {
            // The fringe is kept to pixels the polygons did not mark, so that a translucent paint
            // is not blended there twice.
            setStencilFunc(GL_EQUAL);
            GLState::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            drawIndexed(GL_TRIANGLE_STRIP, call.fringeIndexCount, firstStripOffset(call));
        }
        setStencilFunc(GL_NOTEQUAL);
        // The covering pass resets each pixel it passes; those that fail the test hold zero
        // already.
        GLState::stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        GLState::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
        GLState::disable(GL_STENCIL_TEST);
    }

    // The joined strip starts at the first path that has one. Paths without a strip keep an offset
    // of 0, which may belong to other indices.
    int32_t firstStripOffset(const BackendCall& call) const {
        for (int32_t i = 0; i < call.pathCount; ++i) {
            const BackendPath& p = paths_[size_t(call.pathOffset + i)];
            if (p.strokeCount > 0) return p.strokeIndexOffset;
        }
        return 0;
    }

    // Each polygon covers a pixel of its own at most once, so no stencil is needed. A rectangle
    // recorded as a strip alone has no fill indices, and the first draw does nothing.
    void convexFill(const BackendCall& call) {
        const BackendPath& first = paths_[size_t(call.pathOffset)];
        setUniforms(call.uniformOffset, call.image);
        checkError("convex fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexCount, first.fillIndexOffset);
        if (flags_ & kVectorGLAntiAlias) drawIndexed(GL_TRIANGLE_STRIP, call.fringeIndexCount, firstStripOffset(call));
    }

    void stroke(const BackendCall& call) {
        if (call.pathCount <= 0) return;
        if (flags_ & kVectorGLStencilStrokes) {
            const int32_t offset = firstStripOffset(call);
            GLState::enable(GL_STENCIL_TEST);
            setStencilMask(0xFF);
            // First pass: fully covered fragments are painted where the stencil is 0 and raise it
            // to 1, so a stroke crossing itself paints such a pixel once.
            setStencilFunc(GL_EQUAL);
            GLState::stencilOp(GL_KEEP, GL_KEEP, GL_INCR);
            setUniforms(call.uniformOffset + 1, call.image);
            checkError("stroke fill 0");
            drawIndexed(GL_TRIANGLE_STRIP, call.fringeIndexCount, offset);
            setUniforms(call.uniformOffset, call.image);
            // Second pass: the first block discards nothing, which adds the soft edges on pixels
            // the first pass left at 0.
            setStencilFunc(GL_EQUAL);
            GLState::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            drawIndexed(GL_TRIANGLE_STRIP, call.fringeIndexCount, offset);
            GLState::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // Third pass: the same strip without colour, setting back to 0 whatever the first pass
            // marked.
            setStencilFunc(GL_ALWAYS);
            GLState::stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
            checkError("stroke fill 1");
            drawIndexed(GL_TRIANGLE_STRIP, call.fringeIndexCount, offset);
            GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            GLState::disable(GL_STENCIL_TEST);
        } else {
            setUniforms(call.uniformOffset, call.image);
            checkError("stroke fill");
            // Draws each path's vertices directly, so the joined index strip is not used in this
            // branch.
            for (int32_t i = 0; i < call.pathCount; ++i) {
                const BackendPath& p = paths_[size_t(call.pathOffset + i)];
                if (p.strokeCount > 0) GLState::drawArrays(GL_TRIANGLE_STRIP, p.strokeVertexOffset, p.strokeCount);
            }
        }
    }

    void triangles(const BackendCall& call) {
        setUniforms(call.uniformOffset, call.image);
        checkError("triangles fill");
        GLState::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
    }

    // ---- Clipping ----
    // What is drawn while a clip is in force goes into the clip texture, which is copied to the
    // surface through the stencil whenever a clip starts or ends and at the end of the flush. The
    // stencil holds the intersection of every clip polygon in force, so an inner clip never
    // lets drawing out of an outer one.

    void prepareClipTarget() {
        int32_t w = int32_t(view_[0]), h = int32_t(view_[1]);
        if (yUp_) {
            w = ScreenAdapter::getViewPixelWidth();
            h = ScreenAdapter::getViewPixelHeight();
        }
        // Keeps the texture from having a zero side, which would leave the framebuffer incomplete.
        w = std::max(w, 1);
        h = std::max(h, 1);
        // The usual case: the target is kept from frame to frame until the size changes.
        if (clip_.framebuffer != 0 && clip_.width == w && clip_.height == h) return;
        if (clip_.framebuffer == 0) {
            clip_.framebuffer = GLState::genFramebuffer();
            clip_.texture = GLState::genTexture();
            bindTexture(clip_.texture);
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        bindTexture(clip_.texture);
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Gives the storage its new size without contents; startClipTexture clears it before use.
        GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        GLState::bindFramebuffer(GL_FRAMEBUFFER, clip_.framebuffer);
        GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, clip_.texture, 0);
        // The stencil is shared with the surface, so marks made while drawing into one are seen by
        // the other. OpenGL ES 2 wants all attachments of a framebuffer to be the same size.
        GLState::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                         stencilRenderbuffer_);
        GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        clip_.width = w;
        clip_.height = h;
    }

    void clip(const BackendCall& call) {
        // Whatever was drawn so far belongs under the outer clips alone, so it is copied out
        // before the new clip joins the stack.
        compositeClip();
        try {
            // The copy refers to paths and uniform blocks of this frame, so the stack is valid
            // only until dropFrame.
            clipStack_.push_back(call);
        } catch (const std::bad_alloc&) {
            return;
        }
        clip_.active = true;
        startClipTexture();
    }

    void resetClipCall() {
        // The ending clip must still be on the stack here, as it limits what was drawn under it.
        // It is popped after the copy.
        compositeClip();
        if (!clipStack_.empty()) clipStack_.pop_back();
        if (clipStack_.empty()) {
            clip_.active = false;
            if (drawingIntoClip_) {
                GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
                drawingIntoClip_ = false;
            }
        } else {
            // An outer clip goes on with an empty texture, since its earlier content is already on
            // the surface.
            startClipTexture();
        }
    }

    void startClipTexture() {
        GLState::bindFramebuffer(GL_FRAMEBUFFER, clip_.framebuffer);
        drawingIntoClip_ = true;
        GLState::clearColor(0, 0, 0, 0);
        // glClear honours the stencil mask, so a mask left at the winding bits would let the top
        // bit survive.
        setStencilMask(0xFF);
        GLState::clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    void drawClipPolygons(const BackendCall& clipCall) {
        const BackendPath& first = paths_[size_t(clipCall.pathOffset)];
        drawIndexed(GL_TRIANGLES, clipCall.fillIndexCount, first.fillIndexOffset);
    }

    void compositeClip() {
        // Copies the clip texture to the surface where all open clips cover, and does nothing when
        // no drawing has happened since the last copy.
        if (!clip_.framebuffer || !clip_.active || !clip_.dirty || clipStack_.empty()) return;
        const BackendCall& top = clipStack_.back();
        GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        drawingIntoClip_ = false;
        GLState::enable(GL_STENCIL_TEST);
        setStencilMask(0xFF);
        // The shared stencil is cleared first, as the winding count has to start from zero.
        GLState::clear(GL_STENCIL_BUFFER_BIT);
        GLState::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        setUniforms(top.uniformOffset, 0);
        checkError("clip");
        // Clip polygons may wind either way, and back faces have to be counted too.
        GLState::disable(GL_CULL_FACE);
        // A lone clip needs no inside bit: any non-zero winding passes the final test.
        if (clipStack_.size() == 1) {
            setStencilFunc(GL_ALWAYS);
            GLState::stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            GLState::stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
            drawClipPolygons(top);
        } else {
            // Each polygon counts its winding in the low bits, only where every earlier polygon
            // covered; then the pixels it covers keep the inside bit and the others lose it.
            for (size_t i = 0; i < clipStack_.size(); ++i) {
                setStencilMask(kClipWinding);
                if (i == 0) {
                    setStencilFunc(GL_ALWAYS);
                } else {
                    // Looks at the top bit alone, so the winding already counted in the low bits
                    // does not stop further counting.
                    setStencilFunc(GL_EQUAL, GLint(kClipInside), kClipInside);
                }
                GLState::stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
                GLState::stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
                drawClipPolygons(clipStack_[i]);
                setStencilMask(0xFF);
                if (i > 0) {
                    // Picks pixels that are exactly 0x80: inside the earlier polygons but not
                    // touched by this one. They drop to 0.
                    setStencilFunc(GL_EQUAL, GLint(kClipInside), 0xFF);
                    GLState::stencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
                    GLState::drawArrays(GL_TRIANGLES, clip_.quadOffset, 6);
                }
                // Where the low bits are non-zero the value becomes plain 0x80. With two clips, a
                // pixel in both goes 0, 0x01, 0x80, 0x81, 0x80; one in the first alone goes 0,
                // 0x01, 0x80, 0; one in the second alone stays 0.
                setStencilFunc(GL_NOTEQUAL, GLint(kClipInside), kClipWinding);
                GLState::stencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                GLState::drawArrays(GL_TRIANGLES, clip_.quadOffset, 6);
            }
        }
        GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The copy passes on marked pixels and zeroes them on the way, leaving a clean stencil for
        // the next fill.
        setStencilFunc(GL_NOTEQUAL);
        GLState::stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        setBlend(top.blend);
        setUniforms(top.uniformOffset + 1, 0);
        // Must follow setUniforms, which has just bound texture 0.
        bindTexture(clip_.texture);
        GLState::drawArrays(GL_TRIANGLES, clip_.quadOffset, 6);
        GLState::disable(GL_STENCIL_TEST);
        clip_.dirty = false;
    }

    // ---- Records ----

    void text(const BackendCall& call) {
        // Draws one record and frees it at once; the emptied entry keeps dropFrame from freeing it
        // again.
        DrawRecord* r = recordAt(call.image);
        if (!r || !r->text) return;
        setUniforms(call.uniformOffset, 0);
        checkError("textCmd");
        r->text->draw(int32_t(view_[0]), int32_t(view_[1]), yUp_ != 0);
        // The record binds the shared text texture itself.
        boundTexture_ = kUnknownTexture;
        destroyRecord(*r);
        *r = DrawRecord{};
    }

    void image(const BackendCall& call) {
        DrawRecord* r = recordAt(call.image);
        if (!r || !r->image) return;
        useImageProgram();
        checkError("imageCmd");
        // A mirrored picture has its quad wound the other way and would be culled.
        GLState::disable(GL_CULL_FACE);
        // Enabled for the run alone, since no other draw in this class supplies opacities.
        GLState::enableVertexAttribArray(kOpacityAttribute);
        drawImageRun(call);
        GLState::disableVertexAttribArray(kOpacityAttribute);
        GLState::enable(GL_CULL_FACE);
        // Freed even when the run drew nothing, because a record is used for one flush.
        for (int32_t i = 0; i < call.recordCount; ++i) {
            if (DrawRecord* each = recordAt(call.image + i)) {
                destroyRecord(*each);
                *each = DrawRecord{};
            }
        }
    }

    // Switches back only if an image run took over, so runs of ordinary calls cost no program
    // change.
    void useMainProgram() {
        if (!usingImageProgram_) return;
        GLState::useProgram(program_);
        usingImageProgram_ = false;
    }

    void useImageProgram() {
        if (usingImageProgram_) return;
        GLState::useProgram(imageProgram_);
        usingImageProgram_ = true;
        // A program keeps its uniforms while others are in use, so once per flush is enough.
        // execute clears the flag because size and flip may differ next time.
        if (!imageProgramSet_) {
            GLState::uniform1i(imageLocTex_, 0);
            GLState::uniform2fv(imageLocViewSize_, 1, view_);
            GLState::uniform1i(imageLocFlipY_, flushFlipY_);
            imageProgramSet_ = true;
        }
    }

    // Looks for a texture of the record's own first, then a canvas texture, then an image. 0 means
    // there is nothing to draw.
    uint32_t recordTexture(const ImageDrawRecord& record) {
        if (record.texture != -1) return uint32_t(record.texture);
        if (record.canvasTexture) return record.canvasTexture->name();
        if (record.image) {
            // A first use uploads the image's pixels, binding its texture on the way.
            boundTexture_ = kUnknownTexture;
            return record.image->vectorTexture();
        }
        return 0;
    }

    // The quads of a run of records from one source, in record order, each at its opacity, as
    // indexed triangles of 16-bit indices (several draws when a run passes 16,384 quads).
    void drawImageRun(const BackendCall& call) {
        const DrawRecord* first = recordAt(call.image);
        const uint32_t texture = recordTexture(*first->image);
        // An image without pixels (not loaded, or undecodable) draws nothing, not texture 0's
        // opaque black.
        if (texture == 0) return;
        // Four vertices to a quad, so this many quads make 65,536 vertices, as many as 16-bit
        // indices can name.
        constexpr int32_t kQuadsPerDraw = 16384;
        runVerts_.clear();
        runOpacities_.clear();
        runIndices_.clear();
        // Sends what has been collected and empties the lists. The addresses are taken here
        // because the vectors may move while they are being filled.
        auto drawCollected = [this] {
            if (runIndices_.empty()) return;
            GLState::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                                         uintptr_t(&runVerts_[0].x));
            GLState::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                                         uintptr_t(&runVerts_[0].u));
            GLState::vertexAttribPointer(kOpacityAttribute, 1, GL_FLOAT, GL_FALSE, sizeof(float),
                                         uintptr_t(runOpacities_.data()));
            GLState::drawElements(GL_TRIANGLES, GLsizei(runIndices_.size()), GL_UNSIGNED_SHORT,
                                  uintptr_t(runIndices_.data()));
            runVerts_.clear();
            runOpacities_.clear();
            runIndices_.clear();
        };
        bindTexture(texture);
        for (int32_t i = 0; i < call.recordCount; ++i) {
            const DrawRecord* r = recordAt(call.image + i);
            if (!r || !r->image) continue;
            const uint16_t base = uint16_t(runVerts_.size());
            runVerts_.insert(runVerts_.end(), r->image->quad, r->image->quad + 4);
            // The opacity is repeated for the quad's four corners, so interpolation gives it
            // unchanged at each fragment.
            runOpacities_.insert(runOpacities_.end(), 4, r->opacity);
            // Two triangles sharing the edge between corners 1 and 2, offset by the quad's first
            // vertex.
            for (uint16_t k : {2, 1, 0, 1, 2, 3}) runIndices_.push_back(uint16_t(base + k));
            // Draws once 65,532 vertices, or 16,383 quads, are collected. The highest index is
            // then 65,531, so base fits into 16 bits.
            if (int32_t(runVerts_.size()) >= kQuadsPerDraw * 4 - 4) drawCollected();
        }
        drawCollected();
    }

    // The pointer holds until records_ grows; an index out of range gives null.
    DrawRecord* recordAt(int32_t index) {
        if (index < 0 || size_t(index) >= records_.size()) return nullptr;
        return &records_[size_t(index)];
    }

    // Scratch lists of drawImageRun, kept as members so that their memory is reused from run to
    // run.
    std::vector<VectorVertex> runVerts_;
    std::vector<float> runOpacities_;
    std::vector<uint16_t> runIndices_;

    // Frees the record and gives up its hold on whatever it drew from. The entry is left empty, so
    // a second call does nothing.
    void destroyRecord(DrawRecord& record) {
        delete record.text;
        if (ImageDrawRecord* r = record.image) {
            // A GL texture is deleted here just when the record names one and has no image or
            // canvas texture; -1 and 0 name none.
            if (!r->image && !r->canvasTexture && r->texture != -1 && r->texture != 0) {
                deleteGLTexture(uint32_t(r->texture));
            }
            if (r->canvasTexture) {
                // The last reference deletes the GL name: nothing may stay bound to it.
                if (boundTexture_ != 0) bindTexture(0);
                r->canvasTexture->dropRef();
            }
            if (r->image) r->image->releaseVectorImage();
            delete r;
        }
        record = DrawRecord{};
    }

    // Empties every per-frame array (capacity kept); records not drawn are destroyed.
    void dropFrame() {
        // Records go before the lists that hold them, as clearing a list of plain pointers would
        // not free anything.
        for (DrawRecord& r : records_) destroyRecord(r);
        records_.clear();
        calls_.clear();
        paths_.clear();
        verts_.clear();
        indices_.clear();
        uniforms_.clear();
        clipStack_.clear();
        recordedClips_ = 0;
        clip_.quadOffset = -1;
        clip_.active = false;
        clip_.dirty = false;
    }

    bool createShaderProgram() {
        // Builds both programs from the same options, so y runs the same way in each. On failure
        // the pieces made so far stay in their fields for the destructor.
        std::string options = (flags_ & kVectorGLAntiAlias) ? "#define EDGE_AA 1\n" : "";
        if (yUp_) options += "#define Y_UP 1\n";
        vertexShader_ = compileShader(GL_VERTEX_SHADER, options, kVertexShader, "shader", "vert");
        fragmentShader_ = compileShader(GL_FRAGMENT_SHADER, options, kFragmentShader, "shader", "frag");
        if (!vertexShader_ || !fragmentShader_) return false;
        program_ = linkProgram(vertexShader_, fragmentShader_, "shader");
        if (!program_) return false;
        // The same vertex source with another define, so both programs place a vertex by the same
        // arithmetic.
        imageVertexShader_ =
            compileShader(GL_VERTEX_SHADER, options + "#define IMAGE_OPACITY 1\n", kVertexShader, "image", "vert");
        imageFragmentShader_ = compileShader(GL_FRAGMENT_SHADER, options, kImageFragmentShader, "image", "frag");
        if (!imageVertexShader_ || !imageFragmentShader_) return false;
        imageProgram_ = linkProgram(imageVertexShader_, imageFragmentShader_, "image");
        return imageProgram_ != 0;
    }

    // The shader from the common header, the options and its text; 0 (logged) when it does not
    // compile.
    static uint32_t compileShader(GLenum type, const std::string& options, const char* text, const char* name,
                                  const char* stage) {
        uint32_t shader = GLState::createShader(type);
        // The order matters: the version line first, then the defines, then the body that tests
        // them.
        const char* sources[3] = {kShaderHeader, options.c_str(), text};
        GLState::shaderSource(shader, 3, sources);
        GLState::compileShader(shader);
        GLint status = 0;
        GLState::getShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status == GL_TRUE) return shader;
        nativeLog(LogError, "Shader %s/%s error:\n%s\n", name, stage, GLState::getShaderInfoLog(shader).c_str());
        GLState::deleteShader(shader);
        return 0;
    }

    // Position at attribute 0, texture coordinate at 1; 0 (logged) when it does not link.
    static uint32_t linkProgram(uint32_t vertexShader, uint32_t fragmentShader, const char* name) {
        uint32_t program = GLState::createProgram();
        GLState::attachShader(program, vertexShader);
        GLState::attachShader(program, fragmentShader);
        // Attribute places take effect at linking, so they are bound before it. The main program
        // has no opacity attribute, and GL accepts a binding for a name the program does not use.
        GLState::bindAttribLocation(program, 0, "vertex");
        GLState::bindAttribLocation(program, 1, "tcoord");
        GLState::bindAttribLocation(program, kOpacityAttribute, "opacity");
        GLState::linkProgram(program);
        GLint status = 0;
        GLState::getProgramiv(program, GL_LINK_STATUS, &status);
        if (status == GL_TRUE) return program;
        nativeLog(LogError, "Program %s error:\n%s\n", name, GLState::getProgramInfoLog(program).c_str());
        GLState::deleteProgram(program);
        return 0;
    }

    // Zero until createShaderProgram has made them, which is how the destructor tells what exists.
    uint32_t program_ = 0, fragmentShader_ = 0, vertexShader_ = 0;
    // GL ignores uniform uploads to location -1, so a uniform the linker removed does no harm.
    GLint locViewSize_ = -1, locTex_ = -1, locFrag_ = -1, locFlipY_ = -1;
    uint32_t imageProgram_ = 0, imageVertexShader_ = 0, imageFragmentShader_ = 0;
    GLint imageLocViewSize_ = -1, imageLocTex_ = -1, imageLocFlipY_ = -1;
    // Which program the flush has in use, and whether the image program has had its uniforms set
    // in this flush.
    bool usingImageProgram_ = false, imageProgramSet_ = false;
    int32_t flushFlipY_ = 0;
    std::vector<BackendTexture> textures_;
    float view_[2] = {0, 0};
    int32_t nextTextureId_ = 0;
    uint32_t vertexBuffer_ = 0, indexBuffer_ = 0;
    int32_t flags_ = 0;
    bool* initWitness_ = nullptr;

    // From here the arrays of one frame, tied together by offsets. dropFrame empties them
    // together, since a call left behind would point into nothing.
    std::vector<BackendCall> calls_;
    std::vector<BackendPath> paths_;
    std::vector<VectorVertex> verts_;
    std::vector<uint32_t> indices_;
    std::vector<FragUniforms> uniforms_;

    // Caches within a flush.
    uint32_t boundTexture_ = 0;
    // The initial values match what execute sets at the start of a flush.
    GLuint stencilMask_ = 0xFFFFFFFFu;
    GLenum stencilFunc_ = GL_ALWAYS;
    GLint stencilRef_ = 0;
    GLuint stencilFuncMask_ = 0xFFFFFFFFu;
    uint32_t blend_[4] = {kUnknownFactor, kUnknownFactor, kUnknownFactor, kUnknownFactor};

    int32_t yUp_ = 0;
    int32_t frontFace_ = GL_CW;
    ClipTarget clip_;
    // Clips open at the current point of the flush, outermost first.
    std::vector<BackendCall> clipStack_;
    int32_t recordedClips_ = 0;  // clips recorded and not yet ended this frame
    // Whether the clip framebuffer is bound, so that the surface is bound again when the flush or
    // the last clip ends.
    bool drawingIntoClip_ = false;
    // Calls refer to records by index, and the records of one run are neighbours.
    std::vector<DrawRecord> records_;
    // Supplied by the creator and not deleted here.
    uint32_t framebuffer_ = 0, stencilRenderbuffer_ = 0;

    // The merge key of the newest fill or stroke call, and the bounds of the newest fill.
    VectorPaint lastPaint_{};
    // Runs of images use the key as well, with the paint's alpha set to zero.
    CompositeState lastComposite_{};
    VectorScissor lastScissor_{};
    float lastFringe_ = 0;
    float lastStrokeWidth_ = 0;
    // Grows with each merged fill and is read when that call is finished.
    float lastBounds_[4] = {};
};

// The backend table carries its object as an untyped pointer; this is the way back to it.
VectorRendererGL* gl(void* data) { return static_cast<VectorRendererGL*>(data); }

}  // namespace

// Builds the table of functions around a new object. The lambdas capture nothing, so each gets its
// object through the first argument. backendData is null when memory fails, which the caller must
// test before using the table.
VectorBackend createVectorBackendGL(int32_t flags, int32_t yUp, uint32_t framebuffer,
                                    uint32_t stencilRenderbuffer) {
    VectorBackend b;
    b.backendData = new (std::nothrow) VectorRendererGL(flags, yUp, framebuffer, stencilRenderbuffer);
    // The same flag defines EDGE_AA in the shaders, so the fringe geometry and the code that fades
    // it are switched together.
    b.antiAlias = flags & kVectorGLAntiAlias;
    b.initBackend = [](void* d) { return gl(d)->init(); };
    b.createTexture = [](void* d, int32_t type, int32_t w, int32_t h, int32_t f, const uint8_t* p) {
        return gl(d)->createTexture(type, w, h, f, p);
    };
    b.deleteTexture = [](void* d, int32_t id) { return gl(d)->deleteTexture(id); };
    // The x position and the width are not used, because updateTexture replaces whole rows.
    b.updateTexture = [](void* d, int32_t id, int32_t, int32_t y, int32_t, int32_t h, const uint8_t* p) {
        return gl(d)->updateTexture(id, y, h, p);
    };
    b.getTextureSize = [](void* d, int32_t id, int32_t* w, int32_t* h) { return gl(d)->textureSize(id, w, h); };
    b.setViewport = [](void* d, int32_t w, int32_t h, float) { gl(d)->setViewport(w, h); };
    b.cancelFrame = [](void* d) { gl(d)->cancelFrame(); };
    b.flushFrame = [](void* d, int32_t flipY) { gl(d)->flushFrame(flipY); };
    b.drawFill = [](void* d, const VectorPaint* paint, CompositeState c, const VectorScissor* s, float fringe,
                    const float* bounds, const VectorPath* paths, int32_t n) {
        if (paint && s && bounds) gl(d)->drawFill(*paint, c, *s, fringe, bounds, paths, n);
    };
    b.drawStroke = [](void* d, const VectorPaint* paint, CompositeState c, const VectorScissor* s, float fringe,
                      float width, const VectorPath* paths, int32_t n) {
        if (paint && s) gl(d)->drawStroke(*paint, c, *s, fringe, width, paths, n);
    };
    b.applyClip = [](void* d, CompositeState c, const VectorPath* paths, int32_t n) { gl(d)->applyClip(c, paths, n); };
    b.resetClip = [](void* d) { gl(d)->resetClip(); };
    b.drawText = [](void* d, TextDrawRecord* r, CompositeState c, const VectorPaint* paint, const VectorScissor* s) {
        if (paint && s) {
            gl(d)->drawText(r, c, *paint, *s);
        } else {
            // The record is handed on even without a paint or scissor, since dropping it here
            // would leak it. Extents of -1 mean no scissor.
            gl(d)->drawText(r, c, VectorPaint{}, VectorScissor{{0, 0, 0, 0, 0, 0}, {-1, -1}});
        }
    };
    b.drawImage = [](void* d, ImageDrawRecord* r, CompositeState c, const VectorPaint* paint,
                     const VectorScissor* s) {
        static const VectorPaint kNone{};
        static const VectorScissor kNoScissor{{0, 0, 0, 0, 0, 0}, {-1, -1}};
        gl(d)->drawImage(r, c, paint ? *paint : kNone, s ? *s : kNoScissor);
    };
    b.drawTriangles = [](void* d, const VectorPaint* paint, CompositeState c, const VectorScissor* s,
                         const VectorVertex* verts, int32_t n) {
        if (paint && s) gl(d)->drawTriangles(*paint, c, *s, verts, n);
    };
    b.destroyBackend = [](void* d) { delete gl(d); };
    return b;
}

// Makes the backend and a renderer on top of it. Returns null on failure, with the backend
// destroyed on either failing path.
VectorRenderer* createVectorRendererGL(int32_t flags, int32_t yUp, uint32_t framebuffer,
                                       uint32_t stencilRenderbuffer) {
    const VectorBackend backend = createVectorBackendGL(flags, yUp, framebuffer, stencilRenderbuffer);
    if (!backend.backendData) return nullptr;
    // The renderer tears the backend down when initBackend was reached and failed; when it fails
    // before that, the backend is still ours.
    bool initReached = false;
    gl(backend.backendData)->setInitWitness(&initReached);
    VectorRenderer* renderer = VectorRenderer::create(backend);
    if (!renderer && !initReached) backend.destroyBackend(backend.backendData);
    // The witness is a local variable here, so the backend must not keep its address after the
    // return.
    if (renderer) gl(backend.backendData)->setInitWitness(nullptr);
    return renderer;
}

}  // namespace velto
