// A new station from the operator's answers: the checks of each answer, the dialogue that asks
// again after a refused answer, and the station written with the values in every line that
// carries them, none of the sample's mail or neighbours, and nothing replaced that was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "console/new_station.h"
#include "host_files.h"
#include "test_root.h"

namespace meridian {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(NewStation, TheDialogueTakesCheckedAnswersAndAsksAgainAfterARefusedOne) {
    struct Case {
        const char* name;
        const char* input;
        bool complete;
        StationAnswers expected;
        const char* refusalShown;
    } cases[] = {
        {"straight",
         "n1abc\nSpringfield\n01101\n/dev/ttyUSB0\n#wma.ma.usa.na\nw1xyz\n",
         true,
         {"N1ABC", "Springfield", "01101", "/dev/ttyUSB0:", "#WMA.MA.USA.NA", "W1XYZ"},
         ""},
        {"DOS line ends, blanks, COM port, no neighbour",
         " N1ABC \r\nSpringfield\r\n\r\nCOM2\r\n#WMA.MA.USA.NA\r\n\r\n",
         true,
         {"N1ABC", "Springfield", "", "COM2:", "#WMA.MA.USA.NA", ""},
         ""},
        {"a call with an SSID",
         "N1ABC-7\nN1ABC\nSpringfield\n\ntcp:127.0.0.1:7301\n#WMA\n\n",
         true,
         {"N1ABC", "Springfield", "", "tcp:127.0.0.1:7301:", "#WMA", ""},
         "without an SSID"},
        {"the sample's call",
         "N0CALL\nN1ABC\nSpringfield\n\nCOM1:\n#WMA\n\n",
         true,
         {"N1ABC", "Springfield", "", "COM1:", "#WMA", ""},
         "sample's made-up call"},
        {"not a call",
         "HELLO\n12345\nN1ABC\nSpringfield\n\nCOM1\n#WMA\n\n",
         true,
         {"N1ABC", "Springfield", "", "COM1:", "#WMA", ""},
         "is not a callsign"},
        {"no location",
         "N1ABC\n\nSpringfield\n\nCOM1\n#WMA\n\n",
         true,
         {"N1ABC", "Springfield", "", "COM1:", "#WMA", ""},
         "give the town"},
        {"a device that is no device",
         "N1ABC\nSpringfield\n\nttyUSB0\ntcp:nohost\n/dev/ttyS1\n#WMA\n\n",
         true,
         {"N1ABC", "Springfield", "", "/dev/ttyS1:", "#WMA", ""},
         "such as /dev/ttyUSB0"},
        {"a route with blanks",
         "N1ABC\nSpringfield\n\nCOM1\nWMA MA\n#WMA.MA\n\n",
         true,
         {"N1ABC", "Springfield", "", "COM1:", "#WMA.MA", ""},
         "a route is letters"},
        {"the own call as neighbour",
         "N1ABC\nSpringfield\n\nCOM1\n#WMA\nN1ABC\nW1XYZ\n",
         true,
         {"N1ABC", "Springfield", "", "COM1:", "#WMA", "W1XYZ"},
         "the station's own call"},
        {"input ends early", "N1ABC\nSpringfield\n", false, {}, ""},
        {"input ends on refusals", "N1ABC-1\nN1ABC-2\n", false, {}, "without an SSID"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        const std::optional<StationAnswers> answers = askStationQuestions(in, out);
        ASSERT_EQ(answers.has_value(), c.complete) << c.name << "\n" << out.str();
        EXPECT_NE(out.str().find(c.refusalShown), std::string::npos) << c.name << "\n" << out.str();
        if (!answers) continue;
        EXPECT_EQ(answers->callsign, c.expected.callsign) << c.name;
        EXPECT_EQ(answers->location, c.expected.location) << c.name;
        EXPECT_EQ(answers->zip, c.expected.zip) << c.name;
        EXPECT_EQ(answers->device, c.expected.device) << c.name;
        EXPECT_EQ(answers->ownRoute, c.expected.ownRoute) << c.name;
        EXPECT_EQ(answers->neighbour, c.expected.neighbour) << c.name;
    }
}

TEST(NewStation, TheValuesStandInEveryLineThatCarriesThemAndTheSampleStaysBehind) {
    const auto root = freshTestRoot("new_station_") / "station";
    const StationAnswers answers{"N1ABC", "Springfield", "01101", "/dev/ttyUSB0:", "#WMA.MA.USA.NA", "W1XYZ"};
    EXPECT_TRUE(writeNewStation(root, answers).empty());

    const std::vector<std::string> cnf = linesOf(readHostFile(root / "MERIDIAN" / "PBBS.CNF"));
    ASSERT_GE(cnf.size(), 21u + 1 + 30);
    EXPECT_EQ(cnf[2], "N1ABC");
    EXPECT_EQ(cnf[3], "N1ABC-1");
    std::size_t marker = 0;
    while (marker < cnf.size() && cnf[marker].find("*** EOF") == std::string::npos) ++marker;
    ASSERT_LT(marker + 30, cnf.size());
    EXPECT_EQ(cnf[marker + 4], "Springfield");
    EXPECT_EQ(cnf[marker + 5], "01101");
    EXPECT_EQ(cnf[marker + 12], "N1ABC");
    EXPECT_EQ(cnf[marker + 21], "#WMA.MA.USA.NA");

    const std::vector<std::string> thief = linesOf(readHostFile(root / "MERIDIAN" / "MT.CNF"));
    ASSERT_EQ(thief.size(), 9u);
    EXPECT_EQ(thief[2], "N1ABC");
    EXPECT_EQ(thief[3], "*") << "captured mail must not be listed for the station itself";
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "COMPORT.SET"), "/dev/ttyUSB0:\r\nCOM2:\r\n1\r\n2\r\n");
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "MY-ADD.HAD"), "#WMA.MA.USA.NA\r\n");
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "RELAY.BBS"), "W1XYZ  W1XYZ\r\n");
    EXPECT_EQ(readHostFile(root / "BBS" / "MFR" / "W1XYZ.CON"), "C W1XYZ\r\n");
    EXPECT_NE(readHostFile(root / "MERIDIAN" / "LOGO.TXT").find("N1ABC"), std::string::npos);

    // No file holds a value of the sample, no mail is queued, every directory is there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = readHostFile(entry.path());
        for (const char* sample : {"N0CALL", "Anytown", "12345", "#NCA", "N0BBS", "N0FAR", "N0NOD"}) {
            EXPECT_EQ(text.find(sample), std::string::npos) << entry.path() << " holds " << sample;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".MFD") || name == "MAIL" || (name.ends_with(".MSG") && name != "COUNT.MSG"))
            << entry.path();
    }
    EXPECT_EQ(readHostFile(root / "MSG" / "MESSAGE.DAT"), "");
    for (const char* dir : {"MERIDIAN", "MSG", "BBS", "BBS/RELAY", "BBS/MFR", "BBS/LOG", "BBS/NAME", "BBS/HOME",
                            "BBS/STATS", "BBS/DATABASE", "BBS/XXX"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root / dir)) << dir;
    }
}

