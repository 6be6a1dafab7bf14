// Sound definitions: the level's audio chunk and definition files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/core/kiv_memory.h"
#include "engine/kiv_audio/kiv_audio_defs.h"
#include "tests/support/audio_writer.h"
#include "tests/support/recording_audio.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds sound definitions in memory, loads them through a RecordingAudio and checks what can be
// looked up afterwards. The chunk tests pass written bytes straight to a system of their own,
// while the file tests go through a fixture that writes the bytes to a temporary file and parses
// that into one KIV_AudioDefinitionFile. Good input is checked field by field; bad input is a good
// image with one word changed, a cut, or a writer misused on purpose, and it has to be refused
// with nothing left loaded. The fixture's file has to be empty before each load, so a test that
// loads twice frees the first result itself.
AudioDefSpec Plain(const std::string& name, size_t samples) {
    AudioDefSpec d;
    d.name = name;
    d.data = Samples16(Ramp16(samples, 3));
    return d;
}

// Leaves `data` empty: the record then has no sample bytes after it, which the offsets in the size
// test count on.
AudioDefSpec Streamed(const std::string& name, const std::string& file, std::vector<std::string> follow) {
    AudioDefSpec d;
    d.name = name;
    d.flags = 0x40;
    d.streamName = file;
    d.follow = std::move(follow);
    return d;
}

// Low byte first, whatever the host's byte order: 1000 (0x3E8) is stored as E8 03 00 00. The four
// bytes must already exist, since operator[] does not grow the string.
void PutWord(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

TEST(AudioChunkTest, DefinitionsAreFoundByNameWithTheirDataAndStreams) {
    RecordingAudio audio;
    ASSERT_TRUE(audio.InitForTest());
    ASSERT_TRUE(audio.LoadChunkBytes(WriteAudioChunk(
        {Plain("gun_fire", 100), Streamed("music_calm_a", "music\\calm_a.raw", {"music_calm_b", "none"}),
         Plain("door", 7)},
        0x1234)));
    EXPECT_EQ(audio.GetDefinitionCount(), 3u);
    EXPECT_EQ(audio.GetLastDefinitionIndex(), 2);
    // The -1 leaves the search to the name, and the upper case spelling must still find
    // "gun_fire".
    KIV_AudioDefinition* gun = audio.GetDefinition("GUN_FIRE", -1);
    ASSERT_NE(gun, nullptr);
    // 100 samples of 16 bits each.
    EXPECT_EQ(gun->dataSize, 200u);
    // Plain() sets neither the priority nor the distance, so these are the values an untouched
    // AudioDefSpec carries through the chunk.
    EXPECT_EQ(gun->priority, 15);
    EXPECT_FLOAT_EQ(gun->maxDistance, 500.0f);
    EXPECT_EQ(std::memcmp(gun->data, Samples16(Ramp16(100, 3)).data(), 200), 0);
    KIV_AudioDefinition* music = audio.GetDefinition("music_calm_a", -1);
    ASSERT_NE(music, nullptr);
    EXPECT_STREQ(music->streamName, "music\\calm_a.raw");
    ASSERT_EQ(music->followCount, 2u);
    EXPECT_STREQ(music->followNames[0], "music_calm_b");
    // "none" comes through as an ordinary name; loading gives it no special treatment and still
    // counts it.
    EXPECT_STREQ(music->followNames[1], "none");
    // Slots follow the order in the chunk, so the third definition is slot 2.
    EXPECT_EQ(audio.GetDefinition("door", -1), audio.GetSlot(2));
}

// Each case lies about one size or count; the chunk must load nothing and not crash.
TEST(AudioChunkTest, SizesAndCountsBeyondTheChunkAreRefused) {
    const std::string good = WriteAudioChunk({Plain("a", 10), Streamed("b", "b.raw", {"c"})});
    // Reads just the low two bytes of the size word, enough while the name table stays below 65536
    // bytes.
    const uint32_t tableSize = uint32_t(uint8_t(good[0]) | uint8_t(good[1]) << 8);
    // The size word itself is not part of the table size, hence the 4. Two words, the definition
    // count first, then stand before the first record.
    const size_t countAt = 4 + tableSize;
    const size_t firstRecord = countAt + 8;
    // A record is 252 bytes and its samples follow it directly: the 10 samples of "a" take 20
    // bytes. Every offset here moves if the record layout or the samples of "a" change.
    const size_t secondRecord = firstRecord + 252 + 20;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"table size", 0, 0xFFFFFFF0u},
        {"table size below its header", 0, 4},
        {"name payload too short for an index", 4 + 8, 0},
        {"definition count", countAt, 1000},
        {"data size", firstRecord + 240, 0x7FFFFFFFu},
        {"follow-on count", secondRecord + 252 + 128, 0x10000000u},
    };
    // The large values also catch sums done in 32 bits. 0xFFFFFFF0 wraps to a small offset once 16
    // or more is added, and 0x10000000 entries of 16 bytes come to exactly 2^32, which is 0 in 32
    // bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        PutWord(bad, c.at, c.value);
        // A new system for each case, so that nothing loaded or left by the case before can hide a
        // failure.
        RecordingAudio audio;
        ASSERT_TRUE(audio.InitForTest());
        EXPECT_FALSE(audio.LoadChunkBytes(bad));
        EXPECT_EQ(audio.GetDefinitionCount(), 0u);
        // "a" is the first record and is whole in several cases, so a load that kept what it read
        // before the bad word would be heard here.
        EXPECT_EQ(audio.PlaySound2D("a", nullptr, false, 0, -1, 0), 0);
    }
    // The cuts end inside the table size word, inside the definition count, inside the first
    // record, and one byte before the end.
    for (size_t cut : {size_t(3), countAt + 2, firstRecord + 100, good.size() - 1}) {
        RecordingAudio audio;
        ASSERT_TRUE(audio.InitForTest());
        EXPECT_FALSE(audio.LoadChunkBytes(good.substr(0, cut))) << cut;
    }
}

