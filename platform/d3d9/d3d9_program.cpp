// The fixed-function pipeline as generated GLSL programs.
//
// The state that shapes the pipeline (vertex layout, lighting and its light
// types, material sources, texture-coordinate sources and transforms, the
// texture-stage operations and arguments, alpha test, fog) is packed into a
// key; each distinct key gets one program, built on first use and cached.
// Values that only feed the pipeline (matrices, colours, fog range, the
// alpha reference) are uniforms, uploaded per group when they changed.
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/d3d9/d3d9_internal.h"

bool D3D9_ProgramKey::operator==(const D3D9_ProgramKey& o) const {
    // A byte compare works because the fields are all uint32_t and leave no padding. It also
    // compares words a pipeline ignores, so UpdateKey must zero those, or equal pipelines would
    // get separate programs.
    return std::memcmp(this, &o, sizeof(o)) == 0;
}

size_t D3D9_ProgramKeyHash::operator()(const D3D9_ProgramKey& k) const {
    // Reads the key as an array of 32-bit words, which holds only while each field is a uint32_t.
    // Every word is mixed in by xor and multiply, so the same value in two different fields gives
    // different hashes.
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(k) / 4; ++i) h = (h ^ w[i]) * 1099511628211ull;
    return size_t(h);
}

// ---------------------------------------------------------------------------------------
// The key

namespace {

// The shifts are the places of arg1, arg2 and arg0 in a stage word. The select mask drops the
// complement and alpha-replicate bits, so a modified argument still matches. All three are tested
// even when the operation reads fewer, so an unused argument that names the texture counts as a
// use.
bool UsesArg(uint32_t word, uint32_t arg) {
    for (int shift : {5, 11, 17})
        if (((word >> shift) & D3DTA_SELECTMASK) == arg) return true;
    return false;
}

// Whether a fixed-function stage samples its texture: an argument of its
// colour or (enabled) alpha operation, or a blend by the texture's alpha.
bool StageReadsTexture(uint32_t colorWord, uint32_t alphaWord) {
    // The blend by texture alpha is tested apart from the arguments because Op writes the
    // texture's name into that expression itself. If this returned false there, the generated code
    // would name a tex variable that was not declared.
    const uint32_t op = colorWord & 0x1F, aop = alphaWord & 0x1F;
    const bool alpha = aop != D3DTOP_DISABLE && aop != 0;
    return UsesArg(colorWord, D3DTA_TEXTURE) || (alpha && UsesArg(alphaWord, D3DTA_TEXTURE)) ||
           op == D3DTOP_BLENDTEXTUREALPHA || aop == D3DTOP_BLENDTEXTUREALPHA;
}

}  // namespace

