/*
 * Carries out the effect-script commands that configure an effect object, such as its life,
 * motion, emitters, particles, lights, sounds and screen effects. An opcode indexes a table built
 * at compile time, whose entry wraps the execution state and the decoded operands in a short-lived
 * Command and runs the function of the opcode's group. Nearly all state outlives the command in
 * the pushed object, so order matters: an emitter, light or streamer has to be created before the
 * commands that tune it. Bone lists A and B wait in the execution state until a command takes and
 * clears them. Commands that find nothing to work on usually print a warning and are counted as
 * missed.
 */
#include "game/effects/fx_opcodes.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_rumble.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

// Floor for the lower damping bound, so that a script's 0 does not reach the particles as a
// damping of exactly zero.
constexpr float kLeastDamping = 1e-6f;
constexpr float kLightRange = 1000000.0f;
constexpr float kLightLinearAttenuation = 0.1f;
constexpr float kTurnSeconds = 1.0f / 120.0f;
constexpr uint32_t kEndImpulse = 16;  // the queued push is delivered as one impulse
constexpr uint32_t kHitGroundLayer = 0x20000;
constexpr uint32_t kHitObjectsLayer = 0x50000;
// Not just the OR of the two layers above, which would be 0x70000: the lowest bit is set too. Code
// that turns on the second kind of hit therefore has to choose this constant instead of merging
// bits.
constexpr uint32_t kHitBothLayer = 0x70001;
constexpr int kPools = FX_POOL_COUNT;

using Operand = FxOperand;

// May be null. The callers here test the result, and then each subsystem pointer, before using it.
Game* TheGame() {
    return g_game;
}

// A script's float as a whole number for a warning: clamped to the int range, NaN as 0.
int WholeForWarning(float v) {
    // NaN is the one value that differs from itself, and converting it to int would be undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. The next float up no longer fits an int, so from
    // here on the result is pinned to INT_MAX.
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return int(v);
}

// One command being run: a view on the execution state and operands, built for a single call and
// then dropped. Nothing stored here survives to the next command, so lasting state belongs in
// FxExecution or in the effect object.
class Command {
  public:
    Command(FxExecution& e, const Operand* o, uint32_t op) : m_e(e), m_o(o), m_op(op) {}

    const char* Name() const { return m_e.fx->fxName; }
    FxSystem* System() const { return m_e.system; }
    // Takes a name from list A, or gives null, in which case callers work without a bone. Call it
    // before ClearA, which drops the pointer it reads.
    const char* PickA() const { return m_e.system->PickName(m_e.listA); }
    const char* PickB() const { return m_e.system->PickName(m_e.listB); }
    // Bone lists are used up by the command that takes them. Without the clearing, the next bone
    // command in the script would silently reuse this one's list.
    void ClearA() { m_e.listA = nullptr; }
    void ClearAB() { m_e.listA = m_e.listB = nullptr; }

    // A command that cannot do what it names says why, and is counted as
    // missed: it ran but took no effect.
    template <class... Args>
    void Fail(const char* format, Args... args) const {
        KIV_DebugPrint(format, args...);
        m_e.system->CountMissed(m_op);
    }

    // The pushed effect object, or null after the warning "Fx : Failed to <what> (no fxpush)".
    FxObject* Pushed(const char* what) const {
        auto* object = m_e.PushedEffect();
        if (object == nullptr) Fail("Fx : Failed to %s (no fxpush)\n%s", what, Name());
        return object;
    }
    // The last particle emitter of the pushed object, or null after the warning.
    FxParticleObj* Particles(const char* what) const {
        // A missing object and an object without a particle emitter end in the same warning, since
        // either way the script lacks the EmitParticle command that has to come first.
        FxObject* object = m_e.PushedEffect();
        FxParticleObj* emitter = object != nullptr ? object->LastParticleEmitter() : nullptr;
        if (emitter == nullptr) Fail("Fx : Failed to set particle %s (need EmitParticle)\n%s", what, Name());
        return emitter;
    }
    // The last streamer of the pushed object, or null after the warning.
    Streamer* LastStreamer(const char* what) const {
        FxObject* object = m_e.PushedEffect();
        Streamer* streamer = object != nullptr ? object->LastStreamer() : nullptr;
        if (streamer == nullptr) Fail("Fx : Failed to set streamer %s (need a streamer)\n%s", what, Name());
        return streamer;
    }
    // Whether the index lies in [low, high]; else the warning.
    bool Index(uint32_t value, uint32_t low, uint32_t high, const char* what) const {
        // Both ends are included. The value is unsigned, so a negative number in a script arrives
        // as a huge one and is refused by the upper test.
        if (value >= low && value <= high) return true;
        Fail("Fx : Invalid %s %u (%u..%u)\n%s", what, value, low, high, Name());
        return false;
    }

    // The handler of a configuring command, null for any other value.
    static FxCommandHandler HandlerFor(uint32_t op);

  private:
    using Group = void (Command::*)(uint32_t op);
    // The function of the command's group, null for any value that is not a configuring command.
    static constexpr Group GroupOf(uint32_t op);
    // One command's handler: its group's function for that opcode alone
    // (inlined, so that what the group does for other opcodes drops out).
    template <uint32_t Op>
    static void RunOne(FxExecution& e, uint32_t, const Operand* o);
    template <size_t... Ops>
    static constexpr std::array<FxCommandHandler, sizeof...(Ops)> Handlers(std::index_sequence<Ops...>);

    [[gnu::always_inline]] inline void LifeAndScale(uint32_t op);
    [[gnu::always_inline]] inline void Motion(uint32_t op);
    [[gnu::always_inline]] inline void Hits(uint32_t op);
    [[gnu::always_inline]] inline void Emitter(uint32_t op);
    [[gnu::always_inline]] inline void ParticleEmitter(uint32_t op);
    [[gnu::always_inline]] inline void ParticleSetup(uint32_t op);
    [[gnu::always_inline]] inline void Textures(uint32_t op);
    [[gnu::always_inline]] inline void UV(uint32_t op);
    [[gnu::always_inline]] inline void Lights(uint32_t op);
    [[gnu::always_inline]] inline void Fog(uint32_t op);
    [[gnu::always_inline]] inline void Sound(uint32_t op);
    [[gnu::always_inline]] inline void CameraAndTime(uint32_t op);
    [[gnu::always_inline]] inline void PostEffects(uint32_t op);
    [[gnu::always_inline]] inline void Streamers(uint32_t op);
    [[gnu::always_inline]] inline void RenderState(uint32_t op);
    [[gnu::always_inline]] inline void ChildEffects(uint32_t op);
    // 50 and 61 (and 51-53, 118 first): the object hits the ground.
    static void HitGround(FxObject* t);

    FxExecution& m_e;
    const Operand* m_o;
    // The same value that the group function receives as its argument: the argument picks the
    // case, and this copy lets Fail count the miss without being told the opcode.
    uint32_t m_op;
};

