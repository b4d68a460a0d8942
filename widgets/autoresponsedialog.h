#pragma once
// The Auto Response window: the table of rules, edited in place, with buttons to add,
// remove and move rules. It shows any table model; a cell whose model gives choices
// (CHOICES_ROLE) is edited with a list of them, typed into as well where the model says
// so (CHOICES_TYPED_ROLE).

#include <QDialog>

class QAbstractItemModel;
class QPushButton;
class QTableView;

class AutoResponseDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int CHOICES_ROLE = Qt::UserRole + 1;
    static constexpr int CHOICES_TYPED_ROLE = Qt::UserRole + 2;

    AutoResponseDialog(QAbstractItemModel *model, QWidget *parent = nullptr);

    QTableView *table() const { return _table; }
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;

private:
    void addRule();
    void removeRules();
    void moveRule(int by);
    void updateButtons();

    QAbstractItemModel *_model;
    QTableView *_table = nullptr;
};
