// The station's event log: stamped lines in \MERIDIAN\STATION.LOG and on standard error, a file
// kept to its bound by dropping the older half at a line start, and a missing directory costing
// only the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/station_log.h"
#include "host_files.h"
#include "platform/sim/sim_machine.h"
#include "test_root.h"

namespace meridian {
namespace {

const LocalTime kStart{2026, 3, 14, 9, 26, 53, 0};

TEST(StationLog, AnEventIsOneStampedLineInTheFileAndOnStandardError) {
    const auto root = freshTestRoot("station_log_");
    std::filesystem::create_directories(root / "MERIDIAN");
    sim::SimMachine m(root, kStart);
    logEvent(m, "RELAY: forward session with N0BBS ended, 2 sent, 1 received");
    m.advance(61'000'000);
    logEvent(m, "MERIDIAN: warm start");
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "STATION.LOG"),
              "03-14-2026 09:26:53 RELAY: forward session with N0BBS ended, 2 sent, 1 received\r\n"
              "03-14-2026 09:27:54 MERIDIAN: warm start\r\n");
    ASSERT_EQ(m.standardErrorLines().size(), 2u);
    EXPECT_EQ(m.standardErrorLines()[1], "03-14-2026 09:27:54 MERIDIAN: warm start");
}

TEST(StationLog, WithoutItsDirectoryTheLineStillGoesToStandardError) {
    const auto root = freshTestRoot("station_log_");
    sim::SimMachine m(root, kStart);
    EXPECT_NO_THROW(logEvent(m, "MERIDIAN: cold start"));
    EXPECT_FALSE(std::filesystem::exists(root / "MERIDIAN"));
    EXPECT_EQ(m.standardErrorLines().size(), 1u);
}

TEST(StationLog, AFileOverItsBoundKeepsTheNewerHalfFromALineStart) {
    const auto root = freshTestRoot("station_log_");
    std::filesystem::create_directories(root / "MERIDIAN");
    DosDrive drive(root);
    constexpr std::uint64_t kLimit = 1000;
    int written = 0;
    for (; written < 200; ++written) {
        appendToBoundedFile(drive, "\\MERIDIAN\\WHO.CON", "caller number " + std::to_string(written), kLimit);
        EXPECT_LE(std::filesystem::file_size(root / "MERIDIAN" / "WHO.CON"), kLimit) << "after line " << written;
    }
    const std::string kept = readHostFile(root / "MERIDIAN" / "WHO.CON");
    EXPECT_EQ(kept.rfind("caller number 199\r\n"), kept.size() - 19) << "the newest line is last";
    EXPECT_EQ(kept.rfind("caller number ", 0), 0u) << "the file begins with a whole line";
    EXPECT_EQ(kept.find("caller number 0\r\n"), std::string::npos) << "the oldest lines went";
    EXPECT_GE(kept.size(), kLimit / 2 - 40) << "no more than the older half went";
}

}  // namespace
}  // namespace meridian
