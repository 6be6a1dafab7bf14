// The bonus levels "lev_bonus_1" to "lev_bonus_5": short fights on open
// grass, the first against one bow soldier, each next one against one
// more, standing in a ring ahead of the player. They are listed with the
// levels to play again once unlocked. The first four give the player two
// seconds: when their timer runs out the level fails, each for a reason of
// its own (the mission's own failure, then its first, second and third).
// In each, the player's opening line comes from a sound ear, and the
// level's texts are written in its own, wider font.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tests/support/font_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

constexpr uint32_t kBonusStart = 700, kBonusOutOfTime = 701;
constexpr float kBonusSeconds = 2.0f;

// The mission's failure trigger and text of each bonus level with a time
// limit: the base failure's keys, then the numbered ones.
struct BonusFailure {
    const char* trigger;
    const char* text;
    const char* key;
};
constexpr BonusFailure kBonusFailures[] = {
    {"receive_trigger_failure", "failure_text", "ui_bonus_failed_slow"},
    {"receive_trigger_failure_1", "failure_text_1", "ui_bonus_failed_time"},
    {"receive_trigger_failure_2", "failure_text_2", "ui_bonus_failed_held"},
    {"receive_trigger_failure_3", "failure_text_3", "ui_bonus_failed_field"},
};

// The bonus levels' own font: the default font's glyphs spread wider, each
// advancing 8 pixels instead of 6, on a page "ui_font_bonus" of the level's
// texture bank.
void AddBonusFont(SampleLevel* level) {
    PixelFont font = MakePixelFont();
    for (FontGlyph& glyph : font.abc.glyphs) glyph.advance = 8;
    // The bank's texels run bottom row first; the glyph file counts v from the top.
    std::vector<uint32_t> texels(font.pixels.size());
    const size_t side = font.abc.pageWidth;
    for (size_t y = 0; y < side; ++y)
        std::copy_n(font.pixels.begin() + std::ptrdiff_t(y * side), side, texels.begin() + std::ptrdiff_t((side - 1 - y) * side));
    level->patterns.push_back(PixelTexture("ui_font_bonus", 7, texels));
    level->font = WriteFontChunk("ui_font_bonus", WriteFontAbc(font.abc));
}

}  // namespace

std::vector<SampleLevel> BonusLevels() {
    std::vector<SampleLevel> levels;
    for (int number = 1; number <= kSampleBonusLevels; ++number) {
        SampleLevel level = AIGrassLevel("lev_bonus_" + std::to_string(number), true, 4, -20.0f);
        AddSamplePlayer(&level, 0.0f, -12.0f, 0.0f);
        AddSampleSoldiers(&level, true);
        for (int i = 0; i < number; ++i) {
            const float angle = 6.2831853f * float(i) / float(number);
            level.instances.push_back(
                PlaceInstance("Grunt_Soldier", 6.0f * std::sin(angle), 6.0f + 6.0f * std::cos(angle), 0.0f));
        }
        // As the fight starts the player calls out to the archers: a sound
        // ear hears the start trigger and gives the player its line.
        level.tables.front().values.push_back(PropValue::Word("send_trigger_start", kBonusStart));
        level.tables.push_back({"bonus_ear_props",
                                {PropValue::String("behavior", "sound_ear"),
                                 PropValue::Word("trigger_id", kBonusStart)}});
        level.templates.push_back({"bonus_ear", {}, {}, "bonus_ear_props"});
        InstanceSpec ear = PlaceInstance("bonus_ear", 0.0f, -12.0f, 0.0f);
        ear.values.push_back(PropValue::String("roman_sound", "ROM50901_Bonus"));
        level.instances.push_back(ear);
        AudioDefSpec line = Tone("ROM50901_Bonus", 260.0f, 0.4f, 3000.0f);
        line.flags = kSampleSpeechFlag;
        level.sounds.push_back(line);
        if (number - 1 < int(std::size(kBonusFailures))) {
            const BonusFailure& failure = kBonusFailures[number - 1];
            std::vector<PropValue>& mission = level.tables.front().values;
            mission.push_back(PropValue::Word(failure.trigger, kBonusOutOfTime));
            mission.push_back(PropValue::String(failure.text, failure.key));
            level.tables.push_back({"bonus_timer_props",
                                    {PropValue::String("behavior", "timer"),
                                     PropValue::Word("receive_trigger_activate", kBonusStart),
                                     PropValue::String("send_trigger_time_1", TriggerAt(kBonusOutOfTime, kBonusSeconds)),
                                     PropValue::Bool("display", true),
                                     PropValue::Float("countdown_time", kBonusSeconds)}});
            level.templates.push_back({"bonus_timer", {}, {}, "bonus_timer_props"});
            level.instances.push_back(PlaceInstance("bonus_timer", 0.0f, 0.0f, 0.0f));
        }
        AddSampleSky(&level);
        AddSampleMissionInterface(&level);
        AddBonusFont(&level);
        levels.push_back(std::move(level));
    }
    return levels;
}
