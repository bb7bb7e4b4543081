// Every document is read in a child process of its own, so that a hostile
// one can neither hang nor exhaust the program: the child gets the stored
// bytes (in a memory file), limits of CPU time and address space, no network
// and no way to write anything but its answer, and the program kills it at a
// wall-clock limit or when it grows past its memory. Reads that run side by
// side are forked by the readers' hosts, processes of one thread forked from
// the program once the readers' module is loaded and prepared, so that a
// child starts reading at once and the program's threads pay nothing for its
// fork; a read alone is forked by the program itself.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "documents/document_readers_entry.h"
#include "documents/readers.h"

// The address sanitizer reserves terabytes of address space for its shadow
// memory: a limit of the address space would stop every child at once. Under
// it only the parent's watch of the child's resident memory bounds a reader.
#include "platform/sanitizers.h"

namespace kvr::documents::internal {

namespace {

// How the child ends: its exit status.
constexpr int kChildRead = 0;        // the answer is written
constexpr int kChildFailed = 1;      // the reader gave up
constexpr int kChildCutShort = 2;    // the answer is written, cut short by the budget
constexpr int kChildOutOfTime = 3;   // the reader gave up when the budget ran out
constexpr int kChildNoMemory = 4;    // an allocation failed
constexpr int kChildNoAnswer = 5;    // the answer could not be written

// What the child writes on its pipe: page records (kPagesTag) as OCR reads
// pages, then one answer (kAnswerTag). Each begins with its tag.
constexpr uint32_t kPagesTag = 0x50474553;   // "SEGP"
constexpr uint32_t kAnswerTag = 0x57534e41;  // "ANSW"
struct PagesRecord {
  uint32_t tag;
  int32_t pages, read;
};

// The answer's fixed part; the texts follow it in this order.
struct AnswerHead {
  int32_t kind;
  uint8_t dated;
  uint8_t pagesWithoutText;
  int16_t year, month, day;
  uint64_t toSize, fromSize, subjectSize, textSize;
};

long PageSize() {
  static const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? page : 4096;
}

// A process's virtual and resident size in bytes, from /proc (self: 0);
// false when unknown.
bool Sizes(pid_t pid, size_t* virtualBytes, size_t* residentBytes) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid == 0 ? getpid() : pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  unsigned long size = 0, resident = 0;
  if (got <= 0 || std::sscanf(text, "%lu %lu", &size, &resident) != 2) return false;
  *virtualBytes = static_cast<size_t>(size) * static_cast<size_t>(PageSize());
  *residentBytes = static_cast<size_t>(resident) * static_cast<size_t>(PageSize());
  return true;
}

size_t ResidentBytes(pid_t pid) {
  size_t space = 0, resident = 0;
  return Sizes(pid, &space, &resident) ? resident : 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Landlock, where the kernel has it: no file or directory may be written,
// made, removed, renamed, truncated or run anywhere; from its fourth version
// no TCP port bound or connection made; from its sixth, no signal sent and no
// abstract socket reached outside the child. Reading stays open: the readers
// load their own data files. The ruleset's attributes and access bits are the
// kernel's interface, declared here as each version added them (the system's
// headers may be older than the kernel).
struct LandlockRulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;  // version 4
  uint64_t scoped;            // version 6
};
constexpr uint64_t kFsExecute = 1ull << 0, kFsWriteFile = 1ull << 1, kFsRemoveDir = 1ull << 4,
                   kFsRemoveFile = 1ull << 5, kFsMakeChar = 1ull << 6, kFsMakeDir = 1ull << 7,
                   kFsMakeReg = 1ull << 8, kFsMakeSock = 1ull << 9, kFsMakeFifo = 1ull << 10,
                   kFsMakeBlock = 1ull << 11, kFsMakeSym = 1ull << 12;
constexpr uint64_t kFsRefer = 1ull << 13;     // version 2
constexpr uint64_t kFsTruncate = 1ull << 14;  // version 3
constexpr uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0, kScopeSignal = 1ull << 1;
constexpr unsigned kCreateRulesetVersion = 1u << 0;

void ForbidWritesByLandlock() {
#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_restrict_self)
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) return;
  LandlockRulesetAttr attr{};
  attr.handledAccessFs = kFsExecute | kFsWriteFile | kFsRemoveDir | kFsRemoveFile | kFsMakeChar | kFsMakeDir |
                         kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
  if (abi >= 2) attr.handledAccessFs |= kFsRefer;
  if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
  size_t attrSize = sizeof attr.handledAccessFs;
  if (abi >= 4) {
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    attrSize = offsetof(LandlockRulesetAttr, handledAccessNet) + sizeof attr.handledAccessNet;
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attrSize = sizeof attr;
  }
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0);
  if (ruleset < 0) return;
  syscall(SYS_landlock_restrict_self, static_cast<int>(ruleset), 0);
  close(static_cast<int>(ruleset));
