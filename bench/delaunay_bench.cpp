// Building the Delaunay triangulation of the alignment sections: random points on a
// 640 x 480 image inserted as the sections display inserts them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "registration/Delaunay.h"

namespace {

using namespace orbelune;

// Builds per second: the best of five runs of about 0.3 s each (the machine may be shared).
double buildsPerSecond(const std::vector<TPointRecord>& points, int w, int h) {
    auto body = [&] {
        TVoronoiDiagram d(-w, -h, 2 * w, 2 * h);
        for (const TPointRecord& p : points) d.AddPoint(p, -1);
        if (d.Triangles.Count() != 2 + 2 * static_cast<int>(points.size())) std::printf("point left out\n");
    };
    return bench::CallsPerSecond(body);
}

}  // namespace

int main() {
    const int w = 640, h = 480;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> ux(0, w), uy(0, h);
    std::vector<TPointRecord> points;
    for (int i = 0; i < 500; ++i) points.push_back({ux(rng), h - uy(rng)});
    const std::vector<TPointRecord> some(points.begin(), points.begin() + 135);
    const double b135 = buildsPerSecond(some, w, h), b500 = buildsPerSecond(points, w, h);
    std::printf("Delaunay build, 135 points: %9.1f builds/s (%.3f ms)\n", b135, 1000 / b135);
    std::printf("Delaunay build, 500 points: %9.1f builds/s (%.3f ms)\n", b500, 1000 / b500);
    std::printf("{\"bench\":\"delaunay\",\"points\":500,\"builds_per_s\":%.1f,\"ms_per_build\":%.4f,"
                "\"builds_per_s_135\":%.1f}\n",
                b500, 1000 / b500, b135);
    return 0;
}
