// Movies: clips encoded here (and by the ffmpeg program) decoded through our
// DivX stand-in, paced, looped, finished, uploaded upright and heard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_pc_audio.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "engine/streams/kiv_stream.h"
#include "platform/dsound/dsound.h"
#include "tests/engine/gfx/gfx_draw_fixture.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/support/movie_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/temp_dir.h"

namespace {

class MovieTest : public ::testing::Test {
  protected:
    // The manager is acquired for each test and released in TearDown, which runs before the
    // fixture's members are destroyed, so the clip folder still exists at the release.
    void SetUp() override { manager = KIV_MovieManager::Acquire(); }
    void TearDown() override { manager->Release(); }
    // Writes a clip into the test's folder, then opens it by its bare name, so the folder has to
    // be where relative names are looked up. A failed write is recorded but does not stop the
    // test. The result may be null, and a null passes through the cast unchanged.
    KIV_DivxMovie* OpenClip(const MovieSpec& spec, const std::string& name = "clip.pcv") {
        std::string error;
        EXPECT_TRUE(WriteTestMovie(folder.Path() + "/" + name, spec, &error)) << error;
        return static_cast<KIV_DivxMovie*>(manager->Open(name.c_str()));
    }

    CurrentTempDir folder;
    KIV_MovieManager* manager = nullptr;
};

TEST_F(MovieTest, OnlyMoviesThatOpenAreKept) {
    EXPECT_EQ(manager->Open("clip.avi"), nullptr);
    EXPECT_EQ(manager->Open("missing.pcv"), nullptr);
    // This file exists but holds no clip, so the refusal must come from its contents rather than
    // from a missing file.
    folder.WriteFile("junk.pcv", std::string(4000, 'x'));
    EXPECT_EQ(manager->Open("junk.pcv"), nullptr);
    EXPECT_FALSE(manager->IsPlaying());
    KIV_Movie* movie = OpenClip(MovieSpec{});
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(manager->IsPlaying());
    // The count is 1 after three refused opens and one good one: a failed open leaves nothing
    // behind in the manager.
    EXPECT_EQ(manager->GetLiveCount(), 1);
    manager->Close(movie);
    EXPECT_FALSE(manager->IsPlaying());
}

TEST_F(MovieTest, A25FrameMoviePacedAt60UpdatesDecodesEvery2Point4) {
    KIV_DivxMovie* movie = OpenClip(MovieSpec{});
    ASSERT_NE(movie, nullptr);
    EXPECT_FLOAT_EQ(movie->GetDuration(), 1.0f);
    int updatesWithAFrame = 0;
    // A picture lasts 1/25 s and an update 1/60 s, so one update can never owe two pictures. The
    // 48 updates cover 0.8 s, which stays inside the one-second clip.
    for (int i = 0; i < 48; ++i) {
        uint32_t before = movie->DecodedFrames();
        manager->Update(1.0f / 60.0f);
        uint32_t now = movie->DecodedFrames();
        EXPECT_LE(now - before, 1u);
        updatesWithAFrame += int(now - before);
    }
    EXPECT_NEAR(updatesWithAFrame, 20, 1);  // 48 / 2.4
    EXPECT_NEAR(movie->GetPosition(), 0.8f, 0.05f);
    // At 10 updates a second each update decodes 2 or 3 frames.
    manager->Close(movie);
    movie = OpenClip(MovieSpec{});
    // 0.1 s is 2.5 pictures, so the leftover half has to carry over to the next update. Eight
    // updates stop at 0.8 s, before the clip could run out and lower the count.
    for (int i = 0; i < 8; ++i) {
        uint32_t before = movie->DecodedFrames();
        manager->Update(0.1f);
        uint32_t n = movie->DecodedFrames() - before;
        EXPECT_TRUE(n == 2 || n == 3) << n;
    }
}

TEST_F(MovieTest, FinishingAndLooping) {
    KIV_DivxMovie* movie = OpenClip(MovieSpec{});
    // Four seconds of updates for a one-second clip. Without looping, decoding must stop at
    // picture 25 however long the updates go on.
    for (int i = 0; i < 40; ++i) manager->Update(0.1f);
    EXPECT_EQ(movie->GetFlags() & (KIV_MOVIE_FINISHED | KIV_MOVIE_LOOPED), KIV_MOVIE_FINISHED);
    // Finishing is reported by the flag alone: the movie still counts as playing until it is
    // closed.
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_EQ(movie->DecodedFrames(), 25u);
    manager->Close(movie);

    movie = OpenClip(MovieSpec{});
    movie->SetLoop(true);
    for (int i = 0; i < 40; ++i) manager->Update(0.1f);
    EXPECT_EQ(movie->GetFlags() & (KIV_MOVIE_FINISHED | KIV_MOVIE_LOOPED), KIV_MOVIE_LOOPED);
    // More than 75 pictures means that three whole passes are over and a fourth has begun.
    EXPECT_GT(movie->DecodedFrames(), 75u);
    movie->SetLoop(false);
    EXPECT_EQ(movie->GetFlags() & KIV_MOVIE_LOOPED, 0u);
}

TEST_F(MovieTest, ALoopThatIsSwitchedOffEndsAtTheEndOfItsPass) {
    KIV_DivxMovie* movie = OpenClip(MovieSpec{});
    movie->SetLoop(true);
    // 1.5 s of updates ends halfway through the second pass. The looped flag is already set by
    // then, because the first pass has wrapped.
    for (int i = 0; i < 15; ++i) manager->Update(0.1f);  // into the second pass
    EXPECT_NE(movie->GetFlags() & KIV_MOVIE_LOOPED, 0u);
    movie->SetLoop(false);
    EXPECT_EQ(movie->GetFlags() & (KIV_MOVIE_LOOP | KIV_MOVIE_LOOPED), 0u);
    // Two more seconds, far more than the half pass that is left, so a third pass would show in
    // the count below.
    for (int i = 0; i < 20; ++i) manager->Update(0.1f);
    EXPECT_EQ(movie->GetFlags() & (KIV_MOVIE_FINISHED | KIV_MOVIE_LOOPED), KIV_MOVIE_FINISHED);
    EXPECT_EQ(movie->DecodedFrames(), 50u);  // both passes, and no third
}

TEST_F(MovieTest, APausedMovieDecodesNothing) {
    KIV_DivxMovie* movie = OpenClip(MovieSpec{});
    manager->Update(0.1f);
    uint32_t frames = movie->DecodedFrames();
    movie->SetPaused(true);
    // The paused update is as long as the whole clip, so time leaking through the pause would show
    // up as decoded pictures.
    manager->Update(1.0f);
    EXPECT_EQ(movie->DecodedFrames(), frames);
    movie->SetPaused(false);
    manager->Update(0.1f);
    EXPECT_GT(movie->DecodedFrames(), frames);
}

TEST_F(MovieTest, TheFirstPictureArrivesUpright) {
    GfxTestWindow win;
    GFX_Device* device = GFX_CreateDevice(nullptr, win.window, 64, 64, 32, true, false);
    ASSERT_NE(device, nullptr);
    manager->SetDevice(device);
    {
        KIV_DivxMovie* movie = OpenClip(MovieSpec{});
        ASSERT_NE(movie, nullptr);
        // Exactly one picture's time at 25 a second, so the buffer and the texture hold the first
        // picture.
        manager->Update(0.04f);
        ASSERT_EQ(movie->DecodedFrames(), 1u);
        // The decoder's buffer is bottom-up: its first row is the picture's dark bottom.
        const uint8_t* buffer = movie->GetVideoBuffer();
        EXPECT_LT(buffer[1], 80);
        // Row 47 is the last of the picture's 48 rows. At 64 pixels a row and 4 bytes a pixel,
        // column 10 starts at byte (47 * 64 + 10) * 4 = 12072, and the 1 added selects its green
        // byte.
        EXPECT_GT(buffer[(47 * 64 + 10) * 4 + 1], 170);
        GFX_Texture* texture = movie->GetTexture();
        ASSERT_NE(texture->flags & GFX_TEX_CREATED, 0);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_TRUE(device->LockTextureReadOnly(texture, &bits, &pitch));
        const uint8_t* top = static_cast<const uint8_t*>(bits);
        // Texture rows are stepped by the pitch that the lock returns, which need not equal the
        // picture's width in bytes. The light and dark ends are swapped compared with the
        // decoder's buffer, which proves the flip on upload.
        const uint8_t* bottom = top + 47 * pitch;
        EXPECT_GT(top[4 * 10 + 1], 170);
        EXPECT_LT(bottom[4 * 10 + 1], 80);
        device->UnlockTexture(texture);
        manager->Close(movie);
    }
    // The movie is closed first, then the manager drops its device pointer, and only then is the
    // device released, so nothing is left holding a dead device.
    manager->SetDevice(nullptr);
    device->Release();
}

TEST(MovieSyncTest, SoundRateMovesTowardsThePicture) {
    struct Case {
        float lead, target;
    };
    // A positive lead means the sound is ahead, and the target falls below 1 to slow it. Leads of
    // 0.04 s either way are left alone, and half a second gives the full 5 percent. A lead of 0.2
    // s gets a ninth of that: 1 / 1.0055556, about 0.9945.
    for (Case c : {Case{0.0f, 1.0f}, Case{0.04f, 1.0f}, Case{-0.04f, 1.0f}, Case{0.5f, 1.0f / 1.05f},
                   Case{-0.5f, 1.05f}, Case{0.2f, 1.0f / (1.0f + 0.05f * 0.1111111f)}})
        EXPECT_NEAR(KIV_MovieSoundRateTarget(c.lead), c.target, 1e-4) << c.lead;
}

// Device factory for the audio system. The loopback device mixes at 22050 samples a second, and
// the tests pull the mix out themselves with RenderSamples.
int32_t MakeLoopback(DS_Device** device) { return DS_CreateLoopback(22050, device); }

TEST_F(MovieTest, TheSoundTrackPlaysThroughTheAudioSystem) {
    // The factory must be in place before Init so that the audio system runs on the loopback
    // device. It is static, so it is reset at the end to keep it from reaching later tests.
    KIV_PCAudio::SetDeviceFactory(&MakeLoopback);
    auto* audio = static_cast<KIV_PCAudio*>(KIV_PCAudio::Acquire());
    ASSERT_TRUE(audio->Init(0, 0.3048f, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    auto* device = static_cast<DS_Device*>(audio->GetDevice());
    MovieSpec spec;
    spec.frames = 100;
    spec.sampleRate = 22050;
    {
        KIV_DivxMovie* movie = OpenClip(spec);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->GetInfo().hasSound, 1u);
        std::vector<float> out(2 * 735);
        // The picture, the device and the audio system advance by the same 1/30 s: 735 samples are
        // 22050 / 30, in two channels. The 120 updates bound the wait, so sound that never moves
        // fails the test instead of hanging it.
        for (int i = 0; i < 120 && movie->GetSoundPosition() < 0.5f; ++i) {
            manager->Update(1.0f / 30.0f);
            device->RenderSamples(out.data(), 735);
            audio->Update(nullptr, 1.0f / 30.0f, true);
        }
        ASSERT_NE(movie->GetSoundHandle(), 0);
        EXPECT_GE(movie->GetSoundPosition(), 0.5f);
        // The buffer is overwritten on every update, so this is the peak of the last block only,
        // taken once the sound has reached half a second.
        float level = 0.0f;
        for (float v : out) level = std::fmax(level, std::fabs(v));
        EXPECT_GT(level, 0.05f);  // the tone is heard
        manager->Close(movie);
    }
    // The voice count is read after one more audio update, of zero length, which gives the audio
    // system a chance to drop the closed movie's voice.
    audio->Update(nullptr, 0.0f, true);
    EXPECT_EQ(audio->GetVoiceCount(), 0u);
    audio->Release();
    KIV_PCAudio::SetDeviceFactory(nullptr);
}

// A looping movie whose sound is a short beep at the start of each pass: the
// beep is heard as each pass of the picture begins, and the sound keeps its
// rate (clip made by the ffmpeg program).
TEST_F(MovieTest, ALoopingMoviesSoundStaysWithThePictureFromPassToPass) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    // The tone lasts 0.1 s, and apad follows it with silence until -t 1 cuts the clip at one
    // second. The container is named with -f avi because the .pcv ending does not tell ffmpeg
    // which one to write.
    std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                          "\"sine=frequency=441:sample_rate=22050:duration=0.1,apad\" -t 1 -c:v mpeg4 "
                          "-c:a pcm_s16le -f avi " +
                          folder.Path() + "/beeps.pcv";
    ASSERT_EQ(std::system(command.c_str()), 0);
    KIV_PCAudio::SetDeviceFactory(&MakeLoopback);
    auto* audio = static_cast<KIV_PCAudio*>(KIV_PCAudio::Acquire());
    ASSERT_TRUE(audio->Init(0, 0.3048f, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    auto* device = static_cast<DS_Device*>(audio->GetDevice());
    {
        auto* movie = static_cast<KIV_DivxMovie*>(manager->Open("beeps.pcv"));
        ASSERT_NE(movie, nullptr);
        movie->SetLoop(true);
        constexpr int kFramesPerUpdate = 735;  // 30 updates a second
        std::vector<double> passStarts, beeps;
        std::vector<float> out(2 * kFramesPerUpdate);
        // The quiet run starts at a full second's worth of samples, so the first beep is recorded
        // although no silence was rendered before it.
        size_t rendered = 0, quietRun = 22050;
        float lastPosition = 0.0f, slowest = 1.0f, fastest = 1.0f;
        // 150 updates are five seconds, or five passes of the one-second clip. The checks below
        // ask for at least four.
        for (int update = 0; update < 150; ++update) {
            uint32_t decoded = movie->DecodedFrames();
            manager->Update(1.0f / 30.0f);
            // The update that decodes a pass's first picture shows it from the start of its sound.
            if ((decoded == 0 && movie->DecodedFrames() > 0) || movie->GetPosition() < lastPosition)
                passStarts.push_back(update / 30.0);
            lastPosition = movie->GetPosition();
            device->RenderSamples(out.data(), kFramesPerUpdate);
            audio->Update(nullptr, 1.0f / 30.0f, true);
            // Reads one channel of the interleaved pairs. Since rendered counts pairs, dividing it
            // by 22050 gives the time in seconds.
            for (size_t i = 0; i < out.size(); i += 2, ++rendered) {
                if (std::fabs(out[i]) > 0.02f) {
                    // A loud sample opens a new beep only after half a second of quiet. The tone's
                    // own zero crossings are far shorter than that, while the 0.9 s of silence in
                    // each pass is longer.
                    if (quietRun > 11025) beeps.push_back(double(rendered) / 22050.0);
                    quietRun = 0;
                } else {
                    ++quietRun;
                }
            }
            // The first second is left out, so speed and position are judged only once the sound
            // has had time to start.
            if (update > 30) {
                slowest = std::fmin(slowest, movie->GetSpeed());
                fastest = std::fmax(fastest, movie->GetSpeed());
                EXPECT_NEAR(movie->GetSoundPosition(), movie->GetPosition(), 0.1f) << update;
            }
        }
        ASSERT_GE(passStarts.size(), 4u);
        ASSERT_GE(beeps.size(), 4u);
        // Within a picture's frame and an update: the picture is paced by its frame time.
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(beeps[k], passStarts[k], 0.075) << "pass " << k;
        // The rate correction can reach 5 percent, so staying within 1 percent shows that the wrap
        // at each pass is not mistaken for a large lead or lag.
        EXPECT_GT(slowest, 0.99f);
        EXPECT_LT(fastest, 1.01f);
        manager->Close(movie);
    }
    audio->Update(nullptr, 0.0f, true);
    audio->Release();
    KIV_PCAudio::SetDeviceFactory(nullptr);
}

TEST_F(MovieTest, AClipMadeByTheFfmpegProgramPlays) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                          "sine=frequency=440:sample_rate=22050 -t 1 -c:v mpeg4 -c:a pcm_s16le -f avi " +
                          folder.Path() + "/tool.pcv";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto* movie = static_cast<KIV_DivxMovie*>(manager->Open("tool.pcv"));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetInfo().width, 64u);
    EXPECT_NEAR(double(movie->GetInfo().frameCount), 25.0, 1.0);
    EXPECT_EQ(movie->GetInfo().samplesPerSecond, 22050u);
    // Three seconds of updates for a one-second clip. This test sets up no audio system, so the
    // picture has to reach its end although the clip carries a sound track.
    for (int i = 0; i < 30; ++i) manager->Update(0.1f);
    EXPECT_NE(movie->GetFlags() & KIV_MOVIE_FINISHED, 0u);
    EXPECT_NEAR(double(movie->DecodedFrames()), 25.0, 1.0);
}

// The picture drawn through a primitive buffer as a screen quad, read back by pixels.
class MovieDrawTest : public GfxDrawTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because the manager needs its device. TearDown runs the
        // other way round: the manager lets go of the device before the base fixture cleans up.
        GfxDrawTest::SetUp();
        manager = KIV_MovieManager::Acquire();
        manager->SetDevice(device);
    }
    void TearDown() override {
        manager->SetDevice(nullptr);
        manager->Release();
        GfxDrawTest::TearDown();
    }
    KIV_MovieManager* manager = nullptr;
};

