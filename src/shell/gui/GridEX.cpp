#include "shell/gui/GridEX.h"

#include "datastore/Database.h"
#include "shell/gui/GridModel.h"
#include "shell/gui/GridModelTree.h"
#include "shell/gui/frmPreview.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace kavrel::shell {

namespace {

    const QString ChangedMark = QStringLiteral("Changed");

    /// More group rows than this are shown without the caption spanning the row:
    /// spanning keeps one persistent index per group in the view.
    constexpr int MaxSpannedGroups = 5000;

} // namespace

// ---------------------------------------------------------------------------

GridRecord::GridRecord(const GridModel* model, const GridColumnSet* columns, int row)
    : m_model(model)
    , m_columns(columns)
    , m_row(row)
{
}

QVariant GridRecord::value(const QString& key) const
{
    return m_model ? m_model->value(m_row, key) : QVariant();
}

QVariant GridRecord::value(int gridColumn) const
{
    if (!m_model || !m_columns || gridColumn < 0 || gridColumn >= m_columns->size())
        return {};
    return m_model->value(m_row, m_columns->at(gridColumn).key);
}

// ---------------------------------------------------------------------------

/// The row under the grid that shows the totals, cell by cell under the columns.
class GridTotalsBar : public QWidget
{
public:
    GridTotalsBar(QTreeView* view, QWidget* parent)
        : QWidget(parent)
        , m_view(view)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::AlternateBase);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        setFixedHeight(fontMetrics().height() + 8);
        connect(view->header(), &QHeaderView::sectionResized, this, [this] { update(); });
        connect(view->header(), &QHeaderView::sectionMoved, this, [this] { update(); });
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    }

    QStringList texts;
    QList<Qt::Alignment> alignments;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::Text));
        const QHeaderView* h = m_view->header();
        const int offset = m_view->viewport()->mapTo(this->parentWidget(), QPoint(0, 0)).x() - x();
        for (int c = 0; c < texts.size(); ++c) {
            if (h->isSectionHidden(c) || texts[c].isEmpty())
                continue;
            const QRect r(offset + h->sectionViewportPosition(c) + 3, 0, h->sectionSize(c) - 6, height());
            p.drawText(r, int(alignments.value(c, Qt::AlignRight | Qt::AlignVCenter)), texts[c]);
        }
    }

private:
    QTreeView* m_view;
};

// ---------------------------------------------------------------------------

struct GridEX::Private
{
    GridEX* q = nullptr;
    datastore::Database* db = nullptr;
    QString jetSql;
    QVariantList params;
    bool bound = false;
    bool autoColumns = false;

    GridColumnSet columns;
    QList<GridSortKey> sortKeys;
    QString groupKey;
    Qt::SortOrder groupOrder = Qt::AscendingOrder;
    GroupCaptionFn groupCaption;
    GridAggregateList groupFooters;
    GridAggregateList totals;
    QVariantList totalValues;
    QHash<QString, GridRowStyle> styles;
    RowStyleFn rowStyleFor;
    ToolTipFn toolTipFor;
    CellEditedFn cellEdited;
    bool headerSort = true;
    int lastCurrentRow = -1;
    bool resetting = false;

    GridModel* model = nullptr;
    GridModelTree* tree = nullptr;
    QTreeView* view = nullptr;
    GridTotalsBar* totalsBar = nullptr;
    QWidget* groupBox = nullptr;
    QLabel* groupBoxLabel = nullptr;
    QToolButton* groupButton = nullptr;
    QString groupBoxText;
    QPointer<QLineEdit> editor;
    QString editMark;

