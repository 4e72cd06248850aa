// Ids of the sample module that the resource tests compile.
#pragma once
#define IDD_SETTINGS 102
#define IDD_TINY 200
#define IDM_MAIN 103
#define IDM_CONTEXT 138
#define IDM_EXTENDED 139
// IDR_MAINFRAME shares the value 103 with IDM_MAIN.
#define IDR_MAINFRAME 103
#define IDI_APP 100
#define IDI_LOGO 154
#define IDB_IMAGES32 130
#define IDB_IMAGES16 131
#define IDC_INSERT 134

#define IDC_ICON 150
#define IDC_TABS 1105
#define IDC_NAME 1201
#define IDC_KIND 1202
#define IDC_ACTIVE 1203
#define IDC_FRAME 1204

#define ID_CONNECT 32807
#define ID_SETTINGS 32809
#define ID_JOB_HOLD 32789
#define ID_JOB_RELEASE 32800
#define ID_JOB_DELETE 32790
#define ID_DEVICE_HOLD 32817

#define IDS_HELLO 1
#define IDS_QUOTED 2
#define IDS_EMPTY 3
#define IDS_LINES 17
#define IDS_BANNER 113
// Derived from IDS_BANNER, so it follows any change there: 113 + 187 gives 300.
#define IDS_ERROR (IDS_BANNER + 187)
