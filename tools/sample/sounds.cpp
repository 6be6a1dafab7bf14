// The sample world's sounds: every sound is a short tone (a fading sine),
// named as the game looks it up; the sounds of every level (wind, bird, the
// music track and its victory and defeat), the menus', the peasants', the
// player's and the soldiers' (screams, death lines, battle music); the
// streamed music file; the controller rumbles every level carries.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/support/audio_writer.h"
#include "tests/support/rumble_writer.h"
#include "tools/sample/sample_parts.h"

constexpr uint32_t kSoundRate = 22050;

// A mono tone of the given length, fading in and out so it starts and ends quietly.
AudioDefSpec Tone(const std::string& name, float hz, float seconds, float amplitude) {
    const size_t count = size_t(seconds * kSoundRate);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double fade = std::min(1.0, std::min(double(i), double(count - i)) / 500.0);
        samples[i] = int16_t(amplitude * fade * std::sin(2.0 * M_PI * hz * double(i) / kSoundRate));
    }
    AudioDefSpec d;
    d.name = name;
    d.rate = kSoundRate;
    d.data = Samples16(samples);
    return d;
}

// The controller rumbles every level carries: a short thud and a humming loop.
std::vector<RumbleSpec> Rumbles() {
    RumbleSpec thud;
    thud.name = "rumble_thud";
    thud.motors[0] = {0.0f, 0.05f, 0.1f, 0.2f, 0.0f, 0.1f, 0.35f, 1.0f, 1.0f, 1};
    RumbleSpec hum;
    hum.name = "rumble_engine_lp";
    hum.motors[1] = {0.0f, 0.2f, 0.0f, 0.0f, 0.6f, 0.5f, 1.0f, 4.0f, 0.5f, 2};
    return {thud, hum};
}

// The music track the music manager starts while there is no player: a
// segment streamed from a WAV file (with a chunk of text before its samples,
// as sound tools write them) that follows itself.
constexpr char kMusicFile[] = "music\\l2amb.wav";

std::string MusicWav() {
    return RiffBuilder()
        .Chunk("LIST", std::string("INFOISFT\x0c\0\0\0sample data\0", 24))
        .Format(1, 1, kSoundRate, 16)
        .Chunk("data", Tone("l2amb", 220.0f, 2.0f, 2000.0f).data)
        .Build();
}

// The sounds every level carries: a wind loop and a bird call for its
// ambient emitter, and the music track.
std::vector<AudioDefSpec> LevelSounds() {
    constexpr uint32_t kStreamedMusic = 0x40 | 0x2000000;
    AudioDefSpec music;
    music.name = "l2amb";
    music.flags = kStreamedMusic;
    music.streamName = kMusicFile;
    music.follow = {"l2amb"};
    // The victory and defeat tracks play the same segment once.
    AudioDefSpec victory = music, defeat = music;
    victory.name = "l2vic";
    defeat.name = "l2def";
    victory.follow.clear();
    defeat.follow.clear();
    return {Tone("amb_wind_lp", 110.0f, 2.0f, 3000.0f), Tone("amb_bird", 1760.0f, 0.2f, 6000.0f), music,
            victory, defeat};
}

// The menus' sounds: the selection moving, the one-entry select, the three
// command sounds one of which plays at random, and going back.
std::vector<AudioDefSpec> MenuSounds() {
    return {Tone("ui_move", 660.0f, 0.05f, 2500.0f),     Tone("ui_select", 880.0f, 0.08f, 2500.0f),
            Tone("ui_select_1", 784.0f, 0.08f, 2500.0f), Tone("ui_select_2", 831.0f, 0.08f, 2500.0f),
            Tone("ui_select_3", 880.0f, 0.08f, 2500.0f), Tone("ui_cancel", 392.0f, 0.1f, 2500.0f)};
}

// The peasants' cues and lines: picked up, dropped off, and what the
// peasant, the player and a companion say then; and the sheep's cries; short tones.
const std::vector<AudioDefSpec>& PeasantSounds() {
    static const std::vector<AudioDefSpec> sounds = [] {
        std::vector<AudioDefSpec> list = {Tone("ui_peasant_pickup", 660.0f, 0.2f, 3000.0f),
                                          Tone("ui_peasant_release", 520.0f, 0.2f, 3000.0f),
                                          Tone("ctr_sheep_scream_1", 900.0f, 0.3f, 3000.0f),
                                          Tone("ctr_sheep_scream_2", 950.0f, 0.3f, 3000.0f),
                                          Tone("ctr_sheep_scream_3", 1000.0f, 0.3f, 3000.0f)};
        for (const char* name :
             {"PE150042_PeasantPickUp", "PE150044_PeasantPickUp", "PE150045_PeasantPickUp",
              "PE150046_PeasantPickUp", "PE150047_PeasantPickUp", "PE150048_PeasantPickUp",
              "PE150049_PeasantPickUp", "PE150050_PeasantPickUp", "PE150053_PeasantPickUp",
              "PE150054_PeasantPickUp", "PE150055_PeasantPickUp", "PE250035_PeasantPickUp",
              "PE250037_PeasantPickUp", "PE250038_PeasantPickUp", "PE250039_PeasantPickUp",
              "PE250040_PeasantPickUp", "PE250041_PeasantPickUp", "PE250042_PeasantPickUp",
              "PE250046_PeasantPickUp", "PE250047_PeasantPickUp", "PE250048_PeasantPickUp",
              "ROM50195_PeasantPickUp", "ROM50196_PeasantPickUp", "ROM50198_PeasantPickUp",
              "Q1150178_PeasantPickUp", "Q1150180_PeasantPickUp", "PE150051_PeasantDropOff",
              "PE150052_PeasantDropOff", "PM154001_PeasantDropOff", "PM154003_PeasantDropOff",
              "PM154005_PeasantDropOff", "PM154009_PeasantDropOff", "PM154011_PeasantDropOff",
              "PE250043_PeasantDropOff", "PE250044_PeasantDropOff", "PE250045_PeasantDropOff",
              "PM254002_PeasantDropOff", "PM254006_PeasantDropOff", "PM254008_PeasantDropOff",
              "PM254010_PeasantDropOff", "ROM50197_PeasantDropOff", "ROM50199_PeasantDropOff",
              "Q1150173_PeasantDropOff", "Q1150179_PeasantDropOff", "Q1150181_PeasantDropOff",
              "JON50185_PeasantDropOff"})
            list.push_back(Tone(name, 440.0f, 0.3f, 2000.0f));
        return list;
    }();
    return sounds;
}

