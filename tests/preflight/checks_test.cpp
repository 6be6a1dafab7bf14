/*
 * Calls the system checks one at a time by name and compares the verdict with the two texts each
 * one fills in. Most tests are tables: every case gets a fresh world, so no setting leaks into the
 * next, and the world is applied before the check reads it. The hardware check is also fed from a
 * fake report through the app's module, for records the test library does not produce. The last
 * test needs no world; it points the program at Setup.ini files of different kinds and puts the
 * earlier path back at the end.
 */
#include "preflight/checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "preflight/system_check.h"
#include "tests/preflight/support/preflight_world.h"

namespace {

// Holds copies of the texts, because the strings the check writes into are locals of RunCheck.
struct Outcome {
    bool pass;
    std::string required;
    std::string found;
};

// The meaning of the argument depends on the check: a drive letter for disk space, and for
// hardware 1 or 0 for whether DirectX passed. An unknown name is recorded as a test failure and
// gives pass = false, so the null pointer is never used.
Outcome RunCheck(const char* name, int argument = 0) {
    CltString required, found;
    SystemCheck* item = FindCheck(name);
    EXPECT_NE(item, nullptr) << name;
    bool pass = item != nullptr && item->Check(required, found, argument);
    return {pass, required.c_str(), found.c_str()};
}

// The requirement is text so that a missing key can be told from "0"; both are expected to read as
// 0. The found text is one more than totalMb.
struct RamCase {
    const char* ram;  // null: no key
    int totalMb;
    bool pass;
    const char* found;
};

TEST(RamCheckTest, FifteenMegabytesOfSlack) {
    // The figure shown is compared with the requirement less 15. For 256 the limit is 241: a total
    // of 240 shows 241 and passes, 239 shows 240 and fails. For 0 the limit would be negative, and
    // a small machine must still pass.
    const RamCase cases[] = {{"256", 240, true, "241 MB"},  {"256", 239, false, "240 MB"},
                             {"0", 1, true, "2 MB"},        {nullptr, 1, true, "2 MB"},
                             {"15", 0, true, "1 MB"},       {"4096", 8192, true, "8193 MB"}};
    for (const RamCase& c : cases) {
        PreflightWorld world;
        if (c.ram != nullptr) world.m_setupIni.Set("Syscheck", "RAM", c.ram);
        world.m_facts.Set("Memory", "TotalMB", c.totalMb);
        world.Apply();
        Outcome o = RunCheck(kCheckRam);
        EXPECT_EQ(o.pass, c.pass) << c.totalMb;
        EXPECT_EQ(o.found, c.found);
        EXPECT_EQ(o.required, std::string(c.ram != nullptr ? c.ram : "0") + " MB");
    }
}

// allowNt changes two things: whether NT 4 passes, and the wording of the required text.
struct OsCase {
    const char* platform;
    int major, minor;
    const char* servicePack;
    int allowNt;
    bool pass;
    const char* found;
};

TEST(OsCheckTest, OperatingSystemRules) {
    // Version 4.10 passes only with the service pack text " A ", which marks the second edition.
    // NT 3.51 is reported as NT 4. Version 5.2 fails with an empty found text, while an unknown
    // platform fails with a text that says so.
    const OsCase cases[] = {
        {"0", 3, 1, "", 0, false, "Win32s"},
        {"1", 4, 0, "", 0, false, "Windows 95"},
        {"1", 4, 10, "", 0, false, "Windows 98"},
        {"1", 4, 10, " A ", 0, true, "Windows 98 SE"},
        {"1", 4, 90, "", 0, true, "Windows ME"},
        {"2", 4, 0, "Service Pack 6", 0, false, "Windows NT 4"},
        {"2", 4, 0, "", 1, true, "Windows NT 4"},
        {"2", 3, 51, "", 1, true, "Windows NT 4"},
        {"2", 5, 0, "", 0, true, "Windows 2000"},
        {"2", 5, 1, "", 0, true, "Windows XP"},
        {"2", 5, 2, "", 0, false, ""},  // Windows Server 2003
        {"3", 1, 0, "", 0, false, "Unknown operating system"},
    };
    for (const OsCase& c : cases) {
        PreflightWorld world;
        world.m_setupIni.Set("Syscheck", "AllowWinNT", c.allowNt);
        // The service pack is written inside quotes so that the spaces around " A " are part of
        // the value.
        world.m_facts.Set("Version", "Platform", c.platform)
            .Set("Version", "Major", c.major)
            .Set("Version", "Minor", c.minor)
            .Set("Version", "ServicePack", std::string("\"") + c.servicePack + "\"");
        world.Apply();
        Outcome o = RunCheck(kCheckOs);
        EXPECT_EQ(o.pass, c.pass) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_EQ(o.found, c.found) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_EQ(o.required, c.allowNt ? "Windows 98 SE/ME/Windows NT 4/2000/XP" : "Windows 98 SE/ME/2000/XP");
    }
}

TEST(OsCheckTest, UnreadableVersionFailsWithoutTexts) {
    PreflightWorld world;
    // Here no version can be read at all, unlike platform 3 above, which is read but not known.
    // Both texts stay empty, even the required one.
    world.m_facts.Set("Version", "Platform", "none");
    world.Apply();
    Outcome o = RunCheck(kCheckOs);
    EXPECT_FALSE(o.pass);
    EXPECT_EQ(o.required, "");
    EXPECT_EQ(o.found, "");
}

// The required code decides the verdict together with the version found, but the required text
// does not follow it: that comes from DirectXVer and is "9.0b" in every row of the table.
struct DirectXCase {
    const char* machine;     // "95", "98", "ME", "NT4", "XP"
    const char* components;  // probes that succeed
    const char* d3d9;        // version of d3d9.dll
    int required;            // [Startup] DirectX
    const char* found;
    bool pass;
};

TEST(DirectXCheckTest, VersionCodesAndTheirRules) {
    // The probes in the order in which they raise the version. For example surface4 gives 6.0,
    // dmusic on top of it 6.1 and ddraw7 a 7.x.
    const char* all = "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7 d3d8 dpnhpast d3d9";
    const DirectXCase cases[] = {
        {"XP", "", "", 0, "N/A", true},
        {"XP", "", "", 0x200, "N/A", false},
        {"XP", "ddraw", "", 0, "unknown", false},  // 0x100 is no listed code
        {"XP", "ddraw ddraw2", "", 0x200, "2.0", true},
        {"XP", "ddraw ddraw2 dinput", "", 0x300, "3.0", true},
        {"XP", "ddraw ddraw2 dinput surface3", "", 0x500, "5.0", true},
        {"XP", "ddraw ddraw2 dinput surface3 surface4", "", 0x601, "6.0", false},
        {"XP", "ddraw ddraw2 dinput surface3 surface4 dmusic", "", 0x601, "6.1", true},
        {"XP", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7", "", 0x701, "7.0a", true},
        {"98", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7", "", 0x701, "7.0", false},
        {"ME", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7", "", 0x701, "7.1", true},
        {"XP", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7 d3d8", "", 0x800, "8.0", true},
        {"XP", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7 d3d8 dpnhpast", "", 0x801, "8.1", true},
        {"XP", all, "5.3.1.902", 0x900, "9.0b", true},
        {"XP", all, "5.3.0.901", 0x900, "9.0a", false},  // older than 9.0b fails even when 0x900 is asked
        {"XP", all, "5.3.0.900", 0x800, "9.0", false},
        {"XP", all, "none", 0, "9.0", false},
        {"98", all, "4.9.0.902", 0x900, "9.0b", true},
        {"98", all, "4.9.0.901", 0x900, "9.0a", false},
        {"XP", all, "4.9.0.902", 0x900, "9.0", false},  // a 98 file on another system
        {"XP", all, "65535.65535.65535.65535", 0x900, "9.0b", true},
        {"XP", "dinput d3d9", "", 0, "N/A", true},  // no DirectDraw: nothing further is probed
        {"NT4", "dinput", "", 0x300, "3.0", true},
        {"NT4", "", "", 0x200, "2.0", true},
    };
    for (const DirectXCase& c : cases) {
        PreflightWorld world;
        struct {
            const char* name;
            int platform, major, minor;
        } machines[] = {{"95", 1, 4, 0}, {"98", 1, 4, 10}, {"ME", 1, 4, 90}, {"NT4", 2, 4, 0}, {"XP", 2, 5, 1}};
        // Turns the short machine name into the version facts. A name that is not in the list
        // would set nothing and leave the world's own version in force, so a new case needs an
        // entry here.
        for (const auto& m : machines) {
            if (std::strcmp(m.name, c.machine) != 0) continue;
            world.m_facts.Set("Version", "Platform", m.platform)
                .Set("Version", "Major", m.major)
                .Set("Version", "Minor", m.minor);
        }
        world.m_facts.Set("DirectX", "Components", c.components).Set("DirectX", "d3d9.dll", c.d3d9);
        world.m_setupIni.Set("Startup", "DirectX", c.required).Set("Startup", "DirectXVer", 9);
        world.Apply();
        Outcome o = RunCheck(kCheckDirectX);
        std::string label = std::string(c.machine) + " [" + c.components + "] " + c.d3d9;
        EXPECT_EQ(o.found, c.found) << label;
        EXPECT_EQ(o.pass, c.pass) << label;
        EXPECT_EQ(o.required, "9.0b") << label;
    }
}

TEST(DirectXCheckTest, Windows95AsksForDirectX8) {
    PreflightWorld world;
    world.m_facts.Set("Version", "Platform", 1).Set("Version", "Major", 4).Set("Version", "Minor", 0);
    world.m_facts.Set("DirectX", "Components", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7");
    // A code of 0 is the loosest request, so failing with 7.0 found shows the higher minimum for
    // Windows 95 at work.
    world.m_setupIni.Set("Startup", "DirectX", 0).Set("Startup", "DirectXVer", 8);
    world.Apply();
    Outcome o = RunCheck(kCheckDirectX);
    EXPECT_EQ(o.required, "8.0");
    EXPECT_EQ(o.found, "7.0");
    EXPECT_FALSE(o.pass);  // 0x800 is asked for whatever "Setup.ini" says
}

TEST(DiskSpaceCheckTest, FixedDrivesAreMeasuredOthersAreNoDrive) {
    PreflightWorld world;
    world.m_setupIni.Set("Installsizes", "Minimum", 2000);
    // D: is one megabyte short of the requirement. F: holds more bytes than 32 bits can count
    // (6000000 MB is about 6.3 million million bytes), so a size cut short on the way would show
    // up as a wrong figure.
    world.m_facts.Set("Drives", "D", "fixed,1999").Set("Drives", "E", "cdrom,700").Set("Drives", "F", "fixed,6000000");
    world.Apply();
    struct Case {
        char letter;
        bool pass;
        const char* found;
    };
    // C: is not set here and comes from the world's own facts. A drive that is not fixed (E:) and
    // one that does not exist (G:) give the same answer, and the required text is filled in for
    // both.
    for (Case c : {Case{'C', true, "C:\\ 40000 MB"}, Case{'D', false, "D:\\ 1999 MB"}, Case{'E', false, "NO_DRIVE"},
                   Case{'G', false, "NO_DRIVE"}, Case{'F', true, "F:\\ 6000000 MB"}}) {
        Outcome o = RunCheck(kCheckDisk, c.letter);
        EXPECT_EQ(o.pass, c.pass) << c.letter;
        EXPECT_EQ(o.found, c.found);
        EXPECT_EQ(o.required, "2000 MB");
    }
}

TEST(DiskSpaceCheckTest, MegabytesRoundToTheNearest) {
    PreflightWorld world;
    world.Apply();
    EXPECT_EQ(GetFreeDiskMegabytes("C:\\"), 40000u);
    // A drive that is not there measures as 0 rather than as an error, so a caller cannot tell it
    // from a full disk by this number.
    EXPECT_EQ(GetFreeDiskMegabytes("Q:\\"), 0u);
}

// The space that counts is what the user running the check may write: a
// disk whose free blocks are partly kept for the administrator offers less.
TEST(DiskSpaceCheckTest, SpaceFreeToTheUserIsWhatCounts) {
    PreflightWorld world;
    world.m_setupIni.Set("Installsizes", "Minimum", 100000);
    // In "80000/240000" the first number is what the user may write and the second is all that is
    // free. D: has no size but a folder, so its space is measured on the real file system.
    world.m_facts.Set("Drives", "C", "fixed,80000/240000").Set("Drives", "D", "fixed,,"+ world.m_dir.Path());
    world.Apply();
    Outcome o = RunCheck(kCheckDisk, 'C');
    EXPECT_EQ(o.found, "C:\\ 80000 MB");
    EXPECT_FALSE(o.pass);  // 240000 MB are free, but not to this user
    // A real folder: statvfs's blocks available to unprivileged users (other
    // programs may write meanwhile: within half a gigabyte).
    struct statvfs st;
    ASSERT_EQ(statvfs(world.m_dir.Path().c_str(), &st), 0);
    // Both factors become double before they are multiplied, so the byte count of a large disk
    // cannot overflow an integer. Dividing by 1048576 gives megabytes of the same size as the
    // check's.
    const double availableMb = double(st.f_bavail) * double(st.f_frsize) / 1048576.0;
    EXPECT_NEAR(double(GetFreeDiskMegabytes("D:\\")), availableMb, 512.0);
}

TEST(CpuSpeedCheckTest, TimeStampCounterOverOneSecond) {
    PreflightWorld world;
    world.m_facts.Set("Processor", "MHz", 1800);
    world.m_setupIni.Set("Syscheck", "CPUSpeed", 1700);
    world.Apply();
    Outcome o = RunCheck(kCheckCpu);
    EXPECT_TRUE(o.pass);
    // The check gives the bare number; the " MHz" seen in the list is not part of its required
    // text.
    EXPECT_EQ(o.required, "1700");
    // stoi reads the leading digits and ignores what follows, but throws if the text does not
    // begin with a number.
    int mhz = std::stoi(o.found);
    // The counter runs at 1800 MHz for the length of a one-second sleep, which
    // a busy machine stretches; the measured cost of one counter read (here a
    // read of the facts file) is taken off. The bounds only catch a wrong unit
    // or interval, not the scheduler.
    EXPECT_GE(mhz, 1700);
    EXPECT_LE(mhz, 2400);
}

// A hardware report of our own making, for what the real library never does.
struct FakeReport final : VroHardwareReport, VroDeviceList {
    // Status and records are static, so a test can set them without reaching the object. They keep
    // their values after a test ends, so each test using the fake must set both.
    static inline int status = 1;
    static inline std::vector<VroHardwareRecord> records;
    size_t next = 0;
    // One object plays both the report and its device list.
    VroDeviceList* GetDeviceList() override { return this; }
    // Nothing to free: the only report is a global that outlives the tests.
    void Release() override {}
    int Status() override { return status; }
    void Rewind() override { next = 0; }
    bool Next(VroHardwareRecord* record) override {
        // At the end of the records the caller's record is left untouched.
        if (next >= records.size()) return false;
        *record = records[next++];
        return true;
    }
};
FakeReport g_fakeReport;
// Has the shape of the setup library's entry point, so its address can take that place in the
// app's module. Every call hands out the same report, whose position carries over unless the
// reader rewinds it.
int FakeHardwareSetup(VroHardwareReport** report) {
    *report = &g_fakeReport;
    return 1;
}

VroHardwareRecord Record(const std::string& text, uint8_t flag) {
    // The record starts as zeros and the copy is limited to the size of the field. A text that
    // fills the field leaves no terminating zero, so whoever reads it must stop at the field's
    // end.
    VroHardwareRecord r{};
    std::memcpy(r.m_text, text.data(), std::min(text.size(), sizeof(r.m_text)));
    r.m_flag = flag;
    return r;
}

TEST(HardwareCheckTest, RecordsFromTheSetupLibrary) {
    PreflightWorld world;
    world.m_facts.Set("Display", "Adapter2", "Second,0");
    world.Apply();
    Outcome o = RunCheck(kCheckHardware, 1);
    EXPECT_TRUE(o.pass);
    EXPECT_EQ(o.required, "ANLZ054");
    // Each device is its name, a carriage return and the flag digit, with a tab between devices.
    // The worker takes this text apart again: when transform and lighting is required, the digit
    // becomes a "Yes" or "No" row of its own.
    EXPECT_EQ(o.found, "Test Adapter\r1\tSecond\r0");

    o = RunCheck(kCheckHardware, 0);  // DirectX failed: nothing is asked
    EXPECT_FALSE(o.pass);
    EXPECT_EQ(o.found, "No suitable 3D hardware found");
}

TEST(HardwareCheckTest, UnacceptableHardwareFails) {
    PreflightWorld world;
    // Assigning a new writer drops the world's default facts, so only these two entries remain.
    // Status 0 fails the check even though an adapter is listed.
    world.m_facts = IniWriter().Set("Display", "Status", 0).Set("Display", "Adapter1", "Old,0");
    world.Apply();
    Outcome o = RunCheck(kCheckHardware, 1);
    EXPECT_FALSE(o.pass);
    EXPECT_EQ(o.found, "No suitable 3D hardware found");
}

TEST(HardwareCheckTest, PrimaryDisplayIsRenamedAndTextsAreBounded) {
    PreflightWorld world;
    world.Apply();
    world.m_app.m_module.m_hardwareSetup = &FakeHardwareSetup;
    // The first record tests the renaming. The second offers 300 characters, of which 256 may
    // reach the found text.
    FakeReport::records = {Record("Primary Display Adapter", 1), Record(std::string(300, 'x'), 0)};
    FakeReport::status = 1;
    Outcome o = RunCheck(kCheckHardware, 1);
    EXPECT_TRUE(o.pass);
    EXPECT_EQ(o.found, "Primary display\r1\t" + std::string(256, 'x') + "\r0");
    // With no entry point to call, the check has to fail without calling through the null pointer.
    world.m_app.m_module.m_hardwareSetup = nullptr;
    o = RunCheck(kCheckHardware, 1);
    EXPECT_FALSE(o.pass);
}

}  // namespace

// A "Setup.ini" that is there but cannot be read as one is told apart from a
// missing one (which is no fault); either way its keys read as their defaults.
TEST(SetupIniTest, AFileThatCannotBeReadIsToldApartFromAMissingOne) {
    // Each make function gets a path inside an empty folder and puts something there, or nothing
    // for the missing file. The FIFO has no writer, so an ordinary blocking open for reading would
    // hang the test.
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* problem;  // null: none
    } cases[] = {
        {"missing", [](const std::string&) {}, nullptr},
        {"readable", [](const std::string& path) { IniWriter().Set("Syscheck", "RAM", 64).Write(path); },
         nullptr},
        {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }, "it is a folder"},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
         "it is not a regular file, or cannot be read"},
        {"empty", [](const std::string& path) { std::ofstream(path).flush(); }, "it is empty"},
        {"too large",
         [](const std::string& path) {
             // The temporary stream closes at the end of this statement, so the text is on file
             // before truncate extends it. The content is a valid RAM=64, which means the 0 read
             // further down comes from the size alone.
             std::ofstream(path) << "[Syscheck]\nRAM=64\n";
             // One byte over the limit: 16 << 20 is 16777216.
             ASSERT_EQ(truncate(path.c_str(), (16 << 20) + 1), 0);  // sparse: no disk is used
         },
         "it is too large (more than 16 MB)"},
        {"UTF-16",
         [](const std::string& path) {
             // The bytes FF FE are the UTF-16 byte order mark. The length is given because the
             // text holds zero bytes, at the first of which a plain C string would end.
             std::ofstream(path, std::ios::binary)
                 << std::string("\xFF\xFE[\0S\0y\0s\0c\0h\0e\0c\0k\0]\0", 20);
         },
         "it is not text in UTF-8 or Windows-1252"},
    };
    // The path is shared by the whole program, so it is kept here and put back after the loop.
    const std::string before = SetupIniPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.Path() + "/Setup.ini";
        c.make(path);
        SetSetupIniPath(path.c_str());
        const char* problem = SetupIniProblem();
        if (c.problem == nullptr)
            EXPECT_EQ(problem, nullptr) << problem;
        else
            EXPECT_STREQ(problem, c.problem);
        // Every unreadable kind gives the default passed in, 0, just as the missing file does;
        // only the readable one gives 64.
        EXPECT_EQ(SetupInt("Syscheck", "RAM", 0), std::string(c.what) == "readable" ? 64 : 0);
    }
    SetSetupIniPath(before.c_str());
}
