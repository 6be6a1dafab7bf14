// UIWantedPoster ("ui_wantedposter"): the wanted poster of the stats page. It
// shows the texture "b_wanted_reward", whose picture carries the player's
// money; a reveal amount (0..1) spins and shrinks it into place.
//
// One poster is the active one. It owns a persistent render-target copy of
// the level's "b_wanted_reward" record, which takes the level texture's place
// in the texture bank and in every skin that uses it (a building's reward
// poster among them), and redraws it with the money whenever the game's
// persistent state is refreshed (after a device reset too).
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/ui/ui_text_widget.h"

class UIWantedPoster : public UITextWidget {
  public:
    static constexpr const char* kTextureName = "b_wanted_reward";

    UIWantedPoster();
    ~UIWantedPoster() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // The active poster releases its texture and gives the level's own back.
    void Remove() override;
    void Render() override;
    uint32_t GetTypeFlags() override { return 514; }

    // The reveal amount, clamped to 0..1.
    void SetAmount(float amount);
    float GetAmount() const { return m_amount; }
    // Draws the money onto the persistent texture (made and swapped in first
    // when needed); nothing without an active poster or the level's texture.
    static void UpdateRewardTexture();
    static UIWantedPoster* GetActive() { return s_active; }
    GFX_Texture* GetPersistentTexture() { return m_persistentMade ? &m_persistent : nullptr; }

  private:
    void ReleaseTexture();

    static UIWantedPoster* s_active;
    float m_amount = 0.0f;
    GFX_Texture m_persistent{};
    GFX_Texture* m_levelTexture = nullptr;  // the bank's own record
    bool m_persistentMade = false;
    int64_t m_reportedMoney = -1;  // the amount the debug channel last heard of
};
