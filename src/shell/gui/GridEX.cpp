/*
 * GridEX is a widget that shows query rows in a QTreeView over a GridModelTree, which sits on a
 * GridModel. The column set, sort keys, group key, group footers, totals and caller callbacks all
 * live in the private `d`. When the grid is bound, changes to these go through `d->rebuild`; when
 * it is not, the tree and view are only updated. The constructor installs lambdas on the tree so
 * that it asks the stored callbacks for group captions, row styles, tool tips and cell edits,
 * translating tree column indexes into column keys. In-place editing goes through
 * GridItemDelegate, which tracks the open editor and an edit mark in `d`, and the view's key and
 * mouse events reach the caller as signals through eventFilter.
 */
#include "shell/gui/GridEX.h"

#include "shell/gui/GridEXPrivate.h"

#include "datastore/Database.h"
#include "shell/gui/GridModel.h"
#include "shell/gui/GridModelTree.h"
#include "shell/gui/MainServices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace kavrel::shell {

namespace {

    // The mark is set when the user types in the editor or when setEditorText runs. setModelData
    // writes only while the mark equals this value, and editMark() reports it.
    const QString ChangedMark = QStringLiteral("Changed");

} // namespace

// ---------------------------------------------------------------------------

GridRecord::GridRecord(const GridModel* model, const GridColumnSet* columns, int row)
    : m_model(model)
    , m_columns(columns)
    , m_row(row)
{
}

// Reads through the model for this record's row; a record without a model yields a null QVariant.
QVariant GridRecord::value(const QString& key) const
{
    return m_model ? m_model->value(m_row, key) : QVariant();
}

// The grid column index is range-checked against the column set and then resolved to its key, so
// an index out of range, or a missing model or column set, gives a null QVariant.
QVariant GridRecord::value(int gridColumn) const
{
    if (!m_model || !m_columns || gridColumn < 0 || gridColumn >= m_columns->size())
        return {};
    return m_model->value(m_row, m_columns->at(gridColumn).key);
}

// ---------------------------------------------------------------------------

/// In-place editing through a line edit that carries the edit mark, and tool tips
/// for cells whose text does not fit.
class GridItemDelegate : public QStyledItemDelegate
{
public:
    // The delegate shares GridEX's private data: it records the open editor and its edit mark
    // there, and it uses `d->q` to emit GridEX signals.
    GridItemDelegate(GridEX::Private* d, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_d(d)
    {
    }

    // Each new editor becomes `d->editor` with a cleared mark. Only textEdited, which fires on
    // user typing and not on setText, sets the mark. The editor's context menu is passed on as
    // editorContextMenuRequested at a global position.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        GridEX::Private* d = m_d;
        QObject::connect(e, &QLineEdit::textEdited, e, [d] { d->editMark = ChangedMark; });
        QObject::connect(e, &QWidget::customContextMenuRequested, e,
            [d, e](const QPoint& pos) { emit d->q->editorContextMenuRequested(e->mapToGlobal(pos)); });
        d->editor = e;
        d->editMark.clear();
        return e;
    }

    // Loads the edit-role text and selects all of it so that typing replaces it. The mark is
    // cleared again so that only later typing or setEditorText counts as a change.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* e = qobject_cast<QLineEdit*>(editor);
        if (!e)
            return;
        e->setText(index.data(Qt::EditRole).toString());
        e->selectAll();
        m_d->editMark.clear();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* e = qobject_cast<QLineEdit*>(editor);
        // Without the mark the cell stays as it is: nothing is written.
        if (!e || m_d->editMark != ChangedMark)
            return;
        model->setData(index, e->text(), Qt::EditRole);
    }

    // The tracked editor is forgotten only when it is the one being destroyed; after that,
    // isEditing() is false and editMark() is empty.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        if (m_d->editor == editor) {
            m_d->editor = nullptr;
            m_d->editMark.clear();
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // The model's tool tip comes first. Without one, the display text is offered when it is wider
    // than the cell: text 120 px plus 8 px padding is 128, which exceeds a 125 px cell, so the tip
    // shows. When there is no tip, any shown tip is hidden and true is returned, so the base class
    // shows nothing either.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QString tip = index.data(Qt::ToolTipRole).toString();
        if (tip.isEmpty()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const int width = option.fontMetrics.horizontalAdvance(text) + 8;
            if (width > option.rect.width())
                tip = text;
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view, option.rect);
        return true;
    }

