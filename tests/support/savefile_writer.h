// Builds save container files and options records byte by byte, apart from
// the game's own writer, so that tests can hand the reader exact, damaged or
// hostile inputs.
//
// Container: u32 checksum (of every byte from offset 8 on), u32 uncompressed
// length, one zlib stream (level 9, window bits 15, memory level 8).
// Options content: u32 magic "0tpo", then records {u32 hash, u16 type, u16
// length, data}.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace SaveFileWriter {
// The container checksum of the bytes that follow the 8-byte header.
uint32_t Checksum(const std::string& body);
// A zlib stream of content with the container's settings.
std::string Deflate(const std::string& content);
// Header (checksum, length) followed by body, as given.
std::string Raw(uint32_t checksum, uint32_t length, const std::string& body);
// A well-formed container of content.
std::string Build(const std::string& content);
// A well-formed container whose length field says length (the checksum does
// not cover the header, so it stays right).
std::string BuildWithLength(const std::string& content, uint32_t length);
// The content of a container, or "<bad>" when its stream does not inflate.
std::string Inflate(const std::string& file);
}  // namespace SaveFileWriter

// Options file content, record by record.
class OptionsWriter {
  public:
    explicit OptionsWriter(uint32_t magic = 0x6F707430);
    // A record with an explicit length field (which may disagree with data).
    OptionsWriter& Record(uint32_t hash, uint16_t type, uint16_t length, const std::string& data);
    OptionsWriter& Record(uint32_t hash, uint16_t type, const std::string& data);
    OptionsWriter& Int(uint32_t hash, int32_t value);
    OptionsWriter& Float(uint32_t hash, float value);
    OptionsWriter& Bool(uint32_t hash, bool value);
    OptionsWriter& Text(uint32_t hash, const std::string& text);  // text and its NUL
    OptionsWriter& Bytes(const std::string& raw);                 // anything, as is
    const std::string& Content() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// The length of the options record of the key bindings
// ("&m_control->m_inputActions"): two columns of 35 key codes.
constexpr uint32_t kBindingsSize = 280;

// The data of the first record with the name hash in options content, or
// empty when there is none (a record that runs past the end ends the search).
std::string FindOptionRecord(const std::string& content, uint32_t hash);

// The value stored at the offset of a record's data, or zero when the data is too short for it.
template <class T>
T ValueAt(const std::string& bytes, size_t offset) {
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}
