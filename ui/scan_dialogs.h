// The two dialogs of the Undelete command: the folder walk of a FAT volume (dialog 135,
// four counters and the folder being read) and the deleted-record sweep of an NTFS volume
// (dialog 255, two counters and a bar).
#pragma once

#include <QLabel>
#include <functional>

#include "ui/progress_bar.h"
#include "ui/worker_dialog.h"

class QGroupBox;

namespace ui {

// Dialog 135: result 1 when the scan ran to its end, 2 when it was cancelled. In its
// mailbox-search mode it is titled "MailBox Search" and counts the mail stores found among
// existing and among deleted entries (the sink's COUNTER_MAIL_ counters) under "Searched
// The MailBox".
class CUndeleteDlg : public CScanWorkDialog {
    Q_OBJECT
  public:
    CUndeleteDlg(ScanWork work, QWidget* parent = nullptr, bool mail_search = false);
    bool MailSearch() const { return m_mail_search; }
    QString CounterText(size_t counter) const;
    QString PathText() const { return m_path->text(); }

  protected:
    void Refresh() override;
    int CancelledResult() const override { return 2; }

  private:
    QLabel* m_path;
    QLabel* m_counter[4];
    bool m_mail_search;
};

// Dialog 255: ends with result 1 also after Cancel, keeping what was collected.
class CSweepDlg : public CScanWorkDialog {
    Q_OBJECT
  public:
    CSweepDlg(ScanWork work, QWidget* parent = nullptr);
    QString FolderCountText() const { return m_folders->text(); }
    QString FileCountText() const { return m_files->text(); }

  protected:
    void Refresh() override;

  private:
    QLabel* m_folders;
    QLabel* m_files;
    CPercentProgressBar* m_bar;
};

}  // namespace ui
