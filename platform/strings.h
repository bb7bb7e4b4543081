// String resources: the application registers its string table once; LoadString
// reads an entry into a buffer as the program's resources are read.
#pragma once
#include "platform/types.h"

// Copies at most size - 1 characters of string id; returns how many (0 when
// there is no such string).
int LoadString(HINSTANCE instance, UINT id, LPSTR out, int size);

namespace kvr::ui {
void RegisterString(UINT id, LPCSTR text);
}  // namespace kvr::ui
