/*
 * Checks the skin loader and the functions that read vertices and triangles, using small images
 * whose right answers can be worked out by hand. A description is written out as image bytes plus
 * a table of offsets, the bytes are put in a block, and the loader works on that block in place
 * while the original bytes stay behind for comparison. Damage is done either to the description
 * before writing or to single stored values afterwards, and a refused image must come back byte
 * for byte. Meshes and primitives are found through the recorded offsets, so a test does not lean
 * on the loader's own lookups.
 */
#include "engine/anim/anm_skin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/anim/anm_test_util.h"
#include "tests/support/anm_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// "lod0" (the default dictionary) holds the quad "body"; "lod1" a rigid "head".
SknImageSpec TwoLods() {
    SknImageSpec spec;
    spec.name = "models\\soldier.skn";
    SknMeshSpec head = SknQuadMesh("head", "neck", "skull");
    // A rigid mesh needs all three changes together: no weights, no palettes, and a primitive
    // whose palette is -1, since an index into an empty palette list would be out of range.
    head.weights = 0;
    head.palettes.clear();
    head.primitives[0].palette = -1;
    // The one coordinate pair belongs to channel 1, and all four vertices index it. Channel 0
    // stays without coordinates, which gives the tests an absent channel to read.
    head.uvs = {{0.25f, 0.5f}};
    head.uvIndex[1] = {0, 0, 0, 0};
    spec.dictionaries = {{"lod0", {SknQuadMesh("body", "pelvis", "spine")}}, {"lod1", {head}}};
    spec.typedRecords = 2;
    return spec;
}

// Keeps the written image beside the block that was loaded from it. The skin and the mesh pointers
// handed out point into the block, so they are valid only while this object lives. The skin is
// null when the image was refused, so tests assert on it before using it.
struct LoadedSkin {
    SknImage image;
    std::unique_ptr<ImageBlock> block;
    ANM_Skin* skin = nullptr;
    explicit LoadedSkin(const SknImageSpec& spec = TwoLods()) : image(WriteSknImage(spec)) {
        block = std::make_unique<ImageBlock>(image.bytes);
        skin = ANM_LoadSkin(block->Data(), nullptr, nullptr);
    }
    // The path is the dictionary and mesh name joined by a slash, such as "lod0/body". An unknown
    // path makes at() throw, which fails the test instead of yielding a stray pointer.
    ANM_SkinMesh* Mesh(const std::string& path) const {
        return block->At<ANM_SkinMesh>(image.meshes.at(path));
    }
    // Takes a mesh path followed by the primitive's number within that mesh, as in "lod0/body/0".
    ANM_Primitive* Primitive(const std::string& path) const {
        return block->At<ANM_Primitive>(image.primitives.at(path));
    }
};

TEST(AnmSkinTest, LoadsAndNamesMeshesAndBones) {
    LoadedSkin s;
    ASSERT_NE(s.skin, nullptr);
    EXPECT_STREQ(s.skin->name, "models\\soldier.skn");
    ANM_SkinMesh* body = s.Mesh("lod0/body");
    // The links upward, from mesh to skin and from primitive to mesh, are stored in the image too
    // and must lead back to the same objects after loading.
    EXPECT_EQ(body->skin.Get(), s.skin);
    EXPECT_EQ(body->primitives.Get()[0].mesh.Get(), body);
    EXPECT_STREQ(ANM_GetMeshName(body), "body");
    EXPECT_STREQ(ANM_GetMeshName(s.Mesh("lod1/head")), "head");
    EXPECT_STREQ(ANM_GetBoneName(s.skin, &body->bones.Get()[1]), "spine");
    EXPECT_EQ(ANM_DictionaryCount(s.skin->defaultMeshes.Get()), 1u);
    std::vector<std::string> meshes;
    // The walk covers both dictionaries, not just the default one, whose count above is 1.
    ANM_ForEachSkinMesh(s.skin, [&](ANM_SkinMesh*, const char* name) { meshes.push_back(name); });
    EXPECT_EQ(meshes, (std::vector<std::string>{"body", "head"}));
    EXPECT_EQ(body->FaceCount(), 2u);
}

