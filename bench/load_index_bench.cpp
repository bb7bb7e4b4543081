// kvr_bench_loadindex FOLDER [REPEATS]: times the opening of the folder as
// Kavrel opens it, the check of the whole index and LoadIndex from the same
// reads (CloseFolder outside the clock), and prints the best of REPEATS runs
// (5 unless given) as best_ns; load_ns is LoadIndex alone, reading the index
// again, on the folder left open.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_clock.h"
#include "platform/dos.h"
#include "store/document_list.h"
#include "store/folder.h"

int main(int argc, char** argv) {
  const int repeats = kvr::bench::Repeats(argc, argv, "kvr_bench_loadindex", "FOLDER", 5);
  if (repeats == 0) return 2;
  const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(argv[1], kNameRoom);
  if (taken.refusal != kvr::dos::Refusal::None) {
    std::fprintf(stderr, "kvr_bench_loadindex: %s\n", taken.message.c_str());
    return 1;
  }
  const char* name = taken.dos.c_str();
  if (!OpenFolder(name)) return 1;  // reported inside
  const WORD expected = g_documentList.count;
  CloseFolder();

  int64_t best = -1, bestLoad = -1;
  for (int r = 0; r < repeats; ++r) {
    const int64_t start = kvr::bench::NowNs();
    const bool opened = OpenFolder(name);
    const int64_t elapsed = kvr::bench::NowNs() - start;
    if (!opened || g_documentList.count != expected) {
      std::fprintf(stderr, "kvr_bench_loadindex: run %d loaded %u documents, the first %u\n", r + 1,
                   static_cast<unsigned>(g_documentList.count), static_cast<unsigned>(expected));
      CloseFolder();
      return 1;
    }
    FreeIndex();
    const int64_t loadStart = kvr::bench::NowNs();
    LoadIndex();
    const int64_t load = kvr::bench::NowNs() - loadStart;
    CloseFolder();
    if (best < 0 || elapsed < best) best = elapsed;
    if (bestLoad < 0 || load < bestLoad) bestLoad = load;
  }
  std::printf("best_ns=%lld load_ns=%lld count=%u\n", static_cast<long long>(best), static_cast<long long>(bestLoad),
              static_cast<unsigned>(expected));
  return 0;
}
