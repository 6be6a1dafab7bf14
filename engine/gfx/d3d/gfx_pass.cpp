// Render passes: the combiner that builds them, the store that keeps them,
// and applying a material and its passes to the device.
#include "engine/gfx/d3d/gfx_pass.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"

const char* const GFX_PixelShaderNames[GFX_PS_NAMED] = {"mixtexplusenv", "alphashadow", "bump",    "bumpspec",
                                                        "mixbump",       "distort",     "depthmod"};

namespace {

// The bits missing between 7 and 16 hold two four-bit numbers that GFX_BuildPasses shifts out: the
// blend mode in bits 8 to 11 and the colour mix mode in bits 12 to 15.
enum : uint32_t {
    F_LIT = 1u << 0,
    F_SPECULAR = 1u << 1,
    // Covers bits 2 and 3, so F_TEXTURE_ALPHA alone already counts as textured.
    F_TEXTURE_BITS = 3u << 2,
    F_TEXTURE_ALPHA = 1u << 3,
    F_FOG = 1u << 4,
    F_NO_DEPTH_WRITE = 1u << 5,
    F_NO_DEPTH_TEST = 1u << 6,
    F_VERTEX_COLOUR = 1u << 7,
    F_DIFFUSE_ALPHA = 1u << 16,
    F_FACTOR = 1u << 17,
    F_FACTOR_ALPHA = 1u << 18,
    F_VARIANT = 1u << 19,
    F_NO_COLOUR_WRITE = 1u << 21,
    F_WRITE_ALPHA = 1u << 22,
    F_BUMP = 1u << 23,
    F_BUMP_MIX = 1u << 24,
    F_ONE_BONE = 1u << 25,
    F_FOG_BLACK = 1u << 26,
    F_SLOT1 = 1u << 27,
    // Marks remembered flags as unknown. Comparisons that find it treat the old state as
    // different, so the state is looked up or sent again.
    F_NOTHING = 1u << 31,
};

// The blend table: source, destination, operation, on.
const uint32_t kBlend[9][4] = {
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 1},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 1},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 1},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 1},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, 1},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 1},
    {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 1},
};

// SELECTARG1 reads only the second argument; CURRENT merely fills the other two and keeps them
// from setting the texture bit.
uint32_t Select(uint32_t arg) {
    return GFX_StageWord(D3DTOP_SELECTARG1, D3DTA_CURRENT, arg, D3DTA_CURRENT);
}

// An operation on the texture and the colour argument c.
uint32_t TextureBy(uint32_t op, uint32_t c) {
    return GFX_StageWord(op, D3DTA_CURRENT, D3DTA_TEXTURE, c);
}

void Fresh(GFX_RenderPass* p) {
    // Zero in pixelShader means no shader, which is why table entries are stored as entry + 1.
    std::memset(p, 0, sizeof(*p));
    p->passCount = 1;
    const uint32_t disabled = GFX_StageWord(D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT);
    for (int s = 0; s < 4; ++s) {
        p->slots[s] = GFX_NO_SLOT;
        p->stages[s][0] = p->stages[s][1] = disabled;
        p->stages[s][2] = D3DTA_CURRENT;
    }
}

void SetBlend(GFX_RenderPass* p, uint32_t mode) {
    // The mode comes from four bits, so 9 to 15 can arrive here although the table ends at row 8.
    if (mode > 8) {
        KIV_DebugPrint("Unsupported blend mode %u: drawn opaque\n", mode);
        mode = 0;
    }
    p->srcBlend = kBlend[mode][0];
    p->dstBlend = kBlend[mode][1];
    p->blendOp = kBlend[mode][2];
    p->blendOn = kBlend[mode][3];
}

// One stage: slot, colour word, alpha word.
void Stage(GFX_RenderPass* p, int stage, int slot, uint32_t colour, uint32_t alpha) {
    p->slots[stage] = uint8_t(slot);
    p->stages[stage][0] = colour;
    p->stages[stage][1] = alpha;
}

}  // namespace

