#include "platform/help/help_viewer.h"

#include <strings.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/help/help_file.h"
#include "platform/help/help_lookup.h"

namespace kvr::help {
namespace {

// The caption while no help file could be loaded.
constexpr const char* kOwnCaption = "Help";

QString Html(const std::string& utf8) { return QString::fromStdString(utf8).toHtmlEscaped(); }

// What identifies the file a viewer shows, so that a quit request can be
// matched against it: the real path, or for a file not found its folded name.
std::string KeyOf(const HelpLocation& where) {
  if (where.path.empty()) {
    std::string folded = where.fileName;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return "?" + folded;
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(where.path, error);
  return error ? where.path : real.string();
}

struct StartBox {
  std::string file;  // the bare name of the file it goes with; empty: no box
  bool checked = false;
  void (*changed)(bool checked) = nullptr;
};

StartBox& TheStartBox() {
  static StartBox box;
  return box;
}

struct Target {
  bool index = true;
  uint32_t context = 0;
};

class HelpViewer final : public QMainWindow {
 public:
  HelpViewer() {
    setObjectName(kViewerName);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    auto* buttons = new QHBoxLayout();
    contents_ = new QPushButton(QStringLiteral("&Contents"), central);
    contents_->setObjectName(kViewerContentsName);
    back_ = new QPushButton(QStringLiteral("&Back"), central);
    back_->setObjectName(kViewerBackName);
    buttons->addWidget(contents_);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    startBox_ = new QCheckBox(QStringLiteral("&Show at start"), central);
    startBox_->setObjectName(kViewerStartBoxName);
    startBox_->hide();
    buttons->addWidget(startBox_);
    text_ = new QTextBrowser(central);
    text_->setObjectName(kViewerTextName);
    // Links lead to topics of the file in hand; the viewer follows them itself.
    text_->setOpenLinks(false);
    text_->setOpenExternalLinks(false);
    column->addLayout(buttons);
    column->addWidget(text_, 1);
    setCentralWidget(central);
    resize(560, 460);

    // Escape and Ctrl+W close the viewer, as in any desktop program's help.
    auto* closing = new QAction(this);
    closing->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    closing->setShortcutContext(Qt::WindowShortcut);
    addAction(closing);
    connect(closing, &QAction::triggered, this, [this] { close(); });

    connect(startBox_, &QCheckBox::clicked, this, [](bool checked) {
      StartBox& box = TheStartBox();
      box.checked = checked;
      if (box.changed) box.changed(checked);
    });
    connect(contents_, &QPushButton::clicked, this, [this] { Contents(); });
    connect(back_, &QPushButton::clicked, this, [this] { Back(); });
    connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Follow(url); });
    UpdateButtons();
  }

  const std::string& key() const { return key_; }

  bool Show(const HelpLocation& where, Target target) {
    ShowStartBoxFor(where.fileName);
    const std::string key = KeyOf(where);
    if (key != key_ || !file_) Load(where, key);
    bool shown = false;
    if (file_) {
      const std::optional<size_t> topic = target.index ? std::optional<size_t>(file_->index)
                                                       : file_->IndexOfContext(target.context);
      if (topic) {
        Go(*topic);
        shown = true;
      } else {
        ShowMessage("Topic not found",
                    "<p>The help file <b>" + Html(where.fileName) + "</b> has no topic for context number " +
                        QString::number(target.context) +
                        ".</p><p>Choose <b>Contents</b> to see the topics it has.</p>");
      }
    }
    AppearOverModalDialog();
    show();
    raise();
    activateWindow();
    return shown;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The dialog the viewer was lent to is going away: the viewer stands alone again.
    if (watched == lentTo_ && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
      Unlend();
    }
    return QMainWindow::eventFilter(watched, event);
  }

 private:
  void Load(const HelpLocation& where, const std::string& key) {
    key_ = key;
    file_.reset();
    history_.clear();
    current_.reset();
    setWindowTitle(QString::fromUtf8(kOwnCaption));
    if (where.path.empty()) {
      QString places;
      for (const std::string& dir : where.searched) places += "<li>" + Html(dir) + "</li>";
      ShowMessage("Help file not found", "<p>The help file <b>" + Html(where.fileName) +
                                             "</b> cannot be found.</p><p>Looked in:</p><ul>" + places + "</ul>");
      return;
    }
    std::ifstream in(where.path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) {
      const int error = errno;
      ShowMessage("Help file not readable", "<p>The help file <b>" + Html(where.path) + "</b> cannot be read: " +
                                                Html(std::strerror(error)) + ".</p>");
      return;
    }
    ParseResult parsed = ParseHelpFile(bytes.str());
    if (!parsed.file) {
      ShowMessage("Help file damaged", "<p>The help file <b>" + Html(where.path) +
                                           "</b> is damaged, so its topics cannot be shown.</p><p>Line " +
                                           QString::number(parsed.error.line) + ": " +
                                           Html(parsed.error.message) + ".</p>");
      return;
    }
    file_ = std::move(parsed.file);
    setWindowTitle(QString::fromStdString(file_->title));
  }

