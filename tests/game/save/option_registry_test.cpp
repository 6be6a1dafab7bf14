/*
 * Checks that variables bound by name to an option registry get their defaults, are written to
 * options.opt and come back from it. RegisterAll binds one Options struct to a registry; Save and
 * Serialize turn the bound variables into records, and Load and Parse write matching records back
 * into them. A second registry with a fresh Options plays the next run of the program. It must
 * register before it loads, because registering overwrites the variables with their defaults. The
 * callback logs events in the order of registration, which is also the order of the records in the
 * file.
 */
#include "game/save/option_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/save/savefile.h"
#include "tests/game/save/save_test_env.h"
#include "tests/support/debug_capture.h"
#include "tests/support/savefile_writer.h"

namespace {

// The variables a program binds, with a log of the callback events.
struct Options {
    // The starting values of the number, flag and text members differ from the defaults
    // RegisterAll passes, so a default that was not applied shows up.
    int32_t resolution = -1;
    float brightness = -1.0f;
    bool subtitles = true;
    uint8_t unlocked[20] = {};
    // Eight bytes of storage hold a text of up to seven characters and its NUL.
    char name[8] = "junk";
    std::vector<std::string> events;
};

// Turns an event into "event name type size". The event is 0 for registering, 1 for loading and 2
// for saving, so "2 &m_options.m_resolution 0 4" is the save of a four-byte int. The context must
// be the Options that was given at registration.
void RecordOptionEvent(void* context, int event, const char* name, int type, void*, uint32_t size) {
    static_cast<Options*>(context)->events.push_back(std::to_string(event) + " " + name + " " +
                                                     std::to_string(type) + " " + std::to_string(size));
}

// The ASSERT macros return from this helper and not from the calling test. The order of the calls
// is part of what the tests compare, both in the file and in the event log.
void RegisterAll(OptionRegistry& registry, Options& o) {
    // The low half is 640 and the upper half 480 with the top bit set, together 0x81E00280. As an
    // int32_t that is negative, so the sign bit has to survive the file too.
    ASSERT_TRUE(registry.AddInt("&m_options.m_resolution", &o.resolution,
                                int32_t(640 | 480 << 16 | 0x80000000u), RecordOptionEvent, &o));
    ASSERT_TRUE(registry.AddFloat("&m_options.m_brightness", &o.brightness, 1.5f, RecordOptionEvent, &o));
    ASSERT_TRUE(registry.AddBool("&m_options.m_Subtitles", &o.subtitles, false, RecordOptionEvent, &o));
    ASSERT_TRUE(registry.AddBlob("&m_options.m_numUnlocked", o.unlocked, sizeof(o.unlocked), RecordOptionEvent, &o));
    ASSERT_TRUE(registry.AddText("name", o.name, sizeof(o.name), "hero", RecordOptionEvent, &o));
}

// The explicit size keeps NUL bytes inside the data, which a plain C string conversion would stop
// at.
std::string Data(const void* bytes, size_t size) {
    return std::string(static_cast<const char*>(bytes), size);
}

class OptionRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterAll(m_registry, m_options); }
    std::string Printed() {
        KIV_DebugFlush();
        return m_capture.All();
    }

    // Declared first, so the save folder is in place before the registry is built and goes away
    // after it.
    SaveFolderScope m_folder;
    OptionRegistry m_registry;
    Options m_options;
    DebugCapture m_capture;
};

TEST(OptionHashTest, FoldsCaseAndSeparatorsAndRunsItsShiftSequence) {
    EXPECT_EQ(OptionHash(""), 0u);
    EXPECT_EQ(OptionHash("a"), 0x61u);
    uint32_t expected = 0;
    // The shift grows by 5 for each character and wraps at 24: after 20 comes 25, which is 1, then
    // 6 and 11. Eight equal characters are enough to pass the wrap.
    const int shifts[] = {0, 5, 10, 15, 20, 1, 6, 11};
    for (int s : shifts) expected ^= 0x61u << s;
    EXPECT_EQ(OptionHash("aaaaaaaa"), expected);
    EXPECT_EQ(OptionHash("&M_Options.M_Brightness"), OptionHash("&m_options.m_brightness"));
    EXPECT_EQ(OptionHash("a/b"), OptionHash("a\\b"));
    // As a signed byte 0xFF is -1 and widens to all ones. An unsigned reading would give 0xFF, and
    // names with such characters would no longer match their records.
    EXPECT_EQ(OptionHash("\xFF"), 0xFFFFFFFFu) << "characters are signed bytes";
    // The shifts make the order count: "ab" gives 0x61 ^ 0xC40 = 0xC21, "ba" gives 0x62 ^ 0xC20 =
    // 0xC42.
    EXPECT_NE(OptionHash("ab"), OptionHash("ba"));
}

