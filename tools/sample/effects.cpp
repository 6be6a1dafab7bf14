// The sample mission's effect scripts (the creek's mist, the powder kegs'
// blasts, sparks, the guns' muzzle flashes, bullet impacts, rocket trails,
// the alarm's siren, the player's death) and the effect showcase: a script
// that runs most of the interpreter's operations, with its child, its
// locked object, the colour grade a keg's blast starts, and the ears that
// start them.
#include <cmath>

#include "tests/support/fx_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// A particle emitter on the pushed object: pool, interval, the ranges of
// speed, cone, life span, size and gravity, the sprite of the particle sheet
// (0 fire, 1 smoke, 2 spark, 3 puff) and the fade in and out.
void Particles(FxScriptWriter& w, uint32_t pool, float interval, const float (&ranges)[10], int sprite,
               const float (&fade)[3]) {
    w.Op(31).Word(pool).Range(interval, interval);  // from the object's place, up
    const uint32_t ops[5] = {36, 38, 37, 33, 72};   // speed, cone, life span, size, gravity
    for (int i = 0; i < 5; ++i) w.Op(ops[i]).Float(ranges[2 * i]).Float(ranges[2 * i + 1]);
    const float u = 0.5f * float(sprite % 2), v = 0.5f * float(sprite / 2);
    w.Op(43).Float(u).Float(u + 0.5f).Float(v).Float(v + 0.5f);
    w.Op(73);
    for (float f : fade) w.Float(f);
}

// A keg blast's flash (an orange afterburn over the screen) and a radial
// blur sharp at the middle and blurred towards the edges, both gone within a
// fifth of a second; the colour grade a blast's death trigger starts: for a
// second and a half the picture's channels gain part of what they have above
// 0.55 of full, so the bright sky and flash glow.
void AddBlastPostEffects(FxScriptWriter& w) {
    w.Create("fx_blast").Push().Op(8).Range(0.3f, 0.3f);
    w.Op(119).Word(255).Word(170).Word(60).Float(0.45f).Op(94).Float(0.0f).Float(0.05f).Float(0.15f);
    w.Pop().Create("fx_blast").Push().Op(8).Range(0.3f, 0.3f);
    w.Op(93).Float(0.15f).Float(0.0f).Float(0.6f).Float(0.7f).Op(94).Float(0.0f).Float(0.05f).Float(0.15f);
    w.Pop();
}

std::vector<uint8_t> ColourGradeEffect() {
    FxScriptWriter w;
    w.Create("fx_show").Push().Op(8).Range(2.2f, 2.2f);
    w.Op(91).Float(0.55f).Float(0.8f).Float(0.3f).Float(0.6f);
    w.Op(94).Float(0.3f).Float(1.2f).Float(0.5f);
    return w.Pop().End().Bytes();
}

// A child effect the showcase's emitters, attachments and hits start: a
// short-lived effect object.
std::vector<uint8_t> ShowcaseChild() {
    FxScriptWriter w;
    return w.Create("fx_show").Push().Op(8).Range(0.2f, 0.3f).Pop().End().Bytes();
}

// An effect object locked to the effect's followed object (the lock ear).
std::vector<uint8_t> ShowcaseLocked() {
    FxScriptWriter w;
    w.Op(260).NameList({"root"}).Op(19).String("fx_show").Push().Op(8).Range(0.3f, 0.3f).Pop();
    return w.End().Bytes();
}

