// PubScreen: the shop of the pub the player entered ("PubMenu" opens it,
// runs its Update each frame and closes it).
//
// The screen has 14 slots, found on the shop's page by their reference
// points: three for the player's normal weapons ("ref_weapon_01".."03"),
// five for the special weapons ("ref_sp_weapon_01".."05"), one for the
// ticker bomb ("ref_mission_bombs") and five for the pub's offer
// ("ref_slot_01".."05"). Each slot holds the weapon kind shown in it (-1:
// empty) and the item widget that shows it (the weapon's HUD icon). The
// kinds work without widgets too (a level without the shop's page).
//
// Open lays the player's weapons and the pub's offer out on the slots,
// refills what the player carries when the pub refills (or there is no
// pub), gives the pub's ticker bomb and special weapon (each with a short
// presentation), heals the player from the pub's health pool (100 without a
// pub) and stores what is left of the pool back in the pub; the landlord
// says a line. Update fills the bars, runs the presentations, moves the
// cursor (directions along the slots' neighbour ids, or the mouse), and
// takes an offer: into a free weapon slot, or carried to a weapon slot to
// swap with the weapon there; cancel drops a carried offer, or leaves.
// Close puts the player at the pub's exit point, sends its exit trigger and
// asks for a quick save.
#pragma once
#include <cstdint>

class PubObject;
class UIWidget;
class UITextWidget;

class PubScreen {
  public:
    static constexpr int kWeaponSlots = 3;
    static constexpr int kSpecialSlots = 5;
    static constexpr int kOfferSlots = 5;
    static constexpr int kSlots = 14;
    static constexpr int kNormalKinds = 6;
    static constexpr int kDescriptions = 28;
    // Slot indices: the weapon slots, the special slots, the ticker bomb's slot, the offer.
    static constexpr int kFirstWeaponSlot = 0;
    static constexpr int kFirstSpecialSlot = 3;
    static constexpr int kBombSlot = 8;
    static constexpr int kFirstOfferSlot = 9;
    // Slot kinds.
    enum : int32_t { kSlotWeapon = 0, kSlotSpecial = 1, kSlotOffer = 2, kSlotBomb = 3 };
    // Presentation states: 0-4 the ticker bomb, 5-9 the special weapon, then the normal state.
    static constexpr int32_t kTickerPresentation = 0;
    static constexpr int32_t kSpecialPresentation = 5;
    static constexpr int32_t kNormalState = 10;
    static constexpr float kGrowSeconds = 0.15f;
    // The notices: a new weapon is on offer, pick one, choose the weapon to replace.
    enum : int { kNoticeNewWeapon = 0, kNoticeSelect = 1, kNoticeReplace = 2, kNotices = 3 };

    PubScreen();
    ~PubScreen();
    PubScreen(const PubScreen&) = delete;
    PubScreen& operator=(const PubScreen&) = delete;

    // Opens for the Game's requested pub (none: every weapon is offered and
    // the player is healed from a pool of 100).
    void Open();
    // One frame with the menu input (UI_INPUT_* bits).
    void Update(uint32_t input);
    void Close();

    bool IsOpen() const { return m_open; }
    // Weapon kinds by slot, -1 for an empty slot.
    const int32_t* GetWeaponSlots() const { return m_kinds + kFirstWeaponSlot; }
    const int32_t* GetSpecialSlots() const { return m_kinds + kFirstSpecialSlot; }
    const int32_t* GetOfferSlots() const { return m_kinds + kFirstOfferSlot; }
    int32_t GetSlotKind(int slot) const { return slot >= 0 && slot < kSlots ? m_kinds[slot] : -1; }
    UIWidget* GetSlotWidget(int slot) const { return slot >= 0 && slot < kSlots ? m_slots[slot] : nullptr; }
    UIWidget* GetItemWidget(int slot) const { return slot >= 0 && slot < kSlots ? m_items[slot] : nullptr; }
    int GetCurrentSlot() const { return m_current; }
    // The offer slot whose weapon is carried to a weapon slot, or -1.
    int GetCarriedSlot() const { return m_carried; }
    int32_t GetState() const { return m_state; }
    int32_t GetOfferedSpecial() const { return m_offeredSpecial; }
    float GetTargetHealth() const { return m_targetHealth; }
    float GetShownHealth() const { return m_shownHealth; }
    float GetRemainingPool() const { return m_remainingPool; }
    bool HasNewWeapon() const { return m_newWeapon; }
    // The landlord's line of this visit (empty before Open).
    const char* GetVoiceLine() const { return m_voiceLine; }
    // The notice shown, or -1.
    int GetShownNotice() const;
    // Moves the cursor to the slot (the move sound and the slide with it).
    void MoveCursorTo(int slot);

    // The pool bar's fraction: remaining / initial, empty for a pub that had no pool.
    static float PoolFraction(float remaining, float initial);
    // The slot kind of a slot index.
    static int32_t SlotKindOf(int slot);

  private:
    void FindWidgets();
    void LayOutWeapons(bool refill);
    void GiveSpecials(bool refill);
    void HealPlayer();
    void PlayLandlordLine();
    void UpdateBars(float dt);
    void UpdatePresentation(uint32_t input, float now);
    void UpdateNormal(uint32_t input);
    void UpdateDescriptions();
    void TakeOffer(int slot);
    void SwapCarried(int slot);
    void Leave();
    // Puts the kind into the slot, with its item widget.
    void SetSlot(int slot, int32_t kind);
    // The first empty slot of the range, or -1.
    int FirstEmpty(int first, int count) const;
    void ShowNotice(int notice, bool shown);
    void PlaySound(const char* name);
    void StopVoice();
    UIWidget* MakeItem(const char* templateName, int slot);
    void RemoveItem(int slot);

    PubObject* m_pub = nullptr;
    UIWidget* m_slots[kSlots] = {};
    UIWidget* m_items[kSlots] = {};
    int32_t m_kinds[kSlots] = {};
    int m_current = 0;
    int m_carried = -1;
    UIWidget* m_cursor = nullptr;
    UIWidget* m_highlight = nullptr;
    float m_targetHealth = 0.0f;
    float m_shownHealth = 0.0f;
    float m_remainingPool = 0.0f;
    float m_storedPool = 0.0f;   // what the pool keeps after the healing
    float m_initialPool = 0.0f;  // the pool bar's full length
    float m_barRate = 0.5f;
    int32_t m_state = kNormalState;
    float m_stateStart = 0.0f;
    int m_presentSlot = -1;  // where the presented icon comes to rest
    int32_t m_offeredSpecial = -1;
    bool m_tickerPresented = false;
    UIWidget* m_presentIcon[2] = {};  // the ticker bomb's, the special weapon's
    UITextWidget* m_presentText[2] = {};
    bool m_newWeapon = false;
    UITextWidget* m_descriptions[kDescriptions] = {};
    UITextWidget* m_notices[kNotices] = {};
    // Level groups of the landlord's lines, and the lines this visit may say once.
    bool m_groupA = false, m_groupB = false, m_groupC = false;
    bool m_onceSniper = false, m_onceVindaloo = false, m_onceTopsy = false;
    bool m_ambientVindaloo = false, m_ambientSticky = false;
    char m_voiceLine[40] = {};
    int32_t m_voice = 0;
    int32_t m_busyLoop = 0;
    float m_lastMouse[2] = {-1.0f, -1.0f};
    bool m_open = false;
};
