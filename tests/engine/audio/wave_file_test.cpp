// WAV files: the RIFF walk and LoadResource, on files made here and by sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/kiv_audio/kiv_wave_file.h"
#include "tests/support/audio_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/temp_dir.h"

namespace {

// Each load takes the slot and the definition numbered by next, and both run out after four, so a
// test with more loads has to set next back itself.
class WaveFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(audio.InitForTest(4)); }
    // Loads the bytes into the next slot; answers whether it worked.
    bool LoadBytes(const std::string& bytes, uint32_t flags = 0) {
        // The file carries the slot's number, so a test can name it again later: the first load of
        // a test writes s0.wav.
        std::string path = dir.WriteFile("s" + std::to_string(next) + ".wav", bytes);
        audio.InitDefinition(&defs[next]);
        // Set after InitDefinition, so nothing the init writes can replace the flags under test.
        defs[next].flags = flags;
        // The slot is used up before the outcome is known, so a refused load moves next on just as
        // a good one does.
        int32_t slot = next++;
        return audio.LoadResource(path.c_str(), &defs[slot], slot);
    }

    TempDir dir;
    RecordingAudio audio;
    KIV_AudioDefinition defs[4];
    int32_t next = 0;
};

// The expected numbers follow from 300 samples of 2 bytes: 600 bytes of data, 4 bytes for a stereo
// frame, so 150 frames. The length counts frames, not single samples.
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
    // The same file loaded a moment ago and defs[1] is fresh, so only the occupied slot can make
    // this load fail.
    EXPECT_FALSE(audio.LoadResource((dir.Path() + "/s0.wav").c_str(), &defs[1], 0));
}

// The walk has to step by each chunk's stored size plus the pad byte: "abc" is 3 bytes but takes 4
// in the file, and without the pad the following header would be read one byte off.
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
    // A LIST chunk is there, but its type is INFO, so finding the chunk id alone must not count as
    // a match.
    EXPECT_FALSE(wave.Found(KIV_WaveFile::LIST));
    EXPECT_TRUE(wave.Found(KIV_WaveFile::CUE));
    EXPECT_EQ(wave.chunks[KIV_WaveFile::DATA].dataSize, 10u);
    EXPECT_EQ(wave.chunks[KIV_WaveFile::FMT].dataSize, 18u);
    char out[10];
    // Five 16-bit samples make 10 bytes; a read of 100 from offset 4 gets the 6 that are left, and
    // the 10-byte buffer is not overrun.
    EXPECT_EQ(wave.ReadData(4, 100, out), 6u);  // cut at the end of "data"
}

TEST_F(WaveFileTest, BrokenFilesAreRefused) {
    const std::string samples = Samples16(Ramp16(50, 1));
    std::string dataPastFile = WriteWav(1, 8000, 16, samples);
    // The header still promises 100 bytes of samples while only 80 remain in the file.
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
        // Nine cases share slot 0, and s0.wav is rewritten for each. This works only while the
        // loads fail: a case that did load would occupy the slot, and the later ones would be
        // refused for that reason instead of their own.
        next = 0;
        EXPECT_FALSE(LoadBytes(c.bytes));
        EXPECT_EQ(audio.GetSlot(0), nullptr);
    }
}

// With flag 0x40 the data field holds the path as a zero-terminated string instead of samples. The
// length is still worked out from the file: 100 mono samples are 100 frames.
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
        // The slot number keeps the three outputs apart within the one folder.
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
        // A quarter of a second in frames, whatever the channel count, with the fraction dropped:
        // 22050 / 4 gives 5512 and 11025 / 4 gives 2756.
        EXPECT_EQ(d.length, uint32_t(c.rate / 4));
    }
}

