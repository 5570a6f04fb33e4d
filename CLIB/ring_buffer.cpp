// RingBuffer: the byte ring buffer with in-use locks, a pointer lock and bounded growth.
#include "CLIB/ring_buffer.h"

#include <cstdlib>
#include <cstring>

#include "CLIB/sync_event.h"

namespace {
// Percent of the current capacity added per growth step, counted in whole hundreds of bytes. A
// capacity of 10,000 grows by 30 * 100 to 13,000, while one below 100 grows by nothing, so the
// size that Add asks for decides.
constexpr long kGrowthPercent = 30;
// Holder tag recorded under the pointer lock while Expand replaces the storage.
constexpr int kExpandTag = 342;
}  // namespace

// A non-positive initial size gives empty storage, and the maximum is raised to the capacity when
// it is smaller. Example: (-5, 100) gives capacity 0, maximum 100 and a growable buffer; (10000,
// 10000) stays at 10,000 bytes.
RingBuffer::RingBuffer(long initialSize, long maxSize)
    : m_pointerTag(0),
      m_inUseReady{false, false, false},
      m_pointerLockReady(false),
      m_readPos(0),
      m_writePos(0),
      m_capacity(initialSize > 0 ? initialSize : 0),
      m_data(nullptr),
      m_maxCapacity(maxSize > m_capacity ? maxSize : m_capacity),
      m_expandable(initialSize != maxSize),
      m_growth(kGrowthPercent),
      m_notify(nullptr) {
  InitBuffer();
}

// ClearBuffer takes in-use lock 0, so the storage must be released before the locks are destroyed.
RingBuffer::~RingBuffer() {
  ClearBuffer();
  for (int i = 0; i < kInUseLocks; ++i) DeleteInUse(i);
  DeleteSemaphore();
}

// Locks that already exist are not created again, so a second call only allocates when storage is
// missing. A failed allocation leaves capacity 0.
bool RingBuffer::InitBuffer() {
  for (int i = 0; i < kInUseLocks; ++i) InitializeInUse(i);
  InitSemaphore();
  if (m_data != nullptr) return true;
  if (m_capacity == 0) return true;
  m_data = static_cast<char*>(malloc(static_cast<size_t>(m_capacity)));
  if (m_data == nullptr) {
    m_capacity = 0;
    return false;
  }
  return true;
}

// The caller holds in-use lock 0. With capacity 10, read 7 and write 3 the bytes wrap: 10 - 7 + 3
// = 6 stored.
long RingBuffer::StoredLocked() const {
  if (m_writePos >= m_readPos) return m_writePos - m_readPos;
  return m_capacity - m_readPos + m_writePos;
}

// Copies from the read position to the end, then the rest from the start: capacity 10, read 7, len
// 6 copies 3 + 3. Neither position changes.
void RingBuffer::CopyOut(char* dst, long len) const {
  if (len <= 0) return;
  long first = m_capacity - m_readPos;
  if (first > len) first = len;
  memcpy(dst, m_data + m_readPos, static_cast<size_t>(first));
  if (len > first) memcpy(dst + first, m_data, static_cast<size_t>(len - first));
}

bool RingBuffer::Add(const void* data, long len, bool /*lock*/) {
  if (data == nullptr) return false;
  if (len == -1) len = static_cast<long>(strlen(static_cast<const char*>(data)));
  if (len < 0) return false;
  EnterInUse(0);
  long stored = StoredLocked();
  // Free space equal to len is not enough. Capacity 10 with 4 stored has 6 free, and 6 more bytes
  // would bring write back onto read, which reads as empty.
  if (m_capacity - stored <= len) {
    // One byte always stays free, so the storage must reach stored + len + 1.
    bool fits = len < m_maxCapacity && stored < m_maxCapacity - len;
    // Asks for capacity + len, or for the maximum when that sum would pass it, and never for less
    // than stored + len + 1. Example: capacity 10, maximum 100, 4 stored, len 6 asks for 16.
    long want = 0;
    if (fits) {
      want = len > m_maxCapacity - m_capacity ? m_maxCapacity : m_capacity + len;
      if (want < stored + len + 1) want = stored + len + 1;
    }
    // Expand is called without taking lock 0, because Add already holds it.
    if (!fits || !Expand(want, false)) {
      LeaveInUse(0);
      return false;
    }
  }
  const char* src = static_cast<const char*>(data);
  // Skipping len 0 avoids the modulo when the capacity is 0.
  if (len > 0) {
    long first = m_capacity - m_writePos;
    if (first > len) first = len;
    memcpy(m_data + m_writePos, src, static_cast<size_t>(first));
    if (len > first) memcpy(m_data, src + first, static_cast<size_t>(len - first));
    m_writePos = (m_writePos + len) % m_capacity;
  }
  if (m_notify != nullptr) m_notify->Set();
  LeaveInUse(0);
  return true;
}

