// GFX_Device: vertex formats and their declarations, the primitive buffers
// and index pools it owns, model geometry, and the drawing step every draw
// shares.
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"

namespace {

// Keeps Direct3D vertex and index buffers in step with the engine's records and draws from them.
// The draws here go through BeginDraw, which puts material, transforms, streams, format and
// decoding constants on the device and skips what the cached members say is already there; the
// caller then applies each pass and issues the draw call. Model records have to be registered
// first, which copies their vertices or indices into device buffers held in m_geometryBuffers and
// leaves a handle in the record. The cached members hold raw pointers, so code that drops a bound
// buffer or a current format must clear them too.
GFX_MeshNamer g_meshNamer = nullptr;

// A 32-bit pointer field at a byte offset of a record of a skin image.
const uint8_t* PointerAt(const void* record, uint32_t offset) {
    // Null in gives null out, so CheckSkinMesh can follow primitive, mesh and vertices in a chain
    // and test only the end of it.
    if (record == nullptr) return nullptr;
    Ptr32<uint8_t> p;
    // Copied as bytes because nothing promises that the offset is aligned; the stored field is
    // four bytes whatever the size of a native pointer.
    std::memcpy(&p, static_cast<const uint8_t*>(record) + offset, 4);
    return p.Get();
}

// Unlike PointerAt this does not test the record, so the caller must already know it is not null.
uint32_t WordAt(const void* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

// Keeps a null pointer away from the %s fields of the skin mesh log.
const char* OrUnknown(const char* name) {
    return name != nullptr ? name : "unknown";
}

}  // namespace

// The namer is one variable shared by every device. Passing null removes it, and CheckSkinMesh
// then logs the mesh as "unknown".
void GFX_SetMeshNamer(GFX_MeshNamer namer) {
    g_meshNamer = namer;
}

// ---------------------------------------------------------------------------------------
// Formats

bool GFX_Device::CreateDeclaration(GFX_VertexFormat* format) {
    if (m_d3d == nullptr) return false;
    D3D9_VertexElement elements[17];
    // The copy below reads sizeof(elements) bytes from the record, so the two arrays must stay the
    // same size.
    static_assert(sizeof(elements) == sizeof(format->declElements));
    std::memcpy(elements, format->declElements, sizeof(elements));
    elements[16] = D3D9_DECL_END;  // the list always ends inside the record
    D3D9_VertexDeclaration* declaration = nullptr;
    if (m_d3d->CreateVertexDeclaration(elements, &declaration) != D3D_OK) {
        KIV_DebugPrint("Error registering vertex declaration");
        return false;
    }
    // The previous handle is overwritten, not dropped, so a caller has to drop it or know it is
    // dead before coming here.
    format->declaration = m_declarations.Add(declaration);
    return true;
}

// A format that fails does not stop the loop: the others still get their declarations, and the
// result is false if one or more failed.
bool GFX_Device::RegisterFormats() {
    bool ok = true;
    for (uint32_t i = 0; i < GFX_BUILTIN_FORMATS; ++i) {
        // The old handle must be dropped before the next line overwrites the whole format, or its
        // declaration could no longer be reached.
        m_declarations.Drop(m_formats[i].declaration);
        m_formats[i] = GFX_BuiltinVertexFormat(i);
        // The model format gets no shared declaration, because each GFX_HWVertices record carries
        // its own format and RegisterHWVertices compiles that one.
        if (i != GFX_FORMAT_MODEL && !CreateDeclaration(&m_formats[i])) ok = false;
    }
    return ok;
}

void GFX_Device::ReleaseFormats() {
    for (GFX_VertexFormat& f : m_formats) {
        m_declarations.Drop(f.declaration);
        // Zeroed so that a later RegisterFormats or second release does not drop a stale handle.
        f.declaration = 0;
    }
}

void GFX_Device::CreateDynamicBuffers() {
    for (GFX_PrimBuffer* b = m_primBuffers; b != nullptr; b = b->m_next) b->CreateRing();
    for (GFX_IndexPool* p = m_indexPools; p != nullptr; p = p->m_next) p->CreateBuffer();
}

// Only the device buffers go. The primitive buffers and index pools stay in their lists, which is
// how CreateDynamicBuffers finds them again.
void GFX_Device::ReleaseDynamicBuffers() {
    for (GFX_PrimBuffer* b = m_primBuffers; b != nullptr; b = b->m_next) {
        b->ReleaseRing();
        // A writer that was handed out cannot outlive the ring it wrote to, so the buffer is
        // marked as having none out.
        b->m_interfaceOut = false;
    }
    for (GFX_IndexPool* p = m_indexPools; p != nullptr; p = p->m_next) p->ReleaseBuffer();
    // With no text writer, EndText returns at once and the next BeginText can open a new one.
    m_textWriter = nullptr;
}

GFX_PrimBuffer* GFX_Device::CreatePrimBuffer(uint32_t format, uint32_t count, bool ownIndexMemory) {
    if (format >= GFX_BUILTIN_FORMATS || count == 0) return nullptr;
    // A buffer's byte size must stay a size Direct3D buffers take.
    if (uint64_t(count) * m_formats[format].stride > (64u << 20)) return nullptr;
    auto* b = new GFX_PrimBuffer(this, count);
    if (ownIndexMemory) {
        b->m_ownIndices =
            static_cast<uint16_t*>(KIV_Memory::Global().Alloc(0, size_t(count) * 2, 2, "gfx_primbuffer"));
        if (b->m_ownIndices == nullptr) {
            // The buffer is not in the device's list yet, so a plain delete is enough; after the
            // linking below, failure goes through Destroy instead.
            delete b;
            return nullptr;
        }
    }
    // New buffers go in at the head of a doubly linked list, so the old head has to learn its new
    // predecessor before the head moves.
    b->m_next = m_primBuffers;
    if (m_primBuffers != nullptr) m_primBuffers->m_prev = b;
    m_primBuffers = b;
    b->LinkMaterial(m_defaultMaterial);
    b->SetFormat(format);
    b->m_strips.reserve(64);
    if (!b->CreateRing()) {
        b->Destroy();
        return nullptr;
    }
    return b;
}

GFX_IndexPool* GFX_Device::CreateIndexPool(uint32_t count) {
    // The upper limit is 16,777,216 indices.
    if (count == 0 || count > 0x1000000) return nullptr;
    auto* p = new GFX_IndexPool(this, count);
    p->m_next = m_indexPools;
    if (m_indexPools != nullptr) m_indexPools->m_prev = p;
    m_indexPools = p;
    if (!p->CreateBuffer()) {
        p->Destroy();
        return nullptr;
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// The drawing step

int GFX_Device::PassCount() const {
    // Without a current pass the count is 0, so loops over the passes simply do not run.
    return m_currentPass != nullptr ? m_currentPass->passCount : 0;
}

// Prepares everything but the pass and the indices. A null vertices argument draws from the
// buffer's own ring, anything else from the streams of a registered model. False means nothing may
// be drawn, either for want of a device or because the material left no current pass.
bool GFX_Device::BeginDraw(GFX_PrimBuffer* buffer, const GFX_HWVertices* vertices) {
    if (m_d3d == nullptr) return false;
    // 1. The material.
    GFX_Material* material = buffer->m_material != nullptr ? buffer->m_material : m_defaultMaterial;
    // Materials are compared by state id, so drawing again with the same one costs nothing; a
    // missing current pass forces it to be applied anyway.
    if (material != nullptr && (material->m_state.id != m_applied.id || m_currentPass == nullptr))
        ApplyMaterial(material->m_state);
    if (m_currentPass == nullptr) return false;
    // 2. Transforms, and the lights of lit materials.
    SendTransforms();
    if (VertexShadersInUse() && (m_lastShaderFlags & 1) && m_lightsDirty) BuildShaderLights();
    // 3. Streams.
    const GFX_VertexFormat* format;
    const float* decode;
    if (vertices != nullptr) {
        format = &vertices->format;
        decode = vertices->decode;
        for (int i = 0; i < 2; ++i) {
            const uint32_t stride = vertices->streams[i].stride;
            // A stride of 0 marks an unused stream. It is bound as null, so a second stream left
            // by the previous model does not stay attached.
            D3D9_Buffer* vb = stride != 0 ? m_geometryBuffers.Get(vertices->streams[i].buffer) : nullptr;
            if (vb != m_boundStreams[i] || stride != m_boundStrides[i]) {
                m_d3d->SetStreamSource(uint32_t(i), vb, 0, stride);
                m_boundStreams[i] = vb;
                m_boundStrides[i] = stride;
            }
        }
    } else {
        format = &m_formats[buffer->m_format < GFX_BUILTIN_FORMATS ? buffer->m_format : 0];
        decode = m_defaultDecode;
        // The ring's current buffer changes as m_ringPos moves, so it is compared with the bound
        // one on each draw even when the format stays the same.
        D3D9_Buffer* vb = buffer->m_ring[buffer->m_ringPos];
        if (vb != m_boundStreams[0] || format->stride != m_boundStrides[0]) {
            m_d3d->SetStreamSource(0, vb, 0, format->stride);
            m_boundStreams[0] = vb;
            m_boundStrides[0] = format->stride;
        }
    }
    // 4. The format: its declaration (or flexible code) and its key bits.
    const bool sameFormat =
        m_currentFormat != nullptr &&
        (format == m_currentFormat ||
         (format->hash == m_currentFormat->hash && format->declaration == m_currentFormat->declaration));
    if (!sameFormat) {
        if (VertexShadersInUse())
            m_d3d->SetVertexDeclaration(m_declarations.Get(format->declaration));
        else
            m_d3d->SetFVF(format->fvf);
        m_currentFormat = format;
        m_currentFormatBones = format->boneWeights;
        SetKeyBoneWeights();
        // Both bits are cleared, then set from the format: bit 23 when it has no normal, bit 24
        // when it has a diffuse colour. A format with a colour but no normal sets both; one with a
        // normal and no colour sets neither.
        m_key = (m_key & ~(3u << 23)) | ((format->fvf & D3DFVF_NORMAL) ? 0u : 1u << 23) |
                ((format->fvf & D3DFVF_DIFFUSE) ? 1u << 24 : 0u);
        // The key has just changed, so no pass may count as the one already applied.
        m_passIndex = -1;
    }
    // 5. The decoding constants.
    if (VertexShadersInUse() && decode != m_decode) {
        SetVertexConstants(16, decode, 6);
        m_decode = decode;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Model geometry

bool GFX_Device::RegisterHWVertices(GFX_HWVertices* record, bool registerIt) {
    if (record == nullptr) return false;
    if (!registerIt) {
        m_declarations.Drop(record->format.declaration);
        record->format.declaration = 0;
        for (GFX_VertexStream& s : record->streams) {
            // Tested before the drop, while the handle still resolves. A later buffer could be
            // given the same address, and BeginDraw would then take it for the one already bound.
            if (m_boundStreams[0] == m_geometryBuffers.Get(s.buffer) ||
                m_boundStreams[1] == m_geometryBuffers.Get(s.buffer))
                ResetStateCache();
            m_geometryBuffers.Drop(s.buffer);
            s.buffer = 0;
        }
        // BeginDraw keeps a pointer into this record, which may be freed or refilled once it is
        // unregistered.
        if (m_currentFormat == &record->format) m_currentFormat = nullptr;
        record->flags &= ~uint32_t(GFX_HW_REGISTERED);
        return true;
    }
    if (record->flags & GFX_HW_REGISTERED) {
        KIV_DebugPrint("Attempting to register HWVertices twice!!\n");
        return false;
    }
    if (m_d3d == nullptr) return false;
    // A record without vertices is marked registered but gets no buffers.
    if (record->vertexCount != 0) {
        bool ok = true;
        // A declaration that is still alive is kept; a handle that no longer resolves is cleared
        // and the format compiled afresh.
        if (record->format.declaration == 0 || m_declarations.Get(record->format.declaration) == nullptr) {
            record->format.declaration = 0;
            ok = GFX_CompileVertexFormat(&record->format) && CreateDeclaration(&record->format);
            if (!ok) KIV_DebugPrint("Error registering vertex declaration");
        }
        for (GFX_VertexStream& s : record->streams) {
            if (!ok || s.stride == 0) continue;
            const uint64_t bytes = uint64_t(s.stride) * record->vertexCount;
            const uint8_t* data = s.data.Get();
            D3D9_Buffer* vb = nullptr;
            void* target = nullptr;
            // The conditions run in order, so Lock is reached only with a created buffer. If Lock
            // fails, vb is set and has to be released here, as no handle owns it yet.
            if (data == nullptr || bytes > (256u << 20) ||
                m_d3d->CreateVertexBuffer(uint32_t(bytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb) !=
                    D3D_OK ||
                vb->Lock(0, 0, &target, 0) != D3D_OK) {
                if (vb != nullptr) vb->Release();
                ok = false;
                continue;
            }
            std::memcpy(target, data, size_t(bytes));
            vb->Unlock();
            s.buffer = m_geometryBuffers.Add(vb);
        }
        if (!ok) {
            KIV_DebugPrint("Error creating hwvertices");
            // Drops the declaration and whatever streams were already filled before the failure.
            RegisterHWVertices(record, false);
            return false;
        }
    }
    record->flags |= GFX_HW_REGISTERED;
    return true;
}

bool GFX_Device::RegisterHWTriangles(GFX_HWTriangles* record, bool registerIt) {
    if (record == nullptr) return false;
    if (!registerIt) {
        D3D9_Buffer* ib = m_geometryBuffers.Get(record->buffer);
        // The device must not keep pointing at an index buffer that is about to be dropped.
        if (ib != nullptr && m_d3d != nullptr) m_d3d->SetIndices(nullptr);
        m_geometryBuffers.Drop(record->buffer);
        record->buffer = 0;
        record->flags = 0;
        return true;
    }
    if (record->flags & GFX_HW_REGISTERED) {
        KIV_DebugPrint("Attempting to register HWTriangles twice!!\n");
        return false;
    }
    if (m_d3d == nullptr) return false;
    if (record->indexCount != 0) {
        const uint16_t* indices = record->indices.Get();
        D3D9_Buffer* ib = nullptr;
        void* target = nullptr;
        const uint64_t bytes = uint64_t(record->indexCount) * 2;
        if (indices == nullptr || bytes > (64u << 20) ||
            m_d3d->CreateIndexBuffer(uint32_t(bytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                     &ib) != D3D_OK ||
            ib->Lock(0, 0, &target, 0) != D3D_OK) {
            if (ib != nullptr) ib->Release();
            // A mesh without its index buffer is not registered: a later attempt may succeed.
            KIV_DebugPrint("Error creating hwtriangles");
            return false;
        }
        std::memcpy(target, indices, size_t(bytes));
        ib->Unlock();
        record->buffer = m_geometryBuffers.Add(ib);
    }
    // Fresh indices get a fresh chance: the channel check runs again and an earlier ban on drawing
    // is lifted.
    record->flags =
        (record->flags | GFX_HW_REGISTERED) & ~uint32_t(GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN);
    return true;
}

bool GFX_Device::CheckSkinMesh(GFX_HWTriangles* triangles, const GFX_Shader* shader, const int* expected,
                               const char* materialName) {
    if (triangles == nullptr) return false;
    // The check runs once per registration; later calls answer from the flags.
    if (triangles->flags & GFX_HW_CHANNELS_EXAMINED) return !(triangles->flags & GFX_HW_NOT_DRAWN);
    triangles->flags |= GFX_HW_CHANNELS_EXAMINED;
    // The primitive names its mesh (offset 4), the mesh its skin (4) and its hardware vertices (68).
    const auto* primitive = static_cast<const uint8_t*>(triangles->primitive.Get());
    const uint8_t* mesh = PointerAt(primitive, 4);
    const auto* vertices = reinterpret_cast<const GFX_HWVertices*>(PointerAt(mesh, 68));
    const uint8_t* skin = PointerAt(mesh, 4);
    if (shader == nullptr || expected == nullptr || vertices == nullptr) return true;
    GFX_Texture* textures[4] = {shader->tex1, shader->tex2, shader->tex3, shader->tex4};
    bool complete = true;
    for (int s = 0; s < GFX_MAX_STAGES; ++s) {
        const int channel = expected[s];
        // Stages without a texture, or without a channel from 0 to 3, need no coordinates.
        if (textures[s] == nullptr || channel < 0 || channel > 3) continue;
        if (vertices->format.elements[GFX_SLOT_TEXCOORD0 + channel].present) continue;
        // The loop goes on after a miss, so each missing channel gets its own line in the log.
        complete = false;
        triangles->flags |= GFX_HW_NOT_DRAWN;
        const char* skinName = skin != nullptr ? reinterpret_cast<const char*>(skin + 52) : nullptr;
        const char* meshName = g_meshNamer != nullptr && mesh != nullptr ? g_meshNamer(mesh) : nullptr;
        KIV_DebugWriteFile(
            "skinmesh.err",
            "(Skin,Mesh,Mat) (%s,%s,%s) has no texture co-ordinates for expected channel %d\r\n",
            OrUnknown(skinName), OrUnknown(meshName), OrUnknown(materialName), channel);
    }
    return complete;
}

bool GFX_PrimWriter::DrawHWStrip(const uint16_t* indices, uint32_t count, uint32_t minIndex,
                                 uint32_t vertexCount) {
    GFX_PrimBuffer* b = m_owner;
    GFX_Device* d = b->m_device;
    GFX_IndexPool* pool = d->GetDefaultIndexPool();
    if (indices == nullptr || count < 3 || vertexCount == 0 || b->m_hw == nullptr || pool == nullptr)
        return false;
    // A run drawn again with the same strip (the same model's parts, object
    // after object) draws the indices the pool already holds.
    uint32_t start = 0;
    // Place reports through start where the strip begins in the pool's buffer, and that offset
    // goes into the draw call.
    if (!pool->Place(indices, count, &start)) return false;
    if (!d->BeginDraw(b, b->m_hw)) return false;
    d->m_d3d->SetIndices(pool->GetBuffer());
    for (int i = 0; i < d->PassCount(); ++i) {
        if (!d->ApplyPass(i)) break;
        // A strip of n indices makes n - 2 triangles, so 10 indices draw 8. The test for at least
        // 3 keeps this unsigned subtraction from wrapping.
        D3D9_RESULT r =
            d->m_d3d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, minIndex, vertexCount, start, count - 2);
        if (r != D3D_OK) {
            GFX_DXError(r, "IDirect3DDevice9::DrawIndexedPrimitive");
            return false;
        }
    }
    return true;
}

// Gives the number of passes for a caller that draws them one at a time with DrawHWTriangles, or 0
// when there is nothing to draw.
int GFX_PrimWriter::HWTrianglePasses(GFX_HWTriangles* triangles) {
    GFX_PrimBuffer* b = m_owner;
    GFX_Device* d = b->m_device;
    if (triangles == nullptr || b->m_hw == nullptr || (triangles->flags & GFX_HW_NOT_DRAWN)) return 0;
    if (triangles->indexCount < 3 || d->m_geometryBuffers.Get(triangles->buffer) == nullptr) return 0;
    return d->BeginDraw(b, b->m_hw) ? d->PassCount() : 0;
}

// A negative pass draws them all and returns false even on success. Otherwise one pass is drawn,
// and true means more follow: with 3 passes, pass 1 returns true and pass 2 false.
bool GFX_PrimWriter::DrawHWTriangles(GFX_HWTriangles* triangles, int pass) {
    GFX_PrimBuffer* b = m_owner;
    GFX_Device* d = b->m_device;
    if (triangles == nullptr || b->m_hw == nullptr || (triangles->flags & GFX_HW_NOT_DRAWN)) return false;
    if (triangles->indexCount < 3) return false;
    D3D9_Buffer* ib = d->m_geometryBuffers.Get(triangles->buffer);
    if (ib == nullptr || !d->BeginDraw(b, b->m_hw)) return false;
    // The owning primitive bounds the vertices the strip may name.
    uint32_t first = 0, count = b->m_hw->vertexCount;
    if (const auto* primitive = static_cast<const uint8_t*>(triangles->primitive.Get())) {
        first = WordAt(primitive, 20);
        count = WordAt(primitive, 24);
    }
    d->m_d3d->SetIndices(ib);
    const int passes = d->PassCount();
    const int from = pass < 0 ? 0 : pass, to = pass < 0 ? passes : pass + 1;
    for (int i = from; i < to && i < passes; ++i) {
        if (!d->ApplyPass(i)) break;
        D3D9_RESULT r = d->m_d3d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, first, count, 0,
                                                       triangles->indexCount - 2);
        if (r != D3D_OK) {
            GFX_DXError(r, "IDirect3DDevice9::DrawIndexedPrimitive");
            triangles->flags |= GFX_HW_NOT_DRAWN;  // never tried again
            return false;
        }
    }
    return pass >= 0 && pass + 1 < passes;
}
