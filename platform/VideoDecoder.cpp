#include "platform/VideoDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

namespace {

// A sum of a packet's bytes. After a seek a demuxer may stamp packets with the times of other
// packets (an MPEG program stream hands a time to the packet that starts in its PES packet),
// so a packet read after a seek is known by its content, not by its time stamp.
uint64_t contentSum(const uint8_t* data, size_t size) {
    // Four lanes of 8 bytes, so that the multiplies of one lane do not wait on another's.
    constexpr uint64_t K1 = 0x9E3779B97F4A7C15ull, K2 = 0xC2B2AE3D27D4EB4Full;
    const auto mix = [](uint64_t h, uint64_t w) {
        h ^= w * K2;
        return ((h << 31) | (h >> 33)) * K1;
    };
    const auto word = [data](size_t at) {
        uint64_t w;
        std::memcpy(&w, data + at, 8);
        return w;
    };
    uint64_t lane[4] = {K1 ^ size, K2, K1 + K2, K1 - K2};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (size_t l = 0; l < 4; ++l) lane[l] = mix(lane[l], word(i + 8 * l));
    uint64_t h = mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]);
    for (; i + 8 <= size; i += 8) h = mix(h, word(i));
    uint64_t tail = 0;
    for (size_t k = 0; i + k < size; ++k) tail |= uint64_t{data[i + k]} << (8 * k);
    h = mix(h, tail);
    return h ^ (h >> 29);
}

}  // namespace

struct IndexedVideo::Impl {
    struct Packet {
        int64_t ts = 0;      // presentation time stamp of the read from the start (or decoding one)
        int64_t dts = 0;
        uint64_t sum = 0;    // contentSum of its bytes
        int64_t frame = -1;  // its number in presentation order; -1: it shows no frame of its own
        int size = 0;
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
        std::vector<Packet> packets;                          // decoding order
        std::vector<size_t> frames;                           // presentation order -> packet
        std::unordered_multimap<uint64_t, size_t> byContent;  // contentSum -> packet
    };
    std::shared_ptr<const Index> index;
    // Decoding state: the packet the decoder started from since it was emptied (-1: none),
    // the last packet read and the last sent (decoding positions), the last frame given (its
    // number), whether the demuxer ran out. The decoder numbers its frames by the numbers
    // the packets were sent with.
    int64_t start = -1;
    int64_t read = -1;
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
    int64_t packetCount() const { return static_cast<int64_t>(index->packets.size()); }

