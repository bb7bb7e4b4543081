// What screen readers and other assistive tools see of the program's windows,
// on top of what Qt's widgets tell them: a frame is a window named by its
// caption, a client area the program registered a table for reads as that
// table, and every list box reads as a table of its lines (in columns when
// the program gave them).
#include <QAccessible>
#include <QAccessibleWidget>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "platform/qt/window_system.h"

namespace kvr::qt {

namespace {

// One table as the tools read it, wherever its content lives. Columns() 0
// makes a plain list: one column and no headings.
class TableSource {
 public:
  virtual ~TableSource() = default;
  virtual QString Name() const = 0;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  virtual QString Heading(int column) const = 0;
  virtual QString Cell(int row, int column) const = 0;
  virtual bool Selected(int row) const = 0;
  // The row the keyboard is on; -1 for none.
  virtual int Current() const = 0;
  // In the widget's coordinates; empty while the cell is out of sight.
  virtual QRect CellRect(int row, int column) const = 0;
  // Changes whenever the lines change where Rows() may not show it.
  virtual unsigned Revision() const { return 0; }
  // Said of every cell of the row besides its text.
  virtual QString Note(int) const { return {}; }
};

std::map<HWND, const kvr::ui::ClientTable*>& clientTables() {
  static std::map<HWND, const kvr::ui::ClientTable*> t;
  return t;
}

std::map<HWND, std::vector<kvr::ui::ListColumn>>& listColumns() {
  static std::map<HWND, std::vector<kvr::ui::ListColumn>> c;
  return c;
}

// Bumped by every change of a list box's lines.
std::map<HWND, unsigned>& listRevisions() {
  static std::map<HWND, unsigned> r;
  return r;
}

QString Trimmed(const std::string& ansi) { return FromAnsi(ansi).trimmed(); }

class ClientSource : public TableSource {
 public:
  explicit ClientSource(HWND frame) : frame_(frame) {}
  QString Name() const override { return table() ? FromAnsi(table()->Name()) : QString(); }
  int Rows() const override { return table() ? std::max(table()->Rows(), 0) : 0; }
  int Columns() const override { return table() ? static_cast<int>(table()->Headings().size()) : 0; }
  QString Heading(int column) const override {
    if (!table()) return {};
    const auto headings = table()->Headings();
    return column >= 0 && column < static_cast<int>(headings.size()) ? Trimmed(headings[static_cast<size_t>(column)])
                                                                     : QString();
  }
  QString Cell(int row, int column) const override { return table() ? Trimmed(table()->Cell(row, column)) : QString(); }
  bool Selected(int row) const override { return table() && row >= 0 && table()->SelectedRow() == row; }
  int Current() const override { return table() ? table()->SelectedRow() : -1; }
  QString Note(int row) const override { return table() ? FromAnsi(table()->RowNote(row)) : QString(); }
  QRect CellRect(int row, int column) const override {
    RECT r{};
    if (!table() || !table()->CellRect(row, column, &r)) return {};
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  }

 private:
  const kvr::ui::ClientTable* table() const {
    auto found = clientTables().find(frame_);
    return found == clientTables().end() ? nullptr : found->second;
  }
  HWND frame_;
};

class ListBoxSource : public TableSource {
 public:
  ListBoxSource(HWND handle, QListWidget* list) : handle_(handle), list_(list) {}
  QString Name() const override { return list_ ? list_->accessibleName() : QString(); }
  int Rows() const override { return list_ ? list_->count() : 0; }
  int Columns() const override { return static_cast<int>(columns().size()); }
  QString Heading(int column) const override {
    const auto& c = columns();
    return column >= 0 && column < static_cast<int>(c.size()) ? Trimmed(c[static_cast<size_t>(column)].heading)
                                                              : QString();
  }
  QString Cell(int row, int column) const override {
    QListWidgetItem* item = list_ ? list_->item(row) : nullptr;
    if (!item) return {};
    const QString line = item->text();
    if (columns().empty()) return line;
    int start = 0;
    const auto& c = columns();
    for (int k = 0; k < column && k < static_cast<int>(c.size()); ++k) start += c[static_cast<size_t>(k)].width;
    // The last column takes the rest of a line that outgrew the widths.
    const bool last = column == static_cast<int>(c.size()) - 1;
    return line.mid(start, last ? -1 : c[static_cast<size_t>(column)].width).trimmed();
  }
  bool Selected(int row) const override {
    QListWidgetItem* item = list_ ? list_->item(row) : nullptr;
    return item && item->isSelected();
  }
  int Current() const override { return list_ ? list_->currentRow() : -1; }
  unsigned Revision() const override {
    auto found = listRevisions().find(handle_);
    return found == listRevisions().end() ? 0 : found->second;
  }
  QRect CellRect(int row, int column) const override {
    QListWidgetItem* item = list_ ? list_->item(row) : nullptr;
    if (!item) return {};
    QRect line = list_->visualItemRect(item);
    if (!line.isValid() || !list_->viewport()->rect().intersects(line)) return {};
    line.translate(list_->viewport()->pos());
    if (columns().empty()) return line;
    const QString text = item->text();
    const QFontMetrics fm(list_->font());
    int start = 0;
    const auto& c = columns();
    for (int k = 0; k < column && k < static_cast<int>(c.size()); ++k) start += c[static_cast<size_t>(k)].width;
    const int width = column < static_cast<int>(c.size()) ? c[static_cast<size_t>(column)].width : 0;
    const int left = fm.horizontalAdvance(text.left(start));
    const int right = fm.horizontalAdvance(text.left(start + width));
    return QRect(line.left() + left, line.top(), std::max(right - left, 1), line.height());
  }

