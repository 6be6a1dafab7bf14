/*
 * Sets up a game character from its level properties, picks its starting behaviour, starts its
 * animations and gives back what it holds when it leaves play. Init runs the base setup, reads the
 * tuning values, then lets ApplyMode turn the mode text into flags, tags and a first state; a
 * rejected mode removes the character and ends Init early. SetState just records a number, so
 * animation is started separately, by play methods that look names up through virtual calls a
 * derived class can replace. Held objects are counted references, which Remove or the destructor
 * releases.
 */
#include "game/ai/generic_ai_object.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/rigid_body_desc.h"
#include "game/render/render_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Blend for a newly started animation. The object's first animation and a layered set whose main
// type is already playing use 0 instead.
constexpr float kBlendTime = 0.25f;
constexpr uint32_t kLayeredFlags = 0x20000;  // the main type goes on: no blend
constexpr uint32_t kRandomStartFlags = 0xA00;
constexpr const char* kErrorAnim = "genericAI_error_anim";
constexpr const char* kUnknownIC = "genericAI_unknown_ic_type";
constexpr const char* kBurntTexture = "b_grunt_burnt";

// Dividing by 32768 maps draws of 0 to 32767 onto 0 up to, but not including, 1; a draw of 8192
// gives 0.25.
float Random01() {
    return float(KIV_RandValue()) / 32768.0f;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// AI_DATA is for members whose plain value can be stored. A pointer to another object needs
// AI_PTR, because an address from one run means nothing in the next. The offsets are taken in a
// class with virtual methods, which is why the compiler warning is silenced around the table.
#define AI_DATA(member) SAVE_MEMBER(GenericAIObject, member, SAVE_DATA, nullptr)
#define AI_PTR(member) SAVE_MEMBER(GenericAIObject, member, SAVE_POINTER, nullptr)
// The header row links to Object's table for the inherited part, and SAVE_END closes the list. A
// new member that must survive a save needs its own row. The remembered contact, the target and
// ignore lists and the looping sound handles have no row here.
const SaveTableEntry GenericAIObject::CLASS(GenericAIObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GenericAIObject), 1, Object::CLASSV(Object), "GenericAIObject"},
    AI_DATA(m_state),
    AI_DATA(m_lastZ),
    AI_DATA(m_flags),
    AI_DATA(m_flags2),
    AI_DATA(m_flags3),
    AI_DATA(m_stateTimer),
    AI_DATA(m_stateTimer2),
    AI_DATA(m_curAnimType),
    AI_DATA(m_retreatTimer),
    AI_DATA(m_nextState),
    AI_DATA(m_nextAnimType),
    AI_DATA(m_startLoc),
    AI_DATA(m_genTxt),
    AI_DATA(m_nextAnim),
    AI_PTR(m_cObj),
    AI_DATA(m_cGroup),
    AI_DATA(m_updateLastTime),
    SAVE_MEMBER(GenericAIObject, m_hitList, SAVE_OBJECT_LIST, nullptr),
    AI_DATA(m_dirWant),
    AI_DATA(m_triggerDeath),
    AI_DATA(m_triggerData),
    AI_DATA(m_triggerDeathReceived),
    AI_DATA(m_objTag),
    AI_PTR(m_collisionObj),
    AI_DATA(m_collisionLoc),
    AI_DATA(m_collisionNormal),
    AI_DATA(m_collisionZVel),
    AI_DATA(m_markerTagMin),
    AI_DATA(m_markerTagMax),
    AI_DATA(m_markerSequenceMin),
    AI_DATA(m_markerSequenceMax),
    AI_DATA(m_markerLastSequence),
    AI_DATA(m_markerLastSequence2),
    AI_PTR(m_spline),
    AI_DATA(m_alertGroup),
    AI_DATA(m_alertTimer),
    AI_PTR(m_alertTarget),
    AI_DATA(m_u),
    AI_DATA(m_v),
    AI_PTR(m_target),
    AI_DATA(m_clipsMin),
    AI_DATA(m_clipsMax),
    AI_DATA(m_clipDelayMin),
    AI_DATA(m_clipDelayMax),
    AI_DATA(m_roundsMin),
    AI_DATA(m_roundsMax),
    AI_DATA(m_burstMin),
    AI_DATA(m_burstMax),
    AI_DATA(m_burstDelayMin),
    AI_DATA(m_burstDelayMax),
    AI_DATA(m_clipCount),
    AI_DATA(m_burstCount),
    AI_DATA(m_roundCount),
    AI_DATA(m_closeCount),
    AI_DATA(m_projSpeed),
    AI_DATA(m_clipDelay),
    AI_DATA(m_burstDelay),
    AI_DATA(m_firingRangeMin),
    AI_DATA(m_firingRangeMax),
    AI_DATA(m_firingRange),
    AI_DATA(m_scanDistance),
    AI_DATA(m_hearDistance),
    AI_DATA(m_inaccuracyHeight),
    AI_DATA(m_inaccuracyXY),
    AI_DATA(m_accuracyMin),
    AI_DATA(m_accuracyMax),
    AI_DATA(m_accuracyInfiniteMin),
    AI_DATA(m_accuracyInfiniteMax),
    AI_DATA(m_h2hMin),
    AI_DATA(m_h2hMax),
    AI_DATA(m_targetLastLoc),
    AI_DATA(m_lastLocTimer),
    SAVE_MEMBER(GenericAIObject, m_weaponBag, SAVE_STRUCT, WeaponBag::CLASS(WeaponBag)),
    AI_PTR(m_projectile),
    AI_DATA(m_priorityTagMin),
    AI_DATA(m_priorityTagMax),
    AI_DATA(m_torsoRotation),
    AI_PTR(m_pickup),
    AI_DATA(m_pickupMaxDist),
    AI_DATA(m_pickupPCT),
    AI_PTR(m_wsbh),
    AI_DATA(m_topsyZLoc),
    AI_DATA(m_topsyTimer),
    AI_DATA(m_topsyDuration),
    AI_PTR(m_windowObject),
    AI_DATA(m_twiglets),
    AI_DATA(m_bofAntiGravity),
    AI_PTR(m_bully),
    AI_DATA(m_fallTimer),
    AI_PTR(m_parachute),
    AI_PTR(m_turret),
    AI_DATA(m_stigClipsMin),
    AI_DATA(m_stigClipsMax),
    AI_DATA(m_stigClipDelayMin),
    AI_DATA(m_stigClipDelayMax),
    AI_DATA(m_stigRoundsMin),
    AI_DATA(m_stigRoundsMax),
    AI_DATA(m_stigBurstMin),
    AI_DATA(m_stigBurstMax),
    AI_DATA(m_stigBurstDelayMin),
    AI_DATA(m_stigBurstDelayMax),
    AI_DATA(m_stigFireDelayMin),
    AI_DATA(m_stigFireDelayMax),
    AI_DATA(m_forgeClipsMin),
    AI_DATA(m_forgeClipsMax),
    AI_DATA(m_forgeClipDelayMin),
    AI_DATA(m_forgeClipDelayMax),
    AI_DATA(m_forgeRoundsMin),
    AI_DATA(m_forgeRoundsMax),
    AI_DATA(m_forgeBurstMin),
    AI_DATA(m_forgeBurstMax),
    AI_DATA(m_forgeBurstDelayMin),
    AI_DATA(m_forgeBurstDelayMax),
    AI_DATA(m_forgeFireDelayMin),
    AI_DATA(m_forgeFireDelayMax),
    AI_DATA(m_stigMultiplier),
    AI_DATA(m_forgeMultiplier),
    AI_PTR(m_hideObj),
    AI_DATA(m_hideDir),
    AI_DATA(m_hideRef),
    AI_PTR(m_lastHideObj),
    AI_PTR(m_lastHideObj2),
    AI_PTR(m_lastHideObj3),
    AI_DATA(m_hideCount),
    AI_DATA(m_reloadLoc),
    AI_DATA(m_hideLoc),
    AI_DATA(m_initialDist),
    AI_DATA(m_movePower),
    AI_DATA(m_moveSpeed),
    AI_DATA(m_limpSpeed),
    AI_DATA(m_limpPCT),
    AI_DATA(m_patrolSpeed),
    AI_DATA(m_scentLastLoc),
    AI_DATA(m_moveSpeedInfo),
    AI_DATA(m_limpSpeedInfo),
    AI_PTR(m_squadController),
    AI_DATA(m_squadRefPt),
    AI_DATA(m_allFoursPCT),
    AI_DATA(m_longHitPCT),
    AI_DATA(m_hitLevel1),
    AI_DATA(m_hitLevel2),
    AI_DATA(m_deathTimer),
    AI_DATA(m_deathFadeTime),
    AI_DATA(m_hitDir),
    AI_DATA(m_hitBody),
    AI_DATA(m_hitScale),
    AI_DATA(m_ragdollDamage),
    AI_DATA(m_ix),
    AI_DATA(m_iy),
    AI_PTR(m_icObject),
    AI_PTR(m_altICObject),
    {SAVE_STRUCT, uint32_t(offsetof(GenericAIObject, m_icData)), sizeof(ICData), 1, ICData::CLASS(ICData),
     "m_icData"},
    AI_DATA(m_turboFwdMaxSpeed),
    AI_DATA(m_turboForce),
    AI_DATA(m_turboTime),
    AI_DATA(m_turboAntiGravity),
    AI_DATA(m_turboGlideFwdMaxSpeed),
    AI_DATA(m_turboGlideZVel),
    AI_DATA(m_turboGlideXYVel),
    AI_DATA(m_turboGlidePower),
    AI_DATA(m_turboGlideAntiGravity),
    AI_PTR(m_jetpack),
    SAVE_MEMBER(GenericAIObject, m_jumpForceIndex, SAVE_FORCE_REFERENCE, nullptr),
    AI_DATA(m_jumpTag),
    AI_DATA(m_jumpMaxDistance),
    AI_DATA(m_jumpMinDistance),
    AI_DATA(m_airDamage),
    AI_DATA(m_airDamageMax),
    AI_DATA(m_firstTimeslice),
    AI_DATA(m_dropNothing),
    AI_DATA(m_dropSpecificItem),
    AI_DATA(m_dropPickupPct),
    AI_DATA(m_baseDefendTimer),
    AI_DATA(m_sndICBoneName),
    AI_DATA(m_hurtLastTime),
    AI_PTR(m_stickyBomb),
    AI_DATA(m_mirroredSpeedInfo),
    AI_DATA(m_channelSpeedKinds),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#undef AI_DATA
