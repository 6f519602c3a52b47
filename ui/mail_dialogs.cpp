/*
 * Builds the mail-recovery dialogs and two helpers that turn a message's bytes into hex lines and
 * a text block. The folder dialog runs its typed path through SplitVolumePath before it lets
 * accept close. The scan and export dialogs leave their work to their base classes and read
 * progress back from the base's Sink in Refresh. The export worker writes count, position and path
 * into that Sink from ExportMessages' callback, and Refresh turns them into labels and a bar. The
 * attribute dialog fills read-only edits through MessageField, and the view dialog shows both byte
 * helpers in two tabs.
 */
#include "ui/mail_dialogs.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/mail_page.h"
#include "ui/small_dialogs.h"
#include "ui/text.h"

namespace ui {

CMailFolderDlg::CMailFolderDlg(const QString& initial, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("mailFolderDialog"));
    setWindowTitle(Text(int(app::IDS_MAILBOX_SEARCH)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(IDS_SELECT_FOLDER), this));
    m_path = new QLineEdit(initial, this);
    m_path->setObjectName(QStringLiteral("mailFolderPath"));
    m_path->setMinimumWidth(320);
    layout->addWidget(m_path);
    layout->addLayout(OkCancelRow(this, true));
}

QString CMailFolderDlg::Path() const {
    return m_path->text().trimmed();
}

// A path that SplitVolumePath refuses brings a warning and puts focus back on the edit, so the
// dialog only closes on a drive-letter path. The split parts are thrown away here, so callers read
// Path() again.
void CMailFolderDlg::accept() {
    std::string letter, relative;
    if (!SplitVolumePath(Path(), letter, relative)) {
        QMessageBox::warning(this, Title(), Text(IDS_SELECT_FOLDER));
        m_path->setFocus();
        return;
    }
    QDialog::accept();
}

bool SplitVolumePath(const QString& path, std::string& letter, std::string& relative) {
    QString text = path.trimmed();
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Requires a letter and then a colon. The 0x7F test rejects non-ASCII letters that isLetter
    // accepts, so the char cast below keeps the letter in one byte.
    if (text.size() < 2 || text[1] != QLatin1Char(':') || !text[0].isLetter() ||
        text[0].unicode() > 0x7F)
        return false;
    // After the colon only a backslash may follow, so "C:x" is refused while "C:" and "C:\" pass.
    if (text.size() > 2 && text[2] != QLatin1Char('\\')) return false;
    // letter is written before the dot check, so on a later false return letter already holds a
    // value while relative is untouched.
    letter = std::string(1, char(text[0].toLower().unicode()));
    // Example: "c:/Mail//Old/" becomes "c:\Mail\\Old\", and mid(2) split with empty parts skipped
    // gives ["Mail","Old"], so relative is "Mail\Old". For "C:" the list is empty and relative is
    // "".
    QStringList parts = text.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // "." and ".." name no folder of the volume's tree.
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String("..")) return false;
    relative = parts.join(QLatin1Char('\\')).toStdString();
    return true;
}

CMessageScanDlg::CMessageScanDlg(ScanWork work, QWidget* parent)
    : CScanWorkDialog(std::move(work), parent) {
    setObjectName(QStringLiteral("messageScanDialog"));
    setWindowTitle(Text(int(app::IDS_SEARCH_MESSAGE)));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("scanMessage"));
    m_message->setMinimumWidth(320);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("scanCount"));
    grid->addWidget(new QLabel(Text(int(app::IDS_SEARCHING_MESSAGE)), this), 0, 0);
    grid->addWidget(m_message, 0, 1);
    grid->addWidget(new QLabel(Text(int(app::IDS_SEARCHING_COUNT)), this), 1, 0);
    grid->addWidget(m_count, 1, 1);
    layout->addLayout(grid);
    AddCancelRow(layout);
    // Called once here so the labels hold the Sink's text and count from the start instead of
    // staying empty.
    Refresh();
}

void CMessageScanDlg::Refresh() {
    m_message->setText(QString::fromStdString(Sink().Text()));
    m_count->setText(QString::number(Sink().Counter(app::COUNTER_MESSAGES)));
}

CMailExportDlg::CMailExportDlg(app::CRecoverySession& session,
                               std::vector<mail::MessageRecord> messages, std::string folder,
                               QWidget* parent)
    : CWorkerDialog(parent),
      m_session(session),
      m_messages(std::move(messages)),
      m_folder(std::move(folder)) {
    setObjectName(QStringLiteral("mailExportDialog"));
    setWindowTitle(Text(32037));
    auto* layout = new QVBoxLayout(this);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("exportCount"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("exportName"));
    m_target = new QLabel(this);
    m_target->setObjectName(QStringLiteral("exportFolder"));
    m_target->setMinimumWidth(360);
    m_bar = new CPercentProgressBar(this);
    m_bar->setObjectName(QStringLiteral("exportBar"));
    layout->addWidget(m_count);
    layout->addWidget(m_name);
    layout->addWidget(m_target);
    layout->addWidget(m_bar);
    AddCancelRow(layout);
}

