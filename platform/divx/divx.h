// Our stand-in for the DivX movie library, on FFmpeg.
//
// The movie player calls these operations by the library's names. Any file
// FFmpeg can open plays (the engine asks for ".pcv" names); its first video
// stream is decoded frame by frame into the caller's buffer as 32-bit BGRA,
// rows bottom-up, and its first audio stream into 16-bit PCM (at most two
// channels) handed out in chunks the size of the caller's buffer.
//
//   OpenDivxFile / CloseDivxFile     a handle (0: failed, see DivxGetLastError)
//   DivxGetContentInfo               size, frames per second, frame count (from the
//                                    stream, else duration x frames per second),
//                                    current frame, the sound's format
//   DivxSetVideoBuffer, DivxDoFrame  decode the next picture: 0, DIVX_END_OF_FILE, or an error
//   DivxNextFrame, DivxGotoFrame     count on; go back (frame 0: the start)
//   DivxSetAudioBuffer, DivxNextAudioChunk   the next sound bytes, at most the buffer's capacity
//
// A handle decodes only what it is asked for: pictures once it has a video
// buffer, sound once it has a sound destination, so a player may read the
// pictures and the sound of one file through two handles.
#pragma once
#include <cstdint>

using DivxHandle = uintptr_t;

constexpr int DIVX_OK = 0;
constexpr int DIVX_END_OF_FILE = 101;
constexpr int DIVX_OUTPUT_BGRA32 = 4;

// Error codes.
enum : int32_t {
    DIVX_ERROR_NONE = 0,
    DIVX_ERROR_OPEN = 1,         // the file could not be opened or read
    DIVX_ERROR_NO_VIDEO = 2,     // no video stream
    DIVX_ERROR_CODEC = 3,        // no decoder for the stream
    DIVX_ERROR_DECODE = 4,       // a frame could not be decoded
    DIVX_ERROR_BAD_HANDLE = 5,
    DIVX_ERROR_NO_BUFFER = 6,    // no video buffer set
    DIVX_ERROR_SIZE = 7,         // the picture is too large
};

struct DivxContentInfo {
    uint32_t width;
    uint32_t height;
    double framesPerSecond;
    uint32_t frameCount;
    uint32_t currentFrame;
    uint32_t reserved0;
    uint32_t channels;
    uint32_t samplesPerSecond;
    uint32_t bitsPerSample;
    uint32_t reserved1[2];
    uint32_t hasSound;
};

struct DivxError {
    int32_t code;
};

void DivxSetNumAudVidBuffers(int audioBuffers, int videoBuffers, int bufferBytes);
DivxHandle OpenDivxFile(const char* path);
int DivxGetContentInfo(DivxHandle handle, DivxContentInfo* info);
int DivxSetOutputVideoFormat(DivxHandle handle, int format);
int DivxModeSet(DivxHandle handle, int mode);
int DivxSetVideoBuffer(DivxHandle handle, void* buffer);
int DivxDoFrame(DivxHandle handle);
int DivxNextFrame(DivxHandle handle);
int DivxGotoFrame(DivxHandle handle, uint32_t frame);
// The next sound chunk goes to destination, never more than capacity bytes.
int DivxSetAudioBuffer(DivxHandle handle, void* destination, uint32_t capacity);
// 0 when a chunk was delivered (its size in *bytes); non-zero when there is no more sound.
int DivxNextAudioChunk(DivxHandle handle, uint32_t* bytes);
int DivxGetLastError(int reserved, DivxError* error);
// The error's text, at most size - 1 characters.
int DivxFormatErrorMessage(int reserved, int32_t code, char* text, int size);
void CloseDivxFile(DivxHandle handle);