    // The decoding position of the packet just read: the one after the last read when its
    // content is that one's, otherwise the packet of the same content nearest to hint (the
    // earlier of two as near); -1 when no packet has it (a piece of a packet, cut by a seek).
    int64_t identify(int64_t hint) const {
        const AVPacket* p = packet.get();
        const uint64_t sum = contentSum(p->data, static_cast<size_t>(p->size));
        const auto same = [&](int64_t j) {
            const Packet& e = index->packets[static_cast<size_t>(j)];
            return e.sum == sum && e.size == p->size;
        };
        if (read >= 0 && read + 1 < packetCount() && same(read + 1)) return read + 1;
        int64_t best = -1;
        const auto [first, last] = index->byContent.equal_range(sum);
        for (auto it = first; it != last; ++it) {
            const auto j = static_cast<int64_t>(it->second);
            if (!same(j)) continue;
            const int64_t d = std::abs(j - hint), b = std::abs(best - hint);
            if (best < 0 || d < b || (d == b && j < best)) best = j;
        }
        return best;
    }
    // The decoder emptied and the demuxer at packet k (a key frame), which is sent.
    void seekTo(size_t k) {
        avcodec_flush_buffers(ctx.get());
        draining = false;
        start = read = sent = given = -1;
        // A demuxer may land after the packet asked for (MPEG program streams do): then from
        // the key frame before, then from the start of the file.
        size_t earlier = k;
        while (earlier > 0 && !(earlier < k && index->packets[earlier].key)) --earlier;
        const auto stamp = [this](size_t j) {
            const Packet& p = index->packets[j];
            return p.dts != AV_NOPTS_VALUE ? p.dts : p.ts;
        };
        const auto reached = [this, k](int seek) {
            read = -1;
            return seek >= 0 && reachPacket(k);
        };
        AVFormatContext* f = fmt.get();
        if (reached(av_seek_frame(f, stream, stamp(k), AVSEEK_FLAG_BACKWARD))) return;
        if (earlier < k && reached(av_seek_frame(f, stream, stamp(earlier), AVSEEK_FLAG_BACKWARD))) return;
        if (earlier > 0 && reached(av_seek_frame(f, stream, stamp(0), AVSEEK_FLAG_BACKWARD))) return;
        if (reached(av_seek_frame(f, stream, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY))) return;
        if (reached(avformat_seek_file(f, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE))) return;
        throw VideoError("the video cannot seek");
    }
    // Reads on to packet k and sends it; false when the demuxer is past it or at the end.
    bool reachPacket(size_t k) {
        const auto target = static_cast<int64_t>(k);
        while (readVideoPacket()) {
            const int64_t at = identify(target);
            if (at < 0) continue;
            read = at;
            if (at == target) {
                start = target;
                sendPacket(at);
                return true;
            }
            if (at > target) break;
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
    // Sends the packet just read as packet j, numbered with the frame it shows.
    void sendPacket(int64_t j) {
        AVPacket* p = packet.get();
        const int64_t number = index->packets[static_cast<size_t>(j)].frame;
        p->pts = number >= 0 ? number : AV_NOPTS_VALUE;
        p->dts = AV_NOPTS_VALUE;
        const int err = avcodec_send_packet(ctx.get(), p);
        av_packet_unref(p);
        if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA) throw VideoError("decoding failed: " + avText(err));
        read = sent = j;
    }
    // The next frame out of the decoder, reading packets as it needs them; false at the end.
    // Pieces of packets that match none of the index are passed over.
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
            if (const int64_t at = identify(read + 1); at >= 0) sendPacket(at);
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
    // The index: every packet of the stream, in decoding order, read from the start. A packet
    // without a time stamp, or with one an earlier packet has, shows no frame of its own.
    auto index = std::make_shared<Impl::Index>();
    std::unordered_set<int64_t> stamps;
    while (m.readVideoPacket()) {
        const AVPacket* p = m.packet.get();
        Impl::Packet e;
        e.ts = Impl::stampOf(p);
        e.dts = p->dts;
        e.sum = contentSum(p->data, static_cast<size_t>(p->size));
        e.size = p->size;
        e.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        if (e.ts != AV_NOPTS_VALUE && stamps.insert(e.ts).second) e.frame = 0;
        index->byContent.emplace(e.sum, index->packets.size());
        index->packets.push_back(e);
    }
    av_packet_unref(m.packet.get());
    auto& packets = index->packets;
    for (size_t j = 0; j < packets.size(); ++j)
        if (packets[j].frame >= 0) index->frames.push_back(j);
    if (index->frames.empty()) throw VideoError("the video stream has no frames");
    packets.front().key = true;
    std::sort(index->frames.begin(), index->frames.end(),
              [&packets](size_t a, size_t b) { return packets[a].ts < packets[b].ts; });
    for (size_t n = 0; n < index->frames.size(); ++n) packets[index->frames[n]].frame = static_cast<int64_t>(n);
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

int64_t IndexedVideo::FrameCount() const { return static_cast<int64_t>(impl_->index->frames.size()); }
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
    // The latest key frame in decoding order that shows no later than the target.
    size_t key = x.frames[static_cast<size_t>(n)];
    const int64_t ts = x.packets[key].ts;
    while (key > 0 && !(x.packets[key].key && x.packets[key].ts <= ts)) --key;
    return static_cast<int64_t>(key);
}

void IndexedVideo::Frame(int64_t n, const BgrAllocate& allocate) {
    Impl& m = *impl_;
    if (n < 0 || n >= static_cast<int64_t>(m.index->frames.size()))
        throw VideoError("frame " + std::to_string(n) + " does not exist");
    const auto key = static_cast<size_t>(KeyFrameOf(n));
    // On from where the decoder is when it started at or before that key frame, has sent it
    // and has not yet given the target.
    const bool onward = !m.draining && m.given < n && m.start >= 0 && m.start <= static_cast<int64_t>(key) &&
                        m.sent >= static_cast<int64_t>(key);
    if (!onward) m.seekTo(key);
    // A frame that does not come whole from its key frame (a picture of an open group of
    // pictures refers to the group before, and a decoder drops or patches it) is decoded
    // again from the key frame before, then from the start.
    auto from = static_cast<size_t>(m.start);
    for (int attempt = 0; attempt < 3; ++attempt) {
        while (m.nextFrame()) {
            const int64_t got = m.frame->pts;
            const bool whole = (m.frame->flags & AV_FRAME_FLAG_CORRUPT) == 0;
            if (got == n && (whole || from == 0)) {
                m.convert.Convert(m.frame.get(), allocate);
                av_frame_unref(m.frame.get());
                m.given = got;
                return;
            }
            av_frame_unref(m.frame.get());
            if (got == AV_NOPTS_VALUE) continue;
            m.given = got;
            if (got >= n) break;
        }
        if (from == 0) break;
        if (attempt == 0)
            do --from;
            while (from > 0 && !m.index->packets[from].key);
        else
            from = 0;
        m.seekTo(from);
    }
    throw VideoError("frame " + std::to_string(n) + " cannot be decoded");
}

}  // namespace orbelune
