// The display command decoder on a live tree of every node kind: how many words each command
// takes (with a live target, a missing one and one of the wrong kind), where a buffer ends, and
// what ends a batch early.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_commands.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/model/particle_system.h"
#include "tests/runtime/render/display/display_buffer.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

// Serves as an id with nothing behind it. Besides standing in for a lost target, it sits between
// two real filter ids in row 134, so a list with an unresolvable entry must still take its full
// length.
constexpr uint32_t kMissing = 0x7FFF;

// Every kind of node, a filter and a texture; all gone again at the end.
struct Scene {
    NrContainer* root = nullptr;
    NrContainer* container = nullptr;
    NrSprite* sprite = nullptr;
    NrBitmap* bitmap = nullptr;
    NrShape* shape = nullptr;
    NrTextField* text = nullptr;
    NrBitmapBatch* batch = nullptr;
    NrMesh* mesh = nullptr;
    NrArmatureDisplay* armature = nullptr;
    NrParticleSystem* particle = nullptr;
    NrContainer* loose = nullptr;     // a detached node for the structure commands
    NrContainer* sentinel = nullptr;  // the setX after each command lands here
    NrFilterData* filter = nullptr;
    NrTextureRef* texture = nullptr;
    // Holds node ids in creation order; teardown works from these and not from the pointers above.
    std::vector<uint32_t> ids;

    // Init has to come first, because the holder that every factory call needs is taken from the
    // renderer afterwards.
    Scene() {
        NativeRender::init();
        DisplayListHolder* h = NativeRender::holder();
        // Creating a node and recording its id happen in one step, so a node made this way cannot
        // be left out of teardown.
        auto make = [&](int type) {
            NrDisplayObject* n = makeNodeForType(type, h);
            ids.push_back(n->id);
            return n;
        };
        root = static_cast<NrContainer*>(make(13));
        container = static_cast<NrContainer*>(make(0));
        sprite = static_cast<NrSprite*>(make(9));
        bitmap = static_cast<NrBitmap*>(make(1));
        shape = static_cast<NrShape*>(make(8));
        text = static_cast<NrTextField*>(make(7));
        batch = static_cast<NrBitmapBatch*>(make(11));
        mesh = static_cast<NrMesh*>(make(12));
        armature = static_cast<NrArmatureDisplay*>(make(14));
        loose = static_cast<NrContainer*>(make(0));
        sentinel = static_cast<NrContainer*>(make(0));
        // The particle system is made directly and not through the factory, so its id has to be
        // recorded by hand for the destructor to reach it.
        particle = new NrParticleSystem();
        ids.push_back(particle->id);
        // The casts give the braced list one element type; with mixed pointer types the loop would
        // not compile. The other nodes stay outside the root.
        for (NrDisplayObject* n : {static_cast<NrDisplayObject*>(container), static_cast<NrDisplayObject*>(sprite),
                                   static_cast<NrDisplayObject*>(bitmap), static_cast<NrDisplayObject*>(shape)})
            root->addChildAt(n, 0);
        filter = new NrFilterData();
        // The id is copied out so that the destructor need not read through the filter pointer,
        // which a command may have left dangling.
        filterId = filter->id;
        texture = h->createTextureRecord();
    }
    // Nodes go in reverse order of creation, the particle system first and the root last. Shutdown
    // comes at the very end because destroyNode still needs the holder.
    ~Scene() {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) destroyNode(*it, NativeRender::holder());
        destroyFilter(filterId);  // nothing when a command destroyed it
        texture->release();
        NativeRender::shutdown();
    }
    uint32_t filterId = 0;
    // Gives 0 when the record holds no texture. targetId passes that on, and the table test skips
    // a variant whose target is 0.
    uint32_t textureId() const { return texture->texture ? texture->texture->id : 0; }
    // Passes the full length of the word array; the count of words in use travels separately, in
    // header word 1.
    void apply(const CommandBuffer& b) { NativeRender::update(b.data(), b.size()); }
};

// What the first argument of a command names. It decides which object targetId picks, and whether
// a wrong kind exists for it at all.
enum class Target { Node, Container, Graphics, Bitmap, Mesh, Batch, Text, Particle, Filter, Texture };

