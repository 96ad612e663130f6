// Scenes of the native display list built from script as a game's display framework builds them:
// the page adapter's NativeDisplayObject writes the command buffer, nrUpdate decodes it, and the
// scene is read back through nrLocalToGlobal and the native nodes. A small stand-in of our own
// plays the framework's side (its timer, ticker and error report, and the members of textures,
// bitmap data, filters and text that the adapter reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/model/particle_system.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

// The framework's side. Everything the adapter reads of the framework's objects is made here.
constexpr char kFramework[] = R"JS(
  var __errors = [], __ticks = [], __now = 500;
  velto.getTimer = function () { return __now; };
  velto.startTick = function (fn, thisObject) { __ticks.push(function (t) { return fn.call(thisObject, t); }); };
  velto.error = function (text) { __errors.push(String(text)); };
  var NDO = velto_native.NativeDisplayObject;
  velto_native.initNativeRender();
  var stage = new NDO(13);
  function node(type) { return new NDO(type); }
  function add(parent, child) { parent.addChildAt(child.id, 100000); return child; }
  function flush() { velto_native.updateNativeRender(); }
  function bitmapData(source) {
    var data = { source: source, $nativeBitmapData: new velto_native.NativeBitmapData() };
    NDO.setSourceToNativeBitmapData(data, source);
    return data;
  }
  // frame: bitmapX, bitmapY, bitmapWidth, bitmapHeight, offsetX, offsetY, textureWidth,
  // textureHeight, sourceWidth, sourceHeight.
  function texture(data, frame, grid) {
    return { bitmapData: data, $bitmapX: frame[0], $bitmapY: frame[1], $bitmapWidth: frame[2],
             $bitmapHeight: frame[3], $offsetX: frame[4], $offsetY: frame[5],
             $getTextureWidth: function () { return frame[6]; }, $getTextureHeight: function () { return frame[7]; },
             $sourceWidth: frame[8], $sourceHeight: frame[9], $rotated: false, scale9Grid: grid };
  }
  function filter(type, members) {
    var f = { type: type, $uniforms: {} };
    for (var k in members) f[k] = members[k];
    NDO.createFilter(f);
    return f;
  }
)JS";

// Each test builds its scene in script, ends the batch with flush(), then reads the native side by
// the ids the script objects carry. The variables declared in one evaluate() are still there for
// the next, so a test can alter a scene step by step and check after each flush.
class DisplaySceneTest : public AdapterTest {
protected:
    // The order matters: the option and the product's script services are in place before
    // start(0), and kFramework runs last because it needs velto and velto_native to exist. Within
    // kFramework the timer, ticker and error hooks are replaced before initNativeRender(), so a
    // tick registered during activation lands in __ticks.
    void SetUp() override {
        AdapterTest::SetUp();
        RuntimeOptions::set(option_keys::kNativeRender, "YES");
        useProductScriptServices();
        start(0);
        evaluate(kFramework);
        // If the renderer is not active, the && yields its falsy left side and the comparison
        // fails. A fatal failure in SetUp makes gtest skip the test body, so no test runs without
        // the native classes.
        ASSERT_EQ(js("velto_native.nativeRenderActive && typeof velto_native.NativeDisplayObject"), "function");
    }
    // The recording services' shutdown records only: end the display list as the player does,
    // once the context (and with it every script object) is gone.
    void TearDown() override {
        AdapterTest::TearDown();
        NativeRender::shutdown();
    }

