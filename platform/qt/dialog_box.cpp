// Dialogs from templates, their controls, and the keys a dialog takes for
// itself (Escape, Enter) after the message-filter hooks have seen them.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShortcutEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/dialog_layout.h"
#include "platform/qt/window_system.h"
#include "platform/text_codec.h"

namespace kvr::qt {

namespace {

using kvr::ui::DialogItemKind;

// Turns registered templates into Qt dialogs that are driven by window messages. BuildDialog makes
// the dialog and one widget per template item, RunInitDialog lets the dialog procedure set them
// up, and ShowDialog puts the result on screen. Widget signals reach the procedure as WM_COMMAND
// through SendNotify, while messages to a control reach its widget through ControlMessage.
// EndDialog marks a modal dialog as ended, and the loop in DialogBoxParam then leaves and destroys
// it; a modeless one is hidden. An application-wide event filter sees keys and mouse moves before
// the widgets do.
struct StoredItem {
  int id;
  DialogItemKind kind;
  std::string text;
  int x, y, cx, cy;
  DWORD style;
};

// A copy of a registered template that owns its strings, so the caller's structure need not
// outlive the registration. Positions and sizes are in dialog units, which BuildDialog turns into
// pixels.
struct StoredTemplate {
  std::string name;
  DWORD style;
  int x, y, cx, cy;
  std::string caption;
  bool hasFont;
  std::string fontName;
  int fontSize;
  std::vector<StoredItem> items;
};

std::map<std::string, StoredTemplate>& templates() {
  static std::map<std::string, StoredTemplate> t;
  return t;
}

// Dialogs that have been shown, in the order of showing. ShowDialog adds to it and
// ForgetOpenDialog removes.
std::vector<HWND>& openDialogs() {
  static std::vector<HWND> d;
  return d;
}

// Multiplies in double, so the product cannot overflow int, and rounds halves away from zero: 7 *
// 6 / 4 is 10.5 and gives 11.
int MulDiv(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Byte order of the upper-cased text, the order of a sorted list box.
bool SortsBefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto fold = [](char c) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'a' && u <= 'z') return static_cast<unsigned char>(u - 32);
      // In Latin-1 the accented small letters lie 32 above their capitals, so 0xE9 becomes 0xC9.
      // 0xF7 is the division sign and stays as it is.
      if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<unsigned char>(u - 32);
      return u;
    };
    const unsigned char ca = fold(a[i]);
    const unsigned char cb = fold(b[i]);
    // Compared as unsigned bytes, so accented letters come after the ASCII ones.
    if (ca != cb) return ca < cb;
  }
  // When one text begins with the other, the shorter comes first: "Bar" before "Barn". Equal texts
  // give false both ways, as a strict order needs.
  return a.size() < b.size();
}

// The text a label shows: "&" marks a mnemonic, "&&" is an ampersand.
QString WithoutMnemonics(const std::string& text) { return FromAnsi(kvr::ui::WithoutMnemonicMarks(text)); }

QString Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return FromAnsi(out);
}

// Packs the report as WM_COMMAND: the control's id in wParam, its handle in the low word of lParam
// and the code in the high word. A handle that no longer names a window is ignored.
void SendNotify(HWND control, WORD code) {
  Window* c = FindWindow(control);
  if (!c) return;
  const HWND dialog = c->parent;
  const WPARAM id = static_cast<WPARAM>(c->id);
  ProgramCall call;
  SendMessage(dialog, WM_COMMAND, id, MAKELONG(control, code));
}

int g_beeps = 0;
std::string g_lastRefusal;

// The tooltip under the edit that refused a character.
void ShowRefusal(QLineEdit* edit, const QString& why) {
  g_lastRefusal = why.toStdString();
  QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), why, edit);
}

// What an edit takes. Only characters the program's character set carries: any
// other is left out with a beep (the rest of a paste stays), since it would
// reach a file name or a folder field as '?'; a tooltip at the edit says
// which and why, for the desktops that sound no bell. An edit told
// EM_TAKEANYTEXT (the search pattern, which no folder stores) takes any.
// Without ES_AUTOHSCROLL, no more text than the box shows.
class EditValidator : public QValidator {
 public:
  EditValidator(QLineEdit* edit, bool fitBox) : QValidator(edit), edit_(edit), fitBox_(fitBox) {}
  void TakeAnyText(bool any) { any_ = any; }
  State validate(QString& input, int& cursor) const override {
    if (any_) return !fitBox_ || Fits(input) ? Acceptable : Invalid;
    QString kept;
    int keptBeforeCursor = 0;
    QString refused;
    const QList<uint> points = input.toUcs4();
    int at = 0;  // UTF-16 index of the point
    for (const uint point : points) {
      const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
      if (FromAnsi(ToAnsi(one)) == one) {
        kept += one;
        if (at < cursor) keptBeforeCursor += static_cast<int>(one.size());
      } else if (refused.isEmpty()) {
        refused = one;
      }
      at += static_cast<int>(one.size());
    }
    if (!refused.isEmpty()) {
      Beep();
      input = kept;
      cursor = keptBeforeCursor;
      ShowRefusal(edit_, refused + QStringLiteral(" cannot be stored in a folder"));
    }
    return !fitBox_ || Fits(input) ? Acceptable : Invalid;
  }

 private:
  // Measures the text against the contents rectangle that the style gives this line edit, less its
  // text margins and 4 more pixels: a contents width of 100 without margins leaves room for 96.
  bool Fits(const QString& input) const {
    QStyleOptionFrame option;
    option.initFrom(edit_);
    option.rect = edit_->rect();
    option.lineWidth = edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit_) : 0;
    const QRect inside = edit_->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit_);
    const QMargins margins = edit_->textMargins();
    const int room = inside.width() - margins.left() - margins.right() - 4;
    return edit_->fontMetrics().horizontalAdvance(input) <= room;
  }

  QLineEdit* edit_;
  bool fitBox_;
  bool any_ = false;
};

// A static text. Its buddy is the control it labels on screen, which is what
// screen readers are told; its mnemonic still leads where the dialog manager
// sends it, to the next control in the template that takes the focus.
class DialogLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QPointer<QWidget> mnemonicTarget;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Shortcut && mnemonicTarget && mnemonicTarget != buddy()) {
      QWidget* target = mnemonicTarget;
      if (!target->isEnabled()) return true;
      if (target->focusPolicy() != Qt::NoFocus) target->setFocus(Qt::ShortcutFocusReason);
      auto* button = qobject_cast<QAbstractButton*>(target);
      if (button && !static_cast<QShortcutEvent*>(e)->isAmbiguous())
        button->animateClick();
      else
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
      return true;
    }
    return QLabel::event(e);
  }
};

