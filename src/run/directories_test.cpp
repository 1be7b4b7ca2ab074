// Tests of the rule for a run started as root, over the owners of its two
// directories.
#include "run/directories.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(RootRunTest, TheOwnerOfBothDirectoriesIsTakenOn) {
  const HostOwner bbs{1000, 1000, false}, bbsShared{1000, 100, true}, alice{1001, 1001, false};
  const HostOwner root{0, 0, false}, rootShared{0, 50, true};
  struct Case {
    bool dataKnown;
    HostOwner data;
    bool currentKnown;
    HostOwner current;
    RootRun expected;
    unsigned uid, gid;  // whom to take on
  } cases[] = {
      {true, bbs, true, bbs, RootRun::kTakeOnOwner, 1000, 1000},
      // others may write: the owner is taken on all the same, and links of
      // others are refused as for any run
      {true, bbsShared, true, bbsShared, RootRun::kTakeOnOwner, 1000, 100},
      {true, bbs, true, alice, RootRun::kTwoOwners, 0, 0},
      {true, root, true, bbs, RootRun::kTwoOwners, 0, 0},
      {true, root, true, root, RootRun::kAsIs, 0, 0},
      {true, rootShared, true, rootShared, RootRun::kSharedRootDirectory, 0, 0},
      {true, root, true, rootShared, RootRun::kSharedRootDirectory, 0, 0},
      // a game directory that is not there: the current one decides, and
      // the run ends at its first file
      {false, root, true, bbs, RootRun::kTakeOnOwner, 1000, 1000},
      {false, root, false, root, RootRun::kAsIs, 0, 0},
  };
  for (const Case& c : cases) {
    DirectoryOwners owners{c.dataKnown, c.data, c.currentKnown, c.current};
    HostOwner owner;
    EXPECT_EQ(DecideRootRun(owners, owner), c.expected) << c.data.uid << " " << c.current.uid;
    if (c.expected == RootRun::kTakeOnOwner) {
      EXPECT_EQ(owner.uid, c.uid);
      EXPECT_EQ(owner.gid, c.gid);
    }
  }
}

TEST(RootRunTest, TheDirectorysGroupOnlyWhenTheOwnerIsInIt) {
  struct Case {
    unsigned directoryGroup;
    std::vector<unsigned> groups;  // the owner's, its login group 100 first
    unsigned expected;
  } cases[] = {
      {100, {100}, 100},
      {6, {100}, 100},      // a group the owner is not in (a setgid parent's)
      {50, {100, 50}, 50},  // a group the owner is in besides its own
      {0, {100, 50}, 100},  // root's group, which the owner is not in
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunGroupFor(c.directoryGroup, 100, c.groups), c.expected) << c.directoryGroup;
}

}  // namespace
}  // namespace kv
