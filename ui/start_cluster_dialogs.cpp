/*
 * Implements the start-cluster wizard and the defragmented-file view. RunStartClusterWizard first
 * runs a cancellable worker dialog that asks the recovery session for candidate start clusters of
 * a found item, then shows dialog 222 with one row per candidate. Selecting a row reads that
 * cluster into a hex view, Add and Delete keep a list of chosen clusters, and Save writes one copy
 * of the item per chosen cluster through the save dialog once a destination is chosen.
 * RunDefragWizard shows the item's cluster count and cluster list, whose text is made only as rows
 * are shown. The hex view draws 16 bytes per line beside its own scroll bar.
 */
#include "ui/start_cluster_dialogs.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/save_dialogs.h"
#include "ui/text.h"

namespace ui {

namespace {

// Shared by the line count, the line text, the character column, the size hint and the painting;
// they agree only through this one value.
constexpr int BYTES_PER_LINE = 16;
// The description's colour, 0x00FD021C as the dialog's COLORREF (blue, green, red).
constexpr QRgb DESCRIPTION_COLOUR = qRgb(0x1C, 0x02, 0xFD);

// Two upper-case digits, zero-padded: 0x0a gives "0A".
QString Hex2(uint8_t b) {
    return QStringLiteral("%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
}

// What the content column says of a candidate: the signature its first cluster starts with,
// text, zeros, or for a folder that its "." entry names it.
QString VerdictText(const app::StartCandidate& candidate, app::WizardKind kind) {
    // For a folder only the Expected verdict says anything. For a file, a signature tag wins over
    // zeros, zeros over text, and nothing matched leaves the cell empty.
    const app::ContentCheck& check = candidate.check;
    if (kind == app::WizardKind::Folder)
        return check.verdict == app::ContentVerdict::Expected ? Text(IDS_FOLDER) : QString();
    const std::string_view tag = app::SignatureTag(check.signature_row);
    if (!tag.empty()) return QString::fromLatin1(tag.data(), qsizetype(tag.size()));
    if (check.verdict == app::ContentVerdict::Zeroed) return Text(int(app::IDS_WIZARD_ZEROS));
    if (check.text) return Text(int(app::IDS_WIZARD_TEXT));
    return QString();
}

// The clusters of dialog 291 as decimal texts, made as they are shown: a large file's list
// would otherwise cost a string per cluster up front.
class ClusterListModel : public QAbstractListModel {
  public:
    // Takes the cluster vector over by move; no strings are made here.
    ClusterListModel(std::vector<uint64_t> clusters, QObject* parent)
        : QAbstractListModel(parent), m_clusters(std::move(clusters)) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // Qt counts rows in int, so a list longer than INT_MAX shows only its first INT_MAX
        // clusters; a valid parent has no children, which keeps the list flat.
        return parent.isValid() ? 0 : int(std::min<size_t>(m_clusters.size(), INT_MAX));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // Each decimal text is made on request; with uniform item sizes set on the view, only the
        // rows on screen are asked for.
        return QString::number(qulonglong(m_clusters[size_t(index.row())]));
    }

  private:
    std::vector<uint64_t> m_clusters;
};

}  // namespace

// ---- Hex view ---------------------------------------------------------------------------

CClusterHexView::CClusterHexView(QWidget* parent) : QWidget(parent) {
    // A fixed-width font gives every character the width of "0", which the painting uses to place
    // the hex columns.
    setObjectName(QStringLiteral("wizardHex"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("wizardHexScroll"));
    m_scroll->setSingleStep(1);
    // The value is clamped to 0 to LineCount and the view repaints from that first line.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        m_first_line = std::clamp(value, 0, LineCount());
        update();
    });
}

void CClusterHexView::SetBytes(std::vector<uint8_t> bytes) {
    // The range and position reset only when the buffer's size changes; a buffer of the same size,
    // such as another cluster of the volume, keeps the scroll position, so the same offset stays
    // in view while clusters are compared.
    const bool resized = bytes.size() != m_bytes.size();
    m_bytes = std::move(bytes);
    if (resized) {
        m_scroll->setRange(0, LineCount());
        m_scroll->setValue(0);
    }
    update();
}

