// The PC back end on an OpenAL Soft loopback device: what the listener hears
// is rendered sample by sample, so levels, pans and streams are checked on
// the output itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/kiv_audio/kiv_pc_audio.h"
#include "engine/streams/kiv_stream.h"
#include "platform/dsound/dsound.h"
#include "tests/support/audio_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kRate = 22050;

int32_t MakeLoopback(DS_Device** device) { return DS_CreateLoopback(kRate, device); }

std::vector<int16_t> Sine(size_t count, float hz, float amplitude) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate)));
    return s;
}

class PcAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RecordingAudio::s_reports.clear();
        KIV_SetReportHook(&RecordingReport);
        KIV_PCAudio::SetDeviceFactory(&MakeLoopback);
        audio = static_cast<KIV_PCAudio*>(KIV_PCAudio::Acquire());
        ASSERT_TRUE(audio->Init(0, 0.3048f, &RecordingOwnerInfo, nullptr, &RecordingOwnerAlive, &RecordingAddRef,
                                &RecordingRelease, 0, &RecordingIsListener, &RecordingSubtitle, nullptr));
        device = static_cast<DS_Device*>(audio->GetDevice());
    }
    void TearDown() override {
        audio->Release();
        KIV_PCAudio::SetDeviceFactory(nullptr);
        KIV_SetReportHook(nullptr);
        KIV_DeleteDeferredStreams(true);
    }
    void Load(const std::vector<AudioDefSpec>& defs) {
        std::string payload = WriteAudioChunk(defs);
        ChunkBytes reader{&payload};
        audio->LoadDefinitions(&ReadChunkBytes, &reader, uint32_t(payload.size()));
        ASSERT_EQ(audio->GetDefinitionCount(), defs.size());
    }
    // Renders frames stereo frames, then runs one audio update of that length.
    std::vector<float> Render(uint32_t frames, const KIV_Matrix* listener = nullptr) {
        std::vector<float> out(size_t(frames) * 2);
        device->RenderSamples(out.data(), frames);
        audio->Update(listener, float(frames) / kRate, true);
        return out;
    }
    // The loopback device renders far faster than real time: before each
    // frame the stream's worker finishes what it can do now (reads its file
    // to the end or fills its ring), so every frame finds the reader where a
    // real one would be, however busy the machine.
    void WaitForStream(int32_t handle) {
        KIV_AudioVoice* v = audio->FindVoice(handle);
        KIV_Stream* stream = v != nullptr ? audio->GetVoiceStream(v) : nullptr;
        if (stream == nullptr) return;
        auto settled = [stream] { return stream->IsFinished() || !stream->HasRoom(); };
        for (int i = 0; i < 30000 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(settled()) << "the stream's worker did nothing for 30 s";
    }
    // Renders until the voice is gone (or the frame limit); answers the left channel.
    std::vector<float> PlayOut(int32_t handle, int frames) {
        std::vector<float> left;
        for (int i = 0; i < frames && audio->IsPlaying(handle); ++i) {
            WaitForStream(handle);
            std::vector<float> out = Render(441);
            for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
        }
        return left;
    }
    static double Rms(const std::vector<float>& stereo, int channel, size_t from = 0) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = from * 2 + channel; i < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }

    CurrentTempDir folder;
    KIV_PCAudio* audio = nullptr;
    DS_Device* device = nullptr;
};

AudioDefSpec Mono(const std::string& name, const std::vector<int16_t>& samples, uint32_t flags = 0) {
    AudioDefSpec d;
    d.name = name;
    d.flags = flags;
    d.data = Samples16(samples);
    return d;
}

