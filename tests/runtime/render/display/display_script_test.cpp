// The display list's script side on a live engine: the four classes and their nativeId, what a
// script drops staying alive until the release queue is worked off, and the nr rows.
#include <gtest/gtest.h>

#include "runtime/core/script/bound_object.h"
#include "runtime/render/display/model/display_classes.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/native_render.h"
#include "tests/runtime/core/script/script_fixture.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

// Lets a script choose the moment the display list comes into being, so tests can act before it
// exists or replace it with a second call. Arguments are ignored and the result is undefined.
JSValueRef nrInitRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    NativeRender::init();
    return JSValueMakeUndefined(ctx);
}

class DisplayScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The classes and rows under test go into the engine's setup here. nrInit has to be
        // appended after coreRows is assigned, as the assignment replaces the whole list.
        setup_.set(ScriptService::NativeRenderClasses, registerNativeRenderClasses);
        setup_.coreRows = nativeRenderRows();
        setup_.coreRows.push_back({"nrInit", nrInitRow});
    }
    void TearDown() override {
        // The objects die with the engine; their nodes go through the queue the shutdown empties.
        stop();
        // Shutdown must follow the engine's stop: objects finalised by the stop still queue their
        // nodes, and only then can the queue be emptied. The zero counts below show that no node
        // or filter is left over for the next test.
        NativeRender::shutdown();
        EXPECT_EQ(nodeTable().live(), 0u);
        EXPECT_EQ(filterTable().live(), 0u);
        ScriptTest::TearDown();
    }
    // What the engine finalised reaches the natives.
    void collect() {
        // Collecting only finalises the script objects. The second call passes that on to the
        // native side, so both are needed before a test can look at the queue.
        collectGarbage(ctx());
        BoundObject::processFinalized();
    }
};

TEST_F(DisplayScriptTest, NodeTypesAndTheirIds) {
    LogCapture log;
    eval("velto_native.nrInit()");
    // Construction succeeds even when no node can be made: the script gets an object whose
    // nativeId is -1, and one error line names the type.
    EXPECT_EQ(evalNumber("new velto_native.NrNode(99).nativeId"), -1);
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"create unknown type(99) node"});
    for (int type : {2, 6, 15, -1}) {
        EXPECT_EQ(evalNumber("new velto_native.NrNode(" + std::to_string(type) + ").nativeId"), -1) << type;
    }
    // No argument: a container.
    const double id = evalNumber("(globalThis.plain = new velto_native.NrNode()).nativeId");
    ASSERT_GE(id, 1);
    ASSERT_NE(findNode(uint32_t(id)), nullptr);
    EXPECT_EQ(findNode(uint32_t(id))->kind, uint32_t(kNrContainer));
    // Type 13 becomes the root.
    const double rootId = evalNumber("(globalThis.root = new velto_native.NrNode(13)).nativeId");
    EXPECT_EQ(NativeRender::holder()->root, findNode(uint32_t(rootId)));
    // Assigning to nativeId changes nothing.
    EXPECT_EQ(evalNumber("plain.nativeId = 77; plain.nativeId"), id);
}

// A texture record belongs to the current display list, so nativeId depends on more than the
// script object. It is -1 for an object made before nrInit, after the record is disposed of, and
// after a second nrInit replaces the list.
TEST_F(DisplayScriptTest, ResourcesWithoutADisplayListHaveNoId) {
    EXPECT_EQ(evalNumber("globalThis.early = new velto_native.NativeBitmapData(); early.nativeId"), -1);
    // The object has no record to fill, so this call only has to return.
    eval("early.addCompressTextureData(new Uint8Array(16), 4, 4, 0, 0x8D64)");
    EXPECT_EQ(evalNumber("new velto_native.NativeRenderBuffer().nativeId"), -1)
        << "no renderer makes no render target";
    eval("velto_native.nrInit()");
    const double texId = evalNumber("globalThis.bd = new velto_native.NativeBitmapData(); bd.nativeId");
    ASSERT_GE(texId, 1);
    eval("bd.addCompressTextureData(new Uint8Array([1, 2, 3, 4]), 4, 4, 0, 0x8D64)");
    NrTexture* t = NativeRender::holder()->findTexture(uint32_t(texId));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->compressedData, nullptr);
    EXPECT_EQ(t->compressedData->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(t->sourceKind, 2);
    // Disposed by the command buffer while the object lives on.
    eval("var b = new Int32Array(8); b[0] = 1; b[1] = 4; b[2] = 172; b[3] = bd.nativeId; velto_native.nrUpdate(b)");
    // The object is still held by the global bd, so the -1 shows that nativeId follows the record
    // and is not a number stored at construction.
    EXPECT_EQ(evalNumber("bd.nativeId"), -1);
    // A second nrInit: the records of the first display list die with it.
    const double second = evalNumber("globalThis.bd2 = new velto_native.NativeBitmapData(); bd2.nativeId");
    ASSERT_GE(second, 1);
    eval("velto_native.nrInit()");
    EXPECT_EQ(evalNumber("bd2.nativeId"), -1);
}

