// The captains: plain, with rockets, and the sniper.
#include "game/ai/captain_object.h"

#include <cmath>

#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_template.h"
#include "game/world/game.h"

// Neither captain saves anything of its own beyond the AI's record.
const SaveTableEntry CaptainObject::CLASS(CaptainObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CaptainObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "CaptainObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The parent entry is the captain's table, which in turn names the AI's, so the chain follows the
// class hierarchy.
const SaveTableEntry SniperCaptain::CLASS(SniperCaptain)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SniperCaptain), 1, CaptainObject::CLASS(CaptainObject), "SniperCaptain"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

using namespace ai_helpers;

namespace {

// These three are handed to GiveWeapon and select what the captain carries.
constexpr int32_t kCaptainKind = 16;
constexpr int32_t kRocketKind = 17;
constexpr int32_t kSniperKind = 18;
// Set in m_flags once the launcher is set up.
constexpr uint32_t kRocketBit = 0x8000000;
// SetTarget enters this same state for attaching and detaching; kSniperAttached tells the two
// apart.
constexpr int32_t kSniperAttachState = 260;

// A template property of the captain (the instance's values are not read).
void TemplateFloat(const Object* object, const char* key, float fallback, float* out) {
    Object::GetFloatProperty(fallback, key, out, object, nullptr, nullptr);
}

void TemplateInt(const Object* object, const char* key, int32_t fallback, int32_t* out) {
    Object::GetIntProperty(fallback, key, out, object, nullptr, nullptr);
}

}  // namespace

// --- CaptainObject -------------------------------------------------------------------------------

void CaptainObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    // Ends in one of two setups: the rocket launcher, or the plain weapon with automatic fire. The
    // early return keeps the plain weapon and AI_AUTO_FIRE away from a rocket captain.
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    bool rocket = false;
    LevelProps(this, propertyTable, instanceValues).Bool("rocket_captain", false, &rocket);
    if (rocket) {
        SetupRocketLauncher();
        return;
    }
    if (!IsAlive()) return;
    GiveWeapon(m_weaponBag, this, "ref_rhand", kCaptainKind);
    m_flags |= AI_AUTO_FIRE;
}

// Runs from Init for a captain marked in the data, or from the alarm controller on a captain
// already armed. It must therefore undo the plain setup as well as make its own.
void CaptainObject::SetupRocketLauncher() {
    TemplateInt(this, "rkt_fire_num_clips_min", 1, &m_clipsMin);
    TemplateInt(this, "rkt_fire_num_clips_max", 1, &m_clipsMax);
    TemplateFloat(this, "rkt_fire_clip_delay_min", 0.0f, &m_clipDelayMin);
    TemplateFloat(this, "rkt_fire_clip_delay_max", 0.0f, &m_clipDelayMax);
    TemplateInt(this, "rkt_fire_num_rounds_min", 1, &m_roundsMin);
    TemplateInt(this, "rkt_fire_num_rounds_max", 1, &m_roundsMax);
    TemplateInt(this, "rkt_fire_num_bursts_min", 1, &m_burstMin);
    TemplateInt(this, "rkt_fire_num_bursts_max", 1, &m_burstMax);
    TemplateFloat(this, "rkt_fire_burst_delay_min", 0.0f, &m_burstDelayMin);
    TemplateFloat(this, "rkt_fire_burst_delay_max", 0.0f, &m_burstDelayMax);
    TemplateFloat(this, "rkt_fire_range_min", 200.0f, &m_firingRangeMin);
    TemplateFloat(this, "rkt_fire_range_max", 350.0f, &m_firingRangeMax);
    TemplateFloat(this, "rkt_fire_inaccuracy_height", 10.0f, &m_inaccuracyHeight);
    TemplateFloat(this, "rkt_fire_inaccuracy_angle", 15.0f, &m_inaccuracyXY);
    TemplateFloat(this, "rkt_fire_accuracy_min", 50.0f, &m_accuracyMin);
    TemplateFloat(this, "rkt_fire_accuracy_max", 150.0f, &m_accuracyMax);
    TemplateFloat(this, "rkt_fire_infinite_accuracy_min", 400.0f, &m_accuracyInfiniteMin);
    TemplateFloat(this, "rkt_fire_infinite_accuracy_max", 8000.0f, &m_accuracyInfiniteMax);
    // The firing values above are stored even for a captain that is not alive; the weapon and
    // flags are not touched then.
    if (!IsAlive()) return;
    // Empties the bag first so that the launcher replaces a weapon given by Init instead of
    // joining it.
    m_weaponBag.Reset();
    m_flags &= ~AI_AUTO_FIRE;
    GiveWeapon(m_weaponBag, this, "ref_rhand", kRocketKind);
    // Cleared after GiveWeapon, so the flag ends up off whatever that call did to it.
    m_flags &= ~AI_WEAPON_READY;
    m_flags |= kRocketBit;
    // Comes last, once the clip, round and burst ranges have been stored.
    ResetFireCounts();
}

void CaptainObject::PostInit() {
    GenericAIObject::PostInit();
    // Turret missions use the full range and a fixed clip delay. Elsewhere each captain draws its
    // own range: between 200 and 350, a draw of 16384 gives 275.
    if (IsTurretMission()) {
        m_clipDelay = 2.0f;
        m_firingRange = m_firingRangeMax;
    } else {
        m_firingRange = m_firingRangeMin + float(KIV_RandValue()) * (m_firingRangeMax - m_firingRangeMin) / 32768.0f;
    }
}

// --- SniperCaptain -------------------------------------------------------------------------------

void SniperCaptain::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    // Calls the AI's Init directly and passes over the captain's, so a sniper neither reads
    // "rocket_captain" nor gets the plain weapon or AI_AUTO_FIRE.
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (IsAlive()) GiveWeapon(m_weaponBag, this, "ref_chest", kSniperKind);
}

// Gaining a first target attaches the sniper and losing it detaches him, each with its own
// animation and without the base class. Calls that change neither, such as a new target while
// attached, go on to GenericAIObject::SetTarget.
void SniperCaptain::SetTarget(Object* target, int32_t alert) {
    const bool attached = (m_flags2 & kSniperAttached) != 0;
    if (target != nullptr && !attached) {
        // The second line is tried only when the first reports that it was not said.
        if (!SayAttack()) SayFight();
        Hold(m_target, target);
        target->GetLocation(m_targetLastLoc);
        m_flags2 |= kSniperAttached;
        Object::PlayAnimation(0x80, this, -1, "Captain_sniper_attach", nullptr, 0.25f, 0.0f, false);
        SetState(kSniperAttachState);
        return;
    }
    if (target == nullptr && attached) {
        Hold<Object>(m_target, nullptr);
        m_flags2 &= ~kSniperAttached;
        Object::PlayAnimation(0x80, this, -1, "Captain_sniper_detach", nullptr, 0.25f, 0.0f, false);
        SetState(kSniperAttachState);
        return;
    }
    GenericAIObject::SetTarget(target, alert);
    // The hit states, both ends included, are left to run their course; in any other state the
    // sniper is told to hold his position.
    if (m_state < AI_STATE_ALL_FOURS_HIT || m_state > AI_STATE_LONG_HIT_RECOVER) HoldPosition(0, 1);
}
