#include "platform/VideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace orbelune {

namespace {

// FFmpeg prints nothing of its own: failures come back as errors.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string avText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Threads of a conversion: count, or with 0 those of the machine (at most 8).
int converterThreads(int count) {
    if (count > 0) return count;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// A decoded frame into BGR24 rows through swscale (the converter is kept between frames).
// Its slice threads give the rows one thread gives.
class BgrConverter {
public:
    explicit BgrConverter(int threads) : threads_(converterThreads(threads)) {}
    ~BgrConverter() { sws_freeContext(sws_); }
    BgrConverter(const BgrConverter&) = delete;
    BgrConverter& operator=(const BgrConverter&) = delete;

    void Convert(const AVFrame* f, const BgrAllocate& allocate) {
        if (f->width <= 0 || f->height <= 0 || f->width > MaxVideoSide || f->height > MaxVideoSide)
            throw VideoError("the decoded frame has an unusable size");
        if (!sws_ || f->width != w_ || f->height != h_ || f->format != format_) start(f);
        const BgrTarget t = allocate(f->width, f->height);
        if (!t.data) throw VideoError("no room for the decoded frame");
        // The caller's rows as the output frame (its buffer is not the frame's to free).
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> dst(av_frame_alloc(), [](AVFrame* d) { av_frame_free(&d); });
        if (!dst) throw VideoError("out of memory");
        dst->format = AV_PIX_FMT_BGR24;
        dst->width = f->width;
        dst->height = f->height;
        dst->data[0] = t.data;
        dst->linesize[0] = t.stride;
        dst->buf[0] = av_buffer_create(t.data, static_cast<size_t>(t.stride) * f->height,
                                       [](void*, uint8_t*) {}, nullptr, 0);
        if (!dst->buf[0]) throw VideoError("out of memory");
        const int err = sws_scale_frame(sws_, dst.get(), f);
        if (err < 0) throw VideoError("the decoded frame cannot be converted: " + avText(err));
    }

private:
    void start(const AVFrame* f) {
        sws_freeContext(sws_);
        sws_ = sws_alloc_context();
        if (!sws_) throw VideoError("out of memory");
        w_ = f->width;
        h_ = f->height;
        format_ = f->format;
        av_opt_set_int(sws_, "srcw", w_, 0);
        av_opt_set_int(sws_, "srch", h_, 0);
        av_opt_set_int(sws_, "src_format", format_, 0);
        av_opt_set_int(sws_, "dstw", w_, 0);
        av_opt_set_int(sws_, "dsth", h_, 0);
        av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_BGR24, 0);
        av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(sws_, "threads", threads_, 0);
        if (sws_init_context(sws_, nullptr, nullptr) < 0) {
            sws_freeContext(sws_);
            sws_ = nullptr;
            throw VideoError("the decoded frame cannot be converted");
        }
    }

    int threads_;
    SwsContext* sws_ = nullptr;
    int w_ = 0, h_ = 0, format_ = -1;
};

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FormatDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

}  // namespace

// ---- PacketDecoder ----

struct PacketDecoder::Impl {
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx;
    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    BgrConverter convert;
    explicit Impl(int threads) : convert(threads) {}
};

PacketDecoder::PacketDecoder(uint32_t handler, uint32_t compression, const std::vector<uint8_t>& format, int width,
                             int height, int threads)
    : impl_(std::make_unique<Impl>(threads)) {
    quietLibraries();
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tags, compression);
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tags, handler);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) throw VideoError("no decoder for the stream");
    if (!impl_->frame || !impl_->packet) throw VideoError("out of memory");
    impl_->ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = impl_->ctx.get();
    if (!c) throw VideoError("out of memory");
    c->width = width;
    c->height = height;
    c->codec_tag = compression;
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (format.size() >= 16) c->bits_per_coded_sample = format[14] | format[15] << 8;
    if (format.size() > 40) {
        const size_t n = format.size() - 40;
        c->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) throw VideoError("out of memory");
        std::memcpy(c->extradata, format.data() + 40, n);
        c->extradata_size = static_cast<int>(n);
    }
    const int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) throw VideoError("the decoder cannot start: " + avText(err));
}

PacketDecoder::~PacketDecoder() = default;

void PacketDecoder::Reset() { avcodec_flush_buffers(impl_->ctx.get()); }

