#include "resources/kvr_resources.h"

#include <array>
#include <cstring>

#include "platform/strings.h"
#include "platform/user.h"
#include "resources/kvr.h"
#include "resources/program_icon.h"

namespace {

using kvr::ui::DialogItem;
using kvr::ui::DialogItemKind;
using kvr::ui::DialogTemplate;
using kvr::ui::MenuCommand;
using kvr::ui::MenuPopup;
using kvr::ui::MenuSeparator;
using K = DialogItemKind;

// Shared by all the templates below. WS_VISIBLE is left out, so a dialog that must show as soon as
// it is made has to add it, as PRINT does.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// ES_AUTOHSCROLL lets typed text run on past the width of the box. The edits in MV and SRCHBOX
// leave it out, and such an edit takes only as much text as fits.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// Gives the tab stop only; whether a button is plain or the default one comes from its
// DialogItemKind.
constexpr DWORD kButton = WS_TABSTOP;
constexpr DWORD kCheck = WS_TABSTOP;

// Shares its name with the kvr::ui function it calls, so that call has to be qualified: the bare
// name would find this function, which takes no arguments.
void RegisterMenu() {
  // An ampersand marks the letter that picks an entry from the keyboard. The letters differ within
  // each level (F, V, S, A, E, H on the bar; N, O, C, P, S, D, X, B under File), and a new entry
  // should keep to that, since a shared letter no longer picks one entry outright. View, Search,
  // Add and Extract sit on the bar as direct commands with no popup under them.
  kvr::ui::RegisterMenu({"kvrMenu",
                         {
                             MenuPopup("&File",
                                       {
                                           MenuCommand(IDM_NEW, "&New Folder ..."),
                                           MenuCommand(IDM_OPEN, "&Open Folder..."),
                                           MenuCommand(IDM_CLOSE, "&Close Folder"),
                                           MenuSeparator(),
                                           MenuCommand(IDM_PRINT, "&Print"),
                                           MenuCommand(IDM_SETTINGS, "&Settings ..."),
                                           MenuSeparator(),
                                           MenuCommand(IDM_DELETE, "&Delete..."),
                                           MenuSeparator(),
                                           MenuCommand(IDM_EXIT, "E&xit"),
                                           MenuCommand(IDM_ABOUT, "A&bout KVR..."),
                                       }),
                             MenuCommand(IDM_VIEW, "&View"),
                             MenuCommand(IDM_SEARCH, "&Search"),
                             MenuCommand(IDM_ADD, "&Add"),
                             MenuCommand(IDM_EXTRACT, "&Extract"),
                             MenuPopup("&Help",
                                       {
                                           MenuCommand(IDM_HELPINDEX, "&Index"),
                                           MenuCommand(IDM_USINGHELP, "Using &Help"),
                                       }),
                         }});
}

// The View, Extract and Mount Volume dialogs.
void RegisterRetrievalTemplates() {
  // The negative x places the dialog to the left of the origin its position is measured from.
  // LBS_EXTENDEDSEL gives range selection with Shift and Ctrl. There is no LBS_SORT, so lines stay
  // in the order they are added, which running text depends on, and no LBS_NOTIFY, so clicks in
  // the list are not reported to the dialog. The list ends at x = 4 + 224 = 228, just short of the
  // button column at 234.
  kvr::ui::RegisterDialogTemplate({"VIEWBOX", kDialogStyle, -22, 10, 280, 128, nullptr, nullptr, 0,
                                   {
                                       {IDC_VIEW_PREVIOUS, K::PushButton, "<<", 234, 18, 15, 10, kButton},
                                       {IDC_VIEW_NEXT, K::PushButton, ">>", 256, 18, 15, 10, kButton},
                                       {IDD_OK, K::DefaultPushButton, "Ok", 238, 84, 30, 16, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 238, 106, 30, 16, kButton},
                                       {IDC_VIEW_INDEXLINE, K::LeftText, "Text", 6, 6, 264, 8, 0},
                                       {IDC_VIEW_TEXT, K::ListBox, nullptr, 4, 18, 224, 105,
                                        LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER |
                                            WS_TABSTOP},
                                   }});
  // Laid out as two columns, labels at x = 10 and values at x = 84, with rows 8 units apart: row n
  // is at y = 6 + 8n, so Subject, row 6, is at 54. The values are static text that the user can't
  // change; the target file name is the one edit. A new row has to push down everything from y =
  // 62 on, and the dialog height with it.
  kvr::ui::RegisterDialogTemplate({"EXTRACT", kDialogStyle, 3, 11, 230, 108, nullptr, nullptr, 0,
                                   {
                                       {IDC_EX_DOCID_LABEL, K::LeftText, "Document ID", 10, 6, 70, 8, 0},
                                       {IDC_EX_DOCID, K::LeftText, "Text", 84, 6, 54, 8, 0},
                                       {IDC_EX_NAME_LABEL, K::LeftText, "Stored File Name", 10, 14, 66, 8, 0},
                                       {IDC_EX_NAME, K::LeftText, "Text", 84, 14, 56, 8, 0},
                                       {IDC_EX_SIZE_LABEL, K::LeftText, "File Size", 10, 22, 68, 8, 0},
                                       {IDC_EX_SIZE, K::LeftText, "Text", 84, 22, 58, 8, 0},
                                       {IDC_EX_DATE_LABEL, K::LeftText, "Date", 10, 30, 68, 10, 0},
                                       {IDC_EX_DATE, K::LeftText, "Text", 84, 30, 62, 8, 0},
                                       {IDC_EX_TO_LABEL, K::LeftText, "To", 10, 38, 68, 8, 0},
                                       {IDC_EX_TO, K::LeftText, "Text", 84, 38, 86, 8, 0},
                                       {IDC_EX_FROM_LABEL, K::LeftText, "From", 10, 46, 68, 8, 0},
                                       {IDC_EX_FROM, K::LeftText, "Text", 84, 46, 78, 8, 0},
                                       {IDC_EX_SUBJECT_LABEL, K::LeftText, "Subject", 10, 54, 68, 8, 0},
                                       {IDC_EX_SUBJECT, K::LeftText, "Text", 84, 54, 134, 8, 0},
                                       {IDC_EX_TARGET_LABEL, K::LeftText, "Extract to File Name", 10, 66, 72, 8, 0},
                                       {IDC_EX_TARGET, K::Edit, nullptr, 84, 64, 94, 12, kEdit},
                                       {IDD_OK, K::DefaultPushButton, "OK", 190, 62, 32, 16, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 190, 84, 32, 16, kButton},
                                       {IDC_EX_LAUNCH, K::CheckBox, "Launch to Application", 20, 82, 85, 10, kCheck},
                                       {IDC_EX_DELNOTMOD, K::CheckBox, "Delete if NOT Modified", 20, 92, 85, 10, kCheck},
                                   }});
  // The two buttons span 65 to 135, which centres them in the width of 200. The label is
  // right-aligned and ends at x = 100, so it stays next to the edit at 105 whatever its length.
  // That edit is 15 units wide and does not scroll, which limits it to a very short entry.
  kvr::ui::RegisterDialogTemplate({"MV", kDialogStyle, 20, 28, 200, 50, nullptr, nullptr, 0,
                                   {
                                       {IDC_MV_REFERENCE, K::CentredText, "Text", 5, 5, 190, 10, 0},
                                       {IDC_MV_LABEL, K::RightText, "Mount Volume in Drive", 5, 17, 95, 10, 0},
                                       {IDC_MV_DRIVE, K::Edit, nullptr, 105, 15, 15, 12, WS_BORDER | WS_TABSTOP},
                                       {IDD_OK, K::DefaultPushButton, "OK", 65, 30, 30, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "CANCEL", 105, 30, 30, 15, kButton},
                                   }});
}

void RegisterTemplates() {
  kvr::ui::RegisterDialogTemplate({"OPENBOX", kDialogStyle, 50, 39, 138, 98, nullptr, nullptr, 0,
                                   {
                                       {IDC_OPEN_LABEL, K::LeftText, "Open File &Name", 10, 3, 128, 10, 0},
                                       {IDC_OPEN_LIST, K::ListBox, nullptr, 10, 42, 62, 49,
                                        LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
                                       {IDC_OPEN_NAME, K::Edit, nullptr, 10, 15, 85, 12, kEdit},
                                       {IDC_OPEN_FILESIN, K::LeftText, "&Files in", 10, 30, 37, 10, 0},
                                       {IDD_OK, K::DefaultPushButton, "&Open", 90, 55, 35, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "&Cancel", 90, 75, 35, 15, kButton},
                                       {IDC_OPEN_DIRLINE, K::LeftText, "Text", 50, 30, 83, 10, SS_PATHELLIPSIS},
                                   }});
  kvr::ui::RegisterDialogTemplate({"NEWBOX", kDialogStyle, 12, 29, 150, 44, nullptr, nullptr, 0,
                                   {
                                       {IDC_NEW_LABEL, K::LeftText, "New Folder Name", 2, 6, 62, 10, 0},
                                       {IDC_NEW_NAME, K::Edit, nullptr, 66, 4, 80, 12, kEdit},
                                       {IDD_OK, K::DefaultPushButton, "OK", 26, 24, 35, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 78, 24, 35, 15, kButton},
                                   }});
  kvr::ui::RegisterDialogTemplate({"DELBOX", kDialogStyle, 6, 18, 182, 57, "Delete Document", "MS Sans Serif", 8,
                                   {
                                       {IDD_CANCEL, K::DefaultPushButton, "Cancel", 43, 37, 40, 14, kButton},
                                       {IDD_OK, K::PushButton, "Delete", 99, 37, 40, 14, kButton},
                                       {IDC_DELETE_LABEL, K::RightText, "Document ID", 42, 14, 50, 8, 0},
                                       {IDC_DELETE_ID, K::Edit, nullptr, 99, 12, 16, 12, kEdit},
                                   }});
  // The template gives no place or size of its own: these enclose its controls.
  kvr::ui::RegisterDialogTemplate({"SETTINGS", kDialogStyle, 20, 20, 218, 142, nullptr, nullptr, 0,
                                   {
                                       {IDC_SET_FRAME_VIEW, K::BlackFrame, nullptr, 6, 9, 68, 85, 0},
                                       {IDC_SET_TITLE_VIEW, K::CentredText, "Open Folder View", 10, 11, 62, 10, 0},
                                       {IDC_SET_DOCID, K::CheckBox, "Document ID", 10, 21, 60, 10, kCheck},
                                       {IDC_SET_FILENAME, K::CheckBox, "Filename", 10, 31, 53, 10, kCheck},
                                       {IDC_SET_SIZE, K::CheckBox, "File Size", 10, 41, 56, 10, kCheck},
                                       {IDC_SET_DATE, K::CheckBox, "Date", 10, 51, 25, 10, kCheck},
                                       {IDC_SET_TO, K::CheckBox, "To", 10, 61, 25, 10, kCheck},
                                       {IDC_SET_FROM, K::CheckBox, "From", 10, 71, 25, 10, kCheck},
                                       {IDC_SET_SUBJECT, K::CheckBox, "Subject", 10, 81, 50, 10, kCheck},
                                       {IDC_SET_DELETEADDED, K::CheckBox, "Delete Added File", 8, 99, 70, 10, kCheck},
                                       {IDC_SET_FRAME_EXTRACT, K::BlackFrame, nullptr, 80, 9, 95, 35, 0},
                                       {IDC_SET_TITLE_EXTRACT, K::CentredText, "Extract", 86, 11, 84, 10, 0},
                                       {IDC_SET_LAUNCH, K::CheckBox, "Launch to Application", 84, 19, 82, 12, kCheck},
                                       {IDC_SET_DELNOTMOD, K::CheckBox, "Delete if NOT Modified", 84, 31, 85, 10, kCheck},
                                       {-1, K::BlackFrame, nullptr, 80, 51, 96, 32, 0},
                                       {IDC_SET_TITLE_DBLCLICK, K::CentredText, "Double Click", 102, 53, 50, 8, 0},
                                       {IDC_SET_DBL_EXTRACT, K::CheckBox, "Extract", 84, 61, 88, 10, kCheck},
                                       {IDC_SET_DBL_VIEW, K::CheckBox, "View", 84, 71, 88, 10, kCheck},
                                       {IDC_SET_FRAME_SEARCH, K::BlackFrame, nullptr, 80, 91, 96, 45, 0},
                                       {IDC_SET_TITLE_SEARCH, K::CentredText, "Search", 82, 93, 90, 8, 0},
                                       {IDC_SET_SRCHINDEX, K::CheckBox, "Search Index", 84, 103, 80, 10, kCheck},
                                       {IDC_SET_SRCHTEXT, K::CheckBox, "Search Document Text", 84, 113, 85, 10, kCheck},
                                       {IDC_SET_MATCHCASE, K::CheckBox, "Match Upper/Lower Case", 84, 123, 90, 10, kCheck},
                                       {IDD_OK, K::DefaultPushButton, "OK", 182, 99, 30, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 182, 121, 30, 15, kButton},
                                   }});
  kvr::ui::RegisterDialogTemplate({"ADD", kDialogStyle, 3, 18, 275, 132, nullptr, nullptr, 0,
                                   {
                                       {IDC_ADD_LABEL_DOCID, K::LeftText, "Document ID", 6, 6, 65, 10, 0},
                                       {IDC_ADD_LABEL_FILENAME, K::LeftText, "FileName", 6, 16, 65, 10, 0},
                                       {IDC_ADD_LABEL_SIZE, K::LeftText, "File Size", 6, 26, 65, 10, 0},
                                       {IDC_ADD_HEADING, K::CentredText, "Document Information", 4, 36, 260, 10, 0},
                                       {IDC_ADD_LABEL_DATE, K::LeftText, "Date", 6, 48, 65, 10, 0},
                                       {IDC_ADD_LABEL_TO, K::LeftText, "To", 6, 62, 65, 10, 0},
                                       {IDC_ADD_LABEL_FROM, K::LeftText, "From", 6, 76, 65, 10, 0},
                                       {IDC_ADD_LABEL_SUBJECT, K::LeftText, "Subject", 6, 90, 65, 10, 0},
                                       {IDC_ADD_DATE, K::Edit, nullptr, 74, 48, 44, 12, kEdit},
                                       {IDC_ADD_TO, K::Edit, nullptr, 74, 62, 70, 12, kEdit},
                                       {IDC_ADD_FROM, K::Edit, nullptr, 74, 76, 70, 12, kEdit},
                                       {IDC_ADD_SUBJECT, K::Edit, nullptr, 74, 90, 150, 12, kEdit},
                                       {IDD_OK, K::DefaultPushButton, "OK", 234, 86, 30, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 234, 110, 30, 15, kButton},
                                       {IDC_ADD_DOCID, K::LeftText, "Text", 74, 6, 65, 10, 0},
                                       {IDC_ADD_PATH, K::LeftText, "Text", 74, 16, 194, 10, SS_PATHELLIPSIS},
                                       {IDC_ADD_SIZE, K::LeftText, "Text", 74, 26, 68, 10, 0},
                                       {IDC_ADD_DELETEADDED, K::CheckBox, "Delete Add File", 30, 118, 70, 10, kCheck},
                                       {IDC_ADD_EXTERNAL, K::CheckBox, "External Volume", 30, 106, 92, 12, kCheck},
                                   }});
  kvr::ui::RegisterDialogTemplate({"SRCHBOX", kDialogStyle, -29, 35, 295, 126, nullptr, nullptr, 0,
                                   {
                                       {IDC_SEARCH_LABEL, K::LeftText, "Search For", 10, 6, 42, 10, 0},
                                       {IDC_SEARCH_PATTERN, K::Edit, nullptr, 62, 4, 188, 12, WS_BORDER | WS_TABSTOP},
                                       {IDC_SEARCH_RESULTS, K::ListBox, nullptr, 4, 20, 246, 65,
                                        LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
                                       {IDC_SEARCH_FIND, K::DefaultPushButton, "Find", 256, 20, 30, 15, kButton},
                                       {IDC_SEARCH_VIEW, K::PushButton, "View", 256, 44, 30, 15, kButton},
                                       {IDD_OK, K::PushButton, "Extract", 256, 80, 30, 15, kButton},
                                       {IDD_CANCEL, K::PushButton, "Cancel", 256, 102, 30, 15, kButton},
                                       {IDC_SEARCH_INDEX, K::CheckBox, "Search Index", 30, 90, 65, 10, kCheck},
                                       {IDC_SEARCH_TEXT, K::CheckBox, "Search Document Text", 30, 100, 90, 10, kCheck},
                                       {IDC_SEARCH_MATCHCASE, K::CheckBox, "Match Upper/Lower Case", 30, 110, 95, 10, kCheck},
                                       {IDC_SEARCH_LAUNCH, K::CheckBox, "Launch to Application", 154, 90, 85, 10, kCheck},
                                       {IDC_SEARCH_DELNOTMOD, K::CheckBox, "Delete if NOT Modified", 154, 100, 85, 10, kCheck},
                                   }});
  kvr::ui::RegisterDialogTemplate({"ABOUTBOX", kDialogStyle, 23, 31, 190, 90, nullptr, nullptr, 0,
                                   {
                                       {IDC_ABOUT_NAME, K::CentredText, "KVR.EXE", 0, 2, 169, 8, 0},
                                       {-1, K::Icon, "kvrICO", 14, 8, 16, 17, 0},
                                       {IDC_ABOUT_VERSION, K::CentredText, "Version 0.0", 1, 43, 168, 8, 0},
                                       {IDD_OK, K::DefaultPushButton, "OK", 35, 70, 30, 15, kButton},
                                       {IDC_ABOUT_NOTES, K::LeftText, "Release Notes", 95, 70, 30, 15, 0},
                                       {IDC_ABOUT_NEW, K::PushButton, "New", 130, 70, 30, 15, kButton},
                                   }});
  RegisterRetrievalTemplates();
  // The print progress dialog: modeless, shown as it is made.
  kvr::ui::RegisterDialogTemplate({"PRINT", kDialogStyle | WS_VISIBLE, 24, 30, 165, 50, nullptr, nullptr, 0,
                                   {
                                       {IDC_PRINT_PRINTER, K::CentredText, "Text", 5, 5, 155, 10, 0},
                                       {IDC_PRINT_PAGE, K::CentredText, "Text", 5, 15, 155, 10, 0},
                                       {IDD_CANCEL, K::DefaultPushButton, "Cancel", 65, 30, 35, 15, kButton},
                                   }});
}

// 32x32 icons drawn from a few filled rectangles, in our own colours.
class IconCanvas {
 public:
  // All pixels start at 0, which has an alpha of zero, so whatever is not painted later stays
  // transparent.
  IconCanvas() : image_{32, 32, std::vector<DWORD>(32 * 32, 0)} {}
  // Paints a solid rectangle, replacing what was there rather than blending with it, so later
  // calls cover earlier ones. Only the right and bottom edges are clipped to the canvas: x and y
  // must be 0 or more, or the pixel index falls outside the vector. A width or height of zero or
  // less paints nothing.
  IconCanvas& Fill(int x, int y, int w, int h, DWORD argb) {
    // Both ranges leave out their end: Fill(6, 22, 20, 2, ...) covers x 6 to 25 and y 22 to 23,
    // starting at pixel 22 * 32 + 6 = 710.
    for (int j = y; j < y + h && j < 32; ++j)
      for (int i = x; i < x + w && i < 32; ++i) image_.pixels[static_cast<size_t>(j * 32 + i)] = argb;
    return *this;
  }
  // Draws a bordered rectangle as two fills, the edge colour first over the full area and the fill
  // one pixel inside it; in the other order the edge would hide the fill. Box(2, 6, 12, 5, ...)
  // leaves a fill of x 3 to 12 and y 7 to 9. With a width or height of 2 or less there is no
  // inside and the edge colour takes it all.
  IconCanvas& Box(int x, int y, int w, int h, DWORD fill, DWORD edge) {
    Fill(x, y, w, h, edge);
    return Fill(x + 1, y + 1, w - 2, h - 2, fill);
  }
  // Draws count horizontal rules one pixel high, with step measured from top to top. A step of 3
  // therefore leaves two clear rows between rules.
  IconCanvas& Lines(int x, int y, int w, int count, int step, DWORD argb) {
    for (int k = 0; k < count; ++k) Fill(x, y + k * step, w, 1, argb);
    return *this;
  }
  // Refers to the canvas's own image. In RegisterIcons the canvas is a temporary that is gone at
  // the end of the statement, so the reference must not be stored beyond it.
  const kvr::ui::IconImage& image() const { return image_; }

 private:
  kvr::ui::IconImage image_;
};

// Colours are 0xAARRGGBB, and the leading FF makes them opaque; without it the painted pixels
// would be transparent. The first five have the same values as the private constants in
// program_icon.cpp, so a change of palette has to be made in both places to keep the icons alike.
constexpr DWORD kBlack = 0xFF202020;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kManila = 0xFFE8C060;
constexpr DWORD kManilaDark = 0xFFB08830;
constexpr DWORD kBlue = 0xFF3050A0;
constexpr DWORD kGrey = 0xFF909090;
constexpr DWORD kRed = 0xFFC03030;

// Rendering the program icon at kGrid makes the scale exactly 1, so each rectangle lands on whole
// pixels and no edge is blended. The other four are painted by hand, back to front.
void RegisterIcons() {
  // The program's own icon comes from the art its desktop icons are made from.
  kvr::ui::RegisterIcon("kvrICO", {kvr::icon::kGrid, kvr::icon::kGrid,
                                   kvr::icon::Render(kvr::icon::ProgramIcon(), kvr::icon::kGrid)});
  // The tab covers rows 6 to 10 and the body starts at row 10, so the body's top edge replaces the
  // tab's bottom edge and the two join without a double line.
  kvr::ui::RegisterIcon("FOLDER", IconCanvas()
                                      .Box(2, 6, 12, 5, kManila, kManilaDark)
                                      .Box(2, 10, 28, 18, kManila, kManilaDark)
                                      .image());
  // The six rules fall at y = 11, 14, 17, 20, 23 and 26, which keeps the last one clear of the
  // page's bottom edge at 29.
  kvr::ui::RegisterIcon("DOC", IconCanvas()
                                   .Box(6, 2, 20, 28, kWhite, kBlack)
                                   .Fill(9, 5, 14, 3, kBlue)
                                   .Lines(9, 11, 14, 6, 3, kGrey)
                                   .image());
  // The sheet is painted after the machine and overlaps its top three rows, 14 to 16, so it looks
  // fed into it. Swapping the two boxes would cut the sheet off at row 14.
  kvr::ui::RegisterIcon("FAX", IconCanvas()
                                   .Box(3, 14, 26, 14, kGrey, kBlack)
                                   .Box(8, 3, 16, 14, kWhite, kBlack)
                                   .Lines(10, 6, 12, 3, 3, kBlack)
                                   .Fill(6, 22, 20, 2, kBlack)
                                   .image());
  // The red rule at y = 10 is above the three grey ones at 14, 17 and 20, all inside the white
  // area of rows 9 to 24.
  kvr::ui::RegisterIcon("EMAIL", IconCanvas()
                                     .Box(2, 8, 28, 18, kWhite, kBlack)
                                     .Fill(4, 10, 24, 1, kRed)
                                     .Lines(6, 14, 20, 3, 3, kGrey)
                                     .image());
}

// The help cursor: an arrow with a question mark, hot spot at the top left.
// 'X' black, '.' white, ' ' transparent.
void RegisterHelpCursor() {
  // Only the first 22 entries have a picture row; the other ten are null pointers.
  static const char* const rows[32] = {
      "X                               ",
      "XX                              ",
      "X.X                             ",
      "X..X                            ",
      "X...X                           ",
      "X....X          XXXXX           ",
      "X.....X        XX...XX          ",
      "X......X      XX.....XX         ",
      "X.......X     X..XXX..X         ",
      "X........X    X..X X..X         ",
      "X.....XXXXX   XXXX X..X         ",
      "X..X..X           XX..X         ",
      "X.X X..X         XX..XX         ",
      "XX  X..X        XX..XX          ",
      "X    X..X       X..XX           ",
      "     X..X       X..X            ",
      "      X..X      XXXX            ",
      "      X..X                      ",
      "       XX       XXXX            ",
      "                X..X            ",
      "                X..X            ",
      "                XXXX            ",
  };
  // Zeroed masks mean solid black in all places, so the loop only has to set bits for transparent
  // and white pixels.
  kvr::ui::CursorImage image{};
  for (int y = 0; y < 32; ++y) {
    // Rows from 22 on count as blank, because strlen must not be given their null pointers. The 22
    // has to follow the number of picture rows: a row added without raising it would not be drawn.
    const char* row = y < 22 ? rows[y] : "";
    for (int x = 0; x < 32; ++x) {
      // A row shorter than 32 characters is treated as if padded with spaces, so its missing right
      // end is transparent.
      const char c = x < static_cast<int>(std::strlen(row)) ? row[x] : ' ';
      // The masks hold one bit per pixel, four bytes to a row, with the leftmost pixel in the
      // highest bit. The '.' at x = 17, y = 6 goes to byte 6 * 4 + 2 = 26, bit 0x80 >> 1 = 0x40.
      const int byte = y * 4 + x / 8;
      const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      // The screen is ANDed with the first mask and then XORed with the second: 1 and 0 keep the
      // screen, 0 and 1 give white, 0 and 0 give black. Both bits set would invert the screen,
      // which can't arise here as a character sets at most one of them.
      if (c == ' ') image.andMask[byte] |= bit;          // transparent
      if (c == '.') image.xorMask[byte] |= bit;          // white; 'X' stays black
    }
  }
  // The hot spot is the arrow's tip, the first character of the first row; if the picture is
  // shifted, these have to move with it.
  image.hotX = 0;
  image.hotY = 0;
  kvr::ui::RegisterCursor("HelpCursor", image);
}

}  // namespace

// No helper uses what another has built, but all of them must have run before a window or dialog
// looks a resource up by name or id.
void RegisterKvrResources() {
  // The class name and the title have the same text but separate ids, so one can be changed
  // without the other.
  kvr::ui::RegisterString(IDS_CLASSNAME, "kvr");
  kvr::ui::RegisterString(IDS_TITLE, "kvr");
  RegisterMenu();
  RegisterTemplates();
  RegisterIcons();
  RegisterHelpCursor();
}
