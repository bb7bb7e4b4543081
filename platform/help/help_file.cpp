/*
 * Turns the text of a help file into topics made of styled spans, and renders a topic as HTML.
 * ParseHelpFile works in two passes: the first cuts the lines into raw topics and blocks, the
 * second has ParseInline split each raw text into spans while a Resolver turns link targets into
 * topic indexes. Links without a label are filled in last, from the headings the second pass
 * gathered. Raw topics and finished ones keep the same order, so an index found in one holds for
 * the other. Parsing stops at the first fault, and the result then carries its line and message
 * and no file.
 */
#include "platform/help/help_file.h"

#include <charconv>
#include <deque>

namespace kvr::help {
namespace {

// Text of a paragraph or list item as written, kept until every topic name is
// known, so that links may lead forward.
struct RawText {
  std::string text;
  // The line the text starts on; a fault in a line joined to it later is reported here too.
  int line = 0;
};

struct RawBlock {
  BlockKind kind = BlockKind::Paragraph;
  // Stays 1 for paragraphs and lists; a == heading sets it to 2.
  int level = 1;
  std::vector<RawText> parts;  // headings and paragraphs: one; lists: one per item
};

struct RawTopic {
  std::string name;
  std::optional<uint32_t> context;
  int line = 0;
  std::vector<RawBlock> blocks;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Takes digits alone, so a sign or a blank is refused. So is a value past 32 bits: "4294967295"
// parses, while "4294967296" makes from_chars report an error. Leading zeros are accepted, "007"
// being 7.
std::optional<uint32_t> ParseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Offset of the first byte that does not belong to well-formed UTF-8, or npos.
size_t FirstBadUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      min = 0x10000;
    } else {
      // A continuation byte without a lead byte, or a byte from F8 up, cannot start a sequence.
      return i;
    }
    // A sequence cut short by the end of the text is bad from its lead byte. The test also keeps
    // s[i + k] below in range.
    if (i + extra >= s.size()) return i;
    // The mask keeps the 5, 4 or 3 value bits of the lead byte. For C3 A9 the lead gives 3, and (3
    // << 6) | 0x29 makes 0xE9.
    uint32_t code = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      code = (code << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, codes past the end of Unicode and surrogates. C0 80 decodes to 0,
    // below the 0x80 a two-byte form must reach, so it is bad.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += extra + 1;
  }
  return std::string_view::npos;
}

int LineOfOffset(std::string_view s, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < s.size(); ++i) {
    if (s[i] == '\n') ++line;
  }
  return line;
}

// A numbered item: digits, a dot and a blank. Returns the text after them.
std::optional<std::string_view> NumberedItem(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // The blank is required so that "3.5 mm" stays plain text. For "12. Save" i stops at 2 and
  // "Save" is returned; "1. " gives an empty text, which is still an item.
  if (i == 0 || i + 1 >= line.size() || line[i] != '.' || !IsBlank(line[i + 1])) return std::nullopt;
  return line.substr(i + 2);
}

struct Inline {
  std::vector<Span> spans;
  std::vector<size_t> unlabelled;  // links written without a text of their own
  std::optional<ParseError> error;
};

// Merges a span into the last one when style and link agree, and drops empty ones. In "a****b" the
// bold switched on and off around nothing leaves no trace: the result is the single span "ab".
void Append(std::vector<Span>& spans, Span span) {
  if (span.text.empty()) return;
  if (!spans.empty()) {
    Span& last = spans.back();
    if (last.bold == span.bold && last.italic == span.italic && last.code == span.code &&
        last.link == span.link) {
      last.text += span.text;
      return;
    }
  }
  spans.push_back(std::move(span));
}

// Holds a reference, so the topics must outlive it and stay unchanged while it is used.
class Resolver {
 public:
  explicit Resolver(const std::vector<RawTopic>& topics) : topics_(topics) {}

  std::optional<size_t> Find(std::string_view target) const {
    // A name cannot contain #, so "#12" can only mean context number 12. A topic without a number
    // holds an empty optional, which never equals the parsed one.
    if (!target.empty() && target.front() == '#') {
      const std::optional<uint32_t> number = ParseNumber(target.substr(1));
      if (!number) return std::nullopt;
      for (size_t i = 0; i < topics_.size(); ++i) {
        if (topics_[i].context == number) return i;
      }
      return std::nullopt;
    }
    for (size_t i = 0; i < topics_.size(); ++i) {
      if (topics_[i].name == target) return i;
    }
    return std::nullopt;
  }

