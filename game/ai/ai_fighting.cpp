// Fighting: the firing range and the fire counts, the fight and its firing
// slots, hand to hand, firing at the target (bursts, clips, the mounted gun,
// the aim blend and the torso), the shots that firing animations fire, and
// the burst of a manned turret.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_quat.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/player/projectile.h"
#include "game/player/turret_object.h"
#include "game/player/weapon_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Gives null both for a null object and for one that is not a turret, so callers need a single
// test.
TurretObject* AsTurret(Object* object) {
    return dynamic_cast<TurretObject*>(object);
}

// A line of the fight on the debug channel: "ai <instance> " and the text,
// whose one %d (if any) takes the value.
void Note(Object* ai, const char* format, int value) {
    // Tested first so that a silent channel costs no formatting. The buffers cut a long text short
    // instead of overrunning.
    if (!DebugChannel_IsActive()) return;
    char text[96], line[128];
    std::snprintf(text, sizeof(text), format, value);
    std::snprintf(line, sizeof(line), "ai %u %s", unsigned(ai->GetDebugNumber()), text);
    DebugChannel_Note(line);
}

}  // namespace

using namespace ai_helpers;

// --- Fighting ------------------------------------------------------------------------------------

void GenericAIObject::GetAimPoint(float* out, Object* object, const char* name) {
    Object* from = object;
    char bone[24];
    // A fixed target overrides both the object and the bone name the caller passed: the point
    // becomes one of the target's ref_hit bones, drawn anew on each call, so repeated calls
    // scatter over its body.
    if ((m_flags2 & AI2_FIXED_TARGET) != 0 && m_target != nullptr) {
        from = m_target;
        std::snprintf(bone, sizeof(bone), "ref_hit_0%d", RandInt(0, 6));
        name = bone;
    }
    if (from == nullptr) return;
    KIV_Matrix at;
    if (name != nullptr && GetBoneTransform(from, name, &at, true, nullptr, nullptr, true, 0, false)) {
        // The translation of a KIV_Matrix sits in elements 3, 7 and 11, here and wherever this
        // code reads a position from a matrix.
        out[0] = at.m[3];
        out[1] = at.m[7];
        out[2] = at.m[11];
        return;
    }
    from->GetLocation(out);
}

// Keeps both bounds and draws one range between them. StartFight and ResumeFight compare against
// that single draw, so the distance at which this AI opens fire stays put from one check to the
// next.
void GenericAIObject::SetFiringRange(float minimum, float maximum) {
    m_firingRangeMin = minimum;
    m_firingRangeMax = maximum;
    m_firingRange = RandRange(minimum, maximum);
}

// Draws the counters that the firing code works through: clips in a fight, rounds in a clip,
// rounds in a burst. AI_WEAPON_READY tells the two uses apart: without it a whole new set of clips
// is drawn, with it only the next clip is filled.
void GenericAIObject::ResetFireCounts() {
    // The tuning of the turret kind the AI mans, else the base tuning.
    struct Tuning {
        int32_t clipsMin, clipsMax, roundsMin, roundsMax, burstMin, burstMax;
        float clipDelayMin, clipDelayMax;
    };
    Tuning t{m_clipsMin, m_clipsMax, m_roundsMin,    m_roundsMax,
             m_burstMin, m_burstMax, m_clipDelayMin, m_clipDelayMax};
    const int32_t kind = TurretKind();
    if (kind == 1)
        t = {m_stigClipsMin, m_stigClipsMax, m_stigRoundsMin,    m_stigRoundsMax,
             m_stigBurstMin, m_stigBurstMax, m_stigClipDelayMin, m_stigClipDelayMax};
    else if (kind == 2)
        t = {m_forgeClipsMin, m_forgeClipsMax, m_forgeRoundsMin,    m_forgeRoundsMax,
             m_forgeBurstMin, m_forgeBurstMax, m_forgeClipDelayMin, m_forgeClipDelayMax};
    if ((m_flags & AI_WEAPON_READY) == 0) {
        m_flags |= AI_WEAPON_READY | AI_MAY_THROW;
        m_clipCount = RandInt(t.clipsMin, t.clipsMax);
        m_roundCount = RandInt(t.roundsMin, t.roundsMax);
        m_burstCount = RandInt(t.burstMin, t.burstMax);
        // A fresh set of clips may fire at once; a refill, below, has to wait out a clip delay
        // first and leaves m_clipCount alone, since the clips already spent still count.
        m_clipDelay = 0.0f;
    } else {
        m_roundCount = RandInt(t.roundsMin, t.roundsMax);
        m_burstCount = RandInt(t.burstMin, t.burstMax);
        m_clipDelay = RandRange(t.clipDelayMin, t.clipDelayMax);
    }
    m_burstDelay = 0.0f;
    // A burst cannot outlast its clip: with 5 rounds and a drawn burst of 8, the burst becomes 5.
    m_burstCount = std::min(m_burstCount, m_roundCount);
}