// A black frame with a title at its top: a group, which screen readers name
// by the title and which holds the controls drawn inside it. It reaches as far
// as the controls inside do (a check box widened to fit its text) and draws
// its box where the template put it.
class GroupFrame : public QGroupBox {
 public:
  explicit GroupFrame(QWidget* parent) : QGroupBox(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
  }
  QRect box;  // the template's frame, in this widget's coordinates

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(box.adjusted(0, 0, -1, -1));
  }
};

// A plain check box: the dialog procedure sets the mark, a click only reports.
class PlainCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Qt calls this on a click to advance the mark. Left empty, the mark changes only through
  // BM_SETCHECK, while the clicked signal still goes out.
  void nextCheckState() override {}
};

// Space in a multiple-selection list box toggles the line under the caret and
// nothing more: Qt would also take it as type-ahead and select the next line
// that begins with a space, as index lines do.
class DialogListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;

  void keyboardSearch(const QString& text) override {
    if (selectionMode() == QAbstractItemView::MultiSelection && text == QStringLiteral(" ")) return;
    QListWidget::keyboardSearch(text);
  }
};

// A list box line: text from the left edge in the list's font, one line high,
// the whole row highlighted when selected; tabs expand only with LBS_USETABSTOPS.
class ListLineDelegate : public QStyledItemDelegate {
 public:
  ListLineDelegate(QListWidget* list, bool expandTabs) : QStyledItemDelegate(list), list_(list), tabs_(expandTabs) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    if (selected) p->fillRect(option.rect, option.palette.highlight());
    p->setFont(option.font);
    p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (tabs_) flags |= Qt::TextExpandTabs;
    p->drawText(option.rect, flags, index.data(Qt::DisplayRole).toString());
    if ((option.state & QStyle::State_HasFocus) && list_->hasFocus()) {
      QPen pen(option.palette.text().color());
      pen.setStyle(Qt::DotLine);
      p->setPen(pen);
      // An outline drawn with a one-pixel pen covers one pixel more than the rectangle's width and
      // height, so the rectangle shrinks by 1 to stay inside its own row.
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics fm(option.font);
    const int text = fm.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // A short line is stretched to the viewport's width; a longer one keeps its full text width
    // and is cut off at the edge, as the list has no horizontal scroll bar.
    return QSize(std::max(text, list_->viewport()->width()), fm.height());
  }

 private:
  QListWidget* list_;
  bool tabs_;
};

