// The player's per-frame update: ground contact, falling and landing,
// death, use, turning and looking, the stick's response curve, jumping and
// the jet pack, the movement force, the weapon controls and the gravity
// compensation; the animation, voice and special moves are called from here.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/teammate_object.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/levelobjects/pub_object.h"
#include "game/physics/collision_material.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/physics/speed_trap_shape.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/player_turret.h"
#include "game/player/player_weapon.h"
#include "game/player/projectile.h"
#include "game/player/weapon_effects.h"
#include "game/world/debug_channel.h"
#include "platform/physkit/pk_world.h"

using namespace player_detail;

namespace {

constexpr float kGravity = 64.3481f;
constexpr float kPitchLimit = 1.5607964f;
constexpr float kGroundGrace = 0.5f;
constexpr float kRunningJumpSpeed = 20.0f;
constexpr float kFatigueHealth = 0.2f;
constexpr float kWorldFloor = -1000.0f;
constexpr float kRecoilForce = 300.0f;
constexpr float kMainSwitchDelay = 0.5f;
constexpr float kReloadWait = 0.5f;
constexpr float kBlackHolePull = 200.0f;
constexpr float kBlackHoleTurn = 0.0625f;
constexpr char kScriptedWalkLevel[] = "lev_1_m1";
constexpr char kScriptedWalkPath[] = "camera_path_l1m1";

bool CameraPathPlays() {
    const CameraSystem* camera = Camera();
    return camera != nullptr && camera->GetCameraPathStyle() != CAMERA_PATH_NONE;
}

bool FreeCamera() {
    const CameraSystem* camera = Camera();
    return camera != nullptr && camera->GetMode() == kFreeCameraMode;
}

// The player mans a turret.
bool InTurret() {
    return g_game != nullptr && g_game->m_state.turretMode != 0;
}

// A pub's shop screen is open: the keys work its menu, not the player.
bool ShopScreenOpen() {
    return g_game != nullptr && g_game->IsPubScreenOpen();
}

// Each twiglet hanging on the player takes a quarter of its turning and
// moving; with four or more nothing is left.
float TwigletFactor() {
    const int32_t count = g_game != nullptr ? g_game->m_aiGlobals.twigletAttachCount : 0;
    return std::max(0.0f, 1.0f - 0.25f * float(count));
}

float Length2D(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

// Plays one of the names (no immediate repeat) on the player.
void PlayOneOf(uint32_t* pick, Object* owner, const char** names, uint32_t count) {
    if (GameAudio() == nullptr) return;
    PlayRandomSound(pick, nullptr, owner, false, nullptr, nullptr, nullptr, count, names);
}

// v rotated by the rotation that turns up (0, 0, 1) to the unit normal n.
void TiltToNormal(const float* n, const float* v, float* out) {
    const float axis[3] = {-n[1], n[0], 0.0f};  // up x n
    const float s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    const float c = n[2];
    if (s < 1e-6f) {
        std::memcpy(out, v, 3 * sizeof(float));
        return;
    }
    const float k[3] = {axis[0] / s, axis[1] / s, 0.0f};
    const float kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const float kdv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    for (int i = 0; i < 3; ++i) out[i] = v[i] * c + kxv[i] * s + k[i] * kdv * (1.0f - c);
}

// The velocity the move force steers from in the air. The momentum the
// player left the ground with is kept (it is never braked toward the air
// speeds), so only the velocity's part along the requested horizontal
// direction counts, and none of it when it points away: the stick adds
// speed in its direction until that part reaches the requested speed, and
// nothing beyond, however long the jump lasts. A glide also holds its
// vertical speed, so there the real vertical speed counts.
void AirControlVelocity(const float* velocity, const float* target, bool keepVertical, float* out) {
    const float speed = std::sqrt(target[0] * target[0] + target[1] * target[1]);
    float along = 0.0f;
    if (speed > 0.0f) along = (velocity[0] * target[0] + velocity[1] * target[1]) / speed;
    along = std::clamp(along, 0.0f, speed);
    out[0] = speed > 0.0f ? target[0] * along / speed : 0.0f;
    out[1] = speed > 0.0f ? target[1] * along / speed : 0.0f;
    out[2] = keepVertical ? velocity[2] : target[2];
}

struct ContactVisit {
    int32_t count = 0;
    float best[3] = {0.0f, 0.0f, -1.0f};
    Object* bestObject = nullptr;
    float bestPoint[3] = {};
    const char* material = nullptr;
    bool ceiling = false;
    bool groundStill = false;  // a steep enough contact on something that does not move
};

void VisitPlayerContact(void* user, const PK_BodyContact& c) {
    auto* visit = static_cast<ContactVisit*>(user);
    // The normal points from the other body toward the player.
    float n[3] = {c.normal[0], c.normal[1], c.normal[2]};
    Object* other = GetBodyObject(c.other);
    if (!(n[2] > 0.0f)) {
        visit->ceiling = true;
        return;
    }
    ++visit->count;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        for (float& v : n) v /= length;
    if (n[2] > 0.7f && (other == nullptr || !other->IsMoving())) visit->groundStill = true;
    if (n[2] > visit->best[2]) {
        std::memcpy(visit->best, n, sizeof(n));
        visit->bestObject = other;
        std::memcpy(visit->bestPoint, c.position, sizeof(visit->bestPoint));
        const auto* material = static_cast<const CollisionMaterial*>(c.userValue);
        visit->material = material != nullptr ? material->name : nullptr;
    }
}

// The friction the template gives the character's surface (its collision
// material's, or its own "friction"), as the object was configured with:
// what its bodies rub the ground with once it no longer steers itself.
float SurfaceFriction(Object* object) {
    char material[32] = {};
    Object::GetStringProperty("default", "material", material, object, nullptr, nullptr);
    CollisionMaterialRecord surface{1.0f, 0.5f, 0.0f, false};
    GetCollisionMaterial(material, &surface, true);
    float friction = surface.friction;
    Object::GetFloatProperty(friction, "friction", &friction, object, nullptr, nullptr);
    return friction;
}

}  // namespace

// --- Small operations --------------------------------------------------------------------------

bool PlayerObject::IsControllable() {
    return !IsDead() && !FreeCamera() && (m_animFlags & PLAYER_NO_CONTROL_BITS) == 0 && !CameraPathPlays();
}

float PlayerObject::ResponseCurve(float value, const float* coefficients) {
    const float e = coefficients[0], b = coefficients[1];
    const float magnitude = std::pow(std::fabs(value) + b, e) - std::pow(b, e);
    const float signed_ = value < 0.0f ? -magnitude : magnitude;
    return std::clamp(signed_, -1.0f, 1.0f);
}

float PlayerObject::ShapeMoveInput(float move[2], const float* coefficients) {
    const float m = std::sqrt(move[0] * move[0] + move[1] * move[1]);
    if (!(m > 1e-6f)) return 0.0f;
    float e = ResponseCurve(std::min(m, 1.0f), coefficients);
    // Past a small deflection the stick jumps ahead, so a half push already walks briskly.
    if (e > 0.225f) e += 0.4f;
    e = std::min(e, 1.0f);
    move[0] *= e / m;
    move[1] *= e / m;
    return e;
}

void PlayerObject::SpawnFootFx(const char* effect) {
    float at[3];
    GetLocation(at);
    if (m_contactCount > 0)
        StartMaterialEffect(effect, m_contactPoint, m_contactMaterial, m_contactObject);
    else
        StartEffectAt(effect, at);
}

void PlayerObject::ApplyFallDamage(bool kill, float fallSpeed) {
    DamageRecord record{};
    if (kill) {
        record.amount = m_curHealth;
        record.flags = DAMAGE_FALL;
    } else {
        const int i = (m_animFlags & PLAYER_TURBO) != 0 ? 1 : 0;
        const float over = -fallSpeed - m_landingDamageMinSpeed[i];
        // The divisor is the maximum speed itself; a maximum of 0 from the
        // level's data makes any landing above the minimum a full hurt.
        const float divisor = m_landingDamageMaxSpeed[i];
        float t = divisor > 0.0f ? over / divisor : (over > 0.0f ? 1.0f : 0.0f);
        if (!(t > 0.0f)) return;
        t = std::min(t, 1.0f);
        record.amount = (1.0f - t) * m_landingDamageMinHurt[i] + t * m_landingDamageMaxHurt[i];
    }
    GetLocation(record.point);
    record.part = -1;
    record.push[2] = 1.0f;
    record.impactForce = 1.0f;
    Damage(&record);
}

// --- Ground contact ----------------------------------------------------------------------------

void PlayerObject::UpdateGroundContact(float dt) {
    Game* game = g_game;
    PhysicsWorld* world = game != nullptr ? game->m_physics : nullptr;
    // 1: the speed traps look ahead over one substep.
    const float step = game != nullptr ? game->m_subDelta : 1.0f / 60.0f;
    for (hkSpeedTrapShape* trap : {m_speedTrapShape, m_sphereTraps[0], m_sphereTraps[1]})
        if (trap != nullptr) trap->m_step = step;
    // 2: motion history.
    std::memcpy(m_oldLinearVelocity, m_lastLinearVelocity, sizeof(m_oldLinearVelocity));
    std::memcpy(m_lastLinearVelocity, m_actualLinearVelocity, sizeof(m_lastLinearVelocity));
    float location[3];
    GetLocation(location);
    for (int i = 0; i < 3; ++i) m_linearDisplacement[i] = location[i] - m_actualLocation[i];
    std::memcpy(m_actualLocation, location, sizeof(location));
    GetLinearVelocity(m_actualLinearVelocity);
    GetAngularVelocity(m_actualAngularVelocity);
    const float* v = m_actualLinearVelocity;
    m_actualLinearSpeed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    m_actualLinearSpeedHorizontal = Length2D(v);
    m_actualAngularSpeed = std::sqrt(m_actualAngularVelocity[0] * m_actualAngularVelocity[0] +
                                     m_actualAngularVelocity[1] * m_actualAngularVelocity[1] +
                                     m_actualAngularVelocity[2] * m_actualAngularVelocity[2]);
    if (m_actualLinearSpeed > 0.0f) std::memcpy(m_actualLinearVelocityNonZero, v, 3 * sizeof(float));
    if (m_actualAngularSpeed > 0.0f)
        std::memcpy(m_actualAngularVelocityNonZero, m_actualAngularVelocity, sizeof(m_actualAngularVelocity));
    // 3: standing still grips, running slides.
    float l = 0.0f;
    if (m_platTimer > 0.0f) {
        const float o =
            m_maxLinearSpeed > 0.0f ? std::min(m_actualLinearSpeedHorizontal / m_maxLinearSpeed, 1.0f) : 1.0f;
        l = std::pow(1.0f - o, m_frictionExponent);
    }
    m_friction = (1.0f - l) * m_frictionMin + l * m_frictionMax;
    m_platTimer = std::max(0.0f, m_platTimer - dt);
    // 5: the contacts of the last physics step.
    ContactVisit visit;
    if (world != nullptr && world->GetKitWorld() != nullptr && world->IsBodyInWorld(m_body))
        world->GetKitWorld()->GetBodyContacts(m_body, &VisitPlayerContact, &visit);
    m_contactCount = visit.count;
    m_contactObject = visit.bestObject;
    m_contactMaterial = visit.material;
    std::memcpy(m_contactPoint, visit.bestPoint, sizeof(m_contactPoint));
    if (visit.ceiling) m_jumpForceIndex = CancelForce(m_jumpForceIndex);
    // The grip follows the player's running while it steers its own body;
    // its ragdoll's bodies keep their surface's (StartRagdollDeath).
    if (m_body != nullptr && !m_ragdollStarted) SetFriction(visit.groundStill ? m_friction : 0.0f);
    m_animFlags &= ~PLAYER_ON_GROUND;
    bool ground = false;
    if (visit.count > 0 && visit.best[2] > -0.1f) {
        if (visit.best[2] > 0.7f) {
            ground = true;
        } else if (dt > 0.0f) {
            // A frame without time has no acceleration to judge by.
            const float accel = (v[2] - m_lastLinearVelocity[2]) / dt;
            ground = accel * accel < 200.0f && v[2] > -5.0f;
        }
    }
    if (ground) {
        std::memcpy(m_surfaceNormal, visit.best, sizeof(m_surfaceNormal));
        Hold(m_surfaceObj, visit.bestObject);
        m_platTimer = kGroundGrace;
        m_animFlags |= PLAYER_ON_GROUND;
    } else {
        m_fastestFallingSpeed = std::min(m_fastestFallingSpeed, v[2]);
    }
    // 8: landing.
    const bool falling = (m_animFlags & PLAYER_FALLING) != 0;
    const bool airborne = (m_animFlags & (PLAYER_AIRBORNE | PLAYER_JUMP_REQUESTED)) == PLAYER_AIRBORNE;
    if (ground && (m_animFlags & PLAYER_JUST_JUMPED) == 0 && (falling || airborne)) {
        if ((m_animFlags & PLAYER_LANDING) == 0) {
            if (DebugChannel_IsActive()) {
                char note[80];
                std::snprintf(note, sizeof(note), "player lands at %.2f %.2f %.2f fall %.1f", location[0],
                              location[1], location[2], m_fastestFallingSpeed);
                DebugChannel_Note(note);
            }
            SpawnFootFx("Fx_fs_roman_land");
            static const char* breath[] = {"fol_breath_heavy_short_1", "fol_breath_heavy_short_2"};
            PlayOneOf(&m_voicePick[0], this, breath, 2);
            ApplyFallDamage(false, m_fastestFallingSpeed);
            m_landSpeed = m_actualLinearSpeedHorizontal;
            m_animFlags |= PLAYER_LANDING;
            m_landingTimer = m_landingTime;
        }
        m_fastestFallingSpeed = 0.0f;
        if ((m_animFlags & PLAYER_GLIDING) != 0) {
            PlayGliderSoundOf(false);
            m_animFlags &= ~(PLAYER_GLIDING | PLAYER_GLIDING_2);
        }
    }
    if (visit.count > 0) std::memcpy(m_lastContactLocation, location, sizeof(location));
    if (m_platTimer > 0.0f ||
        ((m_animFlags & PLAYER_GLIDING) != 0 && location[2] < m_lastPlatformLocation[2]))
        std::memcpy(m_lastPlatformLocation, location, sizeof(location));
    // 11: falling.
    if (v[2] <= 0.0f) m_animFlags &= ~PLAYER_JUST_JUMPED;
    float limit = m_fallingSpeed;
    if ((m_animFlags & PLAYER_GLIDING) != 0)
        limit = v[2];
    else if ((m_animFlags & PLAYER_TURBO) != 0 || HasJetpack())
        limit = m_fallingSpeedTurbo;
    else if ((m_animFlags & (PLAYER_AIRBORNE | PLAYER_JUST_JUMPED)) != 0)
        limit = m_fallingSpeedJump;
    if (v[2] < limit) {
        if ((m_animFlags & PLAYER_FALLING) == 0) {
            m_animFlags |= PLAYER_FALLING | PLAYER_FALLING_START;
            if (HasJetpack() && visit.count == 0) m_animFlags |= PLAYER_THRUST;
        }
        m_fallingTimer += dt;
    } else if (m_platTimer > 0.0f && (m_animFlags & PLAYER_LANDING) == 0) {
        m_fallingTimer = 0.0f;
    }
    // 12: deaths.
    if (IsDead()) return;
    const int j = HasJetpack() ? 1 : 0;
    if (location[2] < kWorldFloor || m_lastPlatformLocation[2] - location[2] > m_deathFallingDistance[j] ||
        m_fallingTimer > m_deathFallingTime[j] || (m_animFlags & PLAYER_ROCKET_TURRET) != 0)
        ApplyFallDamage(true, v[2]);
}

// --- Jump and turbo ----------------------------------------------------------------------------

void PlayerObject::UpdateJump(const float* move) {
    (void)move;
    bool up = true, held = false, pressed = false;
    if (!IsDead() && !InTurret() && !FreeCamera() && IsControllable() && !CameraPathPlays()) {
        ControlSystem* control = Control();
        if (control != nullptr) {
            up = control->IsActionUp(true, CONTROL_TURBO_JUMP, CONTROL_THRESHOLD);
            held = control->IsActionDown(true, CONTROL_TURBO_JUMP, CONTROL_THRESHOLD);
            pressed = control->WasActionPressed(true, CONTROL_TURBO_JUMP, CONTROL_THRESHOLD);
        }
    }
    uint32_t& f = m_animFlags;
    const float mass = GetMass();
    // 1: holding the action folds the wings.
    if ((f & PLAYER_GLIDING) != 0 && held) {
        PlayGliderSoundOf(false);
        f &= ~(PLAYER_GLIDING | PLAYER_GLIDING_2);
    }
    const bool landing = (f & PLAYER_LANDING) != 0;
    if (((f & PLAYER_TURBO) != 0 || (HasJetpack() && (f & PLAYER_FALLING) != 0)) && !landing) {
        // 2: releasing ends the thrust; falling afterwards opens the wings.
        if ((f & PLAYER_THRUST) != 0 && up) {
            m_jumpForceIndex = CancelForce(m_jumpForceIndex);
            if (m_actualLinearVelocity[2] < 0.0f) {
                PlayGliderSoundOf(true);
                f = (f | 0x8E) & ~(PLAYER_FALLING | PLAYER_FALLING_START | PLAYER_THRUST);
            }
        }
    } else if ((f & PLAYER_JUMP_REQUESTED) != 0) {
        // 3: the impulse waits for the airborne bit.
        if ((f & PLAYER_AIRBORNE) != 0) {
            const float impulse[3] = {0.0f, 0.0f, mass * m_jumpImpulse};
            ApplyImpulse(impulse, nullptr);
            f = (f & ~PLAYER_JUMP_REQUESTED) | PLAYER_JUST_JUMPED;
            static const char* breath[] = {"fol_breath_light_short_1", "fol_breath_light_short_2"};
            PlayOneOf(&m_voicePick[1], this, breath, 2);
        }
    } else if (m_platTimer > 0.0f && ((f & PLAYER_AIRBORNE) == 0 || landing) && pressed) {
        // 4: a jump, or with the jet pack a turbo launch.
        f = (f & ~0x7E3u) | PLAYER_JUST_JUMPED;
        if (!HasJetpack()) {
            f |= PLAYER_JUMP_REQUESTED;
            if (m_actualLinearSpeedHorizontal > kRunningJumpSpeed)
                f |= PLAYER_AIRBORNE;  // a running jump leaves at once
        } else {
            f |= PLAYER_THRUST | PLAYER_AIRBORNE | PLAYER_TURBO;
            StartJetpackFx("fx_turbo_launch");
            float force = m_turboForce;
            if (HasTurboBoost()) {
                force = m_turboBoostForce;
                SetTurboBoost(false);
            }
            const float thrust[3] = {0.0f, 0.0f, mass * force};
            m_jumpForceIndex = QueueForce(thrust, 0, this, m_jumpForceIndex, m_turboTime, -1, 0.0f);
        }
        SpawnFootFx("Fx_fs_roman_jump");
        if (DebugChannel_IsActive()) {
            float at[3];
            GetLocation(at);
            char note[80];
            std::snprintf(note, sizeof(note), "player jump at %.2f %.2f %.2f", at[0], at[1], at[2]);
            DebugChannel_Note(note);
        }
    }
}

// --- Teammates, death and use ------------------------------------------------------------------

void PlayerObject::UpdateTeammateCommands() {
    for (TeamateObject** link : {&m_molmer, &m_q})
        if (*link != nullptr && !(*link)->IsAlive()) Drop(*link);
    if (Pressed(CONTROL_TEAMMATES_SEND, CONTROL_LOW_THRESHOLD)) {
        for (TeamateObject* mate : {m_molmer, m_q})
            if (mate != nullptr) mate->QueueCommand(TEAMMATE_COMMAND_SEND);
    }
    if (Pressed(CONTROL_TEAMMATES_RETURN, CONTROL_LOW_THRESHOLD)) {
        for (TeamateObject* mate : {m_molmer, m_q})
            if (mate != nullptr) mate->QueueCommand(TEAMMATE_COMMAND_RETURN);
    }
}

void PlayerObject::StartRagdollDeath() {
    m_ragdollStarted = true;
    // The bodies start from a fresh pose of the collision model, as a
    // soldier's do, not from the blended pose of the moment (its arm turned
    // to the view), and the bone offsets by which the skeleton follows the
    // bodies are taken from that pose.
    SetRagdollSimulation(true, true, true, 0);
    RigidBodiesAddConstraints(this);
    SetRagdollSimulation(true, false, false, 0);
    for (int i = 0; i < 4; ++i)
        if (AnimInfo* channel = GetAnimInfo(i)) channel->animFlags |= ANIM_HOLD;
    // The ragdoll's bodies meet the ground with the object's friction: not the
    // none a running player's body slides with, which would let them skid on
    // for ever, but the grip of the character's surface.
    SetFriction(SurfaceFriction(this));
    if (CameraSystem* camera = Camera()) camera->SetMode(CAMERA_MODE_LOOK_AT);
    float at[3];
    GetLocation(at);
    const FxData* effect = StartEffectAt("fx_trotter_death", at);
    ApplyClampedImpulse(m_hitScale, m_hitDir, m_hitBody);
    if (DebugChannel_IsActive()) {
        int bodies = 0;
        while (m_ragdollBodies[bodies].body != nullptr) ++bodies;
        // The bodies, where the player died, whether its death effect
        // started, and the last hit's fling (its strength, body and way).
        char note[192];
        std::snprintf(
            note, sizeof(note),
            "player ragdoll bodies %d at %.2f %.2f %.2f effect %s fling %.0f body %d along %.2f %.2f %.2f",
            bodies, at[0], at[1], at[2], effect != nullptr ? "fx_trotter_death" : "-", m_hitScale,
            int(m_hitBody), m_hitDir[0], m_hitDir[1], m_hitDir[2]);
        DebugChannel_Note(note);
    }
}

void PlayerObject::UpdateTimersAndDeath(float dt) {
    Game* game = g_game;
    if (!IsDead() || IsTurretMission()) {
        m_deadTimer = 5.0f;
        return;
    }
    m_deadTimer -= dt;
    if (m_deadTimer < 0.0f) {
        m_deadTimer = 0.0f;
        LevelManager* level = game != nullptr ? game->m_levelManager : nullptr;
        if (level != nullptr && !level->IsMissionOver()) level->SetEndState(3);
    }
    if (m_deadTimer > 0.0f && m_ragdollBodies != nullptr && !m_ragdollStarted) {
        StartRagdollDeath();
    } else if (m_ragdollStarted && IsRagdollSimulating()) {
        // The simulation stays on: the player follows its bodies where they fall and lie.
        SetRagdollSimulation(true, false, false, 0);
    }
}

void PlayerObject::UpdateUse() {
    Game* game = g_game;
    if (game == nullptr) return;
    float here[3];
    GetLocation(here);
    // 1: a free turret within reach is entered.
    if (!InTurret() || IsTurretMission()) {
        if (game->m_missionInfo.tickerBombTextShowing == 0) {
            KIV_ListIterator it;
            for (void* v = KIV_ListIterator::First(List(OBJLIST_TURRETS), &it); v != nullptr;
                 v = KIV_ListIterator::Next(&it)) {
                auto* turret = dynamic_cast<PlayerTurret*>(static_cast<Object*>(v));
                if (turret == nullptr || !turret->IsPlayerNearAndFree()) continue;
                KIV_ListIterator::Stop(&it);
                turret->Use();
                return;
            }
        }
        // At the doorway of an open pub, Use goes in: the pub's entry
        // trigger goes out (once) and the game opens its shop at the end of
        // its update. The first pub whose doorway holds the player decides.
        KIV_ListIterator pubIt;
        for (void* v = KIV_ListIterator::First(List(OBJLIST_PUBS), &pubIt); v != nullptr;
             v = KIV_ListIterator::Next(&pubIt)) {
            auto* pub = dynamic_cast<PubObject*>(static_cast<Object*>(v));
            if (pub == nullptr) continue;
            float doorway[3];
            pub->GetDoorwayLocation(doorway);
            const float radius = pub->GetDoorwayEntryRadius();
            if (KIV_Vec3DistanceSq(here, doorway) > radius * radius) continue;
            KIV_ListIterator::Stop(&pubIt);
            if (!pub->IsOpen()) break;
            pub->SendEntryTrigger();
            game->RequestShop(pub);
            return;
        }
        // 2: the nearest timed bomb within its reach is armed.
        if (game->m_missionInfo.playerHasTickerbomb == 0) return;
        PlayerTickerBomb* nearest = nullptr;
        float best = 0.0f;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(List(OBJLIST_BOMBS_TURRETS), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it)) {
            auto* bomb = dynamic_cast<PlayerTickerBomb*>(static_cast<Object*>(v));
            if (bomb == nullptr || strcasecmp(bomb->GetTemplateName(), "player_tickerbomb") != 0 ||
                !bomb->IsEnabled() || bomb->IsArmed())
                continue;
            float at[3];
            bomb->GetLocation(at);
            const float d2 = KIV_Vec3DistanceSq(here, at);
            const float radius = bomb->GetMessageRadius();
            if (d2 > radius * radius || (nearest != nullptr && d2 >= best)) continue;
            nearest = bomb;
            best = d2;
        }
        if (nearest != nullptr) nearest->StartArming();
        return;
    }
    // 3: in a turret, Use lets the player out.
    if (auto* turret = dynamic_cast<PlayerTurret*>(game->m_state.pTurret)) turret->Use();
}

