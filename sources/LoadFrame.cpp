/*
 * Brings one frame of the current source into the workspace. LoadFrame does it in one go: fetch
 * picks the reader and finishLoad does the work common to the sources. For reading ahead the same
 * is split: FrameDecoderFor gives a decoder that fills a DecodedFrame, and InstallFrame later
 * moves that into the workspace and runs the same finishLoad. FramesDecodeApart tells beforehand
 * whether the split way gives the same result, and ReadAheadDepth how many frames to hold.
 * Failures travel as exceptions up to TryLoadFrame, which has them reported.
 */
#include "sources/LoadFrame.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/FitsIO.h"
#include "sources/JpegReader.h"
#include "sources/PngReader.h"
#include "sources/SerReader.h"
#include "sources/SourceError.h"
#include "sources/TIFFBMP.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace {

void installBmpFrame(Workspace& ws, DecodedFrame& frame) {
    std::swap(ws.Loaded_Image.Picture, frame.Picture);
    ws.src.BmpWidth = frame.FileSize.Width;
    ws.src.BmpHeight = frame.FileSize.Height;
}

void fetch(Workspace& ws, int index, uint16_t& maxWord) {
    SourceState& s = ws.src;
    if (s.SourceKind == skVideo) {
        GrabVideoFrame(ws, index);
        return;
    }
    const std::string& name = s.FileList[static_cast<size_t>(index)];
    if (s.SourceKind == skBMP) {
        // The file is decoded into a local frame first, so a throwing reader leaves the former
        // picture and size untouched.
        DecodedFrame frame = DecodeFrameFile(PathFromText(name), skBMP);
        installBmpFrame(ws, frame);
        return;
    }
    // Only one flag is ever set; should several be, each reader runs and the last one's frame stays.
    if (s.SourceIsJPG) LoadJpegFrame(ws, name);
    if (s.SourceIsFIT) LoadFitsFrame(ws, name);
    if (s.SourceIsTIF) LoadTiffFrame(ws, name, maxWord);
    if (s.SourceIsPNG) LoadPngFrame(ws, name);
    if (s.SourceIsRAW) throw SourceError("RAW frames cannot be read: the RAW decoder is not available");
    if (s.SourceIsSER) ReadSerFrame(ws, s.SerFileName, index);
}

void setChannel(Workspace& ws, int index) {
    SourceState& s = ws.src;
    s.FrameIsChannel = false;
    s.FrameChannel = ChannelFromFileName(s.FileList[static_cast<size_t>(index)]);
    if (s.FrameChannel >= 0) {
        s.FrameIsChannel = true;
        ws.ui.source.Colourstack.SetChecked(true);
        return;
    }
    // A FITS frame without a channel in its name gets channel 1, but FrameIsChannel stays false
    // unless a tag below replaces it.
    if (s.SourceIsFIT) s.FrameChannel = 1;
    const uint8_t tag = s.FrameChannelTags[static_cast<size_t>(index)];
    if (tag != NoChannelTag) {
        s.FrameChannel = tag;
        ws.ui.source.Colourstack.SetChecked(true);
        s.FrameIsChannel = true;
    }
}

// What every load does after its reader: the channel, colour reconstruction, pre-filters, size.
void finishLoad(Workspace& ws, int index, bool announce) {
    SourceState& s = ws.src;
    // Video frames keep their channel; their colours are reconstructed by the video reader.
    if (s.SourceKind != skVideo) {
        if (!s.SourceIsSER) setChannel(ws, index);
        if (ws.ui.source.Avidebay.Checked() && ws.DebayerHook) ws.DebayerHook();
    }
    if (!s.SkipPrefilters && ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();

    // The size is taken after the hooks, so that it fits the picture they leave behind.
    const Bitmap24& pic = ws.Loaded_Image.Picture;
    s.ImageWidth = ClampDimension(pic.width());
    s.ImageHeight = ClampDimension(pic.height());
    if (announce) ws.Loaded_Image.PictureChanged();
}

// Both callers run this first, so a refused index changes nothing in the workspace.
void checkFrameIndex(const Workspace& ws, int index) {
    if (index < 0 || index >= MaxFrames) throw SourceError("Frame " + std::to_string(index) + " does not exist");
    if (ws.src.SourceKind == skVideo && !ws.src.IndexedSource)
        throw SourceError("Frames of this video are read in stream order, not by number");
}

}  // namespace

// Only TIFF uses stretch, and only FITS and SER use notice; a video kind ends in the default
// branch and throws.
DecodedFrame DecodeFrameFile(const std::filesystem::path& file, uint8_t sourceKind, bool stretch,
                             const FrameNotice& notice) {
    const std::string name = file.string();
    switch (sourceKind) {
    case skBMP: {
        DecodedFrame frame;
        frame.FileSize = ReadBmpFile(file, frame.Picture);
        return frame;
    }
    case skJPG: return ReadJpegFrame(name);
    case skPNG: return ReadPngFrame(name);
    case skFITS: return ReadFitsFrame(file, name, notice);
    case skTIFF: return ReadTiffFrame(name, stretch);
    case skSER: return ReadSerFirstFrame(file, name, notice);
    default: throw SourceError(name + ": frames of this kind cannot be read here");
    }
}

