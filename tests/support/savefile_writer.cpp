/*
 * Puts together save containers and options content, and takes them apart again, with zlib and
 * plain byte appends. Build deflates the content, takes the checksum of the deflated bytes and
 * puts the header in front; Raw and BuildWithLength let a caller give header fields that do not
 * match. OptionsWriter appends records to one string, and FindOptionRecord walks such a string by
 * the length fields.
 */
#include "tests/support/savefile_writer.h"

#include <zlib.h>

#include <cstring>

#include "tests/support/little_endian.h"

namespace {
uint32_t RotateLeft(uint32_t value, uint32_t shift) {
    // Shifting a 32-bit value by 32 is undefined, so a rest of 0 is answered apart.
    shift %= 32;
    return shift == 0 ? value : (value << shift) | (value >> (32 - shift));
}
}  // namespace

namespace SaveFileWriter {
// Each byte is sign-extended and rotated by its position before it is mixed in, so order counts;
// the byte count goes in last. "ab" gives 0x61 ^ 0xC4 = 0xA5, then ^ 8 = 0xAD. An empty body gives
// 0.
uint32_t Checksum(const std::string& body) {
    uint32_t n = 0;
    uint32_t v = 0;
    for (char c : body) {
        int32_t s = static_cast<signed char>(c);
        v ^= RotateLeft(uint32_t(s), n);
        ++n;
    }
    return v ^ RotateLeft(n, n);
}

std::string Deflate(const std::string& content) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(content.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call has to finish the stream, which is why the output was sized with deflateBound
    // beforehand.
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string Raw(uint32_t checksum, uint32_t length, const std::string& body) {
    std::string out;
    Put32(out, checksum);
    Put32(out, length);
    return out + body;
}

std::string Build(const std::string& content) {
    return BuildWithLength(content, uint32_t(content.size()));
}

std::string BuildWithLength(const std::string& content, uint32_t length) {
    std::string body = Deflate(content);
    return Raw(Checksum(body), length, body);
}

// Reads past the header without checking either field. A stream that is cut short makes inflate
// stop with an error once the input runs out, which ends the loop and gives "<bad>".
std::string Inflate(const std::string& file) {
    if (file.size() < 8) return "<bad>";
    z_stream stream{};
    inflateInit2(&stream, 15);
    std::string out;
    char block[4096];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + 8));
    stream.avail_in = uInt(file.size() - 8);
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof(block);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(block, sizeof(block) - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "<bad>";
}
}  // namespace SaveFileWriter

OptionsWriter::OptionsWriter(uint32_t magic) {
    Put32(m_bytes, magic);
}

OptionsWriter& OptionsWriter::Record(uint32_t hash, uint16_t type, uint16_t length, const std::string& data) {
    Put32(m_bytes, hash);
    Put16(m_bytes, type);
    Put16(m_bytes, length);
    m_bytes += data;
    return *this;
}

OptionsWriter& OptionsWriter::Record(uint32_t hash, uint16_t type, const std::string& data) {
    // The length field has 16 bits, so it matches data of up to 65535 bytes.
    return Record(hash, type, uint16_t(data.size()), data);
}

// The typed writers fix the type word: 0 integer, 1 float, 2 boolean in one byte, 3 text with its
// NUL counted in the length.
OptionsWriter& OptionsWriter::Int(uint32_t hash, int32_t value) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &value, 4);
    return Record(hash, 0, data);
}

OptionsWriter& OptionsWriter::Float(uint32_t hash, float value) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &value, 4);
    return Record(hash, 1, data);
}

OptionsWriter& OptionsWriter::Bool(uint32_t hash, bool value) {
    return Record(hash, 2, std::string(1, value ? '\1' : '\0'));
}

OptionsWriter& OptionsWriter::Text(uint32_t hash, const std::string& text) {
    return Record(hash, 3, text + std::string(1, '\0'));
}

OptionsWriter& OptionsWriter::Bytes(const std::string& raw) {
    m_bytes += raw;
    return *this;
}

std::string FindOptionRecord(const std::string& content, uint32_t hash) {
    // Starts behind the 4-byte magic. A record with 4 data bytes at offset 4 puts the next one at
    // 16.
    for (size_t at = 4; at + 8 <= content.size();) {
        uint32_t h = 0;
        std::memcpy(&h, content.data() + at, 4);
        const size_t length = size_t(uint8_t(content[at + 6]) | uint8_t(content[at + 7]) << 8);
        if (at + 8 + length > content.size()) break;
        if (h == hash) return content.substr(at + 8, length);
        at += 8 + length;
    }
    return {};
}
