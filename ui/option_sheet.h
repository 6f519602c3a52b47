// The options sheet (command 1004): list columns, the letter of deleted names and the basic
// size on the first page, mail columns on the second.
#pragma once

#include <QDialog>

#include "ui/session.h"

class QCheckBox;
class QLineEdit;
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

class COptionSheet : public QDialog {
    Q_OBJECT
  public:
    explicit COptionSheet(const Settings& settings, QWidget* parent = nullptr);
    // The settings as edited (valid after accept).
    const Settings& Result() const { return m_result; }
    COptionPage1* Page1() const { return m_page1; }
    COptionPage2* Page2() const { return m_page2; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

  private:
    Settings m_result;
    QTabWidget* m_tabs;
    COptionPage1* m_page1;
    COptionPage2* m_page2;
    QPushButton* m_ok;
};

}  // namespace ui
