/*
 * Casts a ray against the bodies of the physics world and finds the nearest visible surface it
 * meets. Callers first mark objects on a RayCastQuery as candidates or as ignored, then Cast
 * gathers the bodies along the ray, drops those the marks rule out, picks a shape of suitable
 * detail for the rest and tests it down to its leaves, narrowing one shared Best record. The marks
 * are numbers written into the objects themselves and unique to the query, so nothing has to be
 * cleared afterwards. Cast takes the world from g_game; CastRay and CastRaySimple wrap the whole
 * sequence in one call.
 */
#include "game/physics/ray_cast.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/collision_material.h"
#include "game/physics/physics_world.h"
#include "game/physics/shape_codes.h"
#include "game/world/game.h"
#include "platform/physkit/pk_world.h"

namespace {

constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
// Lock chains are short; a longer walk means a chain that loops.
constexpr int kMaxLockDepth = 256;

uint32_t g_stampCounter = 0;

// Zero is skipped when the counter wraps, so an object whose stamp slot holds 0 matches no query.
// After 0xFFFFFFFF the next stamp is 1.
uint32_t NextStamp() {
    if (++g_stampCounter == 0) g_stampCounter = 1;
    return g_stampCounter;
}

// These shapes hold the real shape as child 0 and add no placement of their own, so both
// LookThrough and TestShape step straight into that child.
bool IsWrapper(int type) {
    return type == SHAPE_TYPE_FILTERED || type == SHAPE_TYPE_SPEED_TRAP || type == SHAPE_TYPE_SWEPT_BOUNDS;
}

const PK_Shape* LookThrough(const PK_Shape* shape) {
    for (int depth = 0; shape != nullptr && IsWrapper(shape->GetType()) && depth < kMaxLockDepth; ++depth)
        shape = shape->GetChild(0);
    return shape;
}

bool IsInvisible(const CollisionMaterial* material) {
    return material != nullptr && material->name != nullptr &&
           strcasecmp(material->name, "invisible_material") == 0;
}

// The collidables the broad phase reports, gathered before any is tested, so
// that posing a ragdoll never moves a body inside the broad phase's own query.
// A ray meets few bodies: they are kept in place, past that in a vector.
class Gather : public PK_RayCollector {
  public:
    float OnCollidable(const PK_Collidable& c) override {
        if (m_count < kInPlace)
            m_inPlace[m_count] = c.GetBody();
        else
            m_more.push_back(c.GetBody());
        ++m_count;
        // No shape has been tested at this point, so there is no hit to shorten the ray with; the
        // narrowing happens later through Best::fraction.
        return 1.0f;
    }
    size_t Count() const { return m_count; }
    // Index 31 is the last one held in place; index 32 is m_more[0].
    PK_Body* operator[](size_t i) const { return i < kInPlace ? m_inPlace[i] : m_more[i - kInPlace]; }

