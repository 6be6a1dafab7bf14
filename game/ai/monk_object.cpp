// The monk: smoke, lightning strikes and twiglet clusters, and its escape
// in a puff of smoke to a walkable spot near the player.
#include "game/ai/monk_object.h"

#include <cmath>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/effects/fx_system.h"
#include "game/physics/ray_cast.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The attack countdown is saved, so a loaded monk goes on counting where it stood.
const SaveTableEntry MonkObject::CLASS(MonkObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MonkObject), 1, GenericAIObject::CLASS(GenericAIObject), "MonkObject"},
    SAVE_MEMBER(MonkObject, m_lightning, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

using namespace ai_helpers;

namespace {

// State numbers for SetState. StartSpecialAttack recognises a begun attack by the lightning and
// twiglet values.
constexpr int32_t kMonkLightningState = 241;
constexpr int32_t kMonkTwigletState = 242;
constexpr int32_t kMonkVanishState = 240;
constexpr int32_t kMonkICInterruptState = 244;

// Scales a random value below 32768 to 1, 2 or 3: 20000 gives 60000 >> 15 = 1, so the result is 2.
// It never gives 0, the count that makes FindHidingSpot vanish.
int32_t DrawLightning() {
    return 1 + int32_t((3 * KIV_RandValue()) >> 15);
}

// Locks an effect to one of the monk's bones so that the smoke moves with it.
void SmokeOn(Object* monk, const char* effect, const char* bone) {
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = monk;
    params.parentBone = bone;
    FxCreate(false, g_game != nullptr ? g_game->m_fx : nullptr, effect, &params);
}

}  // namespace

void MonkObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (!IsAlive()) return;
    m_weaponBag.SetOwner("ref_shoot_00", this, "ref_shoot_00", 0);
    m_weaponBag.AddWeapon(25);
    m_weaponBag.AddWeapon(26);
    m_weaponBag.EquipWeapon(0);
    // The weapons are equipped but kept out of sight.
    m_weaponBag.ShowWeapons(false);
    SmokeOn(this, "fx_monk_smoke_sleeve", "ref_sleeve_00");
    SmokeOn(this, "fx_monk_smoke_sleeve", "ref_sleeve_01");
    SmokeOn(this, "fx_monk_smoke_body_0", "ref_body_00");
    SmokeOn(this, "fx_monk_smoke_body_1", "ref_body_01");
    SmokeOn(this, "fx_monk_smoke_body_2", "ref_body_02");
    m_lightning = DrawLightning();
}

// Plays the main animation alone; the other three layers and the two floats are ignored.
void MonkObject::PlayAnimTypeLayered(int32_t main, int32_t, int32_t, int32_t, bool loop, uint32_t flag, float,
                                     float) {
    PlayAnimType(main, loop, false, false, false, flag);
}

void MonkObject::ForgetHideSpot() {
    // Set before the shared code runs, so that code already sees the monk as changing cover.
    m_flags |= AI_CHANGING_COVER;
    GenericAIObject::ForgetHideSpot();
}

void MonkObject::LeaveHideSpot(bool flag) {
    m_flags |= AI_CHANGING_COVER;
    GenericAIObject::LeaveHideSpot(flag);
}

// Drops damage while AI3_NO_TRIGGER_DAMAGE is set or when its source is already dead. Topsy-turvy
// damage only starts a timer and never reaches the shared damage code.
void MonkObject::Damage(DamageRecord* record) {
    if (record == nullptr || (m_flags3 & AI3_NO_TRIGGER_DAMAGE) != 0) return;
    if (record->source != nullptr && record->source->IsDead()) return;
    if ((record->flags & DAMAGE_TOPSY_TURVY) != 0) {
        // Draws a delay between 0.0001 and about 0.5; a random value of 16384 gives 0.2501. The
        // small offset matters because Update treats a timer of zero as not running.
        m_topsyTimer = 0.0001f + 0.5f * float(KIV_RandValue()) / 32768.0f;
        return;
    }
    GenericAIObject::Damage(record);
}

void MonkObject::ChooseAttack() {
    // A count of 3 lets two calls pass and acts on the third. A count of 0 acts at once. The
    // redraw below leaves at least 1 behind, even when no attack follows.
    if (--m_lightning > 0) return;
    m_lightning = DrawLightning();
    const int32_t r = int32_t((KIV_RandValue() * 500) >> 15);
    // Out of 500 values, the first 50 (10%) give twiglets, the next 150 (30%) lightning, and the
    // rest no attack. While the monk is turning, the twiglet share falls through to lightning.
    if (r < 50 && (m_flags & AI_TURNING) == 0) {
        m_twiglets = RandInt(1, 3);
        SetState(kMonkTwigletState);
    } else if (r < 200) {
        // The strike point is taken when the attack is chosen, so it is the target's place at that
        // moment.
        if (m_target != nullptr) m_target->GetLocation(m_strikeAt);
        PlayAnimType(38, false, false, false, false, 0);
        SetState(kMonkLightningState);
    }
}

bool MonkObject::StartSpecialAttack() {
    ChooseAttack();
    // ChooseAttack returns nothing, so the state it leaves behind tells whether an attack is under
    // way.
    return m_state == kMonkLightningState || m_state == kMonkTwigletState;
}