#endif
}

// Where the child's answer goes: the one descriptor it keeps beyond the
// standard three.
constexpr int kAnswerFd = 3;

// The system calls a reader has no use for, refused with EPERM (libseccomp):
// sockets, running programs, signals to others, and every way to change a
// file; write only to the answer's pipe. What the readers need (reading
// files, memory, threads) stays allowed. Null when it cannot be made.
scmp_filter_ctx MakeFilter() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return nullptr;
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                         SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(execve),
                         SCMP_SYS(execveat), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev), SCMP_SYS(kill),
                         SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd),
                         SCMP_SYS(creat), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename),
                         SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
                         SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
                         SCMP_SYS(symlinkat), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(truncate),
                         SCMP_SYS(ftruncate), SCMP_SYS(fallocate), SCMP_SYS(chmod), SCMP_SYS(fchmod),
                         SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown),
                         SCMP_SYS(fchownat), SCMP_SYS(utimensat), SCMP_SYS(setxattr), SCMP_SYS(fsetxattr),
                         SCMP_SYS(lsetxattr), SCMP_SYS(open_by_handle_at), SCMP_SYS(io_uring_setup),
                         SCMP_SYS(sendfile), SCMP_SYS(copy_file_range), SCMP_SYS(splice)}) {
    seccomp_rule_add(filter, refuse, call, 0);
  }
  // Its flags are in a structure a filter cannot see: the C library falls
  // back on openat, whose flags it can.
  seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0);
  for (const unsigned flag : {unsigned(O_WRONLY), unsigned(O_RDWR), unsigned(O_CREAT), unsigned(O_TRUNC)}) {
    seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
    seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
  }
#ifndef KVR_ADDRESS_SANITIZER
  // (The sanitizers' runtime writes to pipes of its own to probe memory, and
  // its reports to standard error: under it, writes to the descriptors the
  // child has are left open; no file can be opened for writing all the same.)
  for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64), SCMP_SYS(pwritev),
                         SCMP_SYS(pwritev2)}) {
    seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(kAnswerFd)));
  }
#endif
  return filter;
}

// The filter as the kernel takes it, compiled once in the program (making it
// costs more than a child's whole read of a small document); empty when it
// cannot be.
const std::vector<sock_filter>& CompiledFilter() {
  static const std::vector<sock_filter> compiled = [] {
    std::vector<sock_filter> program;
    scmp_filter_ctx filter = MakeFilter();
    if (filter == nullptr) return program;
    const int fd = memfd_create("kvr-reader-filter", MFD_CLOEXEC);
    if (fd >= 0 && seccomp_export_bpf(filter, fd) == 0) {
      const off_t bytes = lseek(fd, 0, SEEK_END);
      if (bytes > 0 && bytes % static_cast<off_t>(sizeof(sock_filter)) == 0) {
        program.resize(static_cast<size_t>(bytes) / sizeof(sock_filter));
        if (pread(fd, program.data(), static_cast<size_t>(bytes), 0) != bytes) program.clear();
      }
    }
    if (fd >= 0) close(fd);
    seccomp_release(filter);
    return program;
  }();
  return compiled;
}

void ForbidBySeccomp(const std::vector<sock_filter>& compiled) {
  if (!compiled.empty()) {
    sock_fprog program{static_cast<unsigned short>(compiled.size()), const_cast<sock_filter*>(compiled.data())};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) return;
  }
  // Made here after all: slower, but the child is never left unfiltered.
  if (scmp_filter_ctx filter = MakeFilter()) {
    seccomp_load(filter);
    seccomp_release(filter);
  }
}