// The layer is chosen from the objects flag before the ground flag is set, and command 60 does the
// reverse. So 50 then 60, or 60 then 50, both end with kHitBothLayer, whereas a fixed layer here
// would undo an earlier 60.
void Command::HitGround(FxObject* t) {
    t->SetCollisionLayer((t->m_flags & FX_OBJ_HITS_OBJECTS) != 0 ? kHitBothLayer : kHitGroundLayer, nullptr);
    t->m_flags |= FX_OBJ_HITS_GROUND;
}

void Command::LifeAndScale(uint32_t op) {
    const Operand* o = m_o;
    // Cleared as a set before a new curve is chosen, so that an object follows at most one scale
    // curve at a time.
    constexpr uint32_t curves = FX_OBJ_SCALE_LINEAR | FX_OBJ_SCALE_EXPONENTIAL | FX_OBJ_SCALE_LOGARITHMIC;
    switch (op) {
        case 8: {
            float low = o[0].f, high = o[1].f;
            // A reversed range collapses to its first value: 5 to 3 becomes 5 to 5, a fixed life
            // of 5. The command still takes effect, so this prints directly and does not go
            // through Fail, which would count it as missed.
            if (high < low) {
                KIV_DebugPrint("Fx : Invalid lifeSpan range (using min)\n%d > %d", WholeForWarning(low),
                               WholeForWarning(high));
                high = low;
            }
            // Drawn before the object is looked up, so a random number is asked for even when
            // there is no object to receive it.
            const float life = RandomRange(low, high);
            if (FxObject* t = Pushed("set lifespan")) {
                t->m_maxLife = life;
                // Starting the timer again means that a repeated command gives the object a whole
                // new span, not what was left of the old one.
                t->m_lifeTimer = 0.0f;
                t->m_flags |= FX_OBJ_LIFE;
            }
            break;
        }
        case 9:
            if (FxObject* t = Pushed("set fade in")) {
                // The operands are the start and end times of the fade, kept as a delay and a
                // rate. From 1 to 3 the span is 2, so the delay is 1 and the fade grows by 1 / 2 =
                // 0.5 per unit of time.
                const float span = o[1].f - o[0].f;
                t->m_fadeInDelay = o[0].f;
                // A fade of no length (or a backward one) is full at once.
                t->m_fadeInRate = span > 0.0f ? 1.0f / span : 0.0f;
                t->m_flags |= FX_OBJ_FADE_IN | FX_OBJ_FADE_IN_DELAY;
                t->SetFade(0.0f);
            }
            break;
        case 10:
            if (FxObject* t = Pushed("set fade out")) {
                t->m_fadeOutTime = o[0].f;
                t->m_flags |= FX_OBJ_FADE_OUT;
            }
            break;
        case 11:
            if (FxObject* t = Pushed("set scale")) {
                const float scale[3] = {o[0].f, o[0].f, o[0].f};
                t->SetScale(scale);
                // Start and end are made equal and the curve bits dropped, so a curve set by an
                // earlier 12, 13 or 14 does not go on changing the fixed scale.
                t->m_scaleStart = t->m_scaleEnd = o[0].f;
                t->m_flags &= ~curves;
            }
            break;
        default:  // 12-14
            if (FxObject* t = Pushed("set scale curve")) {
                // The object takes the start scale at once, so it has the right size before the
                // curve is first stepped. Equal start and end leave no curve bit set, which makes
                // the command the same as 11.
                const float start = o[0].f, end = o[1].f;
                const float scale[3] = {start, start, start};
                t->SetScale(scale);
                t->m_scaleStart = start;
                t->m_scaleEnd = end;
                t->m_flags &= ~curves;
                // Of these three curves, the time factor is worked out for the exponential one
                // alone.
                if (op == 13) t->m_timeFactor = FxTimeFactor(start, end);
                if (start != end)
                    t->m_flags |= op == 12 ? FX_OBJ_SCALE_LINEAR
                                           : (op == 13 ? FX_OBJ_SCALE_EXPONENTIAL : FX_OBJ_SCALE_LOGARITHMIC);
            }
            break;
    }
}

void Command::Motion(uint32_t op) {
    const Operand* o = m_o;
    switch (op) {
        case 16:
        case 30: {
            FxObject* t = Pushed(op == 16 ? "apply impulse" : "apply drift");
            // The bone is picked only when there is an object, but the list is cleared in either
            // case and ahead of the early exit, so a failed push does not leave it for the next
            // command.
            const char* bone = t != nullptr ? PickA() : nullptr;
            ClearA();
            const float amount = o[0].f;
            // An amount of 0 leaves without a warning and before the keyframed state is touched,
            // so such a command does not hand the object over to physics. Command 100 differs: it
            // does so even for a zero vector.
            if (t == nullptr || amount == 0.0f) break;
            // A keyframed body is moved by its placement and not by forces, so this has to come
            // off before the impulse is applied.
            t->SetKeyframed(false);
            float impulse[3];
            if (bone != nullptr) {
                KIV_Matrix m;
                t->BoneMatrix(bone, &m);
                // 16 along the bone's forward (its second axis negated), 30 along its first axis.
                const int column = op == 16 ? 1 : 0;
                const float sign = op == 16 ? -amount : amount;
                // The matrix is stored by rows of four, so a column is read in steps of 4. For
                // command 16 with an amount of 5 the impulse is -5 times (m[1], m[5], m[9]).
                for (int k = 0; k < 3; ++k) impulse[k] = sign * m.m[4 * k + column];
                // The fourth column holds the bone's position. The push is applied at that point,
                // so that one off the centre can turn the object as well as move it.
                const float at[3] = {m.m[3], m.m[7], m.m[11]};
                t->ApplyImpulse(impulse, at);
            } else {
                if (op == 16)
                    t->GetForward(impulse);
                else
                    t->GetRightAxis(impulse);
                for (float& v : impulse) v *= amount;
                t->ApplyImpulse(impulse, nullptr);
            }
            break;
        }
        case 100:
            if (FxObject* t = Pushed("apply impulse")) {
                const float impulse[3] = {o[0].f, o[1].f, o[2].f};
                t->SetKeyframed(false);
                t->ApplyImpulse(impulse, nullptr);
            }
            break;
        case 17:
            if (FxObject* t = Pushed("set gravity")) {
                // A scale of 0 keeps the current gravity scale, but the object is still taken out
                // of keyframed motion below.
                if (o[0].f != 0.0f) t->m_gravityScale = o[0].f;
                // With a scale of exactly 1 the object has nothing extra to receive, so it leaves
                // the list of objects given extra gravity.
                if (o[0].f == 1.0f) {
                    ObjectSystem* objects = TheGame() != nullptr ? TheGame()->m_objects : nullptr;
                    if (objects != nullptr) t->RemoveFromList(objects->GetList(OBJLIST_EXTRA_GRAVITY));
                }
                t->SetKeyframed(false);
            }
            break;
        case 26:
            if (FxObject* t = Pushed("rotate")) {
                const float turn[3] = {o[0].f, o[1].f, o[2].f};
                t->SetKeyframed(false);
                // The turn is queued on the object as a transient torque for 1/120 of a second,
                // delivered as a single impulse, so it gives one kick and not a lasting spin
                // force.
                Object::QueueTransientTorque(turn, kEndImpulse, t, kTurnSeconds, -1, 0.0f);
            }
            break;
        case 49:
            if (FxObject* t = Pushed("set initial rotation")) {
                KIV_Matrix turn, placed;
                KIV_Matrix::SetEulerDegrees(turn, o[0].f, o[1].f, o[2].f);
                // The second argument receives the product. The turn is combined with the present
                // transform and does not replace it, so giving the command twice turns the object
                // twice.
                KIV_Matrix::Multiply(turn, placed, *t->GetTransformRef());
                t->SetTransform(false, &placed);
            }
            break;
        case 28:
            if (FxObject* t = Pushed("set height offset")) {
                float at[3];
                t->GetLocation(at);
                // The third component is the height. The offset is added to where the object is
                // now, so repeats add up: from 10, two offsets of 2.5 end at 15.
                at[2] += o[0].f;
                t->SetPosition(false, at);
            }
            break;
        case 50:
        case 61:
            if (FxObject* t = Pushed("set hit ground")) HitGround(t);
            break;
        case 60:
            if (FxObject* t = Pushed("set hit objects")) {
                // The mirror of HitGround: the ground flag is read first, so that an object
                // already hitting the ground moves to the layer for both and keeps that behaviour.
                t->SetCollisionLayer((t->m_flags & FX_OBJ_HITS_GROUND) != 0 ? kHitBothLayer : kHitObjectsLayer,
                                     nullptr);
                t->m_flags |= FX_OBJ_HITS_OBJECTS;
            }
            break;
        case 62:
            if (FxObject* t = Pushed("orient along motion")) t->m_flags |= FX_OBJ_ORIENT_MOTION;
            break;
        case 117:
            // FX_OBJ2_ bits belong to m_flags2 and FX_OBJ_ bits to m_flags. The two words are
            // numbered separately, so a bit put in the wrong word would mean something else.
            if (FxObject* t = Pushed("face direction")) t->m_flags2 |= FX_OBJ2_FACE_DIRECTION;
            break;
        case 121:
            if (FxObject* t = Pushed("set inert")) t->SetFlags(OBJ_INERT, true);
            break;
        default:  // 22
            if (FxObject* t = Pushed("set invisible")) t->SetVisible(false);
            break;
    }
}

