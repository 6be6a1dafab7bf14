// The animation events of the AI characters (the words of their animations'
// note tracks that the note commands leave to the object) and the small
// operations every AI class shares: the melee blow, hiding and showing
// objects, the army's count and the leap at the player. The shots that
// "fire" and "fire_alt" start are fired in ai_fighting.cpp.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/anim/anm_anim.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/level/level_manager.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/projectile.h"
#include "game/player/turret_object.h"
#include "game/player/weapon_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

// Tag ranges come from data: a range wider than this is cut, so that a
// hashed name read as a range cannot stall a frame.
constexpr uint32_t kMaxTagRange = 64;

// The firing types during which "fire" and "fire_alt" shoot.
bool IsFiringType(int32_t type) {
    // OnAnimEvent treats two of these apart: 106 ignores "fire_alt" and shoots only while
    // CanTurretEngage agrees, and 104 fires without a target, as a mounted gun does.
    return type == AI_ANIM_FIRE_BL || type == 133 || type == 106 || type == 104;
}

// Whether a shot is only shown (the muzzle effect, no projectile): the AI
// waits for a firing slot, the topsy-turvy effect runs, the bunch-of-fives
// mode is on or a black hole is sucking.
bool ShowOnly(uint32_t flags2) {
    // Without a game the timer and mode tests are skipped, and the slot flag and the black hole
    // list alone decide.
    Game* game = g_game;
    if ((flags2 & AI2_WAITING_FOR_SLOT) != 0) return true;
    if (game != nullptr && (game->m_aiGlobals.topsyTurvyTimer > 0.0f || game->m_aiGlobals.isBOFMode != 0))
        return true;
    KIV_List* holes = SystemList(OBJLIST_BLACK_HOLES);
    return holes != nullptr && holes->GetCount() != 0;
}

// Climbs the lock parents to the outermost object, so something riding on another yields its
// carrier. Null gives null, and the chain of parents must not form a loop or the walk would not
// end.
Object* Top(Object* object) {
    while (object != nullptr && object->GetLockParent() != nullptr) object = object->GetLockParent();
    return object;
}

// Creates the template at the AI's transform; the AI ignores collisions with it.
Object* CreateBeside(GenericAIObject* ai, const char* name) {
    KIV_Matrix at;
    // Called through the AI, so during a bound IC animation this is the animated place and not the
    // one the object system holds.
    ai->GetTransform(&at);
    Object* made = CreateObject(nullptr, name, Object::System(), &at, ai->GetSpawnFlags(), nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (made != nullptr) ai->SetNoCollide(made, true);
    return made;
}

// Every object of the list with the tag (the list's walk is finished before any is touched).
std::vector<Object*> ObjectsWithTag(uint32_t tag) {
    // The pointers are plain and hold nothing, so the result is meant to be used at once and not
    // kept across frames.
    std::vector<Object*> found;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_ALL), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->GetTagValue() == tag && object->IsAlive()) found.push_back(object);
    }
    return found;
}

}  // namespace

// --- Animation events ----------------------------------------------------------------------------

