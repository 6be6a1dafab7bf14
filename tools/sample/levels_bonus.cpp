// The bonus levels "lev_bonus_1" to "lev_bonus_5": short fights on open
// grass, the first against one bow soldier, each next one against one
// more, standing in a ring ahead of the player. They are listed with the
// levels to play again once unlocked.
#include <cmath>

#include "tools/sample/sample_parts.h"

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
        AddSampleSky(&level);
        levels.push_back(std::move(level));
    }
    return levels;
}