// Works from a zeroed key and stores it whole at the end, so nothing of the previous key survives.
// A state that cannot affect the pipeline is left at zero, which lets draws differing only in such
// states find the same program.
void D3D9_DeviceImpl::UpdateKey() {
    D3D9_ProgramKey k{};
    const uint32_t* rs = renderStates;
    const bool shaderVertices = vertexShader != nullptr;
    // A vertex shader has its own inputs, so the flexible format is left out and one program
    // serves whatever format is set.
    k.fvf = shaderVertices ? 0 : fvf;
    bool rhw = !shaderVertices && (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // Pre-transformed vertices have no view-space position to light, and a vertex shader does its
    // own lighting. Both drop the lighting state entirely, light types and material sources
    // included.
    bool lighting = rs[D3DRS_LIGHTING] != 0 && !rhw && !shaderVertices;
    if (lighting) {
        k.flags |= D3D9_PK_LIGHTING;
        if (rs[D3DRS_NORMALIZENORMALS]) k.flags |= D3D9_PK_NORMALIZE;
        if (rs[D3DRS_LOCALVIEWER]) k.flags |= D3D9_PK_LOCALVIEWER;
        if (rs[D3DRS_COLORVERTEX]) k.flags |= D3D9_PK_COLORVERTEX;
        // Only the type of an enabled light is kept; its colours and position are uniforms. Light
        // 2 as a directional light (type 3) sets 3 << 4 = 0x30. Moving a light therefore needs no
        // new program, while switching one on or off does.
        for (int i = 0; i < D3D9_MAX_LIGHTS; ++i)
            if (lightEnabled[i]) k.lightTypes |= (lights[i].type & 3) << (2 * i);
        k.materialSources =
            (rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3) | (rs[D3DRS_AMBIENTMATERIALSOURCE] & 3) << 2 |
            (rs[D3DRS_SPECULARMATERIALSOURCE] & 3) << 4 | (rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3) << 6;
    }
    if (rs[D3DRS_SPECULARENABLE]) k.flags |= D3D9_PK_SPECULAR;
    if (clipControl) k.flags |= D3D9_PK_CLIPCONTROL;
    // A test that lets everything through is stored as no test, so it shares the program with
    // alpha testing switched off.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS)
        k.flags |= (rs[D3DRS_ALPHAFUNC] & 0xF) << D3D9_PK_ALPHAFUNC_SHIFT;
    if (rs[D3DRS_FOGENABLE]) {
        uint32_t table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        // Table fog wins over vertex fog when both are set. The upper bound keeps the mode inside
        // its two bits, since a larger value would spill into the table flag next to them. In the
        // next branch the linear mode only marks fog as present: no linear formula is applied to a
        // factor that comes with the vertex.
        if (table != D3DFOG_NONE && table <= D3DFOG_LINEAR) {
            k.flags |= table << D3D9_PK_FOGMODE_SHIFT | D3D9_PK_FOGTABLE;
        } else if (rhw || shaderVertices) {
            // Pre-transformed vertices carry their fog factor in the specular
            // alpha, vertex shaders write it to oFog.
            k.flags |= D3DFOG_LINEAR << D3D9_PK_FOGMODE_SHIFT;
        } else if (vertex != D3DFOG_NONE && vertex <= D3DFOG_LINEAR) {
            k.flags |= vertex << D3D9_PK_FOGMODE_SHIFT;
            // Only vertex fog worked out by the fixed-function stage can measure the distance to
            // the eye; the table branch above ignores the range setting.
            if (rs[D3DRS_RANGEFOGENABLE]) k.flags |= D3D9_PK_RANGEFOG;
        }
    }
    auto texCoordWord = [&](int s) {
        uint32_t tci = stageStates[s][D3DTSS_TEXCOORDINDEX],
                 ttff = stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        // Bits 16 and 17 of the index state choose a camera-space source instead of a vertex set.
        // Set 1 with a count of 3 and projection packs to 1 | 3 << 8 | 1 << 12 = 0x1301.
        return (tci & 7) | ((tci >> 16) & 3) << 4 | (ttff & 7) << 8 |
               uint32_t((ttff & D3DTTFF_PROJECTED) != 0) << 12;
    };
    auto textureType = [&](int s) -> uint32_t {
        return textures[s] == nullptr ? 0 : textures[s]->IsCube() ? 2 : 1;
    };
    if (pixelShader != nullptr) {
        // The pixel shader replaces the stages; it may read any stage's texture and coordinates.
        k.pixelShader = pixelShader->Impl()->id;
        // All stages are recorded, with no stop at a disabled one, because the shader and not the
        // stage operations decides what is read. The texture kinds go to their own field since the
        // stage words stay zero here.
        for (int s = 0; s < D3D9_MAX_STAGES; ++s) {
            k.textureTypes |= textureType(s) << (2 * s);
            k.texCoord[s] = texCoordWord(s);
        }
        k.flags &= ~uint32_t(D3D9_PK_SPECULAR);
    } else {
        for (int s = 0; s < D3D9_MAX_STAGES; ++s) {
            const uint32_t* ts = stageStates[s];
            uint32_t op = ts[D3DTSS_COLOROP];
            // The first disabled stage ends the cascade, and the rest keep their zero words. The
            // generators take operation 0 as the end. A value above LERP has no meaning here and
            // also ends it.
            if (op == D3DTOP_DISABLE || op == 0 || op > D3DTOP_LERP) break;
            bool temp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
            // Six bits an argument hold the selector with its complement and alpha-replicate
            // flags. With Direct3D's numbers, MODULATE (4) of the texture (2) and the current
            // colour (1), arg0 zero and a 2D texture bound, packs to 4 | 2 << 5 | 1 << 11 | 1 <<
            // 24 = 0x1000844.
            k.colorStage[s] = op | (ts[D3DTSS_COLORARG1] & 0x3F) << 5 | (ts[D3DTSS_COLORARG2] & 0x3F) << 11 |
                              (ts[D3DTSS_COLORARG0] & 0x3F) << 17 | uint32_t(temp) << 23 |
                              textureType(s) << 24;
            uint32_t aop = ts[D3DTSS_ALPHAOP];
            // An out-of-range alpha operation only disables alpha, whereas an out-of-range colour
            // operation ends all stages above. It also keeps the value within the five bits of its
            // field.
            if (aop > D3DTOP_LERP) aop = D3DTOP_DISABLE;
            // A disabled alpha operation passes alpha on: its arguments shape nothing.
            if (aop != D3DTOP_DISABLE && aop != 0)
                k.alphaStage[s] = aop | (ts[D3DTSS_ALPHAARG1] & 0x3F) << 5 | (ts[D3DTSS_ALPHAARG2] & 0x3F) << 11 |
                                  (ts[D3DTSS_ALPHAARG0] & 0x3F) << 17;
            else
                k.alphaStage[s] = D3DTOP_DISABLE;
            // A stage that samples no texture needs neither its texture's kind nor coordinates.
            if (StageReadsTexture(k.colorStage[s], k.alphaStage[s]))
                k.texCoord[s] = texCoordWord(s);
            else
                k.colorStage[s] &= ~(3u << 24);
        }
    }
    // The mask 0x1700 below keeps the count (bits 8 to 10) and the projected flag (bit 12) and
    // clears the set and the source. Two states that differ only in those then share a program.
    if (shaderVertices) {
        // The id stands for the shader's code in the key; the code itself is handed to
        // D3D9_BuildProgram separately.
        k.vertexShader = vertexShader->Impl()->id;
        // The shader computes every coordinate: only the fragment's projection is kept.
        for (uint32_t& tc : k.texCoord) tc &= 0x1700u;
    }
    key = k;
}

// ---------------------------------------------------------------------------------------
// Generation

namespace {

// The value of a stage argument.
std::string Arg(uint32_t arg, int stage) {
    // The result is GLSL text for a vec4 that Op pastes between operators. Each form is a name, a
    // call or a parenthesised difference, so it stays one operand wherever it lands.
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            base = "v_diffuse";
            break;
        case D3DTA_CURRENT:
            // No stage has written a result before stage 0, so the current colour is the
            // interpolated diffuse there.
            base = stage == 0 ? "v_diffuse" : "cur";
            break;
        case D3DTA_TEXTURE:
            base = "tex" + std::to_string(uint32_t(stage));
            break;
        case D3DTA_TFACTOR:
            base = "u_tfactor";
            break;
        case D3DTA_SPECULAR:
            base = "v_specular";
            break;
        case D3DTA_TEMP:
            base = "temp";
            break;
        default:
            // A selector without a case reads as opaque white, which leaves a product unchanged.
            base = "vec4(1.0)";
            break;
    }
    // Replication comes before the complement, so both flags together give one minus alpha in all
    // four components: an alpha of 0.25 reads as 0.75.
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4((" + base + ").a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// The expression of an operation on (arg1, arg2, arg0).
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, const std::string& a0, int stage) {
    // The sample variable of this stage, which FragmentSource declares only when StageReadsTexture
    // says so. The returned expressions are not parenthesised, so the caller must wrap them before
    // taking .rgb or .a.
    std::string t = "tex" + std::to_string(uint32_t(stage));
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return a1 + " * " + a2;
        case D3DTOP_MODULATE2X:
            return "2.0 * " + a1 + " * " + a2;
        case D3DTOP_MODULATE4X:
            return "4.0 * " + a1 + " * " + a2;
        case D3DTOP_ADD:
            return a1 + " + " + a2;
        case D3DTOP_ADDSIGNED:
            // The second operand acts as a signed offset around one half: 0.7 and 0.6 give 0.8,
            // and 0.7 and 0.4 give 0.6.
            return a1 + " + " + a2 + " - vec4(0.5)";
        case D3DTOP_ADDSIGNED2X:
            return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
        case D3DTOP_SUBTRACT:
            return a1 + " - " + a2;
        case D3DTOP_ADDSMOOTH:
            // The sum less the product, which cannot pass 1 for inputs in 0..1: 0.5 and 0.5 give
            // 0.75.
            return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case D3DTOP_BLENDDIFFUSEALPHA:
            // mix takes the value for weight 0 first, hence arg2 before arg1 here and in the other
            // blends: an alpha of 1 gives arg1 whole.
            return "mix(" + a2 + ", " + a1 + ", v_diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA:
            return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
        case D3DTOP_BLENDFACTORALPHA:
            return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
        case D3DTOP_BLENDCURRENTALPHA:
            return "mix(" + a2 + ", " + a1 + ", " + (stage == 0 ? "v_diffuse" : "cur") + ".a)";
        case D3DTOP_DOTPRODUCT3:
            // Each colour holds a vector packed from -1..1 into 0..1. Subtracting one half leaves
            // half of each component, so the product is a quarter of the true one and the 4
            // restores it. Two packed unit x axes (1, 0.5, 0.5) give 4 * 0.25 = 1.
            return "vec4(4.0 * dot((" + a1 + ").rgb - vec3(0.5), (" + a2 + ").rgb - vec3(0.5)))";
        case D3DTOP_MULTIPLYADD:
            return a0 + " + " + a1 + " * " + a2;
        case D3DTOP_LERP:
            return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default:
            // An operation without a case passes its first argument on unchanged.
            return a1;
    }
}

// The programs pass on only what the fragment stage reads: fewer varyings
// cost less per pixel on software rasterisers.
bool NeedsSpecular(const D3D9_ProgramKey& k) {
    // VertexSource and FragmentSource both ask this, so the output and the input of v_specular are
    // declared together. A pixel shader counts as a reader because its fragment stage declares the
    // input and copies it to v1 whatever the key says.
    if ((k.flags & D3D9_PK_SPECULAR) || k.pixelShader != 0) return true;
    for (int st = 0; st < D3D9_MAX_STAGES; ++st)
        if (UsesArg(k.colorStage[st], D3DTA_SPECULAR) || UsesArg(k.alphaStage[st], D3DTA_SPECULAR))
            return true;
    return false;
}

// The stages whose texture coordinates the fragment stage reads: every stage
// for a pixel shader, else the enabled stages that sample their texture.
bool StageHasCoordinates(const D3D9_ProgramKey& k, int stage) {
    if (k.pixelShader != 0) return true;
    // A stage counts only when it and all stages before it have an operation, as the cascade ends
    // at the first zero. Both generators use this test, so their v_tc declarations match; a
    // fragment input read without a matching vertex output would fail the link.
    for (int st = 0; st <= stage; ++st)
        if ((k.colorStage[st] & 0x1F) == 0) return false;
    return StageReadsTexture(k.colorStage[stage], k.alphaStage[stage]);
}

// Whether any enabled stage reads or writes the temporary register.
bool UsesTemp(const D3D9_ProgramKey& k) {
    // Bit 23 marks a stage that writes its result to the temporary register; the other two tests
    // find stages that read it.
    for (int st = 0; st < D3D9_MAX_STAGES && (k.colorStage[st] & 0x1F) != 0; ++st)
        if (((k.colorStage[st] >> 23) & 1) || UsesArg(k.colorStage[st], D3DTA_TEMP) ||
            UsesArg(k.alphaStage[st], D3DTA_TEMP))
            return true;
    return false;
}

// The fog factor at a depth: linear between start and end, or exponential.
std::string FogFactor(uint32_t mode, const std::string& depth) {
    // The factor is the share of the surface colour kept: 1 is no fog, 0 is fog alone. The z
    // component holds 1 / (end - start), so start 10, end 30 and depth 15 give (30 - 15) * 0.05 =
    // 0.75.
    if (mode == D3DFOG_LINEAR) return "clamp((u_fogParams.y - " + depth + ") * u_fogParams.z, 0.0, 1.0)";
    if (mode == D3DFOG_EXP) return "exp(-" + depth + " * u_fogParams.w)";
    // Any mode other than the two above takes the squared exponential. The depth text is pasted
    // twice, so it should be a plain variable name, as both callers pass.
    return "exp(-(" + depth + " * u_fogParams.w) * (" + depth + " * u_fogParams.w))";
}

// The end of every fragment stage: the alpha test, fog and the output of cur.
std::string FragmentTail(const D3D9_ProgramKey& k) {
    // The text continues an open main() in which cur holds the final colour, and it closes that
    // function. The names a and f are declared at that level, so code placed before it must not
    // declare them there.
    uint32_t fogMode = (k.flags >> D3D9_PK_FOGMODE_SHIFT) & 3;
    uint32_t alphaFunc = (k.flags >> D3D9_PK_ALPHAFUNC_SHIFT) & 0xF;
    std::string s;
    if (alphaFunc != 0) {
        // Indexed by the comparison's Direct3D number, with entry 0 unused because 0 means no
        // test.
        static const char* cmp[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        // The field has four bits and can hold up to 15, past the nine entries. Values from ALWAYS
        // up are caught before the table is read.
        std::string test = alphaFunc == D3DCMP_NEVER    ? "false"
                           : alphaFunc >= D3DCMP_ALWAYS ? "true"
                                                        : "a " + std::string(cmp[alphaFunc]) + " u_alphaRef";
        // Compare in the 8-bit steps Direct3D's reference uses.
        s += "    float a = floor(cur.a * 255.0 + 0.5) / 255.0;\n    if (!(" + test + ")) discard;\n";
    }
    // Fog comes after the alpha test, so the test sees the unfogged colour's alpha, and fog
    // changes only rgb: alpha reaches blending as the stages left it.
    if (fogMode != 0) {
        if (k.flags & D3D9_PK_FOGTABLE) {
            // With table fog the varying holds a depth, and the factor is worked out at each
            // pixel.
            s += "    float f = " + FogFactor(fogMode, "v_fog") + ";\n";
        } else {
            // Without the table flag the varying is already the factor, computed per vertex or
            // supplied with it.
            s += "    float f = clamp(v_fog, 0.0, 1.0);\n";
        }
        s += "    cur.rgb = mix(u_fogColor.rgb, cur.rgb, f);\n";
    }
    s += "    o_color = cur;\n}\n";
    return s;
}

// Texture coordinates as a stage samples them: projected ones divided by
// their last component.
std::string ProjectedCoordinates(const D3D9_ProgramKey& k, int stage, const std::string& tc) {
    uint32_t word = k.texCoord[stage];
    uint32_t count = (word >> 8) & 7;
    bool projected = (word >> 12) & 1;
    // Coordinates (2, 4, 2) with a count of 3 divide by z and give (1, 2). A count below 2 leaves
    // no separate divisor, so the coordinates pass through as they are. FragmentSource applies the
    // same rule to its own 2D samples.
    if (!projected || count < 2) return tc;
    std::string q = count == 2 ? "y" : count == 3 ? "z" : "w";
    return "vec4(" + tc + ".xy / " + tc + "." + q + ", 0.0, 1.0)";
}

// Rows are stored top first: flip y. Then Direct3D's pixel centres lie on
// whole coordinates, half a pixel from OpenGL's.
std::string ClipEpilogue(const D3D9_ProgramKey& k) {
    // Clip space spans 2 across the viewport, so an offset of 1 / width is half a pixel: 1/640
    // against a pixel of 2/640. The factor w cancels the later perspective divide. The flip comes
    // first, so the y offset points down the stored rows.
    std::string s = "    clip.y = -clip.y;\n    clip.xy += u_pixelOffset * clip.w;\n";
    // Direct3D's depth runs from 0 to w and OpenGL's default from -w to w: z = 0 becomes -w and z
    // = w stays w. With clip control the context takes the first range directly, and rescaling
    // would be wrong.
    if (!(k.flags & D3D9_PK_CLIPCONTROL)) s += "    clip.z = clip.z * 2.0 - clip.w;\n";
    s += "    gl_Position = clip;\n}\n";
    return s;
}

// Writes the fixed-function vertex stage as text in which the choices of the key are already made,
// so the program holds no branches on state. Positions go to view space (eye), lighting and
// generated coordinates work there, and clip is kept back for fog and the epilogue.
std::string VertexSource(const D3D9_ProgramKey& k) {
    uint32_t pos = k.fvf & D3DFVF_POSITION_MASK;
    bool rhw = pos == D3DFVF_XYZRHW;
    bool lighting = (k.flags & D3D9_PK_LIGHTING) != 0;
    bool normal = (k.fvf & D3DFVF_NORMAL) != 0;
    bool diffuse = (k.fvf & D3DFVF_DIFFUSE) != 0, specular = (k.fvf & D3DFVF_SPECULAR) != 0;
    // A flexible format can announce more sets than are used here; only the first four are
    // declared and read.
    uint32_t sets = (k.fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    uint32_t fogMode = (k.flags >> D3D9_PK_FOGMODE_SHIFT) & 3;
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 a_position;\n";
    if (normal) s += "layout(location = 1) in vec3 a_normal;\n";
    if (diffuse) s += "layout(location = 2) in vec4 a_diffuse;\n";
    if (specular) s += "layout(location = 3) in vec4 a_specular;\n";
    // The attribute locations 0 to 3 and 4 + i are a contract with the vertex arrays. Changing one
    // here without the other would feed the wrong data to an input.
    for (uint32_t i = 0; i < sets && i < 4; ++i)
        s += "layout(location = " + std::to_string(4 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
    // All uniforms are declared whether or not the body reads them. Unused ones drop out at the
    // link, and their location of -1 makes the upload skip them. The names must match the lookups
    // in D3D9_BuildProgram, and the literal sizes 8 and 4 must match the light and stage counts
    // that UploadUniforms sends.
    s += R"(uniform mat4 u_worldView;
uniform mat4 u_proj;
uniform mat3 u_normalMatrix;
uniform float u_wfog;
uniform vec4 u_viewport;
uniform vec2 u_pixelOffset;
uniform mat4 u_texMatrix[4];
uniform vec4 u_lightPos[8];
uniform vec4 u_lightDir[8];
uniform vec4 u_lightDiffuse[8];
uniform vec4 u_lightSpecular[8];
uniform vec4 u_lightAmbient[8];
uniform vec4 u_lightAtten[8];
uniform vec4 u_lightSpot[8];
uniform vec4 u_matDiffuse;
uniform vec4 u_matAmbient;
uniform vec4 u_matSpecular;
uniform vec4 u_matEmissive;
uniform float u_matPower;
uniform vec4 u_globalAmbient;
uniform vec4 u_fogParams;
out vec4 v_diffuse;
)";
    if (NeedsSpecular(k)) s += "out vec4 v_specular;\n";
    for (int st = 0; st < D3D9_MAX_STAGES; ++st)
        if (StageHasCoordinates(k, st)) s += "out vec4 v_tc" + std::to_string(uint32_t(st)) + ";\n";
    if (fogMode != 0) s += "out float v_fog;\n";
    s += "void main() {\n";
    s += std::string("    vec4 vdiff = ") + (diffuse ? "a_diffuse" : "vec4(1.0)") + ";\n";
    s += std::string("    vec4 vspec = ") + (specular ? "a_specular" : "vec4(0.0)") + ";\n";
    // Starting values stand in for parts the layout lacks, so lighting and camera-space
    // coordinates still have a normal to read when the vertices carry none.
    s += "    vec4 clip;\n    vec3 eye = vec3(0.0);\n    vec3 N = vec3(0.0, 0.0, 1.0);\n";
    // The fourth component is the reciprocal of w. Multiplying by w here is undone by the
    // perspective divide, so the vertex lands on its pixel while varyings are still interpolated
    // with perspective. In a viewport at 0 and 640 wide, x = 320 gives 0, the centre. A reciprocal
    // of 0 is taken as w = 1.
    if (rhw) {
        // Screen position in pixels: back to clip space of the viewport.
        s += R"(    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
    vec2 ndc = vec2((a_position.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                    1.0 - (a_position.y - u_viewport.y) / u_viewport.w * 2.0);
    clip = vec4(ndc * w, a_position.z * w, w);
    eye = vec3(0.0, 0.0, w);
)";
    } else {
        // The position's own w is replaced by 1, so a fourth component in the vertex has no effect
        // on this path.
        s += "    vec4 e = u_worldView * vec4(a_position.xyz, 1.0);\n    eye = e.xyz;\n    clip = u_proj * "
             "e;\n";
        if (normal) {
            s += "    N = u_normalMatrix * a_normal;\n";
            // Without this flag a scaling world matrix leaves normals longer or shorter than 1,
            // and the lighting below grows or shrinks with them.
            if (k.flags & D3D9_PK_NORMALIZE) s += "    N = normalize(N);\n";
        }
    }
    if (lighting) {
        // A vertex colour is used only if the layout really contains it. COLOR1 on vertices
        // without a diffuse colour falls back to the material, where naming a_diffuse would not
        // compile.
        auto source = [&](uint32_t sel, const char* material) -> std::string {
            if (!(k.flags & D3D9_PK_COLORVERTEX)) return material;
            if (sel == D3DMCS_COLOR1 && diffuse) return "a_diffuse";
            if (sel == D3DMCS_COLOR2 && specular) return "a_specular";
            return material;
        };
        // The two-bit fields must be read in the order UpdateKey packs them: diffuse, ambient,
        // specular, emissive.
        uint32_t ms = k.materialSources;
        s += "    vec4 mDiffuse = " + source(ms & 3, "u_matDiffuse") + ";\n";
        s += "    vec4 mAmbient = " + source((ms >> 2) & 3, "u_matAmbient") + ";\n";
        s += "    vec4 mSpecular = " + source((ms >> 4) & 3, "u_matSpecular") + ";\n";
        s += "    vec4 mEmissive = " + source((ms >> 6) & 3, "u_matEmissive") + ";\n";
        s += "    vec3 amb = u_globalAmbient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n";
        // The eye sits at the origin of view space, looking along +z. A local viewer gets the true
        // direction from the vertex to the eye; otherwise one constant direction serves all
        // vertices and saves the normalisation.
        s += std::string("    vec3 V = ") +
             ((k.flags & D3D9_PK_LOCALVIEWER) ? "-normalize(eye)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
        // The lights are unrolled: each enabled one adds a block written for its type with a fixed
        // array index. The braces around a block let the names L, att and d appear again in the
        // next.
        for (int i = 0; i < D3D9_MAX_LIGHTS; ++i) {
            uint32_t type = (k.lightTypes >> (2 * i)) & 3;
            if (type == 0) continue;
            std::string n = std::to_string(uint32_t(i));
            s += "    {\n        vec3 L; float att = 1.0;\n";
            if (type == D3DLIGHT_DIRECTIONAL) {
                // The uniform gives the way the light travels, so its negative points from the
                // vertex to the light. It has unit length already from BuildLightUniforms.
                s += "        L = -u_lightDir[" + n + "].xyz;\n";
            } else {
                s += "        vec3 d = u_lightPos[" + n + "].xyz - eye; float dist = length(d);\n";
                // A vertex exactly at the light has no direction; the fixed axis avoids a division
                // by zero.
                s += "        L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n";
                s += "        vec4 at = u_lightAtten[" + n + "];\n";
                s += "        float q = at.x + at.y * dist + at.z * dist * dist;\n";
                // Factors of 1, 0 and 0.25 at a distance of 2 give q = 2 and half the light.
                // Beyond the range the light is cut to nothing, and a q of zero or less counts as
                // no attenuation.
                s += "        att = dist > at.w ? 0.0 : (q > 0.0 ? 1.0 / q : 1.0);\n";
                if (type == D3DLIGHT_SPOT) {
                    s += "        vec4 sp = u_lightSpot[" + n + "];\n";
                    // rho is the cosine between the spot's axis and the line from the light to the
                    // vertex, so larger means nearer the centre. With cone cosines 0.9 (inner) and
                    // 0.5 (outer), rho = 0.7 and falloff 1, the factor is 0.2 / 0.4 = 0.5. The
                    // 1e-6 covers two cones of equal angle.
                    s += "        float rho = dot(-L, u_lightDir[" + n + "].xyz);\n";
                    s += "        att *= rho > sp.x ? 1.0 : rho <= sp.y ? 0.0 : "
                         "pow(max((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0), sp.z);\n";
                }
            }
            // Ambient light fades with distance and cone but does not depend on the normal, so
            // faces turned away receive it too.
            s += "        amb += att * u_lightAmbient[" + n + "].rgb;\n";
            s += "        float nl = max(dot(N, L), 0.0);\n";
            s += "        dif += att * nl * u_lightDiffuse[" + n + "].rgb;\n";
            // The highlight compares the normal with the direction halfway between light and
            // viewer. The nl test keeps it off faces turned away from the light, where the halfway
            // vector could still line up with the normal.
            if (k.flags & D3D9_PK_SPECULAR)
                s += "        if (nl > 0.0) spe += att * pow(max(dot(N, normalize(L + V)), 0.0), u_matPower) "
                     "* "
                     "u_lightSpecular[" +
                     n + "].rgb;\n";
            s += "    }\n";
        }
        // Alpha comes from the diffuse source alone; the lights change only rgb. The sum is
        // clamped before interpolation, so an over-bright vertex does not spread its excess over
        // the triangle.
        s += "    v_diffuse = vec4(clamp(mEmissive.rgb + amb * mAmbient.rgb + dif * mDiffuse.rgb, 0.0, 1.0), "
             "mDiffuse.a);\n";
        // The alpha of the vertex's specular colour is passed through, since lighting yields only
        // rgb.
        if (NeedsSpecular(k)) s += "    v_specular = vec4(clamp(spe * mSpecular.rgb, 0.0, 1.0), vspec.a);\n";
    } else {
        s += "    v_diffuse = vdiff;\n";
        if (NeedsSpecular(k)) s += "    v_specular = vspec;\n";
    }
    // Texture coordinates: a set or a camera-space vector, then the stage's transform.
    for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
        if (!StageHasCoordinates(k, st)) continue;
        uint32_t tc = k.texCoord[st];
        uint32_t set = tc & 7, source = (tc >> 4) & 3, count = (tc >> 8) & 7;
        std::string v;
        // Sources 1 to 3 take the view-space normal, position or reflection vector instead of a
        // vertex set. Vertices that carry no normal use the constant N from above.
        if (source == 1) {
            v = "vec4(N, 1.0)";
        } else if (source == 2) {
            v = "vec4(eye, 1.0)";
        } else if (source == 3) {
            v = "vec4(reflect(normalize(eye), N), 1.0)";
        } else if (set < sets && set < 4) {
            // Missing components read as (u, v, 1, 0) so that a 2D transform's
            // third row is its translation.
            static const char* pad[4] = {"vec4(a_tex%.xy, 1.0, 0.0)", "vec4(a_tex%.xyz, 1.0)", "a_tex%",
                                         "vec4(a_tex%.x, 1.0, 0.0, 0.0)"};
            // The format keeps two bits a set from bit 16 up, so set 1 uses bits 18 and 19. Codes
            // 0, 1, 2 and 3 mean two, three, four and one components, which is why the
            // one-component form stands last in the table.
            std::string p = pad[(k.fvf >> (16 + 2 * set)) & 3];
            p.replace(p.find('%'), 1, std::to_string(set));
            v = p;
        } else {
            // A set the vertices lack reads as the point (0, 0), padded like a two-component set
            // so that a transform's translation still applies.
            v = "vec4(0.0, 0.0, 1.0, 0.0)";
        }
        // A count of 0 means the transform is off and the coordinates go through as they are.
        if (count != 0) v = "(u_texMatrix[" + std::to_string(uint32_t(st)) + "] * " + v + ")";
        s += "    v_tc" + std::to_string(uint32_t(st)) + " = " + v + ";\n";
    }
    if (fogMode != 0 && !(k.flags & D3D9_PK_FOGTABLE)) {
        if (rhw) {
            s += "    v_fog = vspec.a;\n";
        } else {
            // Depth is the distance along the view axis, or the true distance to the eye with
            // range fog, which does not shift as the camera turns. The factor is worked out per
            // vertex and interpolated.
            s += std::string("    float fd = ") +
                 ((k.flags & D3D9_PK_RANGEFOG) ? "length(eye)" : "abs(eye.z)") + ";\n";
            s += "    v_fog = " + FogFactor(fogMode, "fd") + ";\n";
        }
    } else if (fogMode != 0) {
        // Table fog: the depth that fog reads, w for perspective projections, else z.
        s += "    v_fog = u_wfog != 0.0 ? clip.w : clip.z / max(clip.w, 1e-20);\n";
    }
    // The epilogue must come last: table fog reads clip.z in Direct3D's 0..w range, and the
    // epilogue may rescale it.
    return s + ClipEpilogue(k);
}

// Writes the texture stages as a chain: cur starts as the diffuse colour, each stage computes from
// it and replaces it or temp, and the tail tests, fogs and outputs what is left.
std::string FragmentSource(const D3D9_ProgramKey& k) {
    uint32_t fogMode = (k.flags >> D3D9_PK_FOGMODE_SHIFT) & 3;
    std::string s = R"(#version 330 core
in vec4 v_diffuse;
uniform vec4 u_tfactor;
uniform vec4 u_fogColor;
uniform vec4 u_fogParams;
uniform float u_alphaRef;
)";
    if (NeedsSpecular(k)) s += "in vec4 v_specular;\n";
    if (fogMode != 0) s += "in float v_fog;\n";
    for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
        if (!StageHasCoordinates(k, st)) continue;
        s += "in vec4 v_tc" + std::to_string(uint32_t(st)) + ";\n";
        // Type 0 declares no sampler. A stage that reads a texture with none bound gets a constant
        // further down.
        uint32_t type = (k.colorStage[st] >> 24) & 3;
        if (type == 1) s += "uniform sampler2D u_tex" + std::to_string(uint32_t(st)) + ";\n";
        if (type == 2) s += "uniform samplerCube u_tex" + std::to_string(uint32_t(st)) + ";\n";
    }
    s += "out vec4 o_color;\nvoid main() {\n    vec4 cur = v_diffuse;\n";
    if (UsesTemp(k)) s += "    vec4 temp = vec4(0.0);\n";
    for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
        uint32_t cw = k.colorStage[st], aw = k.alphaStage[st];
        uint32_t op = cw & 0x1F;
        // An operation of 0 marks the end of the cascade, as UpdateKey left the remaining words
        // zero.
        if (op == 0) break;
        std::string n = std::to_string(uint32_t(st));
        uint32_t type = (cw >> 24) & 3;
        uint32_t tc = k.texCoord[st];
        uint32_t count = (tc >> 8) & 7;
        bool projected = (tc >> 12) & 1;
        if (StageReadsTexture(cw, aw)) {
            if (type == 0) {
                // A stage with no texture bound reads opaque black.
                s += "    vec4 tex" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            } else if (type == 2) {
                // A cube map is looked up by direction, whose length does not matter, so there is
                // no projection divide.
                s += "    vec4 tex" + n + " = texture(u_tex" + n + ", v_tc" + n + ".xyz);\n";
            } else if (projected && count >= 2) {
                // The divisor is the last component the transform produced: y for a count of 2, z
                // for 3, w for 4.
                std::string q = count == 2 ? "y" : count == 3 ? "z" : "w";
                s += "    vec4 tex" + n + " = texture(u_tex" + n + ", v_tc" + n + ".xy / v_tc" + n + "." + q +
                     ");\n";
            } else {
                s += "    vec4 tex" + n + " = texture(u_tex" + n + ", v_tc" + n + ".xy);\n";
            }
        }
        std::string c =
            Op(op, Arg((cw >> 5) & 0x3F, st), Arg((cw >> 11) & 0x3F, st), Arg((cw >> 17) & 0x3F, st), st);
        uint32_t aop = aw & 0x1F;
        // A disabled alpha operation hands on the incoming alpha, which at stage 0 is the vertex's
        // diffuse alpha.
        std::string a = aop == D3DTOP_DISABLE || aop == 0
                            ? std::string(st == 0 ? "v_diffuse" : "cur")
                            : Op(aop, Arg((aw >> 5) & 0x3F, st), Arg((aw >> 11) & 0x3F, st),
                                 Arg((aw >> 17) & 0x3F, st), st);
        std::string dest = (cw >> 23) & 1 ? "temp" : "cur";
        // Colour and alpha are both worked out before the destination is written, so the alpha
        // operation still sees the previous stage's cur. Clamping at each stage matters: a doubled
        // product of 1.44 enters the next stage as 1.
        s += "    {\n        vec3 rc = clamp((" + c + ").rgb, 0.0, 1.0);\n";
        s += "        float ra = clamp((" + a + ").a, 0.0, 1.0);\n";
        s += "        " + dest + " = vec4(rc, ra);\n    }\n";
    }
    // The specular colour is added after the last stage and before the alpha test and fog. Alpha
    // is left alone.
    if (k.flags & D3D9_PK_SPECULAR) s += "    cur.rgb = clamp(cur.rgb + v_specular.rgb, 0.0, 1.0);\n";
    return s + FragmentTail(k);
}

