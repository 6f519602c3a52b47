/*
 * Shows a found file's copy on a page of stacked views: an empty page, a scrolling picture, a
 * small icon, or a text browser, with a wrapping note above them. ShowFile picks the kind from the
 * name. Documents go to the desktop opener at once, on the calling thread. Any other kind starts a
 * std::thread that runs LoadPreview, which reads at most a bounded number of bytes and decodes
 * them. The thread then queues Present onto the page's thread, which joins it, clears the page and
 * shows the result or a refusal. m_busy blocks a second start until Present runs, and each of
 * ShowFile's paths ends by emitting Finished.
 */
#include "ui/preview_page.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <algorithm>

#include "app/lang/string_ids.h"
#include "platform/shell.h"
#include "ui/display_row.h"
#include "ui/text.h"

namespace ui {

namespace {

// The side of a shown icon, in pixels (the classic system icon size).
constexpr int ICON_SIDE = 32;
// The most memory one decoded picture may take, in MiB: a small file that claims a huge
// picture is refused by the reader instead of exhausting memory.
constexpr int DECODE_LIMIT_MB = 256;

// Texts with "%s" placeholders, filled in order.
QString Fill(int string_id, std::initializer_list<QString> values) {
    // Each value replaces the first "%s" still left in the text, so "%s of %s" with {"2 KB", "9
    // KB"} gives "2 KB of 9 KB"; values beyond the placeholders are dropped.
    QString text = Text(string_id);
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at < 0) break;
        text.replace(at, 2, value);
    }
    return text;
}

QString Decode(const QByteArray& bytes, bool html) {
    // For HTML the decoder follows the page's own byte order mark or declared charset; an unusable
    // choice falls back to UTF-8.
    QStringDecoder decoder =
        html ? QStringDecoder::decoderForHtml(bytes) : QStringDecoder(QStringDecoder::Utf8);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Text that is not UTF-8 is shown byte for byte rather than as replacement marks.
    if (decoder.hasError()) text = QString::fromLatin1(bytes);
    // A cut may split the last character; zero bytes would end the text for some views.
    text.replace(QChar(0), QChar(u' '));
    return text;
}

}  // namespace

CSafeTextBrowser::CSafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Clicking a link neither moves the browser nor opens anything outside it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// Every resource a page asks for is recorded and answered with an empty value, so none is loaded.
QVariant CSafeTextBrowser::loadResource(int /*type*/, const QUrl& name) {
    m_refused << name.toString();
    return QVariant();
}

PreviewResult LoadPreview(const QString& path, app::PreviewKind kind, uint64_t total) {
    PreviewResult result;
    result.kind = kind;
    QFile file(path);
    // A copy that cannot be opened is refused before any size is known, so total stays 0.
    if (!file.open(QIODevice::ReadOnly)) {
        result.refusal = app::IDS_PREVIEW_COPY_FAILED;
        return result;
    }
    // A negative size reported by QFile is taken as 0.
    const uint64_t size = static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
    result.total = total ? total : size;
    const bool picture = kind == app::PreviewKind::Picture || kind == app::PreviewKind::Icon;
    // The larger of the real and the reported size decides, so a picture the found item says is
    // too big is refused without reading a byte.
    if (picture && std::max(size, result.total) > app::PREVIEW_PICTURE_LIMIT) {
        result.refusal = app::IDS_PREVIEW_TOO_LARGE;
        return result;
    }
    // Text is cut at its limit; Present compares read with total to say that only part is shown.
    const uint64_t limit = picture ? app::PREVIEW_PICTURE_LIMIT : app::PREVIEW_TEXT_LIMIT;
    const QByteArray bytes = file.read(static_cast<qint64>(std::min(size, limit)));
    result.read = static_cast<uint64_t>(bytes.size());
    if (picture) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The format comes from the bytes rather than the suffix, so a misnamed picture still
        // decodes.
        reader.setDecideFormatFromContent(true);
        reader.setAllocationLimit(DECODE_LIMIT_MB);
        QImage image = reader.read();
        // The reader's error string becomes the detail that fills the refusal's placeholder.
        if (image.isNull()) {
            result.refusal = app::IDS_PREVIEW_BAD_PICTURE;
            result.detail = reader.errorString();
            return result;
        }
        // An icon is fitted inside 32 by 32 with its shape kept, so 64 by 48 becomes 32 by 24.
        if (kind == app::PreviewKind::Icon)
            image =
                image.scaled(ICON_SIDE, ICON_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        result.image = std::move(image);
        return result;
    }
    result.text = Decode(bytes, kind == app::PreviewKind::WebPage);
    // Markup nested too deeply to lay out in reasonable time is shown as its source.
    if (kind == app::PreviewKind::WebPage &&
        !app::HtmlNestingBounded(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        // Switching the kind to Text makes Present show the markup with setPlainText.
        result.kind = app::PreviewKind::Text;
        result.as_source = true;
    }
    return result;
}

CPreviewPage::CPreviewPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("previewNote"));
    m_note->setWordWrap(true);
    // Plain text, so a file name holding markup is shown literally.
    m_note->setTextFormat(Qt::PlainText);
    m_note->hide();
    m_stack = new QStackedWidget(this);
    m_empty = new QWidget(m_stack);
    m_picture_area = new QScrollArea(m_stack);
    // The label gets no parent here; setWidget hands it to the scroll area.
    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture_area->setWidget(m_picture);
    m_picture_area->setWidgetResizable(true);
    m_icon = new QLabel(m_stack);
    m_icon->setObjectName(QStringLiteral("previewIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_browser = new CSafeTextBrowser(m_stack);
    m_browser->setObjectName(QStringLiteral("previewText"));
    // The empty page is added first, so it is the one shown until a preview arrives.
    for (QWidget* page : {m_empty, static_cast<QWidget*>(m_picture_area),
                          static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_browser)})
        m_stack->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_note);
    layout->addWidget(m_stack, 1);
}

