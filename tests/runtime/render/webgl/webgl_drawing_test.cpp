// Scripts draw through WebGLRenderingContext and the pixels land where a browser would put them:
// straight on the screen, into a context's own texture shown by drawToDrawingBuffer, through the
// screen adapter's mapping, with textures from typed arrays, and back through readPixels.
#include <gtest/gtest.h>

#include "port/gl/png.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "tests/runtime/render/webgl/webgl_script_fixture.h"

namespace velto::test {
namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

using WebGLDrawingTest = WebGLScriptTest;

TEST_F(WebGLDrawingTest, ATriangleFromAnAnimationFrameLandsOnTheScreen) {
    startWithContext();
    run(R"(
      var p = program(gl);
      requestAnimationFrame(function () {
        gl.clearColor(0, 0, 1, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        drawTriangles(gl, p, [-1, -1, 1, -1, -1, 1], [1, 0, 0, 1]);
      });
    )");
    frames(1);
    // Lower-left half red, the rest the clear colour; the frame knows the screen changed.
    EXPECT_EQ(screenPixel(4, 4), kRed);
    EXPECT_EQ(screenPixel(4, 56), kRed);
    EXPECT_EQ(screenPixel(60, 60), kBlue);
    EXPECT_TRUE(ctx->glContext()->presentPending());
    EXPECT_EQ(js("gl.getError()"), "0");
}

TEST_F(WebGLDrawingTest, AContextOfItsOwnIsShownOnlyAfterDrawToDrawingBuffer) {
    WebGLContext* screen = startWithContext("screenGl");
    // The screen shows the first context; the second draws into a texture of its own.
    WebGLContext* own = makeContext("own");
    EXPECT_TRUE(screen->onScreen());
    EXPECT_FALSE(own->onScreen());
    ASSERT_NE(own->targetTexture(), nullptr);
    own->resize(kScreen, kScreen);

    run(R"(
      screenGl.clearColor(0, 0, 1, 1);
      screenGl.clear(screenGl.COLOR_BUFFER_BIT);
      own.clearColor(0, 1, 0, 1);
      own.clear(own.COLOR_BUFFER_BIT);
      drawTriangles(own, program(own), [-1, -1, 1, -1, -1, 1], [1, 0, 0, 1]);
    )");
    EXPECT_EQ(screenPixel(4, 4), kBlue);

    run("own.drawToDrawingBuffer();");
    EXPECT_EQ(ctx->glContext()->source(), own);
    ctx->glContext()->present();
    EXPECT_TRUE(near(screenPixel(4, 4), kRed, 2)) << screenPixel(4, 4);
    EXPECT_TRUE(near(screenPixel(60, 60), kGreen, 2)) << screenPixel(60, 60);
}

TEST_F(WebGLDrawingTest, ViewportAndScissorAreMappedThroughTheScreenAdapter) {
    startWithContext();
    // A 16 x 16 canvas shown at 32 x 32 points, 8 points from the view's left and 4 from its
    // top. GL counts rows up from the bottom, where the canvas's bottom edge is 64 - 4 - 32 = 28
    // points up: canvas pixel (x, y) is view pixel (2x + 8, 2y + 28).
    setScreenGeometry(16, 16, 32, 32, 8, 4);
    run(R"(
      gl.clearColor(0, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(0, 0, 8, 8);
      gl.clearColor(1, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.disable(gl.SCISSOR_TEST);
      gl.viewport(0, 0, 16, 16);
    )");
    // The page reads its own boxes back, in canvas pixels.
    EXPECT_EQ(js("Array.from(gl.getParameter(gl.SCISSOR_BOX)).join()"), "0,0,8,8");
    EXPECT_EQ(js("Array.from(gl.getParameter(gl.VIEWPORT)).join()"), "0,0,16,16");
    struct Probe {
        int x, y;
        Rgba expected;
    };
    for (const Probe& p : {Probe{8, 28, kRed}, Probe{23, 43, kRed}, Probe{7, 28, kBlack}, Probe{8, 27, kBlack},
                           Probe{24, 43, kBlack}, Probe{23, 44, kBlack}})
        EXPECT_EQ(screenPixel(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;

    // A quad over the whole viewport covers view pixels 8..39 x 28..59, 4 points below the top.
    run("drawTriangles(gl, program(gl), QUAD, [0, 1, 0, 1]);");
    for (const Probe& p : {Probe{9, 29, kGreen}, Probe{38, 59, kGreen}, Probe{40, 58, kBlack}, Probe{38, 60, kBlack},
                           Probe{38, 27, kBlack}})
        EXPECT_EQ(screenPixel(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
}

// Engines read the viewport and scissor box at start to seed their state caches, and save and
// restore them around their passes: on a screen larger than the canvas, at content scale 1 and
// 2, both read back in the canvas's own pixels (at first the whole canvas), and a box set again
// from what was read lands where the page first put it.
TEST_F(WebGLDrawingTest, ViewportAndScissorReadBackInCanvasPixelsAndRestoreWhereTheyWere) {
    startWithContext();
    struct Case {
        int scale;
        // Canvas pixel (x, y) is view pixel (k x + left, k y + bottom).
        int k, left, bottom;
    };
    // A 16 x 16 canvas, styled 16 x 16 points, 4 points from the view's left and 2 from its top.
    // Scale 1: the view is 64 points, the canvas's bottom edge 64 - 2 - 16 = 46 points up.
    // Scale 2: the view is 32 points (64 pixels), each point two pixels; the bottom edge is
    // 32 - 2 - 16 = 14 points (28 pixels) up.
    setScreenGeometry(16, 16, 16, 16, 4, 2);
    // Unset, both cover the drawing buffer, as the canvas's resize leaves it.
    contexts.back()->resize(16, 16);
    EXPECT_EQ(js("Array.from(gl.getParameter(gl.VIEWPORT)).join()"), "0,0,16,16");
    EXPECT_EQ(js("Array.from(gl.getParameter(gl.SCISSOR_BOX)).join()"), "0,0,16,16");
    for (const Case& c : {Case{1, 1, 4, 46}, Case{2, 2, 8, 28}}) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        setScreenGeometry(16, 16, 16, 16, 4, 2, c.scale);
        run(R"(
          gl.clearColor(0, 0, 0, 1);
          gl.disable(gl.SCISSOR_TEST);
          gl.clear(gl.COLOR_BUFFER_BIT);
          gl.viewport(5, 7, 6, 4);
          gl.scissor(2, 3, 5, 4);
          var savedViewport = gl.getParameter(gl.VIEWPORT), savedScissor = gl.getParameter(gl.SCISSOR_BOX);
          gl.viewport(0, 0, 1, 1);
          gl.scissor(9, 9, 1, 1);
          gl.viewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
          gl.scissor(savedScissor[0], savedScissor[1], savedScissor[2], savedScissor[3]);
          gl.enable(gl.SCISSOR_TEST);
          gl.clearColor(1, 0, 0, 1);
          gl.clear(gl.COLOR_BUFFER_BIT);
        )");
        EXPECT_EQ(js("Array.from(savedViewport).join() + '/' + Array.from(savedScissor).join()"),
                  "5,7,6,4/2,3,5,4");
        EXPECT_EQ(js("Array.from(gl.getParameter(gl.VIEWPORT)).join()"), "5,7,6,4");
        EXPECT_EQ(js("Array.from(gl.getParameter(gl.SCISSOR_BOX)).join()"), "2,3,5,4");
        // The clear covers canvas pixels 2..6 x 3..6 and nothing around them.
        auto view = [&c](int x, int y) { return std::pair{c.k * x + c.left, c.k * y + c.bottom}; };
        struct Probe {
            int x, y;  // canvas pixels; the view pixel checked is the first of each
            Rgba expected;
        };
        for (const Probe& p : {Probe{2, 3, kRed}, Probe{6, 6, kRed}, Probe{1, 3, kBlack}, Probe{2, 2, kBlack},
                               Probe{7, 6, kBlack}, Probe{6, 7, kBlack}}) {
            const auto [x, y] = view(p.x, p.y);
            EXPECT_EQ(screenPixel(x, y), p.expected) << "canvas " << p.x << "," << p.y;
        }
        // The last view pixel of the box's top-right canvas pixel too, at scale 2.
        EXPECT_EQ(screenPixel(c.k * 7 + c.left - 1, c.k * 7 + c.bottom - 1), kRed);
        // The restored viewport: a quad over it covers canvas pixels 5..10 x 7..10 (beside the
        // red box below it).
        run("gl.disable(gl.SCISSOR_TEST); drawTriangles(gl, program(gl), QUAD, [0, 1, 0, 1]);");
        for (const Probe& p : {Probe{5, 7, kGreen}, Probe{10, 10, kGreen}, Probe{4, 7, kBlack}, Probe{7, 6, kBlack},
                               Probe{11, 10, kBlack}, Probe{10, 11, kBlack}}) {
            const auto [x, y] = view(p.x, p.y);
            EXPECT_EQ(screenPixel(x, y), p.expected) << "canvas " << p.x << "," << p.y;
        }
        EXPECT_EQ(js("gl.getError()"), "0");
    }
}

TEST_F(WebGLDrawingTest, TypedArrayTexturesHonourFlipYAndPremultiply) {
    // A 1 x 2 texture: row 0 opaque red, row 1 green at half alpha. Drawn over the screen
    // without blending, row 0 covers the lower half unless flipped.
    struct Case {
        const char* flags;
        Rgba bottom, top;
    };
    const Case cases[] = {
        {"", kRed, {0, 255, 0, 128}},
        {"gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);", {0, 255, 0, 128}, kRed},
        {"gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);", kRed, {0, 128, 0, 128}},
        {"gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, 1); gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);",
         {0, 128, 0, 128}, kRed},
    };
    startWithContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        run(std::string("gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);"
                        "gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);") +
            c.flags + R"(
          var t = plainTexture(gl);
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                        new Uint8Array([255, 0, 0, 255, 0, 255, 0, 128]));
          drawTexture(gl, t);
        )");
        EXPECT_TRUE(near(screenPixel(30, 8), c.bottom, 1)) << screenPixel(30, 8);
        EXPECT_TRUE(near(screenPixel(30, 56), c.top, 1)) << screenPixel(30, 56);
    }
    EXPECT_EQ(js("gl.getParameter(gl.UNPACK_FLIP_Y_WEBGL)"), "true");
    EXPECT_EQ(js("gl.getError()"), "0");
}

TEST_F(WebGLDrawingTest, ASubImageReplacesOnlyItsRectangle) {
    startWithContext();
    run(R"(
      var t = plainTexture(gl);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 2, 2, 0, gl.RGB, gl.UNSIGNED_BYTE, null);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGB, gl.UNSIGNED_BYTE,
                       new Uint8Array([255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0]));
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 1, 1, 1, 1, gl.RGB, gl.UNSIGNED_BYTE, new Uint8Array([0, 0, 255]));
      drawTexture(gl, t);
    )");
    EXPECT_EQ(screenPixel(10, 10), kRed);
    EXPECT_EQ(screenPixel(50, 10), kRed);
    EXPECT_EQ(screenPixel(10, 50), kRed);
    EXPECT_EQ(screenPixel(50, 50), kBlue);
}

TEST_F(WebGLDrawingTest, ReadPixelsFillsTheScriptArrayOnlyWhenItFits) {
    startWithContext();
    run(R"(
      gl.clearColor(1, 0, 0.5, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      var good = new Uint8Array(2 * 2 * 4);
      gl.readPixels(0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, good);
      var short = new Uint8Array(15);
      gl.readPixels(0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, short);
      var wrongType = new Float32Array(16);
      gl.readPixels(0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, wrongType);
    )");
    EXPECT_EQ(js("Array.from(good.subarray(0, 4)).join()"), "255,0,128,255");
    EXPECT_EQ(js("Array.from(good.subarray(12)).join()"), "255,0,128,255");
    // Refused requests leave the arrays untouched.
    EXPECT_EQ(js("short.every(function (v) { return v === 0; })"), "true");
    EXPECT_EQ(js("wrongType.every(function (v) { return v === 0; })"), "true");
}

TEST_F(WebGLDrawingTest, AnArrayDetachedByAnEarlierArgumentIsNotRead) {
    startWithContext();
    // The location's valueOf detaches the array before the array itself is reached: the call
    // must see an empty array, not the bytes the detached buffer had.
    run(R"(
      function detaching(buffer, value) {
        return {valueOf: function () { buffer.transfer(); return value; }};
      }
      var p = program(gl);
      drawTriangles(gl, p, QUAD, [0, 0, 1, 1]);
      var green = new Float32Array([0, 1, 0, 1]);
      var location = gl.getUniformLocation(p, 'u_color');
      gl.uniform4fv(detaching(green.buffer, location), green);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
    )");
    EXPECT_EQ(screenPixel(32, 32), kBlue);
}

TEST_F(WebGLDrawingTest, UniformLocationsAreGlLocationsPlusOne) {
    startWithContext();
    run("var p = program(gl); gl.useProgram(p);");
    auto* program = nativeOf<WebGLProgram>("p");
    ASSERT_NE(program, nullptr);
    const GLint glLocation = glGetUniformLocation(program->name(), "u_color");
    ASSERT_GE(glLocation, 0);
    EXPECT_EQ(js("gl.getUniformLocation(p, 'u_color')"), std::to_string(glLocation + 1));
    EXPECT_EQ(js("gl.getUniformLocation(p, 'u_missing')"), "null");
    EXPECT_EQ(js("gl.getUniformLocation(null, 'u_color')"), "null");

    // A null location reaches GL as -1, which GL ignores without an error; the real one paints.
    run(R"(
      gl.uniform4f(null, 1, 1, 1, 1);
      var error = gl.getError();
      var buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(QUAD), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(gl.getAttribLocation(p, 'a_pos'));
      gl.vertexAttribPointer(gl.getAttribLocation(p, 'a_pos'), 2, gl.FLOAT, false, 0, 0);
      gl.uniform4f(gl.getUniformLocation(p, 'u_color'), 0, 0, 1, 1);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
    )");
    EXPECT_EQ(js("error"), "0");
    EXPECT_EQ(screenPixel(32, 32), kBlue);
}

TEST_F(WebGLDrawingTest, AnotherCanvasIsATextureSource) {
    startWithContext();
    // A 4 x 4 canvas of its own (the screen already shows gl): red below, green above.
    run(R"(
      var source = velto_native.createCanvas(false);
      source.width = 4;
      source.height = 4;
      var sgl = source.getContext('webgl');
      sgl.clearColor(0, 1, 0, 1);
      sgl.clear(sgl.COLOR_BUFFER_BIT);
      sgl.enable(sgl.SCISSOR_TEST);
      sgl.scissor(0, 0, 4, 2);
      sgl.clearColor(1, 0, 0, 1);
      sgl.clear(sgl.COLOR_BUFFER_BIT);
      var t = plainTexture(gl);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
      drawTexture(gl, t);
    )");
    EXPECT_EQ(js("[sgl.canvas === source, sgl.drawingBufferWidth, sgl.drawingBufferHeight].join()"), "true,4,4");
    EXPECT_EQ(screenPixel(30, 8), kRed);
    EXPECT_EQ(screenPixel(30, 56), kGreen);

    // A sub-image from the canvas lands at its offset; the rest of the texture stays.
    run(R"(
      var big = plainTexture(gl);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 8, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(8 * 8 * 4));
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 4, 4, gl.RGBA, gl.UNSIGNED_BYTE, source);
      drawTexture(gl, big);
    )");
    EXPECT_EQ(screenPixel(8, 8), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(screenPixel(40, 40), kRed);
    EXPECT_EQ(screenPixel(56, 60), kGreen);
}

TEST_F(WebGLDrawingTest, ACanvasKeepsItsFirstContextAndItsFlags) {
    startWithContext();
    run(R"(
      var canvas = velto_native.createCanvas(false);
      var first = canvas.getContext('webgl', {depth: false, stencil: true});
    )");
    const std::pair<const char*, const char*> cases[] = {
        {"canvas.getContext('experimental-webgl') === first", "true"},
        {"canvas.getContext('2d')", "null"},
        {"canvas.getContext('webgl2')", "null"},
        {"first instanceof WebGLRenderingContext", "true"},
        {"(function (a) { return [a.depth, a.stencil, a.antialias].join(); })(first.getContextAttributes())",
         "false,true,true"},
        {"[first.drawingBufferWidth, first.drawingBufferHeight].join()", "300,150"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;
}

TEST_F(WebGLDrawingTest, ImagesAreTextureSourcesWithFlipY) {
    // A 1 x 2 picture: red on top, blue below.
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    auto png = port::png::encode(pixels, sizeof pixels, 1, 2);
    ASSERT_TRUE(png);
    startWithContext();
    run("var loaded = false; var image = new Image(); image.onload = function () { loaded = true; };"
        "image.src = 'data:image/png;base64," + base64EncodeToString(png->data(), png->size()) + "';");
    ASSERT_TRUE(framesUntil([&] { return js("loaded") == "true"; }));
    // Without the flip the picture's first row is texel row 0, which drawTexture puts below.
    struct Case {
        const char* flip;
        Rgba bottom, top;
    };
    for (const Case& c : {Case{"false", kRed, kBlue}, Case{"true", kBlue, kRed}}) {
        SCOPED_TRACE(c.flip);
        run(std::string("gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, ") + c.flip + R"();
          var t = plainTexture(gl);
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
          drawTexture(gl, t);
        )");
        EXPECT_EQ(screenPixel(30, 8), c.bottom);
        EXPECT_EQ(screenPixel(30, 56), c.top);
    }
}

}  // namespace
}  // namespace velto::test
