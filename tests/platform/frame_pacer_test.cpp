// When the Linux machine gives the terminal a frame, on simulated times: what a program does
// between its waits (show a line, step, show another, wait) and the frames it costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/frame_pacer.h"

namespace meridian::linuxhost {
namespace {

constexpr Micros kFrame = 20'000;

// One thing the program does at a time `at`: a step (after showing something when `shows`), or
// a wait until `waitUntil`.
struct Event {
    Micros at;
    bool shows;
    Micros waitUntil;  // 0: a step, not a wait
};

struct Case {
    const char* what;
    std::vector<Event> events;
    std::string frames;  // the events at which a frame is drawn, by index
    std::string wakes;   // what each wait was told to end by, in milliseconds
};

TEST(FramePacer, LinesShownBetweenTwoWaitsGoInOneFrameAndNothingStaysStale) {
    const std::vector<Case> cases = {
        {"a line shown after a long wait, then the next and a tone: one frame, before the tone",
         {{0, true, 0}, {2'000, true, 0}, {2'100, false, 550'000}},
         "2 ",
         "550 "},
        {"a line and a wait of a second: drawn before the wait", {{0, true, 0}, {100, false, 1'000'000}}, "1 ", "1000 "},
        {"work without a wait: a frame once a change has waited a frame",
         {{0, true, 0}, {10'000, true, 0}, {20'000, true, 0}, {30'000, true, 0}, {45'000, true, 0}, {50'000, true, 0}},
         "2 5 ",
         ""},
        {"short waits: the one across the frame's due time ends then, the next draws",
         {{0, true, 0}, {1'000, false, 6'000}, {6'000, false, 11'000}, {16'000, false, 21'000}, {20'000, false, 25'000}},
         "4 ",
         "6 11 20 25 "},
        {"nothing shown: no frame, and the wait is not cut short", {{0, false, 0}, {100, false, 5'000}}, "", "5 "},
        {"a change after a frame waits a frame of its own, not one counted from the old frame",
         {{0, true, 0}, {100, false, 900'000}, {900'000, true, 0}, {905'000, false, 910'000}},
         "1 ",
         "900 910 "},
    };
    for (const Case& c : cases) {
        FramePacer pacer(kFrame);
        bool pending = false;
        std::string frames;
        std::string wakes;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            if (e.shows) pending = true;
            bool draw = false;
            if (e.waitUntil == 0) {
                draw = pacer.drawAtStep(pending, e.at);
            } else {
                Micros wakeAt = 0;
                draw = pacer.drawBeforeWait(pending, e.at, e.waitUntil, wakeAt);
                wakes += std::to_string(wakeAt / 1000) + " ";
            }
            if (draw) {
                pacer.drawn();
                pending = false;
                frames += std::to_string(i) + " ";
            }
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(wakes, c.wakes) << c.what;
    }
}

}  // namespace
}  // namespace meridian::linuxhost
