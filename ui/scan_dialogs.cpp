/*
 * Builds the progress dialogs of the Undelete scans and fills them from the scan's progress sink.
 * Both derive from CScanWorkDialog, which takes the work; each constructor lays out labels with
 * object names, and Refresh copies the sink's counters, text, total and position into them.
 * CUndeleteDlg shows four entry counters in two groups or, in its mail-search mode, two mail
 * counters that reuse the first two slots of its label array. CSweepDlg shows two counters and a
 * percentage bar.
 */
#include "ui/scan_dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/session.h"
#include "ui/text.h"

namespace ui {

namespace {

// Counters are right-aligned with a minimum width, so digits line up and the layout does not shift
// as a number grows.
QLabel* CounterLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(80);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

CUndeleteDlg::CUndeleteDlg(ScanWork work, QWidget* parent, bool mail_search)
    : CScanWorkDialog(std::move(work), parent), m_mail_search(mail_search) {
    setObjectName(QStringLiteral("undeleteDialog"));
    setWindowTitle(Text(mail_search ? int(app::IDS_MAILBOX_SEARCH) : int(IDS_UNDELETE_TITLE)));
    auto* layout = new QVBoxLayout(this);
    auto* path_row = new QHBoxLayout;
    path_row->addWidget(new QLabel(Text(32345), this));
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("scanPath"));
    m_path->setMinimumWidth(320);
    path_row->addWidget(m_path, 1);
    layout->addLayout(path_row);

    // Counters: 1240 normal folders, 1239 normal files, 1238 deleted folders, 1237 deleted
    // files; the sink holds them at the COUNTER_ indices. The mailbox search has two counters
    // of its own, which the second group shows.
    m_counter[COUNTER_NORMAL_FOLDERS] = CounterLabel(this, "normalFolders");
    m_counter[COUNTER_NORMAL_FILES] = CounterLabel(this, "normalFiles");
    m_counter[COUNTER_DELETED_FOLDERS] = CounterLabel(this, "deletedFolders");
    m_counter[COUNTER_DELETED_FILES] = CounterLabel(this, "deletedFiles");
    auto* groups = new QHBoxLayout;
    // Group g holds counter slots 2g and 2g+1, and its string ids step by one for the title and by
    // two for the rows, so g = 1 takes title 32347 and row labels 32350 and 32351.
    for (int g = 0; g < 2; ++g) {
        auto* box = new QGroupBox(Text(32346 + g), this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(Text(32348 + 2 * g), box), 0, 0);
        grid->addWidget(m_counter[size_t(2 * g)], 0, 1);
        grid->addWidget(new QLabel(Text(32349 + 2 * g), box), 1, 0);
        grid->addWidget(m_counter[size_t(2 * g + 1)], 1, 1);
        groups->addWidget(box);
    }
    if (mail_search) {
        // The entry counters' group boxes are hidden, not deleted; slots 0 and 1 are then pointed
        // at new labels, so CounterText(0) and CounterText(1) read the mail counts while slots 2
        // and 3 still point at hidden labels.
        for (QLabel* counter : m_counter) counter->parentWidget()->hide();
        auto* box = new QGroupBox(Text(int(app::IDS_SEARCHED_THE_MAILBOX)), this);
        auto* grid = new QGridLayout(box);
        m_counter[0] = CounterLabel(box, "normalMail");
        m_counter[1] = CounterLabel(box, "deletedMail");
        grid->addWidget(new QLabel(Text(int(app::IDS_NORMAL_EMAIL)), box), 0, 0);
        grid->addWidget(m_counter[0], 0, 1);
        grid->addWidget(new QLabel(Text(int(app::IDS_DELETED_EMAIL)), box), 1, 0);
        grid->addWidget(m_counter[1], 1, 1);
        groups->addWidget(box);
    }
    layout->addLayout(groups);
    AddCancelRow(layout);
    // Filling the labels here shows the sink's current state as soon as the dialog is built.
    Refresh();
}

QString CUndeleteDlg::CounterText(size_t counter) const {
    return m_counter[counter]->text();
}

void CUndeleteDlg::Refresh() {
    // This branch must match the constructor's layout: in mail mode only slots 0 and 1 are visible
    // and read their own sink indices, otherwise sink counters 0 to 3 map straight to the four
    // slots.
    if (m_mail_search) {
        m_counter[0]->setText(QString::number(Sink().Counter(app::COUNTER_MAIL_EXISTING)));
        m_counter[1]->setText(QString::number(Sink().Counter(app::COUNTER_MAIL_DELETED)));
    } else {
        for (size_t i = 0; i < 4; ++i) m_counter[i]->setText(QString::number(Sink().Counter(i)));
    }
    m_path->setText(QString::fromStdString(Sink().Text()));
}

CSweepDlg::CSweepDlg(ScanWork work, QWidget* parent) : CScanWorkDialog(std::move(work), parent) {
    setObjectName(QStringLiteral("sweepDialog"));
    // The sweep keeps the Undelete title, and its labels start empty until Refresh fills them.
    setWindowTitle(Text(IDS_UNDELETE_TITLE));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_folders = CounterLabel(this, "sweepFolders");
    m_files = CounterLabel(this, "sweepFiles");
    grid->addWidget(new QLabel(Text(IDS_DELETE_FOLDER), this), 0, 0);
    grid->addWidget(m_folders, 0, 1);
    grid->addWidget(new QLabel(Text(IDS_DELETE_FILE), this), 1, 0);
    grid->addWidget(m_files, 1, 1);
    layout->addLayout(grid);
    m_bar = new CPercentProgressBar(this);
    m_bar->setObjectName(QStringLiteral("sweepBar"));
    m_bar->setMinimumWidth(320);
    layout->addWidget(m_bar);
    AddCancelRow(layout);
}

void CSweepDlg::Refresh() {
    // A counter stays empty until the first entry of its kind.
    const int64_t folders = Sink().Counter(SWEEP_DELETED_FOLDERS);
    const int64_t files = Sink().Counter(SWEEP_DELETED_FILES);
    m_folders->setText(folders ? QString::number(folders) : QString());
    m_files->setText(files ? QString::number(files) : QString());
    const int64_t total = Sink().Total();
    if (total > 0 && m_bar->High() != total) m_bar->SetRange(0, total);
    // The position is set on every refresh, clamped to the total; with a total of 0 it is at most
    // 0.
    m_bar->SetPos(std::min(Sink().Position(), total));
}

}  // namespace ui
