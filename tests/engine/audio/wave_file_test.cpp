// WAV files: the RIFF walk and LoadResource, on files made here and by sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/kiv_audio/kiv_wave_file.h"
#include "tests/support/audio_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/temp_dir.h"

namespace {

class WaveFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(audio.InitForTest(4)); }
    // Loads the bytes into the next slot; answers whether it worked.
    bool LoadBytes(const std::string& bytes, uint32_t flags = 0) {
        std::string path = dir.WriteFile("s" + std::to_string(next) + ".wav", bytes);
        audio.InitDefinition(&defs[next]);
        defs[next].flags = flags;
        int32_t slot = next++;
        return audio.LoadResource(path.c_str(), &defs[slot], slot);
    }

    TempDir dir;
    RecordingAudio audio;
    KIV_AudioDefinition defs[4];
    int32_t next = 0;
};

TEST_F(WaveFileTest, PlainFileGivesFormatDataAndLength) {
    const std::string samples = Samples16(Ramp16(300, 11));
    ASSERT_TRUE(LoadBytes(WriteWav(2, 11025, 16, samples)));
    const KIV_AudioDefinition& d = defs[0];
    EXPECT_EQ(d.format.channels, 2);
    EXPECT_EQ(d.format.samplesPerSec, 11025u);
    EXPECT_EQ(d.format.blockAlign, 4);
    EXPECT_EQ(d.format.extraSize, 0);  // a 16-byte "fmt " chunk
    EXPECT_EQ(d.dataSize, 600u);
    EXPECT_EQ(d.length, 150u);
    EXPECT_EQ(std::memcmp(d.data, samples.data(), 600), 0);
    EXPECT_EQ(audio.GetSlot(0), &defs[0]);
    // The slot is taken now.
    audio.InitDefinition(&defs[1]);
    EXPECT_FALSE(audio.LoadResource((dir.Path() + "/s0.wav").c_str(), &defs[1], 0));
}

TEST_F(WaveFileTest, ChunksAroundAndBetweenAreWalkedOver) {
    const std::string samples = Samples16(Ramp16(5, 1));
    // An odd-sized chunk before the format (with its pad byte) and a LIST of another type.
    std::string file = RiffBuilder()
                           .Chunk("junk", "abc")
                           .Chunk("LIST", "INFOxxxx")
                           .Format(1, 1, 8000, 16, 18)
                           .Chunk("cue ", std::string(24, '\0'))
                           .Chunk("data", samples)
                           .Build();
    KIV_WaveFile wave;
    std::string path = dir.WriteFile("walk.wav", file);
    ASSERT_TRUE(wave.Open(path.c_str()));
    EXPECT_FALSE(wave.Found(KIV_WaveFile::LIST));
    EXPECT_TRUE(wave.Found(KIV_WaveFile::CUE));
    EXPECT_EQ(wave.chunks[KIV_WaveFile::DATA].dataSize, 10u);
    EXPECT_EQ(wave.chunks[KIV_WaveFile::FMT].dataSize, 18u);
    char out[10];
    EXPECT_EQ(wave.ReadData(4, 100, out), 6u);  // cut at the end of "data"
}

TEST_F(WaveFileTest, BrokenFilesAreRefused) {
    const std::string samples = Samples16(Ramp16(50, 1));
    std::string dataPastFile = WriteWav(1, 8000, 16, samples);
    dataPastFile.resize(dataPastFile.size() - 20);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"form type", RiffBuilder().Format(1, 1, 8000, 16).Chunk("data", samples).Build("AVI ")},
        {"no data", RiffBuilder().Format(1, 1, 8000, 16).Build()},
        {"no format", RiffBuilder().Chunk("data", samples).Build()},
        {"data past the file", dataPastFile},
        {"4-bit ADPCM", RiffBuilder().Format(0x11, 1, 8000, 4, 20, 2).Chunk("data", samples).Build()},
        {"no channels", RiffBuilder().Format(1, 0, 8000, 16).Chunk("data", samples).Build()},
        {"no bits", RiffBuilder().Format(1, 1, 8000, 0).Chunk("data", samples).Build()},
        {"not RIFF", "RIFX" + WriteWav(1, 8000, 16, samples).substr(4)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next = 0;
        EXPECT_FALSE(LoadBytes(c.bytes));
        EXPECT_EQ(audio.GetSlot(0), nullptr);
    }
}

TEST_F(WaveFileTest, StreamedDefinitionKeepsTheFileName) {
    ASSERT_TRUE(LoadBytes(WriteWav(1, 22050, 16, Samples16(Ramp16(100, 1))), 0x40));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(defs[0].data)), dir.Path() + "/s0.wav");
    EXPECT_EQ(defs[0].length, 100u);
}

TEST_F(WaveFileTest, FilesMadeBySoxLoad) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* options;
        int channels, bits, rate;
    } cases[] = {{"-r 22050 -c 1 -b 16", 1, 16, 22050}, {"-r 44100 -c 2 -b 16", 2, 16, 44100},
                 {"-r 11025 -c 1 -b 8", 1, 8, 11025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string path = dir.Path() + "/sox" + std::to_string(next) + ".wav";
        std::string command =
            "sox -n " + std::string(c.options) + " " + path + " synth 0.25 sine 440 > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        audio.InitDefinition(&defs[next]);
        ASSERT_TRUE(audio.LoadResource(path.c_str(), &defs[next], next));
        const KIV_AudioDefinition& d = defs[next++];
        EXPECT_EQ(d.format.channels, c.channels);
        EXPECT_EQ(d.format.bitsPerSample, c.bits);
        EXPECT_EQ(d.format.samplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(d.length, uint32_t(c.rate / 4));
    }
}

}  // namespace
