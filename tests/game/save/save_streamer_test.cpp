// Streamers in a save body: each active streamer comes back with its point
// ring, and a ring of another size or a last point outside it is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/effects/streamer_system.h"
#include "game/save/save_archive.h"

namespace {

// N, two ids, S, the hook signature, then the streamer's definition (shader
// six words, lifetime, three ramps of four), its four texts and two ring
// positions before the ring mask.
constexpr size_t kRingMask = 4 + 8 + 4 + 4 + 76 + 16 + 4;

// Saves one streamer system and reads the bytes into a second, so that the original stays at hand
// for comparison. Save and Load each register their system with a new archive, under the same id.
// One test compares the restored ring with the source; the other patches ring fields in a good
// body and expects each to be refused. Both rely on kRingMask matching the layout of the body.
class SaveStreamerTest : public ::testing::Test {
  protected:
    void SetUp() override { KIV_DebugQuietPush(); }
    void TearDown() override {
        m_saved.FreeAll();
        m_loaded.FreeAll();
        KIV_DebugQuietPop();
    }

    std::vector<uint8_t> Save() {
        SaveArchive archive;
        m_saved.RegisterSaved(archive);
        EXPECT_TRUE(archive.AddRoot(SAVE_ID_STREAMER_SYSTEM));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }
    // The error is written on success too, so the pointer must not be null.
    bool Load(const std::vector<uint8_t>& bytes, std::string* error) {
        SaveArchive archive;
        m_loaded.RegisterSaved(archive);
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = archive.SerializeBody(&stream);
        *error = archive.GetError();
        return ok;
    }

    StreamerSystem m_saved;
    StreamerSystem m_loaded;
};

// Copies the bytes, so the offset need not be aligned; the caller keeps at + 2 within the body.
uint16_t Half(const std::vector<uint8_t>& bytes, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

TEST_F(SaveStreamerTest, AStreamerComesBackWithItsPoints) {
    Streamer* s = m_saved.CreateStreamer(nullptr);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 5; ++i) {
        const float at[3] = {float(i), 1.0f, 2.0f};
        s->AddPoint(at);
        m_saved.Update(0.1f);
    }
    const std::vector<uint8_t> bytes = Save();
    // Confirms that the offset, which adds up to 116, really lands on the mask; the other test
    // patches around the same place.
    ASSERT_EQ(Half(bytes, kRingMask), STREAMER_POINTS - 1);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_EQ(m_loaded.GetActiveCount(), 1u);
    const Streamer* loaded = m_loaded.GetFirstActive();
    EXPECT_EQ(loaded->nPoints, s->nPoints);
    EXPECT_EQ(loaded->writeidx, s->writeidx);
    EXPECT_EQ(loaded->flags, s->flags);
    // The whole ring is compared byte for byte, slots without a point included.
    EXPECT_EQ(std::memcmp(loaded->points, s->points, STREAMER_POINTS * sizeof(StreamerPoint)), 0);
    ASSERT_NE(loaded->lastPointsAdded[0], nullptr);
    // Each pointer leads into its own streamer's ring, so positions are compared, not addresses.
    EXPECT_EQ(loaded->lastPointsAdded[0] - loaded->points, s->lastPointsAdded[0] - s->points);
}

TEST_F(SaveStreamerTest, ARingOfAnotherSizeOrALastPointOutsideItIsRefused) {
    Streamer* s = m_saved.CreateStreamer(nullptr);
    const float at[3] = {1.0f, 2.0f, 3.0f};
    s->AddPoint(at);
    const std::vector<uint8_t> good = Save();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
    } cases[] = {
        {"a larger ring", kRingMask, 127, 2},
        {"a start past the ring", kRingMask - 4, 64, 2},
        {"more points than the ring", kRingMask + 2, 65, 2},
        {"a last point outside the ring", good.size() - 8, 64, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // Two of the four bytes are copied for the half-word fields, so that the neighbouring
        // field keeps its value.
        std::memcpy(bytes.data() + c.at, &c.value, size_t(c.bytes));
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        EXPECT_NE(error.find("ring is damaged"), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
