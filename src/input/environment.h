// input/: the run's input environment: country settings, input switches, keys from the keyboard or the mouse.
//
// The environment: country settings, the break state, and key input from
// the keyboard and the mouse with an idle call while waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/mouse.h"
#include "locale/country.h"
#include "signals/signals.h"

namespace kv {

struct Console;

// How long the idle call lets the processor rest: one DOS clock tick.
constexpr int kIdleWaitMs = 55;

struct Environment {
  CountryInfo country;
  UpperCaseTable upperCase = Cp437UpperCaseTable();
  bool UseExtendedKeyboard = true;
  bool UseIdleCalls = true;
  bool MouseInUse = false;
  std::uint8_t LastMouseKey = 0;
  SavedSignals signals;
  bool initialised = false;
};

// The input switches of the command line: each word upper-cased with the
// country map; only "-K" or "/K" and "-NOIDLE" or "/NOIDLE" count.
void ApplyInputSwitches(Environment& env, const std::vector<std::string>& words);

// Start-up: break handling, the switches, the mouse, the country.
// RestoreEnvironment must run however the program ends.
void InitEnvironment(Environment& env, Console& console, const std::vector<std::string>& words);
// Puts back the terminal's mode and the signal dispositions found at start.
void RestoreEnvironment(Environment& env, Console& console);

std::string CountryUpperCase(const Environment& env, const std::string& text);

// True when a key (or a mouse action) waits; nothing is consumed. Makes the
// idle call when nothing waits.
bool InputKeyPressed(Environment& env, Console& console);
// Waits for a key and returns its code (a key without a character is 128 +
// its scan code). A SIGTERM or SIGHUP ends the wait with StopSignal.
int ReadInputKey(Environment& env, Console& console);

}  // namespace kv
