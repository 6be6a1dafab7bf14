/*
 * Builds small animation images from specs, loads them in place and checks what the loader makes
 * of them: relocated pointers, name lookups, tree walks, refusals and the way back to stored
 * bytes. WriteAnmImage turns a spec into bytes plus maps of offsets, an ImageBlock holds the bytes
 * being loaded, and the offsets then find the same records again inside the block. The untouched
 * bytes in the AnmImage serve as the reference for comparisons after a load, a write or a refusal.
 * The last two tests leave that path: one loads from a file into a heap, the other creates a key
 * track directly.
 */
#include "engine/anim/anm_anim.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/anim/anm_test_util.h"
#include "tests/support/anm_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Two trees: "body" (pelvis <- spine <- head, a camera node) and "gun",
// which hangs under "body"; two notes keys.
AnmImageSpec TwoTrees() {
    AnmImageSpec spec;
    spec.name = "anims\\soldier_walk.anm";
    spec.start = 10;
    spec.end = 70;
    AnmTreeSpec body = AnmChainTree("body", {"pelvis", "spine", "head"}, 1.0f);
    // Index 2 is "head". Making it a camera puts a second kind of node in the tree, and its 0.75
    // is a stored value with no track behind it.
    body.nodes[2].kind = ANM_NODE_CAMERA;
    body.nodes[2].fov = 0.75f;
    body.nodes[1].rotationTrack.keyType = ANM_KEY_QUAT_SLERP;
    body.nodes[1].rotationTrack.keys = {AnmFloatKey(10, {0, 0, 0, 1}), AnmFloatKey(70, {0, 0, 1, 0})};
    body.nodes[1].scaleTrack.keyType = ANM_KEY_VECTOR_HERMITE;
    body.nodes[1].scaleTrack.keys = {AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1})};
    AnmTreeSpec gun = AnmChainTree("gun", {"grip", "muzzle"}, 0.5f);
    gun.parentTree = "body";
    // The parent is named across trees, so grip must end up pointing at a node of "body", not at
    // one of its own tree.
    gun.nodes[0].parent = "head";
    gun.nodes[1].evalType = ANM_EVAL_TRANSFORM;
    // A transform node takes its whole pose from the rotation track: three position values, four
    // of rotation, three of scale and a last word. The position track that the chain helper
    // supplied is therefore cleared.
    gun.nodes[1].positionTrack = {};
    gun.nodes[1].rotationTrack.keyType = ANM_KEY_TRANSFORM;
    gun.nodes[1].rotationTrack.keys = {AnmFloatKey(10, {1, 2, 3, 0, 0, 0, 1, 1, 1, 1, 0})};
    spec.trees = {body, gun};
    // The second entry at time 40 names no node. It loads with a null node pointer, while its
    // neighbour points at head.
    spec.notes = {{20, {{"spine", "fx_dust"}}}, {40, {{"head", "sound step"}, {"", "trigger 3"}}}};
    return spec;
}

// The members are initialised in the order they are declared, and that order matters: the block is
// filled from the image, and the load runs on the block. The anim pointer leads into the block, so
// it must not outlive this object.
struct LoadedAnim {
    AnmImage image;
    ImageBlock block;
    ANM_Anim* anim;
    explicit LoadedAnim(const AnmImageSpec& spec = TwoTrees())
        : image(WriteAnmImage(spec)),
          block(image.bytes),
          anim(ANM_LoadAnim(block.Data(), nullptr, nullptr)) {}
    // Paths have the form "tree/node", which keeps nodes apart when two trees use the same name.
    ANM_Node* Node(const std::string& path) const { return block.At<ANM_Node>(image.nodes.at(path)); }
};

TEST(AnmAnimTest, LoadsRelocatesAndBindsTheTracks) {
    LoadedAnim a;
    ASSERT_NE(a.anim, nullptr);
    // Loading from memory makes no copy. The returned pointer is the root record inside the
    // caller's block, which is why ownsData stays 0 below.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(a.anim), a.block.Data() + a.image.root);
    EXPECT_STREQ(a.anim->name, "anims\\soldier_walk.anm");
    EXPECT_EQ(a.anim->image.Get(), a.block.Data());
    EXPECT_EQ(a.anim->ownsData, 0);
    ANM_Node* spine = a.Node("body/spine");
    EXPECT_EQ(spine->parent.Get(), a.Node("body/pelvis"));
    EXPECT_EQ(spine->anim.Get(), a.anim);
    EXPECT_EQ(a.Node("gun/grip")->parent.Get(), a.Node("body/head"));
    EXPECT_EQ(spine->rotation->routine, uint32_t(ANM_KEY_QUAT_SLERP));
    EXPECT_EQ(spine->scale->routine, uint32_t(ANM_KEY_VECTOR_HERMITE));
    EXPECT_EQ(a.Node("gun/muzzle")->rotation->routine, uint32_t(ANM_KEY_TRANSFORM));
    ASSERT_NE(a.anim->notes.Get(), nullptr);
    const auto* key = static_cast<const ANM_NotesKey*>(a.anim->notes->Key(1));
    ASSERT_EQ(key->count, 2u);
    EXPECT_EQ(key->notes[0].node.Get(), a.Node("body/head"));
    EXPECT_STREQ(key->notes[0].text.Get(), "sound step");
    EXPECT_EQ(key->notes[1].node.Get(), nullptr);
}