// One command form with its expected length. The arguments come from a function because the table
// is built once, while ids exist only after a Scene is made, and each variant gets a new Scene.
struct Row {
    int32_t id;
    Target target;
    // Leaves out the two header words but counts a pad word, so for the rows with doubles the
    // number holds only when the command starts at word 2, as buildRow places it.
    uint64_t words;  // what the command takes, id word included
    // The arguments after the target id; filter and texture ids come from the scene.
    std::function<std::vector<W>(Scene&)> args;
    // Selects the CommandBuffer method used by buildRow. For the last two layouts args gives only
    // the words ahead of the run; buildRow supplies the doubles or strings.
    enum Layout { kPlain, kDoubles, kStrings } layout = kPlain;
};

// Makes each number a float word, even when it is written as an integer: fl({30}) stores the bits
// 0x41F00000, whereas W(30) would store the integer 30.
std::vector<W> fl(std::initializer_list<float> v) {
    std::vector<W> out;
    for (float f : v) out.push_back(W(f));
    return out;
}
// Joins integer words and float words into one argument list. The first list is taken by value, so
// it can be extended and returned. A braced {4} here is one word holding 4, not four words.
std::vector<W> cat(std::vector<W> a, const std::vector<W>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built on the first call and shared afterwards. A plain row's count is its arguments plus two,
// for the id word and the target: 125 has six floats, so it takes 8. Command 166 has two rows
// because its length depends on its first argument: with 0 another word follows, with -1 none
// does. A new command needs a row here to have its length checked.
const std::vector<Row>& rows() {
    using T = Target;
    static const std::vector<Row> table = {
        {2, T::Container, 3, [](Scene& s) { return std::vector<W>{s.loose->id}; }},
        {3, T::Container, 4, [](Scene& s) { return std::vector<W>{s.loose->id, 0}; }},
        {4, T::Container, 4, [](Scene&) { return std::vector<W>{0, 0}; }},
        {5, T::Container, 3, [](Scene&) { return std::vector<W>{1}; }},
        {101, T::Node, 3, [](Scene&) { return fl({1.5f}); }},
        {102, T::Node, 3, [](Scene&) { return fl({1.5f}); }},
        {103, T::Node, 3, [](Scene&) { return fl({30}); }},
        {104, T::Node, 3, [](Scene&) { return fl({2}); }},
        {105, T::Node, 3, [](Scene&) { return fl({2}); }},
        {106, T::Node, 3, [](Scene&) { return fl({10}); }},
        {107, T::Node, 3, [](Scene&) { return fl({10}); }},
        {108, T::Node, 3, [](Scene&) { return fl({0.5f}); }},
        {114, T::Node, 3, [](Scene&) { return fl({40}); }},
        {115, T::Node, 3, [](Scene&) { return fl({40}); }},
        {116, T::Node, 3, [](Scene&) { return fl({4}); }},
        {117, T::Node, 3, [](Scene&) { return fl({4}); }},
        {118, T::Node, 3, [](Scene&) { return std::vector<W>{0}; }},
        {124, T::Bitmap, 6, [](Scene&) { return fl({1, 1, 8, 8}); }},
        {125, T::Node, 8, [](Scene&) { return fl({2, 0, 0, 3, 10, 20}); }},
        {126, T::Node, 3, [](Scene&) { return std::vector<W>{1}; }},
        {127, T::Node, 6, [](Scene&) { return fl({0, 0, 5, 5}); }},
        {128, T::Node, 6, [](Scene&) { return fl({0, 0, 5, 5}); }},
        {131, T::Node, 3, [](Scene&) { return std::vector<W>{-1}; }},
        {134, T::Node, 6, [](Scene& s) { return std::vector<W>{3, s.filterId, kMissing, s.filterId}; }},
        {135, T::Node, 3, [](Scene&) { return std::vector<W>{1}; }},
        {136, T::Filter, 6, [](Scene&) { return fl({1, 2, 3, 4}); }},
        {137, T::Text, 3, [](Scene&) { return std::vector<W>{1}; }},
        {140, T::Node, 2, [](Scene&) { return std::vector<W>{}; }},
        {142, T::Filter, 2, [](Scene&) { return std::vector<W>{}; }},
        {144, T::Mesh, 7, [](Scene&) { return cat({4}, fl({0, 0, 10, 10})); }},
        {145, T::Mesh, 7, [](Scene&) { return cat({4}, fl({0, 0, 1, 1})); }},
        {146, T::Mesh, 6, [](Scene&) { return cat({3}, fl({0, 1, 2})); }},
        {148, T::Graphics, 2, [](Scene&) { return std::vector<W>{}; }},
        {149, T::Text, 2, [](Scene&) { return std::vector<W>{}; }},
        {150, T::Bitmap, 3, [](Scene&) { return std::vector<W>{1}; }},
        // Font size takes one word of the five the command carries.
        {151, T::Text, 9, [](Scene&) { return std::vector<W>{5, 0, F(12), 0, 0, 0, 0}; }},
        {152, T::Graphics, 4, [](Scene&) { return std::vector<W>{0xFF0000, F(1)}; }},
        {153, T::Graphics, 14, [](Scene&) {
             // Two integers, six floats and two pairs of a float and an integer make twelve
             // arguments, so fourteen words with the id and target. The 2 agrees with the number
             // of pairs.
             return cat(cat({0, 2}, fl({1, 0, 0, 1, 0, 0})), {F(0), 0xFF0000FFu, F(1), 0x00FF00FFu});
         }},
        {154, T::Graphics, 2, [](Scene&) { return std::vector<W>{}; }},
        {155, T::Graphics, 5, [](Scene&) { return std::vector<W>{2, 0xFF, F(1)}; }},
        {156, T::Graphics, 6, [](Scene&) { return fl({0, 0, 10, 10}); }},
        {157, T::Graphics, 8, [](Scene&) { return fl({0, 0, 10, 10, 2, 2}); }},
        {158, T::Graphics, 5, [](Scene&) { return fl({5, 5, 5}); }},
        {159, T::Graphics, 6, [](Scene&) { return fl({0, 0, 10, 6}); }},
        {160, T::Graphics, 4, [](Scene&) { return fl({1, 1}); }},
        {161, T::Graphics, 4, [](Scene&) { return fl({9, 9}); }},
        {162, T::Graphics, 6, [](Scene&) { return fl({2, 2, 4, 0}); }},
        {163, T::Graphics, 8, [](Scene&) { return fl({1, 1, 2, 2, 3, 0}); }},
        {164, T::Graphics, 8, [](Scene&) { return cat(fl({0, 0, 10, 0, 3.14f}), {0}); }},
        {165, T::Graphics, 2, [](Scene&) { return std::vector<W>{}; }},
        {166, T::Texture, 4, [](Scene&) { return std::vector<W>{0, 5}; }},
        {166, T::Texture, 3, [](Scene&) { return std::vector<W>{-1}; }},
        {167, T::Bitmap, 13, [](Scene&) { return cat(fl({0, 0, 8, 8, 0, 0, 64, 64, 8, 8}), {0}); }},
        {168, T::Bitmap, 3, [](Scene& s) { return std::vector<W>{s.textureId()}; }},
        {169, T::Mesh, 3, [](Scene& s) { return std::vector<W>{s.textureId()}; }},
        {170, T::Particle, 3, [](Scene& s) { return std::vector<W>{s.textureId()}; }},
        {171, T::Batch, 24, [](Scene& s) {
             // The 2 is followed by two groups of ten floats. With the texture id and the count
             // that is 22 arguments, 24 words in all.
             return cat({s.textureId(), 2}, fl({0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 4, 0, 4, 4, 4, 0, 4, 4, 8, 8}));
         }},
        {172, T::Texture, 2, [](Scene&) { return std::vector<W>{}; }},
        // Slot 0, two doubles; at word 2 the doubles start at word 6, so no pad.
        {173, T::Filter, 8, [](Scene&) { return std::vector<W>{0, 2}; }, Row::kDoubles},
        {174, T::Filter, 6, [](Scene&) { return std::vector<W>{4}; }, Row::kStrings},
        // Three doubles; at word 2 they would start at word 5: one pad word.
        {175, T::Filter, 10, [](Scene&) { return std::vector<W>{3}; }, Row::kDoubles},
        {176, T::Node, 3, [](Scene&) { return fl({2}); }},
        {177, T::Container, 2, [](Scene&) { return std::vector<W>{}; }},
        {178, T::Node, 3, [](Scene&) { return std::vector<W>{1}; }},
        {179, T::Node, 3, [](Scene&) { return std::vector<W>{0x112233}; }},
        {180, T::Node, 3, [](Scene&) { return std::vector<W>{1}; }},
        {901, T::Particle, 7, [](Scene&) { return cat({4}, fl({0, 50, 1, 60})); }},
        {903, T::Particle, 3, [](Scene&) { return std::vector<W>{1}; }},
        {904, T::Particle, 7, [](Scene&) { return cat({4}, fl({0, 50, 3, 10})); }},
    };
    return table;
}

// Failure messages print the variant as a number: 0 is live, 1 missing and 2 the wrong kind.
enum class Variant { Live, Missing, WrongKind };

// The target id of a row in a variant; 0 when the variant has no meaning for the row.
uint32_t targetId(Scene& s, Target t, Variant v) {
    // Answered ahead of the switch because a missing id looks the same for every target.
    if (v == Variant::Missing) return kMissing;
    const bool live = v == Variant::Live;
    switch (t) {
        // These commands accept a node of any kind, so there is no wrong kind to try and the
        // variant is skipped.
        case Target::Node: return live ? s.bitmap->id : 0;
        case Target::Container: return live ? s.container->id : s.bitmap->id;
        case Target::Graphics: return live ? s.shape->id : s.bitmap->id;
        // The bitmap is the usual wrong kind for the other targets, but here it is the right one,
        // so the shape takes its place.
        case Target::Bitmap: return live ? s.bitmap->id : s.shape->id;
        case Target::Mesh: return live ? s.mesh->id : s.bitmap->id;
        case Target::Batch: return live ? s.batch->id : s.bitmap->id;
        case Target::Text: return live ? s.text->id : s.bitmap->id;
        case Target::Particle: return live ? s.particle->id : s.shape->id;
        // Filter commands, like texture commands, are tried only with a live id and a missing one.
        case Target::Filter: return live ? s.filterId : 0;
        case Target::Texture: return live ? s.textureId() : 0;
    }
    return 0;
}

// Writes one row as the first command of a new buffer, starting at word 2, with the target ahead
// of the row's own arguments. The padding that the table counts depends on that start.
CommandBuffer buildRow(Scene& s, const Row& row, uint32_t target) {
    CommandBuffer b;
    std::vector<W> args{target};
    for (W w : row.args(s)) args.push_back(w);
    const std::vector<W>& list = args;
    switch (row.layout) {
        case Row::kPlain: b.cmd(row.id, list); break;
        case Row::kDoubles:
            // The number of doubles must match the count among the row's arguments: 2 for row 173
            // and 3 for row 175. In 175 the leading 2 is itself a value, the length of the group
            // formed by 0.25 and 0.5.
            if (row.id == 173) b.doubles(row.id, list, {0.25, 0.5});
            else b.doubles(row.id, list, {2, 0.25, 0.5});
            break;
        // A text takes size / 4 + 1 words, so "u " fits in one word together with its NUL and a
        // pad byte.
        case Row::kStrings: b.strings(row.id, list, {"", "", "u "}); break;
    }
    return b;
}

// Checks each length twice: by asking the framer directly, and by applying the command with a setX
// behind it that lands only if the decoder stepped over exactly the right words. Every variant
// gets its own Scene, since a command may change or destroy what it targets.
TEST(DisplayCommands, EveryCommandTakesItsWordsWhateverItsTarget) {
    for (const Row& row : rows()) {
        for (Variant v : {Variant::Live, Variant::Missing, Variant::WrongKind}) {
            LogCapture log;
            Scene s;
            const uint32_t target = targetId(s, row.target, v);
            // A zero target means that the variant does not exist for this row.
            if (!target) continue;
            CommandBuffer b = buildRow(s, row, target);
            const std::string where = "command " + std::to_string(row.id) + " variant " + std::to_string(int(v));
            // Framing is done before the sentinel command is added, so the end of the buffer is
            // also the end of the command under test.
            const DisplayCommandFrame frame = frameDisplayCommand(b.data(), 2, b.size());
            ASSERT_EQ(frame.status, DisplayCommandFrame::kOk) << where;
            EXPECT_EQ(frame.words, row.words) << where;
            // Checks the table against itself, so that a mistyped row is not mistaken for a
            // decoder error.
            EXPECT_EQ(b.size(), 2 + row.words) << where << ": the table's arguments disagree with its count";
            // If the command before it were taken as too long or too short, decoding would resume
            // in the wrong place and x would not become 123.
            b.cmd(101, {s.sentinel->id, F(123)});
            s.apply(b);
            EXPECT_EQ(s.sentinel->x, 123.0f) << where << ": the command after it was not applied";
            // Only 901 and 904 report a target they cannot use; every other command, 903 included,
            // must pass over it silently.
            const bool particleReport = (row.id == 901 || row.id == 904) && v != Variant::Live;
            const auto errors = log.texts("ERROR");
            if (particleReport) {
                // Stops the test on a wrong count, because the next line reads the first entry.
                ASSERT_EQ(errors.size(), 1u) << where;
                EXPECT_EQ(errors[0], "error: cmdbuffer mdIndex = " + std::to_string(row.id) + " error \n");
            } else {
                // The message picks out the first error only when there is one, as the text is
                // streamed on failure.
                EXPECT_TRUE(errors.empty()) << where << ": " << (errors.empty() ? "" : errors[0]);
            }
        }
    }
}

TEST(DisplayCommands, ALiveTargetTakesTheCommand) {
    // A few effects, one per addressing path, so the table above cannot pass on a decoder that
    // frames right but applies nothing.
    Scene s;
    CommandBuffer b;
    b.cmd(101, {s.bitmap->id, F(7)})
        .cmd(152, {s.sprite->id, 0xFF0000, F(1)})
        .cmd(156, {s.sprite->id, F(0), F(0), F(10), F(10)})
        .cmd(136, {s.filterId, F(1), F(0), F(0), F(0)})
        .cmd(166, {s.textureId(), 1, 9})
        .cmd(3, {s.container->id, s.loose->id, -1})
        .cmd(179, {s.bitmap->id, 0x112233})
        .cmd(904, {s.particle->id, 2, F(0), F(50)});
    s.apply(b);
    // The checks below read the model itself, where the table test looks only at lengths, errors
    // and the sentinel.
    EXPECT_EQ(s.bitmap->x, 7.0f);
    EXPECT_FALSE(s.sprite->innerShape->records.empty()) << "a sprite's graphics go to its inner shape";
    EXPECT_EQ(s.filter->paddingTop, 1.0f);
    EXPECT_EQ(s.texture->texture->sourceKind, 1);
    EXPECT_EQ(s.texture->texture->sourceId, 9);
    // Must hold before the first child is read. The container began empty, so loose has to be its
    // only child even though command 3 ended in -1.
    ASSERT_EQ(s.container->children.size(), 1u);
    EXPECT_EQ(s.container->children[0], s.loose);
    // The outer two bytes of the colour change places when it is stored: 0x112233 becomes
    // 0x332211.
    EXPECT_EQ(s.bitmap->tint, 0x332211u);
}

TEST(DisplayCommands, ParticleCommandsToAnyOtherKindAreReported) {
    // 901 and 904 name a particle system: sent to a node of any other kind they are reported as
    // a missing system is (903 stays silent), and the command after them is applied.
    for (int32_t id : {901, 903, 904}) {
        LogCapture log;
        Scene s;
        // One node of each kind other than the particle system, paired with a name for the failure
        // message.
        const std::pair<const char*, NrDisplayObject*> others[] = {
            {"container", s.container}, {"sprite", s.sprite}, {"bitmap", s.bitmap},
            {"shape", s.shape},         {"text", s.text},     {"bitmap-quads", s.batch},
            {"mesh", s.mesh},           {"armature", s.armature}};
        for (const auto& [kind, n] : others) {
            // The scene and log are shared by all kinds in this loop. Without clearing both, the 7
            // and the error line from the previous kind would decide the result of this one.
            log.clear();
            s.sentinel->x = 0;
            CommandBuffer b;
            // The argument lists differ in shape: 903 takes a single word, the other two a count
            // and then that many floats.
            if (id == 903) b.cmd(id, {n->id, 1});
            else b.cmd(id, {n->id, 4, F(0), F(50), F(1), F(60)});
            b.cmd(101, {s.sentinel->id, F(7)});
            s.apply(b);
            const std::string where = std::to_string(id) + " to a " + kind;
            EXPECT_EQ(s.sentinel->x, 7.0f) << where;
            const auto errors = log.texts("ERROR");
            if (id == 903) {
                EXPECT_TRUE(errors.empty()) << where;
            } else {
                // Comparing whole lists requires exactly one line with exactly this text, so a
                // repeated report fails too.
                EXPECT_EQ(errors, std::vector<std::string>{"error: cmdbuffer mdIndex = " + std::to_string(id) + " error \n"})
                    << where;
            }
        }
    }
}

TEST(DisplayCommands, ANodeKeepsAtMostEightFilters) {
    // Every filter past a cheap single one is an offscreen target a frame: a list longer than
    // eight keeps its first eight, with an ERROR line, and the command still takes all its words.
    Scene s;
    std::vector<uint32_t> ids;
    // Twelve filters are made so that the first eight can be told from those that must be dropped.
    // Only the ids are kept, for the command and for the cleanup at the end.
    for (int i = 0; i < 12; ++i) ids.push_back((new NrFilterData())->id);
    // Tries the limit itself, one past it, every filter once, and a list far longer than the set
    // of filters.
    for (uint32_t count : {8u, 9u, 12u, 700u}) {
        LogCapture log;
        // Cleared on each pass, since the 3 left by the previous count would satisfy the check
        // below.
        s.sentinel->x = 0;
        std::vector<W> args{s.bitmap->id, count};
        // Ids repeat once the twelve run out: entry 12 is the first filter again. The first eight
        // entries are distinct for every count tried.
        for (uint32_t k = 0; k < count; ++k) args.push_back(ids[k % ids.size()]);
        CommandBuffer b;
        b.cmd(134, args).cmd(101, {s.sentinel->id, F(3)});
        s.apply(b);
        const std::string where = std::to_string(count) + " filters";
        EXPECT_EQ(s.sentinel->x, 3.0f) << where;
        ASSERT_EQ(s.bitmap->filters.size(), 8u) << where;
        // Compares by position, so the kept filters must be the first eight in their original
        // order, not just some eight of them.
        for (size_t k = 0; k < 8; ++k) EXPECT_EQ(s.bitmap->filters[k], findFilter(ids[k])) << where << ", entry " << k;
        const auto errors = log.texts("ERROR");
        if (count == 8) {
            EXPECT_TRUE(errors.empty()) << where;
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{"setFilters: node " + std::to_string(s.bitmap->id) + " given " +
                                                       std::to_string(count) +
                                                       " filters, more than 8; only the first 8 are kept"});
        }
    }
    // Runs while the scene is still alive, so the filters go before its destructor shuts the
    // renderer down.
    for (uint32_t id : ids) destroyFilter(id);
}

