// The real game program, started headless in a data folder: what it reports
// on its debug channel and standard error, how it ends, and the pixels of its
// screenshots (the loading screen's text and bar, the fatal screen's banner).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/gfx/d3d/gfx_tga.h"
#include "tests/support/big_writer.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_folder.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// Runs the game in folder with a frame limit (see RunGame).
GameRun RunGameIn(const std::string& folder, long quitAfterFrames, const std::string& signalAfter = "") {
    return RunGame(GAME_EXECUTABLE, folder, {}, {"GAME_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames)},
                   signalAfter);
}

TEST(GameRunTest, TheSampleDataLoadsTheFrontEndAndTheFrameLimitEndsTheRun) {
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), nullptr, 0, kShortMissionSeconds).empty());
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("level lev_shell")));
    EXPECT_NE(c.FindLines({LineEnds("frames 10"), LineIs("quit")}), ChannelReader::npos)
        << c.LastOf(LineHas("frames ")) << c.LastOf(LineIs("quit"));
}

TEST(GameRunTest, TheFrontEndLoadsWithItsSoundsAndRumblesAndOpensItsPages) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGameIn(data.Path(), 120);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("level lev_shell")));
    EXPECT_NE(c.FindLines({LineEnds("sound_definitions 15"), LineIs("rumble_definitions 2")}),
              ChannelReader::npos)
        << c.LastOf(LineHas("sound_definitions ")) << c.LastOf("rumble_definitions ");
    // The first start: the main menu, the opening movie and the legal text
    // open in half a second; the legal text on top. The world (with its
    // ambient sounds) waits behind the pages.
    EXPECT_TRUE(c.Has(LineIs("menu LegalText")));
    EXPECT_TRUE(c.HasNo(LineHas("sounds_started")));
    EXPECT_TRUE(c.Has(LineIs("quit")));
}

TEST(GameRunTest, ATerminationSignalEndsTheRunCleanly) {
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), nullptr, 0, kShortMissionSeconds).empty());
    const GameRun run = RunGameIn(data.Path(), 1000000, "level lev_shell\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(ChannelReader(run.channel).HasNo(LineEnds("quit")))
        << "ended by the signal, not the frame limit";
}

TEST(GameRunTest, WithoutTheFrontEndTheStartFailsAndSaysWhy) {
    TempDir data;
    ASSERT_TRUE(WriteGameStartFiles(data.Path()));  // all the game needs but the front end
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("\"lev_shell\" is missing"), std::string::npos) << run.errors;
}

// An archive that cannot be opened, whichever way: the load fails to the
// fatal screen (which the frame limit closes) instead of passing for an empty
// level. A FIFO must not make the opening wait for a writer either.
TEST(GameRunTest, AnArchiveThatCannotBeOpenedFailsTheLoad) {
    struct Case {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO", true}, {"a broken link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        ASSERT_TRUE(WriteGameStartFiles(data.Path()));
        const std::string archive = data.Path() + "/lev_shell/lev_shell.big";
        ASSERT_EQ(mkdir((data.Path() + "/lev_shell").c_str(), 0700), 0);
        ASSERT_EQ(c.fifo ? mkfifo(archive.c_str(), 0600) : symlink("gone.big", archive.c_str()), 0);
        const GameRun run = RunGameIn(data.Path(), 5);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        const ChannelReader channel(run.channel);
        EXPECT_TRUE(channel.Has(LineIs("fatal")));
        EXPECT_TRUE(channel.HasNo(LineHas("level lev_shell")));
        if (c.fifo) {
            EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
        }
    }
}

// The screenshot, bottom row first as the TGA reader lays images out: pixel
// (x, y) with y upward from the bottom, RGB.
struct Shot {
    GFX_Image image{};
    bool ok = false;
    explicit Shot(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = GFX_ReadTGA(bytes.data(), bytes.size(), &image) && image.m_format == GFX_PF_A8R8G8B8;
    }
    ~Shot() { GFX_FreeImagePixels(&image); }
    // Black outside the picture.
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= image.m_width || y >= image.m_height) return 0;
        uint32_t v;
        std::memcpy(&v, image.PixelAt(x, y), 4);
        return v & 0xFFFFFFu;
    }
    // Pixels in the band of heights [from, to) (fractions, upward) that the test accepts.
    template <class F>
    int Count(float from, float to, F accept) const {
        int n = 0;
        for (int y = int(from * float(image.m_height)); y < int(to * float(image.m_height)); ++y)
            for (int x = 0; x < image.m_width; ++x)
                if (accept(At(x, y))) ++n;
        return n;
    }
};

bool LightGreen(uint32_t c) {
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return g > 0x80 && r == b && r < g;
}

