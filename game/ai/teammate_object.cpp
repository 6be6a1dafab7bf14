// TeamateObject: Init, the player's commands, the formation, defending the
// player, the teammate states and the command banter.
#include "game/ai/teammate_object.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/player/targeting_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_text_widget.h"
#include "game/ui/ui_widget.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The m_state saved here is the teammate's own and is separate from GenericAIObject::m_state,
// which the shared behaviour uses. m_reportedState and m_hitFlags have no row: the first only
// filters debug notes and the second is set only while Damage runs.
const SaveTableEntry TeamateObject::CLASS(TeamateObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TeamateObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "TeamateObject"},
    SAVE_MEMBER(TeamateObject, m_oldState, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_state, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_nextICState, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_partner, SAVE_POINTER, nullptr),
    SAVE_MEMBER(TeamateObject, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_pathTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_goalLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_lastFront, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_gx, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_gy, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_spotStamp, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_commandTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_defendFront, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_waitErrorDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_chatTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_scanTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_attackTarget, SAVE_POINTER, nullptr),
    SAVE_MEMBER(TeamateObject, m_defendMinDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_delayDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_formationDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_formationAngle, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_triggerMarkerTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_markerRetryTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeamateObject, m_flags, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kRadians = 0.017453292f;
constexpr float kDefendUpdateLimit = 10.0f;  // seconds since the last target switch
constexpr uint32_t kBlockBit = 2;            // the path-grid bit of a dynamic obstacle
constexpr float kCloseInDistance = 8.0f;     // closing in ends this near the player (or its turret)

Object* PlayerOf() {
    return g_game != nullptr ? g_game->m_player : nullptr;
}

// An object has to pass both tests to count as living, and null fails. Held pointers can outlast
// the life of what they point to, so they are checked with this before use.
bool Living(Object* object) {
    return object != nullptr && object->IsAlive() && !object->IsDead();
}

float ScanTime() {
    // Three to seven seconds. The same draw spaces the idle animations, limits a spell of
    // attacking and sets how long a teammate stays near the player.
    return 3.0f + RandRange(0.0f, 4.0f);
}

// The player holds Fire.
bool PlayerFires() {
    ControlSystem* control = g_game != nullptr ? g_game->m_control : nullptr;
    return control != nullptr && control->IsActionDown(true, CONTROL_FIRE, CONTROL_THRESHOLD);
}

void NoteTeammate(const TeamateObject* mate, const char* what) {
    if (!DebugChannel_IsActive()) return;
    char line[96];
    std::snprintf(line, sizeof(line), "teammate %s %s", mate->GetTemplateName(), what);
    DebugChannel_Note(line);
}

// The direction turned by the angle (radians) about z.
void TurnZ(const float* in, float angle, float* out) {
    // Turns counter-clockwise seen from above: (1, 0) by 90 degrees becomes (0, 1). The height is
    // dropped.
    const float c = std::cos(angle), s = std::sin(angle);
    out[0] = in[0] * c - in[1] * s;
    out[1] = in[0] * s + in[1] * c;
    out[2] = 0.0f;
}

// A point the distance from the centre, along the reverse of the front turned by the angle.
void BehindPoint(const float* centre, const float* front, float distance, float angleDegrees, float* out) {
    // For a front of (0, 1), distance 30 and angle 20 the point lies at about (10.3, -28.2) from
    // the centre, and angle -20 gives (-10.3, -28.2). The centre's height is kept.
    float back[3] = {-front[0], -front[1], 0.0f};
    const float length = std::sqrt(back[0] * back[0] + back[1] * back[1]);
    if (length > 0.0f) {
        back[0] /= length;
        back[1] /= length;
    } else {
        // A front with no horizontal part cannot be normalised, so the point is placed as if the
        // front were +y.
        back[0] = 0.0f;
        back[1] = -1.0f;
    }
    float turned[3];
    TurnZ(back, angleDegrees * kRadians, turned);
    out[0] = centre[0] + distance * turned[0];
    out[1] = centre[1] + distance * turned[1];
    out[2] = centre[2];
}

// Shows a teammate text of the HUD; the widget times it out itself.
void ShowTeammateText(const char* key) {
    if (DebugChannel_IsActive()) {
        char line[64];
        std::snprintf(line, sizeof(line), "teammate text %s", key);
        DebugChannel_Note(line);
    }
    UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    if (ui == nullptr || !ui->HasLevelData()) return;
    if (UIWidget* widget = ui->FindTextWidget(key)) widget->m_widgetFlags |= UI_WIDGET_SHOWN;
}

// The player's command lines.
const char* const kPlayerReturn[] = {"rom50030_Return", "rom50031_Return", "rom50057_Return",
                                     "rom50058_Return"};
// The order matters: CommandBanter draws from the first three lines alone when the caped teammate
// is dead or absent, and from all six otherwise.
const char* const kPlayerAttack[] = {"rom50027_Attack", "rom50032_Attack", "rom50034_Attack",
                                     "ROM50117_Attack", "ROM50118_Attack", "ROM50119_Attack"};
const char* const kPlayerDefend[] = {"rom50028_Defend", "rom50029_Defend", "rom50114_Defend",
                                     "rom50116_Defend"};
// Entry 0 answers a return command. CommandBanter picks among entries 1 to 3 by number for the
// other commands, so a changed order or count must be matched there.
const char* const kCapedLines[] = {"q1111007_B_Return", "q1150039_Send", "Q1150116_Defend",
                                   "Q1150118_Defend"};
// Entry 0 answers a return command and entries 1 to 4 the others, again by number in
// CommandBanter.
const char* const kBombLines[] = {"jon25002_B_Return", "jon50025_Send", "jon50131_Attack", "JON50033_Defend",
                                  "JON50130_Defend"};

void PlayerSays(const char* name) {
    Object* player = PlayerOf();
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (player == nullptr) return;
    if (audio != nullptr) audio->PlaySoundAuto(name, player, false, 0, 0);
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "player says %s", name);
        DebugChannel_Note(line);
    }
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void TeamateObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    uint32_t trigger = 0;
    props.Tag("receive_trigger_activate", 0, &trigger);
    // Tested against incoming tags in OnTrigger. While it is not zero, JoinPlayer also refuses,
    // which keeps the teammate free for its tower walk.
    m_triggerData = int32_t(trigger);
    props.Float("delay_distance", 50.0f, &m_delayDist);
    props.Float("defend_min_distance", 100.0f, &m_defendMinDist);
    props.Float("formation_distance", 30.0f, &m_formationDist);
    props.Float("formation_angle", 20.0f, &m_formationAngle);
    // 2: the teammates pick targets among the characters and stand with the player.
    Hold<TeamateObject>(m_partner, nullptr);
    Hold<Object>(m_attackTarget, nullptr);
    if (ObjectSystem* system = System()) {
        // Targets come from OBJLIST_AI, and the teammate takes itself off that list so that a
        // search through it cannot return a teammate. It joins OBJLIST_SQUAD, the list that a
        // SquadObject targets.
        m_targetList = system->GetList(OBJLIST_AI);
        m_ignoreList = system->GetList(OBJLIST_SQUAD);
        RemoveFromList(system->GetList(OBJLIST_TARGETS_8));
        RemoveFromList(system->GetList(OBJLIST_AI));
        AddToList(system->GetList(OBJLIST_SQUAD));
    }
    m_flags = 0;
    m_commandTimer = 0.0f;
    m_spotStamp = 0.0f;
    m_chatTimer = 0.0f;
    m_scanTimer = ScanTime();
    // -1 stands for no grid cell. UpdateFormationGoal also stores it when there is no built grid.
    m_gx = m_gy = -1;
    if (!IsAlive()) return;
    // 4: a teammate that starts in a scripted animation waits for it.
    if (IsPlayingICAnim()) {
        // The flag makes HandleCommands and ReturnToPlayer refuse until the animation ends. Update
        // then clears it and goes to TEAMMATE_ATTACK, where StepAttack sends a teammate without a
        // target on to its formation.
        m_flags |= TEAMMATE_DISABLED;
        m_state = TEAMMATE_SCRIPTED;
        m_nextICState = TEAMMATE_ATTACK;
        return;
    }
    if (m_triggerData != 0) {
        props.Tag("tower_marker_tag", 0, &m_triggerMarkerTag);
        props.Tag("obj_tag", 0, &m_objTag);
        if (m_triggerMarkerTag == 0) {
            KIV_DebugPrint("Teammate %s has an activation trigger but no tower marker; trigger ignored",
                           GetTemplateName());
            // OnTrigger starts the walk only with a marker tag, so a trigger kept without one
            // would do nothing except make JoinPlayer refuse.
            m_triggerData = 0;
        }
    }
    HoldPosition(0, 1);
    SetTeammateState(TEAMMATE_FOLLOW);
    m_stateTimer = 2.0f + RandRange(0.0f, 3.0f);
}

