// A station on the simulated machine for the reception tests: a temporary drive with the
// store's directories, a neighbour BBS on COM1 that sends its message when it is asked for it,
// the hand-over block as RELAY sets it up, and small helpers to read the files back.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/handover.h"
#include "host_files.h"
#include "platform/sim/sim_machine.h"
#include "reception/receive_message.h"

namespace meridian::testing {

// A neighbour BBS at the far end of the link. Each rule waits for a line from the station that
// begins with its trigger and then sends its bytes, once, in order: in one piece, or in pieces
// some time apart (frames of a radio link), and, when asked, closes the line right after them
// (a TCP peer that goes away).
class NeighbourBbs : public sim::Device {
public:
    void when(std::string trigger, std::string reply, bool thenHangUp = false) {
        rules_.push_back(Rule{std::move(trigger), {Piece{0, std::move(reply), thenHangUp}}});
    }
    // One more piece of the last rule's reply, `afterMicros` after its previous piece.
    void andLater(sim::Micros afterMicros, std::string bytes, bool thenHangUp = false) {
        rules_.back().pieces.push_back(Piece{afterMicros, std::move(bytes), thenHangUp});
    }
    // Bytes sent the moment the line opens (or at once when it is already open).
    void sayNow(std::string bytes) { due_.push_back(Due{0, std::move(bytes), false}); }

    // Forget every rule, pending reply and record (the device stays attached).
    void reset() {
        rules_.clear();
        due_.clear();
        giveUpAt.reset();
        line_.clear();
        heard.clear();
        lines.clear();
    }

    void receive(std::string_view bytes, sim::Micros now) override {
        for (char byte : bytes) {
            heard += byte;
            if (byte != '\r') {
                line_ += byte;
                continue;
            }
            lines.push_back(line_);
            if (!rules_.empty() && line_.rfind(rules_.front().trigger, 0) == 0) {
                sim::Micros at = now + replyDelayMicros;
                for (Piece& piece : rules_.front().pieces) {
                    at += piece.afterMicros;
                    due_.push_back(Due{at, std::move(piece.bytes), piece.thenHangUp});
                }
                rules_.pop_front();
            }
            line_.clear();
        }
    }
    void advance(sim::Micros now) override {
        // A station still waiting at this time hangs: the test fails instead of running on.
        if (giveUpAt && now >= *giveUpAt) throw std::runtime_error("the station is still waiting for the link");
        while (!due_.empty() && due_.front().at <= now) {
            Due due = std::move(due_.front());
            due_.pop_front();
            send(due.bytes);
            if (due.thenHangUp) hangUp();
        }
    }
    std::optional<sim::Micros> nextWake() const override {
        std::optional<sim::Micros> wake = giveUpAt;
        if (!due_.empty() && (!wake || due_.front().at < *wake)) wake = due_.front().at;
        return wake;
    }

    sim::Micros replyDelayMicros = 50'000;
    std::optional<sim::Micros> giveUpAt;  // simulated time at which a test gives up
    std::string heard;                    // every byte the station sent
    std::vector<std::string> lines;       // the station's lines, without their CR

private:
    struct Piece {
        sim::Micros afterMicros = 0;
        std::string bytes;
        bool thenHangUp = false;
    };
    struct Rule {
        std::string trigger;
        std::vector<Piece> pieces;
    };
    struct Due {
        sim::Micros at = 0;
        std::string bytes;
        bool thenHangUp = false;
    };
    std::deque<Rule> rules_;
    std::deque<Due> due_;
    std::string line_;
};

inline std::filesystem::path freshTestRoot(const std::string& stem) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = stem + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    auto root = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

class StationTest : public ::testing::Test {
protected:
    StationTest() : root_(freshTestRoot("meridian_rx")), machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\STATS", "\\MERIDIAN"}) {
            machine_.drive().makeDirectory(dir);
        }
        machine_.drive().changeDirectory("\\MERIDIAN");
        machine_.attach("COM1", neighbour_);
        machine_.openChannel(1, "COM1:9600,N,8,1");
        block_.ownCall = "Q9XYZ";
        block_.partnerCall = "Q6UVW";
        block_.forwardMode = 1;
        block_.quietMode = 0;
        block_.disconnectText = "*** DISCONNECTED";
        block_.dupBidAnswer = "NO - ALREADY HAVE IT";
        block_.rejectAnswer = "NO - REJECTED";
        block_.textColour = 11;
        writeFile("\\MERIDIAN\\RELAY.BBS", "Q6UVW CA USA NA\r\nQ7ABC NY\r\nQ8DEF WW\r\n");
        writeFile("\\MERIDIAN\\MESSAGE.HLD", "NOBODY\r\n");
    }
    ~StationTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path host(std::string_view dosPath) const { return machine_.drive().resolve(dosPath); }
    bool fileExists(std::string_view dosPath) const { return std::filesystem::exists(host(dosPath)); }
    std::string readFile(std::string_view dosPath) const { return readHostFile(host(dosPath)); }
    void writeFile(std::string_view dosPath, std::string_view content) { writeHostFile(host(dosPath), content); }

    // Offer a message with an S line: the neighbour answers "Ok - send it." with `afterOk`.
    void receive(std::string sLine, std::string afterOk) {
        neighbour_.when("Ok - send it.", std::move(afterOk));
        receive(std::move(sLine));
    }
    void receive(std::string sLine) {
        block_.commandLine = std::move(sLine);
        receiveMessage(machine_, block_);
        block_.commandLine.clear();
        settle();
    }
    // The same, with how the reception ended.
    ReceptionResult offer(std::string sLine, std::string afterOk) {
        neighbour_.when("Ok - send it.", std::move(afterOk));
        block_.commandLine = std::move(sLine);
        const ReceptionResult result = receiveMessage(machine_, block_);
        block_.commandLine.clear();
        settle();
        return result;
    }
    // Let the last answers travel down the line to the neighbour.
    void settle() { machine_.advance(3'000'000); }
    // The message file with its "### To:" line's time replaced by HH:MM:SS.
    std::string messageWithoutTime(long number) const {
        std::string text = readFile("\\MSG\\" + std::to_string(number) + ".MSG");
        std::size_t stars = text.find(" *** ");
        if (stars != std::string::npos && stars + 13 <= text.size()) text.replace(stars + 5, 8, "HH:MM:SS");
        return text;
    }

    std::filesystem::path root_;
    NeighbourBbs neighbour_;  // devices outlive the machine
    sim::SimMachine machine_;
    HandoverBlock block_;
};

}  // namespace meridian::testing
