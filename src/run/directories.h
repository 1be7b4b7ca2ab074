// The two directories a run works in, each opened once: the game's (the data
// path: the game's files and the journal) and the current one (the install
// marker and the run log). A run started as root takes on their owner before
// it opens any file in them.
#pragma once

#include <vector>

#include "host/host_files.h"
#include "run/run.h"

namespace kv {

// What a root run does, given who owns the two directories.
enum class RootRun {
  kAsIs,                // root owns both and no one else may write there: run as root
  kTakeOnOwner,         // run as the directories' owner
  kTwoOwners,           // refused: the game's directory and the current one have different owners
  kSharedRootDirectory  // refused: root owns it, but others may write in it
};

struct DirectoryOwners {
  bool dataKnown = false;  // the game's directory could be opened
  HostOwner data;
  bool currentKnown = false;  // the current directory could be opened
  HostOwner current;
};

// The rule for a run started as root. `owner` is whom to take on.
RootRun DecideRootRun(const DirectoryOwners& owners, HostOwner& owner);

// The group a root run takes on with the directory's owner, whose groups a
// login gives are `groups` (its login group `loginGroup` among them): the
// directory's group when the owner is in it, so that the files the run makes
// have it as the owner's own would; else the login group, so that a
// directory's group never gives the run rights its owner lacks.
unsigned RunGroupFor(unsigned directoryGroup, unsigned loginGroup, const std::vector<unsigned>& groups);

// Opens the game's directory and the current one and, in a run started as
// root, takes on their owner or refuses the run (exit code 77, with the
// reason on standard error).
void OpenRunDirectories(Run& run);

}  // namespace kv