TEST(DisplayCommands, UndefinedIdsEndTheBatch) {
    // None of these ids has a row in the table; the two negative ones show that the id word is
    // reported as a signed number.
    for (int32_t id : {0, 1, 6, 100, 109, 113, 119, 123, 129, 130, 132, 133, 138, 139, 141, 143, 147, 181, 900,
                       902, 905, -1, INT32_MIN}) {
        LogCapture log;
        Scene s;
        CommandBuffer b;
        // The length of an unknown command cannot be known, so the decoder has no way to find the
        // one behind it.
        b.cmd(101, {s.sentinel->id, F(1)}).cmd(id, {s.sentinel->id, F(2)}).cmd(101, {s.sentinel->id, F(3)});
        s.apply(b);
        // The value 1 shows both halves of the rule: the command before the bad id keeps its
        // effect, and the one after it, which would give 3, never runs.
        EXPECT_EQ(s.sentinel->x, 1.0f) << id;
        EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"undefined cmd id: " + std::to_string(id) + " \n"});
    }
}

TEST(DisplayCommands, DoublesStartAtAnEvenWordWhereverTheCommandLies) {
    // 175 and 173 once at an even and once at an odd word: the pad word moves between them.
    for (bool shifted : {false, true}) {
        Scene s;
        CommandBuffer b;
        if (shifted) b.cmd(101, {s.sentinel->id, F(1)});  // three words: the next command starts odd
        // "a b " fills a whole word, so its NUL needs a second one.
        b.strings(174, {s.filterId, 4}, {"", "", "a b "});
        const uint64_t at175 = b.size();
        // The values are two groups, each a length followed by that many numbers: one value 0.5,
        // then one value 0.25.
        b.doubles(175, {s.filterId, 4}, {1, 0.5, 1, 0.25});
        const uint64_t at173 = b.size();
        // Slot 1 with one value replaces the 0.25 of the second group. It has to follow 175, which
        // supplies the values it updates.
        b.doubles(173, {s.filterId, 1, 1}, {0.75});
        b.cmd(101, {s.sentinel->id, F(9)});
        // Three words come before the doubles of 175, so the pad depends on its start plus three:
        // from word 12 they would begin at 15, which is odd, and one pad word moves them to 16.
        // Command 173 has four words ahead, so its own start decides.
        EXPECT_EQ(frameDisplayCommand(b.data(), at175, b.size()).pad, uint32_t((at175 + 3) & 1));
        EXPECT_EQ(frameDisplayCommand(b.data(), at173, b.size()).pad, uint32_t((at173 + 4) & 1));
        s.apply(b);
        // Only the last number differs from what 175 sent; the lengths stay in the list beside the
        // values.
        EXPECT_EQ(s.filter->uniformValues, (std::vector<double>{1, 0.5, 1, 0.75})) << "shifted " << shifted;
        EXPECT_EQ(s.sentinel->x, 9.0f);
    }
}

