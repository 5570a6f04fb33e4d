// CProxySocket: request texts and the mapping of socket events.
#include "net/proxy_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/strings.h"

namespace {
// Both formats end with an optional extra header line (always empty here),
// so the header closes with the blank line right after "Pragma: no-cache".
const char kGetFormat[] =
    "GET %s HTTP/1.0\r\n"
    "User-Agent: Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.8.1.3) Gecko/20061201 "
    "Firefox/2.0.0.3 (Ubuntu-feisty)\r\n"
    "Accept: */*\r\n"
    "Host: %s\r\n"
    "Connection: close\r\n"
    "Pragma: no-cache\r\n"
    "%s\r\n";

// The POST text adds Content-Length from the body's byte count; SendHeader appends the body itself
// after the blank line, outside the format.
const char kPostFormat[] =
    "POST %s HTTP/1.0\r\n"
    "Accept: */*\r\n"
    "Accept-Language: es\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Proxy-Connection: close\r\n"
    "Connection: close\r\n"
    "User-Agent: Mozilla/5.0 (X11; U; Linux i686; es-ES; rv:1.8.1.1) Gecko/20060601 "
    "Firefox/2.0.0.1 (Ubuntu-edgy)\r\n"
    "Host: %s\r\n"
    "Content-Length: %lu\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "%s\r\n";

// Requests whose header, body and terminating NUL fit in this many bytes are composed on the
// stack; longer ones use a heap buffer.
constexpr size_t kRequestBlock = 2048;

char* CopyText(const char* text) { return text != nullptr ? strdup(text) : nullptr; }
}  // namespace

CProxySocket::CProxySocket()
    : m_psState(PS_IDLE), m_requestKind(PS_GET), m_psError(0), m_host(nullptr), m_url(nullptr),
      m_port(0) {}

CProxySocket::~CProxySocket() {
  // Shutdown comes first, so vChangeState raises no more events and GlobalSocketEvent ignores what
  // the socket still reports during teardown.
  vChangeState(PS_SHUTDOWN);
  xclrstr(&m_host);
  xclrstr(&m_url);
  StopWorkers();
}

void CProxySocket::vChangeState(int state) {
  int current = m_psState.load();
  // The compare-exchange loop lets only one caller perform a given change; a failed exchange
  // reloads current and tests again, and shutdown is never left.
  do {
    if (current == PS_SHUTDOWN || current == state) return;
  } while (!m_psState.compare_exchange_weak(current, state));
  // The event is raised only for a real change, and never for shutdown, since the derived object
  // may then be going away.
  if (state != PS_SHUTDOWN) ProxySocketEvent(PS_EV_STATE, nullptr, 0);
}

int CProxySocket::Disconnect(unsigned long waitMs) { return CGlobalSocket::Disconnect(waitMs); }

bool CProxySocket::DirectGet(const char* url) {
  m_requestKind = PS_GET;
  return DirectConnect(nullptr, 0, url);
}

bool CProxySocket::DirectPost(const char* url, const char* body) {
  m_requestKind = PS_POST;
  // The previous body is dropped first, so a null body sends Content-Length 0.
  m_postBody.Resize(0);
  if (body != nullptr && !m_postBody.Add(body)) {
    m_psError = GS_ERR_BUFFER;
    return false;
  }
  return DirectConnect(nullptr, 0, url);
}

