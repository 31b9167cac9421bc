// The archive check and the joining of files into an archive.
#include "maintenance/archive.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "maintenance/maintenance_run.h"
#include "platform/drive.h"

namespace meridian {

std::string archiveName(std::string_view dateText) {
    return cutTo(dateText, 5) + "-MS.ARC";
}

int backupLinesIn(std::string_view listing) {
    int count = 0;
    for (const std::string& line : splitLines(listing)) count += contains(line, "BAK") ? 1 : 0;
    return count;
}

int appendToArchive(MaintenanceRun& run, std::string_view directory, std::string_view pattern,
                    std::string_view archivePath) {
    const std::string dir(directory);
    const std::string archive(archivePath);
    std::vector<DirEntry> entries;
    loggedStep(run, "listing " + dir, [&] { entries = run.machine.drive().list(dir + "\\" + std::string(pattern)); });
    const std::string archiveUpper = upperCase(archivePath);
    std::optional<std::uint64_t> lengthBeforeRun;
    const bool measured =
        loggedStep(run, "measuring " + archive, [&] { lengthBeforeRun = run.files.length(archivePath); });
    std::vector<std::string> appended;
    for (const DirEntry& entry : entries) {
        if (entry.isDirectory) continue;
        const std::string source = dir + "\\" + upperCase(entry.name);
        if (source == archiveUpper) continue;
        std::optional<std::string> bytes;
        if (!notedStep(run, "reading " + source, [&] { bytes = run.files.read(source); }) || !bytes) continue;
        std::optional<std::uint64_t> before;
        loggedStep(run, "measuring " + archive, [&] { before = run.files.length(archivePath); });
        const bool done =
            notedStep(run, "appending " + source + " to " + archive, [&] { run.files.append(archivePath, *bytes); });
        if (!done) {
            // Take the archive back to what it held, so a part of the file is never in it twice.
            loggedStep(run, "undoing the append", [&] {
                if (before)
                    run.files.truncate(archivePath, *before);
                else
                    run.files.remove(archivePath);
            });
            continue;
        }
        appended.push_back(source);
    }
    if (appended.empty()) return 0;
    // The archive on the disk before any source goes: after a power cut the bytes are in one
    // place or the other, never in neither.
    if (!notedStep(run, "flushing " + archive, [&] { run.files.flush(archivePath); })) {
        // Every source stays; the archive is taken back so the next run does not hold them twice.
        loggedStep(run, "undoing the appends", [&] {
            if (!measured) return;
            if (lengthBeforeRun)
                run.files.truncate(archivePath, *lengthBeforeRun);
            else
                run.files.remove(archivePath);
        });
        return 0;
    }
    int moved = 0;
    for (const std::string& source : appended) {
        if (notedStep(run, "deleting " + source, [&] { run.files.remove(source); })) {
            run.machine.debug("maintenance: archived and deleted " + source);
            ++moved;
        }
    }
    return moved;
}

void archiveCheck(MaintenanceRun& run) {
    using namespace maintcolour;
    Machine& m = run.machine;
    TextScreen& screen = m.screen();
    DosDrive& drive = m.drive();
    skipOnError([&] { drive.changeDirectory(maintpath::kBackups); });
    skipOnError([&] { m.runCommand("DIR>DIR"); });
    screen.clearWindow();
    screen.printAt(12, 1, "Checking to see if backed up messages need to be ARCHIVED yet!", kWhite, kBlue);
    attentionBeep(run.machine);
    m.sleepSeconds(2);
    const std::string listingPath = std::string(maintpath::kBackups) + "\\DIR";
    std::optional<std::string> listing;
    loggedStep(run, "reading the listing", [&] { listing = run.files.read(listingPath); });
    loggedStep(run, "deleting the listing", [&] { run.files.remove(listingPath); });
    if (!listing || backupLinesIn(*listing) <= kBackupsBeforeArchive) return;

    screen.clearWindow();
    screen.printAt(12, 1, "Archiving the messages in the \\BBS\\DATABASE and \\BBS\\RELAY directories.", kYellow,
                   kBlue);
    const std::string name = archiveName(m.dateText());
    appendToArchive(run, maintpath::kDatabase, "*.MSG", std::string(maintpath::kDatabase) + "\\" + name);
    appendToArchive(run, maintpath::kBackups, "*.BAK", std::string(maintpath::kBackups) + "\\" + name);
}

}  // namespace meridian
