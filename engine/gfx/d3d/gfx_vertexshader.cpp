// GFX_Device: the shaders of "shaders.dat" — loading, the vertex-shader
// registry keyed by the device's state key, the named pixel shaders, the
// selection before every draw, and the light set the vertex shaders read.
//
// "shaders.dat" is a sequence of records to the end of the file:
//
//   0   u32  tag: 0x56747853 vertex shader, 0x50697853 pixel shader, others skipped
//   4   u32  code size n; above 4096 the code is skipped
//   8   32   name: a vertex shader's key in hexadecimal, or a pixel shader's name
//            (not necessarily terminated)
//   40  n    the shader's token stream
#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/streams/kiv_stream.h"

namespace {

constexpr uint32_t kTagVertex = 0x56747853;
constexpr uint32_t kTagPixel = 0x50697853;
constexpr uint32_t kMaxCode = 4096;
constexpr uint32_t kStreamBytes = 65536;
// Room for the stream's 65536 bytes plus one shader's code of up to 4096, which LoadShaders places
// right after them. Raising either limit means raising this too.
constexpr uint32_t kBufferBytes = 0x11000;
// Shaders and keys reported missing draw on the same nodes, so an insertion can fail and its
// callers must cope.
constexpr uint32_t kShaderNodes = 256;
// Values in the shader tree are 0 for an unknown key, a position in m_vertexShaders plus one for a
// loaded shader, or this marker.
constexpr uint32_t kMissing = 0xFFFFFFFFu;  // a key reported missing

// The value of the leading hexadecimal digits.
uint32_t HexValue(const char* text) {
    uint32_t v = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            break;
        // "1A3" runs through 1, 26 and 419. Reading stops at the first other character, an empty
        // text gives 0, and past eight digits the leading ones are shifted out.
        v = v * 16 + d;
    }
    return v;
}

// Reorders a packed ARGB colour to r, g, b, a in 0 to 1, the order of the Direct3D light colours
// it is multiplied with. 0x80FF0000 gives 1, 0, 0 and about 0.502.
void Channels(uint32_t argb, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

uint32_t StreamSource(void* user, uint32_t count, void* destination) {
    return static_cast<KIV_Stream*>(user)->Read(count, destination);
}

}  // namespace

// Reads until the source comes up short, in a header or in a shader's code, and does not tell the
// caller which. The code buffer must hold kMaxCode bytes and is reused for each record, so the
// callback has to consume the code before it returns.
void GFX_ReadShaderRecords(GFX_ShaderSource source, void* sourceUser, uint8_t* code,
                           GFX_ShaderRecordCallback record, void* recordUser) {
    for (;;) {
        uint8_t header[40];
        if (source(sourceUser, 40, header) < 40) break;
        uint32_t tag, size;
        std::memcpy(&tag, header, 4);
        std::memcpy(&size, header + 4, 4);
        char name[33];
        std::memcpy(name, header + 8, 32);
        name[32] = '\0';  // a name of 32 bytes has no terminator of its own
        if (size > kMaxCode) {
            // The oversized code still has to be passed over, or the next header would be read
            // from the middle of it.
            source(sourceUser, size, nullptr);
            continue;
        }
        if (source(sourceUser, size, code) < size) break;
        record(recordUser, tag, name, code, size);
    }
}

D3D9_Shader* GFX_Device::GetPixelShaderEntry(int index) const {
    return index >= 0 && index < 16 ? m_pixelShaders[index] : nullptr;
}

D3D9_Shader* GFX_Device::FindVertexShader(uint32_t key) const {
    if (m_shaderNodes == nullptr) return nullptr;
    const uint32_t v = HashTree::Find(&m_shaderTree, key);
    // The stored value is one-based: 1 stands for m_vertexShaders[0]. Both 0 and the missing
    // marker give null.
    return v != 0 && v != kMissing && v <= m_vertexShaders.size() ? m_vertexShaders[v - 1] : nullptr;
}

void GFX_Device::SetVertexConstants(uint32_t start, const float* data, uint32_t count) {
    if (m_d3d != nullptr) m_d3d->SetVertexShaderConstantF(start, data, count);
}