void TeamateObject::Remove() {
    // Two teammates normally hold each other as partners. Letting go here breaks that circle, so
    // neither keeps the other from being freed.
    Hold<TeamateObject>(m_partner, nullptr);
    Hold<Object>(m_attackTarget, nullptr);
    GenericAIObject::Remove();
}

bool TeamateObject::OnTrigger(Object* sender, uint32_t tag) {
    if (m_triggerMarkerTag != 0 && tag != 0 && int32_t(tag) == m_triggerData) {
        // Cleared before the walk starts, so the trigger works once. The call below goes to Object
        // directly, past the shared AI's own trigger handling.
        m_triggerData = 0;
        StartTowerWalk();
        Object::OnTrigger(sender, tag);
        return false;
    }
    return GenericAIObject::OnTrigger(sender, tag);
}

// --- What the player calls -----------------------------------------------------------------------

void TeamateObject::QueueCommand(int32_t action) {
    // Only marks the command. HandleCommands carries it out from Update, so a command given while
    // a teammate is down waits until it is up again. Other codes are ignored.
    if (action == TEAMMATE_COMMAND_SEND)
        m_flags |= TEAMMATE_SEND_QUEUED;
    else if (action == TEAMMATE_COMMAND_RETURN)
        m_flags |= TEAMMATE_RETURN_QUEUED;
}

void TeamateObject::JoinPlayer(Object* player) {
    // Refuses during a scripted animation and while a tower trigger is pending. Otherwise the
    // teammate is placed straight at its formation point, without walking there.
    if (player == nullptr || IsPlayingICAnim() || m_triggerData != 0) return;
    m_gx = m_gy = -1;
    player->GetForward(m_lastFront);
    player->GetLocation(m_goalLoc);
    // The goal and front are set before FormationPoint is asked, because the formation around a
    // held spot is computed from them.
    std::memcpy(m_defendFront, m_lastFront, sizeof(m_defendFront));
    float spot[3];
    if (FormationPoint((m_flags & TEAMMATE_OTHER_SIDE) != 0, spot)) {
        float here[3];
        GetLocation(here);
        // Keeps the teammate's own height; DropToGround then settles it on the ground at the new
        // place.
        spot[2] = here[2];
        SetPosition(false, spot);
        DropToGround(1000.0f, 10000.0f);
        // Without replanning this only records the grid cell of the goal. No path is needed, as
        // the teammate already stands there.
        UpdateFormationGoal(false, false, false);
    }
    MarkPathObstacle(1, 2);
    GetLocation(m_startLoc);
    // The other teammate becomes the partner.
    const char* other = IsCaped() ? "molmer" : "q111";
    if (ObjectSystem* system = System())
        SetPartner(dynamic_cast<TeamateObject*>(system->FindObjectByTemplateName(other)));
    // With both flags set the formation follows the player. FormationPoint uses the spot only when
    // TEAMMATE_HOLDING_SPOT is set and TEAMMATE_DEFENDING_PLAYER is not.
    m_flags |= TEAMMATE_HOLDING_SPOT | TEAMMATE_DEFENDING_PLAYER;
}

bool TeamateObject::SetPartner(TeamateObject* partner) {
    // The old partner is let go even if the new one is refused, so passing null clears the link.
    // Only this side changes: the other teammate keeps its own partner pointer.
    Hold<TeamateObject>(m_partner, nullptr);
    if (partner == nullptr || partner == this || !partner->IsAvailable()) return false;
    Hold(m_partner, partner);
    return true;
}

void TeamateObject::DefendPlayer(Object* attacker) {
    if ((m_flags & TEAMMATE_ATTACKING) != 0 || !Living(attacker) || IsDead()) return;
    if (!(g_kivClock.now - m_updateLastTime < kDefendUpdateLimit)) return;
    // The range test is the overridden one, so a teammate that holds a spot ignores an attacker
    // outside the defended circle.
    if (!IsTargetInRange(attacker, m_firingRange)) return;
    // The attacker must be on the target list, so a hit on the player from someone who is not an
    // enemy does not turn the teammate on them.
    if (m_targetList == nullptr || !attacker->IsInList(m_targetList)) return;
    DropTarget();
    // Calls the shared version directly, past the override that refuses while a commanded target
    // lives.
    GenericAIObject::AttackTarget(attacker, 0, 0);
}

// --- Formation -----------------------------------------------------------------------------------

