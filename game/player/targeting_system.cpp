/*
 * Works out what the player aims at and shows it on screen. Update builds view cones from the
 * camera, walks a list of candidates sorted by distance for those in the cone, in range and in
 * sight, then casts the crosshair ray and judges what it struck. The outcome is kept in target
 * records, which UpdateScreenMarkers projects and turns into markers and crosshair widgets, so it
 * shows the state the last Update left. Only the candidate list and the glove's tracked records
 * hold references; the other records are bare pointers that have to be cleared in time.
 */
#include "game/player/targeting_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_matrix.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/building_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/player_weapon.h"
#include "game/render/camera_system.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_widget.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace player_detail;

static_assert(GAME_WEAPON_COUNT == 28, "one crosshair widget per weapon kind");

namespace {

// Crosshair lengths by turret mode, and without a player or weapon.
constexpr float kBaseTurretLength = 1500.0f;
constexpr float kCannonLength = 500.0f;
constexpr float kMountedGunLength = 2000.0f;
constexpr float kDefaultLength = 5000.0f;
// The crosshair ray starts this far in front of the camera unless it zooms.
constexpr float kCrosshairLead = 20.0f;
// Line-of-sight rays reach past the target by this much.
constexpr float kSightSlack = 10.0f;
// The eye above the player's location.
constexpr float kEyeHeight = 4.0f;
// Glove candidates this far below the player that touch something are skipped.
constexpr float kGloveDrop = 20.0f;
// The detail level of targeting rays.
constexpr int32_t kRayDetail = 2;
// Turret modes.
constexpr uint32_t kModeBaseTurret = 1;
constexpr uint32_t kModeCannon = 3;
constexpr uint32_t kModeMountedGun = 4;

// Null without a game, without a player, or when the player is not a PlayerObject, so callers need
// only one test.
PlayerObject* Player() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

// Zero stands for being on foot, and is also the answer without a game.
uint32_t TurretMode() {
    return g_game != nullptr ? g_game->m_state.turretMode : 0;
}

bool Paused() {
    return g_game != nullptr && g_game->IsPaused();
}

// Gives -1 without a player, so the result must be range-checked before it indexes a weapon table.
int32_t CurrentKind(PlayerObject* player) {
    return player != nullptr ? player->m_weaponBag.GetCurrentWeaponKind() : -1;
}

// Compares the object's own type id with the one found for the name, looked up again on every
// call.
bool IsBehaviour(Object* object, const char* behaviour) {
    ObjectSystem* system = Object::System();
    return object != nullptr && system != nullptr &&
           uint32_t(object->GetTypeId()) == system->FindTypeId(behaviour);
}

bool IsPeasant(Object* object) {
    return IsBehaviour(object, "peasant");
}

// Does not drop a reference. For a tracked record the caller has to save the object first and
// release it afterwards.
void ClearRecord(TargetRecord& record) {
    record = TargetRecord{};
}

// Reads three components only, so MakePlane can pass it a plane of four and get the length of the
// normal.
float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void Show(UIWidget* widget, bool show) {
    // Widgets that were not found stay null, and callers rely on this test instead of making their
    // own.
    if (widget == nullptr) return;
    if (show)
        widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    else
        widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

// A crosshair's looks are its model's animations: template name + "_in"
// closes it on a hostile target, + "_out" opens it again (neutral). A model
// of one animation has a single look and is left alone.
void SetLook(UIWidget* widget, bool hostile) {
    if (widget == nullptr || !widget->HasLooks()) return;
    if (hostile)
        widget->PlayInAnimation();
    else
        widget->PlayOutAnimation();
}

// The camera's view and the device's projection, as the frame draws them.
void ClipMatrix(KIV_Matrix* clip) {
    Game* game = g_game;
    KIV_Matrix projection;
    const CameraSystem* camera = game != nullptr ? game->m_camera : nullptr;
    if (camera != nullptr) {
        GFX_SetupProjection(game->GetDevice(), projection, camera->GetFOV(), camera->GetNearClip(),
                            camera->GetFarClip(false), 0.0f);
    } else {
        // Without a camera a fixed perspective is used, so the matrix is still filled in.
        KIV_Matrix::SetPerspective(projection, 1.0f, 1.0f, 1000.0f, 1.0f);
    }
    KIV_Matrix view;
    GetCameraMatrix(&view);
    // The result goes into the middle argument.
    KIV_Matrix::Multiply(view, *clip, projection);
}

// Adds two scaled matrix rows and divides by the length of the normal, which turns plane distances
// into world units that IsInCone can compare with a radius. A sum of (0, 3, 4, 10) has length 5
// and gives the normal (0, 0.6, 0.8) and d = 2. A zero normal yields an all-zero plane instead of
// a division by zero.
TargetPlane MakePlane(const float* a, float sa, const float* b, float sb) {
    TargetPlane p;
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = sa * a[i] + sb * b[i];
    const float n = Length(v);
    const float scale = n > 0.0f ? 1.0f / n : 0.0f;
    for (int i = 0; i < 3; ++i) p.n[i] = v[i] * scale;
    p.d = v[3] * scale;
    return p;
}

}  // namespace

TargetingSystem::TargetingSystem() = default;

TargetingSystem::~TargetingSystem() {
    // Gives back the references still held by the candidates and the tracked records.
    Reset();
}

// --- Queries ---------------------------------------------------------------------------------

bool TargetingSystem::IsInRange(int32_t kind, float distance) const {
    // On a turret range does not limit targets, whatever the kind, even the -1 of an empty slot.
    if (TurretMode() != 0) return true;
    if (kind < 0 || kind >= GAME_WEAPON_COUNT || g_game == nullptr) return false;
    const float range = g_game->m_globalWeapons[kind].range;
    // A range of 0 means that nothing is in range, not that the reach is unlimited.
    return range != 0.0f && range >= distance;
}

// Tests the bounding sphere against the four side planes. The fifth plane that BuildCones makes is
// not looked at; WalkCandidates drops what lies behind the view by itself.
bool TargetingSystem::IsInCone(Object* object, const TargetPlane* planes) {
    if (object == nullptr || object->IsDead()) return false;
    float centre[3], radius = 0.0f, innerCentre[3], inner = 0.0f;
    object->GetBoundingSphere(centre, &radius, true);
    object->GetInnerSphere(innerCentre, &inner, true);
    // Halfway between the outer and the inner radius: with 3 and 1 the margin is 2, so an object
    // still counts while its centre is up to 2 units outside a plane.
    const float margin = 0.5f * (radius + inner);
    for (int i = 0; i < 4; ++i) {
        const TargetPlane& p = planes[i];
        if (p.n[0] * centre[0] + p.n[1] * centre[1] + p.n[2] * centre[2] + p.d < -margin) return false;
    }
    return true;
}

bool TargetingSystem::AreMarkersAllowed() const {
    const CameraSystem* camera = Camera();
    return !Paused() && TurretMode() == 0 && Player() != nullptr && camera != nullptr && camera->GetMode() == 0;
}

bool TargetingSystem::IsCrosshairAllowed() const {
    if (g_game == nullptr || g_game->m_missionInfo.preventCrosshair != 0 || Paused()) return false;
    const CameraSystem* camera = Camera();
    // On a turret the camera mode does not matter; on foot it has to be 0.
    return TurretMode() != 0 || (camera != nullptr && camera->GetMode() == 0);
}

// --- Reset -----------------------------------------------------------------------------------

void TargetingSystem::FreeCandidates() {
    std::vector<Object*> held;
    // The list is moved out before any reference is dropped, so a release that reaches back into
    // this system finds an empty list and not one being walked.
    held.swap(m_candidates);
    for (Object* object : held) object->DropReference();
    // Makes the next GetCandidates build a new list whatever the age.
    m_hasCandidates = false;
    m_candidateAge = 0;
}

void TargetingSystem::ClearTracked() {
    for (TargetRecord& record : m_tracked) {
        Object* object = record.object;
        // The record is emptied before the release, so it never points at an object that may just
        // have been freed.
        ClearRecord(record);
        if (object != nullptr) object->DropReference();
    }
}

// These records hold no reference, so setting the pointer to null is enough. The candidates and
// tracked targets go through functions that also release them.
void TargetingSystem::Reset() {
    m_autoAim.object = nullptr;
    m_lastEnemy.object = nullptr;
    m_crosshair.object = nullptr;
    m_sticky.object = nullptr;
    m_autoAim.hasRefPoint = m_lastEnemy.hasRefPoint = m_crosshair.hasRefPoint = m_sticky.hasRefPoint = false;
    FreeCandidates();
    for (TargetRecord& lock : m_locks) ClearRecord(lock);
    ClearTracked();
    // Forgetting the widgets makes FindWidgets look them up again.
    std::fill(std::begin(m_kindCrosshairs), std::end(m_kindCrosshairs), nullptr);
    m_friendlyCrosshair = m_mountedGunCrosshair = m_cannonCrosshair = nullptr;
    m_baseTurretCrosshair = m_specialCrosshair = nullptr;
    m_lockReferenceDistance = 0.0f;
    m_reportedCrosshair = m_reportedAutoAim = nullptr;
}

// --- Cones, eye and candidates ---------------------------------------------------------------

void TargetingSystem::BuildCones(const float* factors, TargetPlane* planes) const {
    KIV_Matrix clip;
    ClipMatrix(&clip);
    const float* r0 = &clip.m[0];
    const float* r1 = &clip.m[4];
    const float* r2 = &clip.m[8];
    const float* r3 = &clip.m[12];
    // The factors are fractions of the half screen. The first two planes together demand that x
    // lies between -h * w and h * w: with h = 0.25 a point at x / w = 0.2 is inside, and one at
    // 0.3 misses the second plane. The next two do the same for y with v.
    const float h = factors[0], v = factors[1];
    planes[0] = MakePlane(r0, 1.0f, r3, h);
    planes[1] = MakePlane(r3, h, r0, -1.0f);
    planes[2] = MakePlane(r1, 1.0f, r3, v);
    planes[3] = MakePlane(r3, v, r1, -1.0f);
    planes[4] = MakePlane(r2, 1.0f, r3, 1.0f);
}

void TargetingSystem::GetEyePoint() {
    if (TurretMode() != 0) {
        // A manned turret aims from the camera that follows its bone.
        GetCameraPosition(m_eye);
        return;
    }
    PlayerObject* player = Player();
    const CameraSystem* camera = Camera();
    // With a player or camera missing, or in another camera mode, the eye keeps its last position.
    if (player == nullptr || camera == nullptr || camera->GetMode() != 0) return;
    player->GetLocation(m_eye);
    m_eye[2] += kEyeHeight;
}

// The list id counts only when a list is built. Asking for a different list while one is held
// returns the old one until it ages out, so a caller that must have its own list calls
// FreeCandidates first.
void TargetingSystem::GetCandidates(int listId) {
    // The age counts the updates since the build: the list built at update
    // 1 serves updates 2 to 20 and is built again at update 21.
    if (m_hasCandidates && ++m_candidateAge < TARGET_CANDIDATE_AGE) return;
    FreeCandidates();
    // Set before the list is looked up, so a missing list also counts as a result and is not asked
    // for again until the age runs out.
    m_hasCandidates = true;
    KIV_List* list = List(listId);
    if (list == nullptr) return;
    const bool baseTurret = TurretMode() == kModeBaseTurret;
    std::vector<std::pair<float, Object*>> sorted;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(v);
        if (object->IsPlayerSide()) continue;
        if (baseTurret && (object->IsBuilding() || IsBehaviour(object, "zeppelin_turret") ||
                           IsBehaviour(object, "zeppelin")))
            continue;
        float at[3];
        object->GetLocation(at);
        // Squared distance is enough to sort by. It goes to the object's location, while
        // WalkCandidates measures to its hit point.
        const float d[3] = {at[0] - m_eye[0], at[1] - m_eye[1], at[2] - m_eye[2]};
        sorted.emplace_back(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], object);
    }
    // Compares the distance alone, and being stable it keeps objects at equal distance in list
    // order, so ties don't depend on pointer values.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_candidates.reserve(sorted.size());
    // The list serves later updates too, so it holds a reference to each entry. One that dies in
    // the meantime stays listed, and IsInCone turns it away.
    for (const auto& [distance, object] : sorted) m_candidates.push_back(object->AddReference());
}

