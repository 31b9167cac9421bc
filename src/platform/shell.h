// The station's small DOS command interpreter: DIR (the listing layout other modules parse),
// COPY (one file, a+b joins, a wildcard source joined into one target), DEL/ERASE, and for the
// operator REN, TYPE, CD, MD and RD; output of a built-in may go to a file with ">" or ">>".
// Any other command word is started as a program by name with an argument vector (never
// through /bin/sh); the interpreter reaches Machine's program start as its friend DosShell.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"

namespace meridian {

class Machine;

// The DOS listing of a pattern, as DIR prints it: the volume and directory heading lines, one
// line per entry (name in columns 1-8, extension in 10-12, "<DIR>" or the size, date, time) and
// the "File(s)" total line. Lines end in CR LF.
std::string dosDirectoryListing(const DosDrive& drive, std::string_view dosPattern);

// The outside programs the station starts by name: the editor, the file lister and the
// readers. A program of the name in \MERIDIAN (plain, or with one of kProgramExtensions) is the
// one that runs; without one the machine stands in for it.
inline constexpr std::array<std::string_view, 6> kStationTools = {"EDITOR", "LIST", "RN", "DR", "DS", "READ"};
inline constexpr std::array<std::string_view, 3> kProgramExtensions = {".EXE", ".COM", ".BAT"};

// Split a command line into words: blanks separate, double quotes group.
std::vector<std::string> splitCommandWords(std::string_view commandLine);

// A text file as a pager that knows only LF line ends shows it: every CR LF, lone CR and lone
// LF becomes one LF. The stand-ins for the file lister and the readers show files through it
// when they hold a lone CR (the saved screen buffer ends its lines with CR alone).
std::string textForPager(std::string_view text);
bool hasLoneCarriageReturn(std::string_view text);

// Run one command line on the machine: built-ins act on the machine's drive and screen (output
// without ">" redirection goes to the screen), any other word runs the program of that name
// through the machine's backend. Returns the exit status; 53 when no program answers (a message
// saying so is shown), 1 for a built-in that failed (its DOS message is shown).
int runDosCommand(Machine& machine, std::string_view commandLine);

}  // namespace meridian
