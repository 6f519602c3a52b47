/*
 * Runs a search over the session's found items on a worker thread and lists the matches while it
 * runs. OnSearchButton turns the chosen criteria into a query and Start launches the worker, which
 * appends each hit to m_pending under m_mutex; a 100 ms timer drains that list into the tree and
 * m_results on the UI thread. The shared continue flag lets the button, reject and the destructor
 * stop the worker, and its queued OnWorkerDone call joins it, lists the last hits and returns the
 * state to Idle. The state moves Idle to Running on start, Running to Stopping on a stop, and back
 * to Idle when the worker is done.
 */
#include "ui/search_dialog.h"

#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/display_row.h"
#include "ui/text.h"

namespace ui {

namespace {

// Widths and right alignment are indexed by column and must follow the order of the header ids;
// only columns 1 and 2 are right-aligned.
constexpr int COLUMN_WIDTHS[LIST_COLUMNS] = {160, 80, 80, 50, 200, 80, 300};
constexpr bool COLUMN_RIGHT[LIST_COLUMNS] = {false, true, true, false, false, false, false};
constexpr char DATE_FORMAT[] = "yyyy-MM-dd";

}  // namespace

CSearchDlg::CSearchDlg(CSession& session, QWidget* parent) : QDialog(parent), m_session(session) {
    setObjectName(QStringLiteral("searchDialog"));
    setWindowTitle(Text(app::IDS_SEARCH_TITLE));
    // The buttons take consecutive string ids from IDS_SEARCH_BY_FILE_NAME, and button i stands
    // for SearchMode value i, so the enum order must match the row order Name, Cluster, Date.
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(Text(app::IDS_SEARCH_BY_FILE_NAME + i), this);
        // Only the button turning on acts; the button turning off in the same exclusive group
        // sends toggled(false), which is ignored.
        connect(m_modes[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) SetMode(static_cast<app::SearchMode>(i));
        });
    }
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("searchName"));
    // Cluster numbers are decimal digits only.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_cluster_from = new QLineEdit(this);
    m_cluster_to = new QLineEdit(this);
    // One validator serves both edits; since it accepts an empty field, ParseClusterRange decides
    // whether the typed range is usable.
    for (QLineEdit* edit : {m_cluster_from, m_cluster_to}) edit->setValidator(digits);
    m_date_from = new QDateEdit(QDate::currentDate(), this);
    m_date_to = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* edit : {m_date_from, m_date_to}) {
        edit->setDisplayFormat(QString::fromLatin1(DATE_FORMAT));
        edit->setCalendarPopup(true);
    }
    m_folder = new QLabel(Text(app::IDS_SEARCH_FOLDER), this);
    m_search = new QPushButton(Text(app::IDS_SEARCH_BUTTON), this);
    m_search->setObjectName(QStringLiteral("searchButton"));
    m_search->setDefault(true);
    m_close = new QPushButton(Text(app::IDS_CLOSE), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    connect(m_search, &QPushButton::clicked, this, &CSearchDlg::OnSearchButton);
    connect(m_close, &QPushButton::clicked, this, &CSearchDlg::reject);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("searchResults"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    QStringList headers;
    // Header texts come from consecutive string ids starting at IDS_COL_NAME, one per column.
    for (int c = 0; c < LIST_COLUMNS; ++c) headers << Text(IDS_COL_NAME + c);
    m_list->setHeaderLabels(headers);
    for (int c = 0; c < LIST_COLUMNS; ++c) m_list->setColumnWidth(c, COLUMN_WIDTHS[c]);

    auto* criteria = new QGridLayout;
    criteria->addWidget(m_modes[0], 0, 0);
    criteria->addWidget(m_name, 0, 1, 1, 3);
    criteria->addWidget(m_modes[1], 1, 0);
    criteria->addWidget(m_cluster_from, 1, 1);
    criteria->addWidget(new QLabel(QStringLiteral("~"), this), 1, 2);
    criteria->addWidget(m_cluster_to, 1, 3);
    criteria->addWidget(m_modes[2], 2, 0);
    criteria->addWidget(m_date_from, 2, 1);
    criteria->addWidget(new QLabel(QStringLiteral("~"), this), 2, 2);
    criteria->addWidget(m_date_to, 2, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_search);
    buttons->addWidget(m_close);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(criteria, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_folder);
    layout->addWidget(m_list, 1);
    resize(760, 420);

    // The direct SetMode call sets the fields' enabled state whether or not the toggle signal has
    // already done so.
    m_modes[0]->setChecked(true);
    SetMode(app::SearchMode::Name);
    // The timer runs only during a search: Start starts it and OnWorkerDone stops it.
    m_drain.setInterval(100);
    connect(&m_drain, &QTimer::timeout, this, &CSearchDlg::Drain);
}

CSearchDlg::~CSearchDlg() {
    StopAndWait();
}

QRadioButton* CSearchDlg::ModeButton(app::SearchMode mode) const {
    return m_modes[static_cast<int>(mode)];
}

// Only the chosen mode's fields take input; the others keep their text, and OnSearchButton reads
// only the fields of m_mode.
void CSearchDlg::SetMode(app::SearchMode mode) {
    m_mode = mode;
    m_name->setEnabled(mode == app::SearchMode::Name);
    m_cluster_from->setEnabled(mode == app::SearchMode::Cluster);
    m_cluster_to->setEnabled(mode == app::SearchMode::Cluster);
    m_date_from->setEnabled(mode == app::SearchMode::Date);
    m_date_to->setEnabled(mode == app::SearchMode::Date);
}

void CSearchDlg::OnSearchButton() {
    // While a search runs, the button acts as Stop: it clears the flag and relabels itself, and
    // the worker ends on its own, after which OnWorkerDone returns the state to Idle.
    if (m_state == State::Running) {
        m_continue = false;
        m_state = State::Stopping;
        m_search->setText(Text(app::IDS_RESEARCH));
        return;
    }
    // A stopped search is still ending; the next press starts anew.
    if (m_state == State::Stopping) return;
    app::SearchQuery query;
    query.mode = m_mode;
    switch (m_mode) {
        case app::SearchMode::Name:
            query.pattern = m_name->text().toStdString();
            if (query.pattern.empty()) {
                QMessageBox::warning(this, Title(), Text(app::IDS_ENTER_FILE_NAME));
                m_name->setFocus();
                return;
            }
            break;
        case app::SearchMode::Cluster: {
            // The number the search compares is what the cluster column shows: on NTFS the
            // sector of the record, so the bound is the volume's sectors there.
            const disk::VolumeInfo& volume = m_session.Volume();
            const uint64_t highest = m_session.IsNtfs() ? volume.TotalSectors : volume.MaxCluster;
            // ParseClusterRange gets both texts and the highest allowed number; an empty result
            // means no usable range, so no search starts.
            const auto range = app::ParseClusterRange(m_cluster_from->text().toStdString(),
                                                      m_cluster_to->text().toStdString(), highest);
            if (!range) {
                QMessageBox::warning(this, Title(), Text(app::IDS_ENTER_CLUSTER_SCOPE));
                return;
            }
            query.first = range->first;
            query.last = range->last;
            break;
        }
        case app::SearchMode::Date:
            // Dates go into the query as text in the same yyyy-MM-dd format the edits display.
            query.date_from =
                m_date_from->date().toString(QString::fromLatin1(DATE_FORMAT)).toStdString();
            query.date_to =
                m_date_to->date().toString(QString::fromLatin1(DATE_FORMAT)).toStdString();
            break;
    }
    Start(query);
}

void CSearchDlg::Start(const app::SearchQuery& query) {
    // Any earlier worker is joined before the shared lists are reset, so no old thread can still
    // write into m_pending.
    if (m_worker.joinable()) m_worker.join();
    m_list->clear();
    m_results.clear();
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
    }
    // The flag is set after the lists are cleared and before the thread starts, because the worker
    // reads it from its first step.
    m_searched = true;
    m_state = State::Running;
    m_search->setText(Text(app::IDS_STOP));
    m_continue = true;
    m_drain.start();
    // The worker holds its own copy of the query; each hit goes first to the observer outside the
    // lock, then into m_pending under it. OnWorkerDone is queued to the UI thread rather than
    // called, since it changes widgets.
    m_worker = std::thread([this, query] {
        m_session.Recovery().SearchFoundItems(query, m_continue,
                                              [this](const disk::FoundItem& hit) {
                                                  if (m_observer) m_observer(hit);
                                                  std::lock_guard lock(m_mutex);
                                                  m_pending.push_back(hit);
                                              });
        QMetaObject::invokeMethod(this, &CSearchDlg::OnWorkerDone, Qt::QueuedConnection);
    });
}

