// BackgroundRequest: runs one account request on a thread of its own so that
// the window stays alive while the server is asked, and passes the request's
// end to the user-interface thread through a pipe, as BackgroundDeployment
// (deployment/background_deploy.h) does for the deployment.
//
// The user-interface thread starts the job (Start), watches NotifyFd
// (XtAppAddInput) and reads the end with Poll, which never waits. The job
// returns its end as a value (RequestEnd, with the account request's answer)
// and writes no process-wide state; the end passes from the job's thread to
// the reader under a lock, so once Poll has reported the end the reader has
// all of it.
//
// A request against a server that never answers lasts as long as the
// transport's waits. Abandon (also done by the destructor) leaves such a job
// to itself and never waits: the thread is detached and keeps the pipe and
// the job in a share of its own, which it drops when the job returns.
// Nothing the job does afterwards reaches the object or its owner (its end is
// dropped unread), and the process may end while the job still waits on the
// network. The job must therefore own what it uses (values captured by
// copy). WaitForAbandoned lets a caller (a test) wait until every abandoned
// job has returned.
//
// The thread is a detached BackgroundThread and the pipe a NotifyPipe
// (util/background_thread.h, util/notify_pipe.h).
//
// Ownership: the object is used from one thread, the one that made it; the
// job runs on the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "protocol/account_requests.h"  // AccountAnswer

// How a request ended: its result, its failure code (RequestResult::Code; 0
// after success) and, for an account request, its answer.
struct RequestEnd {
  RequestEnd() = default;
  RequestEnd(bool accepted, int32_t failureCode) : ok(accepted), code(failureCode) {}
  explicit RequestEnd(AccountAnswer accountAnswer)
      : ok(accountAnswer.Accepted()), code(accountAnswer.result.Code()),
        answer(std::move(accountAnswer)) {}

  bool ok = false;
  int32_t code = 0;
  AccountAnswer answer;
};

class BackgroundRequest {
 public:
  using Job = std::function<RequestEnd()>;

  BackgroundRequest();
  ~BackgroundRequest();
  BackgroundRequest(const BackgroundRequest&) = delete;
  BackgroundRequest& operator=(const BackgroundRequest&) = delete;

  // Makes the pipe and starts the job on a new thread; false when either
  // cannot be made (then nothing runs and the caller may run the job
  // itself). Once per object.
  bool Start(Job job);
  // Becomes readable when the job has ended; -1 before Start and after
  // Abandon.
  int NotifyFd() const;
  // True once the job has ended, with its end in *end; reads without
  // waiting. False while it runs, before Start and after Abandon.
  bool Poll(RequestEnd* end);
  // Leaves a job that is still running to itself (see above); nothing
  // happens when none runs. Poll reports nothing afterwards.
  void Abandon();

  // Waits until every job abandoned so far has returned, at most timeoutMs;
  // true when none is left.
  static bool WaitForAbandoned(unsigned timeoutMs);

 private:
  struct Shared;
  // The job's thread: runs the job, passes its end on and lets go of its
  // share.
  static void RunJob(std::shared_ptr<Shared> share);

  std::shared_ptr<Shared> m_shared;
  bool m_ended = false;
  RequestEnd m_end;
};