    // The name is a script expression to which ".id" is added, so "stage" or any variable of the
    // scene works. Text that is not a number parses to 0. The lookup is made afresh at each call
    // and keeps no pointer between flushes.
    NrDisplayObject* node(const std::string& name) {
        return findNode(uint32_t(std::strtoul(js(name + ".id").c_str(), nullptr, 10)));
    }
    // Null means either an unknown id or a node of another class, which is why most callers assert
    // the result before using it.
    template <class T>
    T* nodeAs(const std::string& name) {
        return dynamic_cast<T*>(node(name));
    }
    // Unlike node(), this evaluates the expression as given, for ids kept under other members such
    // as $id.
    uint32_t id(const std::string& expression) {
        return uint32_t(std::strtoul(js(expression).c_str(), nullptr, 10));
    }
    // nrLocalToGlobal or nrGlobalToLocal's "x,y" as numbers.
    std::pair<double, double> point(const std::string& call) {
        // The comma check does not stop the helper. Without a comma, npos + 1 wraps to 0 and both
        // halves parse the whole text, so a bad reply shows as a failed expectation and not as an
        // exception.
        const std::string text = js(call);
        const auto comma = text.find(',');
        EXPECT_NE(comma, std::string::npos) << text;
        return {std::atof(text.substr(0, comma).c_str()), std::atof(text.substr(comma + 1).c_str())};
    }
    // The list is a copy, so a later flush does not change it. A missing node or one that is not a
    // container gives an empty list, which fails a comparison without a crash.
    std::vector<NrDisplayObject*> children(const std::string& name) {
        auto* c = dynamic_cast<NrContainer*>(node(name));
        return c ? c->children : std::vector<NrDisplayObject*>{};
    }
    // Used where several children share a y, so that the check does not depend on how ties are
    // ordered.
    std::vector<float> ys(const std::string& name) {
        std::vector<float> out;
        for (auto* child : children(name)) out.push_back(child->y);
        return out;
    }
};

TEST_F(DisplaySceneTest, TreeAndStage) {
    evaluate(R"JS(
      var layer = add(stage, node(0)), a = node(1), b = node(1), c = node(0);
      layer.addChildAt(a.id, 0);
      layer.addChildAt(b.id, 5);    // past the end: appended
      layer.addChildAt(c.id, -5);   // before the start: first
      flush();
    )JS");
    EXPECT_EQ(NativeRender::holder()->root, node("stage"));
    // Step by step: index 0 gives [a], index 5 is past the end and gives [a, b], and -5 counts as
    // 0 and gives [c, a, b].
    EXPECT_EQ(children("layer"), (std::vector<NrDisplayObject*>{node("c"), node("a"), node("b")}));
    EXPECT_TRUE(node("a")->onStage && node("c")->onStage);

    evaluate(R"JS(
      c.addChildAt(a.id, 0);        // a leaves layer first
      layer.removeChild(b.id);
      layer.addChildAt(layer.id, 0);  // itself: refused
      a.addChildAt(layer.id, 0);      // not a container: skipped
      c.addChildAt(layer.id, 0);      // an ancestor: refused
      a.setX(7);                      // the batch goes on
      flush();
    )JS");
    // Moving a into c leaves [c, b], and removing b leaves [c]. The three calls that follow must
    // change nothing.
    EXPECT_EQ(children("layer"), std::vector<NrDisplayObject*>{node("c")});
    EXPECT_EQ(children("c"), std::vector<NrDisplayObject*>{node("a")});
    EXPECT_EQ(node("a")->parent, node("c"));
    // Depth counts the steps down from the stage: layer is 1, c is 2 and a is 3. It has to follow
    // a node that moves to another parent.
    EXPECT_EQ(node("a")->depth, 3);
    // c is a child of layer, so accepting layer into c would have made a cycle in the tree.
    EXPECT_EQ(node("layer")->parent, node("stage"));
    EXPECT_EQ(node("b")->parent, nullptr);
    // Removal unlinks the node and takes it off the stage but does not destroy it: its id still
    // finds it.
    EXPECT_FALSE(node("b")->onStage);
    // setX comes after the refused calls in the same batch, so this value shows that a refusal
    // does not end the decoding.
    EXPECT_EQ(node("a")->x, 7);
}

