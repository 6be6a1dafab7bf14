// Subtitles: tracks bound from the UI chunk, cues found by time, the speaker
// table's places and colours, and the in-game subtitles of spoken sounds.
#include <cmath>
#include <cstring>
#include <string>

#include "game/ui/message_lines.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

class SubtitlesTest : public UiTest {
  protected:
    // One track "intro" whose cues come unsorted: [4, 6] by the speaker, [0, 2] by Info.
    void Bind(const std::string& speaker) {
        UiChunkSpec spec;
        const uint32_t who = uint32_t(UiNameIndex(spec.textKeys, speaker));
        const uint32_t info = uint32_t(UiNameIndex(spec.textKeys, "Info"));
        const uint32_t line = uint32_t(UiNameIndex(spec.textKeys, "sub_line"));
        const uint32_t note = uint32_t(UiNameIndex(spec.textKeys, "sub_note"));
        spec.tracks = {{"other", 0, 0}, {"intro", 2, 0}};
        spec.cues = {{4.0f, 6.0f, who, line}, {0.0f, 2.0f, info, note}};
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadTexts({{"sub_line", u"WWWWWWWW"}, {"sub_note", u"WWWWWWWW"}}));
        ASSERT_TRUE(LoadUi(spec));
        m_ui->SetupLevel();
        m_track = FindSubtitleTrack("movies\\INTRO.pcv");
        ASSERT_NE(m_track, nullptr);
    }
    // Pixels of the colour's hue in the band of rows around y (the glyphs' filtered
    // edges give darker shades of it): each channel the colour's, scaled alike.
    int CountColour(float y, uint32_t colour) {
        int n = 0;
        for (float x = 0.3f; x < 0.7f; x += 0.002f)
            for (float dy = -0.03f; dy < 0.03f; dy += 0.004f) n += Shade(Pixel(x, y + dy), colour) ? 1 : 0;
        return n;
    }
    static bool Shade(uint32_t pixel, uint32_t colour) {
        const float b = float(pixel & 0xFF), cb = float(colour & 0xFF);
        if (b < 0.5f * cb) return false;  // dark shadow or background
        const float k = b / cb;
        for (int s = 8; s <= 16; s += 8) {
            const float p = float(pixel >> s & 0xFF), c = float(colour >> s & 0xFF);
            if (std::fabs(p - k * c) > 8.0f) return false;
        }
        return true;
    }
    void Draw(float time, bool subtitlesOn) {
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        DrawSubtitle(m_track, time, subtitlesOn);
        m_device->EndScene();
    }

    const SubtitleTrack* m_track = nullptr;
};

TEST_F(SubtitlesTest, CuesAreFoundByTimeWithTheirEndsIncluded) {
    Bind("Rome");
    EXPECT_EQ(GetSubtitleTrackCount(), 2u);
    EXPECT_EQ(FindSubtitleTrack("movies\\other.pcv")->cueCount, 0u);
    EXPECT_EQ(FindSubtitleTrack("movies\\missing.pcv"), nullptr);
    EXPECT_EQ(FindSubtitleCue(FindSubtitleTrack("other"), 1.0f), nullptr);
    const struct {
        float time;
        const char* key;  // null: no cue
    } cases[] = {{-1.0f, nullptr}, {0.0f, "sub_note"}, {2.0f, "sub_note"}, {3.0f, nullptr},
                 {4.0f, "sub_line"}, {6.0f, "sub_line"}, {6.01f, nullptr}};
    for (const auto& c : cases) {
        const SubtitleCue* cue = FindSubtitleCue(m_track, c.time);
        if (c.key == nullptr) {
            EXPECT_EQ(cue, nullptr) << c.time;
        } else {
            ASSERT_NE(cue, nullptr) << c.time;
            EXPECT_STREQ(cue->key, c.key) << c.time;
        }
    }
    EXPECT_STREQ(FindSubtitleCue(m_track, 5.0f)->speaker->name, "Rome");
    // Binding the same tracks again changes nothing; clearing forgets them.
    const SubtitleTrack* before = m_track;
    m_ui->SetupLevel();
    EXPECT_EQ(FindSubtitleTrack("intro"), before);
    ClearSubtitleTracks();
    EXPECT_EQ(FindSubtitleTrack("intro"), nullptr);
}

TEST_F(SubtitlesTest, SpeakersGiveThePlaceAndColourAndInfoIsShownWithSubtitlesOff) {
    Bind("NOBODY_WE_KNOW");
    const SubtitleCue* cue = FindSubtitleCue(m_track, 5.0f);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->speaker, &g_subtitleSpeakers[SUBTITLE_FALLBACK_SPEAKER]);
    // The unknown speaker draws in 0x8080ff at y 0.15 with subtitles on, and not at all with them off.
    Draw(5.0f, true);
    EXPECT_GT(CountColour(0.15f, 0x8080ff), 10);
    Draw(5.0f, false);
    EXPECT_EQ(CountColour(0.15f, 0x8080ff), 0);
    // "Info" draws at y 0.5 in 0xc0c0c0 even with subtitles off.
    Draw(1.0f, false);
    EXPECT_GT(CountColour(0.5f, 0xc0c0c0), 10);
    EXPECT_EQ(CountColour(0.15f, 0xc0c0c0), 0);
    Draw(3.0f, true);  // between the cues
    EXPECT_EQ(CountColour(0.5f, 0xc0c0c0), 0);
}

TEST_F(SubtitlesTest, SpokenSoundsBecomeMessageLinesWhileInGameSubtitlesAreOn) {
    ASSERT_TRUE(LoadTexts({{"vo_rome_hello", u"Rome: Hello"}}));
    MessageLines* lines = m_game->m_messageLines;
    lines->Clear();
    m_game->m_options.m_SubtitlesGame = false;
    ShowSoundSubtitle("vo_rome_hello", 0);
    EXPECT_EQ(lines->GetLineCount(), 0);
    m_game->m_options.m_SubtitlesGame = true;
    ShowSoundSubtitle("vo_rome_hello", 0);
    ShowSoundSubtitle("vo_rome_hello", 1);
    ShowSoundSubtitle("vo_no_text", 0);  // a sound without a text adds nothing
    ASSERT_EQ(lines->GetLineCount(), 2);
    EXPECT_EQ(Wide(lines->GetLine(0)), u"Rome: Hello");
    EXPECT_EQ(lines->GetColour(0), 1);
    EXPECT_EQ(lines->GetColour(1), 4);
}

TEST(SubtitleBindingTest, CuesOutsideTheirArraysAreNotBound) {
    const char* keys[] = {"Rome", "sub_line"};
    StoredSubtitleCue cues[2] = {{0.0f, 1.0f, 0, 1}, {1.0f, 2.0f, 0, 2}};
    StoredSubtitleTrack track{};
    std::memcpy(track.name, "intro", 6);
    track.cueCount = 2;
    track.firstCue = 1;
    EXPECT_FALSE(BindSubtitleTracks(1, &track, 2, cues, keys, 2)) << "the track runs past the cues";
    track.firstCue = 0;
    EXPECT_FALSE(BindSubtitleTracks(1, &track, 2, cues, keys, 2)) << "a cue's text is no key";
    track.cueCount = 1;
    EXPECT_TRUE(BindSubtitleTracks(1, &track, 2, cues, keys, 2));
    EXPECT_NE(FindSubtitleTrack("intro"), nullptr);
    ClearSubtitleTracks();
}

}  // namespace
