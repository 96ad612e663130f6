/*
 * Draws quads and meshes by recording first and issuing GL calls later. Between begin and end,
 * emitQuad and emitMesh append transformed vertices and indices to CPU arrays while a command list
 * notes uploads, state changes and draws; end closes the list and replayCommands walks it,
 * resolving ids to textures, target buffers and rasters only then. When an array fills up, the
 * same cycle runs in mid-frame. Target buffers register in a shared list, so that ids can be
 * resolved to them and their GL objects released before the context goes.
 */
#include "runtime/render/display/renderer/display_renderer.h"

#include "runtime/render/display/renderer/display_rasters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/current_context.h"
#include "runtime/core/image_system.h"
#include "runtime/core/logger.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/renderer/display_rasters.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// Not owned. Each constructor sets it, so the renderer built last is the one instance() returns.
OpenGLRenderer* g_instance = nullptr;

// Words per command, id included; 0 for ids that are no command.
int32_t commandWords(uint32_t id) {
    // The replay steps by these counts, so each must equal what is written for that id; a wrong
    // number would make the replay read arguments as ids from there on. kRcDrawTexture, for
    // example, is its id and three arguments, of which the replay reads the first two and steps
    // over the third.
    switch (id) {
        case kRcClear: return 3;
        case kRcDrawTexture: return 4;
        case kRcSetBlendMode: return 2;
        case kRcActivateBuffer: return 4;
        case kRcResizeBuffer: return 4;
        case kRcEnableScissor: return 5;
        case kRcDisableScissor: return 1;
        case kRcEnableStencil: return 1;
        case kRcDisableStencil: return 1;
        case kRcPushMask: return 2;
        case kRcPopMask: return 2;
        case kRcClearBuffers: return 4;
        case kRcUploadVertices: return 3;
        case kRcDrawBuffer: return 3;
        case kRcDrawTextureFiltered: return 5;
        case kRcDrawBufferFiltered: return 4;
        case kRcDrawText: return 3;
        case kRcDrawGraphics: return 3;
        case kRcDrawTextFiltered: return 4;
        case kRcDrawGraphicsFiltered: return 4;
        case kRcIndexSource: return 2;
        case kRcUploadIndices: return 3;
        case kRcSetSmoothing: return 3;
        default: return 0;
    }
}

// Uniform arrays enumerate as "name[0]"; filters name them without the suffix.
std::string uniformBaseName(const std::string& name) {
    // The length test leaves a name that is nothing but "[0]" alone instead of returning an empty
    // one: "weights[0]" gives "weights".
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0)
        return name.substr(0, name.size() - 3);
    return name;
}

// Converts count doubles into the uniform's staging buffer and uploads them with the call of
// the uniform's type.
void setUniformValues(WebGLContext* gl, ShaderUniform& u, const double* values, uint32_t count) {
    // count is the number of single values, not of vectors or matrices: two vec4 elements come as
    // 8. The buffer keeps its size between uploads, so a uniform fed the same count each time
    // allocates once.
    if (u.staging.size() != count) u.staging.assign(count, 0.0f);
    auto asFloats = [&] {
        for (uint32_t i = 0; i < count; ++i) u.staging[i] = float(values[i]);
        return u.staging.data();
    };
    auto asInts = [&] {
        // The integers are written into the float buffer's own storage and handed on as they are,
        // so the buffer means nothing as floats afterwards. An out-of-range double goes through
        // saturatingInt32, since a plain cast of it would be undefined.
        auto* ints = reinterpret_cast<GLint*>(u.staging.data());
        for (uint32_t i = 0; i < count; ++i) ints[i] = saturatingInt32(values[i]);
        return ints;
    };
    // Booleans and samplers go through the integer calls; GL takes sampler values only as
    // integers. A type without a case uploads nothing.
    switch (u.type) {
        case GL_FLOAT: gl->uniform1fv(u.location, asFloats(), count); break;
        case GL_FLOAT_VEC2: gl->uniform2fv(u.location, asFloats(), count); break;
        case GL_FLOAT_VEC3: gl->uniform3fv(u.location, asFloats(), count); break;
        case GL_FLOAT_VEC4: gl->uniform4fv(u.location, asFloats(), count); break;
        case GL_INT:
        case GL_BOOL:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_CUBE: gl->uniform1iv(u.location, asInts(), count); break;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2: gl->uniform2iv(u.location, asInts(), count); break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3: gl->uniform3iv(u.location, asInts(), count); break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4: gl->uniform4iv(u.location, asInts(), count); break;
        case GL_FLOAT_MAT3: gl->uniformMatrix3fv(u.location, false, asFloats(), count); break;
        case GL_FLOAT_MAT4: gl->uniformMatrix4fv(u.location, false, asFloats(), count); break;
        default: break;
    }
}

}  // namespace

// ---- the counted records the renderer hangs on the model ------------------------------------

DisplayRaster::~DisplayRaster() { setTexture(nullptr); }

// The new reference is taken before the old one is dropped: setting the texture already held could
// otherwise let its count reach zero in between. Null just releases.
void DisplayRaster::setTexture(WebGLTexture* t) {
    if (t) t->addRef();
    WebGLTexture* old = texture;
    texture = t;
    if (old) old->dropRef();
}

// Owns one reference, the one getTexture stored: the creation's for a texture it made, an added
// one for a texture shared with a target buffer.
DisplayGpuTexture::~DisplayGpuTexture() {
    if (texture) texture->dropRef();
}

// ---- life ------------------------------------------------------------------------------------

OpenGLRenderer::OpenGLRenderer(std::shared_ptr<const WebGLHost> webglHost,
                               std::shared_ptr<const Canvas2DHost> canvasHost)
    : vertices(new float[kVertexArrayFloats]()),
      indices(new uint16_t[kIndexArraySize]()),
      webglHost_(std::move(webglHost)),
      canvasHost_(std::move(canvasHost)) {
    // No GL context is made here. That is left to init, called directly or on first need by begin,
    // setActiveBuffer, makeTargetBuffer or rasterContext. The measurer source looks up the
    // instance at each call, so it follows whichever renderer is current.
    g_instance = this;
    installRendererTextMeasurer();
}

namespace {

// The screen holds its source; a context the renderer lets go of must stop being shown, or it
// would outlive the renderer and a new renderer's context would not reach the screen.
void leaveScreen(WebGLContext* gl) {
    // The source is cleared only if it is still this context; one that has taken the screen since
    // stays shown.
    RenderContext* rc = gl ? gl->renderContext() : nullptr;
    if (rc && rc->source() == gl) rc->setSource(nullptr);
}

}  // namespace

