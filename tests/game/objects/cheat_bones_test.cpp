// The big-part cheats: a template's cheat bone mask from its models' bones,
// and the drawing's skin matrices scaled at those bones while the pose that
// animation and physics see stays unscaled.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/anm_eval.h"
#include "engine/anim/anm_skinning.h"
#include "engine/maplib/map_dictionary.h"
#include "game/objects/object_skeleton.h"
#include "game/ui/cheats.h"
#include "tests/game/level/asset_fixture.h"

namespace {

float ScaleOf(const KIV_Matrix& m) {
    float s[3];
    KIV_Matrix::GetScale(m, s);
    return s[0];
}

class CheatBonesTest : public AssetTest {
  protected:
    // A "bighead" template whose two animations move pelvis <- head <- hat,
    // the head carrying an animated scale of 1.5, and whose skin is bound to
    // the head and the hat.
    void LoadHeadLevel() {
        FixtureLevel level;
        AnmTreeSpec tree = AnmChainTree("body", {"pelvis", "head", "hat"}, 1.0f);
        tree.nodes[1].scaleTrack.keyType = 6;
        tree.nodes[1].scaleTrack.keys = {AnmFloatKey(0, {1.5f, 1.5f, 1.5f})};
        level.anims.push_back(AnmNamed("anims\\head_walk.anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\head_ref.anm", 0, 30, 30, 1, {tree}));
        level.skins.push_back(SknNamed("models\\head_lod0.skn", {{"lod0", {SknQuadMesh("body", "head", "hat")}}}));
        level.templates.push_back({"bighead", {"head_walk", "head_ref"}, {"head_lod0"}, ""});
        ASSERT_TRUE(Load(level));
    }
    Object* Spawn(const char* name) {
        const ObjectTemplate* t = m_system->FindTemplate(name);
        EXPECT_NE(t, nullptr);
        auto* o = new Object;
        o->SetIdentity(t, 1, 1023, 0);
        o->Init(t, nullptr, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        Object::PlayAnimation(ANIM_LOOP, o, 0, nullptr, nullptr, 0.0f, 0.0f, true);
        Object::UpdateAnimation(o, 0.1f, false);
        return o;
    }
    static uint32_t CacheIndex(Object* o, const char* bone) {
        ANM_Tree* tree = ANM_ChannelTree(&o->GetPoseLayers()[0]);
        auto* node = static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, bone)));
        EXPECT_NE(node, nullptr) << bone;
        return node != nullptr ? o->GetAnimInstance()->Index(node) : 0;
    }
};

TEST_F(CheatBonesTest, TheMaskHasTheBitsOfTheBonesTheModelsHold) {
    LoadHeadLevel();
    EXPECT_EQ(m_system->FindTemplate("bighead")->m_cheatMask, CHEAT_BIGHEAD);
    EXPECT_EQ(m_system->FindTemplate("Grunt_Soldier")->m_cheatMask, 0u);
    EXPECT_EQ(m_system->FindTemplate("crate")->m_cheatMask, 0u);  // one variant
}

TEST_F(CheatBonesTest, AnAnimatedHeadScaleOfOneAndAHalfDrawsAtThreeAndThePoseStaysUnscaled) {
    LoadHeadLevel();
    Object* o = Spawn("bighead");
    ANM_Cache* cache = o->GetAnimInstance();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->skinMatrices, nullptr);
    const uint32_t head = CacheIndex(o, "head"), hat = CacheIndex(o, "hat");
    o->UpdateSkeleton(0, false);
    const ANM_MatrixEntry headPose = cache->nodeMatrices[head];
    const ANM_MatrixEntry hatPose = cache->nodeMatrices[hat];
    ASSERT_NEAR(ScaleOf(headPose.matrix), 1.5f, 1e-4f);
    const float headSkin = ScaleOf(cache->skinMatrices[head].matrix);
    const float hatSkin = ScaleOf(cache->skinMatrices[hat].matrix);

    // Without the cheat nothing changes.
    m_game->m_cheatsActive = CHEAT_BIGHANDS;
    ApplyCheatBoneScales(o);
    EXPECT_NEAR(ScaleOf(cache->skinMatrices[head].matrix), headSkin, 1e-4f);

    m_game->m_cheatsActive = CHEAT_BIGHEAD;
    ApplyCheatBoneScales(o);
    // Drawn at 3.0: twice the animated scale; the hat follows the head.
    EXPECT_NEAR(ScaleOf(cache->skinMatrices[head].matrix), headSkin * 2.0f, 1e-3f);
    EXPECT_NEAR(ScaleOf(cache->skinMatrices[hat].matrix), hatSkin * 2.0f, 1e-3f);
    // The pose after drawing is the unscaled one, under its own stamp.
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(cache->nodeMatrices[head].matrix.m[i], headPose.matrix.m[i]) << i;
        EXPECT_FLOAT_EQ(cache->nodeMatrices[hat].matrix.m[i], hatPose.matrix.m[i]) << i;
    }
    EXPECT_EQ(cache->nodeMatrices[head].stamp, headPose.stamp);
    // The next drawing starts from the pose again: scaled once, not twice.
    o->UpdateSkeleton(0, false);
    EXPECT_NEAR(ScaleOf(cache->skinMatrices[head].matrix), headSkin, 1e-4f);
    ApplyCheatBoneScales(o);
    EXPECT_NEAR(ScaleOf(cache->skinMatrices[head].matrix), headSkin * 2.0f, 1e-3f);
    m_game->m_cheatsActive = 0;
    o->Remove();
}

}  // namespace
