/*
 * Answers the requests of the device pages with pieces of script. Each tag parses its parameters,
 * lets LockedDevice find and lock the server or enclosure they name, and copies what it needs into
 * a list of strings. RunTag writes that list after the tag's body has returned, when the lock is
 * gone, so slow output never holds up a device. Device pointers and nodes may be used only between
 * a successful Found() and the release; values wanted later must be copied first. An unknown or
 * still busy device mostly yields an empty answer.
 */
#include "engine/web/device_page_tags.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/server/managed_server.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/web/device_lookup.h"
#include "foundation/request_parameters.h"
#include "foundation/cwolk_exception.h"
#include "foundation/database_lookups.h"
#include "foundation/js_escape.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace {

// The pieces of one answer, each written with one call of the page writer once the device
// is unlocked; only copies of the device's values go into it.
using Answer = std::vector<std::string>;

// Used for every GET and for a post without a mask. Its length is no limit on the graphs, since
// GraphMaskCharacter answers 1 beyond the end.
constexpr const char* kAllGraphs = "111111111111111111111";

// Request fields may be null, and building a std::string from a null pointer is undefined; here
// they become empty text.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The result is a complete single-quoted script literal, so callers add no quotes of their own.
std::string Quoted(const std::string& text) { return "'" + JsEscape(text) + "'"; }

std::string Int(int value) { return std::to_string(value); }

// Runs one tag: whatever goes wrong inside stays inside this request (logged, nothing
// written); the device lock is released on every path by LockedDevice.
int RunTag(const char* tag, WebRequest* request, PageWriter write, const std::function<void(Answer&)>& body) {
  Answer answer;
  try {
    body(answer);
  } catch (const std::exception& e) {
    Log(std::string(tag) + " - exception: " + e.what());
    // Pieces gathered before the failure are dropped, so the page gets either the whole answer or
    // nothing, never half a script.
    answer.clear();
  } catch (const CWOLKException& e) {
    Log(std::string(tag) + " - exception " + Int(e.GetCode()));
    answer.clear();
  } catch (...) {
    Log(std::string(tag) + " - unknown exception");
    answer.clear();
  }
  // The piece is an argument of "%s" and not the format itself; otherwise a percent sign in a
  // device name would be taken as a conversion.
  for (const std::string& piece : answer) write(request, "%s", piece.c_str());
  // The result is 0 after an exception too, so the caller cannot tell a failure from an empty
  // answer.
  return 0;
}

enum class DeviceKind { None, Server, Enclosure };

// Just these two spellings of each kind count; "SERVER", for example, gives None, for which
// LockedDevice looks up and locks nothing.
DeviceKind KindOf(const std::string& deviceType) {
  if (deviceType == "server" || deviceType == "Server") return DeviceKind::Server;
  if (deviceType == "storage" || deviceType == "Storage") return DeviceKind::Enclosure;
  return DeviceKind::None;
}

// The device a request names, locked while this object lives (or until Release).
class LockedDevice {
 public:
  // A server's serial loses its trailing white space first; an enclosure's is used as sent.
  LockedDevice(DeviceKind kind, std::string serial) {
    // Either lookup may wait for a busy device and returns null if it stays busy or does not
    // exist, so Found() cannot tell these two cases apart.
    if (kind == DeviceKind::Server) {
      TrimRight(serial);
      m_pServer = FindAndLockServer(serial);
    } else if (kind == DeviceKind::Enclosure) {
      m_pEnclosure = FindAndLockEnclosure(serial);
    }
  }
  // The device of the request's device_type and device_key.
  explicit LockedDevice(const DecodedQuery& query)
      : LockedDevice(KindOf(query.GetParam("device_type")), query.GetParam("device_key")) {}
  // Takes over a lock the caller already holds; null is allowed and leaves the object empty.
  explicit LockedDevice(ManagedServer* lockedServer) : m_pServer(lockedServer) {}
  // A copy would unlock the same device a second time in its destructor.
  LockedDevice(const LockedDevice&) = delete;
  LockedDevice& operator=(const LockedDevice&) = delete;
  ~LockedDevice() { Release(); }

  // Clearing the pointers makes a second call harmless, which the destructor relies on after an
  // early release. From then on Found() is false and the getters below must not be called.
  void Release() {
    if (m_pServer != nullptr) m_pServer->Unlock();
    if (m_pEnclosure != nullptr) m_pEnclosure->GetLock().Unlock();
    m_pServer = nullptr;
    m_pEnclosure = nullptr;
  }

