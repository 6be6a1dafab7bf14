// The single-instance lock: where it lies and who may hold it.
#include "platform/win/win_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Without a runtime folder the lock lies in a folder of the user's own in
// /tmp (made for the user alone), never in a name any user could hold.
TEST(WinInstanceTest, WithoutARuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
    ScopedVariable variable("XDG_RUNTIME_DIR", nullptr);
    char path[512];
    ASSERT_TRUE(Win_MutexLockPath("Probe", path, sizeof(path)));
    const std::string folder = "/tmp/halden-arts-" + std::to_string(getuid());
    EXPECT_EQ(std::string(path), folder + "/Probe.lock");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

}  // namespace
