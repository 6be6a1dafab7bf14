// Effect objects over time: their life and death effect, fades and scale
// curves, emitters and particle emitters, hits, lights, fog, shake and force
// feedback, texture and UV animation; the triggered effect source; and the
// powder kegs' chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/effects/fx_ear_object.h"
#include "game/effects/fx_explosion.h"
#include "game/effects/fx_opcodes.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_recording_sink.h"

namespace {

class FxObjectTest : public FxTest {
  protected:
    // Loads the scripts with "make": create a spark, push it, the commands, pop, wait.
    void Make(const std::vector<uint8_t>& commands, std::vector<FxScriptSpec> more = {}) {
        FxScriptWriter w;
        w.Create("spark").Push();
        std::vector<uint8_t> bytes = w.Bytes();
        bytes.insert(bytes.end(), commands.begin(), commands.end());
        FxScriptWriter tail;
        tail.Pop().Wait();
        bytes.insert(bytes.end(), tail.Bytes().begin(), tail.Bytes().end());
        more.push_back({"make", bytes});
        more.push_back({"boom", FxScriptWriter().Wait().Bytes()});
        LoadEffects(more);
    }
    // Starts "make" at the point and runs the frame that creates the spark; answers it.
    // Its clock starts at its creation (not part-way into the frame), so that times come out round.
    FxObject* Spark(float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        if (Start("make", x, y, z) == nullptr) return nullptr;
        m_fx->Update();
        FxObject* made = Newest();
        if (made != nullptr) made->m_secsFrame = 0.0f;
        return made;
    }
    // Runs objects only (the effect scripts are waiting), for the seconds in steps.
    void Run(float seconds, float step = 0.1f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += step) {
            g_kivClock.dt = step;
            g_kivClock.now += step;
            m_objects->Update(step);
        }
    }
    uint32_t Running(const char* name) {
        uint32_t n = 0;
        for (FxData* fx = m_fx->GetFirstRunning(); fx != nullptr; fx = m_fx->GetNextRunning(fx))
            if (std::string(fx->fxName) == name) ++n;
        return n;
    }
};

std::vector<uint8_t> Commands(const std::function<void(FxScriptWriter&)>& write) {
    FxScriptWriter w;
    write(w);
    return w.Bytes();
}

