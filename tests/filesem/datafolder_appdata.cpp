// The data folder on the layer in force: the maker's and the product's
// folders really made under the roaming application-data folder the shell
// reports, and found there again on the next call.
//
// The folders are made in the account's real application-data folder, so
// this runs in a throw-away Wine prefix (or the simulation) only; it never
// deletes anything.
//
// And what a trailing dot or blank does to a path, on which the data
// folder's rule for the shell's answer rests: Windows drops a single dot
// from the end of any part, and every trailing dot and blank from the last
// one only.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/simvalues.h"
#include "reset/datafolder.h"
#include "tests/tools/testfs.h"

namespace {

constexpr std::uint32_t Missing = 0xFFFFFFFF;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

bool IsPlainFolder(std::uint32_t attributes) {
  return attributes != Missing && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

TEST(DataFolderOnLayer, MakesBothFoldersUnderAppDataAndFindsThemAgain) {
  ErrorRecord err{};
  const std::string appData = SpecialFolderPath(err, nullptr, CSIDL_APPDATA).c_str();
  ASSERT_FALSE(appData.empty()) << "the shell reports no application-data folder";
  ASSERT_NE(appData.back(), '\\') << appData;
  ASSERT_TRUE(IsPlainFolder(testfs::Attributes(appData)))
      << appData << " has attributes " << Hex(testfs::Attributes(appData));

  const std::string maker = appData + "\\Orvane Software";
  const std::string product = maker + "\\Ravelind";
  const bool madeBefore = testfs::Exists(product);

  // The first call makes whatever is missing, the second finds both.
  for (const char *call : {"first call", "second call"}) {
    const std::string folder = DataFolder().c_str();
    EXPECT_EQ(folder, product) << call << (madeBefore ? " (folders there before)" : "");
    EXPECT_TRUE(IsPlainFolder(testfs::Attributes(maker)))
        << call << ": " << maker << " has attributes " << Hex(testfs::Attributes(maker));
    EXPECT_TRUE(IsPlainFolder(testfs::Attributes(product)))
        << call << ": " << product << " has attributes " << Hex(testfs::Attributes(product));
  }
}

TEST(DataFolderOnLayer, ASingleDotGoesFromEveryPartBlanksAndDotsFromTheLastOnly) {
  const std::string scratch = testfs::Scratch();
  const std::string advx = scratch + "\\advx";
  ASSERT_TRUE(testfs::MakeFolder(advx));
  ASSERT_TRUE(testfs::MakeFile(advx + "\\f"));
  struct Row {
    std::string path;
    bool reaches;  // names advx or advx\f
  };
  const Row rows[] = {
      {advx + ".", true},  {advx + ".\\f", true},  {advx + " ", true},      {advx + "..", true},
      {advx + " .", true}, {advx + " \\f", false}, {advx + "..\\f", false}, {advx + " .\\f", false},
  };
  for (const Row &row : rows) EXPECT_EQ(testfs::Exists(row.path), row.reaches) << row.path;
  testfs::Clean();
}

}  // namespace
