// Primitive buffers batch geometry of one vertex format for one material.
// So far only the record the application's default buffer needs exists.
#pragma once
#include <cstdint>

class GFX_Device;
class GFX_Material;

class GFX_PrimBuffer {
public:
    static GFX_PrimBuffer* Create(GFX_Device* device, int vertexFormat, uint32_t entries, bool ownIndexMemory);
    void Release();
    void SetMaterial(GFX_Material* material) { m_material = material; }
    GFX_Material* GetMaterial() const { return m_material; }
    int GetVertexFormat() const { return m_vertexFormat; }
    uint32_t GetEntries() const { return m_entries; }

private:
    GFX_Device* m_device = nullptr;
    GFX_Material* m_material = nullptr;
    int m_vertexFormat = 0;
    uint32_t m_entries = 0;
};
