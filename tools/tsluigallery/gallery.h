// Ids of the gallery's resources.
#pragma once
// Dialog template ids: IDD_GALLERY is the gallery itself, and 110 to 114 are its samples.
#define IDD_GALLERY 100
#define IDD_BUTTONS 110
#define IDD_TEXTS 111
#define IDD_CHOICES 112
#define IDD_TABS 113
#define IDD_CHECKS 114

// Gallery buttons, one per sample, which the program maps to a dialog and to a screenshot name.
#define IDC_SHOW_BUTTONS 1001
#define IDC_SHOW_TEXTS 1002
#define IDC_SHOW_CHOICES 1003
#define IDC_SHOW_TABS 1004
#define IDC_SHOW_CHECKS 1005

#define IDC_SHIELD 1101
#define IDC_CHECK 1102
#define IDC_TRISTATE 1103
#define IDC_DISABLED 1104
#define IDC_GROUP 1105

#define IDC_EDIT 1201
#define IDC_READONLY 1202
#define IDC_PASSWORD 1203
#define IDC_MULTILINE 1204
#define IDC_LEFT 1205
#define IDC_CENTRE 1206

#define IDC_COMBO 1301
#define IDC_DATE 1302

#define IDC_TAB 1401
#define IDC_PAGE_TEXT 1402
#define IDC_TIPPED 1403

#define IDC_NAME 1501
#define IDC_PORT 1502

// String ids; IDS_PAGE holds a %d that the tabs sample fills with the page number.
#define IDS_GALLERY_TITLE 1
#define IDS_ITEM_1 2
#define IDS_ITEM_2 3
#define IDS_ITEM_3 4
#define IDS_TAB_1 5
#define IDS_TAB_2 6
#define IDS_TAB_3 7
#define IDS_PAGE 8
#define IDS_TIP 9
