// The end-of-run housekeeping: the beacon mode, the "Mail for:" list and its cut, the BID.NUM
// trim, then the whole housekeeping on a station with one and with two TNCs, byte for byte.
#include <gtest/gtest.h>

#include <regex>

#include "reception/reception_fixture.h"
#include "relay/housekeeping.h"
#include "relay/outgoing.h"
#include "store/store.h"

namespace meridian {
namespace {

std::string record(long number, char type, const std::string& to) {
    return formatDirectoryLine(DirectoryEntry{number, type, 1520, to, "Q6UVW", "Q5LMN", "03-14-1993", "Subject"});
}

TEST(BeaconMode, LinesSixteenAndTwentyTwo) {
    const std::tuple<const char*, const char*, BeaconMode> cases[] = {
        {"N", "", BeaconMode::EveryAddressee},
        {"Y", "", BeaconMode::PersonalMail},
        {"", "", BeaconMode::PersonalMail},
        {"X", "", BeaconMode::Nobody},
        {"n", "", BeaconMode::Nobody},
        {"N", "CLOSED", BeaconMode::PersonalMail},
        {"X", "CLOSED", BeaconMode::PersonalMail},
        {"X", "OPEN", BeaconMode::Nobody},
    };
    for (const auto& [line16, line22, mode] : cases) {
        EXPECT_EQ(beaconModeOf(line16, line22), mode) << line16 << "/" << line22;
    }
}

TEST(MailList, WhoIsListed) {
    const std::vector<std::string> q3rst = {record(3, 'B', "ALL"), record(2, 'P', "Q3RST"), record(1, 'P', "Q3RST")};
    EXPECT_EQ(collectMailList(q3rst, BeaconMode::PersonalMail, "Q9XYZ").text, "Mail for: Q3RST ");
    EXPECT_EQ(collectMailList(q3rst, BeaconMode::EveryAddressee, "Q9XYZ").text, "Mail for: ALL Q3RST ");
    EXPECT_EQ(collectMailList(q3rst, BeaconMode::Nobody, "Q9XYZ").text, "Mail for: ");

    // Addressees shorter than 3 are never listed; a call inside a longer one is still listed.
    const std::vector<std::string> lines = {record(1, 'P', "DX"),    record(2, 'P', "XQ3RST"), record(3, 'P', "Q3RST"),
                                            record(4, 'P', "q3rst"), record(5, 'T', "Q9XYZ"),  record(6, 'P', "ABC")};
    const MailList list = collectMailList(lines, BeaconMode::PersonalMail, "Q9XYZ");
    EXPECT_EQ(list.text, "Mail for: XQ3RST Q3RST Q9XYZ ABC ");
    EXPECT_TRUE(list.mailForOperator);
    EXPECT_FALSE(collectMailList(lines, BeaconMode::PersonalMail, "Q8ZZZ").mailForOperator);

    // Control bytes from the store never reach the beacon.
    EXPECT_EQ(collectMailList({record(1, 'P', "Q3\x03RS")}, BeaconMode::PersonalMail, "Q9XYZ").text, "Mail for: Q3RS ");
    // Lines too short for an addressee add nothing.
    EXPECT_EQ(collectMailList({"1     P", ""}, BeaconMode::EveryAddressee, "Q9XYZ").text, "Mail for: ");
}

std::vector<std::string> manyAddressees(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const std::string call = "Q1A" + std::string(1, static_cast<char>('A' + i / 10)) + std::to_string(i % 10);
        lines.push_back(record(i + 1, 'P', call));
    }
    return lines;
}

TEST(MailList, StopsPastTwoHundredFortyAndTheBeaconIsCutAfterOneHundredTwenty) {
    std::vector<std::string> lines = manyAddressees(50);
    lines.push_back(record(99, 'P', "Q9XYZ"));  // beyond the full list: still noted for the operator
    const MailList list = collectMailList(lines, BeaconMode::PersonalMail, "Q9XYZ");
    std::string expected = "Mail for: ";
    for (int i = 0; i < 39; ++i) expected += lines[static_cast<std::size_t>(i)].substr(14, 5) + " ";
    EXPECT_EQ(list.text, expected);
    EXPECT_EQ(list.text.size(), 244u);
    EXPECT_TRUE(list.mailForOperator);
    // Blanks stand at 10, 16, ... 124: the first after the 120th character is at 124.
    EXPECT_EQ(beaconText(list.text), expected.substr(0, 123));
    EXPECT_EQ(beaconText("Mail for: Q3RST "), "Mail for: Q3RST ");
    EXPECT_EQ(beaconText(std::string(120, 'x') + " rest"), std::string(120, 'x'));
    EXPECT_EQ(beaconText(std::string(119, 'x') + " rest"), std::string(119, 'x') + " rest");
}

TEST(MailList, NewestFirstStopsAtAShortLine) {
    const std::vector<std::string> snapshot = {record(1, 'P', "Q1AAA"), "short line", record(2, 'P', "Q2BBB"),
                                               record(3, 'P', "Q3CCC")};
    EXPECT_EQ(newestFirst(snapshot), (std::vector<std::string>{record(3, 'P', "Q3CCC"), record(2, 'P', "Q2BBB")}));
    EXPECT_EQ(newestFirst({}), std::vector<std::string>{});
}

TEST(BidListTrim, TheTailWithoutThePartialFirstLine) {
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"1$A_Q\r\n22$B_Q\r\n", 20, "1$A_Q\r\n22$B_Q\r\n"},  // short enough: as it is
        {"1$A_Q\r\n22$B_Q\r\n", 7, ""},                      // only a part of one line is left
        {"1$A_Q\r\n22$B_Q\r\n", 8, "22$B_Q\r\n"},            // cut right at a line start
        {"1$A_Q\r\n22$B_Q\r\n", 9, "22$B_Q\r\n"},            // cut between CR and LF
        {"1$A_Q\r\n22$B_Q\r\n", 10, "22$B_Q\r\n"},
        {"1$A_Q\r\n22$B_Q\r\n", 12, "22$B_Q\r\n"},
        {"124$123_Q6UVW\r\n5$1_Q\r\n", 20, "5$1_Q\r\n"},  // never "4$123_Q6UVW"
        {"1$A\n22$B\n", 5, "22$B\n"},
        {"1$A\r22$B\r", 6, "22$B\r"},
    };
    for (const auto& [content, keep, tail] : cases) EXPECT_EQ(bidListTail(content, keep), tail) << content << keep;
}

