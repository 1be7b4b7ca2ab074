// gamedata/: the game's own files: their records, TWCFIG.DAT, and each step on them returned as a value.
//
// The state of game data access for one run: the data path and its
// directory, the game's configuration record and the three game files held
// open (TWCFIG.DAT too, when the run writes it back).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamedata/io_result.h"
#include "gamedata/records.h"
#include "host/host_files.h"
#include "text/text.h"

namespace kv {

constexpr std::size_t kDataPathLength = 79;

struct GameFile {
  int fd = -1;
  const char* fileName;
  std::size_t recordLength;
  // The appended files (TWSMF.DAT, TWOPENG.DAT): their whole records, read
  // from the file once when it is opened and then counted as they are
  // appended; and whether the file ended in part of a record when it was
  // opened, which the run cuts off once, before it writes anything else.
  std::uint64_t records = 0;
  bool partialTail = false;
  // Written since it was last synced: it is synced before it is closed (a
  // file synced since is on disk already).
  bool unsynced = false;
};

struct GameData {
  Text DataPath;  // empty (the current directory) or ending in a separator
  HostDir dir;    // the directory DataPath names, held open for the run
  // A preview or a status report: every game file is opened for reading
  // only, nothing is created, written or appended, TWCFIG.DAT is not written
  // back, and a missing TWSMF.DAT or TWOPENG.DAT is no error (it holds no
  // records). Appends are counted as if they were made.
  bool readOnly = false;
  // A preview, besides: a file that a real run would open for writing (or
  // create) must allow it, or the step fails there as the real run's would.
  bool requireWritable = false;
  GameConfigRecord config;
  // TWCFIG.DAT's game day was found unset: a real run writes it back, and
  // holds TWCFIG.DAT open from before it writes it to the end of the run.
  bool gameDayUnset = false;
  GameFile configFile{-1, GameFileName(GameFileId::kConfig), kGameConfigRecordSize};
  GameFile traders{-1, GameFileName(GameFileId::kTraders), kTraderRecordSize};
  GameFile messages{-1, GameFileName(GameFileId::kMessages), kTraderMessageRecordSize};
  GameFile log{-1, GameFileName(GameFileId::kLog), kGameLogRecordSize};
};

// DataPath followed by the file's name: the name shown in descriptions.
Text FullName(const GameData& data, const char* fileName);

}  // namespace kv
