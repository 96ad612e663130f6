// Blend modes, display-object masks and filters as the walk records them: each scene is walked
// once and the renderer commands it wrote are read back as a short text, with the offscreen
// buffers named T1, T2 ... in the order they appear and the screen as S. No GL is needed for
// the record; what the records draw is shown by the pixel tests beside the renderer.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "tests/runtime/render/display/display_test_util.h"

namespace velto {
namespace {

using test::CurrentHolder;

// The commands from the frame's start, as text; uploads, index source and smoothing left out.
std::string describe(const RenderCommandBuffer& buffer,
                     const std::map<uint32_t, std::string>& filterNames) {
    const uint32_t* w = buffer.words();
    const int32_t end = buffer.writePosition();
    std::map<uint32_t, std::string> buffers{{0, "S"}};
    auto target = [&](uint32_t id) {
        auto it = buffers.find(id);
        if (it == buffers.end()) {
            // The map already holds S, so its size is the next free number: the first new id
            // becomes T1, the second T2. The text therefore does not depend on the real buffer
            // ids.
            const std::string name = "T" + std::to_string(buffers.size());
            it = buffers.emplace(id, name).first;
        }
        return it->second;
    };
    auto filter = [&](uint32_t id) {
        auto it = filterNames.find(id);
        // An id the scene did not name shows as f? and its number, so it stands out against the
        // expected text.
        return it == filterNames.end() ? "f?" + std::to_string(id) : it->second;
    };
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    // Word 0 is not read as a command. From word 1 on, each case must step over its whole command,
    // id word included, even for the kinds left out of the text; with a wrong length the next
    // argument would be read as an id.
    int32_t p = 1;
    while (p < end) {
        const uint32_t id = w[p];
        switch (id) {
            case kRcClear: add("Clear"); p += 3; break;
            // The printed word grows with what was merged into the draw: 2 for one bitmap, 4 when
            // two bitmaps of the same texture go out together.
            case kRcDrawTexture: add("Draw(" + std::to_string(w[p + 2]) + ")"); p += 4; break;
            case kRcSetBlendMode: add("Blend(" + std::to_string(w[p + 1]) + ")"); p += 2; break;
            case kRcActivateBuffer: add("Activate(" + target(w[p + 1]) + ")"); p += 4; break;
            case kRcResizeBuffer: {
                const std::string name = target(w[p + 1]);
                // Sizes travel as float bits in the words, and the int cast drops any fraction.
                add("Resize(" + name + "," + std::to_string(int(wordFloat(w[p + 2]))) + "x" +
                    std::to_string(int(wordFloat(w[p + 3]))) + ")");
                p += 4;
                break;
            }
            case kRcEnableScissor: add("Scissor"); p += 5; break;
            case kRcDisableScissor: add("NoScissor"); p += 1; break;
            case kRcEnableStencil: add("Stencil"); p += 1; break;
            case kRcDisableStencil: add("NoStencil"); p += 1; break;
            case kRcPushMask: add("Push(" + std::to_string(w[p + 1]) + ")"); p += 2; break;
            case kRcPopMask: add("Pop(" + std::to_string(w[p + 1]) + ")"); p += 2; break;
            case kRcClearBuffers: add("ClearStencil"); p += 4; break;
            case kRcUploadVertices: p += 3; break;
            case kRcDrawBuffer: add("DrawBuffer(" + target(w[p + 1]) + ")"); p += 3; break;
            case kRcDrawTextureFiltered:
                // A filtered draw is one word longer than its plain form, 5 against 4 here and 4
                // against 3 for a buffer. The filter's id is at p + 3 in both.
                add("Draw(" + std::to_string(w[p + 2]) + "," + filter(w[p + 3]) + ")");
                p += 5;
                break;
            case kRcDrawBufferFiltered:
                add("DrawBuffer(" + target(w[p + 1]) + "," + filter(w[p + 3]) + ")");
                p += 4;
                break;
            case kRcIndexSource: p += 2; break;
            case kRcUploadIndices: p += 3; break;
            case kRcSetSmoothing: p += 3; break;
            // An unknown id goes into the text and is stepped over by one word. The loop still
            // ends, but arguments of that command may then show up as further ids.
            default: add("?" + std::to_string(id)); p += 1; break;
        }
    }
    return out;
}

// A scene: a root container and the nodes the case hangs on it, a texture for the bitmaps and
// filters by name.
struct Scene {
    // Declared first and so destroyed last, after the nodes and filters. The nodes are reset in
    // the destructor body, before the members go, so the filters in their lists outlive them.
    CurrentHolder holder;
    NrTextureRef* texture = nullptr;
    std::vector<std::unique_ptr<NrDisplayObject>> owned;
    std::vector<std::unique_ptr<NrFilterData>> filters;
    std::map<uint32_t, std::string> filterNames;
    NrContainer* root = nullptr;