// True only if the candidate is the first thing the ray strikes. The ray is tested against the
// solids, so a candidate that is not among them is added for the cast.
bool TargetingSystem::HasLineOfSight(Object* candidate, const float* direction, float distance,
                                     int32_t* part) {
    KIV_List* solids = List(OBJLIST_SOLIDS);
    const bool added = solids != nullptr && !candidate->IsInList(solids);
    if (added) candidate->AddToList(solids);
    Object* hit = nullptr;
    *part = -1;
    CastRay(m_eye, direction, nullptr, distance + kSightSlack, nullptr, nullptr, &hit, part, nullptr, nullptr,
            solids, nullptr, false, true, kRayDetail);
    // Undone only if it was added here, or a real solid would lose its place in the list.
    if (added) candidate->RemoveFromList(solids);
    return hit == candidate;
}

// Goes through the candidates from near to far and fills the records the walk asks for. Auto-aim
// and sticky stop at the first match; locks and glove go on until their records are full. The
// cheap tests come first and the ray cast last. The records must have been cleared beforehand,
// since those not reached are left as they are.
void TargetingSystem::WalkCandidates(Walk walk, const TargetPlane* planes, int32_t rangeKind) {
    PlayerObject* player = Player();
    float view[3];
    GetCameraDirection(view);
    float playerAt[3] = {};
    if (player != nullptr) player->GetLocation(playerAt);
    int examined = 0;
    int filled = 0;
    for (Object* candidate : m_candidates) {
        if (walk == Walk::AutoAim || walk == Walk::Lock) {
            auto* ai = dynamic_cast<GenericAIObject*>(candidate);
            // With the shark gun a candidate that is not an AI object is refused, while the
            // multi-lock test below lets such a candidate through.
            if (m_sharkMode && (ai == nullptr || !ai->CanBeSharked())) continue;
            if (walk == Walk::Lock && ai != nullptr && !ai->CanBeMultiLocked()) continue;
        }
        if (walk == Walk::Glove && !candidate->IsPunchable()) continue;
        // Counted after the filters above, so refused candidates use up none of the limit, while
        // those outside the cone do. This also bounds the number of rays cast in one walk.
        if (++examined > TARGET_WALK_LIMIT) break;
        if (!IsInCone(candidate, planes)) continue;
        float point[3];
        const bool refPoint = candidate->GetHitPoint(point);
        float d[3] = {point[0] - m_eye[0], point[1] - m_eye[1], point[2] - m_eye[2]};
        const float distance = Length(d);
        // The margin in IsInCone can let something near but behind the eye pass, so the direction
        // is checked as well.
        if (view[0] * d[0] + view[1] * d[1] + view[2] * d[2] < 0.0f) continue;
        // The list is sorted: nothing later is nearer.
        if (!IsInRange(rangeKind, distance)) break;
        // The contact test runs only for a target more than 20 units below the player, and skips
        // it if it is touching something.
        if (walk == Walk::Glove) {
            Object* touched = nullptr;
            if (point[2] < playerAt[2] - kGloveDrop && candidate->GetContact(&touched, nullptr, nullptr, 0.0f))
                continue;
        }
        // Turns the offset into a unit direction for the ray. At zero distance it stays a zero
        // vector, which avoids a division by zero.
        if (distance > 0.0f)
            for (float& c : d) c /= distance;
        int32_t part = -1;
        if (!HasLineOfSight(candidate, d, distance, &part)) continue;
        TargetRecord* record = nullptr;
        switch (walk) {
            case Walk::AutoAim: record = &m_autoAim; break;
            case Walk::Sticky: record = &m_sticky; break;
            case Walk::Lock: record = &m_locks[filled]; break;
            case Walk::Glove:
                record = &m_tracked[filled];
                // Tracked records outlive the frame and so own a reference, which ClearTracked or
                // Update gives back.
                candidate->AddReference();
                break;
        }
        record->object = candidate;
        std::memcpy(record->point, point, sizeof(point));
        record->distance = distance;
        record->hasRefPoint = refPoint;
        // The body part the line of sight struck (-1 for the object's own body).
        record->part = part;
        ++filled;
        if (walk == Walk::Lock) {
            // Ends up as the distance of the farthest lock. Going on only while filled is below
            // the count also keeps the index inside m_locks.
            m_lockReferenceDistance = std::max(m_lockReferenceDistance, distance);
            if (filled < TARGET_LOCK_COUNT) continue;
        }
        if (walk == Walk::Glove && filled < TARGET_TRACKED_COUNT) continue;
        return;
    }
}

