// The sigma-clipped stack against the plain one on the same aligned capture, in one run:
// the capture is opened, aligned once per frame count, and then stacked plain and
// sigma-clipped in turn several times. Per frame count it prints the minimum and median of
// each and their ratio; the figures last as one JSON line.
//
//   sigma_bench --source FILE.ser [--box N] [--limits 75,300] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "bench/BenchCapture.h"
#include "bench/BenchSupport.h"
#include "model/HeadlessHost.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/Stacking.h"
#include "registration/StackingRuns.h"

namespace fs = std::filesystem;
using namespace orbelune;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Opens and aligns the capture and sets the limit; false when a step failed.
bool prepare(Workspace& ws, const fs::path& source, int boxItem, int limit) {
    if (!bench::OpenAndClickCentre(ws, source, boxItem)) return false;
    ws.ui.align.AlignButton.Click();
    if (ws.ProgStatus != 2) return false;
    auto& preview = ws.ui.source.PreviewSlider;
    preview.SetPosition(std::min(limit, preview.Max() + 1) - 1);
    Setlimit(ws);
    return true;
}

// Seconds of one stack, plain or sigma-clipped; negative when it did not finish.
double stackOnce(Workspace& ws, bool sigma) {
    ws.ui.stack.ActiveSigmastack.SetChecked(sigma);
    const auto t0 = Clock::now();
    const StackingOutcome outcome = Start_Stacking(ws);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return outcome.End == StackingEnd::Finished ? s : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source;
    int box = 256, runs = 7;
    std::vector<int> limits{75, 300};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--source") source = argv[i + 1];
        else if (a == "--box") box = std::atoi(argv[i + 1]);
        else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--limits") {
            limits.clear();
            std::istringstream in(argv[i + 1]);
            std::string item;
            while (std::getline(in, item, ','))
                if (const int n = std::atoi(item.c_str()); n > 0) limits.push_back(n);
        }
    }
    int item = -1;
    for (int k = 0, n = 32; k < 5; ++k, n *= 2)
        if (box == n) item = k;
    if (source.empty() || item < 0 || limits.empty()) {
        std::fprintf(stderr, "usage: sigma_bench --source FILE.ser [--box 32|64|128|256|512] [--limits N,...] [--runs N]\n");
        return 1;
    }
    const bench::TempFolder tmp("sigmabench");
    std::ostringstream json;
    json.precision(5);
    json << "{\"source\": \"" << source << "\", \"threads\": " << bench::Threads() << ", \"runs\": " << runs;
    for (const int limit : limits) {
        HeadlessHost host;
        Workspace ws(host);
        ws.currentDir = ws.AppDir = tmp.path;
        ws.cacheDir = tmp.path;
        AssembleWorkspace(ws);
        if (!prepare(ws, source, item, limit)) {
            std::fprintf(stderr, "sigma_bench: the capture could not be aligned\n");
            return 1;
        }
        // One of each to warm up, then the two in turn, so both see the same load.
        if (stackOnce(ws, false) < 0 || stackOnce(ws, true) < 0) {
            std::fprintf(stderr, "sigma_bench: a stack did not finish\n");
            return 1;
        }
        std::vector<double> plain, sigma, ratio;
        for (int r = 0; r < runs; ++r) {
            const double p = stackOnce(ws, false), s = stackOnce(ws, true);
            if (p < 0 || s < 0) {
                std::fprintf(stderr, "sigma_bench: a stack did not finish\n");
                return 1;
            }
            plain.push_back(p);
            sigma.push_back(s);
            ratio.push_back(s / p);
        }
        std::printf("%d frames: plain min %.4f s median %.4f s, sigma min %.4f s median %.4f s, ratio min %.3f median %.3f\n",
                    limit, smallest(plain), median(plain), smallest(sigma), median(sigma), smallest(ratio), median(ratio));
        const std::string k = "_" + std::to_string(limit);
        json << ", \"plain_min_s" << k << "\": " << smallest(plain) << ", \"plain_median_s" << k << "\": " << median(plain)
             << ", \"sigma_min_s" << k << "\": " << smallest(sigma) << ", \"sigma_median_s" << k << "\": " << median(sigma)
             << ", \"ratio_min" << k << "\": " << smallest(ratio) << ", \"ratio_median" << k << "\": " << median(ratio);
    }
    json << "}";
    std::printf("%s\n", json.str().c_str());
    return 0;
}