    Scene() {
        texture = holder->createTextureRecord();
        holder->setSourceToNativeBitmapData(texture->texture->id, 0, 1);
        root = make<NrContainer>();
        root->onStage = 1;
    }
    ~Scene() {
        // In the order made: a parent goes before its children and lets them go.
        for (auto& n : owned) n.reset();
        // Released after the nodes are gone, because the bitmaps were set to this texture.
        texture->release();
    }
    template <class T>
    T* make() {
        owned.push_back(std::make_unique<T>());
        // The cast holds because the last element was just made as a T. The node itself lives on
        // the heap, so the pointer stays good when the vector grows.
        return static_cast<T*>(owned.back().get());
    }
    // A 20 × 10 bitmap of the scene's texture at (x, y).
    NrBitmap* bitmap(NrContainer* parent, float x = 0, float y = 0) {
        auto* b = make<NrBitmap>();
        // The ten numbers are passed as float bits; the eleventh word is an integer and stays 0,
        // for a frame that is not rotated.
        const float f[10] = {0, 0, 20, 10, 0, 0, 20, 10, 20, 10};
        uint32_t words[11];
        for (int i = 0; i < 10; ++i) words[i] = test::fw(f[i]);
        words[10] = 0;
        b->frame.setFromWords(words);
        b->setTexture(holder.holder, texture->texture->id);
        b->setX(x);
        b->setY(y);
        // Appending at the current child count keeps the children in the order the case adds them,
        // which the expected commands rely on. With a null parent the bitmap is made but hung
        // nowhere.
        if (parent) parent->addChildAt(b, int32_t(parent->children.size()));
        return b;
    }
    template <class T = NrContainer>
    T* container(NrContainer* parent) {
        auto* c = make<T>();
        parent->addChildAt(c, int32_t(parent->children.size()));
        return c;
    }
    NrFilterData* filter(const std::string& name, uint32_t type, bool padded = false) {
        filters.push_back(std::make_unique<NrFilterData>());
        NrFilterData* f = filters.back().get();
        f->type = type;
        // Two pixels on each side: a 20 × 10 bitmap then needs a 24 × 14 target.
        if (padded) f->setFilterPadding(2, 2, 2, 2);
        filterNames[f->id] = name;
        return f;
    }
    // Replaces the node's whole list. Null entries are passed on as they are; one case needs them
    // there.
    static void setFilters(NrDisplayObject* node, std::initializer_list<NrFilterData*> list) {
        node->filters.assign(list.begin(), list.end());
    }
};

// The count is what drawNode returns and is checked apart from the text, since it does not equal
// the number of draw commands: two merged bitmaps make one Draw(4) but count as 2.
struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    const char* commands;
    int32_t count;
};

TEST(DisplayEffects, CompositingIsRecordedAsTheseCommands) {
    const Case cases[] = {
        {"a leaf with add, then a plain sibling: direct draws, the sibling back to normal",
         [](Scene& s) {
             // A Blend is recorded only when the mode changes. The first bitmap switches to 1, the
             // sibling back to 0; a scene that stays normal has no Blend at all.
             s.bitmap(s.root)->setBlendMode(kBlendAdd);
             s.bitmap(s.root, 30);
         },
         "Blend(1) Draw(2) Blend(0) Draw(2)", 2},
        {"a leaf with a blend mode and a mask rectangle: the blend inside one stencil level",
         [](Scene& s) {
             // The blend follows the Push, so it applies inside the stencil level. Nothing
             // switches back to 0 at the end, as no later draw needs it.
             NrBitmap* b = s.bitmap(s.root);
             b->setBlendMode(kBlendErase);
             b->setMaskRect(2, 2, 8, 4);
         },
         "Stencil ClearStencil Push(0) Blend(2) Draw(2) NoStencil", 1},
        {"a sprite with add: its own blend, its plain children normal, no offscreen picture",
         [](Scene& s) {
             // The sprite has no graphics here, so its Blend(1) is followed by no draw of its own
             // before the child sets 0 again. A plain container with the same mode takes the
             // offscreen way, as the next case shows.
             auto* sprite = s.container<NrSprite>(s.root);
             sprite->setBlendMode(kBlendAdd);
             s.bitmap(sprite);
         },
         "Blend(1) Blend(0) Draw(2)", 1},
        {"a container with add: its children merge into one picture drawn with add",
         [](Scene& s) {
             // The bitmaps cover x 0 to 20 and 10 to 30, so the target is 30 × 10. The count is 2
             // for the bitmaps and 1 for the composite, although both bitmaps go out in a single
             // Draw(4).
             auto* c = s.container(s.root);
             c->setBlendMode(kBlendAdd);
             s.bitmap(c);
             s.bitmap(c, 10);
         },
         "NoStencil NoScissor Resize(T1,30x10) Activate(T1) Clear Draw(4) "
         "Activate(S) NoStencil NoScissor Blend(1) DrawBuffer(T1)",
         3},
        {"a container with a mask: content and mask apart, the mask in with mask-in, the "
         "picture back normal; the mask itself is not drawn as a child",
         [](Scene& s) {
             // The mask is shifted by 5, yet its target T2 has the 20 × 10 size of the content's
             // T1. T2 is drawn into T1 before T1 goes to the screen; the other way round the
             // content would arrive unmasked. The text holds four draws, but the count is 3.
             auto* c = s.container(s.root);
             s.bitmap(c);
             NrBitmap* m = s.bitmap(s.root, 5);
             c->setMask(int32_t(m->id));
         },
         "NoStencil NoScissor Resize(T1,20x10) Activate(T1) Clear Draw(2) "
         "NoStencil NoScissor Resize(T2,20x10) Activate(T2) Clear Draw(2) "
         "Activate(T1) NoStencil NoScissor Blend(3) DrawBuffer(T2) "
         "Activate(S) NoStencil NoScissor Blend(0) DrawBuffer(T1)",
         3},
        {"a mask scaled to nothing hides the node",
         [](Scene& s) {
             // A scale of 0 leaves the mask no width. The node is dropped before a target is set
             // up, so even the Resize and Clear are absent, and the mask bitmap is not drawn
             // either.
             auto* c = s.container(s.root);
             s.bitmap(c);
             NrBitmap* m = s.bitmap(s.root);
             m->setScaleX(0);
             c->setMask(int32_t(m->id));
         },
         "", 0},
        {"one colour transform: filtered draws, no target",
         [](Scene& s) { Scene::setFilters(s.bitmap(s.root), {s.filter("cm", 1)}); },
         "Draw(2,cm)", 1},
        {"a custom filter without padding is direct, with padding it takes a pass",
         [](Scene& s) {
             // The first bitmap counts 1. The second is drawn into T1, 20 + 2 + 2 by 10 + 2 + 2,
             // and then composited, which counts 2.
             Scene::setFilters(s.bitmap(s.root), {s.filter("c", 4)});
             Scene::setFilters(s.bitmap(s.root, 30), {s.filter("cp", 4, true)});
         },
         "Draw(2,c) NoStencil NoScissor Resize(T1,24x14) Activate(T1) Clear Draw(2) "
         "Activate(S) NoStencil NoScissor DrawBuffer(T1,cp)",
         1 + 2},
        {"a blur as two records: two targets, two passes, content count plus 2",
         [](Scene& s) { Scene::setFilters(s.bitmap(s.root), {s.filter("bx", 2), s.filter("by", 2)}); },
         "NoStencil NoScissor Resize(T1,20x10) Activate(T1) Clear Draw(2) "
         "NoStencil NoScissor Resize(T2,20x10) Activate(T2) Clear DrawBuffer(T1,bx) "
         "Activate(S) NoStencil NoScissor DrawBuffer(T2,by)",
         3},
        {"empty filter entries do not count: one real colour transform stays direct",
         [](Scene& s) { Scene::setFilters(s.bitmap(s.root), {nullptr, s.filter("cm", 1), nullptr}); },
         "Draw(2,cm)", 1},
        {"a filtered node whose content draws nothing composites nothing",
         [](Scene& s) { Scene::setFilters(s.container(s.root), {s.filter("g", 3)}); },
         "NoStencil NoScissor Resize(T1,1x1) Activate(T1) Clear Activate(S) NoStencil NoScissor", 0},
        {"a filtered node with add keeps add for every pass and the composite",
         [](Scene& s) {
             // The content goes into T1 in normal mode. Blend(1) comes after it and is written
             // once, because the pass into T2 and the composite share the mode. The last filter
             // works on the way to the screen, so two filters need two targets, not three.
             NrBitmap* b = s.bitmap(s.root);
             b->setBlendMode(kBlendAdd);
             Scene::setFilters(b, {s.filter("g", 3), s.filter("cm", 1)});
         },
         "NoStencil NoScissor Resize(T1,20x10) Activate(T1) Clear Draw(2) Blend(1) "
         "NoStencil NoScissor Resize(T2,20x10) Activate(T2) Clear DrawBuffer(T1,g) "
         "Activate(S) NoStencil NoScissor DrawBuffer(T2,cm)",
         3},
        {"a sprite's direct filter is replaced by a child's own and then left empty",
         [](Scene& s) {
             // The name outer does not appear in the expected text: the sprite has nothing of its
             // own to draw, the first child uses inner, and the second child gets a plain Draw(2)
             // because outer is not put back.
             auto* sprite = s.container<NrSprite>(s.root);
             Scene::setFilters(sprite, {s.filter("outer", 1)});
             Scene::setFilters(s.bitmap(sprite), {s.filter("inner", 1)});
             s.bitmap(sprite, 30);
         },
         "Draw(2,inner) Draw(2)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.build(scene);
        // Built anew for each case, so blend state and buffers do not carry over. Both arguments
        // are null and init() is not called, since the walk only records. Declared after the
        // scene, the renderer is destroyed before the nodes it walked.
        OpenGLRenderer renderer(nullptr, nullptr);
        renderer.holder = scene.holder.holder;
        renderer.commands.reset();
        const int32_t count =
            renderer.drawNode(scene.root, renderer.currentTarget, 0, 0);
        EXPECT_EQ(describe(renderer.commands, scene.filterNames), c.commands);
        EXPECT_EQ(count, c.count);
        // Every offscreen step hands the current target back.
        EXPECT_EQ(renderer.currentTarget, renderer.rootTarget);
    }
}

}  // namespace
}  // namespace velto