// --- Input -------------------------------------------------------------------------------------

void PlayerObject::ReadMoveInput(float move[2]) {
    move[0] = move[1] = 0.0f;
    if (IsDead() || InTurret() || ShopScreenOpen() ||
        (m_animFlags & (PLAYER_FALLING | PLAYER_TOPSY_BITS)) != 0 || FreeCamera())
        return;
    if ((m_animFlags & PLAYER_GLOVE_BITS) != 0) return;  // the glove's sequence runs instead
    if (CameraPathPlays()) {
        // The first mission's opening path walks the player forward.
        char anim[32] = {};
        const CameraSystem* camera = Camera();
        const LevelManager* level = g_game != nullptr ? g_game->m_levelManager : nullptr;
        if (camera != nullptr && camera->GetCameraPathAnim(anim) && level != nullptr &&
            strcasecmp(level->GetLevelName(false), kScriptedWalkLevel) == 0 &&
            strcasecmp(anim, kScriptedWalkPath) == 0)
            move[1] = 1.0f;
        return;
    }
    const float factor = TwigletFactor();
    move[0] = (AnalogClamped(CONTROL_MOVE_RIGHT) - AnalogClamped(CONTROL_MOVE_LEFT)) * factor;
    move[1] = (AnalogClamped(CONTROL_MOVE_FORWARD) - AnalogClamped(CONTROL_MOVE_BACKWARD)) * factor;
}

