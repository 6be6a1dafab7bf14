// Writers of the files Preflight and its platform services read: INI-style
// files ("Setup.ini", machine facts, the setup library's texts) and the
// registry file. Tests build their inputs with them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Sections in the order first used, keys in the order first set; setting a key
// again changes its value.
class IniWriter {
  public:
    IniWriter& Set(const std::string& section, const std::string& key, const std::string& value);
    IniWriter& Set(const std::string& section, const std::string& key, long long value) {
        return Set(section, key, std::to_string(value));
    }
    std::string Text() const;
    void Write(const std::string& path) const;
    bool Empty() const { return m_sections.empty(); }

  private:
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> m_sections;
};

// Keys by their full path ("HKEY_LOCAL_MACHINE\Software\..."), values in the order set.
class RegistryWriter {
  public:
    RegistryWriter& Dword(const std::string& key, const std::string& name, uint32_t value);
    RegistryWriter& String(const std::string& key, const std::string& name, const std::string& text);
    // Bytes of any type, written as hex(type).
    RegistryWriter& Raw(const std::string& key, const std::string& name, uint32_t type, const std::string& bytes);
    std::string Text() const;
    void Write(const std::string& path) const;

  private:
    RegistryWriter& Line(const std::string& key, const std::string& line);
    std::vector<std::pair<std::string, std::vector<std::string>>> m_keys;
};

// An environment variable set while the object lives (unset again after).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    bool m_had = false;
    std::string m_previous;
};