private:
    GridEX::Private* m_d;
};

// ---------------------------------------------------------------------------

GridEX::GridEX(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    // `q` is set first because the delegate and the tree callbacks reach GridEX through it.
    d->q = this;
    d->model = new GridModel(this);
    d->tree = new GridModelTree(d->model, this);
    // Rows that cannot be read stay blank; the status line says why, once per cause.
    connect(
        d->model, &GridModel::pageFailed, this, [](const QString& error) { ShowStatus(error); },
        Qt::QueuedConnection);

    // Groups are expanded only from code (expand, expandAll), since items cannot be expanded by
    // the user.
    d->view = new QTreeView(this);
    d->view->setUniformRowHeights(true);
    d->view->setRootIsDecorated(false);
    d->view->setItemsExpandable(false);
    d->view->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d->view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    d->view->setAllColumnsShowFocus(true);
    d->view->setAlternatingRowColors(true);
    // Qt's own sorting stays off; header clicks go through headerClicked and the grid's sort keys.
    d->view->setSortingEnabled(false);
    d->view->setContextMenuPolicy(Qt::CustomContextMenu);
    d->view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    d->view->header()->setSectionsClickable(true);
    d->view->header()->setStretchLastSection(false);
    d->view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The delegate is owned by the view and holds `d` without owning it.
    d->view->setItemDelegate(new GridItemDelegate(d.get(), d->view));
    d->view->setModel(d->tree);
    // Mouse tracking lets MouseMove reach eventFilter without a button held. The two filters route
    // view key presses and viewport mouse events to eventFilter.
    d->view->viewport()->setMouseTracking(true);
    d->view->installEventFilter(this);
    d->view->viewport()->installEventFilter(this);

    // The group box holds a disabled label and a hidden tool button; when clicked, the button
    // reverses the group order.
    d->groupBox = new QWidget(this);
    auto* groupLayout = new QHBoxLayout(d->groupBox);
    groupLayout->setContentsMargins(4, 2, 4, 2);
    d->groupBoxLabel = new QLabel(d->groupBox);
    d->groupBoxLabel->setEnabled(false);
    d->groupButton = new QToolButton(d->groupBox);
    d->groupButton->hide();
    groupLayout->addWidget(d->groupBoxLabel);
    groupLayout->addWidget(d->groupButton);
    groupLayout->addStretch();
    d->groupBox->hide();

    d->totalsBar = new GridTotalsBar(d->view, this);
    d->totalsBar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->groupBox);
    layout->addWidget(d->view, 1);
    layout->addWidget(d->totalsBar);
    // Focusing the grid widget focuses the tree view.
    setFocusProxy(d->view);

    // The default caption is always computed; a caller callback receives the group's value
    // together with that default and may return either.
    d->tree->setGroupCaption([this](int group, const QString&) {
        const QString def = d->defaultGroupCaption(group);
        if (!d->groupCaption)
            return def;
        return d->groupCaption(d->tree->groups().value(group).value, def);
    });
    // Style names are looked up lowercased, matching setRowStyle, so names are not case-sensitive.
    // The result is null when no callback is set, the name is empty or the style is unknown;
    // otherwise it points into `d->styles`.
    d->tree->setRowStyle([this](int row) -> const GridRowStyle* {
        if (!d->rowStyleFor)
            return nullptr;
        const QString name = d->rowStyleFor(GridRecord(d->model, &d->columns, row));
        if (name.isEmpty())
            return nullptr;
        auto it = d->styles.constFind(name.toLower());
        return it == d->styles.constEnd() ? nullptr : &it.value();
    });
    // Tree column indexes are turned into keys here; an index outside the column set gives no tool
    // tip.
    d->tree->setToolTip([this](int row, int column) -> QString {
        if (!d->toolTipFor || column < 0 || column >= d->columns.size())
            return {};
        return d->toolTipFor(GridRecord(d->model, &d->columns, row), d->columns[column].key);
    });
    // Without a callback, or for a column index out of range, the edit is reported as not done
    // (false).
    d->tree->setCellEdited([this](int row, int column, const QVariant& value) {
        if (!d->cellEdited || column < 0 || column >= d->columns.size())
            return false;
        return d->cellEdited(row, d->columns[column].key, value);
    });

    // The signal is emitted on every click; sorting or group reversal happens only when header
    // sorting is enabled.
    connect(d->view->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        emit headerClickedSignal(section);
        if (d->headerSort)
            headerClicked(section);
    });
    // With no group key, only the current row is reset.
    connect(d->groupButton, &QToolButton::clicked, this, [this] {
        if (!d->groupKey.isEmpty())
            setGroupBy(
                d->groupKey, d->groupOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        setCurrentRow(0);
    });
    connect(d->view->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex&) { d->currentMaybeChanged(); });
    // Group and footer rows map to a negative row, so double-clicking them emits nothing.
    connect(d->view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = d->tree->rowOf(index);
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    connect(d->view, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { emit contextMenuRequested(d->view->viewport()->mapToGlobal(pos)); });
}

