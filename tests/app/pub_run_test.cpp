// The pub in the real game program: under scripted keys the player strafes
// right to the sample mission's pub until the HUD names the Use key at its
// doorway, goes in with Use, watches the landlord present the guy fawkes,
// takes the rifle on offer (all three hands are full, so it is carried to
// the third weapon), swaps it for the shark gun there, swaps back and forth
// again with the mouse pointer, and leaves with Escape, standing at the pub's exit point
// with the rifle in hand, its icon and infinity marker on the HUD. At the
// doorway and at the exit the camera looks past the pub, which fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
bool Yellow(uint32_t v) {
    return (v >> 16 & 0xFF) > 0xD0 && (v >> 8 & 0xFF) > 0xB0 && (v & 0xFF) < 0x60;
}
bool Cyan(uint32_t v) {
    return (v >> 16 & 0xFF) < 0x60 && (v >> 8 & 0xFF) > 0xA0 && (v & 0xFF) > 0xA0;
}
bool Purple(uint32_t v) {
    return (v >> 16 & 0xFF) > 0x70 && (v >> 8 & 0xFF) < 0x60 && (v & 0xFF) > 0xC0;
}
bool White(uint32_t v) {
    return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0;
}

// The poster's parchment in the pub wall's shade.
bool Parchment(uint32_t v) {
    const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
    return r > 0x34 && r > b + 0x0C && g > b + 0x08;
}

// Where a bone of the player projects in a screenshot's report (pixels, y upward).
bool PlayerBoneInPubShot(const std::string& channel, const std::string& shot, const std::string& bone,
                         float* x, float* y) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return false;
    const size_t end = channel.find("decals active ", at);
    for (size_t line = channel.find("shot_bone trotter ", at); line < end;
         line = channel.find("shot_bone trotter ", line + 1)) {
        char name[32] = {};
        if (std::sscanf(channel.c_str() + line, "shot_bone trotter %*u %31s %f %f", name, x, y) == 3 &&
            bone == name)
            return true;
    }
    return false;
}

// The pub's roof (its texture lit by the sun): a brownish red, darker and
// less pure than the player's coat.
bool PubRoof(uint32_t v) {
    const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
    return r > 0x60 && r < 0xD0 && r > g + 0x30 && r < 3 * g && b < g;
}

// Pixels the test accepts in a box of half size (in 640 x 480 virtual
// pixels) around a point of the shop's page.
template <class F>
int CountAround(const Screenshot& shot, float x, float y, float half, F accept) {
    const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
    return shot.Count(int((x - half) * sx), int((x + half) * sx), int((y - half) * sy), int((y + half) * sy),
                      accept);
}