  bool Found() const { return m_pServer != nullptr || m_pEnclosure != nullptr; }
  ManagedServer* Server() const { return m_pServer; }
  NSEncl* Enclosure() const { return m_pEnclosure; }
  // The cast gives both branches one common type. The result is null when nothing is locked, and
  // Node() would dereference it.
  HardwareComponent* Root() const {
    return m_pServer != nullptr ? static_cast<HardwareComponent*>(m_pServer) : m_pEnclosure;
  }
  // The node of this key, or the device itself when no node below it has the key.
  GenericObject* Node(const std::string& key) const { return Root()->FindNode(key); }

  // This and the following getters take the enclosure whenever there is no server, so without a
  // locked device they would go through a null pointer.
  std::string ConfigTime() const { return m_pServer ? m_pServer->GetConfigTime() : m_pEnclosure->GetConfigTime(); }
  std::string SampleTime() const {
    return m_pServer ? m_pServer->GetDisplaySampleTime() : m_pEnclosure->GetDisplaySampleTime();
  }
  int Timer() const { return m_pServer ? m_pServer->GetSampleSeconds() : m_pEnclosure->GetSampleSeconds(); }
  int Samples() const {
    return m_pServer ? m_pServer->GetAnalysisSamplesSetting() : m_pEnclosure->GetAnalysisSamples();
  }
  bool IsActive() const { return m_pServer ? m_pServer->IsActive() : m_pEnclosure->IsActive(); }

 private:
  ManagedServer* m_pServer = nullptr;
  NSEncl* m_pEnclosure = nullptr;
};

// Tree nodes are components; a bare tree node has no metrics, texts or issues.
HardwareComponent* Component(GenericObject* node) { return dynamic_cast<HardwareComponent*>(node); }

// Numbering starts at 0 on each call, so a tag must gather all its lines in one list first; a
// second call would overwrite the first entries. Two lines "a" and "b" become Inventory[0] = 'a'
// and Inventory[1] = 'b'.
void AddInventoryLines(const std::vector<std::string>& lines, Answer& answer) {
  for (size_t i = 0; i < lines.size(); ++i)
    answer.push_back("Inventory[" + std::to_string(i) + "] = " + Quoted(lines[i]) + "\n");
}

// A tree-file line as an answer's arguments. The file escapes only what keeps its quoted
// texts valid; an answer also escapes "<" and "'", which the line holds only inside its
// double-quoted texts, where "\x3C" and "\'" read back as the same characters.
std::string TreeAnswerArguments(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 8);
  for (char c : line) {
    // A script reads exactly two hex digits after \x, so "<C" becomes "\x3CC" and still reads back
    // as "<C". Backslashes already in the line are left alone, because the file has escaped them.
    if (c == '<') out += "\\x3C";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out;
}

// Whole lines of a configuration-tree file, trailing white space removed; a final line
// end adds no empty line. False when the file cannot be opened.
bool ReadTreeLines(const std::string& path, std::vector<std::string>& lines) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);
  size_t start = 0;
  // "a\r\nb\n" has 5 characters: the start moves from 0 to 3 to 5 and the loop ends with "a" and
  // "b". An empty line in the middle is kept as an empty string, so later lines keep their index.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // A last line without a line end runs to the end of the content; the start then lands one past
    // it, which also ends the loop.
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    lines.push_back(TrimRight(line));
    start = end + 1;
  }
  return true;
}

// The casts are needed because tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together: "GE" and "GETS" pass the loop against "GET" but fail here.
  return i == a.size() && b[i] == '\0';
}

// The mask character that closes graph `index`: a digit of the mask, or 1 ("shown") for a
// position past its end or a character that is not a digit (it goes into the script as it is).
char GraphMaskCharacter(const std::string& mask, size_t index) {
  if (index >= mask.size() || !std::isdigit(static_cast<unsigned char>(mask[index]))) return '1';
  return mask[index];
}

}  // namespace

// Accepts the request and writes nothing.
int AdminConnect(WebRequest*, PageWriter) { return 0; }

