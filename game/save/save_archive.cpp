#include "game/save/save_archive.h"

SaveArchive::SaveArchive() = default;

SaveArchive::~SaveArchive() {
    FreeStrings();
}

bool SaveArchive::LoadGame(const char*) {
    return false;
}

void SaveArchive::FreeStrings() {}
