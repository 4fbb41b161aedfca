/*
 * Turns a flat `GridModel` into the tree a view shows. Without groups every source row is a
 * top-level row. With groups each `GridGroupInfo` becomes a top-level group row, whose children
 * are that group's data rows plus one footer row when footer aggregates are set. An index's
 * internal id records its parent: 0 for top-level rows and g + 1 for children of group g, so
 * `rowOf`, `groupOf` and `indexOfRow` convert between tree indexes and source rows without stored
 * parent objects. `rebuild` keeps `m_groups`, `m_fieldOf` and `m_footerColumn` consistent with
 * each other, and row styles are cached per source row until `restyle`, a rebuild or a source
 * change drops them.
 */
#include "shell/gui/GridModelTree.h"

#include <QBrush>
#include <QFont>
#include <QPalette>

namespace kavrel::shell {

namespace {

    // Internal ids: 0 = top-level row; g + 1 = child of group g.
    constexpr quintptr TopLevel = 0;

    // Formats one footer aggregate with a copy of the column's formatting, with the value list and
    // check box switched off because an aggregate is shown as a plain value. Null or invalid
    // values give empty text and counts print as whole numbers. An average in a column without its
    // own format is given the format "0.00".
    QString aggregateText(const GridColumn& column, GridAggregate aggregate, const QVariant& value)
    {
        if (value.isNull() || !value.isValid())
            return {};
        if (aggregate == GridAggregate::Count)
            return QString::number(value.toLongLong());
        GridColumn c = column;
        c.valueList = {};
        c.checkBox = false;
        if (c.format.isEmpty() && aggregate == GridAggregate::Average)
            c.format = QStringLiteral("0.00");
        return c.displayText(value);
    }

} // namespace

GridModelTree::GridModelTree(GridModel* source, QObject* parent)
    : QAbstractItemModel(parent)
    , m_source(source)
{
    // The source's indexes are flat rows, so the lambda translates the row into its tree index and
    // re-emits dataChanged across all grid columns. It first drops the row's cached style, since a
    // written value can change which style the callback picks. A row that lies in no group has no
    // tree index and is not reported.
    connect(m_source, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex&) {
            // Written cells: the source changes one row at a time.
            const int row = from.row();
            m_styleCache.remove(row);
            const QModelIndex first = indexOfRow(row, 0);
            if (first.isValid())
                emit dataChanged(first, indexOfRow(row, columnCount() - 1));
        });
}

// The `work` call runs between beginResetModel and endResetModel, so an exception must still end
// the reset. The catch leaves an ungrouped model with the new columns mapped, then rethrows.
// Grouping is on only when `work` is given and returns at least one group; an empty result shows
// the flat list of source rows.
void GridModelTree::rebuild(const GridColumnSet& columns, const std::function<QList<GridGroupInfo>()>& work,
    const GridAggregateList& footers)
{
    beginResetModel();
    m_columns = columns;
    m_footers = footers;
    // Cached styles are keyed by source row, and after the source reloads those rows may hold
    // other records.
    m_styleCache.clear();
    try {
        m_groups = work ? work() : QList<GridGroupInfo>();
    } catch (...) {
        m_groups.clear();
        m_grouped = false;
        mapColumns();
        endResetModel();
        throw;
    }
    m_grouped = work && !m_groups.isEmpty();
    mapColumns();
    endResetModel();
}

