// The effect chunk, the name index, FxCreate's look-ups and the interpreter,
// on an effect system of its own (no game: scripts that create no objects).
#include "game/effects/fx_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/effects/fx_data.h"
#include "game/effects/particle_pool.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_writer.h"
#include "tests/support/hash_table_writer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class FxSystemTest : public ::testing::Test {
  protected:
    void SetUp() override { g_kivClock.dt = kFrame; }

    bool Load(const std::vector<FxScriptSpec>& scripts, const std::vector<FxIndexOnlyEntry>& indexOnly = {}) {
        m_chunk = WriteFxChunk(scripts, indexOnly, &m_layout);
        return m_fx.LoadFromMemory(m_chunk.data(), uint32_t(m_chunk.size()));
    }
    FxData* Start(const char* name, uint32_t flags = 0, uint32_t flags2 = 0) {
        FxCreateParams params;
        params.flags = flags | FX_PLACE_POSITION;
        params.flags2 = flags2;
        return FxCreate(false, &m_fx, name, &params);
    }
    // Frames until the effect has gone (limit: none).
    int FramesUntilGone(FxData* fx, int limit) {
        const FxHandle handle = m_fx.HandleOf(fx);
        for (int frame = 1; frame <= limit; ++frame) {
            m_fx.Update();
            if (m_fx.Resolve(handle) == nullptr) return frame;
        }
        return -1;
    }

    FxSystem m_fx;
    std::vector<uint8_t> m_chunk;
    FxChunkLayout m_layout;
};

// --- The chunk and the name index -----------------------------------------------------------

TEST_F(FxSystemTest, TheIndexFindsEffectsIgnoringCaseAndANegativeOffsetIsAbsent) {
    const std::string longName(40, 'q');
    ASSERT_TRUE(Load({{"Sparks", FxScriptWriter().End().Bytes()}, {longName, FxScriptWriter().Wait().Bytes()}},
                     {{"ghost", -1}}));
    EXPECT_EQ(m_fx.GetScriptCount(), 2u);
    const uint8_t* sparks = m_fx.FindScript("sparks");
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks, m_fx.GetCommandArea() + m_layout.commandOffsets[0]);
    EXPECT_EQ(m_fx.FindScript("SPARKS"), sparks);
    EXPECT_EQ(m_fx.FindScript("ghost"), nullptr);
    EXPECT_EQ(m_fx.FindScript("spark"), nullptr);
    // A name of 32 to 63 characters takes 64 bytes; the effect keeps its last
    // 32: the characters from position 32 on.
    FxData* started = Start(longName.c_str());
    ASSERT_NE(started, nullptr);
    EXPECT_STREQ(started->fxName, "qqqqqqqq");
    FxData* exact = nullptr;
    ASSERT_TRUE(Load({{std::string(32, 'x'), FxScriptWriter().End().Bytes()}, {"Sparks", {}}}));
    exact = Start(std::string(32, 'x').c_str());
    ASSERT_NE(exact, nullptr);
    EXPECT_STREQ(exact->fxName, "");
    EXPECT_STREQ(Start("sparks")->fxName, "Sparks");
}

TEST_F(FxSystemTest, WithoutEffectsFxCreateAnswersNullQuietlyAndAMissingNameIsReported) {
    DebugCapture capture;
    EXPECT_EQ(Start("dust"), nullptr);
    EXPECT_EQ(capture.All().find("FxCreate"), std::string::npos) << capture.All();
    ASSERT_TRUE(Load({{"smoke", FxScriptWriter().End().Bytes()}}));
    EXPECT_EQ(Start("dust"), nullptr);
    EXPECT_NE(capture.All().find("FxCreate: Could not find fx\ndust"), std::string::npos) << capture.All();
    EXPECT_NE(Start("smoke"), nullptr);
}

