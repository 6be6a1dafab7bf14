// EnvMapObject ("EnvMapMarker"): a cube render target refreshed from the
// marker's own position, at a rate of the designer's choosing, by drawing
// the scene once per cube face. Materials with the environment combine
// modes reflect the cube of the marker nearest to what they draw.
//
// At most one marker draws per frame, as the first step of the frame's
// render: the one whose cycle is most overdue. A cycle started by the timer
// draws one face per frame (faces 0 to 5 over six frames); a cube made
// anew (first use, device reset) draws all six faces at once, then finishes
// its cycle with faces 1-5, 2-5, 3-5, 4-5 and 5 over the next five frames.
//
//   RenderEnvironmentMaps, ReleaseEnvironmentMaps, GetNearestEnvironmentMap,
//   GetEnvironmentMapTexture: declared in render_system.h.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object.h"

class EnvMapObject : public Object {
  public:
    // Pass flags the faces are drawn with: background, landscape and objects.
    static constexpr uint32_t kPassFlags = 0x19;

    ~EnvMapObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(EnvMapObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // The cycle timer, and the bid to be the frame's drawn marker.
    void Update() override;
    // Releases the cube and leaves the environment-map list.
    void Remove() override;

    // Draws the faces of the current mask (making the cube first when it
    // does not exist) and moves the mask on.
    void RenderCubeMap();
    // Gives the cube back to the device; the next draw makes it anew.
    void ReleaseCube();
    // The cube given back (device lost or reset) and a new cycle started, so
    // that the marker bids to draw at once rather than when its timer next
    // comes round (up to 1 / rate seconds at a slow rate).
    void RestartAfterReset();
    // The cube while it exists, else null.
    GFX_Texture* GetCube() { return m_textureExists ? &m_texture : nullptr; }
    const GFX_Texture& GetCubeRecord() const { return m_texture; }
    uint32_t GetFaceMask() const { return m_faceMask; }
    bool IsCycling() const { return m_cycle != 0; }
    float GetTimer() const { return m_timer; }
    float GetNearClip() const { return m_nearClip; }
    float GetRate() const { return m_rate; }

    static const SaveTableEntry CLASS(EnvMapObject)[];

  private:
    void StartCycle(uint32_t mask);

    uint8_t m_textureExists = 0;
    uint8_t m_cycle = 0;
    float m_nearClip = 2.5f;
    float m_rate = 60.0f;  // cycles per second
    float m_timer = 0.0f;
    GFX_Texture m_texture{};
    uint32_t m_passFlags = kPassFlags;
    uint32_t m_faceMask = 0;
};

// The marker drawn in the last frame and the mask it drew (tests and the debug channel).
EnvMapObject* GetLastDrawnEnvironmentMap(uint32_t* faceMask);
