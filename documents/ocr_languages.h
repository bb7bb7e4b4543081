// Which of Tesseract's languages OCR reads: those asked for (the profile's
// [KVR] OcrLanguages, as "eng+deu"), else English and the locale's language,
// less those whose trained data is not installed; English when nothing is
// left. Shared by the readers' module and the scanner's PDF writer.
#pragma once
#include <string>

namespace kvr::documents {

struct OcrLanguages {
  std::string languages;  // "eng+deu"; empty: no trained data at all
  bool orientation = false;  // the orientation detection's data (osd) is installed
};

OcrLanguages ChooseOcrLanguages(const std::string& wanted);

// The Tesseract names of the locale's language (LC_ALL, LC_MESSAGES, LANG),
// empty when it has none here.
std::string LocaleOcrLanguage();

}  // namespace kvr::documents
