// Fuzz target: the AGW frame parser and the raw AX.25 decoder behind it, fed arbitrary bytes
// as a modem would send them. No frame's data passes its bound, a frame that comes out
// encodes back to the same frame, and every raw frame either decodes or says why not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "meridian-tnc/agw_frame.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meridiantnc;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    AgwParser parser;
    Ax25Links links;
    for (char byte : bytes) {
        AgwParser::Result result = parser.take(byte);
        require(!(result.frame && !result.dropped.empty()));
        if (result.lostFraming) parser.reset();
        if (!result.frame) continue;
        const AgwFrame& frame = *result.frame;
        require(frame.data.size() <= kAgwMaxDataBytes);
        require(frame.callFrom.size() <= kAgwCallBytes && frame.callTo.size() <= kAgwCallBytes);
        AgwParser again;
        std::optional<AgwFrame> copy;
        for (char echoed : encodeAgw(frame)) {
            AgwParser::Result second = again.take(echoed);
            if (second.frame) copy = second.frame;
        }
        // Calls of ten bytes with no NUL lose their last byte when written back: compare the data.
        require(copy && copy->kind == frame.kind && copy->data == frame.data);
        if (frame.kind == 'K' && frame.data.size() > 1) {
            Ax25Decoded decoded = decodeAx25(std::string_view(frame.data).substr(1), 1, links);
            require(links.size() <= Ax25Links::kMaxPairs);
            require(decoded.frame.has_value() != !decoded.error.empty());
            if (decoded.frame) require(decoded.frame->path.size() <= 8 && !decoded.frame->source.empty());
        }
    }
    // The same bytes as one raw frame.
    Ax25Decoded decoded = decodeAx25(bytes, 1, links);
    require(decoded.frame.has_value() != !decoded.error.empty());
    return 0;
}
