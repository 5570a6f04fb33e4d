// RingBuffer: the byte ring buffer that serves as the threaded socket's send
// queue (net/global_socket.h).
//
// Bytes are appended with Add and taken out in order with Get. The storage
// starts at the initial size and, when the initial and maximum sizes differ,
// grows on demand by 30 percent of its capacity (or to the size needed,
// whichever is larger), never beyond the maximum; data that would not fit is
// refused and nothing of it is stored. One byte of the storage always stays
// free, so a buffer of 10,000 bytes holds 9,999 before it has to grow.
//
// Locking: in-use lock 0 guards the positions and the storage; Add, GetCount
// and a consuming Get take it themselves. A non-consuming Get (a peek) does
// not: its caller must hold in-use lock 0 (EnterInUse(0) ... LeaveInUse(0)).
// The pointer lock is held while the storage is being replaced. Locks 1 and 2
// exist for callers that want them; nothing here uses them.
//
// The notify event (not owned) is set after every Add; the socket uses it to
// wake its send thread. Storage comes from malloc; a failed allocation is
// reported as a refusal (false), never as a stop of the process. Sizes and
// positions are longs; nothing of them leaves the process.
#pragma once

#include <pthread.h>

class SyncEvent;

class RingBuffer {
 public:
  RingBuffer(long initialSize, long maxSize);
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Creates the locks and allocates m_capacity bytes of storage; false when
  // the allocation fails. The buffer is then empty: one that can grow (initial
  // size differs from the maximum) allocates on the first Add; one that cannot
  // refuses every Add.
  bool InitBuffer();
  // Appends len bytes (-1: the zero-terminated text at data). The lock flag
  // is ignored: Add always takes in-use lock 0. False when the data is
  // refused (does not fit and the storage cannot grow), nothing stored.
  bool Add(const void* data, long len, bool lock = true);
  // Copies len bytes (-1: all stored bytes) from the front into *out, which
  // is allocated with malloc (len + 3 bytes, the last three zero) when it is
  // null; the caller frees it. False, nothing copied, when fewer bytes are
  // stored. With consume the bytes are removed; without, they stay (see the
  // locking note above).
  bool Get(void** out, long len, bool consume);
  // Grows the storage to at least size bytes, keeping the stored bytes in
  // order at its start. With lock the call takes in-use lock 0 itself.
  bool Expand(long size, bool lock);
  // Number of stored bytes.
  long GetCount();
  // Current storage size in bytes.
  long GetCapacity();
  // Drops every stored byte, keeping the storage.
  void Discard();
  // Releases the storage (the buffer is empty afterwards).
  void ClearBuffer();
  void SetNotify(SyncEvent* notify);

  // In-use locks, index 0 to 2; other indexes are ignored.
  void EnterInUse(int i);
  void LeaveInUse(int i);
  void InitializeInUse(int i);
  void DeleteInUse(int i);
  // The pointer lock.
  void InitSemaphore();
  void DeleteSemaphore();
  bool GetSemaphore();
  void ReleaseSemaphore();
  // Takes the pointer lock and records tag as its holder.
  bool bPointerAccess(int tag);
  // Clears the holder's tag and releases the pointer lock.
  void ReleasePointer();

 private:
  static constexpr int kInUseLocks = 3;

  long StoredLocked() const;
  void CopyOut(char* dst, long len) const;

  long m_pointerTag;
  pthread_mutex_t m_inUse[kInUseLocks];
  bool m_inUseReady[kInUseLocks];
  pthread_mutex_t m_pointerLock;
  bool m_pointerLockReady;
  long m_readPos;
  long m_writePos;
  long m_capacity;
  char* m_data;
  long m_maxCapacity;
  bool m_expandable;
  long m_growth;
  SyncEvent* m_notify;
};
