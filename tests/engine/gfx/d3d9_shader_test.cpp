// Shader token streams on the Direct3D 9 stand-in: the checks every stream
// passes before it is used, and the pixels translated shaders produce.
#include "platform/d3d9/d3d9_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/gfx/d3d9_test_device.h"
#include "tests/support/shader_writer.h"

namespace {

std::vector<uint32_t> Assemble(const std::string& text) {
    std::string error;
    std::vector<uint32_t> tokens = AssembleShader(text, &error);
    EXPECT_FALSE(tokens.empty()) << error << "\n" << text;
    return tokens;
}

bool Translates(const std::vector<uint32_t>& tokens, bool pixel, std::string* error = nullptr) {
    D3D9_ShaderCode code;
    std::string why;
    bool ok = D3D9_TranslateShader(tokens.data(), tokens.size(), pixel, &code, &why);
    if (error != nullptr) *error = why;
    return ok;
}

TEST(ShaderTokens, StreamsThatBreakARuleAreRefused) {
    const std::string vsHead = "vs.1.1\ndcl_position v0\n";
    const std::string psHead = "ps.1.1\n";
    const struct {
        const char* what;
        bool pixel;
        std::string text;
    } refused[] = {
        {"undeclared input", false, "vs.1.1\nmov oPos, v0\n"},
        {"temp register past r11", false, vsHead + "mov r12, v0\n"},
        {"constant past c95", false, vsHead + "mov r0, c96\n"},
        {"write to an input", false, vsHead + "mov v0, c0\n"},
        {"a0 written with more than x", false, vsHead + "mov a0, v0\n"},
        {"pixel instruction in a vertex shader", false, vsHead + "lrp r0, v0, v0, v0\n"},
        {"source modifier beyond negation", false, vsHead + "mov r0, v0_bx2\n"},
        {"texture after arithmetic", true, psHead + "mov r0, v0\ntex t0\n"},
        {"t read before written", true, psHead + "mov r0, t1\n"},
        {"texture source not below", true, psHead + "tex t0\ntexbem t0, t1\n"},
        {"broken texture matrix", true, psHead + "tex t0\ntexm3x2pad t1, t0\nmov r0, t1\n"},
        {"matrix tex without pad", true, psHead + "tex t0\ntexm3x2tex t1, t0\n"},
        {"nine arithmetic instructions", true,
         psHead + "mov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
                  "mov r0, v0\nmov r0, v0\n"},
        {"co-issue on overlapping components", true, psHead + "mov r0, v0\n+mov r0.a, v1\n"},
        {"relative address in a pixel shader", true, psHead + "mov r0, c[a0.x + 1]\n"},
        {"vertex register in a pixel shader", true, psHead + "mov oD0, v0\n"},
        {"shift in a vertex shader", false, vsHead + "mul_x2 r0, v0, v0\n"},
    };
    for (const auto& c : refused) {
        std::vector<uint32_t> tokens = Assemble(c.text);
        ASSERT_FALSE(tokens.empty()) << c.what;
        EXPECT_FALSE(Translates(tokens, c.pixel)) << c.what;
    }

    // Malformed framing, built word by word.
    std::vector<uint32_t> good = Assemble(vsHead + "mov oPos, v0\n");
    ASSERT_TRUE(Translates(good, false));
    auto without = [&](size_t from) {
        return std::vector<uint32_t>(good.begin(), good.begin() + long(from));
    };
    std::vector<uint32_t> badVersion = good, longComment = good, badOperand = good, unknownOp = good;
    std::vector<uint32_t> relativeTemp = Assemble(vsHead + "mov r0, r1\n");
    relativeTemp[relativeTemp.size() - 2] |= 0x2000u;  // r[a0.x + 1]
    badVersion[0] = 0xFFFE0200u;
    longComment.insert(longComment.begin() + 1, 0x7FFFFFFEu);
    badOperand[good.size() - 2] &= 0x7FFFFFFFu;  // the source token loses its marker bit
    unknownOp[4] = 0x00000063u;
    const struct {
        const char* what;
        std::vector<uint32_t> tokens;
        bool pixel;
    } framing[] = {
        {"empty", {}, false},
        {"no end token", without(good.size() - 1), false},
        {"cut inside an instruction", without(good.size() - 2), false},
        {"version 2.0", badVersion, false},
        {"vertex stream as a pixel shader", good, true},
        {"comment past the end", longComment, false},
        {"operand without its marker", badOperand, false},
        {"unknown opcode", unknownOp, false},
        {"relative address on a temp", relativeTemp, false},
    };
    for (const auto& c : framing) EXPECT_FALSE(Translates(c.tokens, c.pixel)) << c.what;
}

TEST(ShaderTokens, TheShaderLibraryTranslates) {
    // Every vertex shader the sample data ships and the seven pixel shaders pass the checks.
    for (uint32_t key : SampleShaderKeys()) {
        std::string error;
        EXPECT_TRUE(Translates(Assemble(StandardVertexShaderText(key)), false, &error))
            << std::hex << key << " " << error;
    }
    for (const std::string& name : StandardPixelShaderNames()) {
        std::string error;
        EXPECT_TRUE(Translates(Assemble(StandardPixelShaderText(name)), true, &error))
            << name << " " << error;
    }
    // Comments and words after the end token are skipped.
    std::vector<uint32_t> tokens = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
    tokens.insert(tokens.begin() + 1, {0x0002FFFEu, 0x12345678u, 0x9ABCDEF0u});
    tokens.push_back(0xDEADBEEFu);
    EXPECT_TRUE(Translates(tokens, false));
}

// Vertices from a buffer through a declaration.
struct ShaderDeviceTest : LayerTest {
    void SetUp() override {
        LayerTest::SetUp();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    void TearDown() override {
        for (D3D9_Buffer* b : buffers) b->Release();
        for (D3D9_Shader* s : shaders) s->Release();
        if (declaration != nullptr) declaration->Release();
        LayerTest::TearDown();
    }
    D3D9_Shader* VertexShader(const std::string& text) {
        std::vector<uint32_t> tokens = Assemble(text);
        D3D9_Shader* s = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(tokens.data(), tokens.size(), &s), D3D_OK);
        if (s != nullptr) shaders.push_back(s);
        return s;
    }
    D3D9_Shader* PixelShader(const std::string& text) {
        std::vector<uint32_t> tokens = Assemble(text);
        D3D9_Shader* s = nullptr;
        EXPECT_EQ(dev->CreatePixelShader(tokens.data(), tokens.size(), &s), D3D_OK);
        if (s != nullptr) shaders.push_back(s);
        return s;
    }
    D3D9_Buffer* Buffer(const void* data, uint32_t bytes, bool index = false) {
        D3D9_Buffer* b = nullptr;
        if (index)
            EXPECT_EQ(dev->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b), D3D_OK);
        else
            EXPECT_EQ(dev->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &b), D3D_OK);
        void* p = nullptr;
        EXPECT_EQ(b->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, data, bytes);
        b->Unlock();
        buffers.push_back(b);
        return b;
    }
    void Declare(std::vector<D3D9_VertexElement> elements) {
        elements.push_back(D3D9_DECL_END);
        ASSERT_EQ(dev->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
        dev->SetVertexDeclaration(declaration);
    }
    // Rows of an identity transform in c0-c3.
    void IdentityRows() {
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        dev->SetVertexShaderConstantF(0, rows, 4);
    }
    // A dynamic vertex buffer of the given size as stream 0 of positions,
    // drawn in the colour of c4 (the stores the discard tests lock).
    D3D9_Buffer* DynamicColourStream(uint32_t bytes, uint32_t stride) {
        D3D9_Buffer* b = nullptr;
        EXPECT_EQ(
            dev->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b),
            D3D_OK);
        if (b == nullptr) return nullptr;
        buffers.push_back(b);
        dev->SetVertexShader(VertexShader("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n"));
        Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}});
        IdentityRows();
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetStreamSource(0, b, 0, stride);
        return b;
    }
    // Discards the bound buffer, fills it with the bytes of a four-vertex
    // strip and draws the strip in the colour.
    void DrawDiscarded(D3D9_Buffer* b, const void* strip, size_t bytes, const float* colour) {
        void* p = nullptr;
        ASSERT_EQ(b->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(p, strip, bytes);
        b->Unlock();
        dev->SetVertexShaderConstantF(4, colour, 1);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    std::vector<D3D9_Buffer*> buffers;
    std::vector<D3D9_Shader*> shaders;
    D3D9_VertexDeclaration* declaration = nullptr;
};

// Clip-space quads: the left half and, at index 4 on, the right half.
struct ClipVertex {
    float x, y, z;
    float index;
};
const ClipVertex kHalves[8] = {{-1, 1, 0.5f, 0}, {0, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {0, -1, 0.5f, 0},
                               {0, 1, 0.5f, 1},  {1, 1, 0.5f, 1}, {0, -1, 0.5f, 1},  {1, -1, 0.5f, 1}};

TEST_F(ShaderDeviceTest, VertexShaderPlacesAndColoursFromBuffers) {
    D3D9_Shader* vs = VertexShader("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n");
    dev->SetVertexShader(vs);
    Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}});
    IdentityRows();
    const float red[4] = {1, 0, 0, 1};
    dev->SetVertexShaderConstantF(4, red, 1);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetStreamSource(0, Buffer(kHalves, sizeof(kHalves)), 0, sizeof(ClipVertex));
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(dev->ReadBackPixel(10, 30), 0xFFFF0000u);
    EXPECT_EQ(dev->ReadBackPixel(50, 30), 0xFF000000u);
    // A vertex past the buffer's end is refused; the fixed-function path needs no declaration.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kHalves, sizeof(ClipVertex)), D3DERR_INVALIDCALL);
}