#undef AI_PTR
#pragma GCC diagnostic pop

// --- Construction --------------------------------------------------------------------------------

GenericAIObject::GenericAIObject() {
    m_icData.Init();
    // The list takes its nodes from the game's pool when there is a game; without one, as in a
    // test, it is built with a null pool.
    m_hitList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    LeaveHideSpot(false);
    // -1 stands for no jump force. Remove passes this index to CancelForce and stores what comes
    // back.
    m_jumpForceIndex = -1;
    // The speed curves follow the body's speed along its forward axis.
    m_moveSpeedInfo.axis[1] = -1.0f;
    m_limpSpeedInfo.axis[1] = -1.0f;
    // Starts at 3 and adds up to almost 2 for a 15-bit draw: 8192 gives 3.5. Characters created
    // together therefore tend to start with different timers.
    m_baseDefendTimer = 3.0f + float(KIV_RandValue()) / 16384.0f;
}

GenericAIObject::~GenericAIObject() {
    // Remove gave back every reference; an object destroyed without leaving
    // play (tests, the end of the program) still lets its holds go.
    ForgetContact();
    Hold<Object>(m_cObj, nullptr);
    Hold<Object>(m_target, nullptr);
    Hold<MarkerObject>(m_spline, nullptr);
    ReleaseHitList();
    EnableScentTrail(false);
}

