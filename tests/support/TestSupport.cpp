/*
 * Gives tests scratch folders, whole-file reading and writing, and a way to run outside programs.
 * Tool checks and Python snippets both go through runCommand, which hands one string to the shell,
 * so names and arguments pass through shellQuote first.
 */
#include "support/TestSupport.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace orbelune::test {

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        // create_directory returns false for a name already there, so a clash draws another
        // number.
        auto p = std::filesystem::temp_directory_path() / ("orbelune-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(p)) { path_ = p; return; }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

CommandResult runCommand(const std::string& command, bool withStderr) {
    const std::string cmd = command + (withStderr ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int st = pclose(p);
    // Exit code 3 gives 3; death by a signal gives -1, as does a failed popen.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

bool toolAvailable(const std::string& tool) {
    return runCommand("command -v " + shellQuote(tool) + " >/dev/null").status == 0;
}

std::string python() { return ORBELUNE_PYTHON; }

CommandResult runPython(const std::string& code, const std::vector<std::string>& args) {
    TempDir dir;
    const auto script = dir / "script.py";
    // The unnamed stream closes at the semicolon, so the script is on disk before Python starts.
    std::ofstream(script) << code;
    std::string cmd = shellQuote(python()) + " " + shellQuote(script.string());
    for (const auto& a : args) cmd += " " + shellQuote(a);
    return runCommand(cmd, true);
}

std::vector<unsigned char> readFile(const std::filesystem::path& p) {
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orbelune::test