// The vertex instructions past mov and m4x4, each with values that tell it
// from its near misses (operand order, dp3 for dp4, rcp for rsq, < for <=,
// truncation for floor, rows for columns, the fourth component of the
// three-component forms). The shader's colour fills the left half.
struct VertexCase {
    const char* what;
    const char* body;              // writes oD0
    std::vector<float> constants;  // from c4 on
    uint32_t expected;             // ARGB (the target keeps no alpha: always opaque)
};

TEST_F(ShaderDeviceTest, VertexInstructionFamilies) {
    const VertexCase cases[] = {
        {"add and sub",
         "add r0, c4, c5\nsub oD0, r0, c6\n",
         {0.25f, 0.5f, 0, 1, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0.25f, 0, 0.5f},
         0xFF404080},
        {"mul and mad",
         "mul r0, c4, c5\nmad oD0, r0, c6, c7\n",
         {0.5f, 0.5f, 1, 1, 0.5f, 1, 0.25f, 1, 2, 0.5f, 1, 1, 0, 0.25f, 0.5f, 0},
         0xFF8080BF},
        {"dp3 and dp4",
         "dp3 r0.x, c4, c5\ndp4 r0.y, c4, c5\nmov r0.zw, c6\nmov oD0, r0\n",
         {0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 1},
         0xFF609F00},
        {"rcp and rsq",
         "rcp r0.x, c4.x\nrsq r0.y, c4.y\nmov r0.zw, c5\nmov oD0, r0\n",
         {4, 4, 0, 0, 0, 0, 0, 1},
         0xFF408000},
        {"min and max",
         "min r0.xy, c4, c5\nmax r0.zw, c4, c5\nmov oD0, r0\n",
         {0.25f, 0.75f, 0.25f, 1, 0.5f, 0.5f, 0.75f, 0.5f},
         0xFF4080BF},
        {"slt and sge on equal values",
         "slt r0.xy, c4, c5\nsge r0.zw, c4, c5\nmov oD0, r0\n",
         {0.25f, 0.5f, 0.5f, 0.75f, 0.5f, 0.5f, 0.5f, 0.25f},
         0xFFFF00FF},
        {"frc of a negative value",
         "frc r0.xy, c4\nmov r0.zw, c5\nmov oD0, r0\n",
         {1.25f, -0.25f, 0, 0, 0, 0, 0, 1},
         0xFF40BF00},
        // 2^-1.75: expp's x is 2^floor, y the fraction; exp is the whole power.
        {"expp and exp",
         "expp r0.xy, c4.x\nexp r0.z, c4.x\nmov r0.w, c5.w\nmov oD0, r0\n",
         {-1.75f, 0, 0, 0, 0, 0, 0, 1},
         0xFF40404C},
        // log2 0.25 = -2; logp of 0.75: exponent -1, mantissa 1.5; scaled into colours.
        {"log and logp",
         "mov r0.w, c6.w\nlog r0.x, c4.x\nlogp r1, c4.y\nmov r0.y, r1.y\nmov r0.z, r1.x\nmad oD0, r0, c5, "
         "c6\n",
         {0.25f, 0.75f, 0, 0, -0.25f, 0.5f, -0.5f, 0, 0, 0, 0, 1},
         0xFF80BF80},
        {"lit with a power", "lit oD0, c4\n", {0.5f, 0.5f, 0, 2}, 0xFFFF8040},
        {"lit facing away", "lit oD0, c4\n", {-0.5f, 0.5f, 0, 2}, 0xFFFF0000},
        {"dst", "dst oD0, c4, c5\n", {0, 0.5f, 0.25f, 0, 0, 0.5f, 0, 0.75f}, 0xFFFF4040},
        // Rows c5-c7 of a matrix that is not its own transpose; the w of the rows must not count.
        {"m3x3",
         "m3x3 r0.xyz, c4, c5\nmov r0.w, c8.w\nmov oD0, r0\n",
         {1, 0.5f, 0.25f, 1, 0, 1, 0, 9, 0, 0, 1, 9, 1, 0, 0, 9, 0, 0, 0, 1},
         0xFF8040FF},
        // The target keeps no alpha: the fourth row's result is shown as red.
        {"m3x4",
         "m3x4 r0, c4, c5\nmov oD0, r0.wxyz\n",
         {1, 0.5f, 0.25f, 1, 0, 1, 0, 9, 0, 0, 1, 9, 1, 0, 0, 9, 0.25f, 0.5f, 1, 9},
         0xFFBF8040},
        {"m4x3",
         "m4x3 r0.xyz, c4, c5\nmov r0.w, c8.w\nmov oD0, r0\n",
         {1, 0.5f, 0.25f, 1, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 1},
         0xFF808040},
        {"m3x2",
         "m3x2 r0.xy, c4, c5\nmov r0.zw, c7\nmov oD0, r0\n",
         {1, 0.5f, 0.25f, 1, 0, 1, 0, 9, 0, 0, 1, 9, 0, 0, 0.75f, 1},
         0xFF8040BF},
    };
    Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}});
    IdentityRows();
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetStreamSource(0, Buffer(kHalves, sizeof(kHalves)), 0, sizeof(ClipVertex));
    for (const VertexCase& c : cases) {
        SCOPED_TRACE(c.what);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        D3D9_Shader* vs = VertexShader(std::string("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\n") + c.body);
        ASSERT_NE(vs, nullptr);
        dev->SetVertexShader(vs);
        dev->SetVertexShaderConstantF(4, c.constants.data(), uint32_t(c.constants.size() / 4));
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_TRUE(Near(dev->ReadBackPixel(10, 30), c.expected, 3))
            << std::hex << dev->ReadBackPixel(10, 30) << " wanted " << c.expected;
    }
}

