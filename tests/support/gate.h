// Test support: a gate that stand-in jobs on other threads wait at until the
// test opens it, so a test holds a job in the middle of its work without
// sleeping. Open, Close and Wait may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace dvtest {

class Gate {
 public:
  // Lets every waiting and later caller of Wait through.
  void Open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = true;
    m_opened.notify_all();
  }
  // Holds later callers of Wait again.
  void Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
  }
  // Returns once the gate is open.
  void Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_opened.wait(guard, [this] { return m_open; });
  }
  // Returns once the gate is open, or after `limit`; true when it opened.
  template <class Duration>
  bool WaitAtMost(Duration limit) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_opened.wait_for(guard, limit, [this] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_opened;
  bool m_open = false;
};

}  // namespace dvtest