// The child's page records: one write each, smaller than a pipe's atomic
// write, so that the reading threads' records never interleave.
void TellPagesRead(int pages, int read) {
  const PagesRecord record{kPagesTag, pages, read};
  static_cast<void>(WriteAll(kAnswerFd, &record, sizeof record));
}

// The child's whole life: confined, it reads and writes its answer.
[[noreturn]] void RunChild(ReadEntry read, const unsigned char* data, size_t size, bool wantText,
                           const ReadLimits& limits, bool watched, int pipeEnd, const std::vector<sock_filter>& filter) {
  // The answer's pipe is its only descriptor beyond the standard three: the
  // folder, its locks' descriptor and every other file are closed.
  const int answer = kAnswerFd;
  prctl(PR_SET_NAME, "kavrel-reader");
  if (pipeEnd != answer && dup2(pipeEnd, answer) != answer) _exit(kChildNoAnswer);
  syscall(SYS_close_range, static_cast<unsigned>(answer + 1), ~0u, 0u);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto cpu = static_cast<rlim_t>(limits.cpu.count());
  const rlimit cpuLimit{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &cpuLimit);
  const rlimit noCore{0, 0};  // a reader that dies writes no core file either
  setrlimit(RLIMIT_CORE, &noCore);
#ifndef KVR_ADDRESS_SANITIZER
  // The limit is what the child may take beyond the parent's address space,
  // which it starts with (a window program's is large).
  size_t space = 0, resident = 0;
  if (Sizes(0, &space, &resident)) {
    const rlimit spaceLimit{static_cast<rlim_t>(space + limits.memory), static_cast<rlim_t>(space + limits.memory)};
    setrlimit(RLIMIT_AS, &spaceLimit);
  }
#endif
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ForbidWritesByLandlock();
  ForbidBySeccomp(filter);

  int code = kChildFailed;
  try {
    Document document;
    const ReadOutcome outcome = OutcomeOfEntry(read(data, size, wantText, static_cast<long>(limits.budget.count()),
                                                    limits.scannedPages ? kEntryScannedPages : 0,
                                                    watched ? &TellPagesRead : nullptr, &document));
    if (outcome == ReadOutcome::Read || outcome == ReadOutcome::CutShort) {
      AnswerHead head{};
      head.kind = static_cast<int32_t>(document.kind);
      head.dated = document.dated ? 1 : 0;
      head.pagesWithoutText = document.pagesWithoutText ? 1 : 0;
      head.year = document.year;
      head.month = document.month;
      head.day = document.day;
      head.toSize = document.to.size();
      head.fromSize = document.from.size();
      head.subjectSize = document.subject.size();
      head.textSize = document.text.size();
      const bool written = WriteAll(answer, &kAnswerTag, sizeof kAnswerTag) && WriteAll(answer, &head, sizeof head) && WriteAll(answer, document.to.data(), head.toSize) &&
                           WriteAll(answer, document.from.data(), head.fromSize) &&
                           WriteAll(answer, document.subject.data(), head.subjectSize) &&
                           WriteAll(answer, document.text.data(), head.textSize);
      code = !written ? kChildNoAnswer : outcome == ReadOutcome::CutShort ? kChildCutShort : kChildRead;
    } else {
      code = outcome == ReadOutcome::TimeLimit ? kChildOutOfTime : kChildFailed;
    }
  } catch (const std::bad_alloc&) {
    code = kChildNoMemory;
  } catch (...) {
    code = kChildFailed;
  }
  // No destructors, no atexit handlers of the parent's: they are not the child's to run.
  _exit(code);
}