class HousekeepingTest : public testing::StationTest {
protected:
    HousekeepingTest() : relay_(machine_, block_) {}
    void storeDirectory(const std::vector<std::string>& lines) {
        std::string content;
        for (const std::string& line : lines) content += line + "\r\n";
        writeFile("\\MSG\\MESSAGE.DAT", content);
    }
    std::string heard(testing::NeighbourBbs& tnc) {
        machine_.advance(3'000'000);
        return tnc.heard;
    }
    // The statistics file with the time of its line replaced by HH:MM:SS.
    std::string statistics() const {
        return std::regex_replace(readFile("\\BBS\\STATS\\03-14.STS"), std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"),
                                  "HH:MM:SS");
    }

    Relay relay_;
};

const std::string kCtrlC = "\x03";

TEST_F(HousekeepingTest, MailForTheQ3rstExample) {
    storeDirectory({record(1, 'P', "Q3RST"), record(2, 'P', "Q3RST"), record(3, 'B', "ALL")});
    block_.abortFlag = 5;
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    EXPECT_EQ(heard(neighbour_),
              kCtrlC + "D\rCONVERS\rMail for: Q3RST \r" + kCtrlC + "\r" + kCtrlC + "BT Mail for: Q3RST \r");
    EXPECT_TRUE(machine_.screen().shows("Mail for: Q3RST "));
    EXPECT_EQ(block_.sysopMail, "N");
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.BAK"));
    EXPECT_EQ(statistics(), "DISCONNECTED at HH:MM:SS / 03-14-1993.\r\n");
    EXPECT_TRUE(fileExists("\\MSG\\MESSAGE.DAT")) << "a directory with lines is not purged";
}

TEST_F(HousekeepingTest, TwoTncsBothGetTheList) {
    testing::NeighbourBbs second;
    machine_.attach("COM2", second);
    machine_.openChannel(2, "COM2:9600,N,8,1");
    block_.twoTnc = "TNC=2";
    storeDirectory({record(1, 'P', "Q3RST"), record(2, 'P', "Q9XYZ")});
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    const std::string expected =
        kCtrlC + "D\rCONVERS\rMail for: Q9XYZ Q3RST \r" + kCtrlC + "\r" + kCtrlC + "BT Mail for: Q9XYZ Q3RST \r";
    EXPECT_EQ(heard(neighbour_), expected);
    EXPECT_EQ(heard(second), expected);
    EXPECT_EQ(block_.sysopMail, "Y");
    machine_.closeChannel(2);
    machine_.detach("COM2");
}

TEST_F(HousekeepingTest, LongListGoesOutWholeAndTheBeaconCut) {
    storeDirectory(manyAddressees(50));
    endOfRunHousekeeping(relay_, BeaconMode::EveryAddressee);
    // Newest first: the list starts with the last directory line.
    std::vector<std::string> newest = manyAddressees(50);
    std::reverse(newest.begin(), newest.end());
    const MailList list = collectMailList(newest, BeaconMode::EveryAddressee, "Q9XYZ");
    EXPECT_EQ(list.text.substr(0, 16), "Mail for: Q1AE9 ");
    EXPECT_EQ(
        heard(neighbour_),
        kCtrlC + "D\rCONVERS\r" + list.text + "\r" + kCtrlC + "\r" + kCtrlC + "BT " + list.text.substr(0, 123) + "\r");
}