// The frame a dialog's style asks for: a caption, a close button from the
// system menu, and the other boxes only when named.
Qt::WindowFlags FrameFlags(DWORD style) {
  // CustomizeWindowHint turns off Qt's default title bar hints, so only those added below appear.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  // WS_CAPTION is two bits, one of which is WS_BORDER. Testing for any overlap would give a dialog
  // with a plain border a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// A dialog belongs to its owner's window: transient for it, over it.
class DialogWidget : public QDialog {
 public:
  DialogWidget(HWND handle, QWidget* owner, DWORD style) : QDialog(owner, FrameFlags(style)), handle_(handle) {}

  // Takes the long way round: the posted SC_CLOSE becomes WM_CLOSE and then WM_COMMAND with
  // IDCANCEL in DialogDefault, so the dialog procedure decides whether the dialog ends.
  void reject() override { PostMessage(handle_, WM_SYSCOMMAND, SC_CLOSE, 0); }
  // Only EndDialog ends a dialog.
  void done(int) override {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // An accepted close event would make Qt hide the window before the dialog procedure has been
    // asked.
    e->ignore();
    PostMessage(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) {
      // Activation is passed on only while the handle is still known; Qt gets the event in either
      // case.
      if (FindWindow(handle_)) {
        ProgramCall call;
        SendMessage(handle_, WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
      }
    }
    return QDialog::event(e);
  }

 private:
  HWND handle_;
};

// Looks the handle up afresh and gives null for anything but a living dialog. Callers repeat the
// lookup after running program code, since a dialog procedure may have destroyed the window and a
// pointer kept from before would dangle.
Window* DialogOf(HWND dialog) {
  Window* w = FindWindow(dialog);
  return w && w->kind == WindowKind::Dialog ? w : nullptr;
}

Window* ControlOf(HWND dialog, int id) {
  Window* d = DialogOf(dialog);
  if (!d) return nullptr;
  for (HWND c : d->controls) {
    Window* w = FindWindow(c);
    // Ids are compared as 16-bit words, so -1 finds an item stored as 65535. With duplicate ids
    // the first in template order wins.
    if (w && static_cast<WORD>(w->id) == static_cast<WORD>(id)) return w;
  }
  return nullptr;
}

QListWidget* ListOf(Window& w) { return static_cast<QListWidget*>(w.widget); }

std::string ItemText(QListWidgetItem* item) {
  const QByteArray bytes = item->data(Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QListWidgetItem* MakeItem(const std::string& text) {
  auto* item = new QListWidgetItem(FromAnsi(text));
  // Keeps the program's own bytes beside the displayed text. ItemText reads these, so LB_GETTEXT
  // returns exactly what was added, whatever the conversion for display did to it.
  item->setData(Qt::UserRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  return item;
}

// A line given in UTF-8: shown as it is, kept in Windows-1252 for LB_GETTEXT
// with '_' for each character the code page lacks (a stand-in file name).
QListWidgetItem* MakeUtf8Item(const std::string& utf8) {
  auto* item = new QListWidgetItem(QString::fromStdString(utf8));
  const std::string ansi = kvr::text::Utf8ToAnsiStandIn(utf8);
  item->setData(Qt::UserRole, QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size())));
  return item;
}

// Changes made by a message report nothing to the dialog.
struct Quiet {
  // Remembers the earlier value and puts it back at the end of the scope, so a nested use does not
  // switch the reports on too soon. The selection handler connected in MakeControl reads the flag.
  explicit Quiet(Window& w) : w_(w), was_(w.quietSelection) { w_.quietSelection = true; }
  ~Quiet() { w_.quietSelection = was_; }
  Window& w_;
  bool was_;
};

// room counts the terminating zero: with room 4, "Hello" is copied as "Hel" and 3 is returned. A
// null buffer or a room of 0 writes nothing.
LRESULT CopyOut(const std::string& text, WPARAM room, LPARAM out) {
  auto* buffer = reinterpret_cast<LPSTR>(out);
  if (!buffer || room == 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(room) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT ListBoxMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  QListWidget* list = ListOf(w);
  const int count = list->count();
  const bool multiple = list->selectionMode() != QAbstractItemView::SingleSelection;
  switch (message) {
    case LB_RESETCONTENT: {
      Quiet q(w);
      list->clear();
      return 0;
    }
    case LB_ADDSTRING:
    case LB_ADDSTRINGUTF8:
    case LB_INSERTSTRING: {
      if (count >= kListBoxCapacity) return LB_ERRSPACE;
      const char* text = reinterpret_cast<LPCSTR>(lParam);
      const bool utf8 = message == LB_ADDSTRINGUTF8;
      // A sorted list sorts a UTF-8 line by its Windows-1252 form.
      const std::string s = utf8 ? kvr::text::Utf8ToAnsiStandIn(text ? text : "") : std::string(text ? text : "");
      int at = count;
      if (message == LB_INSERTSTRING) {
        const int asked = static_cast<short>(wParam);
        if (asked > count) return LB_ERR;
        if (asked >= 0) at = asked;
      } else if (w.style & LBS_SORT) {
        int lo = 0, hi = count;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          if (SortsBefore(s, ItemText(list->item(mid))))
            hi = mid;
          else
            lo = mid + 1;
        }
        at = lo;
      }
      Quiet q(w);
      list->insertItem(at, utf8 ? MakeUtf8Item(text ? text : "") : MakeItem(s));
      return at;
    }
    case LB_DELETESTRING: {
      const int index = static_cast<short>(wParam);
      if (index < 0 || index >= count) return LB_ERR;
      Quiet q(w);
      delete list->takeItem(index);
      return list->count();
    }
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXTLEN: {
      const int index = static_cast<short>(wParam);
      if (index < 0 || index >= count) return LB_ERR;
      return static_cast<LRESULT>(ItemText(list->item(index)).size());
    }
    case LB_GETTEXT: {
      const int index = static_cast<short>(wParam);
      auto* out = reinterpret_cast<LPSTR>(lParam);
      if (index < 0 || index >= count || !out) return LB_ERR;
      const std::string s = ItemText(list->item(index));
      std::memcpy(out, s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case LB_SETCURSEL: {
      const int index = static_cast<short>(wParam);
      if (multiple) return LB_ERR;
      Quiet q(w);
      if (index < 0 || index >= count) {
        list->clearSelection();
        list->setCurrentRow(-1);
        return LB_ERR;
      }
      list->setCurrentRow(index);
      list->scrollToItem(list->item(index));
      return index;
    }
    case LB_GETCURSEL: {
      if (multiple) return list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
      const auto selected = list->selectedItems();
      return selected.isEmpty() ? LB_ERR : list->row(selected.front());
    }
    case LB_SETSEL: {
      if (!multiple) return LB_ERR;
      const int index = static_cast<short>(LOWORD(static_cast<DWORD>(lParam)));
      Quiet q(w);
      if (index == -1) {
        for (int i = 0; i < count; ++i) list->item(i)->setSelected(wParam != 0);
        return 0;
      }
      if (index < 0 || index >= count) return LB_ERR;
      list->item(index)->setSelected(wParam != 0);
      return 0;
    }
    case LB_GETSEL: {
      const int index = static_cast<short>(wParam);
      if (index < 0 || index >= count) return LB_ERR;
      return list->item(index)->isSelected() ? 1 : 0;
    }
    case LB_GETSELCOUNT: {
      if (!multiple) return LB_ERR;
      int n = 0;
      for (int i = 0; i < count; ++i) n += list->item(i)->isSelected() ? 1 : 0;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!multiple) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      if (!out) return LB_ERR;
      int n = 0;
      for (int i = 0; i < count && n < static_cast<int>(wParam); ++i)
        if (list->item(i)->isSelected()) out[n++] = i;
      return n;
    }
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
      const char* text = reinterpret_cast<LPCSTR>(lParam);
      const std::string prefix = Upper(text ? text : "");
      const int start = static_cast<short>(wParam);
      for (int k = 1; k <= count; ++k) {
        const int i = ((start < 0 ? -1 : start) + k) % count;
        if (Upper(ItemText(list->item(i))).compare(0, prefix.size(), prefix) == 0) {
          if (message == LB_SELECTSTRING && !multiple) {
            Quiet q(w);
            list->setCurrentRow(i);
          }
          return i;
        }
      }
      return LB_ERR;
    }
    case LB_GETTOPINDEX: {
      QListWidgetItem* top = list->itemAt(QPoint(1, 1));
      return top ? list->row(top) : 0;
    }
    case LB_SETTOPINDEX: {
      const int index = static_cast<short>(wParam);
      if (index < 0 || index >= count) return LB_ERR;
      list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
      return 0;
    }
    case LB_DIR: {
      const char* spec = reinterpret_cast<LPCSTR>(lParam);
      return FillDirectoryList(w.handle, spec ? spec : "*.*", wParam);
    }
    default:
      return 0;
  }
}

LRESULT EditMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* edit = static_cast<QLineEdit*>(w.widget);
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<LPCSTR>(lParam);
      edit->setText(FromAnsi(text ? text : ""));
      // An edit shows new text from its start, the caret in front of it.
      edit->setCursorPosition(0);
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyOut(ToAnsi(edit->text()), wParam, lParam);
    case WM_GETTEXTUTF8:
      return CopyOut(edit->text().toStdString(), wParam, lParam);
    case WM_SETTEXTUTF8: {
      const char* text = reinterpret_cast<LPCSTR>(lParam);
      edit->setText(QString::fromStdString(text ? text : ""));
      edit->setCursorPosition(0);
      return TRUE;
    }
    case EM_TAKEANYTEXT:
      if (auto* validator = dynamic_cast<EditValidator*>(const_cast<QValidator*>(edit->validator()))) {
        validator->TakeAnyText(wParam != 0);
      }
      return 0;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ToAnsi(edit->text()).size());
    case EM_SETSEL: {
      const int length = static_cast<int>(edit->text().size());
      const WORD startWord = LOWORD(static_cast<DWORD>(lParam));
      const WORD endWord = HIWORD(static_cast<DWORD>(lParam));
      if (startWord == 0xFFFF) {
        edit->deselect();
        return TRUE;
      }
      const int start = std::min(static_cast<int>(startWord), length);
      const int end = (endWord == 0xFFFF || endWord > length) ? length : static_cast<int>(endWord);
      edit->setSelection(start, end - start);
      return TRUE;
    }
    case EM_GETSEL: {
      const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
      const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
      return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
    }
    case EM_LIMITTEXT:
      edit->setMaxLength(wParam == 0 ? 65535 : static_cast<int>(wParam));
      return 0;
    default:
      return 0;
  }
}

}  // namespace

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QString ellipsis(QChar(0x2026));
  const qsizetype cut = std::max(path.lastIndexOf(QChar('\\')), path.lastIndexOf(QChar('/')));
  if (cut > 0) {
    const QString tail = path.mid(cut);
    for (qsizetype keep = cut - 1; keep > 0; --keep) {
      const QString shown = path.left(keep) + ellipsis + tail;
      if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
  }
  // Not even the last component fits: its end, at least.
  return metrics.elidedText(path, Qt::ElideLeft, width);
}