 private:
  const std::vector<RawTopic>& topics_;
};

// A link written without a text shows its topic's heading, which is known only
// once every topic has been read.
struct PendingLinkText {
  // Indexes rather than pointers, since the vectors they lead into are still growing and being
  // moved when a link is noted.
  size_t topic;
  size_t block;
  size_t item;  // for lists; 0 otherwise
  size_t span;
};

// Gathers plain characters in text and flushes them as a span whenever the style changes or a code
// or link span begins. Bold and italic are separate toggles, so they may overlap without nesting:
// "**a__b**c__" gives a bold a, a bold italic b and an italic c. Both must be off again at the
// end.
Inline ParseInline(const RawText& raw, const Resolver& resolver, bool allowLinks) {
  Inline out;
  const std::string_view s = raw.text;
  Span style;  // carries the bold and italic state
  std::string text;
  auto flush = [&] {
    Span span = style;
    span.text = std::move(text);
    text.clear();
    Append(out.spans, std::move(span));
  };
  auto fail = [&](std::string message) {
    out.error = ParseError{raw.line, std::move(message)};
    return out;
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '`') {
      const size_t end = s.find('`', i + 1);
      if (end == std::string_view::npos) return fail("` is not closed");
      flush();
      // Starts from a fresh span, so code takes neither bold nor italic from the text around it.
      // Marks such as ** between the backquotes stay literal, because the scan jumps past them.
      Span code;
      code.code = true;
      code.text = std::string(s.substr(i + 1, end - i - 1));
      Append(out.spans, std::move(code));
      i = end + 1;
    } else if (s.compare(i, 2, "**") == 0) {
      flush();
      style.bold = !style.bold;
      i += 2;
    } else if (s.compare(i, 2, "__") == 0) {
      flush();
      style.italic = !style.italic;
      i += 2;
    } else if (s.compare(i, 2, "[[") == 0) {
      // Headings supply the text of unlabelled links, so they must be complete without links of
      // their own.
      if (!allowLinks) return fail("a heading cannot hold a link");
      const size_t end = s.find("]]", i + 2);
      if (end == std::string_view::npos) return fail("[[ is not closed by ]]");
      const std::string_view inside = s.substr(i + 2, end - i - 2);
      // Without a bar, substr(0, npos) takes everything as the target. "[[setup|Set up]]" gives
      // the target "setup" and the label "Set up"; a blank label after the bar counts as none.
      const size_t bar = inside.find('|');
      const std::string_view target = Trim(inside.substr(0, bar));
      const std::string_view label = bar == std::string_view::npos ? std::string_view() : Trim(inside.substr(bar + 1));
      const std::optional<size_t> topic = resolver.Find(target);
      if (!topic) return fail("link to unknown topic \"" + std::string(target) + "\"");
      // Must come before the span's position is noted below, or that position would belong to the
      // text in front of the link.
      flush();
      Span link = style;
      link.link = topic;
      link.text = std::string(label);
      if (label.empty()) out.unlabelled.push_back(out.spans.size());
      // Pushed, not appended: a link is never merged with its neighbours.
      out.spans.push_back(std::move(link));
      i = end + 2;
    } else {
      // A single *, _ or [ has no meaning of its own and ends up here as text.
      text += s[i];
      ++i;
    }
  }
  flush();
  if (style.bold) return fail("** is not closed");
  if (style.italic) return fail("__ is not closed");
  return out;
}

std::string PlainText(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& span : spans) out += span.text;
  return out;
}

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
}

// Messages and formats quoted in code keep their runs of blanks, which HTML
// would fold into one; a single blank still lets the line break there.
void AppendCode(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A blank is fixed at the start of the text or after another blank. In "a  b" the first blank
    // stays ordinary and the second becomes non-breaking.
    if (s[i] == ' ' && (i == 0 || s[i - 1] == ' ')) {
      out += "&nbsp;";
    } else {
      AppendEscaped(out, s.substr(i, 1));
    }
  }
}

