// GFX_Device against a faked adapter: modes, creation fall-backs, the device
// check under a simulated loss, the state cache, textures.
#include "engine/gfx/d3d/gfx_device.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_format.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/support/debug_capture.h"

namespace {

// An adapter record with a mode list of our choosing; the rest from the machine's.
struct FakeAdapter {
    // The record points into the modes vector, and the layer is handed the address of the record.
    // Neither may move or be resized while a test runs, but fields of desc can still be changed
    // after construction, as long as that happens before the device is created.
    D3D9_AdapterDesc desc;
    std::vector<D3D9_DisplayMode> modes;
    explicit FakeAdapter(std::vector<D3D9_DisplayMode> list, uint64_t memory = 512ull << 20)
        : modes(std::move(list)) {
        desc = D3D9_DefaultAdapterDesc();
        desc.modes = modes.data();
        desc.modeCount = uint32_t(modes.size());
        desc.videoMemory = memory;
        D3D9_SetAdapterDesc(&desc);
    }
    // Takes the record's address back before the record dies, so the next test does not start with
    // a dangling pointer.
    ~FakeAdapter() { D3D9_SetAdapterDesc(nullptr); }
};

// Of these eight modes five survive enumeration: 720 x 480 and 1920 x 1080 are dropped, and the 60
// and 75 Hz entries for 800 x 600 become one.
const std::vector<D3D9_DisplayMode> kModes = {
    {1024, 768, 60, D3DFMT_X8R8G8B8},  {720, 480, 60, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},
    {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5},
    {640, 480, 60, D3DFMT_X8R8G8B8},   {800, 600, 75, D3DFMT_X8R8G8B8},
};

TEST(GfxModes, ListKeepsQualifyingModesOnceSorted) {
    FakeAdapter adapter(kModes);
    D3D9_Object* d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
    GFX_AdapterMode modes[GFX_MAX_MODES];
    int n = GFX_EnumerateModes(d3d, modes, GFX_MAX_MODES);
    ASSERT_EQ(n, 5);
    // R5G6B5 (23) before X8R8G8B8 (22); then by width and height.
    EXPECT_EQ(modes[0].format, uint32_t(D3DFMT_R5G6B5));
    const uint32_t expect[4][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(modes[1 + i].width, expect[i][0]);
        EXPECT_EQ(modes[1 + i].height, expect[i][1]);
        // The rate is left at 0, which is what lets modes that differ only in refresh rate fall
        // together.
        EXPECT_EQ(modes[1 + i].refreshRate, 0u);
    }
    d3d->Release();
}

TEST(GfxModes, ListIsBoundedByItsCapacity) {
    std::vector<D3D9_DisplayMode> many;
    // Steps of 4 from 640 to 1600 give 241 distinct 4:3 modes; the assertion below makes sure that
    // this still exceeds the capacity if GFX_MAX_MODES is ever raised.
    for (uint32_t w = 640; w <= 1600; w += 4)
        if (w % 4 == 0) many.push_back({w, w * 3 / 4, 60, D3DFMT_X8R8G8B8});
    ASSERT_GT(many.size(), size_t(GFX_MAX_MODES));
    FakeAdapter adapter(many);
    D3D9_Object* d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
    GFX_AdapterMode modes[GFX_MAX_MODES + 1];
    // A marker in the element just past the capacity, which shows a write beyond the bound even
    // when the returned count is right.
    modes[GFX_MAX_MODES].width = 0xDEAD;
    EXPECT_EQ(GFX_EnumerateModes(d3d, modes, GFX_MAX_MODES), GFX_MAX_MODES);
    EXPECT_EQ(modes[GFX_MAX_MODES].width, 0xDEADu);
    d3d->Release();
}

TEST(GfxModes, ChoiceTakesTheExactModeElseTheReplacementRule) {
    const GFX_AdapterMode list[] = {{640, 480, 0, D3DFMT_X8R8G8B8},
                                    {800, 600, 0, D3DFMT_X8R8G8B8},
                                    {1024, 768, 0, D3DFMT_X8R8G8B8},
                                    {1280, 1024, 0, D3DFMT_X8R8G8B8}};
    EXPECT_EQ(GFX_ChooseModeIndex(list, 4, 800, 600, 32), 1);
    EXPECT_EQ(GFX_ChooseModeIndex(list, 4, 900, 700, 32),
              1);  // the nearest below; larger ones do not replace it
    EXPECT_EQ(GFX_ChooseModeIndex(list, 4, 2000, 1500, 32), 3);  // the largest
    EXPECT_EQ(GFX_ChooseModeIndex(list, 1, 2000, 1500, 16), 0);  // a single mode is used
    // An empty list has no index to give, so callers must check for -1 before using the answer.
    EXPECT_EQ(GFX_ChooseModeIndex(list, 0, 800, 600, 32), -1);
}

TEST(GfxModes, ProjectionDepthsNeverDivideByZero) {
    KIV_Matrix p;
    KIV_Matrix::SetPerspective(p, 1.0f, 2.0f, 500.0f, 1.0f);
    float n = 0, f = 0;
    GFX_ProjectionDepths(p, &n, &f);
    // The far depth gets a wider tolerance because it comes from dividing by e10 - e14, a small
    // difference of nearly equal numbers in which float rounding shows up much more than in the
    // near depth.
    EXPECT_NEAR(n, 2.0f, 1e-3f);
    EXPECT_NEAR(f, 500.0f, 0.5f);
    KIV_Matrix zero{};
    // An all-zero matrix holds no depths, so the fixed pair 1 and 2 comes back, which keeps far
    // beyond near for whoever uses them next.
    GFX_ProjectionDepths(zero, &n, &f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 2.0f);
    KIV_Matrix flat = p;
    flat.m[10] = flat.m[14];  // e10 - e14 = 0
    GFX_ProjectionDepths(flat, &n, &f);
    EXPECT_EQ(f, 2.0f);
}

TEST(GfxGamma, RampFormula) {
    // At gamma 1 an entry is its index times 257, which spreads 0 to 255 exactly over 0 to 65535.
    // A gamma of 5 gives the same entry as 2, so large values are limited. At gamma 0 entry 254 is
    // already black while the last one stays at full white.
    EXPECT_EQ(GFX_GammaRampEntry(0, 1.0f), 0);
    EXPECT_EQ(GFX_GammaRampEntry(128, 1.0f), 128 * 257);
    EXPECT_EQ(GFX_GammaRampEntry(255, 1.0f), 65535);
    EXPECT_EQ(GFX_GammaRampEntry(64, 5.0f), GFX_GammaRampEntry(64, 2.0f));
    EXPECT_EQ(GFX_GammaRampEntry(254, 0.0f), 0);
    EXPECT_EQ(GFX_GammaRampEntry(255, 0.0f), 65535);
}

// Owns one window and at most one device. TearDown runs before the members are destroyed, so the
// device is released while its window still exists. A test that releases the device itself must
// set the pointer to null, or TearDown would release it a second time.
class GfxDeviceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (device != nullptr) device->Release();
    }
    // Overwrites the stored pointer without releasing what it held. A failed creation stores null,
    // which TearDown skips.
    GFX_Device* Create(bool windowed, int w = 64, int h = 64, int bits = 32) {
        device = GFX_CreateDevice(nullptr, win.window, w, h, bits, windowed, false);
        return device;
    }
    GfxTestWindow win;
    GFX_Device* device = nullptr;
};

