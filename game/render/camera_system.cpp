/*
 * Works out the view for each frame. Update picks a look-at, two-bone or one-bone view from the
 * mode and the bone names given to SetTarget, stores the camera's world placement in
 * m_mFinalWorldSpace and puts its inverse, the view matrix, in the game object. ApplyMatrices and
 * the free functions at the end read that matrix, so they show the result of the last Update.
 * Zoom, ease, shake and camera paths change the placement before it is stored. Rays cast towards
 * the camera fade what they meet, and a list of counted references keeps those objects until they
 * have faded back.
 */
#include "game/render/camera_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_quat.h"
#include "game/levelobjects/building_object.h"
#include "game/levelobjects/camera_path_object.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/world/game.h"

namespace {

constexpr float kDefaultFov = 1.0471976f;  // 60 degrees
constexpr float kBoneAspect = 1.7021277f;
constexpr float kEaseSeconds = 1.0f;
constexpr float kShakeFactor = -0.75f;
// The side rays aim this far from the camera along its x and y axes.
constexpr float kSideRayOffset = 5.0f;
// Each carried peasant lets the camera stand this much further back.
constexpr float kPeasantRoom = 10.0f;
// The pitch input: look up and look down.
constexpr int kActionLookUp = 6;
constexpr int kActionLookDown = 7;
constexpr char kPathBone[] = "Camera01";

// The buffer must hold 32 bytes. All of them are cleared and at most 31 copied, so the name is
// always terminated: a 40-letter name keeps its first 31 letters, and null gives an empty name.
void CopyName(char* out, const char* name) {
    std::memset(out, 0, 32);
    if (name != nullptr) std::memcpy(out, name, strnlen(name, 31));
}

// a, then b (a point is moved by a first).
KIV_Matrix Then(const KIV_Matrix& a, const KIV_Matrix& b) {
    // Multiply takes its output as the second argument. Building the result in a local lets a
    // caller write camera = Then(offset, camera).
    KIV_Matrix out;
    KIV_Matrix::Multiply(a, out, b);
    return out;
}

// The translation sits in the last column, elements 3, 7 and 11; the axes are the columns before
// it, x being elements 0, 4 and 8.
void GetPosition(const KIV_Matrix& m, float* out) {
    out[0] = m.m[3];
    out[1] = m.m[7];
    out[2] = m.m[11];
}

// The flag is set with the numbers, because the matrix records there that it has a translation.
void SetPosition(KIV_Matrix& m, const float* position) {
    m.m[3] = position[0];
    m.m[7] = position[1];
    m.m[11] = position[2];
    m.flags |= KIV_MATRIX_TRANSLATION;
}

// Null without a game, without a player, or when the player is some other kind of object.
PlayerObject* Player() {
    Game* game = g_game;
    return game != nullptr ? dynamic_cast<PlayerObject*>(game->m_player) : nullptr;
}

// A camera bone of the object in the world; false (out untouched) when the
// object has no camera bone of that name.
bool GetWorldBoneCamera(Object* object, const char* bone, float aspect, KIV_Matrix* out, float* fov,
                        float* nearClip) {
    // The lens values go to locals first so that a failure leaves the caller's untouched. The
    // bone's far value is dropped; ApplyMatrices gets the far clip from GetFarClip.
    KIV_Matrix local;
    float lens = 0.0f, nearValue = 0.0f, farValue = 0.0f;
    if (object == nullptr || bone == nullptr || bone[0] == 0 ||
        !Object::GetBoneCamera(bone, &local, object, aspect, &lens, &nearValue, &farValue))
        return false;
    KIV_Matrix root;
    object->GetRootTransform(&root);
    *out = Then(local, root);
    *fov = lens;
    *nearClip = nearValue;
    return true;
}

// Returns the object itself when it is locked to nothing. The object must not be null.
Object* RootLockParent(Object* object) {
    // Lock chains are short; a longer walk means a chain that loops.
    for (int depth = 0; object->GetLockParent() != nullptr && depth < 256; ++depth)
        object = object->GetLockParent();
    return object;
}

// Null without a game or its object system, so code here that walks the list tests the result
// first.
KIV_List* SystemList(int index) {
    Game* game = g_game;
    return game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(index) : nullptr;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The target and path object are recorded as pointers and the fade list as an object list; the
// other members go in as plain data. A new member that has to survive a save needs its own row.
const SaveTableEntry CameraSystem::CLASSV(CameraSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CameraSystem), 1, nullptr, "CameraSystem"},
    SAVE_MEMBER(CameraSystem, m_pTarget, SAVE_POINTER, nullptr),
    SAVE_MEMBER(CameraSystem, m_startBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_endBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_zoomBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_zoomTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_zoomingDirection, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_yaw, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_pitch, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_pitchSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_pitchControlCoefficients, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_roll, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_mode, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_mFinalWorldSpace, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_maxFCP, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_maxNCP, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_maxFogNear, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_maxFogFar, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_fogColor, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_normalFOV, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_fov, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_ncp, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_matDebug, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_fovDebug, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_ncpDebug, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_fcpDebug, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_ssSize, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_ssTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_aspectRatio, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_fadeInList, SAVE_OBJECT_LIST, nullptr),
    SAVE_MEMBER(CameraSystem, m_easeIntoPlayerMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_easeTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_easeDuration, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_stickyBombDebugMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_stickyTargetLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_pCameraPathObject, SAVE_POINTER, nullptr),
    SAVE_MEMBER(CameraSystem, m_cameraPathStyle, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_cameraPathTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraSystem, m_cameraPathAnim, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

CameraSystem::CameraSystem() {
    // Reset leaves both matrices alone, so they are given a valid value here. The first Update
    // reads m_mFinalWorldSpace as the previous placement.
    KIV_Matrix::SetIdentity(m_mFinalWorldSpace);
    KIV_Matrix::SetIdentity(m_matDebug);
    Reset();
}

CameraSystem::~CameraSystem() {
    SetTarget(nullptr, nullptr, nullptr);
    // Has to come before the list is deleted, since it walks the list to release the references.
    DropFadedObjects();
    if (m_pCameraPathObject != nullptr) m_pCameraPathObject->DropReference();
    delete m_fadeInList;
}

// --- Set-up ------------------------------------------------------------------------------------

void CameraSystem::Reset() {
    m_normalFOV = m_fov = kDefaultFov;
    m_yaw = m_pitch = m_roll = 0.0f;
    m_maxFCP = 100000.0f;
    m_maxNCP = 1.0f;
    m_ncp = m_maxNCP;
    m_maxFogNear = 0.0f;
    m_maxFogFar = 100000.0f;
    m_fogColor[0] = m_fogColor[1] = m_fogColor[2] = 0.0f;
    // -1 makes the next SetDrawDistance apply whatever the options hold.
    m_drawDistance = -1.0f;
    m_aspectRatio = kBoneAspect;
    m_mode = CAMERA_MODE_FOLLOW;
    m_ssSize = m_ssTimer = 0.0f;
    // Releases the old target and clears both bone names, so in follow mode the camera holds its
    // last placement until a new target is set.
    SetTarget(nullptr, nullptr, nullptr);
    // Made by the first Reset and reused by later ones, which just empty it.
    if (m_fadeInList == nullptr)
        m_fadeInList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    DropFadedObjects();
    m_pitchSpeed = 0.0f;
    // The zoom is cleared directly here; CancelZoom would also make the player visible.
    m_zoomBoneName[0] = 0;
    m_zoomingDirection = CAMERA_ZOOM_NONE;
    m_zoomTime = 0.0f;
    m_easeIntoPlayerMode = 0;
    m_easeTimer = m_easeDuration = 0.0f;
    m_stickyBombDebugMode = 0;
    m_stickyTargetLoc[0] = m_stickyTargetLoc[1] = m_stickyTargetLoc[2] = 0.0f;
    if (m_pCameraPathObject != nullptr) m_pCameraPathObject->DropReference();
    m_pCameraPathObject = nullptr;
    m_cameraPathStyle = CAMERA_PATH_NONE;
    m_cameraPathTag = 0;
    m_cameraPathAnim[0] = 0;
    m_pitchControlCoefficients[0] = 2.0f;
    m_pitchControlCoefficients[1] = 1.0f;
}

// The pointers are copied out and the list emptied before any reference is dropped. Dropping one
// may destroy its object, and by then the list no longer points to it.
void CameraSystem::DropFadedObjects() {
    if (m_fadeInList == nullptr) return;
    std::vector<Object*> faded;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_fadeInList, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        faded.push_back(static_cast<Object*>(v));
    m_fadeInList->RemoveAll();
    for (Object* object : faded) object->DropReference();
}

// The bone names choose the view in follow mode: both give the two-bone view, the start bone alone
// the one-bone view, and no start bone leaves the camera where it is. Setting the same object
// again changes just the names.
void CameraSystem::SetTarget(const char* startBone, Object* object, const char* endBone) {
    if (object != m_pTarget) {
        // The new object is referenced and stored before the old one is released, so anything the
        // release sets off already finds the new target in place.
        if (object != nullptr) object->AddReference();
        Object* old = m_pTarget;
        m_pTarget = object;
        if (old != nullptr) old->DropReference();
    }
    CopyName(m_startBoneName, startBone);
    CopyName(m_endBoneName, endBone);
}

// The counter lets several views overlap: going from 2 to 1 keeps the slow motion, and going from
// 1 to 0 returns to normal speed. A call for an object that is not the target is ignored.
void CameraSystem::EndStickyBombView(Object* object) {
    if (object == nullptr || object != m_pTarget || m_stickyBombDebugMode <= 0) return;
    if (--m_stickyBombDebugMode == 0 && g_game != nullptr) g_game->SetSlowMotion(1.0f, 0.0f);
}

// Keeps the factor within 0.25 to 1, so 0.1 becomes 0.25 and 1.7 becomes 1. Turret missions use
// the full distance whatever is asked.
void CameraSystem::SetDrawDistance(float factor) {
    if (IsTurretMission()) {
        factor = 1.0f;
    } else if (factor >= 1.0f) {
        factor = 1.0f;
    } else if (!(factor > 0.25f)) {
        factor = 0.25f;  // also catches NaN
    }
    // An unchanged factor returns early, so repeated calls do not send the fog to the device
    // again.
    if (factor == m_drawDistance) return;
    m_drawDistance = factor;
    ApplyFog();
}

// The range is stored unscaled and ApplyFog scales it on the way to the device. A far value of
// 1000 is sent as 500 at a factor of 0.5 and as 1000 again when the factor returns to 1. A null
// colour means black.
void CameraSystem::SetFog(const float* colour, float fogNear, float fogFar) {
    for (int i = 0; i < 3; ++i) m_fogColor[i] = colour != nullptr ? colour[i] : 0.0f;
    m_maxFogNear = fogNear;
    m_maxFogFar = fogFar;
    ApplyFog();
}

// The device fog: the camera's fog range under the draw-distance factor (once one is set).
void CameraSystem::ApplyFog() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    const float factor = DrawDistanceFactor();
    device->SetFog(m_maxFogNear * factor, m_maxFogFar * factor, m_fogColor);
}

// The zoom is cancelled first, which also shows a player hidden by a finished zoom.
void CameraSystem::SetMode(int32_t mode) {
    CancelZoom();
    m_mode = mode;
}

// --- Zoom --------------------------------------------------------------------------------------

void CameraSystem::ShowPlayer(bool show) {
    Game* game = g_game;
    // Turret missions leave the player's visibility alone.
    if (game == nullptr || game->m_player == nullptr || IsTurretMission()) return;
    game->m_player->SetVisible(show);
    if (PlayerObject* player = Player()) player->m_weaponBag.ShowWeapons(show);
}

// m_zoomTime is not reset, so a zoom in that interrupts a zoom out carries on from the point
// reached.
void CameraSystem::ZoomIn(const char* zoomBone) {
    CopyName(m_zoomBoneName, zoomBone);
    m_zoomingDirection = CAMERA_ZOOM_IN;
}

// The bone name is kept, as UpdateZoom still blends away from that bone. The player appears at
// once, whereas zooming in hides him only when the zoom is complete.
void CameraSystem::ZoomOut() {
    m_zoomingDirection = CAMERA_ZOOM_OUT;
    ShowPlayer(true);
}

// Ends the zoom without a blend, so the next update shows the plain view.
void CameraSystem::CancelZoom() {
    m_zoomingDirection = CAMERA_ZOOM_NONE;
    m_zoomBoneName[0] = 0;
    ShowPlayer(true);
}

// Blends the position and field of view towards the zoom bone and leaves the rotation as it is.
// With a zoom time of 0.5 and 0.2 elapsed, b is 0.4: the camera stands 40 percent of the way to
// the bone. The blend is taken before the clock moves, so the first frame of a zoom in shows no
// change.
void CameraSystem::UpdateZoom(KIV_Matrix& camera, float dt) {
    if (m_zoomingDirection == CAMERA_ZOOM_NONE) return;
    const float length = g_game != nullptr ? g_game->m_cameraZoomTime : 0.0f;
    // A zoom time of 0 (no level settings) means the zoom is there at once.
    const float c = length > 0.0f ? m_zoomTime / length : 1.0f;
    float b;
    if (c >= 1.0f) {
        // The change of state makes the hiding happen once, not on every frame spent zoomed in.
        if (m_zoomingDirection == CAMERA_ZOOM_IN) {
            m_zoomingDirection = CAMERA_ZOOMED_IN;
            ShowPlayer(false);
        }
        b = 1.0f;
    } else {
        b = std::max(c, 0.0f);
    }
    if (m_zoomingDirection == CAMERA_ZOOM_IN || m_zoomingDirection == CAMERA_ZOOMED_IN)
        m_zoomTime += dt;
    else if (m_zoomingDirection == CAMERA_ZOOM_OUT)
        m_zoomTime -= dt;
    // Without the upper limit, time would pile up while zoomed in and a zoom out would have to
    // work it off before anything moved. The inner max keeps the bounds in order, as clamp
    // requires.
    m_zoomTime = std::clamp(m_zoomTime, 0.0f, std::max(length, 0.0f));
    KIV_Matrix zoom;
    float fov = 0.0f, nearClip = 0.0f;
    // Without such a bone the camera stays as it was, though the zoom clock has already moved.
    if (GetWorldBoneCamera(m_pTarget, m_zoomBoneName, m_aspectRatio, &zoom, &fov, &nearClip)) {
        float at[3], to[3];
        GetPosition(camera, at);
        GetPosition(zoom, to);
        for (int i = 0; i < 3; ++i) at[i] = (1.0f - b) * at[i] + b * to[i];
        SetPosition(camera, at);
        m_fov = (1.0f - b) * m_fov + b * fov;
    }
    // The exact comparison works with a positive zoom time, because the clamp brings the clock to
    // exactly 0.
    if (m_zoomingDirection == CAMERA_ZOOM_OUT && b == 0.0f) m_zoomingDirection = CAMERA_ZOOM_NONE;
}

// --- Ease and shake ----------------------------------------------------------------------------

void CameraSystem::StartEase(float seconds) {
    // The timer counts down from the full duration, so the share of the previous placement in
    // ApplyEase shrinks as time passes.
    m_easeIntoPlayerMode = 1;
    m_easeTimer = m_easeDuration = seconds;
}

// The previous placement is last frame's result, not a fixed starting point, so the position
// closes part of the remaining gap each time. With a duration of 1 and steps of 0.1, the first
// frame covers 10 percent of the gap and the second 20 percent of what is left.
void CameraSystem::ApplyEase(KIV_Matrix& camera, const KIV_Matrix& previous, float dt) {
    m_easeTimer -= dt;
    float b = m_easeDuration > 0.0f ? m_easeTimer / m_easeDuration : 0.0f;
    // Once time has run out, a weight of 0 puts the camera exactly at its goal and the ease ends.
    if (b < 0.0f) {
        b = 0.0f;
        m_easeIntoPlayerMode = 0;
    }
    float at[3], from[3];
    GetPosition(camera, at);
    GetPosition(previous, from);
    for (int i = 0; i < 3; ++i) at[i] = (1.0f - b) * at[i] + b * from[i];
    float now[4], before[4], turn[4];
    KIV_Matrix::GetQuaternion(camera, now);
    KIV_Matrix::GetQuaternion(previous, before);
    KIV_QuatSlerp(before, now, turn, b);
    KIV_QuatNormalize(turn, turn);
    KIV_Matrix::SetFromQuaternion(camera, turn);
    // Written after the rotation, so the blended position holds whatever rebuilding the matrix did
    // to the translation.
    SetPosition(camera, at);
}

// Moves the camera along world z by an amount that changes sign and shrinks by a quarter each
// frame: 4, -3, 2.25. dt only runs down the timer, so the swing follows the frame rate.
void CameraSystem::ApplyScreenShake(KIV_Matrix& camera, float dt) {
    if (!(m_ssTimer > 0.0f)) return;
    camera.m[11] += m_ssSize;
    camera.flags |= KIV_MATRIX_TRANSLATION;
    m_ssSize *= kShakeFactor;
    m_ssTimer -= dt;
}

// --- Occluders ---------------------------------------------------------------------------------

void CameraSystem::FadeOut(Object* object, float dt) {
    // Lowers the fade value to cameraFalloff and no further; an object already below it is left
    // alone. Needs a game and a valid object.
    const AIGlobals& globals = g_game->m_aiGlobals;
    if (object->GetFade() > globals.cameraFalloff)
        object->SetFade(std::max(object->GetFade() - dt * globals.cameraFadeOutRate, globals.cameraFalloff));
    // The list is the camera's own (not recorded in the object), so that an
    // object leaving play keeps the camera's reference until it has faded back.
    if (m_fadeInList->Contains(object) == nullptr) {
        // One reference for each entry in the list; FadeBackIn or DropFadedObjects gives it back.
        object->AddReference();
        m_fadeInList->AddTail(object);
    }
    // Tells the next FadeBackIn to leave this object alone. The flag lasts for one pass, so an
    // object must be met again each frame to stay faded.
    object->SetFlags(OBJ_CAMERA_FADED, true);
}

// A building with a reward poster fades what hangs on it (the building
// attachments locked directly to it) along with itself.
void CameraSystem::FadeBuildingAttachments(Object* object, float dt) {
    // IsBuilding is tested first because the cast is valid only for a building.
    if (!object->IsBuilding() ||
        (static_cast<BuildingObject*>(object)->GetBuildingFlags() & BUILDING_REWARD_POSTER) == 0)
        return;
    KIV_List* attachments = SystemList(OBJLIST_BUILDING_ATTACHMENTS);
    if (attachments == nullptr) return;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(attachments, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* attached = static_cast<Object*>(v);
        // Compares the direct lock parent, so something locked to an attachment is not faded here.
        if (attached->GetLockParent() == object) FadeOut(attached, dt);
    }
}

// An object still flagged was hiding the view last frame: it keeps its fade and loses the flag. If
// the rays do not set the flag again, the next call starts raising the fade, and at 1 the object
// leaves the list.
void CameraSystem::FadeBackIn(float dt) {
    if (m_fadeInList == nullptr || g_game == nullptr) return;
    const float rate = g_game->m_aiGlobals.cameraFadeInRate;
    // Finished objects are gathered first, as removing them during the walk would disturb the
    // iterator.
    std::vector<Object*> done;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_fadeInList, &it); v != nullptr;
         v = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(v);
        if ((object->GetFlags() & OBJ_CAMERA_FADED) == 0) {
            const float fade = object->GetFade() + dt * rate;
            if (fade >= 1.0f) {
                object->SetFade(1.0f);
                done.push_back(object);
            } else {
                object->SetFade(fade);
            }
        }
        object->SetFlags(OBJ_CAMERA_FADED, false);
    }
    for (Object* object : done) {
        // Taken off the list before the reference is dropped, since that may be the last one.
        m_fadeInList->Remove(object);
        object->DropReference();
    }
}

