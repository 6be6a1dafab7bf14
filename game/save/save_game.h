// The header of a save-game file and the thumbnail taken when saving
// (save_game.cpp has the file layout).
#pragma once
#include <cstdint>

constexpr uint32_t SAVE_HEADER_SIZE = 292;
constexpr uint32_t SAVE_LEVEL_NAME_BYTES = 260;
constexpr uint32_t SAVE_THUMB_WIDTH = 128;
constexpr uint32_t SAVE_THUMB_HEIGHT = 76;

struct SaveHeader {
    char levelName[SAVE_LEVEL_NAME_BYTES] = {};
    uint32_t levelNumber = 0;
    uint32_t difficulty = 0;
    uint32_t formatSignature = 0;
    uint32_t fingerprint = 0;
    uint64_t fileTime = 0;  // 100 ns intervals since 1601-01-01 UTC
    uint32_t width = SAVE_THUMB_WIDTH;
    uint32_t height = SAVE_THUMB_HEIGHT;

    // The 292 bytes of the file.
    void Encode(uint8_t* out) const;
    // False (why says what) for a name that is not terminated or would leave
    // the data folder, a thumbnail of another size or values out of range.
    bool Decode(const uint8_t* in, const char** why);
};

// Renders the 3-D world (no menus, HUD or post effects) into a width x height
// target and copies its pixels into buffer (new[] when null): h rows of w
// pixels, top row first, four bytes each in the target's memory order (blue,
// green, red, alpha). Without a renderer the buffer is left as it was.
uint8_t* CaptureThumbnail(uint32_t width, uint32_t height, uint8_t* buffer);

// A notice to the player about saving or loading: the text of the key (the
// key itself without one) on the message lines, until the menus' notification
// pages take it.
void ShowSaveNotice(const char* key);

struct GFX_Texture;
// Fills the texture record (its name kept; anything it held released first)
// with a width x height texture of the packed pixels: four bytes each
// (blue, green, red, alpha) with fourBytes, else three (blue, green, red).
// The alpha of every texel is 255. Null when there is no device or the
// texture cannot be made.
GFX_Texture* CreateRawImageTexture(const uint8_t* pixels, GFX_Texture* texture, uint32_t width, uint32_t height,
                                   bool fourBytes);
