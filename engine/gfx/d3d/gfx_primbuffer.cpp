#include "engine/gfx/d3d/gfx_primbuffer.h"

GFX_PrimBuffer* GFX_PrimBuffer::Create(GFX_Device* device, int vertexFormat, uint32_t entries, bool) {
    auto* b = new GFX_PrimBuffer();
    b->m_device = device;
    b->m_vertexFormat = vertexFormat;
    b->m_entries = entries;
    return b;
}

void GFX_PrimBuffer::Release() { delete this; }
