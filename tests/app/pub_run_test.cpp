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
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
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

// The visit, played once for the suite: each test checks one outcome of it.
class PubVisitRunTest : public SharedRunTest<PubVisitRunTest> {
  public:
    static void Play(SharedRun& run) {
        // A mission long enough not to end by itself first.
        if (!run.WriteSampleData(120.0f)) return;
        const std::string data = run.folder.Path();
        // D (strafe right) from the start until the doorway's hint shows, then
        // X (Use). Inside, Return goes past the presentation, past the new-weapon
        // notice (the cursor moves to the rifle), takes the rifle and puts it on
        // the third weapon; Escape leaves.
        run.folder.WriteFile(
            "keys.txt",
            "1 down D\n"
            "after hud ui_pub_entry_hint shown\n"
            "1 up D\n2 screenshot " +
                data +
                "/door.tga\n3 down X\n6 up X\n"
                "after pub voice PE150013_Pub_Once_Intro\n"
                "25 screenshot " +
                data +
                "/present.tga\n"
                "60 down Return\n63 up Return\n90 down Return\n93 up Return\n"
                "120 down Return\n123 up Return\n"
                "140 screenshot " +
                data +
                "/carried.tga\n"
                "150 down Return\n153 up Return\n"
                "175 screenshot " +
                data +
                "/swapped.tga\n"
                // The pointer on the shark gun's offer slot picks it; a
                // click takes it (carried, the hands being full); the
                // pointer on the machine gun shows its description; on
                // the third weapon slot a click swaps it for the rifle.
                "180 pointer 0.84375 0.7708\n190 screenshot " +
                data +
                "/pointed.tga\n200 down Mouse1\n203 up Mouse1\n"
                "220 pointer 0.15625 0.7083\n230 screenshot " +
                data +
                "/machinegun.tga\n240 pointer 0.15625 0.375\n250 down Mouse1\n253 up Mouse1\n"
                // And the rifle back the same way, to leave with it.
                "260 pointer 0.84375 0.7708\n270 down Mouse1\n273 up Mouse1\n"
                "280 pointer 0.15625 0.375\n290 down Mouse1\n293 up Mouse1\n"
                "310 down Escape\n313 up Escape\n"
                // Back in the mission with the rifle in hand.
                "after menu -\n15 screenshot " +
                data + "/rifle.tga\n");
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=4000", "GAME_INPUT_SCRIPT=" + data + "/keys.txt",
                            "GAME_DEBUG_FIXED_STEP_MS=20"},
                           "screenshot " + data + "/rifle.tga\n");
    }

  protected:
    static std::string Path(const char* name) { return Folder() + "/" + name; }
    // The words of the description in the middle of the shop's page: a space
    // is a gap, never an underscore joining its words.
    static int DescriptionWords(const Screenshot& shot) {
        auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.WordGaps(int(130 * sx), int(510 * sx), int(240 * sy), int(257 * sy), int(6 * sx), lit);
    }
};

TEST_F(PubVisitRunTest, ThePlayerWalksIntoThePubSwapsAWeaponAndLeavesAtTheExit) {
    const ChannelReader& c = Channel();
    // The soldiers' arrows may hit the player on its way to the door: the
    // health it enters with is the last hit's.
    const size_t opened = c.Find("pub bag ");
    ASSERT_TRUE(c.Has("pub bag "));
    // The health it had last before: its last report or the last hit,
    // whichever came later (a cup of tea on the way may have healed it).
    const size_t report = c.FindLast("player at ", opened),
                 hit = c.FindLast(LineHas("on trotter damage "), opened);
    const size_t last = report == ChannelReader::npos ? hit
                        : hit == ChannelReader::npos  ? report
                                                      : std::max(report, hit);
    int entered = 100;
    if (last != ChannelReader::npos) {
        const float health = c.Number(last, " health ");
        if (!std::isnan(health)) entered = int(health);
    }
    ASSERT_GE(entered, 70) << c.LastOf(LineHas("on trotter damage "), 10, 0, opened);
    // The bag carries the machine gun, the gurner and the shark gun; the pub
    // offers the rifle (its gurner is carried) and heals the player to full
    // from its pool of 30; the shark gun goes back to the pub for the rifle.
    const std::string bag = "pub bag 0 4 5 offer 2 health 100 pool " + std::to_string(30 - (100 - entered));
    size_t at = 0;
    for (const std::string& line :
         {std::string("hud ui_pub_entry_hint shown"), std::string("action ControlActionUse"),
          std::string("pub voice PE150013_Pub_Once_Intro"), bag, std::string("menu PubMenu"),
          std::string("pub swap 5 for 2"), std::string("pub swap 2 for 5"), std::string("pub swap 5 for 2"),
          std::string("pub exit"), std::string("pub leave health 100 at 20.0 5.0"), std::string("menu -")}) {
        ASSERT_TRUE(c.Has(LineIs(line), at)) << "in order";
        at = c.Find(LineIs(line), at);
    }
}

TEST_F(PubVisitRunTest, EverySoundOfThePubIsInTheData) {
    for (const char* sound : {"amb_pub", "ui_pub", "Pub_Once"})
        EXPECT_TRUE(Channel().HasNo(LineHas(std::string("audio_warning Audio : ") + sound)));
}