TEST_F(GfxDeviceTest, CreationFallsBackToSmallerModesForTextureMemory) {
    // 16 MiB: 1024 x 768 x 32 and 640 x 480 x 32 leave under 12 MB for textures; 640 x 480 x 16 does not.
    FakeAdapter adapter(kModes, 16ull << 20);
    ASSERT_NE(Create(false, 1024, 768, 32), nullptr);
    EXPECT_EQ(device->GetPresentParams().backBufferWidth, 640u);
    EXPECT_EQ(device->GetPresentParams().backBufferFormat, uint32_t(D3DFMT_R5G6B5));
    EXPECT_EQ(device->QueryCaps(5), 16);
    EXPECT_EQ(device->QueryCaps(0), 1);  // full screen
}

TEST_F(GfxDeviceTest, CreationFailureIsReportedNotFatal) {
    {
        // 8 MiB in total is less than the 12 MB wanted for textures alone, so no smaller mode can
        // help and the fall-backs run out. The failed attempt must not stay behind as the global
        // instance.
        FakeAdapter adapter(kModes, 8ull << 20);
        DebugCapture log;
        EXPECT_EQ(Create(false, 1024, 768, 32), nullptr);
        EXPECT_NE(log.All().find("Could not initialize Direct3DDevice"), std::string::npos);
        EXPECT_EQ(GFX_Device::GetInstance(), nullptr);
    }
    {
        FakeAdapter adapter(kModes);
        // Here memory is plentiful and the layer itself refuses the device, so the log has to name
        // the call that failed.
        adapter.desc.forcedCreateResult = D3DERR_NOTAVAILABLE;
        DebugCapture log;
        EXPECT_EQ(Create(true), nullptr);
        EXPECT_NE(log.All().find("IDirec3D9::CreateDevice"), std::string::npos);
    }
}

// The callbacks are lambdas without captures, passed as plain function pointers, so they can reach
// the test only through a global and the user pointer. The test clears the list before it
// registers them.
std::vector<std::string> g_events;

TEST_F(GfxDeviceTest, CheckDeviceUnderSimulatedLossRunsTheCallbacksInOrder) {
    ASSERT_NE(Create(true), nullptr);
    g_events.clear();
    device->SetResetCallbacks(
        [](void* u) { g_events.push_back(std::string("lost:") + static_cast<const char*>(u)); },
        [](void* u) { g_events.push_back(std::string("reset:") + static_cast<const char*>(u)); },
        const_cast<char*>("game"));
    // The argument acts as the answer of the previous check. 1 means the device is well, 0 that it
    // is lost and nothing may be drawn, 3 that it has just been reset, and 2 that it has come back
    // from 0 without needing one.
    EXPECT_EQ(device->CheckDevice(1), 1);
    device->SetTestDeviceState(D3DERR_DEVICELOST);
    EXPECT_EQ(device->CheckDevice(1), 0);
    EXPECT_EQ(device->CheckDevice(0), 0);
    // A device that is merely lost cannot be reset yet, so the callbacks stay silent however often
    // it is checked.
    EXPECT_TRUE(g_events.empty());
    device->SetTestDeviceState(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->CheckDevice(0), 3);
    // The lost callback must come first, because resources have to be let go before the reset and
    // can be made again only after it. Both receive the user pointer given at registration.
    EXPECT_EQ(g_events, (std::vector<std::string>{"lost:game", "reset:game"}));
    EXPECT_EQ(device->CheckDevice(3), 1);
    // A failed reset leaves the device lost; the next frame tries again.
    device->SetTestDeviceState(D3DERR_DEVICENOTRESET);
    device->GetD3DDevice()->SetTestResetResult(D3DERR_DEVICELOST);
    // A reset that fails gives the same answer as a loss, so a caller need not tell the two apart
    // and simply passes 0 next time.
    EXPECT_EQ(device->CheckDevice(1), 0);
    device->GetD3DDevice()->SetTestResetResult(D3D_OK);
    device->SetTestDeviceState(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->CheckDevice(0), 3);
    device->SetTestDeviceState(D3DERR_DEVICELOST);
    EXPECT_EQ(device->CheckDevice(3), 0);
    device->SetTestDeviceState(D3D_OK);
    // The device is well again, but the previous answer was 0, so the result is 2; after a
    // previous 1 or 3 it would be 1.
    EXPECT_EQ(device->CheckDevice(0), 2);
}