// Sets what happens when the object dies (29) or hits something (51, 52, 53, 118). The hit
// commands also make the object collide with the ground, since without that no ground hit could
// occur, while the death command leaves collision alone.
void Command::Hits(uint32_t op) {
    const Operand* o = m_o;
    if (op == 29) {
        const uint8_t* script = System()->FindScript(o[0].s);
        // The script and the object are checked one after the other before leaving, so a command
        // that lacks both warns about each and is counted twice.
        if (script == nullptr) Fail("Fx : Failed to set on death (missing effect)\n%s", o[0].s);
        FxObject* t = Pushed("set on death");
        if (t == nullptr || script == nullptr) return;
        // Keeps a pointer into the script data and not a copy, so that data has to stay in place
        // for as long as the object may still die.
        t->m_onDeath = script;
        t->m_flags |= FX_OBJ_ON_DEATH;
        return;
    }
    const uint8_t* script = nullptr;
    if (op == 53) {
        script = System()->FindScript(o[0].s);
        if (script == nullptr) Fail("Fx : Failed to set on hit (missing effect)\n%s", o[0].s);
    }
    FxObject* t = Pushed("set on hit");
    if (t == nullptr) return;
    // Done before the script is tested: a 53 whose effect is missing still makes the object hit
    // the ground, but sets no on-hit script.
    HitGround(t);
    switch (op) {
        case 51:
            t->m_flags |= FX_OBJ_HIT_DELETE;
            break;
        case 52:
            t->m_flags |= FX_OBJ_HIT_DEATH;
            break;
        case 53:
            if (script == nullptr) break;
            t->m_onHit = script;
            t->m_flags |= FX_OBJ_ON_HIT;
            // The unsigned operand is kept as a signed count, so 0xFFFFFFFF is stored as -1.
            t->m_hitsLeft = int32_t(o[1].u);
            t->m_hitDelay = o[2].f;
            t->m_hitLast = 0.0f;
            break;
        default: {  // 118
            t->m_hitForce = o[0].f;
            t->m_areaDamage = AreaDamage::Make(o[1].f, o[2].f, o[3].f);
            t->m_flags2 |= FX_OBJ2_AREA_DAMAGE;
            break;
        }
    }
}

void Command::Emitter(uint32_t op) {
    const Operand* o = m_o;
    if (op == 42) {
        FxObject* t = Pushed("stop emitter");
        if (t == nullptr) return;
        // Command 42 deals with the first emitter slot only, whatever the others hold. The array
        // pointer is tested first because an object may have no emitter array.
        if (t->m_emitters == nullptr || (t->m_emitters[0].flags & FX_EMIT_IN_USE) == 0) {
            Fail("Fx : Failed to stop emitter (no emitter)\n%s", Name());
            return;
        }
        t->m_emitters[0].stopTimer = o[0].f;
        return;
    }
    const char* effect = o[0].s;
    const uint8_t* script = System()->FindScript(effect);
    // Copied before the clearing below, because the emitter is filled in much later. The lists are
    // used up even when the object or the script turns out to be missing.
    const uint8_t* listA = m_e.listA;
    const uint8_t* listB = m_e.listB;
    // What is cleared matches what is used: 23 takes no bone and leaves both lists alone, 24 takes
    // list A, and 25, 48 and 54 take both.
    if (op == 24)
        ClearA();
    else if (op != 23)
        ClearAB();
    FxObject* t = Pushed("emit");
    if (t == nullptr) return;
    // Tested before a slot is asked for, so a misspelt effect name does not use up one of the
    // object's limited emitter slots.
    if (script == nullptr) {
        Fail("Fx : Failed to emit for fx %s\nCouldn't find fx %s", Name(), effect);
        return;
    }
    FxEmitterObj* emitter = t->NewEmitter();
    if (emitter == nullptr) {
        Fail("Fx : Failed to emit for fx %s\nToo many emitters (limit is %d)", Name(), FX_EMITTER_SLOTS);
        return;
    }
    // A name longer than the field is cut short and still ends with a zero. That does no harm to
    // the emission, which has the script pointer on the next line.
    std::snprintf(emitter->name, sizeof(emitter->name), "%s", effect);
    emitter->offset = script;
    emitter->time = o[1].f;
    // The timer starts one interval below zero: with an interval of 0.5, time is 0.5 and timer is
    // -0.5.
    emitter->timer = -o[1].f;
    switch (op) {
        case 23:
            emitter->flags |= FX_EMIT_AT_OBJECT;
            break;
        case 24:
            emitter->flags |= FX_EMIT_AT_BONE;
            // The list itself is stored, not a name picked from it, so the choice of a bone is
            // left to the moment of emission. Particle emitters differ: they keep one name picked
            // when the command runs.
            emitter->parentBone = listA;
            break;
        case 48:
            emitter->flags |= FX_EMIT_ATTACHED;
            emitter->parentBone = listA;
            emitter->childBone = listB;
            break;
        default:  // 25, 54
            emitter->flags |= FX_EMIT_AT_BONE_MATRIX;
            emitter->parentBone = listA;
            emitter->childBone = listB;
            if (op == 54) {
                for (int k = 0; k < 3; ++k) {
                    // Operands 2 to 4 are the lowest angles and 5 to 7 the highest. For k = 1 the
                    // range runs from operand 3 to operand 6.
                    emitter->randomRotMin[k] = o[2 + k].f;
                    emitter->randomRotMax[k] = o[5 + k].f;
                }
                emitter->flags |= FX_EMIT_RANDOM_ROTATION;
                t->m_flags |= FX_OBJ_RANDOM_ROTATION;
            }
            break;
    }
    t->m_flags |= FX_OBJ_EMITTERS;
}

