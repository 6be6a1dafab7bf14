// The configuring commands of effect scripts, a table per group: each
// command runs once on a pushed effect object and once with nothing pushed.
// Either way the script must stop exactly at its wait command (every operand
// consumed); with the push the object (or the service it drives) shows what
// the command did, without it the object is left as made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/physics/force_action.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// One table entry: Run turns it into a script, plays it, and hands the resulting object back to
// check. It is a plain aggregate, so a row may stop after check and keep the default warning and
// needsPush. The generic lambdas in the tables are bound to FxScriptWriter when they are stored in
// write.
struct Row {
    std::string label;
    std::function<void(FxScriptWriter&)> write;  // the commands under test, after the push
    // May be null for a row whose whole result is a warning, or whose only proof is that all its
    // commands took effect. Run skips it then, and never calls it in the pass without the push.
    std::function<void(FxObject*)> check;        // with the push
    // Matched as a substring of the captured log. Setting it also drops the demand that every
    // command takes effect, since a command that warns may not count as applied.
    std::string warning = "";                    // with the push, a warning that must appear
    // False is for commands that do not depend on the pushed object, such as slow motion, or that
    // act without it. The second pass then checks only the stop position, the wait state and that
    // the spark exists.
    bool needsPush = true;                       // without the push the object stays as made
};

// Drives the tables. A row's lambdas may capture the fixture (this) to reach the services, because
// Run calls them while the fixture is alive and before Reset clears the pass.
class FxOpcodeTest : public FxTest {
  protected:
    // Plays each row twice from a fresh load, first with the push and then without. A failed
    // ASSERT here returns from Run, so the remaining rows are not played; a failed ASSERT inside a
    // check lambda only leaves that lambda.
    void Run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            for (bool push : {true, false}) {
                SCOPED_TRACE(row.label + (push ? " (pushed)" : " (nothing pushed)"));
                // Kept alive for the whole pass, because the length of its bytes is the expected
                // stop position further down.
                FxScriptWriter w;
                w.Create("spark");
                if (push) w.Push();
                row.write(w);
                if (push) w.Pop();
                // Has to be the last command: the position check compares with the full script
                // length, which equals the stop position only when nothing follows the wait.
                w.Wait();
                // The two extra scripts are targets for commands that name an effect. "boom" ends
                // at once, while "puff" only waits, so a child made from it is still running when
                // a check looks for it.
                LoadEffects({{"test", w.Bytes()},
                             {"boom", FxScriptWriter().End().Bytes()},
                             {"puff", FxScriptWriter().Wait().Bytes()}});
                // Opened before the effect starts, so warnings given in Start and in Update are
                // both caught.
                DebugCapture log;
                // The counters are compared as a difference around this one run, so whatever
                // earlier passes added to them does not matter.
                const Tally before = Commands();
                // Many checks rely on the place 1, 2, 3. A height offset of 4 must give z = 7, for
                // example, and the three different values show up swapped axes.
                FxData* fx = Start("test", 1.0f, 2.0f, 3.0f);
                ASSERT_NE(fx, nullptr);
                m_fx->Update();
                const Tally after = Commands();
                // With the push every command takes effect (but one that
                // must warn); without it the command under test misses.
                if (push && row.warning.empty())
                    EXPECT_EQ(after.applied - before.applied, after.run - before.run);
                else if (!push && row.needsPush)
                    EXPECT_LT(after.applied - before.applied, after.run - before.run);
                const uint8_t* start = m_fx->FindScript("test");
                // An operand left unread would be run as the next opcode, and one read too many
                // would swallow the wait. Either way the position would not land exactly on the
                // end of the script, just past the wait.
                EXPECT_EQ(fx->pCurPos - start, ptrdiff_t(w.Bytes().size()));
                EXPECT_EQ(fx->state, FX_STATE_WAIT);
                // front() on an empty list is undefined, so emptiness is tested first and turned
                // into a null that the ASSERT reports.
                FxObject* spark = Effects().empty() ? nullptr : Effects().front();
                ASSERT_NE(spark, nullptr);
                if (push) {
                    if (row.check) row.check(spark);
                    if (!row.warning.empty()) {
                        EXPECT_NE(log.All().find(row.warning), std::string::npos) << log.All();
                    }
                } else if (row.needsPush) {
                    // These are the values of a newly created object: no flags, no life, no
                    // emitters, no post effect and a scale of 1. A command that wrote to the
                    // object without a push would disturb one of them.
                    EXPECT_EQ(spark->m_flags, 0u);
                    EXPECT_EQ(spark->m_flags2, 0u);
                    EXPECT_EQ(spark->m_maxLife, 0.0f);
                    EXPECT_EQ(spark->m_emitters, nullptr);
                    EXPECT_EQ(spark->m_particleEmitters, nullptr);
                    EXPECT_EQ(spark->m_postfxid, 0u);
                    EXPECT_EQ(spark->GetScale()[0], 1.0f);
                }
                // The next pass takes the front of the effect list as its own spark and looks
                // voices and effects up by name or id, so nothing of this pass may be left over.
                Reset();
            }
        }
    }
    // Commands run and taken to effect, of every opcode.
    struct Tally {
        uint64_t run = 0, applied = 0;
    };
    // Sums over the opcodes from FX_OP_END to FX_OP_NAME_LIST, both included. An opcode outside
    // that span would be missing from both totals and so escape the applied-against-run
    // comparison.
    Tally Commands() const {
        Tally t;
        for (uint32_t op = FX_OP_END; op <= FX_OP_NAME_LIST; ++op) {
            t.run += m_fx->GetCommandsRun(op);
            t.applied += m_fx->GetCommandsApplied(op);
        }
        return t;
    }
    // The tolerance is absolute and small, meant for positions and axes that went through rotation
    // or matrix arithmetic. It uses EXPECT, so all three components are reported.
    static void Near3(const float* v, float x, float y, float z) {
        EXPECT_NEAR(v[0], x, 1e-4f);
        EXPECT_NEAR(v[1], y, 1e-4f);
        EXPECT_NEAR(v[2], z, 1e-4f);
    }
    bool InList(Object* o, int list) { return o->IsInList(m_objects->GetList(list)); }
};

// Writes an opcode whose operands are ranges. Each value becomes a range with equal ends, so a
// random pick within it can only give that value: {0.5, 1.5} is written as 0.5, 0.5, 1.5, 1.5, two
// operands and not one range.
FxScriptWriter& R(FxScriptWriter& w, uint32_t op, std::initializer_list<float> ranges) {
    w.Op(op);
    for (float v : ranges) w.Range(v, v);
    return w;
}
// Writes an opcode whose operands are single floats. Using it for a command that expects ranges
// would write half the words needed, and the stop position would no longer match.
FxScriptWriter& F(FxScriptWriter& w, uint32_t op, std::initializer_list<float> values) {
    w.Op(op);
    for (float v : values) w.Float(v);
    return w;
}