// Decides what an AI with a target does next. The order matters: a partner fight comes first and
// sets its own state, then range and weapon are checked, then a grenade may be thrown, and only
// what is left goes on to ask for a firing slot. allowCharge false rules the grenade out.
void GenericAIObject::StartFight(bool allowCharge) {
    if (IsDead() || m_target == nullptr || TryPartnerFight()) return;
    Anchor();
    m_target->GetLocation(m_targetLastLoc);
    const float d2 = XYDistanceSquaredTo(m_target);
    // Both sides are squared, which spares a root: at a range of 20 a target 21 away gives 441 >
    // 400 and is too far. A spent weapon takes the same way out, and where it leads depends on
    // whether the AI is tied to a barricade, holds its place or is free to move.
    if (d2 > m_firingRange * m_firingRange || (m_flags & AI_WEAPON_READY) == 0) {
        if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
            PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
            SetState(AI_STATE_BARRICADE_RELOAD);
        } else if ((m_flags & AI_HOLDING) != 0) {
            PlayStand();
            SetState(AI_STATE_GUARD);
        } else {
            LeaveHideSpot(false);
            ResumeAfterCover();
        }
        return;
    }
    if ((m_flags2 & AI2_TRIGGER_CHARGE) != 0) {
        EnableScentTrail(false);
        m_flags2 &= ~AI2_TRIGGER_CHARGE;
    }
    // The same limit of 30 is used for both sides below, so the width of the draw sets the odds:
    // about one in three for the player's side, about 15 in 100 for the others.
    int32_t roll = IsPlayerSide() ? RandInt(0, 89) : RandInt(0, 199);
    if (IsPlayerSide()) {
        auto* character = dynamic_cast<GenericAIObject*>(m_target);
        if (character != nullptr &&
            (character->IsPlayingICAnim() || character->m_state == AI_STATE_FIGHT_DONE))
            roll = 1000;
    }
    if (CanThrowGrenade() && allowCharge && roll < 30 && (m_flags & AI_MAY_THROW) != 0) {
        PlayAnimType(AI_ANIM_GRENADE_THROW, false, false, false, false, 0);
        SetState(AI_STATE_THROW_GRENADE);
        return;
    }
    m_flags &= ~AI_CHANGING_COVER;
    // An AI that opens fire gives its hiding spot up, except behind a barricade or on a tower,
    // where it goes on using the spot while it fights.
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0)
        ForgetHideSpot();
    // 6: the firing slots.
    TakeFiringSlot(true);
}

// Limits how many AIs are on the firing list at once. A maximum of zero means no limit, and the
// player's side is not counted at all. Only that unlimited path, which also serves an AI already
// holding a slot, can turn into a special attack, and only if the caller asks for it.
void GenericAIObject::TakeFiringSlot(bool special) {
    Game* game = g_game;
    const int32_t maxFiring = game != nullptr ? game->m_aiGlobals.maxFiring : 0;
    KIV_List* firing = SystemList(OBJLIST_AI_FIGHTS);
    if (maxFiring == 0 || (m_flags2 & AI2_FIRING_SLOT) != 0 || IsPlayerSide()) {
        if (!special || !StartSpecialAttack()) {
            m_weaponBag.EquipWeapon(0);
            SetState(AI_STATE_FIRE_FROM_STANCE);
        }
    } else if (firing != nullptr && int32_t(firing->GetCount()) < maxFiring) {
        // List entry and flag belong together: the list gives the count and the flag tells this AI
        // that it holds a place. LeaveFiringSlot undoes both.
        AddToList(firing);
        Note(this, "takes a firing slot", 0);
        m_flags2 |= AI2_FIRING_SLOT;
        m_flags2 &= ~AI2_WAITING_FOR_SLOT;
        SetState(AI_STATE_FIRE_FROM_STANCE);
    } else if (Percent(50)) {
        PlayIdleBase();
        SetState(AI_STATE_WAIT_FOR_FIRING_SLOT);
    } else {
        m_flags2 |= AI2_WAITING_FOR_SLOT;
        SetState(AI_STATE_FIRE_FROM_STANCE);
    }
}

// The shorter way back into a fight: it tries no partner fight, has no separate branches for a
// barricade or a held place, and asks for its slot without a special attack.
void GenericAIObject::ResumeFight(bool allowCharge) {
    if (IsDead() || m_target == nullptr) return;
    Anchor();
    m_target->GetLocation(m_targetLastLoc);
    const float d2 = XYDistanceSquaredTo(m_target);
    if (d2 > m_firingRange * m_firingRange || (m_flags & AI_WEAPON_READY) == 0) {
        LeaveHideSpot(false);
        ResumeAfterCover();
        return;
    }
    // A chance of 20 in 100 in whole numbers: the random value runs from 0 to 32767, so 6553
    // passes (655300 < 655360) and 6554 does not.
    if (CanThrowGrenade() && allowCharge && KIV_RandValue() * 100 < 20 * 32768 &&
        (m_flags & AI_MAY_THROW) != 0) {
        PlayAnimType(AI_ANIM_GRENADE_THROW, false, false, false, false, 0);
        SetState(AI_STATE_THROW_GRENADE);
        return;
    }
    m_flags &= ~AI_CHANGING_COVER;
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0)
        ForgetHideSpot();
    TakeFiringSlot(false);
}

// Looks the type's animation name up among the variants of the object's definition. A missing
// template, definition or name counts as not having it. Some types draw their name at random, so a
// call can move the random sequence.
bool GenericAIObject::HasAnimType(int32_t type) {
    const ObjectTemplate* made = GetTemplate();
    const ObjectDef* def = made != nullptr ? made->m_objdef.Get() : nullptr;
    const char* name = GetAnimTypeName(type);
    return def != nullptr && name != nullptr && KIV_HashTable::FindIndex(name, ObjDefVariantTable(def)) >= 0;
}

