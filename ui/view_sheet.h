// The lower right pane: a tab control over the hex page and the preview page (mode 0), or
// over the message page alone while mail is shown (mode 1).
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

class CMailPage;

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
    CMailPage* MailPage() const { return m_mail; }
    // 0 hex, 1 preview (in mode 0).
    int CurrentFileTab() const { return m_mode == 0 ? currentIndex() : m_file_tab; }
    // 0: the hex and preview tabs; 1: the one tab "E-Mail Message". The file tab shown
    // last is shown again when mode 0 comes back.
    void SetMode(int mode);
    int Mode() const { return m_mode; }
    void Relabel();

  private:
    CHexPage* m_hex;
    CPreviewPage* m_preview;
    CMailPage* m_mail;
    int m_mode = 0;
    int m_file_tab = 0;
};

}  // namespace ui
