#pragma once
// Shared helpers of the tests: temporary folders, running the independent tools.
#include <filesystem>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune::test {

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
private:
    std::filesystem::path path_;
};

struct CommandResult { int status; std::string output; };
// Runs a shell command, capturing stdout (and stderr when asked).
CommandResult runCommand(const std::string& command, bool withStderr = false);
bool toolAvailable(const std::string& tool);
// The python3 that has numpy, astropy and friends (Debian's).
std::string python();
// Runs a python snippet (written to a file) with the given arguments.
CommandResult runPython(const std::string& code, const std::vector<std::string>& args = {});
std::string shellQuote(const std::string& s);
std::vector<unsigned char> readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::vector<unsigned char>& bytes);

// OpenMP loops run on `threads` threads while it lives (nothing without OpenMP).
class ScopedOmpThreads {
public:
    explicit ScopedOmpThreads(int threads) {
#ifdef _OPENMP
        saved_ = omp_get_max_threads();
        omp_set_num_threads(threads);
#else
        (void)threads;
#endif
    }
    ~ScopedOmpThreads() {
#ifdef _OPENMP
        omp_set_num_threads(saved_);
#endif
    }
    ScopedOmpThreads(const ScopedOmpThreads&) = delete;
    ScopedOmpThreads& operator=(const ScopedOmpThreads&) = delete;

#ifdef _OPENMP
private:
    int saved_ = 1;
#endif
};

}  // namespace orbelune::test

// Skips the test, saying which independent tool is missing.
#define ORBELUNE_REQUIRE_TOOL(tool) \
    do { if (!::orbelune::test::toolAvailable(tool)) GTEST_SKIP() << "independent tool missing: " << tool; } while (0)
