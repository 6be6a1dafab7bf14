// The mission's interface: the HUD (chat lines, timer, health bars, compass,
// objective pointer, hit indicators, ammunition, crosshairs, lock markers,
// the weapon part), the pause menu, the pub's shop page, the statistics and
// failed pages, and their texts. AddSampleMissionInterface puts it on any level.
#include <algorithm>
#include <tuple>

#include "tests/support/anm_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

// The HUD's colours (the titles' and the menu lines' are shared).
constexpr uint32_t kTimerColour = 0xFFFFFFFFu;
constexpr uint32_t kCompassColour = 0xFF8080A0u;
constexpr uint32_t kObjectiveColour = 0xFFF09020u;
constexpr uint32_t kHitColour = 0xFFFF4040u;
constexpr uint32_t kPeasantColour = 0xFFC8A070u;
constexpr uint32_t kCrosshairColour = 0xFF40FF40u;
constexpr uint32_t kFriendlyColour = 0xFF4080FFu;
constexpr uint32_t kFailedColour = 0xFFE03020u;

namespace {

// The pub's shop page "pui_pub": a dark interior, the three weapon slots
// down the left, the five special slots and the ticker bomb's slot along
// the bottom, the five offer slots down the right, the two bars at the top,
// the weapons' descriptions and the notices in the middle. The slots carry
// ids 1-14 and lead to each other left, right, up and down. The items are
// coloured squares, one colour per weapon; the cursor is a yellow square a
// little larger than a slot, under the item it marks. On the HUD, the
// doorway's hint and the closed pub's notice.
void PubInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    std::vector<UiPoint> points = {{"ref_pub_interior", 320, 240}, {"ref_pub_health", 220, 440},
                                   {"ref_pub_pool", 420, 440},     {"ref_pub_title", 320, 410},
                                   {"ref_pub_info", 320, 250},     {"ref_pub_notice", 320, 210},
                                   {"ref_mission_bombs", 560, 70}};
    for (int i = 0; i < 3; ++i) points.push_back({"ref_weapon_0" + std::to_string(i + 1), 100, 340.0f - 80.0f * i});
    for (int i = 0; i < 5; ++i) points.push_back({"ref_sp_weapon_0" + std::to_string(i + 1), 100.0f + 80.0f * i, 70});
    for (int i = 0; i < 5; ++i) points.push_back({"ref_slot_0" + std::to_string(i + 1), 540, 370.0f - 60.0f * i});
    AddPage(level, "pui_pub", points);
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_pub")));
    AddSquareWidgetTemplate(level, "ui_pub_interior", "ui_pub_interior", 0xFF3A2818u, 300.0f);
    AddSquareWidgetTemplate(level, "ui_slot", "ui_slot", 0xFF6A5238u, 24.0f);
    AddSquareWidgetTemplate(level, "ui_pub_cursor", "ui_pub_cursor", 0xFFF0D020u, 30.0f);
    // Both bars draw the texture the shop's bars move.
    level.textures.push_back({"Blah01", 0xFFD02020u});
    AddSquareWidgetTemplate(level, "ui_pub_health", "Blah01", 0, 14.0f);
    AddSquareWidgetTemplate(level, "ui_pub_healthpool", "Blah01", 0, 14.0f);
    for (const auto& [name, colour] : {std::pair<std::string, uint32_t>{"ui_player_mg", 0xFF3070F0u},
                                       {"ui_player_rifle", 0xFF20C0C0u},
                                       {"ui_player_rlgurner", 0xFFE06020u},
                                       {"ui_player_sharkgun", 0xFF9040E0u},
                                       {"ui_player_guyfawkes", 0xFFF0F0F0u},
                                       {"ui_player_topsy", 0xFF40E040u},
                                       {"ui_player_blackhole", 0xFF202020u},
                                       {"ui_player_grenades", 0xFFE04080u},
                                       {"ui_tickerbomb", 0xFFC0C0C0u},
                                       {"ui_pub_award_guyfawkes", 0xFFF0F0F0u}})
        AddSquareWidgetTemplate(level, name, name, colour, 16.0f);
    auto widget = [&](const std::string& name, const std::string& reference, int32_t id = -1) {
        UiWidgetRecord r;
        r.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        r.page = UiNameIndex(spec.pages, "pui_pub");
        r.reference = UiNameIndex(spec.references, reference);
        r.id = id;
        return r;
    };
    spec.widgets.push_back(widget("ui_pub_interior", "ref_pub_interior"));
    spec.widgets.push_back(widget("ui_pub_cursor", "ref_weapon_01"));
    spec.widgets.push_back(widget("ui_pub_health", "ref_pub_health"));
    spec.widgets.push_back(widget("ui_pub_healthpool", "ref_pub_pool"));
    spec.widgets.push_back(widget("ui_pub_award_guyfawkes", "ref_pub_interior"));
    // Weapon slots 1-3 (right: the offer), specials 4-8 and the ticker bomb's 9
    // along the bottom, offers 10-14 (left: the weapons).
    for (int i = 0; i < 3; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_weapon_0" + std::to_string(i + 1), 1 + i);
        r.up = i > 0 ? i : -1;
        r.down = i < 2 ? 2 + i : 4;
        r.right = 10 + i;
        spec.widgets.push_back(r);
    }
    for (int i = 0; i < 5; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_sp_weapon_0" + std::to_string(i + 1), 4 + i);
        r.left = i > 0 ? 3 + i : -1;
        r.right = 5 + i;
        r.up = 3;
        spec.widgets.push_back(r);
    }
    UiWidgetRecord bombs = widget("ui_slot", "ref_mission_bombs", 9);
    bombs.left = 8;
    bombs.up = 14;
    spec.widgets.push_back(bombs);
    for (int i = 0; i < 5; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_slot_0" + std::to_string(i + 1), 10 + i);
        r.up = i > 0 ? 9 + i : -1;
        r.down = i < 4 ? 11 + i : 9;
        r.left = 1 + std::min(i, 2);
        spec.widgets.push_back(r);
    }
    spec.texts.push_back(HudText(spec, "pub_title", "ref_pub_title", 2.0f, kTitleColour, "pui_pub"));
    for (const char* key : {"pub_info_machinegun", "pub_info_rifle", "pub_info_rlgurner", "pub_info_sharkgun",
                            "pub_info_guyfawkes", "pub_info_topsyturvy", "pub_info_blackhole", "pub_info_sticky"})
        spec.texts.push_back(HudText(spec, key, "ref_pub_info", 1.2f, 0xFFFFFFFFu, "pui_pub"));
    for (const char* key : {"pub_notice_newweapon", "pub_notice_select", "pub_notice_replace", "pub_award_guyfawkes"})
        spec.texts.push_back(HudText(spec, key, "ref_pub_notice", 1.2f, kTitleColour, "pui_pub"));
    spec.texts.push_back(HudText(spec, "ui_pub_entry_hint", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    spec.texts.push_back(HudText(spec, "ui_pub_fail", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    const std::vector<TextChunkEntry> pubTexts = {
        {"pub_title", WideText("The Pub")},
        {"pub_info_machinegun", WideText("Machine gun: many rounds, quickly")},
        {"pub_info_rifle", WideText("Rifle: one careful shot at a time")},
        {"pub_info_rlgurner", WideText("Gurner: rockets that arc")},
        {"pub_info_sharkgun", WideText("Shark gun: it bites")},
        {"pub_info_guyfawkes", WideText("Guy fawkes: a bang")},
        {"pub_info_topsyturvy", WideText("Topsy-turvy")},
        {"pub_info_blackhole", WideText("Black hole")},
        {"pub_info_sticky", WideText("Sticky bombs")},
        {"pub_notice_newweapon", WideText("A new weapon is on offer")},
        {"pub_notice_select", WideText("Pick a weapon")},
        {"pub_notice_replace", WideText("Choose the weapon to give up")},
        {"pub_award_guyfawkes", WideText("The landlord gives you a guy fawkes: %s")},
        {"ui_pub_entry_hint", WideText("%s: into the pub")},
        {"KIV_INPUT_VK_X", WideText("X")},  // the Use key the hints name
        {"ui_pub_fail", WideText("The pub is closed")}};
    texts.insert(texts.end(), pubTexts.begin(), pubTexts.end());
}

// The end-of-mission page "pui_stats": its title, the four counted rows
// (value bars with ids 9904-9907) and the four money rows (text options,
// ids 9911-9914) down the left, and the wanted poster on the right, which
// shows the texture "b_wanted_reward" with the player's money on it. The
// rows share one reference point: each stands 24 virtual pixels a line
// below it (the line is the id's last two digits).
void StatsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_stats",
            {{"ref_stats_title", 320, 440}, {"ref_stats_rows", 180, 430}, {"ref_stats_poster", 540, 250}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_stats")));
    spec.texts.push_back(HudText(spec, "ui_stats_title", "ref_stats_title", 1.8f, kTitleColour, "pui_stats"));
    // The rows are shown but never selected: no neighbours.
    for (int i = 0; i < 4; ++i) {
        spec.texts.push_back(MenuText(spec, "pui_stats", "ui_progressbar", "ref_stats_rows", 9904 + i, -1, -1));
        spec.texts.push_back(MenuText(spec, "pui_stats", "ui_textoption", "ref_stats_rows", 9911 + i, -1, -1));
    }
    spec.texts.push_back(HudText(spec, "ui_wantedposter", "ref_stats_poster", 1.0f, 0xFFFFFFFFu, "pui_stats"));
    const std::vector<TextChunkEntry> statsTexts = {{"ui_stats_title", WideText("Mission complete")},
                                                    {"ui_stats_shotsfired", WideText("Shots fired")},
                                                    {"ui_stats_shotshit", WideText("Shots on target")},
                                                    {"ui_stats_enemieskilled", WideText("Enemies killed")},
                                                    {"ui_stats_headshots", WideText("Head shots")},
                                                    {"ui_stats_kills", WideText("Bounty")},
                                                    {"ui_stats_accidents", WideText("Accidents")},
                                                    {"ui_stats_saved", WideText("Rescues")},
                                                    {"ui_stats_loot", WideText("Loot")},
                                                    {"ui_stats_ok", WideText("Press %s")},
                                                    {"KIV_INPUT_VK_RETURN", WideText("Return")}};
    texts.insert(texts.end(), statsTexts.begin(), statsTexts.end());
}

// A bar 2 x halfWidth by 2 x halfHeight virtual pixels around (0, y) whose
// texture coordinates run v 0 to 0.5 from left to right and u 0.05 to 0.2
// from top to bottom: a health texture's window, that the bar's texture
// matrix slides (u: the colour row, v: the part filled).
SknMeshSpec HealthBarMesh(const std::string& name, const SknMaterial& material, float halfWidth, float halfHeight,
                          float y) {
    SknMeshSpec mesh;
    mesh.name = name;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        SknPosition p;
        p.p[0] = halfWidth * corners[i][0];
        p.p[1] = y + halfHeight * corners[i][1];
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(uint32_t(i));
        mesh.normalIndex.push_back(0);
        const float normal[3] = {0, 0, 1};
        const float uv[2] = {0.125f - 0.075f * corners[i][1], 0.25f + 0.25f * corners[i][0]};
        SknAddHWVertex(mesh, p.p, normal, uv);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    SknPrimitive part;
    part.count = 4;
    part.triangles = {0, 1, 2, 0, 2, 3};
    part.hwTriangles = true;
    part.strip = {0, 1, 3, 2};
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// The health bars at the top left: the player's ("ui_player_health", 40
// wide, on the texture "b_health_level1") and below it the two teammates'
// ("ui_health_q", "ui_health_jonesy", 32 wide, on "blah"). Both textures
// hold the colour rows across (green, yellow, red) and the filled half above
// the empty one; the bars' texture matrices pick the row and the part filled.
// Below the crosshair, the ticker bomb's arming bar ("ui_tickerbomb_set", 48
// wide, amber on its own texture), filled as the bomb is set.
void HealthBars(SampleLevel& level, UiChunkSpec& spec) {
    const uint32_t health[4] = {0xFF30D040u, 0xFFE0C020u, 0xFFE02020u, 0xFFE02020u};
    const uint32_t amber[4] = {0xFFF0A020u, 0xFFF0A020u, 0xFFF0A020u, 0xFFF0A020u};
    for (const auto& [texture, dim, rows] : {std::tuple<std::string, bool, const uint32_t*>{"b_health_level1", false, health},
                                             {"blah", true, health},
                                             {"ui_tickerbomb_set", false, amber}}) {
        std::vector<uint32_t> texels(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t colour = rows[x / 2];
                // The empty half: the colour at a quarter (the teammates' full half a little dimmer).
                const uint32_t full = dim ? (colour & 0xFF000000u) | (((colour >> 1) & 0x7F7F7Fu) + 0x202020u) : colour;
                texels[size_t(y * 8 + x)] = y < 4 ? full : (colour & 0xFF000000u) | ((colour >> 2) & 0x3F3F3Fu);
            }
        level.patterns.push_back(PixelTexture(texture, 3, texels));
    }
    const struct {
        const char* name;
        const char* texture;
        const char* reference;
        float halfWidth, halfHeight, y;
    } bars[4] = {{"ui_player_health", "b_health_level1", "ref_health", 20.0f, 4.0f, 0.0f},
                 {"ui_health_q", "blah", "ref_health", 16.0f, 3.0f, -12.0f},
                 {"ui_health_jonesy", "blah", "ref_health", 16.0f, 3.0f, -20.0f},
                 {"ui_tickerbomb_set", "ui_tickerbomb_set", "ref_crosshair", 24.0f, 3.0f, -24.0f}};
    for (const auto& bar : bars) {
        SknMaterial material;
        material.textures[0] = std::string("textures\\") + bar.texture + ".tga";
        material.colours[0] = 0xFFFFFFFFu;
        const std::string name = bar.name;
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn",
                                       {{"lod0", {HealthBarMesh("bar", material, bar.halfWidth, bar.halfHeight, bar.y)}}}));
        const AnmTreeSpec tree = AnmChainTree(name, {"bar"}, 0.0f);
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {tree}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, bar.reference);
        spec.widgets.push_back(widget);
    }
}

// The page a failed mission shows over the world: its title, the reason
// (the mission's failure text, given to the page when it opens) and the way
// back to the front end.
void FailedInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_missionfailed",
            {{"ref_failed_title", 320, 300}, {"ref_failed_reason", 320, 250}, {"ref_failed_quit", 320, 180}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_missionfailed")));
    spec.texts.push_back(
        HudText(spec, "ui_failed_title", "ref_failed_title", 2.5f, kFailedColour, "pui_missionfailed"));
    spec.texts.push_back(MenuText(spec, "pui_missionfailed", "ui_failed_reason", "ref_failed_reason", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_missionfailed", "ui_pause_quit", "ref_failed_quit", 800, -1, -1));
    texts.push_back({"ui_failed_title", WideText("Mission failed")});
    texts.push_back({"ui_m1_failed", WideText("The creek is lost.")});
    // The bonus levels' reasons, one for each failure a mission may name.
    texts.push_back({"ui_bonus_failed_slow", WideText("Too slow.")});
    texts.push_back({"ui_bonus_failed_time", WideText("Out of time.")});
    texts.push_back({"ui_bonus_failed_held", WideText("The archers held on.")});
    texts.push_back({"ui_bonus_failed_field", WideText("The archers held the field.")});
}

// The crosshairs, all in the middle of the view, each a model of two looks
// drawn by its own pair of bones: the neutral one in the neutral colour and
// the hostile one in the hostile colour, the same shape. Its animations
// bring one pair to the middle and send the other far off the screen: the
// "_out" one (and the model's own) the neutral look, the "_in" one the
// hostile look. The machine gun's is a small green square turning red, the
// gurner's and the shark gun's wider brackets, the mounted gun's and the
// cannon's (used while manning them) a cross, the base turret's a frame,
// the special weapon's a small diamond of four dots below the middle; the
// friendly one (over a friend or a peasant) blue in both looks.
void CrosshairWidgets(SampleLevel& level, UiChunkSpec& spec) {
    const uint32_t kHostile = 0xFFFF3030u;
    auto square = [](float half) { return std::vector<SknBox>{Box(-half, -half, -0.1f, half, half, 0.1f)}; };
    auto frame = [](float half, float width) {
        return std::vector<SknBox>{Box(-half, half - width, -0.1f, half, half, 0.1f),
                                   Box(-half, -half, -0.1f, half, -half + width, 0.1f),
                                   Box(-half, -half, -0.1f, -half + width, half, 0.1f),
                                   Box(half - width, -half, -0.1f, half, half, 0.1f)};
    };
    auto cross = [](float half, float width) {
        return std::vector<SknBox>{Box(-half, -width, -0.1f, half, width, 0.1f),
                                   Box(-width, -half, -0.1f, width, half, 0.1f)};
    };
    const std::vector<SknBox> dots = {
        Box(-1.0f, -7.0f, -0.1f, 1.0f, -5.0f, 0.1f), Box(-1.0f, -13.0f, -0.1f, 1.0f, -11.0f, 0.1f),
        Box(-4.0f, -10.0f, -0.1f, -2.0f, -8.0f, 0.1f), Box(2.0f, -10.0f, -0.1f, 4.0f, -8.0f, 0.1f)};
    const struct {
        const char* name;
        uint32_t neutral, hostile;
        std::vector<SknBox> shape;
    } crosshairs[] = {
        {"ui_mg_crosshair", kCrosshairColour, kHostile, square(3.0f)},
        {"ui_crosshair", kCrosshairColour, kHostile, square(2.0f)},
        {"ui_gurner_crosshair", kCrosshairColour, kHostile, frame(8.0f, 1.5f)},
        {"ui_sharkgun_crosshair", kCrosshairColour, kHostile, frame(12.0f, 2.0f)},
        {"ui_stig_mg_crosshair", kCrosshairColour, kHostile, cross(10.0f, 1.0f)},
        {"ui_forge_crosshair", kCrosshairColour, kHostile, cross(14.0f, 1.5f)},
        {"ui_bd_crosshair", kCrosshairColour, kHostile, frame(16.0f, 1.5f)},
        {"ui_special_crosshair", kCrosshairColour, kHostile, dots},
        {"ui_crosshair_friendly", kFriendlyColour, kFriendlyColour, frame(5.0f, 1.0f)},
    };
    constexpr float kAway = 4000.0f;  // far off the screen
    for (const auto& c : crosshairs) {
        const std::string name = c.name;
        level.textures.push_back({name + "_neutral", c.neutral});
        level.textures.push_back({name + "_hostile", c.hostile});
        SknMaterial neutral, hostile;
        neutral.textures[0] = "textures\\" + name + "_neutral.tga";
        hostile.textures[0] = "textures\\" + name + "_hostile.tga";
        neutral.colours[0] = hostile.colours[0] = 0xFFFFFFFFu;
        std::vector<SknBox> boxes;
        for (uint32_t look = 0; look < 2; ++look)
            for (SknBox box : c.shape) {
                box.material = look;
                box.lowerBone = box.upperBone = look;
                boxes.push_back(box);
            }
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn",
                                       {{"lod0",
                                         {SknBoxMesh("look", boxes, {neutral, hostile},
                                                     {BoneAt("neutral", 0.0f), BoneAt("hostile", 0.0f)})}}}));
        auto pose = [&](const std::string& anim, bool hostileLook) {
            const AnmTreeSpec tree{name,
                                   "",
                                   {FixedNode("neutral", "", hostileLook ? kAway : 0.0f, 0.0f, 0.0f),
                                    FixedNode("hostile", "", hostileLook ? 0.0f : kAway, 0.0f, 0.0f)}};
            level.anims.push_back(AnmNamed("anims\\" + anim + ".anm", 0, 30, 30, 1, {tree}));
        };
        pose(name, false);
        pose(name + "_ref", false);
        pose(name + "_out", false);
        pose(name + "_in", true);
        level.templates.push_back(
            {name, {name, name + "_ref", name + "_out", name + "_in"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, "ref_crosshair");
        spec.widgets.push_back(widget);
    }
    // The four lock markers: orange frames the targeting system places over
    // what the shark gun and the multi-lock weapons are locked on.
    const std::string marker = "ui_multi_lock";
    level.textures.push_back({marker, kObjectiveColour});
    SknMaterial plain;
    plain.textures[0] = "textures\\" + marker + ".tga";
    plain.colours[0] = 0xFFFFFFFFu;
    level.skins.push_back(SknNamed("models\\" + marker + "_lod0.skn",
                                   {{"lod0", {SknBoxMesh("frame", frame(6.0f, 1.0f), {plain})}}}));
    level.anims.push_back(
        AnmNamed("anims\\" + marker + ".anm", 0, 30, 30, 1, {AnmChainTree(marker, {"frame"}, 0.0f)}));
    level.anims.push_back(
        AnmNamed("anims\\" + marker + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(marker, {"frame"}, 0.0f)}));
    level.templates.push_back({marker, {marker, marker + "_ref"}, {marker + "_lod0"}, ""});
    for (int i = 0; i < 4; ++i) {
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, marker));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, "ref_crosshair");
        spec.widgets.push_back(widget);
    }
}