TEST(PubRunTest, ThePlayerWalksIntoThePubSwapsAWeaponAndLeavesAtTheExit) {
    TempDir data;
    std::string error;
    // A mission long enough not to end by itself first.
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    const std::string present = data.Path() + "/present.tga", carried = data.Path() + "/carried.tga",
                      swapped = data.Path() + "/swapped.tga", pointed = data.Path() + "/pointed.tga",
                      machineGun = data.Path() + "/machinegun.tga", rifle = data.Path() + "/rifle.tga",
                      door = data.Path() + "/door.tga";
    // D (strafe right) from the start until the doorway's hint shows, then
    // X (Use). Inside, Return goes past the presentation, past the new-weapon
    // notice (the cursor moves to the rifle), takes the rifle and puts it on
    // the third weapon; Escape leaves.
    data.WriteFile("keys.txt",
                   "1 down 32\n"
                   "after hud ui_pub_entry_hint shown\n"
                   "1 up 32\n2 screenshot " +
                       door +
                       "\n3 down 45\n6 up 45\n"
                       "after pub voice PE150013_Pub_Once_Intro\n"
                       "25 screenshot " +
                       present +
                       "\n"
                       "60 down 28\n63 up 28\n90 down 28\n93 up 28\n120 down 28\n123 up 28\n"
                       "140 screenshot " +
                       carried +
                       "\n"
                       "150 down 28\n153 up 28\n"
                       "175 screenshot " +
                       swapped +
                       "\n"
                       // The pointer on the shark gun's offer slot picks it; a
                       // click takes it (carried, the hands being full); the
                       // pointer on the machine gun shows its description; on
                       // the third weapon slot a click swaps it for the rifle.
                       "180 pointer 0.84375 0.7708\n190 screenshot " +
                       pointed +
                       "\n200 down 0x10004\n203 up 0x10004\n220 pointer 0.15625 0.7083\n230 screenshot " +
                       machineGun +
                       "\n240 pointer 0.15625 0.375\n250 down 0x10004\n253 up 0x10004\n"
                       // And the rifle back the same way, to leave with it.
                       "260 pointer 0.84375 0.7708\n270 down 0x10004\n273 up 0x10004\n"
                       "280 pointer 0.15625 0.375\n290 down 0x10004\n293 up 0x10004\n"
                       "310 down 1\n313 up 1\n"
                       // Back in the mission with the rifle in hand.
                       "after menu -\n15 screenshot " +
                       rifle + "\n");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=4000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=20"},
                "screenshot " + rifle + "\n");
    const std::string& c = run.channel;
    size_t at = 0;
    // The soldiers' arrows may hit the player on its way to the door: the
    // health it enters with is the last hit's.
    const size_t opened = c.find("pub bag ");
    ASSERT_NE(opened, std::string::npos) << c;
    // The health it had last before: its last report or the last hit,
    // whichever came later (a cup of tea on the way may have healed it).
    const size_t report = c.rfind("player at ", opened), hit = c.rfind("on trotter damage ", opened);
    const size_t last = report == std::string::npos ? hit
                        : hit == std::string::npos  ? report
                                                    : std::max(report, hit);
    int entered = 100;
    if (last != std::string::npos) {
        const size_t health = c.find(" health ", last);
        if (health < opened) entered = int(std::strtof(c.c_str() + health + 8, nullptr));
    }
    ASSERT_GE(entered, 70) << c;
    // The bag carries the machine gun, the gurner and the shark gun; the pub
    // offers the rifle (its gurner is carried) and heals the player to full
    // from its pool of 30; the shark gun goes back to the pub for the rifle.
    const std::string bag =
        "pub bag 0 4 5 offer 2 health 100 pool " + std::to_string(30 - (100 - entered)) + "\n";
    for (const char* line :
         {"hud ui_pub_entry_hint shown\n", "action ControlActionUse\n", "pub voice PE150013_Pub_Once_Intro\n",
          bag.c_str(), "menu PubMenu\n", "pub swap 5 for 2\n", "pub swap 2 for 5\n", "pub swap 5 for 2\n",
          "pub exit\n", "pub leave health 100 at 20.0 5.0\n", "menu -\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    // Every sound of the pub is in the sample's data.
    for (const char* sound : {"amb_pub", "ui_pub", "Pub_Once"})
        EXPECT_EQ(c.find(std::string("audio_warning Audio : ") + sound), std::string::npos) << c;

    // At the doorway and back out at the exit the camera stands behind the
    // pub, which fades away: its roof does not fill the view, and the player
    // shows from its feet to its head, its red coat at its chest.
    for (const std::string& name : {door, rifle}) {
        SCOPED_TRACE(name);
        const Screenshot shot(name);
        ASSERT_FALSE(shot.Empty());
        const int top = int(0.88f * float(shot.height)), bottom = int(0.12f * float(shot.height));
        EXPECT_LT(shot.Count(0, shot.width, bottom, top, PubRoof), shot.width * (top - bottom) / 100);
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(PlayerBoneInPubShot(c, name, "chest", &x, &y)) << c;
        const auto coat = [](uint32_t v) {
            const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            return r > 0x90 && r > 3 * g && r > 3 * b;
        };
        EXPECT_GT(shot.Count(int(x) - 12, int(x) + 12, int(y) - 12, int(y) + 12, coat), 150) << x << " " << y;
        for (const char* bone : {"l_ankle", "r_ankle", "center"}) {
            ASSERT_TRUE(PlayerBoneInPubShot(c, name, bone, &x, &y)) << c;
            EXPECT_EQ(shot.Count(int(x) - 4, int(x) + 4, int(y) - 4, int(y) + 4, PubRoof), 0) << bone;
        }
    }

    // The guy fawkes (white) three times its size in the middle of the shop.
    const Screenshot presented(present);
    ASSERT_FALSE(presented.Empty());
    EXPECT_GT(CountAround(presented, 320, 240, 40, White), 1500);
    // The rifle (cyan) carried to the third weapon slot, under the cursor (yellow).
    const Screenshot carrying(carried);
    ASSERT_FALSE(carrying.Empty());
    EXPECT_GT(CountAround(carrying, 100, 180, 14, Cyan), 200);
    EXPECT_GT(CountAround(carrying, 100, 180, 29, Yellow), 200);
    EXPECT_EQ(CountAround(carrying, 540, 370, 14, Cyan), 0) << "it left its offer slot";
    // Swapped: the rifle in the third weapon slot, the shark gun (purple) on offer.
    const Screenshot after(swapped);
    ASSERT_FALSE(after.Empty());
    EXPECT_GT(CountAround(after, 100, 180, 14, Cyan), 200);
    EXPECT_GT(CountAround(after, 540, 370, 14, Purple), 200);
    EXPECT_EQ(CountAround(after, 100, 180, 14, Purple), 0);
    // The descriptions in the middle are words apart: a space is a gap, never
    // an underscore joining its words.
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    auto words = [&](const Screenshot& shot) {
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.WordGaps(int(130 * sx), int(510 * sx), int(240 * sy), int(257 * sy), int(6 * sx), lit);
    };
    EXPECT_EQ(words(after), 6) << "Rifle: one careful shot at a time";
    // The pointer picked the shark gun's offer: the cursor stands there.
    const Screenshot picked(pointed);
    ASSERT_FALSE(picked.Empty());
    EXPECT_GT(CountAround(picked, 540, 370, 29, Yellow), 200);
    EXPECT_EQ(CountAround(picked, 100, 180, 29, Yellow), 0);
    EXPECT_EQ(words(picked), 3) << "Shark gun: it bites";
    // With the shark gun carried, the pointer brought the cursor to the machine gun.
    const Screenshot machine(machineGun);
    ASSERT_FALSE(machine.Empty());
    EXPECT_GT(CountAround(machine, 100, 340, 29, Yellow), 200);
    EXPECT_EQ(words(machine), 4) << "Machine gun: many rounds, quickly";
    // Out of the pub the HUD shows the rifle's icon (cyan) on the weapon's
    // background, and the infinity marker's rings after its endless count.
    const Screenshot out(rifle);
    ASSERT_FALSE(out.Empty());
    EXPECT_GT(CountAround(out, 518, 404, 10, Cyan), 250) << "the rifle's icon";
    EXPECT_GT(CountAround(out, 463, 400, 8, White), 20) << "the infinity marker";
}

// The reward poster on the pub's wall shows the texture the wanted poster
// redraws with the player's money: the player strafes to the pub's doorway
// and turns until the poster is in view. At this distance the money's digits
// are only a pixel or two, so the picture shows the parchment and the
// channel the redraw.
TEST(PubRunTest, TheRewardPosterOnThePubShowsThePlayersMoney) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    const std::string shot = data.Path() + "/poster.tga";
    data.WriteFile("keys.txt",
                   "1 down 32\n"
                   "after hud ui_pub_entry_hint shown\n"
                   "1 up 32\n2 down 203\n150 screenshot " +
                       shot + "\n160 up 203\n");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=20"},
                "screenshot " + shot + "\n");
    const std::string& c = run.channel;
    EXPECT_NE(c.find("wanted reward $5000\n"), std::string::npos) << c;
    const size_t taken = c.find("screenshot " + shot + "\n");
    ASSERT_NE(taken, std::string::npos) << c;
    const size_t object = c.find("shot_object prop_rewardposter ", taken);
    ASSERT_NE(object, std::string::npos) << c.substr(taken);
    unsigned instance = 0;
    float x = 0, y = 0, depth = 0;
    ASSERT_EQ(std::sscanf(c.c_str() + object, "shot_object prop_rewardposter %u %f %f %f", &instance, &x, &y,
                          &depth),
              4);
    const Screenshot picture(shot);
    ASSERT_FALSE(picture.Empty());
    // The poster stands above its origin (the middle of its lower edge): about
    // 48 x 36 pixels at this distance.
    const int x0 = int(x) - 22, x1 = int(x) + 22, y0 = int(y) + 2, y1 = int(y) + 36;
    EXPECT_GT(picture.Count(x0, x1, y0, y1, Parchment), 400) << "the poster is in view";
}
#endif

}  // namespace