// A held lock record keeps no reference: it is let go as soon as its object
// has left the multi-lock targets (removed) or died, before it can be freed.
void TargetingSystem::KeepGloveLocks() {
    KIV_List* targets = List(OBJLIST_TARGETS_14);
    for (TargetRecord& lock : m_locks) {
        if (lock.object == nullptr) continue;
        const bool listed = targets != nullptr && targets->Contains(lock.object) != nullptr;
        // The list is asked first, and the short circuit keeps an object that has left it from
        // being called at all.
        if (!listed || lock.object->IsDead() || !lock.object->IsAlive()) ClearRecord(lock);
    }
}

// --- Update ----------------------------------------------------------------------------------

void TargetingSystem::Update() {
    Game* game = g_game;
    if (game == nullptr) return;
    PlayerObject* player = Player();
    const int32_t kind = CurrentKind(player);
    const uint32_t turretMode = TurretMode();
    // The base turret locks on to several targets whatever weapon the player carries.
    m_multiLockMode = kind == WEAPON_VINDALOO || turretMode == kModeBaseTurret;
    m_sharkMode = kind == WEAPON_SHARKGUN;
    m_stickyMode = player != nullptr && player->m_weaponBag.GetCurrentSpecialKind() == WEAPON_STICKYBOMB;
    // These pointers hold no reference, so they are cleared at the start, ahead of the pause
    // return, and don't carry over from an earlier frame.
    m_autoAim.object = m_crosshair.object = m_sticky.object = m_lastEnemy.object = nullptr;
    m_autoAim.distance = m_sticky.distance = 0.0f;
    // The punching glove's targets stay locked while its sequence runs: its
    // launch timers go by lock record, so the records must not be refilled.
    const bool gloveHolds = game->m_aiGlobals.isBOFMode != 0;
    if (m_multiLockMode && !gloveHolds) {
        for (TargetRecord& lock : m_locks) ClearRecord(lock);
        m_lockReferenceDistance = 0.0f;
    }
    if (gloveHolds) KeepGloveLocks();
    if (game->IsPaused()) return;

    // Only on foot and on the base turret are candidates walked. Other turrets have just the
    // crosshair ray.
    if (turretMode <= kModeBaseTurret) {
        const float* factors = game->m_autoAimFactor;
        float upgraded[2];
        if (m_multiLockMode) {
            factors = turretMode == kModeBaseTurret ? game->m_autoAimBaseFactor : game->m_autoAimMultiFactor;
            if (game->m_missionInfo.vindalooUpgraded != 0) {
                // Scaled in a local copy, since factors points at the game's own values and
                // changing those would widen the cone again on each update. A factor of 0.5
                // becomes 0.6.
                upgraded[0] = factors[0] * 1.2f;
                upgraded[1] = factors[1] * 1.2f;
                factors = upgraded;
            }
        } else if (m_sharkMode) {
            factors = game->m_autoAimSharkGunFactor;
        }
        BuildCones(factors, m_planes);
        // The bomb sits in the special slot beside the main weapon, so both cones can be needed in
        // the same update. Both walks share one candidate list.
        if (m_stickyMode) BuildCones(game->m_autoAimStickyBombFactor, m_stickyPlanes);
        // Must come before GetCandidates and the walks: the sort, the distances and the sight rays
        // all start from the eye.
        GetEyePoint();
        // Without a player nothing is walked: no candidates are held either.
        if (player != nullptr)
            GetCandidates(m_multiLockMode ? OBJLIST_TARGETS_14 : OBJLIST_TARGETS_8);
        else
            FreeCandidates();
        auto* weapon = player != nullptr ? dynamic_cast<PlayerWeapon*>(player->m_weaponBag.GetCurrentWeapon())
                                         : nullptr;
        // The weapon in the player's hand decides, in the base turret too:
        // there its locks follow the auto-aim option (or a weapon that always aims).
        const bool allowed = weapon != nullptr && weapon->IsAutoAimAllowed();
        if (player != nullptr && allowed && !(m_multiLockMode && gloveHolds))
            WalkCandidates(m_multiLockMode ? Walk::Lock : Walk::AutoAim, m_planes, kind);
        // Unlike the walk above, this one does not ask whether the weapon in hand allows auto-aim.
        if (m_stickyMode && turretMode == 0) WalkCandidates(Walk::Sticky, m_stickyPlanes, WEAPON_STICKYBOMB);
    } else {
        // Gives back the references, which would otherwise be held for as long as the turret is
        // manned.
        FreeCandidates();
    }

    // The ray comes first because UpdateWantedState judges the object it found.
    PickCrosshair();
    UpdateWantedState(kind);

    // The sticky bomb's point without a target: its range along the crosshair ray.
    if (m_sticky.object == nullptr) {
        float start[3], direction[3];
        GetCameraPosition(start);
        GetCameraDirection(direction);
        const CameraSystem* camera = Camera();
        if (camera == nullptr || !camera->IsZooming())
            for (int i = 0; i < 3; ++i) start[i] += kCrosshairLead * direction[i];
        const float range = game->m_globalWeapons[WEAPON_STICKYBOMB].range;
        // With the camera at x = 0 looking along x and a range of 200, the point is at 220, or at
        // 200 when zooming, because the lead is then left out.
        for (int i = 0; i < 3; ++i) m_sticky.point[i] = start[i] + direction[i] * range;
    }
    // Tracked targets of the punching glove follow their objects.
    if (game->m_aiGlobals.isBOFMode != 0) {
        for (TargetRecord& record : m_tracked) {
            if (record.object == nullptr) continue;
            if (record.object->IsDead() || !record.object->IsAlive()) {
                // Kept aside because clearing the record loses the pointer whose reference still
                // has to be dropped.
                Object* gone = record.object;
                ClearRecord(record);
                gone->DropReference();
                continue;
            }
            // Only the point is refreshed; distance and part stay as they were when the target was
            // chosen.
            record.hasRefPoint = record.object->GetHitPoint(record.point);
        }
    }
    FindWidgets();
    ReportOnChannel();
}