TEST_F(GfxDeviceTest, TransformsAndScreenRectangle) {
    ASSERT_NE(Create(true), nullptr);
    uint32_t flushes = device->GetFlushCount();
    // The argument is a reference to the device's own stored matrix, so the setter has to cope
    // with source and destination being the same object. As nothing changes, no flush may be
    // counted either.
    device->SetWorld(device->GetWorld());  // the stored object itself
    device->SetView(device->GetView());
    EXPECT_EQ(device->GetFlushCount(), flushes);
    KIV_Matrix p;
    KIV_Matrix::SetPerspective(p, 1.0f, 3.0f, 300.0f, 1.0f);
    device->SetProjection(p);
    EXPECT_NEAR(device->GetProjectionNear(), 3.0f, 1e-3f);
    device->SetRenderState(4, 1);  // mirror: the device draws flipped, GetProjection answers the matrix set
    // Compared byte for byte: the matrix has to be kept as it was given, since working it back out
    // of the flipped one could differ in sign or rounding.
    EXPECT_EQ(std::memcmp(device->GetProjection().m, p.m, sizeof(p.m)), 0);
    // y upward in, rows from the top out.
    device->SetViewport(0, 0, 32, 16);
    // The 16 rows from the bottom of a 64-row screen start at 64 - (0 + 16) = 48 when counted from
    // the top.
    D3D9_Viewport v;
    device->GetD3DDevice()->GetViewport(&v);
    EXPECT_EQ(v.y, 48u);
    EXPECT_EQ(v.height, 16u);
    // A null rectangle stands for the whole screen and undoes the viewport set above.
    device->SetScreenRect(nullptr);
    device->GetD3DDevice()->GetViewport(&v);
    EXPECT_EQ(v.y, 0u);
    EXPECT_EQ(v.height, 64u);
}

TEST_F(GfxDeviceTest, DepthBiasGoesThroughPolygonOffsetOrNotAtAll) {
    ASSERT_NE(Create(true), nullptr);
    EXPECT_EQ(device->SetDepthBias(3), 0);
    float sent;
    // Render states are 32-bit words that hold a float as its raw bits, so the value is copied
    // with memcpy; converting the integer would give a different number. A bias of 3 becomes -24 /
    // 16777215, about -1.43e-6.
    uint32_t bits = device->GetD3DDevice()->GetRenderState(D3DRS_DEPTHBIAS);
    std::memcpy(&sent, &bits, 4);
    EXPECT_NEAR(sent, -3.0f * 8.0f / 16777215.0f, 1e-9f);
    // The capability is read from the adapter when a device is created, so the first device has to
    // go before the altered adapter can take effect. The pointer is cleared for TearDown's sake.
    device->Release();
    device = nullptr;
    FakeAdapter adapter(kModes);
    adapter.desc.caps.depthBias = false;
    ASSERT_NE(Create(true), nullptr);
    device->SetDepthBias(3);
    // Without the capability the request is dropped: neither this state nor state 47 receives a
    // value.
    EXPECT_EQ(device->GetD3DDevice()->GetRenderState(D3DRS_DEPTHBIAS), 0u);
    EXPECT_EQ(device->GetD3DDevice()->GetRenderState(D3D9_RenderState(47)), 0u);
}

TEST_F(GfxDeviceTest, ScenesNestAndPresentWaitsForTheOutermost) {
    ASSERT_NE(Create(true), nullptr);
    // Only the outermost pair reports true. The nesting goes 1, 2, then back to 1 and 0, and
    // Present at depth 2 answers 2 instead of showing a half-drawn frame.
    EXPECT_TRUE(device->BeginScene());
    EXPECT_FALSE(device->BeginScene());
    EXPECT_EQ(device->Present(), 2);
    EXPECT_FALSE(device->EndScene());
    EXPECT_TRUE(device->EndScene());
    EXPECT_EQ(device->Present(), D3D_OK);
    device->Clear(0xFF102030);
    EXPECT_EQ(device->GetD3DDevice()->ReadBackPixel(5, 5), 0xFF102030u);
}

TEST_F(GfxDeviceTest, FormatQualityChoosesSmallerFormats) {
    ASSERT_NE(Create(true), nullptr);
    // The choices shrink from 32 bits a pixel to 16 and then 8, and keep an alpha channel
    // throughout, so lowering the detail does not make a transparent texture opaque.
    EXPECT_EQ(device->ChooseTextureFormat(GFX_PF_A8R8G8B8, false), uint32_t(GFX_PF_A8R8G8B8));
    device->SetTextureDetail(1);
    EXPECT_EQ(device->ChooseTextureFormat(GFX_PF_A8R8G8B8, false), uint32_t(GFX_PF_A4R4G4B4));
    device->SetTextureDetail(0);
    EXPECT_EQ(device->ChooseTextureFormat(GFX_PF_A8R8G8B8, false), uint32_t(GFX_PF_DXT5));
}

TEST_F(GfxDeviceTest, MipSkipShowsALowerLevelOfLargeTexturesOnly) {
    ASSERT_NE(Create(true), nullptr);
    device->SetTextureQuality(3);
    // The sizes in the records below are powers of two: 6 stands for 64 pixels a side, which this
    // buffer fills exactly, and 4 for 16, which uses only its beginning.
    std::vector<uint32_t> pixels(64 * 64, 0xFF808080);
    GFX_Texture big{"big", pixels.data(),    0, nullptr, 6, 6, GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0,
                    0,     GFX_TEX_MIPMAPPED};
    GFX_Texture small{"small", pixels.data(),    0, nullptr, 4, 4, GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0,
                      0,       GFX_TEX_MIPMAPPED};
    ASSERT_EQ(device->CreateTexture(&big), 1);
    ASSERT_EQ(device->CreateTexture(&small), 1);
    // Two levels are skipped although the quality setting allows three, so the 64-pixel texture is
    // shown at 16. The small one is already 16 pixels a side, 4 - 4 = 0, and keeps its full size.
    EXPECT_EQ(big.bucket->texture->GetLOD(), 2u);  // min(6 - 4, 3, 6)
    EXPECT_EQ(small.bucket->texture->GetLOD(), 0u);
    device->ReleaseTexture(&big, false);
    device->ReleaseTexture(&small, false);
    EXPECT_EQ(big.flags & GFX_TEX_CREATED, 0);
}

