// kvr_bench_view FOLDER [REPEATS]: starts Kavrel in-process on Qt's offscreen
// platform with the folder open and times View of its first document: from
// the command to the first paint of the dialog with its text (the dialog on
// screen, lines in its list box, its loop idle). Prints the best of REPEATS views (5 unless given)
// and the lines the dialog held at the end.
#include <cstdio>
#include <cstdlib>

#include "bench/bench_args.h"
#include "bench/bench_clock.h"
#include "bench/offscreen_kavrel.h"
#include "platform/ui_test_support.h"
#include "platform/user.h"
#include "resources/kvr.h"
#include "retrieve/selection_list.h"
#include "shell/kvr_shell.h"
#include "shell/view.h"
#include "store/document_list.h"
#include "store/folder.h"

int main(int argc, char** argv) {
  const int repeats = kvr::bench::Repeats(argc, argv, "kvr_bench_view", "FOLDER", 5);
  if (repeats == 0) return 2;
  const HWND window = kvr::bench::StartOffscreenKavrel(argv, "kvr_bench_view");
  if (window == 0) return 1;
  if (g_documentList.first == 0) {
    std::fprintf(stderr, "kvr_bench_view: %s holds no document\n", argv[1]);
    return 1;
  }
  int64_t best = -1;
  LRESULT lines = 0;
  for (int r = 0; r < repeats; ++r) {
    kvr::test::UiScript script;
    int64_t painted = -1;
    // A script's first step is played once the dialog is on screen and its
    // loop has nothing left to do: its first paint is done.
    script.When("VIEWBOX")
        .WaitUntil([&](HWND dialog) {
          if (SendDlgItemMessage(dialog, IDC_VIEW_TEXT, LB_GETCOUNT, 0, 0) <= 0) return false;
          painted = kvr::bench::NowNs();
          return true;
        })
        .Look([&](HWND dialog) { lines = SendDlgItemMessage(dialog, IDC_VIEW_TEXT, LB_GETCOUNT, 0, 0); })
        .Click(IDD_OK);
    const int64_t start = kvr::bench::NowNs();
    const HGLOBAL first = g_documentList.first;
    g_currentHandle = MakeSelectionList(&first, 1);
    RunViewDialog(window);
    if (painted < 0) {
      std::fprintf(stderr, "kvr_bench_view: the dialog never painted its text\n");
      return 1;
    }
    if (best < 0 || painted - start < best) best = painted - start;
  }
  std::printf("best_ns=%lld lines=%ld\n", static_cast<long long>(best), static_cast<long>(lines));
  SendMessage(window, WM_CLOSE, 0, 0);
  return 0;
}
