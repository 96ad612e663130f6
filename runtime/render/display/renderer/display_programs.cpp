/*
 * Keeps the GLSL text of the renderer's built-in programs and turns it into linked WebGL programs
 * on demand. A request by index reads the source table and goes through the same lookup as a
 * request with free source text, so equal sources share one program. On a miss both shaders are
 * compiled, attached and linked, and the active attributes and uniforms are read back into lists
 * that callers search by name. The cache owns the programs and hands out plain pointers, which end
 * with the cache. All built-in programs share one vertex shader and so take the same vertex
 * attributes and projectionVector.
 */
#include "runtime/render/display/renderer/display_programs.h"

#include "runtime/core/logger.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// One vertex shader for all: pixel coordinates with y down onto clip space through
// projectionVector = (width / 2, -height / 2).
const char kVertex[] = R"(attribute vec2 aVertexPosition;
attribute vec2 aTextureCoord;
attribute vec4 aColor;
uniform vec2 projectionVector;
varying vec2 vTextureCoord;
varying vec4 vColor;
void main() {
    gl_Position = vec4(aVertexPosition / projectionVector + vec2(-1.0, 1.0), 0.0, 1.0);
    vTextureCoord = aTextureCoord;
    vColor = aColor;
}
)";

// Texel and vertex colour are multiplied channel by channel, so a premultiplied texel stays
// premultiplied only if vColor's rgb already includes its alpha: (0.5, 0, 0, 0.5) times 0.5 in all
// four channels gives (0.25, 0, 0, 0.25).
const char kTexture[] = R"(precision lowp float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform sampler2D uSampler;
void main() {
    gl_FragColor = texture2D(uSampler, vTextureCoord) * vColor;
}
)";

// Colour transforms work on straight colour: un-premultiply, transform, premultiply again.
const char kColorTransform[] = R"(precision mediump float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform mat4 matrix;
uniform vec4 colorAdd;
uniform sampler2D uSampler;
void main() {
    vec4 s = texture2D(uSampler, vTextureCoord);
    if (s.a > 0.0) {
        s.rgb /= s.a;
    }
    vec4 c = clamp(s * matrix + colorAdd, 0.0, 1.0);
    gl_FragColor = vColor * vec4(c.rgb * c.a, c.a);
}
)";

// One direction per pass: 11 taps along blur / uTextureSize.
const char kBlur[] = R"(precision mediump float;
varying vec2 vTextureCoord;
uniform vec2 blur;
uniform sampler2D uSampler;
uniform vec2 uTextureSize;
void main() {
    vec2 stepSize = (blur / uTextureSize) / 5.0;
    vec4 sum = vec4(0.0);
    for (int i = -5; i <= 5; i++) {
        sum += texture2D(uSampler, vTextureCoord + float(i) * stepSize);
    }
    gl_FragColor = sum / 11.0;
}
)";

// Outer and inner glow from the alpha around each pixel, sampled on 12 rays of 7 steps whose
// start angle is jittered per fragment (so the rays do not show as a pattern).
const char kGlow[] = R"(precision highp float;
varying vec2 vTextureCoord;
uniform sampler2D uSampler;
uniform float dist;
uniform float angle;
uniform vec4 color;
uniform float alpha;
uniform float blurX;
uniform float blurY;
uniform float strength;
uniform float inner;
uniform float knockout;
uniform float hideObject;
uniform vec2 uTextureSize;
const float PI = 3.14159265358979323846264;
void main() {
    vec2 px = vec2(1.0 / uTextureSize.x, 1.0 / uTextureSize.y);
    vec4 own = texture2D(uSampler, vTextureCoord);
    vec2 off = vec2(dist * cos(angle) * px.x, dist * sin(angle) * px.y);
    float r = (2.0 * PI / 12.0) *
        fract(sin(dot(gl_FragCoord.xyz, vec3(12.9898, 78.233, 151.7182))) * 43758.5453);
    float stepX = blurX * px.x / 7.0;
    float stepY = blurY * px.y / 7.0;
    float total = 0.0;
    float maxTotal = 0.0;
    for (float a = 0.0; a <= 2.0 * PI; a += 2.0 * PI / 12.0) {
        for (float i = 1.0; i <= 7.0; i += 1.0) {
            vec2 at = vec2(vTextureCoord.x + i * stepX * cos(a + r) - off.x,
                           vTextureCoord.y + i * stepY * sin(a + r) + off.y);
            total += (7.0 - i) * texture2D(uSampler, at).a;
            maxTotal += 7.0 - i;
        }
    }
    own.a = max(own.a, 0.0001);
    own.rgb /= own.a;
    float outer = total / maxTotal * strength * alpha * (1.0 - inner) *
        max(min(hideObject, knockout), 1.0 - own.a);
    float innerGlow = (maxTotal - total) / maxTotal * strength * alpha * inner * own.a;
    own.a = max(own.a * knockout * (1.0 - hideObject), 0.0001);
    vec3 m1 = mix(own.rgb, color.rgb, innerGlow / (innerGlow + own.a));
    vec3 m2 = mix(m1, color.rgb, outer / (innerGlow + own.a + outer));
    float A = min(own.a + outer + innerGlow, 1.0);
    gl_FragColor = vec4(m2 * A, A);
}
)";

