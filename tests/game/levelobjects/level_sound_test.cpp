// Level objects that play sounds, on levels whose audio chunk defines them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_audio/kiv_audio_emitters.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/audio_writer.h"

namespace {

std::vector<AudioDefSpec> Sounds(const std::vector<std::string>& names) {
    std::vector<AudioDefSpec> sounds;
    for (const std::string& name : names) {
        AudioDefSpec sound;
        sound.name = name;
        sound.data = Samples16(Ramp16(2205, 5));
        sounds.push_back(sound);
    }
    return sounds;
}

// "min_delay" gives both bounds: a level that sets it gets a fixed interval;
// without it one-shots come every 3 to 5 seconds. "max_delay" is no key of
// the ambient object.
TEST_F(LevelObjectTest, AmbientObjectSettingTheMinimumDelayGetsAFixedInterval) {
    const struct {
        const char* what;
        std::vector<PropValue> values;
        float minDelay, maxDelay;
    } cases[] = {
        {"defaults", {}, 3.0f, 5.0f},
        {"both keys", {PropValue::Float("min_delay", 1.0f), PropValue::Float("max_delay", 8.0f)}, 1.0f, 1.0f},
        {"minimum only", {PropValue::Float("min_delay", 4.5f)}, 4.5f, 4.5f},
        {"maximum only", {PropValue::Float("max_delay", 8.0f)}, 3.0f, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PropValue> values = c.values;
        values.push_back(PropValue::String("loop1", "none"));  // ends the loops at once
        values.push_back(PropValue::String("loop2", "wind"));
        values.push_back(PropValue::String("oneshot1", "bird"));
        SampleLevel level = Level({{"ambience_props", {PropValue::String("behavior", "ambient")}}},
                                  {PlaceInstance("ambience", 10, 20, 0, values)});
        level.sounds = Sounds({"wind", "bird"});
        m_game->GetAudio()->SetNextHandle(5000);  // the emitter takes the next handle as its id
        Load(level);
        KIV_AmbientEmitterSet* emitters = m_game->GetAudio()->GetEmitters();
        ASSERT_EQ(emitters->Count(), 1u);
        KIV_AmbientEmitter* emitter = emitters->Find(5000);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->loopCount, 0u);
        EXPECT_EQ(emitter->oneShotCount, 1u);
        EXPECT_FLOAT_EQ(emitter->minDelay, c.minDelay);
        EXPECT_FLOAT_EQ(emitter->maxDelay, c.maxDelay);
        EXPECT_FLOAT_EQ(emitter->minDistance, 100.0f);
        EXPECT_FLOAT_EQ(emitter->maxDistance, 300.0f);
        EXPECT_FLOAT_EQ(emitter->position[0], 10.0f);
    }
}

// The load leaves the audio system silent; a mission that nothing pauses
// at its start (no start text, no entry save, no front-end page over it) is
// heard at the options' volumes from the end of its first frame.
TEST_F(LevelObjectTest, ALevelIsHeardFromTheEndOfItsFirstFrame) {
    SampleLevel level = Level({{"mission_props", {PropValue::String("behavior", "mission")}}},
                              {PlaceInstance("mission", 0, 0, 0)});
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    KIV_Audio* audio = m_game->GetAudio();
    m_game->m_options.m_soundVolume = 0.5f;
    m_game->m_options.m_voiceVolume = 0.25f;
    m_game->m_options.m_musicVolume = 1.0f;
    Load(level);
    ASSERT_NE(m_game->m_player, nullptr);
    EXPECT_FALSE(m_game->IsPaused());
    EXPECT_FLOAT_EQ(audio->GetSfxVolume(), audio->AttenuationCurve(0.5f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(audio->GetSpeechVolume(), audio->AttenuationCurve(0.75f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), 0.0f);
    // Loading the level again silences it until its first frame has run.
    m_game->LoadLevelNarrow(level.name.c_str(), 0, false);
    EXPECT_FLOAT_EQ(audio->GetSfxVolume(), KIV_AUDIO_SILENT_DB);
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), KIV_AUDIO_SILENT_DB);
    Frame(0.0);
    EXPECT_FLOAT_EQ(audio->GetSfxVolume(), audio->AttenuationCurve(0.5f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), 0.0f);
}

TEST_F(LevelObjectTest, SoundEarWithOnlyThePlayersLineAlwaysSpeaksIt) {
    SampleLevel level = Level({{"ear_props",
                                {PropValue::String("behavior", "sound_ear"), PropValue::Word("trigger_id", 8),
                                 PropValue::Bool("reapeat", true), PropValue::Float("max_distance", 1.0f)}},
                               {"hero_props", {}}},
                              {PlaceInstance("ear", 0, 0, 0, {PropValue::String("roman_sound", "rom_look")}),
                               PlaceInstance("hero", 5000, 0, 0)});
    level.sounds = Sounds({"rom_look"});
    Load(level);
    m_game->m_player = Instance(2);  // far beyond the ear's range: the player needs none
    for (int i = 0; i < 3; ++i) {
        const uint32_t before = KIV_Audio::GetStartCount();
        Send(8);
        EXPECT_EQ(KIV_Audio::GetStartCount(), before + 1);
    }
    m_game->m_player = nullptr;
}

TEST_F(LevelObjectTest, GroupDismayIsSpokenByThePlayerWithoutTeammates) {
    SampleLevel level =
        Level({{"mission_props", {PropValue::String("behavior", "mission")}}, {"hero_props", {}}},
              {PlaceInstance("mission", 0, 0, 0), PlaceInstance("hero", 0, 0, 0)});
    level.sounds = Sounds({"ROM50039_Dismay", "ROM50040_Dismay", "ROM50062_Dismay", "ROM50174_Dismay",
                           "ROM50202_Dismay", "ROM50210_Dismay", "ROM50045_Ambient"});
    Load(level);
    m_game->m_player = Instance(2);
    AITimers& timers = m_game->m_aiTimers;
    for (int i = 0; i < 4; ++i) {
        timers.groupKillTimer = 0.0f;
        timers.groupKillLevel = 3.0f;  // group_kill_needed
        const uint32_t before = KIV_Audio::GetStartCount();
        Frame(0.1);
        EXPECT_EQ(KIV_Audio::GetStartCount(), before + 1) << i;
        EXPECT_FLOAT_EQ(timers.groupKillLevel, 0.0f);
        EXPECT_GE(timers.groupKillTimer, 30.0f - 0.2f);  // the next cue waits for the group-kill delay
    }
    m_game->m_player = nullptr;
}

}  // namespace
