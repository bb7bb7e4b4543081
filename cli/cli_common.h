// Shared pieces of the `kvr` commands.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

struct AddRequest;

namespace kvr::cli {

inline constexpr const char* kVersion = "2.17";

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // --name value / --flag ""
  bool help = false;
  std::string error;  // an unknown option or a missing value
};

// Parses argv after the command name. valueOptions take a value; flagOptions do not.
Args ParseArgs(int argc, char** argv, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flagOptions);
// The option's value, or nullptr when it was not given.
const std::string* Option(const Args& args, const std::string& name);
// What every command checks first: --help prints the command's help (exit 0),
// a bad option or a wrong number of arguments fails with a message (exit 2).
// Returns the exit code when the command should stop there.
std::optional<int> Screen(const Args& args, const char* help, size_t minPositional, size_t maxPositional,
                          const char* usageError);
bool Flag(const Args& args, const std::string& name);

// Prints a message of the program's own on standard error (UTF-8), returns 1.
int Fail(const std::string& ansiText);
// The status of a command line that is wrong in itself (an unknown option, a
// missing or malformed value, a wrong number of arguments), as grep and the
// shells have it: 1 stays what a command found or could not do.
inline constexpr int kExitUsage = 2;
// Prints the message as Fail does, returns kExitUsage.
int UsageError(const std::string& ansiText);
// Flushes and closes standard output once the command is done; a write error
// (a full disk, a closed pipe) is reported and turns a status of 0 into
// failedStatus. Returns the program's exit status.
int FinishStandardOutput(int status, int failedStatus);
// Prints host text (UTF-8, a name as the host spells it) on standard error, returns 1.
int FailHost(const std::string& hostText);
// Prints Windows-1252 text on standard output as UTF-8, with a new line.
void PrintLine(std::string_view ansiText);
// Text from the command line, in the locale's encoding (LC_ALL, LC_CTYPE,
// LANG), as UTF-8; false when it is not text in that encoding.
bool LocaleTextToUtf8(const std::string& text, std::string* utf8);
// Prints UTF-8 text (a line of a document's Unicode text) on standard output, with a new line.
void PrintHostLine(std::string_view utf8Text);

// Column bits from --columns: names (id, name, size, date, to, from, subject,
// all, none) or a settings number; false when the text names no column.
bool ParseColumns(const std::string& text, WORD* bits);

// The DOS form of a folder named on the command line; reported (nullopt) when
// the name cannot be taken.
std::optional<std::string> FolderNameFromArgument(const std::string& folder);
// A script waits up to 10 seconds for a folder another program holds, as a
// database waits for a busy file.
void UseScriptLockWait();
// Loads the profile's settings and opens the folder for the command; false
// (reported) when it cannot be opened.
// A reader opens beside Kavrel showing the folder; a writer needs it alone.
enum class Access { Read, Write };
bool OpenFolderForCommand(const std::string& folder, Access access = Access::Read);

// A file named on the command line (a host path, relative or whole, or a DOS
// name) as the whole path a drop would give, put into the request's source
// directory and file name, and joined again into dosName. False, after saying
// why on standard error, when it cannot be named so.
bool TakeSourceArgument(const std::string& argument, AddRequest& request, char* dosName);

// The DocumentRecord with the Document ID the text gives, 0 when there is none.
unsigned short FindDocumentById(const std::string& id);

int CommandNew(int argc, char** argv);
int CommandAdd(int argc, char** argv);
int CommandList(int argc, char** argv);
int CommandDelete(int argc, char** argv);
int CommandCheck(int argc, char** argv);
// kvr print's work, in the program kvr-print.
int CommandPrint(int argc, char** argv);
// What kvr print runs: kvr-print with the same arguments; returns only when it
// cannot be started (reported).
int StartPrintProgram(int argc, char** argv);
// kvr scan's work, in the program kvr-scan (SANE and Tesseract are loaded
// by no other command).
int CommandScan(int argc, char** argv);
// What kvr scan runs: kvr-scan, as StartPrintProgram runs kvr-print.
int StartScanProgram(int argc, char** argv);
int CommandSearch(int argc, char** argv);
int CommandView(int argc, char** argv);
int CommandExtract(int argc, char** argv);
int CommandDrives(int argc, char** argv);
int CommandFields(int argc, char** argv);
int CommandCache(int argc, char** argv);

}  // namespace kvr::cli