// The showcase: one effect that runs every command of the script language
// once, at a corner of the mission's ground, in its first half second: an
// object with life, fades and scale curves, a light and its fades, scene
// light and fog fades that end where they start, sounds, a rumble, a short
// shake, UV and texture animation, streamers, post effects; particles of
// every emitter kind with every setting; emitters of child effects; motion,
// hits and a death effect; a background object and a decal; child effects
// by name, at a point and attached; a breath of slow motion; the opening
// shot's camera path asked for again as it starts. It ends waiting, held by
// its ear.
// The impulse that throws the showcase's ribbon-trailing object (a body of
// the least mass, 0.05).
constexpr float kThrow[3] = {-3.0f, 2.5f, 1.5f};
std::vector<uint8_t> ShowcaseEffect() {
    FxScriptWriter w;
    w.Op(116).String("intro_fly").Op(115).String("intro_fly");  // as the cue plays it, in the same frame
    w.Op(114).Float(0.5f).Float(0.02f);
    // Looks, light, fog, sound, post effects.
    w.Create("fx_show").Push().Op(20);
    w.Op(8).Range(0.6f, 0.6f).Op(9).Range(0.0f, 0.05f).Range(0.1f, 0.15f).Op(10).Range(0.4f, 0.4f);
    w.Op(11).Range(1.0f, 1.0f).Op(12).Range(1.0f, 1.0f).Range(2.0f, 2.0f);
    w.Op(13).Range(1.0f, 1.0f).Range(2.0f, 2.0f).Op(14).Range(1.0f, 1.0f).Range(2.0f, 2.0f);
    // (Inert here, on an object without a body: an inert body never joins the world.)
    for (uint32_t op : {46u, 75u, 76u, 110u, 111u, 117u, 62u, 121u}) w.Op(op);
    w.Op(260).NameList({"root"}).Op(74).Float(40.0f).Float(30.0f).Float(20.0f);
    w.Op(88).Float(10.0f).Float(10.0f).Float(10.0f).Op(89).Float(5.0f).Float(5.0f).Float(5.0f).Op(90).Float(4.0f);
    for (uint32_t op : {103u, 104u, 105u}) w.Op(op).Word(7).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(0.0f, 0.0f);
    for (uint32_t op : {107u, 108u, 109u}) w.Op(op).Float(255).Float(255).Float(255).Float(10.0f).Float(2000.0f);
    w.Op(59).Float(0.05f).Float(4.0f).Float(0.1f);
    w.Op(63).String("rumble_thud").Word(0).Word(0).Float(0.0f).Float(30.0f);
    w.Op(56).NameList({"amb_bird"}).Word(0);
    w.Op(260).NameList({"root"}).Op(57).NameList({"amb_bird"}).Word(0);
    w.Op(58).NameList({"amb_bird"}).Word(1);
    w.Op(64).Word(1).Float(10.0f).Float(1.0f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Op(65).Word(1).Float(1.0f).Float(1.0f).Float(2.0f).Float(2.0f);
    for (uint32_t op : {66u, 67u, 68u}) w.Op(op).Word(2).Float(1.0f).Float(1.0f).Float(2.0f).Float(2.0f).Float(1.0f);
    w.Op(69).Word(3).Float(0.5f).Float(0.0f).Float(0.25f).Float(0.0f);
    w.Op(99).String("").Word(1).Word(2).Float(10.0f).Word(1);
    w.Op(101).Word(1).Word(0).String("Fx_scorch");
    w.Op(260).NameList({"root"}).Op(78);
    w.Op(91).Float(0.9f).Float(0.95f).Float(0.05f).Float(0.2f).Op(94).Float(0.0f).Float(0.1f).Float(0.2f);
    w.Op(95).Float(1000.0f).Float(2000.0f).Op(97).Float(1000.0f).Float(2000.0f);
    w.Op(92).Float(0.1f).Op(112).Float(0.1f);
    w.Op(93).Float(0.2f).Float(0.0f).Float(0.6f).Float(0.2f).Op(113).Float(0.2f).Float(0.0f).Float(0.6f).Float(0.2f);
    w.Op(119).Word(255).Word(255).Word(255).Float(0.1f).Op(96);
    w.Op(22).Pop();
    // Particles: every emitter kind and setting.
    w.Create("fx_show").Push().Op(8).Range(0.5f, 0.5f);
    w.Op(39).Word(0).Range(0.05f, 0.05f);
    w.Op(32).Float(0.5f).Float(1.0f).Op(33).Float(0.1f).Float(0.2f).Op(34).Float(0.2f).Float(0.1f);
    w.Op(35).Float(0.5f).Float(1.0f).Op(36).Float(2.0f).Float(4.0f).Op(37).Float(0.3f).Float(0.5f);
    w.Op(38).Float(10.0f).Float(30.0f).Op(72).Float(0.1f).Float(0.2f);
    w.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f).Op(44).Float(255).Float(255).Float(200).Float(120);
    w.Op(70).Float(0.0f).Float(0.0f).Float(45.0f).Op(73).Float(0.0f).Float(0.1f).Float(0.2f);
    w.Op(260).NameList({"root"}).Op(40).Word(1).Range(0.1f, 0.1f).Op(71).Float(30.0f).Float(0.0f).Float(0.0f);
    w.Op(41).Word(2).Range(0.1f, 0.1f).Op(37).Float(0.3f).Float(0.4f);
    w.Op(45).Word(0).Range(0.1f, 0.1f).Float(0.0f).Float(0.0f).Float(1.0f).Float(0.0f).Float(0.0f).Float(1.0f);
    w.Op(37).Float(0.3f).Float(0.4f);
    w.Op(31).Word(1).Range(0.1f, 0.1f).Op(37).Float(0.3f).Float(0.4f).Op(102);
    w.Pop();
    // Emitters of child effects, motion, hits, death, on an object with a
    // body (a sphere without a model) thrown up and across towards the
    // middle of the ground, trailing a ribbon that fades over two seconds.
    w.Create("fx_thrown").Push().Op(8).Range(0.5f, 0.5f);
    w.Op(77).Op(85).String("Fx_streak").Op(86).Float(0.0f).Float(1.0f).Float(0.0f).Float(1.0f).Op(87).Word(0);
    w.Op(79).Ramp({1.0f, 0.0f}).Op(80).Ramp({1.0f}).Op(81).Ramp({1.0f, 0.8f, 0.6f, 0.4f});
    w.Op(82).Ramp({1.0f, 0.5f}).Op(83).Ramp({0.5f}).Op(84).Float(2.0f);
    w.Op(23).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(24).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(260).NameList({"root"}).Op(25).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(260).NameList({"root"}).Op(48).String("show_child").Range(0.2f, 0.2f);
    w.Op(54).String("show_child").Range(0.2f, 0.2f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Float(10.0f).Float(10.0f).Float(90.0f).Op(42).Range(0.3f, 0.3f);
    w.Op(29).String("show_child");
    // The throw: (x, y, z) of its impulse (ranges of one value each).
    w.Op(16).Range(0.0f, 0.0f).Op(30).Range(0.0f, 0.0f);
    w.Op(100).Range(kThrow[0], kThrow[0]).Range(kThrow[1], kThrow[1]).Range(kThrow[2], kThrow[2]);
    w.Op(17).Range(1.0f, 1.0f).Op(26).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(0.0f, 0.0f);
    w.Op(49).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(90.0f, 90.0f).Op(28).Range(0.5f, 0.5f);
    for (uint32_t op : {50u, 61u, 60u, 51u, 52u}) w.Op(op);
    w.Op(53).String("show_child").Word(1).Float(0.1f);
    w.Op(118).Float(0.0f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Op(106).Float(1.5f).String("Fx_scorch");
    w.Op(15).String("show_child").Op(47).String("show_child");
    w.Pop();
    // A background object, and child effects by name.
    w.Op(55).String("fx_show").Push().Op(8).Range(0.3f, 0.3f).Op(98).Word(0).Word(0).Pop();
    w.Create("fx_show").Op(120).String("show_child");
    w.Op(27).String("show_child").Range(40.0f, 40.0f).Range(-40.0f, -40.0f).Range(1.0f, 1.0f);
    w.Pause(0.1f).Wait();
    return w.Bytes();
}

void AddShowcaseEffects(std::vector<FxScriptSpec>* scripts) {
    scripts->push_back({"showcase", ShowcaseEffect()});
    scripts->push_back({"show_child", ShowcaseChild()});
    scripts->push_back({"show_locked", ShowcaseLocked()});
    scripts->push_back({"colour_grade", ColourGradeEffect()});
}

}  // namespace

// The showcase's ears, at a corner of the ground away from the opening shot
// and the player's way: one starts the showcase with the mission (and holds
// it while it waits), one the locked object, one the colour grade when a
// powder keg blows (kKegBlownTrigger).
void AddEffectShowcase(SampleLevel* level, uint32_t startTrigger) {
    level->tables.push_back({"showcase_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "showcase"),
                              PropValue::Word("trigger_id", startTrigger), PropValue::Bool("looping_fx", true)}});
    level->tables.push_back({"locked_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "show_locked"),
                              PropValue::Word("trigger_id", startTrigger), PropValue::Bool("one_shot", true),
                              PropValue::Bool("lock_fx", true)}});
    level->tables.push_back({"grade_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "colour_grade"),
                              PropValue::Word("trigger_id", kKegBlownTrigger), PropValue::Bool("one_shot", true)}});
    for (const char* name : {"showcase_ear", "locked_ear", "grade_ear"}) {
        level->templates.push_back({name, {}, {}, std::string(name) + "_props"});
        level->instances.push_back(PlaceInstance(name, 40.0f, -40.0f, 0.0f));
    }
    level->templates.push_back({"fx_show", {}, {}, ""});
    // The thrown object's body: a small sphere (it has no model to size one).
    level->tables.push_back({"fx_thrown_props", {PropValue::Float("collision_radius", 0.2f)}});
    level->templates.push_back({"fx_thrown", {}, {}, "fx_thrown_props"});
    // Its ribbon's texture: white, opaque across the middle and fading to
    // clear at both edges.
    constexpr int kSide = 8;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            texels[size_t(y * kSide + x)] =
                uint32_t(255.0f * std::sin(3.14159265f * (float(y) + 0.5f) / kSide)) << 24 | 0xFFFFFFu;
    level->patterns.push_back(PixelTexture("Fx_streak", 3, texels));
}

