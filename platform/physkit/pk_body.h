// Rigid bodies of the physics kit.
//
// A body is made from a description (shape, motion, mass properties, place,
// surface) outside any world and then added to one. Its place is reported in
// the space of its shape (the object's space): the centre of mass and the
// principal axes of inertia are the kit's concern. Every body carries a list
// of {key, value} properties and a collision filter word (low 16 bits: the
// layers it is in; high 16 bits: the layers it accepts), which only the
// world's collision filter reads.
//
// Motions: fixed (never moves, infinite mass), keyframed (moved by its
// velocity and by the game, pushes dynamic bodies, infinite mass; the dynamic
// motion is kept aside and comes back when the body is made dynamic again)
// and dynamic. Forces and torques collect until the next step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/physkit/pk_math.h"

class btRigidBody;
class btCollisionShape;
class PK_Shape;
class PK_World;
class PK_Constraint;

enum PK_MotionType : int {
    PK_MOTION_FIXED = 0,
    PK_MOTION_KEYFRAMED = 1,
    PK_MOTION_DYNAMIC = 2,
};

struct PK_BodyDesc {
    const PK_Shape* shape = nullptr;  // required; the body takes its own reference
    PK_MotionType motion = PK_MOTION_DYNAMIC;
    int dynamicKind = 1;  // the kind of dynamic motion (kept; every kind integrates alike)
    float mass = 1.0f;
    float centreOfMass[3] = {0.0f, 0.0f, 0.0f};                                 // shape space
    float inertia[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};  // about the centre, rows
    PK_Transform transform = {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}};
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    uint32_t filterInfo = 0;
};

class PK_Body {
  public:
    // Null without a shape. The new body has one reference.
    static PK_Body* Create(const PK_BodyDesc& desc);
    PK_Body(const PK_Body&) = delete;
    PK_Body& operator=(const PK_Body&) = delete;
    void AddReference() { ++m_references; }
    // The last reference deletes the body; a body in a world is held by it.
    void RemoveReference();

    // --- Properties ---------------------------------------------------------------
    void SetProperty(uint32_t key, uintptr_t value);
    // False (value untouched) when the body has no such property.
    bool GetProperty(uint32_t key, uintptr_t* value) const;
    void RemoveProperty(uint32_t key);

    PK_World* GetWorld() const { return m_world; }
    const PK_Shape* GetShape() const { return m_shape; }
    // Replaces the shape (taking a reference). A body in a world is taken out
    // and put back; during a step of its world nothing changes.
    void SetShape(const PK_Shape* shape);
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    void SetFilterInfo(uint32_t info) { m_filterInfo = info; }

    // --- Motion --------------------------------------------------------------------
    PK_MotionType GetMotionType() const { return m_motion; }
    bool IsFixed() const { return m_motion == PK_MOTION_FIXED; }
    bool IsKeyframed() const { return m_motion == PK_MOTION_KEYFRAMED; }
    int GetDynamicKind() const { return m_dynamicKind; }
    void SetDynamicKind(int kind) { m_dynamicKind = kind; }
    // A body in a world keeps its place; a fixed body stops. Switching to or
    // from fixed during a step of its world changes nothing.
    void SetMotionType(PK_MotionType motion);
    // 0 for a fixed body; the kept dynamic motion's while keyframed.
    float GetInverseMass() const;
    float GetMass() const;
    // The inertia tensor (nine floats, rows) about the centre of mass, in shape space.
    void GetInertia(float* out) const;
    void SetInertia(const float* inertia);
    void GetCentreOfMass(float* out) const;  // shape space
    // Mass, centre of mass (shape space) and inertia tensor at once; the body
    // keeps its place. Nothing for a fixed body.
    void SetMassProperties(float mass, const float* centre, const float* inertia);
    // Never goes to sleep when false.
    void SetDeactivation(bool allowed);
    bool GetDeactivation() const;
    // Seconds the body has been still enough to fall asleep (the sleep timer).
    float GetSleepTimer() const;
    void SetSleepTimer(float seconds);
    float GetLinearDamping() const;
    float GetAngularDamping() const;
    void SetDamping(float linear, float angular);

    // --- Place and velocity ------------------------------------------------------------
    void GetTransform(PK_Transform* out) const;
    void GetPosition(float* out) const;
    void GetRotation(float* q) const;
    void GetCentreOfMassWorld(float* out) const;
    void SetPositionAndRotation(const float* position, const float* q);
    void SetPosition(const float* position);
    void SetRotation(const float* q);
    void GetLinearVelocity(float* out) const;
    void GetAngularVelocity(float* out) const;
    void SetLinearVelocity(const float* v);
    void SetAngularVelocity(const float* w);
    // The velocity of the body's material at a world point.
    void GetPointVelocity(const float* point, float* out) const;

    // --- Pushes (nothing for a fixed or keyframed body) -------------------------------
    void ApplyForce(const float* force);
    void ApplyForceAtPoint(const float* force, const float* point);
    void ApplyTorque(const float* torque);
    void ApplyLinearImpulse(const float* impulse);
    void ApplyAngularImpulse(const float* impulse);
    void ApplyImpulseAtPoint(const float* impulse, const float* point);