TEST_F(GfxDeviceTest, RenderTargetsAndBackBufferCopies) {
    ASSERT_NE(Create(true), nullptr);
    // GFX_TEX_PIXEL_SIZE makes the two 16s plain pixel counts; without it they would be read as
    // exponents.
    GFX_Texture rt{"rt",
                   nullptr,
                   0,
                   nullptr,
                   16,
                   16,
                   GFX_PF_A8R8G8B8,
                   GFX_PF_A8R8G8B8,
                   0,
                   0,
                   uint16_t(GFX_TEX_RENDER_TARGET | GFX_TEX_PIXEL_SIZE | GFX_TEX_CUBE)};
    ASSERT_TRUE(device->SetRenderTarget(&rt, 0, 6, false));  // face 6 is face 1
    // The counter is taken after the first call, so any state sent for the repeated target would
    // show up as a difference.
    uint64_t calls = device->GetD3DDevice()->GetCounters().stateCalls;
    EXPECT_TRUE(device->SetRenderTarget(&rt, 0, 1, false));  // the same target again: nothing sent
    EXPECT_EQ(device->GetD3DDevice()->GetCounters().stateCalls, calls);
    // Face numbers end at 6; 7 is refused and the target already set stays in use, which the width
    // of 16 below confirms.
    EXPECT_FALSE(device->SetRenderTarget(&rt, 0, 7, false));
    EXPECT_NE(rt.flags & GFX_TEX_RENDERED, 0);
    EXPECT_EQ(device->QueryCaps(1), 16);
    ASSERT_TRUE(device->SetRenderTarget(nullptr, 0, 0, true));
    // The reported width follows the current target, so passing null brings back the 64 of the
    // back buffer.
    EXPECT_EQ(device->QueryCaps(1), 64);

    ASSERT_TRUE(device->BeginScene());
    device->Clear(0xFF405060);
    GFX_Texture* copy = device->GetBackBufferAsTexture();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "GetBackBufferAsTexture");
    // Read it back into a lockable texture through memory.
    GFX_Texture lockable{"lock",
                         nullptr,
                         0,
                         nullptr,
                         64,
                         64,
                         GFX_PF_A8R8G8B8,
                         GFX_PF_A8R8G8B8,
                         0,
                         0,
                         uint16_t(GFX_TEX_LOCKABLE | GFX_TEX_PIXEL_SIZE)};
    // The copy of the back buffer is brought into a texture made with GFX_TEX_LOCKABLE because the
    // check needs the pixels in memory. The clear filled the whole buffer with one colour, so any
    // pixel would do; index 10 lies in the first row.
    ASSERT_TRUE(device->CopyTexture(copy, &lockable, 0, 0));
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(device->LockTextureReadOnly(&lockable, &bits, &pitch), 1);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[10], 0xFF405060u);
    device->UnlockTexture(&lockable);
    // The caller supplies the record. With 1 it is filled and its own address comes back; with 0
    // the answer is null, so the result must not be used after that call.
    GFX_Texture persistent{};
    ASSERT_EQ(device->GetPersistantTexture(&persistent, 1), &persistent);
    EXPECT_STREQ(persistent.name, "GetPersistantTexture");
    EXPECT_EQ(device->GetPersistantTexture(&persistent, 0), nullptr);
    device->EndScene();
    device->ReleaseTexture(&rt, false);
    device->ReleaseTexture(&lockable, false);
}

TEST_F(GfxDeviceTest, ModeChangesKeepTheWindowedBitAndResizesRecreate) {
    FakeAdapter adapter(kModes);
    ASSERT_NE(Create(false, 800, 600, 32), nullptr);
    EXPECT_EQ(device->QueryCaps(0), 1);
    // Full screen to windowed: the device says so, and follows its window from then on.
    ASSERT_TRUE(device->ChangeDisplayMode(640, 480, 32, true));
    EXPECT_EQ(device->QueryCaps(0), 0);
    // True means that the window and back buffer already agree and nothing was done. After the
    // size change below the answer is false, because the device had to be made again at 96 x 80,
    // yet it must be ready for use straight away.
    EXPECT_TRUE(device->HandleWindowResize());  // the client size is the back buffer's
    SDL_SetWindowSize(Win_GetSDLWindow(win.window), 96, 80);
    EXPECT_FALSE(device->HandleWindowResize());
    EXPECT_EQ(device->QueryCaps(1), 96);
    EXPECT_EQ(device->QueryCaps(2), 80);
    EXPECT_NE(device->GetStateBits() & GFX_STATE_READY, 0);
    // Reset with a new size re-creates; the same request again changes nothing.
    EXPECT_EQ(device->Reset(64, 48, 32, true, true), 0);
    EXPECT_EQ(device->QueryCaps(1), 64);
    EXPECT_EQ(device->Reset(64, 48, 32, true, true), 1);
}

