// KVR: every command and control number of the program's resources.
//
// Menu commands lie from 400 to 6000; inside dialogs 9991 is OK or the
// dialog's chief action and 9992 is Cancel; dialogs that hand a choice back
// end with a code of the 999x family.
#pragma once

// Strings.
#define IDS_CLASSNAME 100
#define IDS_TITLE 300

// Menu commands.
#define IDM_ABOUT 400
#define IDM_HELPINDEX 403
#define IDM_USINGHELP 404
#define IDM_OPEN 500
#define IDM_PRINT 600
#define IDM_SCAN 650
#define IDM_EXIT 700
#define IDM_NEW 800
#define IDM_EXTRACT 900
#define IDM_CLOSE 1000
#define IDM_SETTINGS 2000
#define IDM_ADD 3000
#define IDM_SEARCH 4000
#define IDM_VIEW 5000
#define IDM_DELETE 6000

// Shared buttons and result codes.
#define IDD_OK 9991
#define IDD_CANCEL 9992
#define IDD_QUICK 9993
#define IDD_EXTRACT 9994
#define IDD_VIEW 9996

// OPENBOX (Open Folder, Add file).
#define IDC_OPEN_LABEL 501
#define IDC_OPEN_NAME 502
#define IDC_OPEN_DIRLINE 503
#define IDC_OPEN_LIST 504
#define IDC_OPEN_FILESIN 505

// NEWBOX.
#define IDC_NEW_LABEL 100
#define IDC_NEW_NAME 802

// DELBOX.
#define IDC_DELETE_ID 6001
#define IDC_DELETE_LABEL 6004

// SETTINGS: the check boxes 2001..2011 mirror bits 0..10 of the settings word.
#define IDC_SET_FRAME_VIEW 110
#define IDC_SET_TITLE_VIEW 107
#define IDC_SET_DOCID 2001
#define IDC_SET_FILENAME 2002
#define IDC_SET_SIZE 2003
#define IDC_SET_DATE 2004
#define IDC_SET_TO 2005
#define IDC_SET_FROM 2006
#define IDC_SET_SUBJECT 2007
#define IDC_SET_DELETEADDED 2008
#define IDC_SET_FRAME_EXTRACT 120
#define IDC_SET_TITLE_EXTRACT 121
#define IDC_SET_LAUNCH 2009
#define IDC_SET_DELNOTMOD 2014
#define IDC_SET_TITLE_DBLCLICK 122
#define IDC_SET_DBL_EXTRACT 2015
#define IDC_SET_DBL_VIEW 2016
#define IDC_SET_FRAME_SEARCH 117
#define IDC_SET_TITLE_SEARCH 118
#define IDC_SET_SRCHINDEX 2010
#define IDC_SET_SRCHTEXT 2011
#define IDC_SET_MATCHCASE 2012

// ABOUTBOX.
#define IDC_ABOUT_NAME 401
#define IDC_ABOUT_NEW 401
#define IDC_ABOUT_VERSION 406
#define IDC_ABOUT_NOTES 111

// ADD (details).
#define IDC_ADD_LABEL_DOCID 102
#define IDC_ADD_LABEL_FILENAME 103
#define IDC_ADD_LABEL_SIZE 104
#define IDC_ADD_HEADING 105
#define IDC_ADD_LABEL_DATE 106
#define IDC_ADD_LABEL_TO 107
#define IDC_ADD_LABEL_FROM 108
#define IDC_ADD_LABEL_SUBJECT 109
#define IDC_ADD_DOCID 3001
#define IDC_ADD_PATH 3002
#define IDC_ADD_SIZE 3003
#define IDC_ADD_DATE 3004
#define IDC_ADD_TO 3005
#define IDC_ADD_FROM 3006
#define IDC_ADD_SUBJECT 3007
#define IDC_ADD_DELETEADDED 3008
#define IDC_ADD_EXTERNAL 3009

// VIEWBOX.
#define IDC_VIEW_PREVIOUS 4040
#define IDC_VIEW_NEXT 4041
#define IDC_VIEW_INDEXLINE 4042
#define IDC_VIEW_TEXT 4046

// EXTRACT.
#define IDC_EX_DOCID_LABEL 102
#define IDC_EX_DOCID 902
#define IDC_EX_NAME_LABEL 104
#define IDC_EX_NAME 903
#define IDC_EX_SIZE_LABEL 106
#define IDC_EX_SIZE 904
#define IDC_EX_DATE_LABEL 108
#define IDC_EX_DATE 905
#define IDC_EX_TO_LABEL 110
#define IDC_EX_TO 906
#define IDC_EX_FROM_LABEL 112
#define IDC_EX_FROM 907
#define IDC_EX_SUBJECT_LABEL 114
#define IDC_EX_SUBJECT 908
#define IDC_EX_TARGET_LABEL 116
#define IDC_EX_TARGET 909
#define IDC_EX_LAUNCH 910
#define IDC_EX_DELNOTMOD 911

// MV (Mount Volume).
#define IDC_MV_REFERENCE 5002
#define IDC_MV_LABEL 5003
#define IDC_MV_DRIVE 5005

// SRCHBOX (Search). Extract is the dialog's chief action (IDD_OK).
#define IDC_SEARCH_LABEL 4002
#define IDC_SEARCH_PATTERN 4003
#define IDC_SEARCH_RESULTS 4004
#define IDC_SEARCH_FIND 4005
#define IDC_SEARCH_INDEX 4006
#define IDC_SEARCH_TEXT 4007
#define IDC_SEARCH_MATCHCASE 4008
#define IDC_SEARCH_LAUNCH 4009
#define IDC_SEARCH_DELNOTMOD 4010
#define IDC_SEARCH_VIEW 4011

// PRINT, the print progress dialog; 5004 names its caption in WM_PRINTTEXT.
#define IDC_PRINT_PRINTER 5002
#define IDC_PRINT_PAGE 5003
#define IDC_PRINT_CAPTION 5004
// SCAN, the scan settings; SCANNING, the progress of a scan or of reading
// the texts of what was filed (its Cancel is IDD_CANCEL).
#define IDC_SCAN_DEVICES_LABEL 6501
#define IDC_SCAN_DEVICES 6502
#define IDC_SCAN_RESOLUTION_LABEL 6503
#define IDC_SCAN_RESOLUTION 6504
#define IDC_SCAN_MODE_LABEL 6505
#define IDC_SCAN_MODE 6506
#define IDC_SCAN_PAGES_LABEL 6507
#define IDC_SCAN_PAGES 6508
#define IDC_SCAN_FEEDER 6509
#define IDC_SCANNING_TEXT 6520
