/*
 * Sets up a player turret that swings on one pivot bone, takes its aim limits and its rules for AI
 * gunners from the level properties, and adds the mount sound. The base class does the shared
 * work, so the methods here call it and add their own step before or after.
 */
#include "game/player/stig_turret.h"

#include "game/levelobjects/level_object_props.h"
#include "game/player/player_internal.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry StigTurret::CLASS(StigTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(StigTurret), 1, PlayerTurret::CLASS(PlayerTurret), "StigTurret"},
    SAVE_MEMBER(StigTurret, m_pivotBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(StigTurret, m_pitchRange, SAVE_DATA, nullptr),
    SAVE_MEMBER(StigTurret, m_yawRange, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void StigTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                      const void* const* instanceValues) {
    PlayerTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("pivot_bone_name", "", m_pivotBoneName);
    ReadRange(props, "pitch_range_min", "pitch_range_max", m_pitchRange);
    ReadRange(props, "yaw_range_min", "yaw_range_max", m_yawRange);
    bool on = true;
    props.Bool("ai_can_use", true, &on);
    if (on) m_turretFlags |= TURRET_AI_CAN_USE;
    // The property forbids and the flag permits, hence the inverted test: with the default of
    // false, TURRET_AI_MAY_LEAVE is set.
    props.Bool("ai_never_leave", false, &on);
    if (!on) m_turretFlags |= TURRET_AI_MAY_LEAVE;
    InstallPivot(m_pivotBoneName, TURRET_PIVOT_BOTH);
    SetCollisionLayer(8, nullptr);
}

void StigTurret::Update() {
    PlayerTurret::Update();
    // Yaw is passed before pitch, the reverse of the order in which the fields are declared.
    UpdateManned(g_kivClock.dt, m_yawRange, m_pitchRange);
}

bool StigTurret::PlayerEnter() {
    // A refused entry plays no sound.
    if (!PlayerTurret::PlayerEnter()) return false;
    Play2D("wpn_stig_mount");
    return true;
}

bool StigTurret::PlayerExit() {
    // Stopped before the base class is asked, so the loop ends whatever its answer.
    StopAimLoop();
    return PlayerTurret::PlayerExit();
}