// Covers the commands that fill the object's life, fade and scale fields. The warning rows show
// that a backward life range falls back to its minimum: 5 to 2 gives 5.
TEST_F(FxOpcodeTest, LifeFadesAndScale) {
    Run({
        {"8 life", [](auto& w) { R(w, 8, {2.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_maxLife, 2.0f);
             // Still zero after the update, so the frame that runs the command does not yet count
             // against the life.
             EXPECT_EQ(o->m_lifeTimer, 0.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_LIFE, 0u);
         }},
        {"8 life, max below min", [](auto& w) { w.Op(8).Range(5.0f, 2.0f); },
         [](FxObject* o) { EXPECT_EQ(o->m_maxLife, 5.0f); }, "Invalid lifeSpan range (using min)\n5 > 2"},
        {"8 life, huge and backward: the warning's numbers are clamped", [](auto& w) { w.Op(8).Range(1e28f, -1e28f); },
         [](FxObject* o) { EXPECT_EQ(o->m_maxLife, 1e28f); },
         "Invalid lifeSpan range (using min)\n2147483647 > -2147483648"},
        {"9 fade in", [](auto& w) { R(w, 9, {0.5f, 1.5f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_fadeInDelay, 0.5f);
             // The second operand is the end of the fade and not its length: 1.5 less the delay of
             // 0.5 leaves 1, and so a rate of 1. When both are equal there is no length to divide
             // by, and the next row wants a rate of 0.
             EXPECT_EQ(o->m_fadeInRate, 1.0f);
             EXPECT_EQ(o->m_flags & (FX_OBJ_FADE_IN | FX_OBJ_FADE_IN_DELAY), FX_OBJ_FADE_IN | FX_OBJ_FADE_IN_DELAY);
             // The delay has not run out yet, so the object must start fully faded instead of
             // showing for half a second first.
             EXPECT_EQ(o->GetFade(), 0.0f);
         }},
        {"9 fade in of no length", [](auto& w) { R(w, 9, {1.0f, 1.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_fadeInRate, 0.0f); }},
        {"10 fade out", [](auto& w) { R(w, 10, {3.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_fadeOutTime, 3.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_FADE_OUT, 0u);
         }},
        {"11 scale", [](auto& w) { R(w, 11, {2.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->GetScale()[0], 2.0f);
             EXPECT_EQ(o->GetScale()[2], 2.0f);
             // The end equals the start, so a constant scale leaves nothing for a curve to move
             // towards.
             EXPECT_EQ(o->m_scaleEnd, 2.0f);
         }},
        {"12 linear scale", [](auto& w) { R(w, 12, {1.5f, 3.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->GetScale()[0], 1.5f);
             EXPECT_EQ(o->m_scaleEnd, 3.0f);
             // The mask 0xE0 holds the three curve flags, so equality proves that this curve is
             // chosen and neither of the others. When start and end are equal, all three bits must
             // stay clear.
             EXPECT_EQ(o->m_flags & 0xE0u, FX_OBJ_SCALE_LINEAR);
         }},
        {"12 of one value is no curve", [](auto& w) { R(w, 12, {2.0f, 2.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags & 0xE0u, 0u); }},
        {"13 exponential scale, falling", [](auto& w) { R(w, 13, {3.0f, 1.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_flags & 0xE0u, FX_OBJ_SCALE_EXPONENTIAL);
             // The factor is the root of the distance with the direction put back as a sign: from
             // 3 to 1 the change is -2, giving -1.414. A plain root of -2 would be a NaN.
             EXPECT_NEAR(o->m_timeFactor, -std::sqrt(2.0f), 1e-5f);
         }},
        {"14 logarithmic scale", [](auto& w) { R(w, 14, {1.0f, 3.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags & 0xE0u, FX_OBJ_SCALE_LOGARITHMIC); }},
    });
}

// Covers commands that move, turn or collide the object. An unrotated object faces along negative
// y with its right side along positive x, which is what the signs in the impulse rows rest on.
TEST_F(FxOpcodeTest, Motion) {
    Run({
        {"17 gravity", [](auto& w) { R(w, 17, {0.5f}); },
         [&](FxObject* o) {
             EXPECT_EQ(o->m_gravityScale, 0.5f);
             // Only a scale other than 1 needs the extra list. The row with a gravity of 1 expects
             // the object to stay out of it.
             EXPECT_TRUE(InList(o, OBJLIST_EXTRA_GRAVITY));
             // A keyframed body ignores forces, so gravity could not pull the object until it is
             // made dynamic.
             EXPECT_FALSE(o->IsKeyframed());
         }},
        {"17 gravity of 1 is the world's", [](auto& w) { R(w, 17, {1.0f}); },
         [&](FxObject* o) { EXPECT_FALSE(InList(o, OBJLIST_EXTRA_GRAVITY)); }},
        {"28 height offset", [](auto& w) { R(w, 28, {4.0f}); },
         [](FxObject* o) {
             float at[3];
             o->GetLocation(at);
             // The offset of 4 is added to the starting height: 3 + 4 = 7, with x and y untouched.
             Near3(at, 1.0f, 2.0f, 7.0f);
         }},
        {"49 initial rotation", [](auto& w) { R(w, 49, {0.0f, 0.0f, 90.0f}); },
         [](FxObject* o) {
             float forward[3];
             o->GetForward(forward);
             // The angles are in degrees. A turn of 90 about z carries the unrotated forward axis
             // 0, -1, 0 to 1, 0, 0.
             Near3(forward, 1.0f, 0.0f, 0.0f);
         }},
        {"100 absolute impulse", [](auto& w) { R(w, 100, {0.0f, 0.0f, 50.0f}); },
         [](FxObject* o) {
             float v[3];
             o->GetLinearVelocity(v);
             // Only the direction is fixed here, as the speed gained from an impulse depends on
             // the mass of the body.
             EXPECT_GT(v[2], 0.0f);
             EXPECT_FALSE(o->IsKeyframed());
         }},
        {"16 impulse along the forward axis", [](auto& w) { R(w, 16, {50.0f}); },
         [](FxObject* o) {
             float v[3];
             o->GetLinearVelocity(v);
             // Forward is negative y for an unrotated object, so a positive impulse has to give a
             // negative y velocity.
             EXPECT_LT(v[1], 0.0f);
         }},
        {"30 drift along the right axis", [](auto& w) { R(w, 30, {50.0f}); },
         [](FxObject* o) {
             float v[3];
             o->GetLinearVelocity(v);
             EXPECT_GT(v[0], 0.0f);
         }},
        {"26 rotate", [](auto& w) { R(w, 26, {0.0f, 0.0f, 3.0f}); },
         [&](FxObject* o) {
             // The turn is left as a request in the force queue, so the test looks for that
             // request instead of measuring a rotation.
             const ApplyForceAction* queue = m_objects->GetForceQueue();
             bool queued = false;
             // Walks the full capacity instead of a count of used slots, so it does not matter
             // where the request was put; the object pointer tells it apart from other slots.
             for (int32_t i = 0; i < queue->m_capacity; ++i) {
                 const ForceElement& e = queue->m_elements[i];
                 // All conditions must hold in the same element. Testing them separately over the
                 // queue could combine parts of unrelated requests into a false match.
                 queued = queued || (e.object == o && (e.flags & FORCE_ROTATIONAL) != 0 &&
                                     (e.flags & FORCE_END_IMPULSE) != 0 && e.vector[2] == 3.0f);
             }
             EXPECT_TRUE(queued);
         }},
        {"50 hit ground", [](auto& w) { w.Op(50); },
         [](FxObject* o) {
             // Commands 50 and 61 both give 0x20000 and command 60 gives 0x50000. Used together
             // they give 0x70001, which has a lowest bit that neither has alone, so the combined
             // layer is more than the two values joined.
             EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x20000u);
             EXPECT_NE(o->m_flags & FX_OBJ_HITS_GROUND, 0u);
         }},
        {"61 as 50", [](auto& w) { w.Op(61); },
         [](FxObject* o) { EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x20000u); }},
        {"60 hit objects", [](auto& w) { w.Op(60); },
         [](FxObject* o) { EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x50000u); }},
        {"60 then 50 hit both", [](auto& w) { w.Op(60).Op(50); },
         [](FxObject* o) { EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x70001u); }},
        {"62 orient along motion", [](auto& w) { w.Op(62); },
         [](FxObject* o) { EXPECT_NE(o->m_flags & FX_OBJ_ORIENT_MOTION, 0u); }},
        {"117 face direction", [](auto& w) { w.Op(117); },
         [](FxObject* o) { EXPECT_NE(o->m_flags2 & FX_OBJ2_FACE_DIRECTION, 0u); }},
        {"121 inert", [](auto& w) { w.Op(121); },
         [](FxObject* o) { EXPECT_NE(o->GetFlags() & OBJ_INERT, 0u); }, "", false},
        {"22 invisible", [](auto& w) { w.Op(22); }, [](FxObject* o) { EXPECT_FALSE(o->IsVisible()); }, "", false},
    });
}

// Covers what an object does when it hits something or dies. Effects are named in the script but
// held as pointers to the loaded script, so a name that is not found sets no flag and gives a
// warning.
TEST_F(FxOpcodeTest, OnHitAndOnDeath) {
    Run({
        {"29 on death", [](auto& w) { w.Op(29).String("boom"); },
         [&](FxObject* o) {
             // The same address that the lookup returns, so the object refers to the loaded
             // script, which has to stay loaded for as long as the object may use it.
             EXPECT_EQ(o->m_onDeath, m_fx->FindScript("boom"));
             EXPECT_NE(o->m_flags & FX_OBJ_ON_DEATH, 0u);
         }},
        {"29 of a missing effect", [](auto& w) { w.Op(29).String("nowhere"); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags & FX_OBJ_ON_DEATH, 0u); },
         "Failed to set on death (missing effect)\nnowhere"},
        {"51 on hit delete", [](auto& w) { w.Op(51); },
         [](FxObject* o) {
             // Compared as a whole, not masked: a hit reaction must also switch on ground
             // collision, as otherwise no hit would ever come, and must set no other flag.
             EXPECT_EQ(o->m_flags, FX_OBJ_HIT_DELETE | FX_OBJ_HITS_GROUND);
             EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x20000u);
         }},
        {"52 on hit death", [](auto& w) { w.Op(52); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags, FX_OBJ_HIT_DEATH | FX_OBJ_HITS_GROUND); }},
        {"53 on hit effect", [](auto& w) { w.Op(53).String("boom").Word(3).Float(0.5f); },
         [&](FxObject* o) {
             EXPECT_EQ(o->m_onHit, m_fx->FindScript("boom"));
             // The word after the name is the number of hits and the float after it the delay
             // between them; the single update has used up none of the three.
             EXPECT_EQ(o->m_hitsLeft, 3);
             EXPECT_EQ(o->m_hitDelay, 0.5f);
             EXPECT_NE(o->m_flags & FX_OBJ_ON_HIT, 0u);
         }},
        {"118 on hit area damage", [](auto& w) { F(w, 118, {100.0f, 50.0f, 2.0f, 6.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_hitForce, 100.0f);
             EXPECT_EQ(o->m_areaDamage.amount, 50.0f);
             // Falloff is one over the width of the band between the last two operands: 1 / (6 -
             // 2) = 0.25. A band from 6 to 6 has no width, and the next row expects 1 instead of a
             // division by zero.
             EXPECT_EQ(o->m_areaDamage.falloff, 0.25f);
             EXPECT_NE(o->m_flags2 & FX_OBJ2_AREA_DAMAGE, 0u);
             EXPECT_NE(o->m_flags & FX_OBJ_HITS_GROUND, 0u);
         }},
        {"118 of an empty band falls off by 1", [](auto& w) { F(w, 118, {1.0f, 50.0f, 6.0f, 6.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_areaDamage.falloff, 1.0f); }},
    });
}

// Covers the commands that make an object emit other effects. Rows that use a bone write a name
// list (260) first, because the emitter command itself has no operand for the bone.
TEST_F(FxOpcodeTest, Emitters) {
    Run({
        {"23 at the object", [](auto& w) { w.Op(23).String("puff").Range(0.5f, 0.5f); },
         [&](FxObject* o) {
             ASSERT_NE(o->m_emitters, nullptr);
             const FxEmitterObj& e = o->m_emitters[0];
             // Exact equality shows that one kind of placement is chosen; the kinds are told apart
             // only by this flag.
             EXPECT_EQ(e.flags, FX_EMIT_IN_USE | FX_EMIT_AT_OBJECT);
             EXPECT_STREQ(e.name, "puff");
             EXPECT_EQ(e.offset, m_fx->FindScript("puff"));
             EXPECT_EQ(e.time, 0.5f);
             // The timer begins one full interval below zero, here -0.5 for an interval of 0.5.
             EXPECT_EQ(e.timer, -0.5f);
             // -1 stands for an emitter without a stop time. Command 42 replaces it, as its own
             // row shows with 2.
             EXPECT_EQ(e.stopTimer, -1.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_EMITTERS, 0u);
         }},
        {"24 at a bone", [](auto& w) { w.Op(260).NameList({"hand"}).Op(24).String("puff").Range(1.0f, 1.0f); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_emitters[0].flags, FX_EMIT_IN_USE | FX_EMIT_AT_BONE);
             EXPECT_NE(o->m_emitters[0].parentBone, nullptr);
         }},
        {"25 at a bone's matrix",
         [](auto& w) { w.Op(260).NameList({"hand"}).Op(260).NameList({"tip"}).Op(25).String("puff").Range(1, 1); },
         [](FxObject* o) {
             // This placement works with two bones, which is why the row writes two name lists
             // before the command.
             EXPECT_EQ(o->m_emitters[0].flags, FX_EMIT_IN_USE | FX_EMIT_AT_BONE_MATRIX);
             EXPECT_NE(o->m_emitters[0].childBone, nullptr);
         }},
        {"48 attached", [](auto& w) { w.Op(48).String("puff").Range(1, 1); },
         [](FxObject* o) { EXPECT_EQ(o->m_emitters[0].flags, FX_EMIT_IN_USE | FX_EMIT_ATTACHED); }},
        {"54 random rotation",
         [](auto& w) {
             w.Op(54).String("puff").Range(1, 1);
             // The three minimum angles come first and then the three maximum ones, not pairs for
             // each axis. So the third float is randomRotMin[2] = -30 and the fifth is
             // randomRotMax[1] = 20.
             for (float v : {-10.0f, -20.0f, -30.0f, 10.0f, 20.0f, 30.0f}) w.Float(v);
         },
         [](FxObject* o) {
             EXPECT_EQ(o->m_emitters[0].randomRotMin[2], -30.0f);
             EXPECT_EQ(o->m_emitters[0].randomRotMax[1], 20.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_RANDOM_ROTATION, 0u);
         }},
        {"42 stops the first emitter", [](auto& w) { w.Op(23).String("puff").Range(1, 1); R(w, 42, {2.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_emitters[0].stopTimer, 2.0f); }},
        {"23 of a missing effect", [](auto& w) { w.Op(23).String("nowhere").Range(1, 1); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags & FX_OBJ_EMITTERS, 0u); }, "Couldn't find fx nowhere"},
        {"an eleventh emitter",
         [](auto& w) {
             // One more than there are slots. The eleventh has to be refused with a warning,
             // though its operands must still be consumed for the script to reach its wait.
             for (int i = 0; i < 11; ++i) w.Op(23).String("puff").Range(1, 1);
         },
         [](FxObject* o) {
             // The refused emitter must not have cost any of the ten their slot.
             for (int i = 0; i < FX_EMITTER_SLOTS; ++i) EXPECT_NE(o->m_emitters[i].flags & FX_EMIT_IN_USE, 0u);
         },
         "Too many emitters (limit is 10)"},
    });
}

// Covers particle emitters. A start command fills a slot with defaults, and the setting commands
// then change the most recently started one, so they must come after it in the script. Without one
// they only warn.
TEST_F(FxOpcodeTest, ParticleEmitters) {
    const auto emitter = [](FxObject* o) { return o->LastParticleEmitter(); };
    Run({
        {"39 at the object, with the defaults", [](auto& w) { w.Op(39).Word(1).Range(0.1f, 0.1f); },
         [&](FxObject* o) {
             const FxParticleObj* e = emitter(o);
             ASSERT_NE(e, nullptr);
             // The word operand picks the pool, 1 here, while the opcode picks the placement. Pool
             // 3 is out of range in a later row, and no emitter may then be left behind.
             EXPECT_EQ(e->flags, FX_PARTICLES_IN_USE | FX_PARTICLES_AT_OBJECT);
             EXPECT_EQ(e->sysIdx, 1u);
             EXPECT_EQ(e->time, 0.1f);
             // The values from here to the colour come from no operand. They are the defaults a
             // script gets when it writes no setting command, so changing one would alter existing
             // effects that rely on it.
             EXPECT_EQ(e->sizeMin, 0.2f);
             EXPECT_EQ(e->sizeMax, 0.3f);
             EXPECT_EQ(e->lifeSpanMin, 4.0f);
             EXPECT_EQ(e->lifeSpanMax, 7.0f);
             EXPECT_EQ(e->speedMax, 30.0f);
             EXPECT_EQ(e->coneAngleMin, 36.0f);
             EXPECT_EQ(e->dampingMin, 1e-6f);
             EXPECT_EQ(e->color[0], 255.0f);
             EXPECT_EQ(e->color[3], 0.0f);
             EXPECT_EQ(e->stopTimer, -1.0f);
             Near3(e->lastPos, 1.0f, 2.0f, 3.0f);
             // The object's own forward axis in its unrotated state. The volume emitter in the
             // next row uses straight up instead.
             Near3(e->lastAxis, 0.0f, -1.0f, 0.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_PARTICLES, 0u);
         }},
        {"31 from the object's volume", [](auto& w) { w.Op(31).Word(0).Range(0.1f, 0.1f); },
         [&](FxObject* o) {
             EXPECT_NE(emitter(o)->flags & FX_PARTICLES_IN_VOLUME, 0u);
             Near3(emitter(o)->lastAxis, 0.0f, 0.0f, 1.0f);
         }},
        {"40 at a bone", [](auto& w) { w.Op(260).NameList({"hand"}).Op(40).Word(2).Range(0.1f, 0.1f); },
         [&](FxObject* o) {
             EXPECT_NE(emitter(o)->flags & FX_PARTICLES_AT_BONE, 0u);
             EXPECT_STREQ(emitter(o)->parentBone, "hand");
         }},
        {"41 at the location", [](auto& w) { w.Op(41).Word(0).Range(0.1f, 0.1f); },
         [&](FxObject* o) {
             // Both corners of the box are the object's position, so it has no extent and
             // particles start at one point.
             Near3(emitter(o)->minLoc, 1.0f, 2.0f, 3.0f);
             Near3(emitter(o)->maxLoc, 1.0f, 2.0f, 3.0f);
         }},
        {"45 at a position and axis",
         [](auto& w) {
             w.Op(45).Word(0).Range(0.1f, 0.1f);
             for (float v : {5.0f, 6.0f, 7.0f, 0.0f, 0.0f, 1.0f}) w.Float(v);
         },
         [&](FxObject* o) {
             // The position from the script is used as it stands and is not added to the object's
             // 1, 2, 3, which would give 6, 8, 10.
             Near3(emitter(o)->minLoc, 5.0f, 6.0f, 7.0f);
             Near3(emitter(o)->lastAxis, 0.0f, 0.0f, 1.0f);
         }},
        {"a pool out of range", [](auto& w) { w.Op(39).Word(3).Range(0.1f, 0.1f); },
         [&](FxObject* o) { EXPECT_EQ(emitter(o), nullptr); }, "Invalid particle pool 3"},
        {"102 burst", [](auto& w) { w.Op(39).Word(1).Range(0.004f, 0.004f).Op(102); },
         [&](FxObject* o) {
             // A burst leaves no emitter to inspect, so the particles are counted in the chosen
             // pool. Only a lower bound is asked for.
             EXPECT_GE(m_fx->GetParticlePool(1)->GetLiveCount(), 4u);
             EXPECT_EQ(emitter(o), nullptr);  // cleared, its slot free
         }},
        {"102 without an emitter", [](auto& w) { w.Op(102); }, nullptr,
         "Failed to start dir particle (need EmitParticleRef)"},
        {"33 size and 35 damping",
         [](auto& w) {
             w.Op(39).Word(0).Range(1, 1);
             F(w, 33, {1.0f, 2.0f});
             F(w, 35, {0.0f, 1.0f});
         },
         [&](FxObject* o) {
             EXPECT_EQ(emitter(o)->sizeMin, 1.0f);
             EXPECT_EQ(emitter(o)->sizeMax, 2.0f);
             // A minimum damping of 0 is raised to 1e-6, the same value as the default, while the
             // maximum of 1 is kept as written.
             EXPECT_EQ(emitter(o)->dampingMin, 1e-6f);
             EXPECT_EQ(emitter(o)->dampingMax, 1.0f);
         }},
        {"32 34 36 37 38 72 43",
         [](auto& w) {
             // Seven setting commands work on one emitter, each with its own numbers, so a value
             // that lands in the wrong field does not go unnoticed.
             w.Op(39).Word(0).Range(1, 1);
             F(w, 32, {2.0f, 3.0f});
             F(w, 34, {-1.0f, -2.0f});
             F(w, 36, {4.0f, 5.0f});
             F(w, 37, {6.0f, 7.0f});
             F(w, 38, {8.0f, 9.0f});
             F(w, 72, {10.0f, 11.0f});
             F(w, 43, {0.25f, 0.5f, 0.75f, 1.0f});
         },
         [&](FxObject* o) {
             const FxParticleObj* e = emitter(o);
             EXPECT_EQ(e->blurMax, 3.0f);
             // The row writes -1 and then -2, so the pair is stored in script order, neither
             // sorted nor refused for being negative.
             EXPECT_EQ(e->scaleRateMin, -1.0f);
             EXPECT_EQ(e->speedMin, 4.0f);
             EXPECT_EQ(e->lifeSpanMax, 7.0f);
             EXPECT_EQ(e->coneAngleMax, 9.0f);
             EXPECT_EQ(e->gravityMin, 10.0f);
             // The second operand, 0.5, is the right edge and the fourth, 1, is the bottom edge.
             // Values in the order of the script must not be taken as left, top, right, bottom.
             EXPECT_EQ(e->uRight, 0.5f);
             EXPECT_EQ(e->vBottom, 1.0f);
         }},
        {"44 colour", [](auto& w) { w.Op(39).Word(0).Range(1, 1); F(w, 44, {10.0f, 20.0f, 30.0f, 40.0f}); },
         [&](FxObject* o) {
             // The first operand goes to the last slot and the other three move down by one: 10,
             // 20, 30, 40 is stored as 20, 30, 40, 10.
             EXPECT_EQ(emitter(o)->color[0], 20.0f);
             EXPECT_EQ(emitter(o)->color[2], 40.0f);
             EXPECT_EQ(emitter(o)->color[3], 10.0f);
         }},
        {"44 colour out of range: each value clamped to 0..255",
         [](auto& w) { w.Op(39).Word(0).Range(1, 1); F(w, 44, {400.0f, -20.0f, std::nanf(""), 128.0f}); },
         [&](FxObject* o) {
             // With the same shift, -20 becomes 0 in slot 0, the NaN becomes 0 in slot 1, 128 is
             // kept and 400 becomes 255 in slot 3. A NaN fails every ordered comparison, so the
             // clamp has to be written to catch it.
             EXPECT_EQ(emitter(o)->color[0], 0.0f);
             EXPECT_EQ(emitter(o)->color[1], 0.0f);
             EXPECT_EQ(emitter(o)->color[2], 128.0f);
             EXPECT_EQ(emitter(o)->color[3], 255.0f);
         }},
        {"70 fixed axis", [](auto& w) { w.Op(39).Word(0).Range(1, 1); F(w, 70, {0.0f, 0.0f, 90.0f}); },
         [&](FxObject* o) {
             EXPECT_NE(emitter(o)->flags & FX_PARTICLES_FIXED_AXIS, 0u);
             // The angles turn the default forward axis just as an initial rotation does: 90
             // degrees about z take 0, -1, 0 to 1, 0, 0.
             Near3(emitter(o)->lastAxis, 1.0f, 0.0f, 0.0f);
         }},
        {"71 axis relative to the object", [](auto& w) { w.Op(39).Word(0).Range(1, 1); F(w, 71, {0.0f, 0.0f, 90.0f}); },
         [&](FxObject* o) { EXPECT_NE(emitter(o)->flags & FX_PARTICLES_RELATIVE_AXIS, 0u); }},
        {"73 fade", [](auto& w) { w.Op(39).Word(0).Range(1, 1); F(w, 73, {0.5f, 1.0f, 3.0f}); },
         [&](FxObject* o) { EXPECT_NE(emitter(o)->colorTable, nullptr); }},
        {"73 twice",
         [](auto& w) {
             // The second fade must be refused with a warning, as the emitter already has its
             // colour table from the first.
             w.Op(39).Word(0).Range(1, 1);
             F(w, 73, {0.5f, 1.0f, 3.0f});
             F(w, 73, {0.5f, 1.0f, 3.0f});
         },
         nullptr, "duplicate fade command"},
        {"33 without an emitter", [](auto& w) { F(w, 33, {1.0f, 2.0f}); }, nullptr,
         "Failed to set particle size (need EmitParticle)"},
    });
}

// Covers animated textures and moving texture coordinates. Stages and layers are counted from 1 in
// these scripts but from 0 in the arrays, and stage 5 and layer 0 are refused without allocating
// anything.
TEST_F(FxOpcodeTest, TextureAnimationAndUV) {
    Run({
        {"99 texture animation", [](auto& w) { w.Op(99).String("fire").Word(2).Word(4).Float(10.0f).Word(1); },
         [](FxObject* o) {
             ASSERT_NE(o->m_texAnim, nullptr);
             // Stage 2 in the script is index 1 here, and its flag is 1 << 1 = 2. The same bit
             // must appear in the object's second flag word.
             EXPECT_EQ(o->m_texAnim->numFrames[1], 4.0f);
             EXPECT_EQ(o->m_texAnim->fps[1], 10.0f);
             EXPECT_EQ(o->m_texAnim->flags, 2u);
             EXPECT_EQ(o->m_flags2, 2u);
         }},
        {"99 stage out of range", [](auto& w) { w.Op(99).String("fire").Word(5).Word(4).Float(10.0f).Word(1); },
         [](FxObject* o) { EXPECT_EQ(o->m_texAnim, nullptr); }, "Invalid texture stage 5"},
        {"101 a texture on a stage", [](auto& w) { w.Op(101).Word(1).Word(0).String("smoke"); },
         [&](FxObject* o) { EXPECT_EQ(o->m_stageTexture[0], m_game->m_render->FindTexture("smoke")); }},
        {"101 a missing texture", [](auto& w) { w.Op(101).Word(1).Word(0).String("nowhere"); },
         [](FxObject* o) { EXPECT_EQ(o->m_stageTexture[0], nullptr); }, "Failed to find texture nowhere"},
        {"64 rotation", [](auto& w) { w.Op(64).Word(1); for (float v : {30.0f, 10.0f, 10.0f, 0.5f, 0.5f}) w.Float(v); },
         [](FxObject* o) {
             // The block for texture coordinates exists only once one of these commands has
             // succeeded, so it is checked before being read.
             ASSERT_NE(o->m_uv, nullptr);
             EXPECT_EQ(o->m_uv->rotation[0], 30.0f);
             EXPECT_EQ(o->m_uv->layer[0].rotationRate, 10.0f);
             EXPECT_EQ(o->m_flags, FX_OBJ_UV_LAYER_1);
         }},
        {"65 random scale", [](auto& w) { w.Op(65).Word(2); for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) w.Float(v); },
         [](FxObject* o) {
             // Layer 2 is index 1, and its flag is the flag of layer 1 shifted by one. The scroll
             // row does the same with layer 4, index 3 and a shift of 3.
             EXPECT_EQ(o->m_uv->layer[1].mode, FX_UV_SCALE_RANDOM);
             EXPECT_EQ(o->m_uv->layer[1].scaleEnd[1], 4.0f);
             EXPECT_EQ(o->m_flags, FX_OBJ_UV_LAYER_1 << 1);
         }},
        {"66 67 68 scale curves",
         [](auto& w) {
             for (uint32_t op : {66u, 67u, 68u}) {
                 // op - 65 sends the opcodes 66, 67 and 68 to layers 1, 2 and 3, so one object
                 // shows all three curves without one overwriting another.
                 w.Op(op).Word(op - 65);
                 for (float v : {1.0f, 1.0f, 3.0f, 0.0f, 0.5f}) w.Float(v);
             }
         },
         [](FxObject* o) {
             EXPECT_EQ(o->m_uv->layer[0].mode, FX_UV_SCALE_LINEAR);
             // The order here is linear, logarithmic, exponential, whereas the object scale
             // commands 12, 13 and 14 run linear, exponential, logarithmic. The two groups cannot
             // share a mapping by offset.
             EXPECT_EQ(o->m_uv->layer[1].mode, FX_UV_SCALE_LOGARITHMIC);
             EXPECT_EQ(o->m_uv->layer[2].mode, FX_UV_SCALE_EXPONENTIAL);
             // The second scale falls from 1 to 0, a change of -1, and the factor must keep that
             // sign instead of becoming a NaN.
             EXPECT_NEAR(o->m_uv->layer[2].scaleFactor[1], -1.0f, 1e-6f);
             EXPECT_EQ(o->m_uv->layer[2].scaleRate, 0.5f);
         }},
        {"69 scroll", [](auto& w) { w.Op(69).Word(4); for (float v : {0.5f, 0.25f, 1.0f, 2.0f}) w.Float(v); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_uv->translation[3][0], 0.5f);
             EXPECT_EQ(o->m_uv->layer[3].scroll[1], 2.0f);
             EXPECT_EQ(o->m_flags, FX_OBJ_UV_LAYER_1 << 3);
         }},
        {"64 layer 0", [](auto& w) { w.Op(64).Word(0); for (int i = 0; i < 5; ++i) w.Float(1.0f); },
         [](FxObject* o) { EXPECT_EQ(o->m_uv, nullptr); }, "Invalid uv layer 0"},
    });
}

// Covers the object's own light, fades of a scene light and fog. Commands 88, 89 and 90 change a
// light made by 74, so they must follow it.
TEST_F(FxOpcodeTest, LightsAndFog) {
    // The fog and the scene light are set once for the whole table, so they have to survive the
    // Reset between passes. The temporary vector lives until the call has returned.
    m_game->m_camera->SetFog(std::vector<float>{1.0f, 0.5f, 0.0f}.data(), 10.0f, 500.0f);
    D3D9_Light scene{};
    scene.type = D3DLIGHT_DIRECTIONAL;
    scene.diffuse = {0.2f, 0.4f, 0.6f, 1.0f};
    // The fade rows read this light as their starting colour, so its index and its diffuse values
    // must agree with the numbers expected there.
    m_game->m_render->SetLight(2, &scene);
    Run({
        {"74 light", [](auto& w) { w.Op(260).NameList({"ref_glow"}); F(w, 74, {255.0f, 127.5f, 0.0f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_light.type, uint32_t(D3DLIGHT_POINT));
             // Script colours run from 0 to 255 and the light's from 0 to 1: 127.5 / 255 = 0.5.
             // Alpha has no operand and is set to 1.
             EXPECT_EQ(o->m_light.diffuse.g, 0.5f);
             EXPECT_EQ(o->m_light.diffuse.a, 1.0f);
             EXPECT_EQ(o->m_light.range, 1000000.0f);
             EXPECT_EQ(o->m_light.attenuation0, 1.0f);
             EXPECT_EQ(o->m_light.attenuation1, 0.1f);
             EXPECT_STREQ(o->m_lightRefPt, "ref_glow");
             // No slot among the scene's lights has been given to it yet; -1 is used because 0 is
             // a valid index.
             EXPECT_EQ(o->m_lightIndex, -1);
             EXPECT_EQ(o->m_flags, FX_OBJ_LIGHT);
         }},
        {"88 89 90 on the light",
         [](auto& w) {
             F(w, 74, {255.0f, 255.0f, 255.0f});
             F(w, 88, {0.0f, 255.0f, 0.0f});
             F(w, 89, {0.0f, 0.0f, 255.0f});
             F(w, 90, {20.0f});
         },
         [](FxObject* o) {
             EXPECT_EQ(o->m_light.specular.g, 1.0f);
             EXPECT_EQ(o->m_light.ambient.b, 1.0f);
             // The operand is a distance and its inverse is stored: 1 / 20 = 0.05. A distance of 0
             // is stored as 0 in the next row and not as an infinity.
             EXPECT_EQ(o->m_light.attenuation1, 0.05f);
         }},
        {"90 of 0", [](auto& w) { F(w, 74, {1.0f, 1.0f, 1.0f}); F(w, 90, {0.0f}); },
         [](FxObject* o) { EXPECT_EQ(o->m_light.attenuation1, 0.0f); }},
        {"88 without a light", [](auto& w) { F(w, 88, {1.0f, 1.0f, 1.0f}); }, nullptr,
         "Failed to set light specular (no light set)"},
        {"103 fade a scene light", [](auto& w) { w.Op(103).Word(2).Range(255, 255).Range(0, 0).Range(51, 51); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_lfIndex, 2);
             // The start is taken from the scene light and brought to the script's scale: 0.4 *
             // 255 = 102. The end comes from the operands, already on that scale.
             EXPECT_NEAR(o->m_lfRGBStart[1], 102.0f, 1e-3f);
             EXPECT_EQ(o->m_lfRGBEnd[2], 51.0f);
             EXPECT_NE(o->m_flags & FX_OBJ_LIGHT_FADE_LINEAR, 0u);
         }},
        {"104 exponentially", [](auto& w) { w.Op(104).Word(2).Range(255, 255).Range(0, 0).Range(51, 51); },
         [](FxObject* o) {
             EXPECT_NE(o->m_flags & FX_OBJ_LIGHT_FADE_EXPONENTIAL, 0u);
             EXPECT_LT(o->m_lfTimeFactor[1], 0.0f);  // falling: a negative factor, not a NaN
         }},
        {"105 scene light out of range", [](auto& w) { w.Op(105).Word(8).Range(1, 1).Range(1, 1).Range(1, 1); },
         [](FxObject* o) { EXPECT_EQ(o->m_lfIndex, -1); }, "Invalid scene light 8"},
        {"107 fog", [](auto& w) { F(w, 107, {0.0f, 0.0f, 255.0f, 5.0f, 100.0f}); },
         [](FxObject* o) {
             // The start values are the fog in force when the command runs, its red of 1 scaled to
             // 255, and the end values are the operands. The fade therefore begins without a jump.
             EXPECT_EQ(o->m_fogRGBStart[0], 255.0f);
             EXPECT_EQ(o->m_fogRGBEnd[2], 255.0f);
             EXPECT_EQ(o->m_fogNearPlaneStart, 10.0f);
             EXPECT_EQ(o->m_fogFarPlaneEnd, 100.0f);
             // Just one curve flag may be set. In the next row command 109 follows 108 and only
             // the logarithmic flag is left, so the later command replaces the earlier.
             EXPECT_EQ(o->m_flags2, FX_OBJ2_FOG_LINEAR);
         }},
        {"108 109 fog curves", [](auto& w) { F(w, 108, {0, 0, 0, 5, 100}); F(w, 109, {0, 0, 0, 5, 100}); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags2, FX_OBJ2_FOG_LOGARITHMIC); }},
    });
}