// The references are dropped in a first pass while the nodes stay linked, so the iterator remains
// valid, and the list is deleted afterwards. The null left behind makes a second call do nothing,
// and from then on AddToHitList ignores new objects and IsInHitList answers false.
void GenericAIObject::ReleaseHitList() {
    if (m_hitList == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        static_cast<Object*>(value)->DropReference();
    delete m_hitList;
    m_hitList = nullptr;
}

// Compares addresses along the whole list, so the cost grows with the number of objects hit.
bool GenericAIObject::IsInHitList(Object* object) const {
    if (m_hitList == nullptr) return false;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        if (value == object) return true;
    return false;
}

// Null and duplicates are turned away, so an object has one entry and one reference however often
// it is hit. ReleaseHitList relies on this when it drops one reference per entry.
void GenericAIObject::AddToHitList(Object* object) {
    if (object == nullptr || m_hitList == nullptr || IsInHitList(object)) return;
    object->AddReference();
    m_hitList->AddTail(object);
    m_hitListMayHold = true;
}

// --- Init ----------------------------------------------------------------------------------------

void GenericAIObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Game* game = g_game;
    // Enemy-side characters with a nonzero instance number add to the mission count; instance 0 is
    // left out. The count is taken before the base Init runs.
    if (game != nullptr && IsEnemySide() && GetInstanceNumber() != 0) ++game->m_missionInfo.stats[1];
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (game != nullptr) {
        // Must follow Object::Init, which would otherwise overwrite the scaled value. Current
        // health is copied after the scaling, so the character starts full: a maximum of 100 with
        // a factor of 1.5 makes both 150. Without a game no scaling takes place.
        m_maxHealth *= IsPlayerSide() ? game->m_difficultyRow[0] : game->m_difficultyRow[1];
        m_curHealth = m_maxHealth;
    }
    if (ObjectSystem* system = System()) {
        for (int list : {OBJLIST_AI_CONTACT, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12,
                         OBJLIST_TARGETS_14, OBJLIST_AI, OBJLIST_TARGETS_8})
            AddToList(system->GetList(list));
    }
    // Every character class picks its targets from the player's side (list
    // 7) and ignores the characters (list 4), unless it says otherwise.
    m_targetList = System() != nullptr ? System()->GetList(OBJLIST_SQUAD) : nullptr;
    m_ignoreList = System() != nullptr ? System()->GetList(OBJLIST_AI) : nullptr;
    LockRotationToZ(20000.0f * GetMass());

    // Each read names a key, a fallback and the field to fill. Order matters where a fallback is
    // computed from a field read earlier, as limp_speed does with m_moveSpeed.
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("stig_damage_multiplier", 1.0f, &m_stigMultiplier);
    props.Float("forge_damage_multiplier", 1.0f, &m_forgeMultiplier);
    props.Float("bof_anti_gravity", 0.5f, &m_bofAntiGravity);
    bool flag = true;
    props.Bool("can_be_sharked", true, &flag);
    // The property is worded positively and the flag negatively, so the bit is raised when the
    // level says false.
    if (!flag) m_flags3 |= AI3_NOT_SHARKABLE;
    props.Bool("jumper_captain", false, &flag);
    SetJetpack(flag);
    {
        float minimum = 0.0f, maximum = 0.0f;
        // SetJetpack has to run before this test, because the presence of the jetpack decides
        // which pair of range keys is read. A jumper ignores the plain fire_range keys and the
        // others ignore the jumper ones.
        if (m_jetpack != nullptr) {
            props.Float("jumper_fire_range_min", 400.0f, &minimum);
            props.Float("jumper_fire_range_max", 450.0f, &maximum);
        } else {
            props.Float("fire_range_min", 200.0f, &minimum);
            props.Float("fire_range_max", 350.0f, &maximum);
        }
        SetFiringRange(minimum, maximum);
    }
    props.Float("turbo_fwd_max_speed", 2.0f, &m_turboFwdMaxSpeed);
    props.Float("turbo_force", 175.0f, &m_turboForce);
    props.Float("turbo_time", 3.0f, &m_turboTime);
    props.Float("turbo_anti_gravity", 0.25f, &m_turboAntiGravity);
    // The level value is halved before the glide fallback is taken from it. With the defaults,
    // 0.25 becomes 0.125, the glide fallback is 0.125 * 0.25 = 0.03125, and its own halving below
    // leaves 0.015625. A glide value set by the level is halved as well.
    m_turboAntiGravity *= 0.5f;
    props.Float("turbo_glide_fwd_max_speed", 4.0f, &m_turboGlideFwdMaxSpeed);
    props.Float("turbo_glide_zvel", 10.0f, &m_turboGlideZVel);
    props.Float("turbo_glide_xyvel", 30.0f, &m_turboGlideXYVel);
    props.Float("turbo_glide_power", 10.0f, &m_turboGlidePower);
    props.Float("turbo_glide_anti_gravity", m_turboAntiGravity * 0.25f, &m_turboGlideAntiGravity);
    m_turboGlideAntiGravity *= 0.5f;
    props.Tag("jumper_tag", 0, &m_jumpTag);
    props.Float("turbo_air_damage_max", 1.0f, &m_airDamageMax);
    props.Int("fire_num_clips_min", 1, &m_clipsMin);
    props.Int("fire_num_clips_max", 1, &m_clipsMax);
    props.Float("fire_clip_delay_min", 0.0f, &m_clipDelayMin);
    props.Float("fire_clip_delay_max", 0.0f, &m_clipDelayMax);
    props.Int("fire_num_rounds_min", 1, &m_roundsMin);
    props.Int("fire_num_rounds_max", 1, &m_roundsMax);
    props.Int("fire_num_bursts_min", 1, &m_burstMin);
    props.Int("fire_num_bursts_max", 1, &m_burstMax);
    props.Float("fire_burst_delay_min", 0.0f, &m_burstDelayMin);
    props.Float("fire_burst_delay_max", 0.0f, &m_burstDelayMax);
    props.Float("fire_inaccuracy_height", 10.0f, &m_inaccuracyHeight);
    props.Float("fire_inaccuracy_angle", 15.0f, &m_inaccuracyXY);
    props.Float("fire_accuracy_min", 50.0f, &m_accuracyMin);
    props.Float("fire_accuracy_max", 150.0f, &m_accuracyMax);
    props.Float("fire_infinite_accuracy_min", 400.0f, &m_accuracyInfiniteMin);
    props.Float("fire_infinite_accuracy_max", 800.0f, &m_accuracyInfiniteMax);
    props.Tag("target_priority_tag_min", 0, &m_priorityTagMin);
    props.Tag("target_priority_tag_max", 0, &m_priorityTagMax);
    props.Int("stig_fire_num_clips_min", 3, &m_stigClipsMin);
    props.Int("stig_fire_num_clips_max", 5, &m_stigClipsMax);
    props.Float("stig_fire_clip_delay_min", 1.0f, &m_stigClipDelayMin);
    props.Float("stig_fire_clip_delay_max", 1.0f, &m_stigClipDelayMax);
    props.Int("stig_fire_num_rounds_min", 10, &m_stigRoundsMin);
    props.Int("stig_fire_num_rounds_max", 10, &m_stigRoundsMax);
    props.Int("stig_fire_num_bursts_min", 5, &m_stigBurstMin);
    props.Int("stig_fire_num_bursts_max", 5, &m_stigBurstMax);
    props.Float("stig_fire_burst_delay_min", 0.25f, &m_stigBurstDelayMin);
    props.Float("stig_fire_burst_delay_max", 0.5f, &m_stigBurstDelayMax);
    props.Float("stig_fire_delay_min", 0.5f, &m_stigFireDelayMin);
    props.Float("stig_fire_delay_max", 0.75f, &m_stigFireDelayMax);
    props.Int("forge_fire_num_clips_min", 1, &m_forgeClipsMin);
    props.Int("forge_fire_num_clips_max", 1, &m_forgeClipsMax);
    props.Float("forge_fire_clip_delay_min", 0.0f, &m_forgeClipDelayMin);
    props.Float("forge_fire_clip_delay_max", 0.0f, &m_forgeClipDelayMax);
    props.Int("forge_fire_num_rounds_min", 1, &m_forgeRoundsMin);
    props.Int("forge_fire_num_rounds_max", 1, &m_forgeRoundsMax);
    props.Int("forge_fire_num_bursts_min", 1, &m_forgeBurstMin);
    props.Int("forge_fire_num_bursts_max", 1, &m_forgeBurstMax);
    props.Float("forge_fire_burst_delay_min", 0.0f, &m_forgeBurstDelayMin);
    props.Float("forge_fire_burst_delay_max", 0.0f, &m_forgeBurstDelayMax);
    props.Float("forge_fire_delay_min", 5.0f, &m_forgeFireDelayMin);
    props.Float("forge_fire_delay_max", 7.0f, &m_forgeFireDelayMax);
    props.Tag("send_trigger_on_death", 0, &m_triggerDeath);
    props.Tag("receive_trigger_kill", 0, &m_triggerDeathReceived);
    props.Int("alert_group", 0, &m_alertGroup);
    props.Float("scan_distance", 300.0f, &m_scanDistance);
    // One key for both jump distances: a level that sets it sets both.
    props.Float("jump_distance", 300.0f, &m_jumpMaxDistance);
    // The fallbacks still differ when the key is absent: 300 for the maximum and 125 for the
    // minimum.
    props.Float("jump_distance", 125.0f, &m_jumpMinDistance);
    props.Float("hear_distance", 20.0f, &m_hearDistance);
    props.Float("allfours_pct", 20.0f, &m_allFoursPCT);
    props.Float("long_hit_pct", 60.0f, &m_longHitPCT);
    props.Float("hit_level_1", 10.0f, &m_hitLevel1);
    props.Float("hit_level_2", 25.0f, &m_hitLevel2);
    props.Float("hit_ragdoll", 50.0f, &m_ragdollDamage);
    props.Bool("ledge_death", false, &flag);
    if (flag) m_flags |= AI_LEDGE_DEATH;
    props.Float("move_power", 30.0f, &m_movePower);
    props.Float("move_speed", 46.0f, &m_moveSpeed);
    // Limp and patrol speeds follow the run speed unless the level sets them. The default 46 gives
    // a limp of 16.1 and a patrol of 11.5; a move_speed of 60 gives 21 and 15.
    props.Float("limp_speed", m_moveSpeed * 0.35f, &m_limpSpeed);
    props.Int("limp_pct", 0, &m_limpPCT);
    props.Float("patrol_speed", m_moveSpeed * 0.25f, &m_patrolSpeed);
    static const char* const kRunCurve[6] = {"anim_run_min_speed",   "anim_run_max_speed",
                                             "anim_run_low_factor",  "anim_run_low_speed",
                                             "anim_run_high_factor", "anim_run_high_speed"};
    static const char* const kLimpCurve[6] = {"anim_limp_min_speed",   "anim_limp_max_speed",
                                              "anim_limp_low_factor",  "anim_limp_low_speed",
                                              "anim_limp_high_factor", "anim_limp_high_speed"};
    // Listed in the same order as the two key arrays and the field array in the loop, so the four
    // must change together. The defaults pair a rate of 0 with speed 0 and a rate of 1 with speed
    // 17, with limits of 0 and 100.
    static const float kCurveDefaults[6] = {0.0f, 100.0f, 0.0f, 0.0f, 1.0f, 17.0f};
    for (auto [keys, info] :
         {std::pair{kRunCurve, &m_moveSpeedInfo}, std::pair{kLimpCurve, &m_limpSpeedInfo}}) {
        float* fields[6] = {&info->clampMin, &info->clampMax, &info->rateA,
                            &info->inputA,   &info->rateB,    &info->inputB};
        for (int i = 0; i < 6; ++i) props.Float(keys[i], kCurveDefaults[i], fields[i]);
    }
    char text[32];
    props.String("pickup_drop_specific", "", text);
    // Zero and up is an index into the game's weapon table, -2 and -3 are the two health pickups,
    // and -1 means no specific item. The first weapon whose name matches wins. A name that matches
    // nothing stays -1, and without a game just the health names can match.
    m_dropSpecificItem = -1;
    if (text[0] != '\0') {
        for (int i = 0; game != nullptr && i < GAME_WEAPON_COUNT && m_dropSpecificItem == -1; ++i)
            if (strcasecmp(text, game->m_globalWeapons[i].templateName) == 0) m_dropSpecificItem = i;
        if (m_dropSpecificItem == -1 && strcasecmp(text, "pickup_health_1") == 0) m_dropSpecificItem = -2;
        if (m_dropSpecificItem == -1 && strcasecmp(text, "pickup_health_2") == 0) m_dropSpecificItem = -3;
    }
    props.Float("pickup_drop_percent", 100.0f, &m_dropPickupPct);
    // Kept as a fraction: 25 percent becomes 0.25. The grab chance read next stays a whole
    // percentage, so the two cannot be compared directly.
    m_dropPickupPct *= 0.01f;
    props.Int("pickup_grab_pct", 0, &m_pickupPCT);
    props.Float("pickup_grab_dist", 100.0f, &m_pickupMaxDist);

    // An even chance worked out in integers. With 15-bit draws, 16383 passes (1638300 is below
    // 1638400) and 16384 does not.
    if (KIV_RandValue() * 100 < 50 * 32768) m_flags |= AI_VOICE_VARIANT;
    SetAutoFire(false);
    ResetFireCounts();
    SetActorFlag(true);
    // On false the character has already gone through Remove, so nothing more is set up for it.
    if (!ApplyMode(propertyTable, instanceValues)) return;
    props.Float("score_value", 0.0f, &m_scoreValue);
    GetLocation(m_startLoc);
}