void GFX_Device::CreateVertexShader(const char* name, const void* code, uint32_t size) {
    if (m_shaderNodes == nullptr || m_d3d == nullptr) return;
    const uint32_t key = HexValue(name);
    if (key & 0xF8000000u) return;  // bits 27-31 are no key's
    // The first shader with a key wins; later ones are only logged.
    if (HashTree::Find(&m_shaderTree, key) != 0) {
        KIV_DebugPrint("Vertex shader 0x%x is duplicated in the shaders.dat file\n", key);
        return;
    }
    D3D9_Shader* shader = nullptr;
    if (m_d3d->CreateVertexShader(static_cast<const uint32_t*>(code), size / 4, &shader) != D3D_OK) return;
    m_vertexShaders.push_back(shader);
    // The size after push_back is the new shader's position plus one, so it cannot be mistaken for
    // 0, "not found". If the tree has no node left, the shader is released and taken off the list
    // again, as no key would lead to it.
    if (HashTree::Insert(key, uint32_t(m_vertexShaders.size()), &m_shaderTree) == nullptr) {
        shader->Release();
        m_vertexShaders.pop_back();
    }
}

// Matches the name without regard to case against the fixed list and fills the slot of that index.
// A slot already filled is kept and returned; an unknown name gives null.
D3D9_Shader* GFX_Device::CreatePixelShader(const char* name, const void* code, uint32_t size) {
    if (m_d3d == nullptr || !(m_caps.fogShader & 0x40) || name == nullptr) return nullptr;
    for (int i = 0; i < GFX_PS_NAMED; ++i) {
        if (strcasecmp(name, GFX_PixelShaderNames[i]) != 0) continue;
        if (m_pixelShaders[i] == nullptr &&
            m_d3d->CreatePixelShader(static_cast<const uint32_t*>(code), size / 4, &m_pixelShaders[i]) !=
                D3D_OK) {
            m_pixelShaders[i] = nullptr;
            KIV_DebugPrint("CreatePixelShader(): Could not create pixel shader\n");
        }
        return m_pixelShaders[i];
    }
    return nullptr;
}

void GFX_Device::ReleaseShaders() {
    if (m_d3d != nullptr) {
        // The device lets go of both shaders before their references are released.
        m_d3d->SetVertexShader(nullptr);
        m_d3d->SetPixelShader(nullptr);
    }
    for (D3D9_Shader* s : m_vertexShaders) s->Release();
    m_vertexShaders.clear();
    for (D3D9_Shader*& s : m_pixelShaders) {
        if (s != nullptr) s->Release();
        s = nullptr;
    }
    if (m_shaderNodes != nullptr) KIV_Memory::Global().Free(m_shaderNodes);
    m_shaderNodes = nullptr;
    // The tree's free list points into the node block just freed, so the tree must be reset along
    // with it.
    m_shaderTree = HashTree{};
    m_boundVertexShader = m_selectedShader = nullptr;
    m_pixelShaderInUse = nullptr;
    // Forces the next SelectVertexShader to look its key up again instead of reusing a released
    // shader.
    m_selectionValid = false;
}

