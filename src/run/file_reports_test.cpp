// Tests of the hints that go with a refused file, over its owner, group and
// mode and who runs, and of the systemd instance named in a hint.
#include "run/file_reports.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AccessHintTest, SaysWhatGivesTheRunItsAccess) {
  struct Case {
    const char* user;
    const char* owner;
    const char* gameOwner;
    unsigned mode;
    bool inGroup;
    bool writes;
    const char* hint;
  } cases[] = {
      // the owner runs: the mode to give it
      {"bbs", "bbs", "bbs", 0000, false, true,
       "TWUSER.DAT has mode 0000: give its owner read and write (chmod u+rw)"},
      {"bbs", "bbs", "bbs", 0444, false, true, "TWUSER.DAT has mode 0444: give its owner write (chmod u+w)"},
      {"bbs", "bbs", "bbs", 0200, false, false, "TWUSER.DAT has mode 0200: give its owner read (chmod u+r)"},
      // another user: the owner to run as, or the group to be in
      {"nobody", "bbs", "bbs", 0660, false, true,
       "nobody may neither read nor write TWUSER.DAT (owner bbs, group games, mode 0660): run KEL-VORAN as "
       "bbs, "
       "or add nobody to the group games"},
      {"nobody", "bbs", "bbs", 0600, false, true,
       "nobody may neither read nor write TWUSER.DAT (owner bbs, group games, mode 0600): run KEL-VORAN as "
       "bbs"},
      {"nobody", "bbs", "bbs", 0640, true, true,
       "the payday needs to write TWUSER.DAT (owner bbs, group games, mode 0640), which nobody may only "
       "read: run "
       "KEL-VORAN as bbs, or give its group write (chmod g+w)"},
      {"nobody", "bbs", "bbs", 0600, false, false,
       "nobody may not read TWUSER.DAT (owner bbs, group games, mode 0600): run KEL-VORAN as bbs"},
      {"nobody", "bbs", "bbs", 0060, false, true,
       "nobody may neither read nor write TWUSER.DAT (owner bbs, group games, mode 0060): run KEL-VORAN as "
       "bbs "
       "once its owner may read and write it (chmod u+rw), or add nobody to the group games"},
      {"nobody", "bbs", "bbs", 0622, false, true,
       "nobody may not read TWUSER.DAT (owner bbs, group games, mode 0622): run KEL-VORAN as bbs"},
      // a file that is not the game owner's, whom a run as root takes on
      {"bbs", "root", "bbs", 0600, false, true,
       "bbs may neither read nor write TWUSER.DAT (owner root, group games, mode 0600): give it to bbs, the "
       "owner "
       "of the game's directory (chown bbs)"},
      {"nobody", "root", "bbs", 0400, false, true,
       "nobody may neither read nor write TWUSER.DAT (owner root, group games, mode 0400): give it to bbs, "
       "the "
       "owner of the game's directory (chown bbs; chmod u+w), and run KEL-VORAN as bbs"},
      // the bits allow it: something else refuses, and the bits say nothing
      {"bbs", "bbs", "bbs", 0600, false, true, ""},
      {"nobody", "bbs", "bbs", 0640, true, false, ""},
      {"nobody", "bbs", "bbs", 0606, false, true, ""},
  };
  for (const Case& c : cases) {
    AccessFacts facts;
    facts.file = "TWUSER.DAT";
    facts.user = c.user;
    facts.owner = c.owner;
    facts.group = "games";
    facts.gameOwner = c.gameOwner;
    facts.mode = c.mode;
    facts.inGroup = c.inGroup;
    facts.writes = c.writes;
    EXPECT_EQ(AccessHint(facts), c.hint)
        << c.user << " on " << c.owner << "'s file of mode " << std::oct << c.mode;
  }
}

TEST(UnitInstanceTest, EscapesThePathAsSystemdDoes) {
  const struct {
    const char* path;
    const char* instance;
  } cases[] = {
      {"/srv/bbs/tw", "srv-bbs-tw"},
      {"/", "-"},
      {"//srv//tw/", "srv-tw"},
      {"/srv/.tw/a b-c", "srv-.tw-a\\x20b\\x2dc"},
      {"/.tw", "\\x2etw"},
      {"/srv/tw\xc3\xa4", "srv-tw\\xc3\\xa4"},
      {"/home/bbs/Game_1:x", "home-bbs-Game_1:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitInstanceOf(c.path), c.instance) << c.path;
}

}  // namespace
}  // namespace kv