namespace {

void ShowStaticText(Window& w) {
  auto* label = static_cast<QLabel*>(w.widget);
  // Host text set in UTF-8 shows its own letters.
  const QString whole = w.shownUtf8.empty() ? FromAnsi(w.text) : QString::fromStdString(w.shownUtf8);
  if (!w.shownUtf8.empty() && !(w.style & SS_PATHELLIPSIS)) {
    label->setText(w.style & SS_NOPREFIX ? QString(whole).replace(QStringLiteral("&"), QStringLiteral("&&")) : whole);
  } else if (w.style & SS_PATHELLIPSIS) {
    const QString path = whole;
    const QString shown = ElidePath(path, label->fontMetrics(), label->contentsRect().width());
    label->setWordWrap(false);
    label->setText(shown);
    label->setToolTip(shown == path ? QString() : path);
  } else if (w.style & SS_NOPREFIX)
    label->setText(Escaped(w.text));
  else if (label->buddy())
    label->setText(FromAnsi(w.text));
  else
    label->setText(WithoutMnemonics(w.text));
  // The controls it labels are called what it says.
  const QString name = (w.style & SS_NOPREFIX) ? FromAnsi(w.text) : WithoutMnemonics(w.text);
  for (HWND named : w.names) {
    Window* c = FindWindow(named);
    if (c && c->widget && c->widget->accessibleName() != name) c->widget->setAccessibleName(name);
  }
}

QFont DialogFont(const StoredTemplate& t) {
  QFont font;
  if (t.hasFont) {
    font = QFont(FromAnsi(t.fontName));
    // Qt accepts only point sizes above 0.
    font.setPointSize(std::max(t.fontSize, 1));
    font.setHintingPreference(QFont::PreferFullHinting);
  } else {
    FontOfObject(GetStockObject(SYSTEM_FONT), &font);
  }
  return font;
}

QWidget* MakeControl(Window& c, const StoredItem& item, QWidget* parent, const QFont& font, bool group) {
  QWidget* widget = nullptr;
  const HWND h = c.handle;
  const bool tabStop = item.style & WS_TABSTOP;
  switch (item.kind) {
    case DialogItemKind::LeftText:
    case DialogItemKind::CentredText:
    case DialogItemKind::RightText: {
      c.control = ControlKind::Static;
      auto* label = new DialogLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      const Qt::Alignment h_align = item.kind == DialogItemKind::LeftText     ? Qt::AlignLeft
                                    : item.kind == DialogItemKind::CentredText ? Qt::AlignHCenter
                                                                               : Qt::AlignRight;
      label->setAlignment(h_align | Qt::AlignTop);
      label->setFocusPolicy(Qt::NoFocus);
      widget = label;
      break;
    }
    case DialogItemKind::Edit: {
      c.control = ControlKind::Edit;
      auto* edit = new QLineEdit(parent);
      edit->setFrame(item.style & WS_BORDER);
      edit->setMaxLength(30000);
      if (item.style & ES_CENTER) edit->setAlignment(Qt::AlignHCenter);
      if (item.style & ES_RIGHT) edit->setAlignment(Qt::AlignRight);
      if (item.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      edit->setText(FromAnsi(item.text));
      edit->setValidator(new EditValidator(edit, !(item.style & ES_AUTOHSCROLL)));
      QObject::connect(edit, &QLineEdit::textChanged, edit, [h] { SendNotify(h, EN_CHANGE); });
      edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      widget = edit;
      break;
    }
    case DialogItemKind::PushButton:
    case DialogItemKind::DefaultPushButton: {
      c.control = ControlKind::PushButton;
      auto* button = new QPushButton(FromAnsi(item.text), parent);
      button->setAutoDefault(false);
      button->setDefault(item.kind == DialogItemKind::DefaultPushButton);
      QObject::connect(button, &QPushButton::clicked, button, [h] { SendNotify(h, BN_CLICKED); });
      button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      widget = button;
      break;
    }
    case DialogItemKind::CheckBox: {
      c.control = ControlKind::CheckBox;
      auto* box = new PlainCheckBox(FromAnsi(item.text), parent);
      QObject::connect(box, &QCheckBox::clicked, box, [h] { SendNotify(h, BN_CLICKED); });
      box->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      widget = box;
      break;
    }
    case DialogItemKind::ListBox: {
      c.control = ControlKind::ListBox;
      auto* list = new DialogListWidget(parent);
      list->setFont(font);
      if (item.style & LBS_EXTENDEDSEL)
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
      else if (item.style & LBS_MULTIPLESEL)
        list->setSelectionMode(QAbstractItemView::MultiSelection);
      else
        list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setFrameShape((item.style & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
      list->setItemDelegate(new ListLineDelegate(list, item.style & LBS_USETABSTOPS));
      list->setWordWrap(false);
      list->viewport()->setMouseTracking(true);
      // Screen readers follow the selection and the caret whoever moves them.
      QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] { AccessibleTableChanged(list); });
      QObject::connect(list, &QListWidget::currentRowChanged, list, [list] { AccessibleTableChanged(list); });
      if (item.style & LBS_NOTIFY) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [h] {
          Window* w = FindWindow(h);
          if (w && !w->quietSelection) SendNotify(h, LBN_SELCHANGE);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [h] { SendNotify(h, LBN_DBLCLK); });
      }
      list->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      widget = list;
      break;
    }
    case DialogItemKind::BlackFrame: {
      c.control = ControlKind::BlackFrame;
      if (group) {
        widget = new GroupFrame(parent);
        break;
      }
      auto* frame = new QFrame(parent);
      frame->setFrameShape(QFrame::Box);
      frame->setFrameShadow(QFrame::Plain);
      frame->setLineWidth(1);
      QPalette palette = frame->palette();
      palette.setColor(QPalette::WindowText, Qt::black);
      frame->setPalette(palette);
      frame->setFocusPolicy(Qt::NoFocus);
      widget = frame;
      break;
    }
    case DialogItemKind::Icon: {
      c.control = ControlKind::Icon;
      auto* label = new QLabel(parent);
      QPixmap pixmap;
      if (IconPixmap(LoadIcon(kvr::ui::Instance(), item.text.c_str()), &pixmap)) label->setPixmap(pixmap);
      label->setFocusPolicy(Qt::NoFocus);
      widget = label;
      break;
    }
  }
  widget->setMouseTracking(true);
  return widget;
}

// A check box or a one-line left-aligned text (a box less than a line and a
// half high) that does not fit its box at
// this font and scale (a check mark here takes more room than the template
// allowed for) is widened to fit, as far as the dialog reaches.
void FitTextToBox(QWidget* widget, const StoredItem& item, int dialogWidth) {
  int need = 0;
  if (item.kind == DialogItemKind::CheckBox) {
    need = widget->sizeHint().width();
  } else if (item.kind == DialogItemKind::LeftText) {
    auto* label = static_cast<QLabel*>(widget);
    const QFontMetrics fm(label->font());
    // Written as 2 * height against 3 * line height to stay in integers: with 16-pixel lines a box
    // of 23 is fitted (46 < 48), one of 24 is left to wrap.
    if (2 * widget->height() >= 3 * fm.height()) return;  // room to wrap
    need = fm.horizontalAdvance(label->text()) + 2 * (label->margin() + label->frameWidth()) + 1;
  } else {
    return;
  }
  const int room = dialogWidth - widget->x();
  // Never shrinks the widget and otherwise stops at the dialog's right edge: a widget 150 wide at
  // x 100 in a dialog 300 wide, needing 250, becomes 200.
  if (need > widget->width()) widget->resize(std::min(need, std::max(room, widget->width())), widget->height());
}

HWND BuildDialog(LPCSTR templateName, HWND owner, DLGPROC proc, bool modal) {
  if (!templateName || !proc || !QApplication::instance()) return 0;
  auto found = templates().find(Upper(templateName));
  if (found == templates().end()) return 0;
  const StoredTemplate t = found->second;
  EnsureInputFilter();

  Window& d = NewWindow(WindowKind::Dialog);
  const HWND h = d.handle;
  d.dlgProc = proc;
  d.owner = owner;
  d.style = t.style;
  d.text = t.caption;
  d.templateName = t.name;
  d.modal = modal;

  Window* ownerWindow = FindWindow(owner);
  QWidget* ownerWidget = ownerWindow && ownerWindow->widget ? ownerWindow->widget->window() : nullptr;
  auto* dialog = new DialogWidget(h, ownerWidget, t.style);
  d.widget = dialog;
  d.client = dialog;
  RegisterWidget(dialog, h);
  dialog->setWindowTitle(FromAnsi(t.caption));
  dialog->setModal(false);
  dialog->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  dialog->setMouseTracking(true);

  const QFont font = DialogFont(t);
  dialog->setFont(font);
  if (t.hasFont) d.font = FontHandleFor(font);
  DialogBaseUnits(font, &d.baseUnitX, &d.baseUnitY);
  const int bx = d.baseUnitX, by = d.baseUnitY;

  const QSize size(std::max(MulDiv(t.cx, bx, 4), 1), std::max(MulDiv(t.cy, by, 8), 1));
  dialog->setFixedSize(size);
  QPoint origin(MulDiv(t.x, bx, 4), MulDiv(t.y, by, 8));
  if (Window* o = FindWindow(owner); o && o->client) origin = o->client->mapToGlobal(origin);
  dialog->move(origin);

  // How the dialog reads on screen: labels, groups, Tab order.
  std::vector<kvr::ui::DialogItem> laidOut;
  for (const StoredItem& item : t.items)
    laidOut.push_back({item.id, item.kind, item.text.c_str(), item.x, item.y, item.cx, item.cy, item.style});
  const kvr::ui::DialogReading reading = kvr::ui::ReadDialog(laidOut);

  std::vector<QWidget*> widgets;
  for (size_t i = 0; i < t.items.size(); ++i) {
    const StoredItem& item = t.items[i];
    Window& c = NewWindow(WindowKind::Control);
    c.parent = h;
    c.id = item.id;
    c.style = item.style | WS_CHILD | WS_VISIBLE;
    c.text = item.text;
    QWidget* widget = MakeControl(c, item, dialog, font, reading.titleOf[i] >= 0);
    c.widget = widget;
    // A list box's client area is inside its border and scroll bar.
    c.client = item.kind == DialogItemKind::ListBox ? static_cast<QListWidget*>(widget)->viewport() : widget;
    RegisterWidget(widget, c.handle);
    if (item.kind == DialogItemKind::ListBox) AdoptAccessible(widget);
    if (item.kind == DialogItemKind::Icon) {
      const QSize iconSize = static_cast<QLabel*>(widget)->pixmap().size();
      widget->setGeometry(MulDiv(item.x, bx, 4), MulDiv(item.y, by, 8), std::max(iconSize.width(), 1),
                          std::max(iconSize.height(), 1));
    } else {
      widget->setGeometry(MulDiv(item.x, bx, 4), MulDiv(item.y, by, 8), MulDiv(item.cx, bx, 4),
                          MulDiv(item.cy, by, 8));
    }
    if (item.style & WS_DISABLED) {
      widget->setEnabled(false);
      c.enabled = false;
    }
    if (item.kind == DialogItemKind::DefaultPushButton && d.defaultButtonId == 0) d.defaultButtonId = item.id;
    Window* dw = FindWindow(h);
    dw->controls.push_back(c.handle);
    widgets.push_back(widget);
  }
  // Labels. A label's mnemonic leads to the next control in the template that
  // can take the focus; what it labels for screen readers is what it stands
  // beside on screen.
  Window* dw = FindWindow(h);
  for (size_t i = 0; i < dw->controls.size(); ++i) {
    Window* c = FindWindow(dw->controls[i]);
    if (!c || c->control != ControlKind::Static) continue;
    auto* label = static_cast<DialogLabel*>(c->widget);
    const bool mnemonic = !(c->style & SS_NOPREFIX) && c->text.find('&') != std::string::npos;
    if (mnemonic) {
      for (size_t j = i + 1; j < widgets.size(); ++j) {
        if (widgets[j]->focusPolicy() != Qt::NoFocus) {
          label->mnemonicTarget = widgets[j];
          break;
        }
      }
    }
    // The one it stands nearest to on its row takes the label's relation.
    QWidget* labelled = nullptr;
    int nearest = 0;
    const StoredItem& li = t.items[i];
    for (size_t j = 0; j < widgets.size(); ++j) {
      if (reading.labelOf[j] != static_cast<int>(i)) continue;
      const StoredItem& ci = t.items[j];
      const int distance = std::abs((ci.y + ci.cy / 2) - (li.y + li.cy / 2));
      if (!labelled || distance < nearest) {
        labelled = widgets[j];
        nearest = distance;
      }
      Window* named = FindWindow(dw->controls[j]);
      if (named && named->control != ControlKind::Static) c->names.push_back(named->handle);
    }
    if (!labelled) labelled = label->mnemonicTarget;
    if (labelled) label->setBuddy(labelled);
    ShowStaticText(*c);
  }
  // Now that every control shows its template text.
  for (size_t i = 0; i < widgets.size() && i < t.items.size(); ++i) FitTextToBox(widgets[i], t.items[i], size.width());

  // A group takes in the controls drawn inside its frame, reaching as far as
  // they do; each stays where it was on the dialog.
  for (size_t f = 0; f < widgets.size(); ++f) {
    const int title = reading.titleOf[f];
    if (title < 0) continue;
    auto* group = static_cast<GroupFrame*>(widgets[f]);
    group->setTitle(Escaped(kvr::ui::WithoutMnemonicMarks(t.items[static_cast<size_t>(title)].text)));
    const QRect frameRect = group->geometry();
    QRect reach = frameRect;
    for (size_t i = 0; i < widgets.size(); ++i)
      if (reading.groupOf[i] == static_cast<int>(f)) reach |= widgets[i]->geometry();
    group->setGeometry(reach);
    group->box = frameRect.translated(-reach.topLeft());
    for (size_t i = 0; i < widgets.size(); ++i) {
      if (reading.groupOf[i] != static_cast<int>(f)) continue;
      QWidget* member = widgets[i];
      const QRect at = member->geometry();
      const bool hidden = member->isHidden();
      member->setParent(group);
      member->setGeometry(at.translated(-reach.topLeft()));
      member->setVisible(!hidden);
    }
  }

  // Tab order follows the screen (the template's where the screen leaves it
  // open); controls that Tab passes by come after, in template order.
  std::vector<QWidget*> chain;
  for (int i : reading.tabOrder) chain.push_back(widgets[static_cast<size_t>(i)]);
  for (QWidget* w : widgets)
    if (w->focusPolicy() != Qt::NoFocus && std::find(chain.begin(), chain.end(), w) == chain.end()) chain.push_back(w);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

  if (UiObserver* o = Observer()) o->DialogCreated(h, t.name, modal);
  return h;
}

void RunInitDialog(HWND h, LPARAM param) {
  Window* d = DialogOf(h);
  if (!d) return;
  HWND first = 0;
  for (HWND c : d->controls) {
    Window* w = FindWindow(c);
    if (w && (w->style & WS_TABSTOP) && w->enabled) {
      first = c;
      break;
    }
  }
  const LRESULT focusDefault = SendMessage(h, WM_INITDIALOG, first, param);
  d = DialogOf(h);
  if (!focusDefault || !first || !d) return;
  // A procedure that greyed that control meanwhile leaves the focus to the
  // first tab stop still enabled.
  if (!IsWindowEnabled(first)) {
    first = 0;
    for (HWND c : d->controls) {
      Window* w = FindWindow(c);
      if (w && (w->style & WS_TABSTOP) && w->enabled) {
        first = c;
        break;
      }
    }
  }
  if (first) SetFocus(first);
}

void ShowDialog(HWND h) {
  Window* d = DialogOf(h);
  if (!d) return;
  // From here on OnKey offers the keys of a modal dialog to the message-filter hooks.
  d->shown = true;
  openDialogs().push_back(h);
  d->widget->show();
  d->widget->activateWindow();
  GiveAskedFocus(h);
  if (UiObserver* o = Observer()) o->DialogShown(h);
}

// The stop condition that DialogBoxParam hands to NextMessage. The context is the address of the
// handle, not of a Window, so a dialog destroyed in the meantime is noticed and counts as ended.
bool DialogEnded(void* context) {
  Window* d = DialogOf(*static_cast<HWND*>(context));
  return !d || d->ended;
}

void FinishDialog(HWND h, int result) {
  // Taken off the list before it is destroyed, so that OpenDialogs does not hand out a dead
  // handle.
  ForgetOpenDialog(h);
  DestroyWindow(h);
  if (UiObserver* o = Observer()) o->DialogEnded(h, result);
}

// Escape and Enter, as a dialog takes them. TRUE when taken.
bool DialogKey(HWND dialog, HWND focus, int vk) {
  if (vk == VK_ESCAPE) {
    // The command goes out even if the dialog has no IDCANCEL button; the handle in lParam is then
    // 0.
    SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(dialog, IDCANCEL), BN_CLICKED));
    return true;
  }
  if (vk == VK_RETURN) {
    Window* d = DialogOf(dialog);
    if (!d) return true;
    // Enter means the focused push button if there is one, else the default button, else IDOK.
    // With the focus in an edit and default id 7, command 7 is sent.
    int id = d->defaultButtonId ? d->defaultButtonId : IDOK;
    Window* f = FindWindow(focus);
    if (f && f->kind == WindowKind::Control && f->control == ControlKind::PushButton) id = f->id;
    const HWND button = GetDlgItem(dialog, id);
    // A disabled button swallows the key: no command goes out, yet Enter counts as taken.
    if (button && !IsWindowEnabled(button)) return true;
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(button, BN_CLICKED));
    return true;
  }
  return false;
}