// A flat triangle of three corners (virtual pixels), drawn through the hardware path.
SknMeshSpec TriangleMesh(const std::string& name, const SknMaterial& material, const float (&corners)[3][2]) {
    SknMeshSpec mesh;
    mesh.name = name;
    const float normal[3] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        SknPosition p;
        p.p[0] = corners[i][0];
        p.p[1] = corners[i][1];
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(i);
        mesh.normalIndex.push_back(0);
        const float uv[2] = {0.5f, 0.5f};
        SknAddHWVertex(mesh, p.p, normal, uv);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    SknPrimitive part;
    part.count = 3;
    part.triangles = {0, 1, 2};
    part.hwTriangles = true;
    part.strip = {0, 1, 2};
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// The weapon part of the HUD, right of the ammunition: a dark background
// ("ui_weapon_bkd") behind the icon of the weapon in hand (the pub's item
// squares, "ui_player_mg" and the others), the icon of the special weapon
// chosen below it, the infinity marker (two white rings) after the rifle's
// endless count, and the eight select arrows: grey triangles left and right
// of the weapon (another weapon to choose) and above and below the special
// weapon, each with a yellow twin drawn over it while its key is held.
void WeaponHud(SampleLevel& level, UiChunkSpec& spec) {
    auto model = [&](const std::string& name, const std::vector<SknMeshSpec>& meshes) {
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn", {{"lod0", meshes}}));
        const AnmTreeSpec tree = AnmChainTree(name, {"bar"}, 0.0f);
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {tree}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
    };
    auto material = [&](const std::string& texture, uint32_t colour) {
        level.textures.push_back({texture, colour});
        SknMaterial plain;
        plain.textures[0] = "textures\\" + texture + ".tga";
        plain.colours[0] = 0xFFFFFFFFu;
        return plain;
    };
    auto widget = [&](const std::string& name, const std::string& reference) {
        UiWidgetRecord r;
        r.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        r.page = UiNameIndex(spec.pages, "pui_main");
        r.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(r);
    };
    AddSquareWidgetTemplate(level, "ui_weapon_bkd", "ui_weapon_bkd", 0xFF283038u, 20.0f);
    widget("ui_weapon_bkd", "ref_weapon");
    for (const char* icon : {"ui_player_mg", "ui_player_rifle", "ui_player_rlgurner", "ui_player_sharkgun"})
        widget(icon, "ref_weapon");
    for (const char* icon :
         {"ui_player_guyfawkes", "ui_player_topsy", "ui_player_blackhole", "ui_player_grenades"})
        widget(icon, "ref_special");
    const SknMaterial ring = material("ui_ammo_infinity", kTimerColour);
    std::vector<SknBox> rings;
    for (float x : {-4.0f, 4.0f})
        for (const SknBox& b : {Box(x - 4, 3, -0.1f, x + 4, 4, 0.1f), Box(x - 4, -4, -0.1f, x + 4, -3, 0.1f),
                                Box(x - 4, -4, -0.1f, x - 3, 4, 0.1f), Box(x + 3, -4, -0.1f, x + 4, 4, 0.1f)})
            rings.push_back(b);
    model("ui_ammo_infinity", {SknBoxMesh("bar", rings, {ring})});
    widget("ui_ammo_infinity", "ref_ammo");
    const SknMaterial off = material("ui_select_off", 0xFF707070u),
                      on = material("ui_select_on", 0xFFF0D020u);
    const struct {
        const char* way;
        const char* reference;
        float corners[3][2];
    } arrows[4] = {{"up", "ref_special", {{-6, 18}, {6, 18}, {0, 24}}},
                   {"down", "ref_special", {{6, -18}, {-6, -18}, {0, -24}}},
                   {"left", "ref_weapon", {{-24, 6}, {-24, -6}, {-30, 0}}},
                   {"right", "ref_weapon", {{24, -6}, {24, 6}, {30, 0}}}};
    for (const char* state : {"off", "on"})
        for (const auto& arrow : arrows) {
            const std::string name = std::string("ui_select_") + arrow.way + "_" + state;
            model(name, {TriangleMesh("bar", state[1] == 'n' ? on : off, arrow.corners)});
            widget(name, arrow.reference);
        }
}

}  // namespace

