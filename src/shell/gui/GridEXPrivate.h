/*
 * Keeps the grid's inner state and turns it into view settings. GridEX::Private holds the binding
 * (database, statement, parameters), the column set, sort keys, group and aggregate settings, the
 * callbacks and the child widgets. rebuild pushes the effective order into the GridModel and has
 * the GridModelTree re-read rows and groups through a callback; applyView, updateTotals and the
 * current-row report then follow in that order. GridTotalsBar paints the texts that updateTotals
 * fills, placed under the view's header sections. The resetting flag and lastCurrentRow together
 * keep currentRowChanged quiet during a rebuild and force one report after it.
 */
#pragma once

// The grid's inner state, shared by GridEX.cpp and its printing in GridPrint.cpp.

#include "datastore/Database.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/GridModel.h"
#include "shell/gui/GridModelTree.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>

namespace kavrel::shell {

/// More group rows than this are shown without the caption spanning the row:
/// spanning keeps one persistent index per group in the view.
inline constexpr int MaxSpannedGroups = 5000;

/// The row under the grid that shows the totals, cell by cell under the columns.
class GridTotalsBar : public QWidget
{
public:
    // Every cell position is taken from the header at paint time, so the bar repaints whenever a
    // section is resized or moved or the view scrolls sideways.
    GridTotalsBar(QTreeView* view, QWidget* parent)
        : QWidget(parent)
        , m_view(view)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::AlternateBase);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        // The bar is one bold text line high plus 8 px of padding.
        setFixedHeight(fontMetrics().height() + 8);
        connect(view->header(), &QHeaderView::sectionResized, this, [this] { update(); });
        connect(view->header(), &QHeaderView::sectionMoved, this, [this] { update(); });
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    }

    // Both lists are indexed by logical column and filled by Private::updateTotals; an empty text
    // leaves its cell blank.
    QStringList texts;
    // A column without an entry here is drawn right-aligned and vertically centred.
    QList<Qt::Alignment> alignments;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::Text));
        const QHeaderView* h = m_view->header();
        // sectionViewportPosition is relative to the view's viewport, so the viewport origin is
        // mapped into the shared parent and the bar's own x is subtracted to line cells up under
        // their columns.
        const int offset = m_view->viewport()->mapTo(this->parentWidget(), QPoint(0, 0)).x() - x();
        // c is a logical index, and sectionViewportPosition takes logical indexes, so moved
        // columns still line up.
        for (int c = 0; c < texts.size(); ++c) {
            if (h->isSectionHidden(c) || texts[c].isEmpty())
                continue;
            // Each cell is inset 3 px on both sides of its section.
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
    // When set, the columns are replaced by one per query field each time a statement is bound.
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
    // The row last reported through currentRowChanged; rebuild sets it to -2, which no row (not
    // even -1 for none) equals, so the next check always reports.
    int lastCurrentRow = -1;
    // True while rebuild resets the model and tree; currentMaybeChanged stays silent meanwhile.
    bool resetting = false;

    GridModel* model = nullptr;
    GridModelTree* tree = nullptr;
    QTreeView* view = nullptr;
    GridTotalsBar* totalsBar = nullptr;
    QWidget* groupBox = nullptr;
    QLabel* groupBoxLabel = nullptr;
    QToolButton* groupButton = nullptr;
    QString groupBoxText;
    // Turns null by itself when the edit box is deleted.
    QPointer<QLineEdit> editor;
    QString editMark;

    // Linear, case-insensitive search; the first matching column wins.
    int columnOfKey(const QString& key) const
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].key.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // The group key leads with the group order, then the sort keys follow with any key equal to
    // the group dropped; group "Kunde" descending with keys [kunde ascending, Datum ascending]
    // gives [Kunde descending, Datum ascending].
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

    // Every other column setting keeps its default.
    void autoColumnsFromModel()
    {
        columns.clear();
        for (int f = 0; f < model->fieldCount(); ++f) {
            GridColumn c;
            // keys match fields without regard to case; they show as spelled
            c.key = model->fieldCaption(f);
            c.caption = c.key;
            columns.append(c);
        }
    }

    /// Re-reads the rows (or binds the statement) and rebuilds groups and view.
    void rebuild(bool bindStatement)
    {
        // Only a re-read keeps the current row; a newly bound statement starts at row 0.
        const int keep = bindStatement ? -1 : q->currentRow();
        // The open edit is written before the reset, while its row still exists.
        q->commitEditor();
        resetting = true;
        model->setOrder(effectiveOrder());
        std::exception_ptr failure;
        // A failure is held so that the view, the totals and the resetting flag are still brought
        // back in order; it is rethrown afterwards.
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
        // The callback may have replaced the columns after the tree received the old set, so the
        // tree is updated when the counts differ.
        if (autoColumns && tree->columns().size() != columns.size())
            tree->updateColumns(columns);
        resetting = false;
        applyView();
        updateTotals();
        lastCurrentRow = -2;
        if (failure)
            std::rethrow_exception(failure);
        // A kept row beyond the new row count falls back to 0: row 120 kept, 80 rows re-read gives
        // row 0. With no rows the forced -2 still reports -1.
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
        // Counts top-level rows of the view's model and caps them at 50; 12 px are added for
        // padding.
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
            // Spanning keeps a persistent index per group, so it is applied only up to
            // MaxSpannedGroups; every group is expanded after each rebuild.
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
        // A group key that names no column shows the box text instead of the button, hidden when
        // that text is empty.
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

    // Unbound or without totals the bar is hidden; a failed aggregate read leaves every cell blank
    // but still shows the bar.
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
        // The first totals entry whose key matches the column is used; null or invalid values show
        // nothing.
        for (int i = 0; i < totals.size(); ++i) {
            if (totals[i].first.compare(columns[column].key, Qt::CaseInsensitive) != 0)
                continue;
            const QVariant v = totalValues.value(i);
            if (v.isNull() || !v.isValid())
                return {};
            if (totals[i].second == GridAggregate::Count)
                return QString::number(v.toLongLong());
            // The column is copied and stripped of its value list and check box so the total shows
            // as a number; an Average without a format gets "0.00", so 12.3456 shows with two
            // decimals.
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
        // Emits only when the row differs from the last one reported.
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
        // Without a matching column the group key and the raw value string make the caption.
        const QString text = c >= 0 ? columns[c].displayText(value) : value.toString();
        const QString caption = c >= 0 ? columns[c].caption : groupKey;
        return caption + QStringLiteral(": ") + text;
    }
};

} // namespace kavrel::shell