bool MonkObject::FindHidingSpot(int32_t, int32_t, int32_t) {
    // A count other than zero rules out vanishing. Zero, as set by ResetHide, leads on to the
    // search below.
    if (m_lightning != 0) {
        m_flags &= ~AI_WEAPON_READY;
        ResetFireCounts();
        if (m_target == nullptr) {
            m_stateTimer = 0.0f;
            SetState(AI_STATE_IDLE);
            return false;
        }
        if ((m_flags & AI_WEAPON_READY) != 0 && IsTargetInRange(m_target, m_firingRange)) {
            PlayAnimType(AI_ANIM_STAND_BL, true, false, false, false, 0);
            StartFight(false);
            return true;
        }
        m_stateTimer = 0.0f;
        SetState(AI_STATE_IDLE);
        return false;
    }
    Object* around = m_target != nullptr ? m_target : (g_game != nullptr ? g_game->m_player : nullptr);
    if (around == nullptr) return false;
    float centre[3];
    around->GetLocation(centre);
    PathingGrid* grid = Grid();
    // The tries start at a random angle and step by a fifth of a circle (72 degrees), so five of
    // them go all round the centre, each at its own distance.
    float angle = float(KIV_RandValue()) * 6.2831855f / 32768.0f;
    for (int attempt = 0; attempt < 5; ++attempt, angle += 1.2566371f) {
        const float distance = RandRange(30.0f, 200.0f);
        float spot[3] = {centre[0] + std::cos(angle) * distance, centre[1] + std::sin(angle) * distance,
                         centre[2]};
        int32_t column = 0, row = 0;
        // WorldToCell gives column then row, while IsCellFree takes row first. Spots off the grid
        // or in an occupied cell are skipped.
        if (grid == nullptr || !grid->WorldToCell(spot[0], spot[1], &column, &row) ||
            !grid->IsCellFree(row, column))
            continue;
        // The ray starts 1000 above the spot and reaches 1000 below it. From a start height of
        // 1050, a hit at 1010 puts the monk at 40.2, just clear of the ground; without a hit the
        // centre's height is kept.
        const float start[3] = {spot[0], spot[1], spot[2] + 1000.0f};
        const float down[3] = {0.0f, 0.0f, -1.0f};
        float hit = 0.0f;
        if (CastRaySimple(g_game != nullptr ? g_game->m_physics : nullptr, start, down, 2000.0f, &hit))
            spot[2] = start[2] - hit + 0.2f;
        SetPosition(false, spot);
        SetKeyframed(false);
        PlayAnimType(107, true, false, false, false, 0);
        float forward[3];
        GetForward(forward);
        // Tilts the leap upward and scales it to a speed of 60. A level forward of (1, 0, 0)
        // raised by 0.8 gives about (46.9, 0, 37.5).
        forward[2] += RandRange(0.7f, 0.9f);
        const float length =
            std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
        const float speed = 60.0f;
        float velocity[3] = {};
        if (length > 0.0f)
            for (int i = 0; i < 3; ++i) velocity[i] = forward[i] / length * speed;
        SetLinearVelocity(velocity);
        AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
        if (KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr)
            audio->PlaySoundAuto(KIV_RandValue() < 16384 ? "fol_monk_bamf_1" : "fol_monk_bamf_2", this, false,
                                 0, 0);
        SetState(kMonkVanishState);
        return true;
    }
    // After five failed tries the monk has not moved and its state is unchanged.
    return false;
}

// Forces the vanish by clearing the count first. If no spot is found the count stays 0, so the
// next ChooseAttack decides without waiting.
void MonkObject::ResetHide() {
    m_lightning = 0;
    FindHidingSpot(0, 0, 0);
}

// During an IC animation only the topsy-turvy timer is cleared. Otherwise the monk goes straight
// into state 244, without the contact test that Update makes.
void MonkObject::InterruptIC() {
    if (IsPlayingICAnim()) {
        m_topsyTimer = 0.0f;
        return;
    }
    PlayAnimType(114, false, false, false, false, 0);
    SetState(kMonkICInterruptState);
}

void MonkObject::Update() {
    SetSpeedTrapStep();
    if (m_topsyTimer > 0.0f) {
        // A monk in the air waits until it touches something, and the state test keeps the
        // animation from restarting each frame. The duration is the game's setting plus 1, or just
        // 1 without a game.
        if (m_state != 244 && HasContact()) {
            Game* game = g_game;
            m_topsyDuration = (game != nullptr ? game->m_aiGlobals.topsyTurvyDuration : 0.0f) + 1.0f;
            PlayAnimType(114, true, false, false, false, 0);
            SetState(244);
        }
        // The shared prologue takes the frame time off again: the timer
        // holds while the monk is in the air and while it levitates, until
        // its levitation ends (LevitateEnd clears it). It holds in the frame
        // the levitation starts too: a timer drawn shorter than a frame
        // would otherwise run out there and throw the monk up as it begins
        // to levitate.
        m_topsyTimer += Dt();
    }
    GenericAIObject::Update();
}
