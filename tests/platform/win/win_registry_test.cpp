#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/win_debug.h"
#include "platform/win/win_registry.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const kKey = "HKEY_LOCAL_MACHINE\\Software\\Halden Arts\\Game\\1.0";

class WinRegistryTest : public ::testing::Test {
  protected:
    void Use(const RegistryWriter& writer) { Use(writer.Text()); }
    void Use(const std::string& text) {
        std::string path = m_dir.WriteFile("registry.reg", text);
        m_env.reset();  // the old value must be restored before the new one is set
        m_env = std::make_unique<ScopedEnv>("WIN_REGISTRY_FILE", path);
    }
    // The value's type and bytes; "" and WIN_REG_NONE when it cannot be read.
    long Query(const char* subKey, const char* name, std::string* bytes, uint32_t* type, uint32_t capacity = 64) {
        Win_RegistryKey* key = nullptr;
        long r = Win_RegOpenKeyEx(WIN_HKEY_LOCAL_MACHINE, subKey, WIN_KEY_READ, &key);
        if (r != WIN_ERROR_SUCCESS) return r;
        std::string buffer(capacity, '\x7f');
        uint32_t size = capacity;
        r = Win_RegQueryValueEx(key, name, type, reinterpret_cast<uint8_t*>(buffer.data()), &size);
        Win_RegCloseKey(key);
        bytes->assign(buffer.data(), r == WIN_ERROR_SUCCESS ? size : 0);
        if (r == WIN_ERROR_MORE_DATA) *bytes = std::to_string(size);
        return r;
    }

    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_env;
};

TEST_F(WinRegistryTest, ValuesReadBackWithTheirTypes) {
    RegistryWriter writer;
    writer.Dword(kKey, "Installed", 2)
        .String(kKey, "CDPath", "D:\\Setup \"1\"")
        .String(kKey, "", "default")
        .Raw(kKey, "Odd", 1, "ABC");
    Use(writer);
    struct Case {
        const char* name;
        uint32_t type;
        std::string bytes;
    };
    const Case cases[] = {{"Installed", WIN_REG_DWORD, std::string("\x02\x00\x00\x00", 4)},
                          {"cdpath", WIN_REG_SZ, std::string("D:\\Setup \"1\"\0", 13)},
                          {nullptr, WIN_REG_SZ, std::string("default\0", 8)},
                          {"Odd", WIN_REG_SZ, "ABC"}};  // a text without its terminator
    for (const Case& c : cases) {
        std::string bytes;
        uint32_t type = 0;
        EXPECT_EQ(Query("software\\HALDEN ARTS\\game\\1.0\\", c.name, &bytes, &type), WIN_ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST_F(WinRegistryTest, MissingKeysValuesAndFilesAreNotFound) {
    RegistryWriter writer;
    writer.Dword(kKey, "Installed", 2);
    Use(writer);
    std::string bytes;
    uint32_t type = 0;
    EXPECT_EQ(Query("Software\\Other", "Installed", &bytes, &type), WIN_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "Missing", &bytes, &type), WIN_ERROR_FILE_NOT_FOUND);
    ScopedEnv none("WIN_REGISTRY_FILE", m_dir.Path() + "/none.reg");
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "Installed", &bytes, &type), WIN_ERROR_FILE_NOT_FOUND);
}

TEST_F(WinRegistryTest, ValueLargerThanTheBufferAsksForMore) {
    RegistryWriter writer;
    writer.String(kKey, "Long", std::string(100, 'x'));
    Use(writer);
    std::string bytes;
    uint32_t type = 0;
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "Long", &bytes, &type, 16), WIN_ERROR_MORE_DATA);
    EXPECT_EQ(bytes, "101");
}

TEST_F(WinRegistryTest, BadLinesAreReportedAndSkipped) {
    std::string reported;
    void* previousContext = nullptr;
    Win_DebugSink previous = Win_SetDebugSink(
        [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &reported,
        &previousContext);
    Use(std::string("[") + kKey + "]\n"
        "Unquoted=dword:1\n"
        "\"NoData\"\n"
        "\"BadDword\"=dword:123456789\n"
        "\"BadHex\"=hex:1g\n"
        "\"Good\"=dword:0000002a\n");
    std::string bytes;
    uint32_t type = 0;
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "Good", &bytes, &type), WIN_ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "BadDword", &bytes, &type), WIN_ERROR_FILE_NOT_FOUND);
    Win_SetDebugSink(previous, previousContext);
    EXPECT_NE(reported.find("line 2"), std::string::npos) << reported;
    EXPECT_NE(reported.find("line 5"), std::string::npos) << reported;
}

// Opens the key in a child process with the registry file named path: 0
// when the key is not found, 1 when it opens, -1 when the child did not end
// within 30 seconds (it is then killed: a reader that waits on a FIFO or
// reads a device forever cannot hold the test; a busy machine may take
// seconds to run a child that does return).
int OpenInChild(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("WIN_REGISTRY_FILE", path.c_str(), 1);
        Win_RegistryKey* key = nullptr;
        long r = Win_RegOpenKeyEx(WIN_HKEY_LOCAL_MACHINE, "Software", WIN_KEY_READ, &key);
        _exit(r == WIN_ERROR_FILE_NOT_FOUND ? 0 : 1);
    }
    if (pid < 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// The registry file is read as the other readers read their files: only a
// regular file, and opening never waits. A FIFO or a device is no registry.
TEST_F(WinRegistryTest, AFifoOrADeviceIsNoRegistryAndIsNeverWaitedOn) {
    const std::string fifo = m_dir.Path() + "/pipe.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    m_dir.WriteFile("real.reg", std::string("[") + kKey + "]\n\"A\"=dword:1\n");
    const struct {
        const char* what;
        std::string path;
        int expected;
    } cases[] = {
        {"a FIFO without a writer", fifo, 0},
        {"an endless device", "/dev/zero", 0},
    };
    for (const auto& c : cases) {
        const int result = OpenInChild(c.path);
        ASSERT_EQ(result, c.expected) << c.what << (result == -1 ? ": the open did not return" : "");
    }
    // In this process: the regular file opens its key, the FIFO is refused with a line on the debug output.
    std::string reported;
    void* previousContext = nullptr;
    Win_DebugSink previous = Win_SetDebugSink(
        [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &reported,
        &previousContext);
    {
        ScopedEnv env("WIN_REGISTRY_FILE", fifo);
        Win_RegistryKey* key = nullptr;
        EXPECT_EQ(Win_RegOpenKeyEx(WIN_HKEY_LOCAL_MACHINE, "Software", WIN_KEY_READ, &key), WIN_ERROR_FILE_NOT_FOUND);
    }
    Win_SetDebugSink(previous, previousContext);
    EXPECT_NE(reported.find("not a regular file"), std::string::npos) << reported;
    ScopedEnv env("WIN_REGISTRY_FILE", m_dir.Path() + "/real.reg");
    std::string bytes;
    uint32_t type = 0;
    EXPECT_EQ(Query("Software\\Halden Arts\\Game\\1.0", "A", &bytes, &type), WIN_ERROR_SUCCESS);
}

}  // namespace
