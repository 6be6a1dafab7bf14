// Voice cues of the grunts and captains: the shared speech and death gaps,
// the band a scripted random draw picks, one death line per grunt, the
// sticky scream's fallback and the gap between hurt lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/goliath_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/turret_gun.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// Runs the voice cues of single speakers and reads back the name of the last line each one said.
// The small subclasses open protected fields so a test can fix a grunt's voice or watch its hurt
// time. The speech and death gaps are shared through m_game->m_aiTimers, while the time of the
// last hurt line belongs to each speaker. Nothing waits for real time: a test writes a gap as
// start, current delay and the range for the next delay, then moves g_kivClock.now by hand before
// it calls a cue.
class VoiceCaptain : public CaptainObject {
  public:
    using GenericAIObject::m_hurtLastTime;
};

class VoiceGrunt : public BowGruntObject {
  public:
    using GenericAIObject::m_flags;
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_hurtLastTime;
    // Voice 1.
    void FirstVoice() {
        // Both bits have to be put in place, one set and one cleared, because the line names
        // expected below belong to this one voice.
        m_flags |= AI_VOICE_VARIANT;
        m_flags2 &= ~0x20000000u;
    }
};

class VoiceTest : public AITest {
  protected:
    // The timers are reset after the base set-up, so every test starts from fresh gaps. Grunt()
    // provides the "grunt" template, which the captains, monks and other speakers here are made
    // from as well.
    void SetUp() override {
        AITest::SetUp();
        m_game->m_aiTimers = AITimers{};
        Grunt();
    }
    // A speaker that has said nothing gives a null name. Turning it into "" lets a test compare
    // with "" for silence and avoids building a std::string from null.
    static std::string Line(const GenericAIObject* ai) {
        return ai->GetLastVoiceLine() != nullptr ? ai->GetLastVoiceLine() : "";
    }
};

TEST_F(VoiceTest, TheSpeechGapHoldsLinesBackAndPassingReArmsIt) {
    auto* a = Make<VoiceGrunt>("grunt", 5, 5);
    auto* b = Make<VoiceGrunt>("grunt", 15, 5);
    a->FirstVoice();
    b->FirstVoice();
    // Held by reference, so the start and delay that a passing cue writes can be read here
    // afterwards.
    AITimer& gap = m_game->m_aiTimers.voice;
    gap = AITimer{g_kivClock.now, 30.0f, 30.0f, 45.0f};
    a->SaySpotted();
    b->SayOpenGate();
    EXPECT_EQ(Line(a), "");
    EXPECT_EQ(Line(b), "");
    // Exactly 30 s after the start the gap already counts as passed: the limit itself is open.
    g_kivClock.now += 30.0f;
    a->SaySpotted();
    EXPECT_EQ(Line(a), "GR150007_Spotted");
    // The line that passed moved the start to the present and drew a new delay from 30 up to, but
    // not including, 45 s.
    EXPECT_FLOAT_EQ(gap.start, g_kivClock.now);
    EXPECT_GE(gap.nextDelay, 30.0f);
    EXPECT_LT(gap.nextDelay, 45.0f);
    b->SayClimbTaunt();  // the gap passed for one speaker holds every other back
    EXPECT_EQ(Line(b), "");
    a->Remove();
    b->Remove();
}

TEST_F(VoiceTest, AScriptedDrawPicksItsBand) {
    auto* grunt = Make<VoiceGrunt>("grunt", 5, 5);
    grunt->FirstVoice();
    const char* const taunts[] = {"gr150017_Taunt", "gr150018_Taunt", "gr150019_Taunt", "gr150020_Taunt"};
    for (uint32_t seed : {1u, 77u, 4242u, 90001u}) {
        // Seeding twice with the same value lets the test see the draw first and then hand the
        // same one to SayTaunt. This holds only while picking the taunt is the first draw SayTaunt
        // makes.
        KIV_SRand(seed);
        const int r = KIV_RandValue();
        KIV_SRand(seed);
        grunt->SayTaunt();
        // A draw of 0 to 32767 is scaled to 0 to 399 and cut into four bands of 100. A draw of
        // 20000 gives 8000000 >> 15 = 244, band 2, so gr150019_Taunt.
        EXPECT_EQ(Line(grunt), taunts[((r * 400) >> 15) / 100]) << seed;
    }
    // A list with more bands than names: the last name takes the extra band.
    EXPECT_EQ(GenericAIObject::VoiceBand(1), 0);
    grunt->Remove();
}

TEST_F(VoiceTest, AGruntSaysOneDeathLineAndAStickyScreamFallsBackWhenTheDeathGapIsClosed) {
    auto* grunt = Make<VoiceGrunt>("grunt", 5, 5);
    grunt->FirstVoice();
    EXPECT_TRUE(grunt->SayDead());
    const std::string first = Line(grunt);
    // The names begin with eight characters such as GR150007, so finding "_Dead" at 8 accepts
    // whichever death line was drawn.
    EXPECT_EQ(first.find("_Dead"), 8u) << first;
    grunt->SayDeadAlt();
    EXPECT_EQ(Line(grunt), first);
    EXPECT_FALSE(grunt->SayDead());

    // A second grunt is needed, since the first has already used up its one death line.
    auto* screamer = Make<VoiceGrunt>("grunt", 15, 5);
    screamer->FirstVoice();
    m_game->m_aiTimers.death = AITimer{g_kivClock.now, 30.0f, 30.0f, 45.0f};
    screamer->ScreamSticky();
    EXPECT_NE(Line(screamer).find("general_scream"), std::string::npos) << Line(screamer);
    grunt->Remove();
    screamer->Remove();
}