void GridModelTree::updateColumns(const GridColumnSet& columns)
{
    // A different column count changes the model's shape and needs a full reset. With the same
    // count only captions, formats and styles differ, so header and data change signals are
    // enough.
    if (columns.size() != m_columns.size()) {
        beginResetModel();
        m_columns = columns;
        mapColumns();
        endResetModel();
        return;
    }
    m_columns = columns;
    mapColumns();
    // With no columns the range becomes 0..0 instead of 0..-1.
    emit headerDataChanged(Qt::Horizontal, 0, qMax(0, int(m_columns.size()) - 1));
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Resolves each grid column's key to a source field (-1 when the statement has no such field) and
// to its footer slot in `m_footers`, matching names without regard to case. When several footers
// name the same column, the last one wins.
void GridModelTree::mapColumns()
{
    m_fieldOf.clear();
    m_footerColumn.clear();
    for (const GridColumn& c : m_columns) {
        m_fieldOf.append(m_source->fieldIndex(c.key));
        int at = -1;
        for (int i = 0; i < m_footers.size(); ++i)
            if (m_footers[i].first.compare(c.key, Qt::CaseInsensitive) == 0)
                at = i;
        m_footerColumn.append(at);
    }
}

void GridModelTree::restyle()
{
    // Drops pointers that came from the old style function, so each row asks the function again
    // the next time it is painted.
    m_styleCache.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QString GridModelTree::groupCaption(int group) const
{
    if (group < 0 || group >= m_groups.size())
        return {};
    const QString plain = m_groups[group].value.toString();
    // The caption callback gets the group's index and its plain text, and its result replaces that
    // text.
    return m_groupCaption ? m_groupCaption(group, plain) : plain;
}

// Uses a two-step lookup: the grid column gives the footer slot through `m_footerColumn`, and that
// slot indexes both the aggregate kind in `m_footers` and the value in the group's aggregates. A
// column without a footer, or a group whose list is shorter, yields empty text.
QString GridModelTree::footerText(int group, int column) const
{
    if (group < 0 || group >= m_groups.size() || column < 0 || column >= m_footerColumn.size())
        return {};
    const int at = m_footerColumn[column];
    if (at < 0 || at >= m_groups[group].aggregates.size())
        return {};
    return aggregateText(m_columns[column], m_footers[at].second, m_groups[group].aggregates[at]);
}

// Binary search over groups sorted by `start`, with ranges that do not overlap. Example: groups at
// 0 (count 3) and 3 (count 5). Mid is 0; row 4 is at or past 0 + 3, so lo = 1; group 1 covers
// 3..7, so the result is 1. A row outside every group, or any row while ungrouped, gives -1.
int GridModelTree::groupOfRow(int row) const
{
    if (!m_grouped || row < 0)
        return -1;
    int lo = 0;
    int hi = int(m_groups.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const GridGroupInfo& g = m_groups[mid];
        if (row < g.start)
            hi = mid - 1;
        else if (row >= g.start + g.count)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

int GridModelTree::rowOf(const QModelIndex& index) const
{
    // Indexes of another model, such as the source's own, are rejected.
    if (!index.isValid() || index.model() != this)
        return -1;
    if (!m_grouped)
        return index.row();
    if (index.internalId() == TopLevel)
        return -1;
    // A child's internal id minus 1 is its group. The child one past the group's count is the
    // footer slot and gives -1, like a group row does.
    const int g = int(index.internalId()) - 1;
    if (index.row() >= m_groups[g].count)
        return -1;
    return m_groups[g].start + index.row();
}

int GridModelTree::groupOf(const QModelIndex& index) const
{
    if (!index.isValid() || !m_grouped)
        return -1;
    if (index.internalId() == TopLevel)
        return index.row();
    const int g = int(index.internalId()) - 1;
    // For a child, only a row at or past the group's count (the footer slot) returns the group;
    // data children return -1.
    return index.row() >= m_groups[g].count ? g : -1;
}

// Inverse of `rowOf`. Example: row 4 in a group starting at 3 (group 1) becomes child row 1 with
// internal id 2.
QModelIndex GridModelTree::indexOfRow(int row, int column) const
{
    if (row < 0 || row >= m_source->rowCount() || column < 0 || column >= columnCount())
        return {};
    if (!m_grouped)
        return createIndex(row, column, TopLevel);
    const int g = groupOfRow(row);
    if (g < 0)
        return {};
    return createIndex(row - m_groups[g].start, column, quintptr(g + 1));
}

QModelIndex GridModelTree::indexOfGroup(int group) const
{
    if (!m_grouped || group < 0 || group >= m_groups.size())
        return {};
    return createIndex(group, 0, TopLevel);
}

QVariant GridModelTree::rawValue(int row, int column) const
{
    // Grid columns reach source fields only through `m_fieldOf`; a column outside the map passes
    // field -1.
    return m_source->value(row, m_fieldOf.value(column, -1));
}

QModelIndex GridModelTree::index(int row, int column, const QModelIndex& parent) const
{
    // The bounds check goes through rowCount(parent), so children of data rows, footer rows and
    // non-zero group columns are rejected, because their row count is 0.
    if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, TopLevel);
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GridModelTree::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == TopLevel)
        return {};
    // Children always hang under column 0 of their group row, which is the only cell `rowCount`
    // gives children.
    return createIndex(int(child.internalId()) - 1, 0, TopLevel);
}

int GridModelTree::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_grouped ? int(m_groups.size()) : m_source->rowCount();
    if (!m_grouped || parent.internalId() != TopLevel || parent.column() != 0)
        return 0;
    // A group has `count` data children plus one footer child whenever any footer aggregates are
    // set.
    return m_groups[parent.row()].count + (m_footers.isEmpty() ? 0 : 1);
}

int GridModelTree::columnCount(const QModelIndex&) const
{
    return int(m_columns.size());
}

bool GridModelTree::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    // Answers from the index kind alone, so a group row reports children even when its group is
    // empty and has no footer.
    return m_grouped && parent.internalId() == TopLevel && parent.column() == 0;
}

