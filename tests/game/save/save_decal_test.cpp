// Decals in a save body: each active decal comes back with its mesh, and a
// mesh larger than a decal's room or an index past its vertices is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/render/decal_system.h"
#include "game/render/render_system.h"
#include "game/save/save_archive.h"
#include "tests/support/little_endian.h"

namespace {

// Where the first decal's vertex and index counts and its first index stand:
// N, two ids, S, the hook signature, the system's record (one word), the
// shader (six words), then the counts; the mesh follows the decal's record.
constexpr size_t kVertexCount = 4 + 8 + 4 + 4 + 4 + 24;
constexpr size_t kIndexCount = kVertexCount + 4;

class SaveDecalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KIV_DebugQuietPush();
        m_saved.Reset();
        m_loaded.Reset();
    }
    void TearDown() override {
        m_saved.DeleteAll();
        m_loaded.DeleteAll();
        KIV_DebugQuietPop();
    }

    // A decal of one triangle, fading, in the middle of its life.
    void Place() {
        Decal* decal = m_saved.TakeFreeDecal();
        ASSERT_NE(decal, nullptr);
        decal->m_inUse = 1;
        decal->m_age = 3.5f;
        decal->m_lifetime = 10.0f;
        decal->nVertices = 3;
        decal->nIndices = 3;
        for (uint32_t i = 0; i < 3; ++i) {
            decal->vertices[i] = {float(i), 2.0f * float(i), 0.5f, 0.25f * float(i)};
            decal->texCoords[2 * i] = 0.1f * float(i);
            decal->texCoords[2 * i + 1] = 0.2f * float(i);
            decal->indices[i] = uint16_t(2 - i);
        }
    }

    std::vector<uint8_t> Save() {
        SaveArchive archive;
        RenderSystem::RegisterSaved(archive, nullptr, &m_saved);
        EXPECT_TRUE(archive.AddRoot(SAVE_ID_DECAL_SYSTEM));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }
    bool Load(const std::vector<uint8_t>& bytes, std::string* error) {
        SaveArchive archive;
        RenderSystem::RegisterSaved(archive, nullptr, &m_loaded);
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = archive.SerializeBody(&stream);
        *error = archive.GetError();
        return ok;
    }

    DecalSystem m_saved;
    DecalSystem m_loaded;
};

TEST_F(SaveDecalTest, ADecalComesBackWithItsMesh) {
    Place();
    const std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(Get32(bytes, 8), SAVE_ID_DECAL);
    EXPECT_EQ(Get32(bytes, kVertexCount), 3u);
    EXPECT_EQ(Get32(bytes, kIndexCount), 3u);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_EQ(m_loaded.GetActiveDecalCount(), 1u);
    EXPECT_EQ(m_loaded.GetCount().inUse, 1u);
    const auto* decal = static_cast<const Decal*>(m_loaded.GetActiveDecals().head);
    const auto* original = static_cast<const Decal*>(m_saved.GetActiveDecals().head);
    EXPECT_FLOAT_EQ(decal->m_age, 3.5f);
    ASSERT_EQ(decal->nVertices, 3u);
    ASSERT_EQ(decal->nIndices, 3u);
    EXPECT_EQ(std::memcmp(decal->vertices, original->vertices, 3 * sizeof(DecalObject::Vertex)), 0);
    EXPECT_EQ(std::memcmp(decal->texCoords, original->texCoords, 6 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(decal->indices, original->indices, 3 * sizeof(uint16_t)), 0);
}

TEST_F(SaveDecalTest, AMeshBeyondTheDecalsRoomIsRefused) {
    Place();
    const std::vector<uint8_t> good = Save();
    // The first index stands after the record, the vertices and the texture coordinates.
    const size_t record = good.size() - 3 * 16 - 3 * 8 - 3 * 2;
    const size_t firstIndex = good.size() - 3 * 2;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool word;
        const char* message;
    } cases[] = {
        {"vertices", kVertexCount, Decal::kMaxVertices + 1, true, "larger than a decal"},
        {"indices", kIndexCount, Decal::kMaxIndices + 1, true, "larger than a decal"},
        {"receivers", kIndexCount + 4, DecalObject::kMaxReceivers + 1, true, "larger than a decal"},
        {"an index past the vertices", firstIndex, 3, false, "past its vertices"},
    };
    ASSERT_GT(record, kIndexCount);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.word)
            std::memcpy(bytes.data() + c.at, &c.value, 4);
        else
            bytes[c.at] = uint8_t(c.value);
        m_loaded.DeleteAll();
        m_loaded.Reset();
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Nothing is left to draw past the decal's room.
        for (const DecalObject* d = m_loaded.GetActiveDecals().head; d != nullptr; d = d->next) {
            EXPECT_LE(d->nVertices, d->maxVertices) << c.what;
            EXPECT_LE(d->nIndices, d->maxIndices) << c.what;
        }
    }
}

}  // namespace