TEST_F(ShaderDeviceTest, RelativeAddressingReadsAPaletteEntryPerVertex) {
    // The fourth float of each vertex selects c10 + index: one colour per half.
    D3D9_Shader* vs = VertexShader(
        "vs.1.1\ndcl_position v0\ndcl_blendindices v1\nmov a0.x, v1.x\nm4x4 oPos, v0, c0\n"
        "mov oD0, c[a0.x + 10]\n");
    dev->SetVertexShader(vs);
    Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
             {0, 12, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_BLENDINDICES, 0}});
    IdentityRows();
    const float palette[8] = {0, 1, 0, 1, 0, 0, 1, 1};
    dev->SetVertexShaderConstantF(10, palette, 2);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const uint16_t quads[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
    dev->SetStreamSource(0, Buffer(kHalves, sizeof(kHalves)), 0, sizeof(ClipVertex));
    dev->SetIndices(Buffer(quads, sizeof(quads), true));
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 4), D3D_OK);
    EXPECT_EQ(dev->ReadBackPixel(10, 30), 0xFF00FF00u);
    EXPECT_EQ(dev->ReadBackPixel(50, 30), 0xFF0000FFu);
    // Indices outside the range the caller gave, or past the index buffer, are refused.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 6, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 8, 0, 4), D3DERR_INVALIDCALL);
}

