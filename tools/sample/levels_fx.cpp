// The effect level "lev_fx_shadows": a block casting its shadow onto a
// crate under a still camera, a scorch mark with a red light, and two
// screen effects (a colour grade and a radial blur) on a timer.
#include "tests/support/fx_writer.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// Half a second of a colour grade, at once and gone at once: each channel
// of the picture gains what it has above a tenth of full (the threshold 0.1
// subtracted, the second multiplier 1 keeping the smaller copies out, the
// addition 1 adding the rest back whole).
std::vector<uint8_t> ScreenGradeEffect() {
    FxScriptWriter w;
    w.Create("fx_scorch_mark").Push().Op(8).Range(2.0f, 2.0f);
    w.Op(91).Float(0.1f).Float(1.0f).Float(1.0f).Float(0.0f).Op(94).Float(0.0f).Float(0.5f).Float(0.0f);
    return w.Pop().End().Bytes();
}

// Half a second of a radial blur: sharp within a tenth of the screen of its
// middle, fully blurred from 0.6 out.
std::vector<uint8_t> ScreenBlurEffect() {
    FxScriptWriter w;
    w.Create("fx_scorch_mark").Push().Op(8).Range(2.0f, 2.0f);
    w.Op(93).Float(0.1f).Float(0.0f).Float(0.6f).Float(1.0f).Op(94).Float(0.0f).Float(0.5f).Float(0.0f);
    return w.Pop().End().Bytes();
}

// The shadow level's timer starts the grade 1.2 s in and the radial blur
// 1.9 s in, each through an effect source on its trigger, while the camera
// stays where it is.
void AddStillScreenEffects(SampleLevel* level) {
    constexpr uint32_t kGrade = 601, kBlur = 602;
    level->tables.push_back({"screen_timer_props",
                             {PropValue::String("behavior", "timer"),
                              PropValue::String("send_trigger_time_1", TriggerAt(kGrade, 1.2f)),
                              PropValue::String("send_trigger_time_2", TriggerAt(kBlur, 1.9f))}});
    level->templates.push_back({"screen_timer", {}, {}, "screen_timer_props"});
    level->instances.push_back(PlaceInstance("screen_timer", 0.0f, 0.0f, 0.0f));
    const std::pair<const char*, uint32_t> ears[2] = {{"screen_grade", kGrade}, {"screen_blur", kBlur}};
    for (const auto& [effect, trigger] : ears) {
        const std::string name = std::string(effect) + "_ear";
        level->tables.push_back(
            {name + "_props",
             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", effect),
              PropValue::Word("trigger_id", trigger), PropValue::Bool("one_shot", true)}});
        level->templates.push_back({name, {}, {}, name + "_props"});
        level->instances.push_back(PlaceInstance(name, 0.0f, 0.0f, -10.0f));
    }
}

}  // namespace

// The shadow level, seen from the default camera (at the origin, looking
// straight down): on grass 20 below, a wide crate whose top stands 1.5 above
// the grass and, held 0.8 above the middle of its top, a stone block that
// casts its shadow onto objects as well as the ground; the sun (the AI
// levels' sun, shining to +x and +y and down) lays that shadow on the
// crate's top beside the block. The mission's start sets off an effect left
// of the crate that burns a scorch mark into the grass under it and lights
// the grass round it red.
SampleLevel FxShadowLevel() {
    constexpr uint32_t kStart = 600;
    constexpr float kGround = -20.0f;
    SampleLevel level;
    level.name = "lev_fx_shadows";
    level.textures = {{"crate_wood", 0xFF9A6A3Au}, {"stone", 0xFF8A8A8Au}};
    level.patterns = {PixelTexture("grass", 6, CheckerTexels(6, 16, 0xFF4E9E3Eu, 0xFF2A5E22u)),
                      ScorchTexture()};
    level.skins = {PropSkin("wide_crate", {Box(-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 1.5f)}, {Lit("crate_wood")}),
                   PropSkin("stone_block", {Box(-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.6f)}, {Lit("stone")})};
    level.anims = {PropPose("wide_crate"), PropPose("stone_block")};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart)}},
        {"wide_crate_props",
         {PropValue::String("behavior", "crate"), PropValue::Float("collision_radius", 4.0f)}},
        {"stone_block_props",
         {PropValue::String("behavior", "boulder"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("shadow_enable", true), PropValue::Bool("shadow_castontoobjects", true)}},
        {"scorch_ear_props",
         {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "scorch_mark"),
          PropValue::Word("trigger_id", kStart), PropValue::Bool("one_shot", true)}},
        // A player without a body or a model, far out of sight: the level is
        // played, and the camera keeps its default place.
        {"hero_props", {PropValue::String("behavior", "trotter")}}};
    level.templates = {{"mission", {}, {}, "mission_props"},
                       {"wide_crate", {"wide_crate_ref"}, {"wide_crate_lod0"}, "wide_crate_props"},
                       {"stone_block", {"stone_block_ref"}, {"stone_block_lod0"}, "stone_block_props"},
                       {"scorch_ear", {}, {}, "scorch_ear_props"},
                       {"fx_scorch_mark", {}, {}, ""},
                       {"hero", {}, {}, "hero_props"}};
    level.instances = {PlaceInstance("mission", 0.0f, 0.0f, 0.0f),
                       PlaceInstance("wide_crate", 0.0f, 0.0f, kGround),
                       PlaceInstance("stone_block", 0.0f, 0.0f, kGround + 2.3f),
                       PlaceInstance("scorch_ear", -8.0f, 0.0f, kGround + 1.0f),
                       PlaceInstance("hero", 38.0f, 38.0f, kGround)};
    // The AI levels' sun, under a dimmer sky than theirs, so that the red
    // light shows on what it lights.
    level.tables.push_back(SunProps());
    level.tables.push_back({"dim_sky_props",
                            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
                             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
                             PropValue::Float("Intensity", 0.4f), PropValue::Int("AmbientOnly", 1)}});
    level.templates.push_back({"sun", {}, {}, "sun_props"});
    level.templates.push_back({"dim_sky", {}, {}, "dim_sky_props"});
    level.instances.push_back(Sun());
    level.instances.push_back(PlaceInstance("dim_sky", 0.0f, 0.0f, 50.0f));
    FxScriptWriter scorch;
    scorch.Create("fx_scorch_mark").Push().Op(8).Range(0.2f, 0.2f).Op(106).Float(3.0f).String("Fx_scorch");
    scorch.Pop().Create("fx_scorch_mark").Push().Op(8).Range(100.0f, 100.0f);
    scorch.Op(74).Float(255.0f).Float(40.0f).Float(40.0f).Pop().End();
    AddStillScreenEffects(&level);
    level.effects = WriteFxChunk({{"scorch_mark", scorch.Bytes()},
                                  {"screen_grade", ScreenGradeEffect()},
                                  {"screen_blur", ScreenBlurEffect()}});
    FlatLandscape ground;
    ground.nx = ground.ny = 8;
    ground.x0 = ground.y0 = -40.0f;
    ground.z = kGround;
    ground.texture = "grass";
    ground.lit = true;
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    return level;
}