// The mission's HUD page: the three chat lines low in the middle and the
// mission timer in the top right corner; the mission's texts and the radio's
// spoken line.
void MissionInterface(SampleLevel& level) {
    AddHudPage(
        level,
        {{"ref_chat_1", 320, 100},      {"ref_chat_2", 320, 86},           {"ref_chat_3", 320, 72},
         {"ref_timer", 580, 400},       {"ref_health", 200, 400},          {"ref_compass", 320, 400},
         {"ref_ammo", 440, 400},        {"ref_objective", 320, 372},       {"ref_grenades", 440, 372},
         {"ref_hit_top", 320, 300},     {"ref_hit_bottom", 320, 180},      {"ref_hit_left", 250, 240},
         {"ref_hit_right", 390, 240},   {"ref_crosshair", 320, 240},       {"ref_teammate", 320, 330},
         {"ref_weapon", 518, 404},      {"ref_special", 518, 352},         {"ref_peasant", 40, 400},
         {"ref_peasants_out", 70, 400}, {"ref_peasants_carried", 70, 372}, {"ref_peasants_saved", 70, 344},
         {"ref_over_wall", 590, 340}});
    UiChunkSpec spec;
    spec.pageObjects = {uint32_t(UiNameIndex(spec.pages, "pui_main"))};
    for (int i = 1; i <= 3; ++i)
        spec.texts.push_back(HudText(spec, "ui_chat_0" + std::to_string(i), "ref_chat_" + std::to_string(i), 1.5f,
                                     0xFFFFFFFFu));
    spec.texts.push_back(HudText(spec, "ui_mission_timer", "ref_timer", 2.0f, kTimerColour));
    // Along the top of the view: the player's health bar (a small red
    // square) and the compass (a small grey dial in the middle) with the
    // objective's pointer (orange) below it, each a model widget of its own
    // kind, and the ammunition of the weapon in hand with the special
    // weapon's count below it. Around the middle: the machine gun's crosshair
    // (green) and the four hit indicators (light red), lit by a hit from
    // their side.
    for (const auto& [name, colour, half] :
         {std::tuple<std::string, uint32_t, float>{"ui_compass", kCompassColour, 6.0f},
          {"ui_compass_objective", kObjectiveColour, 4.0f},
          {"ui_hit_top", kHitColour, 5.0f},
          {"ui_hit_bottom", kHitColour, 5.0f},
          {"ui_hit_left", kHitColour, 5.0f},
          {"ui_hit_right", kHitColour, 5.0f},
          {"ui_peasant", kPeasantColour, 6.0f}}) {
        SknMaterial plain;
        plain.textures[0] = "textures\\" + name + ".tga";
        plain.colours[0] = 0xFFFFFFFFu;
        level.textures.push_back({name, colour});
        level.skins.push_back(
            SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknHWSquareMesh("bar", plain, half)}}}));
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
        level.anims.push_back(
            AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        const std::string reference = name == "ui_player_health"       ? "ref_health"
                                      : name == "ui_compass"           ? "ref_compass"
                                      : name == "ui_compass_objective" ? "ref_objective"
                                                                       : "ref" + name.substr(2);
        widget.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(widget);
    }
    HealthBars(level, spec);
    CrosshairWidgets(level, spec);
    WeaponHud(level, spec);
    spec.texts.push_back(HudText(spec, "ui_ammo_count", "ref_ammo", 2.0f, kTimerColour));
    spec.texts.push_back(HudText(spec, "ui_grenade_count", "ref_grenades", 1.5f, kTimerColour));
    // In a mission that counts its peasants, top left: the peasant's icon
    // (a tan square) and, right of it from the top, the peasants still to be
    // found, those the player carries and those saved.
    spec.texts.push_back(HudText(spec, "ui_captured_count", "ref_peasants_out", 1.5f, kTimerColour));
    spec.texts.push_back(HudText(spec, "ui_return_count", "ref_peasants_carried", 1.5f, kTimerColour));
    spec.texts.push_back(HudText(spec, "ui_safe_count", "ref_peasants_saved", 1.5f, kTimerColour));
    // In a mission with a base to hold, top right below the timer: what is left of the base.
    spec.texts.push_back(HudText(spec, "ui_grunt_over_wall_count", "ref_over_wall", 1.5f, kTimerColour));
    // The first bunch of fives of a game names the Fire key in the mission's message box.
    spec.texts.push_back(HudText(spec, "ui_bof_hint", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    // What the teammates answer to the player's commands, each shown for a while.
    for (const char* key :
         {"ui_teammate_defend_player", "ui_teammate_defend_loc", "ui_teammate_attack", "ui_teammate_return"})
        spec.texts.push_back(HudText(spec, key, "ref_teammate", 1.5f, 0xFFFFFFFFu));
    // The pause menu: back to the mission (command 5), save (7, once a slot
    // was chosen), leave for the front end (8), start the mission again (69),
    // load the quick save (34, once there is one) and move on to the next level (74).
    AddPage(level, "pui_pausemenu",
            {{"ref_pause_title", 320, 320},
             {"ref_pause_1", 320, 250},
             {"ref_pause_2", 320, 210},
             {"ref_pause_3", 320, 170},
             {"ref_pause_4", 320, 130},
             {"ref_pause_5", 320, 90},
             {"ref_pause_6", 320, 50}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_pausemenu")));
    spec.texts.push_back(HudText(spec, "ui_pause_title", "ref_pause_title", 1.8f, kTitleColour, "pui_pausemenu"));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_resume", "ref_pause_1", 500, -1, 700));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_save", "ref_pause_2", 700, 500, 800));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_quit", "ref_pause_3", 800, 700, 6900));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_restart", "ref_pause_4", 6900, 800, 3400));
    spec.texts.push_back(
        MenuText(spec, "pui_pausemenu", "ui_pause_quickload", "ref_pause_5", 3400, 6900, 7400));
    spec.texts.push_back(
        MenuText(spec, "pui_pausemenu", "ui_pause_nextlevel", "ref_pause_6", 7400, 3400, -1));
    std::vector<TextChunkEntry> texts = {
        {"lev_1_m1", WideText("The Creek")},
        {"ui_m1_radio", WideText("The radio crackles: soldiers by the creek.")},
        {"vo_radio_check", WideText("Radio: all quiet at the creek.")},
        {"ROM50901_Bonus", WideText("Rome: Right, archers. Who's first?")},
        // What the message lines say when the player switches weapons.
        {"ui_change_weapon", WideText("Weapon: %s")},
        {"ui_change_special_weapon", WideText("Special: %s")},
        {"weap_machinegun", WideText("Machine gun")},
        {"weap_rlgurner", WideText("Gurner")},
        {"weap_stickybomb", WideText("Sticky bombs")},
        {"weap_blackhole", WideText("Black hole")},
        {"weap_topsyturvy", WideText("Topsy-turvy")},
        {"weap_sharkgun", WideText("Shark gun")},
        {"weap_rifle", WideText("Rifle")},
        {"ui_pause_title", WideText("Paused")},
        {"ui_pause_resume", WideText("Resume")},
        {"ui_pause_save", WideText("Save Game")},
        {"ui_pause_quit", WideText("Quit Mission")},
        {"ui_pause_restart", WideText("Start Again")},
        {"ui_pause_quickload", WideText("Quick Load")},
        {"ui_pause_nextlevel", WideText("Next Level")},
        {"ui_teammate_defend_player", WideText("Teammates: guarding you")},
        {"ui_teammate_defend_loc", WideText("Teammates: holding that spot")},
        {"ui_teammate_attack", WideText("Teammates: attack!")},
        {"ui_teammate_return", WideText("Teammates: back to me")},
        {"ui_bof_hint", WideText("Bunch of fives! Press %s to punch them")},
        {"KIV_INPUT_MOUSE_1", WideText("the left mouse button")},
        {"token_got", WideText("Token %d of %d")},
        {"token_justunlocked", WideText("Unlocked: %s (%s)")},
        {"token_feature", WideText("extra")},
        {"ui_extrasmenu_replay", WideText("Replays")}};
    PubInterface(level, spec, texts);
    StatsInterface(level, spec, texts);
    CursorWidget(level, spec);
    FailedInterface(level, spec, texts);
    SaveMenuInterface(level, spec, texts, false);
    AddWidgetKindTexts(spec, texts);
    level.ui = WriteUiChunk(spec);
    level.texts = WriteTextChunk(texts);
}

void AddSampleMissionInterface(SampleLevel* level) {
    MissionInterface(*level);
}
