/*
 * Reads video frames in two ways: ProcessAVI walks an AVI stream in order through AviReader, while
 * GrabVideoFrame and the prefetch decoder fetch frames by number from an IndexedVideo. Either way
 * the picture ends in ws.Loaded_Image, cut to the working size, and the previews get a picture of
 * their own. In a run, ProcessAVI reads each position, applies the hooks for colour and
 * prefilters, then passes the frame on to alignment and stacking. ReadAviFrame reaches ProcessAVI
 * through ws.alignRun, so ConnectVideoHandlers must have run first for it to read anything. Errors
 * of the AVI and video layers are turned into SourceError here.
 */
#include "sources/VideoSource.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RefreshPacer.h"
#include "model/Workspace.h"
#include "platform/AviFile.h"
#include "platform/WorkerPool.h"
#include "platform/VideoDecoder.h"
#include "sources/AviFrames.h"
#include "sources/FrameBrowser.h"
#include "sources/InterlaceFields.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace fs = std::filesystem;

namespace {

// The returned function sizes picture when the decoder learns the frame size, then gives it the
// rows to write to. It holds picture by reference, so it must not outlive it, and a decode that
// fails after this call leaves picture already resized.
BgrAllocate into(Bitmap24& picture) {
    return [&picture](int w, int h) {
        SizeFrameBitmap(picture, w, h);
        return BgrTarget{picture.data(), picture.stride()};
    };
}

// The top-left MaxImageDimension pixels a side of a larger frame: what the working size uses.
void cutToWorkingSize(Bitmap24& picture) {
    const int w = ClampDimension(picture.width()), h = ClampDimension(picture.height());
    if (w == picture.width() && h == picture.height()) return;
    Bitmap24 cut(w, h);
    // Three bytes a pixel, copied row by row because the two bitmaps can have different strides.
    for (int y = 0; y < h; ++y) std::copy_n(picture.row(y), static_cast<size_t>(3) * w, cut.row(y));
    picture = std::move(cut);
}

// Samples of a stream of key frames only, decoded ahead on worker threads, each slot with a
// decoder of its own: a frame decodes alone, so the frames are those of one decoder in order.
class DecodeAhead {
public:
    using MakeDecoder = std::function<std::unique_ptr<PacketDecoder>()>;
    DecodeAhead(const AviFile& file, const MakeDecoder& make, int64_t first, int64_t last, int workers)
        : file_(file), next_(first), last_(last), pool_(workers) {
        // Two slots a worker: with 4 workers there are 8, so 4 frames can be decoding while 4 more
        // are finished or queued. Slots are held by pointer because the jobs keep references to
        // them while slots_ is rotated.
        for (int k = 0; k < 2 * workers; ++k) {
            auto slot = std::make_unique<Slot>();
            slot->decoder = make();
            slots_.push_back(std::move(slot));
        }
        // Submitting starts only when every slot exists: if make() throws above, no job refers to
        // a slot yet.
        for (auto& slot : slots_) submit(*slot);
    }
    ~DecodeAhead() {
        // The jobs write into the slots and read file_, so each must have finished before the
        // members are destroyed.
        for (auto& slot : slots_) wait(*slot);
    }
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Position p into picture; false when p was not decoded ahead. Throws SourceError for a
    // sample that cannot be read or decoded.
    bool Take(int64_t p, Bitmap24& picture) {
        // The slots stand in ascending order of position, with idle ones (-1) behind the others,
        // so an idle front slot means nothing is left.
        while (!slots_.empty() && slots_.front()->position >= 0) {
            Slot& s = *slots_.front();
            // The slot is kept for a later call. If 5 is an empty sample, submit passed over it
            // and the front slot may hold 6: Take(5) returns false and Take(6) still finds its
            // frame.
            if (s.position > p) return false;
            wait(s);
            // Copied out now, because submitting the slot again below changes its position and
            // lets a worker overwrite its error.
            const int64_t at = s.position;
            const std::string error = s.error;
            // A swap avoids copying the frame and leaves the caller's former picture in the slot
            // for the next decode to reuse.
            if (at == p && error.empty()) std::swap(picture, s.picture);
            // The used slot goes to the back and is given the next position, which keeps the
            // ascending order that the front test relies on.
            std::rotate(slots_.begin(), slots_.begin() + 1, slots_.end());
            submit(*slots_.back());
            // Frames the caller passed over are thrown away, along with their errors. For p = 12
            // with 10 and 11 in front, both are discarded and their slots refilled before 12 is
            // taken.
            if (at < p) continue;
            if (!error.empty()) throw SourceError(error);
            return true;
        }
        return false;
    }

private:
    // Between submit and wait the slot belongs to a worker: sample, picture and error may be
    // touched by the caller only after wait has returned.
    struct Slot {
        int64_t position = -1;
        std::unique_ptr<PacketDecoder> decoder;
        std::vector<uint8_t> sample;
        Bitmap24 picture;
        std::string error;
        std::shared_ptr<std::promise<void>> done;
        std::future<void> ready;
    };
    // Gives the slot the next position that has data, or makes it idle when the range is used up.
    // It must be called only with no job pending on the slot. It runs only on the owner's thread,
    // so next_ needs no lock.
    void submit(Slot& s) {
        while (next_ <= last_ && (!file_.Entry(next_) || file_.Entry(next_)->Size == 0)) ++next_;
        if (next_ > last_) {
            s.position = -1;
            return;
        }
        s.position = next_++;
        // A promise can be fulfilled only once, so each job gets a new one.
        s.done = std::make_shared<std::promise<void>>();
        s.ready = s.done->get_future();
        // The job turns a std::exception into text so that set_value is still reached and the
        // waiting caller wakes. Take then throws that text on the caller's thread, and only if the
        // frame is the one asked for.
        pool_.Submit([this, &s] {
            s.error.clear();
            try {
                if (!file_.ReadSample(s.position, s.sample)) s.error = "Failed to read AVI frame";
                else if (!s.decoder->Decode(s.sample.data(), s.sample.size(), into(s.picture)))
                    s.error = "Failed to decompress AVI frame";
            } catch (const std::exception&) {
                s.error = "Failed to decompress AVI frame";
            }
            s.done->set_value();
        });
    }
    static void wait(Slot& s) {
        // get() leaves the future invalid, so waiting again on a slot already taken, or on one
        // that never had a job, returns at once.
        if (s.ready.valid()) s.ready.get();
    }

