// The header filter (F6): with the TNC's plain monitor output, lock onto the first link on
// which an information frame is seen and show only the text that link carries, without the
// monitor header lines and without repeated frames; start over when the link ends or stays
// silent. The line rules are a pure filter; the routine owns the TNC line and the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/mainloop.h"

namespace meridian {

inline constexpr std::size_t kRecentTextLimit = 1500;
inline constexpr std::size_t kRecentTextKeep = 1000;
inline constexpr int kHeaderFilterIdlePasses = 30'000;
inline constexpr std::size_t kMonitorLineMaxBytes = 1024;

enum class HeaderFilterState { Selecting, Monitoring };

// The followed link of a monitor line: up to the first "/", "*", "," or ":".
std::string linkPairOf(std::string_view line);

class HeaderFilter {
public:
    explicit HeaderFilter(std::string ownCall) : ownCall_(std::move(ownCall)) {}

    // Selecting: what one received line does.
    struct Selection {
        bool ownConnect = false;  // a connect request to the station's own call
        bool locked = false;      // an information frame: the pair is taken, now monitoring
    };
    Selection select(std::string_view line);

    // Monitoring: a pass with a line (nullopt: nothing was waiting). The text to show, if any;
    // restartNeeded() afterwards tells whether the link ended.
    std::optional<std::string> monitor(std::optional<std::string_view> line);
    bool restartNeeded() const { return restart_; }

    void restart();
    HeaderFilterState state() const { return state_; }
    const std::string& pair() const { return pair_; }
    const std::string& recentText() const { return recent_; }

private:
    void enter(HeaderFilterState state);
    std::string ownCall_;
    HeaderFilterState state_ = HeaderFilterState::Selecting;
    std::string pair_;
    std::string recent_;
    bool showing_ = false;
    bool restart_ = false;
};

// Whole lines out of the TNC's bytes (CR ends a line, LF is dropped); a line longer than its
// bound is cut there.
class MonitorLineReader {
public:
    void take(std::string_view bytes);
    std::optional<std::string> next();
    bool hasLine() const { return !lines_.empty(); }
    // Bytes of a line whose end has not come yet.
    bool hasPartial() const { return !partial_.empty(); }
    void clear();

private:
    std::string partial_;
    std::string lines_;  // complete lines, each ended by CR
};

// F6: switch the filter on, run it until a key while selecting, switch it off again.
void toggleHeaderFilter(LoopState& state);

}  // namespace meridian
