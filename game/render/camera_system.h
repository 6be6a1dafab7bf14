// CameraSystem: the game's camera.
//
// Once per frame (from the object manager, before any object's own step)
// the camera places itself from its target:
//
//   look-at (mode 3)   stays where it is and turns to the target, easing over 1 s
//   two-bone follow    the player's set-up: start bone = pivot, end bone = lens;
//                      yaw, roll and the player's pitch turn it about the target,
//                      five rays pull it in front of the landscape and fade out
//                      the objects between it and the target
//   one-bone           rides a camera bone (scripted cameras and camera paths)
//   otherwise          stays where it is
//
// then eases, zooms and shakes, and carries the camera-attached objects
// along. It owns the lens (field of view, near and far clip), the
// draw-distance factor with the fog that follows it, and the matrices the
// renderer uses: m_mFinalWorldSpace (the camera's world matrix) and the
// Game's m_cameraMat (its inverse), handed to the device by ApplyMatrices.
//
// Camera paths play an animation on the level's "camera_path" object: style 1
// rides its bone "Camera01", style 2 adds that bone's motion since the start
// to the game camera.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"

class KIV_List;
class Object;

constexpr uint32_t CAMERA_SYSTEM_SAVE_ID = 0x80000001u;

// CameraSystem::m_mode.
enum : int32_t {
    CAMERA_MODE_FOLLOW = 0,
    CAMERA_MODE_LOOK_AT = 3,
};

// CameraSystem::m_zoomingDirection.
enum : int32_t {
    CAMERA_ZOOM_NONE = 0,
    CAMERA_ZOOM_IN = 1,
    CAMERA_ZOOM_OUT = 2,
    CAMERA_ZOOMED_IN = 3,
};

// CameraSystem::m_cameraPathStyle.
enum : int32_t {
    CAMERA_PATH_NONE = 0,
    CAMERA_PATH_RIDE = 1,      // the camera rides the path's bone
    CAMERA_PATH_RELATIVE = 2,  // the bone's motion is added to the game camera
};

// The pitch the player's input may reach, in radians.
constexpr float CAMERA_PITCH_MIN = -1.5607964f;
constexpr float CAMERA_PITCH_MAX = 1.15f;

class CameraSystem {
  public:
    CameraSystem();
    ~CameraSystem();
    CameraSystem(const CameraSystem&) = delete;
    CameraSystem& operator=(const CameraSystem&) = delete;

    uint32_t GetSaveId() const { return CAMERA_SYSTEM_SAVE_ID; }
    const SaveTableEntry* GetSaveTable() const { return CLASSV(CameraSystem); }

    // Per frame (from the object manager, not while the game is paused).
    void Update(float dt);
    // Back to the camera defaults; drops the target and the faded objects.
    void Reset();
    // Sets the device's projection from the lens and its view from the game's
    // camera matrix (Game::m_cameraMat).
    void ApplyMatrices();

    // The camera follows the object (one reference) from the start bone,
    // with the end bone as its lens when given. Null names are empty.
    void SetTarget(const char* startBone, Object* object, const char* endBone);
    Object* GetTarget() const { return m_pTarget; }
    const char* GetStartBone() const { return m_startBoneName; }
    const char* GetEndBone() const { return m_endBoneName; }
    // The sticky bomb going away ends the slowed sticky-bomb view.
    void EndStickyBombView(Object* object);

    // Stores the factor clamped to [0.25, 1] (1 in a turret mission); the fog follows it.
    void SetDrawDistance(float factor);
    float GetDrawDistance() const { return m_drawDistance; }
    // The factor that scales fog and clips: 1.0 until SetDrawDistance sets one after a Reset.
    float DrawDistanceFactor() const { return m_drawDistance > 0.0f ? m_drawDistance : 1.0f; }
    void SetFog(const float* colour, float fogNear, float fogFar);
    float GetFogNear() const { return m_maxFogNear; }
    float GetFogFar() const { return m_maxFogFar; }
    const float* GetFogColour() const { return m_fogColor; }

