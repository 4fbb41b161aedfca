#pragma once

#include "shell/gui/GridColumns.h"

#include <QBrush>
#include <QFont>
#include <QMarginsF>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLineEdit;
class QPrinter;
class QTreeView;

namespace kavrel::datastore {
class Database;
}

namespace kavrel::shell {

class GridModel;

/// The values of one data row as the callbacks of the grid see them. Columns
/// are addressed by key (not case-sensitive) or by grid column from 0 (the
/// position in `GridEX::columns()`; with columns from `field`, "grid column n"
/// of the metadata is `value(n - 1)`). Values are the stored ones (no value list, no divisor).
class GridRecord
{
public:
    GridRecord(const GridModel* model, const GridColumnSet* columns, int row);
    int row() const { return m_row; }
    QVariant value(const QString& key) const;
    QVariant value(int gridColumn) const;

private:
    const GridModel* m_model;
    const GridColumnSet* m_columns;
    int m_row;
};

/// The shared data grid: a read-only (or, per column, in-place editable) view of
/// the rows of one query, with metadata-driven columns, value lists, one level of
/// grouping with collapsible group rows, group footers and a totals row with
/// aggregates, sort keys (header click re-sorts through the database), named row
/// styles, tool tips, and print preview / printing to a printer or a PDF file.
///
/// Rows are read lazily in pages; group headers, footers and totals are computed
/// by the database. Row numbers ("row") count the data rows from 0 in the grid's
/// current order, independent of group rows; -1 means none.
class GridEX : public QWidget
{
    Q_OBJECT

public:
    explicit GridEX(QWidget* parent = nullptr);
    ~GridEX() override;

    // ----- data -----

    /// Binds the grid to the rows of a Jet select statement in `db` (values of the
    /// `?` parameters in `params`). The database must outlive the binding. The
    /// statement's own order is kept until sort keys are set. Throws DbException
    /// when the statement fails. Columns not set up before are shown as they come.
    /// Set columns, groups and sort keys before binding: the rows are then read once.
    void bind(datastore::Database& db, const QString& jetSql, const QVariantList& params = {});
    /// Releases the binding and clears the rows; columns, groups, sort keys, styles stay.
    void unbind();
    /// Unbinds and removes columns, groups, sort keys, totals and the tag.
    void clear();
    bool isBound() const;
    /// Re-reads the rows (same statement, current sort and group); keeps the current row number when
    /// possible.
    void requery();
    /// Repaints from the rows already read (after a style change or a change made
    /// through `column()`).
    void refresh();

    /// Free text carried with the grid ("D05;2", "ITEMST").
    void setTag(const QString& tag) { m_tag = tag; }
    QString tag() const { return m_tag; }

    // ----- columns -----

    /// Replaces the columns by those of the `field` rows of `table` in `sysDb` with
    /// `colshow` set ("select * from field where table=? order by +fieldnr"), and
    /// applies their groups (`Group` = 1, `groupsort`) and sort keys (`colsort`).
    /// Value lists are filled through `values` (default: `Nr`/`Text` of the value
    /// table in `valueDb`, ordered by +nr). Returns the column list of the shown
    /// columns joined by ", " (the select list of the grid's query).
    QString setColumnsFromField(
        datastore::Database& sysDb, const QString& table, const GridFieldOptions& options = {});
    /// Columns given by the caller, in order.
    void setColumns(const GridColumnSet& columns);
    void addColumn(const GridColumn& column);
    const GridColumnSet& columns() const;
    /// The grid column (from 0) of a key, -1 when there is none.
    int columnIndex(const QString& key) const;
    GridColumn* column(const QString& key);
    void setColumnVisible(const QString& key, bool visible);
    void setColumnWidth(const QString& key, int pixels);
    void setValueList(const QString& key, const GridValueList& values);
    /// The shown text of a stored value of a column (value list, divisor, format).
    QString displayText(const QString& key, const QVariant& value) const;

    // ----- grouping -----

    /// Groups the rows by one column (one level); an empty key removes the group.
    void setGroupBy(const QString& key, Qt::SortOrder order = Qt::AscendingOrder);
    QString groupKey() const;
    Qt::SortOrder groupOrder() const;
    /// Caption of a group row: (group value, default caption "caption: text") -> caption.
    using GroupCaptionFn = std::function<QString(const QVariant& value, const QString& defaultCaption)>;
    void setGroupCaption(GroupCaptionFn fn);
    /// An aggregate of the column in the footer row under every group (None removes it).
    void setGroupFooter(const QString& key, GridAggregate aggregate);
    void collapseAll();
    void expandAll();
    int groupCount() const;
    /// The aggregate of one column over one group (index from 0 in the shown order).
    QVariant groupAggregate(int group, const QString& key) const;

    // ----- sorting -----

    /// Replaces the sort keys; the rows are re-read in that order.
    void setSortKeys(const QList<GridSortKey>& keys);
    void addSortKey(const QString& key, Qt::SortOrder order = Qt::AscendingOrder);
    void clearSortKeys();
    QList<GridSortKey> sortKeys() const;
    /// What a click on a column header does: on a grouped column the group order
    /// is reversed; otherwise the rows are sorted by that column alone, descending
    /// when it was sorted ascending, else ascending. The first row becomes current.
    void headerClicked(int gridColumn);
    void setHeaderSortEnabled(bool enabled);

