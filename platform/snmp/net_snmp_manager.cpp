#include "platform/snmp/net_snmp_manager.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

namespace platform::snmp {

namespace {

std::mutex g_openMutex;
bool g_bLibrarySetUp = false;  // under g_openMutex
// Set by the stop; a waiting request looks at it at least every kCancelLookMs.
std::atomic<bool> g_bCancelled{false};
constexpr int kCancelLookMs = kCancelBoundMs;
// Every sleep of a request's wait, and every request sent, since the process started.
std::atomic<uint64_t> g_waitWakeUps{0};
std::atomic<uint64_t> g_requestsSent{0};

// Called with g_openMutex held, before the first open.
void InitLibrary() {
  if (g_bLibrarySetUp) return;
  g_bLibrarySetUp = true;
  // The manager works with numeric identifiers only: no MIB modules, no configuration
  // files, and nothing written below the library's persistent-state folder.
  setenv("MIBS", "", 0);
  setenv("MIBDIRS", "", 0);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
  // The library's certificate index is set up at start whatever the flags above say; a
  // persistent folder that cannot exist keeps it from creating one below /var/lib.
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, "/dev/null");
  // The library takes the locale from the environment; the process keeps its own (numbers
  // and the character classes of the answers must not follow the environment).
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string locale = current != nullptr ? current : "C";
  init_snmp("tav");
  std::setlocale(LC_ALL, locale.c_str());
}

// One request's wait, kept by its session: the library may still report on a request
// that was given up (at the close), so the place it reports to lives as long as the handle.
// The answer is taken out of the library's PDU while it reports, before the library frees it.
struct PendingRequest {
  int reqid = 0;
  bool waiting = false;
  int status = STAT_ERROR;
  Reply reply;  // the answer, once status is STAT_SUCCESS
};

void CopyValue(const netsnmp_variable_list* pVar, VarBind* pOut);

int OnResponse(int operation, netsnmp_session*, int reqid, netsnmp_pdu* pdu, void* magic) {
  auto* pending = static_cast<PendingRequest*>(magic);
  if (reqid != pending->reqid || !pending->waiting) return 1;
  // A retry going out (or a connection made) only tells; the request still waits.
  if (operation == NETSNMP_CALLBACK_OP_RESEND || operation == NETSNMP_CALLBACK_OP_CONNECT) return 1;
  pending->waiting = false;
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
    pending->reply.errorStatus = static_cast<int>(pdu->errstat);
    pending->reply.errorIndex = static_cast<int>(pdu->errindex);
    pending->status = STAT_SUCCESS;
    // Nothing may be thrown through the library's frames: an answer that cannot be held
    // fails like one the library could not copy.
    try {
      if (pdu->variables != nullptr) CopyValue(pdu->variables, &pending->reply.var);
    } catch (const std::bad_alloc&) {
      pending->reply.Clear();
      pending->status = STAT_ERROR;
    }
  } else {
    pending->status = operation == NETSNMP_CALLBACK_OP_TIMED_OUT ? STAT_TIMEOUT : STAT_ERROR;
  }
  return 1;
}

