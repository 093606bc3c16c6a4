// Marks for rows where Wine is known to differ from Windows.
//
// A row asserts what Windows does. Where Wine is known to answer otherwise,
// the row holds a mark that names the difference and says what Wine does
// instead:
//
//   const WineDiffers mark(<id>, <what Wine does>);
//   EXPECT_WINDOWS_OR_WINE(windowsAnswer, wineAnswer, answer);
//
// Under Wine (found at run time) the checks under the mark hold the answer
// to Wine's exactly, and one that shows Windows' answer fails as a mark gone
// stale: Wine has changed, and the mark is to say from which version on.
// A difference is a fact about Wine's versions: where a later Wine answers
// as Windows does, the mark names the first such version,
//
//   const WineDiffers mark(<id>, <what Wine does>, SimPlays::Windows,
//                          WineGoneIn{"10.0"});
//
// and from that version on the checks hold Wine to Windows' answer. On
// Windows a mark has no effect. The simulated Windows plays Windows, unless the mark says that it
// plays Wine in this (SimPlays::Wine), so the simulation cannot drift from
// what the mark says either.
//
// Each mark has an id of its own and one string literal as its text; both are
// listed, id by id, in the known differences of tests/README.md, and a test holds
// the two lists to each other.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/winprobe.h"

enum class SimPlays { Windows, Wine };

// The first Wine version that answers as Windows does ("10.0"); null where
// none is known to.
struct WineGoneIn {
  const char *version;
};

class WineDiffers {
 public:
  WineDiffers(const char *id, const char *whatWineDoes, SimPlays simulated = SimPlays::Windows,
              WineGoneIn gone = {nullptr})
      : id_(id), text_(whatWineDoes), gone_(gone.version), outer_(Current()) {
    wine_ = winprobe::Simulated()
                ? simulated == SimPlays::Wine
                : ExpectsWineIn(winprobe::UnderWine(), winprobe::WineVersion(), gone_);
    Current() = this;
  }
  ~WineDiffers() {
    Current() = outer_;
    // A mark that judged nothing hides a row that no longer asserts.
    if (checks_ == 0 && !::testing::Test::IsSkipped() && !::testing::Test::HasFailure()) {
      ADD_FAILURE() << Name() << ": no check was made under this mark";
    }
  }
  WineDiffers(const WineDiffers &) = delete;
  WineDiffers &operator=(const WineDiffers &) = delete;

  // True where the answers to expect are Wine's.
  bool ExpectsWine() const { return wine_; }
  std::string Name() const {
    return std::string("wine:") + id_ + " (" + text_ +
           (gone_ != nullptr ? std::string("; before Wine ") + gone_ : std::string()) + ")";
  }

  // Whether Wine's answer is to be expected: under Wine, of a version older
  // than the one the difference is gone in (none known: any version).
  // Versions are compared number by number ("8.0" < "9.22" < "10.0"); text
  // after the numbers ("-rc1") is not read.
  static bool ExpectsWineIn(bool underWine, const std::string &version, const char *goneIn) {
    if (!underWine) return false;
    if (goneIn == nullptr) return true;
    const char *a = version.c_str();
    const char *b = goneIn;
    while (*a != '\0' || *b != '\0') {
      long x = 0, y = 0;
      while (*a >= '0' && *a <= '9') x = x * 10 + (*a++ - '0');
      while (*b >= '0' && *b <= '9') y = y * 10 + (*b++ - '0');
      if (x != y) return x < y;
      if (*a != '.' && *b != '.') break;
      if (*a == '.') ++a;
      if (*b == '.') ++b;
    }
    return false;
  }

  // The innermost mark in force, or null.
  static WineDiffers *&Current() {
    static WineDiffers *current = nullptr;
    return current;
  }

  // The judgement of EXPECT_WINDOWS_OR_WINE by the innermost mark in force.
  template <typename W, typename V, typename A>
  static ::testing::AssertionResult Judge(const char *expression, const W &windows, const V &wine,
                                          const A &actual) {
    WineDiffers *const mark = Current();
    if (mark == nullptr) {
      return ::testing::AssertionFailure()
             << "EXPECT_WINDOWS_OR_WINE(" << expression << ") with no WineDiffers mark in force";
    }
    ++mark->checks_;
    if (windows == wine) {
      return ::testing::AssertionFailure() << mark->Name() << ": Windows' and Wine's answers are "
                                           << "the same, " << ::testing::PrintToString(windows);
    }
    if (!mark->wine_) {
      if (actual == windows) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << mark->Name() << ": " << expression << " is " << ::testing::PrintToString(actual)
             << ", expected Windows' " << ::testing::PrintToString(windows);
    }
    if (actual == wine) return ::testing::AssertionSuccess();
    if (actual == windows) {
      return ::testing::AssertionFailure()
             << mark->Name() << ": " << expression << " is Windows' answer "
             << ::testing::PrintToString(actual)
             << " here; Wine no longer differs, so the mark is stale";
    }
    return ::testing::AssertionFailure()
           << mark->Name() << ": " << expression << " is " << ::testing::PrintToString(actual)
           << ", expected Wine's " << ::testing::PrintToString(wine)
           << " (Windows': " << ::testing::PrintToString(windows) << ")";
  }

 private:
  const char *id_;
  const char *text_;
  const char *gone_;
  WineDiffers *outer_;
  bool wine_ = false;
  int checks_ = 0;
};

// Windows' answer, or Wine's where the mark in force expects Wine's. More
// text may be streamed into it, as into EXPECT_EQ.
#define EXPECT_WINDOWS_OR_WINE(windowsValue, wineValue, actual) \
  EXPECT_TRUE(WineDiffers::Judge(#actual, (windowsValue), (wineValue), (actual)))
