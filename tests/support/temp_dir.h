// A fresh temporary folder, removed with everything in it when the object dies.
#pragma once
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }  // no trailing slash
    // Path() + "/" + relative, with parent folders created; writes the bytes.
    std::string WriteFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadFile(const std::string& relative) const;

private:
    std::string m_path;
};

// The whole content of the file at path; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A fresh temporary folder that is the current folder while the object lives:
// the game reads and writes relative to the folder it starts in.
class CurrentTempDir : public TempDir {
public:
    CurrentTempDir();
    ~CurrentTempDir();

private:
    std::string m_previous;
};