TEST_F(DisplayScriptTest, FilterDataFromScript) {
    eval("velto_native.nrInit(); globalThis.f = new velto_native.NativeFilter(); f.setFilterData('v-src')");
    // Looked up by id, so the checks below read the native filter that the script calls have
    // filled.
    NrFilterData* f = findFilter(uint32_t(evalNumber("f.nativeId")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->vertexSource, "v-src");
    // The script left this argument out, and a missing JavaScript argument converts to the string
    // "undefined".
    EXPECT_EQ(f->fragmentSource, "undefined");
    EXPECT_TRUE(f->uniformSlots.empty()) << "\"undefined\" has no space, so names no uniform";
    eval("f.setFilterData('v', 'f', 'a b c ')");
    EXPECT_EQ(f->uniformSlots.size(), 3u);
    // Destroyed by the command buffer: the object stays, with nothing behind it.
    eval("var b = new Int32Array(4); b[0] = 1; b[1] = 4; b[2] = 142; b[3] = f.nativeId; velto_native.nrUpdate(b)");
    // As with a texture, nativeId turns to -1 as soon as the native side is gone, though f is
    // still reachable from script.
    EXPECT_EQ(evalNumber("f.nativeId"), -1);
    eval("f.setFilterData('v', 'f', 'a ')");  // does nothing
}

// Goes through the whole life of a dropped object: made in script, finalised by the collector,
// queued, and destroyed by the next nrRender. Between the last two steps the native side must
// still be found by its id.
TEST_F(DisplayScriptTest, WhatScriptDropsLivesUntilTheReleaseQueueIsWorkedOff) {
    eval("velto_native.nrInit()");
    // The function scope matters: once it returns, nothing in script reaches n, f and t, and only
    // their ids remain in a global. The root stays global and so survives the collection. In the
    // buffer, word 0 is the number of commands and word 1 the words in use, these two included:
    // one command of four words makes 6. That command puts n under root at index 0.
    eval("globalThis.root = new velto_native.NrNode(13);"
         "(function () {"
         "  var n = new velto_native.NrNode(1), f = new velto_native.NativeFilter(),"
         "      t = new velto_native.NativeBitmapData();"
         "  globalThis.ids = [n.nativeId, f.nativeId, t.nativeId];"
         "  var b = new Int32Array(16); b[0] = 1; b[1] = 6; b[2] = 3; b[3] = root.nativeId;"
         "  b[4] = n.nativeId; b[5] = 0; velto_native.nrUpdate(b);"
         "})()");
    const uint32_t nodeId = uint32_t(evalNumber("ids[0]"));
    const uint32_t filterId = uint32_t(evalNumber("ids[1]"));
    const uint32_t textureId = uint32_t(evalNumber("ids[2]"));
    NrDisplayObject* node = findNode(nodeId);
    ASSERT_NE(node, nullptr);
    // Checked before the collection, because the node must be in the tree for the last expectation
    // to mean anything. Being a child of root does not save it from the queue.
    ASSERT_EQ(node->parent, NativeRender::holder()->root);
    collect();
    // Finalised, but the frame that may still draw them has not been rendered.
    EXPECT_EQ(findNode(nodeId), node);
    // The node has lost its script object but keeps its place in the tree, so it can still be
    // drawn once.
    EXPECT_EQ(node->handle, nullptr);
    EXPECT_NE(findFilter(filterId), nullptr);
    EXPECT_NE(NativeRender::holder()->findTexture(textureId), nullptr);
    EXPECT_FALSE(NativeRender::holder()->releaseQueue.nodeIds.empty());
    eval("velto_native.nrRender()");
    EXPECT_EQ(findNode(nodeId), nullptr);
    EXPECT_EQ(findFilter(filterId), nullptr);
    EXPECT_EQ(NativeRender::holder()->findTexture(textureId), nullptr);
    EXPECT_TRUE(NativeRender::holder()->root->children.empty()) << "a node that dies leaves its parent";
}

TEST_F(DisplayScriptTest, PointQueries) {
    eval("velto_native.nrInit(); globalThis.n = new velto_native.NrNode(0)");
    // An id that names no node answers with the plain text "0,0", unlike a real result, which has
    // six decimals.
    EXPECT_EQ(evalString("velto_native.nrLocalToGlobal(9999, 1, 2)"), "0,0");
    EXPECT_EQ(evalString("velto_native.nrGlobalToLocal(-1, 1, 2)"), "0,0");
    EXPECT_EQ(evalString("velto_native.nrLocalToGlobal(n.nativeId, 12.5, 3)"), "12.500000,3.000000");
    // x 100, scale 2 through the command buffer.
    eval("var b = new ArrayBuffer(32), i = new Int32Array(b), f = new Float32Array(b);"
         "i[0] = 2; i[1] = 8; i[2] = 101; i[3] = n.nativeId; f[4] = 100; i[5] = 104; i[6] = n.nativeId; f[7] = 2;"
         "velto_native.nrUpdate(i)");
    // Scale comes before the offset: x is 1 * 2 + 100 = 102. Only x was scaled, so y stays 1. The
    // inverse below takes the offset off first: (102 - 100) / 2 = 1.
    EXPECT_EQ(evalString("velto_native.nrLocalToGlobal(n.nativeId, 1, 1)"), "102.000000,1.000000");
    EXPECT_EQ(evalString("velto_native.nrGlobalToLocal(n.nativeId, 102, 1)"), "1.000000,1.000000");
}

TEST_F(DisplayScriptTest, TextQueriesBeforeAndAfterInit) {
    LogCapture log;
    // Without a display list both queries answer -1 and log a warning that names the query.
    EXPECT_EQ(evalNumber("velto_native.nrGetTextFieldWidth(1)"), -1);
    EXPECT_EQ(evalNumber("velto_native.nrGetTextHeight(1)"), -1);
    EXPECT_EQ(log.texts("WARNING"),
              (std::vector<std::string>{"getTextFieldWidth no displaylist!", "getTextHeight no displaylist!"}));
    // Type 7 is a text field and type 8 is not, which gives the width query one node it can answer
    // and one it must turn down.
    eval("velto_native.nrInit(); globalThis.t = new velto_native.NrNode(7); globalThis.s = new velto_native.NrNode(8)");
    EXPECT_EQ(evalNumber("velto_native.nrGetTextFieldWidth(s.nativeId)"), -1) << "not a text node";
    // A set field width answers as it is.
    eval("var b = new ArrayBuffer(20), i = new Int32Array(b), f = new Float32Array(b);"
         "i[0] = 1; i[1] = 5; i[2] = 114; i[3] = t.nativeId; f[4] = 120; velto_native.nrUpdate(i)");
    // The field has no text at all, so the 120 can only be the width set through the buffer.
    EXPECT_EQ(evalNumber("velto_native.nrGetTextFieldWidth(t.nativeId)"), 120);
}

// A missing root stops the drawing but not the release: the queue must still be emptied, or
// dropped nodes would pile up until a root is set.
TEST_F(DisplayScriptTest, RenderWithoutARootLogsAndStillWorksOffTheQueue) {
    LogCapture log;
    eval("velto_native.nrRender()");  // before nrInit: nothing, not even a line
    EXPECT_TRUE(log.texts("ERROR").empty());
    // The node is never stored, only its id, so the collection below finalises it and puts it in
    // the queue.
    eval("velto_native.nrInit(); (function () { globalThis.id = new velto_native.NrNode(8).nativeId; })()");
    collect();
    // Still present after the collection, which shows that it is the nrRender below that destroys
    // it.
    ASSERT_NE(findNode(uint32_t(evalNumber("id"))), nullptr);
    eval("velto_native.nrRender()");
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"customRender render root is nullptr"});
    EXPECT_EQ(findNode(uint32_t(evalNumber("id"))), nullptr);
}

}  // namespace
}  // namespace velto::test
