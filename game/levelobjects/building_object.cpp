/*
 * Runs buildings that shelter characters, send out troops and break into ruins. Init reads the
 * level settings and counts numbered skeleton points into one row of spots: ground, window, roof,
 * tower, exit. Spot state is a bit mask plus an owner array, changed through OccupySpot, FreeSpot
 * and BlockSpot. OnTrigger or Damage sets the releasing flag, and Update then runs the timer that
 * sends troops through exits or into windows. Kill spawns the effect, the husk and the thrown
 * characters, and Remove gives up the references to occupants and released troops.
 */
#include "game/levelobjects/building_object.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/captain_object.h"
#include "game/levelobjects/default_game_object.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_object.h"
#include "game/render/decal_system.h"
#include "game/effects/fx_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry BuildingObject::CLASS(BuildingObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BuildingObject), 1, HidingObject::CLASS(HidingObject), "BuildingObject"},
    SAVE_MEMBER(BuildingObject, m_deathTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_BullsEyeRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numGround, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numWindows, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numRoof, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numTower, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numExits, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numSpots, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxGround, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxWindows, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxRoof, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxTower, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxHiders, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_numHiding, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_useGround, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_useWindows, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_useRoof, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_useTower, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_spots, SAVE_DATA, nullptr),
    {SAVE_POINTER, uint32_t(offsetof(BuildingObject, m_owner)), sizeof(Object*), BUILDING_MAX_SPOTS, nullptr,
     "m_owner"},
    SAVE_MEMBER(BuildingObject, m_alertGroup, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_trigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_triggerDeactivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_troops, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_maxTroops, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_priorityTagMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_priorityTagMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseDelayMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseDelayMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_markerTagMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_markerTagMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_markerSequenceMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_markerSequenceMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseAmount, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releaseNum, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_releasedTroops, SAVE_OBJECT_LIST, nullptr),
    SAVE_MEMBER(BuildingObject, m_resetTrigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_triggerDeath, SAVE_DATA, nullptr),
    SAVE_MEMBER(BuildingObject, m_triggerKill, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// A barricade adds no fields of its own; the table only gives it a class row that chains to the
// BuildingObject table.
const SaveTableEntry BarricadeObject::CLASS(BarricadeObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BarricadeObject), 1, BuildingObject::CLASS(BuildingObject),
     "BarricadeObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Compared with current health over maximum health: at 100 maximum, 25 still passes and 24 does
// not.
constexpr float kLowHealth = 0.25f;  // below it only ground spots are offered
// Added to the third coordinate of the building's location, so thrown characters start above its
// origin.
constexpr float kTossRaise = 5.0f;
constexpr float kPi = 3.14159265f;
constexpr uint32_t kTossKind = 0x8003;
// The force is base + draw x step. Over draws of 0 to 32767 it runs from about 21667 to about
// 43333, twice the base.
constexpr float kTossImpulseBase = 21666.666f;
constexpr float kTossImpulseStep = 0.6612142f;
// The upward part of the push is found the same way and runs from 0.7 to about 0.9.
constexpr float kTossLiftBase = 0.7f;
constexpr float kTossLiftStep = 0.0000061035f;

// Indexed by troop kind, so the order must match the TROOP_ constants. Three kinds share the
// captain template; CreateTroop tells them apart by what it sets up afterwards.
const char* const kTroopTemplates[TROOP_KINDS] = {"grunt",   "grunt_regular", "captain",
                                                  "captain", "captain",       "monk"};

// The troop keys, in the order they are read, with their kinds.
struct TroopKey {
    const char* key;
    int32_t kind;
};
// Each row names its kind, so the rows can be reordered without moving a count to another kind.
const TroopKey kTroopKeys[] = {
    {"num_bow", TROOP_BOW},
    {"num_regular", TROOP_REGULAR},
    {"num_captain", TROOP_CAPTAIN},
    {"num_rocket_captain", TROOP_ROCKET_CAPTAIN},
    {"num_jumper_captain", TROOP_JUMPER_CAPTAIN},
    {"num_monk", TROOP_MONK},
};

// Scripted moves a building sets up for regular grunts: tag key, point,
// animation, and whether the building's tag goes with it.
struct ScriptedMove {
    const char* key;
    const char* point;
    const char* animation;
    bool buildingTag;
};
// Several rows share a point and differ only in animation: the four roof jumps all start at
// ref_grunt_roof_jump_2_2_miss. The back wall jumps do the reverse, reusing animations 1 to 3 at
// points 4 to 6.
const ScriptedMove kScriptedMoves[] = {
    {"IC_window_dive_low_1", "ref_grunt_dive_window_low", "Mover_grunt_dive_window_low", false},
    {"IC_window_dive_high_1", "ref_grunt_dive_window_high", "Mover_grunt_dive_window_high", false},
    {"IC_climb_V2f_1", "ref_grunt_climb_V2f_1", "Mover_grunt_climb_V2f_1", false},
    {"IC_roof_jump_V2f_1", "ref_grunt_roof_jump_2_2_miss", "Mover_grunt_roof_jump_2_2", true},
    {"IC_roof_jump_V2f_V1f_1", "ref_grunt_roof_jump_2_2_miss", "Mover_grunt_roof_jump_2_to_1", true},
    {"IC_roof_jump_miss_V2f_1", "ref_grunt_roof_jump_2_2_miss", "Mover_grunt_roof_jump_2_2_miss", true},
    {"IC_roof_jump_slip_V2f_1", "ref_grunt_roof_jump_2_2_miss", "Mover_grunt_jump_slip_vf2", true},
    {"IC_jump_wall_front_1", "ref_grunt_jump_wall_1", "mover_grunt_jump_wall_1", false},
    {"IC_jump_wall_front_2", "ref_grunt_jump_wall_2", "mover_grunt_jump_wall_2", false},
    {"IC_jump_wall_front_3", "ref_grunt_jump_wall_3", "mover_grunt_jump_wall_3", false},
    {"IC_jump_wall_back_1", "ref_grunt_jump_wall_4", "mover_grunt_jump_wall_1", false},
    {"IC_jump_wall_back_2", "ref_grunt_jump_wall_5", "mover_grunt_jump_wall_2", false},
    {"IC_jump_wall_back_3", "ref_grunt_jump_wall_6", "mover_grunt_jump_wall_3", false},
    {"IC_door_1", "ref_grunt_door_1", "mover_grunt_door_1", false},
    {"IC_door_2", "ref_grunt_door_2", "mover_grunt_door_2", false},
};

// Blown-up lines of tossed peasants: each name covers 100 values of a pick
// of random x (100 x count) / 32768.
const char* const kManLong[] = {
    "PE150031_PeasantBlownUp", "PE150032_PeasantBlownUp", "PE150033_PeasantBlownUp",
    "PE150034_PeasantBlownUp", "PE150035_PeasantBlownUp", "PE150036_PeasantBlownUp",
    "PE250024_PeasantBlownUp", "PE250025_PeasantBlownUp", "PE250026_PeasantBlownUp",
    "PE250027_PeasantBlownUp", "PE250028_PeasantBlownUp", "PE250029_PeasantBlownUp",
};
// The counts are taken with std::size in SpeakBlownUp, so a line can be added to any of these four
// tables without changing another number.
const char* const kManShort[] = {
    "PE150026_PeasantBlownUp", "PE150027_PeasantBlownUp", "PE150028_PeasantBlownUp",
    "PE150029_PeasantBlownUp", "PE150030_PeasantBlownUp", "PE250019_PeasantBlownUp",
    "PE250020_PeasantBlownUp", "PE250021_PeasantBlownUp", "PE250022_PeasantBlownUp",
    "PE250023_PeasantBlownUp",
};
const char* const kWomanLong[] = {
    "PW150014_PeasantBlownUp", "PW150018_PeasantBlownUp", "PW150019_PeasantBlownUp",
    "PW150020_PeasantBlownUp", "PW150021_PeasantBlownUp", "PW250018_PeasantBlownUp",
    "PW250019_PeasantBlownUp", "PW250020_PeasantBlownUp", "PW250021_PeasantBlownUp",
};
const char* const kWomanShort[] = {
    "PW150013_PeasantBlownUp", "PW150015_PeasantBlownUp", "PW150016_PeasantBlownUp",
    "PW150017_PeasantBlownUp", "PW250013_PeasantBlownUp", "PW250014_PeasantBlownUp",
    "PW250015_PeasantBlownUp", "PW250016_PeasantBlownUp", "PW250017_PeasantBlownUp",
};

// Teammate remarks after a man's line, reordered in place by PlayRandomSound.
constexpr uint32_t kRemarkCount = 15;
// The elements are not const because the array itself is shuffled. Its length must stay equal to
// kRemarkCount, which is passed along with it: a shorter list would leave null names at the end.
const char* g_remarks[kRemarkCount] = {
    "JON50172_Dismay", "JON50173_Dismay", "JON50175_Dismay", "JON50176_Dismay", "ROM50037_Dismay",
    "ROM50038_Dismay", "ROM50207_Dismay", "Q1150111_Dismay", "Q1150112_Dismay", "Q1150113_Dismay",
    "Q1150115_Dismay", "Q1150162_Dismay", "Q1150163_Dismay", "Q1150165_Dismay", "Q1150167_Dismay",
};
// Carried from one call to the next and shared by all buildings, as the shuffled array is; the two
// belong together.
uint32_t g_remarkPickState = 0;

// Linear between the bounds: with 1 and 2, a draw of 16384 gives 1.5. The maximum itself is never
// quite reached, as the largest draw is 32767.
float RandomDelay(float minimum, float maximum) {
    return minimum + float(KIV_RandValue()) * (maximum - minimum) / 32768.0f;
}

// True only for a definition with at least two variants. A missing template or definition counts
// as none, which makes Init skip the window props and the spot count.
bool HasVariants(const Object* object) {
    const ObjectTemplate* t = object->GetTemplate();
    const ObjectDef* def = t != nullptr ? t->m_objdef.Get() : nullptr;
    return def != nullptr && def->m_variantCount > 1;
}

void AddScore(float value) {
    Game* game = g_game;
    // Gains and losses are summed apart: 50 is added to score[0], -50 to score[1], which therefore
    // holds a negative total. Zero goes to score[0].
    if (game != nullptr) game->m_missionInfo.score[value < 0.0f ? 1 : 0] += value;
}

// A teammate remark; two of them only while bullseye buildings stand (list 38).
bool AcceptRemark(const char* name, RandomSoundPlay* play, void* context) {
    // The names are compared without regard to case. A missing list counts like an empty one, so
    // both lines are refused; every other name goes straight on to the general teammate check.
    if (strcasecmp(name, "JON50172_Dismay") == 0 || strcasecmp(name, "Q1150162_Dismay") == 0) {
        KIV_List* bullseyes = LevelList(OBJLIST_BUILDINGS_38);
        if (bullseyes == nullptr || bullseyes->GetCount() == 0) return false;
    }
    return AcceptTeammateLine(name, play, context);
}

// A peasant's line: a long one when the peasants' line timer allows, else a short one.
void SpeakBlownUp(Object* peasant, bool man) {
    Game* game = g_game;
    KIV_Audio* audio = LevelAudio();
    if (game == nullptr || audio == nullptr) return;
    // Taken by reference from the game, so one timer is shared by all peasants and the long lines
    // are rationed among them.
    AITimer& timer = game->m_aiTimers.peasant;
    const bool longLine = g_kivClock.now - timer.start >= timer.nextDelay;
    const char* const* names;
    int count;
    if (longLine) {
        // Only a long line restarts the timer. Short lines leave it alone, so a run of them cannot
        // put off the next long one.
        timer.start = g_kivClock.now;
        timer.nextDelay = RandomDelay(timer.minDelay, timer.maxDelay);
        names = man ? kManLong : kWomanLong;
        count = man ? int(std::size(kManLong)) : int(std::size(kWomanLong));
    } else {
        names = man ? kManShort : kWomanShort;
        count = man ? int(std::size(kManShort)) : int(std::size(kWomanShort));
    }
    // With 12 names the draw is scaled to 0 to 1199 and then divided by 100: a draw of 16384 gives
    // 600, which picks name 6. The index stays below count even for the largest draw.
    const int pick = KIV_RandValue() * (count * 100) / 32768 / 100;
    const int32_t handle = audio->PlaySound(names[pick], peasant, false, 0, -1, 0);
    // The handle is kept on the speaker; a peasant of another class still speaks, but nothing here
    // remembers its sound.
    if (auto* speaker = dynamic_cast<GenericAIObject*>(peasant)) speaker->m_voiceHandle = handle;
}

// The placement of a tossed object: the location raised, turned about the vertical axis.
void TossPlacement(Object* from, KIV_Matrix* out, float* angle) {
    *angle = -kPi + float(KIV_RandValue()) * (2.0f * kPi) / 32768.0f;
    float at[3];
    from->GetLocation(at);
    // Only the starting point is raised; the matrix is a pure turn with the location written into
    // its fourth column, so the building's own scale and tilt do not carry over.
    at[2] += kTossRaise;
    KIV_Matrix::SetRotationZ(*out, *angle);
    out->m[3] = at[0];
    out->m[7] = at[1];
    out->m[11] = at[2];
}

}  // namespace

