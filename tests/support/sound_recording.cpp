/*
 * Runs a game process whose sound goes to a wave file and whose messages go to a channel file,
 * then turns both into data that tests can measure. While the process lives, a polling loop notes
 * how long each file is, and these pairs become the marks. Once it has ended, the wave bytes are
 * parsed and mixed down to mono floats, and the marks are converted from bytes to frames. FrameAt
 * uses the marks to turn a channel offset into a frame, which Rms, ToneLevel and Describe take as
 * their starting point.
 */
#include "tests/support/sound_recording.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Written into the sound configuration, used to turn seconds into bytes and stored as the
// recording's rate. The rate in the wave header is not read, so these uses must stay in step.
constexpr int kRate = 22050;

// A file that does not exist yet counts as empty, so polling can begin before the wave file is
// made.
size_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// Folds in the highest byte first: 01 02 00 00 gives 0x0201, or 513. The caller must make sure
// that four bytes are there.
uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

// Where the samples of a RIFF/WAVE file start, its channel count and bytes
// per frame; false while the header is not all there. The writer leaves the
// sizes open until the file is closed, so the data runs to the end of the file.
bool ParseHeader(const std::string& bytes, size_t* dataAt, int* channels, int* frameBytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    *channels = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Le32(bytes, at + 4);
        // The channel count lies 2 bytes into the chunk's body and the bytes per frame 12 bytes
        // in, hence at + 10 and at + 20 after the 8-byte chunk header.
        if (bytes.compare(at, 4, "fmt ") == 0 && at + 8 + 16 <= bytes.size()) {
            *channels = uint8_t(bytes[at + 10]) | uint8_t(bytes[at + 11]) << 8;
            *frameBytes = uint8_t(bytes[at + 20]) | uint8_t(bytes[at + 21]) << 8;
        } else if (bytes.compare(at, 4, "data") == 0) {
            *dataAt = at + 8;
            // Only 16-bit samples pass: 2 bytes per frame for mono, 4 for stereo. A data chunk
            // that comes before the format fails too, as the channel count is still 0.
            return *channels > 0 && *frameBytes == *channels * 2;
        }
        // The loop condition keeps at + 8 within the file, so this subtraction cannot wrap.
        if (size > bytes.size() - at - 8) return false;
        // RIFF chunks are padded to an even length: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace

size_t SoundRecording::FrameAt(size_t channelOffset) const {
    // Marks are in order of channel length. The byte at offset 100 is there only once the length
    // is at least 101, hence the strict comparison: with marks (100, 5000) and (140, 5600), offset
    // 99 gives 5000 and offset 100 gives 5600.
    for (const auto& [channelBytes, frames] : marks)
        if (channelBytes > channelOffset) return std::min(frames, samples.size());
    return samples.size();
}

double SoundRecording::Rms(size_t first, size_t count) const {
    const size_t end = std::min(samples.size(), first + count);
    // An empty range, or one that starts past the end, counts as silence and avoids a division by
    // zero.
    if (first >= end) return 0.0;
    double sum = 0.0;
    for (size_t i = first; i < end; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - first));
}

double SoundRecording::ToneLevel(size_t first, size_t count, double hz) const {
    const size_t end = std::min(samples.size(), first + count);
    if (first >= end || rate <= 0) return 0.0;
    // A Hann window keeps a loud tone nearby from leaking into the bin.
    double re = 0.0, im = 0.0, weight = 0.0;
    const double step = 2.0 * M_PI * hz / rate, n = double(end - first);
    for (size_t i = first; i < end; ++i) {
        const double t = double(i - first);
        // The weights rise from 0 to 1 in the middle and fall again: four frames get 0, 0.5, 1,
        // 0.5.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * t / n);
        re += w * samples[i] * std::cos(step * t);
        im += w * samples[i] * std::sin(step * t);
        weight += w;
    }
    // A matching sine of amplitude a sums to about a * weight / 2, so doubling and dividing by the
    // weight gives a back. Combining both sums makes the tone's phase irrelevant. A single frame
    // has weight 0 and yields 0.
    return weight > 0.0 ? 2.0 * std::hypot(re, im) / weight : 0.0;
}

std::string SoundRecording::Describe(size_t first, size_t count, const std::vector<double>& tones) const {
    std::string text;
    const size_t window = size_t(rate / 4);
    // At 22050 frames a second a window is 5512 frames. A rate below 4 makes it 0, and the loop
    // must not start then because it would not advance.
    for (size_t at = first; window > 0 && at < std::min(samples.size(), first + count); at += window) {
        char line[128];
        int n = std::snprintf(line, sizeof(line), "%7.2f s rms %.4f", double(at) / rate, Rms(at, window));
        double best = 0.0, bestHz = 0.0;
        for (double hz : tones) {
            const double level = ToneLevel(at, window, hz);
            // The strict comparison keeps the earlier of two equal tones; in pure silence the line
            // reads 0 Hz at 0.0000.
            if (level > best) best = level, bestHz = hz;
        }
        if (!tones.empty() && n > 0)
            std::snprintf(line + n, sizeof(line) - size_t(n), "  loudest tone %.0f Hz at %.4f", bestHz, best);
        text += line;
        text += '\n';
    }
    return text;
}

