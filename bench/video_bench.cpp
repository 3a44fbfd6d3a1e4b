// Reading video: frames per second of a whole 640 x 480 Y800 AVI and an MJPEG AVI through
// the Classic path (the AVI reader in stream order) and the frame-by-number path (one frame
// at a time, and decoded ahead on workers as the runs read it), against
// `ffmpeg -f null` decoding the same file in the same run (and, as a like-for-like yardstick,
// ffmpeg converting to BGR24 as the readers do). The files are made with ffmpeg.
//
//   video_bench [--frames N] [--dir FOLDER]
//
// Prints one line a file and path, then the figures as one JSON line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "model/HeadlessHost.h"
#include "model/Workspace.h"
#include "platform/WorkerPool.h"
#include "sources/FramePrefetch.h"
#include "sources/LoadFrame.h"
#include "sources/VideoSource.h"

using namespace orbelune;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int run(const std::string& command) { return std::system(command.c_str()); }

struct Figures {
    double classicFps = 0, indexedFps = 0, indexedOpenSeconds = 0, aheadFps = 0, ffmpegFps = 0, ffmpegBgrFps = 0;
};

Figures measure(const fs::path& file, int frames) {
    Figures f;
    HeadlessHost host;
    Workspace ws{host};
    ws.currentDir = file.parent_path();

    auto t = Clock::now();
    if (!ProcessAVI(ws, file.string(), -1)) throw std::runtime_error("the Classic read was cancelled");
    f.classicFps = frames / since(t);

    t = Clock::now();
    OpenIndexedVideo(ws, file.string());
    f.indexedOpenSeconds = since(t);
    t = Clock::now();
    for (int k = 0; k < frames; ++k) GrabVideoFrame(ws, k);
    f.indexedFps = frames / since(t);

    // Frame by number as the runs read it: decoded ahead on workers, installed in order.
    ws.src.SourceKind = skVideo;
    t = Clock::now();
    {
        std::vector<int> order(static_cast<size_t>(frames));
        std::iota(order.begin(), order.end(), 0);
        WorkerPool pool(std::min(WorkerPool::DefaultWorkers(), 8));
        FramePrefetch ahead(pool, FrameDecoderFor(ws), order, 2 * pool.Threads() + 2);
        for (int k : order) {
            PrefetchedFrame& next = ahead.Next();
            if (next.Error) std::rethrow_exception(next.Error);
            InstallFrame(ws, k, next.Frame, false);
            ahead.Release();
        }
    }
    f.aheadFps = frames / since(t);

    t = Clock::now();
    if (run("ffmpeg -v error -i '" + file.string() + "' -f null - ") != 0) throw std::runtime_error("ffmpeg failed");
    f.ffmpegFps = frames / since(t);
    // The same decoding with the conversion to the rows the readers give.
    t = Clock::now();
    if (run("ffmpeg -v error -i '" + file.string() + "' -pix_fmt bgr24 -f null - ") != 0)
        throw std::runtime_error("ffmpeg failed");
    f.ffmpegBgrFps = frames / since(t);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    fs::path dir = fs::temp_directory_path() / "orbelune-video-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--frames") frames = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
    }
    if (frames < 1) {
        std::cerr << "usage: video_bench [--frames N] [--dir FOLDER]\n";
        return 1;
    }
    fs::create_directories(dir);
    const struct {
        const char* name;
        const char* options;
    } files[] = {{"y800.avi", "-c:v rawvideo -pix_fmt gray -vtag Y800"}, {"mjpeg.avi", "-c:v mjpeg -q:v 3"}};
    std::ostringstream json;
    json << "{\"frames\": " << frames << ", \"width\": 640, \"height\": 480";
    try {
        for (const auto& video : files) {
            const fs::path file = dir / video.name;
            if (run("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " + std::to_string(frames) +
                    " " + video.options + " '" + file.string() + "'") != 0) {
                std::cerr << "video_bench: ffmpeg cannot make " << file << "\n";
                return 2;
            }
            const Figures f = measure(file, frames);
            const std::string key = fs::path(video.name).stem().string();
            std::printf("%s: classic %.1f fps, indexed %.1f fps (open %.3f s), decoded ahead %.1f fps, "
                        "ffmpeg -f null %.1f fps, with bgr24 %.1f fps\n",
                        video.name, f.classicFps, f.indexedFps, f.indexedOpenSeconds, f.aheadFps, f.ffmpegFps,
                        f.ffmpegBgrFps);
            json << ", \"" << key << "_classic_fps\": " << f.classicFps << ", \"" << key
                 << "_indexed_fps\": " << f.indexedFps << ", \"" << key << "_indexed_open_s\": " << f.indexedOpenSeconds
                 << ", \"" << key << "_ffmpeg_fps\": " << f.ffmpegFps << ", \"" << key << "_ffmpeg_bgr24_fps\": "
                 << f.ffmpegBgrFps << ", \"" << key
                 << "_classic_ratio\": " << f.classicFps / f.ffmpegFps << ", \"" << key
                 << "_indexed_ratio\": " << f.indexedFps / f.ffmpegFps << ", \"" << key
                 << "_ahead_fps\": " << f.aheadFps << ", \"" << key << "_ahead_ratio\": " << f.aheadFps / f.ffmpegFps;
            fs::remove(file);
        }
    } catch (const std::exception& e) {
        std::cerr << "video_bench: " << e.what() << "\n";
        return 2;
    }
    json << "}";
    std::cout << json.str() << std::endl;
    return 0;
}
