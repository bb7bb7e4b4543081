// The word processors of the 1980s and 1990s through the Document Liberation
// Project's libraries: WordPerfect (libwpd), Works and the DOS and Windows
// word processors of its kind (libwps), MacWrite, Word for Mac, ClarisWorks
// and the other Mac word processors (libmwaw), StarOffice (libstaroffice) and
// AbiWord (libabw). Each library says whether it takes the content; its text
// comes through librevenge's text generator, its metadata beside it.
#include <libabw/libabw.h>
#include <libmwaw/libmwaw.hxx>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libstaroffice/libstaroffice.hxx>
#include <libwpd/libwpd.h>
#include <libwps/libwps.h>

#include <cstring>

#include "documents/readers.h"

namespace kvr::documents::internal {

namespace {

// Thrown from the generator once the budget is spent. The libraries catch it
// and report a failed parse (else ReadRevengeDocument does), so a file that
// keeps a library busy, a WordPerfect file of millions of empty lines, stops
// at the budget rather than when the library is done with it.
struct OutOfTime {};

// The text generator's text, and the document's metadata as it passes.
class TextAndFields : public librevenge::RVNGTextTextGenerator {
 public:
  TextAndFields(librevenge::RVNGString& text, RawDocument* raw, const Budget& budget)
      : RVNGTextTextGenerator(text, false), raw_(raw), budget_(budget) {}

  void openParagraph(const librevenge::RVNGPropertyList& list) override {
    Check();
    RVNGTextTextGenerator::openParagraph(list);
  }
  void openSpan(const librevenge::RVNGPropertyList& list) override {
    Check();
    RVNGTextTextGenerator::openSpan(list);
  }
  void openListElement(const librevenge::RVNGPropertyList& list) override {
    Check();
    RVNGTextTextGenerator::openListElement(list);
  }
  void openTableCell(const librevenge::RVNGPropertyList& list) override {
    Check();
    RVNGTextTextGenerator::openTableCell(list);
  }
  void insertText(const librevenge::RVNGString& text) override {
    Check();
    RVNGTextTextGenerator::insertText(text);
  }
  void insertTab() override {
    Check();
    RVNGTextTextGenerator::insertTab();
  }
  void insertSpace() override {
    Check();
    RVNGTextTextGenerator::insertSpace();
  }
  void insertLineBreak() override {
    Check();
    RVNGTextTextGenerator::insertLineBreak();
  }

  void setDocumentMetaData(const librevenge::RVNGPropertyList& list) override {
    Take(list, "dc:title", &raw_->title);
    // WordPerfect 6 and later name a document by its summary's descriptive name.
    Take(list, "librevenge:descriptive-name", &raw_->title);
    Take(list, "meta:initial-creator", &raw_->author);
    Take(list, "dc:creator", &raw_->author);
    Take(list, "dc:subject", &raw_->subject);
    Take(list, "dc:description", &raw_->subject);
    RVNGTextTextGenerator::setDocumentMetaData(list);
  }

