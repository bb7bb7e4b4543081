#include "platform/system_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Length = size_t(const char*);
using Compare = int(const char*, const char*);

TEST(SystemLibraryTest, FindsTheEntryPointsOfALibraryLoadedByItsSoname) {
  kvr::host::SystemLibrary libc("libc.so.6");
  Length* length = nullptr;
  Compare* compare = nullptr;
  libc.Find("strlen", &length);
  libc.Find("strcmp", &compare);
  ASSERT_TRUE(libc.ok()) << libc.error();
  EXPECT_EQ(libc.error(), "");
  ASSERT_NE(length, nullptr);
  ASSERT_NE(compare, nullptr);
  EXPECT_EQ(length("volume"), 6u);
  EXPECT_EQ(compare("a", "a"), 0);
}

TEST(SystemLibraryTest, AMissingEntryPointIsNullAndTheFirstOneMissingIsTheError) {
  kvr::host::SystemLibrary libc("libc.so.6");
  Length* length = nullptr;
  Length* missing = reinterpret_cast<Length*>(&std::strlen);
  Compare* other = nullptr;
  libc.Find("kvr_no_such_function", &missing);
  libc.Find("kvr_nor_this_one", &other);
  libc.Find("strlen", &length);
  EXPECT_FALSE(libc.ok());
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_NE(length, nullptr) << "the others are still found";
  EXPECT_NE(libc.error().find("kvr_no_such_function"), std::string::npos) << libc.error();
  EXPECT_EQ(libc.error().find("kvr_nor_this_one"), std::string::npos) << libc.error();
}

TEST(SystemLibraryTest, AMissingLibraryGivesNoEntryPointsAndSaysWhichItIs) {
  kvr::host::SystemLibrary none("libkvr-no-such-library.so.7");
  Length* length = reinterpret_cast<Length*>(&std::strlen);
  none.Find("strlen", &length);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(length, nullptr);
  EXPECT_NE(none.error().find("libkvr-no-such-library.so.7"), std::string::npos) << none.error();
}

}  // namespace
