// The percentage progress bar of the scan and save dialogs: a bar that draws its own text
// (a percentage unless a text is set), changing colour where the bar ends.
#pragma once

#include <QWidget>

namespace ui {

class CPercentProgressBar : public QWidget {
    Q_OBJECT
  public:
    explicit CPercentProgressBar(QWidget* parent = nullptr);

    // Taken only when high >= low.
    void SetRange(int64_t low, int64_t high);
    // Taken only when low <= pos <= high; repaints at once.
    void SetPos(int64_t pos);
    // An empty text shows the percentage.
    void SetText(const QString& text);
    void SetShowText(bool show);

    int64_t Low() const { return m_low; }
    int64_t High() const { return m_high; }
    int64_t Pos() const { return m_pos; }
    // The text drawn on the bar: the set text, or "%d%%" of the done fraction, truncated.
    QString DisplayText() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double Fraction() const;

    int64_t m_low = 0;
    int64_t m_high = 100;
    int64_t m_pos = 0;
    int64_t m_step = 10;
    bool m_show_text = true;
    QString m_text;
};

}  // namespace ui
