// Our DirectSound stand-in on an OpenAL Soft loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"

namespace {

// Plays DirectSound-style buffers through a loopback device and checks the calls' results, the
// play cursor and the rendered samples. No sound card or clock takes part: playback moves on when
// a test renders frames, so cursor positions can be compared exactly. The fixture makes a device
// for each test, fills buffers through lock and unlock, and releases what the test registered. The
// last test does without the fixture, since it needs creation itself to fail.
constexpr uint32_t kRate = 22050;

class DsoundTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(DS_CreateLoopback(kRate, &device), DS_OK); }
    void TearDown() override {
        // Buffers go before the device, so that the live count can show a reference a test left
        // behind. A buffer made without Secondary has to be pushed onto the list by the test
        // itself.
        for (DS_Buffer* b : buffers) b->Release();
        EXPECT_EQ(device->GetLiveBuffers(), 0);
        device->Release();
    }
    // A frame takes 2 bytes per channel, so 1000 bytes hold 500 mono frames. The fixture keeps the
    // reference, and callers must not release the result.
    DS_Buffer* Secondary(uint32_t bytes, uint16_t channels = 1, uint32_t flags = 0x100E8) {
        DS_WaveFormat f{DS_FORMAT_PCM, channels, kRate, kRate * 2 * channels, uint16_t(2 * channels), 16, 0};
        DS_BufferDesc desc{36, flags, bytes, 0, &f};
        DS_Buffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
        if (b != nullptr) buffers.push_back(b);
        return b;
    }
    void Fill(DS_Buffer* b, int16_t value) {
        void* p1;
        void* p2;
        uint32_t n1, n2;
        // The flag makes the lock cover the whole buffer although the size passed is 0, which a
        // plain lock refuses. Starting at offset 0 nothing wraps, so filling the first part is
        // enough.
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DS_LOCK_ENTIRE_BUFFER), DS_OK);
        for (uint32_t i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = value;
        b->Unlock(p1, n1, p2, n2);
    }
    // The output is interleaved stereo even for a mono buffer: frame f has its left sample at 2 *
    // f and its right one at 2 * f + 1.
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(frames * 2);
        device->RenderSamples(out.data(), frames);
        return out;
    }

    DS_Device* device = nullptr;
    std::vector<DS_Buffer*> buffers;
};

TEST_F(DsoundTest, LocksSplitAtTheWrap) {
    DS_Buffer* b = Secondary(1000);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    // Bytes 800 to 999 make the first part, and the other 200 continue at the buffer's start, so
    // the pointers lie 800 bytes apart.
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 800);
    EXPECT_EQ(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DS_ERR_INVALID_CALL);  // still locked
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    struct Case {
        uint32_t offset, bytes;
    };
    // An empty range, an offset equal to the size and a length one byte too long. The pointer
    // still holds the earlier lock's address at first, so null shows that a refused lock clears
    // it.
    for (Case c : {Case{0, 0}, Case{1000, 10}, Case{0, 1001}}) {
        EXPECT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0), DS_ERR_INVALID_PARAM);
        EXPECT_EQ(p1, nullptr);
    }
}

TEST_F(DsoundTest, BadDescriptionsAndControlsAreRefused) {
    DS_WaveFormat adpcm{2, 1, kRate, kRate, 36, 4, 0};
    DS_BufferDesc desc{36, 0x100E8, 1000, 0, &adpcm};
    DS_Buffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b), DS_ERR_BAD_FORMAT);
    EXPECT_EQ(b, nullptr);
    // These flags lack the 0x40 bit of Secondary's default, and panning is refused without it.
    // Volume is an attenuation, so anything above 0 is out of range.
    DS_Buffer* stereo = Secondary(1000, 2, 0x100A8);
    EXPECT_EQ(stereo->SetPan(100), DS_ERR_CONTROL_UNAVAILABLE);
    EXPECT_EQ(stereo->SetVolume(1), DS_ERR_INVALID_PARAM);
    EXPECT_EQ(stereo->SetFrequency(50), DS_ERR_INVALID_PARAM);
    EXPECT_EQ(stereo->SetFormat(&adpcm), DS_ERR_INVALID_CALL);
}

