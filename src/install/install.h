// install/: installing into a game and removing from it: the marker KELVORAN.INS and the announcements.
//
// Installing into a game (the marker KELVORAN.INS and a framed announcement
// in the game's log) and removing again. Each announcement is a step of the
// journal: a cut one is made again by the next run.
#pragma once

#include <vector>

#include "journal/journal_format.h"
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
// The same in two steps, around the install's announcement: the marker made
// and synced under its temporary name (a marker that cannot be made ends the
// run before anything is appended), then renamed into place.
void PrepareMarker(Run& run, const Text& date);
void PlaceMarker(Run& run);
// Closes and deletes a marker made under its temporary name and not put in
// place (a run that ended before its install did).
void AbandonNewMarker(Run& run);
// Deletes the marker, durably.
void DeleteMarker(Run& run);

// The console lines of an install made (the run log never holds them) and
// of a removal made, shown as the install and the removal show them.
void ShowInstalled(Run& run);
void ShowRemoved(Run& run);
// Notes that the removal of `entry` is whole, its journal entry included: the
// journal kept is the record of it, so that a removal asked for again is
// told that it was made, and not made twice.
void NoteRemovalComplete(Run& run, const AnnouncementEntry& entry);
// A removal asked for in a game where the journal's last steps are a whole
// removal, and no marker: the line that says when it was made, and the end
// of the program (exit code 125), with nothing written.
[[noreturn]] void EndRemovedAlready(Run& run);

void InstallInGame(Run& run);
// Ends the program with exit code 125 after CloseGameFiles.
[[noreturn]] void RemoveFromGame(Run& run);

}  // namespace kv
