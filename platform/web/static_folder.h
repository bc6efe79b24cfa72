// One folder of files served under a URL prefix, with the extension that decides each
// answer's headers. Resolving confines every request to the folder: "..", "." (also
// percent-encoded, which arrives decoded), NUL bytes and the file writer's working files
// find nothing. A link in the folder that the administrator made (owned by root or by the user
// the service runs as, as a folder linked to a bigger disk) is followed wherever it leads;
// anyone else's finds nothing unless it ends inside the folder. Immutable after construction;
// any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/web/extension_control_block.h"

namespace platform::web {

class StaticFolder {
 public:
  StaticFolder(std::string prefix, std::string folder, ExtensionProc extension);

  const std::string& Prefix() const { return m_sPrefix; }
  const std::string& Folder() const { return m_sFolder; }
  const ExtensionProc& Extension() const { return m_extension; }

  // The real path of the regular file that `relative` (the decoded URL path below the
  // prefix, "images/a.gif") names inside the folder, through the links it may follow; nullopt
  // when there is none.
  std::optional<std::string> Resolve(const std::string& relative) const;

  // The part of `path` below `prefix` ("/TAV/a.htm" -> "a.htm", "/TAV" -> ""), compared
  // without regard to case; nullopt when the path is not under the prefix.
  static std::optional<std::string> Below(const std::string& prefix, const std::string& path);

 private:
  std::string m_sPrefix;
  std::string m_sFolder;
  ExtensionProc m_extension;
};

}  // namespace platform::web
