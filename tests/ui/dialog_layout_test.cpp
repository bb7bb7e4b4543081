// The rules that read a dialog from its template's coordinates, on small
// templates made to show each one where the program's own do not.
#include "platform/dialog_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvr::ui::DialogItem;
using K = kvr::ui::DialogItemKind;

constexpr DWORD kTab = WS_TABSTOP;

TEST(DialogLayoutTest, ALabelAboveIsTakenOnlyWithNothingBetween) {
  struct Case {
    const char* what;
    std::vector<DialogItem> items;
    int control;  // index
    int label;    // index, -1 for none
  };
  const Case cases[] = {
      {"the label above, straight over it",
       {{1, K::LeftText, "Name", 10, 4, 40, 8, 0}, {2, K::Edit, nullptr, 10, 14, 60, 12, kTab}},
       1,
       0},
      {"a check box between the label and the box",
       {{1, K::LeftText, "Name", 10, 4, 40, 8, 0},
        {2, K::CheckBox, "Keep", 10, 14, 60, 10, kTab},
        {3, K::Edit, nullptr, 10, 26, 60, 12, kTab}},
       2,
       -1},
      {"a label off to the side, not over the box",
       {{1, K::LeftText, "Name", 100, 4, 40, 8, 0}, {2, K::Edit, nullptr, 10, 14, 60, 12, kTab}},
       1,
       -1},
      {"the nearer of two labels above",
       {{1, K::LeftText, "Far", 10, 0, 40, 8, 0},
        {2, K::LeftText, "Near", 10, 10, 40, 8, 0},
        {3, K::ListBox, nullptr, 10, 20, 60, 40, kTab}},
       2,
       1},
      {"a label right of the box labels nothing",
       {{1, K::Edit, nullptr, 10, 4, 40, 12, kTab}, {2, K::LeftText, "Name", 60, 6, 40, 8, 0}},
       0,
       -1},
      {"a group's title names the group, not the box under it",
       {{1, K::BlackFrame, nullptr, 4, 4, 100, 40, 0},
        {2, K::CentredText, "Where", 8, 6, 90, 8, 0},
        {3, K::Edit, nullptr, 8, 16, 80, 12, kTab}},
       2,
       -1},
  };
  for (const Case& c : cases) {
    const auto r = kvr::ui::ReadDialog(c.items);
    EXPECT_EQ(r.labelOf[static_cast<size_t>(c.control)], c.label) << c.what;
  }
}

TEST(DialogLayoutTest, OnlyAFrameWithATextAtItsTopIsAGroup) {
  const std::vector<DialogItem> items = {
      {1, K::BlackFrame, nullptr, 4, 4, 100, 40, 0},
      {2, K::CentredText, "Titled", 8, 6, 90, 8, 0},
      {3, K::CheckBox, "In it", 8, 18, 80, 10, kTab},
      {4, K::BlackFrame, nullptr, 4, 50, 100, 40, 0},
      {5, K::CheckBox, "In a plain frame", 8, 54, 80, 10, kTab},
      {6, K::LeftText, "A text low in it", 8, 74, 80, 8, 0},
      {7, K::CheckBox, "Outside", 8, 96, 80, 10, kTab},
  };
  const auto r = kvr::ui::ReadDialog(items);
  EXPECT_EQ(r.titleOf, (std::vector<int>{1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(r.groupOf, (std::vector<int>{-1, -1, 0, -1, -1, -1, -1}));
}

TEST(DialogLayoutTest, TabGoesRowByRowAndKeepsTheTemplateWhereTheScreenDoesNotDecide) {
  struct Case {
    const char* what;
    std::vector<DialogItem> items;
    std::vector<int> order;  // ids
  };
  const Case cases[] = {
      {"rows top to bottom",
       {{1, K::PushButton, "Low", 10, 40, 30, 12, kTab}, {2, K::PushButton, "High", 10, 10, 30, 12, kTab}},
       {2, 1}},
      {"left to right on a row",
       {{1, K::PushButton, "Right", 60, 10, 30, 12, kTab}, {2, K::PushButton, "Left", 10, 12, 30, 12, kTab}},
       {2, 1}},
      {"overlapping heights off each other's middle: the template's",
       {{1, K::PushButton, "B", 60, 10, 30, 12, kTab}, {2, K::PushButton, "A", 10, 18, 30, 12, kTab}},
       {1, 2}},
      {"statics and controls without a tab stop are passed over",
       {{1, K::LeftText, "Label", 10, 10, 30, 8, 0},
        {2, K::Edit, nullptr, 10, 30, 30, 12, 0},
        {3, K::Edit, nullptr, 10, 50, 30, 12, kTab}},
       {3}},
      {"a group stays together: its column before what is right of it",
       {{1, K::PushButton, "OK", 120, 10, 30, 12, kTab},
        {2, K::BlackFrame, nullptr, 4, 4, 100, 60, 0},
        {3, K::CentredText, "Group", 8, 6, 90, 8, 0},
        {4, K::CheckBox, "First", 8, 18, 80, 10, kTab},
        {5, K::CheckBox, "Second", 8, 40, 80, 10, kTab}},
       {4, 5, 1}},
  };
  for (const Case& c : cases) {
    const auto r = kvr::ui::ReadDialog(c.items);
    std::vector<int> ids;
    for (int i : r.tabOrder) ids.push_back(c.items[static_cast<size_t>(i)].id);
    EXPECT_EQ(ids, c.order) << c.what;
  }
}

TEST(DialogLayoutTest, MnemonicMarksAreDroppedForReading) {
  EXPECT_EQ(kvr::ui::WithoutMnemonicMarks("Open File &Name"), "Open File Name");
  EXPECT_EQ(kvr::ui::WithoutMnemonicMarks("Salt && &Pepper"), "Salt & Pepper");
  EXPECT_EQ(kvr::ui::WithoutMnemonicMarks("Trailing&"), "Trailing");
}

}  // namespace