TEST_F(DisplaySceneTest, TransformsAndMatrixDecomposition) {
    evaluate(R"JS(
      var box = add(stage, node(0)), dot = add(box, node(0)), m = add(stage, node(0)), s = add(stage, node(0));
      box.setX(100); box.setY(50); box.setScaleX(2); box.setScaleY(2);
      dot.setRotation(90); dot.setX(10);
      m.setMatrix(0, 1, -1, 0, 10, 20);
      s.setMatrix(2, 0, 0, 3, 10, 20);
      flush();
    )JS");
    // (1, 0) turned a quarter, moved by 10, doubled, moved by (100, 50).
    auto [gx, gy] = point("velto_native.nrLocalToGlobal(dot.id, 1, 0)");
    // In numbers: (1, 0) turns to (0, 1), moves to (10, 1), doubles to (20, 2) and ends at (120,
    // 52).
    EXPECT_NEAR(gx, 120, 1e-3);
    EXPECT_NEAR(gy, 52, 1e-3);
    auto [lx, ly] = point("velto_native.nrGlobalToLocal(dot.id, 120, 52)");
    EXPECT_NEAR(lx, 1, 1e-3);
    EXPECT_NEAR(ly, 0, 1e-3);
    // The reply is text with six decimals. The stage has no transform of its own here, so the
    // point comes back unchanged.
    EXPECT_EQ(js("velto_native.nrLocalToGlobal(stage.id, 12.5, 3)"), "12.500000,3.000000");
    // An id that names no node gives a plain "0,0" without decimals, not an error.
    EXPECT_EQ(js("velto_native.nrLocalToGlobal(99999, 1, 1)"), "0,0");

    NrDisplayObject* m = node("m");
    EXPECT_FLOAT_EQ(m->x, 10);
    EXPECT_FLOAT_EQ(m->y, 20);
    EXPECT_NEAR(m->scaleX, 1, 1e-6);
    EXPECT_NEAR(m->scaleY, 1, 1e-6);
    // setMatrix is split into position, scale and rotation. With a = 0 and b = 1 the x axis points
    // along (0, 1): its length 1 is scaleX and its angle is 90 degrees.
    EXPECT_NEAR(m->rotation, 90, 1e-4);
    auto [mx, my] = point("velto_native.nrLocalToGlobal(m.id, 1, 0)");
    EXPECT_NEAR(mx, 10, 1e-4);
    // The parts must build the same matrix again: (1, 0) maps to (0 + 10, 1 + 20) = (10, 21).
    EXPECT_NEAR(my, 21, 1e-4);
    NrDisplayObject* s = node("s");
    EXPECT_FLOAT_EQ(s->scaleX, 2);
    EXPECT_FLOAT_EQ(s->scaleY, 3);
    EXPECT_FLOAT_EQ(s->rotation, 0);
    EXPECT_FLOAT_EQ(s->skewX, 0);
    auto [sx, sy] = point("velto_native.nrLocalToGlobal(s.id, 1, 1)");
    // The scales stay apart: 2 * 1 + 10 = 12 and 3 * 1 + 20 = 23.
    EXPECT_NEAR(sx, 12, 1e-4);
    EXPECT_NEAR(sy, 23, 1e-4);
}

TEST_F(DisplaySceneTest, YSortedContainersMoveOnlyTheChildThatChanged) {
    evaluate(R"JS(
      var list = add(stage, node(0));
      list.setChildrenSortMode('increaseY');
      var p = node(0), q = node(0), r = node(0), t = node(0), u = node(0);
      p.setY(10); q.setY(20); r.setY(20); t.setY(30); u.setY(25);
      add(list, p); add(list, q); add(list, r); add(list, t);
      list.addChildAt(u.id, 0);      // placed by its y
      flush();
    )JS");
    // The index 0 asked for u is ignored in a sorted container: its 25 puts it after the two 20s
    // and before t's 30.
    EXPECT_EQ(children("list"), (std::vector<NrDisplayObject*>{node("p"), node("q"), node("r"), node("u"), node("t")}));
    evaluate("p.setY(25); flush();");  // after the 20s, before the equal 25
    EXPECT_EQ(children("list"), (std::vector<NrDisplayObject*>{node("q"), node("r"), node("p"), node("u"), node("t")}));
    evaluate("t.setY(15); flush();");
    // t drops from 30 to 15 and passes the other four to the front, while their order among
    // themselves stays as it was.
    EXPECT_EQ(children("list"), (std::vector<NrDisplayObject*>{node("t"), node("q"), node("r"), node("p"), node("u")}));
    evaluate("q.setY(20); flush();");  // an equal neighbour is not passed
    EXPECT_EQ(children("list")[1], node("q"));
    // A change of mode reorders the children already in the list. Only the y values are compared,
    // since two pairs are equal.
    evaluate("list.setChildrenSortMode('decreaseY'); flush();");
    EXPECT_EQ(ys("list"), (std::vector<float>{25, 25, 20, 20, 15}));
}