TEST(AnmSkinTest, WritingBackGivesTheStoredImage) {
    LoadedSkin s;
    ASSERT_NE(s.skin, nullptr);
    // Writing has to undo in place what loading did to the block, using the same walk over the
    // links. One link missed by the walk would leave the block different from the image it came
    // from.
    EXPECT_TRUE(MAP_WriteImage(s.block->Data(), &ANM_FixupSkinWalk, nullptr));
    EXPECT_EQ(s.block->Bytes(), s.image.bytes);
}

TEST(AnmSkinTest, PositionsAndCoordinatesComeFromTheMeshArrays) {
    LoadedSkin s;
    ASSERT_NE(s.skin, nullptr);
    float p[3], uv[2];
    ANM_GetVertexPosition(s.Mesh("lod0/body"), 2, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 1, 0}));
    // The array still holds 1, 1, 0 from the call before, so the zeros show that the accessor
    // writes its output even for a vertex out of range.
    ANM_GetVertexPosition(s.Mesh("lod0/body"), 4, p);  // beyond the vertices
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{0, 0, 0}));
    // The last two arguments are the vertex and then the channel: vertex 3 of channel 1 goes
    // through index 0 to the single stored pair.
    ANM_GetVertexUV(s.Mesh("lod1/head"), uv, 3, 1);
    EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{0.25f, 0.5f}));
    ANM_GetVertexUV(s.Mesh("lod1/head"), uv, 3, 0);  // an absent channel
    EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{0, 0}));
    uint16_t t[3];
    ASSERT_TRUE(ANM_GetTriangleIndices(s.Primitive("lod0/body/0"), 1, t));
    EXPECT_EQ(std::vector<uint16_t>(t, t + 3), (std::vector<uint16_t>{0, 2, 3}));
    // The quad has triangles 0 and 1, so 2 is the first number out of range.
    EXPECT_FALSE(ANM_GetTriangleIndices(s.Primitive("lod0/body/0"), 2, t));
    EXPECT_EQ(ANM_CountTriangles(s.Primitive("lod0/body/0")), 2u);
}

