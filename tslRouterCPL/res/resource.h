// Resource ids of the router configuration applet.
#pragma once

// Icon that CMyPanel::OnInquire reports for the applet.
#define IDI_APPLET          100
// Banner icons 154 and 155 share their numbers with two page dialogs; a resource id only has to be
// unique within its resource type.
#define IDI_BANNER_SMALL    154
#define IDI_BANNER_MEDIUM   155
#define IDI_BANNER_LARGE    156
#define IDB_OBJTREE         107

// The settings dialog, its five pages and the object picker.
#define IDD_SETTINGS        102
#define IDD_PAGE_BASE       153
#define IDD_PAGE_JOBS       154
#define IDD_PAGE_LOG        155
#define IDD_PAGE_WEB        1523
#define IDD_PAGE_SSL        171
#define IDD_OBJTREE         1521

// settings dialog
#define IDC_TABS            1105
// Together with 301, 302 and 144, these are the ids whose template order the layout walk test
// checks.
#define IDC_STARTSTOP       1121
#define IDC_APPLY           1122
#define IDC_OK              301
#define IDC_CANCEL          302
#define IDC_STATE           144
#define IDC_BANNER          150
#define IDC_TITLE           151
// page 1
#define IDC_CACHEPATH       141
#define IDC_CACHEBROWSE     145
#define IDC_INTERFACE       1100
#define IDC_SERVERNAME      1532
#define IDC_SERVERPORT      1533
#define IDC_OBJNAME         1530
#define IDC_OBJBROWSE       1531
// page 2
#define IDC_SAVETIME        1528
#define IDC_HOLDTIME        1529
#define IDC_JOBSEP          1537
#define IDC_STOPDEVICES     1538
#define IDC_BCXOM           1546
#define IDC_BCXOMPORT       1554
// page 3
#define IDC_LOGPATH         1201
#define IDC_LOGBROWSE       1208
#define IDC_LOGLEVEL        1209
#define IDC_LOGCHANGE       1203
#define IDC_LOGUTC          1205
#define IDC_LOGNAME         1206
#define IDC_LOGCHARSET      1202
#define IDC_LOGCMD          1204
#define IDC_LOGSIZE         1207
// page 4
#define IDC_WEBSERVER       1544
#define IDC_SESSIONTIMEOUT  1540
#define IDC_WEBPORT         1545
#define IDC_WEBROOT         1552
#define IDC_WEBROOTBROWSE   1553
#define IDC_WEBPORTS        1541
#define IDC_WEBCERT         1542
#define IDC_WEBCERTBROWSE   1543
// page 5
#define IDC_SSLENABLE       1550
#define IDC_SSLSERVER       1547
#define IDC_SSLPORT         1548
#define IDC_SSLCERT         1549
#define IDC_SSLCERTBROWSE   1551
// picker
#define IDC_OBJTREE         1534
