// Fuzz target: any text as a DOS path or pattern resolves below the drive root or fails with a
// DosError, and never escapes; the same text as a command line splits without fault.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/drive.h"
#include "platform/errors.h"
#include "platform/shell.h"

namespace {

const std::filesystem::path& fuzzRoot() {
    static const std::filesystem::path root = [] {
        char name[] = "/tmp/meridian-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        std::filesystem::create_directories(std::filesystem::path(name) / "Msg" / "sub");
        std::filesystem::create_symlink("/", std::filesystem::path(name) / "OUT");
        return std::filesystem::canonical(name);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    meridian::DosDrive drive(fuzzRoot());
    try {
        const std::filesystem::path host = drive.resolve(text);
        const std::filesystem::path relative = host.lexically_relative(drive.root());
        if (relative.empty() || *relative.begin() == ".." || *relative.begin() == "OUT") std::abort();
    } catch (const meridian::DosError&) {}
    try {
        (void)drive.list(text);
    } catch (const meridian::DosError&) {}
    (void)meridian::DosDrive::matches(text, "MESSAGE.DAT");
    (void)meridian::splitCommandWords(text);
    return 0;
}