// Tells whether the object has the animations that a trait needs. Lack of evidence counts as yes:
// a definition without variants, or a trait with no row in the table, gives true. The first row
// for the trait decides.
bool GenericAIObject::CarriesTraitAnims(AITrait trait) {
    const ObjectTemplate* made = GetTemplate();
    const ObjectDef* def = made != nullptr ? made->m_objdef.Get() : nullptr;
    if (def == nullptr || def->m_variantCount == 0) return true;
    for (int i = 0; i < kTraitEvidenceCount; ++i) {
        if (kTraitEvidence[i].trait != trait) continue;
        // A class draws some names at random (its deaths, its runs): asking
        // must not move the game's random sequence.
        const uint32_t state = KIV_RandState();
        bool carried = true;
        // The list of types ends at a negative entry, and the walk stops at the first missing
        // animation.
        for (const int32_t* type = kTraitEvidence[i].types; carried && *type >= 0; ++type)
            carried = HasAnimType(*type);
        KIV_SRand(state);
        return carried;
    }
    return true;
}

// The same limit test as in TakeFiringSlot, but it neither takes a place nor looks at the AI's
// side or the slot it may already hold.
bool GenericAIObject::FiringSlotFree() {
    Game* game = g_game;
    const int32_t maxFiring = game != nullptr ? game->m_aiGlobals.maxFiring : 0;
    KIV_List* firing = SystemList(OBJLIST_AI_FIGHTS);
    return maxFiring == 0 || (firing != nullptr && int32_t(firing->GetCount()) < maxFiring);
}

// Frees the place and hands the chance to one waiting AI. This AI leaves the list and loses its
// flag before anyone is called, so that the one called finds the count already lowered when its
// StartFight reaches TakeFiringSlot.
void GenericAIObject::LeaveFiringSlot() {
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) Note(this, "leaves its firing slot", 0);
    RemoveFromList(SystemList(OBJLIST_AI_FIGHTS));
    m_flags2 &= ~AI2_FIRING_SLOT;
    // The candidates are gathered first, because a fair pick needs their number and StartFight,
    // which changes states and lists, then runs after the walk has ended.
    std::vector<GenericAIObject*> waiting;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (other != nullptr && other != this && other->CanTakeOverSlot() && other->m_target != nullptr)
            waiting.push_back(other);
    }
    if (waiting.empty()) return;
    // Scales a random value of 0 to 32767 to an index: with 3 waiting, 16384 gives 49152 >> 15 =
    // 1, and even 32767 gives 2, so the index stays inside. The 64-bit product cannot overflow.
    waiting[size_t((int64_t(KIV_RandValue()) * int64_t(waiting.size())) >> 15)]->StartFight(false);
}

bool GenericAIObject::CanTakeOverSlot() {
    if (IsDead() || (m_flags3 & AI3_HIDE_DIRECTION) != 0) return false;
    // A soldier reloading finishes its reload first: called into the fight
    // halfway, it would start on the spent clip, end it at once and skip a
    // clip. Its reload's end starts the fight and takes a slot still free.
    if (m_state == AI_STATE_RELOAD_STANCE || m_state == AI_STATE_COVER_RELOAD ||
        m_state == AI_STATE_BARRICADE_RELOAD)
        return false;
    // One that stands idle waiting is called whatever its weapon flag says, as StartFight sorts
    // out a spent weapon itself. One that waits while in its firing stance must have its weapon
    // ready.
    if (m_state == AI_STATE_WAIT_FOR_FIRING_SLOT) return true;
    return (m_flags2 & AI2_WAITING_FOR_SLOT) != 0 && (m_flags & AI_WEAPON_READY) != 0 &&
           (m_flags2 & AI2_SCALING_SLOT) == 0;
}