    void SetPitchSpeed(float speed) { m_pitchSpeed = speed; }
    void SetPitchControlCoefficients(float a, float b) {
        m_pitchControlCoefficients[0] = a;
        m_pitchControlCoefficients[1] = b;
    }
    const float* GetPitchControlCoefficients() const { return m_pitchControlCoefficients; }
    float GetPitch() const { return m_pitch; }
    void SetPitch(float pitch) { m_pitch = pitch; }
    void SetYaw(float yaw) { m_yaw = yaw; }
    void SetRoll(float roll) { m_roll = roll; }
    float GetFOV() const { return m_fov; }
    void SetFOV(float fov) { m_fov = fov; }
    float GetNearClip() const { return m_ncp; }
    void SetNearClip(float distance) { m_maxNCP = m_ncp = distance; }
    void SetFarClip(float distance) { m_maxFCP = distance; }
    // The lens (field of view and near clip, as used and at full draw
    // distance), put back exactly after drawing through another one.
    struct Lens {
        float fov, nearClip, maxNearClip;
    };
    Lens GetLens() const { return {m_fov, m_ncp, m_maxNCP}; }
    void SetLens(const Lens& lens) {
        m_fov = lens.fov;
        m_ncp = lens.nearClip;
        m_maxNCP = lens.maxNearClip;
    }
    // Raw: as set; otherwise scaled by the draw-distance factor.
    float GetFarClip(bool raw) const { return raw ? m_maxFCP : m_maxFCP * m_drawDistance; }
    const KIV_Matrix& GetFinalMatrix() const { return m_mFinalWorldSpace; }
    // Cancels any zoom first.
    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_mode; }

    // Screen shake: the camera bounces by size, a quarter less each frame, for time seconds.
    void StartScreenShake(float size, float time) {
        m_ssSize = size;
        m_ssTimer = time;
    }

    // Zoom to the target's zoom bone and back.
    void ZoomIn(const char* zoomBone);
    void ZoomOut();
    void CancelZoom();
    bool IsZooming() const { return m_zoomingDirection != CAMERA_ZOOM_NONE; }
    int32_t GetZoomingDirection() const { return m_zoomingDirection; }
    float GetZoomTime() const { return m_zoomTime; }

    bool IsEasing() const { return m_easeIntoPlayerMode != 0; }
    float GetEaseTimer() const { return m_easeTimer; }

    // Plays the animation on the level's "camera_path" object in style 1 or 2.
    void PlayCameraPath(const char* animName, int32_t style, int32_t tag);
    // True while a style-1 path plays; name (32 bytes, may be null) gets its animation.
    bool GetCameraPathAnim(char* name = nullptr) const;
    int32_t GetCameraPathStyle() const { return m_cameraPathStyle; }
    Object* GetCameraPathObject() const { return m_pCameraPathObject; }
    // camera = (offset x the path bone now) x camera, for a style-2 path.
    void ApplyCameraPathOffset(KIV_Matrix& camera);

    KIV_List* GetFadeInList() const { return m_fadeInList; }

    static const SaveTableEntry CLASSV(CameraSystem)[];

  private:
    void ApplyFog();
    // The modes; each answers whether the camera was placed this frame.
    bool UpdateLookAt(float dt, const KIV_Matrix& previous);
    bool UpdateTwoBoneFollow(float dt, const KIV_Matrix& previous);
    bool UpdateOneBone(float dt);
    // The five rays from the pivot: answers the distance the camera may keep.
    float CastOcclusionRays(const float* pivot, const KIV_Matrix& placed, float dt);
    void FadeOut(Object* object, float dt);
    void FadeBuildingAttachments(Object* object, float dt);
    void FadeBackIn(float dt);
    void ApplyEase(KIV_Matrix& camera, const KIV_Matrix& previous, float dt);
    void StartEase(float seconds);
    void UpdateZoom(KIV_Matrix& camera, float dt);
    void ApplyScreenShake(KIV_Matrix& camera, float dt);
    void MoveAttachedObjects();
    void CheckCameraPathEnd();
    void ShowPlayer(bool show);
    void DropFadedObjects();

    Object* m_pTarget = nullptr;
    char m_startBoneName[32] = {};
    char m_endBoneName[32] = {};
    char m_zoomBoneName[32] = {};
    float m_zoomTime = 0.0f;
    int32_t m_zoomingDirection = CAMERA_ZOOM_NONE;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_pitchSpeed = 0.0f;
    float m_pitchControlCoefficients[2] = {};
    float m_roll = 0.0f;
    int32_t m_mode = CAMERA_MODE_FOLLOW;
    KIV_Matrix m_mFinalWorldSpace{};
    float m_drawDistance = -1.0f;  // not saved
    float m_maxFCP = 100000.0f;
    float m_maxNCP = 1.0f;
    float m_maxFogNear = 0.0f;
    float m_maxFogFar = 100000.0f;
    float m_fogColor[3] = {};
    float m_normalFOV = 0.0f;
    float m_fov = 0.0f;
    float m_ncp = 1.0f;
    KIV_Matrix m_matDebug{};
    float m_fovDebug = 0.0f;
    float m_ncpDebug = 0.0f;
    float m_fcpDebug = 0.0f;
    float m_ssSize = 0.0f;
    float m_ssTimer = 0.0f;
    float m_aspectRatio = 0.0f;
    KIV_List* m_fadeInList = nullptr;
    uint8_t m_easeIntoPlayerMode = 0;
    float m_easeTimer = 0.0f;
    float m_easeDuration = 0.0f;
    int32_t m_stickyBombDebugMode = 0;
    float m_stickyTargetLoc[3] = {};
    Object* m_pCameraPathObject = nullptr;
    int32_t m_cameraPathStyle = CAMERA_PATH_NONE;
    int32_t m_cameraPathTag = 0;
    char m_cameraPathAnim[32] = {};
};

// The camera's world position, view direction and view matrix (the Game's m_cameraMat).
void GetCameraPosition(float* out);
void GetCameraDirection(float* out);
void GetCameraMatrix(KIV_Matrix* out);
