// marks_check ROOT: the marks in the sources under ROOT held to the known differences in
// ROOT/tests/README.md. Prints each mark, then each problem; fails on any.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/marks/marks.h"

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: marks_check ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path notes = root / "tests" / "README.md";
  if (!fs::is_regular_file(notes) || !fs::is_directory(root / "tests")) {
    std::fprintf(stderr, "marks_check: no %s or no tests folder beside it\n",
                 notes.string().c_str());
    return 2;
  }
  const std::vector<marks::Mark> found = marks::FromTree(root.string());
  for (const marks::Mark &m : found) {
    std::printf("wine:%s  %s  (%s)\n", m.id.c_str(), m.text.c_str(), m.where.c_str());
  }
  const std::vector<std::string> problems = marks::Problems(found, marks::ReadFile(notes.string()));
  for (const std::string &p : problems) std::printf("problem: %s\n", p.c_str());
  std::printf("%zu marks, %zu problems\n", found.size(), problems.size());
  return problems.empty() ? 0 : 1;
}