void TargetingSystem::ReportOnChannel() {
    if (!DebugChannel_IsActive()) return;
    const Object* crosshair = m_crosshair.object;
    const Object* aim = m_autoAim.object;
    // Writes a line only when one of the two targets changes. The remembered pointers are compared
    // and not followed, so they need no reference.
    if (crosshair == m_reportedCrosshair && aim == m_reportedAutoAim) return;
    m_reportedCrosshair = crosshair;
    m_reportedAutoAim = aim;
    char line[160];
    std::snprintf(line, sizeof(line), "target crosshair %s %d auto %s %d",
                  crosshair != nullptr ? crosshair->GetTemplateName() : "-",
                  crosshair != nullptr ? int(crosshair->GetInstanceNumber()) : -1,
                  aim != nullptr ? aim->GetTemplateName() : "-", aim != nullptr ? int(aim->GetInstanceNumber()) : -1);
    DebugChannel_Note(line);
}

// Casts one ray along the view and stores what it meets in m_crosshair. The game is used without a
// test, which holds because Update has already returned if there is none.
void TargetingSystem::PickCrosshair() {
    Game* game = g_game;
    PlayerObject* player = Player();
    const CameraSystem* camera = Camera();
    float start[3], direction[3];
    GetCameraPosition(start);
    GetCameraDirection(direction);
    if (camera == nullptr || !camera->IsZooming())
        for (int i = 0; i < 3; ++i) start[i] += kCrosshairLead * direction[i];
    float length = kDefaultLength;
    switch (TurretMode()) {
        case kModeBaseTurret: length = kBaseTurretLength; break;
        case kModeCannon: length = kCannonLength; break;
        case kModeMountedGun: length = kMountedGunLength; break;
        default: {
            // An empty slot (kind -1) has no definition: the default length.
            const int32_t kind = CurrentKind(player);
            if (kind >= 0 && kind < GAME_WEAPON_COUNT) length = game->m_globalWeapons[kind].range;
            break;
        }
    }
    RayCastQuery query(true);
    std::memcpy(query.m_start, start, sizeof(start));
    std::memcpy(query.m_direction, direction, sizeof(direction));
    query.m_length = length;
    query.m_hitLevelGeometry = 1;
    query.m_reportActor = 1;
    query.m_detailLevel = kRayDetail;
    // Keeps the ray from striking the player or what is attached to the player.
    query.IgnoreObjectTree(player);
    query.IncludeList(List(TurretMode() != 0 ? OBJLIST_TARGETS_14 : OBJLIST_TARGETS_12));
    const bool hit = query.Cast();
    // On a miss the point lies at the full length: with a length of 500, a hit at 120 puts it 120
    // along the ray and a miss 500 along.
    const float distance = hit ? query.m_hitDistance : length;
    m_crosshair.object = hit ? query.m_hitObject : nullptr;
    for (int i = 0; i < 3; ++i) m_crosshair.point[i] = start[i] + distance * direction[i];
    m_crosshair.distance = distance;
    m_crosshair.hit = hit;
    m_crosshair.part = hit ? query.m_hitPart : -1;
    // Struck materials are records without a number here: none is kept.
    m_crosshair.material = 0;
    m_crosshair.hasRefPoint = false;
    m_crosshairOnCharacter = m_crosshair.object != nullptr && m_crosshair.object->IsCharacter();
}

