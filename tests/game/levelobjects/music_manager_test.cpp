#include "game/levelobjects/music_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/audio_writer.h"

namespace {

// An enemy character that has the player as its target.
class FightingAI : public GenericAIObject {};

class MusicTest : public LevelObjectTest {
  protected:
    // A level of the environment type whose audio chunk holds the named music tracks.
    void LoadMusicLevel(int32_t envType, const std::vector<std::string>& tracks, bool withPlayer,
                        std::vector<PropValue> globals = {}) {
        globals.insert(globals.begin(), PropValue::String("behavior", "global_settings"));
        SampleLevel level =
            Level({{"mission_props",
                    {PropValue::String("behavior", "mission"), PropValue::Int("env_type", envType)}},
                   {"globals_props", globals},
                   {"hero_props", {}}},
                  {PlaceInstance("mission", 0, 0, 0), PlaceInstance("globals", 0, 0, 0),
                   PlaceInstance("hero", 0, 0, 0)});
        for (const std::string& track : tracks) {
            AudioDefSpec music;
            music.name = track;
            music.flags = KIV_DEF_MUSIC;
            music.data = Samples16(Ramp16(22050, 7));
            level.sounds.push_back(music);
        }
        Load(level);
        if (withPlayer) m_game->m_player = Instance(3);
    }
    void TearDown() override {
        if (m_game) m_game->m_player = nullptr;
        LevelObjectTest::TearDown();
    }
    MusicManager* Music() { return m_game->m_music; }
    // The name of the track the music manager plays, or "".
    std::string Playing() {
        KIV_Audio* audio = m_game->GetAudio();
        const int32_t handle = Music()->GetMusicHandle();
        return handle != 0 && audio->IsPlaying(handle) ? audio->GetSoundName(handle) : "";
    }
    // Enemies near the player, each fighting it.
    void AddFighters(int count) {
        for (int i = 0; i < count; ++i) {
            auto* fighter = new FightingAI();
            fighter->Init(nullptr, nullptr, nullptr, nullptr);  // joins the AI characters (list 4)
            fighter->SetTarget(m_game->m_player, 1);
            m_fighters.push_back(fighter);
        }
    }
    std::vector<FightingAI*> m_fighters;
};

TEST_F(MusicTest, TracksComeFromTheEnvironmentTable) {
    EXPECT_STREQ(MusicManager::GetTrack(1, MUSIC_AMBIENT), "l1amb");
    EXPECT_STREQ(MusicManager::GetTrack(3, MUSIC_BATTLE), "l3bat");
    EXPECT_STREQ(MusicManager::GetTrack(5, MUSIC_STEALTH), "stealth");
    EXPECT_STREQ(MusicManager::GetTrack(2, MUSIC_SKIRMISH_1), "skirm1");
    EXPECT_STREQ(MusicManager::GetTrack(4, MUSIC_DEFEAT), "l4def");
    EXPECT_EQ(MusicManager::GetTrack(0, MUSIC_AMBIENT), nullptr);
    EXPECT_EQ(MusicManager::GetTrack(6, MUSIC_AMBIENT), nullptr);
}

TEST_F(MusicTest, FrontEndStartsItsAmbientTrackAndHoldsIt) {
    LoadMusicLevel(3, {"l2amb", "l3amb"}, false);
    Frames(3, 0.25);  // the first second holds
    EXPECT_EQ(Music()->GetState(), MUSIC_SILENCE);
    Frames(2, 0.25);
    EXPECT_EQ(Music()->GetState(), MUSIC_AMBIENT);
    EXPECT_EQ(Playing(), "l2amb");  // without a player, whatever the environment
    EXPECT_GT(Music()->GetHoldTimer(), 500000.0f);
}

TEST_F(MusicTest, FightingEnemiesStartTheBattleAndQuietDownToSilence) {
    LoadMusicLevel(
        2, {"l2amb", "l2bat"}, true,
        {PropValue::Float("music_play_delay_min", 2.0f), PropValue::Float("music_play_delay_max", 3.0f)});
    AddFighters(4);  // music_agro_battle 4
    Frames(5, 0.25);
    EXPECT_EQ(Music()->GetBattleCount(), 4u);
    EXPECT_EQ(Music()->GetState(), MUSIC_BATTLE);
    EXPECT_EQ(Playing(), "l2bat");
    EXPECT_GT(m_game->m_aiGlobals.musicSkirmLastTime, 0.0f);

    for (FightingAI* fighter : m_fighters) fighter->Remove();
    Frames(45, 0.25);  // the battle holds 10 s, then the next scan finds nobody
    EXPECT_EQ(Music()->GetState(), MUSIC_SILENCE);
    EXPECT_EQ(Playing(), "");
    // Silence holds for the play time clamped to the delays.
    EXPECT_GE(Music()->GetHoldTimer(), 2.0f - 1.0f);
    EXPECT_LE(Music()->GetHoldTimer(), 3.0f);
}

TEST_F(MusicTest, MusicFallsSilentAfterItsPlayTime) {
    LoadMusicLevel(
        2, {"l2amb"}, true,
        {PropValue::Float("music_play_time", 12.0f), PropValue::Float("music_play_delay_min", 4.0f),
         PropValue::Float("music_play_delay_max", 6.0f)});
    Frames(5, 0.25);
    EXPECT_EQ(Playing(), "l2amb");
    Frames(44, 0.25);  // 11 s of play
    EXPECT_EQ(Music()->GetState(), MUSIC_AMBIENT);
    Frames(5, 0.25);
    EXPECT_EQ(Music()->GetState(), MUSIC_SILENCE);
    EXPECT_EQ(Playing(), "");
    EXPECT_GT(Music()->GetHoldTimer(), 5.0f);  // 12 s of play, clamped to 6
}

TEST_F(MusicTest, VictoryIsPlayedOnlyOverRunningMusic) {
    LoadMusicLevel(2, {"l2amb", "l2vic"}, true);
    Music()->SetVictory(0);  // no music yet: the scan decides as usual
    Frames(5, 0.25);
    EXPECT_EQ(Music()->GetState(), MUSIC_AMBIENT);
    Music()->SetVictory(0);
    Frame(0.25);
    EXPECT_EQ(Music()->GetState(), MUSIC_VICTORY);
    // The victory follows the running track at its next boundary.
    const KIV_AudioDefinition* next = m_game->GetAudio()->GetPendingMusic();
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->name, "l2vic");
}

