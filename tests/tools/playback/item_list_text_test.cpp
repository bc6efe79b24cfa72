#include "tools/playback/item_list_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(ItemListText, SplittersAndTreeLineUpgrade) {
  struct Case {
    const char* name;
    const char* text;
    Texts items;      // SplitItemList
    Texts itemTexts;  // SplitItemListText
  };
  const Case cases[] = {
      {"two items", "$\"a\"|$\"b\"|", {"  a  ", "  b  "}, {" \"a\" ", " \"b\" "}},
      // A "$" inside an item's text starts no item and swallows nothing.
      {"a marker inside an item", "$\"Share C$ offline\"|$\"b\"|", {"  Share C$ offline  ", "  b  "},
       {" \"Share C$ offline\" ", " \"b\" "}},
      {"a marker followed by a quote inside an item", "$\"x$\"|$\"b\"|", {"  x$  ", "  b  "}, {" \"x$\" ", " \"b\" "}},
      // An item ends at its closing quote and "|", before the next item or the end.
      {"a name holding quotes and a bar", "$\"Rack \"A\" | B\"|$\"x|y\"|", {"  Rack \"A\" | B  ", "  x|y  "},
       {" \"Rack \"A\" | B\" ", " \"x|y\" "}},
      {"a quote and bar inside a name", "$\"a\"|b\"|$\"c\"|", {"  a\"|b  ", "  c  "}, {" \"a\"|b\" ", " \"c\" "}},
      {"a list ending in its marker", "$\"a\"|$", {"  a  "}, {" \"a\" "}},
      {"a marker without an end", "$\"a\"|$\"b", {"  a  "}, {" \"a\" "}},
      {"an empty text", "", {}, {}},
      {"a null read as one blank", " ", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.items, SplitItemList("$", c.text));
    EXPECT_EQ(c.itemTexts, SplitItemListText("$", c.text));
  }

  EXPECT_EQ((Texts{"a", "b", ""}), SplitText("\n", "a\nb\n"));
  EXPECT_EQ((Texts{""}), SplitText("\n", ""));
  EXPECT_EQ((Texts{"one line"}), SplitText("\n", "one line"));

  struct Line {
    const char* given;
    const char* upgraded;
  };
  const Line lines[] = {
      {"ab  cd  ef gh;", "ab, cd,  f, gh "},
      {"ab  cd  ef gh;\n", "ab, cd,  f, gh "},
      {"ab  cd  eLogicalDrive 0;", "ab, cd,  -1,LogicalDrive 0 "},
      {"ab  cd  ef, 0 x;", "ab, cd,  f,, 0,x "},  // the blank after a status 0 becomes a comma
      {"ab", "ab"},          // too short: unchanged
      {"a  b", "a  b"},      // too short after the last pair: unchanged
      {"", ""},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.given);
    EXPECT_EQ(l.upgraded, UpgradeConfigTreeLine(l.given));
  }
}

}  // namespace
