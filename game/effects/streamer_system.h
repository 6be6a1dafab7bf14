// StreamerSystem: ribbon trails behind moving things.
//
// So far it holds no streamer; trails come with the streamer system.
#pragma once
#include <cstdint>

// The look of a streamer.
struct StreamerDef {
    struct {
        uint32_t flags;
        uint32_t cpack;
        void* tex[4];
    } shader;
    float lifetime;      // seconds a point lives
    float thickness[4];  // control points
    uint32_t color[4];   // control points, 0xAARRGGBB
    float UV[4];         // u at the head, v of the first edge, u at the tail, v of the second edge

    static void SetDefaults(StreamerDef* definition);
};

// The defaults every streamer made without a definition takes.
extern StreamerDef g_defaultStreamerDef;

class StreamerSystem {
  public:
    StreamerSystem();
    ~StreamerSystem();

    void Update(float dt);
    // Draws every active streamer (the render system's effects pass); none yet.
    void Render();
    // Frees every streamer (level unload).
    void FreeAll();
};