// Scale 1 to 3 over a life of 2 s: linear 2 at 1 s, logarithmic 2.5; a
// falling exponential curve stays a number and ends where it should.
TEST_F(FxObjectTest, ScaleCurvesRunOverTheLife) {
    struct Case {
        uint32_t op;
        float start, end;
        float atOne;
    } cases[] = {{12, 1, 3, 2.0f}, {14, 1, 3, 2.5f}, {13, 1, 3, 1.5f}, {13, 3, 1, 2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Make(Commands([&](auto& w) { w.Op(8).Range(2, 2).Op(c.op).Range(c.start, c.start).Range(c.end, c.end); }));
        FxObject* o = Spark();
        ASSERT_NE(o, nullptr);
        Run(1.0f, 0.5f);
        EXPECT_NEAR(o->GetScale()[0], c.atOne, 1e-4f);
        Run(0.9f);
        EXPECT_TRUE(std::isfinite(o->GetScale()[0]));
        EXPECT_NEAR(o->GetScale()[0], FxCurveValue(c.op == 12 ? FX_CURVE_LINEAR : c.op == 13 ? FX_CURVE_EXPONENTIAL
                                                                                              : FX_CURVE_LOGARITHMIC,
                                                   c.start, c.end, FxTimeFactor(c.start, c.end), 0.95f),
                    1e-3f);
        EXPECT_NEAR(FxCurveValue(FX_CURVE_EXPONENTIAL, c.start, c.end, FxTimeFactor(c.start, c.end), 1.0f), c.end,
                    1e-5f);
        Reset();
    }
    // Without a life the curve has no time to run over: it keeps its start.
    Make(Commands([](auto& w) { w.Op(12).Range(1, 1).Range(3, 3); }));
    FxObject* o = Spark();
    Run(1.0f);
    EXPECT_EQ(o->GetScale()[0], 1.0f);
}

// When the life runs out the death effect starts at the object, and then it goes.
TEST_F(FxObjectTest, TheDeathEffectStartsBeforeTheObjectGoes) {
    Make(Commands([](auto& w) { w.Op(8).Range(0.5f, 0.5f).Op(29).String("boom"); }));
    FxObject* o = Spark(4, 5, 6);
    ASSERT_NE(o, nullptr);
    o->AddReference();
    Run(0.4f);
    EXPECT_TRUE(o->IsAlive());
    EXPECT_EQ(Running("boom"), 0u);
    Run(0.2f);
    EXPECT_FALSE(o->IsAlive());
    ASSERT_EQ(Running("boom"), 1u);
    FxData* death = m_fx->GetNextRunning(m_fx->GetFirstRunning());
    EXPECT_FLOAT_EQ(death->pos[0], 4.0f);
    EXPECT_FLOAT_EQ(death->pos[2], 6.0f);
    o->DropReference();
}

// A logged object ends with its effect as if its life had run out.
TEST_F(FxObjectTest, ALoggedObjectEndsWithItsEffectThroughItsDeathEffect) {
    Make(Commands([](auto& w) { w.Op(29).String("boom").Op(20); }));
    FxData* fx = Start("make");
    m_fx->Update();
    FxObject* o = Newest();
    ASSERT_NE(o, nullptr);
    m_fx->ReleaseFx(&fx);
    EXPECT_FALSE(o->IsAlive());
    EXPECT_EQ(Running("boom"), 1u);
}

// Fade in after its delay at its rate, ending just below full; fade out
// from the fade-out age to the end of the life.
TEST_F(FxObjectTest, FadesInAfterTheDelayAndOutBeforeTheEnd) {
    Make(Commands([](auto& w) { w.Op(9).Range(0.5f, 0.5f).Range(1.5f, 1.5f); }));
    FxObject* o = Spark();
    Run(0.5f);
    EXPECT_EQ(o->GetFade(), 0.0f);
    Run(0.5f);
    EXPECT_NEAR(o->GetFade(), 0.5f, 1e-4f);
    Run(0.6f);
    EXPECT_NEAR(o->GetFade(), 0.999f, 1e-6f);
    EXPECT_EQ(o->m_flags & FX_OBJ_FADE_IN, 0u);
    Reset();

    Make(Commands([](auto& w) { w.Op(8).Range(4, 4).Op(10).Range(2, 2); }));
    o = Spark();
    Run(1.0f);
    EXPECT_NEAR(o->GetFade(), 0.99999f, 1e-6f);
    Run(2.0f);
    EXPECT_NEAR(o->GetFade(), 0.5f, 1e-4f);
    Reset();

    // A fade-out that starts at the end of the life (or later) divides by nothing.
    Make(Commands([](auto& w) { w.Op(10).Range(-1, -1); }));
    o = Spark();
    Run(0.5f);
    EXPECT_EQ(o->GetFade(), 0.0f);
}

// A child-effect emitter starts its first child at once and then one every
// interval; an emitter of no interval starts one a frame; a stop time ends it.
TEST_F(FxObjectTest, EmittersStartChildEffectsAtTheirInterval) {
    Make(Commands([](auto& w) { w.Op(23).String("boom").Range(0.45f, 0.45f).Op(42).Range(1.15f, 1.15f); }));
    FxObject* o = Spark(1, 1, 1);
    Run(0.1f);
    EXPECT_EQ(Running("boom"), 1u);
    Run(0.5f);
    EXPECT_EQ(Running("boom"), 2u);
    Run(1.0f);
    EXPECT_EQ(Running("boom"), 3u);  // stopped at 1.15 s
    EXPECT_EQ(o->m_emitters[0].flags, 0u);
    Reset();

    Make(Commands([](auto& w) { w.Op(23).String("boom").Range(0.0f, 0.0f); }));
    Spark();
    Run(0.5f);
    EXPECT_EQ(Running("boom"), 5u);
}

// Particles are born along the object's path at their interval, moving along
// its forward axis within the cone, with the emitter's ranges.
TEST_F(FxObjectTest, AParticleEmitterEmitsAtItsIntervalFromTheObject) {
    Make(Commands([](auto& w) {
        w.Op(39).Word(2).Range(0.1f, 0.1f);
        for (uint32_t op : {36u, 37u, 33u}) w.Op(op).Float(10.0f).Float(10.0f);
        w.Op(38).Float(0.0f).Float(0.0f);
    }));
    FxObject* o = Spark(3, 4, 5);
    ParticlePool* pool = m_fx->GetParticlePool(2);
    Run(1.0f);
    EXPECT_EQ(pool->GetLiveCount(), 10u);
    const T_Particle* p = pool->First();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->velocity[1], -10.0f, 1e-3f);
    EXPECT_NEAR(p->position[0], 3.0f, 1e-3f);
    EXPECT_EQ(p->size, 10.0f);
    EXPECT_EQ(p->lifetime, 10.0f);
    EXPECT_EQ(p->cpack, 0xFFFFFFu);
    // Gone with the object: the emitter stops.
    o->Remove();
    Run(0.5f);
    EXPECT_EQ(pool->GetLiveCount(), 10u);
}

