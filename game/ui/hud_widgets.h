// The HUD's widget kinds with a behaviour of their own: each reads the
// player, its weapons, the targeting system or the mission's information
// once a frame and shows or hides itself. A kind does its work only while it
// is drawn (its page visible and it shown) or always drawn, unless its
// comment says otherwise. A change of a kind's shown flag is reported on the
// debug channel as "hud <behaviour> shown|hidden", and a new target of the
// objective compass as "hud ui_compass_objective target <template> <instance>".
#pragma once
#include <cstdint>

#include "game/ui/ui_text_widget.h"

// Shown or hidden, reported on the debug channel when it changes.
void HudSetShown(UIWidget* widget, const char* behaviour, bool shown);

// "ui_ammo_count" (103): the current weapon's clip and reserve.
class UIAmmoCount : public UITextWidget {
  public:
    void Update() override;
};

// "ui_grenade_count" (104): the current special weapon's reserve.
class UIGrenadeCount : public UITextWidget {
  public:
    void Update() override;
};

// "ui_tickerbomb_patience", "ui_tickerbomb_none", "ui_pub_fail" (111): a text
// shown for 2 s from the moment it becomes drawn.
class UIFlashText : public UITextWidget {
  public:
    static constexpr float kSeconds = 2.0f;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    float GetTimer() const { return m_timer; }

  protected:
    float m_timer = 0.0f;
    bool m_wasDrawn = false;
};

// The four teammate texts (112): shown for 3 s; the others give way at once.
class UITeammateText : public UIFlashText {
  public:
    static constexpr float kTeammateSeconds = 3.0f;
    void Update() override;
    // Hidden with its time cleared, so that it stays hidden until shown anew.
    void GiveWay();
};

// "ui_vehicle_exit" (115): names the Use key while the player mans a turret.
class UIVehicleExitHint : public UIHidePausedTextWidget {
  public:
    void Update() override;
};

// "ui_mission_timer" (169): a time set from outside (SetTimeText); hidden until then.
class UIMissionTimer : public UITextWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};

// "ui_compass" (117): its dial's animation time follows the camera's heading.
class UICompass : public UIWidget {
  public:
    void Update() override;
    float GetDialTime() const { return m_dial; }
    // 1 - (pi - atan2(y, x)) / (2 pi) of the forward direction (x, y).
    static float DialTime(float x, float y);

  private:
    float m_dial = 0.0f;
};

// "ui_compass_objective" (118): turns toward the nearest objective, its
// animation time falling with the distance (0 at 500 units and beyond);
// hidden while there is none.
class UIObjectiveCompass : public UIWidget {
  public:
    void Update() override;
    float GetDistanceTime() const { return m_distance; }
    // 1 - min(distance * 0.002, 1).
    static float DistanceTime(float distance);
    // What it points at: the peasant still to be found nearest the camera,
    // else the nearest bullseye building; the nearest object with the
    // mission's objective tag instead when that is nearer. Null when there is
    // nothing; distance gets the target's distance.
    static Object* FindTarget(const float* camera, float* distance);

  private:
    float m_distance = 0.0f;
    // The target last told on the debug channel ("hud ui_compass_objective target <template> <instance>").
    const Object* m_reported = nullptr;
};

// The health bars (122): the player, the last enemy targeted, the two teammates.
class UIHealthBar : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    // The bar's texture moves to the colour row and the fraction.
    void BindMaterialTextures(const MeshMaterial* material) override;
    // The colour row of a health fraction: 0.5 up to a quarter, 0.25 up to a half, else 0.
    static float ColourRow(float fraction);
    // The fraction of a subject's health; 0 for a subject without a maximum.
    static float Fraction(float health, float maximum);
    float GetFraction() const { return m_fraction; }
    float GetRow() const { return m_row; }
    bool IsBlinking() const { return m_blinking; }
    float GetBlinkFade() const { return m_blink; }
    int GetSubject() const { return m_subject; }
    // One frame of the bar for the subject's fraction (tests).
    void Step(float fraction, float dt);

  private:
    int m_subject = 0;
    float m_fraction = 1.0f;
    float m_row = 0.0f;
    bool m_blinking = false;
    bool m_rising = false;
    float m_blink = 1.0f;
    float m_noted = -1.0f;  // the fraction last written to the debug channel
};

// The hit indicators (123): lit for the hit display time when the mission's
// damage flash flags hold their direction bit.
class UIHitIndicator : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    uint32_t GetDirection() const { return m_direction; }
    float GetTimer() const { return m_timer; }

  private:
    uint32_t m_direction = 0;
    float m_timer = 0.0f;
};

// The crosshairs (126): hidden; the targeting system shows them and gives
// them their hostile (in animation) or neutral (out animation) look, and
// each reports its own changes of either on the debug channel
// ("hud <name> shown|hidden|hostile|neutral").
class UICrosshair : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;

  private:
    static constexpr int kLookUnknown = -1, kLookNeutral = 0, kLookHostile = 1;
    bool m_reportedShown = false;
    int m_reportedLook = kLookUnknown;
};

// "ui_text_bkd" (97): the background behind the mission text; hidden until
// the UI manager's linked drawing shows it and grows it with the text.
class UITextBackground : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};

