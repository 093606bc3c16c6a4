// The test programs beside this one, each run as a process of its own: the
// file-semantics table (filesem_tests.exe, a line per case of its own) and
// the stack guard of RavelindReset.exe through guardprobe.exe, a program
// built the same way.
#include <cstdio>
#include <cstring>

#include "platform/win32/stackguard.h"
#include "tests/kit/kit.h"

namespace kit {

namespace {

// How long a probe may take to end.
const DWORD ProbeTimeoutMs = 30000;

std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// "unseeded XXXXXXXX seeded XXXXXXXX": the guard before and after seeding.
void GuardSeeded(Check &c) {
  unsigned seeded[2] = {0, 0};
  for (unsigned &value : seeded) {
    const Ran run = RunToEnd(Beside(L"guardprobe.exe"), L"guard", ProbeTimeoutMs);
    if (!run.started) return c.Fail(run.why);
    if (!run.ended) return c.Fail("the probe did not end: " + Printable(run.output));
    if (!c.Eq("exit code", 0, run.exitCode)) return;
    unsigned before = 0;
    if (std::sscanf(run.output.c_str(), "unseeded %8x seeded %8x", &before, &value) != 2)
      return c.Fail("the probe wrote '" + Printable(run.output) + "'");
    c.Eq("the guard before seeding", Hex32(UnseededStackGuard), Hex32(before));
    if (value == 0 || value == UnseededStackGuard) c.Fail("the seeded guard is " + Hex32(value));
  }
  if (seeded[0] == seeded[1]) c.Fail("both runs seeded " + Hex32(seeded[0]));
}

// A broken guard ends the process at once, with nothing written after.
struct GuardEnd {
  const wchar_t *mode;
  DWORD exitCode;
  const char *output;  // all of it
};

void GuardEnds(Check &c, const GuardEnd &e) {
  const Ran run = RunToEnd(Beside(L"guardprobe.exe"), e.mode, ProbeTimeoutMs);
  if (!run.started) return c.Fail(run.why);
  if (!run.ended) c.Fail("still running after " + std::to_string(ProbeTimeoutMs) + " ms");
  c.Eq("exit code", Hex32(e.exitCode), Hex32(run.exitCode));
  c.Eq("output", Printable(e.output), Printable(run.output));
}

// Writes within the buffer leave the guard alone: the function returns.
void GuardIntact(Check &c) { GuardEnds(c, {L"intact", 0, "filling\nreturned\n"}); }
// Writes past the buffer's end: the check on return ends the process with
// STATUS_STACK_BUFFER_OVERRUN (a fast fail where the processor feature is
// reported, as on Windows 8 and later and under Wine).
void GuardSmash(Check &c) {
  GuardEnds(c, {L"smash", static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN), "filling\n"});
}
// The end for systems without fast fail, as Windows 7.
void GuardFallback(Check &c) {
  GuardEnds(c, {L"fallback", static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN), "ending\n"});
}

// The name after a gtest result tag such as "[       OK ] ", up to the
// blank before its time.
bool ResultName(const std::string &line, const char *tag, std::string *name) {
  const size_t length = std::strlen(tag);
  if (line.compare(0, length, tag) != 0) return false;
  *name = line.substr(length, line.find(' ', length) - length);
  return !name->empty();
}

}  // namespace

const std::vector<Case> &ProgramCases() {
  static const std::vector<Case> cases = {
      {"guard_seeded", false, GuardSeeded},
      {"guard_intact", false, GuardIntact},
      {"guard_smash", false, GuardSmash},
      {"guard_fallback", false, GuardFallback},
  };
  return cases;
}

