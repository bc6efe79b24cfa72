#include "engine/status/performance_event.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "platform/clock/clock.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"

namespace {

// The product key that holds the user interface's language.
constexpr const char* kLanguageKey = "Software\\DV\\Kelvador Capacity Analyzer";
// Only the path counts with the web client: the receiver is always this machine's event port.
constexpr const char* kEventUrl = "http://127.0.0.1:280/tvxevent";
constexpr const char* kCategoryHeader = "TvxEventCategory:RUXEvent";

struct JapaneseName {
  const char* pszName;
  const char* pszJapanese;
};
const JapaneseName kJapaneseNames[] = {
    {"Server", "サーバ"},
    {"Memory", "メモリ"},
    {"CPU", "CPU"},
    {"PCISubsystem", "PCI サブシステム"},
    {"Storage", "ストレージ"},
    {"NIC", "NIC"},
};

// What the state callback hands back to Post.
struct PostContext {
  FILE* pEventLog;  // the open event log, the web library's to use
  int iStatus;      // the receiver's answer, 0 when none came
};

std::atomic<KLUVHandle> g_hWebServer{nullptr};

// Characters that XML 1.0 does not allow anywhere in a document.
bool IsForbiddenInXml(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Text for an element or a double-quoted attribute; white space other than the blank goes
// as a character reference, which an attribute would otherwise turn into a blank.
std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (!IsForbiddenInXml(static_cast<unsigned char>(c))) out += c;
    }
  }
  return out;
}

// Text for the inside of a CDATA section: a "]]>" in the text closes the section after its
// "]]" and opens a new one for the ">", so the reader gets the text back whole.
std::string CdataText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "]]>") == 0) {
      out += "]]]]><![CDATA[>";
      i += 2;
    } else if (!IsForbiddenInXml(static_cast<unsigned char>(text[i]))) {
      out += text[i];
    }
  }
  return out;
}

// The clock seam has whole seconds; the name's milliseconds come from the system clock.
int CurrentMilliseconds() {
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
}

}  // namespace

PerformanceEvent::PerformanceEvent() = default;
PerformanceEvent::~PerformanceEvent() = default;

bool PerformanceEvent::IsJapanese() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE_TEXT, kLanguageKey, "Language") == "ja";
}

GateLock& PerformanceEvent::GetEventPostLock() {
  static GateLock lock;
  return lock;
}

void PerformanceEvent::SetWebServerHandle(KLUVHandle handle) { g_hWebServer = handle; }

void PerformanceEvent::SetSubsystemName(const std::string& name) {
  m_sSubsystemName = name;
  if (!IsJapanese()) return;
  for (const auto& entry : kJapaneseNames) {
    if (name == entry.pszName) {
      m_sSubsystemName = entry.pszJapanese;
      return;
    }
  }
}

std::string PerformanceEvent::MakeFileName(const std::tm& t, int milliseconds) {
  return std::to_string(t.tm_mon + 1) + std::to_string(t.tm_mday) + std::to_string(t.tm_year + 1900) +
         std::to_string(t.tm_hour) + std::to_string(t.tm_min) + std::to_string(t.tm_sec) +
         std::to_string(milliseconds);
}

std::string PerformanceEvent::MakeFileName() {
  return MakeFileName(platform::clock::LocalTime(platform::clock::Now()), CurrentMilliseconds());
}

std::string PerformanceEvent::GetEventText(std::time_t eventTime) const {
  std::tm utc = platform::clock::UtcTime(eventTime);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<event>\n";
  text += "<category>Performance Status Change</category>\n";
  text += "<id>Normal to Minor</id>\n";
  text += "<category_description>Empty</category_description>\n";
  text += "<severity>" + std::to_string(m_iSeverity) + "</severity>\n";
  text += "<source_ip>" + XmlText(m_sSourceAddress) + "</source_ip>\n";
  text += "<devname>Empty</devname>\n";
  text += std::string("<timestamp>") + stamp + "</timestamp>\n";
  text += "<description>Empty</description>\n";
  text += "<event_specific>\n";
  text += "<subsystem name=\"" + XmlText(m_sSubsystemName) + "\">\n";
  text += "<prev_status>" + std::to_string(m_iPreviousStatus) + "</prev_status>\n";
  text += "<overall_status>" + std::to_string(m_iOverallStatus) + "</overall_status>\n";
  text += "<explanation><![CDATA[" + CdataText(m_sExplanation) + "]]></explanation>\n";
  text += "</subsystem>\n";
  text += "</event_specific>\n";
  text += "</event>\n";
  return text;
}

std::string PerformanceEvent::EventFilePath() const {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + m_sFileName + ".xml");
}

bool PerformanceEvent::WriteEventFile() {
  m_tEventTime = platform::clock::Now();
  m_sFileName = MakeFileName(platform::clock::LocalTime(m_tEventTime), CurrentMilliseconds());
  const std::string path = EventFilePath();
  // A half-written event must not reach the receiver: the file is written whole or not at all.
  std::string error;
  return platform::file::WriteWholeFile(path, GetEventText(m_tEventTime), 0644, error);
}

void PerformanceEvent::DeleteEventFile() { std::remove(EventFilePath().c_str()); }

int PerformanceEvent::PostCallback(KLUVClient* client) {
  const std::string line = std::string(kCategoryHeader) + "\r\n";
  auto* context = static_cast<PostContext*>(KLUVClientGetUserObject(client));
  switch (KLUVClientState(client)) {
    case KLUV_CLIENT_SEND_HEADERS: {
      uint32_t sent = 0;
      KLUVClientSendBytes(client, line.data(), static_cast<uint32_t>(line.size()), &sent);
      break;
    }
    case KLUV_CLIENT_STATUS: {
      int status = KLUVClientStatus(client);
      if (context != nullptr) context->iStatus = status;
      break;
    }
    case KLUV_CLIENT_HEADER:
      KLUVClientHeader(client);
      break;
    case KLUV_CLIENT_BODY: {
      int cache = 0;
      KLUVClientCacheBuffer(client, &cache);
      break;
    }
    default:
      break;
  }
  return 1;
}

bool PerformanceEvent::Post() {
  GateLockGuard guard(GetEventPostLock());
  if (!WriteEventFile()) {
    Log("PerformanceEvent::Post - event file " + EventFilePath() + " could not be written");
    return false;
  }
  const std::string logPath = platform::paths::Join(GetExtensionBase(), "\\htm\\EventLog.txt");
  PostContext context{std::fopen(logPath.c_str(), "a+"), 0};
  const std::string filePath = EventFilePath();
  int answered = KLUVClientPostUrl(g_hWebServer.load(), kEventUrl, "text/xml", filePath.c_str(),
                                   &PerformanceEvent::PostCallback, &context);
  if (context.pEventLog != nullptr) std::fclose(context.pEventLog);
  DeleteEventFile();
  bool taken = answered == 1 && context.iStatus >= 200 && context.iStatus < 300;
  if (!taken) {
    Log("PerformanceEvent::Post - the event receiver did not take the event of " + m_sSourceAddress +
        " (answer " + std::to_string(context.iStatus) + ")");
  }
  return taken;
}