// The order matters: target buffers and programs delete their GL objects through the context, so
// they go while gl_ is still referenced. Each buffer wrapper is deleted in GL before its reference
// is dropped. rootBuffer, activeTarget and currentProgram_ hold no references and are just
// cleared.
OpenGLRenderer::~OpenGLRenderer() {
    if (gl_) {
        gl_->deleteBuffer(vertexBuffer_);
        gl_->deleteBuffer(indexBuffer_);
        rootBuffer = nullptr;
        releaseAllTargetBuffers();
        currentProgram_ = nullptr;
        programs_.reset();
        activeTarget = nullptr;
    }
    if (vertexBuffer_) vertexBuffer_->dropRef();
    if (indexBuffer_) indexBuffer_->dropRef();
    vertexBuffer_ = indexBuffer_ = nullptr;
    if (gl_) {
        leaveScreen(gl_);
        gl_->dropRef();
    }
    gl_ = nullptr;
    if (raster_) raster_->dropRef();
    raster_ = nullptr;
    // If a new renderer was built before this one is destroyed, g_instance already names the new
    // one and must stay.
    if (g_instance == this) g_instance = nullptr;
}

OpenGLRenderer* OpenGLRenderer::instance() { return g_instance; }

// A holder set on the renderer wins; without one, the display list current at the time of the call
// is used. getTexture copes with a null result.
DisplayListHolder* OpenGLRenderer::currentHolder() const {
    return holder ? holder : DisplayListHolder::current();
}

// Makes the context, then the programs and buffers that live in it, then the default state the
// replay builds on. It can run again, in which case it first releases what the previous run made.
void OpenGLRenderer::init() {
    if (gl_) {
        // A second init starts over: the old context's objects go with it.
        currentProgram_ = nullptr;
        // The program cache deletes its shaders through the old context, so it goes before gl_ is
        // dropped. currentProgram_ has to be cleared with it: a new program could land at a freed
        // address, and bindProgram would take it for the one already bound.
        programs_.reset();
        gl_->deleteBuffer(vertexBuffer_);
        gl_->deleteBuffer(indexBuffer_);
        if (vertexBuffer_) vertexBuffer_->dropRef();
        if (indexBuffer_) indexBuffer_->dropRef();
        vertexBuffer_ = indexBuffer_ = nullptr;
        releaseAllTargetBuffers();
        rootBuffer = activeTarget = nullptr;
        leaveScreen(gl_);
        gl_->dropRef();
        gl_ = nullptr;
    }
    gl_ = new WebGLContext(webglHost_, nullptr, kContextFlags);
    programs_ = std::make_unique<ProgramCache>(gl_);
    // Emission dereferences currentTarget without a check; from here on it names the screen until
    // another target is made current.
    currentTarget = rootTarget = &screenTarget;

    gl_->disable(GL_DEPTH_TEST);
    gl_->disable(GL_CULL_FACE);
    gl_->enable(GL_BLEND);
    // Vertex colours and uploaded images are premultiplied by alpha, hence a source factor of one.
    // blendSrc and blendDst mirror the GL state and must change together with it, as
    // kRcSetBlendMode does.
    gl_->blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blendSrc = GL_ONE;
    blendDst = GL_ONE_MINUS_SRC_ALPHA;
    gl_->colorMask(true, true, true, true);
    gl_->activeTexture(GL_TEXTURE0);

    vertexBuffer_ = gl_->createBuffer();
    gl_->bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    indexBuffer_ = gl_->createBuffer();
    // uploadQuadIndices fills whatever buffer is bound to GL_ELEMENT_ARRAY_BUFFER, so the bind
    // comes first.
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    uploadQuadIndices();

    ShaderProgram* p = programs_->byIndex(kProgramTexture);
    bindProgram(p);
    applyUniforms(p, nullptr, -1, -1);

    // Applies a size that arrived before there was a context. It runs after the first program is
    // bound, so setViewport corrects that program's projection as well.
    if (pendingResize) {
        pendingResize = false;
        resize(pendingWidth, pendingHeight);
    }

    // Shape and text rasters are drawn on this context, apart from the one that draws the frame.
    // On a second init the old one is dropped here and not in the branch at the top.
    if (raster_) raster_->dropRef();
    raster_ = new Canvas2DContext(canvasHost_, nullptr);
    raster_->setFontPath("Arial");
    raster_->setTextAlign("left");
    raster_->setTextBaseline("middle");
}

// Fills the bound index buffer with a fixed pattern of two triangles per quad: quad 0 is 0 1 2 0 2
// 3, quad 1 is 4 5 6 4 6 7. As long as only quads are drawn, this one upload serves every segment,
// because indices count from the segment's first vertex.
void OpenGLRenderer::uploadQuadIndices() {
    if (!gl_) return;
    std::vector<uint16_t> pattern(size_t(kQuadsPerSegment) * 6);
    for (int32_t k = 0; k < kQuadsPerSegment; ++k) {
        uint16_t* q = pattern.data() + size_t(k) * 6;
        const uint16_t v = uint16_t(4 * k);
        q[0] = v;
        q[1] = uint16_t(v + 1);
        q[2] = uint16_t(v + 2);
        q[3] = v;
        q[4] = uint16_t(v + 2);
        q[5] = uint16_t(v + 3);
    }
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, pattern.data(), pattern.size() * 2, GL_STATIC_DRAW);
    quadIndicesLoaded = true;
}

// Also makes the screen the active target again, whatever buffer was bound; rootBuffer is left as
// it was.
void OpenGLRenderer::resize(float width, float height) {
    if (!gl_) {
        nativeLog(LogError, "OpenGLRenderer::resize: gl context is null");
        // Kept for init, which applies it.
        pendingResize = true;
        pendingWidth = width;
        pendingHeight = height;
        return;
    }
    activeTarget = nullptr;
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    screenTarget.width = width;
    screenTarget.height = height;
    setViewport(width, height);
    nativeLog(LogInfo, "resize: %f, %f", double(width), double(height));
}

void OpenGLRenderer::setViewport(float width, float height) {
    if (!gl_) {
        nativeLog(LogError, "OpenGLRenderer::setViewport: gl context is null");
        return;
    }
    viewportWidth = width;
    viewportHeight = height;
    // Uniform values belong to a program, so only the bound one is corrected here; the others get
    // the new projection from applyUniforms when they next draw. A 640 by 960 viewport gives (320,
    // -480).
    if (currentProgram_) {
        if (ShaderUniform* u = currentProgram_->uniform("projectionVector"))
            gl_->uniform2f(u->location, width * 0.5f, height * -0.5f);
    }
    gl_->viewport(0, 0, saturatingInt32(width), saturatingInt32(height));
}

