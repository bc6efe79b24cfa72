/*
 * Checks how an XML document is loaded and read: lookup by tag name, text with a DTD, and loads
 * that fail. Each test loads text or a temporary file into a Document, takes nodes from
 * ElementsByName and reads their attributes by position, so file order matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/xml/document.h"
#include "tests/fakes/temp_dir.h"

using platform::xml::Document;
using platform::xml::Node;

namespace {

TEST(XmlStandIn, FindsElementsAtAnyDepthWithAttributesInFileOrder) {
  Document doc;
  ASSERT_TRUE(doc.LoadText(
      "<?xml version=\"1.0\"?>\n<root>\n  <node name=\"a\" z=\"1\">\n    <!-- note -->\n"
      "    <p proto=\"snmp\" v=\"x\"/>\n    text\n  </node>\n  <group><node b=\"2\"/></group>\n</root>"));
  auto nodes = doc.ElementsByName("node");
  // The second match lies inside group, so a search of the root's direct children alone would find
  // one.
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ(2u, nodes[0].AttributeCount());
  EXPECT_EQ("a", nodes[0].AttributeValue(0).value());
  EXPECT_EQ("1", nodes[0].AttributeValue(1).value());
  // Valid indexes are 0 and 1; one past the end gives no value.
  EXPECT_FALSE(nodes[0].AttributeValue(2).has_value());
  EXPECT_EQ("2", nodes[1].AttributeValue(0).value());
  // Children: the element and the text, not the comment or the white space between them.
  ASSERT_EQ(2u, nodes[0].ChildCount());
  EXPECT_TRUE(nodes[0].Child(0).IsElement());
  EXPECT_EQ("p", nodes[0].Child(0).Name());
  EXPECT_EQ("snmp", nodes[0].Child(0).AttributeValue(0).value());
  EXPECT_FALSE(nodes[0].Child(1).IsElement());
  EXPECT_FALSE(nodes[0].Child(1).AttributeValue(0).has_value());
  // A child index past the end yields an empty node that can still be queried.
  EXPECT_TRUE(nodes[0].Child(2).IsEmpty());
  EXPECT_EQ(0u, nodes[0].Child(2).AttributeCount());
  EXPECT_TRUE(doc.ElementsByName("NODE").empty()) << "tag names compare with case";
}

TEST(XmlStandIn, ReadsNoDtdAndExpandsNoDeclaredEntity) {
  tavtest::TempDir dir;
  std::string secret = dir.Write("secret.txt", "top secret");
  Document doc;
  // The external entity names a file that exists, so expanding it would put "top secret" into b.
  ASSERT_TRUE(doc.LoadText("<!DOCTYPE r [<!ENTITY big \"boom\"><!ENTITY ext SYSTEM \"file://" + secret +
                           "\">]><r a=\"&big;\" b=\"&ext;\" c=\"&lt;&#65;\"/>"));
  auto r = doc.ElementsByName("r");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("&big;", r[0].AttributeValue(0).value());
  EXPECT_EQ("&ext;", r[0].AttributeValue(1).value());
  EXPECT_EQ("<A", r[0].AttributeValue(2).value()) << "predefined and character references still work";
}

TEST(XmlStandIn, FailedLoadsLeaveAnEmptyDocument) {
  tavtest::TempDir dir;
  Document doc;
  // Loading a node first shows that the failed load below drops the earlier content.
  ASSERT_TRUE(doc.LoadText("<a><node/></a>"));
  std::string error;
  EXPECT_FALSE(doc.LoadFile(dir.File("missing.xml"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(doc.ElementsByName("node").empty());
  // This file opens but node is never closed, so parsing is what fails.
  EXPECT_FALSE(doc.LoadFile(dir.Write("bad.xml", "<a><node></a>"), &error));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_TRUE(doc.LoadFile(dir.Write("good.xml", "<a><node/></a>")));
  EXPECT_EQ(1u, doc.ElementsByName("node").size());
}

}  // namespace