// Swapping under the lock takes every pending hit at once and leaves m_pending empty, so the
// worker waits only for the swap, not while rows are built.
void CSearchDlg::Drain() {
    disk::FoundItemList batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
    }
    if (batch.empty()) return;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(batch.size()));
    for (const disk::FoundItem& item : batch) {
        auto* row = new QTreeWidgetItem;
        for (int c = 0; c < LIST_COLUMNS; ++c) {
            row->setText(c, ColumnText(item, c));
            if (COLUMN_RIGHT[c]) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        rows << row;
    }
    m_list->addTopLevelItems(rows);
    // m_results receives the same items in the same order as the rows, so row n of the list
    // matches m_results[n].
    m_results.insert(m_results.end(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
}

void CSearchDlg::OnWorkerDone() {
    // Done once per search: the worker's queued call after a close that already finished it
    // does nothing.
    if (m_state == State::Idle) return;
    // Joining before the final drain ensures the worker can add no more hits, so this Drain lists
    // the last of them.
    if (m_worker.joinable()) m_worker.join();
    m_drain.stop();
    Drain();
    // A search that ran to its end gives the button back its name; a stopped one keeps
    // "ReSearch".
    if (m_state == State::Running) m_search->setText(Text(app::IDS_SEARCH_BUTTON));
    m_state = State::Idle;
}

// Clears the flag and blocks until the worker returns; the destructor calls it so the thread ends
// before the members it writes are destroyed.
void CSearchDlg::StopAndWait() {
    m_continue = false;
    if (m_worker.joinable()) m_worker.join();
}

void CSearchDlg::reject() {
    // Closing during a search stops it first; what it found so far is kept.
    if (m_state != State::Idle) {
        StopAndWait();
        // OnWorkerDone is called directly because the queued call may not be handled before the
        // dialog closes; when it does arrive, it finds Idle and returns.
        OnWorkerDone();
    }
    QDialog::reject();
}

}  // namespace ui
