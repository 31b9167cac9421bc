// RELAY when a file of the store cannot be read: a read that failed never says a message is
// gone. The message (or, without its list or the directory table, the whole neighbour) waits
// for the next run, nothing is logged as missing or without BID, and the next run delivers it.
#include <gtest/gtest.h>

#include "relay_station.h"
#include "store_faults.h"

namespace meridian::testing {
namespace {

const char* const kNeighbour = "bbs Q6UVW\nend\n";

StoredMessage personalTo(long number, const std::string& to) {
    return {number, 'P', to, "Q6UVW", "Q5LMN", "For " + to, "", {"Hello " + to + "."}};
}
StoredMessage bulletin(long number) {
    return {number,
            'B',
            "ALL",
            "WW",
            "Q5LMN",
            "Bulletin " + std::to_string(number),
            "$" + std::to_string(1000 + number) + "_Q9XYZ",
            {"Bulletin text " + std::to_string(number) + "."}};
}

struct ReadFault {
    const char* name;
    const char* path;        // the file whose reads fail in the first run
    const char* listAfter;   // the list after the first run (nullptr: as it was, byte for byte)
    const char* offered;     // an S line the first run still sends ("" none)
    const char* notOffered;  // an S line it must not send
};

class ReadFaults : public RelayStation, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, NothingIsDroppedAndTheNextRunDeliversIt) {
    const ReadFault& c = GetParam();
    station(kNeighbour);
    storeMessage(personalTo(1, "Q1AAA"));
    storeMessage(bulletin(2));
    storeMessage(personalTo(3, "Q3CCC"));
    const std::string list = "1\r\n2\r\n3\r\n";
    neighbour("Q6UVW", {1, 2, 3});

    DriveStoreFiles drive(machine_.drive());
    FailingReads failing(drive);
    failing.failReadsOf(c.path);
    try {
        runRelayOnStore(machine_, block_, failing);
    } catch (const HandOver&) {}
    EXPECT_GT(failing.failures(), 0);
    const std::string heard = heardBy("Q6UVW");
    if (*c.offered != '\0') {
        EXPECT_NE(heard.find(c.offered), std::string::npos) << dump();
    }
    EXPECT_EQ(heard.find(c.notOffered), std::string::npos) << dump();
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), c.listAfter ? c.listAfter : list) << dump();
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\NO-BID.MSG")) << readFile("\\BBS\\MFR\\NO-BID.MSG");
    EXPECT_EQ(machine_.screen().text().find("No message found!"), std::string::npos) << dump();
    // No message went with an empty body.
    for (const std::string& note : air_->transcript().notes("Q6UVW")) {
        EXPECT_EQ(note.find(", 0 lines"), std::string::npos) << note;
    }

    // The file reads again: the next run delivers what waited, each message once in all.
    expectHandedBack(runToHandBack());
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
    const std::string all = heardBy("Q6UVW");
    EXPECT_EQ(countOf(all, "SP Q1AAA @ Q6UVW < Q5LMN \r"), 1u) << dump();
    EXPECT_EQ(countOf(all, "SB ALL @ WW < Q5LMN $1002_Q9XYZ\r"), 1u) << dump();
    EXPECT_EQ(countOf(all, "SP Q3CCC @ Q6UVW < Q5LMN \r"), 1u) << dump();
    EXPECT_EQ(countOf(all, "Bulletin text 2.\r"), 1u) << dump();
}

INSTANTIATE_TEST_SUITE_P(EveryFile, ReadFaults,
                         ::testing::Values(
                             // One message file: that message waits, the others go.
                             ReadFault{"MessageFile", "\\MSG\\3.MSG", "3\r\n", "SP Q1AAA @ Q6UVW", "SP Q3CCC"},
                             // BID.NUM: no message can be judged, none is sent or logged as without BID.
                             ReadFault{"BidList", "\\BBS\\RELAY\\BID.NUM", nullptr, "", "SB ALL"},
                             // The hold rules: what may be held is not sent.
                             ReadFault{"HoldRules", "\\MERIDIAN\\MESSAGE.HLD", nullptr, "", "SP Q3CCC"},
                             // The directory table or the list itself: the neighbour waits for the next run.
                             ReadFault{"DirectoryTable", "\\MSG\\MESSAGE.FWD", nullptr, "", "SP Q3CCC"},
                             ReadFault{"NeighbourList", "\\BBS\\MFR\\Q6UVW.MFD", nullptr, "", "SP Q3CCC"}),
                         [](const ::testing::TestParamInfo<ReadFault>& param) {
                             return std::string(param.param.name);
                         });

// One failed read of a message file, once: the message is not sent with an empty body and not
// killed; it stays listed and goes, whole, in the next run.
TEST_F(RelayStation, OneFailedReadOfAMessageFileSendsNoEmptyBody) {
    station(kNeighbour);
    storeMessage(personalTo(1, "Q1AAA"));
    neighbour("Q6UVW", {1});
    DriveStoreFiles drive(machine_.drive());
    FailingReads failing(drive);
    failing.failReadsOf("\\MSG\\1.MSG", 1);
    try {
        runRelayOnStore(machine_, block_, failing);
    } catch (const HandOver&) {}
    EXPECT_EQ(heardBy("Q6UVW").find("SP Q1AAA"), std::string::npos) << dump();
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q6UVW").find("SP Q1AAA @ Q6UVW < Q5LMN \rFor Q1AAA\r"), std::string::npos) << dump();
    EXPECT_NE(heardBy("Q6UVW").find("Hello Q1AAA.\r\x1A\r"), std::string::npos) << dump();
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
}

// The listing of the lists cannot be read: no list is served, and the files that say mail is
// waiting (the mail flag, MESSAGE.FWD) stay for the next run.
TEST_F(RelayStation, AListingThatCannotBeReadDeletesNothing) {
    station(kNeighbour);
    storeMessage(personalTo(1, "Q1AAA"));
    neighbour("Q6UVW", {1});
    writeFile("\\BBS\\MFR\\MAIL", "YES\r\n");
    const std::string forward = readFile("\\MSG\\MESSAGE.FWD");
    DriveStoreFiles drive(machine_.drive());
    FailingReads failing(drive);
    failing.failReadsOf("\\BBS\\MFR\\DIR");
    try {
        runRelayOnStore(machine_, block_, failing);
    } catch (const HandOver&) {}
    EXPECT_GT(failing.failures(), 0);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.FWD"), forward);
    EXPECT_TRUE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q6UVW").find("SP Q1AAA @ Q6UVW < Q5LMN \r"), std::string::npos) << dump();
}

}  // namespace
}  // namespace meridian::testing
