#include "documents/ocr_languages.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kvr::documents {

namespace {

std::vector<std::string> SplitPlus(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('+', start);
    if (end == std::string::npos) end = list.size();
    std::string part = list.substr(start, end - start);
    part.erase(0, part.find_first_not_of(" \t"));
    part.erase(part.find_last_not_of(" \t") + 1);
    if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string LocaleOcrLanguage() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      locale = value;
      break;
    }
  }
  const std::string code = locale.substr(0, locale.find_first_of("_.@"));
  static const struct {
    const char* iso;
    const char* tesseract;
  } kLanguages[] = {
      {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"}, {"pt", "por"},
      {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"nn", "nor"}, {"no", "nor"}, {"fi", "fin"},
      {"pl", "pol"}, {"cs", "ces"}, {"sk", "slk"}, {"hu", "hun"}, {"ro", "ron"}, {"tr", "tur"},
      {"el", "ell"}, {"ru", "rus"}, {"uk", "ukr"}, {"bg", "bul"}, {"hr", "hrv"}, {"sl", "slv"},
      {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"ar", "ara"}, {"he", "heb"}, {"ca", "cat"},
  };
  for (const auto& language : kLanguages) {
    if (code == language.iso) return language.tesseract;
  }
  return std::string();
}

OcrLanguages ChooseOcrLanguages(const std::string& wanted) {
  OcrLanguages chosen;
  // Tesseract lists what is installed only once it is started with something.
  const std::vector<std::string> quietNames = {"debug_file"}, quietValues = {"/dev/null"};
  tesseract::TessBaseAPI probe;
  if (probe.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY, nullptr, 0, &quietNames, &quietValues, false) != 0 &&
      probe.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &quietNames, &quietValues, false) != 0) {
    return chosen;
  }
  std::vector<std::string> installed;
  probe.GetAvailableLanguagesAsVector(&installed);
  auto has = [&](const std::string& name) { return std::find(installed.begin(), installed.end(), name) != installed.end(); };
  chosen.orientation = has("osd");
  std::vector<std::string> asked = SplitPlus(wanted);
  if (asked.empty()) {
    asked.push_back("eng");
    const std::string local = LocaleOcrLanguage();
    if (!local.empty() && local != "eng") asked.push_back(local);
  }
  for (const std::string& name : asked) {
    if (name == "osd" || !has(name)) continue;
    if (!chosen.languages.empty()) chosen.languages += '+';
    chosen.languages += name;
  }
  if (chosen.languages.empty() && has("eng")) chosen.languages = "eng";
  return chosen;
}

}  // namespace kvr::documents