void GenericAIObject::OnAnimEvent(const void*, const char* keyword, const void* note, int32_t* index) {
    // Runs one note word through a chain of case-insensitive comparisons; a word that matches none
    // does nothing. Each argument read goes through index, so the reads must stay in the order of
    // the words in the note, and they come before the early returns and conditions that may drop
    // the event, so that its words are taken either way.
    if (keyword == nullptr || index == nullptr) return;
    const auto* args = static_cast<const ParsedNote*>(note);
    Game* game = g_game;
    auto is = [keyword](const char* name) { return strcasecmp(keyword, name) == 0; };
    const int32_t main = m_curAnimType[0];
    const bool firing = IsFiringType(main);
    if (firing && (is("fire") || (is("fire_alt") && main != 106))) {
        const bool alt = is("fire_alt");
        // A turret that cannot engage its target fires nothing, but the round and the burst are
        // still counted down below.
        if (main == 106 && !CanTurretEngage(m_target)) {
            // no shot
        } else if (m_roundCount <= 0 || m_burstCount <= 0) {
            if (!alt) return;
        } else if ((m_flags2 & AI2_MOUNTED_GUN) != 0 || main == 104) {
            FireShot(nullptr, alt ? 1 : 0, true, ShowOnly(m_flags2));
        } else {
            FireShot(m_target, alt ? 1 : 0, false, ShowOnly(m_flags2));
        }
        --m_roundCount;
        --m_burstCount;
    } else if (is("throw")) {
        // The bone is read even when no grenade will be thrown, so that index still moves past it.
        const char* bone = GetNoteArgString(args, index);
        if (!ShowOnly(m_flags2)) ThrowAtTarget(bone, "captain_grenade", false);
    } else if (is("hit")) {
        MeleeHit(m_target, m_h2hMax);
    } else if (is("anim_loop")) {
        const char* name = GetNoteArgString(args, index);
        // Leaves the bound state in step with the animation: the playback time is taken from the
        // main slot, then the flag is cleared so that GetLocation and its siblings go back to the
        // object's own transform.
        if ((m_icData.m_icFlags & IC_BOUND) != 0) {
            m_icData.m_time = GetAnimInfo(0)->curFrame;
            // The notes from the next tick on are still to come.
            const ANM_Anim* anim =
                m_icData.m_pAnim != nullptr ? m_icData.m_pAnim : GetAnimData(GetAnimInfo(0)->curAnimType);
            const float ticksPerSecond =
                anim != nullptr ? float(anim->timeScaleA) * float(anim->timeScaleB) : 0.0f;
            // With a start time of 0 and scales whose product is 30, the last time becomes m_time
            // + 1/30. With a start time of 10 it is m_time - 9/30. Without an animation or a rate
            // it equals m_time, which also avoids a division by zero.
            m_icData.m_timeLast =
                m_icData.m_time +
                (ticksPerSecond > 0.0f ? (1.0f - float(anim->startTime)) / ticksPerSecond : 0.0f);
            m_icData.m_icFlags &= ~IC_BOUND;
        }
        PlayAnimation(ANIM_RESTART | ANIM_LOOP, this, -1, name, nullptr, 0.25f, 0.0f, false);
    } else if (is("anim_full")) {
        ResumeICPlayback();
    } else if (is("anim_intro")) {
        // Two separate statements fix the order, intro first and loop second; as arguments of a
        // single call C++ could evaluate them either way round.
        const char* intro = GetNoteArgString(args, index);
        const char* loop = GetNoteArgString(args, index);
        m_flags2 |= AI2_IC_INTRO;
        // The loop's name is copied, cut to the buffer if too long, and kept for later while the
        // intro plays.
        std::snprintf(m_nextAnim, sizeof(m_nextAnim), "%s", loop);
        PlayAnimation(ANIM_RESTART, this, -1, intro, nullptr, 0.25f, 0.0f, false);
    } else if (is("play_sound_loop")) {
        const char* sound = GetNoteArgString(args, index);
        const char* bone = GetNoteArgString(args, index);
        KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
        // The old sound is stopped before m_eventSound is overwritten, since its handle would be
        // lost otherwise. GetAudioInfo later places the new sound at the bone named here.
        if (audio != nullptr) audio->StopSound(&m_eventSound, false);
        std::snprintf(m_sndICBoneName, sizeof(m_sndICBoneName), "%s", bone);
        if (audio != nullptr) m_eventSound = audio->PlaySoundAuto(sound, this, true, 0, 0);
    } else if (is("ready_roaming")) {
        StopICAnim(true);
        PlayStand();
        SetState(AI_STATE_IDLE);
    } else if (is("attention_guard") || is("ready_guard") || is("ready_roof")) {
        StopICAnim(true);
        // Only "attention_guard" passes 1; the other two words pass 0.
        HoldPosition(is("attention_guard") ? 1 : 0, 1);
        if (is("ready_roof")) {
            m_flags |= AI_LEDGE_DEATH;
            // The alternative IC object takes precedence. m_windowObject takes the partner over
            // before the two IC fields are emptied, and the local pointer is what carries it
            // across.
            Object* partner = m_altICObject != nullptr ? m_altICObject : m_icObject;
            if (partner != nullptr) {
                SetKeyframed(true);
                m_flags2 |= AI2_WINDOW;
                Hold(m_windowObject, partner);
                Hold<Object>(m_icObject, nullptr);
                Hold<Object>(m_altICObject, nullptr);
            }
        }
    } else if (is("trigger_charge")) {
        StopICAnim(true);
        AlertToTarget(nullptr);
    } else if (is("trigger_marker")) {
        // Negative numbers in the note wrap to large unsigned tags here; BoundedTagMax still keeps
        // the range short.
        const uint32_t minimum = uint32_t(GetNoteArgInt(args, index));
        const uint32_t maximum = uint32_t(GetNoteArgInt(args, index));
        StopICAnim(true);
        FollowSplineGroup(minimum, BoundedTagMax(minimum, maximum), 0, 0);
    } else if (is("fire_mode_on") || is("fire_mode_tag_on") || is("fire_mode_ai_on")) {
        if (is("fire_mode_tag_on")) {
            const uint32_t tag = uint32_t(GetNoteArgInt(args, index));
            SetTarget(FindByTag(nullptr, tag), 1);
        }
        m_flags &= ~AI_WEAPON_READY;
        ResetFireCounts();
        // Both mode bits are cleared before one is set, so changing from the tag mode to the AI
        // mode leaves no trace of the former. Plain "fire_mode_on" leaves both clear.
        m_flags2 &= ~(0x1000u | 0x2000u);
        m_flags2 |= AI2_MOUNTED_GUN;
        if (is("fire_mode_tag_on")) m_flags2 |= 0x1000u;
        if (is("fire_mode_ai_on")) m_flags2 |= 0x2000u;
    } else if (is("fire_mode_off")) {
        // Undoes the flags of all three "on" words; the target chosen by tag stays.
        m_flags2 &= ~(AI2_MOUNTED_GUN | 0x1000u | 0x2000u);
    } else if (is("ic_loop")) {
        m_icData.m_looping = 1;
    } else if (is("ic_loop_snap")) {
        m_icData.m_looping = m_icData.m_loopSnap = 1;
    } else if (is("hide_tag") || is("unhide_tag")) {
        const uint32_t tag = uint32_t(GetNoteArgInt(args, index));
        // The objects are gathered first because hiding and showing change list membership.
        for (Object* object : ObjectsWithTag(tag)) is("hide_tag") ? HideObject(object) : ShowObject(object);
    } else if (is("hide")) {
        HideObject(this);
    } else if (is("unhide")) {
        ShowObject(this);
    } else if (is("create_projectile")) {
        const char* name = GetNoteArgString(args, index);
        const char* parentBone = GetNoteArgString(args, index);
        const char* childBone = GetNoteArgString(args, index);
        // One projectile at a time: while one is held, the event ends here, after its three names
        // have been read.
        if (m_projectile != nullptr) return;
        KIV_Matrix at;
        GetTransform(&at);
        Object* made = CreateObject(nullptr, name, System(), &at, GetSpawnFlags(), nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        if (made == nullptr) return;
        // Notes cannot leave an argument out, so the word "null" stands for no bone.
        auto bone = [](const char* text) { return strcasecmp(text, "null") == 0 ? nullptr : text; };
        LockObject(bone(parentBone), this, made, bone(childBone), 0, 0);
        Hold(m_projectile, made);
    } else if (is("create_object_sl")) {
        const char* name = GetNoteArgString(args, index);
        // The cap is checked before anything is made: with a maximum of 10, a tenth troop is still
        // created and an eleventh is not. Without a game there is no cap to read, so nothing is
        // made.
        if (game == nullptr || CountArmyTroops() >= game->m_aiGlobals.armyMaxGrunts) return;
        // The new object appears where the IC animation started, not where the AI has been carried
        // to since.
        Object* made = CreateObject(nullptr, name, System(), &m_icData.m_startTransform, GetSpawnFlags(),
                                    nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (made == nullptr) return;
        if (auto* troop = dynamic_cast<GenericAIObject*>(made); troop != nullptr && game->m_player != nullptr)
            troop->SetTarget(game->m_player, 1);
        ++game->m_missionInfo.stats[1];
    } else if (is("unlock_ic_object")) {
        DropLadderObject(true);
    } else if (is("ic_pause")) {
        // The velocity is zeroed first so that the AI does not drift on through the pause.
        static const float kStill[3] = {0.0f, 0.0f, 0.0f};
        SetLinearVelocity(kStill);
        SetState(AI_STATE_IC_PAUSE);
    } else if (is("flying")) {
        SetCollisionLayer(0x100, nullptr);
    } else if (is("freefall_marker_range") || is("freefall_defend_radius")) {
        m_markerTagMin = uint32_t(GetNoteArgInt(args, index));
        // The minimum was stored by the line before, so the bound is worked out from the new
        // value.
        m_markerTagMax = BoundedTagMax(m_markerTagMin, uint32_t(GetNoteArgInt(args, index)));
        FreeFall(is("freefall_marker_range") ? AI_STATE_START_SPLINE : AI_STATE_WANDER, true);
    } else if (is("freefall_attack")) {
        FreeFall(AI_STATE_ALERTED, true);
    } else if (is("freefall_attack_village")) {
        m_priorityTagMin = uint32_t(GetNoteArgInt(args, index));
        m_priorityTagMax = BoundedTagMax(m_priorityTagMin, uint32_t(GetNoteArgInt(args, index)));
        m_stateTimer = 0.0f;
        FreeFall(AI_STATE_IDLE, false);
    } else if (is("q112") || is("q112_marker")) {
        const bool marker = is("q112_marker");
        const char* bone = GetNoteArgString(args, index);
        int32_t minimum = 0, maximum = 0;
        // Only the marker word carries two tags; reading them for plain "q112" would take words
        // that belong to whatever follows.
        if (marker) {
            minimum = GetNoteArgInt(args, index);
            maximum = GetNoteArgInt(args, index);
        }
        Object* made = SpawnAtBone(bone, this, marker ? "q112_boss" : "q112", nullptr, 0, 0, nullptr, 0, 0);
        if (made == nullptr) return;
        auto* other = dynamic_cast<GenericAIObject*>(made);
        if (other != nullptr) {
            other->SetNoCollide(this, true);
            // Made at a bone it is held keyframed there; it falls from it.
            other->SetKeyframed(false);
            // The walker falls and looks about; the boss drops onto its
            // markers (the range's first tag, its sequences up to the last).
            if (marker)
                other->DropIn(std::max(maximum, 0), uint32_t(minimum));
            else
                other->StartFall();
        }
        // Only the plain walker is added to the count; the boss is not.
        if (!marker && game != nullptr) ++game->m_missionInfo.stats[1];
    } else if (is("ragdoll")) {
        // Sampled before StopICAnim and DieFlung run, so that the choice below rests on the state
        // in which the note found the AI.
        const bool bound = (m_icData.m_icFlags & IC_BOUND) != 0;
        StopICAnim(false);
        DieFlung(nullptr, false);
        if (bound) PlayAnimType(AI_ANIM_STAND_TL, true, false, false, false, 0);
    } else if (is("base_defend")) {
        // Both numbers are read even without a game to store them in, so that index passes them.
        const int32_t firing = GetNoteArgInt(args, index);
        const int32_t scaling = GetNoteArgInt(args, index);
        if (game != nullptr) {
            game->m_aiGlobals.maxFiring = firing;
            game->m_aiGlobals.maxScale = scaling;
        }
    } else if (is("invincible") || is("vulnerable")) {
        SetInvulnerable(is("invincible"));
    } else if (is("orient")) {
        // The three orient words keep AI2_IC_STOPPED and 0x40 exclusive: "orient" leaves the first
        // set, "orient2d" the second and "orient_off" neither.
        m_flags2 |= AI2_IC_STOPPED;
        m_flags3 &= ~0x40u;
    } else if (is("orient2d")) {
        m_flags2 &= ~AI2_IC_STOPPED;
        m_flags3 |= 0x40u;
    } else if (is("orient_off")) {
        m_flags2 &= ~AI2_IC_STOPPED;
        m_flags3 &= ~0x40u;
    } else if (is("powderkeg")) {
        CreateBeside(this, "powderkeg_bomber");
    } else if (is("health")) {
        CreateBeside(this, "shootable_health");
    } else if (is("token_or_health")) {
        const char* level = game != nullptr && game->m_levelManager != nullptr
                                ? game->m_levelManager->GetLevelName(true)
                                : nullptr;
        // A level name exists only if the game does, so the call needs no test of its own. With no
        // level name the token counts as not collected, and a token is made.
        const bool collected = level != nullptr && game->IsUnlocked(level, 2);
        CreateBeside(this, collected ? "shootable_health" : "shootable_token");
    } else if (is("turret_upgrade")) {
        CreateBeside(this, "shootable_turret_upgrade");
    } else if (is("no_notetracks")) {
        m_flags3 |= 0x1000u;
    }
}

// Returns the last tag of a range of at most kMaxTagRange tags. From 100 to 500 it gives 163,
// which is 64 tags; from 100 to 120 it stays 120. A reversed range shrinks to its first tag, and
// testing that first keeps the unsigned subtraction from wrapping.
uint32_t GenericAIObject::BoundedTagMax(uint32_t minimum, uint32_t maximum) {
    if (maximum < minimum) return minimum;
    return maximum - minimum >= kMaxTagRange ? minimum + kMaxTagRange - 1 : maximum;
}

// Starts a fall and records what comes after it: m_nextState and the four m_nextAnimType entries.
// With keepTypes the AI returns to what it was playing, otherwise to the standing types.
void GenericAIObject::FreeFall(int32_t nextState, bool keepTypes) {
    StopICAnim(false);
    m_fallTimer = 5000.0f;
    if (keepTypes) {
        // Copied before PlayAnimType starts the fall, so these are the types from before it. The
        // size is that of the destination, which must not outgrow either source.
        std::memcpy(m_nextAnimType, m_curAnimType, sizeof(m_nextAnimType));
    } else {
        const int32_t stand[4] = {AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR};
        std::memcpy(m_nextAnimType, stand, sizeof(m_nextAnimType));
    }
    PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
    m_nextState = nextState;
    m_flags3 |= AI3_MAY_PARACHUTE;
    SetState(AI_STATE_FALLING);
}

// --- Shared operations ---------------------------------------------------------------------------

void GenericAIObject::MeleeHit(Object* target, float range) {
    // A blow lands only between the living; a target lost since the animation began simply makes
    // it miss.
    if (IsDead() || target == nullptr || target->IsDead()) return;
    float here[3], there[3];
    GetLocation(here);
    target->GetLocation(there);
    // Squares are compared to save a root. Height is ignored, and a target at exactly the range is
    // missed.
    if (XYDistanceSquared(here, there) >= range * range) return;
    // A substring test, so "q112_boss" counts as big as well as "q112".
    const bool big = std::strstr(GetTemplateName(), "q112") != nullptr;
    DamageRecord record{};
    record.flags = DAMAGE_MELEE;
    std::memcpy(record.point, here, sizeof(here));
    record.part = -1;
    record.amount = big ? 100.0f : 50.0f;
    record.impactForce = big ? 13000.0f : 6500.0f;
    // The upward part keeps the length above zero even when both stand on the same spot, so the
    // division below holds. For an offset of (3, 4) and 0.8 upward the length is about 5.06 and
    // the push (0.59, 0.79, 0.16); the closer the target, the steeper the push.
    float push[3] = {there[0] - here[0], there[1] - here[1], RandRange(0.7f, 0.9f)};
    const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
    for (int i = 0; i < 3; ++i) record.push[i] = push[i] / length;
    record.source = record.originator = this;
    target->Damage(&record);
    if (DebugChannel_IsActive()) {
        char line[128];
        std::snprintf(line, sizeof(line), "ai %u blow at %s damage %.1f health %.1f",
                      unsigned(GetDebugNumber()), target->GetTemplateName(), record.amount,
                      target->GetHealth());
        DebugChannel_Note(line);
    }
}

// Takes the object out of sight, moves it to another collision layer and drops it from five target
// lists. ShowObject names the same five, so a list added to one belongs in the other too.
void GenericAIObject::HideObject(Object* object) {
    if (object == nullptr) return;
    object->SetVisible(false);
    object->SetCollisionLayer(0x4000, nullptr);
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14,
                     OBJLIST_TARGETS_8})
        object->RemoveFromList(SystemList(list));
}

