// Following one bulletin through the frames of a monitored link: the S command that starts a
// capture, the subject frame, the text frames with their send numbers (repeats, gaps, resets
// and the bad-frame count) up to the end-of-message mark. Frames in, steps out; no I/O: the
// Thief's loop shows, asks and stores.
#pragma once

#include <string>
#include <string_view>

#include "thief/capture_store.h"

namespace meridian {

inline constexpr char kEndOfMessageMark = 26;
inline constexpr std::size_t kSenderAddressMaxChars = 60;
inline constexpr std::size_t kShownFrameMaxChars = 615;
// A body beyond this is abandoned (a bulletin is a few kilobytes).
inline constexpr std::size_t kCaptureBodyMaxBytes = 64 * 1024;

enum class CapturePhase { Watching, AwaitingSubject, CollectingText };

enum class CaptureStep {
    Nothing,          // the frame changes nothing the loop must act on
    SCommand,         // watching: an S command to follow; run the pre-check, then follow()
    SubjectAccepted,  // the subject is in: collecting text
    TextTaken,        // text appended to the body (appended() holds it)
    EndOfMessage,     // the mark came: check and store message()
    Restart,          // the message is lost (gap, reset, new S command, too long): start again
};

// The frame's send number: the character right behind "<I", as a number (0 when none).
int frameNumber(std::string_view frame);
// The text from the frame's fourth character up to and with its first ":", stopping before a
// CR, at most 60 characters.
std::string senderAddressOf(std::string_view frame);
// The information text between the frame's first and second CR, delimiter bytes removed.
std::string commandLineOf(std::string_view frame);

class CaptureFollower {
public:
    CaptureFollower(bool strict, int badFrameLimit) : strict_(strict), badFrameLimit_(badFrameLimit) {}

    // One complete frame (three header characters, the text, the delimiter).
    CaptureStep onFrame(std::string_view frame);
    // The pre-check wants the message: await its subject.
    void follow();
    // The working fields cleared; back to watching.
    void reset();
    // "R" while collecting.
    void clearBadFrames() { message_.badFrames = 0; }

    CapturePhase phase() const { return phase_; }
    const CapturedMessage& message() const { return message_; }
    int receivedNumber() const { return received_; }
    int expectedNumber() const { return expected_; }
    int badFrames() const { return message_.badFrames; }
    // What the last frame added to the body, to be shown.
    const std::string& appended() const { return appended_; }
    // Why the last Restart came.
    const std::string& restartReason() const { return reason_; }
    // The last Restart came from a frame that begins another message (a new S command on the
    // link): that frame is to be watched again, or the message it begins is lost.
    bool restartFrameBeginsMessage() const { return restartBeginsMessage_; }

private:
    CaptureStep watching(std::string_view frame);
    CaptureStep awaitingSubject(std::string_view frame);
    CaptureStep collecting(std::string_view frame);
    CaptureStep restart(std::string reason, bool beginsMessage = false);
    // The text of a frame, header line left out; EndOfMessage at the mark.
    CaptureStep appendText(std::string_view text);
    void enter(CapturePhase phase);

    bool strict_;
    int badFrameLimit_;
    CapturePhase phase_ = CapturePhase::Watching;
    CapturedMessage message_;
    int received_ = 0;
    int expected_ = 0;
    int subjectNumber_ = 0;  // the send number of the subject frame
    bool firstFrame_ = false;
    std::string takenFrames_;  // loose mode: the frames already taken
    std::string appended_;
    std::string reason_;
    bool restartBeginsMessage_ = false;
};

}  // namespace meridian