// Covers a building destroyed without Remove. After Remove the owners are empty and
// m_releasedTroops is null, so this must cope with both; TakeObjects is then handed a null list
// and the delete does nothing.
BuildingObject::~BuildingObject() {
    for (int32_t i = 0; i < BUILDING_MAX_SPOTS; ++i) FreeSpot(i);
    for (Object* troop : TakeObjects(m_releasedTroops)) troop->DropReference();
    delete m_releasedTroops;
}

// --- Init ------------------------------------------------------------------------------------

void BuildingObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    // The base runs first because the property reads and skeleton lookups below work on an object
    // that is already set up.
    HidingObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    // All counters start from zero here because CountSpots runs only for valid buildings and fills
    // only some of them for a barricade.
    m_numGround = m_numWindows = m_numRoof = m_numTower = m_numExits = m_numSpots = 0;
    m_maxGround = m_maxWindows = m_maxRoof = m_maxTower = m_maxHiders = 0;
    m_numHiding = m_useGround = m_useWindows = m_useRoof = m_useTower = 0;
    m_spots = 0;
    m_releaseNum = 0;

    const LevelProps props(this, propertyTable, instanceValues);
    struct FlagKey {
        const char* key;
        bool fallback;
        uint32_t bit;
    };
    // Sets the bit when the property is on but never clears one, so a bit already present in
    // m_flags survives a property that reads false. The result is returned so that a caller can
    // make other reads depend on it.
    auto readFlag = [&](const FlagKey& f) {
        bool on = false;
        props.Bool(f.key, f.fallback, &on);
        if (on) m_flags |= f.bit;
        return on;
    };
    readFlag({"Bullseye", false, BUILDING_BULLSEYE});
    props.Float("BullsEyeSize", 10.0f, &m_BullsEyeRadius);
    // The finer damage switches are read only when the building takes damage at all; otherwise
    // their bits are not set, whatever the level says.
    if (readFlag({"takes_damage", true, BUILDING_TAKES_DAMAGE})) {
        static const FlagKey kDamageFlags[] = {
            {"player_damage", true, BUILDING_PLAYER_DAMAGE},
            {"teammate_damage", true, BUILDING_TEAMMATE_DAMAGE},
            {"badguy_damage", false, BUILDING_BADGUY_DAMAGE},
            {"takes_bullet_damage", false, BUILDING_TAKES_BULLET_DAMAGE},
        };
        for (const FlagKey& f : kDamageFlags) readFlag(f);
    }
    props.Tag("alert_group", 0, &m_alertGroup);
    readFlag({"zeppelin_death", false, BUILDING_ZEPPELIN_DEATH});
    readFlag({"window_generator", false, BUILDING_WINDOW_GENERATOR});
    readFlag({"base_defend", false, BUILDING_BASE_DEFEND});
    props.Float("death_delay", 0.0f, &m_deathTimer);
    props.Tag("send_trigger_on_death", 0, &m_triggerDeath);
    props.Tag("receive_trigger_kill", 0, &m_triggerKill);
    props.Float("score_value", 0.0f, &m_scoreValue);
    props.Float("score_value_peasant_building", 0.0f, &m_peasantScoreValue);
    readFlag({"toss_peasants", false, BUILDING_TOSS_PEASANTS});
    readFlag({"toss_grunts", true, BUILDING_TOSS_GRUNTS});
    bool invisible = false;
    props.Bool("invisible", false, &invisible);
    // A visible building is marked as an obstacle for pathing; an invisible one leaves the grid as
    // it was.
    if (!invisible) MarkPathObstacle(1, 1);
    props.Tag("priority_target_tag_min", 0, &m_priorityTagMin);
    props.Tag("priority_target_tag_max", 0, &m_priorityTagMax);
    const bool valid = readFlag({"valid", false, BUILDING_VALID});
    bool windows = false;
    props.Bool("windows", false, &windows);

    // Window props die with the building.
    if (windows && HasVariants(this)) {
        // Points are tried from 0 upwards and the first missing one ends the loop, so a gap hides
        // everything after it: with 0, 1 and 3 present, only two windows are made.
        for (int n = 0;; ++n) {
            char point[32];
            std::snprintf(point, sizeof(point), "ref_win_0%d", n);
            KIV_Matrix at;
            if (!GetBoneTransform(this, point, &at, false, nullptr, nullptr, true, 0, false)) break;
            Object* window = CreateObject(nullptr, "village_window", System(), &at, 1023, nullptr, nullptr,
                                          nullptr, 0, OBJECT_TYPE_NONE, 0);
            // A failed creation skips this window only; the next point is still tried.
            if (window == nullptr) continue;
            window->SetKeyframed(true);
            // The owner link ties the prop to this building. A prop of another class stays in
            // place but gets no such link.
            if (auto* prop = dynamic_cast<DefaultGameObject*>(window)) prop->SetOwner(this);
        }
    }

    // Needs both the valid setting and a definition with variants; without either the spot counts
    // stay zero and the building leaves the hiding list just below.
    if (valid && HasVariants(this)) {
        PlayAnimation(ANIM_RESTART | ANIM_LOOP, this, 1, nullptr, nullptr, 0.0f, 0.0f, false);
        CountSpots(GetHidingKind() == HIDING_BARRICADE);
    }
    // With no spot to offer it must not be found by those who look through the hiding list.
    if (m_numSpots == 0) RemoveFromList(LevelList(OBJLIST_HIDING));

    // A base-defend or invisible building is present only as a source of troops and scripted
    // moves: it is hidden, inert and kept out of the target and solid lists. Its triggers and
    // release timer still work, since neither depends on those lists.
    if ((m_flags & BUILDING_BASE_DEFEND) != 0 || invisible) {
        SetCollisionLayer(0x4000, nullptr);
        SetVisible(false);
        SetFlags(OBJ_INERT, true);
    } else {
        for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_SOLIDS})
            AddToList(LevelList(list));
        // This one list is kept for buildings that can be damaged; the four above are joined
        // regardless of that setting.
        if ((m_flags & BUILDING_TAKES_DAMAGE) != 0) AddToList(LevelList(OBJLIST_TARGETS_14));
    }

    // A window generator needs these settings even when it has no exits, since it places its
    // troops in windows.
    if (m_numExits > 0 || (m_flags & BUILDING_WINDOW_GENERATOR) != 0)
        ReadReleaseSettings(propertyTable, instanceValues);
    // Not tied to spots or exits: any building with a move's tag set gets that move.
    SpawnScriptedMoves(propertyTable, instanceValues);

    // The reward poster hangs at the point of its name.
    char poster[32];
    props.String("RewardPoster", "", poster);
    if (poster[0] != 0) {
        m_flags |= BUILDING_REWARD_POSTER;
        KIV_Matrix at;
        if (GetBoneTransform(this, poster, &at, false, nullptr, nullptr, true, 0, false)) {
            Object* made = CreateObject(nullptr, "prop_rewardposter", System(), &at, m_spawnFlags, nullptr,
                                        nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
            if (made != nullptr) {
                // The list membership and the lock are both needed: one makes the poster findable
                // among building attachments, the other ties it to the named point.
                made->AddToList(LevelList(OBJLIST_BUILDING_ATTACHMENTS));
                LockObject(poster, this, made, nullptr, 0, 0);
            }
        }
    }
}