TEST_F(DsoundTest, PrimaryBufferChecksItsFormatAndHoldsTheListener) {
    DS_BufferDesc desc{36, 0x91, 0, 0, nullptr};
    DS_Buffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary), DS_OK);
    buffers.push_back(primary);
    DS_WaveFormat format{DS_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    EXPECT_EQ(primary->SetFormat(&format), DS_ERR_PRIORITY_LEVEL_NEEDED);
    device->SetCooperativeLevel(nullptr, 3);
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);
    // Two channels of 16 bits need 4 bytes a frame, so 3 contradicts the other fields.
    format.blockAlign = 3;
    EXPECT_EQ(primary->SetFormat(&format), DS_ERR_BAD_FORMAT);
    DS_Listener* listener = nullptr;
    ASSERT_EQ(primary->GetListener(&listener), DS_OK);
    // The deferred position stays unseen until the commit, while the immediate rolloff applies at
    // once and must survive that commit.
    listener->SetPosition(1, 2, 3, DS_3D_DEFERRED);
    listener->SetRolloffFactor(2, DS_3D_IMMEDIATE);
    EXPECT_FLOAT_EQ(listener->Current().position[0], 0.0f);
    EXPECT_FLOAT_EQ(listener->Current().rolloffFactor, 2.0f);
    listener->CommitDeferredSettings();
    EXPECT_FLOAT_EQ(listener->Current().position[2], 3.0f);
    EXPECT_FLOAT_EQ(listener->Current().rolloffFactor, 2.0f);
    listener->Release();
}

TEST_F(DsoundTest, DuplicatesShareTheSamplesAndPlayOnTheirOwn) {
    DS_Buffer* original = Secondary(2000);
    Fill(original, 8000);
    DS_Buffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
    buffers.push_back(copy);
    // Starts at a value that is not expected, so that the 0 below must have been written by the
    // call.
    uint32_t status = 9;
    copy->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    copy->Play(0, 0, DS_PLAY_LOOPING);
    copy->GetStatus(&status);
    EXPECT_EQ(status, DS_STATUS_PLAYING | DS_STATUS_LOOPING);
    std::vector<float> out = Render(500);
    EXPECT_GT(out[600], 0.1f);
    uint32_t play = 0;
    copy->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1000u);  // 500 frames of 2 bytes
    Render(1000);            // past the end: a looping buffer wraps
    copy->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1000u);
    copy->Stop();
    copy->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    out = Render(100);
    EXPECT_EQ(out[100], 0.0f);
}

// The level of a channel in 16-bit sample values, from the middle of a rendering.
float Level(const std::vector<float>& out, int channel) { return out[out.size() / 2 + channel] * 32768.0f; }