// Compressed textures carry their alpha in a second texture's red channel.
const char kEtcAlpha[] = R"(precision lowp float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform sampler2D uSampler;
uniform sampler2D uSamplerAlphaMask;
void main() {
    vec4 s = texture2D(uSampler, vTextureCoord);
    float m = texture2D(uSamplerAlphaMask, vTextureCoord).r;
    if (m < 0.0039) {
        discard;
    }
    gl_FragColor = vec4(s.rgb * m, m) * vColor;
}
)";

// The output alpha is the mask value m; the transformed c.a does not reach the output. In s *
// matrix the vector stands on the left, so each output channel is the dot product of s with one
// matrix column, and the first four uploaded floats are the weights for red. With an 8-bit mask, a
// texel of 0 is discarded and one of 1 (1/255, about 0.00392) is kept.
const char kColorTransformEtcAlpha[] = R"(precision mediump float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform mat4 matrix;
uniform vec4 colorAdd;
uniform sampler2D uSampler;
uniform sampler2D uSamplerAlphaMask;
void main() {
    vec4 s = texture2D(uSampler, vTextureCoord);
    float m = texture2D(uSamplerAlphaMask, vTextureCoord).r;
    if (m < 0.0039) {
        discard;
    }
    if (s.a > 0.0) {
        s.rgb /= s.a;
    }
    vec4 c = clamp(s * matrix + colorAdd, 0.0, 1.0);
    gl_FragColor = vec4(c.rgb * m, m) * vColor;
}
)";

// Nothing is sampled here, so the linker may drop aTextureCoord as inactive, and the program's
// attribute list may then lack it.
const char kPrimitive[] = R"(precision lowp float;
varying vec4 vColor;
void main() {
    gl_FragColor = vColor;
}
)";

// A row's position is its program index in byIndex and shaderProgramSource, so moving a row
// changes which program an index gives.
const ShaderProgramSource kTable[kProgramCount] = {
    {"texture", kVertex, kTexture},
    {"colorTransform", kVertex, kColorTransform},
    {"blur", kVertex, kBlur},
    {"glow", kVertex, kGlow},
    {"etc_alpha", kVertex, kEtcAlpha},
    {"colorTransform_etc_alpha", kVertex, kColorTransformEtcAlpha},
    {"primitive", kVertex, kPrimitive},
};

// Null comes back only when no shader object could be created; a compile error is logged here and
// shows again as a failed link.
WebGLShader* compile(WebGLContext* gl, GLenum type, const std::string& source) {
    WebGLShader* shader = gl->createShader(type);
    if (!shader) return nullptr;
    gl->shaderSource(shader, source);
    gl->compileShader(shader);
    if (!gl->getShaderParameter(shader, GL_COMPILE_STATUS)) {
        // One text for both kinds, as the engine's tools grep for it.
        nativeLog(LogError, "%s%s", "ERROR::SHADER::VERTEX::COMPILATION_FAILED: msg: ",
                  gl->getShaderInfoLog(shader).c_str());
    }
    // A shader that failed to compile is returned too, so that the ShaderProgram holds it and
    // releases it like a good one.
    return shader;
}

}  // namespace

// An index out of range gives an entry of empty texts, not null, and the static entry keeps the
// returned reference valid.
const ShaderProgramSource& shaderProgramSource(int32_t index) {
    static const ShaderProgramSource none{"", "", ""};
    return index >= 0 && index < kProgramCount ? kTable[index] : none;
}

// Polynomial hash modulo 2^32: "ab" gives 97 * 131 + 98 = 12805. It stops at the first NUL, so
// texts that differ only behind one hash alike; getOrCreate compares the full texts as well.
uint32_t sourceHash(const std::string& text) {
    uint32_t h = 0;
    for (char c : text) {
        if (c == '\0') break;
        // The cast through int8_t gives the same hash whether char is signed or not: byte 0xE9
        // counts as -23, which wraps in the unsigned sum.
        h = h * 131u + uint32_t(int32_t(int8_t(c)));
    }
    return h;
}