TEST_F(OptionRegistryTest, RegistrationAppliesDefaults) {
    EXPECT_EQ(m_options.resolution, int32_t(640 | 480 << 16 | 0x80000000u));
    EXPECT_EQ(m_options.brightness, 1.5f);
    EXPECT_FALSE(m_options.subtitles);
    EXPECT_EQ(Data(m_options.unlocked, 20), std::string(20, '\0'));
    EXPECT_STREQ(m_options.name, "hero");
    // SetUp has already registered the five options, so their events are in the log before the
    // test begins.
    EXPECT_EQ(m_options.events.size(), 5u);
    EXPECT_EQ(m_options.events[3], "0 &m_options.m_numUnlocked 4 20");
    // A default longer than its storage is cut, still terminated.
    char small[4] = "xyz";
    EXPECT_TRUE(m_registry.AddText("small", small, sizeof(small), "longer text"));
    EXPECT_STREQ(small, "lon");
}

TEST_F(OptionRegistryTest, AThirtyThirdOptionIsRefused) {
    static int32_t values[OPTION_MAX_ENTRIES + 1];
    std::vector<std::string> names;
    for (int i = 0; i <= OPTION_MAX_ENTRIES; ++i) names.push_back("option" + std::to_string(i));
    // The fixture's five options take up places too, so the filling starts at the current count
    // and not at zero.
    for (int i = m_registry.GetCount(); i < OPTION_MAX_ENTRIES; ++i) {
        EXPECT_TRUE(m_registry.AddInt(names[i].c_str(), &values[i], i));
    }
    EXPECT_FALSE(m_registry.AddInt(names[OPTION_MAX_ENTRIES].c_str(), &values[OPTION_MAX_ENTRIES], 7));
    EXPECT_EQ(m_registry.GetCount(), OPTION_MAX_ENTRIES);
    // The table is emptied first. Otherwise the two refusals below could come from the full table
    // instead of the long name and the null storage.
    m_registry.Clear();
    EXPECT_EQ(m_registry.GetCount(), 0);
    EXPECT_FALSE(m_registry.AddInt(std::string(OPTION_MAX_NAME + 1, 'n').c_str(), &values[0], 0));
    EXPECT_FALSE(m_registry.AddInt("no storage", nullptr, 0));
}

TEST_F(OptionRegistryTest, MissingFileKeepsDefaultsAndTheFirstSaveWritesThem) {
    // A missing file counts as success. FileFound is what tells a first start from a real load,
    // and WasLoaded stays false because the values are still defaults.
    EXPECT_TRUE(m_registry.Load());
    EXPECT_FALSE(m_registry.FileFound());
    EXPECT_FALSE(m_registry.WasLoaded("&m_options.m_brightness"));
    EXPECT_EQ(m_options.brightness, 1.5f);

    ASSERT_TRUE(m_registry.Save());
    EXPECT_TRUE(SlotFileExists(nullptr, "options.opt"));
    // The file holds the defaults, record by record in registration order.
    std::string content = SaveFileWriter::Inflate(m_folder.Saved("options.opt"));
    std::string expected =
        OptionsWriter()
            .Int(OptionHash("&m_options.m_resolution"), int32_t(640 | 480 << 16 | 0x80000000u))
            .Float(OptionHash("&m_options.m_brightness"), 1.5f)
            .Bool(OptionHash("&m_options.m_Subtitles"), false)
            .Record(OptionHash("&m_options.m_numUnlocked"), 4, std::string(20, '\0'))
            .Text(OptionHash("name"), "hero")
            .Content();
    EXPECT_EQ(content, expected);
}

