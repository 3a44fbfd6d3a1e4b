// Frames per second for stacking one frame (single box, drizzle off and on) against a
// plain loop that reads the same bytes and adds them into the same planes: the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "bench/BenchSupport.h"
#include "model/HeadlessHost.h"
#include "model/Workspace.h"
#include "registration/StackFrame.h"

namespace {

using namespace orbelune;

// Frames per second of body: the best of five runs of about 0.3 s each (the machine may be shared).
double framesPerSecond(const std::function<void()>& body) { return bench::CallsPerSecond(body); }

struct Setup {
    HeadlessHost host;
    Workspace ws{host};
    Setup(int w, int h, bool drizzle) {
        ws.src.FrameWidth = ws.src.ImageWidth = w;
        ws.src.FrameHeight = ws.src.ImageHeight = h;
        const int pw = (drizzle ? 2 * w : w) + 10, ph = (drizzle ? 2 * h : h) + 10;
        for (auto& p : ws.StackPlanes) p.setSize(pw, ph);
        ws.StackWeightPlane.setSize(pw, ph);
        ws.AuxPlane.setSize(pw, ph);
        ws.reg.APCount = 1;
        ResizeFrameTables(ws.reg, 2);
        Bitmap24 frame(w, h);
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x) frame.row(y)[x] = static_cast<uint8_t>(rng());
        ws.Loaded_Image.Picture = frame;
        ws.stack.FrameShiftX = 3;
        ws.stack.FrameShiftY = -2;
    }
};

// Reads every byte of the frame and adds it into the planes, one to one, as stacking does.
void floorLoop(Workspace& ws, bool colour) {
    const Bitmap24& b = ws.Loaded_Image.Picture;
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* row = b.row(y);
        float* red = ws.StackPlanes[0].row(y);
        float* green = ws.StackPlanes[1].row(y);
        float* blue = ws.StackPlanes[2].row(y);
        float* weight = ws.StackWeightPlane.row(y);
        if (colour) {
            for (int x = 0; x < b.width(); ++x) {
                blue[x] += row[3 * x];
                green[x] += row[3 * x + 1];
                red[x] += row[3 * x + 2];
                weight[x] += 1.0f;
            }
        } else {
            for (int x = 0; x < b.width(); ++x) {
                green[x] += 0.299f * row[3 * x + 2] + 0.587f * row[3 * x + 1] + 0.114f * row[3 * x];
                weight[x] += 1.0f;
            }
        }
    }
}

// The figures of every case, for the last line.
std::string json;

void addFigure(const std::string& key, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "%s\"%s\": %.1f", json.empty() ? "" : ", ", key.c_str(), value);
    json += text;
}

void run(const char* name, const char* key, int w, int h, bool colour) {
    int cores = 1;
#ifdef _OPENMP
    cores = omp_get_max_threads();
#endif
    Setup plain(w, h, false);
    const double floor = framesPerSecond([&] { floorLoop(plain.ws, colour); });
    std::printf("%-22s %-33s %9.1f frames/s\n", name, "floor (plain loop, 1 thread)", floor);
    addFigure(std::string(key) + "_floor_fps", floor);
    for (bool drizzle : {false, true}) {
        for (int threads : {1, 0}) {
            Setup s(w, h, drizzle);
            StackFrameSettings settings;
            settings.Colourstack = colour;
            settings.Drizzling = drizzle;
            settings.Threads = threads;
            const StackFrameSource source;
            const StackFrameBuffers buffers = StackFrameBuffersOf(s.ws);
            const double fps = framesPerSecond([&] { StackFrameWith(buffers, settings, source); });
            std::printf("%-22s %-10s %-22s %9.1f frames/s   floor / stack = %.2f\n", name,
                        drizzle ? "drizzle" : "no drizzle",
                        threads == 1 ? "1 thread" : ("up to " + std::to_string(cores) + " threads").c_str(), fps,
                        floor / fps);
            addFigure(std::string(key) + (drizzle ? "_drizzle" : "") + (threads == 1 ? "_1t_fps" : "_fps"), fps);
            if (cores == 1) break;
        }
    }
}

}  // namespace

int main() {
    run("640x480 colour", "colour640", 640, 480, true);
    run("2048x2048 mono", "mono2048", 2048, 2048, false);
    std::printf("{%s}\n", json.c_str());
    return 0;
}