// Null selects the screen. activeTarget is what the scissor and stencil commands consult, so it
// has to change together with the bound framebuffer.
void OpenGLRenderer::activeBuffer(TargetBuffer* target) {
    if (!gl_) {
        nativeLog(LogError, "OpenGLRenderer::activeBuffer: gl context is null");
        return;
    }
    if (target) {
        activeTarget = target;
        gl_->bindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        setViewport(float(target->width), float(target->height));
    } else {
        activeTarget = nullptr;
        gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
        setViewport(screenTarget.width, screenTarget.height);
    }
}

// setSize comes before activeBuffer because it creates the framebuffer on first use; binding
// earlier would bind null, which is the screen. Negative sides become 0 here and then 3 in
// setSize. An id below 1, or one that finds no target buffer, makes the screen the root again.
void OpenGLRenderer::setActiveBuffer(int32_t id, int32_t width, int32_t height) {
    if (!gl_) init();
    TargetBuffer* target = id >= 1 ? TargetBuffer::find(uint32_t(id)) : nullptr;
    if (target) {
        target->setSize(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
        rootBuffer = target;
    } else {
        rootBuffer = nullptr;
    }
    activeBuffer(target);
}

void OpenGLRenderer::getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out,
                               size_t capacity) {
    if (!gl_) {
        nativeLog(LogError, "OpenGLRenderer::getPixels: gl context is null");
        return;
    }
    if (!out || width < 0 || height < 0) return;
    // Four bytes a pixel, multiplied in 64 bits so that a large size cannot wrap past the check:
    // 100 by 50 needs 20000 bytes. With less capacity, out is left untouched.
    if (uint64_t(width) * uint64_t(height) * 4u > uint64_t(capacity)) return;
    gl_->readPixelsInto(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out, 1);
}

// The buffer has neither texture nor framebuffer until its setSize runs; drawing from it before
// that shows nothing, as drawQuads returns on a null texture.
TargetBuffer* OpenGLRenderer::makeTargetBuffer() {
    if (!gl_) init();
    return new TargetBuffer(gl_);
}

Canvas2DContext* OpenGLRenderer::rasterContext() {
    if (!gl_) init();
    return raster_;
}

// ---- textures --------------------------------------------------------------------------------

WebGLTexture* OpenGLRenderer::getTexture(uint32_t bitmapId) {
    // The result is cached on the record, so one upload serves later draws; the cached wrapper
    // owns the reference and the caller gets a borrowed pointer. Null means there is nothing to
    // draw. A failed attempt caches nothing, so the next call tries again.
    if (!gl_ || bitmapId == 0xFFFFFFFFu) return nullptr;
    DisplayListHolder* h = currentHolder();
    NrTexture* record = h ? h->findTexture(bitmapId) : nullptr;
    if (!record) return nullptr;
    if (record->glTexture) return static_cast<DisplayGpuTexture*>(record->glTexture)->texture;

    WebGLTexture* texture = nullptr;
    switch (record->sourceKind) {
        case 0: {
            ImageSystem* images = CurrentContext::imageSystem();
            BoundObject* native = images ? images->getImage(uint32_t(record->sourceId)) : nullptr;
            const auto& convert = gl_->host().imageSource;
            WebGLImageSource* image = native && convert ? convert(native) : nullptr;
            // Not loaded (yet): nothing drawn, and the record asks again next time.
            if (!image || !image->imageComplete()) return nullptr;
            texture = gl_->createTexture();
            gl_->bindTexture(GL_TEXTURE_2D, texture);
            gl_->pixelStorei(kGlUnpackPremultiplyAlphaWebGL, 1);
            // Clamped wrapping and a filter without mipmaps are what ES 2 requires of textures
            // whose sides are not powers of two; with its default parameters such a texture would
            // sample as black.
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl_->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, image);
            break;
        }
        // A bitmap backed by a target buffer shares that buffer's texture instead of copying it,
        // so later drawing into the buffer shows through. The added reference is the one the
        // wrapper drops; without it the buffer's own reference would be released twice.
        case 1: {
            TargetBuffer* target = TargetBuffer::find(uint32_t(record->sourceId));
            if (!target || !target->texture) return nullptr;
            texture = target->texture;
            texture->addRef();
            break;
        }
        case 2: {
            if (record->sourceId == -1 || !record->compressedData) return nullptr;
            const NrCompressedTexture& c = *record->compressedData;
            texture = gl_->createTexture();
            gl_->bindTexture(GL_TEXTURE_2D, texture);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl_->compressedTexImage2D(GL_TEXTURE_2D, 0, GLenum(c.internalFormat), c.width,
                                      c.height, 0, c.data.data(), c.data.size());
            // The alpha of a compressed texture comes from another record's texture.
            if (WebGLTexture* mask = alphaMaskTexture(record)) texture->setAlphaTexture(mask);
            // The data has been handed to GL, so the CPU copy is freed; later calls return the
            // cached texture and do not come back here.
            record->compressedData.reset();
            break;
        }
        default:
            nativeLog(LogWarning, "%s getTexture id=%d type =%ld error ", "getTexture",
                      int32_t(bitmapId), long(record->sourceKind));
            return nullptr;
    }
    if (!texture) return nullptr;
    texture->setLinearFilter(true);
    auto* gpu = new DisplayGpuTexture;
    gpu->texture = texture;  // the creation's (or the added) reference
    record->glTexture = gpu;
    return texture;
}

// ---- programs and draws ----------------------------------------------------------------------

void OpenGLRenderer::bindProgram(ShaderProgram* program) {
    // The early return is why currentProgram_ must be cleared whenever other code may have touched
    // GL: attribute pointers are set up only here. They also capture the buffer bound to
    // GL_ARRAY_BUFFER at this moment, so the vertex buffer has to be bound first.
    if (!gl_ || !program || program == currentProgram_) return;
    gl_->useProgram(program->program);
    currentProgram_ = program;
    // A vertex is five 4-byte slots, hence the stride of 20: x and y at byte 0, texture
    // coordinates at 8, colour at 16 as four normalized bytes. emitQuad and emitMesh write this
    // layout and have to change with it.
    for (const ShaderAttribute& a : program->attributes) {
        if (a.location < 0) continue;
        const GLuint at = GLuint(a.location);
        if (a.name == "aVertexPosition") {
            gl_->enableVertexAttribArray(at);
            gl_->vertexAttribPointer(at, 2, GL_FLOAT, false, 20, 0);
        } else if (a.name == "aTextureCoord") {
            gl_->enableVertexAttribArray(at);
            gl_->vertexAttribPointer(at, 2, GL_FLOAT, false, 20, 8);
        } else if (a.name == "aColor") {
            gl_->enableVertexAttribArray(at);
            gl_->vertexAttribPointer(at, 4, GL_UNSIGNED_BYTE, true, 20, 16);
        }
    }
}

