// The single-instance lock: where it lies and who may hold it.
#include "platform/win/win_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST(WinInstanceTest, TheLockIsInTheRuntimeFolderAndASecondHolderIsTold) {
    TempDir runtime;
    ScopedVariable variable("XDG_RUNTIME_DIR", runtime.Path().c_str());
    char path[512];
    ASSERT_TRUE(Win_MutexLockPath("Probe", path, sizeof(path)));
    EXPECT_EQ(std::string(path), runtime.Path() + "/Probe.lock");
    bool exists = true;
    Win_NamedMutex* first = Win_CreateMutex("Probe", &exists);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);
    Win_NamedMutex* second = Win_CreateMutex("Probe", &exists);
    EXPECT_TRUE(exists);
    Win_CloseMutex(second);
    Win_CloseMutex(first);
    Win_NamedMutex* again = Win_CreateMutex("Probe", &exists);
    EXPECT_FALSE(exists) << "the lock went with its holder";
    Win_CloseMutex(again);
}

// Without a usable runtime folder (none named, an empty name, a folder that
// is gone, a file, a relative path) the lock lies in a folder of the user's
// own in /tmp (made for the user alone), never in a name any user could hold,
// and it can be taken there.
TEST(WinInstanceTest, WithoutAUsableRuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
    TempDir scratch;
    const std::string file = scratch.Path() + "/a-file";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const struct {
        const char* what;
        std::string value;
        bool set;
    } cases[] = {
        {"unset", "", false},
        {"empty", "", true},
        {"a missing folder", scratch.Path() + "/gone", true},
        {"a file", file, true},
        {"a relative path", "relative/run", true},
    };
    const std::string folder = "/tmp/halden-arts-" + std::to_string(getuid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable variable("XDG_RUNTIME_DIR", c.set ? c.value.c_str() : nullptr);
        char path[512];
        ASSERT_TRUE(Win_MutexLockPath("Probe", path, sizeof(path)));
        EXPECT_EQ(std::string(path), folder + "/Probe.lock");
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(st.st_mode & 0077, 0u);
        // The lock is taken there; the name is this test's own, so no running game holds it.
        const std::string name = "ProbeFallback" + std::to_string(getpid());
        bool exists = true;
        Win_NamedMutex* mutex = Win_CreateMutex(name.c_str(), &exists);
        ASSERT_NE(mutex, nullptr) << Win_MutexError();
        EXPECT_FALSE(exists);
        Win_CloseMutex(mutex);
        std::remove((folder + "/" + name + ".lock").c_str());
    }
}

}  // namespace
