// The box transform at 64..512 against FFTW's single-precision complex 2-D transform of
// the same size, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "registration/FFTUnit3a.h"

#if defined(ORBELUNE_HAVE_FFTW)
#include <fftw3.h>
#endif

namespace {

// The fixed seed repeats the same input on every run of the program, so timings can be compared
// between runs.
void fillRandom(std::vector<float>& v, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (auto& x : v) x = d(gen);
}

void BM_Forward2D(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> re(n * n), im(n * n);
    fillRandom(re, 1);
    fillRandom(im, 2);
    for (auto _ : state) {
        orbelune::fft::Forward2D(re.data(), im.data(), n, n);
        // Keeps the compiler from dropping the transform because its result is never read.
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    // Counts points, not transforms: at n = 64 each iteration adds 4096, so the printed rate is
    // points per second.
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_Forward2D)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_ForwardInverse2D(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> re(n * n), im(n * n);
    fillRandom(re, 1);
    fillRandom(im, 2);
    for (auto _ : state) {
        orbelune::fft::Forward2D(re.data(), im.data(), n, n);
        orbelune::fft::Inverse2D(re.data(), im.data(), n, n);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ForwardInverse2D)->Arg(256)->Unit(benchmark::kMicrosecond);

#if defined(ORBELUNE_HAVE_FFTW)
void BM_FFTW2D(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* data = fftwf_alloc_complex(static_cast<size_t>(n) * n);
    // The same pointer as input and output makes this an in-place plan. FFTW_MEASURE overwrites
    // the array while planning, so the random values must be filled in after this call.
    fftwf_plan plan = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    std::vector<float> init(2 * n * n);
    fillRandom(init, 3);
    // Interleaves the floats as real and imaginary parts: element 1 takes init[2] and init[3].
    for (int i = 0; i < n * n; ++i) { data[i][0] = init[2 * i]; data[i][1] = init[2 * i + 1]; }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
}
BENCHMARK(BM_FFTW2D)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

// The console table as usual, then every run's time in microseconds as one JSON line.
class LastLineReporter : public benchmark::ConsoleReporter {
public:
    LastLineReporter() : ConsoleReporter(OO_Tabular) {}
    // The library can call this several times in one session, so the text is appended to what
    // earlier calls left.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            char text[160];
            // The "_us" suffix holds only because every benchmark here is registered with
            // kMicrosecond; the adjusted time comes in the run's own unit. A run at size 64 gives
            // "BM_Forward2D/64_us": followed by its time.
            std::snprintf(text, sizeof text, "%s\"%s_us\": %.3f", json_.empty() ? "" : ", ",
                          r.benchmark_name().c_str(), r.GetAdjustedRealTime());
            json_ += text;
        }
    }
    const std::string& Json() const { return json_; }

private:
    std::string json_;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the library's own flags from argv, so whatever remains is
    // unknown and ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LastLineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout << "{" << reporter.Json() << "}" << std::endl;
    return 0;
}
