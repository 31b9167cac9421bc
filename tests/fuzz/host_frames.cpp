// Fuzz target: the host-mode frame reader and the capture follower behind it, fed arbitrary
// bytes. No frame passes its bound, every frame ends with its delimiter, the body stays within
// its bound, and the S command's fields within their widths.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "thief/capture.h"
#include "thief/capture_store.h"
#include "thief/host_frames.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meridian;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HostFrameReader reader;
    CaptureFollower strict(true, 10);
    CaptureFollower loose(false, 3);
    for (char byte : bytes) {
        std::optional<std::string> frame = reader.take(byte);
        require(reader.partial().size() < kHostFrameMaxBytes);
        if (!frame) continue;
        require(frame->size() <= kHostFrameMaxBytes && frame->back() == kHostDelimiter);
        require(frame->find('\n') == std::string::npos);
        for (CaptureFollower* follower : {&strict, &loose}) {
            if (follower->onFrame(*frame) == CaptureStep::SCommand) follower->follow();
            require(follower->message().body.size() <= kCaptureBodyMaxBytes);
            require(follower->message().senderAddress.size() <= kSenderAddressMaxChars);
        }
    }
    const CapturedFields fields = splitCommandLine(bytes);
    require(fields.to.size() <= 6 && fields.atShort.size() <= 6 && fields.from.size() <= 6);
    require(fields.bid.size() <= kCapturedBidMaxChars && (fields.bid.empty() || fields.bid.front() == '$'));
    for (char c : fields.to + fields.atFull + fields.from + fields.bid)
        require(static_cast<unsigned char>(c) >= 32 && c != 127);
    return 0;
}