// Tries to pair this AI with its target for a fight at close quarters. True means that both have
// agreed and this AI's state is already set, so the caller must do nothing more. The cheap
// refusals come first and the path search late.
bool GenericAIObject::TryPartnerFight() {
    // Only characters fight in pairs, and only classes with kill moves start one.
    auto* target = dynamic_cast<GenericAIObject*>(m_target);
    if (target == nullptr || !CanFightPartner() || (m_flags & AI_HOLDING) != 0) return false;
    // Without this an AI already on its way to a partner, or in one of the states up to the
    // approach, would start over.
    if (m_state >= AI_STATE_GO_TO_FIGHT_PARTNER && m_state <= AI_STATE_APPROACH_FIGHT_SPOT) return false;
    if (target->IsDead() || !Percent(50)) return false;
    float here[3], there[3];
    GetLocation(here);
    target->GetLocation(there);
    // 2500 is 50 units squared, measured in all three axes.
    if (DistanceSquared(here, there) > 2500.0f) return false;
    // Face to face: the headings differ by at least 135 degrees either way.
    float mine[3], theirs[3];
    GetForward(mine);
    target->GetForward(theirs);
    // The remainder folds the difference into -180 to 180: headings of 170 and -170 differ by 340,
    // which becomes -20, so the two look the same way and are refused. Headings of 10 and 180 give
    // -170 and pass.
    const float difference =
        std::remainder((std::atan2(mine[1], mine[0]) - std::atan2(theirs[1], theirs[0])) * kDegrees, 360.0f);
    if (std::fabs(difference) < 135.0f) return false;
    // The partner's fight point, on its own level and reachable exactly.
    KIV_Matrix at;
    if (!GetBoneTransform(target, "ref_fight_00", &at, true, nullptr, nullptr, true, 0, false)) return false;
    const float spot[3] = {at.m[3], at.m[7], at.m[11]};
    if (std::fabs(spot[2] - there[2]) > 0.5f) return false;
    PathingGrid* grid = Grid();
    if (grid == nullptr || grid->SetExactGoal(this, spot, nullptr, false, true, false) != 1) {
        // The goal may have left something of a path behind, so each refusal from here on clears
        // it; otherwise the AI could follow a route to a fight that is not taking place.
        PathingGrid::ClearPath(this);
        return false;
    }
    // A partner of an earlier fight goes back to its own business.
    if (auto* former = dynamic_cast<GenericAIObject*>(m_icData.m_pTarget);
        former != nullptr && former != target) {
        former->SetKeyframed(false);
        former->m_flags &= ~AI_HAND_TO_HAND;
        // The hold is dropped before the former partner chooses its next action, so the link
        // between the two is already gone when it decides. This happens even if the new partner
        // then refuses.
        Hold<Object>(m_icData.m_pTarget, nullptr);
        former->ChooseNextAction(1, nullptr);
    }
    // The target has the last word. Up to here its own state is untouched, so a refusal needs only
    // the path cleared.
    if (!target->AcceptFightPartner(this)) {
        PathingGrid::ClearPath(this);
        return false;
    }
    target->SetCollisionLayer(0x120000, nullptr);
    // StartFight anchors the AI only after this attempt, but other callers may come from a
    // standing fight, so the anchor is released before the walk begins.
    SetAnchorFlag(false);
    DetachAnchor();
    Hold<Object>(m_icData.m_pTarget, target);
    PlayMoveAnim();
    SetState(AI_STATE_GO_TO_FIGHT_PARTNER);
    Note(this, "goes to fight partner %d", int(target->GetDebugNumber()));
    return true;
}

// Starts one of the punch animations when the target is closer than m_h2hMin and reports whether
// it did; true means that the state has changed. The limit itself is outside: at 0 the test can
// never pass.
bool GenericAIObject::TryHandToHand() {
    if (m_target == nullptr || !CanHandToHand()) return false;
    float here[3], there[3];
    GetLocation(here);
    m_target->GetLocation(there);
    if (DistanceSquared(here, there) >= m_h2hMin * m_h2hMin) return false;
    PlayAnimType(AI_ANIM_PUNCH + RandInt(0, 1), true, false, false, false, 0);
    SetState(AI_STATE_HAND_TO_HAND);
    return true;
}

