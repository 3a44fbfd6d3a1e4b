#pragma once
// The state of the batch interpreter: the pending pause, the running script and the
// words whose operations later work installs.
#include <functional>
#include <map>
#include <string>

namespace orbelune {

// What one script line's operation did.
enum class BatchStep { Done, Failed, Cancelled };

// An installed command word: runs with the line's argument (as written).
using BatchWord = std::function<BatchStep(const std::string& argument)>;

struct BatchState {
    // Words recognised by the interpreter whose operation another part of the program
    // installs (upper case: "OPTIMIZE", "OPTIMIZE_STACK", "REALIGN", "CREATEREF",
    // "SAVEPROJECT"); a word without an entry stops the script at its line.
    std::map<std::string, BatchWord> Words;
    int BatchResumeLine = 0;   // the line after the last "PAUSE"; 0: no pause pending
    bool Running = false;      // a script runs
    // Why the last run stopped before its end, naming the line; empty when it reached its
    // end or a "PAUSE".
    std::string StopMessage;
};

}  // namespace orbelune
