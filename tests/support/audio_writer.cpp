/*
 * Builds sound data as byte strings in memory: WAV files, the level's audio chunk and opcode
 * streams of definitions. The RIFF and opcode builders append to one member string and return
 * themselves, so calls chain and their order becomes the byte order. Build then puts the header in
 * front, since its size field needs the finished length. WriteAudioChunk joins a name table with
 * one base record per definition, and ReadChunkBytes goes the other way, moving a cursor through
 * such a string.
 */
#include "tests/support/audio_writer.h"

#include <algorithm>
#include <cstring>

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

namespace {

// Cuts or zero-fills text to exactly size bytes. A text of size bytes or more fills the field with
// no terminating zero, so a 32-character name leaves none in a 32-byte field.
std::string Field(const std::string& text, size_t size) {
    std::string f = text.substr(0, size);
    f.resize(size, '\0');
    return f;
}

}  // namespace

uint32_t ReadChunkBytes(void* chunkBytes, uint32_t count, void* destination) {
    auto* r = static_cast<ChunkBytes*>(chunkBytes);
    // Clamping to what is left makes a read at the end short rather than out of bounds: with 3
    // bytes left, a request for 8 returns 3, and the next returns 0. It relies on pos never being
    // beyond the size, or the unsigned subtraction would wrap.
    uint32_t n = uint32_t(std::min<size_t>(count, r->bytes->size() - r->pos));
    if (destination != nullptr) std::memcpy(destination, r->bytes->data() + r->pos, n);
    r->pos += n;
    return n;
}

std::string Samples16(const std::vector<int16_t>& samples) {
    std::string s(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        // Going through the unsigned type keeps the shift free of sign bits: -2 becomes 0xFFFE and
        // is stored as FE FF.
        const auto v = uint16_t(samples[i]);
        s[2 * i] = char(v & 0xFF);
        s[2 * i + 1] = char(v >> 8);
    }
    return s;
}

std::vector<int16_t> Ramp16(size_t count, int step, int start) {
    std::vector<int16_t> r(count);
    // The product and sum are unsigned because they may pass the 16-bit or even the 32-bit range,
    // where signed overflow would be undefined. With start 0 and step 1000, sample 33 is 33000,
    // which wraps to -32536.
    for (size_t i = 0; i < count; ++i) r[i] = int16_t(uint16_t(uint32_t(start) + uint32_t(i) * uint32_t(step)));
    return r;
}

RiffBuilder& RiffBuilder::Chunk(const std::string& tag, const std::string& bytes) {
    m_chunks += Field(tag, 4);
    // The size field counts the payload without its pad byte: 3 bytes give a field of 3, yet the
    // chunk takes 8 + 4 bytes.
    Put32(m_chunks, uint32_t(bytes.size()));
    m_chunks += bytes;
    if (bytes.size() & 1) m_chunks.push_back('\0');
    return *this;
}

RiffBuilder& RiffBuilder::Format(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint32_t length, uint16_t extraSize) {
    std::string f;
    // Bytes per sample frame over all channels: 2 channels of 16 bits give 4.
    uint16_t block = uint16_t(channels * bits / 8);
    Put16(f, formatTag);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * block);
    Put16(f, block);
    Put16(f, bits);
    if (length >= 18) Put16(f, extraSize);
    // Length 20 leaves two zero bytes after the extra size, and a length below 16 would cut fields
    // off.
    f.resize(length, '\0');
    return Chunk("fmt ", f);
}

std::string RiffBuilder::Build(const std::string& formType) const {
    std::string file = "RIFF";
    // The 4 stands for the form type; the "RIFF" tag and this field itself are not counted.
    // WriteWav with 4 data bytes has 24 + 12 bytes of chunks, so the field says 40 in a file of
    // 48.
    Put32(file, uint32_t(4 + m_chunks.size()));
    file += Field(formType, 4);
    return file + m_chunks;
}

std::string WriteWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
    return RiffBuilder().Format(1, channels, rate, bits).Chunk("data", data).Build();
}

std::string AudioBaseRecord(const AudioDefSpec& d) {
    // The fields must keep this order and width, as the record has no tags: 56 bytes up to
    // maxDistance, 24 envelope, 32 zeros, 12 duck, 96 names, 20 format and 12 closing words make
    // 252.
    std::string r = Field(d.name, 32);
    Put32(r, d.flags);
    Put32(r, uint32_t(d.priority));
    PutFloat(r, d.volume);
    PutFloat(r, d.pitchVariation);
    PutFloat(r, d.minDistance);
    PutFloat(r, d.maxDistance);
    for (float e : d.envelope) PutFloat(r, e);
    r.append(32, '\0');  // second parameter set
    for (float k : d.duck) PutFloat(r, k);
    r += Field(d.intro, 32) + Field(d.outro, 32) + Field(d.next, 32);
    uint16_t block = uint16_t(d.channels * d.bits / 8);
    Put16(r, 1);
    Put16(r, d.channels);
    Put32(r, d.rate);
    Put32(r, d.rate * block);
    Put16(r, block);
    Put16(r, d.bits);
    Put16(r, 0);
    Put16(r, 0);
    uint32_t bytes = uint32_t(d.data.size());
    Put32(r, bytes);
    // Number of sample frames; the test avoids dividing by zero when channels * bits is below 8.
    Put32(r, block != 0 ? bytes / block : 0);
    Put32(r, bytes != 0 || !d.streamName.empty() ? 1 : 0);
    return r;
}