 private:
  const std::vector<kvr::ui::ListColumn>& columns() const {
    static const std::vector<kvr::ui::ListColumn> none;
    auto found = listColumns().find(handle_);
    return found == listColumns().end() ? none : found->second;
  }
  HWND handle_;
  QPointer<QListWidget> list_;
};

class TableAccessible;

// A heading (row -1) or a cell. It has no object of its own; the table makes
// it on demand and deletes it when the table's shape changes or it goes.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  CellAccessible(TableAccessible* table, int row, int column) : table_(table), row_(row), column_(column) {}

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
  }

  bool isSelected() const override;
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

 private:
  TableAccessible* table_;
  int row_;
  int column_;
};

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  TableAccessible(QWidget* widget, std::unique_ptr<TableSource> source, bool plainWhenEmpty)
      : QAccessibleWidget(widget, QAccessible::Table), source_(std::move(source)), plainWhenEmpty_(plainWhenEmpty) {
    Remember();
  }
  ~TableAccessible() override { DropCells(); }

  const TableSource& source() const { return *source_; }
  QWidget* tableWidget() const { return widget(); }
  bool Headed() const { return source_->Columns() > 0; }
  int ShownColumns() const { return std::max(source_->Columns(), 1); }

  // A client area with nothing registered is a plain pane, as before.
  bool Plain() const { return plainWhenEmpty_ && source_->Columns() == 0 && source_->Rows() == 0; }

  QAccessible::Role role() const override {
    if (Plain()) return QAccessible::Client;
    return Headed() ? QAccessible::Table : QAccessible::List;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString own = source_->Name();
      if (!own.isEmpty()) return own;
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (!Plain()) s.multiSelectable = MultiSelect();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface && !Plain()) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override {
    if (Plain()) return 0;
    return (Headed() ? ShownColumns() : 0) + source_->Rows() * ShownColumns();
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    const int columns = ShownColumns();
    if (Headed()) {
      if (index < columns) return Cell(-1, index);
      index -= columns;
    }
    return Cell(index / columns, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* cell = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
    if (!cell || cell->table() != this) return -1;
    const int head = Headed() ? ShownColumns() : 0;
    if (cell->rowIndex() < 0) return cell->columnIndex();
    return head + cell->rowIndex() * ShownColumns() + cell->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    for (int row = 0; row < source_->Rows(); ++row)
      for (int column = 0; column < ShownColumns(); ++column)
        if (source_->CellRect(row, column).contains(at)) return Cell(row, column);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const int row = source_->Current();
    if (Plain() || row < 0 || row >= source_->Rows()) return nullptr;
    return Cell(row, 0);
  }

  // The table
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= source_->Rows() || column < 0 || column >= ShownColumns()) return nullptr;
    return Cell(row, column);
  }
  int selectedCellCount() const override { return selectedRowCount() * ShownColumns(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows())
      for (int column = 0; column < ShownColumns(); ++column) cells.append(Cell(row, column));
    return cells;
  }
  QString columnDescription(int column) const override { return source_->Heading(column); }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return Plain() ? 0 : ShownColumns(); }
  int rowCount() const override { return Plain() ? 0 : source_->Rows(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    for (int row = 0; row < source_->Rows(); ++row)
      if (source_->Selected(row)) rows.append(row);
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return source_->Selected(row); }
  // Selecting is the user's, through the keyboard and the mouse.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  QAccessibleInterface* Cell(int row, int column) const {
    const std::pair<int, int> key(row, column);
    auto found = cells_.find(key);
    if (found != cells_.end()) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second)) return known;
    }
    auto* cell = new CellAccessible(const_cast<TableAccessible*>(this), row, column);
    cells_[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }

  // Tells the tools what changed since the last look: the shape (rows,
  // columns, headings, name) or the selection and the keyboard's row.
  void Refresh() {
    const Shape now = ShapeNow();
    if (!(now == shape_)) {
      const bool renamed = now.name != shape_.name;
      DropCells();
      shape_ = now;
      selected_.clear();
      current_ = -1;
      QAccessibleTableModelChangeEvent reset(widget(), QAccessibleTableModelChangeEvent::ModelReset);
      QAccessible::updateAccessibility(&reset);
      if (renamed) {
        QAccessibleEvent name(widget(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
      }
    }
    std::set<int> selected;
    for (int row : selectedRows()) selected.insert(row);
    for (int row : selected_)
      if (!selected.count(row) && row < source_->Rows()) Announce(row, QAccessible::SelectionRemove);
    for (int row : selected)
      if (!selected_.count(row)) Announce(row, QAccessible::SelectionAdd);
    selected_ = selected;
    const int current = source_->Current();
    if (current != current_ && current >= 0 && current < source_->Rows() && widget()->hasFocus()) {
      QAccessibleEvent focus(Cell(current, 0), QAccessible::Focus);
      QAccessible::updateAccessibility(&focus);
    }
    current_ = current;
  }

 private:
  struct Shape {
    QString name;
    int rows = 0;
    QStringList headings;
    unsigned revision = 0;
    bool operator==(const Shape& o) const {
      return name == o.name && rows == o.rows && headings == o.headings && revision == o.revision;
    }
  };

  Shape ShapeNow() const {
    Shape s;
    s.name = source_->Name();
    s.rows = source_->Rows();
    s.revision = source_->Revision();
    for (int column = 0; column < source_->Columns(); ++column) s.headings.append(source_->Heading(column));
    return s;
  }

  // Where the tools start from: what shows now, as already told.
  void Remember() {
    shape_ = ShapeNow();
    selected_.clear();
    for (int row : selectedRows()) selected_.insert(row);
    current_ = source_->Current();
  }

  bool MultiSelect() const {
    auto* list = qobject_cast<QListWidget*>(widget());
    return list && list->selectionMode() != QAbstractItemView::SingleSelection;
  }

  void Announce(int row, QAccessible::Event type) const {
    for (int column = 0; column < ShownColumns(); ++column) {
      QAccessibleEvent e(Cell(row, column), type);
      QAccessible::updateAccessibility(&e);
    }
  }

  void DropCells() {
    const auto cells = std::move(cells_);
    cells_.clear();
    for (const auto& [key, id] : cells)
      if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
  }

  std::unique_ptr<TableSource> source_;
  bool plainWhenEmpty_;
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
  Shape shape_;
  std::set<int> selected_;
  int current_ = -1;
};

bool CellAccessible::isValid() const {
  if (!table_->tableWidget()) return false;
  const TableSource& s = table_->source();
  if (row_ < 0) return s.Columns() > 0 && column_ < s.Columns();
  return row_ < s.Rows() && column_ < table_->ShownColumns();
}

QWindow* CellAccessible::window() const { return table_->window(); }

QAccessibleInterface* CellAccessible::parent() const { return table_; }

QString CellAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Description) return row_ < 0 ? QString() : table_->source().Note(row_);
  if (t != QAccessible::Name) return {};
  return row_ < 0 ? table_->source().Heading(column_) : table_->source().Cell(row_, column_);
}