// Marks the shaders as loaded before trying, so the mark stands after a failure too. With neither
// vertex nor pixel shaders to load, it succeeds without opening the file.
bool GFX_Device::LoadShaders() {
    m_shadersLoaded = true;
    const bool pixelShaders = (m_caps.fogShader & 0x40) != 0;
    if (!m_vertexShadersOn && !pixelShaders) return true;
    // The nodes exist only when vertex shaders are on. Without them CreateVertexShader returns at
    // once, so the vertex records in the file are ignored while the pixel shaders still load.
    if (m_vertexShadersOn && m_shaderNodes == nullptr) {
        m_shaderNodes = static_cast<HashTreeNode*>(
            KIV_Memory::Global().Alloc(3, sizeof(HashTreeNode) * kShaderNodes, 4, "Vertex shader hash tree"));
        if (m_shaderNodes == nullptr) return false;
        m_shaderTree = HashTree{};
        HashTree::AddNodes(kShaderNodes, &m_shaderTree.m_freeList, m_shaderNodes);
    }
    auto* buffer =
        static_cast<uint8_t*>(KIV_Memory::Global().Alloc(3, kBufferBytes, 16, "Vertex shader stream buffer"));
    if (buffer == nullptr) return false;
    auto* stream = new KIV_FileStream(kStreamBytes, buffer, 32768);
    stream->Open("shaders.dat", 0, false, true);
    GFX_ReadShaderRecords(
        &StreamSource, stream, buffer + kStreamBytes,
        [](void* user, uint32_t tag, const char* name, const void* code, uint32_t size) {
            auto* device = static_cast<GFX_Device*>(user);
            if (tag == kTagVertex)
                device->CreateVertexShader(name, code, size);
            else if (tag == kTagPixel)
                device->CreatePixelShader(name, code, size);
        },
        this);
    // The record reader reports nothing, so failure is taken from the stream's flags, and before
    // the stream is released. The buffer is freed only after the stream that works in it.
    const bool failed = (stream->GetFlags() & KIV_STREAM_FAILURE) != 0;
    stream->Release(true);
    KIV_Memory::Global().Free(buffer);
    if (failed) {
        KIV_DebugPrint("Error loading shaders\n");
        // Shaders created before the failure are dropped as well: both kinds are switched off
        // rather than used with part of the set.
        ReleaseShaders();
        m_pixelShaderTableOn = false;
        m_vertexShadersOn = false;
        m_shadersFailed = true;
        if (m_passMemory != nullptr) RebuildPassStore(true);
        ResetStateCache();
        return false;
    }
    // Passes built before the pixel shaders arrived did without them.
    if (m_passMemory != nullptr) RebuildPassStore(true);
    ResetStateCache();
    return true;
}

// Packs what a vertex shader depends on: light count in bits 0-1, bone weights in 2-3, a
// coordinate source per stage from bit 4 in steps of four, and single flags from bit 20 up. A null
// argument leaves its bits 0. Two bone weights, normals, diffuse, flag 1 and one light give 8 +
// 0x1000000 + 1 = 0x1000009.
uint32_t GFX_Device::MakeShaderKey(const GFX_VertexFormat* format, const uint32_t* flags, int lightCount,
                                   const int* sources) {
    uint32_t key = 0;
    if (format != nullptr) {
        key |= (uint32_t(format->boneWeights) & 3) << 2;
        if (!(format->fvf & D3DFVF_NORMAL)) key |= 1u << 23;
        if (format->fvf & D3DFVF_DIFFUSE) key |= 1u << 24;
    }
    if (flags != nullptr) {
        if (*flags & 0x80000) key |= 1u << 20;
        // A negative lightCount means the count BuildShaderLights last stored.
        if (*flags & 1) key |= uint32_t(lightCount < 0 ? int(m_lightCount) : lightCount) & 3;
        if (*flags & 2) key |= 1u << 22;
    }
    if (sources != nullptr)
        for (int s = 0; s < GFX_MAX_STAGES; ++s) key |= (uint32_t(sources[s] + 1) & 7) << (4 + 4 * s);
    return key;
}

// Binds the shader for the current key, or falls back to the fixed pipeline with the format's FVF
// code when vertex shaders are not in use. False means that the key has no shader; whatever was
// bound before then stays bound.
bool GFX_Device::SelectVertexShader() {
    if (!VertexShadersInUse()) {
        if (m_boundVertexShader != nullptr) {
            m_d3d->SetVertexShader(nullptr);
            m_boundVertexShader = nullptr;
        }
        if (m_currentFormat != nullptr) m_d3d->SetFVF(m_currentFormat->fvf);
        return true;
    }
    const uint32_t k = m_key & m_keyMask;
    // The last result is kept, null included, so draws that share a masked key cost one look-up.
    if (!m_selectionValid || k != m_selectedKey) {
        m_selectedKey = k;
        m_selectionValid = true;
        const uint32_t v = HashTree::Find(&m_shaderTree, k);
        if (v == 0 && m_missingReported.insert(k).second) {
            // Reported once: the key goes into the tree without a shader (so
            // the next look-up finds it), and the device keeps its own record
            // for a tree that has no node left.
            HashTree::Insert(k, kMissing, &m_shaderTree);
            KIV_DebugWriteFile("vshader.err", "Missing vshader %x\r\n", k);
        }
        // On the call that reports a key v is still 0; later look-ups find the marker. Both end in
        // null.
        m_selectedShader =
            v != 0 && v != kMissing && v <= m_vertexShaders.size() ? m_vertexShaders[v - 1] : nullptr;
    }
    if (m_selectedShader == nullptr) return false;
    if (m_selectedShader != m_boundVertexShader) {
        m_d3d->SetVertexShader(m_selectedShader);
        m_boundVertexShader = m_selectedShader;
    }
    return true;
}