// Taking a character out of play is the same as removing it, so a repeated call is stopped by the
// guard in Remove.
void GenericAIObject::Deactivate() {
    Remove();
}

// Compares the mode text without regard to case, and the first match decides. A false result means
// the character has been removed and the caller must stop using it; modes that merely print a
// warning still return true.
bool GenericAIObject::ApplyMode(const void* propertyTable, const void* const* instanceValues) {
    const LevelProps props(this, propertyTable, instanceValues);
    char mode[32];
    props.String("mode", "attention_roaming", mode);
    auto is = [&](const char* name) { return strcasecmp(mode, name) == 0; };
    auto objTagAndText = [&]() {
        props.Tag("obj_tag", 0, &m_objTag);
        props.String("generic_txt", "none", m_genTxt);
    };
    bool flag = false;
    if (is("attention_roaming")) {
        // The attention animation is started here just for a character created with instance
        // values. The idle state is set either way.
        if (instanceValues != nullptr) PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
        SetState(AI_STATE_IDLE);
    } else if (is("ready_roaming")) {
        PlayStand();
        SetState(AI_STATE_IDLE);
    } else if (is("attention_guard")) {
        // The first argument is 1 for the attention variants and 0 for the ready ones; the window
        // and tower branches below choose it the same way.
        HoldPosition(1, 1);
    } else if (is("ready_guard")) {
        HoldPosition(0, 1);
    } else if (is("trigger_charge")) {
        props.Bool("trigger_no_damage", false, &flag);
        if (flag) m_flags3 |= AI3_NO_TRIGGER_DAMAGE;
        props.Int("receive_trigger_activate", 0, &m_triggerData);
        props.Bool("trigger_los", true, &flag);
        // trigger_los falls back to true, so the line-of-sight bit is raised unless the level
        // switches it off.
        if (flag) m_flags2 |= AI2_TRIGGER_LOS;
        m_flags2 |= AI2_TRIGGER_CHARGE;
        // Gives 15 up to just under 24 for a 15-bit draw; 16384 gives 19.5.
        m_stateTimer2 = 15.0f + float(KIV_RandValue()) * 9.0f / 32768.0f;
        PlayStand();
        SetState(AI_STATE_WAIT_TRIGGER);
    } else if (is("attention_window") || is("ready_window")) {
        objTagAndText();
        m_flags2 |= AI2_WINDOW;
        HoldPosition(is("attention_window") ? 1 : 0, 1);
    } else if (is("attention_tower") || is("ready_tower")) {
        objTagAndText();
        m_flags2 |= AI2_TOWER;
        HoldPosition(is("attention_tower") ? 1 : 0, 1);
    } else if (is("trigger_marker")) {
        props.Int("receive_trigger_activate", 0, &m_triggerData);
        props.Tag("marker_tag_min", 0, &m_markerTagMin);
        props.Tag("marker_tag_max", 0, &m_markerTagMax);
        // The comma runs the read first and then tests flag. The condition depends on the value
        // written there, not on what the call returns.
        if (props.Bool("marker_looping", false, &flag), flag) m_flags2 |= AI2_MARKER_LOOPING;
        if (props.Bool("marker_patrol", false, &flag), flag) m_flags2 |= AI2_MARKER_PATROL;
        if (props.Bool("marker_startloc", false, &flag), flag) m_flags |= AI_MARKER_STARTLOC;
        if (props.Bool("trigger_los", true, &flag), flag) m_flags2 |= AI2_TRIGGER_LOS;
        if (props.Bool("marker_strict_patrol", false, &flag), flag) {
            // A strict patrol also switches on the ordinary patrol bit, even when marker_patrol is
            // false, and marks the character as holding.
            m_flags |= AI_HOLDING;
            m_flags2 |= AI2_STRICT_PATROL | AI2_MARKER_PATROL;
        }
        // Both tags must be nonzero and in order. Equal tags, such as 40 and 40, are accepted as a
        // range of one, while 40 and 39 are refused. The message is built before Deactivate, while
        // the character is still in play.
        if (m_markerTagMin == 0 || m_markerTagMax == 0 || m_markerTagMax < m_markerTagMin) {
            float at[3];
            GetLocation(at);
            KIV_DebugPrint(
                "%s at (%8.1f, %8.1f, %8.1f) has\ninvalid 'trigger_marker' path "
                "set\n'receive_trigger_activate' = "
                "%d\nDeactivating",
                GetTemplateName(), double(at[0]), double(at[1]), double(at[2]), m_triggerData);
            Deactivate();
            return false;
        }
        PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
        SetState(AI_STATE_WAIT_TRIGGER);
    } else if (is("trigger_ic")) {
        uint32_t trigger = 0;
        props.Tag("receive_trigger_activate", 0, &trigger);
        bool los = true;
        props.Bool("trigger_los", true, &los);
        props.String("generic_txt", "none", m_genTxt);
        m_flags2 |= AI2_TRIGGER_IC;
        if (los) m_flags2 |= AI2_TRIGGER_LOS;
        // The trigger goes straight into the sequence here and m_triggerData is not written. The
        // wait state is set after the call, so it holds whatever state the call leaves.
        StartICSequence(nullptr, int32_t(trigger), los ? 1 : 0, nullptr, m_genTxt, 0, 0);
        SetState(AI_STATE_WAIT_TRIGGER);
    } else if (is("trigger_scared")) {
        props.Int("receive_trigger_activate", 0, &m_triggerData);
        props.Tag("marker_tag_min", 0, &m_markerTagMin);
        props.Tag("marker_tag_max", 0, &m_markerTagMax);
        m_flags2 |= AI2_TRIGGER_SCARED;
        HoldPosition(1, 1);
    } else if (is("trigger_fire")) {
        props.Int("receive_trigger_activate", 0, &m_triggerData);
        props.Tag("obj_tag", 0, &m_objTag);
        m_flags2 |= AI2_TRIGGER_FIRE;
        HoldPosition(1, 1);
    } else if (is("turret")) {
        props.Tag("obj_tag", 0, &m_objTag);
        // A zero tag brings a message but does not reject the mode. The bully branch treats it the
        // same way.
        if (m_objTag == 0)
            KIV_DebugPrint(
                "%s\nSet to mode turret, but 'obj_tag' is 0\nDid you set the 'tag' property instead of the "
                "'obj_tag' property?",
                GetTemplateName());
        // No state or animation is chosen in this branch, nor in the bully one; they raise their
        // flag and leave m_state as it was.
        m_flags2 |= AI2_TURRET;
    } else if (is("marker_boss")) {
        props.Int("receive_trigger_activate", 0, &m_triggerData);
        props.Tag("marker_tag_min", 0, &m_markerTagMin);
        props.Tag("marker_tag_max", 0, &m_markerTagMax);
        props.Int("marker_sequence_max", 0, &m_markerSequenceMax);
        m_markerSequenceMin = 0;
        if (uint32_t(m_markerSequenceMax - m_markerSequenceMin) < 2)
            KIV_DebugPrint("marker_boss \"%s\" needs at least 2 markers\nmarker_sequence_max is currently %d",
                           GetTemplateName(), m_markerSequenceMax);
        // One past the maximum, so neither memory equals a sequence number in the range at the
        // start. With a maximum of 4, both hold 5.
        m_markerLastSequence = m_markerLastSequence2 = m_markerSequenceMax + 1;
        SetState(AI_STATE_BOSS_WAIT);
    } else if (is("bully")) {
        props.Tag("obj_tag", 0, &m_objTag);
        if (m_objTag == 0)
            KIV_DebugPrint(
                "%s\nSet to mode bully, but 'obj_tag' is 0\nDid you set the 'tag' property instead of the "
                "'obj_tag' property?",
                GetTemplateName());
        m_flags2 |= AI2_BULLY;
    } else {
        KIV_DebugPrint("Unknown generic AI mode (deactivating)\n'%s' for '%s'", mode, GetTemplateName());
        // An unknown mode ends like a bad marker range: the character is removed and Init is told
        // to stop.
        Deactivate();
        return false;
    }
    return true;
}

void GenericAIObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    Object::SetupRigidBody(desc);
    // Written after the base setup so that this filter value is the one that stays. The null test
    // covers just this write; the base call and the ragdoll step run regardless.
    if (desc != nullptr) desc->collisionFilterInfo = 0x170001;
    if (GetRagdollBodies() != nullptr) BindRagdollBones();
}

void GenericAIObject::OverrideTexture(void* argument) {
    // The argument is used as a GFX_Shader without a check of its kind, so callers must pass one.
    // If the character is not burnt, or the texture cannot be found, the shader keeps the texture
    // it had.
    if ((m_flags2 & AI2_BURNT) == 0 || argument == nullptr) return;
    Game* game = g_game;
    GFX_Texture* burnt =
        game != nullptr && game->m_render != nullptr ? game->m_render->FindTexture(kBurntTexture) : nullptr;
    if (burnt != nullptr) static_cast<GFX_Shader*>(argument)->tex1 = burnt;
}

// Tests the same bit as OverrideTexture, so a burnt character reports that its material look is
// not kept. Otherwise the base class decides.
bool GenericAIObject::KeepsMaterialLook() {
    return (m_flags2 & AI2_BURNT) == 0 && Object::KeepsMaterialLook();
}

// --- State and animation types -------------------------------------------------------------------

