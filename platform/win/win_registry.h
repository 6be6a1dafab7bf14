// A small file-backed registry, shaped after the Windows registry calls that
// read values. There is no system registry on Linux: the keys live in one text
// file, named by the environment variable WIN_REGISTRY_FILE, else
// $XDG_CONFIG_HOME/halden-arts/registry.reg (~/.config when unset). Opening a
// key reads the file; a missing file is an empty registry, and only a
// regular file is read (a FIFO or a device is refused at once).
//
// The file is line-oriented:
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\Software\Company\Product\1.0]    a key: root, then its path
//   "Installed"=dword:00000002                            REG_DWORD, hexadecimal
//   "CDPath"="D:\\Setup"                                  REG_SZ, stored with its terminator
//   @="text"                                              the key's default value
//   "Raw"=hex:01,02,ff                                    REG_BINARY bytes
//   "Odd"=hex(1):41,42                                    bytes of any type (here REG_SZ without terminator)
//
// Names and strings take \\ and \" escapes. Key paths and value names compare
// ignoring ASCII case; the first key of a path and its first value of a name
// count. A line that does not parse is reported on the debug output and skipped.
#pragma once
#include <cstdint>

enum Win_RegistryRoot {
    WIN_HKEY_CLASSES_ROOT,
    WIN_HKEY_CURRENT_USER,
    WIN_HKEY_LOCAL_MACHINE,
    WIN_HKEY_USERS,
};

constexpr long WIN_ERROR_SUCCESS = 0;
constexpr long WIN_ERROR_FILE_NOT_FOUND = 2;
constexpr long WIN_ERROR_INVALID_PARAMETER = 87;
constexpr long WIN_ERROR_MORE_DATA = 234;

constexpr uint32_t WIN_REG_NONE = 0;
constexpr uint32_t WIN_REG_SZ = 1;
constexpr uint32_t WIN_REG_EXPAND_SZ = 2;
constexpr uint32_t WIN_REG_BINARY = 3;
constexpr uint32_t WIN_REG_DWORD = 4;
constexpr uint32_t WIN_REG_MULTI_SZ = 7;

constexpr uint32_t WIN_KEY_READ = 0x20019;

struct Win_RegistryKey;  // an open key: the values it had when it was opened

// Opens root\subKey for reading; WIN_ERROR_FILE_NOT_FOUND when it does not exist.
long Win_RegOpenKeyEx(Win_RegistryRoot root, const char* subKey, uint32_t access, Win_RegistryKey** key);
// Reads a value (null or "" names the default value). type and data may be
// null; size holds the capacity of data and gets the value's size. A value
// larger than the capacity answers WIN_ERROR_MORE_DATA and copies nothing.
long Win_RegQueryValueEx(Win_RegistryKey* key, const char* valueName, uint32_t* type, uint8_t* data,
                         uint32_t* size);
long Win_RegCloseKey(Win_RegistryKey* key);
