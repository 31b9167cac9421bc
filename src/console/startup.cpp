// MERIDIAN's start-up, step by step in the order the station has always started: directories,
// PBBS.CNF, COMPORT.SET, logo, small state files, RELAY.BBS, block, then the TNC link.
#include "console/startup.h"

#include "common/screen_guard.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "console/tnclink.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "store/store.h"

namespace meridian {

const std::vector<std::string> kStationDirectories{"\\MSG",           "\\BBS",       "\\BBS\\RELAY", "\\BBS\\MFR",
                                                   "\\BBS\\LOG",      "\\BBS\\NAME", "\\BBS\\HOME",  "\\BBS\\STATS",
                                                   "\\BBS\\DATABASE", "\\BBS\\XXX"};

const std::vector<std::string> kComportDefaults{"COM1:", "COM2:", "1", "2"};

namespace {

using namespace colour;
constexpr double kMaintenanceCount = 498;
constexpr std::uint64_t kWhatNewLimitBytes = 2000;
constexpr std::size_t kTncBannerLimit = 16;  // banner lines read from TNCBANNR.SET

// The first line of a file, or nothing when it cannot be read.
std::optional<std::string> firstLine(const DosDrive& drive, std::string_view name) {
    std::optional<std::string> line;
    skipOnError([&] {
        DosFile file = drive.open(name, FileMode::Input);
        line = cutTo(file.readLine(), kMaxLineLength);
    });
    return line;
}

// The end of a start whose PBBS.CNF cannot be used: the old text, and below it what is wrong.
[[noreturn]] void pbbsCnfAbort(Console& c, const std::string& whatIsWrong) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    m.debug("console: PBBS.CNF unusable: " + whatIsWrong);
    logEvent(m, "MERIDIAN: error: PBBS.CNF unusable: " + whatIsWrong);
    if (c.soundOn()) {
        m.tone(300, 10);
        // On a warm start the channels came open from the previous program.
        for (int channel = 1; channel <= 2; ++channel) {
            if (!m.channelOpen(channel)) continue;
            skipOnError([&] { m.writeLine(channel, "MONI OFF"); });
            skipOnError([&] { m.writeLine(channel, "CONOK OFF"); });
        }
    }
    screen.clearWindow();
    screen.setColours(kLightRed, 0);
    screen.locate(12, 1);
    screen.print("Can't find \\ or ERROR in PBBS.CNF file, ABORTING....");
    screen.locate(13, 1);
    // A long line (a long start-up command) runs on over the rows below.
    screen.print(cutTo(whatIsWrong, 3 * kScreenCols - 1));
    throw EndProgram{1};
}

std::string faultText(const PbbsCnfFault& fault) {
    return "PBBS.CNF line " + std::to_string(fault.line) + ": " + fault.reason;
}

}  // namespace

void makeDirectoryTree(Console& c) {
    DosDrive& drive = c.machine.drive();
    skipOnError([&] { drive.changeDirectory("\\"); });
    skipOnError([&] { drive.makeDirectory("\\MERIDIAN"); });
    bool anyExisted = false;
    for (const std::string& dir : kStationDirectories) {
        if (skipOnError([&] { drive.makeDirectory(dir); }) == kPathFileAccessError) anyExisted = true;
    }
    TextScreen& screen = c.machine.screen();
    screen.setColours(kWhite, 0);
    if (anyExisted) return;
    screen.printLine("MERIDIAN just created the directories it needs to run.");
    screen.printLine("Consult the .DOC file to see what files go where....");
    screen.printLine("(Here that is the docs/ folder of the MERIDIAN sources: docs/configuration.md.)");
    const std::string root = drive.root().string();
    screen.printLine("The directories are in " + root + " (the station's drive).");
    screen.printLine("To make a new station there: meridian --init " + root);
    throw EndProgram{0};
}

std::optional<PbbsCnfFault> applyPbbsCnfFirstSection(Console& c, const std::vector<std::string>& lines) {
    HandoverBlock& b = c.block;
    std::string* const fields[kPbbsCnfFirstSectionLines] = {
        &b.uploadPacing,   &b.comParams,     &b.ownCall,       &c.tncCall,       &b.connectText, &b.disconnectText,
        &c.downloadPath,   &b.twoTnc,        &c.soundOption,   &c.portCommand,   &c.coldCommand, &c.tnc2OpenCommand,
        &c.setupCommand1,  &c.setupCommand2, &c.setupCommand3, &c.setupCommand4, &b.tncType,     &c.forwardMinutes,
        &c.pbbsStatusText, &c.announceText,  nullptr};  // line 21 is run, not kept
    const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(kPbbsCnfFirstSectionLines));
    for (std::size_t i = 0; i < count; ++i) {
        if (fields[i] != nullptr) *fields[i] = cutTo(lines[i], kMaxLineLength);
    }
    if (count >= 2) {
        const double speed = numberValue(b.comParams, kValNumber);
        if (speed == 1200 || speed == 300) b.comParams = "9600,N,8,1";
        // Parameters no port can be opened with would only fail at every open later on.
        try {
            parseOpenText("COM1:" + b.comParams + ",CS0,DS0,CD0");
        } catch (const DosError& error) {
            return PbbsCnfFault{2, "the serial parameters \"" + b.comParams + "\" open no port (" + error.what() + ")"};
        }
    }
    if (count >= 18 && (c.forwardMinutes.empty() || c.forwardMinutes == "0")) c.forwardMinutes = "25";
    if (lines.size() < static_cast<std::size_t>(kPbbsCnfFirstSectionLines)) {
        const std::string where =
            lines.empty() ? std::string("the file is empty") : "the file ends at line " + std::to_string(lines.size());
        return PbbsCnfFault{static_cast<int>(lines.size()) + 1,
                            where + ", its first section has " + std::to_string(kPbbsCnfFirstSectionLines) + " lines"};
    }
    return std::nullopt;
}