TEST_F(DisplaySceneTest, MasksLinkOnePairAtATime) {
    evaluate(R"JS(
      var a = add(stage, node(8)), m1 = add(stage, node(8)), m2 = add(stage, node(8));
      a.setMask(m1.id);
      flush();
    )JS");
    // The link is kept on both nodes, so each change has to update the mask, the masked node and
    // any former partner.
    EXPECT_EQ(node("a")->mask, node("m1"));
    EXPECT_EQ(node("m1")->maskedNode, node("a"));
    evaluate("a.setMask(m2.id); flush();");
    EXPECT_EQ(node("a")->mask, node("m2"));
    EXPECT_EQ(node("m2")->maskedNode, node("a"));
    EXPECT_EQ(node("m1")->maskedNode, nullptr);  // the old pair is unlinked
    // An id of -1 means no mask and clears both ends of the link.
    evaluate("a.setMask(-1); flush();");
    EXPECT_EQ(node("a")->mask, nullptr);
    EXPECT_EQ(node("m2")->maskedNode, nullptr);
}

TEST_F(DisplaySceneTest, FiltersAndUniforms) {
    evaluate(R"JS(
      var glow = filter('glow', { $uniforms: { color: [1, 0, 0, 1], strength: 2 } });
      var custom = filter('custom', { $vertexSrc: 'attribute vec2 p;', $fragmentSrc: 'void main() {}',
                                      $uniforms: { amount: 0.5, offset: { x: 1, y: 2 }, tint: [1, 2, 3] } });
      var blur = { type: 'blur', $blurX: 4, $blurY: 0, blurXFilter: filter('blur', {}), blurYFilter: filter('blur', {}) };
      NDO.setDataToFilter(glow);
      NDO.setDataToFilter(custom);
      NDO.setFilterPadding(custom.$id, 1, 2, 3, 4);
      var f = add(stage, node(0));
      f.setFilters([custom, blur, glow]);
      flush();
    )JS");
    NrFilterData* custom = findFilter(id("custom.$id"));
    NrFilterData* glow = findFilter(id("glow.$id"));
    ASSERT_TRUE(custom && glow);
    EXPECT_EQ(custom->type, 4u);
    EXPECT_EQ(custom->vertexSource, "attribute vec2 p;");
    EXPECT_EQ(custom->fragmentSource, "void main() {}");
    // The uniforms lie in one flat array, each as its count followed by its values: amount is 1,
    // 0.5; offset is 2, 1, 2; tint is 3, 1, 2, 3.
    EXPECT_EQ(custom->uniformValues, (std::vector<double>{1, 0.5, 2, 1, 2, 3, 1, 2, 3}));
    ASSERT_EQ(custom->uniformSlots.size(), 3u);
    // A slot's offset points at the first value, past the count: offset's count is at index 2, so
    // its values start at 3, and tint's count at 6 - 1 = 5.
    EXPECT_EQ(custom->uniformSlots[1].offset, 3u);
    EXPECT_EQ(custom->uniformSlots[1].count, 2u);
    EXPECT_EQ(custom->uniformSlots[2].offset, 6u);
    EXPECT_EQ(custom->uniformSlots[2].count, 3u);
    EXPECT_TRUE(custom->hasPadding);
    EXPECT_EQ(custom->paddingRight, 4);
    EXPECT_EQ(glow->type, 3u);
    // The same layout: four colour values after a 4, then strength as 1, 2.
    EXPECT_EQ(glow->uniformValues, (std::vector<double>{4, 1, 0, 0, 1, 1, 2}));
    // The blur object is replaced by its one-axis filters. $blurY is 0, so only blurXFilter enters
    // the list, in the blur's place between custom and glow.
    EXPECT_EQ(node("f")->filters,
              (std::vector<NrFilterData*>{custom, findFilter(id("blur.blurXFilter.$id")), glow}));

    // The uniforms object sends what changes; an object value is kept in script only.
    evaluate("custom.uniforms.amount = 0.75; custom.uniforms.tint[2] = 9; custom.uniforms.offset = { x: 5 }; flush();");
    // amount rewrites index 1 and tint[2] rewrites index 8, so writing a single array element is
    // noticed too. The two values of offset stay 1, 2 although script now holds { x: 5 }.
    EXPECT_EQ(custom->uniformValues, (std::vector<double>{1, 0.75, 2, 1, 2, 3, 1, 2, 9}));
    evaluate("f.setFilters([]); flush();");
    EXPECT_TRUE(node("f")->filters.empty());
}

