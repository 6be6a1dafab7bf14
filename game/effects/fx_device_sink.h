// The effects pass's sink: particle quads and streamer strips go into the
// render pass's shared primitive buffer (vertex format 0) under a shader of
// their own and an identity world matrix.
#pragma once
#include "game/effects/particle_pool.h"

class Game;
class GFX_Device;
class GFX_PrimBuffer;
class GFX_PrimWriter;

class FxDeviceSink : public FxDrawSink {
  public:
    // Draws nothing without a game, a device or a pass buffer.
    explicit FxDeviceSink(Game* game);
    ~FxDeviceSink() override;

    bool Begin(const GFX_Shader& shader, bool strip) override;
    FxVertex* Lock(uint32_t count) override;
    void DrawIndexed(uint32_t used, const uint16_t* indices, uint32_t indexCount) override;
    void DrawStrip(uint32_t used) override;
    void End() override;

  private:
    GFX_Device* m_device = nullptr;
    GFX_PrimBuffer* m_buffer = nullptr;
    GFX_PrimWriter* m_writer = nullptr;
    uint32_t m_locked = 0;
    bool m_strip = false;
};
