// The maintenance and ALT F as the console calls them, with the entries the program sets.
#include <gtest/gtest.h>

#include "console/mainloop_station.h"
#include "maintenance/daily_run.h"
#include "maintenance/maintenance_fixture.h"
#include "platform/keys.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

void installEntries(LoopState& s) {
    installMaintenanceEntries(s.entries);
}

TEST(MaintenanceFromTheConsole, CountOverFourNinetyEightAtStartTrimsTheBase) {
    LoopStation station;
    std::vector<std::string> lines;
    std::string directory;
    for (long n = 1; n <= 499; ++n) {
        directory += directoryLine(n, 'B', "ALL", "USA", "01-02-1991") + "\r\n";
        station.writeBytes("MSG/" + std::to_string(n) + ".MSG", "message\r\n");
    }
    station.writeBytes("MSG/MESSAGE.DAT", directory);
    station.writeLines("MERIDIAN/COUNT.MSG", {" 499"});
    const LoopEnd end = station.runFor(120, installEntries);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.read("MERIDIAN/COUNT.MSG"), " 251 \r\n");
    EXPECT_EQ(splitLines(station.read("MSG/MESSAGE.DAT")).size(), 251u);
    EXPECT_FALSE(station.exists("MSG/248.MSG"));
    EXPECT_TRUE(station.exists("MSG/249.MSG"));
    EXPECT_EQ(station.read("MERIDIAN/LIMIT.MSG"), "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n");
}

TEST(MaintenanceFromTheConsole, AltFEditsAListAndTheConsoleRedrawsTerminalMode) {
    LoopStation station;
    station.writeLines("BBS/MFR/Q6UVW.MFD", {"12"});
    station.writeLines("MSG/MESSAGE.DAT", {directoryLine(12, 'B', "ALL", "Q6UVW", "01-02-1993")});
    station.machine.answerProgram("EDITOR", [&](const std::vector<std::string>& argv) {
        if (argv.size() > 1) station.writeLines("BBS/MFR/Q6UVW.MFD", {"12", "13"});
        return 0;
    });
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::alt('F'));
    station.machine.pressKeyWhenShown("clear the FORWARDING files?", "N");
    station.machine.pressKeyWhenShown("clear the FORWARDING files?", "\r");
    for (char c : std::string("Q6UVW\r")) station.machine.pressKeyWhenShown("Enter CALLSIGN or T", std::string(1, c));
    int modeAfterwards = -1;
    struct Look : sim::Device {
        LoopStation& station;
        int& mode;
        sim::Micros at;
        Look(LoopStation& s, int& m, sim::Micros a) : station(s), mode(m), at(a) {}
        void receive(std::string_view, sim::Micros) override {}
        void advance(sim::Micros now) override {
            if (now >= at && mode < 0 && station.loop != nullptr) mode = station.loop->c.mode;
        }
        std::optional<sim::Micros> nextWake() const override {
            return mode < 0 ? std::optional<sim::Micros>(at) : std::nullopt;
        }
    } look(station, modeAfterwards, station.start() + 50 * kSecond);
    station.machine.attach("LOOK", look);
    const LoopEnd end = station.runFor(60, installEntries);
    station.machine.detach("LOOK");
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.read("BBS/MFR/Q6UVW.MFD"), "12\r\n13\r\n");
    EXPECT_EQ(station.read("MSG/MESSAGE.FWD"), station.read("MSG/MESSAGE.DAT"));
    EXPECT_EQ(station.block.warmStart, 1);
    EXPECT_EQ(modeAfterwards, kTerminalMode);
}

}  // namespace
}  // namespace meridian::testing