bool TeamateObject::FormationPoint(bool otherSide, float* out) {
    // Two kinds of formation: around the player, or around a commanded spot. The first is used
    // unless a spot is held without defending the player, and it fails only when there is no
    // player.
    if ((m_flags & TEAMMATE_HOLDING_SPOT) == 0 || (m_flags & TEAMMATE_DEFENDING_PLAYER) != 0) {
        Object* player = PlayerOf();
        if (player == nullptr) return false;
        KIV_Matrix at;
        if (GetBoneTransform(player, otherSide ? "ref_q_00" : "ref_molmer_00", &at, true, nullptr, nullptr,
                             true, 0, false)) {
            // Elements 3, 7 and 11 are the translation column of the matrix, the world position of
            // the point.
            out[0] = at.m[3];
            out[1] = at.m[7];
            out[2] = at.m[11];
            return true;
        }
        // A player model without the formation points: the same places
        // behind the player that a spot's formation takes.
        float centre[3], front[3];
        player->GetLocation(centre);
        player->GetForward(front);
        BehindPoint(centre, front, m_formationDist, otherSide ? m_formationAngle : -m_formationAngle, out);
        return true;
    }
    // The held spot and the player's front at the moment of the command stay fixed, so the
    // formation does not turn when the player does.
    BehindPoint(m_goalLoc, m_defendFront, m_formationDist, otherSide ? m_formationAngle : -m_formationAngle,
                out);
    return true;
}

bool TeamateObject::UpdateFormationGoal(bool replan, bool, bool force) {
    float goal[3];
    // Returns false when there is no point to go to or when it lies off a built grid. Callers then
    // leave the state as it is.
    if (!FormationPoint((m_flags & TEAMMATE_OTHER_SIDE) != 0, goal)) return false;
    PathingGrid* grid = Grid();
    int32_t column = -1, row = -1;
    if (grid != nullptr && grid->IsBuilt() && !grid->WorldToCell(goal[0], goal[1], &column, &row))
        return false;
    if (replan) {
        float current[3];
        const bool hasEnd = PathingGrid::GetPathEnd(this, current);
        // Searches again only when the goal has moved more than 1 unit on either axis from the end
        // of the current path. StepMoveToGoal asks every quarter second, so this saves most of the
        // searches while the player stands still.
        if (!hasEnd || std::fabs(current[0] - goal[0]) > 1.0f || std::fabs(current[1] - goal[1]) > 1.0f) {
            // The player's and the partner's cells count as blocked while the path is searched.
            struct Blocked {
                int32_t column, row;
            } blocked[2];
            int blockedCount = 0;
            for (Object* other : {PlayerOf(), static_cast<Object*>(m_partner)}) {
                if (other == nullptr || grid == nullptr || !grid->IsBuilt()) continue;
                float there[3];
                other->GetLocation(there);
                int32_t c = 0, r = 0;
                // A cell that is already blocked is skipped and not recorded, so the clean-up
                // below cannot clear a bit set by someone else. If the player and the partner
                // share a cell, it is set and cleared once.
                if (!grid->WorldToCell(there[0], there[1], &c, &r) ||
                    (grid->GetCellBits(r, c) & kBlockBit) != 0)
                    continue;
                grid->SetCellBits(r, c, kBlockBit, true);
                blocked[blockedCount++] = {c, r};
            }
            int32_t result = 0;
            if (grid != nullptr && grid->IsBuilt())
                result = grid->SetGoal(this, goal, nullptr, false, true, false, false);
            if (result != 0 || !force) {
                // While a spot is held m_goalLoc is the centre of the formation and must not be
                // replaced by the teammate's own place in it.
                if ((m_flags & TEAMMATE_HOLDING_SPOT) == 0) std::memcpy(m_goalLoc, goal, sizeof(goal));
                SetAIFlag(m_flags, TEAMMATE_PATH_PLANNED, result != 0);
            }
            if (result == 0) {
                // No path: straight toward the goal for a while, content with getting near.
                m_pathTimer = 2.0f;
                if (grid != nullptr) grid->GoTo(goal, nullptr, 1, 0, this);
                float here[3];
                GetLocation(here);
                // A teammate 40 from its goal with a delay distance of 50 gets a tolerance of 90.
                // When the two seconds are up, StepMoveToGoal accepts any place within that
                // distance of the path's end as arrival.
                m_waitErrorDist = std::sqrt(XYDistanceSquared(here, goal)) + m_delayDist;
            }
            // The cells were blocked only for this one search. They are freed whether or not a
            // path was found, or the grid would keep obstacles where nobody stands any more.
            for (int i = 0; i < blockedCount; ++i)
                grid->SetCellBits(blocked[i].row, blocked[i].column, kBlockBit, false);
        }
    }
    m_gx = column;
    m_gy = row;
    return true;
}

void TeamateObject::ChooseSides() {
    // A later stamp means the partner has already chosen for both. This teammate keeps the side it
    // was given and takes over the stamp. With stamps 10 and 7 the second one only copies the 10;
    // at its next call the stamps are equal and it chooses itself.
    if (m_partner != nullptr && m_partner->m_spotStamp > m_spotStamp) {
        m_spotStamp = m_partner->m_spotStamp;
        return;
    }
    float first[3], second[3], here[3];
    if (!FormationPoint(false, first) || !FormationPoint(true, second)) return;
    GetLocation(here);
    bool other = XYDistanceSquared(here, second) < XYDistanceSquared(here, first);
    if (m_partner != nullptr) {
        float there[3];
        m_partner->GetLocation(there);
        const float* mine = other ? second : first;
        // Starts from the nearer point but gives it up if the partner is nearer to it still. With
        // this one 9 away and the partner 4 away, the partner gets that point and this one takes
        // the other.
        if (XYDistanceSquared(there, mine) < XYDistanceSquared(here, mine)) other = !other;
        // The partner is given the opposite side in the same step, so the two are not sent to one
        // point.
        SetAIFlag(m_partner->m_flags, TEAMMATE_OTHER_SIDE, !other);
    }
    SetAIFlag(m_flags, TEAMMATE_OTHER_SIDE, other);
    m_spotStamp = g_kivClock.now;
}

// --- Commands ------------------------------------------------------------------------------------