void Command::ParticleEmitter(uint32_t op) {
    const Operand* o = m_o;
    if (op == 102) {
        FxObject* t = Pushed("start dir particle");
        if (t == nullptr) return;
        FxParticleObj* emitter = t->LastParticleEmitter();
        if (emitter == nullptr) {
            Fail("Fx : Failed to start dir particle (need EmitParticleRef)\n%s", Name());
            return;
        }
        // The emitter is stepped here and now by one frame's time, so its size, speed, colour and
        // other settings have to be given before command 102.
        FxStepParticleEmitter(t, emitter, System()->GetFrameTime());
        t->ClearLastParticleEmitter();
        return;
    }
    const uint32_t pool = o[0].u;
    const float interval = o[1].f;
    const char* bone = nullptr;
    FxObject* t = Pushed("emit particles");
    if (op == 40) {
        if (t != nullptr) bone = PickA();
        ClearA();
    }
    // The object is tested first, so a missing one gives only its own warning. The pool is checked
    // before a slot is taken, so a bad number uses none up.
    if (t == nullptr || !Index(pool, 0, kPools - 1, "particle pool")) return;
    FxParticleObj* emitter = t->NewParticleEmitter();
    if (emitter == nullptr) {
        Fail("Fx : Failed to emit particles for fx %s\nToo many particle emitters (limit is %d)", Name(),
             FX_PARTICLE_EMITTER_SLOTS);
        return;
    }
    // Comes before the switch, whose cases add flags and places to what this leaves in the
    // emitter. Done afterwards, it could wipe them.
    FxInitParticleEmitter(emitter, pool, interval, m_e.fx->pLockObject);
    float at[3];
    t->GetLocation(at);
    switch (op) {
        case 31:
            emitter->flags |= FX_PARTICLES_IN_VOLUME;
            break;
        case 39:
            emitter->flags |= FX_PARTICLES_AT_OBJECT;
            break;
        case 40:
            emitter->flags |= FX_PARTICLES_AT_BONE;
            emitter->parentBone = bone;
            break;
        case 41:
            // Equal corners make the volume a single point: the object's position at this moment.
            // No flag ties the emitter to the object or to a bone, unlike 39 and 40.
            std::memcpy(emitter->minLoc, at, sizeof(at));
            std::memcpy(emitter->maxLoc, at, sizeof(at));
            t->GetForward(emitter->lastAxis);
            break;
        default:  // 45
            for (int k = 0; k < 3; ++k) {
                // Operands 2 to 4 are a fixed point, written to both corners, and 5 to 7 the axis.
                emitter->minLoc[k] = emitter->maxLoc[k] = o[2 + k].f;
                emitter->lastAxis[k] = o[5 + k].f;
            }
            break;
    }
    // Works from the flags, bone, corners and axis set above, so it has to follow the switch. It
    // gives the emitter a position and axis before its first step.
    FxParticleEmitterPlace(t, emitter, emitter->lastPos, emitter->lastAxis);
    t->m_flags |= FX_OBJ_PARTICLES;
}

void Command::ParticleSetup(uint32_t op) {
    const Operand* o = m_o;
    // Read for the whole group, so a command added to it needs at least two operands, even if it
    // uses neither of these.
    const float a = o[0].f, b = o[1].f;
    // One row for a command that sets a low and a high value: the opcode, the word for the
    // warning, and the two emitter fields to write. A new command of this kind needs a row here
    // and an entry in GroupOf.
    struct Range {
        uint32_t op;
        const char* what;
        float FxParticleObj::*min;
        float FxParticleObj::*max;
    };
    static const Range kRanges[] = {
        {32, "blur", &FxParticleObj::blurMin, &FxParticleObj::blurMax},
        {33, "size", &FxParticleObj::sizeMin, &FxParticleObj::sizeMax},
        {34, "scale rate", &FxParticleObj::scaleRateMin, &FxParticleObj::scaleRateMax},
        {35, "damping", &FxParticleObj::dampingMin, &FxParticleObj::dampingMax},
        {36, "speed", &FxParticleObj::speedMin, &FxParticleObj::speedMax},
        {37, "life span", &FxParticleObj::lifeSpanMin, &FxParticleObj::lifeSpanMax},
        {38, "cone angle", &FxParticleObj::coneAngleMin, &FxParticleObj::coneAngleMax},
        {72, "gravity", &FxParticleObj::gravityMin, &FxParticleObj::gravityMax},
    };
    for (const Range& range : kRanges) {
        if (range.op != op) continue;
        if (FxParticleObj* e = Particles(range.what)) {
            // The test is written as "not at least" so that NaN is caught along with 0 and
            // negative numbers. A damping of 0 to 0.5 is stored as 0.000001 to 0.5, while other
            // ranges keep their low value as given.
            e->*range.min = op == 35 && !(a >= kLeastDamping) ? kLeastDamping : a;
            e->*range.max = b;
        }
        // Leaves after the matching row even if there was no emitter. Otherwise the opcode would
        // fall into the switch's default and be taken for a fade.
        return;
    }
    switch (op) {
        case 43:
            if (FxParticleObj* e = Particles("texture coordinates")) {
                e->uLeft = o[0].f;
                e->uRight = o[1].f;
                e->vTop = o[2].f;
                e->vBottom = o[3].f;
            }
            break;
        case 44: {
            FxParticleObj* e = Particles("colour");
            if (e == nullptr) break;
            // Each value kept to 0..255 (not a number as 0), as the colour words are.
            auto byte = [](float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; };
            // The first operand goes into the last place: 255, 10, 20, 30 is stored as 10, 20, 30,
            // 255.
            e->color[0] = byte(o[1].f);
            e->color[1] = byte(o[2].f);
            e->color[2] = byte(o[3].f);
            e->color[3] = byte(o[0].f);
            break;
        }
        case 70:
        case 71:
            if (FxParticleObj* e = Particles("axis")) {
                KIV_Matrix::SetEulerDegrees(e->axisMat, o[0].f, o[1].f, o[2].f);
                // The two axis modes exclude each other, so both bits are cleared and the later of
                // a 70 and a 71 wins.
                e->flags &= ~(FX_PARTICLES_FIXED_AXIS | FX_PARTICLES_RELATIVE_AXIS);
                if (op == 70) {
                    // The axis is copied because the result is written back over it. Only the 3x3
                    // part of the matrix is applied, as a direction has no position. Command 70
                    // turns the axis once, here, while 71 just keeps the matrix and marks it as
                    // relative.
                    const float axis[3] = {e->lastAxis[0], e->lastAxis[1], e->lastAxis[2]};
                    KIV_Matrix::TransformPointsMasked(axis, 1, e->axisMat, e->lastAxis, KIV_MATRIX_HAS_3X3);
                    e->flags |= FX_PARTICLES_FIXED_AXIS;
                } else {
                    e->flags |= FX_PARTICLES_RELATIVE_AXIS;
                }
            }
            break;
        default:  // 73
            if (FxParticleObj* e = Particles("fadeinout")) {
                // An emitter takes one fade. A second command is refused, since it would replace
                // the pointer to the colour table that the first one made.
                if ((e->flags & FX_PARTICLES_FADE_SET) != 0) {
                    Fail("Fx : Failed to setup particle fadeinout (duplicate fade command)\n%s", Name());
                    break;
                }
                e->colorTable = FxParticleColorTable::Create();
                FxBuildParticleFade(*e, o[0].f, o[1].f, o[2].f, e->colorTable);
                e->flags |= FX_PARTICLES_FADE_SET;
            }
            break;
    }
}

