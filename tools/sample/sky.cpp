// The sky round a level (four far walls and a ceiling drawn before the
// scene) and the level's light: the sun and the soft ambient light, and the
// two together as the AI levels place them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

// The light of the level: a sun shining along d (travelling to the right of
// the opening shot's camera, away from it and down, so that shadows fall to
// the right of what casts them) and an ambient light.
InstanceSpec Sun() {
    InstanceSpec sun = PlaceInstance("sun", 0.0f, 0.0f, 50.0f);
    // The light shines along the negated third column of its placement.
    const float d[3] = {0.7f, 0.35f, -0.62f};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float z[3] = {-d[0] / length, -d[1] / length, -d[2] / length};
    float x[3] = {z[1], -z[0], 0.0f};  // up x z, level
    const float lx = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    x[0] /= lx;
    x[1] /= lx;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    for (int r = 0; r < 3; ++r) {
        sun.placement[4 * r + 0] = x[r];
        sun.placement[4 * r + 1] = y[r];
        sun.placement[4 * r + 2] = z[r];
    }
    return sun;
}

namespace {

// The sky's textures: the walls' from deep blue at the top through a pale
// haze at the horizon (their middle) to the far land's dusky green below it,
// and the ceiling's one blue.
std::vector<TextureBankEntry> SkyTextures() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    const float top[3] = {40, 90, 190}, haze[3] = {200, 220, 235}, land[3] = {60, 90, 60};
    for (int y = 0; y < kSide; ++y) {
        // Row 0 is the wall's top.
        const float t = (float(y) + 0.5f) / float(kSide);
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = t < 0.5f ? top[k] + (haze[k] - top[k]) * std::sqrt(t * 2.0f)
                            : haze[k] + (land[k] - haze[k]) * std::min(1.0f, (t - 0.5f) * 6.0f);
        for (int x = 0; x < kSide; ++x)
            texels[size_t(y * kSide + x)] =
                0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    }
    return {PixelTexture("sky_wall", 5, texels),
            PixelTexture("sky_top", 2, std::vector<uint32_t>(16, 0xFF285ABEu))};
}

}  // namespace

// A sky around the level: four walls 3000 across standing 1500 from the
// origin and a ceiling 1500 up, background objects drawn before the scene
// (beyond the camera's far clip, in the background pass's own), in their
// textures' own colours whatever the level's lights. Below the horizon the
// walls show far land, so the ground's edge meets no black.
void AddSampleSky(SampleLevel* level) {
    constexpr float kReach = 1500.0f;
    for (TextureBankEntry& texture : SkyTextures()) level->patterns.push_back(texture);
    for (const char* name : {"sky_wall", "sky_top"}) {
        SknMaterial own;
        own.textures[0] = std::string("textures\\") + name + ".tga";
        own.colours[0] = 0xFFFFFFFFu;  // its own colour: it needs no light
        level->skins.push_back(SknNamed(std::string("models\\") + name + "_lod0.skn",
                                        {{"lod0", {SknHWSquareMesh(name, own, kReach)}}}));
        level->anims.push_back(PropPose(name));
        level->templates.push_back(
            {name, {std::string(name) + "_ref"}, {std::string(name) + "_lod0"}, "sky_background_props"});
    }
    level->tables.push_back({"sky_background_props", {PropValue::String("behavior", "background")}});
    // Each square faces +z: the walls are turned to face the origin with their
    // y axis up, the ceiling to face down.
    const float outward[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& n : outward) {
        InstanceSpec wall = PlaceInstance("sky_wall", n[0] * kReach, n[1] * kReach, 0.0f);
        const float z[3] = {-n[0], -n[1], 0.0f}, y[3] = {0.0f, 0.0f, 1.0f};
        const float x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
        for (int r = 0; r < 3; ++r) {
            wall.placement[4 * r + 0] = x[r];
            wall.placement[4 * r + 1] = y[r];
            wall.placement[4 * r + 2] = z[r];
        }
        level->instances.push_back(wall);
    }
    InstanceSpec ceiling = PlaceInstance("sky_top", 0.0f, 0.0f, kReach);
    const float rows[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, kReach};
    std::memcpy(ceiling.placement, rows, sizeof(rows));
    level->instances.push_back(ceiling);
}

// White sunlight on the surfaces that face it, and a soft light everywhere.
PropertyTableSpec SunProps() {
    return {"sun_props",
            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
             PropValue::Float("Intensity", 0.8f), PropValue::Int("AffectDiffuse", 1)}};
}
PropertyTableSpec SkyProps() {
    return {"sky_props",
            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
             PropValue::Float("Intensity", 1.0f), PropValue::Int("AmbientOnly", 1)}};
}

// The sun and the sky of the AI levels, placed after their characters (so
// the characters keep their instance numbers): the characters' coats are
// lit materials, black without a light; round the level the sample
// mission's sky.
void AddAILight(SampleLevel* level) {
    level->templates.push_back({"sun", {}, {}, "sun_props"});
    level->templates.push_back({"sky", {}, {}, "sky_props"});
    level->tables.push_back(SunProps());
    level->tables.push_back(SkyProps());
    level->instances.push_back(Sun());
    level->instances.push_back(PlaceInstance("sky", 0.0f, 0.0f, 50.0f));
    AddSampleSky(level);
}
