// The bonus levels "lev_bonus_1" to "lev_bonus_5": short fights on open
// grass, the first against one bow soldier, each next one against one
// more, standing in a ring ahead of the player. They are listed with the
// levels to play again once unlocked. The first four give the player two
// seconds: when their timer runs out the level fails, each for a reason of
// its own (the mission's own failure, then its first, second and third).
// In each, the player's opening line comes from a sound ear, and the
// level's texts are written in its own, wider font. In the last, a post
// shields the player, and the HUD counts what is left of it, shows it on a
// dial and flies a red flag from it; the player carries a sniper's rifle too.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tests/support/font_writer.h"
#include "tests/support/fx_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/bodies.h"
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

// The last bonus level's post: a wooden post of 300 health between the
// player and the archers, as high as the player's shoulders, so that it
// takes the arrows they aim at the player's chest and wears down; those
// that pass it at its sides hurt the player. The mission names it
// by its tag as the base the HUD counts and shows on its dial, and the HUD
// flies a red flag from the point on its top ("ref_flag"): a red cloth a
// unit wide and 0.7 high.
constexpr uint32_t kBonusPostTag = 0x00B0;

void AddBonusPost(SampleLevel* level) {
    level->textures.push_back({"bonus_post", 0xFF8A6A40u});
    level->skins.push_back(
        PropSkin("bonus_post", {Box(-1.0f, -0.3f, 0.0f, 1.0f, 0.3f, 4.2f)}, {Lit("bonus_post")}));
    // With two animations, the reference pose first, the post gets the node
    // cache its point is read through.
    const AnmTreeSpec post{
        "bonus_post", "", {FixedNode("root", "", 0, 0, 0), FixedNode("ref_flag", "root", 0, 0, 4.2f)}};
    for (const char* pose : {"_ref", "_idle"})
        level->anims.push_back(
            AnmNamed(std::string("anims\\bonus_post") + pose + ".anm", 0, 30, 30, 1, {post}));
    level->textures.push_back({"bonus_flag", 0xFFE01818u});
    SknMaterial cloth = Lit("bonus_flag");
    cloth.colours[0] = 0xFFFFFFFFu;  // in its own colour, lit or not
    level->skins.push_back(PropSkin("bonus_flag", {Box(0.0f, -0.05f, 0.0f, 1.0f, 0.05f, 0.7f)}, {cloth}));
    level->anims.push_back(PropPose("bonus_flag"));
    level->templates.push_back({"bonus_flag", {"bonus_flag_ref"}, {"bonus_flag_lod0"}, ""});
    FxScriptWriter flag;
    flag.Op(19).String("bonus_flag").Push().Pop().Wait();
    level->effects = WriteFxChunk({{"fx_red_flag", flag.Bytes()}});
    level->tables.push_back(
        {"bonus_post_props",
         {PropValue::String("behavior", "target_dummy"), PropValue::Bool("takes_damage", true),
          PropValue::Bool("takes_bullet_damage", true), PropValue::Float("max_health", 300.0f),
          PropValue::Word("tag", kBonusPostTag), PropValue::Bool("collide_poly", true),
          PropValue::Bool("block_path", false)}});
    level->templates.push_back(
        {"bonus_post", {"bonus_post_ref", "bonus_post_idle"}, {"bonus_post_lod0"}, "bonus_post_props"});
    level->instances.push_back(PlaceInstance("bonus_post", 0.0f, -10.0f, 0.0f));
    level->tables.front().values.push_back(PropValue::Int("grunt_wall_counter_tag", int32_t(kBonusPostTag)));
}

// In the last bonus level the player also carries a sniper's rifle (Q
// takes it up): held, the zoom key looks through its scope, which looks
// level along the player's way at a practice board 32 ahead, past the
// grass's end: 40 wide and 12 high, a grey checker of squares 1.25 wide
// and 0.375 high.
void AddBonusSniperRifle(SampleLevel* level) {
    level->patterns.push_back(PixelTexture("bonus_board", 6, CheckerTexels(6, 2, 0xFFB0B0B0u, 0xFF404040u)));
    SknMaterial board = Lit("bonus_board");
    board.colours[0] = 0xFFFFFFFFu;  // in its own colours, lit or not
    level->skins.push_back(
        PropSkin("bonus_board", {Box(-20.0f, -45.0f, 0.0f, 20.0f, -44.0f, 12.0f)}, {board}));
    level->anims.push_back(PropPose("bonus_board"));
    level->templates.push_back({"bonus_board", {"bonus_board_ref"}, {"bonus_board_lod0"}, ""});
    level->instances.push_back(PlaceInstance("bonus_board", 0.0f, 0.0f, 0.0f));
    level->tables.push_back(
        {"snipergun_props",
         {PropValue::String("behavior", "player_snipergun"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_mgun_bullet"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Float("recycle_time", 1.0f)}});
    level->templates.push_back(
        {"player_snipergun", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "snipergun_props"});
    level->tables.front().values.push_back(PropValue::Bool("player_add_snipergun", true));
    std::vector<PropValue>& globals = level->tables[1].values;
    globals.push_back(PropValue::Int("snipergun_max_clip", 5));
    globals.push_back(PropValue::Int("snipergun_max_ammo", 30));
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
        if (number == kSampleBonusLevels) {
            AddBonusPost(&level);
            AddBonusSniperRifle(&level);
        }
        AddSampleSky(&level);
        AddSampleMissionInterface(&level);
        AddBonusFont(&level);
        levels.push_back(std::move(level));
    }
    return levels;
}
