// An effect draw sink that keeps what is drawn: every batch with its shader,
// whether it was a strip, its vertices and the index count of each draw.
// Without keeping vertices it only counts (benchmarks).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/effects/particle_pool.h"

class FxRecordingSink : public FxDrawSink {
  public:
    struct Draw {
        GFX_Shader shader;
        bool strip;
        std::vector<FxVertex> vertices;  // of this draw (kept only with keepVertices)
        uint32_t vertexCount;
        uint32_t indexCount;  // 0 for a strip
    };

    explicit FxRecordingSink(bool keepVertices = true);

    bool Begin(const GFX_Shader& shader, bool strip) override;
    FxVertex* Lock(uint32_t count) override;
    void DrawIndexed(uint32_t used, const uint16_t* indices, uint32_t indexCount) override;
    void DrawStrip(uint32_t used) override;
    void End() override;

    std::vector<Draw> draws;
    uint32_t begins = 0;
    uint32_t ends = 0;
    uint32_t locks = 0;
    // A checksum of every vertex drawn (positions and colours), so that the work is not optimised away.
    double sum = 0.0;

  private:
    void Record(uint32_t used, uint32_t indexCount);
    bool m_keep;
    GFX_Shader m_shader{};
    bool m_strip = false;
    std::vector<FxVertex> m_buffer;
};