TEST_F(PcAudioTest, VolumesInHundredthsOfADecibel) {
    Load({Mono("tone", Sine(2205, 441, 8000))});
    int32_t h = audio->PlaySound2D("tone", nullptr, true, 0, -1, 0);
    ASSERT_NE(h, 0);
    DS_Buffer* buffer = audio->GetVoiceBuffer(audio->FindVoice(h));
    struct Case {
        float db;
        int32_t mb;
    };
    for (Case c : {Case{-40.0f, -10000}, Case{-39.99f, -3999}, Case{-3.2f, -320}, Case{2.0f, 0}}) {
        audio->SetSoundGain(h, c.db);
        int32_t mb = 1;
        buffer->GetVolume(&mb);
        EXPECT_EQ(mb, c.mb) << c.db;
    }
}

TEST_F(PcAudioTest, AOneShotRendersAtItsGainAndPan) {
    Load({Mono("tone", Sine(22050, 441, 16000))});
    auto level = [&](float db, const float* at) {
        int32_t h = at != nullptr ? audio->PlaySoundAt("tone", at, nullptr, false, 0, -1, 0)
                                  : audio->PlaySound2D("tone", nullptr, false, 0, -1, 0);
        EXPECT_NE(h, 0);
        audio->SetSoundGain(h, db);
        std::vector<float> out = Render(4410);
        std::pair<double, double> lr{Rms(out, 0, 512), Rms(out, 1, 512)};
        audio->StopSound(&h, true);
        Render(64);
        return lr;
    };
    auto [l0, r0] = level(0.0f, nullptr);
    EXPECT_NEAR(l0, 16000.0 / 32768.0 / std::sqrt(2.0), 0.002);  // full level on both sides
    EXPECT_NEAR(l0, r0, l0 * 0.01);  // 2-D sounds sit in the middle
    auto [l6, r6] = level(-6.0f, nullptr);
    EXPECT_NEAR(l6 / l0, std::pow(10.0, -6.0 / 20.0), 0.01);
    EXPECT_NEAR(r6 / r0, std::pow(10.0, -6.0 / 20.0), 0.01);
    // Within the minimum distance, to the listener's right: no attenuation, panned right.
    const float right[3] = {10.0f, 0.0f, 0.0f};
    auto [lr, rr] = level(0.0f, right);
    EXPECT_GT(rr, lr * 2.0);
    const float left[3] = {-10.0f, 0.0f, 0.0f};
    auto [ll, rl] = level(0.0f, left);
    EXPECT_NEAR(ll, rr, rr * 0.01);
    EXPECT_NEAR(rl, lr, lr * 0.02 + 1e-4);
    // Half way through the distance curve: -15 t - 25 t^3 at t = 0.5.
    const float far[3] = {0.0f, 260.0f, 0.0f};
    auto [lf, rf] = level(0.0f, far);
    EXPECT_NEAR(lf / l0, std::pow(10.0, (-7.5 - 25.0 * 0.125) / 20.0), 0.01);
}

TEST_F(PcAudioTest, APannedVoiceAtTheListenerIsCentred) {
    Load({Mono("tone", Sine(2205, 441, 8000))});
    const float here[3] = {0.0f, 0.0f, 0.0f};
    int32_t h = audio->PlaySoundAt("tone", here, nullptr, true, 0, -1, 0);
    int32_t pan = 1;
    audio->GetVoiceBuffer(audio->FindVoice(h))->GetPan(&pan);
    EXPECT_EQ(pan, 0);
}

TEST_F(PcAudioTest, CountedVoicesStopAtSixtyFourWhileTwoDimensionalOnesGoOn) {
    Load({Mono("tick", Sine(2205, 441, 100))});
    const float at[3] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 64; ++i) ASSERT_NE(audio->PlaySoundAt("tick", at, nullptr, true, 0, -1, 0), 0) << i;
    EXPECT_EQ(audio->PlaySoundAt("tick", at, nullptr, true, 0, -1, 0), 0);
    EXPECT_NE(audio->PlaySound2D("tick", nullptr, true, 0, -1, 0), 0);
    EXPECT_EQ(audio->GetCountedVoices(), 64);
    audio->StopAll(true);
    EXPECT_EQ(audio->GetCountedVoices(), 0);
}