// The library's synchronous exchange, waited for in slices so that a stop ends it: sends
// `pdu` (always consumed) and answers STAT_SUCCESS with the answer in pending->reply,
// STAT_TIMEOUT, STAT_ERROR, or -1 when the requests were cancelled meanwhile.
int Exchange(void* pHandle, PendingRequest* pending, netsnmp_pdu* pdu) {
  pending->reqid = 0;
  pending->waiting = false;
  pending->status = STAT_ERROR;
  pending->reply.Clear();
  if (g_bCancelled.load(std::memory_order_acquire)) {
    snmp_free_pdu(pdu);
    return -1;
  }
  pending->waiting = true;
  pending->reqid = snmp_sess_async_send(pHandle, pdu, OnResponse, pending);
  if (pending->reqid != 0) g_requestsSent.fetch_add(1, std::memory_order_relaxed);
  if (pending->reqid == 0) {
    snmp_free_pdu(pdu);  // not sent: still ours
    pending->waiting = false;
    return STAT_ERROR;
  }
  netsnmp_transport* transport = snmp_sess_transport(pHandle);
  const int sock = transport != nullptr ? transport->sock : -1;
  netsnmp_large_fd_set fds;
  netsnmp_large_fd_set_init(&fds, FD_SETSIZE);
  bool cancelled = false;
  while (pending->waiting) {
    if (g_bCancelled.load(std::memory_order_acquire)) {
      cancelled = true;
      break;
    }
    // block = 1 on the way in: the library only ever lowers the time-out it is handed, so
    // it must start from "no limit"; it answers with block = 0 and the time until the
    // request's next retry or time-out is due. The wait sleeps until then, until the
    // answer arrives, or for one cancel look, whichever comes first.
    int count = 0, block = 1;
    timeval left{};
    NETSNMP_LARGE_FD_ZERO(&fds);
    snmp_sess_select_info2_flags(pHandle, &count, &fds, &left, &block, NETSNMP_SELECT_NOALARMS);
    int waitMs = kCancelLookMs;
    if (!block) {
      // Rounded up: woken a little early, the retry would not be due yet and the wait
      // would go round again for nothing.
      const long leftMs = left.tv_sec * 1000L + (left.tv_usec + 999) / 1000;
      if (leftMs < waitMs) waitMs = static_cast<int>(leftMs < 0 ? 0 : leftMs);
    }
    g_waitWakeUps.fetch_add(1, std::memory_order_relaxed);
    pollfd p = {sock, POLLIN, 0};
    const int ready = poll(&p, sock >= 0 ? 1 : 0, waitMs);
    if (ready > 0) {
      snmp_sess_read2(pHandle, &fds);
    } else if (ready == 0) {
      snmp_sess_timeout(pHandle);  // retries or times out what is due; nothing else
    } else if (errno != EINTR) {
      pending->waiting = false;
      break;
    }
  }
  netsnmp_large_fd_set_cleanup(&fds);
  if (cancelled) return -1;
  return pending->status;
}

void CopyValue(const netsnmp_variable_list* pVar, VarBind* pOut) {
  pOut->name.assign(pVar->name, pVar->name + pVar->name_length);
  pOut->type = pVar->type;
  switch (pVar->type) {
    case ASN_INTEGER:
      if (pVar->val.integer != nullptr) pOut->number = static_cast<int32_t>(*pVar->val.integer);
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
      if (pVar->val.integer != nullptr) pOut->number = static_cast<uint32_t>(*pVar->val.integer);
      break;
    case ASN_COUNTER64:
      if (pVar->val.counter64 != nullptr) {
        uint64_t v = (static_cast<uint64_t>(pVar->val.counter64->high & 0xFFFFFFFFu) << 32) |
                     (pVar->val.counter64->low & 0xFFFFFFFFu);
        pOut->number = static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull);
      }
      break;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
      if (pVar->val.string != nullptr && pVar->val_len > 0)
        pOut->bytes.assign(pVar->val.string, pVar->val.string + pVar->val_len);
      break;
    case ASN_OBJECT_ID:
      if (pVar->val.objid != nullptr)
        pOut->oidValue.assign(pVar->val.objid, pVar->val.objid + pVar->val_len / sizeof(oid));
      break;
    default:
      break;
  }
}

class NetSnmpSession : public ManagerSession {
 public:
  explicit NetSnmpSession(void* pHandle) : m_pHandle(pHandle) {}
  ~NetSnmpSession() override {
    if (m_pHandle != nullptr) snmp_sess_close(m_pHandle);
  }

