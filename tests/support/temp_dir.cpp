/*
 * Creates a uniquely named folder for a test, reads and writes files in it as raw bytes, and can
 * make it the current folder for an object's lifetime.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gametest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    char* made = mkdtemp(pattern.data());
    m_path = made != nullptr ? made : pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form does not throw for file system errors, which would end the program if it
    // left a destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
}

std::string TempDir::ReadFile(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CurrentTempDir::CurrentTempDir() {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) m_previous = cwd;
    if (chdir(Path().c_str()) != 0) std::abort();
}

CurrentTempDir::~CurrentTempDir() {
    // This runs before the base destructor, so the process has left the folder by the time it is
    // removed.
    if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) std::abort();
}