void AppendSpans(std::string& out, const HelpFile& file, const std::vector<Span>& spans) {
  for (const Span& span : spans) {
    std::string inner;
    if (span.code) {
      AppendCode(inner, span.text);
    } else {
      AppendEscaped(inner, span.text);
    }
    if (span.code) inner = "<code>" + inner + "</code>";
    if (span.italic) inner = "<i>" + inner + "</i>";
    if (span.bold) inner = "<b>" + inner + "</b>";
    // An index past the last topic leaves the text without a link.
    if (span.link && *span.link < file.topics.size()) {
      std::string href;
      AppendEscaped(href, file.topics[*span.link].name);
      inner = "<a href=\"topic:" + href + "\">" + inner + "</a>";
    }
    out += inner;
  }
}

}  // namespace

// The pointer leads into topics, so it holds only until that vector changes or the HelpFile goes
// away; null when no topic matches.
const Topic* HelpFile::FindByName(std::string_view name) const {
  const std::optional<size_t> i = IndexOfName(name);
  return i ? &topics[*i] : nullptr;
}

const Topic* HelpFile::FindByContext(uint32_t context) const {
  const std::optional<size_t> i = IndexOfContext(context);
  return i ? &topics[*i] : nullptr;
}

std::optional<size_t> HelpFile::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < topics.size(); ++i) {
    if (topics[i].name == name) return i;
  }
  return std::nullopt;
}

std::optional<size_t> HelpFile::IndexOfContext(uint32_t context) const {
  for (size_t i = 0; i < topics.size(); ++i) {
    if (topics[i].context == context) return i;
  }
  return std::nullopt;
}