// Every size, offset and name is checked: a bad chunk is refused whole and
// leaves no effects loaded.
TEST_F(FxSystemTest, ABadChunkIsRefusedWithAReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    FxChunkLayout layout;
    const std::vector<uint8_t> good = WriteFxChunk({{"sparks", FxScriptWriter().End().Bytes()}}, {}, &layout, 3, 1);
    auto edit = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        HashTableWriterPut32(bytes, offset, value);
        return bytes;
    };
    // The index: u32 size, then buckets (3), seed, payload size, 3 heads, the entry {next, offset}.
    const size_t heads = 4 + 12, entry = heads + 12;
    std::vector<uint8_t> cut = good;
    cut.resize(layout.areaStart + 20);  // the name's padding runs past the end
    std::vector<uint8_t> unterminated = good;
    unterminated.resize(layout.areaStart + 32);
    for (size_t i = layout.areaStart; i < unterminated.size(); ++i) unterminated[i] = 'a';
    const Case cases[] = {
        {"too short for the size word", {1, 0}, "ends before the name index's size"},
        {"index larger than the payload", edit(0, uint32_t(good.size())), "does not fit"},
        {"a bucket head beyond the entries", edit(heads, 5), "name index is malformed"},
        {"a chain that runs past the image", edit(entry, 0), "name index is malformed"},
        {"entries without an offset", edit(12, 2), "hold no offset"},
        {"an offset past the command area", edit(entry + 4, 4096), "outside the command area"},
        {"a name cut short", cut, "not terminated and padded"},
        {"a name without a terminator", unterminated, "not terminated and padded"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_fx.LoadFromMemory(good.data(), uint32_t(good.size()))) << "the good chunk loads";
        DebugCapture capture;
        EXPECT_FALSE(m_fx.LoadFromMemory(c.bytes.data(), uint32_t(c.bytes.size()))) << c.what;
        EXPECT_FALSE(m_fx.IsLoaded()) << c.what;
        EXPECT_EQ(m_fx.FindScript("sparks"), nullptr) << c.what;
        EXPECT_NE(capture.All().find("chunk refused"), std::string::npos) << c.what << capture.All();
        EXPECT_NE(capture.All().find(c.reason), std::string::npos) << c.what << capture.All();
    }
}

TEST_F(FxSystemTest, ScriptPositionsBecomeOffsetsAndBack) {
    ASSERT_TRUE(Load({{"sparks", FxScriptWriter().End().Bytes()}}));
    const uint8_t* script = m_fx.FindScript("sparks");
    const int32_t offset = m_fx.StreamPosToOffset(script);
    EXPECT_EQ(uint32_t(offset), m_layout.indexSize + m_layout.commandOffsets[0]);
    EXPECT_EQ(m_fx.OffsetToStreamPos(offset), script);
    EXPECT_EQ(m_fx.StreamPosToOffset(nullptr), -1);
    EXPECT_EQ(m_fx.OffsetToStreamPos(-1), nullptr);
    EXPECT_EQ(m_fx.OffsetToStreamPos(int32_t(m_chunk.size())), nullptr) << "past the data";
}

TEST_F(FxSystemTest, PickNameTakesOneNameOfAListAndNullMeansNone) {
    ASSERT_TRUE(Load({{"bones", FxScriptWriter().NameList({"hand", "NULL"}).NameList({}).End().Bytes()}}));
    const uint8_t* list = m_fx.FindScript("bones");
    const uint8_t* empty = list + 4 + 2 * 32;
    int hands = 0, nulls = 0;
    for (int i = 0; i < 100; ++i) {
        const char* picked = m_fx.PickName(list);
        if (picked == nullptr)
            ++nulls;
        else if (std::string(picked) == "hand")
            ++hands;
    }
    EXPECT_EQ(hands + nulls, 100);
    EXPECT_GT(hands, 20);
    EXPECT_GT(nulls, 20);
    EXPECT_EQ(m_fx.PickName(empty), nullptr);
    EXPECT_EQ(m_fx.PickName(nullptr), nullptr);
}

