// The marks of the rows where Wine differs from Windows, read from the test
// sources, and the list of known differences in tests/README.md held to them.
#pragma once

#include <string>
#include <vector>

namespace marks {

struct Mark {
  std::string id;    // without "wine:"
  std::string text;  // what Wine does instead, as the mark says it
  std::string where;
  std::string goneIn = std::string();  // the first Wine that answers as Windows, if known
};

// The marks in one source file: `WineDiffers name("id", "text")` in C++ (the
// text one or more adjacent literals), with `WineGoneIn{"X.Y"}` among its
// further arguments where the difference is gone from Wine X.Y on, and
// `wine_differs id "text" [X.Y]` in shell.
std::vector<Mark> Extract(const std::string &where, const std::string &source);

// The marks in the sources under ROOT (.cpp, .h, .sh; build trees, hidden
// folders and tests/marks, whose fixtures are no marks, left out), in path
// order, each named by its path below ROOT.
std::vector<Mark> FromTree(const std::string &root);
std::string ReadFile(const std::string &path);

// What is wrong between the marks and tests/README.md (the whole file): each
// mark is listed once, under "## Known differences between Wine and
// Windows", by its id `wine:<id>` in a bullet that says what the mark says;
// each bullet carries one id, and each id has one mark; a mark gone from a
// Wine version on says so in its bullet ("from Wine X.Y on"). Empty when
// they agree.
std::vector<std::string> Problems(const std::vector<Mark> &found, const std::string &notes);

}  // namespace marks
