// UITextWidget: a HUD text widget that level objects write to.
//
// So far only what the mission timer calls: the HUD builds no widgets yet,
// so none is ever found (UIManager::FindTextWidget).
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// UITextWidget::m_widgetFlags: the widget is shown.
constexpr uint32_t UI_WIDGET_SHOWN = 0x10;

class UITextWidget : public Object {
  public:
    // Shows a time of the given seconds.
    void SetTimeText(float seconds) { m_seconds = seconds; }
    float GetTimeText() const { return m_seconds; }

    uint32_t m_widgetFlags = 0;

  private:
    float m_seconds = 0.0f;
};