// Runs filesem_tests.exe and turns its gtest output into a line per case:
// "[       OK ] Suite.Name" passed, "[  FAILED  ] Suite.Name" failed,
// "[  SKIPPED ] Suite.Name" skipped, for the reason on the line after the
// table's "FILE:LINE: Skipped". A case that started and has no result
// (the program crashed or hung in it) failed, and so does a run that ends
// with a code gtest does not give, or failed with no failing case.
void RunFileSemantics(const std::vector<std::string> &patterns, int *passed, int *failed,
                      int *skipped) {
  bool any = false;
  for (const std::string &p : patterns)
    if (p.compare(0, 7, "filesem") == 0 || p == "*") any = true;
  if (!patterns.empty() && !any) return;
  std::wstring filter;
  for (const std::string &p : patterns)
    if (p.compare(0, 8, "filesem.") == 0)
      filter += (filter.empty() ? L"" : L":") + Wide(p.substr(8));
  // Its folders under the roaming folder are made in one of this program's.
  const std::wstring roaming = CaseFolder("filesem") + L"\\roam";
  Check setUp;
  Redirect redirect;
  std::string why;
  if (!MakeFolders(roaming) || !PointRoamingAt(roaming) || !redirect.Begin(&why)) {
    setUp.Fail("cannot point the roaming folder at " + Utf8(roaming) + " " + why);
    Verdict("filesem", setUp);
    (*failed)++;
    return;
  }
  std::wstring arguments = L"--gtest_color=no";
  if (!filter.empty()) arguments += L" --gtest_filter=" + filter;
  const Ran run = RunToEnd(Beside(L"filesem_tests.exe"), arguments, 600000);
  redirect.End();
  std::vector<std::string> order;
  std::map<std::string, std::string> result;  // name: ok, FAIL, skip, or "" while running
  std::map<std::string, std::string> reason;  // why a case was skipped
  std::string current;                        // the case running, and whether its
  bool skipFollows = false;                   // reason for a skip comes next
  size_t at = 0;
  while (at < run.output.size()) {
    size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    std::string line = run.output.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    const std::string skippedTag = ": Skipped";
    if (ResultName(line, "[ RUN      ] ", &name)) {
      if (result.find(name) == result.end()) order.push_back(name);
      result[name] = "";
      current = name;
      skipFollows = false;
    } else if (line.size() > skippedTag.size() &&
               line.compare(line.size() - skippedTag.size(), skippedTag.size(), skippedTag) == 0) {
      skipFollows = !current.empty();
    } else if (skipFollows && !line.empty() && line[0] != '[') {
      reason[current] = line;
      skipFollows = false;
    } else if (ResultName(line, "[       OK ] ", &name) && result.count(name)) {
      result[name] = "ok";
    } else if (ResultName(line, "[  FAILED  ] ", &name) && result.count(name) &&
               result[name].empty()) {
      result[name] = "FAIL";
    } else if (ResultName(line, "[  SKIPPED ] ", &name) && result.count(name) &&
               result[name].empty()) {
      result[name] = "skip";
    }
  }
  int failures = 0;
  for (const std::string &name : order) {
    Check c;
    const std::string &r = result[name];
    if (r == "FAIL")
      c.Fail("see filesem-output.txt in the report folder");
    else if (r == "skip")
      c.Skip(reason.count(name) ? reason[name] : "skipped by the table, for no reason given");
    else if (r.empty())
      c.Fail(run.ended ? "no result: the program ended in this case (exit code " +
                             Hex32(run.exitCode) + ")"
                       : "no result: the program hung in this case");
    if (!c.failures.empty()) failures++;
    Verdict("filesem." + name, c);
    (!c.failures.empty() ? *failed : !c.skipped.empty() ? *skipped : *passed)++;
  }
  // The whole run: it must have started, ended, and ended as its cases say.
  Check whole;
  if (!run.started)
    whole.Fail(run.why);
  else if (!run.ended)
    whole.Fail("did not end within 600 s");
  else if (order.empty())
    whole.Fail("ran no case (exit code " + Hex32(run.exitCode) + ")");
  else if (run.exitCode != (failures > 0 ? 1u : 0u))
    whole.Fail("exit code " + Hex32(run.exitCode) + " with " + std::to_string(failures) +
               " failed cases");
  if (!whole.failures.empty()) {
    Verdict("filesem", whole);
    (*failed)++;
  }
  WriteFileBytes(ReportFolder() + L"\\filesem-output.txt", run.output);
}

}  // namespace kit