// Sees every input event first: key state for GetKeyState, the keys a dialog
// takes, and WM_SETCURSOR for the controls of dialogs.
class InputFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return OnKey(watched, static_cast<QKeyEvent*>(e));
      case QEvent::MouseMove:
        OnMouseMove(watched, static_cast<QMouseEvent*>(e));
        return false;
      default:
        return false;
    }
  }

 private:
  static bool OnKey(QObject* watched, QKeyEvent* e) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // Qt offers an unwanted key to each parent in turn; each key counts once,
    // at the widget that has the focus.
    QWidget* top = widget->window();
    QWidget* focus = top->focusWidget() ? top->focusWidget() : top;
    if (widget != focus) return false;
    // Recorded before the checks below return, so the key state also follows keys typed in frames
    // and message boxes.
    NoteKeyEvent(e);
    const HWND h = HandleOfWidget(widget);
    Window* w = FindWindow(h);
    if (!w || w->kind == WindowKind::Frame) return false;
    // The focus may be on a control or on the dialog itself; either way the rest works with the
    // dialog's handle.
    const HWND dialog = w->kind == WindowKind::Dialog ? h : w->parent;
    Window* d = DialogOf(dialog);
    if (!d) return false;
    // A window of its own over the dialog (a message box) takes its keys
    // itself; they are not the dialog's.
    if (d->widget != top) return false;
    const bool release = e->type() == QEvent::KeyRelease;
    const int vk = VirtualKeyOf(e->key());
    const bool alt = e->modifiers() & Qt::AltModifier;
    MSG msg{h, release ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN),
            static_cast<WPARAM>(vk), KeyLParam(e, release), static_cast<DWORD>(e->timestamp()), {0, 0}};
    // Returning true keeps the key from the widget. The hooks get releases as well as presses, but
    // only for a modal dialog that is already on screen.
    if (d->modal && d->shown && CallMessageFilter(&msg, MSGF_DIALOGBOX)) return true;
    // DialogKey acts on presses alone. A hook may have destroyed the dialog, hence the second
    // lookup.
    if (release || !DialogOf(dialog)) return false;
    ProgramCall call;
    return DialogKey(dialog, h, vk);
  }

  static void OnMouseMove(QObject* watched, QMouseEvent* e) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // A widget with a child under the pointer is passed over, so WM_SETCURSOR names the innermost
    // one.
    if (!widget || widget->childAt(e->position().toPoint())) return;
    const HWND h = HandleOfWidget(widget);
    Window* w = FindWindow(h);
    if (!w || w->kind == WindowKind::Frame) return;
    const HWND dialog = w->kind == WindowKind::Dialog ? h : w->parent;
    if (!DialogOf(dialog)) return;
    ProgramCall call;
    SendMessage(dialog, WM_SETCURSOR, h, MAKELONG(HTCLIENT, WM_MOUSEMOVE));
  }
};

