#include "ui/progress_bar.h"

#include <QPainter>
#include <QPalette>

namespace ui {

CPercentProgressBar::CPercentProgressBar(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(18);
}

void CPercentProgressBar::SetRange(int64_t low, int64_t high) {
    if (high < low) return;
    m_low = low;
    m_high = high;
    if (m_pos < low || m_pos > high) m_pos = low;
    update();
}

void CPercentProgressBar::SetPos(int64_t pos) {
    if (pos < m_low || pos > m_high) return;
    m_pos = pos;
    repaint();
}

void CPercentProgressBar::SetText(const QString& text) {
    m_text = text;
    update();
}

void CPercentProgressBar::SetShowText(bool show) {
    m_show_text = show;
    update();
}

double CPercentProgressBar::Fraction() const {
    // An empty range counts as not started, never as a division by zero.
    if (m_high <= m_low) return 0.0;
    return double(m_pos - m_low) / double(m_high - m_low);
}

QString CPercentProgressBar::DisplayText() const {
    if (!m_text.isEmpty()) return m_text;
    return QStringLiteral("%1%").arg(int(Fraction() * 100.0));
}

QSize CPercentProgressBar::sizeHint() const {
    return QSize(200, 20);
}

void CPercentProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    const int split = all.left() + int(all.width() * Fraction());
    const QRect bar(all.left(), all.top(), split - all.left(), all.height());
    const QRect rest(split, all.top(), all.right() - split + 1, all.height());
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor window = palette().color(QPalette::Base);
    painter.fillRect(bar, highlight);
    painter.fillRect(rest, window);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(all.adjusted(0, 0, -1, -1));
    if (!m_show_text) return;
    const QString text = DisplayText();
    // The text is drawn twice, each time clipped to one part, so that it takes the
    // background colour over the bar and the bar colour over the background.
    painter.setClipRect(bar);
    painter.setPen(window);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(rest);
    painter.setPen(highlight);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace ui
