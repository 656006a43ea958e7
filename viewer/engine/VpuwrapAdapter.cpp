/*
 * Owns a dynamic library handle and closes it on destruction if set.
 */
#include "VpuwrapAdapter.h"

#include <dlfcn.h>

VpuwrapAdapter::VpuwrapAdapter(QObject* parent) : QObject(parent) {}

VpuwrapAdapter::~VpuwrapAdapter() {
  if (library_) dlclose(library_);
}

int VpuwrapAdapter::LoadWrapFunc() { return 0; }