// `file` starts zeroed and is freed after each test, also when the load was refused, so
// KIV_FreeDefinitionFile has to accept an empty struct.
class DefinitionFileTest : public ::testing::Test {
  protected:
    // Parses into the shared `file`; free an earlier successful result first, as the new one takes
    // its place.
    bool Load(const std::string& bytes) {
        path = dir.WriteFile("sounds.def", bytes);
        return audio.LoadDefinitionFile(path.c_str(), &file);
    }
    void TearDown() override { KIV_FreeDefinitionFile(&file); }

    TempDir dir;
    std::string path;
    RecordingAudio audio;
    KIV_AudioDefinitionFile file{};
};

// Opcodes 6, 14 and 11 carry the group's volume, priority and flags. At commit, numbers are added
// and flags are joined: -3 + -6 = -9, 2 + 5 = 7, 0x1 | 0x100 = 0x101. The group is found although
// its name is written in another case.
TEST_F(DefinitionFileTest, GroupsAddTheirValuesAndFlagsAtCommit) {
    AudioDefFileWriter w;
    w.BeginGroup("loud")
        .Op(6, AudioDefFileWriter::Float(-6.0f))
        .Op(14, AudioDefFileWriter::Word(5))
        .Op(11, AudioDefFileWriter::Word(0x100))
        .CommitGroup();
    w.Begin("boom")
        .Volume(-3.0f)
        .Priority(2)
        .SelectGroup("LOUD")
        .Flags(0x1)
        .Path("sfx\\war\\boom.wav")
        .Commit();
    w.Begin("tick")
        .SelectGroup("quiet")
        .Path("tick.wav")
        .Commit();  // a group committed later selects nothing
    w.BeginGroup("quiet").Op(6, AudioDefFileWriter::Float(-20.0f)).CommitGroup();
    w.End();
    // The arguments are the number of definitions and the number of groups the header announces.
    ASSERT_TRUE(Load(w.Build(2, 2)));
    ASSERT_EQ(file.definitionCount, 2u);
    const KIV_AudioDefinition& boom = file.definitions[0];
    EXPECT_STREQ(boom.name, "boom");
    EXPECT_FLOAT_EQ(boom.volume, -9.0f);
    EXPECT_EQ(boom.priority, 7);
    EXPECT_EQ(boom.flags, 0x101u);
    EXPECT_FLOAT_EQ(boom.maxDistance, 500.0f);  // the group's 0 added
    EXPECT_STREQ(file.names[0].path, "sfx\\war\\boom.wav");
    // The folder is the path up to its last separator and the base name drops the extension; a
    // path without a separator gets "." as its folder.
    EXPECT_STREQ(file.names[0].folder, "sfx\\war");
    EXPECT_STREQ(file.names[0].baseName, "boom");
    const KIV_AudioDefinition& tick = file.definitions[1];
    // Stays 0 and not -20, because "quiet" did not exist yet when "tick" selected it.
    EXPECT_FLOAT_EQ(tick.volume, 0.0f);
    EXPECT_EQ(tick.priority, 15);
    EXPECT_STREQ(file.names[1].folder, ".");
    EXPECT_STREQ(file.names[1].baseName, "tick");
    EXPECT_STREQ(file.groups[1].name, "quiet");
}

