// The firmware updater threads that are writing to a camera right now.
//
// Quitting the viewer while an updater writes firmware would leave the
// camera without a working firmware, so the controller waits, before it
// deletes the cameras, until no updater runs (without a time limit; an
// updater is never terminated).
//
// An updater counts as running from the moment its Token is taken until the
// Token is released. Take it on the thread that starts the updater, before
// the thread is started, move it into the thread object and release it as the
// last step of the thread's run(). A Token that is never taken cannot be
// waited for.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class RunningUpdaters {
 public:
  // One running updater; move-only; released by release() or destruction.
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { release(); }

    void release();
    bool held() const { return held_; }

   private:
    friend class RunningUpdaters;
    bool held_ = false;
  };

  // Counts one more running updater.
  static Token take();
  // Updaters running now.
  static int count();
  // Returns once no updater runs. `waiting` is called once, before the
  // first wait, when one runs (the caller logs why it waits).
  static void waitForAll(const std::function<void(int running)>& waiting = {});
  // Waits at most `milliseconds` for no updater to run; true when none runs.
  static bool waitFor(int milliseconds);

 private:
  static void finished();

  static std::mutex mutex_;
  static std::condition_variable idle_;
  static int running_;
};