TEST_F(VoiceTest, HurtLinesKeepTheirGap) {
    auto* grunt = Make<VoiceGrunt>("grunt", 5, 5);
    auto* captain = Make<VoiceCaptain>("grunt", 15, 5);
    // The pointer leads to the speaker's live field, so the checks see the time SayHurt writes.
    struct Case {
        GenericAIObject* speaker;
        float* last;
        float gap;
    };
    for (const Case& c : {Case{grunt, &grunt->m_hurtLastTime, 4.0f}, Case{captain, &captain->m_hurtLastTime, 1.0f}}) {
        c.speaker->SayHurt();
        EXPECT_NE(Line(c.speaker).find("_Hurt"), std::string::npos);
        // Copied by value, because the last call below overwrites the field.
        const float said = *c.last;
        EXPECT_FLOAT_EQ(said, g_kivClock.now);
        // The two steps land 0.1 s either side of the limit, so rounding cannot decide the result:
        // 3.9 and 4.1 s for the grunt, 0.9 and 1.1 s for the captain.
        g_kivClock.now += c.gap - 0.1f;
        c.speaker->SayHurt();
        EXPECT_FLOAT_EQ(*c.last, said) << c.gap;  // held back
        g_kivClock.now += 0.2f;
        c.speaker->SayHurt();
        EXPECT_FLOAT_EQ(*c.last, g_kivClock.now) << c.gap;
    }
    grunt->Remove();
    captain->Remove();
}

// The other speakers' cues: each speaker's line for its event, behind the
// gap the table gives (open: the line plays; closed: it does not), with the
// answer its operation gives.
TEST_F(VoiceTest, TheOtherSpeakersSayTheirOwnLines) {
    struct Case {
        const char* speaker;
        std::function<GenericAIObject*()> make;
        std::function<bool(GenericAIObject*)> say;
        const char* gap;   // "speech", "death" or "" (none)
        std::string line;  // the start of every line of the list
        bool answer;
    };
    auto q112 = [this] { return static_cast<GenericAIObject*>(Make<Q112Object>("grunt", 5, 5)); };
    auto boss = [this] { return static_cast<GenericAIObject*>(Make<Q112Boss>("grunt", 5, 5)); };
    auto monk = [this] { return static_cast<GenericAIObject*>(Make<MonkObject>("grunt", 5, 5)); };
    auto shrub = [this] { return static_cast<GenericAIObject*>(Make<ShrubPatrol>("grunt", 5, 5)); };
    auto goliath = [this] { return static_cast<GenericAIObject*>(Make<GoliathObject>("grunt", 5, 5)); };
    // Every case answers true when its line plays, so a false answer below means that the cue was
    // held back.
    const Case cases[] = {
        {"q112 attack", q112, [](GenericAIObject* a) { return a->SayAttack(); }, "speech", "Q1250006_Fight",
         true},
        {"q112 hurt", q112, [](GenericAIObject* a) { return a->SayHurtDamage(); }, "speech", "q12500", true},
        {"q112 dead", q112, [](GenericAIObject* a) { return a->SayDead(); }, "", "q12500", true},
        {"boss hurt", boss, [](GenericAIObject* a) { return a->SayHurtDamage(); }, "speech", "q12500", true},
        {"boss dead", boss, [](GenericAIObject* a) { return a->SayDead(); }, "", "q12500", true},
        {"monk attack", monk, [](GenericAIObject* a) { return a->SayAttack(); }, "speech", "MO150001_Taunt",
         true},
        {"monk dead", monk, [](GenericAIObject* a) { return a->SayDead(); }, "death", "MO1500", true},
        {"shrub attack", shrub, [](GenericAIObject* a) { return a->SayAttack(); }, "speech", "SP", true},
        {"shrub friendly", shrub, [](GenericAIObject* a) { return a->SayFriendlyFire(); }, "speech", "SP",
         true},
        {"goliath dead", goliath, [](GenericAIObject* a) { return a->SayDead(); }, "", "GOL50001_Dead", true},
    };
    for (const Case& c : cases) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(std::string(c.speaker) + (open ? " open" : " closed"));
            // A delay of 0 from now is over at once, and one of 30 s is still running when the cue
            // is called.
            m_game->m_aiTimers.voice = AITimer{g_kivClock.now, open ? 0.0f : 30.0f, 30.0f, 45.0f};
            m_game->m_aiTimers.death = AITimer{g_kivClock.now, open ? 0.0f : 30.0f, 30.0f, 45.0f};
            // A new speaker for each pass: one that had already spoken would keep its old line and
            // could not show silence.
            GenericAIObject* ai = c.make();
            // Only whether the gap name is empty matters here. "q112 dead" has none, so it must
            // play and answer true even with 30 s left on both gaps.
            const bool plays = open || c.gap[0] == '\0';
            EXPECT_EQ(c.say(ai), plays && c.answer);
            if (plays)
                EXPECT_EQ(Line(ai).substr(0, c.line.size()), c.line) << Line(ai);
            else
                EXPECT_EQ(Line(ai), "");
            ai->Remove();
        }
    }
}

}  // namespace
