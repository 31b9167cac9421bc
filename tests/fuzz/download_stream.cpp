// Fuzz target: the download's sorting of the bytes after the size line, fed arbitrary bytes in
// two reads cut anywhere. Whatever comes, the file is a beginning of what came, never longer than
// announced, holds no end mark when one ended it, and does not depend on where the reads end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/transfer.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    std::string file;
    meridian::DownloadStream::State state;
};

Outcome run(std::uint64_t announced, std::string_view stream, std::size_t cut) {
    meridian::DownloadStream sorter(announced, "*** DISCONNECTED");
    std::string file = sorter.feed(stream.substr(0, cut));
    file += sorter.feed(stream.substr(cut));
    require(file.size() == sorter.released());
    file += sorter.awaitingTheRest() ? sorter.settle() : sorter.flush();
    return Outcome{file, sorter.state()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using meridian::DownloadStream;
    if (size < 2) return 0;
    const std::uint64_t announced = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = stream.empty() ? 0 : data[1] % (stream.size() + 1);

    const Outcome whole = run(announced, stream, stream.size());
    const Outcome split = run(announced, stream, cut);
    require(split.file == whole.file && split.state == whole.state);
    require(whole.file.size() <= announced);
    require(stream.substr(0, whole.file.size()) == whole.file);
    if (whole.state == DownloadStream::State::Complete) require(whole.file.size() == announced);
    if (whole.state == DownloadStream::State::LinkLost) {
        require(whole.file.find("*** DISCONNECTED\r") == std::string::npos);
    }
    if (whole.state == DownloadStream::State::SenderAborted) {
        require(whole.file.find(meridian::kUploadAbortLine) == std::string::npos);
    }
    return 0;
}
