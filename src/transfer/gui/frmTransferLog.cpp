/*
 * Window that lists the transfer log in a grid bound directly to the TransferLog table of the
 * system database, filtered by scale, a day range and failures. Every change of a filter control
 * reloads through LoadLog, which builds the query with bound parameters. setFilter and fillScales
 * block those signals so that changing several controls loads only once. Rows with a nonzero
 * result get the Failed style, and printLog previews what the grid shows under a title with the
 * day range.
 */
#include "transfer/gui/frmTransferLog.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/StructureUpdate.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "transfer/ScaleConnectionPool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrel::transfer {

frmTransferLog::frmTransferLog(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("frmTransferLog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(shell::GetResText(4934));

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    auto* close = new QPushButton(shell::GetResText(1053), this);
    close->setObjectName(QStringLiteral("cmdExit"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    filters->addWidget(close);

    auto label = [this, filters](int text) {
        auto* l = new QLabel(shell::GetResText(text), this);
        filters->addWidget(l);
        return l;
    };
    label(4543);
    m_scale = new QComboBox(this);
    m_scale->setObjectName(QStringLiteral("cboScale"));
    filters->addWidget(m_scale);
    label(2659);
    // The day range starts as the last 30 days up to today.
    m_since = new QDateEdit(QDate::currentDate().addDays(-30), this);
    m_since->setObjectName(QStringLiteral("dtpSince"));
    m_since->setCalendarPopup(true);
    filters->addWidget(m_since);
    label(2655);
    m_until = new QDateEdit(QDate::currentDate(), this);
    m_until->setObjectName(QStringLiteral("dtpUntil"));
    m_until->setCalendarPopup(true);
    filters->addWidget(m_until);
    m_failed = new QCheckBox(shell::GetResText(4936), this);
    m_failed->setObjectName(QStringLiteral("chkFailed"));
    filters->addWidget(m_failed);
    auto* reload = new QPushButton(shell::GetResText(4816), this);
    reload->setObjectName(QStringLiteral("cmdReload"));
    filters->addWidget(reload);
    auto* print = new QPushButton(shell::GetResText(1240), this);
    print->setObjectName(QStringLiteral("cmdPrint"));
    filters->addWidget(print);
    filters->addStretch();
    layout->addLayout(filters);

    m_grid = new shell::GridEX(this);
    m_grid->setObjectName(QStringLiteral("GridEX1"));
    layout->addWidget(m_grid, 1);

    shell::GridValueList results;
    for (TransferLogResult r :
        { TransferLogResult::Ok, TransferLogResult::Failed, TransferLogResult::Cancelled }) {
        // The Result column shows the stored 0, 1 or 2 as ResultText's words.
        results.add(int(r), TransferJobLog::ResultText(r));
    }
    auto column = [](const char* key, int text, const QString& format = {}, double divisor = 0) {
        shell::GridColumn c;
        c.key = QString::fromLatin1(key);
        c.caption = shell::GetResText(text);
        c.format = format;
        c.divisor = divisor;
        return c;
    };
    shell::GridColumn result = column("Result", 2152);
    result.valueList = results;
    m_grid->setColumns({ column("Started", 3701), column("Workstation", 4994), column("ScaleNo", 4543),
        column("ScaleName", 1062), column("Address", 4595), column("Actions", 1541), column("Records", 3725),
        column("Sent", 4995), column("Bytes", 4996), column("Duration", 4997, QStringLiteral("0.0"), 1000),
        result, column("Error", 1001) });
    m_grid->setRowStyle(QStringLiteral("Failed"), QBrush(QColor(200, 0, 0)), QBrush());
    // Both failed and cancelled rows (Result 1 or 2) get the Failed style.
    m_grid->setRowStyleFor([](const shell::GridRecord& r) {
        return r.value(QStringLiteral("Result")).toInt() != 0 ? QStringLiteral("Failed") : QString();
    });

    connect(reload, &QPushButton::clicked, this, &frmTransferLog::LoadLog);
    connect(print, &QPushButton::clicked, this, &frmTransferLog::printLog);
    connect(m_failed, &QCheckBox::toggled, this, &frmTransferLog::LoadLog);
    connect(m_scale, &QComboBox::currentIndexChanged, this, &frmTransferLog::LoadLog);
    connect(m_since, &QDateEdit::dateChanged, this, &frmTransferLog::LoadLog);
    connect(m_until, &QDateEdit::dateChanged, this, &frmTransferLog::LoadLog);

    // fillScales blocks its own signals, so the explicit LoadLog after it is the first load.
    fillScales();
    LoadLog();
}

frmTransferLog::~frmTransferLog() = default;

void frmTransferLog::fillScales()
{
    // Blocked so that clearing and refilling the box does not reload the log once per item.
    const QSignalBlocker block(m_scale);
    m_scale->clear();
    // "*" carries -1, the filter value for every scale.
    m_scale->addItem(QStringLiteral("*"), -1);
    if (datastore::Database* data = m_state.dbs.data.get()) {
        try {
            for (const ScaleTarget& target : ReadScaleTargets(*data)) {
                // Caption "number name"; the item data is the scale number that the filter
                // compares with ScaleNo.
                m_scale->addItem(QStringLiteral("%1 %2").arg(target.number).arg(target.name), target.number);
            }
        } catch (const datastore::DbException&) {
            // no scale table: only "all"
        }
    }
    // Scales no longer in the table, and addresses given by hand (scale 0), as the log has them.
    if (datastore::Database* sys = m_state.dbs.sys.get();
        sys && sys->hasTable(QStringLiteral("TransferLog"))) {
        try {
            auto rs = sys->openRecordset(
                QStringLiteral("select distinct ScaleNo from TransferLog order by ScaleNo"),
                datastore::RecordsetType::Snapshot);
            for (; !rs->eof(); rs->moveNext()) {
                const int number = rs->value(0).toInt();
                // Numbers already offered from the scale table are not repeated. Others, such as 0
                // for hand-given addresses, show as the bare number.
                if (m_scale->findData(number) < 0) {
                    m_scale->addItem(QString::number(number), number);
                }
            }
        } catch (const datastore::DbException&) {
            // the log cannot be read: the grid says so
        }
    }
}

TransferLogFilter frmTransferLog::filter() const
{
    TransferLogFilter f;
    // An empty box has no current data and counts as every scale.
    f.scaleNo = m_scale->currentData().isValid() ? m_scale->currentData().toInt() : -1;
    f.since = m_since->date();
    f.until = m_until->date();
    f.failedOnly = m_failed->isChecked();
    return f;
}

void frmTransferLog::setFilter(const TransferLogFilter& filter)
{
    const QSignalBlocker b1(m_scale);
    const QSignalBlocker b2(m_since);
    const QSignalBlocker b3(m_until);
    const QSignalBlocker b4(m_failed);
    // A scale not in the box falls back to index 0, "*". The date edits always hold a date, so an
    // invalid since becomes 2000-01-01 and an invalid until becomes today.
    const int index = m_scale->findData(filter.scaleNo);
    m_scale->setCurrentIndex(index < 0 ? 0 : index);
    m_since->setDate(filter.since.isValid() ? filter.since : QDate(2000, 1, 1));
    m_until->setDate(filter.until.isValid() ? filter.until : QDate::currentDate());
    m_failed->setChecked(filter.failedOnly);
    // The blockers kept the four changes from loading four times; this is the single load.
    LoadLog();
}

void frmTransferLog::LoadLog()
{
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!sys) {
        return;
    }
    const TransferLogFilter f = filter();
    QString sql = QStringLiteral(
        "select Started, Workstation, ScaleNo, ScaleName, Address, Actions, Records, Sent, Bytes, Duration, "
        "Result, Error from TransferLog where Started >= ? and Started < ?");
    // Both bounds are always bound here, unlike TransferJobLog::read. since starts at its midnight
    // and until runs to the next day's midnight exclusive, so since and until on the same day list
    // exactly that day.
    QVariantList params { QDateTime(f.since, QTime(0, 0)), QDateTime(f.until.addDays(1), QTime(0, 0)) };
    if (f.scaleNo >= 0) {
        sql += QStringLiteral(" and ScaleNo = ?");
        params << f.scaleNo;
    }
    if (f.failedOnly) {
        sql += QStringLiteral(" and Result <> 0");
    }
    sql += QStringLiteral(" order by Started desc, ID desc");
    try {
        // A system database from before the log: an empty log, not an error.
        datastore::CreateTransferLog(*sys);
        m_grid->bind(*sys, sql, params);
    } catch (const datastore::DbException& e) {
        // A failing create or bind shows the description in a warning box; the grid is not cleared
        // here.
        shell::ShowMsg(e.description(), shell::GetResText(1002), shell::MsgIcon::Warning);
    }
}

void frmTransferLog::printLog()
{
    const TransferLogFilter f = filter();
    // The title carries the filter's day range in ISO form; the scale and failure filters show
    // only in the rows.
    m_grid->printPreview(shell::GetResText(4934) + QStringLiteral("  ") + f.since.toString(Qt::ISODate)
            + QStringLiteral(" - ") + f.until.toString(Qt::ISODate),
        { 12.7, 12.7, 12.7, 12.7 }, true);
}

} // namespace kavrel::transfer