// A scale-rate range whose minimum is above its maximum shrinks every
// particle to nothing at the end of its life.
TEST_F(FxObjectTest, AShrinkingScaleRateEndsParticlesAtSizeZero) {
    Make(Commands([](auto& w) {
        w.Op(39).Word(0).Range(10.0f, 10.0f);
        w.Op(37).Float(2.0f).Float(2.0f).Op(34).Float(1.0f).Float(0.0f).Op(33).Float(0.5f).Float(0.5f).Op(102);
    }));
    Spark();
    ParticlePool* pool = m_fx->GetParticlePool(0);
    ASSERT_EQ(pool->GetLiveCount(), 1u);
    T_Particle* shrinking = pool->First();
    while (shrinking != nullptr && shrinking->size != 0.5f) shrinking = pool->Next(shrinking);
    ASSERT_NE(shrinking, nullptr);
    EXPECT_FLOAT_EQ(shrinking->size_scaleRate, -0.5f / 2.0f);
    const FxCameraFrame camera{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    shrinking->offset_time = 0.0f;
    FxRecordingSink sink(false);
    pool->UpdateAndDraw(camera, 1.999f, 0, &sink);
    EXPECT_NEAR(shrinking->size, 0.0f, 1e-3f);
}

// The fade table of a life of 10 s fading in from 1 s to 3 s and out from
// 6 s: entries for 0 s, 1 s, ... 9 s from entry 9 down to entry 0.
TEST_F(FxObjectTest, TheParticleFadeTableRisesHoldsAndFalls) {
    FxParticleObj e{};
    e.lifeSpanMin = e.lifeSpanMax = 10.0f;
    FxParticleColorTable* table = FxParticleColorTable::Create();
    FxBuildParticleFade(e, 1.0f, 3.0f, 6.0f, table);
    const float alpha[10] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(table->table[9 - i][3], alpha[i]) << i;
    EXPECT_EQ(table->table[10][3], 0.0f);
    EXPECT_EQ(table->table[11][3], 0.0f);
    EXPECT_EQ(table->table[4][0], 1.0f);
    // No life, a fade of no length, a fade-out at the minimum: numbers all the same.
    FxParticleObj none{};
    FxBuildParticleFade(none, 0.0f, 0.0f, 0.0f, table);
    for (const auto& entry : table->table) EXPECT_TRUE(std::isfinite(entry[3]));
    EXPECT_EQ(table->table[10][3], 1.0f);
    FxParticleColorTable::Release(table);
}

// A contact starts the hit effect where it touched, no sooner than the hit
// delay after the last, for its hits; the on-hit blast comes once; a hit
// that deletes ends the object.
TEST_F(FxObjectTest, HitsStartTheHitEffectAndEndTheObject) {
    Make(Commands([](auto& w) {
        w.Op(53).String("boom").Word(2).Float(1.0f);
        w.Op(118).Float(10).Float(50).Float(1).Float(5);
    }));
    FxObject* o = Spark();
    const float at[3] = {7.0f, 8.0f, 9.0f}, up[3] = {0, 0, 1};
    auto hit = [&]() {
        o->OnContact(nullptr, at, up, 1.0f, nullptr);
        Run(0.1f);
    };
    // The object touched is held until the update has read it, even when it leaves play.
    Object* rock = FxTest::Make("anchor", 7, 8, 9)->AddReference();
    o->OnContact(rock, at, up, 1.0f, nullptr);
    EXPECT_EQ(rock->GetRefCount(), 2);
    rock->Remove();
    Run(0.1f);
    EXPECT_EQ(rock->GetRefCount(), 1);
    rock->DropReference();
    ASSERT_EQ(Running("boom"), 1u);
    EXPECT_FLOAT_EQ(m_fx->GetNextRunning(m_fx->GetFirstRunning())->pos[1], 8.0f);
    EXPECT_EQ(o->m_flags2 & FX_OBJ2_AREA_DAMAGE, 0u);
    hit();
    EXPECT_EQ(Running("boom"), 1u);  // within the hit delay
    Run(1.0f);
    hit();
    EXPECT_EQ(Running("boom"), 2u);
    Run(1.0f);
    hit();
    EXPECT_EQ(Running("boom"), 2u);  // no hits left
    EXPECT_TRUE(o->IsAlive());
    Reset();

    Make(Commands([](auto& w) { w.Op(51); }));
    o = Spark();
    o->AddReference();
    o->OnContact(nullptr, at, up, 1.0f, nullptr);
    Run(0.1f);
    EXPECT_FALSE(o->IsAlive());
    o->DropReference();
}

// The object's light stands in a free slot at its reference point and is
// switched off when it goes; a scene light fades over its life.
TEST_F(FxObjectTest, LightsFollowTheObjectAndSceneLightsFade) {
    GFX_Device* device = m_game->GetDevice();
    ASSERT_NE(device, nullptr);
    D3D9_Light scene{};
    scene.type = D3DLIGHT_DIRECTIONAL;
    scene.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    m_game->m_render->SetLight(0, &scene);
    Make(Commands([](auto& w) {
        w.Op(74).Float(255).Float(0).Float(0);
        w.Op(8).Range(2, 2).Op(103).Word(0).Range(255, 255).Range(0, 0).Range(0, 0);
    }));
    FxObject* o = Spark(1, 2, 3);
    Run(1.0f);
    ASSERT_EQ(o->m_lightIndex, 1);
    D3D9_Light light{};
    ASSERT_EQ(device->GetLight(1, &light), 1);
    EXPECT_FLOAT_EQ(light.position[2], 3.0f);
    EXPECT_EQ(light.diffuse.r, 1.0f);
    ASSERT_EQ(device->GetLight(0, &light), 1);
    EXPECT_NEAR(light.diffuse.r, 0.5f, 1e-3f);
    o->Remove();
    EXPECT_EQ(device->GetLight(1, nullptr), 0);
}

TEST_F(FxObjectTest, TheFogFadesOverTheLife) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    m_game->m_camera->SetFog(white, 100.0f, 1000.0f);
    Make(Commands([](auto& w) { w.Op(8).Range(2, 2).Op(107).Float(0).Float(0).Float(0).Float(50).Float(500); }));
    Spark();
    Run(1.0f);
    EXPECT_NEAR(m_game->m_camera->GetFogNear(), 75.0f, 1e-3f);
    EXPECT_NEAR(m_game->m_camera->GetFogFar(), 750.0f, 1e-2f);
    EXPECT_NEAR(m_game->m_camera->GetFogColour()[1], 0.5f, 1e-4f);
}

