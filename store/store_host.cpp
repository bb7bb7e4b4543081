#include "store/store_host.h"

namespace {
// Constant-initialised, so that a host set during static initialisation of
// another file finds it ready.
constinit StoreHost g_storeHost{};
}  // namespace

void SetStoreHost(StoreHost host) { g_storeHost = host; }

HWND StoreMainWindow() { return g_storeHost.mainWindow != nullptr ? g_storeHost.mainWindow() : 0; }

WORD StoreSettingsWord() { return g_storeHost.settingsWord != nullptr ? g_storeHost.settingsWord() : 0; }