void TeamateObject::HandleCommands() {
    // Queued flags are left in place here, so a command can wait until the teammate is free to act
    // on it.
    if ((m_flags & (TEAMMATE_DISABLED | TEAMMATE_TOWER)) != 0 || IsDead()) return;
    if (m_partner != nullptr && !Living(m_partner)) SetPartner(nullptr);
    auto busy = [](const TeamateObject* mate) {
        return mate->m_state == TEAMMATE_HIT || mate->m_state == TEAMMATE_STAND_UP;
    };
    // One command moves both teammates, so it waits while either is hit or getting up.
    if (busy(this) || (m_partner != nullptr && busy(m_partner))) return;
    if ((m_flags & (TEAMMATE_SEND_QUEUED | TEAMMATE_RETURN_QUEUED)) == 0) {
        m_commandTimer -= Dt();
        if (m_commandTimer < 0.0f) {
            m_commandTimer = 0.0f;
            m_flags &= ~TEAMMATE_COMMAND_LOCK;
        }
        return;
    }
    // Whichever teammate is updated first carries the command out for both. Without this the
    // partner would run it a second time.
    if (m_partner != nullptr) m_partner->m_flags &= ~(TEAMMATE_SEND_QUEUED | TEAMMATE_RETURN_QUEUED);
    // Each command adds a second. The time runs down in frames without a command, and
    // TEAMMATE_COMMAND_LOCK is cleared when it is used up.
    m_commandTimer += 1.0f;
    Game* game = g_game;
    Object* player = PlayerOf();
    // A return is tested first and wins if both commands are queued.
    if ((m_flags & TEAMMATE_RETURN_QUEUED) != 0) {
        // Read before ReturnToPlayer sets TEAMMATE_DEFENDING_PLAYER, or the text would no longer
        // depend on what the teammate did before.
        const bool wasDefending = IsDefendingPlayer() && (m_flags & TEAMMATE_ATTACKING) == 0;
        const bool mine = ReturnToPlayer();
        // Called whatever the first answer was, so the partner comes back even if this teammate
        // refuses. Only the line and the text need both to agree.
        const bool theirs = m_partner == nullptr || m_partner->ReturnToPlayer();
        if (mine && theirs) {
            CommandBanter(0);
            ShowTeammateText(wasDefending ? "ui_teammate_defend_player" : "ui_teammate_return");
        }
    } else if (player != nullptr) {
        TargetingSystem* targeting = game != nullptr ? game->m_targeting : nullptr;
        Object* aimed = targeting != nullptr ? targeting->GetCrosshairTarget()->object : nullptr;
        // Whatever is aimed at must be living, and either be on the target list or have one of the
        // two type ids. Anything else turns the command into an order to hold the aimed point.
        const bool enemy = Living(aimed) && ((m_targetList != nullptr && aimed->IsInList(m_targetList)) ||
                                             aimed->GetTypeId() == 81 || aimed->GetTypeId() == 83);
        if (enemy) {
            AttackObject(aimed);
            if (m_partner != nullptr) m_partner->AttackObject(aimed);
            CommandBanter(1);
            ShowTeammateText("ui_teammate_attack");
        } else if (targeting != nullptr) {
            float point[3], front[3];
            targeting->GetCrosshairPoint(point);
            player->GetForward(front);
            for (TeamateObject* mate : {this, m_partner}) {
                if (mate == nullptr) continue;
                Hold<Object>(mate->m_attackTarget, nullptr);
                std::memcpy(mate->m_goalLoc, point, sizeof(point));
                std::memcpy(mate->m_defendFront, front, sizeof(front));
                // No state is set here. StepFollow finds the teammate too far from the new spot
                // and starts the way there. Both share the spot and the front, and their sides
                // keep them apart.
                mate->m_flags |= TEAMMATE_HOLDING_SPOT;
                mate->m_flags &= ~(TEAMMATE_RETURNING | TEAMMATE_DEFENDING_PLAYER | TEAMMATE_ATTACKING |
                                   TEAMMATE_CLOSING_IN);
                if (DebugChannel_IsActive()) {
                    char line[96];
                    std::snprintf(line, sizeof(line), "teammate %s holds %.1f %.1f", mate->GetTemplateName(),
                                  double(point[0]), double(point[1]));
                    DebugChannel_Note(line);
                }
            }
            // The game needs no test here, because the targeting system was taken from it.
            if (game->m_aiGlobals.teammateCommandFX[0] != '\0') {
                FxCreateParams params;
                std::memcpy(params.position, point, sizeof(point));
                FxCreate(false, game->m_fx, game->m_aiGlobals.teammateCommandFX, &params);
            }
            CommandBanter(2);
            ShowTeammateText("ui_teammate_defend_loc");
        }
    }
    // Cleared after any outcome, including a send without a player or targeting system, so the
    // command is not tried again every frame.
    m_flags &= ~(TEAMMATE_SEND_QUEUED | TEAMMATE_RETURN_QUEUED);
}

bool TeamateObject::ReturnToPlayer() {
    // Refuses in states that must run to their end. The range test below relies on the tower and
    // bomb states being numbered in a row from TEAMMATE_TOWER_WALK to TEAMMATE_BOMB_LOOP.
    if ((m_flags & (TEAMMATE_DISABLED | TEAMMATE_TOWER)) != 0 || IsDead()) return false;
    if (m_state == TEAMMATE_SCRIPTED || m_state == TEAMMATE_HEALTH_TEA || m_state == TEAMMATE_HIT ||
        m_state == TEAMMATE_STAND_UP || (m_state >= TEAMMATE_TOWER_WALK && m_state <= TEAMMATE_BOMB_LOOP))
        return false;
    Hold<Object>(m_attackTarget, nullptr);
    DropTarget();
    Stop();
    m_flags &= ~(TEAMMATE_HOLDING_SPOT | TEAMMATE_ATTACKING | TEAMMATE_CLOSING_IN | TEAMMATE_RETURNING);
    m_flags |= TEAMMATE_DEFENDING_PLAYER;
    // In TEAMMATE_FOLLOW no change is needed, as StepFollow checks the distance itself. True is
    // returned even if no formation goal was found: it means the command was accepted.
    if (UpdateFormationGoal(true, false, false) && m_state != TEAMMATE_FOLLOW) {
        m_timer = 0.25f;
        SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
    }
    return true;
}

void TeamateObject::AttackObject(Object* target) {
    if (!Living(target)) return;
    Hold(m_attackTarget, target);
    m_flags |= TEAMMATE_ATTACKING;
    SetTarget(target, 0);
    // Uses the same doubled range as StepMoveToGoal. With a firing range of 40, a target 70 away
    // is attacked at once, and one 100 away is approached until it is within 80.
    if (IsTargetInRange(target, 2.0f * m_firingRange)) {
        ResetFireCounts();
        m_timer = ScanTime();
        SetTeammateState(TEAMMATE_ATTACK);
        return;
    }
    float there[3];
    target->GetLocation(there);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, there, nullptr, false, true, false, false);
    m_timer = 0.25f;
    SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
}

// --- The tower walk ------------------------------------------------------------------------------