bool CProxySocket::DirectConnect(const char* host, int port, const char* url) {
  // Only an idle object starts a request; otherwise PS_ERR_STATE is set and nothing else changes.
  if (m_psState.load() != PS_IDLE) {
    m_psError = PS_ERR_STATE;
    return false;
  }
  xclrstr(&m_host);
  xclrstr(&m_url);
  m_host = CopyText(host);
  m_url = CopyText(url);
  m_port = port;
  // With a URL, its host and port replace those passed in; the parsed path is freed because the
  // request line carries the whole URL.
  if (m_url != nullptr) {
    char* path = nullptr;
    bool parsed = ParseUrl(m_url, &m_host, &path, &m_port);
    xclrstr(&path);
    if (!parsed) {
      m_psError = PS_ERR_PARAM;
      return false;
    }
  }
  // A URL without a host, or a direct call with port 0, fails here before any connect.
  if (m_host == nullptr || m_host[0] == 0 || m_port <= 0) {
    m_psError = PS_ERR_PARAM;
    return false;
  }

  m_psError = 0;
  vChangeState(PS_NEGOTIATING);
  if (!Connect(m_host, m_port)) {
    m_psError = GetLastErrorNumber();
    vChangeState(PS_IDLE);
    return false;
  }
  // Normally the socket's own change to connected has led here already; a
  // connection that has ended meanwhile stays idle.
  int negotiating = PS_NEGOTIATING;
  if (m_psState.compare_exchange_strong(negotiating, PS_ESTABLISHED))
    ProxySocketEvent(PS_EV_STATE, nullptr, 0);
  if (m_url != nullptr && !SendHeader()) {
    int error = GetLastErrorNumber();
    // A server that closed before the request could be queued has ended the
    // exchange; the derived class learns that from the state change. Any
    // other refusal means the request never left.
    if (error != GS_ERR_STATE) {
      Disconnect(0);
      vChangeState(PS_IDLE);
      m_psError = error;
      return false;
    }
  }
  m_psError = 0;
  return true;
}

bool CProxySocket::SendHeader() {
  if (m_url == nullptr || m_host == nullptr) {
    m_psError = PS_ERR_PARAM;
    return false;
  }
  bool post = m_requestKind == PS_POST;
  unsigned long bodyLength = post ? m_postBody.m_dwLength : 0;
  // This first snprintf only measures: with a null buffer and size 0 it returns the header's
  // length, excluding the NUL.
  int headerLength = post ? snprintf(nullptr, 0, kPostFormat, m_url, m_host, bodyLength, "")
                          : snprintf(nullptr, 0, kGetFormat, m_url, m_host, "");
  if (headerLength < 0) {
    m_psError = PS_ERR_PARAM;
    return false;
  }
  // For example, a 300-byte header with a 50-byte body gives 350, which fits the 2048-byte block;
  // a 2000-byte body gives 2300, which needs the heap.
  size_t total = static_cast<size_t>(headerLength) + bodyLength;
  char block[kRequestBlock];
  char* request = block;
  if (total + 1 > sizeof block) {
    request = static_cast<char*>(malloc(total + 1));
    if (request == nullptr) {
      m_psError = GS_ERR_BUFFER;
      return false;
    }
  }
  if (post) {
    // The size leaves room for the NUL that snprintf writes; memcpy then overwrites it with the
    // body's first byte, and Send takes total bytes, so no NUL goes out.
    snprintf(request, static_cast<size_t>(headerLength) + 1, kPostFormat, m_url, m_host, bodyLength,
             "");
    if (bodyLength > 0) memcpy(request + headerLength, m_postBody.m_pData, bodyLength);
  } else {
    snprintf(request, static_cast<size_t>(headerLength) + 1, kGetFormat, m_url, m_host, "");
  }
  bool sent = Send(request, static_cast<long>(total));
  if (request != block) free(request);
  if (!sent) m_psError = GetLastErrorNumber();
  return sent;
}

void CProxySocket::GlobalSocketEvent(int code, char* data, long len) {
  // Socket events are dropped after shutdown, so none reaches a derived class that is being
  // destroyed.
  if (m_psState.load() == PS_SHUTDOWN) return;
  if (code == GS_EV_STATE) {
    // Only the idle and connected socket states are mapped; any other socket state leaves the
    // proxy state unchanged.
    int state = GetState();
    if (state == GS_IDLE) {
      vChangeState(PS_IDLE);
    } else if (state == GS_CONNECTED) {
      vChangeState(PS_ESTABLISHED);
    }
  } else if (code == GS_EV_DATA) {
    ProxySocketEvent(PS_EV_DATA, data, len);
  }
}