int CClusterHexView::LineCount() const {
    // Rounded up: 4096 bytes give 256 lines, 20 bytes give 2, and an empty buffer 0.
    return int((m_bytes.size() + BYTES_PER_LINE - 1) / BYTES_PER_LINE);
}

QRect CClusterHexView::TextRect() const {
    // The area left of the scroll bar, inset 2 pixels at the top left and 3 at the bottom right so
    // the text stays clear of the double frame drawn in paintEvent.
    const QRect area(0, 0, m_scroll->x(), height());
    return area.adjusted(2, 2, -3, -3);
}

int CClusterHexView::VisibleLines() const {
    // A font height below 1 counts as 1, so the division never divides by zero.
    return std::max(0, TextRect().height() / std::max(1, fontMetrics().height()));
}

QString CClusterHexView::CharactersOf(int line) const {
    QString chars;
    const size_t start = size_t(line) * BYTES_PER_LINE;
    // The character column stops at the first zero byte: "AB\0CD" shows "AB". Other bytes map to
    // the Unicode code point of the same value, i.e. Latin-1.
    for (size_t i = start; i < std::min(start + BYTES_PER_LINE, m_bytes.size()); ++i) {
        const uint8_t b = m_bytes[i];
        if (b == 0) break;
        // Control characters (C0 and C1) would move or break the line.
        const bool control = b < 0x20 || (b >= 0x7F && b < 0xA0);
        chars += control ? QChar('.') : QChar(char16_t(b));
    }
    return chars;
}

QString CClusterHexView::LineText(int line) const {
    if (line < 0 || line >= LineCount()) return {};
    QString text =
        QStringLiteral("0x%1 ").arg(uint(line) * BYTES_PER_LINE, 4, 16, QLatin1Char('0'));
    // Only the digits after "0x" are upper-cased, so the prefix stays lower case.
    text = text.left(2) + text.mid(2).toUpper();
    const size_t start = size_t(line) * BYTES_PER_LINE;
    for (size_t k = 0; k < BYTES_PER_LINE; ++k) {
        text += (start + k < m_bytes.size() ? Hex2(m_bytes[start + k]) : QStringLiteral("  ")) +
                QLatin1Char(' ');
        if (k == 7) text += QStringLiteral("- ");
    }
    return text + CharactersOf(line);
}

QSize CClusterHexView::sizeHint() const {
    const int cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Width for 7 characters of offset, 3 per byte, 2 for "- " and 16 of text, i.e. 73, plus 8
    // pixels and the scroll bar; height for 16 lines plus 5 pixels.
    return {cw * (7 + 3 * BYTES_PER_LINE + 2 + BYTES_PER_LINE) + 8 + m_scroll->sizeHint().width(),
            fontMetrics().height() * 16 + 5};
}

void CClusterHexView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll bar is placed by hand at the right edge; TextRect depends on its x, so it is
    // moved before the page step is worked out.
    const int bar = m_scroll->sizeHint().width();
    m_scroll->setGeometry(width() - bar, 0, bar, height());
    // A click in the trough moves by what the area shows.
    m_scroll->setPageStep(std::max(1, VisibleLines()));
}

void CClusterHexView::wheelEvent(QWheelEvent* event) {
    // The wheel goes to the scroll bar, whose value change moves the first line.
    QCoreApplication::sendEvent(m_scroll, event);
}