QRect CellAccessible::rect() const {
  QWidget* widget = table_->tableWidget();
  if (!widget) return {};
  if (row_ < 0) {
    // The headings sit over their column's first line shown.
    const TableSource& s = table_->source();
    for (int row = 0; row < s.Rows(); ++row) {
      const QRect r = s.CellRect(row, column_);
      if (r.isValid()) {
        const QRect above(r.left(), 0, r.width(), std::max(r.top(), 1));
        return QRect(widget->mapToGlobal(above.topLeft()), above.size());
      }
    }
    return {};
  }
  const QRect r = table_->source().CellRect(row_, column_);
  return r.isValid() ? QRect(widget->mapToGlobal(r.topLeft()), r.size()) : QRect();
}

QAccessible::Role CellAccessible::role() const {
  if (row_ < 0) return QAccessible::ColumnHeader;
  return table_->Headed() ? QAccessible::Cell : QAccessible::ListItem;
}

QAccessible::State CellAccessible::state() const {
  QAccessible::State s;
  QWidget* widget = table_->tableWidget();
  if (!widget) {
    s.invalid = true;
    return s;
  }
  if (row_ >= 0 && !table_->source().CellRect(row_, column_).isValid()) s.offscreen = true;
  if (row_ < 0) return s;
  s.selectable = true;
  s.focusable = true;
  s.selected = table_->source().Selected(row_);
  s.focused = widget->hasFocus() && column_ == 0 && table_->source().Current() == row_;
  if (!widget->isEnabled()) s.disabled = true;
  return s;
}

