// ObjectSystem: owns every object of the level.
//
// So far it runs the camera step of the frame and destroys released objects
// at the end of its update; the object lists, templates, instances and the
// factory come with the object manager.
#pragma once
#include <cstdint>
#include <vector>

class Object;

class ObjectSystem {
  public:
    ObjectSystem();
    ~ObjectSystem();

    // Per frame: the camera (not while the game is paused), then the
    // objects' processing, then released objects are destroyed.
    void Update(float dt);
    // Takes a released object; it is destroyed at the end of the next update.
    void Release(Object* object);
    // Destroys every released object.
    void DestroyReleased();
    // Frees the level's objects (level unload).
    void UnloadLevel();
    // Releases and / or re-creates every loaded skin's device buffers.
    void RestoreDeviceResources(bool release, bool recreate);

    uint32_t GetReleasedCount() const { return uint32_t(m_released.size()); }

  private:
    std::vector<Object*> m_released;
};
