// Projectile: every bullet, rocket, mortar, arrow and thrown bomb. A game
// object with a physics body that a launch impulse sets flying; each update
// casts a ray along the segment flown since the last one, and the first thing
// it meets is the impact: blast and hit damage, the end effect, AI interest,
// and the projectile leaves play. Lifetime and (for bullets) range end it too.
//
//   LaunchProjectileFromBone / At / Along / FromBoneMatrix / LaunchProjectile
//       make a projectile by template name (CreateObject) and launch it
//
// The kinds that behave differently override the operations added after
// Object's. Ends are reported on the debug channel as "projectile end
// <template> at <x y z> hit <template|->".
#pragma once
#include <cstdint>

#include "game/objects/object.h"
#include "game/player/area_damage.h"

class KIV_List;
struct KIV_Matrix;
struct FxData;
struct TargetRecord;

class Projectile : public Object {
  public:
    Projectile();
    ~Projectile() override;

    static const SaveTableEntry CLASS(Projectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(Projectile); }

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void Update() override;
    // Leaves play at once, without death effects or husk.
    void Kill(DamageRecord* record) override;
    void Remove() override;

    // --- Operations added after Object's, in slot order -------------------------------
    // The flight ray met something (or static geometry: hit null); answers
    // whether the flight goes on. The base damages and ends.
    virtual bool OnImpact(Object* hit, DamageRecord* record, const char* material);
    // The projectile's own damage kind bits.
    virtual uint32_t GetDamageKind();
    // Sets the originator, moves to the matrix and sets off along its forward axis.
    virtual void Launch(const KIV_Matrix* matrix, Object* originator);
    virtual float GetRange();
    virtual void SetOriginator(Object* originator);
    virtual void SetTargetObject(Object* target, const char* refPointName);
    virtual void SetTargetPoint(const float* point);
    // The launch effect; answers it (or null).
    virtual FxData* OnLaunched();
    // The end effects and AI interest at the projectile's location.
    virtual bool OnEnded(Object* hit, const char* material);
    virtual bool IsHoming();
    virtual TargetRecord* GetAutoAimTarget();
    virtual void GetAimPoint(float* out);
    virtual bool HasRangeLimit();

    // Sticks to the hit object (at the struck body's bone, else its whole
    // transform): locks to it and stores in offset where on it the
    // projectile sits. Nothing without a hit object.
    void StickTo(const DamageRecord* record, Object* hit, KIV_Matrix* offset);
    // While locked, places the projectile at the offset from where the lock puts it.
    void FollowStick(const KIV_Matrix& offset);

    float GetSpeed() const { return m_speed; }
    Object* GetOriginator() const { return m_pOriginator; }
    Object* GetTargetObject() const { return m_pTargetObj; }
    const char* GetTargetRefPointName() const { return m_targetRefpointName; }
    const float* GetTargetPoint() const { return m_vTarget; }
    float GetInitialDistance() const { return m_initialDist; }
    float GetDamage() const { return m_damage; }
    float GetLifeTime() const { return m_lifeTime; }
    float GetTotalDistance() const { return m_totalDist; }
    float GetHeadShotMultiplier() const { return m_headShotMultiplier; }
    float GetTorsoShotMultiplier() const { return m_torsoShotMultiplier; }
    const AreaDamage& GetAreaDamage() const { return m_areaDamage; }
    void SetDistances(float distance) { m_initialDist = m_previousDist = distance; }

