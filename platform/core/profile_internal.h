// Profile access for the rest of the platform layer, which needs values in the
// file's own text (host paths stay UTF-8) and whole sections at once.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvr::profile {

// The value of a key as the file holds it (UTF-8, blanks trimmed); nullopt when
// the key or the file is absent. Section and key are Windows-1252.
std::optional<std::string> ReadRawValue(const char* section, const char* key);

// Every key of a section in file order: the key in Windows-1252, the value in
// UTF-8. Empty when the file or the section is absent; nullopt, with errno set,
// when the file exists but cannot be read, so that a caller can refuse rather
// than go on as if the section were empty.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadRawSection(const char* section);

// How many times this process has set out to write the profile; a reader that
// keeps what it read counts it with the file's identity, since two writes can
// leave the same size and time stamp.
unsigned long long WriteCount();

// The host's own answer for a key the user's profile does not hold (UTF-8),
// nullopt when the host has none either.
std::optional<std::string> HostAnswer(const char* section, const char* key);

}  // namespace kvr::profile