 private:
  void Check() const {
    if (budget_.Expired()) throw OutOfTime{};
  }
  static void Take(const librevenge::RVNGPropertyList& list, const char* name, std::string* field) {
    if (!field->empty()) return;
    const librevenge::RVNGProperty* value = list[name];
    if (value != nullptr) *field = value->getStr().cstr();
  }
  RawDocument* raw_;
  const Budget& budget_;
};

RevengeKind FromMac(MWAWDocument::Type type) {
  switch (type) {
    case MWAWDocument::MWAW_T_MACWRITE:
    case MWAWDocument::MWAW_T_MACWRITEPRO: return RevengeKind::MacWrite;
    case MWAWDocument::MWAW_T_MICROSOFTWORD: return RevengeKind::MacWord;
    case MWAWDocument::MWAW_T_CLARISWORKS: return RevengeKind::ClarisWorks;
    default: return RevengeKind::Mac;
  }
}

// The kind of the library that took the content, and whether it parsed.
RevengeKind ParseRevengeDocument(const unsigned char* data, size_t size, TextAndFields& generator) {
  librevenge::RVNGStringStream input(data, static_cast<unsigned long>(size));
  RevengeKind kind = RevengeKind::None;
  bool parsed = false;
  auto rewind = [&] { input.seek(0, librevenge::RVNG_SEEK_SET); };

  // WordPerfect by its header only: libwpd's test of a headerless file (for
  // 4.2) takes plain text and any binary bytes alike.
  const bool wordPerfect = size >= 4 && std::memcmp(data, "\xFFWPC", 4) == 0;
  if (const libwpd::WPDConfidence sure =
          wordPerfect ? libwpd::WPDocument::isFileFormatSupported(&input) : libwpd::WPD_CONFIDENCE_NONE;
      sure != libwpd::WPD_CONFIDENCE_NONE) {
    kind = RevengeKind::WordPerfect;
    rewind();
    // An encrypted document is taken, with no text: no password is asked for.
    parsed = sure != libwpd::WPD_CONFIDENCE_EXCELLENT ||
             libwpd::WPDocument::parse(&input, &generator, nullptr) == libwpd::WPD_OK;
  }
  if (kind == RevengeKind::None) {
    rewind();
    libwps::WPSKind wpsKind = libwps::WPS_TEXT;
    libwps::WPSCreator creator = libwps::WPS_MSWORKS;
    bool needsEncoding = false;
    const libwps::WPSConfidence sure =
        libwps::WPSDocument::isFileFormatSupported(&input, wpsKind, creator, needsEncoding);
    if (sure != libwps::WPS_CONFIDENCE_NONE && wpsKind == libwps::WPS_TEXT) {
      kind = creator == libwps::WPS_MSWORKS  ? RevengeKind::Works
             : creator == libwps::WPS_MSWRITE ? RevengeKind::Write
                                              : RevengeKind::Dos;
      rewind();
      parsed = sure != libwps::WPS_CONFIDENCE_EXCELLENT ||
               libwps::WPSDocument::parse(&input, &generator, "", "") == libwps::WPS_OK;
    }
  }
  if (kind == RevengeKind::None) {
    rewind();
    MWAWDocument::Type type = MWAWDocument::MWAW_T_UNKNOWN;
    MWAWDocument::Kind macKind = MWAWDocument::MWAW_K_UNKNOWN;
    const MWAWDocument::Confidence sure = MWAWDocument::isFileFormatSupported(&input, type, macKind);
    if (sure != MWAWDocument::MWAW_C_NONE && macKind == MWAWDocument::MWAW_K_TEXT) {
      kind = FromMac(type);
      rewind();
      parsed = sure != MWAWDocument::MWAW_C_EXCELLENT ||
               MWAWDocument::parse(&input, &generator, nullptr) == MWAWDocument::MWAW_R_OK;
    }
  }
  if (kind == RevengeKind::None) {
    rewind();
    STOFFDocument::Kind starKind = STOFFDocument::STOFF_K_UNKNOWN;
    const STOFFDocument::Confidence sure = STOFFDocument::isFileFormatSupported(&input, starKind);
    if (sure != STOFFDocument::STOFF_C_NONE && starKind == STOFFDocument::STOFF_K_TEXT) {
      kind = RevengeKind::StarOffice;
      rewind();
      parsed = sure != STOFFDocument::STOFF_C_EXCELLENT ||
               STOFFDocument::parse(&input, &generator, nullptr) == STOFFDocument::STOFF_R_OK;
    }
  }
  if (kind == RevengeKind::None) {
    rewind();
    if (libabw::AbiDocument::isFileFormatSupported(&input)) {
      kind = RevengeKind::AbiWord;
      rewind();
      parsed = libabw::AbiDocument::parse(&input, &generator);
    }
  }
  return parsed ? kind : RevengeKind::None;
}

}  // namespace

RevengeKind ReadRevengeDocument(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                                RawDocument* out) {
  librevenge::RVNGString text;
  RawDocument raw;
  TextAndFields generator(text, &raw, budget);
  RevengeKind kind = RevengeKind::None;
  try {
    kind = ParseRevengeDocument(data, size, generator);
  } catch (const OutOfTime&) {
    return RevengeKind::None;
  }
  if (kind == RevengeKind::None || budget.Expired()) return RevengeKind::None;
  if (wantText) {
    budget.Append(raw.text, text.cstr(), text.size());
    if (!raw.text.empty() && raw.text.back() != '\n') budget.Append(raw.text, "\n");
  }
  *out = std::move(raw);
  return kind;
}

}  // namespace kvr::documents::internal
