// The window presents at the interval its presentation parameters ask for:
// at the display's retrace by default, at once when asked to be immediate.
#include <SDL2/SDL.h>

#include "tests/engine/gfx/d3d9_test_device.h"

namespace {

TEST_F(LayerTest, PresentsWaitForTheRetraceUnlessImmediate) {
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1) << "the default interval";
    D3D9_PresentParams pp = dev->GetPresentParams();
    pp.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(dev->Reset(pp), D3D_OK);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    pp.presentationInterval = D3DPRESENT_INTERVAL_ONE;
    ASSERT_EQ(dev->Reset(pp), D3D_OK);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
}

}  // namespace
