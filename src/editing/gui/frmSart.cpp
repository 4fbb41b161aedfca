/*
 * Runs a modal picker over the ingredient table D99. The constructor builds the search box, list
 * and header sorting, places the window beside the main window and starts a short timer that fills
 * the list once. The semicolon-separated pickRequest in the shared AppState drives it: field 1 is
 * the table, field 2 the top position in twips, field 3 the title and field 4 the target.
 * Searching walks the list from the current row, and header clicks toggle the sort. A double click
 * hands number and name to the process-wide receiver, and the table then decides whether the
 * dialog closes.
 */
#include "editing/gui/frmSart.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/MainServices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavrel::editing {

using shell::GetField;
using shell::GetResText;

namespace {

    // The receiver is a function-local static, so one registration serves every picker opened
    // later; until SetPickReceiver is called it is empty and pickSelected passes nothing on.
    frmSart::PickReceiver& receiver()
    {
        static frmSart::PickReceiver r;
        return r;
    }

    constexpr int NumberRole = Qt::UserRole;

    // Numbers sort by value, names by text.
    class Entry : public QTreeWidgetItem
    {
    public:
        using QTreeWidgetItem::QTreeWidgetItem;
        // Column 0 compares the stored number, not the padded text: 12345 sorts after 9999 here,
        // although "12345" comes before "9999" as text. Other columns compare case-insensitively;
        // without a tree widget column 0 is assumed.
        bool operator<(const QTreeWidgetItem& other) const override
        {
            const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
            if (column == 0) {
                return data(0, NumberRole).toLongLong() < other.data(0, NumberRole).toLongLong();
            }
            return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
        }
    };

} // namespace

frmSart::frmSart(shell::AppState& state, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow())
    , m_state(state)
{
    setObjectName(QStringLiteral("frmSart"));
    setModal(true);
    setWindowTitle(GetField(state.pickRequest, QStringLiteral(";"), 3));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("Text1"));
    m_searchButton = new QPushButton(GetResText(1051), this);
    m_searchButton->setObjectName(QStringLiteral("Command1"));
    m_searchButton->setDefault(true);
    m_searchButton->setAutoDefault(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ GetResText(4525), GetResText(1563) });
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(false);

    auto* top = new QHBoxLayout();
    top->addWidget(m_search, 1);
    top->addWidget(m_searchButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);

    connect(m_searchButton, &QPushButton::clicked, this, [this] {
        if (!m_search->text().isEmpty()) {
            searchNext();
        }
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { pickSelected(); });
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &frmSart::sortBy);

    placeWindow();
    m_search->clear();
    // The list is filled from the event loop 100 ms later rather than here, and fillList sizes its
    // columns from the list's width at that moment.
    m_start = new QTimer(this);
    m_start->setSingleShot(true);
    m_start->setInterval(100);
    connect(m_start, &QTimer::timeout, this, [this] {
        fillList();
        // Focus moves to the list only when no override cursor is active.
        if (!QApplication::overrideCursor()) {
            m_list->setFocus();
        }
    });
    m_start->start();
}

void frmSart::SetPickReceiver(PickReceiver r)
{
    receiver() = std::move(r);
}

void frmSart::placeWindow()
{
    QWidget* main = shell::MainWindow();
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : platform::DefaultDpi;
    // Field 2 of the request is the top edge in twips, turned into pixels with the vertical DPI; a
    // missing or non-numeric field reads as 0 twips.
    const int top
        = platform::TwipsToPixels(GetField(m_state.pickRequest, QStringLiteral(";"), 2).toDouble(), dpi);
    if (main) {
        const QRect client = main->geometry();
        // With a main window 1000 px wide at x 0, the picker gets 450 px width and the main
        // window's height (each at least 200) and sits at x 550, over the right part.
        resize(qMax(200, client.width() * 45 / 100), qMax(200, client.height()));
        move(client.left() + client.width() * 55 / 100, top);
    } else {
        resize(420, 600);
        move(x(), top);
    }
}

