// The desktop's Trash and its applications for a type, through GIO.
#include <gio/gio.h>

#include <memory>

#include "platform/desktop.h"

namespace kvr::desktop {

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

}  // namespace

bool MoveToTrash(const std::string& hostPath) {
  const Owned<GFile> file(g_file_new_for_path(hostPath.c_str()));
  GError* error = nullptr;
  const bool trashed = g_file_trash(file.get(), nullptr, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  return trashed;
}

Opened OpenWithDesktop(const std::string& hostPath, const char* mimeType) {
  const Owned<GFile> file(g_file_new_for_path(hostPath.c_str()));
  GError* error = nullptr;
  // The content's own type where it is known: the name's extension may say another.
  GAppInfo* found = mimeType != nullptr ? g_app_info_get_default_for_type(mimeType, FALSE)
                                        : g_file_query_default_handler(file.get(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (found == nullptr) return Opened::NoApplication;
  const Owned<GAppInfo> application(found);
  GList files{file.get(), nullptr, nullptr};
  error = nullptr;
  const bool started = g_app_info_launch(application.get(), &files, nullptr, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  return started ? Opened::Started : Opened::Failed;
}

}  // namespace kvr::desktop