// The answer as the child wrote it; false when it is not whole.
bool ParseAnswer(const std::string& bytes, Document* out) {
  AnswerHead head{};
  if (bytes.size() < sizeof head) return false;
  std::memcpy(&head, bytes.data(), sizeof head);
  const uint64_t room = bytes.size() - sizeof head;
  if (head.toSize > room || head.fromSize > room || head.subjectSize > room || head.textSize > kMaxTextBytes ||
      head.toSize + head.fromSize + head.subjectSize + head.textSize != room) {
    return false;
  }
  // A kind the program knows by name, whatever kinds are added.
  if (head.kind == static_cast<int32_t>(DocumentKind::None) || *KindName(static_cast<DocumentKind>(head.kind)) == '\0') {
    return false;
  }
  Document document;
  document.kind = static_cast<DocumentKind>(head.kind);
  document.dated = head.dated != 0;
  document.pagesWithoutText = head.pagesWithoutText != 0;
  document.year = head.year;
  document.month = head.month;
  document.day = head.day;
  size_t at = sizeof head;
  auto take = [&](std::string& field, uint64_t n) {
    field.assign(bytes, at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  };
  take(document.to, head.toSize);
  take(document.from, head.fromSize);
  take(document.subject, head.subjectSize);
  take(document.text, head.textSize);
  *out = std::move(document);
  return true;
}


// A process's wait status for a child whose end is not known.
constexpr int kUnknownEnd = kChildNoAnswer << 8;

// One message of a socket of packets with up to three descriptors.
bool SendPacket(int socket, const void* data, size_t size, const int* fds, int count) {
  iovec part{const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(static_cast<size_t>(count) * sizeof(int));
    cmsghdr* head = CMSG_FIRSTHDR(&message);
    head->cmsg_level = SOL_SOCKET;
    head->cmsg_type = SCM_RIGHTS;
    head->cmsg_len = CMSG_LEN(static_cast<size_t>(count) * sizeof(int));
    std::memcpy(CMSG_DATA(head), fds, static_cast<size_t>(count) * sizeof(int));
  }
  for (;;) {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == static_cast<ssize_t>(size);
  }
}

// The next message, which must be size bytes, and the descriptors that came
// with it (close-on-exec, *count of them, at most three): 1 for a whole
// message, 0 at the end, -1 for an error or a message of another size (whose
// descriptors are closed).
int ReceivePacket(int socket, void* data, size_t size, int* fds, int* count) {
  *count = 0;
  iovec part{data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return static_cast<int>(got);
  for (cmsghdr* head = CMSG_FIRSTHDR(&message); head != nullptr; head = CMSG_NXTHDR(&message, head)) {
    if (head->cmsg_level != SOL_SOCKET || head->cmsg_type != SCM_RIGHTS) continue;
    const size_t n = (head->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(head) + i * sizeof(int), sizeof fd);
      if (*count < 3) {
        fds[(*count)++] = fd;
      } else {
        close(fd);
      }
    }
  }
  if (static_cast<size_t>(got) != size || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    for (int i = 0; i < *count; ++i) close(fds[i]);
    *count = 0;
    return -1;
  }
  return 1;
}

// A readers' host: a process of the program's, forked by the first read it
// is given (the module loaded and prepared, the filter compiled), which forks
// the confined readers it is asked for. It has one thread. A child forked by
// a program of many threads costs them all: each page the program writes
// afterwards is the child's too until it is copied, and every copy stops the
// CPUs of the program's other threads to flush it (15% of the time of a
// search that read 300 PDFs on 15 cores). The host holds none of the
// program's descriptors (a folder's locks stay the program's), and ends when
// the program closes the control socket or dies, its readers with it.
//
// A read asked of the host: the request, with three descriptors (the
// document's bytes in a memory file, the write end of the answer's pipe, and
// the socket the host tells the read's life on); the host answers
// HostStarted, with the child's pidfd, then HostEnded once it has reaped it.
struct HostRequest {
  uint64_t size;
  int64_t budgetMs;
  int64_t cpuSeconds;
  uint64_t memory;
  uint8_t wantText, watched, scannedPages;
};
struct HostStarted {
  int32_t pid;             // -1: no child
  uint64_t startResident;  // the child's resident bytes at its start
};
struct HostEnded {
  int32_t status;  // as waitpid gives it
};

// Where the host keeps its end of the control socket; each child's answer
// pipe takes its place.
constexpr int kControlFd = kAnswerFd;

long PidfdOpen(pid_t pid) { return syscall(SYS_pidfd_open, pid, 0u); }

// Waits for a child of this process to end; false (status untouched) when it
// cannot be waited for.
bool Reap(pid_t pid, int* status = nullptr) {
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// One read the host was asked for: the child forked for it, or false (and
// the descriptors closed) when none could be; *reading is then the child.
struct HostReading {
  pid_t pid;
  int pidfd, talk;
};
bool StartRead(const HostRequest& request, const int fds[3], ReadEntry read, const std::vector<sock_filter>& filter,
               HostReading* reading) {
  const int bytes = fds[0], pipeEnd = fds[1], talk = fds[2];
  struct stat file {};
  pid_t child = -1;
  const size_t startResident = ResidentBytes(0) + request.size;
  if (fstat(bytes, &file) == 0 && static_cast<uint64_t>(file.st_size) == request.size) child = fork();
  if (child == 0) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>("");
    if (request.size > 0) {
      void* mapped = mmap(nullptr, request.size, PROT_READ, MAP_PRIVATE, bytes, 0);
      if (mapped == MAP_FAILED) _exit(kChildNoMemory);
      data = static_cast<const unsigned char*>(mapped);
    }
    ReadLimits limits;
    limits.budget = std::chrono::milliseconds(request.budgetMs);
    limits.cpu = std::chrono::seconds(request.cpuSeconds);
    limits.memory = static_cast<size_t>(request.memory);
    limits.scannedPages = request.scannedPages != 0;
    RunChild(read, data, static_cast<size_t>(request.size), request.wantText != 0, limits, request.watched != 0,
             pipeEnd, filter);
  }
  close(bytes);
  close(pipeEnd);
  int pidfd = child > 0 ? static_cast<int>(PidfdOpen(child)) : -1;
  const HostStarted started{pidfd >= 0 ? child : -1, startResident};
  if (pidfd >= 0 && SendPacket(talk, &started, sizeof started, &pidfd, 1)) {
    *reading = HostReading{child, pidfd, talk};
    return true;
  }
  if (pidfd < 0) SendPacket(talk, &started, sizeof started, nullptr, 0);
  if (child > 0) {
    kill(child, SIGKILL);
    Reap(child);
  }
  if (pidfd >= 0) close(pidfd);
  close(talk);
  return false;
}

[[noreturn]] void ServeReads(int control, ReadEntry read, const std::vector<sock_filter>& filter) {
  // Only the control socket is kept: the folder, its locks and every other
  // file of the program's are not the host's to hold.
  if (control != kControlFd && dup2(control, kControlFd) != kControlFd) _exit(1);
  syscall(SYS_close_range, static_cast<unsigned>(kControlFd + 1), ~0u, 0u);
  // The program's signal handlers are not the host's (nor its readers') to
  // run: those it ignores stay ignored.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &now) != 0) continue;
    if ((now.sa_flags & SA_SIGINFO) != 0 || (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL)) {
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      sigaction(signal, &plain, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_NAME, "kavrel-readers");

  constexpr int kMostReadings = 256;  // past it, requests wait for a child to end
  HostReading readings[kMostReadings];
  pollfd polls[kMostReadings + 1];
  int count = 0;
  for (bool open = true; open;) {
    polls[0] = pollfd{kControlFd, static_cast<short>(count < kMostReadings ? POLLIN : 0), 0};
    for (int i = 0; i < count; ++i) polls[i + 1] = pollfd{readings[i].pidfd, POLLIN, 0};
    if (poll(polls, static_cast<nfds_t>(count + 1), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (polls[i + 1].revents == 0) {
        readings[kept++] = readings[i];
        continue;
      }
      int status = kUnknownEnd;  // kept when it cannot be waited for
      Reap(readings[i].pid, &status);
      const HostEnded ended{status};
      SendPacket(readings[i].talk, &ended, sizeof ended, nullptr, 0);
      close(readings[i].talk);
      close(readings[i].pidfd);
    }
    count = kept;
    if ((polls[0].revents & POLLIN) != 0) {
      HostRequest request{};
      int fds[3] = {-1, -1, -1}, got = 0;
      const int taken = ReceivePacket(kControlFd, &request, sizeof request, fds, &got);
      if (taken == 0) {
        open = false;  // the program is done
      } else if (taken > 0 && got == 3) {
        if (StartRead(request, fds, read, filter, &readings[count])) ++count;
      } else {
        for (int i = 0; i < got; ++i) close(fds[i]);
      }
    } else if ((polls[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      open = false;
    }
  }
  for (int i = 0; i < count; ++i) kill(readings[i].pid, SIGKILL);
  for (int i = 0; i < count; ++i) Reap(readings[i].pid);
  _exit(0);
}

// The program's side of a host: started by the first read it is given.
class ReaderHost {
 public:
  ReaderHost() = default;
  // At the program's end the host is told so and waited for: it ends its
  // readers, and leaves no process behind the program.
  void Close() {
    if (control_ >= 0) close(control_);
  }
  void Wait() {
    if (pid_ > 0) Reap(pid_);
  }
  ReaderHost(const ReaderHost&) = delete;
  ReaderHost& operator=(const ReaderHost&) = delete;

  // Started once, on the first call; false when there is no host to read by.
  bool Serving(ReadEntry read, const std::vector<sock_filter>& filter) {
    std::call_once(started_, [&] { Start(read, filter); });
    return control_ >= 0 && !gone_.load(std::memory_order_relaxed);
  }
  int Control() const { return control_; }
  pid_t Pid() const { return pid_; }
  // The host is gone (killed): its reads are forked by the program from now on.
  void Gone() { gone_.store(true, std::memory_order_relaxed); }

 private:
  void Start(ReadEntry read, const std::vector<sock_filter>& filter) {
    // The host needs pidfds (Linux 5.3): without them every read is forked here.
    const long probe = PidfdOpen(getpid());
    if (probe < 0) return;
    close(static_cast<int>(probe));
    static_cast<void>(PageSize());  // a static the host must find made
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t host = fork();
    if (host == 0) {
      close(ends[0]);
      ServeReads(ends[1], read, filter);
    }
    close(ends[1]);
    if (host < 0) {
      close(ends[0]);
      return;
    }
    pid_ = host;
    control_ = ends[0];
  }

  std::once_flag started_;
  int control_ = -1;
  pid_t pid_ = -1;
  std::atomic<bool> gone_{false};
};

// The hosts, one for every eight cores the program may use: one host forks
// about 1,400 readers a second (a fork copies its 500 mappings), which 15
// workers reading small PDFs outrun (a search that read 300 took 0.25 s with
// one host, 0.21 s with two, and no less with four). The reads take the hosts
// in turn; each is started by the first read it is given, so a program that
// reads one document starts one.
class ReaderHosts {
 public:
  ReaderHosts() {
    cpu_set_t cores;
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    count_ = std::clamp((usable + kCoresPerHost - 1) / kCoresPerHost, 1, kMostHosts);
  }
  ~ReaderHosts() {
    for (ReaderHost& host : hosts_) host.Close();
    for (ReaderHost& host : hosts_) host.Wait();
  }
  ReaderHosts(const ReaderHosts&) = delete;
  ReaderHosts& operator=(const ReaderHosts&) = delete;

  ReaderHost& Next() {
    used_.store(true, std::memory_order_relaxed);
    return hosts_[next_.fetch_add(1, std::memory_order_relaxed) % static_cast<unsigned>(count_)];
  }
  ReaderHost& First() { return hosts_[0]; }
  // Whether a read has gone to a host yet.
  bool Used() const { return used_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kCoresPerHost = 8, kMostHosts = 8;
  ReaderHost hosts_[kMostHosts];
  int count_ = 1;
  std::atomic<unsigned> next_{0};
  std::atomic<bool> used_{false};
};

ReaderHosts& Hosts() {
  static ReaderHosts hosts;
  return hosts;
}

// A confined reader under way, as the program watches it.
struct Child {
  pid_t pid = -1;
  int answer = -1;  // the read end of its answer's pipe
  int pidfd = -1;   // started by the host: how it is signalled,
  int talk = -1;    // and where the host tells how it ended
  size_t startResident = 0;
};

bool StartInHost(ReadEntry read, const std::vector<sock_filter>& filter, const unsigned char* data, size_t size,
                 bool wantText, const ReadLimits& limits, bool watched, Child* child) {
  ReaderHost& host = Hosts().Next();
  if (!host.Serving(read, filter)) return false;
  const int bytes = memfd_create("kvr-document", MFD_CLOEXEC);
  if (bytes < 0) return false;
  int ends[2] = {-1, -1}, talk[2] = {-1, -1};
  if (!WriteAll(bytes, data, size) || pipe2(ends, O_CLOEXEC) != 0) {
    close(bytes);
    return false;
  }
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, talk) != 0) {
    close(bytes);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  const HostRequest request{size,
                            static_cast<int64_t>(limits.budget.count()),
                            static_cast<int64_t>(limits.cpu.count()),
                            static_cast<uint64_t>(limits.memory),
                            static_cast<uint8_t>(wantText),
                            static_cast<uint8_t>(watched),
                            static_cast<uint8_t>(limits.scannedPages)};
  const int fds[3] = {bytes, ends[1], talk[1]};
  const bool sent = SendPacket(host.Control(), &request, sizeof request, fds, 3);
  close(bytes);
  close(ends[1]);
  close(talk[1]);
  HostStarted started{-1, 0};
  int pidfd[3] = {-1, -1, -1}, got = 0;
  const int heard = sent ? ReceivePacket(talk[0], &started, sizeof started, pidfd, &got) : -1;
  if (heard > 0 && started.pid > 0 && got == 1) {
    *child = Child{started.pid, ends[0], pidfd[0], talk[0], static_cast<size_t>(started.startResident)};
    return true;
  }
  for (int i = 0; i < got; ++i) close(pidfd[i]);
  close(ends[0]);
  close(talk[0]);
  if (heard <= 0) host.Gone();  // it could not even say no
  return false;
}

bool StartHere(ReadEntry read, const std::vector<sock_filter>& filter, const unsigned char* data, size_t size,
               bool wantText, const ReadLimits& limits, bool watched, Child* child) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  // The child's memory is measured against what it started with: the program's.
  const size_t startResident = ResidentBytes(0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    RunChild(read, data, size, wantText, limits, watched, ends[1], filter);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return false;
  }
  *child = Child{pid, ends[0], static_cast<int>(PidfdOpen(pid)), -1, startResident};
  return true;
}

void Kill(const Child& child) {
  if (child.pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0u);
  } else {
    kill(child.pid, SIGKILL);
  }
}

// Whether the child ends by the deadline, as far as can be told (true when
// it cannot be: a child of the program's on a kernel without pidfds).
bool EndsBy(const Child& child, std::chrono::steady_clock::time_point deadline) {
  const int fd = child.talk >= 0 ? child.talk : child.pidfd;
  if (fd < 0) return true;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd end{fd, POLLIN, 0};
    const int polled = poll(&end, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (polled < 0 && errno == EINTR) continue;
    return polled != 0;
  }
}

// Waits for the child's end: its wait status, or false when it cannot be known.
bool WaitFor(Child& child, int* status) {
  *status = 0;
  if (child.talk < 0) {
    Reap(child.pid, status);
    if (child.pidfd >= 0) close(child.pidfd);
    child.pidfd = -1;
    return true;
  }
  HostEnded ended{kUnknownEnd};
  int fds[3], got = 0;
  const bool heard = ReceivePacket(child.talk, &ended, sizeof ended, fds, &got) > 0;
  for (int i = 0; i < got; ++i) close(fds[i]);
  close(child.talk);
  close(child.pidfd);
  child.talk = child.pidfd = -1;
  *status = ended.status;
  return heard;
}

}  // namespace

pid_t ReaderHostForTests() {
  const ReadEntry read = Readers();
  if (read == nullptr) return -1;
  Hosts().Next();  // from now on every read goes to a host
  ReaderHost& host = Hosts().First();
  return host.Serving(read, CompiledFilter()) ? host.Pid() : -1;
}

ReadOutcome ReadConfined(const unsigned char* data, size_t size, bool wantText, const ReadLimits& limits,
                         Document* out) {
  const ReadEntry read = Readers();
  if (read == nullptr) return ReadOutcome::NoReaders;
  const std::vector<sock_filter>& filter = CompiledFilter();
  PrepareReaders();
  const PageProgress* const watch = WatchedPages();
  // A read alone, before any went to a host, is forked here: a host costs a
  // fork of the program and one of its own (about 5 ms in all, against 20 ms
  // for `kvr fields` of a small PDF), which pay only when reads run side by
  // side, as the readers' threads do.
  static std::atomic<int> reading{0};
  struct UnderWay {
    UnderWay() : others(reading.fetch_add(1, std::memory_order_relaxed)) {}
    ~UnderWay() { reading.fetch_sub(1, std::memory_order_relaxed); }
    const int others;
  } underWay;
  const bool alone = underWay.others == 0 && !Hosts().Used();
  Child child;
  if (!(!alone && StartInHost(read, filter, data, size, wantText, limits, watch != nullptr, &child)) &&
      !StartHere(read, filter, data, size, wantText, limits, watch != nullptr, &child)) {
    return ReadOutcome::Crashed;
  }

  // The answer is taken as it comes (a pipe holds only 64 KB), while the
  // wall clock and the child's memory are watched.
  constexpr int kWatchMs = 20;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall;
  std::string answer;  // the page records first, until the answer's tag
  bool answering = false;
  int pages = 0, pagesDone = 0;
  // The page records taken off the front of what came; false when the
  // child wrote something else.
  auto takeRecords = [&] {
    size_t at = 0;
    while (!answering && answer.size() - at >= sizeof(uint32_t)) {
      uint32_t tag = 0;
      std::memcpy(&tag, answer.data() + at, sizeof tag);
      if (tag == kAnswerTag) {
        answering = true;
        at += sizeof tag;
      } else if (tag != kPagesTag) {
        return false;
      } else if (answer.size() - at >= sizeof(PagesRecord)) {
        PagesRecord record{};
        std::memcpy(&record, answer.data() + at, sizeof record);
        if (record.pages < 0 || record.read < 0 || record.read > record.pages) return false;
        pages = record.pages;
        pagesDone = std::max(pagesDone, static_cast<int>(record.read));
        at += sizeof record;
      } else {
        break;
      }
    }
    answer.erase(0, at);
    return true;
  };
  char buffer[1 << 16];
  ReadOutcome killedFor = ReadOutcome::Read;  // Read: not killed
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    pollfd ready{child.answer, POLLIN, 0};
    const int polled = poll(&ready, 1, kWatchMs);
    bool took = false;
    if (polled > 0) {
      const ssize_t n = ::read(child.answer, buffer, sizeof buffer);
      if (n > 0) {
        if (answer.size() + static_cast<size_t>(n) > kMaxTextBytes + 4 * kMaxDocumentBytes) {
          killedFor = ReadOutcome::Crashed;  // more than any answer can be
        } else {
          answer.append(buffer, static_cast<size_t>(n));
          took = true;
          if (!answering && !takeRecords()) killedFor = ReadOutcome::Crashed;
        }
      } else if (n == 0 || errno != EINTR) {
        break;  // the child is done, or the pipe broken
      }
    } else if (polled < 0 && errno != EINTR) {
      break;
    }
    // The watch hears of the pages as they are read, and otherwise every
    // few milliseconds, so that a stop is heard at once.
    if (watch != nullptr && killedFor == ReadOutcome::Read &&
        (!answering || std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(kWatchMs))) {
      last = std::chrono::steady_clock::now();
      if (!(*watch)(pages, pagesDone)) killedFor = ReadOutcome::Stopped;
    }
    if (took && killedFor == ReadOutcome::Read) continue;
    if (killedFor == ReadOutcome::Read) {
      if (std::chrono::steady_clock::now() > deadline) {
        killedFor = ReadOutcome::TimeLimit;
      } else if (ResidentBytes(child.pid) > child.startResident + limits.memory) {
        killedFor = ReadOutcome::MemoryLimit;
      }
    }
    if (killedFor != ReadOutcome::Read) {
      Kill(child);
      break;
    }
  }
  close(child.answer);
  // A child that has closed its pipe and goes on is held to the same clock.
  if (killedFor == ReadOutcome::Read && !EndsBy(child, deadline)) {
    Kill(child);
    killedFor = ReadOutcome::TimeLimit;
  }
  int status = 0;
  const bool ended = WaitFor(child, &status);
  if (killedFor != ReadOutcome::Read) return killedFor;
  if (!ended) return ReadOutcome::Crashed;
  if (WIFSIGNALED(status)) {
    // Past its CPU time the kernel ends it (SIGXCPU, then SIGKILL at the hard limit).
    const int signal = WTERMSIG(status);
    return signal == SIGXCPU || signal == SIGKILL ? ReadOutcome::TimeLimit : ReadOutcome::Crashed;
  }
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : kChildNoAnswer) {
    case kChildRead:
    case kChildCutShort:
      if (!answering || !ParseAnswer(answer, out)) return ReadOutcome::Crashed;
      return WEXITSTATUS(status) == kChildRead ? ReadOutcome::Read : ReadOutcome::CutShort;
    case kChildFailed: return ReadOutcome::Failed;
    case kChildOutOfTime: return ReadOutcome::TimeLimit;
    case kChildNoMemory: return ReadOutcome::MemoryLimit;
    default: return ReadOutcome::Crashed;
  }
}

}  // namespace kvr::documents::internal
