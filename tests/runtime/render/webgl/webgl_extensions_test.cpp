// Extensions: which names the registry resolves, the objects getExtension hands out as the
// device offers them (Mesa's own list, and an injected one with PVRTC), their classes and
// constants, and what an unknown name costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_extensions.h"
#include "tests/runtime/render/webgl/webgl_script_fixture.h"

namespace velto::test {
namespace {

// Four extensions the registry knows plus GL_EXT_other, which it must skip.
// GL_OES_standard_derivatives stands first here and last in what supported() returns, so the tests
// can tell the registry's order from the device's.
constexpr const char* kAllFour =
    "GL_OES_standard_derivatives GL_EXT_other GL_OES_texture_float GL_IMG_texture_compression_pvrtc "
    "GL_OES_compressed_ETC1_RGB8_texture";

TEST(WebGLExtensionRegistryTest, ResolvesRequestedNames) {
    struct Case {
        const char* list;
        const char* requested;
        int kind;
    };
    const Case cases[] = {
        {kAllFour, "OES_standard_derivatives", kExtStandardDerivatives},
        {kAllFour, "OES_texture_float", kExtTextureFloat},
        {kAllFour, "WEBGL_compressed_texture_etc1", kExtCompressedETC1},
        {kAllFour, "WEBKIT_WEBGL_compressed_texture_pvrtc", kExtCompressedPVRTC},
        {kAllFour, "MOZ_OES_texture_float", kExtTextureFloat},
        {kAllFour, "OP_OES_texture_float", kExtTextureFloat},
        // One prefix at most; names are case-sensitive; GL's own names are not WebGL names.
        {kAllFour, "MOZ_OP_OES_texture_float", kExtUnsupported},
        {kAllFour, "webgl_compressed_texture_etc1", kExtUnsupported},
        {kAllFour, "GL_OES_texture_float", kExtUnsupported},
        {kAllFour, "undefined", kExtUnsupported},
        {kAllFour, "", kExtUnsupported},
        // A GL name that is only the tail of another, or split by two spaces, does not count.
        {"GL_OES_texture_float_linear", "OES_texture_float", kExtUnsupported},
        {"GL_A  GL_OES_texture_float", "OES_texture_float", kExtTextureFloat},
        {"GL_OES_texture_float", "OES_texture_float", kExtTextureFloat},
        {"", "OES_texture_float", kExtUnsupported},
        {nullptr, "OES_texture_float", kExtUnsupported},
    };
    // A new registry is built for each case, so nothing found in one list can carry over into the
    // next.
    for (const Case& c : cases) {
        WebGLExtensionRegistry registry;
        registry.build(c.list);
        EXPECT_EQ(registry.kindOf(c.requested), c.kind) << (c.list ? c.list : "(null)") << " / " << c.requested;
    }
    WebGLExtensionRegistry registry;
    registry.build(kAllFour);
    // Comparing vectors checks order as well as content. The names come out unprefixed and in the
    // registry's own sequence, PVRTC first, although kAllFour names the derivatives first.
    EXPECT_EQ(registry.supported(), (std::vector<std::string>{"WEBGL_compressed_texture_pvrtc",
                                                              "WEBGL_compressed_texture_etc1", "OES_texture_float",
                                                              "OES_standard_derivatives"}));
}

using WebGLExtensionsTest = WebGLScriptTest;

// Matches part of a line, so text around the message does not matter. It searches the lines
// captured so far, so two checks in one test need different texts, or the first message would
// satisfy both.
bool logContains(const LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

// The expected names are worked out from the driver's own string, pinned to the three known ones,
// and then compared with what the script sees.
TEST_F(WebGLExtensionsTest, MesaOffersWhatItsExtensionStringNames) {
    startWithContext();
    // glGetString answers for the context that is current on this thread, so the script's context
    // has to be made current first.
    ctx->glContext()->makeCurrent();
    const char* glList = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::vector<std::string> expected;
    // The pairs stand in the order the registry reports, because the joined text below is compared
    // as a whole. The first one spells out std::pair so that the list's element type can be
    // deduced; the braced ones convert to it.
    for (const auto& [gl, webgl] : {std::pair{"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc"},
                                    {"GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc1"},
                                    {"GL_OES_texture_float", "OES_texture_float"},
                                    {"GL_OES_standard_derivatives", "OES_standard_derivatives"}}) {
        if (RenderContext::hasGLExtension(glList, gl)) expected.push_back(webgl);
    }
    // Mesa's GLES 2 offers these three; PVRTC is a phone GPU's.
    EXPECT_EQ(expected, (std::vector<std::string>{"WEBGL_compressed_texture_etc1", "OES_texture_float",
                                                  "OES_standard_derivatives"}));
    std::string joined;
    // Puts a comma between names but not before the first, which is what JavaScript's join() does
    // without an argument.
    for (const std::string& name : expected) joined += (joined.empty() ? "" : ",") + name;
    EXPECT_EQ(js("gl.getSupportedExtensions().join()"), joined);

    // Results are compared as text, so null and undefined appear as words and constants as decimal
    // digits. The two calls compared with === show that each getExtension makes a new object, even
    // for the same name.
    const std::pair<const char*, const char*> cases[] = {
        {"gl.getExtension('OES_texture_float') instanceof velto_native.OES_texture_float", "true"},
        {"gl.getExtension('OES_texture_float') instanceof velto_native.WebGLExtension", "true"},
        {"gl.getExtension('OES_texture_float').getExtensionName()", "OES_texture_float"},
        {"gl.getExtension('WEBKIT_OES_standard_derivatives').getExtensionName()", "OES_standard_derivatives"},
        {"gl.getExtension('OES_standard_derivatives').FRAGMENT_SHADER_DERIVATIVE_HINT_OES", "35723"},
        {"gl.getExtension('WEBGL_compressed_texture_etc1') instanceof velto_native.WebGLCompressedTextureETC1",
         "true"},
        {"gl.getExtension('WEBGL_compressed_texture_etc1').COMPRESSED_RGB_ETC1_WEBGL", "36196"},
        {"gl.getExtension('OES_texture_float') === gl.getExtension('OES_texture_float')", "false"},
        {"gl.getExtension('WEBGL_compressed_texture_pvrtc')", "null"},
        {"velto_native.WebGLExtension.prototype.getExtensionName.call({})", "undefined"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;

    // An unknown name costs a null and one log line. This name is wrong just by its case.
    EXPECT_EQ(js("gl.getExtension('webgl_compressed_texture_etc1')"), "null");
    EXPECT_TRUE(logContains(log, "gl.getExtension(webgl_compressed_texture_etc1) not implemented!"));
    // With no argument the name becomes the text "undefined", which the registry resolves to no
    // extension, so the call ends like that of an unknown name.
    EXPECT_EQ(js("gl.getExtension()"), "null");
    EXPECT_TRUE(logContains(log, "gl.getExtension(undefined) not implemented!"));
}

TEST_F(WebGLExtensionsTest, AnInjectedPvrtcDeviceEnablesItsFormatsOnce) {
    // The list is injected before the context is started, so that the context under test finds it
    // in place.
    WebGLExtensionRegistry::injectExtensionsForTesting(kAllFour);
    WebGLContext* gl = startWithContext();
    EXPECT_EQ(js("gl.getSupportedExtensions().join()"),
              "WEBGL_compressed_texture_pvrtc,WEBGL_compressed_texture_etc1,OES_texture_float,"
              "OES_standard_derivatives");
    // Offering the extension is not enough: the compressed formats stay empty until a script asks
    // for it with getExtension.
    EXPECT_TRUE(gl->compressedFormats().empty());
    run(R"(
      var first = gl.getExtension('WEBKIT_WEBGL_compressed_texture_pvrtc');
      var second = gl.getExtension('WEBGL_compressed_texture_pvrtc');
    )");
    const std::pair<const char*, const char*> cases[] = {
        {"first instanceof velto_native.WebGLCompressedTexturePVRTC", "true"},
        {"first === second", "false"},
        {"first.getExtensionName()", "WEBGL_compressed_texture_pvrtc"},
        {"[first.COMPRESSED_RGB_PVRTC_4BPPV1_IMG, first.COMPRESSED_RGB_PVRTC_2BPPV1_IMG,"
         " first.COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, first.COMPRESSED_RGBA_PVRTC_2BPPV1_IMG].join()",
         "35840,35841,35842,35843"},
    };
    // Both spellings, with and without the WEBKIT_ prefix, give an object with the unprefixed
    // name.
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;
    // Two getExtension calls were made, yet four formats are expected. Adding them on each call
    // would leave eight entries here.
    EXPECT_EQ(gl->compressedFormats(), (std::vector<uint32_t>{35840, 35841, 35842, 35843}));
}

}  // namespace
}  // namespace velto::test
