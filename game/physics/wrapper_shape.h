// WrapperShape: the part every game shape that wraps one child shares: it
// holds one reference on the child, answers the child as its only child and
// the child's bounding radius, and offers the child's box and ray test to the
// wrapper's own operations.
#pragma once
#include <utility>

#include "platform/physkit/pk_shape.h"

template <class Base>
class WrapperShape : public Base {
  public:
    const PK_Shape* GetChildShape() const { return m_child; }
    float GetBoundingRadius() const override {
        return m_child != nullptr ? m_child->GetBoundingRadius() : 0.0f;
    }
    int GetChildCount() const override { return m_child != nullptr ? 1 : 0; }
    const PK_Shape* GetChild(int index) const override { return index == 0 ? m_child : nullptr; }

  protected:
    template <class... Args>
    explicit WrapperShape(const PK_Shape* child, Args&&... args)
        : Base(std::forward<Args>(args)...), m_child(child) {
        if (m_child != nullptr) m_child->AddReference();
    }
    ~WrapperShape() override {
        if (m_child != nullptr) m_child->RemoveReference();
    }
    // The child's box; a point at the transform's place without a child.
    void ChildAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
        if (m_child != nullptr) {
            m_child->GetAabb(t, tolerance, min, max);
            return;
        }
        for (int a = 0; a < 3; ++a) min[a] = max[a] = t.m[a * 4 + 3];
    }
    bool ChildCastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
        return m_child != nullptr && m_child->CastRay(ray, hit);
    }

  private:
    const PK_Shape* m_child;
};