// The vertex stage of a vertex shader: the translation between the inputs
// and the varyings the fragment stages read, then the same clip-space
// conventions as the fixed-function stage.
std::string ShaderVertexSource(const D3D9_ProgramKey& k, const D3D9_ShaderCode& code) {
    uint32_t fogMode = (k.flags >> D3D9_PK_FOGMODE_SHIFT) & 3;
    std::string s = "#version 330 core\n";
    // Bit n of the mask stands for input register n, which reads attribute location n. The stream
    // set-up has to place its attributes by the same numbers.
    for (uint32_t n = 0; n < 16; ++n)
        if (code.inputMask & (1u << n)) s += "layout(location = " + std::to_string(n) + ") in vec4 a_v" + std::to_string(n) + ";\n";
    // The helpers settle cases that GLSL leaves undefined: a reciprocal of 0 is infinity,
    // logarithms and square roots take the absolute value, and a constant index outside 0..95
    // reads zero. expp1(2.5) gives (4, 0.5, 5.66, 1). The output registers start with defaults, so
    // a shader that writes no colour gives white and one that writes no fog gives a factor of 1.
    // All varyings are declared whatever the key says, which lets either fragment generator
    // follow.
    s += R"(uniform vec4 u_vc[96];
uniform int u_wOne;
uniform float u_wfog;
uniform vec2 u_pixelOffset;
out vec4 v_diffuse;
out vec4 v_specular;
out vec4 v_tc0;
out vec4 v_tc1;
out vec4 v_tc2;
out vec4 v_tc3;
out float v_fog;
const float kInf = uintBitsToFloat(0x7F800000u);
vec4 vcrel(int i) { return i >= 0 && i < 96 ? u_vc[i] : vec4(0.0); }
float rcp1(float x) { return x == 0.0 ? kInf : 1.0 / x; }
float rsq1(float x) { float a = abs(x); return a == 0.0 ? kInf : inversesqrt(a); }
float log1(float x) { float a = abs(x); return a == 0.0 ? -kInf : log2(a); }
vec4 expp1(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }
vec4 logp1(float x) {
    float a = abs(x);
    if (a == 0.0) return vec4(-kInf, 1.0, -kInf, 1.0);
    float e = floor(log2(a));
    return vec4(e, a / exp2(e), log2(a), 1.0);
}
vec4 lit1(vec4 s) {
    float p = clamp(s.w, -128.0, 128.0);
    return vec4(1.0, max(s.x, 0.0), (s.x > 0.0 && s.y > 0.0) ? pow(s.y, p) : 0.0, 1.0);
}
void main() {
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0), r5 = vec4(0.0);
    vec4 r6 = vec4(0.0), r7 = vec4(0.0), r8 = vec4(0.0), r9 = vec4(0.0), r10 = vec4(0.0), r11 = vec4(0.0);
    int a0 = 0;
    vec4 o_pos = vec4(0.0, 0.0, 0.0, 1.0), o_d0 = vec4(1.0), o_d1 = vec4(0.0);
    vec4 o_t0 = vec4(0.0, 0.0, 0.0, 1.0), o_t1 = o_t0, o_t2 = o_t0, o_t3 = o_t0, o_t4 = o_t0, o_t5 = o_t0;
    vec4 o_t6 = o_t0, o_t7 = o_t0;
    float o_fog = 1.0, o_pts = 1.0;
)";
    for (uint32_t n = 0; n < 16; ++n) {
        if (!(code.inputMask & (1u << n))) continue;
        std::string v = std::to_string(n);
        s += "    vec4 v" + v + " = a_v" + v + ";\n";
        // u_wOne has one bit an input: bit 3, value 8, makes v3.w read 1. As a uniform it lets one
        // program serve vertex layouts that differ in this, with no place in the key. The copy
        // above is needed because an input cannot be assigned to.
        s += "    if ((u_wOne & " + std::to_string(1u << n) + ") != 0) v" + v + ".w = 1.0;\n";
    }
    // The translated body relies on the register names declared above and leaves its results in
    // the o_ variables.
    s += code.body;
    s += R"(    v_diffuse = clamp(o_d0, 0.0, 1.0);
    v_specular = clamp(o_d1, 0.0, 1.0);
    v_tc0 = o_t0;
    v_tc1 = o_t1;
    v_tc2 = o_t2;
    v_tc3 = o_t3;
    vec4 clip = o_pos;
)";
    // Table fog takes its depth from the position the shader wrote and ignores the shader's own
    // fog output. This must stay ahead of the epilogue, which changes clip.z.
    if (fogMode != 0 && (k.flags & D3D9_PK_FOGTABLE))
        s += "    v_fog = u_wfog != 0.0 ? clip.w : clip.z / max(clip.w, 1e-20);\n";
    else
        s += "    v_fog = clamp(o_fog, 0.0, 1.0);\n";
    s += ClipEpilogue(k);
    return s;
}

