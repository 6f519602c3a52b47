// The message page of the sheet (dialog 201): the messages of the open mail store under a
// filter combo ("All Message", "Normal Message", "Delete Message"), with the columns of the
// MsgProperty setting, sorting by a column click, four view styles and the context menu 140.
// The page only shows and selects; viewing, the hex view, export and the attribute dialog
// are the frame's commands, which it asks for through CommandWanted.
#pragma once

#include <QAbstractTableModel>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "app/recovery_session.h"  // the mail store types (mail::MessageRecord)
#include "ui/view_file_list.h"

class QComboBox;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QTreeView;

namespace ui {

// The five columns a message record shows (From, Subject, Size, Time, Status); bit i of the
// column mask shows column i.
inline constexpr int MAIL_COLUMNS = 5;
QString MessageField(const mail::MessageRecord& message, int field);

// The messages in display order (sorted), their texts made when a view asks.
class CMessageListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CMessageListModel(QObject* parent = nullptr);
    // Shows messages with the columns of mask, sorted on visible column sort_column (-1:
    // in list order).
    void Fill(std::vector<mail::MessageRecord> messages, uint32_t mask, int sort_column,
              bool ascending);
    const std::vector<int>& Columns() const { return m_columns; }
    const mail::MessageRecord& MessageAtRow(int row) const { return m_messages[m_order[row]]; }
    size_t MessageCount() const { return m_messages.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<mail::MessageRecord> m_messages;
    std::vector<size_t> m_order;
    std::vector<int> m_columns;
};

class CMailPage : public QWidget {
    Q_OBJECT
  public:
    explicit CMailPage(QWidget* parent = nullptr);

    // Shows messages (the frame's choice for the current filter) with the columns of mask;
    // the remembered sort is applied again.
    void SetMessages(std::vector<mail::MessageRecord> messages, uint32_t column_mask);
    // Shows filter as the combo's choice without announcing it.
    void ShowFilter(mail::MessageFilter filter);
    mail::MessageFilter Filter() const;
    QComboBox* FilterCombo() const { return m_filter; }

    // Sort by visible column k: the same column again flips the order, another one sorts
    // ascending.
    void SortByVisibleColumn(int k);
    int SortColumn() const { return m_sort_column; }
    bool SortAscending() const { return m_ascending; }

    void SetViewStyle(ViewStyle style);
    ViewStyle Style() const { return m_style; }

    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    void SelectRow(int row, bool add = false);
    // The selected messages in list order.
    std::vector<mail::MessageRecord> SelectedMessages() const;
    int RowCount() const { return m_model->rowCount(); }
    // The texts of a row as shown, one per visible column.
    QStringList RowTexts(int row) const;
    QStringList HeaderTexts() const;
    QTreeView* DetailView() const { return m_tree; }

    // Menu 140 (built, not shown): "Sort" with the view styles, "Select" with the three
    // selection commands, "Preview" with "Outlook" and "HEX View", then "Recover Message"
    // and "Attribute". Its actions emit CommandWanted.
    QMenu* BuildMenu(QWidget* parent);
    void Relabel();

  signals:
    // The user picked a filter in the combo.
    void FilterChosen(mail::MessageFilter filter);
    // A command of menu 140, or 1084 for a double click on a message.
    void CommandWanted(int command);
    void ContextMenuWanted(const QPoint& global);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Rebuild();

    QLabel* m_caption;
    QComboBox* m_filter;
    QStackedWidget* m_views;
    QTreeView* m_tree;
    QListView* m_icons;
    CMessageListModel* m_model;
    QItemSelectionModel* m_selection;
    std::vector<mail::MessageRecord> m_messages;
    uint32_t m_mask = 0x1F;
    int m_sort_column = -1;
    bool m_ascending = true;
    ViewStyle m_style = ViewStyle::Details;
};

}  // namespace ui