TEST(AnmAnimTest, WritingBackGivesTheStoredImage) {
    LoadedAnim a;
    ASSERT_NE(a.anim, nullptr);
    // Writing turns the pointers in the block back into their stored form, so the bytes must match
    // the image exactly. From here on a.anim must not be followed until the block has been loaded
    // again.
    EXPECT_TRUE(MAP_WriteImage(a.block.Data(), &ANM_FixupAnimWalk, nullptr));
    EXPECT_EQ(a.block.Bytes(), a.image.bytes);
    // The written image loads again.
    EXPECT_NE(ANM_LoadAnim(a.block.Data(), nullptr, nullptr), nullptr);
}

TEST(AnmAnimTest, FindsNodesByTreeAndNamesThem) {
    LoadedAnim a;
    ASSERT_NE(a.anim, nullptr);
    // A null tree name means the default tree, here "body", and the upper-case spelling shows that
    // node names match without regard to case.
    EXPECT_EQ(ANM_FindNode(a.anim, nullptr, "SPINE"), a.Node("body/spine"));
    EXPECT_EQ(ANM_FindNode(a.anim, "gun", "muzzle"), a.Node("gun/muzzle"));
    EXPECT_EQ(ANM_FindNode(a.anim, nullptr, "muzzle"), nullptr);  // not in the default tree
    EXPECT_EQ(ANM_FindNode(a.anim, "no_tree", "muzzle"), nullptr);
    EXPECT_EQ(ANM_FindTree(a.anim, nullptr), a.anim->defaultTree.Get());
    // The parent number counts trees from one, so that 0 can mean no parent: "body" is the first
    // tree and answers 1 for "gun", while "body" itself answers 0.
    EXPECT_EQ(ANM_TreeParentNumber(ANM_FindTree(a.anim, "gun")), 1u);
    EXPECT_EQ(ANM_TreeParentNumber(ANM_FindTree(a.anim, "body")), 0u);
    EXPECT_STREQ(ANM_GetNodeName(a.Node("gun/grip")), "grip");
    EXPECT_EQ(ANM_GetNodeName(nullptr), nullptr);
}

TEST(AnmAnimTest, ForEachNodeWalksTreeByTreeAndStops) {
    LoadedAnim a;
    ASSERT_NE(a.anim, nullptr);
    std::vector<std::string> seen;
    // A visitor returns nonzero to go on and 0 to stop, and the walk hands back that 0. The fourth
    // name ends it, so "muzzle" is not reached.
    auto visit = [](ANM_Node*, const char* name, void* user) {
        auto* names = static_cast<std::vector<std::string>*>(user);
        names->push_back(name);
        return names->size() < 4 ? 1 : 0;
    };
    EXPECT_EQ(ANM_ForEachNode(a.anim, visit, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"head", "pelvis", "spine", "grip"}));
    // Without this the four names of the stopped walk would still be there and the count would be
    // 9, not 5.
    seen.clear();
    auto all = [](ANM_Node*, const char* name, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return 1;
    };
    EXPECT_EQ(ANM_ForEachNode(a.anim, all, &seen), 1);
    EXPECT_EQ(seen.size(), 5u);
}

TEST(AnmAnimTest, AnAnimationWithoutNotesOrTreesLoads) {
    AnmImageSpec spec;
    LoadedAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    EXPECT_EQ(a.anim->notes.Get(), nullptr);
    // With no trees there is no default tree either, so a lookup that names none must answer null.
    EXPECT_EQ(ANM_FindNode(a.anim, nullptr, "x"), nullptr);
}

// A patch damages one field of a well-formed image. It gets the bytes to change and the image
// whose offsets tell where the field lies.
struct AnimCorruption {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const AnmImage&)> patch;
};