void OpenGLRenderer::applyUniforms(ShaderProgram* program, NrFilterData* filter,
                                   float textureWidth, float textureHeight) {
    if (!gl_ || !program) return;
    // The renderer's own names are matched first, so a filter cannot override them. Sampler values
    // 0 and 1 are the texture units that drawQuads and drawFiltered bind. Callers with no texture
    // size to give pass -1.
    for (ShaderUniform& u : program->uniforms) {
        if (u.name == "projectionVector") {
            gl_->uniform2f(u.location, viewportWidth * 0.5f, viewportHeight * -0.5f);
        } else if (u.name == "uTextureSize") {
            gl_->uniform2f(u.location, textureWidth, textureHeight);
        } else if (u.name == "uSampler") {
            gl_->uniform1i(u.location, 0);
        } else if (u.name == "uSamplerAlphaMask") {
            gl_->uniform1i(u.location, 1);
        } else if (filter) {
            // A filter's values sit in one flat array, and a slot gives the start and count of one
            // uniform. Offset 4 with count 3 reads values 4, 5 and 6 and needs an array of at
            // least 7. The sum is taken in 64 bits so that it cannot wrap.
            auto it = filter->uniformIndex.find(uniformBaseName(u.name));
            if (it == filter->uniformIndex.end() || it->second >= filter->uniformSlots.size()) {
                nativeLog(LogWarning, "%s%s", "filter custom: uniform not defined: ",
                          u.name.c_str());
                continue;
            }
            const NrUniformSlot& slot = filter->uniformSlots[it->second];
            // Values the script never sent (or fewer than the slot claims) are not read.
            if (uint64_t(slot.offset) + slot.count > filter->uniformValues.size()) continue;
            setUniformValues(gl_, u, filter->uniformValues.data() + slot.offset, slot.count);
        }
    }
}

void OpenGLRenderer::drawQuads(WebGLTexture* texture, uint32_t triangles, int64_t offset) {
    if (!gl_ || !texture) return;
    ShaderProgram* program;
    // The mask goes to unit 1, then unit 0 is made active again: the bindTexture calls that follow
    // act on the active unit, and the main texture belongs on 0.
    if (WebGLTexture* mask = texture->alphaTexture()) {
        program = programs_->byIndex(kProgramEtcAlpha);
        gl_->activeTexture(GL_TEXTURE1);
        gl_->bindTexture(GL_TEXTURE_2D, mask);
        gl_->activeTexture(GL_TEXTURE0);
    } else {
        program = programs_->byIndex(kProgramTexture);
    }
    gl_->bindTexture(GL_TEXTURE_2D, texture);
    bindProgram(program);
    applyUniforms(program, nullptr, -1, -1);
    // offset counts 16-bit indices, so it is doubled to give GL bytes: two triangles from index 6
    // draw six indices starting at byte 12.
    gl_->drawElements(GL_TRIANGLES, GLsizei(3 * triangles), GL_UNSIGNED_SHORT, 2 * offset);
    ++drawCalls;
}

void OpenGLRenderer::drawFiltered(WebGLTexture* texture, uint32_t triangles, int64_t offset,
                                  NrFilterData* filter, float width, float height) {
    if (!gl_ || !texture || !filter) return;
    ShaderProgram* program = nullptr;
    // Type 1 picks its program by whether the texture carries an alpha mask, as drawQuads does. An
    // unknown type draws nothing.
    switch (filter->type) {
        case 1:
            if (WebGLTexture* mask = texture->alphaTexture()) {
                gl_->activeTexture(GL_TEXTURE1);
                gl_->bindTexture(GL_TEXTURE_2D, mask);
                gl_->activeTexture(GL_TEXTURE0);
                program = programs_->byIndex(kProgramColorTransformEtcAlpha);
            } else {
                program = programs_->byIndex(kProgramColorTransform);
            }
            break;
        case 2: program = programs_->byIndex(kProgramBlur); break;
        case 3: program = programs_->byIndex(kProgramGlow); break;
        case 4:
            // Equal sources share one program, so the lookup builds it only once.
            program = programs_->getOrCreate("custom", filter->vertexSource, filter->fragmentSource);
            break;
        default: return;
    }
    if (!program) return;
    gl_->bindTexture(GL_TEXTURE_2D, texture);
    bindProgram(program);
    applyUniforms(program, filter, width, height);
    gl_->drawElements(GL_TRIANGLES, GLsizei(3 * triangles), GL_UNSIGNED_SHORT, 2 * offset);
    ++drawCalls;
}

// ---- frame -----------------------------------------------------------------------------------

void OpenGLRenderer::begin() {
    // Positions start at 1, so element 0 of both arrays stays unused, and the replay rejects an
    // upload range that starts at 0. The index source is marked before the first flush because the
    // replay applies a source only to the index uploads that follow it.
    if (!gl_ && !recordOnly) init();
    commands.reset();
    vertexPos = 1;
    segmentFloats = 1;
    frameFloats = 1;
    indexPos = 1;
    frameIndices = 1;
    commands.markIndexSource();
    commands.flushVertices(1, 1);
}

// Passes the final write positions so that the last uploads cover everything emitted. It has to
// run before replay seals the list.
void OpenGLRenderer::finishBatch() { commands.closeUploads(vertexPos, indexPos); }

void OpenGLRenderer::end() {
    finishBatch();
    replay();
}

// Draws what is recorded so far and starts over with empty arrays. Bound target, blending and
// stencil state carry over, since begin resets only the recording.
void OpenGLRenderer::flushMidFrame() {
    // The release queue is the caller's, after the frame's last replay: the walk is still
    // inside nodes a queued release would destroy.
    end();
    begin();
}

// The list is sealed even when nothing is replayed, so record-only use ends with a finished list
// too.
void OpenGLRenderer::replay() {
    commands.seal();
    if (!gl_ || recordOnly) return;
    replayCommands();
}

