// Combo boxes over their Qt widgets.
#include "platform/ui/controls/controls_p.h"

#include <QComboBox>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// CComboBox

int CComboBox::AddString(const std::string& text)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    // Without CBS_SORT the item goes at the end. With it, the item goes after every item that
    // compares less or equal ignoring case, so equal texts keep their adding order. For example,
    // adding "b" to "A", "B", "c" inserts at index 2.
    int at = c->count();
    if (GetStyle() & CBS_SORT) {
        const QString q = QString::fromStdString(text);
        at = 0;
        while (at < c->count() && c->itemText(at).compare(q, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    // Signals stay blocked for the whole insertion, so a change of current index caused by
    // inserting sends nothing.
    const QSignalBlocker block(c);
    const int before = c->currentIndex();
    c->insertItem(at, QString::fromStdString(text));
    // Qt makes the first item put into an empty box current, so a prior state of no selection is
    // restored here.
    if (before < 0)
        c->setCurrentIndex(-1); // adding never selects, as on the platform
    return at;
}

int CComboBox::GetCurSel() const
{
    auto* c = As<QComboBox>(this);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    const QSignalBlocker block(c);
    // Any index out of range, -1 included, clears the selection and returns CB_ERR. No signal is
    // sent, because signals are blocked.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

namespace {
int FindItem(const QComboBox* c, int startAfter, const QString& prefix)
{
    const int n = c->count();
    if (n == 0)
        return CB_ERR;
    // A start outside -1..n-1 searches from the top. The loop wraps: with n=3 and startAfter=1 it
    // checks items 2, 0 and then 1.
    if (startAfter < -1 || startAfter >= n)
        startAfter = -1;
    // From the item after `startAfter` to the end, then from the top round to `startAfter`.
    for (int k = 1; k <= n; ++k) {
        const int i = (startAfter + k) % n;
        if (c->itemText(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return CB_ERR;
}
} // namespace

int CComboBox::FindString(int startAfter, const std::string& prefix) const
{
    auto* c = As<QComboBox>(this);
    return c ? FindItem(c, startAfter, QString::fromStdString(prefix)) : CB_ERR;
}

int CComboBox::GetLBText(int index, std::string& text) const
{
    auto* c = As<QComboBox>(this);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    text = c->itemText(index).toStdString();
    // The length is that of the UTF-8 bytes, so it can exceed the number of characters shown.
    return int(text.size());
}

std::string CComboBox::GetLBText(int index) const
{
    std::string s;
    // A bad index leaves s empty, so it reads as an empty string.
    GetLBText(index, s);
    return s;
}

} // namespace tsl::ui
