// A whole page as a user runs it: served from 127.0.0.1, its script draws a textured, blended
// scene into the page's canvas with WebGL, and `velto run` writes the last frame to a PNG. The
// reference image is drawn here from the same geometry with plain GL calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "port/gl/png.h"
#include "tests/support/gl_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/png_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace velto::test {
namespace {

// Draws one small scene twice and compares the pixels: once by a script that the velto tool loads
// over HTTP, once by direct GL calls in this process. The shaders, vertices and texels are single
// constants. sceneScript() pastes them into the script's %NAME% slots and referenceImage() hands
// them to GL, so a change to one reaches both drawings. The order of state changes and draws is
// written out twice, in kScene's frame() and in referenceImage(), and the two must be changed
// together. The test serves the page, runs the tool to its end, reads the PNG and then draws the
// reference.
constexpr int kSize = 64;

// Shared by the page and the reference: the shaders, the quad, the texture and the overlay.
constexpr const char* kVertexShader =
    "attribute vec2 a_pos; varying vec2 v_uv;"
    "void main() { v_uv = a_pos / 1.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }";
// The tint multiplies the texel, so one program serves both draws: tint (1, 1, 1, 1) leaves the
// texture as it is, and a white texel turns into the tint itself.
constexpr const char* kTextureShader =
    "precision mediump float; varying vec2 v_uv; uniform sampler2D u_tex; uniform vec4 u_tint;"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_tint; }";
// A quad over [-0.75, 0.75]^2 (textured, opaque), then a triangle over the lower left
// (untextured white texel tinted half-transparent yellow), blended over it.
constexpr float kQuad[] = {-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f,
                           -0.75f, 0.75f,  0.75f, -0.75f, 0.75f,  0.75f};
constexpr float kOverlay[] = {-1.0f, -1.0f, 0.5f, -1.0f, -1.0f, 0.5f};
// 2 x 2 texels, row 0 first: red, green / blue, white; and a 1 x 1 white one.
constexpr uint8_t kTexels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// The canvas stands before the script element, so it exists when scene.js looks it up by id. The
// relative src resolves to /scene.js, which the test must route.
constexpr const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><title>scene</title></head>
<body><canvas id="screen"></canvas>
<script src="scene.js"></script>
</body></html>
)HTML";