// Covers commands that drive services outside the object. Several of these rows set needsPush to
// false because their result is found in the clock, the camera or the effect and not on the spark.
TEST_F(FxOpcodeTest, SoundForceFeedbackShakeCameraAndTime) {
    Object* path = Make("path", 0, 0, 0);
    ASSERT_NE(path, nullptr);
    Run({
        {"56 sound", [](auto& w) { w.Op(56).NameList({"whoosh"}).Word(0); },
         [&](FxObject* o) {
             EXPECT_NE(m_audio.HandleOf("whoosh"), 0);
             // A sound played once is not kept by the object; only a looping voice has to be
             // remembered so that it can be stopped later.
             EXPECT_EQ(o->m_loopVoice, 0);
         }},
        {"56 of no sounds plays nothing", [](auto& w) { w.Op(56).NameList({}).Word(1); },
         [&](FxObject* o) {
             EXPECT_EQ(o->m_loopVoice, 0);
             // An empty name list is valid input. Neither sound may have a voice, which also means
             // that those of earlier rows are gone.
             EXPECT_EQ(m_audio.HandleOf("whoosh"), 0);
             EXPECT_EQ(m_audio.HandleOf("hum"), 0);
         }},
        {"56 looping, kept by the object", [](auto& w) { w.Op(56).NameList({"hum"}).Word(1); },
         [&](FxObject* o) {
             // Fatal, because the voice is used to look up a buffer that is dereferenced below.
             ASSERT_NE(o->m_loopVoice, 0);
             EXPECT_EQ(o->m_loopVoice, m_audio.HandleOf("hum"));
             EXPECT_TRUE(m_audio.BufferOf(o->m_loopVoice)->looping);
         }},
        {"56 a second looping voice stops at once",
         [](auto& w) { w.Op(56).NameList({"hum"}).Word(1).Op(56).NameList({"whoosh"}).Word(1); },
         [&](FxObject* o) {
             ASSERT_NE(o->m_loopVoice, 0);
             // The object has room for one looping voice and the first is kept. If the second took
             // its place, nothing would hold the handle of the first any more.
             EXPECT_EQ(o->m_loopVoice, m_audio.HandleOf("hum"));
         }},
        {"57 at a bone", [](auto& w) { w.Op(260).NameList({"muzzle"}).Op(57).NameList({"whoosh"}).Word(0); },
         [](FxObject* o) { EXPECT_STREQ(o->m_audioBoneName, "muzzle"); }, "", false},
        {"58 sound, placed", [](auto& w) { w.Op(58).NameList({"whoosh"}).Word(0); },
         [&](FxObject*) { EXPECT_NE(m_audio.HandleOf("whoosh"), 0); }},
        {"63 force feedback", [](auto& w) { w.Op(63).String("rumble_thud").Word(1).Word(0).Float(5).Float(50); },
         [](FxObject* o) {
             // A non-zero handle is kept because the effect loops. The following row has neither a
             // loop nor distances and must leave the handle at 0.
             EXPECT_NE(o->m_ff, 0);
             EXPECT_EQ(o->m_ffMin, 5.0f);
             EXPECT_EQ(o->m_ffMax, 50.0f);
             EXPECT_EQ(o->m_flags, FX_OBJ_FORCE_FEEDBACK);
         }},
        {"63 of no loop and no distances starts nothing",
         [](auto& w) { w.Op(63).String("rumble_thud").Word(0).Word(0).Float(0).Float(0); },
         [](FxObject* o) { EXPECT_EQ(o->m_ff, 0); }},
        {"59 screen shake", [](auto& w) { F(w, 59, {2.0f, 100.0f, 0.5f}); },
         [](FxObject* o) {
             EXPECT_EQ(o->m_ssAmplitude, 2.0f);
             EXPECT_EQ(o->m_ssProximity, 100.0f);
             // The full duration is still there after the update, so the shake does not lose time
             // in the frame that starts it.
             EXPECT_EQ(o->m_ssTimer, 0.5f);
             EXPECT_EQ(o->m_flags, FX_OBJ_SCREEN_SHAKE);
         }},
        {"114 slow motion", [](auto& w) { F(w, 114, {0.5f, 2.0f}); },
         [&](FxObject*) {
             EXPECT_TRUE(g_kivClock.slowMotionOn);
             EXPECT_EQ(g_kivClock.slowFactor, 0.5f);
             // Puts normal speed back, because the clock is global and does not go away with the
             // spark.
             m_game->SetSlowMotion(1.0f, 0.0f);
         },
         "", false},
        {"115 camera path", [](auto& w) { w.Op(115).String("flyby"); },
         [&](FxObject*) { EXPECT_EQ(m_game->m_camera->GetCameraPathStyle(), 1); }, "", false},
        {"116 camera path, style 2", [](auto& w) { w.Op(116).String("flyby"); },
         [&](FxObject*) { EXPECT_EQ(m_game->m_camera->GetCameraPathStyle(), 2); }, "", false},
    });
}