TEST_F(DisplaySceneTest, TexturesKnowTheBitmapsOnTheStageThatShowThem) {
    evaluate(R"JS(
      var image = { $nrImageId: 7 };
      var data = bitmapData(image), alpha = bitmapData({ $nrImageId: 8 });
      var tex = texture(data, [0, 0, 30, 30, 0, 0, 30, 30, 30, 30], null);
      var shown = add(stage, node(1)), hidden = node(1);
      shown.setTexture(tex);
      hidden.setTexture(tex);
      NDO.setSourceToNativeBitmapData(alpha, data);   // data becomes alpha's mask
      flush();
    )JS");
    DisplayListHolder* holder = NativeRender::holder();
    NrTexture* texture = holder->findTexture(id("data.$nativeBitmapData.$id"));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->sourceKind, 0);
    EXPECT_EQ(texture->sourceId, 7);
    // Both bitmaps have the texture, but users lists ids of bitmaps on the stage only, and hidden
    // has not been added yet.
    EXPECT_EQ(texture->users, std::vector<uint32_t>{node("shown")->id});
    NrTexture* alpha = holder->findTexture(id("alpha.$nativeBitmapData.$id"));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->sourceId, 8);
    // Giving alpha another bitmap data as its source sets a link and leaves its own image id, 8,
    // in place.
    EXPECT_EQ(alpha->linkedId, int32_t(texture->id));
    auto* shown = nodeAs<NrBitmap>("shown");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texture.live(), texture);
    EXPECT_EQ(shown->frame.textureWidth, 30);
    // No width was set, so the bitmap takes that of its texture.
    EXPECT_EQ(shown->getWidth(), 30);

    // No texture is set in this batch: leaving and entering the stage must by themselves update
    // the texture's users.
    evaluate("stage.removeChild(shown.id); add(stage, hidden); flush();");
    EXPECT_EQ(texture->users, std::vector<uint32_t>{node("hidden")->id});
    evaluate("hidden.setTexture(null); flush();");
    EXPECT_TRUE(texture->users.empty());
    EXPECT_EQ(nodeAs<NrBitmap>("hidden")->texture.live(), nullptr);
    // Disposed from script: the id no longer names a texture.
    evaluate("NDO.disposeNativeBitmapData(data); flush();");
    EXPECT_EQ(holder->findTexture(id("data.$nativeBitmapData.$id")), nullptr);
    EXPECT_EQ(js("data.$nativeBitmapData.nativeId"), "-1");
}

