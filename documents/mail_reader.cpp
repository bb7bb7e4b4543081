// A MIME mail (RFC 5322 with RFC 2045-2047) through GMime: its To, From and
// Subject as written, decoded; its Date; and for View and Find every header
// line, the text of its text parts and a line for each attachment, in UTF-8.
#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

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

std::string Lower(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

// A header's value unfolded and with its encoded words decoded (adjacent
// ones joined, as RFC 2047 asks), as written otherwise: an address list is
// not rewritten.
std::string HeaderValue(GMimeHeader* header) {
  const char* value = header == nullptr ? nullptr : g_mime_header_get_value(header);
  return value == nullptr ? std::string() : value;
}

// The first field of that name, names compared without case.
std::string FirstField(GMimeMessage* message, const char* name) {
  return HeaderValue(g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), name));
}

// Every header line of the message as a reader of it sees them: GMime keeps
// the content fields with the body's part, so the two lists are put back in
// the order of the file.
std::string HeaderLines(GMimeMessage* message) {
  struct Line {
    gint64 offset;
    std::string text;
  };
  std::vector<Line> lines;
  auto take = [&](GMimeObject* object) {
    if (object == nullptr) return;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list == nullptr ? 0 : g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
      const char* name = g_mime_header_get_raw_name(header);
      lines.push_back({g_mime_header_get_offset(header), std::string(name == nullptr ? "" : name) + ": " +
                                                             HeaderValue(header) + "\n"});
    }
  };
  take(GMIME_OBJECT(message));
  take(g_mime_message_get_mime_part(message));
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.offset < b.offset; });
  std::string text;
  for (const Line& line : lines) text += line.text;
  return text;
}

bool ElementIs(const xmlNode* node, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) return true;
  }
  return false;
}

// An HTML part's text, for a mail that has no plain one, through libxml2's
// HTML parser: markup, scripts and styles dropped, entities read, blanks run
// together as a browser does, a line end after each block. GMime has made
// the part UTF-8 already, whatever its own <meta> says.
std::string HtmlText(const std::string& html, const Budget& budget) {
  std::string text;
  if (html.empty() || html.size() > static_cast<size_t>(INT32_MAX)) return text;
  htmlParserCtxtPtr context = htmlNewParserCtxt();
  if (context == nullptr) return text;
  htmlDocPtr document = htmlCtxtReadMemory(context, html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                           HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                               HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC);
  htmlFreeParserCtxt(context);
  if (document == nullptr) return text;
  const auto block = [](const xmlNode* node) {
    return ElementIs(node, {"p", "div", "br", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table", "blockquote",
                            "pre", "hr", "dt", "dd"});
  };
  const auto lineEnd = [&] {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.back() != '\n') text += '\n';
  };
  // Walked without recursion: a mail may nest its tags deeply.
  xmlNode* node = xmlDocGetRootElement(document);
  unsigned steps = 0;
  while (node != nullptr && text.size() < kMaxTextBytes) {
    if ((++steps & 0x3FF) == 0 && budget.Expired()) break;
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      if (ElementIs(node, {"td", "th"}) && !text.empty() && text.back() != '\n') text += '\t';
      descend = !ElementIs(node, {"script", "style", "head"});
      if (block(node)) lineEnd();
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      for (const xmlChar* c = node->content; c != nullptr && *c != '\0'; ++c) {
        // A no-break space (&nbsp;, spacing out a layout) is a blank here.
        const bool nbsp = c[0] == 0xC2 && c[1] == 0xA0;
        const bool blank = *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f' || nbsp;
        if (nbsp) ++c;
        if (!blank) {
          text += static_cast<char>(*c);
        } else if (!text.empty() && text.back() != ' ' && text.back() != '\n' && text.back() != '\t') {
          text += ' ';
        }
      }
    }
    if (descend && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node != nullptr && node->type == XML_ELEMENT_NODE && block(node)) lineEnd();
      if (node != nullptr && node->type != XML_ELEMENT_NODE) node = nullptr;  // back at the document
    }
    if (node != nullptr) node = node->next;
  }
  xmlFreeDoc(document);
  lineEnd();
  return text;
}

struct PartTexts {
  std::string plain, html;
  std::vector<std::string> attachments;  // "[Attachment: ...]" lines
  const Budget* budget;
};

// The decoded size of a part: what saving it would write.
size_t DecodedSize(GMimeObject* part) {
  GObjectPtr<GMimeStream> counter(g_mime_stream_null_new());
  if (GMIME_IS_PART(part)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content != nullptr) g_mime_data_wrapper_write_to_stream(content, counter.p);
  } else if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (inner != nullptr) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, counter.p);
  }
  return GMIME_STREAM_NULL(counter.p)->written;
}

std::string AttachmentLine(GMimeObject* part) {
  const char* name = GMIME_IS_PART(part) ? g_mime_part_get_filename(GMIME_PART(part))
                                         : g_mime_object_get_content_disposition_parameter(part, "filename");
  if (name == nullptr) name = g_mime_object_get_content_type_parameter(part, "name");
  std::string line = "[Attachment: ";
  if (name != nullptr && *name != '\0') line += std::string(name) + ", ";
  line += Lower(Take(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part))));
  line += ", " + std::to_string((DecodedSize(part) + 1023) / 1024) + " KB]\n";
  return line;
}

void CollectPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* texts = static_cast<PartTexts*>(data);
  if (GMIME_IS_MULTIPART(part) || texts->budget->Expired()) return;
  const char* disposition = g_mime_object_get_disposition(part);
  const bool attached = disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const bool plain = GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "plain");
  const bool html = GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "html");
  if (attached || (!plain && !html)) {
    texts->attachments.push_back(AttachmentLine(part));
    return;
  }
  // Decoded from its transfer encoding and converted from its charset.
  std::string text = Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
  std::string& into = plain ? texts->plain : texts->html;
  if (!into.empty() && into.back() != '\n') texts->budget->Append(into, "\n", 1);
  texts->budget->Append(into, text);
}

}  // namespace

bool ReadMail(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out) {
  StartGMime();
  const size_t start = MailStart(data, size);  // a mail program passes over blank lines before the headers
  data += start;
  size -= start;
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(data), size));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  const bool mbox = size >= 5 && std::memcmp(data, "From ", 5) == 0;
  g_mime_parser_set_format(parser.p, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
  if (message.p == nullptr) return false;

  RawDocument read;
  read.to = FirstField(message.p, "To");
  read.author = FirstField(message.p, "From");
  read.subject = FirstField(message.p, "Subject");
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
    // The header lines as the mail has them, then its text, then what is attached.
    budget.Append(read.text, HeaderLines(message.p));
    budget.Append(read.text, "\n", 1);
    PartTexts texts{std::string(), std::string(), {}, &budget};
    g_mime_message_foreach(message.p, CollectPart, &texts);
    budget.Append(read.text, texts.plain.empty() ? HtmlText(texts.html, budget) : texts.plain);
    if (!read.text.empty() && read.text.back() != '\n') budget.Append(read.text, "\n", 1);
    for (const std::string& line : texts.attachments) budget.Append(read.text, line);
  }
  if (budget.Expired()) return false;
  *out = std::move(read);
  return true;
}

}  // namespace kvr::documents::internal