void readPbbsCnf(Console& c) {
    Machine& m = c.machine;
    std::vector<std::string> lines;
    DosFile cnf;
    try {
        cnf = m.drive().open("PBBS.CNF", FileMode::Input);
    } catch (const DosError& error) {
        pbbsCnfAbort(c, std::string("PBBS.CNF cannot be opened in \\MERIDIAN (") + error.what() + ")");
    }
    std::string readError;
    try {
        while (lines.size() < static_cast<std::size_t>(kPbbsCnfFirstSectionLines) && !cnf.eof()) {
            lines.push_back(cutTo(cnf.readLine(), kMaxLineLength));
        }
    } catch (const DosError& error) {
        readError = error.what();
    }
    if (const std::optional<PbbsCnfFault> fault = applyPbbsCnfFirstSection(c, lines)) {
        pbbsCnfAbort(c, faultText(*fault) + (readError.empty() ? "" : " (" + readError + ")"));
    }
    m.screen().locate(24, 1);
    const std::string startupCommand = lines[kPbbsCnfFirstSectionLines - 1];
    if (!startupCommand.empty()) {
        const PbbsCnfFault failed{kPbbsCnfFirstSectionLines, "the start-up command \"" + startupCommand + "\" "};
        int status = 0;
        try {
            status = m.runOperatorLine(startupCommand);
        } catch (const DosError& error) {
            pbbsCnfAbort(c, faultText(failed) + "cannot be run (" + error.what() + ")");
        }
        // 126 and 127: the shell found nothing it could run.
        if (status == 126 || status == 127) {
            pbbsCnfAbort(c, faultText(failed) + "found nothing to run (status " + std::to_string(status) + ")");
        }
    }
    skipOnError([&] { cnf.close(); });
}

void readComportSet(Console& c) {
    const DosDrive& drive = c.machine.drive();
    HandoverBlock& b = c.block;
    std::uint64_t length = 0;
    skipOnError([&] { length = drive.fileLength("COMPORT.SET"); });
    if (length == 0) {
        skipOnError([&] {
            drive.replaceFileWith("COMPORT.SET", [](DosFile& file) {
                for (const std::string& line : kComportDefaults) file.writeLine(line);
            });
        });
    }
    skipOnError([&] {
        DosFile file = drive.open("COMPORT.SET", FileMode::Input);
        skipOnError([&] { b.comDevice1 = cutTo(file.readLine(), kMaxLineLength); });
        skipOnError([&] { b.comDevice2 = cutTo(file.readLine(), kMaxLineLength); });
        skipOnError([&] { b.tncNumber1 = static_cast<float>(numberValue(file.readLine(), kValNumber)); });
        skipOnError([&] { b.tncNumber2 = static_cast<float>(numberValue(file.readLine(), kValNumber)); });
    });
    if (b.tncNumber1 == 0 || b.tncNumber2 == 0) {
        b.comDevice1 = kComportDefaults[0];
        b.comDevice2 = kComportDefaults[1];
        b.tncNumber1 = 1;
        b.tncNumber2 = 2;
        skipOnError([&] { drive.remove("COMPORT.SET"); });
    }
}