// FxCreate with material variants: the name joined by '_' to each token of
// the material in order, then the plain name.
TEST_F(FxSystemTest, MaterialVariantsAreTriedTokenByTokenBeforeThePlainName) {
    ASSERT_TRUE(Load({{"hit", FxScriptWriter().End().Bytes()},
                      {"hit_dirt", FxScriptWriter().End().Bytes()},
                      {"hit_wood", FxScriptWriter().End().Bytes()}}));
    struct Case {
        const char* material;
        const char* started;
    } cases[] = {{"wood_dirt", "hit_wood"}, {"metal_dirt", "hit_dirt"}, {"metal", "hit"},
                 {"", "hit"},               {"_wood_", "hit_wood"},     {nullptr, "hit"}};
    for (const Case& c : cases) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION | FX_PLACE_MATERIAL;
        params.material = c.material;
        FxData* fx = FxCreate(false, &m_fx, "hit", &params);
        ASSERT_NE(fx, nullptr);
        EXPECT_STREQ(fx->fxName, c.started) << (c.material != nullptr ? c.material : "(none)");
    }
    // A variant too long to format is not looked up cut short: the plain name is used.
    const std::string huge(1000, 'w');
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_MATERIAL;
    params.material = huge.c_str();
    FxData* fx = FxCreate(false, &m_fx, "hit", &params);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->fxName, "hit");
}

// --- The interpreter -----------------------------------------------------------------------

// A pause of 0.5 s then the end, at 60 frames a second: the pause starts in
// frame 1 and runs out in frame 31, where the script goes on at once.
TEST_F(FxSystemTest, APauseResumesInTheFrameItsTimerRunsOut) {
    ASSERT_TRUE(Load({{"puff", FxScriptWriter().Pause(0.5f).End().Bytes()}}));
    FxData* fx = Start("puff");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(FramesUntilGone(fx, 100), 31);
    EXPECT_EQ(m_fx.GetRunningCount(), 0u);
}

TEST_F(FxSystemTest, AWaitHoldsUntilReleasedAndStayingEffectsWaitForTheirOwner) {
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Wait().End().Bytes()}, {"flash", FxScriptWriter().End().Bytes()}}));
    FxData* holding = Start("hold");
    FxData* staying = Start("flash", FX_PLACE_STAY_FROM_FLAGS2, FX_CREATE2_STAY);
    FxData* passing = Start("flash", FX_PLACE_STAY_FROM_FLAGS2);  // the flag without flags2's bit: no stay
    FxHandle hold = m_fx.HandleOf(holding), stay = m_fx.HandleOf(staying), pass = m_fx.HandleOf(passing);
    for (int i = 0; i < 10; ++i) m_fx.Update();
    EXPECT_EQ(holding->state, uint32_t(FX_STATE_WAIT));
    EXPECT_EQ(staying->state, uint32_t(FX_STATE_STAY));
    EXPECT_EQ(m_fx.Resolve(pass), nullptr);
    EXPECT_EQ(m_fx.GetRunningCount(), 2u);
    m_fx.ReleaseFx(&hold);
    m_fx.ReleaseFx(&stay);
    EXPECT_EQ(hold.fx, nullptr);
    EXPECT_EQ(m_fx.GetRunningCount(), 0u);
}

// An undefined opcode is reported once and skipped as one word; the next
// command runs. Defined opcodes this interpreter does not act on still take
// exactly their operands.
TEST_F(FxSystemTest, AnUndefinedOpcodeWarnsOnceAndTheNextCommandRuns) {
    FxScriptWriter script;
    script.Op(200).Op(11).Range(2.0f, 3.0f).Op(56).NameList({"bang", "boom"}).Word(1).Op(79).Ramp({1, 2, 3});
    script.Op(FX_OP_NAME_LIST).NameList({"hand"}).Wait().End();
    ASSERT_TRUE(Load({{"odd", script.Bytes()}}));
    FxData* fx = Start("odd");
    DebugCapture capture;
    m_fx.Update();
    const std::string log = capture.All();
    const std::string warning = "Fx System got unknown opcode for fx\nodd\nop 200 last op 0";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown opcode", log.find(warning) + warning.size()), std::string::npos) << "once: " << log;
    EXPECT_EQ(fx->state, uint32_t(FX_STATE_WAIT)) << "every operand consumed, the wait reached";
}

