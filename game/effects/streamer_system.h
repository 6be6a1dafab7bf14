// StreamerSystem: ribbon trails behind moving effect objects.
//
// A streamer keeps a ring of its 64 most recent points and is drawn as a
// camera-facing strip whose width and colour follow cubic curves along the
// age of its points (0 at the newest, 1 at `lifetime`). Each frame its points
// age; those older than `lifetime` drop off the tail, and a streamer that is
// no longer attached frees itself once its last point has gone.
//
//   CreateStreamer        a free streamer (a new block of 32 when none is free), attached and visible
//   FreeAll               every block freed (level unload, destruction)
//   Update / Render       ageing (not while the game is paused) / the effects pass
//   Streamer::AddPoint    a new head point while attached (the 65th overwrites the oldest)
//   Streamer::Detach      no more points; the trail fades out and the streamer is reused
//   Streamer::Set...      texture, UVs, transparency, thickness and colour ramps, length
//
// Streamers and their points come from blocks of 32 that are freed only at
// level unload.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_save_table.h"

class FxDrawSink;
class SaveArchive;
enum class SavePass;
struct FxCameraFrame;

// The look of a streamer.
struct StreamerDef {
    GFX_Shader shader;
    float lifetime;      // seconds a point lives
    float thickness[4];  // control points
    uint32_t color[4];   // control points, 0xAARRGGBB
    float UV[4];         // u at the head, v of the first edge, u at the tail, v of the second edge

    static void SetDefaults(StreamerDef* definition);

    static const SaveTableEntry CLASS(StreamerDef)[];
};

// The defaults every streamer made without a definition takes.
extern StreamerDef g_defaultStreamerDef;

constexpr uint32_t STREAMER_POINTS = 64;
constexpr uint32_t STREAMERS_PER_BLOCK = 32;

// Streamer::flags.
enum : uint32_t {
    STREAMER_VISIBLE = 0x1,
    STREAMER_ATTACHED = 0x2,  // still receiving points
};

struct StreamerPoint {
    float position[3];
    float direction[3];  // unit vector from the previous point to this one (zero for the first)
    float time;          // the streamer's currentTime when the point was added
    float fadeIn;        // width weight: rises smoothly over the first quarter of the lifetime
};

struct Streamer {
    Streamer* next;   // on the free or the active list
    Streamer** link;  // the pointer that refers to this streamer
    StreamerDef definition;
    const char* UserString[4];
    uint16_t startidx;  // ring index of the oldest point
    uint16_t writeidx;  // ring index of the next point to write
    uint16_t nPointsMask;
    uint16_t nPoints;
    uint32_t flags;
    float currentTime;
    StreamerPoint* lastPointsAdded[2];  // the last and the second-last point added
    StreamerPoint* points;              // the ring

    // Adds a point at the position (only while attached).
    void AddPoint(const float* position);
    // Stops taking points; the streamer goes once its points have expired.
    void Detach() { flags &= ~STREAMER_ATTACHED; }
    // tex1 of the shader; textured flags 0x4 and 0x8 with a texture, flag 0x4 cleared without.
    void SetTexture(GFX_Texture* texture);
    void SetUV(float headU, float firstV, float tailU, float secondV);
    // Blend bits 8-11 of the shader: 0x100, and 0x200 as well for mode 0.
    void SetTransparency(uint32_t mode);
    void SetThickness(const float* ramp);
    // Channel 0 alpha, 1 red, 2 green, 3 blue: each control point's byte is value * 255.
    void SetColourRamp(int channel, const float* ramp);
    // Seconds a point lives; a length of 0 or less (or not a number) is refused: false.
    bool SetLength(float lifetime);

    static const SaveTableEntry CLASSV(Streamer)[];
};

class StreamerSystem {
  public:
    StreamerSystem();
    ~StreamerSystem();
    StreamerSystem(const StreamerSystem&) = delete;
    StreamerSystem& operator=(const StreamerSystem&) = delete;

    // A streamer of the definition (null: the defaults), attached and visible,
    // with no points. A definition whose lifetime is not above 0 keeps the default lifetime.
    Streamer* CreateStreamer(const StreamerDef* definition);
    void Update(float dt);
    // Draws every visible streamer of two points or more (effects pass).
    void Render();
    // The same through a sink, seen from the camera.
    void Render(const FxCameraFrame& camera, FxDrawSink* sink);
    void FreeAll();

    uint32_t GetActiveCount() const;
    uint32_t GetBlockCount() const { return m_blockCount; }
    Streamer* GetFirstActive() const { return m_active; }

    // Save games (fx_save.cpp): the system, whose active streamers are saved
    // with their point rings, and the streamer record kind.
    void RegisterSaved(SaveArchive& archive);
    static const SaveTableEntry CLASSV(StreamerSystem)[];

  private:
    static void SaveHook(SaveArchive& archive, void* record, SavePass pass);
    struct Block;
    void AddBlock();
    static void Unlink(Streamer* streamer);
    static void LinkFront(Streamer* streamer, Streamer** head);
    void RenderOne(const Streamer& streamer, const FxCameraFrame& camera, FxDrawSink* sink);

    Streamer* m_active = nullptr;
    Streamer* m_free = nullptr;
    Block* m_blocks = nullptr;
    uint32_t m_blockCount = 0;
};
