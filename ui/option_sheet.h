// The options sheet (command 1004): list columns, the letter of deleted names and the basic
// size on the first page, mail columns on the second, the language on the third.
#pragma once

#include <QDialog>
#include <vector>

#include "app/strings.h"
#include "ui/session.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace ui {

class COptionPage1 : public QWidget {
    Q_OBJECT
  public:
    explicit COptionPage1(const Settings& settings, QWidget* parent = nullptr);
    // 0 when the page's values are acceptable, else the string number of the refusal;
    // focus goes to the offending edit.
    int Check();
    void Apply(Settings& settings) const;
    QCheckBox* Column(int i) const { return m_columns[i]; }
    QLineEdit* LetterEdit() const { return m_letter; }
    QLineEdit* SizeEdit() const { return m_size; }

  private:
    QCheckBox* m_columns[7];
    QLineEdit* m_letter;
    QLineEdit* m_size;
};

class COptionPage2 : public QWidget {
    Q_OBJECT
  public:
    explicit COptionPage2(const Settings& settings, QWidget* parent = nullptr);
    void Apply(Settings& settings) const;
    QCheckBox* Column(int i) const { return m_columns[i]; }

  private:
    QCheckBox* m_columns[5];
};

// Dialog 212: the installed language libraries by their own names; the one of the setting
// is selected.
class COptionPage3 : public QWidget {
    Q_OBJECT
  public:
    COptionPage3(const Settings& settings, std::vector<app::InstalledLanguage> languages,
                 QWidget* parent = nullptr);
    void Apply(Settings& settings) const;
    QListWidget* Languages() const { return m_list; }

  private:
    std::vector<app::InstalledLanguage> m_languages;
    QListWidget* m_list;
};

class COptionSheet : public QDialog {
    Q_OBJECT
  public:
    // The language page lists the libraries beside the program (LanguageFolder()).
    explicit COptionSheet(const Settings& settings, QWidget* parent = nullptr);
    COptionSheet(const Settings& settings, std::vector<app::InstalledLanguage> languages,
                 QWidget* parent = nullptr);
    // The settings as edited (valid after accept).
    const Settings& Result() const { return m_result; }
    COptionPage1* Page1() const { return m_page1; }
    COptionPage2* Page2() const { return m_page2; }
    COptionPage3* Page3() const { return m_page3; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

  private:
    Settings m_result;
    QTabWidget* m_tabs;
    COptionPage1* m_page1;
    COptionPage2* m_page2;
    COptionPage3* m_page3;
    QPushButton* m_ok;
};

}  // namespace ui
