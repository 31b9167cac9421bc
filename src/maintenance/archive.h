// Archiving: when \BBS\RELAY holds 50 or more backups, the database copies and the backups
// are joined into MM-DD-MS.ARC in their directories and deleted. An archive of the same name
// (a second run that day, the same date a year later) is added to, never replaced, and a
// source goes only once its bytes are in the archive and the archive is on the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meridian {

struct MaintenanceRun;

// More backup lines than this in the listing start the archiving.
constexpr int kBackupsBeforeArchive = 49;

// "MM-DD-MS.ARC" for the clock's date text MM-DD-YYYY.
std::string archiveName(std::string_view dateText);

// How many lines of a DIR listing name a backup (hold "BAK").
int backupLinesIn(std::string_view listing);

// Join every file of `directory` matching `pattern` (in name order) onto the end of the archive
// `archivePath`, flush the archive to the disk, then delete the sources whose bytes went in.
// Returns how many went.
int appendToArchive(MaintenanceRun& run, std::string_view directory, std::string_view pattern,
                    std::string_view archivePath);

// The archive check of the daily run: list \BBS\RELAY, count the backups, archive when due.
void archiveCheck(MaintenanceRun& run);

}  // namespace meridian