// At the doorway and back out at the exit the camera stands behind the
// pub, which fades away: its roof does not fill the view, and the player
// shows from its feet to its head, its red coat at its chest.
TEST_F(PubVisitRunTest, AtTheDoorwayAndTheExitThePlayerShowsPastTheFadedPub) {
    const ChannelReader& c = Channel();
    for (const std::string& name : {Path("door.tga"), Path("rifle.tga")}) {
        SCOPED_TRACE(name);
        const Screenshot shot(name);
        ASSERT_FALSE(shot.Empty());
        const int top = int(0.88f * float(shot.height)), bottom = int(0.12f * float(shot.height));
        EXPECT_LT(shot.Count(0, shot.width, bottom, top, PubRoof), shot.width * (top - bottom) / 100);
        ShotPoint p;
        ASSERT_TRUE(c.ShotBone(name, "trotter", "chest", &p)) << c.Near(c.Shot(name));
        const auto coat = [](uint32_t v) {
            const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            return r > 0x90 && r > 3 * g && r > 3 * b;
        };
        EXPECT_GT(shot.Count(int(p.x) - 12, int(p.x) + 12, int(p.y) - 12, int(p.y) + 12, coat), 150)
            << p.x << " " << p.y;
        for (const char* bone : {"l_ankle", "r_ankle", "center"}) {
            ASSERT_TRUE(c.ShotBone(name, "trotter", bone, &p)) << c.Near(c.Shot(name));
            EXPECT_EQ(shot.Count(int(p.x) - 4, int(p.x) + 4, int(p.y) - 4, int(p.y) + 4, PubRoof), 0) << bone;
        }
    }
}

// The guy fawkes (white) three times its size in the middle of the shop.
TEST_F(PubVisitRunTest, TheLandlordPresentsTheGuyFawkes) {
    const Screenshot presented(Path("present.tga"));
    ASSERT_FALSE(presented.Empty());
    EXPECT_GT(CountAround(presented, 320, 240, 40, White), 1500);
}

// The rifle (cyan) carried to the third weapon slot, under the cursor
// (yellow); swapped: the rifle in the third weapon slot, the shark gun
// (purple) on offer, the rifle's description in words.
TEST_F(PubVisitRunTest, TheRifleIsCarriedToTheThirdWeaponAndSwappedForTheSharkGun) {
    const Screenshot carrying(Path("carried.tga"));
    ASSERT_FALSE(carrying.Empty());
    EXPECT_GT(CountAround(carrying, 100, 180, 14, Cyan), 200);
    EXPECT_GT(CountAround(carrying, 100, 180, 29, Yellow), 200);
    EXPECT_EQ(CountAround(carrying, 540, 370, 14, Cyan), 0) << "it left its offer slot";
    const Screenshot after(Path("swapped.tga"));
    ASSERT_FALSE(after.Empty());
    EXPECT_GT(CountAround(after, 100, 180, 14, Cyan), 200);
    EXPECT_GT(CountAround(after, 540, 370, 14, Purple), 200);
    EXPECT_EQ(CountAround(after, 100, 180, 14, Purple), 0);
    EXPECT_EQ(DescriptionWords(after), 6) << "Rifle: one careful shot at a time";
}

// The pointer picked the shark gun's offer: the cursor stands there; with
// the shark gun carried, the pointer brought the cursor to the machine gun.
TEST_F(PubVisitRunTest, ThePointerMovesTheCursorToWhatItPointsAt) {
    const Screenshot picked(Path("pointed.tga"));
    ASSERT_FALSE(picked.Empty());
    EXPECT_GT(CountAround(picked, 540, 370, 29, Yellow), 200);
    EXPECT_EQ(CountAround(picked, 100, 180, 29, Yellow), 0);
    EXPECT_EQ(DescriptionWords(picked), 3) << "Shark gun: it bites";
    const Screenshot machine(Path("machinegun.tga"));
    ASSERT_FALSE(machine.Empty());
    EXPECT_GT(CountAround(machine, 100, 340, 29, Yellow), 200);
    EXPECT_EQ(DescriptionWords(machine), 4) << "Machine gun: many rounds, quickly";
}

// Out of the pub the HUD shows the rifle's icon (cyan) on the weapon's
// background, and the infinity marker's rings after its endless count.
TEST_F(PubVisitRunTest, OutOfThePubTheHudShowsTheRifle) {
    const Screenshot out(Path("rifle.tga"));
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
                   "1 down D\n"
                   "after hud ui_pub_entry_hint shown\n"
                   "1 up D\n2 down Left\n150 screenshot " +
                       shot + "\n160 up Left\n");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=20"},
                "screenshot " + shot + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("wanted reward $5000")));
    ASSERT_TRUE(c.Has(LineIs("screenshot " + shot)));
    ShotPoint p;
    ASSERT_TRUE(c.ShotObject(shot, "prop_rewardposter", &p)) << c.Near(c.Shot(shot));
    const float x = p.x, y = p.y;
    const Screenshot picture(shot);
    ASSERT_FALSE(picture.Empty());
    // The poster stands above its origin (the middle of its lower edge): about
    // 48 x 36 pixels at this distance.
    const int x0 = int(x) - 22, x1 = int(x) + 22, y0 = int(y) + 2, y1 = int(y) + 36;
    EXPECT_GT(picture.Count(x0, x1, y0, y1, Parchment), 400) << "the poster is in view";
}
#endif

}  // namespace
