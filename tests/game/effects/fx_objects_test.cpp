// Effects in a running game: the objects their scripts create and where they
// go, child effects, the objects they follow, KillAll, the saved-game gate
// and the pause.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_factory.h"
#include "game/save/save_archive.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_writer.h"

namespace {

constexpr int32_t kEffectObjectType = 56;  // behaviour "fx"

class FxObjectsTest : public AssetTest {
  protected:
    void SetUp() override {
        AssetTest::SetUp();
        FixtureLevel level;
        level.tables.push_back({"wood_props", {PropValue::String("material", "wood")}});
        level.templates.push_back({"spark", {}, {}, ""});
        level.templates.push_back({"anchor", {}, {}, ""});
        level.templates.push_back({"wood_crate", {}, {}, "wood_props"});
        level.instances.clear();
        ASSERT_TRUE(Load(level));
        m_fx = m_game->m_fx;
        g_kivClock.dt = 1.0f / 60.0f;
    }
    void TearDown() override {
        m_fx->Clear();
        AssetTest::TearDown();
    }
    void LoadEffects(const std::vector<FxScriptSpec>& scripts) {
        const std::vector<uint8_t> chunk = WriteFxChunk(scripts);
        ASSERT_TRUE(m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    }
    Object* Make(const char* templateName, float x, float y, float z) {
        KIV_Matrix at;
        const float t[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, t);
        return CreateObject(nullptr, templateName, m_system, &at, 1023, nullptr, nullptr, nullptr, 0, 0, 1);
    }
    // The live objects of the template (effect objects are of type "fx").
    std::vector<Object*> Live(const char* templateName) {
        std::vector<Object*> found;
        m_system->ForEachObject([&](Object* o) {
            if (o->IsAlive() && std::string(o->GetTemplateName()) == templateName) found.push_back(o);
        });
        return found;
    }
    static void ExpectAt(Object* object, float x, float y, float z) {
        float at[3];
        object->GetLocation(at);
        EXPECT_NEAR(at[0], x, 1e-4f);
        EXPECT_NEAR(at[1], y, 1e-4f);
        EXPECT_NEAR(at[2], z, 1e-4f);
    }
    FxData* Start(const char* name, const FxCreateParams& params, bool force = false) {
        return FxCreate(force, m_fx, name, &params);
    }

    FxSystem* m_fx = nullptr;
};

// Objects of opcode 5 are "fx" objects of the template: at the effect's
// position, on the lists the effect's flags name.
TEST_F(FxObjectsTest, ScriptsCreateEffectObjectsAtTheEffectsPositionOnItsLists) {
    LoadEffects({{"burst", FxScriptWriter().Create("spark").End().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_HUD | FX_PLACE_PAUSED_LIST;
    params.position[0] = 1.0f;
    params.position[1] = 2.0f;
    params.position[2] = 3.0f;
    ASSERT_NE(Start("burst", params), nullptr);
    EXPECT_TRUE(Live("spark").empty()) << "scripts first run at the next update";
    m_fx->Update();
    const std::vector<Object*> sparks = Live("spark");
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_EQ(sparks[0]->GetTypeId(), kEffectObjectType);
    ExpectAt(sparks[0], 1, 2, 3);
    EXPECT_TRUE(sparks[0]->IsInList(m_system->GetList(OBJLIST_FX_SYSTEM)));
    EXPECT_TRUE(sparks[0]->IsInList(m_system->GetList(OBJLIST_PAUSED)));
    EXPECT_EQ(m_fx->GetRunningCount(), 0u);
}

// An effect that follows an object (and is given no other place) is where
// the object is, and so are the objects it creates.
TEST_F(FxObjectsTest, AFollowingEffectStartsAtItsObject) {
    LoadEffects({{"smoke", FxScriptWriter().Create("spark").Wait().Bytes()}});
    Object* anchor = Make("anchor", 9, 8, 7);
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = anchor;
    params.parentBone = "null";
    FxData* fx = Start("smoke", params);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->pGameLockParent, anchor);
    EXPECT_EQ(fx->gameLockParent, nullptr) << "\"null\" is no bone";
    EXPECT_EQ(anchor->GetRefCount(), 1);
    m_fx->Update();
    ASSERT_EQ(Live("spark").size(), 1u);
    ExpectAt(Live("spark")[0], 9, 8, 7);
    // The followed object goes: the effect ends at its next step and lets it go.
    for (int i = 0; i < 2; ++i) m_fx->Update();
    EXPECT_EQ(m_fx->GetRunningCount(), 1u) << "a waiting effect steps no script";
    m_fx->ReleaseFx(&fx);
    EXPECT_EQ(anchor->GetRefCount(), 0);
}

TEST_F(FxObjectsTest, AnEffectWhoseFollowedObjectDiesEndsAndLetsItGo) {
    FxScriptWriter script;
    for (int i = 0; i < 5; ++i) script.Pause(0.0f);
    LoadEffects({{"glow", script.End().Bytes()}});
    Object* anchor = Make("anchor", 0, 0, 0);
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = anchor;
    ASSERT_NE(Start("glow", params), nullptr);
    m_fx->Update();
    EXPECT_EQ(m_fx->GetRunningCount(), 1u);
    anchor->Remove();
    m_fx->Update();
    EXPECT_EQ(m_fx->GetRunningCount(), 0u);
    EXPECT_EQ(anchor->GetRefCount(), 0);
}

// A matrix places the objects by it; with a child bone, so that the bone
// lands on the matrix.
TEST_F(FxObjectsTest, AMatrixPlacesTheObjectsAndAChildBoneLandsOnIt) {
    LoadEffects({{"flare", FxScriptWriter().Create("spark").Create("Grunt_Soldier").End().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_MATRIX;
    KIV_Matrix::SetRotationZ(params.matrix, 0.5f);
    params.matrix.m[3] = 5.0f;
    params.matrix.m[7] = 6.0f;
    params.matrix.m[11] = 7.0f;
    params.matrix.flags |= KIV_MATRIX_TRANSLATION;
    params.childBone = "spine";
    FxData* fx = Start("flare", params);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->flags & (FX_HAS_MATRIX | FX_PLACE_BY_MATRIX), FX_HAS_MATRIX | FX_PLACE_BY_MATRIX);
    EXPECT_FLOAT_EQ(fx->pos[1], 6.0f);
    m_fx->Update();
    ASSERT_EQ(Live("spark").size(), 1u);
    Object* spark = Live("spark")[0];
    ExpectAt(spark, 5, 6, 7);
    EXPECT_NEAR(spark->GetTransformRef()->m[0], std::cos(0.5f), 1e-5f);
    ASSERT_EQ(Live("Grunt_Soldier").size(), 1u);
    Object* rig = Live("Grunt_Soldier")[0];
    KIV_Matrix spine;
    ASSERT_TRUE(Object::GetBoneTransform(rig, "spine", &spine, true, nullptr, nullptr, true, 0, false));
    EXPECT_NEAR(spine.m[3], 5.0f, 1e-3f);
    EXPECT_NEAR(spine.m[7], 6.0f, 1e-3f);
    EXPECT_NEAR(spine.m[11], 7.0f, 1e-3f);
}

// Flags 1 and 2 without a lock matrix: the matrix only gives the position.
// The objects stand there; no all-zero matrix places them.
TEST_F(FxObjectsTest, AMatrixThatOnlyPlacesGivesThePosition) {
    LoadEffects({{"flare", FxScriptWriter().Create("spark").End().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_MATRIX | FX_PLACE_MATRIX_ONLY;
    const float t[3] = {4, -3, 2};
    KIV_Matrix::SetTranslation(params.matrix, t);
    FxData* fx = Start("flare", params);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->flags & (FX_HAS_MATRIX | FX_PLACE_BY_MATRIX), 0u);
    m_fx->Update();
    ASSERT_EQ(Live("spark").size(), 1u);
    ExpectAt(Live("spark")[0], 4, -3, 2);
    EXPECT_FLOAT_EQ(Live("spark")[0]->GetTransformRef()->m[0], 1.0f) << "an upright object, not a zero matrix";
}

// A child effect attached with the lock flag locks what it creates to the
// pushed object, at the bones picked from the pending lists; it runs in the
// same frame as its parent.
TEST_F(FxObjectsTest, ALockedChildEffectLocksItsObjectsToThePushedObject) {
    FxScriptWriter parent;
    parent.Create("Grunt_Soldier").Push().Op(FX_OP_NAME_LIST).NameList({"spine"}).Op(FX_OP_ATTACH_LOCKED);
    parent.String("child").Pop().End();
    LoadEffects({{"parent", parent.Bytes()}, {"child", FxScriptWriter().Create("spark").Wait().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    ASSERT_NE(Start("parent", params), nullptr);
    m_fx->Update();
    ASSERT_EQ(Live("spark").size(), 1u) << "the child ran in the same frame";
    Object* rig = Live("Grunt_Soldier")[0];
    Object* spark = Live("spark")[0];
    EXPECT_EQ(spark->GetLockParent(), rig);
    EXPECT_NE(spark->GetFlags() & OBJ_INERT, 0u);
    FxData* child = m_fx->GetFirstRunning();
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->fxName, "child");
    EXPECT_EQ(child->pLockObject, rig);
    EXPECT_STREQ(child->parent, "spine");
    EXPECT_NE(child->flags & FX_LOCK_CREATED, 0u);
}

// Objects locked to a lock object that has gone would be left where they
// were made: none is made.
TEST_F(FxObjectsTest, NoObjectIsMadeForALockObjectThatHasGone) {
    LoadEffects({{"child", FxScriptWriter().Wait().Bytes()}});
    Object* anchor = Make("anchor", 0, 0, 0);
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_LOCK_OBJECTS;
    params.object = anchor;
    FxData* fx = Start("child", params);
    ASSERT_NE(fx, nullptr);
    fx->flags |= FX_LOCK_CREATED;
    anchor->Remove();
    const uint32_t before = m_system->GetList(OBJLIST_ALL)->GetCount();
    EXPECT_EQ(FxCreateEffectObject(fx, "spark"), nullptr);
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), before);
    EXPECT_TRUE(Live("spark").empty());
}

// Opcode 19 locks its object to the followed object at the effect's bone; an
// effect that follows nothing cannot make one.
TEST_F(FxObjectsTest, ALockedObjectNeedsAFollowedObject) {
    LoadEffects({{"lamp", FxScriptWriter().Op(FX_OP_CREATE_LOCKED).String("spark").End().Bytes()}});
    Object* rig = Make("Grunt_Soldier", 3, 0, 0);
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = rig;
    params.parentBone = "spine";
    ASSERT_NE(Start("lamp", params), nullptr);
    FxCreateParams alone;
    alone.flags = FX_PLACE_POSITION;
    ASSERT_NE(Start("lamp", alone), nullptr);
    DebugCapture capture;
    m_fx->Update();
    ASSERT_EQ(Live("spark").size(), 1u);
    EXPECT_EQ(Live("spark")[0]->GetLockParent(), rig);
    EXPECT_NE(capture.All().find("Fx : Unable to create locked\nobject for fx (code\nnot setup"), std::string::npos)
        << capture.All();
}

// A script that starts itself would run for ever within one walk: the walk
// steps a bounded number of the effects started in it, and the rest go on
// in the next frame.
TEST_F(FxObjectsTest, AScriptThatStartsItselfEndsItsFrame) {
    FxScriptWriter loop;
    loop.Create("spark").Push().Attach("loop").Pop().End();
    LoadEffects({{"loop", loop.Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    ASSERT_NE(Start("loop", params), nullptr);
    m_fx->Update();
    EXPECT_EQ(Live("spark").size(), size_t(FX_STARTS_PER_WALK) + 1);
    EXPECT_EQ(m_fx->GetRunningCount(), 1u);
    m_fx->Update();
    EXPECT_EQ(Live("spark").size(), 2 * (size_t(FX_STARTS_PER_WALK) + 1));
}

// KillAll removes the effect objects and ends every effect but those that
// stay when finished, which it sets to stay.
TEST_F(FxObjectsTest, KillAllKeepsOnlyTheEffectsThatStay) {
    LoadEffects({{"hold", FxScriptWriter().Wait().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_STAY_FROM_FLAGS2;
    params.flags2 = FX_CREATE2_STAY;
    FxData* staying = Start("hold", params);
    params.flags2 = 0;
    Start("hold", params);
    Start("hold", params);
    m_fx->Update();
    Object* effectObject = Make("spark", 0, 0, 0);
    effectObject->AddToList(m_system->GetList(OBJLIST_FX));
    Object* other = Make("anchor", 0, 0, 0);
    m_fx->KillAll();
    EXPECT_FALSE(effectObject->IsAlive());
    EXPECT_TRUE(other->IsAlive());
    EXPECT_EQ(m_fx->GetRunningCount(), 1u);
    EXPECT_EQ(m_fx->GetFirstRunning(), staying);
    EXPECT_EQ(staying->state, uint32_t(FX_STATE_STAY));
}

// Objects logged with an effect end with it, and the effect lets them go.
TEST_F(FxObjectsTest, LoggedObjectsEndWithTheirEffect) {
    LoadEffects({{"hold", FxScriptWriter().Wait().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    FxData* fx = Start("hold", params);
    Object* logged = Make("spark", 0, 0, 0);
    Object* gone = Make("spark", 1, 0, 0);
    fx->LogObject(logged);
    fx->LogObject(gone);
    EXPECT_NE(fx->flags & FX_HAS_LOG_LIST, 0u);
    EXPECT_EQ(logged->GetRefCount(), 1);
    gone->Remove();
    m_fx->ReleaseFx(&fx);
    EXPECT_FALSE(logged->IsAlive());
    EXPECT_EQ(logged->GetRefCount(), 0);
    EXPECT_EQ(gone->GetRefCount(), 0);
}

// While a saved game is read the world makes nothing of its own: FxCreate
// answers null unless forced.
TEST_F(FxObjectsTest, WhileASavedGameIsReadOnlyForcedEffectsStart) {
    LoadEffects({{"hold", FxScriptWriter().Wait().Bytes()}});
    auto* state = const_cast<uint8_t*>(m_game->m_saveArchive->GetRestoreState());
    *state = 2;
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    EXPECT_EQ(Start("hold", params), nullptr);
    EXPECT_NE(Start("hold", params, true), nullptr);
    *state = 0;
    EXPECT_NE(Start("hold", params), nullptr);
}

// The material object's "material" property gives a variant after the
// material's own tokens.
TEST_F(FxObjectsTest, TheMaterialObjectsPropertyGivesAVariant) {
    LoadEffects({{"hit", FxScriptWriter().End().Bytes()},
                 {"hit_wood", FxScriptWriter().End().Bytes()},
                 {"hit_metal", FxScriptWriter().End().Bytes()}});
    Object* crate = Make("wood_crate", 0, 0, 0);
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_MATERIAL;
    params.material = "stone";
    params.materialObject = crate;
    EXPECT_STREQ(Start("hit", params)->fxName, "hit_wood");
    params.material = "metal";
    EXPECT_STREQ(Start("hit", params)->fxName, "hit_metal");
}

// While the game is paused no script advances, and the pools are drawn
// without moving their particles.
TEST_F(FxObjectsTest, APausedGameStepsNoScriptAndMovesNoParticle) {
    LoadEffects({{"burst", FxScriptWriter().Create("spark").End().Bytes()}});
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    ASSERT_NE(Start("burst", params), nullptr);
    T_Particle* p = m_fx->GetParticlePool(0)->NewParticle();
    p->lifetime = 10.0f;
    p->velocity[2] = 5.0f;
    p->damping = 1e-6f;
    m_game->m_missionInfo.pauseCount = 1;
    m_fx->Update();
    m_fx->Render(0.5f);
    EXPECT_TRUE(Live("spark").empty());
    EXPECT_EQ(p->position[2], 0.0f);
    m_game->m_missionInfo.pauseCount = 0;
    m_fx->Update();
    m_fx->Render(0.5f);
    EXPECT_EQ(Live("spark").size(), 1u);
    EXPECT_NEAR(p->position[2], 2.5f, 1e-4f);
}

}  // namespace
