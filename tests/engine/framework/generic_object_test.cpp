/*
 * Exercises the tree node that the engine's objects derive from: status rolls up from children to
 * parent, pre-order numbers and keys locate nodes, and each node writes itself as one line of
 * script arguments. Roll-up also moves the last result into a "previous" value, which the tree's
 * change characters are built from, so those tests must roll up once per simulated load. The last
 * two tests cover message texts, first with no tables to look them up in and then with an
 * installation that has them.
 */
#include "engine/framework/generic_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/process/process.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

// A node whose subtree status is fixed, to drive a parent's roll-up.
class FixedRollUp : public GenericObject {
 public:
  explicit FixedRollUp(int r) : m_r(r) {}
  int RollUpStatus() override { return m_r; }
 private:
  int m_r;
};

TEST(GenericObject, RollUpTakesTheWorstKnownChild) {
  struct Case {
    const char* name;
    int own;
    std::vector<int> children;
    int want;
  };
  // Status 0 means unknown and 1 to 4 grow worse. The result is the highest of the node's own
  // value and its children's, where a child outside 1..4 is skipped: own 1 with children 5, -1 and
  // 7 stays 1.
  const Case cases[] = {
      {"minor child raises normal", 1, {2, 0}, 2},
      {"unknown children leave unknown", 0, {0, 0}, 0},
      {"critical never lowered", 4, {1, 3}, 4},
      {"values outside 1..4 ignored", 1, {5, -1, 7}, 1},
      {"unknown own raised by major", 0, {3}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenericObject node;
    // The parent is given plain pointers, so the test owns the children. Holding them by
    // unique_ptr keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<FixedRollUp>> kids;
    for (int r : c.children) {
      kids.push_back(std::make_unique<FixedRollUp>(r));
      node.AddChild(kids.back().get());
    }
    node.SetPerformance(c.own);
    EXPECT_EQ(c.want, node.RollUpStatus());
    // The roll-up also stores its result, so later readers need not walk the tree again.
    EXPECT_EQ(c.want, node.GetSubtreeStatus());
  }
}

TEST(GenericObject, PreOrderNumbersFindAndChildren) {
  GenericObject root, a, a1, a2, b;
  root.AddChild(&a);
  a.AddChild(&a1);
  a.AddChild(&a2);
  root.AddChild(&b);
  root.SetNodeKey("Server");
  a.SetNodeKey("NIC");
  a1.SetNodeKey("NIC-NA-0");
  a2.SetNodeKey("NIC-NA-1");
  b.SetNodeKey("PCISubsystem");
  // Numbering starts one above the argument and returns the last number given, so a following
  // sibling tree could carry on from it.
  EXPECT_EQ(5, root.AssignNodeSeq(0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}),
            (std::vector<int>{root.GetNodeSeq(), a.GetNodeSeq(), a1.GetNodeSeq(),
                              a2.GetNodeSeq(), b.GetNodeSeq()}));
  EXPECT_EQ(&a2, root.FindNode("NIC-NA-1"));
  EXPECT_EQ(&b, root.FindNode("PCISubsystem"));
  // A failed search returns the node it started from, not null. A caller has to compare keys to
  // tell a miss from a real match on the root, as in the next line.
  EXPECT_EQ(&root, root.FindNode("NoSuchKey"));
  EXPECT_EQ(&root, root.FindNode("Server"));
  EXPECT_EQ(&root, root.FindNode("NIC-NA"));  // a prefix is no match
  EXPECT_EQ(nullptr, root.GetChild(-1));
  EXPECT_EQ(nullptr, root.GetChild(2));
  EXPECT_EQ(&b, root.GetChild(1));
}

TEST(GenericObject, TreeStatusCharacters) {
  struct Case {
    int before, now;
    char status, changed;
  };
  // The second character is the previous status, written only when the status got worse: 1 to 3
  // gives '1', while 3 to 2 gives '-'. Leaving unknown for normal is no worsening, but 0 to 4 is.
  // A status outside the known range, such as 5, is shown as '0'.
  const Case cases[] = {{1, 3, '3', '1'}, {3, 2, '2', '-'}, {0, 1, '1', '-'}, {3, 3, '3', '-'},
                        {0, 4, '4', '0'}, {2, 3, '3', '2'}, {0, 0, '0', '-'}, {4, 5, '0', '-'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + "->" + std::to_string(c.now));
    GenericObject node;
    node.SetPerformance(c.before);
    // The first roll-up makes this value the one the second roll-up will treat as previous.
    node.RollUpStatus();
    node.SetPerformance(c.now);
    node.RollUpStatus();
    std::string s, ch;
    EXPECT_EQ(c.changed != '-', node.BuildTreeStatus(s, ch));
    EXPECT_EQ(std::string(1, c.status), s);
    EXPECT_EQ(std::string(1, c.changed), ch);
  }
  // One character per node in pre-order; a worse descendant makes the result true.
  GenericObject root, child;
  root.AddChild(&child);
  root.SetPerformance(1);
  root.RollUpStatus();
  child.SetPerformance(2);
  // The child's 2 raises the root from 1 to 2, so both nodes have worsened: the root from 1, the
  // child from unknown. That gives "22" and "10".
  root.RollUpStatus();
  std::string s, ch;
  EXPECT_TRUE(root.BuildTreeStatus(s, ch));
  EXPECT_EQ("22", s);
  EXPECT_EQ("10", ch);
}