// frame() sets its whole state again each time, so every frame is the same picture and it does not
// matter which one is captured last. Disabling BLEND first is part of that: the previous frame
// ended with it on, and neither the clear colour nor the quad may depend on it.
constexpr const char* kScene = R"JS(
var canvas = document.getElementById('screen');
var gl = canvas.getContext('webgl', {antialias: false});
canvas.width = %SIZE%;
canvas.height = %SIZE%;
function compiled(type, source) {
  var s = gl.createShader(type);
  gl.shaderSource(s, source);
  gl.compileShader(s);
  return s;
}
var program = gl.createProgram();
gl.attachShader(program, compiled(gl.VERTEX_SHADER, '%VERTEX%'));
gl.attachShader(program, compiled(gl.FRAGMENT_SHADER, '%FRAGMENT%'));
gl.bindAttribLocation(program, 0, 'a_pos');
gl.linkProgram(program);
function texture(width, height, texels) {
  var t = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(texels));
  return t;
}
var checker = texture(2, 2, [%TEXELS%]);
var white = texture(1, 1, [255, 255, 255, 255]);
function buffer(points) {
  var b = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(points), gl.STATIC_DRAW);
  return b;
}
var quad = buffer([%QUAD%]);
var overlay = buffer([%OVERLAY%]);
function draw(b, t, tint, count) {
  gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.uniform4fv(gl.getUniformLocation(program, 'u_tint'), tint);
  gl.drawArrays(gl.TRIANGLES, 0, count);
}
function frame() {
  gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
  gl.disable(gl.BLEND);
  gl.clearColor(0.1, 0.2, 0.4, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(program);
  gl.enableVertexAttribArray(0);
  gl.activeTexture(gl.TEXTURE0);
  gl.uniform1i(gl.getUniformLocation(program, 'u_tex'), 0);
  draw(quad, checker, [1, 1, 1, 1], 6);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  draw(overlay, white, [1, 1, 0, 0.5], 3);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
console.log('scene: drawing ' + gl.drawingBufferWidth + 'x' + gl.drawingBufferHeight);
)JS";

// std::to_string writes six decimals, for example -0.75 as -0.750000, which is exact for the
// coordinates used here.
std::string numbers(const float* values, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    // The search goes on after the inserted value, so a value that contains the key is not
    // expanded again and the loop ends.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The shaders land inside single-quoted script strings, so they must hold no single quote and no
// line break; their C++ pieces are joined without one. The counts 12 and 6 are floats, two for
// each vertex, and must follow the arrays.
std::string sceneScript() {
    std::string texels;
    for (size_t i = 0; i < sizeof kTexels; ++i) texels += (i ? "," : "") + std::to_string(kTexels[i]);
    std::string s = replaced(kScene, "%SIZE%", std::to_string(kSize));
    s = replaced(s, "%VERTEX%", kVertexShader);
    s = replaced(s, "%FRAGMENT%", kTextureShader);
    s = replaced(s, "%TEXELS%", texels);
    s = replaced(s, "%QUAD%", numbers(kQuad, 12));
    return replaced(s, "%OVERLAY%", numbers(kOverlay, 6));
}

// The same scene with plain GL, top row first.
std::vector<uint8_t> referenceImage() {
    GlHarness gl(kSize, kSize);
    // EXPECT, because the fatal ASSERT form needs a function returning void.
    EXPECT_TRUE(gl.ok()) << gl.error();
    gl.bind();
    const GLuint program = buildProgram(kVertexShader, kTextureShader);
    // An attribute binding takes effect only at the next link, hence the link after it. The
    // uniform locations are looked up after that link.
    glBindAttribLocation(program, 0, "a_pos");
    glLinkProgram(program);
    GLuint textures[2];
    glGenTextures(2, textures);
    const uint8_t white[] = {255, 255, 255, 255};
    // Index 0 is the 2 x 2 texture and index 1 the 1 x 1 white one. NEAREST matters for more than
    // sharp edges: GL's default minifying filter wants mipmaps, and without them the texture would
    // be incomplete.
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, i ? 1 : 2, i ? 1 : 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     i ? white : kTexels);
    }
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof kOverlay, kOverlay, GL_STATIC_DRAW);

    glViewport(0, 0, kSize, kSize);
    glDisable(GL_BLEND);
    glClearColor(0.1f, 0.2f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glEnableVertexAttribArray(0);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
    const GLint tint = glGetUniformLocation(program, "u_tint");
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glUniform4f(tint, 1, 1, 1, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glUniform4f(tint, 1, 1, 0, 0.5f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    // Over an opaque pixel the overlay leaves alpha 0.5 x 0.5 + 1 x 0.5 = 0.75, about 191 of 255,
    // so the alpha bytes are set to 255 before the comparison.
    std::vector<uint8_t> rows = gl.readPixels(0, 0, kSize, kSize);
    // The screen's layer is opaque: what blending leaves in alpha is not shown.
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    return rows;
}

TEST(WebGLPageTest, ASceneFromALoopbackPageMatchesPlainGl) {
    // The server has to outlive the tool's run, which fetches both routes from it.
    HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/index.html", HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = kPage});
    server.route("GET", "/scene.js",
                 HttpReply{.headers = {{"Content-Type", "application/javascript"}}, .body = sceneScript()});

    test::TempDir tmp;
    const fs::path dir = tmp.path();
    const fs::path shot = dir / "last-frame.png";
    const test::ProgramRun o =
        test::runProgram(VELTO_RUNNER, "run " + server.url("/index.html") + " --frames 20 --size " +
                                           std::to_string(kSize) + "x" + std::to_string(kSize) +
                                           " --scale 1 --home " + (dir / "home").string() +
                                           " --screenshot " + shot.string());
    ASSERT_EQ(o.status, 0) << o.output;
    // The script logs this after its set-up, so finding it shows that the script ran to its end
    // and got a drawing buffer of the expected size. The literal 64x64 must follow kSize.
    EXPECT_NE(o.output.find("scene: drawing 64x64"), std::string::npos) << o.output;

    std::string error;
    auto image = port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, kSize);
    ASSERT_EQ(image->height, kSize);
    EXPECT_TRUE(imageNear(image->rgba, kSize, kSize, port::png::Image{kSize, kSize, referenceImage()}, 2, "scene"))
        << o.output;
}

}  // namespace
}  // namespace velto::test