// Covers screen effects. The object holds only an id, so the checks go through the post effect
// service to reach the record behind it.
TEST_F(FxOpcodeTest, PostEffects) {
    // The object's first post effect: its record, of the type, at the object's place.
    const auto first = [this](FxObject* o, uint32_t type) -> const PostFx* {
        EXPECT_GE(o->m_postfxid, FX_FIRST_POSTFX_ID);
        const PostFx* post = m_game->m_postFx->Find(o->m_postfxid);
        if (post == nullptr) {
            // The lambda returns a value, where ASSERT cannot be used, so it adds the failure
            // itself and returns null. Each caller tests the pointer before reading from it.
            ADD_FAILURE() << "no post effect";
            return nullptr;
        }
        EXPECT_EQ(post->type, type);
        Near3(post->render.position, 1.0f, 2.0f, 3.0f);
        return post;
    };
    // Radial blurs: both circles about the middle of the screen.
    const auto circles = [](const PostFx* post) {
        // Four operands become eight parameters: each pair of values gets the screen centre 0.5,
        // 0.5 put in front, so 0.1, 0.2 fill places 2 and 3 and 0.3, 0.4 fill places 6 and 7.
        const float want[8] = {0.5f, 0.5f, 0.1f, 0.2f, 0.5f, 0.5f, 0.3f, 0.4f};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(post->params[i], want[i]) << i;
    };
    Run({
        {"91 colour, its four values in order", [](auto& w) { F(w, 91, {0.9f, 0.8f, 0.1f, 0.5f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_COLOUR)) {
                 const float want[4] = {0.9f, 0.8f, 0.1f, 0.5f};
                 for (int i = 0; i < 4; ++i) EXPECT_EQ(post->params[i], want[i]) << i;
             }
         }},
        {"92 blur", [](auto& w) { F(w, 92, {0.6f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_BLUR)) {
                 EXPECT_EQ(post->params[0], 0.6f);
             }
         }},
        {"112 second blur", [](auto& w) { F(w, 112, {0.7f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_SECOND_BLUR)) {
                 EXPECT_EQ(post->params[0], 0.7f);
             }
         }},
        {"93 radial blur", [](auto& w) { F(w, 93, {0.1f, 0.2f, 0.3f, 0.4f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_RADIAL_BLUR)) {
                 circles(post);
             }
         }},
        {"113 second radial blur", [](auto& w) { F(w, 113, {0.1f, 0.2f, 0.3f, 0.4f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_SECOND_RADIAL_BLUR)) {
                 circles(post);
             }
         }},
        {"119 afterburn", [](auto& w) { w.Op(119).Word(255).Word(128).Word(1).Float(0.5f); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_AFTERBURN)) {
                 uint32_t colour;
                 // The parameter holds the bits of a packed colour and not a number, so the bytes
                 // are copied out; converting the float would change them.
                 std::memcpy(&colour, &post->params[0], 4);
                 // 255, 128 and 1 are packed as FF, 80 and 01 below a full alpha byte of FF.
                 EXPECT_EQ(colour, 0xFFFF8001u);
                 EXPECT_EQ(post->params[1], 0.5f);
             }
         }},
        {"94 timing of the first", [](auto& w) { F(w, 92, {0.6f}); F(w, 94, {0.25f, 2.0f, 0.5f}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_BLUR)) {
                 // The timing command changes an effect that already exists, which is why the row
                 // starts a blur first.
                 EXPECT_EQ(post->time.fadeIn, 0.25f);
                 EXPECT_EQ(post->time.hold, 2.0f);
                 EXPECT_EQ(post->time.fadeOut, 0.5f);
             }
         }},
        {"95 distance fade: full at 10, none at 30", [](auto& w) { F(w, 92, {0.6f}); F(w, 95, {10, 30}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_BLUR)) {
                 EXPECT_NE(post->flags & POSTFX_DISTANCE_FADE, 0u);
                 EXPECT_FLOAT_EQ(post->render.distanceScale, -1.0f / 20.0f);
                 // The strength is distance * scale + offset. At 10 that is -0.5 + 1.5 = 1 and at
                 // 30 it is -1.5 + 1.5 = 0, so the offset is 30 / 20.
                 EXPECT_FLOAT_EQ(post->render.distanceOffset, 1.5f);
             }
         }},
        {"95 negative switches it off", [](auto& w) { F(w, 92, {0.6f}); F(w, 95, {10, 30}); F(w, 95, {-1, 30}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_BLUR)) {
                 // The flag was set by the command just before in the same script, so this shows
                 // it being cleared and not merely never set.
                 EXPECT_EQ(post->flags & POSTFX_DISTANCE_FADE, 0u);
             }
         }},
        {"97 second fade", [](auto& w) { F(w, 92, {0.6f}); F(w, 97, {10, 30}); },
         [&](FxObject* o) {
             if (const PostFx* post = first(o, POSTFX_BLUR)) {
                 // The same arithmetic as for the distance fade but with its own flag and fields,
                 // so both fades can be active on one effect.
                 EXPECT_NE(post->flags & POSTFX_FRUSTUM_FADE, 0u);
                 EXPECT_FLOAT_EQ(post->render.frustumScale, -1.0f / 20.0f);
             }
         }},
        {"96 fades it out and lets the id go", [](auto& w) { F(w, 92, {0.6f}).Op(96); },
         [&](FxObject* o) {
             EXPECT_EQ(o->m_postfxid, 0u);
             // The object has already dropped its id, so the record is looked up by the first id
             // there is. The blur must therefore have been given that id, although earlier rows
             // used post effects too.
             const PostFx* post = m_game->m_postFx->Find(FX_FIRST_POSTFX_ID);
             ASSERT_NE(post, nullptr);
             // The record is still there and in its fade-out phase: letting the id go does not cut
             // the effect off.
             EXPECT_EQ(post->time.phase, 2u);
         }},
        {"96 without a post effect takes no id", [](auto& w) { w.Op(96); },
         [&](FxObject* o) { EXPECT_EQ(o->m_postfxid, 0u); }},
    });
}