TEST_F(OptionRegistryTest, OptionsRoundTripThroughTheFile) {
    m_options.resolution = 1024 | 768 << 16;
    m_options.brightness = 2.25f;
    m_options.subtitles = true;
    // The last byte of the blob is the one set, so a copy that stops early is noticed.
    m_options.unlocked[19] = 0xAB;
    std::strcpy(m_options.name, "molmer");
    // Drops the registration events, so the count of five below belongs to the save alone.
    m_options.events.clear();
    ASSERT_TRUE(m_registry.Save());
    EXPECT_EQ(m_options.events.size(), 5u);
    EXPECT_EQ(m_options.events[0], "2 &m_options.m_resolution 0 4");

    // A fresh program registers its defaults, then loads.
    Options fresh;
    OptionRegistry registry;
    RegisterAll(registry, fresh);
    fresh.events.clear();
    ASSERT_TRUE(registry.Load());
    EXPECT_TRUE(registry.FileFound());
    EXPECT_EQ(fresh.resolution, 1024 | 768 << 16);
    EXPECT_EQ(fresh.brightness, 2.25f);
    EXPECT_TRUE(fresh.subtitles);
    EXPECT_EQ(fresh.unlocked[19], 0xAB);
    EXPECT_STREQ(fresh.name, "molmer");
    EXPECT_TRUE(registry.WasLoaded("&m_options.m_numUnlocked"));
    // The size in an event is that of the bound storage: the text reports 8, although "molmer" and
    // its NUL need 7.
    EXPECT_EQ(fresh.events,
              (std::vector<std::string>{"1 &m_options.m_resolution 0 4", "1 &m_options.m_brightness 1 4",
                                        "1 &m_options.m_Subtitles 2 1", "1 &m_options.m_numUnlocked 4 20",
                                        "1 name 3 8"}));
}

TEST_F(OptionRegistryTest, ADamagedFileKeepsDefaultsAndStaysUntilTheNextSave) {
    m_options.brightness = 0.5f;
    ASSERT_TRUE(m_registry.Save());
    std::string damaged = m_folder.Saved("options.opt");
    // One flipped bit in the middle of the file is enough for the whole load to be refused.
    damaged[damaged.size() / 2] ^= 0x10;
    m_folder.Put("options.opt", damaged);

    Options fresh;
    OptionRegistry registry;
    RegisterAll(registry, fresh);
    EXPECT_FALSE(registry.Load());
    // Together with the failed Load this tells a damaged file from a missing one, where Load
    // succeeds and FileFound is false.
    EXPECT_TRUE(registry.FileFound());
    EXPECT_EQ(fresh.brightness, 1.5f) << "defaults stay";
    EXPECT_FALSE(registry.WasLoaded("&m_options.m_brightness"));
    EXPECT_EQ(m_folder.Saved("options.opt"), damaged) << "loading never rewrites the file";

    ASSERT_TRUE(registry.Save());
    Options again;
    OptionRegistry third;
    RegisterAll(third, again);
    // Set after registering, so 1.5 can come only from the file. That file was written by the
    // registry whose load failed, and so it holds the defaults and not the earlier 0.5.
    again.brightness = 9.0f;
    EXPECT_TRUE(third.Load());
    EXPECT_EQ(again.brightness, 1.5f);
}

TEST_F(OptionRegistryTest, MalformedContentChangesNothing) {
    const uint32_t bright = OptionHash("&m_options.m_brightness");
    const std::string good = OptionsWriter().Float(bright, 3.0f).Content();
    // A record starts with 8 bytes of header, so 7 extra bytes are one short. The record with data
    // past the end claims 200 bytes and brings 4; substr(4) drops the writer's own magic so that
    // the record can follow the good one.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"magic cut", "0tp"},
        {"wrong magic", OptionsWriter(0x6F707431).Float(bright, 3.0f).Content()},
        {"record header cut", good + std::string(7, '\0')},
        {"data past the end", good + OptionsWriter(0).Record(bright, 1, 200, "abcd").Content().substr(4)},
        {"bytes after the last record", good + "z"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The good record in several cases carries 3.0. The value stays at 1.5 only if the whole
        // content is checked before the first record is applied.
        m_options.brightness = 1.5f;
        EXPECT_FALSE(m_registry.Parse(bytes.data(), uint32_t(bytes.size())));
        EXPECT_EQ(m_options.brightness, 1.5f) << "a valid record before the damage is not applied either";
    }
    EXPECT_FALSE(m_registry.Parse(nullptr, 8));
    EXPECT_TRUE(m_registry.Parse("0tpo", 4)) << "no records at all";
}