// Sends the whole tree, one TreeDetails for each line of the device's tree file, followed by the
// configuration time that TreeUpdate later compares with the page's.
int TreeInput(WebRequest* request, PageWriter write) {
  return RunTag("TreeInput", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string deviceKey = query.GetParam("device_key");
    const std::string deviceType = query.GetParam("device_type");

    // Asked before the device is looked up, so that with the database down the page gets its errno
    // at once instead of first waiting for a busy device.
    const bool bReachable = IsProductDatabaseReachable();
    LogDetail("start", bReachable ? "1" : "0");
    if (!bReachable) {
      answer.push_back("errno=0;\n ");
      return;
    }

    // The file is read under the device's lock: its writer rewrites it under the same lock.
    DeviceKind kind = KindOf(deviceType);
    // For a type that is neither server nor storage this locks nothing, and the last branch below
    // picks the path.
    LockedDevice device(kind, deviceKey);
    std::string path;
    std::string configTime;
    if (kind == DeviceKind::Server) {
      if (!device.Found()) return;
      path = ManagedServer::ConfigTreeFilePath(device.Server()->GetServerName());
      configTime = device.ConfigTime();
    } else if (kind == DeviceKind::Enclosure) {
      if (!device.Found()) return;
      // The request's key can serve in the path because the lookup has just matched it, unchanged,
      // with the enclosure's serial.
      path = NSEncl::ConfigTreeFilePath(device.Enclosure()->GetName(), deviceKey);
      configTime = device.ConfigTime();
    } else {
      // Uses the tree file of an empty server name; the configuration time stays empty, so the
      // answer ends with cfg_time=''.
      path = ManagedServer::ConfigTreeFilePath("");
    }
    std::vector<std::string> lines;
    const bool bRead = ReadTreeLines(path, lines);
    // The lines and the time are copies taken under one lock and therefore belong together; the
    // escaping below no longer needs the device.
    device.Release();
    if (!bRead) return;
    for (size_t i = 0; i < lines.size(); ++i)
      answer.push_back("Tree[" + std::to_string(i) + "] = new TreeDetails(" + TreeAnswerArguments(lines[i]) + ");\n");
    answer.push_back("cfg_time=" + Quoted(configTime) + ";\n");
  });
}

int TreeUpdate(WebRequest* request, PageWriter write) {
  return RunTag("TreeUpdate", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string pageConfigTime = query.GetParam("cfg_time");
    LockedDevice device(query);
    if (!device.Found()) return;
    // The time and the timer are copied here because both are written after the release.
    const std::string configTime = device.ConfigTime();
    const int timer = device.Timer();
    TextLines lines;
    HardwareComponent* root = device.Root();
    if (device.Server() != nullptr)
      ManagedServer::WriteTreeStatusScript(root, lines);
    else
      NSEncl::WriteTreeStatusScript(root, lines);
    // The device itself comes last, at the next free index: after 5 lines it is TreeArray[5]. This
    // holds as long as the status script puts one entry into each line.
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus(" +
                    Quoted(root->GetNodeKey()) + "," + Int(root->GetSubtreeStatus()) + ");\n");
    device.Release();

    // A page that sends no time is never told to reload. If it sends a time other than the
    // device's, it is, and the cfg_time at the end gives it the new value for its next request.
    const bool bReload = !pageConfigTime.empty() && pageConfigTime != configTime;
    answer.push_back(bReload ? "reload_tree=true;\n" : "reload_tree=false;\n");
    answer.push_back("timer=" + Int(timer) + ";\n");
    answer.insert(answer.end(), lines.begin(), lines.end());
    answer.push_back("cfg_time=" + Quoted(configTime) + ";\n");
  });
}

int GetStatusDetails(WebRequest* request, PageWriter write) {
  return RunTag("GetStatusDetails", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string key = query.GetParam("key");
    LockedDevice device(query);
    if (!device.Found()) return;
    GenericObject* node = device.Node(key);
    TextLines lines;
    // A node that is no component adds no details, yet its name, status and action below are still
    // answered.
    if (HardwareComponent* component = Component(node)) component->WriteStatusDetails(lines);
    answer.insert(answer.end(), lines.begin(), lines.end());
    // The lock is kept to the end of this tag, since the node and the device are read down to the
    // last line.
    answer.push_back("sample_Time= " + Quoted(device.SampleTime()) + ";\n");
    answer.push_back("navigation_text=" + Quoted(node->GetNodeName()) + ";\n");
    answer.push_back("status_text=" + Quoted(node->GetStatusMessage()) + ";\n");
    answer.push_back("action_text=" + Quoted(node->GetActionMessage()) + ";\n");
    answer.push_back("timer=" + Int(device.Timer()) + ";\n");
    // The performance value picks the picture: 3 gives '3.gif'.
    answer.push_back("status_meter='" + Int(node->GetPerformance()) + ".gif';\n");
  });
}

