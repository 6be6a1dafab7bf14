// MusicManager: picks the level's music by the state of play.
//
// So far it plays nothing; the music selection comes with the music manager.
#pragma once

class MusicManager {
  public:
    MusicManager();
    ~MusicManager();

    void Update(float dt);
    // Stops the level's music (level unload).
    void Reset();
};