// Every index of an indexed draw is checked against the range the caller
// gave, wherever it stands in the list and at either index size: one index
// below the range or at its end refuses the draw; indices at both ends of it
// are drawn.
TEST_F(ShaderDeviceTest, AnyIndexOutsideTheGivenRangeRefusesTheDraw) {
    D3D9_Shader* vs = VertexShader("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n");
    dev->SetVertexShader(vs);
    Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}});
    IdentityRows();
    dev->SetStreamSource(0, Buffer(kHalves, sizeof(kHalves)), 0, sizeof(ClipVertex));
    constexpr uint32_t kMin = 2, kCount = 4;  // indices 2..5 of the eight vertices
    struct Case {
        uint32_t length;  // indices in the list (whole triangles)
        uint32_t at;      // where the stray index stands
        uint32_t stray;   // its value
    };
    const Case cases[] = {
        {3, 0, kMin - 1},   {3, 2, kMin + kCount},   {48, 0, kMin + kCount}, {48, 17, kMin - 1},
        {48, 47, kMin - 1}, {99, 64, kMin + kCount}, {99, 97, kMin - 1},     {99, 98, kMin + kCount},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (wide ? "32-bit" : "16-bit") << " length " << c.length
                                            << " at " << c.at << " value " << c.stray);
            std::vector<uint32_t> indices(c.length);
            for (uint32_t i = 0; i < c.length; ++i) indices[i] = kMin + i % kCount;
            const uint32_t triangles = c.length / 3;
            D3D9_Buffer* ib = nullptr;
            const uint32_t size = wide ? 4 : 2;
            ASSERT_EQ(dev->CreateIndexBuffer(c.length * size, 0, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                             D3DPOOL_MANAGED, &ib),
                      D3D_OK);
            buffers.push_back(ib);
            auto write = [&] {
                void* p = nullptr;
                ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
                for (uint32_t i = 0; i < c.length; ++i) {
                    const uint16_t narrow = uint16_t(indices[i]);
                    std::memcpy(
                        static_cast<uint8_t*>(p) + i * size,
                        wide ? static_cast<const void*>(&indices[i]) : static_cast<const void*>(&narrow),
                        size);
                }
                ib->Unlock();
            };
            write();
            dev->SetIndices(ib);
            EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kMin, kCount, 0, triangles), D3D_OK);
            indices[c.at] = c.stray;
            write();
            EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kMin, kCount, 0, triangles),
                      D3DERR_INVALIDCALL);
        }
    }
}

