// The cheats page in the real game: from the front end's options the keys
// open the cheats page and type two codes; the debug channel reports the
// active cheats after each, and the options file keeps them as known.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data of the options file's record of the name, or empty when there is none.
std::string Record(const std::string& content, const char* name) {
    return FindOptionRecord(content, OptionHash(name));
}

// Pixels of a screenshot inside a rectangle (fractions, y upward) that the test accepts.
template <class F>
int CountPixels(const std::string& path, float x0, float x1, float y0, float y1, F accept) {
    const std::string bytes = ReadFile(path);
    GFX_Image image{};
    if (!GFX_ReadTGA(bytes.data(), bytes.size(), &image) || image.m_format != GFX_PF_A8R8G8B8) return -1;
    int n = 0;
    for (int y = int(y0 * float(image.m_height)); y < int(y1 * float(image.m_height)); ++y)
        for (int x = int(x0 * float(image.m_width)); x < int(x1 * float(image.m_width)); ++x) {
            uint32_t v;
            std::memcpy(&v, image.PixelAt(x, y), 4);
            n += accept(v & 0xFFFFFFu) ? 1 : 0;
        }
    GFX_FreeImagePixels(&image);
    return n;
}

// The script lines that type the letters from the frame on, one every ten frames.
std::string TypeCode(const std::string& code, int frame) {
    static const int kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    std::string out;
    for (char c : code) {
        const int key = kCodes[c - 'A'];
        out += std::to_string(frame) + " down " + std::to_string(key) + "\n";
        out += std::to_string(frame + 3) + " up " + std::to_string(key) + "\n";
        frame += 10;
    }
    return out;
}

// Main menu: Down and Return open "Options"; four times Down reach
// "Cheats", Return opens it; "GOLMUNKA" turns big heads on, then
// "YOSKENTA" flips the screen.
TEST(CheatsRunTest, CodesTypedOnTheCheatsPageSwitchCheatsOnAndBecomeKnown) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    std::string script = "800 down 208\n805 up 208\n850 down 28\n855 up 28\n";  // Options
    for (int frame : {1000, 1050, 1100, 1150})
        script += std::to_string(frame) + " down 208\n" + std::to_string(frame + 5) + " up 208\n";
    script += "1200 down 28\n1205 up 28\n";  // Cheats
    script += TypeCode("GOLMUNKA", 1300) + TypeCode("YOSKENTA", 1600);
    data.WriteFile("keys.txt", script);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=1900", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_SCREENSHOT=bighead.tga,flipped.tga",
                                 "GAME_SCREENSHOT_FRAME=1550,1850"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu MainMenu\n", "menu Options\n", "menu command 66 Options\n", "menu Cheats\n",
                             "cheats active 0x2\n", "screenshot bighead.tga\n", "cheats active 0x4002\n",
                             "screenshot flipped.tga\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    // Both cheats are known in the options file; the active set is never written.
    const std::string content = SaveFileWriter::Inflate(ReadFile(data.Path() + "/SavedGames/options.opt"));
    ASSERT_NE(content, "<bad>");
    const std::string known = Record(content, "&m_options.m_cheatsKnown");
    ASSERT_EQ(known.size(), 4u);
    uint32_t bits = 0;
    std::memcpy(&bits, known.data(), 4);
    EXPECT_EQ(bits, 0x4002u);

    // The page's yellow title stands at the top, the big head's description
    // (its code in cyan) in the right-hand column; flipped, the title is at
    // the bottom.
    auto yellow = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xA0 && (v >> 8 & 0xFF) > 0x80 && (v & 0xFF) < 0x70; };
    auto cyan = [](uint32_t v) { return (v >> 16 & 0xFF) > 0x60 && (v >> 8 & 0xFF) > 0xC0 && (v & 0xFF) > 0xC0; };
    const std::string bighead = data.Path() + "/bighead.tga", flipped = data.Path() + "/flipped.tga";
    EXPECT_GT(CountPixels(bighead, 0.4f, 0.6f, 0.8f, 0.86f, yellow), 20) << "the title at the top";
    EXPECT_GT(CountPixels(bighead, 0.7f, 0.8f, 0.5f, 0.54f, cyan), 10) << "GOLMUNKA on the right";
    EXPECT_EQ(CountPixels(flipped, 0.4f, 0.6f, 0.8f, 0.86f, yellow), 0) << "nothing at the top";
    EXPECT_GT(CountPixels(flipped, 0.4f, 0.6f, 0.14f, 0.2f, yellow), 20) << "the title at the bottom";
}
#endif

}  // namespace
