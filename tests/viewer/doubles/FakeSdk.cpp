/*
 * Puts static fakes behind the adapter's function pointers and gathers the text of their calls.
 * The fakes have no object of their own, so record() finds the living FakeSdk through g_active.
 * Labels and handlers are static too: the constructor must set them up before a test scripts
 * anything.
 */
#include "FakeSdk.h"

namespace doubles {

namespace {
FakeSdk* g_active = nullptr;
std::mutex g_activeMutex;
char g_handleObject;
}  // namespace

namespace detail {

OptavoCam* fakeHandle() { return reinterpret_cast<OptavoCam*>(&g_handleObject); }

void record(const char* name, QStringList arguments) {
  // g_activeMutex is held until the append is done, so the destructor cannot clear g_active in
  // between. Both locks are gone before a scripted handler runs, so a handler may read calls().
  std::lock_guard<std::mutex> activeLock(g_activeMutex);
  if (!g_active) return;
  std::lock_guard<std::mutex> lock(g_active->mutex_);
  g_active->calls_.append(QString::fromLatin1(name) + QLatin1Char('(') +
                          arguments.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

}  // namespace detail

FakeSdk::FakeSdk(OptavosdkAdapter& adapter) : adapter_(adapter) {
  {
    std::lock_guard<std::mutex> lock(g_activeMutex);
    g_active = this;
  }
#define FAKE_SDK_INSTALL(name)                                   \
  detail::Fake<& OptavosdkAdapter::fp##name>::label = #name;     \
  detail::Fake<& OptavosdkAdapter::fp##name>::handler = nullptr; \
  adapter_.fp##name = &detail::Fake<&OptavosdkAdapter::fp##name>::call;
  OPTAVO_ADAPTER_FUNCTIONS(FAKE_SDK_INSTALL)
#undef FAKE_SDK_INSTALL
}

FakeSdk::~FakeSdk() {
#define FAKE_SDK_RESET(name) detail::Fake<& OptavosdkAdapter::fp##name>::handler = nullptr;
  OPTAVO_ADAPTER_FUNCTIONS(FAKE_SDK_RESET)
#undef FAKE_SDK_RESET
  std::lock_guard<std::mutex> lock(g_activeMutex);
  g_active = nullptr;
}

QStringList FakeSdk::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

QStringList FakeSdk::calls(const QString& name) const {
  // The parenthesis makes the match exact: "OcOpen(" does not find "OcOpenX(cam)".
  const QString prefix = name + QLatin1Char('(');
  QStringList result;
  for (const QString& call : calls())
    if (call.startsWith(prefix)) result.append(call);
  return result;
}

void FakeSdk::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

}  // namespace doubles
