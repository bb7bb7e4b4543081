#include "retrieve/stored_unicode.h"

#include "platform/unicode_text.h"
#include "store/document_list.h"

namespace kvr::retrieve {

bool StoredUtf8Text(FILE* folderStream, const DocumentRecord& record, std::string* text) {
  if (record.size <= 0 || static_cast<unsigned long>(record.size) > kvr::text::kMaxUtf8TextBytes) return false;
  std::string body(static_cast<size_t>(record.size), '\0');
  if (std::fseek(folderStream, static_cast<long>(record.bodyOffset), SEEK_SET) != 0 ||
      std::fread(body.data(), 1, body.size(), folderStream) != body.size()) {
    return false;
  }
  if (!kvr::text::IsUtf8Text(reinterpret_cast<const unsigned char*>(body.data()), body.size())) return false;
  *text = kvr::text::Nfc(body);
  return true;
}

}  // namespace kvr::retrieve
