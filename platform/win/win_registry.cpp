/*
 * Serves registry reads from a text file. Win_RegOpenKeyEx builds the full key path and has
 * LoadKey parse the values of that key into a new Win_RegistryKey; Win_RegQueryValueEx then
 * searches this copy without touching the file. Later edits to the file therefore show only in
 * keys opened afterwards. The caller owns an opened key and must hand it to Win_RegCloseKey once.
 */
#include "platform/win/win_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win_debug.h"
#include "platform/win/win_file.h"

struct Win_RegistryValue {
    // Empty for the key's default value, written as '@' in the file.
    std::string m_name;
    uint32_t m_type = WIN_REG_NONE;
    // The raw bytes as a query returns them; for a quoted text they include the terminator.
    std::vector<uint8_t> m_data;
};

struct Win_RegistryKey {
    std::vector<Win_RegistryValue> m_values;
};

namespace {

constexpr uint64_t kMaxRegistryBytes = 16u << 20;

// Picks the file from the environment, where a variable set to nothing counts as unset. The result
// is empty when no variable helps, which makes opening a key fail as not found.
std::string RegistryFile() {
    if (const char* env = std::getenv("WIN_REGISTRY_FILE"); env != nullptr && *env != '\0') return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/halden-arts/registry.reg";
}

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Folds ASCII letters alone; other bytes, such as those of accented letters in UTF-8, must match
// exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

const char* RootName(Win_RegistryRoot root) {
    switch (root) {
        case WIN_HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
        case WIN_HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
        case WIN_HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
        case WIN_HKEY_USERS: return "HKEY_USERS";
    }
    // Reached for a number outside the enum; Win_RegOpenKeyEx turns the null into
    // WIN_ERROR_INVALID_PARAMETER.
    return nullptr;
}

// Key paths compare with single separators and no separator at either end.
std::string NormalisePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        // Drops a separator at the start or after another one, so "/Software//Setup/" becomes
        // "Software\Setup" once the loop below has removed the last.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

void Report(size_t line, const char* what) {
    char text[160];
    std::snprintf(text, sizeof(text), "registry: line %zu: %s; skipped\n", line, what);
    Win_OutputDebugString(text);
}

// A quoted text starting at s[pos] (the opening quote); pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t* pos, std::string* out) {
    if (*pos >= s.size() || s[*pos] != '"') return false;
    out->clear();
    for (size_t i = *pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c == '\\') {
            if (++i >= s.size()) return false;
            c = s[i];
        }
        *out += c;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Fold(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads pairs of hex digits parted by commas, with blanks allowed around a pair. "41,42" gives
// 0x41 and 0x42, while "1,2" fails because a byte needs both digits. Empty text is valid and gives
// no bytes, and a comma at the end is accepted.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        int hi = HexDigit(s[i]);
        int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi * 16 + lo));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size() && s[i] != ',') return false;
        ++i;
    }
    return true;
}

bool ParseData(const std::string& text, Win_RegistryValue* value) {
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        // Text after the closing quote spoils the value; blanks at the line's end are already
        // gone, as LoadKey strips them.
        if (!ParseQuoted(text, &pos, &s) || pos != text.size()) return false;
        value->m_type = WIN_REG_SZ;
        value->m_data.assign(s.begin(), s.end());
        value->m_data.push_back(0);
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        std::string digits = text.substr(6);
        // Eight hex digits fill 32 bits exactly, so the shifts below cannot lose a digit.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
        value->m_type = WIN_REG_DWORD;
        // Stored low byte first, whatever the processor: dword:12345678 becomes 78 56 34 12.
        value->m_data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        value->m_type = WIN_REG_BINARY;
        return ParseHexBytes(text.substr(4), &value->m_data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        size_t close = text.find("):", 4);
        // The type's digits start at 4, so close - 4 is their number: "hex(1):" has close = 5 and
        // one digit. None, or more than the eight that fit 32 bits, is refused.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return false;
            type = type * 16 + uint32_t(d);
        }
        value->m_type = type;
        return ParseHexBytes(text.substr(close + 2), &value->m_data);
    }
    return false;
}