void GenericAIObject::SetState(int32_t state) {
    // Just the debug note depends on a real change of state; the assignment is made every time.
    // Timers and animation are left alone, so a caller that needs them reset must do that itself.
    if (state != m_state && DebugChannel_IsActive()) {
        char line[64];
        std::snprintf(line, sizeof(line), "ai %u state %d", unsigned(GetDebugNumber()), state);
        DebugChannel_Note(line);
    }
    m_state = state;
}

// Fallback for a class with no animation table of its own: whatever the type, the play methods
// receive this error name.
const char* GenericAIObject::GetAnimTypeName(int32_t) {
    return kErrorAnim;
}

// Null means no speed record. PlayAnimType tests for it before copying the record for a mirrored
// play.
const SpeedInfo* GenericAIObject::GetAnimTypeOffset(int32_t) {
    return nullptr;
}

// The fallback ignores both arguments and writes nothing through the pointer, so a caller must
// give that variable a value beforehand.
const char* GenericAIObject::GetICAnimName(int32_t, int32_t*) {
    return kUnknownIC;
}

// Turns a type into a name and a speed record, collects the play flags and starts one animation
// for the whole body. It asks for a restart even if the same type is already playing, so calling
// it each frame would keep the animation at its beginning.
void GenericAIObject::PlayAnimType(int32_t type, bool loop, bool mirror, bool setDirectly, bool randomStart,
                                   uint32_t flag) {
    // 1: the very first animation of the object does not blend.
    float blend = kBlendTime;
    if ((m_flags & AI_ANIMATED) == 0) {
        blend = 0.0f;
        m_flags |= AI_ANIMATED;
    }
    if ((m_flags & AI_LAYERED) != 0) {
        // Leaving a layered stance puts the mix back in the middle. The reload and fire stances
        // read m_u and m_v, so without this the next one would begin with the old direction.
        m_u = m_v = 0.5f;
        m_flags &= ~AI_LAYERED;
    }
    const char* name = GetAnimTypeName(type);
    const SpeedInfo* speed = GetAnimTypeOffset(type);
    uint32_t flags = ANIM_RESTART;
    if (loop) flags |= ANIM_LOOP;
    if (mirror) {
        flags |= ANIM_BACKWARDS;
        if (speed != nullptr) {
            // A mirrored play runs against the speed axis: a copy, so the
            // class's record stays as it is for the next play.
            m_mirroredSpeedInfo = *speed;
            for (float& a : m_mirroredSpeedInfo.axis) a = -a;
            speed = &m_mirroredSpeedInfo;
        }
    }
    // A nonzero flag means hold here, but in PlayAnimTypeLayered the parameter of the same name
    // means backwards.
    if (flag != 0) flags |= ANIM_HOLD;
    // The direct path always starts at 0 and does not look at randomStart.
    if (setDirectly) {
        SetAnimation(-1, this, name, flags, speed, blend, nullptr, 0.0f);
    } else {
        float start = 0.0f;
        if (randomStart) {
            // Keeps the low seven bits and replaces the rest, so a flag above them that was raised
            // earlier is lost when a random start is asked for.
            flags = (flags & 0x7Fu) | kRandomStartFlags;
            start = Random01();
        }
        PlayAnimation(flags, this, -1, name, speed, blend, start, false);
    }
    // All four slots get the type, so no part of an earlier layered set remains when the slots are
    // next compared.
    for (int32_t& t : m_curAnimType) t = type;
    // 6: a projectile held in the hand goes unless the AI fires.
    if (m_projectile != nullptr && type != AI_ANIM_FIRE_BL) {
        // Removed while the reference is still held, because dropping it first could destroy the
        // projectile before the call.
        m_projectile->Remove();
        Hold<Object>(m_projectile, nullptr);
    }
}

