// Ray casts against the physics world: every line-of-sight, aiming, ground
// and camera test of the game.
//
// A query decides which objects may be hit through two stamps it writes into
// the objects (a candidate stamp and an ignore stamp), gathers every
// collidable whose box the ray crosses from the kit's broad phase, and then
// tests the ray against the shapes of the detail level it asks for, passing
// through surfaces of the material "invisible_material".
//
// Detail class of a shape (wrappers are looked through to the shape they
// wrap): a skin part's shape is 2; otherwise the user code -1 is 1 (only when
// the object has no template or its template collides with polygons), -2 is
// 0, anything else -1. Class 0 and below are never tested below detail 2.
//
// A list of the object system given to IgnoreListTrees or IncludeList is not
// walked at once: such a list can be long (every object, every soldier) while
// a ray meets a few objects, so each met object answers through its own
// record of its lists whether it is a member. An object that is no member of
// an ignored list may still be the lock parent of one, which only the walk
// finds: the ignored lists are then walked and stamped after all, once per
// query. Either way the same objects are ignored and hit as if every list had
// been stamped when given. Other lists are stamped when given.
#pragma once
#include <cstdint>

class KIV_List;
class Object;
class PhysicsWorld;
class PK_Shape;
struct CollisionMaterial;

class RayCastQuery {
  public:
    // Takes the two stamps; with reset also start, direction, length, flags,
    // detail level and material get their defaults.
    explicit RayCastQuery(bool reset);

    // The object and every object up its lock-parent chain are never hit.
    void IgnoreObjectTree(Object* object);
    void IgnoreListTrees(KIV_List* list);
    // Only objects given here may be hit (level geometry aside).
    void IncludeObject(Object* object);
    void IncludeList(KIV_List* list);
    bool Cast();

    // The stamp counter, for tests of its wrap (the next query takes value + 1).
    static void SetStampCounter(uint32_t value);
    // The class of a shape of the object (see above).
    static int DetailClass(const PK_Shape* shape, const Object* object);

    // The object system's lists given and not stamped yet (see above).
    static constexpr int kMaxDeferredLists = 4;

    uint32_t m_candidateStamp;
    uint32_t m_ignoreStamp;
    float m_start[3];
    float m_direction[3];
    float m_length;
    float m_hitDistance;
    float m_hitNormal[3];
    Object* m_hitObject;
    int32_t m_hitPart;
    uint8_t m_hitLevelGeometry;
    uint8_t m_reportActor;
    uint8_t m_ignoreThroughParents;
    int32_t m_detailLevel;
    CollisionMaterial* m_hitMaterial;

  private:
    bool IsCandidate(Object* object);
    bool IsIgnored(Object* object);
    void StampDeferredIgnores();
    void StampListTrees(KIV_List* list);

    KIV_List* m_deferredIgnores[kMaxDeferredLists];
    KIV_List* m_deferredIncludes[kMaxDeferredLists];
    int m_deferredIgnoreCount = 0;
    int m_deferredIncludeCount = 0;
};

// One query from start along direction for length. The world argument is not
// used: the query always uses the Game's physics world. Ignored objects are
// applied before candidates; with neither candidates given and useAll set,
// every object may be hit.
bool CastRay(const float* start, const float* direction, PhysicsWorld* world, float length,
             float* hitDistance, float* hitNormal, Object** hitObject, int32_t* hitPart, KIV_List* ignoreList,
             Object* ignoreObject, KIV_List* candidateList, Object* candidateObject, bool useAll,
             bool hitLevelGeometry, int32_t detailLevel);
// Level geometry without objects only, at detail 0.
bool CastRaySimple(PhysicsWorld* world, const float* start, const float* direction, float length,
                   float* hitDistance);
