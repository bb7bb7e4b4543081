// Where the file to be added comes from, when it is known by its whole path:
// a file dropped on the main window, or a `kvr add` argument.
#pragma once
#include <string>

struct AddRequest;

// A dropped path holds at most 79 characters.
inline constexpr int kDroppedPathRoom = 80;

// Fills the request's source directory and file name from a whole DOS path.
// A path of at most 79 characters becomes the file name, with an empty
// directory, as a drop gives it. A longer one is split at its last backslash
// into the directory and the name, as the file dialog would fill them (each
// at most 127 characters), so that it is never cut. False, and the request
// unchanged, when it fits neither form.
bool SetSourceFromPath(const char* dosPath, AddRequest& request);

// A name from outside (a host path, or a DOS name) put into DOS form through
// the DOS view of the host, then into the request as SetSourceFromPath puts
// it. False, and the request unchanged, when it cannot be; refusal then holds
// the message that names it ("?No drive holds - PATH", "?Path too long -
// PATH"...), in host text (UTF-8).
bool TakeOutsideSource(const std::string& outside, AddRequest& request, std::string* refusal);