// Handles what the dialog procedure answered with 0. Closing runs through here in stages, SC_CLOSE
// to WM_CLOSE to IDCANCEL, and each stage is sent as a message of its own, so the procedure can
// step in at any of them.
LRESULT DialogDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* d = DialogOf(h);
  if (!d) return 0;
  switch (message) {
    case WM_CLOSE:
      SendMessage(h, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(h, IDCANCEL), BN_CLICKED));
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and are masked off
      // before comparing. With closeGrayed set the request ends here, whether it came from the
      // title bar or from reject.
      if ((wParam & 0xFFF0) == SC_CLOSE && !d->closeGrayed) SendMessage(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETTEXT:
      d->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      d->widget->setWindowTitle(FromAnsi(d->text));
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(d->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(d->text.size());
    case WM_GETFONT:
      return d->font;
    case WM_SETCURSOR: {
      Window* c = FindWindow(static_cast<HWND>(wParam));
      const bool edit = c && c->kind == WindowKind::Control && c->control == ControlKind::Edit;
      // Reached only if the procedure did not take WM_SETCURSOR, so a dialog that sets a cursor of
      // its own answers nonzero to keep it.
      SetCursor(LoadCursor(0, edit ? IDC_IBEAM : IDC_ARROW));
      return TRUE;
    }
    default:
      return 0;
  }
}

}  // namespace