TEST_F(DefinitionFileTest, FollowOnRecordsAndOtherOpcodes) {
    AudioDefFileWriter w;
    w.Begin("seg_a")
        .Follow({"seg_b", "seg_end"})
        .Op(22)
        .Op(19, AudioDefFileWriter::Name32("in") + AudioDefFileWriter::Name32("out"));
    // The operand of the unknown opcode 99 has to be stepped over by its length, or the commit and
    // end after it would be misread. Opcode 12 is passed over too, but without a report.
    w.Op(23, AudioDefFileWriter::Name32("seg_b")).Op(12, "skip", 4).Op(99, "xxxxxxxx").Op(1).Commit().End();
    std::vector<std::string> reports;
    // The lambda captures nothing, so it can turn into a plain function pointer; the static is how
    // it reaches the local vector.
    static std::vector<std::string>* sink;
    sink = &reports;
    KIV_SetReportHook([](const char* t) { sink->push_back(t); });
    ASSERT_TRUE(Load(w.Build(1, 0)));
    KIV_SetReportHook(nullptr);
    const KIV_AudioDefinition& d = file.definitions[0];
    // No Flags() call was made: the opcodes above set these bits themselves.
    EXPECT_EQ(d.flags, 0x8000000u | 0x1000000u | 0x10000000u);
    EXPECT_STREQ(d.intro, "in");
    EXPECT_STREQ(d.next, "seg_b");
    ASSERT_EQ(d.followCount, 2u);
    EXPECT_STREQ(d.followNames[1], "seg_end");
    EXPECT_EQ(file.firstFollow[0], 0);
    EXPECT_EQ(reports, std::vector<std::string>{"Unsupported Opcode (99)"});
}

// The follow-on tables take the room the stream can fill, not the most any
// file may have: a small file takes little, and a file full of follow-on
// names keeps every one of them.
TEST_F(DefinitionFileTest, FollowOnTablesAreSizedByTheStream) {
    AudioDefFileWriter small;
    small.Begin("seg_a").Follow({"seg_b", "seg_end"}).Commit().End();
    ASSERT_TRUE(Load(small.Build(1, 0)));
    KIV_Memory& memory = KIV_Memory::Global();
    // The table may hold up to 10000 records, which could not fit in 4096 bytes even at one byte
    // each, so the limit tells a table sized by the stream from one of full size.
    EXPECT_LT(memory.GetBigBlockSize(file.followRecords), 4096u);
    EXPECT_LT(memory.GetBigBlockSize(file.firstFollow), 4096u);
    EXPECT_STREQ(file.definitions[0].followNames[1], "seg_end");
    // The second load uses the same struct, so the first result has to go before it.
    KIV_FreeDefinitionFile(&file);

    AudioDefFileWriter full;
    for (int d = 0; d < 3; ++d) {
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i) names.push_back("s" + std::to_string(d) + "_" + std::to_string(i));
        full.Begin("seq" + std::to_string(d)).Follow(names).Commit();
    }
    full.End();
    ASSERT_TRUE(Load(full.Build(3, 0)));
    EXPECT_EQ(file.followCount, 900u);
    for (int d = 0; d < 3; ++d) {
        ASSERT_EQ(file.definitions[d].followCount, 300u) << d;
        // All definitions share one table, each with a run of its own: the runs start at 0, 300
        // and 600.
        EXPECT_EQ(file.firstFollow[d], 300 * d);
        EXPECT_EQ(std::string(file.definitions[d].followNames[299]), "s" + std::to_string(d) + "_299");
    }
}

