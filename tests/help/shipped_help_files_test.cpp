// The help files that ship with the program: each one reads, every topic can
// be reached from its index, and the main help has a topic for every command
// that context help knows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/help/help_file.h"
#include "tests/platform/scratch_env.h"

namespace kvr::help {
namespace {

HelpFile Load(const std::string& name) {
  const std::string text = kvr::scratch::ReadWholeFile(std::string(KVR_TEST_HELP_DIR) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  ParseResult result = ParseHelpFile(text);
  EXPECT_TRUE(result.file) << name << " line " << result.error.line << ": " << result.error.message;
  return result.file ? std::move(*result.file) : HelpFile{};
}

TEST(ShippedHelpFiles, EachReadsAndEveryTopicIsReachableFromItsIndex) {
  for (const char* name : {"KVR.HLP", "KVRNOTES.HLP", "kvr_strt.hlp", "WINHELP.HLP"}) {
    const HelpFile file = Load(name);
    ASSERT_FALSE(file.topics.empty()) << name;
    EXPECT_FALSE(file.title.empty()) << name;
    const std::vector<bool> reached = ReachableFromIndex(file);
    for (size_t i = 0; i < file.topics.size(); ++i) {
      EXPECT_TRUE(reached[i]) << name << ": topic " << file.topics[i].name << " cannot be reached";
    }
  }
}

TEST(ShippedHelpFiles, MainHelpHasATopicForEveryContextNumberOfTheMenu) {
  const HelpFile file = Load("KVR.HLP");
  EXPECT_EQ(file.title, "Kavrel Help");
  // Command and the heading its topic must carry, so that a number cannot land
  // on the wrong command's topic.
  const std::vector<std::pair<uint32_t, std::string>> table = {
      {11, "New Folder"}, {12, "Open Folder"}, {13, "Close Folder"}, {14, "Print"},
      {15, "Settings"},   {29, "Exit"},        {30, "About"},        {31, "Search"},
      {33, "Extract"},    {34, "Add"},         {43, "View"},
  };
  for (const auto& [context, command] : table) {
    const Topic* topic = file.FindByContext(context);
    ASSERT_NE(topic, nullptr) << "context " << context;
    EXPECT_NE(topic->heading.find(command), std::string::npos)
        << "context " << context << " shows \"" << topic->heading << "\"";
  }
  // Delete has no context number but its own topic, reached from the index.
  const std::optional<size_t> remove = file.IndexOfName("delete");
  ASSERT_TRUE(remove);
  EXPECT_FALSE(file.topics[*remove].context.has_value());
  EXPECT_NE(file.topics[*remove].heading.find("Delete"), std::string::npos);
  EXPECT_TRUE(ReachableFromIndex(file)[*remove]);
}

}  // namespace
}  // namespace kvr::help
