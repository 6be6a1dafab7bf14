// MolmerObject: the bomb expert's weapons, animation events, tower bomb
// states, voice and animation names.
#include "game/ai/molmer_object.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/projectile.h"
#include "game/world/game.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_bomb and m_tnt are saved as pointers, so a carried bomb or stick belongs to the saved state.
// The header entry names the teammate's table as the base, and a new member that must survive a
// save needs an entry before SAVE_END.
const SaveTableEntry MolmerObject::CLASS(MolmerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MolmerObject), 1, TeamateObject::CLASS(TeamateObject), "MolmerObject"},
    SAVE_MEMBER(MolmerObject, m_bomb, SAVE_POINTER, nullptr),
    SAVE_MEMBER(MolmerObject, m_tnt, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Sound names grouped by occasion. SayFight picks from kFight itself, while the other lists go to
// the shared teammate code through Voice().
const char* const kAttack[] = {"JON50026_Fight", "JON50028_Taunt", "JON50029_Taunt"};
const char* const kFight[] = {"JON50057_Fight", "JON50058_Fight", "JON50059_Fight"};
const char* const kHurt[] = {"jon50067_Hurt", "jon50068_Hurt"};
const char* const kHelp[] = {"jon50060_help", "jon50061_help", "jon50070_Hurt",
                             "jon50071_Hurt", "jon50072_Hurt", "jon50073_Hurt"};
const char* const kFriendlyFire[] = {"jon50076_FriendlyFire", "jon50077_FriendlyFire",
                                     "jon50078_FriendlyFire", "jon50079_FriendlyFire",
                                     "jon50080_FriendlyFire"};
const char* const kDead[] = {"jon50062_Dead", "jon50063_Dead", "jon50064_Dead", "jon50065_Dead",
                             "jon50066_Dead"};


// The lists of the voice operations shared with the other teammate.
template <size_t N>
constexpr TeamateObject::VoiceList List(const char* const (&lines)[N]) {
    // The count comes from the array type, so kAttack gives {kAttack, 3} and a line can be added
    // to a list without changing a number elsewhere.
    return {lines, int32_t(N)};
}

}  // namespace

void MolmerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    // Both hands' props start empty before the shared set-up runs, because make_bomb and make_tnt
    // do nothing while their slot is filled.
    Hold<Object>(m_bomb, nullptr);
    Hold<Object>(m_tnt, nullptr);
    TeamateObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    // A teammate that is not alive after the shared set-up gets neither weapons nor automatic
    // fire.
    if (!IsAlive()) return;
    // The same weapon in both hands.
    m_weaponBag.SetOwner("ref_rhand", this, "ref_lhand", 0);
    // The bag gets a single entry, and index 0 is then equipped once for each hand.
    m_weaponBag.AddWeapon(12);
    // Hand 1 is filled first so that hand 0 is the selected one when set-up ends.
    m_weaponBag.SetHand(1);
    m_weaponBag.EquipWeapon(0);
    m_weaponBag.SetHand(0);
    m_weaponBag.EquipWeapon(0);
    GenericAIObject::m_flags |= AI_AUTO_FIRE;
}