  void Go(size_t topic) {
    if (current_) {
      if (*current_ == topic) return;
      history_.push_back(*current_);
    }
    Display(topic);
  }

  void Display(size_t topic) {
    current_ = topic;
    text_->setHtml(QString::fromStdString(RenderTopicHtml(*file_, topic)));
    UpdateButtons();
  }

  void ShowMessage(const QString& heading, const QString& body) {
    if (current_) history_.push_back(*current_);
    current_.reset();
    text_->setHtml("<html><body><h1>" + heading.toHtmlEscaped() + "</h1>" + body + "</body></html>");
    UpdateButtons();
  }

  void Contents() {
    if (file_) Go(file_->index);
  }

  void Back() {
    if (history_.empty()) return;
    const size_t topic = history_.back();
    history_.pop_back();
    Display(topic);
  }

  void Follow(const QUrl& url) {
    if (!file_ || url.scheme() != QStringLiteral("topic")) return;
    const std::optional<size_t> topic = file_->IndexOfName(url.path().toStdString());
    if (topic) Go(*topic);
  }

  void ShowStartBoxFor(const std::string& fileName) {
    const StartBox& box = TheStartBox();
    const bool shown = !box.file.empty() && strcasecmp(box.file.c_str(), fileName.c_str()) == 0;
    startBox_->setChecked(box.checked);
    startBox_->setVisible(shown);
  }

 public:
  void RefreshStartBox() { startBox_->setChecked(TheStartBox().checked); }

 private:
  void UpdateButtons() {
    contents_->setEnabled(file_.has_value());
    back_->setEnabled(!history_.empty());
  }

  // While a modal dialog of the program runs, help asked for from it must still
  // take the mouse and keys: the viewer is lent to that dialog as a transient
  // window, which modality leaves alone.
  void AppearOverModalDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this || modal == lentTo_) return;
    Unlend();
    winId();  // makes the native window, so that it has a handle to set
    modal->winId();
    if (windowHandle() == nullptr || modal->windowHandle() == nullptr) return;
    windowHandle()->setTransientParent(modal->windowHandle());
    lentTo_ = modal;
    modal->installEventFilter(this);
  }

  void Unlend() {
    if (lentTo_) lentTo_->removeEventFilter(this);
    lentTo_ = nullptr;
    if (windowHandle() != nullptr) windowHandle()->setTransientParent(nullptr);
  }

  QTextBrowser* text_ = nullptr;
  QPushButton* contents_ = nullptr;
  QPushButton* back_ = nullptr;
  QCheckBox* startBox_ = nullptr;
  std::string key_;
  std::optional<HelpFile> file_;
  std::optional<size_t> current_;  // none while a message shows
  std::vector<size_t> history_;
  QPointer<QWidget> lentTo_;
};

QPointer<HelpViewer>& Viewer() {
  static QPointer<HelpViewer> viewer;
  return viewer;
}

// The viewer is made on the first request and lives as long as the QApplication.
void DeleteViewer() {
  delete Viewer().data();
  Viewer().clear();
}

HelpViewer* EnsureViewer() {
  if (Viewer().isNull()) {
    Viewer() = new HelpViewer();
    qAddPostRoutine(DeleteViewer);
  }
  return Viewer().data();
}

bool CanShow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

bool ShowHelpIndex(const char* file) {
  if (!CanShow() || file == nullptr || *file == '\0') return false;
  return EnsureViewer()->Show(LocateHelpFile(file, CurrentSearchDirs()), Target{true, 0});
}

bool ShowHelpContext(const char* file, uint32_t context) {
  if (!CanShow() || file == nullptr || *file == '\0') return false;
  return EnsureViewer()->Show(LocateHelpFile(file, CurrentSearchDirs()), Target{false, context});
}

void QuitHelp(const char* file) {
  HelpViewer* viewer = Viewer().data();
  if (viewer == nullptr || !viewer->isVisible()) return;
  // A quit says the program needs no more help, so the one viewer closes
  // whichever of the program's files it shows (the About box's quit names the
  // release notes and also ends help that F1 opened).
  (void)file;
  viewer->close();
}

void SetStartBox(const char* file, bool checked, void (*changed)(bool checked)) {
  TheStartBox() = StartBox{file != nullptr ? file : "", checked, changed};
  if (HelpViewer* viewer = Viewer().data()) viewer->RefreshStartBox();
}

QWidget* HelpViewerWindow() { return Viewer().data(); }

}  // namespace kvr::help