void Beep() {
  ++g_beeps;
  QApplication::beep();
}

int BeepsSoFar() { return g_beeps; }
std::string LastRefusal() { return g_lastRefusal; }

LRESULT DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* d = DialogOf(dialog);
  if (!d) return 0;
  // Read before the call, as the procedure may destroy the dialog; d is not used after it, and
  // DialogDefault looks the handle up again.
  DLGPROC proc = d->dlgProc;
  BOOL answer;
  {
    ProgramCall call;
    answer = proc(dialog, message, wParam, lParam);
  }
  // The answer to WM_INITDIALOG is passed back even when it is 0, because RunInitDialog reads it
  // as the choice of focus. For other messages 0 means "not handled".
  if (message == WM_INITDIALOG || answer) return answer;
  return DialogDefault(dialog, message, wParam, lParam);
}

LRESULT ControlMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETFONT) {
    Window* d = DialogOf(w.parent);
    return d ? d->font : 0;
  }
  switch (w.control) {
    case ControlKind::Edit:
      return EditMessage(w, message, wParam, lParam);
    case ControlKind::ListBox: {
      const HWND handle = w.handle;
      const LRESULT result = ListBoxMessage(w, message, wParam, lParam);
      // Screen readers hear of new lines, and of a selection the program set.
      if (message == LB_RESETCONTENT || message == LB_ADDSTRING || message == LB_INSERTSTRING ||
          message == LB_DELETESTRING || message == LB_DIR)
        ListBoxContentChanged(handle);
      else if (message == LB_SETCURSEL || message == LB_SETSEL || message == LB_SELECTSTRING)
        if (Window* again = FindWindow(handle)) AccessibleTableChanged(again->widget);
      return result;
    }
    case ControlKind::CheckBox:
      if (message == BM_GETCHECK) {
        auto state = static_cast<QCheckBox*>(w.widget)->checkState();
        return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
      }
      if (message == BM_SETCHECK) {
        static_cast<QCheckBox*>(w.widget)->setCheckState(wParam == 1   ? Qt::Checked
                                                         : wParam == 2 ? Qt::PartiallyChecked
                                                                       : Qt::Unchecked);
        return 0;
      }
      [[fallthrough]];
    case ControlKind::PushButton:
      if (message == WM_SETTEXT) {
        const char* text = reinterpret_cast<LPCSTR>(lParam);
        w.text = text ? text : "";
        static_cast<QAbstractButton*>(w.widget)->setText(FromAnsi(w.text));
        return TRUE;
      }
      break;
    case ControlKind::Static:
      if (message == WM_SETTEXT || message == WM_SETTEXTUTF8) {
        // UTF-8: host text shown with its own letters (a path no folder
        // could store), read back in Windows-1252.
        const char* text = reinterpret_cast<LPCSTR>(lParam);
        w.shownUtf8 = message == WM_SETTEXTUTF8 && text ? text : "";
        w.text = message == WM_SETTEXTUTF8 ? kvr::text::Utf8ToAnsi(w.shownUtf8) : std::string(text ? text : "");
        // A text the code page carries is the same text either way.
        if (kvr::text::AnsiCarries(w.shownUtf8)) w.shownUtf8.clear();
        ShowStaticText(w);
        return TRUE;
      }
      break;
    case ControlKind::BlackFrame:
    case ControlKind::Icon:
      break;
  }
  switch (message) {
    case WM_GETTEXT:
      return CopyOut(w.text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w.text.size());
    default:
      return 0;
  }
}

// Returns a copy, so the caller may close dialogs while walking through it.
std::vector<HWND> OpenDialogs() { return openDialogs(); }

void ForgetOpenDialog(HWND h) {
  auto& open = openDialogs();
  open.erase(std::remove(open.begin(), open.end(), h), open.end());
}

void EnsureInputFilter() {
  static InputFilter* filter = nullptr;
  // Installed once. Called before there is a QApplication it does nothing, and a later call tries
  // again.
  if (filter || !QApplication::instance()) return;
  filter = new InputFilter;
  filter->setParent(QApplication::instance());
  QApplication::instance()->installEventFilter(filter);
}

}  // namespace kvr::qt

using namespace kvr::qt;

