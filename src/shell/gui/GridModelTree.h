#pragma once

#include "shell/gui/GridColumns.h"
#include "shell/gui/GridModel.h"

#include <QAbstractItemModel>
#include <QHash>

#include <functional>

namespace kavrel::shell {

/// What the grid's view shows over a `GridModel`: the grid's columns (value
/// lists, formats, check boxes, alignment, row styles) and, when grouped, one
/// level of group rows whose children are the group's data rows followed by an
/// optional footer row with aggregates. Without groups the data rows are the
/// top-level rows. Data rows are addressed by their row in the `GridModel`.
class GridModelTree : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// Role of the stored value of a cell (no value list, format or divisor).
    static constexpr int RawValueRole = Qt::UserRole + 1;
    /// Role telling what an index is: 0 data row, 1 group row, 2 footer row.
    static constexpr int RowKindRole = Qt::UserRole + 2;
    enum RowKind { DataRow = 0, GroupRow = 1, FooterRow = 2 };

    explicit GridModelTree(GridModel* source, QObject* parent = nullptr);

    /// Replaces columns and groups in one model reset; `work` runs inside the reset
    /// (for the source's reload) so that views never see a half-changed model.
    void rebuild(const GridColumnSet& columns, const std::function<QList<GridGroupInfo>()>& work,
        const GridAggregateList& footers);
    /// Takes new column set-up (captions, formats, styles) without changing rows.
    void updateColumns(const GridColumnSet& columns);

    using GroupCaptionFn = std::function<QString(int group, const QString& defaultCaption)>;
    using RowStyleFn = std::function<const GridRowStyle*(int row)>;
    using ToolTipFn = std::function<QString(int row, int column)>;
    using CellEditedFn = std::function<bool(int row, int column, const QVariant& value)>;
    void setGroupCaption(GroupCaptionFn fn) { m_groupCaption = std::move(fn); }
    void setRowStyle(RowStyleFn fn) { m_rowStyle = std::move(fn); }
    void setToolTip(ToolTipFn fn) { m_toolTip = std::move(fn); }
    void setCellEdited(CellEditedFn fn) { m_cellEdited = std::move(fn); }
    /// Forgets the remembered row styles (after the style function changed).
    void restyle();

    bool isGrouped() const { return m_grouped; }
    const QList<GridGroupInfo>& groups() const { return m_groups; }
    bool hasFooters() const { return !m_footers.isEmpty(); }
    const GridAggregateList& footers() const { return m_footers; }
    QString groupCaption(int group) const;
    /// Shown text of the footer cell of a group and grid column ("" when none).
    QString footerText(int group, int column) const;
    int groupOfRow(int row) const;

    int rowOf(const QModelIndex& index) const; // data row, -1 for group and footer rows
    int groupOf(const QModelIndex& index) const; // group of a group or footer row, -1 otherwise
    QModelIndex indexOfRow(int row, int column = 0) const;
    QModelIndex indexOfGroup(int group) const;
    QVariant rawValue(int row, int column) const;
    int fieldOf(int column) const { return m_fieldOf.value(column, -1); }
    const GridColumnSet& columns() const { return m_columns; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void mapColumns();
    const GridRowStyle* styleOf(int row) const;
    Qt::Alignment alignmentOf(int column, const QVariant& value) const;

    GridModel* m_source;
    GridColumnSet m_columns;
    QVector<int> m_fieldOf;
    bool m_grouped = false;
    QList<GridGroupInfo> m_groups;
    GridAggregateList m_footers;
    QVector<int> m_footerColumn; // footer aggregate index per grid column, -1 none
    GroupCaptionFn m_groupCaption;
    RowStyleFn m_rowStyle;
    ToolTipFn m_toolTip;
    CellEditedFn m_cellEdited;
    mutable QHash<int, const GridRowStyle*> m_styleCache;
};

} // namespace kavrel::shell
