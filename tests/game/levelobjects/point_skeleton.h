// Named reference points for objects in tests: a skeleton whose nodes are
// fixed points of the object's space, stood in for the objects of a template.
#pragma once
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"

class PointSkeleton : public ObjectSkeleton {
  public:
    struct Point {
        std::string name;
        float x, y, z;
    };
    explicit PointSkeleton(std::vector<Point> points) : m_points(std::move(points)) {}

    int32_t GetNodeCount() const override { return int32_t(m_points.size()); }
    int32_t FindNode(const char* name) const override {
        for (size_t i = 0; i < m_points.size(); ++i)
            if (strcasecmp(m_points[i].name.c_str(), name) == 0) return int32_t(i);
        return -1;
    }
    int32_t GetNodeIndex(const void*) const override { return -1; }
    bool GetNodeMatrix(int32_t node, KIV_Matrix* out) override {
        const Point& p = m_points[size_t(node)];
        const float at[3] = {p.x, p.y, p.z};
        KIV_Matrix::SetTranslation(*out, at);
        return true;
    }
    void SetNodeMatrix(int32_t, const KIV_Matrix&, uint32_t) override {}
    PhysicsBody* GetNodeBody(int32_t) const override { return nullptr; }
    void SetNodeBody(int32_t, PhysicsBody*) override {}

    // Skeletons by template name while installed (SetObjectSkeletonSource(&PointSkeleton::Of)).
    static ObjectSkeleton* Of(Object* object) {
        auto it = s_byTemplate.find(object->GetTemplateName());
        return it != s_byTemplate.end() ? it->second : nullptr;
    }
    static inline std::map<std::string, ObjectSkeleton*> s_byTemplate;

  private:
    std::vector<Point> m_points;
};
