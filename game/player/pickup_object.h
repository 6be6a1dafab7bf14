// PickupObject: the collectable items of a level (ammunition, special
// weapons, health, the jet pack and its boost, the weapon upgrade and the
// level's token), and PickupGenerator, which keeps one pickup in existence.
//
// A pickup is a trigger volume on a small body: it pops up when made, spins
// (only its drawn model turns), lingers, fades and goes. When the player
// enters its volume it tries to give its item; an item that cannot be used
// (full ammunition, full health) leaves the pickup where it is. AI troops
// may drink health pickups. Every kind is this one class: the factory's type
// id says which item it gives.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/levelobjects/trigger_object.h"

class PlayerObject;

// The factory's type ids of the pickup kinds.
enum : int32_t {
    PICKUP_MGUN_BULLETS = 25,
    PICKUP_RIFLE_BULLETS = 26,
    PICKUP_SNIPER_BULLETS = 27,
    PICKUP_VINDALOO_MORTARS = 28,
    PICKUP_GURNER_ROCKETS = 29,
    PICKUP_SHARKGUN_ROCKETS = 30,
    PICKUP_GUYFAWKES = 31,
    PICKUP_BUNCHOFFIVES = 32,
    PICKUP_TOPSY = 33,
    PICKUP_BLACKHOLE = 34,
    PICKUP_STICKY_BOMBS = 35,
    PICKUP_UPGRADE_WEAPON = 36,
    PICKUP_HEALTH = 37,
    PICKUP_VINDALOO_WEAPON = 39,
    PICKUP_JUMPER_PACK = 40,
    PICKUP_TURBO_BOOST = 41,
    PICKUP_TOKEN = 42,
};

// Whether the factory's type id is one of the pickup kinds.
inline bool IsPickupKind(int32_t typeId) {
    return (typeId >= PICKUP_MGUN_BULLETS && typeId <= PICKUP_HEALTH) ||
           (typeId >= PICKUP_VINDALOO_WEAPON && typeId <= PICKUP_TOKEN);
}

class PickupObject : public TriggerObject {
  public:
    PickupObject();
    ~PickupObject() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(PickupObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void GetRootTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootTransformRef() override;
    void GetRootScaledTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootScaledTransformRef() override;
    bool ShouldCollide(Object* other) override;
    void OnCollision(Object* other, const float* position, const float* normal, int32_t zero) override;
    bool WantsCollisionReports() const override { return true; }
    void OnTriggerVolume(bool entered, Object* other) override;
    void Update() override;
    void Remove() override;

    // The player takes the item: false when it cannot be used now.
    virtual bool Give();
    // An AI takes it: only health, and only for a live AI below its maximum.
    virtual bool GiveToAI(Object* ai);

    // The one object the pickup does not collide with (the enemy that dropped it).
    void SetNoCollide(Object* object);
    // An AI may walk to it: AIs may trigger it, none has claimed it, and it
    // rests on the world touching no other object.
    bool CanAIGrab();
    void SetAIGrab(bool on) { m_aiGrab = on; }

    int32_t GetGiveAmount() const { return m_giveAmount; }
    float GetLingerTime() const { return m_lingerTime; }
    float GetCurrentAngle() const { return m_curAngle; }
    bool IsTaken() const { return m_doKill; }

    static const SaveTableEntry CLASS(PickupObject)[];

  private:
    // The weapon kind an ammunition or special pickup fills, or -1.
    int32_t AmmoKind() const;
    void PlayAmmoSound();
    // The spun transform of the object's own.
    void Spun(const KIV_Matrix& base, KIV_Matrix* out) const;
    // Keyframed and still: the body keeps no speed of its fall or hop.
    void RestInPlace();
    // The player's entry into the volume, by distance each update: the
    // physics layers of a player-only volume do not meet the player's body.
    void NoticePlayer();
    // "pickup <template> given <amount>" on the debug channel.
    void Report(Object* taker);

    float m_upwardImpulse = 70.0f;
    char m_textLookup[32] = {};
    int32_t m_giveAmount = 0;
    float m_lingerTime = 10.0f;
    float m_startLingerTime = 0.0f;
    float m_fadeTime = 1.0f;
    float m_startFadeTime = 0.0f;  // 0: not fading
    float m_rotateRate = 0.0f;     // radians per second
    float m_curAngle = 0.0f;
    Object* m_cobj = nullptr;  // counted
    bool m_aiGrab = false;
    bool m_doKill = false;
    bool m_doGive = false;
    KIV_Matrix m_rotatedTransform{};
    KIV_Matrix m_rotatedPlain{};  // the unscaled spun transform (not saved)
    bool m_tokenChecked = false;  // not saved
    bool m_playerInside = false;  // not saved
};

// Keeps one pickup at its place: makes it (raised by 4) once switched on,
// and again a delay after the last one was made, once that one is gone.
class PickupGenerator : public Object {
  public:
    PickupGenerator();
    ~PickupGenerator() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(PickupGenerator); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    void Remove() override;

    Object* GetGeneratedPickup() const { return m_pGeneratedPickup; }
    float GetDelayTimer() const { return m_delayTimer; }
    bool IsOn() const { return m_triggerActivate == 0; }

    static const SaveTableEntry CLASS(PickupGenerator)[];

  private:
    // The template to make now, or null (then it looks again in a second).
    const char* ChooseTemplate(PlayerObject* player);

    float m_delayTimer = 0.0f;
    float m_delayDuration = 10.0f;
    uint32_t m_triggerActivate = 0;
    bool m_isTurboBoost = false;
    bool m_createdFirstPickup = false;
    uint8_t m_unusedBool[2] = {};
    char m_generatedAmmoName[32] = {};
    Object* m_pGeneratedPickup = nullptr;  // counted
};