// Runs one step of the firing pattern: rounds make a burst, bursts a clip, clips the whole
// pattern. False means that it goes on or has been broken off, true that the last clip is spent.
// Rounds and bursts are not counted down here, only read; the clip count is lowered here. With
// allowExtras the end also picks the next state, without it the caller must.
bool GenericAIObject::FireAtTarget(bool aim, bool checkShot, bool allowExtras, bool, bool needShot) {
    const float dt = Dt();
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    // Aiming comes before the delays below, so the torso goes on following the target while the AI
    // waits between clips or bursts.
    if (m_target != nullptr && aim) {
        AimTorso(45.0f);
        if (m_curAnimType[0] == AI_ANIM_FIRE_BL)
            PlayFireStance();
        else
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true,
                                0, m_u, m_v);
    } else {
        // The middle of the blend, which points straight ahead.
        m_u = m_v = 0.5f;
    }
    if (m_clipDelay > 0.0f) {
        m_clipDelay -= dt;
        return false;
    }
    // Set when the line of fire is blocked, either before a burst starts or at the end of a firing
    // cycle; both cases meet in one place below.
    bool lost = false;
    if (m_curAnimType[0] != AI_ANIM_FIRE_BL) {
        if (m_burstDelay <= 0.0f && (m_target == nullptr || !needShot || IsInViewCone(m_target, 180.0f))) {
            if (needShot && !HasClearShot(eye, m_target, m_hideObj)) {
                lost = true;
            } else {
                PlayFireStance();
                SayAttack();
                return false;
            }
        } else {
            // Also reached when the delay is over but the target is outside the cone. The delay
            // then sinks below zero, which the test above accepts as run out.
            m_burstDelay -= dt;
            return false;
        }
    }
    if (!lost) {
        // 5: the shots come from the firing animation's events. A class
        // without its firing animation never ends a cycle nor shoots: it
        // gives its firing slot up so that the others take turns.
        if (!AnimationFinished()) {
            if ((m_flags2 & AI2_FIRING_SLOT) != 0 && !HasAnimType(AI_ANIM_FIRE_BL)) LeaveFiringSlot();
            return false;
        }
        // The line is tested on even round counts: with 8 rounds left it is, with 7 the cycle
        // passes unchecked. A target that has gone counts as blocked.
        if (checkShot && m_roundCount % 2 == 0 &&
            (m_target == nullptr || !HasClearShot(eye, m_target, m_hideObj)))
            lost = true;
    }
    if (lost) {
        // A gliding AI keeps its state and its slot and simply waits for a clear line.
        if (m_state == AI_STATE_JET_GLIDE) return false;
        if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
        // Cleared so that the next attempt, from cover or a new position, does not start with an
        // old pause.
        m_burstDelay = 0.0f;
        if (!HoldBehindCover()) AdvanceOnTarget();
        return false;
    }
    if (m_roundCount > 0) {
        if (m_burstCount > 0) {
            // A firing animation that does not loop plays its cycle again for
            // the rest of the burst.
            if ((m_flags & AI_AUTO_FIRE) == 0) {
                // Forgetting the current type makes PlayFireStance treat the animation as new, so
                // it starts again rather than staying at its finished end.
                m_curAnimType[0] = AI_ANIM_NONE;
                PlayFireStance();
            }
            return false;
        }
        // A swing hand to hand between bursts still draws the next burst
        // (without it the next fire step would end the burst at once and
        // swing again, never firing); only the stand waits for the swing.
        const bool swing = allowExtras && TryHandToHand();
        m_burstDelay = RandRange(m_burstDelayMin, m_burstDelayMax);
        // The last burst of a clip is cut to what remains: with 2 rounds left a draw of 5 becomes
        // 2.
        m_burstCount = std::min(RandInt(m_burstMin, m_burstMax), m_roundCount);
        if (!swing)
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true,
                                0, m_u, m_v);
        return false;
    }
    // The clip is empty. Starting from 3, the count goes to 2 and 1 with a reload after each, and
    // the third clip brings it to 0 and ends the pattern.
    if (--m_clipCount > 0) {
        if (allowExtras && (m_flags2 & AI2_MOUNTED_GUN) != 0) {
            PlayStand();
        } else if (!TryPartnerFight()) {
            Note(this, "reloads clips %d", m_clipCount);
            PlayReloadStance();
            SetState(AI_STATE_RELOAD_STANCE);
        }
        return false;
    }
    Note(this, "clips done", 0);
    // Without this flag the next ResetFireCounts draws a new set of clips, and StartFight and
    // ResumeFight send the AI away from the firing line instead of back into it.
    m_flags &= ~AI_WEAPON_READY;
    // Given up before the taunt or the move, so that another AI can fire meanwhile.
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
    if (!allowExtras) return true;
    Game* game = g_game;
    if (m_target != nullptr && CanTaunt() && (m_flags & AI_BEHIND_BARRICADE) == 0 && game != nullptr) {
        // The timer belongs to the game and not to this AI, so one taunt holds back those of all
        // other AIs until the newly drawn delay has passed.
        AITimer& taunt = game->m_aiTimers.taunt;
        float mine[3], theirs[3];
        GetForward(mine);
        m_target->GetForward(theirs);
        // The turn from one heading to the other, the short way round.
        const float difference = std::fabs(std::remainder(
            (std::atan2(mine[1], mine[0]) - std::atan2(theirs[1], theirs[0])) * kDegrees, 360.0f));
        const bool speaking = game->GetAudio() != nullptr && game->GetAudio()->IsPlaying(m_voiceHandle);
        if (g_kivClock.now - taunt.start > taunt.nextDelay && difference < 180.0f && !speaking) {
            taunt.start = g_kivClock.now;
            taunt.nextDelay = RandRange(taunt.minDelay, taunt.maxDelay);
            SayTaunt();
            PlayAnimType(AI_ANIM_TAUNT + RandInt(0, 2), false, false, false, false, 0);
            if (DebugChannel_IsActive()) {
                char line[128];
                std::snprintf(line, sizeof(line), "ai %u taunts %s with %s saying %s",
                              unsigned(GetDebugNumber()), m_target->GetTemplateName(),
                              GetAnimTypeName(m_curAnimType[0]), m_lastLine != nullptr ? m_lastLine : "-");
                DebugChannel_Note(line);
            }
            SetState(AI_STATE_TAUNT);
            return true;
        }
    }
    // Tried in this order, and each sets its own state when it succeeds; the guard or cover moves
    // below are for when both decline.
    if (TryPartnerFight() || TryHandToHand()) return true;
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else {
        ResumeAfterCover();
    }
    return true;
}

// Keeps a mounted gun turning and firing beside whatever the AI's own state does. It also ends a
// change of sides, which is done before the gun flags are looked at and so applies to AIs without
// a gun too.
void GenericAIObject::UpdateMountedGun() {
    if (IsDead() || (m_state >= AI_STATE_ALL_FOURS_HIT && m_state <= AI_STATE_LONG_HIT_RECOVER)) return;
    Game* game = g_game;
    // 1: the guy fawkes effect wears off: back to the side it came from.
    if ((m_flags2 & AI2_TURNED_SIDES) != 0 && game != nullptr &&
        g_kivClock.now - game->m_aiTimers.guyFawkesTime > game->m_aiTimers.guyFawkesDuration) {
        // The AI leaves the list it is about to stop ignoring before the two lists change places.
        // The old target is dropped next, as it was chosen from the wrong list, and the player
        // becomes the new one.
        RemoveFromList(m_ignoreList);
        std::swap(m_targetList, m_ignoreList);
        DropTarget();
        m_flags2 &= ~AI2_TURNED_SIDES;
        m_stateTimer = 0.0f;
        SetTarget(game->m_player, 1);
    }
    if ((m_flags2 & AI2_MOUNTED_GUN) == 0 && (m_flags3 & AI3_MOUNTED_GUN) == 0) return;
    // Done ahead of the pause check, so the gun follows its target between patterns as well.
    TurnMountedGun();
    // 3: the gun fires its patterns with a pause of the clip delay between them.
    m_stateTimer2 -= Dt();
    if (m_stateTimer2 > 0.0f) return;
    // The counters must be drawn before FireAtTarget reads them; a finished pattern has cleared
    // the flag, so each new pattern starts with fresh clips.
    if ((m_flags & AI_WEAPON_READY) == 0) ResetFireCounts();
    if (FireAtTarget(false, false, false, false, false)) {
        if (m_state != 271 && m_state != 272) PlayStand();
        m_stateTimer2 = RandRange(m_clipDelayMin, m_clipDelayMax);
    }
}