// The style callback is asked once per source row and its pointer is remembered, including a null
// pointer for unstyled rows. The pointed-to styles stay owned by the callback's side. Past 4096
// entries the whole cache is emptied rather than trimmed one row at a time.
const GridRowStyle* GridModelTree::styleOf(int row) const
{
    if (!m_rowStyle)
        return nullptr;
    auto it = m_styleCache.constFind(row);
    if (it != m_styleCache.constEnd())
        return it.value();
    const GridRowStyle* s = m_rowStyle(row);
    if (m_styleCache.size() > 4096)
        m_styleCache.clear();
    m_styleCache.insert(row, s);
    return s;
}

// Chooses in this order: the column's own alignment, centred for check boxes, right for values
// `GridNumber` accepts or for formatted columns (unless a value list turns values into labels),
// otherwise left.
Qt::Alignment GridModelTree::alignmentOf(int column, const QVariant& value) const
{
    const GridColumn& c = m_columns[column];
    if (c.alignment)
        return c.alignment;
    if (c.checkBox)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (c.valueList.isEmpty() && (GridNumber(value, nullptr, false) || !c.format.isEmpty()))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Serves three kinds of index: group rows (top-level while grouped), footer rows (children whose
// `rowOf` is -1) and data rows. Each kind answers only its own roles.
QVariant GridModelTree::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const int column = index.column();
    const GridColumn& col = m_columns[column];

    if (m_grouped && index.internalId() == TopLevel) {
        // Group row.
        switch (role) {
        case Qt::DisplayRole:
            // The caption goes in the first column only; the other cells of a group row stay
            // blank.
            return column == 0 ? groupCaption(index.row()) : QVariant();
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::BackgroundRole:
            return QPalette().brush(QPalette::Button);
        case RowKindRole:
            return int(GroupRow);
        default:
            return {};
        }
    }
    const int row = rowOf(index);
    if (row < 0) {
        // Footer row.
        const int g = int(index.internalId()) - 1;
        switch (role) {
        case Qt::DisplayRole:
            return footerText(g, column);
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::BackgroundRole:
            return QPalette().brush(QPalette::AlternateBase);
        case Qt::TextAlignmentRole:
            // A footer cell aligns as a numeric value would, so sums sit under their figures
            // unless the column sets an alignment.
            return QVariant::fromValue(alignmentOf(column, 0.0));
        case RowKindRole:
            return int(FooterRow);
        default:
            return {};
        }
    }

    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = rawValue(row, column);
        // Check-box columns show no text; their value is served on CheckStateRole instead.
        if (col.checkBox && col.valueList.isEmpty())
            return {};
        return col.displayText(v);
    }
    case Qt::EditRole: {
        const QVariant v = rawValue(row, column);
        // Editors get the stored value as text rather than the formatted display, and an empty
        // string for null.
        return v.isNull() ? QString() : v.toString();
    }
    case RawValueRole:
        return rawValue(row, column);
    case RowKindRole:
        return int(DataRow);
    case Qt::CheckStateRole:
        if (col.checkBox && col.valueList.isEmpty()) {
            const QVariant v = rawValue(row, column);
            // Any non-zero number is checked; null and 0 are unchecked.
            return (!v.isNull() && v.toDouble() != 0) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(column, rawValue(row, column)));
    case Qt::ForegroundRole:
        // NoBrush in a style means the style leaves that colour to the view.
        if (const GridRowStyle* s = styleOf(row); s && s->foreground.style() != Qt::NoBrush)
            return s->foreground;
        return {};
    case Qt::BackgroundRole:
        if (const GridRowStyle* s = styleOf(row); s && s->background.style() != Qt::NoBrush)
            return s->background;
        return {};
    case Qt::FontRole:
        if (const GridRowStyle* s = styleOf(row); s && s->hasFont)
            return s->font;
        return {};
    case Qt::ToolTipRole:
        if (m_toolTip) {
            const QString t = m_toolTip(row, column);
            // An empty text from the callback means no tooltip.
            if (!t.isEmpty())
                return t;
        }
        return {};
    default:
        return {};
    }
}

// Only data cells of editable columns are written, and only through `m_cellEdited`, which must
// store the value and return true before the cache is touched. A column backed by a source field
// updates the source's cached row; a column without a field only signals its own cell here.
bool GridModelTree::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return false;
    const int row = rowOf(index);
    if (row < 0 || !m_columns[index.column()].editable || !m_cellEdited)
        return false;
    if (!m_cellEdited(row, index.column(), value))
        return false;
    const int field = m_fieldOf.value(index.column(), -1);
    if (field >= 0)
        m_source->setCachedValue(row, field, value);
    else
        emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags GridModelTree::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int row = rowOf(index);
    if (row < 0)
        return f | (m_grouped && index.internalId() == TopLevel ? Qt::NoItemFlags : Qt::ItemNeverHasChildren);
    f |= Qt::ItemNeverHasChildren;
    if (m_columns[index.column()].editable)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant GridModelTree::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Headings take the column's explicit alignment or left, without the value-based choice used
    // for cells.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns[section].caption;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[section].alignment
                ? m_columns[section].alignment
                : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

} // namespace kavrel::shell
