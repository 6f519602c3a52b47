// Saving found items: the "File Save" dialog (180) that runs the copy on its worker, and
// the "File Change Confirm" dialog asked when a target already exists.
#pragma once

#include <QDialog>
#include <QLabel>

#include "ui/progress_bar.h"
#include "ui/session.h"
#include "ui/worker_dialog.h"

class QCheckBox;
class QPushButton;

namespace ui {

class CFileChangeConfirmDlg : public QDialog {
    Q_OBJECT
  public:
    CFileChangeConfirmDlg(const CollisionQuestion& question, QWidget* parent = nullptr);
    CollisionAnswer Answer() const { return m_answer; }
    bool Remember() const;

  private:
    void Finish(CollisionAnswer answer);

    CollisionAnswer m_answer = CollisionAnswer::Cancel;
    QCheckBox* m_remember;
};

// Dialog 180. The items are copied by the session on the worker; a collision question
// comes back to the UI thread, which shows the confirm dialog while the worker waits.
class CFileSaveDlg : public CWorkerDialog {
    Q_OBJECT
  public:
    CFileSaveDlg(CSession& session, disk::FoundItemList items, QWidget* parent = nullptr);
    uint64_t SavedCount() const { return m_saved; }

  protected:
    void Work() override;
    void Refresh() override;
    int CancelledResult() const override { return 2; }

  private:
    CSession& m_session;
    disk::FoundItemList m_items;
    QLabel* m_name;
    QLabel* m_folder;
    CPercentProgressBar* m_bar;
    uint64_t m_saved = 0;
};

// Asks for the destination folder (dialog 178, which refuses what the save checks refuse)
// and makes it the session's; false when none was chosen.
bool ChooseSaveDestination(CSession& session, QWidget* parent);

}  // namespace ui