class NamedNode : public GenericObject {
 public:
  NamedNode(const std::string& type, const std::string& name) : GenericObject(type), m_name(name) {}
  std::string GetNodeName() override { return m_name; }
 private:
  std::string m_name;
};

TEST(GenericObject, TreeLineBytes) {
  tavtest::TempDir dir;
  std::string path = dir.File("tree.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  NamedNode plain("NICPort", "Port 1");
  plain.SetParentKey("NIC-NA-0");
  plain.SetNodeKey("NIC-NA-0-NP-0");
  plain.SetDepth(3);
  NamedNode quoted("NIC", "Adapter \"A\" \\ B\nC");
  quoted.SetParentKey("Server");
  quoted.SetNodeKey("NIC");
  quoted.SetDepth(1);
  // Message markup stays as written; the quote, the backslash and the line separator do not.
  const std::string markupName = "<!=DVN_Port=RUXMSG>Port<!/DVN_Port> \"x\" \\ 'y' \xE2\x80\xA8";
  NamedNode markup("NICPort", markupName);
  markup.SetParentKey("NIC<1>");
  markup.SetNodeKey("NIC-NP-1");
  markup.SetDepth(2);
  EXPECT_TRUE(plain.WriteConfigTreeLine(f));
  EXPECT_TRUE(quoted.WriteConfigTreeLine(f));
  EXPECT_TRUE(markup.WriteConfigTreeLine(f));
  // Closing flushes the buffered lines, which must be on disk before the file is read back.
  std::fclose(f);
  const std::string markupLine =
      "\"NIC<1>\", 2, \"NIC-NP-1\", \"<!=DVN_Port=RUXMSG>Port<!/DVN_Port> \\\"x\\\" \\\\ 'y' \\u2028\", 0, NICPort \n";
  EXPECT_EQ(
      "\"NIC-NA-0\", 3, \"NIC-NA-0-NP-0\", \"Port 1\", 0, NICPort \n"
      "\"Server\", 1, \"NIC\", \"Adapter \\\"A\\\" \\\\ B\\nC\", 0, NIC \n" +
          markupLine,
      tavtest::ReadFile(path));
  // Read as a list of script arguments, the line gives back the texts it was made from.
  platform::process::RunResult run = platform::process::Run(
      "node", {"-e", "const NICPort = 'NICPort'; process.stdout.write(JSON.stringify([" +
                         markupLine.substr(0, markupLine.size() - 2) + "]))"});
  // The type is written without quotes, so the script defines a constant of that name first. The
  // cut of two characters removes the trailing space and newline. A run that does not succeed
  // counts as a failure, not as a skip.
  if (run.Succeeded()) {
    EXPECT_EQ("[\"NIC<1>\",2,\"NIC-NP-1\",\"<!=DVN_Port=RUXMSG>Port<!/DVN_Port> \\\"x\\\" \\\\ 'y' \xE2\x80\xA8\",0,\"NICPort\"]",
              run.output);
  } else {
    ADD_FAILURE() << "node cannot be run: " << run.output;
  }
  EXPECT_FALSE(plain.WriteConfigTreeLine(nullptr));
  GenericObject fresh;
  EXPECT_EQ("Unknown", fresh.GetNodeKey());
  EXPECT_EQ("0, Unknown", fresh.GetTreeLineTail());
}

TEST(GenericObject, StatusAndActionTextsFallBackWithoutDatabase) {
  // No registry and no database: the lookups fail and the fallback texts carry the id.
  tavtest::TempRegistry reg;
  GenericObject node;
  EXPECT_EQ(
      "<!=EGOT_Status_Not_Known=RUXMSG>Status Not Known (<!/EGOT_Status_Not_Known>0"
      "<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>",
      node.GetStatusMessage());
  // Action id 0 means no action and gives an empty text, whereas status id 0 still gets the
  // fallback text.
  EXPECT_EQ("", node.GetActionMessage());
  node.SetStatusWithAction(2, 3001, 3501);
  EXPECT_EQ(
      "<!=EGOT_Recommended_Action=RUXMSG>Recommended Action Not Known (<!/EGOT_Recommended_Action>"
      "3501<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>",
      node.GetActionMessage());
  // Setting a status without an action clears the action id left by the earlier call, and the
  // performance of 2 becomes the previous one.
  node.SetStatus(1, 1001);
  EXPECT_EQ(0, node.GetActionId());
  EXPECT_EQ(2, node.GetPreviousPerformance());
}

}  // namespace

namespace {

TEST(GenericObject, StatusAndActionTextsFromTheMessageTables) {
  tavtest::TestInstallation install;
  GenericObject node;
  node.SetStatusWithAction(0, 9999, 120);
  EXPECT_EQ("No performance data is available for this server.", node.GetStatusMessage());
  EXPECT_EQ("Check the configuration issues reported for the server's subsystems.", node.GetActionMessage());
  // Even with the tables present, an id without a row falls back to the same texts as having no
  // database.
  node.SetStatusWithAction(2, 424242, 434343);  // no such rows
  EXPECT_EQ(
      "<!=EGOT_Status_Not_Known=RUXMSG>Status Not Known (<!/EGOT_Status_Not_Known>424242"
      "<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>",
      node.GetStatusMessage());
  EXPECT_EQ(
      "<!=EGOT_Recommended_Action=RUXMSG>Recommended Action Not Known (<!/EGOT_Recommended_Action>"
      "434343<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>",
      node.GetActionMessage());
}

}  // namespace