RecordedRun RunGameRecordingSound(const std::string& executable, const std::string& folder,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment, const std::string& stopAfter,
                                  double moreSeconds, int limitSeconds) {
    RecordedRun result;
    // The folder goes when this function returns, so all that the caller needs must be copied into
    // the result first.
    TempDir run;  // the lock, the channel, the sound and its configuration
    const std::string wave = run.Path() + "/sound.wav";
    const std::string channelPath = run.Path() + "/channel.txt";
    const std::string config = run.WriteFile("alsoft.conf",
                                             "[general]\ndrivers = wave\nchannels = mono\n"
                                             "sample-type = int16\nfrequency = " +
                                                 std::to_string(kRate) + "\n[wave]\nfile = " + wave + "\n");
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run.Path(), "SDL_VIDEODRIVER=offscreen",
                                    "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config,
                                    "GAME_DEBUG_CHANNEL=" + channelPath,
                                    // Real time: a fixed step would mix into a device of the game's own.
                                    "GAME_DEBUG_FIXED_STEP_MS="};
    // Drops each default that the caller sets as well. The compared name includes its equals sign,
    // so an entry for ALSOFT_CONFIG would not displace ALSOFT_CONF.
    std::erase_if(env, [&](const std::string& mine) {
        const std::string name = mine.substr(0, mine.find('=') + 1);
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& given) { return given.rfind(name, 0) == 0; });
    });
    env.insert(env.end(), environment.begin(), environment.end());
    const pid_t game = StartGameProcess(executable, arguments, env, folder);
    // With no process started, the result keeps its exit code of -1 and an empty recording.
    if (game <= 0) return result;

    // Marks hold byte counts while the game runs; the header's size is taken off at the end.
    std::vector<std::pair<size_t, size_t>> byteMarks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    size_t stopAtBytes = 0;
    bool stopping = false;
    std::string channel;
    size_t searched = 0;  // the channel before this was looked through
    while (std::chrono::steady_clock::now() < deadline) {
        // The channel file only grows: what was read stays.
        if (std::FILE* f = std::fopen(channelPath.c_str(), "rb")) {
            // Continues where the last read ended, so each pass appends only new bytes.
            if (std::fseek(f, long(channel.size()), SEEK_SET) == 0) {
                char buffer[4096];
                for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) channel.append(buffer, n);
            }
            std::fclose(f);
        }
        // Taken after the channel was read, so the sound length in a mark is not older than the
        // text it is paired with.
        const size_t soundBytes = FileSize(wave);
        // A mark is added only when the channel's length has changed, which keeps the sound length
        // seen first for that length.
        if (byteMarks.empty() || byteMarks.back().first != channel.size())
            byteMarks.emplace_back(channel.size(), soundBytes);
        if (!stopping && channel.find(stopAfter, searched) != std::string::npos) {
            stopping = true;
            // Two bytes per mono 16-bit frame: 1.5 seconds more are 1.5 * 22050 * 2 = 66150 bytes.
            stopAtBytes = soundBytes + size_t(moreSeconds * kRate * 2);
        }
        if (stopping && soundBytes >= stopAtBytes) break;
        // A quit line ends the wait at once, even if the extra sound is not complete.
        if (channel.find("\nquit\n", searched) != std::string::npos) break;
        // Steps back far enough to find a text split between two reads; 6 is the length of the
        // quit line with both line breaks. With a stopAfter of 10 characters and 100 bytes read,
        // the next search starts at 84.
        searched = channel.size() > stopAfter.size() + 6 ? channel.size() - stopAfter.size() - 6 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(game, SIGTERM);
    result.exitCode = WaitGameExit(game, kGameExitLimit);
    // Read afresh, since the game may have written more after the last poll.
    result.channel = ReadWholeFile(channelPath);

    const std::string bytes = ReadWholeFile(wave);
    size_t dataAt = 0;
    int channels = 0, frameBytes = 0;
    // The exit code and channel are already set here, so a run without a usable wave file still
    // reports them.
    if (!ParseHeader(bytes, &dataAt, &channels, &frameBytes)) return result;
    SoundRecording& sound = result.sound;
    sound.rate = kRate;
    // The division drops a frame that was cut off: 1003 data bytes at 2 per frame make 501 frames.
    const size_t frames = (bytes.size() - dataAt) / size_t(frameBytes);
    sound.samples.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            const size_t at = dataAt + f * size_t(frameBytes) + size_t(c) * 2;
            // The bytes are joined unsigned and then read as signed: 00 80 becomes -32768, which
            // ends up as -1.0 in a mono file.
            sum += int16_t(uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8));
        }
        sound.samples[f] = float(sum) / float(channels) / 32768.0f;
    }
    // Takes the header off each mark: with data at 44, a file length of 22094 bytes is frame
    // 11025, half a second in. Marks from before any samples were written become frame 0.
    for (const auto& [channelBytes, soundBytes] : byteMarks)
        sound.marks.emplace_back(channelBytes,
                                 soundBytes > dataAt ? (soundBytes - dataAt) / size_t(frameBytes) : 0);
    return result;
}