  private:
    static constexpr size_t kInPlace = 32;
    PK_Body* m_inPlace[kInPlace];
    std::vector<PK_Body*> m_more;
    size_t m_count = 0;
};

// Whether the list's members answer through their own records of their lists.
bool IsSystemList(const KIV_List* list) {
    const Game* game = g_game;
    return game != nullptr && game->m_objects != nullptr && game->m_objects->IsSystemList(list);
}

// The nearest hit so far, shared by all the shapes of one Cast. The fraction runs along from-to
// and starts at 1, the full travel; object must be set before a body's shapes are tested, because
// a hit copies it to hitObject.
struct Best {
    float from[3];
    float to[3];
    Object* object = nullptr;  // of the collidable being tested
    bool hit = false;
    float fraction = 1.0f;
    float normal[3] = {0.0f, 0.0f, 0.0f};  // world space
    const PK_Shape* shape = nullptr;
    Object* hitObject = nullptr;
    CollisionMaterial* material = nullptr;
};

struct TriangleFilter {
    Object* object;
    int32_t code;
};

// Triangles of "invisible_material" let the ray through, so that a visible
// triangle behind one in the same part is still hit.
bool PassVisible(void* user, const PK_Shape*, int subPart, int triangle) {
    auto* f = static_cast<TriangleFilter*>(user);
    return !IsInvisible(
        FindPartMaterial(triangle, UserCodeSubPart(f->code), f->object, UserCodePart(f->code), subPart));
}

// Tests one leaf in its own space: both ray ends are brought into the leaf's frame, and the
// resulting fraction still compares with those of other leaves because it is relative to the same
// segment. The normal has to be rotated back to world space.
void TestLeaf(const PK_Shape* shape, const PK_Transform& place, Best& best) {
    const bool tree = shape->GetType() == PK_SHAPE_BV_TREE;
    const int32_t code = shape->GetUserCode();
    TriangleFilter filter{best.object, code};
    PK_RayInput ray;
    PK_InverseTransformPoint(place, best.from, ray.from);
    PK_InverseTransformPoint(place, best.to, ray.to);
    if (tree) {
        ray.filter = &PassVisible;
        ray.filterUser = &filter;
    }
    PK_RayHit hit;
    // Best is overwritten below without a comparison, so the nearest hit wins only because the
    // cast starts from the best fraction found so far.
    hit.fraction = best.fraction;
    if (!shape->CastRay(ray, hit)) return;
    // Only a tree reports a triangle and sub-part; other leaves pass -1 and are identified by
    // their user code alone.
    CollisionMaterial* material = FindPartMaterial(tree ? hit.triangle : -1, UserCodeSubPart(code),
                                                   best.object, UserCodePart(code), tree ? hit.subPart : -1);
    if (IsInvisible(material)) return;  // undone: the ray goes on
    best.hit = true;
    best.fraction = hit.fraction;
    PK_RotateVector(place, hit.normal, best.normal);
    best.shape = shape;
    best.hitObject = best.object;
    best.material = material;
}

// Walks nested shapes down to the leaves. Wrappers and lists hand their own placement on to their
// children, while a transform shape first combines its child's transform with it. The depth bound
// ends the recursion on shapes that nest without end.
void TestShape(const PK_Shape* shape, const PK_Transform& place, Best& best, int depth = 0) {
    if (shape == nullptr || depth > kMaxLockDepth) return;
    const int type = shape->GetType();
    if (IsWrapper(type)) {
        TestShape(shape->GetChild(0), place, best, depth + 1);
    } else if (type == PK_SHAPE_TRANSFORM) {
        PK_Transform child, combined;
        shape->GetChildTransform(0, &child);
        PK_Multiply(place, child, combined);
        TestShape(shape->GetChild(0), combined, best, depth + 1);
    } else if (type == PK_SHAPE_LIST || type == 12) {
        for (int i = 0; i < shape->GetChildCount(); ++i)
            TestShape(shape->GetChild(i), place, best, depth + 1);
    } else {
        TestLeaf(shape, place, best);
    }
}

bool CarriesIgnoreStamp(Object* object, uint32_t stamp, bool throughParents) {
    int depth = 0;
    for (Object* o = object; o != nullptr && depth < kMaxLockDepth; o = o->GetLockParent(), ++depth) {
        if (o->GetRayStamps()[1] == stamp) return true;
        if (!throughParents) return false;
    }
    return false;
}

}  // namespace

// The next stamp handed out is one above this value, so setting 41 gives the next query 42 for
// candidates and 43 for ignores.
void RayCastQuery::SetStampCounter(uint32_t value) {
    g_stampCounter = value;
}

// Ranks a shape by its user code: 2 when the upper half is anything but 0xFFFF (0x00030001, for
// example), otherwise 1, 0 or -1 by the sub-part. Class 1 also needs bit 0 of the template's
// collision flags, unless there is no object or template. Cast skips classes 0 and below, except
// that a posed ragdoll is tested whatever the class.
int RayCastQuery::DetailClass(const PK_Shape* shape, const Object* object) {
    shape = LookThrough(shape);
    if (shape == nullptr) return -1;
    const uint32_t code = uint32_t(shape->GetUserCode());
    if ((code >> 16) != 0xFFFFu) return 2;
    const int32_t low = UserCodeSubPart(int32_t(code));
    if (low == -1) {
        const ObjectTemplate* t = object != nullptr ? object->GetTemplate() : nullptr;
        return t == nullptr || (t->m_collisionFlags & 0x1) != 0 ? 1 : -1;
    }
    return low == -2 ? 0 : -1;
}