// Resetting the pointer leaves `d` with no dangling view while it is destroyed.
GridEX::~GridEX()
{
    // The view goes before the models it shows.
    delete d->view;
    d->view = nullptr;
}

// ----- data -----

void GridEX::bind(datastore::Database& db, const QString& jetSql, const QVariantList& params)
{
    // Columns stay automatic when there were none or they were already automatic. Columns set
    // through setColumns, setColumnsFromField or addColumn survive a rebind.
    d->db = &db;
    d->jetSql = jetSql;
    d->params = params;
    // Columns that came from the last statement follow the new one.
    d->autoColumns = d->columns.isEmpty() || d->autoColumns;
    d->bound = true;
    // When the rebuild throws, the grid is left unbound with no database and the exception goes on
    // to the caller; the statement and parameters stay stored.
    try {
        d->rebuild(true);
    } catch (...) {
        d->bound = false;
        d->db = nullptr;
        throw;
    }
}

void GridEX::unbind()
{
    // An open editor is committed first, so its marked text is written while the query is still in
    // place.
    commitEditor();
    d->bound = false;
    d->db = nullptr;
    // The tree is rebuilt with a function that clears the model's query and reports no groups;
    // `resetting` is set only for the length of that rebuild.
    d->resetting = true;
    d->tree->rebuild(
        d->columns,
        [this]() -> QList<GridGroupInfo> {
            d->model->clearQuery();
            return {};
        },
        d->groupFooters);
    d->resetting = false;
    d->applyView();
    d->updateTotals();
    d->currentMaybeChanged();
}

// Unbinds, then drops every column, sort, group, footer and total setting and the tag, so the grid
// is left with no columns.
void GridEX::clear()
{
    unbind();
    d->columns.clear();
    d->autoColumns = false;
    d->sortKeys.clear();
    d->groupKey.clear();
    d->groupOrder = Qt::AscendingOrder;
    d->groupFooters.clear();
    d->totals.clear();
    m_tag.clear();
    d->tree->rebuild(d->columns, {}, {});
    d->applyView();
    d->updateTotals();
}

bool GridEX::isBound() const
{
    return d->bound;
}

// Does nothing while unbound.
void GridEX::requery()
{
    if (d->bound)
        d->rebuild(false);
}

// Re-applies the current columns, styles and totals to the tree and view without reading the data
// again.
void GridEX::refresh()
{
    d->tree->updateColumns(d->columns);
    d->applyView();
    d->tree->restyle();
    d->updateTotals();
    d->view->viewport()->update();
}

// ----- columns -----

