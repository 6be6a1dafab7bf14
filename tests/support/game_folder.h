// The folder a game under test starts in: a fresh current folder holding what
// the game cannot start without, the "shaders.dat" that screen drawing needs
// and the default font ("font.abc" and "font.tga").
#pragma once
#include <string>

#include "tests/support/font_writer.h"
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"

// Writes the shaders and the default font into the folder; false when one could not be written.
inline bool WriteGameStartFiles(const std::string& folder) {
    return WriteScreenShaders(folder) && WritePixelFont(folder + "/font");
}

class GameFolder : public CurrentTempDir {
  public:
    GameFolder() { WriteGameStartFiles(Path()); }
};
