// Reading the marks from sources and holding the list in tests/README.md to them:
// small sources and notes made here, and the project's own with one mark or
// one listed difference taken away.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/marks/marks.h"

namespace {

std::string Ids(const std::vector<marks::Mark> &found) {
  std::string out;
  for (const marks::Mark &m : found) {
    out += m.id + "=" + m.text + (m.goneIn.empty() ? "" : " <" + m.goneIn) + ";";
  }
  return out;
}

struct ExtractCase {
  const char *what;
  const char *source;
  const char *marks;  // id=text; for each, in order
};

const ExtractCase ExtractCases[] = {
    {"C++, one literal", R"(  const WineDiffers mark("a-1", "says TRUE");)", "a-1=says TRUE;"},
    {"C++, literals joined, the simulation's part",
     "WineDiffers m(\"b\",\n    \"one \"\n    \"two\", SimPlays::Wine);", "b=one two;"},
    {"C++, escapes", R"(WineDiffers m("c", "UNC\\server \"q\"");)", "c=UNC\\server \"q\";"},
    {"C++, an id that is no literal", R"(WineDiffers mark(Id, "text");)", ""},
    {"shell", "  wine_differs no-display \"returns -1 at once\"\n",
     "no-display=returns -1 at once;"},
    {"shell, the function itself", "wine_differs() { say \"$1: $2\"; }\n", ""},
    {"two kinds in one file", "WineDiffers m(\"x\", \"one\");\nwine_differs y \"two\"\n",
     "x=one;y=two;"},
    {"C++, gone in a version",
     "WineDiffers m(\"d\", \"one\", SimPlays::Windows,\n    WineGoneIn{\"10.0\"});",
     "d=one <10.0;"},
    {"C++, a version of the next statement's is not the mark's",
     "WineDiffers m(\"e\", \"one\");\nconst WineGoneIn g{\"9.0\"};", "e=one;"},
    {"shell, gone in a version", "wine_differs f \"two\" 10.0\n", "f=two <10.0;"},
    {"shell, what follows on the next line is no version", "wine_differs g \"two\"\n10.0\n",
     "g=two;"},
};

TEST(Marks, ExtractTable) {
  for (const ExtractCase &c : ExtractCases) {
    EXPECT_EQ(Ids(marks::Extract("f", c.source)), c.marks) << c.what;
  }
}

const char Notes[] =
    "# Notes\n\n"
    "## Known differences between Wine and Windows\n\n"
    "- `wine:a` Under Wine it says\n"
    "  TRUE again; Windows refuses.\n"
    "- `wine:b` Wine's `MessageBoxA` returns -1 at once.\n\n"
    "A paragraph with `wine:zz` is no item.\n\n"
    "## Next section\n\n- `wine:c` not in the list\n";

struct ProblemCase {
  const char *what;
  std::vector<marks::Mark> found;
  const char *notes;
  const char *problem;  // a part of the one problem expected, "" for none
};

const ProblemCase ProblemCases[] = {
    {"agreeing",
     {{"a", "it says TRUE again", "f"}, {"b", "MessageBoxA returns -1", "g"}},
     Notes,
     ""},
    {"a mark not listed",
     {{"a", "it says TRUE again", "f"},
      {"b", "MessageBoxA returns -1", "g"},
      {"c", "not in the list", "h"}},
     Notes,
     "wine:c (h) is not in the known differences of tests/README.md"},
    {"a listed difference with no mark",
     {{"a", "it says TRUE again", "f"}},
     Notes,
     "wine:b is listed, but no row or scenario holds its mark"},
    {"the list says otherwise",
     {{"a", "it says FALSE again", "f"}, {"b", "MessageBoxA returns -1", "g"}},
     Notes,
     "wine:a: the list does not say what the mark in f says"},
    {"one id marking two rows",
     {{"a", "it says TRUE again", "f"},
      {"b", "MessageBoxA returns -1", "g"},
      {"a", "it says TRUE again", "h"}},
     Notes,
     "wine:a marks two rows: f and h"},
    {"a bullet with no id",
     {{"a", "x", "f"}},
     "## Known differences between Wine and Windows\n\n- `wine:a` x\n- Wine is slow.\n",
     "a listed difference with 0 mark ids instead of one: \"Wine is slow.\""},
    {"no list", {}, "# Notes\n", "tests/README.md has no section"},
    {"gone from a version, and the list says so",
     {{"a", "x", "f", "10.0"}},
     "## Known differences between Wine and Windows\n\n- `wine:a` x, up to Wine 9;\n"
     "  from Wine 10.0 on Windows' answer.\n",
     ""},
    {"gone from a version the list does not name",
     {{"a", "x", "f", "10.0"}},
     "## Known differences between Wine and Windows\n\n- `wine:a` x, from Wine 9.0 on.\n",
     "wine:a: the list does not say that it is gone from Wine 10.0 on"},
};

TEST(Marks, ProblemsTable) {
  for (const ProblemCase &c : ProblemCases) {
    const std::vector<std::string> problems = marks::Problems(c.found, c.notes);
    if (c.problem[0] == '\0') {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << problems.front();
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.what << ": " << problems[0];
  }
}

// The project's marks and list agree, and stop agreeing when any one mark is
// taken out of the sources or any one difference out of the list.
TEST(Marks, TheProjectsListAndMarks) {
  const std::vector<marks::Mark> found = marks::FromTree(RAVELIND_SOURCE_DIR);
  const std::string notes = marks::ReadFile(RAVELIND_SOURCE_DIR "/tests/README.md");
  ASSERT_FALSE(found.empty()) << "no marks under " RAVELIND_SOURCE_DIR "/tests";
  const std::vector<std::string> agree = marks::Problems(found, notes);
  EXPECT_TRUE(agree.empty()) << agree.front();

  for (std::size_t i = 0; i < found.size(); ++i) {
    std::vector<marks::Mark> fewer = found;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    const std::vector<std::string> problems = marks::Problems(fewer, notes);
    ASSERT_EQ(problems.size(), 1u) << "without the mark wine:" << found[i].id;
    EXPECT_NE(problems[0].find("wine:" + found[i].id + " is listed, but no row"), std::string::npos)
        << problems[0];

    const std::string listed = "`wine:" + found[i].id + "`";
    const std::size_t at = notes.find("- " + listed);
    ASSERT_NE(at, std::string::npos) << listed << " is no bullet of its own";
    std::string shorter = notes;
    shorter.replace(at, listed.size() + 2, "- ");
    const std::vector<std::string> unlisted = marks::Problems(found, shorter);
    ASSERT_FALSE(unlisted.empty()) << "with " << listed << " taken off its bullet";
    bool named = false;
    for (const std::string &p : unlisted) {
      named = named || p.find("wine:" + found[i].id + " (") != std::string::npos;
    }
    EXPECT_TRUE(named) << listed << " taken off, yet no problem names it: " << unlisted[0];
  }
}

}  // namespace
