// Command, menu and message numbers of the router administrator, shared by its window-free
// rules and its windows.
#pragma once

namespace admin {

// Commands.
inline constexpr int kCmdConnect = 32807;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdPreferences = 32809;
inline constexpr int kCmdToolbar = 59392;
inline constexpr int kCmdStatusBar = 59393;
inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdHelp = 57670;
inline constexpr int kCmdContextHelp = 57669;
inline constexpr int kCmdNextPane = 57680;
inline constexpr int kCmdPrevPane = 57681;
inline constexpr int kCmdOtherView = 32826;
inline constexpr int kCmdSelectAll = 32827;
inline constexpr int kCmdEnter = 32828;
inline constexpr int kCmdNothing = 32829;
inline constexpr int kCmdJobHold = 32789;
inline constexpr int kCmdJobContinue = 32800;
inline constexpr int kCmdJobSave = 32811;
inline constexpr int kCmdJobDelete = 32790;
inline constexpr int kCmdJobTop = 32805;
inline constexpr int kCmdJobEnd = 32806;
inline constexpr int kCmdDeviceHoldMenu = 32817;
inline constexpr int kCmdDeviceReleaseMenu = 32818;
inline constexpr int kCmdDeviceHoldKey = 32796;
inline constexpr int kCmdDeviceReleaseKey = 32810;
inline constexpr int kCmdHoldAllPrinters = 32812;
inline constexpr int kCmdReleaseAllPrinters = 32813;
inline constexpr int kCmdHoldAllGateways = 32814;
inline constexpr int kCmdReleaseAllGateways = 32815;
inline constexpr int kCmdJobProperties = 32802;

// Menus.
inline constexpr int kMenuMain = 103;
inline constexpr int kMenuPrinters = 136;
inline constexpr int kMenuGateways = 137;
inline constexpr int kMenuJob = 138;
inline constexpr int kMenuDevice = 139;

// List types (also the strings of their column headings).
inline constexpr int kListNone = 0;
inline constexpr int kListJobs = 101;
inline constexpr int kListDevices = 102;

// Messages the worker threads post to the main window.
inline constexpr unsigned kMsgRouterEvent = 0x0400 + 100;
inline constexpr unsigned kMsgBatchProgress = 0x0400 + 101;

// Message strings.
inline constexpr int kStrNoServer = 119;
inline constexpr int kStrTempFile = 120;
inline constexpr int kStrRouterUnreadable = 121;
inline constexpr int kStrConnectFailed = 122;
inline constexpr int kStrRouterQuit = 123;

// Exit code when the router ends the connection (777 on the 8 bits of a Linux exit code).
inline constexpr int kExitRouterQuit = 777 & 0xFF;

} // namespace admin