void Command::Textures(uint32_t op) {
    const Operand* o = m_o;
    if (op == 99) {
        const uint32_t stage = o[1].u;
        FxObject* t = Pushed("set texture animation");
        if (t == nullptr || !Index(stage, 1, FX_TEXTURE_STAGES, "texture stage")) return;
        FxTexAnimObj* anim = t->TexAnimBlock();
        // Scripts count stages from 1 and the arrays from 0. Stage 3 gives i = 2, so bit 4 is used
        // in the block's flags and the object flag is FX_OBJ2_TEXANIM_1 shifted by 2, which needs
        // the stages' flags to be neighbouring bits in stage order.
        const int i = int(stage) - 1;
        anim->numFrames[i] = float(o[2].u);
        anim->fps[i] = o[3].f;
        anim->curFrame[i] = 0.0f;
        anim->slop[i] = 0.0f;
        // The bit is cleared as well as set, so a later command can turn the option off again for
        // its stage.
        if (o[4].u != 0)
            anim->flags |= 1u << i;
        else
            anim->flags &= ~(1u << i);
        t->m_flags2 |= FX_OBJ2_TEXANIM_1 << i;
        return;
    }
    // 101: the texture goes on the stage of the pushed object's own shader copy.
    const uint32_t stage = o[0].u;
    if (m_e.current == nullptr) {
        m_e.system->CountMissed(m_op);  // quietly: there is nothing to set it on
        return;
    }
    FxObject* t = Pushed("set texture");
    if (t == nullptr || !Index(stage, 1, FX_TEXTURE_STAGES, "texture stage")) return;
    RenderSystem* render = TheGame() != nullptr ? TheGame()->m_render : nullptr;
    GFX_Texture* texture = render != nullptr ? render->FindTexture(o[2].s) : nullptr;
    // Without a render system the lookup also gives null and ends in this warning. The stage keeps
    // whatever texture it had before.
    if (texture == nullptr) {
        Fail("Fx : Failed to find texture %s\n%s", o[2].s, Name());
        return;
    }
    t->m_stageTexture[stage - 1] = texture;
}

void Command::UV(uint32_t op) {
    const Operand* o = m_o;
    const uint32_t layer = o[0].u;
    FxObject* t = Pushed("set uv animation");
    if (t == nullptr || !Index(layer, 1, FX_UV_LAYERS, "uv layer")) return;
    FxUVScrollObj* uv = t->UVBlock();
    const int i = int(layer) - 1;
    FxUVLayer& l = uv->layer[i];
    switch (op) {
        case 64:
            // Start angle, a rate between two (degrees per second), the centre turned about.
            uv->rotation[i] = o[1].f;
            // The rate is drawn once, when the command runs. The layer then keeps it until the
            // command is given again.
            l.rotationRate = RandomRange(o[2].f, o[3].f);
            l.centre[0] = o[4].f;
            l.centre[1] = o[5].f;
            break;
        case 65:
            l.mode = FX_UV_SCALE_RANDOM;
            l.scaleStart[0] = o[1].f;
            l.scaleStart[1] = o[2].f;
            l.scaleEnd[0] = o[3].f;
            l.scaleEnd[1] = o[4].f;
            break;
        case 69:
            // Offsets, then u and v per second.
            uv->translation[i][0] = o[1].f;
            uv->translation[i][1] = o[2].f;
            l.scroll[0] = o[3].f;
            l.scroll[1] = o[4].f;
            break;
        default:  // 66-68
            // The order here is linear, logarithmic, exponential. The object scale (12-14), light
            // fades (103-105) and fog fades (107-109) have exponential before logarithmic, so the
            // mappings cannot be shared.
            l.mode = op == 66 ? FX_UV_SCALE_LINEAR : (op == 67 ? FX_UV_SCALE_LOGARITHMIC : FX_UV_SCALE_EXPONENTIAL);
            for (int k = 0; k < 2; ++k) {
                l.scaleStart[k] = o[1 + k].f;
                l.scaleEnd[k] = o[3 + k].f;
                l.scaleFactor[k] = FxTimeFactor(l.scaleStart[k], l.scaleEnd[k]);
                // The layer shows its start scale at once, without waiting for the first step of
                // the curve.
                uv->scale[i][k] = l.scaleStart[k];
            }
            l.scaleRate = o[5].f;
            // The curve counts from the block's present time. With 0 here, a layer set up late
            // would begin part of the way through its curve.
            l.startTime = uv->curTime;
            break;
    }
    // Relies on the layers' flags being neighbouring bits: layer 2 gives i = 1 and so the bit
    // after FX_OBJ_UV_LAYER_1.
    t->m_flags |= FX_OBJ_UV_LAYER_1 << i;
}