// Decides whether the crosshair shows the hostile look, 1, or the neutral one, 0. The rules run
// from weak to strong: the object under the crosshair, then the auto-aim target of a gun, then the
// turret mission, and a later one replaces the earlier answer.
void TargetingSystem::UpdateWantedState(int32_t kind) {
    Object* object = m_crosshair.object;
    KIV_List* enemies = List(OBJLIST_TARGETS_14);
    const bool gun = kind == WEAPON_RIFLE || kind == WEAPON_MACHINEGUN;
    m_crosshairWanted = 0;
    if (object != nullptr) {
        // The whole record is copied. Update cleared the object at its start, so a set
        // m_lastEnemy.object comes from the current update.
        if (enemies != nullptr && object->IsInList(enemies)) m_lastEnemy = m_crosshair;
        if (object->IsDefaultGameObject()) {
            m_crosshairWanted = object->IsTargetable() ? 1 : 0;
        } else if (auto* building = dynamic_cast<BuildingObject*>(object)) {
            const uint32_t flags = building->GetBuildingFlags();
            // A building that takes damage but not from bullets gives 0 for the rifle and machine
            // gun and 1 for other weapons. One that takes no damage keeps the 0 set above.
            if ((flags & BUILDING_TAKES_DAMAGE) != 0)
                m_crosshairWanted = !gun || (flags & BUILDING_TAKES_BULLET_DAMAGE) != 0 ? 1 : 0;
        } else if (IsPeasant(object) || IsBehaviour(object, "pub") || IsBehaviour(object, "stig_mgun_turret") ||
                   IsBehaviour(object, "forge_cannon") || IsBehaviour(object, "twiglet_generator")) {
            m_crosshairWanted = 0;
        } else {
            m_crosshairWanted = 1;
        }
    }
    // Peasants count as friendly even when they are not on the player's side.
    m_friendly = object != nullptr && ((object->IsCharacter() && object->IsPlayerSide()) || IsPeasant(object));
    if (gun && m_autoAim.object != nullptr) {
        // Runs after the crosshair's own case, so with a gun the auto-aimed enemy replaces the one
        // under the crosshair.
        if (enemies != nullptr && m_autoAim.object->IsInList(enemies)) m_lastEnemy = m_autoAim;
        if (!m_autoAim.object->IsDefaultGameObject() && !m_autoAim.object->IsBuilding()) m_crosshairWanted = 1;
    }
    // Overrides the rules above: anything under the crosshair or held in a lock gives the hostile
    // look.
    if (IsTurretMission()) {
        bool any = m_crosshair.object != nullptr;
        for (const TargetRecord& lock : m_locks) any = any || lock.object != nullptr;
        m_crosshairWanted = any ? 1 : 0;
    }
}