// A fitted window takes the requested size about its old centre, kept on its
// display: one near the display's bottom right corner would otherwise hang
// over the edges.
TEST_F(GfxDeviceTest, AFittedWindowGrowsAboutItsCentreAndStaysOnTheDisplay) {
    SDL_Window* sdl = Win_GetSDLWindow(win.window);
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl), &display), 0);
    // The fitted window needs a display at least as large as itself, otherwise no position could
    // keep all its edges inside.
    ASSERT_GE(display.w, 320);
    ASSERT_GE(display.h, 240);
    const struct {
        int x, y;        // the 64 x 64 window's place, from the display's corner
        int fitX, fitY;  // the 320 x 240 window's place after the fit
    } cases[] = {
        {300, 200, 300 + 32 - 160, 200 + 32 - 120},                          // grows about its centre
        {display.w - 70, display.h - 70, display.w - 320, display.h - 240},  // kept off the far edges
        {0, 0, 0, 0},                                                        // kept off the near edges
    };
    for (const auto& c : cases) {
        if (device != nullptr) device->Release();
        // The fit in the previous round left the window at 320 x 240, so its size has to be put
        // back before its position is set, or the centre would be a different one.
        SDL_SetWindowSize(sdl, 64, 64);
        SDL_SetWindowPosition(sdl, display.x + c.x, display.y + c.y);
        // The last argument asks for the window to be fitted; the fixture's Create passes false
        // there, which is why it is not used here.
        device = GFX_CreateDevice(nullptr, win.window, 320, 240, 32, true, true);
        ASSERT_NE(device, nullptr);
        int x = -1, y = -1, w = 0, h = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(x - display.x, std::max(c.fitX, 0)) << c.x << ", " << c.y;
        EXPECT_EQ(y - display.y, std::max(c.fitY, 0)) << c.x << ", " << c.y;
    }
}

TEST_F(GfxDeviceTest, TexturesAreRestoredAfterARecreationWithEveryMipLevelFilled) {
    ASSERT_NE(Create(true), nullptr);
    // One colour throughout, so averaging on the way down to 1 x 1 cannot change it and the
    // smallest level can be compared exactly. The size exponents of 2 mean 4 x 4, hence the levels
    // 4, 2 and 1.
    std::vector<uint32_t> pixels(16, 0xFF336699);
    GFX_Texture t{"mips", pixels.data(),    0, nullptr, 2, 2, GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0,
                  0,      GFX_TEX_MIPMAPPED};
    ASSERT_EQ(device->CreateTexture(&t), 1);
    // Fetches the texture from the bucket on each call, because the re-creation puts a new one
    // there and a saved pointer would be stale. A failed lock gives 0, which cannot be mistaken
    // for the opaque test colour.
    auto smallest = [&]() {
        D3D9_Texture* tex = t.bucket->texture;
        const uint32_t last = tex->GetLevelCount() - 1;
        D3D9_LockedRect r;
        if (tex->LockRect(last, &r, D3DLOCK_READONLY) != D3D_OK) return 0u;
        const uint32_t v = *static_cast<uint32_t*>(r.bits);
        tex->UnlockRect(last);
        return v;
    };
    EXPECT_EQ(t.bucket->texture->GetLevelCount(), 3u);
    EXPECT_EQ(smallest(), 0xFF336699u);  // the 1 x 1 level too
    // A re-creation keeps the record in its bucket and makes its texture again.
    device->Reset(80, 64, 32, true, true);
    ASSERT_NE(t.flags & GFX_TEX_CREATED, 0);
    ASSERT_NE(t.bucket, nullptr);
    EXPECT_EQ(smallest(), 0xFF336699u);
    device->ReleaseTexture(&t, false);
}

TEST_F(GfxDeviceTest, DebugSwitchesAndQueries) {
    ASSERT_NE(Create(true), nullptr);
    device->ToggleDebugFlag('E');
    EXPECT_EQ(device->QueryFlag('E'), 1);
    device->ToggleDebugFlag('Z');
    // A letter that is no known switch is ignored, so it still reads as off after being toggled.
    EXPECT_EQ(device->QueryFlag('Z'), 0);
    // The limit is held between 1 and 3: zero weights are raised to 1 and 7 is cut to 3.
    device->SetSkinWeightLimit(0);
    EXPECT_EQ(device->GetSkinWeightLimit(), 1);
    device->SetSkinWeightLimit(7);
    EXPECT_EQ(device->GetSkinWeightLimit(), 3);
    EXPECT_STREQ(device->GetStatsText(0), "PC DX8 - v1.0");
    // The list is allocated by the device and has to be handed back to the same device, which is
    // why it is freed before TearDown.
    GFX_DisplayMode* modes = nullptr;
    int n = device->GetDisplayModes(&modes);
    EXPECT_EQ(n, device->GetAdapterModeCount());
    device->FreeDisplayModes(modes);
}

TEST_F(GfxDeviceTest, StatisticsTextShowsTheFirstFourthSixthEighthAndTenthCounters) {
    ASSERT_NE(Create(true), nullptr);
    // Every counter gets its own multiple of 11, so the text shows which one each label reads:
    // LTri 44 can only be the fourth. The sum over the first six is 231.
    for (int i = 0; i < 10; ++i) device->SetTestStat(i, uint32_t(11 * (i + 1)));
    EXPECT_STREQ(device->GetStatsText(1), "ITri 11 LTri 44 FTri 66 LLine 88 NMode 110");
    EXPECT_EQ(device->QueryCaps(9), 11 + 22 + 33 + 44 + 55 + 66);  // the first six
    // An unknown page gives an empty string, not null, so callers can print the result unchecked.
    EXPECT_STREQ(device->GetStatsText(2), "");
    device->ResetStats();
    EXPECT_STREQ(device->GetStatsText(1), "ITri 0 LTri 0 FTri 0 LLine 0 NMode 0");
}