bool PacketDecoder::Decode(const uint8_t* data, size_t size, const BgrAllocate& allocate) {
    AVPacket* p = impl_->packet.get();
    av_packet_unref(p);
    if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    if (av_new_packet(p, static_cast<int>(size)) < 0) return false;
    if (size) std::memcpy(p->data, data, size);
    p->flags |= AV_PKT_FLAG_KEY;
    int err = avcodec_send_packet(impl_->ctx.get(), p);
    av_packet_unref(p);
    if (err < 0 && err != AVERROR(EAGAIN)) return false;
    err = avcodec_receive_frame(impl_->ctx.get(), impl_->frame.get());
    if (err < 0) return false;
    impl_->convert.Convert(impl_->frame.get(), allocate);
    av_frame_unref(impl_->frame.get());
    return true;
}

// ---- IndexedVideo ----

struct IndexedVideo::Impl {
    struct Packet {
        int64_t ts = 0;     // presentation time stamp (or decoding one when it has none)
        int64_t dts = 0;
        bool key = false;
    };
    std::unique_ptr<AVFormatContext, FormatDeleter> fmt;
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx;
    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    BgrConverter convert;
    int threads;
    explicit Impl(int count) : convert(count), threads(count) {}
    int stream = -1;
    std::filesystem::path file;
    // The packets of the stream, built once at open; readers of the same file share it.
    struct Index {
        std::vector<Packet> packets;                 // decoding order
        std::vector<int64_t> frames;                 // time stamps in presentation order
        std::unordered_map<int64_t, size_t> byTs;    // time stamp -> packet
    };
    std::shared_ptr<const Index> index;
    // Decoding state: the last packet sent, the last frame given, whether the demuxer ran out.
    int64_t sent = -1;
    int64_t given = -1;
    bool draining = false;