    // ----- appearance -----

    void setRowStyle(const QString& name, const QBrush& fore, const QBrush& back, const QFont& font = {});
    /// Row -> style name ("" = normal). Evaluated when a row is shown or printed.
    using RowStyleFn = std::function<QString(const GridRecord& record)>;
    void setRowStyleFor(RowStyleFn fn);
    /// The style name a row gets ("" = none).
    QString rowStyleName(int row) const;
    /// The totals row under the grid: one aggregate per column (None removes it).
    void setTotals(const QString& key, GridAggregate aggregate);
    void clearTotals();
    bool hasTotals() const;
    QVariant totalValue(const QString& key) const;
    /// The shown text of the totals row under a column ("" when it has none).
    QString totalText(const QString& key) const;
    /// Cell -> tool tip text; without it a cell shows its text as tool tip when it does not fit.
    using ToolTipFn = std::function<QString(const GridRecord& record, const QString& key)>;
    void setToolTipFor(ToolTipFn fn);
    void setAlternatingRowColors(bool on);
    void setRowHeadersVisible(bool on);
    /// The grouping box line above the grid ("Spalten nach denen sortiert werden soll hier ablegen").
    void setGroupBoxText(const QString& text);
    void setGroupBoxVisible(bool visible);

    // ----- rows -----

    int rowCount() const;
    int currentRow() const;
    /// Makes a data row current, expanding its group and scrolling to it; false when out of range.
    bool setCurrentRow(int row);
    QList<int> selectedRows() const;
    QVariant value(int row, const QString& key) const;
    QVariant value(int row, int gridColumn) const;
    QVariant currentValue(const QString& key) const;
    QVariant currentValue(int gridColumn) const;
    GridRecord record(int row) const;
    /// First row from `startRow` on whose stored value of the column equals `value`; -1 when none.
    int findRow(const QString& key, const QVariant& value, int startRow = 0) const;
    /// The first row shown at the top of the view (-1 when none).
    int firstVisibleRow() const;
    void setFirstVisibleRow(int row);

    // ----- in-place editing -----

    /// Makes the cells of a column editable through the grid's edit box. When an
    /// edit ends with the edit mark set ("Changed": the text was changed since the
    /// box was filled), `cellEdited` is called; when it returns true the cell shows
    /// the new value. An edit without change writes nothing.
    void setColumnEditable(const QString& key, bool editable);
    using CellEditedFn = std::function<bool(int row, const QString& key, const QVariant& value)>;
    void setCellEdited(CellEditedFn fn);
    bool isEditing() const;
    /// The mark of the open edit box: "Changed" or "".
    QString editMark() const;
    /// Replaces the text of the open edit box (sets the mark); false when no edit is open.
    bool setEditorText(const QString& text);
    /// Opens the edit box on a cell (as a double-click or F2 does).
    bool editCell(int row, const QString& key);
    /// Ends an open edit (writing it when the mark is set).
    void commitEditor();
    /// The open edit box, or nullptr.
    QLineEdit* editor() const;

    /// The view inside the grid, for display settings the grid does not wrap
    /// (column freezing, selection behaviour, fonts).
    QTreeView* view() const;

    // ----- printing -----

    /// Page layout used by print, PDF and preview.
    struct PrintSettings
    {
        QString pageHeader; // line 1 on every page
        QMarginsF marginsMm { 12.7, 12.7, 12.7, 12.7 }; // 720 twips
        bool landscape = false;
        bool repeatColumnHeaders = true;
        bool pageNumbers = true; // footer "page / pages"
        bool gridLines = true;
        bool printGroupRows = true;
        bool printTotals = true;
    };
    void setPrintSettings(const PrintSettings& settings) { m_print = settings; }
    PrintSettings printSettings() const { return m_print; }
    /// Opens the modal print preview `frmPreview` over the rows of the grid.
    void printPreview(const QString& pageHeader, const QMarginsF& marginsMm, bool landscape = false);
    /// Writes all rows into a PDF file; false when the file cannot be written.
    bool printToPdf(
        const QString& file, const QString& pageHeader, const QMarginsF& marginsMm, bool landscape = false);
    /// Puts margins and orientation of the print settings into a printer.
    void applyPageLayout(QPrinter* printer) const;
    /// Prints every row (groups expanded) on the printer's page layout, with the page
    /// header and options of the print settings; returns the number of pages (0 when
    /// the printer cannot be opened).
    int print(QPrinter* printer);
    /// The number of pages `print` would produce on this printer.
    int pageCount(QPrinter* printer) const;

signals:
    void rowDoubleClicked(int row);
    void currentRowChanged(int row);
    void rowClicked(int row, Qt::MouseButton button);
    void contextMenuRequested(const QPoint& globalPos);
    void editorContextMenuRequested(const QPoint& globalPos);
    void enterPressed();
    /// Every key press on the grid's view; set `accepted` to true to swallow it.
    void keyPressed(QKeyEvent* event, bool* accepted);
    void mouseMovedOverGrid();
    void headerClickedSignal(int gridColumn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GridItemDelegate;

public:
    struct Private;

private:
    std::unique_ptr<Private> d;
    QString m_tag;
    PrintSettings m_print;
};

} // namespace kavrel::shell