// --- Movement ----------------------------------------------------------------------------------

// SteerSeekInCone: a velocity change toward the target, weighted by how far
// the difference leans away from the facing direction (exponent 0: fully).
// Answers factor / gain, the time over which the change is applied.
float SteerSeekInCone(const float* target, const float* position, const float* facing, float radius,
                      float gain, float factor, float exponent, float* out) {
    const float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    const float L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float k = gain;
    if (radius != 0.0f && L > radius) k = gain * radius / L;
    float c = 0.0f;
    if (L > 0.0001f) c = std::clamp((d[0] * facing[0] + d[1] * facing[1] + d[2] * facing[2]) / L, 0.0f, 1.0f);
    const float s = std::clamp(std::sqrt(std::max(0.0f, 1.0f - c * c)), 0.0f, 1.0f);
    const float weight = std::fabs(std::pow(s, exponent));
    for (int i = 0; i < 3; ++i) out[i] = d[i] * k * weight;
    return k != 0.0f ? factor / k : 0.0f;
}

void PlayerObject::UpdateMovement(float dt, float move[2], float turn, float* sideSpeedOut,
                                  float* forwardSpeedOut) {
    (void)turn;
    const uint32_t f = m_animFlags;
    const bool landing = (f & PLAYER_LANDING) != 0;
    const bool afterJump = (f & (PLAYER_AIRBORNE | PLAYER_JUST_JUMPED)) != 0;
    const bool gliding = (f & PLAYER_GLIDING) != 0;
    const bool outOfControl = (f & PLAYER_FALLING) != 0;
    // 12: the response curve.
    const float e =
        ShapeMoveInput(move, m_isZoomMode != 0 ? m_zoomMovementCoefficients : m_normalMovementCoefficients);
    // 14: the limits of the state.
    float powerMin, powerMax, sideSpeed, forwardSpeed;
    if (landing) {
        float t = 0.0f;
        const int32_t a = m_primaryAnim;
        if (a == 8 || a == 19 || a == 20 || a == 22 || a == 23)
            t = std::clamp(GetAnimProgress(0), 0.0f, 1.0f);
        float lowMin = m_landingPowerMin, lowMax = m_landingPowerMax;
        if ((f & (PLAYER_TURBO | PLAYER_GLIDING)) != 0) {
            lowMin = m_landingTurboPowerMin;
            lowMax = m_landingTurboPowerMax;
        } else if (afterJump) {
            lowMin = m_landingJumpPowerMin;
            lowMax = m_landingJumpPowerMax;
        }
        powerMin = t * m_MovementPowerMin + (1.0f - t) * lowMin;
        powerMax = t * m_MovementPowerMax + (1.0f - t) * lowMax;
        sideSpeed = m_sideMaxSpeed;
        forwardSpeed = m_fwdMaxSpeed;
    } else if (outOfControl) {
        powerMin = powerMax = sideSpeed = forwardSpeed = 0.0f;
    } else if (gliding) {
        powerMin = m_turboGlidePowerMin;
        powerMax = m_turboGlidePowerMax;
        sideSpeed = m_turboGlideSideMaxSpeed;
        forwardSpeed = move[1] > 0.0f ? m_turboGlideFwdMaxSpeed : m_turboGlideBkdMaxSpeed;
    } else if ((f & PLAYER_TURBO) != 0) {
        powerMin = m_turboMovementPowerMin;
        powerMax = m_turboMovementPowerMax;
        sideSpeed = m_turboSideMaxSpeed;
        forwardSpeed = m_turboFwdMaxSpeed;
    } else if (afterJump) {
        powerMin = m_jumpMovementPowerMin;
        powerMax = m_jumpMovementPowerMax;
        sideSpeed = m_jumpSideMaxSpeed;
        forwardSpeed = m_jumpFwdMaxSpeed;
    } else {
        powerMin = m_MovementPowerMin;
        powerMax = m_MovementPowerMax;
        sideSpeed = m_sideMaxSpeed;
        forwardSpeed = m_fwdMaxSpeed;
    }
    // 15: recoil slides the player for a while.
    if (m_slidingTimer > 0.0f) {
        const float old = m_slidingTimer;
        m_slidingTimer = std::max(0.0f, m_slidingTimer - dt);
        const float g = m_slidingTime > 0.0f ? std::max(0.0f, 1.0f - old / m_slidingTime) : 1.0f;
        powerMax = (1.0f - g) * powerMax * 0.5f + g * powerMax;
        powerMin = (1.0f - g) + g * powerMin;
    }
    // 16: target speeds; any deflection gives at least the minimum speed.
    const float x = move[0], y = move[1];
    float side = sideSpeed * x;
    if (x > 0.0f) side += (1.0f - x) * m_XSpeedMin;
    if (x < 0.0f) side -= (x + 1.0f) * m_XSpeedMin;
    float forward = forwardSpeed * y;
    if (y > 0.0f) forward += (1.0f - y) * m_YSpeedMin;
    if (y < 0.0f) forward -= (y + 1.0f) * m_YSpeedMin;
    const float power = powerMin * (1.0f - e) + powerMax * e;
    *sideSpeedOut = side;
    *forwardSpeedOut = forward;
    // 17: the frame, tilted to the ground unless in the air. After a jump or
    // out of control the steering starts from the air-control velocity. A
    // player that walked off an edge steers from its real velocity (it keeps
    // the run speed it had) until it falls out of control, where all its
    // speeds are 0; but once the ground's grace time has run out without a
    // contact its frame is not tilted either: the ground normal kept from a
    // sloping edge would otherwise tilt the steering of the fall and brake it
    // or speed it up.
    const bool airControl = (afterJump || outOfControl) && !landing;
    const bool offGround = m_platTimer == 0.0f && m_contactCount == 0;
    const KIV_Matrix* body = GetTransformRef();
    // The body faces -y with +z up, so its right side is -x: MoveRight goes
    // where the right hand is, and to the right of the screen behind it.
    float right[3] = {-body->m[0], -body->m[4], -body->m[8]};
    float back[3] = {body->m[1], body->m[5], body->m[9]};  // forward is -y
    float up[3] = {0.0f, 0.0f, 1.0f};
    // The cone (exponent 5 about up) keeps the steering off the vertical.
    const float exponent = airControl ? 0.0f : 5.0f;
    if (!airControl && !offGround) {
        float tilted[3];
        TiltToNormal(m_surfaceNormal, right, tilted);
        std::memcpy(right, tilted, sizeof(tilted));
        TiltToNormal(m_surfaceNormal, back, tilted);
        std::memcpy(back, tilted, sizeof(tilted));
        std::memcpy(up, m_surfaceNormal, sizeof(up));
    }
    float target[3];
    for (int i = 0; i < 3; ++i) target[i] = right[i] * side - back[i] * forward;
    if (gliding) {
        // The glide's own speed joins the horizontal part only.
        for (int i = 0; i < 2; ++i) target[i] -= back[i] * m_turboGlideXYVel;
        const float vz = m_actualLinearVelocity[2];
        target[2] = std::max(vz > 0.0f ? 0.0f : vz, -m_turboGlideZVel);
    }
    float current[3];
    if (airControl)
        AirControlVelocity(m_actualLinearVelocity, target, gliding, current);
    else
        std::memcpy(current, m_actualLinearVelocity, sizeof(current));
    std::memcpy(m_targetWorldLinearVelocity, target, sizeof(target));
    const float requested = Length2D(target);
    // 18: the move force.
    m_maxLinearSpeed = std::max(sideSpeed, forwardSpeed);
    m_targetLinearSpeed = std::sqrt(side * side + forward * forward);
    if (m_platTimer == 0.0f && m_contactCount > 0) {
        m_moveForceIndex = CancelForce(m_moveForceIndex);
    } else {
        const float mass = GetMass();
        float force[3];
        const float time =
            SteerSeekInCone(target, current, up, m_maxLinearSpeed, mass * power, mass, exponent, force);
        if (force[0] == 0.0f && force[1] == 0.0f && force[2] == 0.0f)
            m_moveForceIndex = CancelForce(m_moveForceIndex);
        else
            m_moveForceIndex = QueueForce(force, FORCE_END_IMPULSE, this, m_moveForceIndex, time, -1, 0.0f);
    }
    // 19: foot effects.
    if (m_platTimer > 0.0f && m_lastRequestedHorizontal - requested > 20.0f) SpawnFootFx("FX_fs_roman_stop");
    m_lastRequestedHorizontal = requested;
    if (m_contactCount > 0 && m_actualLinearSpeedHorizontal > 10.0f && requested * requested < 4.0f) {
        if (!IsEffectRunning(m_slideFX)) {
            FxCreateParams params;
            params.flags = FX_PLACE_POSITION | FX_PLACE_MATERIAL | FX_PLACE_STAY_FROM_FLAGS2;
            params.flags2 = FX_CREATE2_STAY;
            std::memcpy(params.position, m_contactPoint, sizeof(params.position));
            params.material = m_contactMaterial;
            params.materialObject = m_contactObject;
            FxSystem* fx = g_game != nullptr ? g_game->m_fx : nullptr;
            if (FxData* made = FxCreate(false, fx, "FX_roman_slide", &params);
                made != nullptr && fx != nullptr)
                m_slideFX = fx->HandleOf(made);
        }
    } else {
        ReleaseEffect(&m_slideFX);
    }
}

