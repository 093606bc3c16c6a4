// Windows calls the tests need beyond the table `Os`: where they run, what
// the conversions to a code page give, 8.3 short names, symbolic links,
// case-sensitive folders and the account's name. The real half makes the
// calls; the simulated half plays what the simulated Windows has and says
// why for the rest. Linked into test programs only.
#pragma once

#include <cstdint>
#include <string>

namespace winprobe {

// True when the process runs under Wine: NTDLL exports wine_get_version.
// False in the simulation, which plays Windows.
bool UnderWine();
// Wine's version as NTDLL's wine_get_version gives it ("8.0", "10.0"); empty
// on Windows and in the simulation.
std::string WineVersion();
// True on the simulated Windows.
bool Simulated();

// What a layer cannot do: null when it can, else the reason, for a skip.
using Unavailable = const char *;

// WideCharToMultiByte(codePage, flags, text, -1, ...) into room enough,
// with the used-default flag asked for where the code page allows it.
struct Converted {
  Unavailable unavailable;
  bool converted;       // the call returned non-zero
  std::string bytes;    // what it wrote, without the zero
  bool usedDefault;     // the default character stood in for one
  std::uint32_t error;  // the last error when it failed
};
Converted ToCodePage(std::uint32_t codePage, std::uint32_t flags, const std::u16string &text);

// GetShortPathNameA of an existing path.
struct ShortPath {
  Unavailable unavailable;
  std::string path;  // empty when the call failed
  std::uint32_t error;
};
ShortPath ShortPathOf(const std::string &path);

// CreateSymbolicLinkW of a file link `link` to `target` (an absolute path),
// unprivileged where Windows allows it.
struct Link {
  Unavailable unavailable;
  bool created;  // the call returned non-zero
  std::uint32_t error;
};
Link MakeFileLink(const std::string &link, const std::string &target);

// NtSetInformationFile(FileCaseSensitiveInformation) with the
// case-sensitive flag on an existing, empty folder: the NTSTATUS.
struct CaseSensitive {
  Unavailable unavailable;
  std::uint32_t status;
};
CaseSensitive MakeCaseSensitive(const std::string &folder);

// CreateFileA(path, GENERIC_WRITE, 0, CREATE_NEW): 0 when made, else the
// last error.
std::uint32_t CreateNew(const std::string &path);

// A file, or its removal, at a path of any length (past MAX_PATH too, where
// the ANSI calls would refuse it): the wide calls with the "\\?\" prefix.
bool MakeFileAnyLength(const std::string &path);
bool RemoveFileAnyLength(const std::string &path);

// True when the ANSI code page is UTF-8.
bool AnsiIsUtf8();

// Makes `path` (UTF-8) the roaming application-data folder the shell answers
// for CSIDL_APPDATA, for this process alone: the real half points the current
// user's registry hive, for this process only (RegOverridePredefKey), at a
// scratch key of its own that holds a User Shell Folders AppData value, and
// never writes the real setting; the simulation sets the shell's answer.
// RestoreRoaming undoes it and removes the scratch key; it may be called
// again.
Unavailable OverrideRoaming(const std::string &path);
void RestoreRoaming();

// The account's name in the ANSI code page, whole: GetUserNameW converted
// with WideCharToMultiByte(CP_ACP); and how many UTF-16 units it has. The
// simulation makes `simulated` the account's name first.
struct Account {
  Unavailable unavailable;
  std::string ansi;
  std::size_t units;
};
Account AccountName(const std::string &simulated);

// GetUserNameA into 1024 bytes: what it wrote, or why there is nothing. The
// simulated Windows has no GetUserNameA (the exe asks GetUserNameW).
struct AnsiName {
  Unavailable unavailable;
  std::string name;
};
AnsiName UserNameA();

}  // namespace winprobe