void CClusterHexView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area(0, 0, m_scroll->x(), height());
    painter.fillRect(area, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.drawRect(area.adjusted(0, 0, -2, -2));
    const QRect text = TextRect();
    painter.setClipRect(text);
    const QFontMetrics metrics = fontMetrics();
    const int cw = metrics.horizontalAdvance(QLatin1Char('0'));
    const int ch = std::max(1, metrics.height());
    // Only lines that fit are drawn, ending at the buffer's last line (exclusive bound).
    const int last = std::min(m_first_line + VisibleLines(), LineCount());
    for (int i = m_first_line; i < last; ++i) {
        const int top = text.top() + (i - m_first_line) * ch;
        auto draw = [&](int x, const QString& s) {
            painter.drawText(QRect(x, top, text.right() - x + 1, ch),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
        };
        const QString line = LineText(i);
        // Each byte is drawn at its own fixed column rather than as one string, so the columns
        // line up whatever the font's spacing. Byte 8 starts at 7 + 8 * 3 + 2 = 33 character
        // widths from the left edge.
        draw(text.left(), line.left(6));
        int x = text.left() + 7 * cw;
        const size_t start = size_t(i) * BYTES_PER_LINE;
        // Bytes past the end of the buffer are not drawn, leaving the rest of a short line blank.
        for (size_t k = 0; k < BYTES_PER_LINE && start + k < m_bytes.size(); ++k) {
            draw(x, Hex2(m_bytes[start + k]) + QLatin1Char(' '));
            x += 3 * cw;
            if (k == 7) {
                draw(x, QStringLiteral("-"));
                x += 2 * cw;
            }
        }
        draw(x, CharactersOf(i));
    }
}

// ---- Candidate search -------------------------------------------------------------------

CCandidateSearchDlg::CCandidateSearchDlg(CSession& session, disk::FoundItem item,
                                         app::WizardKind kind, QWidget* parent)
    : CWorkerDialog(parent), m_session(session), m_item(std::move(item)), m_kind(kind) {
    setObjectName(QStringLiteral("candidateSearchDialog"));
    setWindowTitle(Text(int(kind == app::WizardKind::File ? app::IDS_WIZARD_FILE_TITLE
                                                          : app::IDS_WIZARD_FOLDER_TITLE)));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdString(m_item.Name), this);
    name->setMinimumWidth(320);
    layout->addWidget(name);
    m_bar = new CPercentProgressBar(this);
    m_bar->setObjectName(QStringLiteral("candidateBar"));
    layout->addWidget(m_bar);
    AddCancelRow(layout);
}

void CCandidateSearchDlg::Work() {
    // Runs on the worker: the sink carries the progress and the running flag lets Cancel stop the
    // search; the result stays for Candidates once Run returns.
    m_candidates = m_session.Recovery().StartClusterCandidates(m_item, m_kind, &Sink(), &Running());
}

void CCandidateSearchDlg::Refresh() {
    const int64_t total = Sink().Total();
    // Nothing shows while the total is unknown (0); the range resets only when the total changes,
    // and the position is capped at the total.
    if (total > 0 && m_bar->High() != total) m_bar->SetRange(0, total);
    if (total > 0) m_bar->SetPos(std::min(Sink().Position(), total));
}

// ---- Dialog 222 -------------------------------------------------------------------------