    int columnOfKey(const QString& key) const
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].key.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    QList<GridSortKey> effectiveOrder() const
    {
        QList<GridSortKey> order;
        if (!groupKey.isEmpty())
            order.append({ groupKey, groupOrder });
        for (const GridSortKey& k : sortKeys)
            if (k.key.compare(groupKey, Qt::CaseInsensitive) != 0)
                order.append(k);
        return order;
    }

    void autoColumnsFromModel()
    {
        columns.clear();
        for (int f = 0; f < model->fieldCount(); ++f) {
            GridColumn c;
            c.key = model->fieldName(f);
            c.caption = c.key;
            columns.append(c);
        }
    }

    /// Re-reads the rows (or binds the statement) and rebuilds groups and view.
    void rebuild(bool bindStatement)
    {
        const int keep = bindStatement ? -1 : q->currentRow();
        q->commitEditor();
        resetting = true;
        model->setOrder(effectiveOrder());
        std::exception_ptr failure;
        try {
            tree->rebuild(
                columns,
                [this, bindStatement]() -> QList<GridGroupInfo> {
                    if (bindStatement) {
                        model->setQuery(*db, jetSql, params);
                        if (autoColumns) {
                            autoColumnsFromModel();
                        }
                    } else if (bound) {
                        model->reload();
                    }
                    if (!bound && !bindStatement)
                        return {};
                    if (groupKey.isEmpty() || model->fieldIndex(groupKey) < 0)
                        return {};
                    return model->groups(groupKey, groupOrder, groupFooters);
                },
                groupFooters);
        } catch (...) {
            failure = std::current_exception();
        }
        if (autoColumns && tree->columns().size() != columns.size())
            tree->updateColumns(columns);
        resetting = false;
        applyView();
        updateTotals();
        lastCurrentRow = -2;
        if (failure)
            std::rethrow_exception(failure);
        if (model->rowCount() > 0)
            q->setCurrentRow(keep >= 0 && keep < model->rowCount() ? keep : 0);
        else
            currentMaybeChanged();
    }

    // The widest of the first rows already read: measuring more would read the
    // whole table.
    int contentWidth(int column) const
    {
        const QAbstractItemModel* m = view->model();
        const QFontMetrics fm(view->font());
        int width = 0;
        const int rows = qMin(m->rowCount(), 50);
        for (int r = 0; r < rows; ++r)
            width = qMax(width, fm.horizontalAdvance(m->index(r, column).data().toString()));
        return width + 12;
    }

    void applyView()
    {
        QHeaderView* h = view->header();
        for (int c = 0; c < columns.size(); ++c) {
            view->setColumnHidden(c, !columns[c].visible);
            // A set width is a minimum: the caption and the shown values stay readable.
            const int fit = qMax(h->sectionSizeHint(c), contentWidth(c));
            if (columns[c].width > 0)
                h->resizeSection(c, qMax(columns[c].width, fit));
            else
                h->resizeSection(c, qMax(fit, 60));
        }
        const bool grouped = tree->isGrouped();
        view->setRootIsDecorated(grouped);
        view->setItemsExpandable(grouped);
        if (grouped) {
            const int n = int(tree->groups().size());
            if (n <= MaxSpannedGroups)
                for (int g = 0; g < n; ++g)
                    view->setFirstColumnSpanned(g, QModelIndex(), true);
            view->expandAll();
        }
        // Sort indicator: the first sort key that is not the group.
        int indicator = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
        for (const GridSortKey& k : sortKeys) {
            if (k.key.compare(groupKey, Qt::CaseInsensitive) == 0)
                continue;
            indicator = columnOfKey(k.key);
            order = k.order;
            break;
        }
        h->setSortIndicatorShown(indicator >= 0);
        if (indicator >= 0)
            h->setSortIndicator(indicator, order);
        updateGroupBox();
    }

    void updateGroupBox()
    {
        const int c = columnOfKey(groupKey);
        if (c >= 0) {
            groupButton->setText(columns[c].caption
                + (groupOrder == Qt::AscendingOrder ? QStringLiteral("  \u25B2")
                                                    : QStringLiteral("  \u25BC")));
            groupButton->show();
            groupBoxLabel->hide();
        } else {
            groupButton->hide();
            groupBoxLabel->setText(groupBoxText);
            groupBoxLabel->setVisible(!groupBoxText.isEmpty());
        }
    }

    void updateTotals()
    {
        totalValues.clear();
        if (totals.isEmpty() || !bound) {
            totalsBar->hide();
            return;
        }
        try {
            totalValues = model->aggregates(totals);
        } catch (const std::exception&) {
            totalValues.clear();
        }
        totalsBar->texts.clear();
        totalsBar->alignments.clear();
        for (int c = 0; c < columns.size(); ++c) {
            totalsBar->texts.append(totalText(c));
            const Qt::Alignment a = columns[c].alignment;
            totalsBar->alignments.append(a ? a : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        }
        totalsBar->show();
        totalsBar->update();
    }

    /// The shown text of the totals row under a grid column.
    QString totalText(int column) const
    {
        if (column < 0 || column >= columns.size())
            return {};
        for (int i = 0; i < totals.size(); ++i) {
            if (totals[i].first.compare(columns[column].key, Qt::CaseInsensitive) != 0)
                continue;
            const QVariant v = totalValues.value(i);
            if (v.isNull() || !v.isValid())
                return {};
            if (totals[i].second == GridAggregate::Count)
                return QString::number(v.toLongLong());
            GridColumn c = columns[column];
            c.valueList = {};
            c.checkBox = false;
            if (c.format.isEmpty() && totals[i].second == GridAggregate::Average)
                c.format = QStringLiteral("0.00");
            return c.displayText(v);
        }
        return {};
    }

    void currentMaybeChanged()
    {
        if (resetting)
            return;
        const int row = q->currentRow();
        if (row != lastCurrentRow) {
            lastCurrentRow = row;
            emit q->currentRowChanged(row);
        }
    }

    QString defaultGroupCaption(int group) const
    {
        const auto& groups = tree->groups();
        if (group < 0 || group >= groups.size())
            return {};
        const QVariant value = groups[group].value;
        const int c = columnOfKey(groupKey);
        const QString text = c >= 0 ? columns[c].displayText(value) : value.toString();
        const QString caption = c >= 0 ? columns[c].caption : groupKey;
        return caption + QStringLiteral(": ") + text;
    }
};