QString GridEX::setColumnsFromField(
    datastore::Database& sysDb, const QString& table, const GridFieldOptions& options)
{
    // Only rows with colShow set and a non-empty dbfName become columns. Their names come back
    // joined with ", ", for example "nr, name".
    const QList<GridFieldRow> rows = GridColumns::readFieldRows(sysDb, table);
    GridColumnSet cols;
    QStringList names;
    QList<const GridFieldRow*> shown;
    for (const GridFieldRow& r : rows) {
        if (!r.colShow || r.dbfName.isEmpty())
            continue;
        cols.append(GridColumns::columnOf(r, options));
        names.append(r.dbfName);
        shown.append(&r);
    }
    // `FieldNr` names the column a group or sort key is on: the column built from
    // the row with that number, or else the grid column at that position.
    auto keyOfFieldNr = [&](int fieldNr) -> QString {
        for (const GridFieldRow* r : shown)
            if (r->fieldNr == fieldNr)
                return r->dbfName;
        // The fallback counts grid columns from 1: a fieldNr of 2 that no shown row carries gives
        // the key of `cols[1]`, and 0 or a number beyond the column count gives an empty key.
        return fieldNr >= 1 && fieldNr <= cols.size() ? cols[fieldNr - 1].key : QString();
    };
    // Negative codes and 2 mean descending, and every other code ascending: 1 ascends, while -1
    // and 2 descend.
    auto orderOf = [](int code) { return code < 0 || code == 2 ? Qt::DescendingOrder : Qt::AscendingOrder; };

    d->columns = cols;
    d->autoColumns = false;
    d->sortKeys.clear();
    d->groupKey.clear();
    d->groupOrder = Qt::AscendingOrder;
    for (const GridFieldRow* r : shown) {
        // If several shown rows have group 1, the last one wins. Sort keys follow the `fieldnr`
        // order of the rows, and keys that resolve to nothing are skipped.
        if (r->group == 1) {
            d->groupKey = keyOfFieldNr(r->fieldNr);
            d->groupOrder = orderOf(r->groupSort);
        }
        if (r->colSort != 0) {
            const QString key = keyOfFieldNr(r->fieldNr);
            if (!key.isEmpty())
                d->sortKeys.append({ key, orderOf(r->colSort) });
        }
    }
    // Unbound grids only pass the new columns to the tree and view; the group and sort settings
    // wait for a rebuild.
    if (d->bound)
        d->rebuild(false);
    else {
        d->tree->updateColumns(d->columns);
        d->applyView();
    }
    return names.join(QStringLiteral(", "));
}

// Marks the columns as explicit, so bind keeps them. No rebuild happens, even when bound.
void GridEX::setColumns(const GridColumnSet& columns)
{
    d->columns = columns;
    d->autoColumns = false;
    d->tree->updateColumns(d->columns);
    d->applyView();
    d->updateTotals();
}

void GridEX::addColumn(const GridColumn& column)
{
    // Automatic columns are dropped first, so the first added column replaces them.
    if (d->autoColumns) {
        d->columns.clear();
        d->autoColumns = false;
    }
    GridColumnSet cols = d->columns;
    cols.append(column);
    setColumns(cols);
}

const GridColumnSet& GridEX::columns() const
{
    return d->columns;
}

int GridEX::columnIndex(const QString& key) const
{
    return d->columnOfKey(key);
}

// The pointer goes into the column set and is invalid after that set changes. refresh() passes
// edits made through it on to the tree and view.
GridColumn* GridEX::column(const QString& key)
{
    const int c = d->columnOfKey(key);
    return c < 0 ? nullptr : &d->columns[c];
}

void GridEX::setColumnVisible(const QString& key, bool visible)
{
    const int c = d->columnOfKey(key);
    if (c < 0)
        return;
    d->columns[c].visible = visible;
    // Grid column c is view column c, so the view column is hidden by the same index.
    d->view->setColumnHidden(c, !visible);
    d->tree->updateColumns(d->columns);
}

void GridEX::setColumnWidth(const QString& key, int pixels)
{
    const int c = d->columnOfKey(key);
    if (c < 0)
        return;
    d->columns[c].width = pixels;
    // A width of 0 or less is stored but leaves the header section as it is.
    if (pixels > 0)
        d->view->header()->resizeSection(c, pixels);
}

