#include "game/landscape/landscape_grid.h"

LandscapeGrid::LandscapeGrid() = default;

LandscapeGrid::~LandscapeGrid() = default;

void LandscapeGrid::Update() {}

void LandscapeGrid::Reset() {}

void LandscapeGrid::RemoveObject(Object*) {}