TEST_F(DisplaySceneTest, ScaleNineItemsAndMeshes) {
    evaluate(R"JS(
      var data = bitmapData({ $nrImageId: 3 });
      var tex = texture(data, [0, 0, 30, 30, 0, 0, 30, 30, 30, 30], { x: 10, y: 10, width: 10, height: 10 });
      var panel = add(stage, node(1));
      panel.setTexture(tex);
      panel.setWidth(60); panel.setHeight(60);
      var mesh = add(stage, node(12));
      mesh.setDataToMesh([0, 0, 10, 0, 0, 10], [0, 1, 2], [0, 0, 1, 0, 0, 1]);
      mesh.setBitmapDataToMesh(tex);
      flush();
    )JS");
    auto* panel = nodeAs<NrBitmap>("panel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->scale9Enabled);
    // The test draws no frame, so it asks for the items itself, and must do so again after each
    // change of size.
    panel->updateScale9Items();
    // Nine grid cells with ten floats each.
    ASSERT_EQ(panel->drawItems.size(), 90u);
    // Finds an item by its source corner, so the checks do not depend on the order of the cells.
    // The eight floats returned are the source x, y, width and height, then the same for the
    // target; no match gives an empty list.
    auto item = [&](float sx, float sy) {
        for (size_t i = 0; i + 10 <= panel->drawItems.size(); i += 10) {
            if (panel->drawItems[i] == sx && panel->drawItems[i + 1] == sy)
                return std::vector<float>(panel->drawItems.begin() + long(i), panel->drawItems.begin() + long(i) + 8);
        }
        return std::vector<float>{};
    };
    // The centre cell takes what the fixed borders leave: 60 - 10 - 10 = 40 on each axis.
    EXPECT_EQ(item(10, 10), (std::vector<float>{10, 10, 10, 10, 10, 10, 40, 40}));
    // A corner keeps its 10 by 10 size and moves to the far edge, 60 - 10 = 50.
    EXPECT_EQ(item(20, 20), (std::vector<float>{20, 20, 10, 10, 50, 50, 10, 10}));
    // Too small for the grid: one stretched item.
    evaluate("panel.setWidth(15); panel.setHeight(15); flush();");
    panel->updateScale9Items();
    // The borders need 10 + 10 = 20, more than the 15 there is, so the whole 30 by 30 frame is
    // squeezed into one item.
    ASSERT_EQ(panel->drawItems.size(), 10u);
    EXPECT_EQ(std::vector<float>(panel->drawItems.begin(), panel->drawItems.begin() + 8),
              (std::vector<float>{0, 0, 30, 30, 0, 0, 15, 15}));

    auto* mesh = nodeAs<NrMesh>("mesh");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices, (std::vector<float>{0, 0, 10, 0, 0, 10}));
    EXPECT_EQ(mesh->indices, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(mesh->uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
    EXPECT_NE(mesh->texture.live(), nullptr);
    EXPECT_EQ(mesh->frame.textureWidth, 30);
}

TEST_F(DisplaySceneTest, ArmatureBoundsFollowMeshDataNotBitmapMoves) {
    evaluate(R"JS(
      var data = bitmapData({ $nrImageId: 3 });
      var tex = texture(data, [0, 0, 30, 30, 0, 0, 30, 30, 30, 30], null);
      var armature = add(stage, velto_native.nrCreateArmatureDisplay());
      var mesh = add(armature, node(12)), part = add(armature, node(1));
      mesh.setDataToMesh([0, 0, 10, 0, 0, 10], [0, 1, 2], [0, 0, 1, 0, 0, 1]);
      mesh.setBitmapDataToMesh(tex);
      part.setTexture(tex);
      part.setX(5);
      flush();
    )JS");
    auto* armature = nodeAs<NrArmatureDisplay>("armature");
    ASSERT_TRUE(armature);
    EXPECT_EQ(armature->kind, kNrArmatureDisplay);
    auto bounds = [&] {
        NrRect r;
        armature->measureContentBounds(r, false);
        return r;
    };
    // The mesh covers 0 to 10 on both axes and the part covers 5 to 35 by 0 to 30; their union is
    // 35 by 30.
    EXPECT_EQ(bounds(), (NrRect{0, 0, 35, 30}));
    evaluate("part.setX(100); flush();");
    EXPECT_EQ(bounds(), (NrRect{0, 0, 35, 30}));  // a bitmap's move keeps the cached bounds
    evaluate("mesh.setDataToMesh([0, 0, 40, 0, 0, 50], [0, 1, 2], [0, 0, 1, 0, 0, 1]); flush();");
    // New mesh data makes the bounds be measured again, and that also picks up the part's earlier
    // move: the width is 100 + 30 = 130, the height the mesh's 50.
    EXPECT_EQ(bounds(), (NrRect{0, 0, 130, 50}));
}

TEST_F(DisplaySceneTest, ShapeRecordsAndBounds) {
    evaluate(R"JS(
      var shape = add(stage, node(8));
      shape.setLineStyle(1, 0x00ff00, 1);
      shape.setBeginFill(0xff0000, 0.5);   // under the current stroke
      shape.setDrawRect(10, 20, 30, 40);
      var arc = add(stage, node(8));
      arc.setLineStyle(2, 0, 1);
      arc.setDrawArc(0, 0, 10, 0.1, 0.1 + 2 * Math.PI, false);
      var sprite = add(stage, node(9));
      sprite.setBeginFill(0x0000ff);
      sprite.setDrawCircle(0, 0, 5);
      flush();
    )JS");
    auto* shape = nodeAs<NrShape>("shape");
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->records.size(), 2u);
    EXPECT_EQ(shape->records[0]->recordKind, kNrSolidFill);
    // Colours are stored with alpha in the lowest byte; 0.5 * 255 = 127.5 is cut to 127, or 7F.
    EXPECT_EQ(static_cast<NrSolidFillRecord*>(shape->records[0].get())->color, 0xFF00007Fu);
    EXPECT_EQ(shape->records[1]->recordKind, kNrStroke);
    EXPECT_EQ(static_cast<NrStrokeRecord*>(shape->records[1].get())->color, 0x00FF00FFu);
    NrRect r;
    shape->measureContentBounds(r, false);
    // The stroke of width 1 adds 1 to the rectangle's width and height and leaves its origin
    // alone.
    EXPECT_EQ(r, (NrRect{10, 20, 31, 41}));
    EXPECT_EQ(shape->penX, 10);
    EXPECT_EQ(shape->penY, 20);

    // A full turn that starts off an axis ends where it started.
    auto* arc = nodeAs<NrShape>("arc");
    ASSERT_TRUE(arc);
    // The end angle is 0.1 plus a full turn, so the pen belongs at about (9.95, 1.0), not on the x
    // axis.
    EXPECT_NEAR(arc->penX, 10 * std::cos(0.1), 1e-3);
    EXPECT_NEAR(arc->penY, 10 * std::sin(0.1), 1e-3);
    ASSERT_EQ(arc->records.size(), 1u);
    const std::vector<float>& path = arc->records[0]->path;
    ASSERT_GE(path.size(), 2u);
    // Points are stored as x, y pairs, so the last two floats are the end of the path.
    EXPECT_NEAR(path[path.size() - 2], 10 * std::cos(0.1), 1e-3);
    EXPECT_NEAR(path[path.size() - 1], 10 * std::sin(0.1), 1e-3);

    // A sprite's graphics go to its inner shape, which is not one of its children.
    auto* sprite = nodeAs<NrSprite>("sprite");
    ASSERT_TRUE(sprite && sprite->innerShape);
    EXPECT_EQ(sprite->innerShape->records.size(), 1u);
    EXPECT_TRUE(sprite->children.empty());
    evaluate("shape.setGraphicsClear(); flush();");
    EXPECT_TRUE(shape->records.empty());
}

TEST_F(DisplaySceneTest, TextProperties) {
    evaluate(R"JS(
      var text = add(stage, node(7));
      text.setText('h\u00e9llo');
      text.setFontSize(20);
      text.setTextColor(0xff0000);
      text.setTextFieldWidth(NaN);
      text.setTextAlign('center');
      text.setBold(true);
      velto.registerFontMapping('Title', '/fonts/title.ttf');
      text.setFontFamily('Title');
      flush();
    )JS");
    auto* text = nodeAs<NrTextField>("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "h\xC3\xA9llo");
    EXPECT_EQ(text->slotFloat(kNrTextFontSize), 20);
    // The slots are raw 32-bit words, read as a colour here and through slotFloat or slotInt
    // elsewhere. The text colour gains a full alpha byte.
    EXPECT_EQ(text->slots[kNrTextColor], 0xFF0000FFu);
    // NaN is how script leaves the width unset; it is stored as -1.
    EXPECT_EQ(text->slotFloat(kNrTextFieldWidth), -1);
    EXPECT_EQ(text->slotInt(kNrTextAlign), 2);
    EXPECT_EQ(text->slotInt(kNrTextBold), 1);
    // The mapping is registered before setFontFamily, and the field keeps the mapped path, not the
    // family name.
    EXPECT_EQ(text->fontName, "/fonts/title.ttf");

    evaluate(R"JS(
      text.setTextFlow([{ text: 'plain' }, { text: 'blue', style: { textColor: 0x0000ff, size: 12, underline: true } }]);
      flush();
    )JS");
    ASSERT_EQ(text->textFlow.size(), 2u);
    EXPECT_EQ(text->textFlow[0].text, "plain");
    // A run without a style has a null pointer here, so code that walks the flow must check it
    // before reading.
    EXPECT_EQ(text->textFlow[0].style, nullptr);
    const NrTextStyle* style = text->textFlow[1].style.get();
    ASSERT_TRUE(style);
    EXPECT_EQ(text->textFlow[1].text, "blue");
    EXPECT_EQ(style->textColor, 0x0000FFFFu);
    EXPECT_EQ(style->size, 12);
    EXPECT_EQ(style->bold, 1);        // absent: the field's
    EXPECT_EQ(style->underline, 1);
    // The run names no font, so like bold it takes the field's, already mapped to a path.
    EXPECT_EQ(style->fontName, "/fonts/title.ttf");
}

TEST_F(DisplaySceneTest, TheFrameworkTickAdvancesParticleSystems) {
    // The tick was registered at activation and hands back false (no redraw asked).
    EXPECT_EQ(js("__ticks.length"), "1");
    // The scene has no particle system yet, so this also covers a tick with nothing to advance, 16
    // ms after the timer's 500.
    EXPECT_EQ(js("__ticks[0](516)"), "false");
    EXPECT_EQ(js("__errors.length"), "0");
}

// The script loop sets __now before it calls the ticks, so the timer and the time passed to them
// agree. It starts at 500, the value the timer had at activation, and so the first frame brings no
// jump.
TEST_F(DisplaySceneTest, ParticlesRunOnTheFrameClockThroughTheFrameworkTick) {
    // The framework's ticker runs from animation frames and its timer follows their times, as a
    // browser game's does; the adapter's tick hands the particle systems the time between them.
    // Lifespan 300 ms, at most 3 alive (one every 100 ms), emitting for 500 ms or for ever.
    ASSERT_EQ(js(R"((function () {
        var first = -1;
        requestAnimationFrame(function loop(t) {
            if (first < 0) first = t;
            __now = 500 + (t - first);
            for (var i = 0; i < __ticks.length; ++i) __ticks[i](__now);
            requestAnimationFrame(loop);
        });
        globalThis.calls = {limited: 0, unlimited: 0};
        globalThis.limited = add(stage, node(10));
        globalThis.unlimited = add(stage, node(10));
        limited.nrNode.oncomplete = function () { calls.limited++; };
        unlimited.nrNode.oncomplete = function () { calls.unlimited++; };
        limited.setStartToParticle([10, 300, 3, 3, 2, 500]);
        unlimited.setStartToParticle([10, 300, 3, 3, 2, -1]);
        flush();
        return 'started';
    })())"),
              "started");
    auto* limited = nodeAs<NrParticleSystem>("limited");
    auto* unlimited = nodeAs<NrParticleSystem>("unlimited");
    ASSERT_TRUE(limited && unlimited);
    // 0.4 s of frames at 20 ms: both emit; the limited one still runs.
    frames(20, 0.02f);
    // 20 frames of 20 ms make 400 ms, short of the 500 ms for which the limited system emits.
    EXPECT_EQ(js("calls.limited + ',' + calls.unlimited"), "0,0");
    EXPECT_GT(limited->liveParticles().size(), 0u);
    // Past its 500 ms and its last particle's 300 ms: the limited one ends, once; the other never.
    frames(40, 0.02f);
    // The last particle is gone by 500 + 300 = 800 ms at the latest, and 60 frames make 1200 ms.
    EXPECT_EQ(js("calls.limited + ',' + calls.unlimited"), "1,0");
    EXPECT_EQ(limited->liveParticles().size(), 0u);
    EXPECT_GT(unlimited->liveParticles().size(), 0u);
    // Two more seconds show that completion is not reported again for a system that stays on the
    // stage after it has ended.
    frames(100, 0.02f);
    EXPECT_EQ(js("calls.limited + ',' + calls.unlimited"), "1,0");
    EXPECT_EQ(js("__errors.length"), "0");
}

}  // namespace
}  // namespace velto::test