TEST(GameRunTest, TheFrontEndLoadsBehindALoadingScreenWithItsTextAndBar) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=3", "GAME_SCREENSHOT=shot.tga", "GAME_SCREENSHOT_FRAME=1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    for (const char* line : {"font font 1", "level lev_shell", "screenshot shot.tga", "quit"})
        EXPECT_TRUE(c.Has(LineIs(line)));
    EXPECT_TRUE(c.Has(LineHas("shaders ")));
    EXPECT_TRUE(c.HasNo(LineEnds("shaders 0")));
    // The first frame ends on the last loading-screen draw, which has faded
    // "Loading..." and its full bar out to black (the unit tests of the
    // loading screen look at the text, the bar and the fade).
    Shot shot(folder.Path() + "/shot.tga");
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.Count(0.11f, 0.17f, LightGreen), 0);
    EXPECT_EQ(shot.Count(0.0f, 1.0f, [](uint32_t c) { return c != 0; }), 0);
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good())
        << "every key the screens use is there";
}

// The first mission's soldiers: their skin bound to both their animations,
// and all three playing the walk (beside the opening shot's path and cue);
// all three (and the alarm troops' templates) and the player also bound at
// their collision level of detail, and the soldiers and the alarm troops at
// their coarser level for drawing from afar; the hut bound to its
// idle and reference pose, the glass case, the crate, the boulder, the trees,
// the stone table and the two target dummies to their reference poses; the
// mounted gun to its idle and reference pose and the timed bomb to the
// crate's; the HUD page's object bound to its points and its model widgets to theirs; the player to its poses
// and its machine gun to its two (the gurner's and the shark gun's templates,
// the same gun, bind them too); the two peasants to the soldier's animations
// and their idle; the two teammates in the soldiers' skin to their run,
// idles, aims and fires, and the caped companion's cape to its pose; the
// sheep's body to its rest pose, graze, look about and bleat.
TEST(GameRunTest, TheMissionsSoldiersAreSkinnedAndAnimated) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=30"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_NE(c.FindLines({LineEnds("level lev_1_m1"), LineIs("objects 194"), LineIs("models 1074"),
                           LineIs("animated 114")}),
              ChannelReader::npos)
        << c.Near(c.Find(LineEnds("level lev_1_m1")), 4);
    // Its texture bank loaded, and its landscape and objects queued and drawn every frame.
    const size_t at = c.Find(LineHas("render frames "));
    ASSERT_TRUE(c.Has(LineHas("render frames ")));
    const float frames = c.Number(at, "render frames "), textures = c.Number(at, " textures "),
                parts = c.Number(at, " parts ");
    ASSERT_FALSE(std::isnan(frames) || std::isnan(textures) || std::isnan(parts)) << c.Near(at, 3);
    EXPECT_GT(frames, 20u);
    // With the two particle sheets, the scorch, the player's coat, trousers and face and its gun's
    // steel, the HUD's seventeen (the weapon's background, the infinity marker, the select arrows' two
    // colours, the peasant icon, the bomb's arming bar, the sniper's scope and the flag base dial's two
    // among them), the cape's cloth, the sky's two, the shots' tracer, rocket and sticky bomb, the land
    // shark's skin, belly and mouth, the pub's sixteen (the reward poster's picture, the shop's
    // interior, slot, cursor and bars, and the eleven weapon icons) the rest of the mission's scenery,
    // and the crosshairs' hostile, neutral and friendly looks and the lock markers, the showcase
    // ribbon's streak, the mirror ball's dark base, the alarm captain's coat and the sheep's wool and face.
    EXPECT_EQ(textures, 88u) << c.Near(at, 3);
    EXPECT_GE(parts, 100 * frames) << c.Near(at, 3);  // ground tiles and the objects' faces, every frame
}

// The first mission's hut and crate fall to the timer's first tick and score
// for the mission; the boulder, the glass case, the stone table and the dummies stay. The report at the mission's end shows
// what is left standing (the boulder rests on the channel's ground).
TEST(GameRunTest, TheMissionsBuildingAndPropsFallToTheirTrigger) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_DEBUG_PHYSICS_GROUND=0"}, "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    // The default game objects: the crate, the boulder, the glass case, the stone
    // table, the two target dummies, the reward poster, the mirror ball and the eight page objects of the
    // interface (the HUD, the pause menu, the pub's shop, the statistics page, the failed mission's page,
    // the notice, the saving page and the yes/no dialog).
    EXPECT_TRUE(c.Has(LineEnds("level_objects default 16 buildings 1 score 0 0")));
    const size_t end = c.Find(LineEnds("end_state 2"));
    ASSERT_TRUE(c.Has(LineEnds("end_state 2")));
    EXPECT_TRUE(c.Has(LineEnds("level_objects default 15 buildings 0 score 125 0"), end));
}

