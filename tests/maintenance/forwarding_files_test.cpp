// ALT F's dialogue: the question, the clearing, the list of neighbours, and the operator's
// editor on FWD.TIM or on one neighbour's list (a script here that changes the list), after
// which MESSAGE.FWD is made anew; typed names that are no callsign never reach a file name.
#include <gtest/gtest.h>

#include "maintenance/forwarding_files.h"
#include "maintenance/maintenance_fixture.h"

namespace meridian {
namespace {

TEST(ForwardingFiles, TypedAnswerToTheEditPrompt) {
    const struct {
        const char* answer;
        ListCommand command;
    } cases[] = {
        {"", ListCommand::Nothing},
        {"Q6UVW-2", ListCommand::Nothing},
        {"T", ListCommand::EditTimes},
        {"t", ListCommand::EditList},  // a neighbour named T
        {"r", ListCommand::ViewLists},
        {"Record", ListCommand::ViewLists},
        {"q6uvw", ListCommand::EditList},
        {"Q6UVWXY", ListCommand::NotACallsign},
        {"..\\..\\ETC\\PASSWD", ListCommand::NotACallsign},
        {"\\MSG\\MESSAGE", ListCommand::NotACallsign},
        {"Q6.UV", ListCommand::NotACallsign},
        {"Q6 UV", ListCommand::NotACallsign},
        {"Q6/UV", ListCommand::NotACallsign},
        {"*", ListCommand::NotACallsign},
    };
    for (const auto& c : cases) EXPECT_EQ(listCommandFor(c.answer), c.command) << c.answer;
}

class ForwardingDialogue : public testing::MaintenanceTest {
protected:
    ForwardingDialogue() {
        writeFile("\\BBS\\MFR\\Q6UVW.MFD", "12\r\n13\r\n");
        writeFile("\\BBS\\MFR\\Q7ABC.MFD", "14\r\n");
        writeFile("\\BBS\\MFR\\MAIL", "YES\r\n");
        writeFile("\\MERIDIAN\\FWD.TIM", "0820\r\n");
        writeFile("\\MSG\\MESSAGE.DAT",
                  testing::directoryLine(12, 'B', "ALL", "", "01-02-1993") + "\r\n" +
                      testing::directoryLine(14, 'P', "Q3RST", "Q7ABC", "01-02-1993") + "\r\n");
        writeFile("\\MSG\\MESSAGE.FWD", testing::directoryLine(14, 'P', "Q3RST", "Q7ABC", "01-02-1993") + "\r\n");
        // The operator's editor: a script that adds a line to the file it is given.
        machine_.answerProgram("EDITOR", [this](const std::vector<std::string>& argv) {
            edited_.push_back(argv.size() > 1 ? argv[1] : "");
            if (argv.size() > 1) writeFile(argv[1], readFile(argv[1]) + "99\r\n");
            return 0;
        });
        machine_.answerProgram("DR", [this](const std::vector<std::string>& argv) {
            viewed_.push_back(argv.size() > 1 ? argv[1] : "");
            return 0;
        });
        block_.warmStart = 1;
        block_.cursorRow = 19;
        block_.cursorCol = 1;
    }
    void answer(const std::string& shown, const std::string& text) {
        for (char c : text) machine_.pressKeyWhenShown(shown, std::string(1, c));
        machine_.pressKeyWhenShown(shown, "\r");
    }
    void run(const std::string& clear, const std::string& edit) {
        answer("Are you sure you want to clear the FORWARDING files?", clear);
        answer("Enter CALLSIGN or T to EDIT", edit);
        clearForwardingFiles(machine_, block_, "SOUND=N");
    }

    std::vector<std::string> edited_;
    std::vector<std::string> viewed_;
};

TEST_F(ForwardingDialogue, AnswerNoKeepsTheFilesAndEditsAList) {
    run("N", "q6uvw");
    EXPECT_EQ(edited_, (std::vector<std::string>{"\\BBS\\MFR\\Q6UVW.MFD"}));
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "12\r\n13\r\n99\r\n");
    EXPECT_TRUE(fileExists("\\BBS\\MFR\\Q7ABC.MFD"));
    EXPECT_TRUE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.FWD"), readFile("\\MSG\\MESSAGE.DAT"));
    EXPECT_EQ(block_.warmStart, 4);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\DIR"));
    EXPECT_EQ(machine_.drive().currentDirectory(), "\\MERIDIAN");
}

TEST_F(ForwardingDialogue, ListShowsEveryNeighbourWithMailAndTheTimes) {
    answer("Are you sure you want to clear the FORWARDING files?", "n");
    machine_.pressKeyWhenShown("Enter CALLSIGN or T to EDIT", "\r");
    clearForwardingFiles(machine_, block_, "SOUND=N");
    // The dialogue leaves its list on the screen.
    const std::string screen = machine_.screen().text();
    EXPECT_NE(screen.find("Times to forward: 0820"), std::string::npos);
    EXPECT_NE(screen.find("There are messages for the following BBS's:"), std::string::npos);
    EXPECT_NE(screen.find("Q6UVW"), std::string::npos);
    EXPECT_NE(screen.find("Q7ABC"), std::string::npos);
    EXPECT_EQ(block_.warmStart, 1);
}

TEST_F(ForwardingDialogue, AnswerYesClearsEveryPendingForward) {
    run("y", "");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q7ABC.MFD"));
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.FWD"));
    EXPECT_TRUE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(edited_.empty());
    EXPECT_EQ(block_.warmStart, 1);
}

TEST_F(ForwardingDialogue, TEditsTheForwardingTimes) {
    run("N", "T");
    EXPECT_EQ(edited_, (std::vector<std::string>{"\\MERIDIAN\\FWD.TIM"}));
    EXPECT_EQ(readFile("\\MERIDIAN\\FWD.TIM"), "0820\r\n99\r\n");
    EXPECT_EQ(block_.warmStart, 4);
    // MESSAGE.FWD is not made anew for the times.
    EXPECT_NE(readFile("\\MSG\\MESSAGE.FWD"), readFile("\\MSG\\MESSAGE.DAT"));
}

TEST_F(ForwardingDialogue, LowerCaseTOpensTheListOfT) {
    run("N", "t");
    EXPECT_EQ(edited_, (std::vector<std::string>{"\\BBS\\MFR\\T.MFD"}));
}

TEST_F(ForwardingDialogue, RViewsTheLists) {
    run("N", "R");
    EXPECT_EQ(viewed_, (std::vector<std::string>{"\\BBS\\MFR"}));
    EXPECT_TRUE(edited_.empty());
    EXPECT_EQ(block_.warmStart, 1);
}

TEST_F(ForwardingDialogue, SsidOrPathOpensNothing) {
    for (const char* typed : {"Q6UVW-2", "..\\MSG\\MESSAGE", "Q6/../../X"}) {
        run("N", typed);
        EXPECT_TRUE(edited_.empty()) << typed;
        EXPECT_EQ(block_.warmStart, 1) << typed;
    }
    EXPECT_NE(readFile("\\MSG\\MESSAGE.FWD"), readFile("\\MSG\\MESSAGE.DAT"));
}

}  // namespace
}  // namespace meridian