// Runs the prop steps that the animations time through their notes. Keywords match without regard
// to case. Each branch reads its bone name before it can give up, so the argument is taken from
// the note even when nothing is made or planted.
void MolmerObject::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) {
    if (keyword == nullptr || tokenIndex == nullptr) return;
    const auto* args = static_cast<const ParsedNote*>(note);
    auto is = [keyword](const char* name) { return strcasecmp(keyword, name) == 0; };
    if (is("make_bomb")) {
        const char* bone = GetNoteArgString(args, tokenIndex);
        // One bomb at a time: a repeated event, such as from a restarted animation, keeps the bomb
        // already held.
        if (m_bomb != nullptr) return;
        KIV_Matrix at;
        GetTransform(&at);
        Object* bomb = CreateObject(nullptr, "player_tickerbomb", System(), &at, 1023, nullptr, nullptr,
                                    nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (bomb == nullptr) return;
        // The player cannot use the bomb while it is being carried.
        if (ObjectSystem* system = System()) {
            bomb->RemoveFromList(system->GetList(OBJLIST_BOMBS_TURRETS));
            bomb->RemoveFromList(system->GetList(OBJLIST_BOMBS));
        }
        Hold(m_bomb, bomb);
        const float quarter[3] = {0.25f, 0.25f, 0.25f};
        bomb->SetScale(quarter);
        LockObject(bone, this, bomb, nullptr, 1, 0);
    } else if (is("plant_bomb")) {
        const char* bone = GetNoteArgString(args, tokenIndex);
        if (m_bomb == nullptr) return;
        // Without a tag or a tagged object nothing is changed, so a later plant_bomb event can
        // still place the same bomb.
        Object* target = FindByTag(nullptr, m_objTag);
        if (m_objTag == 0 || target == nullptr) return;  // the bomb stays in hand
        // The bomb must leave the hand before it is locked to its new parent. The bone name now
        // refers to the target, not to the bomb expert.
        m_bomb->Unlock();
        LockObject(bone, target, m_bomb, nullptr, 1, 16);
        // Letting go here hands the bomb over to the world: Remove() takes away what m_bomb still
        // holds, and would otherwise delete the planted bomb along with its planter.
        Hold<Object>(m_bomb, nullptr);
    } else if (is("make_tnt")) {
        const char* bone = GetNoteArgString(args, tokenIndex);
        if (m_tnt != nullptr) return;
        KIV_Matrix at;
        GetTransform(&at);
        Object* stick = CreateObject("defaultgameobject", "molmer_dynamite", System(), &at, 1023, nullptr,
                                     nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (stick == nullptr) return;
        Hold(m_tnt, stick);
        stick->SetCollisionLayer(256, nullptr);
        LockObject(bone, this, stick, nullptr, 1, 0);
        stick->SetKeyframed(true);
        // The guns stay hidden while the stick is in hand. DropTnt or the end of Fire_tnt shows
        // them again.
        ShowWeapons(false);
    } else if (is("Fire_tnt")) {
        const char* bone = GetNoteArgString(args, tokenIndex);
        // The stick in the hand is only a prop. It is removed first and a separate projectile is
        // launched in its place; with no target the prop still goes, but nothing is thrown.
        DropTnt();
        if (m_target != nullptr) {
            KIV_Matrix from;
            float start[3], aim[3];
            if (GetBoneTransform(this, bone, &from, true, nullptr, nullptr, true, 0, false)) {
                // The bone's position is the fourth column of the matrix, at elements 3, 7 and 11.
                // If the bone cannot be found, the throw starts from the character's own location.
                start[0] = from.m[3];
                start[1] = from.m[7];
                start[2] = from.m[11];
            } else {
                GetLocation(start);
            }
            char hit[16] = "ref_hit_00";
            // Targets with flag 4 are aimed at through a randomly numbered hit bone, so a draw of
            // 4 gives "ref_hit_04". Others keep "ref_hit_00". The format has room for one digit
            // after the zero, so the range must stay below 10.
            if ((m_target->GetFlags() & 4) != 0)
                std::snprintf(hit, sizeof(hit), "ref_hit_0%d", RandInt(0, 6));
            GetAimPoint(aim, m_target, hit);
            LaunchProjectileAt(start, aim, this, "molmer_dynamite");
        }
        // DropTnt returns early when there is no stick, so the weapons are shown here for that
        // case too.
        ShowWeapons(true);
    } else {
        GenericAIObject::OnAnimEvent(anim, keyword, note, tokenIndex);
    }
}

// Ends the carrying of a stick, whether it was thrown or interrupted. A dead bomb expert only
// gives up the reference and the stick is not removed; a living one removes it before letting go
// of the pointer.
void MolmerObject::DropTnt() {
    if (m_tnt == nullptr) return;
    ShowWeapons(true);
    if (!IsDead()) m_tnt->Remove();
    Hold<Object>(m_tnt, nullptr);
}

// Clears the props before the shared removal, which comes last. The stick goes here even if the
// bomb expert is dead, unlike in DropTnt.
void MolmerObject::Remove() {
    if (m_bomb != nullptr) {
        m_bomb->Unlock();
        m_bomb->Remove();
        Hold<Object>(m_bomb, nullptr);
    }
    if (m_tnt != nullptr) {
        m_tnt->Remove();
        Hold<Object>(m_tnt, nullptr);
    }
    TeamateObject::Remove();
}

// Gives 127 or 128, the two types that GetAnimTypeName turns into the kill_grunt animations. The
// numbers in both places must change together.
int32_t MolmerObject::GetKillMoveAnim() {
    return 127 + RandInt(0, 1);
}

// An AI state change can cut a throw short before its Fire_tnt note. Dropping the stick first
// keeps it from staying in the hand with the guns hidden.
void MolmerObject::SetState(int32_t state) {
    DropTnt();
    GenericAIObject::SetState(state);
}

// Maps a type number to an animation name, with a fixed error name for numbers not listed. The
// corner tables run tl, tr, bl, br, in step with the type numbers: 42 gives kReload[2],
// "molmer_reload_bl".
const char* MolmerObject::GetAnimTypeName(int32_t type) {
    static const char* const kCorner[4] = {"molmer_idle_tl", "molmer_idle_tr", "molmer_idle_bl",
                                           "molmer_idle_br"};
    static const char* const kFire[4] = {"molmer_fire_tl", "molmer_fire_tr", "molmer_fire_bl",
                                         "molmer_fire_br"};
    static const char* const kReload[4] = {"molmer_reload_tl", "molmer_reload_tr", "molmer_reload_bl",
                                           "molmer_reload_br"};
    static const char* const kIdle[3] = {"molmer_idle_1", "molmer_idle_2", "molmer_idle_3"};
    if (type >= 0 && type <= 3) return kCorner[type];
    if (type == 15) return kCorner[0];
    if (type == 4 || type == 8 || type == 9 || type == 14 || type == 47) return "molmer_run";
    if (type == 10) return "molmer_scan_run";
    if (type >= 18 && type <= 26) return "molmer_scan_stand";
    // The choice is drawn on each call, so asking twice for the same type can give two different
    // names.
    if (type >= 27 && type <= 29) return Percent(50) ? "molmer_idle_long_1" : "molmer_idle_long_2";
    if (type >= 30 && type <= 32) return kIdle[type - 30];
    if (type >= 33 && type <= 36) return kFire[type - 33];
    if (type == 39) return "molmer_throw_tnt";
    if (type >= 40 && type <= 43) return kReload[type - 40];
    if (type == 48) return "molmer_run_reload";
    if (type >= 63 && type <= 66) return "molmer_hit_mgun";
    if (type == 67 || type == 68) return "molmer_hit_small";
    if (type == 69 || type == 70) return "molmer_hit_med";
    if (type >= 71 && type <= 74) return "molmer_hit_large";
    if ((type >= 80 && type <= 85) || type == 93) return "molmer_die";
    if (type == 97) return "molmer_fall";
    if (type == 113) return "molmer_hang_into";
    if (type == 114) return "molmer_hanging";
    if (type == 127) return "mover_molmer_kill_grunt_1";
    if (type == 128) return "mover_molmer_kill_grunt_2";
    return "molmer_error_anim";
}

// The result points into this object, so it must not outlive it. Callers have to expect null, the
// answer for every type not listed here.
const SpeedInfo* MolmerObject::GetAnimTypeOffset(int32_t type) {
    if ((type >= 8 && type <= 10) || type == 47) return &m_moveSpeedInfo;
    if (type == 89) return &m_limpSpeedInfo;
    return nullptr;
}

// --- Voice ---------------------------------------------------------------------------------------

const TeamateObject::TeammateVoice* MolmerObject::Voice() const {
    // Built on the first call and shared by all bomb experts. The lists are matched by position,
    // so their order must follow TeammateVoice.
    static const TeammateVoice voice = {List(kAttack),       List(kHurt), List(kHelp),
                                        List(kFriendlyFire), List(kDead), {"ROM50103_Sniper", "ROM50104_Sniper"}};
    return &voice;
}

void MolmerObject::SayFight() {
    SayLine(List(kFight).Pick());
}

bool MolmerObject::MaySpeak() {
    // The time is stamped on each request, before the shared check answers and whether or not it
    // then allows speech.
    if (g_game != nullptr) g_game->m_teammateTimers.starts[0] = g_kivClock.now;
    return GenericAIObject::MaySpeak();
}

// --- The tower bomb ------------------------------------------------------------------------------

void MolmerObject::StepTower(float) {
    // The walk works in squared distances: beyond 10 units it needs a path, between 10 and 1 it
    // finishes the one it has, and within 1 it has arrived. A missing marker leaves the state
    // alone, so the search repeats on the next step.
    if (m_state == TEAMMATE_TOWER_WALK) {
        MarkerObject* marker = MarkerObject::FindMarker(0, m_triggerMarkerTag);
        if (marker == nullptr) return;
        float here[3], there[3];
        GetLocation(here);
        marker->GetLocation(there);
        const float d2 = XYDistanceSquared(here, there);
        if (d2 > 100.0f) {
            // A goal is set only when there is no path, which avoids a new search on each step. If
            // that fails, the walk state stays and the next step tries again.
            if (!PathingGrid::HasPath(this)) {
                PathingGrid* grid = Grid();
                if (grid == nullptr || grid->SetGoal(this, there, nullptr, false, true, false, false) == 0)
                    return;
            }
            FollowPathStep();
            return;
        }
        if (d2 > 1.0f) {
            FollowPathStep();
            // No new path is asked for this close. Once the current one is used up, the character
            // counts as arrived even if it is still a few units away, and the placement below
            // closes the gap.
            if (PathingGrid::HasPath(this)) return;
        }
        // At the marker: the target stops being a target and an obstacle.
        if (Object* target = m_objTag != 0 ? FindByTag(nullptr, m_objTag) : nullptr) {
            if (ObjectSystem* system = System())
                for (int list :
                     {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14})
                    target->RemoveFromList(system->GetList(list));
        }
        // Path and speeds are cleared before the character is put on the marker, so that no
        // leftover motion carries it off the spot where the planting animation must play.
        PathingGrid::ClearPath(this);
        Stop();
        const float zero[3] = {};
        SetLinearVelocity(zero);
        SetAngularVelocity(zero);
        KIV_Matrix at;
        marker->GetTransform(&at);
        SetTransform(false, &at);
        SetSpline(marker);
        SetHealth(GetMaxHealth());
        ShowWeapons(false);
        // The animation starts before the state changes, because the planting state does nothing
        // but wait for m_animationFinished.
        PlayAnimation(ANIM_RESTART, this, -1, "mover_molmer_plant_bomb", nullptr, 0.25f, 0.0f, false);
        SetTeammateState(TEAMMATE_PLANT_BOMB);
    } else if (m_state == TEAMMATE_PLANT_BOMB) {
        if (!m_animationFinished) return;
        PlayAnimation(ANIM_RESTART | ANIM_LOOP, this, -1, "mover_molmer_bomb_loop", nullptr, 0.25f, 0.0f,
                      false);
        SetTeammateState(TEAMMATE_BOMB_LOOP);
    }
    // In the loop the bomb keeps the mission's time; the bomb expert stays.
}