// The fragment stage of a pixel shader: its translation, then the alpha test and fog.
std::string ShaderFragmentSource(const D3D9_ProgramKey& k, const D3D9_ShaderCode& code) {
    uint32_t fogMode = (k.flags >> D3D9_PK_FOGMODE_SHIFT) & 3;
    std::string s = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec4 v_tc0;
in vec4 v_tc1;
in vec4 v_tc2;
in vec4 v_tc3;
uniform vec4 u_pc[8];
uniform vec4 u_bumpEnv[4];
uniform vec2 u_bumpLum[4];
uniform vec4 u_fogColor;
uniform vec4 u_fogParams;
uniform float u_alphaRef;
out vec4 o_color;
)";
    if (fogMode != 0) s += "in float v_fog;\n";
    // Each stage gets its sampler and two helper functions even with no texture bound, so the
    // translated body can call them by stage number. Type 0 falls back to a 2D sampler to keep
    // that code compiling.
    for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
        std::string n = std::to_string(uint32_t(st));
        uint32_t type = (k.textureTypes >> (2 * st)) & 3;
        s += std::string(type == 2 ? "uniform samplerCube u_tex" : "uniform sampler2D u_tex") + n + ";\n";
        s += "vec4 sampleStage" + n + "(vec4 c) { return texture(u_tex" + n +
             (type == 2 ? ", c.xyz); }\n" : ", c.xy); }\n");
        // The projection divide depends on the stage states and not on the shader, so it is
        // generated here from the key. One shader used with two projection settings therefore
        // gives two programs.
        s += "vec4 stageCoord" + n + "(vec4 c) { return " + ProjectedCoordinates(k, st, "c") + "; }\n";
    }
    s += R"(void main() {
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);
    vec4 v0 = v_diffuse, v1 = v_specular;
)";
    s += code.body;
    // Register r0 is the shader's result. Copying it to cur lets the shared tail do the alpha
    // test, fog and output.
    s += "    vec4 cur = r0;\n";
    return s + FragmentTail(k);
}

