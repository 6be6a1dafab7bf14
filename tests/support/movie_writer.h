// Writes small movies for tests with FFmpeg's own encoders: MPEG-4 pictures
// and, when asked, 16-bit PCM sound, in an AVI container (the player probes
// the content, so the file may carry any name, ".pcv" among them).
//
// Frame i is light in its top half and dark in its bottom half, so a test
// sees which way up a picture arrived; its sound is a 440 Hz tone.
#pragma once
#include <string>

struct MovieSpec {
    int width = 64;
    int height = 48;
    int framesPerSecond = 25;
    int frames = 25;
    int sampleRate = 0;  // 0: no sound
    int channels = 1;
    bool movingBar = false;  // a bar crossing the picture from left to right, dark on light and light on dark
};

// Answers false with the reason in *error when the movie could not be written.
bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error);