TEST_F(PcAudioTest, StereoSoundsPlayOnlyInTwoDimensions) {
    AudioDefSpec stereo = Mono("wide", Sine(2205, 441, 100));
    stereo.channels = 2;
    Load({stereo});
    const float at[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(audio->PlaySoundAt("wide", at, nullptr, false, 0, -1, 0), 0);
    ASSERT_EQ(RecordingAudio::s_reports.size(), 1u);
    EXPECT_EQ(RecordingAudio::s_reports[0], "Audio : Trying to play stereo sound in 3d\n'wide'");
    EXPECT_NE(audio->PlaySound2D("wide", nullptr, false, 0, -1, 0), 0);
}

TEST_F(PcAudioTest, TheListenerFollowsTheInverseCameraMatrix) {
    KIV_Matrix camera;
    const float t[3] = {-5.0f, -6.0f, -7.0f};  // the camera stands at (5, 6, 7)
    KIV_Matrix::SetTranslation(camera, t);
    Render(441, &camera);
    float p[3];
    audio->GetListenerPosition(p);
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    EXPECT_FLOAT_EQ(p[2], 7.0f);
    const DS_ListenerState& l = audio->GetListener()->Current();
    EXPECT_FLOAT_EQ(l.position[1], 6.0f);
    EXPECT_FLOAT_EQ(l.distanceFactor, 0.3048f);
    EXPECT_FLOAT_EQ(l.front[2], -1.0f);
}

// A raw 16-bit mono file of the samples in the data folder.
void WriteRaw(const std::string& name, const std::vector<int16_t>& samples) {
    std::ofstream(name, std::ios::binary) << Samples16(samples);
}

// The output, from its first sound, scaled back to 16-bit sample values.
std::vector<int> Heard(const std::vector<float>& left, float scale) {
    size_t start = 0;
    while (start < left.size() && std::fabs(left[start]) < 1e-6f) ++start;
    std::vector<int> samples;
    for (size_t i = start; i < left.size(); ++i) samples.push_back(int(std::lround(left[i] * scale)));
    return samples;
}

TEST_F(PcAudioTest, AStreamedSoundPlaysSeamlesslyAcrossTheBufferWrapsThenStops) {
    // 5 s of a ramp through a 2 s buffer: two wraps and a tail of silence.
    std::vector<int16_t> source = Ramp16(5 * kRate, 3, 1000);
    WriteRaw("long.raw", source);
    AudioDefSpec d;
    d.name = "long";
    d.flags = 0x40;
    d.streamName = "long.raw";
    Load({d});
    int32_t h = audio->PlaySound2D("long", nullptr, false, 0, -1, 0);
    ASSERT_NE(h, 0);
    std::vector<float> left = PlayOut(h, 2000);
    EXPECT_FALSE(audio->IsPlaying(h));
    // Mono at the centre: both sides at the same share of the sample.
    float scale = 1000.0f / left[std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; }) -
                                 left.begin()];
    std::vector<int> heard = Heard(left, scale * 1.0f);
    ASSERT_GE(heard.size(), source.size());
    size_t wrong = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (std::abs(heard[i] - source[i]) > 2) ++wrong;
    EXPECT_EQ(wrong, 0u);
    // Then silence until the voice stops.
    for (size_t i = source.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
}