// Casts five rays from the pivot, one at the camera and four to its sides, and returns the
// shortest distance to the landscape, or the full length when none reaches it. Objects in the way
// are faded and do not shorten the result. Needs a game.
float CameraSystem::CastOcclusionRays(const float* pivot, const KIV_Matrix& placed, float dt) {
    Game* game = g_game;
    float at[3];
    GetPosition(placed, at);
    float span[3] = {at[0] - pivot[0], at[1] - pivot[1], at[2] - pivot[2]};
    // A camera 20 units from the pivot with two peasants carried gives a length of 40. The follow
    // camera stands at the returned distance, so carrying peasants moves it back.
    const float length = std::sqrt(span[0] * span[0] + span[1] * span[1] + span[2] * span[2]) +
                         kPeasantRoom * float(game->m_missionInfo.peasantsCarried);
    const float xAxis[3] = {placed.m[0], placed.m[4], placed.m[8]};
    const float yAxis[3] = {placed.m[1], placed.m[5], placed.m[9]};
    float aims[5][3];
    for (int i = 0; i < 3; ++i) {
        aims[0][i] = at[i];
        aims[1][i] = at[i] + kSideRayOffset * xAxis[i];
        aims[2][i] = at[i] - kSideRayOffset * xAxis[i];
        aims[3][i] = at[i] + kSideRayOffset * yAxis[i];
        aims[4][i] = at[i] - kSideRayOffset * yAxis[i];
    }
    // Shared by the rays so that an object met by one is ignored by the rest; otherwise it could
    // take up to five fade steps in one frame.
    std::vector<Object*> met;  // this frame, over all five rays
    float nearest = 1e20f;
    for (const float* aim : aims) {
        float direction[3] = {aim[0] - pivot[0], aim[1] - pivot[1], aim[2] - pivot[2]};
        const float n = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
        // A ray whose aim falls on the pivot keeps a zero direction, which avoids dividing by
        // zero.
        if (n > 0.0f)
            for (float& d : direction) d /= n;
        float end = length;
        // Each object met is faded and passed through; the ray is cast again
        // until it reaches the landscape or its length.
        for (;;) {
            RayCastQuery query(true);
            for (int i = 0; i < 3; ++i) {
                query.m_start[i] = pivot[i];
                query.m_direction[i] = direction[i];
            }
            query.m_length = length;
            query.m_reportActor = 0;
            query.IgnoreObjectTree(m_pTarget);
            // Each pass makes a new query with its own stamp, so all objects met so far are marked
            // again. Without this the same object would be hit over and over and the loop would
            // not end.
            for (Object* object : met) object->GetRayStamps()[1] = query.m_ignoreStamp;
            query.IgnoreListTrees(SystemList(OBJLIST_CAMERAS_24));
            query.IgnoreListTrees(SystemList(OBJLIST_CAMERAS_25));
            query.IncludeList(SystemList(OBJLIST_ALL));
            if (!query.Cast()) break;
            Object* hit = query.m_hitObject;
            // A hit without an object is the landscape, and it sets how far this ray reaches.
            if (hit == nullptr) {
                end = query.m_hitDistance;
                break;
            }
            met.push_back(hit);
            // Whatever hangs on the target through its lock chain is passed through but stays
            // visible.
            if (RootLockParent(hit) != m_pTarget) FadeOut(hit, dt);
            FadeBuildingAttachments(hit, dt);
        }
        nearest = std::min(nearest, end);
    }
    return nearest;
}

