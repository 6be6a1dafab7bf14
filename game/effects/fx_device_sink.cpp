/*
 * Feeds effect vertices into the render pass's primitive buffer, one batch at a time. Begin opens
 * a writer, Lock reserves room in it, and one of the draw calls returns the unused tail and
 * submits the rest. m_locked holds the size of the open reservation, so that End gives back only
 * what no draw has claimed.
 */
#include "game/effects/fx_device_sink.h"

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_matrix.h"
#include "game/world/game.h"

namespace {
constexpr uint32_t kEffectVertexFormat = 0;  // position, colour, one coordinate set
}  // namespace

FxDeviceSink::FxDeviceSink(Game* game) {
    if (game == nullptr) return;
    m_device = game->GetDevice();
    m_buffer = m_device != nullptr ? game->BeginRenderPass() : nullptr;
}

FxDeviceSink::~FxDeviceSink() {
    End();
}

bool FxDeviceSink::Begin(const GFX_Shader& shader, bool strip) {
    End();
    // Covers a missing device too: the constructor leaves m_buffer null then, so m_device can be
    // used below.
    if (m_buffer == nullptr) return false;
    if (GFX_Material* material = m_buffer->GetMaterial()) material->SetShader(shader);
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    m_device->SetWorld(identity);
    m_strip = strip;
    m_writer = m_buffer->Begin(kEffectVertexFormat, GFX_PRIM_TRIANGLES, strip ? GFX_MODE_STRIP : GFX_MODE_LIST);
    return m_writer != nullptr;
}

FxVertex* FxDeviceSink::Lock(uint32_t count) {
    if (m_writer == nullptr) return nullptr;
    void* at = m_strip ? m_writer->ReserveStrip(count) : m_writer->Reserve(count);
    m_locked = at != nullptr ? count : 0;
    return static_cast<FxVertex*>(at);
}

void FxDeviceSink::DrawIndexed(uint32_t used, const uint16_t* indices, uint32_t indexCount) {
    if (m_writer == nullptr || m_locked == 0) return;
    // With 64 locked and 40 used, 24 go back. Zero used returns the whole reservation and draws
    // nothing.
    if (used < m_locked) m_writer->Unreserve(m_locked - used);
    m_locked = 0;
    if (used > 0 && indexCount > 0) m_writer->DrawIndexed16(indices, indexCount);
}

void FxDeviceSink::DrawStrip(uint32_t used) {
    if (m_writer == nullptr || m_locked == 0) return;
    if (used < m_locked) m_writer->UnreserveStrip(m_locked - used);
    m_locked = 0;
    if (used > 0) m_writer->Draw();
}

void FxDeviceSink::End() {
    if (m_writer == nullptr) return;
    if (m_locked > 0 && m_strip) m_writer->UnreserveStrip(m_locked);
    if (m_locked > 0 && !m_strip) m_writer->Unreserve(m_locked);
    m_locked = 0;
    m_buffer->End();
    m_writer = nullptr;
}
