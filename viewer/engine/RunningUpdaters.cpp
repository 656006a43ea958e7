/*
 * Keeps one process-wide count under a mutex and wakes waiters when it falls to zero. Each held
 * token stands for one count, which passes on by move and is given back through finished.
 */
#include "RunningUpdaters.h"

#include <chrono>

std::mutex RunningUpdaters::mutex_;
std::condition_variable RunningUpdaters::idle_;
int RunningUpdaters::running_ = 0;

RunningUpdaters::Token& RunningUpdaters::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    // Gives back this token's own count first; overwriting held_ would strand it and waitForAll
    // would never return.
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void RunningUpdaters::Token::release() {
  if (!held_) return;
  // Cleared first, so a later release or the destructor cannot decrement twice.
  held_ = false;
  RunningUpdaters::finished();
}

RunningUpdaters::Token RunningUpdaters::take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++running_;
  Token token;
  token.held_ = true;
  return token;
}

int RunningUpdaters::count() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void RunningUpdaters::finished() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void RunningUpdaters::waitForAll(const std::function<void(int running)>& waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_ == 0) return;
  if (waiting) {
    const int running = running_;
    // The caller logs; never hold the lock across its call.
    lock.unlock();
    waiting(running);
    lock.lock();
  }
  // The predicate is tested before sleeping, so a finish during the unlocked callback isn't
  // missed.
  idle_.wait(lock, [] { return running_ == 0; });
}

bool RunningUpdaters::waitFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return running_ == 0; });
}