void kvr::ui::RegisterDialogTemplate(const DialogTemplate& t) {
  if (!t.name) return;
  StoredTemplate s;
  s.name = t.name;
  s.style = t.style;
  s.x = t.x;
  s.y = t.y;
  s.cx = t.cx;
  s.cy = t.cy;
  s.caption = t.caption ? t.caption : "";
  // A null font name makes DialogFont use the system font, and the dialog then gets no font handle
  // from BuildDialog.
  s.hasFont = t.fontName != nullptr;
  s.fontName = t.fontName ? t.fontName : "";
  s.fontSize = t.fontSize;
  for (const auto& item : t.items)
    s.items.push_back(StoredItem{item.id, item.kind, item.text ? item.text : "", item.x, item.y, item.cx, item.cy,
                                 item.style});
  // Stored under the upper-cased name, so lookups ignore case and a second registration replaces
  // the first.
  templates()[Upper(t.name)] = std::move(s);
}

bool kvr::ui::RegisteredDialogItems(const char* templateName, std::vector<DialogItem>* items) {
  if (!templateName || !items) return false;
  auto found = templates().find(Upper(templateName));
  if (found == templates().end()) return false;
  items->clear();
  for (const StoredItem& item : found->second.items)
    items->push_back({item.id, item.kind, item.text.c_str(), item.x, item.y, item.cx, item.cy, item.style});
  return true;
}

int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, templateName, owner, proc, 0);
}

// Runs a modal dialog in a message loop of its own and returns the result given to EndDialog. The
// answer is -1 if the dialog could not be built or was destroyed without ending.
int DialogBoxParam(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  HWND h = BuildDialog(templateName, owner, proc, true);
  if (!h) return -1;
  RunInitDialog(h, param);
  Window* d = DialogOf(h);
  if (!d) return -1;
  if (d->ended) {
    // Ended while it was being set up: never shown.
    const int result = d->result;
    FinishDialog(h, result);
    return result;
  }
  // A count rather than a flag, so with nested dialogs on one owner each takes back only its own
  // step.
  if (Window* o = FindWindow(owner)) ++o->modalDisabled;
  ShowDialog(h);
  for (;;) {
    MSG msg;
    if (!NextMessage(&msg, 0, 0, 0, true, true, DialogEnded, &h)) break;
    if (msg.message == WM_QUIT) {
      // The quit belongs to the program's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      if (Window* dq = DialogOf(h)) dq->ended = true;
      break;
    }
    // A message that a hook takes goes no further.
    if (CallMessageFilter(&msg, MSGF_DIALOGBOX)) continue;
    // Messages for the dialog and its controls are dispatched inside IsDialogMessage; those for
    // other windows are dispatched here, so the rest of the program stays alive meanwhile.
    if (!IsDialogMessage(h, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  d = DialogOf(h);
  const int result = d ? d->result : -1;
  // The owner is looked up again, as it may have gone while the loop ran. It is activated before
  // FinishDialog, while the dialog still exists.
  if (Window* o = FindWindow(owner)) {
    if (o->modalDisabled > 0) --o->modalDisabled;
    if (o->widget && o->widget->isVisible()) o->widget->activateWindow();
  }
  FinishDialog(h, result);
  return result;
}

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, templateName, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  HWND h = BuildDialog(templateName, owner, proc, false);
  if (!h) return 0;
  RunInitDialog(h, param);
  Window* d = DialogOf(h);
  if (!d) return 0;
  // A dialog without WS_VISIBLE, or one ended during WM_INITDIALOG, stays off screen, but its
  // handle is returned all the same and the program has to destroy it.
  if ((d->style & WS_VISIBLE) && !d->ended) ShowDialog(h);
  return h;
}

// Destroys nothing, so a dialog procedure may call this and still use its handle until it returns.
// The modal loop finds the mark through DialogEnded.
void EndDialog(HWND dialog, int result) {
  Window* d = DialogOf(dialog);
  if (!d) return;
  d->ended = true;
  d->result = result;
  // A modeless dialog is only hidden; its owner destroys it.
  if (!d->modal) {
    d->widget->hide();
    ForgetOpenDialog(dialog);
  }
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !DialogOf(dialog)) return FALSE;
  HWND target = msg->hwnd;
  // Only the dialog and its direct children count; anything else is left to the caller.
  if (target != dialog && GetParent(target) != dialog) return FALSE;
  if (msg->message == WM_KEYDOWN && DialogKey(dialog, target, static_cast<int>(msg->wParam))) return TRUE;
  // The message has been dispatched by the time TRUE is returned, so the caller must not dispatch
  // it again.
  DispatchMessage(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* c = ControlOf(dialog, id);
  return c ? c->handle : 0;
}

int GetDlgCtrlID(HWND control) {
  Window* w = FindWindow(control);
  return w && w->kind == WindowKind::Control ? w->id : 0;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  // Emptied first, so a missing control leaves an empty string rather than old contents. size
  // includes the terminating zero.
  out[0] = '\0';
  HWND c = GetDlgItem(dialog, id);
  if (!c) return 0;
  return static_cast<UINT>(GetWindowText(c, out, size));
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  if (HWND c = GetDlgItem(dialog, id)) SetWindowText(c, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  // Cleared before any early return. The returned 0 alone cannot tell a failure from a field that
  // holds 0.
  if (translated) *translated = FALSE;
  char text[64];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemText(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  long value = 0;
  // Reads as far as the digits go, so "12ab" gives 12.
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + (*p - '0');
    // Leaves as soon as the value passes 16 bits, before a long row of digits could overflow it.
    if (value > 65535) return 0;
    ++p;
  }
  // The signed range is lopsided: "-32768" is accepted, "32768" is not.
  if (isSigned && value > (negative ? 32768 : 32767)) return 0;
  if (translated) *translated = TRUE;
  // A negative value comes back in the unsigned type; a caller that asked for a signed one
  // converts it to int.
  return negative ? static_cast<UINT>(-value) : static_cast<UINT>(value);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The longest text, "-2147483648", takes 12 bytes with its zero.
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  SetDlgItemText(dialog, id, text);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, message, wParam, lParam) : 0;
}

void CheckDlgButton(HWND dialog, int id, UINT check) {
  SendDlgItemMessage(dialog, id, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

// Gives 0 for unchecked, 1 for checked and 2 for the third state. A missing control also reads as
// 0.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Converts in place with the base units BuildDialog stored for this dialog, so the results line up
// with its controls: 4 across and 8 down is exactly one base unit each way.
void MapDialogRect(HWND dialog, RECT* rect) {
  Window* d = DialogOf(dialog);
  if (!d || !rect) return;
  rect->left = MulDiv(rect->left, d->baseUnitX, 4);
  rect->right = MulDiv(rect->right, d->baseUnitX, 4);
  rect->top = MulDiv(rect->top, d->baseUnitY, 8);
  rect->bottom = MulDiv(rect->bottom, d->baseUnitY, 8);
}