int GetCfgIssues(WebRequest* request, PageWriter write) {
  return RunTag("GetCfgIssues", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string key = query.GetParam("key");
    LockedDevice device(query);
    if (!device.Found()) return;
    TextLines issues;
    if (HardwareComponent* component = Component(device.Node(key))) component->ListConfigIssues(issues);
    // The issues are copied strings by now, so numbering and quoting them can happen without the
    // lock.
    device.Release();
    AddInventoryLines(issues, answer);
  });
}

int MenuDetails(WebRequest* request, PageWriter write) {
  return RunTag("MenuDetails", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    LockedDevice device(query);
    if (ManagedServer* server = device.Server()) {
      answer.push_back("server_name = " + Quoted(server->GetServerName()) + ";\n");
      answer.push_back("num_of_samples =" + Int(server->GetAnalysisSamplesSetting()) + ";\n");
      answer.push_back("sampling_freq =" + Int(server->GetSampleSeconds()) + ";\n");
      answer.push_back("mode_of_operation= " + Quoted(server->GetModeName()) + ";\n");
      answer.push_back("server_ip= " + Quoted(server->GetServerIp()) + ";\n");
      answer.push_back("os_name=" + Quoted(server->GetOsName()) + ";\n");
    } else if (NSEncl* enclosure = device.Enclosure()) {
      // An enclosure sends neither server_ip nor os_name, and its mode is '1' or '0' for logging
      // its statistics instead of a mode name.
      answer.push_back("server_name = " + Quoted(enclosure->GetName()) + ";\n");
      answer.push_back("num_of_samples =" + Int(enclosure->GetAnalysisSamples()) + ";\n");
      answer.push_back("sampling_freq =" + Int(enclosure->GetSampleSeconds()) + ";\n");
      answer.push_back(std::string("mode_of_operation= '") + (enclosure->IsLogStatistics() ? "1" : "0") + "';\n");
    }
  });
}

int InventoryDetails(WebRequest* request, PageWriter write) {
  return RunTag("InventoryDetails", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string key = query.GetParam("key");
    LockedDevice device(query);
    if (!device.Found()) return;
    GenericObject* node = device.Node(key);
    TextLines lines;
    if (HardwareComponent* component = Component(node)) {
      component->WriteConfigText(lines);
      // The issues join the same list as the texts so that the numbering runs on: after 4 text
      // lines the spacer is Inventory[4], the heading Inventory[5] and the first issue
      // Inventory[6].
      if (component->HasConfigIssues()) {
        lines.push_back("&nbsp");
        lines.push_back("<!=DVTT_Configuration_Issue_Hdr=RUXMSG>*Configuration Issues<!/DVTT_Configuration_Issue_Hdr>");
        component->ListConfigIssues(lines);
      }
    }
    AddInventoryLines(lines, answer);
    answer.push_back("navigation_text=" + Quoted(node->GetNodeName()) + ";\n");
    answer.push_back("timer=" + Int(device.Timer()) + ";\n");
    answer.push_back("sample_Time= " + Quoted(device.SampleTime()) + ";\n");
    answer.push_back("status_meter='" + Int(node->GetPerformance()) + ".gif';\n");
  });
}

int StaticAnalysis(WebRequest* request, PageWriter write) {
  return RunTag("StaticAnalysis", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    // Only servers have a static analysis, whatever the page says the device is.
    LockedDevice device(DeviceKind::Server, query.GetParam("device_key"));
    if (!device.Found()) return;
    TextLines lines;
    device.Server()->WriteStaticAnalysis(lines);
    // Read before the release, because Timer() needs the locked server.
    const int timer = device.Timer();
    device.Release();
    AddInventoryLines(lines, answer);
    answer.push_back("timer=" + Int(timer) + ";\n");
  });
}