// The screen shakes once when the camera is near enough; the controller's
// strength follows the camera's distance between the two.
TEST_F(FxObjectTest, ShakeAndForceFeedbackGoByTheCamerasDistance) {
    float eye[3];
    GetCameraPosition(eye);
    Make(Commands([](auto& w) {
        w.Op(59).Float(2.0f).Float(50.0f).Float(0.5f);
        w.Op(63).String("rumble_thud").Word(1).Word(0).Float(10.0f).Float(30.0f);
    }));
    FxObject* near = Spark(eye[0] + 20.0f, eye[1], eye[2]);
    Run(0.1f);
    EXPECT_EQ(near->m_flags & FX_OBJ_SCREEN_SHAKE, 0u);
    float strength = -1.0f;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_game->GetInput()->Rumbles().active, &it); v != nullptr;
         v = KIV_ListIterator::Next(&it)) {
        auto* active = static_cast<KIV_ActiveRumble*>(v);
        if (active->id == near->m_ff) strength = active->scale;
    }
    EXPECT_NEAR(strength, 0.5f, 1e-4f);
}

// Texture frames advance at their rate and loop; the stage draws the bank's
// "<texture>_<frame>"; UV layers move and scale their stage's coordinates.
TEST_F(FxObjectTest, TextureAnimationPicksTheFrameTexture) {
    Make(Commands([](auto& w) {
        w.Op(99).String("").Word(1).Word(3).Float(10.0f).Word(1);
        w.Op(69).Word(2).Float(0.0f).Float(0.0f).Float(1.0f).Float(0.0f);
    }));
    FxObject* o = Spark();
    Run(0.2f);
    EXPECT_EQ(o->m_texAnim->curFrame[0], 2.0f);
    GFX_Shader shader{};
    shader.tex1 = m_game->m_render->FindTexture("fire");
    o->OverrideTexture(&shader);
    EXPECT_EQ(shader.tex1, m_game->m_render->FindTexture("fire_2"));
    Run(0.1f);
    EXPECT_EQ(o->m_texAnim->curFrame[0], 0.0f);  // looped
    EXPECT_NEAR(o->m_uv->translation[1][0], 0.3f, 1e-4f);
    // A name too long for any texture is not cut short into another's.
    shader.tex1 = m_game->m_render->FindTexture("fire");
    const char* name = shader.tex1->name;
    GFX_Texture long_name = *shader.tex1;
    const std::string longName(200, 'f');
    long_name.name = longName.c_str();
    shader.tex1 = &long_name;
    o->OverrideTexture(&shader);
    EXPECT_EQ(shader.tex1, &long_name);
    EXPECT_NE(name, nullptr);
}

