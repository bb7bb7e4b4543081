#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/test_support.h"
#include "platform/user.h"

namespace {

using kvr::test::MessageBoxRecorder;

TEST(CrashReportTest, FormatsTheStepInTheMessageBuffer) {
  MessageBoxRecorder recorder;
  std::strcpy(g_messageBuffer, "?Disk Error");
  CrashReport(1);
  ASSERT_EQ(recorder.boxes().size(), 1u);
  const auto& box = recorder.boxes()[0];
  EXPECT_EQ(box.text, "Crash ?Disk Error -  1.");
  EXPECT_EQ(box.caption, "") << "the default caption";
  EXPECT_EQ(box.flags, MB_ICONQUESTION);
  EXPECT_EQ(box.owner, GetFocus());
}

TEST(CrashReportTest, StepFormCopiesTheStepFirst) {
  MessageBoxRecorder recorder;
  CrashReport("Search: ?Global Alloc Failed", 3);
  EXPECT_STREQ(g_messageBuffer, "Search: ?Global Alloc Failed");
  // A step already in the buffer is taken as it is.
  CrashReport(g_messageBuffer, 2);
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"Crash Search: ?Global Alloc Failed -  3.",
                                                        "Crash Search: ?Global Alloc Failed -  2."}));
}

TEST(CrashReportTest, AStepLongerThanTheBufferIsCutNotOverrun) {
  MessageBoxRecorder recorder;
  const std::string longStep = "?Open failed for - C:\\" + std::string(2000, 'D');
  CrashReport(longStep.c_str(), 1);
  EXPECT_EQ(std::strlen(g_messageBuffer), kMessageBufferSize - 1);
  ASSERT_EQ(recorder.boxes().size(), 1u);
  EXPECT_EQ(recorder.boxes()[0].text, "Crash " + longStep.substr(0, kMessageBufferSize - 1) + " -  1.");

  // Even a buffer left without its NUL is read only within its size.
  std::memset(g_messageBuffer, 'X', kMessageBufferSize);
  CrashReport(2);
  EXPECT_EQ(recorder.boxes().back().text, "Crash " + std::string(kMessageBufferSize - 1, 'X') + " -  2.");
}

TEST(MessageBoxRecorderTest, AnswersFromItsQueueThenOk) {
  MessageBoxRecorder recorder;
  recorder.QueueAnswer(IDCANCEL);
  recorder.QueueAnswer(IDYES);
  EXPECT_EQ(MessageBox(7, "?first", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "second", "Kavrel", MB_YESNO | MB_ICONEXCLAMATION), IDYES);
  EXPECT_EQ(MessageBox(0, "third", nullptr, MB_OK), IDOK);
  ASSERT_EQ(recorder.boxes().size(), 3u);
  EXPECT_EQ(recorder.boxes()[0].owner, 7);
  EXPECT_EQ(recorder.boxes()[1].caption, "Kavrel");
  EXPECT_EQ(recorder.boxes()[1].flags, MB_YESNO | MB_ICONEXCLAMATION);
  recorder.Clear();
  EXPECT_TRUE(recorder.boxes().empty());
}

TEST(MessageBoxRecorderTest, NestedRecordersTakeTurns) {
  MessageBoxRecorder outer;
  MessageBox(0, "one", nullptr, MB_OK);
  {
    MessageBoxRecorder inner;
    EXPECT_EQ(kvr::test::ActiveMessageBoxRecorder(), &inner);
    MessageBox(0, "two", nullptr, MB_OK);
    EXPECT_EQ(inner.texts(), std::vector<std::string>{"two"});
  }
  EXPECT_EQ(kvr::test::ActiveMessageBoxRecorder(), &outer);
  MessageBox(0, "three", nullptr, MB_OK);
  EXPECT_EQ(outer.texts(), (std::vector<std::string>{"one", "three"}));
}

TEST(ConsoleBackendTest, MessageBoxIsOneLineOnStandardError) {
  ASSERT_EQ(kvr::test::ActiveMessageBoxRecorder(), nullptr);
  ::testing::internal::CaptureStderr();
  const int answer = MessageBox(0, "R\xE9sum\xE9 line one\nline two", nullptr, MB_OKCANCEL | MB_ICONQUESTION);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(printed, "R\xC3\xA9sum\xC3\xA9 line one line two\n");
}

}  // namespace