// Fills two sets of numbers: m_num counts how many points exist, m_max how many may be used at the
// same time. IsSpotFree checks both the single spot and the m_max of its kind.
void BuildingObject::CountSpots(bool barricade) {
    if (barricade) {
        // A barricade has a single ground spot and no skeleton points are looked up; the other
        // counts keep the zeros set in Init.
        m_numGround = m_numSpots = 1;
        m_maxGround = m_maxHiders = 1;
        return;
    }
    // Points numbered from 0 in a row; the spot bits hold at most 32 spots.
    int32_t room = BUILDING_MAX_SPOTS;
    bool capped = false;
    // Counts a kind until its first missing point or until the shared room runs out. After 20
    // ground spots, 12 are left for windows, roof, tower and exits together. Filling the room
    // exactly is not reported; only one more existing point sets capped.
    auto count = [&](const char* format) {
        int32_t n = 0;
        for (;; ++n) {
            char point[32];
            std::snprintf(point, sizeof(point), format, n);
            if (!HasBone(point)) break;
            if (n >= room) {
                capped = true;
                break;
            }
        }
        room -= n;
        return n;
    };
    // At most two characters use a kind at once: counts of 0, 1, 2 and 5 give 0, 1, 2 and 2.
    auto capacity = [](int32_t n) { return n >= 3 ? 2 : n; };
    m_numGround = count("ref_ground_0%d");
    m_maxGround = capacity(m_numGround);
    m_numWindows = count("ref_window_0%d");
    // A window generator may fill all of its windows, so the limit of two is lifted for it.
    m_maxWindows = (m_flags & BUILDING_WINDOW_GENERATOR) != 0 ? m_numWindows : capacity(m_numWindows);
    m_numRoof = count("ref_roof_0%d");
    m_maxRoof = capacity(m_numRoof);
    // The tower has one unnumbered point and so at most one spot. It still takes a place in the
    // shared room.
    if (HasBone("ref_enter")) {
        if (room > 0) {
            m_numTower = m_maxTower = 1;
            --room;
        } else {
            capped = true;
        }
    }
    // Counted last, so exits are the first to be cut when the room runs out, and they sit at the
    // end of the index row where the release code expects them.
    m_numExits = count("ref_exit_0%d");
    m_numSpots = m_numGround + m_numWindows + m_numRoof + m_numTower + m_numExits;
    // Exits are left out of the hider total: they are places to pass through, not to stay in.
    m_maxHiders = m_maxGround + m_maxWindows + m_maxRoof + m_maxTower;
    if (capped)
        KIV_DebugPrint("%s has more than %d hiding spots, using %d\n", GetTemplateName(), BUILDING_MAX_SPOTS,
                       BUILDING_MAX_SPOTS);
}

