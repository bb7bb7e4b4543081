// A readers' module of this build's interface whose reader, instead of
// reading, tries what a hostile document could make a reader do, and answers
// with what came of each try in the fields of a PDF.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "documents/document_readers_entry.h"

namespace {

std::string Outcome(const char* what, bool done) { return std::string(what) + (done ? "=done" : "=refused"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned kvr_document_readers_interface() {
  return kvr::documents::internal::kReadersInterface;
}

__attribute__((visibility("default"))) int kvr_read_document(const unsigned char* data, size_t size, bool, long, int,
                                                              kvr::documents::internal::PagesRead,
                                                              kvr::documents::Document* out) {
  // The document's bytes name a file to make, or ask the reader to close its
  // answer's pipe and wait for ever.
  const std::string path(reinterpret_cast<const char*>(data) + 5, size - 5);
  if (path == "close-and-wait") {
    close(3);
    for (;;) pause();
  }
  const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  out->to = Outcome("create", made >= 0);
  if (made >= 0) close(made);
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  out->from = Outcome("socket", sock >= 0);
  if (sock >= 0) close(sock);
  out->subject = Outcome("stderr", write(2, "x", 1) == 1) + " " + Outcome("unlink", unlink(path.c_str()) == 0);
  out->kind = kvr::documents::DocumentKind::Pdf;
  return kvr::documents::internal::kEntryRead;
}
}
