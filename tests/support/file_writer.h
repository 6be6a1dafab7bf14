// Writing a whole file at once, with every failure reported: a full disk shows
// only when the buffered bytes are flushed, so the file is closed and checked
// before the write counts as done.
#pragma once
#include <string>

// Writes bytes to path (replacing any file there); false when the file could
// not be created or any byte could not be written.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
