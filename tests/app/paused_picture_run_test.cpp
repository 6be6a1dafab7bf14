// What the world looks like while the game stands still: a new game through
// the menus, a little play, then the pause menu (its picture taken) and
// from it the saving page. The caped companion stands in view behind the
// player; its cape must hang on its back in every picture of the paused
// world, never anywhere else.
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
            << "after menu MainMenu\n60 down Return\n65 up Return\n"
               "after menu SaveGame\n60 down Return\n65 up Return\n"
               "after menu Difficulty\n60 down Return\n65 up Return\n"
               "after save Slot 1 ok\n"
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
    // The cape-coloured pixels of the picture within radius pixels of where
    // its report shows the cape, and those farther away.
    static void CapePixels(const std::string& file, int radius, int* near, int* far) {
        *near = *far = 0;
        ShotPoint cape;
        ASSERT_TRUE(Channel().ShotObject(file, "q111_cape", &cape)) << Channel().Near(Channel().Shot(file));
        const Screenshot shot(Folder() + "/" + file);
        ASSERT_FALSE(shot.Empty()) << file;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                if (!CapeColoured(shot.At(x, y))) continue;
                const float dx = float(x) - cape.x, dy = float(y) - cape.y;
                (dx * dx + dy * dy <= float(radius * radius) ? *near : *far) += 1;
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
        CapePixels(file, 40, &near, &far);
        EXPECT_GT(near, 20) << "the cape on the companion's back";
        EXPECT_EQ(far, 0) << "cape-coloured pixels away from the companion";
    }
}

#endif

}  // namespace