void GridEX::setValueList(const QString& key, const GridValueList& values)
{
    const int c = d->columnOfKey(key);
    if (c < 0)
        return;
    d->columns[c].valueList = values;
    d->tree->updateColumns(d->columns);
}

QString GridEX::displayText(const QString& key, const QVariant& value) const
{
    const int c = d->columnOfKey(key);
    // For an unknown key the raw value is shown as text, and Null becomes "".
    if (c < 0)
        return value.isNull() ? QString() : value.toString();
    return d->columns[c].displayText(value);
}

// ----- grouping -----

void GridEX::setGroupBy(const QString& key, Qt::SortOrder order)
{
    d->groupKey = key;
    d->groupOrder = order;
    // While unbound, only the group box is updated; the grouping takes effect at the next rebuild.
    if (d->bound)
        d->rebuild(false);
    else
        d->updateGroupBox();
}

QString GridEX::groupKey() const
{
    return d->groupKey;
}

Qt::SortOrder GridEX::groupOrder() const
{
    return d->groupOrder;
}

void GridEX::setGroupCaption(GroupCaptionFn fn)
{
    d->groupCaption = std::move(fn);
    d->view->viewport()->update();
}

void GridEX::setGroupFooter(const QString& key, GridAggregate aggregate)
{
    // Each key has at most one footer, matched regardless of case. Setting it again moves it to
    // the end, and None removes it. groupAggregate relies on this order.
    for (int i = 0; i < d->groupFooters.size(); ++i) {
        if (d->groupFooters[i].first.compare(key, Qt::CaseInsensitive) == 0) {
            d->groupFooters.removeAt(i);
            break;
        }
    }
    if (aggregate != GridAggregate::None)
        d->groupFooters.append({ key, aggregate });
    // Footers change the data only when bound and grouped.
    if (d->bound && !d->groupKey.isEmpty())
        d->rebuild(false);
}

void GridEX::collapseAll()
{
    d->view->collapseAll();
}

void GridEX::expandAll()
{
    d->view->expandAll();
}

int GridEX::groupCount() const
{
    return d->tree->isGrouped() ? int(d->tree->groups().size()) : 0;
}

