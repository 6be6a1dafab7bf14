// The player's animation: one table of 41 primary rows (what the legs and
// body do) by 7 secondary columns (what the arms do with the weapon), the
// blend times between record classes, the speed records of the walking and
// running animations, the per-frame choice of the row, the leg probe, and
// the bone callbacks that bend the legs to the ground (two-bone inverse
// kinematics) and twist the spine toward the aim.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "engine/math/kiv_quat.h"
#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_skeleton.h"
#include "game/physics/ray_cast.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"

using namespace player_detail;

namespace {

using Record = PlayerObject::AnimRecord;

constexpr uint32_t L = 0x1;              // loops
constexpr uint32_t B = 0x40;             // plays backwards
constexpr uint32_t kStartFlags = 0xA00;  // the time given is a fraction of the length

// Record makers: an animation of a kind, or the column to use instead.
constexpr Record A(uint8_t kind, const char* name, uint32_t flags = 0) {
    // The two trailing -1 values are placeholders. Blend class and speed index belong to the whole
    // row, and GetAnimRecord writes them into the copies it hands out.
    return Record{kind, name, -1, flags, -1, -1};
}
constexpr Record P(int32_t column) {
    // Kind 0 marks a redirect, which has no name of its own. ResolveColumn follows it to a cell
    // that can be played, so the name must not be used before the column is resolved.
    return Record{0, nullptr, column, 0, -1, -1};
}

// A row's position in kRows is its number, and ChoosePrimaryRow and the fire list in
// SelectAnimation use those numbers as literals. Inserting or reordering rows therefore means
// changing them too: 9 to 16 are the running and walking rows, for instance, and 36 to 39 the
// glove.
struct Row {
    // Indexes both sides of kBlend and also picks the twist behaviour in RefillTwistData, where
    // class 4 follows the movement and classes 1, 2, 3, 5 and 8 hold a front. Changing a class
    // thus changes more than the fade.
    int32_t blendClass;
    // Index into g_speedRecords, or -1 for a row whose playback is given no speed information.
    int32_t speed;
    Record cells[PLAYER_ANIM_COLUMNS];
};

// Speed records: 0 run, 1 run backwards, 2 walk, 3 walk backwards, 4 side
// run (right), 5 side run left, 6 side walk (right), 7 side walk left.
const Row kRows[PLAYER_ANIM_ROWS] = {
    {2,
     -1,
     {A(2, "trotter_aim", L), A(2, "trotter_fire_sg"), A(2, "trotter_fire_rr"), A(2, "trotter_reload"),
      A(2, "trotter_wchange"), A(1, "trotter_throw"), A(1, "trotter_scan_1")}},
    {12, -1, {A(1, "trotter_idle_1"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {12, -1, {A(1, "trotter_idle_2"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {12, -1, {A(1, "trotter_idle_3"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {12, -1, {A(1, "trotter_idle_4"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {12, -1, {A(1, "trotter_idle_5"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {1, -1, {A(1, "trotter_fall_into"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {1, -1, {A(1, "trotter_fall_loop", L), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {8, -1, {A(1, "trotter_land_hard"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {4,
     0,
     {A(2, "trotter_run_aim", L), P(0), P(1), A(2, "trotter_run_reload"), A(2, "trotter_run_wchange"),
      A(1, "trotter_run_throw", L), A(2, "trotter_run_scan", L)}},
    {4,
     1,
     {A(2, "trotter_run_aim", L | B), P(0), P(1), P(0), P(0), A(1, "trotter_run_throw", L | B),
      A(2, "trotter_run_scan", L | B)}},
    {4,
     5,
     {A(2, "trotter_run_left_aim", L), P(0), P(1), A(2, "trotter_run_left_reload"),
      A(2, "trotter_run_left_wchange"), P(0), A(2, "trotter_run_left_scan", L)}},
    {4,
     4,
     {A(2, "trotter_run_right_aim", L), P(0), P(1), A(2, "trotter_run_right_reload"),
      A(2, "trotter_run_right_wchange"), P(0), A(2, "trotter_run_right_scan", L)}},
    {4,
     2,
     {A(2, "trotter_walk_aim", L), P(0), P(1), A(2, "trotter_walk_reload"), A(2, "trotter_walk_wchange"),
      P(0), A(2, "trotter_walk_scan", L)}},
    {4, 3, {A(2, "trotter_walk_aim", L | B), P(0), P(1), P(0), P(0), P(0), A(2, "trotter_walk_scan", L | B)}},
    {4,
     7,
     {A(2, "trotter_walk_left_aim", L), P(0), P(1), A(2, "trotter_walk_left_reload"),
      A(2, "trotter_walk_left_wchange"), P(0), A(2, "trotter_walk_left_scan", L)}},
    {4,
     6,
     {A(2, "trotter_walk_right_aim", L), P(0), P(1), A(2, "trotter_walk_right_reload"),
      A(2, "trotter_walk_right_wchange"), P(0), A(2, "trotter_walk_right_scan", L)}},
    {5, -1, {A(2, "trotter_jump_into"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {5,
     -1,
     {A(2, "trotter_jump_idle", L), A(2, "trotter_jump_fire_sg"), A(2, "trotter_jump_fire_rr"),
      A(2, "trotter_jump_idle_reload"), A(2, "trotter_jump_idle_wchange"), A(1, "trotter_throw"), P(0)}},
    {8, -1, {A(1, "trotter_jump_land"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {8, -1, {A(1, "Trotter_land_soft"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {6,
     -1,
     {A(2, "Trotter_turbo_idle_aim", L), A(2, "trotter_turbo_idle_mfire"), A(2, "trotter_turbo_idle_fire"),
      A(2, "trotter_turbo_idle_reload"), P(0), P(0), P(0)}},
    {8, -1, {A(1, "Trotter_turbo_land"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {8, -1, {A(1, "Trotter_turbo_skid"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {6,
     -1,
     {A(2, "trotter_turbo_forward_aim", L), A(2, "trotter_turbo_forward_mfire"),
      A(2, "trotter_turbo_forward_fire"), A(2, "trotter_turbo_forward_reload"), P(0), P(0), P(0)}},
    {6,
     -1,
     {A(2, "Trotter_turbo_backward_aim", L), A(2, "trotter_turbo_backward_mfire"),
      A(2, "trotter_turbo_backward_fire"), A(2, "trotter_turbo_backward_reload"), P(0), P(0), P(0)}},
    {6,
     -1,
     {A(2, "Trotter_turbo_left_aim", L), A(2, "trotter_turbo_left_mfire"), A(2, "trotter_turbo_left_fire"),
      A(2, "trotter_turbo_left_reload"), P(0), P(0), P(0)}},
    {6,
     -1,
     {A(2, "Trotter_turbo_right_aim", L), A(2, "trotter_turbo_right_mfire"), A(2, "trotter_turbo_right_fire"),
      A(2, "trotter_turbo_right_reload"), P(0), P(0), P(0)}},
    {3, -1, {A(2, "Trotter_turn_left_Aim", L), A(2, "Trotter_turn_left_fire"), P(1), P(0), P(0), P(0), P(0)}},
    {3,
     -1,
     {A(2, "Trotter_turn_right_Aim", L), A(2, "Trotter_turn_right_fire"), P(0), P(0), P(0), P(0), P(0)}},
    {2, -1, {A(1, "Trotter_hit_small"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {2, -1, {A(1, "Trotter_hit_med"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {9, -1, {A(1, "trotter_topsy_into"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {9, -1, {A(1, "trotter_topsy_world_turn"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {9, -1, {A(1, "trotter_topsy_hanging", L), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {9, -1, {A(1, "trotter_topsy_world_turn", B), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {10, -1, {A(1, "trotter_windup", L), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {10, -1, {A(1, "trotter_punch_1"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {10, -1, {A(1, "trotter_punch_2"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {10, -1, {A(1, "trotter_punch_3"), P(0), P(0), P(0), P(0), P(0), P(0)}},
    {11, -1, {A(1, "trotter_blackhole_pull", L), P(0), P(0), P(0), P(0), P(0), P(0)}},
};

// Seconds of the cross-fade from a record of one class to one of another.
constexpr float kBlend[13][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.25f, 0.125f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.125f, 0.125f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.5f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.5f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.5f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.25f, 0.25f, 0.25f, 0.5f},
};

// The animation suffixes of each kind, in the order of the record's indexes.
const char* const kSuffixes[4][4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"", nullptr, nullptr, nullptr},
    {"_b", "_t", nullptr, nullptr},
    {"_bl", "_br", "_tl", "_tr"},
};

// One set shared by all player objects, zero until ReadSpeedRecords fills it. SelectAnimation
// passes the address of an entry's info to SetAnimChannel, and RefillTwistData copies an entry's
// direction.
PlayerSpeedRecord g_speedRecords[PLAYER_SPEED_RECORDS] = {};
// While this is null, SelectAnimation skips building the names altogether.
PlayerObject::AnimationNameHook g_animationNameHook = nullptr;

// The record a cell leads to: kind-0 cells point at another column of the row.
int32_t ResolveColumn(int32_t row, int32_t column) {
    // Redirects may chain: in row 9, column 2 points to 1, which points to 0, so the result is 0.
    // In row 28, column 2 stops at 1, which has its own animation. The guard ends the loop after
    // seven steps even if cells pointed at each other. Row and column must already be in range.
    for (int guard = 0; guard < PLAYER_ANIM_COLUMNS && kRows[row].cells[column].kind == 0; ++guard)
        column = kRows[row].cells[column].column;
    return column;
}

// Brings the difference of two headings back to the short way round: 3.0 minus -3.0 is 6.0, which
// becomes about -0.283. Without this the twist would go nearly a full turn in the wrong direction.
float WrapAngle(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

// Zero lies along -y, the body's forward, and the angle grows counter-clockwise about +z, so (1,
// 0) gives a quarter turn. Because of that sense, a difference of headings can be used directly as
// a rotation angle about the up axis.
float Heading(const float* v) {
    return std::atan2(v[0], -v[1]);
}

}  // namespace

// --- Tables ------------------------------------------------------------------------------------

const PlayerObject::AnimRecord* PlayerObject::GetAnimRecord(int32_t row, int32_t column) {
    // The returned record is the cell as the table has it. A redirect is not followed, so a caller
    // may get kind 0 with a null name and has to go on to its column.
    if (row < 0 || row >= PLAYER_ANIM_ROWS || column < 0 || column >= PLAYER_ANIM_COLUMNS) return nullptr;
    // The copies are built on the first call with valid indexes and stay in static storage, so the
    // returned pointers remain good for the rest of the run.
    static AnimRecord records[PLAYER_ANIM_ROWS][PLAYER_ANIM_COLUMNS];
    static bool filled = false;
    if (!filled) {
        for (int32_t r = 0; r < PLAYER_ANIM_ROWS; ++r)
            for (int32_t c = 0; c < PLAYER_ANIM_COLUMNS; ++c) {
                records[r][c] = kRows[r].cells[c];
                records[r][c].blendClass = kRows[r].blendClass;
                records[r][c].speed = kRows[r].speed;
            }
        filled = true;
    }
    return &records[row][column];
}

float PlayerObject::PitchBlend(float pitch) {
    return (std::clamp(2.0f * pitch, -1.0f, 1.0f) + 1.0f) * 0.5f;
}

// The old class picks the line and the new one the entry, and the table is not symmetric: 2 to 12
// takes 0.5 seconds, 12 to 1 takes 0.25. An unknown class gives 0, which SelectAnimation relies on
// by passing -1 when nothing was played before.
float PlayerObject::GetBlendTime(int32_t fromClass, int32_t toClass) {
    if (fromClass < 0 || fromClass > 12 || toClass < 0 || toClass > 12) return 0.0f;
    return kBlend[fromClass][toClass];
}

const PlayerSpeedRecord* PlayerObject::GetSpeedRecord(int32_t index) {
    return index >= 0 && index < PLAYER_SPEED_RECORDS ? &g_speedRecords[index] : nullptr;
}

// Reads four sets of level properties and makes eight records of them, the odd ones being copies
// with the opposite direction. The work takes two passes, because the info part can only be built
// once speeds and direction are both final.
void PlayerObject::ReadSpeedRecords(PlayerObject* player, const void* propertyTable,
                                    const void* const* values) {
    const LevelProps props(player, propertyTable, values);
    static const char* const kPrefixes[4] = {"anim_run_", "anim_walk_", "anim_side_run_", "anim_side_walk_"};
    // Each read record and its mirror: forward and backwards, right and left.
    static const int kRead[4] = {0, 2, 4, 6};
    // The vector (1, -0.5) scaled to length one, about (0.894, -0.447). Since forward is -y, the
    // sideways records point somewhat forward as well.
    const float side[3] = {1.0f / std::sqrt(1.25f), -0.5f / std::sqrt(1.25f), 0.0f};
    // The order must match the record numbers, because the second loop copies entry i into record
    // i.
    const float directions[PLAYER_SPEED_RECORDS][3] = {{0.0f, -1.0f, 0.0f},      {0.0f, 1.0f, 0.0f},
                                                       {0.0f, -1.0f, 0.0f},      {0.0f, 1.0f, 0.0f},
                                                       {side[0], side[1], 0.0f}, {-side[0], side[1], 0.0f},
                                                       {side[0], side[1], 0.0f}, {-side[0], side[1], 0.0f}};
    for (int i = 0; i < 4; ++i) {
        PlayerSpeedRecord& r = g_speedRecords[kRead[i]];
        // Starting from a fresh record keeps values of an earlier level from lingering when the
        // properties are read again.
        r = PlayerSpeedRecord{};
        char key[48];
        // Builds the full key from prefix and field, for example anim_walk_max_speed. The buffer
        // is shared and overwritten by each read, and the longest key here has 26 characters, well
        // inside its 48.
        auto read = [&](const char* field, float fallback, float* out) {
            std::snprintf(key, sizeof(key), "%s%s", kPrefixes[i], field);
            props.Float(key, fallback, out);
        };
        read("min_speed", 0.0f, &r.minSpeed);
        read("max_speed", 100.0f, &r.maxSpeed);
        read("low_factor", 0.0f, &r.lowFactor);
        read("low_speed", 0.0f, &r.lowSpeed);
        read("high_factor", 1.0f, &r.highFactor);
        // Entries 1 and 3 are the two walking sets, so their fallback for the upper speed is 4.3,
        // while the running sets get 17.
        read("high_speed", i == 1 || i == 3 ? 4.3f : 17.0f, &r.highSpeed);
        // The copy is made after all six reads, so the mirror shares every speed and factor. Its
        // own direction follows in the second loop.
        g_speedRecords[kRead[i] + 1] = r;
    }
    for (int i = 0; i < PLAYER_SPEED_RECORDS; ++i) {
        PlayerSpeedRecord& r = g_speedRecords[i];
        std::memcpy(r.direction, directions[i], sizeof(r.direction));
        // The channel reads the body's speed along the direction between the two speeds.
        r.info = SpeedInfo{{r.direction[0], r.direction[1], r.direction[2]},
                           0u,
                           r.minSpeed,
                           r.maxSpeed,
                           r.lowFactor,
                           r.lowSpeed,
                           r.highFactor,
                           r.highSpeed};
    }
}

// --- Playing a record --------------------------------------------------------------------------

void PlayerObject::ResolveRecord(int32_t row, int32_t column) {
    // The four animation indexes are looked up once per cell and kept. A first entry of -2 means
    // not looked up yet, while -1 fills the slots the kind has no suffix for. The column has to be
    // resolved first, as a redirect cell has no name to search.
    int32_t* indexes = m_recordAnims[row][column];
    if (indexes[0] != -2) return;
    const AnimRecord& record = kRows[row].cells[column];
    for (int k = 0; k < 4; ++k) {
        // The kind decides how many animations make up the record. Kind 2 with the name
        // trotter_aim, for instance, looks for the _b and _t suffixes in slots 0 and 1 and leaves
        // slots 2 and 3 at -1.
        const char* suffix = record.kind <= 3 ? kSuffixes[record.kind][k] : nullptr;
        indexes[k] = suffix != nullptr ? FindAnimation(suffix, record.name) : -1;
    }
}

// Takes at most one pending arm request, turns it into a column, starts the record if the choice
// changed, and returns whether it is still running. ChoosePrimaryRow uses a false result to move
// to the next phase, so a row has to be selected again each frame while it lasts. A row outside
// the table returns false and leaves all state as it was.
bool PlayerObject::SelectAnimation(int32_t row) {
    if (row < 0 || row >= PLAYER_ANIM_ROWS) return false;
    // A reference, so the clears below act on m_animFlags at once.
    uint32_t& f = m_animFlags;
    // 1: the secondary column.
    int32_t column;
    bool restartFire = false;
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind();
    // The order of these tests is the priority of the requests. Just the winner's request bit is
    // cleared, so a reload asked for in the same frame as a shot waits for a later call.
    if ((f & PLAYER_CHANGE_WEAPON) != 0) {
        column = 4;
        f &= ~PLAYER_CHANGE_WEAPON;
        // A nonzero value forbids keeping the arm column in the last branch. Clearing it lets the
        // weapon change hold its column over the following frames.
        m_resetAnim = 0;
    } else if ((f & PLAYER_FIRE) != 0) {
        // Weapon kinds 0 to 2 use the first firing column. Any other kind, including a negative
        // one, uses the second.
        column = kind >= 0 && kind <= 2 ? 1 : 2;
        f &= ~PLAYER_FIRE;
        static const int32_t kFireRows[] = {0, 17, 18, 21, 24, 25, 26, 27};
        // On these rows a new shot restarts the record even when row and column are unchanged, so
        // repeated fire shows each shot. During a jump request this is held back, since row 17
        // redirects firing to its own start, which would then begin again.
        restartFire = (f & PLAYER_JUMP_REQUESTED) == 0 &&
                      std::find(std::begin(kFireRows), std::end(kFireRows), row) != std::end(kFireRows);
    } else if ((f & PLAYER_RELOAD) != 0) {
        column = 3;
        f &= ~PLAYER_RELOAD;
    } else if ((f & PLAYER_THROW) != 0) {
        column = 5;
        f &= ~PLAYER_THROW;
    } else {
        // With no new request, the arm column is held until its record ends. m_primaryRunning
        // still has the previous call's result here, because it is updated at the end. A reload in
        // column 3 thus stays until its animation has ended, then the column falls back to 0.
        const bool keep = m_secondaryAnim > 0 && m_secondaryAnim < PLAYER_ANIM_COLUMNS && m_resetAnim == 0 &&
                          (m_animFlagsPrevious & PLAYER_TURBO) == 0 && m_primaryRunning;
        column = keep ? m_secondaryAnim : 0;
    }
    // The in-progress bits of an arm action end with its column.
    if (column != 3) f &= ~(PLAYER_RELOAD_BITS & ~PLAYER_RELOAD);
    // The request bit itself is left out of the mask, so a throw that lost to a higher request in
    // this frame is not forgotten.
    if (column != 5) f &= ~(PLAYER_THROW_BITS & ~PLAYER_THROW);
    if (column != 4) f &= ~(PLAYER_CHANGE_BITS & ~PLAYER_CHANGE_WEAPON);
    // Two column numbers are in play from here on. The requested one is remembered in
    // m_secondaryAnim and compared next time, while the resolved one selects the cell and its
    // animations.
    const int32_t real = ResolveColumn(row, column);
    const bool fallback = real != column;
    ResolveRecord(row, real);
    const AnimRecord& record = kRows[row].cells[real];
    const int32_t* types = m_recordAnims[row][real];
    // 3: a change plays the record.
    const bool changed = row != m_primaryAnim || column != m_secondaryAnim || restartFire ||
                         std::memcmp(types, m_twistData[0].types, sizeof(m_twistData[0].types)) != 0;
    // Without a change the channels are left alone, so an animation in progress is not set back to
    // its start each frame. The running state further down is still refreshed.
    if (changed) {
        // Nothing played before (the first choice, or none): no fade.
        int32_t oldClass = -1;
        if (m_primaryAnim >= 0 && m_primaryAnim < PLAYER_ANIM_ROWS)
            oldClass = kRows[m_primaryAnim].blendClass;
        const int32_t newClass = kRows[row].blendClass;
        const float blend = GetBlendTime(oldClass, newClass);
        const bool backwards = (record.flags & B) != 0;
        // The start is a fraction of the length, so a record that plays backwards has to begin at
        // 1, its end.
        float start = backwards ? 1.0f : 0.0f;
        // When the legs change row in the middle of an arm action, the action goes on from the
        // same fraction. A reload 40 percent through on row 0 continues at 0.4 with the running
        // reload of row 9. Redirected cells are excluded because they hold no arm action of their
        // own.
        if (row != m_primaryAnim && column != 0 && !fallback && m_secondaryAnim == column)
            start = GetAnimProgress(0);
        const uint32_t flags = record.flags | kStartFlags;
        const SpeedInfo* speed = kRows[row].speed >= 0 ? &g_speedRecords[kRows[row].speed].info : nullptr;
        const float p = PitchBlend(Camera() != nullptr ? Camera()->GetPitch() : 0.0f);
        // A missing animation plays nothing: its channel keeps what it had.
        auto set = [&](int channel, uint32_t bits, int slot, float weight) {
            if (types[slot] < 0) return;
            SetAnimChannel(channel, flags | bits, this, types[slot], start, speed, weight);
            // The suffix is not null here: ResolveRecord gives -1 to slots without one, and those
            // have already returned above.
            if (g_animationNameHook != nullptr) {
                char name[96];
                std::snprintf(name, sizeof(name), "%s%s", record.name, kSuffixes[record.kind][slot]);
                TellAnimationName(this, channel, name);
            }
        };
        switch (record.kind) {
            case 1:
                // The old channels are emptied just when there is something to replace them. With
                // the animation missing, the previous pose stays on display instead of vanishing.
                if (types[0] >= 0) {
                    ClearFourWay();
                    SetAnimChannel(1, flags, this, -1, start, speed, blend);
                    TellAnimationName(this, 1, nullptr);
                    set(0, 0, 0, blend);
                }
                break;
            case 2:
                // One half is enough to go ahead. The last argument of the two calls differs in
                // meaning: channel 1 gets the fade time in seconds, channel 0 the pitch weight
                // that UpdateAnimation goes on refreshing.
                if (types[0] >= 0 || types[1] >= 0) {
                    ClearFourWay();
                    StartPoseBlend(this, blend);
                    set(1, ANIM_EASED, 1, blend);
                    set(0, ANIM_EASED, 0, p);
                }
                break;
            case 3:
                set(3, ANIM_DIRECTIONAL, 3, blend);
                set(2, ANIM_DIRECTIONAL, 2, 0.5f);
                set(1, ANIM_DIRECTIONAL, 1, p);
                set(0, ANIM_DIRECTIONAL, 0, 0.5f);
                break;
            default:
                break;
        }
        // This must come before the types are copied. It first moves the current twist data, with
        // the old types, to the second entry, and LegCallback needs those types to recognise the
        // animations that are fading out.
        RefillTwistData(row, column, oldClass);
        std::memcpy(m_twistData[0].types, types, sizeof(m_twistData[0].types));
    }
    // Stored after the change is handled, because the old class, the comparison and the start
    // fraction all needed the previous values.
    m_primaryAnim = row;
    // The requested column is stored, not the resolved one. Storing the resolved one would make
    // the same redirected request look like a change in the next frame.
    m_secondaryAnim = column;
    // Running: a looping record runs on; another until its animation ended.
    // A missing animation has ended at once.
    // A missing animation has ended at once, looping or not.
    const AnimInfo& main = m_animInfo[0];
    if (types[0] < 0)
        m_primaryRunning = false;
    else if ((record.flags & L) != 0)
        m_primaryRunning = true;
    else
        m_primaryRunning = main.curAnimType == types[0] && (main.animFlags & ANIM_ENDED) == 0;
    return m_primaryRunning;
}

// Tells whether a turn has played through once. It looks at the ended mark directly, as
// m_primaryRunning stays true for looping records such as rows 28 and 29. No valid row, a missing
// animation or another animation on channel 0 all count as ended, so a turn cannot hold the player
// in place.
bool PlayerObject::TurnEnded() const {
    if (m_primaryAnim < 0 || m_primaryAnim >= PLAYER_ANIM_ROWS) return true;
    const int32_t real =
        ResolveColumn(m_primaryAnim, m_secondaryAnim < PLAYER_ANIM_COLUMNS ? m_secondaryAnim : 0);
    const int32_t type = m_recordAnims[m_primaryAnim][real][0];
    const AnimInfo& main = m_animInfo[0];
    return type < 0 || main.curAnimType != type || (main.animFlags & ANIM_ENDED) != 0;
}

// Empties channels 3 and 2, which the one- and two-animation records do not fill. Channels that
// are already empty and carry no directional mark are skipped, so the hook is told of real changes
// and not once per record.
void PlayerObject::ClearFourWay() {
    for (int i = 3; i >= 2; --i)
        if (m_animInfo[i].curAnimType != -1 || (m_animInfo[i].animFlags & ANIM_DIRECTIONAL) != 0) {
            SetAnimChannel(i, ANIM_NO_BLEND, this, -1, 0.0f, nullptr, 0.0f);
            TellAnimationName(this, i, nullptr);
        }
}

void PlayerObject::SetAnimationNameHook(AnimationNameHook hook) {
    g_animationNameHook = hook;
}

// A null name means the channel was emptied.
void PlayerObject::TellAnimationName(Object* object, int32_t channel, const char* name) {
    if (g_animationNameHook != nullptr) g_animationNameHook(object, channel, name);
}

// Starts the twist and leg state of a new record. Entry 0 belongs to the record now starting and
// entry 1 to the one it replaces, so that the bone callbacks can pose both during the fade. It
// expects the old class from before m_primaryAnim is overwritten.
void PlayerObject::RefillTwistData(int32_t row, int32_t column, int32_t oldClass) {
    m_twistData[1] = m_twistData[0];
    TwistData& t = m_twistData[0];
    const int32_t newClass = kRows[row].blendClass;
    t.firstTime = 1;
    t.primaryAnim = row;
    t.secondaryAnim = column;
    t.twistBottom = 0.0f;
    t.flags = 0;
    t.twistLimit = newClass == 4 ? m_runningTwistLimit : m_normalTwistLimit;
    for (LegData& leg : t.legData) leg = LegData{};
    // In these classes the legs stay pointed at a remembered front while the body turns with the
    // view. Classes in neither branch below, such as 6 and 12, get no twist mode, and their bottom
    // twist stays at 0.
    auto isAimClass = [](int32_t c) { return c == 1 || c == 2 || c == 3 || c == 5 || c == 8; };
    if (isAimClass(newClass)) {
        float front[3];
        // After moving or flying, the feet stay the way the player last travelled. Between two
        // records that hold a front it is inherited, so the feet do not jump. From anything else,
        // including no earlier record, it starts at the body's forward.
        if (oldClass == 4 || oldClass == 6) {
            std::memcpy(front, m_lastHorizontalDirection, sizeof(front));
        } else if (isAimClass(oldClass)) {
            std::memcpy(front, m_twistData[1].front, sizeof(front));
        } else {
            GetForward(front);
        }
        std::memcpy(t.front, front, sizeof(front));
        // Class 3 is that of the turning rows. Their limit grows with the animation's progress in
        // TwistCallback.
        t.flags = TWIST_AIM_FRONT | (newClass == 3 ? TWIST_GROWING_LIMIT : 0u);
    } else if (newClass == 4) {
        const int32_t speed = kRows[row].speed;
        if (speed >= 0) {
            std::memcpy(t.front, g_speedRecords[speed].direction, sizeof(t.front));
        } else {
            t.front[0] = t.front[2] = 0.0f;
            t.front[1] = -1.0f;
            t.twistLimit = 1.0472f;
        }
        t.flags = TWIST_FOLLOW_MOVEMENT;
    }
    t.flags |= TWIST_CHANGED;
}

// --- The per-frame choice ----------------------------------------------------------------------

int32_t PlayerObject::ChoosePrimaryRow(float dt) {
    Game* game = g_game;
    uint32_t& f = m_animFlags;
    // The twist's limit bit tells of the last frame only.
    const bool twistAtLimit = (f & PLAYER_TWIST_LIMIT) != 0;
    // Cleared before a branch can return, so a turn asked for while another state wins is dropped
    // and does not start late.
    f &= ~PLAYER_TWIST_LIMIT;
    // Topsy-turvy phases.
    if ((f & PLAYER_TOPSY_INTO) != 0) {
        if (!SelectAnimation(32)) f = (f & ~PLAYER_TOPSY_INTO) | PLAYER_TOPSY_TURN;
        return 32;
    }
    if ((f & PLAYER_TOPSY_TURN) != 0) {
        // The one-time effects sit at the end of the turn: the special is used, the camera moves
        // to the bone and the timer starts. The bit is replaced in the same step, which keeps them
        // from happening twice.
        if (!SelectAnimation(33)) {
            m_weaponBag.UseSpecial();
            if (CameraSystem* camera = Camera()) camera->SetTarget(m_topsyCameraBone, this, nullptr);
            if (game != nullptr) game->m_aiGlobals.topsyTurvyTimer = game->m_aiGlobals.topsyTurvyDuration;
            f = (f & ~PLAYER_TOPSY_TURN) | PLAYER_TOPSY_HANGING;
        }
        return 33;
    }
    if ((f & PLAYER_TOPSY_HANGING) != 0) {
        // This record loops and the branch changes no bit, so the phase lasts until
        // PLAYER_TOPSY_HANGING is cleared outside this method.
        SelectAnimation(34);
        return 34;
    }
    if ((f & PLAYER_TOPSY_BACK) != 0) {
        if (!SelectAnimation(35)) {
            f &= ~PLAYER_TOPSY_BACK;
            ResetCamera();
        }
        return 35;
    }
    // The punching glove.
    if ((f & (PLAYER_PUNCH_1 | PLAYER_PUNCH_2 | PLAYER_PUNCH_3)) != 0) {
        const int32_t row = (f & PLAYER_PUNCH_1) != 0 ? 37 : (f & PLAYER_PUNCH_2) != 0 ? 38 : 39;
        // A finished punch returns to the windup, where holding fire rolls the next one.
        if (!SelectAnimation(row))
            f = (f & ~(PLAYER_PUNCH_1 | PLAYER_PUNCH_2 | PLAYER_PUNCH_3)) | PLAYER_GLOVE_WINDUP;
        return row;
    }
    if ((f & PLAYER_GLOVE_WINDUP) != 0) {
        if (Held(CONTROL_FIRE)) {
            m_punchRoll = RandomIndex(100);
            // Rolls up to 32 give the first punch, 33 to 65 the second and higher ones the third.
            // A roll of 40, for example, selects row 38.
            const uint32_t punch = m_punchRoll <= 32   ? PLAYER_PUNCH_1
                                   : m_punchRoll <= 65 ? PLAYER_PUNCH_2
                                                       : PLAYER_PUNCH_3;
            // With the windup bit replaced by the punch bit, later frames take the branch above
            // and let the punch finish without rolling again.
            f = (f & ~PLAYER_GLOVE_WINDUP) | punch;
            const int32_t row = punch == PLAYER_PUNCH_1 ? 37 : punch == PLAYER_PUNCH_2 ? 38 : 39;
            SelectAnimation(row);
            return row;
        }
        SelectAnimation(36);
        return 36;
    }
    const bool landing = (f & PLAYER_LANDING) != 0;
    // Falling out of control.
    if ((f & PLAYER_FALLING) != 0) {
        // Landing is tested before the start and the loop of the fall, so touching the ground cuts
        // either of them short.
        if (landing) {
            const int32_t row = m_fallingTimer > m_fallingLandHardTime ? 8 : 19;
            if (!SelectAnimation(row)) f &= ~PLAYER_AIR_BITS;
            return row;
        }
        // The opening animation plays once. When it ends its bit is cleared, and row 7 loops from
        // the next frame.
        if ((f & PLAYER_FALLING_START) != 0) {
            if (!SelectAnimation(6)) f &= ~PLAYER_FALLING_START;
            return 6;
        }
        SelectAnimation(7);
        return 7;
    }
    // The jet pack.
    if ((f & PLAYER_TURBO) != 0) {
        if (landing) {
            // UpdateAnimation chose the threshold earlier in the same frame. A faster landing
            // takes the skid row 23, a slower one row 22.
            const int32_t row = m_landSpeed > m_landingSpeedThreshold ? 23 : 22;
            if (!SelectAnimation(row)) f &= ~(PLAYER_AIR_BITS | 0x1E);
            return row;
        }
        // The stored y is negated, so forward is positive again here.
        const float x = m_targetLocalLinearVelocity[0], y = -m_targetLocalLinearVelocity[1];
        int32_t row = 21;
        if (x != 0.0f || y != 0.0f) {
            // The larger component decides, and a tie goes to forward or backward: a request of
            // (1, 1) plays row 24. With no horizontal request the hover row 21 stays.
            if (std::fabs(y) >= std::fabs(x))
                row = y > 0.0f ? 24 : 25;
            else
                row = x < 0.0f ? 26 : 27;
        }
        SelectAnimation(row);
        return row;
    }
    // A jump.
    if ((f & (PLAYER_JUST_JUMPED | PLAYER_JUMP_REQUESTED | PLAYER_AIRBORNE | PLAYER_LANDING)) != 0) {
        if (landing) {
            if (!SelectAnimation(19)) f &= ~PLAYER_AIR_BITS;
            return 19;
        }
        if ((f & PLAYER_JUMP_REQUESTED) != 0) {
            // The end of the opening marks the player airborne but leaves the request bit set. Row
            // 18 follows once that bit has been cleared elsewhere.
            if (!SelectAnimation(17)) f |= PLAYER_AIRBORNE;
            return 17;
        }
        SelectAnimation(18);
        return 18;
    }
    // Walking and running.
    if ((f & PLAYER_MOVING) != 0) {
        const float side = m_targetLocalLinearVelocity[0], forward = -m_targetLocalLinearVelocity[1];
        // Forward wins a diagonal outright, while backward has to be at least one and a half times
        // the sideways part. With side 1, forward 1.2 uses a forward row, but backward 1.2 uses a
        // sideways row.
        const bool lengthwise = (forward > 0.0f && forward >= std::fabs(side)) ||
                                (forward < 0.0f && -forward >= 1.5f * std::fabs(side));
        const float speed = m_actualLinearSpeedHorizontal;
        int32_t row;
        if (lengthwise) {
            // The request picks the direction, but the measured speed picks walk or run. A player
            // who pushes forward while being held back therefore walks.
            const bool run = speed > m_fwdMaxSpeed * m_walkRunSwitchOver;
            row = forward > 0.0f ? (run ? 9 : 13) : (run ? 10 : 14);
        } else {
            const bool run = speed > m_sideMaxSpeed * m_walkRunSwitchOver;
            row = side > 0.0f ? (run ? 12 : 16) : (run ? 11 : 15);
        }
        SelectAnimation(row);
        return row;
    }
    // Standing: a turn at the twist's limit, a hit, a black hole, the idles.
    // A turn plays once through, though its record loops: until its
    // animation first wraps (or at once when it is missing).
    if ((m_primaryAnim == 28 || m_primaryAnim == 29) && !TurnEnded()) {
        SelectAnimation(m_primaryAnim);
        return m_primaryAnim;
    }
    if (twistAtLimit) {
        const int32_t row = m_turnDir > 0.0f ? 28 : 29;
        // Stops SelectAnimation from keeping an arm column, so the turn begins in column 0 unless
        // a new request is pending.
        m_resetAnim = 1;
        SelectAnimation(row);
        return row;
    }
    if ((f & PLAYER_HIT) != 0) {
        const int32_t row = m_hurtAmount < 65.0f ? 30 : 31;
        // The hit bit lasts as long as the animation. Turning comes first, so a hit taken during a
        // turn waits until the turn has ended.
        if (!SelectAnimation(row)) f &= ~PLAYER_HIT;
        return row;
    }
    KIV_List* holes = List(OBJLIST_BLACK_HOLES);
    // Any entry in the list is enough, without regard to distance. The idle timers do not advance
    // in this branch.
    if (holes != nullptr && holes->GetCount() != 0) {
        SelectAnimation(40);
        return 40;
    }
    // Time counts just in frames that get past all the states above. UpdateAnimation sets both
    // timers to zero as soon as the row is not one of 0 to 5.
    m_stationaryTimer += dt;
    m_idleVOTimer += dt;
    // A new idle is picked only when the current one is really playing and has ended, so none is
    // cut off. The row test matters after another state, when the ended mark may belong to a
    // different animation.
    const bool idleEnded = m_primaryAnim == m_stationaryAnim && (m_animInfo[0].animFlags & ANIM_ENDED) != 0;
    if (m_stationaryTimer > 5.0f && idleEnded)
        m_stationaryAnim = KIV_RandValue() < 16384 ? 1 + RandomIndex(5) : 0;
    SelectAnimation(m_stationaryAnim);
    return m_stationaryAnim;
}

// Run once per frame. The order matters: the stored request, the landing threshold and the moving
// bit are what ChoosePrimaryRow reads, so they are brought up to date first. The pitch weight
// comes last because it depends on the row just chosen.
void PlayerObject::UpdateAnimation(float side, float forward, float vertical, float turn, float dt) {
    Game* game = g_game;
    // 1: the requested velocity in the body frame (forward is -y).
    std::memcpy(m_targetLocalLinearVelocityNext, m_targetLocalLinearVelocity,
                sizeof(m_targetLocalLinearVelocity));
    m_targetLocalLinearVelocity[0] = side;
    m_targetLocalLinearVelocity[1] = -forward;
    m_targetLocalLinearVelocity[2] = vertical;
    for (int i = 0; i < 3; ++i) m_targetLocalLinearVelocityAbs[i] = std::fabs(m_targetLocalLinearVelocity[i]);
    // These copies keep the last request that was not zero, so the direction is still known after
    // the controls are released.
    if (side != 0.0f || forward != 0.0f || vertical != 0.0f) {
        std::memcpy(m_targetLocalLinearVelocityNonZero, m_targetLocalLinearVelocity,
                    sizeof(m_targetLocalLinearVelocity));
        std::memcpy(m_targetLocalLinearVelocityNonZeroAbs, m_targetLocalLinearVelocityAbs,
                    sizeof(m_targetLocalLinearVelocityAbs));
    }
    const uint32_t f = m_animFlags;
    // Falling is tested before the jet pack, in the same order as in ChoosePrimaryRow, so that the
    // threshold fits the landing row chosen there.
    if ((f & PLAYER_FALLING) != 0)
        m_landingSpeedThreshold = m_landingSpeed;
    else if ((f & PLAYER_TURBO) != 0)
        m_landingSpeedThreshold = m_landingSpeedTurbo;
    else if ((f & (PLAYER_AIRBORNE | PLAYER_JUST_JUMPED)) != 0)
        m_landingSpeedThreshold = m_landingSpeedJump;
    else
        m_landingSpeedThreshold = m_landingSpeed;
    // 3: the moving bit.
    const float* d = m_linearDisplacement;
    const float moved = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Both a real displacement and a horizontal request are needed. Pushing against a wall or
    // being carried along does not count as moving.
    if (moved > 0.01f && (side != 0.0f || forward != 0.0f)) {
        m_animFlags |= PLAYER_MOVING;
        // The moving bit outlives its cause by 0.2 seconds, so a brief stop does not flick the
        // legs to standing and back. With a dt of 0.06 the timer goes 0.14, 0.08, 0.02 and then
        // below zero, and the bit falls in the fourth frame.
        m_movingTimer = 0.2f;
        // Moving off cancels a landing in progress, so the player can run on without waiting for
        // its animation.
        if ((m_animFlags & PLAYER_LANDING) != 0) m_animFlags &= ~PLAYER_AIR_BITS;
    } else {
        m_movingTimer -= dt;
        if (m_movingTimer <= 0.0f) {
            m_movingTimer = 0.0f;
            m_animFlags &= ~PLAYER_MOVING;
        }
    }
    // 4: the measured velocity in the body frame and its smoothed copy.
    const KIV_Matrix* body = GetTransformRef();
    const float* v = m_actualLinearVelocity;
    float local[3];
    // Multiplies by the transposed rotation, which undoes it and turns the world velocity into the
    // body's axes. This holds as long as the transform has no scale.
    for (int i = 0; i < 3; ++i) local[i] = body->m[i] * v[0] + body->m[4 + i] * v[1] + body->m[8 + i] * v[2];
    for (int i = 0; i < 3; ++i)
        m_measuredVelocitySmoothed[i] = 0.5f * m_measuredVelocitySmoothed[i] + local[i];
    const float horizontal = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // Below this speed the old direction is kept. It avoids a division by zero and gives the twist
    // code a usable heading for a player at rest.
    if (horizontal > 0.001f) {
        m_lastHorizontalDirection[0] = v[0] / horizontal;
        m_lastHorizontalDirection[1] = v[1] / horizontal;
        m_lastHorizontalDirection[2] = 0.0f;
    }
    // 5-6: the jet pack's own animation and its turn sound.
    // The jet pack takes the target velocity in the body frame, where +x is
    // the left side: a move to the right is a negative x.
    PlayTurboAnimation(-side, forward, vertical, turn);
    // 7: the primary row.
    m_animFlagsPrevious = m_animFlags;
    // When no row is chosen the previous one stays in force, and the pitch weight below goes on
    // being applied to it.
    if (!IsDead() && !IsTurretMission()) ChoosePrimaryRow(dt);
    // The pitch blend follows the view.
    if (m_primaryAnim >= 0 && m_primaryAnim < PLAYER_ANIM_ROWS) {
        const AnimRecord& record = kRows[m_primaryAnim].cells[ResolveColumn(
            m_primaryAnim, m_secondaryAnim < PLAYER_ANIM_COLUMNS ? m_secondaryAnim : 0)];
        const float p = PitchBlend(Camera() != nullptr ? Camera()->GetPitch() : 0.0f);
        // SelectAnimation passes this weight just when a record starts, so it is refreshed here as
        // the view moves. The channel has to be the one that received the pitch weight there: 0
        // for two animations, 1 for four.
        if (record.kind == 2) m_animInfo[0].blend = p;
        if (record.kind == 3) m_animInfo[1].blend = p;
    }
    if (m_primaryAnim < 0 || m_primaryAnim > 5) m_stationaryTimer = m_idleVOTimer = 0.0f;
    if (m_landingTimer > 0.0f) m_landingTimer = std::max(0.0f, m_landingTimer - dt);
    (void)game;
}

// --- Legs --------------------------------------------------------------------------------------

void PlayerObject::UpdateLegs(float dt) {
    static const char* const kAnkles[2] = {"l_ankle", "r_ankle"};
    static const float kDown[3] = {0.0f, 0.0f, -1.0f};
    float root[3];
    GetLocation(root);
    const KIV_Matrix* world = GetTransformRef();
    // Where the animation puts the ankles: the leg callbacks are made to
    // move nothing meanwhile, or the probe would measure the ground from a
    // foot already lifted toward it and find only part of the step.
    const float kept[3] = {m_legSurfaceDisplacementDisplay[0], m_legSurfaceDisplacementDisplay[1],
                           m_duckOffset};
    m_legSurfaceDisplacementDisplay[0] = m_legSurfaceDisplacementDisplay[1] = m_duckOffset = 0.0f;
    KIV_Matrix ankles[2];
    bool found[2];
    for (int leg = 0; leg < 2; ++leg)
        found[leg] = EvaluateObjectBone(this, kAnkles[leg], nullptr, 0, &ankles[leg]);
    // The kept values must be back before the easing below, which starts from what is now
    // displayed. Otherwise the feet would start from zero in each frame.
    m_legSurfaceDisplacementDisplay[0] = kept[0];
    m_legSurfaceDisplacementDisplay[1] = kept[1];
    m_duckOffset = kept[2];
    // The ground under the body is the one the animation stands its feet
    // on: a foot's displacement is how far the ground under it lies above or
    // below that ground. On level ground no foot moves and the body keeps
    // its height, however high the stride lifts a foot or the ankles stand
    // above the soles; with no ground under the body nothing is moved.
    float bodyGround = 0.0f;
    // Starting 6 units above the root with a length of 24, the ray reaches 18 units below it.
    const float bodyStart[3] = {root[0], root[1], root[2] + 6.0f};
    float bodyDistance = 0.0f;
    const bool grounded = CastRay(bodyStart, kDown, nullptr, 24.0f, &bodyDistance, nullptr, nullptr, nullptr,
                                  nullptr, this, nullptr, nullptr, false, true, 0);
    // With the root at height 100 the ray starts at 106, and a distance of 8 puts the ground at
    // 98.
    if (grounded) bodyGround = bodyStart[2] - bodyDistance;
    for (int leg = 0; leg < 2; ++leg) {
        float distance = 0.0f, normal[3] = {0.0f, 0.0f, 1.0f};
        bool hit = false;
        float start[3] = {};
        if (found[leg] && grounded) {
            const KIV_Matrix& bone = ankles[leg];
            float at[3];
            const float local[3] = {bone.m[3], bone.m[7], bone.m[11]};
            // The bone's position is relative to the object, so it goes through the object's
            // transform before a world ray can start from it.
            KIV_Matrix::TransformPoints(local, 1, *world, at);
            // The ground under the foot, from a little above it.
            const float length = m_legSurfaceDisplacement[leg] != 0.0f ? 24.0f : 12.0f;
            start[0] = at[0];
            start[1] = at[1];
            // The ray starts 6 units above the ankle, so a step slightly higher than the foot is
            // still found. A foot that is already displaced gets the longer ray and reaches 18
            // units below the ankle instead of 6, which keeps it from losing its ground at the
            // edge of the range.
            start[2] = at[2] + 6.0f;
            hit = CastRay(start, kDown, nullptr, length, &distance, normal, nullptr, nullptr, nullptr, this,
                          nullptr, nullptr, false, true, 0);
        }
        if (hit) {
            // With the body's ground at 100, a start at 109 and a distance of 14, the foot's
            // ground is at 95 and the displacement is -5.
            m_legSurfaceDisplacement[leg] = start[2] - distance - bodyGround;
            std::memcpy(m_legSurfaceNormal[leg], normal, sizeof(normal));
        } else {
            // Without ground the targets become zero and straight up. The displayed values still
            // ease there, so the foot returns to its animated pose gradually.
            m_legSurfaceDisplacement[leg] = 0.0f;
            m_legSurfaceNormal[leg][0] = m_legSurfaceNormal[leg][1] = 0.0f;
            m_legSurfaceNormal[leg][2] = 1.0f;
        }
        // Moves a tenth of a second's share each frame: half the gap at a dt of 0.05, and all of
        // it from 0.1 on. The cap prevents overshooting after a long frame.
        const float k = std::min(dt * 10.0f, 1.0f);
        m_legSurfaceDisplacementDisplay[leg] +=
            (m_legSurfaceDisplacement[leg] - m_legSurfaceDisplacementDisplay[leg]) * k;
        float* n = m_legSurfaceNormalDisplay[leg];
        for (int i = 0; i < 3; ++i) n[i] += (m_legSurfaceNormal[leg][i] - n[i]) * k;
        // Easing between two unit vectors shortens the result, and LegCallback uses it as a
        // direction, so it is brought back to length one. A zero vector is left as it is to avoid
        // dividing by zero.
        const float length3 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length3 > 0.0f)
            for (int i = 0; i < 3; ++i) n[i] /= length3;
    }
    // The body is drawn lowered to the lower foot's ground (the root
    // transforms) and the other foot lifted by the difference (the leg
    // callbacks).
    m_duckOffset = std::min(m_legSurfaceDisplacementDisplay[0], m_legSurfaceDisplacementDisplay[1]);
}

// The drawn body's vertical offset: as low as the lower foot's ground.
void PlayerObject::Ducked(KIV_Matrix* m) const {
    // Element 11 is the height in the matrix's translation. The flag has to go with it, since a
    // matrix marked as having no translation could otherwise have the offset ignored.
    if (m_duckOffset == 0.0f) return;
    m->m[11] += m_duckOffset;
    m->flags |= KIV_MATRIX_TRANSLATION;
}

// --- Bone callbacks ----------------------------------------------------------------------------

namespace {

enum : uint32_t {
    BONE_TWIST_CENTER = 0,
    BONE_TWIST_BELLY = 1,
    BONE_LEG = 2,  // + leg: 2 left, 3 right
};
enum : uint32_t { PART_FOOT, PART_ANKLE, PART_SHIN, PART_HIP };

// Ties a bone's name to the callback it gets and to the word that callback later reads back.
struct BoneCallback {
    const char* bone;
    bool twist;
    // For a twist entry this is the bone's number, 0 or 1. For a leg entry it is the leg, 0 left
    // and 1 right.
    uint32_t number;
    // Has meaning for leg entries, where it ends up in the low byte of the slot's word.
    uint32_t part;
};

const BoneCallback kBones[] = {
    {"center", true, 0, 0},          {"belly", true, 1, 0},
    {"l_foot", false, 0, PART_FOOT}, {"l_ankle", false, 0, PART_ANKLE},
    {"l_shin", false, 0, PART_SHIN}, {"l_leg", false, 0, PART_HIP},
    {"r_foot", false, 1, PART_FOOT}, {"r_ankle", false, 1, PART_ANKLE},
    {"r_shin", false, 1, PART_SHIN}, {"r_leg", false, 1, PART_HIP},
};

// The dynamic cast yields null when the cache belongs to another sort of object or to none. Both
// callbacks then return and leave the bone as animated.
PlayerObject* OwnerOf(ANM_Cache* cache) {
    return cache != nullptr ? dynamic_cast<PlayerObject*>(static_cast<Object*>(cache->owner)) : nullptr;
}

// The slot's word: the callback's number and the bone's part.
uint32_t SlotWord(ANM_Cache* cache, const ANM_Node* node) {
    // Returns what InstallBoneCallbacks stored for this bone. It is separate from the word0
    // argument, which the callbacks use to choose between the two twist entries.
    return cache->callbacks != nullptr ? cache->callbacks[cache->Index(node)].word : 0u;
}

// The axis has to be of unit length. Normalizing afterwards keeps rounding errors of repeated
// products from building up in the rotation.
void RotateAbout(const float* axis, float angle, ANM_Transform* out) {
    const float aa[4] = {axis[0], axis[1], axis[2], angle};
    float q[4];
    KIV_QuatFromAxisAngle(aa, q);
    KIV_QuatMultiply(out->rotation, q, out->rotation);  // q after the bone's own rotation
    KIV_QuatNormalize(out->rotation, out->rotation);
    out->flags |= 1;
}

}  // namespace

// The knee angle of a two-bone chain with thigh a, shin b and hip-to-target
// distance c; false for a bone of no length (the chain cannot bend).
bool SolveKneeAngle(float a, float b, float c, float* angle) {
    // The negated comparison also turns away a length that is not a number. On failure the angle
    // is left untouched, so the caller must check the result.
    if (!(a > 0.0f) || !(b > 0.0f)) return false;
    // Law of cosines for the inner angle at the knee, where pi is a straight leg. Lengths 3 and 4
    // with distance 5 give a right angle. A distance of 8 is out of reach, its cosine of -1.625 is
    // clamped to -1, and the leg comes out straight instead of acos failing.
    const float cosine = std::clamp((c * c - a * a - b * b) / (-2.0f * a * b), -1.0f, 1.0f);
    *angle = std::acos(cosine);
    return true;
}

// Needs an animation cache with callback slots and the reference animation, and otherwise installs
// nothing. The reference serves to translate bone names into cache indexes, which SlotWord later
// uses to find the same slots from a playing node.
void PlayerObject::InstallBoneCallbacks() {
    ANM_Cache* cache = m_animInstance;
    if (cache == nullptr || cache->callbacks == nullptr) return;
    const int32_t reference = FindAnimation("", "Trotter_ref");
    const ANM_Anim* anim = reference >= 0 ? GetAnimData(reference) : nullptr;
    if (anim == nullptr) return;
    for (const BoneCallback& b : kBones) {
        ANM_Node* node = ANM_FindNode(anim, nullptr, b.bone);
        // A bone that the skeleton lacks, or whose index lies outside the cache, is skipped, and
        // the others still get their callbacks.
        if (node == nullptr || node->cacheIndex >= cache->count) continue;
        ANM_CallbackSlot& slot = cache->callbacks[node->cacheIndex];
        slot.callback = b.twist ? &PlayerObject::TwistCallback : &PlayerObject::LegCallback;
        // The right shin, for example, is stored as 0x102: leg 1 in the upper part and PART_SHIN
        // in the low byte. LegCallback takes it apart in the same way.
        slot.word = b.twist ? b.number : (b.number << 8) | b.part;
    }
}

// Turns the lower body at the center bone and takes that turn back at the belly, so that legs and
// torso can face different ways. The belly reads the twistBottom that the center stores, so the
// center has to be evaluated first in a frame.
void PlayerObject::TwistCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node,
                                 ANM_Node* parent, ANM_Cache* cache, uint32_t word0, uint32_t word1) {
    (void)local;
    (void)parent;
    (void)word1;
    PlayerObject* player = OwnerOf(cache);
    if (player == nullptr || out == nullptr) return;
    // A word0 of 1 selects the record being replaced, so each side of a fade keeps its own front
    // and twist.
    TwistData& t = player->m_twistData[word0 == 1 ? 1 : 0];
    const uint32_t number = SlotWord(cache, node);
    float angle;
    if (number == BONE_TWIST_BELLY) {
        // The two bones together add up to m_twistTop. With a top of 0.2, a bottom of 0 and a
        // twist of 0.5, the center turns by 0.5 and the belly by -0.3.
        angle = player->m_twistTop - player->m_twistBottom - t.twistBottom;
    } else {
        float twist = t.twistBottom;
        float limit = t.twistLimit;
        // With a limit of 1.0, a quarter of the way through the animation 0.25 is allowed. The
        // bound thus widens smoothly over a turn.
        if ((t.flags & TWIST_GROWING_LIMIT) != 0) limit *= std::clamp(player->GetAnimProgress(0), 0.0f, 1.0f);
        float forward[3];
        player->GetForward(forward);
        if ((t.flags & TWIST_AIM_FRONT) != 0) {
            // The angle from the present forward to the remembered front. Turning the center by it
            // keeps the legs in place while the body follows the view.
            twist = WrapAngle(Heading(t.front) - Heading(forward));
            const float excess = std::fabs(twist) - limit;
            if (excess > 0.0f) {
                const float sign = twist > 0.0f ? 1.0f : -1.0f;
                // With a twist of 0.8 and a limit of 0.5 the excess is 0.3, and the twist becomes
                // 0.499. The extra 0.001 puts it just inside the limit, so rounding does not trip
                // the same test again.
                twist -= sign * (excess + 0.001f);
                // The excess is taken off the front as well: the legs are
                // dragged round once the view turns past the limit, and a
                // record that follows this one (which inherits the front)
                // starts within the limit, so one turn ends the matter.
                const float drag = -sign * (excess + 0.001f);
                // A plane rotation about the up axis by the same amount that was taken off the
                // twist, so the front and the stored twist still agree in the next frame.
                const float c = std::cos(drag), s = std::sin(drag);
                const float fx = t.front[0], fy = t.front[1];
                t.front[0] = c * fx - s * fy;
                t.front[1] = s * fx + c * fy;
                // Only a record's first frame asks for a turn.
                if (t.firstTime != 0) {
                    player->m_animFlags |= PLAYER_TWIST_LIMIT;
                    // The sign chooses the turning row in ChoosePrimaryRow: positive gives row 28,
                    // negative row 29.
                    player->m_turnDir = sign;
                }
            }
        } else if ((t.flags & TWIST_FOLLOW_MOVEMENT) != 0) {
            const float wanted = std::clamp(
                WrapAngle(Heading(player->m_lastHorizontalDirection) - Heading(forward)), -limit, limit);
            // The first frame of a record takes the wanted twist at once. After that a share of
            // the gap is closed, a tenth at a dt of 0.04, so a sudden change of direction swings
            // the hips round instead of snapping them.
            const float ease = t.firstTime != 0 ? 1.0f : std::min(2.5f * g_kivClock.dt, 1.0f);
            twist += (wanted - twist) * ease;
        }
        // Cleared on each pass through the center bone, whatever the mode, since it must stand for
        // one frame alone.
        t.firstTime = 0;
        t.twistBottom = twist;
        angle = player->m_twistBottom + twist;
    }
    if (angle == 0.0f) return;
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    RotateAbout(kUp, angle, out);
}

// The hip does the calculation and leaves the results in LegData, from which the shin and the
// ankle take theirs. The hip must therefore be evaluated before the bones below it, or they would
// use the values of an earlier evaluation.
void PlayerObject::LegCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node,
                               ANM_Node* parent, ANM_Cache* cache, uint32_t word0, uint32_t word1) {
    (void)parent;
    (void)word1;
    PlayerObject* player = OwnerOf(cache);
    if (player == nullptr || out == nullptr || local == nullptr) return;
    const uint32_t word = SlotWord(cache, node);
    const int32_t leg = int32_t(word >> 8) & 1;
    const uint32_t part = word & 0xFF;
    TwistData& t = player->m_twistData[word0 == 1 ? 1 : 0];
    // The slot of the record's animation the node belongs to.
    int32_t slot = 0;
    // A record can play several animations with different poses, so each gets its own knee and
    // foot values. The node's animation tells which slot it is, and slot 0 stands in when none
    // matches.
    for (int k = 0; k < 4; ++k)
        if (t.types[k] >= 0 && player->GetAnimData(t.types[k]) == node->anim.Get()) slot = k;
    // Left-leg entries take 0 to 3 and right-leg entries 4 to 7, so the right leg in slot 1 uses
    // entry 5.
    LegData& data = t.legData[leg * 4 + slot];
    switch (part) {
        case PART_ANKLE:
            if (data.hasRot != 0) {
                KIV_QuatMultiply(out->rotation, data.Rot, out->rotation);
                out->flags |= 1;
            }
            break;
        case PART_SHIN:
            if (data.DiffAngle != 0.0f) RotateAbout(data.AngAxis, data.DiffAngle, out);
            break;
        case PART_HIP: {
            // The chain below the hip, in the hip's space.
            static const char* const kShins[2] = {"l_shin", "r_shin"};
            static const char* const kAnkles[2] = {"l_ankle", "r_ankle"};
            const ANM_Anim* anim = node->anim.Get();
            ANM_Node* shin = anim != nullptr ? ANM_FindNode(anim, nullptr, kShins[leg]) : nullptr;
            ANM_Node* ankle = anim != nullptr ? ANM_FindNode(anim, nullptr, kAnkles[leg]) : nullptr;
            // Cleared before any early exit below. If the chain cannot be solved, the shin finds
            // an angle of 0 and the ankle no rotation, and both stay as animated.
            data = LegData{};
            if (shin == nullptr || ankle == nullptr) break;
            data.Ankle = ankle;
            const ANM_Transform* shinLocal = ANM_EvaluateNodeLocal(cache, shin, node->runTime);
            const ANM_Transform* ankleLocal = ANM_EvaluateNodeLocal(cache, ankle, node->runTime);
            if (shinLocal == nullptr || ankleLocal == nullptr) break;
            const float* knee = shinLocal->position;
            float toAnkle[3];
            // The ankle's position is given in the shin's space. Turning it by the shin's rotation
            // expresses it in the hip's space, where the knee's position already is.
            KIV_QuatRotateVector(ankleLocal->position, shinLocal->rotation, toAnkle);
            const float ankleAt[3] = {knee[0] + toAnkle[0], knee[1] + toAnkle[1], knee[2] + toAnkle[2]};
            const float a = std::sqrt(knee[0] * knee[0] + knee[1] * knee[1] + knee[2] * knee[2]);
            const float b =
                std::sqrt(toAnkle[0] * toAnkle[0] + toAnkle[1] * toAnkle[1] + toAnkle[2] * toAnkle[2]);
            const float c0 =
                std::sqrt(ankleAt[0] * ankleAt[0] + ankleAt[1] * ankleAt[1] + ankleAt[2] * ankleAt[2]);
            // The target: the animated ankle moved up or down by the foot's displacement.
            float upLocal[3];
            float inverse[4];
            // The displacement is vertical, but the chain is worked out in the hip's own space.
            // Undoing the hip's rotation brings the up direction, taken as the z axis of the
            // parent's space, into it.
            KIV_QuatInverse(out->rotation, inverse);
            static const float kUp[3] = {0.0f, 0.0f, 1.0f};
            KIV_QuatRotateVector(kUp, inverse, upLocal);
            // The body has already been lowered by m_duckOffset, so that part is taken out here.
            // As the offset is the smaller of the two displacements, the shift is not negative,
            // and the lower foot gets 0.
            const float shift = player->m_legSurfaceDisplacementDisplay[leg] - player->m_duckOffset;
            const float target[3] = {ankleAt[0] + upLocal[0] * shift, ankleAt[1] + upLocal[1] * shift,
                                     ankleAt[2] + upLocal[2] * shift};
            const float c = std::sqrt(target[0] * target[0] + target[1] * target[1] + target[2] * target[2]);
            float now = 0.0f, wanted = 0.0f;
            // Both angles come from the same formula, so a shift of 0 gives equal angles and no
            // bend. The animated pose is then kept exactly.
            if (!SolveKneeAngle(a, b, c0, &now) || !SolveKneeAngle(a, b, c, &wanted)) break;
            float axis[3];
            KIV_Vec3Cross(knee, toAnkle, axis);
            // A perfectly straight leg has no plane to bend in, so the cross product is zero. The
            // leg then keeps its pose, and the foot is not turned either.
            if (KIV_Vec3Normalize(axis, axis) == 0.0f) break;
            // Positive when the knee has to bend further. With thigh and shin of 10, bringing the
            // ankle from a distance of 18 to 14 changes the inner angle from about 2.24 to 1.55,
            // so the shin turns by 0.69 about the axis.
            data.DiffAngle = now - wanted;
            std::memcpy(data.AngAxis, axis, sizeof(axis));
            data.AngAxis[3] = data.DiffAngle;
            // The hip turns the bent chain's ankle onto the target.
            const float aa[4] = {axis[0], axis[1], axis[2], data.DiffAngle};
            // Works out where the ankle will be once the shin has made its bend, as the shin's own
            // callback has not run yet.
            float bend[4], bent[3];
            KIV_QuatFromAxisAngle(aa, bend);
            KIV_QuatRotateVector(toAnkle, bend, bent);
            float from[3] = {knee[0] + bent[0], knee[1] + bent[1], knee[2] + bent[2]};
            float to[3] = {target[0], target[1], target[2]};
            if (KIV_Vec3Normalize(from, from) > 0.0f && KIV_Vec3Normalize(to, to) > 0.0f) {
                float correction[4];
                KIV_QuatFromTo(to, correction, from);
                KIV_QuatMultiply(correction, out->rotation, out->rotation);
                out->flags |= 1;
            }
            // The foot turns to the ground under it.
            KIV_QuatFromTo(player->m_legSurfaceNormalDisplay[leg], data.Rot, kUp);
            // Set at the very end, so the ankle turns to the ground only when the whole leg could
            // be solved.
            data.hasRot = 1;
            break;
        }
        default:
            break;  // the foot keeps its animated transform
    }
}
