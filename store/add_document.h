// Filing one document into the open folder.
#pragma once
#include <functional>

#include "platform/types.h"
#include "store/folder.h"

// The source path: a directory and a file name of 127 characters each and the
// backslash between them. (A dropped name holds at most 79; a longer path is
// carried as a directory and a name, so that it need not be cut.)
inline constexpr int kSourcePathRoom = 2 * (kNameRoom - 1) + 2;

// The values of the document being added, filled by the add dialogs, the drop
// handler, the field extraction or `kvr add`, and read by AddDocument.
struct AddRequest {
  char sourceDirectory[kNameRoom] = {};  // empty for a dropped file
  char fileName[kNameRoom] = {};         // the full path when the directory is empty
  char to[21] = {};
  char from[21] = {};
  char subject[41] = {};
  short month = 0;
  short day = 0;
  short year = 0;  // counted from 1900
  bool quickAdd = false;
  bool confirmed = false;
};
extern AddRequest g_addRequest;

inline constexpr int kAddFiled = 0;
inline constexpr int kAddFailed = -1;
inline constexpr int kAddSourceKept = 1;  // filed, but the source could not be deleted

// Files g_addRequest into the open folder: kAddFiled when the document was filed
// and is in the DocumentList; kAddSourceKept when it was filed but Delete Added
// File could not delete the source ("?Could not delete - NAME"); kAddFailed when
// the add stopped (reported inside), the folder then as it was before. Stored
// copy or external reference and deleting the source follow the settings word.
int AddDocument();

// Called once for each document of a run as it comes to count.
using AddFiledCallback = std::function<void(const AddRequest& request, WORD documentId)>;

// A run of adds shares its flushes to disk. Between BeginAddRun and EndAddRun
// each AddDocument settles and writes its document up to its Document ID
// (kAddFiled then means written, kAddFailed refused or failed and put back,
// as outside a run); EndAddRun makes them count in order, deleting sources
// and listing records as AddDocument does, calls onFiled for each, and
// returns the run's result (kAddFailed when any add failed, else
// kAddSourceKept when a source was kept, else kAddFiled) with *filed, how
// many were filed. A crash at any point leaves the documents of the run
// before some point filed whole and nothing of those after it. Nothing else
// may write the folder during a run.
void BeginAddRun(AddFiledCallback onFiled = {});
int EndAddRun(int* filed = nullptr);

// The ID the next AddDocument will issue (the folder's counter, plus the run's
// documents still to count); false when the counter cannot be read.
bool NextDocumentId(WORD* id);

// A run over requests[0..count), in order, stopping at the first that is
// refused or fails: the ones before it are filed, it and the ones after are not.
int AddDocuments(const AddRequest* requests, int count, int* filed = nullptr, const AddFiledCallback& onFiled = {});

// A source that IsAFolderFile is refused with this: filed, a folder would be
// torn (the target grows while it is copied) and, with Delete Added File,
// the target itself deleted.
inline constexpr const char* kFolderSourceMessage = "?Cannot file a folder into a folder - %s";

// The source path: directory, a backslash unless it is empty or ends in one,
// then the file name. False when it does not fit in kSourcePathRoom - 1 characters.
bool BuildSourcePath(const AddRequest& request, char out[kSourcePathRoom]);

// How a filed source goes when it is to be deleted (Delete Add File, `kvr add
// --delete-source`): 0 when it is gone. kvr::dos::Delete unless the program
// sets another way (Kavrel: the desktop's Trash); nullptr sets that back.
using SourceRemover = int (*)(const char* dosName);
void SetSourceRemover(SourceRemover remover);