TEST(DisplayCommands, UniformGroupsStayInsideTheValues) {
    // Three uniforms; the second group claims 9 values where 2 are left, the third starts past
    // the end. Both get length 0, so a single-uniform update of them is dropped.
    Scene s;
    CommandBuffer b;
    b.strings(174, {s.filterId, 4}, {"", "", "a b c "});
    // The first group has length 1 at index 0 and its value at index 1. The next length, 9, is
    // followed by 0.25 alone.
    b.doubles(175, {s.filterId, 4}, {1, 0.5, 9, 0.25});
    // Aimed at the group cut to length 0, so neither 7 may appear in the values.
    b.doubles(173, {s.filterId, 1, 2}, {7, 7});
    // Slot 0 is still valid, which shows that a dropped update does not block the one after it.
    b.doubles(173, {s.filterId, 0, 1}, {0.75});
    s.apply(b);
    ASSERT_EQ(s.filter->uniformSlots.size(), 3u);
    EXPECT_EQ(s.filter->uniformSlots[0].offset, 1u);
    EXPECT_EQ(s.filter->uniformSlots[0].count, 1u);
    EXPECT_EQ(s.filter->uniformSlots[1].count, 0u);
    EXPECT_EQ(s.filter->uniformSlots[2].count, 0u);
    // The rule that keeps a later update inside the array, whatever lengths the buffer claimed.
    // The sum is made in 64 bits so that a huge offset cannot wrap round and pass.
    for (const NrUniformSlot& slot : s.filter->uniformSlots)
        EXPECT_LE(uint64_t(slot.offset) + slot.count, s.filter->uniformValues.size());
    // Index 1 has taken 0.75 from the valid update. The false length 9 stays as a plain number,
    // since only the slot was cut.
    EXPECT_EQ(s.filter->uniformValues, (std::vector<double>{1, 0.75, 9, 0.25}));
}