void TargetingSystem::FindWidgets() {
    Game* game = g_game;
    UIManager* ui = game != nullptr ? game->m_ui : nullptr;
    if (ui == nullptr || !ui->HasLevelData()) return;
    // The rifle's widget serves as the sign that the search is done. Until it is found the loop
    // runs on each update; afterwards a kind still without a widget stays null until Reset.
    if (m_kindCrosshairs[WEAPON_RIFLE] == nullptr)
        for (int kind = 0; kind < GAME_WEAPON_COUNT; ++kind) {
            const char* name = game->m_globalWeapons[kind].crosshair;
            if (m_kindCrosshairs[kind] == nullptr && name[0] != 0)
                m_kindCrosshairs[kind] = ui->FindWidget(nullptr, name);
        }
    struct Named {
        UIWidget** slot;
        const char* name;
    };
    const Named named[] = {{&m_friendlyCrosshair, "ui_crosshair_friendly"},
                           {&m_mountedGunCrosshair, "ui_stig_mg_crosshair"},
                           {&m_cannonCrosshair, "ui_forge_crosshair"},
                           {&m_baseTurretCrosshair, "ui_bd_crosshair"},
                           {&m_specialCrosshair, "ui_special_crosshair"}};
    // These slots are retried one by one, so a missing widget does not hold up the others.
    for (const Named& n : named)
        if (*n.slot == nullptr) *n.slot = ui->FindWidget(nullptr, n.name);
}

