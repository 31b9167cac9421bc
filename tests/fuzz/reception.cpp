// Fuzz target: a whole reception on the simulated machine over a temporary drive. The input's
// first line is the S line; the rest is what the neighbour sends once it is answered, followed
// by the TNC's disconnect notice. Afterwards nothing may exist outside \MSG, \BBS and
// \MERIDIAN, and the store must be consistent: every directory line has its complete message
// file, no half message lies under a real name, and the counter covers every number.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "common/handover.h"
#include "platform/sim/sim_machine.h"
#include "reception/receive_message.h"
#include "store/store.h"

namespace {

using meridian::sim::Micros;

void require(bool condition) {
    if (!condition) std::abort();
}

// Sends its bytes as soon as the station says anything, then the disconnect notice.
class Neighbour : public meridian::sim::Device {
public:
    explicit Neighbour(std::string bytes) : bytes_(std::move(bytes)) {}
    void receive(std::string_view bytes, Micros now) override {
        if (!sent_ && bytes.find('\r') != std::string_view::npos) {
            sent_ = true;
            dueAt_ = now + 1'000;
        }
    }
    void advance(Micros now) override {
        if (dueAt_ && *dueAt_ <= now) {
            dueAt_.reset();
            send(bytes_ + "\r*** DISCONNECTED\r");
        }
    }
    std::optional<Micros> nextWake() const override { return dueAt_; }

private:
    std::string bytes_;
    bool sent_ = false;
    std::optional<Micros> dueAt_;
};

std::string readHost(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::filesystem::path& fuzzRoot() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("meridian_fuzz_reception_" + std::to_string(::getpid()));
    return root;
}

void checkStore(meridian::sim::SimMachine& machine) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(fuzzRoot())) {
        const std::string name = entry.path().filename().string();
        require(name == "MSG" || name == "BBS" || name == "MERIDIAN");
    }
    meridian::DriveStoreFiles files(machine.drive());
    const std::string directory = files.read(meridian::storepath::kDirectory).value_or("");
    require(directory.empty() || directory.substr(directory.size() - 2) == "\r\n");
    std::set<long> numbers;
    for (const std::string& line : meridian::splitLines(directory)) {
        std::optional<meridian::DirectoryEntry> entry = meridian::parseDirectoryLine(line);
        require(entry.has_value());
        numbers.insert(entry->number);
        require(files.length(meridian::storepath::messageFile(entry->number)).has_value());
    }
    for (const auto& entry : fs::directory_iterator(machine.drive().resolve("\\MSG"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG") {
            const std::string text = readHost(entry.path());
            require(text.rfind(meridian::kHeaderRule, 0) == 0);
            require(text.size() >= 5 && text.substr(text.size() - 5) == "\r\n \r\n");
        }
        require(name.size() < 4 || name.substr(name.size() - 4) != ".TMP");  // no work file left
    }
    if (!numbers.empty()) require(meridian::lastMessageNumber(files) >= *numbers.rbegin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size < 1) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool userMode = (data[0] & 1) != 0;
    const std::size_t lineEnd = std::min(input.find('\r'), input.size());
    const std::string sLine = input.substr(0, std::min<std::size_t>(lineEnd, 300));
    const std::string linkBytes = lineEnd < input.size() ? input.substr(lineEnd + 1) : std::string();

    std::error_code ignored;
    fs::remove_all(fuzzRoot(), ignored);
    fs::create_directories(fuzzRoot());
    {
        Neighbour neighbour(linkBytes);
        meridian::sim::SimMachine machine(fuzzRoot(), meridian::LocalTime{1993, 3, 14, 8, 0, 0, 0});
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\MERIDIAN"}) {
            machine.drive().makeDirectory(dir);
        }
        machine.drive().changeDirectory("\\MERIDIAN");
        std::ofstream(machine.drive().resolve("\\MERIDIAN\\RELAY.BBS"), std::ios::binary)
            << "Q6UVW .CA .USA\r\nQ7ABC .NY\r\n";
        std::ofstream(machine.drive().resolve("\\BBS\\RELAY\\STATES.ABB"), std::ios::binary) << "CA\r\nNY\r\n";
        std::ofstream(machine.drive().resolve("\\BBS\\RELAY\\REJECT.MSG"), std::ios::binary) << "SB SALE\r\n";
        machine.attach("COM1", neighbour);
        machine.openChannel(1, "COM1:9600,N,8,1");

        meridian::HandoverBlock block;
        block.ownCall = "Q9XYZ";
        block.partnerCall = "Q6UVW";
        block.forwardMode = userMode ? 0 : 1;
        block.disconnectText = "*** DISCONNECTED";
        block.dupBidAnswer = "NO";
        block.rejectAnswer = "REJECTED";
        block.textColour = 11;
        block.commandLine = sLine;
        meridian::receiveMessage(machine, block);
        checkStore(machine);
        machine.closeAllChannels();
    }
    fs::remove_all(fuzzRoot(), ignored);
    return 0;
}