    // Not owned: it must outlive this object. ReadSample is called on it from several workers at
    // once.
    const AviFile& file_;
    int64_t next_, last_;
    std::vector<std::unique_ptr<Slot>> slots_;
    WorkerPool pool_;   // last: its workers stop before the slots go
};

// One AVI file open for reading its video stream: samples read as the index gives them,
// uncompressed frames unpacked here and compressed ones decoded by their codec.
class AviReader {
public:
    // Opens the file and settles how its frames are read: either layout_ describes uncompressed
    // frames and decoder_ stays null, or decoder_ is created for the codec. codecText_ is set
    // first because the error messages below include it.
    explicit AviReader(const fs::path& file) : file_(open(file)) {
        const AviStreamInfo& info = file_->Info();
        codecText_ = FourCCToText(info.fccHandler) + FourCCToText(info.fccType);
        if (file_->Format().empty()) throw SourceError("Failed to get AVI stream format size, codec:" + codecText_);
        if (!file_->Bitmap(bih_)) throw SourceError("Failed to get AVI stream format, codec:" + codecText_);
        uncompressed_ = UncompressedLayout(info, bih_, file_->Format(), MaxVideoSide, layout_);
        if (uncompressed_) return;
        // The height is negative in some headers, so -480 counts as 480. It is widened to 64 bits
        // before the sign change, since the lowest 32-bit value has no positive counterpart, and
        // the range check below makes the cast back to int lossless.
        const int64_t h = bih_.biHeight < 0 ? -static_cast<int64_t>(bih_.biHeight) : bih_.biHeight;
        try {
            if (bih_.biWidth <= 0 || bih_.biWidth > MaxVideoSide || h <= 0 || h > MaxVideoSide)
                throw VideoError("the stream has no usable frame size");
            decoder_ = std::make_unique<PacketDecoder>(info.fccHandler, bih_.biCompression, file_->Format(),
                                                       bih_.biWidth, static_cast<int>(h));
        } catch (const VideoError&) {
            throw SourceError("Failed to start AVI decompression, codec:" + codecText_);
        }
    }

    const AviFile& File() const { return *file_; }
    const std::string& CodecText() const { return codecText_; }
    // The colour-reconstruction read applies to 8-bit uncompressed streams only.
    bool ReadsMosaic() const { return uncompressed_ && layout_.Bits == 8; }