// --- Modes -------------------------------------------------------------------------------------

bool CameraSystem::UpdateLookAt(float dt, const KIV_Matrix& previous) {
    // The point looked at is the ragdoll's center bone while one is simulating, else the start
    // bone, else the object's location. Each later choice covers for a bone that is not there.
    float look[3];
    KIV_Matrix bone;
    if (m_pTarget->IsRagdollSimulating() &&
        Object::GetBoneTransform(m_pTarget, "center", &bone, false, nullptr, nullptr, true, 0, false))
        GetPosition(bone, look);
    else if (m_startBoneName[0] != 0 && Object::GetBoneTransform(m_pTarget, m_startBoneName, &bone, false,
                                                                 nullptr, nullptr, true, 0, false))
        GetPosition(bone, look);
    else
        m_pTarget->GetLocation(look);
    // The goal keeps last frame's position, so in this mode the camera turns on the spot.
    float at[3];
    GetPosition(previous, at);
    // The view looks along the negated third column, so that column points away from the target.
    const float away[3] = {at[0] - look[0], at[1] - look[1], at[2] - look[2]};
    KIV_Matrix camera;
    KIV_Matrix::SetLookAt(nullptr, away, at, camera);
    m_fov = m_normalFOV;
    m_ncp = m_maxNCP * DrawDistanceFactor();
    // A finished ease is started again at once, so turning after the target stays smoothed for as
    // long as this mode lasts.
    if (m_easeIntoPlayerMode == 0) StartEase(kEaseSeconds);
    ApplyEase(camera, previous, dt);
    // What stands between the target and the camera fades as it does while
    // the camera follows: a building the follow camera looked through while
    // the target stood would otherwise fade back in and hide it.
    CastOcclusionRays(look, camera, dt);
    // The distance returned by the rays is not used, so an obstacle does not move the camera here.
    m_mFinalWorldSpace = camera;
    return true;
}

