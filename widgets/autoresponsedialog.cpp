/*
 * Builds a table window over a rule model it is given and turns button presses into insertRows,
 * removeRows and moveRows calls on that model, so no copy of the rules is held here. Cell edits go
 * through a delegate that asks the model, cell by cell, whether to offer a list. The row selection
 * is the shared state: the add, remove and move handlers read it afresh on each press, and
 * updateButtons derives from it which buttons are enabled.
 */
#include "widgets/autoresponsedialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A list of the model's choices for cells that have them, the usual editor elsewhere.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const QStringList choices = index.data(AutoResponseDialog::CHOICES_ROLE).toStringList();
        // A model that doesn't answer the role gives an invalid variant, hence an empty list, and
        // the cell gets the standard editor.
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *box = new QComboBox(parent);
        box->addItems(choices);
        box->setEditable(index.data(AutoResponseDialog::CHOICES_TYPED_ROLE).toBool());
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor's type, not the role, tells which branch of createEditor made it, so
        // setModelData has to test the same way.
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            const int at = box->findText(text);
            if (at >= 0)
                box->setCurrentIndex(at);
            else
                box->setEditText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // The current text covers a picked entry and a typed one alike; an index would miss
            // text that isn't in the list.
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// The model stays the caller's: only a plain pointer is kept, so it must outlive the dialog.
AutoResponseDialog::AutoResponseDialog(QAbstractItemModel *model, QWidget *parent)
    : QDialog(parent), _model(model)
{
    setObjectName(QStringLiteral("dlgAutoResponse"));
    setWindowTitle(QStringLiteral("Auto Response"));
    _table = new QTableView();
    _table->setObjectName(QStringLiteral("tblAutoResponse"));
    _table->setModel(model);
    // setItemDelegate takes no ownership, so the table is made the delegate's parent to have it
    // deleted.
    _table->setItemDelegate(new ChoiceDelegate(_table));
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    _table->verticalHeader()->setDefaultSectionSize(_table->fontMetrics().height() + 8);
    _table->horizontalHeader()->setStretchLastSection(false);

    btnAdd = new QPushButton(QStringLiteral("&Add"));
    btnRemove = new QPushButton(QStringLiteral("&Remove"));
    btnUp = new QPushButton(QStringLiteral("Move &Up"));
    btnDown = new QPushButton(QStringLiteral("Move &Down"));
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(btnAdd, &QPushButton::clicked, this, &AutoResponseDialog::addRule);
    connect(btnRemove, &QPushButton::clicked, this, &AutoResponseDialog::removeRules);
    connect(btnUp, &QPushButton::clicked, this, [this] { moveRule(-1); });
    connect(btnDown, &QPushButton::clicked, this, [this] { moveRule(1); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout();
    for (QPushButton *b : {btnAdd, btnRemove, btnUp, btnDown})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *note = new QLabel(QStringLiteral(
        "Each rule looks at what the device sends, never at what is sent to it. A rule that "
        "fires more than 20 times in a second is turned off."));
    note->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_table);
    layout->addWidget(note);
    layout->addLayout(buttons);

    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would watch the old one.
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AutoResponseDialog::updateButtons);
    // The row count matters as well as the selection: a row added below a selected last row makes
    // Move Down possible while the selection stays the same.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AutoResponseDialog::updateButtons);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AutoResponseDialog::updateButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &AutoResponseDialog::updateButtons);
    updateButtons();
    resize(980, 380);
}

void AutoResponseDialog::addRule()
{
    const QModelIndexList selected = _table->selectionModel()->selectedRows();
    // With nothing selected the rule is appended; otherwise it goes just after the last index
    // listed, so row 2 gives 3.
    const int row = selected.isEmpty() ? _model->rowCount() : selected.last().row() + 1;
    if (!_model->insertRows(row, 1))
        return;
    _table->selectRow(row);
    const QModelIndex match = _model->index(row, 1);
    _table->setCurrentIndex(match);
    // Opens the editor on column 1 at once, so the new rule can be typed straight away.
    _table->edit(match);
}

void AutoResponseDialog::removeRules()
{
    QList<int> rows;
    for (const QModelIndex &index : _table->selectionModel()->selectedRows())
        rows << index.row();
    // Highest row first, so that a removal doesn't shift those still to go: taking out 1 before 3
    // would leave the old row 3 at 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
        _model->removeRows(row, 1);
}

void AutoResponseDialog::moveRule(int by)
{
    const QModelIndexList selected = _table->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    // Moving row 2 down gives to = 3 and destination 4; moving it up gives 1 for both.
    const int row = selected.first().row();
    const int to = row + by;
    if (to < 0 || to >= _model->rowCount())
        return;
    // moveRows' destination is the row the moved one goes before.
    if (_model->moveRows(QModelIndex(), row, 1, QModelIndex(), by > 0 ? to + 1 : to))
        _table->selectRow(to);
}

void AutoResponseDialog::updateButtons()
{
    const int selected = _table->selectionModel()->selectedRows().size();
    btnRemove->setEnabled(selected > 0);
    // The size test comes first, so first() is never called on an empty list.
    btnUp->setEnabled(selected == 1 && _table->selectionModel()->selectedRows().first().row() > 0);
    btnDown->setEnabled(selected == 1 && _table->selectionModel()->selectedRows().first().row() <
                                             _model->rowCount() - 1);
}