TEST(NewStation, WithoutANeighbourThereIsNoConnectScriptAndNoRoute) {
    const auto root = freshTestRoot("new_station_");
    writeNewStation(root, {"N1ABC", "Springfield", "", "COM1:", "#WMA", ""});
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "RELAY.BBS"), "");
    EXPECT_TRUE(std::filesystem::is_empty(root / "BBS" / "MFR"));
}

TEST(NewStation, AnExistingStationIsRefusedAndExistingFilesAreKept) {
    const auto root = freshTestRoot("new_station_");
    std::filesystem::create_directories(root / "MSG");
    writeHostFile(root / "MSG" / "MESSAGE.DAT", "  12 PN  N1ABC  W1XYZ  01-20 Hello\r\n");
    const std::vector<std::string> kept = writeNewStation(root, {"N1ABC", "Springfield", "", "COM1:", "#WMA", ""});
    EXPECT_EQ(kept, std::vector<std::string>{"\\MSG\\MESSAGE.DAT"});
    EXPECT_EQ(readHostFile(root / "MSG" / "MESSAGE.DAT"), "  12 PN  N1ABC  W1XYZ  01-20 Hello\r\n");

    const std::string cnf = readHostFile(root / "MERIDIAN" / "PBBS.CNF");
    EXPECT_THROW(writeNewStation(root, {"N2DEF", "Elsewhere", "", "COM2:", "#XYZ", ""}), std::runtime_error);
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "PBBS.CNF"), cnf);
    std::istringstream in("N2DEF\nElsewhere\n\nCOM2\n#XYZ\n\n");
    std::ostringstream out, err;
    EXPECT_EQ(initStationCommand(root, in, out, err), 1);
    EXPECT_NE(err.str().find("already holds a station"), std::string::npos);
    EXPECT_EQ(readHostFile(root / "MERIDIAN" / "PBBS.CNF"), cnf);
}

}  // namespace
}  // namespace meridian