// The end bone supplies the lens and the start bone the pivot it pitches about. Returns false when
// the end bone has no camera, and the last placement then stays.
bool CameraSystem::UpdateTwoBoneFollow(float dt, const KIV_Matrix& previous) {
    Game* game = g_game;
    // 1: the player pitches the view.
    if (m_cameraPathStyle != CAMERA_PATH_RIDE && game->m_control != nullptr) {
        // Two one-sided inputs make one signed value: 0.8 up and 0 down gives 0.8. Reset sets
        // m_pitchSpeed to 0, so the input has no effect until a speed is set.
        const float input = game->m_control->GetActionAnalog(kActionLookUp, 1.0f, 0.21f, 0.5f) -
                            game->m_control->GetActionAnalog(kActionLookDown, 1.0f, 0.21f, 0.5f);
        m_pitch += input * m_pitchSpeed * dt;
    }
    m_pitch = std::clamp(m_pitch, CAMERA_PITCH_MIN, CAMERA_PITCH_MAX);

    // 2: the lens bone, turned about the target and pitched about the start bone.
    KIV_Matrix lens;
    float fov = 0.0f, nearClip = 0.0f;
    if (!GetWorldBoneCamera(m_pTarget, m_endBoneName, m_aspectRatio, &lens, &fov, &nearClip)) return false;
    m_fov = fov;
    m_ncp = nearClip;
    // Kept before the zoom changes m_fov, so that UpdateLookAt has the unzoomed value to use.
    m_normalFOV = m_fov;
    float location[3];
    m_pTarget->GetLocation(location);
    const float back[3] = {-location[0], -location[1], -location[2]};
    KIV_Matrix toTarget, fromTarget, yaw, roll, start, pitch, viewPitch;
    KIV_Matrix::SetTranslation(toTarget, location);
    KIV_Matrix::SetTranslation(fromTarget, back);
    KIV_Matrix::SetRotationZ(yaw, m_yaw);
    KIV_Matrix::SetRotationZ(roll, m_roll);
    Object::GetBoneTransform(m_pTarget, m_startBoneName, &start, false, nullptr, nullptr, true, 0, false);
    // Moves the target to the origin, turns by the yaw and moves back, so the camera circles the
    // target and not the world origin.
    const KIV_Matrix turn = Then(Then(fromTarget, yaw), toTarget);
    const KIV_Matrix relative = Then(Then(roll, lens), turn);
    const KIV_Matrix pivot = Then(start, turn);
    KIV_Matrix pivotInverse;
    KIV_Matrix::Invert(pivot, pivotInverse);
    // Expressing the lens relative to the pivot makes the pitch below a rotation about the pivot.
    const KIV_Matrix inPivot = Then(relative, pivotInverse);
    KIV_Matrix::SetRotationX(pitch, m_pitch);
    // The view tilts by a different amount than the camera's path: a pitch of 0.5 tilts it by 0.6
    // and -0.5 by -0.45. The placed matrix then supplies the position and camera the rotation.
    KIV_Matrix::SetRotationX(viewPitch, m_pitch < 0.0f ? 0.9f * m_pitch : 1.2f * m_pitch);
    const KIV_Matrix placed = Then(Then(inPivot, pitch), pivot);
    KIV_Matrix camera = Then(Then(inPivot, viewPitch), pivot);

    // 3-4: the camera stands in front of what would hide the target.
    float origin[3], at[3];
    GetPosition(pivot, origin);
    GetPosition(placed, at);
    float direction[3] = {at[0] - origin[0], at[1] - origin[1], at[2] - origin[2]};
    const float n =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (n > 0.0f)
        for (float& d : direction) d /= n;
    const float distance = CastOcclusionRays(origin, placed, dt);
    // Replaces the position the view pitch produced with a point on the line from the pivot
    // through the placed camera.
    for (int i = 0; i < 3; ++i) at[i] = origin[i] + distance * direction[i];
    SetPosition(camera, at);

    if (m_cameraPathStyle == CAMERA_PATH_RELATIVE) ApplyCameraPathOffset(camera);
    // The zoom waits while an ease runs, and its clock stands still meanwhile.
    if (m_easeIntoPlayerMode != 0)
        ApplyEase(camera, previous, dt);
    else
        UpdateZoom(camera, dt);
    ApplyScreenShake(camera, dt);
    m_mFinalWorldSpace = camera;
    return true;
}

