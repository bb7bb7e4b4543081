// What the desktop does with files for the program: its Trash, and opening a
// file in the application the user chose for its type. The window-system
// backend provides them (GIO, which keeps to the freedesktop.org trash and
// MIME rules).
#pragma once
#include <string>

namespace kvr::desktop {

// Moves the file at hostPath to the desktop's Trash, from where the user can
// restore it; false (the file where it was) when no trash can take it.
bool MoveToTrash(const std::string& hostPath);

enum class Opened { Started, NoApplication, Failed };
// Opens the file at hostPath in the application the desktop gives files of
// mimeType (or, with none given, of the type the file's name and content
// say); NoApplication when the desktop has none for it.
Opened OpenWithDesktop(const std::string& hostPath, const char* mimeType);

}  // namespace kvr::desktop