void frmSart::fillList()
{
    // A filled list returns at once, so later calls never add duplicate rows.
    if (m_list->topLevelItemCount() > 0) {
        return;
    }
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : platform::DefaultDpi;
    // 320 twips (about 21 px at 96 DPI) are kept back and the rest split 3:9; a 500 px list gives
    // roughly 479 px, so 119 and 359 px.
    const int usable = qMax(40, m_list->width() - platform::TwipsToPixels(320, dpi));
    m_list->setColumnWidth(0, usable * 3 / 12);
    m_list->setColumnWidth(1, usable * 9 / 12);
    datastore::Database* data = m_state.dbs.data.get();
    // Without an open data database the list stays empty, with its columns already sized.
    if (!data) {
        return;
    }
    QList<QTreeWidgetItem*> items;
    try {
        auto rs = data->openRecordset(
            QStringLiteral("select * from D99  order by +F1"), datastore::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            const QVariant name = rs->value(1);
            const QString text = name.isNull() ? QString() : name.toString();
            // A name that is empty or "?" drops the row; a null name keeps it with an empty text.
            if (!name.isNull() && (text.isEmpty() || text == QLatin1String("?"))) {
                continue;
            }
            const qint64 number = rs->value(0).toLongLong();
            auto* item
                = new Entry(QStringList { QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')), text });
            item->setData(0, NumberRole, number);
            items.append(item);
        }
    } catch (const datastore::DbException&) {
        // an ingredient table that cannot be read leaves the list empty
    }
    m_list->addTopLevelItems(items);
}

void frmSart::searchNext()
{
    const int count = m_list->topLevelItemCount();
    if (count == 0) {
        return;
    }
    const QString wanted = m_search->text().toUpper();
    QTreeWidgetItem* selected = m_list->currentItem();
    // The search starts one row after the current item; after the last row, or with no current
    // item, it starts at row 0. It does not wrap back above the start.
    int start = selected ? m_list->indexOfTopLevelItem(selected) + 1 : 0;
    if (start >= count) {
        start = 0;
    }
    QTreeWidgetItem* found = nullptr;
    for (int i = start; i < count; ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->text(0).toUpper().contains(wanted) || item->text(1).toUpper().contains(wanted)) {
            found = item;
            break;
        }
    }
    // With no match from the start to the end, the first row is selected instead.
    if (!found) {
        found = m_list->topLevelItem(0);
    } else {
        // The button text changes only after a match and is never set back here.
        m_searchButton->setText(GetResText(1052));
    }
    m_list->setCurrentItem(found);
    found->setSelected(true);
    m_list->scrollToItem(found);
}

void frmSart::pickSelected()
{
    QTreeWidgetItem* item = m_list->currentItem();
    const QString table = GetField(m_state.pickRequest, QStringLiteral(";"), 1).toUpper();
    // D99 keeps the dialog open for more picks, the four other tables close it after the pick, and
    // any other table closes it without passing anything on.
    const bool stays = table == QLatin1String("D99");
    const bool closes = table == QLatin1String("D05") || table == QLatin1String("D48")
        || table == QLatin1String("D30") || table == QLatin1String("D31");
    if (!stays && !closes) {
        close();
        return;
    }
    // Only a request whose field 4 reads "FORM2" in any case, with a current item, reaches the
    // receiver; it gets the padded number text and the name as shown.
    if (item && GetField(m_state.pickRequest, QStringLiteral(";"), 4).toUpper() == QLatin1String("FORM2")) {
        const QString number = item->text(0);
        const QString name = item->text(1);
        if (receiver()) {
            receiver()(number, name);
        }
    }
    if (closes) {
        close();
    }
}

void frmSart::sortBy(int column)
{
    // Clicking the sorted column again flips ascending and descending; a new column always starts
    // ascending, so column 1 after column 0 sorts names A to Z.
    m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder;
    m_sortColumn = column;
    m_list->sortItems(column, m_sortOrder);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSortIndicator(column, m_sortOrder);
}

void frmSart::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Escape goes through close, so closeEvent stops the fill timer.
    case Qt::Key_Escape:
        close();
        return;
    // Return, Enter and F3 run the next search only with a non-empty search text, and are consumed
    // either way, so QDialog's own key handling never sees them.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        if (!m_search->text().isEmpty()) {
            searchNext();
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void frmSart::closeEvent(QCloseEvent* event)
{
    // Stopping the timer keeps fillList from running when the dialog is closed before its first
    // 100 ms have passed.
    m_start->stop();
    QDialog::closeEvent(event);
}

} // namespace kavrel::editing
