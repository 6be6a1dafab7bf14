// The screen pass: screen-space drawing over the whole screen (the loading
// and fatal screens).
//
//   BeginScreenPass (device, buffers, 0, flag)  saves the transforms and the screen rectangle and
//                                               switches to the unit screen square, y upward
//   EndScreenPass   (device, buffers)           puts them back
//   DrawScreenQuad  (buffers, quad, corners)    one quad: the record's flags word is its material's
//                                               (0x130E4 images, 0x103A0 the progress bar), its
//                                               colour the vertices', its texture tex1; corners are
//                                               four (x, y) pairs in screen fractions, the top two first
//
// The quads go through one primitive buffer and material that the post-effect
// buffers keep for the device's lifetime.
#pragma once
#include <cstdint>

class GFX_Device;
class PostFxBuffers;
struct GFX_Texture;

struct ScreenQuad {
    uint32_t flags;
    uint32_t colour;
    GFX_Texture* texture;
};

void BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int reserved, int flag);
void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers);
void DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2]);