// A soldier in a screenshot: its depth, the level of detail it is drawn at
// and the pixel its head projects to.
struct SoldierInShot {
    float depth = 0.0f;
    int lod = -1;
    float head[2] = {-1.0f, -1.0f};
};

// What the debug channel says a screenshot shows: the camera, the pixels
// the soldiers' bones project to, each soldier, and the glass case's centre.
struct ShotContents {
    bool found = false;
    float camera[3] = {};
    std::vector<std::pair<float, float>> soldierBones;
    std::map<unsigned, SoldierInShot> soldiers;
    bool glass = false;
    float glassAt[2] = {};
};

ShotContents ReadShotContents(const ChannelReader& c, const std::string& file) {
    ShotContents shot;
    const size_t at = c.Shot(file);
    if (at == ChannelReader::npos) return shot;
    shot.found = true;
    for (size_t i = at + 1; i < c.Size() && LineMatch("shot_")(c.Line(i)); ++i) {
        std::istringstream words(c.Line(i));
        std::string kind, name, bone;
        unsigned instance = 0;
        float x = 0, y = 0, depth = 0;
        int lod = -1;
        words >> kind;
        if (kind == "shot_camera") {
            words >> shot.camera[0] >> shot.camera[1] >> shot.camera[2];
        } else if (kind == "shot_bone" && (words >> name >> instance >> bone >> x >> y >> depth) &&
                   name == "Grunt_Soldier") {
            shot.soldierBones.push_back({x, y});
            if (bone == "head") {
                shot.soldiers[instance].head[0] = x;
                shot.soldiers[instance].head[1] = y;
            }
        } else if (kind == "shot_object" && (words >> name >> instance >> x >> y >> depth >> lod)) {
            if (name == "Grunt_Soldier") {
                shot.soldiers[instance].depth = depth;
                shot.soldiers[instance].lod = lod;
            } else if (name == "glass_case") {
                shot.glass = true;
                shot.glassAt[0] = x;
                shot.glassAt[1] = y;
            }
        }
    }
    return shot;
}

int Channel(uint32_t c, int shift) {
    return int(c >> shift & 0xFF);
}

// The soldiers' blue uniform, lit or shaded.
bool SoldierBlue(uint32_t c) {
    return Channel(c, 0) > Channel(c, 16) + 30 && Channel(c, 0) > Channel(c, 8) + 15;
}

// The lengths of the runs of light and dark checker squares up a column of
// ground, from the bottom of the view to the first pixel that is not ground;
// the first run (cut by the view's edge) and the last are left out.
std::vector<int> CheckerRuns(const Shot& shot, int x, int fromY) {
    auto ground = [](uint32_t c) {
        return Channel(c, 8) > Channel(c, 16) + 20 && Channel(c, 8) > Channel(c, 0) + 20;
    };
    auto light = [](uint32_t c) { return Channel(c, 8) >= 100; };
    std::vector<int> runs;
    int length = 0;
    bool lastLight = light(shot.At(x, fromY));
    for (int y = fromY; y < shot.image.m_height && ground(shot.At(x, y)); ++y) {
        const bool isLight = light(shot.At(x, y));
        if (isLight == lastLight) {
            ++length;
            continue;
        }
        runs.push_back(length);
        length = 1;
        lastLight = isLight;
    }
    if (!runs.empty()) runs.erase(runs.begin());
    return runs;
}