    void open(const std::filesystem::path& name);
    void openDecoder() {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) throw VideoError("no decoder for the video stream");
        ctx.reset(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) throw VideoError("out of memory");
        ctx->thread_count = threads;
        const int err = avcodec_open2(ctx.get(), codec, nullptr);
        if (err < 0) throw VideoError("the decoder cannot start: " + avText(err));
    }
    static int64_t stampOf(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }
    static int64_t stampOf(const AVFrame* f) {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }
    // Back to the packet of decoding position k (a key frame), decoder emptied.
    void seekTo(size_t k) {
        avcodec_flush_buffers(ctx.get());
        draining = false;
        given = -1;
        // A demuxer may land after the time asked for (MPEG program streams do): then from an
        // earlier key frame, then from the first packet, passing over the packets before k.
        size_t earlier = k;
        while (earlier > 0 && !(earlier < k && index->packets[earlier].key)) --earlier;
        for (const size_t from : {k, earlier, size_t{0}}) {
            if (from != k && from == earlier && earlier == 0) continue;
            const Packet& start = index->packets[from];
            const int64_t ts = start.dts != AV_NOPTS_VALUE ? start.dts : start.ts;
            if (av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0) continue;
            if (reachPacket(k)) return;
        }
        av_packet_unref(packet.get());
        if (av_seek_frame(fmt.get(), stream, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
            avformat_seek_file(fmt.get(), -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
            throw VideoError("the video cannot seek");
        sent = -1;
    }
    // Reads on to packet k and sends it; false when the demuxer is already past it.
    bool reachPacket(size_t k) {
        while (readVideoPacket()) {
            const auto it = index->byTs.find(stampOf(packet.get()));
            const int64_t at = it == index->byTs.end() ? -1 : static_cast<int64_t>(it->second);
            if (at == static_cast<int64_t>(k)) {
                sendPacket(at);
                return true;
            }
            if (at > static_cast<int64_t>(k)) break;
        }
        av_packet_unref(packet.get());
        return false;
    }
    bool readVideoPacket() {
        for (;;) {
            av_packet_unref(packet.get());
            if (av_read_frame(fmt.get(), packet.get()) < 0) return false;
            if (packet->stream_index == stream) return true;
        }
    }
    void sendPacket(int64_t at) {
        const int err = avcodec_send_packet(ctx.get(), packet.get());
        av_packet_unref(packet.get());
        if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA) throw VideoError("decoding failed: " + avText(err));
        if (at >= 0) sent = at;
    }
    // The next frame out of the decoder, reading packets as it needs them; false at the end.
    bool nextFrame() {
        for (;;) {
            const int err = avcodec_receive_frame(ctx.get(), frame.get());
            if (err == 0) return true;
            if (err == AVERROR_EOF) return false;
            if (err != AVERROR(EAGAIN)) throw VideoError("decoding failed: " + avText(err));
            if (draining) return false;
            if (!readVideoPacket()) {
                draining = true;
                avcodec_send_packet(ctx.get(), nullptr);
                continue;
            }
            const auto it = index->byTs.find(stampOf(packet.get()));
            sendPacket(it == index->byTs.end() ? sent : static_cast<int64_t>(it->second));
        }
    }
};

// The file opened with its best video stream and a decoder for it.
void IndexedVideo::Impl::open(const std::filesystem::path& name) {
    quietLibraries();
    if (!frame || !packet) throw VideoError("out of memory");
    file = name;
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, name.string().c_str(), nullptr, nullptr);
    if (err < 0) throw VideoError("the file cannot be opened: " + avText(err));
    fmt.reset(raw);
    fmt->flags |= AVFMT_FLAG_GENPTS;
    if ((err = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        throw VideoError("the file cannot be read: " + avText(err));
    stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) throw VideoError("the file has no video stream");
    openDecoder();
}

IndexedVideo::IndexedVideo(const std::filesystem::path& file, int threads) : impl_(std::make_unique<Impl>(threads)) {
    Impl& m = *impl_;
    m.open(file);
    // The index: every packet of the stream, in decoding order.
    auto index = std::make_shared<Impl::Index>();
    while (m.readVideoPacket()) {
        const int64_t ts = Impl::stampOf(m.packet.get());
        if (ts == AV_NOPTS_VALUE || index->byTs.count(ts)) continue;
        index->byTs.emplace(ts, index->packets.size());
        index->packets.push_back({ts, m.packet->dts, (m.packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(m.packet.get());
    if (index->packets.empty()) throw VideoError("the video stream has no frames");
    index->packets.front().key = true;
    for (const auto& p : index->packets) index->frames.push_back(p.ts);
    std::sort(index->frames.begin(), index->frames.end());
    m.index = std::move(index);
    m.seekTo(0);
}

IndexedVideo::IndexedVideo(const IndexedVideo& same, int threads) : impl_(std::make_unique<Impl>(threads)) {
    Impl& m = *impl_;
    m.open(same.impl_->file);
    if (m.stream != same.impl_->stream) throw VideoError("the file has changed since it was opened");
    m.index = same.impl_->index;
    m.seekTo(0);
}

IndexedVideo::~IndexedVideo() = default;

int64_t IndexedVideo::FrameCount() const {
    return std::max<int64_t>(1, static_cast<int64_t>(impl_->index->frames.size()));
}
int IndexedVideo::Width() const { return impl_->fmt->streams[impl_->stream]->codecpar->width; }
int IndexedVideo::Height() const { return impl_->fmt->streams[impl_->stream]->codecpar->height; }
std::string IndexedVideo::CodecName() const { return avcodec_get_name(impl_->fmt->streams[impl_->stream]->codecpar->codec_id); }

bool IndexedVideo::KeyFramesOnly() const {
    const auto& packets = impl_->index->packets;
    return std::all_of(packets.begin(), packets.end(), [](const Impl::Packet& p) { return p.key; });
}

int64_t IndexedVideo::KeyFrameOf(int64_t n) const {
    const Impl::Index& x = *impl_->index;
    if (n < 0 || n >= static_cast<int64_t>(x.frames.size())) return -1;
    const int64_t ts = x.frames[static_cast<size_t>(n)];
    // The latest key frame in decoding order that shows no later than the target.
    size_t key = x.byTs.at(ts);
    while (key > 0 && !(x.packets[key].key && x.packets[key].ts <= ts)) --key;
    return static_cast<int64_t>(key);
}

void IndexedVideo::Frame(int64_t n, const BgrAllocate& allocate) {
    Impl& m = *impl_;
    if (n < 0 || n >= static_cast<int64_t>(m.index->frames.size()))
        throw VideoError("frame " + std::to_string(n) + " does not exist");
    const int64_t ts = m.index->frames[static_cast<size_t>(n)];
    const size_t key = static_cast<size_t>(KeyFrameOf(n));
    // Forward from where the decoder is when it has passed that key frame and not the target.
    const bool onward = !m.draining && m.given < ts && m.sent >= static_cast<int64_t>(key);
    if (!onward) m.seekTo(key);
    // A decoder that does not give the frame from its key frame (an open group of pictures
    // can mislabel it) is tried again from the key frame before, then from the start.
    size_t from = key;
    for (int attempt = 0; attempt < 3; ++attempt) {
        while (m.nextFrame()) {
            const int64_t got = Impl::stampOf(m.frame.get());
            if (got == ts) {
                m.convert.Convert(m.frame.get(), allocate);
                av_frame_unref(m.frame.get());
                m.given = got;
                return;
            }
            av_frame_unref(m.frame.get());
            m.given = got;
            if (got > ts) break;
        }
        if (attempt == 0 && !onward) {
            while (from > 0 && !(from < key && m.index->packets[from].key)) --from;
        } else {
            from = 0;
        }
        m.seekTo(from);
    }
    throw VideoError("frame " + std::to_string(n) + " cannot be decoded");
}

}  // namespace orbelune
