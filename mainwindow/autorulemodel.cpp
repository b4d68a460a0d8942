/*
 * Shows the responder's rules as a flat Qt table, one row per rule, and sends edits back to it.
 * The model stores no rules itself: data() reads them from the responder at each request, and
 * setData() changes a copy and hands it back through setRule(). The responder's ruleChanged signal
 * then returns as dataChanged, so edits and changes of its own reach the view by one path.
 * Inserting, removing and moving rows wrap the responder's calls in Qt's begin and end notices,
 * which keep views and persistent indexes in step.
 */
#include "mainwindow/autorulemodel.h"

#include <QBrush>
#include <QColor>

#include "formats/errors.h"
#include "session/autoresponder.h"
#include "widgets/autoresponsedialog.h"

namespace {

// Whether the problem of a rule lies in its match (else in its response).
bool matchIsWrong(const AutoRule &rule)
{
    // The converted result is thrown away; a ValueError is the whole answer. The form must pick
    // the converter, since the same text can be valid in one form and not in the other.
    try {
        if (rule.matchForm == MatchForm::Expression)
            matchExpression(rule);
        else
            matchBytes(rule);
    } catch (const ValueError &) {
        return true;
    }
    return false;
}

} // namespace

AutoRuleModel::AutoRuleModel(AutoResponder *responder, QObject *parent)
    : QAbstractTableModel(parent), _responder(responder)
{
    // The whole row is announced, from ENABLED to FIRED, because the signal does not say which
    // field changed. With this as context, the connection ends with the model.
    connect(_responder, &AutoResponder::ruleChanged, this, [this](int row) {
        emit dataChanged(index(row, 0), index(row, COLUMNS - 1));
    });
}

int AutoRuleModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so a valid parent gets 0 rows; otherwise a tree-aware view would
    // find the rules again under each cell.
    return parent.isValid() ? 0 : _responder->rules().size();
}

int AutoRuleModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant AutoRuleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered from 1, so the rule at index 0 is headed 1.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case ENABLED: return QStringLiteral("The rule answers only while it is on");
        case MATCH_FORM: return QStringLiteral("How the match is written");
        case RESPONSE_FORM: return QStringLiteral("How the response is written");
        case DELAY: return QStringLiteral("How long after the match the response goes out");
        case TIMES: return QStringLiteral("How often the rule answers each time the port opens");
        case FIRED: return QStringLiteral("How often the rule has fired since the port opened");
        default: return QVariant();
        }
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // The order must follow the Column enum, because section is the index into this list.
    const char *titles[] = {"On", "Match", "As", "Response", "As", "Delay ms", "Times", "Fired"};
    return QString::fromLatin1(titles[section]);
}

Qt::ItemFlags AutoRuleModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ENABLED)
        return f | Qt::ItemIsUserCheckable;
    // ENABLED returned above with a check box instead of an editor, and FIRED gets neither, being
    // a count that setData() refuses.
    if (index.column() != FIRED)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant AutoRuleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const AutoRule &rule = _responder->rules().at(index.row());
    const int column = index.column();
    const QString problem = _responder->problem(index.row());
    // A rule has one problem text for two possible cells. It is put on the match if the match
    // fails to convert, else on the response, so one of the two is marked and never both.
    const bool wrongCell = !problem.isEmpty() &&
                           (column == MATCH ? matchIsWrong(rule) : column == RESPONSE && !matchIsWrong(rule));
    switch (role) {
    case Qt::CheckStateRole:
        return column == ENABLED ? QVariant(rule.enabled ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case MATCH: return rule.match;
        // The enum's value is the index into the names, and setData() turns a name back with
        // indexOf(), so the list's order must follow the enum's.
        case MATCH_FORM: return matchFormNames().at(int(rule.matchForm));
        case RESPONSE: return rule.response;
        case RESPONSE_FORM: return responseFormNames().at(int(rule.responseForm));
        case DELAY: return rule.delayMs;
        case TIMES: return timesName(rule.times);
        case FIRED: return role == Qt::DisplayRole ? QVariant(_responder->firedCount(index.row())) : QVariant();
        default: return QVariant();
        }
    case Qt::BackgroundRole:
        return wrongCell ? QVariant(QBrush(QColor(0xff, 0xd8, 0xd8))) : QVariant();
    case Qt::ToolTipRole:
        if (wrongCell)
            return problem;
        if (column == MATCH && rule.matchForm == MatchForm::Expression)
            return QStringLiteral("Each received byte is one character; ^ and $ match at line starts and ends");
        if (column == RESPONSE && rule.responseForm == ResponseForm::QuickSendRow)
            return QStringLiteral("The number of the Quick Send row to send, as its row sends it");
        return QVariant();
    case Qt::TextAlignmentRole:
        return column == DELAY || column == FIRED ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case AutoResponseDialog::CHOICES_ROLE:
        // The names offered here are the ones data() shows and setData() looks up, so a picked
        // choice can be stored as it stands.
        if (column == MATCH_FORM)
            return matchFormNames();
        if (column == RESPONSE_FORM)
            return responseFormNames();
        // Two examples of the column's values; setData() takes other text too, as long as
        // timesFromName() can read it.
        if (column == TIMES)
            return QStringList{timesName(0), timesName(1)};
        return QVariant();
    case AutoResponseDialog::CHOICES_TYPED_ROLE:
        return column == TIMES;
    default:
        return QVariant();
    }
}