QVariant GridEX::groupAggregate(int group, const QString& key) const
{
    const auto& groups = d->tree->groups();
    if (!d->tree->isGrouped() || group < 0 || group >= groups.size())
        return {};
    // A group's aggregates are held in footer order, so the position of the matching footer
    // selects the value.
    for (int i = 0; i < d->groupFooters.size(); ++i)
        if (d->groupFooters[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return groups[group].aggregates.value(i);
    return {};
}

// ----- sorting -----

void GridEX::setSortKeys(const QList<GridSortKey>& keys)
{
    d->sortKeys = keys;
    if (d->bound)
        d->rebuild(false);
    else
        d->applyView();
}

void GridEX::addSortKey(const QString& key, Qt::SortOrder order)
{
    QList<GridSortKey> keys = d->sortKeys;
    keys.append({ key, order });
    setSortKeys(keys);
}

void GridEX::clearSortKeys()
{
    setSortKeys({});
}

QList<GridSortKey> GridEX::sortKeys() const
{
    return d->sortKeys;
}

void GridEX::headerClicked(int gridColumn)
{
    if (gridColumn < 0 || gridColumn >= d->columns.size())
        return;
    const QString key = d->columns[gridColumn].key;
    // Clicking the group column reverses the group order. Any other column becomes the only sort
    // key: ascending, unless it already sorted ascending, so clicks on A give ascending, then
    // descending, then ascending again.
    if (!d->groupKey.isEmpty() && key.compare(d->groupKey, Qt::CaseInsensitive) == 0) {
        setGroupBy(
            d->groupKey, d->groupOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        Qt::SortOrder order = Qt::AscendingOrder;
        for (const GridSortKey& k : d->sortKeys)
            if (k.key.compare(key, Qt::CaseInsensitive) == 0 && k.order == Qt::AscendingOrder)
                order = Qt::DescendingOrder;
        setSortKeys({ { key, order } });
    }
    setCurrentRow(0);
}

void GridEX::setHeaderSortEnabled(bool enabled)
{
    d->headerSort = enabled;
}

// ----- appearance -----

void GridEX::setRowStyle(const QString& name, const QBrush& fore, const QBrush& back, const QFont& font)
{
    GridRowStyle s;
    s.foreground = fore;
    s.background = back;
    s.font = font;
    // A font equal to the default QFont counts as no font, so rows in that style keep their normal
    // font.
    s.hasFont = font != QFont();
    d->styles.insert(name.toLower(), s);
    d->tree->restyle();
}

void GridEX::setRowStyleFor(RowStyleFn fn)
{
    d->rowStyleFor = std::move(fn);
    d->tree->restyle();
}

QString GridEX::rowStyleName(int row) const
{
    if (!d->rowStyleFor || row < 0 || row >= rowCount())
        return {};
    return d->rowStyleFor(GridRecord(d->model, &d->columns, row));
}

void GridEX::setTotals(const QString& key, GridAggregate aggregate)
{
    // Totals follow the footer rule: one per key regardless of case, reset moves it to the end,
    // and None removes it.
    for (int i = 0; i < d->totals.size(); ++i) {
        if (d->totals[i].first.compare(key, Qt::CaseInsensitive) == 0) {
            d->totals.removeAt(i);
            break;
        }
    }
    if (aggregate != GridAggregate::None)
        d->totals.append({ key, aggregate });
    d->updateTotals();
}

void GridEX::clearTotals()
{
    d->totals.clear();
    d->updateTotals();
}

bool GridEX::hasTotals() const
{
    return !d->totals.isEmpty();
}

QVariant GridEX::totalValue(const QString& key) const
{
    // Values in `totalValues` sit at the same position as their entry in `totals`.
    for (int i = 0; i < d->totals.size(); ++i)
        if (d->totals[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return d->totalValues.value(i);
    return {};
}

QString GridEX::totalText(const QString& key) const
{
    return d->totalText(d->columnOfKey(key));
}

void GridEX::setToolTipFor(ToolTipFn fn)
{
    d->toolTipFor = std::move(fn);
}

void GridEX::setAlternatingRowColors(bool on)
{
    d->view->setAlternatingRowColors(on);
}

void GridEX::setRowHeadersVisible(bool on)
{
    // A tree view has no row headers; an indentation gives the current-row marker room.
    d->view->setIndentation(on ? 12 : 0);
}

void GridEX::setGroupBoxText(const QString& text)
{
    d->groupBoxText = text;
    d->updateGroupBox();
}

void GridEX::setGroupBoxVisible(bool visible)
{
    d->groupBox->setVisible(visible);
}

// ----- rows -----

int GridEX::rowCount() const
{
    return d->model->rowCount();
}

int GridEX::currentRow() const
{
    return d->tree->rowOf(d->view->currentIndex());
}

// The current index goes on the first visible column, or on column 0 when every column is hidden.
// A collapsed group is expanded, and the change is reported even if the view emits nothing.
bool GridEX::setCurrentRow(int row)
{
    int column = 0;
    while (column < d->columns.size() && !d->columns[column].visible)
        ++column;
    const QModelIndex index = d->tree->indexOfRow(row, column < d->columns.size() ? column : 0);
    if (!index.isValid())
        return false;
    if (index.parent().isValid())
        d->view->expand(index.parent());
    d->view->setCurrentIndex(index);
    d->view->scrollTo(index);
    d->currentMaybeChanged();
    return true;
}

// Group and footer rows are dropped. The remaining data rows come back in ascending order whatever
// order they were selected in.
QList<int> GridEX::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList list = d->view->selectionModel()->selectedRows();
    for (const QModelIndex& i : list) {
        const int r = d->tree->rowOf(i);
        if (r >= 0)
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVariant GridEX::value(int row, const QString& key) const
{
    return d->model->value(row, key);
}

QVariant GridEX::value(int row, int gridColumn) const
{
    if (gridColumn < 0 || gridColumn >= d->columns.size())
        return {};
    return d->model->value(row, d->columns[gridColumn].key);
}

QVariant GridEX::currentValue(const QString& key) const
{
    return value(currentRow(), key);
}

QVariant GridEX::currentValue(int gridColumn) const
{
    return value(currentRow(), gridColumn);
}

GridRecord GridEX::record(int row) const
{
    return GridRecord(d->model, &d->columns, row);
}

// Any exception from the model is reported as -1, the same as "not found".
int GridEX::findRow(const QString& key, const QVariant& value, int startRow) const
{
    try {
        return d->model->findRow(key, value, startRow);
    } catch (const std::exception&) {
        return -1;
    }
}

// Starts at the viewport's top-left cell and walks down past group and footer rows; an empty view
// gives a negative row.
int GridEX::firstVisibleRow() const
{
    QModelIndex index = d->view->indexAt(QPoint(1, 1));
    int row = d->tree->rowOf(index);
    // Over a group or footer row: the next data row below it.
    while (row < 0 && index.isValid()) {
        index = d->view->indexBelow(index);
        row = d->tree->rowOf(index);
    }
    return row;
}

// The row's group is expanded so that the row can be scrolled to the top.
void GridEX::setFirstVisibleRow(int row)
{
    const QModelIndex index = d->tree->indexOfRow(row);
    if (!index.isValid())
        return;
    if (index.parent().isValid())
        d->view->expand(index.parent());
    d->view->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// ----- in-place editing -----

void GridEX::setColumnEditable(const QString& key, bool editable)
{
    const int c = d->columnOfKey(key);
    if (c < 0)
        return;
    d->columns[c].editable = editable;
    d->tree->updateColumns(d->columns);
}

void GridEX::setCellEdited(CellEditedFn fn)
{
    d->cellEdited = std::move(fn);
}

bool GridEX::isEditing() const
{
    return !d->editor.isNull();
}

QString GridEX::editMark() const
{
    return d->editor ? d->editMark : QString();
}

// setText does not emit textEdited, so the mark is set here, and setModelData will write the text.
bool GridEX::setEditorText(const QString& text)
{
    if (!d->editor)
        return false;
    d->editor->setText(text);
    d->editMark = ChangedMark;
    return true;
}

QLineEdit* GridEX::editor() const
{
    return d->editor.data();
}

// Returns false for an unknown key, a row with no index or a column that is not editable.
// Otherwise it reports whether the view actually opened an editor.
bool GridEX::editCell(int row, const QString& key)
{
    const int c = d->columnOfKey(key);
    const QModelIndex index = d->tree->indexOfRow(row, c);
    if (c < 0 || !index.isValid() || !d->columns[c].editable)
        return false;
    if (index.parent().isValid())
        d->view->expand(index.parent());
    d->view->setCurrentIndex(index);
    d->view->edit(index);
    return isEditing();
}

// Emitting commitData makes the view call setModelData, which writes only marked text. closeEditor
// then has the editor destroyed, which clears `d->editor` through destroyEditor.
void GridEX::commitEditor()
{
    if (!d->editor)
        return;
    QLineEdit* e = d->editor;
    QAbstractItemDelegate* delegate = d->view->itemDelegate();
    emit delegate->commitData(e);
    emit delegate->closeEditor(e, QAbstractItemDelegate::NoHint);
}

QTreeView* GridEX::view() const
{
    return d->view;
}

// ----- events -----

bool GridEX::eventFilter(QObject* watched, QEvent* event)
{
    // A keyPressed handler that sets `accepted` consumes the key. Enter and Return with no editor
    // open become enterPressed and are consumed; with an editor open they pass on so the view
    // handles them.
    if (watched == d->view && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        bool accepted = false;
        emit keyPressed(ke, &accepted);
        if (accepted)
            return true;
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && d->editor.isNull()) {
            emit enterPressed();
            return true;
        }
    } else if (watched == d->view->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            emit mouseMovedOverGrid();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Only releases over data rows emit rowClicked. Every event still goes on to normal
            // handling.
            auto* me = static_cast<QMouseEvent*>(event);
            const int row = d->tree->rowOf(d->view->indexAt(me->position().toPoint()));
            if (row >= 0)
                emit rowClicked(row, me->button());
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrel::shell
