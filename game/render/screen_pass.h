// The screen pass: screen-space drawing over the whole screen (menus, HUD
// overlays, post effects, the loading and fatal screens).
//
//   BeginScreenPass (device, buffers, target, keep)  saves the screen rectangle, the transforms and
//                                                    render state 4 (switched off unless keep is
//                                                    set), switches to the unit screen square, y
//                                                    upward, with plain texture stages 0-3; with
//                                                    target set and post effects enabled it answers
//                                                    the back buffer as a texture, else null
//   EndScreenPass   (device, buffers, unbind)        clears texture stage 0 when asked, puts render
//                                                    state 4, the transforms and the rectangle back
//                                                    and forgets the target
//   DrawScreenQuad  (buffers, quad, corners)         one quad: the record's flags word is its material's
//                                                    (0x130E4 images, 0x103A0 the progress bar), its
//                                                    colour the vertices' (topColour, when set, the
//                                                    top two), its texture tex1; corners are four (x, y)
//                                                    pairs in screen fractions, the top two first
//
// The pass's record is kept by the post-effect buffers; the quads go through
// one primitive buffer and material that the buffers keep for the device's lifetime.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

class GFX_Device;
class PostFxBuffers;
struct GFX_Texture;

struct ScreenQuad {
    uint32_t flags;
    uint32_t colour;
    GFX_Texture* texture;
    uint32_t topColour = 0;  // 0: the top corners take colour too
};

// What a screen pass saves and restores.
struct ScreenPassRecord {
    GFX_Device* device = nullptr;  // set while a pass is open
    KIV_Matrix matrices[3]{};      // world, view, projection
    float rect[4] = {};
    int renderState4 = 0;
    GFX_Texture* target = nullptr;
};

// The device's render state that a screen pass saves and switches off.
constexpr int SCREEN_PASS_RENDER_STATE = 4;
constexpr int SCREEN_PASS_STAGES = 4;

GFX_Texture* BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int useTarget, int keepState);
void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers, bool unbind = false);
void DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2]);