// Rides the camera bone directly, without pitch input, occlusion rays or ease. Returns false when
// the bone has no camera.
bool CameraSystem::UpdateOneBone(float dt) {
    KIV_Matrix camera;
    float fov = 0.0f, nearClip = 0.0f;
    if (!GetWorldBoneCamera(m_pTarget, m_startBoneName, m_aspectRatio, &camera, &fov, &nearClip))
        return false;
    m_fov = fov;
    m_ncp = nearClip;
    if (m_cameraPathStyle == CAMERA_PATH_RELATIVE) ApplyCameraPathOffset(camera);
    // The shake comes before the zoom here, so the zoom blend weakens it; fully zoomed in, the
    // position is the zoom bone's alone.
    ApplyScreenShake(camera, dt);
    UpdateZoom(camera, dt);
    m_mFinalWorldSpace = camera;
    return true;
}

void CameraSystem::Update(float dt) {
    if (m_pTarget == nullptr) return;
    Game* game = g_game;
    if (game == nullptr) return;
    // Comes before the pause test, so the target is processed during a pause as well.
    m_pTarget->Process();
    if (game->IsPaused()) return;
    if (!m_pTarget->IsAlive()) {
        Object* gone = m_pTarget;
        // Without a player there is nobody to return to: the camera stays on the target.
        if (PlayerObject* player = Player()) player->ResetCamera();
        EndStickyBombView(gone);
    }
    // Must run before the view is worked out: it clears the fade flags that this frame's rays set
    // again.
    FadeBackIn(dt);
    // Taken as a copy because the view functions overwrite m_mFinalWorldSpace, while the ease
    // still needs the old placement.
    const KIV_Matrix previous = m_mFinalWorldSpace;
    bool placed = false;
    if (m_mode == CAMERA_MODE_LOOK_AT)
        placed = UpdateLookAt(dt, previous);
    else if (m_startBoneName[0] != 0 && m_endBoneName[0] != 0)
        placed = UpdateTwoBoneFollow(dt, previous);
    else if (m_startBoneName[0] != 0)
        placed = UpdateOneBone(dt);
    // When no view could be placed, the game keeps its last view matrix.
    if (placed) KIV_Matrix::Invert(m_mFinalWorldSpace, game->m_cameraMat);
    MoveAttachedObjects();
    CheckCameraPathEnd();
}

