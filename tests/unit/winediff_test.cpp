// The marks of rows where Wine differs (tests/tools/winediff.h): a mark must
// hold the answer to Windows' or to Wine's as the layer plays it, and report
// a mark gone stale, one that claims no difference, a check with no mark and
// a mark that judged nothing. On the simulated Windows a mark expects Wine's
// answer exactly when it says the simulation plays Wine.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/tools/winediff.h"

namespace {

struct JudgeCase {
  const char *what;
  SimPlays plays;
  int windows, wine, actual;
  const char *failure;  // a part of the failure's text, null for none
};

const JudgeCase JudgeCases[] = {
    {"Windows' answer where Windows is played", SimPlays::Windows, 1, 2, 1, nullptr},
    {"Wine's answer where Windows is played", SimPlays::Windows, 1, 2, 2, "expected Windows' 1"},
    {"Wine's answer where Wine is played", SimPlays::Wine, 1, 2, 2, nullptr},
    {"Windows' answer where Wine is played", SimPlays::Wine, 1, 2, 1, "the mark is stale"},
    {"a third answer where Wine is played", SimPlays::Wine, 1, 2, 3, "expected Wine's 2"},
    {"no difference claimed", SimPlays::Windows, 1, 1, 1, "answers are the same"},
};

// The ids are not literals, so the design notes' list does not take these
// marks for real ones.
const char *const Id = "judged";

void Judged(const JudgeCase &c) {
  const WineDiffers mark(Id, "a difference for the test", c.plays);
  EXPECT_WINDOWS_OR_WINE(c.windows, c.wine, c.actual);
}

TEST(WineDiffersMark, JudgesByTheLayerItPlays) {
  for (const JudgeCase &c : JudgeCases) {
    SCOPED_TRACE(c.what);
    if (c.failure == nullptr) {
      Judged(c);
    } else {
      EXPECT_NONFATAL_FAILURE(Judged(c), c.failure);
    }
  }
}

TEST(WineDiffersMark, NamesItsIdAndText) {
  EXPECT_NONFATAL_FAILURE(Judged(JudgeCases[1]), "wine:judged (a difference for the test)");
}

TEST(WineDiffersMark, ACheckNeedsAMark) {
  EXPECT_NONFATAL_FAILURE(EXPECT_WINDOWS_OR_WINE(1, 2, 1), "no WineDiffers mark in force");
}

TEST(WineDiffersMark, AMarkMustJudgeSomething) {
  EXPECT_NONFATAL_FAILURE({ const WineDiffers idle(Id, "nothing judged"); },
                          "no check was made under this mark");
}

// Under Wine, Wine's answer is expected up to the version the difference is
// gone in, and Windows' from that version on.
struct VersionCase {
  bool underWine;
  const char *version;  // wine_get_version's
  const char *goneIn;   // null: no version known
  bool expectsWine;
};

const VersionCase VersionCases[] = {
    {false, "", nullptr, false},       {false, "", "10.0", false},
    {true, "8.0", nullptr, true},      {true, "10.0", nullptr, true},
    {true, "8.0", "10.0", true},       {true, "9.22", "10.0", true},
    {true, "10.0", "10.0", false},     {true, "10.0-rc1", "10.0", false},
    {true, "10.1", "10.0", false},     {true, "11.0", "10.0", false},
    {true, "10", "10.0", false},       {true, "9.0", "9.0.1", true},
    {true, "10.0.1", "10.0.1", false}, {true, "100.0", "10.0", false},
};

TEST(WineDiffersMark, ExpectsWineBeforeTheVersionItIsGoneIn) {
  for (const VersionCase &c : VersionCases) {
    EXPECT_EQ(WineDiffers::ExpectsWineIn(c.underWine, c.version, c.goneIn), c.expectsWine)
        << (c.underWine ? "under Wine " : "on Windows ") << c.version << ", gone in "
        << (c.goneIn != nullptr ? c.goneIn : "no version");
  }
}

TEST(WineDiffersMark, NamesTheVersionItIsGoneIn) {
  EXPECT_NONFATAL_FAILURE(
      {
        const WineDiffers mark(Id, "a difference for the test", SimPlays::Windows,
                               WineGoneIn{"10.0"});
        EXPECT_WINDOWS_OR_WINE(1, 2, 2);
      },
      "wine:judged (a difference for the test; before Wine 10.0)");
}

// The innermost mark judges; once it ends, the outer one is in force again.
TEST(WineDiffersMark, MarksNest) {
  const WineDiffers outer(Id, "outer", SimPlays::Windows);
  {
    const WineDiffers inner(Id, "inner", SimPlays::Wine);
    EXPECT_WINDOWS_OR_WINE(1, 2, 2);
  }
  EXPECT_WINDOWS_OR_WINE(1, 2, 1);
}

}  // namespace