// A mesh drawn from a hardware vertex record: positions as 16-bit numbers
// (storage type 11) at offset 0, coordinate set 0 as floats (type 14) at 8.
SknMeshSpec StripMesh(std::vector<uint16_t> strip) {
    SknMeshSpec mesh = SknQuadMesh("strip", "a", "b");
    mesh.hasHW = true;
    SknHWVertices& hw = mesh.hw;
    hw.vertexCount = 4;
    // A record is 16 bytes: four 16-bit numbers, then two floats from byte 8.
    hw.stride[0] = 16;
    for (int v = 0; v < 4; ++v) {
        // Vertex 1 alone has the largest x, y grows by 100 per vertex and z is the lowest value
        // throughout, so a mix-up of vertices or axes changes the decoded numbers.
        const int16_t position[4] = {int16_t(v == 1 ? 32767 : 0), int16_t(v * 100), -32767, 0};
        const float uv[2] = {0.25f * float(v), 0.5f};
        uint8_t bytes[16];
        std::memcpy(bytes, position, 8);
        std::memcpy(bytes + 8, uv, 8);
        hw.data[0].insert(hw.data[0].end(), bytes, bytes + 16);
    }
    hw.elements = {{0, 0, 0, 11}, {9, 0, 8, 14}};
    // Positions get scale 2 and offset 1, so a stored 0 decodes to 1, 32767 to 3 and -32767 to -1.
    // Coordinates come out as they were stored.
    const float decode[24] = {2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(hw.decode, decode, sizeof(decode));
    mesh.primitives[0].hwTriangles = true;
    mesh.primitives[0].strip = std::move(strip);
    return mesh;
}

TEST(AnmSkinTest, StripsSkipDegenerateWindowsAndSwapOddOnes) {
    SknImageSpec spec;
    // a, b, b, c, d with a..d = 0..3: one triangle (b, c, d).
    spec.dictionaries = {{"lod0", {StripMesh({0, 1, 1, 2, 3})}}, {"lod1", {StripMesh({0, 1, 2, 3})}}};
    spec.dictionaries[1].meshes[0].name = "other";
    LoadedSkin s(spec);
    ASSERT_NE(s.skin, nullptr);
    // The index counts windows of three along the strip, not triangles found. Windows 0 (0, 1, 1)
    // and 1 (1, 1, 2) repeat a vertex and give false, window 2 is the only triangle, and 3 runs
    // off the end. A loop that stopped at the triangle count, 1, would miss it.
    const ANM_Primitive* five = s.Primitive("lod0/strip/0");
    EXPECT_EQ(ANM_CountTriangles(five), 1u);
    uint16_t t[3];
    EXPECT_FALSE(ANM_GetTriangleIndices(five, 0, t));
    EXPECT_FALSE(ANM_GetTriangleIndices(five, 1, t));
    ASSERT_TRUE(ANM_GetTriangleIndices(five, 2, t));
    EXPECT_EQ(std::vector<uint16_t>(t, t + 3), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_FALSE(ANM_GetTriangleIndices(five, 3, t));
    const ANM_Primitive* four = s.Primitive("lod1/other/0");
    EXPECT_EQ(ANM_CountTriangles(four), 2u);
    // Window 1 is (1, 2, 3). Neighbouring windows of a strip wind in opposite directions, so an
    // odd one has its last two vertices swapped to face the same way as the even ones.
    ASSERT_TRUE(ANM_GetTriangleIndices(four, 1, t));
    EXPECT_EQ(std::vector<uint16_t>(t, t + 3), (std::vector<uint16_t>{1, 3, 2}));

    // Every accessor decodes from the record: 32767 x 2 + 1 = 3.
    float positions[3][3];
    ASSERT_TRUE(ANM_GetTrianglePositions(four, 0, positions));
    EXPECT_NEAR(positions[1][0], 3.0f, 1e-5f);
    // Vertex 1 stores y = 100, which is about 0.00305 of the full range and decodes to roughly
    // 1.0061.
    EXPECT_NEAR(positions[1][1], 100.0f * 0.000030518509f * 2 + 1, 1e-5f);
    EXPECT_NEAR(positions[0][2], -1.0f, 1e-5f);
    float v4[3][4];
    ASSERT_TRUE(ANM_GetTriangleVertices4(four, 0, v4));
    // The fourth component is 1 although the record holds 0 in its fourth number, so it is
    // supplied, not read.
    EXPECT_FLOAT_EQ(v4[2][3], 1.0f);
    float uv[2];
    ANM_GetVertexUV(s.Mesh("lod1/other"), uv, 3, 0);
    EXPECT_FLOAT_EQ(uv[0], 0.75f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f);
}

TEST(AnmSkinTest, ARangeOfCoordinatesReadsAsEachVertexDoesAlone) {
    SknImageSpec spec = TwoLods();
    spec.dictionaries[1].meshes.push_back(StripMesh({0, 1, 2, 3}));
    spec.dictionaries[1].meshes[1].name = "other";
    spec.dictionaries[1].meshes[0].uvs = {{0.25f, 0.5f}, {0.75f, 1.5f}};
    // The index alternates, so vertex 0 reads the second pair and vertex 1 the first. A range read
    // that ignored the index would return them the other way round.
    spec.dictionaries[1].meshes[0].uvIndex[1] = {1, 0, 1, 0};
    LoadedSkin s(spec);
    ASSERT_NE(s.skin, nullptr);
    struct Case {
        const char* mesh;
        uint32_t channel, first, count;
    } cases[] = {
        {"lod1/head", 1, 0, 4},   // kept plainly, by the channel's index
        {"lod1/head", 1, 2, 2},   // from a later vertex
        {"lod1/head", 0, 0, 4},   // a channel without coordinates
        {"lod1/head", 4, 0, 2},   // beyond the channels
        {"lod1/head", 1, 3, 3},   // running past the vertices
        {"lod1/other", 0, 0, 4},  // decoded from the hardware record
    };
    // The stride is counted in floats, so vertex i writes its pair at 5 * i.
    constexpr size_t kStride = 5;  // the pair, then three floats of the caller's own
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mesh) + " channel " + std::to_string(c.channel) + " from " +
                     std::to_string(c.first));
        // Everything starts at -7, a value that none of the meshes hold, so a float written where
        // it should not be, or left unwritten by just one of the two functions, shows up.
        std::vector<float> range(c.count * kStride, -7.0f);
        ANM_GetVertexUVs(s.Mesh(c.mesh), c.first, c.count, c.channel, range.data(), kStride);
        for (uint32_t i = 0; i < c.count; ++i) {
            float alone[2] = {-7.0f, -7.0f};
            ANM_GetVertexUV(s.Mesh(c.mesh), alone, c.first + i, c.channel);
            EXPECT_EQ(std::vector<float>(&range[i * kStride], &range[i * kStride] + 2),
                      std::vector<float>(alone, alone + 2))
                << "vertex " << c.first + i;
            // The caller's three floats after each pair must survive, also for vertices that are
            // out of range.
            EXPECT_EQ(std::vector<float>(&range[i * kStride] + 2, &range[i * kStride] + kStride),
                      std::vector<float>(3, -7.0f));
        }
    }
    // The plain mesh's coordinates are its own, not zeros read alike.
    float uv[kStride * 2];
    ANM_GetVertexUVs(s.Mesh("lod1/head"), 0, 2, 1, uv, kStride);
    EXPECT_EQ(std::vector<float>({uv[0], uv[1], uv[5], uv[6]}),
              (std::vector<float>{0.75f, 1.5f, 0.25f, 0.5f}));
}