// Reads the values of the first key named fullPath; false when it is absent.
bool LoadKey(const std::string& file, const std::string& fullPath, Win_RegistryKey* key) {
    // Read through the file layer: a FIFO or a device named as the registry is refused, never waited on.
    std::string text;
    if (!Win_ReadWholeFile(file.c_str(), kMaxRegistryBytes, "registry", &text)) return false;
    bool inKey = false, found = false;
    size_t pos = 0;
    for (size_t number = 1; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ';') continue;
        line.erase(0, start);
        if (line[0] == '[') {
            // A further key line ends the search, so a second block of the same path adds no
            // values.
            if (found) return true;  // the first key of the path is the one read
            if (line.back() != ']') {
                Report(number, "key line without ']'");
                inKey = false;
                continue;
            }
            // The line starts with '[' and ends with ']', so it has at least two characters and
            // size() - 2 cannot wrap.
            inKey = SameIgnoringCase(NormalisePath(line.substr(1, line.size() - 2)), fullPath);
            found = inKey;
            continue;
        }
        // Lines under other keys are passed over unparsed, so mistakes in their values are not
        // reported.
        if (!inKey) continue;
        Win_RegistryValue value;
        // An offset within line; it hides the file offset of the same name, which has already
        // moved to the next line.
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, &pos, &value.m_name)) {
            Report(number, "value name not quoted");
            continue;
        }
        if (pos >= line.size() || line[pos] != '=') {
            Report(number, "no '=' after the value name");
            continue;
        }
        if (!ParseData(line.substr(pos + 1), &value)) {
            Report(number, "value data not understood");
            continue;
        }
        bool duplicate = false;
        // The first value of a name wins. The names '@' and "" are both empty here, so they count
        // as the same value.
        for (const Win_RegistryValue& v : key->m_values) duplicate = duplicate || SameIgnoringCase(v.m_name, value.m_name);
        if (!duplicate) key->m_values.push_back(std::move(value));
    }
    return found;
}

}  // namespace

long Win_RegOpenKeyEx(Win_RegistryRoot root, const char* subKey, uint32_t /*access*/, Win_RegistryKey** key) {
    if (key == nullptr) return WIN_ERROR_INVALID_PARAMETER;
    *key = nullptr;
    const char* rootName = RootName(root);
    if (rootName == nullptr) return WIN_ERROR_INVALID_PARAMETER;
    std::string path = rootName;
    std::string sub = NormalisePath(subKey != nullptr ? subKey : "");
    // An empty subKey asks for the root itself. A key is found only by a line of its own:
    // [HKEY_USERS\A\B] does not make HKEY_USERS\A exist.
    if (!sub.empty()) path += "\\" + sub;
    std::string file = RegistryFile();
    auto* opened = new Win_RegistryKey;
    if (file.empty() || !LoadKey(file, path, opened)) {
        delete opened;
        return WIN_ERROR_FILE_NOT_FOUND;
    }
    *key = opened;
    return WIN_ERROR_SUCCESS;
}

long Win_RegQueryValueEx(Win_RegistryKey* key, const char* valueName, uint32_t* type, uint8_t* data,
                         uint32_t* size) {
    // Without data the call is a size query: type and size are filled in and nothing is copied.
    if (key == nullptr || (data != nullptr && size == nullptr)) return WIN_ERROR_INVALID_PARAMETER;
    std::string name = valueName != nullptr ? valueName : "";
    for (const Win_RegistryValue& v : key->m_values) {
        if (!SameIgnoringCase(v.m_name, name)) continue;
        if (type != nullptr) *type = v.m_type;
        uint32_t needed = uint32_t(v.m_data.size());
        // The capacity must cover the stored terminator too, so "abc" needs 4 bytes. On failure
        // *size tells the caller how much to provide for a second try, and the type is already
        // set.
        if (data != nullptr && needed > *size) {
            *size = needed;
            return WIN_ERROR_MORE_DATA;
        }
        if (data != nullptr && needed > 0) std::memcpy(data, v.m_data.data(), needed);
        if (size != nullptr) *size = needed;
        return WIN_ERROR_SUCCESS;
    }
    // For a missing name, type, data and size keep what the caller had in them.
    return WIN_ERROR_FILE_NOT_FOUND;
}

long Win_RegCloseKey(Win_RegistryKey* key) {
    // Frees the values with the key; null is accepted, as delete ignores it.
    delete key;
    return WIN_ERROR_SUCCESS;
}
