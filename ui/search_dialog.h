// The search dialog (177): finds items among the scan's results by a name pattern, a cluster
// range or a date range, on a worker thread the Search button starts and stops; the matches
// are listed as they come and become the "Found Data" list.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <mutex>
#include <thread>

#include "app/item_search.h"
#include "disk/found_item.h"
#include "disk/progress.h"
#include "ui/session.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace ui {

class CSearchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSearchDlg(CSession& session, QWidget* parent = nullptr);
    ~CSearchDlg() override;

    QRadioButton* ModeButton(app::SearchMode mode) const;
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* ClusterFrom() const { return m_cluster_from; }
    QLineEdit* ClusterTo() const { return m_cluster_to; }
    QDateEdit* DateFrom() const { return m_date_from; }
    QDateEdit* DateTo() const { return m_date_to; }
    QPushButton* SearchButton() const { return m_search; }
    QTreeWidget* ResultList() const { return m_list; }

    app::SearchMode Mode() const { return m_mode; }
    // A search runs (its worker has not ended yet).
    bool Running() const { return m_state != State::Idle; }
    // The worker has been told to stop (Stop or Close); safe from any thread.
    bool StopRequested() const { return !m_continue.load(); }
    // A search was started since the dialog opened; Results then holds what it found.
    bool Searched() const { return m_searched; }
    const disk::FoundItemList& Results() const { return m_results; }

    // Called on the worker with each match before it is listed (tests hold the search there).
    void SetMatchObserver(std::function<void(const disk::FoundItem&)> observer) {
        m_observer = std::move(observer);
    }

    // The Search button: starts a search after the checks of what was typed, or stops the one
    // that runs.
    void OnSearchButton();

    void reject() override;

  private:
    enum class State { Idle, Running, Stopping };

    void SetMode(app::SearchMode mode);
    void Start(const app::SearchQuery& query);
    void StopAndWait();
    // Moves the matches the worker found so far into the list (UI thread).
    void Drain();
    void OnWorkerDone();

    CSession& m_session;
    app::SearchMode m_mode = app::SearchMode::Name;
    QRadioButton* m_modes[3];
    QLineEdit* m_name;
    QLineEdit* m_cluster_from;
    QLineEdit* m_cluster_to;
    QDateEdit* m_date_from;
    QDateEdit* m_date_to;
    QLabel* m_folder;
    QPushButton* m_search;
    QPushButton* m_close;
    QTreeWidget* m_list;

    State m_state = State::Idle;
    bool m_searched = false;
    disk::FoundItemList m_results;
    std::thread m_worker;
    disk::ContinueFlag m_continue{false};
    std::mutex m_mutex;
    disk::FoundItemList m_pending;  // found by the worker, not yet listed
    QTimer m_drain;
    std::function<void(const disk::FoundItem&)> m_observer;
};

}  // namespace ui
