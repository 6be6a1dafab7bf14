/*
 * Collects chunks in one string and cuts it into archive files on disk. The appending calls chain,
 * and WriteArchives only reads the stream, so one writer can be split several times with different
 * cuts.
 */
#include "tests/support/big_writer.h"
#include "tests/support/file_writer.h"

#include <filesystem>
#include <fstream>

#include "tests/support/little_endian.h"

BigWriter& BigWriter::Chunk(uint32_t tag, const std::string& payload) {
    return RawChunk(tag, uint32_t(payload.size()), payload);
}

BigWriter& BigWriter::RawChunk(uint32_t tag, uint32_t sizeField, const std::string& payload) {
    Put32(m_stream, tag);
    Put32(m_stream, sizeField);
    m_stream += payload;
    return *this;
}

BigWriter& BigWriter::Bytes(const std::string& bytes) {
    m_stream += bytes;
    return *this;
}

std::vector<std::string> BigWriter::WriteArchives(const std::string& folder,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<size_t>& cuts) const {
    if (names.empty() || cuts.size() + 1 != names.size()) return {};
    std::vector<std::string> paths;
    size_t from = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : m_stream.size();
        // Cuts must not go backwards or past the end; equal cuts give an empty piece. Archives
        // written before a bad cut stay on disk.
        if (to < from || to > m_stream.size()) return {};
        paths.push_back(BigWriteFile(folder, names[i], m_stream.substr(from, to - from)));
        if (paths.back().empty()) return {};
        from = to;
    }
    return paths;
}

uint32_t BigWriter::Tag(const char (&chars)[5]) {
    // The step through uint8_t stops characters above 0x7F from sign-extending over the other
    // bytes. "ABCD" gives 0x44434241.
    return uint32_t(uint8_t(chars[0])) | uint32_t(uint8_t(chars[1])) << 8 |
           uint32_t(uint8_t(chars[2])) << 16 | uint32_t(uint8_t(chars[3])) << 24;
}

std::string BigWriter::Pattern(size_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles.
        b = char(state >> 24);
    }
    return bytes;
}

std::string BigWriteFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    std::string path = (std::filesystem::path(folder) / name).string();
    if (code || !WriteWholeFile(path, bytes)) return {};
    return path;
}