std::string WriteAudioChunk(const std::vector<AudioDefSpec>& defs, uint32_t chunkWord) {
    std::vector<HashTableWriterItem> items;
    for (size_t i = 0; i < defs.size(); ++i) {
        std::vector<uint8_t> slot(4);
        // The table's value for a name is its index, low byte first: index 258 is stored as 02 01
        // 00 00.
        for (int b = 0; b < 4; ++b) slot[b] = uint8_t(i >> (8 * b));
        items.push_back({defs[i].name, slot});
    }
    std::vector<uint8_t> table = WriteHashTableImage(items, uint32_t(defs.size() / 2 + 3), 0x5EEDu, 4);
    std::string chunk;
    Put32(chunk, uint32_t(table.size()));
    chunk.append(table.begin(), table.end());
    Put32(chunk, uint32_t(defs.size()));
    Put32(chunk, chunkWord);
    for (const AudioDefSpec& d : defs) {
        chunk += AudioBaseRecord(d);
        // This flag alone picks the layout after the record: a 128-byte stream name with a counted
        // list of 32-byte names, or the raw samples.
        if (d.flags & 0x40) {
            chunk += Field(d.streamName, 128);
            Put32(chunk, uint32_t(d.follow.size()));
            for (const std::string& f : d.follow) chunk += Field(f, 32);
        } else {
            chunk += d.data;
        }
    }
    return chunk;
}

std::string AudioDefFileWriter::Name32(const std::string& name) { return Field(name, 32); }

std::string AudioDefFileWriter::Word(uint32_t value) {
    std::string s;
    Put32(s, value);
    return s;
}

std::string AudioDefFileWriter::Float(float value) {
    std::string s;
    PutFloat(s, value);
    return s;
}

AudioDefFileWriter& AudioDefFileWriter::Op(uint32_t opcode, const std::string& operands, int64_t n) {
    Put32(m_stream, opcode);
    // A negative n stands for the operands' own size. The calls that pass 0 still append their
    // operands, so Volume writes 12 bytes: opcode 6, length 0 and the float.
    Put32(m_stream, uint32_t(n < 0 ? int64_t(operands.size()) : n));
    m_stream += operands;
    return *this;
}

AudioDefFileWriter& AudioDefFileWriter::Begin(const std::string& name) { return Op(3, Name32(name), 0); }
AudioDefFileWriter& AudioDefFileWriter::Commit() { return Op(4); }
AudioDefFileWriter& AudioDefFileWriter::Volume(float db) { return Op(6, Float(db), 0); }
AudioDefFileWriter& AudioDefFileWriter::Flags(uint32_t flags) { return Op(11, Word(flags), 0); }
AudioDefFileWriter& AudioDefFileWriter::Priority(int32_t priority) { return Op(14, Word(uint32_t(priority)), 0); }
AudioDefFileWriter& AudioDefFileWriter::SelectGroup(const std::string& name) { return Op(16, Name32(name), 0); }
AudioDefFileWriter& AudioDefFileWriter::BeginGroup(const std::string& name) { return Op(17, Name32(name), 0); }
AudioDefFileWriter& AudioDefFileWriter::CommitGroup() { return Op(18); }
AudioDefFileWriter& AudioDefFileWriter::End() { return Op(2); }

AudioDefFileWriter& AudioDefFileWriter::Follow(const std::vector<std::string>& names) {
    std::string operands = Word(uint32_t(names.size()));
    for (const std::string& n : names) operands += Name32(n);
    return Op(20, operands, 0);
}

AudioDefFileWriter& AudioDefFileWriter::Path(const std::string& path) {
    std::string bytes = path;
    // The terminator goes in before the padding, so there is always at least one zero: "abc" takes
    // 4 bytes and "abcd" takes 8.
    bytes.push_back('\0');
    while (bytes.size() % 4) bytes.push_back('\0');
    return Op(21, bytes);
}

// Both counts are written as given and are not compared with the opcodes in the stream, so a
// caller must keep them in step itself.
std::string AudioDefFileWriter::Build(uint32_t definitions, uint32_t groups, uint32_t version) const {
    std::string file;
    Put32(file, version);
    Put32(file, definitions);
    Put32(file, groups);
    Put32(file, uint32_t(m_stream.size()));
    return file + m_stream;
}
