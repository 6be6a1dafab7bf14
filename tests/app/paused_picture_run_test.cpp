// What the world looks like while the game stands still: a new game through
// the menus, a little play, then the pause menu (its picture taken) and
// from it the saving page. The caped companion stands in view behind the
// player; its cape must hang on its back in every picture of the paused
// world, never anywhere else. And a saved game loaded comes back paused with
// the mission's countdown on the HUD, as it was in play.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"

namespace {

#ifdef GAME_EXECUTABLE
class PausedPictureRunTest : public SharedRunTest<PausedPictureRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys)
            << kNewGameKeys
            << "after save Slot 1 ok\n"
               "after menu PauseMenu\n60 down Escape\n65 up Escape\n"
               "300 screenshot play.tga\n400 down Escape\n405 up Escape\n"
               "after menu PauseMenu\n20 screenshot pause.tga\n"
               "60 down Down\n65 up Down\n90 down Return\n95 up Return\n"
               "after menu QuickSave\n1 screenshot saving.tga\n5 screenshot saving_later.tga\n";
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                           {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + keys},
                           "screenshot saving_later.tga\n", kGameRunLimit);
    }

  protected:
    // The cape's lit colour.
    static bool CapeColoured(uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return std::abs(r - 98) <= 12 && std::abs(g - 31) <= 12 && std::abs(b - 83) <= 12;
    }
    // The cape-coloured pixels of the picture within the given distance (in
    // units, as far as the cape is from the camera) of where its report shows
    // the cape, and those farther away. A unit is about 330 pixels wide one
    // unit away.
    static void CapePixels(const std::string& file, float units, int* near, int* far) {
        *near = *far = 0;
        ShotPoint cape;
        ASSERT_TRUE(Channel().ShotObject(file, "q111_cape", &cape)) << Channel().Near(Channel().Shot(file));
        ASSERT_GT(cape.depth, 0.0f) << file;
        const float radius = units * 330.0f / cape.depth;
        const Screenshot shot(Folder() + "/" + file);
        ASSERT_FALSE(shot.Empty()) << file;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                if (!CapeColoured(shot.At(x, y))) continue;
                const float dx = float(x) - cape.x, dy = float(y) - cape.y;
                (dx * dx + dy * dy <= radius * radius ? *near : *far) += 1;
            }
    }
};

// In play, on the pause menu and on the saving page the cape is seen on the
// companion's back and nowhere else.
TEST_F(PausedPictureRunTest, TheCapeHangsOnTheCompanionInPlayPausedAndSaving) {
    for (const char* file : {"play.tga", "pause.tga", "saving.tga"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Channel().Has(LineIs(std::string("screenshot ") + file)));
        int near = 0, far = 0;
        CapePixels(file, 3.5f, &near, &far);
        EXPECT_GT(near, 20) << "the cape on the companion's back";
        EXPECT_EQ(far, 0) << "cape-coloured pixels away from the companion";
    }
}

// The mission is saved three seconds in and loaded a second later; the load
// opens the pause menu. The countdown (top right) is shown in play and in the
// paused picture after the load.
class LoadedPauseRunTest : public SharedRunTest<LoadedPauseRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys) << "250 screenshot play.tga\nafter load 1 ok\n30 screenshot loaded.tga\n";
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=600", "GAME_INPUT_SCRIPT=" + keys,
                            "GAME_DEBUG_SAVE=300:1", "GAME_DEBUG_LOAD=400:1"});
    }

  protected:
    // The white pixels of the countdown's place in the picture.
    static int CountdownPixels(const std::string& file) {
        const Screenshot shot(Folder() + "/" + file);
        if (shot.Empty()) return -1;
        const int w = shot.width, h = shot.height;
        return shot.Count(
            int(0.86f * float(w)), int(0.955f * float(w)), int(0.81f * float(h)), int(0.86f * float(h)),
            [](uint32_t v) { return (v >> 16 & 0xFF) > 200 && (v >> 8 & 0xFF) > 200 && (v & 0xFF) > 200; });
    }
};

TEST_F(LoadedPauseRunTest, TheLoadedGameShowsItsCountdownWhilePaused) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("load 1 ok")));
    ASSERT_TRUE(c.Has(LineIs("menu PauseMenu"), c.Find(LineIs("load 1 ok"))));
    ASSERT_TRUE(c.Has(LineIs("screenshot loaded.tga"), c.Find(LineIs("menu PauseMenu"))));
    const int inPlay = CountdownPixels("play.tga");
    EXPECT_GT(inPlay, 100) << "the countdown in play";
    EXPECT_GT(CountdownPixels("loaded.tga"), inPlay / 2) << "the countdown after the load, paused";
}
#endif

}  // namespace