void Command::Lights(uint32_t op) {
    const Operand* o = m_o;
    Game* game = TheGame();
    switch (op) {
        case 74: {
            FxObject* t = Pushed("set light");
            const char* point = t != nullptr ? PickA() : nullptr;
            ClearA();
            if (t == nullptr) return;
            // An index of 0 or more means that the object already holds a light in the renderer.
            // It is switched off before the index is reset to -1 below, as afterwards nothing here
            // would know which light to turn off.
            if (t->m_lightIndex >= 0 && game != nullptr && game->m_render != nullptr)
                game->m_render->DisableLight(t->m_lightIndex);
            D3D9_Light& light = t->m_light;
            // The whole light starts afresh, so specular, ambient and range settings from 88, 89
            // and 90 are lost. Those commands have to follow 74.
            light = D3D9_Light{};
            light.type = D3DLIGHT_POINT;
            // Scripts give colours from 0 to 255 and Direct3D takes 0 to 1: 255 becomes 1.0 and 51
            // becomes 0.2. Nothing is clamped, so 510 gives a light of double strength.
            light.diffuse = {o[0].f / 255.0f, o[1].f / 255.0f, o[2].f / 255.0f, 1.0f};
            light.range = kLightRange;
            light.falloff = 0.0f;
            light.attenuation0 = 1.0f;
            // Direct3D divides brightness by the constant term plus the linear term times the
            // distance. With 1 and 0.1, a light at distance 10 is at 1 / (1 + 1), half its
            // strength.
            light.attenuation1 = kLightLinearAttenuation;
            t->m_lightRefPt = point;
            t->m_lightIndex = -1;
            t->m_flags |= FX_OBJ_LIGHT;
            return;
        }
        case 88:
        case 89:
        case 90: {
            FxObject* t = Pushed("set light");
            if (t == nullptr) return;
            if ((t->m_flags & FX_OBJ_LIGHT) == 0) {
                Fail("Fx : Failed to set light %s (no light set)\n%s",
                     op == 88 ? "specular" : (op == 89 ? "ambient" : "range"), Name());
                return;
            }
            D3D9_Light& light = t->m_light;
            if (op == 90) {
                // The script's range changes the linear falloff and not the light's cut-off
                // distance. A range of 20 gives 0.05, so brightness is halved at distance 20. A
                // range of 0 avoids the division and leaves no linear falloff.
                light.attenuation1 = o[0].f != 0.0f ? 1.0f / o[0].f : 0.0f;
                return;
            }
            D3D9_ColorValue& colour = op == 88 ? light.specular : light.ambient;
            colour = {o[0].f / 255.0f, o[1].f / 255.0f, o[2].f / 255.0f, 1.0f};
            return;
        }
        default: {  // 103-105
            const uint32_t index = o[0].u;
            FxObject* t = Pushed("fade scene light");
            if (t == nullptr || !Index(index, 0, GFX_MAX_LIGHTS - 1, "scene light")) return;
            // Cleared first, so that without a device the fade starts from black. With one, it
            // starts from the light's present colour, brought back to the script's 0 to 255 scale
            // by the factor below.
            D3D9_Light light{};
            GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
            if (device != nullptr) device->GetLight(int(index), &light);
            const float start[3] = {light.diffuse.r * 255.0f, light.diffuse.g * 255.0f, light.diffuse.b * 255.0f};
            for (int k = 0; k < 3; ++k) {
                t->m_lfRGBStart[k] = start[k];
                t->m_lfRGBEnd[k] = o[1 + k].f;
                t->m_lfTimeFactor[k] = FxTimeFactor(start[k], o[1 + k].f);
            }
            t->m_lfIndex = int32_t(index);
            t->m_flags &= ~(FX_OBJ_LIGHT_FADE_LINEAR | FX_OBJ_LIGHT_FADE_EXPONENTIAL | FX_OBJ_LIGHT_FADE_LOGARITHMIC);
            t->m_flags |= op == 103   ? FX_OBJ_LIGHT_FADE_LINEAR
                          : op == 104 ? FX_OBJ_LIGHT_FADE_EXPONENTIAL
                                      : FX_OBJ_LIGHT_FADE_LOGARITHMIC;
            return;
        }
    }
}

void Command::Fog(uint32_t op) {
    const Operand* o = m_o;
    FxObject* t = Pushed("fade fog");
    if (t == nullptr) return;
    // From the fog the camera keeps (before its draw-distance factor).
    const CameraSystem* camera = TheGame() != nullptr ? TheGame()->m_camera : nullptr;
    // Without a camera, or without a colour from it, the fade starts from black, and the near and
    // far planes below start from 0. Colours from the camera run from 0 to 1 and are multiplied by
    // 255 to match the operands.
    const float* colour = camera != nullptr ? camera->GetFogColour() : nullptr;
    for (int k = 0; k < 3; ++k) {
        t->m_fogRGBStart[k] = colour != nullptr ? colour[k] * 255.0f : 0.0f;
        t->m_fogRGBEnd[k] = o[k].f;
        t->m_fogTimeFactor[k] = FxTimeFactor(t->m_fogRGBStart[k], t->m_fogRGBEnd[k]);
    }
    t->m_fogNearPlaneStart = camera != nullptr ? camera->GetFogNear() : 0.0f;
    t->m_fogNearPlaneEnd = o[3].f;
    t->m_fogNearPlaneTimeFactor = FxTimeFactor(t->m_fogNearPlaneStart, t->m_fogNearPlaneEnd);
    t->m_fogFarPlaneStart = camera != nullptr ? camera->GetFogFar() : 0.0f;
    t->m_fogFarPlaneEnd = o[4].f;
    t->m_fogFarPlaneTimeFactor = FxTimeFactor(t->m_fogFarPlaneStart, t->m_fogFarPlaneEnd);
    // One curve at a time: the old bit has to go before the new one is set, or a 107 followed by a
    // 108 would leave two curves marked.
    t->m_flags2 &= ~(FX_OBJ2_FOG_LINEAR | FX_OBJ2_FOG_EXPONENTIAL | FX_OBJ2_FOG_LOGARITHMIC);
    t->m_flags2 |= op == 107 ? FX_OBJ2_FOG_LINEAR : (op == 108 ? FX_OBJ2_FOG_EXPONENTIAL : FX_OBJ2_FOG_LOGARITHMIC);
}

void Command::Sound(uint32_t op) {
    const Operand* o = m_o;
    Game* game = TheGame();
    switch (op) {
        case 56:
        case 57:
        case 58: {
            auto* t = m_e.PushedEffect();
            const char* sound = System()->PickName(o[0].p);  // an empty list plays nothing
            // 57 and 58 play at a bone, whose name is stored on the object before the sound
            // starts. 56 leaves both the bone list and the object's stored bone name as they were.
            if (op != 56) {
                if (t != nullptr) t->m_audioBoneName = PickA();
                ClearA();
            }
            if (t == nullptr) {
                Fail(op == 58 ? "Fx : Failed to play looping sound\n%s"
                              : "Fx : Failed to play sound (no fxpush)\n%s",
                     Name());
                return;
            }
            KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
            if (sound == nullptr || audio == nullptr) return;
            const bool loop = o[1].u != 0;
            // A sound of command 58 on an object attached to the player is played flat, without a
            // place in the world. The same command on other objects uses the positioned call.
            const int32_t handle = op == 58 && t->IsAttachedToPlayer()
                                       ? audio->PlaySound2D(sound, t, loop, 0, -1, 0)
                                       : audio->PlaySound(sound, t, loop, 0, -1, 0);
            // The object keeps the handle of a looping voice, which does not end by itself. The
            // handle of a sound played once is dropped.
            if (loop) t->KeepLoopingVoice(handle);
            return;
        }
        default: {  // 63
            FxObject* t = Pushed("start force feedback");
            KIV_Input* input = game != nullptr ? game->GetInput() : nullptr;
            const uint32_t loop = o[1].u;
            const float low = o[3].f, high = o[4].f;
            if (t == nullptr || input == nullptr) return;
            // A rumble that does not loop and has no strength at either end would do nothing, so
            // it is not started. This and the other early exits leave a rumble that is already
            // running untouched.
            if (loop == 0 && low == 0.0f && high == 0.0f) return;
            if (o[2].u != 0 && !t->IsInFrustum()) return;  // only when the object is in view
            // The old rumble is stopped before its handle is overwritten, since the object has
            // room for only one.
            if (t->m_ff != 0) StopRumble(input, &t->m_ff);
            t->m_ff = StartRumble(-1, o[0].s, input, 0, loop != 0, loop != 0);
            t->m_ffMin = low;
            t->m_ffMax = high;
            t->m_flags |= FX_OBJ_FORCE_FEEDBACK;
            return;
        }
    }
}

