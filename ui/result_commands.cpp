// The File menu's result-file commands: "Save the Repair Result" (1005) writes the result
// lists and the volume's description to a .dat and .dfn pair; "View the Repair Results"
// (1006) reads a pair back once the volume is found unchanged and shows it in the result
// tree. Both count the records handled in the status bar while it is shown.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/text.h"
#include "ui/view_root_tree.h"

namespace ui {

namespace {

// The wait cursor and the status bar's two panes while a result file is written or read;
// the panes are emptied at the end.
class ResultProgress {
  public:
    ResultProgress(QStatusBar* bar, QLabel* name_pane, QLabel* count_pane, int string_id)
        : m_bar(bar), m_count(count_pane), m_name(name_pane) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!m_bar->isVisible()) return;
        m_name->setText(Text(string_id));
        m_name->repaint();
    }
    ~ResultProgress() {
        if (m_bar->isVisible()) {
            m_name->clear();
            m_count->clear();
        }
        QApplication::restoreOverrideCursor();
    }
    ResultProgress(const ResultProgress&) = delete;
    ResultProgress& operator=(const ResultProgress&) = delete;

    void Count(uint64_t records) {
        if (!m_bar->isVisible()) return;
        m_count->setText(QString::number(records));
        m_count->repaint();
    }

  private:
    QStatusBar* m_bar;
    QLabel* m_count;
    QLabel* m_name;
};

}  // namespace

QString CMainFrame::AskResultFile(bool save) {
    QFileDialog dialog(
        this, Text(int(save ? app::IDS_SAVE_REPAIR_RESULT : app::IDS_VIEW_REPAIR_RESULTS)));
    dialog.setObjectName(QStringLiteral("resultFileDialog"));
    // A dialog of our own widgets, the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    dialog.setNameFilter(QStringLiteral("Data Files (*.dat)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void CMainFrame::OnSaveResult() {
    const QString path = AskResultFile(true);
    if (path.isEmpty()) return;
    app::SessionError error;
    {
        ResultProgress progress(statusBar(), m_panes[0], m_panes[1], int(app::IDS_RESULT_SAVING));
        error = m_session.Recovery().SaveResult(path.toStdString(),
                                                [&progress](uint64_t n) { progress.Count(n); });
    }
    if (!error) return;
    const QString detail = QString::fromStdString(error.sentence);
    if (error.string_id != 0) {
        Message(error.string_id);
    } else {
        QMessageBox::warning(this, Title(), detail);
    }
}

void CMainFrame::OnViewResult() {
    const QString path = AskResultFile(false);
    if (path.isEmpty()) return;
    app::SessionError error;
    {
        ResultProgress progress(statusBar(), m_panes[0], m_panes[1], int(app::IDS_RESULT_OPENING));
        fat::NameOptions names;
        names.replacement = m_session.GetSettings().replacement_char;
        error = m_session.Recovery().LoadResult(path.toStdString(), names,
                                                [&progress](uint64_t n) { progress.Count(n); });
    }
    if (error) {
        // The message of the refusal, and below it what was found wrong.
        Message(error.string_id ? error.string_id : int(app::IDS_RESULT_DISK_CORRUPT),
                QStringLiteral("\n\n") + QString::fromStdString(error.sentence));
        return;
    }
    m_session.Document().m_result_loaded = true;
    const bool lost = m_session.Recovery().HasLostData();
    ShowScanResults(lost && !m_session.HasResults() ? int(app::IDS_LOST_FOLDER)
                                                    : int(app::IDS_ROOT_FOLDER));
}

}  // namespace ui
