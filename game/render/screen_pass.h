// The screen pass: screen-space drawing over the whole screen (post
// effects, the loading and fatal screens).
//
//   BeginScreenPass (device, buffers, useTarget, keepState)
//       saves the transforms, the screen rectangle and the screen flip (switched
//       off unless keepState), switches to the unit screen square (y upward)
//       and plain texture stages; with useTarget, and post effects enabled in
//       the options, answers the back buffer as a texture (the effects' source)
//   EndScreenPass   (device, buffers)
//       puts them back and forgets the source
//   DrawScreenQuad  (buffers, quad, corners, target, uvs, colours)
//       one quad into the target (the back buffer for null): the record's
//       flags word is its material's (0x130E4 images, 0x103A0 the progress
//       bar), its colour the vertices' unless per-corner colours are given,
//       its texture tex1 (none: untextured); corners are four (x, y) pairs in
//       screen fractions, the top two first (null: the whole target), with
//       texture coordinates (null: the whole texture). False when the target
//       cannot be made current.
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

GFX_Texture* BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int useTarget, int keepState);
void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers);
bool DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2],
                    GFX_Texture* target = nullptr, const float (*uvs)[2] = nullptr,
                    const uint32_t* colours = nullptr);