void OpenGLRenderer::replayCommands() {
    const uint32_t* w = commands.words();
    const int64_t length = commands.writePosition();
    // Another user of the screen's GL context may have changed what is bound since the last
    // frame: the replay binds its own buffers and program again.
    currentProgram_ = nullptr;
    gl_->bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    indexArraySource_ = false;
    // The next index to draw, counted from the start of the current upload. Draw commands move it
    // by 3 per triangle even when they draw nothing for want of a texture, filter or raster;
    // otherwise the draws after them would use the skipped one's indices.
    int64_t offset = 0;
    auto f = [&](int64_t at) { return wordFloat(w[at]); };
    auto nodeOf = [](uint32_t id) { return findNode(id); };

    // Word 0 is not read as a command. length is the write position, one past the last word.
    int64_t p = 1;
    while (p < length) {
        const uint32_t id = w[p];
        const int32_t n = commandWords(id);
        // An unknown id has no known length, so the replay moves on by a single word until it
        // meets an id it knows.
        if (n == 0) {
            std::printf("openGLRender undefined cmd id: %d \n", int32_t(id));
            std::fflush(stdout);
            ++p;
            continue;
        }
        // A command whose arguments would run past the end is not carried out, and the replay
        // stops there.
        if (p + n > length) break;
        const uint32_t* a = w + p + 1;
        switch (id) {
            case kRcClear:
                gl_->clearColor(0, 0, 0, 0);
                gl_->clear(GL_COLOR_BUFFER_BIT);
                break;
            case kRcDrawTexture:
                drawQuads(getTexture(a[0]), a[1], offset);
                offset += 3 * int64_t(a[1]);
                break;
            case kRcSetBlendMode: {
                // Both factors left at zero mark a mode without a case, which keeps the blending
                // as it was; none of the listed pairs is zero twice. Erase keeps the destination
                // times one minus the source alpha, mask-in keeps it times the source alpha, and
                // in both the source colour adds nothing.
                GLenum s = 0, d = 0;
                switch (a[0]) {
                    case kBlendNormal: s = GL_ONE; d = GL_ONE_MINUS_SRC_ALPHA; break;
                    case kBlendAdd: s = GL_ONE; d = GL_ONE; break;
                    case kBlendErase: s = GL_ZERO; d = GL_ONE_MINUS_SRC_ALPHA; break;
                    case kBlendMaskIn: s = GL_ZERO; d = GL_SRC_ALPHA; break;
                    default: break;
                }
                if (s || d) {
                    gl_->blendFunc(s, d);
                    blendSrc = s;
                    blendDst = d;
                }
                break;
            }
            // Id 0 means the root: the buffer chosen by setActiveBuffer, or the screen when there
            // is none. Any other id that finds no buffer falls back to the screen. A found buffer
            // takes its viewport from the command's own size words, the root buffer from its
            // current size.
            case kRcActivateBuffer: {
                TargetBuffer* target = TargetBuffer::find(a[0]);
                if (a[0] == 0 && rootBuffer) {
                    // The root target becomes the active one too, so scissor and stencil
                    // consult it.
                    activeTarget = rootBuffer;
                    gl_->bindFramebuffer(GL_FRAMEBUFFER, rootBuffer->framebuffer);
                    setViewport(float(rootBuffer->width), float(rootBuffer->height));
                } else if (target) {
                    activeTarget = target;
                    gl_->bindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
                    setViewport(f(p + 2), f(p + 3));
                } else {
                    activeTarget = nullptr;
                    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
                    setViewport(screenTarget.width, screenTarget.height);
                }
                break;
            }
            case kRcResizeBuffer:
                if (TargetBuffer* target = TargetBuffer::find(a[0]))
                    target->setSize(saturatingUint32(f(p + 2)), saturatingUint32(f(p + 3)));
                break;
            case kRcEnableScissor: {
                gl_->enable(GL_SCISSOR_TEST);
                // GL measures the scissor box from the bottom edge, and the recorded y is an
                // offset added to the target's height: height 600 and y -150 give a lower edge at
                // 450.
                const float h = activeTarget ? float(activeTarget->height)
                                : rootBuffer ? float(rootBuffer->height)
                                             : viewportHeight;
                gl_->scissor(saturatingInt32(f(p + 1)), saturatingInt32(double(h) + f(p + 2)),
                             saturatingInt32(f(p + 3)), saturatingInt32(f(p + 4)));
                break;
            }
            case kRcDisableScissor: gl_->disable(GL_SCISSOR_TEST); break;
            case kRcEnableStencil:
                // A target buffer gets its stencil storage only when it is first needed. Without
                // it the stencil test would pass everywhere and masks would have no effect.
                if (activeTarget) activeTarget->ensureStencil();
                gl_->enable(GL_STENCIL_TEST);
                break;
            case kRcDisableStencil: gl_->disable(GL_STENCIL_TEST); break;
            case kRcPushMask:
            case kRcPopMask: {
                // Push at level 0 draws the mask quad where the stencil is 0, raising it to 1, and
                // then lets draws through only where it is 1. Pop at level 0 lowers the 1s under
                // its quad back to 0 and tests for 0 again. Colour writes are off meanwhile, so
                // the mask itself stays invisible.
                const bool push = id == kRcPushMask;
                const GLint level = GLint(a[0]);
                ShaderProgram* program = programs_->byIndex(kProgramPrimitive);
                bindProgram(program);
                applyUniforms(program, nullptr, -1, -1);
                gl_->colorMask(false, false, false, false);
                gl_->stencilFunc(GL_EQUAL, push ? level : level + 1, 0xFF);
                gl_->stencilOp(GL_KEEP, GL_KEEP, push ? GL_INCR : GL_DECR);
                gl_->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 2 * offset);
                ++drawCalls;
                gl_->stencilFunc(GL_EQUAL, push ? level + 1 : level, 0xFF);
                gl_->colorMask(true, true, true, true);
                gl_->stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                // A mask is one quad, so its six indices must have been emitted for the push and
                // again for the pop.
                offset += 6;
                break;
            }
            case kRcClearBuffers:
                if (a[0]) gl_->clear(GL_COLOR_BUFFER_BIT);
                if (a[1]) gl_->clear(GL_DEPTH_BUFFER_BIT);
                if (a[2]) gl_->clear(GL_STENCIL_BUFFER_BIT);
                break;
            case kRcUploadVertices: {
                // Positions count floats and the end is exclusive: 21 to 61 uploads 40 floats, 160
                // bytes, eight vertices. The data starts at first, so index 0 names the segment's
                // first vertex. A range outside the array is not uploaded.
                const uint32_t first = a[0], end = a[1];
                if (first >= 1 && first <= end && end <= uint32_t(kVertexArrayFloats)) {
                    gl_->bufferData(GL_ARRAY_BUFFER, vertices.get() + first,
                                    uint64_t(end - first) * 4, GL_DYNAMIC_DRAW);
                }
                offset = 0;
                break;
            }
            case kRcDrawBuffer: {
                TargetBuffer* target = TargetBuffer::find(a[0]);
                if (target) drawQuads(target->texture, a[1], offset);
                offset += 3 * int64_t(a[1]);
                break;
            }
            case kRcDrawTextureFiltered:
                drawFiltered(getTexture(a[0]), a[1], offset, findFilter(a[2]), -1, -1);
                offset += 3 * int64_t(a[1]);
                break;
            case kRcDrawBufferFiltered: {
                TargetBuffer* target = TargetBuffer::find(a[0]);
                if (target)
                    drawFiltered(target->texture, a[1], offset, findFilter(a[2]),
                                 float(target->width), float(target->height));
                offset += 3 * int64_t(a[1]);
                break;
            }
            case kRcDrawText:
            case kRcDrawTextFiltered: {
                // Nothing is rasterized during the replay: a raster that is not ready or has no GL
                // texture is passed over. An id that finds no text field is logged.
                NrDisplayObject* node = nodeOf(a[0]);
                if (!node || node->kind != kNrTextField) {
                    nativeLog(LogError, "%s%d", "draw text id error = ", int32_t(a[0]));
                } else {
                    DisplayRaster* raster = textRaster(static_cast<NrTextField*>(node));
                    if (raster && raster->ready && raster->texture && raster->texture->name()) {
                        if (id == kRcDrawText)
                            drawQuads(raster->texture, a[1], offset);
                        else
                            drawFiltered(raster->texture, a[1], offset, findFilter(a[2]),
                                         raster->width, raster->height);
                    }
                }
                offset += 3 * int64_t(a[1]);
                break;
            }
            case kRcDrawGraphics:
            case kRcDrawGraphicsFiltered: {
                NrDisplayObject* node = nodeOf(a[0]);
                NrShape* shape = nullptr;
                // A sprite's graphics live in the shape inside it, so its raster is taken from
                // there. Other kinds, or a sprite without that shape, end in the log line below.
                if (node && node->kind == kNrShape) shape = static_cast<NrShape*>(node);
                else if (node && node->kind == kNrSprite) shape = static_cast<NrSprite*>(node)->innerShape;
                if (!shape) {
                    nativeLog(LogError, "%s%d", "draw graphic id error = ", int32_t(a[0]));
                } else {
                    auto* raster = static_cast<DisplayRaster*>(shape->rasterTexture);
                    if (raster && raster->ready && raster->texture) {
                        if (id == kRcDrawGraphics) {
                            if (raster->texture->name()) drawQuads(raster->texture, a[1], offset);
                        } else {
                            drawFiltered(raster->texture, a[1], offset, findFilter(a[2]),
                                         raster->width, raster->height);
                        }
                    }
                }
                offset += 3 * int64_t(a[1]);
                break;
            }
            case kRcIndexSource: indexArraySource_ = a[0] == 1; break;
            case kRcUploadIndices: {
                // Emitted indices overwrite the buffer's content, so the fixed quad pattern must
                // be uploaded again before its next use; quadIndicesLoaded keeps track of that.
                // While the pattern is still in place, an index upload costs nothing but the reset
                // of offset.
                if (indexArraySource_) {
                    const uint32_t first = a[0], end = a[1];
                    if (first >= 1 && first <= end && end <= uint32_t(kIndexArraySize)) {
                        gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, indices.get() + first,
                                        uint64_t(end - first) * 2, GL_DYNAMIC_DRAW);
                    }
                    quadIndicesLoaded = false;
                } else if (!quadIndicesLoaded) {
                    uploadQuadIndices();
                }
                offset = 0;
                break;
            }
            case kRcSetSmoothing:
                if (WebGLTexture* texture = getTexture(a[0])) {
                    // The filter belongs to the texture, not to one draw, so it stays in force for
                    // later draws until another smoothing command names that texture.
                    const GLint filter = a[1] == 1 ? GL_LINEAR : GL_NEAREST;
                    gl_->bindTexture(GL_TEXTURE_2D, texture);
                    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                    texture->setLinearFilter(a[1] == 1);
                }
                break;
            default: break;
        }
        p += n;
    }
}

