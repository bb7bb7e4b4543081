// The default destination a user chose in CUPS's lpoptions files, read
// without asking the scheduler: the choice must be known even when CUPS
// cannot be reached, so that a job for it fails instead of going elsewhere.
#pragma once
#include <string>
#include <string_view>

namespace kvr::printing {

// The destination that an lpoptions file's text makes the default (its
// "Default NAME[/INSTANCE] options..." line, the keyword in any case), "" when
// it names none.
std::string LpoptionsDefault(std::string_view text);

// The default the user chose in the lpoptions files CUPS reads: their own
// (~/.cups/lpoptions) before the machine's (lpoptions in CUPS_SERVERROOT, else
// /etc/cups); "" when neither names one.
std::string ChosenLpoptionsDefault();

}  // namespace kvr::printing