void TeamateObject::StartTowerWalk() {
    // Success needs both a marker and a way to it. A built grid searches for a path, an unbuilt
    // one sends the teammate straight on, and a missing marker leaves planned at 0.
    MarkerObject* marker = MarkerObject::FindMarker(0, m_triggerMarkerTag);
    PathingGrid* grid = Grid();
    if (marker == nullptr)
        KIV_DebugPrint("Teammate %s: no tower marker %u", GetTemplateName(), m_triggerMarkerTag);
    int32_t planned = 0;
    if (marker != nullptr) {
        float there[3];
        marker->GetLocation(there);
        planned = grid != nullptr && grid->IsBuilt()
                      ? grid->SetGoal(this, there, nullptr, false, true, false, false)
                      : (grid != nullptr ? grid->GoTo(there, nullptr, 1, 0, this) : 0);
    }
    if (planned != 0) {
        Hold<Object>(m_attackTarget, nullptr);
        m_flags &= ~TEAMMATE_TOWER_RETRY;
        m_markerRetryTimer = 15.0f;
        // The partner's link back is cut first, while m_partner still leads to it. After that the
        // two take commands separately.
        if (m_partner != nullptr) m_partner->SetPartner(nullptr);
        SetPartner(nullptr);
        // TEAMMATE_TOWER makes HandleCommands and ReturnToPlayer refuse, so the player cannot call
        // the teammate off the walk.
        m_flags |= TEAMMATE_TOWER | TEAMMATE_NOT_COMMANDABLE;
        SetTeammateState(TEAMMATE_TOWER_WALK);
        return;
    }
    if (g_game != nullptr && g_game->m_textDatabase != nullptr)
        if (const char16_t* text = g_game->m_textDatabase->Lookup("Molmer_Tower_Failure", true))
            g_game->ShowMissionText(text, 0);
    ReturnToPlayer();
    // Update counts the 15 seconds down and calls this again. The flag stays set until an attempt
    // succeeds.
    m_flags |= TEAMMATE_TOWER_RETRY;
    m_markerRetryTimer = 15.0f;
}

// --- The frame -----------------------------------------------------------------------------------

void TeamateObject::SetTeammateState(int32_t state) {
    // Changes the teammate's own state. The shared AI state is left alone and is set with
    // GenericAIObject::SetState where that is needed.
    m_state = state;
    if (state == m_reportedState || !DebugChannel_IsActive()) return;
    m_reportedState = state;
    char line[96];
    std::snprintf(line, sizeof(line), "teammate %s state %d", GetTemplateName(), int(state));
    DebugChannel_Note(line);
}

void TeamateObject::EndTopsyHang() {
    // The shared state can still stand in one of these two when the teammate gets up. Since the
    // teammate runs on its own state, it puts the shared one back to guard itself.
    const int32_t hanging = GenericAIObject::GetState();
    if (hanging == 233 || hanging == 235) GenericAIObject::SetState(AI_STATE_GUARD);
}

void TeamateObject::Update() {
    SetSpeedTrapStep();
    const float dt = Dt();
    // A dead teammate is left to the shared update, and none of the teammate steps run.
    if (IsDead()) {
        GenericAIObject::Update();
        return;
    }
    HandleCollisionEvent();
    KillHitList();
    SetAnchorFlag(false);
    // Taken once, so the aiming check, the idles and the standing up all judge the same answer
    // within a frame.
    m_animationFinished = AnimationFinished();
    Object* player = PlayerOf();
    // Keeps the goal and the front on the player. The distance and formation code can then use the
    // same two fields for a moving player and for a held spot.
    if ((m_flags & TEAMMATE_DEFENDING_PLAYER) != 0 && player != nullptr) {
        player->GetLocation(m_goalLoc);
        player->GetForward(m_defendFront);
    }
    if ((m_flags & TEAMMATE_TOWER_RETRY) != 0 && m_state != TEAMMATE_TOWER_WALK &&
        m_state != TEAMMATE_PLANT_BOMB) {
        m_markerRetryTimer -= dt;
        if (m_markerRetryTimer <= 0.0f) StartTowerWalk();
    }
    // 3: a hit reaction of the AI (topsy turvy and the like).
    if (m_topsyTimer > 0.0f) {
        m_topsyTimer -= dt;
        if (m_topsyTimer <= 0.0f) StartTopsyTurvy(false);
        // The old state is taken only on entry, so further frames in TEAMMATE_HIT do not overwrite
        // the state to return to.
        if (m_state != TEAMMATE_HIT) {
            m_oldState = m_state;
            // A duration of 3 gives 4 seconds, and a negative one counts as 0 and gives 1.
            m_timer = std::max(m_topsyDuration, 0.0f) + 1.0f;
            m_scanTimer = ScanTime();
            SetTeammateState(TEAMMATE_HIT);
        }
    }
    if ((m_flags & TEAMMATE_AIMING) != 0 && m_animationFinished) {
        m_flags &= ~TEAMMATE_AIMING;
        PlayStand();
    }
    if (m_partner != nullptr && !Living(m_partner)) SetPartner(nullptr);
    // Runs before the state switch, so a state set by a command is stepped in the same frame. A
    // partner that no longer lives is let go just above.
    HandleCommands();
    // A fight with a hand-to-hand partner, begun by the firing, runs as the
    // shared behaviour runs it: the way to the fight spot, then the kill
    // move (an IC animation, after which the teammate's own state goes on).
    if (StepPartnerFight(dt)) {
        UpdateEpilogue();
        return;
    }
    switch (m_state) {
        case TEAMMATE_FOLLOW:
            StepFollow(dt);
            break;
        case TEAMMATE_MOVE_TO_GOAL:
            StepMoveToGoal(dt);
            break;
        case TEAMMATE_ATTACK:
            StepAttack(dt);
            break;
        case TEAMMATE_SCRIPTED:
            if (!IsPlayingICAnim()) {
                m_flags &= ~TEAMMATE_DISABLED;
                SetTeammateState(m_nextICState);
            }
            break;
        case TEAMMATE_HIT:
            m_timer -= dt;
            if (m_timer <= 0.0f) {
                if (!IsCaped()) PlayAnimType(113, false, false, false, false, 0);
                SetTeammateState(TEAMMATE_STAND_UP);
            }
            break;
        case TEAMMATE_STAND_UP:
            // The caped teammate plays no animation for getting up and passes at once; the other
            // waits for the one started in TEAMMATE_HIT.
            if (IsCaped() || m_animationFinished) {
                EndTopsyHang();
                SetTeammateState(m_oldState > 0 ? m_oldState : TEAMMATE_FOLLOW);
            }
            break;
        case TEAMMATE_HEALTH_TEA:
            StepHealthTea(dt);
            break;
        case TEAMMATE_TOWER_WALK:
        case TEAMMATE_PLANT_BOMB:
        case TEAMMATE_BOMB_LOOP:
            StepTower(dt);
            break;
        default:
            break;
    }
    UpdateEpilogue();
}