// Shorts 32767, -32767, 0 or floats 4, 5, 6 go through scale 2 and offset 1. Types 11 and 12 as
// triples and 10 as a pair map the shorts to -1..1 first, giving 3 and -1; type 7 as a triple and
// 6 as a pair use them as they are, giving 32767 * 2 + 1 = 65535. A type the function does not
// take reads as zero and leaves the offset, 1. That depends on the function: 14 and 6 work as
// pairs but not as triples.
TEST(AnmSkinTest, ComponentsDecodeByStorageType) {
    struct Case {
        uint8_t type;
        bool pair;
        std::vector<float> expected;  // scale 2, offset 1
    } cases[] = {
        {11, false, {3, -1, 1}},    {12, false, {3, -1, 1}}, {7, false, {65535, -65533, 1}},
        {15, false, {9, 11, 13}},   {14, false, {1, 1, 1}},  {6, false, {1, 1, 1}},
        {3, false, {1, 1, 1}},      {14, true, {9, 11}},     {10, true, {3, -1}},
        {6, true, {65535, -65533}}, {3, true, {1, 1}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[16] = {};
        const bool floats = c.type >= 14;
        if (floats) {
            const float values[3] = {4, 5, 6};
            std::memcpy(bytes, values, 12);
        } else {
            const int16_t values[3] = {32767, -32767, 0};
            std::memcpy(bytes, values, 6);
        }
        auto* data = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, sizeof(bytes), false, 2));
        std::memcpy(data, bytes, sizeof(bytes));
        GFX_VertexStream streams[2] = {};
        streams[0].data.Set(data);
        streams[0].stride = 16;
        const GFX_VertexElementDesc descriptor = {0, 0, c.type, 1};
        const float scale[3] = {2, 2, 2}, offset[3] = {1, 1, 1};
        float out[3] = {-7, -7, -7};
        // The two decoders take their arguments in different orders. Offset and scale have the
        // same type, so exchanging them would still compile.
        if (c.pair)
            ANM_DecodeVertexPair(&descriptor, streams, out, offset, 0, scale);
        else
            ANM_DecodeVertexComponent(out, &descriptor, offset, streams, 0, scale);
        // Pairs list two expected values, so the third output is not checked for them. EXPECT_NEAR
        // does not return on a mismatch, so the free below is still reached.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-3f) << int(c.type) << " " << i;
        MAP_MemFree(nullptr, data);
    }
}

