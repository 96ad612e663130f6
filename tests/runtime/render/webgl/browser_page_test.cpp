// Small hand-written pages run by the `velto` runner as a user runs them: each writes its last
// frame to a PNG, and pixels inside and outside what it drew must be where a browser puts them.
// The pages: a triangle on a canvas sized in markup, the same on a canvas nobody sized (300 x 150),
// a page that stops asking for frames, and a second canvas's context (its own render target)
// that uploads an image and then draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/gl/png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

// Given to every page: a program that fills red, with the lower-left half triangle of the
// viewport in attribute 0's bound buffer.
constexpr const char* kRedTriangle = R"JS(
function redTriangle(gl) {
  function shader(type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    return s;
  }
  var program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER,
      'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }'));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
      'precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }'));
  gl.bindAttribLocation(program, 0, 'p');
  gl.linkProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1]), gl.STATIC_DRAW);
  return program;
}
)JS";

// Clears blue and draws a red triangle over the lower left half of the canvas, every frame.
constexpr const char* kTriangle = R"JS(
var canvas = document.getElementById('c');
var gl = canvas.getContext('webgl', {antialias: false});
var program = redTriangle(gl);
function frame() {
  gl.clearColor(0, 0, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(program);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
console.log('page: canvas ' + canvas.width + 'x' + canvas.height);
)JS";

// Ten green frames, then no more requests: a paused or turn-based game.
constexpr const char* kStopsDrawing = R"JS(
var gl = document.getElementById('c').getContext('webgl');
var frames = 0;
function frame() {
  gl.clearColor(0, 1, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  if (++frames < 10) requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS";

// The main canvas takes the screen; a second canvas's context renders into its own target,
// which it shows with drawToDrawingBuffer. Once the image is there (and the screen has shown that
// target a few times), it uploads the image into a texture of its own, then draws the triangle
// and reads two pixels back.
constexpr const char* kOwnTargetUpload = R"JS(
document.getElementById('c').getContext('webgl');
var side = document.createElement('canvas');
side.width = 64;
side.height = 64;
var gl = side.getContext('webgl', {antialias: false});
var program = redTriangle(gl);
var image = new Image();
image.src = 'yellow.png';
var shown = 0, uploaded = false;
function pixel(x, y) {
  var p = new Uint8Array(4);
  gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, p);
  return Array.prototype.join.call(p, ',');
}
function frame() {
  if (!uploaded && image.complete && ++shown > 2) {
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
    uploaded = true;
  }
  gl.clearColor(0, 0, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(program);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.drawToDrawingBuffer();
  if (uploaded) console.log('page: read inside ' + pixel(8, 8) + ' outside ' + pixel(56, 56));
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS";

struct Probe {
    int x, y;  // in the screenshot, top row first
    uint8_t r, g, b;
};

struct PageCase {
    const char* name;
    const char* canvas;  // the markup of the main canvas
    const char* script;
    int width, height;   // the view in points, at scale 1
    std::vector<Probe> probes;
    const char* line;    // a line the page must have logged, or null
};

TEST(BrowserPageTest, PagesDrawWhereABrowserDraws) {
    // The triangle covers the pixels with x / width <= y / height (top row first).
    const std::vector<PageCase> cases = {
        {"a canvas sized in markup takes that size",
         "<canvas id=c width=64 height=32></canvas>", kTriangle, 64, 32,
         {{8, 24, 255, 0, 0}, {40, 28, 255, 0, 0}, {56, 8, 0, 0, 255}, {30, 4, 0, 0, 255}},
         "page: canvas 64x32"},
        {"a canvas nobody sized draws at 300 x 150", "<canvas id=c></canvas>", kTriangle, 300, 150,
         {{30, 120, 255, 0, 0}, {200, 140, 255, 0, 0}, {270, 30, 0, 0, 255}, {150, 20, 0, 0, 255}},
         "page: canvas 300x150"},
        {"a page that stops drawing keeps its last frame", "<canvas id=c></canvas>", kStopsDrawing, 32, 32,
         {{1, 1, 0, 255, 0}, {16, 16, 0, 255, 0}, {30, 30, 0, 255, 0}}, nullptr},
        {"an own target uploads an image into its own texture, then draws", "<canvas id=c></canvas>",
         kOwnTargetUpload, 64, 64,
         {{8, 56, 255, 0, 0}, {20, 50, 255, 0, 0}, {56, 8, 0, 0, 255}, {40, 10, 0, 0, 255}},
         "page: read inside 255,0,0,255 outside 0,0,255,255"},
    };
    TempDir tmp;
    const uint8_t yellow[4 * 4 * 4] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255,
                                       255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255,
                                       255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255,
                                       255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    int index = 0;
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "page" + std::to_string(index++);
        const std::string game = tmp.path() + "/" + name;
        tmp.write(name + "/index.html",
                  std::string("<!DOCTYPE html><html><body>") + c.canvas + "<script>" + kRedTriangle + c.script +
                      "</script></body></html>");
        ASSERT_TRUE(port::png::write(game + "/yellow.png", yellow, sizeof yellow, 4, 4));
        const std::string shot = game + "/last-frame.png";
        const ProgramRun run = runProgram(
            VELTO_RUNNER, "run " + game + " --frames 30 --size " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " --scale 1 --home " + tmp.path() + "/home" +
                              " --screenshot " + shot);
        ASSERT_EQ(run.status, 0) << run.output;
        if (c.line) EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;

        std::string error;
        auto image = port::png::read(shot, &error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        for (const Probe& p : c.probes) {
            const size_t i = (size_t(p.y) * size_t(c.width) + size_t(p.x)) * 4;
            EXPECT_EQ(std::vector<int>({image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]}),
                      std::vector<int>({p.r, p.g, p.b}))
                << "at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
}  // namespace velto::test