TEST_F(PcAudioTest, MusicSegmentsFollowEachOtherAndNoneEndsTheTrack) {
    WriteRaw("seg_a.raw", std::vector<int16_t>(kRate, 1000));
    WriteRaw("seg_b.raw", std::vector<int16_t>(kRate, 2000));
    AudioDefSpec a;
    a.name = "track";
    a.flags = 0x40 | 0x2000000;
    a.streamName = "seg_a.raw";
    a.follow = {"track_b"};
    AudioDefSpec b = a;
    b.name = "track_b";
    b.streamName = "seg_b.raw";
    b.follow = {"none"};
    Load({a, b});
    int32_t h = audio->PlayMusicStream("track", nullptr, true, false);
    ASSERT_NE(h, 0);
    std::vector<float> left = PlayOut(h, 2000);
    EXPECT_FALSE(audio->IsPlaying(h));
    // A mono sound in the middle plays at full level on both sides.
    std::vector<int> heard = Heard(left, 32768.0f);
    ASSERT_GE(heard.size(), size_t(2 * kRate));
    size_t firstPart = 0, secondPart = 0, silence = 0;
    for (size_t i = 0; i < kRate; ++i) firstPart += heard[i] == 1000;
    for (size_t i = kRate; i < 2 * kRate; ++i) secondPart += heard[i] == 2000;
    for (size_t i = 2 * kRate; i < heard.size(); ++i) silence += heard[i] == 0;
    EXPECT_EQ(firstPart, kRate);
    EXPECT_EQ(secondPart, kRate);
    EXPECT_EQ(silence, heard.size() - 2 * kRate);
}

// A looping buffer keeps playing through a frame that comes late, replaying
// what it holds, and is refilled once the frames come again.
TEST_F(PcAudioTest, LoopingSoundsLiveThroughAStalledFrame) {
    // A memory sequence (a quarter-second buffer) stalled for 0.3 s.
    AudioDefSpec intro = Mono("alarm_in", std::vector<int16_t>(2205, 1000), 0x10000);
    AudioDefSpec body = Mono("alarm", std::vector<int16_t>(2205, 2000), 0x1000000 | 0x10000);
    body.intro = "alarm_in";
    Load({intro, body});
    int32_t h = audio->PlaySound2D("alarm", nullptr, true, 0, -1, 0);
    ASSERT_NE(h, 0);
    for (int i = 0; i < 20; ++i) Render(441);
    std::vector<float> stall(size_t(2) * 6615);
    device->RenderSamples(stall.data(), 6615);  // 0.3 s without an update
    for (size_t i = 0; i < stall.size(); i += 2) ASSERT_NEAR(stall[i] * 32768.0f, 2000.0f, 1.0f) << i / 2;
    for (int i = 0; i < 5; ++i) Render(441);
    EXPECT_TRUE(audio->IsPlaying(h));
    std::vector<float> out = Render(4410);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_NEAR(out[i] * 32768.0f, 2000.0f, 1.0f) << i / 2;
    audio->StopSound(&h, true);
    Render(64);

    // A looping stream (a two-second buffer) stalled for 2.2 s: the ramp goes on
    // where it was once the frames come again.
    const int kStep = 3;
    WriteRaw("loop.raw", Ramp16(3 * kRate, kStep, 1000));
    AudioDefSpec d;
    d.name = "engine_lp";
    d.flags = 0x40;
    d.streamName = "loop.raw";
    Load({d});
    h = audio->PlaySound2D("engine_lp", nullptr, true, 0, -1, 0);
    ASSERT_NE(h, 0);
    for (int i = 0; i < 20; ++i) {
        WaitForStream(h);
        Render(441);
    }
    stall.assign(size_t(2) * 48510, 0.0f);
    device->RenderSamples(stall.data(), 48510);  // 2.2 s
    size_t sounding = 0;
    for (size_t i = 0; i < stall.size(); i += 2) sounding += stall[i] != 0.0f;
    EXPECT_GE(sounding, stall.size() / 2 - 2);  // the ramp passes 0 now and then
    for (int i = 0; i < 110; ++i) {  // the stale part of the buffer plays out
        WaitForStream(h);
        Render(441);
    }
    EXPECT_TRUE(audio->IsPlaying(h));
    WaitForStream(h);
    out = Render(4410);
    size_t steps = 0;
    for (size_t i = 2; i < out.size(); i += 2) {
        int difference = int(std::lround((out[i] - out[i - 2]) * 32768.0f));
        steps += difference == kStep || difference == kStep - 65536;  // the ramp wraps at 16 bits
    }
    EXPECT_GE(steps, out.size() / 2 - 3);  // a seam where the file starts again
}