// Draws in a row that differ only in where their vertices come from (the
// buffer, the offset into it, the stride, where the declaration finds the
// position in a vertex) each read the vertices set for them: the left or the
// right half of the target.
TEST_F(ShaderDeviceTest, EachDrawReadsTheStreamsSetForIt) {
    dev->SetVertexShader(VertexShader("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n"));
    Declare({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}});
    D3D9_VertexDeclaration* atZero = declaration;
    const std::vector<D3D9_VertexElement> shiftedElements = {
        {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3D9_DECL_END};
    D3D9_VertexDeclaration* atSixteen = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(shiftedElements.data(), &atSixteen), D3D_OK);
    IdentityRows();
    const float red[4] = {1, 0, 0, 1};
    dev->SetVertexShaderConstantF(4, red, 1);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Each vertex behind (padded) or after (shifted) sixteen bytes of zeros.
    struct Wide {
        float zeros[4];
        ClipVertex v;
    };
    Wide padded[8] = {}, shifted[8] = {};
    for (int i = 0; i < 8; ++i) {
        std::memcpy(padded[i].zeros, &kHalves[i], sizeof(ClipVertex));
        shifted[i].v = kHalves[i];
    }
    D3D9_Buffer* halves = Buffer(kHalves, sizeof(kHalves));
    D3D9_Buffer* rightOnly = Buffer(kHalves + 4, 4 * sizeof(ClipVertex));
    D3D9_Buffer* paddedBuffer = Buffer(padded, sizeof(padded));
    D3D9_Buffer* shiftedBuffer = Buffer(shifted, sizeof(shifted));
    const uint32_t narrow = sizeof(ClipVertex), wide = sizeof(Wide);
    const struct Step {
        const char* what;
        D3D9_Buffer* buffer;
        uint32_t offset, stride;
        D3D9_VertexDeclaration* declaration;
        bool left;
    } steps[] = {
        {"first draw", halves, 0, narrow, atZero, true},
        {"another offset", halves, 4 * narrow, narrow, atZero, false},
        {"the first offset again", halves, 0, narrow, atZero, true},
        {"another buffer", rightOnly, 0, narrow, atZero, false},
        {"another stride", paddedBuffer, 0, wide, atZero, true},
        {"another offset at that stride", paddedBuffer, 4 * wide, wide, atZero, false},
        {"the position elsewhere in the vertex", shiftedBuffer, 4 * wide, wide, atSixteen, false},
        {"and there from the first vertex", shiftedBuffer, 0, wide, atSixteen, true},
        {"the first layout again", halves, 4 * narrow, narrow, atZero, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev->SetVertexDeclaration(step.declaration);
        dev->SetStreamSource(0, step.buffer, step.offset, step.stride);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(dev->ReadBackPixel(10, 30), step.left ? 0xFFFF0000u : 0xFF000000u);
        EXPECT_EQ(dev->ReadBackPixel(50, 30), step.left ? 0xFF000000u : 0xFFFF0000u);
    }
    dev->SetVertexDeclaration(atZero);
    atSixteen->Release();
}

