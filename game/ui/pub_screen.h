// PubScreen: the shop of the pub the player entered ("PubMenu" opens and
// closes it).
//
// Opening lays the player's weapons and the pub's offer out on the slots
// (three weapon slots, five special slots, five offer slots), refills what
// the player carries when the pub refills (or there is no pub), heals the
// player from the pub's health pool (100 without a pub) and stores what is
// left of the pool back in the pub. Closing puts the player at the pub's
// exit point, sends its exit trigger and asks for a quick save.
//
// The slot widgets, the presentations and the swapping with the cursor come
// with the shop's interface; until then the slots are kept as kinds only.
#pragma once
#include <cstdint>

class PubObject;

class PubScreen {
  public:
    static constexpr int kWeaponSlots = 3;
    static constexpr int kSpecialSlots = 5;
    static constexpr int kOfferSlots = 5;
    static constexpr int kNormalKinds = 6;

    PubScreen();
    ~PubScreen();

    // Opens for the Game's requested pub (none: every weapon is offered and
    // the player is healed from a pool of 100).
    void Open();
    void Close();

    bool IsOpen() const { return m_open; }
    // Weapon kinds by slot, -1 for an empty slot.
    const int32_t* GetWeaponSlots() const { return m_weapons; }
    const int32_t* GetSpecialSlots() const { return m_specials; }
    const int32_t* GetOfferSlots() const { return m_offers; }
    float GetTargetHealth() const { return m_targetHealth; }
    bool HasNewWeapon() const { return m_newWeapon; }

  private:
    PubObject* m_pub = nullptr;
    int32_t m_weapons[kWeaponSlots] = {};
    int32_t m_specials[kSpecialSlots] = {};
    int32_t m_offers[kOfferSlots] = {};
    float m_targetHealth = 0.0f;
    float m_shownHealth = 0.0f;
    int32_t m_remainingPool = 0;
    bool m_newWeapon = false;
    bool m_open = false;
};