struct SkinCorruption {
    const char* name;
    std::function<void(SknImageSpec&)> edit;  // before writing
};

TEST(AnmSkinTest, MalformedImagesAreRefusedAndLeftAsRead) {
    // Where an index is damaged, it tends to be by the smallest step: vertex 4 in a quad with
    // positions 0 to 3, or face 2 in a mesh with faces 0 and 1. This catches a bound tested with
    // the wrong comparison.
    const SkinCorruption cases[] = {
        {"six weights", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].weights = 6; }},
        {"bone number", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].positions[2].bones = {2}; }},
        {"palette bone",
         [](SknImageSpec& s) {
             s.dictionaries[0].meshes[0].palettes[0] = {0, 5};
         }},
        {"palette index", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].primitives[0].palette = 1; }},
        {"material", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].primitives[0].material = 1; }},
        {"first and count", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].primitives[0].first = 1; }},
        {"position index", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].positionIndex[3] = 4; }},
        {"triangle vertex",
         [](SknImageSpec& s) { s.dictionaries[0].meshes[0].primitives[0].triangles[5] = 4; }},
        {"face number",
         [](SknImageSpec& s) {
             s.dictionaries[0].meshes[0].faceLists = {{0, 2}};
         }},
        {"normal index", [](SknImageSpec& s) { s.dictionaries[0].meshes[0].normalIndex[0] = 1; }},
        {"texture index", [](SknImageSpec& s) { s.dictionaries[1].meshes[0].uvIndex[1][2] = 1; }},
    };
    for (const SkinCorruption& c : cases) {
        SknImageSpec spec = TwoLods();
        c.edit(spec);
        const SknImage image = WriteSknImage(spec);
        ImageBlock block(image.bytes);
        DebugCapture capture;
        EXPECT_EQ(ANM_LoadSkin(block.Data(), nullptr, nullptr), nullptr) << c.name;
        EXPECT_NE(capture.Printed().find("Error MAP image refused"), std::string::npos) << c.name;
        // A refusal must not leave links half converted: the block has to equal the stored image
        // again.
        EXPECT_EQ(block.Bytes(), image.bytes) << c.name;
    }
    // Patched links: a mesh of another skin, a bone name beyond the names, a
    // strip record of another primitive, vertex data beyond the image.
    const SknImage image = WriteSknImage(TwoLods());
    const uint32_t body = image.meshes.at("lod0/body");
    const std::function<void(std::vector<uint8_t>&)> patches[] = {
        [&](auto& b) { AnmPut32(b, body + 4, body); },
        [&](auto& b) { AnmPut32(b, AnmGet32(b, body + 140) + 8, 9); },
        [&](auto& b) { AnmPut32(b, image.root + 32, body); },
    };
    for (const auto& patch : patches) {
        std::vector<uint8_t> bytes = image.bytes;
        patch(bytes);
        ImageBlock block(bytes);
        EXPECT_EQ(ANM_LoadSkin(block.Data(), nullptr, nullptr), nullptr);
    }
    SknImageSpec strip;
    strip.dictionaries = {{"lod0", {StripMesh({0, 1, 2})}}, {"lod1", {StripMesh({0, 1, 2})}}};
    strip.dictionaries[1].meshes[0].name = "other";
    const SknImage withStrips = WriteSknImage(strip);
    const uint32_t first = withStrips.primitives.at("lod0/strip/0"),
                   second = withStrips.primitives.at("lod1/other/0");
    std::vector<uint8_t> bytes = withStrips.bytes;
    // Follows the first primitive's link to its strip record and makes that record name the second
    // primitive as its owner. The offset is valid and leads to a real primitive, so a range check
    // alone would not find it.
    AnmPut32(bytes, AnmGet32(bytes, first + 36) + 4, second);
    ImageBlock swapped(bytes);
    EXPECT_EQ(ANM_LoadSkin(swapped.Data(), nullptr, nullptr), nullptr);
    // Starts again from the undamaged bytes, so that the next refusal cannot be due to the
    // exchanged owner.
    bytes = withStrips.bytes;
    AnmPut32(bytes, AnmGet32(bytes, withStrips.meshes.at("lod0/strip") + 68) + 12, 0x01000000);
    ImageBlock huge(bytes);
    EXPECT_EQ(ANM_LoadSkin(huge.Data(), nullptr, nullptr), nullptr);
}