// "ui_multi_lock" (101): one of the targeting system's lock markers, which
// places it in screen fractions; it reports where it is shown on the debug
// channel ("hud ui_multi_lock shown at <x> <y>", "... hidden at ...").
class UIMultiLock : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;

  private:
    bool m_reportedShown = true;
};

// Whether the mission counts peasants on the HUD: a mission that asks for
// peasants to be saved.
bool HudPeasantCountersOn();

// "ui_captured_count" (105), "ui_safe_count" (106), "ui_return_count" (107):
// the peasants still to be found, saved, and carried, while the mission
// counts peasants.
class UIPeasantCount : public UITextWidget {
  public:
    void Update() override;
    // The number the counter of the type id shows.
    static int32_t CountFor(int32_t typeId);
};

// "ui_peasant" (129): the peasant icon beside the counters.
class UIPeasantIcon : public UIWidget {
  public:
    void Update() override;
};

// "ui_mission_briefing" (108): the mission text in its message box, with the
// background widget grown behind it.
class UIMissionBriefing : public UITextWidget {
  public:
    void Update() override;
    // The message with the "ui_stats_ok" line joined below it (the format
    // takes one %s, the key name); false when there is no such line.
    static bool AppendStatsLine(char16_t* message, size_t capacity, const char16_t* format,
                                const char16_t* keyName);

  private:
    char16_t m_seen[256] = {};
    bool m_wasShowing = false;
};

// "ui_bof_hint" (109): the first time in a game that the player starts a
// bunch of fives, its text names the Fire key and opens as a mission text.
// The widget itself stays hidden: its text is read in the mission's message
// box. It waits, like the game, while paused.
class UIBofHint : public UITextWidget {
  public:
    // The byte of the persistent game record that marks the hint as shown:
    // the record's last byte, after the money and the pub's once-lines.
    static constexpr size_t kPersistByte = 11;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    // Whether this game has shown the hint (the persistent record's mark).
    static bool WasShown();
};

// "ui_tickerbomb_hint" (110): at a ticker-bomb spot, names the Use key (or
// tells the player there is no bomb to set); checked every sixth frame.
class UITickerBombHint : public UIHidePausedTextWidget {
  public:
    void Update() override;

  private:
    uint32_t m_frame = 0;
};

// "ui_vehicle_entry" (114): names the Use key beside a free turret in reach,
// which it marks as the one Use enters.
class UIVehicleEntryHint : public UIHidePausedTextWidget {
  public:
    void Update() override;
};

// "ui_pub_entry_hint" (116): names the Use key at the doorway of an open pub;
// walking into the doorway of a pub that is still closed sends its
// refused-entry trigger and flashes "ui_pub_fail" instead.
class UIPubEntryHint : public UIHidePausedTextWidget {
  public:
    void Update() override;
};

// "ui_tickerbomb" (119): the ticker-bomb icon while the player carries one
// and the level has somewhere to set it.
class UITickerBombIcon : public UIWidget {
  public:
    void Update() override;
};

// A bar drawn through a texture matrix: on the mesh part with the texture,
// the texture moves by a row (u) and by the value (v = (1 - value) / 2, 0..0.5).
// "ui_tickerbomb_set" (120), "ui_pub_health" (124), "ui_pub_healthpool" (125).
class UIMeterWidget : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void BindMaterialTextures(const MeshMaterial* material) override;
    void SetValue(float value) { m_value = value; }
    float GetValue() const { return m_value; }
    // (1 - value) / 2 clamped to 0..0.5.
    static float VOffset(float value);
    // Sets the texture matrix when the material draws the named texture; true when it did.
    static bool BindOffsetTexture(const MeshMaterial* material, const char* texture, float u, float v);

  protected:
    const char* m_texture = "Blah01";
    float m_value = 1.0f;
};

// "ui_clock" (121): the ticker bomb's clock; the armed bomb shows it, and it
// hides itself when its animation has run out.
class UIClock : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
};

// "ui_sniper" (127): the sniper scope while the player zooms the rifle, with
// the radial blur around it.
class UISniperOverlay : public UIWidget {
  public:
    static constexpr uint32_t kBlurId = 2;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Remove() override;

  private:
    bool m_on = false;
};

// "ui_slot" (128): a shop slot; its hit box is a fixed square around its place.
class UISlot : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void UpdateLayout() override;
    int32_t m_slotValue = 0;
    int32_t m_slotIndex[2] = {-1, -1};
};

// The mission's flag base: the object tagged with the mission's flag-base tag,
// held by reference from the mission start until it dies or the widget leaves.
class UIFlagBaseLink {
  protected:
    void Find();
    void Drop();
    // The object, or null once it died.
    Object* Current();
    Object* m_flag = nullptr;
};

// "ui_flag_base" (130): the flag base's health on a dial, with the red flag effect on it.
class UIFlagBase : public UIWidget, protected UIFlagBaseLink {
  public:
    void OnMissionStart() override;
    void Update() override;
    void Remove() override;
    // The object's health over its maximum; 0 without a maximum.
    static float DialFraction(float health, float maximum);
};

// "ui_grunt_over_wall_count" (131): the flag base's health as a number.
class UIOverWallCount : public UITextWidget, protected UIFlagBaseLink {
  public:
    void OnMissionStart() override;
    void Update() override;
    void Remove() override;
};
