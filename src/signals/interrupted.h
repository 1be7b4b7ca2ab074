// A system call made again when a signal interrupts it (EINTR): the one way
// the platform layer's calls on files and directories meet a signal.
//
// Any call may be interrupted where a signal handler runs (the run records
// SIGTERM and SIGHUP for its next safe point), and one that was has done
// nothing, so it is made again. An open or read that may block (a parameter
// file that is a pipe) is made again only while no stop signal is pending:
// the run stops there instead. A close is the exception, never made again:
// an interrupted close has freed the descriptor on Linux.
#pragma once

#include <cerrno>

#include "program_exit.h"

namespace kv {

enum class OnInterrupt {
  kRetry,            // made again; a stop signal waits for the next safe point
  kStopIfSignalled,  // made again, unless a stop signal is pending (StopSignal)
};

// Whether a call's result says that it failed (errno says why): a negative
// number, or a null pointer.
template <typename T>
bool CallFailed(T* result) {
  return result == nullptr;
}
template <typename T>
bool CallFailed(T result) {
  return result < 0;
}

// Makes `call` (a lambda around one system call) until it ends without
// EINTR, and returns its result, with errno as that call left it. errno is
// 0 before each call, so that a call whose null result is no failure
// (readdir at the end of a directory) leaves 0.
template <typename Call>
auto Uninterrupted(Call call, OnInterrupt onInterrupt = OnInterrupt::kRetry) {
  for (;;) {
    errno = 0;
    const auto result = call();
    if (!CallFailed(result) || errno != EINTR) return result;
    if (onInterrupt == OnInterrupt::kStopIfSignalled) StopIfSignalled();
  }
}

}  // namespace kv
