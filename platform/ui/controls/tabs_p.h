// The tab control's widget: a QTabBar strip over a framed pane. Private to the layer.
#pragma once
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/core/qtbridge.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QMouseEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>

namespace tsl::ui {

// The platform makes a tab as wide as its text plus 6 pixels on either side and as high as
// its text plus 3 pixels above and below (at 96 dpi); Qt's styles add much more, so that five
// German tabs would not fit a dialog's strip and its pages would lose their bottom rows.
class PlatformTabSizes : public QProxyStyle {
public:
    PlatformTabSizes(int padding, int vpadding) : m_padding(padding), m_vpadding(vpadding) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 2 * m_padding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type != CT_TabBarTab || !option)
            return out;
        const int high = option->fontMetrics.height() + 2 * m_vpadding;
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        const bool vertical = tab && (tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast ||
                                      tab->shape == QTabBar::TriangularWest || tab->shape == QTabBar::TriangularEast);
        if (vertical)
            out.setWidth(high);
        else
            out.setHeight(high);
        return out;
    }

private:
    int m_padding;
    int m_vpadding;
};

class TabWidget : public QWidget {
public:
    TabWidget(QWidget* parent, DWORD style) : QWidget(parent), m_style(style)
    {
        bar = new QTabBar(this);
        bar->setDrawBase(false);
        bar->setExpanding(false);
        bar->setUsesScrollButtons(true);
        bar->setFocusPolicy(Qt::NoFocus);
        if (style & TCS_VERTICAL)
            bar->setShape((style & TCS_RIGHT) ? QTabBar::RoundedEast : QTabBar::RoundedWest);
        else if (style & TCS_BOTTOM)
            bar->setShape(QTabBar::RoundedSouth);
        bar->installEventFilter(this);
        bar->setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // The style's owner is the strip; the application's style stays underneath.
        auto* sizes = new PlatformTabSizes(CTabCtrl::TabPadding(), CTabCtrl::TabVerticalPadding());
        sizes->setParent(bar);
        bar->setStyle(sizes);
        bar->setElideMode(Qt::ElideNone);
    }

    // The face that stands in for the platform's dialog font is wider than it: where the tabs
    // would not fit, their texts are narrowed just enough (never below three quarters).
    void FitTexts()
    {
        const QFont shown = font();
        const QFontMetrics metrics(shown);
        int texts = 0;
        for (int i = 0; i < bar->count(); ++i)
            texts += metrics.size(Qt::TextShowMnemonic, bar->tabText(i)).width();
        const int room = width() - 2 * CTabCtrl::TabPadding() * bar->count() - 2;
        QFont narrowed = shown;
        if (texts > 0 && room > 0 && texts > room)
            narrowed.setStretch(std::max(75, 100 * room / texts));
        bar->setFont(narrowed);
    }

    void Layout()
    {
        const QSize hint = bar->sizeHint();
        if (m_style & TCS_VERTICAL) {
            const int w = hint.width();
            bar->setGeometry((m_style & TCS_RIGHT) ? width() - w : 0, 0, w, std::min(height(), hint.height()));
        } else {
            const int h = hint.height();
            bar->setGeometry(0, (m_style & TCS_BOTTOM) ? height() - h : 0, std::min(width(), hint.width()), h);
        }
    }

    // A change as a user makes it: TCN_SELCHANGING may refuse, TCN_SELCHANGE follows.
    bool UserSelect(int index)
    {
        if (index < 0 || index >= bar->count() || index == bar->currentIndex())
            return false;
        const HWND h = NearestWindow(this);
        NMHDR nm{};
        nm.code = TCN_SELCHANGING;
        if (NotifyParent(h, &nm) != 0)
            return false;
        {
            const QSignalBlocker block(bar);
            bar->setCurrentIndex(index);
        }
        nm = NMHDR{};
        nm.code = TCN_SELCHANGE;
        NotifyParent(h, &nm);
        return true;
    }

    QTabBar* bar = nullptr;
    std::vector<LPARAM> data;
    HWND tips = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override { Layout(); }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        QRect pane = rect();
        const QRect b = bar->geometry();
        if (m_style & TCS_VERTICAL) {
            if (m_style & TCS_RIGHT)
                pane.setRight(b.left() - 1);
            else
                pane.setLeft(b.right() + 1);
        } else if (m_style & TCS_BOTTOM) {
            pane.setBottom(b.top() - 1);
        } else {
            pane.setTop(b.bottom() + 1);
        }
        opt.rect = pane;
        p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        const int cur = bar->currentIndex();
        if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down)
            UserSelect(cur + 1);
        else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up)
            UserSelect(cur - 1);
        else
            QWidget::keyPressEvent(e);
    }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (obj != bar)
            return false;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() == Qt::LeftButton) {
                const int i = bar->tabAt(me->position().toPoint());
                if (i >= 0)
                    UserSelect(i);
                setFocus(Qt::MouseFocusReason);
            }
            return me->button() == Qt::LeftButton; // the strip never changes tabs by itself
        }
        case QEvent::MouseMove: {
            // The tab control feeds its own tooltip, as the platform's does.
            if (CToolTipCtrl* t = dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(tips))) {
                auto* me = static_cast<QMouseEvent*>(ev);
                const QPoint local = bar->mapTo(this, me->position().toPoint());
                MSG msg;
                msg.hwnd = NearestWindow(this);
                msg.message = WM_MOUSEMOVE;
                msg.lParam = MAKELPARAM(WORD(short(local.x())), WORD(short(local.y())));
                msg.pt = FromQt(me->globalPosition().toPoint());
                t->RelayEvent(&msg);
            }
            return false;
        }
        case QEvent::Wheel: return true;
        default: return false;
        }
    }

private:
    DWORD m_style;
};

} // namespace tsl::ui
