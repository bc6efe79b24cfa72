#include "platform/snmp/net_snmp_manager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace platform::snmp {

namespace {

std::mutex g_openMutex;

// Called with g_openMutex held, before the first open.
void InitLibrary() {
  static bool s_bDone = false;
  if (s_bDone) return;
  s_bDone = true;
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
  init_snmp("tav");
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
    *pReply = Reply();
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

    netsnmp_pdu* pResponse = nullptr;
    int status = snmp_sess_synch_response(m_pHandle, pPdu, &pResponse);  // frees pPdu
    bool bAnswered = false;
    if (status == STAT_SUCCESS && pResponse != nullptr) {
      pReply->errorStatus = static_cast<int>(pResponse->errstat);
      pReply->errorIndex = static_cast<int>(pResponse->errindex);
      if (pResponse->variables != nullptr) CopyValue(pResponse->variables, &pReply->var);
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
    if (pResponse != nullptr) snmp_free_pdu(pResponse);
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

Manager& NetSnmpManagerInstance() {
  static NetSnmpManager* s_pManager = new NetSnmpManager();  // never destroyed: used until exit
  return *s_pManager;
}

}  // namespace platform::snmp
