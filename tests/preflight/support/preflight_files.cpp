/*
 * Builds test input as text in memory and sets environment variables for a scope. Both writers
 * search a vector of pairs in order, append what is new and return themselves so calls can be
 * chained; text is made only in Text, which Write puts out in binary mode so line ends stay as
 * built.
 */
#include "tests/preflight/support/preflight_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

IniWriter& IniWriter::Set(const std::string& section, const std::string& key, const std::string& value) {
    for (auto& [name, keys] : m_sections) {
        if (name != section) continue;
        for (auto& [k, v] : keys) {
            if (k == key) {
                v = value;
                return *this;
            }
        }
        keys.emplace_back(key, value);
        return *this;
    }
    m_sections.push_back({section, {{key, value}}});
    return *this;
}

std::string IniWriter::Text() const {
    std::string out;
    for (const auto& [name, keys] : m_sections) {
        out += "[" + name + "]\r\n";
        for (const auto& [key, value] : keys) out += key + "=" + value + "\r\n";
    }
    return out;
}

void IniWriter::Write(const std::string& path) const {
    std::ofstream(path, std::ios::binary) << Text();
}

namespace {
// Escapes the backslash and the quote, so C:\a comes out as "C:\\a"; other characters, line breaks
// included, pass unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

// Appends without looking for an earlier line of the same value name, so setting a value twice
// leaves two lines, unlike IniWriter::Set.
RegistryWriter& RegistryWriter::Line(const std::string& key, const std::string& line) {
    for (auto& [name, lines] : m_keys) {
        if (name == key) {
            lines.push_back(line);
            return *this;
        }
    }
    m_keys.push_back({key, {line}});
    return *this;
}

RegistryWriter& RegistryWriter::Dword(const std::string& key, const std::string& name, uint32_t value) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08x", value);
    return Line(key, Quoted(name) + "=dword:" + hex);
}

RegistryWriter& RegistryWriter::String(const std::string& key, const std::string& name, const std::string& text) {
    return Line(key, (name.empty() ? std::string("@") : Quoted(name)) + "=" + Quoted(text));
}

RegistryWriter& RegistryWriter::Raw(const std::string& key, const std::string& name, uint32_t type,
                                    const std::string& bytes) {
    std::string line = Quoted(name) + "=hex(" + std::to_string(type) + "):";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        // Without the unsigned char cast a byte such as 0xFC could sign-extend to fffffffc and be
        // cut to fff in this buffer.
        std::snprintf(hex, sizeof(hex), "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
        line += (i > 0 ? "," : "") + std::string(hex);
    }
    return Line(key, line);
}

std::string RegistryWriter::Text() const {
    std::string out = "; registry written by a test\n";
    for (const auto& [key, lines] : m_keys) {
        out += "[" + key + "]\n";
        for (const std::string& line : lines) out += line + "\n";
    }
    return out;
}

void RegistryWriter::Write(const std::string& path) const {
    std::ofstream(path, std::ios::binary) << Text();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        // Copied, because the setenv below may invalidate the pointer getenv gave.
        m_previous = old;
    }
    setenv(name, value.c_str(), 1);
}

// Puts back what the constructor found, so objects for the same variable must end in reverse
// order.
ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name.c_str(), m_previous.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}