// ---------------------------------------------------------------------------

/// In-place editing through a line edit that carries the edit mark, and tool tips
/// for cells whose text does not fit.
class GridItemDelegate : public QStyledItemDelegate
{
public:
    GridItemDelegate(GridEX::Private* d, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_d(d)
    {
    }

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

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        if (m_d->editor == editor) {
            m_d->editor = nullptr;
            m_d->editMark.clear();
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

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
    d->q = this;
    d->model = new GridModel(this);
    d->tree = new GridModelTree(d->model, this);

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
    d->view->setSortingEnabled(false);
    d->view->setContextMenuPolicy(Qt::CustomContextMenu);
    d->view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    d->view->header()->setSectionsClickable(true);
    d->view->header()->setStretchLastSection(false);
    d->view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    d->view->setItemDelegate(new GridItemDelegate(d.get(), d->view));
    d->view->setModel(d->tree);
    d->view->viewport()->setMouseTracking(true);
    d->view->installEventFilter(this);
    d->view->viewport()->installEventFilter(this);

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
    setFocusProxy(d->view);

    d->tree->setGroupCaption([this](int group, const QString&) {
        const QString def = d->defaultGroupCaption(group);
        if (!d->groupCaption)
            return def;
        return d->groupCaption(d->tree->groups().value(group).value, def);
    });
    d->tree->setRowStyle([this](int row) -> const GridRowStyle* {
        if (!d->rowStyleFor)
            return nullptr;
        const QString name = d->rowStyleFor(GridRecord(d->model, &d->columns, row));
        if (name.isEmpty())
            return nullptr;
        auto it = d->styles.constFind(name.toLower());
        return it == d->styles.constEnd() ? nullptr : &it.value();
    });
    d->tree->setToolTip([this](int row, int column) -> QString {
        if (!d->toolTipFor || column < 0 || column >= d->columns.size())
            return {};
        return d->toolTipFor(GridRecord(d->model, &d->columns, row), d->columns[column].key);
    });
    d->tree->setCellEdited([this](int row, int column, const QVariant& value) {
        if (!d->cellEdited || column < 0 || column >= d->columns.size())
            return false;
        return d->cellEdited(row, d->columns[column].key, value);
    });

    connect(d->view->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        emit headerClickedSignal(section);
        if (d->headerSort)
            headerClicked(section);
    });
    connect(d->groupButton, &QToolButton::clicked, this, [this] {
        if (!d->groupKey.isEmpty())
            setGroupBy(
                d->groupKey, d->groupOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        setCurrentRow(0);
    });
    connect(d->view->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex&) { d->currentMaybeChanged(); });
    connect(d->view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = d->tree->rowOf(index);
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    connect(d->view, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { emit contextMenuRequested(d->view->viewport()->mapToGlobal(pos)); });
}

GridEX::~GridEX()
{
    // The view goes before the models it shows.
    delete d->view;
    d->view = nullptr;
}

// ----- data -----

void GridEX::bind(datastore::Database& db, const QString& jetSql, const QVariantList& params)
{
    d->db = &db;
    d->jetSql = jetSql;
    d->params = params;
    // Columns that came from the last statement follow the new one.
    d->autoColumns = d->columns.isEmpty() || d->autoColumns;
    d->bound = true;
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
    commitEditor();
    d->bound = false;
    d->db = nullptr;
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

void GridEX::requery()
{
    if (d->bound)
        d->rebuild(false);
}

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
        return fieldNr >= 1 && fieldNr <= cols.size() ? cols[fieldNr - 1].key : QString();
    };
    auto orderOf = [](int code) { return code < 0 || code == 2 ? Qt::DescendingOrder : Qt::AscendingOrder; };

    d->columns = cols;
    d->autoColumns = false;
    d->sortKeys.clear();
    d->groupKey.clear();
    d->groupOrder = Qt::AscendingOrder;
    for (const GridFieldRow* r : shown) {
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
    if (d->bound)
        d->rebuild(false);
    else {
        d->tree->updateColumns(d->columns);
        d->applyView();
    }
    return names.join(QStringLiteral(", "));
}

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
    d->view->setColumnHidden(c, !visible);
    d->tree->updateColumns(d->columns);
}

void GridEX::setColumnWidth(const QString& key, int pixels)
{
    const int c = d->columnOfKey(key);
    if (c < 0)
        return;
    d->columns[c].width = pixels;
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
    if (c < 0)
        return value.isNull() ? QString() : value.toString();
    return d->columns[c].displayText(value);
}

// ----- grouping -----

void GridEX::setGroupBy(const QString& key, Qt::SortOrder order)
{
    d->groupKey = key;
    d->groupOrder = order;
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
    for (int i = 0; i < d->groupFooters.size(); ++i) {
        if (d->groupFooters[i].first.compare(key, Qt::CaseInsensitive) == 0) {
            d->groupFooters.removeAt(i);
            break;
        }
    }
    if (aggregate != GridAggregate::None)
        d->groupFooters.append({ key, aggregate });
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

int GridEX::findRow(const QString& key, const QVariant& value, int startRow) const
{
    try {
        return d->model->findRow(key, value, startRow);
    } catch (const std::exception&) {
        return -1;
    }
}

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
            auto* me = static_cast<QMouseEvent*>(event);
            const int row = d->tree->rowOf(d->view->indexAt(me->position().toPoint()));
            if (row >= 0)
                emit rowClicked(row, me->button());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ----- printing -----

namespace {

    struct PrintLine
    {
        enum Kind { Data, Group, Footer, Totals } kind;
        int index; // row or group
    };

} // namespace

void GridEX::applyPageLayout(QPrinter* printer) const
{
    printer->setPageOrientation(m_print.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setPageMargins(m_print.marginsMm, QPageLayout::Millimeter);
}

int GridEX::print(QPrinter* printer)
{
    commitEditor();
    QPainter p;
    if (!printer || !p.begin(printer))
        return 0;

    const QRectF paintRect = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRectF page(QPointF(0, 0), paintRect.size());

    QFont base = font();
    base.setPointSizeF(9);
    QFont bold = base;
    bold.setBold(true);
    QFont title = base;
    title.setPointSizeF(12);
    title.setBold(true);
    p.setFont(base);
    const double rowH = std::ceil(QFontMetricsF(base, printer).height() * 1.35);
    const double titleH
        = m_print.pageHeader.isEmpty() ? 0 : std::ceil(QFontMetricsF(title, printer).height() * 1.8);
    const double footerH = m_print.pageNumbers ? rowH * 1.5 : 0;
    const double pad = rowH * 0.2;

    // Columns in the view's order, at their screen widths, shrunk to fit the page.
    QList<int> cols;
    QList<double> widths;
    const QHeaderView* h = d->view->header();
    const double scale = printer->resolution() / double(qMax(1, d->view->logicalDpiX()));
    double total = 0;
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (c < 0 || c >= d->columns.size() || !d->columns[c].visible || h->isSectionHidden(c))
            continue;
        cols.append(c);
        const double w = qMax(20, h->sectionSize(c)) * scale;
        widths.append(w);
        total += w;
    }
    if (total > page.width() && total > 0) {
        // Narrow to the page where columns have room to spare first (long names),
        // so that short full values such as an EAN stay whole.
        const QFontMetricsF fm(base, printer);
        const int sample = qMin(rowCount(), 500);
        QList<double> need;
        for (int i = 0; i < cols.size(); ++i) {
            const GridColumn& col = d->columns[cols[i]];
            double n = QFontMetricsF(bold, printer).horizontalAdvance(col.caption);
            for (int r = 0; r < sample; ++r)
                n = qMax(n, fm.horizontalAdvance(col.displayText(d->model->value(r, col.key))));
            need.append(std::ceil(n + 2 * pad + 2));
            // a column narrower than its values grows to them; the room comes from
            // the columns that have more than they need
            if (widths[i] < need[i]) {
                total += need[i] - widths[i];
                widths[i] = need[i];
            }
        }
        double spare = 0;
        for (int i = 0; i < widths.size(); ++i)
            spare += widths[i] - need[i];
        const double excess = total - page.width();
        total = 0;
        for (double w : widths)
            total += w;
        if (spare >= excess && spare > 0) {
            for (int i = 0; i < widths.size(); ++i)
                widths[i] -= (widths[i] - need[i]) * excess / spare;
        } else {
            for (double& w : widths)
                w *= page.width() / total;
        }
    }

    QVector<PrintLine> lines;
    const bool grouped = d->tree->isGrouped();
    if (grouped) {
        const auto& groups = d->tree->groups();
        for (int g = 0; g < groups.size(); ++g) {
            if (m_print.printGroupRows)
                lines.append({ PrintLine::Group, g });
            for (int r = 0; r < groups[g].count; ++r)
                lines.append({ PrintLine::Data, groups[g].start + r });
            if (m_print.printGroupRows && d->tree->hasFooters())
                lines.append({ PrintLine::Footer, g });
        }
    } else {
        const int n = rowCount();
        lines.reserve(n + 1);
        for (int r = 0; r < n; ++r)
            lines.append({ PrintLine::Data, r });
    }
    if (m_print.printTotals && !d->totals.isEmpty() && d->bound)
        lines.append({ PrintLine::Totals, 0 });

    const double bodyTop = titleH + rowH;
    const int perPage = qMax(1, int((page.height() - bodyTop - footerH) / rowH));
    const int pages = qMax(1, int((lines.size() + perPage - 1) / perPage));

    const QColor lineColor(160, 160, 160);
    const QColor headerBack(225, 225, 225);
    const QColor groupBack(235, 235, 235);

    auto cellRect = [&](int i, double y) {
        double x = 0;
        for (int k = 0; k < i; ++k)
            x += widths[k];
        return QRectF(x, y, widths[i], rowH);
    };
    auto drawCellText = [&](const QRectF& r, const QString& text, Qt::Alignment align) {
        p.drawText(r.adjusted(pad, 0, -pad, 0), int(align | Qt::AlignVCenter) | Qt::TextSingleLine,
            p.fontMetrics().elidedText(text, Qt::ElideRight, int(r.width() - 2 * pad)));
    };
    const double tableWidth = [&] {
        double w = 0;
        for (double x : widths)
            w += x;
        return w;
    }();

    for (int pg = 0; pg < pages; ++pg) {
        if (pg > 0)
            printer->newPage();
        if (titleH > 0) {
            p.setFont(title);
            p.setPen(Qt::black);
            p.drawText(
                QRectF(0, 0, page.width(), titleH), Qt::AlignLeft | Qt::AlignVCenter, m_print.pageHeader);
        }
        // Column headers.
        p.setFont(bold);
        for (int i = 0; i < cols.size(); ++i) {
            const QRectF r = cellRect(i, titleH);
            p.fillRect(r, headerBack);
            if (m_print.gridLines) {
                p.setPen(lineColor);
                p.drawRect(r);
            }
            p.setPen(Qt::black);
            const Qt::Alignment a = d->columns[cols[i]].alignment;
            drawCellText(r, d->columns[cols[i]].caption, a ? (a & Qt::AlignHorizontal_Mask) : Qt::AlignLeft);
        }
        const int first = pg * perPage;
        const int last = qMin(int(lines.size()), first + perPage);
        double y = bodyTop;
        for (int li = first; li < last; ++li, y += rowH) {
            const PrintLine& line = lines[li];
            if (line.kind == PrintLine::Group) {
                const QRectF r(0, y, tableWidth, rowH);
                p.fillRect(r, groupBack);
                p.setFont(bold);
                p.setPen(Qt::black);
                drawCellText(r, d->tree->groupCaption(line.index), Qt::AlignLeft);
                continue;
            }
            if (line.kind == PrintLine::Footer || line.kind == PrintLine::Totals) {
                p.setFont(bold);
                for (int i = 0; i < cols.size(); ++i) {
                    const QRectF r = cellRect(i, y);
                    if (m_print.gridLines) {
                        p.setPen(lineColor);
                        p.drawRect(r);
                    }
                    p.setPen(Qt::black);
                    const QString text = line.kind == PrintLine::Footer
                        ? d->tree->footerText(line.index, cols[i])
                        : d->totalText(cols[i]);
                    const Qt::Alignment a = d->columns[cols[i]].alignment;
                    drawCellText(r, text, a ? (a & Qt::AlignHorizontal_Mask) : Qt::AlignRight);
                }
                if (line.kind == PrintLine::Totals) {
                    p.setPen(QPen(Qt::black, rowH / 12));
                    p.drawLine(QPointF(0, y), QPointF(tableWidth, y));
                }
                continue;
            }
            const int row = line.index;
            const QString styleName = rowStyleName(row);
            const GridRowStyle* style = nullptr;
            if (!styleName.isEmpty()) {
                auto it = d->styles.constFind(styleName.toLower());
                if (it != d->styles.constEnd())
                    style = &it.value();
            }
            const QFont rowFont = style && style->hasFont ? QFont(style->font, printer) : base;
            if (style && style->background.style() != Qt::NoBrush)
                p.fillRect(QRectF(0, y, tableWidth, rowH), style->background);
            p.setFont(rowFont);
            for (int i = 0; i < cols.size(); ++i) {
                const GridColumn& col = d->columns[cols[i]];
                const QRectF r = cellRect(i, y);
                if (m_print.gridLines) {
                    p.setPen(lineColor);
                    p.drawRect(r);
                }
                const QVariant v = d->model->value(row, col.key);
                if (col.checkBox && col.valueList.isEmpty()) {
                    const double s = rowH * 0.55;
                    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
                    p.setPen(QPen(Qt::black, s / 12));
                    p.drawRect(box);
                    if (!v.isNull() && v.toDouble() != 0) {
                        p.drawLine(box.topLeft(), box.bottomRight());
                        p.drawLine(box.topRight(), box.bottomLeft());
                    }
                    continue;
                }
                p.setPen(style && style->foreground.style() != Qt::NoBrush ? style->foreground.color()
                                                                           : QColor(Qt::black));
                const QVariant a = d->tree->data(d->tree->indexOfRow(row, cols[i]), Qt::TextAlignmentRole);
                const Qt::Alignment align = a.isValid()
                    ? (a.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask)
                    : Qt::Alignment(Qt::AlignLeft);
                drawCellText(r, col.displayText(v), align);
            }
        }
        if (m_print.pageNumbers) {
            p.setFont(base);
            p.setPen(Qt::black);
            p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH),
                Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1 / %2").arg(pg + 1).arg(pages));
        }
    }
    p.end();
    return pages;
}

int GridEX::pageCount(QPrinter* printer) const
{
    // The same line arithmetic as `print`, without drawing.
    if (!printer)
        return 0;
    const QRectF paintRect = printer->pageLayout().paintRectPixels(printer->resolution());
    QFont base = font();
    base.setPointSizeF(9);
    QFont title = base;
    title.setPointSizeF(12);
    title.setBold(true);
    const double rowH = std::ceil(QFontMetricsF(base, printer).height() * 1.35);
    const double titleH
        = m_print.pageHeader.isEmpty() ? 0 : std::ceil(QFontMetricsF(title, printer).height() * 1.8);
    const double footerH = m_print.pageNumbers ? rowH * 1.5 : 0;
    const int perPage = qMax(1, int((paintRect.height() - titleH - rowH - footerH) / rowH));
    qsizetype lines = 0;
    if (d->tree->isGrouped()) {
        for (const GridGroupInfo& g : d->tree->groups())
            lines += g.count + (m_print.printGroupRows ? 1 + (d->tree->hasFooters() ? 1 : 0) : 0);
    } else {
        lines = rowCount();
    }
    if (m_print.printTotals && !d->totals.isEmpty() && d->bound)
        ++lines;
    return qMax(1, int((lines + perPage - 1) / perPage));
}

void GridEX::printPreview(const QString& pageHeader, const QMarginsF& marginsMm, bool landscape)
{
    m_print.pageHeader = pageHeader;
    m_print.marginsMm = marginsMm;
    m_print.landscape = landscape;
    frmPreview preview(*this, window());
    preview.exec();
}

bool GridEX::printToPdf(
    const QString& file, const QString& pageHeader, const QMarginsF& marginsMm, bool landscape)
{
    m_print.pageHeader = pageHeader;
    m_print.marginsMm = marginsMm;
    m_print.landscape = landscape;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    applyPageLayout(&printer);
    const int pages = print(&printer);
    const QFileInfo info(file);
    return pages > 0 && info.exists() && info.size() > 0;
}

} // namespace kavrel::shell
