// The HUD's widget kinds with a behaviour of their own: each reads the
// player, its weapons, the targeting system or the mission's information
// once a frame and shows or hides itself. A kind does its work only while it
// is drawn (its page visible and it shown) or always drawn, unless its
// comment says otherwise. A change of a kind's shown flag is reported on the
// debug channel as "hud <behaviour> shown|hidden".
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
// animation time falling with the distance (0 at 500 units and beyond).
class UIObjectiveCompass : public UIWidget {
  public:
    void Update() override;
    float GetDistanceTime() const { return m_distance; }
    // 1 - min(distance * 0.002, 1).
    static float DistanceTime(float distance);

  private:
    float m_distance = 0.0f;
};

// The health bars (122): the player, the last enemy targeted, the two teammates.
class UIHealthBar : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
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

// The crosshairs (126): hidden; the targeting system shows and animates them.
class UICrosshair : public UIWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};