void PlayerObject::ApplyGravityCompensation() {
    float a = m_jumpAntiGravity;
    if ((m_animFlags & PLAYER_GLIDING) != 0)
        a = m_turboGlideAntiGravity;
    else if ((m_animFlags & PLAYER_TURBO) != 0)
        a = m_turboAntiGravity;
    const float lift[3] = {0.0f, 0.0f, GetMass() * kGravity * (1.0f - a)};
    m_gravityForceIndex = QueueForce(lift, FORCE_END_IMPULSE, this, m_gravityForceIndex, 1.0f, -1, 0.0f);
}

// --- Weapons -----------------------------------------------------------------------------------

void PlayerObject::UpdateWeaponControls(float dt, float move[2]) {
    (void)move;
    Game* game = g_game;
    ControlSystem* control = Control();
    if (game == nullptr || control == nullptr) return;
    AIGlobals& ai = game->m_aiGlobals;
    WeaponBag& bag = m_weaponBag;
    // 1: a switch that is due is completed.
    if (bag.IsSwitchDue()) bag.CompleteWeaponSwitch();
    if (bag.IsSpecialSwitchDue()) bag.CompleteSpecialSwitch();
    // 2: zoom.
    if (control->GetBoundKey(CONTROL_TOGGLE_ZOOM) != 0) {
        if (Pressed(CONTROL_TOGGLE_ZOOM)) ToggleZoom();
    } else if (Held(CONTROL_ZOOM) != (m_isZoomMode != 0)) {
        ToggleZoom();
    }
    auto clearIdle = [this]() { m_stationaryTimer = m_idleVOTimer = 0.0f; };
    // 3: switching weapons.
    const bool inc = Pressed(CONTROL_INC_WEAPON), dec = Pressed(CONTROL_DEC_WEAPON);
    if (inc || dec) {
        const int32_t slot =
            inc ? bag.m_weapon.SelectNext(kMainSwitchDelay) : bag.m_weapon.SelectPrev(kMainSwitchDelay);
        if (slot != -1) {
            ZoomOut(false);
            m_animFlags |= PLAYER_CHANGE_BITS;
            clearIdle();
        }
        return;
    }
    if (Pressed(CONTROL_INC_SPECIAL)) {
        bag.m_special.SelectNext(0.0f);
        return;
    }
    if (Pressed(CONTROL_DEC_SPECIAL)) {
        bag.m_special.SelectPrev(0.0f);
        return;
    }
    auto* weapon = dynamic_cast<PlayerWeapon*>(bag.GetCurrentWeapon());
    if (weapon != nullptr && weapon->IsReloading()) return;
    // 4: reload and the special weapon.
    if (weapon != nullptr && Held(CONTROL_RELOAD) && weapon->CanReload()) {
        weapon->StartReload();
        m_animFlags |= PLAYER_RELOAD_BITS;
        clearIdle();
    }
    if (bag.GetCurrentSpecialKind() == WEAPON_SLOT_EMPTY && bag.CountSpecialWeapons() > 0) {
        const int32_t slot = bag.m_special.FindWithAmmo(1);
        if (slot != -1) bag.SelectSpecialSlot(slot);
    }
    if (Pressed(CONTROL_FIRE_SPECIAL) && bag.CanUseSpecial()) {
        const int32_t kind = bag.GetCurrentSpecialKind();
        if (UseSpecialWeapon()) {
            if (DebugChannel_IsActive()) {
                char note[32];
                std::snprintf(note, sizeof(note), "player special %d", int(kind));
                DebugChannel_Note(note);
            }
            const bool thrown =
                kind == WEAPON_GUYFAWKES || kind == WEAPON_BLACKHOLE || kind == WEAPON_STICKYBOMB;
            const bool free =
                (m_secondaryAnim == 0 || m_secondaryAnim == 6 || m_secondaryAnim == PLAYER_ANIM_COLUMNS) &&
                (m_animFlags & (PLAYER_FIRE | PLAYER_RELOAD | PLAYER_THROW)) == 0;
            if (thrown && free) m_animFlags |= PLAYER_THROW_BITS;
            ++game->m_statShotsFired;
        }
    }
    // 5: firing.
    const int32_t kind = bag.GetCurrentWeaponKind();
    const bool fireHeld = Held(CONTROL_FIRE);
    if (!fireHeld) {
        ai.machineGunFiringTimer = 0.0f;
        ai.justLeftBOFMode = 0;
        m_fireLockedAfterBOF = false;
    }
    if (ai.justLeftBOFMode != 0) m_fireLockedAfterBOF = true;
    if (fireHeld && !m_fireLockedAfterBOF && weapon != nullptr && weapon->CanFire() && weapon->Fire()) {
        if (kind == WEAPON_VINDALOO || kind == WEAPON_GURNER || kind == WEAPON_SHARKGUN) {
            float forward[3];
            GetForward(forward);
            const float mass = GetMass();
            const float push[3] = {-forward[0] * mass * kRecoilForce, -forward[1] * mass * kRecoilForce,
                                   mass * kRecoilForce * 0.2f};
            QueueBodyForce(push, this, 0.1f, -1, 0.0f, 0);
            m_slidingTime = m_slidingTimer = 1.0f;
        }
        ++game->m_statShotsFired;
        m_animFlags = (m_animFlags | PLAYER_FIRE) & ~PLAYER_HIT;
        clearIdle();
        m_reloadTimer = kReloadWait;
    }
    if (fireHeld && kind == WEAPON_MACHINEGUN) ai.machineGunFiringTimer += dt;
    // 6: an empty clip.
    if (m_reloadTimer == 0.0f && (m_animFlags & PLAYER_FIRE) == 0 && weapon != nullptr &&
        weapon->IsClipEmpty()) {
        if (weapon->CanReload()) {
            weapon->StartReload();
            m_animFlags |= PLAYER_RELOAD_BITS;
        } else if (bag.m_weapon.SelectPrev(kMainSwitchDelay) == -1 && Pressed(CONTROL_FIRE)) {
            static const char* const kDryFire[] = {"wpn_machgun_dry_fire_1", "wpn_rifle_dry_fire_2",
                                                   "wpn_rifle_dry_fire_1", "wpn_rocket_dry_fire_2",
                                                   "wpn_mortar_dry_fire"};
            // Kinds beyond the player's first five (an empty slot, an AI
            // weapon given by the mission) have no dry-fire sound.
            if (kind >= 0 && kind < int32_t(sizeof(kDryFire) / sizeof(kDryFire[0])))
                PlayWeaponSound(kDryFire[kind], this);
        }
    }
}

