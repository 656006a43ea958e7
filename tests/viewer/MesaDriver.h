// Mesa unloads its GL driver when the X display closes, before the leak
// checker runs at exit; the driver's own allocations would then carry no
// module name and escape the leak suppressions. Sanitizer builds on a
// display load the driver once more, never to be unloaded, so those
// allocations stay attributed to it.
#pragma once

#include <dlfcn.h>

#include <QGuiApplication>

inline void keepMesaDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__) && defined(OPTAVO_MESA_DRIVER)
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    dlopen(OPTAVO_MESA_DRIVER, RTLD_LAZY | RTLD_NODELETE);
#endif
}
