// How a dialog reads on screen, worked out from its template's coordinates:
// which static text labels which control, which black frames are named
// groups, and the order Tab walks. The dialog builder uses it to tell
// screen readers what a user sees; the mnemonics keep their own rule (a
// label's "&" leads to the next control in the template).
#pragma once
#include <string>
#include <vector>

#include "platform/user.h"

namespace kvr::ui {

struct DialogReading {
  // Per item, by template index; -1 for none.
  // The static text naming the item: for an edit or a list box the nearest
  // label to its left on its row, else the nearest above it; for a static
  // text showing a value, the label before it on its row.
  std::vector<int> labelOf;
  // The group frame holding the item.
  std::vector<int> groupOf;
  // For a black frame that is a group: its title (the text at its top).
  std::vector<int> titleOf;
  // The items that take the focus by Tab, in the order Tab walks them.
  std::vector<int> tabOrder;
};

DialogReading ReadDialog(const std::vector<DialogItem>& items);

// The items of a registered template (their texts stay valid until it is
// registered again); false when there is no such template.
bool RegisteredDialogItems(const char* templateName, std::vector<DialogItem>* items);

// A static text as a screen reader should say it: mnemonic marks dropped
// ("&&" is an ampersand).
std::string WithoutMnemonicMarks(const std::string& text);

}  // namespace kvr::ui