// --- The update --------------------------------------------------------------------------------

void PlayerObject::Update() {
    Game* game = g_game;
    const float dt = g_kivClock.dt;
    if (game != nullptr && game->m_state.guyFawkesTimer > 0.0f)
        game->m_state.guyFawkesTimer = std::max(0.0f, game->m_state.guyFawkesTimer - dt);
    UpdateGroundContact(dt);
    // 3: low health.
    if (m_maxHealth > 0.0f && m_curHealth / m_maxHealth <= kFatigueHealth) {
        m_fatigueTimer -= dt;
        if (m_fatigueTimer < 0.0f) {
            static const char* breath[] = {"fol_breath_heavy_1", "fol_breath_heavy_2", "fol_breath_heavy_3",
                                           "fol_breath_heavy_4"};
            PlayOneOf(&m_voicePick[2], this, breath, 4);
            m_fatigueTimer = 1.0f;
        }
    }
    if (!IsDead() && IsControllable()) UpdateTeammateCommands();
    UpdateTimersAndDeath(dt);
    if (IsControllable() && Pressed(CONTROL_USE)) {
        const bool wasTurret = InTurret();
        UpdateUse();
        if (!wasTurret && InTurret()) return;
    }
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    GetLocation(m_vLocation);
    // 8: look input.
    float turn = 0.0f, look = 0.0f;
    if (!IsDead() && !InTurret() && !ShopScreenOpen() && !FreeCamera() && !CameraPathPlays()) {
        turn = Analog(CONTROL_TURN_RIGHT) - Analog(CONTROL_TURN_LEFT);
        look = Analog(CONTROL_LOOK_UP) - Analog(CONTROL_LOOK_DOWN);
    }
    m_turnInput = turn;
    // 9: turning; none while the glove's sequence holds the player.
    float turnRate = 0.0f;
    if ((m_animFlags & PLAYER_TOPSY_BITS) != 0) {
        if ((m_animFlags & PLAYER_TOPSY_HANGING) != 0 && game != nullptr) {
            float& timer = game->m_aiGlobals.topsyTurvyTimer;
            timer -= dt;
            if (timer <= 0.0f) {
                timer = 0.0f;
                m_animFlags = (m_animFlags & ~PLAYER_TOPSY_HANGING) | PLAYER_TOPSY_BACK;
                if (m_pTopsy != nullptr) m_pTopsy->Unlock();
                Drop(m_pTopsy);
                m_weaponBag.ShowWeapons(true);
            }
        }
    } else if ((m_animFlags & PLAYER_GLOVE_BITS) == 0) {
        turnRate = GetTurnMaxSpeed() * TwigletFactor() * turn;
        if (turnRate != 0.0f) m_stationaryTimer = m_idleVOTimer = 0.0f;
    }
    // 10: pitch.
    if (CameraSystem* camera = Camera(); camera != nullptr && look != 0.0f)
        camera->SetPitch(
            std::clamp(camera->GetPitch() + GetPitchMaxSpeed() * look * dt, -kPitchLimit, kPitchLimit));
    // 11: move input; a glove sequence runs its punch timers instead.
    float move[2];
    ReadMoveInput(move);
    if ((m_animFlags & PLAYER_GLOVE_BITS) != 0) UpdateSpecialSequences(dt);
    UpdateJump(move);
    float side = 0.0f, forward = 0.0f;
    UpdateMovement(dt, move, turnRate, &side, &forward);
    // 20: a black hole pulls the player in.
    KIV_List* holes = List(OBJLIST_BLACK_HOLES);
    if (holes != nullptr && holes->GetCount() != 0) {
        float here[3];
        GetLocation(here);
        Object* nearest = nullptr;
        float nearestDistance = 0.0f, nearestRadius = 0.0f;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(holes, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* hole = dynamic_cast<Projectile*>(static_cast<Object*>(v));
            if (hole == nullptr) continue;
            float at[3];
            hole->GetLocation(at);
            const float d = std::sqrt(KIV_Vec3DistanceSq(here, at));
            const float radius = hole->GetAreaDamage().outer;
            if (d > radius || (nearest != nullptr && d >= nearestDistance)) continue;
            nearest = hole;
            nearestDistance = d;
            nearestRadius = radius;
        }
        if (nearest != nullptr && nearestRadius > 0.0f) {
            float at[3];
            nearest->GetLocation(at);
            float toward[3] = {at[0] - here[0], at[1] - here[1], 0.0f};
            const float length = Length2D(toward);
            if (length > 0.0f) {
                toward[0] /= length;
                toward[1] /= length;
            }
            const float strength = GetMass() * kBlackHolePull * (1.0f - nearestDistance / nearestRadius);
            const float pull[3] = {toward[0] * strength, toward[1] * strength, 0.0f};
            // A push of one frame is shorter than the queue's last 0.2 s, which it
            // never pushes through: it goes as one impulse of the frame's pull.
            QueueBodyForce(pull, this, dt, -1, 0.0f, FORCE_END_IMPULSE);
            if (turn == 0.0f) {
                float facing[3];
                GetForward(facing);
                const float dot = facing[0] * toward[0] + facing[1] * toward[1];
                if (dot < 0.9f) {
                    // Turn toward the hole: the side it lies on decides the sign.
                    const float cross = facing[0] * toward[1] - facing[1] * toward[0];
                    turnRate = (cross > 0.0f ? kBlackHoleTurn : -kBlackHoleTurn) * (dot - 0.9f);
                }
            }
        }
    }
    m_turnRate = turnRate;
    // 21: heading.
    if (!IsRagdollSimulating()) {
        float facing[3];
        GetForward(facing);
        const float heading = std::atan2(facing[0], -facing[1]) - turnRate * dt * 10.0f;
        KIV_Matrix placed;
        KIV_Matrix::SetRotationZ(placed, heading);
        float at[3];
        GetLocation(at);
        placed.m[3] = at[0];
        placed.m[7] = at[1];
        placed.m[11] = at[2];
        placed.flags |= KIV_MATRIX_TRANSLATION;
        SetTransform(false, &placed);
        static const float kStill[3] = {0.0f, 0.0f, 0.0f};
        SetAngularVelocity(kStill);
    }
    // 22: camera roll.
    if ((m_animFlags & PLAYER_GLIDING) == 0) {
        m_roll =
            (std::sqrt(forward * forward + side * side) * m_rollFactor * turnRate + 3.0f * m_roll) / 4.0f;
        if (CameraSystem* camera = Camera()) camera->SetRoll(-m_roll);
    }
    m_weaponBag.UpdateTimers(dt);
    m_reloadTimer = std::max(0.0f, m_reloadTimer - dt);
    if (!IsDead() && !InTurret() && (m_animFlags & PLAYER_FALLING) == 0 && !FreeCamera() &&
        (m_animFlags & PLAYER_NO_CONTROL_BITS) == 0 && !CameraPathPlays())
        UpdateWeaponControls(dt, move);
    UpdateAmbientVoice();
    m_twistOrigin = 0.0f;
    if (CameraSystem* camera = Camera()) camera->SetYaw(0.0f);
    if (!IsRagdollSimulating()) {
        // The stick asks for no vertical speed: a glide straight ahead shows the forward cycle.
        UpdateAnimation(side, forward, 0.0f, turnRate, dt);
        UpdateLegs(dt);
        if (m_animInstance != nullptr) {
            const uint32_t stamp = ANM_NewStamp(m_animInstance);
            m_stamp = int32_t(stamp == 0 ? ANM_NewStamp(m_animInstance) : stamp);
        } else {
            KIV_DebugPrint("Error: Can't generate stamp code, no cache\n");
            m_stamp = 0;
        }
    }
    ApplyGravityCompensation();
    ReportOnChannel(dt);
}

