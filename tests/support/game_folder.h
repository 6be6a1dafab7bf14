// The folder a game under test starts in: a fresh current folder holding the
// "shaders.dat" that screen drawing needs (the game cannot start without it).
#pragma once
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"

class GameFolder : public CurrentTempDir {
  public:
    GameFolder() { WriteScreenShaders(Path()); }
};
