/*
 * Pins the exact text of two formatters, one for item lists and one for a tree's status script, on
 * small hand-built inputs.
 */
#include "engine/framework/cfg_item_list.h"

#include <gtest/gtest.h>

#include "engine/framework/generic_object.h"
#include "engine/server/managed_server.h"

namespace {

TEST(CfgItemList, ItemsUnchangedBetweenTheirMarks) {
  EXPECT_EQ("", CfgItemList({}));
  EXPECT_EQ("$\"a\"|$\"b c\"|", CfgItemList({"a", "b c"}));
  // A bar inside an item stays unescaped, and an empty item still gets its marks.
  EXPECT_EQ("$\"x|y\"|$\"\"|", CfgItemList({"x|y", ""}));
}

TEST(TreeStatusScript, OneLinePerDescendantInPreOrder) {
  GenericObject root, a, a1, b;
  a.SetNodeKey("A");
  a1.SetNodeKey("A1");
  b.SetNodeKey("B");
  // The root gets no status because no line is written for it, so index 0 belongs to A.
  a.SetSubtreeStatus(3);
  a1.SetSubtreeStatus(3);
  b.SetSubtreeStatus(1);
  root.AddChild(&a);
  a.AddChild(&a1);
  root.AddChild(&b);
  TextLines lines;
  ManagedServer::WriteTreeStatusScript(&root, lines);
  EXPECT_EQ((TextLines{"TreeArray[0] = new TreeStatus('A',3);\n", "TreeArray[1] = new TreeStatus('A1',3);\n",
                       "TreeArray[2] = new TreeStatus('B',1);\n"}),
            lines);
}

}  // namespace