namespace {

// The player's death: a cloud of dust puffs out round the body as it drops.
std::vector<uint8_t> TrotterDeathEffect() {
    FxScriptWriter death;
    death.Create("fx_hit").Push().Op(8).Range(0.5f, 0.5f);
    Particles(death, 1, 0.01f, {2, 4, 60, 90, 0.8f, 1.2f, 0.6f, 1.0f, -0.02f, -0.01f}, 3, {0.0f, 0.2f, 0.8f});
    death.Pop().End();
    return death.Bytes();
}

// A bullet's impact, seen from the follow camera 50 away: a burst of
// large pale sparks thrown out a unit or so round the point struck, and a
// hole wide enough to show round the crosshair drawn over that point. (As
// many sparks as ever: each draws on the game's shared random numbers.)
std::vector<uint8_t> BulletImpactEffect() {
    FxScriptWriter hit;
    hit.Create("fx_hit").Push().Op(8).Range(0.1f, 0.1f);
    hit.Op(106).Float(0.9f).String("Fx_bullet_hole");
    Particles(hit, 2, 0.008f, {4, 8, 40, 90, 0.3f, 0.45f, 0.6f, 0.9f, 0.3f, 0.3f}, 2, {0.0f, 0.0f, 0.2f});
    hit.Pop().End();
    return hit.Bytes();
}

}  // namespace