TEST(AnmAnimTest, MalformedImagesAreRefusedAndLeftAsRead) {
    // The patches rely on the stored layout: a track has its key type at byte 0, its key count at
    // 8 and its key offsets from 12; a node has its animation at 12 and its parent at 16; the root
    // has its default tree at 44.
    const AnimCorruption cases[] = {
        {"key type 0", [](auto& b, const AnmImage& i) { b[i.tracks.at("body/spine/rotation")] = 0; }},
        {"key type 15", [](auto& b, const AnmImage& i) { b[i.tracks.at("body/spine/scale")] = 15; }},
        {"notes of another type", [](auto& b, const AnmImage& i) { b[i.tracks.at("notes")] = 9; }},
        {"parent that is no node",
         [](auto& b, const AnmImage& i) { AnmPut32(b, i.nodes.at("body/spine") + 16, i.root); }},
        {"parents in a cycle",
         [](auto& b, const AnmImage& i) {
             // Head leads to spine and spine to pelvis, so pointing pelvis at head closes a ring
             // of three. Each link taken alone is a valid node, which means the loader has to
             // follow the chain to notice.
             AnmPut32(b, i.nodes.at("body/pelvis") + 16, i.nodes.at("body/head"));
         }},
        {"node of another animation",
         [](auto& b, const AnmImage& i) { AnmPut32(b, i.nodes.at("body/head") + 12, 16); }},
        {"key outside the image",
         [](auto& b, const AnmImage& i) {
             // The image size is the first offset past the end, the smallest value that is out of
             // range.
             AnmPut32(b, i.tracks.at("body/spine/rotation") + 12, uint32_t(b.size()));
         }},
        {"key count beyond the image",
         [](auto& b, const AnmImage& i) { AnmPut32(b, i.tracks.at("body/spine/rotation") + 8, 0x10000000); }},
        {"default tree that is a node",
         [](auto& b, const AnmImage& i) { AnmPut32(b, i.root + 44, i.nodes.at("body/head")); }},
        {"notes entry count beyond the image",
         [](auto& b, const AnmImage& i) {
             // Two steps: the word at 12 of the notes track gives the offset of its first key, and
             // the entry count sits 8 bytes into that key.
             AnmPut32(b, AnmGet32(b, i.tracks.at("notes") + 12) + 8, 0x00FFFFFF);
         }},
    };
    for (const AnimCorruption& c : cases) {
        // A fresh image for each case keeps one case's damage out of the next, so a refusal can be
        // put down to the patch just applied.
        AnmImage image = WriteAnmImage(TwoTrees());
        c.patch(image.bytes, image);
        ImageBlock block(image.bytes);
        DebugCapture capture;
        EXPECT_EQ(ANM_LoadAnim(block.Data(), nullptr, nullptr), nullptr) << c.name;
        EXPECT_NE(capture.Printed().find("Error MAP image refused"), std::string::npos) << c.name;
        // The comparison is with the patched bytes: a refused image must not be left half
        // relocated.
        EXPECT_EQ(block.Bytes(), image.bytes) << c.name;
    }
}

TEST(AnmAnimTest, LoadsFromAFileIntoAHeapAndReportsAMissingOne) {
    TempDir dir;
    const AnmImage image = WriteAnmImage(TwoTrees());
    // Building the string from a pair of iterators keeps zero bytes, which a C string would end
    // at.
    const std::string path = dir.WriteFile("walk.anm", std::string(image.bytes.begin(), image.bytes.end()));
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    ANM_Anim* anim = ANM_LoadAnim(nullptr, heap, path.c_str());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->ownsData, 1);
    EXPECT_TRUE(MAP_HeapHolds(heap, anim->image.Get()));
    EXPECT_NE(ANM_FindNode(anim, "gun", "grip"), nullptr);

    DebugCapture capture;
    EXPECT_EQ(ANM_LoadAnim(nullptr, heap, (dir.Path() + "/none.anm").c_str()), nullptr);
    EXPECT_NE(capture.Printed().find("Error loading ANM_Anim \"" + dir.Path() + "/none.anm\"\n"),
              std::string::npos);
    // Eight bytes short, the file still opens and reads, but its contents no longer fit and the
    // load must fail.
    const std::string cut = dir.WriteFile("cut.anm", std::string(image.bytes.begin(), image.bytes.end() - 8));
    EXPECT_EQ(ANM_LoadAnim(nullptr, heap, cut.c_str()), nullptr);
    // The loaded animation lies in this heap, so anim is dead after this call.
    MAP_FreeAll(heap);
}

TEST(AnmAnimTest, CreatedTracksRepeatAndWaitForTheirKeys) {
    ANM_Track* track = ANM_CreateKeyTrack(0, nullptr, 3, ANM_KEY_VECTOR_LINEAR);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->keyType, ANM_KEY_VECTOR_LINEAR);
    EXPECT_EQ(track->before, 3);
    EXPECT_EQ(track->after, 3);
    EXPECT_EQ(track->count, 0u);
    EXPECT_EQ(track->routine, uint32_t(ANM_KEY_VECTOR_LINEAR));
    // The key data follows directly after the three entries of the keys array, in the same
    // allocation. That is why a single MAP_MemFree releases the track together with its keys.
    auto* first = static_cast<uint8_t*>(track->Key(0));
    EXPECT_EQ(first, reinterpret_cast<uint8_t*>(&track->keys[3]));
    EXPECT_EQ(static_cast<uint8_t*>(track->Key(2)) - first, 32);
    MAP_MemFree(nullptr, track);
    EXPECT_EQ(ANM_CreateKeyTrack(0, nullptr, 1, 0), nullptr);
    EXPECT_EQ(ANM_CreateKeyTrack(0, nullptr, 1, 15), nullptr);
}

}  // namespace