// Covers streamers. As with particles, a start command (77 or 78) makes one and the others change
// the last one made, with a warning when there is none.
TEST_F(FxOpcodeTest, Streamers) {
    const auto last = [](FxObject* o) { return o->LastStreamer(); };
    Run({
        {"77 streamer", [](auto& w) { w.Op(77); },
         [&](FxObject* o) {
             ASSERT_NE(last(o), nullptr);
             // Without a bone the name slot stays null; command 78 puts the name from the list
             // there.
             EXPECT_EQ(last(o)->UserString[0], nullptr);
             EXPECT_EQ(o->m_flags, FX_OBJ_STREAMERS);
         }},
        {"78 on a bone", [](auto& w) { w.Op(260).NameList({"tip"}).Op(78); },
         [&](FxObject* o) { EXPECT_STREQ(last(o)->UserString[0], "tip"); }},
        {"85 texture", [](auto& w) { w.Op(77).Op(85).String("smoke"); },
         [&](FxObject* o) { EXPECT_EQ(last(o)->definition.shader.tex1, m_game->m_render->FindTexture("smoke")); }},
        {"85 a missing texture", [](auto& w) { w.Op(77).Op(85).String("nowhere"); }, nullptr,
         "Failed to find streamer texture nowhere"},
        {"86 coordinates", [](auto& w) { w.Op(77); F(w, 86, {1, 2, 3, 4}); },
         [&](FxObject* o) {
             const float* uv = last(o)->definition.UV;
             EXPECT_EQ(uv[0], 1.0f);
             // The middle two operands change places: 1, 2, 3, 4 is stored as 1, 3, 2, 4. Copying
             // them straight across would mix up the corners of the texture.
             EXPECT_EQ(uv[1], 3.0f);
             EXPECT_EQ(uv[2], 2.0f);
             EXPECT_EQ(uv[3], 4.0f);
         }},
        {"87 transparency", [](auto& w) { w.Op(77).Op(87).Word(1); },
         [&](FxObject* o) { EXPECT_EQ(last(o)->definition.shader.flags & 0xF00u, 0x100u); }},
        {"84 length", [](auto& w) { w.Op(77); F(w, 84, {2.5f}); },
         [&](FxObject* o) { EXPECT_EQ(last(o)->definition.lifetime, 2.5f); }},
        {"79 ramp of two values", [](auto& w) { w.Op(77).Op(79).Ramp({0.0f, 3.0f}); },
         [&](FxObject* o) {
             const float* t = last(o)->definition.thickness;
             EXPECT_EQ(t[0], 0.0f);
             // Two values are spread evenly over the four points: 0 to 3 gives 0, 1, 2, 3. The
             // ends are compared exactly, and the inner points with a tolerance as they are
             // interpolated.
             EXPECT_NEAR(t[1], 1.0f, 1e-6f);
             EXPECT_NEAR(t[2], 2.0f, 1e-6f);
             EXPECT_EQ(t[3], 3.0f);
         }},
        {"79 ramp of three values", [](auto& w) { w.Op(77).Op(79).Ramp({4.0f, 5.0f, 6.0f}); },
         [&](FxObject* o) {
             // A ramp of three values does not fit the four points and none of it is used; every
             // point falls back to 1.
             for (int i = 0; i < 4; ++i) EXPECT_EQ(last(o)->definition.thickness[i], 1.0f);
         }},
        {"80 to 83 colour ramps",
         [](auto& w) { w.Op(77).Op(80).Ramp({0.0f}).Op(81).Ramp({1.0f}).Op(82).Ramp({0.0f, 1.0f, 0.0f, 1.0f}).Op(83).Ramp({}); },
         [&](FxObject* o) {
             const uint32_t* c = last(o)->definition.color;
             // Command 80 fills the top byte and 82 the third, which goes from 00 at the first
             // point to FF at the second. The single 1 of command 81 and the empty ramp of 83 both
             // give FF, so an empty ramp counts as full.
             EXPECT_EQ(c[0], 0x00FF00FFu);
             EXPECT_EQ(c[1], 0x00FFFFFFu);
         }},
        {"85 without a streamer", [](auto& w) { w.Op(85).String("smoke"); }, nullptr,
         "Failed to set streamer texture (need a streamer)"},
    });
}