// The end of a mission pauses the game in the frame it asks for its track
// (the success text, the statistics or the failure page); the victory of
// variant 0 and the defeat, the tracks that play on through pauses, start
// there at once over the paused track, even when none played, or when the
// defeat was chosen before (at the player's death) and still waits for the
// end of the segment that plays. Other requests wait for the game to go on.
TEST_F(MusicTest, TheMissionsEndStartsItsTrackOverThePause) {
    const struct {
        const char* what;
        bool defeat;
        int variant;
        bool musicFirst;
        bool askedBefore;
        const char* track;  // "" when nothing starts
    } cases[] = {
        {"victory", false, 0, true, false, "l2vic"},
        {"defeat", true, 0, true, false, "l2def"},
        {"victory without music", false, 0, false, false, "l2vic"},
        {"defeat waiting behind the track", true, 0, true, true, "l2def"},
        {"an objective's victory", false, 1, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadMusicLevel(2, {"l2amb", "l2vic", "l2def"}, true);
        if (c.musicFirst) {
            Frames(5, 0.25);
            ASSERT_EQ(Playing(), "l2amb");
        }
        if (c.askedBefore) {
            Music()->SetDefeat();
            Frame(0.25);
            ASSERT_EQ(Music()->GetState(), MUSIC_DEFEAT);
            ASSERT_EQ(Playing(), "l2amb");  // the defeat follows at the end of its segment
        }
        const int32_t before = Music()->GetState();
        m_game->Pause(true, true);
        if (c.defeat)
            Music()->SetDefeat();
        else
            Music()->SetVictory(c.variant);
        Frames(3, 0.25);
        KIV_Audio* audio = m_game->GetAudio();
        if (c.track[0] == 0) {
            EXPECT_EQ(Music()->GetState(), before);
            EXPECT_EQ(Playing(), "l2amb");
            EXPECT_EQ(audio->GetPendingMusic(), nullptr);
        } else {
            EXPECT_EQ(Music()->GetState(), c.defeat ? MUSIC_DEFEAT : MUSIC_VICTORY);
            EXPECT_EQ(Playing(), c.track);
            const KIV_AudioVoice* voice = audio->FindVoice(Music()->GetMusicHandle());
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(voice->flags & (KIV_VOICE_PAUSED | KIV_VOICE_NEVER_PAUSED), KIV_VOICE_NEVER_PAUSED);
            EXPECT_EQ(audio->GetMusicHandle(), Music()->GetMusicHandle());  // the only music
        }
        m_game->Pause(false, true);
    }
}

TEST_F(MusicTest, AnEnvironmentWithoutTracksChangesStateButPlaysNothing) {
    LoadMusicLevel(0, {"l2amb"}, true);
    Frames(5, 0.25);
    EXPECT_EQ(Music()->GetState(), MUSIC_AMBIENT);
    EXPECT_EQ(Music()->GetMusicHandle(), 0);
}

}  // namespace