bool TeamateObject::StepPartnerFight(float dt) {
    // This is the shared AI's state, not the teammate's. A true answer means the shared behaviour
    // has used the frame and Update skips the teammate's own switch.
    const int32_t shared = GenericAIObject::m_state;
    if (m_icData.m_pTarget == nullptr) return false;
    const bool approaching = shared >= AI_STATE_GO_TO_FIGHT_PARTNER && shared <= AI_STATE_APPROACH_FIGHT_SPOT;
    // The scripted state counts only while its animation plays. When it ends the answer turns
    // false and the teammate goes on in the state it had before the fight.
    if (!approaching && !(shared == AI_STATE_PLAY_IC && IsPlayingICAnim())) return false;
    DispatchState(dt);
    return true;
}

void TeamateObject::StepFollow(float dt) {
    Object* player = PlayerOf();
    // Without a player there is no formation to keep: the teammate idles.
    if (player == nullptr) return;
    // The checks run in order of weight: health, idle animations, a target, closing in on the
    // player, and last the distance. A step that takes over the frame returns and leaves the rest
    // for later.
    if (TryHealthHelp()) return;
    // Idles.
    if ((m_flags & TEAMMATE_AIMING) == 0) {
        m_scanTimer -= dt;
        if ((m_flags & TEAMMATE_IDLE_RUNNING) != 0 && m_animationFinished) {
            m_flags &= ~TEAMMATE_IDLE_RUNNING;
            m_scanTimer = ScanTime();
            PlayStand();
        } else if (m_scanTimer <= 0.0f) {
            // Adds 0, 1 or 2 to the first type, so a standing teammate plays one of 30, 31 and 32.
            const int32_t first = (m_flags & TEAMMATE_IDLE_RUNNING) != 0 ? 27 : 30;
            PlayAnimType(first + RandInt(0, 2), false, false, false, false, 0);
            m_flags |= TEAMMATE_IDLE_RUNNING;
            // A time too long to run out, so no second idle starts over the first. The end of the
            // animation brings back the normal wait.
            m_scanTimer = 100000.0f;
        }
    }
    // A commanded target, a spot's enemy, or whoever hurt the player.
    Object* target = Living(m_attackTarget) ? m_attackTarget : m_target;
    if (target == nullptr && (m_flags & TEAMMATE_HOLDING_SPOT) != 0 &&
        (m_flags & TEAMMATE_DEFENDING_PLAYER) == 0)
        target = FindTarget(m_firingRange, nullptr, false);
    if (Living(target) && IsTargetInRange(target, m_firingRange)) {
        SetTarget(target, 0);
        ResetFireCounts();
        m_timer = ScanTime();
        SetTeammateState(TEAMMATE_ATTACK);
        return;
    }
    const bool holding = (m_flags & TEAMMATE_HOLDING_SPOT) != 0 && (m_flags & TEAMMATE_DEFENDING_PLAYER) == 0;
    // The player fires: a teammate at its side closes in on it, and once
    // near stays there for a while before it goes back into formation.
    if (!holding && StepCloseIn(dt)) return;
    // The distance check.
    float centre[3], here[3];
    if (holding)
        std::memcpy(centre, m_goalLoc, sizeof(centre));
    else
        player->GetLocation(centre);
    GetLocation(here);
    // A place in the formation lies m_formationDist from the spot, so the extra 2.5 keeps a
    // teammate in its place from setting off again. With the defaults the limit is 32.5 around a
    // spot and 50 around the player.
    const float limit = holding ? m_formationDist + 2.5f : m_delayDist;
    if (XYDistanceSquared(here, centre) > limit * limit) {
        ChooseSides();
        if (UpdateFormationGoal(true, false, false)) {
            m_stateTimer = 0.25f;
            m_timer = 0.25f;
            SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
        }
    }
}

// The player's place, or the turret's while the player mans one.
bool TeamateObject::CloseInPoint(float* out) {
    Game* game = g_game;
    Object* player = PlayerOf();
    if (player == nullptr) return false;
    // The game needs no test here, since a player was found through it.
    Object* turret = game->m_state.turretMode != 0 ? game->m_state.pTurret : nullptr;
    (turret != nullptr ? turret : player)->GetLocation(out);
    return true;
}

bool TeamateObject::PlanCloseIn() {
    float point[3];
    PathingGrid* grid = Grid();
    if (!CloseInPoint(point) || grid == nullptr) return false;
    // A path found on a built grid is preferred. Otherwise the teammate goes straight for the
    // point, and false means not even that could be set up.
    if (grid->IsBuilt() && grid->SetGoal(this, point, nullptr, false, true, false, false) != 0) return true;
    // No path found: straight toward it.
    return grid->GoTo(point, nullptr, 1, 0, this) != 0;
}

bool TeamateObject::StepCloseIn(float dt) {
    const bool fires = PlayerFires();
    // Starts only when neither flag is set. The round is TEAMMATE_CLOSING_IN until near, then
    // TEAMMATE_RETURNING while it waits, then back to formation with both clear.
    if (fires && (m_flags & (TEAMMATE_CLOSING_IN | TEAMMATE_RETURNING)) == 0) {
        NoteTeammate(this, "closes in");
        m_flags |= TEAMMATE_CLOSING_IN;
    }
    float point[3], here[3];
    if ((m_flags & TEAMMATE_CLOSING_IN) != 0) {
        if (!CloseInPoint(point)) return false;
        GetLocation(here);
        // Compares squares, 64 for the distance of 8, which saves the root.
        if (XYDistanceSquared(here, point) <= kCloseInDistance * kCloseInDistance) {
            // Near enough: back into formation when the time is up.
            m_flags = (m_flags & ~TEAMMATE_CLOSING_IN) | TEAMMATE_RETURNING;
            m_timer = ScanTime();
            return true;
        }
        if (PlanCloseIn()) {
            m_stateTimer = 0.25f;
            m_timer = 0.25f;
            SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
        }
        // Also true when no way could be planned, so StepFollow does not send the teammate back to
        // formation while it is meant to close in.
        return true;
    }
    if ((m_flags & TEAMMATE_RETURNING) == 0) return false;
    // It stays near while the player keeps firing.
    if (fires)
        m_timer = ScanTime();
    else
        m_timer -= dt;
    const bool partnerFights = m_partner != nullptr && m_partner->m_state == TEAMMATE_ATTACK;
    // While the wait runs or the partner attacks, false lets StepFollow go on to its distance
    // check, so a player who walks away is still followed.
    if (m_timer > 0.0f || partnerFights) return false;
    m_flags &= ~TEAMMATE_RETURNING;
    NoteTeammate(this, "returns to formation");
    ChooseSides();
    if (UpdateFormationGoal(true, false, false)) {
        m_stateTimer = 0.25f;
        m_timer = 0.25f;
        SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
    }
    return true;
}