// Does not look up the state from before the hiding: the layer is a fixed value and the object
// joins all five lists.
void GenericAIObject::ShowObject(Object* object) {
    if (object == nullptr) return;
    object->SetVisible(true);
    object->SetCollisionLayer(0x170001, nullptr);
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14,
                     OBJLIST_TARGETS_8})
        if (!object->IsInList(SystemList(list))) object->AddToList(SystemList(list));
}

// A list that does not exist counts as an empty army, so the cap in "create_object_sl" then leaves
// room.
int32_t GenericAIObject::CountArmyTroops() {
    KIV_List* army = SystemList(OBJLIST_ARMY);
    return army != nullptr ? int32_t(army->GetCount()) : 0;
}

// Launches the AI at the player on a ballistic path. The rise sets the upward speed, the rise
// divided by that speed gives a time, and the distance over that time gives the horizontal speed
// used to lead the target.
void GenericAIObject::LeapAtPlayer() {
    Game* game = g_game;
    // A player locked to something else is replaced by the outermost object that carries it.
    Object* player = game != nullptr ? Top(game->m_player) : nullptr;
    if (player == nullptr) return;
    SetAnchorFlag(false);
    DetachAnchor();
    // Its "ref_hit_00" point, else its centre.
    float goal[3], here[3];
    player->GetHitPoint(goal);
    GetLocation(here);
    // The timers are set before the height test, so an attempt that ends in removal also delays
    // the next leap.
    game->m_aiTimers.lastLeapTime = g_kivClock.now;
    game->m_aiTimers.nextLeapDelay = RandRange(2.0f, 10.0f);
    const float h = (goal[2] - here[2]) * RandRange(0.7f, 0.9f);
    // A player level with or below the AI cannot be leapt at and the AI is removed. Going on would
    // take the root of a negative number or divide by zero.
    if (h <= 0.0f) {
        Remove();
        return;
    }
    const float v = std::sqrt(128.6962f * h);
    const float horizontal = std::sqrt(XYDistanceSquared(here, goal));
    // For a rise of 8 and a distance of 10, v is about 32.1, the time 8 / 32.1 about 0.25 and s
    // about 40.1.
    const float s = horizontal / (h / v);
    PredictIntercept(goal, player, here, s, true);
    // Measured again from goal after the prediction, which was handed goal to work on.
    float d[2] = {goal[0] - here[0], goal[1] - here[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // Directly below the player there is no horizontal direction; d stays zero and the leap goes
    // straight up.
    if (length > 0.0f) {
        d[0] /= length;
        d[1] /= length;
    }
    // The prediction used the full s, but the launch uses half of it: about 20 in the example
    // above.
    const float velocity[3] = {d[0] * s * 0.5f, d[1] * s * 0.5f, v};
    // Released from keyframing before the velocity is set, so that physics can carry the leap.
    SetKeyframed(false);
    SetLinearVelocity(velocity);
    SetCollisionLayer(0x20000, nullptr);
    m_flags2 |= 0x8u;
    PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    SetState(AI_STATE_LEAP);
}

void GenericAIObject::ThrowAtTarget(const char* bone, const char* templateName, bool stick) {
    // The permission is used up even if there is no target to throw at.
    m_flags &= ~AI_MAY_THROW;
    if (m_target == nullptr) return;
    KIV_Matrix at;
    float start[3];
    if (bone != nullptr && GetBoneTransform(this, bone, &at, true, nullptr, nullptr, true, 0, false)) {
        // The translation lies in the fourth column of the row-ordered matrix: elements 3, 7 and
        // 11.
        start[0] = at.m[3];
        start[1] = at.m[7];
        start[2] = at.m[11];
    } else {
        // With no bone given or none found, the throw starts from the AI's own location.
        GetLocation(start);
    }
    float aim[3];
    GetAimPoint(aim, m_target, "ref_hit_00");
    Projectile* projectile = LaunchProjectileAt(start, aim, this, templateName);
    if (projectile == nullptr || !stick) return;
    // A sticking projectile is locked to the target at once, and a target that is an AI also holds
    // it in m_stickyBomb.
    LockObject(nullptr, m_target, projectile, nullptr, 0, 0);
    if (auto* character = dynamic_cast<GenericAIObject*>(m_target)) Hold(character->m_stickyBomb, static_cast<Object*>(projectile));
}

// --- Sound and transforms -----------------------------------------------------------------------

void GenericAIObject::GetAudioInfo(float* location, float* velocity, uint32_t* handle) {
    Game* game = g_game;
    // While the game is paused the outputs are left untouched, so the caller keeps the values it
    // passed in.
    if (game != nullptr && game->IsPaused()) return;
    // Only the looping sound started by "play_sound_loop" follows a bone. A stored handle of 0
    // means there is none, so it cannot match a handle of 0.
    const bool eventSound = handle != nullptr && m_eventSound != 0 && int32_t(*handle) == m_eventSound;
    if (!eventSound || IsDead()) {
        Object::GetAudioInfo(location, velocity, handle);
        return;
    }
    // The base class is given no location, as it comes from the bone below; it still handles the
    // velocity.
    Object::GetAudioInfo(nullptr, velocity, handle);
    KIV_Matrix at;
    if (GetBoneTransform(this, m_sndICBoneName, &at, true, nullptr, nullptr, true, 0, false)) {
        if (location != nullptr) {
            location[0] = at.m[3];
            location[1] = at.m[7];
            location[2] = at.m[11];
        }
        return;
    }
    // Without its bone the sound has nowhere to be.
    if (KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr)
        audio->StopSound(&m_eventSound, false);
    if (location != nullptr) GetLocation(location);
}

// This and the next functions switch on IC_BOUND: while it is set, the place comes from the IC
// data and the object's own transform is bypassed. They must all change over together, or callers
// would see the AI in two places.
void GenericAIObject::GetLocation(float* out) {
    if ((m_icData.m_icFlags & IC_BOUND) == 0) return Object::GetLocation(out);
    out[0] = m_icData.m_instanceTransform.m[3];
    out[1] = m_icData.m_instanceTransform.m[7];
    out[2] = m_icData.m_instanceTransform.m[11];
}

void GenericAIObject::GetTransform(KIV_Matrix* out) {
    if ((m_icData.m_icFlags & IC_BOUND) == 0) return Object::GetTransform(out);
    *out = m_icData.m_instanceTransform;
}

// The pointer leads into the object itself while bound, so what it shows changes with the
// animation; copy it to keep a value.
const KIV_Matrix* GenericAIObject::GetTransformRef() {
    return (m_icData.m_icFlags & IC_BOUND) != 0 ? &m_icData.m_instanceTransform : Object::GetTransformRef();
}

// While bound no scale is applied: the result is the same matrix GetTransform gives.
void GenericAIObject::GetScaledTransform(KIV_Matrix* out) {
    if ((m_icData.m_icFlags & IC_BOUND) == 0) return Object::GetScaledTransform(out);
    *out = m_icData.m_instanceTransform;
}

const KIV_Matrix* GenericAIObject::GetScaledTransformRef() {
    return (m_icData.m_icFlags & IC_BOUND) != 0 ? &m_icData.m_instanceTransform
                                                : Object::GetScaledTransformRef();
}

// The root functions answer with the transform the IC animation started from, so they stay put
// while GetLocation follows the animated one.
void GenericAIObject::GetRootLocation(float* out) {
    if ((m_icData.m_icFlags & IC_BOUND) == 0) return Object::GetRootLocation(out);
    out[0] = m_icData.m_startTransform.m[3];
    out[1] = m_icData.m_startTransform.m[7];
    out[2] = m_icData.m_startTransform.m[11];
}

void GenericAIObject::GetRootTransform(KIV_Matrix* out) {
    if ((m_icData.m_icFlags & IC_BOUND) == 0) return Object::GetRootTransform(out);
    *out = m_icData.m_startTransform;
}

const KIV_Matrix* GenericAIObject::GetRootTransformRef() {
    return (m_icData.m_icFlags & IC_BOUND) != 0 ? &m_icData.m_startTransform : Object::GetRootTransformRef();
}

// --- Drawing -------------------------------------------------------------------------------------

bool GenericAIObject::IsInFrustum() {
    // Boarding a turret and a simulated ragdoll count as in view without a test, so the base class
    // cannot cull them.
    if (m_state == AI_STATE_TURRET_BOARD || IsRagdollSimulating()) return true;
    return Object::IsInFrustum();
}

void GenericAIObject::SetVisible(bool visible) {
    // The weapons are shown and hidden along with their bearer, which also covers HideObject and
    // ShowObject acting on an AI through this override.
    m_weaponBag.ShowWeapons(visible);
    Object::SetVisible(visible);
}

// --- The platoon of fake grunts --------------------------------------------------------------------