TEST_F(ShaderDeviceTest, DiscardingAndAppendingLocks) {
    D3D9_Buffer* b = DynamicColourStream(sizeof(kHalves), sizeof(ClipVertex));
    ASSERT_NE(b, nullptr);
    const float white[4] = {1, 1, 1, 1};
    dev->SetVertexShaderConstantF(4, white, 1);
    dev->ResetCounters();
    void* p = nullptr;
    ASSERT_EQ(b->Lock(0, 4 * sizeof(ClipVertex), &p, D3DLOCK_DISCARD), D3D_OK);
    void* second = nullptr;
    EXPECT_EQ(b->Lock(0, 0, &second, 0), D3DERR_INVALIDCALL);  // one lock at a time
    std::memcpy(p, kHalves, 4 * sizeof(ClipVertex));
    b->Unlock();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // The second half is appended behind the first while that one may still be drawing.
    ASSERT_EQ(b->Lock(4 * sizeof(ClipVertex), 4 * sizeof(ClipVertex), &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    std::memcpy(p, kHalves + 4, 4 * sizeof(ClipVertex));
    b->Unlock();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_EQ(dev->GetCounters().discardLocks, 1u);
    EXPECT_EQ(dev->GetCounters().noOverwriteLocks, 1u);
    EXPECT_EQ(dev->GetCounters().bufferBytesSent, sizeof(kHalves));
    EXPECT_EQ(dev->ReadBackPixel(10, 30), 0xFFFFFFFFu);
    EXPECT_EQ(dev->ReadBackPixel(50, 30), 0xFFFFFFFFu);
    EXPECT_EQ(b->Lock(sizeof(kHalves), 4, &p, 0), D3DERR_INVALIDCALL);
}

// Discarding a buffer that queued draws still read: each draw shows what the
// buffer held when it was issued, over many discards (the stores the buffer
// leaves behind are used again once their draws are done).
TEST_F(ShaderDeviceTest, EachDiscardLeavesQueuedDrawsTheirOwnVertices) {
    D3D9_Buffer* b = DynamicColourStream(4 * sizeof(ClipVertex), sizeof(ClipVertex));
    ASSERT_NE(b, nullptr);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Left half red, then (the same buffer discarded) right half green, before any read-back.
        for (int half = 0; half < 2; ++half)
            ASSERT_NO_FATAL_FAILURE(
                DrawDiscarded(b, kHalves + 4 * half, 4 * sizeof(ClipVertex), half == 0 ? red : green));
        EXPECT_EQ(dev->ReadBackPixel(10, 30), 0xFFFF0000u);
        EXPECT_EQ(dev->ReadBackPixel(50, 30), 0xFF00FF00u);
    }
}

// Presented frames that each discard a buffer twice: every frame shows what
// its own locks wrote, though the stores the discards leave are handed on
// from frame to frame; the device learns that OpenGL is done with them from
// one fence a presented frame, not one a discard (a fence makes the driver
// take the commands queued so far).
TEST_F(ShaderDeviceTest, DiscardsOverPresentedFramesSetOneFenceAFrame) {
    D3D9_Buffer* b = DynamicColourStream(4 * sizeof(ClipVertex), sizeof(ClipVertex));
    ASSERT_NE(b, nullptr);
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const uint32_t argb[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    dev->ResetCounters();
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        for (int half = 0; half < 2; ++half)
            ASSERT_NO_FATAL_FAILURE(
                DrawDiscarded(b, kHalves + 4 * half, 4 * sizeof(ClipVertex), colours[(frame + half) % 3]));
        EXPECT_EQ(dev->GetCounters().fences, uint64_t(frame));
        EXPECT_EQ(dev->ReadBackPixel(10, 30), argb[frame % 3]);
        EXPECT_EQ(dev->ReadBackPixel(50, 30), argb[(frame + 1) % 3]);
        ASSERT_EQ(dev->Present(), D3D_OK);
    }
    EXPECT_EQ(dev->GetCounters().fences, 8u);
}

// A screen-space quad over the whole target for pixel-shader tests: four
// three-component coordinate sets, diffuse and specular colours.
struct PixelVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float tc[4][3];
};

