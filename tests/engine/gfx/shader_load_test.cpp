// "shaders.dat": its records, the registry of vertex shaders by key, the named
// pixel shaders, the report of missing keys, and shaders across a re-creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/kiv_debug.h"
#include "tests/engine/gfx/gfx_draw_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

using ShaderFileTest = GfxDrawTest;

std::vector<uint8_t> Code(const std::string& text) {
    return ShaderBytes(AssembleShader(text));
}

TEST_F(ShaderFileTest, RecordsFillTheRegistryAndTheNamedTable) {
    // One byte string serves most of the records, since the test looks at names, tags and sizes
    // and not at what a shader does.
    const std::vector<uint8_t> vs = Code("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
    const std::vector<uint8_t> ps = Code("ps.1.1\nmov r0, v0\n");
    // Three vertex records are kept: 1a2b, 77 and 5e. The 5e record stands last on purpose,
    // because it is found only if the reader stepped over the skipped 5000 bytes and the
    // unterminated 32-byte name by the right amount.
    std::vector<ShaderRecord> records = {
        {kShaderTagVertex, "1A2b", vs},
        {kShaderTagVertex, "8000001", vs},  // bit 27: no key
        {kShaderTagVertex, "1a2b", vs},     // duplicated: the first stays
        {kShaderTagPixel, "BUMP", ps},
        {kShaderTagPixel, "sharpen", ps},                            // not one of the seven
        {0x12345678, "other", vs},                                   // another tag is skipped
        {kShaderTagVertex, "3c", std::vector<uint8_t>(5000, 0)},     // larger than 4096: skipped whole
        {kShaderTagVertex, "00000000000000000000000000000077", vs},  // 32 bytes, no terminator
        {kShaderTagVertex, "5e", vs},
    };
    std::vector<uint8_t> bytes = WriteShadersDat(records);
    folder.WriteFile("shaders.dat", std::string(bytes.begin(), bytes.end()));
    // The capture starts before Create(), because the message about the duplicate comes while the
    // file is read.
    DebugCapture log;
    ASSERT_NE(Create(), nullptr);
    EXPECT_NE(device->FindVertexShader(0x1a2b), nullptr);
    EXPECT_EQ(device->FindVertexShader(0x8000001), nullptr);
    EXPECT_EQ(device->FindVertexShader(0x3c), nullptr);
    EXPECT_NE(device->FindVertexShader(0x5e), nullptr);  // read normally after the skipped record
    EXPECT_NE(device->FindVertexShader(0x77), nullptr);
    EXPECT_EQ(device->GetVertexShaderCount(), 3);
    EXPECT_NE(device->GetPixelShaderEntry(GFX_PS_BUMP), nullptr);
    // With BUMP taken out, 15 slots must be empty, so "sharpen" and the records with vertex tags
    // left nothing in this table.
    for (int i = 0; i < 16; ++i) {
        if (i == GFX_PS_BUMP) continue;
        EXPECT_EQ(device->GetPixelShaderEntry(i), nullptr) << i;
    }
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Vertex shader 0x1a2b is duplicated in the shaders.dat file\n"),
              std::string::npos);
}

TEST_F(ShaderFileTest, AMissingKeyIsReportedOnceAndItsGeometryIsNotDrawn) {
    // With no shader written, the key that the material below needs has to be missing.
    WriteShaders({});
    ASSERT_NE(Create(), nullptr);
    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);
    // The same material asks for the same key three times, which would give three lines if each
    // miss were reported.
    for (int frame = 0; frame < 3; ++frame) {
        Frame(0xFF102030);
        DrawQuad(m, 0xFFFFFFFF);
        device->EndScene();
    }
    // The pixel still has the colour given to Frame, so the white quad was left out and not drawn
    // in some other way.
    EXPECT_EQ(Pixel(0.5f, 0.5f), 0x102030u);
    // The whole file is compared, so a second line would fail here.
    EXPECT_EQ(ReadFile("vshader.err"), "Missing vshader 1a00000\r\n");
}

