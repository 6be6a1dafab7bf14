/*
 * Copies the level's tuning properties into the running game when the object is initialised. Fog
 * and clip values go straight to the camera, while the rest lands in the Game, its AIGlobals and
 * its weapon table. Many settings are driven by small tables that pair a key with a default and a
 * destination, so adding one usually means adding a row. A few values are derived or rescaled
 * right after their read, and those lines depend on that order.
 */
#include "game/levelobjects/level_globals_object.h"

#include <cmath>
#include <cstdio>

#include "game/landscape/landscape_system.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/weapon_kinds.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

namespace {

// Ratio of a square's diagonal to its side, used to stretch the far plane by one landscape cell's
// diagonal.
constexpr float kSqrt2 = 1.41421356f;
constexpr float kSmallestDropFactor = 0.01f;

// The horizontal and vertical keys of one of the Game's auto-aim factor pairs.
struct FactorPair {
    const char* horizontal;
    const char* vertical;
    // Horizontal default first, vertical second, matching the two floats of each destination pair.
    float defaults[2];
};

struct FloatSetting {
    const char* key;
    float defaultValue;
    // A pointer to member lets a static table name the destination before the AIGlobals it belongs
    // to is known; it is applied as ai.*field.
    float AIGlobals::*field;
};

}  // namespace

void LevelGlobalsObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                              const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    Game* game = g_game;
    // Without a game there is nowhere to store anything, so the rest of Init, hiding included, is
    // skipped.
    if (game == nullptr) return;
    const LevelProps props(this, propertyTable, instanceValues);

    // Fog and clip planes.
    float fogNear = 10.0f, fogFar = 3000.0f, colour[3] = {255.0f, 255.0f, 255.0f}, clipFar = 0.0f,
          clipNear = 0.0f;
    props.Float("fog_near", fogNear, &fogNear);
    props.Float("fog_far", fogFar, &fogFar);
    props.Float("fog_red", colour[0], &colour[0]);
    props.Float("fog_green", colour[1], &colour[1]);
    props.Float("fog_blue", colour[2], &colour[2]);
    props.Float("clip_far", 0.0f, &clipFar);
    props.Float("clip_near", 0.0f, &clipNear);
    CameraSystem* camera = game->m_camera;
    // Zero stands for "not given". The far plane then lies one cell diagonal beyond the end of the
    // fog: fog_far 3000 with cells of 100 gives about 3141.4. Without a landscape the cell counts
    // as 0 and the plane sits at fog_far.
    if (clipFar == 0.0f) {
        const float cell = game->m_landscape != nullptr ? game->m_landscape->GetCellSize() : 0.0f;
        clipFar = fogFar + kSqrt2 * cell;
    }
    // A near plane left at zero keeps the camera's present one, so SetNearClip below writes the
    // same value back.
    if (clipNear == 0.0f && camera != nullptr) clipNear = camera->GetNearClip();
    // The level gives colours as 0 to 255 and the camera gets 0 to 1, so 127.5 becomes 0.5.
    for (float& c : colour) c /= 255.0f;
    if (camera != nullptr) {
        camera->SetFarClip(clipFar);
        camera->SetNearClip(clipNear);
        camera->SetFog(colour, fogNear, fogFar);
    }

    // The army.
    AIGlobals& ai = game->m_aiGlobals;
    props.Int("army_max_grunts", 16, &ai.armyMaxGrunts);
    // The pause count has no key of its own; it copies the maximum just read, so it must follow
    // that read. With the defaults it is 16, against an unpause count of 14.
    ai.armyPauseCount = ai.armyMaxGrunts;
    props.Int("army_unpause_count", 14, &ai.armyUnpauseCount);
    static const char* const kArmyTagKeys[] = {"army_marker%d_tag_min", "army_marker%d_tag_max",
                                               "army_ladder%d_tag_min", "army_ladder%d_tag_max"};
    // Same order as kArmyTagKeys, because one index k picks both the key pattern and the array.
    uint32_t* armyTags[] = {ai.armyMarkerTagMin, ai.armyMarkerTagMax, ai.armyLadderTagMin,
                            ai.armyLadderTagMax};
    for (int k = 0; k < 4; ++k) {
        // Range 0 has no key and stays zero; the numbered keys begin at 1, so n = 1 reads
        // army_marker1_tag_min.
        armyTags[k][0] = 0;
        for (int n = 1; n < ARMY_TAG_RANGES; ++n) {
            char key[32];
            std::snprintf(key, sizeof(key), kArmyTagKeys[k], n);
            props.Tag(key, 0, &armyTags[k][n]);
        }
    }

    // Auto-aim.
    static const FactorPair kFactors[] = {
        {"autoaim_factor_horz", "autoaim_factor_vert", {0.18f, 0.4f}},
        {"autoaim_multitarget_factor_horz", "autoaim_multitarget_factor_vert", {0.4f, 0.6f}},
        {"autoaim_base_factor_horz", "autoaim_base_factor_vert", {0.2f, 0.3f}},
        {"autoaim_sticky_factor_horz", "autoaim_sticky_factor_vert", {0.4f, 0.6f}},
        {"autoaim_sharkgun_factor_horz", "autoaim_sharkgun_factor_vert", {0.4f, 0.6f}},
        {"autoaim_bof_factor_horz", "autoaim_bof_factor_vert", {0.2f, 0.3f}},
    };
    // Row k here receives the values of row k in kFactors. The two tables and the loop bound of 6
    // have to change together.
    float* factors[] = {game->m_autoAimFactor,         game->m_autoAimMultiFactor,
                        game->m_autoAimBaseFactor,     game->m_autoAimStickyBombFactor,
                        game->m_autoAimSharkGunFactor, game->m_autoAimBOFFactor};
    for (int k = 0; k < 6; ++k) {
        props.Float(kFactors[k].horizontal, kFactors[k].defaults[0], &factors[k][0]);
        props.Float(kFactors[k].vertical, kFactors[k].defaults[1], &factors[k][1]);
    }
    props.Float("camera_zoom_secs", 0.5f, &game->m_cameraZoomTime);

    // Pickups.
    props.Float("pickup_drop_factor", 1.0f, &ai.pickupDropFactor);
    // Anything under 0.01, negative values included, becomes exactly zero: 0.005 is cut to 0,
    // while 0.02 is kept.
    if (ai.pickupDropFactor < kSmallestDropFactor) ai.pickupDropFactor = 0.0f;
    static const FloatSetting kPercents[] = {
        {"pickup_low_health_thresh_pct", 25.0f, &AIGlobals::pickupLowHealthThreshold},
        {"pickup_health_weight_low", 50.0f, &AIGlobals::pickupHealthPct_Low},
        {"pickup_health_weight_normal", 25.0f, &AIGlobals::pickupHealthPct_Normal},
        {"pickup_cur_weapon_weight", 50.0f, &AIGlobals::pickupCurWeaponPct},
        {"pickup_noncur_weapon_weight", 25.0f, &AIGlobals::pickupNonCurWeaponPct},
        {"pickup_sticky_bomb_weight", 25.0f, &AIGlobals::pickupStickyBombPct},
    };
    for (const auto& p : kPercents) {
        props.Float(p.key, p.defaultValue, &(ai.*p.field));
        // The level writes percentages and the game keeps fractions, so the default of 25 is
        // stored as 0.25. The defaults in the table are therefore percentages too.
        ai.*p.field /= 100.0f;
    }

    // Weapon limits: maximum clip and ammunition, range and spread.
    GameWeapon* weapons = game->m_globalWeapons;
    char key[48];
    for (const WeaponKindName& gun : kGunKinds) {
        // Keys are built from the weapon's name, so a name in kGunKinds is also part of the level
        // format. A gun the level does not mention gets 0 for both limits.
        std::snprintf(key, sizeof(key), "%s_max_ammo", gun.name);
        props.Int(key, 0, &weapons[gun.kind].maxAmmo);
        std::snprintf(key, sizeof(key), "%s_max_clip", gun.name);
        props.Int(key, 0, &weapons[gun.kind].maxClip);
    }
    for (const WeaponKindName& counted : kCountedKinds) {
        std::snprintf(key, sizeof(key), "%s_max_ammo", counted.name);
        // Counted weapons have a single limit and no clip key; their default is 5 instead of 0.
        props.Int(key, 5, &weapons[counted.kind].maxAmmo);
    }
    props.Float("machinegun_range", 10.0f, &weapons[WEAPON_MACHINEGUN].range);
    props.Float("machinegun_spread_pct", 1.0f, &weapons[WEAPON_MACHINEGUN].spreadPercent);
    // Each row carries its own default because two of them differ from the usual 10: 50 for the
    // black hole and 500 for bof_range.
    static const struct {
        const char* key;
        int entry;
        float defaultRange;
    } kRanges[] = {
        {"snipergun_range", WEAPON_SNIPERGUN, 10.0f},  {"rifle_range", WEAPON_RIFLE, 10.0f},
        {"gurner_range", WEAPON_GURNER, 10.0f},        {"sharkgun_range", WEAPON_SHARKGUN, 10.0f},
        {"vindaloo_range", WEAPON_VINDALOO, 10.0f},    {"sticky_bomb_range", WEAPON_STICKYBOMB, 10.0f},
        {"guy_fawkes_range", WEAPON_GUYFAWKES, 10.0f}, {"topsy_turvy_range", WEAPON_TOPSYTURVY, 10.0f},
        {"black_hole_range", WEAPON_BLACKHOLE, 50.0f}, {"bof_range", WEAPON_BUNCHOFFIVES, 500.0f},
    };
    for (const auto& r : kRanges) props.Float(r.key, r.defaultRange, &weapons[r.entry].range);
    props.Float("base_defend_spread_pct", 2.0f, &weapons[WEAPON_BASE_DEFEND].spreadPercent);

    // Special weapons, camera fading and the rest.
    static const FloatSetting kTopsyTurvy[] = {
        {"topsy_turvy_duration", 5.0f, &AIGlobals::topsyTurvyDuration},
        {"topsy_turvy_radius", 100.0f, &AIGlobals::topsyTurvyRadius},
    };
    for (const auto& f : kTopsyTurvy) props.Float(f.key, f.defaultValue, &(ai.*f.field));
    // LevelProps::String takes no buffer size, so each AIGlobals text field passed here must have
    // room for the 32 bytes it expects.
    props.String("topsy_turvy_child_bone", "", ai.topsyTurvyChildBone);
    // Kept as a whole percentage, unlike the pickup weights above, which are divided by 100.
    props.Int("topsy_turvy_fall_pct", 50, &ai.topsyTurvyFallPCT);
    props.String("bof_glove_child_bone", "", ai.bofGloveChildBone);
    props.String("bof_glove_player_bone", "", ai.bofGloveParentBone);
    static const FloatSetting kBofAndCamera[] = {
        {"bof_speed_factor", 3.0f, &AIGlobals::bofSpeedFactor},
        {"bof_gravity_factor", 1.0f, &AIGlobals::bofGravityFactor},
        {"bof_hit_force_factor", 20000.0f, &AIGlobals::bofHitForceFactor},
        {"bof_up_force_punch_1", 0.1f, &AIGlobals::bofUpForcePunch1},
        {"bof_up_force_punch_2", 0.2f, &AIGlobals::bofUpForcePunch2},
        {"bof_up_force_punch_3", 0.3f, &AIGlobals::bofUpForcePunch3},
        {"camera_falloff", 0.3f, &AIGlobals::cameraFalloff},
        {"camera_fade_in_rate", 3.0f, &AIGlobals::cameraFadeInRate},
        {"camera_fade_out_rate", 3.0f, &AIGlobals::cameraFadeOutRate},
        {"damage_flash_duration", 0.1f, &AIGlobals::damageFlashDuration},
    };
    for (const auto& f : kBofAndCamera) props.Float(f.key, f.defaultValue, &(ai.*f.field));
    props.String("teammate_command_fx", "", ai.teammateCommandFX);
    props.Float("twiglet_max_distance", 1000.0f, &ai.twigletMaxDistance);
    props.Float("alarm_ai_max_distance", 1000.0f, &ai.alarmAIMaxDistance);

    // The music manager's thresholds.
    props.Int("music_nearby_suspense", 2, &ai.musicSuspense);
    props.Int("music_agro_battle", 4, &ai.musicBattle);
    props.Float("music_nearby_range", 100.0f, &ai.musicNearbyRange);
    props.Float("music_agro_range", 500000.0f, &ai.musicAgroRange);
    props.Float("music_play_time", 600.0f, &ai.musicPlayTime);
    // The shortest and longest delay are stored as read; their order is not checked here.
    props.Float("music_play_delay_min", 30.0f, &ai.musicPlayDelayMin);
    props.Float("music_play_delay_max", 60.0f, &ai.musicPlayDelayMax);

    // The object only carries settings, so it is not drawn.
    SetVisible(false);
}
