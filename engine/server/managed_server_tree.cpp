// The managed server's configuration-tree file and the tree-status script of its pages.
#include <string>

#include "engine/server/config_tree_file.h"
#include "engine/server/managed_server.h"

// Writes the server's configuration tree to a file, reads it back as one text and turns node
// statuses into script lines. ConfigTreeFile is given the server's name each time, so writer and
// reader meet at the same file.
std::string ManagedServer::ConfigTreeFilePath(const std::string& serverName) {
  return ConfigTreeFile::PathFor(serverName);
}

bool ManagedServer::WriteConfigTree(FILE*) {
  return ConfigTreeFile(m_sServerName).Write([this](FILE* file) {
    PlaceInTree("", "Server", 0);
    WriteConfigTreeLine(file);
    Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
    for (Subsystem* s : parts) {
      if (s->IsReloadNeeded()) continue;
      if (!s->WriteConfigTree(file)) return false;
    }
    return true;
  });
}

bool ManagedServer::ReadConfigTreeFile(std::string& text) {
  return ConfigTreeFile(m_sServerName).Read(text);
}

void ManagedServer::WriteTreeStatusScript(GenericObject* node, TextLines& lines) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    // The index is the count of lines so far, so numbering runs on through the recursion: 0, 1, 2
    // from an empty list.
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus('" +
                    child->GetNodeKey() + "'," + std::to_string(child->GetSubtreeStatus()) + ");\n");
    WriteTreeStatusScript(child, lines);
  }
}