bool CellAccessible::isSelected() const { return row_ >= 0 && table_->source().Selected(row_); }

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
  if (row_ < 0 || !table_->Headed()) return {};
  return {table_->Cell(-1, column_)};
}

QAccessibleInterface* CellAccessible::table() const { return table_; }

// A frame: a window named by its caption (Qt would make it a plain pane).
class FrameAccessible : public QAccessibleWidget {
 public:
  explicit FrameAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}
};

// The program's windows as the tools should meet them.
QAccessibleInterface* ProgramInterfaces(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  Window* w = FindWindow(HandleOfWidget(widget));
  if (!w) return nullptr;
  if (w->kind == WindowKind::Frame && widget == w->widget) return new FrameAccessible(widget);
  if (w->kind == WindowKind::Frame && widget == w->client)
    return new TableAccessible(widget, std::make_unique<ClientSource>(w->handle), true);
  if (w->kind == WindowKind::Control && w->control == ControlKind::ListBox && widget == w->widget) {
    auto* list = qobject_cast<QListWidget*>(widget);
    if (list) return new TableAccessible(widget, std::make_unique<ListBoxSource>(w->handle, list), false);
  }
  return nullptr;
}

TableAccessible* TableOf(QWidget* widget) {
  return widget ? dynamic_cast<TableAccessible*>(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

}  // namespace

void AdoptAccessible(QWidget* widget) {
  static bool installed = false;
  if (!installed) {
    QAccessible::installFactory(ProgramInterfaces);
    installed = true;
  }
  // Qt may have made its own interface while the widget was being built,
  // before the window table knew it: that one goes.
  QAccessibleInterface* now = QAccessible::queryAccessibleInterface(widget);
  if (!now || dynamic_cast<TableAccessible*>(now) || dynamic_cast<FrameAccessible*>(now)) return;
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(now));
  QAccessible::queryAccessibleInterface(widget);
}

void AccessibleTableChanged(QWidget* widget) {
  // Looked at once the program is idle again: a list box filled line by line
  // is told about once, filled. Nothing to do while no tool listens.
  if (!widget || !QAccessible::isActive()) return;
  static std::vector<QPointer<QWidget>> pending;
  for (const auto& p : pending)
    if (p == widget) return;
  pending.emplace_back(widget);
  if (pending.size() > 1) return;
  QTimer::singleShot(0, [] {
    const auto due = std::move(pending);
    pending.clear();
    for (const auto& p : due)
      if (TableAccessible* table = TableOf(p)) table->Refresh();
  });
}

void ListBoxContentChanged(HWND listBox) {
  ++listRevisions()[listBox];
  if (Window* w = FindWindow(listBox)) AccessibleTableChanged(w->widget);
}

void ForgetAccessibleTable(HWND window) {
  clientTables().erase(window);
  listRevisions().erase(window);
  listColumns().erase(window);
}

}  // namespace kvr::qt

using namespace kvr::qt;

void kvr::ui::SetClientTable(HWND frame, const ClientTable* table) {
  Window* w = FindWindow(frame);
  if (!w || w->kind != WindowKind::Frame) return;
  if (table)
    clientTables()[frame] = table;
  else
    clientTables().erase(frame);
  AccessibleTableChanged(w->client);
}

void kvr::ui::ClientTableChanged(HWND frame) {
  Window* w = FindWindow(frame);
  if (w && w->kind == WindowKind::Frame) AccessibleTableChanged(w->client);
}

void kvr::ui::SetListBoxColumns(HWND listBox, const std::vector<ListColumn>& columns) {
  Window* w = FindWindow(listBox);
  if (!w || w->kind != WindowKind::Control || w->control != ControlKind::ListBox) return;
  if (columns.empty())
    listColumns().erase(listBox);
  else
    listColumns()[listBox] = columns;
  AccessibleTableChanged(w->widget);
}
