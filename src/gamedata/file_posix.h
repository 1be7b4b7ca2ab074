// File steps on the game's files, each giving a result code (0 success).
// Records are read and written at their offsets with pread and pwrite,
// continuing after partial transfers and EINTR.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace kv {

// Opens an existing file for reading and writing (no O_APPEND).
std::uint16_t OpenForUpdate(const Text& name, int& fd);
// Opens the file for reading and writing, creating it empty when missing
// (under the name as written); an existing file is not shortened.
std::uint16_t OpenOrCreate(const Text& name, int& fd);
// The positioning step: 0 for an open file, 103 (file not open) otherwise.
std::uint16_t CheckPositionable(int fd);
// Reads size bytes at offset; 100 when the file holds fewer.
std::uint16_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size);
// Writes size bytes at offset; 101 when fewer could be stored.
std::uint16_t WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
// The number of whole records in the file.
std::uint16_t CountWholeRecords(int fd, std::size_t recordLength, std::uint64_t& count);
// Flushes the file to stable storage and closes it; fd becomes -1.
std::uint16_t SyncAndClose(int& fd);

}  // namespace kv
