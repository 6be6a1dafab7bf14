// Points the file layer's base folders at a fresh temporary folder for the
// length of a test, and reads and writes the files there.
#pragma once
#include <string>

#include "engine/filesys/fs_file.h"
#include "tests/support/temp_dir.h"

class SaveFolderScope {
  public:
    SaveFolderScope() : m_first(FS_GetFirstBase()), m_second(FS_GetSecondBase()) {
        std::string base = m_dir.Path() + "/";
        FS_SetBaseFolders(base.c_str(), base.c_str());
    }
    ~SaveFolderScope() { FS_SetBaseFolders(m_first.c_str(), m_second.c_str()); }
    const TempDir& Dir() const { return m_dir; }
    std::string Saved(const std::string& name) const { return m_dir.ReadFile("SavedGames/" + name); }
    void Put(const std::string& name, const std::string& bytes) const {
        m_dir.WriteFile("SavedGames/" + name, bytes);
    }

  private:
    TempDir m_dir;
    std::string m_first;
    std::string m_second;
};
