// Writes extended (and classic) dialog templates for the window tests: one call per dialog
// and per control, in dialog units, little-endian as the platform lays them out.
#pragma once
#include "platform/uibase/styles.h"
#include "platform/uibase/uitypes.h"

#include <string>
#include <vector>

namespace tsltest {

class TemplateWriter {
public:
    // With `face` empty the template has no font block (no DS_SETFONT).
    TemplateWriter(tsl::ui::DWORD style, short x, short y, short cx, short cy, const std::u16string& title,
                   int points = 8, const std::u16string& face = u"Microsoft Sans Serif", bool extended = true)
        : m_extended(extended)
    {
        if (!face.empty())
            style |= tsl::ui::DS_SETFONT;
        if (extended)
            w(1).w(0xFFFF).d(0).d(0).d(style);
        else
            d(style).d(0);
        m_countAt = m_b.size();
        w(0).w(x).w(y).w(cx).w(cy);
        w(0).w(0).s(title);
        if (!face.empty()) {
            w(unsigned(points));
            if (extended)
                w(400).by(0).by(1);
            s(face);
        }
    }

    // A control of a predefined class (0x80 button ... 0x85 combo box).
    TemplateWriter& Item(unsigned atom, int id, tsl::ui::DWORD style, short x, short y, short cx, short cy,
                         const std::u16string& text, tsl::ui::DWORD helpId = 0)
    {
        Head(id, style, x, y, cx, cy, helpId);
        w(0xFFFF).w(atom);
        return Tail(text);
    }
    // A control of a named class ("SysTabControl32").
    TemplateWriter& Item(const std::u16string& cls, int id, tsl::ui::DWORD style, short x, short y, short cx, short cy,
                         const std::u16string& text, tsl::ui::DWORD helpId = 0)
    {
        Head(id, style, x, y, cx, cy, helpId);
        s(cls);
        return Tail(text);
    }

    // A control whose title is an ordinal (the icon of an SS_ICON static).
    TemplateWriter& ItemWithOrdinal(unsigned atom, int id, tsl::ui::DWORD style, short x, short y, short cx, short cy,
                                    unsigned ordinal)
    {
        Head(id, style, x, y, cx, cy, 0);
        w(0xFFFF).w(atom).w(0xFFFF).w(ordinal);
        w(0);
        return *this;
    }

    std::vector<tsl::ui::BYTE> Bytes() const
    {
        std::vector<tsl::ui::BYTE> b = m_b;
        b[m_countAt] = tsl::ui::BYTE(m_count);
        b[m_countAt + 1] = tsl::ui::BYTE(m_count >> 8);
        return b;
    }

private:
    void Head(int id, tsl::ui::DWORD style, short x, short y, short cx, short cy, tsl::ui::DWORD helpId)
    {
        while (m_b.size() % 4)
            m_b.push_back(0);
        if (m_extended)
            d(helpId).d(0).d(style);
        else
            d(style).d(0);
        w(unsigned(x)).w(unsigned(y)).w(unsigned(cx)).w(unsigned(cy));
        if (m_extended)
            d(tsl::ui::DWORD(id));
        else
            w(unsigned(id));
        ++m_count;
    }
    TemplateWriter& Tail(const std::u16string& text)
    {
        s(text);
        w(0);
        return *this;
    }
    TemplateWriter& w(unsigned v)
    {
        m_b.push_back(tsl::ui::BYTE(v));
        m_b.push_back(tsl::ui::BYTE(v >> 8));
        return *this;
    }
    TemplateWriter& d(tsl::ui::DWORD v)
    {
        w(v & 0xFFFF);
        return w(v >> 16);
    }
    TemplateWriter& by(unsigned v)
    {
        m_b.push_back(tsl::ui::BYTE(v));
        return *this;
    }
    TemplateWriter& s(const std::u16string& t)
    {
        for (char16_t c : t)
            w(c);
        return w(0);
    }

    bool m_extended;
    std::vector<tsl::ui::BYTE> m_b;
    std::size_t m_countAt = 0;
    unsigned m_count = 0;
};

} // namespace tsltest