TEST_F(DefinitionFileTest, WrongVersionsShortFilesAndOverrunsAreRefused) {
    AudioDefFileWriter ok;
    ok.Begin("a").Commit().End();
    testing::internal::CaptureStderr();
    // The third argument is the version written to the header. A wrong version has a message of
    // its own, compared whole, so message and test have to change together.
    EXPECT_FALSE(Load(ok.Build(1, 0, 2)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong sound def file verison (2), looking for 1\n");

    // One commit and the end opcode, with counts to match: the smallest stream that differs from
    // the refused ones below in a single point.
    const std::string full = ok.Build(1, 0);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short header", full.substr(0, 10)},
        {"stream cut", full.substr(0, full.size() - 4)},
        {"no end opcode", AudioDefFileWriter().Begin("a").Commit().Build(1, 0)},
        {"more commits than definitions",
         AudioDefFileWriter().Begin("a").Commit().Commit().End().Build(1, 0)},
        {"group beyond the count", AudioDefFileWriter().BeginGroup("g").CommitGroup().End().Build(0, 0)},
        {"operand past the stream", AudioDefFileWriter().Op(12, "", 1000).End().Build(0, 0)},
        {"counts beyond the stream", AudioDefFileWriter().End().Build(100000, 0)},
        {"path longer than the stream", AudioDefFileWriter().Begin("a").Op(21, "x", 4096).End().Build(1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(c.bytes));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("read error"), std::string::npos);
        // A refused load leaves the pointers null, which lets the next case load into the same
        // struct and TearDown free it.
        EXPECT_EQ(file.definitions, nullptr);
        EXPECT_EQ(file.stream, nullptr);
    }
}

TEST_F(DefinitionFileTest, PathsAreCutToTheirFields) {
    std::string longPath(600, 'p');
    AudioDefFileWriter w;
    w.Begin("a").Path(longPath + "\\" + std::string(100, 'n') + ".wav").Commit().End();
    ASSERT_TRUE(Load(w.Build(1, 0)));
    // 255 characters and the terminator fill a field of 256 bytes.
    EXPECT_EQ(std::strlen(file.names[0].path), 255u);
    // The separator lay beyond the path's field: no folder, and the base name fills its own field.
    EXPECT_STREQ(file.names[0].folder, ".");
    // The base name is taken from the path after it was cut, so it holds none of the n's.
    EXPECT_EQ(std::string(file.names[0].baseName), std::string(63, 'p'));
}

// The table stops at 10000 names. One more is dropped without refusing the file, and "b", read
// when the table is already full, keeps its definition but gets no names.
TEST_F(DefinitionFileTest, FollowOnRecordsPastTheTableAreReadOver) {
    AudioDefFileWriter w;
    w.Begin("a").Follow(std::vector<std::string>(10001, "x")).Commit();
    w.Begin("b").Follow({"y"}).Commit().End();
    ASSERT_TRUE(Load(w.Build(2, 0)));
    EXPECT_EQ(file.followCount, 10000u);
    EXPECT_EQ(file.definitions[0].followCount, 10000u);
    EXPECT_EQ(file.definitions[1].followCount, 0u);
}

}  // namespace