// Objects on the first list take the camera's whole placement, those on the second just its
// position. The occlusion rays ignore both lists, so these objects do not count as obstacles.
void CameraSystem::MoveAttachedObjects() {
    KIV_ListIterator it;
    KIV_List* matrixList = SystemList(OBJLIST_CAMERAS_24);
    for (void* v = matrixList != nullptr ? KIV_ListIterator::First(matrixList, &it) : nullptr; v != nullptr;
         v = KIV_ListIterator::Next(&it))
        static_cast<Object*>(v)->SetTransform(false, &m_mFinalWorldSpace);
    float at[3];
    GetPosition(m_mFinalWorldSpace, at);
    KIV_ListIterator positions;
    KIV_List* positionList = SystemList(OBJLIST_CAMERAS_25);
    for (void* v = positionList != nullptr ? KIV_ListIterator::First(positionList, &positions) : nullptr;
         v != nullptr; v = KIV_ListIterator::Next(&positions))
        static_cast<Object*>(v)->SetPosition(false, at);
}

void CameraSystem::ApplyMatrices() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    KIV_Matrix projection;
    // After Reset m_drawDistance is -1, so GetFarClip receives true until SetDrawDistance has
    // stored a factor.
    GFX_SetupProjection(device, projection, m_fov, m_ncp, GetFarClip(m_drawDistance <= 0.0f), 0.0f);
    device->SetProjection(projection);
    device->SetView(game->m_cameraMat);
}