// Covers flags and sorting that decide how the object is drawn. The commands of a row add their
// bits to each other, unlike the scale and fog curves, where one choice excludes the others.
TEST_F(FxOpcodeTest, RenderState) {
    Run({
        {"46 75 76 billboards", [](auto& w) { w.Op(46).Op(75).Op(76); },
         [](FxObject* o) { EXPECT_EQ(o->m_flags, FX_OBJ_KITE | FX_OBJ_UPRIGHT_X | FX_OBJ_UPRIGHT_VERTICAL); }},
        {"110 111 shader flags", [](auto& w) { w.Op(110).Op(111); },
         [](FxObject* o) { EXPECT_EQ(o->GetDrawFlags(), 0x60u); }},
        {"98 background", [](auto& w) { w.Op(98).Word(5).Word(1); },
         [&](FxObject* o) {
             EXPECT_EQ(o->m_flags, FX_OBJ_BACKGROUND);
             EXPECT_EQ(o->GetBackgroundSortKey(), 5u);
             EXPECT_EQ(o->m_backgroundFog, 1u);
             // Hidden from the ordinary drawing yet counted as inside the view: a background
             // object needs both, so neither may be derived from the other.
             EXPECT_FALSE(o->IsVisible());
             EXPECT_TRUE(o->IsInFrustum());
         },
         "", false},
        {"106 decal", [](auto& w) { w.Op(106).Float(2.0f).String("scorch"); }, nullptr},
    });
}