void Command::CameraAndTime(uint32_t op) {
    const Operand* o = m_o;
    Game* game = TheGame();
    switch (op) {
        case 59:
            if (FxObject* t = Pushed("shake the screen")) {
                t->m_ssAmplitude = o[0].f;
                t->m_ssProximity = o[1].f;
                t->m_ssTimer = o[2].f;
                t->m_flags |= FX_OBJ_SCREEN_SHAKE;
            }
            break;
        case 114:
            // Slow motion and camera paths act on the game and not on an object, so no push is
            // needed. Without a game or camera they do nothing and are not counted as missed.
            if (game != nullptr) game->SetSlowMotion(o[0].f, o[1].f);
            break;
        default:  // 115, 116
            if (game != nullptr && game->m_camera != nullptr) game->m_camera->PlayCameraPath(o[0].s, op == 115 ? 1 : 2, 0);
            break;
    }
}

// The object is its post effect's owner: its id names the requests.
void Command::PostEffects(uint32_t op) {
    const Operand* o = m_o;
    PostFxSystem* post = TheGame() != nullptr ? TheGame()->m_postFx : nullptr;
    FxObject* t = Pushed("set post effect");
    if (t == nullptr || post == nullptr) return;
    // Handled ahead of PostFxId, because removal needs only the id that the object already has. 0
    // means that there is none, and it is written back so that the object no longer names removed
    // requests.
    if (op == 96) {
        if (t->m_postfxid != 0) post->Remove(t->m_postfxid, false);
        t->m_postfxid = 0;
        return;
    }
    const uint32_t id = t->PostFxId();
    switch (op) {
        case 91:
            post->AddColour(id, o[0].f, o[1].f, o[2].f, o[3].f);
            break;
        case 92:
            post->AddBlur(id, o[0].f);
            break;
        case 112:
            post->AddSecondBlur(id, o[0].f);
            break;
        case 93:
        case 113: {
            // Both circles about the middle of the screen.
            const float circles[8] = {0.5f, 0.5f, o[0].f, o[1].f, 0.5f, 0.5f, o[2].f, o[3].f};
            if (op == 93)
                post->AddRadialBlur(id, circles);
            else
                post->AddSecondRadialBlur(id, circles);
            break;
        }
        case 119: {
            // Packs the three operands under a full alpha byte: 255, 128, 0 gives 0xFFFF8000. The
            // masks keep the low byte of each, so 256 counts as 0 and does not spill into the next
            // colour.
            const uint32_t colour = 0xFF000000u | (o[0].u & 0xFFu) << 16 | (o[1].u & 0xFFu) << 8 | (o[2].u & 0xFFu);
            post->AddAfterburn(id, colour, o[3].f);
            break;
        }
        case 94:
            post->SetTiming(true, id, o[0].f, o[1].f, o[2].f);
            break;
        case 95:
            post->SetDistanceFade(true, id, o[0].f, o[1].f);
            break;
        default:  // 97
            post->SetFrustumFade(true, id, o[0].f, o[1].f);
            break;
    }
    // A new post effect starts where its object stands.
    t->PlacePostFx();
}

void Command::Streamers(uint32_t op) {
    const Operand* o = m_o;
    switch (op) {
        case 77:
        case 78: {
            FxObject* t = Pushed("create streamer");
            const char* bone = op == 78 && t != nullptr ? PickA() : nullptr;
            if (op == 78) ClearA();
            // The new streamer is the one that the tuning commands 79 to 87 then find as the last,
            // so they have to follow it in the script.
            if (t != nullptr && t->NewStreamer(bone) == nullptr)
                Fail("Fx : Failed to create streamer (limit is %d)\n%s", FX_STREAMER_SLOTS, Name());
            return;
        }
        case 85: {
            Streamer* s = LastStreamer("texture");
            if (s == nullptr) return;
            RenderSystem* render = TheGame() != nullptr ? TheGame()->m_render : nullptr;
            GFX_Texture* texture = render != nullptr ? render->FindTexture(o[0].s) : nullptr;
            if (texture == nullptr) {
                Fail("Fx : Failed to find streamer texture %s\n%s", o[0].s, Name());
                return;
            }
            s->SetTexture(texture);
            return;
        }
        case 86:
            // The middle two operands change places on the way: 1, 2, 3, 4 in the script is passed
            // as 1, 3, 2, 4.
            if (Streamer* s = LastStreamer("uv")) s->SetUV(o[0].f, o[2].f, o[1].f, o[3].f);
            return;
        case 87:
            if (Streamer* s = LastStreamer("transparency")) s->SetTransparency(o[0].u);
            return;
        case 84:
            if (Streamer* s = LastStreamer("length")) s->SetLength(o[0].f);
            return;
        default: {  // 79-83
            Streamer* s = LastStreamer("ramp");
            if (s == nullptr) return;
            float points[4];
            // A ramp comes as a count and raw script bytes, and is widened to the four points that
            // the streamer takes.
            FxRampPoints(o[0].n, o[0].p, points);
            if (op == 79)
                s->SetThickness(points);
            else
                s->SetColourRamp(int(op) - 80, points);  // 80 alpha, 81 red, 82 green, 83 blue
            return;
        }
    }
}

void Command::RenderState(uint32_t op) {
    const Operand* o = m_o;
    Game* game = TheGame();
    FxObject* t = Pushed("set render state");
    if (t == nullptr) return;
    switch (op) {
        case 46:
            t->m_flags |= FX_OBJ_KITE;
            break;
        case 75:
            t->m_flags |= FX_OBJ_UPRIGHT_X;
            break;
        case 76:
            t->m_flags |= FX_OBJ_UPRIGHT_VERTICAL;
            break;
        case 110:
            t->m_flags2 |= FX_OBJ2_SHADER_40;
            break;
        case 111:
            t->m_flags2 |= FX_OBJ2_SHADER_20;
            break;
        case 98: {
            RenderSystem* render = game != nullptr ? game->m_render : nullptr;
            // Drawn in the background pass only, in its order; re-ordered when set again.
            if ((t->m_flags & FX_OBJ_BACKGROUND) != 0 && render != nullptr) render->RemoveBackgroundFx(t);
            t->m_flags |= FX_OBJ_BACKGROUND;
            t->m_backgroundSortKey = o[0].u;
            t->m_backgroundFog = o[1].u;
            t->SetVisible(false);
            // Added last, once the sort key is stored, because the call is given only the object
            // and has to find its place in the order from that.
            if (render != nullptr) render->AddBackgroundFx(t);
            break;
        }
        default: {  // 106
            DecalSystem* decals = game != nullptr ? game->m_decals : nullptr;
            // The decal is placed by the object's transform at the time of the command. Without a
            // decal system nothing happens, and no miss is counted.
            if (decals != nullptr) decals->AddDecal(t->GetTransformRef(), o[0].f, o[1].s, nullptr, 0);
            break;
        }
    }
}