bool RingBuffer::Get(void** out, long len, bool consume) {
  if (out == nullptr || len < -1) return false;
  if (consume) EnterInUse(0);
  long stored = StoredLocked();
  if (len == -1) len = stored;
  if (len > stored) {
    if (consume) LeaveInUse(0);
    return false;
  }
  // A buffer supplied by the caller must hold len bytes; nothing is appended to it.
  if (*out == nullptr) {
    char* fresh = static_cast<char*>(malloc(static_cast<size_t>(len) + 3));
    if (fresh == nullptr) {
      if (consume) LeaveInUse(0);
      return false;
    }
    fresh[len] = fresh[len + 1] = fresh[len + 2] = 0;
    *out = fresh;
  }
  CopyOut(static_cast<char*>(*out), len);
  if (consume) {
    // Guarded as in Add: with capacity 0 only len 0 can pass, and the modulo is then skipped.
    if (len > 0) m_readPos = (m_readPos + len) % m_capacity;
    LeaveInUse(0);
  }
  return true;
}

bool RingBuffer::Expand(long size, bool lock) {
  if (!m_expandable || size > m_maxCapacity) return false;
  if (lock) EnterInUse(0);
  // Shrinking is refused. A size equal to the capacity still reallocates, to at least the grown
  // size.
  if (size < m_capacity) {
    if (lock) LeaveInUse(0);
    return false;
  }
  // A non-positive m_growth adds its magnitude in bytes instead of a percentage.
  long long grown = m_growth > 0
                        ? static_cast<long long>(m_capacity) + m_growth * (m_capacity / 100)
                        : static_cast<long long>(m_capacity) - m_growth;
  long long target = grown > size ? grown : size;
  // The maximum bounds the storage itself, not only the size asked for.
  if (target > m_maxCapacity) target = m_maxCapacity;
  long newCapacity = static_cast<long>(target);

  // At least one byte is allocated, so a zero target still gets a block.
  char* fresh = static_cast<char*>(malloc(static_cast<size_t>(newCapacity > 0 ? newCapacity : 1)));
  if (fresh == nullptr) {
    if (lock) LeaveInUse(0);
    return false;
  }
  // When the pointer lock cannot be taken, the new block is freed and the storage is left as it
  // was.
  if (!bPointerAccess(kExpandTag)) {
    free(fresh);
    if (lock) LeaveInUse(0);
    return false;
  }
  // Peeking through Get lays the stored bytes out in order from 0. Capacity 10 with read 7 and
  // write 3 becomes capacity 16 with read 0 and write 6.
  long count = StoredLocked();
  void* dst = fresh;
  if (m_data != nullptr) Get(&dst, count, false);
  free(m_data);
  m_data = fresh;
  m_capacity = newCapacity;
  m_readPos = 0;
  m_writePos = count;
  ReleasePointer();
  if (lock) LeaveInUse(0);
  return true;
}

long RingBuffer::GetCount() {
  EnterInUse(0);
  long stored = StoredLocked();
  LeaveInUse(0);
  return stored;
}

long RingBuffer::GetCapacity() {
  EnterInUse(0);
  long capacity = m_capacity;
  LeaveInUse(0);
  return capacity;
}

void RingBuffer::Discard() {
  EnterInUse(0);
  // Any two equal positions mean empty, so 0 serves as well as the old ones.
  m_readPos = m_writePos = 0;
  LeaveInUse(0);
}

void RingBuffer::ClearBuffer() {
  EnterInUse(0);
  // Afterwards a buffer that cannot grow refuses every Add.
  free(m_data);
  m_data = nullptr;
  m_capacity = 0;
  m_readPos = m_writePos = 0;
  LeaveInUse(0);
}

void RingBuffer::SetNotify(SyncEvent* notify) {
  EnterInUse(0);
  m_notify = notify;
  LeaveInUse(0);
}

void RingBuffer::EnterInUse(int i) {
  // When the mutex failed to initialize, entering and leaving do nothing and the caller runs
  // unlocked.
  if (i >= 0 && i < kInUseLocks && m_inUseReady[i]) pthread_mutex_lock(&m_inUse[i]);
}

void RingBuffer::LeaveInUse(int i) {
  if (i >= 0 && i < kInUseLocks && m_inUseReady[i]) pthread_mutex_unlock(&m_inUse[i]);
}

void RingBuffer::InitializeInUse(int i) {
  if (i < 0 || i >= kInUseLocks || m_inUseReady[i]) return;
  // The ready flag records success, so DeleteInUse destroys only mutexes that were created.
  m_inUseReady[i] = pthread_mutex_init(&m_inUse[i], nullptr) == 0;
}

void RingBuffer::DeleteInUse(int i) {
  if (i < 0 || i >= kInUseLocks || !m_inUseReady[i]) return;
  pthread_mutex_destroy(&m_inUse[i]);
  m_inUseReady[i] = false;
}

void RingBuffer::InitSemaphore() {
  if (!m_pointerLockReady) m_pointerLockReady = pthread_mutex_init(&m_pointerLock, nullptr) == 0;
}

void RingBuffer::DeleteSemaphore() {
  if (!m_pointerLockReady) return;
  pthread_mutex_destroy(&m_pointerLock);
  m_pointerLockReady = false;
}

bool RingBuffer::GetSemaphore() {
  return m_pointerLockReady && pthread_mutex_lock(&m_pointerLock) == 0;
}

void RingBuffer::ReleaseSemaphore() {
  if (m_pointerLockReady) pthread_mutex_unlock(&m_pointerLock);
}

// Fails when the pointer lock was never created, which makes Expand refuse.
bool RingBuffer::bPointerAccess(int tag) {
  if (!GetSemaphore()) return false;
  m_pointerTag = tag;
  return true;
}

void RingBuffer::ReleasePointer() {
  m_pointerTag = 0;
  ReleaseSemaphore();
}
