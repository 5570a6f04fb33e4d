// MoveState: the state change of the two socket classes.
//
// A socket's state is an atomic int that any thread may change. A change to
// the state it already has is no change, and its final state (shutdown) is
// never left. MoveState makes the change in one compare-and-exchange loop,
// so two threads cannot both see themselves making the same change, and
// tells whether it happened: only then does the socket announce it.
#pragma once

#include <atomic>

namespace dvnet {

// Sets `state` to `next` unless it is `next` already or `final`; true when
// it did.
inline bool MoveState(std::atomic<int>& state, int next, int final) {
  int current = state.load();
  do {
    if (current == final || current == next) return false;
  } while (!state.compare_exchange_weak(current, next));
  return true;
}

}  // namespace dvnet
