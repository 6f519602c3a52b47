#include "ui/view_sheet.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/mail_page.h"
#include "ui/text.h"

namespace ui {

CHexPage::CHexPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hexPage"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("hexLines"));
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ascii = new QRadioButton(this);
    m_ascii->setObjectName(QStringLiteral("hexAscii"));
    m_unicode = new QRadioButton(this);
    m_unicode->setObjectName(QStringLiteral("hexUnicode"));
    m_ascii->setChecked(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ascii);
    buttons->addWidget(m_unicode);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_ascii, &QRadioButton::toggled, this, [this](bool on) {
        if (on) SetMode(HexMode::Ascii);
    });
    connect(m_unicode, &QRadioButton::toggled, this, [this](bool on) {
        if (on) SetMode(HexMode::Unicode);
    });
    Relabel();
}

void CHexPage::Relabel() {
    m_ascii->setText(Text(IDS_ASCII));
    m_unicode->setText(Text(IDS_UNICODE));
}

void CHexPage::SetData(std::vector<uint8_t> data) {
    m_data = std::move(data);
    Redraw();
}

void CHexPage::SetMode(HexMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    (mode == HexMode::Ascii ? m_ascii : m_unicode)->setChecked(true);
    Redraw();
}

void CHexPage::Redraw() {
    m_list->clear();
    m_list->addItems(HexPageLines(m_data, m_mode));
}

CView_Sheet::CView_Sheet(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("sheet"));
    m_hex = new CHexPage(this);
    m_preview = new CPreviewPage(this);
    m_mail = new CMailPage(this);
    m_mail->hide();
    addTab(m_hex, QString());
    addTab(m_preview, QString());
    Relabel();
}

void CView_Sheet::SetMode(int mode) {
    if (mode == m_mode) return;
    if (m_mode == 0) m_file_tab = currentIndex();
    m_mode = mode;
    while (count() > 0) removeTab(0);
    if (mode == 1) {
        addTab(m_mail, QString());
        m_hex->hide();
        m_preview->hide();
    } else {
        addTab(m_hex, QString());
        addTab(m_preview, QString());
        m_mail->hide();
        setCurrentIndex(m_file_tab);
    }
    Relabel();
}

void CView_Sheet::Relabel() {
    if (m_mode == 1) {
        setTabText(0, Text(int(app::IDS_TAB_EMAIL_MESSAGE)));
    } else {
        setTabText(0, Text(IDS_HEX));
        setTabText(1, Text(IDS_PREVIEW));
    }
    m_hex->Relabel();
    m_mail->Relabel();
}

}  // namespace ui