// A registry filled to its 256 entries by the file has no room to remember a
// missing key: it is still reported once, not once a frame.
TEST_F(ShaderFileTest, AMissingKeyIsReportedOnceEvenWhenTheRegistryIsFull) {
    const std::vector<uint8_t> vs = Code("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
    std::vector<ShaderRecord> records;
    for (uint32_t i = 0; i < 256; ++i) {
        char name[16];
        // The keys run from 0x100000 to 0x100ff0 in steps of 16. They are all different, and none
        // is the missing 0x1a00000.
        std::snprintf(name, sizeof(name), "%x", 0x100000u + i * 0x10u);
        records.push_back({kShaderTagVertex, name, vs});
    }
    std::vector<uint8_t> bytes = WriteShadersDat(records);
    folder.WriteFile("shaders.dat", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(Create(), nullptr);
    // Without a full registry the rest would only repeat the test above, so the count stops the
    // test if it is wrong.
    ASSERT_EQ(device->GetVertexShaderCount(), 256);
    GFX_Material* plain = device->CreateMaterial();
    plain->SetFlags(0x80, 0, nullptr);
    GFX_Material* lit = device->CreateMaterial();
    // Bit 0 is the one difference from the plain material's flags, and it is enough to ask for
    // another key.
    lit->SetFlags(0x81, 0, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        // Remembering only the last missing key would not pass: the two take turns, so three
        // frames would give six lines instead of two.
        DrawQuad(plain, 0xFFFFFFFF);  // two missing keys in turn, in every frame
        DrawQuad(lit, 0xFFFFFFFF);
        device->EndScene();
    }
    const std::string lines = ReadFile("vshader.err");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("Missing vshader 1a00000\r\n"), std::string::npos) << lines;
}

TEST_F(ShaderFileTest, WithoutTheFileTheDeviceDrawsWithTheFixedFunctionPipeline) {
    // The result must be 0, which proves that a file was there and is now gone before the new
    // device looks for it.
    ASSERT_EQ(std::remove((folder.Path() + "/shaders.dat").c_str()), 0);
    device->Release();
    device = GFX_CreateDevice(nullptr, win.window, 64, 64, 32, true, false);
    // The buffer dates from the device just released and must not be used with the new one.
    buffer = nullptr;
    DebugCapture log;
    // Loading is asked for again here because the capture began only after the device was made.
    EXPECT_FALSE(device->LoadShaders());
    EXPECT_FALSE(device->VertexShadersInUse());
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Error loading shaders\n"), std::string::npos);
    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);
    Frame();
    DrawQuad(m, 0xFF00FF00);
    device->EndScene();
    EXPECT_EQ(Pixel(0.5f, 0.5f), 0x00FF00u);
}

TEST_F(ShaderFileTest, KeysFollowFormatFlagsLightsAndSources) {
    const GFX_VertexFormat& lit = device->GetFormat(1);  // position, normal, diffuse, one set
    const uint32_t flags = 0x80000 | 0x3;                // variant, lit, specular
    const int sources[4] = {0, 1, -1, 5};
    const uint32_t key = device->MakeShaderKey(&lit, &flags, 2, sources);
    // Each source is stored plus one in four bits from bit 4 up, so {0, 1, -1, 5} becomes 1, 2, 0,
    // 6 and -1 leaves its field empty. The 2 passed as third argument sits in the lowest bits. The
    // whole key is 0x1560212.
    EXPECT_EQ(key, 2u | 1u << 4 | 2u << 8 | 6u << 16 | 1u << 20 | 1u << 22 | 1u << 24);
    // A count of -1 and null pointers must leave the low 20 bits at zero, so only format bits
    // remain: 0x1800000.
    EXPECT_EQ(device->MakeShaderKey(&device->GetFormat(2), nullptr, -1, nullptr), 1u << 23 | 1u << 24);
}

TEST_F(ShaderFileTest, ShadersSurviveAResizeOfTheWindowedDevice) {
    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);
    const int shaders = device->GetVertexShaderCount();
    EXPECT_EQ(device->Reset(48, 40, 32, true, true), 0);
    EXPECT_EQ(device->QueryCaps(1), 48);
    EXPECT_EQ(device->GetVertexShaderCount(), shaders);
    // A buffer from before the reset is not drawn with again.
    buffer = nullptr;
    Frame();
    DrawQuad(m, 0xFF0000FF);
    device->EndScene();
    // (24, 20) is the middle of the new 48 x 40 picture, and the mask drops the alpha byte.
    EXPECT_EQ(device->GetD3DDevice()->ReadBackPixel(24, 20) & 0xFFFFFF, 0x0000FFu);
    // An empty report shows that the key was still found after the reset, which the count alone
    // does not prove.
    EXPECT_EQ(ReadFile("vshader.err"), "");
}

}  // namespace
