// Basic types of the platform layer. Handles are 16-bit, as the folder store and
// every caller expect; pointers never leave a lock.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using BOOL = int;
using LPSTR = char*;
using LPCSTR = const char*;

using HANDLE = WORD;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HWND = HANDLE;
using HINSTANCE = HANDLE;

using WPARAM = WORD;
// Wide enough for a pointer: WM_SETTEXT, LB_ADDSTRING, LB_GETTEXT and the
// message-filter hook pass addresses in lParam. Packed values (MAKELONG) fit too.
using LPARAM = intptr_t;
using LRESULT = LONG;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
