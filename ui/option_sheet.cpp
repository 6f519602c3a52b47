#include "ui/option_sheet.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

COptionPage1::COptionPage1(const Settings& settings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("optionPage1"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QGroupBox(Text(IDS_FILE_PROPERTY), this);
    auto* column_layout = new QVBoxLayout(columns);
    for (int i = 0; i < 7; ++i) {
        m_columns[i] = new QCheckBox(Text(IDS_COL_NAME + i), columns);
        m_columns[i]->setObjectName(QStringLiteral("column%1").arg(i));
        m_columns[i]->setChecked(settings.file_columns & (1u << i));
        column_layout->addWidget(m_columns[i]);
    }
    // The name column cannot be switched off: a click on it checks it again.
    m_columns[0]->setChecked(true);
    connect(m_columns[0], &QCheckBox::clicked, m_columns[0],
            [box = m_columns[0]] { box->setChecked(true); });
    layout->addWidget(columns);

    auto* deleted = new QGroupBox(Text(IDS_DELETED_DISPLAY), this);
    auto* deleted_layout = new QHBoxLayout(deleted);
    m_letter = new QLineEdit(QString::fromStdString(settings.replacement_char), deleted);
    m_letter->setObjectName(QStringLiteral("deleteLetter"));
    m_letter->setMaxLength(1);
    deleted_layout->addWidget(m_letter);
    layout->addWidget(deleted);

    auto* size = new QGroupBox(Text(IDS_BASIC_SIZE), this);
    auto* size_layout = new QHBoxLayout(size);
    m_size = new QLineEdit(QString::number(settings.basic_size), size);
    m_size->setObjectName(QStringLiteral("basicSize"));
    m_size->setMaxLength(9);
    m_size->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), m_size));
    size_layout->addWidget(m_size);
    layout->addWidget(size);
    layout->addStretch();
}

int COptionPage1::Check() {
    if (m_letter->text().isEmpty()) {
        m_letter->setFocus();
        return IDS_INPUT_LETTER;
    }
    if (m_size->text().toULongLong() == 0) {
        m_size->setFocus();
        return IDS_SIZE_ZERO;
    }
    return 0;
}

void COptionPage1::Apply(Settings& settings) const {
    uint32_t mask = 0;
    for (int i = 0; i < 7; ++i)
        if (m_columns[i]->isChecked()) mask |= 1u << i;
    settings.file_columns = mask;
    settings.replacement_char = m_letter->text().left(1).toStdString();
    settings.basic_size = uint32_t(m_size->text().toULongLong());
}

COptionPage2::COptionPage2(const Settings& settings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("optionPage2"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QGroupBox(Text(IDS_MSG_PROPERTY), this);
    auto* column_layout = new QVBoxLayout(columns);
    for (int i = 0; i < 5; ++i) {
        m_columns[i] = new QCheckBox(Text(IDS_MAIL_COL_FROM + i), columns);
        m_columns[i]->setObjectName(QStringLiteral("mailColumn%1").arg(i));
        m_columns[i]->setChecked(settings.mail_columns & (1u << i));
        column_layout->addWidget(m_columns[i]);
    }
    m_columns[0]->setChecked(true);
    connect(m_columns[0], &QCheckBox::clicked, m_columns[0],
            [box = m_columns[0]] { box->setChecked(true); });
    layout->addWidget(columns);
    layout->addStretch();
}

void COptionPage2::Apply(Settings& settings) const {
    uint32_t mask = 0;
    for (int i = 0; i < 5; ++i)
        if (m_columns[i]->isChecked()) mask |= 1u << i;
    settings.mail_columns = mask;
}

COptionPage3::COptionPage3(const Settings& settings, std::vector<app::InstalledLanguage> languages,
                           QWidget* parent)
    : QWidget(parent), m_languages(std::move(languages)) {
    setObjectName(QStringLiteral("optionPage3"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(Text(int(app::IDS_OPTION_PAGE_LANGUAGE)), this);
    auto* box_layout = new QVBoxLayout(box);
    m_list = new QListWidget(box);
    m_list->setObjectName(QStringLiteral("languages"));
    for (const app::InstalledLanguage& language : m_languages) {
        m_list->addItem(QString::fromStdString(language.name));
        if (language.language == settings.current_language)
            m_list->setCurrentRow(m_list->count() - 1);
    }
    box_layout->addWidget(m_list);
    layout->addWidget(box);
}

void COptionPage3::Apply(Settings& settings) const {
    const int row = m_list->currentRow();
    if (row >= 0 && size_t(row) < m_languages.size())
        settings.current_language = m_languages[size_t(row)].language;
}

COptionSheet::COptionSheet(const Settings& settings, QWidget* parent)
    : COptionSheet(settings, app::InstalledLanguages(LanguageFolder()), parent) {}

COptionSheet::COptionSheet(const Settings& settings, std::vector<app::InstalledLanguage> languages,
                           QWidget* parent)
    : QDialog(parent), m_result(settings) {
    setObjectName(QStringLiteral("optionSheet"));
    setWindowTitle(Text(IDS_OPTION));
    m_tabs = new QTabWidget(this);
    m_page1 = new COptionPage1(settings, m_tabs);
    m_page2 = new COptionPage2(settings, m_tabs);
    m_tabs->addTab(m_page1, Text(IDS_FILE_PROPERTY));
    m_tabs->addTab(m_page2, Text(IDS_MSG_PROPERTY));
    m_page3 = new COptionPage3(settings, std::move(languages), m_tabs);
    m_tabs->addTab(m_page3, Text(int(app::IDS_OPTION_PAGE_LANGUAGE)));
    m_ok = new QPushButton(Text(IDS_OK), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(Text(IDS_CANCEL), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_ok, &QPushButton::clicked, this, &COptionSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &COptionSheet::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
}

void COptionSheet::accept() {
    if (int refusal = m_page1->Check()) {
        m_tabs->setCurrentWidget(m_page1);
        QMessageBox::warning(this, Title(), Text(refusal));
        return;
    }
    m_page1->Apply(m_result);
    m_page2->Apply(m_result);
    m_page3->Apply(m_result);
    QDialog::accept();
}

}  // namespace ui
