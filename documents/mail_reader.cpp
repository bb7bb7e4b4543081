// A MIME mail (RFC 5322 with RFC 2045-2047) through GMime: its To, From and
// Subject decoded, its Date, and the text of its text parts in UTF-8.
#include <gmime/gmime.h>

#include <cctype>
#include <cstring>
#include <mutex>

#include "documents/readers.h"

namespace kvr::documents::internal {

namespace {

// GMime reports the faults of a malformed mail through GLib's log: not ours
// to print.
void QuietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void StartGMime() {
  static std::once_flag started;
  std::call_once(started, [] {
    g_mime_init();
    g_log_set_handler("GMime", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      QuietLog, nullptr);
  });
}

template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  explicit GObjectPtr(T* object) : p(object) {}
  ~GObjectPtr() {
    if (p != nullptr) g_object_unref(p);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
};

std::string Take(char* text) {
  std::string out = text == nullptr ? std::string() : text;
  g_free(text);
  return out;
}

std::string Addresses(InternetAddressList* list) {
  if (list == nullptr || internet_address_list_length(list) == 0) return std::string();
  return Take(internet_address_list_to_string(list, nullptr, FALSE));
}

struct Entity {
  const char* name;
  const char* text;
};
constexpr Entity kEntities[] = {{"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};

const Entity* EntityAt(const std::string& html, size_t at) {
  for (const Entity& e : kEntities) {
    if (html.compare(at, std::strlen(e.name), e.name) == 0) return &e;
  }
  return nullptr;
}

// An HTML part's text, for a mail that has no plain one: tags dropped, a
// line end for each paragraph or line break, the common entities read.
std::string StripHtml(const std::string& html) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, std::min<size_t>(end - i - 1, 4));
      for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (tag.rfind("br", 0) == 0 || tag.rfind("/p", 0) == 0 || tag.rfind("/div", 0) == 0) out += '\n';
      i = end;
    } else if (const Entity* e = EntityAt(html, i)) {
      out += e->text;
      i += std::strlen(e->name) - 1;
    } else {
      out += html[i];
    }
  }
  return out;
}

struct PartTexts {
  std::string plain, html;
  const Budget* budget;
};

void CollectPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* texts = static_cast<PartTexts*>(data);
  if (!GMIME_IS_TEXT_PART(part) || texts->budget->Expired()) return;
  const char* disposition = g_mime_object_get_disposition(part);
  if (disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const bool plain = g_mime_content_type_is_type(type, "text", "plain");
  const bool html = g_mime_content_type_is_type(type, "text", "html");
  if (!plain && !html) return;
  // Decoded from its transfer encoding and converted from its charset.
  std::string text = Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
  std::string& into = plain ? texts->plain : texts->html;
  if (!into.empty() && into.back() != '\n') texts->budget->Append(into, "\n", 1);
  texts->budget->Append(into, text);
}

}  // namespace

bool ReadMail(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out) {
  StartGMime();
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(data), size));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  const bool mbox = size >= 5 && std::memcmp(data, "From ", 5) == 0;
  g_mime_parser_set_format(parser.p, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
  if (message.p == nullptr) return false;

  RawDocument read;
  read.to = Addresses(g_mime_message_get_to(message.p));
  read.author = Addresses(g_mime_message_get_from(message.p));
  if (const char* subject = g_mime_message_get_subject(message.p)) read.subject = subject;
  if (GDateTime* date = g_mime_message_get_date(message.p)) {
    if (GDateTime* local = g_date_time_to_local(date)) {
      read.dated = true;
      read.year = g_date_time_get_year(local);
      read.month = g_date_time_get_month(local);
      read.day = g_date_time_get_day_of_month(local);
      g_date_time_unref(local);
    }
  }

  if (wantText) {
    // The header lines a reader of the mail sees, then its text.
    const char* dateText = g_mime_object_get_header(GMIME_OBJECT(message.p), "Date");
    const struct {
      const char* name;
      std::string value;
    } heads[] = {{"From: ", read.author}, {"To: ", read.to}, {"Subject: ", read.subject},
                 {"Date: ", dateText == nullptr ? std::string() : dateText}};
    for (const auto& head : heads) {
      if (!head.value.empty()) budget.Append(read.text, std::string(head.name) + head.value + "\n");
    }
    budget.Append(read.text, "\n", 1);
    PartTexts texts{std::string(), std::string(), &budget};
    g_mime_message_foreach(message.p, CollectPart, &texts);
    budget.Append(read.text, texts.plain.empty() ? StripHtml(texts.html) : texts.plain);
    if (!read.text.empty() && read.text.back() != '\n') budget.Append(read.text, "\n", 1);
  }
  if (budget.Expired()) return false;
  *out = std::move(read);
  return true;
}

}  // namespace kvr::documents::internal