CStartClusterWizardDlg::CStartClusterWizardDlg(CSession& session, disk::FoundItem item,
                                               app::WizardKind kind,
                                               std::vector<app::StartCandidate> candidates,
                                               QWidget* parent)
    : QDialog(parent), m_session(session), m_item(std::move(item)), m_kind(kind) {
    setObjectName(QStringLiteral("startClusterWizard"));
    const bool file = kind == app::WizardKind::File;
    setWindowTitle(Text(int(file ? app::IDS_WIZARD_FILE_TITLE : app::IDS_WIZARD_FOLDER_TITLE)));

    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("wizardDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setMinimumWidth(200);
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::WindowText, QColor(DESCRIPTION_COLOUR));
    m_description->setPalette(palette);

    // A flat list with multiple selection and no sorting, so the rows keep the candidates' order,
    // which OnSelectionChanged and OnAdd walk.
    m_candidates = new QTreeWidget(this);
    m_candidates->setObjectName(QStringLiteral("wizardCandidates"));
    m_candidates->setRootIsDecorated(false);
    m_candidates->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_candidates->setSortingEnabled(false);
    m_candidates->setHeaderLabels({Text(int(app::IDS_COL_CLUSTER)), Text(int(app::IDS_COL_STATUS)),
                                   Text(int(app::IDS_WIZARD_CONTENT))});
    m_candidates->header()->setSectionsClickable(false);
    m_candidates->header()->setDefaultAlignment(Qt::AlignCenter);
    for (int column = 0; column < 3; ++column) m_candidates->setColumnWidth(column, 90);
    QList<QTreeWidgetItem*> rows;
    for (const app::StartCandidate& candidate : candidates) {
        // Each row holds the cluster number, the same "unused" status text for every candidate,
        // and the content verdict.
        auto* row =
            new QTreeWidgetItem({QString::number(qulonglong(candidate.cluster)),
                                 Text(int(app::IDS_WIZARD_UNUSED)), VerdictText(candidate, kind)});
        for (int column = 0; column < 3; ++column) row->setTextAlignment(column, Qt::AlignCenter);
        rows << row;
    }
    // All rows are added in one batch rather than one by one.
    m_candidates->addTopLevelItems(rows);

    m_add = new QPushButton(Text(int(app::IDS_PROTECT_ADD)), this);
    m_add->setObjectName(QStringLiteral("wizardAdd"));
    m_delete = new QPushButton(Text(int(app::IDS_PROTECT_DELETE)), this);
    m_delete->setObjectName(QStringLiteral("wizardDelete"));
    m_chosen = new QListWidget(this);
    m_chosen->setObjectName(QStringLiteral("wizardChosen"));
    m_save = new QPushButton(Text(int(app::IDS_TIP_SAVE)), this);
    m_save->setObjectName(QStringLiteral("wizardSave"));
    auto* close = new QPushButton(Text(IDS_CLOSE), this);
    close->setObjectName(QStringLiteral("wizardClose"));
    m_hex = new CClusterHexView(this);

    auto* grid = new QGridLayout(this);
    // The description spans rows 0 and 1 at the left; row 0 has the candidates, Add and Delete,
    // and the chosen list; the hex view fills row 1 under them; the buttons take row 2; only row 1
    // grows.
    grid->addWidget(m_description, 0, 0, 2, 1);
    grid->addWidget(m_candidates, 0, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_add);
    middle->addWidget(m_delete);
    middle->addStretch();
    grid->addLayout(middle, 0, 2);
    grid->addWidget(m_chosen, 0, 3);
    grid->addWidget(m_hex, 1, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(close);
    grid->addLayout(buttons, 2, 0, 1, 4);
    grid->setRowStretch(1, 1);

    // The cluster buffer is a zeroed cluster until a candidate is chosen.
    m_hex->SetBytes(std::vector<uint8_t>(m_session.Volume().BytesPerCluster(), 0));
    // The candidate string's "%d" is replaced by the row count: 3 candidates give "3".
    m_description->setText(
        QString::fromLatin1(file ? "File Name : \n \n%1\n" : "Folder Name : \n \n%1\n")
            .arg(QString::fromStdString(m_item.Name)) +
        QStringLiteral("\nStart Cluster : \n \n%1 Cluster\n").arg(qulonglong(m_item.FirstCluster)) +
        Text(int(app::IDS_WIZARD_CANDIDATES))
            .replace(QLatin1String("%d"), QString::number(m_candidates->topLevelItemCount())));

    connect(m_candidates, &QTreeWidget::itemSelectionChanged, this,
            &CStartClusterWizardDlg::OnSelectionChanged);
    connect(m_add, &QPushButton::clicked, this, &CStartClusterWizardDlg::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CStartClusterWizardDlg::OnDelete);
    connect(m_save, &QPushButton::clicked, this, &CStartClusterWizardDlg::OnSave);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The chosen list starts empty, so Delete and Save start disabled.
    UpdateButtons();
}

void CStartClusterWizardDlg::OnSelectionChanged() {
    // The first selected row in list order shows its cluster; a failed read shows zeros.
    for (int i = 0; i < m_candidates->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_candidates->topLevelItem(i);
        if (!row->isSelected()) continue;
        // The read cluster is cut or zero-padded to the buffer's length, so a short or failed read
        // never changes the size and the scroll position stays. Clearing the selection keeps the
        // last bytes shown.
        std::vector<uint8_t> bytes =
            m_session.Recovery().ReadClusterBytes(row->text(0).toULongLong());
        bytes.resize(m_hex->Bytes().size(), 0);
        m_hex->SetBytes(std::move(bytes));
        return;
    }
}

void CStartClusterWizardDlg::OnAdd() {
    // Every selected row in list order is added unless its decimal text is already in the chosen
    // list, so adding twice leaves one entry.
    for (int i = 0; i < m_candidates->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_candidates->topLevelItem(i);
        if (!row->isSelected()) continue;
        const QString text = row->text(0);
        bool known = false;
        for (int k = 0; k < m_chosen->count() && !known; ++k)
            known = m_chosen->item(k)->text().compare(text, Qt::CaseInsensitive) == 0;
        if (!known) m_chosen->addItem(text);
    }
    UpdateButtons();
    m_candidates->setFocus();
}

void CStartClusterWizardDlg::OnDelete() {
    // Removes only the current row of the chosen list, one per click; with no current row nothing
    // changes.
    const int current = m_chosen->currentRow();
    if (current >= 0) delete m_chosen->takeItem(current);
    UpdateButtons();
    m_chosen->setFocus();
}

void CStartClusterWizardDlg::UpdateButtons() {
    const bool any = m_chosen->count() > 0;
    m_delete->setEnabled(any);
    m_save->setEnabled(any);
}

void CStartClusterWizardDlg::OnSave() {
    // No destination chosen means nothing is saved.
    if (!ChooseSaveDestination(m_session, this)) return;
    for (int i = 0; i < m_chosen->count(); ++i) {
        // Each chosen cluster is saved in its own save dialog; a text that is not a number is
        // skipped.
        bool number = false;
        const uint64_t cluster = m_chosen->item(i)->text().toULongLong(&number);
        if (!number) continue;
        // A copy of the item, named for and starting at the cluster: the listing keeps its own.
        CFileSaveDlg dialog(m_session, {app::CandidateRow(m_item, cluster)}, this);
        const int result = dialog.Run();
        // The count adds up across all dialogs, including what a cancelled one wrote before
        // stopping.
        m_saved += dialog.SavedCount();
        // Cancel in the save dialog ends the saves of the other clusters too.
        if (result == 2) break;
    }
}

// ---- Dialog 291 -------------------------------------------------------------------------

CDefragWizardDlg::CDefragWizardDlg(const disk::FoundItem& item, uint64_t count,
                                   std::vector<uint64_t> clusters, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("defragWizard"));
    setWindowTitle(QStringLiteral("Defrag FIle Recovery Wizard"));
    auto* grid = new QGridLayout(this);
    // Each row is a fixed label beside a selectable value label named for lookup.
    auto add_row = [&](int row, const char* label, const QString& value, const char* name) {
        grid->addWidget(new QLabel(QLatin1String(label), this), row, 0);
        auto* field = new QLabel(value, this);
        field->setObjectName(QLatin1String(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(field, row, 1);
        return field;
    };
    add_row(0, "File Name", QString::fromStdString(item.Name), "defragName");
    add_row(1, "Start CLuster", QString::number(qulonglong(item.FirstCluster)), "defragStart");
    add_row(2, "File Size", QString::number(qulonglong(item.Size)), "defragSize");
    // Only the count label is kept, for CountText.
    m_count = add_row(3, "Cluster Count", QString::number(qulonglong(count)), "defragCount");
    m_clusters = new QListView(this);
    m_clusters->setObjectName(QStringLiteral("defragClusters"));
    m_clusters->setUniformItemSizes(true);
    // The model is parented to the view and goes with it; the cluster vector is moved into it.
    m_clusters->setModel(new ClusterListModel(std::move(clusters), m_clusters));
    grid->addWidget(m_clusters, 4, 0, 1, 2);
}

QString CDefragWizardDlg::CountText() const {
    return m_count->text();
}

QStringList CDefragWizardDlg::ClusterTexts() const {
    // Builds the text of every row through the model, the full cost the view itself avoids.
    QStringList texts;
    const QAbstractItemModel* model = m_clusters->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, 0)).toString();
    return texts;
}

// ---- Commands ---------------------------------------------------------------------------

void RunStartClusterWizard(CSession& session, const disk::FoundItem& item, app::WizardKind kind,
                           QWidget* parent) {
    CCandidateSearchDlg search(session, item, kind, parent);
    // The wizard opens whatever Run returned, with the candidates the search dialog holds.
    search.Run();
    CStartClusterWizardDlg wizard(session, item, kind, search.Candidates(), parent);
    wizard.exec();
}

void RunDefragWizard(CSession& session, const disk::FoundItem& item, QWidget* parent) {
    // The count comes from the item's size and the volume's cluster size; the cluster list comes
    // from the recovery session.
    const uint64_t count = app::DefragClusterCount(item.Size, session.Volume().BytesPerCluster());
    CDefragWizardDlg dialog(item, count, session.Recovery().DefragmentedClusters(item), parent);
    dialog.exec();
}

}  // namespace ui
