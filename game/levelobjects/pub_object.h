// PubObject ("pub"): an in-level shop. It offers some of the normal weapon
// kinds (0-5), at most one special weapon kind (6-10), the ticker bomb, an
// ammunition refill and a pool of health; the player enters it at its
// doorway and is put at its exit point on leaving.
//
//   Init            reads the offer and the pool; a pub with several special
//                   weapons set offers the last one and warns on the debug
//                   report; joins the pub list
//   Update          starts its exterior loop once (a failed start is not retried)
//   OnTrigger       the open trigger opens a pub that waited for it
//   Send...Trigger  the entry and exit triggers go out once each; the
//                   refused-entry trigger every time
#pragma once
#include <cstdint>

#include "game/objects/object.h"

constexpr int PUB_WEAPON_KINDS = 6;  // the normal kinds 0-5 on offer

class PubObject : public Object {
  public:
    ~PubObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(PubObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Remove() override;

    // World positions of the doorway and the exit point (the pub's own
    // location when the bone is not named or not found).
    void GetDoorwayLocation(float* out);
    void GetExitLocation(float* out);
    float GetDoorwayEntryRadius() const { return m_doorwayRadius; }
    int32_t GetHealthPool() const { return m_healthPool; }
    void SetHealthPool(int32_t pool) { m_healthPool = pool < 0 ? 0 : pool; }
    int32_t GetInitialHealthPool() const { return m_initialHealthPool; }
    float GetHealthBarRate() const { return m_healthBarRate; }
    // Open while no open trigger is awaited.
    bool IsOpen() const { return m_listenTriggerOpen == 0; }
    bool OffersWeapon(int32_t kind) const { return kind >= 0 && kind < PUB_WEAPON_KINDS && m_weapons[kind] != 0; }
    void SetWeaponOffered(int32_t kind, bool offered) {
        if (kind >= 0 && kind < PUB_WEAPON_KINDS) m_weapons[kind] = offered ? 1 : 0;
    }
    // The special weapon kind on offer (6-10), or -1.
    int32_t GetSpecialWeapon() const { return m_specialWeaponDesc; }
    bool ShouldRefillAmmo() const { return m_shouldMaxAmmo != 0; }
    bool HasTickerBomb() const { return m_hasTickerBomb != 0; }

    void SendFailureEntryTrigger();
    void SendEntryTrigger();
    void SendExitTrigger();

    static const SaveTableEntry CLASS(PubObject)[];

  private:
    void BoneLocation(const char* bone, float* out);

    uint8_t m_weapons[PUB_WEAPON_KINDS] = {};
    int32_t m_specialWeaponDesc = -1;
    uint8_t m_shouldMaxAmmo = 1;
    uint8_t m_hasTickerBomb = 0;
    int32_t m_healthPool = 100;
    int32_t m_initialHealthPool = 100;
    float m_healthBarRate = 0.5f;
    char m_doorwayBone[32] = {};
    float m_doorwayRadius = 40.0f;
    char m_exitBone[32] = {};
    uint32_t m_sendTriggerOnFailureEntry = 0;
    uint32_t m_sendTriggerOnEntry = 0;
    uint32_t m_sendTriggerOnExit = 0;
    uint32_t m_listenTriggerOpen = 0;
    int32_t m_ambientHandle = 0;
    uint8_t m_ambientTried = 0;
};