  bool Request(PduKind kind, const Oid& name, Reply* pReply, int* pOsError) override {
    pReply->Clear();
    if (m_pHandle == nullptr || name.empty() || name.size() > MAX_OID_LEN) {
      *pOsError = EINVAL;
      return false;
    }
    netsnmp_pdu* pPdu = snmp_pdu_create(kind == PduKind::Get ? SNMP_MSG_GET : SNMP_MSG_GETNEXT);
    if (pPdu == nullptr) {
      *pOsError = ENOMEM;
      return false;
    }
    oid request[MAX_OID_LEN];
    for (size_t i = 0; i < name.size(); ++i) request[i] = name[i];
    snmp_add_null_var(pPdu, request, name.size());

    const int status = Exchange(m_pHandle, &m_pending, pPdu);  // consumes pPdu
    bool bAnswered = false;
    if (status == -1) {
      *pOsError = ECANCELED;
    } else if (status == STAT_SUCCESS) {
      // Swapped, not moved: the caller's former storage becomes the next answer's, so a
      // session asked again and again allocates nothing for it.
      std::swap(*pReply, m_pending.reply);
      bAnswered = true;
    } else if (status == STAT_TIMEOUT) {
      *pOsError = ETIMEDOUT;
    } else {
      int sysErr = 0, libErr = 0;
      char* pText = nullptr;
      snmp_sess_error(m_pHandle, &sysErr, &libErr, &pText);
      std::free(pText);
      *pOsError = sysErr != 0 ? sysErr : EIO;
    }
    return bAnswered;
  }

  bool Close(int* pOsError) override {
    if (m_pHandle == nullptr) return true;
    if (snmp_sess_close(m_pHandle) == 0) {
      *pOsError = EIO;
      return false;
    }
    m_pHandle = nullptr;
    return true;
  }

 private:
  void* m_pHandle;  // net-snmp single-session handle; null once closed
  PendingRequest m_pending;  // the last request's wait; the library reports into it
};

}  // namespace

std::unique_ptr<ManagerSession> NetSnmpManager::Open(const OpenParams& params, int* pOsError) {
  std::string host;
  int port = 0;
  if (!SplitAgent(params.agent, &host, &port)) {
    *pOsError = EINVAL;
    return nullptr;
  }
  // Always UDP: an agent text never chooses another transport of the library.
  std::string peer = host.find(':') != std::string::npos
                         ? "udp6:[" + host + "]:" + std::to_string(port)
                         : "udp:" + host + ":" + std::to_string(port);
  std::string community = params.community;

  std::lock_guard<std::mutex> lock(g_openMutex);
  InitLibrary();
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_1;
  session.peername = peer.data();
  session.community = reinterpret_cast<u_char*>(community.data());
  session.community_len = community.size();
  session.timeout = static_cast<long>(params.timeoutMs) * 1000L;
  session.retries = params.retries;
  void* pHandle = snmp_sess_open(&session);
  if (pHandle == nullptr) {
    int sysErr = 0, libErr = 0;
    char* pText = nullptr;
    snmp_error(&session, &sysErr, &libErr, &pText);
    std::free(pText);
    *pOsError = sysErr != 0 ? sysErr : EHOSTUNREACH;
    return nullptr;
  }
  return std::make_unique<NetSnmpSession>(pHandle);
}

void SetUpNetSnmpLibrary() {
  std::lock_guard<std::mutex> lock(g_openMutex);
  InitLibrary();
}

void CancelRequests() { g_bCancelled.store(true, std::memory_order_release); }

void ResumeRequests() { g_bCancelled.store(false, std::memory_order_release); }

WaitCounts ReadWaitCounts() {
  return {g_requestsSent.load(std::memory_order_relaxed), g_waitWakeUps.load(std::memory_order_relaxed)};
}

Manager& NetSnmpManagerInstance() {
  static NetSnmpManager* s_pManager = new NetSnmpManager();  // never destroyed: used until exit
  return *s_pManager;
}

}  // namespace platform::snmp
