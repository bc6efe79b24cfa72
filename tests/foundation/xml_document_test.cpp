/*
 * Loads small XML texts and reads them back by position. SelectElements gathers the elements of
 * one name into a list, and the getters answer from that list: element first, then attribute or
 * child. Positions past its end give an empty string or a count of 0.
 */
#include "foundation/xml_document.h"

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"

namespace {

// The second node sits inside a group, so finding two shows that the search goes deeper than the
// root's own children.
const char* kNodes =
    "<config>\n"
    "  <node name=\"alpha.example.com\" kind=\"server\">\n"
    "    <protocol name=\"http\" value=\"x\"/>\n"
    "    <protocol name=\"snmp\" value=\"cHVibGlj\"/>\n"
    "  </node>\n"
    "  <group><node name=\"@default1\"/></group>\n"
    "</config>\n";

TEST(XmlDocument, ListsElementsAndReadsAttributesByPosition) {
  tavtest::TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.Create());
  ASSERT_TRUE(doc.Load(dir.Write("nodesecurity.xml", kNodes)));
  EXPECT_TRUE(doc.SelectElements("node"));
  ASSERT_EQ(2, doc.GetElementCount());
  EXPECT_EQ("alpha.example.com", doc.GetAttribute(0, 0));
  EXPECT_EQ("server", doc.GetAttribute(0, 1));
  EXPECT_EQ("", doc.GetAttribute(0, 2)) << "past the attributes";
  EXPECT_EQ("", doc.GetAttribute(2, 0)) << "past the elements";
  EXPECT_EQ("@default1", doc.GetAttribute(1, 0));
  EXPECT_EQ(2, doc.GetChildCount(0));
  EXPECT_EQ(0, doc.GetChildCount(1));
  EXPECT_EQ("snmp", doc.GetChildAttribute(0, 1, 0));
  EXPECT_EQ("cHVibGlj", doc.GetChildAttribute(0, 1, 1));
  EXPECT_EQ("", doc.GetChildAttribute(0, 2, 0));
  // The list outlives the document it came from.
  EXPECT_TRUE(doc.Close());
  EXPECT_EQ("alpha.example.com", doc.GetAttribute(0, 0));
}

TEST(XmlDocument, FailedLoads) {
  tavtest::TempDir dir;
  {
    XmlDocument doc;
    ASSERT_TRUE(doc.Create());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(doc.Load(dir.File("missing.xml")));
    EXPECT_FALSE(doc.Load(dir.Write("bad.xml", "<config><node></config>")));
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "missing or ill-formed: quietly false";
    // Both loads failed, so there is nothing to select and the list must stay empty.
    doc.SelectElements("node");
    EXPECT_EQ(0, doc.GetElementCount());
  }
  {
    // Without Create the load prints its error block to standard output, which is why the output
    // is captured. Selecting still answers true, with an empty list.
    XmlDocument doc;  // no Create
    testing::internal::CaptureStdout();
    EXPECT_FALSE(doc.LoadXml(kNodes));
    EXPECT_EQ("Message = Invalid pointer\nSource = \nDescription = \nError in Parsing the XML File\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(doc.SelectElements("node"));
    EXPECT_EQ(0, doc.GetElementCount());
    EXPECT_EQ(0, doc.GetChildCount(0));
  }
}

}  // namespace