// ---- vertex emission -------------------------------------------------------------------------

uint32_t OpenGLRenderer::vertexColor() const {
    float alpha = currentTarget->alpha;
    if (!(alpha > 0)) alpha = 0;  // NaN too
    if (alpha > 1) alpha = 1;
    // Rounds to nearest: an alpha of 0.5 gives 128. The clamp above keeps the result within 0 to
    // 255.
    const uint32_t A = uint32_t(alpha * 255.0f + 0.5f);
    const uint32_t tint = currentTarget->tint;
    // Red is the low byte of the tint and of the result, so that little-endian memory holds r, g,
    // b, a, the order in which aColor reads them.
    uint32_t r = tint & 0xFF, g = (tint >> 8) & 0xFF, b = (tint >> 16) & 0xFF;
    if (A >= 255) return r | (g << 8) | (b << 16) | (255u << 24);
    // Multiplies by A / 255, rounded, without a division. For c 200 and A 128, y is 25728; adding
    // its upper part, 100, gives 25828, and the shift leaves 100, where the exact value is about
    // 100.4.
    auto mul = [A](uint32_t c) {
        const uint32_t y = c * A + 128;
        return (y + (y >> 8)) >> 8;
    };
    return mul(r) | (mul(g) << 8) | (mul(b) << 16) | (A << 24);
}

namespace {

// The little-endian word of the colour bytes r, g, b, a stored in a float slot bit for bit.
inline void putColor(float* at, uint32_t rgba) { std::memcpy(at, &rgba, 4); }

}  // namespace

