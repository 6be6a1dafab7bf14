/*
 * Plays movie files through FFmpeg behind a small handle-based interface. OpenDivxFile builds a
 * Movie with the decoders and converters, and the handle it returns is that Movie's address.
 * DivxDoFrame and DivxNextAudioChunk both pull packets through ReadPacket, which queues video
 * packets still compressed and turns sound into PCM at once, so either call may store data for the
 * other. DivxGotoFrame seeks and then throws away everything stored or half decoded. Buffers set
 * by the caller stay the caller's, and setting one is also what switches on that kind of decoding.
 */
#include "platform/divx/divx.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Kept per thread, so the code must be asked for on the thread whose call failed. OpenDivxFile
// clears it; other calls that succeed leave the previous code in place.
thread_local int32_t g_lastError = DIVX_ERROR_NONE;
constexpr uint32_t kMaxSide = 8192;
// Sound decoded ahead of what the player took is kept up to this much.
constexpr size_t kMaxQueuedSound = 8u << 20;

// Hands the code back so that a failing call can record and return it in one statement.
int Fail(int32_t code) {
    g_lastError = code;
    return code;
}

// One open movie. The members are filled step by step in OpenDivxFile, and a null pointer means
// that step was not reached or that the movie has no such part.
struct Movie {
    AVFormatContext* format = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::deque<AVPacket*> videoPackets;  // read while looking for sound
    std::vector<uint8_t> sound;          // 16-bit PCM not yet handed out
    // Bytes at the front of `sound` already handed out. The unread amount is sound.size() -
    // soundTaken, so this must not pass the size.
    size_t soundTaken = 0;
    // The three end marks stay set until ResetDecoding clears them: one for the file, and one for
    // each decoder that was told no more packets will come.
    bool demuxDone = false;
    bool videoFlushed = false;
    bool audioFlushed = false;
    // Caller's memory, not freed here. It must hold width * height * 4 bytes, which is 1,228,800
    // for 640 x 480.
    uint8_t* videoBuffer = nullptr;
    uint8_t* audioDestination = nullptr;
    uint32_t audioCapacity = 0;
    DivxContentInfo info{};