// Needs a current context. Returns 0 after logging the compiler's message and the whole source,
// which is the only record of the generated text; the failed shader object is deleted here.
GLuint Compile(GLenum type, const char* source, const char* label) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &source, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The empty start leaves a valid string to log even if OpenGL writes nothing into it.
        char log[2048] = "";
        glGetShaderInfoLog(sh, sizeof(log), nullptr, log);
        std::string what = std::string("D3D9: ") + label + " shader does not compile: ";
        D3D9_Log(what.c_str(), log);
        D3D9_Log(source);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

}  // namespace

GLuint D3D9_LinkProgram(const char* vertexSource, const char* fragmentSource, const char* label) {
    // Both stages are compiled before either result is checked, so one failed build logs the
    // errors of both.
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, label);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, label);
    if (vs == 0 || fs == 0) {
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        return 0;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // A shader that is still attached is only marked for deletion and goes with the program, so
    // the program name is all the caller has to keep.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetProgramInfoLog(prog, sizeof(log), nullptr, log);
        std::string what = std::string("D3D9: ") + label + " program does not link: ";
        D3D9_Log(what.c_str(), log);
        glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

// A key that names a shader needs that shader's translation, else there is nothing to build from
// and the result is null. D3D9_Program has no destructor: whoever drops the returned object must
// delete its OpenGL program as well.
std::unique_ptr<D3D9_Program> D3D9_BuildProgram(const D3D9_ProgramKey& key, const D3D9_ShaderCode* vertex,
                                                const D3D9_ShaderCode* pixel) {
    if ((key.vertexShader != 0 && vertex == nullptr) || (key.pixelShader != 0 && pixel == nullptr))
        return nullptr;
    // The vertex and fragment texts are chosen independently. Any pairing links because the four
    // generators agree on the varying names, and the fixed vertex stage writes what a pixel shader
    // reads.
    const std::string vs = vertex != nullptr ? ShaderVertexSource(key, *vertex) : VertexSource(key);
    const std::string fs = pixel != nullptr ? ShaderFragmentSource(key, *pixel) : FragmentSource(key);
    GLuint prog = D3D9_LinkProgram(vs.c_str(), fs.c_str(), "generated");
    if (prog == 0) return nullptr;
    auto p = std::make_unique<D3D9_Program>();
    p->program = prog;
    // A name the linker dropped gives -1, which the uploads test for. The new program's
    // generations start at 0, so a group is sent at its first use once the device's number has
    // moved past that.
    auto loc = [&](const char* name) { return glGetUniformLocation(prog, name); };
    p->uWorldView = loc("u_worldView");
    p->uProj = loc("u_proj");
    p->uNormalMatrix = loc("u_normalMatrix");
    p->uWFog = loc("u_wfog");
    p->uViewport = loc("u_viewport");
    p->uPixelOffset = loc("u_pixelOffset");
    p->uTexMatrix = loc("u_texMatrix");
    p->uLightPos = loc("u_lightPos");
    p->uLightDir = loc("u_lightDir");
    p->uLightDiffuse = loc("u_lightDiffuse");
    p->uLightSpecular = loc("u_lightSpecular");
    p->uLightAmbient = loc("u_lightAmbient");
    p->uLightAtten = loc("u_lightAtten");
    p->uLightSpot = loc("u_lightSpot");
    p->uMatDiffuse = loc("u_matDiffuse");
    p->uMatAmbient = loc("u_matAmbient");
    p->uMatSpecular = loc("u_matSpecular");
    p->uMatEmissive = loc("u_matEmissive");
    p->uMatPower = loc("u_matPower");
    p->uGlobalAmbient = loc("u_globalAmbient");
    p->uFogColor = loc("u_fogColor");
    p->uFogParams = loc("u_fogParams");
    p->uTFactor = loc("u_tfactor");
    p->uAlphaRef = loc("u_alphaRef");
    p->uVc = loc("u_vc");
    p->uPc = loc("u_pc");
    p->uBumpEnv = loc("u_bumpEnv");
    p->uBumpLum = loc("u_bumpLum");
    p->uWOne = loc("u_wOne");
    // The sampler uniforms can only be set on the current program. This leaves the new program
    // current without updating the device's boundProgram, so the caller has to account for the
    // change.
    glUseProgram(prog);
    for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
        std::string name = "u_tex" + std::to_string(uint32_t(st));
        GLint l = loc(name.c_str());
        // Stage n reads texture unit n for the life of the program, so this is set once and takes
        // no part in the per-draw uploads.
        if (l >= 0) glUniform1i(l, st);
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// Uniforms

namespace {

// p * M (row vector) for a point (w = 1) or a direction (w = 0).
void TransformRow(const float* m, const float* v, float w, float* out) {
    // Rows are stored one after another, so elements 12 to 14 are the translation, which w = 0
    // leaves out for directions. Only three components are written. The input and output must not
    // overlap, because v is read again after out[0] is set.
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + w * m[12 + c];
}

}  // namespace

// Fills the entries of all lights, enabled or not, since the arrays are uploaded whole. The result
// depends on the view as well as the lights, so a change of either has to raise the lights'
// generation.
void D3D9_DeviceImpl::BuildLightUniforms() {
    D3D9_LightUniforms& u = lightUniforms;
    for (int i = 0; i < D3D9_MAX_LIGHTS; ++i) {
        const D3D9_Light& l = lights[i];
        TransformRow(view.m, l.position, 1.0f, u.position[i]);
        u.position[i][3] = 0.0f;
        float d[3];
        TransformRow(view.m, l.direction, 0.0f, d);
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Normalised after the view transform, as a view matrix with scale would change the
        // length. A zero direction stays zero instead of dividing by zero.
        for (int c = 0; c < 3; ++c) u.direction[i][c] = len > 0.0f ? d[c] / len : 0.0f;
        u.direction[i][3] = 0.0f;
        // Copies the four floats of a colour, which relies on red, green, blue and alpha lying
        // next to each other in that order.
        std::memcpy(u.diffuse[i], &l.diffuse, 16);
        std::memcpy(u.specular[i], &l.specular, 16);
        std::memcpy(u.ambient[i], &l.ambient, 16);
        u.attenuation[i][0] = l.attenuation0;
        u.attenuation[i][1] = l.attenuation1;
        u.attenuation[i][2] = l.attenuation2;
        // A range of zero or less means no limit. The shader's cut-off test is then given a
        // distance close to the largest float.
        u.attenuation[i][3] = l.range > 0.0f ? l.range : 3.4e38f;
        // The cone angles are full angles in radians, so the half angle is what the shader
        // compares. A theta of 60 degrees gives cos(30) = 0.866. Taking the cosine here spares the
        // shader an inverse cosine per vertex.
        u.spot[i][0] = std::cos(l.theta * 0.5f);
        u.spot[i][1] = std::cos(l.phi * 0.5f);
        u.spot[i][2] = l.falloff;
        u.spot[i][3] = 0.0f;
    }
    // Marks the arrays as matching this generation, so other programs that are behind send them
    // without building again.
    u.generation = generation[D3D9_UG_LIGHTS];
}

// The program must be current, because glUniform writes to whichever one is. Each group is sent
// when the program's number differs from the device's, and the number is recorded even if the
// program reads none of its uniforms, so it is not examined again. worldView and normalMatrix are
// sent as they stand and must be up to date before the call.
void D3D9_DeviceImpl::UploadUniforms(D3D9_Program* p) {
    uint32_t* have = p->generation;
    if (have[D3D9_UG_TRANSFORM] != generation[D3D9_UG_TRANSFORM]) {
        // Row-vector matrices read by GLSL as column-major are already transposed,
        // so M * v in the shader is Direct3D's v * M.
        if (p->uWorldView >= 0) glUniformMatrix4fv(p->uWorldView, 1, GL_FALSE, worldView);
        if (p->uNormalMatrix >= 0) glUniformMatrix3fv(p->uNormalMatrix, 1, GL_FALSE, normalMatrix);
        have[D3D9_UG_TRANSFORM] = generation[D3D9_UG_TRANSFORM];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_PROJECTION] != generation[D3D9_UG_PROJECTION]) {
        if (p->uProj >= 0) glUniformMatrix4fv(p->uProj, 1, GL_FALSE, projection.m);
        // When the last column is (0, 0, 0, 1), as in an orthographic projection, w is 1
        // everywhere and says nothing about depth, so table fog reads z. Any other column makes it
        // read w.
        bool wfog = projection.m[3] != 0.0f || projection.m[7] != 0.0f || projection.m[11] != 0.0f ||
                    projection.m[15] != 1.0f;
        if (p->uWFog >= 0) glUniform1f(p->uWFog, wfog ? 1.0f : 0.0f);
        have[D3D9_UG_PROJECTION] = generation[D3D9_UG_PROJECTION];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_VIEWPORT] != generation[D3D9_UG_VIEWPORT]) {
        if (p->uViewport >= 0)
            glUniform4f(p->uViewport, float(viewport.x), float(viewport.y), float(viewport.width),
                        float(viewport.height));
        // Half a pixel in clip space, used by ClipEpilogue. It follows the viewport's size, so a
        // resize must raise this generation or geometry would shift against the pixel grid.
        if (p->uPixelOffset >= 0)
            glUniform2f(p->uPixelOffset, 1.0f / float(viewport.width), 1.0f / float(viewport.height));
        have[D3D9_UG_VIEWPORT] = generation[D3D9_UG_VIEWPORT];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_TEXMATRIX] != generation[D3D9_UG_TEXMATRIX]) {
        // All stages go in one call from the first matrix, which relies on the array holding
        // nothing but 16 floats a matrix.
        if (p->uTexMatrix >= 0) glUniformMatrix4fv(p->uTexMatrix, D3D9_MAX_STAGES, GL_FALSE, texMatrix[0].m);
        have[D3D9_UG_TEXMATRIX] = generation[D3D9_UG_TEXMATRIX];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_LIGHTS] != generation[D3D9_UG_LIGHTS]) {
        // Each array goes to the programs that read it: one with only directional
        // lights has no positions, one with only point lights no spot cones.
        const D3D9_LightUniforms& u = lightUniforms;
        const std::pair<GLint, const float*> arrays[] = {
            {p->uLightPos, u.position[0]},    {p->uLightDir, u.direction[0]},
            {p->uLightDiffuse, u.diffuse[0]}, {p->uLightSpecular, u.specular[0]},
            {p->uLightAmbient, u.ambient[0]}, {p->uLightAtten, u.attenuation[0]},
            {p->uLightSpot, u.spot[0]},
        };
        for (const auto& [location, values] : arrays) {
            if (location < 0) continue;
            // The arrays are built only when a program that reads them is behind, so unlit drawing
            // costs nothing here. The build writes in place, so the pointers collected above still
            // point at the fresh values.
            if (lightUniforms.generation != generation[D3D9_UG_LIGHTS]) BuildLightUniforms();
            glUniform4fv(location, D3D9_MAX_LIGHTS, values);
        }
        have[D3D9_UG_LIGHTS] = generation[D3D9_UG_LIGHTS];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_MATERIAL] != generation[D3D9_UG_MATERIAL]) {
        if (p->uMatDiffuse >= 0) glUniform4fv(p->uMatDiffuse, 1, &material.diffuse.r);
        if (p->uMatAmbient >= 0) glUniform4fv(p->uMatAmbient, 1, &material.ambient.r);
        if (p->uMatSpecular >= 0) glUniform4fv(p->uMatSpecular, 1, &material.specular.r);
        if (p->uMatEmissive >= 0) glUniform4fv(p->uMatEmissive, 1, &material.emissive.r);
        if (p->uMatPower >= 0) glUniform1f(p->uMatPower, material.power);
        // The global ambient is a render state but travels with the material group, so setting it
        // has to raise the material's generation.
        if (p->uGlobalAmbient >= 0) {
            float a[4];
            D3D9_ArgbToVec4(renderStates[D3DRS_AMBIENT], a);
            glUniform4fv(p->uGlobalAmbient, 1, a);
        }
        have[D3D9_UG_MATERIAL] = generation[D3D9_UG_MATERIAL];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_FOG] != generation[D3D9_UG_FOG]) {
        // Render states are 32-bit words, and these carry the bits of a float: 0x3F800000 is 1.0.
        // A numeric conversion would give a huge number instead.
        float start = std::bit_cast<float>(renderStates[D3DRS_FOGSTART]),
              end = std::bit_cast<float>(renderStates[D3DRS_FOGEND]);
        // The reciprocal is worked out once here, and the shader multiplies by it. An equal start
        // and end give a scale of 0, so the linear factor is 0 and the surface takes the fog
        // colour whole.
        float range = end - start;
        if (p->uFogParams >= 0)
            glUniform4f(p->uFogParams, start, end, range != 0.0f ? 1.0f / range : 0.0f,
                        std::bit_cast<float>(renderStates[D3DRS_FOGDENSITY]));
        if (p->uFogColor >= 0) {
            float c[4];
            D3D9_ArgbToVec4(renderStates[D3DRS_FOGCOLOR], c);
            glUniform4fv(p->uFogColor, 1, c);
        }
        have[D3D9_UG_FOG] = generation[D3D9_UG_FOG];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_TFACTOR] != generation[D3D9_UG_TFACTOR]) {
        if (p->uTFactor >= 0) {
            float c[4];
            D3D9_ArgbToVec4(renderStates[D3DRS_TEXTUREFACTOR], c);
            glUniform4fv(p->uTFactor, 1, c);
        }
        have[D3D9_UG_TFACTOR] = generation[D3D9_UG_TFACTOR];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_VSCONST] != generation[D3D9_UG_VSCONST]) {
        // The whole constant array is sent after any change, as the generation does not say which
        // registers changed.
        if (p->uVc >= 0) glUniform4fv(p->uVc, D3D9_VS_CONSTANTS, vsConstants[0]);
        have[D3D9_UG_VSCONST] = generation[D3D9_UG_VSCONST];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_PSCONST] != generation[D3D9_UG_PSCONST]) {
        if (p->uPc >= 0) glUniform4fv(p->uPc, D3D9_PS_CONSTANTS, psConstants[0]);
        have[D3D9_UG_PSCONST] = generation[D3D9_UG_PSCONST];
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_BUMPENV] != generation[D3D9_UG_BUMPENV]) {
        if (p->uBumpEnv >= 0) {
            // The four matrix states are read by counting up from the first, so their state
            // numbers must be consecutive. Like the fog range, the values are float bits held in
            // integer states.
            float env[D3D9_MAX_STAGES][4], lum[D3D9_MAX_STAGES][2];
            for (int st = 0; st < D3D9_MAX_STAGES; ++st) {
                for (int i = 0; i < 4; ++i)
                    env[st][i] = std::bit_cast<float>(stageStates[st][D3DTSS_BUMPENVMAT00 + i]);
                lum[st][0] = std::bit_cast<float>(stageStates[st][D3DTSS_BUMPENVLSCALE]);
                lum[st][1] = std::bit_cast<float>(stageStates[st][D3DTSS_BUMPENVLOFFSET]);
            }
            glUniform4fv(p->uBumpEnv, D3D9_MAX_STAGES, env[0]);
            if (p->uBumpLum >= 0) glUniform2fv(p->uBumpLum, D3D9_MAX_STAGES, lum[0]);
        }
        have[D3D9_UG_BUMPENV] = generation[D3D9_UG_BUMPENV];
        ++counters.uniformUploads;
    }
    // Compared by value and not by generation, because it changes with the vertex layout and often
    // returns to an earlier value. The record starts at 0, which is also what a freshly linked
    // uniform holds.
    if (p->uWOne >= 0 && p->wOne != wOne) {
        glUniform1i(p->uWOne, GLint(wOne));
        p->wOne = wOne;
        ++counters.uniformUploads;
    }
    if (have[D3D9_UG_ALPHAREF] != generation[D3D9_UG_ALPHAREF]) {
        // Only the low eight bits count. Dividing by 255 gives the same steps the shader rounds
        // alpha to, so a reference of 128 can match an alpha of 128/255 in an equality test.
        if (p->uAlphaRef >= 0) glUniform1f(p->uAlphaRef, float(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
        have[D3D9_UG_ALPHAREF] = generation[D3D9_UG_ALPHAREF];
        ++counters.uniformUploads;
    }
}