// Whether vertex shaders draw follows one rule (the device has them and the
// options allow them) for lights, fog and the shader level alike; without
// them fog takes the table when the device has table and W fog, else vertex fog.
TEST_F(GfxDeviceTest, LightsFogAndShaderLevelFollowOneVertexShaderRule) {
    // In the first three rows table fog needs both fogTable and wFog, and losing either one moves
    // the linear mode to vertex fog. The vertex shader row has both and still uses vertex fog,
    // because the shader works out the fog there. The last two rows have the shaders but forbid
    // them, and must match the first row in every result.
    struct Case {
        const char* name;
        bool shaderCaps;
        const char* options;
        bool toggleV;
        bool fogTable, wFog, fogVertex;
        int shaderLevel;
        bool lightReachesDevice;
        uint32_t tableMode, vertexMode;
    } cases[] = {
        {"fixed function", false, nullptr, false, true, true, true, 0, true, D3DFOG_LINEAR, D3DFOG_NONE},
        {"no table fog", false, nullptr, false, false, true, true, 0, true, D3DFOG_NONE, D3DFOG_LINEAR},
        {"table fog without W fog", false, nullptr, false, true, false, true, 0, true, D3DFOG_NONE,
         D3DFOG_LINEAR},
        {"no fog at all", false, nullptr, false, false, false, false, 0, true, D3DFOG_NONE, D3DFOG_NONE},
        {"vertex shaders", true, nullptr, false, true, true, true, 3, false, D3DFOG_NONE, D3DFOG_LINEAR},
        {"novshaders", true, "novshaders", false, true, true, true, 0, true, D3DFOG_LINEAR, D3DFOG_NONE},
        {"V switched off", true, nullptr, true, true, true, true, 0, true, D3DFOG_LINEAR, D3DFOG_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdapter adapter(kModes);
        adapter.desc.caps.vertexShaderVersion = adapter.desc.caps.pixelShaderVersion =
            c.shaderCaps ? 0x101 : 0;
        // These must be set before the device is created, since that is when the capabilities are
        // taken over.
        adapter.desc.caps.fogTable = c.fogTable;
        adapter.desc.caps.wFog = c.wFog;
        adapter.desc.caps.fogVertex = c.fogVertex;
        device = GFX_CreateDevice(c.options, win.window, 64, 64, 32, true, false);
        ASSERT_NE(device, nullptr);
        // This happens after creation, so the rule has to be applied when lights and fog are set
        // and not decided once at start-up.
        if (c.toggleV) device->ToggleDebugFlag('V');
        EXPECT_EQ(device->QueryCaps(8), c.shaderLevel);

        D3D9_Light light{};
        light.type = D3DLIGHT_DIRECTIONAL;
        // Each colour channel has its own value, so a light that arrives with its channels swapped
        // is not taken for the right one.
        light.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        light.direction[2] = -1.0f;
        device->SetLight(2, true, &light);
        D3D9_Device* d3d = device->GetD3DDevice();
        EXPECT_EQ(d3d->GetLightEnable(2), c.lightReachesDevice);
        D3D9_Light sent{};
        d3d->GetLight(2, &sent);
        // When shaders draw, the layer's light slot must not hold the test's green of 0.5; both
        // sides of the comparison are then false.
        EXPECT_EQ(sent.diffuse.g == 0.5f, c.lightReachesDevice);
        D3D9_Light kept{};
        EXPECT_EQ(device->GetLight(2, &kept), 1);  // the device keeps it either way
        EXPECT_EQ(kept.diffuse.b, 0.25f);

        const float colour[3] = {1.0f, 0.5f, 0.0f};
        device->SetFog(12.0f, 80.0f, colour);
        EXPECT_EQ(d3d->GetRenderState(D3DRS_FOGTABLEMODE), c.tableMode);
        EXPECT_EQ(d3d->GetRenderState(D3DRS_FOGVERTEXMODE), c.vertexMode);
        // Start and end travel as float bits in either fog mode, so they are checked against the
        // bit patterns of 12 and 80.
        EXPECT_EQ(d3d->GetRenderState(D3DRS_FOGSTART), std::bit_cast<uint32_t>(12.0f));
        EXPECT_EQ(d3d->GetRenderState(D3DRS_FOGEND), std::bit_cast<uint32_t>(80.0f));
        // Half of 255 is 127.5 and is cut off to 0x7F, not rounded up to 0x80; the alpha byte is
        // always full.
        EXPECT_EQ(d3d->GetRenderState(D3DRS_FOGCOLOR), 0xFFFF7F00u);
        // The device is released inside the loop because the adapter record it was made from ends
        // with this round.
        device->Release();
        device = nullptr;
    }
}

// A matrix of ours (column vectors) in the layer's row-vector layout.
D3D9_Matrix Transposed(const KIV_Matrix& m) {
    D3D9_Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * c + r] = m.m[4 * r + c];
    return out;
}