// Two fresh stamps separate this query's marks from those of earlier ones. With reset false the
// ray, the flags, the detail level and the material are left alone, so the caller has to set them
// before Cast, as CastRay does.
RayCastQuery::RayCastQuery(bool reset) {
    m_candidateStamp = NextStamp();
    m_ignoreStamp = NextStamp();
    m_hitObject = nullptr;
    m_hitPart = -1;
    m_hitDistance = 0.0f;
    for (float& v : m_hitNormal) v = 0.0f;
    if (!reset) return;
    for (int i = 0; i < 3; ++i) m_start[i] = m_direction[i] = 0.0f;
    m_length = 0.0f;
    m_hitLevelGeometry = 1;
    m_reportActor = 1;
    m_ignoreThroughParents = 0;
    m_detailLevel = 1;
    m_hitMaterial = nullptr;
}

// The stamp climbs from the object to its lock parents, not down to what is locked to it. A null
// object marks nothing.
void RayCastQuery::IgnoreObjectTree(Object* object) {
    int depth = 0;
    for (Object* o = object; o != nullptr && depth < kMaxLockDepth; o = o->GetLockParent(), ++depth)
        o->GetRayStamps()[1] = m_ignoreStamp;
}

// System lists are only noted here, and their members stamped if a cast turns out to need it. Once
// the kMaxDeferredLists slots are full, or for other lists, the members are stamped right away.
void RayCastQuery::IgnoreListTrees(KIV_List* list) {
    if (list == nullptr) return;
    if (m_deferredIgnoreCount < kMaxDeferredLists && IsSystemList(list)) {
        m_deferredIgnores[m_deferredIgnoreCount++] = list;
        return;
    }
    StampListTrees(list);
}

void RayCastQuery::StampListTrees(KIV_List* list) {
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        IgnoreObjectTree(static_cast<Object*>(v));
}

void RayCastQuery::IncludeObject(Object* object) {
    if (object != nullptr) object->GetRayStamps()[0] = m_candidateStamp;
}

// Deferred lists are never walked: IsCandidate asks each object the ray meets whether it is a
// member. That keeps a list as large as OBJLIST_ALL cheap, since the cost follows the bodies hit
// and not the length of the list.
void RayCastQuery::IncludeList(KIV_List* list) {
    if (list == nullptr) return;
    if (m_deferredIncludeCount < kMaxDeferredLists && IsSystemList(list)) {
        m_deferredIncludes[m_deferredIncludeCount++] = list;
        return;
    }
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        static_cast<Object*>(v)->GetRayStamps()[0] = m_candidateStamp;
}

bool RayCastQuery::IsCandidate(Object* object) {
    if (object->GetRayStamps()[0] == m_candidateStamp) return true;
    for (int i = 0; i < m_deferredIncludeCount; ++i)
        if (object->IsInList(m_deferredIncludes[i])) return true;
    return false;
}

// Tries the cheap answers first: a stamp already present, or direct membership in a deferred list.
// With m_ignoreThroughParents set, the same questions go to each lock parent as well.
bool RayCastQuery::IsIgnored(Object* object) {
    const bool throughParents = m_ignoreThroughParents != 0;
    // A member of an ignored list carries the stamp once its list is walked.
    int depth = 0;
    for (Object* o = object; o != nullptr && depth < kMaxLockDepth; o = o->GetLockParent(), ++depth) {
        if (o->GetRayStamps()[1] == m_ignoreStamp) return true;
        for (int i = 0; i < m_deferredIgnoreCount; ++i)
            if (o->IsInList(m_deferredIgnores[i])) return true;
        if (!throughParents) break;
    }
    if (m_deferredIgnoreCount == 0) return false;
    // So does every lock parent up a member's chain, which only the walk tells.
    StampDeferredIgnores();
    return CarriesIgnoreStamp(object, m_ignoreStamp, throughParents);
}