TEST_F(MovieDrawTest, ThePictureIsDrawnUprightAtItsCornersAndTheDeviceIsPutBack) {
    std::string error;
    ASSERT_TRUE(WriteTestMovie(folder.Path() + "/clip.pcv", MovieSpec{}, &error)) << error;
    auto* movie = static_cast<KIV_DivxMovie*>(manager->Open("clip.pcv"));
    ASSERT_NE(movie, nullptr);
    manager->Update(0.04f);
    ASSERT_EQ(movie->DecodedFrames(), 1u);
    GFX_Material* material = device->CreateMaterial();
    GFX_PrimBuffer* b = Buffer();
    b->SetMaterial(material);
    // Clears to opaque blue, which has no green. The green byte read below therefore tells the
    // light picture from the background, and untouched pixels read back as 0x0000FF.
    Frame(0xFF0000FFu);
    // A part of the world's view, as the game leaves it before the movie.
    const float viewRect[4] = {16.0f, 16.0f, 48.0f, 48.0f};
    // This rectangle and the moved view stand for state that Draw must not let bend the picture
    // and must put back afterwards.
    device->SetScreenRect(viewRect);
    KIV_Matrix view;
    const float t[3] = {1.0f, 2.0f, 3.0f};
    KIV_Matrix::SetTranslation(view, t);
    device->SetView(view);
    // The left half of the screen.
    const float corners[8] = {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f};
    movie->Draw(device, nullptr, b, 0x130E4, corners);
    EXPECT_EQ(std::memcmp(device->GetScreenRect(), viewRect, sizeof(viewRect)), 0);
    // m[3] holds the x part of the translation set above, so 1 here means the caller's view is
    // back.
    EXPECT_FLOAT_EQ(device->GetView().m[3], 1.0f);
    device->EndScene();
    // The clip's pictures are light above and dark below.
    EXPECT_GT((Pixel(0.25f, 0.9f) >> 8) & 0xFF, 170u) << std::hex << Pixel(0.25f, 0.9f);
    EXPECT_LT((Pixel(0.25f, 0.1f) >> 8) & 0xFF, 80u) << std::hex << Pixel(0.25f, 0.1f);
    // The quad ends at x = 0.5, so both points at 0.75 must still show the clear colour.
    EXPECT_EQ(Pixel(0.75f, 0.5f), 0x0000FFu);
    EXPECT_EQ(Pixel(0.75f, 0.9f), 0x0000FFu);
    manager->Close(movie);
}

}  // namespace
