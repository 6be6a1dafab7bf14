// FilteredShape (kit shape type 19): wraps a shape and gives it a collision
// filter value of its own, so that one part of a body can collide with other
// layers than the body itself. Its agents ask the filter the wrapper was made
// with before they let the wrapped shape collide:
//
//   wrapper agent (19, t)      W' = W's place with the child and the wrapper's
//                              filter value; when the filter lets W' and B
//                              collide, a child agent for (W', B) does the work,
//                              else the child agent (and its contacts) goes
//   mirrored agent (t, 19)     the same with the sides swapped
//   double agent (19, 19)      child agent for (W1', W2') made at once; each
//                              operation runs only when W1's filter lets them collide
#pragma once
#include <cstdint>

#include "game/physics/wrapper_shape.h"
#include "platform/physkit/pk_shape.h"

class PK_CollisionFilter;
class PK_Dispatcher;

class FilteredShape : public WrapperShape<PK_CustomShape> {
  public:
    // Holds one reference on the child and one on the filter (either may be null).
    FilteredShape(const PK_Shape* child, uint32_t filterValue, const PK_CollisionFilter* filter);
    ~FilteredShape() override;
    uint32_t GetFilterValue() const { return m_filterValue; }
    void SetFilterValue(uint32_t value) { m_filterValue = value; }
    const PK_CollisionFilter* GetFilter() const { return m_filter; }

    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override {
        ChildAabb(t, tolerance, min, max);
    }
    // The wrapper itself is never hit: ray casts look through it to the child.
    bool CastRay(const PK_RayInput&, PK_RayHit&) const override { return false; }
    bool GetPartFilterInfo(uint32_t* out) const override {
        *out = m_filterValue;
        return true;
    }

  private:
    uint32_t m_filterValue;
    const PK_CollisionFilter* m_filter;
};

// The agents for (19, t) and (t, 19), t = 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14
// and 18, and (19, 19).
void RegisterFilteredShapeAgents(PK_Dispatcher* dispatcher);