// Each effect object's post effect has an id of its own, 32 bits wide.
TEST_F(FxObjectTest, PostEffectIdsAreDistinct) {
    Make(Commands([](auto& w) { w.Op(92).Float(0.5f); }));
    FxObject* a = Spark();
    FxObject* b = Spark();
    ASSERT_NE(a, b);
    EXPECT_NE(a->m_postfxid, b->m_postfxid);
    EXPECT_NE(m_game->m_postFx->Find(a->m_postfxid), nullptr);
    EXPECT_NE(m_game->m_postFx->Find(b->m_postfxid), nullptr);
    a->Remove();
    EXPECT_EQ(m_game->m_postFx->Find(a->m_postfxid), nullptr);
    EXPECT_NE(m_game->m_postFx->Find(b->m_postfxid), nullptr);
}

// Streamers get a point every frame at the object and let go when it goes.
TEST_F(FxObjectTest, StreamersFollowTheObject) {
    Make(Commands([](auto& w) { w.Op(77); }));
    FxObject* o = Spark(1, 2, 3);
    Streamer* s = o->LastStreamer();
    ASSERT_NE(s, nullptr);
    Run(0.3f);
    EXPECT_EQ(s->nPoints, 3u);
    EXPECT_FLOAT_EQ(s->lastPointsAdded[0]->position[1], 2.0f);
    o->Remove();
    EXPECT_EQ(s->flags & STREAMER_ATTACHED, 0u);
}

