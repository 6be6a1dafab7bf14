/*
 * Records effect draws in memory: Begin() sets the shader and strip flag, Lock() lends a shared
 * scratch buffer, and each draw call stores what the buffer holds under that state.
 */
#include "tests/support/fx_recording_sink.h"

FxRecordingSink::FxRecordingSink(bool keepVertices) : m_keep(keepVertices) {}

bool FxRecordingSink::Begin(const GFX_Shader& shader, bool strip) {
    ++begins;
    m_shader = shader;
    m_strip = strip;
    return true;
}

FxVertex* FxRecordingSink::Lock(uint32_t count) {
    ++locks;
    // Grows but never shrinks; growing may move the storage, which ends pointers from earlier
    // locks.
    if (m_buffer.size() < count) m_buffer.resize(count);
    return m_buffer.data();
}

// Reads the buffer from its start without a bounds check, so used must not exceed what was locked.
void FxRecordingSink::Record(uint32_t used, uint32_t indexCount) {
    Draw draw{m_shader, m_strip, {}, used, indexCount};
    for (uint32_t i = 0; i < used; ++i) sum += double(m_buffer[i].x + m_buffer[i].y + m_buffer[i].z) + m_buffer[i].colour;
    if (m_keep) draw.vertices.assign(m_buffer.begin(), m_buffer.begin() + used);
    draws.push_back(std::move(draw));
}

void FxRecordingSink::DrawIndexed(uint32_t used, const uint16_t*, uint32_t indexCount) {
    Record(used, indexCount);
}

void FxRecordingSink::DrawStrip(uint32_t used) {
    Record(used, 0);
}

void FxRecordingSink::End() {
    ++ends;
}
