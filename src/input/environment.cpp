// The input environment set up at start and put back at the end, and the key
// waits on the console, with the mouse as a key source and the idle call.
#include "input/environment.h"

#include "console/console.h"
#include "params/params.h"
#include "program_exit.h"

namespace kv {
namespace {

// The keyboard alone: a waiting keystroke, else the idle call.
bool KeyboardPressed(Environment& env, Console& console) {
  const bool pressed = ConsoleKeyPressed(console);
  if (!pressed && env.UseIdleCalls) PumpInput(console, kIdleWaitMs);
  StopIfSignalled();
  StopIfOutputFailed(console);
  return pressed;
}

// The mouse state; a button pressed and released since the last reading
// still counts as down once, when `consume` takes the reading.
MouseState ConsoleMouse(Console& console, bool consume) {
  VirtualMouse& m = console.in.mouse;
  const MouseState state{m.buttons | m.pressed, m.col, m.row};
  if (consume) m.pressed = 0;
  return state;
}

// The console as the input source of ReadKeyOrMouse.
struct ConsoleKeySource {
  Environment& env;
  Console& console;

  bool KeyPressed() { return InputKeyPressed(env, console); }
  bool KeyboardPressed() { return kv::KeyboardPressed(env, console); }
  bool MouseInUse() const { return env.MouseInUse; }
  MouseState ReadMouse() {
    PumpInput(console, 0);
    return ConsoleMouse(console, true);
  }
  MouseState ReadMouseWaiting() {
    PumpInput(console, kIdleWaitMs);
    StopIfSignalled();
    StopIfOutputFailed(console);
    if (console.in.eof) return MouseState{};
    return ConsoleMouse(console, true);
  }
  void Delay(int ms) { DelayMs(ms); }
  void CentreMouse() { kv::CentreMouse(console); }
  int ReadKeystroke() {
    if (env.UseExtendedKeyboard) {
      const KeyEvent key = ConsoleReadKeyEvent(console);
      return key.ch == 0 ? key.scan + 128 : key.ch;
    }
    const int ch = ConsoleReadKey(console);
    return ch == 0 ? ConsoleReadKey(console) + 128 : ch;
  }
};

// Ends a key wait on every way out of it.
struct KeyWaitGuard {
  Console& console;
  ~KeyWaitGuard() { EndKeyWait(console); }
};

}  // namespace

void ApplyInputSwitches(Environment& env, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!IsInputSwitchWord(word)) continue;
    if (UpperAscii(word).substr(1) == "K")
      env.UseExtendedKeyboard = false;
    else
      env.UseIdleCalls = false;
  }
}

void InitEnvironment(Environment& env, Console& console, const std::vector<std::string>& words) {
  env.UseIdleCalls = true;
  // Ctrl-C and Ctrl-\ are ignored (SIGINT and SIGQUIT), so a break typed
  // at the console does not stop the run; main has done this already when
  // it handed over the dispositions it saved.
  if (!env.signals.saved) InstallSignalHandling(env.signals);
  env.UseExtendedKeyboard = true;
  ApplyInputSwitches(env, words);
  env.MouseInUse = console.settings.screen && console.settings.inputTerminal;
  if (env.MouseInUse) CentreMouse(console);
  env.country = LocaleCountryInfo();
  env.upperCase = Cp437UpperCaseTable();
  env.initialised = true;
}

void RestoreEnvironment(Environment& env, Console& console) {
  if (!env.initialised) return;
  EndKeyWait(console);
  RestoreSignalHandling(env.signals);
  env.initialised = false;
}

std::string CountryUpperCase(const Environment& env, const std::string& text) {
  return CountryUpperCase(env.upperCase, text);
}

bool InputKeyPressed(Environment& env, Console& console) {
  if (env.MouseInUse) {
    PumpInput(console, 0);
    const MouseState m = ConsoleMouse(console, false);
    if (m.buttons != 0 || m.col != kMouseCentreColumn || m.row != kMouseCentreRow) return true;
  }
  return KeyboardPressed(env, console);
}

int ReadInputKey(Environment& env, Console& console) {
  BeginKeyWait(console, env.MouseInUse);
  KeyWaitGuard guard{console};
  ConsoleKeySource source{env, console};
  return ReadKeyOrMouse(source, env.LastMouseKey);
}

}  // namespace kv
