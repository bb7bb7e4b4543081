// Window handles: 16-bit numbers that name windows of every kind, and the
// deferred deletion of the widgets behind destroyed ones.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cctype>
#include <map>
#include <unordered_map>

#include "platform/qt/window_system.h"
#include "platform/text_codec.h"

namespace kvr::qt {
namespace {

struct Table {
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::unordered_map<const QWidget*, HWND> widgets;
  // Destroyed windows stay allocated until no call into the program runs, so
  // that a procedure returning from the call that destroyed its window finds
  // nothing freed under it.
  std::vector<std::unique_ptr<Window>> retired;
  std::vector<QPointer<QWidget>> doomedWidgets;
  HWND next = 0x0100;
  int depth = 0;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

Window* FindWindow(HWND handle) {
  auto& t = table();
  auto it = t.windows.find(handle);
  return it == t.windows.end() ? nullptr : it->second.get();
}

Window& NewWindow(WindowKind kind) {
  auto& t = table();
  // Handles are reused only after the whole 16-bit range went round, so a
  // stale handle does not name a new window soon after.
  HWND handle = 0;
  for (int tries = 0; tries < 0x10000; ++tries) {
    HWND candidate = t.next++;
    if (t.next == 0) t.next = 0x0100;
    if (candidate != 0 && t.windows.find(candidate) == t.windows.end()) {
      handle = candidate;
      break;
    }
  }
  auto w = std::make_unique<Window>();
  w->handle = handle;
  w->kind = kind;
  Window& ref = *w;
  t.windows.emplace(handle, std::move(w));
  return ref;
}

void RetireWindow(HWND handle) {
  auto& t = table();
  auto it = t.windows.find(handle);
  if (it == t.windows.end()) return;
  std::unique_ptr<Window> w = std::move(it->second);
  t.windows.erase(it);
  w->destroyed = true;
  ForgetAccessibleTable(handle);
  for (auto wi = t.widgets.begin(); wi != t.widgets.end();) {
    if (wi->second == handle)
      wi = t.widgets.erase(wi);
    else
      ++wi;
  }
  if (w->widget && w->kind != WindowKind::Control) {
    w->widget->hide();
    t.doomedWidgets.emplace_back(w->widget);
  }
  t.retired.push_back(std::move(w));
  Reap();
}

void RegisterWidget(const QWidget* widget, HWND handle) { table().widgets[widget] = handle; }

void ForgetWidget(const QWidget* widget) { table().widgets.erase(widget); }

HWND HandleOfWidget(const QWidget* widget) {
  auto& t = table();
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto it = t.widgets.find(w);
    if (it != t.widgets.end()) return it->second;
  }
  return 0;
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  for (auto& [handle, w] : table().windows) out.push_back(handle);
  return out;
}

void Reap() {
  auto& t = table();
  if (t.depth != 0) return;
  std::vector<QPointer<QWidget>> doomed;
  doomed.swap(t.doomedWidgets);
  for (auto& widget : doomed) delete widget.data();
  t.retired.clear();
}

ProgramCall::ProgramCall() { ++table().depth; }
ProgramCall::~ProgramCall() { --table().depth; }
int ProgramCallDepth() { return table().depth; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

QString FromAnsi(std::string_view ansi) { return QString::fromStdString(kvr::text::AnsiToUtf8(ansi)); }

std::string ToAnsi(const QString& text) { return kvr::text::Utf8ToAnsi(text.toStdString()); }

}  // namespace kvr::qt
