// Kavrel's help files: one UTF-8 text file holds a title, an index topic and
// topics addressed by name and by context number (docs/help_format.md). Plain
// C++, so the format is tested without a window; only the viewer uses Qt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::help {

// A run of text with one style. A link names the topic it leads to by index.
struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool code = false;
  std::optional<size_t> link;
};

enum class BlockKind { Heading, Paragraph, Bullets, Numbered };

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  int level = 1;                         // headings: 1 or 2
  std::vector<Span> spans;               // headings and paragraphs
  std::vector<std::vector<Span>> items;  // lists
};

struct Topic {
  std::string name;
  std::optional<uint32_t> context;
  std::string heading;  // the text of its first heading, styles dropped
  std::vector<Block> blocks;
  int line = 0;  // where its @topic line stands
};

struct HelpFile {
  std::string title;
  std::vector<Topic> topics;
  size_t index = 0;  // the index (contents) topic

  const Topic* FindByName(std::string_view name) const;
  const Topic* FindByContext(uint32_t context) const;
  std::optional<size_t> IndexOfName(std::string_view name) const;
  std::optional<size_t> IndexOfContext(uint32_t context) const;
};

struct ParseError {
  int line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

struct ParseResult {
  std::optional<HelpFile> file;  // set when the text is a good help file
  ParseError error;              // otherwise, the first fault found
};

ParseResult ParseHelpFile(std::string_view text);

// The topic as an HTML page for the viewer. A link's address is "topic:NAME".
std::string RenderTopicHtml(const HelpFile& file, size_t topic);

// Indexes of the topics that links reach from the index topic, itself included.
std::vector<bool> ReachableFromIndex(const HelpFile& file);

}  // namespace kvr::help
