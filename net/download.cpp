// CDownload: blocking GET and POST over CProxySocket.
#include "net/download.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/log.h"

namespace {
constexpr unsigned kDefaultWaitPeriodMs = 30000;

constexpr uint64_t kGrowthStepMax = 8u << 20;
constexpr size_t kFileWriteBlock = 64u << 10;
constexpr size_t kHugeAdviceMin = 4u << 20;

// Lets the kernel back a large response block with huge pages: collecting a
// response of hundreds of megabytes otherwise spends much of its time taking
// one page fault per 4 KiB. The range reaches from the page that holds the
// block's start to the end of its usable size; for a block of its own mapping
// that is the whole mapping, so the advice sticks to it when it grows (a
// partial range would split the mapping and stop it from growing in place).
// Only a hint: a failure changes nothing.
void AdviseHugePages(char* data) {
  if (data == nullptr) return;
  size_t usable = malloc_usable_size(data);
  if (usable < kHugeAdviceMin) return;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + usable) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Appends to a response that may grow to hundreds of megabytes. CSimpleBuffer's
// Add grows to the exact size needed, which for a stream of 4,096-byte blocks
// is one reallocation (and, with some allocators, one full copy) per block;
// so the block is grown ahead (Reserve) by a quarter of its size, at most
// 8 MiB at a time (the room added is resident once written, and a large
// response should not carry much more than it needs). Near the 32-bit limit,
// where the step no longer fits, Add's exact growth takes over.
bool AppendGrowing(CSimpleBuffer& buffer, const char* data, uint32_t len) {
  const uint64_t need = static_cast<uint64_t>(buffer.m_dwLength) + len;
  const uint32_t capacity = buffer.Capacity();
  if (need > capacity) {
    uint64_t step = std::min<uint64_t>(buffer.m_dwAllocated / 4, kGrowthStepMax);
    uint64_t want = std::min<uint64_t>(std::max<uint64_t>(capacity + step, need), UINT32_MAX);
    if (want > need && buffer.Reserve(static_cast<uint32_t>(want)))
      AdviseHugePages(buffer.m_pData);
  }
  return buffer.Add(data, len);
}
}  // namespace

CDownload::CDownload() : CDownload(kDefaultWaitPeriodMs) {}

CDownload::CDownload(unsigned waitPeriodMs)
    : m_evDone(false),
      m_responseFailed(false),
      m_progressHook(nullptr),
      m_progressContext(nullptr),
      m_waitPeriodMs(waitPeriodMs ? waitPeriodMs : kDefaultWaitPeriodMs) {
  pthread_mutex_init(&m_responseLock, nullptr);
}

CDownload::~CDownload() {
  // The workers must be gone before this object's parts are destroyed.
  StopWorkers();
  pthread_mutex_destroy(&m_responseLock);
}

uint32_t CDownload::ResponseLength() {
  pthread_mutex_lock(&m_responseLock);
  uint32_t length = m_response.m_dwLength;
  pthread_mutex_unlock(&m_responseLock);
  return length;
}

void CDownload::SetProgressHook(ProgressHook hook, void* context) {
  pthread_mutex_lock(&m_responseLock);
  m_progressHook = hook;
  m_progressContext = context;
  pthread_mutex_unlock(&m_responseLock);
}

void CDownload::ProxySocketEvent(int code, char* data, long len) {
  if (code == PS_EV_DATA) {
    pthread_mutex_lock(&m_responseLock);
    bool failed = m_responseFailed;
    if (!failed && len > 0 && !AppendGrowing(m_response, data, static_cast<uint32_t>(len)))
      failed = m_responseFailed = true;
    ProgressHook hook = m_progressHook;
    void* context = m_progressContext;
    long received = static_cast<long>(m_response.m_dwLength);
    pthread_mutex_unlock(&m_responseLock);
    // A response that cannot be held is abandoned at once.
    if (failed) Disconnect(0);
    else if (hook != nullptr && len > 0) hook(received, context);
  } else if (code == PS_EV_STATE) {
    // The end of the connection completes the call, also when nothing
    // arrived: the caller then reports DL_EMPTY instead of waiting.
    if (GetProxyState() == PS_IDLE) m_evDone.Set();
  }
}

int CDownload::Fetch(const char* url, const char* body, bool post, uint32_t* bodyOffset) {
  m_evDone.Reset();
  pthread_mutex_lock(&m_responseLock);
  m_response.Resize(0);
  m_responseFailed = false;
  pthread_mutex_unlock(&m_responseLock);

  bool started = post ? DirectPost(url, body != nullptr ? body : "") : DirectGet(url);
  if (!started) return DL_NOCONNECT;

  for (;;) {
    uint32_t before = ResponseLength();
    int rc = m_evDone.TimedWait(m_waitPeriodMs);
    if (rc == 0) break;
    if (rc == ETIMEDOUT) {
      if (ResponseLength() > before) continue;
      Disconnect(0);
      vChangeState(PS_IDLE);
      return DL_TIMEOUT;
    }
    Log("Pthread_con_timedwaid error\n");
    break;
  }
  // After this the workers hold nothing of the connection any more, so the
  // response can be read without its lock.
  Disconnect(0);
  vChangeState(PS_IDLE);

  if (m_responseFailed) return DL_NOMEMORY;
  // Nothing at all is DL_EMPTY however the connection ended (a server that
  // closes without reading the request resets it); a reset after some bytes
  // means the response is cut short.
  if (m_response.m_dwLength == 0) return DL_EMPTY;
  if (GetLinkError() != 0) return DL_BROKEN;
  // The response may hold zero bytes anywhere: search its whole length.
  const char* blank = static_cast<const char*>(
      memmem(m_response.m_pData, m_response.m_dwLength, "\r\n\r\n", 4));
  *bodyOffset = blank != nullptr ? static_cast<uint32_t>(blank - m_response.m_pData) + 4
                                 : m_response.m_dwLength;
  return DL_OK;
}

int CDownload::FetchToBuffer(const char* url, const char* body, bool post, CSimpleBuffer* out) {
  if (out == nullptr) return DL_NOCONNECT;
  out->Resize(0);
  uint32_t offset = 0;
  int rc = Fetch(url, body, post, &offset);
  if (rc != DL_OK) return rc;
  if (!out->Add(m_response.m_pData + offset, m_response.m_dwLength - offset)) return DL_NOMEMORY;
  return DL_OK;
}

int CDownload::DownloadToBuffer(const char* url, CSimpleBuffer* out) {
  return FetchToBuffer(url, nullptr, false, out);
}

int CDownload::PostToBuffer(const char* url, const char* body, CSimpleBuffer* out) {
  return FetchToBuffer(url, body, true, out);
}

int CDownload::DownloadToFile(const char* url, const char* path) {
  if (path == nullptr || path[0] == 0) return DL_NOCONNECT;
  uint32_t offset = 0;
  int rc = Fetch(url, nullptr, false, &offset);
  if (rc != DL_OK) return rc;

  // The body is written straight from the raw response.
  const char* body = m_response.m_pData + offset;
  size_t length = m_response.m_dwLength - offset;
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return DL_WRITEFAILED;
  // In blocks: one huge write is much slower than a run of moderate ones.
  size_t written = 0;
  while (written < length) {
    size_t n = std::min(length - written, kFileWriteBlock);
    ssize_t w = write(fd, body + written, n);
    if (w > 0) {
      written += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (close(fd) != 0 || written < length) return DL_WRITEFAILED;
  return DL_OK;
}