// Covers commands whose result is found on the running effect or in a child effect, reached
// through the list of running effects.
TEST_F(FxOpcodeTest, ChildEffectsAndTheLog) {
    Run({
        {"20 log", [](auto& w) { w.Op(20); },
         [&](FxObject* o) {
             FxData* fx = m_fx->GetFirstRunning();
             ASSERT_NE(fx, nullptr);
             EXPECT_NE(fx->flags & FX_HAS_LOG_LIST, 0u);
             // After the push, the log command and the pop, the count must be back at 1; an extra
             // reference would keep the object alive too long.
             EXPECT_EQ(o->GetRefCount(), 1);
         }},
        {"27 at a point", [](auto& w) { w.Op(27).String("puff").Range(4, 4).Range(5, 5).Range(6, 6); },
         [&](FxObject*) {
             // The parent is first in the running list and the child follows it. The child can be
             // found because its script waits instead of ending.
             const FxData* child = m_fx->GetNextRunning(m_fx->GetFirstRunning());
             ASSERT_NE(child, nullptr);
             Near3(child->pos, 4.0f, 5.0f, 6.0f);
         },
         "", false},
        {"120 at the current object", [](auto& w) { w.Op(120).String("puff"); },
         [&](FxObject*) {
             const FxData* child = m_fx->GetNextRunning(m_fx->GetFirstRunning());
             ASSERT_NE(child, nullptr);
             Near3(child->pos, 1.0f, 2.0f, 3.0f);
         },
         "", false},
    });
}

// Every defined opcode is one of the interpreter's own or a configuring
// command; 122..259 are not, and are skipped as one word.
TEST_F(FxOpcodeTest, UndefinedOpcodesAreSkippedAsOneWord) {
    // Takes values below the configuring commands, both ends of the gap from 122 to 259, and one
    // above the last opcode, so a range check that is off by one would show.
    for (uint32_t op : {0u, 3u, 122u, 259u, 261u}) {
        SCOPED_TRACE(op);
        // The unknown opcode stands directly before the create. If it were skipped as more than
        // one word, the create would be damaged and no spark would appear; if the script stopped
        // there, the result would be the same.
        LoadEffects({{"test", FxScriptWriter().Op(op).Create("spark").Wait().Bytes()}});
        DebugCapture log;
        ASSERT_NE(Start("test"), nullptr);
        m_fx->Update();
        EXPECT_EQ(Effects().size(), 1u);
        EXPECT_NE(log.All().find("Fx System got unknown opcode"), std::string::npos);
        Reset();
    }
}

}  // namespace
