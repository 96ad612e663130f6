// The renderer's command buffer as written (no GL): the structure of recorded frames as one
// table, the growth of the storage, and the vertices and indices that quads and meshes emit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/render/display/renderer/display_renderer.h"
#include "tests/runtime/render/display/render_command_recording.h"
#include "tests/support/log_capture.h"

namespace velto {
namespace {

using test::joinCommands;
using test::recordedCommands;

// A renderer that records only: no GL context is made.
std::unique_ptr<OpenGLRenderer> recorder() {
    auto r = std::make_unique<OpenGLRenderer>(nullptr, nullptr);
    r->recordOnly = true;
    return r;
}

// The text may stand anywhere in a line captured under this tag, so a caller gives only the part
// that matters, such as the word "mesh".
bool logged(const test::LogCapture& log, const char* tag, const std::string& text) {
    for (const std::string& line : log.texts(tag))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// One row: the calls made between begin and end, and the whole frame they should leave behind.
struct StructureCase {
    const char* name;
    std::function<void(OpenGLRenderer&)> write;
    // Commands are joined by single spaces. Both upload commands give a start and an end position;
    // positions count from 1, so (1,1) is an empty range.
    const char* expected;  // the frame after begin, uploads included
};

TEST(RenderCommandBufferTest, RecordedStructure) {
    const StructureCase cases[] = {
        {"empty frame still opens and closes its upload pair", [](OpenGLRenderer&) {},
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1)"},
        {"same texture back to back merges",
         [](OpenGLRenderer& r) {
             // Two neighbouring draws of texture 7 become one command whose triangle count is the
             // sum, 2 + 2 = 4.
             r.commands.drawTexture(7, 0, 2);
             r.commands.drawTexture(7, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) DrawTexture(7,4,0)"},
        {"source kind takes no part in merging",
         [](OpenGLRenderer& r) {
             r.commands.drawTexture(7, 0, 2);
             // The merged command keeps the source kind of the first draw: the 1 given here does
             // not show in the expected DrawTexture(7,4,0).
             r.commands.drawTexture(7, 1, 2);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) DrawTexture(7,4,0)"},
        {"another texture is another draw",
         [](OpenGLRenderer& r) {
             r.commands.drawTexture(7, 0, 2);
             r.commands.drawTexture(8, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) DrawTexture(7,2,0) "
         "DrawTexture(8,2,0)"},
        {"a blend mode between splits the draws",
         [](OpenGLRenderer& r) {
             r.commands.drawTexture(7, 0, 2);
             // The same texture stands on both sides, yet the draws stay apart, because a merge
             // may only join commands that directly follow each other. Joining across the blend
             // mode would draw the second pair with the wrong one.
             r.commands.setBlendMode(1);
             r.commands.drawTexture(7, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) DrawTexture(7,2,0) "
         "SetBlendMode(1) DrawTexture(7,2,0)"},
        {"a new upload pair splits the draws (indices restart)",
         [](OpenGLRenderer& r) {
             r.commands.drawTexture(7, 0, 2);
             // Closes the open upload pair at vertex position 81 and index position 7 and opens
             // the next pair there. No quad was really emitted, so end closes that second pair at
             // the untouched positions, which gives (81,1) and (7,1).
             r.commands.flushVertices(81, 7);
             r.commands.drawTexture(7, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,81) UploadIndices(1,7) DrawTexture(7,2,0) "
         "UploadVertices(81,1) UploadIndices(7,1) DrawTexture(7,2,0)"},
        {"a filtered draw never merges",
         [](OpenGLRenderer& r) {
             // The recorded order differs from the call's: (7, 3, 0, 2) is written as (7,2,3,0),
             // with the triangle count second.
             r.commands.drawTextureFiltered(7, 3, 0, 2);
             r.commands.drawTextureFiltered(7, 3, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) DrawTextureFiltered(7,2,3,0) "
         "DrawTextureFiltered(7,2,3,0)"},
        {"targets, scissor and stencil carry their arguments",
         [](OpenGLRenderer& r) {
             // The fraction in 32.5 shows that this argument is stored as a float; a conversion to
             // an integer would lose it.
             r.commands.activateBuffer(3, 64, 32.5f);
             r.commands.resizeBuffer(3, 0, 16);
             r.commands.enableScissor(1, -31, 10, 20);
             r.commands.enableStencil();
             r.commands.pushMask(0);
             r.commands.popMask(0);
             r.commands.disableStencil();
             r.commands.disableScissor();
             r.commands.clearBuffers(true, false, true);
             // The caller names no triangle count here; the command adds the 2 of a single quad
             // itself, as the text and graphics draws in the next case do.
             r.commands.drawBuffer(3);
             r.commands.drawBufferFiltered(3, 9);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) ActivateBuffer(3,64,32.5) "
         "ResizeBuffer(3,0,16) EnableScissor(1,-31,10,20) EnableStencil PushMask(0) PopMask(0) "
         "DisableStencil DisableScissor ClearBuffers(1,0,1) DrawBuffer(3,2) "
         "DrawBufferFiltered(3,2,9)"},
        {"text, graphics and smoothing",
         [](OpenGLRenderer& r) {
             r.clear();
             r.commands.drawText(4);
             r.commands.drawGraphics(5);
             r.commands.drawTextFiltered(4, 1);
             r.commands.drawGraphicsFiltered(5, 2);
             r.commands.setSmoothing(7, false);
         },
         "IndexSource(0) UploadVertices(1,1) UploadIndices(1,1) Clear DrawText(4,2) "
         "DrawGraphics(5,2) DrawTextFiltered(4,2,1) DrawGraphicsFiltered(5,2,2) "
         "SetSmoothing(7,0)"},
        {"quads close the pair at the frame's end",
         [](OpenGLRenderer& r) {
             // A quad adds 4 vertices of 5 floats and 6 indices, so the positions move from 1 to
             // 21 and from 1 to 7. It records no draw; the drawTexture after it does that.
             r.emitQuad(false, 0, 0, 4, 4, 0, 0, 4, 4, 4, 4);
             r.commands.drawTexture(7, 0, 2);
         },
         "IndexSource(0) UploadVertices(1,21) UploadIndices(1,7) DrawTexture(7,2,0)"},
        {"a mesh switches the frame to its own indices",
         [](OpenGLRenderer& r) {
             NrDrawItem q{0, 0, 4, 4, 0, 0, 4, 4, 4, 4};
             // Three vertices take 15 floats and one triangle 3 indices, so the ranges end at 16
             // and 4. The result is the number of triangles kept, and it must be the count handed
             // to the draw.
             const uint32_t n = r.emitMesh({0, 0, 1, 0, 1, 1}, {0, 0, 4, 0, 4, 4}, {0, 1, 2}, q);
             r.commands.drawTexture(7, 0, n);
         },
         "IndexSource(1) UploadVertices(1,16) UploadIndices(1,4) DrawTexture(7,1,0)"},
    };
    for (const StructureCase& c : cases) {
        auto r = recorder();
        r->begin();
        c.write(*r);
        r->end();
        // Comparing the whole frame as one string also catches extra commands and a changed order.
        EXPECT_EQ(joinCommands(recordedCommands(r->commands)), c.expected) << c.name;
    }
}

TEST(RenderCommandBufferTest, GrowsByHalfUpToItsStepAndKeepsItsContents) {
    test::LogCapture log;
    // The resize message checked at the end is a debug one, so the level is set to debug for this
    // test and the old level is put back afterwards.
    const int level = getLogLevel();
    setLogLevel(LogDebug);
    RenderCommandBuffer b;
    // Ten words are kept free as a margin, hence the limit of 1990 in the first loop below.
    EXPECT_EQ(b.capacity(), 2000);
    // 1-word commands: the first write past the limit (1990) grows to 3000, then 4500.
    while (b.writePosition() <= 1990) b.disableScissor();
    EXPECT_EQ(b.capacity(), 3000);
    while (b.writePosition() <= 2990) b.disableScissor();
    EXPECT_EQ(b.capacity(), 4500);
    // One write needing more than half again gets exactly that plus the margin.
    std::vector<uint32_t> big(20000, kRcDisableScissor);
    // The loop above stops at 2991. Half again of 4500 is 6750, too little for 20000 more words,
    // so the capacity becomes 2991 + 20000 + 10 = 23001.
    const int32_t before = b.writePosition();
    b.writeRaw(big.data(), int32_t(big.size()));
    EXPECT_EQ(b.writePosition(), before + 20000);
    EXPECT_EQ(b.capacity(), before + 20000 + 10);
    // Each growth has to carry over what was written before it, so the words from before all three
    // resizes are checked along with the new ones.
    for (int32_t p = 1; p < b.writePosition(); ++p) ASSERT_EQ(b.words()[p], kRcDisableScissor) << p;
    setLogLevel(level);
    EXPECT_TRUE(logged(log, "DEBUG", "resize cmd buffer: 2000 -> 3000"));
}

// ---- vertex emission ---------------------------------------------------------------------

struct Vertex {
    // Matches one vertex in the renderer's float array: four floats, then four colour bytes in the
    // space of the fifth. The size must stay at 20 bytes, since vertexAt copies exactly that much.
    float x, y, u, v;
    uint8_t rgba[4];
};

Vertex vertexAt(const OpenGLRenderer& r, int32_t index) {
    Vertex v;
    // Element 0 of the array is unused, so vertex 0 starts at element 1 and vertex 1 at element 6.
    // Copying the bytes avoids reading the packed colour as a float.
    std::memcpy(&v, r.vertices.get() + 1 + 5 * index, sizeof v);
    return v;
}

TEST(RenderEmissionTest, VertexColourIsTintPremultipliedByAlpha) {
    struct Case {
        float alpha;
        uint32_t tint;
        // Red, green, blue, alpha in memory order, with red taken from the tint's low byte. For
        // 0x804020 at alpha 0.5, the bytes 0x20, 0x40 and 0x80 are halved to 16, 32 and 64,
        // followed by alpha 128. Alpha is held to 0 to 1, so 7 acts as 1, and both -0.5 and NaN
        // act as 0.
        uint8_t expected[4];
    } cases[] = {
        {0.5f, 0xFFFFFF, {128, 128, 128, 128}},
        {0.999f, 0xFFFFFF, {255, 255, 255, 255}},
        {-0.5f, 0xFFFFFF, {0, 0, 0, 0}},
        {std::nanf(""), 0xFFFFFF, {0, 0, 0, 0}},
        {7.0f, 0x0000FF, {255, 0, 0, 255}},  // red in the low byte
        {1.0f, 0x0000FF, {255, 0, 0, 255}},
        {0.5f, 0x804020, {16, 32, 64, 128}},
    };
    for (const Case& c : cases) {
        auto r = recorder();
        r->begin();
        // Alpha and tint come from the current target at the moment the quad is written, so they
        // have to be set before emitQuad.
        r->currentTarget->alpha = c.alpha;
        r->currentTarget->tint = c.tint;
        r->emitQuad(false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1);
        for (int corner = 0; corner < 4; ++corner) {
            const Vertex v = vertexAt(*r, corner);
            EXPECT_EQ(std::vector<int>(v.rgba, v.rgba + 4),
                      std::vector<int>(c.expected, c.expected + 4))
                << "alpha " << c.alpha << " tint " << std::hex << c.tint;
        }
    }
}

TEST(RenderEmissionTest, QuadCornersAndTextureCoordinates) {
    struct Case {
        const char* name;
        NrMatrix matrix;
        float offsetX, offsetY;
        bool rotated;
        // Source x, y, width and height in texture pixels, then the position, the drawn size and
        // the texture size. Dividing by the texture size gives the coordinates: source (10, 20,
        // 30, 10) in a 100 x 100 texture spans u 0.1 to 0.4 and v 0.2 to 0.3. The drawn size
        // affects only the corners' positions.
        float src[4], pos[2], dst[2], tex[2];
        // P0 is the quad's origin, P1 lies along its width, P2 is opposite and P3 lies along its
        // height. A rotated frame takes up 10 x 30 texture pixels for a 30 x 10 quad, so u and v
        // swap roles and P0 samples (0.1, 0).
        float expected[4][4];  // x, y, u, v of P0..P3
    } cases[] = {
        {"plain", {}, 0, 0, false, {10, 20, 30, 10}, {5, 6}, {30, 10}, {100, 100},
         {{5, 6, 0.1f, 0.2f}, {35, 6, 0.4f, 0.2f}, {35, 16, 0.4f, 0.3f}, {5, 16, 0.1f, 0.3f}}},
        {"rotated frame stored turned", {}, 0, 0, true, {0, 0, 30, 10}, {0, 0}, {30, 10},
         {100, 100},
         {{0, 0, 0.1f, 0}, {30, 0, 0.1f, 0.3f}, {30, 10, 0, 0.3f}, {0, 10, 0, 0}}},
        {"destination twice the source width", {}, 0, 0, false, {0, 0, 10, 10}, {0, 0},
         {20, 10}, {10, 10},
         {{0, 0, 0, 0}, {20, 0, 1, 0}, {20, 10, 1, 1}, {0, 10, 0, 1}}},
        {"matrix, draw offset and position add up", {2, 0, 0, 3, 100, 200}, 1, 1, false,
         {0, 0, 1, 1}, {2, 3}, {1, 1}, {1, 1},
         {{106, 212, 0, 0}, {108, 212, 1, 0}, {108, 215, 1, 1}, {106, 215, 0, 1}}},
        {"quarter turn", {0, 1, -1, 0, 50, 50}, 0, 0, false, {0, 0, 10, 4}, {0, 0}, {10, 4},
         {10, 4},
         {{50, 50, 0, 0}, {50, 60, 1, 0}, {46, 60, 1, 1}, {46, 50, 0, 1}}},
    };
    for (const Case& c : cases) {
        auto r = recorder();
        r->begin();
        r->currentTarget->matrix = c.matrix;
        // Offset and position are added before the matrix applies: with scales 2 and 3 and a move
        // of (100, 200), P0 is at 2 * (1 + 2) + 100 = 106 and 3 * (1 + 3) + 200 = 212.
        r->drawOffsetX = c.offsetX;
        r->drawOffsetY = c.offsetY;
        r->emitQuad(c.rotated, c.src[0], c.src[1], c.src[2], c.src[3], c.pos[0], c.pos[1],
                    c.dst[0], c.dst[1], c.tex[0], c.tex[1]);
        for (int corner = 0; corner < 4; ++corner) {
            const Vertex v = vertexAt(*r, corner);
            EXPECT_FLOAT_EQ(v.x, c.expected[corner][0]) << c.name << " P" << corner;
            EXPECT_FLOAT_EQ(v.y, c.expected[corner][1]) << c.name << " P" << corner;
            EXPECT_NEAR(v.u, c.expected[corner][2], 1e-6) << c.name << " P" << corner;
            EXPECT_NEAR(v.v, c.expected[corner][3], 1e-6) << c.name << " P" << corner;
        }
    }
}

TEST(RenderEmissionTest, QuadIndicesCountOnThroughTheWholeFrame) {
    auto r = recorder();
    r->begin();
    auto indicesOfQuad = [&](int32_t quad) {
        // Index 0 of the array is unused as well, and each quad takes six entries.
        const uint16_t* i = r->indices.get() + 1 + 6 * quad;
        return std::vector<int>(i, i + 6);
    };
    // One segment holds all the quads the vertex array does: 16-bit indices reach them all.
    for (int k = 0; k < 16382; ++k) r->emitQuad(false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(indicesOfQuad(0), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    // Quad k starts at vertex 4k, here 4 * 4096 = 16384. The last quad reaches 65527, still within
    // 16 bits.
    EXPECT_EQ(indicesOfQuad(4096), (std::vector<int>{16384, 16385, 16386, 16384, 16386, 16387}));
    EXPECT_EQ(indicesOfQuad(16381), (std::vector<int>{65524, 65525, 65526, 65524, 65526, 65527}));
    r->end();
    // 1 + 16382 * 20 = 327641 and 1 + 16382 * 6 = 98293, in a single upload pair.
    EXPECT_EQ(joinCommands(recordedCommands(r->commands)),
              "IndexSource(0) UploadVertices(1,327641) UploadIndices(1,98293)");
}

TEST(RenderEmissionTest, MeshDropsTrianglesNamingNoVertex) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        // Indices arrive as floats, so they may be fractional, negative or NaN and need checking
        // before they become 16-bit values.
        std::vector<float> uvs, indices;
        uint32_t triangles;
        std::vector<int> written;
    } cases[] = {
        {"all good", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3}, 2, {0, 1, 2, 0, 2, 3}},
        {"index past the last vertex", {}, {0, 1, 4, 0, 2, 3}, 1, {0, 2, 3}},
        {"negative index", {}, {0, -1, 2, 0, 2, 3}, 1, {0, 2, 3}},
        {"NaN index", {}, {nan, 1, 2, 0, 2, 3}, 1, {0, 2, 3}},
        {"fractions truncate", {}, {0.5f, 1.9f, 2.7f}, 1, {0, 1, 2}},
        {"a trailing partial triangle", {}, {0, 1, 2, 3}, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        auto r = recorder();
        r->begin();
        NrDrawItem q{0, 0, 10, 10, 0, 0, 10, 10, 10, 10};
        // The mesh has four vertices, so 0 to 3 are the valid indices. One bad index drops its
        // whole triangle; the triangles after it move up, with their own indices unchanged.
        const uint32_t kept = r->emitMesh(c.uvs, {0, 0, 10, 0, 10, 10, 0, 10}, c.indices, q);
        EXPECT_EQ(kept, c.triangles) << c.name;
        const uint16_t* i = r->indices.get() + 1;
        EXPECT_EQ(std::vector<int>(i, i + 3 * kept), c.written) << c.name;
        // The position moves on only for kept triangles, so a dropped one leaves no gap in the
        // index range to be uploaded.
        EXPECT_EQ(r->indexPos, int32_t(1 + 3 * kept)) << c.name;
        // Missing uvs read 0: every vertex samples the region's corner.
        if (c.uvs.empty()) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(vertexAt(*r, k).u, 0.0f) << c.name;
                EXPECT_EQ(vertexAt(*r, k).v, 0.0f) << c.name;
            }
        }
    }
}

TEST(RenderEmissionTest, MeshIndicesCountFromItsFirstVertexInTheSegment) {
    auto r = recorder();
    r->begin();
    r->emitQuad(false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1);  // vertices 0..3
    NrDrawItem q{0, 0, 1, 1, 0, 0, 1, 1, 1, 1};
    // The quad holds vertices 0 to 3, so 4 is added to each mesh index after truncation: 2.7, 0, 1
    // become 6, 4, 5.
    EXPECT_EQ(r->emitMesh({}, {0, 0, 1, 0, 1, 1}, {2.7f, 0, 1}, q), 1u);
    const uint16_t* i = r->indices.get() + 1 + 6;
    EXPECT_EQ(std::vector<int>(i, i + 3), (std::vector<int>{6, 4, 5}));
}

TEST(RenderEmissionTest, MeshTooBigForTheArraysIsSkippedWithAnError) {
    test::LogCapture log;
    auto r = recorder();
    r->begin();
    // The vertex array holds 65,529 vertices (5 floats each after the unused first float).
    std::vector<float> vertices(2 * 65530, 0.0f);
    NrDrawItem q{0, 0, 1, 1, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(r->emitMesh({}, vertices, {0, 1, 2}, q), 0u);
    // The size is checked before anything is written, so a refused mesh leaves the arrays as they
    // were, and the next mesh still starts at vertex 0.
    EXPECT_EQ(r->vertexPos, 1);
    EXPECT_TRUE(logged(log, "ERROR", "mesh"));
    // One that just fits draws, its last vertex still within 16 bits.
    vertices.resize(2 * 65529);
    EXPECT_EQ(r->emitMesh({}, vertices, {0, 1, 65528}, q), 1u);
    // Entry 0 is unused, so the triangle's third index is in entry 3.
    EXPECT_EQ(r->indices[3], 65528);
}

TEST(RenderEmissionTest, FullArraysReplayTheFrameSoFarAndGoOn) {
    auto r = recorder();
    r->begin();
    // The vertex array holds 16,382 quads; the next one starts a new frame.
    for (int k = 0; k < 16382; ++k) r->emitQuad(false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1);
    // 65,528 of the 65,529 vertices are now used; the one left over cannot hold another quad's
    // four.
    EXPECT_EQ(r->vertexPos, 1 + 16382 * 20);
    r->commands.drawTexture(1, 0, 2 * 16382);
    // With no room left, the frame recorded so far is replayed first and the arrays start over, so
    // this quad is written at position 1 and its indices count from 0 again.
    r->emitQuad(false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(r->vertexPos, 21);
    EXPECT_EQ(r->indexPos, 7);
    const uint16_t* i = r->indices.get() + 1;
    EXPECT_EQ(std::vector<int>(i, i + 6), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    // The new frame starts like any other (no Clear: the walk goes on drawing over it).
    r->end();
    // The draw of texture 1 is absent because it went out with the replayed frame; only what came
    // after the restart is still recorded.
    EXPECT_EQ(joinCommands(recordedCommands(r->commands)),
              "IndexSource(0) UploadVertices(1,21) UploadIndices(1,7)");
}

}  // namespace
}  // namespace velto