ParseResult ParseHelpFile(std::string_view text) {
  ParseResult result;
  auto fail = [&](int line, std::string message) {
    result.file.reset();
    result.error = ParseError{line, std::move(message)};
    return result;
  };

  // Left in place, the byte order mark would stand before the first @ and make that line look like
  // text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (const size_t bad = FirstBadUtf8(text); bad != std::string_view::npos) {
    return fail(LineOfOffset(text, bad), "the text is not UTF-8");
  }

  std::string title;
  std::string indexName;
  int indexLine = 0;
  std::vector<RawTopic> topics;
  bool inOpenBlock = false;  // a paragraph or list that more lines may continue

  int lineNo = 0;
  size_t pos = 0;
  // With <= an empty text still gets one pass, and a final newline gives one more, empty line,
  // which does no more than close the open block. After the last line pos is size + 1, and the
  // loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Trim does not count \r as blank, so without this an empty line in a file with CRLF endings
    // would be taken for text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Tested before the blank line and without touching inOpenBlock, so a paragraph or item goes
    // on after a comment in its middle. The ; must be in the first column.
    if (!line.empty() && line.front() == ';') continue;
    if (Trim(line).empty()) {
      inOpenBlock = false;
      continue;
    }

    if (line.front() == '@') {
      inOpenBlock = false;
      // find_first_of gives npos for a directive with nothing after it; cut down to the size, it
      // keeps the substr below from throwing.
      const size_t wordEnd = std::min(line.find_first_of(" \t"), line.size());
      const std::string_view word = line.substr(0, wordEnd);
      const std::string_view rest = Trim(line.substr(wordEnd));
      if (word == "@title") {
        if (!topics.empty()) return fail(lineNo, "@title must come before the first topic");
        if (!title.empty()) return fail(lineNo, "a second @title");
        if (rest.empty()) return fail(lineNo, "@title without a title");
        title = std::string(rest);
      } else if (word == "@index") {
        if (!topics.empty()) return fail(lineNo, "@index must come before the first topic");
        if (!indexName.empty()) return fail(lineNo, "a second @index");
        if (!IsName(rest)) return fail(lineNo, "@index needs a topic name");
        indexName = std::string(rest);
        indexLine = lineNo;
      } else if (word == "@topic") {
        const size_t nameEnd = std::min(rest.find_first_of(" \t"), rest.size());
        const std::string_view name = rest.substr(0, nameEnd);
        const std::string_view number = Trim(rest.substr(nameEnd));
        if (!IsName(name)) return fail(lineNo, "@topic needs a name of letters, digits, _ and -");
        RawTopic topic;
        topic.name = std::string(name);
        topic.line = lineNo;
        if (!number.empty()) {
          topic.context = ParseNumber(number);
          if (!topic.context) return fail(lineNo, "bad context number \"" + std::string(number) + "\"");
        }
        for (const RawTopic& other : topics) {
          if (other.name == topic.name) return fail(lineNo, "a second topic named " + topic.name);
          // The first test matters: two empty optionals compare equal, so without it two topics
          // that have no number would clash.
          if (topic.context && other.context == topic.context) {
            return fail(lineNo, "a second topic with context " + std::to_string(*topic.context));
          }
        }
        topics.push_back(std::move(topic));
      } else {
        return fail(lineNo, "unknown directive " + std::string(word));
      }
      continue;
    }

    if (topics.empty()) return fail(lineNo, "text before the first @topic");
    std::vector<RawBlock>& blocks = topics.back().blocks;

    if (line.front() == '=') {
      inOpenBlock = false;
      // For "=== x" the level is 2 and line[2] is another =, not a blank, so a third level is
      // refused.
      const int level = line.substr(0, 2) == "==" ? 2 : 1;
      if (line.size() <= static_cast<size_t>(level) || !IsBlank(line[level])) {
        return fail(lineNo, "a heading needs a blank after its = signs");
      }
      const std::string_view heading = Trim(line.substr(level));
      if (heading.empty()) return fail(lineNo, "an empty heading");
      blocks.push_back(RawBlock{BlockKind::Heading, level, {RawText{std::string(heading), lineNo}}});
      continue;
    }

    // Markers count only in the first column. An indented "- x" is ordinary text that may continue
    // the block before it, so lists do not nest.
    std::optional<std::string_view> item;
    BlockKind listKind = BlockKind::Bullets;
    if (line.size() >= 2 && line[0] == '-' && IsBlank(line[1])) {
      item = line.substr(2);
    } else if ((item = NumberedItem(line))) {
      listKind = BlockKind::Numbered;
    }
    if (item) {
      // inOpenBlock is set only once the current topic has a block, so back() is valid here. An
      // open paragraph or a list of the other kind is left behind and a new list begins. The
      // digits of a numbered item are not kept; the HTML list counts for itself.
      if (!inOpenBlock || blocks.back().kind != listKind) {
        blocks.push_back(RawBlock{listKind, 1, {}});
      }
      blocks.back().parts.push_back(RawText{std::string(Trim(*item)), lineNo});
      inOpenBlock = true;
      continue;
    }

    const std::string_view words = Trim(line);
    const bool indented = IsBlank(line.front());
    // A paragraph takes up whatever plain text line follows, but a list item needs it indented; an
    // unindented line after a list starts a paragraph.
    const bool continues =
        inOpenBlock && (blocks.back().kind == BlockKind::Paragraph || indented);
    if (continues) {
      std::string& into = blocks.back().parts.back().text;
      // An item written as a bare marker has no text yet, so the first words joined to it get no
      // blank in front.
      if (!into.empty()) into += ' ';
      into += words;
    } else {
      blocks.push_back(RawBlock{BlockKind::Paragraph, 1, {RawText{std::string(words), lineNo}}});
      inOpenBlock = true;
    }
  }

  if (title.empty()) return fail(0, "no @title line");
  if (topics.empty()) return fail(0, "no topics");

  HelpFile file;
  file.title = title;
  // Without an @index line file.index stays 0, which makes the first topic the index.
  if (!indexName.empty()) {
    bool found = false;
    for (size_t i = 0; i < topics.size(); ++i) {
      if (topics[i].name == indexName) {
        file.index = i;
        found = true;
      }
    }
    if (!found) return fail(indexLine, "@index names no topic");
  }

  const Resolver resolver(topics);
  std::vector<PendingLinkText> pending;
  for (size_t t = 0; t < topics.size(); ++t) {
    const RawTopic& raw = topics[t];
    Topic topic;
    topic.name = raw.name;
    topic.context = raw.context;
    topic.line = raw.line;
    // The first heading becomes topic.heading, the text that unlabelled links show. This check
    // also guarantees that blocks.front() exists when it is read below.
    if (raw.blocks.empty() || raw.blocks.front().kind != BlockKind::Heading || raw.blocks.front().level != 1) {
      return fail(raw.line, "topic " + raw.name + " must begin with a \"= \" heading");
    }
    for (const RawBlock& rawBlock : raw.blocks) {
      Block block;
      block.kind = rawBlock.kind;
      block.level = rawBlock.level;
      for (const RawText& part : rawBlock.parts) {
        Inline parsed = ParseInline(part, resolver, block.kind != BlockKind::Heading);
        if (parsed.error) return fail(parsed.error->line, parsed.error->message);
        const bool isList = block.kind == BlockKind::Bullets || block.kind == BlockKind::Numbered;
        for (size_t s : parsed.unlabelled) {
          // Both sizes are read before the push, so they are the places the block and the item are
          // about to take. A link in the second item of a topic's third block is noted as block 2,
          // item 1.
          pending.push_back({t, topic.blocks.size(), isList ? block.items.size() : 0, s});
        }
        if (isList) {
          block.items.push_back(std::move(parsed.spans));
        } else {
          block.spans = std::move(parsed.spans);
        }
      }
      topic.blocks.push_back(std::move(block));
    }
    topic.heading = PlainText(topic.blocks.front().spans);
    file.topics.push_back(std::move(topic));
  }
  // Waits until all topics are built, as a link may name a later one. Headings hold no links, so
  // filling in one link never changes the text another needs, and the order does not matter.
  for (const PendingLinkText& p : pending) {
    Block& block = file.topics[p.topic].blocks[p.block];
    std::vector<Span>& spans =
        block.kind == BlockKind::Bullets || block.kind == BlockKind::Numbered ? block.items[p.item] : block.spans;
    Span& span = spans[p.span];
    span.text = file.topics[*span.link].heading;
  }
  result.file = std::move(file);
  return result;
}