    // FFmpeg's free functions accept null members, so OpenDivxFile can delete a Movie after any
    // failed step.
    ~Movie() {
        for (AVPacket* p : videoPackets) av_packet_free(&p);
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        sws_freeContext(scaler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }
};

Movie* Get(DivxHandle handle) { return reinterpret_cast<Movie*>(handle); }

// Returns an opened decoder that the caller must free, or null when no decoder exists or it will
// not open. A half-made context is freed before returning.
AVCodecContext* OpenDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr || avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// Converts the decoder's frame of sound to interleaved 16-bit and queues it.
void QueueSound(Movie* m, AVFrame* f) {
    if (m->resampler == nullptr) return;
    // An upper bound for the converted samples, counting those the resampler still holds. The
    // queue grows by this much first and is cut back to the real count below.
    int outSamples = swr_get_out_samples(m->resampler, f->nb_samples);
    if (outSamples <= 0) return;
    const size_t frameBytes = size_t(m->info.channels) * 2;
    // A frame that would push the unread bytes past the limit is dropped whole. For 44,100 Hz
    // stereo the limit is about 47 seconds: 8,388,608 / 176,400.
    if (m->sound.size() - m->soundTaken + size_t(outSamples) * frameBytes > kMaxQueuedSound) return;
    size_t at = m->sound.size();
    m->sound.resize(at + size_t(outSamples) * frameBytes);
    uint8_t* out = m->sound.data() + at;
    int got = swr_convert(m->resampler, &out, outSamples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    // A negative result means the conversion failed; counting it as 0 leaves the queue as it was.
    m->sound.resize(at + size_t(std::max(got, 0)) * frameBytes);
}

// Takes out everything the decoder has ready, so that it can accept the next packet. It uses the
// frame that DivxDoFrame uses too, so that frame must hold no picture still needed when packets
// are read.
void DrainAudio(Movie* m) {
    while (avcodec_receive_frame(m->audio, m->frame) == 0) {
        QueueSound(m, m->frame);
        av_frame_unref(m->frame);
    }
}

// Reads one packet: video is kept for the picture, sound is decoded at once.
// False at the end of the file.
bool ReadPacket(Movie* m) {
    // True means only that a packet was consumed, perhaps one of a stream nobody wants. Callers
    // therefore loop and check their own queue. A read error ends the file just as its real end
    // does.
    if (m->demuxDone) return false;
    if (av_read_frame(m->format, m->packet) < 0) {
        m->demuxDone = true;
        return false;
    }
    // A handle keeps only what it is asked for: pictures once it has a video
    // buffer, sound once it has a sound destination (a player may read the
    // two through two handles on one file).
    if (m->packet->stream_index == m->videoStream) {
        // The queue holds its own reference, because the shared packet is released below for the
        // next read. DivxDoFrame, ResetDecoding or the destructor frees it.
        if (m->videoBuffer != nullptr) m->videoPackets.push_back(av_packet_clone(m->packet));
    } else if (m->audio != nullptr && m->audioDestination != nullptr && m->packet->stream_index == m->audioStream) {
        if (avcodec_send_packet(m->audio, m->packet) == 0) DrainAudio(m);
    }
    av_packet_unref(m->packet);
    return true;
}

// Must follow a successful seek: queued packets and sound belong to the old position. Flushing
// also lets a decoder that had been drained to its end take packets again.
void ResetDecoding(Movie* m) {
    for (AVPacket* p : m->videoPackets) av_packet_free(&p);
    m->videoPackets.clear();
    m->sound.clear();
    m->soundTaken = 0;
    m->demuxDone = m->videoFlushed = m->audioFlushed = false;
    avcodec_flush_buffers(m->video);
    if (m->audio != nullptr) avcodec_flush_buffers(m->audio);
}

}  // namespace

// Does nothing, since the queues here grow as needed.
void DivxSetNumAudVidBuffers(int, int, int) {}

// A missing or undecodable video stream fails the open, while unusable sound only leaves the movie
// silent. Each failure deletes the Movie, records a code and returns 0.
DivxHandle OpenDivxFile(const char* path) {
    g_lastError = DIVX_ERROR_NONE;
    if (path == nullptr) {
        Fail(DIVX_ERROR_OPEN);
        return 0;
    }
    auto* m = new Movie();
    if (avformat_open_input(&m->format, path, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(m->format, nullptr) < 0) {
        delete m;
        Fail(DIVX_ERROR_OPEN);
        return 0;
    }
    // FFmpeg picks the stream it rates best, which need not be the first in the file.
    m->videoStream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m->videoStream < 0) {
        delete m;
        Fail(DIVX_ERROR_NO_VIDEO);
        return 0;
    }
    AVStream* vs = m->format->streams[m->videoStream];
    m->video = OpenDecoder(vs);
    if (m->video == nullptr) {
        delete m;
        Fail(DIVX_ERROR_CODEC);
        return 0;
    }
    // With both sides at most 8192, a row is at most 32,768 bytes and a picture 268,435,456, so
    // the row arithmetic in DivxDoFrame fits an int.
    if (m->video->width <= 0 || m->video->height <= 0 || uint32_t(m->video->width) > kMaxSide ||
        uint32_t(m->video->height) > kMaxSide) {
        delete m;
        Fail(DIVX_ERROR_SIZE);
        return 0;
    }
    DivxContentInfo& info = m->info;
    info.width = uint32_t(m->video->width);
    info.height = uint32_t(m->video->height);
    // The average rate is preferred, and the stream's base rate stands in when it is unknown. A
    // rate of 30000/1001 gives about 29.97; with neither known the value is 0.
    AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    info.framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    // The container's own count wins. Without it, the length and rate give an estimate, and if
    // those are unknown too the count stays 0.
    if (vs->nb_frames > 0) {
        info.frameCount = uint32_t(std::min<int64_t>(vs->nb_frames, UINT32_MAX));
    } else if (m->format->duration > 0 && info.framesPerSecond > 0.0) {
        // The duration is in microseconds: 10,000,000 at 25 frames per second makes 250.
        double frames = double(m->format->duration) / AV_TIME_BASE * info.framesPerSecond;
        info.frameCount = uint32_t(std::min(std::lround(frames), long(UINT32_MAX)));
    }
    m->audioStream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m->audioStream >= 0) {
        m->audio = OpenDecoder(m->format->streams[m->audioStream]);
        if (m->audio != nullptr && m->audio->sample_rate > 0 && m->audio->ch_layout.nb_channels > 0) {
            // Sound with more than two channels is mixed down to two by the resampler. The sample
            // rate is the same on both sides, so only layout and sample format change.
            info.channels = std::min(m->audio->ch_layout.nb_channels, 2);
            info.samplesPerSecond = uint32_t(m->audio->sample_rate);
            info.bitsPerSample = 16;
            AVChannelLayout out;
            av_channel_layout_default(&out, int(info.channels));
            if (swr_alloc_set_opts2(&m->resampler, &out, AV_SAMPLE_FMT_S16, m->audio->sample_rate,
                                    &m->audio->ch_layout, m->audio->sample_fmt, m->audio->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(m->resampler) < 0)
                swr_free(&m->resampler);
        }
        // Dropping the decoder here keeps one rule for the rest of the code: a non-null `audio`
        // comes with a working resampler and at least one channel.
        if (m->resampler == nullptr) {
            avcodec_free_context(&m->audio);
            info.channels = info.samplesPerSecond = info.bitsPerSample = 0;
        }
        info.hasSound = m->resampler != nullptr ? 1 : 0;
    }
    // Source and target sizes are equal, so this converts only the pixel format, to BGRA.
    m->scaler = sws_getContext(m->video->width, m->video->height, m->video->pix_fmt, m->video->width,
                               m->video->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m->frame = av_frame_alloc();
    m->packet = av_packet_alloc();
    if (m->scaler == nullptr || m->frame == nullptr || m->packet == nullptr) {
        delete m;
        Fail(DIVX_ERROR_CODEC);
        return 0;
    }
    return reinterpret_cast<DivxHandle>(m);
}

// A handle of 0 is a null pointer, and deleting that does nothing.
void CloseDivxFile(DivxHandle handle) { delete Get(handle); }

// Copies the facts gathered at opening. Only currentFrame changes later, through DivxNextFrame and
// DivxGotoFrame; decoding a picture does not move it.
int DivxGetContentInfo(DivxHandle handle, DivxContentInfo* info) {
    Movie* m = Get(handle);
    if (m == nullptr || info == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    *info = m->info;
    return DIVX_OK;
}

// BGRA is the one format produced, so this only checks the request and stores nothing.
int DivxSetOutputVideoFormat(DivxHandle handle, int format) {
    if (Get(handle) == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    return format == DIVX_OUTPUT_BGRA32 ? DIVX_OK : Fail(DIVX_ERROR_CODEC);
}

int DivxModeSet(DivxHandle handle, int) { return Get(handle) != nullptr ? DIVX_OK : Fail(DIVX_ERROR_BAD_HANDLE); }

// Also starts the keeping of video packets. Those read before a buffer was set are gone, and null
// stops the keeping again.
int DivxSetVideoBuffer(DivxHandle handle, void* buffer) {
    Movie* m = Get(handle);
    if (m == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    m->videoBuffer = static_cast<uint8_t*>(buffer);
    return DIVX_OK;
}

// Asks the decoder for a picture first and feeds it one packet only when it wants more input. One
// packet need not yield one picture, so the loop runs until a picture, the end or an error comes
// out.
int DivxDoFrame(DivxHandle handle) {
    Movie* m = Get(handle);
    if (m == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    if (m->videoBuffer == nullptr) return Fail(DIVX_ERROR_NO_BUFFER);
    for (;;) {
        int r = avcodec_receive_frame(m->video, m->frame);
        if (r == 0) {
            // Bottom-up rows: the picture's top row is the buffer's last.
            const int stride = int(m->info.width) * 4;
            // For 640 x 480 the row length is 2560 and the last row starts at 479 * 2560 =
            // 1,226,240. The negative stride then walks upwards from there.
            uint8_t* last = m->videoBuffer + size_t(m->info.height - 1) * size_t(stride);
            uint8_t* planes[1] = {last};
            int strides[1] = {-stride};
            // The scaler and the caller's buffer were sized at opening. A picture of another size
            // is not written and counts as a decoding error.
            bool sameSize = m->frame->width == int(m->info.width) && m->frame->height == int(m->info.height);
            if (sameSize)
                sws_scale(m->scaler, m->frame->data, m->frame->linesize, 0, m->frame->height, planes, strides);
            av_frame_unref(m->frame);
            return sameSize ? DIVX_OK : Fail(DIVX_ERROR_DECODE);
        }
        if (r == AVERROR_EOF) return DIVX_END_OF_FILE;
        if (r != AVERROR(EAGAIN)) return Fail(DIVX_ERROR_DECODE);
        // Sound packets met on the way are decoded into the sound queue if a destination is set.
        while (m->videoPackets.empty() && ReadPacket(m)) {
        }
        if (!m->videoPackets.empty()) {
            AVPacket* p = m->videoPackets.front();
            m->videoPackets.pop_front();
            int sent = avcodec_send_packet(m->video, p);
            av_packet_free(&p);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return Fail(DIVX_ERROR_DECODE);
        } else if (!m->videoFlushed) {
            // The null packet tells the decoder that the input is over, so it gives out the
            // pictures it held back for reordering. It is sent once, and the loop then collects
            // them.
            m->videoFlushed = true;
            avcodec_send_packet(m->video, nullptr);
        } else {
            return DIVX_END_OF_FILE;
        }
    }
}

// Only counts; DivxDoFrame moves through the pictures by itself.
int DivxNextFrame(DivxHandle handle) {
    Movie* m = Get(handle);
    if (m == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    ++m->info.currentFrame;
    return DIVX_OK;
}

// Stream -1 makes the target microseconds: frame 50 at 25 frames per second is 2,000,000. Seeking
// backward finds a point at or before it where decoding can start. The queues are cleared only
// after the seek succeeded.
int DivxGotoFrame(DivxHandle handle, uint32_t frame) {
    Movie* m = Get(handle);
    if (m == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    int64_t target = 0;
    if (frame > 0 && m->info.framesPerSecond > 0.0)
        target = int64_t(double(frame) / m->info.framesPerSecond * AV_TIME_BASE);
    if (av_seek_frame(m->format, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return Fail(DIVX_ERROR_DECODE);
    ResetDecoding(m);
    m->info.currentFrame = frame;
    return DIVX_OK;
}

// Like the video buffer, a destination also switches on decoding for its kind; sound packets read
// before that are dropped.
int DivxSetAudioBuffer(DivxHandle handle, void* destination, uint32_t capacity) {
    Movie* m = Get(handle);
    if (m == nullptr) return Fail(DIVX_ERROR_BAD_HANDLE);
    m->audioDestination = static_cast<uint8_t*>(destination);
    m->audioCapacity = capacity;
    return DIVX_OK;
}

// Returns 1 whenever no bytes are delivered, whether for bad arguments, a silent movie or the end
// of the sound, and records no error code.
int DivxNextAudioChunk(DivxHandle handle, uint32_t* bytes) {
    Movie* m = Get(handle);
    if (bytes != nullptr) *bytes = 0;
    if (m == nullptr || m->audio == nullptr || m->audioDestination == nullptr || bytes == nullptr) return 1;
    // 2 for mono and 4 for stereo, never 0 while `audio` exists. A stereo buffer of 1002 bytes
    // thus has room for 1000.
    const size_t frameBytes = size_t(m->info.channels) * 2;
    // Whole sample frames only, never more than the buffer holds.
    const size_t room = m->audioCapacity / frameBytes * frameBytes;
    if (room == 0) return 1;
    // Chunks of up to 64 KB, as the player's buffers are sized for.
    const size_t wanted = std::min<size_t>(room, 65536);
    // Reads on until enough sound is queued or the file ends. The decoder is then drained once for
    // its last samples, and the following pass leaves the loop.
    while (m->sound.size() - m->soundTaken < wanted) {
        if (ReadPacket(m)) continue;
        if (m->audioFlushed) break;
        m->audioFlushed = true;
        if (avcodec_send_packet(m->audio, nullptr) == 0) DrainAudio(m);
    }
    // The 64 KB mark limits the reading, not the delivery: with room for 200,000 bytes and 150,000
    // queued, all 150,000 go out.
    size_t n = std::min(room, (m->sound.size() - m->soundTaken) / frameBytes * frameBytes);
    if (n == 0) return 1;
    std::memcpy(m->audioDestination, m->sound.data() + m->soundTaken, n);
    m->soundTaken += n;
    // Storage is reused only once everything was taken; until then just the offset advances.
    if (m->soundTaken == m->sound.size()) {
        m->sound.clear();
        m->soundTaken = 0;
    }
    *bytes = uint32_t(n);
    return 0;
}

int DivxGetLastError(int, DivxError* error) {
    if (error != nullptr) error->code = g_lastError;
    return DIVX_OK;
}

// The texts are indexed by error code, so their order must follow the DIVX_ERROR_ values. Returns
// the length actually stored: "No error" into 8 bytes becomes "No erro" and gives 7.
int DivxFormatErrorMessage(int, int32_t code, char* text, int size) {
    static const char* const texts[] = {"No error",
                                        "The movie file could not be opened",
                                        "The movie has no video stream",
                                        "No decoder for the movie's streams",
                                        "A movie frame could not be decoded",
                                        "Not an open movie",
                                        "No video buffer was given",
                                        "The movie's picture is too large"};
    if (text == nullptr || size <= 0) return 0;
    const char* t = code >= 0 && code < int32_t(sizeof(texts) / sizeof(texts[0])) ? texts[code] : "Unknown error";
    std::snprintf(text, size_t(size), "%s", t);
    return int(std::strlen(text));
}
