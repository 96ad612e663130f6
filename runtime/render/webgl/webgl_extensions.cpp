/*
 * Keeps, for a WebGL context, the set of extensions its GL driver offers and turns a script's
 * extension request into an object. The context's first getExtension or getSupportedExtensions
 * call makes the registry, which reads the driver's list once and matches it against a fixed table
 * that pairs GL names with WebGL names. Later calls answer from that record, so a list injected
 * for tests must be set before the first call. A request runs from name to kind number to new
 * object, and making the PVRTC object also opens its formats on the context.
 */
#include "runtime/render/webgl/webgl_extensions.h"

#include <GLES2/gl2.h>

#include <optional>

#include "runtime/core/logger.h"
#include "runtime/render/webgl/webgl_classes.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// One offered extension: the name GL reports, the name scripts use, and the kind number that
// WebGLExtension::create switches on. A kind added here needs a case there too, or getExtension
// answers null for it.
struct ExtensionRow {
    const char* glName;
    const char* webglName;
    int kind;
};

// The offered extensions, in the order getSupportedExtensions lists them.
constexpr ExtensionRow kExtensionTable[] = {
    {"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc", kExtCompressedPVRTC},
    {"GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc1", kExtCompressedETC1},
    {"GL_OES_texture_float", "OES_texture_float", kExtTextureFloat},
    {"GL_OES_standard_derivatives", "OES_standard_derivatives", kExtStandardDerivatives},
};

// kindOf tries these in order and stops at the first match, so "MOZ_WEBKIT_OES_texture_float"
// loses only "MOZ_" and stays unsupported.
constexpr const char* kVendorPrefixes[] = {"MOZ_", "OP_", "WEBKIT_"};

// A function-local static, made on first use and shared by all registries in the process. An empty
// optional means GL is asked; an injected empty string is still a set list, one that offers
// nothing.
std::optional<std::string>& injectedList() {
    static std::optional<std::string> list;
    return list;
}

// PVRTC formats enabled by the PVRTC extension object.
constexpr uint32_t kPvrtcFormats[] = {0x8C00, 0x8C01, 0x8C02, 0x8C03};

}  // namespace

void WebGLExtensionRegistry::injectExtensionsForTesting(const char* list) {
    if (list) {
        injectedList() = std::string(list);
    } else {
        injectedList().reset();
    }
}

void WebGLExtensionRegistry::build() {
    if (injectedList()) {
        build(injectedList()->c_str());
        return;
    }
    // glGetString gives null when no context is current, and build(const char*) then records no
    // extensions.
    build(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

void WebGLExtensionRegistry::build(const char* glExtensions) {
    // Cleared first so that a second build replaces the record instead of adding to it.
    glNames_.clear();
    supportedSet_.clear();
    supportedList_.clear();
    if (glExtensions) {
        std::string_view all(glExtensions);
        size_t start = 0;
        for (;;) {
            const size_t space = all.find(' ', start);
            if (space == std::string_view::npos) {
                // The last name has no space after it. A trailing space leaves an empty name here,
                // which matches no table row.
                glNames_.emplace(all.substr(start));
                break;
            }
            glNames_.emplace(all.substr(start, space - start));
            start = space + 1;
        }
    }
    for (const ExtensionRow& row : kExtensionTable) {
        if (!glNames_.count(row.glName)) continue;
        supportedSet_.emplace(row.webglName);
        supportedList_.emplace_back(row.webglName);
    }
}

int WebGLExtensionRegistry::kindOf(std::string_view requested) const {
    for (const char* prefix : kVendorPrefixes) {
        if (requested.substr(0, std::string_view(prefix).size()) == prefix) {
            requested.remove_prefix(std::string_view(prefix).size());
            break;
        }
    }
    // The supported set is asked before the table, because the table also holds names this device
    // does not report.
    if (!supportedSet_.count(std::string(requested))) return kExtUnsupported;
    for (const ExtensionRow& row : kExtensionTable) {
        if (requested == row.webglName) return row.kind;
    }
    return kExtUnsupported;
}

WebGLExtension* WebGLExtension::create(WebGLContext* context, int kind) {
    switch (kind) {
        case kExtStandardDerivatives: return new OESStandardDerivatives(context);
        case kExtTextureFloat: return new OESTextureFloat(context);
        case kExtCompressedETC1: return new WebGLCompressedTextureETC1(context);
        case kExtCompressedPVRTC: return new WebGLCompressedTexturePVRTC(context);
        default: return nullptr;
    }
}

WebGLCompressedTexturePVRTC::WebGLCompressedTexturePVRTC(WebGLContext* context) : WebGLExtension(context) {
    // The object can be made without a context; then there is nowhere to add the formats.
    if (!context) return;
    for (uint32_t format : kPvrtcFormats) context->addCompressedFormat(format);
}

namespace {

// The context stores this function beside the registry pointer, so the delete runs where the
// registry's type is complete.
void deleteRegistry(WebGLExtensionRegistry* registry) { delete registry; }

// The context's registry, built with the context current on first use.
WebGLExtensionRegistry& registryOf(WebGLContext& context) {
    if (!context.extensionRegistry) {
        context.extensionRegistry = new WebGLExtensionRegistry;
        context.extensionRegistryDeleter = deleteRegistry;
        context.extensionRegistry->build();
    }
    return *context.extensionRegistry;
}

}  // namespace

BoundObject* WebGLContext::getExtension(const std::string& name) {
    bindAsTarget();
    // Each successful request makes a new object, so asking twice for one name gives two. An
    // unsupported name resolves to kExtUnsupported, for which create returns null.
    WebGLExtension* extension = WebGLExtension::create(this, registryOf(*this).kindOf(name));
    if (!extension) nativeLog(LogWarning, "gl.getExtension(%s) not implemented!", name.c_str());
    return extension;
}

std::vector<std::string> WebGLContext::getSupportedExtensions() {
    bindAsTarget();
    return registryOf(*this).supported();
}

void OESStandardDerivatives::createJsObject(JSContextRef ctx) {
    BoundObject::wrapNew(ctx, webglClass(WebGLClassId::OESStandardDerivatives).get(), this);
}
void OESTextureFloat::createJsObject(JSContextRef ctx) {
    BoundObject::wrapNew(ctx, webglClass(WebGLClassId::OESTextureFloat).get(), this);
}
void WebGLCompressedTextureETC1::createJsObject(JSContextRef ctx) {
    BoundObject::wrapNew(ctx, webglClass(WebGLClassId::CompressedTextureETC1).get(), this);
}
void WebGLCompressedTexturePVRTC::createJsObject(JSContextRef ctx) {
    BoundObject::wrapNew(ctx, webglClass(WebGLClassId::CompressedTexturePVRTC).get(), this);
}

}  // namespace velto
