// Points the file layer's base folders at a fresh temporary folder for the
// length of a test, and reads and writes the files there.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "engine/filesys/fs_file.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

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

// The sample data written once for a test suite (from its SetUpTestSuite);
// each test plays on its own copy, which it may change.
class SuiteSampleData {
  public:
    static void Write() {
        Folder() = std::make_unique<TempDir>();
        Error().clear();
        if (WriteSampleData(Folder()->Path(), &Error()).empty() && Error().empty())
            Error() = "the sample data was not written";
    }
    static void Drop() { Folder().reset(); }
    // Copies the suite's sample data into the folder; false with the reason when it cannot.
    static bool CopyTo(const std::string& folder, std::string* error) {
        if (Folder() == nullptr || !Error().empty()) {
            *error = Folder() == nullptr ? "no sample data for the suite" : Error();
            return false;
        }
        std::error_code ec;
        std::filesystem::copy(
            Folder()->Path(), folder,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) *error = ec.message();
        return !ec;
    }

  private:
    static std::unique_ptr<TempDir>& Folder() {
        static std::unique_ptr<TempDir> folder;
        return folder;
    }
    static std::string& Error() {
        static std::string error;
        return error;
    }
};