// A ramp of three values is no ramp: four 1.0.
TEST(FxRampTest, RampsOfOneTwoAndFourValuesAndOthers) {
    auto words = [](std::vector<float> v) {
        std::vector<uint8_t> bytes(v.size() * 4);
        if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
        return bytes;
    };
    struct Case {
        std::vector<float> in;
        float out[4];
    } cases[] = {{{2.0f}, {2, 2, 2, 2}},
                 {{0.0f, 3.0f}, {0, 1, 2, 3}},
                 {{1.0f, 2.0f, 3.0f}, {1, 1, 1, 1}},
                 {{4.0f, 3.0f, 2.0f, 1.0f}, {4, 3, 2, 1}},
                 {{}, {1, 1, 1, 1}}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = words(c.in);
        float out[4];
        FxRampPoints(uint32_t(c.in.size()), bytes.data(), out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << c.in.size() << " " << i;
    }
}

// --- The effect source -----------------------------------------------------------------------------

class FxEarTest : public FxTest {
  protected:
    void SetUp() override {
        FxTest::SetUp();
        LoadEffects({{"puff", FxScriptWriter().Wait().Bytes()}, {"smoulder", FxScriptWriter().Wait().Bytes()}});
    }
    uint32_t Running() const { return m_fx->GetRunningCount(); }
};

TEST_F(FxEarTest, AOneShotSourceFiresOnce) {
    auto* ear = dynamic_cast<FxEarObject*>(Make("ear", 1, 2, 3));
    ASSERT_NE(ear, nullptr);
    EXPECT_FALSE(ear->IsVisible());
    EXPECT_FALSE(ear->OnTrigger(nullptr, 55));  // it never takes the trigger from others
    EXPECT_EQ(Running(), 1u);
    EXPECT_FLOAT_EQ(m_fx->GetFirstRunning()->pos[2], 3.0f);
    ear->OnTrigger(nullptr, 55);
    ear->OnTrigger(nullptr, 55);
    EXPECT_EQ(Running(), 1u);
    EXPECT_EQ(ear->m_trigger, 0u);
}

TEST_F(FxEarTest, ASourceWithoutAnEffectLeavesPlayAtOnce) {
    Object* ear = Make("mute_ear", 0, 0, 0);
    ASSERT_NE(ear, nullptr);
    EXPECT_FALSE(ear->IsAlive());
}

// A looping source: on, off, and within its repeat lock-out the next trigger
// pauses it until another resumes it.
TEST_F(FxEarTest, ALoopingSourceTogglesAndPausesWithinItsLockOut) {
    auto* ear = dynamic_cast<FxEarObject*>(Make("loop_ear", 0, 0, 0));
    ASSERT_NE(ear, nullptr);
    ear->OnTrigger(nullptr, 56);
    ASSERT_NE(ear->GetRunningEffect(), nullptr);
    EXPECT_NE(ear->GetRunningEffect()->flags & FX_STAY_WHEN_FINISHED, 0u);
    ear->OnTrigger(nullptr, 56);
    EXPECT_EQ(ear->GetRunningEffect(), nullptr);
    EXPECT_EQ(Running(), 0u);
    ear->OnTrigger(nullptr, 56);  // within the 2 s lock-out
    EXPECT_NE(ear->m_flags & FX_EAR_PAUSED, 0u);
    EXPECT_EQ(Running(), 0u);
    ear->OnTrigger(nullptr, 56);
    EXPECT_NE(ear->GetRunningEffect(), nullptr);
    ear->Remove();
    EXPECT_EQ(Running(), 0u);
}

// --- Powder kegs -----------------------------------------------------------------------------------

// What a keg's blast hands a keg caught in it: a chained record with the delay.
void Blast(Object* keg, float delay) {
    DamageRecord record{};
    record.flags = DAMAGE_AREA | DAMAGE_CHAINED;
    record.amount = 1000.0f;
    record.cause = &delay;
    keg->Damage(&record);
}

// Three kegs 5 apart, blasts of 300 reaching 12: the first, set off by its
// trigger, hands on its start delay; the second, 175 hurt, goes off 1 s later
// and hands on 0.75 s; the third 0.5625 s. (The first's blast reaches the
// third only with 50: not enough.)
TEST_F(FxTest, KegsChainFasterAndFaster) {
    auto* first = dynamic_cast<FxExplosion*>(Make("keg", 0, 0, 0));
    auto* second = dynamic_cast<FxExplosion*>(Make("keg", 5, 0, 0));
    auto* third = dynamic_cast<FxExplosion*>(Make("keg", 10, 0, 0));
    ASSERT_NE(third, nullptr);
    for (Object* keg : {first, second, third}) {
        EXPECT_TRUE(keg->IsInList(m_objects->GetList(OBJLIST_TARGETS_10)));
        keg->AddReference();
    }
    first->OnTrigger(nullptr, 77);  // its kill trigger
    ASSERT_TRUE(first->HasExploded());
    EXPECT_FALSE(first->IsAlive());
    EXPECT_EQ(first->GetChainDelay(), 1.0f);
    EXPECT_TRUE(second->IsAlive());
    EXPECT_EQ(second->m_timer, 1.0f);
    EXPECT_EQ(third->m_timer, 0.0f);
    EXPECT_NEAR(third->GetHealth(), 50.0f, 1e-3f);

    auto run = [&](float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.05f) {
            g_kivClock.dt = 0.05f;
            g_kivClock.now += 0.05f;
            m_objects->Update(0.05f);
        }
    };
    run(0.95f);
    EXPECT_FALSE(second->HasExploded());
    run(0.1f);
    ASSERT_TRUE(second->HasExploded());
    EXPECT_FLOAT_EQ(second->GetChainDelay(), 0.75f);
    EXPECT_GT(third->m_timer, 0.5f);  // set off by the second's blast, counting down its 0.75 s
    run(0.75f);
    ASSERT_TRUE(third->HasExploded());
    EXPECT_FLOAT_EQ(third->GetChainDelay(), 0.5625f);
    for (Object* keg : {first, second, third}) keg->DropReference();
}