// Sets four animations mixed by u and v. It can be called every frame: while the main type stays
// the same, the set goes on without a restart or a blend, and the mix takes the new u and v.
void GenericAIObject::PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth,
                                          bool loop, uint32_t flag, float u, float v) {
    // 1: the stand waits for a turn in place to end.
    if (main == AI_ANIM_STAND_BL && m_curAnimType[0] >= AI_ANIM_TURN_180 &&
        m_curAnimType[0] <= AI_ANIM_TURN_RIGHT)
        return;
    m_flags |= AI_LAYERED;
    // Just the main type is compared. A change in the other three alone counts as the same stance
    // and does not restart it.
    const bool same = main == m_curAnimType[0];
    float blend = same ? 0.0f : kBlendTime;
    if ((m_flags & AI_ANIMATED) == 0) {
        blend = 0.0f;
        m_flags |= AI_ANIMATED;
    }
    uint32_t flags = same ? kLayeredFlags : ANIM_RESTART;
    if (loop) flags |= ANIM_LOOP;
    if (flag != 0) flags |= ANIM_BACKWARDS;
    const char* names[4] = {GetAnimTypeName(main), GetAnimTypeName(second), GetAnimTypeName(third),
                            GetAnimTypeName(fourth)};
    // Keeping a stance every frame (the fire stance while firing) must not
    // hide the end of its cycle from the step that waits for it: the
    // channel's ended bit of the last step carries over the re-set.
    const uint32_t ended = same ? (m_animInfo[0].animFlags & ANIM_ENDED) : 0u;
    SetDirectionalAnimations(flags, names, GetAnimTypeOffset(main), u, v, blend);
    if (m_animInfo[0].curAnimType >= 0) m_animInfo[0].animFlags |= ended;
    m_curAnimType[0] = main;
    m_curAnimType[1] = second;
    m_curAnimType[2] = third;
    m_curAnimType[3] = fourth;
}

// Uses the centre of the mix rather than m_u and m_v, so the stand does not follow the current
// aim, and it leaves those two values unchanged.
void GenericAIObject::PlayStand() {
    PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f,
                        0.5f);
}

// Not looped, so the reload reaches an end that AnimationFinished can report.
void GenericAIObject::PlayReloadStance() {
    PlayAnimTypeLayered(AI_ANIM_RELOAD_BL, AI_ANIM_RELOAD_BR, AI_ANIM_RELOAD_TL, AI_ANIM_RELOAD_TR, false, 0,
                        m_u, m_v);
}

// Loops just under automatic fire; otherwise the stance plays through once. A caller may repeat
// this every frame and still see the end of the cycle.
void GenericAIObject::PlayFireStance() {
    PlayAnimTypeLayered(AI_ANIM_FIRE_BL, AI_ANIM_FIRE_BR, AI_ANIM_FIRE_TL, AI_ANIM_FIRE_TR,
                        (m_flags & AI_AUTO_FIRE) != 0, 0, m_u, m_v);
}

// --- Movement, collision and queries -------------------------------------------------------------

void GenericAIObject::GetMoveSpeeds(float* speed, float* speed2, float* acceleration) {
    // Limping or running gives the base speed. On a spline a nonzero key speed replaces it, even
    // for a limping character; a key of 0 means none was set, and a marker patrol then uses the
    // patrol speed. With the defaults, a key of 20 gives 20, while a key of 0 gives 11.5 on patrol
    // and 46 otherwise.
    float s = (m_flags & AI_LIMPING) != 0 ? m_limpSpeed : m_moveSpeed;
    if ((m_state == AI_STATE_GO_TO_SPLINE || m_state == AI_STATE_ON_SPLINE) && m_spline != nullptr) {
        const float key = m_spline->GetSplineKeySpeed(this);
        if (key != 0.0f)
            s = key;
        else if ((m_flags2 & AI2_MARKER_PATROL) != 0)
            s = m_patrolSpeed;
    }
    if (speed != nullptr) *speed = s;
    // Both speeds are the same value, and a caller may pass null for a result it does not need.
    if (speed2 != nullptr) *speed2 = s;
    if (acceleration != nullptr) *acceleration = 5.0f;
}

float GenericAIObject::GetMovePower() {
    return m_movePower;
}

void GenericAIObject::GetAntiGravity(float* out) {
    if (out == nullptr) return;
    // Later tests override earlier ones: jet flight wins over topsy floating, which wins over a
    // punch. A punched character that floats gets -1, not the punch value, and one with none of
    // these gets 0.
    float value = 0.0f;
    if ((m_flags2 & AI2_PUNCHED) != 0) value = m_bofAntiGravity;
    if (m_state == AI_STATE_TOPSY_FLOAT) value = -1.0f;
    if ((m_flags & AI_JET_FLIGHT) != 0)
        value = (m_flags & AI_JET_GLIDE) != 0 ? m_turboGlideAntiGravity : m_turboAntiGravity;
    *out = value;
}

uint32_t GenericAIObject::GetCollisionGroup() {
    return uint32_t(m_cGroup);
}

void GenericAIObject::SetFade(float opacity) {
    Object::SetFade(opacity);
    // Weapons and jetpack are faded separately from the body and would stay at their old opacity
    // if left out.
    m_weaponBag.SetFade(opacity);
    if (m_jetpack != nullptr) m_jetpack->SetFade(opacity);
}

// Idle counts as relaxed even with a target. The two guard states count just while there is none.
bool GenericAIObject::IsRelaxed() const {
    if (m_state == AI_STATE_IDLE) return true;
    return (m_state == AI_STATE_GUARD || m_state == AI_STATE_GUARD_FALL) && m_target == nullptr;
}

// The maximum comes first, the reverse of the usual order, and the pair is stored unchecked.
// Returning the object lets calls be chained.
GenericAIObject* GenericAIObject::SetPriorityTags(uint32_t maximum, uint32_t minimum) {
    m_priorityTagMax = maximum;
    m_priorityTagMin = minimum;
    return this;
}

// Two flags keep track: requested means the character wants to block its cell, marked means it
// really set the bits there. The cell is remembered in m_ix and m_iy, so clearing works after the
// character has moved. The bits passed to clear must match those passed to mark.
void GenericAIObject::MarkPathObstacle(int32_t on, int32_t bits) {
    if (IsTurretMission()) return;
    Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    // An earlier mark is cleared before the new cell is stored. Otherwise the old indices would be
    // overwritten and the old cell would stay blocked.
    if (on != 0 && (m_flags & AI_OBSTACLE_REQUESTED) != 0) MarkPathObstacle(0, bits);
    if (on != 0) {
        m_flags |= AI_OBSTACLE_REQUESTED;
        float at[3];
        GetLocation(at);
        if (grid == nullptr || !grid->WorldToCell(at[0], at[1], &m_ix, &m_iy)) return;
        // A cell already in use is left alone and the mark is not claimed, so a later clear cannot
        // wipe bits that another object set. The grid takes the row, m_iy, before the column here,
        // while WorldToCell fills the column first.
        if (grid->IsCellFree(m_iy, m_ix)) {
            m_flags |= AI_OBSTACLE_MARKED;
            grid->SetCellBits(m_iy, m_ix, uint32_t(bits), true);
        } else {
            m_flags &= ~AI_OBSTACLE_MARKED;
        }
    } else {
        m_flags &= ~AI_OBSTACLE_REQUESTED;
        if ((m_flags & AI_OBSTACLE_MARKED) != 0) {
            m_flags &= ~(AI_OBSTACLE_MARKED | AI_OBSTACLE_REQUESTED);
            if (grid != nullptr) grid->SetCellBits(m_iy, m_ix, uint32_t(bits), false);
        }
    }
}