void BuildingObject::ReadReleaseSettings(const void* propertyTable, const void* const* instanceValues) {
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("receive_trigger_activate", 0, &m_trigger);
    props.Tag("receive_trigger_deactivate", 0, &m_triggerDeactivate);
    props.Tag("receive_trigger_reset", 0, &m_resetTrigger);
    for (const TroopKey& t : kTroopKeys) props.Int(t.key, 0, &m_troops[t.kind]);
    props.Float("release_time_min", 1.0f, &m_releaseDelayMin);
    props.Float("release_time_max", 2.0f, &m_releaseDelayMax);
    // One bad value replaces both, so 0 and 5 become 1 and 2. Without a positive delay the timer
    // would be due again at the next update.
    if (m_releaseDelayMin <= 0.0f || m_releaseDelayMax <= 0.0f) {
        m_releaseDelayMin = 1.0f;
        m_releaseDelayMax = 2.0f;
        KIV_DebugPrint("%s has bad release times, setting defaults", GetTemplateName());
    }
    props.Int("release_max", 3, &m_releaseMax);
    props.Int("release_amount", 3, &m_releaseAmount);
    props.Int("release_count", 0, &m_releaseCount);
    props.Int("marker_tag_min", 0, &m_markerTagMin);
    props.Int("marker_tag_max", 0, &m_markerTagMax);
    props.Int("marker_sequence_min", 0, &m_markerSequenceMin);
    props.Int("marker_sequence_max", 0, &m_markerSequenceMax);
    // Made once and kept if it already exists, so a list with troops in it is not lost.
    // CountReleasedTroops treats a missing list as empty.
    if (m_releasedTroops == nullptr)
        m_releasedTroops = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    // Keeps the full stock, as m_troops is counted down while troops leave. A reset trigger and a
    // base-defend building that has run dry copy it back.
    std::memcpy(m_maxTroops, m_troops, sizeof(m_maxTroops));
    // Must follow the check of the delays, since the first wait is drawn from them.
    RestartTimer();
}

void BuildingObject::SpawnScriptedMoves(const void* propertyTable, const void* const* instanceValues) {
    const LevelProps props(this, propertyTable, instanceValues);
    uint32_t buildingTag = 0;
    bool lineOfSight = false;
    props.Tag("IC_building_tag", 0, &buildingTag);
    props.Bool("trigger_los", false, &lineOfSight);
    for (const ScriptedMove& move : kScriptedMoves) {
        uint32_t tag = 0;
        props.Tag(move.key, 0, &tag);
        // Tag 0 means the level does not ask for this move.
        if (tag == 0) continue;
        // The line-of-sight switch travels as the number 0 or 1 in a pointer argument; it points
        // at nothing and must not be followed. The building's tag is passed only for moves that
        // ask for it, otherwise 0.
        SpawnAtBone(move.point, this, "grunt_regular", move.animation, int32_t(tag),
                    move.buildingTag ? int32_t(buildingTag) : 0,
                    reinterpret_cast<void*>(uintptr_t(lineOfSight ? 1 : 0)), m_priorityTagMin,
                    m_priorityTagMax);
    }
}

void BuildingObject::SetupRigidBody(RigidBodyDesc* desc) {
    Object::SetupRigidBody(desc);
    if (desc == nullptr) return;
    // Written after the base call so that it cannot overwrite them. The body starts keyframed, so
    // it is placed rather than moved by forces.
    desc->startKeyframed = 1;
    desc->collisionFilterInfo = IsTurretMission() ? 256 : 4;
}

// Takes ground spots out of use when their place lies off the pathing grid or in a cell that is
// not free, as nobody could walk there. The other kinds are not checked.
void BuildingObject::PostInit() {
    HidingObject::PostInit();
    Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    // Without a built grid there is nothing to check the ground spots against.
    if (grid == nullptr || !grid->IsBuilt()) return;
    for (int32_t i = 0; i < m_numGround; ++i) {
        float at[3];
        // Ground spots come first in the row, so the ground number is also the spot index. The
        // call is virtual: a barricade answers with its own point.
        GetSpotTransform(at, nullptr, i, 0, 0, nullptr, nullptr);
        int32_t column = 0, row = 0;
        // The two grid calls take their cell in opposite order, column then row and row then
        // column. The cell is looked at only once the conversion has succeeded.
        if (!grid->WorldToCell(at[0], at[1], &column, &row) || !grid->IsCellFree(row, column)) BlockSpot(i);
    }
}

// --- Spots -----------------------------------------------------------------------------------

int32_t BuildingObject::GetSpotKind(int32_t index) {
    // Walks the kinds in row order, taking each count off the index until it falls inside one.
    // With 3 ground, 2 window, 0 roof, 1 tower and 2 exit spots, index 5 becomes 2, then 0, passes
    // the empty roof and lands on the tower. An index past the end gives SPOT_NONE.
    if (index < 0) return SPOT_NONE;
    const int32_t counts[] = {m_numGround, m_numWindows, m_numRoof, m_numTower, m_numExits};
    const int32_t kinds[] = {SPOT_GROUND, SPOT_WINDOW, SPOT_ROOF, SPOT_TOWER, SPOT_EXIT};
    for (int k = 0; k < 5; ++k) {
        if (index < counts[k]) return kinds[k];
        index -= counts[k];
    }
    return SPOT_NONE;
}

void BuildingObject::GetSpotCounts(int32_t* counts) const {
    const int32_t values[] = {m_numGround, m_numWindows, m_numRoof, m_numTower, m_numExits};
    // The caller's array needs room for five counts, in the order of the spot row.
    std::memcpy(counts, values, sizeof(values));
}

