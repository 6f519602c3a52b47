// The start-cluster wizards (dialog 222, the file and folder wizards; dialog 291, the
// defragmented-file view) and the progress dialog of the candidate search. The search, the
// ranking and the walk are the recovery session's (app/start_cluster.h); saving goes through
// the "File Save" dialog like any other save.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "app/start_cluster.h"
#include "disk/found_item.h"
#include "ui/progress_bar.h"
#include "ui/session.h"
#include "ui/worker_dialog.h"

class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTreeWidget;

namespace ui {

// The hex area of dialog 222: one cluster as lines of 16 bytes, "0x" and the line's offset in
// four hex digits, the bytes "%02X " with a "-" after the eighth, then the bytes as characters
// up to the first zero byte; a vertical scroll bar moves the first line shown.
class CClusterHexView : public QWidget {
    Q_OBJECT
  public:
    explicit CClusterHexView(QWidget* parent = nullptr);

    // The buffer's size fixes the number of lines (and the scroll bar's range: 0 to it).
    void SetBytes(std::vector<uint8_t> bytes);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    int LineCount() const;
    int FirstLine() const { return m_first_line; }
    int VisibleLines() const;
    QScrollBar* ScrollBar() const { return m_scroll; }
    // Line i as drawn: offset, bytes and characters, each part after a blank.
    QString LineText(int line) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    QRect TextRect() const;
    QString CharactersOf(int line) const;

    std::vector<uint8_t> m_bytes;
    QScrollBar* m_scroll;
    int m_first_line = 0;
};

// Runs the candidate search on its worker: the session's StartClusterCandidates, reported by
// the candidates judged so far; Cancel keeps what was found (the rest stays unjudged).
class CCandidateSearchDlg : public CWorkerDialog {
    Q_OBJECT
  public:
    CCandidateSearchDlg(CSession& session, disk::FoundItem item, app::WizardKind kind,
                        QWidget* parent = nullptr);
    const std::vector<app::StartCandidate>& Candidates() const { return m_candidates; }

  protected:
    void Work() override;
    void Refresh() override;

  private:
    CSession& m_session;
    disk::FoundItem m_item;
    app::WizardKind m_kind;
    CPercentProgressBar* m_bar;
    std::vector<app::StartCandidate> m_candidates;
};

// Dialog 222: the candidates (best first), the hex view of the one under the cursor, the
// chosen clusters, and Save, which writes the item once per chosen cluster as
// "<cluster>_<name>" into a destination asked once.
class CStartClusterWizardDlg : public QDialog {
    Q_OBJECT
  public:
    CStartClusterWizardDlg(CSession& session, disk::FoundItem item, app::WizardKind kind,
                           std::vector<app::StartCandidate> candidates, QWidget* parent = nullptr);

    QTreeWidget* CandidateList() const { return m_candidates; }
    QListWidget* ChosenList() const { return m_chosen; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* SaveButton() const { return m_save; }
    CClusterHexView* HexView() const { return m_hex; }
    QLabel* Description() const { return m_description; }
    // Files (or folders) the saves wrote.
    uint64_t SavedCount() const { return m_saved; }

  private:
    void OnSelectionChanged();
    void OnAdd();
    void OnDelete();
    void OnSave();
    void UpdateButtons();

    CSession& m_session;
    disk::FoundItem m_item;
    app::WizardKind m_kind;
    QTreeWidget* m_candidates;
    QListWidget* m_chosen;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_save;
    CClusterHexView* m_hex;
    QLabel* m_description;
    uint64_t m_saved = 0;
};

// Dialog 291: the file's name, start cluster, size, cluster count and the clusters it would
// take in the free clusters from its start on. No buttons: Escape or the close box end it.
class CDefragWizardDlg : public QDialog {
    Q_OBJECT
  public:
    CDefragWizardDlg(const disk::FoundItem& item, uint64_t count, std::vector<uint64_t> clusters,
                     QWidget* parent = nullptr);
    QString CountText() const;
    QStringList ClusterTexts() const;

  private:
    QLabel* m_count;
    QListView* m_clusters;
};

// The list commands: the search with its progress, then the wizard (the entry checks are the
// caller's); the defragmented-file view.
void RunStartClusterWizard(CSession& session, const disk::FoundItem& item, app::WizardKind kind,
                           QWidget* parent);
void RunDefragWizard(CSession& session, const disk::FoundItem& item, QWidget* parent);

}  // namespace ui
