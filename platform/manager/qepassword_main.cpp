// The management server's password tool, as the set-up and the services call it:
//   qepassword -r -x ENTRY              removes the entry (status 3 when the store does not
//                                       hold it, or no store is set: nothing to remove)
//   qepassword -a -x ENTRY [-f FILE]    adds it, the value being the first line of FILE (a
//                                       file only its owner may read) or of standard input;
//                                       a value is never taken from the arguments
//   qepassword -e HOST                  prints the store's key (made and written on the first call)
//   qepassword -l -x ENTRY -k KEY       prints the entry's value
// Exit status 0 done, 1 failed (no store, unknown entry, wrong key, a store that cannot be
// locked, read or written: the reason on standard error), 2 usage, 3 no such entry to remove.
// Each call holds the store's shared-edit lock (its folder's) from its read to its write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/file/shared_file_edit.h"
#include "platform/file/whole_file_writer.h"
#include "platform/manager/manager_settings.h"
#include "platform/manager/password_store.h"

namespace {

using platform::manager::PasswordStore;

int Usage(const char* why) {
  std::cerr << "qepassword: " << why << "\n"
            << "usage: qepassword -r -x ENTRY | -a -x ENTRY [-f FILE] | -e HOST | -l -x ENTRY -k KEY\n";
  return 2;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadFd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > 65536) break;
  }
  return text;
}

// The value file must be a regular file of this user that no one else may read or write.
bool ReadValueFile(const std::string& path, std::string* value) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_uid == geteuid();
  if (ok) *value = FirstLine(ReadFd(fd));
  close(fd);
  return ok;
}

bool ValidEntry(const std::string& entry) {
  return !entry.empty() && entry.find_first_of("=\r\n") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::manager::LogCall("qepassword", args);

  char action = 0;
  std::string entry, key, host, file;
  bool haveEntry = false, haveKey = false, haveFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string* into, bool* seen) {
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      if (seen != nullptr) *seen = true;
      return true;
    };
    if (a == "-r" || a == "-a" || a == "-l") {
      if (action != 0) return Usage("one action at a time");
      action = a[1];
    } else if (a == "-e") {
      if (action != 0) return Usage("one action at a time");
      action = 'e';
      if (!next(&host, nullptr)) return Usage("-e needs a host name");
    } else if (a == "-x") {
      if (!next(&entry, &haveEntry)) return Usage("-x needs an entry name");
    } else if (a == "-k") {
      if (!next(&key, &haveKey)) return Usage("-k needs the key");
    } else if (a == "-f") {
      if (!next(&file, &haveFile)) return Usage("-f needs a file");
    } else {
      return Usage("unknown argument");
    }
  }
  if (action == 0) return Usage("no action");
  if (action != 'e' && !haveEntry) return Usage("-x ENTRY is needed");
  if (haveEntry && entry.find('=') != std::string::npos)
    return Usage("a value is read from standard input or from a file (-f), never from the arguments");
  if (haveEntry && !ValidEntry(entry)) return Usage("bad entry name");

  constexpr int kNoSuchEntry = 3;
  std::string path = platform::manager::PasswordStorePath();
  if (path.empty()) {
    std::cerr << "qepassword: no password store is set\n";
    return action == 'r' ? kNoSuchEntry : 1;  // a store that is not there holds no entry to remove
  }
  // Every call reads, changes and writes the store whole: the set-up and both services call
  // this tool while others may run, so each call holds the store's shared-edit lock from the
  // read to the write, and one that cannot take it edits nothing.
  platform::file::SharedFileEdit edit(path);
  if (!edit.Held()) {
    std::cerr << "qepassword: the password store " << path << " cannot be locked for editing: "
              << platform::file::ReasonText(edit.Error()) << "\n";
    return 1;
  }
  PasswordStore store(path);
  std::string error;
  if (!store.Load(error)) {
    std::cerr << "qepassword: the password store " << path << " cannot be read: " << error << "\n";
    return 1;
  }

  switch (action) {
    case 'e': {
      // The key is written once, when it is made; asking for it again changes nothing.
      const bool fresh = !store.HasKey();
      std::string k = store.Key();
      if (fresh && !store.Save()) {
        std::cerr << "qepassword: the password store cannot be written\n";
        return 1;
      }
      std::cout << k << "\n";
      return 0;
    }
    case 'l': {
      if (!haveKey) return Usage("-k KEY is needed");
      std::optional<std::string> value = store.Get(entry);
      if (key != store.Key() || !value) {
        std::cerr << "qepassword: no such entry, or a wrong key\n";
        return 1;
      }
      std::cout << *value << "\n";
      return 0;
    }
    case 'r':
      if (!store.Get(entry)) {
        std::cerr << "qepassword: the store holds no " << entry << "\n";
        return kNoSuchEntry;
      }
      store.Remove(entry);
      break;
    case 'a': {
      std::string value;
      if (haveFile) {
        if (!ReadValueFile(file, &value)) {
          std::cerr << "qepassword: the value file cannot be read, or others may read it\n";
          return 1;
        }
      } else {
        value = FirstLine(ReadFd(0));
      }
      store.Set(entry, value);
      break;
    }
  }
  if (!store.Save()) {
    std::cerr << "qepassword: the password store cannot be written\n";
    return 1;
  }
  return 0;
}
