// kvr_bench_extract FILE [REPEATS]: times ExtractFields on FILE as the details
// dialog runs it (stream opened before, closed after, both outside the clock)
// and prints the best of REPEATS runs (5 unless given) with what was found.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_clock.h"
#include "intake/field_extraction.h"
#include "platform/dos.h"
#include "platform/text_codec.h"
#include "store/folder.h"

int main(int argc, char** argv) {
  const int repeats = kvr::bench::Repeats(argc, argv, "kvr_bench_extract", "FILE", 5);
  if (repeats == 0) return 2;
  // Repeats has checked argc by now, so argv[1] is present.
  const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(argv[1], kNameRoom);
  if (taken.refusal != kvr::dos::Refusal::None) {
    std::fprintf(stderr, "kvr_bench_extract: %s\n", taken.message.c_str());
    return 1;
  }
  const char* name = taken.dos.c_str();

  // -1 stands for no run timed yet, so the first run sets best whatever it took, and after that
  // only a shorter one replaces it: 120, 90 and 100 leave 90.
  int64_t best = -1;
  ExtractReader reader = ExtractReader::PlainText;
  char to[kToRoom] = {};
  char from[kFromRoom] = {};
  char subject[kSubjectRoom] = {};
  for (int r = 0; r < repeats; ++r) {
    // Opened anew for each run, so that extraction starts at the beginning of the file and not
    // where the run before stopped reading.
    FILE* stream = kvr::dos::OpenStream(name, "rb");
    if (stream == nullptr) {
      std::fprintf(stderr, "kvr_bench_extract: cannot open %s\n", argv[1]);
      return 1;
    }
    // Emptied before each run, so that a field the last run leaves alone prints as empty and not
    // with text from an earlier run.
    to[0] = from[0] = subject[0] = '\0';
    const int64_t start = kvr::bench::NowNs();
    reader = ExtractFields(stream, name, to, from, subject);
    const int64_t elapsed = kvr::bench::NowNs() - start;
    std::fclose(stream);
    if (best < 0 || elapsed < best) best = elapsed;
  }
  const char* readerName = reader == ExtractReader::Word         ? "word"
                           : reader == ExtractReader::MarkedText ? "marked-text"
                                                                 : "plain-text";
  std::printf("best_ns=%lld reader=%s\n", static_cast<long long>(best), readerName);
  // The converted strings are temporaries that live until printf returns, so their c_str()
  // pointers stay valid here.
  std::printf("To=\"%s\" From=\"%s\" Subject=\"%s\"\n", kvr::text::AnsiToUtf8(to).c_str(),
              kvr::text::AnsiToUtf8(from).c_str(), kvr::text::AnsiToUtf8(subject).c_str());
  return 0;
}
