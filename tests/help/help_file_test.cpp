#include "platform/help/help_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr::help {
namespace {

const char kGood[] =
    "; a comment before the title\n"
    "@title Sample Help\n"
    "@index start\n"
    "\n"
    "@topic other 7\n"
    "= Other Things\n"
    "Back to [[start]].\n"
    "\n"
    "@topic start\n"
    "= Sample Contents\n"
    "== Commands\n"
    "First line of a paragraph\n"
    "goes on here with **bold**, __italic__ and `*.KVR`.\n"
    "; a comment inside a topic changes nothing\n"
    "\n"
    "- see [[#7]]\n"
    "- see [[other|the other topic]]\n"
    "  which goes on\n"
    "1. one\n"
    "2. two\n";

TEST(HelpFileParse, ReadsTitleIndexTopicsAndBlocks) {
  const ParseResult result = ParseHelpFile(kGood);
  ASSERT_TRUE(result.file) << result.error.line << ": " << result.error.message;
  const HelpFile& file = *result.file;
  EXPECT_EQ(file.title, "Sample Help");
  ASSERT_EQ(file.topics.size(), 2u);
  EXPECT_EQ(file.topics[file.index].name, "start");
  EXPECT_EQ(file.FindByContext(7), &file.topics[0]);
  EXPECT_EQ(file.FindByContext(8), nullptr);
  EXPECT_EQ(file.FindByName("other"), &file.topics[0]);
  EXPECT_FALSE(file.topics[1].context.has_value());
  EXPECT_EQ(file.topics[0].heading, "Other Things");

  const Topic& start = file.topics[1];
  EXPECT_EQ(start.heading, "Sample Contents");
  ASSERT_EQ(start.blocks.size(), 5u);
  EXPECT_EQ(start.blocks[1].kind, BlockKind::Heading);
  EXPECT_EQ(start.blocks[1].level, 2);

  const Block& paragraph = start.blocks[2];
  ASSERT_EQ(paragraph.kind, BlockKind::Paragraph);
  ASSERT_EQ(paragraph.spans.size(), 7u);
  EXPECT_EQ(paragraph.spans[0].text, "First line of a paragraph goes on here with ");
  EXPECT_TRUE(paragraph.spans[1].bold);
  EXPECT_EQ(paragraph.spans[1].text, "bold");
  EXPECT_TRUE(paragraph.spans[3].italic);
  EXPECT_FALSE(paragraph.spans[3].bold);
  EXPECT_TRUE(paragraph.spans[5].code);
  EXPECT_EQ(paragraph.spans[5].text, "*.KVR");

  const Block& bullets = start.blocks[3];
  ASSERT_EQ(bullets.kind, BlockKind::Bullets);
  ASSERT_EQ(bullets.items.size(), 2u);
  // A link without a text of its own shows its topic's heading.
  ASSERT_EQ(bullets.items[0].size(), 2u);
  EXPECT_EQ(bullets.items[0][1].text, "Other Things");
  EXPECT_EQ(bullets.items[0][1].link, std::optional<size_t>(0));
  ASSERT_EQ(bullets.items[1].size(), 3u);
  EXPECT_EQ(bullets.items[1][1].text, "the other topic");
  EXPECT_EQ(bullets.items[1][2].text, " which goes on");

  const Block& numbered = start.blocks[4];
  ASSERT_EQ(numbered.kind, BlockKind::Numbered);
  ASSERT_EQ(numbered.items.size(), 2u);
  EXPECT_EQ(numbered.items[1][0].text, "two");

  // A link in the other topic leads forward by name to a topic read later.
  EXPECT_EQ(file.topics[0].blocks[1].spans[1].link, std::optional<size_t>(1));
  EXPECT_EQ(file.topics[0].blocks[1].spans[1].text, "Sample Contents");
}

TEST(HelpFileParse, IndexIsTheFirstTopicWithoutIndexLineAndLineEndsMayBeCrLf) {
  const ParseResult result =
      ParseHelpFile("\xEF\xBB\xBF@title T\r\n@topic a 1\r\n= A\r\ntext\r\n@topic b\r\n= B\r\n");
  ASSERT_TRUE(result.file) << result.error.message;
  EXPECT_EQ(result.file->index, 0u);
  EXPECT_EQ(result.file->title, "T");
  EXPECT_EQ(result.file->topics[0].heading, "A");
  EXPECT_EQ(result.file->topics[0].blocks[1].spans[0].text, "text");
}

struct BadCase {
  const char* text;
  int line;
  const char* message;
};

TEST(HelpFileParse, RejectsBadInputNamingTheLine) {
  const BadCase cases[] = {
      {"@topic a\n= A\n", 0, "no @title"},
      {"@title T\n", 0, "no topics"},
      {"@title T\nstray words\n@topic a\n= A\n", 2, "before the first @topic"},
      {"@title T\n@colour red\n", 2, "unknown directive @colour"},
      {"@title T\n@title U\n", 2, "second @title"},
      {"@title\n", 1, "without a title"},
      {"@title T\n@topic a\n= A\n@topic a\n= B\n", 4, "second topic named a"},
      {"@title T\n@topic a 5\n= A\n@topic b 5\n= B\n", 4, "second topic with context 5"},
      {"@title T\n@topic a 12a\n= A\n", 2, "bad context number"},
      {"@title T\n@topic a 99999999999\n= A\n", 2, "bad context number"},
      {"@title T\n@topic a.b\n= A\n", 2, "needs a name"},
      {"@title T\n@topic a\ntext first\n", 2, "must begin with"},
      {"@title T\n@topic a\n== Small first\n", 2, "must begin with"},
      {"@title T\n@topic a\n=No blank\n", 3, "blank after"},
      {"@title T\n@topic a\n= A\nsee [[b]]\n", 4, "unknown topic \"b\""},
      {"@title T\n@topic a 1\n= A\nsee [[#2]]\n", 4, "unknown topic \"#2\""},
      {"@title T\n@topic a\n= A\nsee [[a\n", 4, "not closed by ]]"},
      {"@title T\n@topic a\n= A\n**bold\n", 4, "** is not closed"},
      {"@title T\n@topic a\n= A\n__it\n", 4, "__ is not closed"},
      {"@title T\n@topic a\n= A\n`code\n", 4, "` is not closed"},
      {"@title T\n@topic a\n= See [[a]]\n", 3, "heading cannot hold a link"},
      {"@title T\n@index nowhere\n@topic a\n= A\n", 2, "names no topic"},
      {"@title T\n@topic a\n@index a\n", 3, "before the first topic"},
      {"@title T\n@topic a\n= A\nbad \xC3\n", 4, "not UTF-8"},
      {"@title T\n@topic a\n= A\n\xED\xA0\x80\n", 4, "not UTF-8"},
  };
  for (const BadCase& c : cases) {
    const ParseResult result = ParseHelpFile(c.text);
    EXPECT_FALSE(result.file) << c.text;
    EXPECT_EQ(result.error.line, c.line) << c.text;
    EXPECT_NE(result.error.message.find(c.message), std::string::npos)
        << c.text << " gave: " << result.error.message;
  }
}

TEST(HelpFileRender, EscapesTextAndWritesLinksAndLists) {
  const ParseResult result = ParseHelpFile(
      "@title T\n"
      "@topic main\n"
      "= Mail & <News>\n"
      "Type `a<b` then see [[more|**more**]].\n"
      "- one\n"
      "1. first\n"
      "@topic more 3\n"
      "= More\n");
  ASSERT_TRUE(result.file) << result.error.message;
  const std::string html = RenderTopicHtml(*result.file, 0);
  EXPECT_NE(html.find("<h1>Mail &amp; &lt;News&gt;</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<code>a&lt;b</code>"), std::string::npos) << html;
  // The link's text is taken as written: markup inside a link is not read.
  EXPECT_NE(html.find("<a href=\"topic:more\">**more**</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<ul>\n<li>one</li>\n</ul>"), std::string::npos) << html;
  EXPECT_NE(html.find("<ol>\n<li>first</li>\n</ol>"), std::string::npos) << html;
  EXPECT_EQ(html.find("Mail & <"), std::string::npos);
}

TEST(HelpFileLinks, ReachableFromIndexFollowsLinksOnly) {
  const ParseResult result = ParseHelpFile(
      "@title T\n@index a\n"
      "@topic a\n= A\n- [[b]]\n"
      "@topic b\n= B\nOn to [[c]].\n"
      "@topic c\n= C\nBack to [[a]].\n"
      "@topic lonely\n= Lonely\nSee [[a]].\n");
  ASSERT_TRUE(result.file) << result.error.message;
  EXPECT_EQ(ReachableFromIndex(*result.file), (std::vector<bool>{true, true, true, false}));
}

}  // namespace
}  // namespace kvr::help
