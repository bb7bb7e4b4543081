// Which volume a drive holds, checked before a document on an external volume
// is copied from it. The reference names its volume by label; a drive holding
// another volume (or one without a label) would give another disk's file of
// the same name.
#pragma once
#include <cstddef>
#include <string>

struct DocumentRecord;

// The label an external reference names: its text before the first ':', the
// whole text when it has none.
std::string ReferenceLabel(const char* reference);

// True when the drive holds the volume the reference names (labels compared
// without regard to the case of ASCII letters, as DOS labels are). Otherwise
// message holds "?Volume LABEL is not in drive X:".
bool VolumeInDrive(const char* reference, char drive, std::string* message);

// The first drive, A to Z, that holds the volume the reference names; 0 when
// no drive does.
char DriveHoldingVolume(const char* reference);

// True when the file the external document's reference leads to on the drive
// has the size the index recorded when it was filed (or is not there at all,
// which the copy then reports). Otherwise another disk of the same label is
// in the drive, and message holds "?Volume LABEL in drive X: holds another
// file NAME".
bool DriveHoldsFiledFile(const DocumentRecord& record, const char* reference, char drive, std::string* message);