    // A whole read of first .. last: a stream of key frames only decodes ahead on workers.
    void ReadAhead(int64_t first, int64_t last) {
        // A range of 8 frames or fewer is not decoded ahead: 0 .. 7 stops here, 0 .. 8 goes on.
        if (uncompressed_ || last - first < 8) return;
        for (int64_t p = first; p <= last; ++p) {
            const AviIndexEntry* e = file_->Entry(p);
            // One frame that needs earlier ones rules out the whole range, because a slot's
            // decoder never sees the frames given to the other slots. Empty samples do not count,
            // as submit passes over them.
            if (e && e->Size > 0 && !e->Key) return;
        }
        const AviStreamInfo& info = file_->Info();
        const int h = bih_.biHeight < 0 ? -bih_.biHeight : bih_.biHeight;
        // Called only inside the DecodeAhead constructor, so capturing by reference is enough.
        auto make = [this, &info, h] {
            return std::make_unique<PacketDecoder>(info.fccHandler, bih_.biCompression, file_->Format(), bih_.biWidth,
                                                   h, 1);
        };
        ahead_ = std::make_unique<DecodeAhead>(*file_, make, first, last, std::min(WorkerPool::DefaultWorkers(), 8));
    }

    // Position p into picture (and deep with hi for a deep-bit frame).
    void Read(int64_t p, bool mosaic, Bitmap24& picture, TTIFFBitMap& deep, bool& hi) {
        hi = false;
        if (uncompressed_) {
            if (!file_->ReadSample(p, sample_)) throw SourceError("Failed to read AVI frame");
            const bool ok = mosaic && ReadsMosaic() ? MosaicFrame(layout_, sample_, picture)
                                                    : DecodeUncompressedFrame(layout_, sample_, picture, deep, hi);
            if (!ok) throw SourceError("Failed to read AVI frame");
            return;
        }
        // When Take returns false, the reader's own decoder below fetches the frame.
        if (ahead_ && ahead_->Take(p, picture)) {
            decoded_ = -1;   // the reader's own decoder did not see it
            return;
        }
        // On from the frame decoded last when no key frame lies between; else from the key
        // frame at or before p.
        const int64_t key = file_->KeyAtOrBefore(p);
        int64_t from = decoded_ + 1;
        // With frame 10 decoded last and p = 13, a latest key frame at 8 means going on with 11,
        // 12 and 13; a key frame at 13 means a reset and decoding 13 alone. Asking for 10 again,
        // or for an earlier frame, also starts over from a key frame.
        if (decoded_ < 0 || decoded_ >= p || key > from) {
            from = key;
            decoder_->Reset();
        }
        // Stays unset until p has been decoded, so that after a failure the next read starts from
        // a key frame and not from a decoder in an unknown state.
        decoded_ = -1;
        bool got = false;
        for (int64_t q = from; q <= p; ++q) {
            if (!file_->ReadSample(q, sample_)) throw SourceError("Failed to read AVI frame");
            if (sample_.empty()) continue;   // an empty sample repeats the frame before it
            try {
                got = decoder_->Decode(sample_.data(), sample_.size(), into(picture));
            } catch (const VideoError&) {
                // Not final: got tells the outcome of the last sample with data, so a failure at
                // 11 is forgotten when 12 decodes.
                got = false;
            }
        }
        if (!got) throw SourceError("Failed to decompress AVI frame");
        decoded_ = p;
    }

private:
    // Static, as it runs in the initialiser of file_, before the other members exist.
    static std::unique_ptr<AviFile> open(const fs::path& file) {
        try {
            return std::make_unique<AviFile>(file);
        } catch (const AviError& e) {
            if (e.code() == AviErrorCode::NoStream) throw SourceError("Failed to open AVI stream");
            throw SourceError(std::string("Failed to open AVI file: ") + AviErrorText(e.code()) + " ERROR");
        } catch (const std::bad_alloc&) {
            throw SourceError("Failed to open AVI file: MEMORY ERROR");
        }
    }
    std::unique_ptr<AviFile> file_;
    std::string codecText_;
    AviBitmapHeader bih_;
    AviFrameLayout layout_;
    bool uncompressed_ = false;
    std::unique_ptr<PacketDecoder> decoder_;
    std::unique_ptr<DecodeAhead> ahead_;   // after file_, which its workers read
    // Position the reader's own decoder_ finished last; -1 forces a reset and a start from a key
    // frame.
    int64_t decoded_ = -1;
    std::vector<uint8_t> sample_;
};

// A frame without a record counts as not excluded, so a video can be read before any records
// exist.
bool excludedFrame(const Workspace& ws, int64_t g) {
    return g >= 0 && g < static_cast<int64_t>(ws.reg.FrameRecords.size()) &&
           ws.reg.FrameRecords[static_cast<size_t>(g)].Excluded;
}

// An unreadable frame is only Excluded; dropped adds the mark for a position of the stream that
// holds no frame. A frame without a record is passed over.
void exclude(Workspace& ws, int64_t g, bool dropped) {
    if (g < 0 || g >= static_cast<int64_t>(ws.reg.FrameRecords.size())) return;
    TFrameRecord& rec = ws.reg.FrameRecords[static_cast<size_t>(g)];
    rec.Excluded = true;
    if (dropped) rec.Dropped = true;
}

// Whether name is the last file of the source (the only one, or the last of several).
bool lastFileOfSource(const Workspace& ws, const std::string& name) {
    const SourceState& s = ws.src;
    if (s.AviFileCount <= 0) return true;
    // The files stand at 1 .. AviFileCount + 1, as ReadAviFrame also walks them: with AviFileCount
    // 2 the last file is AviFiles[3].
    const size_t k = static_cast<size_t>(s.AviFileCount) + 1;
    return k < s.AviFiles.size() && s.AviFiles[k].Name == name;
}

// The frame handed to alignment and stacking, with its fields apart when interlaced: field 1
// starts again from the frame as decoded.
void handOn(Workspace& ws, const Bitmap24& decoded, bool interlaced, bool columns) {
    auto pass = [&ws] {
        if (ws.AligningFrames && ws.AlignFrameHook) ws.AlignFrameHook();
        if (ws.StackingFrames && ws.StackFrameHook) ws.StackFrameHook();
    };
    if (!interlaced) {
        pass();
        return;
    }
    const int w = ws.src.FrameWidth, h = ws.src.FrameHeight;
    // Both copies of the field number are set together before each pass, so alignment and stacking
    // see the same field.
    ws.regState.InterlaceField = ws.stack.InterlaceField = 0;
    InterpolateFieldLines(ws.Loaded_Image.Picture, 1, columns, w, h);
    pass();
    ws.regState.InterlaceField = ws.stack.InterlaceField = 1;
    ws.Loaded_Image.Picture = decoded;
    InterpolateFieldLines(ws.Loaded_Image.Picture, 2, columns, w, h);
    pass();
}

}  // namespace