// --- Camera paths ------------------------------------------------------------------------------

void CameraSystem::PlayCameraPath(const char* animName, int32_t style, int32_t tag) {
    Game* game = g_game;
    if (game == nullptr || game->m_objects == nullptr) return;
    // The path object is searched for once and then held, so later calls reuse it until Reset lets
    // it go.
    if (m_pCameraPathObject == nullptr) {
        const uint32_t pathType = game->m_objects->FindTypeId("camera_path");
        KIV_List* all = game->m_objects->GetList(OBJLIST_ALL);
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(all, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(v);
            // The type id is compared first and the dynamic cast confirms the class, which makes
            // the static casts of the held object valid.
            if (uint32_t(object->GetTypeId()) == pathType &&
                dynamic_cast<CameraPathObject*>(object) != nullptr) {
                m_pCameraPathObject = object->AddReference();
                break;
            }
        }
        // Without a path object nothing has changed yet, so the current style and target stay in
        // force.
        if (m_pCameraPathObject == nullptr) return;
    }
    auto* path = static_cast<CameraPathObject*>(m_pCameraPathObject);
    m_cameraPathTag = tag;
    m_cameraPathStyle = style;
    CopyName(m_cameraPathAnim, animName);
    if (style == CAMERA_PATH_RIDE) {
        SetAnimation(-1, path, m_cameraPathAnim, ANIM_RESTART, nullptr, 0.0f, nullptr, 0.0f);
        // With just a start bone, the one-bone view carries the camera along the path.
        SetTarget(kPathBone, path, nullptr);
        game->m_missionInfo.preventCrosshair = 1;
    } else if (style == CAMERA_PATH_RELATIVE) {
        SetAnimation(-1, path, m_cameraPathAnim, ANIM_RESTART, nullptr, 0.0f, nullptr, 0.0f);
        KIV_Matrix bone;
        Object::GetBoneTransform(path, kPathBone, &bone, false, nullptr, nullptr, true, 0, false);
        // Storing the inverse of the bone's first placement makes the offset start at nothing, so
        // the camera does not jump when the path begins.
        KIV_Matrix::Invert(bone, path->m_mOffset);
    }
}

