// The help viewer behind WinHelp: one window of the program, showing one topic
// of one help file at a time, with Contents and Back. Needs a QApplication.
#pragma once
#include <cstdint>

class QWidget;

namespace kvr::help {

// Object names of the viewer's parts, by which tests and the screenshot find them.
inline constexpr const char* kViewerName = "kvrHelpViewer";
inline constexpr const char* kViewerTextName = "kvrHelpText";
inline constexpr const char* kViewerContentsName = "kvrHelpContents";
inline constexpr const char* kViewerBackName = "kvrHelpBack";
inline constexpr const char* kViewerStartBoxName = "kvrHelpShowAtStart";

// Each returns whether the topic asked for is now showing; a missing file or
// context shows the viewer's own message instead.
bool ShowHelpIndex(const char* file);
bool ShowHelpContext(const char* file, uint32_t context);
// The program needs no more help: closes the viewer, whichever of the
// program's files it shows (file is the one the request named).
void QuitHelp(const char* file);

// The "Show at start" box (WinHelp's SetShowAtStartBox): shown with the file
// of that bare name.
void SetStartBox(const char* file, bool checked, void (*changed)(bool checked));

// The viewer window, or nullptr before the first request and after the end of
// the QApplication.
QWidget* HelpViewerWindow();

}  // namespace kvr::help