// --- Remove --------------------------------------------------------------------------------------

void GenericAIObject::Remove() {
    if ((m_flags3 & AI3_REMOVED) != 0) return;
    // Set before anything is released, so a call that comes back here from one of the steps below
    // returns at once and nothing is given back twice.
    m_flags3 |= AI3_REMOVED;
    Game* game = g_game;
    // Every member reference: the hit list first, then the list itself.
    ReleaseHitList();
    for (Object** held : {&m_parachute, &m_collisionObj, &m_bully, &m_icObject, &m_altICObject, &m_cObj})
        Hold<Object>(*held, nullptr);
    ForgetContact();
    // The spline marker, unclaimed when this AI owns it.
    if (m_spline != nullptr && (m_flags & AI_OWNS_MARKER) != 0) m_spline->SetOccupied(false);
    // The claim flag is cleared even when there was no marker, so it cannot carry over to a later
    // one.
    m_flags &= ~AI_OWNS_MARKER;
    Hold<MarkerObject>(m_spline, nullptr);
    // The firing and scaling groups.
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
    if ((m_flags2 & AI2_SCALING_SLOT) != 0) LeaveScalers();
    // The shared count goes down just if this character was counted. Clearing the flag next keeps
    // the pair in step.
    if ((m_flags2 & AI2_BREACH_RUN) != 0 && game != nullptr) --game->m_aiGlobals.armyBreachRunCount;
    m_flags2 &= ~AI2_BREACH_RUN;
    for (Object** held :
         {&m_windowObject, &m_squadController, &m_alertTarget, &m_stickyBomb, &m_wsbh, &m_pickup})
        Hold<Object>(*held, nullptr);
    Hold<Object>(m_target, nullptr);
    Hold<Object>(m_icData.m_pTarget, nullptr);
    m_flags &= ~AI_HAND_TO_HAND;
    if (m_icData.m_pLockedObject != nullptr) {
        // The locked object is taken out of play as well, not merely let go, unlike the other
        // holds released around it.
        m_icData.m_pLockedObject->Remove();
        Hold<Object>(m_icData.m_pLockedObject, nullptr);
    }
    LeaveHideSpot(true);
    Hold<Object>(m_turret, nullptr);
    if (m_projectile != nullptr) {
        m_projectile->Remove();
        Hold<Object>(m_projectile, nullptr);
    }
    if (KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr) {
        audio->StopSound(&m_gunLoopSound, false);
        audio->StopSound(&m_crySound, false);
        audio->StopSound(&m_eventSound, false);
    }
    // Frees the cell this character blocked. It does nothing to the grid if no mark was made.
    MarkPathObstacle(0, 2);
    m_weaponBag.Reset();
    SetJetpack(false);
    m_jumpForceIndex = Object::CancelForce(m_jumpForceIndex);
    EnableScentTrail(false);
    // Last, so the steps above still work on a character that the base class has not yet taken out
    // of play.
    Object::Remove();
}

// --- Contacts ------------------------------------------------------------------------------------

void GenericAIObject::RememberContact(Object* touched, const float* normal, const char* value,
                                      float seconds) {
    Hold(m_contact.object, touched);
    // The normal is copied, so the caller's array may go away; without one it becomes zero.
    for (int i = 0; i < 3; ++i) m_contact.normal[i] = normal != nullptr ? normal[i] : 0.0f;
    // Just the pointer is kept, so the text must outlive the contact.
    m_contact.value = value;
    m_contact.timer = seconds;
}

// The normal and timer keep their old values, so they mean something just while an object is held.
void GenericAIObject::ForgetContact() {
    Hold<Object>(m_contact.object, nullptr);
    m_contact.value = nullptr;
}

// A character has one collision exception at a time. Setting a new one replaces the old; clearing
// works just when the given object is the current one, so a late clear for A does not disturb an
// exception since moved to B.
void GenericAIObject::SetNoCollide(Object* object, bool ignore) {
    // An enemy never keeps the player as its exception.
    if (ignore && object != nullptr && IsEnemySide() && g_game != nullptr && object == g_game->m_player) return;
    // Kept for comparison and never followed, since letting go of the reference may destroy the
    // object.
    const Object* before = m_cObj;
    if (ignore)
        Hold(m_cObj, object);
    else if (object == m_cObj)
        Hold<Object>(m_cObj, nullptr);
    // Contacts are filtered again just when the exception really changed, so setting the same
    // object repeatedly costs nothing extra.
    if (m_cObj != before) RefilterCollisions();
}

// --- Class queries -------------------------------------------------------------------------------

bool GenericAIObject::AnimationFinished() const {
    // Looks at the first channel. PlayAnimTypeLayered carries this bit over when it sets the same
    // stance again, so the answer also holds for stances renewed every frame.
    return (m_animInfo[0].animFlags & ANIM_ENDED) != 0;
}

// Needs the object flag set and the lowest collision bit of the template clear. Without a template
// the bits count as 0, so the flag alone decides. The factor is 1 or 0, with nothing in between.
bool GenericAIObject::IsSpeedTrap(float* factor) {
    const uint32_t collision = GetTemplate() != nullptr ? GetTemplate()->m_collisionFlags : 0u;
    const bool trap = (GetFlags() & OBJ_SPEED_TRAP) != 0 && (collision & 1u) == 0;
    if (factor != nullptr) *factor = trap ? 1.0f : 0.0f;
    return trap;
}

bool GenericAIObject::SharkableNow() {
    // These tests rule the character out whatever its contacts: stunned, barred by its level
    // property, or in one of the listed states. Both ends of the range 230 to 235 are included.
    if ((m_flags3 & (AI3_STUNNED | AI3_NOT_SHARKABLE)) != 0) return false;
    if (m_state == AI_STATE_FIGHT_DONE || (m_state >= 230 && m_state <= 235) || m_state == 406 ||
        m_state == 410 || m_state == 411)
        return false;
    // The character must also be free of a running topsy timer, a stuck bomb and an IC animation.
    // It needs a contact as well, except that a turret gunner qualifies without one.
    return !(m_topsyTimer > 0.0f) && m_stickyBomb == nullptr &&
           ((m_flags & AI_TURRET_GUNNER) != 0 || HasContact()) && !IsPlayingICAnim();
}