TEST(AnmSkinTest, AMissingPositionArrayIsReportedAndTheRestLoads) {
    SknImageSpec spec = TwoLods();
    SknImage image = WriteSknImage(spec);
    // Offset 40 in the mesh is the link to its positions. The head has no weights, so losing them
    // costs a warning and not the load.
    AnmPut32(image.bytes, image.meshes.at("lod1/head") + 40, 0);
    ImageBlock block(image.bytes);
    DebugCapture capture;
    ANM_Skin* skin = ANM_LoadSkin(block.Data(), nullptr, nullptr);
    ASSERT_NE(skin, nullptr);
    EXPECT_NE(capture.Printed().find("***Warning, degenerate positions array in 'models\\soldier.skn'\n"),
              std::string::npos);
    float p[3] = {5, 5, 5};
    ANM_GetVertexPosition(block.At<ANM_SkinMesh>(image.meshes.at("lod1/head")), 0, p);
    EXPECT_EQ(p[0], 0.0f);
}

// Skinning deforms a weighted mesh's normals through its position elements'
// bones: a weighted mesh with normals but without positions or without the
// per-vertex position index cannot be skinned and is refused, image intact.
// The same arrays missing from the unweighted mesh only cost it its positions.
TEST(AnmSkinTest, AWeightedMeshWithNormalsButNoPositionsIsRefused) {
    // Offset 40 links the positions and 72 the index from vertex to position. Either one missing
    // is enough to refuse the weighted body.
    const struct {
        const char* mesh;
        uint32_t slot;  // mesh offset of the array's pointer
        bool loads;
    } cases[] = {{"lod0/body", 40, false}, {"lod0/body", 72, false}, {"lod1/head", 72, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mesh) + " slot " + std::to_string(c.slot));
        SknImage image = WriteSknImage(TwoLods());
        AnmPut32(image.bytes, image.meshes.at(c.mesh) + c.slot, 0);
        ImageBlock block(image.bytes);
        DebugCapture capture;
        ANM_Skin* skin = ANM_LoadSkin(block.Data(), nullptr, nullptr);
        EXPECT_EQ(skin != nullptr, c.loads);
        if (c.loads) continue;
        EXPECT_NE(capture.Printed().find("a weighted mesh has normals but no positions to skin"),
                  std::string::npos)
            << capture.Printed();
        EXPECT_EQ(block.Bytes(), image.bytes);
    }
}

TEST(AnmSkinTest, LoadsFromAFileAndReportsAMissingOne) {
    TempDir dir;
    const SknImage image = WriteSknImage(TwoLods());
    const std::string path =
        dir.WriteFile("soldier.skn", std::string(image.bytes.begin(), image.bytes.end()));
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    // With no data given, the loader reads the file into the heap and marks the skin as owning its
    // data. Nothing frees the skin by itself here; it goes with the heap at the end.
    ANM_Skin* skin = ANM_LoadSkin(nullptr, heap, path.c_str());
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->ownsData, 1);
    DebugCapture capture;
    EXPECT_EQ(ANM_LoadSkin(nullptr, heap, "no_such.skn"), nullptr);
    EXPECT_NE(capture.Printed().find("Error loading ANM_Skin \"no_such.skn\"\n"), std::string::npos);
    MAP_FreeAll(heap);
}

}  // namespace
