// When the Linux machine draws the screen on the terminal. A change is drawn before a wait of
// a frame or more, so the screen is never stale while the station sleeps; while the station
// works on without waiting, a change is drawn once it has waited a frame. A line shown just
// after a long wait is therefore drawn with the lines that follow it, in the frame before the
// next wait, not in a frame of its own: each frame is a write to the terminal and a wakeup of
// the kernel's terminal worker.
#pragma once

#include <algorithm>

#include "platform/machine.h"

namespace meridian::linuxhost {

class FramePacer {
public:
    explicit FramePacer(Micros frame) : frame_(frame) {}

    // At a step of the program, with `pending` true while the screen shows something the
    // terminal has not been given: true when it is to be drawn now.
    bool drawAtStep(bool pending, Micros now) {
        if (!notice(pending, now)) return false;
        return now - undrawnSince_ >= frame_;
    }

    // Before a wait until `deadline`: true when the change is to be drawn now. Otherwise the
    // wait is to end by `wakeAt` (the deadline, or sooner when a frame falls due first).
    bool drawBeforeWait(bool pending, Micros now, Micros deadline, Micros& wakeAt) {
        wakeAt = deadline;
        if (!notice(pending, now)) return false;
        const Micros frameDue = undrawnSince_ + frame_;
        if (deadline - now >= frame_ || now >= frameDue) return true;
        wakeAt = std::min(deadline, frameDue);
        return false;
    }

    // The terminal has been given the screen.
    void drawn() { undrawnSince_ = -1; }

private:
    bool notice(bool pending, Micros now) {
        if (!pending) {
            undrawnSince_ = -1;
            return false;
        }
        if (undrawnSince_ < 0) undrawnSince_ = now;
        return true;
    }

    Micros frame_;
    Micros undrawnSince_ = -1;  // when a step or a wait first found the change undrawn
};

}  // namespace meridian::linuxhost
