/*
 * Encodes generated pictures, and a tone if a sample rate is given, into an AVI file.
 * WriteTestMovie opens the encoders and their streams before the header, since the header
 * describes them, then sends each picture followed by its stretch of sound. Encode passes finished
 * packets straight to the muxer. At the end both encoders are flushed before the trailer is
 * written and the file closed. Writer holds the FFmpeg objects, so every early return releases
 * them.
 */
#include "tests/support/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Owns the contexts, the frame and the packet; the two streams belong to out and go with it.
struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // The free calls accept pointers that are still null, so a half-built Writer can be destroyed.
    // The file is closed first because avformat_free_context does not do it; after a successful
    // run avio_closep has already nulled pb.
    ~Writer() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out != nullptr) {
            if (out->pb != nullptr) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Sends the frame (null: flush) and writes every packet the encoder gives.
    bool Encode(AVCodecContext* c, AVStream* s, AVFrame* f) {
        // A null frame puts the encoder into draining, after which it takes no more frames.
        if (avcodec_send_frame(c, f) < 0) return false;
        for (;;) {
            int r = avcodec_receive_packet(c, packet);
            // EAGAIN means the encoder wants another frame, EOF that a flush is complete. Draining
            // to this point each time leaves the encoder ready for the next frame.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The muxer may choose another stream time base when it writes the header, so
            // timestamps are converted from the encoder's units here.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
    }
};

// Answers an opened encoder that the caller must own, or null with *stream untouched. setUp is a
// plain function pointer, so its lambdas can capture nothing and get their settings through spec.
AVCodecContext* OpenEncoder(AVCodecID id, Writer& w, AVStream** stream, void (*setUp)(AVCodecContext*, const MovieSpec&),
                            const MovieSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    setUp(c, spec);
    // Must be set before the encoder opens, since it decides whether codec headers go into the
    // extradata or into the packets.
    if (w.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    *stream = avformat_new_stream(w.out, nullptr);
    // Copied only after opening, when the encoder has settled its parameters and extradata.
    avcodec_parameters_from_context((*stream)->codecpar, c);
    (*stream)->time_base = c->time_base;
    return c;
}

}  // namespace

// framesPerSecond must be above zero, and width and height even, since the colour planes are
// filled at half of each. A failure after the file is opened leaves what was written so far on
// disk.
bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error) {
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    Writer w;
    // The format is named outright, so the extension of the path has no say.
    if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str()) < 0) return fail("no AVI muxer");
    w.video = OpenEncoder(
        AV_CODEC_ID_MPEG4, w, &w.videoStream,
        [](AVCodecContext* c, const MovieSpec& s) {
            c->width = s.width;
            c->height = s.height;
            // One tick per picture, which lets the loop use the picture number as its timestamp.
            c->time_base = AVRational{1, s.framesPerSecond};
            c->framerate = AVRational{s.framesPerSecond, 1};
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->gop_size = 10;
            // Pinning the quantizer to a fine step keeps decoded brightness close to what was
            // drawn.
            c->qmin = c->qmax = 2;
        },
        spec);
    if (w.video == nullptr) return fail("no MPEG-4 encoder");
    if (spec.sampleRate > 0) {
        w.audio = OpenEncoder(
            AV_CODEC_ID_PCM_S16LE, w, &w.audioStream,
            [](AVCodecContext* c, const MovieSpec& s) {
                c->sample_fmt = AV_SAMPLE_FMT_S16;
                c->sample_rate = s.sampleRate;
                av_channel_layout_default(&c->ch_layout, s.channels);
                c->time_base = AVRational{1, s.sampleRate};
            },
            spec);
        if (w.audio == nullptr) return fail("no PCM encoder");
    }
    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    if (avformat_write_header(w.out, nullptr) < 0) return fail("cannot write the header");
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    // Whole samples only: 22050 Hz at 25 pictures a second gives 882, at 12 it gives 1837 out of
    // 1837.5.
    const int samplesPerFrame = spec.sampleRate > 0 ? spec.sampleRate / spec.framesPerSecond : 0;
    int64_t samples = 0;
    for (int i = 0; i < spec.frames; ++i) {
        // Drops the last buffer and all fields. The encoder may still hold a reference to the old
        // buffer, so each picture gets a new one rather than overwriting it.
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_YUV420P;
        w.frame->width = spec.width;
        w.frame->height = spec.height;
        if (av_frame_get_buffer(w.frame, 0) < 0) return fail("no frame memory");
        // Rows are stepped by linesize, which may exceed the width because of alignment. At height
        // 48, rows 0 to 23 get 220 and rows 24 to 47 get 30.
        for (int y = 0; y < spec.height; ++y)
            std::memset(w.frame->data[0] + y * w.frame->linesize[0], y < spec.height / 2 ? 220 : 30, spec.width);
        if (spec.movingBar) {
            // A bar a tenth of the width wide, white over the light half and
            // black over the dark one, crossing from left to right.
            const int bar = std::max(1, spec.width / 10);
            // For width 64 the bar is 6 wide and has 58 pixels to travel: with 25 frames it starts
            // at 0, is at 29 in frame 12 and ends at 58, touching the right edge. A single frame
            // would divide by zero, so it stays at 0.
            const int x0 = spec.frames > 1 ? (spec.width - bar) * i / (spec.frames - 1) : 0;
            for (int y = 0; y < spec.height; ++y)
                std::memset(w.frame->data[0] + y * w.frame->linesize[0] + x0, y < spec.height / 2 ? 16 : 235, size_t(bar));
        }
        // 128 is neutral in both colour planes, so the picture is pure grey.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < spec.height / 2; ++y)
                std::memset(w.frame->data[p] + y * w.frame->linesize[p], 128, spec.width / 2);
        w.frame->pts = i;
        if (!w.Encode(w.video, w.videoStream, w.frame)) return fail("video encoding failed");
        if (w.audio != nullptr) {
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = spec.sampleRate;
            av_channel_layout_default(&w.frame->ch_layout, spec.channels);
            w.frame->nb_samples = samplesPerFrame;
            if (av_frame_get_buffer(w.frame, 0) < 0) return fail("no sound memory");
            auto* pcm = reinterpret_cast<int16_t*>(w.frame->data[0]);
            // samples runs on across frames, so the sine continues without a jump. The format is
            // interleaved: all channels of sample k sit side by side in data[0], with the same
            // value.
            for (int k = 0; k < samplesPerFrame; ++k, ++samples)
                for (int ch = 0; ch < spec.channels; ++ch)
                    pcm[k * spec.channels + ch] =
                        int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(samples) / spec.sampleRate));
            // samples has already moved past this frame, so the subtraction gives its first
            // sample: 2646 - 882 = 1764 for the third frame at 882 samples each.
            w.frame->pts = samples - samplesPerFrame;
            if (!w.Encode(w.audio, w.audioStream, w.frame)) return fail("sound encoding failed");
        }
    }
    // Pictures the encoder still holds would be missing from the file without this, and they must
    // reach the muxer before the trailer.
    if (!w.Encode(w.video, w.videoStream, nullptr)) return fail("video flush failed");
    if (w.audio != nullptr && !w.Encode(w.audio, w.audioStream, nullptr)) return fail("sound flush failed");
    if (av_write_trailer(w.out) < 0) return fail("cannot write the trailer");
    // The last buffered bytes reach the file only as it closes.
    if (avio_closep(&w.out->pb) < 0) return fail("cannot finish the file");
    return true;
}