TEST_F(DsoundTest, AnOriginalIsARingThatReplaysWhatItHoldsUntilRefilled) {
    DS_Buffer* ring = Secondary(400);  // 200 frames
    Fill(ring, 1000);
    ring->Play(0, 0, DS_PLAY_LOOPING);
    Render(150);
    uint32_t play = 0;
    ring->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 300u);
    // Refill what was played with a second value.
    auto write = [&](uint32_t offset, uint32_t bytes, int16_t value) {
        void* p1;
        void* p2;
        uint32_t n1, n2;
        ASSERT_EQ(ring->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (uint32_t i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = value;
        for (uint32_t i = 0; i < n2 / 2; ++i) static_cast<int16_t*>(p2)[i] = value;
        ring->Unlock(p1, n1, p2, n2);
    };
    // Frames 0 to 149 now hold 2000 and 150 to 199 still 1000. The next 150 frames start at 150
    // and wrap after 50, so output frame 10 is old data and frame 80 is new.
    write(0, 300, 2000);
    std::vector<float> out = Render(150);
    ring->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 200u);  // wrapped into the refilled part
    EXPECT_NEAR(out[2 * 80] / out[2 * 10], 2.0f, 0.01f);
    // Nothing more written for two laps (a stalled writer): the ring goes on
    // playing what it holds, frames 100 to 149 and 0 to 99 the second value,
    // 150 to 199 the first.
    out = Render(400);
    uint32_t status = 0;
    ring->GetStatus(&status);
    EXPECT_EQ(status, DS_STATUS_PLAYING | DS_STATUS_LOOPING);
    for (uint32_t f : {0u, 49u, 100u, 199u, 200u, 249u, 300u, 399u})
        EXPECT_NEAR(out[2 * f] * 32768.0f, 2000.0f, 1.0f) << f;
    for (uint32_t f : {50u, 99u, 250u, 299u}) EXPECT_NEAR(out[2 * f] * 32768.0f, 1000.0f, 1.0f) << f;
    // The writer catches up: what it writes behind the cursor is heard next time round.
    ring->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 200u);
    write(0, 400, 3000);
    out = Render(200);
    for (uint32_t f : {0u, 100u, 199u}) EXPECT_NEAR(out[2 * f] * 32768.0f, 3000.0f, 1.0f) << f;
    // Without the looping flag it plays to its end and stops there.
    ring->Stop();
    // Byte 300 is frame 150, which leaves 50 frames; rendering 60 runs past the end.
    ring->SetCurrentPosition(300);
    ring->Play(0, 0, 0);
    Render(60);
    ring->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(DsoundTest, PanAttenuatesTheFarChannelByItsHundredthsOfADecibel) {
    DS_Buffer* b = Secondary(2000);
    Fill(b, 8000);
    b->Play(0, 0, DS_PLAY_LOOPING);
    struct Case {
        int32_t volume, pan;
        float leftDb, rightDb;
    };
    // Positive pan quiets the left channel, negative the right, and volume adds to both: -600 with
    // pan 2000 gives -6 - 20 = -26 dB on the left. The last case, at -100 dB, counts as full
    // silence.
    for (Case c : {Case{0, 0, 0, 0}, Case{0, 1000, -10, 0}, Case{0, 3000, -30, 0}, Case{0, -5000, 0, -50},
                   Case{-600, 0, -6, -6}, Case{-600, 2000, -26, -6}, Case{0, 10000, -100, 0}}) {
        b->SetVolume(c.volume);
        b->SetPan(c.pan);
        Render(64);  // OpenAL ramps a gain change over its first samples
        // Level reads at half the vector's size, here 200, which is frame 100's left sample. The
        // frame count must be even, or left and right would swap.
        std::vector<float> out = Render(200);
        auto expected = [](float db) { return db <= -100.0f ? 0.0f : 8000.0f * std::pow(10.0f, db / 20.0f); };
        EXPECT_NEAR(Level(out, 0), expected(c.leftDb), 0.5f) << c.volume << " " << c.pan;
        EXPECT_NEAR(Level(out, 1), expected(c.rightDb), 0.5f) << c.volume << " " << c.pan;
    }
    // A stereo buffer plays each channel on its own side at the volume.
    DS_Buffer* stereo = Secondary(800, 2, 0x100A8);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    ASSERT_EQ(stereo->Lock(0, 0, &p1, &n1, &p2, &n2, DS_LOCK_ENTIRE_BUFFER), DS_OK);
    for (uint32_t i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = i % 2 == 0 ? 4000 : -2000;
    stereo->Unlock(p1, n1, p2, n2);
    // The mono buffer would otherwise be mixed into the levels measured below.
    b->Stop();
    stereo->Play(0, 0, DS_PLAY_LOOPING);
    std::vector<float> out = Render(150);
    EXPECT_NEAR(Level(out, 0), 4000.0f, 0.5f);
    EXPECT_NEAR(Level(out, 1), -2000.0f, 0.5f);
}

TEST(DsoundDeviceTest, CreationFailureIsReported) {
    DS_FailNextCreate();
    // A non-null start value proves that the failed call resets the pointer.
    DS_Device* device = reinterpret_cast<DS_Device*>(1);
    EXPECT_EQ(DS_CreateDevice(&device), DS_ERR_NO_DRIVER);
    EXPECT_EQ(device, nullptr);
}

}  // namespace