// Samples of more than 16 bits keep their top 16; the buffers play no more.
TEST_F(WaveFileTest, WideSamplesAreCutTo16BitsInMemoryAndRefusedForStreams) {
    // Two stereo frames of 24 bits: each sample's low byte goes.
    const std::string wide24("\x11\x34\x12" "\x22\xCD\xAB" "\x33\x00\x80" "\x44\xFF\x7F", 12);
    // The bytes are little-endian, so 11 34 12 is 0x123411 and its top 16 bits are 0x1234. Four
    // samples of 3 bytes become four of 2, and dataSize falls from 12 to 8.
    ASSERT_TRUE(LoadBytes(RiffBuilder().Format(1, 2, 22050, 24).Chunk("data", wide24).Build()));
    // And 32 bits, mono, with a stray byte after the last whole frame.
    const std::string wide32("\x01\x02\x34\x12" "\x03\x04\x00\x80" "\x05", 9);
    // Nine bytes hold two whole 4-byte frames. The explicit string length is needed because the
    // literal contains a zero byte, at which the text would otherwise end.
    ASSERT_TRUE(LoadBytes(RiffBuilder().Format(1, 1, 8000, 32).Chunk("data", wide32).Build()));
    struct Case {
        int slot;
        std::vector<int16_t> samples;
        uint16_t channels;
        uint32_t rate;
    };
    for (const Case& c : {Case{0, {0x1234, int16_t(0xABCD), int16_t(0x8000), 0x7FFF}, 2, 22050},
                          Case{1, {0x1234, int16_t(0x8000)}, 1, 8000}}) {
        SCOPED_TRACE(c.slot);
        const KIV_AudioDefinition& d = defs[c.slot];
        EXPECT_EQ(d.format.bitsPerSample, 16);
        EXPECT_EQ(d.format.blockAlign, 2 * c.channels);
        // The derived format fields must be worked out again after the cut: the stereo case gives
        // 22050 * 2 * 2 = 88200 bytes a second, no longer the 132300 of 24-bit samples.
        EXPECT_EQ(d.format.avgBytesPerSec, c.rate * 2 * c.channels);
        ASSERT_EQ(d.dataSize, 2 * c.samples.size());
        EXPECT_EQ(d.length, c.samples.size() / c.channels);
        EXPECT_EQ(std::memcmp(d.data, c.samples.data(), d.dataSize), 0);
    }
    // A stream would hand the wide samples to the buffer as they are: refused,
    // as are formats no buffer plays, each with the format message.
    std::vector<std::string> reports;
    // The hook lambda captures nothing, so that it converts to a plain function pointer; a static
    // is how it reaches the local vector. It is assigned separately because a static initializer
    // would run only once.
    static std::vector<std::string>* sink;
    sink = &reports;
    KIV_SetReportHook([](const char* text) { sink->push_back(text); });
    // The two refused loads below take slots 2 and 3, which are checked to be empty at the end.
    next = 2;
    // These are the bytes slot 0 accepted; only the stream flag differs.
    EXPECT_FALSE(LoadBytes(RiffBuilder().Format(1, 2, 22050, 24).Chunk("data", wide24).Build(), 0x40));
    EXPECT_FALSE(LoadBytes(RiffBuilder().Format(1, 6, 22050, 16).Chunk("data", std::string(24, '\0')).Build()));
    // The hook is taken out before reports goes out of scope, and before the first ASSERT that
    // could leave the test early.
    KIV_SetReportHook(nullptr);
    ASSERT_EQ(reports.size(), 2u);
    // rfind with position 0 tests for a prefix, so whatever follows the first line of the message
    // is left open.
    EXPECT_EQ(reports[0].rfind("Audio : unsupported wave format 1 (2 channels, 24 bits)\n", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1].rfind("Audio : unsupported wave format 1 (6 channels, 16 bits)\n", 0), 0u) << reports[1];
    EXPECT_EQ(audio.GetSlot(2), nullptr);
    EXPECT_EQ(audio.GetSlot(3), nullptr);
}

TEST_F(WaveFileTest, WideFilesMadeBySoxAndFfmpegLoadAt16BitsOrAreRefused) {
    if (std::system("command -v sox > /dev/null 2>&1 && command -v ffmpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox or ffmpeg is not installed";
    // sox's plain header (format tag 1) for 24 bits; ffmpeg writes such files
    // with the extensible header, which is not plain PCM.
    struct Case {
        std::string command;
        bool loads;
    } cases[] = {
        {"sox -n -t wavpcm -r 22050 -c 1 -b 24 OUT synth 0.2 sine 441 vol 0.5", true},
        {"sox -n -t wavpcm -r 22050 -c 2 -b 32 OUT synth 0.2 sine 441 vol 0.5", true},
        {"ffmpeg -loglevel error -f lavfi -i sine=frequency=441:sample_rate=22050 -t 0.2 -c:a pcm_s24le OUT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string path = dir.Path() + "/wide" + std::to_string(next) + ".wav";
        std::string command = c.command;
        // OUT stands for the output path, which is known only once the slot number is.
        command.replace(command.find("OUT"), 3, path);
        ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0);
        audio.InitDefinition(&defs[next]);
        EXPECT_EQ(audio.LoadResource(path.c_str(), &defs[next], next), c.loads);
        const KIV_AudioDefinition& d = defs[next++];
        // A refused file has no format or samples to check, but its definition has already been
        // counted by next++.
        if (!c.loads) continue;
        EXPECT_EQ(d.format.bitsPerSample, 16);
        // 0.2 s at 22050 Hz is 4410 frames, for the stereo file too.
        EXPECT_EQ(d.length, 4410u);
        // Half of full scale, cut to 16 bits.
        int peak = 0;
        const auto* samples = reinterpret_cast<const int16_t*>(d.data);
        for (uint32_t i = 0; i < d.dataSize / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        // Half of 32768 is 16384. A 441 Hz sine has 50 samples a period, so the nearest sample can
        // miss the crest by half a step, which costs about 32; the tolerance leaves room for that.
        EXPECT_NEAR(peak, 16384, 100);
    }
}

}  // namespace