void TeamateObject::StepMoveToGoal(float dt) {
    if (PlayerOf() == nullptr) {
        Stop();
        SetTeammateState(TEAMMATE_FOLLOW);
        return;
    }
    const bool closingIn = (m_flags & TEAMMATE_CLOSING_IN) != 0;
    // On the way to a commanded target: attack once it is in range.
    if ((m_flags & TEAMMATE_ATTACKING) != 0 && Living(m_attackTarget) &&
        IsTargetInRange(m_attackTarget, 2.0f * m_firingRange)) {
        ResetFireCounts();
        m_timer = ScanTime();
        SetTeammateState(TEAMMATE_ATTACK);
        return;
    }
    // Moves the teammate and reports the end of its path. The two checks below can declare it
    // arrived earlier.
    bool arrived = FollowPathStep();
    if (closingIn) {
        float point[3], here[3];
        GetLocation(here);
        if (!CloseInPoint(point) || XYDistanceSquared(here, point) <= kCloseInDistance * kCloseInDistance)
            arrived = true;
    }
    if (m_pathTimer > 0.0f) {
        m_pathTimer -= dt;
        float here[3], goal[3];
        GetLocation(here);
        // Counts only in the frame in which the timer runs out. Until then a teammate sent
        // straight toward its goal keeps trying to get nearer.
        if (PathingGrid::GetPathEnd(this, goal) &&
            XYDistanceSquared(here, goal) < m_waitErrorDist * m_waitErrorDist && m_pathTimer <= 0.0f)
            arrived = true;
    }
    if (!arrived) {
        m_timer -= dt;
        if (m_timer <= 0.0f) {
            m_timer = 0.25f;
            bool partnerInWay = false;
            if (m_partner != nullptr) {
                float here[3], there[3];
                GetLocation(here);
                m_partner->GetLocation(there);
                // Within 2 units of the partner no new formation path is searched this time, and
                // the teammate keeps the one it has.
                partnerInWay = XYDistanceSquared(here, there) < 4.0f;
            }
            // The new plan depends on the purpose: toward the player when closing in, toward the
            // formation otherwise. Under an attack command nothing is planned, as the path to the
            // target must not be replaced by one to the formation.
            if (closingIn)
                PlanCloseIn();
            else if (!partnerInWay && (m_flags & TEAMMATE_ATTACKING) == 0)
                UpdateFormationGoal(true, true, false);
        }
        return;
    }
    PathingGrid::ClearPath(this);
    Stop();
    PlayStand();
    m_stateTimer = 2.0f + RandRange(0.0f, 3.0f);
    // After closing in this is also the time the teammate stays near the player, counted down in
    // StepCloseIn.
    m_timer = ScanTime();
    m_scanTimer = ScanTime();
    // Closing in ends where the way ends, near the player or as near as it goes.
    if (closingIn) m_flags = (m_flags & ~TEAMMATE_CLOSING_IN) | TEAMMATE_RETURNING;
    SetTeammateState(TEAMMATE_FOLLOW);
}

void TeamateObject::StepAttack(float dt) {
    // The scripted state waits for the animation to end and then comes back to the attack through
    // m_nextICState.
    if (IsPlayingICAnim()) {
        m_nextICState = TEAMMATE_ATTACK;
        SetTeammateState(TEAMMATE_SCRIPTED);
        return;
    }
    // The partner's living target is preferred, so both fire at the same enemy. Next comes the
    // teammate's own target and then the commanded one.
    Object* target =
        m_partner != nullptr && Living(m_partner->GetTarget()) ? m_partner->GetTarget() : m_target;
    if (!Living(target)) target = Living(m_attackTarget) ? m_attackTarget : nullptr;
    m_timer -= dt;
    // An attack also ends after three to seven seconds, and the teammate heads for its formation.
    // If only the time ran out the command stays, and StepMoveToGoal attacks again when the target
    // is within twice the firing range.
    if (target == nullptr || m_timer <= 0.0f) {
        if (target == nullptr) {
            Hold<Object>(m_attackTarget, nullptr);
            m_flags &= ~TEAMMATE_ATTACKING;
            DropTarget();
        }
        UpdateFormationGoal(true, false, false);
        m_stateTimer = 5.0f;
        m_timer = 0.25f;
        SetTeammateState(TEAMMATE_MOVE_TO_GOAL);
        return;
    }
    if (target != m_target) SetTarget(target, 0);
    float there[3];
    target->GetLocation(there);
    Face(there);
    FireAtTarget(true, false, false, false, false);
}

// --- Overridden AI operations --------------------------------------------------------------------

void TeamateObject::AttackTarget(Object* object, int32_t alert, int32_t startFight) {
    // While a commanded target lives, other calls cannot turn the teammate to something else.
    if (Living(m_attackTarget)) return;
    GenericAIObject::AttackTarget(object, alert, startFight);
}

bool TeamateObject::InsideDefendedSpot(Object* target) {
    // The limit applies only to a held spot. With the default of 100, an enemy farther than that
    // from the spot is ignored even when the teammate could reach it. Beside the player every
    // target passes.
    if ((m_flags & TEAMMATE_HOLDING_SPOT) == 0 || (m_flags & TEAMMATE_DEFENDING_PLAYER) != 0) return true;
    float there[3];
    target->GetLocation(there);
    return XYDistanceSquared(there, m_goalLoc) <= m_defendMinDist * m_defendMinDist;
}

bool TeamateObject::IsTargetInRange(Object* target, float range) {
    // Adds the defended circle to the shared range test, so the callers in this class respect it
    // without testing it themselves.
    if (target == nullptr || !InsideDefendedSpot(target)) return false;
    return GenericAIObject::IsTargetInRange(target, range);
}

void TeamateObject::GetMoveSpeeds(float* speed, float* speed2, float* acceleration) {
    GenericAIObject::GetMoveSpeeds(speed, speed2, acceleration);
    Object* player = PlayerOf();
    // The scale applies only on the way to a goal, and a delay distance of 0 would be divided by
    // below.
    if (m_state != TEAMMATE_MOVE_TO_GOAL || player == nullptr || m_delayDist <= 0.0f) return;
    // Farther from the player, faster: up to twice the speed at twice the delay distance.
    float here[3], there[3];
    GetLocation(here);
    player->GetLocation(there);
    // With a delay distance of 50, the factor is 1 at 30 away, 1.5 at 75 and 2 from 100 on. The
    // acceleration is not scaled.
    const float scale = std::clamp(std::sqrt(XYDistanceSquared(here, there)) / m_delayDist, 1.0f, 2.0f);
    if (speed != nullptr) *speed *= scale;
    if (speed2 != nullptr) *speed2 *= scale;
}