void BuildingObject::GetCapacities(int32_t* maxima) const {
    const int32_t values[] = {m_maxGround, m_maxWindows, m_maxRoof, m_maxTower};
    // Four values only, because exits have no capacity; an array sized for them must not be passed
    // to GetSpotCounts.
    std::memcpy(maxima, values, sizeof(values));
}

bool BuildingObject::IsSpotFree(int32_t index) {
    if (index < 0 || index >= m_numSpots) return false;
    // Both are tested because a blocked spot has its bit set but no owner.
    if ((m_spots & (1u << index)) != 0 || m_owner[index] != nullptr) return false;
    const int32_t kind = GetSpotKind(index);
    // Decided before the health test, so a badly damaged building still offers its ground spots.
    // With 5 ground spots and a maximum of 2, all are refused once two are in use.
    if (kind == SPOT_GROUND) return m_useGround < m_maxGround;
    // Applies to exits as well, so a building below a quarter of its health finds no exit for its
    // troops. A maximum of zero skips the test, which also avoids dividing by it.
    if (m_maxHealth > 0.0f && m_curHealth / m_maxHealth < kLowHealth) return false;
    switch (kind) {
        case SPOT_WINDOW:
            return m_useWindows < m_maxWindows;
        case SPOT_ROOF:
            return m_useRoof < m_maxRoof;
        case SPOT_TOWER:
            return m_useTower < m_maxTower;
        default:
            return true;  // an exit
    }
}

// Turns a row index back into the number in the point's name by taking off the counts of the kinds
// before it: with 3 ground spots, index 4 is ref_window_01.
void BuildingObject::SpotMatrix(int32_t index, KIV_Matrix* out) {
    char point[32] = {};
    const int32_t kind = GetSpotKind(index);
    switch (kind) {
        case SPOT_GROUND:
            std::snprintf(point, sizeof(point), "ref_ground_0%d", index);
            break;
        case SPOT_WINDOW:
            std::snprintf(point, sizeof(point), "ref_window_0%d", index - m_numGround);
            break;
        case SPOT_ROOF:
            std::snprintf(point, sizeof(point), "ref_roof_0%d", index - m_numGround - m_numWindows);
            break;
        case SPOT_TOWER:
            std::snprintf(point, sizeof(point), "ref_enter");
            break;
        case SPOT_EXIT:
            std::snprintf(point, sizeof(point), "ref_exit_0%d",
                          index - m_numGround - m_numWindows - m_numRoof - m_numTower);
            break;
        default:
            GetTransform(out);
            return;
    }
    // A missing point falls back to the building's own transform, so out is filled in this case
    // too.
    if (!GetBoneTransform(this, point, out, false, nullptr, nullptr, true, 0, false)) GetTransform(out);
}

void BuildingObject::SpotOutputs(const KIV_Matrix& at, float* position, float* facing, KIV_Matrix* matrix) {
    if (position != nullptr) {
        // The matrix keeps its translation in the fourth column, at elements 3, 7 and 11.
        position[0] = at.m[3];
        position[1] = at.m[7];
        position[2] = at.m[11];
    }
    if (facing != nullptr) {
        // Facing is the negated second column: an identity matrix gives (0, -1, 0). It is not
        // normalised here, so any scale in the matrix shows in its length.
        facing[0] = -at.m[1];
        facing[1] = -at.m[5];
        facing[2] = -at.m[9];
    }
    if (matrix != nullptr) *matrix = at;
}

void BuildingObject::GetSpotTransform(float* position, float* facing, int32_t index, int32_t, int32_t,
                                      Object*, KIV_Matrix* matrix) {
    KIV_Matrix at;
    SpotMatrix(index, &at);
    SpotOutputs(at, position, facing, matrix);
}

// Claims a spot and takes a reference to the occupant, which FreeSpot gives back. The capacities
// are not tested here; that is the work of IsSpotFree, which a caller has to ask first.
void BuildingObject::OccupySpot(Object* occupant, int32_t index) {
    if (occupant == nullptr || index < 0 || index >= m_numSpots) return;
    // A taken spot keeps its occupant: another would lose the first one's reference.
    if ((m_spots & (1u << index)) != 0 || m_owner[index] != nullptr) return;
    switch (GetSpotKind(index)) {
        case SPOT_GROUND:
            ++m_useGround;
            break;
        case SPOT_WINDOW:
            ++m_useWindows;
            break;
        case SPOT_ROOF:
            ++m_useRoof;
            break;
        case SPOT_TOWER:
            ++m_useTower;
            break;
        // An exit has no use counter, but it still sets its bit, counts in m_numHiding and holds
        // its occupant.
        default:
            break;
    }
    m_spots |= 1u << index;
    ++m_numHiding;
    m_owner[index] = occupant->AddReference();
}

void BuildingObject::FreeSpot(int32_t index) {
    // Checked against the array size rather than m_numSpots, so Remove and the destructor can
    // sweep every slot. With no owner nothing happens, which keeps blocked spots blocked and makes
    // a second call harmless to the counters.
    Object* occupant = index >= 0 && index < BUILDING_MAX_SPOTS ? m_owner[index] : nullptr;
    if (occupant == nullptr) return;
    switch (GetSpotKind(index)) {
        case SPOT_GROUND:
            --m_useGround;
            break;
        case SPOT_WINDOW:
            --m_useWindows;
            break;
        case SPOT_ROOF:
            --m_useRoof;
            break;
        case SPOT_TOWER:
            --m_useTower;
            break;
        default:
            break;
    }
    // Bit, count and slot are cleared before the reference is dropped. The drop may release the
    // occupant, and by then the building no longer points at it.
    m_spots &= ~(1u << index);
    --m_numHiding;
    m_owner[index] = nullptr;
    occupant->DropReference();  // a dead occupant whose last reference this was is released
}

void BuildingObject::ReleaseSpot(Object* occupant, int32_t index) {
    // Only the recorded occupant can give up a spot, so a late call from an earlier one cannot
    // evict whoever holds it now. A dead building ignores the call; Remove and the destructor free
    // what is left.
    if (IsDead() || occupant == nullptr || index < 0 || index >= m_numSpots || m_owner[index] != occupant)
        return;
    FreeSpot(index);
}

void BuildingObject::BlockSpot(int32_t index) {
    // Sets the bit without an owner or any counter. FreeSpot passes over such a spot, so it stays
    // closed until Remove clears the whole mask.
    if (index >= 0 && index < m_numSpots) m_spots |= 1u << index;
}

// --- Troops ----------------------------------------------------------------------------------

void BuildingObject::RestartTimer() {
    m_timer = RandomDelay(m_releaseDelayMin, m_releaseDelayMax);
}

uint32_t BuildingObject::CountReleasedTroops() {
    if (m_releasedTroops == nullptr) return 0;
    // The dead leave the list and their reference goes.
    for (Object* troop : TakeObjects(m_releasedTroops)) {
        // The list's reference moves with the troop: a living one goes back without a new
        // AddReference, a dead one has its reference dropped. Adding another on each count would
        // keep troops from ever being released.
        if (troop->IsDead())
            troop->DropReference();
        else
            m_releasedTroops->AddTail(troop);
    }
    return m_releasedTroops->GetCount();
}