// A known point, through the camera and a projection whose aspect comes from
// the screen, lands where GFX_ProjectToScreen says, and the layer draws it on
// that pixel; the near and far planes clip at depths 0 and 1 whether the
// context maps clip depth or the layer's programs do.
TEST_F(GfxDeviceTest, ProjectedPointLandsOnItsPixelInBothDepthConventions) {
    for (bool emulated : {false, true}) {
        SCOPED_TRACE(emulated ? "depth mapped by the layer" : "depth mapped by the context");
        FakeAdapter adapter(kModes);
        adapter.desc.noClipControl = emulated;
        ASSERT_NE(Create(true), nullptr);
        KIV_Matrix projection, view, world;
        // Aspect 0: the screen's (1 on a square one) over the pixel aspect (0.75).
        GFX_SetupProjection(device, projection, 3.14159265f / 2.0f, 1.0f, 100.0f, 0.0f);
        // Half of the 90 degree angle has a tangent of 1, so the vertical scale is 1 and the
        // horizontal one is that times 0.75.
        EXPECT_NEAR(projection.m[0], 0.75f, 1e-6f);
        EXPECT_NEAR(projection.m[5], 1.0f, 1e-6f);
        const float cameraZ = 2.0f;  // the camera sits at (0, 0, 2) looking down -z
        const float toCamera[3] = {0.0f, 0.0f, -cameraZ};
        KIV_Matrix::SetTranslation(view, toCamera);
        KIV_Matrix::SetIdentity(world);
        device->SetProjection(projection);
        device->SetView(view);

        const float point[3] = {2.0f, 1.0f, -2.0f};  // (2, 1, -4) from the camera
        float screen[3];
        GFX_ProjectToScreen(screen, device, point);
        // Two units across at a depth of 4 give 2 * 0.75 / 4 = 0.375, or 0.6875 of the screen
        // width; one unit up gives 0.25, or 0.625 of the height counted from the bottom.
        EXPECT_NEAR(screen[0], (2.0f * 0.75f / 4.0f + 1.0f) / 2.0f, 1e-6f);
        EXPECT_NEAR(screen[1], (1.0f / 4.0f + 1.0f) / 2.0f, 1e-6f);
        EXPECT_EQ(screen[2], 0.0f);

        D3D9_Device* d3d = device->GetD3DDevice();
        // The matrices go straight to the layer's device because the quads below are drawn there
        // directly and do not pass through GFX_Device.
        d3d->SetTransform(D3DTS_PROJECTION, Transposed(projection));
        d3d->SetTransform(D3DTS_VIEW, Transposed(view));
        d3d->SetTransform(D3DTS_WORLD, Transposed(world));
        // With lighting, fog and culling off, and stage 0 passing on the vertex colour, a covered
        // pixel is exactly white. Switching the depth test off as well means that a missing square
        // can only have been clipped.
        d3d->SetRenderState(D3DRS_LIGHTING, 0);
        d3d->SetRenderState(D3DRS_ZENABLE, 0);
        d3d->SetRenderState(D3DRS_FOGENABLE, 0);
        d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d3d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d3d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // A small square facing the camera around a point at a depth of d
        // units, a few pixels wide.
        auto drawAt = [&](float x, float y, float d) {
            // The member order has to match the vertex format set above: three floats of position,
            // then the packed colour.
            struct V {
                float x, y, z;
                uint32_t c;
            } quad[4];
            // Growing the square with its distance keeps it about 4 pixels high and 3 wide at any
            // depth, so the same probe works for every draw. A depth of 4 puts z at -2, where the
            // point is.
            const float h = 0.06f * d, z = cameraZ - d;
            const float corners[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
            for (int i = 0; i < 4; ++i) quad[i] = {x + corners[i][0], y + corners[i][1], z, 0xFFFFFFFFu};
            ASSERT_EQ(d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        };
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        drawAt(point[0], point[1], 4.0f);
        // The screen position counts upwards and pixel rows count down, hence the 1 - y: 0.6875 *
        // 64 = 44 and 0.375 * 64 = 24. Five pixels to the left lies outside the square and must
        // still be black.
        const int px = int(screen[0] * 64.0f), py = int((1.0f - screen[1]) * 64.0f);
        EXPECT_EQ(px, 44);
        EXPECT_EQ(py, 24);
        EXPECT_EQ(d3d->ReadBackPixel(px, py) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(d3d->ReadBackPixel(px - 5, py) & 0xFFFFFF, 0u);

        // Depth: just inside the near and far planes is drawn, just outside is clipped.
        struct Depth {
            float d;
            bool drawn;
        } depths[] = {{1.05f, true}, {0.95f, false}, {99.0f, true}, {101.0f, false}};
        // The planes are at 1 and 100, and each is probed from both sides. A wrong depth mapping
        // would clip at a different distance and fail one of the two probes beside a plane.
        for (const Depth& depth : depths) {
            d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            drawAt(0.0f, 0.0f, depth.d);
            EXPECT_EQ((d3d->ReadBackPixel(32, 32) & 0xFFFFFF) != 0, depth.drawn) << "depth " << depth.d;
        }
        device->Release();
        device = nullptr;
    }
}

// The screen-space transforms map the unit square onto the whole screen.
TEST_F(GfxDeviceTest, ScreenSpaceTransformsMapTheUnitSquareOntoTheScreen) {
    ASSERT_NE(Create(true), nullptr);
    GFX_Set2DTransforms(device);
    const KIV_Matrix& world = device->GetWorld();
    // In a 4 x 4 matrix the diagonal is at 0, 5, 10 and 15, so this tests for the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_NEAR(device->GetProjectionNear(), 1.0f, 1e-3f);
    EXPECT_NEAR(device->GetProjectionFar(), 10000.0f, 10.0f);
    // Points such as (0.25, 0.75) and (0.9, 0.1) are not symmetric, so a swapped or mirrored axis
    // cannot pass unnoticed as it would with the corners and the centre alone.
    const float points[][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.75f}, {0.5f, 0.5f}, {0.9f, 0.1f}};
    for (const auto& p : points) {
        const float at[3] = {p[0], p[1], 0.0f};
        float screen[3];
        GFX_ProjectToScreen(screen, device, at);
        EXPECT_NEAR(screen[0], p[0], 1e-5f) << p[0] << ", " << p[1];
        EXPECT_NEAR(screen[1], p[1], 1e-5f) << p[0] << ", " << p[1];
    }
    // A second call sets the same matrices again.
    KIV_Matrix before[3];
    GFX_GetMatrices(device, before);
    // Puts the second saved matrix into the world slot, so the following call has to set up
    // everything itself to arrive at the same three matrices, byte for byte.
    device->SetWorld(before[1]);
    GFX_Set2DTransforms(device);
    KIV_Matrix after[3];
    GFX_GetMatrices(device, after);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(after[i].m, before[i].m, sizeof(before[i].m)), 0) << i;
}

// A cube map's lookup and its faces agree: whatever the view, a direction of
// the world, reflected in camera space and brought through the stage's
// texture matrix (after the view's inverse, as the stages take world
// coordinates), picks the face and the texel (by the cube's sampling rule,
// rows from the top) where the face's own view, 90 degrees wide, drew that
// direction. So a reflection shows the sky above and the ground below,
// unmirrored.
TEST_F(GfxDeviceTest, ACubeMapIsReadBackWhereItsFacesDrewEachDirection) {
    ASSERT_NE(Create(true), nullptr);
    // Multiplies by the first three rows only. A w of 1 treats v as a point and adds the
    // translation, 0 treats it as a direction and leaves it out.
    auto apply = [](const KIV_Matrix& m, const float* v, float w, float* out) {
        for (int r = 0; r < 3; ++r)
            out[r] = m.m[4 * r] * v[0] + m.m[4 * r + 1] * v[1] + m.m[4 * r + 2] * v[2] + m.m[4 * r + 3] * w;
    };
    // The place the cube is seen from differs from the eye used below, so a lookup that depended
    // on either position would miss.
    const float at[3] = {4.0f, 8.0f, 3.4f};
    // The cube's sampling rule: the major axis picks the face, then (s, t).
    auto sample = [](const float* r, int* face, float* s, float* t) {
        const float ax = std::fabs(r[0]), ay = std::fabs(r[1]), az = std::fabs(r[2]);
        float sc, tc, ma;
        if (ax >= ay && ax >= az) {
            *face = r[0] > 0 ? 0 : 1;
            sc = r[0] > 0 ? -r[2] : r[2];
            tc = -r[1];
            ma = ax;
        } else if (ay >= az) {
            *face = r[1] > 0 ? 2 : 3;
            sc = r[0];
            tc = r[1] > 0 ? r[2] : -r[2];
            ma = ay;
        } else {
            *face = r[2] > 0 ? 4 : 5;
            sc = r[2] > 0 ? r[0] : -r[0];
            tc = -r[1];
            ma = az;
        }
        *s = 0.5f * (sc / ma + 1.0f);
        *t = 0.5f * (tc / ma + 1.0f);
    };
    // Cameras looking along the ground, down at it and turned about.
    const float looks[][3] = {{0, 1, -0.3f}, {1, -0.5f, -0.8f}, {-0.2f, -1, 0.1f}, {0.3f, 0.2f, -1}};
    const float up[3] = {0, 0, 1};
    for (const auto& look : looks) {
        SCOPED_TRACE(testing::Message() << "looking " << look[0] << " " << look[1] << " " << look[2]);
        // A camera looks down its own -z, so its z axis is the reverse of the looking direction.
        // SetLookAt builds the camera's placement in the world, and only its inverse is the view.
        const float back[3] = {-look[0], -look[1], -look[2]}, eye[3] = {1.0f, -6.0f, 2.0f};
        KIV_Matrix camera, view;
        KIV_Matrix::SetLookAt(up, back, eye, camera);
        ASSERT_TRUE(KIV_Matrix::Invert(camera, view));
        device->SetView(view);
        device->SetCubeMapStage(0);
        KIV_Matrix lookup, inverse;
        ASSERT_TRUE(KIV_Matrix::Invert(device->GetView(), inverse));
        // The second argument receives the product. Used on a vector, lookup first undoes the view
        // and then applies the stage's texture matrix.
        KIV_Matrix::Multiply(inverse, lookup, device->GetTextureMatrix(0));
        const float directions[][3] = {{0, 0, 1},          {0, 0, -1},           {1, 0, 0.2f},
                                       {-1, 0.3f, 0},      {0.2f, 1, 0.1f},      {0, -1, -0.4f},
                                       {0.5f, 0.6f, 0.7f}, {-0.6f, -0.2f, -0.9f}};
        for (const auto& d : directions) {
            SCOPED_TRACE(testing::Message() << "direction " << d[0] << " " << d[1] << " " << d[2]);
            float reflected[3], r[3];
            apply(view, d, 0.0f, reflected);  // the camera-space reflection
            // The lookup runs with w = 1, so the view's inverse adds the eye position (1, -6, 2)
            // to the direction. The texture matrix has to take it out again, or the face and texel
            // would shift with the camera.
            apply(lookup, reflected, 1.0f, r);
            int face = -1;
            float s = 0.0f, t = 0.0f;
            sample(r, &face, &s, &t);
            KIV_Matrix faceView;
            device->MakeCubeFaceView(faceView, at, face);
            // One step along the direction from the cube's centre, a point that the chosen face
            // must have in view.
            const float point[3] = {at[0] + d[0], at[1] + d[1], at[2] + d[2]};
            float c[3];
            apply(faceView, point, 1.0f, c);
            ASSERT_LT(c[2], 0.0f) << "face " << face << " looks away from it";
            // A face spans 90 degrees, so its scale is 1 and the division by depth alone gives the
            // position from -1 to 1. The vertical one is negated because t counts rows from the
            // top.
            EXPECT_NEAR(0.5f * (c[0] / -c[2] + 1.0f), s, 1e-4f) << "face " << face;
            EXPECT_NEAR(0.5f * (1.0f - c[1] / -c[2]), t, 1e-4f) << "face " << face;
        }
    }
    // Straight up reads the face that looked at the sky.
    int face = -1;
    float s = 0.0f, t = 0.0f;
    KIV_Matrix lookup, inverse;
    // The view is still the last of the loop, the one looking steeply down, which is where a
    // reflected sky would most easily be confused with the ground.
    ASSERT_TRUE(KIV_Matrix::Invert(device->GetView(), inverse));
    KIV_Matrix::Multiply(inverse, lookup, device->GetTextureMatrix(0));
    const float sky[3] = {0, 0, 1};
    float reflected[3], r[3];
    apply(device->GetView(), sky, 0.0f, reflected);
    apply(lookup, reflected, 1.0f, r);
    sample(r, &face, &s, &t);
    KIV_Matrix faceView, faceCamera;
    device->MakeCubeFaceView(faceView, at, face);
    ASSERT_TRUE(KIV_Matrix::Invert(faceView, faceCamera));
    // Element 10 of the face's camera is the world z part of its backward axis, so the negated
    // value is how far the face looks up; 1 means straight up.
    EXPECT_NEAR(-faceCamera.m[4 * 2 + 2], 1.0f, 1e-5f) << "the face looks up";
}

}  // namespace