int DeviceMonitored(WebRequest* request, PageWriter write) {
  return RunTag("DeviceMonitored", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    const std::string deviceName = query.GetParam("deviceName");
    std::string serial = query.GetParam("deviceSerialNumber");
    const std::string deviceType = query.GetParam("device_type");
    // Both helpers capture by reference and run only within this body, while the answer and the
    // parameters still exist.
    auto monitored = [&](const std::string& deviceKey, int status, int samples) {
      answer.push_back("monitored = true; \n device_key = " + Quoted(deviceKey) + " ; \n");
      answer.push_back("status=" + Int(status) + ";\n");
      answer.push_back("num_of_samples =" + Int(samples) + ";\n");
    };
    auto notMonitored = [&] { answer.push_back("monitored = false; \n device_name = " + Quoted(deviceName) + "; \n"); };

    if (deviceType == "storage") {
      LockedDevice device(DeviceKind::Enclosure, serial);
      if (NSEncl* enclosure = device.Enclosure())
        monitored(serial, enclosure->GetPerformance(), enclosure->GetAnalyzedSamples());
      else
        notMonitored();
      return;
    }

    std::string guid = query.GetParam("guid");
    TrimRight(guid);
    ManagedServer* server = nullptr;
    // The GUID counts only when no serial was sent: it leads to a device key through the database,
    // and the key to the monitored server. With a serial the database is not asked.
    if (serial.empty()) {
      std::string managementSerial;
      const int32_t deviceKey = LookupManagementDevice(guid, managementSerial);
      // -1 is "no such device", never a key to look for.
      if (deviceKey != -1) server = FindAndLockServerByCorvaneKey(deviceKey);
    } else {
      TrimRight(serial);
      server = FindAndLockServer(serial);
    }
    // Takes over the lock right after the lookup, so it is released even if building the answer
    // throws; for a server that was not found it holds null.
    LockedDevice device(server);
    if (server != nullptr)
      monitored(server->GetSerial(), server->GetPerformance(), server->GetAnalyzedSamples());
    else
      notMonitored();
  });
}

int IsDeviceActive(WebRequest* request, PageWriter write) {
  return RunTag("IsDeviceActive", request, write, [&](Answer& answer) {
    DecodedQuery query(Text(request->pszQueryString));
    if (!IsProductDatabaseReachable()) {
      answer.push_back("errno=0;\n ");
      return;
    }
    // An unknown device type gets no answer at all, whereas a known type whose device is not found
    // gets "Active = false".
    if (KindOf(query.GetParam("device_type")) == DeviceKind::None) return;
    LockedDevice device(query);
    if (!device.Found())
      answer.push_back("Active = false; \n");
    else
      answer.push_back(device.IsActive() ? "Active = true; \n " : "Active = false; \n ");
  });
}

int GetGraphDetails(WebRequest* request, PageWriter write) {
  return RunTag("GetGraphDetails", request, write, [&](Answer& answer) {
    const bool bGet = EqualsNoCase(Text(request->pszMethod), "GET");
    // A GET carries its parameters in the query string, any other method in the posted data; the
    // mask is read from posts only.
    DecodedQuery query(bGet ? Text(request->pszQueryString) : Text(request->pszPostData));
    std::string mask = bGet ? "" : query.GetParam("graph");
    if (mask.empty()) mask = kAllGraphs;
    const std::string key = query.GetParam("key");
    LockedDevice device(query);
    if (!device.Found()) return;
    GenericObject* node = device.Node(key);
    TextLines lines;
    if (HardwareComponent* component = Component(node)) component->WriteGraphDetails(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i % 2 == 0)
        answer.push_back(lines[i]);
      else
        answer.push_back(lines[i] + ", " + GraphMaskCharacter(mask, i / 2) + ")\n");
    }
    answer.push_back("sample_Time= " + Quoted(device.SampleTime()) + ";\n");
    answer.push_back("navigation_text=" + Quoted(node->GetNodeName()) + ";\n");
    answer.push_back("timer=" + Int(device.Timer()) + ";\n");
    answer.push_back("num_of_samples =" + Int(device.Samples()) + ";\n");
    answer.push_back("status_meter='" + Int(node->GetPerformance()) + ".gif';\n");
    // Caught here because RunTag would throw away the whole answer, graphs included; this way only
    // the status text is replaced by -10.
    try {
      answer.push_back("status_text=" + Quoted(node->GetStatusMessage()) + ";\n");
    } catch (const CWOLKException&) {
      answer.push_back("status_text= -10; ");
    }
  });
}