TEST_F(HousekeepingTest, NoDirectoryGivesAnEmptyBeaconAndThePurge) {
    writeFile("\\BBS\\RELAY\\BID.NUM", "1$1_Q6UVW\r\n");
    block_.sysopMail = "Y";
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    EXPECT_TRUE(machine_.screen().shows("No MESSAGE.DAT file found, send a message to create this file."));
    EXPECT_EQ(heard(neighbour_), kCtrlC + "D\r" + kCtrlC + "BT Mail for: \rPurging PBBS...\r");
    EXPECT_EQ(block_.sysopMail, "N");
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\BID.NUM"));
    bool warned = false;
    for (const sim::ToneRecord& tone : machine_.tones()) warned = warned || (tone.hertz == 900 && tone.ticks == 2);
    EXPECT_TRUE(warned);
}

TEST_F(HousekeepingTest, EmptyDirectoryIsPurged) {
    writeFile("\\MSG\\MESSAGE.DAT", "");
    writeFile("\\BBS\\MFR\\Q6UVW.MFD", "4\r\n");
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    EXPECT_EQ(heard(neighbour_),
              kCtrlC + "D\rCONVERS\rMail for: \r" + kCtrlC + "\r" + kCtrlC + "BT Mail for: \rPurging PBBS...\r");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    EXPECT_FALSE(fileExists("\\BBS\\STATS\\03-14.STS")) << "the purge empties the statistics too";
}

TEST_F(HousekeepingTest, GarbageInTheDirectory) {
    storeDirectory({record(1, 'P', "Q3RST"), std::string("bin\x01\x02\xff") + std::string(60, '\x03'),
                    std::string(300, 'Z'), record(2, 'P', "Q4PQR")});
    endOfRunHousekeeping(relay_, BeaconMode::EveryAddressee);
    EXPECT_EQ(heard(neighbour_),
              kCtrlC + "D\rCONVERS\rMail for: Q4PQR ZZZZZZ Q3RST \r" + kCtrlC + "\r" + kCtrlC +
                  "BT Mail for: Q4PQR ZZZZZZ Q3RST \r");
}

// BID.NUM of `bytes` bytes made of 18-byte lines after a first line that makes up the rest.
std::string bidList(std::size_t bytes) {
    std::string lines;
    long number = 1000;
    for (; lines.size() + 18 <= bytes - 5; ++number) {
        lines += std::to_string(number) + "$B" + std::to_string(number) + "_Q6UVW\r\n";
    }
    const std::size_t rest = bytes - lines.size();
    return std::string(rest - 2, '7') + "\r\n" + lines;
}

TEST_F(HousekeepingTest, BidListAtFourThousandBytesStays) {
    storeDirectory({record(1, 'P', "Q3RST")});
    const std::string bids = bidList(4000);
    ASSERT_EQ(bids.size(), 4000u);
    writeFile("\\BBS\\RELAY\\BID.NUM", bids);
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), bids);
    EXPECT_FALSE(machine_.screen().shows("Reducing BID.NUM file!"));
}

TEST_F(HousekeepingTest, BidListAtFourThousandAndOneBytesKeepsItsLastWholeLines) {
    storeDirectory({record(1, 'P', "Q3RST")});
    const std::string bids = bidList(4001);
    ASSERT_EQ(bids.size(), 4001u);
    writeFile("\\BBS\\RELAY\\BID.NUM", bids);
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    // 3000 bytes hold 166 whole lines of 18 bytes and 12 bytes of a line before them.
    const std::string kept = readFile("\\BBS\\RELAY\\BID.NUM");
    EXPECT_EQ(kept, bids.substr(bids.size() - 166 * 18));
    EXPECT_EQ(kept.substr(0, 18), "1056$B1056_Q6UVW\r\n");
    EXPECT_TRUE(machine_.screen().shows("Reducing BID.NUM file!"));
}

TEST_F(HousekeepingTest, TrimNeverGivesAMessageAnotherMessagesBid) {
    storeDirectory({record(1, 'P', "Q3RST")});
    // The byte cut falls two bytes into "124$123_Q6UVW".
    const std::string bids = std::string(997, 'y') + "\r\n124$123_Q6UVW\r\n" + std::string(2985, 'x') + "\r\n";
    ASSERT_EQ(bids.size(), 4001u);
    ASSERT_EQ(bids.substr(bids.size() - 3000, 11), "4$123_Q6UVW");
    writeFile("\\BBS\\RELAY\\BID.NUM", bids);
    endOfRunHousekeeping(relay_, BeaconMode::PersonalMail);
    const std::string kept = readFile("\\BBS\\RELAY\\BID.NUM");
    EXPECT_EQ(kept, std::string(2985, 'x') + "\r\n");
    EXPECT_EQ(bidFor(kept, 4), "");
}

}  // namespace
}  // namespace meridian
