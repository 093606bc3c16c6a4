#include "tests/marks/marks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace marks {

namespace {

// The text of C or shell double-quoted literals: \\ and \" stand for \ and ".
std::string Unquoted(const std::string &body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) ++i;
    out += body[i];
  }
  return out;
}

// Runs of white space as one space, backticks dropped: a bullet's words as
// they read.
std::string Words(const std::string &text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == '`') continue;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

std::vector<Mark> Extract(const std::string &where, const std::string &source) {
  std::vector<Mark> found;
  static const std::regex cpp(
      R"re(WineDiffers\s+\w+\(\s*"([a-z0-9-]+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)([^;]*))re");
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  static const std::regex gone(R"re(WineGoneIn\s*\{\s*"([0-9]+(?:\.[0-9]+)*)"\s*\})re");
  static const std::regex shell(
      R"re(wine_differs[ \t]+([a-z0-9-]+)[ \t]+"((?:[^"\\]|\\.)*)"(?:[ \t]+([0-9]+(?:\.[0-9]+)+))?)re");
  for (std::sregex_iterator m(source.begin(), source.end(), cpp), end; m != end; ++m) {
    const std::string literals = (*m)[2];
    std::string text;
    for (std::sregex_iterator l(literals.begin(), literals.end(), literal); l != end; ++l) {
      text += Unquoted((*l)[1]);
    }
    const std::string rest = (*m)[3];
    std::smatch version;
    std::regex_search(rest, version, gone);
    found.push_back({(*m)[1], text, where, version.empty() ? std::string() : version[1].str()});
  }
  for (std::sregex_iterator m(source.begin(), source.end(), shell), end; m != end; ++m) {
    found.push_back({(*m)[1], Unquoted((*m)[2]), where, (*m)[3]});
  }
  return found;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Mark> FromTree(const std::string &rootText) {
  namespace fs = std::filesystem;
  const fs::path root = rootText;
  std::vector<fs::path> sources;
  for (auto entry = fs::recursive_directory_iterator(root);
       entry != fs::recursive_directory_iterator(); ++entry) {
    // Build trees and hidden folders hold no sources; this folder's fixtures
    // are no marks.
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() &&
        (name == "build" || name.front() == '.' || entry->path() == root / "tests" / "marks")) {
      entry.disable_recursion_pending();
      continue;
    }
    const std::string ext = entry->path().extension().string();
    if (entry->is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".sh")) {
      sources.push_back(entry->path());
    }
  }
  std::sort(sources.begin(), sources.end());
  std::vector<Mark> found;
  for (const fs::path &source : sources) {
    for (Mark &m : Extract(fs::relative(source, root).string(), ReadFile(source.string()))) {
      found.push_back(std::move(m));
    }
  }
  return found;
}

std::vector<std::string> Problems(const std::vector<Mark> &found, const std::string &notes) {
  std::vector<std::string> problems;
  std::map<std::string, const Mark *> byId;
  for (const Mark &m : found) {
    const auto [at, fresh] = byId.emplace(m.id, &m);
    if (!fresh)
      problems.push_back("wine:" + m.id + " marks two rows: " + at->second->where + " and " +
                         m.where);
  }

  const std::string heading = "## Known differences between Wine and Windows\n";
  const std::size_t start = notes.find(heading);
  if (start == std::string::npos) {
    problems.push_back("tests/README.md has no section \"" + heading.substr(3, 44) + "\"");
    return problems;
  }
  const std::size_t bodyStart = start + heading.size();
  const std::size_t bodyEnd = notes.find("\n## ", bodyStart);
  const std::string body = notes.substr(
      bodyStart, bodyEnd == std::string::npos ? std::string::npos : bodyEnd + 1 - bodyStart);
  // The bullets: a line starting with "- " and the indented lines after it.
  std::vector<std::string> bullets;
  bool inBullet = false;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t eol = body.find('\n', at);
    if (eol == std::string::npos) eol = body.size();
    const std::string line = body.substr(at, eol - at);
    if (line.compare(0, 2, "- ") == 0) {
      bullets.push_back(line.substr(2));
      inBullet = true;
    } else if (inBullet && line.compare(0, 2, "  ") == 0) {
      bullets.back() += "\n" + line;
    } else {
      inBullet = false;  // a blank line or a paragraph ends the bullet
    }
    at = eol + 1;
  }

  static const std::regex listed(R"re(`wine:([a-z0-9-]+)`)re");
  std::map<std::string, int> seen;
  for (const std::string &bullet : bullets) {
    std::vector<std::string> ids;
    for (std::sregex_iterator m(bullet.begin(), bullet.end(), listed), end; m != end; ++m) {
      ids.push_back((*m)[1]);
    }
    if (ids.size() != 1) {
      problems.push_back("a listed difference with " + std::to_string(ids.size()) +
                         " mark ids instead of one: \"" + Words(bullet).substr(0, 70) + "\"");
      continue;
    }
    const std::string &id = ids[0];
    if (++seen[id] == 2) problems.push_back("wine:" + id + " is listed twice");
    const auto mark = byId.find(id);
    if (mark == byId.end()) {
      problems.push_back("wine:" + id + " is listed, but no row or scenario holds its mark");
      continue;
    }
    if (Words(bullet).find(Words(mark->second->text)) == std::string::npos) {
      problems.push_back("wine:" + id + ": the list does not say what the mark in " +
                         mark->second->where + " says: \"" + mark->second->text + "\"");
    }
    const std::string &goneIn = mark->second->goneIn;
    if (!goneIn.empty() && Words(bullet).find("from Wine " + goneIn + " on") == std::string::npos) {
      problems.push_back("wine:" + id + ": the list does not say that it is gone from Wine " +
                         goneIn + " on, as the mark in " + mark->second->where + " says");
    }
  }
  for (const auto &[id, mark] : byId) {
    if (seen.count(id) == 0) {
      problems.push_back("wine:" + id + " (" + mark->where +
                         ") is not in the known differences of tests/README.md");
    }
  }
  return problems;
}

}  // namespace marks