std::string RenderTopicHtml(const HelpFile& file, size_t topicIndex) {
  std::string out =
      "<html><head><style>"
      "body { margin: 8px; }"
      "h1 { font-size: large; }"
      "h2 { font-size: medium; }"
      "code { font-family: monospace; }"
      "</style></head><body>\n";
  // An index out of range gives an empty but complete page.
  if (topicIndex >= file.topics.size()) return out + "</body></html>\n";
  for (const Block& block : file.topics[topicIndex].blocks) {
    switch (block.kind) {
      case BlockKind::Heading: {
        const char* tag = block.level == 1 ? "h1" : "h2";
        out += std::string("<") + tag + ">";
        AppendSpans(out, file, block.spans);
        out += std::string("</") + tag + ">\n";
        break;
      }
      case BlockKind::Paragraph:
        out += "<p>";
        AppendSpans(out, file, block.spans);
        out += "</p>\n";
        break;
      case BlockKind::Bullets:
      case BlockKind::Numbered: {
        const char* tag = block.kind == BlockKind::Bullets ? "ul" : "ol";
        out += std::string("<") + tag + ">\n";
        for (const std::vector<Span>& item : block.items) {
          out += "<li>";
          AppendSpans(out, file, item);
          out += "</li>\n";
        }
        out += std::string("</") + tag + ">\n";
        break;
      }
    }
  }
  return out + "</body></html>\n";
}

// Walks the links breadth first. A topic is marked when it is queued, not when it is read, so it
// enters the queue once and circles of links come to an end. The index and the links must be in
// range, as ParseHelpFile leaves them; they are not checked here.
std::vector<bool> ReachableFromIndex(const HelpFile& file) {
  std::vector<bool> seen(file.topics.size(), false);
  if (file.topics.empty()) return seen;
  std::deque<size_t> todo{file.index};
  seen[file.index] = true;
  auto visit = [&](const std::vector<Span>& spans) {
    for (const Span& span : spans) {
      if (span.link && !seen[*span.link]) {
        seen[*span.link] = true;
        todo.push_back(*span.link);
      }
    }
  };
  while (!todo.empty()) {
    const Topic& topic = file.topics[todo.front()];
    todo.pop_front();
    for (const Block& block : topic.blocks) {
      // A block fills either spans or items and leaves the other empty, so both can be visited
      // without asking its kind.
      visit(block.spans);
      for (const std::vector<Span>& item : block.items) visit(item);
    }
  }
  return seen;
}

}  // namespace kvr::help