  protected:
    // The flight ray passes through the object (and what it is locked to)
    // from now on; the reject list holds a reference on it.
    void Reject(Object* object);
    // Every object of the reject list that has left play is dropped from it.
    void PurgeRejectList(bool all);
    // Reports the end on the debug channel.
    void ReportEnd(Object* hit);
    // Reports a direct hit on the debug channel: the health the struck object
    // lost to it and what it has left.
    void ReportHit(Object* hit, float healthBefore);
    // Steers the velocity toward the desired one with a force of (desired -
    // velocity) x mass x strength queued for 1 / strength seconds (the
    // arrival time of that steering with the mass as its factor), its rest
    // an impulse at its end: a strength of 5 or more (at most 0.2 s) closes
    // the whole gap at the next physics step, a weaker one strength x dt of
    // it each frame it is queued again.
    void SteerVelocityFor(const float* desired, float strength);
    // Leaves the gravity-cancelled list: the projectile falls under gravity.
    void FallUnderGravity();
    // The blast of the projectile, when it has one, centred where it is.
    void Blast(Object* excluded);
    // A record of a hit where the projectile is: no body part, pushed along
    // the given direction tilted up, with the projectile's impact force.
    void RecordHere(DamageRecord* record, const float* along);
    // The player is alive and within the distance of the projectile.
    bool PlayerWithin(float distance);
    // Starts a sound at the projectile (looping or not); answers its handle.
    int32_t PlaySoundHere(const char* name, bool loop);
    static void StopSoundHandle(int32_t* handle);
    // The first steps of every launch: the originator, the move to the
    // matrix and the locations; false (nothing moved) without a matrix.
    bool PlaceForLaunch(const KIV_Matrix* matrix, Object* originator);
    // Once, when the player first comes within the distance: the sound at the projectile.
    void PassBy(const char* sound, float distance);
    // Forgets the target object (dropping its reference).
    void DropTarget();
    // Where it aims: the target object's reference point (its hit point
    // without one), else the aim point.
    void TargetPoint(float* out);
    // The originator alone goes into the reject list, and no reject object is kept.
    void RejectOriginatorByList(Object* originator);

    float m_speed = 0.0f;
    float m_lifeTime = 0.0f;
    float m_mass = 0.0f;
    float m_damage = 0.0f;
    float m_impactForce = 0.0f;
    AreaDamage m_areaDamage{};
    char m_fxStartName[32] = {};
    char m_fxStartBoneName[32] = {};
    char m_fxEndName[32] = {};
    char m_fxEndMatName[32] = {};
    Object* m_pOriginator = nullptr;
    float m_vLastLocation[3] = {};
    float m_vLocation[3] = {};
    float m_vTarget[3] = {};
    float m_vFront[3] = {};
    float m_totalDist = 0.0f;
    float m_headShotMultiplier = 1.0f;
    float m_torsoShotMultiplier = 1.0f;
    Object* m_pTargetObj = nullptr;
    char m_targetRefpointName[32] = {};
    float m_initialDist = 0.0f;
    float m_previousDist = 0.0f;
    KIV_List* m_pRejectList = nullptr;
    Object* m_pRejectObject = nullptr;
    bool m_allowCartoonDeath = true;
    bool m_damagesBuildings = false;
    float m_vVelocity[3] = {};
    Object* m_lastHit = nullptr;  // the object of the impact that ended the flight (not counted)
    bool m_ended = false;         // the end was reported
    bool m_passedBy = false;      // the pass-by sound was played
    // Set by the kinds that shots can hit and hurt (in their constructor): a
    // body the flight rays of other projectiles meet, in the hittable lists.
    bool m_shootable = false;
};

// Each makes the projectile of the template through CreateObject and answers
// it, or null when nothing could be made (the shot did not happen).
//
// From the bone of the owner toward the crosshair point, or with auto-aim
// toward the auto-aim target (leading a moving one, homing where the kind
// homes). While the camera looks at a target (mode 3) the bone's matrix is used as it is.
Projectile* LaunchProjectileFromBone(const char* bone, const char* templateName, Object* boneOwner,
                                     Object* originator, bool autoAim);
// From the start toward the target point.
Projectile* LaunchProjectileAt(const float* start, const float* target, Object* originator,
                               const char* templateName);
// With the matrix as it is.
Projectile* LaunchProjectile(const KIV_Matrix* matrix, Object* originator, const char* templateName);
// With the world matrix of the owner's bone (null before anything is made when the bone is missing).
Projectile* LaunchProjectileFromBoneMatrix(const char* bone, Object* boneOwner, Object* originator,
                                           const char* templateName);
// From the position along the direction (up: null for +z).
Projectile* LaunchProjectileAlong(const float* position, const float* direction, const float* up,
                                  Object* originator, const char* templateName);
