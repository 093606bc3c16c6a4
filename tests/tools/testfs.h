// Arranging files for tests that run on either layer: the simulated volume
// in the host build, a scratch folder on the real file system under Wine.
// Linked into test programs only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testfs {

// A fresh, empty scratch folder (absolute, no trailing "\"), made anew by
// each call; everything below it is removed by the next call and by Clean().
std::string Scratch();
void Clean();

bool MakeFolder(const std::string &path);
// A file with a few bytes in it, then the attributes given
// (FILE_ATTRIBUTE_* bits: read-only 1, hidden 2, system 4, archive 32).
bool MakeFile(const std::string &path, std::uint32_t attributes = 0);
bool SetAttributes(const std::string &path, std::uint32_t attributes);
bool Exists(const std::string &path);
// 0xFFFFFFFF when the entry does not exist.
std::uint32_t Attributes(const std::string &path);

// Opens the file as another program would, with the share mode given
// (0: no sharing), until Release(). Deleting a file held with
// FILE_SHARE_DELETE (4) only marks it delete-pending, as under Wine: it stays
// listed until Release().
bool Hold(const std::string &path, std::uint32_t shareMode = 0);
void Release();

// The longest path, in characters without the zero, that the ANSI file
// calls take: 259 on Windows (MAX_PATH with its zero) and in the simulation,
// which plays Windows; 260 under Wine.
std::size_t LongestPath();

// The process's current folder, and a change of it.
std::string CurrentFolder();
bool SetCurrentFolder(const std::string &path);

}  // namespace testfs
