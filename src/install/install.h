// install/: installing into a game and removing from it: the marker KELVORAN.INS and the announcements.
//
// Installing into a game (the marker KELVORAN.INS and a framed announcement
// in the game's log) and removing again. Each announcement is a step of the
// journal: a cut one is made again by the next run.
#pragma once

#include <vector>

#include "run/run.h"

namespace kv {

constexpr char kInstallMarker[] = "KELVORAN.INS";
// The marker while it is being written, beside it.
constexpr char kNewInstallMarker[] = "KELVORAN.INS.new";

// The game-log line that frames both announcements.
Text RuleLine();
// The lines of the two announcements.
std::vector<Text> InstallAnnouncement();
std::vector<Text> RemovalAnnouncement();

// True when the marker is there; a marker that is no regular file (a link,
// which is never followed, a directory, ...) ends the run as a run-time
// error.
bool IsInstalled(Run& run);
// Puts the marker in place holding `date`: written whole under the temporary
// name, synced, renamed into place and the directory synced.
void WriteMarker(Run& run, const Text& date);
// Deletes the marker, durably.
void DeleteMarker(Run& run);

void InstallInGame(Run& run);
// Ends the program with exit code 125 after CloseGameFiles.
[[noreturn]] void RemoveFromGame(Run& run);

}  // namespace kv