struct PixelCase {
    const char* what;
    std::string shader;
    std::vector<uint32_t> textures;  // a solid 2 x 2 texture per stage; 0 none
    float tc[4][3];
    uint32_t diffuse, specular;
    uint32_t expected;
};

TEST_F(ShaderDeviceTest, PixelShaderInstructionFamilies) {
    // c2 lies outside the [-1, 1] that version 1.1 gives its constants (its alpha 0.25 is inside).
    const float psConstants[16] = {0.25f, 0.5f,  0.75f, 1.0f,  1.0f,  0.0f,  0.0f,  0.5f,
                                   4.0f,  -4.0f, 2.0f,  0.25f, 0.25f, 0.25f, 0.25f, 1.0f};
    const PixelCase cases[] = {
        {"tex", "ps.1.1\ntex t0\nmov r0, t0\n", {0xFF336699}, {}, 0, 0, 0xFF336699},
        {"texcoord", "ps.1.1\ntexcoord t0\nmov r0, t0\n", {}, {{0.25f, 0.5f, 0.75f}}, 0, 0, 0xFF4080BF},
        {"texkill keeps",
         "ps.1.1\ntexkill t0\nmov r0, v0\n",
         {},
         {{0.1f, 0.1f, 0.1f}},
         0xFF00FF00,
         0,
         0xFF00FF00},
        {"texkill discards",
         "ps.1.1\ntexkill t0\nmov r0, v0\n",
         {},
         {{-0.1f, 0.1f, 0.1f}},
         0xFF00FF00,
         0,
         0xFF000000},
        {"texbem offsets the lookup",
         "ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n",
         {0xFF800000, 0},
         {},
         0,
         0,
         0xFFFF0000},
        {"texreg2ar",
         "ps.1.1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n",
         {0xC00000FF, 0},
         {},
         0,
         0,
         0xFF00FF00},
        {"texm3x2 dot products",
         "ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n",
         {0xFFFFFFFF, 0, 0},
         {{}, {0.2f, 0, 0}, {0, 0.2f, 0}},
         0,
         0,
         0xFFFF0000},
        {"modifiers: 1-x, _bias, _x2, _sat",
         "ps.1.1\nadd_x2_sat r0, 1-v0, v1_bias\n",
         {},
         {},
         0xFF404040,
         0xFF808080,
         0xFFFFFFFF},
        // Unsaturated: 0.25 + (0.75 - 0.5); without the bias 1.0, as _bx2 0.76.
        {"_bias alone", "ps.1.1\nadd r0, v0, v1_bias\n", {}, {}, 0xFF404040, 0xFFC0C0C0, 0xFF808080},
        {"_bx2 and dp3", "ps.1.1\ndp3 r0, v0_bx2, v1_bx2\n", {}, {}, 0xFFFF8080, 0xFFFF8080, 0xFFFFFFFF},
        {"negation and _d2", "ps.1.1\nsub_d2 r0, v0, -v1\n", {}, {}, 0xFF202020, 0xFF404040, 0xFF303030},
        {"lrp and constants", "ps.1.1\nlrp r0, c1.a, v0, v1\n", {}, {}, 0xFFFF0000, 0xFF0000FF, 0xFF800080},
        {"cnd", "ps.1.1\nmov r0, v0\ncnd r0, r0.a, c0, c1\n", {}, {}, 0xFF000000, 0, 0xFF4080BF},
        // A quarter of v0 and three quarters of v1: the order of the two tells.
        {"lrp at a quarter", "ps.1.1\nlrp r0, c2.a, v0, v1\n", {}, {}, 0xFFFF0000, 0xFF0000FF, 0xFF4000BF},
        {"cnd not taken", "ps.1.1\nmov r0, v0\ncnd r0, r0.a, c0, c1\n", {}, {}, 0x40000000, 0, 0xFFFF0000},
        // Exactly one half is not above one half.
        {"cnd at exactly 0.5",
         "ps.1.1\ndef c4, 0.0, 0.0, 0.0, 0.5\nmov r0, c4\ncnd r0, r0.a, c0, c1\n",
         {},
         {},
         0,
         0,
         0xFFFF0000},
        // Constants read as at most 1 and at least -1: c2 as (1, -1, 1), then times c3 plus v0.
        {"constants are range-limited", "ps.1.1\nmad r0, c2, c3, v0\n", {}, {}, 0xFF808080, 0, 0xFFBF40BF},
        {"def values are range-limited",
         "ps.1.1\ndef c5, 3.0, -3.0, 0.5, 1.0\nmad r0, c5, c3, v0\n",
         {},
         {},
         0xFF808080,
         0,
         0xFFBF40A0},
        // The co-issued alpha reads r0.b as it was before the pair.
        {"co-issue",
         "ps.1.1\nmov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.b\nmul r0.rgb, r0, r0.a\n",
         {},
         {},
         0,
         0,
         0xFFBF0000},
        {"mad with def",
         "ps.1.1\ndef c7, 0.5, 0.5, 0.5, 0.5\nmad r0, v0, c7, c7\n",
         {},
         {},
         0xFFFFFFFF,
         0,
         0xFFFFFFFF},
    };
    dev->SetPixelShaderConstantF(0, psConstants, 4);
    // texbem reads its offset through a 2 x 2 matrix: (du, dv) = (0.5, -0.5) x 2.
    dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, Bits(1.0f));
    dev->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, Bits(1.0f));
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX(4) | D3DFVF_TEXCOORDSIZE3(0) |
                D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2) | D3DFVF_TEXCOORDSIZE3(3));
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        D3D9_Shader* ps = PixelShader(c.shader);
        ASSERT_NE(ps, nullptr);
        dev->SetPixelShader(ps);
        std::vector<D3D9_Texture*> textures;
        for (size_t s = 0; s < c.textures.size(); ++s) {
            // A zero asks for a texture whose left texels are red and right ones green.
            D3D9_Texture* t = c.textures[s] != 0 ? SolidTexture(c.textures[s]) : SolidTexture(0xFF00FF00);
            if (c.textures[s] == 0) {
                D3D9_LockedRect r;
                t->LockRect(0, &r, 0);
                for (int y = 0; y < 2; ++y)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[0] = 0xFFFF0000;
                t->UnlockRect(0);
            }
            dev->SetTexture(uint32_t(s), t);
            textures.push_back(t);
        }
        PixelVertex v[4];
        const float corners[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
        for (int i = 0; i < 4; ++i) {
            v[i] =
                PixelVertex{corners[i][0] - 0.5f, corners[i][1] - 0.5f, 0.5f, 1, c.diffuse, c.specular, {}};
            std::memcpy(v[i].tc, c.tc, sizeof(c.tc));
            // texbem, texreg2ar: the lookups start in the right (green) half.
            if (c.textures.size() == 2) v[i].tc[1][0] = 0.75f, v[i].tc[1][1] = 0.25f;
        }
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PixelVertex)), D3D_OK);
        EXPECT_TRUE(Near(dev->ReadBackPixel(20, 20), c.expected, 3))
            << std::hex << dev->ReadBackPixel(20, 20) << " wanted " << c.expected;
        dev->SetPixelShader(nullptr);
        for (size_t s = 0; s < textures.size(); ++s) {
            dev->SetTexture(uint32_t(s), nullptr);
            textures[s]->Release();
        }
    }
}

}  // namespace
