// listing/: the listings of kelvoran-game: the whole records of a game file, and a line of text for each.
//
// What kelvoran-game reads from the game's files and how it lists them: the
// whole records of a file's bytes, and one line of text for each record, with
// the game's texts shown as glyphs (never as terminal controls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gamedata/records.h"

namespace kv {

// The whole records of a file's bytes; a partial record at the end (a write
// cut short) is left out, as the game leaves it out, and counted.
template <class Record>
struct FileRecords {
  std::vector<Record> records;
  std::size_t partialBytes = 0;
};

template <class Record>
FileRecords<Record> RecordsOf(const std::string& bytes) {
  constexpr std::size_t kSize = sizeof(Record);
  FileRecords<Record> out;
  out.partialBytes = bytes.size() % kSize;
  out.records.resize(bytes.size() / kSize);
  for (std::size_t i = 0; i < out.records.size(); ++i)
    std::memcpy(out.records[i].bytes.data(), bytes.data() + i * kSize, kSize);
  return out;
}

// A game text for the terminal: its glyphs (UTF-8 when `utf8`, else ASCII
// look-alikes), without the game's colour codes (a tilde and the character
// after it) unless `raw`.
std::string ShownText(const std::string& text, bool raw, bool utf8);
// The text padded with blanks to `width` columns on the screen (UTF-8
// continuation bytes take no column).
std::string PaddedText(const std::string& text, std::size_t width);

// The heading and the line of each kind of record, without a line end.
std::string TraderHeading();
std::string TraderLine(std::uint32_t n, const TraderRecord& r, bool raw, bool utf8);
std::string MessageHeading();
std::string MessageLine(const TraderMessageRecord& r, bool raw, bool utf8);
std::string LogHeading();
std::string LogLine(const GameLogRecord& r, bool raw, bool utf8);

}  // namespace kv
