#pragma once
// WebGL extensions: the per-context record of which of the four offered extensions the device's
// GL reports (WebGLExtensionRegistry), how a requested name resolves to an extension kind, and
// the extension objects that getExtension hands to scripts. The WebGL context owns the registry
// and creates the objects; the objects' script classes come from webgl_classes.h.
#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/core/script/bound_object.h"

namespace velto {

class WebGLContext;

// Kind numbers of the extension objects; kUnsupported for every other name.
enum WebGLExtensionKind : int {
    kExtStandardDerivatives = 10,
    kExtTextureFloat = 12,
    kExtCompressedETC1 = 20,
    kExtCompressedPVRTC = 21,
    kExtUnsupported = 29,
};

class WebGLExtensionRegistry {
public:
    // Reads GL_EXTENSIONS of the current GL context (or the list a test injected) and records
    // which of the four extensions it offers. Called once, when the context makes the registry.
    void build();
    // The same from a given space-separated list (null counts as no extensions).
    void build(const char* glExtensions);

    // 10, 12, 20, 21, or 29. One leading "MOZ_", "OP_" or "WEBKIT_" is dropped (the first that
    // matches); the rest must equal a supported WebGL name exactly.
    int kindOf(std::string_view requested) const;
    // Supported WebGL names in the fixed table order.
    const std::vector<std::string>& supported() const { return supportedList_; }

    // Tests: build() reads this list instead of GL while set (null: read GL again), so that a
    // device's PVRTC, which Mesa does not offer, can be reached.
    static void injectExtensionsForTesting(const char* list);

private:
    std::unordered_set<std::string> glNames_;
    std::unordered_set<std::string> supportedSet_;
    std::vector<std::string> supportedList_;
};

// The object behind a script's extension object: it remembers the context that made it (no
// reference held; the script keeps the context alive while it uses the extension).
class WebGLExtension : public BoundObject {
public:
    explicit WebGLExtension(WebGLContext* context) : context_(context) {}
    virtual int kind() const = 0;
    virtual const char* name() const = 0;
    WebGLContext* webglContext() const { return context_; }

    // A new object of the kind with refCount 1, or null for a kind without one.
    static WebGLExtension* create(WebGLContext* context, int kind);

private:
    WebGLContext* context_ = nullptr;
};

class OESStandardDerivatives final : public WebGLExtension {
public:
    using WebGLExtension::WebGLExtension;
    int kind() const override { return kExtStandardDerivatives; }
    const char* name() const override { return "OES_standard_derivatives"; }
    void createJsObject(JSContextRef ctx) override;
};

class OESTextureFloat final : public WebGLExtension {
public:
    using WebGLExtension::WebGLExtension;
    int kind() const override { return kExtTextureFloat; }
    const char* name() const override { return "OES_texture_float"; }
    void createJsObject(JSContextRef ctx) override;
};

class WebGLCompressedTextureETC1 final : public WebGLExtension {
public:
    using WebGLExtension::WebGLExtension;
    int kind() const override { return kExtCompressedETC1; }
    const char* name() const override { return "WEBGL_compressed_texture_etc1"; }
    void createJsObject(JSContextRef ctx) override;
};

// Enables the four PVRTC formats on its context when made; they stay enabled after it is gone.
class WebGLCompressedTexturePVRTC final : public WebGLExtension {
public:
    explicit WebGLCompressedTexturePVRTC(WebGLContext* context);
    int kind() const override { return kExtCompressedPVRTC; }
    const char* name() const override { return "WEBGL_compressed_texture_pvrtc"; }
    void createJsObject(JSContextRef ctx) override;
};

}  // namespace velto