// The first mission's opening shot, taken at 0.5 s and 2 s of the level (the
// debug channel says where the camera stood and where the drawn objects and
// the soldiers' bones project to). The rules a player would judge it by:
// - the camera moved between the two, and so did the picture;
// - it looks across a checkered ground in perspective: up any column of
//   ground the squares get shorter towards the horizon (a camera looking
//   straight down would keep them alike);
// - both soldiers are drawn, skinned, where their bones project: there is a
//   soldier's blue at each bone's pixel (the first soldier stands in front of
//   the glass case, so its pixels also show the glass is not blended over
//   what stands in front of it);
// - the glass case's two half-transparent panes are drawn far one first:
//   at its centre the front pane's red lies over the back pane's blue, and
//   the hut's wall behind both shows through (the panes alone give little
//   green);
// - black letterbox bars above and below the world's view.
TEST(GameRunTest, TheMissionsOpeningShotLooksAcrossTheLitGroundAtItsSoldiersAndGlassCase) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=world_a.tga,world_b.tga",
                                 "GAME_SCREENSHOT_TIME=0.5,2.0", "GAME_DEBUG_PHYSICS_GROUND=0"},
                                "screenshot world_b.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    const ShotContents early = ReadShotContents(c, "world_a.tga");
    const ShotContents late = ReadShotContents(c, "world_b.tga");
    ASSERT_TRUE(c.Has(LineIs("screenshot world_a.tga")));
    ASSERT_TRUE(c.Has(LineIs("screenshot world_b.tga")));
    Shot a(folder.Path() + "/world_a.tga"), b(folder.Path() + "/world_b.tga");
    ASSERT_TRUE(a.ok && b.ok);
    const int width = a.image.m_width, height = a.image.m_height;
    const int viewBottom = int(0.1125f * float(height)) + 1, viewTop = int(0.8875f * float(height)) - 1;

    // The camera moved, and the picture with it.
    const float moved = std::hypot(late.camera[0] - early.camera[0], late.camera[1] - early.camera[1],
                                   late.camera[2] - early.camera[2]);
    EXPECT_GT(moved, 2.0f) << c.Near(c.Shot("world_a.tga"), 2) << c.Near(c.Shot("world_b.tga"), 2);
    int differing = 0;
    for (int y = viewBottom; y < viewTop; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(Channel(p, shift) - Channel(q, shift)) > 24) {
                    ++differing;
                    break;
                }
        }
    EXPECT_GT(differing, width * (viewTop - viewBottom) / 4);

    // Perspective: in columns of ground near both sides (clear of the pub,
    // which stands on the right), the nearest squares are at least twice as
    // tall as the farthest ones still seen apart.
    for (const Shot* shot : {&a, &b}) {
        for (int x : {width / 40, width / 10, width / 5, width - width / 40}) {
            SCOPED_TRACE("column " + std::to_string(x));
            std::vector<int> runs = CheckerRuns(*shot, x, viewBottom);
            while (!runs.empty() && runs.back() < 3) runs.pop_back();  // too thin to tell apart
            ASSERT_GE(runs.size(), 6u) << ::testing::PrintToString(runs);
            const float nearest = 0.5f * float(runs[0] + runs[1]);
            const float farthest = 0.5f * float(runs[runs.size() - 1] + runs[runs.size() - 2]);
            EXPECT_GT(nearest, 2.0f * farthest) << ::testing::PrintToString(runs);
        }
    }

    // The soldiers where their bones say, drawn skinned (seven bones each:
    // pelvis, spine, head, thighs and upper arms).
    for (const auto& [shot, contents, file] :
         {std::tuple{&a, &early, "world_a.tga"}, std::tuple{&b, &late, "world_b.tga"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(contents->soldierBones.size(), 28u)  // the guards far ahead too
            << c.LastOf("shot_bone Grunt_Soldier ", 40, c.Shot(file), c.ShotEnd(c.Shot(file)));
        for (const auto& [bx, by] : contents->soldierBones) {
            // A soldier walking out past the picture's edge shows none of
            // the bones it has there.
            if (bx < 0.0f || by < 0.0f || bx >= float(shot->image.m_width) ||
                by >= float(shot->image.m_height))
                continue;
            bool seen = false;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) seen = seen || SoldierBlue(shot->At(int(bx) + dx, int(by) + dy));
            EXPECT_TRUE(seen) << "no soldier at bone pixel " << bx << " " << by;
        }
        // The glass case at its centre: red over blue over the hut's wall.
        ASSERT_TRUE(contents->glass) << c.LastOf("shot_object ", 40, c.Shot(file), c.ShotEnd(c.Shot(file)));
        const uint32_t glass = shot->At(int(contents->glassAt[0]), int(contents->glassAt[1]));
        EXPECT_GT(Channel(glass, 16), Channel(glass, 0) + 40)
            << std::hex << glass << " the front pane on top";
        EXPECT_GT(Channel(glass, 0), 80) << std::hex << glass << " the back pane shows through";
        EXPECT_GT(Channel(glass, 8), 40) << std::hex << glass << " the wall behind shows through";
    }

    // The bars: black, or as near black as the screen effects running at the
    // time (the effect showcase's tints) leave them.
    auto lit = [](uint32_t c) { return Channel(c, 0) > 24 || Channel(c, 8) > 24 || Channel(c, 16) > 24; };
    for (const Shot* shot : {&a, &b}) {
        EXPECT_EQ(shot->Count(0.0f, 0.11f, lit), 0) << "a black bar below";
        EXPECT_EQ(shot->Count(0.89f, 1.0f, lit), 0) << "a black bar above";
    }
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good()) << "every key the world uses is there";
    EXPECT_FALSE(std::ifstream(folder.Path() + "/skinmesh.err").good()) << "every part has its coordinates";
}