void RayCastQuery::StampDeferredIgnores() {
    const int count = m_deferredIgnoreCount;
    m_deferredIgnoreCount = 0;
    for (int i = 0; i < count; ++i) StampListTrees(m_deferredIgnores[i]);
}

// Returns true on a hit and leaves the result in the m_hit fields. A hit also cuts m_length down
// to the hit distance, so set the length again before reusing the query. A miss reports m_length
// as the distance and keeps the previous normal and material.
bool RayCastQuery::Cast() {
    const float travel[3] = {m_direction[0] * m_length, m_direction[1] * m_length, m_direction[2] * m_length};
    const float travelLength =
        std::sqrt(travel[0] * travel[0] + travel[1] * travel[1] + travel[2] * travel[2]);
    Game* game = g_game;
    PK_World* world =
        game != nullptr && game->m_physics != nullptr ? game->m_physics->GetKitWorld() : nullptr;
    Best best;
    for (int i = 0; i < 3; ++i) {
        best.from[i] = m_start[i];
        best.to[i] = m_start[i] + travel[i];
    }
    // A ray with practically no travel, or one cast without a world, falls through to the miss
    // result.
    if (travelLength > kEpsilon && world != nullptr) {
        Gather gathered;
        world->CastRay(best.from, best.to, gathered);
        for (size_t g = 0; g < gathered.Count(); ++g) {
            PK_Body* body = gathered[g];
            // a
            Object* object = GetBodyObject(body);
            // Bodies without an object count as level geometry; they need no candidate mark and
            // are governed by m_hitLevelGeometry alone.
            if (object == nullptr) {
                if (m_hitLevelGeometry == 0) continue;
            } else {
                if (!IsCandidate(object)) continue;
                if (IsIgnored(object)) continue;
            }
            best.object = object;
            // b
            const PK_Shape* root = body->GetShape();
            const PK_Shape* chosen = root;
            int chosenClass = DetailClass(root, object);
            // A part list offers the same body at several levels of detail, and the highest class
            // not above m_detailLevel is taken. With children of class 2, 0 and 1 at level 1, the
            // first is too fine, the second is picked and the third replaces it. If every child is
            // too fine, the whole list is tested under its lowest class.
            if (root != nullptr && root->GetType() == PK_SHAPE_LIST &&
                root->GetUserCode() == SHAPE_CODE_PART_LIST) {
                int lowest = 3, highest = -2;
                const PK_Shape* pick = nullptr;
                for (int i = 0; i < root->GetChildCount(); ++i) {
                    const int c = DetailClass(root->GetChild(i), object);
                    lowest = std::min(lowest, c);
                    if (c <= m_detailLevel && c > highest) {
                        highest = c;
                        pick = root->GetChild(i);
                    }
                }
                chosen = pick != nullptr ? pick : root;
                chosenClass = pick != nullptr ? highest : lowest;
            }
            // c, d, e
            PK_Transform place;
            body->GetTransform(&place);
            const RagdollBody* ragdoll = object != nullptr ? object->GetRagdollBodies() : nullptr;
            // At detail 2 and above an object with a ragdoll is tested by its ragdoll bodies.
            // While the ragdoll is not simulating, they must be posed from the animation first, or
            // the ray would meet them at an outdated pose. The record with a null body ends the
            // array.
            if (m_detailLevel >= 2 && ragdoll != nullptr && ragdoll->body != nullptr) {
                if (!object->IsRagdollSimulating()) {
                    object->PoseRagdollFromAnimation(false, false);
                    for (const RagdollBody* r = ragdoll; r->body != nullptr; ++r) {
                        PK_Transform at;
                        r->body->GetTransform(&at);
                        TestShape(r->body->GetShape(), at, best);
                    }
                } else if (chosenClass >= m_detailLevel) {
                    TestShape(chosen, place, best);
                }
            } else if (chosenClass > 0) {
                TestShape(chosen, place, best);
            }
        }
    }
    if (!best.hit) {
        m_hitDistance = m_length;
        m_hitObject = nullptr;
        m_hitPart = -1;
        return false;
    }
    // The fraction is turned back into a distance along the travel: direction (1, 0, 0), length
    // 100 and fraction 0.25 give a distance of 25.
    const float point[3] = {m_start[0] + travel[0] * best.fraction, m_start[1] + travel[1] * best.fraction,
                            m_start[2] + travel[2] * best.fraction};
    const float d[3] = {point[0] - m_start[0], point[1] - m_start[1], point[2] - m_start[2]};
    m_length = m_hitDistance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float n = std::sqrt(best.normal[0] * best.normal[0] + best.normal[1] * best.normal[1] +
                              best.normal[2] * best.normal[2]);
    // A normal of zero length stays zero instead of being divided by zero.
    for (int i = 0; i < 3; ++i) m_hitNormal[i] = n > 0.0f ? best.normal[i] / n : 0.0f;
    m_hitPart = UserCodePart(best.shape->GetUserCode());
    m_hitMaterial = best.material;
    m_hitObject = best.hitObject;
    // Climbs from the object hit to the first actor among its lock parents, or to the topmost
    // parent when none is an actor. The part number belongs to the object actually hit, so it
    // becomes -1 on the first step up; the material remains that of the surface.
    if (m_reportActor != 0) {
        int depth = 0;
        while (m_hitObject != nullptr && !m_hitObject->IsActor() && m_hitObject->GetLockParent() != nullptr &&
               depth++ < kMaxLockDepth) {
            m_hitObject = m_hitObject->GetLockParent();
            m_hitPart = -1;
        }
    }
    return true;
}