// Packs a stage operation into one word so that it can be stored and compared cheaply: operation
// in bits 0 to 6, a "reads the texture" mark in bit 7, then one byte for each argument. MODULATE
// (4) of CURRENT (1), TEXTURE (2) and DIFFUSE (0) gives 0x00020184. ApplyPass uses bit 7 to
// disable words whose stage has no texture.
uint32_t GFX_StageWord(uint32_t op, uint32_t arg0, uint32_t arg1, uint32_t arg2) {
    // The select mask strips modifiers, so a complemented texture argument is still recognised as
    // a texture.
    bool texture = op != D3DTOP_DISABLE &&
                   ((arg0 & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                    (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
    return (op & 0x7F) | (texture ? 0x80u : 0u) | (arg0 & 0xFF) << 8 | (arg1 & 0xFF) << 16 |
           (arg2 & 0xFF) << 24;
}

// Turns shader flags into one or two pass records and returns how many. The caller must provide
// room for two; out[1] is written only when a texture mix has to be split. The result depends on
// nothing but the flags and the capabilities, which is what lets FindPasses keep it under the
// flags as key.
int GFX_BuildPasses(uint32_t flags, const GFX_PassCaps& caps, GFX_RenderPass* out) {
    uint32_t a = flags & GFX_PASS_KEY_MASK;
    GFX_RenderPass& p = out[0];
    Fresh(&p);
    const uint32_t c = (a & F_VERTEX_COLOUR) ? D3DTA_DIFFUSE : D3DTA_TFACTOR;
    // Without vertex colours the colour argument is the texture factor, so the flag that makes
    // SendPassConstants send it must be set.
    if (!(a & F_VERTEX_COLOUR)) a |= F_FACTOR;
    // The alpha word by bits 3, 16 and 18.
    const bool t = (a & F_TEXTURE_ALPHA) != 0, d = (a & F_DIFFUSE_ALPHA) != 0, f = (a & F_FACTOR_ALPHA) != 0;
    // The tests run from the more specific pair to the single source, so their order matters. With
    // all three flags set, texture x diffuse is chosen and the factor takes no part in the alpha.
    uint32_t A;
    if (d && t)
        A = TextureBy(D3DTOP_MODULATE, D3DTA_DIFFUSE);
    else if (d && f)
        A = GFX_StageWord(D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_TFACTOR);
    else if (d)
        A = Select(D3DTA_DIFFUSE);
    else if (f && t)
        A = TextureBy(D3DTOP_MODULATE, D3DTA_TFACTOR);
    else if (f)
        A = Select(D3DTA_TFACTOR);
    else if (t)
        A = Select(D3DTA_TEXTURE);
    else
        A = GFX_StageWord(D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT);
    const uint32_t selectTexture = Select(D3DTA_TEXTURE);
    // True only when the shader table is on and this shader was actually created; otherwise the
    // modes below take their fixed-function form.
    auto shader = [&](int entry) { return caps.pixelShaders && (caps.pixelShaderMask & (1u << entry)) != 0; };
    const bool dot = (caps.textureOps & 0x10) != 0;
    int passes = 1;
    // The texture mix of slots P and Q by mask M: mask x (Q x c) + (1 - mask) x (P x c).
    auto mix = [&](int P, int Q, int M) {
        // One stage can read only one texture, so just P is drawn and Q and the mask are dropped.
        if (caps.stageCount <= 1) {
            Stage(&p, 0, P, TextureBy(D3DTOP_MODULATE, c), A);
        } else if (caps.stageCount >= 3 && (caps.textureOps & 0x02) && (caps.textureOps & 0x04)) {
            Stage(&p, 0, P, TextureBy(D3DTOP_MODULATE, c), selectTexture);
            // Stage 0 leaves P x c in TEMP, so stage 1 can put Q x c in CURRENT without losing it.
            // LERP then takes its first argument, the mask, as the weight of the second: with mask
            // 0.25, Q x c = 0.4 and P x c = 0.8 the result is 0.1 + 0.6 = 0.7.
            p.stages[0][2] = D3DTA_TEMP;
            Stage(&p, 1, Q, TextureBy(D3DTOP_MODULATE, c), selectTexture);
            Stage(&p, 2, M, GFX_StageWord(D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEMP), A);
        } else {
            // Without the three-stage form the sum is made in the frame buffer: the first pass
            // draws P x c x (1 - mask) and the second adds Q x c x mask.
            GFX_RenderPass& q = out[1];
            Fresh(&q);
            Stage(&p, 0, P, TextureBy(D3DTOP_MODULATE, c), selectTexture);
            Stage(&p, 1, M,
                  GFX_StageWord(D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_CURRENT,
                                D3DTA_TEXTURE | D3DTA_COMPLEMENT),
                  A);
            Stage(&q, 0, Q, TextureBy(D3DTOP_MODULATE, c), selectTexture);
            Stage(&q, 1, M, GFX_StageWord(D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_TEXTURE), A);
            // Mode 1 is source alpha and one, so the second pass adds to the first, whatever blend
            // mode the material asked for.
            SetBlend(&q, 1);
            // The first pass has already dealt with depth. Fog must fade the added light to black,
            // because the first pass has already brought in the fog colour and a second share
            // would brighten the result.
            q.flags = (a & GFX_PASS_KEY_MASK) | F_NO_DEPTH_WRITE | F_FOG_BLACK;
            q.passCount = 2;
            q.passIndex = 1;
            passes = 2;
        }
    };
    // Without a texture bit the mix number is ignored and mode 0 draws the plain colour.
    uint32_t mode = (a & F_TEXTURE_BITS) ? (a >> 12) & 0xF : 0;
    switch (mode) {
        case 0:
            // The texture slot is bound for the alpha word's use of it.
            Stage(&p, 0, 0, Select(c), A);
            break;
        case 1:
            Stage(&p, 0, 0, TextureBy(D3DTOP_ADD, c), A);
            break;
        case 3:
            Stage(&p, 0, 0, TextureBy(D3DTOP_MODULATE, c), A);
            break;
        case 5:
            Stage(&p, 0, 0, TextureBy(D3DTOP_MODULATE4X, c), A);
            break;
        case 6:
            Stage(&p, 0, 0, selectTexture, A);
            break;
        case 14:
            Stage(&p, 0, 0, TextureBy(D3DTOP_SUBTRACT, c), A);
            break;
        case 2:
            // The alpha is the weight of the texture over the colour c. With neither alpha flag
            // there is no weight to use, and the texture replaces the colour.
            if (a & F_DIFFUSE_ALPHA)
                Stage(&p, 0, 0, TextureBy(D3DTOP_BLENDDIFFUSEALPHA, c), A);
            else if (a & F_FACTOR_ALPHA)
                Stage(&p, 0, 0, TextureBy(D3DTOP_BLENDFACTORALPHA, c), A);
            else
                Stage(&p, 0, 0, selectTexture, A);
            break;
        case 4:
            // With a shader the stage words stay disabled as Fresh left them, because ApplyPass
            // does not send them while a shader is set. Only the slot has to be named, so that the
            // texture is bound.
            if (shader(GFX_PS_ALPHASHADOW)) {
                p.slots[0] = 0;
                p.pixelShader = 1 + GFX_PS_ALPHASHADOW;
            } else {
                Stage(&p, 0, 0, TextureBy(D3DTOP_MODULATE2X, c), A);
            }
            break;
        case 7:
            // Adds two textures: stage 0 makes slot 0 x factor, and MULTIPLYADD in stage 1 adds
            // its first argument, that result, to slot 1 x c. When this is not possible only slot
            // 1 is drawn.
            if ((caps.textureOps & 0x01) && (caps.textureOps & 0x08) && caps.stageCount >= 2) {
                Stage(&p, 0, 0, TextureBy(D3DTOP_MODULATE, D3DTA_TFACTOR), Select(D3DTA_CURRENT));
                Stage(&p, 1, 1, GFX_StageWord(D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TEXTURE, c), A);
                // Stage 0 reads the texture factor even when c is the vertex colour, so the flag
                // is needed here too.
                a |= F_FACTOR;
            } else {
                Stage(&p, 0, 1, TextureBy(D3DTOP_MODULATE, c), A);
            }
            break;
        case 8:
            for (int s = 0; s < 4; ++s) p.slots[s] = uint8_t(s);
            break;
        case 9:
            KIV_DebugPrint("Unsupported shader color mix flags\n");
            break;
        case 10:
            // The shader uses all four slots. The fallback mixes slots 1 and 2 by the mask in slot
            // 3 and leaves slot 0 out.
            if (shader(GFX_PS_MIXTEXPLUSENV) && caps.stageCount >= 4) {
                for (int s = 0; s < 4; ++s) p.slots[s] = uint8_t(s);
                p.pixelShader = 1 + GFX_PS_MIXTEXPLUSENV;
            } else {
                mix(1, 2, 3);
            }
            break;
        case 11:
            if (dot && caps.bump && caps.stageCount >= 4 && shader(GFX_PS_MIXBUMP)) {
                for (int s = 0; s < 4; ++s) p.slots[s] = uint8_t(s);
                p.pixelShader = 1 + GFX_PS_MIXBUMP;
                // These flags are set only when the shader is really used. They turn on specular
                // output, set the bump bits of the vertex shader key and make SendPassConstants
                // send the light terms as well.
                a |= F_SPECULAR | F_BUMP_MIX;
            } else {
                mix(1, 2, 3);
            }
            break;
        case 12: {
            // The shader is picked by the specular flag, and only that one has to exist; there is
            // no step down from the specular shader to the plain one before the fixed-function
            // fallback.
            const int entry = (a & F_SPECULAR) ? GFX_PS_BUMPSPEC : GFX_PS_BUMP;
            if (dot && caps.bump && caps.stageCount >= 2 && shader(entry)) {
                p.slots[0] = 0;
                p.slots[1] = 1;
                p.pixelShader = 1 + uint32_t(entry);
                a |= F_BUMP;
            } else {
                Stage(&p, 0, 0, TextureBy(D3DTOP_MODULATE, c), A);
            }
            break;
        }
        case 13:
            mix(0, 1, 2);
            break;
        case 15:
            // The same mix as mode 13 with the two textures exchanged, so the mask weighs slot 0
            // instead of slot 1.
            mix(1, 0, 2);
            break;
        default:
            break;
    }
    SetBlend(&p, (a >> 8) & 0xF);
    // Stored after the switch because the modes add flags of their own. The record's flags can
    // therefore differ from the key it is found under.
    p.flags = a & GFX_PASS_KEY_MASK;
    // The second record already carries its count; the first learns only here that another pass
    // follows.
    if (passes == 2) p.passCount = 2;
    return passes;
}

// ---------------------------------------------------------------------------------------
// The store

GFX_PassCaps GFX_Device::GetPassCaps() const {
    // A snapshot of what passes may use. Stored passes keep the choices made from it, so a change
    // in shaders or options reaches them only once the store has been rebuilt.
    GFX_PassCaps caps{};
    caps.stageCount = m_stageCount;
    caps.textureOps = m_caps.textureOps;
    caps.pixelShaders = m_pixelShaderTableOn;
    caps.bump = (m_options & GFX_OPT_BUMP) != 0;
    for (int i = 0; i < GFX_PS_NAMED; ++i)
        if (m_pixelShaders[i] != nullptr) caps.pixelShaderMask |= 1u << i;
    return caps;
}

// Empties the store, or frees it when on is false. The two memory blocks are allocated once and
// reused by later rebuilds. The current pass points into the store, so it is dropped first, and
// the remembered flags are marked unknown so that the next ApplyMaterial looks its passes up
// again.
void GFX_Device::RebuildPassStore(bool on) {
    m_currentPass = nullptr;
    m_passIndex = -1;
    m_lastShaderFlags = 0x80000000u;
    if (!on) {
        if (m_passMemory != nullptr) KIV_Memory::Global().Free(m_passMemory);
        if (m_passNodes != nullptr) KIV_Memory::Global().Free(m_passNodes);
        m_passMemory = nullptr;
        m_passNodes = nullptr;
        m_passTree = HashTree{};
        m_passCursor = 0;
        return;
    }
    if (m_passMemory == nullptr)
        m_passMemory = static_cast<GFX_RenderPass*>(
            KIV_Memory::Global().Alloc(1, sizeof(GFX_RenderPass) * GFX_PASS_RECORDS, 4, "RenderPasses"));
    if (m_passNodes == nullptr)
        m_passNodes = static_cast<HashTreeNode*>(
            KIV_Memory::Global().Alloc(0, sizeof(HashTreeNode) * GFX_PASS_RECORDS, 4, "RenderPassHashTree"));
    m_passTree = HashTree{};
    if (m_passMemory == nullptr || m_passNodes == nullptr) return;
    HashTree::AddNodes(GFX_PASS_RECORDS, &m_passTree.m_freeList, m_passNodes);
    std::memset(m_passMemory, 0, sizeof(GFX_RenderPass) * GFX_PASS_RECORDS);
    m_passCursor = 0;
    // GetPassCaps reads this, so it has to be settled before the first pass is built into the
    // empty store.
    m_pixelShaderTableOn = (m_caps.fogShader & 0x40) != 0 && (m_options & GFX_OPT_PSHADERS) != 0;
}

// Returns the first record for these flags, building the passes on first use. The records of a
// two-pass set lie next to each other, so the caller reaches the second by index. The pointer
// holds only until the store is rebuilt, which this method itself does when the store is full.
const GFX_RenderPass* GFX_Device::FindPasses(uint32_t flags) {
    if (m_passMemory == nullptr) return nullptr;
    const uint32_t key = flags & GFX_PASS_KEY_MASK;
    uint32_t found = HashTree::Find(&m_passTree, key);
    // The tree stores the record index plus one, because zero means not found. A set placed at
    // record 5 is stored as 6 and read back as 6 - 1.
    if (found != 0) return &m_passMemory[found - 1];
    // Built on the stack first, because the number of records is needed before deciding whether
    // they still fit.
    GFX_RenderPass built[2];
    const int count = GFX_BuildPasses(key, GetPassCaps(), built);
    if (m_passCursor + uint32_t(count) > GFX_PASS_RECORDS || m_passTree.m_freeList == nullptr) {
        // Full: nothing keeps a pointer into the store, so it starts again.
        KIV_DebugPrint("Render pass store full: built again\n");
        RebuildPassStore(true);
    }
    GFX_RenderPass* first = &m_passMemory[m_passCursor];
    std::memcpy(first, built, sizeof(GFX_RenderPass) * size_t(count));
    // When the insertion fails the cursor stays where it is, so the next set overwrites these
    // unreachable records.
    if (HashTree::Insert(key, m_passCursor + 1, &m_passTree) == nullptr) return nullptr;
    m_passCursor += uint32_t(count);
    return first;
}

// ---------------------------------------------------------------------------------------
// Applying a material

void GFX_Device::SetMaterialColours(const GFX_MaterialState& m, bool force) {
    GFX_MaterialState& a = m_applied;
    // force is for a changed specular flag: the colours may be equal, yet the specular and power
    // values sent depend on the flag as well.
    if (!force && a.emissive == m.emissive && a.ambient == m.ambient && a.diffuse == m.diffuse &&
        a.specular == m.specular && a.power == m.power)
        return;
    a.emissive = m.emissive;
    a.ambient = m.ambient;
    a.diffuse = m.diffuse;
    a.specular = m.specular;
    a.power = m.power;
    // Splits an ARGB word into red, green, blue and alpha from 0 to 1: 0x80FF0000 gives 1, 0, 0
    // and about 0.502.
    auto colour = [](uint32_t argb) {
        return D3D9_ColorValue{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                               float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    };
    const bool specular = (m.shader.flags & F_SPECULAR) != 0;
    m_d3dMaterial.diffuse = colour(m.diffuse);
    m_d3dMaterial.ambient = colour(m.ambient);
    m_d3dMaterial.emissive = colour(m.emissive);
    m_d3dMaterial.specular = specular ? colour(m.specular) : D3D9_ColorValue{0, 0, 0, 0};
    m_d3dMaterial.power = specular ? m.power : 0.0f;
    m_lightsDirty = true;
    if (!VertexShadersInUse() && m_d3d != nullptr) m_d3d->SetMaterial(m_d3dMaterial);
}

// Takes over a material: adjusts its flags to the device state, finds its passes and notes its
// textures. Textures, stage words and blending are not sent here; ApplyPass does that, and setting
// m_passIndex to -1 is how this method tells it that the pass must be sent again.
void GFX_Device::ApplyMaterial(const GFX_MaterialState& m) {
    uint32_t a = m.shader.flags;
    if (m_stateBits & GFX_STATE_NO_TEXTURES) a &= ~F_TEXTURE_BITS;
    if (m_stateBits & GFX_STATE_NO_BLENDING) a &= ~0xF00u;
    // Must follow the masking above: when textures are switched off, the mix mode goes too and the
    // material is drawn as plain colour.
    if (!(a & F_TEXTURE_BITS)) a &= ~0xF000u;
    // Mode 7 adds two textures. Without the first it becomes mode 3, a plain modulate, and F_SLOT1
    // makes ApplyPass take the texture from slot 1.
    if (((a >> 12) & 0xF) == 7 && m.shader.tex1 == nullptr) a = (a & ~0xF000u) | 0x3000u | F_SLOT1;
    // After a reset (bit 31) the passes are looked up whatever the flags.
    if (m_currentPass == nullptr || (m_lastShaderFlags & F_NOTHING) ||
        ((a ^ m_lastShaderFlags) & GFX_PASS_KEY_MASK)) {
        m_currentPass = FindPasses(a);
        m_passIndex = -1;
    }
    if ((a ^ m_lastShaderFlags) & F_VARIANT)
        m_key = (m_key & ~(1u << 20)) | ((a & F_VARIANT) ? 1u << 20 : 0u);
    // Has to be worked out before the next line overwrites the old flags.
    const uint32_t specularChanged = (a ^ m_lastShaderFlags) & F_SPECULAR;
    m_lastShaderFlags = a;
    GFX_Texture* textures[4] = {m.shader.tex1, m.shader.tex2, m.shader.tex3, m.shader.tex4};
    for (int s = 0; s < GFX_MAX_STAGES; ++s) {
        if (m_stages[s].texture != textures[s]) {
            m_stages[s].texture = textures[s];
            // A different texture needs no new pass record, but the pass must be applied again to
            // bind it.
            m_passIndex = -1;
        }
    }
    // The pixel shader's first constant is made from cpack. The comparison needs the old value, so
    // it comes before m_applied is updated below.
    if (m_applied.shader.cpack != m.shader.cpack) m_psConstantsDirty = true;
    if (a & F_LIT) SetMaterialColours(m, specularChanged != 0);
    if (m_d3d != nullptr) {
        if (m_applied.clipping != m.clipping) m_d3d->SetRenderState(D3DRS_CLIPPING, m.clipping != 0 ? 1 : 0);
        if (m_applied.cullMode != m.cullMode)
            m_d3d->SetRenderState(D3DRS_CULLMODE, m.cullMode == 1   ? D3DCULL_CW
                                                  : m.cullMode == 2 ? D3DCULL_CCW
                                                                    : D3DCULL_NONE);
    }
    // The colours are not copied here. SetMaterialColours records them when it takes them over;
    // noting those of an unlit material would make a later lit one with equal colours look already
    // sent.
    m_applied.id = m.id;
    m_applied.shader = m.shader;
    m_applied.cullMode = m.cullMode;
    m_applied.clipping = m.clipping;
}

// ---------------------------------------------------------------------------------------
// Applying a pass

void GFX_Device::SendTextureMatrix(int stage, const KIV_Matrix& matrix, uint32_t source) {
    // Generated coordinates are camera-space vectors (the fixed-function ones
    // and the vertex shaders' alike): back to the world first. A vertex's own
    // coordinate set is transformed as it is.
    KIV_Matrix world = matrix;
    if (source >= 4) KIV_Matrix::Multiply(m_viewInverse, world, matrix);
    if (VertexShadersInUse()) {
        // Each stage has four constants of its own: stage 0 uses 26 to 29, stage 3 uses 38 to 41.
        SetVertexConstants(26 + 4 * uint32_t(stage), world.m, 4);
        return;
    }
    D3D9_Matrix d;
    // Direct3D's fixed-function transforms multiply row vectors, so the matrix is transposed on
    // the way: element 3 (row 0, column 3) lands at index 12.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d.m[4 * c + r] = world.m[4 * r + c];
    m_d3d->SetTransform(D3D9_TransformState(D3DTS_TEXTURE0 + stage), d);
}

void GFX_Device::ApplyStageOperation(int stage, const uint8_t* op) {
    // The operation is four bytes: address mode, projection switch, transform mode and coordinate
    // source.
    const uint32_t addressMode = op[0], projected = op[1], transformMode = op[2], source = op[3];
    const uint32_t address = addressMode == 0   ? D3DTADDRESS_WRAP
                             : addressMode == 1 ? D3DTADDRESS_MIRROR
                                                : D3DTADDRESS_CLAMP;
    for (D3D9_SamplerState s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
        m_d3d->SetSamplerState(uint32_t(stage), s, address);
    if (VertexShadersInUse()) {
        const int shift = 4 + 4 * stage;
        // The fourth bit makes the shader apply the stage's matrix: any
        // transform takes it (a HUD meter's offset, an effect's scroll), not
        // only the projected ones.
        const bool matrix = projected != 0 || transformMode != 0;
        // Each stage has four key bits, starting at bit 4. The lower three hold source + 1,
        // leaving 0 for no source. Stage 1 with source 4 and a transform gives 5 | 8 = 0xD,
        // shifted by 8 to 0xD00.
        m_key = (m_key & ~(0xFu << shift)) | ((source + 1) & 7) << shift | (matrix ? 8u : 0u) << shift;
        // The shader writes four components; only the projected modes divide them.
        m_d3d->SetTextureStageState(uint32_t(stage), D3DTSS_TEXTURETRANSFORMFLAGS,
                                    transformMode >= 3 && projected ? 4u | uint32_t(D3DTTFF_PROJECTED) : 0u);
    } else {
        static const uint32_t sources[7] = {0,
                                            1,
                                            2,
                                            3,
                                            D3DTSS_TCI_CAMERASPACEPOSITION,
                                            D3DTSS_TCI_CAMERASPACENORMAL,
                                            D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
        // Sources 0 to 3 are the vertex's own coordinate sets, 4 to 6 are generated by Direct3D,
        // and larger numbers fall back to set 0.
        m_d3d->SetTextureStageState(uint32_t(stage), D3DTSS_TEXCOORDINDEX, sources[source < 7 ? source : 0]);
        // Translates the mode into the number of coordinates the transform yields: 1 gives 2, 2
        // gives 3, anything higher gives 4. The projected flag then has the last of them divide
        // the others.
        uint32_t ttff = transformMode == 0 ? 0u : transformMode == 1 ? 2u : transformMode == 2 ? 3u : 4u;
        if (projected && ttff != 0) ttff |= D3DTTFF_PROJECTED;
        m_d3d->SetTextureStageState(uint32_t(stage), D3DTSS_TEXTURETRANSFORMFLAGS, ttff);
    }
    // The raw bytes are kept so that ApplyPass can detect a change with a single 32-bit
    // comparison.
    std::memcpy(&m_appliedStageOp[stage], op, 4);
}

// Sends one word of a stage, where which is 0 for colour, 1 for alpha and 2 for the result
// argument. Only the bytes that differ from the last word sent cause a device call, so going from
// MODULATE to ADD with equal arguments costs one.
void GFX_Device::SendStageWord(int stage, int which, uint32_t word) {
    uint32_t& applied = m_appliedWords[stage][which];
    if (applied == word) return;
    const uint32_t s = uint32_t(stage);
    if (which == 2) {
        m_d3d->SetTextureStageState(s, D3DTSS_RESULTARG, word);
    } else {
        const bool colour = which == 0;
        const uint32_t old = applied;
        auto changed = [&](int shift) { return ((old ^ word) >> shift) & 0xFF; };
        // Bit 7 is the engine's own texture mark and no part of the Direct3D operation, so it is
        // left out of both the comparison and the value.
        if (changed(0) & 0x7F)
            m_d3d->SetTextureStageState(s, colour ? D3DTSS_COLOROP : D3DTSS_ALPHAOP, word & 0x7F);
        if (changed(8))
            m_d3d->SetTextureStageState(s, colour ? D3DTSS_COLORARG0 : D3DTSS_ALPHAARG0, (word >> 8) & 0xFF);
        if (changed(16))
            m_d3d->SetTextureStageState(s, colour ? D3DTSS_COLORARG1 : D3DTSS_ALPHAARG1, (word >> 16) & 0xFF);
        if (changed(24))
            m_d3d->SetTextureStageState(s, colour ? D3DTSS_COLORARG2 : D3DTSS_ALPHAARG2, (word >> 24) & 0xFF);
    }
    applied = word;
}

void GFX_Device::SetKeyBoneWeights() {
    uint32_t bones = m_currentFormatBones;
    // The weight count is capped before it goes into bits 2 and 3 of the key: a format with 3
    // under a limit of 1 gives 1 << 2.
    if (bones > uint32_t(m_skinWeightLimit)) bones = uint32_t(m_skinWeightLimit);
    m_key = (m_key & ~0xCu) | (bones & 3) << 2;
}

// Sends one pass of the current material to the device. ApplyMaterial must have run first, and
// index must be below the pass count of the current set. The device state is sent only when the
// index differs from the last one applied, while the constants and the vertex shader are checked
// on each call.
bool GFX_Device::ApplyPass(int index) {
    if (m_currentPass == nullptr || m_d3d == nullptr) return false;
    const GFX_RenderPass& p = m_currentPass[index];
    if (index != m_passIndex) {
        m_passIndex = index;
        // 1. Textures of the stages.
        for (int s = 0; s < GFX_MAX_STAGES; ++s) {
            const int slot = (p.flags & F_SLOT1) ? 1 : p.slots[s];
            // A slot number beyond the stages means no texture, and the stage is then unbound
            // below.
            Stage* record = slot < GFX_MAX_STAGES ? &m_stages[slot] : nullptr;
            GFX_Texture* texture = record != nullptr ? record->texture : nullptr;
            D3D9_Texture* handle = nullptr;
            if (texture != nullptr) {
                uint32_t op;
                std::memcpy(&op, record->op, 4);
                // The matrix sent depends on the coordinate source: a new operation sends it again.
                if (record->changeId != m_appliedMatrixId[s] || op != m_appliedStageOp[s]) {
                    // Must come before ApplyStageOperation, which records the new operation; in
                    // the other order this test would see no change and a matrix for the old
                    // source would stay in place.
                    SendTextureMatrix(s, record->matrix, record->op[3]);
                    m_appliedMatrixId[s] = record->changeId;
                }
                if (op != m_appliedStageOp[s]) ApplyStageOperation(s, record->op);
                // Textures are created on first use. If that yields nothing the handle stays null,
                // and the stage is treated as having no texture.
                if (!(texture->flags & GFX_TEX_CREATED)) CreateTexture(texture);
                if ((texture->flags & GFX_TEX_CREATED) && texture->bucket != nullptr)
                    handle = texture->bucket->texture;
            }
            if (handle != m_stageTextures[s]) {
                m_d3d->SetTexture(uint32_t(s), handle);
                m_stageTextures[s] = handle;
                if (handle != nullptr) {
                    // These sampler settings depend on the texture, so they follow each newly
                    // bound one. A texture with a single level gets no mip filter, no bias and an
                    // anisotropy of 1.
                    const bool mipmapped = handle->GetLevelCount() > 1;
                    m_d3d->SetSamplerState(uint32_t(s), D3DSAMP_MIPMAPLODBIAS,
                                           std::bit_cast<uint32_t>(mipmapped ? m_mipLodBias : 0.0f));
                    m_d3d->SetSamplerState(uint32_t(s), D3DSAMP_MIPFILTER, mipmapped ? m_caps.mipFilter : 0u);
                    m_d3d->SetSamplerState(uint32_t(s), D3DSAMP_MAXANISOTROPY,
                                           mipmapped && m_caps.maxAnisotropy > 0 ? m_caps.maxAnisotropy : 1u);
                }
            }
            // The same four bits that ApplyStageOperation fills in m_key for this stage; they are
            // masked out while the stage has no texture.
            const uint32_t stageBits = 0xFu << (4 + 4 * s);
            if (handle != nullptr)
                m_keyMask |= stageBits;
            else
                m_keyMask &= ~stageBits;
        }
        // 2. The flags that changed against the last pass.
        const uint32_t f = p.flags;
        const uint32_t changed = (m_lastPassFlags & F_NOTHING) ? 0xFFFFFFFFu : (f ^ m_lastPassFlags);
        // The value is a channel mask: 7 is red, green and blue, and 8 adds alpha.
        if (changed & (F_NO_COLOUR_WRITE | F_WRITE_ALPHA))
            m_d3d->SetRenderState(D3DRS_COLORWRITEENABLE,
                                  (f & F_NO_COLOUR_WRITE) ? 0u : 7u | ((f & F_WRITE_ALPHA) ? 8u : 0u));
        if (changed & (F_FOG | F_FOG_BLACK)) {
            m_d3d->SetRenderState(D3DRS_FOGENABLE, (f & F_FOG) && (m_options & GFX_OPT_FOG) ? 1 : 0);
            auto channel = [](float v) {
                // Clamped before the conversion, since a colour part outside 0 to 255 would spill
                // into its neighbours. The fraction is cut off: 0.5 becomes 127.
                float c = v * 255.0f;
                return uint32_t(c < 0.0f ? 0.0f : c > 255.0f ? 255.0f : c);
            };
            const uint32_t colour = (f & F_FOG_BLACK)
                                        ? 0xFF000000u
                                        : 0xFF000000u | channel(m_fogColour[0]) << 16 |
                                              channel(m_fogColour[1]) << 8 | channel(m_fogColour[2]);
            m_d3d->SetRenderState(D3DRS_FOGCOLOR, colour);
        }
        if (changed & F_NO_DEPTH_TEST)
            m_d3d->SetRenderState(D3DRS_ZFUNC, (f & F_NO_DEPTH_TEST) ? D3DCMP_ALWAYS : D3DCMP_LESSEQUAL);
        if (changed & F_NO_DEPTH_WRITE)
            m_d3d->SetRenderState(D3DRS_ZWRITEENABLE, (f & F_NO_DEPTH_WRITE) ? 0 : 1);
        if (changed & F_LIT) {
            const bool vs = VertexShadersInUse();
            if (f & F_LIT) {
                if (vs) {
                    // With vertex shaders, lighting is chosen through the key instead of render
                    // states: bits 0, 1 and 22 count only when lit, and bit 21 marks unlit.
                    m_keyMask |= 3u | 1u << 22;
                    m_key &= ~(1u << 21);
                } else {
                    m_d3d->SetRenderState(D3DRS_LIGHTING, 1);
                    m_d3d->SetRenderState(D3DRS_COLORVERTEX, 0);
                    // Lit passes take their colours from the material, unlit ones from the
                    // vertices; the other branch must undo all four states.
                    m_d3d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
                    m_d3d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
                }
            } else {
                m_keyMask &= ~(3u | 1u << 22);
                m_key |= 1u << 21;
                if (!vs) {
                    m_d3d->SetRenderState(D3DRS_LIGHTING, 0);
                    m_d3d->SetRenderState(D3DRS_COLORVERTEX, 1);
                    m_d3d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
                    m_d3d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
                }
            }
        }
        if (changed & F_SPECULAR) {
            m_d3d->SetRenderState(D3DRS_SPECULARENABLE, (f & F_SPECULAR) ? 1 : 0);
            m_key = (m_key & ~(1u << 22)) | ((f & F_SPECULAR) ? 1u << 22 : 0u);
        }
        if (changed & (F_BUMP | F_BUMP_MIX)) {
            // Bit 25 stands for either kind of bump shader and bit 26 singles out the mix, so both
            // are cleared before being set afresh.
            m_key &= ~(3u << 25);
            if (f & (F_BUMP | F_BUMP_MIX)) m_key |= 1u << 25;
            if (f & F_BUMP_MIX) m_key |= 1u << 26;
        }
        if (changed & F_ONE_BONE) {
            // The flag limits skinning to one weight; without it the requested limit comes back.
            // The key depends on the limit and must be computed again.
            m_skinWeightLimit = (f & F_ONE_BONE) ? 1 : m_skinWeightRequested;
            SetKeyBoneWeights();
        }
        m_lastPassFlags = f;
        // 3. The pixel shader.
        D3D9_Shader* ps = nullptr;
        if (p.pixelShader != 0 && m_pixelShaderTableOn && p.pixelShader <= 16)
            ps = m_pixelShaders[p.pixelShader - 1];
        if (ps != m_pixelShaderInUse) {
            m_d3d->SetPixelShader(ps);
            m_pixelShaderInUse = ps;
            m_psConstantsDirty = true;
            // No valid operation or argument fills its bits with ones, so every stage word will
            // differ and be sent in full once no pixel shader is set. Without this, words
            // remembered from before the shader could be skipped.
            std::memset(m_appliedWords, 0xFF, sizeof(m_appliedWords));
        }
        // 4. Stage words: a word that uses its texture at a stage without one is disabled.
        if (ps == nullptr) {
            const uint32_t disabled =
                GFX_StageWord(D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT);
            for (int s = 0; s < GFX_MAX_STAGES; ++s) {
                for (int w = 0; w < 2; ++w) {
                    uint32_t word = p.stages[s][w];
                    // A word without bit 7, such as a plain colour, stays in force on a bare
                    // stage. Only those that would read the missing texture are replaced.
                    if ((word & 0x80) && m_stageTextures[s] == nullptr) word = disabled;
                    SendStageWord(s, w, word);
                }
                SendStageWord(s, 2, p.stages[s][2]);
            }
        }
        // 5. Blending; alpha testing follows it.
        if (p.blendOn) {
            // Factors are compared one by one with those last sent. Turning blending off leaves
            // them remembered, so turning it on again with the same mode sends only the two enable
            // states.
            if (m_blend[0] != p.srcBlend) m_d3d->SetRenderState(D3DRS_SRCBLEND, p.srcBlend);
            if (m_blend[1] != p.dstBlend) m_d3d->SetRenderState(D3DRS_DESTBLEND, p.dstBlend);
            if (m_blend[2] != p.blendOp) m_d3d->SetRenderState(D3DRS_BLENDOP, p.blendOp);
            if (m_blend[3] != 1) {
                m_d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                m_d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
            }
            m_blend[0] = p.srcBlend;
            m_blend[1] = p.dstBlend;
            m_blend[2] = p.blendOp;
            m_blend[3] = 1;
        } else if (m_blend[3] != 0) {
            m_d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            m_d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
            m_blend[3] = 0;
        }
    }
    // Outside the index test, because a material can change its cpack while the pass stays the
    // same.
    SendPassConstants();
    // 6. The vertex shader of the key.
    return SelectVertexShader();
}

void GFX_Device::SendPassConstants() {
    const GFX_RenderPass& p = m_currentPass[m_passIndex];
    const uint32_t cpack = m_applied.shader.cpack;
    // The texture factor is sent only for passes that use it, so the value last sent is remembered
    // apart from the material.
    if ((p.flags & (F_FACTOR | F_FACTOR_ALPHA)) && (!m_tfactorValid || m_appliedTFactor != cpack)) {
        m_d3d->SetRenderState(D3DRS_TEXTUREFACTOR, cpack);
        m_appliedTFactor = cpack;
        m_tfactorValid = true;
    }
    if (!m_psConstantsDirty || m_pixelShaderInUse == nullptr) return;
    // Laid out as up to three constants: the cpack colour, the light's diffuse term and its
    // specular term. Parts that are not filled in stay zero.
    float c[12] = {};
    if (p.flags & (F_FACTOR | F_FACTOR_ALPHA)) {
        c[0] = float((cpack >> 16) & 0xFF) / 255.0f;
        c[1] = float((cpack >> 8) & 0xFF) / 255.0f;
        c[2] = float(cpack & 0xFF) / 255.0f;
        c[3] = float(cpack >> 24) / 255.0f;
    }
    uint32_t count = 1;
    if (p.flags & (F_BUMP | F_BUMP_MIX)) {
        // The first taken light's diffuse and specular terms (as c10 and c13).
        D3D9_Device* d = m_d3d;
        float diffuse[4] = {}, specular[4] = {};
        // The light terms are read back from the vertex shader constants, so the pixel shader gets
        // whatever registers 10 and 13 hold at this moment.
        d->GetVertexShaderConstantF(10, diffuse, 1);
        d->GetVertexShaderConstantF(13, specular, 1);
        std::memcpy(c + 4, diffuse, sizeof(diffuse));
        count = 2;
        if (p.flags & F_SPECULAR) {
            std::memcpy(c + 8, specular, sizeof(specular));
            count = 3;
        }
    }
    m_d3d->SetPixelShaderConstantF(0, c, count);
    m_psConstantsDirty = false;
}
