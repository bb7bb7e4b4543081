// Menu resources, the menu bar built from one, and the system menu's Close.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>
#include <cctype>
#include <map>

#include "platform/qt/window_system.h"

namespace kvr::qt {
namespace {

// Owns its text and children, so a stored menu doesn't depend on the resource it was registered
// from.
struct StoredItem {
  kvr::ui::MenuItem::Kind kind;
  UINT id;
  std::string text;
  std::vector<StoredItem> items;
};

StoredItem Store(const kvr::ui::MenuItem& item) {
  StoredItem s{item.kind, item.id, item.text ? item.text : "", {}};
  for (const auto& child : item.items) s.items.push_back(Store(child));
  return s;
}

// Gray state, actions and popups are keyed by command id, so two items with the same id share one
// gray state, and actions holds the one added last.
struct Menu {
  HMENU handle = 0;
  HWND window = 0;
  bool system = false;
  std::vector<StoredItem> items;
  std::map<UINT, bool> grayed;
  std::map<UINT, QAction*> actions;
  std::map<UINT, QMenu*> popupOf;  // the popup that holds a command, nullptr on the bar
  QMenuBar* bar = nullptr;
  bool initSent = false;  // WM_INITMENU went out for the current menu selection
};

std::map<std::string, std::vector<StoredItem>>& resources() {
  static std::map<std::string, std::vector<StoredItem>> r;
  return r;
}

std::map<HMENU, Menu>& menus() {
  static std::map<HMENU, Menu> m;
  return m;
}

// Handles are numbered as in the GDI tables. The reference returned stays good while other menus
// are added, until this one is erased.
Menu& NewMenu() {
  static HMENU next = 0x0100;
  auto& m = menus();
  HMENU handle = 0;
  for (int tries = 0; tries < 0x10000 && handle == 0; ++tries) {
    HMENU candidate = next++;
    if (next == 0) next = 0x0100;
    if (candidate != 0 && m.find(candidate) == m.end()) handle = candidate;
  }
  Menu& menu = m[handle];
  menu.handle = handle;
  return menu;
}

// Searches popups at any depth, but only commands match; a popup's own id and separators don't
// count.
bool HasItem(const std::vector<StoredItem>& items, UINT id) {
  for (const auto& i : items) {
    if (i.kind == kvr::ui::MenuItem::Kind::Command && i.id == id) return true;
    if (i.kind == kvr::ui::MenuItem::Kind::Popup && HasItem(i.items, id)) return true;
  }
  return false;
}

void SendInitMenu(HMENU handle) {
  auto it = menus().find(handle);
  if (it == menus().end()) return;
  // Copied out first, because the WM_INITMENU handler may destroy the window and with it this
  // menu's entry.
  const HWND window = it->second.window;
  ProgramCall call;
  SendMessage(window, WM_INITMENU, handle, 0);
}

// A press on a command of the bar itself opens no popup, so WM_INITMENU goes
// out from here.
struct BarPressWatch : QObject {
  HMENU handle = 0;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* bar = static_cast<QMenuBar*>(watched);
      QAction* a = bar->actionAt(static_cast<QMouseEvent*>(e)->position().toPoint());
      if (a && !a->menu()) {
        auto it = menus().find(handle);
        // Set before sending, so that the triggered handler doesn't send WM_INITMENU a second time
        // for the same click.
        if (it != menus().end()) it->second.initSent = true;
        SendInitMenu(handle);
      }
    }
    // The press is only watched; the bar still handles it.
    return false;
  }
};

void AddItems(Menu& menu, QWidget* parent, QMenu* popup, const std::vector<StoredItem>& items);

QAction* AddCommand(Menu& menu, QWidget* container, QMenu* popup, const StoredItem& item) {
  QAction* a = new QAction(FromAnsi(item.text), container);
  container->addAction(a);
  menu.actions[item.id] = a;
  menu.popupOf[item.id] = popup;
  // A command grayed between LoadMenu and the building of the bar starts out disabled.
  a->setEnabled(!menu.grayed[item.id]);
  const HMENU handle = menu.handle;
  const UINT id = item.id;
  const bool onBar = popup == nullptr;
  // Captures the handle and id rather than the Menu, which may have been erased by the time the
  // action fires; the lookup then fails and nothing is sent.
  QObject::connect(a, &QAction::triggered, a, [handle, id, onBar] {
    auto it = menus().find(handle);
    if (it == menus().end()) return;
    const HWND window = it->second.window;
    // A bar command reached without a mouse press, by keyboard or by TriggerMenuCommand, hasn't
    // sent WM_INITMENU yet. One in a popup sent it when the popup opened.
    if (onBar && !it->second.initSent) SendInitMenu(handle);
    // Looked up again because the WM_INITMENU handler may have removed the menu. The flag is
    // cleared for the next selection.
    it = menus().find(handle);
    if (it != menus().end()) it->second.initSent = false;
    // Posted rather than sent, so the program handles the command after Qt has finished with the
    // action.
    PostMessage(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
  });
  return a;
}

void AddItems(Menu& menu, QWidget* container, QMenu* popup, const std::vector<StoredItem>& items) {
  for (const auto& item : items) {
    switch (item.kind) {
      case kvr::ui::MenuItem::Kind::Command:
        AddCommand(menu, container, popup, item);
        break;
      case kvr::ui::MenuItem::Kind::Separator:
        // A separator directly on the bar is dropped.
        if (popup) popup->addSeparator();
        break;
      case kvr::ui::MenuItem::Kind::Popup: {
        auto* sub = new QMenu(FromAnsi(item.text), container);
        if (auto* bar = qobject_cast<QMenuBar*>(container))
          bar->addMenu(sub);
        else if (auto* parentMenu = qobject_cast<QMenu*>(container))
          parentMenu->addMenu(sub);
        const HMENU handle = menu.handle;
        // Nested popups are connected too, so opening one sends WM_INITMENU again.
        QObject::connect(sub, &QMenu::aboutToShow, sub, [handle] { SendInitMenu(handle); });
        AddItems(menu, sub, sub, item.items);
        break;
      }
    }
  }
}

}  // namespace