// Each output pointer may be null. On a miss the others still receive values: the given length, a
// zero normal, no object and part -1.
bool CastRay(const float* start, const float* direction, PhysicsWorld*, float length, float* hitDistance,
             float* hitNormal, Object** hitObject, int32_t* hitPart, KIV_List* ignoreList,
             Object* ignoreObject, KIV_List* candidateList, Object* candidateObject, bool useAll,
             bool hitLevelGeometry, int32_t detailLevel) {
    RayCastQuery query(false);
    for (int i = 0; i < 3; ++i) {
        query.m_start[i] = start[i];
        query.m_direction[i] = direction[i];
    }
    query.m_length = length;
    query.m_reportActor = 1;
    query.m_ignoreThroughParents = 0;
    query.m_hitMaterial = nullptr;
    query.IgnoreObjectTree(ignoreObject);
    query.IgnoreListTrees(ignoreList);
    query.IncludeObject(candidateObject);
    query.IncludeList(candidateList);
    // All objects become candidates only when the caller names none and asks for it. With no
    // candidates and useAll false, the ray can hit nothing but level geometry.
    if (candidateList == nullptr && candidateObject == nullptr && useAll) {
        Game* game = g_game;
        if (game != nullptr && game->m_objects != nullptr)
            query.IncludeList(game->m_objects->GetList(OBJLIST_ALL));
    }
    query.m_hitLevelGeometry = hitLevelGeometry ? 1 : 0;
    query.m_detailLevel = detailLevel;
    const bool hit = query.Cast();
    if (hitDistance != nullptr) *hitDistance = query.m_hitDistance;
    if (hitObject != nullptr) *hitObject = query.m_hitObject;
    if (hitNormal != nullptr)
        for (int i = 0; i < 3; ++i) hitNormal[i] = query.m_hitNormal[i];
    if (hitPart != nullptr) *hitPart = query.m_hitPart;
    return hit;
}

// With no candidates and useAll false, only bodies without an object can stop this ray. Detail
// level 0 does not exclude a finer shape that stands alone, since the level chooses only among the
// children of a part list.
bool CastRaySimple(PhysicsWorld* world, const float* start, const float* direction, float length,
                   float* hitDistance) {
    return CastRay(start, direction, world, length, hitDistance, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, false, true, 0);
}