// ---- where a buffer ends ----

struct Broken {
    const char* name;
    // Appends the faulty command to a buffer that already holds a good setX, so it starts at word
    // 5.
    std::function<void(Scene&, CommandBuffer&)> write;
    const char* fault;  // in the ERROR line
};

TEST(DisplayCommands, AMalformedCommandEndsTheBatchWithAnError) {
    // Cases that end early use raw, which moves the end of the words in use to the last word
    // written; cmd serves where all the words are there and only the count is wrong.
    const std::vector<Broken> cases = {
        {"negative count", [](Scene& s, CommandBuffer& b) { b.cmd(134, {s.sentinel->id, -1, F(5), F(5)}); },
         "negative count"},
        {"negative particle count",
         [](Scene& s, CommandBuffer& b) { b.cmd(901, {s.particle->id, -2, F(0), F(1)}); }, "negative count"},
        {"negative doubles count", [](Scene& s, CommandBuffer& b) { b.cmd(175, {s.filter->id, -1, 0, 0}); },
         "negative count"},
        {"string without NUL",
         [](Scene& s, CommandBuffer& b) { b.raw({174, s.filter->id, 4, 0, 0, 0x41414141u, 0x41414141u}); },
         "string without its NUL"},
        {"count past the end", [](Scene& s, CommandBuffer& b) { b.raw({144, s.mesh->id, 1000, F(1), F(2)}); },
         "past the end"},
        {"fixed command cut short", [](Scene& s, CommandBuffer& b) { b.raw({125, s.sentinel->id, F(2), F(0)}); },
         "past the end"},
        {"setter cut short", [](Scene& s, CommandBuffer& b) { b.raw({102, s.sentinel->id}); }, "past the end"},
        {"count word missing", [](Scene& s, CommandBuffer& b) { b.raw({171, s.batch->id, 1}); }, "past the end"},
    };
    for (const Broken& c : cases) {
        LogCapture log;
        Scene s;
        CommandBuffer b;
        // A good command goes first, to show that what was applied before the fault stays applied.
        b.cmd(101, {s.sentinel->id, F(1)});
        c.write(s, b);
        // Whatever follows a bad count is lost: the stream cannot be trusted past it. (The
        // commands cut short lie at the end of the words in use, nothing follows them.)
        if (std::string(c.fault) == "negative count") b.raw({101, s.sentinel->id, F(5)});
        s.apply(b);
        EXPECT_EQ(s.sentinel->x, 1.0f) << c.name;
        // The cut-short 125 targets the sentinel with 2 as its first float, so a scale still at 1
        // shows that a partial command is not partly applied.
        EXPECT_EQ(s.sentinel->scaleX, 1.0f) << c.name;
        const auto errors = log.texts("ERROR");
        ASSERT_EQ(errors.size(), 1u) << c.name;
        // Looks for the fault within the line, leaving the rest of the message free to change.
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << c.name << ": " << errors[0];
    }
}