bool AutoRuleModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    // The check box writes with CheckStateRole and the editors with EditRole. A write in the other
    // role is refused, so text cannot reach ENABLED nor a check state a text column.
    if (role != (index.column() == ENABLED ? Qt::CheckStateRole : Qt::EditRole))
        return false;
    // Work on a copy: a value refused further down returns before setRule(), and the responder's
    // rule stays as it was.
    AutoRule rule = _responder->rules().at(index.row());
    switch (index.column()) {
    case ENABLED:
        rule.enabled = value.toInt() == Qt::Checked;
        break;
    case MATCH: rule.match = value.toString(); break;
    case RESPONSE: rule.response = value.toString(); break;
    case MATCH_FORM: {
        const int form = matchFormNames().indexOf(value.toString());
        if (form < 0)
            return false;
        rule.matchForm = MatchForm(form);
        break;
    }
    case RESPONSE_FORM: {
        const int form = responseFormNames().indexOf(value.toString());
        if (form < 0)
            return false;
        rule.responseForm = ResponseForm(form);
        break;
    }
    case DELAY: {
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (!ok)
            return false;
        // A number out of range is pulled to the nearer limit, not refused: -5 becomes 0. Text
        // that is no number was refused above.
        rule.delayMs = qBound(0, ms, AUTO_RULE_MAX_DELAY_MS);
        break;
    }
    case TIMES: {
        const std::optional<int> times = timesFromName(value.toString());
        if (!times)
            return false;
        rule.times = *times;
        break;
    }
    default:
        return false;
    }
    _responder->setRule(index.row(), rule);   // its ruleChanged updates the row
    return true;
}

bool AutoRuleModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // A row equal to rowCount() is allowed and appends.
    if (parent.isValid() || row < 0 || row > rowCount() || count < 1)
        return false;
    // Qt wants the last row inclusive: 3 rows at row 2 are announced as 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        _responder->insertRule(row + i, AutoRule());
    endInsertRows();
    return true;
}

bool AutoRuleModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The same index each time, as the rows below move up: to remove B and C from A, B, C, D, row
    // 1 goes twice.
    for (int i = 0; i < count; ++i)
        _responder->removeRule(row);
    endRemoveRows();
    return true;
}

bool AutoRuleModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                             const QModelIndex &destinationParent, int destinationChild)
{
    // destinationChild is the row to move in front of, counted before the move. Both sourceRow and
    // sourceRow + 1 would leave the rule where it is, and beginMoveRows() refuses such moves.
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1 || sourceRow < 0 ||
        sourceRow >= rowCount() || destinationChild < 0 || destinationChild > rowCount() ||
        destinationChild == sourceRow || destinationChild == sourceRow + 1)
        return false;
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow, destinationParent, destinationChild))
        return false;
    // Moving down, the rule's own departure shifts its target up by one: row 1 moved in front of
    // row 4 ends at 3. Moving up, from 3 to in front of 1, the target stays 1.
    _responder->moveRule(sourceRow, destinationChild > sourceRow ? destinationChild - 1 : destinationChild);
    endMoveRows();
    return true;
}
