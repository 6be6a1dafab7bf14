// A recording graphics device: the real device on an offscreen window, with
// the calls that show the order of a frame's drawing written down as they
// pass: world matrices (named by their translation's x, so that each draw
// item with a matrix of its own shows where it was drawn), projections (by
// their far depth), render targets and clears. Pixels can be read back as
// from any device.
#pragma once
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"

class RecordingDevice : public GFX_Device {
  public:
    // The process-wide device, as GFX_CreateDevice makes it; null when it cannot be made.
    static RecordingDevice* Create(Win_Window* window, int width, int height);

    void SetWorld(const KIV_Matrix& matrix) override;
    void SetProjection(const KIV_Matrix& matrix) override;
    bool SetRenderTarget(GFX_Texture* texture, int level, int face, bool useDepth) override;
    void Clear(uint32_t colour) override;

    // "world <x>", "projection <far>", "target <name>" ("target back" for
    // the back buffer), "clear".
    std::vector<std::string> events;
    bool recording = false;

  private:
    RecordingDevice() = default;
    void Note(const std::string& event);
};
