// LandscapeSystem: the level's landscape.
//
// So far an empty landscape: no cells, no body, no skin. Loading the
// landscape chunk and drawing its cells come with the landscape.
#pragma once

class PK_Body;

class LandscapeSystem {
  public:
    LandscapeSystem();
    ~LandscapeSystem();

    void Reset();
    // Frees the level's landscape (level unload).
    void Unload();
    // Releases and / or re-creates the landscape skin's device buffers
    // (the game's device-lost and device-reset handling).
    void RestoreDeviceResources(bool release, bool recreate);
    // min x, y, z then max x, y, z; an empty landscape answers a zero box.
    void GetWorldBounds(float* bounds) const;
    // World units per cell edge; 0 for an empty landscape.
    float GetCellSize() const { return 0.0f; }
    // The landscape's fixed body in the physics world, or null. Loading the
    // landscape chunk makes it; SetBody takes over a body made elsewhere (its
    // reference), which Unload takes out of the world and releases.
    PK_Body* GetBody() const { return m_body; }
    void SetBody(PK_Body* body);

  private:
    PK_Body* m_body = nullptr;
};
