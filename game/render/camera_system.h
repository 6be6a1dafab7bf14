// CameraSystem: the game's camera.
//
// So far it keeps the camera defaults, the draw-distance factor and the clip
// and fog values it is given; following a target, camera paths, zoom and
// screen shake come with the camera system.
#pragma once
#include <cstdint>

class Object;

class CameraSystem {
  public:
    CameraSystem();
    ~CameraSystem();

    // Per frame (from the object manager, not while the game is paused).
    void Update(float dt);
    // Back to the camera defaults; drops the target.
    void Reset();
    // Sets the device's projection and view from the game's camera matrix.
    void ApplyMatrices();
    // The camera's world position and viewing direction: the translation and
    // the negated third column of the inverse of the view matrix Game::m_cameraMat.
    void GetCameraPosition(float* out) const;
    void GetCameraDirection(float* out) const;
    // Stores the factor clamped to [0.25, 1]; the fog follows it.
    void SetDrawDistance(float factor);
    float GetDrawDistance() const { return m_drawDistance; }

    void SetFarClip(float distance) { m_maxFCP = distance; }
    void SetNearClip(float distance) { m_maxNCP = m_ncp = distance; }
    void SetFog(const float* colour, float fogNear, float fogFar);
    float GetNearClip() const { return m_ncp; }
    float GetFarClip(bool raw) const { return raw ? m_maxFCP : m_maxFCP * m_drawDistance; }
    float GetFOV() const { return m_fov; }
    float GetFogNear() const { return m_maxFogNear; }
    float GetFogFar() const { return m_maxFogFar; }
    const float* GetFogColour() const { return m_fogColor; }
    // Plays a camera path animation: style 1 follows the "camera_path"
    // object's camera bone, style 2 takes its matrix once. Camera paths come
    // with the camera system; none plays yet.
    void PlayCameraPath(const char* animName, int32_t style, int32_t zero);
    // True while a style-1 camera path plays.
    bool GetCameraPathAnim() const { return false; }
    // The camera follows the object and holds a reference on it.
    void SetTarget(const char* startBone, Object* object, const char* endBone);
    Object* GetTarget() const { return m_pTarget; }

  private:
    Object* m_pTarget = nullptr;
    float m_fov = 0.0f;
    float m_ncp = 1.0f;
    float m_maxNCP = 1.0f;
    float m_maxFCP = 100000.0f;
    float m_maxFogNear = 0.0f;
    float m_maxFogFar = 100000.0f;
    float m_fogColor[3] = {};
    float m_drawDistance = -1.0f;
};