// Appends one quad that shows the source rectangle in the destination rectangle, placed by the
// current target's matrix. Vertices run top left, top right, bottom right, bottom left. No draw
// command is recorded here.
void OpenGLRenderer::emitQuad(bool rotated, float srcX, float srcY, float srcW, float srcH,
                              float x, float y, float dstW, float dstH, float texW, float texH) {
    // A segment is a run of vertices indexed from its own start, which keeps the indices within 16
    // bits. A full one is closed at the current positions and the count starts again at 1.
    if (segmentFloats > kSegmentFloats) {
        segmentFloats = 1;
        commands.flushVertices(vertexPos, indexPos);
    }
    // A mid-frame flush puts vertexPos and indexPos back to 1, so the write pointers may be
    // computed only after this line.
    if (vertexPos + 20 > kVertexArrayFloats || indexPos + 6 > kIndexArraySize) flushMidFrame();

    const NrMatrix& m = currentTarget->matrix;
    float ox = m.tx, oy = m.ty;
    if (drawOffsetX != 0 || drawOffsetY != 0) {
        ox += m.a * drawOffsetX + m.c * drawOffsetY;
        oy += m.b * drawOffsetX + m.d * drawOffsetY;
    }
    if (x != 0 || y != 0) {
        ox += m.a * x + m.c * y;
        oy += m.b * x + m.d * y;
    }
    float ua = m.a, ub = m.b, vc = m.c, vd = m.d;
    // The edges come out as the destination size run through the matrix: with srcW 40 and dstW 80,
    // sx is 2 and the top edge's x is a * 2 * 40, or 80a.
    const float sx = dstW / srcW, sy = dstH / srcH;
    if (sx != 1) { ua *= sx; ub *= sx; }
    if (sy != 1) { vc *= sy; vd *= sy; }
    const float wx = ua * srcW, wy = ub * srcW;  // the top edge
    const float hx = vc * srcH, hy = vd * srcH;  // the left edge

    const float uL = srcX / texW, vT = srcY / texH;
    float u0, v0, u1, v1, u2, v2, u3, v3;
    if (!rotated) {
        const float uR = uL + srcW / texW, vB = vT + srcH / texH;
        u0 = uL; v0 = vT; u1 = uR; v1 = vT; u2 = uR; v2 = vB; u3 = uL; v3 = vB;
    } else {
        // Stored turned: srcH wide and srcW high in the texture.
        const float uR = uL + srcH / texW, vB = vT + srcW / texH;
        // The region is turned a quarter clockwise, so the quad's top edge runs down its right
        // side. In a 100 by 100 texture, a source at (10, 0) of 40 by 20 occupies 20 by 40: uL
        // 0.1, uR 0.3, vT 0, vB 0.4. The quad's top left corner takes (0.3, 0), its top right
        // (0.3, 0.4).
        u0 = uR; v0 = vT; u1 = uR; v1 = vB; u2 = uL; v2 = vB; u3 = uL; v3 = vT;
    }
    const uint32_t color = vertexColor();
    float* v = vertices.get() + vertexPos;
    v[0] = ox; v[1] = oy; v[2] = u0; v[3] = v0; putColor(v + 4, color);
    v[5] = ox + wx; v[6] = oy + wy; v[7] = u1; v[8] = v1; putColor(v + 9, color);
    v[10] = ox + wx + hx; v[11] = oy + wy + hy; v[12] = u2; v[13] = v2; putColor(v + 14, color);
    v[15] = ox + hx; v[16] = oy + hy; v[17] = u3; v[18] = v3; putColor(v + 19, color);
    vertexPos += 20;

    segmentFloats += 20;
    // segmentFloats already includes this quad, so q is one past its last vertex, and the starting
    // 1 vanishes in the division. The first quad has 21 / 5 = 4 and so indices 0 1 2 0 2 3, the
    // order of the fixed pattern: either index source draws it alike.
    const int32_t q = segmentFloats / 5;
    uint16_t* i = indices.get() + indexPos;
    i[0] = uint16_t(q - 4);
    i[1] = uint16_t(q - 3);
    i[2] = uint16_t(q - 2);
    i[3] = uint16_t(q - 4);
    i[4] = uint16_t(q - 2);
    i[5] = uint16_t(q - 1);
    indexPos += 6;
    frameFloats += 20;
    frameIndices += 6;
}

// Appends a mesh and returns the number of triangles kept, which a draw command for it must carry,
// since the replay advances its index position by that number. Zero means there is nothing to
// draw. Vertices are in source units and are scaled to the destination as a quad's are.
uint32_t OpenGLRenderer::emitMesh(const std::vector<float>& uvs,
                                  const std::vector<float>& meshVertices,
                                  const std::vector<float>& meshIndices, const NrDrawItem& q) {
    const uint64_t n = meshVertices.size() / 2;
    // Rounds down to whole triangles: 7 indices count as 6.
    const uint64_t m = meshIndices.size() / 3 * 3;
    // The mesh must fit one segment (16-bit indices from the segment's start) and an empty
    // frame's arrays; one that cannot is not drawn at all.
    if (5 * n > uint64_t(kSegmentFloats) || 1 + 5 * n > uint64_t(kVertexArrayFloats) ||
        1 + m > uint64_t(kIndexArraySize)) {
        nativeLog(LogError, "mesh too big to draw: %llu vertices, %llu indices",
                  static_cast<unsigned long long>(n), static_cast<unsigned long long>(m));
        return 0;
    }
    // A mesh joins its vertices in any order, which the fixed quad pattern cannot express; source
    // 1 makes the replay upload the indices array instead.
    commands.setIndexSource(1);
    if (n == 0 || m == 0) return 0;
    const int32_t floats = int32_t(5 * n);
    // The test includes the whole mesh, because all its indices must count from the same segment
    // start and so it cannot be split.
    if (segmentFloats + floats > kSegmentFloats) {
        segmentFloats = 1;
        commands.flushVertices(vertexPos, indexPos);
    }
    if (vertexPos + floats > kVertexArrayFloats || indexPos + int64_t(m) > kIndexArraySize) {
        flushMidFrame();
        // The new frame draws a mesh too.
        commands.setIndexSource(1);
    }

    const NrMatrix& mx = currentTarget->matrix;
    float ox = mx.tx, oy = mx.ty;
    if (drawOffsetX != 0 || drawOffsetY != 0) {
        ox += mx.a * drawOffsetX + mx.c * drawOffsetY;
        oy += mx.b * drawOffsetX + mx.d * drawOffsetY;
    }
    if (q.destX != 0 || q.destY != 0) {
        ox += mx.a * q.destX + mx.c * q.destY;
        oy += mx.b * q.destX + mx.d * q.destY;
    }
    float ua = mx.a, ub = mx.b, vc = mx.c, vd = mx.d;
    const float sx = q.destWidth / q.sourceWidth, sy = q.destHeight / q.sourceHeight;
    if (sx != 1) { ua *= sx; ub *= sx; }
    if (sy != 1) { vc *= sy; vd *= sy; }

    const uint32_t color = vertexColor();
    float* v = vertices.get() + vertexPos;
    for (uint64_t i = 0; i < n; ++i, v += 5) {
        const float vx = meshVertices[2 * i], vy = meshVertices[2 * i + 1];
        // Texture coordinates are fractions of the source rectangle, and missing ones count as 0.
        // With u 0.5, sourceX 10, sourceWidth 40 and a texture 100 wide, the result is (20 + 10) /
        // 100 = 0.3.
        const float u = 2 * i < uvs.size() ? uvs[2 * i] : 0.0f;
        const float t = 2 * i + 1 < uvs.size() ? uvs[2 * i + 1] : 0.0f;
        v[0] = ox + ua * vx + vc * vy;
        v[1] = oy + ub * vx + vd * vy;
        v[2] = (u * q.sourceWidth + q.sourceX) / q.textureWidth;
        v[3] = (t * q.sourceHeight + q.sourceY) / q.textureHeight;
        putColor(v + 4, color);
    }
    // Taken before segmentFloats advances: after one quad it is 21 / 5 = 4, so the mesh's index 0
    // becomes 4.
    const int32_t base = segmentFloats / 5;
    uint16_t* out = indices.get() + indexPos;
    uint32_t kept = 0;
    // Indices arrive as floats and are truncated: with 4 vertices, 3.9 names vertex 3, while 4
    // drops its triangle.
    const double limit = double(n);
    for (uint64_t k = 0; k < m; k += 3) {
        const float a = meshIndices[k], b = meshIndices[k + 1], c = meshIndices[k + 2];
        // A triangle naming no vertex (negative, NaN, past the last) is dropped whole.
        if (!(a >= 0 && a < limit) || !(b >= 0 && b < limit) || !(c >= 0 && c < limit)) continue;
        out[0] = uint16_t(int32_t(a) + base);
        out[1] = uint16_t(int32_t(b) + base);
        out[2] = uint16_t(int32_t(c) + base);
        out += 3;
        ++kept;
    }
    // All vertices stay counted, even those only a dropped triangle used, so that base stays right
    // for what follows. Indices advance by the kept triangles alone and leave no gap.
    vertexPos += floats;
    segmentFloats += floats;
    frameFloats += floats;
    indexPos += int32_t(3 * kept);
    frameIndices += int32_t(3 * kept);
    return kept;
}

