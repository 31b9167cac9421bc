// The byte-at-a-time reader of the TNC's host-mode frames: every byte 192 ends a frame (and
// belongs to it), a LF reads as CR. A frame that grows past its bound without its end byte is
// dropped and the reader waits for the next 192. No I/O: bytes in, frames out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace meridian {

inline constexpr char kHostDelimiter = static_cast<char>(192);
// A host-mode frame holds at most 256 bytes of information and its monitor header; anything
// much longer is noise or a TNC that is not in host mode.
inline constexpr std::size_t kHostFrameMaxBytes = 2048;

enum class HostFrameReaderState {
    Collecting,  // bytes go into the frame
    Discarding,  // the frame passed its bound: bytes are dropped up to the next 192
};

class HostFrameReader {
public:
    // One byte from the TNC; the complete frame (its delimiter included) when the byte ends one.
    std::optional<std::string> take(char byte);

    HostFrameReaderState state() const { return state_; }
    // Bytes of the frame collected so far.
    const std::string& partial() const { return frame_; }
    // Frames dropped for their length since the reader was made.
    std::size_t droppedFrames() const { return droppedFrames_; }
    void clear();

private:
    void enter(HostFrameReaderState state);
    HostFrameReaderState state_ = HostFrameReaderState::Collecting;
    std::string frame_;
    std::size_t droppedFrames_ = 0;
};

}  // namespace meridian