// Streamed WAV files play their "data" chunk: not the header before it nor
// the chunks around it (files written here and by sox and ffmpeg).
TEST_F(PcAudioTest, AStreamedWavFilePlaysOnlyItsSamples) {
    std::vector<std::string> files;
    const std::string samples = Samples16(std::vector<int16_t>(4410, 1500));
    std::ofstream("chunks.wav", std::ios::binary)
        << RiffBuilder()
               .Chunk("LIST", "INFO" + std::string(40, '\x7f'))
               .Format(1, 1, kRate, 16)
               .Chunk("data", samples)
               .Chunk("junk", std::string(5000, '\x55'))
               .Build();
    files.push_back("chunks.wav");
    if (std::system("command -v sox > /dev/null 2>&1 && command -v ffmpeg > /dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system("sox -D -n -r 22050 -c 1 -b 16 sox.wav trim 0 0.2 > /dev/null 2>&1"), 0);
        ASSERT_EQ(std::system("ffmpeg -loglevel error -f lavfi -i anullsrc=r=22050:cl=mono -t 0.2 -c:a pcm_s16le "
                              "ffmpeg.wav > /dev/null 2>&1"),
                  0);
        files.push_back("sox.wav");
        files.push_back("ffmpeg.wav");
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        AudioDefSpec d;
        d.name = "speech";
        d.flags = 0x40;
        d.streamName = file;
        Load({d});
        int32_t h = audio->PlaySound2D("speech", nullptr, false, 0, -1, 0);
        ASSERT_NE(h, 0);
        std::vector<float> left = PlayOut(h, 2000);
        EXPECT_FALSE(audio->IsPlaying(h));
        const int expected = file == "chunks.wav" ? 1500 : 0;
        size_t right = 0;
        std::vector<int> heard = Heard(left, 32768.0f);
        for (size_t i = 0; i < heard.size(); ++i) right += heard[i] == (i < 4410 ? expected : 0);
        EXPECT_EQ(right, heard.size());
    }
}

TEST_F(PcAudioTest, StreamNamesThatLeaveTheDataFolderAreRefused) {
    AudioDefSpec d;
    d.name = "escape";
    d.flags = 0x40;
    d.streamName = "..\\..\\etc\\passwd";
    Load({d});
    EXPECT_EQ(audio->PlaySound2D("escape", nullptr, false, 0, -1, 0), 0);
    EXPECT_NE(RecordingAudio::s_reports.back().find("stream file refused"), std::string::npos);
}

TEST_F(PcAudioTest, SequencesPlayIntroBodyAndOutroFromMemory) {
    AudioDefSpec intro = Mono("siren_in", std::vector<int16_t>(2205, 1000), 0x10000);
    AudioDefSpec body = Mono("siren", std::vector<int16_t>(2205, 2000), 0x1000000 | 0x10000);
    body.intro = "siren_in";
    body.outro = "siren_out";
    AudioDefSpec outro = Mono("siren_out", std::vector<int16_t>(2205, 3000), 0x10000);
    Load({intro, body, outro});
    int32_t h = audio->PlaySound2D("siren", nullptr, true, 0, -1, 0);
    ASSERT_NE(h, 0);
    std::vector<float> left;
    for (int i = 0; i < 60; ++i) {
        if (i == 30) {
            int32_t copy = h;
            audio->StopSound(&copy, false);
        }
        std::vector<float> out = Render(441);
        for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
        if (!audio->IsPlaying(h)) break;
    }
    EXPECT_FALSE(audio->IsPlaying(h));
    float scale = 1000.0f / *std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
    std::vector<int> heard = Heard(left, scale);
    // The levels heard in order, each once.
    std::vector<int> order;
    for (int v : heard)
        if (v != 0 && (order.empty() || order.back() != v)) order.push_back(v);
    EXPECT_EQ(order, (std::vector<int>{1000, 2000, 3000}));
}

}  // namespace