void CMailExportDlg::Work() {
    // The range is set to the message count before exporting so Refresh can scale the bar. The
    // base's Running flag is handed over by address.
    Sink().SetRange(int64_t(m_messages.size()));
    m_outcome = m_session.ExportMessages(m_messages, m_folder, &Running(),
                                         [this](uint64_t count, const std::string& path) {
                                             // Counter 0 and the position both take the running
                                             // count, and the text takes the path just written.
                                             // Refresh reads all three back.
                                             Sink().SetCounter(0, int64_t(count));
                                             Sink().SetPosition(int64_t(count));
                                             Sink().SetText(path);
                                         });
}

void CMailExportDlg::Refresh() {
    // The Sink's path is split with QFileInfo: "D:/out/a.eml" gives the name "a.eml" and the
    // folder "D:/out".
    const QFileInfo target(QString::fromStdString(Sink().Text()));
    m_count->setText(QString::number(Sink().Counter(0)));
    m_name->setText(target.fileName());
    // An empty Sink text leaves the folder label blank rather than showing what QFileInfo derives
    // from an empty path.
    m_target->setText(Sink().Text().empty() ? QString() : target.path());
    const int64_t total = Sink().Total();
    // The bar's range is reset only when the total changes, and only for a positive total. The
    // position is clamped to it: total 10 with position 12 shows 10.
    if (total > 0 && m_bar->High() != total) m_bar->SetRange(0, total);
    if (total > 0) m_bar->SetPos(std::min(Sink().Position(), total));
}

CMailAttributeDlg::CMailAttributeDlg(const mail::MessageRecord& message, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("mailAttributeDialog"));
    setWindowTitle(Text(int(app::IDS_MSG_PROPERTY)));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Label ids run on from IDS_MAIL_COL_FROM in field order, matching MessageField's numbering 0
    // to 4.
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new QLabel(Text(int(app::IDS_MAIL_COL_FROM) + i), this), i, 0);
        m_fields[i] = new QLineEdit(MessageField(message, i), this);
        m_fields[i]->setObjectName(QStringLiteral("mailField%1").arg(i));
        m_fields[i]->setReadOnly(true);
        // Cursor at the start so a long field shows its beginning rather than its end.
        m_fields[i]->setCursorPosition(0);
        m_fields[i]->setMinimumWidth(360);
        grid->addWidget(m_fields[i], i, 1);
    }
    layout->addLayout(grid);
    layout->addLayout(OkCancelRow(this, false));
}

QString CMailAttributeDlg::FieldText(int field) const {
    // An index outside 0..4 gives an empty string instead of reading past the array.
    return field >= 0 && field < 5 ? m_fields[field]->text() : QString();
}

QStringList MessageHexLines(const std::vector<uint8_t>& bytes) {
    QStringList lines;
    // Only whole 16-byte lines are made: 40 bytes give 2 lines, and the last 8 bytes are not
    // listed.
    const size_t count = bytes.size() / 16;
    // The reserve is capped so a huge buffer cannot overflow the int conversion. The list still
    // grows past the cap if needed.
    lines.reserve(int(std::min<size_t>(count, 1 << 20)));
    for (size_t line = 0; line < count; ++line) {
        const uint8_t* row = bytes.data() + line * 16;
        // The label is the line number, not the byte offset: the third line reads "00000002: ".
        // toUpper makes the hex digits capitals.
        QString text =
            QStringLiteral("%1: ").arg(qulonglong(line), 8, 16, QLatin1Char('0')).toUpper();
        for (int i = 0; i < 16; ++i)
            text += QStringLiteral("%1 ").arg(uint(row[i]), 2, 16, QLatin1Char('0')).toUpper();
        text += QLatin1Char(':');
        // The text part stops at the line's first zero byte; control bytes show as dots so
        // the line stays one line.
        for (int i = 0; i < 16 && row[i] != 0; ++i)
            text += row[i] < 0x20 ? QChar('.') : QChar(char16_t(row[i]));
        lines << text;
    }
    return lines;
}

QString MessageTextBlock(const std::vector<uint8_t>& bytes) {
    // Each byte becomes the QChar with the same code, so bytes above 0x7F show as Latin-1
    // characters and are not decoded as UTF-8.
    const size_t length = std::min<size_t>(bytes.size(), 4096);
    QString text;
    text.reserve(int(length));
    for (size_t i = 0; i < length; ++i) text += QChar(char16_t(bytes[i] == 0 ? 0x01 : bytes[i]));
    return text;
}

CViewMessageDlg::CViewMessageDlg(const std::vector<uint8_t>& bytes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("viewMessageDialog"));
    setWindowTitle(Text(int(app::IDS_VIEW_MESSAGE)));
    m_tabs = new QTabWidget(this);
    m_hex = new QListWidget(this);
    m_hex->setObjectName(QStringLiteral("viewMessageHex"));
    // A fixed-pitch font keeps the hex columns aligned. Uniform item sizes spare the list from
    // measuring each of possibly many rows.
    m_hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hex->setUniformItemSizes(true);
    m_hex->addItems(MessageHexLines(bytes));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("viewMessageText"));
    m_text->setReadOnly(true);
    m_text->setPlainText(MessageTextBlock(bytes));
    // Starts the text page at the top.
    m_text->moveCursor(QTextCursor::Start);
    m_tabs->addTab(m_hex, Text(IDS_HEX));
    m_tabs->addTab(m_text, Text(int(app::IDS_TAB_EMAIL_MESSAGE)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(OkCancelRow(this, false));
    resize(720, 480);
}

}  // namespace ui
