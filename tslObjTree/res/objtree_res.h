// The object picker's own resources: its dialog, its tree control and its picture strip. A
// program that shows the picker with them compiles tslObjTree/res/*.rc into its own module; the
// values are free in every such module.
#pragma once
#define IDB_OBJTREE 107
#define IDD_OBJTREE 1521
#define IDC_OBJTREE 1534