HMENU LoadMenuResource(LPCSTR name) {
  if (!name) return 0;
  auto it = resources().find(Upper(name));
  if (it == resources().end()) return 0;
  Menu& menu = NewMenu();
  // Each load gets its own copy, so graying an item in one menu doesn't touch another loaded from
  // the same name.
  menu.items = it->second;
  return menu.handle;
}

QWidget* CreateMenuBar(HWND frame, HMENU handle) {
  auto it = menus().find(handle);
  if (it == menus().end() || it->second.system) return nullptr;
  Menu& menu = it->second;
  // Until now the menu belonged to no window; this is what lets ForgetMenusOf and
  // TriggerMenuCommand find it.
  menu.window = frame;
  auto* bar = new QMenuBar();
  // The bar is the same on every desktop: inside the window.
  bar->setNativeMenuBar(false);
  menu.bar = bar;
  auto* watch = new BarPressWatch;
  // As a child of the bar, the watch is deleted along with it.
  watch->setParent(bar);
  watch->handle = handle;
  bar->installEventFilter(watch);
  AddItems(menu, bar, nullptr, menu.items);
  return bar;
}

// Drops the window's system menu as well as its bar's menu. The Qt widgets aren't deleted here;
// their handlers find no entry and do nothing.
void ForgetMenusOf(HWND window) {
  auto& m = menus();
  for (auto it = m.begin(); it != m.end();) {
    if (it->second.window == window)
      it = m.erase(it);
    else
      ++it;
  }
}

// Returns true once the action has been triggered; WM_COMMAND is then only posted, so the program
// may not have handled it yet. Disabled and unknown commands give false.
bool TriggerMenuCommand(HWND frame, UINT id) {
  for (auto& [handle, menu] : menus()) {
    if (menu.window != frame || menu.system) continue;
    auto a = menu.actions.find(id);
    if (a == menu.actions.end() || !a->second->isEnabled()) continue;
    // Both pointers are taken before events run, since a handler may change or erase the menu
    // entry.
    QAction* action = a->second;
    QMenu* popup = menu.popupOf[id];
    if (popup) {
      // Opening the popup is what tells the window a menu is in use.
      popup->popup(QPoint(0, 0));
      ProcessQtEvents();
      action->trigger();
      popup->hide();
    } else {
      action->trigger();
    }
    return true;
  }
  return false;
}

}  // namespace kvr::qt

using namespace kvr::qt;

void kvr::ui::RegisterMenu(const MenuResource& menu) {
  if (!menu.name) return;
  std::vector<StoredItem> items;
  for (const auto& item : menu.items) items.push_back(Store(item));
  // Names are compared in upper case, and registering one again replaces it for later loads only.
  resources()[Upper(menu.name)] = std::move(items);
}

HMENU LoadMenu(HINSTANCE, LPCSTR name) { return LoadMenuResource(name); }

HMENU GetMenu(HWND window) {
  Window* w = FindWindow(window);
  return w ? w->menu : 0;
}

HMENU GetSystemMenu(HWND window, BOOL) {
  Window* w = FindWindow(window);
  if (!w || w->kind == WindowKind::Control) return 0;
  // Made on first request and then kept, so gray states last between calls. The revert argument is
  // ignored.
  if (w->systemMenu == 0) {
    Menu& menu = NewMenu();
    menu.window = window;
    menu.system = true;
    w = FindWindow(window);
    w->systemMenu = menu.handle;
  }
  return w->systemMenu;
}

int EnableMenuItem(HMENU handle, UINT item, UINT flags) {
  auto it = menus().find(handle);
  if (it == menus().end()) return -1;
  Menu& menu = it->second;
  // MF_ENABLED is 0, so an item counts as enabled when neither of these flags is given.
  const bool gray = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
  if (menu.system) {
    static const UINT kSystemItems[] = {SC_SIZE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE, SC_RESTORE};
    bool known = false;
    for (UINT s : kSystemItems) known = known || s == item;
    if (!known) return -1;
    const int previous = menu.grayed[item] ? static_cast<int>(MF_GRAYED) : static_cast<int>(MF_ENABLED);
    menu.grayed[item] = gray;
    Window* w = FindWindow(menu.window);
    // Only Close has an effect on the window; the other system items just remember their state.
    if (item == SC_CLOSE && w) w->closeGrayed = gray;
    return previous;
  }
  // Items are found by command id only; a request by position gets -1, like an unknown item.
  if (flags & MF_BYPOSITION) return -1;
  if (!HasItem(menu.items, item)) return -1;
  const int previous = menu.grayed[item] ? static_cast<int>(MF_GRAYED) : static_cast<int>(MF_ENABLED);
  menu.grayed[item] = gray;
  auto a = menu.actions.find(item);
  // Before the bar exists there is no action to change, and AddCommand picks the state up from
  // grayed.
  if (a != menu.actions.end()) a->second->setEnabled(!gray);
  return previous;
}
