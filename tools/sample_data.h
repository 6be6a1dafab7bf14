// The sample data folder that developers start the game in: the shader
// library "shaders.dat", the default font "fonts/main" (".abc" and ".tga"),
// the front end "lev_shell" and one playable level "lev_1_m1", each a folder
// with one chunk archive named after it.
//
// Both levels carry the asset chunks the object system reads (property
// tables, object templates and placed instances), made with the level asset
// writers, so that a load spawns objects of several behaviours in layer 0.
#pragma once
#include <string>
#include <vector>

// Writes everything into folder (created when missing). Answers the paths of
// the files written (the shaders, the font's two files, then one archive per
// level), or an empty list when one could not be written (*error, when
// given, then says which).
std::vector<std::string> WriteSampleData(const std::string& folder, std::string* error = nullptr);