// --- The punching glove ----------------------------------------------------------------------

void TargetingSystem::SelectGloveTargets() {
    Game* game = g_game;
    // Comes first because WalkCandidates overwrites the records without dropping what they held.
    ClearTracked();
    if (game == nullptr) return;
    m_gloveMode = true;
    TargetPlane planes[5];
    BuildCones(game->m_autoAimBOFFactor, planes);
    GetEyePoint();
    // The glove's own candidates: a fresh list of the characters.
    FreeCandidates();
    // Builds at once, since the list has just been freed; otherwise the cached targets of another
    // list could be returned.
    GetCandidates(OBJLIST_AI);
    WalkCandidates(Walk::Glove, planes, WEAPON_BUNCHOFFIVES);
    // The next update starts again from its own list.
    FreeCandidates();
    m_gloveMode = false;
}

// --- Screen markers and crosshair widgets ----------------------------------------------------

void TargetingSystem::UpdateScreenMarkers() {
    Game* game = g_game;
    if (game == nullptr) return;
    // The view and projection the frame draws with; y into the letterboxed band.
    KIV_Matrix clip;
    ClipMatrix(&clip);
    auto project = [&clip](TargetRecord& record) {
        if (record.object == nullptr) return;
        float v[4] = {record.point[0], record.point[1], record.point[2], 1.0f};
        KIV_Matrix::TransformVectors4(clip, 1, v, v);
        // Guards the divisions below against a w of zero.
        const float w = v[3] != 0.0f ? v[3] : 1.0f;
        // Maps clip space from -1 to 1 on to screen fractions from 0 to 1, so 0.5 becomes 0.75.
        record.screen[0] = (v[0] / w + 1.0f) / 2.0f;
        // The height is then squeezed into the picture band: -1 gives 0.1125, 0 gives 0.5 and 1
        // gives 0.8875.
        record.screen[1] = (v[1] / w + 1.0f) / 2.0f * 0.775f + 0.1125f;
        record.screen[2] = 0.0f;
    };
    const bool bof = game->m_aiGlobals.isBOFMode != 0;
    // Only the records that the current mode uses are projected; the others keep their old screen
    // points.
    if (m_multiLockMode)
        for (TargetRecord& lock : m_locks) project(lock);
    else
        project(m_autoAim);
    if (m_stickyMode) project(m_sticky);
    if (bof)
        for (TargetRecord& record : m_tracked) project(record);

    // Lock markers.
    UIWidget* markers[TARGET_LOCK_COUNT] = {};
    if (game->m_ui != nullptr) game->m_ui->GetLockMarkers(markers);
    auto follow = [](UIWidget* marker, const TargetRecord* record) {
        if (marker == nullptr) return;
        // A marker is hidden near the border: closer than 0.08 to the sides, or closer than 0.05
        // to the edges of the band, as 0.1625 - 0.1125 shows.
        const bool on = record != nullptr && record->object != nullptr && record->screen[0] > 0.08f &&
                        record->screen[0] < 0.92f && record->screen[1] > 0.1625f && record->screen[1] < 0.8375f;
        Show(marker, on);
        if (!on) return;
        // A marker is drawn in screen fractions (it scales before it is
        // placed): its place is the record's screen point.
        KIV_Matrix at = *marker->GetTransformRef();
        // Elements 3 and 7 hold the translation. The rest of the widget's matrix is kept, and the
        // flag below marks the translation as set.
        at.m[3] = record->screen[0];
        at.m[7] = record->screen[1];
        at.m[11] = 0.0f;
        at.flags |= KIV_MATRIX_TRANSLATION;
        marker->Place(at);
    };
    PlayerObject* player = Player();
    if (bof && player != nullptr) {
        // Marker i follows tracked record i, so there must be at least as many tracked records as
        // lock markers.
        for (int i = 0; i < TARGET_LOCK_COUNT; ++i) follow(markers[i], &m_tracked[i]);
    } else if (m_multiLockMode) {
        // False on a turret, so the lock markers stay hidden there although the locks are filled.
        const bool allowed = AreMarkersAllowed();
        // Without the upgrade only the first two locks get a marker. The walk fills locks from
        // near to far, so these are the first it found.
        const int shown = game->m_missionInfo.vindalooUpgraded != 0 ? TARGET_LOCK_COUNT : 2;
        for (int i = 0; i < TARGET_LOCK_COUNT; ++i)
            follow(markers[i], allowed && i < shown ? &m_locks[i] : nullptr);
    } else {
        // Passing null hides a marker, so one left over from another mode disappears; only the
        // shark gun uses the first.
        for (int i = 0; i < TARGET_LOCK_COUNT; ++i)
            follow(markers[i], i == 0 && m_sharkMode ? &m_autoAim : nullptr);
    }

    // Crosshair widgets.
    const bool allowed = IsCrosshairAllowed() && player != nullptr;
    const uint32_t turretMode = TurretMode();
    const int32_t kind = CurrentKind(player);
    // m_crosshairShown is left alone here, so a change of look that happens while the crosshair is
    // hidden is played once it returns.
    if (!allowed) {
        for (UIWidget* widget : m_kindCrosshairs) Show(widget, false);
        Show(m_friendlyCrosshair, false);
        Show(m_mountedGunCrosshair, false);
        Show(m_cannonCrosshair, false);
        Show(m_baseTurretCrosshair, false);
        Show(m_specialCrosshair, false);
        return;
    }
    if (IsTurretMission()) {
        for (UIWidget* widget : m_kindCrosshairs) Show(widget, false);
        Show(m_friendlyCrosshair, m_friendly);
        Show(m_mountedGunCrosshair, false);
        Show(m_cannonCrosshair, false);
        Show(m_specialCrosshair, false);
        Show(m_baseTurretCrosshair, true);
        // The animation starts only when the look changes; without this test it would start over
        // on each call.
        if (m_crosshairWanted != m_crosshairShown) {
            SetLook(m_baseTurretCrosshair, m_crosshairWanted == 1);
            m_crosshairShown = m_crosshairWanted;
        }
        return;
    }
    // A refresh (a weapon switch) starts every weapon's crosshair neutral.
    if (m_crosshairShown == CROSSHAIR_REFRESH)
        for (UIWidget* widget : m_kindCrosshairs) SetLook(widget, false);
    for (int k = 0; k < GAME_WEAPON_COUNT; ++k) {
        // No weapon crosshair is shown on a turret. The rifle's gives way to the friendly one,
        // while other weapons keep theirs beside it.
        const bool current = k == kind && turretMode == 0 && !(k == WEAPON_RIFLE && m_friendly);
        Show(m_kindCrosshairs[k], current);
    }
    // With 0 shown and 1 wanted the closing animation is started once, and on the next call the
    // two values agree. The value is stored even for an empty slot, which has no widget to
    // animate.
    if (m_crosshairWanted != m_crosshairShown) {
        if (kind >= 0 && kind < GAME_WEAPON_COUNT) SetLook(m_kindCrosshairs[kind], m_crosshairWanted == 1);
        m_crosshairShown = m_crosshairWanted;
    }
    Show(m_friendlyCrosshair, m_friendly);
    Show(m_mountedGunCrosshair, turretMode == kModeMountedGun);
    Show(m_cannonCrosshair, turretMode == kModeCannon);
    // Belongs to the turret mission handled above, and is hidden here so it does not stay on
    // screen afterwards.
    Show(m_baseTurretCrosshair, false);
    // The special weapon's mark stands while the current special slot holds a weapon.
    Show(m_specialCrosshair, turretMode == 0 && player->m_weaponBag.GetCurrentSpecialKind() >= 0);
}
