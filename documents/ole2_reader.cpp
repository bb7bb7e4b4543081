// Compound files through libgsf: which document the streams make, the
// summary's title, author and subject (libgsf decodes them by the property
// set's own code page), and the text by the record readers.
#include <glib.h>
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-docprop-vector.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

#include "documents/ole2.h"

namespace kvr::documents::internal {

namespace {

// The Windows-1252 characters 80h to 9Fh (the rest is Latin-1); 0 for the five unassigned.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Owns one GObject reference.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* q) : p(q) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p != nullptr) g_object_unref(p);
  }
};

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

std::string StringProperty(GsfDocMetaData* meta, const char* name) {
  GsfDocProp* prop = gsf_doc_meta_data_lookup(meta, name);
  if (prop == nullptr) return std::string();
  const GValue* value = gsf_doc_prop_get_val(prop);
  if (value == nullptr || !G_VALUE_HOLDS_STRING(value)) return std::string();
  const char* s = g_value_get_string(value);
  if (s == nullptr || !g_utf8_validate(s, -1, nullptr)) return std::string();
  return s;
}

void ReadSummary(GsfInfile* infile, RawDocument* out) {
  Ref<GsfInput> summary(gsf_infile_child_by_name(infile, "\005SummaryInformation"));
  if (summary.p == nullptr) return;
  Ref<GsfDocMetaData> meta(gsf_doc_meta_data_new());
  if (GError* error = gsf_doc_meta_data_read_from_msole(meta.p, summary.p)) {
    g_error_free(error);  // a damaged summary: the fields stay empty
    return;
  }
  out->title = StringProperty(meta.p, GSF_META_NAME_TITLE);
  out->author = StringProperty(meta.p, GSF_META_NAME_CREATOR);
  out->subject = StringProperty(meta.p, GSF_META_NAME_SUBJECT);
}

bool HasChild(GsfInfile* infile, const char* name) {
  Ref<GsfInput> child(gsf_infile_child_by_name(infile, name));
  return child.p != nullptr;
}

bool HasMessageStreams(GsfInfile* infile) {
  if (HasChild(infile, "__properties_version1.0")) return true;
  const int n = gsf_infile_num_children(infile);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(infile, i);
    if (name != nullptr && std::strncmp(name, "__substg1.0_", 12) == 0) return true;
  }
  return false;
}

}  // namespace

// Whole streams only: a stream is never larger than the file that holds it.
bool ReadStream(GsfInfile* infile, const char* name, std::string* bytes) {
  bytes->clear();
  Ref<GsfInput> input(gsf_infile_child_by_name(infile, name));
  if (input.p == nullptr) return false;
  const gsf_off_t size = gsf_input_size(input.p);
  if (size < 0 || static_cast<unsigned long long>(size) > kMaxDocumentBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  if (size > 0 && gsf_input_read(input.p, static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes->data())) == nullptr) {
    bytes->clear();
    return false;
  }
  return true;
}

namespace {
void PutCodePoint(unsigned long cp, std::string* utf8) {
  if (cp < 0x80) {
    utf8->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    utf8->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    utf8->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    utf8->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    utf8->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    utf8->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    utf8->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

char16_t FromCp1252(unsigned char byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  return kCp1252High[byte - 0x80] != 0 ? kCp1252High[byte - 0x80] : u'?';
}

void AppendUnit(char16_t unit, char16_t* pending, std::string* utf8) {
  if (*pending != 0) {
    const char16_t high = *pending;
    *pending = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      PutCodePoint(0x10000 + ((static_cast<unsigned long>(high) - 0xD800) << 10) + (unit - 0xDC00u), utf8);
      return;
    }
    PutCodePoint(0xFFFD, utf8);  // a high surrogate alone
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    *pending = unit;
    return;
  }
  PutCodePoint(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit, utf8);
}

void AppendUtf16(std::u16string_view units, std::string* utf8) {
  char16_t pending = 0;
  for (const char16_t unit : units) AppendUnit(unit, &pending, utf8);
  if (pending != 0) PutCodePoint(0xFFFD, utf8);
}

std::u16string WidenCodePage(const char* bytes, size_t size, int codePage) {
  std::u16string units;
  if (codePage != 1252 && codePage != 0 && size > 0) {
    // iconv knows the code pages by these names; a Mac code page is 10000 and up.
    const std::string name = codePage == 10000 ? std::string("MACINTOSH") : "CP" + std::to_string(codePage);
    gsize written = 0;
    gchar* wide = g_convert(bytes, static_cast<gssize>(size), "UTF-16LE", name.c_str(), nullptr, &written, nullptr);
    if (wide != nullptr) {
      units.resize(written / 2);
      std::memcpy(units.data(), wide, units.size() * 2);
      g_free(wide);
      return units;
    }
  }
  units.resize(size);
  for (size_t i = 0; i < size; ++i) units[i] = FromCp1252(static_cast<unsigned char>(bytes[i]));
  return units;
}

Ole2Kind ReadOle2Document(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                          RawDocument* out) {
  InitGsf();
  Ref<GsfInput> source(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
  if (source.p == nullptr) return Ole2Kind::None;
  GError* error = nullptr;
  Ref<GsfInfile> infile(gsf_infile_msole_new(source.p, &error));
  if (infile.p == nullptr) {
    if (error != nullptr) g_error_free(error);
    return Ole2Kind::None;
  }

  if (HasMessageStreams(infile.p)) {
    return ReadMessage(infile.p, wantText, budget, out) ? Ole2Kind::Message : Ole2Kind::None;
  }

  Ole2Kind kind = Ole2Kind::Other;
  const char* main = nullptr;
  for (const auto& [name, which] : {std::pair{"WordDocument", Ole2Kind::Word}, std::pair{"Workbook", Ole2Kind::Excel},
                                    std::pair{"Book", Ole2Kind::Excel},
                                    std::pair{"PowerPoint Document", Ole2Kind::PowerPoint}}) {
    if (HasChild(infile.p, name)) {
      kind = which;
      main = name;
      break;
    }
  }
  if (kind == Ole2Kind::Other) return kind;

  RawDocument raw;
  ReadSummary(infile.p, &raw);
  if (wantText) {
    std::string stream;
    if (!ReadStream(infile.p, main, &stream)) return Ole2Kind::None;
    StreamText read = StreamText::Unreadable;
    switch (kind) {
      case Ole2Kind::Word: {
        std::string table;
        const char* tableName = WordTableStreamName(stream);
        if (tableName != nullptr && !ReadStream(infile.p, tableName, &table)) {
          // The flag names a table stream that is not there; Word would not open it.
          read = StreamText::Unreadable;
          break;
        }
        read = WordText(stream, table, budget, &raw.text);
        break;
      }
      case Ole2Kind::Excel: read = ExcelText(stream, budget, &raw.text); break;
      case Ole2Kind::PowerPoint:
        // An encrypted presentation keeps its real summary encrypted beside the records.
        read = HasChild(infile.p, "EncryptedSummary") ? StreamText::Encrypted
                                                      : PowerPointText(stream, budget, &raw.text);
        break;
      default: break;
    }
    if (read == StreamText::Unreadable) return Ole2Kind::None;
    if (read == StreamText::Encrypted) raw.text.clear();
  }
  *out = std::move(raw);
  return kind;
}

}  // namespace kvr::documents::internal