std::filesystem::path SourcePath(const Workspace& ws, const std::string& name) {
    std::filesystem::path p = PathFromText(name);
    if (p.is_relative()) p = ws.currentDir / p;
    return p;
}

FrameNotice MessageBoxNotice(Workspace& ws) {
    // The workspace is captured by reference, so the notice must not outlive it.
    return [&ws](const std::string& caption, const std::string& text) { CALLMessagedlg(ws, caption, text, mbOK); };
}

void LoadFrame(Workspace& ws, int index, uint16_t maxWord) {
    checkFrameIndex(ws, index);
    fetch(ws, index, maxWord);
    finishLoad(ws, index, true);
}

FramePrefetch::Decoder FrameDecoderFor(const Workspace& ws) {
    const SourceState& s = ws.src;
    if (s.SourceKind == skVideo) return s.IndexedSource ? IndexedVideoDecoder(ws) : FramePrefetch::Decoder{};
    if (s.SourceIsSER) return SerFrameDecoder(ws);
    // The file decoders hold their own copy of the list, shared between copies of the lambda, so
    // they neither read the workspace nor see later changes to FileList.
    auto files = std::make_shared<const std::vector<std::string>>(s.FileList);
    auto named = [files](int index) -> const std::string& {
        // checkFrameIndex is not run on this path, so the number is checked here against the
        // list's length.
        if (index < 0 || index >= static_cast<int>(files->size()))
            throw SourceError("Frame " + std::to_string(index) + " does not exist");
        return (*files)[static_cast<size_t>(index)];
    };
    if (s.SourceKind == skBMP)
        return [named](int index, DecodedFrame& out) { out = DecodeFrameFile(PathFromText(named(index)), skBMP); };
    if (s.SourceIsJPG) return [named](int index, DecodedFrame& out) { out = ReadJpegFrame(named(index)); };
    if (s.SourceIsPNG) return [named](int index, DecodedFrame& out) { out = ReadPngFrame(named(index)); };
    return {};
}

void InstallFrame(Workspace& ws, int index, DecodedFrame& frame, bool announce) {
    checkFrameIndex(ws, index);
    const SourceState& s = ws.src;
    // The order of the tests must match FrameDecoderFor; otherwise, with several flags set, a
    // frame could go to the installer of a different reader.
    if (s.SourceKind == skVideo) InstallVideoFrame(ws, frame);
    else if (s.SourceIsSER) InstallSerFrame(ws, frame);
    else if (s.SourceKind == skBMP) installBmpFrame(ws, frame);
    else if (s.SourceIsJPG) InstallJpegFrame(ws, frame);
    else if (s.SourceIsPNG) InstallPngFrame(ws, frame);
    else throw SourceError("Frame " + std::to_string(index) + " cannot be taken from a decoder of this source");
    finishLoad(ws, index, announce);
}

bool FramesDecodeApart(const Workspace& ws, int last) {
    const SourceState& s = ws.src;
    if (!ws.alignRun.ReadAheadAllowed) return false;
    if (ws.DebayerHook && ws.ui.source.Avidebay.Checked()) return false;
    // SER frames skip setChannel in finishLoad, so only file lists are searched. With last = 9 and
    // 6 files, 6 are checked; a negative last checks none.
    if (!s.SourceIsSER) {
        // A frame that names its channel changes the colour setting as it loads.
        const size_t used = std::min<size_t>(static_cast<size_t>(std::max(last, -1) + 1), s.FileList.size());
        for (size_t i = 0; i < used; ++i)
            if (s.FrameChannelTags[i] != NoChannelTag || ChannelFromFileName(s.FileList[i]) >= 0) return false;
    }
    return true;
}

int ReadAheadDepth(const Workspace& ws, int workers) {
    constexpr long long Budget = 512LL << 20;
    const long long pixels = static_cast<long long>(std::max(ws.src.FrameWidth, 1)) * std::max(ws.src.FrameHeight, 1);
    const long long frameBytes = pixels * (3 + 4 + 6);
    // A 1920 x 1080 frame counts as 26956800 bytes, so 19 fit the budget; 4 workers cut that to
    // 10. Very large frames still get 2, even past the budget. workers must not be negative, or
    // the upper limit falls below the lower one.
    return static_cast<int>(std::clamp<long long>(Budget / frameBytes, 2, 2LL * workers + 2));
}

bool TryLoadFrame(Workspace& ws, int index) {
    try {
        LoadFrame(ws, index);
        return true;
    } catch (...) {
        // What the report does not recognise is thrown on from here, so false is returned only for
        // a SourceError or a std::length_error.
        ReportFrameLoadFailure(ws, std::current_exception());
    }
    return false;
}

void ReportFrameLoadFailure(Workspace& ws, std::exception_ptr failure) {
    try {
        // Rethrowing lets the handlers below sort the stored exception by type; the pointer must
        // not be null.
        std::rethrow_exception(failure);
    } catch (const SourceError& e) {
        if (!e.told()) CALLMessagedlg(ws, "Error", e.what(), mbOK);
    } catch (const std::length_error& e) {
        CALLMessagedlg(ws, "Error", e.what(), mbOK);
    }
}

}  // namespace orbelune