// Turns the gun a part of the way toward its target and runs the turning sound. The sound stops
// when there is nothing to aim at or the gun is on target.
void GenericAIObject::TurnMountedGun() {
    Object* gun = m_weaponBag.GetCurrentWeapon();
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (gun == nullptr || m_target == nullptr) {
        if (audio != nullptr) audio->StopSound(&m_gunLoopSound, false);
        return;
    }
    KIV_Matrix at;
    gun->GetTransform(&at);
    const float from[3] = {at.m[3], at.m[7], at.m[11]};
    // A moving target is led while the burst lasts; else the gun points at its aim point.
    float aim[3], velocity[3];
    m_target->GetLinearVelocity(velocity);
    const bool moving = velocity[0] != 0.0f || velocity[1] != 0.0f || velocity[2] != 0.0f;
    // Without a projectile speed of its own the lead is worked out for 360 units a second.
    if (moving && m_burstCount > 0)
        Object::PredictIntercept(aim, m_target, from, m_projSpeed > 0.0f ? m_projSpeed : 360.0f, true);
    else
        GetAimPoint(aim, m_target, "ref_hit_00");
    float wanted[3] = {aim[0] - from[0], aim[1] - from[1], aim[2] - from[2]};
    const float length = std::sqrt(wanted[0] * wanted[0] + wanted[1] * wanted[1] + wanted[2] * wanted[2]);
    // Written this way round so that a length that is not a number is refused along with zero,
    // before the division.
    if (!(length > 0.0f)) return;
    for (float& w : wanted) w /= length;
    float facing[3];
    gun->GetForward(facing);
    // The dot product of two unit vectors: 0.99999 is about a quarter of a degree, close enough to
    // stop instead of trembling around the goal.
    if (facing[0] * wanted[0] + facing[1] * wanted[1] + facing[2] * wanted[2] >= 0.99999f) {
        if (audio != nullptr) audio->StopSound(&m_gunLoopSound, false);
        return;
    }
    // The rest of the turn, of which this frame takes its share.
    float rest[4], current[4], step[4], turned[4];
    KIV_QuatFromTo(wanted, rest, facing);
    static const float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The share is four times the frame time, held to 1 so that a long frame cannot push the blend
    // past its end: 0.05 s gives 0.2, and from 0.25 s on it is 1.
    KIV_QuatSlerp(rest, kIdentity, step, std::min(4.0f * Dt(), 1.0f));
    KIV_Matrix::GetQuaternion(at, current);
    KIV_QuatMultiply(current, step, turned);
    // Repeated multiplication lets rounding build up, and a quaternion that is not of unit length
    // would distort the gun's matrix.
    KIV_QuatNormalize(turned, turned);
    KIV_Matrix placed;
    KIV_Matrix::SetFromQuaternion(placed, turned);
    // The old position is put back, so the gun turns in place.
    placed.m[3] = from[0];
    placed.m[7] = from[1];
    placed.m[11] = from[2];
    gun->SetTransform(false, &placed);
    // Started only when the loop is not already running, or each frame would add another copy.
    if (audio != nullptr && (m_gunLoopSound == 0 || !audio->IsPlaying(m_gunLoopSound)))
        m_gunLoopSound = audio->PlaySoundAuto("wpn_colossus_turret_lp", gun, true, 0, 0);
}

