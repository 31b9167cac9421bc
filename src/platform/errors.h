// The DOS-era error numbers the programs test, carried by one exception type, and the
// small helpers a routine uses to say what it does when a step fails.
#pragma once

#include <stdexcept>
#include <string>

namespace meridian {

// Error numbers as the old interpreter numbered them; messages show them after "ERROR #".
enum DosErrorNumber : int {
    kOutOfStringSpace = 14,
    kDeviceTimeout = 24,
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kDeviceIoError = 57,
    kFileAlreadyExists = 58,
    kDiskFull = 61,
    kInputPastEnd = 62,
    kBadFileName = 64,
    kDeviceUnavailable = 68,
    kPathFileAccessError = 75,
    kPathNotFound = 76,
};

// A failing platform operation. `number` is one of the numbers above.
class DosError : public std::runtime_error {
public:
    DosError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

// Run one step under a routine's error policy: a DosError is handed to `onError` (count it,
// note it, set abortFlag, or throw to end the run) and the rest of the step is skipped. True
// when the step succeeded. Each routine's named step is this with its policy.
template <typename Step, typename OnError>
bool stepUnderPolicy(Step&& step, OnError&& onError) {
    try {
        step();
        return true;
    } catch (const DosError& error) {
        onError(error);
        return false;
    }
}

// Run one step; a DosError skips it. Returns the error number, or 0 when the step succeeded.
template <typename Step>
int skipOnError(Step&& step) {
    int number = 0;
    stepUnderPolicy(step, [&](const DosError& error) { number = error.number(); });
    return number;
}

// Run one step until it succeeds; `onError(number)` runs after each failure and may throw to give up.
template <typename Step, typename OnError>
void retryOnError(Step&& step, OnError&& onError) {
    for (;;) {
        try {
            step();
            return;
        } catch (const DosError& error) {
            onError(error.number());
        }
    }
}

}  // namespace meridian
