#include "game/levelobjects/music_manager.h"

MusicManager::MusicManager() = default;

MusicManager::~MusicManager() = default;

void MusicManager::Update(float) {}

void MusicManager::Reset() {}