// The mission's effects: mist rising over the creek (one object that
// breathes out slow white puffs); a powder keg's blast (a burst of fire
// falling back, then slow smoke), which also ends the gurner's rockets and
// the sticky bombs; a fountain of sparks for three seconds. A blast leaves a
// scorch mark 6 wide on the ground under it. The weapons: the machine gun's
// muzzle flash, a burst of fire at the muzzle for as long as it fires (the
// flash object is logged, so that it goes when the gun lets the effect go);
// the gurner's, one short burst; a bullet's impact, a spray of sparks and a
// bullet hole; a rocket's trail, smoke and a ribbon behind its tail.
std::vector<uint8_t> MissionEffects() {
    FxScriptWriter mist;
    mist.Create("fx_mist").Push();
    Particles(mist, 1, 0.15f, {0.3f, 0.8f, 0, 50, 3.0f, 4.0f, 1.5f, 2.5f, -0.02f, -0.01f}, 3,
              {0.0f, 1.0f, 2.0f});
    mist.Pop().End();
    FxScriptWriter blast;
    blast.Create("fx_blast").Push().Op(8).Range(0.15f, 0.15f);
    blast.Op(106).Float(3.0f).String("Fx_scorch");
    Particles(blast, 0, 0.002f, {6, 12, 30, 80, 0.6f, 1.0f, 0.4f, 0.7f, 0.4f, 0.6f}, 0, {0.0f, 0.0f, 0.4f});
    blast.Pop().Create("fx_blast").Push().Op(8).Range(0.4f, 0.4f);
    Particles(blast, 1, 0.02f, {1, 2, 0, 60, 2.0f, 3.0f, 0.8f, 1.4f, -0.02f, -0.01f}, 1, {0.0f, 0.3f, 1.2f});
    blast.Pop();
    AddBlastPostEffects(blast);
    blast.End();
    FxScriptWriter sparks;
    sparks.Create("fx_sparks").Push().Op(8).Range(3.0f, 3.0f);
    Particles(sparks, 2, 0.01f, {9, 13, 0, 12, 0.8f, 1.1f, 0.12f, 0.2f, 0.5f, 0.5f}, 2, {0.0f, 0.0f, 0.6f});
    sparks.Pop().End();
    // Op 19 makes the object locked to the muzzle bone the weapon names; op 39
    // emits from it along its axis; op 20 logs it.
    FxScriptWriter flash;
    flash.Op(19).String("fx_flash").Push().Op(20);
    flash.Op(39).Word(0).Range(0.01f, 0.01f);
    // Speed, cone angle, life span, size and gravity of the flames: the
    // machine gun's are large and live long enough to read at the follow
    // camera's distance, beside the player's arm.
    const uint32_t ops[5] = {36, 38, 37, 33, 72};
    const float flashRanges[10] = {3, 6, 0, 25, 0.04f, 0.07f, 0.5f, 0.8f, 0, 0};
    const float gunFlashRanges[10] = {3, 6, 0, 25, 0.07f, 0.1f, 1.0f, 1.4f, 0, 0};
    for (int i = 0; i < 5; ++i) flash.Op(ops[i]).Float(gunFlashRanges[2 * i]).Float(gunFlashRanges[2 * i + 1]);
    flash.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f);
    flash.Op(73).Float(0.0f).Float(0.0f).Float(0.03f);
    flash.Pop().End();
    FxScriptWriter shortFlash;
    shortFlash.Op(19).String("fx_flash").Push().Op(8).Range(0.12f, 0.12f);
    shortFlash.Op(39).Word(0).Range(0.005f, 0.005f);
    for (int i = 0; i < 5; ++i) shortFlash.Op(ops[i]).Float(flashRanges[2 * i]).Float(flashRanges[2 * i + 1]);
    shortFlash.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f);
    shortFlash.Op(73).Float(0.0f).Float(0.0f).Float(0.05f);
    shortFlash.Pop().End();
    std::vector<uint8_t> hit = BulletImpactEffect();
    FxScriptWriter trail;
    trail.Op(19).String("fx_trail").Push().Op(8).Range(3.0f, 3.0f);
    Particles(trail, 1, 0.02f, {0.2f, 0.6f, 0, 180, 0.6f, 1.0f, 0.5f, 0.8f, -0.01f, -0.005f}, 1,
              {0.0f, 0.1f, 0.6f});
    trail.Op(77).Op(79).Ramp({0.4f, 0.05f}).Op(80).Ramp({1.0f, 0.0f});
    trail.Pop().End();
    // A sounding alarm's siren: a looping sound on an effect object at the
    // alarm, kept (and logged) until the effect is ended.
    FxScriptWriter siren;
    siren.Create("fx_sparks").Push().Op(20).Op(58).NameList({"amb_wind_lp"}).Word(1);
    siren.Pop().Wait();
    std::vector<FxScriptSpec> scripts = {{"creek_mist", mist.Bytes()},         {"keg_blast", blast.Bytes()},
                                         {"ear_sparks", sparks.Bytes()},       {"mgun_flash", flash.Bytes()},
                                         {"gurner_flash", shortFlash.Bytes()}, {"bullet_hit", hit},
                                         {"rocket_trail", trail.Bytes()},      {"fx_siren", siren.Bytes()}};
    scripts.push_back({"fx_trotter_death", TrotterDeathEffect()});
    AddShowcaseEffects(&scripts);
    return WriteFxChunk(scripts);
}
