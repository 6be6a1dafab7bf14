// The sample world's sounds: every sound is a short tone (a fading sine),
// named as the game looks it up; the sounds of every level (wind, bird, the
// music tracks), the menus', the peasants', the player's, and what each
// class of character plays (its voice lines among them); the streamed music
// files; the controller rumbles every level carries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "tests/support/audio_writer.h"
#include "tests/support/rumble_writer.h"
#include "tools/sample/sample_parts.h"

constexpr uint32_t kSoundRate = 22050;

// A mono tone of the given length, fading in and out so it starts and ends quietly.
AudioDefSpec Tone(const std::string& name, float hz, float seconds, float amplitude, uint32_t rate) {
    const size_t count = size_t(seconds * float(rate));
    const double fadeLength = 500.0 * rate / kSoundRate;
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double fade = std::min(1.0, std::min(double(i), double(count - i)) / fadeLength);
        samples[i] = int16_t(amplitude * fade * std::sin(2.0 * M_PI * hz * double(i) / rate));
    }
    AudioDefSpec d;
    d.name = name;
    d.rate = rate;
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

// The music tracks, each a segment streamed from a WAV file of its own (with
// a chunk of text before its samples, as sound tools write them): the
// tracks that loop (the ambient one, which the music manager also starts
// while there is no player, the battle, skirmish and stealth tracks, and the
// base-defence turret's) share one low tone; the victory rises through four
// notes and the defeat falls through four, each played once.
namespace {

std::string MusicWav(const std::vector<float>& notes, float seconds) {
    std::string samples;
    for (float hz : notes) samples += Tone("note", hz, seconds / float(notes.size()), 2000.0f).data;
    return RiffBuilder()
        .Chunk("LIST", std::string("INFOISFT\x0c\0\0\0sample data\0", 24))
        .Format(1, 1, kSoundRate, 16)
        .Chunk("data", samples)
        .Build();
}

AudioDefSpec MusicTrack(const std::string& name, const std::string& file,
                        std::vector<std::string> follow = {}) {
    constexpr uint32_t kStreamedMusic = 0x40 | 0x2000000;
    AudioDefSpec music;
    music.name = name;
    music.flags = kStreamedMusic;
    music.streamName = "music\\" + file + ".wav";
    music.follow = std::move(follow);
    return music;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> MusicFiles() {
    const float* victory = kVictoryNotes;
    const float* defeat = kDefeatNotes;
    return {{"music/l2amb.wav", MusicWav({kAmbientMusicHz}, 2.0f)},
            {"music/l2vic.wav", MusicWav({victory, victory + 4}, 2.0f)},
            {"music/l2def.wav", MusicWav({defeat, defeat + 4}, 2.0f)}};
}

// The sounds every level carries: a wind loop and a bird call for its
// ambient emitter, and the music tracks of its environment. A looping
// track follows itself, and at the end of a segment it hands over to any
// other track the music manager asks for (a segment's follow-on names are
// the tracks it may lead to).
std::vector<AudioDefSpec> LevelSounds() {
    const std::vector<std::string> looping = {"l2amb", "stealth", "skirm2", "l2bat", "skirm1"};
    std::vector<AudioDefSpec> sounds = {Tone("amb_wind_lp", 110.0f, 2.0f, 3000.0f),
                                        Tone("amb_bird", 1760.0f, 0.2f, 6000.0f)};
    for (const std::string& name : looping) {
        std::vector<std::string> follow = {name};
        for (const std::string& other : looping)
            if (other != name) follow.push_back(other);
        follow.push_back("l2vic");
        follow.push_back("l2def");
        sounds.push_back(MusicTrack(name, "l2amb", follow));
    }
    sounds.push_back(MusicTrack("l2vic", "l2vic"));
    sounds.push_back(MusicTrack("l2def", "l2def"));
    return sounds;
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
             {"PE150042_PeasantPickUp",  "PE150044_PeasantPickUp",  "PE150045_PeasantPickUp",
              "PE150046_PeasantPickUp",  "PE150047_PeasantPickUp",  "PE150048_PeasantPickUp",
              "PE150049_PeasantPickUp",  "PE150050_PeasantPickUp",  "PE150053_PeasantPickUp",
              "PE150054_PeasantPickUp",  "PE150055_PeasantPickUp",  "PE250035_PeasantPickUp",
              "PE250037_PeasantPickUp",  "PE250038_PeasantPickUp",  "PE250039_PeasantPickUp",
              "PE250040_PeasantPickUp",  "PE250041_PeasantPickUp",  "PE250042_PeasantPickUp",
              "PE250046_PeasantPickUp",  "PE250047_PeasantPickUp",  "PE250048_PeasantPickUp",
              "ROM50195_PeasantPickUp",  "ROM50196_PeasantPickUp",  "ROM50198_PeasantPickUp",
              "Q1150178_PeasantPickUp",  "Q1150180_PeasantPickUp",  "PE150051_PeasantDropOff",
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
// each weapon; short tones, the voice lower than the others.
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
        sounds.push_back(Tone(name, voice ? 185.0f : 440.0f, 0.1f, 2000.0f));
    }
    return sounds;
}

// The voice lines of the characters that speak, numbered as the game names
// them: "<voice><number>_<event>", where a range of numbers stands for one
// name each.
namespace {

struct LineRange {
    const char* format;
    int first, last;
};

const LineRange kGruntLines[] = {
    {"GR1%d_Ambient", 50016, 50016},        {"GR1%d_ClimbTaunt", 50042, 50042},
    {"GR1%d_ClimbTaunt", 50044, 50045},     {"gr1%d_Dead", 50021, 50028},
    {"GR1%d_Fight", 50002, 50006},          {"GR1%d_Fight", 50013, 50014},
    {"gr1%d_general_scream", 50050, 50053}, {"GR1%d_Help", 50008, 50009},
    {"gr1%d_Hurt", 50029, 50033},           {"GR1%d_Hurt", 50046, 50049},
    {"GR1%d_LadderPlaced", 50043, 50043},   {"GR1%d_OpenGate", 50039, 50040},
    {"GR1%d_Spotted", 50007, 50007},        {"gr1%d_sticky_scream", 50034, 50036},
    {"gr1%d_Taunt", 50017, 50020},          {"gr1%d_topsy_scream", 50079, 50083},
    {"GR2%d_Ambient", 50012, 50012},        {"GR2%d_Ambient", 50020, 50020},
    {"GR2%d_ClimbTaunt", 50043, 50045},     {"gr2%d_Dead", 50021, 50028},
    {"GR2%d_Fight", 50002, 50006},          {"gr2%d_general_scream", 50050, 50051},
    {"gr2%d_general_scream", 50076, 50078}, {"GR2%d_Help", 50008, 50009},
    {"gr2%d_Hurt", 50029, 50032},           {"GR2%d_Hurt", 50046, 50049},
    {"GR2%d_LadderPlaced", 50042, 50042},   {"GR2%d_OpenGate", 50038, 50041},
    {"GR2%d_Spotted", 50007, 50007},        {"gr2%d_sticky_scream", 50034, 50037},
    {"gr2%d_Taunt", 50014, 50018},          {"gr2%d_topsy_scream", 50079, 50083},
    {"GR3%d_Ambient", 50015, 50015},        {"GR3%d_ClimbTaunt", 50042, 50043},
    {"GR3%d_ClimbTaunt", 50045, 50045},     {"GR3%d_Dead", 50020, 50027},
    {"GR3%d_Fight", 50001, 50004},          {"GR3%d_General_Scream", 50049, 50052},
    {"GR3%d_Help", 50008, 50009},           {"GR3%d_Hurt", 50028, 50033},
    {"GR3%d_Hurt", 50046, 50048},           {"GR3%d_LadderPlaced", 50044, 50044},
    {"GR3%d_OpenGate", 50038, 50039},       {"GR3%d_Spotted", 50006, 50007},
    {"GR3%d_Sticky_Scream", 50034, 50037},  {"GR3%d_Taunt", 50012, 50014},
    {"GR3%d_Taunt", 50019, 50019},          {"GR3%d_Topsy_Scream", 50078, 50082},
};
const LineRange kCaptainLines[] = {
    {"CA1%d_CapnBase", 50050, 50052},       {"ca1%d_Dead", 50021, 50026},
    {"ca1%d_Dead", 50036, 50036},           {"CA1%d_Fight", 50001, 50009},
    {"ca1%d_general_scream", 50078, 50080}, {"CA1%d_Help", 50018, 50019},
    {"ca1%d_Hurt", 50027, 50031},           {"ca1%d_Hurt", 50037, 50043},
    {"CA1%d_Hurt", 50045, 50045},           {"CA1%d_Hurt", 50054, 50055},
    {"CA1%d_OpenGate", 50053, 50053},       {"CA1%d_Spotted", 50014, 50016},
    {"ca1%d_sticky_scream", 50046, 50049},  {"ca1%d_Taunt", 50010, 50011},
    {"ca1%d_topsy_scream", 50081, 50085},   {"CA2%d_CapnBase", 50036, 50036},
    {"CA2%d_CapnBase", 50039, 50039},       {"ca2%d_Dead", 50021, 50026},
    {"CA2%d_Fight", 50001, 50005},          {"CA2%d_Fight", 50012, 50012},
    {"CA2%d_Help", 50018, 50019},           {"ca2%d_Hurt", 50027, 50031},
    {"CA2%d_Hurt", 50040, 50046},           {"CA2%d_OpenGate", 50037, 50038},
    {"CA2%d_Spotted", 50014, 50016},        {"ca2%d_sticky_scream", 50032, 50035},
    {"ca2%d_Taunt", 50007, 50010},
};
const LineRange kQ112Lines[] = {
    {"q12%d_Dead", 50015, 50016}, {"Q12%d_Fight", 50006, 50006}, {"q12%d_Hurt", 50012, 50012},
    {"q12%d_Hurt", 50014, 50014}, {"q12%d_Hurt", 50017, 50021},
};
const LineRange kMonkLines[] = {
    {"MO1%d_Ambient", 50002, 50004}, {"MO1%d_Dead", 50005, 50005},  {"MO1%d_Dead", 50007, 50010},
    {"MO1%d_Hurt", 50011, 50015},    {"MO1%d_Taunt", 50001, 50001},
};
const LineRange kShrubPatrolLines[] = {
    {"SP1%d_FriendlyFire", 50018, 50021}, {"SP1%d_Taunt", 50001, 50002}, {"SP1%d_Taunt", 50004, 50004},
    {"SP2%d_FriendlyFire", 50021, 50024}, {"SP2%d_Taunt", 50001, 50006},
};
// The goliath's own lines, and what the peasant in its cage cries.
const LineRange kGoliathLines[] = {
    {"GOL%d_Ambient", 50002, 50004},
    {"GOL%d_Dead", 50001, 50001},
    {"GOL%d_Hurt", 50005, 50005},
    {"PE1%d_PeasantCaptured", 50037, 50041},
    {"PE1%d_PeasantCaptured", 50043, 50043},
    {"PE2%d_PeasantCaptured", 50030, 50031},
    {"PE2%d_PeasantCaptured", 50033, 50034},
    {"PE2%d_PeasantCaptured", 50036, 50036},
    {"PW1%d_PeasantCaptured", 50004, 50004},
    {"PW2%d_PeasantCaptured", 50004, 50004},
};

// What the player says besides PlayerSounds' lines (its orders to the
// teammates, its dismay, its lines at pickups, drop-offs and the base's
// defence), and the lines of its two teammates, the bomb expert and the
// caped companion (also their dismay and their ambient talk, which the
// player's update starts).
const char* const kPlayerLines[] = {
    "rom50027_Attack",        "rom50028_Defend",         "rom50029_Defend",         "rom50030_Return",
    "rom50031_Return",        "rom50032_Attack",         "rom50034_Attack",         "ROM50039_Dismay",
    "ROM50040_Dismay",        "ROM50045_Ambient",        "rom50057_Return",         "rom50058_Return",
    "ROM50062_Dismay",        "rom50114_Defend",         "rom50116_Defend",         "ROM50117_Attack",
    "ROM50118_Attack",        "ROM50119_Attack",         "ROM50174_Dismay",         "rom50178_BaseDefendAmb",
    "rom50187_BaseDefendAmb", "rom50189_BaseDefendAmb",  "rom50190_BaseDefendAmb",  "rom50191_BaseDefendAmb",
    "ROM50193_Ambient",       "ROM50197_PeasantDropOff", "ROM50199_PeasantDropOff", "ROM50202_Dismay",
    "ROM50210_Dismay",
};
const char* const kBombExpertLines[] = {
    "jon25002_B_Return",     "JON50023_Dismay",         "jon50025_Send",         "JON50026_Fight",
    "jon50027_Ambient",      "JON50028_Taunt",          "JON50029_Taunt",        "jon50030_Ambient",
    "jon50031_Ambient",      "jon50032_Ambient",        "JON50033_Defend",       "jon50034_Idle",
    "jon50035_Idle",         "jon50036_Idle",           "jon50040_Idle",         "jon50041_Ambient",
    "jon50043_Idle",         "jon50046_Ambient",        "JON50048_Dismay",       "JON50049_Dismay",
    "jon50050_Ambient",      "jon50051_Ambient",        "jon50052_Ambient",      "jon50053_Ambient",
    "jon50054_Ambient",      "jon50055_Ambient",        "JON50057_Fight",        "JON50058_Fight",
    "JON50059_Fight",        "jon50060_help",           "jon50061_help",         "jon50062_Dead",
    "jon50063_Dead",         "jon50064_Dead",           "jon50065_Dead",         "jon50066_Dead",
    "jon50067_Hurt",         "jon50068_Hurt",           "jon50070_Hurt",         "jon50071_Hurt",
    "jon50072_Hurt",         "jon50073_Hurt",           "jon50076_FriendlyFire", "jon50077_FriendlyFire",
    "jon50078_FriendlyFire", "jon50079_FriendlyFire",   "jon50080_FriendlyFire", "JON50117_Dismay",
    "JON50118_Dismay",       "JON50119_Dismay",         "JON50130_Defend",       "jon50131_Attack",
    "jon50162_Ambient_Spec", "jon50164_Ambient",        "JON50174_Dismay",       "jon50182_Ambient",
    "jon50183_Ambient",      "JON50185_PeasantDropOff", "jon54001_Ambient_Spec", "jon54005_Ambient_Spec",
    "jon54012_Ambient_Spec", "jon54014_Ambient_Spec",   "jon54017_Ambient_Spec", "jon54019_Ambient_Spec",
};
const char* const kCompanionLines[] = {
    "q1111007_B_Return",       "q1150025_Ambient",        "q1150026_Ambient",      "q1150027_Ambient",
    "q1150029_Idle",           "q1150030_Idle",           "q1150031_Ambient",      "q1150033_Ambient",
    "q1150034_Ambient",        "q1150035_Ambient",        "q1150036_Ambient",      "q1150037_Ambient",
    "Q1150038_Fight",          "q1150039_Send",           "Q1150040_Fight",        "q1150041_Ambient",
    "Q1150045_Fight",          "Q1150046_Fight",          "Q1150047_Fight",        "q1150048_Ambient",
    "q1150049_Ambient",        "q1150050_help",           "q1150051_Dead",         "q1150052_Dead",
    "q1150053_help",           "q1150054_help",           "q1150055_Dead",         "q1150056_Dead",
    "q1150057_Dead",           "q1150058_Dead",           "q1150059_Dead",         "q1150060_Hurt",
    "q1150061_Hurt",           "q1150062_Hurt",           "q1150064_Hurt",         "q1150065_Hurt",
    "q1150066_Hurt",           "q1150067_Hurt",           "q1150068_FriendlyFire", "q1150069_FriendlyFire",
    "q1150070_FriendlyFire",   "q1150071_FriendlyFire",   "q1150072_FriendlyFire", "q1150073_FriendlyFire",
    "Q1150092_Sniper",         "Q1150093_Sniper",         "Q1150115_Dismay",       "Q1150116_Defend",
    "Q1150118_Defend",         "Q1150148_Fight",          "Q1150149_Fight",        "Q1150168_Dismay",
    "Q1150173_PeasantDropOff", "q1150174_Ambient_Spec",   "q1150175_Ambient_Spec", "q1150177_Ambient_Spec",
    "Q1150179_PeasantDropOff", "Q1150181_PeasantDropOff", "q1154004_Ambient_Spec", "Q1154007_FightSpec",
    "q1154016_Ambient_Spec",
};

// A spoken line: a short tone at the speaker's pitch, kept small at a low
// rate, played at the voice volume.
constexpr uint32_t kSpeechKind = 0x200;
constexpr uint32_t kVoiceRate = 8000;

template <size_t N>
void AddLines(std::vector<AudioDefSpec>* sounds, const LineRange (&lines)[N], float hz) {
    for (const LineRange& range : lines)
        for (int number = range.first; number <= range.last; ++number) {
            char name[48];
            std::snprintf(name, sizeof(name), range.format, number);
            AudioDefSpec line = Tone(name, hz, 0.1f, 2500.0f, kVoiceRate);
            line.flags = kSpeechKind;
            sounds->push_back(line);
        }
}

void AddTones(std::vector<AudioDefSpec>* sounds, const std::vector<std::string>& names, float hz,
              float seconds) {
    for (const std::string& name : names) sounds->push_back(Tone(name, hz, seconds, 2500.0f, kVoiceRate));
}

template <size_t N>
void AddLines(std::vector<AudioDefSpec>* sounds, const char* const (&lines)[N], float hz) {
    for (const char* name : lines) {
        AudioDefSpec line = Tone(name, hz, 0.1f, 2500.0f, kVoiceRate);
        line.flags = kSpeechKind;
        sounds->push_back(line);
    }
}

// What the characters of a behaviour play of their own: their voice lines
// (one pitch a class) and the sounds of their bodies and weapons; and what
// the player, the base-defence turret and the twiglets play. Every
// character whooshes through the air when a blast flings it near the player.
std::vector<AudioDefSpec> CastSounds(const std::string& behaviour) {
    std::vector<AudioDefSpec> sounds;
    const auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return behaviour == n; });
    };
    if (is({"grunt", "grunt_regular"})) AddLines(&sounds, kGruntLines, 196.0f);
    if (is({"captain", "captain_sniper"})) AddLines(&sounds, kCaptainLines, 175.0f);
    if (is({"q112", "q112_boss"})) AddLines(&sounds, kQ112Lines, 147.0f);
    if (is({"q112"})) AddTones(&sounds, {"fol_q112_eye_1_lp", "fol_q112_eye_2_lp"}, 1300.0f, 0.5f);
    if (is({"monk"})) {
        AddLines(&sounds, kMonkLines, 262.0f);
        AddTones(&sounds, {"fol_monk_bamf_1", "fol_monk_bamf_2"}, 600.0f, 0.2f);
    }
    if (is({"shrubpatrol"})) AddLines(&sounds, kShrubPatrolLines, 349.0f);
    if (is({"goliath"})) AddLines(&sounds, kGoliathLines, 98.0f);
    if (is({"penguin"}))
        AddTones(&sounds,
                 {"ctr_penguin_scream_1", "ctr_penguin_scream_2", "ctr_penguin_scream_3",
                  "ctr_penguin_scream_4", "ctr_penguin_surprise_1", "ctr_penguin_surprise_2"},
                 1200.0f, 0.2f);
    if (is({"grunt", "grunt_regular", "captain", "captain_sniper", "q112", "q112_boss", "monk", "shrubpatrol",
            "goliath", "penguin", "polewart", "peasantgenai", "train", "colossus", "saucer", "zeppelin"}))
        AddTones(&sounds, {"fol_body_whoosh_1", "fol_body_whoosh_2", "fol_body_whoosh_3"}, 500.0f, 0.3f);
    if (is({"colossus"})) AddTones(&sounds, {"wpn_colossus_turret_lp"}, 90.0f, 0.5f);
    if (is({"grunt_fake"})) AddTones(&sounds, {"amb_base_crowd_charge_lp"}, 150.0f, 1.0f);
    if (is({"twiglet", "twiglet_generator"}))
        AddTones(&sounds,
                 {"ctr_twiglet_call_1", "ctr_twiglet_call_2", "ctr_twiglet_call_3", "ctr_twiglet_attack_2",
                  "ctr_twiglet_swarm_1_lp", "ctr_twiglet_swarm_2_lp"},
                 700.0f, 0.3f);
    if (is({"base_turret"})) {
        sounds.push_back(MusicTrack("basedefend", "l2amb", {"basedefend"}));
        AddTones(&sounds,
                 {"wpn_base_turret_track_lp", "wpn_base_turret_aim_lp", "amb_base_crowd_small",
                  "amb_base_crowd_med", "amb_base_crowd_large"},
                 120.0f, 1.0f);
    }
    if (is({"trotter"})) {
        const std::vector<AudioDefSpec> player = PlayerSounds();
        sounds.insert(sounds.end(), player.begin(), player.end());
        AddLines(&sounds, kPlayerLines, 185.0f);
        // Changing weapons, picking ammunition up, and the special weapons
        // and guns a mission may hand the player.
        AddTones(&sounds,
                 {"ui_change_weapon", "ui_change_special_weapon", "ui_weapon_put_away", "ui_pickup_ammo_1",
                  "ui_pickup_ammo_2", "ui_pickup_ammo_3", "wpn_black_hole_fire", "wpn_sticky_grenade_lp",
                  "wpn_rome_vindaloo_fire_2", "wpn_rome_vindaloo_fire_4", "wpn_shark_fire",
                  "wpn_armed_jaws_weapons", "wpn_armed_jaws_loop", "wpn_shark_dive"},
                 440.0f, 0.2f);
    }
    if (is({"molmer", "q111"}))
        AddTones(&sounds,
                 {"ui_teammate_attack", "ui_teammate_defend_loc", "ui_teammate_defend_player",
                  "ui_teammate_return"},
                 520.0f, 0.1f);
    if (is({"molmer"})) AddLines(&sounds, kBombExpertLines, 165.0f);
    if (is({"q111"})) AddLines(&sounds, kCompanionLines, 370.0f);
    if (is({"player_tickerbomb"})) {
        static const char* const kArmed[] = {"ROM50211_TickerArmed", "ROM50212_TickerArmed"};
        AddLines(&sounds, kArmed, 185.0f);
        AddTones(&sounds, {"wpn_ticker", "wpn_ticker_windup_lp"}, 1000.0f, 0.2f);
    }
    if (is({"stig_mgun_turret"})) AddTones(&sounds, {"wpn_stig_mount"}, 300.0f, 0.2f);
    if (is({"sheep"}))
        AddTones(&sounds, {"ctr_sheep_scream_1", "ctr_sheep_scream_2", "ctr_sheep_scream_3"}, 950.0f, 0.3f);
    return sounds;
}

}  // namespace

// The soldiers' voice lines: the bow and sword soldiers' (three voices) and
// the captains' (two voices).
std::vector<AudioDefSpec> SoldierSounds() {
    std::vector<AudioDefSpec> sounds = CastSounds("grunt");
    const std::vector<AudioDefSpec> captains = CastSounds("captain");
    sounds.insert(sounds.end(), captains.begin(), captains.end());
    return sounds;
}

std::vector<AudioDefSpec> WithCastSounds(const SampleLevel& level) {
    std::vector<AudioDefSpec> sounds;
    std::set<std::string> names;
    const auto add = [&](const AudioDefSpec& sound) {
        if (names.insert(sound.name).second) sounds.push_back(sound);
    };
    for (const AudioDefSpec& sound : level.sounds) add(sound);
    std::set<std::string> behaviours;
    for (const PropertyTableSpec& table : level.tables)
        for (const PropValue& value : table.values) {
            if (value.key != "behavior" || value.bytes.empty()) continue;
            const std::string behaviour(reinterpret_cast<const char*>(value.bytes.data()));
            if (behaviours.insert(behaviour).second)
                for (const AudioDefSpec& sound : CastSounds(behaviour)) add(sound);
        }
    return sounds;
}
