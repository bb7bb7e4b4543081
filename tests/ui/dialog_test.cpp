// Dialogs from templates, driven through their widgets by scripts: what the
// dialog procedure is told, what it can set, and how a dialog ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/fake_app.h"

namespace {

using kvr::test::UiScript;
using kvr::ui::DialogItemKind;

constexpr int kName = 101;
constexpr int kCheck = 102;
constexpr int kList = 103;
constexpr int kMulti = 104;
constexpr int kNarrow = 105;
constexpr int kLabel = 106;
// These differ from IDOK and IDCANCEL, so a result of 9992 means the Cancel button and a result of
// IDCANCEL means Escape or the title bar.
constexpr int kOk = 9991;
constexpr int kCancel = 9992;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The tests lean on details here. Item order is tab order, kLabel and kMulti are no tab stops,
// kNarrow has no ES_AUTOHSCROLL, and Cancel, not OK, is the default button. Changing one of these
// changes what the focus, Return and width tests see.
void RegisterTestTemplates() {
  using K = DialogItemKind;
  kvr::ui::RegisterDialogTemplate(
      {"TESTBOX", kDialogStyle, 10, 10, 200, 120, nullptr, nullptr, 0,
       {
           {kLabel, K::LeftText, "&Name", 4, 4, 40, 10, 0},
           {kName, K::Edit, nullptr, 50, 4, 100, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
           {kCheck, K::CheckBox, "Delete Add File", 4, 20, 80, 10, WS_TABSTOP},
           {kList, K::ListBox, nullptr, 4, 34, 80, 60, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
           {kMulti, K::ListBox, nullptr, 90, 34, 60, 60, LBS_MULTIPLESEL | LBS_NOTIFY | WS_BORDER},
           {kNarrow, K::Edit, nullptr, 160, 4, 15, 12, WS_BORDER | WS_TABSTOP},
           {kCancel, K::DefaultPushButton, "Cancel", 160, 80, 35, 15, WS_TABSTOP},
           {kOk, K::PushButton, "&OK", 160, 100, 35, 15, WS_TABSTOP},
       }});
  // The only template with a font of its own, for the test of dialog units. Its button 2 is
  // IDCANCEL, which TestDialogProc takes as a reason to end.
  kvr::ui::RegisterDialogTemplate({"FONTBOX", kDialogStyle, 0, 0, 80, 40, "Delete Document", "MS Sans Serif", 8,
                                   {
                                       {1, K::PushButton, "OK", 0, 0, 40, 20, WS_TABSTOP},
                                       {2, K::PushButton, "Cancel", 40, 20, 40, 20, WS_TABSTOP},
                                   }});
  // WS_VISIBLE shows this one as soon as CreateDialog returns, without a call to ShowWindow.
  kvr::ui::RegisterDialogTemplate({"PROGRESS", kDialogStyle | WS_VISIBLE, 24, 30, 165, 50, nullptr, nullptr, 0,
                                   {
                                       {5002, K::CentredText, "Text", 5, 5, 155, 10, 0},
                                       {kCancel, K::DefaultPushButton, "Cancel", 65, 30, 35, 15, WS_TABSTOP},
                                   }});
}

// One message as the procedure got it, with lParam split the 16-bit way: notification code in the
// high word, control in the low word. These two mean something only for WM_COMMAND, where wParam
// is the control's id.
struct Notice {
  UINT message;
  WPARAM wParam;
  WORD code;
  HWND control;
};

// What the dialog procedure saw, and what it should do.
struct DialogState {
  std::vector<Notice> notices;
  LPARAM initParam = 0;
  HWND initFocus = 0;
  bool endInInit = false;
  bool checkOnClick = false;
  bool destroyed = false;
  char name[40] = {};
  // Added in this order, which is not the order a sorted list shows them in.
  std::vector<std::string> listItems = {"memo.doc", "LETTER.DOC", "[archive]", "[-c-]", "budget.doc"};
  // Starts at a value that is neither an index nor LB_ERR (-1), so a test can tell that no
  // LBN_SELCHANGE came.
  int selectionSeen = -2;
  bool ownCursor = false;     // answer WM_SETCURSOR with the wait cursor
  bool okOnActivate = false;  // give OK the focus when the dialog is activated
  UINT boxOnOk = 0;           // OK shows a message box of these flags instead of ending
  // What each MessageBox call returned, in the order of the calls.
  std::vector<int> boxAnswers;
} g_dialog;

// Returns copies, so the result stays good when later messages make the notices grow or a test
// clears them.
std::vector<Notice> CommandsFrom(int id) {
  std::vector<Notice> out;
  for (const auto& n : g_dialog.notices)
    if (n.message == WM_COMMAND && n.wParam == static_cast<WPARAM>(id)) out.push_back(n);
  return out;
}

// Serves the modal tests and takes its orders from g_dialog, which a test sets before Run or from
// a script step while the dialog is open. TRUE means the message was dealt with, FALSE leaves it
// to the dialog's default handling.
BOOL TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const WORD code = HIWORD(static_cast<DWORD>(lParam));
  // Recorded before anything acts on it, so a message that ends the dialog or opens a message box
  // is in the list as well.
  g_dialog.notices.push_back(Notice{message, wParam, code, static_cast<HWND>(LOWORD(static_cast<DWORD>(lParam)))});
  switch (message) {
    case WM_INITDIALOG:
      g_dialog.initParam = lParam;
      g_dialog.initFocus = static_cast<HWND>(wParam);
      for (const auto& item : g_dialog.listItems)
        SendDlgItemMessage(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      for (const char* item : {"one", "two", "three"})
        SendDlgItemMessage(dialog, kMulti, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      // Ends the dialog before it has been shown; 9993 is used nowhere else, so the result shows
      // which call ended it.
      if (g_dialog.endInInit) EndDialog(dialog, 9993);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case kOk:
          // The dialog stays open after the message box, so the script has to end it in another
          // way.
          if (g_dialog.boxOnOk) {
            g_dialog.boxAnswers.push_back(MessageBox(dialog, "No filename Specified.", nullptr, g_dialog.boxOnOk));
            return TRUE;
          }
          // Read while the edit control still exists; the tests look at the copy after the dialog
          // is gone.
          GetDlgItemText(dialog, kName, g_dialog.name, sizeof g_dialog.name);
          EndDialog(dialog, 42);
          return TRUE;
        case kCancel:
        case IDCANCEL:
          // The result is the id itself, which is how a test learns whether the button (9992) or
          // IDCANCEL closed the dialog.
          EndDialog(dialog, static_cast<int>(wParam));
          return TRUE;
        case kCheck:
          // A plain check box does not change its own mark, so the procedure flips it, and only
          // when a test asks for that.
          if (g_dialog.checkOnClick) CheckDlgButton(dialog, kCheck, !IsDlgButtonChecked(dialog, kCheck));
          return TRUE;
        case kList:
          // Other codes, such as LBN_DBLCLK, leave selectionSeen alone, so it holds what the last
          // change of selection showed.
          if (code == LBN_SELCHANGE)
            g_dialog.selectionSeen = static_cast<int>(SendDlgItemMessage(dialog, kList, LB_GETCURSEL, 0, 0));
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SETCURSOR:
      // FALSE lets the control under the mouse choose the cursor; TRUE below keeps the one set
      // here.
      if (!g_dialog.ownCursor) return FALSE;
      SetCursor(LoadCursor(0, IDC_WAIT));
      return TRUE;
    case WM_ACTIVATE:
      // WA_INACTIVE is left out, or the dialog would take the focus back while it is losing it.
      if (g_dialog.okOnActivate && wParam != WA_INACTIVE) SetFocus(GetDlgItem(dialog, kOk));
      return FALSE;
    case WM_DESTROY:
      g_dialog.destroyed = true;
      return FALSE;
    default:
      return FALSE;
  }
}

class DialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    static bool registered = false;
    if (!registered) RegisterTestTemplates();
    registered = true;
    // The state is global because a dialog procedure is a plain function, so it must be reset here
    // or one test's notices would count in the next.
    g_dialog = DialogState{};
    owner_ = CreateFakeWindow();
    ASSERT_NE(owner_, 0);
  }
  // Runs TESTBOX as a modal dialog and returns the value given to EndDialog. The call comes back
  // only when the dialog has ended, so the UiScript that drives it must exist before.
  int Run(LPARAM param = 0) {
    DLGPROC proc = MakeProcInstance(TestDialogProc, kvr::ui::Instance());
    const int result = DialogBoxParam(kvr::ui::Instance(), "TESTBOX", owner_, proc, param);
    FreeProcInstance(proc);
    return result;
  }
  HWND owner_ = 0;
};

std::string ItemText(HWND dialog, int id, int index) {
  const LRESULT length = SendDlgItemMessage(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return "<none>";
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

TEST_F(DialogTest, TypingAndOkEndWithTheProceduresResult) {
  UiScript script;
  script.When("TESTBOX").Type(kName, "Ann Smith").Click(kOk);
  EXPECT_EQ(Run(1234), 42);
  EXPECT_EQ(g_dialog.initParam, 1234);
  EXPECT_NE(g_dialog.initFocus, 0) << "WM_INITDIALOG names the first tab stop";
  EXPECT_STREQ(g_dialog.name, "Ann Smith");
  EXPECT_FALSE(CommandsFrom(kName).empty());
  // Typing must not bring any other notification from the edit control.
  for (const auto& n : CommandsFrom(kName)) EXPECT_EQ(n.code, EN_CHANGE);
  // The size is checked first, and the next line then reads the only entry.
  EXPECT_EQ(CommandsFrom(kOk).size(), 1u);
  EXPECT_EQ(CommandsFrom(kOk)[0].code, BN_CLICKED);
  EXPECT_TRUE(g_dialog.destroyed);
  ASSERT_EQ(script.dialogs().size(), 1u);
  EXPECT_TRUE(script.dialogs()[0].shown);
  EXPECT_EQ(script.dialogs()[0].result, 42);
  EXPECT_FALSE(script.dialogs()[0].abandoned);
  EXPECT_TRUE(script.problems().empty());
}

TEST_F(DialogTest, InitDialogFocusGoesToTheFirstTabStop) {
  UiScript script;
  HWND first = 0, focus = 0;
  // Both handles are read while the dialog is open, since its controls are destroyed before Run
  // returns.
  script.When("TESTBOX").Look([&](HWND d) {
    first = GetDlgItem(d, kName);
    focus = GetFocus();
  }).Click(kCancel);
  Run();
  EXPECT_NE(first, 0);
  EXPECT_EQ(focus, first);
}

// The procedure moves the focus to OK when it is activated. Without that the focus would be on the
// name field, so finding it on OK shows that the message arrived and that the procedure's choice
// was kept.
TEST_F(DialogTest, ActivationReachesTheProcedure) {
  g_dialog.okOnActivate = true;
  UiScript script;
  HWND ok = 0, focus = 0;
  script.When("TESTBOX").Look([&](HWND d) {
    ok = GetDlgItem(d, kOk);
    focus = GetFocus();
  }).Click(kCancel);
  Run();
  EXPECT_EQ(focus, ok);
  bool activated = false;
  for (const auto& n : g_dialog.notices) activated = activated || (n.message == WM_ACTIVATE && n.wParam == WA_ACTIVE);
  EXPECT_TRUE(activated);
}

TEST_F(DialogTest, MouseOverAControlAsksTheDialogForTheCursor) {
  UiScript script;
  HCURSOR overEdit = 0, overButton = 0, own = 0;
  script.When("TESTBOX")
      .Look([&](HWND d) {
        // For the first two moves the procedure answers FALSE, so the edit control shows its
        // I-beam and the button the arrow. After ownCursor is set, the same edit control shows the
        // wait cursor.
        kvr::test::MoveMouse(GetDlgItem(d, kName), 3, 3);
        overEdit = kvr::test::CursorShowing();
        kvr::test::MoveMouse(GetDlgItem(d, kOk), 3, 3);
        overButton = kvr::test::CursorShowing();
        g_dialog.ownCursor = true;
        kvr::test::MoveMouse(GetDlgItem(d, kName), 4, 4);
        own = kvr::test::CursorShowing();
      })
      .Click(kCancel);
  Run();
  // Handles can be compared because LoadCursor gives the same handle each time for a system
  // cursor.
  EXPECT_EQ(overEdit, LoadCursor(0, IDC_IBEAM));
  EXPECT_EQ(overButton, LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(own, LoadCursor(0, IDC_WAIT));
  bool asked = false;
  for (const auto& n : g_dialog.notices) asked = asked || n.message == WM_SETCURSOR;
  EXPECT_TRUE(asked);
}

// The first click comes while checkOnClick is false and leaves the mark at 0. The procedure flips
// it on the next two, to 1 and back to 0, and all three clicks are reported.
TEST_F(DialogTest, PlainCheckBoxReportsAClickButLeavesItsMark) {
  UiScript script;
  std::vector<UINT> marks;
  auto mark = [&](HWND d) { marks.push_back(IsDlgButtonChecked(d, kCheck)); };
  script.When("TESTBOX")
      .Click(kCheck)
      .Look(mark)
      .Look([](HWND) { g_dialog.checkOnClick = true; })
      .Click(kCheck)
      .Look(mark)
      .Click(kCheck)
      .Look(mark)
      .Click(kCancel);
  EXPECT_EQ(Run(), kCancel);
  EXPECT_EQ(marks, (std::vector<UINT>{0, 1, 0}));
  const auto clicks = CommandsFrom(kCheck);
  ASSERT_EQ(clicks.size(), 3u);
  for (const auto& c : clicks) EXPECT_EQ(c.code, BN_CLICKED);
}

// Sorting compares upper-cased bytes: B, L and M lie below the bracket (0x5B), so the names come
// first, and - (0x2D) puts [-c-] before [archive]. Changes made by message bring no notice; those
// made by the script as a user do.
TEST_F(DialogTest, ListBoxSortsAndNotifiesOnlyWhatTheUserDoes) {
  UiScript script;
  std::vector<std::string> items;
  int cursel = -5;
  HWND list = 0;
  script.When("TESTBOX")
      .Look([&](HWND d) {
        list = GetDlgItem(d, kList);
        const int n = static_cast<int>(SendDlgItemMessage(d, kList, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) items.push_back(ItemText(d, kList, i));
        // Drops what came while the dialog opened, so that the notices counted later come from the
        // steps below.
        g_dialog.notices.clear();
        EXPECT_EQ(SendDlgItemMessage(d, kList, LB_SETCURSEL, 1, 0), 1);
        EXPECT_TRUE(CommandsFrom(kList).empty()) << "a message changes the selection quietly";
        // The list has five items, so 99 is out of range: the call fails and also clears the
        // selection, as the next line sees.
        EXPECT_EQ(SendDlgItemMessage(d, kList, LB_SETCURSEL, 99, 0), LB_ERR);
        EXPECT_EQ(SendDlgItemMessage(d, kList, LB_GETCURSEL, 0, 0), LB_ERR);
      })
      .SelectItem(kList, 3)
      .Look([&](HWND d) { cursel = static_cast<int>(SendDlgItemMessage(d, kList, LB_GETCURSEL, 0, 0)); })
      .DoubleClickItem(kList, 2)
      .Click(kCancel);
  Run();
  // Upper-cased byte order: names before the bracketed directories and drives.
  EXPECT_EQ(items, (std::vector<std::string>{"budget.doc", "LETTER.DOC", "memo.doc", "[-c-]", "[archive]"}));
  EXPECT_EQ(cursel, 3);
  const auto notes = CommandsFrom(kList);
  // Guards front() and back() below. Only the first and last notices are fixed; how many come
  // between is left open.
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes.front().code, LBN_SELCHANGE);
  EXPECT_EQ(notes.front().control, list);
  EXPECT_EQ(notes.back().code, LBN_DBLCLK);
  // The last change came from the double click on item 2, which selects the item as well.
  EXPECT_EQ(g_dialog.selectionSeen, 2) << "LBN_SELCHANGE sees the new selection";
}

// Each pick flips one item: 0, 2 and 1 go on, then 0 goes off again, which leaves 1 and 2.
TEST_F(DialogTest, MultipleSelectionListToggles) {
  UiScript script;
  std::vector<int> selected;
  // Neither a count nor LB_ERR, so a script step that never ran cannot pass for a result.
  LRESULT count = -9;
  LRESULT singleCount = -9;
  script.When("TESTBOX")
      .SelectItem(kMulti, 0)
      .SelectItem(kMulti, 2)
      .SelectItem(kMulti, 1)
      .SelectItem(kMulti, 0)
      .Look([&](HWND d) {
        count = SendDlgItemMessage(d, kMulti, LB_GETSELCOUNT, 0, 0);
        int items[8] = {};
        const LRESULT n = SendDlgItemMessage(d, kMulti, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
        // A negative count is an error and is taken as an empty selection, not used as a length.
        selected.assign(items, items + (n > 0 ? n : 0));
        singleCount = SendDlgItemMessage(d, kList, LB_GETSELCOUNT, 0, 0);
      })
      .Click(kCancel);
  Run();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(selected, (std::vector<int>{1, 2}));
  // kList allows a single selection, and LB_GETSELCOUNT is an error for such a list.
  EXPECT_EQ(singleCount, LB_ERR);
}

TEST_F(DialogTest, EscapeAndTitleBarCloseBecomeIdCancel) {
  for (int how = 0; how < 2; ++how) {
    // The second round must not find the IDCANCEL that the first one recorded.
    g_dialog = DialogState{};
    UiScript script;
    if (how == 0)
      script.When("TESTBOX").Key(VK_ESCAPE);
    else
      script.When("TESTBOX").Close();
    EXPECT_EQ(Run(), IDCANCEL) << how;
    ASSERT_FALSE(CommandsFrom(IDCANCEL).empty()) << how;
    EXPECT_FALSE(script.dialogs()[0].abandoned);
  }
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOrTheFocusedOne) {
  {
    UiScript script;
    // The focus is in an edit control, so Return falls to the template's default button.
    script.When("TESTBOX").Type(kName, "x").Key(VK_RETURN);
    EXPECT_EQ(Run(), kCancel) << "Cancel is the default button";
  }
  {
    g_dialog = DialogState{};
    UiScript script;
    // With the focus on a push button, Return presses that one, and the result is OK's 42 and not
    // Cancel's id.
    script.When("TESTBOX").Look([](HWND d) { SetFocus(GetDlgItem(d, kOk)); }).Key(VK_RETURN);
    EXPECT_EQ(Run(), 42);
  }
}

// A message box over a dialog takes its keys while it is up: Return presses
// its default button, Escape its Cancel or its only button; the dialog
// under it sees neither.
TEST_F(DialogTest, AMessageBoxOverADialogTakesItsOwnKeys) {
  struct Case {
    int key;
    UINT flags;
    int answer;
  } cases[] = {
      {VK_RETURN, MB_OK | MB_ICONQUESTION, IDOK},
      {VK_ESCAPE, MB_OK | MB_ICONQUESTION, IDOK},
      {VK_RETURN, MB_OKCANCEL, IDOK},
      {VK_ESCAPE, MB_OKCANCEL, IDCANCEL},
  };
  for (const Case& c : cases) {
    g_dialog = DialogState{};
    g_dialog.boxOnOk = c.flags;
    UiScript script;
    script.AnswerMessageBoxWithKey(c.key);
    // The click on OK opens the message box, which the key answers. The dialog is still there
    // afterwards, so the second click is needed to end it.
    script.When("TESTBOX").Click(kOk).Click(kCancel);
    EXPECT_EQ(Run(), kCancel) << "key " << c.key << " flags " << c.flags;
    EXPECT_EQ(script.messageBoxes().size(), 1u) << "key " << c.key << " flags " << c.flags;
    EXPECT_EQ(g_dialog.boxAnswers, std::vector<int>{c.answer}) << "key " << c.key << " flags " << c.flags;
    EXPECT_EQ(CommandsFrom(kOk).size(), 1u) << "only the click reached the dialog";
    EXPECT_EQ(CommandsFrom(kCancel).size(), 1u) << "only the click reached the dialog";
    EXPECT_TRUE(CommandsFrom(IDCANCEL).empty());
    EXPECT_FALSE(script.stalled()) << "key " << c.key << " flags " << c.flags;
    // Empties the queue, so nothing left from this round reaches the next dialog.
    MSG left;
    while (PeekMessage(&left, 0, 0, 0, PM_REMOVE)) {
    }
  }
}

// A dialog's frame is what its style asks for, and it belongs to its owner.
TEST_F(DialogTest, ADialogHasTheFrameItsStyleAsksForAndOpensOverItsOwner) {
  UiScript script;
  kvr::test::FrameLook look;
  script.When("TESTBOX").Look([&](HWND d) { look = kvr::test::LookOfFrame(d); }).Click(kCancel);
  Run();
  EXPECT_TRUE(look.caption);
  EXPECT_TRUE(look.closeButton);
  EXPECT_FALSE(look.minimizeButton);
  EXPECT_FALSE(look.maximizeButton);
  EXPECT_EQ(look.transientFor, owner_);
  // The owner outlives the dialog, so its frame can still be read here. The checks below ask only
  // that the dialog's top left corner lies within the owner, not that all of it fits.
  const kvr::test::FrameLook owner = kvr::test::LookOfFrame(owner_);
  EXPECT_GE(look.rect.left, owner.rect.left);
  EXPECT_GE(look.rect.top, owner.rect.top);
  EXPECT_LT(look.rect.left, owner.rect.right);
  EXPECT_LT(look.rect.top, owner.rect.bottom);
}

TEST_F(DialogTest, EndDialogInInitDialogIsNeverShown) {
  UiScript script;
  script.When("TESTBOX").Click(kOk);
  g_dialog.endInInit = true;
  EXPECT_EQ(Run(), 9993);
  EXPECT_TRUE(g_dialog.destroyed);
  ASSERT_EQ(script.dialogs().size(), 1u);
  EXPECT_FALSE(script.dialogs()[0].shown);
  EXPECT_EQ(script.dialogs()[0].result, 9993);
  EXPECT_EQ(script.UnusedScripts(), 1) << "the script waits for a dialog that is shown";

  // The same script is still waiting, so it drives this second run: its click on OK gives 42.
  g_dialog.endInInit = false;
  EXPECT_EQ(Run(), 42);
  EXPECT_EQ(script.UnusedScripts(), 0);
}

// With a UiScript present but no steps for this dialog, Run returns IDCANCEL and the dialog is
// marked as abandoned, so a forgotten script does not hang the test.
TEST_F(DialogTest, DialogWithoutScriptIsAbandonedRatherThanWaitedFor) {
  UiScript script;
  EXPECT_EQ(Run(), IDCANCEL);
  ASSERT_EQ(script.dialogs().size(), 1u);
  EXPECT_TRUE(script.dialogs()[0].abandoned);
  EXPECT_FALSE(script.dialogs()[0].scripted);
}

LRESULT g_hookCalls = 0;
bool g_helpMode = false;
HHOOK g_firstHook = 0;
HHOOK g_secondHook = 0;
// Holds copies, because the hook is handed only a pointer to the message.
std::vector<std::pair<int, MSG>> g_hookSaw;

// Works as a help mode would: Shift+F1 turns it on, F1 alone turns it off, and Escape leaves it.
// Those keys return 1, which keeps them from the dialog; everything else goes to the next hook.
// The code is checked before the message is read, since lParam is used as a MSG only for
// MSGF_DIALOGBOX.
LRESULT HelpHook(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN) {
    g_hookSaw.emplace_back(code, *msg);
    if (msg->wParam == VK_F1) {
      // GetKeyState gives a negative value while the key is down.
      g_helpMode = GetKeyState(VK_SHIFT) < 0;
      return 1;
    }
    if (msg->wParam == VK_ESCAPE && g_helpMode) {
      g_helpMode = false;
      return 1;
    }
  }
  return CallNextHookEx(g_firstHook, code, wParam, lParam) ? 1 : 0;
}

// Counts every call and passes it on unchanged, so HelpHook behind it still decides whether a key
// is consumed.
LRESULT CountingHook(int code, WPARAM wParam, LPARAM lParam) {
  ++g_hookCalls;
  return CallNextHookEx(g_secondHook, code, wParam, lParam);
}

TEST_F(DialogTest, MessageFilterHookSeesKeysFirstAndCanConsumeThem) {
  g_hookSaw.clear();
  g_hookCalls = 0;
  g_helpMode = false;
  g_firstHook = SetWindowsHookEx(WH_MSGFILTER, HelpHook, kvr::ui::Instance(), GetCurrentTask());
  ASSERT_NE(g_firstHook, 0);
  UiScript script;
  bool openAfterHelpEscape = false;
  script.When("TESTBOX")
      .Key(VK_F1, true)
      .Key(VK_ESCAPE)
      .Look([&](HWND d) { openAfterHelpEscape = IsWindow(d) && CommandsFrom(IDCANCEL).empty(); })
      .Key(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(openAfterHelpEscape) << "Escape in help mode only leaves help mode";
  EXPECT_FALSE(g_helpMode);
  // F1 and the two Escapes: the hook also sees the keys it consumes.
  ASSERT_GE(g_hookSaw.size(), 3u);
  EXPECT_EQ(g_hookSaw[0].second.wParam, VK_F1);
  EXPECT_NE(g_hookSaw[0].second.hwnd, 0) << "the message names the control with the focus";

  // The newest hook is called first and hands on through CallNextHookEx.
  g_secondHook = SetWindowsHookEx(WH_MSGFILTER, CountingHook, kvr::ui::Instance(), GetCurrentTask());
  g_hookSaw.clear();
  g_dialog = DialogState{};
  UiScript again;
  again.When("TESTBOX").Key(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_GT(g_hookCalls, 0);
  // HelpHook is the older hook, so it can have seen the key only if CountingHook handed it on.
  EXPECT_FALSE(g_hookSaw.empty());
  EXPECT_TRUE(UnhookWindowsHookEx(g_secondHook));
  EXPECT_TRUE(UnhookWindowsHookEx(g_firstHook));
  // The handle went with the first call, so a second removal fails.
  EXPECT_FALSE(UnhookWindowsHookEx(g_firstHook));
  EXPECT_EQ(SetWindowsHookEx(3, HelpHook, kvr::ui::Instance(), GetCurrentTask()), 0) << "only WH_MSGFILTER";
}

TEST_F(DialogTest, TabOrderFollowsTheScreen) {
  UiScript script;
  std::vector<int> focusIds;
  auto note = [&](HWND) { focusIds.push_back(GetDlgCtrlID(GetFocus())); };
  script.When("TESTBOX").Look(note).Key(VK_TAB).Look(note).Key(VK_TAB).Look(note).Key(VK_TAB).Look(note).Click(kCancel);
  Run();
  // The name's row first, left to right (the narrow edit comes last in the
  // template); kMulti has no WS_TABSTOP and is passed over.
  EXPECT_EQ(focusIds, (std::vector<int>{kName, kNarrow, kCheck, kList}));
}

TEST_F(DialogTest, DialogUnitsFollowTheDialogFont) {
  UiScript script;
  RECT client{}, narrow{}, name{};
  // The size of TESTBOX in its template, in dialog units. Mapped to pixels it must equal the
  // client area, so the caption and frame come on top of it.
  RECT mapped{0, 0, 200, 120};
  script.When("TESTBOX").Look([&](HWND d) {
    GetClientRect(d, &client);
    MapDialogRect(d, &mapped);
    GetClientRect(GetDlgItem(d, kNarrow), &narrow);
    GetClientRect(GetDlgItem(d, kName), &name);
  }).Click(kCancel);
  Run();
  EXPECT_EQ(client.right, mapped.right);
  EXPECT_EQ(client.bottom, mapped.bottom);
  // The boxes are 100 and 15 units wide. Rounding in the narrow one is multiplied by 100/15, about
  // 6.7, so an exact match cannot be expected.
  EXPECT_NEAR(name.right, narrow.right * 100 / 15, 6) << "widths scale with dialog units";
  // Both are 12 units high.
  EXPECT_EQ(name.bottom, narrow.bottom);

  // A template with a font of its own measures in it.
  RECT fontMapped{0, 0, 80, 40};
  UiScript other;
  other.When("FONTBOX").Look([&](HWND d) {
    MapDialogRect(d, &fontMapped);
    char caption[32];
    GetWindowText(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Delete Document");
    EXPECT_NE(SendMessage(d, WM_GETFONT, 0, 0), 0);
  }).Click(2);
  DialogBox(kvr::ui::Instance(), "FONTBOX", owner_, TestDialogProc);
  // The right side is what FONTBOX's 80 units would take in the font of TESTBOX, which is 200
  // units wide; the smaller font must give less.
  EXPECT_LT(fontMapped.right, mapped.right * 80 / 200) << "8 points is smaller than the system font";
}

TEST_F(DialogTest, ItemTextIsCopiedWithinItsRoomAndReadAsNumbers) {
  UiScript script;
  script.When("TESTBOX").Look([](HWND d) {
    SetDlgItemText(d, kName, "Delete 7abc");
    // Room for four characters and the terminator. The count returned leaves the terminator out.
    char small[5];
    EXPECT_EQ(GetDlgItemText(d, kName, small, sizeof small), 4u);
    EXPECT_STREQ(small, "Dele");
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // 7abc gives 7. A minus counts only when a signed number is asked for. 70000 is above the
    // 16-bit limit of 65535 and fails with 0, as a text without digits does.
    struct Case {
      const char* text;
      BOOL isSigned;
      UINT value;
      BOOL translated;
    } cases[] = {{"7abc", FALSE, 7, TRUE},     {"  42", FALSE, 42, TRUE}, {"abc", FALSE, 0, FALSE},
                 {"-5", TRUE, static_cast<UINT>(-5), TRUE}, {"-5", FALSE, 0, FALSE}, {"70000", FALSE, 0, FALSE},
                 {"", FALSE, 0, FALSE}};
    for (const auto& c : cases) {
      SetDlgItemText(d, kName, c.text);
      // Starts as neither TRUE nor FALSE, so the check below also shows that the call wrote it.
      BOOL ok = 2;
      EXPECT_EQ(GetDlgItemInt(d, kName, &ok, c.isSigned), c.value) << c.text;
      EXPECT_EQ(ok, c.translated) << c.text;
    }
    SetDlgItemInt(d, kName, 65535, FALSE);
    char text[8];
    GetDlgItemText(d, kName, text, sizeof text);
    EXPECT_STREQ(text, "65535");
    // The label gives its text back with the ampersand. Eight bytes hold seven characters, so the
    // copy ends after the N.
    SetDlgItemText(d, kLabel, "Caf\xE9 &Name");
    GetDlgItemText(d, kLabel, text, sizeof text);
    EXPECT_STREQ(text, "Caf\xE9 &N");
  }).Click(kCancel);
  Run();
}

TEST_F(DialogTest, EditSelectionLimitAndBoxWidth) {
  UiScript script;
  LRESULT selection = 0;
  char limited[16] = {}, narrow[64] = {};
  script.When("TESTBOX")
      .Look([&](HWND d) {
        SetDlgItemText(d, kName, "LETTERS.KVR");
        SetFocus(GetDlgItem(d, kName));
        // The 16-bit form packs start and end into lParam; 0 to 0xFFFF means the whole text.
        // EM_GETSEL then reports the real end, 11, the length of LETTERS.KVR.
        SendDlgItemMessage(d, kName, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
        selection = SendDlgItemMessage(d, kName, EM_GETSEL, 0, 0);
        // Set while the field already holds 11 characters. The typing that follows leaves only
        // abc: the old text is gone and the limit stops the rest.
        SendDlgItemMessage(d, kName, EM_LIMITTEXT, 3, 0);
      })
      .Type(kName, "abcdef")
      .Type(kNarrow, "WWWWWWWWWWWWWWWWWWWW")
      .Look([&](HWND d) {
        GetDlgItemText(d, kName, limited, sizeof limited);
        GetDlgItemText(d, kNarrow, narrow, sizeof narrow);
      })
      .Click(kCancel);
  Run();
  EXPECT_EQ(LOWORD(static_cast<DWORD>(selection)), 0);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(selection)), 11);
  EXPECT_STREQ(limited, "abc");
  EXPECT_GT(std::strlen(narrow), 0u);
  EXPECT_LT(std::strlen(narrow), 20u) << "an edit without auto-scroll takes only what its box shows";
}

// Shows the text that a private message carries in lParam and otherwise only takes notes. It does
// not act on IDCANCEL, so the dialog stays until the test destroys it.
BOOL ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  g_dialog.notices.push_back(Notice{message, wParam, HIWORD(static_cast<DWORD>(lParam)), 0});
  if (message == WM_USER + 3901) {
    SendDlgItemMessage(dialog, 5002, WM_SETTEXT, 0, lParam);
    return TRUE;
  }
  if (message == WM_DESTROY) g_dialog.destroyed = true;
  return FALSE;
}

TEST_F(DialogTest, ModelessDialogRunsFromTheProgramsOwnLoop) {
  HWND progress = CreateDialog(kvr::ui::Instance(), "PROGRESS", owner_, ProgressProc);
  ASSERT_NE(progress, 0);
  EXPECT_TRUE(IsWindowVisible(progress));
  const char line[] = "on the LaserPrinter";
  // Sent, not posted, so the text has been copied into the control by the time the call returns
  // and can be read back at once.
  SendMessage(progress, WM_USER + 3901, 0, reinterpret_cast<LPARAM>(line));
  char shown[40];
  GetDlgItemText(progress, 5002, shown, sizeof shown);
  EXPECT_STREQ(shown, line);

  // Close is greyed: the title bar's close does nothing.
  EXPECT_EQ(EnableMenuItem(GetSystemMenu(progress, FALSE), SC_CLOSE, MF_GRAYED), static_cast<int>(MF_ENABLED));
  g_dialog.notices.clear();
  kvr::test::CloseFromTitleBar(progress);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // TRUE means the message has been dealt with already, so it must not be dispatched a second
    // time.
    if (!IsDialogMessage(progress, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  EXPECT_TRUE(CommandsFrom(IDCANCEL).empty());
  EXPECT_TRUE(IsWindow(progress));

  // A posted key for the dialog goes through IsDialogMessage.
  PostMessage(GetDlgItem(progress, kCancel), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(IsDialogMessage(progress, &msg));
  // The key was posted to the Cancel button, a child, and still became the dialog's IDCANCEL.
  // Greying Close stops the title bar but not Escape.
  EXPECT_FALSE(CommandsFrom(IDCANCEL).empty());

  // A message for the owner is not the dialog's: FALSE leaves it to the loop to dispatch.
  MSG other{owner_, WM_NULL, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessage(progress, &other));
  // A modeless dialog is ended with DestroyWindow; EndDialog is for the modal ones.
  EXPECT_TRUE(DestroyWindow(progress));
  EXPECT_TRUE(g_dialog.destroyed);
  EXPECT_FALSE(IsWindow(progress));
  // An unknown template gives 0 from CreateDialog but -1 from DialogBox, where 0 could be a
  // dialog's own result.
  EXPECT_EQ(CreateDialog(kvr::ui::Instance(), "NOSUCHBOX", owner_, ProgressProc), 0);
  EXPECT_EQ(DialogBox(kvr::ui::Instance(), "NOSUCHBOX", owner_, TestDialogProc), -1);
}

}  // namespace
