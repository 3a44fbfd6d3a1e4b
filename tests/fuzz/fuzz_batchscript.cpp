// Batch scripts (".o5b"): any bytes split into lines without line ends; each line splits
// into a word without a blank and the rest, which join to the line again; a number is read
// only from a sign and digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/Batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbelune;
    const std::vector<std::string> lines = BatchScriptLines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (lines.size() > size) __builtin_trap();
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        const BatchLine l = SplitBatchLine(line);
        if (l.Word.find(' ') != std::string::npos) __builtin_trap();
        const std::string joined = line.find(' ') == std::string::npos ? l.Word : l.Word + " " + l.Argument;
        if (joined != line) __builtin_trap();
        if (const auto n = BatchNumber(l.Argument)) {
            const std::string digits = l.Argument[0] == '+' ? l.Argument.substr(1) : l.Argument;
            if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos) __builtin_trap();
            if (std::to_string(*n).size() > digits.size()) __builtin_trap();
        }
        const int s = StackSaveTypeOf(l.Argument), w = WaveletSaveTypeOf(l.Argument);
        if (s < 0 || s > 7 || w < 0 || w > 5 || (s == 0) != (w == 0)) __builtin_trap();
    }
    return 0;
}
