// PhysicsWorld: the level's rigid-body world on the physics kit.
//
// So far no kit world exists: a step counts itself and keeps its substep
// values, so that the frame's stepping can be seen. Bodies, shapes, contacts
// and ray casts come with the physics world.
#pragma once
#include <cstdint>

class PhysicsWorld {
  public:
    PhysicsWorld();
    ~PhysicsWorld();

    // Steps the world subSteps times by subDelta seconds each.
    void Step(int32_t subSteps, float subDelta);
    // Destroys the level's world (level unload); the next level makes a new one.
    void Destroy();

    uint32_t GetStepCount() const { return m_stepCount; }
    int32_t GetLastSubSteps() const { return m_lastSubSteps; }
    float GetLastSubDelta() const { return m_lastSubDelta; }

  private:
    uint32_t m_stepCount = 0;
    int32_t m_lastSubSteps = 0;
    float m_lastSubDelta = 0.0f;
};