// ---- target buffers --------------------------------------------------------------------------

namespace {

// A function-local static exists from its first use, whatever the order of static initialization.
// The list holds no references; constructor and destructor keep it in step.
std::vector<TargetBuffer*>& liveTargetBuffers() {
    static std::vector<TargetBuffer*> live;
    return live;
}

}  // namespace

// No reference is taken on the context, so releaseGl has to run before the context goes.
TargetBuffer::TargetBuffer(WebGLContext* context) : gl(context) {
    liveTargetBuffers().push_back(this);
}

TargetBuffer::~TargetBuffer() {
    auto& live = liveTargetBuffers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    releaseGl();
}

// GL objects are deleted while their wrappers are still referenced, then the references are
// dropped. Clearing gl makes a second call do nothing, as when the destructor follows
// releaseAllTargetBuffers, and leaves setSize merely noting the size.
void TargetBuffer::releaseGl() {
    if (gl) {
        gl->deleteTexture(texture);
        gl->deleteFramebuffer(framebuffer);
        gl->deleteRenderbuffer(depthStencil);
    }
    if (texture) texture->dropRef();
    if (framebuffer) framebuffer->dropRef();
    if (depthStencil) depthStencil->dropRef();
    texture = nullptr;
    framebuffer = nullptr;
    depthStencil = nullptr;
    gl = nullptr;
}

TargetBuffer* TargetBuffer::find(uint32_t id) {
    // The id leads to a render target record, which need not be a TargetBuffer; only a pointer
    // found in the live list is returned as one.
    NrRenderTarget* target = renderTargetTable().getAs<NrRenderTarget>(id);
    if (!target) return nullptr;
    for (TargetBuffer* b : liveTargetBuffers())
        if (b == target) return b;
    return nullptr;
}

void TargetBuffer::setSize(uint32_t w, uint32_t h) {
    // A zero side becomes 3, so the texture has an area even when no size was given.
    if (w == 0) w = 3;
    if (h == 0) h = 3;
    const bool changed = w != width || h != height;
    width = w;
    height = h;
    if (!gl) return;
    const GLsizei gw = GLsizei(std::min<uint32_t>(width, INT32_MAX));
    const GLsizei gh = GLsizei(std::min<uint32_t>(height, INT32_MAX));
    if (!texture) {
        WebGLFramebuffer* bound = gl->boundFramebuffer();
        // Held because binding the new framebuffer may release the context's hold on this one,
        // which is bound again below.
        if (bound) bound->addRef();
        texture = gl->createTexture();
        gl->bindTexture(GL_TEXTURE_2D, texture);
        gl->pixelStorei(kGlUnpackPremultiplyAlphaWebGL, 1);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
        if (texture) texture->setLinearFilter(true);
        framebuffer = gl->createFramebuffer();
        gl->bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // Making a buffer does not switch the target being drawn.
        gl->bindFramebuffer(GL_FRAMEBUFFER, bound);
        if (bound) bound->dropRef();
        return;
    }
    // With an unchanged size the pixels stay. A new size reallocates the texture in place, so the
    // framebuffer keeps its attachment but the old contents are lost. The depth-stencil storage no
    // longer matches and is dropped; ensureStencil makes another when needed.
    if (changed) {
        gl->bindTexture(GL_TEXTURE_2D, texture);
        gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
        if (depthStencil) {
            gl->deleteRenderbuffer(depthStencil);
            depthStencil->dropRef();
            depthStencil = nullptr;
        }
    }
}

void TargetBuffer::ensureStencil() {
    // Does nothing before setSize has made the framebuffer, after releaseGl, or when the storage
    // exists. The framebuffer must be bound to receive the attachment, so the one bound before is
    // held and put back afterwards.
    if (!gl || !framebuffer || depthStencil) return;
    WebGLFramebuffer* bound = gl->boundFramebuffer();
    if (bound) bound->addRef();
    gl->bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    depthStencil = gl->createRenderbuffer();
    gl->bindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    gl->renderbufferStorage(GL_RENDERBUFFER, kGlDepthStencil,
                            GLsizei(std::min<uint32_t>(width, INT32_MAX)),
                            GLsizei(std::min<uint32_t>(height, INT32_MAX)));
    gl->framebufferRenderbuffer(GL_FRAMEBUFFER, 0x821A /* DEPTH_STENCIL_ATTACHMENT */,
                                GL_RENDERBUFFER, depthStencil);
    gl->bindFramebuffer(GL_FRAMEBUFFER, bound);
    if (bound) bound->dropRef();
}

void releaseAllTargetBuffers() {
    // Their GL objects go with the renderer's context; the records stay until whoever holds
    // them (a script's render buffer, a cached node) lets go, and draw nothing meanwhile.
    std::vector<TargetBuffer*> live = liveTargetBuffers();
    // The buffers stay in the live list, so find still returns them, now with a null texture.
    for (TargetBuffer* b : live) b->releaseGl();
}

}  // namespace velto
