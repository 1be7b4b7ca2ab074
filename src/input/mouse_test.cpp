// Tests of the mouse as a key source over a scripted input, and of the input
// switches /K and /NOIDLE.
#include "input/mouse.h"

#include <gtest/gtest.h>

#include <deque>

#include "input/environment.h"

namespace kv {
namespace {

// A scripted input source: the mouse states come one per reading, the last
// one repeating; the keyboard answers from its own script.
struct ScriptedIo {
  std::deque<MouseState> mouse;
  std::deque<bool> keyboard;  // answers of KeyboardPressed, then false
  int keystroke = 'k';
  bool mouseInUse = true;
  int delays = 0, centred = 0, keystrokesRead = 0;

  MouseState Current() { return mouse.empty() ? MouseState{} : mouse.front(); }
  MouseState ReadMouse() {
    const MouseState s = Current();
    if (mouse.size() > 1) mouse.pop_front();
    return s;
  }
  MouseState ReadMouseWaiting() { return ReadMouse(); }
  bool KeyboardPressed() {
    if (keyboard.empty()) return false;
    const bool k = keyboard.front();
    keyboard.pop_front();
    return k;
  }
  bool KeyPressed() {
    const MouseState s = Current();
    if (mouseInUse && (s.buttons != 0 || s.col != kMouseCentreColumn || s.row != kMouseCentreRow))
      return true;
    return KeyboardPressed();
  }
  bool MouseInUse() const { return mouseInUse; }
  void Delay(int) { ++delays; }
  void CentreMouse() { ++centred; }
  int ReadKeystroke() {
    ++keystrokesRead;
    return keystroke;
  }
};

MouseState At(int col, int row, int buttons = 0) { return MouseState{buttons, col, row}; }

TEST(MouseTest, ButtonsBecomeKeysAfterRelease) {
  struct Case {
    std::deque<MouseState> states;
    int expected;
  } cases[] = {
      {{At(40, 13, 1), At(40, 13, 1), At(40, 13, 1), At(40, 13, 0)}, kKeyEnter},
      {{At(40, 13, 2), At(40, 13, 2), At(40, 13, 0)}, kKeyEsc},
      // the second button within 50 ms: the combination
      {{At(40, 13, 1), At(40, 13, 3), At(40, 13, 3), At(40, 13, 0)}, kKeyF1},
      // released within 50 ms: the remembered state
      {{At(40, 13, 2), At(40, 13, 0)}, kKeyEsc},
      {{At(40, 13, 4), At(40, 13, 4), At(40, 13, 0)}, kKeyF1},
  };
  for (Case& c : cases) {
    ScriptedIo io;
    io.mouse = c.states;
    std::uint8_t last = 0;
    EXPECT_EQ(ReadKeyOrMouse(io, last), c.expected);
    EXPECT_EQ(io.mouse.size(), 1u) << "the wait went on until the release";
    EXPECT_EQ(io.Current().buttons, 0);
    EXPECT_EQ(io.delays, 1);
    EXPECT_EQ(io.centred, 1);
    EXPECT_EQ(last, c.expected);
    EXPECT_EQ(io.keystrokesRead, 0);
  }
}

TEST(MouseTest, MovementsBecomeCursorKeys) {
  struct Case {
    MouseState state;
    std::uint8_t last;
    int expected;
  } cases[] = {
      {At(40, 12), 0, kKeyUp},           {At(40, 14), 0, kKeyDown},       {At(39, 13), 0, kKeyLeft},
      {At(41, 13), 0, kKeyRight},        {At(41, 14), 0, kKeyDown},  // diagonal as the first action: vertical
      {At(41, 14), kKeyUp, kKeyDown},                                // after a vertical one: vertical
      {At(41, 14), kKeyLeft, kKeyRight},                             // after a horizontal one: horizontal
      {At(39, 12), kKeyRight, kKeyLeft}, {At(40, 12), kKeyRight, kKeyUp},  // no horizontal movement: the
                                                                           // vertical one
  };
  for (const Case& c : cases) {
    ScriptedIo io;
    io.mouse = {c.state};
    std::uint8_t last = c.last;
    EXPECT_EQ(ReadKeyOrMouse(io, last), c.expected);
    EXPECT_EQ(io.centred, 1);
    EXPECT_EQ(last, c.expected);
  }
}

TEST(MouseTest, KeyboardWhenTheMouseIsStill) {
  ScriptedIo io;
  io.mouse = {At(40, 13)};
  io.keyboard = {false, false, true, true};  // KeyPressed twice, then the loop's check
  std::uint8_t last = kKeyUp;
  EXPECT_EQ(ReadKeyOrMouse(io, last), 'k');
  EXPECT_EQ(io.centred, 0);
  EXPECT_EQ(last, kKeyUp);  // unchanged by a keystroke
}

TEST(MouseTest, WithoutAMouse) {
  ScriptedIo io;
  io.mouseInUse = false;
  io.mouse = {At(45, 20, 1)};
  io.keyboard = {true};
  std::uint8_t last = 0;
  EXPECT_EQ(ReadKeyOrMouse(io, last), 'k');
}

TEST(MouseTest, MouseActionGoesBeforeAWaitingKeystroke) {
  ScriptedIo io;
  io.mouse = {At(40, 10)};
  io.keyboard = {true, true};
  std::uint8_t last = 0;
  EXPECT_EQ(ReadKeyOrMouse(io, last), kKeyUp);
  EXPECT_EQ(io.keystrokesRead, 0);
}

TEST(InputSwitchesTest, OnlyPrefixedExactWords) {
  struct Case {
    std::vector<std::string> words;
    bool extended, idle;
  } cases[] = {
      {{"/NOIDLE"}, true, false}, {{"-noidle"}, true, false},
      {{"NOIDLE"}, true, true},   {{"/NOIDLE:1"}, true, true},
      {{"/K"}, false, true},      {{"-k"}, false, true},
      {{"K"}, true, true},        {{"/k", "/noidle"}, false, false},
      {{"@/K"}, true, true},
  };
  for (const Case& c : cases) {
    Environment env;
    ApplyInputSwitches(env, c.words);
    EXPECT_EQ(env.UseExtendedKeyboard, c.extended) << c.words[0];
    EXPECT_EQ(env.UseIdleCalls, c.idle) << c.words[0];
  }
}

}  // namespace
}  // namespace kv
