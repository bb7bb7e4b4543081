// Helpers of the file dialogs' directory lists.
#pragma once
#include <cstddef>

// Splits at the last ':' or '\' (or '/' in a name that begins with '/', a host
// path): directory part up to and including it, file
// part after it; no separator gives an empty directory part. Each output holds
// room bytes; false (and nothing written) when a part does not fit.
bool SplitPathSpec(const char* name, char* directory, size_t directoryRoom, char* file, size_t fileRoom);

// When the spec has a '.' and the text from it on holds no wildcard, that text
// becomes the extension (room bytes). Returns true when it changed.
bool TakeSpecExtension(const char* spec, char* extension, size_t room);

// Appends the extension when the name holds no '.' anywhere. False when the
// result does not fit in room bytes (the name is then unchanged).
bool AddDefaultExtension(char* name, size_t room, const char* extension);