bool ProcessAVI(Workspace& ws, const std::string& name, int index) {
    SourceState& s = ws.src;
    ws.stack.SourceDetails.IsHiAVI = false;
    const bool interlaced = ws.ui.settings.interlaced.Checked();
    const bool columns = ws.ui.settings.Interlacehoriz.Checked();
    const bool debayer = ws.ui.source.Avidebay.Checked() && static_cast<bool>(ws.DebayerHook);
    const bool running = ws.AligningFrames || ws.StackingFrames;
    const bool silent = ws.stack.SilentStacking;
    const fs::path path = SourcePath(ws, name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        // Browsing a file that went away leaves the view; a run cannot go on without its frames.
        if (index < 2 && !running) return true;
        throw SourceError("The video file \"" + name + "\" does not exist");
    }
    ws.FramesDropped = false;
    AviReader reader(path);
    const AviStreamInfo& info = reader.File().Info();
    s.AviInfo = info;
    // Only the read of frame 0 sets the codec text and the raw flags; other frames and whole runs
    // leave them as they were.
    if (index == 0) {
        s.AviCodecText = reader.CodecText();
        s.IsRawAVI = info.fccHandler == fccK3CC || info.fccHandler == fccY800;
        s.IsY800AVI = info.fccHandler == fccY800;
    }

    // The range: one cap for the reader and the opening.
    int64_t first = info.dwStart;
    // Start 0 and length 100 give 0 .. 99 and a total of 100. A length of 0 still gives one
    // position, so last is never below first.
    int64_t last = std::max<int64_t>(static_cast<int64_t>(info.dwLength) - 1, first);
    s.AviFrameTotal = static_cast<int32_t>(std::min<int64_t>(last + 1, INT32_MAX));
    // At most MaxFrames positions are read, counted from first. AviFrameTotal was set before this
    // and keeps the full count.
    if (last - first >= MaxFrames - 1) last = first + MaxFrames - 1;
    const bool whole = index < 0;
    if (!whole) {
        if (index > last) throw SourceError(" Frame number wrong. ");
        first = last = std::max<int64_t>(index, first);
    }

    // p counts positions in this file and g frames of the whole source: position 20 of a file
    // whose first frame is 100 is frame 120. The frame records are indexed by g, the reader by p.
    const int64_t offset = s.AviFrameOffset;
    // Progress is reported about 50 times a run, but at least once every 50 positions: 1000 frames
    // give every 20th, 30 frames every one, 5000 frames every 50th.
    const int64_t interval = std::clamp<int64_t>((last - first + 1) / 50, 1, 50);
    const bool progress = whole && !silent;
    int64_t toRead = 0, counted = 0;
    const auto start = ws.host.Now();
    auto lap = start;
    if (progress) {
        ws.host.SetStatusText(4, "Starting AVI processing");
        for (int64_t p = first; p <= last; ++p)
            if (!excludedFrame(ws, p + offset)) ++toRead;
        toRead = std::max<int64_t>(toRead, 1);
    }

    if (whole) reader.ReadAhead(first, last);
    RefreshPacer pacer(ws.host);
    std::vector<int64_t> unreadable;
    std::string firstReason;
    Bitmap24 decoded;
    TTIFFBitMap deep;
    int64_t nextSample = -2;   // not searched yet
    for (int64_t p = first; p <= last; ++p) {
        const int64_t g = p + offset;
        // A run skips excluded frames before any reading; browsing still reads and shows them.
        if (excludedFrame(ws, g) && running) continue;
        if (!excludedFrame(ws, g)) ++counted;
        if (progress && p % interval == 0) {
            const auto now = ws.host.Now();
            const long long used =
                std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
            const double lapSeconds = std::chrono::duration<double>(now - lap).count();
            lap = now;
            ws.host.SetProgress(static_cast<int>(counted), static_cast<int>(toRead));
            // Time per position passed, times the frames still to read: 10 s for 100 positions
            // with 400 frames left gives 40 s.
            ws.host.SetStatusText(4, "Time used: " + ClockText(used) + " Time left: " +
                                         ClockText(Round(static_cast<double>(used) / static_cast<double>(p - first + 1) *
                                                         static_cast<double>(toRead - counted))));
            ws.host.SetStatusText(2, "Active Frame " + std::to_string(ws.regState.CurrentFrame + 1) + " Fps " +
                                         FloatToStrFixed(lapSeconds > 0 ? interval / lapSeconds : 0.0, 7, 2));
            ws.host.ProcessMessages();
        }
        bool dropped = false;
        if (whole) {
            // The next sample holding a frame, found again only once p has passed it.
            if (nextSample != -1 && nextSample < p) nextSample = reader.File().FindSample(p);
            const int64_t q = nextSample;
            if (q < 0) {
                // The stream ends here; only the last file of the source shortens the range.
                if (lastFileOfSource(ws, name)) ws.ui.source.PreviewSlider.SetMax(static_cast<int>(g - 1));
                break;
            }
            // The position has no sample of its own. With frames at 4 and 7, the search from 5
            // gives 7, so 5 and 6 are dropped without a read, 7 is read, and the next search
            // starts at 8.
            if (q != p) {
                exclude(ws, g, true);
                ws.FramesDropped = dropped = true;
            }
        }

        if (!dropped) {
            bool hi = false;
            try {
                reader.Read(p, debayer, ws.Loaded_Image.Picture, deep, hi);
            } catch (const SourceError& e) {
                // A single frame's failure goes to the caller. In a whole run the frame is
                // excluded and noted instead, and the list is shown once after the loop, with the
                // first reason.
                if (!whole) throw;
                if (unreadable.empty()) firstReason = e.what();
                unreadable.push_back(g);
                exclude(ws, g, false);
                continue;
            } catch (const std::length_error&) {
                if (!whole) throw SourceError("Failed to read AVI frame");
                unreadable.push_back(g);
                exclude(ws, g, false);
                continue;
            }
            cutToWorkingSize(ws.Loaded_Image.Picture);
            ws.stack.SourceDetails.IsHiAVI = hi;
            // Swapped so the samples need no copy; the former 48-bit frame becomes the buffer for
            // the next read.
            if (hi) std::swap(ws.LoadedFrame48, deep);
            // Field 1 of an interlaced frame starts again from the frame as decoded.
            if (interlaced && running) decoded = ws.Loaded_Image.Picture;
        }
        const Bitmap24& pic = ws.Loaded_Image.Picture;
        // Only a single frame read outside stacking sets the size state. Whole runs and stacking
        // keep it, and the size check further down compares each frame with it.
        if (!whole && !ws.StackingFrames) {
            s.ImageWidth = s.SourceWidth = pic.width();
            s.ImageHeight = s.SourceHeight = pic.height();
            s.FrameWidth = s.ImageWidth = ClampDimension(s.ImageWidth);
            s.FrameHeight = s.ImageHeight = ClampDimension(s.ImageHeight);
        }
        if (debayer) ws.DebayerHook();
        ws.regState.CurrentFrame = static_cast<int>(g);
        // The pacer limits how often a run updates the view, but a single frame and the last
        // position are shown regardless.
        const bool shown = !whole || pacer.Due() || p == last;
        if (!silent && shown) ws.host.SetStatusText(2, "Loading frame: " + std::to_string(g + 1));
        if (!ws.StackingFrames && !s.SkipPrefilters && ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
        if (shown) ws.Loaded_Image.PictureChanged();
        // Tested before the frame is handed on, so a cancelled run does not align or stack the
        // frame just read, and it ends without the list of unreadable frames.
        if (ws.CancelRequested) return false;
        // Dropped positions were excluded above, so they end here too and the hooks never get the
        // previous picture a second time.
        if (!running || excludedFrame(ws, g)) continue;
        if (pic.width() != s.FrameWidth || pic.height() != s.FrameHeight) {
            // A frame of another size would be read past its edges: it is left out.
            if (!whole) throw SourceError("Failed to read AVI frame: the frame has another size");
            if (unreadable.empty()) firstReason = "the frame has another size";
            unreadable.push_back(g);
            exclude(ws, g, false);
            continue;
        }
        handOn(ws, decoded, interlaced, columns);
    }

    if (!unreadable.empty()) {
        std::string list;
        // At most 20 frame numbers are listed: 25 unreadable frames give 20 numbers and ", ...".
        // The count in the message is the full one.
        for (size_t k = 0; k < unreadable.size() && k < 20; ++k)
            list += (k ? ", " : "") + std::to_string(unreadable[k]);
        if (unreadable.size() > 20) list += ", ...";
        CALLMessagedlg(ws, "Error",
                       std::to_string(unreadable.size()) + " frame(s) of " + name +
                           " could not be read and were left out: " + list + "\r\n" + firstReason,
                       mbOK);
    }
    return true;
}

bool ReadAviFrame(Workspace& ws, int f) {
    SourceState& s = ws.src;
    const auto& read = ws.alignRun.ProcessAVI;
    if (!read) return true;
    if (s.AviFileCount <= 0) {
        s.AviFrameOffset = 0;
        return read(s.AviFileName, f);
    }
    for (int k = 1; k <= s.AviFileCount + 1 && k < static_cast<int>(s.AviFiles.size()); ++k) {
        const TAviFileEntry& file = s.AviFiles[static_cast<size_t>(k)];
        // With files covering 0 .. 99 and 100 .. 249, frame 120 belongs to the second: the offset
        // becomes 100 and position 20 is read. A frame in none of the ranges ends in the error
        // below.
        if (f < file.FirstFrame || f > file.LastFrame) continue;
        s.AviFrameOffset = file.FirstFrame;
        ws.browse.AviReopen = true;
        return read(file.Name, f - file.FirstFrame);
    }
    throw SourceError(" Frame number wrong. ");
}

// Only opens the file and sets up its decoder. No frame is read, so an empty result does not
// promise that every frame decodes.
std::string AviFileProblem(const fs::path& file) {
    try {
        AviReader reader(file);
    } catch (const SourceError& e) {
        return e.what();
    }
    return {};
}

void OpenIndexedVideo(Workspace& ws, const std::string& file) {
    SourceState& s = ws.src;
    try {
        s.Video = std::make_shared<IndexedVideo>(SourcePath(ws, file));
    } catch (const VideoError& e) {
        // A failed open would otherwise leave the previous video in place. The rest of the source
        // state is changed only after success.
        s.Video.reset();
        throw SourceError("Cannot open the video " + file + ": " + e.what());
    }
    s.IndexedSource = true;
    s.VideoFileName = file;
    s.AviCodecText = s.Video->CodecName();
    s.AviFrameTotal = static_cast<int32_t>(std::min<int64_t>(s.Video->FrameCount(), INT32_MAX));
    // The slider holds the last frame number, not the count: 300 frames give 299.
    ws.ui.source.PreviewSlider.SetMax(static_cast<int>(std::min<int64_t>(s.Video->FrameCount() - 1, INT32_MAX)));
    ws.ui.settings.Videomode.SetCaption("Extended MODE:On");
}

namespace {

// Frame position of video into picture, cut to the working size.
void decodeVideoFrame(IndexedVideo& video, int64_t position, Bitmap24& picture) {
    try {
        video.Frame(position, into(picture));
    } catch (const VideoError& e) {
        throw SourceError("Failed to decompress video frame " + std::to_string(position) + ": " + e.what());
    } catch (const std::length_error&) {
        throw SourceError("Failed to decompress video frame " + std::to_string(position) + ": too large");
    }
    cutToWorkingSize(picture);
}

// Browsing and aligning see the mosaic; stacking the colours.
void debayerWhileStacking(Workspace& ws) {
    if (ws.StackingFrames && ws.ui.source.Avidebay.Checked() && ws.DebayerHook) ws.DebayerHook();
}

// Readers of one video of key frames only, for frames decoded on several workers at once:
// each reader serves one worker at a time, a new one is opened (sharing the index) while
// every reader is busy, so there are at most as many as calls at once.
class VideoReaders {
public:
    // The first reader is opened here, so a file that cannot be opened again is found out on the
    // caller's thread, where IndexedVideoDecoder catches it.
    explicit VideoReaders(const IndexedVideo& video) { readers_.push_back(newReader(video)); }

    void Decode(int index, DecodedFrame& out) {
        Reader& r = acquire();
        try {
            decodeVideoFrame(*r.video, index, out.Picture);
        } catch (...) {
            // A reader left busy after a failure would never be used again, and each such failure
            // would cost one more open file.
            release(r);
            throw;
        }
        release(r);
    }

private:
    struct Reader {
        std::unique_ptr<IndexedVideo> video;
        bool busy = false;
    };
    static std::unique_ptr<Reader> newReader(const IndexedVideo& same) {
        auto r = std::make_unique<Reader>();
        r->video = std::make_unique<IndexedVideo>(same, 1);
        return r;
    }
    Reader& acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (auto& r : readers_) {
            if (r->busy) continue;
            r->busy = true;
            return *r;
        }
        // The first reader is never closed while this lives: a new one shares its index.
        const IndexedVideo& same = *readers_.front()->video;
        // Opening a file is slow, so the lock is let go and other workers can take and return
        // readers meanwhile. The reference stays valid, because growth of readers_ moves only the
        // pointers and not the readers.
        lock.unlock();
        std::unique_ptr<Reader> fresh = newReader(same);
        // Marked busy before it joins the list, so no other worker can take it first.
        fresh->busy = true;
        lock.lock();
        readers_.push_back(std::move(fresh));
        return *readers_.back();
    }
    void release(Reader& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        r.busy = false;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace

void GrabVideoFrame(Workspace& ws, int64_t position) {
    if (!ws.src.Video) throw SourceError("No video is open");
    decodeVideoFrame(*ws.src.Video, position, ws.Loaded_Image.Picture);
    debayerWhileStacking(ws);
}

FramePrefetch::Decoder IndexedVideoDecoder(const Workspace& ws) {
    // A frame that depends on others would be decoded again by each reader; such streams
    // are read one frame at a time, as the Classic path reads them.
    if (!ws.src.Video || !ws.src.Video->KeyFramesOnly()) return {};
    std::shared_ptr<VideoReaders> readers;
    try {
        readers = std::make_shared<VideoReaders>(*ws.src.Video);
    } catch (const VideoError&) {
        return {};   // the file cannot be opened again: the run reads one frame at a time
    }
    // The readers are shared by every copy of the returned function and are closed when the last
    // copy goes.
    return [readers](int index, DecodedFrame& out) { readers->Decode(index, out); };
}

// Colour reconstruction waits until here because its hook works on ws, while the decoding on the
// workers touches only the DecodedFrame.
void InstallVideoFrame(Workspace& ws, DecodedFrame& frame) {
    std::swap(ws.Loaded_Image.Picture, frame.Picture);
    debayerWhileStacking(ws);
}

VideoPreview ReadVideoPreview(const fs::path& file, bool classic) {
    VideoPreview out;
    if (classic) {
        AviReader reader(file);
        const AviStreamInfo& info = reader.File().Info();
        TTIFFBitMap deep;
        const int64_t first = info.dwStart;
        // The same count as ProcessAVI gives AviFrameTotal, so a stream of length 0 shows one
        // frame.
        out.FrameTotal = std::max<int64_t>(static_cast<int64_t>(info.dwLength) - 1, first) + 1;
        out.CodecText = reader.CodecText();
        reader.Read(first, false, out.Picture, deep, out.Hi);
    } else {
        try {
            IndexedVideo video(file);
            out.FrameTotal = video.FrameCount();
            out.CodecText = video.CodecName();
            video.Frame(0, into(out.Picture));
        } catch (const VideoError& e) {
            throw SourceError(e.what());
        }
    }
    cutToWorkingSize(out.Picture);
    return out;
}

// In the Classic branch ProcessAVI runs first, so if it throws, the file name and IndexedSource
// keep their former values. The New branch changes its state step by step, so a failure leaves the
// steps already taken in place.
void Set_AVIMODE(Workspace& ws) {
    SourceState& s = ws.src;
    RunHost& host = ws.host;
    const std::string name = ws.ui.source.Addbitmapdialog.FileName;
    const int mode = ws.ui.source.Avi_processing_mode.ItemIndex();
    if (mode == 0) {
        if (!name.empty()) ProcessAVI(ws, name, 0);
        s.VideoFileName = name;
        ws.browse.AviReopen = false;
        s.IndexedSource = false;
        SetWindowCaption(ws, "Processing AVI: " + name);
        ws.ui.settings.Videomode.SetCaption("Extended Mode:Off");
        return;
    }
    if (mode != 1) return;
    auto step = [&host](int done, const std::string& text) {
        host.SetProgress(done, 5);
        host.SetStatusText(2, text);
        host.ProcessMessages();
    };
    ws.ui.settings.Videomode.SetCaption("Extended MODE:On");
    step(0, "Starting Extended AVI mode");
    // The former video is closed before the new one is opened. If that fails, GrabVideoFrame finds
    // no video and says so rather than showing frames of the old file.
    s.Video.reset();
    step(1, "Setup decoders");
    s.IndexedSource = true;
    if (name.empty()) return;
    SetWindowCaption(ws, "Processing AVI: " + name);
    s.VideoFileName = name;
    step(2, "Setup files");
    // A failure stops the switch where it got to, and says why.
    try {
        s.Video = std::make_shared<IndexedVideo>(SourcePath(ws, name));
    } catch (const VideoError& e) {
        CALLMessagedlg(ws, "Error", "Cannot open the video " + name + ": " + e.what(), mbOK);
        return;
    }
    step(3, "Set up Frame-range");
    ws.ui.source.PreviewSlider.SetMax(static_cast<int>(std::min<int64_t>(s.Video->FrameCount() - 1, INT32_MAX)));
    step(4, "Extended AVI mode active");
    try {
        // A failure here leaves the video open and the slider set; only the first picture is
        // missing.
        GrabVideoFrame(ws, 0);
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, "Error", e.what(), mbOK);
        return;
    }
    ws.Loaded_Image.PictureChanged();
    step(5, "");
}

void AVI_Processing_ModeClick(Workspace& ws) {
    if (ws.browse.OpeningSource) return;
    try {
        Set_AVIMODE(ws);
    } catch (const SourceError& e) {
        // An error whose told() is set gets no message box here.
        if (!e.told()) CALLMessagedlg(ws, "Error", e.what(), mbOK);
    }
}

// Both handlers keep a reference to ws, so it must outlive them.
void ConnectVideoHandlers(Workspace& ws) {
    ws.alignRun.ProcessAVI = [&ws](const std::string& file, int frame) { return ProcessAVI(ws, file, frame); };
    ws.ui.source.Avi_processing_mode.OnClick.connect([&ws] { AVI_Processing_ModeClick(ws); });
}

}  // namespace orbelune