// Nothing is read outside the command area: a script without an end command
// ends at the area's end, and one whose operand is cut off ends there too.
TEST_F(FxSystemTest, AScriptEndsAtTheEndOfTheCommandArea) {
    struct Case {
        const char* what;
        std::vector<uint8_t> commands;
    };
    std::vector<uint8_t> cutRange = FxScriptWriter().Op(FX_OP_PAUSE).Float(1.0f).Bytes();
    std::vector<uint8_t> cutString = FxScriptWriter().Op(FX_OP_CREATE).Bytes();
    for (char c : std::string("fx_without_end")) cutString.push_back(uint8_t(c));
    std::vector<uint8_t> hugeList = FxScriptWriter().Op(FX_OP_NAME_LIST).Word(0xFFFFFFFFu).String("a").Bytes();
    std::vector<uint8_t> hugeRamp = FxScriptWriter().Op(80).Word(0x40000000u).Float(1.0f).Bytes();
    std::vector<uint8_t> cutWord = {7, 0, 0, 0, 6, 0};
    const Case cases[] = {{"no end command", FxScriptWriter().Push().Pop().Bytes()},
                          {"a range cut off", cutRange},
                          {"a string cut off", cutString},
                          {"a name list longer than the area", hugeList},
                          {"a ramp longer than the area", hugeRamp},
                          {"half an opcode", cutWord}};
    for (const Case& c : cases) {
        // The script is the area's last entry.
        ASSERT_TRUE(Load({{"first", FxScriptWriter().End().Bytes()}, {"last", c.commands}})) << c.what;
        FxData* fx = Start("last");
        ASSERT_NE(fx, nullptr) << c.what;
        DebugCapture capture;
        EXPECT_EQ(FramesUntilGone(fx, 1), 1) << c.what;
        EXPECT_NE(capture.All().find("runs past the end of the effect data"), std::string::npos) << c.what;
    }
}

// Commands are decoded once, when the effect data loads. A script position
// that starts no command (a saved position inside a command's operands) ends
// the effect there: its operands are never run as commands.
TEST_F(FxSystemTest, APositionInsideACommandEndsTheEffect) {
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Pause(1.0f).Wait().End().Bytes()}}));
    const uint8_t* script = m_fx.FindScript("hold");
    ASSERT_NE(script, nullptr);
    struct Case {
        const char* what;
        int offset;  // bytes into the script
        bool runs;
    };
    const Case cases[] = {{"the first command", 0, true},
                          {"the pause's range", 4, false},
                          {"the wait after it", 12, true}};
    for (const Case& c : cases) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION | FX_PLACE_SCRIPT;
        params.script = script + c.offset;
        FxData* fx = FxCreate(false, &m_fx, nullptr, &params);
        ASSERT_NE(fx, nullptr) << c.what;
        DebugCapture capture;
        EXPECT_EQ(FramesUntilGone(fx, 1), c.runs ? -1 : 1) << c.what;
        EXPECT_EQ(capture.All().find("runs past the end") == std::string::npos, c.runs) << c.what;
        EXPECT_EQ(capture.All().find("unknown opcode"), std::string::npos) << c.what;
        m_fx.KillAll();
        while (FxData* running = m_fx.GetFirstRunning()) m_fx.ReleaseFx(&running);
    }
}

