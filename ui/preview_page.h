// The preview page of the sheet: a found file's copy shown as a picture, an icon, plain text
// or a web page, or handed to the desktop's opener. Reading and decoding run on a worker
// thread and read a bounded number of bytes, so a huge or damaged file never holds up the
// window; whatever cannot be shown is said on the page.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <thread>

#include "app/preview_kind.h"

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace ui {

// A viewer of web pages that runs no scripts (it has none) and fetches nothing: every
// resource a page names (pictures, style sheets, near or far) is refused, and following a
// link is left to nobody.
class CSafeTextBrowser : public QTextBrowser {
    Q_OBJECT
  public:
    explicit CSafeTextBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // The addresses refused since the last page was set.
    const QStringList& Refused() const { return m_refused; }
    void ForgetRefused() { m_refused.clear(); }

  private:
    QStringList m_refused;
};

// What a worker made of a file, for the page to show.
struct PreviewResult {
    app::PreviewKind kind = app::PreviewKind::Document;
    QImage image;            // Picture, Icon
    QString text;            // Text (plain), WebPage (HTML)
    int refusal = 0;         // string number of why nothing can be shown, or 0
    QString detail;          // the reader's own words on a picture it could not read
    uint64_t read = 0;       // bytes read from the file
    uint64_t total = 0;      // bytes the file holds (or the found item said)
    bool as_source = false;  // a web page too deeply nested to lay out, shown as text
};

// Reads and decodes a file as kind (on any thread): at most the kind's limit of bytes, a
// picture larger than its limit not at all. total: the size to report as the whole (0: the
// file's own size).
PreviewResult LoadPreview(const QString& path, app::PreviewKind kind, uint64_t total = 0);

class CPreviewPage : public QWidget {
    Q_OBJECT
  public:
    enum class Shown { Nothing, Picture, Icon, Text, WebPage, Message };

    explicit CPreviewPage(QWidget* parent = nullptr);
    ~CPreviewPage() override;

    // Starts showing the file at path as name's kind (a picture kind whose format this Qt
    // cannot read counts as a document); total: the size of the file it was copied from.
    // Documents go to the opener at once. False, and nothing happens, while a preview runs.
    bool ShowFile(const QString& path, const QString& name, uint64_t total = 0);
    bool Busy() const { return m_busy; }
    // Says that a file of total bytes is too large to preview (nothing was read).
    void RefuseTooLarge(uint64_t total);
    // A sentence in place of any preview.
    void ShowMessage(const QString& text);
    void Clear();

    Shown State() const { return m_shown; }
    QString Note() const;  // the sentence above or in place of the preview
    QLabel* PictureLabel() const { return m_picture; }
    QLabel* IconLabel() const { return m_icon; }
    CSafeTextBrowser* Browser() const { return m_browser; }
    // The last result shown (for what was read).
    const PreviewResult& Last() const { return m_last; }

    // The kind a name is previewed as here: PreviewKindOf, with pictures whose format has no
    // reader in this Qt as documents.
    static app::PreviewKind KindOf(const QString& name);

  signals:
    // A preview ended (shown, refused or handed to the opener).
    void Finished();

  private:
    void Present(const PreviewResult& result);
    void SetNote(const QString& text);

    QLabel* m_note;
    QStackedWidget* m_stack;
    QScrollArea* m_picture_area;
    QLabel* m_picture;
    QLabel* m_icon;
    CSafeTextBrowser* m_browser;
    QWidget* m_empty;
    Shown m_shown = Shown::Nothing;
    PreviewResult m_last;
    bool m_busy = false;
    std::thread m_worker;
};

}  // namespace ui