// The sounds the player makes: its breath, its own voice lines, the jet
// pack's wings and turns, the punching glove, melee hits and the dry fire of
// each weapon; short tones, a voice an octave below the others.
std::vector<AudioDefSpec> PlayerSounds() {
    std::vector<std::string> names = {
        "fol_breath_light_short_1", "fol_breath_light_short_2", "fol_breath_heavy_short_1",
        "fol_breath_heavy_short_2", "veh_jumper_wings_out",     "veh_jumper_wings_in",
        "veh_jumper_glide_lp",      "veh_jumper_turn_1",        "veh_jumper_turn_2",
        "wpn_puncher_glove_on",     "wpn_puncher_ding",         "wpn_puncher_cheer",
        "wpn_machgun_dry_fire_1",   "wpn_rifle_dry_fire_1",     "wpn_rifle_dry_fire_2",
        "wpn_rocket_dry_fire_2",    "wpn_mortar_dry_fire",      "ROM50103_Sniper",
        "ROM50104_Sniper",          "ui_pickup_health"};
    auto numbered = [&names](const char* format, int first, int last) {
        for (int n = first; n <= last; ++n) {
            char name[48];
            std::snprintf(name, sizeof(name), format, n);
            names.push_back(name);
        }
    };
    numbered("fol_breath_heavy_%d", 1, 4);
    numbered("wpn_puncher_hit_%d", 1, 3);
    numbered("wpn_kungfu_hit_%d", 1, 8);
    numbered("wpn_kungfu_kick_%d", 1, 4);
    numbered("rom500%d_Dead", 63, 68);
    numbered("rom500%d_Help", 59, 61);
    numbered("rom500%d_Hurt", 69, 77);
    for (const char* line : {"rom50044_Ambient", "rom50047_Ambient", "rom50048_Ambient", "rom50049_Ambient",
                             "rom50050_Ambient", "rom50171_Ambient"})
        names.push_back(line);
    std::vector<AudioDefSpec> sounds;
    for (const std::string& name : names) {
        const bool voice = name[0] == 'r' || name[0] == 'R';
        sounds.push_back(Tone(name, voice ? 220.0f : 440.0f, 0.1f, 2000.0f));
    }
    return sounds;
}

// The soldiers' screams when the player turns them upside down (five lines
// for each of their three voices) and their death lines (eight a voice, the
// usual three and the five others), the captains' too; and the battle music that the fighting
// starts, the music track's segment following itself.
std::vector<AudioDefSpec> SoldierSounds() {
    std::vector<AudioDefSpec> sounds;
    const auto line = [&](const char* format, int voice, int number) {
        char name[48];
        std::snprintf(name, sizeof(name), format, voice, number);
        sounds.push_back(Tone(name, 196.0f, 0.1f, 2000.0f));
    };
    for (int voice = 1; voice <= 3; ++voice) {
        for (int number = voice < 3 ? 79 : 78, last = number + 4; number <= last; ++number)
            line(voice < 3 ? "gr%d500%d_topsy_scream" : "GR%d500%d_Topsy_Scream", voice, number);
        const int first = voice < 3 ? 21 : 20;
        for (int number = first; number <= first + 7; ++number)
            line(voice < 3 ? "gr%d500%d_Dead" : "GR%d500%d_Dead", voice, number);
    }
    // The captains (of the alarm's troops): screams of their one voice and
    // death lines of both.
    for (int number = 81; number <= 85; ++number) line("ca%d500%d_topsy_scream", 1, number);
    for (int voice = 1; voice <= 2; ++voice)
        for (int number = 21; number <= 26; ++number) line("ca%d500%d_Dead", voice, number);
    line("ca%d500%d_Dead", 1, 36);
    AudioDefSpec battle = LevelSounds()[2];
    battle.name = "l2bat";
    battle.follow = {"l2bat"};
    sounds.push_back(battle);
    return sounds;
}
