// The running effects in a save body: each is made again on load at its
// place in its script, and a saved place that is no command of the effect
// data is refused before the interpreter could run it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/save/save_archive.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/support/little_endian.h"

namespace {

// Where the effect's script position stands in a body of the effect system
// and one effect without particles: N, two ids, S, the hook signature, the
// system's record (one word), three pool counts.
constexpr size_t kScriptPosition = 4 + 8 + 4 + 4 + 4 + 12;

class FxSaveTest : public FxTest {
  protected:
    std::vector<uint8_t> Save() {
        SaveArchive archive;
        m_fx->RegisterSaved(archive);
        EXPECT_TRUE(archive.AddRoot(SAVE_ID_FX_SYSTEM));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }
    bool Load(const std::vector<uint8_t>& bytes, std::string* error) {
        SaveArchive archive;
        m_fx->RegisterSaved(archive);
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = archive.SerializeBody(&stream);
        *error = archive.GetError();
        return ok;
    }
};

TEST_F(FxSaveTest, ARunningEffectComesBackAtItsPlaceInItsScript) {
    FxScriptWriter wait;
    wait.Pause(5.0f).Create("spark").End();
    LoadEffects({{"slow_spark", wait.Bytes()}});
    FxData* fx = Start("slow_spark", 1.0f, 2.0f, 3.0f);
    ASSERT_NE(fx, nullptr);
    Frame();
    ASSERT_EQ(fx->state, uint32_t(FX_STATE_PAUSE));
    const int32_t position = m_fx->StreamPosToOffset(fx->pCurPos);
    const float timer = fx->timer;
    const std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(Get32(bytes, 0), 2u);
    EXPECT_EQ(Get32(bytes, 8), SAVE_ID_FX_DATA);
    EXPECT_EQ(int32_t(Get32(bytes, kScriptPosition)), position);

    // The effect of the moment of loading gives way to the saved one.
    Reset();
    ASSERT_NE(Start("slow_spark"), nullptr);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_EQ(m_fx->GetRunningCount(), 1u);
    FxData* loaded = m_fx->GetFirstRunning();
    EXPECT_EQ(m_fx->StreamPosToOffset(loaded->pCurPos), position);
    EXPECT_EQ(loaded->state, uint32_t(FX_STATE_PAUSE));
    EXPECT_FLOAT_EQ(loaded->timer, timer);
    EXPECT_FLOAT_EQ(loaded->pos[1], 2.0f);
}

TEST_F(FxSaveTest, ASavedPlaceThatIsNoCommandIsRefusedAndTheEffectEnds) {
    FxScriptWriter wait;
    wait.Pause(5.0f).Create("spark").End();
    LoadEffects({{"slow_spark", wait.Bytes()}});
    ASSERT_NE(Start("slow_spark"), nullptr);
    Frame();
    const std::vector<uint8_t> good = Save();
    const int32_t command = int32_t(Get32(good, kScriptPosition));
    struct Case {
        const char* what;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"past the effect data", 0x7FFFFFF0u, "outside the effect data"},
        {"inside the name index", 0u, "outside its script"},
        {"inside a command's operands", uint32_t(command + 4), "outside its script"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + kScriptPosition, &c.value, 4);
        Reset();
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // The record made for the failed read is not left running.
        EXPECT_EQ(m_fx->GetRunningCount(), 0u) << c.what;
    }
}

// A finished effect that stays (its objects live on) runs no command again:
// wherever its last command left its place in the command area, it loads.
TEST_F(FxSaveTest, AFinishedEffectThatStaysLoadsWithItsPlacePastItsLastCommand) {
    FxScriptWriter once;
    once.Create("spark").End();
    FxScriptWriter wait;
    wait.Pause(5.0f).Create("spark").End();
    LoadEffects({{"spark_once", once.Bytes()}, {"slow_spark", wait.Bytes()}});
    FxData* fx = Start("spark_once");
    ASSERT_NE(fx, nullptr);
    Frame();
    ASSERT_EQ(fx->state, uint32_t(FX_STATE_STAY));
    std::vector<uint8_t> bytes = Save();
    // Inside the operands of the other effect's pause: no command starts there.
    Reset();
    FxData* other = Start("slow_spark");
    ASSERT_NE(other, nullptr);
    const uint32_t inside = uint32_t(m_fx->StreamPosToOffset(other->pCurPos) + 4);
    ASSERT_FALSE(m_fx->IsCommandPosition(m_fx->OffsetToStreamPos(int32_t(inside))));
    std::memcpy(bytes.data() + kScriptPosition, &inside, 4);
    Reset();
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_EQ(m_fx->GetRunningCount(), 1u);
    EXPECT_EQ(m_fx->GetFirstRunning()->state, uint32_t(FX_STATE_STAY));
}

}  // namespace