    // --- Surface -------------------------------------------------------------------------
    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);

    // --- Reports --------------------------------------------------------------------------
    // Whether the world's listeners hear of this body's touching pairs each
    // step (ContactProcess). On by default; a pair is reported when either of
    // its bodies asks. Walking the touching pairs costs a pass over every
    // manifold, so a world whose bodies all decline skips it.
    void SetContactProcessReports(bool on);
    bool GetContactProcessReports() const { return m_processReports; }

    // --- Sleep ---------------------------------------------------------------------------
    // True when the body is in a world and its island is awake.
    bool IsActive() const;
    // Wakes the body (and with it its island).
    void Activate();
    // Puts the body to sleep until something wakes it (nothing for a fixed
    // body or one that never sleeps).
    void Sleep();

    btRigidBody* GetBulletBody() const { return m_body; }  // kit code only

  private:
    friend class PK_World;
    PK_Body() = default;
    ~PK_Body();
    // A body and its Bullet body are one allocation (Create places the
    // Bullet body right after the kit's), so that the step, which reads
    // both, finds them together.
    static void* operator new(size_t size);
    static void operator delete(void* memory);
    // The principal frame (and its inverse) from the centre and inertia.
    void UpdatePrincipalFrame();
    void BuildRoot();
    void ApplyMassToBullet();
    void ToBulletTransform(const PK_Transform& object);
    // The place in the representation's terms that ToBulletTransform gives it
    // is the one it has, bit for bit.
    bool IsAtBulletTransform(const PK_Transform& object) const;

    struct Property {
        uint32_t key;
        uintptr_t value;
    };
    // What the world's step and its contact reports read of every body come
    // first, so that they share the body's first cache line: the Bullet
    // body, the owner (key 0), the motion and filter and the box flags.
    btRigidBody* m_body = nullptr;
    uintptr_t m_owner = 0;  // key 0
    PK_World* m_world = nullptr;
    const PK_Shape* m_shape = nullptr;
    PK_MotionType m_motion = PK_MOTION_DYNAMIC;
    uint32_t m_filterInfo = 0;
    bool m_hasOwner = false;
    bool m_inBullet = false;  // in its world's Bullet side (not only queued)
    bool m_processReports = true;
    bool m_countedReporter = false;  // counted in its Bullet side's reporters
    // The broad phase's box lags the body's place or shape: the next step
    // makes it again even when the body sleeps (the boxes of sleeping bodies
    // are otherwise left as they are).
    bool m_boxStale = true;
    // The broad phase holds the box that the world made (PK_BulletWorld::
    // UpdateAabb) for the body's present place, shape and motion type.
    bool m_boxOfPlace = false;
    // The shape's box follows from the place alone (no part of it grows with
    // the body's motion): a body that stays where it is keeps its box.
    bool m_boxOfPlaceOnly = true;
    // The world keeps the box it made and the places it made it from (below),
    // so that a body that has not moved is handed it again: for a fixed body
    // (moved to where it is, MoveFixedBody), and for any body whose shape's
    // box takes work to make (lists, transforms, the kit's own shapes). A
    // sphere's or a box's box costs less to make than to keep.
    bool m_keepBox = false;
    bool m_plainBox = false;  // the shape is one of those
    bool m_keptSwept = false;
    int m_references = 1;
    int m_pairs = 0;                     // pairs of the broad phase that hold this body
    btCollisionShape* m_root = nullptr;  // owned when the shape sits off the centre of mass
    int m_dynamicKind = 1;
    float m_mass = 1.0f;
    float m_centre[3] = {0.0f, 0.0f, 0.0f};
    float m_inertia[9] = {};
    float m_principalInertia[3] = {1.0f, 1.0f, 1.0f};
    PK_Transform m_principal;         // shape space -> principal frame at the centre of mass
    PK_Transform m_principalInverse;  // and back, kept with it
    bool m_offset = false;            // the principal frame is not the shape's own
    float m_keyframedVelocity[6] = {};
    std::vector<Property> m_properties;         // the other keys, sorted
    std::vector<PK_Constraint*> m_constraints;  // in the world, referencing this body
    // The box the world last handed the broad phase (PK_BulletWorld::
    // UpdateAabb, margin included, four lanes each) and the places it was
    // made from: the body's place and, for a box swept over the step, the
    // place the step predicts (twelve numbers each: rotation rows, then
    // origin). While m_boxOfPlace holds and the body is at those places bit
    // for bit, a box of the place alone would come out as this one.
    float m_keptBoxMin[4] = {}, m_keptBoxMax[4] = {};
    float m_keptPlace[12] = {}, m_keptSweptPlace[12] = {};
    // Where the body's manifolds stand in the world's index of them
    // (PK_World::GetBodyContacts), valid while m_contactStamp is the index's.
    mutable uint64_t m_contactStamp = 0;
    mutable int m_contactFirst = 0, m_contactCount = 0;
    friend class PK_BulletWorld;
    friend class PK_PairCounter;
};