// Picks up to two directional lights and one other, puts their number in the shader key and
// uploads light and material constants. It must run before SelectVertexShader for the key to match
// the lights.
void GFX_Device::BuildShaderLights() {
    m_lightsDirty = false;
    // 8 marks an empty slot; the register loop passes over slots from GFX_MAX_LIGHTS up.
    int directional[2] = {8, 8};
    int point = 8;
    uint32_t count = 0;
    int taken = 0;
    float ambient[4] = {};
    for (int i = 0; i < GFX_MAX_LIGHTS; ++i) {
        if (!m_lightEnabled[i]) continue;
        const D3D9_Light& l = m_lights[i];
        // Ambient is added before the tests below, so lights that get no slot still contribute it.
        ambient[0] += l.ambient.r;
        ambient[1] += l.ambient.g;
        ambient[2] += l.ambient.b;
        ambient[3] += l.ambient.a;
        if (count >= 3) continue;
        const bool lit = l.diffuse.r != 0 || l.diffuse.g != 0 || l.diffuse.b != 0 || l.specular.r != 0 ||
                         l.specular.g != 0 || l.specular.b != 0;
        if (!lit) continue;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            if (taken < 2) {
                directional[taken++] = i;
                count = uint32_t(taken);
            }
        } else {
            // Any light that is not directional lands here, and a count of 3 ends the choice.
            // Directional, point, directional gives the first two, with c8 left zero. A third
            // directional light leaves the count at 2, so a later point light can still enter.
            point = i;
            count = 3;
        }
    }
    std::memcpy(m_ambientSum, ambient, sizeof(ambient));
    m_lightCount = count;
    m_key = (m_key & ~3u) | count;
    // Directions in view space (c7, c8), the point light's position (c9, w its linear attenuation).
    float registers[9][4] = {};
    const int slots[3] = {directional[0], directional[1], point};
    for (int r = 0; r < 3; ++r) {
        if (slots[r] >= GFX_MAX_LIGHTS || uint32_t(r) >= count) continue;
        const D3D9_Light& l = m_lights[slots[r]];
        if (r < 2) {
            float d[3];
            // Only the 3x3 part is applied, because a direction must not pick up the view's
            // translation.
            KIV_Matrix::TransformPointsMasked(l.direction, 1, m_view, d, KIV_MATRIX_HAS_3X3);
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A zero direction stays zero instead of being divided by its length.
            for (int c = 0; c < 3; ++c) registers[r][c] = length > 0.0f ? d[c] / length : 0.0f;
        } else {
            KIV_Matrix::TransformPoints(l.position, 1, m_view, registers[r]);
            registers[r][3] = l.attenuation1;
        }
        // The light's colours times the material's.
        float diffuse[4], specular[4];
        Channels(m_applied.diffuse, diffuse);
        Channels(m_applied.specular, specular);
        const float* ld = &l.diffuse.r;
        const float* ls = &l.specular.r;
        for (int c = 0; c < 4; ++c) {
            registers[3 + r][c] = ld[c] * diffuse[c];
            registers[6 + r][c] = ls[c] * specular[c];
        }
    }
    SetVertexConstants(7, registers[0], 9);
    float power[4] = {m_applied.power, m_applied.power, m_applied.power, m_applied.power};
    SetVertexConstants(6, power, 1);
    float materialAmbient[4], emissive[4], c3[4];
    Channels(m_applied.ambient, materialAmbient);
    Channels(m_applied.emissive, emissive);
    for (int c = 0; c < 4; ++c) {
        const float v = materialAmbient[c] * m_ambientSum[c] + emissive[c];
        // The ambient sum has no limit of its own, so the result is clamped here: material 1 times
        // a sum of 5 with no emission becomes 4.
        c3[c] = v < -4.0f ? -4.0f : v > 4.0f ? 4.0f : v;
    }
    SetVertexConstants(3, c3, 1);
}