void PlayerObject::ReportOnChannel(float dt) {
    if (!DebugChannel_IsActive()) return;
    // The special moves as they start and end: jet pack, glide, topsy-turvy, glove.
    const uint32_t moves = m_animFlags & (PLAYER_NO_CONTROL_BITS | PLAYER_TURBO | PLAYER_GLIDING);
    if (moves != m_reportedMoves) {
        m_reportedMoves = moves;
        char note[40];
        std::snprintf(note, sizeof(note), "player moves 0x%x", moves);
        DebugChannel_Note(note);
    }
    m_reportTimer -= dt;
    if (m_reportTimer > 0.0f) return;
    m_reportTimer = 1.0f;
    float at[3];
    GetLocation(at);
    char line[160];
    std::snprintf(line, sizeof(line), "player at %.2f %.2f %.2f health %.1f state 0x%x anim %d %d", at[0],
                  at[1], at[2], m_curHealth, m_animFlags, m_primaryAnim, m_secondaryAnim);
    DebugChannel_Note(line);
    // A ragdoll lies where its bodies are, apart from the player's own body.
    if (m_ragdollStarted) {
        GetInstanceLocationRagDoll(at);
        std::snprintf(line, sizeof(line), "player ragdoll center at %.2f %.2f %.2f", at[0], at[1], at[2]);
        DebugChannel_Note(line);
    }
    // What the gun in hand has left, and the special weapon's count.
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind(), special = m_weaponBag.GetCurrentSpecialKind();
    std::snprintf(line, sizeof(line), "player ammo %d clip %u reserve %u special %d count %u", kind,
                  m_weaponBag.GetClipAmmo(kind), m_weaponBag.GetAmmo(kind), special,
                  m_weaponBag.GetSpecialAmmo(special));
    DebugChannel_Note(line);
}
