// Writers of the sound formats the game reads, for tests and the sample data:
//
//   WriteWav / RiffBuilder   RIFF/WAVE files, plain or with any chunks in any order
//   WriteAudioChunk          the level's audio chunk (tag 0xDEAFDEAF): name table,
//                            definition records, sample data or stream names
//   AudioDefFileWriter       audio definition files of version 1 (an opcode stream)
//   Samples16                16-bit PCM samples as bytes
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t AUDIO_CHUNK_TAG = 0xDEAFDEAFu;

std::string Samples16(const std::vector<int16_t>& samples);
// A mono 16-bit ramp whose every sample differs from its neighbours: sample i = (i * step) wrapped.
std::vector<int16_t> Ramp16(size_t count, int step, int start = 0);

// A RIFF file: the form type, then the chunks in the order added (odd sizes padded).
class RiffBuilder {
  public:
    RiffBuilder& Chunk(const std::string& tag, const std::string& bytes);
    // A "fmt " chunk of the given byte length (16, 18 or 20) for the format.
    RiffBuilder& Format(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t length = 16,
                        uint16_t extraSize = 0);
    std::string Build(const std::string& formType = "WAVE") const;

  private:
    std::string m_chunks;
};

// A plain PCM WAV file.
std::string WriteWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data);

struct AudioDefSpec {
    std::string name;
    uint32_t flags = 0;
    int32_t priority = 15;
    float volume = 0.0f;
    float pitchVariation = 0.0f;
    float minDistance = 20.0f;
    float maxDistance = 500.0f;
    float envelope[6] = {};  // delay, attack, hold, decay, release, sustain
    float duck[3] = {};      // depth, attack, release
    std::string intro, outro, next;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    std::string data;  // samples (not streamed)
    // Streamed definitions (flags 0x40).
    std::string streamName;
    std::vector<std::string> follow;
};

// Reads a chunk payload held in a string, as the audio system's chunk reader
// reads the level loader's stream (destination null: skips).
struct ChunkBytes {
    const std::string* bytes;
    size_t pos = 0;
};
uint32_t ReadChunkBytes(void* chunkBytes, uint32_t count, void* destination);

// The chunk payload; the name table maps each name to its index in defs.
std::string WriteAudioChunk(const std::vector<AudioDefSpec>& defs, uint32_t chunkWord = 0);
// The 252-byte base record of a definition.
std::string AudioBaseRecord(const AudioDefSpec& def);

// Builds an audio definition file opcode by opcode.
class AudioDefFileWriter {
  public:
    // Any opcode with its operand bytes; the length field says n (default: the operands' size).
    AudioDefFileWriter& Op(uint32_t opcode, const std::string& operands = "", int64_t n = -1);
    AudioDefFileWriter& Begin(const std::string& name);  // 3
    AudioDefFileWriter& Commit();                        // 4
    AudioDefFileWriter& Volume(float db);                // 6
    AudioDefFileWriter& Flags(uint32_t flags);           // 11
    AudioDefFileWriter& Priority(int32_t priority);      // 14
    AudioDefFileWriter& SelectGroup(const std::string& name);  // 16
    AudioDefFileWriter& BeginGroup(const std::string& name);   // 17
    AudioDefFileWriter& CommitGroup();                         // 18
    AudioDefFileWriter& Follow(const std::vector<std::string>& names);  // 20
    AudioDefFileWriter& Path(const std::string& path);                  // 21
    AudioDefFileWriter& End();                                          // 2
    // The file: version, D, G, the stream's size, the stream.
    std::string Build(uint32_t definitions, uint32_t groups, uint32_t version = 1) const;
    const std::string& Stream() const { return m_stream; }

    static std::string Name32(const std::string& name);
    static std::string Word(uint32_t value);
    static std::string Float(float value);

  private:
    std::string m_stream;
};
