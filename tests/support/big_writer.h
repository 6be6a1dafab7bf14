// Writes level chunk streams and splits them over ".big" archives.
//
// A chunk stream is the concatenation of chunks {u32 tag, u32 size, payload},
// little-endian, with no archive header. WriteArchives cuts the stream at the
// given offsets and writes piece i to archive i, so a chunk can begin in one
// archive and go on in the next; names may carry a locale tag ("B@frfr.big").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class BigWriter {
  public:
    // Appends a chunk whose size field is the payload's length.
    BigWriter& Chunk(uint32_t tag, const std::string& payload);
    // Appends a header with any size field (for lying or cut chunks) and the payload bytes.
    BigWriter& RawChunk(uint32_t tag, uint32_t sizeField, const std::string& payload);
    BigWriter& Bytes(const std::string& bytes);

    const std::string& Stream() const { return m_stream; }

    // Writes the stream into folder (created when missing) as the named
    // archives: archive i gets the bytes from cuts[i-1] to cuts[i] (the first
    // from 0, the last to the end), so cuts.size() must be names.size() - 1.
    // Answers the full paths written; empty on a bad cut list.
    std::vector<std::string> WriteArchives(const std::string& folder, const std::vector<std::string>& names,
                                           const std::vector<size_t>& cuts) const;

    // The 32-bit tag made of four characters, the first in the lowest byte
    // (the way the bytes lie in a file).
    static uint32_t Tag(const char (&chars)[5]);
    // A payload of length bytes whose content depends on seed.
    static std::string Pattern(size_t length, uint32_t seed);

  private:
    std::string m_stream;
};

// Writes bytes to folder/name (folder created when missing); answers the path,
// or an empty text when the folder or any byte could not be written.
std::string BigWriteFile(const std::string& folder, const std::string& name, const std::string& bytes);