// The first mission with ten more soldiers, seen over the player's shoulder
// five seconds in, once the opening shot has handed the camera to the
// player: soldiers near the camera are drawn at their finest
// level of detail, those far off at their coarser one (the levels switch at
// a projected size of 10, about 17 units away in a view of 60 degrees), and
// a far soldier is still drawn where it stands: its head shows the uniform's
// blue.
TEST(GameRunTest, TheMissionsFarSoldiersAreDrawnAtTheirCoarserLevelOfDetail) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 10, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=lod.tga",
                                 "GAME_SCREENSHOT_TIME=5.0", "GAME_DEBUG_PHYSICS_GROUND=0"},
                                "screenshot lod.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    const ShotContents contents = ReadShotContents(c, "lod.tga");
    ASSERT_TRUE(c.Has(LineIs("screenshot lod.tga")));
    Shot shot(folder.Path() + "/lod.tga");
    ASSERT_TRUE(shot.ok);
    int nearCount = 0, farCount = 0, farDrawn = 0;
    for (const auto& [instance, soldier] : contents.soldiers) {
        if (soldier.lod < 0) continue;  // only its bones in front of the camera
        SCOPED_TRACE("soldier " + std::to_string(instance) + " at depth " + std::to_string(soldier.depth));
        if (soldier.depth < 15.0f) {
            ++nearCount;
            EXPECT_EQ(soldier.lod, 0);
        } else if (soldier.depth > 20.0f) {
            ++farCount;
            EXPECT_EQ(soldier.lod, 2);  // after the collision level
            bool seen = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    seen = seen || SoldierBlue(shot.At(int(soldier.head[0]) + dx, int(soldier.head[1]) + dy));
            farDrawn += seen ? 1 : 0;
        }
    }
    const std::string soldiers = c.LastOf("shot_object Grunt_Soldier ", 40, c.Shot("lod.tga"));
    EXPECT_GE(nearCount, 1) << soldiers;
    EXPECT_GE(farCount, 4) << soldiers;
    // Nearer soldiers may stand in front of a far one's head.
    EXPECT_GE(farDrawn, farCount - farCount / 4) << soldiers;
}

// The first mission opens on its camera path: the start trigger's cue sends
// the camera along the path object's "Camera01", which then places the view.
TEST(GameRunTest, TheMissionsOpeningShotDrivesTheCamera) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const LineMatch shot = LineEnds("camera target intro_camera bone Camera01 end - mode 0 path 1");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=300"}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    const size_t start = c.Find(shot);
    ASSERT_TRUE(c.Has(shot));
    // The frame after, the camera stands near the path's start.
    const size_t at = c.Find(LineHas("camera at "), start);
    ASSERT_TRUE(c.Has(LineHas("camera at "), start));
    const std::vector<float> place = c.Numbers(at, "camera at ");
    ASSERT_GE(place.size(), 3u) << c.Near(at, 3);
    const float x = place[0], y = place[1], z = place[2];
    // On the path from (0, -40, 12) to (0, -26, 10).
    EXPECT_NEAR(x, 0.0f, 0.01f);
    EXPECT_GE(y, -40.0f);
    EXPECT_LE(y, -26.0f);
    EXPECT_NEAR(z, 12.0f - (y + 40.0f) / 7.0f, 0.02f);
}

TEST(GameRunTest, AnUnreadableLevelEndsOnTheFatalBanner) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    BigWriter cut;
    cut.Chunk(0x12345678u, "whole").RawChunk(0x12345678u, 4000, "cut short");
    cut.WriteArchives(folder.Path() + "/lev_cut", {"lev_cut.big"}, {});
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_cut"},
                {"GAME_QUIT_AFTER_FRAMES=4", "GAME_SCREENSHOT=fatal.tga", "GAME_SCREENSHOT_FRAME=2"});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("fatal")));
    EXPECT_TRUE(c.Has(LineIs("screenshot fatal.tga")));
    // The banner's message in white (softened where the banner is stretched
    // to the screen), between 11/30 and 19/30 of the height; black elsewhere.
    Shot shot(folder.Path() + "/fatal.tga");
    ASSERT_TRUE(shot.ok);
    auto white = [](uint32_t c) {
        return (c & 0xFF) > 0xC0 && c >> 16 == (c & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
    };
    EXPECT_GT(shot.Count(0.4f, 0.6f, white), 200);
    EXPECT_EQ(shot.Count(0.7f, 1.0f, [](uint32_t c) { return c != 0; }), 0);
}

#endif

}  // namespace
