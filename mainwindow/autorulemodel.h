#pragma once
// The rules table of the Auto Response window over the responder's rules: every edit goes
// to the responder at once, and the responder's counts and storm stops show as they come.

#include <QAbstractTableModel>

class AutoResponder;

class AutoRuleModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ENABLED, MATCH, MATCH_FORM, RESPONSE, RESPONSE_FORM, DELAY, TIMES, FIRED, COLUMNS };

    explicit AutoRuleModel(AutoResponder *responder, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

private:
    AutoResponder *_responder;
};
