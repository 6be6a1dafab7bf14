// The sample world's pictures drawn texel by texel: the effects' particle
// sheet, and the marks decals leave (a blast's scorch, the hut's bullseye,
// a bullet's hole).
#include <algorithm>
#include <cmath>

#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

// The particle textures: one 64 x 64 sheet of four soft round sprites, each
// 32 x 32 and fading to nothing at its rim: fire (yellow to orange) at the
// top left, smoke (grey) at the top right, a spark (pale yellow, small) at
// the bottom left, a white puff at the bottom right. Every pool draws from it.
TextureBankEntry ParticleSheet(const std::string& name) {
    constexpr int kSide = 64, kCell = 32;
    struct Sprite {
        float inner[3], outer[3];  // colour at the centre and at the rim
        float reach;               // radius as a fraction of the cell's half
        float opacity;
    };
    const Sprite sprites[4] = {{{255, 235, 140}, {255, 100, 20}, 1.0f, 1.0f},
                               {{130, 130, 130}, {90, 90, 90}, 1.0f, 0.8f},
                               {{255, 255, 210}, {255, 220, 120}, 0.6f, 1.0f},
                               {{255, 255, 255}, {255, 255, 255}, 1.0f, 0.9f}};
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Sprite& s = sprites[(y / kCell) * 2 + x / kCell];
            const float dx = (float(x % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float dy = (float(y % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / s.reach);
            const float alpha = (1.0f - r * r) * (1.0f - r * r) * s.opacity;
            uint32_t argb = uint32_t(alpha * 255.0f) << 24;
            for (int k = 0; k < 3; ++k)
                argb |= uint32_t(s.inner[k] + (s.outer[k] - s.inner[k]) * r) << (16 - 8 * k);
            texels[size_t(y * kSide + x)] = argb;
        }
    }
    return PixelTexture(name, 6, texels);
}

// A blast's scorch mark: 32 x 32, near-black at the middle, fading out
// towards a ragged rim.
TextureBankEntry ScorchTexture() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float rim = 0.9f + 0.06f * std::sin(9.0f * std::atan2(dy, dx));
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / rim);
            const float alpha = (1.0f - r * r) * 0.9f;
            texels[size_t(y * kSide + x)] = uint32_t(alpha * 255.0f) << 24 | 0x1A140Eu;
        }
    }
    return PixelTexture("Fx_scorch", 5, texels);
}

// The hut's bullseye: 32 x 32, two red rings and a red centre on white,
// clear outside the outer ring.
TextureBankEntry BullseyeTexture() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const int ring = int(r * 5.0f);  // 0 centre, 1 white, 2 red, 3 white, 4 red
            const uint32_t colour = ring == 0 || ring == 2 || ring == 4 ? 0xFFD02020u : 0xFFF0F0F0u;
            texels[size_t(y * kSide + x)] = r < 1.0f ? colour : 0x00F0F0F0u;
        }
    }
    return PixelTexture("Fx_bullseye", 5, texels);
}

// A bullet's mark: 16 x 16, a dark round hole whose rim softens over its
// outer third.
TextureBankEntry BulletHoleTexture() {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            const float alpha = std::min(1.0f, (1.0f - r) * 3.0f);
            texels[size_t(y * kSide + x)] = uint32_t(alpha * 240.0f) << 24 | 0x141010u;
        }
    }
    return PixelTexture("Fx_bullet_hole", 4, texels);
}