// Releasing an effect while its own step runs only marks it; the step
// finishes it and it is freed at the step's end.
TEST_F(FxSystemTest, ReleasingAnEffectInItsOwnStepEndsItAtTheEndOfTheStep) {
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Wait().End().Bytes()}}));
    FxData* fx = Start("hold", FX_PLACE_STAY_FROM_FLAGS2, FX_CREATE2_STAY);
    m_fx.Update();
    const FxHandle kept = m_fx.HandleOf(fx);
    // The effect's step begins (FxData::Update marks it) and something it
    // runs releases it.
    fx->state = FX_STATE_RUN;
    fx->flags |= FX_STEPPING;
    FxData* handle = fx;
    m_fx.ReleaseFx(&handle);
    EXPECT_EQ(handle, nullptr) << "the caller's handle is cleared";
    EXPECT_EQ(m_fx.Resolve(kept), fx) << "still running";
    EXPECT_NE(fx->flags & FX_END_REQUESTED, 0u);
    // The step runs to its end: the end request finishes the script, and the
    // stay flag does not keep it.
    fx->flags &= ~FX_STEPPING;
    FxData::Update(&m_fx, fx);
    EXPECT_EQ(m_fx.Resolve(kept), nullptr);
    EXPECT_EQ(m_fx.GetRunningCount(), 0u);
}

// Handles carry the effect's serial number: once it has ended by itself its
// record may serve a new effect, which an old handle cannot end.
TEST_F(FxSystemTest, AStaleHandleEndsNothing) {
    ASSERT_TRUE(Load({{"blink", FxScriptWriter().End().Bytes()}, {"hold", FxScriptWriter().Wait().Bytes()}}));
    FxHandle old = m_fx.HandleOf(Start("blink"));
    m_fx.Update();  // ends by itself
    EXPECT_EQ(m_fx.Resolve(old), nullptr);
    FxData* next = Start("hold");
    ASSERT_EQ(next, old.fx) << "the record is used again";
    m_fx.ReleaseFx(&old);
    EXPECT_EQ(old.fx, nullptr);
    EXPECT_EQ(m_fx.GetRunningCount(), 1u);
    EXPECT_EQ(m_fx.GetFirstRunning(), next);
    // A pointer of an ended effect is ignored as well.
    FxData* ended = Start("blink");
    m_fx.Update();
    FxData* dangling = ended;
    m_fx.ReleaseFx(&dangling);
    EXPECT_EQ(m_fx.GetRunningCount(), 1u);
}

TEST_F(FxSystemTest, ClearEndsEveryEffectAndForgetsTheScripts) {
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Wait().Bytes()}}));
    FxHandle a = m_fx.HandleOf(Start("hold", FX_PLACE_STAY_FROM_FLAGS2, FX_CREATE2_STAY));
    Start("hold");
    ASSERT_NE(m_fx.GetParticlePool(1), nullptr);
    EXPECT_EQ(m_fx.GetParticlePool(1)->GetCount(), 4000u);
    m_fx.Clear();
    EXPECT_EQ(m_fx.GetRunningCount(), 0u);
    EXPECT_FALSE(m_fx.IsLoaded());
    EXPECT_EQ(m_fx.GetParticlePool(0), nullptr);
    EXPECT_EQ(m_fx.Resolve(a), nullptr);
    EXPECT_EQ(Start("hold"), nullptr);
}

// A program that loads chunks by the thousand keeps the pools: Clear empties
// them and the next load takes the same ones again.
TEST_F(FxSystemTest, KeptPoolsAreEmptiedByClearAndTakenAgainByTheNextLoad) {
    m_fx.KeepPoolsBetweenLoads(true);
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Wait().Bytes()}}));
    ParticlePool* pool = m_fx.GetParticlePool(1);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->NewParticle(), nullptr);
    m_fx.Clear();
    EXPECT_EQ(m_fx.GetParticlePool(1), pool);
    EXPECT_EQ(pool->GetLiveCount(), 0u);
    ASSERT_TRUE(Load({{"hold", FxScriptWriter().Wait().Bytes()}}));
    EXPECT_EQ(m_fx.GetParticlePool(1), pool);
    EXPECT_EQ(pool->GetCount(), 4000u);
}

}  // namespace