// Answers true while a path is being ridden. The name may be null for a plain yes or no; otherwise
// it needs room for 32 bytes, and it is left untouched on false.
bool CameraSystem::GetCameraPathAnim(char* name) const {
    if (m_cameraPathStyle != CAMERA_PATH_RIDE) return false;
    if (name != nullptr) CopyName(name, m_cameraPathAnim);
    return true;
}

void CameraSystem::ApplyCameraPathOffset(KIV_Matrix& camera) {
    auto* path = static_cast<CameraPathObject*>(m_pCameraPathObject);
    if (path == nullptr) return;
    KIV_Matrix bone;
    Object::GetBoneTransform(path, kPathBone, &bone, false, nullptr, nullptr, true, 0, false);
    // The stored inverse followed by the bone is the movement since the path began, applied in the
    // camera's own axes. A bone that went from 100 to 103 along x without turning shifts the
    // camera by 3 along its x axis.
    camera = Then(Then(path->m_mOffset, bone), camera);
}

void CameraSystem::CheckCameraPathEnd() {
    if (m_cameraPathStyle == CAMERA_PATH_NONE || m_pCameraPathObject == nullptr) return;
    const AnimInfo* channel = m_pCameraPathObject->GetAnimInfo(0);
    // With no animation data for the channel, the path is not taken as ended.
    if (channel == nullptr || m_pCameraPathObject->GetAnimData(channel->curAnimType) == nullptr ||
        (channel->animFlags & ANIM_ENDED) == 0)
        return;
    if (m_cameraPathStyle == CAMERA_PATH_RIDE) {
        // m_mFinalWorldSpace still holds the path's last view, so the ease leads from there back
        // to the player's camera.
        StartEase(kEaseSeconds);
        if (PlayerObject* player = Player()) player->ResetCamera();
        g_game->m_missionInfo.preventCrosshair = 0;
    }
    // Clearing the style keeps the end from being handled again next frame. A relative path needs
    // nothing more: its offset is simply no longer applied.
    m_cameraPathStyle = CAMERA_PATH_NONE;
    m_cameraPathTag = 0;
}

// --- The view ----------------------------------------------------------------------------------

namespace {

// The camera's placement in the world: the inverse of the view matrix. Every
// object asks for it when it picks its level of detail, while the view
// changes once or twice a frame; so the last inverse is kept with the view it
// was made from and made again only for a view that differs in some bit.
const KIV_Matrix& CameraWorldMatrix() {
    // Each thread has its own copy, so no lock is needed. The returned reference shows new values
    // after a later call on the same thread with a changed view.
    thread_local KIV_Matrix view{}, world{};
    thread_local bool made = false;
    KIV_Matrix current;
    GetCameraMatrix(&current);
    // The made flag keeps the zeroed starting view from being taken for a match. A difference in
    // any byte costs one more inversion and nothing else.
    if (!made || std::memcmp(&current, &view, sizeof(KIV_Matrix)) != 0) {
        view = current;
        KIV_Matrix::Invert(current, world);
        made = true;
    }
    return world;
}

}  // namespace

void GetCameraPosition(float* out) {
    GetPosition(CameraWorldMatrix(), out);
}

// The camera looks along its negated third column, so an identity view gives a direction along
// negative z.
void GetCameraDirection(float* out) {
    const KIV_Matrix& world = CameraWorldMatrix();
    out[0] = -world.m[2];
    out[1] = -world.m[6];
    out[2] = -world.m[10];
}

void GetCameraMatrix(KIV_Matrix* out) {
    // The view matrix, not the camera's placement. Without a game it is the identity, which puts
    // the camera at the origin.
    if (g_game != nullptr)
        *out = g_game->m_cameraMat;
    else
        KIV_Matrix::SetIdentity(*out);
}