// Turns the direction to the target into the blend values m_u (sideways) and m_v (height), both
// from 0 to 1 with 0.5 straight ahead. Returns false when the target lies outside the cone of
// angle degrees to either side or 26.5 degrees up or down.
bool GenericAIObject::UpdateAimBlend(float angle) {
    const float dt = Dt();
    // Also keeps a zero angle away from the divisions by 2 * angle below.
    if (m_target == nullptr || !(angle > 0.0f)) {
        m_u = m_v = 0.5f;
        m_flags3 &= ~AI3_TURRET_FIRE;
        return true;
    }
    float here[3], there[3], forward[3];
    GetLocation(here);
    m_target->GetLocation(there);
    GetForward(forward);
    auto* turret = AsTurret(m_turret);
    const bool turretFire = (m_flags3 & AI3_TURRET_FIRE) != 0 && turret != nullptr;
    if (turretFire) {
        // From the turret's muzzle toward where the target will be, the height
        // mostly the target's own.
        float direction[3];
        // Overwrites the AI's own location, so bearing and height are both measured from the
        // muzzle from here on.
        turret->GetMuzzlePoint(here, direction);
        const float targetZ = there[2];
        Object::PredictIntercept(there, m_target, here, 360.0f, true);
        // One part lead to twenty parts target: a predicted height of 121 over a target at 100
        // gives (121 + 2000) / 21 = 101.
        there[2] = (there[2] + 20.0f * targetZ) / 21.0f;
    }
    const float bearing =
        (std::atan2(there[1] - here[1], there[0] - here[0]) - std::atan2(forward[1], forward[0])) * kDegrees;
    // Folded to the short way round, so 350 degrees becomes -10 and is not mistaken for a target
    // far outside the cone.
    float g = std::remainder(bearing, 360.0f);
    bool inCone = true;
    float u;
    if (g < -angle) {
        u = 1.0f;
        inCone = false;
    } else if (g > angle) {
        u = 0.0f;
        inCone = false;
    } else {
        // With an angle of 45, a target 22.5 degrees toward +g gives 1 - 67.5 / 90 = 0.25, and one
        // dead ahead 0.5. The edges meet the fixed values above without a jump.
        u = 1.0f - (g + angle) / (2.0f * angle);
    }
    const float distance = std::sqrt(DistanceSquared(here, there));
    float v = 0.5f;
    if (distance > 0.0f) {
        // The angle from straight up, less 90: level is 0 and a target above is negative, which is
        // why height raises v. The clamp keeps rounding from handing acos a value outside its
        // range.
        const float e =
            std::acos(std::clamp((there[2] - here[2]) / distance, -1.0f, 1.0f)) * kDegrees - 90.0f;
        if (e > 26.5f) {
            v = 0.0f;
            inCone = false;
        } else if (e < -26.5f) {
            v = 1.0f;
            inCone = false;
        } else {
            // The factor is 1 / 53, the full height of the cone: e = 13.25 gives 1 - 39.75 / 53 =
            // 0.25.
            v = 1.0f - (e + 26.5f) * 0.018867925f;
        }
    }
    // A gunner's blend jumps straight to the wanted values; the easing below is for everyone else,
    // and for a gunner whose target is outside the cone.
    if (turretFire && inCone) {
        m_u = u;
        m_v = v;
        return true;
    }
    // The factor is 1 / 270, so the aim sweeps at 270 degrees a second: with an angle of 45 the
    // step is 3 * dt, and going from 0 to 1 takes a third of a second.
    const float step = dt / (2.0f * angle * 0.0037037036f);
    auto toward = [step](float& value, float wanted) { value += std::clamp(wanted - value, -step, step); };
    toward(m_u, u);
    toward(m_v, v);
    return inCone;
}

// Aims with the torso while the target is in the cone and turns the whole body once it is not.
// AI_TURNING remembers the turn, so the body goes on until Face reports it done, even if the
// target is back in the cone before that.
void GenericAIObject::AimTorso(float angle) {
    const bool inCone = UpdateAimBlend(angle);
    if (m_target == nullptr)
        m_flags &= ~AI_TURNING;
    else if (!inCone)
        m_flags |= AI_TURNING;
    // Also the guard for the code below: without a target the flag has just been cleared, so
    // m_target is not null past this point.
    if ((m_flags & AI_TURNING) == 0) {
        StopTurning();
        return;
    }
    float there[3];
    m_target->GetLocation(there);
    if (Face(there)) m_flags &= ~AI_TURNING;
}

// --- Shots ---------------------------------------------------------------------------------------

void GenericAIObject::FireShot(Object* target, int32_t hand, bool forwardOnly, bool showOnly) {
    if (target == nullptr) {
        if (m_turret != nullptr) return;
        // The hand is chosen before the weapon is fetched, because the bag is asked for its
        // current one.
        m_weaponBag.SetHand(hand);
        auto* weapon = dynamic_cast<WeaponObject*>(m_weaponBag.GetCurrentWeapon());
        if (weapon == nullptr) return;
        if (forwardOnly) {
            float muzzle[3], direction[3];
            weapon->GetMuzzlePoint(muzzle, direction);
            const float point[3] = {muzzle[0] + direction[0] * 1000.0f, muzzle[1] + direction[1] * 1000.0f,
                                    muzzle[2] + direction[2] * 1000.0f};
            WeaponObject::FireAt(point, weapon, nullptr, nullptr, showOnly);
        } else {
            WeaponObject::FireAtAimPoint(weapon);
        }
        return;
    }
    if (m_target == nullptr || !m_target->IsAlive()) return;
    m_weaponBag.SetHand(hand);
    auto* weapon = dynamic_cast<WeaponObject*>(m_weaponBag.GetCurrentWeapon());
    float point[3];
    GetAimPoint(point, target, "ref_hit_00");
    float here[3];
    GetLocation(here);
    const float d2 = XYDistanceSquared(here, point);
    auto* turret = dynamic_cast<TurretObject*>(m_turret);
    const bool gunner = turret != nullptr && (m_flags & AI_TURRET_GUNNER) != 0;
    // 3: straight along the muzzle.
    if (d2 == 0.0f || (m_flags3 & AI3_TURRET_FIRE) != 0) {
        if (turret != nullptr) {
            // Through the turret: from its muzzle toward where the target will be.
            if (!gunner) return;
            float muzzle[3], direction[3];
            turret->GetMuzzlePoint(muzzle, direction);
            float lead[3];
            Object::PredictIntercept(lead, target, muzzle, 360.0f, true);
            const float to[3] = {lead[0] - muzzle[0], lead[1] - muzzle[1], lead[2] - muzzle[2]};
            const float length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
            // If the predicted point falls on the muzzle itself, the muzzle's own direction is
            // kept.
            if (length > 0.0f)
                for (int i = 0; i < 3; ++i) direction[i] = to[i] / length;
            const float at[3] = {muzzle[0] + direction[0] * 128.0f, muzzle[1] + direction[1] * 128.0f,
                                 muzzle[2] + direction[2] * 128.0f};
            FireTurret(turret, at, target, showOnly);
            return;
        }
        if (weapon == nullptr) return;
        float muzzle[3], direction[3];
        weapon->GetMuzzlePoint(muzzle, direction);
        const float at[3] = {muzzle[0] + direction[0] * 128.0f, muzzle[1] + direction[1] * 128.0f,
                             muzzle[2] + direction[2] * 128.0f};
        WeaponObject::FireAt(at, weapon, target, "ref_hit_00", showOnly);
        return;
    }
    // 4: the spread, smaller near the target.
    const float sideways = RandRange(-m_inaccuracyXY, m_inaccuracyXY);
    const float up = RandRange(0.0f, m_inaccuracyHeight);
    const bool infinite = (m_flags & AI_INFINITE_RANGE) != 0;
    const float a = infinite ? m_accuracyInfiniteMin : m_accuracyMin;
    const float b = infinite ? m_accuracyInfiniteMax : m_accuracyMax;
    const float scale = ShotSpreadScale(d2, a, b);
    const float d = std::sqrt(d2);
    // The unit vector at right angles to the line of fire, level with the ground: a target along
    // +x gives (0, 1), so the error moves the point across the view and not nearer or farther.
    const float across[2] = {-(point[1] - here[1]) / d, (point[0] - here[0]) / d};
    point[0] += across[0] * sideways * scale;
    point[1] += across[1] * sideways * scale;
    point[2] += up * scale;
    if (turret != nullptr) {
        // An AI at the turret that is not its gunner fires nothing, not even its own weapon.
        if (gunner) FireTurret(turret, point, target, showOnly);
        return;
    }
    if (weapon == nullptr) return;
    WeaponObject::FireAt(point, weapon, target, "ref_hit_00", showOnly);
    if (DebugChannel_IsActive()) {
        // The counters as the shot found them: rounds left in the clip and
        // in the burst, this shot included.
        char line[128];
        std::snprintf(line, sizeof(line), "ai %u %s round %d burst %d at %s", unsigned(GetDebugNumber()),
                      showOnly ? "shows" : "fires", int(m_roundCount), int(m_burstCount),
                      target->GetTemplateName());
        DebugChannel_Note(line);
    }
}

