// The date picker over its Qt widget.
#include "platform/ui/controls/controls_p.h"

#include <QDateEdit>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// CDateTimeCtrl

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const
{
    auto* d = As<QDateEdit>(this);
    if (!d || !time)
        return DWORD(-1);
    const QDate date = d->date();
    *time = SYSTEMTIME{};
    time->wYear = WORD(date.year());
    time->wMonth = WORD(date.month());
    time->wDay = WORD(date.day());
    // QDate counts Monday 1 to Sunday 7; % 7 turns Sunday into 0 and keeps Monday to Saturday at 1
    // to 6.
    time->wDayOfWeek = WORD(date.dayOfWeek() % 7);
    return 0; // GDT_VALID
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time)
{
    auto* d = As<QDateEdit>(this);
    if (!d || !time)
        return FALSE;
    // Hours and smaller fields are ignored; a zero month or day, as in SYSTEMTIME{}, gives an
    // invalid date and leaves the widget unchanged.
    const QDate date(time->wYear, time->wMonth, time->wDay);
    if (!date.isValid())
        return FALSE;
    d->setDate(date);
    return TRUE;
}

} // namespace tsl::ui