TEST_F(FxTest, AShortChainDelayWaitsTheMinimum) {
    auto* keg = dynamic_cast<FxExplosion*>(Make("keg", 0, 0, 0));
    ASSERT_NE(keg, nullptr);
    Blast(keg, 0.05f);
    EXPECT_FLOAT_EQ(keg->m_timer, 0.1f);
    keg->AddReference();
    g_kivClock.dt = 0.06f;
    g_kivClock.now += 0.06f;
    m_objects->Update(0.06f);
    EXPECT_FALSE(keg->HasExploded());
    g_kivClock.now += 0.06f;
    m_objects->Update(0.06f);
    EXPECT_TRUE(keg->HasExploded());
    keg->DropReference();
}

// Damage counts by who dealt it: the player's by default, a teammate's or an
// enemy's only when asked; mortar rounds always, and so does what is no
// character (another keg's blast).
TEST_F(FxTest, KegsTakeOnlyTheSidesDamageTheyAreSetFor) {
    class Side : public Object {
      public:
        explicit Side(int side) : m_side(side) {}
        bool IsPlayer() override { return m_side == 0; }
        bool IsCharacter() override { return m_side != 3; }
        bool IsPlayerSide() override { return m_side <= 1; }
        bool IsEnemySide() override { return m_side >= 2; }
        int m_side;
    };
    Side player(0), teammate(1), enemy(2), prop(3);
    struct Case {
        Object* by;
        uint32_t flags;
        bool counts;
    } cases[] = {{&player, 0, true},
                 {&teammate, 0, false},
                 {&enemy, 0, false},
                 {&enemy, 0x100000, true},
                 {&prop, 0, true}};
    for (const Case& c : cases) {
        auto* keg = dynamic_cast<FxExplosion*>(Make("keg", 0, 0, 0));
        ASSERT_NE(keg, nullptr);
        DamageRecord record{};
        record.flags = c.flags;
        record.amount = 10.0f;
        record.originator = c.by;
        keg->Damage(&record);
        EXPECT_EQ(keg->GetHealth() < keg->GetMaxHealth(), c.counts) << (&c - cases);
        keg->Remove();
    }
}

}  // namespace