void Command::ChildEffects(uint32_t op) {
    const Operand* o = m_o;
    switch (op) {
        case 20:
            // Asks the execution state itself for the pushed object, not through this class's
            // Pushed helper, so the warning has its own wording.
            if (m_e.Pushed() == nullptr)
                Fail("Fx : Failed to log object (no fxpush)\n%s", Name());
            else
                m_e.fx->LogObject(m_e.Pushed());
            return;
        case 27:
        case 120: {
            FxCreateParams params;
            params.flags = FX_PLACE_POSITION | FX_PLACE_STAY_FROM_FLAGS2;
            if (op == 27) {
                params.position[0] = o[1].f;
                params.position[1] = o[2].f;
                params.position[2] = o[3].f;
            } else if (m_e.current != nullptr) {
                // Command 120 starts the effect where the current object stands, which need not be
                // the pushed one. Command 27 takes the position from its operands instead.
                m_e.current->GetLocation(params.position);
            } else {
                Fail("Fx : Failed to start fx %s (no current object)\n%s", o[0].s, Name());
                return;
            }
            FxCreate(false, System(), o[0].s, &params);
            return;
        }
        default:
            return;
    }
}

// Decides which opcodes have a handler. A new command needs an entry here and a case in its
// group's switch: with the entry alone it would fall into that group's default, which in Motion,
// for example, would hide the object.
constexpr Command::Group Command::GroupOf(uint32_t op) {
    switch (op) {
        case 8: case 9: case 10: case 11: case 12: case 13: case 14:
            return &Command::LifeAndScale;
        case 16: case 17: case 22: case 26: case 28: case 30: case 49: case 50: case 60: case 61: case 62:
        case 100: case 117: case 121:
            return &Command::Motion;
        case 29: case 51: case 52: case 53: case 118:
            return &Command::Hits;
        case 23: case 24: case 25: case 42: case 48: case 54:
            return &Command::Emitter;
        case 31: case 39: case 40: case 41: case 45: case 102:
            return &Command::ParticleEmitter;
        case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 43: case 44: case 70: case 71:
        case 72: case 73:
            return &Command::ParticleSetup;
        case 99: case 101:
            return &Command::Textures;
        case 64: case 65: case 66: case 67: case 68: case 69:
            return &Command::UV;
        case 74: case 88: case 89: case 90: case 103: case 104: case 105:
            return &Command::Lights;
        case 107: case 108: case 109:
            return &Command::Fog;
        case 56: case 57: case 58: case 63:
            return &Command::Sound;
        case 59: case 114: case 115: case 116:
            return &Command::CameraAndTime;
        case 91: case 92: case 93: case 94: case 95: case 96: case 97: case 112: case 113: case 119:
            return &Command::PostEffects;
        case 77: case 78: case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87:
            return &Command::Streamers;
        case 46: case 75: case 76: case 98: case 106: case 110: case 111:
            return &Command::RenderState;
        case 20: case 27: case 120:
            return &Command::ChildEffects;
        default:  // the interpreter's own commands, undefined values
            return nullptr;
    }
}

template <uint32_t Op>
void Command::RunOne(FxExecution& e, uint32_t, const Operand* o) {
    constexpr Group group = GroupOf(Op);
    // The opcode is a template argument, so the group is known while compiling and the runtime
    // opcode is left unnamed. Opcodes without a group compile to an empty body, and Handlers
    // leaves their table entries null.
    if constexpr (group != nullptr) (Command(e, o, Op).*group)(Op);
}

template <size_t... Ops>
constexpr std::array<FxCommandHandler, sizeof...(Ops)> Command::Handlers(std::index_sequence<Ops...>) {
    // Expands to one entry for each opcode from 0 up, so the index is the opcode. Entry 8 is
    // RunOne<8>, while entry 15 is null because GroupOf does not list 15.
    return {(GroupOf(uint32_t(Ops)) != nullptr ? &RunOne<uint32_t(Ops)> : nullptr)...};
}

FxCommandHandler Command::HandlerFor(uint32_t op) {
    // The size has one added so that the last defined opcode has an entry too. The table is a
    // compile-time constant and needs no set-up when the program starts.
    static constexpr std::array<FxCommandHandler, FX_OP_LAST_DEFINED + 1> kHandlers =
        Handlers(std::make_index_sequence<FX_OP_LAST_DEFINED + 1>());
    // The bound is tested before indexing, so a value past the last defined opcode gives null,
    // just like an opcode without a group.
    return op < kHandlers.size() ? kHandlers[op] : nullptr;
}

}  // namespace

// Writes four points to out, whatever the count. The values are 32-bit words at byte offsets 4 *
// i, each turned into a float, and there must be as many of them as count says when it is 1, 2 or
// 4.
void FxRampPoints(uint32_t count, const uint8_t* values, float* out) {
    auto value = [values](uint32_t i) { return KIV_WordToFloat(KIV_GetU32(values + 4 * i)); };
    switch (count) {
        case 1:
            out[0] = out[1] = out[2] = out[3] = value(0);
            break;
        // Two values become a straight line in thirds: 0 and 3 give 0, 1, 2, 3. The ends are
        // copied as they are, so rounding cannot shift them.
        case 2: {
            const float a = value(0), b = value(1);
            out[0] = a;
            out[1] = a + (b - a) / 3.0f;
            out[2] = (a + 2.0f * b) / 3.0f;
            out[3] = b;
            break;
        }
        case 4:
            for (uint32_t i = 0; i < 4; ++i) out[i] = value(i);
            break;
        // A count of 0, 3 or more than 4 gives a flat ramp of 1, and the values are not read at
        // all.
        default:
            out[0] = out[1] = out[2] = out[3] = 1.0f;
            break;
    }
}

// Lets a caller look a handler up once and keep it. The result is null for opcodes that are not
// configuring commands, so it has to be tested before the call.
FxCommandHandler FxCommandHandlerFor(uint32_t op) {
    return Command::HandlerFor(op);
}

// An opcode without a handler is passed over, with no warning and no miss counted. The number of
// operands is not passed, so the array must hold as many as the opcode reads.
void FxExecuteCommand(FxExecution& e, uint32_t op, const FxOperand* operands) {
    if (FxCommandHandler handler = Command::HandlerFor(op)) handler(e, op, operands);
}
