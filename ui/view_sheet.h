// The lower right pane: a tab control over the hex page and the preview page.
#pragma once

#include <QTabWidget>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/hex_lines.h"
#include "ui/preview_page.h"

class QListWidget;
class QRadioButton;

namespace ui {

// The hex page (dialog 160): the first bytes of a file as hex lines, ASCII or Unicode.
class CHexPage : public QWidget {
    Q_OBJECT
  public:
    explicit CHexPage(QWidget* parent = nullptr);
    void SetData(std::vector<uint8_t> data);
    void SetMode(HexMode mode);
    HexMode Mode() const { return m_mode; }
    QListWidget* Lines() const { return m_list; }
    void Relabel();

  private:
    void Redraw();

    QListWidget* m_list;
    QRadioButton* m_ascii;
    QRadioButton* m_unicode;
    HexMode m_mode = HexMode::Ascii;
    std::vector<uint8_t> m_data;
};

class CView_Sheet : public QTabWidget {
    Q_OBJECT
  public:
    explicit CView_Sheet(QWidget* parent = nullptr);
    CHexPage* HexPage() const { return m_hex; }
    CPreviewPage* PreviewPage() const { return m_preview; }
    // 0 hex, 1 preview.
    int CurrentFileTab() const { return currentIndex(); }
    void Relabel();

  private:
    CHexPage* m_hex;
    CPreviewPage* m_preview;
};

}  // namespace ui