ShaderProgram::~ShaderProgram() {
    if (gl) {
        // GL keeps a deleted shader alive while it is attached to a program, so both are detached
        // first.
        if (program) {
            if (vertexShader) gl->detachShader(program, vertexShader);
            if (fragmentShader) gl->detachShader(program, fragmentShader);
        }
        gl->deleteShader(vertexShader);
        gl->deleteShader(fragmentShader);
        gl->deleteProgram(program);
    }
    // The references are dropped last because the GL calls above still use these objects, and also
    // without a context, since they are held either way.
    if (vertexShader) vertexShader->dropRef();
    if (fragmentShader) fragmentShader->dropRef();
    if (program) program->dropRef();
}

// The result points into the program's own list and is null for a name that is not an active
// uniform, including one the linker removed as unused.
ShaderUniform* ShaderProgram::uniform(const std::string& n) {
    for (auto& u : uniforms)
        if (u.name == n) return &u;
    return nullptr;
}

// Each program's destructor calls into the context, so the context must outlive the cache.
ProgramCache::~ProgramCache() {
    // A program being deleted while current would leave the context's slot on it.
    if (gl_ && gl_->currentProgram()) gl_->useProgram(nullptr);
    programs_.clear();
}

// The sources alone are the key: a second request with the same texts under another name returns
// the first program, which keeps its first name.
ShaderProgram* ProgramCache::getOrCreate(const std::string& name, const std::string& vertexSource,
                                         const std::string& fragmentSource) {
    const uint32_t vh = sourceHash(vertexSource);
    const uint32_t fh = sourceHash(fragmentSource);
    for (auto& p : programs_) {
        // The hashes come first to reject most entries cheaply; the text comparison keeps two
        // colliding sources apart.
        if (p->vertexHash == vh && p->fragmentHash == fh && p->vertexSource == vertexSource &&
            p->fragmentSource == fragmentSource) {
            return p.get();
        }
    }
    auto p = std::make_unique<ShaderProgram>();
    p->gl = gl_;
    p->name = name;
    p->vertexSource = vertexSource;
    p->fragmentSource = fragmentSource;
    p->vertexHash = vh;
    p->fragmentHash = fh;
    // Without a context the entry is still made and cached, but holds only its name, sources and
    // hashes.
    if (gl_) {
        p->vertexShader = compile(gl_, GL_VERTEX_SHADER, vertexSource);
        p->fragmentShader = compile(gl_, GL_FRAGMENT_SHADER, fragmentSource);
        p->program = gl_->createProgram();
        if (p->program) {
            if (p->vertexShader) gl_->attachShader(p->program, p->vertexShader);
            if (p->fragmentShader) gl_->attachShader(p->program, p->fragmentShader);
            gl_->linkProgram(p->program);
            p->linked = gl_->getProgramParameter(p->program, GL_LINK_STATUS) != 0;
            if (!p->linked) {
                nativeLog(LogError, "ERROR::SHADER(%s)::PROGRAM::LINKING_FAILED::%s", name.c_str(),
                          gl_->getProgramInfoLog(p->program).c_str());
            } else {
                // The lists are filled only after a successful link, so a failed program has no
                // attributes or uniforms to find.
                const GLint attributes = gl_->getProgramParameter(p->program, GL_ACTIVE_ATTRIBUTES);
                for (GLint i = 0; i < attributes; ++i) {
                    WebGLActiveInfo info = gl_->getActiveAttrib(p->program, GLuint(i));
                    if (info.name.empty()) continue;
                    p->attributes.push_back(
                        {info.name, gl_->getAttribLocation(p->program, info.name)});
                }
                const GLint uniforms = gl_->getProgramParameter(p->program, GL_ACTIVE_UNIFORMS);
                for (GLint i = 0; i < uniforms; ++i) {
                    WebGLActiveInfo info = gl_->getActiveUniform(p->program, GLuint(i));
                    if (info.name.empty()) continue;
                    ShaderUniform u;
                    u.name = info.name;
                    u.type = info.type;
                    u.size = info.size;
                    // The index of an active uniform is not its location, so the location is asked
                    // for by name.
                    u.location = gl_->getUniformLocation(p->program, info.name);
                    p->uniforms.push_back(std::move(u));
                }
            }
        }
    }
    // Failed programs are cached too, so a broken source is compiled and logged once rather than
    // on every request; callers have to look at linked. Entries are held by unique_ptr, so earlier
    // returned pointers stay valid as the list grows.
    programs_.push_back(std::move(p));
    return programs_.back().get();
}

// Builds a program at its first use and then answers from builtin_, without hashing the sources
// again. An index out of range gives null.
ShaderProgram* ProgramCache::byIndex(int32_t index) {
    if (index < 0 || index >= kProgramCount) return nullptr;
    if (!builtin_[index]) {
        const ShaderProgramSource& s = kTable[index];
        builtin_[index] = getOrCreate(s.name, s.vertex, s.fragment);
    }
    return builtin_[index];
}

}  // namespace velto
