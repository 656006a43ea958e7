// Scripted fakes for the library binding: a FakeSdk fills every pointer of an
// OptavosdkAdapter with a fake that records the call (name and arguments, in
// order, from any thread) and then runs what the test scripted for it, or
// answers 0 (a fake camera handle for OcCreateOptavoCamDevice, nothing for
// the functions without a result). One FakeSdk at a time.
//
//   doubles::FakeSdk sdk(adapter);
//   sdk.returns<&OptavosdkAdapter::fpOcOpen>(-1);
//   sdk.script<&OptavosdkAdapter::fpOcGetGamma>([](OptavoCam*, double& v) { v = 2.2; return 0; });
//   sdk.unbind<&OptavosdkAdapter::fpOcSetGamma>();  // as if missing from the library
//   QCOMPARE(sdk.calls(), QStringList{"OcOpen(cam, 0)"});
//
// Arguments are recorded as text: numbers and enums as numbers, the fake
// handle as "cam", input texts in quotes, an OpFormat as "640x480@30/1"
// (width x height @ frame rate / format), buffers as "buf" and out
// references as "&"; a null pointer as "null".
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "OptavosdkAdapter.h"

namespace doubles {

class FakeSdk;

namespace detail {

template <typename T>
QString argumentText(const T& value);

template <typename Member>
struct FakeSignature;
template <typename Class, typename Result, typename... Args>
struct FakeSignature<Result (*Class::*)(Args...)> {
  using Function = std::function<Result(Args...)>;
};

void record(const char* name, QStringList arguments);
OptavoCam* fakeHandle();

// The fake behind one pointer member of the adapter.
template <auto Member,
          typename Pointer = std::remove_reference_t<decltype(std::declval<OptavosdkAdapter&>().*Member)>>
struct Fake;

template <auto Member, typename Result, typename... Args>
struct Fake<Member, Result (*)(Args...)> {
  static inline const char* label = "";
  static inline std::function<Result(Args...)> handler;

  static Result call(Args... args) {
    record(label, QStringList{argumentText<Args>(args)...});
    if (handler) return handler(std::forward<Args>(args)...);
    if constexpr (std::is_same_v<Result, OptavoCam*>)
      return fakeHandle();
    else if constexpr (!std::is_void_v<Result>)
      return Result{};
  }
};

}  // namespace detail

class FakeSdk {
 public:
  explicit FakeSdk(OptavosdkAdapter& adapter);
  ~FakeSdk();
  FakeSdk(const FakeSdk&) = delete;
  FakeSdk& operator=(const FakeSdk&) = delete;

  // The handle the fake OcCreateOptavoCamDevice returns.
  static OptavoCam* handle() { return detail::fakeHandle(); }

  // Runs `function` (same signature as the library's) for every later call.
  template <auto Member, typename Function>
  void script(Function function) {
    detail::Fake<Member>::handler = std::move(function);
  }

  // Makes every later call answer `value`.
  template <auto Member, typename Value>
  void returns(Value value) {
    detail::Fake<Member>::handler = [value](auto&&...) { return value; };
  }

  // Leaves the pointer null, as when the name is missing from the library.
  template <auto Member>
  void unbind() {
    adapter_.*Member = nullptr;
  }

  // Calls so far, oldest first, as "Name(arg, arg)".
  QStringList calls() const;
  // Calls of one function so far.
  QStringList calls(const QString& name) const;
  void clearCalls();

 private:
  friend void detail::record(const char* name, QStringList arguments);

  OptavosdkAdapter& adapter_;
  mutable std::mutex mutex_;
  QStringList calls_;
};

namespace detail {

template <typename T>
QString argumentText(const T& value) {
  using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>) {
    return QStringLiteral("&");
  } else if constexpr (std::is_same_v<Plain, OptavoCam*>) {
    if (!value) return QStringLiteral("null");
    return value == fakeHandle() ? QStringLiteral("cam") : QStringLiteral("other cam");
  } else if constexpr (std::is_same_v<Plain, const char*>) {
    return value ? QLatin1Char('"') + QString::fromUtf8(value) + QLatin1Char('"') : QStringLiteral("null");
  } else if constexpr (std::is_pointer_v<Plain>) {
    return value ? QStringLiteral("buf") : QStringLiteral("null");
  } else if constexpr (std::is_enum_v<Plain>) {
    return QString::number(static_cast<long long>(value));
  } else if constexpr (std::is_floating_point_v<Plain>) {
    return QString::number(value);
  } else if constexpr (std::is_integral_v<Plain>) {
    return QString::number(static_cast<long long>(value));
  } else if constexpr (std::is_same_v<Plain, OpFormat>) {
    return QStringLiteral("%1x%2@%3/%4")
        .arg(value.width)
        .arg(value.height)
        .arg(value.framerate)
        .arg(static_cast<int>(value.format));
  } else {
    static_assert(sizeof(Plain) == 0, "no text for this argument type");
  }
}

}  // namespace detail

}  // namespace doubles