CPreviewPage::~CPreviewPage() {
    // The worker reads a bounded number of bytes; its queued result dies with the page.
    if (m_worker.joinable()) m_worker.join();
}

// Only Picture is checked further: the lowercased suffix, such as "tiff" from "scan.TIFF", must be
// among the formats this Qt can read, else the file goes to the opener.
app::PreviewKind CPreviewPage::KindOf(const QString& name) {
    const app::PreviewKind kind = app::PreviewKindOf(name.toStdString());
    if (kind != app::PreviewKind::Picture) return kind;
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    return QImageReader::supportedImageFormats().contains(suffix) ? kind
                                                                  : app::PreviewKind::Document;
}

bool CPreviewPage::ShowFile(const QString& path, const QString& name, uint64_t total) {
    // m_busy is set below and cleared only in Present, so a second call before then does nothing.
    if (m_busy) return false;
    const app::PreviewKind kind = KindOf(name);
    if (kind == app::PreviewKind::Document) {
        Clear();
        // The note depends only on whether the opener's result exceeds 32.
        const bool opened = platform::OpenDocument(path.toStdString()) > 32;
        SetNote(opened ? Fill(app::IDS_PREVIEW_OPENED, {name}) : Text(app::IDS_PREVIEW_NO_OPENER));
        m_shown = Shown::Message;
        emit Finished();
        return true;
    }
    m_busy = true;
    // A std::thread that is still joinable when reassigned ends the program, so any earlier worker
    // is joined first.
    if (m_worker.joinable()) m_worker.join();
    // The worker gets path, kind and total by value and touches no widget; Present runs through
    // the page's event loop, not on the worker.
    m_worker = std::thread([this, path, kind, total] {
        PreviewResult result = LoadPreview(path, kind, total);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { Present(result); }, Qt::QueuedConnection);
    });
    return true;
}

void CPreviewPage::Present(const PreviewResult& result) {
    // The worker's last act was queuing this call, so the join waits only for that thread to end.
    if (m_worker.joinable()) m_worker.join();
    m_busy = false;
    Clear();
    m_last = result;
    // The too-large refusal is filled with the formatted total; other refusals are filled with the
    // detail, which is empty when the copy could not be opened.
    if (result.refusal == app::IDS_PREVIEW_TOO_LARGE) {
        SetNote(Fill(result.refusal, {FormatSizeShortText(result.total)}));
        m_shown = Shown::Message;
    } else if (result.refusal) {
        SetNote(Fill(result.refusal, {result.detail}));
        m_shown = Shown::Message;
    } else if (result.kind == app::PreviewKind::Picture) {
        m_picture->setPixmap(QPixmap::fromImage(result.image));
        m_stack->setCurrentWidget(m_picture_area);
        m_shown = Shown::Picture;
    } else if (result.kind == app::PreviewKind::Icon) {
        m_icon->setPixmap(QPixmap::fromImage(result.image));
        m_stack->setCurrentWidget(m_icon);
        m_shown = Shown::Icon;
    } else {
        // Refused is emptied first, so it then lists only what this page asked for.
        m_browser->ForgetRefused();
        if (result.kind == app::PreviewKind::WebPage) {
            m_browser->setHtml(result.text);
            m_shown = Shown::WebPage;
        } else {
            m_browser->setPlainText(result.text);
            m_shown = Shown::Text;
        }
        m_stack->setCurrentWidget(m_browser);
        // The as-source note takes the place of the part-shown note.
        if (result.as_source)
            SetNote(Text(int(app::IDS_PREVIEW_AS_SOURCE)));
        else if (result.read < result.total)
            SetNote(Fill(app::IDS_PREVIEW_PART_SHOWN,
                         {FormatSizeShortText(result.read), FormatSizeShortText(result.total)}));
    }
    emit Finished();
}

// Neither sets m_busy nor emits Finished; only the note is shown.
void CPreviewPage::RefuseTooLarge(uint64_t total) {
    ShowMessage(Fill(app::IDS_PREVIEW_TOO_LARGE, {FormatSizeShortText(total)}));
}

void CPreviewPage::ShowMessage(const QString& text) {
    Clear();
    SetNote(text);
    m_shown = Shown::Message;
}

// m_last is left as it was.
void CPreviewPage::Clear() {
    m_picture->clear();
    m_icon->clear();
    m_browser->clear();
    m_stack->setCurrentWidget(m_empty);
    SetNote(QString());
    m_shown = Shown::Nothing;
}

QString CPreviewPage::Note() const {
    return m_note->text();
}

void CPreviewPage::SetNote(const QString& text) {
    m_note->setText(text);
    // An empty note is hidden, so the views take its room.
    m_note->setVisible(!text.isEmpty());
}

}  // namespace ui
