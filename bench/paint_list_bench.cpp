// kvr_bench_paint FOLDER [REPEATS]: starts Kavrel in-process on Qt's offscreen
// platform with the folder open, gives the list a page of 50 lines, scrolls
// to the bottom and times one whole paint of the list (WM_PAINT from
// BeginPaint to EndPaint, the walk to the first line shown included); prints
// the best of REPEATS paints (20 unless given).
#include <cstdio>
#include <cstdlib>

#include "bench/bench_args.h"
#include "bench/bench_clock.h"
#include "bench/offscreen_kavrel.h"
#include "common/shell_state.h"
#include "platform/gdi.h"
#include "platform/user.h"
#include "resources/kvr_resources.h"
#include "shell/kvr_shell.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = kvr::bench::Repeats(argc, argv, "kvr_bench_paint", "FOLDER", 20);
  if (repeats == 0) return 2;
  const HWND window = kvr::bench::StartOffscreenKavrel(argv, "kvr_bench_paint");
  if (window == 0) return 1;
  HDC dc = GetDC(window);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ReleaseDC(window, dc);
  MoveWindow(window, 0, 0, 130 * (tm.tmMaxCharWidth + tm.tmOverhang), 54 * tm.tmHeight, TRUE);
  Pump();
  SendMessage(window, WM_VSCROLL, SB_BOTTOM, 0);
  Pump();
  const long count = g_documentList.count;
  if (g_shell.visibleLines < 1 || g_shell.verticalPosition != count - g_shell.visibleLines) {
    std::fprintf(stderr, "kvr_bench_paint: the list is not at its last page (%ld of %ld, %d lines)\n",
                 g_shell.verticalPosition, count, g_shell.visibleLines);
    return 1;
  }
  int64_t best = -1;
  for (int r = 0; r < repeats; ++r) {
    InvalidateRect(window, nullptr, FALSE);
    const int64_t start = kvr::bench::NowNs();
    UpdateWindow(window);
    const int64_t elapsed = kvr::bench::NowNs() - start;
    if (best < 0 || elapsed < best) best = elapsed;
  }
  std::printf("best_ns=%lld count=%ld lines=%d\n", static_cast<long long>(best), count, g_shell.visibleLines);
  SendMessage(window, WM_CLOSE, 0, 0);
  Pump();
  return 0;
}
