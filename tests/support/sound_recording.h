// Runs the built game in real time and records what it plays: OpenAL Soft's
// wave writer (ALSOFT_DRIVERS=wave, configured through a file named by
// ALSOFT_CONF) mixes the game's sound into a file as a sound card would
// play it. The recording is tied to the debug channel: while the game runs,
// the channel's length and the recording's length are read together every
// few milliseconds, so that each channel line has its place in the sound
// (the frame the line came in sounds from about there on), however slowly
// the machine runs the game.
//
// The game's clock runs on real time here: with a fixed clock step the game
// mixes into a device of its own and nothing reaches the file.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct SoundRecording {
    int rate = 0;                // frames per second
    std::vector<float> samples;  // the channels mixed to one, -1 to 1
    // (channel bytes written, recording frames written), read together while the game ran.
    std::vector<std::pair<size_t, size_t>> marks;

    double Seconds() const { return rate > 0 ? double(samples.size()) / rate : 0.0; }
    // The frame of the recording that stood written when the channel first
    // held the byte at channelOffset (the end of the recording when it never did).
    size_t FrameAt(size_t channelOffset) const;
    // Root mean square of the frames [first, first + count), clipped to the recording.
    double Rms(size_t first, size_t count) const;
    // The amplitude of a sine of the given frequency in those frames (a
    // single-bin Fourier transform over them, Hann-windowed): a tone of
    // amplitude a gives about a, one a few tens of hertz away almost nothing.
    double ToneLevel(size_t first, size_t count, double hz) const;
    // One line per quarter second from first for count frames: its start in
    // seconds, its RMS and the loudest of the given tones, for failure messages.
    std::string Describe(size_t first, size_t count, const std::vector<double>& tones = {}) const;
};

struct RecordedRun {
    int exitCode = -1;
    std::string channel;  // the debug channel
    SoundRecording sound;
};

// Runs the executable in folder with the arguments, its channel in a file,
// its sound into a wave file (mono, 16-bit, 22050 frames a second), and the
// environment entries given (which replace the defaults). Once the channel
// holds stopAfter, the game runs on until the recording has grown by
// moreSeconds and is then ended with SIGTERM; it is killed after limitSeconds
// of wall-clock time in any case.
RecordedRun RunGameRecordingSound(const std::string& executable, const std::string& folder,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment, const std::string& stopAfter,
                                  double moreSeconds, int limitSeconds = 600);
