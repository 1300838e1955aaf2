// Control and command identifiers of the stub's dialog templates, shared by
// the resource script and the dialog code. Plain macros, because the
// resource compiler understands nothing else.
#pragma once

// "MAINDIALOG"
#define IDC_MAIN_ICON 106
#define IDC_DEST_LABEL 100
#define IDC_DEST_EDIT 101
#define IDC_BROWSE 775
#define IDC_LIST_LABEL 104
#define IDC_PANE 303
#define IDC_FULL_LIST 302
#define IDC_SELECT_LIST 301
#define IDC_OVERWRITE_GROUP 509
#define IDC_OVERWRITE_ASK 503
#define IDC_OVERWRITE_SKIP 502
#define IDC_OVERWRITE_ALL 501
#define IDC_LINK 105
#define IDC_RUN_CHECK 1007
#define IDC_EXTRACT 1
#define IDC_CLOSE 2
#define IDC_ABOUT 103
#define IDC_HELP_BUTTON 9
#define IDC_ARCHIVER 10
#define IDC_DIVIDER 102
#define ID_ABOUT_MENU 220

// "EXTRACTING"
#define IDC_PROGRESS_CANCEL 2
#define IDC_PROGRESS_YES 6
#define IDC_PROGRESS_NO 7
#define IDC_PROGRESS_STATUS 103
#define IDC_PROGRESS_NAME 101
#define IDC_PROGRESS_BAR 102
#define IDC_PROGRESS_ALL 401
#define IDC_PROGRESS_BRAND 105

// "PASSWD"
#define IDC_PASSWORD_EDIT 101
#define IDC_PASSWORD_OK 1
#define IDC_PASSWORD_CANCEL 2
#define IDC_PASSWORD_SKIP 102

// The folder browser's added new-folder button
#define ID_NEW_FOLDER 220

// "DLGNEW"
#define IDC_NEWFOLDER_LABEL 101
#define IDC_NEWFOLDER_CURRENT 3001
#define IDC_NEWFOLDER_NAME_LABEL 102
#define IDC_NEWFOLDER_EDIT 3002
#define IDC_NEWFOLDER_OK 1
#define IDC_NEWFOLDER_CANCEL 2
#define IDC_NEWFOLDER_BRAND 105