void TeamateObject::Damage(DamageRecord* record) {
    // Lets SayHurtDamage see what kind of hit is being handled during the shared call. It is
    // cleared afterwards so that later speech is not taken for an answer to this hit.
    m_hitFlags = record != nullptr ? record->flags : 0;
    GenericAIObject::Damage(record);
    m_hitFlags = 0;
}

// --- The shared voice lines ----------------------------------------------------------------------

const char* TeamateObject::VoiceList::Pick() const {
    if (lines == nullptr || count <= 0) return nullptr;
    return lines[(int64_t(KIV_RandValue()) * int64_t(count)) >> 15];
}

bool TeamateObject::SayAttack() {
    const TeammateVoice* voice = Voice();
    if (voice == nullptr || !VoiceGatePassed(SpeechGap())) return false;
    SayLine(voice->attack.Pick());
    // True means the turn to speak was used, not that a line was heard: SayLine stays silent for
    // an empty list or while an earlier line is playing.
    return true;
}

void TeamateObject::SayHurt() {
    const TeammateVoice* voice = Voice();
    if (voice == nullptr) return;
    const float now = g_kivClock.now;
    // Uses the teammate's own gap, not the speech gate of the other lines. A time of 0 means it
    // has not cried out yet, so the first cry is not held back.
    if (m_hurtLastTime != 0.0f && now - m_hurtLastTime < kHurtGap) return;
    m_hurtLastTime = now;
    SayLine(voice->hurt.Pick());
}

bool TeamateObject::SayHurtDamage() {
    const TeammateVoice* voice = Voice();
    if (voice == nullptr) return false;
    // A sniper's hit: the player calls out instead, when the sniper gap has passed.
    if ((m_hitFlags & DAMAGE_SNIPER_BULLET) != 0 && PlayerOf() != nullptr && g_game != nullptr &&
        VoiceGatePassed(&g_game->m_aiTimers.sniper)) {
        PlayerSays(voice->playerSniper[KIV_RandValue() < 16384 ? 0 : 1]);
        return true;
    }
    // Also reached by a sniper's hit whose own gap has not passed, so the teammate may then call
    // for help itself.
    if (!VoiceGatePassed(SpeechGap())) return false;
    SayLine(voice->help.Pick());
    return true;
}

bool TeamateObject::SayFriendlyFire() {
    const TeammateVoice* voice = Voice();
    // No complaint during the tower walk or while the bomb is planted.
    if (voice == nullptr || m_state == TEAMMATE_TOWER_WALK || m_state == TEAMMATE_PLANT_BOMB) return false;
    if (!VoiceGatePassed(SpeechGap())) return false;
    SayLine(voice->friendlyFire.Pick());
    return true;
}

bool TeamateObject::SayDead() {
    const TeammateVoice* voice = Voice();
    const char* line = voice != nullptr ? voice->dead.Pick() : nullptr;
    if (line == nullptr) return false;
    // Goes straight to Speak, so neither the speech gate nor a line still playing holds back the
    // last words.
    Speak(line, &m_voiceHandle, true);
    return true;
}

// --- Voice ---------------------------------------------------------------------------------------

void TeamateObject::SayLine(const char* name) {
    if (name == nullptr) return;
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    // A new line does not cut off the teammate's earlier one; it is dropped, not queued.
    if (audio != nullptr && m_voiceHandle != 0 && audio->IsPlaying(m_voiceHandle)) return;
    Speak(name, &m_voiceHandle, true);
}

void TeamateObject::CommandBanter(int32_t kind) {
    // The kinds are 0 for a return, 1 for an attack and 2 for holding a place. At most one line is
    // spoken for each command, and none if the speech gap has not passed.
    if (!VoiceGatePassed(SpeechGap())) return;
    // Sorts the pair by voice, whichever of them carries out the command. Without a partner one of
    // the two is null, which the lambda below accepts.
    TeamateObject* caped = IsCaped() ? this : m_partner;
    TeamateObject* bomb = IsCaped() ? m_partner : this;
    auto teammateSays = [](TeamateObject* who, int32_t what) {
        if (who == nullptr) return;
        if (who->IsCaped()) {
            if (what == 0) {
                who->SayLine(kCapedLines[0]);
            } else {
                // A roll of 0 to 99: a quarter each for entries 1 and 2, and half for entry 3. A
                // draw of 10000 gives 30 and so entry 2.
                const int32_t r = int32_t((KIV_RandValue() * 100) >> 15);
                who->SayLine(r < 25 ? kCapedLines[1] : r < 50 ? kCapedLines[2] : kCapedLines[3]);
            }
        } else {
            // For the other commands the four lines are equally likely. A draw of 20000 gives 244,
            // then 2 after the division, and so entry 3.
            if (what == 0)
                who->SayLine(kBombLines[0]);
            else
                who->SayLine(kBombLines[1 + int32_t((KIV_RandValue() * 400) >> 15) / 100]);
        }
    };
    // One draw picks the speaker.
    const int32_t draw = KIV_RandValue();
    const int32_t roll = int32_t((draw * 100) >> 15);
    if (kind == 0) {
        // The player speaks for 0 to 79 and this teammate for 80 to 89. The partner takes 90 to
        // 99, or this teammate again if there is none.
        if (roll < 80)
            PlayerSays(kPlayerReturn[RandInt(0, 3)]);
        else if (m_partner == nullptr || roll < 90)
            teammateSays(this, 0);
        else
            teammateSays(m_partner, 0);
        return;
    }
    auto playerLine = [&]() {
        if (kind == 1) {
            const bool capedDead = caped == nullptr || caped->IsDead();
            // 299 gives 0 to 298 and so index 0 to 2; 600 gives 0 to 599 and so index 0 to 5.
            const int32_t index = capedDead ? int32_t((KIV_RandValue() * 299) >> 15) / 100
                                            : int32_t((KIV_RandValue() * 600) >> 15) / 100;
            PlayerSays(kPlayerAttack[index]);
        } else {
            PlayerSays(kPlayerDefend[RandInt(0, 3)]);
        }
    };
    if (m_partner != nullptr) {
        // Of the 32768 possible draws the player gets half, and each teammate a quarter.
        if (draw < 16384)
            playerLine();
        else if (draw < 24576)
            teammateSays(caped, kind);
        else
            teammateSays(bomb, kind);
    } else if (roll < 70) {
        // Without a partner the shares are 70 in 100 for the player and the rest for this
        // teammate.
        playerLine();
    } else {
        teammateSays(this, kind);
    }
}