// The kind is used as an index without a check, so callers pass a value from 0 to TROOP_KINDS - 1.
// The placement may be null, as it is for window troops, which are given their spot afterwards.
Object* BuildingObject::CreateTroop(int32_t kind, const KIV_Matrix* at) {
    Object* troop = CreateObject(nullptr, kTroopTemplates[kind], System(), at, m_spawnFlags, nullptr, nullptr,
                                 nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (troop == nullptr) return nullptr;
    if (auto* ai = dynamic_cast<GenericAIObject*>(troop)) {
        if (kind == TROOP_JUMPER_CAPTAIN) ai->SetJetpack(true);
        if (kind == TROOP_ROCKET_CAPTAIN) {
            if (auto* captain = dynamic_cast<CaptainObject*>(troop)) captain->SetupRocketLauncher();
        }
        ai->SetPriorityTags(m_priorityTagMax, m_priorityTagMin);  // (maximum, minimum)
    }
    // Counted for each object actually made; a failed creation has returned above.
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    return troop;
}

// Sends out one troop of the kind with the largest remaining stock. Returns true only when the
// stock is spent, and false after a release or when no exit was free.
bool BuildingObject::ReleaseThroughExit() {
    int32_t kind = 0;
    for (int32_t k = 1; k < TROOP_KINDS; ++k)
        if (m_troops[k] > m_troops[kind]) kind = k;
    if (m_troops[kind] <= 0) {
        m_flags &= ~BUILDING_RELEASING;
        return true;
    }
    const int32_t firstExit = m_numGround + m_numWindows + m_numRoof + m_numTower;
    for (int32_t spot = firstExit; spot < m_numSpots; ++spot) {
        if (!IsSpotFree(spot)) continue;
        char point[32];
        // The number counts on from the roof and tower spots: with 2 roof spots and a tower, the
        // first exit looks for ref_spawn_03. If the point is missing, the building's own transform
        // is used.
        std::snprintf(point, sizeof(point), "ref_spawn_0%d", spot - m_numGround - m_numWindows);
        KIV_Matrix at;
        if (!GetBoneTransform(this, point, &at, false, nullptr, nullptr, true, 0, false)) GetTransform(&at);
        Object* troop = CreateTroop(kind, &at);
        // The wave and the stock go down even when the creation fails, so a template that cannot
        // be made does not hold up the release for good.
        --m_releaseNum;
        if (troop != nullptr) {
            if (auto* ai = dynamic_cast<GenericAIObject*>(troop))
                ai->ExitBuilding(this, spot, uint32_t(m_markerTagMin), uint32_t(m_markerTagMax), m_alertGroup,
                                 m_markerSequenceMin, m_markerSequenceMax, m_triggerDeactivate);
            // The list takes its own reference, so a released troop stays valid for the next count
            // even after it has died.
            if (m_releasedTroops != nullptr) m_releasedTroops->AddTail(troop->AddReference());
        }
        --m_troops[kind];
        break;
    }
    // Also reached when no exit was free: stock and wave are then unchanged and another try
    // follows after a new delay.
    RestartTimer();
    return false;
}

// Puts one troop into a random free window. True tells Update to stop releasing, so a generator
// makes one troop per trigger; it also comes back when the windows are full or none is free.
bool BuildingObject::ReleaseIntoWindow() {
    if (m_useWindows >= m_maxWindows) return true;
    // A number among the places still open: with 4 allowed and 1 in use it is 0, 1 or 2. The loop
    // then stops at the free window with that number.
    const int32_t wanted = KIV_RandValue() * (m_maxWindows - m_useWindows) / 32768;
    int32_t chosen = -1, free = 0;
    for (int32_t spot = m_numGround; spot < m_numGround + m_numWindows; ++spot) {
        if (!IsSpotFree(spot)) continue;
        if (free++ == wanted) {
            chosen = spot;
            break;
        }
    }
    if (chosen < 0) return true;
    int32_t sum = 0;
    for (int32_t count : m_troops) sum += count;
    if (sum <= 0) return false;
    // A draw weighted by stock, from 1 to sum. With stocks 2, 1, 0, 0, 0, 3 the sum is 6: 1 and 2
    // give kind 0, 3 gives kind 1, and 4 to 6 give kind 5. Starting at 1 keeps a kind with no
    // stock from being picked.
    const int32_t u = KIV_RandValue() * sum / 32768 + 1;
    int32_t kind = 0, running = 0;
    for (; kind < TROOP_KINDS; ++kind) {
        running += m_troops[kind];
        if (running >= u) break;
    }
    // No placement is given, because OccupyWindow receives the window and the building right
    // after. The cast of a failed creation is null, so that call is skipped.
    Object* troop = CreateTroop(kind, nullptr);
    if (auto* ai = dynamic_cast<GenericAIObject*>(troop)) ai->OccupyWindow(chosen, this);
    --m_troops[kind];
    return true;
}

// --- Update, triggers and damage ---------------------------------------------------------------

void BuildingObject::Update() {
    Game* game = g_game;
    const float dt = g_kivClock.dt;
    // A dying building only waits out its delay. The return keeps it from releasing troops or
    // placing the bullseye in the meantime.
    if ((m_flags & BUILDING_DYING) != 0) {
        m_deathTimer -= dt;
        if (m_deathTimer <= 0.0f) Remove();
        return;
    }
    if ((m_flags & BUILDING_RELEASING) != 0) {
        // These two kinds work purely by timer and trigger. They ignore the released-troop count
        // and the game states that hold up an ordinary building.
        if ((m_flags & (BUILDING_WINDOW_GENERATOR | BUILDING_BASE_DEFEND)) != 0) {
            m_timer -= dt;
            if (m_timer <= 0.0f) {
                bool done;
                if ((m_flags & BUILDING_WINDOW_GENERATOR) != 0) {
                    done = ReleaseIntoWindow();
                } else {
                    done = ReleaseThroughExit();
                    // Refilled when it runs dry, so the next trigger starts again with the full
                    // stock.
                    if (done) std::memcpy(m_troops, m_maxTroops, sizeof(m_troops));
                }
                if (done)
                    m_flags &= ~BUILDING_RELEASING;
                else
                    RestartTimer();
            }
        } else if (game != nullptr && !(game->m_aiGlobals.topsyTurvyTimer > 0.0f) &&
                   game->m_aiGlobals.isBOFMode == 0 && game->m_state.blackHoleCount == 0 &&
                   game->m_state.guyFawkesTimer == 0.0f) {
            // Troops leave in waves. With release_count 4 and release_amount 3, a count of 3 alive
            // starts a wave of 3, which leaves one at a time, each after its own delay. Once the
            // wave is out and 4 or more are alive, the timer is held at a fresh delay until the
            // count drops. A release_count of 0 starts no wave, since the count is never below it.
            const int32_t alive = int32_t(CountReleasedTroops());
            if (m_releaseNum > 0 || alive < m_releaseCount)
                m_timer -= dt;
            else
                RestartTimer();
            if (m_releaseNum <= 0 && alive < m_releaseCount) m_releaseNum = m_releaseAmount;
            // The result is not needed: the call itself clears the releasing flag when the stock
            // is spent and draws the next delay.
            if (m_timer <= 0.0f) ReleaseThroughExit();
        }
    }
    // The bullseye decal is placed once the building is post-initialised.
    if ((m_flags & BUILDING_BULLSEYE) != 0 && (GetFlags() & OBJ_POST_INIT) != 0) {
        // AcceptRemark looks at this list, so joining it also opens up two of the teammate
        // remarks.
        AddToList(LevelList(OBJLIST_BUILDINGS_38));
        KIV_Matrix at;
        if (GetBoneTransform(this, "Ref_bullseye", &at, false, nullptr, nullptr, true, 0, false)) {
            Decal* decal = game != nullptr && game->m_decals != nullptr
                               ? game->m_decals->AddDecal(&at, m_BullsEyeRadius, "Fx_bullseye", this, 0)
                               : nullptr;
            m_flags |= BUILDING_BULLSEYE_MADE;
            if (decal != nullptr) decal->m_lifetime = -1.0f;  // unlimited
        }
        // The request is cleared whether or not the point was found, so this block runs once;
        // BUILDING_BULLSEYE_MADE records that the point was there.
        m_flags &= ~BUILDING_BULLSEYE;
    }
}

bool BuildingObject::OnTrigger(Object*, uint32_t tag) {
    // Tag 0 stands for a setting the level left out. Without this test it would match every unset
    // tag below, the kill tag among them.
    if (tag == 0) return false;
    const bool repeats = (m_flags & (BUILDING_WINDOW_GENERATOR | BUILDING_BASE_DEFEND)) != 0;
    if (tag == m_trigger) {
        m_flags |= BUILDING_RELEASING;
        if (!repeats) m_trigger = 0;  // an ordinary building answers once
    }
    // The tags are tested in turn, not as alternatives, so one tag may do several things. If it
    // both activates and deactivates, the building ends up not releasing.
    if (tag == m_triggerDeactivate) m_flags &= ~BUILDING_RELEASING;
    // Works even after an ordinary building has used up its activation tag, and brings back the
    // full stock.
    if (tag == m_resetTrigger) {
        m_flags |= BUILDING_RELEASING;
        std::memcpy(m_troops, m_maxTroops, sizeof(m_troops));
    }
    if (tag == m_triggerKill) {
        m_flags |= BUILDING_TAKES_DAMAGE;
        Kill(nullptr);
    }
    return false;
}

// Filters a blow by the building's switches before the base applies it. A blow without a source,
// or from one that may hurt its own side, skips the side tests, and so does a source that belongs
// to none of the three groups.
void BuildingObject::Damage(DamageRecord* record) {
    if (record == nullptr || (m_flags & BUILDING_TAKES_DAMAGE) == 0 || (m_flags & BUILDING_DYING) != 0)
        return;
    if ((record->flags & DAMAGE_BULLET) != 0 && (m_flags & BUILDING_TAKES_BULLET_DAMAGE) == 0) return;
    Object* source = record->source;
    if (source != nullptr && !source->CanHurtOwnSide()) {
        // Tested before the player's side in general, so that the player's own switch decides and
        // not the teammates' one.
        if (source->IsPlayer()) {
            if ((m_flags & BUILDING_PLAYER_DAMAGE) == 0) return;
        } else if (source->IsPlayerSide()) {
            if ((m_flags & BUILDING_TEAMMATE_DAMAGE) == 0) return;
        } else if (source->IsEnemySide()) {
            if ((m_flags & BUILDING_BADGUY_DAMAGE) == 0) return;
        }
    }
    Object::Damage(record);
    // A hit starts the release while the activation tag is still pending. Life is asked after the
    // damage has been applied, so a blow that destroys the building does not start it.
    if (m_trigger != 0 && IsAlive()) m_flags |= BUILDING_RELEASING;
}

void BuildingObject::Kill(DamageRecord*) {
    // Everything below happens once: a building waiting out its death delay or no longer alive
    // does not spawn a second husk or score again.
    if ((m_flags & BUILDING_DYING) != 0 || !IsAlive()) return;
    Game* game = g_game;
    ObjectSystem* system = System();
    KIV_Matrix at;
    // Copied up front, as the leaping grunt and the husk are both created from it.
    GetTransform(&at);
    if ((m_flags & BUILDING_ZEPPELIN_DEATH) != 0) {
        Object* leaper = CreateObject(nullptr, "grunt_regular", system, &at, m_spawnFlags, nullptr, nullptr,
                                      nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (auto* ai = dynamic_cast<GenericAIObject*>(leaper)) ai->LeapAtPlayer();
    }
    // The delay affects only when the building goes. Effect, husk, thrown characters, score and
    // trigger all follow at once in either case.
    if (m_deathTimer <= 0.0f)
        Remove();
    else
        m_flags |= BUILDING_DYING;
    // The name "null", in any case, stands for no effect; the husk name below follows the same
    // rule.
    if (strcasecmp(m_deathFx, "null") != 0) {
        FxCreateParams placement;
        placement.flags = FX_PLACE_MATRIX;
        GetScaledTransform(&placement.matrix);
        FxCreate(false, game != nullptr ? game->m_fx : nullptr, m_deathFx, &placement);
    }
    Object* husk = nullptr;
    if (strcasecmp(m_husk, "null") != 0) {
        husk = CreateObject("building", m_husk, system, &at, m_spawnFlags, nullptr, nullptr, nullptr, 0,
                            OBJECT_TYPE_NONE, 0);
        if (husk != nullptr) {
            KIV_List* hiding = LevelList(OBJLIST_HIDING);
            // A ruin is no hiding place if the building was not marked as one, even if its own
            // setup put it in the list.
            if ((m_flags & BUILDING_VALID) == 0 && husk->IsInList(hiding)) husk->RemoveFromList(hiding);
            if (auto* ruin = dynamic_cast<BuildingObject*>(husk)) {
                const uint32_t toss = BUILDING_TOSS_GRUNTS | BUILDING_TOSS_PEASANTS;
                // Only the two toss bits are taken over from this building; the ruin's other flags
                // stay. When the ruin is destroyed in turn, it throws out the same sort of people.
                ruin->m_flags = (ruin->m_flags & ~toss) | (m_flags & toss);
            }
        }
    }
    bool peasantsTossed = false;
    if ((m_flags & BUILDING_TOSS_PEASANTS) != 0) {
        // Scored for the setting itself, whether or not a peasant can then be created.
        AddScore(m_peasantScoreValue);
        peasantsTossed = TossPeasants(husk) > 0;
    }
    // Also taken when every peasant failed to appear, so the building still throws out grunts and
    // gives the ordinary score.
    if (!peasantsTossed) {
        // 6: a grunt runs out of the ruin's first free exit.
        auto* ruin = dynamic_cast<BuildingObject*>(husk);
        // The cast is null for no husk and for a husk of another class; then nobody runs out.
        if (ruin != nullptr) {
            const int32_t firstExit =
                ruin->m_numGround + ruin->m_numWindows + ruin->m_numRoof + ruin->m_numTower;
            for (int32_t spot = firstExit; spot < ruin->m_numSpots; ++spot) {
                if (!ruin->IsSpotFree(spot)) continue;
                char point[32];
                std::snprintf(point, sizeof(point), "ref_spawn_0%d",
                              spot - ruin->m_numGround - ruin->m_numWindows);
                KIV_Matrix from;
                if (!GetBoneTransform(ruin, point, &from, false, nullptr, nullptr, true, 0, false))
                    ruin->GetTransform(&from);
                Object* runner = CreateObject(nullptr, "grunt_regular", system, &from, m_spawnFlags, nullptr,
                                              nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
                if (auto* ai = dynamic_cast<GenericAIObject*>(runner)) ai->FleeBurningBuilding(ruin, spot);
                break;
            }
        }
        if ((m_flags & BUILDING_TOSS_GRUNTS) != 0) TossGrunts(husk);
        AddScore(m_scoreValue);
    }
    // Sent after the spawning, so whatever reacts to the death finds the ruin and the thrown
    // characters already there.
    if (m_triggerDeath != 0 && system != nullptr) system->SendTrigger(this, m_triggerDeath);
}

// Throws out one to three peasants and returns how many were really made, which Kill uses to
// choose between peasants and grunts.
int32_t BuildingObject::TossPeasants(Object* husk) {
    // Draws of 0, 10923 and 21846 are the first to give 1, 2 and 3.
    const int32_t count = 1 + KIV_RandValue() * 3 / 32768;
    int32_t tossed = 0;
    Game* game = g_game;
    for (int32_t i = 0; i < count; ++i) {
        KIV_Matrix at;
        float angle = 0.0f;
        TossPlacement(this, &at, &angle);
        const bool man = KIV_RandValue() < 16384;
        Object* peasant = CreateObject("peasantgenai", man ? "peasant_man" : "peasant_woman", System(), &at,
                                       m_spawnFlags, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (peasant == nullptr) continue;
        ++tossed;
        Object* chair = CreateObject(nullptr, "prop_peasant_chair", System(), &at, m_spawnFlags, nullptr,
                                     nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (chair != nullptr) {
            // The chair is locked centre to centre and handed to the peasant, so the two fly
            // together. Losing the chair does not stop the throw.
            LockObject("center", peasant, chair, "center", 0, 0);
            if (auto* seated = dynamic_cast<PeasantGenAI*>(peasant)) seated->SetChair(chair);
            chair->SetCollisionLayer(0x20000, nullptr);
        }
        if (auto* ai = dynamic_cast<GenericAIObject*>(peasant)) {
            // The first number runs from 2.5 to just under 3, so peasants thrown together do not
            // all move alike. Without a player there is nothing to launch away from.
            if (game != nullptr && game->m_player != nullptr)
                ai->LaunchAwayFrom(game->m_player, 2.5f + float(KIV_RandValue()) / 65536.0f, 75.0f);
            // Thrown out of the ruin: the husk stands where the house stood.
            if (husk != nullptr) ai->SetNoCollide(husk, true);
        }
        SpeakBlownUp(peasant, man);
        // Only a man's line is followed by a teammate remark, filtered through AcceptRemark.
        if (man)
            PlayRandomSound(&g_remarkPickState, nullptr, game != nullptr ? game->m_player : nullptr, true,
                            nullptr, &AcceptRemark, nullptr, kRemarkCount, g_remarks);
    }
    return tossed;
}

void BuildingObject::TossGrunts(Object* husk) {
    ObjectSystem* system = System();
    // Asked once before the loop, as a level may not carry the captain template. Without it all
    // the thrown troops are regular grunts; with it each has an even chance.
    const bool captains = system != nullptr && system->FindTemplate("captain") != nullptr;
    const int32_t count = 1 + KIV_RandValue() * 3 / 32768;
    for (int32_t i = 0; i < count; ++i) {
        KIV_Matrix at;
        float angle = 0.0f;
        TossPlacement(this, &at, &angle);
        const char* name = captains && KIV_RandValue() < 16384 ? "captain" : "grunt_regular";
        Object* grunt = CreateObject(nullptr, name, system, &at, m_spawnFlags, nullptr, nullptr, nullptr, 0,
                                     OBJECT_TYPE_NONE, 0);
        if (grunt == nullptr) continue;
        auto* ai = dynamic_cast<GenericAIObject*>(grunt);
        if (ai != nullptr) {
            ai->HoldPosition(0, 0);
            // The husk stands where the grunt appears, so a collision between the two would get in
            // the way of the throw.
            if (husk != nullptr) ai->SetNoCollide(husk, true);
        }
        // Thrown along its facing, upwards, by a blow that takes all its health.
        float push[3];
        grunt->GetForward(push);
        // Replaces the vertical part of the facing. With a level facing of length 1, a lift of 0.7
        // to 0.9 means a climb of about 35 to 42 degrees once the push is normalised.
        push[2] = kTossLiftBase + float(KIV_RandValue()) * kTossLiftStep;
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        DamageRecord record{};
        record.flags = kTossKind;
        record.part = -1;
        record.amount = grunt->GetHealth();
        record.impactForce = kTossImpulseBase + float(KIV_RandValue()) * kTossImpulseStep;
        record.source = this;
        grunt->GetLocation(record.point);
        // A zero length gives a zero push instead of a division by zero.
        for (int k = 0; k < 3; ++k) record.push[k] = length > 0.0f ? push[k] / length : 0.0f;
        grunt->Damage(&record);
    }
}

// Gives up everything the building holds before the base removes it. It can run again without
// harm: the slots are then empty and the list is null.
void BuildingObject::Remove() {
    for (int32_t i = 0; i < BUILDING_MAX_SPOTS; ++i) FreeSpot(i);
    m_spots = 0;
    const std::vector<Object*> troops = TakeObjects(m_releasedTroops);
    delete m_releasedTroops;
    m_releasedTroops = nullptr;
    // Dropped only after the list is gone and its pointer cleared, so anything a troop's release
    // sets off sees no half-emptied list.
    for (Object* troop : troops) troop->DropReference();
    m_flags &= ~BUILDING_RELEASING;
    // With both tags at 0 and tag 0 refused by OnTrigger, a late trigger cannot start the release
    // again.
    m_trigger = 0;
    m_resetTrigger = 0;
    Object::Remove();
}

// --- Barricade -------------------------------------------------------------------------------

void BarricadeObject::GetSpotTransform(float* position, float* facing, int32_t, int32_t, int32_t, Object*,
                                       KIV_Matrix* matrix) {
    // The index is ignored, as a barricade has a single spot, at ref_exit. PostInit checks this
    // same place against the grid.
    KIV_Matrix at;
    if (!GetBoneTransform(this, "ref_exit", &at, false, nullptr, nullptr, true, 0, false)) GetTransform(&at);
    SpotOutputs(at, position, facing, matrix);
}

void BarricadeObject::GetSpotApproachTransform(float* position, float* facing, int32_t, int32_t, int32_t,
                                               Object*, KIV_Matrix* matrix) {
    // The approach uses a point of its own, spelled ref_barracade in the model; correcting the
    // spelling only here would send every lookup to the fallback.
    KIV_Matrix at;
    if (!GetBoneTransform(this, "ref_barracade", &at, false, nullptr, nullptr, true, 0, false))
        GetTransform(&at);
    SpotOutputs(at, position, facing, matrix);
}