// Fires the turret at a point; the target serves only for the line on the debug channel.
void GenericAIObject::FireTurret(TurretObject* turret, const float* point, Object* target, bool showOnly) {
    // A shown shot is only the muzzle flash.
    if (showOnly) {
        turret->StartMuzzleFx(false);
        return;
    }
    turret->CanFire(false);
    turret->Fire(false, point);
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "ai %u fires at %s", unsigned(GetDebugNumber()),
                      target->GetTemplateName());
        DebugChannel_Note(line);
    }
}

float GenericAIObject::ShotSpreadScale(float d2, float a, float b) {
    if (d2 <= a * a) return 0.1f;
    if (d2 >= b * b) return 1.0f;
    return std::max(0.1f, (d2 - a * a) / (b * b - a * a));
}

// --- Turret firing -------------------------------------------------------------------------------

bool GenericAIObject::FireTurretBurst(const int32_t* fire, const int32_t* idle, float u, float v) {
    TurretObject* turret = AsTurret(m_turret);
    if (turret == nullptr) return false;
    const bool stig = turret->GetTurretKind() == 1;
    const float dt = Dt();
    auto play = [&](const int32_t* types, bool loop) {
        if (stig)
            PlayAnimTypeLayered(types[0], types[1], types[2], types[3], loop, 0, u, v);
        else
            PlayAnimType(types[0], loop, false, false, false, 0);
    };
    if (m_clipDelay > 0.0f) {
        play(idle, true);
        m_clipDelay -= dt;
        return false;
    }
    // The animation in play tells whether a burst is running, so no separate flag is needed.
    if (m_curAnimType[0] != fire[0]) {
        if (m_burstDelay > 0.0f) {
            m_burstDelay -= dt;
            return false;
        }
        if (m_roundCount > 0 && m_burstCount > 0) {
            play(fire, true);
            return true;
        }
    } else if ((m_roundCount > 0 && m_burstCount > 0) || (!stig && !AnimationFinished())) {
        // 3: the shots come from the fire animation's events.
        play(fire, true);
        return true;
    }
    const bool isStig = stig;
    const float clipMin = isStig ? m_stigClipDelayMin : m_forgeClipDelayMin;
    const float clipMax = isStig ? m_stigClipDelayMax : m_forgeClipDelayMax;
    if (m_roundCount <= 0) {
        // With 2 clips left the count becomes 1 and a pause follows; with 1 it becomes 0, there is
        // no pause, and the cleared flag asks for a new set of clips.
        if (--m_clipCount <= 0)
            m_flags &= ~AI_WEAPON_READY;
        else
            m_clipDelay = RandRange(clipMin, clipMax);
        play(idle, true);
        return false;
    }
    const float burstDelayMin = isStig ? m_stigBurstDelayMin : m_forgeBurstDelayMin;
    const float burstDelayMax = isStig ? m_stigBurstDelayMax : m_forgeBurstDelayMax;
    const int32_t burstMin = isStig ? m_stigBurstMin : m_forgeBurstMin;
    const int32_t burstMax = isStig ? m_stigBurstMax : m_forgeBurstMax;
    m_burstDelay = RandRange(burstDelayMin, burstDelayMax);
    // Held to the rounds left, as in ResetFireCounts, and drawn together with its pause so that
    // the next burst is ready when the pause ends.
    m_burstCount = std::min(RandInt(burstMin, burstMax), m_roundCount);
    play(idle, true);
    return false;
}