TEST_F(OptionRegistryTest, RecordsAreMatchedCheckedAndAppliedOneByOne) {
    std::string longName = "too long";  // 9 bytes with its NUL: over the 8-byte storage
    // Each refused record has a different reason, and the good one comes last, so it is reached
    // only if the others are skipped one at a time. The long name is 8 characters plus the NUL
    // added here, 9 bytes in all.
    std::string content = OptionsWriter()
                              .Int(0x12345678, 99)                                         // unknown: ignored
                              .Int(OptionHash("&M_OPTIONS.M_BRIGHTNESS"), 7)               // wrong type
                              .Record(OptionHash("&m_options.m_numUnlocked"), 4, "short")  // wrong size
                              .Record(OptionHash("&m_options.m_Subtitles"), 2, "\1\1")     // bool of 2 bytes
                              .Record(OptionHash("name"), 3, longName + '\0')
                              .Record(OptionHash("name"), 3, "unterminated")
                              .Int(OptionHash("&m_options.m_resolution"), 800 | 600 << 16)
                              .Content();
    // Neither the default nor a byte of the record's data, so both a reset and a partial copy
    // would be seen.
    m_options.unlocked[0] = 5;
    m_options.events.clear();
    // Records that do not fit their option are not damage: the content as a whole is accepted.
    ASSERT_TRUE(m_registry.Parse(content.data(), uint32_t(content.size())));
    EXPECT_NE(Printed().find("Option is incorrect type\n"), std::string::npos);
    EXPECT_EQ(m_options.brightness, 1.5f);
    EXPECT_EQ(m_options.unlocked[0], 5) << "a blob of another size keeps its bytes";
    EXPECT_FALSE(m_options.subtitles);
    EXPECT_STREQ(m_options.name, "hero") << "texts that do not fit or lack their NUL are not taken";
    EXPECT_EQ(m_options.resolution, 800 | 600 << 16) << "the rest of the file still applies";
    // WasLoaded speaks of values really taken. The event log does not, since a record of the wrong
    // size is announced as well.
    EXPECT_FALSE(m_registry.WasLoaded("&m_options.m_numUnlocked"));
    EXPECT_FALSE(m_registry.WasLoaded("name"));
    EXPECT_TRUE(m_registry.WasLoaded("&m_options.m_resolution"));
    // Every record matched by name and type is announced, fitting or not.
    EXPECT_EQ(m_options.events,
              (std::vector<std::string>{"1 &m_options.m_numUnlocked 4 20", "1 &m_options.m_Subtitles 2 1",
                                        "1 name 3 8", "1 name 3 8", "1 &m_options.m_resolution 0 4"}));

    // A text record without data, not even a NUL, is taken as the empty text.
    std::string empty = OptionsWriter().Record(OptionHash("name"), 3, "").Content();
    ASSERT_TRUE(m_registry.Parse(empty.data(), uint32_t(empty.size())));
    EXPECT_STREQ(m_options.name, "");
}

TEST_F(OptionRegistryTest, SerializeWritesOnlyWholeRecords) {
    std::vector<uint8_t> buffer(4096, 0xEE);
    EXPECT_EQ(m_registry.Serialize(nullptr, 4096), 0u);
    // Below 128 bytes nothing is written, even though the five records need just 78.
    EXPECT_EQ(m_registry.Serialize(buffer.data(), 127), 0u);
    // 4 + 12 + 12 + 9 + 28 + 13 = 78 bytes, then a 108-byte record.
    static uint8_t big[100];
    ASSERT_TRUE(m_registry.AddBlob("big", big, sizeof(big)));
    // 78 + 108 = 186, so 185 is the largest capacity that still leaves the big record out. It is
    // dropped whole and the earlier records stay.
    EXPECT_EQ(m_registry.Serialize(buffer.data(), 185), 78u) << "the big record does not fit";
    EXPECT_EQ(m_registry.Serialize(buffer.data(), 186), 186u);
    // The range covers capacities on both sides of 186. The buffer is refilled each time so that
    // bytes of an earlier pass cannot pass for the guard byte, and what was written must parse,
    // which a record cut in half would not.
    for (uint32_t capacity = 128; capacity < 200; ++capacity) {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        uint32_t written = m_registry.Serialize(buffer.data(), capacity);
        EXPECT_LE(written, capacity);
        EXPECT_EQ(buffer[capacity], 0xEE) << "nothing past the capacity";
        EXPECT_TRUE(m_registry.Parse(buffer.data(), written));
    }
}

}  // namespace