// Changes header word 1 and the array length separately, so that each in turn is the nearer end.
TEST(DisplayCommands, TheBufferEndsAtWordOneOrTheArrayWhicheverComesFirst) {
    Scene s;
    // Word 1 claims more words than the array has: the array's end holds, and a setX lying just
    // beyond it in memory is not read.
    CommandBuffer b;
    // Two commands of three words after the two header words put the end of the claimed array at
    // word 8.
    b.cmd(101, {s.sentinel->id, F(1)}).cmd(102, {s.sentinel->id, F(2)});
    const uint64_t arrayWords = b.size();
    // Sits just past that end but still inside the vector, so an overrun would show as x = 3 and
    // not as a stray memory read.
    b.cmd(101, {s.sentinel->id, F(3)});
    // Set only after the last command is added, because each one rewrites word 1 with the true
    // size.
    b.words()[1] = 1000;
    {
        LogCapture log;
        NativeRender::update(b.data(), arrayWords);
        EXPECT_EQ(s.sentinel->x, 1.0f);
        EXPECT_EQ(s.sentinel->y, 2.0f);
        // Ending at the array although word 1 promised more is a normal end and is not reported.
        EXPECT_TRUE(log.texts("ERROR").empty());
    }
    // Word 1 shorter than the array: the words after it are not commands.
    b.words()[1] = uint32_t(arrayWords);
    s.sentinel->x = 0;
    NativeRender::update(b.data(), b.size());
    // The third command is now inside the array but past the words in use, so x must be 1 and not
    // 3.
    EXPECT_EQ(s.sentinel->x, 1.0f);
    // Word 1 of 2, of less than 2 and negative: nothing at all.
    for (int32_t used : {2, 1, 0, -5}) {
        // The -5 is stored as 0xFFFFFFFB. Read as unsigned it would exceed the array, the array's
        // end would apply, and all three commands would run.
        b.words()[1] = uint32_t(used);
        s.sentinel->x = 0;
        NativeRender::update(b.data(), b.size());
        EXPECT_EQ(s.sentinel->x, 0.0f) << used;
    }
    // An array too short for its header.
    NativeRender::update(b.data(), 1);
    EXPECT_EQ(s.sentinel->x, 0.0f);
}

// No Scene is made here, so init has not been called in this test. Reaching the last line without
// a crash is the whole check, and the target id 1 names nothing in particular.
TEST(DisplayCommands, NothingIsAppliedBeforeInit) {
    CommandBuffer b;
    b.cmd(101, {1, F(5)});
    NativeRender::update(b.data(), b.size());  // no display list: must not touch anything
    SUCCEED();
}

}  // namespace
}  // namespace velto::test