void readStateFiles(Console& c) {
    Machine& m = c.machine;
    const DosDrive& drive = m.drive();
    if (auto line = firstLine(drive, "MT.CNF")) c.mtAuto = *line;
    if (auto line = firstLine(drive, "COUNT.MSG"))
        c.maintenanceDue = numberValue(*line, kValNumber) > kMaintenanceCount;
    if (auto line = firstLine(drive, "MY-ADD.HAD")) c.block.ownRoute = *line;
    c.typingRow = 24;
    c.typingCol = 1;
    if (c.coldStart()) {
        if (skipOnError([&] { drive.open("OPTION.BAT", FileMode::Input); }) != 0) {
            skipOnError([&] {
                DosFile option = drive.open("OPTION.BAT", FileMode::Output);
                option.writeLine("Edit this .BAT file to do anything you want.");
                option.writeLine("It's run once a day at 0601 hrs.");
            });
        }
    }
    // Binary opens create a missing file; a missing dump must stay missing.
    if (drive.exists("SCRNDMP.TXT"))
        skipOnError([&] {
            DosFile dump = drive.open("SCRNDMP.TXT", FileMode::Binary);
            const std::uint64_t length = dump.length();
            // A dump larger than the scroll-back may hold is cut the way the buffer is.
            std::uint64_t start = 0;
            if (length > kScreenBufferLimit) start = length - kScreenBufferKeep;
            dump.seek(start);
            c.screenBuffer = length > start ? dump.readBytes(static_cast<std::size_t>(length - start)) : std::string();
        });
    c.holdLogExists = drive.exists("HOLDING.MSG");
    if (drive.exists("TNCBANNR.SET"))
        skipOnError([&] {
            DosFile file = drive.open("TNCBANNR.SET", FileMode::Input);
            std::vector<std::string> banners;
            while (!file.eof() && banners.size() < kTncBannerLimit) {
                std::string banner = upperCase(trimBlanks(cutTo(file.readLine(), kMaxLineLength)));
                if (!banner.empty()) banners.push_back(std::move(banner));
            }
            if (!banners.empty()) c.tncBanners = std::move(banners);
        });
    if (c.coldStart()) {
        std::uint64_t newsBytes = 0;
        if (skipOnError([&] { newsBytes = drive.fileLength("WHAT.NEW"); }) == 0 && newsBytes > kWhatNewLimitBytes) {
            skipOnError([&] { drive.remove("WHAT.NEW"); });
        }
    }
    std::uint64_t hoursBytes = 0;
    skipOnError([&] { hoursBytes = drive.fileLength("FWD.TIM"); });
    if (hoursBytes == 0) {
        skipOnError([&] { drive.replaceFile("FWD.TIM", "*\r\n"); });
    }
    c.protHour = 25;
    c.protFlag = 0;
    skipOnError([&] {
        DosFile prot = drive.open("PROT.TIM", FileMode::Input);
        skipOnError([&] { c.protHour = static_cast<int>(numberValue(prot.readField(), kValNumber)); });
        skipOnError([&] { c.protFlag = static_cast<int>(numberValue(prot.readField(), kValNumber)); });
    });
    if (c.protHour == 0) c.protHour = 25;
}

void rewriteRelayBbs(Console& c) {
    const DosDrive& drive = c.machine.drive();
    if (!drive.exists("RELAY.BBS")) return;
    std::vector<std::string> kept;
    // Read it whole first: a file that cannot be read is left as it is.
    if (skipOnError([&] {
            DosFile relay = drive.open("RELAY.BBS", FileMode::Input);
            while (!relay.eof()) {
                std::string line = relay.readLine();
                if (line.size() > 4) kept.push_back(std::move(line));
            }
        }) != 0) {
        return;
    }
    skipOnError([&] {
        drive.replaceFileWith("RELAY.BBS", [&](DosFile& file) {
            for (const std::string& line : kept) file.writeLine(line);
        });
    });
}

void readMailHold(Console& c) {
    const std::optional<std::string> hold = firstLine(c.machine.drive(), "MAIL.HLD");
    c.mailHold = hold && *hold == "Y" ? "Y" : "N";
}

void runStartup(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;

    makeDirectoryTree(c);
    logEvent(m, c.coldStart() ? "MERIDIAN: cold start" : "MERIDIAN: warm start");
    // What an interrupted run of any of the programs left half written.
    removeStaleWorkFiles(m.drive());

    skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); });
    b.partnerCall.clear();
    b.requesterCall.clear();
    b.forwardMode = 0;
    b.abortFlag = 0;
    if (b.warmStart == 2) b.warmStart = 1;
    screen.setColours(static_cast<int>(b.textColour), 0);
    screen.setScrollWindow(1, 24);
    if (c.coldStart()) screen.clearAll();

    readPbbsCnf(c);
    readComportSet(c);

    if (c.entries.showLogo) c.entries.showLogo(c);
    screen.saveSnapshot(3);

    readStateFiles(c);
    rewriteRelayBbs(c);

    b.textColour = 11;
    screen.showCursor(false);
    b.addressedTnc = b.tncNumber1;
    skipOnError([&] { m.closeAllChannels(); });
    screen.setScrollWindow(2, 24);
    b.cursorRow = 19;
    b.cursorCol = 1;
    b.linkUp = 0;

    readMailHold(c);
    c.mode = kTerminalMode;

    if (c.coldStart()) autoBaud(c);
    b.abortFlag = 2;
    runScreenGuard(m, b);
    b.abortFlag = 0;
    if (c.coldStart()) {
        screen.setScrollWindow(2, 24);
        screen.locate(17, 1);
        screen.setColours(kLightGreen, 0);
        screen.printLine("Initializing MD-109-V / 01-23-1992.");
        screen.setColours(kYellow, 0);
        screen.printLine("For CGA or MONO cards only. Set VGA or EGA to CGA for proper operation.");
    }

    screen.setColours(kBlue, kBlue);
    screen.locate(20, 1);
    screen.print(std::string(80, ' '));
    screen.setColours(static_cast<int>(b.textColour), 0);
    screen.locate(19, 1);

    openAndInitialiseTncs(c);
}

}  // namespace meridian
