// The scent trail an AI leaves while it follows a target, and the angle
// test of the cover search.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/ai/generic_ai_object.h"

// The trail's points, in the order they were left.
struct ScentTrail {
    std::vector<std::array<float, 3>> points;
};

namespace {

constexpr size_t kScentTrailFull = 100;  // more than this empties the trail before a point is added

}  // namespace

void GenericAIObject::EnableScentTrail(bool on) {
    if (on) {
        if (m_scentTrail == nullptr) m_scentTrail = new ScentTrail();
        return;
    }
    delete m_scentTrail;
    m_scentTrail = nullptr;
}

void GenericAIObject::AddScentPoint(const float* point) {
    if (m_scentTrail == nullptr || point == nullptr) return;
    if (m_scentTrail->points.size() > kScentTrailFull) ClearScentTrail();
    m_scentTrail->points.push_back({point[0], point[1], point[2]});
    std::memcpy(m_scentLastLoc, point, sizeof(m_scentLastLoc));
}

void GenericAIObject::RemoveScentPoint(const float* point) {
    if (m_scentTrail == nullptr || point == nullptr) return;
    auto& points = m_scentTrail->points;
    auto found = std::find_if(points.begin(), points.end(), [point](const std::array<float, 3>& p) {
        return p[0] == point[0] && p[1] == point[1] && p[2] == point[2];
    });
    if (found != points.end()) points.erase(found);
}

void GenericAIObject::ClearScentTrail() {
    if (m_scentTrail != nullptr) m_scentTrail->points.clear();
}

int32_t GenericAIObject::GetScentPointCount() const {
    return m_scentTrail != nullptr ? int32_t(m_scentTrail->points.size()) : 0;
}

bool GenericAIObject::GetScentPoint(int32_t index, float* out) const {
    if (m_scentTrail == nullptr || index < 0 || size_t(index) >= m_scentTrail->points.size()) return false;
    std::memcpy(out, m_scentTrail->points[size_t(index)].data(), 3 * sizeof(float));
    return true;
}

bool GenericAIObject::IsWithinAngle(Object* object, const float* direction, const float* from, float degrees) {
    if (object == nullptr || direction == nullptr || from == nullptr) return false;
    float there[3];
    object->GetLocation(there);
    float to[2] = {there[0] - from[0], there[1] - from[1]};
    const float toLength = std::sqrt(to[0] * to[0] + to[1] * to[1]);
    const float dirLength =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (toLength > 0.0f) to[0] /= toLength, to[1] /= toLength;
    float dot = 0.0f;
    if (dirLength > 0.0f) dot = (to[0] * direction[0] + to[1] * direction[1]) / dirLength;
    // A dot product rounded just past 1 would make acos NaN, and NaN is never
    // within any angle: it is clamped first.
    dot = std::clamp(dot, -1.0f, 1.0f);
    return std::acos(dot) * 57.339447f < degrees;
}

